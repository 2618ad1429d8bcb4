#!/usr/bin/env bash
# Soak run of the whole unit on the simulated rack, with faults injected at
# random, ending with a report of what was queued and done, what was lost or
# duplicated, and what each program cost.
#   bench/soak.sh [build-dir]          (default build/demo; `make demo` builds it)
#
# The unit: the simulated rack with the demo's modules and transmodulators
# (channel maps and the SI pass soaked with the rest), the main daemon and
# every other program that is built, started as the unit starts them
# (demo/unit.sh). While it runs, every SOAK_EVENT_SECONDS on average one of:
#   - a parameter change queued as the web front end would (KOP_12 of the
#     second KOP module, a new value each time), or a one-shot schedule for
#     the first KOP module;
#   - late, truncated, corrupted or foreign answers from one module for a
#     few requests;
#   - the module at the highest address pulled out of the rack for 60-240 s
#     and put back;
#   - one database held by another connection for 1 to 5 s;
#   - one program killed with SIGKILL and started again.
# Besides these, SOAK_LONG_PULLS (default 2) planned pulls of that module,
# each the detection time plus 60-120 s long, spread over the run: no random
# pull comes within 90 s of one, and neither the main daemon nor the alarm
# controller is killed from 30 s before one to 90 s after its end, so that
# every run judges long outages. A program that ends by itself is started
# again, its exit status kept in the ledger.
# At the end the faults are cleared and the queues given time to drain.
#
# Report: computed by bench/soak_report.py from what the peers received,
# not from the programs' own tables (its description says how each thing is
# judged). The soak keeps a ledger of what it did
# (<work>/soak-events.txt): each queued change with the soak's own sequence
# number and the rows of its variable still in the table, read in the
# transaction of the insert (whether an older change was pending or taken);
# each kill, each program that ended by itself with its exit status, each
# pull, and when the pulled module's row came into and went from table
# modulo (sampled once a second: the alarm controller's module-count check
# sees the module only through that row). The simulated rack records every write a module took
# (rack-record.txt), the simulated modem every SMS it accepted
# (sms-record.txt) and snmptrapd every trap with its time
# (snmptrapd/received.txt). Each queued change, every value, must reach its
# module unless the next change superseded it while it was pending, and
# each schedule's value at its minute; SMS and traps are judged per alarm
# row (traps as the trap settings give them per alarm kind), repeats
# accepted only when a kill of their sender came between the first copy and
# the repeat. Pulls: the alarm controller sees a pull once the daemon has
# dropped the module and its module-count check has failed eleven times in
# a row (ten soft results, the eleventh turns hard), one check per cycle of
# at least 10 s: about 110 s and more after the pull. Every outage longer
# than SOAK_DETECT_SECONDS (default 150, the detection time with a margin
# for the daemon's notice) must give one alarm, judged from the last
# restart of the daemon or the alarm controller in it (set aside when that
# left less than the detection time). Two pulls are one outage when the
# module's row did not come back into modulo between them, two when it
# stood there long enough for a check to find it (two of the alarm
# controller's cycles and a lock), and are set aside in between; every
# alarm one ERROR and one RECOVER
# SMS at the modem. The run fails on a loss, an unexpected repeat or trap, a
# long outage without its alarm, no outage judged at all, or a program that
# ended by itself (the main daemon's give-up after too many bad statistics
# periods, exit status 0, is reported apart). Then per program its
# restarts, peak memory, memory at a quarter of the run and at its end
# (growth), and CPU time. The whole report is also kept in
# <work>/report.txt.
#
# Environment: SOAK_MINUTES (default 30), SOAK_EVENT_SECONDS (default 15),
# SOAK_SEED (random seed, default the process id), SOAK_DRAIN_SECONDS
# (default 180), SOAK_DETECT_SECONDS (default 150), SOAK_LONG_PULLS
# (default 2), SOAK_FAULTS (the hostile kinds, default
# "clock,stop,hold,io,file"; "none" leaves them out), SOAK_KEEP=1 keeps the
# work folder.
#
# The hostile faults (bench/soak_faults.py makes each, bench/soak_watch.py
# watches the alarm rows, the SMS orders and the programs' life):
#   - the wall clock of every program stepped together through the fault
#     bench's preloads (its shim and libfaketime with one time stamp file in
#     the work folder): back an hour, forward an hour, forward a day, back a
#     year, for 15 to 150 s, then put back; the peers and the soak's own reads
#     stay on the real clock. Each step must show in the shim's probe of
#     every program that reads a clock within its bound;
#   - SIGSTOP of tralun (once while it holds a write lock of its module
#     database, caught from /proc/locks) or of vigil for 10 to 120 s;
#   - another connection's BEGIN IMMEDIATE on tralun.db or status.db for 10
#     to 90 s;
#   - the shim failing writes of one database's journal (ENOSPC), of its
#     file (ENOSPC) or its syncs (EIO) for 5 to 60 s;
#   - trapcast's saved state, the NIT or the SDT file cut, replaced, made a
#     folder or removed for 3 to 30 s and put back, half the time with the
#     owner restarted into the fault; the NIT or SDT at the fault's end,
#     before the put-back, decoded by the project's checker into the
#     ledger for the report to judge.
# Every variant is drawn once per round of a deck shuffled from the seed;
# clock steps come anywhere on a track of their own, the others one at a time,
# stops, holds and I/O faults (and the restarts of the daemon) clear of the
# planned long pulls. Without the preloads (a sanitizer build, or
# libfaketime missing) the clock, stop and I/O faults are not made and the
# ledger says so.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/demo}" && pwd)
# shellcheck source=demo/lib.sh
. "$ROOT/demo/lib.sh"
. "$ROOT/demo/cellwarden.sh"
. "$ROOT/demo/trapcast.sh"
. "$ROOT/demo/morvel.sh"
# shellcheck source=demo/unit.sh
. "$ROOT/demo/unit.sh"

