#!/usr/bin/env bash
# The content download service on its stand-ins, inside the run's device
# root: the fixture books served by the transfer daemon stand-in's test
# server, the local catalog on 9101, the todo service, the scanner and the
# household on the device bus. Shows a todo download of book A, the same
# again answered "not modified", book B cancelled midway, a second instance
# refused and a clean stop. Every wait is bounded.
#
# On the device the documents lie on a file system of their own and the
# manifests under "/tmp": a manifest moved into its book's folder crosses
# file systems. As root the step shows that layout: it runs again in a mount
# namespace of its own, with a tmpfs on the documents folder.
set -euo pipefail
if [ "${FETCHWELL_DOCUMENTS_FS:-}" != own ] && [ "$(id -u)" -eq 0 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  exec env FETCHWELL_DOCUMENTS_FS=own unshare --mount --propagation private bash "$0" "$@"
fi

bin="$BUILD/bin"
lib="$BUILD/lib"
fixtures="$ROOT/downloader/fixtures"
device="$BUILD/device-root"
service=com.zentro.pagoracontentdownloadmanager
for program in fetchwell ferrodock-cli fake-catalogd vesk-cli; do
  if [ ! -x "$bin/$program" ]; then
    echo "fetchwell: $program is not built, nothing to run"
    exit 0
  fi
done

work=$(mktemp -d /tmp/fetchwell-run.XXXXXX)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# wait_for FILE TEXT SECONDS: until FILE holds a line with TEXT.
wait_for() {
  local file=$1 text=$2 limit=$3 i
  for ((i = 0; i < limit * 20; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "fetchwell: \"$text\" did not come within ${limit}s ($(basename "$file"))" >&2
  tail -n 20 "$file" >&2 || true
  return 1
}

# The device's files: the two libraries the service loads, the catalog's
# session token and the device id the request headers carry.
mkdir -p "$device/usr/lib" "$device/var/run" "$device/tmp" "$device/proc"
for library in libtamselutils.so libCrashnote.so; do
  cp "$lib/$library" "$device/usr/lib/.$library.new"
  mv -f "$device/usr/lib/.$library.new" "$device/usr/lib/$library"
done
cp "$fixtures/session_token" "$device/tmp/session_token"
echo "FIXTUREDEVICE0001" >"$device/proc/usid"
rm -f "$device/var/run/Fetchwell.pid"

"$bin/ferrodock-cli" serve --root "$fixtures/content" --port 0 --record "$work/served.jsonl" >"$work/serve.out" 2>&1 &
pids+=($!)
wait_for "$work/serve.out" "port " 10
port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/serve.out")
echo "content server on 127.0.0.1:$port"
: >"$work/catalog.jsonl"
"$bin/fake-catalogd" --entries "$fixtures/catalog.json" --token-file "$device/tmp/session_token" --port 9101 \
  --record "$work/catalog.jsonl" >"$work/catalogd.out" 2>&1 &
pids+=($!)
wait_for "$work/catalogd.out" "port 9101" 10

for peer in todo scanner household; do
  "$bin/vesk-cli" own "com.tamsel.$peer" >"$work/$peer.out" 2>&1 &
  pids+=($!)
  wait_for "$work/$peer.out" ready 10
done
"$bin/vesk-cli" set com.tamsel.household activeProfile Reader-1 >/dev/null
"$bin/vesk-cli" watch "$service" >"$work/events.out" 2>&1 &
pids+=($!)
wait_for "$work/events.out" ready 10

"$bin/fetchwell" >"$work/fetchwell.log" 2>&1 &
fetchwell=$!
pids+=($fetchwell)
wait_for "$work/events.out" download_manager_started 20
echo "fetchwell runs (pid $fetchwell) and announced download_manager_started"

# manifest BOOK: a fresh manifest for one request, with the server's port.
manifest() {
  local path="$work/$1-$RANDOM$RANDOM.mf"
  sed "s/@PORT@/$port/g" "$fixtures/manifests/$1.mf.in" >"$path"
  echo "$path"
}
# The books of an earlier run would turn step (1) into a repeat.
books="$device/mnt/us/documents"
rm -rf "$books"
mkdir -p "$books"
if [ "${FETCHWELL_DOCUMENTS_FS:-}" = own ]; then
  mount -t tmpfs -o size=64m fetchwell-documents "$books"
fi
echo "documents in $books ($(stat -f -c %T "$books"), device $(stat -c %d "$books")); manifests in $work ($(stat -f -c %T "$work"), device $(stat -c %d "$work"))"

# finished_count KEY: how many finished status events book KEY has had.
finished_count() {
  awk -F'\t' -v key="s:$1" '$3 == "contentstatusevent" && $4 == key && $11 == "s:1"' "$work/events.out" | wc -l
}
# wait_finished KEY N SECONDS: until book KEY has had N finished events.
wait_finished() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    [ "$(finished_count "$1")" -ge "$2" ] && return 0
    sleep 0.05
  done
  echo "fetchwell: book $1 did not finish within $3s" >&2
  tail -n 30 "$work/fetchwell.log" >&2
  return 1
}
# wait_inactive KEY SECONDS: until the service has retired book KEY's
# download, its last step after the report, the metadata and the catalog.
wait_inactive() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    "$bin/vesk-cli" hash "$service" active "cdekey=$1" cdetype=EBOK | grep -q "isDownloadActive=s:false" && return 0
    sleep 0.05
  done
  echo "fetchwell: book $1 still active after $2s" >&2
  return 1
}
# events KEY: the status events of book KEY, one line each.
events() {
  awk -F'\t' -v key="s:$1" '$3 == "contentstatusevent" && $4 == key {
    split(substr($6, 3), fields, ","); printf "    %-16s finished=%s  %s\n", fields[1], substr($11, 3), substr($9, 3) }' \
    "$work/events.out"
}
# expect_end KEY STATUS: book KEY's last event has contentStatus STATUS.
expect_end() {
  local last
  last=$(awk -F'\t' -v key="s:$1" '$3 == "contentstatusevent" && $4 == key' "$work/events.out" | tail -n 1)
  case "$last" in
    *"s:contentStatus:$2,"*) ;;
    *)
      echo "fetchwell: book $1 did not end with status $2: $last" >&2
      tail -n 30 "$work/fetchwell.log" >&2
      return 1
      ;;
  esac
}
# tree DIR: the files under DIR with their sizes.
tree() {
  (cd "$1" && find . -type f -printf '    %P  (%s bytes)\n' | sort)
}
todo_request() {
  "$bin/vesk-cli" hash "$service" tododownload cdekey=FWBOOKA01 cdetype=EBOK "basepath=$books" \
    "manifestpath=$(manifest A)" topic=library id="todo-$1" hash=h-1 localdedupkey="dedup-$1" \
    schedulereason=run customerid=customer-1 "title=Harbour Lights"
}

