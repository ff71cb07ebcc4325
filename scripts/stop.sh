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
# The runner is compiled once for each version of its source, into the
# repository's own .cache (ignored by git; nothing goes under a HOME): a
# source that does not compile is tried once, and its errors, kept beside
# it, are shown at each start while nothing the compile depended on has
# changed: the source, the compiler and the headers it found (or did not
# find: a machine with a compiler may not have the C library's headers
# before the install). Until there is a C compiler (a fresh machine, before
# deps), or where no namespace can be made, the script says so once and
# runs each job in a process group of its own, which a stop signals at
# once. The install may bring the compiler or the headers: the runner is
# looked for again right after it, so that the jobs after it run under the
# runner.
pagora_script=$(basename "$0")
pagora_job_pid=""
pagora_job_name=""
pagora_cleanups=()
pagora_scripts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The runner program, once there is one, and the words it is run with.
pagora_runner=""
pagora_runner_words=()
# Why the script runs without the runner, once said; and whether no runner
# can be had in this run at all (no compiler yet is not that).
pagora_runner_said=""
pagora_runner_none=""
# What the compile whose errors the script has shown was compiled against.
pagora_runner_failed=""
# How long a job has from its SIGTERM (the runner's grace) and how much
# longer a stop waits for its runner before it kills it.
pagora_grace_s=10
pagora_stop_margin_s=5

pagora_no_runner() {
  [ "$pagora_runner_said" = "$1" ] ||
    echo "$pagora_script: $1; each job runs in a process group of its own, and what moves to another may outlive it" >&2
  pagora_runner_said=$1
}

# Finds or builds the runner, unless that is done or cannot be.
pagora_need_runner() {
  [ -z "$pagora_runner" ] && [ -z "$pagora_runner_none" ] || return 0
  local source="$pagora_scripts_dir/runner.c" key dir program part reason against="" mark=""
  # Not for good: the install may bring one.
  if ! command -v cc >/dev/null; then
    pagora_no_runner "no C compiler yet for scripts/runner.c"
    return 0
  fi
  read -r key _ < <(sha256sum "$source")
  dir=$(cd "$pagora_scripts_dir/.." && pwd)/.cache
  program="$dir/runner-$key"
  # A failed compile's mark holds while what it was compiled against holds.
  if [ ! -x "$program" ] && [ -e "$program.failed" ]; then
    pagora_runner_against "$source"
    read -r mark 2>/dev/null <"$program.failed" || true
    [ "$mark" = "against $against" ] || rm -f "$program.failed"
  fi
  if [ ! -x "$program" ] && [ ! -e "$program.failed" ]; then
    # Into place whole, by a rename: another script may build it at the
    # same time (with the same pid, in another namespace).
    if ! mkdir -p "$dir" || ! part=$(mktemp "$program.XXXXXX"); then
      pagora_no_runner "cannot write scripts/runner.c's program into $dir"
      pagora_runner_none=1
      return 0
    fi
    if cc -O2 -o "$part" "$source" 2>"$part.err"; then
      mv -f "$part" "$program"
    else
      [ -n "$against" ] || pagora_runner_against "$source"
      { echo "against $against" && cat "$part.err"; } >"$part.failed" && mv -f "$part.failed" "$program.failed"
    fi
    rm -f "$part" "$part.err" "$part.failed"
  fi
  if [ ! -x "$program" ]; then
    # Once for each failure: after the install, only what it changed.
    if [ "$pagora_runner_failed" != "$against" ]; then
      {
        echo "$pagora_script: cannot build scripts/runner.c (its errors follow; it is compiled again once it, the compiler or the headers it includes change):"
        tail -n +2 "$program.failed" 2>/dev/null || true
      } >&2
      pagora_runner_failed=$against
    fi
    pagora_no_runner "scripts/runner.c did not compile"
    pagora_runner_none=1
    return 0
  fi
  pagora_runner=$program
  if ! reason=$("$pagora_runner" --probe 2>&1); then
    echo "$pagora_script: ${reason:-cannot make a PID namespace here}; each job runs in a process group of its own, and what moves to another may outlive it" >&2
    pagora_runner_words=(--no-namespace)
  fi
}

# Sets `against` (pagora_need_runner's) to a sum of what a compile of the
# runner's source depends on besides the source: the compiler (its version
# and where it looks for headers) and every header the source includes, as
# the compiler finds it, or its error where it finds none. Run only where
# the runner is not built, so a built runner costs nothing.
pagora_runner_against() {
  read -r against _ < <(cc -v -E "$1" 2>&1 | sha256sum)
}

