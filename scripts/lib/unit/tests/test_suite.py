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
    # name, lines, checks (each test not skipped, and the closing line), the checks that fail
    ("all passed", GOOD, 4, set()),
    ("a test skipped by itself", replaced("[       OK ] B.one", "[  SKIPPED ] B.one"), 3, set()),
    ("a test failed", replaced("[       OK ] A.two", "[  FAILED  ] A.two"), 4, {"A.two"}),
    ("a failure then a pass of the same test", GOOD[:2] + ["[  FAILED  ] A.two"] + GOOD[2:],
     4, {"A.two"}),
    ("a test without a result", without("[       OK ] A.two"), 4, {"A.two"}),
    ("a run without its status line", without("@run 1 0"), 4, {"B.one"}),
    ("the closing line missing", without(END), 4, {"closing line"}),
    ("the guest died after the first run", GOOD[:3], 4, {"B.one", "closing line"}),
]


class Tally(unittest.TestCase):
    def test_cases(self):
        for name, lines, checks, failing in CASES:
            with self.subTest(name):
                got, problems, _ = tally(PLAN, lines)
                self.assertEqual((got, {c for c, _ in problems}), (checks, failing), problems)

    def test_the_notes_name_the_skipped_and_the_desks_tests(self):
        _, _, notes = tally(PLAN, replaced("[       OK ] B.one", "[  SKIPPED ] B.one"))
        self.assertEqual(notes, ["1 skipped by the test itself: B.one",
                                 "1 tests of the desk's tools, not programs of the unit, left "
                                 "to ctest: power_7kq_exports"])


if __name__ == "__main__":
    unittest.main()
