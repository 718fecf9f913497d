"""Power cuts on the unit's data file systems.

run BUILD FS CUTS SEED ROW MEMORY
    A medium of its own for FS (a module of unit/media/); CUTS+1 boots of
    the unit (a row of unit/variants.py, with MEMORY MB, 0: the row's) on it. Each boot mounts
    it, shows the cache and the history the last cut left, and runs devhost
    on them (--log-saves) fed by meter-sim's frames over the
    second UART; qemu is killed in a step of a save drawn from SEED: the
    cut. The next boot checks what survived against what devhost had
    reported before the cut. Prints the cuts per step of the save they
    landed in and what they left, and ends with `FS: N cuts, N promises
    broken, N boots after a hang`.
"""
import collections
import json
import os
import random
import struct
import sys
import threading
import time
from typing import NamedTuple

from unit import media, runner
from unit.frames import Meter, f32, meter_sim_run, model_args

# The steps of a save, in devhost's order (its `devhost: save:` lines), and
# "reported": after a round's line, before the next save.
STEPS = ("history append", "history fsync", "cache write", "cache fsync", "cache rename",
         "cache directory fsync", "reported")
ROUNDS = 30  # a cut comes in one of the first ROUNDS rounds of a run
LATE_SECONDS = 0.005  # the longest a cut comes after its step's line: a step on flash takes a few ms
STALL_SECONDS = 30  # a run that shows no line for this long is cut and reported


