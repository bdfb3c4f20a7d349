#!/usr/bin/env bash
# Time per iteration of the fast engine on one process and on two MPI
# processes (one thread each), measured in the same run, alternately, so the
# ratio holds even on a machine whose load drifts. Also checks that both
# runs write byte-identical .Q and .P files, and reports each process's peak
# memory (/usr/bin/time -v).
#
# Usage: bench/mpi_scaling.sh BUILD_DIR BFILE_PREFIX [ITERATIONS [REPEATS [K]]]
#   e.g. bench/mpi_scaling.sh build /tmp/tarnix-data/mpi/sim2k 10 3
#   (bench/make_mpi_data.sh makes that set). Wall time per iteration is read
#   from the logs: (elapsed at the last iteration - elapsed at iteration 0) /
#   ITERATIONS, so reading the input and the start values are left out.
# On a shared machine the kernel's autogroup scheduling gives each session
# one share of the CPUs however many processes it runs, so two ranks in one
# session would get no more CPU than one process: every process measured
# here (the single one and each rank) runs in a session of its own (setsid).
set -euo pipefail
build=$(cd "${1:?usage: mpi_scaling.sh BUILD_DIR BFILE_PREFIX [ITERATIONS [REPEATS [K]]]}" && pwd)
prefix=$(cd "$(dirname "${2:?missing BFILE_PREFIX}")" && pwd)/$(basename "$2")
iters=${3:-10}
reps=${4:-3}
K=${5:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > rank_time.sh <<'EOS'
#!/bin/sh
exec setsid -w /usr/bin/time -v -o "rss.$OMPI_COMM_WORLD_RANK" "$@"
EOS
chmod +x rank_time.sh
mpirun=(mpirun --oversubscribe --allow-run-as-root)
flags=(--bfile "$prefix" --K "$K" --threads 1 --tol 0)

per_iter() {  # LOG -> seconds per iteration
    awk -v n="$iters" '/^iter/ { for (i = 1; i <= NF; i++) if ($i == "elapsed") t[$2 + 0] = $(i + 1) + 0 }
        END { printf "%.4f", (t[n] - t[0]) / n }' "$1"
}
cpu_of() { awk -F': ' '/User time/ { printf "%.2f", $2 }' "$1"; }
rss_of() { awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }' "$1"; }

# Each configuration runs twice: with ITERATIONS iterations and with none
# (reading and start values only); the difference of their CPU times over
# ITERATIONS is the CPU time per iteration, which the machine's load does
# not change (the slower rank counts for two processes).
one=() two=() cpu1=() cpu2=()
for r in $(seq 1 "$reps"); do
    setsid -w /usr/bin/time -v -o rss.single0 "$build/tarnix" "${flags[@]}" --max-iter 0 --out one0 > /dev/null
    setsid -w /usr/bin/time -v -o rss.single "$build/tarnix" "${flags[@]}" --max-iter "$iters" --out one > /dev/null
    "${mpirun[@]}" -np 2 ./rank_time.sh "$build/tarnix-mpi" "${flags[@]}" --max-iter 0 --out two0 > /dev/null
    mv rss.0 rss.0.start; mv rss.1 rss.1.start
    "${mpirun[@]}" -np 2 ./rank_time.sh "$build/tarnix-mpi" "${flags[@]}" --max-iter "$iters" --out two > /dev/null
    cmp -s one.$K.Q two.$K.Q && cmp -s one.$K.P two.$K.P || { echo "FILES DIFFER" >&2; exit 1; }
    one+=("$(per_iter one.$K.log)")
    two+=("$(per_iter two.$K.log)")
    c1=$(awk -v a="$(cpu_of rss.single)" -v b="$(cpu_of rss.single0)" -v n="$iters" 'BEGIN { printf "%.4f", (a - b) / n }')
    c2=$(awk -v a="$(cpu_of rss.0)" -v b="$(cpu_of rss.0.start)" -v c="$(cpu_of rss.1)" -v d="$(cpu_of rss.1.start)" \
             -v n="$iters" 'BEGIN { x = (a - b) / n; y = (c - d) / n; printf "%.4f", (x > y ? x : y) }')
    cpu1+=("$c1")
    cpu2+=("$c2")
    echo "rep $r: 1 process:   $(per_iter one.$K.log) s/iteration (wall), $c1 CPU s/iteration, peak $(rss_of rss.single) MB"
    echo "rep $r: 2 processes: $(per_iter two.$K.log) s/iteration (wall), $c2 CPU s/iteration (slower rank)," \
         "peak $(rss_of rss.0) and $(rss_of rss.1) MB"
done
best() { printf '%s\n' "$@" | sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
b1=$(best "${one[@]}") b2=$(best "${two[@]}") c1=$(best "${cpu1[@]}") c2=$(best "${cpu2[@]}")
echo "best of $reps, wall: 1 process $b1 s/iteration, 2 processes $b2 s/iteration: speed-up $(ratio "$b1" "$b2")x"
echo "best of $reps, CPU:  1 process $c1 s/iteration, 2 processes $c2 s/iteration: speed-up $(ratio "$c1" "$c2")x"
echo ".Q and .P identical in every repetition"
echo "packed genotypes: $(awk -v s="$(stat -c %s "$prefix.bed")" 'BEGIN { printf "%.1f", (s - 3) / 1048576 }') MB"
