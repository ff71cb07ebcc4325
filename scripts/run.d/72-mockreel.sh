#!/usr/bin/env bash
# Opens generated demo prototypes in the prototype viewer on the virtual
# display, clicks and scrolls with xdotool the way a finger would, and
# prints which screen shows after each step, with a screenshot of each.
# Every wait is bounded.
set -euo pipefail

bin="$BUILD/bin"
if [ ! -x "$bin/mockreel" ] || [ ! -x "$bin/xshot" ]; then
  echo "mockreel: the viewer or xshot is not built, nothing to start"
  exit 0
fi
for tool in xdotool pnmtopng pngtopnm cjpeg; do
  command -v "$tool" >/dev/null || { echo "mockreel: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
done

demo="$BUILD/mockreel-demo"
shots="$BUILD/mockreel-shots"
rm -rf "$demo" "$shots"
mkdir -p "$demo/prototypes" "$shots"
work=$(mktemp -d /tmp/mockreel-run.XXXXXX)
viewer=""
trap '[ -n "$viewer" ] && kill "$viewer" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# Screens are solid greys, so one pixel tells which one shows. They stay
# within the window the viewer gets without a window manager (980 x 1100).
width=900
height=1000
# grey_pgm GREY OUT: a width x height grey picture.
grey_pgm() {
  { printf 'P5\n%d %d\n255\n' "$width" "$height"
    head -c $((width * height)) /dev/zero | tr '\0' "\\$(printf '%03o' "$1")"; } >"$2"
}
png() { grey_pgm "$1" "$work/p.pgm"; pnmtopng "$work/p.pgm" >"$2" 2>/dev/null; }
jpeg() { grey_pgm "$1" "$work/p.pgm"; cjpeg -grayscale -quality 95 "$work/p.pgm" >"$2"; }

# A graph prototype: a start screen whose top-left corner leads to a
# detail screen (a JPEG), whose bottom strip leads to an about screen,
# from which any tap goes back one step.
flow="$demo/prototypes/settings-flow"
mkdir -p "$flow"
png 40 "$flow/start.png"
jpeg 160 "$flow/detail.jpg"
png 220 "$flow/about.png"
cat >"$flow/nav.json" <<'JSON'
{
  "entry": "start",
  "nodes": {
    "start": {"img": "start.png", "nav": [{"rect": {"x": 0, "y": 0, "w": 300, "h": 200}, "target": "detail"}]},
    "detail": {"img": "detail.jpg", "nav": [{"rect": {"x": 0, "y": 900, "w": 900, "h": 100}, "target": "about"}]},
    "about": {"img": "about.png", "nav_self": {"rect": {"x": 0, "y": 0, "w": 1072, "h": 1448}, "target": "@Previous"}}
  }
}
JSON
# A slides prototype: no navigation file, pictures paged by scrolling.
slides="$demo/prototypes/slideshow"
mkdir -p "$slides"
png 70 "$slides/slide-a.png"
png 130 "$slides/slide-b.png"
png 190 "$slides/slide-c.png"
mapfile -t slide_order < <(ls -f "$slides" | grep -vx '\.\|\.\.')
mkdir -p "$demo/prototypes/not-started-yet"
echo "notes, not a prototype" >"$demo/prototypes/README.txt"

# Which screen a grey at (500, 300) stands for.
screen_name() {
  case $1 in
    255) echo "home page" ;;
    40) echo "settings-flow: start" ;;
    15[7-9] | 16[0-3]) echo "settings-flow: detail (JPEG)" ;;
    220) echo "settings-flow: about" ;;
    70) echo "slideshow: slide-a.png" ;;
    130) echo "slideshow: slide-b.png" ;;
    190) echo "slideshow: slide-c.png" ;;
    *) echo "unknown screen" ;;
  esac
}

