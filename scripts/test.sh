#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all.
#   --build-only   stop after the build (one program then runs with ctest -R, as the README says)
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
case "${1:-}" in
  '') ;;
  --build-only) build_only=1 ;;
  *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
bash scripts/check-layers.sh
jobs=$(nproc)
start=$(date +%s)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRIVELA_SANITIZE=ON -DRIVELA_TESTS=ON -DRIVELA_BENCH=OFF >/dev/null
bash scripts/check-readme-layers.sh build/test
cmake --build build/test -j "$jobs"
built=$(date +%s)
if [ "$build_only" = 1 ]; then
  echo "build: $((built - start)) s (build/test; a program's tests: ctest --test-dir build/test -R '^NAME\$')"
  exit 0
fi
ctest --test-dir build/test --output-on-failure -j "$jobs"
done_=$(date +%s)
echo "build: $((built - start)) s, tests: $((done_ - built)) s"
