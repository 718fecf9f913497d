"""What unit-check answers on small roots, each with one fault."""
import os
import shutil

from .fixtures import LOADER, Fixtures


class Loads(Fixtures):
    def test_a_whole_unit_loads(self):
        status, lines = self.check(self.path("plugin.so"), self.make_root())
        self.assertEqual(status, 0, lines)
        self.assertLine(lines, "unit-check: ok: ")
        self.assertLine(lines, f"loader {LOADER}")
        self.assertLine(lines, "2 host operations left to the controller program")

    def test_glob_characters_in_the_root_are_its_name(self):
        status, lines = self.check(self.path("plugin.so"), self.make_root("br[ac]ket"))
        self.assertEqual(status, 0, lines)

    def test_the_host_inside_the_root_is_read_there(self):
        root = self.make_root()
        os.makedirs(f"{root}/opt/qtx/bin")
        os.makedirs(f"{root}/X")
        shutil.copy(self.host("host", "new"), f"{root}/X/qtxd-1.0")
        os.symlink("/X/qtxd-1.0", f"{root}/opt/qtx/bin/qtxd")  # nothing there on this machine
        status, lines = self.check(self.path("plugin.so"), root, f"{root}/opt/qtx/bin/qtxd")
        self.assertEqual(status, 0, lines)
        self.assertLine(lines, "resolve from /opt/qtx/bin/qtxd -> /X/qtxd-1.0 in the unit")


class Refuses(Fixtures):
    def test_library_symbols_resolve_from_the_units_copies_without_a_host(self):
        status, lines = self.check(self.path("plugin-old.so"), self.make_root())
        self.assertEqual(status, 1, lines)
        self.assertTrue(lines[0].startswith("problem: std::string ABI: the plug-in uses the old"), lines)
        self.assertLine(lines[:1], "the unit's libjson.so.1 (/opt/json/libjson.so.1) uses the C++11")
        self.assertLine(lines[:1], "P7_STRING_ABI=new")
        self.assertLine(lines, "    Json::Value::asString() const (_ZNK4Json5Value8asStringEv): the unit's "
                               "libjson.so.1 has Json::Value::asString[abi:cxx11]() const")

    def test_a_host_of_the_other_abi_leads_with_the_abi_and_folds_the_twins(self):
        root = self.make_root()
        status, lines = self.check(self.path("plugin.so"), root, self.host("host-old", "old"))
        self.assertEqual(status, 1, lines)
        self.assertTrue(lines[0].endswith("build the plug-in with P7_STRING_ABI=old"), lines)
        self.assertEqual(len([l for l in lines if l.startswith("problem: ")]), 1, lines)
        self.assertLine(lines, "    QTXVDevice::IsSupportDevice(std::__cxx11::string const&) const")

    def test_the_libraries_own_needs_are_followed(self):
        root = self.make_root()
        os.remove(f"{root}/lib/libdep.so.1")
        status, lines = self.check(self.path("plugin.so"), root)
        self.assertEqual(status, 1, lines)
        self.assertLine(lines, "problem: libdep.so.1: needed by libjson.so.1 (/opt/json/libjson.so.1), "
                               "not in the unit's library folders")

    def test_a_missing_library_names_what_is_in_its_place(self):
        root = self.make_root()
        os.rename(f"{root}/opt/json/libjson.so.1", f"{root}/opt/json/libjson.so.0")
        status, lines = self.check(self.path("plugin.so"), root)
        self.assertEqual(status, 1, lines)
        self.assertLine(lines, "; the unit has /opt/json/libjson.so.0 in its place")

    def test_a_library_linked_to_this_machines_copy_is_missing(self):
        root = self.make_root()
        os.remove(f"{root}/lib/libc.so.6")
        desk = self.path("libc.so.6")  # a good libc on this machine, none in the unit there
        os.symlink(desk, f"{root}/lib/libc.so.6")
        status, lines = self.check(self.path("plugin.so"), root)
        self.assertEqual(status, 1, lines)
        self.assertLine(lines, f"/lib/libc.so.6 (a link to {desk}, which is not in the unit)")

    def test_an_empty_runpath_entry_among_others(self):
        plugin = self.plugin("plugin-runpath.so", "new", "-Wl,-rpath,/opt/x:", "-Wl,--enable-new-dtags")
        status, lines = self.check(plugin, self.make_root())
        self.assertEqual(status, 1, lines)
        self.assertLine(lines, "problem: RUNPATH [/opt/x:] has an empty entry")

    def test_a_cut_libc_is_damaged(self):
        root = self.make_root()
        with open(self.path("libc.so.6"), "rb") as f:
            head = f.read(os.path.getsize(self.path("libc.so.6")) // 2)
        with open(f"{root}/lib/libc.so.6", "wb") as f:
            f.write(head)
        status, lines = self.check(self.path("plugin.so"), root)
        self.assertEqual(status, 1, lines)
        self.assertLine(lines, "/lib/libc.so.6 (damaged ELF file (cut short")
        self.assertFalse(any("defines no symbol versions" in l for l in lines), lines)

    def test_a_loader_must_be_an_elf_file_of_the_unit(self):
        for name, make in (("a link out of the root", lambda p: os.symlink("/lib/ld-2.36.so", p)),
                           ("a text file", lambda p: shutil.copy(__file__, p)),
                           ("a folder", os.mkdir)):
            with self.subTest(name):
                root = self.make_root()
                os.remove(root + LOADER)
                make(root + LOADER)
                status, lines = self.check(self.path("plugin.so"), root)
                self.assertEqual(status, 1, lines)
                self.assertLine(lines, "problem: loader: ")


class BadInput(Fixtures):
    def test_arguments_that_are_no_plug_in(self):
        root = self.make_root()
        program = self.compile("program", "void _start(void) {}\n", "-pie")
        os.makedirs(self.path("folder.so"), exist_ok=True)
        for plugin, why in ((self.path("folder.so"), "a folder, not a file"),
                            (program, "a program (position-independent executable), not a plug-in"),
                            (self.path("libdep.so.1"), "exports no get_providers"),
                            (self.path("nothing.so"), "no such file")):
            with self.subTest(why):
                status, lines = self.check(plugin, root)
                self.assertEqual(status, 2, lines)
                self.assertLine(lines, why)

    def test_a_host_neither_here_nor_in_the_unit(self):
        status, lines = self.check(self.path("plugin.so"), self.make_root(), "/no/such/qtxd")
        self.assertEqual(status, 2, lines)
        self.assertLine(lines, "/no/such/qtxd: no such file here or in ")

    def test_usage(self):
        self.assertEqual(self.check("--help")[0], 0)
        for args in ((), (self.path("plugin.so"),), ("a", "b", "c", "d")):
            with self.subTest(args):
                status, lines = self.check(*args)
                self.assertEqual(status, 2)
                self.assertLine(lines, "usage: unit-check PLUGIN.so ROOTFS [HOST_PROGRAM]")
