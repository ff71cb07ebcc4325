#!/usr/bin/env bash
# The settings menu as the reader meets it: the menu starts with the test
# bundle, the reader (played by fake-reader) caches a book-open context and
# asks for the book's settings, then opens the menu; the bundle changes the
# font size, which reaches the reader. Every wait is bounded.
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

# ask EVENT: one request to the menu's messaging port, as the reader sends it.
ask() {
  curl -s --max-time 10 -X GET -H "eventName: $1" -H 'senderPort: 12606' \
    --data-binary '{"jsonrpc":"2.0","id":1}' http://127.0.0.1:12608/api | tr -d '\0'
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

kill -TERM "$menu"
status=0
for _ in $(seq 100); do
  kill -0 "$menu" 2>/dev/null || break
  sleep 0.1
done
wait "$menu" || status=$?
menu=""
echo "menu ended on SIGTERM with exit status $status"
