#!/usr/bin/env python3
"""The kinds' facts in the prose (sizes, counts, names, data ids, setting
keys and defaults), written from the build's kinds.json between the lines
    <!-- kinds: BLOCK [TYPE]: begin -->  and  <!-- kinds: BLOCK [TYPE]: end -->
of README.md, DEVELOPERS.md and docs/*.md, so that no doc holds a number of
its own.

    kind_docs.py check BUILD        status 1, naming each file and block that
                                    differs, unless every block is what BUILD says
    kind_docs.py write BUILD        rewrites the blocks that differ (scripts/update-docs)
    kind_docs.py package BUILD OUT  the deployers' copy of docs/*.md in OUT: the
                                    shipped kinds only, in the blocks and in the
                                    tools' --help; a test kind named elsewhere
                                    is refused
"""
import difflib
import glob
import os
import re
import sys
import tempfile
import textwrap

import kinds as kinds_lib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARKER = re.compile(r"^<!-- kinds: ([a-z-]+)(?: ([A-Za-z0-9_]+))?: (begin|end) -->$")
HELP_BLOCK = re.compile(r"^<!-- \S+ --help: (begin|end) -->$")
WIDTH = 76


class DocError(Exception):
    """A doc whose blocks cannot be read or written, or that tells
    deployers of a kind they do not get."""


def _number(value):
    return f"{value:g}"


def _names(names):
    return textwrap.wrap(" ".join(f"`{n}`" for n in names), WIDTH, break_on_hyphens=False)


def _settings_text(kind):
    return ", ".join(f"`{k}` {_number(v)}" for k, v in kind.settings.items())


def _frame_text(kind):
    if kind.frame_is_record:
        return f"the record's bytes 0 to {kind.frame_bytes - 1}"
    return "a layout of the kind's own"


def table(kinds, _kind):
    lines = ["| kind | shipped | frame | record | values (scaled by `ct`) | data id | settings (default) |",
             "|---|---|---|---|---|---|---|"]
    for k in kinds.values():
        scaled = sum(f.scaled for f in k.fields)
        lines.append(f"| `{k.type}` | {'yes' if k.shipped else 'no'} | {k.frame_bytes} bytes, "
                     f"{_frame_text(k)} | {k.record_bytes} bytes | {len(k.fields)} ({scaled}) | "
                     f"{k.data_id} | {_settings_text(k) or '-'} |")
    return lines


def facts(_kinds, kind):
    return textwrap.wrap(
        f"`{kind.type}` in numbers: frames of {kind.frame_bytes} bytes, {len(kind.fields)} "
        f"values in a {kind.record_bytes}-byte record, data id {kind.data_id}, settings "
        f"{_settings_text(kind)} by default.", WIDTH)


def settings(_kinds, kind):
    return ["| key | default |", "|---|---|"] + [
        f"| `{k}` | {_number(v)} |" for k, v in kind.settings.items()]


def scaled(_kinds, kind):
    return _names(f.name for f in kind.fields if f.scaled)


def names(_kinds, kind):
    return _names(f.name for f in kind.fields) + [f"({len(kind.fields)} names, in record order)"]


def frame(_kinds, kind):
    return textwrap.wrap(
        f"A frame is {kind.frame_bytes} bytes, {_frame_text(kind)}: its first "
        f"{kinds_lib.DATA_ID_BYTES} bytes are replaced by the data id, bytes beyond "
        f"{kind.frame_bytes - 1} are not read, and a shorter frame is ignored (one line "
        f"on standard output names its length).", WIDTH)


def record(_kinds, kind):
    lines = [f"{kind.record_bytes} bytes, packed, little-endian, every value an IEEE 754 "
             f"single.", "",
             "| offset | size | field | scaled by `ct` |", "|---|---|---|---|",
             f"| 0 | {kinds_lib.DATA_ID_BYTES} | `dataId`, uint32: the device's data id | |"]
    lines += [f"| {f.offset} | {kinds_lib.FIELD_BYTES} | `{f.name}` |{' yes ' if f.scaled else ' '}|"
              for f in kind.fields]
    lines.append(f"| {kind.stamp_offset} | {kinds_lib.STAMP_BYTES} | `stamp`: local time of "
                 f"the round (`ttime`) | |")
    return lines


# What each block says: over all kinds (TYPE absent) or of one kind.
BLOCKS = {"table": (table, False), "facts": (facts, True), "settings": (settings, True),
          "scaled": (scaled, True), "names": (names, True), "frame": (frame, True),
          "record": (record, True)}


def doc_files(root):
    """The docs that may hold blocks, as paths relative to root."""
    docs = sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
    return [f for f in ("README.md", "DEVELOPERS.md") if os.path.exists(os.path.join(root, f))] + docs


def _render(kinds, name, type_, where):
    render, of_kind = BLOCKS[name]
    if of_kind != (type_ is not None):
        raise DocError(f"{where}: block '{name}' is " +
                       ("of one kind: name its type" if of_kind else "of all kinds: it takes no type"))
    if of_kind and type_ not in kinds:
        raise DocError(f"{where}: block '{name} {type_}' is of no kind here (there are "
                       f"{' '.join(kinds)})")
    return [line + "\n" for line in render(kinds, kinds.get(type_))]


