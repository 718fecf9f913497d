#!/usr/bin/env bash
# The scripts' command lines and P7_* number settings: every script's -h
# and --help print the usage with status 0 and do nothing else; a stray word, a missing value or a bad number is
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
  abidw clang-format clang-tidy cppcheck valgrind; do
  printf '#!/bin/sh\necho "stub: %s ran" >&2\nexit 99\n' "$tool" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done

failed=0 count=0
# check STATUS TEXT SETTINGS SCRIPT [ARG...]: SCRIPT run with no P7_*
# setting but SETTINGS (VAR=VALUE;VAR=VALUE..., or empty) ends with STATUS,
# its output (kept in $out) holds TEXT, and it ran a stub only where STATUS
# is a stub's (99).
out=""
check() {
  local status="$1" text="$2" setting="$3" script="$4" rc=0 settings=()
  shift 4
  [[ -z "$setting" ]] || IFS=';' read -r -a settings <<<"$setting"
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

# Every executable in scripts/, found here so that a new one is held too:
# -h and --help print the usage on standard output, status 0, and do
# nothing else (no stub, no file in the folder it runs in, nothing on
# standard error); an unknown option is status 2.
scratch="$stubs/scratch"
mkdir -p "$scratch"
for script in scripts/*; do
  name="${script#scripts/}"
  [[ -f "$script" && -x "$script" ]] || continue
  for option in -h --help; do
    rc=0
    (cd "$scratch" && env -i PATH="$stubs:$PATH" HOME="$HOME" "$OLDPWD/$script" "$option" \
      >"$stubs/help.out" 2>"$stubs/help.err") || rc=$?
    count=$((count + 1))
    why=""
    if ((rc != 0)); then
      why="status $rc, not 0"
    elif [[ ! -s "$stubs/help.out" ]]; then
      why="no usage on standard output"
    elif [[ -s "$stubs/help.err" ]]; then
      why="it wrote on standard error"
    elif [[ -n "$(ls -A "$scratch")" ]]; then
      why="it wrote $(ls -A "$scratch" | paste -sd ' ') in its folder"
    fi
    if [[ -n "$why" ]]; then
      echo "FAIL: scripts/$name $option: $why" >&2
      sed 's/^/  | /' "$stubs/help.err" | head -n 8 >&2
      failed=1
      rm -rf "${scratch:?}"/* "$scratch"/.[!.]* 2>/dev/null || true
    fi
  done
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
2|unexpected argument: stray|check-swu stray
2|no build folder|make-swu
2|unexpected argument: stray|make-swu build/x out stray
2|--staging needs a value|make-swu --staging
2|x: not an absolute folder|make-swu --staging x build/x
2|/a/../b: not an absolute folder|make-swu --plugin-dir /a/../b build/x
2|the staging folder is the plug-in folder|make-swu --staging /a --plugin-dir /a/ build/x
2|--hardware a/b: not of letters|make-swu --hardware a/b build/x
2|unexpected argument: stray|test stray
2|no job stray|deps stray
2|unexpected argument: stray|deps run stray
2|unexpected argument: stray|mipsel-sysroot build/x stray
2|unexpected argument: stray|mipsel-musl-sysroot build/x stray
2|unexpected argument: stray|musl-toolchain stray
2|no preset stray|check-abi stray
2|plug-in names only with --update|check-abi mipsel power_7kq
2|unexpected argument: stray|bench --mipsel stray
2|unexpected argument: stray|check-bench --update stray
2|unexpected argument: stray|check-format --fix stray
2|unexpected argument: stray|update-docs build/native stray
2|unexpected argument: stray|boot-unit stray
2|--build needs a value|boot-unit --build
2|--row needs a value|boot-unit shell --row
2|--row 24Kx: not one of|boot-unit --row 24Kx
2|--memory=15: not a whole number from 16 to 2048|boot-unit --memory 15
2|--memory=1e9: not a whole number|boot-unit --memory 1e9
2|which row? one of|unit-memory
2|--step needs a value|unit-memory 24Kf --step
2|--step=0: not a whole number from 1 to 1024|unit-memory 24Kf --step 0
2|nosuch: not one of|unit-memory nosuch
2|unexpected argument: stray|unit-memory 24Kf stray
2|unexpected argument: --stray|unit-memory --stray
EOF

# Each number setting, with a script that reads it and its range: one
# below the least (where that is not -1) and one above the most are
# refused as the malformed values are. 2^64+1 would wrap to 1 in the
# shell's arithmetic.
settings=(
  "P7_JOBS check-tsan 1 256" "P7_UNIT_JOBS check-booted 1 32" "P7_UNIT_MEMORY check-booted 0 2048"
  "P7_UNIT_LIMIT boot-unit 1 604800" "P7_POWER_CUTS check-power-cuts 1 10000" "P7_UNIT_MEMORY check-power-cuts 0 2048"
  "P7_CUT_SEED check-power-cuts 0 4294967295" "P7_BENCH_REPS bench 1 10000"
  "P7_LOAD_RUNS bench 1 100000" "P7_FUZZ_SECONDS check-fuzz 1 86400"
)
for row in "${settings[@]}"; do
  read -r var script min max <<<"$row"
  bads=(abc -1 1e9 "2 3" 99999999999999999999 18446744073709551617 $((max + 1)))
  ((min == 0)) || bads+=($((min - 1)))
  for bad in "${bads[@]}"; do
    check 2 "$var=$bad: not a whole number from $min to $max" "$var=$bad" "$script"
  done
done
for bad in abc 0.0 10000 1e9 .5 "0.2 "; do
  check 2 "P7_BENCH_MIN_TIME=$bad: not a number of seconds" "P7_BENCH_MIN_TIME=$bad" bench
done
check 99 "stub: cmake ran" "P7_BENCH_MIN_TIME=9999.5" bench
check 2 "P7_FUZZ_TARGETS: no target nosuch" "P7_FUZZ_TARGETS=process nosuch" check-fuzz
check 2 "P7_CUT_ROWS: no row 24Kx; the rows:" "P7_CUT_ROWS=24Kf 24Kx" check-power-cuts
check 99 "stub: " "P7_CUT_ROWS=24Kf-debian 74Kf" check-power-cuts
check 2 "CXXFILT=no-such-filt: no such program" "CXXFILT=no-such-filt" check-floor
check 2 "P7_BUILD_NATIVE=$stubs/none: no build folder" "P7_BUILD_NATIVE=$stubs/none" check-valgrind
# P7_JOBS is refused by every script of the prelude before anything is
# done, whatever step would read it: each given build folders that do not
# exist yet, so that a script that went on would configure (a stub).
fresh=""
for var in P7_BUILD_NATIVE P7_BUILD_MIPSEL P7_BUILD_MIPSEL_OLDABI P7_BUILD_TSAN P7_BUILD_FUZZ P7_BUILD_SDK; do
  fresh+=";$var=$stubs/fresh/$var"
done
for script in scripts/*; do
  if [[ -f "$script" ]] && grep -q 'lib/prelude.sh' "$script"; then
    check 2 "P7_JOBS=abc: not a whole number from 1 to 256" "P7_JOBS=abc$fresh" "${script#scripts/}"
  fi
done
# Good values go on to the build (a stub), with leading zeros allowed.
check 99 "stub: cmake ran" "P7_JOBS=03" check-tsan
check 99 "stub: cmake ran" "P7_JOBS=256" check-tsan
check 99 "stub: cmake ran" "" check-tsan  # no P7_JOBS: the cores
check 99 "stub: cmake ran" "P7_FUZZ_SECONDS=1" check-fuzz
check 99 "stub: cmake ran" "P7_BENCH_REPS=5" bench

# Files on the command line, in a fixture folder: a missing or bad ROUNDS
# and an OUT that cannot be written are status 2, naming them, before any
# work; a link to a build is its real folder; a build for another processor
# is refused before any image work.
files="$stubs/files"
mkdir -p "$files"/{bin,empty,tmp,kinds,bench-build/bench}
printf '{"kinds":[{"type":"t","shipped":false,"changeRule":[],"maxAgeSeconds":0,"dataId":1,"frameBytes":8,"frameIsRecord":true,"recordBytes":15,"stampOffset":8,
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
# jq's own words on what is wrong follow ours, whatever they are.
check 2 "$files/bad.jsonl is not JSON lines: " "" plot "$files/bad.jsonl" "$files/x.png"
[[ "$out" =~ "bad.jsonl is not JSON lines: "[^[:space:]] ]] || { echo "FAIL: plot passed on nothing of jq's: $out" >&2; failed=1; }
check 2 "array.jsonl holds a line that is not one of devhost's" "" plot "$files/array.jsonl" "$files/x.png"
check 2 "$files/no/x.png: no folder $files/no" "" plot "$files/rounds.jsonl" "$files/no/x.png"
check 2 "$files is a folder" "" plot "$files/rounds.jsonl" "$files"
# Rounds that lack a number for a field the kind shows, of a kind showing a
# and b: status|what plot says|the values of each frame line, lines split
# by ;. Rounds with a number of each go on to gnuplot.
mkdir -p "$files/ab"
printf '{"kinds":[{"type":"ab","shipped":false,"changeRule":[],"maxAgeSeconds":0,"dataId":1,"frameBytes":12,"frameIsRecord":true,"recordBytes":19,"stampOffset":12,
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
check 2 "unexpected argument: stray" "" run a.png stray
check 2 "unexpected argument: stray" "" plot "$files/rounds.jsonl" "$files/x.png" t "$files/kinds" stray
check 2 "ROUNDS.jsonl and OUT.png are needed" "" plot "$files/rounds.jsonl"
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
