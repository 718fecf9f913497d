"""The booted meter's verdict on synthetic answers: every round the
frame's decoded values bit for bit, the one change where the voltage
stepped, every bad burst dropped, the summary and devhost's exit; and the
same for a kind whose frame is not its record and has no change rule."""
import json
import os
import struct
import tempfile
import unittest

from unit.checks.meter import bursts_of, judge_answers
from unit.frames import Meter, f32

TYPE = "meter_kind"
INT_TYPE = "int_kind"  # a frame of its own encoding, every round changed
INT_NAMES = ["u", "i", "p"]  # p scaled
INT_FRAME = 120
RULE = [("uaRms", "diff_v"), ("ubRms", "diff_v"), ("ucRms", "diff_v"), ("iaRms", "diff_i"),
        ("ibRms", "diff_i"), ("icRms", "diff_i")]
NAMES = [n for n, _ in RULE] + ["pa"]
STAMP = 128  # a frame is its record up to the stamp


def kinds_json(folder):
    fields = [{"name": n, "offset": 4 + 4 * i, "scaled": n == "pa"} for i, n in enumerate(NAMES)]
    int_row = {"type": INT_TYPE, "shipped": True, "dataId": 9, "frameBytes": INT_FRAME,
               "frameIsRecord": False, "recordBytes": 23, "stampOffset": 16,
               "fields": [{"name": n, "offset": 4 + 4 * i, "scaled": n == "p"}
                          for i, n in enumerate(INT_NAMES)],
               "shown": [], "settings": [{"key": "ct", "default": 1}], "changeRule": [],
               "maxAgeSeconds": 0}
    row = {"type": TYPE, "shipped": True, "dataId": 7, "frameBytes": STAMP, "frameIsRecord": True,
           "recordBytes": STAMP + 7, "stampOffset": STAMP, "fields": fields, "shown": [],
           "settings": [{"key": "ct", "default": 1}, {"key": "diff_v", "default": 20},
                        {"key": "diff_i", "default": 1000}],
           "changeRule": [{"field": n, "setting": s} for n, s in RULE], "maxAgeSeconds": 60}
    with open(os.path.join(folder, "kinds.json"), "w") as f:
        json.dump({"kinds": [row, int_row]}, f)


def frame_values(n, step=25):
    values = [230.1 + n * 0.37, 229.7 + n * 0.11 + (step if n >= 7 else 0), 231.3, 5.5 + n, 4.25,
              3.125, 1234.5 + n / 3]
    return dict(zip(NAMES, map(f32, values)))


def frame(values):
    return b"\x68\0\0\0" + struct.pack("<7f", *values.values()) + bytes(STAMP - 32)


# What meter-sim --values says of each frame, and the frames.
DECODED = [frame_values(n) for n in range(12)]
FRAMES = [frame(d) for d in DECODED]
# The integer kind's frames mean their decoded values only through its
# encoding: the bytes here are anything of the frame's size.
INT_DECODED = [{"u": 220.0 + n, "i": 0.5 * n, "p": 17.0 + n} for n in range(12)]
INT_FRAMES = [bytes([n]) * INT_FRAME for n in range(12)]


class Answers:
    """What a good devhost answers; each case breaks one promise in it."""

    def __init__(self, meter, decoded=DECODED, frames=FRAMES, data_id=7):
        self.meter, self.frames = meter, frames
        self.rounds = {}
        previous = None
        for n, d in enumerate(decoded):
            want = meter.expected_values(d)
            self.rounds[n] = {"dataId": data_id, "changed": meter.changed(want, previous),
                              "values": [{"name": k, "value": v} for k, v in want.items()]}
            previous = want

    def lines(self):
        bursts = bursts_of(self.frames)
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
    a.value(3, "uaRms", next_float(a.meter.expected_values(DECODED[3])["uaRms"]))


def case_scaled_unscaled(a):
    a.value(3, "pa", DECODED[3]["pa"])


def case_six_digits(a):
    a.value(8, "pa", float(f"{a.meter.expected_values(DECODED[8])['pa']:.6g}"))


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


INT_CASES = [
    ("the good run", None, None, set()),
    ("a round not marked changed", lambda a: a.rounds[3].update(changed=False), None,
     {"frame 3"}),
    ("a scaled value unscaled", lambda a: a.value(6, "p", INT_DECODED[6]["p"]), None,
     {"frame 6"}),
    ("another dataId", lambda a: a.rounds[8].update(dataId=7), None, {"frame 8"}),
    ("a round lost", None, lambda out, tail: (
        out[:-1] + [f"devhost: dropped a burst of {INT_FRAME} bytes"], tail), {"frame 11", "rounds"}),
]


class Judge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        kinds_json(cls.tmp.name)
        cls.meter = Meter(cls.tmp.name, TYPE)
        cls.int_meter = Meter(cls.tmp.name, INT_TYPE)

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
                checks, problems = judge_answers(self.meter, DECODED, bursts, out, tail)
                self.assertEqual({c for c, _ in problems}, failing, problems)
                self.assertEqual(checks, len(bursts) + 4)

    def test_frames_without_a_step(self):
        # devhost right that nothing changed, but the run then proves no change.
        decoded = [frame_values(n, step=0) for n in range(12)]
        out, tail = Answers(self.meter, decoded).lines()
        _, problems = judge_answers(self.meter, decoded, bursts_of(FRAMES), out, tail)
        self.assertEqual({c for c, _ in problems}, {"voltage step"}, problems)

    def test_a_frame_that_is_not_its_record(self):
        bursts = bursts_of(INT_FRAMES)
        for name, edit_rounds, edit_lines, failing in INT_CASES:
            with self.subTest(name):
                a = Answers(self.int_meter, INT_DECODED, INT_FRAMES, data_id=9)
                if edit_rounds:
                    edit_rounds(a)
                out, tail = a.lines()
                if edit_lines:
                    out, tail = edit_lines(out, tail)
                checks, problems = judge_answers(self.int_meter, INT_DECODED, bursts, out, tail,
                                                 step=None)
                self.assertEqual({c for c, _ in problems}, failing, problems)
                # No step check: every round of a kind without a rule is changed.
                self.assertEqual(checks, len(bursts) + 3)

    def test_the_settings_are_the_guests(self):
        # ct from jobs/meter.json, not the kind's default of 1: pa is scaled.
        want = self.meter.expected_values(DECODED[0])
        self.assertEqual(want["pa"], f32(DECODED[0]["pa"] * self.meter.settings["ct"]))
        self.assertNotEqual(self.meter.settings["ct"], 1)


if __name__ == "__main__":
    unittest.main()
