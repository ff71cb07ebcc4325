# shellcheck shell=bash
# Sourced first by every script that installs, builds or runs something, so
# that a stop (Ctrl-C, SIGTERM, or SIGHUP when its terminal closes) ends
# what the script started, from its first command on: the running job (all
# of it), then the script's clean-up, then the script, with 130, 143 or 129.
# A stop that comes while it is already ending is ignored: the clean-up
# always finishes.
#
# The kernel holds the rule: each job, and each service that serves the
# jobs, runs under scripts/runner.c in a PID namespace of its own, which
# ends with its first process (the runner's); see there for how a job ends,
# pauses and continues. The script's part is the order: at a stop it ends
# the job first, while what serves it still runs, then runs its clean-up.
# A Ctrl-Z at the terminal reaches the script's group, the runner of the
# running job with it, which pauses the whole job; the services run in
# groups of their own, which the terminal's signals do not reach.
#
# The runner is compiled once for each version of its source, into a cache
# (~/.cache/pagora, or .cache in the repository where that cannot be
# written). Until there is a C compiler (a fresh machine, before deps), or
# where no namespace can be made, the script says so once and runs each job
# in a process group of its own, which alone its stop reaches.
pagora_script=$(basename "$0")
pagora_job_pid=""
pagora_job_name=""
pagora_cleanups=()
pagora_scripts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The runner program, once there is one, and the words it is run with.
pagora_runner=""
pagora_runner_words=()
pagora_runner_said=""

# Finds or builds the runner, unless that is done.
pagora_need_runner() {
  [ -z "$pagora_runner" ] || return 0
  local source="$pagora_scripts_dir/runner.c" key dir program part reason
  if ! command -v cc >/dev/null; then
    [ -n "$pagora_runner_said" ] ||
      echo "$pagora_script: no C compiler yet for scripts/runner.c; until there is, each job runs in a process group of its own, and what moves to another may outlive it" >&2
    pagora_runner_said=1
    return 0
  fi
  read -r key _ < <(sha256sum "$source")
  for dir in "${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/pagora" "$pagora_scripts_dir/../.cache"; do
    program="$dir/runner-$key"
    if [ ! -x "$program" ]; then
      # Into place whole, by a rename: another script may build it at the
      # same time (with the same pid, in another namespace).
      mkdir -p "$dir" 2>/dev/null && part=$(mktemp "$program.XXXXXX" 2>/dev/null) || continue
      cc -O2 -o "$part" "$source" 2>/dev/null && mv -f "$part" "$program" || {
        rm -f "$part"
        continue
      }
    fi
    pagora_runner=$program
    break
  done
  if [ -z "$pagora_runner" ]; then
    echo "$pagora_script: cannot build scripts/runner.c; each job runs in a process group of its own, and what moves to another may outlive it" >&2
    pagora_runner_said=1
    return 0
  fi
  if ! reason=$("$pagora_runner" --probe 2>&1); then
    echo "$pagora_script: ${reason:-cannot make a PID namespace here}; each job runs in a process group of its own, and what moves to another may outlive it" >&2
    pagora_runner_words=(--no-namespace)
  fi
}

# What a shell needs to run one of the script's functions as the script
# would: its variables (but bash's own and the read-only ones), functions
# and options.
pagora_shell_state() {
  local name
  set +o
  shopt -p | grep -v -e login_shell -e restricted_shell
  # Runs in a process substitution, whose options are its own.
  set +u
  for name in $(compgen -v); do
    case "$name" in
      BASH* | COMP* | DIRSTACK | EPOCH* | FUNCNAME | GROUPS | HIST* | LINENO | OLDPWD | OPT* | PIPESTATUS | \
        PPID | PWD | RANDOM | SECONDS | SHELLOPTS | SHLVL | SRANDOM | _ | name) continue ;;
    esac
    [[ ${!name@a} != *r* ]] || continue
    declare -p "$name"
  done
  declare -f
}

