# The RF level controller's part of the demo (sourced by demo/run-demo.sh).
#
# The simulated rack also serves the RF detector (simrack
# --detector-path-file): it measures each KOP module at ten times its output
# frequency, at 40 dBuV plus 2 dB per step of its output level setting
# (KOP_12, 0 to 25, alias "atte": the level rises with it; the gain control
# converges with this direction and step), and the outputs of the other
# modules at 70 dBuV, so every output is read. The story keeps KOP_12
# between 10 and 20, within the alarm controller's window (60 to 80 dBuV).
#
# sigwatch_start starts sigwatch --test 0 beside tralun, gain control off:
# every pass it measures and records the output of every module.
# sigwatch_demo then sets a 3 dB gain-control window that holds the other
# modules' level and starts 1 dB below the level of the first KOP module
# (the demo's schedule leaves it there), and shows that level brought into
# the window by the change of KOP_12 that sigwatch queued and tralun applied.
#
# Uses from run-demo.sh: BUILD, WORK, UNIT_MODEL, say, sql, count, running,
# start_bg, step_wait. Environment: DEMO_SIGWATCH_TIME_SCALE (clock speed-up
# of sigwatch, default 10: a 5 s pass in 0.5 s).

# The detector's levels, in hundredths of a dBuV: a KOP module's at the
# lowest setting and per step, every other module's.
SIGWATCH_KOP_LEVEL0=4000
SIGWATCH_KOP_STEP=200
SIGWATCH_OTHER_LEVEL=7000
# KOP settings whose levels lie within the alarm controller's window, and
# one of them whose level lies above the gain-control window.
SIGWATCH_KOP_LOW_SETTING=10
SIGWATCH_KOP_TOP_SETTING=20
SIGWATCH_KOP_HIGH_SETTING=16

# sigwatch_rack_args <dir>: the simrack options that serve the detector.
sigwatch_rack_args() {
  printf -- '%s\n' --detector-path-file "$1/detector.path" --detector-level "$SIGWATCH_KOP_LEVEL0:$SIGWATCH_KOP_STEP" \
    --detector-other-level "$SIGWATCH_OTHER_LEVEL"
}

# The level the detector reports for a KOP output level setting.
sigwatch_level_of() { echo $((SIGWATCH_KOP_LEVEL0 + SIGWATCH_KOP_STEP * $1)); }

# sigwatch_start: false when sigwatch or the detector is missing.
sigwatch_start() {
  SIGWATCH=$BUILD/sigwatch/sigwatch
  SIGWATCH_PID=
  if [ ! -x "$SIGWATCH" ]; then say "  sigwatch is not built ($SIGWATCH is missing)"; return 1; fi
  if [ ! -s "$WORK/detector.path" ]; then say "  the simulated rack serves no detector"; return 1; fi
  ln -sfn "$(<"$WORK/detector.path")" "$WORK/dev/rfdetector"
  HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=${DEMO_SIGWATCH_TIME_SCALE:-10} HEADEND_LOG_FILE=$WORK/sigwatch.syslog \
    start_bg "$WORK/sigwatch.out" "$SIGWATCH" --test 0 --tralunDB "$WORK/tralun.db" --configDB "$WORK/config.db" \
    --statusDB "$WORK/status.db" --vvvv
  SIGWATCH_PID=$STARTED_PID
  peer_add sigwatch "$SIGWATCH_PID"
}

sigwatch_demo() {
  local kop atte level lower upper model
  say "== sigwatch (RF level controller)"
  [ -n "${SIGWATCH_PID:-}" ] || { say "  not running: no gain control"; return 0; }
  kop=$(count "SELECT min(idTralun) FROM modulo WHERE idTipoModuloTralun = 8")
  atte=$(count "SELECT valor FROM variableModulo WHERE dirTralun = '$kop' AND alias = 'atte'")
  if [ -z "$kop" ] || [ -z "$atte" ]; then say "  no KOP module with an output level setting to regulate"; return 0; fi
  level=$(sigwatch_level_of "$atte")
  # A 3 dB window ending 1 dB below the module's level: one step of KOP_12
  # down brings the level inside; the other modules' level lies inside, so
  # they stay as they are.
  lower=$((level / 100 - 4))
  upper=$((level / 100 - 1))
  if [ $((lower * 100)) -ge "$SIGWATCH_OTHER_LEVEL" ] || [ $((upper * 100)) -le "$SIGWATCH_OTHER_LEVEL" ]; then
    step_failed "level brought back into its window" \
      "KOP_12 of module $kop is $atte, not the $SIGWATCH_KOP_HIGH_SETTING the schedule set: no window holds both levels"
    return 0
  fi
  sql "$WORK/config.db" "DELETE FROM configuracion WHERE nombre LIKE 'siglevelctl_cag%';
    INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_cagactive', '1'), ('siglevelctl_cagentrada', '1'),
      ('siglevelctl_cagmin_ana', '$lower'), ('siglevelctl_cagmax_ana', '$upper')"
  say "  module $kop (KOP): output level setting KOP_12 $atte (the level rises 2 dB a step)," \
    "level $((level / 100)) dBuV; gain control on, window $lower..$upper dBuV (the other modules read $((SIGWATCH_OTHER_LEVEL / 100)) dBuV)"
  last_level() { sql "$WORK/status.db" "SELECT nivelRF FROM siglevel WHERE dirTralun = $kop AND freq > 0 AND estado = 79
                                         AND alarmas = 0 ORDER BY idSigLevel DESC LIMIT 1" 2>/dev/null; }
  # Inside, and the daemon's copy of KOP_12 holds the setting that gives it.
  inside() {
    running "$SIGWATCH_PID" || return 1
    local l
    l=$(last_level)
    [ -n "$l" ] && [ "$l" -gt $((lower * 100)) ] && [ "$l" -lt $((upper * 100)) ] &&
      [ "$(count "SELECT valor FROM variableModulo WHERE dirTralun = '$kop' AND alias = 'atte'")" = \
        $(((l - SIGWATCH_KOP_LEVEL0) / SIGWATCH_KOP_STEP)) ]
  }
  if step_wait "level brought back into its window" "a reading of module $kop inside $lower..$upper dBuV and KOP_12 holding its setting" inside; then
    say "  level brought back into its window: $(($(last_level) / 100)) dBuV, KOP_12 of module $kop now" \
      "$(count "SELECT valor FROM variableModulo WHERE dirTralun = '$kop' AND alias = 'atte'")"
    grep -h "nuevaAtenuacion\|dentro rango CAG" "$WORK/sigwatch.syslog" 2>/dev/null | grep -v "CASI" |
      grep "modulo:\? $kop[:. ]" | sed 's/^[0-9] /  log: /' | head -4 || true
    step_ok "level brought back into its window"
  else
    last_lines 5 "$WORK/sigwatch.out" "$WORK/sigwatch.syslog" | sed 's/^/  /' || true
    step_failed "level brought back into its window" "$WAITED; last level $(last_level), sigwatch $(running "$SIGWATCH_PID" && echo running || echo 'NOT running')"
  fi
  model=$(sql "$WORK/config.db" "SELECT valor FROM configuracion WHERE nombre = 'siglevelctl_modelolector'")
  if [ "$model" = "$UNIT_MODEL" ]; then model="$model, the model configured"; else
    model="$model, stored by sigwatch in place of the configured $UNIT_MODEL"
  fi
  say "  $(sql "$WORK/status.db" "SELECT count(*) FROM siglevel WHERE freq > 0") level readings stored;" \
    "unit model the detector reports: $model"
}
