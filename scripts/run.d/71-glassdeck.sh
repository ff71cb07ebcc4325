#!/usr/bin/env bash
# Starts the remote screen server with a password on the virtual display and
# uses it as a browser would: takes a frame, taps a demo window, presses the
# power and home buttons, and photographs the control page in Chromium.
# Every wait is bounded.
set -euo pipefail

bin="$BUILD/bin"
device="$BUILD/device-root"
if [ ! -x "$bin/glassdeck" ] || [ ! -x "$bin/wrendemo" ] || [ ! -x "$bin/vesk-cli" ]; then
  echo "glassdeck: the server, the demo window or vesk-cli is not built, nothing to start"
  exit 0
fi

work=$(mktemp -d /tmp/glassdeck-run.XXXXXX)
pids=""
stop() {
  for pid in $pids; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=""
}
trap 'stop; rm -rf "$work"' EXIT

# The build links the libraries glassdeck loads into the device root.
for lib in libScreenkeep.so libwrenproxy.so libX11.so libXtst.so; do
  [ -e "$device/usr/lib/$lib" ] || { echo "glassdeck: $device/usr/lib/$lib is missing" >&2; exit 1; }
done
mkdir -p "$device/tmp"
: >"$device/tmp/gestureTest.log"

# wait_for FILE PATTERN: waits up to 20 s for a line matching PATTERN.
wait_for() {
  for _ in $(seq 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "glassdeck: gave up waiting for \"$2\" in $(basename "$1")" >&2
  return 1
}

port=6789
password=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
base="http://127.0.0.1:$port"
# ask PATH-AND-QUERY [OUT]: one authenticated request, its body into OUT;
# prints the status.
ask() {
  curl -s --max-time 20 -u "developer:$password" -o "${2:-/dev/null}" -w '%{http_code}' "$base$1"
}

# The button commands are found on PATH, as on the device.
PATH="$bin:$PATH" "$bin/glassdeck" -a "$password" >"$work/glassdeck.out" 2>&1 &
pids="$pids $!"
if ! wait_for "$work/glassdeck.out" 'for http request'; then
  cat "$work/glassdeck.out" >&2
  exit 1
fi
sed -E 's/\x1b\[[0-9;]*m//g; s/^/    server: /' "$work/glassdeck.out"

echo "-- without the password: HTTP $(curl -s --max-time 20 -o /dev/null -w '%{http_code}' "$base/screen?frame=1")"
status=$(ask "/screen?frame=1" "$work/frame.png")
# The PNG header holds width and height as big-endian words at bytes 16..23.
read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$work/frame.png")
echo "-- frame: HTTP $status, $(stat -c %s "$work/frame.png") bytes of PNG," \
  "$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 )) x $(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))"

"$bin/wrendemo" run-demo >"$work/demo.out" 2>&1 &
pids="$pids $!"
wait_for "$work/demo.out" '^ready$'
tree=$(curl -s --max-time 20 -u "developer:$password" "$base/screen?frame=1&base64=1&wren=1")
# members_of NAME: the values of every member NAME in the tree, on one line.
members_of() {
  printf '%s' "$tree" | grep -o "\"$1\":[^,}]*" | sed -E "s/\"$1\":[[:space:]]*//" | tr '\n' ' '
}
echo "-- overlay: windows $(members_of niceName)"
echo "            widgets $(members_of name)"
# The centre of the demo's "ok-button": window at (40, 60), button at (20, 220), 160 x 50.
echo "-- tap at (140, 305): HTTP $(ask "/screen?x=140&y=305")"
wait_for "$work/demo.out" '^release'
sed 's/^/    demo window got: /' "$work/demo.out" | grep -E 'press|release'

"$bin/vesk-cli" watch com.tamsel.powerd.debug >"$work/watch.out" 2>&1 &
pids="$pids $!"
wait_for "$work/watch.out" '^ready$'
echo "-- power button: HTTP $(ask "/screen?button=power")"
wait_for "$work/watch.out" 'dbg_power_button_pressed'
grep dbg_power_button_pressed "$work/watch.out" | sed 's/^/    bus watcher saw: /'
echo "-- home button: HTTP $(ask "/screen?button=home")"
sed 's/^/    gestureTest.log: /' "$device/tmp/gestureTest.log"

shot="$BUILD/glassdeck-page.png"
# Chromium sends the credentials of the address to the page's own requests.
# The page ticks WREN after its first answer and stops polling after its
# third, so that the browser's picture ends.
"$ROOT/scripts/page-shot" "http://developer:$password@127.0.0.1:$port/screen?wren_after=1&refreshes=3" "$shot" \
  --dom "$work/page.html" --size 1280x1600 --wait 3000 | sed "s/$password/***/g"
echo "-- control page: title \"$(grep -o '<title>[^<]*' "$work/page.html" | sed 's/<title>//')\"," \
  "image $(grep -o 'src="data:image/png;base64,' "$work/page.html" | head -1 | sed 's/src="//; s/,$//') ...," \
  "$(grep -o 'data-box=' "$work/page.html" | wc -l) widget rectangles, saved in $shot"
echo "-- console lines of the server:"
sed -E 's/\x1b\[[0-9;]*m//g; s/^/    server: /' "$work/glassdeck.out" | tail -n +2
stop
echo "glassdeck stopped"
