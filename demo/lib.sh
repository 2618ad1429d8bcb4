# Shell functions shared by the demo and the benchmark (sourced, not run).
#
# They build the simulated rack, create the three databases from the schema,
# start the rack and the daemon in the background and stop what they started.
# Processes started here are recorded in HEADEND_PIDS; stop_started ends them
# (call it from an EXIT trap).

HEADEND_PIDS=()

say() { printf '%s\n' "$*"; }

# The steps of a story and their outcome. Each wait of a step has its own
# bound, generous enough for a loaded machine or a slow board
# (DEMO_STEP_SECONDS, default 300), never a budget shared by the whole story.
#   step_wait <name> <what> <command>...  waits for the step's condition;
#       false after the bound, with WAITED set to "waited N s for <what>"
#   step_ok <name>, step_failed <name> <why>  the step's outcome; a failed
#       step is named on the error stream at once
#   step_interrupted <status>  when the run stops inside a step (a command
#       failed, a program ended), that step failed with what it waited for
#   steps_verdict  one line per step; fails when one failed
#   steps_plan <name>...  the story's steps in order: a run that stopped
#       early (steps_stopped) lists those it did not reach as "not run"
#   peer_add <name> <pid>  a peer the story leans on (the simulated rack, the
#       modem, snmptrapd, a program), by the name a failed step gives it
#   step_needs <step> <peer>...  the peers a step waits on: its wait ends as
#       soon as one of them is gone, and its failure names the peers gone
STEP_SECONDS=${DEMO_STEP_SECONDS:-300}
STEPS=()
STEPS_FAILED=0
STEPS_PLANNED=()
STEPS_STOPPED=0
CURRENT_STEP=
CURRENT_WAIT=
WAITED=
declare -gA PEER_PID=()
PEER_NAMES=()
declare -gA STEP_NEEDS=()
peer_add() {
  [ -n "${PEER_PID[$1]:-}" ] || PEER_NAMES+=("$1")
  PEER_PID[$1]=$2
}
step_needs() {
  local step=$1 IFS='|'
  shift
  STEP_NEEDS[$step]="$*"
}
# peers_gone [<peer>...]: the named peers (every one when none is named) that
# are no longer running, apart by ", ".
peers_gone() {
  local name out=""
  [ "$#" -gt 0 ] || set -- "${PEER_NAMES[@]}"
  for name in "$@"; do
    [ -n "${PEER_PID[$name]:-}" ] || continue
    running "${PEER_PID[$name]}" || out+="${out:+, }$name"
  done
  printf '%s' "$out"
}
# The peers a step waits on, gone (every peer gone when it names none).
step_peers_gone() {
  local -a needs=()
  [ -z "${STEP_NEEDS[$1]:-}" ] || IFS='|' read -r -a needs <<<"${STEP_NEEDS[$1]}"
  if [ "${#needs[@]}" -gt 0 ]; then peers_gone "${needs[@]}"; else peers_gone; fi
}
PEER_GONE=
step_check() {
  "$@" && return 0
  [ -n "${STEP_NEEDS[$CURRENT_STEP]:-}" ] || return 1
  PEER_GONE=$(step_peers_gone "$CURRENT_STEP")
  [ -n "$PEER_GONE" ]
}
step_wait() {
  local name=$1 what=$2 started=$SECONDS
  shift 2
  CURRENT_STEP=$name CURRENT_WAIT=$what WAITED= PEER_GONE=
  if wait_for "$STEP_SECONDS" step_check "$@"; then
    [ -n "$PEER_GONE" ] || return 0
    WAITED="stopped waiting for $what after $((SECONDS - started)) s: $PEER_GONE gone (not running)"
    return 1
  fi
  WAITED="waited $STEP_SECONDS s for $what"
  return 1
}
step_ok() {
  STEPS+=("ok      $1")
  CURRENT_STEP=
}
step_failed() {
  local why=$2 gone
  gone=$(step_peers_gone "$1")
  [ -z "$gone" ] || [[ "$why" == *"gone (not running)"* ]] || why+="; gone (not running): $gone"
  STEPS+=("FAILED  $1: $why")
  STEPS_FAILED=$((STEPS_FAILED + 1))
  CURRENT_STEP=
  printf 'FAILED  %s: %s\n' "$1" "$why" >&2
}
step_interrupted() {
  STEPS_STOPPED=1
  [ -n "$CURRENT_STEP" ] || return 0
  step_failed "$CURRENT_STEP" "the run stopped (exit status $1) while it waited for $CURRENT_WAIT"
}
steps_plan() { STEPS_PLANNED=("$@"); }
steps_verdict() {
  local s p done notrun=0
  for s in "${STEPS[@]}"; do printf '%s\n' "$s"; done
  if [ "$STEPS_STOPPED" = 1 ]; then
    for p in "${STEPS_PLANNED[@]}"; do
      done=0
      for s in "${STEPS[@]}"; do [ "${s:8}" != "$p" ] && [[ "${s:8}" != "$p: "* ]] || { done=1; break; }; done
      [ "$done" = 1 ] || { printf 'not run %s\n' "$p"; notrun=$((notrun + 1)); }
    done
  fi
  printf '%d steps, %d failed%s\n' "${#STEPS[@]}" "$STEPS_FAILED" "$([ "$notrun" = 0 ] || echo ", $notrun not run")"
  [ "$STEPS_FAILED" = 0 ] && [ "$notrun" = 0 ]
}
# last_lines <n> <file>...: the last n lines of each file that exists, each
# under its name.
last_lines() {
  local n=$1 f
  shift
  for f in "$@"; do
    [ -s "$f" ] || continue
    say "--- last lines of ${f##*/}"
    tail -n "$n" "$f"
  done
}
fail() { printf 'error: %s\n' "$*" >&2; exit 1; }