def blocks(path, lines):
    """Each block of a doc's lines as (title, first, end, BLOCK, TYPE): the
    lines between its markers are lines[first:end]."""
    found, open_ = [], None
    for i, line in enumerate(lines):
        m = MARKER.match(line.rstrip("\n"))
        if not m:
            if line.startswith("<!-- kinds:"):
                raise DocError(f"{path}:{i + 1}: not a marker '<!-- kinds: BLOCK [TYPE]: begin -->' "
                               f"or '... end -->'")
            continue
        name, type_, edge = m.groups()
        title = name if type_ is None else f"{name} {type_}"
        if name not in BLOCKS:
            raise DocError(f"{path}:{i + 1}: no block '{name}' (there are {' '.join(BLOCKS)})")
        if edge == "begin":
            if open_:
                raise DocError(f"{path}:{i + 1}: block '{title}' begins inside '{open_[0]}'")
            open_ = (title, i + 1, name, type_)
        else:
            if not open_ or open_[0] != title:
                raise DocError(f"{path}:{i + 1}: block '{title}' ends where it did not begin")
            found.append((open_[0], open_[1], i, open_[2], open_[3]))
            open_ = None
    if open_:
        raise DocError(f"{path}:{open_[1]}: block '{open_[0]}' has no end line")
    return found


def rendered(kinds, path, lines):
    """The doc's lines with every block written from kinds, and the blocks
    that differed as (title, old lines, new lines)."""
    out, differ, at = [], [], 0
    for title, first, end, name, type_ in blocks(path, lines):
        new = _render(kinds, name, type_, f"{path}:{first}")
        out += lines[at:first] + new
        if lines[first:end] != new:
            differ.append((title, lines[first:end], new))
        at = end
    return out + lines[at:], differ


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.readlines()


def replace(path, lines):
    """Writes path anew beside it and renames it into place, so that a
    reader sees the old doc or the new one, never part of either."""
    fd, tmp = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.", dir=os.path.dirname(path) or ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.writelines(lines)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def check(root, kinds, build):
    """Lines naming each block that differs, with its diff; none when all hold."""
    report, count = [], 0
    for rel in doc_files(root):
        lines = _read(os.path.join(root, rel))
        count += len(blocks(rel, lines))
        for title, old, new in rendered(kinds, rel, lines)[1]:
            report.append(f"kind_docs: {rel}: block '{title}' is not what {build}/kinds.json "
                          f"describes; regenerate it: scripts/update-docs {build}\n")
            report += difflib.unified_diff(old, new, f"{rel} ({title})", f"{build}/kinds.json")
    if count == 0:
        raise DocError(f"no kinds block in {' '.join(doc_files(root))}: nothing to check")
    return report


def write(root, kinds):
    """Rewrites each doc whose blocks differ, once every doc's blocks could
    be read; the titles written."""
    changes = []
    for rel in doc_files(root):
        lines, differ = rendered(kinds, rel, _read(os.path.join(root, rel)))
        if differ:
            changes.append((rel, lines, [title for title, _, _ in differ]))
    for rel, lines, _ in changes:
        replace(os.path.join(root, rel), lines)
    return [f"{rel}: {title}" for rel, _, titles in changes for title in titles]


def package(root, kinds, out):
    """docs/*.md as deployers get them, in out: every block written from the
    shipped kinds, the lines of a tool's --help that name a test kind left
    out. A test kind named anywhere else is refused."""
    shipped = {t: k for t, k in kinds.items() if k.shipped}
    others = [t for t in kinds if t not in shipped]
    named = re.compile(r"\b(" + "|".join(map(re.escape, others)) + r")\b") if others else None
    os.makedirs(out, exist_ok=True)
    for rel in doc_files(root):
        if not rel.startswith("docs" + os.sep):
            continue
        lines, _ = rendered(shipped, rel, _read(os.path.join(root, rel)))
        kept, in_help = [], False
        for i, line in enumerate(lines):
            edge = HELP_BLOCK.match(line.rstrip("\n"))
            if edge:
                in_help = edge.group(1) == "begin"
            elif named and named.search(line):
                if in_help:
                    continue
                raise DocError(f"{rel}: a line names {named.search(line).group(1)}, a kind the "
                               f"package does not ship: say it in a kinds block, or in a tool's "
                               f"--help (\"{line.strip()[:60]}\")")
            kept.append(line)
        replace(os.path.join(out, os.path.basename(rel)), kept)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "write", "package") or \
            len(argv) != (4 if argv[1] == "package" else 3):
        sys.exit(__doc__)
    build = argv[2]
    kinds = kinds_lib.load(build)
    try:
        if argv[1] == "check":
            report = check(ROOT, kinds, build)
            sys.stdout.writelines(report)
            return 1 if report else 0
        if argv[1] == "write":
            for title in write(ROOT, kinds):
                print(f"kind_docs: wrote {title}")
            return 0
        package(ROOT, kinds, argv[3])
        return 0
    except (DocError, OSError) as e:
        print(f"kind_docs: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
