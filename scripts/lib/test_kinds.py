#!/usr/bin/env python3
"""kinds.py, through which the scripts and the booted unit's checks know a
kind: a description that contradicts itself is refused with its line and
status 1, whatever fact is asked; and every fact of the build's kinds.json
is read back exactly as kind-info wrote it, the meter's as its record.h,
kind.h and docs/record.md state them. ctest runs it with the build.
    scripts/lib/test_kinds.py BUILD
"""
import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kinds  # noqa: E402

BUILD = None  # from the command line

# A small kind that holds: two fields, the frame its record up to the stamp.
GOOD = {"type": "t", "shipped": False, "dataId": 9, "frameBytes": 12, "frameIsRecord": True,
        "recordBytes": 19, "stampOffset": 12,
        "fields": [{"name": "a", "offset": 4, "scaled": False},
                   {"name": "b", "offset": 8, "scaled": True}],
        "settings": [{"key": "ct", "default": 1}, {"key": "diff", "default": 5}],
        "changeRule": [{"field": "a", "setting": "diff"}], "maxAgeSeconds": 0,
        "shown": [{"label": "a and b", "fields": ["a", "b"]}]}


def changed(**change):
    row = copy.deepcopy(GOOD)
    for key, value in change.items():
        if value is None:
            del row[key]
        else:
            row[key] = value
    return {"kinds": [row]}


def fields(*offsets):
    return [{"name": f"f{i}", "offset": o, "scaled": False} for i, o in enumerate(offsets)]


def run(description, fact="dataId"):
    """kinds.py BUILD t FACT on `description` (an object, or text as it is)."""
    with tempfile.TemporaryDirectory() as build:
        with open(os.path.join(build, "kinds.json"), "w", encoding="utf-8") as f:
            f.write(description if isinstance(description, str) else json.dumps(description))
        return subprocess.run([sys.executable, os.path.join(HERE, "kinds.py"), build, "t",
                               fact], capture_output=True, text=True, check=False)


class Refused(unittest.TestCase):
    def test_the_good_kind_is_read(self):
        got = run(changed())
        self.assertEqual((got.returncode, got.stdout, got.stderr), (0, "9\n", ""))

    def test_a_description_that_contradicts_itself_is_refused(self):
        twice = changed()
        twice["kinds"].append(copy.deepcopy(GOOD))
        own_frame = {"frameIsRecord": False}
        cases = [
            ("two fields at one offset", changed(fields=fields(4, 4)),
             "f0 at 4 and f1 at 4 share bytes"),
            ("a field over the next", changed(fields=fields(4, 6)),
             "f0 at 4 and f1 at 6 share bytes"),
            ("a field over the next, out of order", changed(fields=fields(8, 5)),
             "f1 at 5 and f0 at 8 share bytes"),
            ("a field over the data id", changed(fields=fields(2)), "field f0 at 2 lies outside"),
            ("a field into the stamp", changed(fields=fields(4, 9)), "field f1 at 9 lies outside"),
            ("a field past the record", changed(fields=fields(4, 4000)),
             "field f1 at 4000 lies outside"),
            ("frameBytes 1000 where the frame is the record", changed(frameBytes=1000),
             "a frame is the record up to its stamp, 12 bytes, not 1000"),
            ("frameBytes one too many", changed(frameBytes=13), "12 bytes, not 13"),
            ("recordBytes 4000", changed(recordBytes=4000),
             "the stamp at 12 is not the last 7 bytes"),
            ("a stamp before the end", changed(stampOffset=11, frameBytes=11),
             "the stamp at 11 is not the last 7 bytes"),
            ("a kind described twice", twice, "t is described twice"),
            ("an own frame of no bytes", changed(frameBytes=0, **own_frame),
             "frameBytes is not a whole number"),
            ("an own frame past devhost's most", changed(frameBytes=65537, **own_frame),
             "frameBytes is not a whole number from 1 to 65536"),
            ("a record past devhost's most", changed(recordBytes=70007, stampOffset=70000),
             "recordBytes is not a whole number"),
            ("a negative data id", changed(dataId=-1), "dataId is not a whole number"),
            ("a data id past 31 bits", changed(dataId=2**31), "dataId is not a whole number"),
            ("a size as text", changed(recordBytes="19"), "recordBytes is not a whole number"),
            ("a size as true", changed(stampOffset=True), "stampOffset is not a whole number"),
            ("no frameIsRecord", changed(frameIsRecord=None), "frameIsRecord is not true or false"),
            ("shipped as text", changed(shipped="yes"), "shipped is not true or false"),
            ("no field", changed(fields=[]), "t: no field"),
            ("a field name twice", changed(fields=[{"name": "a", "offset": 4, "scaled": False},
                                                   {"name": "a", "offset": 8, "scaled": False}]),
             "a field name is given twice"),
            ("a field without its flag", changed(fields=[{"name": "a", "offset": 4}]),
             "a field has no name or no scaled flag"),
            ("a setting key twice", changed(settings=[{"key": "ct", "default": 1}] * 2),
             "a setting has no key of its own"),
            ("a change-rule row of no field", changed(changeRule=[{"field": "z", "setting": "diff"}]),
             "the change rule's row (z, diff) names no field and setting"),
            ("a change-rule row of no setting", changed(changeRule=[{"field": "a", "setting": "a"}]),
             "the change rule's row (a, a) names no field and setting"),
            ("a change-rule row without its setting", changed(changeRule=[{"field": "a"}]),
             "the change rule's row (a, None) names no field and setting"),
            ("no change rule", changed(changeRule=None), "changeRule is not a list of objects"),
            ("a negative age limit", changed(maxAgeSeconds=-1), "maxAgeSeconds is not a whole number"),
            ("no age limit given", changed(maxAgeSeconds=None), "maxAgeSeconds is not a whole number"),
            ("a shown group of no field", changed(shown=[{"label": "x", "fields": ["zz"]}]),
             "the shown group x names no field"),
            ("a kind that is no object", {"kinds": [1]}, "a kind is not an object"),
            ("kinds that are no list", {"kinds": {"t": GOOD}}, "kinds is not a list"),
            ("no JSON", "{", "is not a description of the kinds"),
        ]
        for what, description, text in cases:
            with self.subTest(what):
                got = run(description)
                self.assertEqual(got.returncode, 1, got.stderr)
                self.assertEqual(got.stdout, "")
                lines = got.stderr.splitlines()
                self.assertEqual(len(lines), 1, got.stderr)
                self.assertTrue(lines[0].startswith("kinds: "), lines[0])
                self.assertIn(text, lines[0])


