# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/main.sh (and by the test of its interactive start): what every
# start of rivela here shares, decided once whichever way it then runs.

# This file, for the processes that source it again (the watcher of a bounded group).
rivela_start_script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")

# How the case list's web page (Chromium inside Qt WebEngine) runs. Chromium refuses
# to run as root with its sandbox, so as root the page runs without it, and the user
# is told. A normal user keeps the sandbox.
rivela_page_engine() {
  if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
    echo "rivela: running as root, so the case list's web page runs without Chromium's sandbox;" \
      "the page comes from the case service, and as a normal user the sandbox keeps it apart from this system." >&2
  fi
}

# rivela_standin SCRATCH PROGRAM ARGUMENTS...: starts the case-service stand-in, which
# prints its business domain (http://127.0.0.1:PORT/rvmds) first, into SCRATCH/standin.out;
# sets standin (its process) and base (http://127.0.0.1:PORT). A stand-in that could not
# write that line (SCRATCH full or not writable) ends, and the cause is named.
rivela_standin() {
  local scratch=$1 domain
  shift
  "$@" >"$scratch/standin.out" &
  standin=$!
  for _ in $(seq 100); do
    if [ -s "$scratch/standin.out" ] || ! rivela_process_runs "$standin"; then break; fi
    sleep 0.1
  done
  domain=$(head -n 1 "$scratch/standin.out" 2>/dev/null || true)
  case "$domain" in
    http://127.0.0.1:*/rvmds) ;;
    *)
      if ! rivela_folder_takes "$scratch"; then
        echo "rivela: the temporary folder $scratch is full or not writable (TMPDIR: ${TMPDIR:-/tmp});" \
          "the stand-in's address could not be written there" >&2
      else
        echo "rivela: the stand-in did not start" >&2
      fi
      return 1 ;;
  esac
  base=${domain%/rvmds}
}

# rivela_folder_takes FOLDER: whether a few kilobytes can be written into the folder.
rivela_folder_takes() {
  local probe="$1/.rivela-probe.$$" taken=0
  { printf '%8192s' '' >"$probe"; } 2>/dev/null || taken=1
  rm -f "$probe"
  return "$taken"
}

# rivela_process_runs PID: whether the process runs (one that has ended but not been taken
# back by its parent counts as ended).
rivela_process_runs() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# rivela_end_process PID NAME: ends a process the job started: asked first (and continued,
# should it be stopped), killed after five seconds, and the job says so. A process that
# catches the request and never acts on it (stopped, or stuck in its own end) holds no job open.
rivela_end_process() {
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null || true
  kill -CONT "$1" 2>/dev/null || true
  local until=$(( $(rivela_now_ms) + 5000 ))
  while rivela_process_runs "$1"; do
    if [ "$(rivela_now_ms)" -ge "$until" ]; then
      echo "rivela: $2 did not end within 5 s of being asked; killing it" >&2
      kill -KILL "$1" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  wait "$1" 2>/dev/null || true
}

# rivela_configuration FILE BASE: the configuration rivela reads beside itself, the
# login service in the development environment (plain HTTP), discovered at BASE.
rivela_configuration() {
  cat >"$1" <<INI
[Domain]
UdcDomain=$2
[Login]
APIType=4
MccAddress_4=$2
INI
}

# rivela_road_time_scale [LOADAVG] [CORES]: how far the road's stage limits widen on this
# machine. The limits only catch a road that hangs, and a machine busy with other work
# stretches every stage alike: 1 plus twice the load per core (the larger of the last
# minute's and the last five minutes'), at most 10, so a stage that hangs still fails
# within minutes. LOADAVG and CORES default to /proc/loadavg and nproc. Written in the C
# notation whatever the locale: the road reads nothing else.
rivela_road_time_scale() {
  LC_ALL=C awk -v cores="${2:-$(nproc)}" '{ load = $1 > $2 ? $1 : $2; s = 1 + 2 * load / cores; if (s > 10) s = 10; printf "%.1f\n", s }' \
    "${1:-/proc/loadavg}"
}

# rivela_road_bound SCALE LIMITS: the seconds the whole road may take, its stage limits
# (LIMITS seconds in all, as `rivela-road --stage-limits` prints them) and two minutes for
# its start and its end, all widened SCALE times.
rivela_road_bound() {
  rivela_widened "$1" "$(( $2 + 120 ))"
}

# rivela_road_start_bound SCALE: the seconds the road may take to write its first stage (its
# X server up, the road started): a minute, widened SCALE times, as its end is given.
rivela_road_start_bound() {
  rivela_widened "$1" 60
}

# rivela_widened SCALE SECONDS: SECONDS widened SCALE times (never narrowed), in whole seconds
# rounded up, in the C notation whatever the locale.
rivela_widened() {
  LC_ALL=C awk -v scale="$1" -v seconds="$2" \
    'BEGIN { if (scale < 1) scale = 1; b = scale * seconds; printf "%d\n", int(b) + (b > int(b)) }'
}

