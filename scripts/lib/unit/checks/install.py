"""The install step on the unit, while devhost runs the plug-in it replaces.

The check (unit/checks/): devhost in the guest runs the image's plug-in from /usr/lib/qtx/plugins/,
    fed frames on the second UART as the meter check feeds them; the
    package's install-plugin puts another build in its place (the same
    library with one byte of its build id changed, made here and carried on
    a disk of its own, with a copy of it cut short). The running devhost
    must answer every frame with a round, before and after; a second install
    of the new build must change nothing and say so, the cut copy must be
    refused as cut; a restart must name the new build id, and after
    --rollback a restart the old one; every devhost ends with status 0; the
    folder holds the plug-in and its .previous, no temporary.

cuts BUILD FS ROW MEMORY
    The power cut in the install: one boot per step of install-plugin (its
    P7_INSTALL_LOG_STEPS lines) with the plug-in folder on a medium of FS,
    qemu killed as the step's line arrives; the next boot's devhost must
    load the folder's plug-in and name a build id, the one the install
    replaced or the one it installed (that one once the folder's sync after
    its rename was done); each boot installs the build it did not load.
    Each boot is one of the row ROW of unit/variants.py, with MEMORY MB
    (0: the row's).
    Ends with `install: N cuts, N promises broken, N boots after a hang`.
"""
import collections
import os
import struct
import subprocess
import sys
import time

from unit import build as unit_build, media, runner
from unit.frames import meter_sim, model_args
from unit.checks.power_cuts import hangs_text

JOB = "install"
LIMIT = 240
SECONDS = 13
ROWS = "each"
LABEL = "install"

BAUD = 9600
SEED = 7
FRAMES_A_RUN = 3  # frames sent in each stretch of a devhost run
# install-plugin's steps, in order, over a folder that holds the plug-in.
STEPS = ("copy", "copy sync", "previous link", "previous sync", "rename", "folder sync",
         "previous rename", "previous folder sync")
# What a cut copy is: the library up to 4 KiB before the end of its last
# loaded segment, as a copy that ran out of room on the way is.
CUT_SHORT = 4096


def loaded_line(build, library):
    """The line the build's devhost (through the build's emulator) names
    `library` in on loading it, None if it did not load."""
    argv = unit_build.emulator(build) + [os.path.join(os.path.abspath(build), "devhost"),
                                         "--plugin", library]
    err = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True).stderr
    return next((l for l in err.splitlines() if l.startswith("devhost: loaded ")), None)


def loaded_id(build, library):
    """The build id the build's devhost names on loading `library`, None if
    it did not load."""
    return id_of([loaded_line(build, library) or ""])


def id_of(lines):
    for line in lines:
        if line.startswith("devhost: loaded ") and ", build id " in line:
            return line.rsplit(", build id ", 1)[1].strip()
    return None


def last_load_end(data):
    """Where the last loaded segment of a 32-bit little-endian ELF file ends."""
    phoff, = struct.unpack_from("<I", data, 28)
    phentsize, phnum = struct.unpack_from("<HH", data, 42)
    ends = [offset + size for kind, offset, _, _, size in
            (struct.unpack_from("<5I", data, phoff + i * phentsize) for i in range(phnum))
            if kind == 1]
    return max(ends)


def next_build(build, name):
    """The image's plug-in `name` (NAME.so) and another build of it, the same
    library with one byte of its build id changed: (old bytes, new bytes,
    old build id)."""
    image_plugin = os.path.join(build, "unit", "root", "usr", "lib", "qtx", "plugins", name)
    old_id = loaded_id(build, image_plugin)
    if not old_id:
        raise SystemExit(f"install: the desk's devhost names no build id of {image_plugin}")
    with open(image_plugin, "rb") as f:
        original = f.read()
    data = bytearray(original)
    id_bytes = bytes.fromhex(old_id)
    if data.count(id_bytes) != 1:
        raise SystemExit(f"install: {image_plugin} holds its build id {data.count(id_bytes)} times")
    data[data.find(id_bytes) + len(id_bytes) - 1] ^= 0x5A
    return original, bytes(data), old_id


def disk_of(tree, disk):
    """An ext2 image at `disk` of the folder `tree`, with room to spare."""
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(tree) for f in files)
    # Made empty first: mke2fs -q still says so when it creates the file.
    with open(disk, "wb"):
        pass
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-d", tree, disk,
                    f"{size // 1024 + 1024}k"], check=True)
    return disk


