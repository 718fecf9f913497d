#!/usr/bin/env python3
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
import subprocess
import sys
import time

import kinds
from unit_guest import Guest
import unit_suite

TYPE = "power_7kq"
BAUD = 9600
SEED = 42
# What the guest's devhost is configured with (/unit/meter.json).
CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "unit-jobs", "meter.json")
# The meter's change rule: a round is changed when a phase voltage moved by
# diff_v or a phase current by diff_i since the round before.
RULE = (("diff_v", ("uaRms", "ubRms", "ucRms")), ("diff_i", ("iaRms", "ibRms", "icRms")))


class Meter:
    """The meter as the build describes it, with the guest's settings."""

    def __init__(self, build):
        self.kind = kinds.kind(build, TYPE)
        if self.kind.frame_bytes != self.kind.stamp_offset:
            raise kinds.KindsError(f"{TYPE}: a frame is not its record up to the stamp")
        for _, names in RULE:
            for name in names:
                self.kind.field(name)
        try:
            with open(CONFIG, encoding="utf-8") as f:
                given = json.load(f)["appSetting"]
            self.settings = {k: float(given.get(k, d)) for k, d in self.kind.settings.items()}
        except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
            raise SystemExit(f"unit_meter: {CONFIG}: {e}") from None
        for key in ("ct",) + tuple(key for key, _ in RULE):
            if key not in self.settings:
                raise kinds.KindsError(f"{TYPE} has no setting {key}")

    def expected_values(self, frame):
        """The record's values for `frame`, times ct where the record scales it."""
        ct = self.settings["ct"]
        return {f.name: f32(v * ct) if f.scaled else v
                for f, v in zip(self.kind.fields, self.kind.values(frame).values())}

    def changed(self, values, previous):
        return previous is None or any(
            abs(values[n] - previous[n]) >= self.settings[key] for key, names in RULE
            for n in names)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def meter_sim(build, args):
    """The build's meter-sim on the desk, through the build's emulator: its frames."""
    build = os.path.abspath(build)
    size = kinds.kind(build, TYPE).frame_bytes
    words = unit_suite.emulator(build, unit_suite.ctest_tests(build))
    out = subprocess.run(words + [os.path.join(build, "meter-sim")] + args, check=True,
                         capture_output=True).stdout
    return [out[i:i + size] for i in range(0, len(out) - size + 1, size)]


class Failure(Exception):
    pass


def check(build, cpu, memory, limit):
    label = f"uart, {cpu}, {memory} MB"
    meter = Meter(build)
    frames = meter_sim(build, ["--seed", str(SEED), "--count", "12", "--interval-ms", "0",
                               "--step", "ub:7:25"])
    noise = bytes([0x0a, 0x0d, 0x03, 0x11, 0x13, 0xff, 0x00, 0x7f, 0x1b])
    # What goes on the line, burst by burst: the frame it is, or None.
    bursts = [(frames[0], 0), (noise, None), (frames[1], 1), (frames[2][:100], None),
              (frames[2][100:], None), (frames[3], 3), (frames[4] + frames[5], None),
              (noise[:1], None)] + [(frames[n], n) for n in range(6, 12)]
    out = os.path.join(build, "unit", f"meter-{cpu}-{memory}")
    os.makedirs(out, exist_ok=True)
    problems = []
    figures = {}
    with Guest(os.path.join(build, "unit"), "meter", cpu, int(memory), int(limit), out) as guest, \
            open(os.path.join(out, "uart2.log"), "w") as log:
        lines = guest.lines(guest.uart2)

        def next_line():
            for line in lines:
                log.write(line + "\n")
                log.flush()
                return line
            raise Failure("the guest's third UART ended" +
                          (" (the time limit ended qemu)" if guest.timed_out else ""))

        rounds = []
        try:
            while "bursts from /dev/ttyS1" not in next_line():
                pass
            for burst, n in bursts:
                sent = time.monotonic()
                guest.uart1.sendall(burst)
                line = next_line()
                while not (line.startswith("{") or line.startswith("devhost: ")):
                    line = next_line()
                if n is None:
                    if f"dropped a burst of {len(burst)} bytes" not in line:
                        problems.append(f"a burst of {len(burst)} bytes: {line}")
                elif not line.startswith("{"):
                    problems.append(f"frame {n}: no round but {line}")
                else:
                    rounds.append((n, json.loads(line)))
                # No faster than the line carries it: ten bits a byte.
                time.sleep(max(0.0, len(burst) * 10 / BAUD - (time.monotonic() - sent)))
            guest.uart2.sendall(b"stop\n")
            tail = []
            while True:
                line = next_line()
                tail.append(line)
                if line.startswith("@exit "):
                    break
        except Failure as e:
            problems.append(str(e))
            tail = []
        guest.wait()
        print(f"{label}: the guest ran {guest.seconds:.0f} s" + "".join(
            f"; booted again after: {why}" for why in guest.retries))
        console = guest.console_tail()
        if guest.fatal:
            problems.append(f"the guest was ended when its console said \"{guest.fatal}\"")
        if guest.fpu_problem(cpu):
            problems.append(guest.fpu_problem(cpu))
        if guest.up_seconds is not None:
            figures["boot to the root's init"] = f"{guest.up_seconds:.1f} s"
    good = [n for _, n in bursts if n is not None]
    # One check a burst (its round or its drop), the voltage step, the summary,
    # the exit, the FPU.
    checks = len(bursts) + 4
    problems += check_rounds(meter, rounds, frames, good)
    summary = next((l for l in tail if l.startswith("devhost: frames ")), "")
    want = f"devhost: frames {len(good)}, rounds {len(good)}, dropped bursts {len(bursts) - len(good)},"
    if not summary.startswith(want):
        problems.append(f"summary: want {want}... got {summary or 'none'}")
    if "@exit 0" not in tail:
        problems.append(f"devhost after SIGTERM: {tail[-1] if tail else 'no status'}")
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


def check_rounds(meter, rounds, frames, good):
    problems = []
    if [n for n, _ in rounds] != good:
        problems.append(f"rounds of frames {[n for n, _ in rounds]}, want {good}")
    previous = None
    for n, r in rounds:
        want = meter.expected_values(frames[n])
        got = {v["name"]: v.get("value") for v in r.get("values", [])}
        for name in want:
            if name not in got or struct.pack("<f", f32(got[name])) != struct.pack("<f", want[name]):
                problems.append(f"frame {n} {name}: {got.get(name)} != {want[name]!r}")
        if r.get("dataId") != meter.kind.data_id:
            problems.append(f"frame {n}: dataId {r.get('dataId')}")
        changed = meter.changed(want, previous)
        if r.get("changed") != changed:
            problems.append(f"frame {n}: changed {r.get('changed')}, want {changed}")
        previous = want
    steps = [n for n, r in rounds[1:] if r.get("changed")]
    if len(steps) != 1:
        problems.append(f"the voltage step: changed rounds after the first {steps}, want one")
    return problems


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:])[0])
    sys.exit(__doc__)
