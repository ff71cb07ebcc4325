#!/usr/bin/env bash
# The presets of the earlier reading application reaching the presets
# library: the JSON document the settings menu hands over, imported into a
# fresh cache, and the earlier application's prefs folder read at a first
# start, for the guest and every household member. Each followed by the
# preset list.
set -euo pipefail

demo="$BUILD/bin/lumisk-demo"
if [ ! -x "$demo" ]; then
  echo "lumisk-demo: not built, nothing to run"
  exit 0
fi
data="$ROOT/sdk/manager/tests/data"

mkdir -p "$BUILD/device-root"
root=$(mktemp -d "$BUILD/device-root/lumisk-import.XXXXXX")
trap 'rm -rf "$root"' EXIT
trace="$root/demo-stderr.txt"

run() {
  local cache=$1
  shift
  echo "\$ lumisk-demo --cache $cache $*"
  if ! timeout 30 "$demo" --cache "$cache" "$@" 2>>"$trace" | sed 's/^/    /'; then
    echo "lumisk-demo failed; its standard error:"
    sed 's/^/    /' "$trace"
    exit 1
  fi
}

echo "-- the settings menu's document ($(wc -c <"$data/menu-migration.json") bytes, 6 entries)"
run "$root/menu/var/local/wpp" import "$data/menu-migration.json"

echo "-- the earlier application's prefs folder, at the first start"
run "$root/first/var/local/wpp" migrate "$data/legacy-prefs"
echo "\$ ls $root/first/var/local/wpp"
ls "$root/first/var/local/wpp" | sed 's/^/    /'
echo "-- a second start finds the store and reads nothing"
run "$root/first/var/local/wpp" migrate "$data/legacy-prefs"
