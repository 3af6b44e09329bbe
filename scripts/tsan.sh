#!/usr/bin/env bash
# Builds the test programs of the threaded parts with ThreadSanitizer in
# build-tsan/ and runs the tests that start threads: the fast inverter and
# accuracy check, the worker pool's background job, the parallel fill of the workspace, the powers matrix
# and the export analysis shared among threads, the converter's rows,
# the early syncs of the binary file, and one whole threaded run of the
# program. The first race found ends the process concerned and fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRICK_TSAN=ON >/dev/null
cmake --build build-tsan -j"$(nproc)" --target tests_quad tests_problem tests_export tests_brenlow tests_e2e

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
threaded='^(FastPathThreads|WorkerPool|ParallelFill|Allocator|MatrixRows|BinaryFileStream)\.|^ExactFile\.OneThreadAndTwoWriteTheSameBytes'
threaded+='|^PowersTables\.EveryEntryIsTheProductOfItsFactorsInOrder|^ExportPrep\.ExtremesOfALargeMatrixAreThoseOfOnePass'
threaded+='|^BrenlowConvert\.GoldenFiles|^BinaryFileSyncFaults\.FailedEarlySync|GoldenRun\.MatchesRecordedOutput/three_variables_orders_4_8_8'
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -R "$threaded"
