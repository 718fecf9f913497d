"""The power-cut verdict on recorded outcomes: what the next boot found
after one cut, against what the run before it had reported."""
import collections
import json
import tempfile
import types
import unittest
from unittest import mock

from unit.checks import power_cuts
from unit.checks.power_cuts import judge, summary
from unit.tests.fakes import Guests, Hang

RECORD = 8  # bytes of a synthetic record: frame k is bytes([k + 1]) * RECORD


def rec(k):
    return bytes([k + 1]) * RECORD


def frame_of(data):
    # As the real one: the frame is told by the values up to the stamp, so a
    # short or long file can look like a frame; its length is the judge's.
    return data[0] - 1 if data and 0 < data[0] < 100 else None


def history(*frames, tail=b""):
    return (b"".join(rec(k) for k in frames) + tail).hex()


# The run before the cut started from frames 0 and 1 in the history and 1
# in the cache, sent 2, 3 and 4 and reported 2 and 3: 4 may be on the medium.
LAST = {"sent": [2, 3, 4], "reported": [2, 3], "at": "history append"}
BEFORE = ([0, 1], 1)
GOOD = {"record": rec(3).hex(), "history": history(0, 1, 2, 3), "files": ". .. history record",
        "restored": {}, "cut": ""}


def seen(**changes):
    s = dict(GOOD)
    for k, v in changes.items():
        if v is None:
            s.pop(k, None)
        else:
            s[k] = v
    return s


CASES = [
    # name, what the next boot saw, whether a promise is broken[, what the
    # run before the cut did, if not LAST]
    ("reported records, cache the last", seen(), False),
    ("the unreported frame saved too", seen(record=rec(4).hex(), history=history(0, 1, 2, 3, 4)),
     False),
    ("a torn tail, cut off", seen(history=history(0, 1, 2, 3, tail=rec(4)[:3]),
                                  cut="devhost: cut 3 bytes off history"), False),
    ("a record's length of zeros, cut off", seen(history=history(0, 1, 2, 3, tail=bytes(RECORD)),
                                                 cut=f"devhost: cut {RECORD} bytes off history"),
     False),
    ("a temporary left", seen(files=". .. history record .devhost-record.tmp"), False),
    ("history with a gap", seen(history=history(0, 1, 3)), True),
    ("history reordered", seen(history=history(0, 1, 3, 2)), True),
    ("a record rewritten", seen(history=history(0, 2, 2, 3)), True),
    ("a reported record lost", seen(history=history(0, 1, 2)), True),
    ("two records more than reported", seen(history=history(0, 1, 2, 3, 4, 4)), True),
    ("a record never sent", seen(history=history(0, 1, 2, 3, 7)), True),
    ("cache short: a frame's bytes taken as whole", seen(record=rec(3)[:RECORD - 1].hex()), True),
    ("cache long", seen(record=(rec(3) + b"\0").hex()), True),
    ("cache older than the last reported", seen(record=rec(2).hex()), True),
    ("cache gone", seen(record="none"), True),
    ("torn tail not cut", seen(history=history(0, 1, 2, 3, tail=rec(4)[:3])), True),
    ("torn tail cut at a wrong length", seen(history=history(0, 1, 2, 3, tail=rec(4)[:3]),
                                             cut="devhost: cut 2 bytes off history"), True),
    ("cache not restored", seen(restored=None), True),
    ("the next run did not start", seen(error="devhost: error: history"), True),
    ("a round with a value refused", seen(), False,
     dict(LAST, refused=["数据已超时"])),
    # A boot that hung before devhost started: what it showed is judged,
    # what devhost's start does is not.
    ("hung: a torn tail not yet cut, the cache not restored",
     seen(hung="the time limit", restored=None, history=history(0, 1, 2, 3, tail=rec(4)[:3])),
     False),
    ("hung: a reported record lost", seen(hung="the time limit", restored=None,
                                          history=history(0, 1, 2)), True),
]


