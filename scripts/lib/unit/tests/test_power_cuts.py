"""The power-cut verdict on recorded outcomes: what the next boot found
after one cut, against what the run before it had reported."""
import collections
import tempfile
import unittest
from unittest import mock

from unit.checks import power_cuts
from unit.checks.power_cuts import judge, summary
from unit.tests.fakes import Guests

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
    # name, what the next boot saw, whether a promise is broken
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
]


class Judge(unittest.TestCase):
    def test_cases(self):
        for name, s, broken in CASES:
            with self.subTest(name):
                v = judge(RECORD, frame_of, LAST, s, *BEFORE)
                self.assertEqual(bool(v.problems), broken, v.problems)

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
        for name, cuts_asked, broken, broken_cuts, status in [
            ("every cut made, none broken", 3, [], [0, 0, 0], 0),
            ("a cut broke a promise", 3, ["ext4: BROKEN ..."], [0, 2, 0], 1),
            ("fewer cuts than asked", 3, [], [0, 0], 1),
            ("devhost did not start", 3, ["ext4: ... devhost did not start"], [0, 0, 0], 1),
        ]:
            with self.subTest(name):
                lines, got = summary("ext4", cuts_asked, collections.Counter(),
                                     collections.Counter(), broken, broken_cuts)
                self.assertEqual(got, status, lines)
                self.assertRegex(lines[-1], r"^ext4: \d+ cuts, \d+ promises broken$")


STARTED = ["@mounting ext4", "@files . ..", "@record none", "@history none",
           "devhost: 0 bursts from /dev/ttyS1"]


class BootAgain(unittest.TestCase):
    def boot(self, *boots):
        unit = power_cuts.Unit.__new__(power_cuts.Unit)
        unit.build, unit.fs, unit.seed, unit.last, unit.boots = "b", "ext4", 1, None, 0
        unit.medium, unit.disk = mock.MagicMock(), "data.img"
        unit.broken, unit.again = [], []
        guests = Guests(boots)
        with tempfile.TemporaryDirectory() as unit.out, \
                mock.patch.object(power_cuts, "Guest", guests):
            unit.boot(None)
        self.assertEqual(guests.boots, [], "boots left unmade")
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


if __name__ == "__main__":
    unittest.main()
