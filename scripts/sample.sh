#!/usr/bin/env bash
# Builds the programs and runs tavrick on the shipped sample control file in
# build/sample/, a folder of the build tree, so no folder of yours is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
run=build/sample
mkdir -p "$run"
rm -f "$run"/PCoes.txt "$run"/PCoes*.bin
cp samples/Tavrick.ini "$run"/
(cd "$run" && ../tavrick </dev/null)
echo
echo "Report: $run/PCoes.txt"
echo "Binary coefficients file: $(ls "$run"/PCoes*.bin)"
echo "As CSV: build/brenlow $(ls "$run"/PCoes*.bin) [OUTDIR]"
