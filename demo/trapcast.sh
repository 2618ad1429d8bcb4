# The SNMP trap sender in the demo (sourced by demo/run-demo.sh, after
# demo/lib.sh): a real notification receiver (snmptrapd) on 127.0.0.1 at a
# free port, trapcast beside the alarm controller with every alarm kind
# listed in SNMP_traps, and at the end the notifications received.
#
# Uses WORK, BUILD, say, sql, start_bg, wait_for and running of the demo.

# demo_trapcast_start: starts the receiver and trapcast (nothing when either
# is missing).
demo_trapcast_start() {
  TRAPCAST_PID=""
  trapcast_prepare || return 0
  HEADEND_ROOT=$WORK HEADEND_TIME_SCALE=${DEMO_TRAPCAST_TIME_SCALE:-4} \
    start_bg "$WORK/trapcast.out" "$TRAPCAST" "$WORK/config.db" "$WORK/status.db" "$WORK/tralun.db"
  TRAPCAST_PID=$STARTED_PID
  peer_add trapcast "$TRAPCAST_PID"
  say "== trapcast (SNMP trap sender) started; notifications go to snmptrapd on 127.0.0.1:$TRAPCAST_PORT"
}

# trapcast_prepare: the receiver (every notification to
# $WORK/snmptrapd/received.txt, one a line: "TRAP <epoch s> <PDU> : " and the
# variables apart by "|"), the unit's tools under the root and the SNMP settings, for trapcast to be started (false when something is missing).
trapcast_prepare() {
  TRAPCAST=$BUILD/trapcast/trapcast
  if [ ! -x "$TRAPCAST" ] || [ ! -x /usr/sbin/snmptrapd ] || [ ! -x /usr/bin/snmptrap ]; then
    say "== trapcast: not started (needs $TRAPCAST, /usr/sbin/snmptrapd and /usr/bin/snmptrap)"
    return 1
  fi
  local port tries=0 dir=$WORK/snmptrapd
  mkdir -p "$dir/persist"
  echo "disableAuthorization yes" >"$dir/snmptrapd.conf"
  while [ $tries -lt 5 ]; do
    tries=$((tries + 1))
    port=$((20000 + RANDOM % 20000))
    SNMPCONFPATH=$dir SNMP_PERSISTENT_DIR=$dir/persist start_bg "$dir/received.txt" /usr/sbin/snmptrapd -f -Lo -n -C -c "$dir/snmptrapd.conf" \
      --disableAuthorization=yes "--persistentDir=$dir/persist" -m "" -M "$dir" -On \
      -F 'TRAP %t %P : %V|%v\n' "udp:127.0.0.1:$port"
    TRAPD_PID=$STARTED_PID
    if wait_for 30 grep -q "NET-SNMP version" "$dir/received.txt" && running "$TRAPD_PID"; then break; fi
    kill -KILL "$TRAPD_PID" 2>/dev/null || true
    TRAPD_PID=""
  done
  if [ -z "${TRAPD_PID:-}" ]; then
    say "== trapcast: not started (snmptrapd did not listen on 127.0.0.1)"
    return 1
  fi
  TRAPCAST_PORT=$port
  peer_add snmptrapd "$TRAPD_PID"
  # The unit's tools under the root: the real trap tool, uname and uptime,
  # and a package tool that knows the unit's software.
  mkdir -p "$WORK/usr/bin" "$WORK/etc" "$WORK/tmp"
  # The trap tool keeps its persistent files in the demo's folder.
  printf '#!/bin/sh\nSNMP_PERSISTENT_DIR=%s exec /usr/bin/snmptrap "$@"\n' "$WORK/snmp" >"$WORK/usr/bin/snmptrap"
  chmod 755 "$WORK/usr/bin/snmptrap"
  ln -sf /usr/bin/uname "$WORK/usr/bin/uname"
  ln -sf /usr/bin/uptime "$WORK/usr/bin/uptime"
  printf '#!/bin/sh\necho "Package: norva-qzt"\necho "Version: 0.1-demo"\n' >"$WORK/usr/bin/ipkg"
  chmod 755 "$WORK/usr/bin/ipkg"
  echo "DEMO0001" >"$WORK/etc/norva_serial"
  sql "$WORK/config.db" "INSERT INTO configuracion (nombre, valor) VALUES
    ('SNMP_activar', '1'), ('SNMP_IP_manager', '127.0.0.1:$port'), ('SNMP_community', 'public'),
    ('SNMP_threshold', '0'), ('SNMP_numero_traps', '1'), ('SNMP_tiempo_entre_traps', '5'),
    ('SNMP_intervalo_estado', '0'), ('SNMP_tiempo_intentos', '20'), ('identifica_LOCALIZACION', 'Demo rack'),
    ('SNMP_traps', 'ColdStart' || char(10) || 'nummodulos' || char(10) || 'tralunstats' || char(10) ||
      'syncadquired' || char(10) || 'nivelsalida' || char(10) || 'modulealarm' || char(10) ||
      'temperatura' || char(10) || 'heartbeat' || char(10) || 'svc' || char(10))"
}

