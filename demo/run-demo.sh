#!/usr/bin/env bash
# The main job of the system on a simulated rack:
#   demo/run-demo.sh [build-dir]        (make demo runs it with build/demo)
#
# Creates the three databases in a temporary folder with a sample
# configuration, starts the simulated rack with modules of every direct-drive
# model (KOP, JOB, WUD) and receivers of three models (KAB, XEV, QAC), runs the main daemon tralun against it, queues a
# parameter change as the web front end would, and prints what the daemon
# found and did; the alarm controller vigil runs beside it, raises an
# output-level alarm and clears it once level readings are stored; the
# scheduler runs a one-shot schedule that changes the same parameter at the
# next minute of its clock.
# Everything started here is stopped on exit.
#
# Environment: DEMO_TIME_SCALE (clock speed-up of the daemon, default 4),
# DEMO_SECONDS (bound of the whole run, default 50), DEMO_VIGIL_TIME_SCALE
# (clock speed-up of the alarm controller, default 20: a 10 s cycle in
# 0.5 s), DEMO_SCHEDULER_TIME_SCALE (clock speed-up of the scheduler, default
# 30: a minute in 2 s), DEMO_KEEP=1 keeps the temporary folder.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/demo}" && pwd)
# shellcheck source=demo/lib.sh
. "$ROOT/demo/lib.sh"