class Judge(unittest.TestCase):
    def test_cases(self):
        for name, s, broken, *last in CASES:
            with self.subTest(name):
                v = judge(RECORD, frame_of, last[0] if last else LAST, s, *BEFORE)
                self.assertEqual(bool(v.problems), broken, v.problems)

    def test_a_refused_value_is_shown(self):
        v = judge(RECORD, frame_of, dict(LAST, refused=["数据已超时"]), seen(), *BEFORE)
        self.assertIn("a round with a value refused (数据已超时)", v.lost)

    def test_the_next_cut_starts_from_what_this_one_left(self):
        v = judge(RECORD, frame_of, LAST, seen(record=rec(4).hex(),
                                              history=history(0, 1, 2, 3, 4)), *BEFORE)
        # The restored cache completes a round: it joins the history.
        self.assertEqual((v.history, v.cache), ([0, 1, 2, 3, 4, 4], 4))

    def test_before_any_save_no_files_is_right(self):
        last = {"sent": [0], "reported": [], "at": "history append"}
        v = judge(RECORD, frame_of, last, {"record": "none", "history": "none", "files": ". .."},
                  [], None)
        self.assertEqual(v.problems, [])


class Summary(unittest.TestCase):
    def test_cases(self):
        for name, cuts_asked, broken, broken_cuts, hangs, status, end in [
            ("every cut made, none broken", 3, [], [0, 0, 0], 0, 0,
             "3 cuts, 0 promises broken, 0 boots after a hang"),
            ("a cut broke a promise", 3, ["ext4: BROKEN ..."], [0, 2, 0], 0, 1,
             "3 cuts, 2 promises broken, 0 boots after a hang"),
            ("fewer cuts than asked", 3, [], [0, 0], 0, 1,
             "2 cuts, 1 promises broken, 0 boots after a hang"),
            ("devhost did not start", 3, ["ext4: ... devhost did not start"], [0, 0, 0], 0, 1,
             "3 cuts, 0 promises broken, 0 boots after a hang"),
            # The caller decides on a hang; the count is there either way.
            ("a boot after a hang", 3, [], [0, 0, 0], 1, 0,
             "3 cuts, 0 promises broken, 1 boot after a hang"),
            ("two", 3, [], [0, 0, 0], 2, 0, "3 cuts, 0 promises broken, 2 boots after a hang"),
        ]:
            with self.subTest(name):
                lines, got = summary("ext4", cuts_asked, collections.Counter(),
                                     collections.Counter(), broken, broken_cuts, hangs)
                self.assertEqual(got, status, lines)
                self.assertEqual(lines[-1], "ext4: " + end)


class FakeMeter:
    """Two values a frame: frame k's are k and k + 0.5."""
    kind = types.SimpleNamespace(fields=(types.SimpleNamespace(name="pa"),
                                         types.SimpleNamespace(name="pb")))

    def expected_values(self, frame):
        return {"pa": float(frame), "pb": frame + 0.5}


def round_line(**values):
    return json.dumps({"seq": 1, "values": [
        {"name": n, "error": v} if isinstance(v, str) else {"name": n, "value": v}
        for n, v in values.items()]}, ensure_ascii=False)


class RoundFrame(unittest.TestCase):
    def test_cases(self):
        unit = power_cuts.Unit.__new__(power_cuts.Unit)
        unit.meter, unit.frames = FakeMeter(), [0, 1, 2]
        unit.decoded = unit.frames
        unit.by_key = {unit.values_key(unit.meter.expected_values(k)): k for k in unit.frames}
        late = "数据已超时"
        for name, line, told in [
            ("the frame sent", round_line(pa=2.0, pb=2.5), (2, [])),
            ("an older frame", round_line(pa=1.0, pb=1.5), (1, [])),
            ("no frame's values", round_line(pa=2.0, pb=1.5), (-1, [])),
            ("a value refused, the rest the frame sent's", round_line(pa=late, pb=2.5),
             (2, [late])),
            ("a value refused, the rest another frame's", round_line(pa=late, pb=1.5),
             (-1, [late])),
            ("every value refused", round_line(pa=late, pb=late), (2, [late, late])),
            ("a value that is no number", round_line(pa="NaN", pb=2.5).replace(
                '"error"', '"value"'), (-1, [])),
            ("a line the cut broke off", round_line(pa=2.0, pb=2.5)[:20], None),
        ]:
            with self.subTest(name):
                self.assertEqual(unit.round_frame(line, 2), told)


