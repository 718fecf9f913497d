"""The runner's handling of a guest's problems, the same for every check, on
stand-in guests and a stand-in check: what fails the guest, what the
closing line counts, when a hung guest is booted again; and the registry:
the runs in their order, every check's job in the image."""
import contextlib
import io
import os
import tempfile
import types
import unittest
from unittest import mock

from unit import checks, runner, variants
from unit.tests.fakes import Guests, Hang

KIND = types.SimpleNamespace(type="meter_kind", library="meter_kind.so")
DONE = ["devhost: loaded", "@done"]
FPU = "the guest shows 0 FPU for -cpu 24Kf, want 1"
KERNEL = "the guest runs kernel 6.1.0-50-4kc-malta for the row 24Kf, want 6.1.197-unit-0 (unit)"


def fake_check(problems=()):
    """A check whose talk waits for "@done" and whose judge gives `problems`
    of its 2 checks."""
    return types.SimpleNamespace(
        JOB="fake", LIMIT=60, LABEL="fake",
        talk=lambda ctx, plan, talk: talk.until(lambda l: l == "@done"),
        judge=lambda ctx, plan, outcome: (2, list(problems)))


CASES = [
    # name, what the boot shows, the guest's state after it, the check's
    # problems, the closing line, the guest's problems
    ("a good run", DONE, {}, [], "3 passed, 0 failed", []),
    ("the UART ended under the time limit", Hang(DONE[:1]), {}, [], "2 passed, 1 failed",
     ["the guest's third UART ended (the time limit ended qemu)"]),
    ("the UART ended with qemu", DONE[:1], {}, [], "2 passed, 1 failed",
     ["the guest's third UART ended"]),
    ("the time limit after the talk", DONE, {"timed_out": True}, [], "2 passed, 1 failed",
     ["ended early: the time limit"]),
    ("a fatal console line", DONE, {"fatal": "Kernel panic"}, [], "2 passed, 1 failed",
     ["ended early: Kernel panic"]),
    # Guest ends a guest with another FPU at once, with the mismatch as its fatal line.
    ("an FPU that is not the row's", DONE, {"fatal": FPU, "fpu": FPU}, [],
     "2 passed, 1 failed", [FPU]),
    ("a kernel that is not the row's", DONE, {"fatal": KERNEL, "kernel": KERNEL}, [],
     "2 passed, 1 failed", [KERNEL]),
    ("the check's problems, two of one check", DONE, {},
     [("rounds", "frame 3"), ("rounds", "frame 4")], "2 passed, 1 failed", []),
]


class Run(unittest.TestCase):
    def run_check(self, shown, state, problems):
        guests = Guests([shown])

        def guest(*args, **kwargs):
            self.booted = args, kwargs
            g = guests(*args, **kwargs)
            g.seconds = 9.0
            g.timed_out = state.get("timed_out", g.timed_out)
            g.fatal = state.get("fatal")
            g.fpu_problem.return_value = state.get("fpu")
            g.kernel_problem.return_value = state.get("kernel")
            return g

        out = io.StringIO()
        with tempfile.TemporaryDirectory() as build, \
                mock.patch.object(runner, "Guest", guest), \
                mock.patch.object(runner, "kind_of", return_value=KIND), \
                contextlib.redirect_stdout(out):
            status = runner.run(fake_check(problems), "fake", build, "24Kf", 0)
        return status, out.getvalue().splitlines(), guests.made[0]

    def test_cases(self):
        for name, shown, state, problems, closing, guest_problems in CASES:
            with self.subTest(name):
                status, lines, guest = self.run_check(shown, state, problems)
                failed = bool(problems or guest_problems)
                self.assertEqual(status, 1 if failed else 0, lines)
                memory = variants.variant("24Kf").memory
                self.assertIn(f"fake, 24Kf, {memory} MB: {closing}", lines)
                got = [l.split(": FAILED guest: ", 1)[1] for l in lines if ": FAILED guest: " in l]
                self.assertEqual(got, guest_problems, lines)
                self.assertEqual(any("the console's last lines" in l for l in lines), failed)

    def test_the_job_is_handed_the_kinds_library(self):
        self.run_check(DONE, {}, [])
        args, kwargs = self.booted
        self.assertEqual(args[1], "fake")
        self.assertIn("unit.plugin=meter_kind.so", kwargs["words"].split())


class AgainAfterHang(unittest.TestCase):
    def test_cases(self):
        for name, results, want, tries in [
            ("a boot that counts", ["stop"], "stop", [False]),
            ("a hang, then a boot that counts", [None, "next"], "next", [False, True]),
            ("a hang that comes back is the last", [None, None, "next"], None, [False, True]),
        ]:
            with self.subTest(name):
                left, seen = list(results), []

                def boot_once(last_try):
                    seen.append(last_try)
                    return left.pop(0)

                self.assertEqual(runner.again_after_hang(boot_once), want)
                self.assertEqual(seen, tries)


JOBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "jobs")
KINDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "kinds")


class Registry(unittest.TestCase):
    def test_the_runs_longest_first_each_on_its_rows_and_kinds(self):
        fake = {
            "short": types.SimpleNamespace(SECONDS=5, ROWS="each"),
            "long": types.SimpleNamespace(SECONDS=60, ROWS="each"),
            "kinds": types.SimpleNamespace(SECONDS=10, ROWS="default", EACH_KIND=True),
        }
        shipped = [types.SimpleNamespace(type="a"), types.SimpleNamespace(type="b")]
        with mock.patch.object(runner, "shipped", return_value=shipped), \
                mock.patch.object(checks.variants, "VARIANTS",
                                  [types.SimpleNamespace(name="slow"), types.SimpleNamespace(name="fast")]), \
                mock.patch.object(checks.variants, "DEFAULT", "fast"):
            self.assertEqual(checks.runs("build", fake), [
                ("long", "slow", "a"), ("long", "fast", "a"), ("kinds", "fast", "a"),
                ("kinds", "fast", "b"), ("short", "slow", "a"), ("short", "fast", "a")])

    def test_every_check_boots_a_job_of_the_image(self):
        registered = checks.registry()
        self.assertTrue(registered)
        for name, check in registered.items():
            with self.subTest(name):
                # The suite's job is written for the image from the build's tests.
                self.assertTrue(os.path.isfile(os.path.join(JOBS, f"job-{check.JOB}"))
                                or hasattr(check, "write_job"))
                for step in ("talk", "judge"):
                    self.assertTrue(callable(getattr(check, step, None)), step)
                self.assertIn(check.ROWS, ("each", "default"))

    def test_no_job_names_a_kind(self):
        kinds = [k for k in os.listdir(KINDS) if os.path.isdir(os.path.join(KINDS, k))]
        self.assertTrue(kinds)
        for job in os.listdir(JOBS):
            with open(os.path.join(JOBS, job), encoding="utf-8") as f:
                text = f.read()
            for kind in kinds:
                self.assertNotIn(kind, text, job)


if __name__ == "__main__":
    unittest.main()