# Runs the command (a function or a program, with its words) as the running
# job NAME; returns its status. Under the runner, a function runs in a
# shell of its own given the script's state.
pagora_job() {
  # The runner's parent; the words of a command started in the background
  # are expanded in its own process.
  local status=0 shell=$BASHPID
  pagora_job_name=$1
  shift
  pagora_need_runner
  if [ -z "$pagora_runner" ]; then
    set -m
    "$@" </dev/null &
    pagora_job_pid=$!
    set +m
  elif declare -F "$1" >/dev/null; then
    # shellcheck disable=SC2016
    "$pagora_runner" "${pagora_runner_words[@]}" --parent "$shell" --name "$pagora_script: $pagora_job_name" -- \
      bash -c 'source /dev/fd/3 && exec 3<&- && "$@"' "$0" "$@" </dev/null 3< <(pagora_shell_state) &
    pagora_job_pid=$!
  else
    "$pagora_runner" "${pagora_runner_words[@]}" --parent "$shell" --name "$pagora_script: $pagora_job_name" -- \
      "$@" </dev/null &
    pagora_job_pid=$!
  fi
  wait "$pagora_job_pid" || status=$?
  pagora_job_pid=""
  return "$status"
}

# pagora_serve NAME READY COMMAND [WORD...]: starts COMMAND as a service of
# the script's jobs, in a process group of its own (never paused, nor
# stopped by the terminal: the script ends it after the jobs it serves);
# pagora_service_pid is what pagora_end_service ends. With a READY file,
# returns once COMMAND has ended, with its status (a program that starts a
# daemon and ends); the daemon serves on until the service is ended.
pagora_service_pid=""
pagora_serve() {
  local name=$1 ready=$2 status=1 shell=$BASHPID
  shift 2
  pagora_service_pid=""
  pagora_need_runner
  if [ -z "$pagora_runner" ]; then
    if [ -n "$ready" ]; then
      "$@" </dev/null
      return
    fi
    set -m
    "$@" </dev/null &
    pagora_service_pid=$!
    set +m
    return 0
  fi
  set -m
  "$pagora_runner" "${pagora_runner_words[@]}" --serve ${ready:+--ready "$ready"} --parent "$shell" \
    --name "$pagora_script: $name" -- "$@" </dev/null &
  pagora_service_pid=$!
  set +m
  [ -n "$ready" ] || return 0
  until [ -s "$ready" ]; do
    kill -0 "$pagora_service_pid" 2>/dev/null || [ -s "$ready" ] || return 1
    sleep 0.02
  done
  read -r status <"$ready"
  return "$status"
}

# Ends the service PID (given by pagora_serve) and waits until it has ended.
pagora_end_service() {
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Adds COMMAND (one word: a function or a program) to what the script's end
# runs, stop or not, in the order added.
pagora_at_end() {
  pagora_cleanups+=("$1")
}

# Without the runner: waits up to 10 s, by the clock, while the job's group
# runs.
pagora_group_await() {
  local deadline=$((${EPOCHREALTIME/[.,]/} + 10000000))
  while kill -0 -- "-$pagora_job_pid" 2>/dev/null; do
    [ "${EPOCHREALTIME/[.,]/}" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# A stop, once begun, ignores further stops (and so does what it starts).
# Its messages may fail, at a terminal that has closed (a hang-up's usual
# case) or into a pipe whose reader the same Ctrl-C ended (`| tee`): that
# must not end it before the job, so it ignores SIGPIPE too: a message that
# cannot be written is lost, and the stop goes on.
pagora_stop() {
  local signal=$1 status=$2
  trap '' INT TERM HUP TSTP PIPE
  set +e
  if [ -n "$pagora_job_pid" ]; then
    echo "$pagora_script: $signal: stopping $pagora_job_name" >&2
    if [ -n "$pagora_runner" ]; then
      # The runner ends the job, within its grace, and then itself.
      kill -TERM "$pagora_job_pid" 2>/dev/null
    else
      kill -TERM -- "-$pagora_job_pid" 2>/dev/null
      kill -CONT -- "-$pagora_job_pid" 2>/dev/null
      if ! pagora_group_await; then
        echo "$pagora_script: $pagora_job_name did not end within 10 s of SIGTERM; killing what is left of it" >&2
        kill -KILL -- "-$pagora_job_pid" 2>/dev/null
      fi
    fi
    wait "$pagora_job_pid" 2>/dev/null
  fi
  echo "$pagora_script: stopped by $signal" >&2
  exit "$status"
}

# The script's end, after a stop or not, always finishes: a stop that came
# while it ran would otherwise end it halfway, leaving what it ends behind.
pagora_end() {
  local cleanup
  trap '' INT TERM HUP TSTP
  set +e
  for cleanup in "${pagora_cleanups[@]}"; do
    "$cleanup"
  done
}

trap pagora_end EXIT
trap 'pagora_stop SIGINT 130' INT
trap 'pagora_stop SIGTERM 143' TERM
trap 'pagora_stop SIGHUP 129' HUP
