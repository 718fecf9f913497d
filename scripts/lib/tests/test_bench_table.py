"""bench_table.py as check-bench runs it: the gate's status and verdicts on
crafted counts, the pins, and a document's table."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

TABLE = os.path.join(os.path.dirname(__file__), "..", "bench_table.py")

GOALS = """\
ratio  | op vs floor   | Op          | Floor | 1.10
ratio  | op, info      | Op          | Floor | -
walk   | walk, {n}     | Walk        | 0 16 256 | 4
allocs | op allocs     | Op          | 0
"""

TOOLCHAIN = {"compiler": "c++ 12", "libc6": "2.36"}


def counted(instructions, toolchain=TOOLCHAIN):
    return {"iterations": 1000, "toolchain": toolchain,
            "counts": {name: {"instructions": n, "allocs": 0} for name, n in instructions.items()}}


# The floor at 1000 and a linear walk: only Op's count varies.
def counts_with(op, **more):
    return counted({"Op": op, "Floor": 1000.0, "Walk/0": 100.0, "Walk/16": 260.0,
                    "Walk/256": 2660.0, **more})


class Gate(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.goals = self.file("goals", GOALS)

    def tearDown(self):
        self.dir.cleanup()

    def file(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text if isinstance(text, str) else json.dumps(text))
        return path

    def run_table(self, counts, *more):
        path = self.file("counts.json", counts)
        return subprocess.run([sys.executable, TABLE, self.goals, "--counts", path, *more],
                              capture_output=True, text=True)

    def test_a_ratio_is_judged_at_its_goal(self):
        # (count of Op against a floor of 1000, met)
        for op, met in [(1100.0, True), (1110.0, False), (1150.0, False), (900.0, True)]:
            with self.subTest(op=op):
                run = self.run_table(counts_with(op), "--gate")
                row = next(t for t in run.stdout.splitlines() if t.startswith("| op vs floor"))
                self.assertEqual(run.returncode, 0 if met else 1, run.stdout + run.stderr)
                self.assertIn("| met" if met else "| NOT MET", row)
                if not met:
                    self.assertIn("goals not met: op vs floor", run.stderr)

    def test_a_walk_that_grows_faster_than_its_factor_is_not_met(self):
        run = self.run_table(counts_with(1000.0, **{"Walk/256": 100.0 + 256 * 10 * 4.1}), "--gate")
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("goals not met: walk, 256", run.stderr)

    def test_without_the_gate_a_miss_is_shown_with_status_0(self):
        run = self.run_table(counts_with(1110.0))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("NOT MET", run.stdout)

    def test_counts_are_held_to_their_pins_of_the_same_toolchain(self):
        pins = self.file("pins.json", counts_with(1000.0))
        same = self.run_table(counts_with(1000.0), "--gate", "--pins", pins)
        self.assertEqual(same.returncode, 0, same.stderr)
        # A floor that rises by a few instructions still meets every goal.
        moved = self.run_table(counts_with(1000.0, Floor=1023.0), "--gate", "--pins", pins)
        self.assertEqual(moved.returncode, 1, moved.stdout)
        self.assertIn("Floor: 1023.0 instructions per call, pinned 1000.0", moved.stderr)
        self.assertIn("scripts/check-bench --update", moved.stderr)
        other = counts_with(1000.0, Floor=1023.0)
        other["toolchain"] = {**TOOLCHAIN, "libc6": "2.37"}
        elsewhere = self.run_table(other, "--gate", "--pins", pins)
        self.assertEqual(elsewhere.returncode, 0, elsewhere.stderr)
        self.assertIn("counted with another toolchain, counts not held to it: libc6 2.37 "
                      "(pinned: 2.36)", elsewhere.stdout)

    def test_a_documents_table_is_held_to_the_counts_and_written(self):
        begin = ("<!-- bench table x: scripts/check-bench --update writes it from "
                 "bench/counts.x.json -->")
        doc = self.file("doc.md", f"before\n{begin}\nold\n<!-- end of bench table x -->\nafter\n")
        stale = self.run_table(counts_with(1000.0), "--doc", doc + ":x")
        self.assertEqual(stale.returncode, 1)
        self.assertIn("the bench table x is not that of bench/counts.x.json", stale.stderr)
        written = self.run_table(counts_with(1000.0), "--doc", doc + ":x", "--write-doc")
        self.assertEqual(written.returncode, 0, written.stderr)
        with open(doc) as f:
            text = f.read()
        self.assertTrue(text.startswith(f"before\n{begin}\n| benchmark"), text)
        self.assertTrue(text.endswith("\n<!-- end of bench table x -->\nafter\n"), text)
        self.assertEqual(self.run_table(counts_with(1000.0), "--doc", doc + ":x").returncode, 0)
        self.assertEqual(self.run_table(counts_with(1001.0), "--doc", doc + ":x").returncode, 1)


if __name__ == "__main__":
    unittest.main()
