#!/bin/sh
# Runs a test binary against a private Secret Service: a temporary home with a 0700 runtime
# folder, a D-Bus session of its own and gnome-keyring-daemon with an unlocked login keyring.
# Usage: run-in-session.sh <test binary> [arguments...]
# The bus daemon and the test are ended by the kernel when this script ends, however it ends
# (a test run killed at its limit or by hand leaves no daemon behind); the keyring daemon
# leaves with its bus.
set -eu
# A listing of GoogleTest's cases needs no session.
for argument in "$@"; do
  [ "$argument" = --gtest_list_tests ] && exec "$@"
done
work=$(mktemp -d)
bus=
test=
finish() {
  [ -z "$test" ] || kill -KILL "$test" 2>/dev/null || true
  [ -z "$bus" ] || kill -KILL "$bus" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_CACHE_HOME="$work/cache" VANDREL_SECRET_SERVICE_SESSION=1
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY 2>/dev/null || true

# The daemon writes its address once it listens.
setpriv --pdeathsig KILL dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/run/bus" \
  --print-address=3 3>"$work/address" &
bus=$!
while [ ! -s "$work/address" ]; do
  if ! kill -0 "$bus" 2>/dev/null; then
    echo "run-in-session.sh: dbus-daemon did not start" >&2
    exit 1
  fi
  sleep 0.05
done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/bus"
printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null

setpriv --pdeathsig KILL "$@" &
test=$!
status=0
wait "$test" || status=$?
test=
exit $status
