#!/usr/bin/env python3
"""The mipsel build's test programs on the booted unit.

plan BUILD ROOT
    Reads the build's tests (`ctest --show-only=json-v1`), groups them by
    program, environment and folder into one run each, and writes the
    guest's job (ROOT/unit/job-suite) and the plan the desk reads back
    (BUILD/unit/suite.json). Prints, one a line, the test programs and the
    files of the build or source tree that they name, for the image.

run BUILD CPU MEMORY LIMIT
    Boots the image once with the suite's job and reports as below.

report BUILD RESULTS
    Reads what the guest wrote to its third UART and prints one line per
    failing test and `N passed, N failed`; exits 1 on any failure, on a run
    without its end line and on a missing closing line.

Programs run in the guest as they are, without the build's emulator
(P7_TEST_EMULATOR set empty); the plug-in they load is the installed one.
"""
import json
import os
import re
import shlex
import sys

from unit import variants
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


class Tally:
    """What one guest's results say of the plan: the lines to print and
    whether the suite passed."""

    def __init__(self, passed, failed, lines, done):
        self.passed, self.failed, self.lines, self.done = passed, failed, lines, done

    @property
    def good(self):
        return self.failed == 0 and self.done


def tally(plan, lines, label="", problem=None):
    """Judges the guest's third UART `lines` against `plan` (suite.json):
    every planned test must have passed or been skipped by itself; a run
    without its status line, a missing closing line or `problem` fails."""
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
    passed = failed = 0
    skipped = []
    out = []
    prefix = f"{label}: " if label else ""
    for n, run in enumerate(plan["runs"]):
        got = outcome.get(n, {})
        for test in run["tests"]:
            result = got.get(test["filter"])
            if result == "OK":
                passed += 1
                continue
            if result == "SKIPPED":  # as CTest counts it: not a failure
                skipped.append(test["name"])
                continue
            failed += 1
            if n not in status:
                why = "the guest never ran it"
            elif result == "FAILED":
                why = "failed"
            else:
                why = f"no result: {os.path.basename(run['program'])} ended with status {status[n]}"
            out.append(f"{prefix}FAILED {test['name']} ({why})")
    if problem:
        out.append(f"{prefix}FAILED {problem}")
        failed += 1
    if skipped:
        out.append(f"{prefix}{len(skipped)} skipped by the test itself: {', '.join(skipped)}")
    if plan["desk_only"]:
        out.append(f"{prefix}{len(plan['desk_only'])} tests of the desk's tools, not programs of "
                   f"the unit, left to ctest: {', '.join(plan['desk_only'])}")
    out.append(f"{prefix}{passed} passed, {failed} failed")
    if not done:
        out.append(f"{prefix}the guest's closing line is missing: it died or ran out of time")
    return Tally(passed, failed, out, done)


def report(build, results, label="", problem=None):
    with open(os.path.join(build, "unit", "suite.json")) as f:
        plan = json.load(f)
    with open(results, encoding="utf-8", errors="replace") as f:
        lines = f.read().replace("\r", "").splitlines()
    t = tally(plan, lines, label, problem)
    print("\n".join(t.lines))
    return 0 if t.good else 1


def run(build, cpu, memory, limit):
    from unit.guest import Guest
    memory = int(memory) or variants.variant(cpu).memory
    label = f"{cpu}, {memory} MB"
    out = os.path.join(build, "unit", f"suite-{cpu}-{memory}")
    os.makedirs(out, exist_ok=True)
    results = os.path.join(out, "results.log")
    with Guest(os.path.join(build, "unit"), "suite", cpu, memory, int(limit),
               out) as guest, open(results, "w") as log:
        for line in guest.lines(guest.uart2):
            log.write(line + "\n")
            log.flush()
            if line == END:
                break
        guest.wait()
        print(f"{label}: the guest ran {guest.seconds:.0f} s" + "".join(
            f"; booted again after: {why}" for why in guest.retries))
        timed_out, fatal = guest.timed_out, guest.fatal
        tail = guest.console_tail()
        problem = guest.fpu_problem() or guest.kernel_problem()
    status = report(build, results, label, problem)
    if status:
        if timed_out:
            print(f"{label}: qemu was ended after the limit of {limit} s")
        if fatal and not problem:
            print(f"{label}: qemu was ended when the console said \"{fatal}\"")
        print(f"{label}: the console's last lines ({os.path.join(out, 'console.log')}):\n{tail}")
    return status


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "plan":
        plan(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 6 and sys.argv[1] == "run":
        sys.exit(run(*sys.argv[2:]))
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "report":
        sys.exit(report(*sys.argv[2:]))
    else:
        sys.exit(__doc__)
