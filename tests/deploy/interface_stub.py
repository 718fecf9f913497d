#!/usr/bin/python3
"""interface_stub.py LIBRARY OUT.c OUT.map [NEWEST...]: C source and a
version script for a stub with LIBRARY's interface: each dynamic symbol it
defines, in its version node. A NEWEST (GLIBCXX_3.4.19) drops the nodes of
its name that come after it, with their symbols."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "unit-check"))
from unit_check.elf import Elf  # noqa: E402


def node_of(version):
    return version.rsplit("_", 1)[0]


def version_key(version):
    """GLIBCXX_3.4.9 before GLIBCXX_3.4.20: its own ordering, not the one unit-check is tested for."""
    node, _, number = version.rpartition("_")
    return node, [int(p) if p.isdigit() else -1 for p in number.split(".")]


def main(library, source, script, *newest):
    lib = Elf(library, library)
    limit = {node_of(v): version_key(v) for v in newest}
    kept = {v for v in lib.verdefs if node_of(v) not in limit or version_key(v) <= limit[node_of(v)]}
    nodes = {v: [] for v in sorted(kept, key=version_key)}
    plain = []
    for name, versions in sorted(lib.defined.items()):
        if not re.fullmatch(r"[\w.$]+", name) or name in lib.verdefs:  # a node's own symbol
            continue
        known = sorted((v for v in versions if v in nodes), key=version_key)
        if known:
            nodes[known[-1]].append(name)  # one definition each: its newest kept version
        elif None in versions:
            plain.append(name)
    with open(source, "w") as out:
        for i, name in enumerate(plain + [n for names in nodes.values() for n in names]):
            out.write(f'void p7_stub_{i}(void) __asm__("{name}");\nvoid p7_stub_{i}(void) {{}}\n')
    with open(script, "w") as out:
        for version, names in nodes.items():
            listed = f" global: {' '.join(f'{n};' for n in names)}" if names else ""
            out.write(f"{version} {{{listed} }};\n")
        if plain and not nodes:
            out.write(f"{{ global: {' '.join(f'{n};' for n in plain)} local: *; }};\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