# What a shell needs to run one of the script's functions as the script
# would: its variables (but bash's own and the read-only ones), functions
# and options; last, the line that tells the shell it has it whole.
pagora_shell_state() {
  local name
  set +o
  shopt -p | grep -v -e login_shell -e restricted_shell
  # Runs in a command substitution, whose options are its own.
  set +u
  for name in $(compgen -v); do
    case "$name" in
      BASH* | COMP* | DIRSTACK | EPOCH* | FUNCNAME | GROUPS | HIST* | LINENO | OLDPWD | OPT* | PIPESTATUS | \
        PPID | PWD | RANDOM | SECONDS | SHELLOPTS | SHLVL | SRANDOM | _ | name | pagora_state_whole) continue ;;
    esac
    [[ ${!name@a} != *r* ]] || continue
    declare -p "$name"
  done
  declare -f
  echo pagora_state_whole=1
}

# pagora_job [--sudo] NAME COMMAND [WORD...]: runs the command (a function
# or a program, with its words) as the running job NAME; returns its
# status. Under the runner, a function runs in a shell of its own given the
# script's state. --sudo: the job may run sudo, which gains nothing inside
# a user namespace, so as a user other than root it runs in a process group
# of its own (what sudo starts runs as root, which no user can end anyway).
pagora_job() {
  # The runner's parent; the words of a command started in the background
  # are expanded in its own process.
  local status=0 shell=$BASHPID words=() state
  if [ "$1" = --sudo ]; then
    shift
    [ "$EUID" = 0 ] || words=(--no-namespace)
  fi
  pagora_job_name=$1
  shift
  pagora_need_runner
  words=("${pagora_runner_words[@]}" "${words[@]}" "${pagora_lock_words[@]}")
  if [ -z "$pagora_runner" ]; then
    set -m
    "$@" </dev/null &
    pagora_job_pid=$!
    set +m
  elif declare -F "$1" >/dev/null; then
    # The state reaches the job whole, or the job does not start. A Ctrl-C
    # reaches the script's whole group, so it may end the shell that writes
    # the state halfway: here that is the command substitution, whose status
    # then ends this start (the script is stopping). The shell started in
    # the background, which ignores a Ctrl-C, hands it on from the script's
    # memory. Had a shell of its own written it to the job, the job would
    # read what came before the cut and run a function it never got.
    state=$(pagora_shell_state) || return
    # shellcheck disable=SC2016
    "$pagora_runner" "${words[@]}" --parent "$shell" --name "$pagora_script: $pagora_job_name" -- \
      bash -c 'source /dev/fd/3 && exec 3<&- || exit
        if [ "${pagora_state_whole:-}" != 1 ]; then
          echo "${0##*/}: the state of the script reached its job cut short; the job did not start" >&2
          exit 1
        fi
        unset pagora_state_whole
        "$@"' "$0" "$@" </dev/null 3<<<"$state" &
    pagora_job_pid=$!
  else
    "$pagora_runner" "${words[@]}" --parent "$shell" --name "$pagora_script: $pagora_job_name" -- \
      "$@" </dev/null &
    pagora_job_pid=$!
  fi
  wait "$pagora_job_pid" || status=$?
  pagora_job_pid=""
  return "$status"
}

