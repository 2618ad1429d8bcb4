# The whole unit on the simulated rack: its programs started as the unit
# starts them, each with its command line kept so that it can be started
# again. Shell functions sourced by the soak run (after demo/lib.sh,
# demo/cellwarden.sh, demo/trapcast.sh and demo/morvel.sh).
#
#   unit_start <source-root> <build-dir> <work> <rack-program> <time-scale>
#       (BUILD and WORK name the same build and work folders)
#       databases from the schema and the demo's configuration, the rack with
#       the demo's modules and transmodulators (their network's NIT and SDT
#       written every SI pass) and a control file (<work>/control), then every
#       program that is built; sets UNIT_PROGRAMS (names in start order),
#       UNIT_PID[name], UNIT_MODULES, UNIT_HIGHEST (highest address),
#       UNIT_KOP1 and UNIT_KOP2 (the two KOP modules) and UNIT_FIRST_FAULTY
#       (the first address that bus faults may hit)
#   unit_restart <name>   starts one program again with its command line
#   unit_stop             stops everything started
# The peers keep records for the soak's report: the rack every write a
# module took (<work>/rack-record.txt), the simulated modem every SMS
# (<work>/sms-record.txt), snmptrapd every trap (<work>/snmptrapd/received.txt).

declare -gA UNIT_PID=()
declare -gA UNIT_CMD=()
UNIT_PROGRAMS=()

# unit_add <name> <command line as one shell word list, evaluated at start>
unit_add() {
  UNIT_PROGRAMS+=("$1")
  UNIT_CMD[$1]=${2//$'\n'/ }
}

unit_restart() {
  local name=$1
  eval "start_bg \"\$UNIT_WORK/$name.out\" ${UNIT_CMD[$name]}"
  UNIT_PID[$name]=$STARTED_PID
}

unit_start() {
  local root=$1 build=$2 work=$3 rack=$4 scale=$5 name
  UNIT_WORK=$work
  make_databases "$root" "$work" "$root/demo/sample-config.sql"
  : >"$work/control"
  # The rack also serves the RF detector on a line of its own; the outputs
  # of the modules other than KOP read 70 dBuV, within the alarm
  # controller's window, as in the demo (demo/sigwatch.sh).
  morvel_rack "$rack" "$work" "$root/demo/sample-modules.txt" --control "$work/control" \
    --detector-path-file "$work/detector.path" --detector-other-level 7000 --record "$work/rack-record.txt"
  prepare_root "$work" "$RACK_LINE"
  wait_for 60 test -s "$work/detector.path" && ln -sfn "$(<"$work/detector.path")" "$work/dev/rfdetector"
  UNIT_MODULES=$(grep -cv '^\s*\(#\|$\)' "$work/rack-modules.txt")
  UNIT_HIGHEST=$(awk '$1 ~ /^[0-9]+$/ && $1 > m {m = $1} END {print m}' "$work/rack-modules.txt")
  UNIT_KOP1=$(awk '$2 == 8 {print $1; exit}' "$work/rack-modules.txt")
  UNIT_KOP2=$(awk '$2 == 8 {n++} $2 == 8 && n == 2 {print $1; exit}' "$work/rack-modules.txt")
  UNIT_FIRST_FAULTY=$((UNIT_KOP2 + 1))

  local env="HEADEND_ROOT=$work HEADEND_TIME_SCALE=$scale"
  unit_add tralun "env $env HEADEND_LOG_FILE=$work/tralun.syslog $build/tralun/tralun
    --configDB $work/config.db --tralunDB $work/tralun.db --tralunStatsFreq 60"
  [ ! -x "$build/vigil/vigil" ] ||
    unit_add vigil "env $env HEADEND_LOG_FILE=$work/vigil.syslog $build/vigil/vigil
      --tralunDB $work/tralun.db --configDB $work/config.db --statusDB $work/status.db
      --sleepInicial 10 --freqConf 10"
  if [ -x "$build/scheduler/scheduler" ]; then
    unit_add scheduler "env $env HEADEND_LOG_FILE=$work/scheduler.syslog $build/scheduler/scheduler
      --tralunDB $work/tralun.db --webDB $work/config.db"
  fi
  [ ! -x "$build/sigwatch/sigwatch" ] ||
    unit_add sigwatch "env $env HEADEND_LOG_FILE=$work/sigwatch.syslog $build/sigwatch/sigwatch --test 0
      --tralunDB $work/tralun.db --configDB $work/config.db --statusDB $work/status.db"
  [ ! -x "$build/ppv/ppv" ] ||
    unit_add ppv "env $env HEADEND_LOG_FILE=$work/ppv.syslog $build/ppv/ppv --webDB $work/config.db --tralunDB $work/tralun.db"
  [ ! -x "$build/osd/osd" ] ||
    unit_add osd "env $env HEADEND_LOG_FILE=$work/osd.syslog $build/osd/osd --webDB $work/config.db --tralunDB $work/tralun.db"
  # The peers of the GSM modem controller and the trap sender: the simulated
  # modem and a real notification receiver (demo/cellwarden.sh,
  # demo/trapcast.sh), not killed by the soak.
  UNIT_SMS=
  UNIT_TRAPS=
  if cellwarden_prepare "$root" "$build" "$work" >/dev/null; then
    UNIT_SMS=$work/sms.txt
    unit_add cellwarden "env $env HEADEND_LOG_FILE=$work/cellwarden.syslog $build/cellwarden/cellwarden
      --statusDB $work/status.db --configDB $work/config.db"
  fi
  if trapcast_prepare >/dev/null; then
    UNIT_TRAPS=$work/snmptrapd/received.txt
    unit_add trapcast "env $env $build/trapcast/trapcast
      $work/config.db $work/status.db $work/tralun.db"
  fi
  for name in "${UNIT_PROGRAMS[@]}"; do unit_restart "$name"; done
}

unit_stop() { stop_started; }
