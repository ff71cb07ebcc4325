#!/usr/bin/env bash
# The settings menu's bridge over the presets library, without the menu
# host: bridge_cli opens the reflowable fixture book on a fresh cache, makes
# one font-size change on the screens' side and hands over a small set of
# earlier reader settings. Each line it prints is what the screens or the
# reader would receive; the migrated active theme's values must be among
# them.
set -euo pipefail
source "$ROOT/scripts/run-step.sh"

cli="$BUILD/bin/bridge_cli"
step_needs "$cli"
step_root bridge-cli
cache="$root/var/local/wpp"
context="$ROOT/menu/bridge/tests/data/book-open-reflowable.json"
log="$root/bridge-cli-stderr.txt"

# The reader's earlier settings as it sends them after a system update: one
# theme of its own, active, and the visibility of two built-in themes.
migration="$root/send-settings-on-ota.json"
cat >"$migration" <<'JSON'
{"highlightMenu": true, "popularHighlights": true, "aboutThisBook": true, "bookMentions": false,
 "virtualPanel": false, "dps": false, "animation": true, "pageRefresh": false, "fit2Screen": false,
 "cropMargin": false, "pinyin": false, "glossa": true, "glossaLowConfidence": false, "glossaLang": "en",
 "activePreset": "theme1",
 "presets": [{"fontSizeIndex": 5, "boldIndex": 1, "justificationIndex": 0, "lineSpacingIndex": 1,
   "marginIndex": 0, "orientationIndex": 0, "readingProgressString": "TIME_LEFT_IN_CHAPTER",
   "hasClock": true, "isShown": true, "presetInternalName": "theme1", "presetDisplayName": "Evening",
   "fontLangMap": {"en": "Serif"}}],
 "systemThemeVisibility": [{"presetInternalName": "compact", "isShown": false},
   {"presetInternalName": "large", "isShown": true}]}
JSON

echo "\$ bridge_cli --cache $cache --context $context --change FONT_SIZE=6 --migrate $migration --no-call-log"
# The line kinds are shown one to a line, long JSON cut for the screen.
if ! timeout 60 "$cli" --cache "$cache" --context "$context" --change FONT_SIZE=6 \
    --migrate "$migration" --no-call-log 2>"$log" >"$root/out.txt"; then
  echo "bridge_cli failed; its standard error:"
  tail -n 40 "$log" | sed 's/^/    /'
  exit 1
fi
cut -c1-400 "$root/out.txt" | sed 's/^/    /'
# The migrated theme is the active one: its values must reach the screens
# and the reader, not only its name the presets list.
echo "-- the migrated active theme \"Evening\" as the screens and the reader got it"
grep -E '^(ui settings|reader) ' "$root/out.txt" | cut -c1-400 | sed 's/^/    /' || true
screens=$(grep '^ui settings ' "$root/out.txt" || true)
reader=$(grep '^reader ' "$root/out.txt" || true)
missing=""
for want in '"boldness":1' '"justification":1' '"clock":1'; do
  [[ "$screens" == *"$want"* ]] || missing+=" screens:$want"
done
for want in '{"boldness":{"index":1' '{"justification":false}' '{"clock":true}' \
    '{"readingProgress":"TIME_LEFT_IN_CHAPTER"}'; do
  [[ "$reader" == *"$want"* ]] || missing+=" reader:$want"
done
if [ -n "$missing" ]; then
  echo "the migrated theme's settings did not arrive:$missing"
  exit 1
fi
echo "the migrated theme's boldness, justification, clock and reading progress reached the screens and the reader"
echo "-- the bridge's migration lines"
grep -E 'migrateSettings output json|Data migration' "$log" | cut -c1-400 | sed 's/^/    /' || true

echo "\$ bridge_cli --cache $cache --context $context --no-call-log   # the next start: the presets the screens get"
if ! timeout 60 "$cli" --cache "$cache" --context "$context" --no-call-log 2>"$log" >"$root/out.txt"; then
  echo "bridge_cli failed; its standard error:"
  tail -n 40 "$log" | sed 's/^/    /'
  exit 1
fi
grep '^init ' "$root/out.txt" | grep -o '"presets":{"list":\[[^]]*\]}' | sed 's/^/    /' || true
