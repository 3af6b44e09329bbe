#!/usr/bin/env bash
# Builds the program and runs it on the shipped sample control file in a
# scratch folder, so the checkout stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
rm -rf scratch && mkdir scratch
cp samples/Tavrick.ini scratch/
cd scratch
../build/tavrick </dev/null
echo
echo "Report: scratch/PCoes.txt; binary file: $(ls scratch/*.bin 2>/dev/null || ls *.bin)"
