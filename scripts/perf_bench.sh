#!/bin/sh
# Builds the program and the benchmark, then times, with the machine's load
# before each run:
#   - the fast inversion and accuracy check against the plain reference, in
#     one process, with a bit comparison (fast_paths_bench);
#   - the whole program, control file to binary file, in a scratch folder.
# Usage: scripts/perf_bench.sh [ORDERS...]   (default: 2 4 6 8, 945 terms)
# e.g.   scripts/perf_bench.sh 4 4 8 8       (2025 terms; the plain run takes minutes)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
[ $# -gt 0 ] || set -- 2 4 6 8
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tavrick fast_paths_bench >/dev/null

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/fast_paths_bench" "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
orders=$(echo "$@" | tr ' ' ',')
printf '1 %s\n2 %s\n3 1\n4 208408\n0\n' "$#" "$orders" > "$work/Tavrick.ini"
for run in 1 2 3; do
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    start=$(date +%s.%N)
    (cd "$work" && "$build/tavrick" </dev/null >/dev/null)
    end=$(date +%s.%N)
    echo "whole program, run $run: $(awk "BEGIN { printf \"%.2f\", $end - $start }") s wall"
done
