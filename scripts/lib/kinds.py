#!/usr/bin/env python3
"""The build's description of its device kinds (BUILD/kinds.json, written by
kind-info from the kinds' own tables), so that no script repeats a size, a
data id or a field name.

    kinds.py BUILD TYPE FACT
prints one fact of kind TYPE: dataId, frameBytes, recordBytes, stampOffset,
maxAgeSeconds, shipped (true or false);
`fields` (the names in record order, one a line) or `shown` (one group a
line: its label, a tab, its names separated by spaces).

A description that contradicts itself is believed in nothing: fields off
the record's values or on one another, a stamp that is not last, a frame
that is the record but not its length, a type described twice, a size
devhost would not take, a change-rule row naming no field or setting of
the kind. Whatever is asked, the answer is then one line
naming the fault and status 1.
"""
import json
import os
import struct
import sys
from typing import NamedTuple


class KindsError(SystemExit):
    """A missing or malformed description, or no such kind: ends a script
    with the message and status 1 unless caught."""

    def __init__(self, message):
        super().__init__(f"kinds: {message}")


class Field(NamedTuple):
    name: str
    offset: int
    scaled: bool


class Group(NamedTuple):
    label: str
    fields: tuple


class Kind(NamedTuple):
    type: str  # also the word of its library, TYPE.so
    shipped: bool  # the package ships it
    data_id: int
    frame_bytes: int
    frame_is_record: bool  # a frame is the record's bytes up to its stamp
    record_bytes: int
    stamp_offset: int
    fields: tuple  # of Field, in record order
    settings: dict  # key: default
    change_rule: tuple  # of (field, setting): a round is changed when a field moved by its setting
    max_age: int  # seconds a value query answers from the last round; 0: no limit
    shown: tuple  # of Group

    @property
    def library(self):
        return f"{self.type}.so"

    def field(self, name):
        for f in self.fields:
            if f.name == name:
                return f
        raise KindsError(f"{self.type} has no field {name}")

    def values(self, data):
        """Every field's value in `data` (a record, or a frame that is the
        record up to its stamp), by name in record order."""
        return {f.name: struct.unpack_from("<f", data, f.offset)[0] for f in self.fields}

    def value_bytes(self, data):
        """The bytes of every field's value in `data`, in record order: what
        tells two records' values apart, bit for bit."""
        return b"".join(bytes(data[f.offset:f.offset + 4]) for f in self.fields)


# A record starts with its 32-bit data id and ends with its stamp, a 7-byte
# ttime; every field between them is a single float.
DATA_ID_BYTES = 4
STAMP_BYTES = 7
FIELD_BYTES = 4
# What devhost takes: --frame-size and --data-id (tools/devhost/options.cpp).
MOST_BYTES = 65536
MOST_DATA_ID = 2**31 - 1
# An age limit is an int of the kind's table.
MOST_AGE = 2**31 - 1