# build_tool <project-source> <build-dir> <target>...: configures and builds a
# small CMake project of the demo or the benchmark.
build_tool() {
  local src=$1 dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEADEND_TESTS=OFF >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; fail "cannot configure $src"; }
  cmake --build "$dir" -j "${JOBS:-4}" --target "$@" >>"$dir.log" 2>&1 ||
    { tail -40 "$dir.log" >&2; fail "cannot build $* from $src"; }
}

# build_rack <source-root> <build-dir>: builds the simulated rack with its
# module models (simrack), from the system's own build without the tests,
# and prints its path. A build with the tests already holds it.
build_rack() {
  local root=$1 dir=$2/rack
  if [ -x "$2/tests/support/rack/simrack" ]; then
    printf '%s\n' "$2/tests/support/rack/simrack"
    return
  fi
  build_tool "$root" "$dir" simrack
  printf '%s\n' "$dir/tests/support/rack/simrack"
}

# build_pacer <source-root> <build-dir>: builds the benchmark's pacer (the
# timing of the board's serial line between the daemon and the simulated
# rack) and prints its path. A build with the tests already holds it.
build_pacer() {
  local root=$1 dir=$2/bench-tools
  if [ -x "$2/tests/bench/bench-tools/pacer" ]; then
    printf '%s\n' "$2/tests/bench/bench-tools/pacer"
    return
  fi
  build_tool "$root/bench/tools" "$dir" pacer
  printf '%s\n' "$dir/pacer"
}

# start_paced_line <pacer> <root> <rack-line>: the daemon's bus device
# <root>/dev/tralun as a line paced at the speed the daemon sets (9600 baud
# on the board) in front of the rack's line.
start_paced_line() {
  mkdir -p "$2/dev"
  rm -f "$2/dev/tralun"
  start_bg "$2/pacer.log" "$1" --rack "$3" --link "$2/dev/tralun"
  peer_add pacer "$STARTED_PID"
  wait_for 60 test -L "$2/dev/tralun" || { cat "$2/pacer.log" >&2; fail "the pacer did not start"; }
}

