#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a session bus of its own with a fresh secret service (gnome-keyring)
# unlocked for it; the keyring lives in a temporary home, so no real keyring is touched.
# Both go when the command ends.
set -eu
if [ -z "${RIVELA_SECRET_BUS:-}" ]; then
  for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "with-secret-service: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
  RIVELA_SECRET_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
# The password on standard input creates the "login" keyring and unlocks it.
eval "$(printf 'rivela-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
unset RIVELA_SECRET_BUS
"$@"