SCALE=${DEMO_TIME_SCALE:-4}
BUDGET=${DEMO_SECONDS:-50}
START=$SECONDS
left() { local l=$((BUDGET - (SECONDS - START))); echo $((l > 1 ? l : 1)); }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/headend-demo.XXXXXX")
cleanup() {
  stop_started
  if [ "${DEMO_KEEP:-0}" = 1 ]; then say "Files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

command -v sqlite3 >/dev/null || fail "the sqlite3 tool is missing (Debian package sqlite3)"
TRALUN=$BUILD/tralun/tralun

say "== Building the simulated rack"
RACK=$(build_rack "$ROOT" "$BUILD")

say "== Databases in $WORK"
make_databases "$ROOT" "$WORK" "$ROOT/demo/sample-config.sql"
say "unit model: $(sql "$WORK/config.db" "SELECT valor FROM configuracion WHERE nombre = 'siglevelctl_modelolector'")," \
  "output networks: $(sql "$WORK/config.db" "SELECT group_concat(Nombre || ' (NID ' || NID || ')', ', ') FROM redes")"

say "== Simulated rack"
start_rack "$RACK" "$WORK" "$ROOT/demo/sample-modules.txt"
say "$(head -1 "$WORK/rack.log")"
prepare_root "$WORK" "$RACK_LINE"

if [ ! -x "$TRALUN" ]; then
  say "The main daemon is not built yet ($TRALUN is missing): the demo stops here."
  exit 1
fi

say "== tralun (clock ${SCALE}x)"
HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=$SCALE HEADEND_LOG_FILE=$WORK/tralun.syslog \
  start_bg "$WORK/tralun.out" "$TRALUN" --configDB "$WORK/config.db" --tralunDB "$WORK/tralun.db" \
  --tralunStatsFreq 30 --vvv
DAEMON=$STARTED_PID

VIGIL=$BUILD/vigil/vigil
if [ -x "$VIGIL" ]; then
  HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=${DEMO_VIGIL_TIME_SCALE:-20} HEADEND_LOG_FILE=$WORK/vigil.syslog \
    start_bg "$WORK/vigil.out" "$VIGIL" --tralunDB "$WORK/tralun.db" --configDB "$WORK/config.db" \
    --statusDB "$WORK/status.db" --sleepInicial 10 --freqConf 10 --vvv
  VIGIL_PID=$STARTED_PID
fi
. "$ROOT/demo/trapcast.sh"; demo_trapcast_start

daemon_alive() { running "$DAEMON" || { say "tralun ended early:"; tail -20 "$WORK/tralun.out" "$WORK/tralun.syslog" 2>/dev/null; exit 1; }; }
count() { sql "$WORK/tralun.db" "$1" 2>/dev/null || echo 0; }
# Every module of the rack known, and each with its configuration variables.
all_found() {
  daemon_alive
  local want have
  want=$(grep -cv '^\s*\(#\|$\)' "$ROOT/demo/sample-modules.txt")
  have=$(count "SELECT count(*) FROM modulo m WHERE EXISTS
                (SELECT 1 FROM variableModulo v WHERE v.dirTralun = m.idTralun AND v.alias = 'fout')")
  [ "$have" -ge "$want" ]
}
wait_for "$(left)" all_found || say "(not every module was read within the time allowed)"

say "== Modules found: $(count "SELECT count(*) FROM modulo") of $(grep -cv '^\s*\(#\|$\)' "$ROOT/demo/sample-modules.txt") on the rack"
sql "$WORK/tralun.db" "SELECT printf('  address %d: %s, model %s, firmware %s',
         idTralun,
         CASE idTipoModuloTralun WHEN 8 THEN 'KOP' WHEN 37 THEN 'JOB' WHEN 29 THEN 'WUD'
              WHEN 25 THEN 'KAB receiver' WHEN 3 THEN 'XEV receiver' WHEN 15 THEN 'QAC receiver'
              ELSE 'type ' || idTipoModuloTralun END,
         ifnull(modelo, '?'), ifnull(strFirmware, '?'))
       FROM modulo ORDER BY idTralun"
say "== Variables"
sql "$WORK/tralun.db" "SELECT printf('  %d: %s', dirTralun, group_concat(item, ' '))
       FROM (SELECT dirTralun, idTipoVariableModulo || '=' || ifnull(valor, '')
                    || CASE WHEN ifnull(alias, '') != '' THEN '(' || alias || ')' ELSE '' END AS item
             FROM variableModulo ORDER BY dirTralun, idVariableModulo)
       GROUP BY dirTralun ORDER BY dirTralun"

say "== Parameter change"
KOP=$(count "SELECT min(idTralun) FROM modulo WHERE idTipoModuloTralun = 8")
OLD=$(count "SELECT valor FROM variableModulo WHERE dirTralun = '$KOP' AND idTipoVariableModulo = 'KOP_12'")
if [ -z "$KOP" ] || [ -z "$OLD" ]; then
  say "  no KOP module with an attenuation (KOP_12) to change"
  CHANGE_OK=0
else
  NEW=$(((OLD + 5) % 26))
  ROW=$(sql "$WORK/tralun.db" "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun)
                               VALUES ('KOP_12', $KOP, '$NEW', '0'); SELECT last_insert_rowid();")
  say "  queued: module $KOP KOP_12 (atte) $OLD -> $NEW (variableModuloModif row $ROW)"
  applied() {
    daemon_alive
    [ "$(count "SELECT count(*) FROM variableModuloModif WHERE idVariableModuloModif = $ROW")" = 0 ] &&
      [ "$(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")" = "$NEW" ]
  }
  T0=$EPOCHREALTIME
  if wait_for "$(left)" applied; then
    say "  applied within $(awk -v a="$T0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.1f", b - a}') s:" \
      "queue row gone, KOP_12 of module $KOP holds $NEW"
    grep -h "anyadeVariableModificada" "$WORK/tralun.syslog" 2>/dev/null | sed 's/^[0-9] /  log: /' | head -1
    CHANGE_OK=1
  else
    say "  NOT applied in time: queue row $(count "SELECT ifnull(group_concat('leidoControlTralun=' || leidoControlTralun), 'gone')
          FROM variableModuloModif WHERE idVariableModuloModif = $ROW"),
          KOP_12 = $(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")"
    CHANGE_OK=0
  fi
fi

SCHEDULER=$BUILD/scheduler/scheduler
if [ -x "$SCHEDULER" ] && [ -n "$KOP" ] && [ -n "$OLD" ]; then
  say "== scheduler"
  # A configuration type for KOP modules (type code 8) with one setting, and
  # a one-shot schedule at the minute after next of the scheduler's clock,
  # as the web front end would write them.
  SCHED_VALUE=$(((OLD + 11) % 26))
  AT=$(( ($(date +%s) / 60 + 2) * 60 ))
  sql "$WORK/config.db" "INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) VALUES (900, 'demo', 8, 2);
    INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) VALUES ('KOP_12', 900, '$SCHED_VALUE');
    INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, tipoRepeticion, paramRepeticion, activa, idTipo)
      VALUES (900, $KOP, $AT, 0, 0, 0, 1, 1, 0)"
  say "  schedule: module $KOP KOP_12 (atte) -> $SCHED_VALUE at $(date -d "@$AT" +%H:%M) of the scheduler's clock" \
    "(${DEMO_SCHEDULER_TIME_SCALE:-30}x)"
  HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=${DEMO_SCHEDULER_TIME_SCALE:-30} HEADEND_LOG_FILE=$WORK/scheduler.syslog \
    start_bg "$WORK/scheduler.out" "$SCHEDULER" --tralunDB "$WORK/tralun.db" --webDB "$WORK/config.db" --vvv
  SCHEDULER_PID=$STARTED_PID
  scheduled() {
    daemon_alive
    [ "$(sql "$WORK/config.db" "SELECT count(*) FROM schedule" 2>/dev/null || echo 1)" = 0 ] &&
      [ "$(count "SELECT count(*) FROM variableModuloModif")" = 0 ] &&
      [ "$(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")" = "$SCHED_VALUE" ]
  }
  if wait_for "$(left)" scheduled; then
    say "  carried out: the schedule is gone and KOP_12 of module $KOP holds $SCHED_VALUE"
    grep -h "Process schedule" "$WORK/scheduler.syslog" 2>/dev/null | sed 's/^[0-9] /  log: /' | head -1
  else
    say "  NOT carried out in time: $(sql "$WORK/config.db" "SELECT count(*) FROM schedule") schedule rows," \
      "KOP_12 = $(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")"
    CHANGE_OK=0
  fi