echo "-- (1) todo download of book A"
todo_request 1 | sed 's/^/    request: /'
wait_finished FWBOOKA01 1 60
wait_inactive FWBOOKA01 20
events FWBOOKA01
expect_end FWBOOKA01 8
echo "  placed under $books:"
tree "$books"
echo "  metadata file: $(cat "$books/Harbour Lights_FWBOOKA01.sdr/assets/metadata.zvx")"
echo "  todo report:"
grep -F "reportStatus" "$work/todo.out" | sed 's/^set\treportStatus\ts://; s/\\[nt]/ /g; s/  */ /g; s/^/    /'
echo "  catalog: $(grep -c '"path":"/query"' "$work/catalog.jsonl" || true) queries; the change:"
grep -F '"path":"/change"' "$work/catalog.jsonl" | tail -n 1 | sed 's/\\[nt]//g; s/^/    /'
before=$(cd "$books" && find . -type f -exec md5sum {} + | sort)

echo "-- (2) the same again: the server answers not modified"
todo_request 2 | sed 's/^/    request: /'
wait_finished FWBOOKA01 2 60
wait_inactive FWBOOKA01 20
events FWBOOKA01 | tail -n 1
expect_end FWBOOKA01 8
grep -F '/A/book.zvx' "$work/served.jsonl" | sed 's/^/    served: /'
echo "  scanner:"
sed -n 's/^set\treScanFile\ts:/    rescan /p' "$work/scanner.out"

echo "-- (3) book B, cancelled once it can be opened"
"$bin/vesk-cli" hash "$service" download cdekey=FWBOOKB02 cdetype=EBOK "basepath=$books" \
  "manifestpath=$(manifest B)" | sed 's/^/    request: /'
wait_for "$work/events.out" "s:FWBOOKB02	s:EBOK	s:contentStatus:50," 60
"$bin/vesk-cli" hash "$service" cancel cdekey=FWBOOKB02 cdetype=EBOK | sed 's/^/    cancel: /'
wait_finished FWBOOKB02 1 60
events FWBOOKB02
expect_end FWBOOKB02 9
if ls -d "$books"/*FWBOOKB02* >/dev/null 2>&1; then
  echo "fetchwell: B's files are still there:" >&2
  ls -d "$books"/*FWBOOKB02* >&2
  exit 1
fi
echo "  B's sdr folder and book file are gone"
after=$(cd "$books" && find . -type f -exec md5sum {} + | sort)
[ "$before" = "$after" ] || { echo "fetchwell: book A changed" >&2; exit 1; }
echo "  book A untouched ($(echo "$after" | wc -l) files, same content)"

echo "-- (4) a second instance while the first runs"
status=0
timeout 20 "$bin/fetchwell" >"$work/second.log" 2>&1 || status=$?
grep -E "initialized process fid|cleaned process fid" "$work/second.log" | sed 's/^/    /'
echo "    exit status $status; pid file still names pid $(cat "$device/var/run/Fetchwell.pid")"
[ "$status" -eq 255 ] || { echo "fetchwell: the second instance was not refused" >&2; exit 1; }

echo "-- (5) SIGTERM"
kill -TERM "$fetchwell"
status=0
for ((i = 0; i < 200; i++)); do
  kill -0 "$fetchwell" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$fetchwell" 2>/dev/null; then
  echo "fetchwell: still running 10s after SIGTERM" >&2
  exit 1
fi
wait "$fetchwell" || status=$?
grep -E "received signal|Received signal|cleaned process fid|Exiting Process" "$work/fetchwell.log" | sed 's/^/    /'
if [ -e "$device/var/run/Fetchwell.pid" ]; then pidfile="still there"; else pidfile="gone"; fi
echo "    exit status $status; pid file $pidfile"
[ "$status" -eq 0 ] && [ "$pidfile" = gone ] || { echo "fetchwell: no clean stop" >&2; exit 1; }
