#!/usr/bin/env bash
# tarnix maps no Open MPI library (tarnix-mpi does) and no rendering library
# (tarnix-svg2png does), and at most 16 shared objects in all, as ldd lists
# them (the vDSO and the loader included; a sanitizer build's runtimes left
# out). Each further file (the Python module) maps neither kind either.
# Usage: ldd_lean.sh TARNIX [SHARED_OBJECT...]
set -euo pipefail
most=16
failed=0
first=1
for file in "$@"; do
    if ! listing=$(ldd "$file" 2>&1); then
        # A static build: ldd says so and exits non-zero; nothing is loaded.
        if grep -q "not a dynamic executable" <<<"$listing"; then echo "$file: static"; first=0; continue; fi
        echo "$listing"; exit 1
    fi
    for lib in libmpi libopen-pal libopen-rte libcairo librsvg libpango libfontconfig libgobject libglib libX11; do
        if grep -q "^[[:space:]]*$lib[.-]" <<<"$listing"; then
            echo "$file links $lib:"; grep "$lib" <<<"$listing"; failed=1
        fi
    done
    # The sanitizer configuration's runtimes are the build's, not the program's.
    count=$(grep -cvE '^[[:space:]]*lib(asan|ubsan)\.so' <<<"$listing")
    if [ "$first" -eq 1 ] && [ "$count" -gt "$most" ]; then
        echo "$file: ldd lists $count entries, more than $most:"; echo "$listing"; failed=1
    fi
    echo "$file: $count shared objects"
    first=0
done
exit $failed
