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
        """(status, output lines) of unit-check ARGS."""
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = report.main(["unit-check", *args])
        return status, (out.getvalue() + err.getvalue()).splitlines()

    def assertLine(self, lines, text):
        self.assertTrue(any(text in line for line in lines), f"no line with {text!r} in:\n" + "\n".join(lines))
