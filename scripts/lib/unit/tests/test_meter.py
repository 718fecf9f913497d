"""The booted meter's verdict on synthetic answers: every round the
frame's values bit for bit, the one change where the voltage stepped,
every bad burst dropped, the summary and devhost's exit."""
import json
import os
import struct
import tempfile
import unittest

from unit.checks.meter import bursts_of, judge_answers
from unit.frames import Meter, f32

TYPE = "meter_kind"
RULE = [("uaRms", "diff_v"), ("ubRms", "diff_v"), ("ucRms", "diff_v"), ("iaRms", "diff_i"),
        ("ibRms", "diff_i"), ("icRms", "diff_i")]
NAMES = [n for n, _ in RULE] + ["pa"]
STAMP = 128  # a frame is its record up to the stamp


def kinds_json(folder):
    fields = [{"name": n, "offset": 4 + 4 * i, "scaled": n == "pa"} for i, n in enumerate(NAMES)]
    row = {"type": TYPE, "shipped": True, "dataId": 7, "frameBytes": STAMP, "frameIsRecord": True,
           "recordBytes": STAMP + 7, "stampOffset": STAMP, "fields": fields, "shown": [],
           "settings": [{"key": "ct", "default": 1}, {"key": "diff_v", "default": 20},
                        {"key": "diff_i", "default": 1000}],
           "changeRule": [{"field": n, "setting": s} for n, s in RULE], "maxAgeSeconds": 60}
    with open(os.path.join(folder, "kinds.json"), "w") as f:
        json.dump({"kinds": [row]}, f)


def frame(n):
    values = [230.1 + n * 0.37, 229.7 + n * 0.11 + (25 if n >= 7 else 0), 231.3, 5.5 + n, 4.25,
              3.125, 1234.5 + n / 3]
    return b"\x68\0\0\0" + struct.pack("<7f", *values) + bytes(STAMP - 32)


FRAMES = [frame(n) for n in range(12)]


class Answers:
    """What a good devhost answers; each case breaks one promise in it."""

    def __init__(self, meter):
        self.meter = meter
        self.rounds = {}
        previous = None
        for n, f in enumerate(FRAMES):
            want = meter.expected_values(f)
            self.rounds[n] = {"dataId": 7, "changed": meter.changed(want, previous),
                              "values": [{"name": k, "value": v} for k, v in want.items()]}
            previous = want

    def lines(self):
        bursts = bursts_of(FRAMES)
        out = []
        for burst, n in bursts:
            out.append(f"devhost: dropped a burst of {len(burst)} bytes" if n is None
                       else json.dumps(self.rounds[n]))
        good = sum(1 for _, n in bursts if n is not None)
        tail = [f"devhost: frames {good}, rounds {good}, dropped bursts {len(bursts) - good}, "
                "noise 0", "@exit 0"]
        return out, tail

    def value(self, n, name, value):
        for v in self.rounds[n]["values"]:
            if v["name"] == name:
                v["value"] = value


def next_float(x):
    return struct.unpack("<f", struct.pack("<I", struct.unpack("<I", struct.pack("<f", x))[0] + 1))[0]


def case_ulp(a):
    a.value(3, "uaRms", next_float(a.meter.expected_values(FRAMES[3])["uaRms"]))


def case_scaled_unscaled(a):
    a.value(3, "pa", struct.unpack("<f", FRAMES[3][28:32])[0])


def case_six_digits(a):
    a.value(8, "pa", float(f"{a.meter.expected_values(FRAMES[8])['pa']:.6g}"))


def case_change_marked(a):
    a.rounds[3]["changed"] = True


def case_step_unmarked(a):
    a.rounds[7]["changed"] = False


def case_value_missing(a):
    a.rounds[3]["values"] = a.rounds[3]["values"][1:]


def case_data_id(a):
    a.rounds[3]["dataId"] = 8


CASES = [
    ("the good run", None, None, set()),
    ("a value one ulp off", case_ulp, None, {"frame 3"}),
    ("a scaled value unscaled", case_scaled_unscaled, None, {"frame 3"}),
    ("a value printed with 6 digits", case_six_digits, None, {"frame 8"}),
    ("a change marked without one", case_change_marked, None, {"frame 3", "voltage step"}),
    ("the step not marked", case_step_unmarked, None, {"frame 7", "voltage step"}),
    ("a value missing", case_value_missing, None, {"frame 3"}),
    ("another dataId", case_data_id, None, {"frame 3"}),
    # (answers, tail) edits
    ("a round lost", None, lambda out, tail: (out[:-1] + ["devhost: dropped a burst of 128 bytes"],
                                              tail), {"frame 11", "rounds"}),
    ("a bad burst taken as a round", None, lambda out, tail: (
        out[:1] + [out[0]] + out[2:], tail), {"burst 1"}),
    ("rounds reordered", None, lambda out, tail: (out[:-2] + [out[-1], out[-2]], tail),
     {"frame 10", "frame 11"}),
    ("the UART ended", None, lambda out, tail: (out[:5] + [None] * (len(out) - 5), []),
     {"burst 6", "burst 7", "exit", "rounds", "summary", "voltage step"}
     | {f"frame {n}" for n in (3, 6, 7, 8, 9, 10, 11)}),
    ("a summary with a drop too few", None, lambda out, tail: (
        out, [tail[0].replace("dropped bursts 5", "dropped bursts 4")] + tail[1:]), {"summary"}),
    ("devhost ended by the signal", None, lambda out, tail: (out, tail[:-1] + ["@exit 143"]), {"exit"}),
]


class Judge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        kinds_json(cls.tmp.name)
        cls.meter = Meter(cls.tmp.name, TYPE)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_cases(self):
        bursts = bursts_of(FRAMES)
        for name, edit_rounds, edit_lines, failing in CASES:
            with self.subTest(name):
                a = Answers(self.meter)
                if edit_rounds:
                    edit_rounds(a)
                out, tail = a.lines()
                if edit_lines:
                    out, tail = edit_lines(out, tail)
                checks, problems = judge_answers(self.meter, FRAMES, bursts, out, tail)
                self.assertEqual({c for c, _ in problems}, failing, problems)
                self.assertEqual(checks, len(bursts) + 4)

    def test_the_settings_are_the_guests(self):
        # ct from jobs/meter.json, not the kind's default of 1: pa is scaled.
        want = self.meter.expected_values(FRAMES[0])
        self.assertEqual(want["pa"], f32(struct.unpack("<f", FRAMES[0][28:32])[0] *
                                         self.meter.settings["ct"]))
        self.assertNotEqual(self.meter.settings["ct"], 1)


if __name__ == "__main__":
    unittest.main()
