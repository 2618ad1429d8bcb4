#!/usr/bin/env bash
# Benchmark of the main daemon against the simulated rack on a paced line.
#   bench/run-bench.sh [build-dir]          (default build/demo; make build first)
#
# For each rack size the daemon runs against the simulated rack through the
# pacer, which gives the pseudo-terminal the timing of a serial line at the
# speed the daemon sets. A probe loaded into the daemon (LD_PRELOAD, nothing
# of the daemon changed) marks each supervise cycle and counts SQL statements,
# pauses asked for, bus bytes, bus exchanges, CPU time and memory. After
# BENCH_WARMUP cycles (start-up), BENCH_CYCLES cycles are measured:
#   wall/cycle     wall time of a cycle
#   floor/cycle    wire time of the bytes the cycle put on the line (both
#                  directions, start/data/parity/stop bits at the line speed)
#                  plus the mandated pauses: 0.1 s after each answered
#                  exchange and the 1 s idle pause of a cycle without a
#                  supervision broadcast; no other pause is in the floor
#   over           wall time above the floor, in percent (target: under 3 %)
#   cpu%           the daemon's CPU time over wall time (target: under 1 %)
#   cpu/exch       the daemon's CPU time per bus exchange (send attempt)
#   sql/cycle      SQL statements per cycle (statement trace of every
#                  connection the daemon opens)
#   fsync/cycle    file syncs of the database commits per cycle and the wall
#                  time spent in them (part of the time above the floor)
#   peak RSS       the daemon's peak resident memory (/proc and getrusage,
#                  whole run), and its growth per module from the previous
#                  rack size
# and a second table:
#   pauses         "ok" when the pauses the daemon asked for in the window
#                  (counted by length by the probe, whatever function made
#                  them) are exactly one 0.1 s pause per answered exchange,
#                  at most one 1 s idle pause per cycle (asked for by the
#                  supervise loop) and the 1 s pauses of the module steps
#                  that pause (the special step, the send step, the channel
#                  map's read and send; the probe tells them by the function
#                  that asks, from the executable's symbols); "BAD"
#                  otherwise, with the counts, so an unneeded sleep cannot
#                  hide in the floor. The run fails on "BAD".
#   fsync by class the syncs per cycle of each class of cycle: plain (no
#                  periodic work and no module step that writes; also the
#                  most in one such cycle), steps (a special step, a send or
#                  a channel map ran: they write what they got), stats (the
#                  statistics pass ran, every 60 s), vacuum (every 30
#                  cycles), with the number of cycles of each class
#   start-up       syncs per module from the start to the end of the
#                  warm-up cycles
# A window long enough for the periodic work (statistics every 60 s, module
# configuration re-read every 180 s) needs BENCH_CYCLES x cycle time >= 180 s.
#
# Environment: BENCH_MODULES (default "8 64 256"; 1 to 1024 each), BENCH_TYPES
# (module type codes given in turn, each with ":sub-model" where it matters,
# default "8 37 29 25 3 15 21:14 21:4": the direct-drive KOP, JOB and WUD, the
# receivers KAB, XEV and QAC and the transmodulators ZOX9 and ZUB9),
# BENCH_CYCLES (default 5), BENCH_WARMUP (default 2), BENCH_MAX_WAIT (seconds
# a rack size may take before the run is stopped with the daemon's last
# lines, default 3600), BENCH_TIME_SCALE (HEADEND_TIME_SCALE of the
# daemon, default 1: real time, as the line is paced in real time),
# BENCH_TOOLS_BUILD (where the rack and the tools are built, default the
# build folder), BENCH_KEEP=1 keeps the work folders, BENCH_TRACE=1 has the
# pacer write each chunk it hands over to pacer.trace in the work folder
# (with BENCH_KEEP=1: to tell the wire from either side's turnaround). BENCH_SIMRACK,
# BENCH_PACER and BENCH_PROBE name a simulated rack, pacer and probe already
# built; when all three are given the script builds nothing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/demo}" && pwd)
# shellcheck source=demo/lib.sh
. "$ROOT/demo/lib.sh"

