# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/main.sh (and by the test of its interactive start): what every
# start of rivela here shares, decided once whichever way it then runs.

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
# sets standin (its process) and base (http://127.0.0.1:PORT).
rivela_standin() {
  local scratch=$1 domain
  shift
  "$@" >"$scratch/standin.out" &
  standin=$!
  for _ in $(seq 100); do
    if [ -s "$scratch/standin.out" ]; then break; fi
    sleep 0.1
  done
  domain=$(head -n 1 "$scratch/standin.out")
  case "$domain" in
    http://127.0.0.1:*/rvmds) ;;
    *) echo "rivela: the stand-in did not start" >&2; return 1 ;;
  esac
  base=${domain%/rvmds}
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
# within minutes. LOADAVG and CORES default to /proc/loadavg and nproc.
rivela_road_time_scale() {
  awk -v cores="${2:-$(nproc)}" '{ load = $1 > $2 ? $1 : $2; s = 1 + 2 * load / cores; if (s > 10) s = 10; printf "%.1f\n", s }' \
    "${1:-/proc/loadavg}"
}