class Unit:
    """What the desk knows of one file system's unit across its cuts."""

    def __init__(self, build, fs, seed, cuts, row, memory):
        self.build, self.fs, self.seed, self.row, self.memory = build, fs, seed, row, memory
        self.kind = kind_for(build, fs)
        self.meter = Meter(build, self.kind.type)
        self.record = self.meter.kind.record_bytes
        self.rng = random.Random(f"{seed}-{fs}")
        self.out = os.path.join(build, "unit", f"cuts-{fs}-{row}-{memory}-{seed}")
        os.makedirs(self.out, exist_ok=True)
        self.medium = media.medium(fs)
        self.disk = os.path.join(self.out, "data.img")
        self.medium.make(self.disk)
        # Enough for every run to reach its cut: ROUNDS rounds, and the frame after.
        count = (cuts + 1) * (ROUNDS + 2)
        self.frames, self.decoded = meter_sim_run(
            build, self.kind, model_args(self.kind, seed) + ["--count", str(count),
                                                            "--interval-ms", "0"])
        # A frame is told by its record's values, all of them, bit for bit.
        self.by_key = {self.values_key(self.meter.expected_values(d)): i
                       for i, d in enumerate(self.decoded)}
        if len(self.by_key) != len(self.frames):
            raise SystemExit(f"{fs}: meter-sim's frames of seed {seed} are not all different")
        self.next = 0  # the next frame to send
        self.history = []  # frames of the history's whole records, in order
        self.cache = None  # frame of the cache's record
        self.phases = collections.Counter()
        self.first_step = self.rng.randrange(len(STEPS))
        self.lost = collections.Counter()  # what the cuts left, as the next boot found it
        self.broken = []
        self.broken_cuts = []  # the promises each cut checked broke
        self.again = []  # each boot that hung before devhost started, booted again
        self.hung_problems = 0  # the promises the dump of such a boot broke, for its cut
        self.last = None  # what the run before the cut sent and reported
        self.boots = 0
        self.tail = ()  # the guest's last lines

    def values_key(self, values):
        """The bytes of a record with these values (by name), in record order."""
        return b"".join(struct.pack("<f", values[f.name]) for f in self.meter.kind.fields)

    def boot(self, cut):
        """One boot: checks what the last cut left (cut > 0) and, with `cut`
        left to make, runs devhost until the power is cut. A guest that hangs
        before devhost starts (seen once in some hundreds of boots, with no
        line of its job) is shown, its dump judged, its console kept, and
        booted again on the same medium, once: a hang the medium causes
        comes back and is judged. Killing it cut nothing devhost had
        begun, so the boot after it is judged against the same cut."""
        runner.again_after_hang(lambda last_try: self.boot_once(cut, last_try))

    def boot_once(self, cut, last_try):
        """One boot as `boot` says; None for a guest that hung before devhost
        started, unless `last_try`."""
        with runner.boot(self.build, "cut", self.row, self.memory or None, 180, self.out,
                         self.kind, drives=self.medium.drives(self.disk),
                         words=f"unit.fs={self.fs}") as guest:
            lines = self.logged(guest.lines(guest.uart2))
            seen = {}
            for line in lines:
                if line.startswith("@"):
                    word, _, rest = line[1:].partition(" ")
                    seen[word] = rest
                if line.startswith("devhost: ") and "bursts from" in line:
                    break
                if line.startswith("{"):
                    seen["restored"] = json.loads(line)
                if line.startswith("devhost: cut "):
                    seen["cut"] = line
                if line.startswith("devhost: error") or line.startswith("@mount failed"):
                    seen["error"] = line
                    break
            else:
                problems = runner.guest_problems(guest, False)
                seen.setdefault("error", "the guest ended before devhost started" +
                                "".join(f" ({p})" for p in problems))
            if "error" in seen:
                guest.kill()
                guest.wait()
                # The console is the only witness of a boot that hung: its last
                # lines shown, the whole kept from the next boot's console.log.
                seen["error"] += "; the console's last lines: " + " | ".join(
                    guest.console_tail(12).splitlines())
                if guest.ended_early():
                    kept = guest.keep_console(f"console-{self.boots}.log")
                    seen["error"] += f"; its console: {kept}"
                if guest.ended_early() and not last_try:
                    self.again.append(f"{self.fs}: seed {self.seed}, boot {self.boots}: "
                                      f"{seen['error']}; the third UART's last lines: "
                                      + " | ".join(self.tail) + "; booted again")
                    # What it showed before it hung is what the cut left.
                    if self.last is not None and "history" in seen:
                        hung = dict(seen)
                        hung["hung"] = hung.pop("error")
                        self.check(hung)
                    return None
            if self.last is not None:
                self.check(seen)
            elif "error" in seen:
                self.broken.append(f"{self.fs}: seed {self.seed}, boot {self.boots}: devhost did "
                                   f"not start: {seen['error']}; the third UART's last lines: "
                                   + " | ".join(self.tail))
            if "error" in seen or cut is None:
                return True
            self.run(guest, lines, cut)
        return True

    def logged(self, lines):
        """The guest's lines, each also in uart2.log of the workdir."""
        self.boots += 1
        self.tail = collections.deque(maxlen=4)
        with open(os.path.join(self.out, "uart2.log"), "a") as log:
            log.write(f"--- boot {self.boots}\n")
            for line in lines:
                log.write(line + "\n")
                log.flush()
                self.tail.append(line[:200])
                yield line

    def run(self, guest, lines, cut_number):
        """Sends frames one round at a time and cuts the power in a step drawn
        for this cut (each step in turn over the cuts), in a round drawn from
        the first ROUNDS, at once or up to LATE_SECONDS after the step's line
        arrived. The step the cut landed in is the last line seen before it."""
        target = STEPS[(self.first_step + cut_number) % len(STEPS)]
        rounds = self.rng.randint(1, ROUNDS)
        late = self.rng.choice((0.0, self.rng.uniform(0.0, LATE_SECONDS)))
        state = {"phase": "start", "sent": [], "reported": [], "refused": [], "at": None}
        lock = threading.RLock()

        def cut():
            with lock:
                if state["at"] is None:
                    state["at"] = state["phase"]
                guest.kill()

        def seen(step):
            nonlocal rounds
            state["phase"] = step
            if step == target:
                rounds -= 1
                if rounds == 0 and late:
                    threading.Timer(late, cut).start()
                elif rounds == 0:
                    cut()

        heard = [time.monotonic()]
        done = threading.Event()

        def watch():
            while not done.wait(1.0):
                if time.monotonic() - heard[0] > STALL_SECONDS:
                    cut()
                    return

        threading.Thread(target=watch, daemon=True).start()
        try:
            while state["at"] is None and self.next < len(self.frames):
                frame = self.frames[self.next]
                with lock:
                    if state["at"] is not None:
                        break
                    state["sent"].append(self.next)
                    self.next += 1
                try:
                    guest.uart1.sendall(frame)
                except OSError:
                    break
                for line in lines:
                    heard[0] = time.monotonic()
                    with lock:
                        if line.startswith("devhost: save: "):
                            seen(line[len("devhost: save: "):])
                        elif line.startswith("{"):
                            told = self.round_frame(line, state["sent"][-1])
                            if told is not None:
                                state["reported"].append(told[0])
                                state["refused"] += told[1]
                                seen("reported")
                            break
                        elif "dropped a burst" in line:
                            break
                else:
                    break
        finally:
            done.set()
            with lock:
                stalled = state["at"] is not None and rounds > 0
            guest.kill()
            guest.wait()
        if state["at"] is None:
            state["at"] = "ended before the cut"
        elif stalled:
            self.broken.append(f"{self.fs}: seed {self.seed}, boot {self.boots}: devhost showed no "
                               f"line for {STALL_SECONDS} s after '{state['phase']}'; the third "
                               "UART's last lines: " + " | ".join(self.tail))
        self.phases[state["at"]] += 1
        self.last = state

    def round_frame(self, line, sent):
        """The frame a round's line reports (-1 for none of meter-sim's) and
        the messages of the values the device refused in it; None for a line
        the cut broke off, which was not reported. The values tell the frame;
        in a round with a value refused, those given must be the values of
        `sent`, the frame sent last."""
        try:
            values = json.loads(line)["values"]
            refused = [v["error"] for v in values if "error" in v]
            given = {v["name"]: f32(v["value"]) for v in values if "error" not in v}
        except ValueError:
            return None
        except (KeyError, TypeError, AttributeError, struct.error, OverflowError):
            return -1, []  # a round's line, but not one of its kind
        if not refused:
            return self.by_key.get(self.values_key(given), -1), []
        want = self.meter.expected_values(self.decoded[sent])
        return (sent if all(want.get(n) == v for n, v in given.items()) else -1), refused

    def check(self, seen):
        """Judges what a boot after the cut showed; the cut is done with
        unless the boot hung before devhost started (seen["hung"])."""
        v = judge(self.record, self.record_frame, self.last, seen, self.history,
                  self.cache)
        if v.problems:
            self.broken.append(f"{self.fs}: BROKEN seed {self.seed}, cut {len(self.broken_cuts) + 1}, "
                               f"phase {self.last['at']}" + (", the boot that hung" if "hung" in seen
                                                             else "") +
                               f": {'; '.join(v.problems)}; {v.evidence}")
        if "hung" in seen:
            self.hung_problems += len(v.problems)
            return
        self.lost.update(v.lost)
        self.broken_cuts.append(len(v.problems) + self.hung_problems)
        self.hung_problems = 0
        self.history, self.cache = v.history, v.cache
        self.last = None

    def record_frame(self, record):
        """The frame whose record `record` holds, None for none."""
        return self.by_key.get(self.meter.kind.value_bytes(record))


