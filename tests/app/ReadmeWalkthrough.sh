#!/bin/sh
# Replays the walkthrough of README.md ("Command-line modes") as it stands: its commands,
# with the program and the fake cloud tool built in this tree in place of scripts/run.sh and
# the tool's path there, and compares the printed line with the one the README shows.
#   ReadmeWalkthrough.sh <source folder> <vandrel> <vandrel_fake_cloud>
set -eu
source_dir=$1
vandrel=$2
fake_cloud=$3
cd "$source_dir"
commands=$(awk '/<!-- walkthrough -->/ {on = 1; next} on && /^```sh/ {inside = 1; next} inside && /^```/ {exit}
                inside {print}' README.md)
expected=$(awk '/<!-- walkthrough output -->/ {on = 1; next} on && /^```/ {if (inside) exit; inside = 1; next}
                inside {print}' README.md)
if [ -z "$commands" ] || [ -z "$expected" ]; then
  echo "README.md has no walkthrough" >&2
  exit 1
fi
commands=$(printf '%s\n' "$commands" | sed -e "s|scripts/run.sh|$vandrel|g" \
                                           -e "s|build/test/tests/support/vandrel_fake_cloud|$fake_cloud|g")
actual=$(sh -c "$commands")
if [ "$actual" != "$expected" ]; then
  printf 'expected: %s\nprinted:  %s\n' "$expected" "$actual" >&2
  exit 1
fi
