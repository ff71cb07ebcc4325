# Sourced by scripts/test and scripts/run: starts the private device bus and
# a virtual X display for this run and stops them when the shell exits.
# Sets VESK_BUS_ADDRESS and DISPLAY.
pagora_temp_dir pagora_services_dir /tmp/pagora-services.XXXXXX
chmod 755 "$pagora_services_dir"
# What the jobs run writes nothing under the caller's HOME: a browser's or a
# toolkit's caches and settings go here, and with the folder.
mkdir "$pagora_services_dir/home"
export HOME="$pagora_services_dir/home"
unset XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME
pagora_bus_pid=""
pagora_xvfb_pid=""

# Each runs under the runner (stop.sh), so that nothing of it outlives the
# script, even one killed outright.
pagora_stop_services() {
  pagora_end_service "$pagora_bus_pid" "the bus"
  # Its files; and the daemon itself where it runs in no namespace.
  "$(dirname "${BASH_SOURCE[0]}")/bus" stop "$pagora_services_dir/bus" || true
  pagora_end_service "$pagora_xvfb_pid" "the display"
  rm -rf "$pagora_services_dir"
}

pagora_start_services() {
  local line
  # The bus script ends once its daemon serves; the daemon serves on.
  pagora_serve bus "$pagora_services_dir/bus.started" "$(dirname "${BASH_SOURCE[0]}")/bus" start \
    "$pagora_services_dir/bus" >"$pagora_services_dir/bus.line"
  pagora_bus_pid=$pagora_service_pid
  read -r line <"$pagora_services_dir/bus.line"
  export "${line?}"
  # -displayfd picks a free display number and writes it once the server is up.
  # -noreset: by default the server resets when its last client leaves and
  # refuses connections meanwhile, which a test starting just then sees as
  # "cannot open display".
  # A service: a Ctrl-C at the terminal reaches the script, which stops the
  # display after what uses it, not the display at the same time.
  # The file is made here, before the server: its redirection happens in the
  # child after the fork, which a busy machine may run only after the first
  # read below, and a read of a file not yet made would end the script.
  : >"$pagora_services_dir/display"
  pagora_serve display "" Xvfb -displayfd 5 -ac -noreset -nolisten tcp -screen 0 1072x1448x24 \
    5>"$pagora_services_dir/display" >"$pagora_services_dir/xvfb.log" 2>&1
  pagora_xvfb_pid=$pagora_service_pid
  local display=""
  for _ in $(seq 200); do
    display=$(tr -dc 0-9 <"$pagora_services_dir/display")
    [ -n "$display" ] && break
    kill -0 "$pagora_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "services: Xvfb did not start" >&2
    cat "$pagora_services_dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"
}

# pagora_for_dropped_uid REPOSITORY DIR... -- COMMAND [WORD...]: runs
# COMMAND in place of this shell so that what it starts as root, which
# drops to uid 9000 before it reads its configuration or writes its log,
# reaches each DIR (the build tree: its device root, the demo homes, the
# plug-ins; the tests' folders) by its path; a user other than root drops
# to no one. No mode outside REPOSITORY changes: a folder on the way that
# others may not pass (a home of mode 0700) is passable only in a mount
# namespace of COMMAND's own, where a copy of it (its entries bound back,
# so that they are the same files) takes its place. Nothing becomes
# readable that was not, and the real folder keeps its mode.
pagora_for_dropped_uid() {
  local repository dirs=() closed=() dir way part parts
  local -A seen=()
  repository=$(cd "$1" && pwd -P)
  shift
  while [ "$1" != -- ]; do
    dirs+=("$1")
    shift
  done
  shift
  [ "$EUID" = 0 ] || exec "$@"
  for dir in "${dirs[@]}"; do
    dir=$(cd "$dir" && pwd -P)
    way=""
    IFS=/ read -ra parts <<<"${dir#/}"
    for part in "${parts[@]}"; do
      way+=/$part
      ((8#$(stat -c %a "$way") & 1)) && continue
      case "$way/" in
        # The repository's own folders are opened for real.
        "$repository"/*) chmod o+x "$way" ;;
        *)
          [ -n "${seen[$way]:-}" ] || closed+=("$way")
          seen[$way]=1
          ;;
      esac
    done
  done
  [ ${#closed[@]} -gt 0 ] || exec "$@"
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "$pagora_script: cannot make a mount namespace here; what drops to uid 9000 cannot pass ${closed[*]}" >&2
    exec "$@"
  fi
  # shellcheck disable=SC2016
  exec unshare --mount --propagation private -- bash -c "$(declare -f pagora_pass)"'
    pagora_script=$0
    while [ "$1" != -- ]; do
      pagora_pass "$1" || exit 1
      shift
    done
    shift
    exec "$@"' "$pagora_script" "${closed[@]}" -- "$@"
}

# pagora_pass DIR: in this mount namespace, puts in the place of DIR a
# folder of the same owner and mode, with search for others added, whose
# entries are DIR's own, bound back (a link copied). Run from the real
# folder, which the new one covers, each entry is found there by its name.
pagora_pass() {
  local dir=$1 entry mode owner group
  if ! read -r mode owner group < <(stat -c '%a %u %g' "$dir") || ! (
    cd "$dir" &&
      mount -t tmpfs -o "mode=$(printf %o $((8#$mode | 1))),uid=$owner,gid=$group" pagora-way "$dir" || exit
    shopt -s nullglob dotglob
    for entry in *; do
      if [ -L "$entry" ]; then
        ln -s -- "$(readlink -- "$entry")" "$dir/$entry"
      elif [ -d "$entry" ]; then
        mkdir -- "$dir/$entry" && mount --no-canonicalize --rbind "/proc/self/cwd/$entry" "$dir/$entry"
      else
        : >"$dir/$entry" && mount --no-canonicalize --bind "/proc/self/cwd/$entry" "$dir/$entry"
      fi || exit
    done
  ); then
    echo "$pagora_script: cannot make $dir passable for what drops to uid 9000" >&2
    return 1
  fi
}
