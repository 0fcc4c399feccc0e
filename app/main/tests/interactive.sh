#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's main job as a person with a display meets it, as the user running the
# tests: the stand-in serving the case, rivela itself (not the road driver) beside a
# configuration written and under the page-engine decision made by
# scripts/rivela-start.sh, as scripts/main.sh does, on the display the caller
# provides (xvfb-run). A preloaded agent signs in through the login window, looks at
# the case-list tab (screenshot) and signs out; rivela must then end by itself with 0.
#   interactive.sh ROW RIVELA STANDIN CASE AGENT SCREENS
#   ROW  works           the case list's page loads and is drawn
#        second-doctor   the same as the demo's second doctor, who chooses a 院区 and a
#                        科室 and whose role has a case list of its own address
#        helper-missing  the page engine's helper program is missing: the tab says why
#        root-sandbox    as root with Chromium's sandbox left on (skipped, 77, for others)
set -euo pipefail
row=$1 rivela=$2 standin_program=$3 case_dir=$4 agent=$5 screens=$6
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/rivela-start.sh"
if [ "$row" = root-sandbox ] && [ "$(id -u)" != 0 ]; then
  echo "interactive: not root, nothing to refuse"; exit 77
fi

# A private copy of the program's folder (a hard link of the program), so that the
# configuration beside it is this run's own.
scratch=$(mktemp -d "$(dirname "$rivela")/interactive-$row.XXXXXX")
standin=
trap 'rivela_end_process "$standin" "the stand-in"; rm -rf "$scratch"' EXIT
rivela_standin "$scratch" "$standin_program" --case "$case_dir"
mkdir -p "$scratch/app" "$scratch/home" "$screens"
ln "$rivela" "$scratch/app/rivela" 2>/dev/null || cp "$rivela" "$scratch/app/rivela"
cp -r "$(dirname "$rivela")/resources" "$scratch/app/resources"
rivela_configuration "$scratch/app/resources/Rivela.ini" "$base"

# The decision is the script's alone, whatever the caller's environment says.
unset QTWEBENGINE_DISABLE_SANDBOX
expect=page
case "$row" in
  works) rivela_page_engine ;;
  second-doctor) rivela_page_engine
    export RIVELA_AGENT_ACCOUNT=twooffices RIVELA_AGENT_HOSPITAL=演示口腔医院 RIVELA_AGENT_OFFICE=正畸科 ;;
  helper-missing) rivela_page_engine; expect=message
    export QTWEBENGINEPROCESS_PATH="$scratch/missing/QtWebEngineProcess" ;;
  root-sandbox) expect=message ;;
  *) echo "interactive: unknown row $row" >&2; exit 2 ;;
esac

status=0
XDG_CONFIG_HOME="$scratch/home" XDG_CACHE_HOME="$scratch/home" XDG_DATA_HOME="$scratch/home" \
  RIVELA_AGENT_EXPECT=$expect RIVELA_AGENT_SHOT="$screens/$row.png" RIVELA_AGENT_RESULT="$scratch/result" \
  LD_PRELOAD="$agent" timeout -s KILL 150 "$scratch/app/rivela" || status=$?
result=$(cat "$scratch/result" 2>/dev/null || echo "no result: the agent never finished")
echo "interactive $row: rivela ended with $status; agent: $result"
[ "$status" = 0 ] && [ "$result" = passed ]
