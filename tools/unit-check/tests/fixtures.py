"""Small shared objects and a root tree for them, built with this machine's
C compiler: the checks read any machine's files the same way."""
import contextlib
import io
import os
import shutil
import subprocess
import tempfile
import unittest

from unit_check import report

CC = os.environ.get("CC", "cc")
LOADER = "/lib64/ld-linux-x86-64.so.2"
# The plug-in's jsoncpp call in each string ABI, and a host operation.
AS_STRING = {"new": "_ZNK4Json5Value8asStringB5cxx11Ev", "old": "_ZNK4Json5Value8asStringEv"}
SUPPORTS = {"new": "_ZNK10QTXVDevice15IsSupportDeviceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
            "old": "_ZNK10QTXVDevice15IsSupportDeviceERKSs"}
RESET = "_ZN10QTXVDevice5ResetEv"


def defining(*names):
    """C source that defines each symbol NAME (a function, by its asm name)."""
    return "".join(f'void f{i}(void) __asm__("{n}");\nvoid f{i}(void) {{}}\n' for i, n in enumerate(names))


def calling(*names):
    body = "".join(f'extern void c{i}(void) __asm__("{n}");\n' for i, n in enumerate(names))
    return body + "void get_providers(void) {\n" + "".join(f"  c{i}();\n" for i in range(len(names))) + "}\n"


class Fixtures(unittest.TestCase):
    """Builds the files once per class; each test gets its own copy of the root."""

    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="unit-check-files.")
        cls.addClassCleanup(shutil.rmtree, cls.files)
        cls.lib("libc.so.6", defining("p7_c"), script="NODE_1 { global: p7_c; local: *; };")
        cls.lib("libdep.so.1", defining("p7_dep"))
        cls.lib("libjson.so.1", defining(AS_STRING["new"]), cls.path("libdep.so.1"))
        cls.lib("ld.so", "")
        cls.plugin("plugin.so", "new")
        cls.plugin("plugin-old.so", "old")

    @classmethod
    def path(cls, name):
        return os.path.join(cls.files, name)

    @classmethod
    def compile(cls, out, source, *args):
        src = cls.path(out + ".c")
        with open(src, "w") as f:
            f.write(source)
        subprocess.run([CC, "-fPIC", "-nostdlib", "-Wl,--no-as-needed", "-o", cls.path(out), src, *args], check=True)
        return cls.path(out)

    @classmethod
    def lib(cls, soname, source, *args, script=None):
        if script:
            with open(cls.path(soname + ".map"), "w") as f:
                f.write(script)
            args += (f"-Wl,--version-script={cls.path(soname + '.map')}",)
        return cls.compile(soname, source, "-shared", f"-Wl,-soname,{soname}", *args)

    @classmethod
    def plugin(cls, out, abi, *args):
        return cls.compile(out, calling("p7_c", AS_STRING[abi], SUPPORTS[abi], RESET), "-shared",
                           cls.path("libjson.so.1"), cls.path("libc.so.6"), *args)

    @classmethod
    def host(cls, out, abi):
        source = defining(SUPPORTS[abi], RESET, "_start")
        return cls.compile(out, source, "-pie", "-Wl,-E", f"-Wl,--dynamic-linker={LOADER}")

    def make_root(self, name="unit"):
        """A unit: the loader, libc in /lib, jsoncpp where ld.so.conf.d says."""
        base = tempfile.mkdtemp(prefix="unit-check-root.")
        self.addCleanup(shutil.rmtree, base)
        root = os.path.join(base, name)
        for folder in ("lib64", "lib", "opt/json", "etc/ld.so.conf.d"):
            os.makedirs(os.path.join(root, folder))
        shutil.copy(self.path("ld.so"), root + LOADER)
        for soname in ("libc.so.6", "libdep.so.1"):
            shutil.copy(self.path(soname), f"{root}/lib/{soname}")
        shutil.copy(self.path("libjson.so.1"), f"{root}/opt/json/libjson.so.1")
        with open(f"{root}/etc/ld.so.conf", "w") as f:
            f.write("include /etc/ld.so.conf.d/*.conf\n")
        with open(f"{root}/etc/ld.so.conf.d/json.conf", "w") as f:
            f.write("/opt/json\n")
        return root

    def check(self, *args):
        """(status, output lines) of unit-check ARGS; the line that names the
        plug-in's build, which an answer starts with, is checked and left out."""
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = report.main(["unit-check", *args])
        lines = out.getvalue().splitlines()
        if status in (0, 1) and lines and not lines[0].startswith("usage:"):
            self.assertRegex(lines[0], r"^unit-check: \S+\.so (\(no release note\)|\S+), "
                                       r"(build id [0-9a-f]+|no build id)$")
            lines = lines[1:]
        return status, lines + err.getvalue().splitlines()

    def assertLine(self, lines, text):
        self.assertTrue(any(text in line for line in lines), f"no line with {text!r} in:\n" + "\n".join(lines))