# grey_at PNG X Y: the grey value of one pixel of a grey screenshot.
grey_at() {
  pngtopnm "$1" >"$work/shot.pgm" 2>/dev/null
  local magic size maxval
  { read -r magic; read -r size; read -r maxval; } <"$work/shot.pgm"
  local header=$((${#magic} + ${#size} + ${#maxval} + 3))
  od -An -tu1 -j $((header + $3 * ${size% *} + $2)) -N 1 "$work/shot.pgm" | tr -d ' '
}

step=0
# expect WHAT SCREEN: waits up to 10 s for SCREEN to show, saves a
# screenshot and prints what shows.
expect() {
  local what=$1 want=$2 shot grey name
  step=$((step + 1))
  shot="$shots/$(printf '%02d' "$step")-$(echo "$what" | tr -cs 'A-Za-z0-9' '-' | sed 's/-$//').png"
  for _ in $(seq 100); do
    "$bin/xshot" "$shot" >/dev/null
    grey=$(grey_at "$shot" 500 300)
    name=$(screen_name "$grey")
    [ "$name" = "$want" ] && break
    sleep 0.1
  done
  printf '  %-40s -> %-32s (grey %3s, %s)\n' "$what" "$name" "$grey" "$(basename "$shot")"
  if [ "$name" != "$want" ]; then
    echo "mockreel: expected \"$want\" after \"$what\"" >&2
    return 1
  fi
}

click() { xdotool mousemove "$1" "$2" click 1; }
# Scroll wheel buttons: 4 up, 5 down, 6 left, 7 right.
scroll() { xdotool mousemove 500 500 click "$1"; }

# The home page's folder buttons follow the folder's directory order, two
# per row: button i has its cell at (200 + 400 (i mod 2), 500 + 150 (i div 2)).
button_centre() {
  local i=0 name
  while IFS= read -r name; do
    [ -d "$demo/prototypes/$name" ] || continue
    if [ "$name" = "$1" ]; then
      echo "$((200 + 400 * (i % 2) + 125)) $((500 + 150 * (i / 2) + 50))"
      return 0
    fi
    i=$((i + 1))
  done < <(ls -f "$demo/prototypes" | grep -vx '\.\|\.\.')
  return 1
}

echo "starting $bin/mockreel $demo/prototypes"
"$bin/mockreel" "$demo/prototypes" >"$work/viewer.out" 2>&1 &
viewer=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name 'com\.tamsel\.Mockreel' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "mockreel: no viewer window within 20 s" >&2
  cat "$work/viewer.out" >&2
  exit 1
fi
echo "window title: $(xdotool getwindowname "$window")"
echo "folder buttons in directory order: $(ls -f "$demo/prototypes" | grep -vx '\.\|\.\.' | \
  while IFS= read -r n; do [ -d "$demo/prototypes/$n" ] && printf '%s ' "$n"; done)"

expect "start" "home page"
click $(button_centre settings-flow)
expect "click settings-flow" "settings-flow: start"
click 150 100
expect "tap the start screen's hot spot" "settings-flow: detail (JPEG)"
click 450 950
expect "tap the detail screen's bottom strip" "settings-flow: about"
click 700 600
expect "tap anywhere (@Previous)" "settings-flow: detail (JPEG)"
scroll 6
expect "scroll left" "home page"
# Slides are numbered in the folder's directory order.
echo "slides in directory order: ${slide_order[*]}"
click $(button_centre slideshow)
expect "click slideshow" "slideshow: ${slide_order[0]}"
scroll 5
expect "scroll down" "slideshow: ${slide_order[1]}"
scroll 5
expect "scroll down" "slideshow: ${slide_order[2]}"
scroll 5
scroll 4
expect "scroll down past the end, then up" "slideshow: ${slide_order[1]}"
scroll 7
expect "scroll right" "home page"

click 930 300
for _ in $(seq 100); do
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$viewer" 2>/dev/null; then
  echo "mockreel: the viewer did not end after the close button" >&2
  exit 1
fi
status=0
wait "$viewer" || status=$?
viewer=""
echo "close button: the viewer ended with status $status"
echo "screenshots in $shots"
[ "$status" -eq 0 ]
