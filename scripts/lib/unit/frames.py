"""The meter the unit reads, as the build describes it: its kind with the
guest's settings (jobs/meter.json), the values a frame's round must show,
and the build's meter-sim on the desk making frames and saying, through the
kind's own decoding, what each of them holds."""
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
        try:
            with open(CONFIG, encoding="utf-8") as f:
                given = json.load(f)["appSetting"]
            self.settings = {k: float(given.get(k, d)) for k, d in self.kind.settings.items()}
        except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
            raise SystemExit(f"unit: {CONFIG}: {e}") from None
        if "ct" not in self.settings:
            raise kinds.KindsError(f"{type_} has no setting ct")

    def expected_values(self, decoded):
        """The record's values for a frame whose decoding gave `decoded`
        (meter_sim_values), times ct where the record scales it."""
        ct = self.settings["ct"]
        return {f.name: f32(decoded[f.name] * ct) if f.scaled else decoded[f.name]
                for f in self.kind.fields}

    def changed(self, values, previous):
        """The kind's change rule (kinds.json): the first round, or a field
        moved by at least its setting; no rows, every round."""
        return previous is None or not self.kind.change_rule or any(
            abs(values[field] - previous[field]) >= self.settings[setting]
            for field, setting in self.kind.change_rule)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# The kind of meter-sim's own model, the one that takes a seed and a step.
MODEL_KIND = "power_7kq"


def model_args(kind, seed):
    """meter-sim's options choosing `kind`'s frames: the meter's own model
    seeded with `seed`, another kind's ramps, which have no seed."""
    return ["--seed", str(seed)] if kind.type == MODEL_KIND else ["--kind", kind.type]


def meter_sim_argv(build, args):
    """The build's meter-sim on the desk, through the build's emulator."""
    build = os.path.abspath(build)
    return unit_build.emulator(build) + [os.path.join(build, "meter-sim")] + list(args)


def meter_sim(build, kind, args):
    """meter-sim's frames, each as many bytes as a frame of `kind`."""
    size = kind.frame_bytes
    out = subprocess.run(meter_sim_argv(build, args), check=True, capture_output=True).stdout
    return [out[i:i + size] for i in range(0, len(out) - size + 1, size)]


def meter_sim_values(build, kind, args):
    """What the kind's decoding reads from each of meter-sim's frames for
    `args` (meter-sim --values), by field name, bit for bit."""
    out = subprocess.run(meter_sim_argv(build, list(args) + ["--values"]), check=True,
                         capture_output=True, text=True).stdout
    try:
        decoded = [{f.name: struct.unpack("<f", struct.pack("<I", int(line["values"][f.name], 16)))[0]
                    for f in kind.fields} for line in map(json.loads, out.splitlines())]
    except (ValueError, KeyError, TypeError, struct.error) as e:
        raise SystemExit(f"unit: meter-sim --values for {kind.type}: {e!r}") from None
    return decoded


def meter_sim_run(build, kind, args):
    """meter-sim's frames for `args` and what the kind decodes of each."""
    frames, decoded = meter_sim(build, kind, args), meter_sim_values(build, kind, args)
    if len(frames) != len(decoded):
        raise SystemExit(f"unit: meter-sim gave {len(frames)} frames of {kind.type} "
                         f"but {len(decoded)} lines of their values")
    return frames, decoded
