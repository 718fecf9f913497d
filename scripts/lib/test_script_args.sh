#!/usr/bin/env bash
# The scripts' command lines and P7_* number settings: --help prints the
# usage with status 0; a stray word, a missing value or a bad number is
# status 2, naming it, before any build, boot or apt run. Those tools are
# stubs here that say so and fail, so a script that went on shows it; a good
# value does go on, to the first stub. scripts/test runs it.
#   scripts/lib/test_script_args.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in cmake ctest cpack make apt-get apt-cache dpkg dpkg-deb sudo qemu-mipsel qemu-system-mipsel \
  abidw abidiff clang-format clang-tidy cppcheck valgrind; do
  printf '#!/bin/sh\necho "stub: %s ran" >&2\nexit 99\n' "$tool" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done

failed=0 count=0
# check STATUS TEXT SETTING SCRIPT [ARG...]: SCRIPT run with no P7_*
# setting but SETTING (VAR=VALUE, or empty) ends with STATUS, its output
# holds TEXT, and it ran a stub only where STATUS is a stub's (99).
check() {
  local status="$1" text="$2" setting="$3" script="$4" out rc=0 settings=()
  shift 4
  [[ -z "$setting" ]] || settings=("$setting")
  out="$(env -i PATH="$stubs:$PATH" HOME="$HOME" "${settings[@]}" "scripts/$script" "$@" 2>&1)" || rc=$?
  count=$((count + 1))
  local why=""
  if [[ "$rc" != "$status" ]]; then
    why="status $rc, not $status"
  elif [[ "$out" != *"$text"* ]]; then
    why="no \"$text\" in its output"
  elif [[ "$status" != 99 && "$out" == *"stub: "* ]]; then
    why="it went on: $(grep -m1 'stub: ' <<<"$out")"
  fi
  if [[ -n "$why" ]]; then
    echo "FAIL: ${setting:+$setting }scripts/$script $*: $why" >&2
    sed 's/^/  | /' <<<"$out" | head -n 8 >&2
    failed=1
  fi
}

# Every script's --help; scripts/run and scripts/plot have their own.
for script in scripts/*; do
  name="${script#scripts/}"
  [[ -f "$script" && -x "$script" && "$name" != run && "$name" != plot ]] || continue
  check 0 "" "" "$name" --help
  check 2 "" "" "$name" --no-such-option
done

# status|text|script and arguments (words)
while IFS='|' read -r status text words; do
  read -r -a words <<<"$words"
  check "$status" "$text" "" "${words[@]}"
done <<'EOF'
2|unexpected argument: stray|check-booted stray
2|unexpected argument: stray|check-power-cuts stray
2|unexpected argument: stray|check-floor stray
2|unexpected argument: stray|check-fuzz stray
2|unexpected argument: stray|test stray
2|no job stray|deps stray
2|unexpected argument: stray|deps run stray
2|unexpected argument: stray|mipsel-sysroot build/x stray
2|no preset stray|check-abi stray
2|plug-in names only with --update|check-abi mipsel power_7kq
2|unexpected argument: stray|bench --mipsel stray
2|unexpected argument: stray|check-format --fix stray
2|unexpected argument: stray|update-docs build/native stray
2|unexpected argument: stray|boot-unit stray
2|--build needs a value|boot-unit --build
2|--cpu needs a value|boot-unit shell --cpu
2|--cpu 24Kx: not one of|boot-unit --cpu 24Kx
2|--memory=47: not a whole number from 48 to 2048|boot-unit --memory 47
2|--memory=1e9: not a whole number|boot-unit --memory 1e9
EOF

# Each number setting, with the script that reads it first.
settings=(
  "P7_JOBS check-tsan" "P7_UNIT_JOBS check-booted" "P7_UNIT_MEMORY check-booted"
  "P7_UNIT_LIMIT boot-unit" "P7_POWER_CUTS check-power-cuts" "P7_CUT_SEED check-power-cuts"
  "P7_BENCH_REPS bench" "P7_LOAD_RUNS bench" "P7_FUZZ_SECONDS check-fuzz"
)
for row in "${settings[@]}"; do
  read -r var script <<<"$row"
  for bad in abc -1 1e9 "2 3" 99999999999999999999; do
    check 2 "$var=$bad: not a whole number" "$var=$bad" "$script"
  done
done
# Good values go on to the build (a stub), with leading zeros allowed.
check 99 "stub: cmake ran" "P7_JOBS=03" check-tsan
check 99 "stub: cmake ran" "" check-tsan  # no P7_JOBS: the cores
check 99 "stub: cmake ran" "P7_FUZZ_SECONDS=1" check-fuzz
check 99 "stub: cmake ran" "P7_BENCH_REPS=5" bench

if ((failed)); then
  echo "test_script_args: failures above ($count cases)" >&2
  exit 1
fi
echo "test_script_args: $count cases of scripts' arguments and settings hold"