class BuildsDescription(unittest.TestCase):
    """The build's kinds.json, read back through kinds.py."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(BUILD, "kinds.json"), encoding="utf-8") as f:
            cls.rows = json.load(f)["kinds"]

    def fact(self, type_, name):
        got = subprocess.run([sys.executable, os.path.join(HERE, "kinds.py"), BUILD, type_,
                              name], capture_output=True, text=True, check=False)
        self.assertEqual((got.returncode, got.stderr), (0, ""), name)
        return got.stdout.removesuffix("\n")

    def test_every_fact_of_every_kind_as_written(self):
        self.assertEqual(list(kinds.load(BUILD)), [row["type"] for row in self.rows])
        for row in self.rows:
            with self.subTest(row["type"]):
                kind = kinds.kind(BUILD, row["type"])
                for name in ("dataId", "frameBytes", "recordBytes", "stampOffset",
                             "maxAgeSeconds"):
                    self.assertEqual(self.fact(row["type"], name), str(row[name]), name)
                self.assertEqual(self.fact(row["type"], "shipped"), str(row["shipped"]).lower())
                self.assertEqual(self.fact(row["type"], "fields"),
                                 "\n".join(f["name"] for f in row["fields"]))
                self.assertEqual(self.fact(row["type"], "shown"),
                                 "\n".join(f"{g['label']}\t{' '.join(g['fields'])}"
                                           for g in row["shown"]))
                self.assertEqual(kind.frame_is_record, row["frameIsRecord"])
                self.assertEqual([tuple(f) for f in kind.fields],
                                 [(f["name"], f["offset"], f["scaled"]) for f in row["fields"]])
                self.assertEqual(kind.settings, {s["key"]: s["default"] for s in row["settings"]})
                self.assertEqual(kind.change_rule,
                                 tuple((r["field"], r["setting"]) for r in row["changeRule"]))
                self.assertEqual(kind.max_age, row["maxAgeSeconds"])

    def test_the_meter_as_its_sources_state_it(self):
        meter = kinds.kind(BUILD, "power_7kq")
        facts = {n: self.fact("power_7kq", n)
                 for n in ("dataId", "frameBytes", "recordBytes", "stampOffset")}
        self.assertEqual(facts, {"dataId": "5151", "frameBytes": "248", "recordBytes": "255",
                                 "stampOffset": "248"})
        self.assertTrue(meter.frame_is_record)
        self.assertEqual([k.type for k in kinds.shipped(BUILD)], ["power_7kq"])
        self.assertEqual(meter.library, "power_7kq.so")
        self.assertEqual(len(meter.fields), 61)
        self.assertEqual(meter.fields[0], ("pa", 4, True))
        self.assertEqual(meter.fields[-1], ("lineEpt", 244, False))
        self.assertEqual(meter.settings, {"diff_v": 20.0, "diff_i": 20.0, "ct": 1.0})
        self.assertEqual(meter.change_rule, (("uaRms", "diff_v"), ("ubRms", "diff_v"),
                                             ("ucRms", "diff_v"), ("iaRms", "diff_i"),
                                             ("ibRms", "diff_i"), ("icRms", "diff_i")))
        self.assertEqual(meter.max_age, 60)
        self.assertEqual(self.fact("power_7kq", "shown").splitlines(),
                         ["voltage (V)\tuaRms ubRms ucRms", "current (A)\tiaRms ibRms icRms",
                          "active power (W)\tpa pb pc"])


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    BUILD = sys.argv.pop(1)
    unittest.main()
