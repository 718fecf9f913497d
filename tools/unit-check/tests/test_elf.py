"""Reading one file: the attributes that old MIPS toolchains leave in place
of ABI flags, and files that are no ELF or are cut short."""
import os
import tempfile
import unittest

from unit_check.elf import Damaged, Elf, NotElf, file_attribute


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
