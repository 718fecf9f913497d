"""What every check on the unit does around its own talk with the guest: the
boot (guest.Guest) with the check's job, handed the library it runs on the
kernel's command line (unit.plugin=NAME.so, from the build's kinds.json);
the guest's own problems (the time limit, a fatal console line, an FPU that
is not the row's, the third UART ended before the talk was done); a second
boot after a hang, where a check's rule asks for one; and the closing line,
`LABEL: N passed, M failed`, with the console's last lines on a failure.

A check (unit/checks/) says what it boots and how it judges; `run` does the
rest, the same for all of them.
"""
import os
from typing import NamedTuple

import kinds
from unit import variants
from unit.guest import Guest


class Context(NamedTuple):
    """What a check's steps know of their run."""
    build: str  # the mipsel build folder, absolute
    row: str  # the row of variants.py the guest boots
    memory: int  # MB
    kind: kinds.Kind  # the kind whose library the guest runs
    out: str  # the run's folder: its console, the third UART's lines, what the check makes
    label: str  # the first words of every line the run prints


def shipped(build):
    """The kinds the package ships; none is refused."""
    found = kinds.shipped(build)
    if not found:
        raise kinds.KindsError(f"{os.path.join(build, 'kinds.json')} ships no kind")
    return found


def kind_of(build, type_=None):
    """The shipped kind `type_`, or the first the package ships."""
    for k in shipped(build):
        if type_ in (None, k.type):
            return k
    raise kinds.KindsError(f"{type_} is not a shipped kind (shipped: "
                           + " ".join(k.type for k in shipped(build)) + ")")


def boot(build, job, row, memory, limit, out, kind, drives=(), words="", guest=None,
         **options):
    """The guest (of class `guest`, else Guest) of `job` on the row `row` of
    variants.py, running `kind`'s library."""
    return (guest or Guest)(os.path.join(build, "unit"), job, row, memory, limit, out,
                            drives=list(drives),
                            words=f"unit.plugin={kind.library} {words}".strip(), **options)


def again_after_hang(boot_once):
    """`boot_once(last_try)` once more, as the last try, when it returned
    None: a guest that hung where the check's rule boots again. What the
    boot that counted returned."""
    result = boot_once(False)
    return boot_once(True) if result is None else result


def uart_ended(guest):
    """The guest's third UART ended before the talk was done."""
    return "the guest's third UART ended" + (
        " (the time limit ended qemu)" if guest.timed_out else "")


def guest_problems(guest, ended):
    """What went wrong with the guest itself, each a text: the FPU and the
    kernel it showed, the time limit or a fatal console line that ended it, and its third UART
    ended (`ended`) before the talk was done."""
    problems = []
    # Both are judged from the init's "up" line, once it came.
    unit = [p for p in (guest.fpu_problem(), guest.kernel_problem())
            if p] if guest.fpus is not None else []
    if ended:
        problems.append(uart_ended(guest))
    elif guest.timed_out:
        problems.append("ended early: the time limit")
    if unit:
        problems.extend(unit)
    elif guest.fatal:
        problems.append(f"ended early: {guest.fatal}")
    return problems


def ran(label, guest):
    return f"{label}: the guest ran {guest.seconds:.0f} s" + "".join(
        f"; booted again after: {why}" for why in guest.retries)


def closing(label, checks, problems, console, log, notes=()):
    """Prints each of `problems` ((check, what) pairs), `notes`, then `label:
    N passed, M failed` of `checks` (a check failed once however many problems
    it has), and on a failure `console` (the last lines of the console log
    `log`). Returns the run's status."""
    for check, what in problems:
        print(f"{label}: FAILED {check}: {what}")
    for note in notes:
        print(f"{label}: {note}")
    failed = min(checks, len({check for check, _ in problems}))
    print(f"{label}: {checks - failed} passed, {failed} failed")
    if problems:
        print(f"{label}: the console's last lines ({log}):\n{console}")
    return 1 if problems else 0


class Talk:
    """The third UART: the guest's lines, each logged, and the desk's words.
    `ended`: the UART ended before the talk was done with it."""

    def __init__(self, guest, log):
        self.guest, self.log = guest, log
        self.lines = guest.lines(guest.uart2)
        self.ended = False

    def next(self):
        for line in self.lines:
            self.log.write(line + "\n")
            self.log.flush()
            return line
        self.ended = True
        return None

    def until(self, wanted):
        """The lines up to and with the first that `wanted` takes; None at the end."""
        seen = []
        while (line := self.next()) is not None:
            seen.append(line)
            if wanted(line):
                return seen
        return None

    def say(self, words):
        if not self.ended:
            self.guest.uart2.sendall(words.encode() + b"\n")


def label_of(check, row, memory, kind):
    words = [check.LABEL] if check.LABEL else []
    if getattr(check, "EACH_KIND", False):
        words.append(kind.type)
    return ", ".join(words + [row, f"{memory} MB"])


def folder_of(check, name, row, memory, kind):
    each = f"-{kind.type}" if getattr(check, "EACH_KIND", False) else ""
    return getattr(check, "FOLDER", None) or f"{name}{each}-{row}-{memory}"


def run(check, name, build, row, memory, type_=None):
    """One run of the check module `check` (registered as `name`) on `row`
    with `memory` MB (0: the row's least) and the shipped kind `type_` (None:
    the first): the run's status. The check's `prepare` makes its plan (a
    dict: "drives", "words" and "guest" go to the boot), which its `talk`,
    `judge` and `notes` are handed."""
    build = os.path.abspath(build)
    memory = int(memory) or variants.variant(row).memory
    kind = kind_of(build, type_)
    label = label_of(check, row, memory, kind)
    out = os.path.join(build, "unit", folder_of(check, name, row, memory, kind))
    os.makedirs(out, exist_ok=True)
    ctx = Context(build, row, memory, kind, out, label)
    plan = check.prepare(ctx) if hasattr(check, "prepare") else {}
    options = {k: plan[k] for k in ("drives", "words", "guest") if k in plan}
    with boot(build, check.JOB, row, memory, check.LIMIT, out, kind, **options) as guest, \
            open(os.path.join(out, "uart2.log"), "w") as log:
        talk = Talk(guest, log)
        outcome = check.talk(ctx, plan, talk)
        guest.wait()
        print(ran(label, guest))
        checks, problems = check.judge(ctx, plan, outcome)
        # The guest is a check of its own in every run.
        problems = [("guest", p) for p in guest_problems(guest, talk.ended)] + list(problems)
        notes = check.notes(ctx, plan, outcome, guest) if hasattr(check, "notes") else ()
        console = guest.console_tail()
    return closing(label, checks + 1, problems, console, os.path.join(out, "console.log"), notes)
