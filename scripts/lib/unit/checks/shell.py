"""A person's shell on the booted unit: the console on this terminal, the
build folder shared read-only (9p) at /mnt/build, with the next build of the
plug-in made as the install check makes it (BUILD/unit/shell/builds/new/), its
.swu and the others of the SWUpdate check (BUILD/unit/shell/swu/), and
the build's meter-sim on the desk (through the build's emulator) sending a
frame a second into the guest's /dev/ttyS1.

usage: python3 -m unit.checks.shell BUILD CPU MEMORY LIMIT  (MEMORY 0: the variant's)
The check (unit/checks/) types the walk of docs/proofs.md ("Installing and rolling back on
the unit") at the shell's prompt, line by line as a person would, and
judges what the console shows: every line done, devhost naming the
installed build, the next one after the install and the installed one
after the rollback, the statuses it echoes (0 for the stopped devhost, then
SIGSEGV and SIGBUS of MIPS for the two cp), no dropped burst and no error
of install-plugin.
"""
import contextlib
import os
import queue
import re
import subprocess
import sys
import threading

from unit import runner
from unit.checks import swu
from unit.checks.install import builds
from unit.frames import meter_sim_argv
from unit.guest import Guest, die_with_parent

JOB = "shell"
LIMIT = 240
SECONDS = 13
ROWS = "default"
LABEL = "shell walk"
# A folder of its own, so that a person's shell may run beside it.
FOLDER = "shell-walk"


def feed(meter, line, size):
    """Each frame of `size` bytes as one burst. The guest holds the port open
    and reads it (jobs/job-shell), so the socket holds no frame for long."""
    while True:
        frame = meter.stdout.read(size)
        if len(frame) < size:
            return
        try:
            line.sendall(frame)
        except OSError:
            return


def share(build):
    """qemu's arguments that give the guest `build`, read-only, as the 9p tag `build`."""
    return ["-fsdev", f"local,id=build,path={build},security_model=none,readonly=on",
            "-device", "virtio-9p-pci,fsdev=build,mount_tag=build"]


DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "docs",
                   "proofs.md")
WALK = "### Installing and rolling back on the unit"
SIGSEGV, SIGBUS = 11, 10  # MIPS's numbers
LINE_SECONDS = 120  # for one typed line to be done, far past the slowest (an install, ~5 s)


def walk_lines(text):
    """The lines of the sh blocks in the walk's section of proofs.md."""
    section = re.split(r"\n#{1,3} ", text.split(WALK, 1)[1], maxsplit=1)[0] if WALK in text else ""
    return [line for block in re.findall(r"```sh\n(.*?)```", section, re.S)
            for line in block.splitlines() if line.strip()]


class Console(Guest):
    """The guest with its console's lines also handed to `self.said`."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.said = queue.Queue()

    def _console_line(self, line):
        super()._console_line(line)
        self.said.put(line)


def converse(guest, lines):
    """Types each line and then a marker; the console's lines up to each
    marker, one list a line, until a line is not done. A person reads a
    background devhost's start lines with `head -n 2 FILE` once it has
    loaded the plug-in: that line waits for them first."""
    def until(wanted):
        seen = []
        while True:
            try:
                line = guest.said.get(timeout=LINE_SECONDS).strip()
            except queue.Empty:
                return None
            seen.append(line)
            if line == wanted:
                return seen

    def type_in(text):
        guest.sockets["console"].sendall(text.encode() + b"\n")

    if until("Enter 'help' for a list of built-in commands.") is None:
        return []
    answers = []
    for n, line in enumerate(lines):
        start = re.fullmatch(r"head -n 2 (\S+)", line)
        if start:
            type_in(f'until [ "$(wc -l <{start[1]})" -ge 2 ]; do sleep 0.1; done 2>/dev/null')
        type_in(line)
        type_in(f"echo @walk-{n}")
        seen = until(f"@walk-{n}")
        if seen is None:
            break
        answers.append(seen)
    type_in("exit")
    return answers


def walk_verdict(lines, answers, old_id, new_id):
    """The verdict on a walk: (checks, problems), each problem (check, text)."""
    problems = []
    if len(answers) < len(lines):
        problems.append(("done", f"line {len(answers) + 1} not done: {lines[len(answers)]}"
                         if lines else "the walk has no lines"))
    shown = [line for seen in answers for line in seen]
    loaded = [line.rsplit(", build id ", 1)[1].strip() for line in shown
              if line.startswith("devhost: loaded ") and ", build id " in line]
    # The installed build, the next after the install, the installed after
    # the rollback, and the installed again under each cp.
    want = [old_id, new_id, old_id, old_id, old_id]
    if loaded != want:
        problems.append(("builds", f"devhost named build ids {loaded}, want {want} "
                                   f"({old_id} installed, {new_id} the next)"))
    statuses = [line for line in shown if line.isdigit()]
    want = ["0", str(128 + SIGSEGV), str(128 + SIGBUS)]
    if statuses != want:
        problems.append(("statuses", f"echoed {statuses}, want {want}"))
    summaries = [line for line in shown if line.startswith("devhost: frames ")]
    bad = [line for line in summaries if not re.match(
        r"devhost: frames (\d+), rounds \1, dropped bursts 0,", line)]
    if not summaries or bad:
        problems.append(("rounds", " | ".join(bad) or "no devhost summary"))
    errors = [line for line in shown if line.startswith("install-plugin: error")]
    if errors:
        problems.append(("install-plugin", " | ".join(errors)))
    return 5, problems


def prepare(ctx):
    with open(DOC, encoding="utf-8") as f:
        lines = [line.replace("/mnt/build/unit/shell/", f"/mnt/build/unit/{FOLDER}/")
                 for line in walk_lines(f.read())]
    old_id, new_id, _ = builds(ctx.build, ctx.out, ctx.kind.library)
    return {"guest": Console, "drives": share(ctx.build), "lines": lines, "ids": (old_id, new_id)}


def talk(ctx, plan, talk):
    with meter_fed(ctx.build, ctx.kind, talk.guest):
        return converse(talk.guest, plan["lines"])


def judge(ctx, plan, answers):
    return walk_verdict(plan["lines"], answers, *plan["ids"])


@contextlib.contextmanager
def meter_fed(build, kind, guest):
    """The build's meter-sim sending a frame a second into the guest's second UART."""
    meter = subprocess.Popen(meter_sim_argv(build, ["--count", "0", "--interval-ms", "1000"]),
                             stdout=subprocess.PIPE, preexec_fn=die_with_parent)
    try:
        threading.Thread(target=feed, args=(meter, guest.uart1, kind.frame_bytes),
                         daemon=True).start()
        yield
    finally:
        meter.kill()
        meter.wait()


def main(build, cpu, memory, limit):
    build = os.path.abspath(build)
    kind = runner.kind_of(build)
    workdir = os.path.join(build, "unit", "shell")
    os.makedirs(workdir, exist_ok=True)
    builds(build, workdir, kind.library)
    swu.cases(build, os.path.join(workdir, "builds", "new", kind.library),
              os.path.join(workdir, "swu"))
    with runner.boot(build, JOB, cpu, int(memory) or None, int(limit), workdir, kind,
                     drives=share(build), console_stdio=True) as guest, \
            meter_fed(build, kind, guest):
        status = guest.wait()
        if guest.timed_out:
            print(f"\nboot-unit: the unit was ended after its limit of {limit} s")
    return status


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
