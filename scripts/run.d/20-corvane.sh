#!/usr/bin/env bash
# Starts the demo JS application through the link named after it and walks it
# through load, go, pause and unload the way the device's app manager does,
# with vesk-cli holding the app manager's bus name. Every wait is bounded.
set -euo pipefail

bin="$BUILD/bin"
home="$BUILD/demo-home"
device="$BUILD/device-root"
if [ ! -x "$bin/demoapp" ] || [ ! -x "$bin/vesk-cli" ]; then
  echo "corvane: the launcher or vesk-cli is not built, nothing to start"
  exit 0
fi

work=$(mktemp -d /tmp/corvane-run.XXXXXX)
app=""
manager=""
stop() {
  for pid in $app $manager; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  app=""
  manager=""
}
trap 'stop; rm -rf "$work"' EXIT

# The launcher gives up root before it opens its log and pid files, so their
# folders are open to every user, like /tmp.
mkdir -p "$device/tmp" "$device/var/run" "$device/usr/lib"
chmod 1777 "$device/tmp" "$device/var/run"
if [ -f "$BUILD/lib/libtamselutils.so" ]; then
  cp "$BUILD/lib/libtamselutils.so" "$device/usr/lib/.libtamselutils.so.new"
  mv -f "$device/usr/lib/.libtamselutils.so.new" "$device/usr/lib/libtamselutils.so"
fi
log="$device/tmp/demoapp_log.txt"
rm -f "$log" "$device/var/run/demoapp.pid"

# wait_for FILE PATTERN: waits up to 20 s for a line matching PATTERN.
wait_for() {
  for _ in $(seq 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "corvane: gave up waiting for \"$2\" in $(basename "$1")" >&2
  return 1
}

shown=0
# Prints the application's own log lines written since the last call.
show_app_lines() {
  local total
  [ -f "$log" ] || return 0
  total=$(wc -l <"$log")
  tail -n +"$((shown + 1))" "$log" | head -n "$((total - shown))" | grep -E 'JSConsole|DemoPlugin' | \
    sed -E 's/^.*\) /    app: /' || true
  shown=$total
}

"$bin/vesk-cli" own com.tamsel.appmgrd >"$work/appmgr.txt" 2>&1 &
manager=$!
wait_for "$work/appmgr.txt" '^ready$'

echo "starting $bin/demoapp -> $(readlink "$bin/demoapp") --home $home"
"$bin/demoapp" --home "$home" 2>"$work/app.err" &
app=$!
if ! wait_for "$work/appmgr.txt" 'runresult'; then
  cat "$work/app.err" >&2
  exit 1
fi
echo "app manager got:  $(grep runresult "$work/appmgr.txt" | cut -f2,3)"
[ -s "$device/var/run/demoapp.pid" ] && echo "pid file holds:   $(cat "$device/var/run/demoapp.pid")"
show_app_lines

for step in "load com.example.demo:1" "go now" "pause now" "unload now"; do
  set -- $step
  echo "-- set $1 to \"$2\" on com.tamsel.demoapp: $("$bin/vesk-cli" set com.tamsel.demoapp "$1" "$2")"
  wait_for "$work/appmgr.txt" "	$1result	"
  echo "app manager got:  $(grep "	$1result	" "$work/appmgr.txt" | cut -f2,3)"
  sleep 0.2
  show_app_lines
done

echo "timing lines of the launcher:"
grep -F '[WPP-Perf]' "$log" | sed -E 's/^.*\) /    /' || true
stop
echo "demo application stopped"
