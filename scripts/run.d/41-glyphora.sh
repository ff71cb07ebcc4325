#!/usr/bin/env bash
# The settings menu as the reader meets it, with the device's memory limit
# (28672 KB, as scripts/run builds it): the menu starts with the test bundle,
# the reader (played by fake-reader) caches a book-open context and asks for
# the book's settings, then opens the menu; the bundle changes the font size,
# which reaches the reader, and hides the menu; the reader closes the book,
# which brings the menu back to IDLE and its memory watchdog, and the menu
# lives on. Then a new start with the context still cached, as on a device
# where any book was read. Every wait is bounded.
set -euo pipefail

bin="$BUILD/bin"
home="$BUILD/menu-home"
device="$BUILD/device-root"
if [ ! -x "$bin/Glyphora" ] || [ ! -x "$bin/fake-reader" ]; then
  echo "glyphora: the menu or fake-reader is not built, nothing to start"
  exit 0
fi

work=$(mktemp -d /tmp/glyphora-run.XXXXXX)
chmod 755 "$work"
menu=""
reader=""
stop_reader() {
  if [ -n "$reader" ]; then
    kill "$reader" 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
    reader=""
  fi
}
cleanup() {
  if [ -n "$menu" ]; then
    kill -KILL "$menu" 2>/dev/null || true
    wait "$menu" 2>/dev/null || true
  fi
  stop_reader
  rm -rf "$work"
}
trap cleanup EXIT

# The menu gives up root (to uid 9000) before it opens its log, pid and
# presets files, so their folders are open to that user.
mkdir -p "$device/tmp" "$device/var/run" "$device/var/local/wpp" "$device/usr/lib"
chmod 1777 "$device/tmp" "$device/var/run" "$device/var/local" "$device/var/local/wpp"
if [ -f "$BUILD/lib/libtamselutils.so" ]; then
  cp "$BUILD/lib/libtamselutils.so" "$device/usr/lib/.libtamselutils.so.new"
  mv -f "$device/usr/lib/.libtamselutils.so.new" "$device/usr/lib/libtamselutils.so"
fi
log="$device/tmp/Glyphora_log.txt"
context="$device/var/local/wpp/getBookOpenParams.json"
rm -f "$log" "$device/var/run/Glyphora.pid" "$context"
records="$BUILD/metrics-requests.txt"
before=0
[ -f "$records" ] && before=$(wc -l <"$records")

# wait_for FILE PATTERN: waits up to 20 s for a line matching PATTERN.
wait_for() {
  for _ in $(seq 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "glyphora: gave up waiting for \"$2\" in $(basename "$1")" >&2
  return 1
}

# ask EVENT [BODY]: one request to the menu's messaging port, as the reader
# sends it.
ask() {
  curl -s --max-time 10 -X GET -H "eventName: $1" -H 'senderPort: 12606' \
    --data-binary "${2:-{\"jsonrpc\":\"2.0\",\"id\":1\}}" http://127.0.0.1:12608/api | tr -d '\0'
  echo
}

"$bin/fake-reader" --port 12606 --record "$work/reader.txt" >"$work/reader.out" 2>&1 &
reader=$!
wait_for "$work/reader.out" '^port '

echo "starting $bin/Glyphora --home $home"
"$bin/Glyphora" --home "$home" >"$work/menu.out" 2>"$work/menu.err" &
menu=$!
if ! wait_for "$work/menu.out" 'reacNativeApp: End'; then
  cat "$work/menu.err" >&2
  exit 1
fi
echo "start-up time stamps:"
sed 's/^/    /' "$work/menu.out"

# The reader caches the book-open context before it asks for the settings.
cp "$ROOT/menu/bridge/tests/data/book-open-reflowable.json" "$context.new"
mv "$context.new" "$context"

echo "-- GetOpenBookParams: $(ask GetOpenBookParams)"
echo "-- OpenAaDialog: $(ask OpenAaDialog)"
wait_for "$log" 'menu: changeSetting'
wait_for "$work/reader.txt" 'OnAaSettingChanged'

echo "lines of the bundle:"
grep -a -F 'menu: ' "$log" | sed -E 's/^.*menu: /    /' | cut -c1-300 || true
echo "the reader received:"
sed 's/^/    /' "$work/reader.txt" | cut -c1-300
if [ -f "$records" ]; then
  echo "the metrics daemon received:"
  tail -n +"$((before + 1))" "$records" | sed 's/^/    /'
fi


# The menu hides itself once the change is made; the reader then closes the
# book, and entering IDLE runs the memory watchdog.
wait_for "$log" 'menu: onLifecycleStateChanged {"showUI":false}'
echo "-- CloseBookNotify: $(ask CloseBookNotify || true)"
wait_for "$log" 'State transition from AA_MENU_BACKGROUND to IDLE'

# rss PID: the resident size as the watchdog reads it.
rss() { awk '/^VmRSS:/ {print $2 " KB"}' "/proc/$1/status"; }
# alive LABEL: a request answered after IDLE was entered shows the menu is
# still serving (the watchdog would have ended it on entering IDLE); a
# malformed one, which changes no state.
alive() {
  local reply
  reply=$(ask GetOpenBookParams x) || reply=""
  if kill -0 "$menu" 2>/dev/null && [ -n "$reply" ] && ! grep -q 'Memory exceed threshold' "$log"; then
    echo "$1: the menu is still running in IDLE, resident $(rss "$menu") (the watchdog's limit is 28672 KB)"
  else
    echo "glyphora: $1: the menu is gone" >&2
    grep -a -E 'Memory exceed|State transition' "$log" >&2 || true
    exit 1
  fi
}
alive "after the book was closed"
echo "lifecycle:"
grep -a -o -E '(Receive Event .*|Memory exceed.*)' "$log" | sed 's/^/    /'
loaded=$(grep -o -E '[^/ ]*lib(curl|ssl|crypto)[^/ ]*$' "/proc/$menu/maps" | sort -u | tr '\n' ' ' || true)
echo "libcurl, libssl, libcrypto mapped in the menu: ${loaded:-none}"

# stop_menu: SIGTERM, a bounded wait, the exit status.
stop_menu() {
  kill -TERM "$menu"
  status=0
  for _ in $(seq 100); do
    kill -0 "$menu" 2>/dev/null || break
    sleep 0.1
  done
  wait "$menu" || status=$?
  menu=""
  echo "menu ended on SIGTERM with exit status $status"
  [ "$status" = 0 ] || exit 1
}
stop_menu

# A new start with the context still cached: leaving INIT opens the presets
# library on it, entering IDLE runs the watchdog.
: >"$log"
echo "starting again, with $(basename "$context") cached"
"$bin/Glyphora" --home "$home" >"$work/menu.out" 2>"$work/menu.err" &
menu=$!
if ! wait_for "$log" 'State transition from INIT to IDLE'; then
  cat "$work/menu.err" >&2
  exit 1
fi
grep -a -o -E 'Receive Event .*' "$log" | sed 's/^/    /'
alive "after a start with the context cached"
stop_menu
