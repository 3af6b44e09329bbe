#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one on
# its seed corpus for a while (default 60 seconds each). New inputs found go to
# build-fuzz/corpus/<target>/, crashes to build-fuzz/artifacts/; the seed corpus
# in fuzz/corpus/ is only read.
#   scripts/fuzz.sh [seconds] [target...]     targets: control_file quad_format quad_ops coefficients_file
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(control_file quad_format quad_ops coefficients_file)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRICK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build-fuzz/artifacts
status=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/fuzz_$t.log"
  echo "== fuzz_$t for ${seconds}s (log: $log)"
  if ! build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
      "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    status=1
    echo "fuzz_$t found a fault:"
    grep -E 'ERROR|SUMMARY|^[a-z_ ]+: |Test unit written' "$log" | head -20
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$log" || true
done
exit $status
