#!/usr/bin/env python3
"""Power cuts on the unit's data file systems.

run BUILD FS CUTS SEED
    A data disk of its own for FS (ext4 on the virtio disk, jffs2 on
    block2mtd, ubifs on UBI on block2mtd); CUTS+1 boots of the unit on it.
    Each boot mounts the disk, shows the cache and the history the last cut
    left, and runs devhost on them (--log-saves) fed by meter-sim's frames
    over the second UART; a moment drawn from SEED kills qemu: the cut. The
    next boot checks what survived against what devhost had reported before
    the cut. Ends with `FS: N cuts, N promises broken` and the cuts per step
    of the save they landed in.
"""
import collections
import json
import os
import random
import struct
import subprocess
import sys
import threading

from unit_guest import Guest
from unit_meter import NAMES, f32, meter_sim

RECORD = 255
DISK_MIB = 16
FRAMES = 4000
CUT_SECONDS = (0.5, 6.0)  # from devhost's start to the cut
KEY = ("uaRms", "ubRms", "ucRms", "freq")  # values that tell the frames apart


class Broken(Exception):
    pass


def make_disk(path, fs):
    with open(path, "wb") as f:
        if fs != "ext4":
            f.write(b"\xff" * (DISK_MIB << 20))  # an erased flash
        f.truncate(DISK_MIB << 20)
    if fs == "ext4":
        subprocess.run(["mkfs.ext4", "-q", "-F", path], check=True)


def frame_key(frame):
    return tuple(struct.unpack_from("<f", frame, 4 + 4 * NAMES.index(n))[0] for n in KEY)


