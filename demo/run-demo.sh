#!/usr/bin/env bash
# The main job of the system on a simulated rack:
#   demo/run-demo.sh [build-dir]        (make demo runs it with build/demo)
#
# The whole unit on one simulated rack, as an operator sees it. Creates the
# three databases in a temporary folder with a sample configuration, starts
# the simulated rack (direct-drive KOP, JOB and WUD modules, receivers KAB,
# XEV and QAC, transmodulators ZOX9 and ZUB9 that make up the output
# network, the RF detector on a line of its own), the benchmark's pacer
# between the daemon and the rack (the board's 9600-baud line: every time the
# story prints is one the board would see), the simulated GSM modem and a
# real snmptrapd on loopback, and every program as the unit starts them:
# tralun, vigil, cellwarden, trapcast, the scheduler, osd and sigwatch.
# It then shows, step by step: the modules found, a parameter change queued
# by hand and one by a schedule reaching their module, a firmware order
# done, an OSD page delivered to a receiver, the transmodulators' channel
# maps and a new map sent, the NIT and SDT written (as libdvbpsi decodes
# them), vigil's alarms, a module pulled from the rack becoming an alarm,
# its trap at snmptrapd and its SMS at the modem, the module put back and
# the recovery in all three, and a level brought back into its window.
# Everything started here is stopped on exit.
#
# Every step waits for its own condition, each wait bounded by
# DEMO_STEP_SECONDS (default 300: a loaded machine or a slow board); a step
# that fails is named with what it waited for, and the run ends with one line
# per step (exit status 1 when a step failed).
#
# Environment: DEMO_TIME_SCALE (clock speed-up of the daemon, default 1: its
# pauses as on the board, on the paced line), DEMO_VIGIL_TIME_SCALE
# (clock speed-up of the alarm controller, default 20: a 10 s cycle in
# 0.5 s), DEMO_SCHEDULER_TIME_SCALE (clock speed-up of the scheduler, default
# 30: a minute in 2 s), DEMO_KEEP=1 keeps the temporary folder.
# DEMO_CHECK=1 runs the same story as a test: the summary goes to
# story.txt in the temporary folder, and the output is one line per step
# with its outcome (with the story and the programs' last log lines when a
# step failed).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/demo}" && pwd)
# shellcheck source=demo/lib.sh
. "$ROOT/demo/lib.sh"
. "$ROOT/demo/sigwatch.sh"

SCALE=${DEMO_TIME_SCALE:-1}
START=$SECONDS

WORK=$(mktemp -d "${TMPDIR:-/tmp}/headend-demo.XXXXXX")
CHECK=${DEMO_CHECK:-0}
FINISHED=0
# The end of the run: one line per step; in check mode, when one failed, the
# story and the programs' last log lines.
verdict() {
  [ "$CHECK" != 1 ] || exec >&3 2>&1
  say "== Steps"
  if steps_verdict; then return 0; fi
  if [ "$CHECK" = 1 ]; then
    say "--- story"
    cat "$WORK/story.txt"
    for f in "$WORK"/*.syslog "$WORK"/*.out; do
      [ -f "$f" ] || continue
      say "--- last lines of ${f##*/}"
      tail -n 15 "$f"
    done
  fi
  return 1
}
cleanup() {
  local status=$?
  trap - ERR
  if [ "$FINISHED" = 0 ]; then
    # Stopped early: the step it was in failed, named with what it waited for.
    step_interrupted "$status"
    verdict || true
    [ "$status" != 0 ] || status=1
  fi
  stop_started
  if [ "${DEMO_KEEP:-0}" = 1 ]; then say "Files kept in $WORK"; else rm -rf "$WORK"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ "$CHECK" = 1 ]; then
  exec 3>&1 >"$WORK/story.txt" 2>&1
fi
finish() {
  FINISHED=1
  verdict
}

command -v sqlite3 >/dev/null || fail "the sqlite3 tool is missing (Debian package sqlite3)"
TRALUN=$BUILD/tralun/tralun

# The story's steps in order, and the peers each waits on.
steps_plan "modules found" "parameter change" "scheduled change" "firmware order" "OSD page delivered" \
  "transmodulators read with their channel maps" "channel map sent to a transmodulator and read back" \
  "bus statistics" "NIT and SDT written and decoded" "output-level alarm raised and cleared" \
  "module pulled and put back: alarm raised and cleared" "alarm SMS at the modem" \
  "pulled module's SMS and its recovery at the modem" "level brought back into its window" \
  "ColdStart at snmptrapd" "pulled module's trap and its recovery at snmptrapd"
