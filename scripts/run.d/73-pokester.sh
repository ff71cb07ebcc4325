#!/usr/bin/env bash
# Taps with the tap injector on a fake touch device tree in the run's device
# root (a sysfs entry per controller, the event device an empty file) and
# prints the input records it wrote.
set -euo pipefail

bin="$BUILD/bin"
device="$BUILD/device-root"
if [ ! -x "$bin/pokester" ]; then
  echo "pokester: the tap injector is not built, nothing to start"
  exit 0
fi

sys="$device/sys/class/input"
dev="$device/dev/input"
trap 'rm -rf "$sys" "$dev"' EXIT

# controller N NAME [KEY_CAPABILITIES]: a fake input device eventN.
controller() {
  mkdir -p "$sys/event$1/device/capabilities" "$dev"
  echo "$2" >"$sys/event$1/device/name"
  [ $# -lt 3 ] || echo "$3" >"$sys/event$1/device/capabilities/key"
  : >"$dev/event$1"
}

# The kernel's record: a struct timeval (two longs), then type and code
# (16 bits each) and value (32 bits). Read as 16-bit words.
long_words=$(($(getconf LONG_BIT) / 16))
name_of() {
  case "$1 $2" in
    "0 0") echo "SYN_REPORT" ;;
    "0 2") echo "SYN_MT_REPORT" ;;
    "1 325") echo "BTN_TOOL_FINGER" ;;
    "1 330") echo "BTN_TOUCH" ;;
    "3 48") echo "ABS_MT_TOUCH_MAJOR" ;;
    "3 50") echo "ABS_MT_WIDTH_MAJOR" ;;
    "3 53") echo "ABS_MT_POSITION_X" ;;
    "3 54") echo "ABS_MT_POSITION_Y" ;;
    "3 57") echo "ABS_MT_TRACKING_ID" ;;
    "3 58") echo "ABS_MT_PRESSURE" ;;
    *) echo "?" ;;
  esac
}
show_records() {
  local file=$1 size record words
  size=$(stat -c %s "$file")
  record=$((long_words * 4 + 8))
  echo "    $((size / record)) records, $size bytes of $record each written to $(basename "$file"):"
  local i=0
  od -An -v -tu2 -w"$record" "$file" | while read -r -a words; do
    local t=$((long_words * 2))
    local sec=0 usec=0 k
    for ((k = long_words - 1; k >= 0; k--)); do
      sec=$((sec * 65536 + words[k]))
      usec=$((usec * 65536 + words[long_words + k]))
    done
    local type=${words[t]} code=${words[t + 1]}
    local value=$((words[t + 2] + words[t + 3] * 65536))
    [ "$value" -lt 2147483648 ] || value=$((value - 4294967296))
    i=$((i + 1))
    printf '    %2d  %d.%06d  type %d code %3d value %5d  %s\n' "$i" "$sec" "$usec" "$type" "$code" "$value" \
      "$(name_of "$type" "$code")"
  done
}

# tap X Y: runs the injector and shows what it printed and wrote.
tap() {
  local status=0 out
  out=$("$bin/pokester" "$@" 2>&1) || status=$?
  echo "  pokester $* -> exit $status: ${out//$'\n'/$'\n'    }"
}

rm -rf "$sys" "$dev"
echo "-- goodix-ts on event3 (event1 is a keyboard)"
controller 1 gpio-keys
controller 3 goodix-ts
tap 300 400
show_records "$dev/event3"

rm -rf "$sys" "$dev"
echo "-- cyttsp5_mt on event0 with key capabilities 6420"
controller 0 cyttsp5_mt 6420
tap 536 724
show_records "$dev/event0"

rm -rf "$sys" "$dev"
echo "-- cyttsp5_mt on event2 without a capabilities file, negative coordinates"
controller 2 cyttsp5_mt
tap -5 -10
show_records "$dev/event2"

rm -rf "$sys" "$dev"
echo "-- a coordinate that is not wholly a number"
controller 0 goodix-ts
tap 12x 400
[ -s "$dev/event0" ] && echo "    (records were written to event0)" || echo "    (nothing was written)"

rm -rf "$sys" "$dev"
echo "-- no known controller"
controller 0 gpio-keys
tap 1 2

rm -rf "$sys" "$dev"
echo "-- a controller whose event device is missing"
controller 4 goodix-ts
rm "$dev/event4"
tap 1 2
[ -e "$dev/event4" ] && echo "    (a file appeared at event4)" || echo "    (no file was created)"
