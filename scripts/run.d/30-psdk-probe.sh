#!/usr/bin/env bash
# Asks the presets library's rule book what the settings menu would offer in
# two contexts: the e-paper device with an English reflowable book in
# portrait, and iOS with the same book in a landscape tablet view and the
# reading ruler on. Each run is one short computation, bounded by timeout.
set -euo pipefail

probe="$BUILD/bin/psdk_probe"
if [ ! -x "$probe" ]; then
  echo "psdk_probe: not built, nothing to run"
  exit 0
fi

# A device root of its own: no downloaded or installed fonts.
root=$(mktemp -d /tmp/psdk-probe-run.XXXXXX)
trap 'rm -rf "$root"' EXIT

run() {
  echo "\$ psdk_probe $*"
  timeout 30 "$probe" "$@" --root "$root" | sed 's/^/    /'
}

echo "-- e-paper device, 300 dpi, 1264x1680 portrait; reflowable ZV book in English with page numbers and chapters"
run --device 3 --dpi 300 --scale 1 --view 1264x1680x1 --book 1,11,en,0x18
echo "-- iOS, scale 2.0, 1024x768 landscape; the same book; reading ruler on"
run --device 4 --dpi 264 --scale 2.0 --view 1024x768x3 --book 1,11,en,0x18 --ruler on
