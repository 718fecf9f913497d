# shellcheck shell=bash
# What the booted-unit checks share, sourced by them: the mipsel build and
# its image made ready, and drivers of guests run side by side, each one's
# output kept whole until all are done. Each driver ends its qemu when it
# is stopped (and qemu dies with it), so stopping the drivers on exit
# leaves no guest behind. Needs scripts/lib/prelude.sh.
#   P7_UNIT_JOBS   drivers side by side (default 2)

unit_pool_jobs="$(p7_setting P7_UNIT_JOBS 2 1 32)"

# Builds BUILD if it has no devhost yet, then the image of the unit (its
# lines on standard output); sets unit_build to the folder's absolute path.
unit_ready() {
  [[ -f "$1/devhost" ]] || p7_build_ready mipsel "$1" all
  scripts/boot-unit --build "$1"
  unit_build="$(cd "$1" && pwd)"
}

unit_pool_logs="$(mktemp -d)"
unit_pool_pids=()
unit_pool_running=0
unit_pool_failed=0
trap 'kill "${unit_pool_pids[@]}" 2>/dev/null || true; rm -rf "$unit_pool_logs"' EXIT
trap 'exit 130' INT TERM HUP

# Starts COMMAND... with its output in the log NAME, once fewer than
# P7_UNIT_JOBS run.
unit_pool_add() {
  local name="$1"
  shift
  if ((unit_pool_running >= unit_pool_jobs)); then
    wait -n || unit_pool_failed=1
    unit_pool_running=$((unit_pool_running - 1))
  fi
  "$@" >"$unit_pool_logs/$name" 2>&1 &
  unit_pool_pids+=($!)
  unit_pool_running=$((unit_pool_running + 1))
}

# Waits for every driver; unit_pool_failed is 1 if any failed.
unit_pool_wait() {
  while ((unit_pool_running > 0)); do
    wait -n || unit_pool_failed=1
    unit_pool_running=$((unit_pool_running - 1))
  done
  unit_pool_pids=() # all reaped
}

# The output of the driver NAME.
unit_pool_log() {
  cat "$unit_pool_logs/$1"
}