# pagora_missing_packages LIST: sets pagora_missing to the packages of the
# file LIST that are not installed. One question for all of them: this runs
# before every build and test run.
pagora_missing_packages() {
  local wanted=() pkg status
  local -A installed=()
  mapfile -t wanted < <(grep -v '^\s*\(#\|$\)' "$1" 2>/dev/null)
  pagora_missing=()
  [ ${#wanted[@]} -gt 0 ] || return 0
  while read -r pkg status; do
    [ "$status" != "install ok installed" ] || installed[$pkg]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
  for pkg in "${wanted[@]}"; do
    [ -n "${installed[$pkg]:-}" ] || pagora_missing+=("$pkg")
  done
}

# Runs scripts/deps as the job "scripts/deps": in a namespace as any job,
# unless it is to install something as a user other than root, which only
# sudo can, and sudo gains nothing inside a user namespace. On a fresh
# machine it runs without the runner and brings the compiler, or the
# headers a compiler lacked: the runner is built then, for every job after
# it.
pagora_deps_job() {
  local words=()
  if [ "$EUID" != 0 ]; then
    pagora_missing_packages "$pagora_scripts_dir/debian-packages.txt"
    [ ${#pagora_missing[@]} -eq 0 ] || words=(--sudo)
  fi
  pagora_job "${words[@]}" "scripts/deps" "$pagora_scripts_dir/deps" || return
  # It may have brought what the runner's compile lacked: its headers.
  pagora_runner_none=""
  pagora_need_runner
}

# pagora_serve NAME READY COMMAND [WORD...]: starts COMMAND as a service of
# the script's jobs, in a process group of its own (never paused, nor
# stopped by the terminal: the script ends it after the jobs it serves);
# pagora_service_pid is what pagora_end_service ends. With a READY file,
# returns once COMMAND has ended, with its status (a program that starts a
# daemon and ends); the daemon serves on until the service is ended.
pagora_service_pid=""
# The services started without the runner, each in a group of its own.
pagora_grouped_services=" "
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
    pagora_grouped_services+="$pagora_service_pid "
    return 0
  fi
  set -m
  "$pagora_runner" "${pagora_runner_words[@]}" "${pagora_lock_words[@]}" --serve ${ready:+--ready "$ready"} --parent "$shell" \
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

# pagora_end_service PID NAME: ends the service PID (given by pagora_serve)
# and waits until it has ended, for a bounded time. One without the runner
# has no runner's name to wait for: its group is signalled at once.
pagora_end_service() {
  if [ -z "$1" ]; then
    return 0
  elif [[ "$pagora_grouped_services" == *" $1 "* ]]; then
    pagora_end_group "$1" "$2"
  else
    pagora_end_runner "$1" "$2"
  fi
}

# Sets pagora_clock to the clock, in microseconds (no subshell: a stop
# forks as little as it can).
pagora_now() { pagora_clock=${EPOCHREALTIME/[.,]/}; }

# Whether PID has ended (gone, or a zombie not yet reaped).
pagora_ended() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  stat=${stat##*) }
  [ "${stat:0:1}" = Z ]
}

# Whether PID runs the runner and has its SIGTERM in hand (blocked, to be
# read in its loop): before that, PID may still be the script's forked
# shell, which would lose the signal, or the runner before its first
# lines, which it would kill outright.
pagora_takes_term() {
  local key value comm runner=${pagora_runner##*/}
  # By its name: its program may since have been replaced by another build
  # of the same source.
  read -r comm 2>/dev/null <"/proc/$1/comm" && [ "$comm" = "${runner:0:15}" ] || return 1
  while read -r key value; do
    [ "$key" = SigBlk: ] || continue
    # An explicit status: a bare return in a trap's clean-up returns the
    # status from before the trap.
    (((16#$value >> 14) & 1)) && return 0
    return 1
  done 2>/dev/null <"/proc/$1/status"
  return 1
}

# pagora_end_runner PID [NAME]: sends SIGTERM to the runner PID (a job's or
# a service's) once it holds it: a stop may come at any moment of its start.
# The runner ends what it runs within its grace; one that has not ended a
# few seconds later is killed (its namespace with it), saying so. Then
# reaps it, with its status.
pagora_end_runner() {
  local pid=$1 name=${2:-} deadline sent=""
  pagora_now
  deadline=$((pagora_clock + (pagora_grace_s + pagora_stop_margin_s) * 1000000))
  while ! pagora_ended "$pid"; do
    if [ -z "$sent" ] && pagora_takes_term "$pid"; then
      kill -TERM "$pid" 2>/dev/null
      sent=1
    fi
    pagora_now
    if [ "$pagora_clock" -gt "$deadline" ]; then
      echo "$pagora_script: ${name:-process $pid} did not end within $((pagora_grace_s + pagora_stop_margin_s)) s of its stop; killing it" >&2
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.02
  done
  wait "$pid" 2>/dev/null
}

# Without the runner: sends SIGTERM to the group of PID (a job or a
# service), and again while its leader is still the script's forked shell,
# which may lose it before it runs its program.
pagora_group_term() {
  local pid=$1 deadline
  pagora_now
  deadline=$((pagora_clock + 2000000))
  kill -TERM -- "-$pid" 2>/dev/null
  while [ /proc/"$pid"/exe -ef /proc/$$/exe ] && ! pagora_ended "$pid" &&
    pagora_now && [ "$pagora_clock" -lt "$deadline" ]; do
    sleep 0.02
    kill -TERM -- "-$pid" 2>/dev/null
  done
  kill -CONT -- "-$pid" 2>/dev/null
}

# The locks that mark the script's folders as a live run's, as the
# runner's words that close them in what it runs: they must go with the
# script, not live on in a job that outlives it by its grace.
pagora_lock_words=()

# pagora_temp_dir VAR TEMPLATE: makes a folder as `mktemp -d TEMPLATE` does
# (TEMPLATE ending in XXXXXX) and sets VAR to it, having first removed the
# folders of that template that runs killed outright left. The script
# holds a lock in it while it lives, by which a later run tells it from
# such a folder. The caller removes it at its end.
#
# The folder takes its name only once its lock is held: made under a name
# that no other start's sweep of TEMPLATE matches (a dot before it), locked,
# then renamed. Made and locked under its name, another start's sweep could
# take its lock in between and remove it, or hold it while this one's lock
# failed. While it has that first name, the lock on the folder itself keeps
# a sweep off it, and one that met it first makes this start try another.
pagora_temp_dir() {
  local parent=${2%/*} base=${2##*/} folder dir_fd lock_fd tries
  pagora_sweep "$2"
  [ -n "$pagora_making_ends" ] || pagora_at_end pagora_unmake
  pagora_making_ends=1
  for ((tries = 0; tries < 100; tries++)); do
    pagora_making=$(mktemp -d "$parent/.$base") || return 1
    folder=$parent/${base%XXXXXX}${pagora_making: -6}
    lock_fd=""
    # Opened by name: a sweep that met it first may have removed it.
    if { exec {dir_fd}<"$pagora_making"; } 2>/dev/null; then
      if flock -x -n "$dir_fd" && [ /dev/fd/"$dir_fd" -ef "$pagora_making" ]; then
        if [ ! -e "$folder" ] && exec {lock_fd}>"$pagora_making/.run-lock" && flock -x -n "$lock_fd" &&
          mv -T "$pagora_making" "$folder" && [ "$folder/.run-lock" -ef /dev/fd/"$lock_fd" ]; then
          pagora_making=""
          exec {dir_fd}<&-
          pagora_lock_words+=(--close "$lock_fd")
          printf -v "$1" %s "$folder"
          return 0
        fi
        # Not named (its name taken, say): this start's own folder, which
        # it holds, goes.
        pagora_unmake
      fi
      exec {dir_fd}<&-
      [ -z "$lock_fd" ] || exec {lock_fd}>&-
    fi
    # Otherwise the sweep that met it removes it.
    pagora_making=""
  done
  echo "$pagora_script: cannot make a folder of $2" >&2
  return 1
}

# The folder that pagora_temp_dir is making, while it has its first name:
# a stop that comes then removes it at the script's end, not a later sweep.
pagora_making=""
pagora_making_ends=""
pagora_unmake() {
  [ -z "$pagora_making" ] || rm -rf "$pagora_making" || true
}

# pagora_sweep TEMPLATE: removes each folder of TEMPLATE (as given to
# pagora_temp_dir) made for a run that no longer runs (its lock is free): a
# run killed outright (kill -9) removes nothing. A live run's folder, in
# whatever namespace it runs, holds its lock and is left alone, as is any
# folder not ours. A folder that its run removes meanwhile is no fault, nor
# worth a word. So are the folders of starts killed before they named
# theirs, whose lock is on the folder itself.
pagora_sweep() {
  local dir parent=${1%/*} prefix=${1##*/}
  prefix=${prefix%XXXXXX}
  for dir in "$parent/$prefix"*; do
    [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ] && [ -f "$dir/.run-lock" ] || continue
    (flock -x -n 9 && [ /dev/fd/9 -ef "$dir/.run-lock" ] && rm -rf "$dir") 2>/dev/null 9<"$dir/.run-lock" || true
  done
  for dir in "$parent/.$prefix"*; do
    [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ] || continue
    (flock -x -n 9 && [ /dev/fd/9 -ef "$dir" ] && rm -rf "$dir") 2>/dev/null 9<"$dir" || true
  done
}

# Adds COMMAND (one word: a function or a program) to what the script's end
# runs, stop or not, in the order added.
pagora_at_end() {
  pagora_cleanups+=("$1")
}

# Without the runner: waits up to its grace, by the clock, while the group
# of PID runs.
pagora_group_await() {
  local deadline
  pagora_now
  deadline=$((pagora_clock + pagora_grace_s * 1000000))
  while kill -0 -- "-$1" 2>/dev/null; do
    pagora_now
    [ "$pagora_clock" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# pagora_end_group PID NAME: ends the group of PID, started without the
# runner, as the runner would end its namespace: SIGTERM, then what is
# left of it after its grace is killed, saying so. Then reaps PID.
pagora_end_group() {
  pagora_group_term "$1"
  if ! pagora_group_await "$1"; then
    echo "$pagora_script: $2 did not end within $pagora_grace_s s of SIGTERM; killing what is left of it" >&2
    kill -KILL -- "-$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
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
      pagora_end_runner "$pagora_job_pid" "$pagora_job_name"
    else
      pagora_end_group "$pagora_job_pid" "$pagora_job_name"
    fi
  fi
  echo "$pagora_script: stopped by $signal" >&2
  exit "$status"
}

# The script's end, after a stop or not, always finishes: a stop that came
# while it ran would otherwise end it halfway, leaving what it ends behind.
pagora_end() {
  local cleanup
  trap '' INT TERM HUP TSTP PIPE
  set +e
  for cleanup in "${pagora_cleanups[@]}"; do
    "$cleanup"
  done
}

trap pagora_end EXIT
trap 'pagora_stop SIGINT 130' INT
trap 'pagora_stop SIGTERM 143' TERM
trap 'pagora_stop SIGHUP 129' HUP
