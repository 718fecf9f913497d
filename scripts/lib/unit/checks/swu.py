"""The .swu through the unit's own SWUpdate (Debian's swupdate:mipsel in the
image, its /etc/swupdate.cfg naming the certificate of the image's signer,
its /etc/hwrevision the build's hardware revision: root.sh, unit_swupdate),
while devhost runs the plug-in it replaces.

The check (unit/checks/), on every row: the install check's job, devhost
    on the meter's UART fed as there. The next build's .swu (the install
    check's other build; swu_refusals.py hands the unit the refusals of its
    cases) must install (the new build 0644 as the plug-in, the old as
    its .previous, no other file, the staging folder empty) with devhost
    answering every frame; a restart must name the new build; the .swu of
    the image's own build must go back (a restart names it), and
    install-plugin --rollback forth again; every devhost ends with status 0.

cuts BUILD FS CUTS SEED ROW MEMORY
    The power cut in the .swu's install, with the install check's cut
    boots (install.cut_boots) and its medium: a first boot (the plug-in
    folder on a tmpfs) runs the next build's .swu to its end and names the
    steps, each line SWUpdate or the install step writes that names the
    staging folder, the plug-in folder or an install step; CUTS of them
    are drawn from SEED (the first of a permutation: CUTS at or above the
    count cuts each once) and printed; then one boot per drawn step, qemu
    killed as that step's line arrives, each installing the .swu of the
    build it did not load. The next boot's devhost must load the old
    or the new build (the new one once the install step's folder sync was
    done), and the plug-in and its .previous must each be one of the two
    builds whole. Ends with `swu: N cuts, N promises broken, N boots after a
    hang`.
"""
import hashlib
import os
import random
import re
import subprocess
import sys

from unit import runner
from unit.checks.install import (Runs, carrier, cut_boots, disk_of, id_of, loaded_id, next_build,
                                 runs_problems)
from unit.frames import meter_sim, model_args

JOB = "install"
LIMIT = 300
SECONDS = 20
ROWS = "each"
LABEL = "swu"

SEED = 11
HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "swu-cases")
# Frames fed at the start and after each install or restart.
FIRST, AFTER_STEP = 2, 2


def file_of(data):
    """(size, SHA-256) of a build's library."""
    return len(data), hashlib.sha256(data).hexdigest()


def state_of(files):
    """The job's @state words of a folder of (name, (size, SHA-256)), all 0644."""
    return " ".join(f"{name}:644:{size}:{sha}" for name, (size, sha) in sorted(files))


def first_state(talk):
    """The folder's @state words at the job's start."""
    seen = talk.until(lambda l: l.startswith("@staging ")) or []
    return next((l[len("@state "):].strip() for l in seen if l.startswith("@state ")), None)


def swu_answer(talk, runs, name, frames):
    """NAME.swu handed to the unit's SWUpdate, then `frames` frames fed: its
    status, its errors, the folder's state and the staging folder after it,
    and whether devhost answered every frame."""
    talk.say(f"swu {name}")
    seen = talk.until(lambda l: l.startswith("@staging ")) or []
    done = next((l for l in seen if l.startswith(f"@done swu {name} ")), None)
    said = {"said": " | ".join(l for l in seen if l.startswith("swupdate| ") or
                               l.startswith("install-plugin: error")),
            "status": int(done.rsplit(" ", 1)[1]) if done else None,
            "state": next((l[len("@state "):].strip() for l in seen
                           if l.startswith("@state ")), None),
            "staging": seen[-1][len("@staging "):].strip() if seen else None}
    said["answered"] = runs.feed(frames) == frames
    return said


def converse(talk, frames):
    """The session, for judge(): each devhost run, each swupdate's answer."""
    outcome = {"swu": {}, "rollback": None, "state": first_state(talk)}
    runs = Runs(talk, frames, outcome)
    start, feed, end = runs.start, runs.feed, runs.end
    start()
    feed(FIRST)
    outcome["swu"]["install"] = swu_answer(talk, runs, "install", AFTER_STEP)
    end("restart")
    start()
    feed(AFTER_STEP)
    outcome["swu"]["old"] = swu_answer(talk, runs, "old", AFTER_STEP)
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


def first_problems(plan, outcome):
    """What is wrong with the folder at the job's start: the image's build alone."""
    before = state_of([(plan["library"], plan["old"])])
    if outcome["state"] != before:
        return [("first state", f"the folder held {outcome['state']}, want {before}")]
    return []


def named_problems(checks, outcome, ids):
    """What is wrong with the build ids devhost's starts named: one of
    `checks` for each, the build id of `ids` it must name."""
    loaded = outcome["loaded"] + ["no line"] * (len(checks) - len(outcome["loaded"]))
    return [(check, f"devhost named build id {id_of([line])}, want {want}: {line}")
            for check, line, want in zip(checks, loaded, ids) if id_of([line]) != want]


def session_verdict(plan, outcome):
    """(checks, problems) of one session; each problem (check, text)."""
    problems = first_problems(plan, outcome)
    name, old, new = plan["library"], plan["old"], plan["new"]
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
    problems += named_problems(("first start", "new build", "old build", "rolled back"),
                               outcome, plan["ids"] + plan["ids"])
    problems += runs_problems(outcome["runs"])
    return 9, problems


def cases(build, library, tree):
    """In `tree`, the .swu files of swu-cases, `library` the next build,
    signed by the image's signer."""
    subprocess.run([CASES, build, library, os.path.join(build, "unit", "signer"), tree],
                   check=True)


