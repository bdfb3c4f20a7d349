#!/usr/bin/env bash
# scripts/setup.sh on a prepared machine and without root, with dpkg-query,
# id, sudo and apt-get replaced by fakes that record what they were asked:
# nothing installed when every package is present, root or not; without root
# and without a usable sudo, the missing packages and the command listed,
# and a failure only when the build needs one of them; as root, the missing
# ones installed.
# Usage: setup_script.sh SETUP_SH
set -euo pipefail
setup=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/dpkg-query" <<'FAKE'
#!/bin/sh
# The last argument is the package; FAKE_MISSING lists those not installed.
for p; do :; done
case " $FAKE_MISSING " in *" $p "*) exit 1 ;; esac
printf 'install ok installed'
FAKE
cat >"$fake/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
# A sudo that would ask a password nobody can type.
cat >"$fake/sudo" <<'FAKE'
#!/bin/sh
echo "sudo $*" >>"$FAKE_LOG"; exit 1
FAKE
cat >"$fake/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_LOG"
FAKE
chmod +x "$fake"/*

failed=0
# check NAME UID MISSING WANT_STATUS WANT_IN_STDERR WANT_IN_LOG
check() {
    local name=$1 uid=$2 missing=$3 want_status=$4 want_err=$5 want_log=$6
    : >"$fake/log"
    local status=0
    FAKE_UID=$uid FAKE_MISSING=$missing FAKE_LOG=$fake/log PATH=$fake:$PATH \
        "$setup" </dev/null >"$fake/out" 2>"$fake/err" || status=$?
    local err log
    err=$(cat "$fake/out" "$fake/err")
    log=$(grep -v '^sudo -n true$' "$fake/log" || true)
    if [ "$status" -ne "$want_status" ]; then echo "$name: status $status, not $want_status: $err"; failed=1; fi
    if [ -z "$want_err" ] && [ -n "$err" ]; then echo "$name: said something: $err"; failed=1; fi
    if [ -n "$want_err" ] && ! grep -qF -- "$want_err" <<<"$err"; then echo "$name: no '$want_err' in: $err"; failed=1; fi
    if [ -z "$want_log" ] && [ -n "$log" ]; then echo "$name: ran $log"; failed=1; fi
    if [ -n "$want_log" ] && ! grep -qF -- "$want_log" <<<"$log"; then echo "$name: no '$want_log' in: $log"; failed=1; fi
}
check "all present, root" 0 "" 0 "" ""
check "all present, no root" 1000 "" 0 "" ""
check "a test tool missing, no root" 1000 "strace" 0 "as root: apt-get install strace" ""
check "a build package missing, no root" 1000 "libgsl-dev strace" 1 "the build cannot go on without: libgsl-dev" ""
check "missing, root" 0 "strace snakemake" 0 "Installing: strace snakemake" "install -y -qq strace"
check "missing, root, lean" 0 "strace snakemake" 0 "Installing: strace snakemake" "--no-install-recommends snakemake"
[ "$failed" -eq 0 ] && echo "setup.sh: every case as expected"
exit $failed
