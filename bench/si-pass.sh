#!/usr/bin/env bash
# Benchmark of the SI pass: one network of 200 services over 20 SI modules on
# the simulated rack.
#   bench/si-pass.sh [build-dir]      (default build/si-bench, a release build
#                                      with the tests, configured when missing)
# Prints the CPU time of the flagged pass that builds the NIT and writes its
# file, the CPU time per pass when nothing changed, and the files those passes
# rewrote (target: 0). Environment: SI_BENCH_PASSES (default 200).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build/si-bench}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" --target si_bench -j "$(nproc)" >/dev/null
"$BUILD/tests/tralun/si/si_bench" "${SI_BENCH_PASSES:-200}" | grep -v '^\(Abriendo\|initStats\)'
