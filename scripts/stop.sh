# shellcheck shell=bash
# Sourced first by every script that installs, builds or runs something, so
# that a stop (Ctrl-C, SIGTERM, or SIGHUP when its terminal closes) ends
# what the script started, from its first command on: the running job (all
# of it), then the script's clean-up, then the script, with 130, 143 or 129.
# A stop that comes while it is already ending is ignored: the clean-up
# always finishes.
#
# A job runs in a process group of its own (set -m), so that a Ctrl-C at the
# terminal reaches only the script, which then ends things in its order (the
# job first, while what serves it still runs). The stop ends the job's group
# and the group of every process under the job, as some move to one of their
# own (timeout, sudo's command, another script's job): what is left of them
# 10 s after SIGTERM is killed. A job left running would meet the next run's
# on the same tree, or hold a browser and its folder for good.
#
# In groups of their own, the job's processes do not hear a Ctrl-Z at the
# terminal (SIGTSTP) either: while a job runs, a watch passes the pause of
# the script on to every group of the job, and continues them with it.
pagora_script=$(basename "$0")
pagora_job_pid=""
pagora_job_name=""
pagora_cleanups=()
# Processes whose trees pagora_job_signal leaves be.
declare -A pagora_job_skip=()

# Runs the command (a function or a program, with its words) as the running
# job NAME, in a process group of its own; returns its status. The job
# starts once the watch of a pause is ready: a Ctrl-Z that came before
# would stop the watch as it stops the script, and leave the job running.
pagora_job() {
  local status=0
  pagora_job_name=$1
  shift
  pagora_start_pause_watch
  set -m
  "$@" </dev/null &
  pagora_job_pid=$!
  set +m
  wait "$pagora_job_pid" || status=$?
  pagora_end_pause_watch
  pagora_job_pid=""
  return "$status"
}

# Starts the watch and waits until it is ready, or has ended. A pause that
# comes meanwhile stops the watch with the script, and the continue goes
# on with both: no job runs yet that the pause would miss.
pagora_start_pause_watch() {
  pagora_watch_pause &
  pagora_pause_watch=$!
  until pagora_watch_ready "$pagora_pause_watch"; do
    sleep 0.01
  done
}