MINUTES=${SOAK_MINUTES:-30}
EVERY=${SOAK_EVENT_SECONDS:-15}
DRAIN=${SOAK_DRAIN_SECONDS:-180}
DETECT=${SOAK_DETECT_SECONDS:-150}
LONG_PULLS=${SOAK_LONG_PULLS:-2}
FAULTS=${SOAK_FAULTS-clock,stop,hold,io,file}
[ "$FAULTS" != none ] || FAULTS=
RANDOM=${SOAK_SEED:-$$}
[[ "$MINUTES" =~ ^[0-9]+$ ]] && [ "$MINUTES" -ge 1 ] || fail "SOAK_MINUTES: '$MINUTES' is not a number of minutes"
[[ "$EVERY" =~ ^[0-9]+$ ]] && [ "$EVERY" -ge 2 ] || fail "SOAK_EVENT_SECONDS: '$EVERY' is below 2"
command -v sqlite3 >/dev/null || fail "the sqlite3 tool is missing (Debian package sqlite3)"
command -v python3 >/dev/null || fail "python3 is missing (it holds the database locks and makes the report)"
[ -x "$BUILD/tralun/tralun" ] || fail "the main daemon is not built: $BUILD/tralun/tralun is missing (run make demo)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/headend-soak.XXXXXX")
declare -a FAULT_PIDS=()
end_faults() { :; }
has_fault() { [[ ",$FAULTS," == *",$1,"* ]]; }
cleanup() {
  end_faults
  [ -z "${WATCH_PID:-}" ] || kill -TERM "$WATCH_PID" 2>/dev/null || true
  unit_stop
  if [ "${SOAK_KEEP:-0}" = 1 ]; then say "Files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "== Soak: $MINUTES min, an event every ~$EVERY s, seed ${SOAK_SEED:-$$}, work folder $WORK"
# The ledger: one event a line, fields apart by tabs, the time in ms.
now_ms() { date +%s%3N; }
ledger() { local IFS=$'\t'; printf '%s\n' "$*" >>"$WORK/soak-events.txt"; }
# The programs' preloads (the fault bench's shim and libfaketime, none on a
# sanitizer build): their wall clock follows the time stamp file, their I/O
# fails by the rules file; the peers and the soak's own tools are left alone.
PRELOAD_ENV=
PRELOAD=$(python3 "$ROOT/bench/soak_faults.py" shim "$BUILD") || fail "the fault bench's preload did not build or load"
if [ -n "$PRELOAD" ]; then
  echo "+0" >"$WORK/clock.offset"
  : >"$WORK/io.rules"
  PRELOAD_ENV="LD_PRELOAD='$PRELOAD' FAKETIME_TIMESTAMP_FILE=$WORK/clock.offset FAKETIME_DONT_FAKE_MONOTONIC=1
    FAKETIME_CACHE_DURATION=1 NO_FAKE_STAT=1 FAULTSHIM_CLOCK_LOG=$WORK/clock.probe FAULTSHIM_IO=$WORK/io.rules
    FAULTSHIM_IO_LOG=$WORK/io.met"
  PRELOAD_ENV=${PRELOAD_ENV//$'\n'/ }
fi
# Each program started with the preloads, in a process group of its own (a
# stopped program's group never orphaned), its process id kept in
# <work>/pids for the fault and watch processes.
unit_restart() {
  local name=$1 n
  eval "start_bg \"\$UNIT_WORK/$name.out\" python3 \"\$ROOT/bench/soak_faults.py\" exec env $PRELOAD_ENV ${UNIT_CMD[$name]}"
  UNIT_PID[$name]=$STARTED_PID
  for n in "${!UNIT_PID[@]}"; do echo "$n ${UNIT_PID[$n]}"; done >"$WORK/pids.new"
  mv "$WORK/pids.new" "$WORK/pids"
}
RACK=$(build_rack "$ROOT" "$BUILD")
unit_start "$ROOT" "$BUILD" "$WORK" "$RACK" 1
say "  programs: ${UNIT_PROGRAMS[*]}"
ledger unit "$(now_ms)" "$UNIT_KOP1" "$UNIT_KOP2" "$UNIT_HIGHEST"
if [ -z "$PRELOAD" ]; then
  for kind in clock stop io; do
    ! has_fault $kind || ledger notmade "$(now_ms)" "$kind" all all "no preloads (a sanitizer build, or libfaketime missing)"
  done
  FAULTS=$(echo ",$FAULTS," | sed 's/,clock,/,/; s/,stop,/,/; s/,io,/,/; s/^,//; s/,$//')
fi
ledger faults "$(now_ms)" "${FAULTS:-none}" "${PRELOAD:+preloaded}"
# tralun's SI files as the checker decodes them, judged at the end against
# these.
SI_CHECK=$BUILD/tests/support/si_checker/si_check
! has_fault file || python3 "$ROOT/bench/soak_faults.py" si "$WORK" "$SI_CHECK" reference
python3 "$ROOT/bench/soak_watch.py" "$WORK" &
WATCH_PID=$!
modules_in() { sql "$WORK/tralun.db" "SELECT count(*) FROM modulo" 2>/dev/null || echo 0; }
wait_for 120 eval '[ "$(modules_in)" -ge "$UNIT_MODULES" ]' || fail "the daemon did not find the rack's modules"
# The pulled module's row in modulo, sampled once a second: "seen" when a
# sample finds it again, "gone" when one finds it missing, with the time of
# the last sample that found it. A sample the database refused (a lock)
# changes nothing; the short timeout keeps the loop's pace.
ROW_FOUND=0
ROW_LAST=0
watch_row() {
  local before n after
  before=$(now_ms)
  n=$(sqlite3 -bail -cmd ".timeout 200" "$WORK/tralun.db" \
    "SELECT count(*) FROM modulo WHERE idTralun = $UNIT_HIGHEST" 2>/dev/null) || return 0
  after=$(now_ms)
  if [ "$n" = 0 ]; then
    [ "$ROW_FOUND" = 0 ] || ledger gone "$after" "$UNIT_HIGHEST" "$ROW_LAST"
    ROW_FOUND=0
  elif [ -n "$n" ]; then
    # Found for sure from the end of its first sample to the start of its
    # last.
    [ "$ROW_FOUND" = 1 ] || ledger seen "$after" "$UNIT_HIGHEST"
    ROW_FOUND=1
    ROW_LAST=$before
  fi
}
watch_row
# The values the KOP modules hold at the start: a change to the value held
# sends nothing to the module.
kop_value() { sql "$WORK/tralun.db" "SELECT valor FROM variableModulo WHERE dirTralun = $1 AND idTipoVariableModulo = 'KOP_12'" 2>/dev/null || true; }
for address in "$UNIT_KOP1" "$UNIT_KOP2"; do
  wait_for 60 eval '[ -n "$(kop_value '"$address"')" ]' || fail "the daemon did not read module $address"
  ledger held "$(now_ms)" "$address" KOP_12 "$(kop_value "$address")"
done

# --- resources: per program, the peak of every process it ran as, the CPU
# time of every one, and its memory at a quarter of the run and at the end.
declare -A PEAK CPU_DONE CPU_NOW RSS_Q RSS_END RESTARTS
TICK=$(getconf CLK_TCK)
sample() {
  local name pid hwm rss t
  for name in "${UNIT_PROGRAMS[@]}"; do
    pid=${UNIT_PID[$name]:-}
    [ -n "$pid" ] && [ -r "/proc/$pid/status" ] || continue
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    t=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
    [ "${hwm:-0}" -le "${PEAK[$name]:-0}" ] || PEAK[$name]=$hwm
    CPU_NOW[$name]=${t:-0}
    RSS_END[$name]=${rss:-0}
  done
}
# Before a program is killed, its last CPU sample is banked.
bank_cpu() { CPU_DONE[$1]=$((${CPU_DONE[$1]:-0} + ${CPU_NOW[$1]:-0})); CPU_NOW[$1]=0; }

# --- the events
SCHEDULED=0
declare -a LOCK_PIDS=()
PULLED_UNTIL=0
HIGHEST=$UNIT_HIGHEST
rack_faults() { # the control text: the pull in force and the given fault line
  { [ "$PULLED_UNTIL" -gt "$SECONDS" ] && echo "pull $HIGHEST"; [ -z "${1:-}" ] || echo "$1"; } >"$WORK/control.new"
  mv "$WORK/control.new" "$WORK/control"
}
QUEUED=0
queue_change() {
  local old new at out row before
  old=$(kop_value "$UNIT_KOP2")
  new=$(( (${old:-0} + 1 + RANDOM % 20) % 26 ))
  at=$(now_ms)
  # The rows of the variable still in the table (id=leidoControlTralun:valor),
  # read in the transaction of the insert: whether an older change was
  # pending, taken or gone when this one came.
  out=$(sql "$WORK/tralun.db" "BEGIN IMMEDIATE;
          SELECT ifnull(group_concat(idVariableModuloModif || '=' || ifnull(leidoControlTralun, '') || ':' || ifnull(valor, ''), ','), '-')
            FROM variableModuloModif WHERE dirTralun = $UNIT_KOP2 AND idTipoVariableModulo = 'KOP_12';
          INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun)
            VALUES ('KOP_12', $UNIT_KOP2, '$new', '0');
          SELECT last_insert_rowid();
          COMMIT" 2>/dev/null) || return 0
  before=${out%%$'\n'*}
  row=${out##*$'\n'}
  QUEUED=$((QUEUED + 1))
  ledger queue "$at" "$QUEUED" "$UNIT_KOP2" KOP_12 "$new" "$row" "$before"
}
LAST_SCHEDULE_AT=0
schedule_change() {
  [ -n "${UNIT_PID[scheduler]:-}" ] || { queue_change; return; }
  local at value type t id
  value=$((RANDOM % 26))
  at=$(( ($(date +%s) / 60 + 2) * 60 ))
  # Each one-shot schedule has a configuration type of its own (KOP_12 of a
  # KOP module), as the web front end writes them; the scheduler deletes
  # both once the schedule ran.
  type=$((900 + SCHEDULED))
  t=$(now_ms)
  id=$(sql "$WORK/config.db" "BEGIN;
    INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) VALUES ($type, 'soak', 8, 2);
    INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) VALUES ('KOP_12', $type, '$value');
    INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, tipoRepeticion, paramRepeticion, activa, idTipo)
      VALUES ($type, $UNIT_KOP1, $at, 0, 0, 0, 1, 1, 0);
    SELECT last_insert_rowid();
    COMMIT" 2>/dev/null) || return 0
  # The schedule's row id last: the scheduler's error line names it.
  ledger schedule "$t" "$type" "$UNIT_KOP1" KOP_12 "$value" "$at" "$id"
  LAST_SCHEDULE_AT=$at
  SCHEDULED=$((SCHEDULED + 1))
  NEXT_SCHEDULE=$((SECONDS + 150))
}
NEXT_SCHEDULE=0
bus_fault() {
  local address kind
  address=$((UNIT_FIRST_FAULTY + RANDOM % (HIGHEST - UNIT_FIRST_FAULTY)))
  case $((RANDOM % 4)) in
    0) kind="delay=$((300 + RANDOM % 2000))" ;;
    1) kind="truncate=$((4 + RANDOM % 6)):$((1 + RANDOM % 3))" ;;
    2) kind="corrupt=$((2 + RANDOM % 8))" ;;
    3) kind="address=$((1 + (address % (HIGHEST - 1))))" ;;
  esac
  rack_faults "fault $address $kind times=$((1 + RANDOM % 4))"
  ledger busfault "$(now_ms)" "$address" "$kind"
}
# The planned long pulls: LONG_PULLS of them, each longer than the detection
# time plus a margin, spread over the run; no restart of the main daemon or
# the alarm controller is made while one runs (and its alarm recovers), and
# no random pull comes near one, so that every run judges long outages.
declare -a PLAN_AT=() PLAN_LEN=()
plan_long_pulls() {
  local k at len run=$((MINUTES * 60))
  for ((k = 0; k < LONG_PULLS; k++)); do
    len=$((DETECT + 60 + RANDOM % 60))
    at=$((run * (2 * k + 1) / (2 * LONG_PULLS + 1)))
    [ $((at + len + 60)) -le "$run" ] || continue
    PLAN_AT+=($((SECONDS + at)))
    PLAN_LEN+=("$len")
  done
}
# in_plan <from> <to> [margin]: true when [from, to] comes within margin
# seconds of a planned long pull or its recovery.
in_plan() {
  local k margin=${3:-0}
  for k in "${!PLAN_AT[@]}"; do
    [ "$1" -gt $((PLAN_AT[k] + PLAN_LEN[k] + 60 + margin)) ] || [ "$2" -lt $((PLAN_AT[k] - margin)) ] || return 0
  done
  return 1
}
PLAN_NEXT=0
start_long_pull() {
  [ "$PLAN_NEXT" -lt "${#PLAN_AT[@]}" ] && [ "$SECONDS" -ge "${PLAN_AT[PLAN_NEXT]}" ] || return 0
  [ "$PULLED_UNTIL" -le "$SECONDS" ] || return 0
  PULLED_UNTIL=$((SECONDS + PLAN_LEN[PLAN_NEXT]))
  PLAN_NEXT=$((PLAN_NEXT + 1))
  rack_faults
  ledger pull "$(now_ms)" "$HIGHEST" planned
}
pull_module() {
  [ "$PULLED_UNTIL" -le "$SECONDS" ] || return 0
  local len=$((60 + RANDOM % 180))
  # Clear of the planned pulls by more than the time a module must be back
  # to end an outage.
  ! in_plan "$SECONDS" "$((SECONDS + len))" 90 || return 0
  PULLED_UNTIL=$((SECONDS + len))
  rack_faults
  ledger pull "$(now_ms)" "$HIGHEST"
}
lock_database() {
  local dbs=(tralun config status) db hold
  db=${dbs[RANDOM % 3]}
  hold=$((1 + RANDOM % 5))
  # Its ledger line is written by the holder once the lock is taken: a lock
  # that never came is no hold.
  python3 "$ROOT/bench/soak_faults.py" hold "$WORK" "$db" "$hold" &
  LOCK_PIDS+=($!)
}
kill_one() {
  local name
  local -a may=("${UNIT_PROGRAMS[@]}")
  # Neither the main daemon nor the alarm controller during a planned pull,
  # nor the program a stop fault holds.
  in_plan "$SECONDS" "$SECONDS" 30 && mapfile -t may < <(printf '%s\n' "${UNIT_PROGRAMS[@]}" | grep -vx 'tralun\|vigil')
  [ -z "$(stop_target)" ] || mapfile -t may < <(printf '%s\n' "${may[@]}" | grep -vx "$(stop_target)")
  [ "${#may[@]}" -gt 0 ] || return 0
  name=${may[RANDOM % ${#may[@]}]}
  restart_program "$name"
}
restart_program() {
  local name=$1 pid=${UNIT_PID[$1]:-}
  [ -n "$pid" ] && running "$pid" || return 0
  sample
  bank_cpu "$name"
  ledger kill "$(now_ms)" "$name"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 1
  unit_restart "$name"
  RESTARTS[$name]=$((${RESTARTS[$name]:-0} + 1))
}

# --- the hostile faults: each made by a process of bench/soak_faults.py,
# which writes its ledger lines (made, met, ended). The non-clock ones one at
# a time, the clock steps on a track of their own; each from a deck of every
# variant shuffled from the seed, dealt again once empty.
has_fault() { [[ ",$FAULTS," == *",$1,"* ]]; }
shuffled() {
  local -a a=("$@")
  local i j t
  for ((i = ${#a[@]} - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    t=${a[i]} a[i]=${a[j]} a[j]=$t
  done
  printf '%s\n' "${a[@]}"
}
hostile_variants() {
  local v f
  ! has_fault stop || echo stop:lock:tralun stop:plain:tralun stop:plain:vigil
  ! has_fault hold || echo hold:immediate:tralun hold:immediate:status
  ! has_fault io || echo io:journal-full:db io:commit-full:db io:sync-error:db
  if has_fault file; then
    for f in trapstate nit sdt; do for v in truncated replaced unwritable removed; do echo "file:$v:$f"; done; done
  fi
}
declare -a DECK=() CLOCK_DECK=() FAULT_PIDS=()
FAULT_N=0
HOSTILE_PID=
HOSTILE_WHAT=
HOSTILE_NEXT=0
CLOCK_PID=
CLOCK_NEXT=0
RESTARTS_DONE=0
start_fault() { # kind variant target seconds
  FAULT_N=$((FAULT_N + 1))
  SOAK_SI_CHECK=$SI_CHECK python3 "$ROOT/bench/soak_faults.py" run "$WORK" "$FAULT_N" "$@" &
  FAULT_PIDS+=($!)
}
# The program a stop fault holds now, if any.
stop_target() {
  [ -n "$HOSTILE_PID" ] && running "$HOSTILE_PID" && [[ "$HOSTILE_WHAT" == stop:* ]] && echo "${HOSTILE_WHAT##*:}"
  return 0
}
hostile_step() {
  local kind variant target len
  local -a all
  if [ -n "$HOSTILE_PID" ]; then
    running "$HOSTILE_PID" && return 0
    fault_reaped "$HOSTILE_PID"
    HOSTILE_PID=
    HOSTILE_NEXT=$((SECONDS + 10 + RANDOM % 40))
  fi
  [ "$SECONDS" -ge "$HOSTILE_NEXT" ] || return 0
  if [ "${#DECK[@]}" = 0 ]; then
    mapfile -t all < <(hostile_variants | tr ' ' '\n')
    mapfile -t DECK < <(shuffled "${all[@]}")
  fi
  [ -n "${DECK[0]:-}" ] || return 0
  IFS=: read -r kind variant target <<<"${DECK[0]}"
  case $kind in
    stop) len=$((10 + RANDOM % 111)) ;;
    hold) len=$((10 + RANDOM % 81)) ;;
    io) len=$((5 + RANDOM % 56)) target=$([ $((RANDOM % 2)) = 0 ] && echo tralun || echo status) ;;
    file) len=$((3 + RANDOM % 28)); [ $((RANDOM % 2)) = 0 ] || target=$target+restart ;;
  esac
  # Not past the run's end; stops, holds, I/O faults and restarts of the
  # daemon clear of the planned long pulls (the drawn variant waits).
  [ $((SECONDS + len + 10)) -le "$END" ] || return 0
  if [ "$kind" != file ] || [ "$target" = nit+restart ] || [ "$target" = sdt+restart ]; then
    ! in_plan "$SECONDS" "$((SECONDS + len))" 30 || return 0
  fi
  DECK=("${DECK[@]:1}")
  HOSTILE_WHAT=$kind:$variant:$target
  start_fault "$kind" "$variant" "$target" "$len"
  HOSTILE_PID=${FAULT_PIDS[-1]}
}
clock_step() {
  local len
  if [ -n "$CLOCK_PID" ]; then
    running "$CLOCK_PID" && return 0
    fault_reaped "$CLOCK_PID"
    CLOCK_PID=
    CLOCK_NEXT=$((SECONDS + 20 + RANDOM % 150))
  fi
  [ "$SECONDS" -ge "$CLOCK_NEXT" ] || return 0
  [ "${#CLOCK_DECK[@]}" -gt 0 ] || mapfile -t CLOCK_DECK < <(shuffled back-1h forward-1h forward-1d back-1y)
  len=$((15 + RANDOM % 136))
  [ $((SECONDS + len + 80)) -le "$END" ] || return 0
  start_fault clock "${CLOCK_DECK[0]}" all "$len"
  CLOCK_DECK=("${CLOCK_DECK[@]:1}")
  CLOCK_PID=${FAULT_PIDS[-1]}
}
# A file fault that asks for its owner to be restarted into it.
restart_requests() {
  local n name k=0
  [ -s "$WORK/restart.requests" ] || return 0
  while read -r n name; do
    k=$((k + 1))
    [ "$k" -gt "$RESTARTS_DONE" ] || continue
    RESTARTS_DONE=$k
    [ -n "${UNIT_PID[$name]:-}" ] && restart_program "$name"
  done <"$WORK/restart.requests"
}
# The soak's end undoes the faults still made (each process does on SIGTERM).
# A fault's process once reaped: its pid may be given to another process
# (a program started again), so it leaves the list that end_faults signals.
fault_reaped() {
  local pid keep=()
  wait "$1" 2>/dev/null || true
  for pid in "${FAULT_PIDS[@]}"; do [ "$pid" = "$1" ] || keep+=("$pid"); done
  FAULT_PIDS=("${keep[@]}")
}
end_faults() {
  local pid
  for pid in "${FAULT_PIDS[@]}"; do running "$pid" && kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${FAULT_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  FAULT_PIDS=()
}

# A program that ended by itself: its exit status in the ledger, and for the
# main daemon whether it gave up after too many bad statistics periods (its
# own end, exit status 0); then it is started again.
GIVE_UPS=0
program_ended() {
  local name=$1 status=0 how=crash n
  wait "${UNIT_PID[$name]}" 2>/dev/null || status=$?
  if [ "$name" = tralun ] && [ "$status" = 0 ]; then
    n=$(grep -c "Too many Tralun Errors" "$WORK/tralun.syslog" 2>/dev/null || true)
    [ "${n:-0}" -le "$GIVE_UPS" ] || how=give-up
    GIVE_UPS=${n:-0}
  fi
  say "  $name ended by itself at $SECONDS s (exit status $status, $how); started again"
  ledger ended "$(now_ms)" "$name" "$status" "$how"
  bank_cpu "$name"
  unit_restart "$name"
  RESTARTS[$name]=$((${RESTARTS[$name]:-0} + 1))
}

END=$((SECONDS + MINUTES * 60))
plan_long_pulls
say "  planned long pulls: ${#PLAN_AT[@]} (at $(for k in "${!PLAN_AT[@]}"; do printf '+%d s for %d s ' $((PLAN_AT[k] - SECONDS)) "${PLAN_LEN[k]}"; done))"
QUARTER=$((SECONDS + MINUTES * 15))
QUARTER_DONE=0
NEXT_EVENT=$((SECONDS + 5))
rack_faults
while [ "$SECONDS" -lt "$END" ]; do
  sleep 1
  watch_row
  sample
  if [ "$QUARTER_DONE" = 0 ] && [ "$SECONDS" -ge "$QUARTER" ]; then
    for name in "${UNIT_PROGRAMS[@]}"; do RSS_Q[$name]=${RSS_END[$name]:-0}; done
    QUARTER_DONE=1
  fi
  # A pull ends by rewriting the control text without it.
  if [ "$PULLED_UNTIL" -gt 0 ] && [ "$PULLED_UNTIL" -le "$SECONDS" ]; then
    PULLED_UNTIL=0
    rack_faults
    ledger putback "$(now_ms)" "$HIGHEST"
  fi
  for name in "${UNIT_PROGRAMS[@]}"; do running "${UNIT_PID[$name]}" || program_ended "$name"; done
  start_long_pull
  restart_requests
  [ -z "$FAULTS" ] || hostile_step
  ! has_fault clock || clock_step
  [ "$SECONDS" -ge "$NEXT_EVENT" ] || continue
  NEXT_EVENT=$((SECONDS + 1 + RANDOM % (2 * EVERY)))
  case $((RANDOM % 10)) in
    0 | 1 | 2) queue_change ;;
    3) if [ "$SECONDS" -ge "$NEXT_SCHEDULE" ]; then schedule_change; else queue_change; fi ;;
    4 | 5) bus_fault ;;
    6) pull_module ;;
    7 | 8) lock_database ;;
    9) kill_one ;;
  esac
