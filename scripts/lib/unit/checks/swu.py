"""The .swu through the unit's own SWUpdate (Debian's swupdate:mipsel in the
image, its /etc/swupdate.cfg naming the certificate of the image's signer,
its /etc/hwrevision the build's hardware revision: root.sh, unit_swupdate),
while devhost runs the plug-in it replaces.

The check (unit/checks/): the install check's job, devhost on the meter's
    UART fed as there. First each refusal of lib/swu_cases.sh, made of the
    next build (the install check's other build), is handed to
    `swupdate -i`: each must end with a status other than 0, the plug-in
    folder byte for byte as it was (names, modes, sizes, SHA-256), nothing
    in the staging folder, devhost answering the next frame. Then the next
    build's .swu must install (the new build 0644 as the plug-in, the old as
    its .previous, no other file, the staging folder empty) with devhost
    answering every frame; a restart must name the new build; the .swu of
    the image's own build must go back (a restart names it), and
    install-plugin --rollback forth again; every devhost ends with status 0.
"""
import hashlib
import os
import subprocess
import time

from unit.checks.install import BAUD, carrier, disk_of, id_of, loaded_id, next_build
from unit.frames import meter_sim, model_args

JOB = "install"
LIMIT = 300
SECONDS = 40
ROWS = "each"
LABEL = "swu"

SEED = 11
HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "swu-cases")
SWU_CASES_SH = os.path.join(HERE, "..", "..", "swu_cases.sh")
# Frames fed at the start, after each refusal, and after each install or restart.
FIRST, AFTER_REFUSAL, AFTER_STEP = 2, 1, 2


def refusals():
    """(name, what) of each refusal lib/swu_cases.sh makes."""
    out = subprocess.run(["bash", "-c", 'source "$1"; printf "%s\\n" "${swu_refusals[@]}"', "-",
                          SWU_CASES_SH], check=True, capture_output=True, text=True).stdout
    return [tuple(line.split("|", 1)) for line in out.splitlines() if line]


def file_of(data):
    """(size, SHA-256) of a build's library."""
    return len(data), hashlib.sha256(data).hexdigest()


def state_of(files):
    """The job's @state words of a folder of (name, (size, SHA-256)), all 0644."""
    return " ".join(f"{name}:644:{size}:{sha}" for name, (size, sha) in sorted(files))


def converse(talk, frames, names):
    """The session, for judge(): each devhost run, each swupdate's answer."""
    sent = iter(frames)
    outcome = {"loaded": [], "runs": [], "swu": {}, "rollback": None, "state": None}

    def start():
        seen = talk.until(lambda l: l.startswith("devhost: loaded ") or l.startswith("@exit "))
        outcome["loaded"].append((seen or ["no line"])[-1])
        outcome["runs"].append({"frames": 0, "rounds": 0, "summary": "", "exit": None})

    def feed(count):
        """Sends `count` frames; how many devhost answered with a round."""
        run, answered = outcome["runs"][-1], 0
        for _ in range(count):
            frame = next(sent)
            began = time.monotonic()
            try:
                talk.guest.uart1.sendall(frame)
            except OSError:
                return answered
            run["frames"] += 1
            line = talk.until(lambda l: l.startswith("{") or l.startswith("devhost: ")
                              or l.startswith("@exit "))
            if line and line[-1].startswith("{"):
                run["rounds"] += 1
                answered += 1
            # No faster than the line carries it: ten bits a byte.
            time.sleep(max(0.0, len(frame) * 10 / BAUD - (time.monotonic() - began)))
        return answered

    def end(words):
        talk.say(words)
        seen = talk.until(lambda l: l.startswith("@exit ")) or []
        outcome["runs"][-1]["summary"] = next(
            (l for l in seen if l.startswith("devhost: frames ")), "")
        outcome["runs"][-1]["exit"] = seen[-1] if seen else None

    def swu(name, frames):
        talk.say(f"swu {name}")
        seen = talk.until(lambda l: l.startswith("@staging ")) or []
        done = next((l for l in seen if l.startswith(f"@done swu {name} ")), None)
        said = {"said": " | ".join(l for l in seen if l.startswith("swupdate| ") or
                                   l.startswith("install-plugin: error")),
                "status": int(done.rsplit(" ", 1)[1]) if done else None,
                "state": next((l[len("@state "):].strip() for l in seen
                               if l.startswith("@state ")), None),
                "staging": seen[-1][len("@staging "):].strip() if seen else None}
        said["answered"] = feed(frames) == frames
        outcome["swu"][name] = said

    seen = talk.until(lambda l: l.startswith("@staging ")) or []
    outcome["state"] = next((l[len("@state "):].strip() for l in seen
                             if l.startswith("@state ")), None)
    start()
    feed(FIRST)
    for name in names:
        swu(name, AFTER_REFUSAL)
    swu("install", AFTER_STEP)
    end("restart")
    start()
    feed(AFTER_STEP)
    swu("old", AFTER_STEP)
    end("restart")
    start()
    talk.say("rollback")
    seen = talk.until(lambda l: l.startswith("@done rollback "))
    outcome["rollback"] = " | ".join((seen or ["no answer"])[-2:])
    feed(AFTER_STEP)
    end("restart")
    start()
    feed(AFTER_STEP)
    end("stop")
    return outcome


