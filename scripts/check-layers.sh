#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file includes a folder of a higher layer: the folders below are listed
# from the bottom up, and a file may include only its own folder's layer or those under it.
# A file belongs to the longest listed folder its path starts with, so a folder's subfolders
# (core/render/aux, app/service/upload, app/shell/widgets) share its layer. An entry ending
# in * names files by the start of their path instead (the Qt test fixtures set the
# platform's development environment, so they sit above app/platform). A file in no
# listed folder fails too. Test programs sit on top of what they test: tests/ are not read.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  core/geometry core/base core/mesh core/model core/design core/gum core/scheme core/collision
  core/measure core/render
  testing
  app/platform 'testing/Qt*' app/foundation app/service app/login app/shell app/design app/panes app/images
  app/caselist app/main
  tools bench
)

# The layer of a path: the index of the longest listed folder it lies in, or -1.
layer_of() {
  local best=-1 len=0 i
  for i in "${!layers[@]}"; do
    local d=${layers[$i]} pattern
    if [[ $d == *'*' ]]; then d=${d%'*'}; pattern="$d*"; else pattern="$d/*"; fi
    if [[ $1 == $pattern && ${#d} -gt $len ]]; then best=$i; len=${#d}; fi
  done
  echo "$best"
}

declare -A memo
bad=0
while IFS=: read -r file _ inc; do
  [[ -n ${memo[$file]:-} ]] || memo[$file]=$(layer_of "$file")
  target=${inc#*\"}; target=${target%\"*}
  [[ -n ${memo[$target]:-} ]] || memo[$target]=$(layer_of "$target")
  from=${memo[$file]} to=${memo[$target]}
  if (( from < 0 || to < 0 )); then
    echo "layers: $file includes $target: a folder missing from the table in $0"
    bad=1
  elif (( to > from )); then
    echo "layers: $file includes $target (${layers[$to]} sits above ${layers[$from]})"
    bad=1
  fi
done < <(grep -rHn --include='*.h' --include='*.cpp' --exclude-dir=tests -E '^#include "(core|app|testing|tools)/' core app testing tools bench)
exit $bad
