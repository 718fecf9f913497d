"""What unit-check answers on small roots, each with one fault."""
import errno
import os
import shutil
import subprocess
import sys
from unittest import mock

from unit_check import names, unit

from . import elfedit
from .fixtures import AS_STRING, LOADER, RESET, SUPPORTS, Fixtures, MipsFiles, calling, defining

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "unit-check")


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


class Hostile(Fixtures):
    """Files and configurations that would make the check wait, loop or guess."""

    def test_a_fifo_is_told_of_not_waited_on(self):
        for where, status, text in (("PLUGIN", 2, "plugin.so: a FIFO, not a file"),
                                    ("HOST_PROGRAM", 2, "/opt/qtxd: a FIFO, not a file"),
                                    ("/lib/libdep.so.1", 1, "the unit has only /lib/libdep.so.1 (a FIFO, not a file)"),
                                    (LOADER, 1, f"the unit's {LOADER}: a FIFO, not a file"),
                                    ("/etc/ld.so.conf", 1, "problem: /etc/ld.so.conf: cannot be read (a FIFO, not a file)")):
            with self.subTest(where):
                root = self.make_root()
                plugin, args = self.path("plugin.so"), []
                if where == "PLUGIN":
                    plugin = os.path.join(root, "plugin.so")
                    os.mkfifo(plugin)
                elif where == "HOST_PROGRAM":
                    os.mkfifo(f"{root}/opt/qtxd")
                    args = [f"{root}/opt/qtxd"]
                else:
                    os.remove(root + where)
                    os.mkfifo(root + where)
                status_, lines = self.check(plugin, root, *args)
                self.assertEqual(status_, status, lines)
                self.assertLine(lines, text)

    def test_ld_so_conf_includes_end(self):
        def chain(root, n):  # ld.so.conf includes c1.conf, which includes c2.conf ... cN names /opt/json
            os.remove(f"{root}/etc/ld.so.conf.d/json.conf")
            for i in range(n):
                with open(f"{root}/etc/ld.so.conf.d/c{i}.inc", "w") as f:
                    f.write(f"include c{i + 1}.inc\n" if i + 1 < n else "/opt/json\n")
            with open(f"{root}/etc/ld.so.conf", "w") as f:
                f.write("include /etc/ld.so.conf.d/c0.inc\n")

        def itself(root):
            with open(f"{root}/etc/ld.so.conf", "a") as f:
                f.write("include /etc/ld.so.conf\ninclude ld.so.conf.d/*.conf\n")
            for name in ("json.conf", "a.conf", "b.conf", "c.conf"):  # each includes all: 4^8 reads unless read once
                with open(f"{root}/etc/ld.so.conf.d/{name}", "a") as f:
                    f.write("include *.conf\n")

        def large(root):
            with open(f"{root}/etc/ld.so.conf", "w") as f:
                f.write("/opt/json\n" + "/x\n" * (unit.CONF_LIMIT // 3))

        for name, make, problem in (("includes itself", itself, None), ("8 deep", lambda r: chain(r, 8), None),
                                    ("10 deep", lambda r: chain(r, 10), "included more than 8 deep: not read"),
                                    ("too large", large, f"/etc/ld.so.conf: larger than {unit.CONF_LIMIT} bytes")):
            with self.subTest(name):
                root = self.make_root()
                make(root)
                status, lines = self.check(self.path("plugin.so"), root)
                self.assertEqual(status, 1 if problem else 0, lines)
                if problem:
                    self.assertLine(lines, problem)

    def test_a_folder_that_cannot_be_read_is_bad_input(self):
        listdir = os.listdir
        for folder in ("", "/usr/lib"):
            with self.subTest(folder or "ROOTFS"):
                root = self.make_root()
                os.makedirs(f"{root}/usr/lib")

                def refuse(path, refused=root + folder):
                    if os.path.abspath(path) == refused:
                        raise PermissionError(13, "Permission denied", path)
                    return listdir(path)

                with mock.patch("os.listdir", refuse):
                    status, lines = self.check(self.path("plugin.so"), root)
                self.assertEqual((status, lines), (2, [f"unit-check: {root}{folder}: cannot be read "
                                                       f"(Permission denied)"]))

    def test_arguments_are_taken_as_given(self):
        status, lines = self.check(self.path("plugin.so"), self.make_root(), "")
        self.assertEqual(status, 2, lines)
        self.assertLine(lines, "HOST_PROGRAM is an empty path")
        status, lines = self.check(self.path("plugin.so"), self.make_root("two\nlines"))
        self.assertEqual(status, 0, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertLine(lines, "/two\\nlines: loader ")

    def test_an_answer_that_cannot_be_written(self):
        """A full standard output (/dev/full) or a closed one (>&-): one line and status 2."""
        elf_info = os.path.join(os.path.dirname(SCRIPT), "elf-info")
        for tool, args in (("unit-check", [SCRIPT, self.path("plugin.so"), self.make_root()]),
                           ("elf-info", [elf_info, "needed", self.path("plugin.so")])):
            for output, close in (("full", False), ("closed", True)):
                with self.subTest(tool, output=output), open("/dev/full", "w") as full:
                    run = subprocess.run([sys.executable, *args], stdout=full, stderr=subprocess.PIPE, text=True,
                                         preexec_fn=(lambda: os.close(1)) if close else None)
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertRegex(run.stderr, rf"^{tool}: cannot write the answer \([^\n]+\)\n$")
                    if close:
                        self.assertIn("standard output is closed", run.stderr)

    def test_a_stripped_plugin_is_judged_as_it_was(self):
        with open(self.path("plugin.so"), "rb") as f:
            data = bytearray(f.read())
        elfedit.sstrip(data)
        with open(self.path("stripped.so"), "wb") as f:
            f.write(data)
        root = self.make_root()
        expected = self.check(self.path("plugin.so"), root)
        self.assertEqual(self.check(self.path("stripped.so"), root),
                         (expected[0], [l.replace("plugin.so", "stripped.so") for l in expected[1]]))


class Versions(Fixtures):
    def test_versions_and_their_symbols(self):
        unversioned = self.lib("libc-plain.so", defining("p7_c"), "-Wl,-soname,libc.so.6")
        other = self.lib("libc-other.so", defining("p7_other"), "-Wl,-soname,libc.so.6",
                         script="NODE_1 { global: p7_other; local: *; };")
        for libc, text in ((unversioned, "problem: libc.so.6: the plug-in needs NODE_1 (for p7_c); the unit's "
                                         "/lib/libc.so.6 defines no symbol versions"),
                           (other, "problem: undefined: p7_c@NODE_1: the unit's libc.so.6 (/lib/libc.so.6) does "
                                   "not define it")):
            with self.subTest(text):
                root = self.make_root()
                shutil.copy(libc, f"{root}/lib/libc.so.6")
                status, lines = self.check(self.path("plugin.so"), root)
                self.assertEqual(status, 1, lines)
                self.assertLine(lines, text)

    def test_a_librarys_own_version_needs(self):
        newer = self.lib("libc-newer.so", defining("p7_c", "p7_c2"), "-Wl,-soname,libc.so.6",
                         script="NODE_1 { global: p7_c; local: *; }; NODE_2 { global: p7_c2; } NODE_1;")
        json = self.lib("libjson-newer.so", defining(AS_STRING["new"]) + 'extern void p7_c2(void);\n'
                        'void use(void) { p7_c2(); }\n', newer, "-Wl,-soname,libjson.so.1")
        root = self.make_root()
        shutil.copy(json, f"{root}/opt/json/libjson.so.1")
        status, lines = self.check(self.path("plugin.so"), root)
        self.assertEqual(status, 1, lines)
        self.assertLine(lines, "problem: libc.so.6: libjson.so.1 (/opt/json/libjson.so.1) needs NODE_2 (for p7_c2); "
                               "the unit's /lib/libc.so.6 defines NODE up to NODE_1")

    def test_versions_in_the_order_of_their_numbers(self):
        self.assertEqual(sorted(["GLIBCXX_3.4.20", "CXXABI_1.3.9", "GLIBCXX_3.4.9", "GLIBCXX_3.4", "CXXABI_1.3.10",
                                 "GLIBC_PRIVATE", "GLIBC_2.0"], key=names.version_key),
                         ["CXXABI_1.3.9", "CXXABI_1.3.10", "GLIBC_2.0", "GLIBC_PRIVATE", "GLIBCXX_3.4", "GLIBCXX_3.4.9",
                          "GLIBCXX_3.4.20"])


class SearchOrder(Fixtures):
    def test_rpath_and_runpath_in_the_loaders_order(self):
        """The folders, as the answer for a missing library lists them."""
        host = lambda *args: self.compile("host-paths", defining(SUPPORTS["new"], RESET, "_start"), "-pie", "-Wl,-E",
                                          f"-Wl,--dynamic-linker={LOADER}", *args)
        for name, plugin_args, host_args, dirs in (
                ("RPATH, then the host's", ["-Wl,--disable-new-dtags,-rpath,/p"], ["-Wl,--disable-new-dtags,-rpath,/h"],
                 "/p, /h, /opt/json"),
                ("RUNPATH hides both RPATHs", ["-Wl,--enable-new-dtags,-rpath,/p"],
                 ["-Wl,--disable-new-dtags,-rpath,/h"], "/p, /opt/json"),
                ("the host's RUNPATH is not the plug-in's", [], ["-Wl,--enable-new-dtags,-rpath,/h"], "/opt/json")):
            with self.subTest(name):
                plugin = self.compile("plugin-paths.so", calling("p7_c", "p7_gone"), "-shared", self.path("libc.so.6"),
                                      self.lib("libgone.so.1", defining("p7_gone")), *plugin_args)
                root = self.make_root()
                shutil.copy(host(*host_args), f"{root}/qtxd")
                status, lines = self.check(plugin, root, f"{root}/qtxd")
                self.assertEqual(status, 1, lines)
                self.assertLine(lines, f"problem: libgone.so.1: needed by the plug-in, not in the unit's library "
                                       f"folders ({dirs}, /lib, /usr/lib)")


class Machine(MipsFiles):
    """The unit's libc and loader of another ISA, ABI or type than the plug-in's."""

    @staticmethod
    def flags(data, arch=None, n32=False):
        value = elfedit.get(data, "flags")
        if arch is not None:
            value = value & 0x0FFFFFFF | arch << 28
        if n32:
            value = value & ~0xF000 | 0x20
        elfedit.set_header(data, "flags", value)
        return data

    def test_what_the_unit_runs(self):
        mips32 = 5
        plugin, libc, loader = (self.read(n) for n in ("plugin.so", "libc.so.6", "ld.so.1"))
        exec_loader = bytearray(loader)
        elfedit.set_header(exec_loader, "type", 2)  # ET_EXEC
        for name, plugin_data, libc_data, loader_data, problem in (
                ("mips32r2 on mips32r2", plugin, None, None, None),
                ("mips32 on mips32r2", self.flags(bytearray(plugin), mips32), None, None, None),
                ("mips32r2 on mips32", plugin, self.flags(bytearray(libc), mips32), None,
                 "problem: ISA: the plug-in is built for mips32r2, the unit's libc /lib/libc.so.6 for mips32"),
                ("o32 on n32", plugin, self.flags(bytearray(libc), n32=True), None,
                 "problem: libc.so.6: needed by the plug-in for ELF32 little endian MIPS R3000; the unit has only "
                 "/lib/libc.so.6 (ELF32 little endian MIPS R3000 n32)"),
                ("a loader that is a program", plugin, None, exec_loader,
                 "problem: loader: the plug-in is built for glibc (libc.so.6) and needs the loader ld.so.1; the "
                 "unit's /lib/ld.so.1: not a loader (a program, ELF type EXEC)")):
            with self.subTest(name):
                status, lines = self.check(self.write(plugin_data, "plugin.so"), self.make_root(libc_data, loader_data))
                self.assertEqual(status, 1 if problem else 0, lines)
                if problem:
                    self.assertLine(lines, problem)
                else:
                    self.assertLine(lines, "unit-check: ok: ")
