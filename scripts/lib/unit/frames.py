"""The meter the unit reads, as the build describes it: its kind with the
guest's settings (jobs/meter.json), the values a frame's round must show,
and the build's meter-sim on the desk making frames."""
import json
import os
import struct
import subprocess

import kinds
from unit import build as unit_build

# What the guest's devhost is configured with (/unit/meter.json).
CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jobs", "meter.json")


class Meter:
    """The meter as the build describes it, with the guest's settings."""

    def __init__(self, build, type_):
        self.kind = kinds.kind(build, type_)
        if not self.kind.frame_is_record:
            raise kinds.KindsError(f"{type_}: a frame is not its record up to the stamp")
        try:
            with open(CONFIG, encoding="utf-8") as f:
                given = json.load(f)["appSetting"]
            self.settings = {k: float(given.get(k, d)) for k, d in self.kind.settings.items()}
        except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
            raise SystemExit(f"unit: {CONFIG}: {e}") from None
        if "ct" not in self.settings:
            raise kinds.KindsError(f"{type_} has no setting ct")

    def expected_values(self, frame):
        """The record's values for `frame`, times ct where the record scales it."""
        ct = self.settings["ct"]
        return {f.name: f32(v * ct) if f.scaled else v
                for f, v in zip(self.kind.fields, self.kind.values(frame).values())}

    def changed(self, values, previous):
        """The kind's change rule (kinds.json): the first round, or a field
        moved by at least its setting; no rows, every round."""
        return previous is None or not self.kind.change_rule or any(
            abs(values[field] - previous[field]) >= self.settings[setting]
            for field, setting in self.kind.change_rule)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def meter_sim_argv(build, args):
    """The build's meter-sim on the desk, through the build's emulator."""
    build = os.path.abspath(build)
    return unit_build.emulator(build) + [os.path.join(build, "meter-sim")] + list(args)


def meter_sim(build, kind, args):
    """meter-sim's frames, each as many bytes as a frame of `kind`."""
    size = kind.frame_bytes
    out = subprocess.run(meter_sim_argv(build, args), check=True, capture_output=True).stdout
    return [out[i:i + size] for i in range(0, len(out) - size + 1, size)]
