#!/usr/bin/env python3
"""Counts the instructions of every benchmark's operation: runs
`p7_bench --count ITERATIONS` of a build under callgrind, which collects only
the counted calls (not the set-up, not the loop) and writes one file of
counts after each operation, in the order p7_bench names them. The count per
call is the same on every run of the same build, where wall time on a shared
machine is not.

usage: bench_count.py BUILD OUT.json [TARGET_VALGRIND]

A cross build (its bench/p7_bench.emulator names an emulator) is counted by
valgrind's own build for the target, unpacked in TARGET_VALGRIND (Debian's
valgrind:mipsel), run under the same emulator. Writes
{"iterations": N, "toolchain": {WHAT: VERSION}, "counts": {NAME: {"instructions":
per call, "allocs": per call}}}, where the toolchain is what the counts are
exact for: the compiler, the build type, and the libraries and valgrind the
program ran with (bench/counts.*.json pins one such run: bench_table.py --pins).
"""
import glob
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile

# Enough calls that a one-off cost cannot hide in the figure, few enough for
# a few seconds of callgrind on two cores.
ITERATIONS = 1000

# The count's whole environment. A clock read costs what the zone's rules
# cost (a zone file of many transitions several times a fixed offset), and
# the environment's size moves the stack, which moves the paths that string
# comparisons take by a few instructions. So the zone is a fixed rule and
# nothing else of the machine's is passed.
ENVIRONMENT = {"TZ": "CST-8"}

# valgrind for MIPS learns the CPU from /proc/cpuinfo, which under
# qemu-mipsel is the desk's. So the count runs in a mount namespace of its
# own where /proc/cpuinfo says what qemu-mipsel emulates by default: a 24Kf,
# with an FPU. (qemu-mipsel has no CPU without one: a 24Kc stops at the first
# float instruction, which a unit's kernel would emulate.)
CPUINFO_24KF = """system type\t\t: MIPS Malta
processor\t\t: 0
cpu model\t\t: MIPS 24Kf V0.0  FPU V0.0
isa\t\t\t: mips1 mips2 mips32r1 mips32r2
ASEs implemented\t: mips16

"""

CALLGRIND = ["--tool=callgrind", "--collect-atstart=no", "--toggle-collect=*p7CountedCall<*",
             "--dump-after=p7_count_dump"]


def program(path):
    found = shutil.which(path)
    if found is None:
        raise SystemExit(f"{path} is not installed (scripts/deps test installs it)")
    return found


def summary(path):
    with open(path) as f:
        for text in f:
            if text.startswith("summary:"):
                return int(text.split()[1])
    raise SystemExit(f"{path}: callgrind wrote no summary line")


def emulator_words(build):
    """The cross build's emulator, a word a line; none natively."""
    with open(os.path.join(build, "bench", "p7_bench.emulator")) as f:
        return [word for word in f.read().split("\n") if word]


# The program and the libraries it loads, by their names in the build; the
# count runs copies of them in its temporary folder.
BUILT = {"p7_bench": os.path.join("bench", "p7_bench"),
         "P7_BENCH_PLUGIN": "power_7kq.so",
         "P7_BENCH_THROW_FLOOR": os.path.join("bench", "libp7_throw_floor.so")}


def copies(build, tmp):
    """Copies of the program and its libraries in TMP, whose path is as long
    on every machine (a checkout's own path, compiled into the program or
    passed to the loader, shifts the heap and the stack, and a string
    operation over an address of another alignment costs other counts); the
    program's path, and the environment that names the libraries."""
    named = {}
    for name, built in BUILT.items():
        copy = os.path.join(tmp, os.path.basename(built))
        shutil.copy2(os.path.join(build, built), copy)
        named[name] = copy
    return named.pop("p7_bench"), named


def linked(tmp, name, path):
    """A link TMP/NAME to PATH."""
    link = os.path.join(tmp, name)
    os.symlink(path, link)
    return link


def linked_setting(tmp, word):
    """An emulator's NAME=PATH setting with PATH by a link in TMP."""
    name, equals, path = word.partition("=")
    if not equals or not os.path.isabs(path):
        return word
    return f"{name}={linked(tmp, name.lower(), path)}"


