#!/usr/bin/env bash
# Every flag a program's --help lists must be in its manual page; the page is
# made from --help at build time, so this fails when that link breaks (a
# stale page, a flag help2man's parsing drops).
# Usage: man_pages.sh MAN_DIR PROGRAM...
set -euo pipefail
man_dir=$1
shift
failed=0
for bin in "$@"; do
    name=$(basename "$bin")
    page=$man_dir/$name.1
    [ -s "$page" ] || { echo "$page: missing or empty"; failed=1; continue; }
    # roff writes a dash as \- and may set a flag in bold (\fB...\fR).
    text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
    flags=$("$bin" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
    [ -n "$flags" ] || { echo "$name --help lists no flag"; failed=1; continue; }
    for f in $flags; do
        grep -q -- "$f\b" <<<"$text" || { echo "$page: $f of '$name --help' is missing"; failed=1; }
    done
    grep -q '^\.SH NAME' "$page" || { echo "$page: no NAME section"; failed=1; }
done
exit $failed