# Succeeds once the process PID ignores SIGHUP, SIGINT and SIGTSTP (bits 0,
# 1 and 19 of its ignored signals), or has ended. It reads /proc in one
# simple command, whose redirections bash undoes before it runs a trap (a
# stop's trap that ran inside a redirection of the script's own would say
# what it does to that redirection), and in no command substitution: a
# trap that comes as bash starts one can fail to parse ("unexpected EOF
# while looking for matching `)'"), and the script then ends with 2, past
# its stop.
pagora_watch_ready() {
  local line ignored=0
  local -a status
  mapfile -t status 2>/dev/null <"/proc/$1/status" || return 0
  for line in "${status[@]}"; do
    case "$line" in
      State:[[:space:]][ZX]*) return 0 ;;
      SigIgn:*) ignored=$((16#${line##*[[:space:]]})) ;;
    esac
  done
  (((ignored & 0x80003) == 0x80003))
}

# The watch of a pause, while a job runs. A Ctrl-Z stops the script as it
# stops any program (the script catches no SIGTSTP); the watch sees it
# stopped and stops the job's groups, and once the script is continued it
# continues them. So the kernel alone decides what a pause is: a Ctrl-Z
# pressed twice, or held, is one pause, and one continue ends it. (A trap
# would run again inside itself at a second Ctrl-Z, or late, once the
# continue had been made, and stop the script again with the job running.)
#
# A stopped process holds a signal until it is continued, so a stop sent
# to the paused script alone (a kill from elsewhere, not the shell's own,
# which continues it) would wait for a continue that may never come: the
# watch continues it, once such a stop waits, to end as a running one does.
# In the script's group, the watch hears the terminal's Ctrl-Z, Ctrl-C and
# hang-up too: stopped or ended, it could do neither. It ends when the
# script ends it, or has ended.
#
# It starts before the job, so it finds the job under the script: every
# process the script started since, in a group not the script's. What the
# script started before (the display, say) is not the job, and a pause
# leaves it be. A paused script starts no job: once it is seen paused, the
# job is all there to be found.
#
# Once it ignores a Ctrl-Z, it starts no process: a child of a shell that
# traps SIGTSTP hears it for a moment after its fork, and stopped there, it
# would keep the watch waiting. It waits on a pipe that nothing writes to,
# which it holds open itself, rather than in sleep.
pagora_watch_pause() {
  local line state key value pending group pid tick found paused=""
  local -A pagora_group_of pagora_children
  pagora_read_processes
  for pid in ${pagora_children[$$]:-}; do
    pagora_job_skip[$pid]=1
  done
  exec {tick}<> <(:)
  trap '' TSTP INT HUP
  while :; do
    { read -r line </proc/$$/stat; } 2>/dev/null || exit 0
    state=${line##*) }
    state=${state%% *}
    case "$state" in Z | X) exit 0 ;; esac
    if [ "$state" = T ]; then
      if [ -z "$paused" ]; then
        paused=1
        # Afresh at each pause, as pagora_job_signal signals a group once.
        # A pass can miss a group that the job starts as it is made (a
        # compile that ninja starts after the pass has read /proc, before
        # it stops ninja): the next finds it. Once a pass finds no new
        # group, every process of the job is in a stopped group, and a
        # stopped process starts none.
        declare -gA pagora_job_groups=()
        found=-1
        while ((found != ${#pagora_job_groups[@]})); do
          found=${#pagora_job_groups[@]}
          pagora_job_signal STOP $$ || true
        done
      fi
      pending=0
      { while read -r key value; do
          case "$key" in SigPnd: | ShdPnd:) pending=$((pending | 0x$value)) ;; esac
        done </proc/$$/status; } 2>/dev/null || exit 0
      # SIGHUP, SIGINT and SIGTERM: bits 0, 1 and 14.
      if ((pending & 0x4003)); then
        kill -CONT $$ 2>/dev/null || exit 0
      fi
    elif [ -n "$paused" ]; then
      paused=""
      for group in "${!pagora_job_groups[@]}"; do
        kill -CONT -- "-$group" 2>/dev/null || true
      done
    fi
    read -r -t 0.1 -u "$tick" _ || true
  done
}

pagora_pause_watch=""
pagora_end_pause_watch() {
  [ -n "$pagora_pause_watch" ] || return 0
  kill "$pagora_pause_watch" 2>/dev/null || true
  wait "$pagora_pause_watch" 2>/dev/null || true
  pagora_pause_watch=""
}

# Adds COMMAND (one word: a function or a program) to what the script's end
# runs, stop or not, in the order added.
pagora_at_end() {
  pagora_cleanups+=("$1")
}

# Sends SIGNAL to the group of every process now under the running job
# (or under ROOT, but for the trees of pagora_job_skip), other than the
# script's own group, that is not among the job's groups found before
# (pagora_job_groups), and adds it there: once, as a second SIGTERM would
# end a program's own stop halfway. A SIGTERM is followed by SIGCONT, for a
# group that was paused holds it until then. Returns 0 while a process of
# the job's groups runs; an ended one not yet reaped does not count. Read
# from /proc: procps is not among the packages.
pagora_job_signal() {
  local signal=$1 root=${2:-$pagora_job_pid} pid group runs=1
  local -a queue
  local -A pagora_group_of pagora_children
  pagora_read_processes
  queue=("$root")
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    [ -z "${pagora_job_skip[$pid]:-}" ] || continue
    # shellcheck disable=SC2206
    queue+=(${pagora_children[$pid]:-})
    group=${pagora_group_of[$pid]:-}
    if [ -n "$group" ] && [ "$group" != "$pagora_own_group" ] && [ -z "${pagora_job_groups[$group]:-}" ]; then
      pagora_job_groups[$group]=1
      kill "-$signal" -- "-$group" 2>/dev/null || true
      [ "$signal" != TERM ] || kill -CONT -- "-$group" 2>/dev/null || true
    fi
  done
  for pid in "${!pagora_group_of[@]}"; do
    [ -z "${pagora_job_groups[${pagora_group_of[$pid]}]:-}" ] || runs=0
  done
  return "$runs"
}

# Fills the caller's pagora_group_of (pid to process group) and
# pagora_children (pid to its children's pids) for every process but the
# ended ones not yet reaped.
pagora_read_processes() {
  local stat line
  local -a fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    # After the command's name: state, parent, group.
    read -r -a fields <<<"${line##*) }"
    [ "${fields[0]}" != Z ] || continue
    pagora_group_of[${line%% *}]=${fields[2]}
    pagora_children[${fields[1]}]+=" ${line%% *}"
  done
}

# Waits up to SECONDS, by the clock rather than by a count of looks (on a
# busy machine one look through /proc alone can take half a second), while
# the job's processes run, sending SIGNAL to any group that joins them.
pagora_job_await() {
  local signal=$1 deadline=$((${EPOCHREALTIME/[.,]/} + $2 * 1000000))
  while pagora_job_signal "$signal"; do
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
  # The stop continues what a pause stopped (SIGCONT after SIGTERM): the
  # watch would only do so again. Not waited for: this trap may have cut
  # short the wait for the job, and a wait begun here for a child that
  # ended meanwhile can miss its end and wait for good.
  [ -z "$pagora_pause_watch" ] || kill "$pagora_pause_watch" 2>/dev/null
  if [ -n "$pagora_job_pid" ]; then
    echo "$pagora_script: $signal: stopping $pagora_job_name" >&2
    # The walk comes before any signal: a process that ends leaves what it
    # started to the walk's reach. Then the job's own group, whose leader
    # may have ended already.
    declare -gA pagora_job_groups=()
    pagora_job_signal TERM
    if [ -z "${pagora_job_groups[$pagora_job_pid]:-}" ]; then
      pagora_job_groups[$pagora_job_pid]=1
      kill -TERM -- "-$pagora_job_pid" 2>/dev/null
      kill -CONT -- "-$pagora_job_pid" 2>/dev/null
    fi
    if ! pagora_job_await TERM 10; then
      echo "$pagora_script: $pagora_job_name did not end within 10 s of SIGTERM; killing what is left of it" >&2
      local group
      for group in "${!pagora_job_groups[@]}"; do
        kill -KILL -- "-$group" 2>/dev/null
      done
      pagora_job_await KILL 5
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

read -r pagora_own_group </proc/$$/stat
pagora_own_group=${pagora_own_group##*) }
read -r _ _ pagora_own_group _ <<<"$pagora_own_group"
trap pagora_end EXIT
trap 'pagora_stop SIGINT 130' INT
trap 'pagora_stop SIGTERM 143' TERM
trap 'pagora_stop SIGHUP 129' HUP
