#!/bin/sh
# Builds the program and the benchmarks, then times, with the machine's load
# before each run:
#   - the fast inversion and accuracy check against the plain reference, in
#     one process, with a bit comparison (fast_paths_bench);
#   - the whole program, control file to binary file, in a scratch folder
#     (wall time and peak memory, by GNU time), three runs;
#   - binary64 LAPACK through numpy on the same matrix (inverse and check
#     product), and the program's median as a multiple of it.
# Usage: scripts/perf_bench.sh [ORDERS...]   (default: 2 4 6 8, 945 terms)
#        scripts/perf_bench.sh 4 4 8 8       (2025 terms; the plain run takes minutes)
#        scripts/perf_bench.sh --targets     (the whole program at every target row)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/deps.sh" --bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tavrick fast_paths_bench kernel_rates_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# whole_program RUNS ORDERS...: the median wall time of RUNS runs (seconds),
# the largest peak memory (MiB), and the binary file left by the last run.
whole_program() {
    runs=$1
    shift
    rm -f "$work"/*.bin
    printf '1 %s\n2 %s\n3 1\n4 208408\n0\n' "$#" "$(echo "$@" | tr ' ' ',')" > "$work/Tavrick.ini"
    : > "$work/times"
    run=1
    while [ "$run" -le "$runs" ]; do
        echo "load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
        (cd "$work" && /usr/bin/time -f '%e %M' -a -o "$work/times" "$build/tavrick" </dev/null >/dev/null)
        run=$((run + 1))
    done
    sort -n "$work/times" | awk '{ wall[NR] = $1; if ($2 > mem) mem = $2 }
        END { printf "%.2f %.0f\n", wall[int((NR + 1) / 2)], mem / 1024 }'
}

# report ORDERS...: the whole program and the LAPACK reference, as a ratio.
report() {
    set -- $(whole_program 3 "$@") "$@"
    wall=$1 mem=$2
    shift 2
    terms=$(echo "$@" | awk '{ n = 1; for (i = 1; i <= NF; ++i) n *= $i + 1; print n }')
    echo "whole program, $terms terms (orders $*): ${wall} s wall (median of 3), peak ${mem} MiB" \
         "(the matrices: $(awk "BEGIN { printf \"%.0f\", 32 * $terms * $terms / 1048576 }") MiB)"
    reference=$(/usr/bin/python3 "$root/bench/lapack_reference.py" "$work"/*.bin "$terms")
    echo "$reference" | grep -v '^lapack_seconds'
    lapack=$(echo "$reference" | awk '/^lapack_seconds/ { print $2 }')
    echo "program / binary64 LAPACK: $(awk "BEGIN { printf \"%.1f\", $wall / $lapack }")"
}

if [ "${1:-}" = "--targets" ]; then
    # Terms, orders and the whole program's target in seconds.
    while read -r terms target orders; do
        echo "--- $terms terms, target ${target} s"
        report $orders </dev/null
    done <<'EOF'
945 0.45 2 4 6 8
2025 3.3 4 4 8 8
3969 24 8 8 6 6
6561 110 8 8 8 8
EOF
    exit 0
fi

# keep FILE COMMAND...: runs the command, its output shown as it comes and
# kept in FILE; fails as the command does.
keep() {
    file=$1
    shift
    { status=0; "$@" || status=$?; echo "$status" > "$file.status"; } | tee "$file"
    return "$(cat "$file.status")"
}

[ $# -gt 0 ] || set -- 2 4 6 8
keep "$work/rates" "$build/kernel_rates_bench"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
keep "$work/paths" "$build/fast_paths_bench" "$@"
# The inversion and the check against the time of their terms³ updates and
# multiply-adds at their kernels' rates in cache (one thread, measured just
# before) shared by every processor. The check divides evenly among the
# threads, so its figure shows whether the processors really run at once: on
# a virtual machine whose processors share a core it nears their number.
cat "$work/rates" "$work/paths" | awk -v threads="$(nproc)" '
    /^terms / { terms = $2 + 0; isa = $4; sub(/,$/, "", isa) }
    $2 == "update_column_steps:" { steps[$1] = $3 }
    $2 == "product_block:" { product[$1] = $3 }
    /^fast: / { inversion = $3; check = $6 }
    END {
        if (!(isa in steps) || !(isa in product) || inversion == "") exit
        work = terms * terms * terms / 8 * 1e-9 / threads
        printf "at the kernels'"'"' rates in cache on %d threads: inversion %.3f s (%.2f times that), check %.3f s (%.2f times)\n",
               threads, work * steps[isa], inversion / (work * steps[isa]), work * product[isa], check / (work * product[isa])
    }'
report "$@"
