#!/usr/bin/env bash
# Installs the Debian packages built in BUILD_DIR (tarnix, and tarnix-mpi
# when built) as a user would (apt-get resolves their dependencies), runs
# the installed programs on the installed example from an empty folder
# outside the checkout, and removes the packages again. Needs root.
# Usage: scripts/check-deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
debs=("$build"/tarnix_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "check-deb: no tarnix_*_amd64.deb in $build (run make deb)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' tarnix 2>/dev/null | grep -q "install ok installed"; then
    echo "check-deb: a tarnix package is installed already; not replacing it" >&2
    exit 1
fi

mpi_debs=("$build"/tarnix-mpi_*_amd64.deb)
work=$(mktemp -d)
cleanup() {
    apt-get remove -y -qq tarnix tarnix-mpi >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "${debs[0]}" "$work/"
cd "$work"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "${debs[0]}")" >/dev/null
# The core package needs no MPI library.
if dpkg-deb -f "${debs[0]}" Depends | grep -q openmpi; then
    echo "check-deb: ${debs[0]} depends on Open MPI" >&2; exit 1
fi

set -x
[ "$(command -v tarnix)" = /usr/bin/tarnix ]
tarnix --version
man -w tarnix
man -w tarnix-sim
cp /usr/share/doc/tarnix/examples/demo.bed /usr/share/doc/tarnix/examples/demo.bim \
   /usr/share/doc/tarnix/examples/demo.fam .
tarnix --bfile demo --K 3 --threads 2 --out demo
[ "$(wc -l < demo.3.Q)" -eq 100 ] && [ "$(wc -l < demo.3.P)" -eq 2000 ]
cp /usr/share/doc/tarnix/examples/demo.par /usr/share/doc/tarnix/examples/demo.ped .
tarnix demo.par >/dev/null
tarnix-sim --individuals 20 --markers 50 --out sim >/dev/null
# The PNG renderer in /usr/libexec/tarnix, found by the installed tarnix.
tarnix --bfile demo --K 2 --threads 2 --max-iter 5 --report --out rep >/dev/null
[ -s rep.admixture.png ]
if [ -f "${mpi_debs[0]}" ]; then
    cp "${mpi_debs[0]}" "$work/"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "${mpi_debs[0]}")" >/dev/null
    man -w tarnix-mpi
    mpirun --oversubscribe --allow-run-as-root -np 2 tarnix-mpi --bfile demo --K 3 --threads 1 --out mpi >/dev/null
    cmp demo.3.Q mpi.3.Q && cmp demo.3.P mpi.3.P
fi
if dpkg -L tarnix | grep -q '/tarnix/__init__.py$'; then
    # Debian's own interpreter, whatever python3 comes first on PATH.
    /usr/bin/python3 -c 'import tarnix; r = tarnix.fit(tarnix.read_bed("demo"), 3, threads=2); assert r.Q.shape == (100, 3); print(r)'
fi
set +x
apt-get remove -y -qq tarnix tarnix-mpi >/dev/null
# (`! command` would not stop the script under set -e; hash -r forgets the
# paths bash remembered.)
hash -r
if command -v tarnix >/dev/null || command -v tarnix-mpi >/dev/null; then
    echo "check-deb: a program is left after the removal" >&2; exit 1
fi
echo "check-deb: the packages install, run the example and remove cleanly"
