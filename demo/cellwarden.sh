# The GSM modem controller's part of the demo (sourced by run-demo.sh, not
# run): the simulated GSM modem on a pseudo-terminal as the root's
# /dev/modemgsm, cellwarden on it, SMS alerts of the alarm controller
# switched on, and a summary of the alarm SMS that reached the modem.
#
# Environment: DEMO_CELLWARDEN_TIME_SCALE (clock speed-up of cellwarden,
# default 30: its 63 s call wait in about 2 s).

# cellwarden_start <source-root> <build-dir> <work-dir>: before vigil starts.
cellwarden_start() {
  cellwarden_prepare "$@" || return 0
  HEADEND_ROOT=$3 HEADEND_TIME_SCALE=${DEMO_CELLWARDEN_TIME_SCALE:-30} HEADEND_LOG_FILE=$3/cellwarden.syslog \
    start_bg "$3/cellwarden.out" "$CELLWARDEN" --statusDB "$3/status.db" --configDB "$3/config.db" \
    --statsMaxTimeDb 600 --vvv
  CELLWARDEN_PID=$STARTED_PID
  peer_add cellwarden "$CELLWARDEN_PID"
}

# cellwarden_prepare <source-root> <build-dir> <work-dir>: the simulated
# modem (its messages to <work-dir>/sms.txt, each with its time to
# <work-dir>/sms-record.txt) and the alarm controller's SMS
# settings, for cellwarden to be started (false when something is missing).
cellwarden_prepare() {
  local root=$1 build=$2 work=$3
  CELLWARDEN=$build/cellwarden/cellwarden
  local modem=$build/tests/support/gsmmodem/simmodem
  [ -x "$modem" ] || build_tool "$root" "$build/rack" simmodem
  [ -x "$modem" ] || modem=$build/rack/tests/support/gsmmodem/simmodem
  if [ ! -x "$CELLWARDEN" ] || [ ! -x "$modem" ]; then
    say "== cellwarden is not built: no SMS part"
    CELLWARDEN=
    return 1
  fi
  # The alarm controller sends its alerts by SMS to this number.
  sql "$work/config.db" "UPDATE configuracion SET valor = '1' WHERE nombre = 'vigil_enablesms';
    INSERT INTO configuracion (nombre, valor) VALUES ('vigil_smsnumber', '+34600111222')"
  mkdir -p "$work/dev" "$work/etc/ppp"
  : >"$work/sms.txt"
  start_bg "$work/simmodem.log" "$modem" --record "$work/sms-record.txt" --pins "$work/dev/mem" \
    "$work/dev/modemgsm" "$work/sms.txt"
  peer_add "simulated modem" "$STARTED_PID"
  wait_for 60 test -L "$work/dev/modemgsm" || { cat "$work/simmodem.log" >&2; fail "the simulated modem did not start"; }
}

# cellwarden_queue <work-dir>: the SMS orders still queued, for a failed step.
cellwarden_queue() {
  sql "$1/status.db" "SELECT ifnull(group_concat('\"' || texto || '\" (estado ' || estado || ', ' || numIntentosRealizados || ' attempts)', '; '), 'none')
                      FROM ordenSms WHERE estado != 1" | sed 's/^/still queued: /'
}

# cellwarden_summary <work-dir>: waits for an alarm's SMS at the modem and
# for the pulled module's two SMS, and prints the orders, the messages and
# the modem's status rows.
cellwarden_summary() {
  local work=$1
  [ -n "${CELLWARDEN:-}" ] || return 0
  say "== cellwarden (GSM modem controller)"
  sent() { grep -q '|.*ERROR\.' "$work/sms.txt" 2>/dev/null; }
  if step_wait "alarm SMS at the modem" "an alarm's ERROR SMS at the modem" sent; then step_ok "alarm SMS at the modem"; else
    step_failed "alarm SMS at the modem" "$WAITED; $(cellwarden_queue "$work")"
  fi
  pulled_sms() { grep -q "|ERROR\. nummodulos" "$work/sms.txt" && grep -q "|RECOVER\. nummodulos" "$work/sms.txt"; }
  if step_wait "pulled module's SMS and its recovery at the modem" "the ERROR and the RECOVER SMS of nummodulos at the modem" pulled_sms; then
    step_ok "pulled module's SMS and its recovery at the modem"
  else
    step_failed "pulled module's SMS and its recovery at the modem" "$WAITED; $(cellwarden_queue "$work")"
  fi
  say "  $(running "$CELLWARDEN_PID" && echo running || echo 'NOT running'):" \
    "$(sql "$work/status.db" "SELECT count(*) FROM ordenSms") SMS orders," \
    "$(sql "$work/status.db" "SELECT count(*) FROM ordenSms WHERE estado = 1") sent"
  sql "$work/status.db" "SELECT printf('  order %d to %s: estado %d after %d attempt(s): \"%s\"',
         idOrdenSms, telefono, estado, numIntentosRealizados, texto) FROM ordenSms ORDER BY idOrdenSms"
  while IFS='|' read -r number text; do
    say "  at the modem: SMS to $number: \"$text\""
  done <"$work/sms.txt"
  say "  modem status: $(sql "$work/status.db" "SELECT group_concat(nombre || '=' || trim(valor), ', ') FROM
         (SELECT nombre, valor FROM paramStatus WHERE idParamStatus IN (SELECT max(idParamStatus) FROM paramStatus
          WHERE nombre LIKE 'gsm%' GROUP BY nombre) ORDER BY nombre)")"
}
