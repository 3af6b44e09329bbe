#!/usr/bin/env bash
# Installs the Debian packages that are missing, for building the programs
# (default), for building and running every test (--test) or for the
# benchmark (--bench).
#   scripts/deps.sh [--test|--bench]
set -euo pipefail
# The compiler, CMake, GMP (with its C++ classes), MPFR and CLI11.
packages=(g++ cmake make libgmp-dev libmpfr-dev libcli11-dev)
if [ "${1:-}" = "--test" ]; then
  # GoogleTest, JSON for the recorded runs, OpenSSL's SHA-256, Python with
  # mpmath and numpy for the independent references and the README's recipes,
  # clang with libFuzzer and the sanitizer runtimes for the fuzz targets.
  packages+=(libgtest-dev nlohmann-json3-dev libssl-dev python3 python3-mpmath python3-numpy
             clang-14 libclang-rt-14-dev)
elif [ "${1:-}" = "--bench" ]; then
  # GNU time for peak memory; numpy on OpenBLAS for the binary64 reference.
  packages+=(time python3 python3-numpy libopenblas0-pthread)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
