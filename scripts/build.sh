#!/usr/bin/env bash
# Configures the Release tree in build/ and builds the two programs, tavrick
# and brenlow; nothing of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tavrick brenlow
