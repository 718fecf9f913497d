"""The refusals check's verdict on a recorded session (the third UART of a
run on 24Kf), no boot: it passes as recorded, and fails a refusal's own
check once the recording shows it installed, the folder changed, a file
left staged or devhost silent after it; with no refusal to try it fails."""
import os
import unittest

from unit.checks import swu, swu_refusals
from unit.tests.test_swu import (CONSOLES, IN_PLACE, NAME, NEW, OLD, PLAN, answer,
                                 no_rounds_after, outcome_of, recorded)

RECORDED = os.path.join(CONSOLES, "swu-refusals-session.txt")
INSTALLED = swu.state_of([(NAME, NEW), (NAME + ".previous", OLD)])


def judge(lines, refusals=None):
    plan = dict(PLAN, refusals=swu_refusals.refusals() if refusals is None else refusals)
    outcome = outcome_of(lines, swu_refusals.converse, [n for n, _ in plan["refusals"]])
    return {check for check, _ in swu_refusals.session_verdict(plan, outcome)[1]}


class Session(unittest.TestCase):
    def test_the_recorded_session_passes(self):
        self.assertEqual(judge(recorded(RECORDED)), set())

    def test_the_refusals_are_those_of_the_cases(self):
        self.assertEqual([n for n, _ in swu_refusals.refusals()],
                         ["other-key", "unsigned", "altered", "cut", "outside", "other-abi",
                          "other-machine"])

    def test_a_refusal_that_installed_fails_its_own_check(self):
        # What each refusal's session shows once the unit's check of it is gone.
        for name, _ in swu_refusals.refusals():
            with self.subTest(refusal=name):
                self.assertIn(name, judge(answer(recorded(RECORDED), name, status=0,
                                                 state=INSTALLED)))

    def test_each_broken_promise_fails_its_check(self):
        cases = {
            # Refused, but the folder changed on the way.
            "other-key": answer(recorded(RECORDED), "other-key", state=IN_PLACE),
            # Refused, a file left staged.
            "unsigned": answer(recorded(RECORDED), "unsigned", staging=NAME),
            # devhost gone during a refusal: the frame after it unanswered.
            "altered": no_rounds_after(recorded(RECORDED), "@done swu altered 1"),
        }
        for check, lines in cases.items():
            with self.subTest(check=check):
                self.assertIn(check, judge(lines))

    def test_no_refusal_to_try_fails(self):
        self.assertIn("refusals", judge(recorded(RECORDED), []))


if __name__ == "__main__":
    unittest.main()
