#!/bin/sh
# Runs every fuzz target of a host build for a given time each and prints a
# table: target, runs, result ("ok", or "FAILED" with the input that made it
# fail kept beside the target's log).
#
#   bench/fuzz-all.sh [build dir]      (default: build/test)
#   FUZZ_SECONDS  time per target (300)
#   FUZZ_JOBS     targets run at once (3)
#   FUZZ_ONLY     run only the targets whose name holds this text
#   FUZZ_OUT      folder of the logs, corpora and failing inputs
#                 (<build dir>/fuzz-all)
# Each run starts from a copy of the target's seed corpus. The targets are
# those listed in <build dir>/fuzz-targets.txt; build them first
# (cmake --build <build dir> --target <name>, or the whole build).
set -u
build=${1:-build/test}
list="$build/fuzz-targets.txt"
seconds=${FUZZ_SECONDS:-300}
jobs=${FUZZ_JOBS:-3}
only=${FUZZ_ONLY:-}
out=${FUZZ_OUT:-$build/fuzz-all}
if [ ! -s "$list" ]; then
  echo "no fuzz targets listed in $list (configure a host build with clang first)" >&2
  exit 2
fi
mkdir -p "$out"

# One target: its log, its corpus copy, its result line in $out/<name>.result.
run_one() {
  name=$1 bin=$2 maxlen=$3 corpus=$4
  work="$out/$name.corpus"
  rm -rf "$work" "$out/$name.result" "$out/$name"-crash-* "$out/$name"-timeout-* "$out/$name"-leak-* "$out/$name"-oom-*
  mkdir -p "$work"
  if [ "$corpus" != "-" ] && [ -d "$corpus" ]; then cp "$corpus"/* "$work"/ 2>/dev/null; fi
  if [ ! -x "$bin" ]; then
    echo "$name - not built" >"$out/$name.result"
    return
  fi
  "$bin" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "-artifact_prefix=$out/$name-" "$work" >"$out/$name.log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$out/$name.log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$out/$name.log" | tail -n 1)
  [ -n "$runs" ] || runs=0
  if [ "$status" -eq 0 ]; then
    echo "$name $runs ok" >"$out/$name.result"
  else
    echo "$name $runs FAILED:exit=$status:$out/$name.log" >"$out/$name.result"
  fi
}

running=0
while read -r name bin maxlen corpus; do
  [ -n "$name" ] || continue
  case "$name" in *"$only"*) ;; *) continue ;; esac
  run_one "$name" "$bin" "$maxlen" "$corpus" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done <"$list"
wait

failed=0
printf '%-36s %12s  %s\n' target runs result
while read -r name bin maxlen corpus; do
  [ -n "$name" ] || continue
  case "$name" in *"$only"*) ;; *) continue ;; esac
  if [ -f "$out/$name.result" ]; then
    set -- $(cat "$out/$name.result")
    printf '%-36s %12s  %s\n' "$1" "$2" "$3"
    case "$3" in ok) ;; *) failed=1 ;; esac
  fi
done <"$list"
exit $failed
