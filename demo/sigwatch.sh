# The RF level controller's part of the demo (sourced by demo/run-demo.sh).
#
# The simulated rack also serves the RF detector (simrack
# --detector-path-file): it measures each KOP module at ten times its output
# frequency, at 40 dBuV plus 2 dB per unit of its attenuation (KOP_12).
# sigwatch_demo sets a gain-control window just above the level of the first
# KOP module, runs sigwatch --test 0 beside tralun, and shows the level
# brought back into its window by the attenuation changes it queued and
# tralun applied.
#
# Uses from run-demo.sh: ROOT, BUILD, WORK, say, sql, count, running,
# start_bg, wait_for. Environment: DEMO_SIGWATCH_TIME_SCALE (clock speed-up
# of sigwatch, default 10: a 5 s pass in 0.5 s), DEMO_SIGWATCH_SECONDS (bound
# of this part, default 60).

# sigwatch_rack_args <dir>: the simrack options that serve the detector.
sigwatch_rack_args() { printf -- '--detector-path-file\n%s\n' "$1/detector.path"; }

# The level the detector reports for a KOP attenuation, in hundredths of a dBuV.
sigwatch_level_of() { echo $((4000 + 200 * $1)); }

sigwatch_demo() {
  local sigwatch=$BUILD/sigwatch/sigwatch kop atte level lower upper bound
  say "== sigwatch (RF level controller)"
  if [ ! -x "$sigwatch" ]; then say "  not built ($sigwatch is missing)"; return 0; fi
  if [ ! -s "$WORK/detector.path" ]; then say "  the simulated rack serves no detector"; return 0; fi
  ln -sfn "$(<"$WORK/detector.path")" "$WORK/dev/rfdetector"
  kop=$(count "SELECT min(idTralun) FROM modulo WHERE idTipoModuloTralun = 8")
  atte=$(count "SELECT valor FROM variableModulo WHERE dirTralun = '$kop' AND alias = 'atte'")
  if [ -z "$kop" ] || [ -z "$atte" ]; then say "  no KOP module with an attenuation to regulate"; return 0; fi
  level=$(sigwatch_level_of "$atte")
  # A 3 dB window starting 1 dB above the module's level: the level is outside.
  lower=$((level / 100 + 1))
  upper=$((level / 100 + 4))
  sql "$WORK/config.db" "DELETE FROM configuracion WHERE nombre LIKE 'siglevelctl_cag%';
    INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_cagactive', '1'), ('siglevelctl_cagentrada', '1'),
      ('siglevelctl_cagmin_ana', '$lower'), ('siglevelctl_cagmax_ana', '$upper')"
  say "  module $kop (KOP): attenuation $atte, level $((level / 100)) dBuV; window $lower..$upper dBuV"
  HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=${DEMO_SIGWATCH_TIME_SCALE:-10} HEADEND_LOG_FILE=$WORK/sigwatch.syslog \
    start_bg "$WORK/sigwatch.out" "$sigwatch" --test 0 --tralunDB "$WORK/tralun.db" --configDB "$WORK/config.db" \
    --statusDB "$WORK/status.db" --vvvv
  SIGWATCH_PID=$STARTED_PID
  last_level() { sql "$WORK/status.db" "SELECT nivelRF FROM siglevel WHERE dirTralun = $kop AND freq > 0 AND estado = 79
                                         AND alarmas = 0 ORDER BY idSigLevel DESC LIMIT 1" 2>/dev/null; }
  inside() {
    running "$SIGWATCH_PID" || return 1
    local l
    l=$(last_level)
    [ -n "$l" ] && [ "$l" -gt $((lower * 100)) ] && [ "$l" -lt $((upper * 100)) ]
  }
  bound=${DEMO_SIGWATCH_SECONDS:-60}
  if wait_for "$bound" inside; then
    say "  level brought back into its window: $(($(last_level) / 100)) dBuV, attenuation of module $kop now" \
      "$(count "SELECT valor FROM variableModulo WHERE dirTralun = '$kop' AND alias = 'atte'")"
    grep -h "nuevaAtenuacion\|dentro rango CAG" "$WORK/sigwatch.syslog" 2>/dev/null | grep -v "CASI" |
      grep "modulo:\? $kop[:. ]" | sed 's/^[0-9] /  log: /' | head -4
    step_ok "level brought back into its window"
  else
    say "  NOT inside its window in time: last level $(last_level), sigwatch" \
      "$(running "$SIGWATCH_PID" && echo running || echo 'NOT running')"
    tail -5 "$WORK/sigwatch.out" "$WORK/sigwatch.syslog" 2>/dev/null | sed 's/^/  /'
    step_failed "level brought back into its window" "not inside in time"
  fi
  say "  $(sql "$WORK/status.db" "SELECT count(*) FROM siglevel WHERE freq > 0") level readings stored;" \
    "unit model from the detector: $(sql "$WORK/config.db" "SELECT valor FROM configuracion WHERE nombre = 'siglevelctl_modelolector'")"
}
