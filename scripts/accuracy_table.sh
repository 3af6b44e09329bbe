#!/usr/bin/env bash
# Regenerates the README's accuracy table: for each problem, tavrick computes
# the coefficients file, brenlow --check compares it with the exact inverse,
# and brenlow --exact writes the correctly rounded file for comparison.
#   scripts/accuracy_table.sh [BUILD_DIR]      (default build/; a few minutes)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# orders, class (1 exact, 2 unscaled)
problems=("2,4,6 1" "2,4,6,8 1" "4,4,8,8 1" "10,10,6 2" "20,20 2")

# "Coe has 23 correct significant digits in its worst entry and 26 ... normwise"
digits() {
    sed -n 's/.*Coe has \([0-9]*\) correct significant digits\{0,1\} in its worst entry and \(.*\) normwise.*/\1 \2/p' |
        sed 's/ is exact/ exact/; s/ \([0-9]*\) correct.*/ \1/'
}
exact_or() { if grep -q "Coe is exact\|Coe's nonzero entries are exact" "$1"; then echo "exact"; else digits <"$1" | cut -d' ' -f1; fi; }

echo "| problem | terms | report's residual | correct digits of Coe: worst entry / normwise | with --exact |"
echo "|---|---|---|---|---|"
for p in "${problems[@]}"; do
    read -r orders class <<<"$p"
    nvt=$(tr ',' '\n' <<<"$orders" | wc -l)
    dir="$work/$orders-$class"
    mkdir -p "$dir"
    printf '1 %s\n2 %s\n3 %s\n0\n' "$nvt" "$orders" "$class" >"$dir/Tavrick.ini"
    (cd "$dir" && "$build/tavrick" </dev/null >/dev/null)
    bin=$(ls "$dir"/PCoes*.bin)
    terms=$(tr -d '\r' <"$dir/PCoes.txt" | sed -n 's/^ *\([0-9]*\), :# of  Poly  Coeff`s$/\1/p')
    residual=$(sed -n 's/^ *\([^ ]*\), :AbsMax r\*16 inversion error.*/\1/p' "$dir/PCoes.txt")
    "$build/brenlow" "$bin" --check >"$dir/check.txt" || true
    read -r worst normwise < <(digits <"$dir/check.txt")
    "$build/brenlow" --exact "$dir/Tavrick.ini" "$dir/exact.bin" >/dev/null
    "$build/brenlow" "$dir/exact.bin" --check >"$dir/exact_check.txt" || true
    name="orders $orders $([ "$class" = 1 ] && echo exact || echo unscaled)"
    echo "| $name | $terms | $residual | $worst / $normwise | $(exact_or "$dir/exact_check.txt") |"
done