fi

say "== Bus statistics (tralunStats)"
# The first row is written in the second cycle, the next one a statistics
# period (30 s of the daemon's clock) later.
wait_for "$(left)" eval '[ "$(count "SELECT count(*) FROM tralunStats")" -gt 1 ]' || true
sql "$WORK/tralun.db" "SELECT printf('  %d rows; last: %d send attempts, %d failed (%d and %d in its period), %d address-assignment messages',
         (SELECT count(*) FROM tralunStats), totalIntentosEnvio, totalIntentosFallidos,
         periodoIntentosEnvio, periodoIntentosFallidos, totalMensAutodirRecibidos)
       FROM tralunStats ORDER BY idTralunStats DESC LIMIT 1"
[ "$(count "SELECT count(*) FROM tralunStats")" -gt 0 ] || say "  no statistics row yet"

say "== SI files (NIT and SDT)"
si_summary "$ROOT" "$BUILD" "$WORK"

if [ -n "${VIGIL_PID:-}" ]; then
  say "== vigil (alarm controller)"
  # There is no RF level controller in the demo: the output-level service
  # finds no readings and raises its alarm. Readings within the window, as
  # the RF level controller would store them, then clear it.
  raised() { [ "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE tipo = '$1'")" -gt 0 ]; }
  cleared() { [ "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE tipo = '$1' AND timeRecover > 0")" -gt 0 ]; }
  if wait_for "$(left)" raised nivelsalida; then
    sql "$WORK/status.db" "ATTACH '$WORK/tralun.db' AS t;
      INSERT INTO siglevel (time, dirTralun, freq, digital, nivelLoop, temperatura)
        SELECT strftime('%s', 'now'), dirTralun, valor, 0, 7000 + 10 * dirTralun, 60
        FROM t.variableModulo WHERE alias = 'fout'"
    say "  output levels stored for $(count "SELECT count(*) FROM variableModulo WHERE alias = 'fout'") modules (70 dBuV)"
    wait_for "$(left)" cleared nivelsalida || say "  (the output-level alarm was not cleared in time)"
  else
    say "  (no output-level alarm within the time allowed)"
  fi
  say "  $(running "$VIGIL_PID" && echo running || echo 'NOT running'):" \
    "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma") alarm rows" \
    "($(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE timeRecover > 0") cleared)," \
    "$(sql "$WORK/status.db" "SELECT count(*) FROM ordenSms") SMS orders"
  sql "$WORK/status.db" "SELECT printf('  %s: raised \"%s\", %s; SNMP text \"%s\"', tipo, valor,
         CASE WHEN timeRecover > 0 THEN 'cleared \"' || ifnull(valorRecover, '') || '\"' ELSE 'open' END, valorSNMP)
       FROM alarma ORDER BY idAlarma"
fi

demo_trapcast_summary

ERRORS=$(grep -c -i 'error' "$WORK/tralun.syslog" 2>/dev/null || true)
say "== Log: $(wc -l <"$WORK/tralun.syslog" 2>/dev/null || echo 0) lines, ${ERRORS:-0} mentioning an error; run took $((SECONDS - START)) s"
[ "$CHANGE_OK" = 1 ]
