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

# Programs started as root drop to an unprivileged uid before they read their
# configuration or write their log, so the build tree (demo homes, the device
# root) must be reachable for that uid: every folder from / down to DIR gets
# search permission for others. Nothing becomes readable that was not.
pagora_reach_for_dropped_uid() {
  local dir
  dir=$(cd "$1" && pwd -P)
  while [ -n "$dir" ] && [ "$dir" != "/" ]; do
    chmod o+x "$dir" 2>/dev/null || true
    dir=$(dirname "$dir")
  done
}
