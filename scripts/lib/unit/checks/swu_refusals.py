"""The refusals of the .swu by the unit's own SWUpdate, on the default row:
they try SWUpdate's signature, hash and hardware checks and what is left
of the plug-in folder, none of which hangs on the CPU (swu.py installs on
every row).

The check (unit/checks/): the install check's job, devhost on the meter's
    UART fed as there; each refusal of lib/swu_cases.sh, made of the next
    build (swu.py's), is handed to `swupdate -i`: each must end with a
    status other than 0, the plug-in folder byte for byte as it was (names,
    modes, sizes, SHA-256), nothing in the staging folder, devhost
    answering the frame sent after it; devhost ends with status 0.
"""
import os
import subprocess

from unit.checks import swu
from unit.checks.install import Runs, runs_problems

JOB = "install"
LIMIT = 240
SECONDS = 30
ROWS = "default"
LABEL = "swu refusals"

SWU_CASES_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                            "swu_cases.sh")
# Frames fed at the start and after each refusal.
FIRST, AFTER = 2, 1


def refusals():
    """(name, what) of each refusal lib/swu_cases.sh makes."""
    out = subprocess.run(["bash", "-c", 'source "$1"; printf "%s\\n" "${swu_refusals[@]}"', "-",
                          SWU_CASES_SH], check=True, capture_output=True, text=True).stdout
    return [tuple(line.split("|", 1)) for line in out.splitlines() if line]


def converse(talk, frames, names):
    """The session, for judge(): the devhost run, each swupdate's answer."""
    outcome = {"swu": {}, "state": swu.first_state(talk)}
    runs = Runs(talk, frames, outcome)
    runs.start()
    runs.feed(FIRST)
    for name in names:
        outcome["swu"][name] = swu.swu_answer(talk, runs, name, AFTER)
    runs.end("stop")
    return outcome


def session_verdict(plan, outcome):
    """(checks, problems) of one session; each problem (check, text)."""
    problems = swu.first_problems(plan, outcome)
    if not plan["refusals"]:
        problems.append(("refusals", "no refusal to try"))
    for case, what in plan["refusals"]:
        said = outcome["swu"].get(case)
        if said is None or said["status"] is None:
            problems.append((case, f"no answer to {case}.swu ({what})"))
            continue
        if said["status"] == 0:
            problems.append((case, f"{case}.swu ({what}) was not refused: status 0"))
        if said["state"] != outcome["state"]:
            problems.append((case, f"{case}.swu ({what}) left the folder as {said['state']}, "
                                   f"it was {outcome['state']}"))
        if said["staging"] != "":
            problems.append((case, f"{case}.swu ({what}) left {said['staging']} staged"))
        if not said["answered"]:
            problems.append((case, f"devhost answered no frame after {case}.swu ({what})"))
    problems += swu.named_problems(("first start",), outcome, plan["ids"])
    problems += runs_problems(outcome["runs"])
    return len(plan["refusals"]) + 4, problems


def prepare(ctx):
    return dict(swu.prepare(ctx), refusals=refusals())


def talk(ctx, plan, talk):
    outcome = converse(talk, plan["frames"], [n for n, _ in plan["refusals"]])
    talk.guest.kill()
    return outcome


def judge(ctx, plan, outcome):
    return session_verdict(plan, outcome)
