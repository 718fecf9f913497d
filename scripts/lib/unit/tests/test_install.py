"""The install check's verdict on synthetic sessions: each run answers every
frame, restarts name the new build and after the rollback the old, the
steps succeed, the folder is left clean; and a cut's verdict on the build
the next boot loaded."""
import contextlib
import copy
import io
import tempfile
import types
import unittest
from unittest import mock

from unit.checks import install
from unit.checks.install import STEPS, cut_problem, session_verdict
from unit.tests.fakes import Guests

OLD, NEW = "ae" * 20, "ae" * 19 + "f4"
NAME = "power_7kq.so"


def judge(old_id, new_id, outcome):
    return session_verdict(old_id, new_id, outcome, NAME)


def loaded(build_id):
    return f"devhost: loaded /usr/lib/qtx/plugins/power_7kq.so 1.0.0, build id {build_id}"


def run(frames, rounds=None):
    rounds = frames if rounds is None else rounds
    return {"frames": frames, "rounds": rounds, "exit": "@exit 0",
            "summary": f"devhost: frames {rounds}, rounds {rounds}, dropped bursts 0, changed "
                       "rounds 1, queries refused 0, cache not restored, stopped by signal"}


GOOD = {"loaded": [loaded(OLD), loaded(NEW), loaded(OLD)],
        "runs": [run(6), run(3), run(3)],
        "steps": {"install": "install-plugin: restart the controller ... | @done install 0",
                  "repeat": "install-plugin: /tmp/builds/new/power_7kq.so (1.0.0, build id ...) "
                            "is the build installed as ... already: nothing changed | @done install 0",
                  "cut": "install-plugin: error: /tmp/builds/cut/power_7kq.so is cut: 73728 bytes, "
                         "it ends before the end of its loadable segment 4 (byte 132904) | @done install 1",
                  "rollback": "install-plugin: restart the controller ... | @done rollback 0"},
        "files": [".", "..", "power_7kq.so", "power_7kq.so.previous"]}


def broken(change):
    outcome = copy.deepcopy(GOOD)
    change(outcome)
    return outcome


class Session(unittest.TestCase):
    def test_a_good_session_passes(self):
        self.assertEqual(judge(OLD, NEW, GOOD), (10, []))

    def test_each_broken_promise_fails_its_check(self):
        cases = {
            # An install by cp over the loaded library: devhost dies, its rounds stop.
            "rounds": lambda o: o["runs"].__setitem__(0, dict(run(6, 3), exit=None)),
            "new build": lambda o: o["loaded"].__setitem__(1, loaded(OLD)),
            "old build": lambda o: o["loaded"].__setitem__(2, loaded(NEW)),
            "first start": lambda o: o["loaded"].__setitem__(0, "devhost: error: cannot load"),
            "install": lambda o: o["steps"].__setitem__("install", "cp: same file | @done install 1"),
            "rollback": lambda o: o["steps"].pop("rollback"),
            # A repeat that replaced .previous with the build it installs.
            "repeat": lambda o: o["steps"].__setitem__(
                "repeat", "install-plugin: installed ... | @done install 0"),
            # A cut copy installed as good.
            "cut": lambda o: o["steps"].__setitem__("cut", "install-plugin: installed ... | @done install 0"),
            "exit": lambda o: o["runs"][2].__setitem__("exit", "@exit 135"),
            "files": lambda o: o["files"].append(".power_7kq.so.new.113"),
        }
        for check, change in cases.items():
            with self.subTest(check=check):
                _, problems = judge(OLD, NEW, broken(change))
                self.assertIn(check, {c for c, _ in problems})

    def test_a_session_cut_short_fails_every_later_check(self):
        outcome = broken(lambda o: (o["loaded"].pop(), o["runs"].pop(), o.update(files=None)))
        checks = {c for c, _ in judge(OLD, NEW, outcome)[1]}
        self.assertEqual(checks, {"old build", "files"})


class Cut(unittest.TestCase):
    def test_the_build_a_boot_may_load(self):
        # (the step the cut came after, the build loaded, whether that breaks a promise)
        cases = [(None, OLD, False), (None, NEW, True)]
        synced = STEPS.index("folder sync")
        cases += [(step, build, False) for step in STEPS[:synced] for build in (OLD, NEW)]
        cases += [(step, NEW, False) for step in STEPS[synced:]]
        cases += [(step, OLD, True) for step in STEPS[synced:]]
        cases += [("rename", None, True), ("copy", "00" * 20, True)]
        for last, got, bad in cases:
            with self.subTest(last=last, got=got):
                self.assertEqual(cut_problem(last, got, OLD, NEW) is not None, bad)


def install_boots(hang_at):
    """What the install cuts' boots show, each cut after its step; None in
    place of the boots numbered in `hang_at` (from 1) hangs."""
    boots, now, other = [], OLD, NEW
    for index, step in enumerate(STEPS):
        boots.append([loaded(now), f"install-plugin: done: {step}"])
        # Once the folder's sync is done the next boot loads the build it
        # installed, and installs the other one.
        if index >= STEPS.index("folder sync"):
            now, other = other, now
    boots.append([loaded(now)])
    for number in sorted(hang_at, reverse=True):
        boots.insert(number - 1, None)
    return boots


class BootAgain(unittest.TestCase):
    def cuts(self, boots):
        guests, out = Guests(boots), io.StringIO()
        with tempfile.TemporaryDirectory() as build, \
                mock.patch.object(install.runner, "Guest", guests), \
                mock.patch.object(install.runner, "kind_of",
                                  return_value=types.SimpleNamespace(library=NAME)), \
                mock.patch.object(install, "builds", return_value=(OLD, NEW, "builds.img")), \
                mock.patch.object(install.media, "medium"), contextlib.redirect_stdout(out):
            status = install.cuts(build, "ext4", "24Kf", "0")
        self.assertEqual(guests.boots, [], "boots left unmade")
        return status, out.getvalue()

    def test_a_hang_before_devhost_loads_is_booted_again_once_and_shown(self):
        status, out = self.cuts(install_boots(hang_at=[3]))
        self.assertEqual(status, 0, out)
        self.assertIn("install: boot 3 hung before devhost loaded (ended early: the time limit)", out)
        self.assertIn(f"install: {len(STEPS)} cuts, 0 promises broken, 1 boot after a hang\n", out)

    def test_a_hang_that_comes_back_is_judged(self):
        status, out = self.cuts(install_boots(hang_at=[3, 3])[:4])
        self.assertEqual(status, 1, out)
        self.assertIn("install: BROKEN at boot 3", out)


if __name__ == "__main__":
    unittest.main()
