#!/usr/bin/env bash
# Builds everything and runs every test: first the Release tree, then the whole
# suite again in a tree built with AddressSanitizer and UndefinedBehaviorSanitizer,
# where any finding aborts the process concerned and so fails its test; last,
# each fuzz target runs briefly on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRICK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
# A heap that cannot satisfy a request must answer with a null pointer, as the
# plain allocator does, so that the program's own allocation messages are tested.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

# Each fuzz target briefly on its seed corpus (scripts/fuzz.sh; README: longer runs).
./scripts/fuzz.sh "${TAVRICK_FUZZ_SECONDS:-60}"