def builds(build, out, name):
    """The build id of the image's plug-in `name` (NAME.so), another build's,
    and a disk image holding both as old/ and new/, and the new one cut short
    as cut/."""
    original, data, old_id = next_build(build, name)
    tree = os.path.join(out, "builds")
    for which, content in (("old", original), ("new", data),
                           ("cut", data[:last_load_end(data) - CUT_SHORT])):
        os.makedirs(os.path.join(tree, which), exist_ok=True)
        with open(os.path.join(tree, which, name), "wb") as f:
            f.write(content)
    new_id = loaded_id(build, os.path.join(tree, "new", name))
    if not new_id or new_id == old_id:
        raise SystemExit(f"install: the other build names build id {new_id}, the image's {old_id}")
    return old_id, new_id, disk_of(tree, os.path.join(out, "builds.img"))


def carrier(disk):
    return ["-drive", f"file={disk},if=none,id=builds,format=raw,readonly=on",
            "-device", "virtio-blk-pci,drive=builds"]


class Runs:
    """The devhost runs of a session, kept in `outcome`: each start's line
    ("loaded"), and each run's frames sent, rounds answered, summary and
    exit status ("runs")."""

    def __init__(self, talk, frames, outcome):
        self.talk, self.sent, self.outcome = talk, iter(frames), outcome
        outcome.update(loaded=[], runs=[])

    def start(self):
        seen = self.talk.until(lambda l: l.startswith("devhost: loaded ") or
                               l.startswith("@exit "))
        self.outcome["loaded"].append((seen or ["no line"])[-1])
        self.outcome["runs"].append({"frames": 0, "rounds": 0, "summary": "", "exit": None})

    def feed(self, count):
        """Sends `count` frames; how many devhost answered with a round."""
        run, answered = self.outcome["runs"][-1], 0
        for _ in range(count):
            frame = next(self.sent)
            began = time.monotonic()
            try:
                self.talk.guest.uart1.sendall(frame)
            except OSError:
                return answered
            run["frames"] += 1
            line = self.talk.until(lambda l: l.startswith("{") or l.startswith("devhost: ")
                                   or l.startswith("@exit "))
            if line and line[-1].startswith("{"):
                run["rounds"] += 1
                answered += 1
            # No faster than the line carries it: ten bits a byte.
            time.sleep(max(0.0, len(frame) * 10 / BAUD - (time.monotonic() - began)))
        return answered

    def end(self, words):
        self.talk.say(words)
        seen = self.talk.until(lambda l: l.startswith("@exit ")) or []
        self.outcome["runs"][-1]["summary"] = next(
            (l for l in seen if l.startswith("devhost: frames ")), "")
        self.outcome["runs"][-1]["exit"] = seen[-1] if seen else None


def runs_problems(runs):
    """What is wrong with a session's devhost runs: each must answer every
    frame with a round, drop no burst and end with status 0."""
    problems = []
    for n, run in enumerate(runs):
        want = f"devhost: frames {run['frames']}, rounds {run['frames']}, dropped bursts 0,"
        if run["rounds"] != run["frames"] or not run["summary"].startswith(want):
            problems.append(("rounds", f"run {n + 1}: {run['rounds']} rounds of {run['frames']} "
                                       f"frames sent; summary {run['summary'] or 'none'}"))
        if run["exit"] != "@exit 0":
            problems.append(("exit", f"run {n + 1}: {run['exit'] or 'no exit status'}"))
    return problems


def converse(talk, frames):
    """The session: what the guest answered, for judge()."""
    outcome = {"steps": {}, "files": None}
    runs = Runs(talk, frames, outcome)
    start, feed, end = runs.start, runs.feed, runs.end

    def step(label, words):
        talk.say(words)
        seen = talk.until(lambda l: l.startswith("@done "))
        outcome["steps"][label] = " | ".join((seen or ["no answer"])[-3:])

    start()
    feed(FRAMES_A_RUN)
    step("install", "install new")
    step("repeat", "install new")
    step("cut", "install cut")
    feed(FRAMES_A_RUN)
    end("restart")
    start()
    feed(FRAMES_A_RUN)
    step("rollback", "rollback")
    end("restart")
    start()
    feed(FRAMES_A_RUN)
    end("stop")
    files = talk.until(lambda l: l.startswith("@files "))
    outcome["files"] = files[-1].split()[1:] if files else None
    return outcome


