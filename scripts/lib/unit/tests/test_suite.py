"""The suite's tally on recorded guest output: every planned test passed
or skipped itself, every run said its status, the guest said its last line."""
import unittest

from unit.checks.suite import END, tally

PLAN = {"runs": [
    {"program": "/b/tests/a_test", "tests": [{"name": "A.one", "filter": "A.one"},
                                              {"name": "A.two", "filter": "A.two"}]},
    {"program": "/b/tests/b_test", "tests": [{"name": "B.one", "filter": "B.one"}]},
], "desk_only": ["power_7kq_exports"]}

GOOD = ["[       OK ] A.one", "[       OK ] A.two", "@run 0 0", "[       OK ] B.one", "@run 1 0",
        END]


def without(line):
    return [l for l in GOOD if l != line]


def replaced(old, new):
    return [new if l == old else l for l in GOOD]


CASES = [
    # name, lines, problem, (passed, failed), good
    ("all passed", GOOD, None, (3, 0), True),
    ("a test skipped by itself", replaced("[       OK ] B.one", "[  SKIPPED ] B.one"), None,
     (2, 0), True),
    ("a test failed", replaced("[       OK ] A.two", "[  FAILED  ] A.two"), None, (2, 1), False),
    ("a failure then a pass of the same test", GOOD[:2] + ["[  FAILED  ] A.two"] + GOOD[2:],
     None, (2, 1), False),
    ("a test without a result", without("[       OK ] A.two"), None, (2, 1), False),
    ("a run without its status line", without("@run 1 0"), None, (2, 1), False),
    ("the closing line missing", without(END), None, (3, 0), False),
    ("the guest died after the first run", GOOD[:3], None, (2, 1), False),
    ("the guest's CPU was not the variant's", GOOD, "the guest shows 0 FPU", (3, 1), False),
]


class Tally(unittest.TestCase):
    def test_cases(self):
        for name, lines, problem, counts, good in CASES:
            with self.subTest(name):
                t = tally(PLAN, lines, "24Kf, 48 MB", problem)
                self.assertEqual(t.good, good, t.lines)
                self.assertEqual((t.passed, t.failed), counts, t.lines)
                self.assertIn(f"24Kf, 48 MB: {counts[0]} passed, {counts[1]} failed", t.lines)


if __name__ == "__main__":
    unittest.main()
