# Shared by the steps in run.d that run one program of the build on a fresh
# cache; a step sources it. Not a step itself, so it lives outside run.d.

# Ends the step, saying so, when the program at PATH was not built.
step_needs() {
  if [ ! -x "$1" ]; then
    echo "$(basename "$1"): not built, nothing to run"
    exit 0
  fi
}

# Sets root to a fresh folder under the device root, named after NAME so a
# left-over one shows its step; it goes when the step ends.
step_root() {
  mkdir -p "$BUILD/device-root"
  root=$(mktemp -d "$BUILD/device-root/$1.XXXXXX")
  trap 'rm -rf "$root"' EXIT
}

# Runs the presets demo ($demo) on CACHE with the remaining arguments, shown
# as its command line, its output indented. Its standard error is appended
# to $trace and shown when it fails, which ends the step.
run_demo() {
  local cache=$1
  shift
  echo "\$ lumisk-demo --cache $cache$(printf ' %q' "$@")"
  if ! timeout 30 "$demo" --cache "$cache" "$@" 2>>"$trace" | sed 's/^/    /'; then
    echo "lumisk-demo failed; its standard error:"
    sed 's/^/    /' "$trace"
    exit 1
  fi
}
