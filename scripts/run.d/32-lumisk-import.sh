#!/usr/bin/env bash
# The presets of the earlier reading application reaching the presets
# library: the JSON document the settings menu hands over, imported into a
# fresh cache, and the earlier application's prefs folder read at a first
# start, for the guest and every household member. Each followed by the
# preset list.
set -euo pipefail
source "$ROOT/scripts/run-step.sh"

demo="$BUILD/bin/lumisk-demo"
step_needs "$demo"
data="$ROOT/sdk/manager/tests/data"

step_root lumisk-import
trace="$root/demo-stderr.txt"

echo "-- the settings menu's document ($(wc -c <"$data/menu-migration.json") bytes, 6 entries)"
run_demo "$root/menu/var/local/wpp" import "$data/menu-migration.json"

echo "-- the earlier application's prefs folder, at the first start"
run_demo "$root/first/var/local/wpp" migrate "$data/legacy-prefs"
echo "\$ ls $root/first/var/local/wpp"
ls "$root/first/var/local/wpp" | sed 's/^/    /'
echo "-- a second start finds the store and reads nothing"
run_demo "$root/first/var/local/wpp" migrate "$data/legacy-prefs"
