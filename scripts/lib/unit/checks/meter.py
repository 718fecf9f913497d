"""The meter on the unit's second UART.

check BUILD CPU MEMORY LIMIT
    meter-sim on the desk (the build's, through its emulator) makes seeded
    frames; they go into the guest's /dev/ttyS1 one burst at a time, no
    faster than 9600 baud carries them, with noise, a frame the line splits
    and two it merges among them. devhost in the guest reads the line at
    9600 baud and writes its rounds and lines to the third UART. Every value
    of every round must be the frame's, bit for bit (times ct where the
    record scales it), every bad burst dropped and counted, no round lost,
    the voltage step a change; SIGTERM ends devhost with its summary and
    status 0. Prints what the unit measured of devhost.
"""
import json
import os
import struct
import sys
import time

from unit import variants
from unit.frames import Meter, meter_sim

BAUD = 9600
SEED = 42
NOISE = bytes([0x0a, 0x0d, 0x03, 0x11, 0x13, 0xff, 0x00, 0x7f, 0x1b])


def bursts_of(frames):
    """What goes on the line, burst by burst: (bytes, the frame it is or None)."""
    return [(frames[0], 0), (NOISE, None), (frames[1], 1), (frames[2][:100], None),
            (frames[2][100:], None), (frames[3], 3), (frames[4] + frames[5], None),
            (NOISE[:1], None)] + [(frames[n], n) for n in range(6, 12)]


def value_bits(value):
    """A round's value as the float32 bits it stands for: a JSON number is
    printed with the digits that give the float back; a non-finite one is
    its string with "bits" beside it. None for anything else."""
    if isinstance(value, dict):
        bits = value.get("bits")
        return int(bits, 16) if isinstance(bits, str) and bits.startswith("0x") else None
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        try:
            return struct.unpack("<I", struct.pack("<f", value))[0]
        except OverflowError:
            return None
    return None


def float_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def judge(meter, frames, bursts, answers, tail):
    """The verdict on one run, from what the guest answered: `answers` the
    line that followed each burst (None once the UART ended), `tail` the
    lines after the desk's stop. Returns (checks, problems): each problem's
    first two words name the check it fails."""
    problems = []
    rounds = []
    for (burst, n), line in zip(bursts, answers):
        line = line or ""
        if n is None:
            if f"dropped a burst of {len(burst)} bytes" not in line:
                problems.append(f"a burst of {len(burst)} bytes: {line or 'no answer'}")
        elif not line.startswith("{"):
            problems.append(f"frame {n}: no round but {line or 'no answer'}")
        else:
            try:
                rounds.append((n, json.loads(line)))
            except ValueError:
                problems.append(f"frame {n}: no round but {line}")
    good = [n for _, n in bursts if n is not None]
    problems += check_rounds(meter, rounds, frames, good)
    summary = next((l for l in tail if l.startswith("devhost: frames ")), "")
    want = f"devhost: frames {len(good)}, rounds {len(good)}, dropped bursts {len(bursts) - len(good)},"
    if not summary.startswith(want):
        problems.append(f"summary: want {want}... got {summary or 'none'}")
    if "@exit 0" not in tail:
        problems.append(f"devhost after SIGTERM: {tail[-1] if tail else 'no status'}")
    # One check a burst (its round or its drop), the voltage step, the
    # summary, the exit, the FPU.
    return len(bursts) + 4, problems


def check_rounds(meter, rounds, frames, good):
    problems = []
    if [n for n, _ in rounds] != good:
        problems.append(f"rounds of frames {[n for n, _ in rounds]}, want {good}")
    previous = None
    for n, r in rounds:
        want = meter.expected_values(frames[n])
        got = {}
        for v in r.get("values", []) if isinstance(r, dict) else []:
            if isinstance(v, dict) and "name" in v:
                got[v["name"]] = v if isinstance(v.get("value"), str) else v.get("value")
        for name in want:
            if value_bits(got.get(name)) != float_bits(want[name]):
                problems.append(f"frame {n} {name}: {got.get(name)} != {want[name]!r}")
        if r.get("dataId") != meter.kind.data_id:
            problems.append(f"frame {n}: dataId {r.get('dataId')}")
        changed = meter.changed(want, previous)
        if r.get("changed") is not changed:
            problems.append(f"frame {n}: changed {r.get('changed')}, want {changed}")
        previous = want
    steps = [n for n, r in rounds[1:] if r.get("changed")]
    if len(steps) != 1:
        problems.append(f"the voltage step: changed rounds after the first {steps}, want one")
    return problems