def session_verdict(old_id, new_id, outcome, name):
    """The verdict on one session with the plug-in `name`: (checks, problems),
    each problem (check, text)."""
    problems = []
    loaded = outcome["loaded"] + ["no line"] * (3 - len(outcome["loaded"]))
    for check, line, want in zip(("first start", "new build", "old build"), loaded,
                                 (old_id, new_id, old_id)):
        if id_of([line]) != want:
            problems.append((check, f"devhost named build id {id_of([line])}, want {want}: {line}"))
    for step, want in (("install", "@done install 0"), ("rollback", "@done rollback 0")):
        said = outcome["steps"].get(step, "no answer")
        if not said.endswith(want):
            problems.append((step, said))
    said = outcome["steps"].get("repeat", "no answer")
    if not said.endswith("@done install 0") or "nothing changed" not in said:
        problems.append(("repeat", said))
    said = outcome["steps"].get("cut", "no answer")
    if not said.endswith("@done install 1") or "install-plugin: error: " not in said \
            or " is cut: " not in said:
        problems.append(("cut", said))
    problems += runs_problems(outcome["runs"])
    names = set(outcome["files"] or ())
    if not {name, name + ".previous"} <= names or any(n.startswith("." + name) for n in names):
        problems.append(("files", f"the plug-in folder holds {' '.join(sorted(names)) or '?'}"))
    return 10, problems


def cut_problem(last, got, was, installing, synced_from="folder sync", steps=STEPS):
    """What is wrong with the build id `got` that the boot after a cut after
    step `last` of `steps` (None: the first boot, which loads `was`) of the
    install of `installing` over `was` loaded; None if nothing. From the
    step `synced_from` on (None: none) the install is done."""
    synced = last is not None and synced_from in steps and \
        steps.index(last) >= steps.index(synced_from)
    want = {was} if last is None else {installing} if synced else {was, installing}
    if got in want:
        return None
    which = {was: "the build it replaced", installing: "the build it installed"}
    return f"devhost named build id {got}, want {' or '.join(which[i] for i in sorted(want))}"


def prepare(ctx):
    old_id, new_id, disk = builds(ctx.build, ctx.out, ctx.kind.library)
    frames = meter_sim(ctx.build, ctx.kind, model_args(ctx.kind, SEED) + [
        "--count", str(4 * FRAMES_A_RUN), "--interval-ms", "0"])
    return {"drives": carrier(disk), "words": "unit.new=vdb", "ids": (old_id, new_id),
            "frames": frames}


def talk(ctx, plan, talk):
    outcome = converse(talk, plan["frames"])
    talk.guest.kill()
    return outcome


def judge(ctx, plan, outcome):
    return session_verdict(*plan["ids"], outcome, ctx.kind.library)


def cuts(build, fs, row, memory):
    """One boot per step of the install, each cut as the step's line arrives,
    and one more to check the last."""
    out = os.path.join(build, "unit", f"install-cuts-{fs}-{row}-{memory}")
    os.makedirs(out, exist_ok=True)
    kind = runner.kind_of(build)
    old_id, new_id, disk = builds(build, out, kind.library)
    steps = [(step, lambda step=step: lambda l: l == f"install-plugin: done: {step}")
             for step in STEPS]
    return cut_boots(build, out, fs, row, memory, kind, disk, LABEL, (old_id, new_id),
                     {old_id: "install old", new_id: "install new"}, steps, "folder sync")