def command(build, emulator, out, tmp, target_valgrind):
    bench, libraries = copies(build, tmp)
    arguments = [*CALLGRIND, f"--callgrind-out-file={out}", bench, "--count", str(ITERATIONS)]
    if not emulator:
        return [program("valgrind"), *arguments], libraries
    if target_valgrind is None:
        raise SystemExit(f"{build} is a cross build: name the target's valgrind")
    # The emulator passes the guest its environment, and valgrind's preload
    # lies in its folder: both by links in TMP, as long on every machine.
    target_valgrind = linked(tmp, "valgrind", os.path.abspath(target_valgrind))
    emulator = [linked_setting(tmp, word) for word in emulator]
    tools = os.path.join(target_valgrind, "usr", "libexec", "valgrind")
    tool = os.path.join(tools, "callgrind-mips32-linux")
    if not os.path.isfile(tool):
        raise SystemExit(f"no {tool}: not valgrind's mipsel build")
    cpuinfo = os.path.join(tmp, "cpuinfo")
    with open(cpuinfo, "w") as f:
        f.write(CPUINFO_24KF)
    # The tool itself under the emulator: its launcher would exec the tool as
    # a program of the desk.
    namespace = [program("unshare"), "--map-root-user", "--mount", program("sh"), "-c",
                 f'{program("mount")} --bind "$0" /proc/cpuinfo && exec "$@"', cpuinfo]
    launcher = os.path.join(target_valgrind, "usr", "bin", "valgrind")
    return ([*namespace, program(emulator[0]), *emulator[1:], tool, *arguments],
            {**libraries, "VALGRIND_LIB": tools, "VALGRIND_LAUNCHER": launcher})


# The Debian packages whose code a count runs, natively and on the cross
# build (the cross build's valgrind is named by its folder).
NATIVE_PACKAGES = ["libc6", "libstdc++6", "libboost1.74-dev", "valgrind"]
CROSS_PACKAGES = ["libc6-mipsel-cross", "libstdc++6-mipsel-cross", "libboost1.74-dev"]


def cache_entry(build, key):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for text in f:
            match = re.match(rf"{re.escape(key)}:[A-Z]+=(.*)$", text.rstrip("\n"))
            if match:
                return match.group(1)
    raise SystemExit(f"{build}/CMakeCache.txt has no {key}")


# The compiler CMake found (a toolchain file's is not in the cache).
def compiler_path(build):
    for path in glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCXXCompiler.cmake")):
        with open(path) as f:
            match = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]+)"\)', f.read(), re.M)
        if match:
            return match.group(1)
    raise SystemExit(f"{build}: CMake has found no C++ compiler there")


def toolchain(build, cross, target_valgrind):
    compiler = subprocess.run([compiler_path(build), "--version"],
                              capture_output=True, text=True, check=True).stdout.splitlines()[0]
    found = {"compiler": compiler, "build type": cache_entry(build, "CMAKE_BUILD_TYPE")}
    for package in CROSS_PACKAGES if cross else NATIVE_PACKAGES:
        run = subprocess.run([program("dpkg-query"), "-W", "-f", "${Version}", package],
                             capture_output=True, text=True)
        found[package] = run.stdout if run.returncode == 0 else "not installed"
    if cross:
        found["valgrind"] = os.path.basename(os.path.normpath(target_valgrind))
    return found


def main(build, out_json, target_valgrind=None):
    emulator = emulator_words(build)
    # In /tmp itself, not TMPDIR: the folder's name is as long everywhere.
    with tempfile.TemporaryDirectory(prefix="p7_count.", dir="/tmp") as tmp:
        out = os.path.join(tmp, "callgrind.out")
        words, environment = command(build, emulator, out, tmp, target_valgrind)
        run = subprocess.run(words, capture_output=True, text=True,
                             env={**ENVIRONMENT, **environment})
        if run.returncode != 0:
            print(run.stderr, file=sys.stderr)
            raise SystemExit(f"p7_bench --count under callgrind failed (exit {run.returncode})")
        ops = [json.loads(text) for text in run.stdout.splitlines() if text.startswith("{")]
        # One file per operation, numbered from 1, then the program's end (out itself).
        dumps = sorted(glob.glob(out + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))
        if not ops or len(dumps) != len(ops):
            raise SystemExit(f"callgrind wrote {len(dumps)} counts for {len(ops)} operations")
        counts = {op["name"]: {"instructions": summary(path) / op["iterations"],
                               "allocs": op["allocs"]}
                  for op, path in zip(ops, dumps)}
    tmp_json = out_json + ".tmp"
    with open(tmp_json, "w") as f:
        json.dump({"iterations": ITERATIONS,
                   "toolchain": toolchain(build, bool(emulator), target_valgrind),
                   "counts": counts}, f, indent=1)
        f.write("\n")
    os.replace(tmp_json, out_json)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
