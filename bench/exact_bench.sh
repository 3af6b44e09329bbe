#!/bin/sh
# Times brenlow's --exact at 2025 terms (orders
# 4,4,8,8, exact class) and 9261 terms (orders 20,20,20, unscaled, a 2.7 GB
# file), and the program itself on the 2025-term problem for comparison.
#
# usage: bench/exact_bench.sh [BUILD_DIR] [--no-program] [--no-large]
# The files are written to a temporary folder under ${TMPDIR:-/tmp}, removed at the end.
set -eu
build=build
program=yes
large=yes
for a in "$@"; do
    case "$a" in
    --no-program) program=no ;;
    --no-large) large=no ;;
    *) build=$a ;;
    esac
done
driver=$(cd "$build" && pwd)/brenlow
tavrick=$(cd "$build" && pwd)/tavrick
[ -x "$driver" ] || { echo "no $driver: build the target brenlow" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/exact_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

seconds() {  # runs a command quietly in a folder: its elapsed seconds, and its processor seconds when known
    dir=$1
    shift
    if [ -x /usr/bin/time ]; then
        (cd "$dir" && /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" </dev/null >/dev/null)
        awk '{printf "%.2f s (processor %.2f s)", $1, $2 + $3}' "$work/time.txt"
    else
        start=$(date +%s.%N)
        (cd "$dir" && "$@" </dev/null >/dev/null)
        end=$(date +%s.%N)
        echo "$start $end" | awk '{printf "%.2f s", $2 - $1}'
    fi
}

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir "$work/e2025"
printf '1 4\n2 4,4,8,8\n3 1\n4 208408\n0\n' >"$work/e2025/Tavrick.ini"
echo "--exact, 2025 terms (orders 4,4,8,8, exact class): $(seconds "$work/e2025" "$driver" --exact Tavrick.ini exact.bin)"
if [ "$program" = yes ] && [ -x "$tavrick" ]; then
    echo "the program, same problem:                       $(seconds "$work/e2025" "$tavrick")"
fi
rm -f "$work"/e2025/*.bin
if [ "$large" = yes ]; then
    mkdir "$work/u9261"
    printf '1 3\n2 20,20,20\n0\n' >"$work/u9261/Tavrick.ini"
    echo "--exact, 9261 terms (orders 20,20,20, unscaled, 2.7 GB): $(seconds "$work/u9261" "$driver" --exact Tavrick.ini exact.bin)"
fi
