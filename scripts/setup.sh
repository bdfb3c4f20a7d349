#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quiet and
# quick when all of them are present already.
set -euo pipefail

# plink1.9, plink2 and bcftools convert the readers' test data between formats;
# libzstd-dev: the .pvar.zst of PLINK 2 file sets; libsleef-dev: the engine kernels' vector logarithm; libcli11-dev: the engine's command line;
# librsvg2-dev and libpng render the plots to PNG; libeigen3-dev: the residual correlations of --eval and the sketch starts; chromium, libpng and the DejaVu fonts render and read back the report;
# Open MPI builds and runs the MPI mode (mpirun);
# libssl-dev: the SHA-256 each group of output files records; strace injects the output tests' failing calls;
# clang and libFuzzer build the second compiler's configuration and the fuzz harnesses (make fuzz);
# help2man makes the manual pages, man-db's man finds them; pybind11, numpy and pytest build and test the
# Python module; snakemake runs the workflow (workflow/Snakefile) in its test.
packages=(g++ clang-14 make cmake pkg-config libgsl-dev googletest libgtest-dev libbenchmark-dev libhts-dev plink1.9 plink2 bcftools
          libsleef-dev libcli11-dev libssl-dev strace libpng-dev librsvg2-dev libeigen3-dev chromium fonts-dejavu-core
          libzstd-dev libopenmpi-dev openmpi-bin libfuzzer-14-dev libclang-rt-14-dev
          help2man man-db python3-dev pybind11-dev python3-numpy python3-pytest snakemake)
# Installed without their recommended packages: snakemake's (cloud storage
# clients) take longer to install than all the rest and no test uses them.
lean=(snakemake)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "setup.sh: need root (or sudo) to install ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
full=() slim=()
for p in "${missing[@]}"; do
    if [[ " ${lean[*]} " == *" $p "* ]]; then slim+=("$p"); else full+=("$p"); fi
done
[ ${#full[@]} -eq 0 ] || "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${full[@]}" >/dev/null
[ ${#slim[@]} -eq 0 ] || "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${slim[@]}" >/dev/null
