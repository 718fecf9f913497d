"""The release check's verdict on recorded start lines: the release and the
build id the unit's devhost names against the desk's, and its exit."""
import unittest

from unit.checks.release import judge, named

BUILD_ID = "9c" * 20
DESK = ("1.0.0", f"build id {BUILD_ID}")
LOADED = f"devhost: loaded /usr/lib/qtx/plugins/power_7kq.so 1.0.0, build id {BUILD_ID}"
GOOD = ["devhost: power_7kq device, data id 5151, reading 248-byte frames from standard input",
        LOADED, "devhost: frames 0, rounds 0, dropped bursts 0", "@exit 0"]


def replaced(old, new):
    return [new if l == old else l for l in GOOD]


class Release(unittest.TestCase):
    def test_cases(self):
        for name, lines, failing in [
            ("the build's own", GOOD, set()),
            ("another build", replaced(LOADED, LOADED[:-2] + "9d"), {"build id"}),
            ("no build id", replaced(LOADED, LOADED.split(", build id")[0] + ", no build id"),
             {"build id"}),
            ("another release", replaced(LOADED, LOADED.replace(" 1.0.0,", " 1.0.1,")), {"release"}),
            # A release note that is not there, as devhost says so.
            ("no release note", replaced(LOADED, LOADED.replace(" 1.0.0,", " (no release note),")),
             {"release"}),
            ("no library loaded", replaced(LOADED, "devhost: error: cannot load"),
             {"release", "build id"}),
            ("devhost's exit", replaced("@exit 0", "@exit 1"), {"exit"}),
            ("the UART ended", GOOD[:1], {"release", "build id", "exit"}),
        ]:
            with self.subTest(name):
                checks, problems = judge(None, {"desk": DESK}, lines)
                self.assertEqual((checks, {c for c, _ in problems}), (3, failing), problems)

    def test_the_loaded_line_read(self):
        self.assertEqual(named(LOADED), DESK)
        # A release of more words, commas among them.
        self.assertEqual(named(LOADED.replace("1.0.0", "1.0.0 (x, y)")), ("1.0.0 (x, y)", DESK[1]))
        self.assertIsNone(named("devhost: loaded"))
        self.assertIsNone(named(None))


if __name__ == "__main__":
    unittest.main()
