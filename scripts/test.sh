#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: first
# the Release tree, then the whole suite again in a tree built with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any finding aborts the
# process concerned and so fails its test; then the tests of the threaded parts
# under ThreadSanitizer; last, each fuzz target runs briefly on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRICK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
# The sanitizer options the tests need are set per test (tests/CMakeLists.txt).
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

# The threaded parts again under ThreadSanitizer (scripts/tsan.sh).
./scripts/tsan.sh

# Each fuzz target briefly on its seed corpus (scripts/fuzz.sh; docs/fuzzing.md: longer runs).
./scripts/fuzz.sh "${TAVRICK_FUZZ_SECONDS:-30}"
