#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a session bus of its own where the secret service's name belongs to
# a program that never answers (the first argument: rivela_silent_secret_service), as
# when the keyring daemon hangs. The program and the bus go when the command ends.
# Usage: with-silent-secret-service.sh SILENT-SERVICE COMMAND [ARG...]
set -eu
if [ -z "${RIVELA_SILENT_BUS:-}" ]; then
  for tool in dbus-run-session gdbus; do
    command -v "$tool" >/dev/null || { echo "with-silent-secret-service: $tool is missing" >&2; exit 1; }
  done
  RIVELA_SILENT_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
unset RIVELA_SILENT_BUS
silent=$1
shift
home=$(mktemp -d)
mkdir -m 700 "$home/run"
# No real keyring is started or touched, should the bus try to start one.
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
"$silent" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
# Waits for the name without asking the bus to start the real service for it.
gdbus wait --session --timeout 20 org.freedesktop.secrets
status=0
"$@" || status=$?
trap - EXIT
cleanup
exit "$status"
