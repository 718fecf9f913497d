#!/usr/bin/env bash
# The scripts' command lines and P7_* number settings: --help prints the
# usage with status 0; a stray word, a missing value or a bad number is
# status 2, naming it, before any build, boot or apt run. Those tools are
# stubs here that say so and fail, so a script that went on shows it; a good
# value does go on, to the first stub. Then the files they are given and
# the children they start: bad ones refused up front, outputs replaced
# whole, work folders and children ended with the script. scripts/test
# runs it.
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
2|no preset stray|check-floor stray
2|unexpected argument: stray|check-floor mipsel stray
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

# Files on the command line, in a fixture folder: a missing or bad ROUNDS
# and an OUT that cannot be written are status 2, naming them, before any
# work; a link to a build is its real folder; a build for another processor
# is refused before any image work.
files="$stubs/files"
mkdir -p "$files"/{bin,empty,tmp,kinds,bench-build/bench}
printf '{"kinds":[{"type":"t","dataId":1,"frameBytes":8,"recordBytes":12,"stampOffset":8,
  "fields":[{"name":"a","offset":4,"scaled":false}],"settings":[],
  "shown":[{"label":"a","fields":["a"]}]}]}\n' >"$files/kinds/kinds.json"
printf '{"source":"frame","seq":1,"changed":true,"values":[{"name":"a","value":1}]}\n' >"$files/rounds.jsonl"
printf '{"seq":1}\nnot json\n' >"$files/bad.jsonl"
printf '[1]\n' >"$files/array.jsonl"
for processor in x86_64 mipsel; do
  mkdir -p "$files/$processor/CMakeFiles/3.0"
  touch "$files/$processor/CPackConfig.cmake" "$files/$processor/CMakeCache.txt"
  echo "set(CMAKE_SYSTEM_PROCESSOR \"$processor\")" >"$files/$processor/CMakeFiles/3.0/CMakeSystem.cmake"
done
ln -s empty "$files/empty-link"
ln -s mipsel "$files/mipsel-link"
check 2 "no readable file $files/none.jsonl" "" plot "$files/none.jsonl" "$files/x.png"
check 2 "bad.jsonl is not JSON lines: Invalid literal at line 2" "" plot "$files/bad.jsonl" "$files/x.png"
check 2 "array.jsonl holds a line that is not one of devhost's" "" plot "$files/array.jsonl" "$files/x.png"
check 2 "$files/no/x.png: no folder $files/no" "" plot "$files/rounds.jsonl" "$files/no/x.png"
check 2 "$files is a folder" "" plot "$files/rounds.jsonl" "$files"
# Rounds that lack a number for a field the kind shows, of a kind showing a
# and b: status|what plot says|the values of each frame line, lines split
# by ;. Rounds with a number of each go on to gnuplot.
mkdir -p "$files/ab"
printf '{"kinds":[{"type":"ab","dataId":1,"frameBytes":12,"recordBytes":19,"stampOffset":12,
  "fields":[{"name":"a","offset":4,"scaled":false},{"name":"b","offset":8,"scaled":false}],
  "settings":[],"shown":[{"label":"a and b","fields":["a","b"]}]}]}\n' >"$files/ab/kinds.json"
while IFS='|' read -r status text values; do
  tr ';' '\n' <<<"$values" |
    awk '{ printf "{\"source\":\"frame\",\"seq\":%d,\"changed\":false,\"values\":[%s]}\n", NR, $0 }' >"$files/ab.jsonl"
  check "$status" "$text" "" plot "$files/ab.jsonl" "$files/ab.png" ab "$files/ab"