done

say "== Run over after $MINUTES min: faults cleared, draining for up to $DRAIN s"
ledger over "$(now_ms)"
end_faults
# Variants drawn and not made: the run ended first.
for what in "${DECK[@]}" "${CLOCK_DECK[@]/#/clock:}"; do
  [ -n "$what" ] || continue
  IFS=: read -r kind variant target <<<"$what"
  [ "$kind" != clock ] || target=all
  ledger notmade "$(now_ms)" "$kind" "$variant" "$target" "the run ended before it"
done
[ "$PULLED_UNTIL" = 0 ] || ledger putback "$(now_ms)" "$HIGHEST"
PULLED_UNTIL=0
echo clear >"$WORK/control"
for pid in "${LOCK_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
# Drained: the queues empty, the modules all back, the SMS sent, the
# module-count alarm recovered and the last schedule's minute well past (a
# one-shot schedule whose minute passed while the scheduler was down stays).
drained() {
  [ "$(sql "$WORK/tralun.db" "SELECT count(*) FROM variableModuloModif")" = 0 ] &&
    [ "$(date +%s)" -ge $((LAST_SCHEDULE_AT + 90)) ] &&
    [ "$(modules_in)" -ge "$UNIT_MODULES" ] &&
    { [ -z "$UNIT_SMS" ] || [ "$(sql "$WORK/status.db" "SELECT count(*) FROM ordenSms WHERE estado = 0")" = 0 ]; } &&
    [ "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE timeRecover = 0 AND tipo = 'nummodulos'")" = 0 ]
}
if wait_for "$DRAIN" drained; then
  # The last SMS and traps on their way to the peers.
  sleep 30
  ledger drained "$(now_ms)" yes
