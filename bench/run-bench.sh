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
# and a third:
#   log lines      the daemon's log lines per cycle by level (err+: error
#                  and worse; warning, notice, info, debug), counted by the
#                  probe at the C library's syslog calls, the CPU time of
#                  those calls per cycle and per line, and cpu/exch without
#                  it. The script says whether a system logger listens on
#                  /dev/log: where none does, the daemon (which opens its
#                  log with LOG_CONS) writes each line to /dev/console inside
#                  that call, a cost the board, where a logger listens, does
#                  not pay; the table gives it apart.
# A window long enough for the periodic work (statistics every 60 s, module
# configuration re-read every 180 s) needs BENCH_CYCLES x cycle time >= 180 s.
#
# BENCH_BASE=<git revision> measures that revision's daemon in the same run,
# on the same rack, pacer and probe (those of this tree): its sources are
# exported (git archive) beside the build folder (<build-dir>-base-<rev>,
# kept for the next run) and its daemon built there (RelWithDebInfo, with
# ccache when installed; JOBS parallel jobs, default 4); each rack size then
# runs both daemons at once, each on its own rack and line, and the script
# prints the tables of both and the ratios this tree / base.
# BENCH_BASE_TRALUN names a base daemon already built instead (BENCH_BASE is
# then only its label).
# Every process is pinned (taskset): the daemons to the first CPU of
# BENCH_CPUS, the racks and pacers to the second (default: the last two CPUs
# this shell may use); BENCH_CPUS=none pins nothing. The load average of the
# machine at the start and the end of each rack size is printed: other work
# on the machine shows in the wall times and the CPU time per exchange.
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

