#!/usr/bin/env bash
# CPU of the alarm controller vigil per cycle, with every service on.
#   bench/vigil-bench.sh [build-dir]        (default build/demo; make build first)
#
# For each size n the three databases get n modules as the main daemon and
# the RF level controller leave them: n `modulo` rows, per module the CAM,
# BER, output frequency and sync variables among others in `variableModulo`,
# bus statistics, four level readings per module in `siglevel`, n output
# services. The unit is a KRO-310, so all ten services run. vigil runs with
# its clock sped up (the 10 s pause of a cycle lasts 10 s / scale); after
# BENCH_WARMUP cycles its CPU time (user + system, /proc) is measured over
# BENCH_CYCLES cycles. A cycle is counted by the notice the module-count
# checker writes in every check while no module number is configured.
#   cpu/cycle   vigil's CPU time per cycle, in milliseconds
#   per module  the same divided by n, in microseconds (flat when a cycle's
#               work grows no faster than the rows it reads)
#
# Environment: BENCH_MODULES (default "8 64 256"), BENCH_CYCLES (default 50),
# BENCH_WARMUP (default 5), BENCH_TIME_SCALE (default 1000), BENCH_KEEP=1
# keeps the work folders.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/demo}" && pwd)
# shellcheck source=demo/lib.sh
. "$ROOT/demo/lib.sh"

SIZES=${BENCH_MODULES:-8 64 256}
CYCLES=${BENCH_CYCLES:-50}
WARMUP=${BENCH_WARMUP:-5}
SCALE=${BENCH_TIME_SCALE:-1000}
VIGIL=$BUILD/vigil/vigil
[ -x "$VIGIL" ] || fail "vigil is not built: $VIGIL is missing"
command -v sqlite3 >/dev/null || fail "the sqlite3 tool is missing (Debian package sqlite3)"

WORKS=()
cleanup() {
  stop_started
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    say "Work folders kept: ${WORKS[*]:-}"
  elif [ ${#WORKS[@]} -gt 0 ]; then
    rm -rf "${WORKS[@]}"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# fill <dir> <n>: the rows of n modules.
fill() {
  local dir=$1 n=$2
  local seq="WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $n)"
  sql "$dir/tralun.db" "
    $seq INSERT INTO modulo (idModulo, status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, idModelo,
           modelo, intentosEnvioRealizadosTralunUltimoPeriodo, intentosEnvioFallidosTralunUltimoPeriodo)
         SELECT i, 0, 0, 0, i, 8, 0, 'KOP', 40, 1 FROM n;
    $seq, v(t, valor, alias) AS (VALUES ('ZOX9_71', '0', 'cam'), ('ZOX9_25', '010106', 'ber'),
           ('KOP_3', '474', 'fout'), ('KOP_5', '1', 'sync'), ('KOP_12', '20', 'atte'), ('KOP_13', '1', ''),
           ('KOP_14', '2', ''), ('KOP_15', '3', ''), ('KOP_16', '4', ''), ('KOP_24', '0', ''))
         INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) SELECT t, i, valor, alias FROM n, v;
    INSERT INTO tralunStats (time, totalIntentosEnvio, totalIntentosFallidos, periodoIntentosEnvio,
           periodoIntentosFallidos) VALUES (1000, 4000, 20, 4000, 20), (1030, 8000, 40, 4000, 20);
    $seq INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status) SELECT 100 + i, i, i, 1 FROM n;"
  sql "$dir/status.db" "
    $seq, r(k) AS (VALUES (0), (1), (2), (3))
         INSERT INTO siglevel (time, dirTralun, freq, digital, nivelLoop, temperatura)
         SELECT 10000 + k * $n + i, i, 474, 0, 7000, 60 FROM n, r;"
  sql "$dir/config.db" "
    INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-310'),
      ('vigil_minnivelsalida_ana', '60'), ('vigil_maxnivelsalida_ana', '80'), ('vigil_maxBER', '020105'),
      ('vigil_HeartbeatTime', '15');
    INSERT INTO configuracion (nombre, valor)
      SELECT 'vigil_enable' || s, '1' FROM (SELECT 'temperatura' AS s UNION ALL SELECT 'tralunstats'
        UNION ALL SELECT 'nummodulos' UNION ALL SELECT 'cam' UNION ALL SELECT 'ber' UNION ALL SELECT 'heartbeat'
        UNION ALL SELECT 'svc' UNION ALL SELECT 'syncadquired' UNION ALL SELECT 'modulealarm'
        UNION ALL SELECT 'nivelsalida');"
}

# cpu_ticks <pid>: user + system time so far, in clock ticks.
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

RESULTS=()
run_size() {
  local n=$1 work pid cycles
  work=$(mktemp -d "${TMPDIR:-/tmp}/headend-vigil-bench-$n.XXXXXX")
  WORKS+=("$work")
  make_databases "$ROOT" "$work"
  fill "$work" "$n"
  HEADEND_ROOT=$work HEADEND_TIME_SCALE=$SCALE HEADEND_LOG_FILE=$work/vigil.syslog \
    start_bg "$work/vigil.out" "$VIGIL" --tralunDB "$work/tralun.db" --configDB "$work/config.db" \
    --statusDB "$work/status.db" --sleepInicial 10 --freqConf 10 --vvv
  pid=$STARTED_PID
  cycles() { grep -c 'No valid modules number configured' "$work/vigil.syslog" 2>/dev/null || true; }
  wait_for 60 eval '[ "$(cycles)" -ge "$WARMUP" ]' || fail "vigil made no cycle ($n modules): $(tail -3 "$work/vigil.out")"
  local c0 t0 c1 t1
  c0=$(cycles)
  t0=$(cpu_ticks "$pid")
  wait_for 300 eval '[ "$(cycles)" -ge "$((c0 + CYCLES))" ]' || fail "vigil too slow ($n modules)"
  t1=$(cpu_ticks "$pid")
  c1=$(cycles)
  running "$pid" || fail "vigil ended ($n modules)"
  kill "$pid" 2>/dev/null || true
  RESULTS+=("$(awk -v n="$n" -v c="$((c1 - c0))" -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { ms = t * 1000 / hz / c; printf "%8d %8d %12.2f %12.1f", n, c, ms, ms * 1000 / n }')")
}

for n in $SIZES; do
  say "vigil with $n modules..."
  run_size "$n"
done
say ""
say " modules   cycles  cpu/cycle ms  per module us"
for r in "${RESULTS[@]}"; do say "$r"; done
