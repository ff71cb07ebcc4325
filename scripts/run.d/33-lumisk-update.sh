#!/usr/bin/env bash
# The presets library's version updater as the e-paper device runs it, on a
# fresh cache: the first run records this version and runs its update steps
# (true), a second run of the same version finds nothing to do (false). Then
# the version store's row as SQLite shows it.
set -euo pipefail
source "$ROOT/scripts/run-step.sh"

demo="$BUILD/bin/lumisk-demo"
step_needs "$demo"
step_root lumisk-update
cache="$root/var/local/wpp"
trace="$root/demo-stderr.txt"

run_demo "$cache" update
run_demo "$cache" update

echo "\$ sqlite3 $cache/psdk-updates.db 'select * from PSDKUpdates'"
timeout 10 sqlite3 "$cache/psdk-updates.db" 'select * from PSDKUpdates' | sed 's/^/    /'
