#!/usr/bin/env python3
"""The build's description of its device kinds (BUILD/kinds.json, written by
kind-info from the kinds' own tables), so that no script repeats a size, a
data id or a field name.

    kinds.py BUILD TYPE FACT
prints one fact of kind TYPE: dataId, frameBytes, recordBytes, stampOffset;
`fields` (the names in record order, one a line) or `shown` (one group a
line: its label, a tab, its names separated by spaces).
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
    type: str
    data_id: int
    frame_bytes: int
    record_bytes: int
    stamp_offset: int
    fields: tuple  # of Field, in record order
    settings: dict  # key: default
    shown: tuple  # of Group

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


def _kind(row):
    def number(key):
        value = row.get(key)
        if type(value) is not int or value < 0:
            raise ValueError(f"{key} is not a count")
        return value

    kind = Kind(
        type=row["type"], data_id=number("dataId"), frame_bytes=number("frameBytes"),
        record_bytes=number("recordBytes"), stamp_offset=number("stampOffset"),
        fields=tuple(Field(f["name"], f["offset"], f["scaled"]) for f in row["fields"]),
        settings={s["key"]: float(s["default"]) for s in row["settings"]},
        shown=tuple(Group(g["label"], tuple(g["fields"])) for g in row["shown"]))
    names = {f.name for f in kind.fields}
    if not isinstance(kind.type, str) or not kind.fields or len(names) != len(kind.fields):
        raise ValueError("a kind needs a type and distinct field names")
    if any(type(f.offset) is not int or not 4 <= f.offset <= kind.stamp_offset - 4
           for f in kind.fields) or kind.stamp_offset > kind.record_bytes:
        raise ValueError(f"{kind.type}: a field lies outside its record's values")
    if any(n not in names for g in kind.shown for n in g.fields):
        raise ValueError(f"{kind.type}: a shown group names no field of the kind")
    return kind


def load(build):
    """Every kind of BUILD's kinds.json by type, in the build's order."""
    path = os.path.join(build, "kinds.json")
    try:
        with open(path, encoding="utf-8") as f:
            rows = json.load(f)["kinds"]
        kinds = {}
        for row in rows:
            kind = _kind(row)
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


def fact(k, name):
    """One fact of kind `k` as text, for the shell."""
    scalars = {"dataId": k.data_id, "frameBytes": k.frame_bytes,
               "recordBytes": k.record_bytes, "stampOffset": k.stamp_offset}
    if name in scalars:
        return str(scalars[name])
    if name == "fields":
        return "\n".join(f.name for f in k.fields)
    if name == "shown":
        return "\n".join(f"{g.label}\t{' '.join(g.fields)}" for g in k.shown)
    raise KindsError(f"no fact {name} (dataId frameBytes recordBytes stampOffset fields shown)")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    print(fact(kind(sys.argv[1], sys.argv[2]), sys.argv[3]))