else
  say "  (not drained within $DRAIN s)"
  ledger drained "$(now_ms)" no
fi
sample
kill -TERM "$WATCH_PID" 2>/dev/null || true
wait "$WATCH_PID" 2>/dev/null || true
WATCH_PID=
! has_fault file || python3 "$ROOT/bench/soak_faults.py" si "$WORK" "$SI_CHECK" final

VERDICT=0
python3 "$ROOT/bench/soak_report.py" "$WORK" "$DETECT" >"$WORK/report.txt" || VERDICT=$?
{
  say "  queues left: $(sql "$WORK/tralun.db" "SELECT count(*) FROM variableModuloModif") parameter changes," \
    "$(sql "$WORK/config.db" "SELECT count(*) FROM schedule") schedules"
  printf '  %-12s %9s %12s %14s %14s %10s\n' program restarts "peak RSS" "RSS at 1/4" "RSS at end" "CPU"
  for name in "${UNIT_PROGRAMS[@]}"; do
    bank_cpu "$name"
    printf '  %-12s %9s %9s kB %11s kB %11s kB %8.1f s\n' "$name" "${RESTARTS[$name]:-0}" "${PEAK[$name]:-0}" \
      "${RSS_Q[$name]:-0}" "${RSS_END[$name]:-0}" "$(awk -v t="${CPU_DONE[$name]}" -v k="$TICK" 'BEGIN{print t / k}')"
  done
} >>"$WORK/report.txt"
cat "$WORK/report.txt"
[ "$VERDICT" = 0 ]
