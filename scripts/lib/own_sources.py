#!/usr/bin/env python3
"""Writes the entries of a compile_commands.json whose source file lies in
one of the project's own folders (paths below ROOT, such as kinds/power_1ph)
to a new compilation database, and prints those source files, one a line.
Test programs (NAME_test.cpp, which a kind's folder holds beside its code)
are left out, as the tests folder is.

usage: own_sources.py COMPILE_COMMANDS.json ROOT OUT.json FOLDER...
"""
import json
import os
import sys

source, root, out, folders = sys.argv[1], sys.argv[2], sys.argv[3], set(sys.argv[4:])
entries = json.load(open(source))


def in_folders(path):
    rel = os.path.relpath(path, root)
    return (not rel.endswith("_test.cpp")
            and any(rel.startswith(folder.rstrip("/") + os.sep) for folder in folders))


# A source built into two targets (devhost and a test's variant of it) is
# analysed once.
own, seen = [], set()
for e in entries:
    path = os.path.join(e["directory"], e["file"])
    if in_folders(path) and path not in seen:
        seen.add(path)
        own.append(e)
json.dump(own, open(out, "w"), indent=1)
for e in own:
    print(e["file"])