STARTED = ["@mounting ext4", "@files . ..", "@record none", "@history none",
           "devhost: 0 bursts from /dev/ttyS1"]


def dump(cache, history_hex):
    """The lines a boot shows of what the cut left, then devhost's start."""
    return ["@mounting ext4", "@files . .. history record", f"@record {cache}",
            f"@history {history_hex}", "{}", "devhost: 0 bursts from /dev/ttyS1"]


class BootAgain(unittest.TestCase):
    def boot(self, *boots, last=None):
        """The boots after the cut that `last` (LAST's shape) made, or the
        first boot."""
        unit = power_cuts.Unit.__new__(power_cuts.Unit)
        unit.build, unit.fs, unit.seed, unit.last, unit.boots = "b", "ext4", 1, last, 0
        unit.row, unit.memory = "24Kf", 0
        unit.medium, unit.disk = mock.MagicMock(), "data.img"
        unit.kind = types.SimpleNamespace(library="power_7kq.so")
        unit.broken, unit.again, unit.broken_cuts, unit.hung_problems = [], [], [], 0
        unit.record, unit.record_frame, (unit.history, unit.cache) = RECORD, frame_of, BEFORE
        unit.lost = collections.Counter()
        self.guests = Guests(boots)
        with tempfile.TemporaryDirectory() as unit.out, \
                mock.patch.object(power_cuts.runner, "Guest", self.guests):
            unit.boot(None)
        self.assertEqual(self.guests.boots, [], "boots left unmade")
        return unit

    def test_a_hang_before_devhost_is_booted_again_once_and_shown(self):
        unit = self.boot(None, STARTED)
        self.assertEqual(unit.broken, [])
        self.assertEqual(len(unit.again), 1)
        self.assertIn("time limit", unit.again[0])
        self.assertIn("INFO: task mount blocked", unit.again[0])

    def test_a_hang_that_comes_back_is_judged(self):
        unit = self.boot(None, None)
        self.assertEqual(len(unit.again), 1)
        self.assertEqual(len(unit.broken), 1)
        self.assertIn("devhost did not start", unit.broken[0])

    def test_a_refusal_is_judged_at_once(self):
        unit = self.boot(["@mounting ext4", "@mount failed"])
        self.assertEqual((unit.again, len(unit.broken)), ([], 1))

    def test_a_hang_after_a_cut_is_counted_its_dump_judged_its_console_kept(self):
        for name, hung, broken in [
            ("what the cut left, as the boot after it shows", history(0, 1, 2, 3), 0),
            ("a reported record lost", history(0, 1, 2), 1),
        ]:
            with self.subTest(name):
                unit = self.boot(Hang(dump(rec(3).hex(), hung)[:4]),
                                 dump(rec(3).hex(), history(0, 1, 2, 3)), last=LAST)
                self.assertEqual(len(unit.again), 1)
                self.assertEqual((unit.broken_cuts, len(unit.broken)), ([broken], broken))
                if broken:
                    self.assertIn("the boot that hung", unit.broken[0])
                self.guests.made[0].keep_console.assert_called_once_with("console-1.log")
                self.assertIn("console-1.log", unit.again[0])

    def test_a_hang_after_a_cut_then_what_the_kill_left_is_judged(self):
        # The boot after the hang judges the same cut: the kill of the hung
        # guest must not have lost what the hung boot showed.
        unit = self.boot(Hang(dump(rec(3).hex(), history(0, 1, 2, 3))[:4]),
                         dump(rec(3).hex(), history(0, 1, 2)), last=LAST)
        self.assertEqual((len(unit.again), unit.broken_cuts), (1, [1]))


if __name__ == "__main__":
    unittest.main()