def _kind(row):
    """One row of kinds.json as a Kind, or ValueError naming what in it
    contradicts what a kind is."""
    if not isinstance(row, dict):
        raise ValueError("a kind is not an object")
    type_ = row.get("type")
    if not isinstance(type_, str) or not type_:
        raise ValueError("a kind has no type")

    def bad(what):
        return ValueError(f"{type_}: {what}")

    def number(key, least, most):
        value = row.get(key)
        if type(value) is not int or not least <= value <= most:
            raise bad(f"{key} is not a whole number from {least} to {most}")
        return value

    def listed(key):
        value = row.get(key)
        if not isinstance(value, list) or not all(isinstance(v, dict) for v in value):
            raise bad(f"{key} is not a list of objects")
        return value

    frame_is_record = row.get("frameIsRecord")
    if type(frame_is_record) is not bool:
        raise bad("frameIsRecord is not true or false")
    shipped = row.get("shipped")
    if type(shipped) is not bool:
        raise bad("shipped is not true or false")
    least_record = DATA_ID_BYTES + FIELD_BYTES + STAMP_BYTES
    kind = Kind(
        type=type_, shipped=shipped, data_id=number("dataId", 0, MOST_DATA_ID),
        frame_bytes=number("frameBytes", 1, MOST_BYTES), frame_is_record=frame_is_record,
        record_bytes=number("recordBytes", least_record, MOST_BYTES),
        stamp_offset=number("stampOffset", 0, MOST_BYTES),
        fields=tuple(Field(f.get("name"), f.get("offset"), f.get("scaled"))
                     for f in listed("fields")),
        settings={s.get("key"): s.get("default") for s in listed("settings")},
        change_rule=tuple((r.get("field"), r.get("setting")) for r in listed("changeRule")),
        max_age=number("maxAgeSeconds", 0, MOST_AGE),
        shown=tuple(Group(g.get("label"), g.get("fields")) for g in listed("shown")))
    if kind.stamp_offset + STAMP_BYTES != kind.record_bytes:
        raise bad(f"the stamp at {kind.stamp_offset} is not the last {STAMP_BYTES} bytes "
                  f"of a {kind.record_bytes}-byte record")
    if kind.frame_is_record and kind.frame_bytes != kind.stamp_offset:
        raise bad(f"a frame is the record up to its stamp, {kind.stamp_offset} bytes, "
                  f"not {kind.frame_bytes}")
    if not kind.fields:
        raise bad("no field")
    for f in kind.fields:
        if not isinstance(f.name, str) or not f.name or type(f.scaled) is not bool:
            raise bad("a field has no name or no scaled flag")
        if (type(f.offset) is not int or f.offset < DATA_ID_BYTES
                or f.offset + FIELD_BYTES > kind.stamp_offset):
            raise bad(f"field {f.name} at {f.offset} lies outside the record's values "
                      f"({DATA_ID_BYTES} to {kind.stamp_offset})")
    if len({f.name for f in kind.fields}) != len(kind.fields):
        raise bad("a field name is given twice")
    by_offset = sorted(kind.fields, key=lambda f: f.offset)
    for a, b in zip(by_offset, by_offset[1:]):
        if a.offset + FIELD_BYTES > b.offset:
            raise bad(f"fields {a.name} at {a.offset} and {b.name} at {b.offset} "
                      f"share bytes ({FIELD_BYTES} each)")
    if len(kind.settings) != len(listed("settings")) or any(
            not isinstance(k, str) or not k or type(v) not in (int, float)
            for k, v in kind.settings.items()):
        raise bad("a setting has no key of its own or no number as its default")
    names = {f.name for f in kind.fields}
    for field, setting in kind.change_rule:
        if field not in names or setting not in kind.settings:
            raise bad(f"the change rule's row ({field}, {setting}) names no field "
                      f"and setting of the kind")
    for g in kind.shown:
        if not isinstance(g.label, str) or not isinstance(g.fields, list) or not g.fields:
            raise bad("a shown group has no label or no fields")
        if any(n not in names for n in g.fields):
            raise bad(f"the shown group {g.label} names no field of the kind")
    return kind._replace(settings={k: float(v) for k, v in kind.settings.items()},
                         shown=tuple(g._replace(fields=tuple(g.fields)) for g in kind.shown))


def load(build):
    """Every kind of BUILD's kinds.json by type, in the build's order."""
    path = os.path.join(build, "kinds.json")
    try:
        with open(path, encoding="utf-8") as f:
            rows = json.load(f)["kinds"]
        kinds = {}
        if not isinstance(rows, list):
            raise ValueError("kinds is not a list")
        for row in rows:
            kind = _kind(row)
            if kind.type in kinds:
                raise ValueError(f"{kind.type} is described twice")
            kinds[kind.type] = kind
    except FileNotFoundError:
        raise KindsError(f"{path} is missing: build it first "
                         f"(cmake --build {build} --target kinds_json)") from None
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
        raise KindsError(f"{path} is not a description of the kinds ({e}): build it first "
                         f"(cmake --build {build} --target kinds_json)") from None
    if not kinds:
        raise KindsError(f"{path} describes no kind: build it first")
    return kinds


def kind(build, type_):
    kinds = load(build)
    if type_ not in kinds:
        raise KindsError(f"no kind {type_} in {os.path.join(build, 'kinds.json')} "
                         f"(it has {' '.join(kinds)})")
    return kinds[type_]


def shipped(build):
    """The kinds of BUILD that the package ships, in the build's order."""
    return [k for k in load(build).values() if k.shipped]


def fact(k, name):
    """One fact of kind `k` as text, for the shell."""
    scalars = {"dataId": k.data_id, "frameBytes": k.frame_bytes,
               "recordBytes": k.record_bytes, "stampOffset": k.stamp_offset,
               "maxAgeSeconds": k.max_age}
    if name in scalars:
        return str(scalars[name])
    if name == "shipped":
        return "true" if k.shipped else "false"
    if name == "fields":
        return "\n".join(f.name for f in k.fields)
    if name == "shown":
        return "\n".join(f"{g.label}\t{' '.join(g.fields)}" for g in k.shown)
    raise KindsError(f"no fact {name} (dataId frameBytes recordBytes stampOffset maxAgeSeconds shipped "
                     "fields shown)")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    print(fact(kind(sys.argv[1], sys.argv[2]), sys.argv[3]))