def cut_boots(build, out, fs, row, memory, kind, disk, label, ids, words, steps, synced_from,
              whole=None, cut=None):
    """The boots of a cut install, on the medium of `fs` with the builds'
    `disk`: the first loads ids[0]; each boot then installs the build it did
    not load (by the job's `words[build id]`) and is cut as the line that
    the next of `steps` takes arrives (each (name, a function that makes,
    for one boot, the test of a line)), or of the names `cut` if given, a
    boot each; the last one
    only checks. From the step `synced_from` on the install is done.
    `whole(state)`, if given, says what is wrong with the folder's @state at
    a boot (a torn file under the plug-in's name), None if nothing. Prints
    each broken promise and `LABEL: N cuts, N promises broken, N boots after
    a hang`; the status."""
    names = [name for name, _ in steps]
    cut = names if cut is None else cut
    takes = dict(steps)
    medium = media.medium(fs)
    data = os.path.join(out, "data.img")
    medium.make(data)
    # The builds' disk comes after the root's (vda) and the medium's, if a disk.
    carried = f"vd{chr(ord('b') + sum('virtio-blk' in w for w in medium.drives(data)))}"
    old_id, new_id = ids
    which = {old_id: "old", new_id: "new"}
    broken, found, kept = [], collections.Counter(), {}
    last = None  # the step the last cut came after
    moving = {"was": old_id, "installing": new_id}  # the install that cut was in
    again = []  # each boot that hung before devhost loaded, booted again

    def boot(number, target, last_try):
        """One boot after the cut after `last`, cut in turn after `target`;
        None for a guest that hung before devhost loaded (unless `last_try`),
        "next" once cut, "stop" at the end or on a failure."""
        log.write(f"--- boot {number}\n")
        with runner.boot(build, "install", row, int(memory) or None, 180, out, kind,
                         drives=medium.drives(data) + carrier(disk),
                         words=f"unit.fs={fs} unit.new={carried}") as guest:
            talk = runner.Talk(guest, log)
            seen = talk.until(lambda l: l.startswith("devhost: loaded ") or
                              l.startswith("devhost: error: ") or l.startswith("@exit ") or
                              l.startswith("@mount failed")) or []
            got = id_of(seen)
            files = next((l for l in seen if l.startswith("@files ")), "@files ?")
            state = next((l[len("@state "):].strip() for l in seen if l.startswith("@state ")), "?")
            lines = f"{' | '.join(l[:160] for l in seen[-4:]) or 'none'}; {files}"
            if got is None and guest.ended_early() and not last_try:
                guest.kill()
                guest.wait()
                again.append(f"{label}: boot {number} hung before devhost loaded "
                             f"({'; '.join(runner.guest_problems(guest, False))}); its "
                             f"last lines: {lines}; the console's last lines: "
                             + " | ".join(guest.console_tail(12).splitlines()) +
                             f"; its console: {guest.keep_console(f'console-{number}.log')}"
                             "; booted again")
                return None
            if last is not None:
                found[f"after {last}: {which.get(got, 'none')} loads"] += 1
                left = [n for n in files.split()[1:] if n.startswith(f".{kind.library}.")]
                kept[f"after {last}"] = len(left)
            problem = cut_problem(last, got, moving["was"], moving["installing"], synced_from,
                                  names)
            torn = whole(state) if whole else None
            for what in (problem, torn):
                if not what:
                    continue
                why = "".join(f"; booted again after: {w}" for w in guest.retries)
                if talk.ended:
                    why += "; " + runner.uart_ended(guest)
                broken.append(f"{label}: BROKEN at boot {number}, after the cut after "
                              f"{last or 'nothing'}: {what}; its last lines: {lines}{why}")
            if target is None or got is None:
                return "stop"
            moving.update(was=got, installing=old_id if got == new_id else new_id)
            talk.say(words[moving["installing"]])
            takes_line, taken = takes[target](), []
            step = talk.until(lambda l: (takes_line(l) and not taken.append(l))
                              or l.startswith("@done "))
            guest.kill()
            guest.wait()
            if not taken:
                broken.append(f"{label}: no step '{target}' before "
                              f"{(step or ['the end'])[-1]}")
                return "stop"
            return "next"

    with open(os.path.join(out, "uart2.log"), "w") as log:
        for number, target in enumerate(cut + [None], 1):
            outcome = runner.again_after_hang(lambda last_try: boot(number, target, last_try))
            if outcome == "stop":
                break
            last = target
    made = sum(found.values())
    for line in again + broken:
        print(line)
    print(f"{label}: what the next boot loaded: " + ", ".join(
        f"{k} {v}" for k, v in sorted(found.items())))
    print(f"{label}: temporaries a cut left in the folder: "
          + ", ".join(f"{k} {v}" for k, v in kept.items()))
    promises = len(broken) + (made != len(cut))
    print(f"{label}: {made} cuts, {promises} promises broken, {hangs_text(len(again))}")
    return 1 if promises else 0


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "cuts":
        sys.exit(cuts(*sys.argv[2:]))
    sys.exit(__doc__)
