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

from unit_guest import Guest
import unit_suite

FRAME = 248
BAUD = 9600
SEED = 42
CT = 40.0  # /unit/meter.json
DIFF_V, DIFF_I = 20.0, 1000.0
# The record's values in their order from offset 4, and those scaled by ct.
NAMES = ("pa pb pc pt qa qb qc qt sa sb sc st linePa linePb linePc linePt lineQa lineQb lineQc "
         "lineQt uaRms ubRms ucRms iaRms ibRms icRms itRms utRms luaRms lubRms lucRms liaRms "
         "libRms licRms pfa pfb pfc pft pga pgb pgc yuaub yuauc yubuc freq epa epb epc ept eqa "
         "eqb eqc eqt esa esb esc est lineEpa lineEpb lineEpc lineEpt").split()
SCALED = set("pa pb pc pt iaRms ibRms icRms epa epb epc ept".split())


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def expected_values(frame):
    values = {}
    for i, name in enumerate(NAMES):
        (v,) = struct.unpack_from("<f", frame, 4 + 4 * i)
        values[name] = f32(v * CT) if name in SCALED else v
    return values


def meter_sim(build, args):
    """The build's meter-sim on the desk, through the build's emulator."""
    build = os.path.abspath(build)
    words = unit_suite.emulator(build, unit_suite.ctest_tests(build))
    out = subprocess.run(words + [os.path.join(build, "meter-sim")] + args, check=True,
                         capture_output=True).stdout
    return [out[i:i + FRAME] for i in range(0, len(out) - FRAME + 1, FRAME)]


class Failure(Exception):
    pass


def check(build, cpu, memory, limit):
    label = f"uart, {cpu}, {memory} MB"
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
    problems += check_rounds(rounds, frames, good)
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


def check_rounds(rounds, frames, good):
    problems = []
    if [n for n, _ in rounds] != good:
        problems.append(f"rounds of frames {[n for n, _ in rounds]}, want {good}")
    previous = None
    for n, r in rounds:
        want = expected_values(frames[n])
        got = {v["name"]: v.get("value") for v in r.get("values", [])}
        for name in NAMES:
            if name not in got or struct.pack("<f", f32(got[name])) != struct.pack("<f", want[name]):
                problems.append(f"frame {n} {name}: {got.get(name)} != {want[name]!r}")
        if r.get("dataId") != 5151:
            problems.append(f"frame {n}: dataId {r.get('dataId')}")
        changed = previous is None or any(
            abs(want[k] - previous[k]) >= DIFF_V for k in ("uaRms", "ubRms", "ucRms")) or any(
            abs(want[k] - previous[k]) >= DIFF_I for k in ("iaRms", "ibRms", "icRms"))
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
