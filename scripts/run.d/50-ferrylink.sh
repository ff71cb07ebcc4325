#!/usr/bin/env bash
# Serves a generated file with the transfer daemon stand-in's test server,
# downloads it through the file transfer client (ferrylink-demo), prints the
# statuses its listener got and compares the two files. Every wait is bounded.
set -euo pipefail

bin="$BUILD/bin"
if [ ! -x "$bin/ferrylink-demo" ] || [ ! -x "$bin/ferrodock-cli" ]; then
  echo "ferrylink: ferrylink-demo or ferrodock-cli is not built, nothing to download"
  exit 0
fi

work=$(mktemp -d /tmp/ferrylink-run.XXXXXX)
server=""
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}
trap 'stop; rm -rf "$work"' EXIT

mkdir -p "$work/served" "$work/downloads"
head -c $((8 * 1024 * 1024 + 123)) /dev/urandom >"$work/served/book.bin"

# Made before the server, whose redirection a busy machine may run only
# after the first read below.
: >"$work/serve.txt"
"$bin/ferrodock-cli" serve "$work/served" >"$work/serve.txt" 2>&1 &
server=$!
base=""
for _ in $(seq 100); do
  base=$(sed -n 's/^serving .* at \(http:[^ ]*\)$/\1/p' "$work/serve.txt")
  [ -n "$base" ] && break
  sleep 0.1
done
if [ -z "$base" ]; then
  echo "ferrylink: the test server did not start" >&2
  cat "$work/serve.txt" >&2
  exit 1
fi
url="${base%/}/book.bin"
echo "serving $(stat -c %s "$work/served/book.bin") bytes at $url"

status=0
timeout 60 "$bin/ferrylink-demo" "$url" "$work/downloads/book.bin" >"$work/demo.txt" 2>"$work/demo.err" || status=$?
# Progress reports can be many: show the first few and the rest of the story.
grep -E '^(main thread|enqueued)' "$work/demo.txt" || true
grep '^status:' "$work/demo.txt" | head -n 6 | sed 's/^/    /'
reports=$(grep -c '^status:' "$work/demo.txt" || true)
[ "$reports" -gt 6 ] && echo "    ... $((reports - 6)) more"
grep -E '^(done|failed|the transfer)' "$work/demo.txt" || true
if [ "$status" -ne 0 ]; then
  echo "ferrylink: the download failed (exit $status)" >&2
  grep -v 'INFO' "$work/demo.err" >&2 || true
  exit 1
fi
if cmp -s "$work/served/book.bin" "$work/downloads/book.bin"; then
  echo "downloaded file equals the served one ($(stat -c %s "$work/downloads/book.bin") bytes)"
else
  echo "ferrylink: the downloaded file differs from the served one" >&2
  exit 1
fi
stop
