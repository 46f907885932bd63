#!/bin/sh
# Runs a test binary in a mount namespace of its own, so that the loop disks it mounts (and
# the program it starts) are seen by it and its children alone: programs of tests running
# beside it never find its disks among the machine's, and it never finds theirs. Such tests
# need no lock against each other.
#
# The new namespace starts as a copy of the machine's mount table, which may hold another
# test's loop disk or FUSE file system at that moment; those copies are let go at once (a copy
# kept would hold the other test's disk busy until this one ends). What is left is the
# system's own mounts. Private propagation: nothing mounted here reaches the machine's table.
#
# Without root or a usable unshare the binary runs as it is (its loop tests skip there).
# Usage: run-with-private-mounts.sh <command> [arguments...]
set -eu
# A listing of GoogleTest's cases needs no namespace.
for argument in "$@"; do
  [ "$argument" = --gtest_list_tests ] && exec "$@"
done
if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
  exec "$@"
fi
exec unshare --mount --propagation private -- sh -c '
  # Deepest first (the table lists a mount after the one it stands in); a mount point comes
  # with octal escapes ("\040" for a space), which printf %b reads back.
  awk "{ for (i = 7; i < NF; ++i) if (\$i == \"-\") { print \$5, \$(i + 1), \$(i + 2); break } }" /proc/self/mountinfo |
    tac | while read -r target fstype source; do
      case "$source:$fstype" in
        /dev/loop*:* | *:fuse | *:fuse.*) umount -l "$(printf "%b" "$target")" 2>/dev/null || true ;;
      esac
    done
  exec "$@"
' sh "$@"
