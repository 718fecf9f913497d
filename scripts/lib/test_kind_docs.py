#!/usr/bin/env python3
"""kind_docs.py on a small tree of its own: the blocks it writes hold until
a block or a kind changes, a fault in the markers is named with its line,
and the deployers' copy names no kind the package leaves out. ctest runs it.
    scripts/lib/test_kind_docs.py
"""
import copy
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kind_docs  # noqa: E402
import kinds  # noqa: E402
import test_kinds  # noqa: E402

SHIPPED = dict(copy.deepcopy(test_kinds.GOOD), type="m", shipped=True)
TEST_KIND = dict(copy.deepcopy(SHIPPED), type="t", shipped=False, dataId=10)

README = """# r
Prose before.
<!-- kinds: facts m: begin -->
<!-- kinds: facts m: end -->
Prose between.
<!-- kinds: table: begin -->
stale
<!-- kinds: table: end -->
Prose after.
"""
DOC = """# d
<!-- kinds: record m: begin -->
<!-- kinds: record m: end -->
<!-- tool --help: begin -->
```text
  m: 12-byte frames
  t: 12-byte frames
```
<!-- tool --help: end -->
"""


class Tree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.dir.name, "root")
        self.build = os.path.join(self.dir.name, "build")
        os.makedirs(os.path.join(self.root, "docs"))
        os.makedirs(self.build)
        self.put("README.md", README)
        self.put("docs/d.md", DOC)
        self.describe([SHIPPED, TEST_KIND])

    def tearDown(self):
        self.dir.cleanup()

    def put(self, rel, text):
        with open(os.path.join(self.root, rel), "w", encoding="utf-8") as f:
            f.write(text)

    def text(self, rel, root=None):
        with open(os.path.join(root or self.root, rel), encoding="utf-8") as f:
            return f.read()

    def describe(self, rows):
        with open(os.path.join(self.build, "kinds.json"), "w", encoding="utf-8") as f:
            json.dump({"kinds": rows}, f)
        self.kinds = kinds.load(self.build)

    def check(self):
        return "".join(kind_docs.check(self.root, self.kinds, self.build))


