#!/usr/bin/env python3
"""Counts the instructions of every benchmark's operation: runs
`p7_bench --count ITERATIONS` under callgrind, which collects only the
counted calls (not the set-up, not the loop) and writes one file of counts
after each operation, in the order p7_bench names them. The count per call is
the same on every run of the same build, where wall time on a shared machine
is not.

usage: bench_count.py P7_BENCH OUT.json [RUNNER...]

RUNNER is what starts valgrind (e.g. an emulator), none natively. Each
operation runs ITERATIONS counted calls: enough that one-off costs cannot hide,
few enough for a few seconds of callgrind on two cores. Writes
{"iterations": N, "counts": {NAME: {"instructions": per call, "allocs": per call}}}.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

ITERATIONS = 1000

# The count's whole environment. A clock read costs what the zone's rules
# cost (a zone file of many transitions several times a fixed offset), and
# the environment's size moves the stack, which moves the paths that string
# comparisons take by a few instructions. So the zone is a fixed rule and
# nothing else is passed: no machine's zone files or variables reach it.
ENVIRONMENT = {"TZ": "CST-8"}


def summary(path):
    with open(path) as f:
        for text in f:
            if text.startswith("summary:"):
                return int(text.split()[1])
    raise SystemExit(f"{path}: callgrind wrote no summary line")


def main(bench, out_json, *runner):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        valgrind = shutil.which("valgrind")
        if valgrind is None:
            raise SystemExit("valgrind is not installed (scripts/deps test installs it)")
        command = [*runner, valgrind, "--tool=callgrind", "--collect-atstart=no",
                   "--toggle-collect=*p7CountedCall<*", "--dump-after=p7_count_dump",
                   f"--callgrind-out-file={out}", bench, "--count", str(ITERATIONS)]
        run = subprocess.run(command, capture_output=True, text=True, env=ENVIRONMENT)
        if run.returncode != 0:
            print(run.stderr, file=sys.stderr)
            raise SystemExit(f"p7_bench --count under callgrind failed (exit {run.returncode})")
        ops = [json.loads(text) for text in run.stdout.splitlines() if text.startswith("{")]
        # One file per operation, numbered from 1, then the program's end (out itself).
        dumps = sorted(glob.glob(out + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))
        if len(dumps) != len(ops):
            raise SystemExit(f"callgrind wrote {len(dumps)} counts for {len(ops)} operations")
        counts = {op["name"]: {"instructions": summary(path) / op["iterations"],
                               "allocs": op["allocs"]}
                  for op, path in zip(ops, dumps)}
    tmp_json = out_json + ".tmp"
    with open(tmp_json, "w") as f:
        json.dump({"iterations": ITERATIONS, "counts": counts}, f, indent=1)
    os.replace(tmp_json, out_json)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
