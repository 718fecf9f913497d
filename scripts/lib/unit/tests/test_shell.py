"""The shell walk's verdict on synthetic consoles: every line done, the
builds devhost names in order, the statuses echoed, no dropped burst, no
error of install-plugin; and the walk read from proofs.md."""
import unittest

from unit.checks.shell import DOC, walk_lines, walk_verdict as judge

OLD, NEW = "ae" * 20, "ae" * 19 + "f4"


def loaded(build_id):
    return f"devhost: loaded /usr/lib/qtx/plugins/power_7kq.so 1.0.0, build id {build_id}"


SUMMARY = ("devhost: frames 9, rounds 9, dropped bursts 0, changed rounds 1, queries refused 0, "
           "cache not restored, stopped by signal")
# What the console shows for each typed line of the walk, in its order.
GOOD = [[], [], [loaded(OLD)], ["install-plugin: restart the controller ..."], [],
        ["{...}"], ["0", SUMMARY], [loaded(NEW), SUMMARY.replace("9", "1")], [],
        [loaded(OLD)], [], [], [loaded(OLD)], ["Segmentation fault", "139"], [], [],
        [loaded(OLD)], ["Bus error", "138"]]
LINES = [f"line {n}" for n in range(len(GOOD))]


class Walk(unittest.TestCase):
    def test_the_walk_is_read_from_the_doc(self):
        with open(DOC, encoding="utf-8") as f:
            lines = walk_lines(f.read())
        self.assertEqual(len(lines), len(GOOD))
        self.assertTrue(any(line.startswith("sh /tmp/install-plugin --rollback") for line in lines))
        self.assertEqual(walk_lines("no such section"), [])

    def test_a_good_walk_passes(self):
        self.assertEqual(judge(LINES, GOOD, OLD, NEW), (5, []))

    def test_each_broken_promise_fails_its_check(self):
        def changed(n, answer):
            return GOOD[:n] + [answer] + GOOD[n + 1:]

        cases = {
            # The install left the old build in place.
            "builds": changed(7, [loaded(OLD), SUMMARY]),
            # cp over the loaded library did not kill devhost.
            "statuses": changed(13, ["0"]),
            # Frames queued before devhost opened the port, or a frame split.
            "rounds": changed(6, ["0", SUMMARY.replace("dropped bursts 0", "dropped bursts 1")]),
            "install-plugin": changed(3, ["install-plugin: error: /tmp/power_7kq.so: cut short"]),
            # A line that never came back to the prompt stops the walk.
            "done": GOOD[:5],
        }
        for check, answers in cases.items():
            with self.subTest(check=check):
                _, problems = judge(LINES, answers, OLD, NEW)
                self.assertIn(check, {c for c, _ in problems})


if __name__ == "__main__":
    unittest.main()