def session_verdict(plan, outcome):
    """(checks, problems) of one session; each problem (check, text)."""
    problems = []
    name, old, new = plan["library"], plan["old"], plan["new"]
    before = state_of([(name, old)])
    if outcome["state"] != before:
        problems.append(("first state", f"the folder held {outcome['state']}, want {before}"))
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
    for case, current, previous in (("install", new, old), ("old", old, new)):
        said = outcome["swu"].get(case)
        want = state_of([(name, current), (name + ".previous", previous)])
        if said is None or said["status"] != 0:
            problems.append((case, f"{case}.swu was not installed: "
                                   f"{said and (said['status'], said['said'])}"))
        elif said["state"] != want or said["staging"] != "" or not said["answered"]:
            problems.append((case, f"after {case}.swu the folder holds {said['state']} (want "
                                   f"{want}), staged {said['staging'] or 'nothing'}, devhost "
                                   f"{'answered' if said['answered'] else 'answered no frame'}"))
    if not (outcome["rollback"] or "").endswith("@done rollback 0"):
        problems.append(("rollback", outcome["rollback"] or "no answer"))
    loaded = outcome["loaded"] + ["no line"] * (4 - len(outcome["loaded"]))
    for check, line, want in zip(("first start", "new build", "old build", "rolled back"),
                                 loaded, plan["ids"] + plan["ids"]):
        if id_of([line]) != want:
            problems.append((check, f"devhost named build id {id_of([line])}, want {want}: {line}"))
    for n, run in enumerate(outcome["runs"]):
        want = f"devhost: frames {run['frames']}, rounds {run['frames']}, dropped bursts 0,"
        if run["rounds"] != run["frames"] or not run["summary"].startswith(want):
            problems.append(("rounds", f"run {n + 1}: {run['rounds']} rounds of {run['frames']} "
                                       f"frames sent; summary {run['summary'] or 'none'}"))
        if run["exit"] != "@exit 0":
            problems.append(("exit", f"run {n + 1}: {run['exit'] or 'no exit status'}"))
    return len(plan["refusals"]) + 9, problems


def cases(build, library, tree):
    """In `tree`, the .swu files of swu-cases, `library` the next build,
    signed by the image's signer."""
    subprocess.run([CASES, build, library, os.path.join(build, "unit", "signer"), tree],
                   check=True)


def prepare(ctx):
    name = ctx.kind.library
    old, new, old_id = next_build(ctx.build, name)
    library = os.path.join(ctx.out, name)
    with open(library, "wb") as f:
        f.write(new)
    new_id = loaded_id(ctx.build, library)
    if not new_id or new_id == old_id:
        raise SystemExit(f"swu: the next build names build id {new_id}, the image's {old_id}")
    tree = os.path.join(ctx.out, "cases")
    cases(ctx.build, library, tree)
    frames = meter_sim(ctx.build, ctx.kind, model_args(ctx.kind, SEED) + [
        "--count", "60", "--interval-ms", "0"])
    return {"drives": carrier(disk_of(tree, os.path.join(ctx.out, "cases.img"))),
            "words": "unit.new=vdb", "ids": (old_id, new_id), "library": name,
            "old": file_of(old), "new": file_of(new), "refusals": refusals(), "frames": frames}


def talk(ctx, plan, talk):
    outcome = converse(talk, plan["frames"], [n for n, _ in plan["refusals"]])
    talk.guest.kill()
    return outcome


def judge(ctx, plan, outcome):
    return session_verdict(plan, outcome)