def kind_for(build, fs):
    """The shipped kind that the cuts on `fs` run: each in turn over the
    media, so every shipped kind is cut without a boot more."""
    media.medium(fs)  # refuses a name that is none
    shipped = runner.shipped(build)
    return shipped[media.names().index(fs) % len(shipped)]


class Verdict(NamedTuple):
    problems: list  # each broken promise
    lost: list  # what the cut left, as the next boot found it
    evidence: str  # the bytes the problems are about
    history: list  # the history's frames the next run starts from
    cache: object  # the cache's frame it starts from, None for none


def judge(record, frame_of, last, seen, history, cache):
    """What one cut left, against devhost's promise. `record`: a record's
    bytes; `frame_of(bytes)`: the frame whose record those bytes hold, None
    for none; `last`: what the run before the cut sent and reported (frame
    numbers) and the step it was cut in; `seen`: what the next boot showed
    (@record and @history as hex or "none", @files, the "devhost: cut"
    line, "restored" once it restored the cache, "error"; "hung" for a boot
    that hung before devhost started, whose start is not judged); `history`
    and `cache`: what the run before the cut started from."""
    reported, sent = last["reported"], last["sent"]
    problems, lost = [], []
    # Only the last frame sent can be in a save: the next is sent once its round is out.
    unreported = sent[-1:] if sent and sent[-1] not in reported else []
    cache_hex = seen.get("record", "none")
    history_hex = seen.get("history", "none")
    cache_bytes = b"" if cache_hex == "none" else bytes.fromhex(cache_hex)
    history_bytes = b"" if history_hex == "none" else bytes.fromhex(history_hex)
    whole = [history_bytes[i:i + record]
             for i in range(0, len(history_bytes) - record + 1, record)]
    found = [-1 if frame_of(r) is None else frame_of(r) for r in whole]
    # What the cut left of the record being appended, which the next start
    # cuts off: its start, or its length with bytes never written.
    torn = len(history_bytes) % record
    if not torn and found and found[-1] == -1 and unreported:
        torn = record
        whole, found = whole[:-1], found[:-1]
    # The cache: the last reported record, or one saved after it.
    want_cache = {reported[-1] if reported else cache} | set(unreported[:1])
    got_cache = frame_of(cache_bytes) if len(cache_bytes) == record else None
    # No file is right only before any record was saved (None: no cache before the run).
    if not (got_cache in want_cache - {None} or (cache_hex == "none" and None in want_cache)):
        problems.append(f"cache of {len(cache_bytes)} bytes holds frame {got_cache}, "
                        f"want one of {sorted(x for x in want_cache if x is not None)}")
    # The history: what it held, every reported record, at most one more.
    want = history + reported
    if found[:len(want)] != want or len(found) > len(want) + 1 or (
            len(found) == len(want) + 1 and found[-1] not in unreported[:1]):
        at = next((i for i, (a, b) in enumerate(zip(found, want)) if a != b),
                  min(len(found), len(want)))
        problems.append(f"history of {len(found)} whole records, from record {at}: frames "
                        f"{found[at:at + 4]}, want {want[at:at + 4]} and at most {unreported}")
    if unreported:
        lost.append("the frame sent last, unreported, on the medium" if len(found) > len(want)
                    else "the frame sent last, unreported, not on the medium")
    if torn:
        lost.append("a torn record cut at the next start" if torn < record else
                    "a record's length never written, cut at the next start")
        if "hung" not in seen and f"devhost: cut {torn} bytes" not in seen.get("cut", ""):
            problems.append(f"the next run did not cut the {torn} bytes the cut left")
    if ".devhost-" in seen.get("files", ""):
        lost.append("temporary left")
    # A value the device refused (its data too old by a clock that ran ahead)
    # is its rule at work, not a cut's loss: shown, the round judged as any.
    lost += [f"a round with a value refused ({why})" for why in last.get("refused", ())]
    if "error" in seen:
        problems.append(f"the next run did not start: {seen['error']}")
    elif cache_bytes and "restored" not in seen and "hung" not in seen:
        problems.append("the next run did not restore the cache")
    evidence = (f"cache bytes {cache_bytes.hex() or 'none'}; history {len(history_bytes)} bytes, "
                f"last whole record {whole[-1].hex() if whole else 'none'}; "
                f"files {seen.get('files', '?')}")
    cache = got_cache if len(cache_bytes) == record else None
    # A restored cache completes a round: its record joins the history before the first frame.
    history = found + ([cache] if "restored" in seen and cache is not None else [])
    return Verdict(problems, lost, evidence, history, cache)