done <<'EOF'
2|ab.jsonl has no values of a b, which ab shows|{"name":"x","value":1}
2|ab.jsonl has no values of b, which ab shows|{"name":"a","value":1}
2|ab.jsonl has no values of a, which ab shows|{"name":"a","error":"数据未就绪"},{"name":"b","value":2};{"name":"a","value":"NaN","bits":"0x7fc00000"}
0|ab.png (2 rounds)|{"name":"a","value":1},{"name":"b","error":"数据已超时"};{"name":"b","value":2}
EOF
check 2 "$files/no/x.png: no folder" "" run "$files/no/x.png"
check 2 "usage: scripts/run [PNG]" "" run a.png stray
check 2 "x86_64 is not a mipsel build: CMake built it for x86_64" "" boot-unit --build "$files/x86_64"
check 1 "$files/empty is not a configured build folder" "" boot-unit --build "$files/empty-link"
# A build with nothing to write the docs from (a cross build's tests, here
# one other test, listed by the real ctest) is refused before any build.
mkdir -p "$files/no-docs" "$files/ctest"
touch "$files/no-docs/CMakeCache.txt"
echo 'add_test(other /bin/true)' >"$files/no-docs/CTestTestfile.cmake"
ln -s "$(command -v ctest)" "$files/ctest/ctest"
check 2 "$files/no-docs has no help_doc tests to write the docs from" "PATH=$files/ctest:$stubs:$PATH" \
  update-docs "$files/no-docs"
check 1 "$files/empty is not a configured build folder" "" update-docs "$files/empty"
# A good build goes on to the image, whose work folder goes with the script.
check 99 "" "TMPDIR=$files/tmp" boot-unit --build "$files/mipsel-link"
[[ -z "$(ls -A "$files/tmp")" ]] || { echo "FAIL: boot-unit left $(ls -A "$files/tmp") in TMPDIR" >&2; failed=1; }

# A gnuplot that fails midway leaves OUT as it was, and nothing beside it.
# shellcheck disable=SC2016 # the stub's own words
printf '#!/bin/sh\n[ "$1" != -c ] || echo partial >"$4"\nexit 1\n' >"$files/bin/gnuplot"
chmod +x "$files/bin/gnuplot"
echo old >"$files/old.png"
rc=0
PATH="$files/bin:$PATH" scripts/plot "$files/rounds.jsonl" "$files/old.png" t "$files/kinds" 2>/dev/null || rc=$?
count=$((count + 1))
if [[ "$rc" != 1 || "$(cat "$files/old.png")" != old ]] || compgen -G "$files/.old.png.*" >/dev/null; then
  echo "FAIL: scripts/plot with a failing gnuplot: status $rc, OUT $(cat "$files/old.png"), $(ls -A "$files" | paste -sd " ")" >&2
  failed=1
fi

# scripts/bench ended by SIGTERM ends p7_bench first, and builds a linked
# P7_BUILD_NATIVE at its real folder: here a cmake that only notes its words
# and a p7_bench that waits to be ended.
bench_build="$files/bench-build"
touch "$bench_build/plugins.txt" "$bench_build/bench/p7_bench.emulator"
# shellcheck disable=SC2016 # the stub's own words
printf '#!/bin/sh\necho $$ >"$0.pid"\nexec sleep 600\n' >"$bench_build/bench/p7_bench"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$files/cmake.log" >"$files/bin/cmake"
chmod +x "$bench_build/bench/p7_bench" "$files/bin/cmake"
ln -s bench-build "$files/bench-link"
env -i PATH="$files/bin:$stubs:$PATH" HOME="$HOME" P7_JOBS=4 P7_BUILD_NATIVE="$files/bench-link" scripts/bench >/dev/null 2>&1 &
bench=$!
until [[ -s "$bench_build/bench/p7_bench.pid" ]] || ! kill -0 "$bench" 2>/dev/null; do sleep 0.1; done
kill -TERM "$bench" 2>/dev/null || true
wait "$bench" || true
child="$(cat "$bench_build/bench/p7_bench.pid" 2>/dev/null || true)"
count=$((count + 1))
if [[ -z "$child" ]] || kill -0 "$child" 2>/dev/null; then
  echo "FAIL: scripts/bench: p7_bench ${child:-never ran}${child:+ outlived SIGTERM}" >&2
  [[ -z "$child" ]] || kill "$child"
  failed=1
fi
if ! grep -q -- "^--build $(realpath "$bench_build") -j 4 --target p7_bench\( \|$\)" "$files/cmake.log"; then
  echo "FAIL: scripts/bench built a linked P7_BUILD_NATIVE as: $(cat "$files/cmake.log")" >&2
  failed=1
fi

if ((failed)); then
  echo "test_script_args: failures above ($count cases)" >&2
  exit 1
fi
echo "test_script_args: $count cases of scripts' arguments and settings hold"
