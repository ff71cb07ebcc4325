#!/usr/bin/env bash
# Times the virtual screen with the UI-latency observer: the frame buffer is a
# test frame in the device root (played through the frame-buffer shim), a small
# X window is opened, moved and clicked with xdotool, and the observer's event
# lines, its report's row count and a screenshot of the report are shown.
# Every wait is bounded.
set -euo pipefail

bin="$BUILD/bin"
shim="$BUILD/lib/libfbshim.so"
device="$BUILD/device-root"
if [ ! -x "$bin/lumetrace" ] || [ ! -f "$shim" ]; then
  echo "lumetrace: the observer or the frame-buffer shim is not built, nothing to start"
  exit 0
fi
for tool in xdotool xmessage curl; do
  if ! command -v "$tool" >/dev/null; then
    echo "lumetrace: $tool is not installed (scripts/deps), nothing to start"
    exit 0
  fi
done

work=$(mktemp -d /tmp/lumetrace-run.XXXXXX)
observer=""
window=""
stop() {
  for pid in $window $observer; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  window=""
  observer=""
}
trap 'stop; rm -rf "$work"' EXIT

# wait_for FILE TEXT: waits up to 20 s for TEXT (a fixed string) in FILE.
wait_for() {
  for _ in $(seq 200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "lumetrace: gave up waiting for \"$2\" in $(basename "$1")" >&2
  return 1
}

# wait_for_damage COUNT: waits up to 20 s for more than COUNT damage lines.
# Any area will do: another program's drawing may join the window's.
wait_for_damage() {
  for _ in $(seq 200); do
    [ "$(grep -c "Damage at" "$work/out.txt")" -gt "$1" ] && return 0
    sleep 0.1
  done
  echo "lumetrace: gave up waiting for a screen update" >&2
  return 1
}

# The test frame has the virtual display's size, so the report reduces it 4x
# as it would the device's screen: soft diagonal bands that compress well.
width=1072
height=1448
mkdir -p "$device/dev"
rm -f "$device/dev/fb0"
perl -e 'my ($w, $h) = @ARGV;
         for my $y (0 .. $h - 1) { print pack("C*", map { (int($_ / 8) + 3 * int($y / 8)) & 255 } 0 .. $w - 1) }' \
  "$width" "$height" >"$device/dev/fb0"
echo "$width $height $width 8" >"$device/dev/fb0.geometry"
echo "frame buffer:     $device/dev/fb0 (${width}x${height}, 8-bit grey test frame)"

# The port is the user's choice; one that another run holds is given up
# by the observer at once ("Can NOT listen on port"), so try a few.
port=""
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 20000))
  LD_PRELOAD="$shim" "$bin/lumetrace" -p "$candidate" >"$work/out.txt" 2>"$work/err.txt" &
  observer=$!
  for _ in $(seq 100); do
    if curl -sf -o /dev/null "http://127.0.0.1:$candidate/" 2>/dev/null; then
      port=$candidate
      break
    fi
    kill -0 "$observer" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && break
  stop
done
if [ -z "$port" ]; then
  echo "lumetrace: the observer did not start" >&2
  cat "$work/out.txt" "$work/err.txt" >&2
  exit 1
fi
echo "starting:         LD_PRELOAD=$(basename "$shim") $bin/lumetrace -p $port"
echo "observer says:    $(head -n 1 "$work/out.txt")"

# Damage: a window appears and moves. Clicks: one on the window, one on the
# bare screen.
damages=$(grep -c "Damage at" "$work/out.txt" || true)
xmessage -geometry +100+200 -buttons "" "lumetrace run" 2>/dev/null &
window=$!
if ! id=$(timeout 20 xdotool search --sync --onlyvisible --name '^xmessage$' | head -n 1) || [ -z "$id" ]; then
  echo "lumetrace: the test window did not appear" >&2
  exit 1
fi
wait_for_damage "$damages"
damages=$(grep -c "Damage at" "$work/out.txt" || true)
xdotool windowmove "$id" 300 500
wait_for_damage "$damages"
xdotool mousemove 320 520 click 1
wait_for "$work/out.txt" "Button[1] ↑ at 320,520"
xdotool mousemove 700 1200 click 3
wait_for "$work/out.txt" "Button[3] ↑ at 700,1200"

echo "event lines:"
# The first line is the announcement; the colours stay as a terminal shows them.
tail -n +2 "$work/out.txt" | sed 's/^/    /'

curl -sf "http://127.0.0.1:$port/" >"$work/report.html"
rows=$(grep -c "^<tr class='" "$work/report.html" || true)
images=$(grep -c "^<img src='data:image/png;base64," "$work/report.html" || true)
caption=$(grep -o "Showing Last [0-9]*/[0-9]* Events" "$work/report.html" || echo "no caption")
echo "report:           $rows event rows, $images with a thumbnail ($caption)"

shot="$BUILD/lumetrace-report.png"
if "$ROOT/scripts/page-shot" "http://127.0.0.1:$port/" "$shot" --size 1000x900 >/dev/null; then
  echo "report screenshot: $shot"
else
  echo "lumetrace: the screenshot of the report failed" >&2
fi

curl -sf -o /dev/null "http://127.0.0.1:$port/clear"
if curl -sf "http://127.0.0.1:$port/" | grep -q "No Events recorded yet"; then
  echo "after /clear:     No Events recorded yet"
fi
stop
echo "observer stopped"