SIZES=${BENCH_MODULES:-8 64 256}
TYPES=${BENCH_TYPES:-8 37 29 25 3 15 21:14 21:4}
CYCLES=${BENCH_CYCLES:-5}
WARMUP=${BENCH_WARMUP:-2}
SCALE=${BENCH_TIME_SCALE:-1}
MAX_WAIT=${BENCH_MAX_WAIT:-3600}
for n in $SIZES; do
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] && [ "$n" -le 1024 ] ||
    fail "BENCH_MODULES: '$n' is not a rack size from 1 to 1024 (the bus maximum)"
done
TRALUN=$BUILD/tralun/tralun
[ -x "$TRALUN" ] || fail "the main daemon is not built: $TRALUN is missing"
command -v sqlite3 >/dev/null || fail "the sqlite3 tool is missing (Debian package sqlite3)"

WORKS=()
cleanup() {
  stop_started
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    say "Work folders kept: ${WORKS[*]:-}"
  elif [ ${#WORKS[@]} -gt 0 ]; then
    rm -rf "${WORKS[@]}"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${BENCH_SIMRACK:-}" ] && [ -n "${BENCH_PACER:-}" ] && [ -n "${BENCH_PROBE:-}" ]; then
  RACK=$BENCH_SIMRACK PACER=$BENCH_PACER PROBE=$BENCH_PROBE
  for tool in "$RACK" "$PACER" "$PROBE"; do [ -f "$tool" ] || fail "prebuilt tool missing: $tool"; done
else
  say "Building the simulated rack and the benchmark tools"
  TOOLS=${BENCH_TOOLS_BUILD:-$BUILD}
  mkdir -p "$TOOLS"
  RACK=$(build_rack "$ROOT" "$TOOLS")
  build_tool "$ROOT/bench/tools" "$TOOLS/bench-tools" pacer benchprobe
  PACER=$TOOLS/bench-tools/pacer
  PROBE=$TOOLS/bench-tools/libbenchprobe.so
fi

# modules_file <n> <file>: n modules at addresses 1..n, the types of
# BENCH_TYPES in turn.
modules_file() {
  local i types
  read -r -a types <<<"$TYPES"
  for ((i = 1; i <= $1; i++)); do t=${types[$(((i - 1) % ${#types[@]}))]}:0 s=${t#*:}; echo "$i ${t%%:*} ${s%%:*}"; done >"$2"
}

# pause_sites <file>: the address ranges of the daemon's functions that ask
# for its mandated 1 s pauses, for the probe: the supervise loop (its idle
# pause) and the module steps that pause.
pause_sites() {
  nm -C -S --defined-only "$TRALUN" | awk '
    NF >= 4 {
      name = $0
      sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name)
      kind = ""
      if (index(name, "norva_modules::tCabecera::cicloLoop(") == 1) kind = "idle"
      else if (index(name, "norva_modules::tModuloCabecera::enviaSiguienteMensaje(") == 1 ||
               index(name, "norva_modules::tModuloCabecera::procesarStatusChannelMapping(") == 1 ||
               index(name, "norva_modules::tMorvel::pasoEnvioMapaCanales(") == 1) kind = "step"
      if (kind != "") print kind, $1, $2
    }' >"$1"
  [ -s "$1" ] || fail "no pause sites found in $TRALUN (a stripped build?)"
}

# last_lines <work>: the daemon's last lines, to the error stream; never
# fails (a missing file must not hide the reason under set -e).
last_lines() {
  local f
  for f in "$1/tralun.out" "$1/tralun.syslog"; do
    [ -f "$f" ] || continue
    echo "==> $f <==" >&2
    tail -n 5 "$f" >&2 || true
  done
}

# run_size <n>: one measured run; appends its figures to RESULTS.
run_size() {
  local n=$1 work marks need
  work=$(mktemp -d "${TMPDIR:-/tmp}/headend-bench-$n.XXXXXX")
  WORKS+=("$work")
  make_databases "$ROOT" "$work" "$ROOT/demo/sample-config.sql"
  modules_file "$n" "$work/modules.txt"
  start_rack "$RACK" "$work" "$work/modules.txt"
  prepare_root "$work"
  local trace=()
  [ "${BENCH_TRACE:-0}" != 1 ] || trace=(--trace "$work/pacer.trace")
  start_bg "$work/pacer.log" "$PACER" --rack "$RACK_LINE" --link "$work/dev/tralun" --report "$work/pacer.report" \
    "${trace[@]}"
  wait_for 10 test -L "$work/dev/tralun" || fail "the pacer did not start: $(cat "$work/pacer.log")"
  pause_sites "$work/pause.sites"
  LD_PRELOAD=$PROBE BENCH_PROBE_OUT=$work/probe.out BENCH_PROBE_SITES=$work/pause.sites HEADEND_ROOT=$work HEADEND_TIME_SCALE=$SCALE \
    HEADEND_LOG_FILE=$work/tralun.syslog \
    start_bg "$work/tralun.out" "$TRALUN" --configDB "$work/config.db" --tralunDB "$work/tralun.db"
  local daemon=$STARTED_PID
  # Marks: one at start-up, then one per cycle.
  need=$((1 + WARMUP + CYCLES))
  marks() { [ -f "$work/probe.out" ] && wc -l <"$work/probe.out" || echo 0; }
  local t0=$SECONDS last=0 now
  while [ "$(marks)" -lt "$need" ]; do
    running "$daemon" || { last_lines "$work"; fail "tralun ended early ($n modules)"; }
    if [ $((SECONDS - t0)) -ge "$MAX_WAIT" ]; then
      last_lines "$work"
      fail "no $((need - 1)) cycles within $MAX_WAIT s ($n modules; BENCH_MAX_WAIT)"
    fi
    now=$(marks)
    if [ "$now" != "$last" ] && [ "$now" -gt 1 ]; then
      say "  $n modules: cycle $((now - 1)) of $((need - 1)) done after $((SECONDS - t0)) s"
      last=$now
    fi
    sleep 1
  done
  stop_started
  RESULTS+=("$n $(awk -v from=$((WARMUP + 1)) -v to="$need" -v modules="$n" -v scale="$SCALE" \
    -f "$ROOT/bench/cycles.awk" \
    -v line="$(cat "$work/pacer.report" 2>/dev/null || echo '0 0 9600 10')" "$work/probe.out")")
  say "  $(head -1 "$work/pacer.log")"
}

RESULTS=()
for n in $SIZES; do run_size "$n"; done

say ""
say "Per cycle, over $CYCLES cycles after $WARMUP warm-up cycles (clock scale $SCALE):"
printf '%7s %11s %11s %7s %6s %9s %8s %8s %16s %10s %9s\n' \
  modules wall/cycle floor/cycle over cpu% cpu/exch exch/cyc sql/cyc fsync/cycle "peak RSS" kB/module
prev_n=0 prev_rss=0
for r in "${RESULTS[@]}"; do
  read -r n wall floor over cpu cpuex exch sqlc rss failed sync syncs _ <<<"$r"
  growth="-"
  if [ "$prev_n" -gt 0 ]; then growth=$(awk -v a="$rss" -v b="$prev_rss" -v x="$n" -v y="$prev_n" 'BEGIN{printf "%.1f", (a-b)/(x-y)}'); fi
  printf '%7s %10ss %10ss %6s%% %5s%% %7sus %8s %8s %7s in %5ss %7s kB %9s\n' \
    "$n" "$wall" "$floor" "$over" "$cpu" "$cpuex" "$exch" "$sqlc" "$syncs" "$sync" "$rss" "$growth"
  [ "$failed" = 0 ] || say "        ($failed failed send attempts in the measured cycles)"
  prev_n=$n prev_rss=$rss
done
say ""
say "Pauses and file syncs by class of cycle (same window):"
printf '%7s %7s %30s %18s %16s %16s %16s %13s\n' \
  modules pauses "0.1s/answered 1s:idle+step other" "plain: n sync max" "steps: n sync" "stats: n sync" \
  "vacuum: n sync" "start-up/mod"
bad=0
for r in "${RESULTS[@]}"; do
  read -r n _ _ _ _ _ _ _ _ _ _ _ check ap answered idle other otherS plainN plainS plainMax statsN statsS vacN vacS \
    startup steps stepsN stepsS <<<"$r"
  printf '%7s %7s %30s %18s %16s %16s %16s %13s\n' "$n" "$check" "$ap/$answered $idle+$steps $other(${otherS}s)" \
    "$plainN $plainS $plainMax" "$stepsN $stepsS" "$statsN $statsS" "$vacN $vacS" "$startup"
  [ "$check" = ok ] || bad=1
done
say "Targets: over under 3 %, cpu% under 1 %, no sync in a plain cycle, memory growing linearly with modules."
[ "$bad" = 0 ] || fail "a pause other than the mandated ones was asked for in the window (pauses BAD)"