# rivela_bounded SECONDS START STAGEFILE PROGRAM ARGUMENTS...: runs the program in a session
# of its own, so that everything it starts (the road's page engine, the X server of xvfb-run)
# is one process group, and sets bounded_group to it while it runs. When the program ends,
# or SECONDS after it started, or START seconds after it started while the road's STAGEFILE
# is still empty (a start that hangs, its X server stopped say), or past the second
# STAGEFILE names on its line "by SECOND" (its stage's widened limit and the time to tell
# its failure and end: a road stopped or hung where its own limits do not reach), whichever
# comes first, every process left in the group is ended (a stopped one too). Cut at a bound,
# it says where the program stood (the first line of STAGEFILE) and answers 124; else the
# program's own status. The group also ends when the shell that started it is gone, however
# it went (a runner's SIGKILL to the job's group reaches no other session): a watcher in the
# group ends the group then.
rivela_bounded() {
  local bound=$1 start=$2 stages=$3 until started status=0
  shift 3
  local seconds
  for seconds in "$bound" "$start"; do
    case "$seconds" in
      '' | *[!0-9]*) echo "rivela: no bound in seconds: \"$seconds\"" >&2; return 2 ;;
    esac
  done
  started=$(rivela_now_ms)
  until=$(( started + bound * 1000 ))
  # A background job of a shell without job control leads no group, so setsid makes the
  # session in place: its id is the job's, and the watcher's $$.
  setsid bash -c 'source "$1" && rivela_watch_job "$2" & shift 2 && exec "$@"' \
    rivela-bounded "$rivela_start_script" "$$" "$@" &
  bounded_group=$!
  while kill -0 "$bounded_group" 2>/dev/null; do
    local now by= why=
    now=$(rivela_now_ms)
    [ -s "$stages" ] && by=$(sed -n 's/^by \([0-9]\{1,15\}\)$/\1/p' "$stages" 2>/dev/null)
    if [ -n "$by" ] && [ "$now" -gt $((by * 1000)) ]; then
      why="not on within its stage's limit"
    elif [ ! -s "$stages" ] && [ "$now" -ge $((started + start * 1000)) ]; then
      why="not started within its start's bound of $start s"
    elif [ "$now" -ge "$until" ]; then
      why="not over within its bound of $bound s"
    fi
    if [ -n "$why" ]; then
      echo "road: $why, $(rivela_where "$stages"); ending it and all it started" >&2
      rivela_end_group "$bounded_group"
      wait "$bounded_group" 2>/dev/null || true
      bounded_group=
      return 124
    fi
    sleep 0.2
  done
  wait "$bounded_group" || status=$?
  rivela_end_group "$bounded_group"
  bounded_group=
  return "$status"
}

# rivela_watch_job JOB: run in the background by the leader of a bounded group: once the
# process JOB is gone, ends every other process of the group (asked, continued, killed after
# five seconds), then itself. Until then a request to end ends it alone, as the group's own.
rivela_watch_job() {
  exec </dev/null >/dev/null 2>&1
  while rivela_process_runs "$1"; do sleep 0.5; done
  trap '' TERM INT HUP
  local group me=$BASHPID
  group=$(ps -o pgid= -p "$me" | tr -d ' ')
  kill -TERM -- "-$group"
  kill -CONT -- "-$group"
  local until=$(( $(rivela_now_ms) + 5000 ))
  while [ "$(rivela_now_ms)" -lt "$until" ] &&
    ps -e -o pid=,ppid=,pgid=,stat= |
    awk -v group="$group" -v me="$me" '$3 == group && $1 != me && $2 != me && $4 !~ /^Z/ { found = 1 } END { exit !found }'; do
    sleep 0.1
  done
  kill -KILL -- "-$group"
}

# rivela_now_ms: milliseconds of the clock (its decimal sign, the locale's, dropped).
rivela_now_ms() {
  local micro=${EPOCHREALTIME//[!0-9]/}
  echo $((micro / 1000))
}

# rivela_where STAGEFILE: the road's line in it and how long ago it wrote it.
rivela_where() {
  if [ -s "$1" ]; then
    echo "$(head -n 1 "$1") (written $(( $(date +%s) - $(stat -c %Y "$1") )) s before)"
  else
    echo "before its first stage"
  fi
}

# rivela_end_group GROUP: ends every process of the group still running: asked first (and
# continued, should one be stopped), killed after five seconds. A process that has ended
# but not been taken back by its parent counts as ended.
rivela_end_group() {
  [ -n "$1" ] || return 0
  kill -TERM -- "-$1" 2>/dev/null || return 0
  kill -CONT -- "-$1" 2>/dev/null || true
  rivela_group_ends "$1" 5000 && return 0
  kill -KILL -- "-$1" 2>/dev/null || true
  rivela_group_ends "$1" 5000 && return 0
  echo "rivela: processes of the group $1 outlive SIGKILL" >&2
  return 1
}

# rivela_group_ends GROUP MS: whether every process of the group has ended within MS.
rivela_group_ends() {
  local until=$(( $(rivela_now_ms) + $2 ))
  while rivela_group_runs "$1"; do
    [ "$(rivela_now_ms)" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# rivela_group_runs GROUP: whether a process of the group still runs.
rivela_group_runs() {
  ps -e -o pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}
