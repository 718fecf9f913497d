"""The SWUpdate check's verdict on a recorded session (the third UART of a
run on 24Kf), no boot: the session passes as recorded, and each promise it
holds fails its own check once the recording is changed to break it: an
install refused or written in place; a build not named after its restart.
And its power cuts' steps, found in a recorded install's lines (SWUpdate's
own, on a tty) and again in another's, and the test of a folder after a
cut."""
import io
import os
import unittest
from unittest import mock

from unit import runner
from unit.checks import swu
from unit.checks import install
from unit.checks.install import STEPS

CONSOLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consoles")
RECORDED = os.path.join(CONSOLES, "swu-install-session.txt")
INSTALL_LINES = os.path.join(CONSOLES, "swu-install-lines.txt")
NAME = "power_7kq.so"
OLD_ID, NEW_ID = ("a277991dd40e877b2fc25551561a92a6230c2ae4",
                  "a277991dd40e877b2fc25551561a92a6230c2abe")
OLD = (138740, "528e7241d02dddbc4669a895995a7dac0a786e547f2a43691761f87455ae6196")
NEW = (138740, "be3caf2fe9cc51605a300e21346df5ffa2259dbe92ff20fc221f33c2b5aa7270")
INSTALLED = swu.state_of([(NAME, NEW), (NAME + ".previous", OLD)])


PLAN = {"library": NAME, "ids": (OLD_ID, NEW_ID), "old": OLD, "new": NEW}


def recorded(name=RECORDED):
    with open(name) as f:
        return f.read().splitlines()


def outcome_of(lines, converse, *args):
    """What `converse` makes of the session the guest shows as `lines`."""
    guest = mock.MagicMock()
    guest.lines.return_value = iter(lines)
    talk = runner.Talk(guest, io.StringIO())
    with mock.patch.object(install.time, "sleep"):
        return converse(talk, [b"frame"] * 60, *args)


def judge(lines):
    return {check for check, _ in swu.session_verdict(PLAN, outcome_of(lines, swu.converse))[1]}


def answer(lines, name, status=None, state=None, staging=None):
    """`lines` with the answer to `swu NAME` changed."""
    out, inside = [], False
    for line in lines:
        if line.startswith(f"@done swu {name} "):
            inside = True
            line = line if status is None else f"@done swu {name} {status}"
        elif inside and line.startswith("@state ") and state is not None:
            line = f"@state {state} "
        elif inside and line.startswith("@staging "):
            inside = False
            line = line if staging is None else f"@staging {staging} "
        out.append(line)
    return out


def no_rounds_after(lines, anchor):
    """`lines` without the rounds between the line `anchor` and devhost's next line."""
    at = lines.index(anchor) + 1
    end = next(i for i in range(at, len(lines)) if lines[i].startswith("devhost: "))
    return lines[:at] + [l for l in lines[at:end] if not l.startswith("{")] + lines[end:]


IN_PLACE = swu.state_of([(NAME, NEW)]).replace(":644:", ":600:")


class Session(unittest.TestCase):
    def test_the_recorded_session_passes(self):
        self.assertEqual(judge(recorded()), set())

    def test_each_broken_promise_fails_its_check(self):
        cases = {
            "first state": [l.replace(OLD[1], NEW[1], 1) if l.startswith("@state ") else l
                            for l in recorded()],
            "install": answer(recorded(), "install", status=1),
            # SWUpdate's own file handler: the library in place, 0600, no .previous.
            "old": answer(recorded(), "old", state=IN_PLACE),
            "new build": [l.replace(NEW_ID, OLD_ID) if l.startswith("devhost: loaded ") else l
                          for l in recorded()],
            "rollback": [l.replace("@done rollback 0", "@done rollback 1") for l in recorded()],
            # devhost gone during the install: the frame after it unanswered.
            "rounds": no_rounds_after(recorded(), "@done swu install 0"),
        }
        for check, lines in cases.items():
            with self.subTest(check=check):
                self.assertIn(check, judge(lines))


def install_lines():
    with open(INSTALL_LINES) as f:
        return f.read().splitlines()


class Cuts(unittest.TestCase):
    def test_the_steps_are_swupdates_writes_and_every_install_step_in_order(self):
        names = [name for name, _ in swu.steps_of(install_lines())]
        self.assertEqual([n for n in names if not n.startswith("swupdate ")], list(STEPS))
        # SWUpdate's: the staged files parsed, written (each with its folder), the script run.
        self.assertGreaterEqual(len(names) - len(STEPS), 9)
        self.assertEqual(len(set(names)), len(names))

    def test_each_step_is_found_again_in_another_install(self):
        # The old build's install after a cut: its build id, another process
        # id, and a line for a temporary the cut left, which is no step.
        lines = install_lines()
        other = [l.replace(NEW_ID, OLD_ID).replace("pid 73", "pid 81") for l in lines]
        at = next(i for i, l in enumerate(other) if "install-plugin: done: copy" in l)
        other.insert(at, "install-plugin: removed /usr/lib/qtx/plugins/.power_7kq.so.new.96, "
                         "left by a cut")
        for (name, maker), line in zip(swu.steps_of(lines), filter(swu.is_step, lines)):
            with self.subTest(step=name):
                takes = maker()
                hits = [l for l in other if takes(l)]
                self.assertEqual(len(hits), 1)
                self.assertEqual(swu.plain(hits[0]), swu.plain(line))

    def test_the_cuts_drawn_from_the_seed(self):
        names = [name for name, _ in swu.steps_of(install_lines())]
        three = swu.drawn(names, 3, 401, "ext4")
        self.assertEqual(len(set(three)), 3)
        self.assertEqual(three, swu.drawn(names, 3, 401, "ext4"))
        # More cuts only draw further down the same permutation.
        self.assertEqual(swu.drawn(names, 5, 401, "ext4")[:3], three)
        for cuts in (len(names), len(names) + 7):
            with self.subTest(cuts=cuts):
                self.assertEqual(sorted(swu.drawn(names, cuts, 401, "ubifs")), sorted(names))
        # The steps before SWUpdate writes a file are drawn as the others are.
        draws = {n for seed in range(40) for n in swu.drawn(names, 3, seed, "ext4")}
        self.assertEqual(draws, set(names))

    def test_a_folder_after_a_cut(self):
        check = swu.whole_check(NAME, (OLD, NEW))
        cases = {
            f"{NAME}:644:{OLD[0]}:{OLD[1]}": None,
            f"{NAME}:644:{NEW[0]}:{NEW[1]} {NAME}.previous:644:{OLD[0]}:{OLD[1]} "
            f".{NAME}.new.96:644:4096:{'0' * 64}": None,
            # SWUpdate's own file handler cut in its write: the plug-in torn.
            f"{NAME}:600:4096:{'0' * 64}": "torn",
            f"{NAME}:644:{NEW[0]}:{NEW[1]} {NAME}.previous:644:0:{'e3' * 32}": "torn",
            f".{NAME}.new.96:644:{NEW[0]}:{NEW[1]}": "gone",
        }
        for state, bad in cases.items():
            with self.subTest(state=state):
                self.assertEqual(check(state) is not None, bad is not None)


if __name__ == "__main__":
    unittest.main()