class Blocks(Tree):
    def test_written_blocks_hold_and_prose_stays(self):
        self.assertIn("block 'table'", self.check())
        self.assertEqual(kind_docs.write(self.root, self.kinds),
                         ["README.md: facts m", "README.md: table", "docs/d.md: record m"])
        self.assertEqual(self.check(), "")
        self.assertEqual(kind_docs.write(self.root, self.kinds), [])
        readme = self.text("README.md")
        for prose in ("Prose before.\n<!-- kinds: facts m: begin -->\n", "Prose between.\n",
                      "<!-- kinds: table: end -->\nProse after.\n"):
            self.assertIn(prose, readme)
        self.assertIn("frames of 12 bytes, 2 values in a 19-byte record, data id 9", readme)
        self.assertIn("| `t` | no |", readme)
        self.assertIn("| 8 | 4 | `b` | yes |", self.text("docs/d.md"))
        self.assertEqual(os.listdir(os.path.join(self.root, "docs")), ["d.md"])

    def test_an_edited_number_is_named_with_the_command(self):
        kind_docs.write(self.root, self.kinds)
        self.put("docs/d.md", self.text("docs/d.md").replace("| 8 | 4 | `b`", "| 9 | 4 | `b`"))
        report = self.check()
        self.assertIn(f"kind_docs: docs/d.md: block 'record m' is not what {self.build}/kinds.json "
                      f"describes; regenerate it: scripts/update-docs {self.build}\n", report)
        self.assertIn("-| 9 | 4 | `b`", report)
        self.assertNotIn("README.md", report)

    def test_a_changed_kind_fails_until_written(self):
        kind_docs.write(self.root, self.kinds)
        grown = copy.deepcopy(SHIPPED)
        grown.update(recordBytes=23, stampOffset=16, frameBytes=16)
        grown["fields"].append({"name": "c", "offset": 12, "scaled": False})
        self.describe([grown, TEST_KIND])
        report = self.check()
        for title in ("facts m", "table", "record m"):
            self.assertIn(f"block '{title}'", report)
        kind_docs.write(self.root, self.kinds)
        self.assertEqual(self.check(), "")
        self.assertIn("| 12 | 4 | `c` |", self.text("docs/d.md"))

    def test_faulty_markers_are_named_with_their_line(self):
        cases = [
            ("no such block", "<!-- kinds: sizes m: begin -->\n<!-- kinds: sizes m: end -->\n",
             "x.md:2: no block 'sizes'"),
            ("no end", "<!-- kinds: facts m: begin -->\n", "x.md:2: block 'facts m' has no end"),
            ("an end alone", "<!-- kinds: facts m: end -->\n",
             "x.md:2: block 'facts m' ends where it did not begin"),
            ("another's end", "<!-- kinds: facts m: begin -->\n<!-- kinds: names m: end -->\n",
             "x.md:3: block 'names m' ends where it did not begin"),
            ("nested", "<!-- kinds: facts m: begin -->\n<!-- kinds: names m: begin -->\n",
             "x.md:3: block 'names m' begins inside 'facts m'"),
            ("a misspelt marker", "<!-- kinds: facts m begin -->\n", "x.md:2: not a marker"),
            ("a kind's block without its type", "<!-- kinds: facts: begin -->\n<!-- kinds: facts: end -->\n",
             "x.md:2: block 'facts' is of one kind"),
            ("all kinds' block with a type", "<!-- kinds: table m: begin -->\n<!-- kinds: table m: end -->\n",
             "x.md:2: block 'table' is of all kinds"),
            ("a kind not built", "<!-- kinds: facts q: begin -->\n<!-- kinds: facts q: end -->\n",
             "x.md:2: block 'facts q' is of no kind here (there are m t)"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                self.put("docs/x.md", "# x\n" + text)
                with self.assertRaises(kind_docs.DocError) as raised:
                    kind_docs.write(self.root, self.kinds)
                self.assertIn(message.replace("x.md", os.path.join("docs", "x.md")), str(raised.exception))
                self.assertEqual(self.text("docs/x.md"), "# x\n" + text)
                self.assertEqual(self.text("README.md"), README)  # no doc written

    def test_no_block_at_all_is_a_failure(self):
        self.put("README.md", "# r\n")
        self.put("docs/d.md", "# d\n")
        with self.assertRaisesRegex(kind_docs.DocError, "no kinds block in README.md docs/d.md"):
            self.check()


class Package(Tree):
    def test_names_the_shipped_kinds_only(self):
        out = os.path.join(self.dir.name, "out")
        desk = DOC + "<!-- kinds: table: begin -->\n<!-- kinds: table: end -->\n"
        self.put("docs/d.md", desk)
        kind_docs.package(self.root, self.kinds, out)
        self.assertEqual(os.listdir(out), ["d.md"])  # README.md is not packaged
        doc = self.text("d.md", out)
        self.assertIn("  m: 12-byte frames\n```\n", doc)
        self.assertIn("| `m` | yes |", doc)
        self.assertNotRegex(doc, r"\bt\b")
        self.assertEqual(self.text("docs/d.md"), desk)

    def test_a_test_kind_outside_a_help_or_in_a_block_is_refused(self):
        out = os.path.join(self.dir.name, "out")
        for what, text, message in [
                ("in prose", "Try `t` on the desk.\n", "docs/d.md: a line names t, a kind the package"),
                ("its own block", "<!-- kinds: facts t: begin -->\n<!-- kinds: facts t: end -->\n",
                 "block 'facts t' is of no kind here (there are m)")]:
            with self.subTest(what):
                self.put("docs/d.md", DOC + text)
                with self.assertRaises(kind_docs.DocError) as raised:
                    kind_docs.package(self.root, self.kinds, out)
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