class Unit:
    """What the desk knows of one file system's unit across its cuts."""

    def __init__(self, build, fs, seed):
        self.build, self.fs, self.seed = build, fs, seed
        self.rng = random.Random(f"{seed}-{fs}")
        self.out = os.path.join(build, "unit", f"cuts-{fs}-{seed}")
        os.makedirs(self.out, exist_ok=True)
        self.disk = os.path.join(self.out, "data.img")
        make_disk(self.disk, fs)
        self.frames = meter_sim(build, ["--seed", str(seed), "--count", str(FRAMES),
                                        "--interval-ms", "0"])
        # A record holds its frame's values from offset 4, some scaled by ct: those of KEY are not.
        self.by_key = {frame_key(f): i for i, f in enumerate(self.frames)}
        if len(self.by_key) != len(self.frames):
            raise SystemExit(f"{fs}: meter-sim's frames of seed {seed} are not all different")
        self.next = 0  # the next frame to send
        self.history = []  # frames of the history's whole records, in order
        self.cache = None  # frame of the cache's record
        self.phases = collections.Counter()
        self.lost = collections.Counter()  # what the cuts left, as the next boot found it
        self.broken = []

    def boot(self, cut):
        """One boot: checks what the last cut left (cut > 0) and, with `cut`
        left to make, runs devhost until the power is cut."""
        with Guest(os.path.join(self.build, "unit"), "cut", "24Kf", 64, 300, self.out,
                   data=self.disk, words=f"unit.fs={self.fs}") as guest:
            lines = self.logged(guest.lines(guest.uart2), cut)
            seen = {}
            for line in lines:
                if line.startswith("@"):
                    word, _, rest = line[1:].partition(" ")
                    seen[word] = rest
                if line.startswith("devhost: ") and "bursts from" in line:
                    break
                if line.startswith("{"):
                    seen["restored"] = json.loads(line)
                if line.startswith("devhost: error") or line.startswith("@mount failed"):
                    seen["error"] = line
                    break
            else:
                seen.setdefault("error", "the guest ended before devhost started" +
                                (" (time limit)" if guest.timed_out else ""))
            if self.last is not None:
                self.check(seen)
            elif "error" in seen:
                self.broken.append(f"{self.fs}: seed {self.seed}, boot {self.boots}: devhost did "
                                   f"not start: {seen['error']}; the third UART's last lines: "
                                   + " | ".join(self.tail))
            if "error" in seen or cut is None:
                return
            self.run(guest, lines)

    last = None  # what the run before the cut sent and reported
    boots = 0
    tail = ()  # the guest's last lines

    def logged(self, lines, cut):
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

    def run(self, guest, lines):
        state = {"phase": "start", "sent": [], "reported": [], "at": None}
        lock = threading.Lock()

        def cut():
            with lock:
                state["at"] = state["phase"]
                guest.kill()

        timer = threading.Timer(self.rng.uniform(*CUT_SECONDS), cut)
        timer.start()
        try:
            while state["at"] is None:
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
                    with lock:
                        if line.startswith("devhost: save: "):
                            state["phase"] = line[len("devhost: save: "):]
                        elif line.startswith("{"):
                            frame = self.round_frame(line)
                            if frame is not None:
                                state["phase"] = "reported"
                                state["reported"].append(frame)
                            break
                        elif "dropped a burst" in line:
                            break
                else:
                    break
        finally:
            timer.cancel()
            guest.kill()
            guest.wait()
        if state["at"] is None:
            state["at"] = "ended before the cut"
        self.phases[state["at"]] += 1
        self.last = state

    def round_frame(self, line):
        """The frame a round's line reports; None for a line the cut broke
        off, which was not reported."""
        try:
            values = {v["name"]: v.get("value") for v in json.loads(line)["values"]}
            return self.by_key.get(tuple(f32(values[n]) for n in KEY), -1)
        except (ValueError, KeyError, TypeError):
            return None

    def check(self, seen):
        s = self.last
        reported, sent = s["reported"], s["sent"]
        problems = []
        # Only the last frame sent can be in a save: the next is sent once its round is out.
        unreported = sent[-1:] if sent and sent[-1] not in reported else []
        cache_hex = seen.get("record", "none")
        history_hex = seen.get("history", "none")
        cache = b"" if cache_hex == "none" else bytes.fromhex(cache_hex)
        history = b"" if history_hex == "none" else bytes.fromhex(history_hex)
        whole = [history[i:i + RECORD] for i in range(0, len(history) - RECORD + 1, RECORD)]
        found = [self.by_key.get(frame_key(r), -1) for r in whole]
        # The cache: the last reported record, or one saved after it.
        want_cache = {reported[-1] if reported else self.cache} | set(unreported[:1])
        got_cache = self.by_key.get(frame_key(cache)) if len(cache) == RECORD else None
        # No file is right only before any record was saved (None: no cache before the run).
        if not (got_cache in want_cache - {None} or (cache_hex == "none" and None in want_cache)):
            problems.append(f"cache of {len(cache)} bytes holds frame {got_cache}, "
                            f"want one of {sorted(x for x in want_cache if x is not None)}")
        # The history: what it held, every reported record, at most one more.
        want = self.history + reported
        if found[:len(want)] != want or len(found) > len(want) + 1 or (
                len(found) == len(want) + 1 and found[-1] not in unreported[:1]):
            at = next((i for i, (a, b) in enumerate(zip(found, want)) if a != b),
                      min(len(found), len(want)))
            problems.append(f"history of {len(found)} whole records, from record {at}: frames "
                            f"{found[at:at + 4]}, want {want[at:at + 4]} and at most {unreported}")
        if unreported:
            self.lost["the frame sent last, unreported, on the medium" if len(found) > len(want)
                      else "the frame sent last, unreported, not on the medium"] += 1
        if len(history) % RECORD:
            self.lost["torn tail"] += 1
        if ".devhost-" in seen.get("files", ""):
            self.lost["temporary left"] += 1
        if "error" in seen:
            problems.append(f"the next run did not start: {seen['error']}")
        elif cache and "restored" not in seen:
            problems.append("the next run did not restore the cache")
        if problems:
            last = whole[-1].hex() if whole else "none"
            self.broken.append(
                f"{self.fs}: BROKEN seed {self.seed}, cut {len(self.broken_cuts) + 1}, phase "
                f"{s['at']}: {'; '.join(problems)}; cache bytes {cache.hex() or 'none'}; history {len(history)} "
                f"bytes, last whole record {last}; files {seen.get('files', '?')}")
        self.broken_cuts.append(len(problems))
        self.cache = got_cache if len(cache) == RECORD else None
        # A restored cache completes a round: its record joins the history before the first frame.
        self.history = found + ([self.cache] if "restored" in seen and self.cache is not None else [])
        self.last = None

    broken_cuts = None


def run(build, fs, cuts, seed):
    unit = Unit(build, fs, seed)
    unit.broken_cuts = []
    for cut in range(cuts + 1):
        unit.boot(cut if cut < cuts else None)
    for line in unit.broken:
        print(line)
    phases = ", ".join(f"{k} {v}" for k, v in sorted(unit.phases.items()))
    print(f"{fs}: cuts by step: {phases}")
    print(f"{fs}: after the cuts: " + ", ".join(f"{k} {v}" for k, v in sorted(unit.lost.items())))
    print(f"{fs}: {len(unit.broken_cuts)} cuts, {sum(unit.broken_cuts)} promises broken")
    return 1 if unit.broken or len(unit.broken_cuts) != cuts else 0


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "run":
        sys.exit(run(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])))
    sys.exit(__doc__)
