#!/usr/bin/env bash
# The presets library started as the settings menu starts it, on a fresh
# cache: the first start makes the four built-in presets, one font size
# change makes the custom preset, and a second start finds it again. The
# custom preset is saved as Evening; a switch to a second user shows that
# user's own presets, the switch back Evening again; a reset brings the
# presets back to their first state. Then the store's rows and the metric
# records the daemon stand-in received.
set -euo pipefail
source "$ROOT/scripts/run-step.sh"

demo="$BUILD/bin/lumisk-demo"
step_needs "$demo"
step_root lumisk-demo
cache="$root/var/local/wpp"
records="$BUILD/metrics-requests.txt"
before=0
[ -f "$records" ] && before=$(wc -l <"$records")
# The kit's HTTP client traces every post on standard error.
trace="$root/demo-stderr.txt"

run() { run_demo "$cache" "$@"; }

run set FONT_SIZE 6
run list
run save Evening
run user reader2 1
run user "" 3

echo "\$ sqlite3 $cache/psdk-presets.db 'select * from PSDKPresets'"
timeout 10 sqlite3 "$cache/psdk-presets.db" 'select * from PSDKPresets' | sed 's/^/    /'

run reset

if [ -f "$records" ]; then
  echo "-- metric records received by the daemon stand-in during this step"
  tail -n +"$((before + 1))" "$records" | sed 's/^/    /'
else
  echo "-- no metrics daemon stand-in running: no metric records"
fi