for step in "modules found" "parameter change" "firmware order" "transmodulators read with their channel maps" \
  "channel map sent to a transmodulator and read back" "bus statistics" "NIT and SDT written and decoded"; do
  step_needs "$step" tralun pacer "simulated rack"
done
step_needs "scheduled change" scheduler tralun pacer "simulated rack"
step_needs "OSD page delivered" osd tralun pacer "simulated rack"
step_needs "output-level alarm raised and cleared" vigil tralun "simulated rack"
step_needs "module pulled and put back: alarm raised and cleared" vigil tralun pacer "simulated rack"
step_needs "alarm SMS at the modem" cellwarden "simulated modem" vigil
step_needs "pulled module's SMS and its recovery at the modem" cellwarden "simulated modem" vigil
step_needs "level brought back into its window" sigwatch tralun "simulated rack"
step_needs "ColdStart at snmptrapd" trapcast snmptrapd
step_needs "pulled module's trap and its recovery at snmptrapd" trapcast snmptrapd vigil

say "== Building the simulated rack and the pacer"
RACK=$(build_rack "$ROOT" "$BUILD")
PACER=$(build_pacer "$ROOT" "$BUILD")

say "== Databases in $WORK"
make_databases "$ROOT" "$WORK" "$ROOT/demo/sample-config.sql"
UNIT_MODEL=$(sql "$WORK/config.db" "SELECT valor FROM configuracion WHERE nombre = 'siglevelctl_modelolector'")
say "unit model: $UNIT_MODEL," \
  "output networks: $(sql "$WORK/config.db" "SELECT group_concat(Nombre || ' (NID ' || NID || ')', ', ') FROM redes")"

say "== Simulated rack"
: >"$WORK/control"
. "$ROOT/demo/morvel.sh"; morvel_rack "$RACK" "$WORK" "$ROOT/demo/sample-modules.txt" --control "$WORK/control" $(sigwatch_rack_args "$WORK")  # + transmodulators
say "$(head -1 "$WORK/rack.log")"
prepare_root "$WORK"
start_paced_line "$PACER" "$WORK" "$RACK_LINE"
say "the daemon's bus line: paced by the pacer at the speed the daemon sets (the board's line)"

if [ ! -x "$TRALUN" ]; then
  say "The main daemon is not built yet ($TRALUN is missing): the demo stops here."
  exit 1
fi

say "== tralun (clock ${SCALE}x)"
HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=$SCALE HEADEND_LOG_FILE=$WORK/tralun.syslog \
  start_bg "$WORK/tralun.out" "$TRALUN" --configDB "$WORK/config.db" --tralunDB "$WORK/tralun.db" \
  --tralunStatsFreq 30 --vvv
DAEMON=$STARTED_PID
peer_add tralun "$DAEMON"

. "$ROOT/demo/cellwarden.sh"; cellwarden_start "$ROOT" "$BUILD" "$WORK"
VIGIL=$BUILD/vigil/vigil
if [ -x "$VIGIL" ]; then
  HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=${DEMO_VIGIL_TIME_SCALE:-20} HEADEND_LOG_FILE=$WORK/vigil.syslog \
    start_bg "$WORK/vigil.out" "$VIGIL" --tralunDB "$WORK/tralun.db" --configDB "$WORK/config.db" \
    --statusDB "$WORK/status.db" --sleepInicial 10 --freqConf 10 --vvv
  VIGIL_PID=$STARTED_PID
  peer_add vigil "$VIGIL_PID"
fi
. "$ROOT/demo/trapcast.sh"; demo_trapcast_start

daemon_alive() { running "$DAEMON" || { say "tralun ended early:"; last_lines 20 "$WORK/tralun.out" "$WORK/tralun.syslog"; exit 1; }; }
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
if step_wait "modules found" "every module of the rack read with its variables" all_found; then step_ok "modules found"; else
  step_failed "modules found" "$WAITED; $(count "SELECT count(*) FROM modulo") in table modulo"
fi

