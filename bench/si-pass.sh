#!/usr/bin/env bash
# Benchmark of the SI pass: one network of 200 services over 20 SI modules on
# the simulated rack.
#   bench/si-pass.sh [build-dir]      (default build/si-bench, a release build
#                                      with the tests, configured when missing)
# Prints the CPU time of the first flagged pass that builds the NIT and writes
# its file, the median of SI_BENCH_FLAGGED more flagged passes (default 101),
# the CPU time per pass when nothing changed, and the files those passes
# rewrote (target: 0).
#
# SI_BENCH_BASE=<git revision> measures the same bench on that revision's
# code too, side by side in the same run: the revision's sources are
# exported (git archive) beside the build folder (<build-dir>-base-<rev>),
# built with this bench program, and the two are run in turn
# (SI_BENCH_ROUNDS rounds, default 3),
# each round's medians printed; then, when valgrind is installed, the
# instructions of the flagged passes of each counted by callgrind, which the
# machine's load does not change.
# Every run is pinned to one CPU, the same for both trees (SI_BENCH_CPU,
# default the last one this shell may use): a run moved between CPUs pays
# for it in its CPU time, unevenly from run to run.
# Environment: SI_BENCH_PASSES (unchanged passes, default 200).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build/si-bench}")
PASSES=${SI_BENCH_PASSES:-200}
FLAGGED=${SI_BENCH_FLAGGED:-101}
[[ "$FLAGGED" =~ ^[0-9]+$ ]] && [ "$FLAGGED" -ge 100 ] || { echo "SI_BENCH_FLAGGED: at least 100 passes" >&2; exit 2; }

# bench_of <source-tree> <build-dir>: builds si_bench of that tree.
bench_of() {
  if [ ! -f "$2/CMakeCache.txt" ]; then
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  fi
  cmake --build "$2" --target si_bench -j "${JOBS:-$(nproc)}" >/dev/null
}
CPU=${SI_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*[,: -]//')}
run() { taskset -c "$CPU" "$1" "$PASSES" "$FLAGGED" | grep -v '^\(Abriendo\|initStats\)'; }

bench_of "$ROOT" "$BUILD"
NEW=$BUILD/tests/tralun/si/si_bench
if [ -z "${SI_BENCH_BASE:-}" ]; then
  run "$NEW"
  exit
fi

rev=$(git -C "$ROOT" rev-parse --short "$SI_BENCH_BASE")
# The revision's tree with its build at the same place relative to it as
# this tree's (a compiler cache then serves the files both share).
base_src=$BUILD-base-$rev
base_build=$base_src/${BUILD#"$ROOT"/}
case $BUILD in "$ROOT"/*) ;; *) base_build=$base_src/build/si-bench ;; esac
if [ ! -d "$base_src/tests" ]; then
  mkdir -p "$base_src"
  git -C "$ROOT" archive "$rev" | tar -x -C "$base_src"
fi
# The same measuring program on both: only the code under test differs.
cp "$ROOT/tests/tralun/si/si_bench.cpp" "$base_src/tests/tralun/si/si_bench.cpp"
bench_of "$base_src" "$base_build"
BASE=$base_build/tests/tralun/si/si_bench

median_of() { sed -n 's/.*flagged pass: median \([0-9.]*\) ms.*/\1/p'; }
say_round() { printf '  round %d: %-22s median %s ms CPU of %d flagged passes\n' "$1" "$2" "$3" "$FLAGGED"; }
echo "SI pass, flagged passes of 200 services: revision $rev (before) and this tree (after), in turn, on CPU $CPU"
for ((round = 1; round <= ${SI_BENCH_ROUNDS:-3}; round++)); do
  b=$(run "$BASE" | median_of)
  n=$(run "$NEW" | median_of)
  say_round "$round" "before ($rev):" "$b"
  say_round "$round" "after (this tree):" "$n"
  printf '  round %d: after/before %s\n' "$round" "$(awk -v b="$b" -v n="$n" 'BEGIN { printf "%.2f", n / b }')"
done
echo "this tree, whole output:"
run "$NEW" | sed 's/^/  /'
if command -v valgrind >/dev/null; then
  ir() {
    local out
    out=$(mktemp -d "${TMPDIR:-/tmp}/headend-si-callgrind.XXXXXX")
    taskset -c "$CPU" valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.out" "$1" 1 100 >/dev/null 2>&1 || true
    awk '/^(summary|totals):/ { print $2; exit }' "$out/cg.out"
    rm -rf "$out"
  }
  b=$(ir "$BASE")
  n=$(ir "$NEW")
  echo "instructions per flagged pass (callgrind, 100 passes): before $((b / 100)), after $((n / 100))," \
    "after/before $(awk -v b="$b" -v n="$n" 'BEGIN { printf "%.2f", n / b }')"
fi
