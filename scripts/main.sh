#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything in release form (the benchmarks
# included), generates the demo case, starts the case-service stand-in on a free
# loopback port serving it, points rivela's configuration file at it and starts
# rivela. With a display the application stays open for the user and the stand-in
# stops when it quits. Without one the doctor's road runs under Xvfb through the
# real windows, a screenshot of each stage goes to build/release/screens/, and the
# exit status is 0 only when every stage was reached.
#   --build-only   stop after the build and the demo case
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
case "${1:-}" in
  '') ;;
  --build-only) build_only=1 ;;
  *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIVELA_TESTS=OFF -DRIVELA_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)"
# The demo case (overwritten on every run; same seed, same files).
build/release/tools/rivela-demo-case --out build/release/demo --images
# Pictures of its first and last steps, drawn headless.
build/release/tools/rivela-render build/release/demo/demo.OS build/release/demo/demo-step0.png --step 0 --orient 6 --jaw 1
build/release/tools/rivela-render build/release/demo/demo.OS build/release/demo/demo-last.png --step -1 --orient 6 --jaw 1
# Review pictures in the case's own orientations: the front view (tooth 11 left of 21,
# upper incisors above the lower), the upper occlusal view (upper jaw alone, incisors
# at the top) and the upper right canine alone, front on, with its virtual root grown
# (pointing away from its cusp).
build/release/tools/rivela-render build/release/demo/demo.OS build/release/demo/demo-front.png --orient 4
build/release/tools/rivela-render build/release/demo/demo.OS build/release/demo/demo-upper-occlusal.png --orient 6 --jaw 1
build/release/tools/rivela-render build/release/demo/demo.OS build/release/demo/demo-root-13.png --orient 4 \
    --grow-roots 1 --tooth 13
# The real patient's case (real.OS beside the demo's files, served as the sixth case),
# built from the shared segmented teeth where they are on this machine.
real_teeth=../shared/data/real-teeth
if [ -d "$real_teeth" ]; then
  build/release/tools/rivela-demo-case --real-teeth "$real_teeth" --out build/release/demo
  build/release/tools/rivela-render build/release/demo/real.OS build/release/demo/real-front.png --orient 4
  build/release/tools/rivela-render build/release/demo/real.OS build/release/demo/real-upper-occlusal.png --orient 6 --jaw 1
else
  rm -f build/release/demo/real.OS
  echo "no real teeth at $real_teeth: the real case is left out"
fi
if [ "$build_only" = 1 ]; then
  echo "built: build/release (benchmarks: bash scripts/bench.sh; demo case: build/release/demo)"
  exit 0
fi

source scripts/rivela-start.sh
app=build/release/app/main
if ! scratch=$(mktemp -d 2>/dev/null); then
  echo "rivela: no folder could be made in the temporary folder ${TMPDIR:-/tmp}: it is full or not writable" >&2
  exit 1
fi
standin=
bounded_group=
# Whatever ends the job, it ends what it started, each within a bound: the road's group, then
# the stand-in (asked, killed after a few seconds should it not end).
trap 'rivela_end_group "$bounded_group" || true
rivela_end_process "$standin" "the stand-in"; rm -rf "$scratch"' EXIT
rivela_standin "$scratch" build/release/tools/rivela-standin --case build/release/demo
rivela_configuration "$app/resources/Rivela.ini" "$base"
# The demo's attachment library as the application's bundle (the case's attachments use it).
mkdir -p "$app/resources/Attachment.bundle" && cp -r build/release/demo/Attachment/. "$app/resources/Attachment.bundle/"
rivela_page_engine

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "rivela: sign in as doctor, password Pa55-秘密 (case service $base)"
  "$app/rivela"
else
  rm -rf build/release/screens
  # The case list's page runs in Chromium: without the GPU under Xvfb.
  export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
  # A busy machine gives a slow road, not a failed one (a given scale is kept).
  export RIVELA_ROAD_TIME_SCALE=${RIVELA_ROAD_TIME_SCALE:-$(rivela_road_time_scale)}
  # The road's own limits run inside it: a road stopped or hung as a whole, or a page engine
  # that does not end, is bounded here, by the same limits widened alike.
  limits=$(timeout 60 "$app/rivela-road" --service "$base" --stage-limits | tail -n 1)
  case "$limits" in
    '' | *[!0-9]*) echo "road: its stage limits are not a number of seconds: \"$limits\"" >&2; exit 1 ;;
  esac
  bound=$(rivela_road_bound "$RIVELA_ROAD_TIME_SCALE" "$limits")
  start_bound=$(rivela_road_start_bound "$RIVELA_ROAD_TIME_SCALE")
  echo "road: stage limits widened ${RIVELA_ROAD_TIME_SCALE} times (load $(cut -d' ' -f1,2 /proc/loadavg) on $(nproc) cores);" \
    "the whole road bounded at $bound s, its start at $start_bound s"
  # The road keeps its remembered accounts and caches to itself.
  XDG_CONFIG_HOME="$scratch/home" XDG_CACHE_HOME="$scratch/home" XDG_DATA_HOME="$scratch/home" \
    LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb \
    rivela_bounded "$bound" "$start_bound" "$scratch/stage" \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$app/rivela-road" --service "$base" --screens build/release/screens \
    --stage-file "$scratch/stage"
  echo "the road: every stage reached (screenshots in build/release/screens)"
fi