def artifacts(build, out, name):
    """The next build of the image's plug-in `name` and the .swu cases in
    `out`: (build ids old and new, (size, SHA-256) of each, the cases' disk)."""
    old, new, old_id = next_build(build, name)
    library = os.path.join(out, name)
    with open(library, "wb") as f:
        f.write(new)
    new_id = loaded_id(build, library)
    if not new_id or new_id == old_id:
        raise SystemExit(f"swu: the next build names build id {new_id}, the image's {old_id}")
    tree = os.path.join(out, "cases")
    cases(build, library, tree)
    return ((old_id, new_id), (file_of(old), file_of(new)),
            disk_of(tree, os.path.join(out, "cases.img")))


def prepare(ctx):
    ids, (old, new), disk = artifacts(ctx.build, ctx.out, ctx.kind.library)
    frames = meter_sim(ctx.build, ctx.kind, model_args(ctx.kind, SEED) + [
        "--count", "60", "--interval-ms", "0"])
    return {"drives": carrier(disk), "words": "unit.new=vdb", "ids": ids,
            "library": ctx.kind.library, "old": old, "new": new, "frames": frames}


def talk(ctx, plan, talk):
    outcome = converse(talk, plan["frames"])
    talk.guest.kill()
    return outcome


def judge(ctx, plan, outcome):
    return session_verdict(plan, outcome)


STAGING, PLUGINS = "/var/lib/power-7kq/swu", "/usr/lib/qtx/plugins"
STEP_LINE = "install-plugin: done: "


def is_step(line):
    return STAGING in line or PLUGINS in line or STEP_LINE in line


def plain(line):
    """A line as any install of the same .swu writes it: SWUpdate's colours
    gone (it colours its lines on a tty), build ids and numbers (process
    ids, sizes) as N."""
    line = re.sub(r"\x1b\[[0-9;]*m", "", line)
    return re.sub(r"[0-9a-f]{40}|[0-9]+", "N", line)


def steps_of(lines):
    """The cut steps of an install's lines, each (name, a maker of the test
    of a line for one boot): each line that names the staging or the
    plug-in folder or ends with an install step, found again in a later
    install as the same line (plain()) the same time over; lines that a
    later install adds (a temporary a cut left, removed) are no step. An
    install step is named as install-plugin names it, the others `swupdate
    N`."""
    steps, times = [], {}
    for line in filter(is_step, lines):
        text = plain(line)
        times[text] = times.get(text, 0) + 1

        def maker(text=text, n=times[text]):
            seen = [0]

            def takes(l):
                seen[0] += plain(l) == text
                return plain(l) == text and seen[0] == n
            return takes
        name = (text.split(STEP_LINE, 1)[1].strip() if STEP_LINE in text
                else f"swupdate {len(steps) + 1}")
        steps.append((name, maker))
    return steps


def whole_check(library, files):
    """The test of a folder's @state words: what is wrong when the plug-in
    or its .previous is not one of `files` ((size, SHA-256) of each build)
    whole, or there is no plug-in; None if nothing."""
    whole = {f"{size}:{sha}" for size, sha in files}

    def check(state):
        words = state.split()
        for word in words:
            name, _, rest = word.partition(":")
            if name in (library, library + ".previous") and rest.split(":", 1)[-1] not in whole:
                return f"{name} is neither build whole: {rest}"
        if not any(w.startswith(library + ":") for w in words):
            return f"no {library} in the folder: {state}"
        return None
    return check


def learn(build, out, kind, disk, row, memory):
    """The lines of one install of the next build's .swu, uncut, the
    plug-in folder on a tmpfs."""
    with runner.boot(build, JOB, row, int(memory) or None, 180, out, kind,
                     drives=carrier(disk), words="unit.new=vdb") as guest, \
            open(os.path.join(out, "learn.log"), "w") as log:
        talk = runner.Talk(guest, log)
        talk.until(lambda l: l.startswith("devhost: loaded ") or l.startswith("@exit "))
        talk.say("swu-logged install")
        seen = talk.until(lambda l: l.startswith("@done swu install ")) or []
        guest.kill()
        guest.wait()
    if not seen or seen[-1] != "@done swu install 0":
        raise SystemExit("swu: the uncut install of the next build's .swu ended "
                         + (seen or ["without an answer"])[-1])
    return seen


def drawn(names, cuts, seed, fs):
    """The steps cut: the first `cuts` of a permutation of `names` drawn
    from `seed` and the medium `fs`; at `cuts` >= len(names), each once."""
    return random.Random(f"{seed}-swu-{fs}").sample(names, len(names))[:cuts]


def cuts(build, fs, cuts, seed, row, memory):
    build = os.path.abspath(build)
    out = os.path.join(build, "unit", f"swu-cuts-{fs}-{row}-{memory}")
    os.makedirs(out, exist_ok=True)
    kind = runner.kind_of(build)
    ids, files, disk = artifacts(build, out, kind.library)
    steps = steps_of(learn(build, out, kind, disk, row, memory))
    # Without the install step's lines the cuts still run, each judged as
    # before the folder's sync.
    synced = any(name == "folder sync" for name, _ in steps)
    if not synced:
        print("swu: BROKEN: the install's lines name no folder sync of the install step")
    names = [name for name, _ in steps]
    cut = drawn(names, int(cuts), seed, fs)
    print(f"swu: seed {seed}, {len(cut)} of the {len(names)} steps cut: {', '.join(cut)}")
    status = cut_boots(build, out, fs, row, memory, kind, disk, LABEL, ids,
                       {ids[0]: "swu-logged old", ids[1]: "swu-logged install"}, steps,
                       "folder sync", whole_check(kind.library, files), cut)
    return status or (0 if synced else 1)


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "cuts":
        sys.exit(cuts(*sys.argv[2:]))
    sys.exit(__doc__)
