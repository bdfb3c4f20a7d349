#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need that are not
# installed yet (make build, make test and make demo run it first); with all
# of them present it installs nothing and says nothing. Without root (and
# without sudo it may use) it installs nothing either: it lists what is
# missing and the command that installs it, and fails only when the build
# itself cannot go on.
set -euo pipefail

# What the build needs (CMake stops without it):
# libsleef-dev: the engine kernels' vector logarithm; libcli11-dev: the engine's command line;
# libhts-dev reads VCF/BCF; libzstd-dev: the .pvar.zst of PLINK 2 file sets; libssl-dev: the SHA-256 each group of output files records;
# librsvg2-dev and libpng render the plots to PNG (tarnix-svg2png); libeigen3-dev: the residual correlations
# of --eval and the sketch starts; Open MPI builds and runs the MPI mode (tarnix-mpi, mpirun).
build_packages=(g++ make cmake pkg-config libgsl-dev googletest libgtest-dev libbenchmark-dev libhts-dev libzstd-dev
                libsleef-dev libcli11-dev libssl-dev libpng-dev librsvg2-dev libeigen3-dev libopenmpi-dev openmpi-bin)
# What tests and the other configurations use (a test says which package it
# misses; CMake leaves out what it cannot build):
# plink1.9, plink2, bcftools and eigensoft (convertf) convert the readers' test data between formats;
# chromium, libpng and the DejaVu fonts render and read back the report; strace injects the output tests'
# failing calls; clang and libFuzzer build the second compiler's configuration and the fuzz harnesses
# (make fuzz); help2man makes the manual pages, man-db's man finds them; pybind11, numpy and pytest build
# and test the Python module; snakemake runs the workflow (workflow/Snakefile) in its test.
test_packages=(clang-14 plink1.9 plink2 bcftools eigensoft strace chromium fonts-dejavu-core libfuzzer-14-dev
               libclang-rt-14-dev help2man man-db python3-dev pybind11-dev python3-numpy python3-pytest snakemake)
# Installed without their recommended packages: snakemake's (cloud storage
# clients) take longer to install than all the rest and no test uses them.
lean=(snakemake)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=() missing_build=()
for p in "${build_packages[@]}"; do installed "$p" || { missing+=("$p"); missing_build+=("$p"); }; done
for p in "${test_packages[@]}"; do installed "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0

# Root installs; a user with sudo too, when sudo asks no password or can ask
# one at a terminal (never a prompt nobody sees, as in a batch job).
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
        sudo_cmd=(sudo)
    else
        echo "setup.sh: not root, so nothing is installed. Missing: ${missing[*]}" >&2
        echo "setup.sh: as root: apt-get install ${missing[*]}" >&2
        if [ ${#missing_build[@]} -gt 0 ]; then
            echo "setup.sh: the build cannot go on without: ${missing_build[*]}" >&2
            exit 1
        fi
        echo "setup.sh: the build goes on; the tests that use the others fail or are left out" >&2
        exit 0
    fi
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
full=() slim=()
for p in "${missing[@]}"; do
    if [[ " ${lean[*]} " == *" $p "* ]]; then slim+=("$p"); else full+=("$p"); fi
done
[ ${#full[@]} -eq 0 ] || "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${full[@]}" >/dev/null
[ ${#slim[@]} -eq 0 ] || "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${slim[@]}" >/dev/null
