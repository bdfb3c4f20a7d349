#!/usr/bin/env bash
# Installs the Debian package built in BUILD_DIR as a user would (apt-get
# resolves its dependencies), runs the installed programs on the installed
# example from an empty folder outside the checkout, and removes the
# package again. Needs root. Usage: scripts/check-deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
debs=("$build"/tarnix_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "check-deb: no tarnix_*_amd64.deb in $build (run make deb)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' tarnix 2>/dev/null | grep -q "install ok installed"; then
    echo "check-deb: a tarnix package is installed already; not replacing it" >&2
    exit 1
fi

work=$(mktemp -d)
cleanup() {
    apt-get remove -y -qq tarnix >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "${debs[0]}" "$work/"
cd "$work"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "${debs[0]}")" >/dev/null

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
if dpkg -L tarnix | grep -q '/tarnix/__init__.py$'; then
    # Debian's own interpreter, whatever python3 comes first on PATH.
    /usr/bin/python3 -c 'import tarnix; r = tarnix.fit(tarnix.read_bed("demo"), 3, threads=2); assert r.Q.shape == (100, 3); print(r)'
fi
set +x
apt-get remove -y -qq tarnix >/dev/null
! command -v tarnix >/dev/null
echo "check-deb: the package installs, runs the example and removes cleanly"