say "== Modules found: $(count "SELECT count(*) FROM modulo") of $(grep -cv '^\s*\(#\|$\)' "$WORK/rack-modules.txt") on the rack"
sql "$WORK/tralun.db" "SELECT printf('  address %d: %s, model %s, firmware %s',
         idTralun,
         CASE idTipoModuloTralun WHEN 8 THEN 'KOP' WHEN 37 THEN 'JOB' WHEN 29 THEN 'WUD'
              WHEN 25 THEN 'KAB receiver' WHEN 3 THEN 'XEV receiver' WHEN 15 THEN 'QAC receiver'
              WHEN 21 THEN ifnull(modelo, '?') || ' transmodulator'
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
  say "  no KOP module with an output level setting (KOP_12) to change"
  step_failed "parameter change" "no KOP module with KOP_12"
else
  # A new setting within the alarm controller's level window; the schedule
  # below moves it on to the level the gain control brings back at the end.
  low=$SIGWATCH_KOP_LOW_SETTING span=$((SIGWATCH_KOP_TOP_SETTING - SIGWATCH_KOP_LOW_SETTING + 1))
  NEW=$((low + ((OLD < low ? 0 : OLD - low) + 5) % span))
  [ "$NEW" != "$SIGWATCH_KOP_HIGH_SETTING" ] || NEW=$((low + (NEW - low + 5) % span))
  ROW=$(sql "$WORK/tralun.db" "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun)
                               VALUES ('KOP_12', $KOP, '$NEW', '0'); SELECT last_insert_rowid();")
  say "  queued: module $KOP output level setting KOP_12 $OLD -> $NEW (variableModuloModif row $ROW)"
  applied() {
    daemon_alive
    [ "$(count "SELECT count(*) FROM variableModuloModif WHERE idVariableModuloModif = $ROW")" = 0 ] &&
      [ "$(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")" = "$NEW" ]
  }
  T0=$EPOCHREALTIME
  if step_wait "parameter change" "queue row $ROW gone and KOP_12 of module $KOP holding $NEW" applied; then
    say "  applied within $(awk -v a="$T0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.1f", b - a}') s:" \
      "queue row gone, KOP_12 of module $KOP holds $NEW"
    grep -h "anyadeVariableModificada" "$WORK/tralun.syslog" 2>/dev/null | sed 's/^[0-9] /  log: /' | head -1 || true
    step_ok "parameter change"
  else
    step_failed "parameter change" "$WAITED; queue row $(count "SELECT ifnull(group_concat('leidoControlTralun=' || leidoControlTralun), 'gone')
          FROM variableModuloModif WHERE idVariableModuloModif = $ROW"),
          KOP_12 = $(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")"
  fi
fi

SCHEDULER=$BUILD/scheduler/scheduler
if [ -x "$SCHEDULER" ] && [ -n "$KOP" ] && [ -n "$OLD" ]; then
  say "== scheduler"
  # A configuration type for KOP modules (type code 8) with one setting, and
  # a one-shot schedule at the minute after next of the scheduler's clock,
  # as the web front end would write them.
  SCHED_VALUE=$SIGWATCH_KOP_HIGH_SETTING
  AT=$(( ($(date +%s) / 60 + 2) * 60 ))
  sql "$WORK/config.db" "INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) VALUES (900, 'demo', 8, 2);
    INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) VALUES ('KOP_12', 900, '$SCHED_VALUE');
    INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, tipoRepeticion, paramRepeticion, activa, idTipo)
      VALUES (900, $KOP, $AT, 0, 0, 0, 1, 1, 0)"
  say "  schedule: module $KOP output level setting KOP_12 -> $SCHED_VALUE at $(date -d "@$AT" +%H:%M) of the scheduler's clock" \
    "(${DEMO_SCHEDULER_TIME_SCALE:-30}x)"
  HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=${DEMO_SCHEDULER_TIME_SCALE:-30} HEADEND_LOG_FILE=$WORK/scheduler.syslog \
    start_bg "$WORK/scheduler.out" "$SCHEDULER" --tralunDB "$WORK/tralun.db" --webDB "$WORK/config.db" --vvv
  SCHEDULER_PID=$STARTED_PID
  peer_add scheduler "$SCHEDULER_PID"
  scheduled() {
    daemon_alive
    [ "$(sql "$WORK/config.db" "SELECT count(*) FROM schedule" 2>/dev/null || echo 1)" = 0 ] &&
      [ "$(count "SELECT count(*) FROM variableModuloModif")" = 0 ] &&
      [ "$(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")" = "$SCHED_VALUE" ]
  }
  if step_wait "scheduled change" "the schedule gone and KOP_12 of module $KOP holding $SCHED_VALUE" scheduled; then
    say "  carried out: the schedule is gone and KOP_12 of module $KOP holds $SCHED_VALUE"
    grep -h "Process schedule" "$WORK/scheduler.syslog" 2>/dev/null | sed 's/^[0-9] /  log: /' | head -1 || true
    step_ok "scheduled change"
  else
    step_failed "scheduled change" "$WAITED; $(sql "$WORK/config.db" "SELECT count(*) FROM schedule") schedule rows, KOP_12 = $(count "SELECT valor FROM variableModulo WHERE dirTralun = $KOP AND idTipoVariableModulo = 'KOP_12'")"
  fi
