#!/usr/bin/env python3
"""The mipsel build's test programs on the booted unit.

plan BUILD ROOT
    Reads the build's tests (`ctest --show-only=json-v1`), groups them by
    program, environment and folder into one run each, and writes the
    guest's job (ROOT/unit/job-suite) and the plan the desk reads back
    (BUILD/unit/suite.json). Prints, one a line, the test programs and the
    files of the build or source tree that they name, for the image.

The check (unit/checks/): the image booted once with the suite's job; one
check a planned test, and the guest's closing line: a failing test, a run
without its status line and a missing closing line fail.

Programs run in the guest as they are, without the build's emulator
(P7_TEST_EMULATOR set empty); the plug-in they load is the installed one.
"""
import json
import os
import re
import shlex
import sys

from unit.build import ctest_tests

END = "@suite-done"
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def plan(build, root):
    build = os.path.abspath(build)
    runs = {}
    desk_only = []
    for test in ctest_tests(build):
        command = test.get("command") or []
        # The program is the first word inside the build folder; what comes
        # before it is the emulator.
        at = next((i for i, w in enumerate(command) if w.startswith(build + "/")), None)
        props = properties(test)
        if at is None or "/tests/" not in command[at]:
            desk_only.append(test["name"])
            continue
        program, args = command[at], command[at + 1:]
        filters = [a[len("--gtest_filter="):] for a in args if a.startswith("--gtest_filter=")]
        other = [a for a in args if not a.startswith("--gtest_filter=")]
        env = sorted(props.get("ENVIRONMENT", []))
        key = (program, tuple(env), props.get("WORKING_DIRECTORY", "/"), tuple(other))
        run = runs.setdefault(key, {"program": program, "env": env, "dir": key[2],
                                    "args": other, "tests": [], "timeout": 0})
        run["tests"].append({"name": test["name"], "filter": filters[0] if filters else "*"})
        run["timeout"] += int(float(props.get("TIMEOUT", 60)))
    plan = {"runs": list(runs.values()), "desk_only": desk_only}
    os.makedirs(os.path.join(build, "unit"), exist_ok=True)
    with open(os.path.join(build, "unit", "suite.json"), "w") as f:
        json.dump(plan, f, indent=1)
    write_job(plan, os.path.join(root, "unit", "job-suite"))
    for program in sorted({r["program"] for r in plan["runs"]}):
        print(program)
    for path in sorted(named_files(plan, build)):
        print(path)


def named_files(plan, build):
    """Files of the build or source tree that the programs name in their
    strings (other programs, fixtures, examples)."""
    source = SOURCE
    prefixes = sorted({build, source})
    pattern = re.compile(b"(?:" + b"|".join(re.escape(p.encode()) for p in prefixes) +
                         b")/[\x21-\x7e]*")
    found = set()
    for program in {r["program"] for r in plan["runs"]}:
        with open(program, "rb") as f:
            for m in pattern.finditer(f.read()):
                path = m.group().decode()
                # Source files are named by the debug information alone.
                if (os.path.isfile(path) and path != program
                        and not path.endswith((".cpp", ".h", ".c", ".hpp"))):
                    found.add(path)
    # The tests name the plug-ins' folder alone (P7_PLUGIN_DIR) and each
    # plug-in by the build's list.
    with open(os.path.join(build, "plugins.txt")) as f:
        for line in f:
            if line.split():
                path = os.path.join(build, line.split()[0] + ".so")
                if os.path.isfile(path):
                    found.add(path)
    return found


def write_job(plan, path):
    lines = [
        "# The test programs, one run per program, environment and folder.",
        ". /unit/uart",
        "export P7_TEST_EMULATOR=",
    ]
    for n, run in enumerate(plan["runs"]):
        filt = ":".join(t["filter"] for t in run["tests"])
        words = ["env"] + run["env"] + [run["program"], "--gtest_filter=" + filt] + run["args"]
        lines += [
            f"cd {shlex.quote(run['dir'])}",
            f"timeout {run['timeout']} {' '.join(shlex.quote(w) for w in words)} >/tmp/run.log 2>&1",
            "status=$?",
            # Anywhere in a line: a child killed mid-line leaves no newline.
            "grep -oE '\\[ +(OK|FAILED|SKIPPED) +\\] [^ ,]+' /tmp/run.log >&3",
            f'echo "@run {n} $status" >&3',
            f'[ "$status" = 0 ] || {{ echo "--- run {n}: status $status"; tail -n 60 /tmp/run.log; }}',
        ]
    lines += [f'echo "{END}" >&3', "exec 3>&-"]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


RESULT = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)")

JOB = "suite"
LIMIT = 600
SECONDS = 80
ROWS = "each"
LABEL = ""


def talk(ctx, plan, talk):
    """The guest's lines up to its closing line."""
    lines = []
    while (line := talk.next()) is not None:
        lines.append(line)
        if line == END:
            break
    return lines


def prepare(ctx):
    with open(os.path.join(ctx.build, "unit", "suite.json")) as f:
        return {"plan": json.load(f)}


def judge(ctx, plan, lines):
    return tally(plan["plan"], lines)[:2]


def notes(ctx, plan, lines, guest):
    return tally(plan["plan"], lines)[2]


def tally(plan, lines):
    """Judges the guest's third UART `lines` against `plan` (suite.json):
    (checks, problems, notes). Every planned test must have passed or been
    skipped by itself (a skipped test is no check), every run must have said
    its status, the guest its closing line."""
    outcome = {}  # run number -> {gtest name: OK|FAILED|SKIPPED}
    status = {}
    current = {}
    done = False
    for line in lines:
        m = RESULT.match(line)
        if m:
            kind, name = m.groups()
            if current.get(name) != "FAILED":
                current[name] = kind
            continue
        if line.startswith("@run "):
            _, n, s = line.split()
            outcome[int(n)], status[int(n)] = current, int(s)
            current = {}
        elif line == END:
            done = True
    checks = 1  # the closing line
    skipped, problems, notes = [], [], []
    for n, run in enumerate(plan["runs"]):
        got = outcome.get(n, {})
        for test in run["tests"]:
            result = got.get(test["filter"])
            if result == "SKIPPED":  # as CTest counts it: not a failure
                skipped.append(test["name"])
                continue
            checks += 1
            if result == "OK":
                continue
            if n not in status:
                why = "the guest never ran it"
            elif result == "FAILED":
                why = "failed"
            else:
                why = f"no result: {os.path.basename(run['program'])} ended with status {status[n]}"
            problems.append((test["name"], why))
    if not done:
        problems.append(("closing line", "missing: the guest died or ran out of time"))
    if skipped:
        notes.append(f"{len(skipped)} skipped by the test itself: {', '.join(skipped)}")
    if plan["desk_only"]:
        notes.append(f"{len(plan['desk_only'])} tests of the desk's tools, not programs of "
                     f"the unit, left to ctest: {', '.join(plan['desk_only'])}")
    return checks, problems, notes


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "plan":
        plan(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
