"""Reading one file as the loader does: the attributes that old MIPS
toolchains leave in place of ABI flags, files that are no ELF or are cut
short, and files whose counts and offsets lie."""
import contextlib
import io
import os
import resource
import subprocess
import sys
import tempfile
import unittest

from unit_check import elf as elf_module
from unit_check.elf import Damaged, Elf, NotElf, NotRegular, file_attribute

from . import elfedit
from .fixtures import CC, RESET, Fixtures, MipsFiles, defining


class Attributes(unittest.TestCase):
    def test_the_fp_abi_among_other_attributes(self):
        # Tag 5 (odd: a string), tag 4 (Tag_GNU_MIPS_ABI_FP) = 3 (soft float), tag 8 = 200 (two bytes).
        self.assertEqual(file_attribute(b"\x05mips32\x00\x04\x03\x08\xc8\x01", 4), 3)
        self.assertEqual(file_attribute(b"\x08\xc8\x01\x04\x05", 4), 5)
        self.assertIsNone(file_attribute(b"\x08\x01", 4))


class Files(unittest.TestCase):
    def write(self, data):
        fd, path = tempfile.mkstemp()
        self.addCleanup(os.remove, path)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        return path

    def test_not_elf_and_cut_short(self):
        with open("/bin/sh", "rb") as f:
            program = f.read()
        for data, error in ((b"#!/bin/sh\n", NotElf), (b"", NotElf), (program[:64], Damaged),
                            (program[:len(program) // 2], Damaged)):
            with self.subTest(size=len(data)):
                with self.assertRaises(error):
                    Elf(self.write(data), "file")

    def test_only_regular_files_are_read(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, folder)
        os.mkfifo(f"{folder}/fifo")
        self.addCleanup(os.remove, f"{folder}/fifo")
        for path, why in ((f"{folder}/fifo", "a FIFO, not a file"), ("/dev/zero", "a device, not a file"),
                          (folder, "a folder, not a file")):
            with self.subTest(why):
                with self.assertRaises(NotRegular) as raised:
                    Elf(path, "file")
                self.assertEqual(raised.exception.strerror, why)


def read(elf):
    return (elf.needed, elf.soname, elf.verneeds, elf.verdefs, elf.defined, sorted(elf.undefined), elf.fp)


class Hostile(MipsFiles):
    """Edited plug-ins and libcs: what the loader refuses is damaged; what it
    never reads changes nothing."""

    @staticmethod
    def chain(tag, at, fmt, value):
        """Sets the field AT bytes into the first entry of the version table TAG."""
        return lambda d: elfedit.put(d, elfedit.table(d, tag) + at, fmt, value)

    # (files, edit, what it does, what the file is told to be: None where it reads as unedited)
    EDITS = [
        ("plugin.so libc.so.6", "e_phentsize 0", lambda d: elfedit.set_header(d, "phentsize", 0),
         "program header size 0, not the expected 32"),
        ("plugin.so libc.so.6", "e_phnum 0xffff", lambda d: elfedit.set_header(d, "phnum", 0xFFFF),
         "65535 program headers of 32 bytes"),
        ("plugin.so", "EI_CLASS 64", lambda d: elfedit.set_header(d, "class", 2),
         "not the expected 56"),
        ("plugin.so", "a NEEDED name past the strings", lambda d: elfedit.set_dynamic(d, elfedit.DT_NEEDED, 0xFFFF),
         "a NEEDED name at 65535 lies past the dynamic string table"),
        ("plugin.so", "DT_STRTAB in no segment", lambda d: elfedit.set_dynamic(d, elfedit.DT_STRTAB, 0x7FFF0000),
         "its DT_STRTAB address 0x7fff0000 is in no loaded segment"),
        ("plugin.so libc.so.6", "no section headers and a symbol count 0xffffffff",
         lambda d: (elfedit.sstrip(d), elfedit.set_dynamic(d, elfedit.DT_MIPS_SYMTABNO, 0xFFFFFFFF)),
         "4294967295 dynamic symbols of 16 bytes"),
        ("plugin.so", "vn_next past the end", chain(elfedit.DT_VERNEED, 12, "I", 0x7FFFFFF0),
         "its version need at "),
        ("libc.so.6", "vd_next past the end", chain(elfedit.DT_VERDEF, 16, "I", 0x7FFFFFF0),
         "its version definition at "),
        ("plugin.so", "vn_cnt 0xffff", chain(elfedit.DT_VERNEED, 2, "H", 0xFFFF), None),
        ("libc.so.6", "vd_cnt 0xffff", chain(elfedit.DT_VERDEF, 6, "H", 0xFFFF), None),
        ("plugin.so libc.so.6", "section headers past the end", lambda d: elfedit.set_header(d, "shoff", 0xFFFFFFF0),
         None),
        ("plugin.so libc.so.6", "a section count 0xffff", lambda d: elfedit.set_header(d, "shnum", 0xFFFF), None),
        ("plugin.so libc.so.6", "sh_link out of range", lambda d: elfedit.set_sections(d, "link", 0xFFFF), None),
        ("plugin.so libc.so.6", "sh_link to itself", lambda d: elfedit.set_sections(d, "link", -1), None),
        ("plugin.so libc.so.6", "section names past .shstrtab", lambda d: elfedit.set_sections(d, "name", 0xFFFFF),
         None),
        ("plugin.so libc.so.6", "sstripped", elfedit.sstrip, None),
    ]

    def test_edited_files(self):
        for name in ("plugin.so", "libc.so.6"):
            original = read(Elf(self.write(self.read(name)), name))
            for files, edit, apply, damaged in self.EDITS:
                if name not in files.split():
                    continue
                with self.subTest(name=name, edit=edit):
                    data = self.read(name)
                    apply(data)
                    path = self.write(data)
                    if damaged:
                        with self.assertRaises(Damaged) as raised:
                            Elf(path, name)
                        self.assertIn(damaged, str(raised.exception))
                    else:
                        self.assertEqual(read(Elf(path, name)), original)

    def test_what_is_read(self):
        plugin = Elf(self.write(self.read("plugin.so")), "plugin.so")
        self.assertEqual(plugin.needed, ["libc.so.6"])
        self.assertEqual(plugin.verneeds, {"libc.so.6": {"NODE_1", "NODE_2"}})
        self.assertIn(("p7_d", "NODE_2", False), plugin.undefined)
        self.assertEqual(plugin.defined, {"get_providers": {None}})
        libc = Elf(self.write(self.read("libc.so.6")), "libc.so.6")
        self.assertEqual((libc.soname, libc.verdefs), ("libc.so.6", {"NODE_1", "NODE_2"}))
        self.assertEqual(libc.defined["p7_d"], {"NODE_2"})

    def test_the_command_line_for_scripts(self):
        plugin, libc = self.write(self.read("plugin.so")), self.write(self.read("libc.so.6"), "libc")
        two = self.write(self.read("two.so"), "two.so")
        for path, query, lines in (
                (plugin, "needed", ["libc.so.6"]), (plugin, "versions", ["NODE_1", "NODE_2"]), (plugin, "interp", []),
                (plugin, "soname", []), (libc, "soname", ["libc.so.6"]),
                (two, "needed", ["libc.so.6", "libm.so.6"]), (two, "versions", ["M_1", "NODE_1"]),
                (plugin, "symbols", [f"{RESET} - -", "p7_c NODE_1 libc.so.6", "p7_d NODE_2 libc.so.6"]),
                (plugin, "defined", ["get_providers -"]),
                (libc, "defined", ["NODE_1 NODE_1", "NODE_2 NODE_2", "p7_c NODE_1", "p7_d NODE_2"])):
            with self.subTest(query, file=os.path.basename(path)):
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    self.assertEqual(elf_module.main(["elf", query, path]), 0)
                self.assertEqual(out.getvalue().splitlines(), lines)
        # No ELF file, a damaged one, no file, not a regular file, no such query: status 2 and one line.
        text = self.write(b"#!/bin/sh\necho\n", "text")
        cut = self.write(self.read("plugin.so")[:100], "cut.so")
        for args, line in ((["needed", text], f"elf-info: {text}: not an ELF file"),
                           (["versions", cut], f"elf-info: {cut}: damaged ELF file ("),
                           (["needed", text + ".none"], f"elf-info: {text}.none: cannot be read ("),
                           (["needed", "/dev/null"], "elf-info: /dev/null: cannot be read ("),
                           (["other", path], "usage: elf-info ")):
            with self.subTest(args=args):
                out, err = io.StringIO(), io.StringIO()
                with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                    self.assertEqual(elf_module.main(["elf", *args]), 2)
                self.assertEqual(out.getvalue(), "")
                self.assertEqual(len(err.getvalue().splitlines()), 1, err.getvalue())
                self.assertTrue(err.getvalue().startswith(line), err.getvalue())


TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def capped(*args, cap=3 << 29):
    """(status, standard output, standard error) of a tool run with at
    most CAP bytes of address space."""
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True, preexec_fn=limit)
    return done.returncode, done.stdout, done.stderr


class LargeFiles(MipsFiles):
    """A 3 GB file that starts like ELF (a disk image given by mistake) is
    read where its headers point, within 1.5 GB of memory."""

    def large(self, data, name):
        path = self.write(data, name)
        os.truncate(path, 3 << 30)  # sparse: no room taken
        return path

    def test_read_by_offset(self):
        header_only = self.large(self.read("plugin.so")[:52], "plugin.so")
        status, out, err = capped(f"{TOOLS}/elf-info", "needed", header_only)
        self.assertEqual((status, out), (2, ""), err)
        self.assertEqual(err, f"elf-info: {header_only}: damaged ELF file (no loadable segment)\n")
        status, out, err = capped(f"{TOOLS}/unit-check", header_only, self.make_root())
        self.assertEqual((status, out), (2, ""), err)
        self.assertEqual(err, f"unit-check: {header_only}: not a readable ELF file "
                              f"(damaged ELF file (no loadable segment))\n")

        whole = self.large(self.read("plugin.so"), "plugin.so")
        self.assertEqual(capped(f"{TOOLS}/elf-info", "needed", whole), (0, "libc.so.6\n", ""))
        root = self.make_root()
        os.truncate(f"{root}/lib/libc.so.6", 3 << 30)
        status, out, err = capped(f"{TOOLS}/unit-check", self.write(self.read("plugin.so"), "plugin.so"), root)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("unit-check: ok: ", out)
        with open(f"{root}/lib/libc.so.6", "r+b") as f:
            f.truncate(52)
            f.truncate(3 << 30)
        status, out, err = capped(f"{TOOLS}/unit-check", self.write(self.read("plugin.so"), "plugin.so"), root)
        self.assertEqual((status, err), (1, ""), out)
        self.assertIn("/lib/libc.so.6 (damaged ELF file (no loadable segment))", out)


class Notes(MipsFiles):
    """Which build a file is: the release note and the GNU build id, read from
    PT_NOTE and held to it."""

    def test_release_and_build_id(self):
        noted = Elf(self.write(self.read("noted.so")), "noted.so")
        self.assertEqual(noted.release, "2.3.4")
        self.assertRegex(noted.build_id or "", r"^[0-9a-f]{40}$")
        data = self.read("noted.so")
        elfedit.sstrip(data)
        stripped = Elf(self.write(data), "noted.so")
        self.assertEqual((stripped.release, stripped.build_id), (noted.release, noted.build_id))
        self.assertIsNone(Elf(self.write(self.read("libc.so.6")), "libc.so.6").release)

    def test_a_release_is_printed_on_one_line(self):
        data = self.read("noted.so")
        at = data.index(b"power_7kq\0") + 12  # the release
        data[at:at + 5] = b"2\n\x1b.4"
        path = self.write(data, "noted.so")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(elf_module.main(["elf-info", "release", path]), 0)
        self.assertRegex(out.getvalue(), r"^2\\n\\x1b\.4 [0-9a-f]{40}\n$")

    def test_a_note_past_its_segment_is_damage(self):
        data = self.read("noted.so")
        at = data.index(b"power_7kq\0") - 12  # the note's header
        elfedit.put(data, at + 4, "I", 0x7FFFFFF0)  # its description's size
        with self.assertRaises(Damaged) as raised:
            Elf(self.write(data), "noted.so")
        self.assertIn("runs past its PT_NOTE segment", str(raised.exception))


class PropertyNotes(Fixtures):
    """A 64-bit file's property note is aligned to 8: its description, and
    its end, lie where the loader finds them."""

    def test_notes_aligned_to_8(self):
        x86 = subprocess.run([CC, "-dumpmachine"], capture_output=True, text=True).stdout.startswith("x86_64")
        if not x86:
            self.skipTest("property notes of 8 bytes' alignment are made here by x86-64's -fcf-protection")
        path = self.compile("property.so", defining("p7_x"), "-shared", "-fcf-protection=full", "-Wl,--build-id=sha1",
                            "-Wl,-z,separate-code")
        with open(path, "rb") as f:
            data = f.read()
        self.assertIn(b"GNU\0\x02\0\0\xc0", data, "no x86 feature property in the fixture")
        status, out, err = capped(f"{TOOLS}/elf-info", "release", path)
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"^- [0-9a-f]{40}\n$")
