"""The meter on the unit's second UART.

The check (unit/checks/), for each kind the package ships: meter-sim on the desk (the build's, through its emulator) makes
    frames (the meter's seeded, with a voltage step; another kind's its
    ramps) and says what the kind's decoding reads from each; they go into the guest's /dev/ttyS1 one burst at a time, no
    faster than 9600 baud carries them, with noise, a frame the line splits
    and two it merges among them. devhost in the guest reads the line at
    9600 baud and writes its rounds and lines to the third UART. Every value
    of every round must be the frame's, bit for bit (times ct where the
    record scales it), every bad burst dropped and counted, no round lost,
    the rounds the change rule marks the changed ones, and the frames hold
    such a step where the kind has a rule; SIGTERM ends devhost with its summary and
    status 0. Prints what the unit measured of devhost.
"""
import json
import struct
import time

from unit.frames import MODEL_KIND, Meter, meter_sim_run

BAUD = 9600
SEED = 42
NOISE = bytes([0x0a, 0x0d, 0x03, 0x11, 0x13, 0xff, 0x00, 0x7f, 0x1b])

JOB = "meter"
LIMIT = 240
SECONDS = 18
ROWS = "each"
LABEL = "uart"
EACH_KIND = True


def bursts_of(frames):
    """What goes on the line, burst by burst: (bytes, the frame it is or None)."""
    split = min(100, len(frames[2]) - 1)
    return [(frames[0], 0), (NOISE, None), (frames[1], 1), (frames[2][:split], None),
            (frames[2][split:], None), (frames[3], 3), (frames[4] + frames[5], None),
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


def judge_answers(meter, decoded, bursts, answers, tail, step="voltage step"):
    """The verdict on one run, from what the guest answered: `decoded` what
    each frame's decoding reads, `answers` the line that followed each burst
    (None once the UART ended), `tail` the lines after the desk's stop;
    `step` the name of the check that the frames hold a change, None for
    none (a kind without a change rule). Returns (checks, problems), each
    problem (check, text)."""
    problems = []
    rounds = []
    for i, ((burst, n), line) in enumerate(zip(bursts, answers)):
        line = line or ""
        if n is None:
            if f"dropped a burst of {len(burst)} bytes" not in line:
                problems.append((f"burst {i}", f"{len(burst)} bytes: {line or 'no answer'}"))
        elif not line.startswith("{"):
            problems.append((f"frame {n}", f"no round but {line or 'no answer'}"))
        else:
            try:
                rounds.append((n, json.loads(line)))
            except ValueError:
                problems.append((f"frame {n}", f"no round but {line}"))
    good = [n for _, n in bursts if n is not None]
    problems += check_rounds(meter, rounds, decoded, good, step)
    summary = next((l for l in tail if l.startswith("devhost: frames ")), "")
    want = f"devhost: frames {len(good)}, rounds {len(good)}, dropped bursts {len(bursts) - len(good)},"
    if not summary.startswith(want):
        problems.append(("summary", f"want {want}... got {summary or 'none'}"))
    if "@exit 0" not in tail:
        problems.append(("exit", f"devhost after SIGTERM: {tail[-1] if tail else 'no status'}"))
    # One check a burst (its round or its drop), the rounds' order, the
    # step, the summary, the exit.
    return len(bursts) + (4 if step else 3), problems


def check_rounds(meter, rounds, decoded, good, step):
    problems = []
    if [n for n, _ in rounds] != good:
        problems.append(("rounds", f"of frames {[n for n, _ in rounds]}, want {good}"))
    previous = None
    marked = []  # the rounds after the first that the change rule marks
    for n, r in rounds:
        want = meter.expected_values(decoded[n])
        got = {}
        for v in r.get("values", []) if isinstance(r, dict) else []:
            if isinstance(v, dict) and "name" in v:
                got[v["name"]] = v if isinstance(v.get("value"), str) else v.get("value")
        for name in want:
            if value_bits(got.get(name)) != float_bits(want[name]):
                problems.append((f"frame {n}", f"{name}: {got.get(name)} != {want[name]!r}"))
        if r.get("dataId") != meter.kind.data_id:
            problems.append((f"frame {n}", f"dataId {r.get('dataId')}"))
        changed = meter.changed(want, previous)
        if changed and previous is not None:
            marked.append(n)
        if r.get("changed") is not changed:
            problems.append((f"frame {n}", f"changed {r.get('changed')}, want {changed}"))
        previous = want
    steps = [n for n, r in rounds[1:] if r.get("changed")]
    if step and (steps != marked or not marked):
        problems.append((step, f"changed rounds after the first {steps}, want {marked or 'some'}"))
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


def talk(ctx, plan, talk):
    """Sends the bursts, each once devhost is ready for it; the line that
    answered each (None once the UART ended) and the lines after stop."""
    guest = talk.guest
    answers, tail = [], []
    line = ""
    # Past devhost's start lines, the last of which names the build it loaded.
    while line is not None and not line.startswith("devhost: loaded "):
        line = talk.next()
    for burst, _ in plan["bursts"]:
        if line is None:
            answers.append(None)
            continue
        sent = time.monotonic()
        guest.uart1.sendall(burst)
        line = talk.next()
        while line is not None and not (line.startswith("{") or line.startswith("devhost: ")):
            line = talk.next()
        answers.append(line)
        # No faster than the line carries it: ten bits a byte.
        time.sleep(max(0.0, len(burst) * 10 / BAUD - (time.monotonic() - sent)))
    if line is not None:
        guest.uart2.sendall(b"stop\n")
        while (line := talk.next()) is not None:
            tail.append(line)
            if line.startswith("@exit "):
                break
    return answers, tail


def frames_of(kind):
    """meter-sim's options for the run's frames of `kind`, and the name of
    the check that they hold a change (None for a kind with no change
    rule, whose every round is changed): the meter's seeded frames step
    ub by 25 V past diff_v, another kind's ramps move as they do."""
    if kind.type == MODEL_KIND:
        return ["--seed", str(SEED), "--step", "ub:7:25"], "voltage step"
    return ["--kind", kind.type], "change step" if kind.change_rule else None


def prepare(ctx):
    args, step = frames_of(ctx.kind)
    frames, decoded = meter_sim_run(ctx.build, ctx.kind,
                                    args + ["--count", "12", "--interval-ms", "0"])
    return {"meter": Meter(ctx.build, ctx.kind.type), "frames": frames, "decoded": decoded,
            "step": step, "bursts": bursts_of(frames)}


def judge(ctx, plan, outcome):
    return judge_answers(plan["meter"], plan["decoded"], plan["bursts"], *outcome,
                         step=plan["step"])


def notes(ctx, plan, outcome, guest):
    """What the unit measured of devhost, and of its boot."""
    figures = figures_of(outcome[1])
    if guest.up_seconds is not None:
        figures["boot to the root's init"] = f"{guest.up_seconds:.1f} s"
    return [", ".join(f"{k} {v} KiB" if isinstance(v, int) else f"{k} {v}"
                      for k, v in sorted(figures.items()))]
