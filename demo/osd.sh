# The OSD sender's part of the demo (sourced by demo/run-demo.sh, which
# provides BUILD, WORK, count, sql and the helpers of demo/lib.sh).
#
# osd_demo: configures one message for the first receiver of the rack, as the
# web front end would, runs osd, and shows its two orders (tuning mode "01",
# OSD_DATA with the page file) and the main daemon transferring the page file
# to the module (the module's OSD_DATA then names the file).
osd_demo() {
  local program=$BUILD/osd/osd receiver file
  [ -x "$program" ] || return 0
  say "== osd (OSD message sender)"
  receiver=$(count "SELECT min(idTralun) FROM modulo WHERE idTipoModuloTralun IN (25, 3, 15)")
  if [ -z "$receiver" ]; then
    say "  no receiver module on the rack to show a message"
    return 0
  fi
  # The order names the fixed path; osd and tralun both find the file under
  # the root.
  file=/tmp/teletex_mod_${receiver}_1.txt
  sql "$WORK/config.db" "INSERT INTO configuracion (nombre, valor) VALUES
    ('msj_osd', '$receiver/1'), ('msj_osd_texto', '$receiver/WELCOME' || char(10) || 'ROOM SERVICE: 9'),
    ('msj_osd_color', '$receiver/3' || char(10) || '7')"
  say "  message for receiver $receiver: \"WELCOME\" (yellow), \"ROOM SERVICE: 9\" (white)"
  HEADEND_ROOT=$WORK HEADEND_LOG_FILE=$WORK/osd.syslog start_bg "$WORK/osd.out" "$program" --webDB "$WORK/config.db" \
    --tralunDB "$WORK/tralun.db"
  local osd_pid=$STARTED_PID
  peer_add osd "$osd_pid"
  queued() { [ "$(count "SELECT count(*) FROM variableModuloModif WHERE dirTralun = $receiver AND idTipoVariableModulo = 'OSD_DATA'")" -gt 0 ] ||
             [ "$(count "SELECT count(*) FROM variableModulo WHERE dirTralun = $receiver AND idTipoVariableModulo = 'OSD_DATA' AND valor = '$file'")" -gt 0 ]; }
  step_wait "OSD page delivered" "osd's orders for receiver $receiver queued" queued || true
  say "  orders queued: $(grep -c '' <<<"$(sql "$WORK/tralun.db" "SELECT 1 FROM variableModuloModif WHERE dirTralun = $receiver")")" \
    "(RVZ_M_SINT 01, OSD_DATA $file)"
  [ -f "$WORK$file" ] && say "  page file: $(wc -c <"$WORK$file") bytes, header $(head -c 6 "$WORK$file" | od -An -tx1 | tr -s ' ')"
  transferred() {
    [ "$(count "SELECT count(*) FROM variableModulo WHERE dirTralun = $receiver AND idTipoVariableModulo = 'OSD_DATA' AND valor = '$file'")" -gt 0 ]
  }
  if step_wait "OSD page delivered" "OSD_DATA of receiver $receiver naming $file" transferred; then
    say "  transferred by tralun: module $receiver now holds OSD_DATA = $file," \
      "RVZ_M_SINT = $(count "SELECT ifnull(max(valor), '?') FROM variableModulo WHERE dirTralun = $receiver AND idTipoVariableModulo = 'RVZ_M_SINT'")"
    step_ok "OSD page delivered"
  else
    step_failed "OSD page delivered" "$WAITED; queue $(count "SELECT ifnull(group_concat(idTipoVariableModulo || '=' || valor || '/' || leidoControlTralun, ' '), 'empty')
          FROM variableModuloModif WHERE dirTralun = $receiver")"
  fi
  kill -TERM "$osd_pid" 2>/dev/null || true
  return 0
}