# build_base <revision>: exports the revision's sources beside the build
# folder and builds its daemon there; sets BASE_TRALUN and BASE_LABEL.
build_base() {
  local rev src build launcher=() generator=()
  rev=$(git -C "$ROOT" rev-parse --short "$1^{commit}" 2>/dev/null) || fail "BENCH_BASE: '$1' is no revision of $ROOT"
  src=$BUILD-base-$rev
  build=$src/build/demo
  BASE_LABEL=$rev
  BASE_TRALUN=$build/tralun/tralun
  # An export of a revision never changes: a daemon built there is complete.
  [ ! -x "$BASE_TRALUN" ] || return 0
  say "Building the main daemon of $rev in $src"
  if [ ! -d "$src/tralun" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    git -C "$ROOT" archive "$rev" | tar -x -C "$src" || fail "cannot export $rev"
  fi
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  [ -f "$build/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
  cmake "${generator[@]}" -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEADEND_TESTS=OFF \
    "${launcher[@]}" >"$src.log" 2>&1 || { tail -40 "$src.log" >&2; fail "cannot configure $rev"; }
  cmake --build "$build" --target tralun -j "${JOBS:-4}" >>"$src.log" 2>&1 ||
    { tail -40 "$src.log" >&2; fail "cannot build the daemon of $rev"; }
}
BASE_TRALUN='' BASE_LABEL=''
if [ -n "${BENCH_BASE_TRALUN:-}" ]; then
  BASE_TRALUN=$BENCH_BASE_TRALUN BASE_LABEL=${BENCH_BASE:-base}
  [ -x "$BASE_TRALUN" ] || fail "BENCH_BASE_TRALUN: $BASE_TRALUN is not a program"
elif [ -n "${BENCH_BASE:-}" ]; then
  build_base "$BENCH_BASE"
fi

# The CPUs of the daemons and of the tools.
cpu_list() {
  taskset -cp $$ 2>/dev/null | sed 's/.*: *//' | tr ',' '\n' |
    awk -F- '{ hi = NF > 1 ? $2 : $1; for (c = $1; c <= hi; c++) print c }'
}
DAEMON_CPU='' TOOLS_CPU=''
if [ "${BENCH_CPUS:-}" != none ] && command -v taskset >/dev/null; then
  if [ -n "${BENCH_CPUS:-}" ]; then
    read -r DAEMON_CPU TOOLS_CPU _ <<<"$BENCH_CPUS"
  else
    read -r DAEMON_CPU TOOLS_CPU _ <<<"$(cpu_list | tail -2 | tr '\n' ' ')"
  fi
  TOOLS_CPU=${TOOLS_CPU:-$DAEMON_CPU}
fi
# pin <cpu> <pid>: every thread of the process on that CPU.
pin() {
  [ -z "$1" ] || taskset -a -cp "$1" "$2" >/dev/null || fail "cannot pin process $2 to CPU $1"
}

# logger_listens: true when a system logger takes datagrams on /dev/log.
logger_listens() {
  if command -v python3 >/dev/null; then
    python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
try:
    s.connect("/dev/log")
except OSError:
    sys.exit(1)' 2>/dev/null
  else
    [ -S /dev/log ]
  fi
}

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

# pause_sites <daemon> <file>: the address ranges of the daemon's functions
# that ask for its mandated 1 s pauses, for the probe: the supervise loop
# (its idle pause) and the module steps that pause.
pause_sites() {
  nm -C -S --defined-only "$1" | awk '
    NF >= 4 {
      name = $0
      sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name)
      kind = ""
      if (index(name, "norva_modules::tCabecera::cicloLoop(") == 1) kind = "idle"
      else if (index(name, "norva_modules::tModuloCabecera::enviaSiguienteMensaje(") == 1 ||
               index(name, "norva_modules::tModuloCabecera::procesarStatusChannelMapping(") == 1 ||
               index(name, "norva_modules::tMorvel::pasoEnvioMapaCanales(") == 1) kind = "step"
      if (kind != "") print kind, $1, $2
    }' >"$2"
  [ -s "$2" ] || fail "no pause sites found in $1 (a stripped build?)"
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

# start_run <daemon> <n>: starts the rack of n modules, its paced line and
# the daemon with the probe in a work folder of their own; sets RUN_WORK and
# RUN_PID.
start_run() {
  local daemon=$1 n=$2 work
  work=$(mktemp -d "${TMPDIR:-/tmp}/headend-bench-$n.XXXXXX")
  WORKS+=("$work")
  make_databases "$ROOT" "$work" "$ROOT/demo/sample-config.sql"
  modules_file "$n" "$work/modules.txt"
  start_rack "$RACK" "$work" "$work/modules.txt"
  pin "$TOOLS_CPU" "$STARTED_PID"
  prepare_root "$work"
  local trace=()
  [ "${BENCH_TRACE:-0}" != 1 ] || trace=(--trace "$work/pacer.trace")
  start_bg "$work/pacer.log" "$PACER" --rack "$RACK_LINE" --link "$work/dev/tralun" --report "$work/pacer.report" \
    "${trace[@]}"
  pin "$TOOLS_CPU" "$STARTED_PID"
  wait_for 10 test -L "$work/dev/tralun" || fail "the pacer did not start: $(cat "$work/pacer.log")"
  pause_sites "$daemon" "$work/pause.sites"
  LD_PRELOAD=$PROBE BENCH_PROBE_OUT=$work/probe.out BENCH_PROBE_SITES=$work/pause.sites HEADEND_ROOT=$work HEADEND_TIME_SCALE=$SCALE \
    HEADEND_LOG_FILE=$work/tralun.syslog \
    start_bg "$work/tralun.out" "$daemon" --configDB "$work/config.db" --tralunDB "$work/tralun.db"
  pin "$DAEMON_CPU" "$STARTED_PID"
  RUN_WORK=$work RUN_PID=$STARTED_PID
}

# marks <work>: the probe's marks so far (one at start-up, then one per cycle).
marks() { [ -f "$1/probe.out" ] && wc -l <"$1/probe.out" || echo 0; }

# figures <work> <n>: the figures of a run's measured cycles (cycles.awk).
figures() {
  awk -v from=$((WARMUP + 1)) -v to=$((1 + WARMUP + CYCLES)) -v modules="$2" -v scale="$SCALE" \
    -f "$ROOT/bench/cycles.awk" \
    -v line="$(cat "$1/pacer.report" 2>/dev/null || echo '0 0 9600 10')" "$1/probe.out"
}

load_average() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo "- - -"; }

# run_size <n>: the measured runs of one rack size, this tree's daemon and
# the base's at once when there is a base; appends their figures to RESULTS
# and BASE_RESULTS.
run_size() {
  local n=$1 need work daemon base_work='' base_daemon='' load0
  load0=$(load_average)
  start_run "$TRALUN" "$n"
  work=$RUN_WORK daemon=$RUN_PID
  if [ -n "$BASE_TRALUN" ]; then
    start_run "$BASE_TRALUN" "$n"
    base_work=$RUN_WORK base_daemon=$RUN_PID
  fi
  need=$((1 + WARMUP + CYCLES))
  local t0=$SECONDS last=0 now
  while [ "$(marks "$work")" -lt "$need" ] || { [ -n "$base_work" ] && [ "$(marks "$base_work")" -lt "$need" ]; }; do
    running "$daemon" || { last_lines "$work"; fail "tralun ended early ($n modules)"; }
    [ -z "$base_work" ] || running "$base_daemon" ||
      { last_lines "$base_work"; fail "the base's tralun ended early ($n modules)"; }
    if [ $((SECONDS - t0)) -ge "$MAX_WAIT" ]; then
      last_lines "$work"
      [ -z "$base_work" ] || last_lines "$base_work"
      fail "no $((need - 1)) cycles within $MAX_WAIT s ($n modules; BENCH_MAX_WAIT)"
    fi
    now=$(marks "$work")
    [ -z "$base_work" ] || now="$now $(marks "$base_work")"
    if [ "$now" != "$last" ]; then
      say "  $n modules: cycles done (of $((need - 1))): $(for c in $now; do printf '%s ' $((c > 0 ? c - 1 : 0)); done)after $((SECONDS - t0)) s"
      last=$now
    fi
    sleep 1
  done
  stop_started
  RESULTS+=("$n $(figures "$work" "$n")")
  [ -z "$base_work" ] || BASE_RESULTS+=("$n $(figures "$base_work" "$n")")
  LOADS+=("$n modules: load average $load0 at the start, $(load_average) at the end")
  say "  $(head -1 "$work/pacer.log")"
}

RESULTS=() BASE_RESULTS=() LOADS=()
if [ -n "$BASE_TRALUN" ]; then
  say "Base: the daemon of $BASE_LABEL ($BASE_TRALUN), run at the same time on the same tools"
fi
[ -z "$DAEMON_CPU" ] || say "Pinned: the daemons to CPU $DAEMON_CPU, the racks and pacers to CPU $TOOLS_CPU ($(nproc) CPUs)"
for n in $SIZES; do run_size "$n"; done

# tables <title> <result>...: the three tables of one daemon's runs; sets
# BAD when a run's pause check failed.
tables() {
  local title=$1 r
  shift
  say ""
  say "$title: per cycle, over $CYCLES cycles after $WARMUP warm-up cycles (clock scale $SCALE):"
  printf '%7s %11s %11s %7s %6s %9s %8s %8s %16s %10s %9s\n' \
    modules wall/cycle floor/cycle over cpu% cpu/exch exch/cyc sql/cyc fsync/cycle "peak RSS" kB/module
  local prev_n=0 prev_rss=0 growth n wall floor over cpu cpuex exch sqlc rss failed sync syncs
  for r in "$@"; do
    read -r n wall floor over cpu cpuex exch sqlc rss failed sync syncs _ <<<"$r"
    growth="-"
    if [ "$prev_n" -gt 0 ]; then growth=$(awk -v a="$rss" -v b="$prev_rss" -v x="$n" -v y="$prev_n" 'BEGIN{printf "%.1f", (a-b)/(x-y)}'); fi
    printf '%7s %10ss %10ss %6s%% %5s%% %7sus %8s %8s %7s in %5ss %7s kB %9s\n' \
      "$n" "$wall" "$floor" "$over" "$cpu" "$cpuex" "$exch" "$sqlc" "$syncs" "$sync" "$rss" "$growth"
    [ "$failed" = 0 ] || say "        ($failed failed send attempts in the measured cycles)"
    prev_n=$n prev_rss=$rss
  done
  say ""
  say "$title: pauses and file syncs by class of cycle (same window):"
  printf '%7s %7s %30s %18s %16s %16s %16s %13s\n' \
    modules pauses "0.1s/answered 1s:idle+step other" "plain: n sync max" "steps: n sync" "stats: n sync" \
    "vacuum: n sync" "start-up/mod"
  local check ap answered idle other otherS plainN plainS plainMax statsN statsS vacN vacS startup steps stepsN stepsS
  for r in "$@"; do
    read -r n _ _ _ _ _ _ _ _ _ _ _ check ap answered idle other otherS plainN plainS plainMax statsN statsS vacN vacS \
      startup steps stepsN stepsS _ <<<"$r"
    printf '%7s %7s %30s %18s %16s %16s %16s %13s\n' "$n" "$check" "$ap/$answered $idle+$steps $other(${otherS}s)" \
      "$plainN $plainS $plainMax" "$stepsN $stepsS" "$statsN $statsS" "$vacN $vacS" "$startup"
    [ "$check" = ok ] || BAD=1
  done
  say ""
  say "$title: log lines per cycle by level, and the CPU time of the log calls (same window):"
  printf '%7s %7s %7s %7s %7s %7s %13s %10s %14s %13s\n' \
    modules err+ warning notice info debug "log cpu/cycle" "cpu/line" "cpu/exch w/o" "log wall/cyc"
  local err warn notice info debug logCpu perLine net logWall
  for r in "$@"; do
    read -r n _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ \
      err warn notice info debug logCpu perLine net logWall _ <<<"$r"
    printf '%7s %7s %7s %7s %7s %7s %10s ms %8sus %12sus %10s ms\n' \
      "$n" "$err" "$warn" "$notice" "$info" "$debug" "$logCpu" "$perLine" "$net" "$logWall"
  done
}

BAD=0
if logger_listens; then
  say ""
  say "System logger: one listens on /dev/log; a log line costs the daemon a datagram to it."
else
  say ""
  say "System logger: none listens on /dev/log. The daemon opens its log with LOG_CONS, so each line it logs"
  say "  (error lines at its default level) is also written to /dev/console within the log call, a cost the"
  say "  board, where a logger listens, does not pay: the log table gives the CPU time of those calls apart,"
  say "  and the CPU time per exchange without it (cpu/exch w/o)."
fi
if [ -n "$BASE_TRALUN" ]; then
  tables "This tree" "${RESULTS[@]}"
  tables "Base $BASE_LABEL" "${BASE_RESULTS[@]}"
  say ""
  say "This tree / base $BASE_LABEL (ratios; over: the difference in points):"
  printf '%7s %10s %11s %7s %9s %9s %8s %10s %13s %9s\n' \
    modules wall/cycle floor/cycle over cpu/exch exch/cyc sql/cyc log/cycle "cpu/exch w/o" "peak RSS"
  for ((i = 0; i < ${#RESULTS[@]}; i++)); do
    awk -v a="${RESULTS[i]}" -v b="${BASE_RESULTS[i]}" 'BEGIN {
      split(a, x, " "); split(b, y, " ")
      # fields: 1 modules 2 wall 3 floor 4 over 6 cpu/exch 7 exch 8 sql 9 rss 30-34 log lines 37 cpu/exch w/o
      for (k = 30; k <= 34; k++) { lx += x[k]; ly += y[k] }
      printf "%7s %10s %11s %7s %9s %9s %8s %10s %13s %9s\n", x[1], r(x[2], y[2]), r(x[3], y[3]),
        (x[4] == "-" || y[4] == "-") ? "-" : sprintf("%+.1f", x[4] - y[4]), r(x[6], y[6]), r(x[7], y[7]),
        r(x[8], y[8]), (x[30] == "-" || y[30] == "-") ? "-" : r(lx, ly), r(x[37], y[37]), r(x[9], y[9])
    }
    function r(p, q) { return (p == "-" || q == "-" || q + 0 == 0) ? "-" : sprintf("%.2f", p / q) }'
  done
else
  tables "This tree" "${RESULTS[@]}"
fi
say ""
for l in "${LOADS[@]}"; do say "$l"; done
say "Targets: over under 3 %, cpu% under 1 %, no sync in a plain cycle, memory growing linearly with modules."
[ "$BAD" = 0 ] || fail "a pause other than the mandated ones was asked for in the window (pauses BAD)"