def figures_of(tail):
    """What the unit measured of devhost: its memory, the plug-in's mappings."""
    figures = {}
    for line in tail:
        if line.startswith("@status "):
            key, value = line[len("@status "):].split(":", 1)
            figures[f"devhost {key}"] = value.strip()
        elif line.startswith("@maps "):
            words = line.split()
            lo, hi = words[1].split("-")
            key = "plug-in mapped" if words[2] == "---p" else "plug-in mapped, accessible"
            for k in {key, "plug-in mapped"}:
                figures[k] = figures.get(k, 0) + (int(hi, 16) - int(lo, 16)) // 1024
    return figures


def drive(guest, bursts, log):
    """Sends the bursts, each once devhost is ready for it; returns the line
    that answered each (None once the UART ended) and the lines after stop."""
    lines = guest.lines(guest.uart2)

    def next_line():
        for line in lines:
            log.write(line + "\n")
            log.flush()
            return line
        return None

    answers, tail = [], []
    line = ""
    # Past devhost's start lines, the last of which names the build it loaded.
    while line is not None and not line.startswith("devhost: loaded "):
        line = next_line()
    for burst, _ in bursts:
        if line is None:
            answers.append(None)
            continue
        sent = time.monotonic()
        guest.uart1.sendall(burst)
        line = next_line()
        while line is not None and not (line.startswith("{") or line.startswith("devhost: ")):
            line = next_line()
        answers.append(line)
        # No faster than the line carries it: ten bits a byte.
        time.sleep(max(0.0, len(burst) * 10 / BAUD - (time.monotonic() - sent)))
    if line is not None:
        guest.uart2.sendall(b"stop\n")
        while (line := next_line()) is not None:
            tail.append(line)
            if line.startswith("@exit "):
                break
    return answers, tail


def check(build, cpu, memory, limit):
    from unit.guest import Guest
    memory = int(memory) or variants.variant(cpu).memory
    label = f"uart, {cpu}, {memory} MB"
    meter = Meter(build)
    frames = meter_sim(build, ["--seed", str(SEED), "--count", "12", "--interval-ms", "0",
                               "--step", "ub:7:25"])
    bursts = bursts_of(frames)
    out = os.path.join(build, "unit", f"meter-{cpu}-{memory}")
    os.makedirs(out, exist_ok=True)
    with Guest(os.path.join(build, "unit"), "meter", cpu, memory, int(limit), out) as guest, \
            open(os.path.join(out, "uart2.log"), "w") as log:
        answers, tail = drive(guest, bursts, log)
        guest.wait()
        print(f"{label}: the guest ran {guest.seconds:.0f} s" + "".join(
            f"; booted again after: {why}" for why in guest.retries))
        console = guest.console_tail()
        guest_problems = []
        if None in answers or not tail:
            guest_problems.append("the guest's third UART ended" +
                                  (" (the time limit ended qemu)" if guest.timed_out else ""))
        if guest.fpu_problem() or guest.kernel_problem():
            guest_problems.append(guest.fpu_problem() or guest.kernel_problem())
        elif guest.fatal:
            guest_problems.append(f"the guest was ended when its console said \"{guest.fatal}\"")
        figures = figures_of(tail)
        if guest.up_seconds is not None:
            figures["boot to the root's init"] = f"{guest.up_seconds:.1f} s"
    checks, problems = judge(meter, frames, bursts, answers, tail)
    problems = guest_problems + problems
    for p in problems:
        print(f"{label}: FAILED {p}")
    print(f"{label}: " + ", ".join(
        f"{k} {v} KiB" if isinstance(v, int) else f"{k} {v}" for k, v in sorted(figures.items())))
    # A check fails once however many of its values differ.
    failed = min(checks, len({" ".join(p.split()[:2]) for p in problems}))
    print(f"{label}: {checks - failed} passed, {failed} failed")
    if problems:
        print(f"{label}: the console's last lines ({out}/console.log):\n{console}")
    return (1 if problems else 0), figures


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:])[0])
    sys.exit(__doc__)