def summary(fs, cuts, phases, lost, broken, broken_cuts, hangs):
    """The closing lines of one medium and its status: 1 on any broken
    promise and on fewer cuts made than asked. `hangs`: the boots that hung
    before devhost started and were made again, counted whatever the
    status."""
    lines = list(broken)
    lines.append(f"{fs}: cuts by step: " + ", ".join(f"{k} {v}" for k, v in sorted(phases.items())))
    lines.append(f"{fs}: after the cuts: " + ", ".join(f"{k} {v}" for k, v in sorted(lost.items())))
    if len(broken_cuts) != cuts:
        lines.append(f"{fs}: BROKEN {len(broken_cuts)} cuts made and checked, {cuts} asked")
    lines.append(f"{fs}: {len(broken_cuts)} cuts, "
                 f"{sum(broken_cuts) + (len(broken_cuts) != cuts)} promises broken, "
                 f"{hangs_text(hangs)}")
    return lines, 1 if broken or sum(broken_cuts) or len(broken_cuts) != cuts else 0


def hangs_text(hangs):
    """The closing lines' count of boots made again after a hang."""
    return f"{hangs} boot{'' if hangs == 1 else 's'} after a hang"


def run(build, fs, cuts, seed, row, memory):
    unit = Unit(build, fs, seed, cuts, row, memory)
    for cut in range(cuts + 1):
        unit.boot(cut if cut < cuts else None)
    lines, status = summary(fs, cuts, unit.phases, unit.lost, unit.broken, unit.broken_cuts,
                            len(unit.again))
    print("\n".join(unit.again + lines))
    return status


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "run":
        sys.exit(run(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6],
                     int(sys.argv[7])))
    sys.exit(__doc__)