# si_summary <source-root> <build-dir> <root>: one line per NIT and SDT file
# the daemon wrote under <root>/tmp/ucontrol, with what the SI checker
# (libdvbpsi) reads in it: network, transport streams, services.
si_summary() {
  local check=$2/rack/tests/support/si_checker/si_check dir=$3/tmp/ucontrol f found=0
  [ ! -x "$2/tests/support/si_checker/si_check" ] || check=$2/tests/support/si_checker/si_check
  [ -x "$check" ] || build_tool "$1" "$2/rack" si_check
  for f in "$dir"/archivo_NIT_* "$dir"/archivo_SDT_*; do
    [ -f "$f" ] || continue
    found=1
    if [ -x "$check" ]; then
      "$check" "$f" | sed "s|^$dir/|  |" || true
    else
      say "  ${f#"$dir"/}: $(wc -c <"$f") bytes (SI checker not built)"
    fi
  done
  [ "$found" = 1 ] || say "  no NIT or SDT file written (no module of the rack takes part in SI)"
}

# make_databases <source-root> <dir> [sample-config.sql]: creates config.db,
# tralun.db and status.db in <dir> from the schema, and loads the sample
# configuration into config.db.
make_databases() {
  local root=$1 dir=$2 sample=${3:-}
  local name
  for name in config tralun status; do
    rm -f "$dir/$name.db"
    sqlite3 -bail "$dir/$name.db" <"$root/db/schema/$name.sql" || fail "cannot create $dir/$name.db"
  done
  if [ -n "$sample" ]; then
    sqlite3 -bail "$dir/config.db" <"$sample" || fail "cannot load $sample"
  fi
}

# sql <database> <statement>: runs one statement with the sqlite3 tool; waits
# up to 5 s for the daemon's locks.
sql() {
  sqlite3 -bail -cmd ".timeout 5000" "$1" "$2"
}

# rack_module_args <modules-file>: the simrack options for the modules listed
# one per line as "address type sub-model" (# starts a comment).
rack_module_args() {
  local address type sub rest
  while read -r address type sub rest; do
    case $address in '' | \#*) continue ;; esac
    printf -- '--module\n%s:%s:%s\n' "$address" "$type" "${sub:-0}"
  done <"$1"
}

# start_bg <log> <command>...: starts a command in the background, output to
# <log>; its process id is recorded and left in STARTED_PID.
start_bg() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  STARTED_PID=$!
  HEADEND_PIDS+=("$STARTED_PID")
}

# wait_for <seconds> <command>...: runs the command every 0.2 s until it
# succeeds; false after <seconds>.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# start_rack <rack-program> <dir> <modules-file> [extra options]: starts the
# rack with the listed modules; sets RACK_LINE to its line (pty slave).
start_rack() {
  local program=$1 dir=$2 modules=$3
  shift 3
  local -a args
  mapfile -t args < <(rack_module_args "$modules")
  rm -f "$dir/rack.path"
  start_bg "$dir/rack.log" "$program" "${args[@]}" --path-file "$dir/rack.path" "$@"
  peer_add "simulated rack" "$STARTED_PID"
  wait_for 60 test -s "$dir/rack.path" || { cat "$dir/rack.log" >&2; fail "the simulated rack did not start"; }
  RACK_LINE=$(<"$dir/rack.path")
}

# prepare_root <dir> [line]: the device files the daemon opens under its root
# (HEADEND_ROOT=<dir>): dev/tralun, a link to the bus line (when given), and
# dev/mem, a
# sparse file standing for the memory device, large enough for the mapping
# of the bus direction pins (one page at 0xFFFFF000).
prepare_root() {
  mkdir -p "$1/dev" "$1/tmp"
  rm -f "$1/dev/tralun"
  [ -z "${2:-}" ] || ln -s "$2" "$1/dev/tralun"
  rm -f "$1/dev/mem"
  truncate -s $((0xFFFFF000 + 4096)) "$1/dev/mem"
}

# running <pid>: true while the process is alive.
running() { kill -0 "$1" 2>/dev/null; }

# stop_started: ends every process started here, newest first, by its id.
stop_started() {
  local i pid
  for ((i = ${#HEADEND_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${HEADEND_PIDS[i]}
    if running "$pid"; then
      kill -TERM "$pid" 2>/dev/null || true
      wait_for 5 eval "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  HEADEND_PIDS=()
}