fi

say "== Firmware order"
RX=$(count "SELECT min(idTralun) FROM modulo WHERE idTipoModuloTralun = 25")
if [ -n "$RX" ]; then
  # A firmware image for the receiver, queued as the web front end would;
  # the daemon sends it in blocks and reports its progress in the order.
  mkdir -p "$WORK/firmware"
  head -c 4096 /dev/urandom >"$WORK/firmware/receiver.bin"
  sql "$WORK/tralun.db" "INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance)
                         VALUES ($RX, '$WORK/firmware/receiver.bin', '03.04', 1, 0)"
  say "  queued: a 4096-byte image for the receiver at address $RX"
  T0=$EPOCHREALTIME
  if step_wait "firmware order" "the order of module $RX at status 3 (done)" eval '[ "$(count "SELECT status FROM ordenActfirmware WHERE idTralun = $RX")" = 3 ]'; then
    say "  done within $(awk -v a="$T0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.1f", b - a}') s:" \
      "order status 3, progress $(count "SELECT avance FROM ordenActfirmware WHERE idTralun = $RX") %"
    step_ok "firmware order"
  else
    step_failed "firmware order" "$WAITED; status $(count "SELECT status FROM ordenActfirmware WHERE idTralun = $RX"), progress $(count "SELECT avance FROM ordenActfirmware WHERE idTralun = $RX") %"
  fi
fi

. "$ROOT/demo/osd.sh"
osd_demo

morvel_summary "$WORK"
say "== Bus statistics (tralunStats)"
# The first row is written in the second cycle, the next one a statistics
# period (30 s of the daemon's clock) later.
step_wait "bus statistics" "a second tralunStats row" eval '[ "$(count "SELECT count(*) FROM tralunStats")" -gt 1 ]' || true
sql "$WORK/tralun.db" "SELECT printf('  %d rows; last: %d send attempts, %d failed (%d and %d in its period), %d address-assignment messages',
         (SELECT count(*) FROM tralunStats), totalIntentosEnvio, totalIntentosFallidos,
         periodoIntentosEnvio, periodoIntentosFallidos, totalMensAutodirRecibidos)
       FROM tralunStats ORDER BY idTralunStats DESC LIMIT 1"
if [ "$(count "SELECT count(*) FROM tralunStats")" -gt 0 ]; then step_ok "bus statistics"; else
  step_failed "bus statistics" "$WAITED; no tralunStats row"
fi

say "== SI files (NIT and SDT)"
# The transmodulators make up the output network: the daemon writes its NIT
# and SDT once it has read them (an SI pass every 30 s of its clock).
si_written() { [ -s "$WORK/tmp/ucontrol/archivo_NIT_12289" ] && [ -s "$WORK/tmp/ucontrol/archivo_SDT_12289" ]; }
step_wait "NIT and SDT written and decoded" "the NIT and SDT files of network 12289" si_written || true
SI_LINES=$(si_summary "$ROOT" "$BUILD" "$WORK")
say "$SI_LINES"
if [ "$(grep -c ': ok, ' <<<"$SI_LINES")" -ge 2 ]; then step_ok "NIT and SDT written and decoded"; else
  step_failed "NIT and SDT written and decoded" "${WAITED:-waited for the NIT and SDT files}: not both written and decoded"
fi

