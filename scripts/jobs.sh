# Sourced by the scripts that build: PAGORA_JOBS caps how many jobs a build
# (and scripts/test's ctest) runs at once, every core when it is unset or
# empty. A value that is no whole number from 1 ends the script before it
# installs, configures or builds anything.
pagora_jobs=${PAGORA_JOBS:-$(nproc)}
if ! [[ "$pagora_jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "$(basename "$0"): PAGORA_JOBS must be a whole number from 1 to 9999, not '$PAGORA_JOBS'" >&2
  exit 2
fi
