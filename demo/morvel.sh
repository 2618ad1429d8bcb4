# Transmodulators of the Morvel family in the demo; sourced by
# demo/run-demo.sh after demo/lib.sh.
#
# morvel_rack <rack-program> <dir> <modules-file> [rack options]: starts the simulated rack
#   with the listed modules and, after them, the transmodulators below (a
#   ZOX9 and a ZUB9 at firmware 01.82, each with a channel map of three
#   services); the list goes to <dir>/rack-modules.txt, and the alarm
#   controller's expected module count grows by them.
# morvel_summary <dir>: the transmodulators found with their
#   output settings and the services each reports (its item list 1, table
#   listaItemZUB); then, as the web front end would, a new channel map in
#   table ServiciosSalida and a CHANNEL_MAPPING change for the ZOX9, and the
#   services that module reports once it took the map.

# "address type sub-model" of each transmodulator.
MORVEL_MODULES=("10 21 14" "11 21 4")

morvel_rack() {
  local program=$1 dir=$2 modules=$3 m
  shift 3
  {
    cat "$modules"
    echo "# transmodulators (demo/morvel.sh): type 21, sub-model 14 ZOX9, 4 ZUB9"
    for m in "${MORVEL_MODULES[@]}"; do echo "$m"; done
  } >"$dir/rack-modules.txt"
  # The transmodulators make up the demo's output network (NID 12289), whose
  # NIT and SDT the daemon writes.
  sql "$dir/config.db" "UPDATE configuracion SET valor = valor + ${#MORVEL_MODULES[@]} WHERE nombre = 'vigil_nummodulos';
    UPDATE redes SET num_modulos = ${#MORVEL_MODULES[@]}, modo_NIT = 2 WHERE NID = 12289"
  start_rack "$program" "$dir" "$dir/rack-modules.txt" "$@"
}

# morvel_services <tralun.db> [address]: one line per transmodulator with the
# services of its item list 1 ("LCN -> SID name").
morvel_services() {
  local where="tipoItem = 1"
  [ -z "${2:-}" ] || where="$where AND dirTralun = $2"
  sql "$1" "SELECT dirTralun || '|' || replace(Datos, '0x00', '|') FROM listaItemZUB
            WHERE $where ORDER BY dirTralun, idItem" |
    awk -F'|' '
      $1 != dir { if (dir != "") print line; dir = $1; line = "  module " dir " reports:" ; sep = " " }
      { line = line sep "LCN " $4 " -> SID " $3 " \"" $5 "\""; sep = ", " }
      END { if (dir != "") print line; else print "  (no service list read yet)" }'
}

morvel_summary() {
  local dir=$1 db=$1/tralun.db zox row
  say "== Transmodulators (Morvel family)"
  morvel_read() {
    [ "$(sql "$db" "SELECT count(*) FROM modulo m WHERE idTipoModuloTralun = 21 AND
           (SELECT count(DISTINCT dirTralun) FROM listaItemZUB WHERE tipoItem = 1) >= ${#MORVEL_MODULES[@]}
           AND EXISTS (SELECT 1 FROM variableModulo v WHERE v.dirTralun = m.idTralun AND v.alias = 'nid')" \
      2>/dev/null || echo 0)" -ge "${#MORVEL_MODULES[@]}" ]
  }
  if step_wait "transmodulators read with their channel maps" "${#MORVEL_MODULES[@]} transmodulators with their network and service lists" morvel_read; then
    step_ok "transmodulators read with their channel maps"
  else
    step_failed "transmodulators read with their channel maps" "$WAITED"
  fi
  sql "$db" "SELECT printf('  address %d: %s (sub-model %d), firmware %s, output %s kHz, network %s, TSID %s, ONID %s',
         m.idTralun, m.modelo, m.idModelo, m.strFirmware,
         (SELECT valor FROM variableModulo WHERE dirTralun = m.idTralun AND alias = 'fout'),
         (SELECT valor FROM variableModulo WHERE dirTralun = m.idTralun AND alias = 'nid'),
         (SELECT valor FROM variableModulo WHERE dirTralun = m.idTralun AND alias = 'ts_id'),
         (SELECT valor FROM variableModulo WHERE dirTralun = m.idTralun AND alias = 'on_id'))
       FROM modulo m WHERE idTipoModuloTralun = 21 ORDER BY idTralun"
  say "  channel maps as read at start (service lists):"
  morvel_services "$db"

  zox=$(sql "$db" "SELECT min(idTralun) FROM modulo WHERE idTipoModuloTralun = 21 AND modelo = 'ZOX9'")
  if [ -z "$zox" ]; then
    say "  no ZOX9 module to send a channel map to"
    step_failed "channel map sent to a transmodulator" "no ZOX9 module"
    return 0
  fi
  sql "$db" "DELETE FROM ServiciosSalida;
    INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status, Audio, BlockedPIDs, PMT) VALUES
      (501, 21, 1001, 0, 'eng', '', 600), (502, 22, 1002, 0, 'spa', '33+34', 601), (503, 23, 1003, 0, 'fra', '', 602)"
  row=$(sql "$db" "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun)
                   VALUES ('CHANNEL_MAPPING', $zox, '1', '0'); SELECT last_insert_rowid();")
  say "  new channel map for module $zox (ServiciosSalida, CHANNEL_MAPPING queued as row $row):"
  sql "$db" "SELECT '   ' || group_concat('LCN ' || LCN || ' -> SID ' || SID || ' <- input ' || fk_identificadorOSID || ' (' || Audio
                   || CASE WHEN BlockedPIDs != '' THEN ', blocked ' || BlockedPIDs ELSE '' END || ')', ', ')
             FROM ServiciosSalida"
  morvel_sent() {
    [ "$(sql "$db" "SELECT count(*) FROM variableModuloModif WHERE idVariableModuloModif = $row" 2>/dev/null || echo 1)" = 0 ] &&
      grep -q "Module $zox UPDATE CHANNEL MAPPING" "$dir/tralun.syslog" 2>/dev/null
  }
  if ! step_wait "channel map sent to a transmodulator and read back" "queue row $row gone and the daemon's UPDATE CHANNEL MAPPING of module $zox" morvel_sent; then
    grep -h "Channel Mapping" "$dir/tralun.syslog" 2>/dev/null | sed 's/^[0-9] /  log: /' | tail -2 || true
    step_failed "channel map sent to a transmodulator and read back" "$WAITED"
    return 0
  fi
  grep -h "UPDATE CHANNEL MAPPING\|ERROR sending Channel Mapping" "$dir/tralun.syslog" | sed 's/^[0-9] /  log: /' | head -2 || true
  # The module's service list is read again on request (TRANSITEMS), as the
  # web front end asks for it.
  sql "$db" "DELETE FROM listaItemZUB WHERE dirTralun = $zox;
    INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun)
    VALUES ('TRANSITEMS', $zox, '1', '0')"
  morvel_listed() { [ "$(sql "$db" "SELECT count(*) FROM listaItemZUB WHERE dirTralun = $zox AND tipoItem = 1" 2>/dev/null || echo 0)" -ge 3 ]; }
  if step_wait "channel map sent to a transmodulator and read back" "three services in module $zox's service list read back" morvel_listed; then
    say "  channel map the module took (its service list read back):"
    morvel_services "$db" "$zox"
    step_ok "channel map sent to a transmodulator and read back"
  else
    step_failed "channel map sent to a transmodulator and read back" "$WAITED"
  fi
}
