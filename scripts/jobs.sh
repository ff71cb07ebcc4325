# Sourced by the scripts that build: PAGORA_JOBS caps how many jobs a build
# (and scripts/test's ctest) runs at once, every core when it is unset or
# empty. A value that is no whole number from 1 ends the script before it
# installs, configures or builds anything.
pagora_jobs=${PAGORA_JOBS:-$(nproc)}
if ! [[ "$pagora_jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "$(basename "$0"): PAGORA_JOBS must be a whole number from 1 to 9999, not '$PAGORA_JOBS'" >&2
  exit 2
fi

# ccache keeps its cache in the temporary folder, never under a HOME, unless
# the caller names one; a folder of that name that is not this user's own
# (another user's, or a link) is not used.
if [ -z "${CCACHE_DIR:-}" ]; then
  export CCACHE_DIR="${TMPDIR:-/tmp}/pagora-ccache-$EUID"
  mkdir -p -m 700 "$CCACHE_DIR" 2>/dev/null || true
  if [ -L "$CCACHE_DIR" ] || [ ! -O "$CCACHE_DIR" ]; then
    echo "$(basename "$0"): $CCACHE_DIR is not this user's own folder; building without ccache" >&2
    export CCACHE_DISABLE=1
  fi
fi

# pagora_hold_tree BUILD: holds the build tree BUILD for the rest of the
# script, waiting while another run holds it, and saying so once. Its device
# root is compiled into its programs, so two runs of one tree would share the
# programs' files there, and two builds of it would write the same files.
# The lock is on a file of the tree, held by the script alone (the runner
# closes it in what it runs), so it goes with the script, even one killed
# outright. The wait polls: a stop reaches the script within a tenth of a
# second. An inherited PAGORA_TREE_LOCK_FD that already holds this tree's
# lock (the same script, run again in a namespace) is kept.
pagora_hold_tree() {
  local lock=$1/.tree-lock said=""
  pagora_tree_fd=${PAGORA_TREE_LOCK_FD:-}
  unset PAGORA_TREE_LOCK_FD
  mkdir -p "$1"
  if ! [[ "$pagora_tree_fd" =~ ^[0-9]+$ ]] || ! [ /dev/fd/"$pagora_tree_fd" -ef "$lock" ]; then
    exec {pagora_tree_fd}>>"$lock"
  fi
  until flock -x -n "$pagora_tree_fd"; do
    [ -n "$said" ] ||
      echo "$(basename "$0"): another run of this tree is using ${1##*/}/ (its device root); waiting for it to end" >&2
    said=1
    sleep 0.1
  done
  pagora_lock_words+=(--close "$pagora_tree_fd")
}

# pagora_build SOURCE BUILD [CMAKE-OPTION...]: builds everything in BUILD
# with Ninja, configuring it with the options first unless it already is.
# Configuring again rewrites every test program's discovery file, and ctest
# then lists every test program anew before it runs even one test. A
# configured tree's build runs CMake again by itself when a CMake file (or
# the list of a folder's parts) has changed.
pagora_build() {
  local source=$1 build=$2 option line
  shift 2
  local -A cache=()
  if [ -f "$build/build.ninja" ] && [ -f "$build/CMakeCache.txt" ]; then
    while IFS= read -r line; do
      case "$line" in "#"* | "//"* | "") continue ;; esac
      cache[${line%%[:=]*}]=${line#*=}
    done <"$build/CMakeCache.txt"
  fi
  local configured=1
  [ "${cache[CMAKE_HOME_DIRECTORY]:-}" = "$source" ] && [ "${cache[CMAKE_GENERATOR]:-}" = Ninja ] || configured=""
  for option in "$@"; do
    option=${option#-D}
    [ "${cache[${option%%=*}]-unset}" = "${option#*=}" ] || configured=""
  done
  [ -n "$configured" ] || cmake -S "$source" -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build" -j "$pagora_jobs"
}

# pagora_private_network WHAT [WORD...]: runs the script again, with its
# words, in a network namespace of its own with only the loopback (the same
# process: its tree's lock goes with it), so that the programs' fixed ports
# (7668, 9101, 12606, 12608, 6789) belong to this run alone: two runs, or a
# developer's own programs, never meet on them. It returns only where no
# such namespace can be made, saying that WHAT use the host's loopback. A
# user other than root makes it inside a user namespace of its own, keeping
# its uid, with the capabilities that the loopback's set-up needs; they are
# dropped before the script goes on, as the user it is. The script, run
# again, knows itself by pagora_in_private_network.
pagora_private_network() {
  local what=$1 netns=(unshare --net)
  shift
  [ "$EUID" = 0 ] || netns=(unshare --user --map-current-user --keep-caps --net)
  if "${netns[@]}" true 2>/dev/null; then
    # A second address of this namespace's own, so that the tests that
    # check a server listens on loopback only have another interface to
    # try it on.
    # shellcheck disable=SC2016
    exec "${netns[@]}" bash -c 'ip link set lo up && ip addr add 192.0.2.1/32 dev lo &&
      exec setpriv --inh-caps=-all --ambient-caps=-all -- "$@"' \
      bash env PAGORA_NETNS=inside PAGORA_TREE_LOCK_FD="$pagora_tree_fd" \
      PAGORA_RUNNER_SAID="$pagora_runner_said" PAGORA_RUNNER_NONE="$pagora_runner_none" "$0" "$@"
  fi
  echo "$pagora_script: cannot make a private network namespace here; $what use the host's loopback" >&2
}

# Whether the script runs again inside its network namespace (above). What
# it starts does not inherit that: a script they run makes its own. What it
# said of the runner it does not say again, nor does it build again one
# whose source did not compile.
pagora_in_private_network=""
if [ "${PAGORA_NETNS:-}" = inside ]; then
  pagora_in_private_network=1
  pagora_runner_said=${PAGORA_RUNNER_SAID:-}
  pagora_runner_none=${PAGORA_RUNNER_NONE:-}
fi
unset PAGORA_NETNS PAGORA_RUNNER_SAID PAGORA_RUNNER_NONE
