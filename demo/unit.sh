# The whole unit on the simulated rack: its programs started as the unit
# starts them, each with its command line kept so that it can be started
# again. Shell functions sourced by the soak run (after demo/lib.sh).
#
#   unit_start <source-root> <build-dir> <work> <rack-program> <time-scale>
#       databases from the schema and the demo's configuration, the rack with
#       the demo's modules and a control file (<work>/control), then every
#       program that is built; sets UNIT_PROGRAMS (names in start order),
#       UNIT_PID[name], UNIT_MODULES, UNIT_HIGHEST (highest address),
#       UNIT_KOP1 and UNIT_KOP2 (the two KOP modules) and UNIT_FIRST_FAULTY
#       (the first address that bus faults may hit)
#   unit_restart <name>   starts one program again with its command line
#   unit_stop             stops everything started
#   unit_report_extra     report lines of the programs beyond the core
#   unit_lost_extra       prints how many of their items were lost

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
  start_rack "$rack" "$work" "$root/demo/sample-modules.txt" --control "$work/control"
  prepare_root "$work" "$RACK_LINE"
  UNIT_MODULES=$(grep -cv '^\s*\(#\|$\)' "$root/demo/sample-modules.txt")
  UNIT_HIGHEST=$(awk '$1 ~ /^[0-9]+$/ && $1 > m {m = $1} END {print m}' "$root/demo/sample-modules.txt")
  UNIT_KOP1=$(awk '$2 == 8 {print $1; exit}' "$root/demo/sample-modules.txt")
  UNIT_KOP2=$(awk '$2 == 8 {n++} $2 == 8 && n == 2 {print $1; exit}' "$root/demo/sample-modules.txt")
  UNIT_FIRST_FAULTY=$((UNIT_KOP2 + 1))

  local env="HEADEND_ROOT=$work HEADEND_TIME_SCALE=$scale"
  unit_add tralun "env $env HEADEND_LOG_FILE=$work/tralun.syslog $build/tralun/tralun
    --configDB $work/config.db --tralunDB $work/tralun.db --tralunStatsFreq 60"
  [ ! -x "$build/vigil/vigil" ] ||
    unit_add vigil "env $env HEADEND_LOG_FILE=$work/vigil.syslog $build/vigil/vigil
      --tralunDB $work/tralun.db --configDB $work/config.db --statusDB $work/status.db
      --sleepInicial 10 --freqConf 10"
  if [ -x "$build/scheduler/scheduler" ]; then
    # The configuration type the soak's schedules set: KOP_12 of a KOP module.
    sql "$work/config.db" "INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) VALUES (900, 'soak', 8, 2);
      INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) VALUES ('KOP_12', 900, '0')"
    unit_add scheduler "env $env HEADEND_LOG_FILE=$work/scheduler.syslog $build/scheduler/scheduler
      --tralunDB $work/tralun.db --webDB $work/config.db"
  fi
  for name in "${UNIT_PROGRAMS[@]}"; do unit_restart "$name"; done
}

unit_stop() { stop_started; }

unit_report_extra() { :; }
unit_lost_extra() { echo 0; }
