#!/usr/bin/env bash
# The presets library's version updater as the e-paper device runs it, on a
# fresh cache: the first run records this version and runs its update steps
# (true), a second run of the same version finds nothing to do (false). Then
# the version store's row as SQLite shows it.
set -euo pipefail

demo="$BUILD/bin/lumisk-demo"
if [ ! -x "$demo" ]; then
  echo "lumisk-demo: not built, nothing to run"
  exit 0
fi

mkdir -p "$BUILD/device-root"
root=$(mktemp -d "$BUILD/device-root/lumisk-update.XXXXXX")
trap 'rm -rf "$root"' EXIT
cache="$root/var/local/wpp"
errors="$root/demo-stderr.txt"

run() {
  echo "\$ lumisk-demo --cache $cache $*"
  if ! timeout 30 "$demo" --cache "$cache" "$@" 2>>"$errors" | sed 's/^/    /'; then
    echo "lumisk-demo failed; its standard error:"
    sed 's/^/    /' "$errors"
    exit 1
  fi
}

run update
run update

echo "\$ sqlite3 $cache/psdk-updates.db 'select * from PSDKUpdates'"
timeout 10 sqlite3 "$cache/psdk-updates.db" 'select * from PSDKUpdates' | sed 's/^/    /'
