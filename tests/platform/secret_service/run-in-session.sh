#!/bin/sh
# Runs a test binary against a private Secret Service: a temporary home with a 0700 runtime
# folder, a D-Bus session of its own and gnome-keyring-daemon with an unlocked login keyring.
# Usage: run-in-session.sh <test binary> [arguments...]
set -eu
# A listing of GoogleTest's cases needs no session.
for argument in "$@"; do
  [ "$argument" = --gtest_list_tests ] && exec "$@"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -m 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_CACHE_HOME="$work/cache" VANDREL_SECRET_SERVICE_SESSION=1
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY 2>/dev/null || true
status=0
dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$@" || status=$?
exit $status
