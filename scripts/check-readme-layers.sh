#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the README's table of targets disagrees with CMake: every library of ours
# needs a row, and a row's "depends on" column must name exactly the targets of ours that
# the row's target links directly (target_link_libraries, public or private). Outside
# libraries in that column are prose and not compared. It then runs itself on three wrong
# tables (a dependency left out, one added, a row taken away) and fails unless each of them
# fails, so that a check that no longer reads the table cannot pass unnoticed.
# Usage: check-readme-layers.sh [BUILD_DIR]   (default build/test)
# CMake's dependency graph comes from BUILD_DIR/layers/deps.dot, written here by a second
# configure (--graphviz, under two seconds) when missing or older than a CMake file.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
dot=$build/layers/deps.dot

mkdir -p "$build/layers"
# The graph alone, not a file per target.
printf 'set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n' \
  >"$build/CMakeGraphVizOptions.cmake"
if [[ ! -s $dot ]] || [[ -n $(find . -path ./build -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -newer "$dot" -print -quit) ]]; then
  generator=()
  [[ -f $build/CMakeCache.txt ]] || generator=(-G Ninja)
  cmake -S . -B "$build" "${generator[@]}" --graphviz="$dot" >/dev/null
fi

# "target dep dep ..." per target of ours, from the graph's edges. Build-order edges to
# programs (add_dependencies) and test programs are left out.
links=$(awk '
  /\[ label = "/ { n = $0; sub(/.*label = "/, "", n); sub(/".*/, "", n)
                   s = $0; sub(/.*shape = /, "", s); sub(/ .*/, "", s); shape[n] = s }
  /->/ && /\/\// { e = $0; sub(/.*\/\/ /, "", e); split(e, p, " -> "); from[++k] = p[1]; to[k] = p[2] }
  END {
    for (i = 1; i <= k; ++i)
      if (from[i] ~ /^rivela/ && from[i] !~ /_tests$/ && to[i] ~ /^rivela/ && shape[to[i]] != "egg")
        deps[from[i]] = deps[from[i]] " " to[i]
    for (n in shape)
      if (n ~ /^rivela/ && n !~ /_tests$/ && (shape[n] == "octagon" || shape[n] == "pentagon" || n in deps))
        print n (shape[n] == "octagon" || shape[n] == "pentagon" ? " lib" : " exe") deps[n]
  }' "$dot")

# Compares a README with the graph; prints each disagreement, answers their count.
check() {
  awk -v links="$links" '
    function sorted(list,   a, n, i, j, t, out) {
      n = split(list, a, " ")
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      out = ""; for (i = 1; i <= n; ++i) if (a[i] != "") out = out " " a[i]
      return out
    }
    function ours(cell,   out, m) {
      out = ""
      while (match(cell, /`rivela[-_][a-z_-]*`/)) {
        m = substr(cell, RSTART + 1, RLENGTH - 2); out = out " " m; cell = substr(cell, RSTART + RLENGTH)
      }
      return out
    }
    BEGIN {
      n = split(links, lines, "\n")
      for (i = 1; i <= n; ++i) {
        c = split(lines[i], f, " "); name = f[1]; kind[name] = f[2]; d = ""
        for (j = 3; j <= c; ++j) d = d " " f[j]
        want[name] = sorted(d)
      }
    }
    /^\| target \| folder \| depends on \|/ { table = 1; next }
    table && !/^\|/ { table = 0 }
    table && /^\|---/ { next }
    table {
      split($0, cols, "|")
      t = ours(cols[2]); split(t, names, " ")
      for (k in names) {
        row[names[k]] = 1
        if (!(names[k] in want)) { print "README: a row for " names[k] ", which CMake does not build"; ++bad; continue }
        got = sorted(ours(cols[4]))
        if (got != want[names[k]])
          { print "README: " names[k] " depends on" (got == "" ? " nothing of ours" : got) " in the table, on" (want[names[k]] == "" ? " nothing of ours" : want[names[k]]) " in CMake"; ++bad }
      }
    }
    END {
      for (name in kind) if (kind[name] == "lib" && !(name in row)) { print "README: no row for " name; ++bad }
      exit bad > 0
    }' "$1"
}

if ! check README.md; then
  echo "layers: the README's table of targets disagrees with CMake (scripts/check-readme-layers.sh)"
  exit 1
fi

# The three wrong tables.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed -E '/^\| `rivela_render` /s/`rivela_measure`, //' README.md >"$tmp/missing-dependency.md"
sed -E '/^\| `rivela_mesh` /s/\| ([^|]*)\|$/| \1, `rivela_scheme` |/' README.md >"$tmp/extra-dependency.md"
sed -E '/^\| `rivela_webbridge` /d' README.md >"$tmp/missing-row.md"
for wrong in "$tmp"/*.md; do
  if cmp -s README.md "$wrong" || check "$wrong" >/dev/null; then
    echo "layers: the table check passed a wrong table ($(basename "$wrong" .md)): the check itself is broken"
    exit 1
  fi
done