if [ -n "${VIGIL_PID:-}" ]; then
  say "== vigil (alarm controller)"
  # The RF level controller has not started yet: the output-level service
  # finds no level readings and raises its alarm (and the temperature
  # service, which reads the same readings, its own). Once it runs, it
  # measures every module's output each pass, all within the window, and
  # both alarms clear.
  raised() { [ "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE tipo = '$1'")" -gt 0 ]; }
  cleared() { [ "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE tipo = '$1' AND timeRecover > 0")" -gt 0 ]; }
  if step_wait "output-level alarm raised and cleared" "a nivelsalida alarm (no level readings yet)" raised nivelsalida; then
    say "  alarm: $(sql "$WORK/status.db" "SELECT printf('%s raised \"%s\"', tipo, valor) FROM alarma WHERE tipo = 'nivelsalida'")"
    if sigwatch_start; then
      say "  sigwatch started: it measures the output of each of the" \
        "$(count "SELECT count(*) FROM variableModulo WHERE alias = 'fout'") modules with an output frequency every pass"
    else
      # Without it, readings as it would store them.
      sql "$WORK/status.db" "ATTACH '$WORK/tralun.db' AS t;
        INSERT INTO siglevel (time, dirTralun, freq, digital, nivelLoop, temperatura)
          SELECT strftime('%s', 'now'), dirTralun, valor, 0, $SIGWATCH_OTHER_LEVEL, 60
          FROM t.variableModulo WHERE alias = 'fout'"
      say "  output levels stored for $(count "SELECT count(*) FROM variableModulo WHERE alias = 'fout'") modules"
    fi
    both_cleared() { cleared nivelsalida && { [ "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE tipo = 'temperatura'")" = 0 ] || cleared temperatura; }; }
    if step_wait "output-level alarm raised and cleared" "the nivelsalida (and any temperatura) alarm cleared by the readings" both_cleared; then
      sql "$WORK/status.db" "SELECT printf('  alarm: %s cleared \"%s\"', tipo, ifnull(valorRecover, '')) FROM alarma
                              WHERE tipo IN ('nivelsalida', 'temperatura') ORDER BY idAlarma"
      step_ok "output-level alarm raised and cleared"
    else
      step_failed "output-level alarm raised and cleared" "$WAITED"
    fi
  else
    step_failed "output-level alarm raised and cleared" "$WAITED"
  fi
  # The module at the highest address is pulled out of the rack: the daemon
  # counts one module fewer and the module-count service raises its alarm;
  # put back, the count is whole again and the alarm is cleared.
  LAST=$(count "SELECT max(idTralun) FROM modulo")
  echo "pull $LAST" >"$WORK/control"
  say "  module $LAST pulled out of the rack"
  if step_wait "module pulled and put back: alarm raised and cleared" "a nummodulos alarm for the pulled module $LAST" raised nummodulos; then
    say "  alarm: $(sql "$WORK/status.db" "SELECT printf('%s raised \"%s\"', tipo, valor) FROM alarma WHERE tipo = 'nummodulos'")"
    echo clear >"$WORK/control"
    say "  module $LAST put back"
    if step_wait "module pulled and put back: alarm raised and cleared" "the nummodulos alarm cleared once module $LAST was back" cleared nummodulos; then
      say "  alarm: $(sql "$WORK/status.db" "SELECT printf('%s cleared \"%s\"', tipo, ifnull(valorRecover, '')) FROM alarma WHERE tipo = 'nummodulos'")"
      step_ok "module pulled and put back: alarm raised and cleared"
    else
      step_failed "module pulled and put back: alarm raised and cleared" "$WAITED"
    fi
  else
    echo clear >"$WORK/control"
    step_failed "module pulled and put back: alarm raised and cleared" "$WAITED"
  fi
  say "  $(running "$VIGIL_PID" && echo running || echo 'NOT running'):" \
    "$(sql "$WORK/status.db" "SELECT count(*) FROM alarma") alarm rows" \
    "($(sql "$WORK/status.db" "SELECT count(*) FROM alarma WHERE timeRecover > 0") cleared)," \
    "$(sql "$WORK/status.db" "SELECT count(*) FROM ordenSms") SMS orders"
  sql "$WORK/status.db" "SELECT printf('  %s: raised \"%s\", %s; SNMP text \"%s\"', tipo, valor,
         CASE WHEN timeRecover > 0 THEN 'cleared \"' || ifnull(valorRecover, '') || '\"' ELSE 'open' END, valorSNMP)
       FROM alarma ORDER BY idAlarma"
fi

cellwarden_summary "$WORK"
sigwatch_demo
demo_trapcast_summary

ERRORS=$(grep -c -i 'error' "$WORK/tralun.syslog" 2>/dev/null || true)
say "== Log: $(wc -l <"$WORK/tralun.syslog" 2>/dev/null || echo 0) lines, ${ERRORS:-0} mentioning an error; run took $((SECONDS - START)) s"
finish