class MipsFiles(unittest.TestCase):
    """A little-endian o32 libc, loader and plug-in of the unit's kind, made
    with the cross compiler; each test edits copies of their bytes."""
    CC = os.environ.get("MIPSEL_CC", "mipsel-linux-gnu-gcc")

    @classmethod
    def setUpClass(cls):
        if not shutil.which(cls.CC):
            raise unittest.SkipTest(f"no {cls.CC}")
        cls.files = tempfile.mkdtemp(prefix="unit-check-mips.")
        cls.addClassCleanup(shutil.rmtree, cls.files)
        run = lambda *args: subprocess.run([cls.CC, "-fPIC", "-nostdlib", *args], check=True, cwd=cls.files)

        def write(name, text):
            with open(os.path.join(cls.files, name), "w") as f:
                f.write(text)
        write("libc.c", defining("p7_c", "p7_d"))
        write("libc.map", "NODE_1 { global: p7_c; }; NODE_2 { global: p7_d; } NODE_1;\n")
        run("-shared", "-Wl,-soname,libc.so.6", "-Wl,--version-script=libc.map", "-o", "libc.so.6", "libc.c")
        write("plugin.c", calling("p7_c", "p7_d", RESET))
        run("-shared", "-o", "plugin.so", "plugin.c", "libc.so.6")
        # A plug-in that needs versions of two libraries.
        write("libm.c", defining("p7_m"))
        write("libm.map", "M_1 { global: p7_m; local: *; };\n")
        run("-shared", "-Wl,-soname,libm.so.6", "-Wl,--version-script=libm.map", "-o", "libm.so.6", "libm.c")
        write("two.c", calling("p7_c", "p7_m"))
        run("-shared", "-o", "two.so", "two.c", "libc.so.6", "libm.so.6")
        write("ld.c", "")
        run("-shared", "-o", "ld.so.1", "ld.c")
        # A plug-in with the release note this project's plug-ins carry.
        write("noted.c", 'struct note { unsigned n, d, t; char name[12]; char desc[8]; };\n'
                         '__attribute__((section(".note.power_7kq.version"), used, aligned(4)))\n'
                         'static const struct note release = {10, 6, 1, "power_7kq", "2.3.4"};\n')
        run("-shared", "-Wl,--build-id=sha1", "-o", "noted.so", "noted.c")

    def read(self, name):
        with open(os.path.join(self.files, name), "rb") as f:
            return bytearray(f.read())

    def write(self, data, name="edited"):
        folder = tempfile.mkdtemp(prefix="unit-check-edit.")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def make_root(self, libc=None, loader=None):
        """A unit: /lib/ld.so.1 and /lib/libc.so.6, each these bytes or the built file's."""
        root = tempfile.mkdtemp(prefix="unit-check-mips-root.")
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(f"{root}/lib")
        for name, data in (("libc.so.6", libc), ("ld.so.1", loader)):
            with open(f"{root}/lib/{name}", "wb") as f:
                f.write(self.read(name) if data is None else data)
        return root

    check = Fixtures.check
    assertLine = Fixtures.assertLine