# demo_trapcast_summary: the notifications the receiver got, one a line.
demo_trapcast_summary() {
  [ -n "${TRAPCAST_PID:-}" ] || return 0
  say "== trapcast: notifications received by snmptrapd"
  local prefix=.1.3.6.1.4.1.47231.1.3.2 n
  # The start notification, and the module-count alarm of the pulled module
  # raised ("ON") and cleared ("OFF").
  trapcast_seen() { grep '^TRAP ' "$WORK/snmptrapd/received.txt" | grep -F "$1" | grep -q "$2"; }
  if step_wait "ColdStart at snmptrapd" "the ColdStart notification at snmptrapd" trapcast_seen ".1.3.6.1.6.3.1.1.5.1" "ColdStart\|OID"; then
    step_ok "ColdStart at snmptrapd"
  else
    step_failed "ColdStart at snmptrapd" "$WAITED"
  fi
  if step_wait "pulled module's trap and its recovery at snmptrapd" "the nummodulos ON notification at snmptrapd" trapcast_seen "$prefix.3.1|" '"ON"' &&
     step_wait "pulled module's trap and its recovery at snmptrapd" "the nummodulos OFF notification at snmptrapd" trapcast_seen "$prefix.3.1|" '"OFF"'; then
    step_ok "pulled module's trap and its recovery at snmptrapd"
  else
    step_failed "pulled module's trap and its recovery at snmptrapd" "$WAITED"
  fi
  n=$(grep -c '^TRAP ' "$WORK/snmptrapd/received.txt" || true)
  say "  $(running "$TRAPCAST_PID" && echo running || echo 'NOT running'), ${n:-0} notifications"
  grep '^TRAP ' "$WORK/snmptrapd/received.txt" | awk -v p="$prefix" -F'|' '
    BEGIN {
      name[p ".3.1"] = "nummodulos"; name[p ".3.2"] = "tralunstats"; name[p ".3.3"] = "syncadquired";
      name[p ".3.4"] = "nivelsalida"; name[p ".3.5"] = "modulealarm"; name[p ".3.7"] = "temperatura";
      name[p ".3.8"] = "heartbeat"; name[p ".3.9"] = "svc";
      name[".1.3.6.1.6.3.1.1.5.1"] = "ColdStart"; name[".1.3.6.1.6.3.1.1.5.2"] = "WarmStart";
    }
    {
      kind = $1; sub(/^TRAP [0-9]* */, "", kind); sub(/,.*/, "", kind);
      oid = $2; sub(/^.*OID: /, "", oid);
      vals = "";
      for (i = 3; i <= NF; i++) { v = $i; sub(/^[^=]*= /, "", v); sub(/^STRING: /, "", v); vals = vals (i > 3 ? ", " : "") v; }
      printf "  %s %s (%s)%s\n", kind, (oid in name ? name[oid] : oid), oid, (vals == "" ? "" : ": " vals);
    }'
}
