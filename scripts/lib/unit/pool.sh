# shellcheck shell=bash
# What the booted-unit checks share, sourced by them (with scripts/lib/unit.sh): the mipsel build and
# its image made ready, and drivers of guests run side by side, each one's
# output kept whole until all are done. Each driver ends its qemu when it
# is stopped (and qemu dies with it), so stopping the drivers on exit
# leaves no guest behind. Needs scripts/lib/prelude.sh.
#   P7_UNIT_JOBS   drivers side by side (default 2)

unit_pool_jobs="$(p7_setting P7_UNIT_JOBS 2 1 32)"

# shellcheck source=lib/unit.sh
source "$root/scripts/lib/unit.sh"

# Builds BUILD if it has no devhost yet, then the image of the unit (its
# lines on standard output); sets unit_build to the folder's absolute path.
unit_ready() {
  [[ -f "$1/devhost" ]] || p7_build_ready mipsel "$1" all
  scripts/boot-unit --build "$1"
  unit_build="$(cd "$1" && pwd)"
}

unit_pool_logs="$(mktemp -d)"
unit_pool_names=()        # every driver started, in order
declare -A unit_pool_pid=()  # name -> pid, until its status is collected
declare -A unit_pool_status=()
unit_pool_failed=0
trap 'kill "${unit_pool_pid[@]}" 2>/dev/null || true; rm -rf "$unit_pool_logs"' EXIT
trap 'exit 130' INT TERM HUP

# Starts COMMAND... with its output in the log NAME, once fewer than
# P7_UNIT_JOBS run.
unit_pool_add() {
  local name="$1"
  shift
  while ((${#unit_pool_pid[@]} >= unit_pool_jobs)); do
    unit_pool_collect_one
  done
  "$@" >"$unit_pool_logs/$name" 2>&1 &
  unit_pool_pid[$name]=$!
  unit_pool_names+=("$name")
}

# Waits for one driver to end and keeps its status under its name.
unit_pool_collect_one() {
  local ended="" status=0 name
  wait -n -p ended "${unit_pool_pid[@]}" || status=$?
  for name in "${!unit_pool_pid[@]}"; do
    if [[ "${unit_pool_pid[$name]}" == "$ended" ]]; then
      unit_pool_status[$name]=$status
      unset "unit_pool_pid[$name]"
    fi
  done
}

# Waits for every driver, each by its own pid; unit_pool_failed is 1 unless
# every driver started ended with status 0 (unit_pool_verdict).
unit_pool_wait() {
  local name status
  for name in "${!unit_pool_pid[@]}"; do
    status=0
    wait "${unit_pool_pid[$name]}" || status=$?
    unit_pool_status[$name]=$status
    unset "unit_pool_pid[$name]"
  done
  unit_pool_verdict || unit_pool_failed=1
}

# Whether every driver started has a status and it is 0; names each that
# has none or another.
unit_pool_verdict() {
  local name good=0
  for name in "${unit_pool_names[@]}"; do
    if [[ -z "${unit_pool_status[$name]+set}" ]]; then
      echo "unit: the driver $name left no status" >&2
      good=1
    elif [[ "${unit_pool_status[$name]}" != 0 ]]; then
      good=1
    fi
  done
  return "$good"
}

# The output of the driver NAME.
unit_pool_log() {
  cat "$unit_pool_logs/$1"
}
