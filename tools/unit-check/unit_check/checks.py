"""The checks: what the unit's loader would do with the plug-in, from the
files alone."""
import os
import re

from . import names
from .elf import Damaged, Elf, NotElf, NotRegular
from .machine import ISA_RUNS, LIBC_SONAMES, expected_loader, flavour, fp_agree
from .names import node_of, version_key
from .symbols import SymbolChecks
from .unit import BadInput, Unit


class Problem:
    """One line of the answer, with the lines folded under it."""

    def __init__(self, text, details=(), first=False):
        self.text, self.details, self.first = text, list(details), first


def read_file(path, shown):
    """The Elf of a file named as an argument, or BadInput saying why not."""
    try:
        return Elf(path, shown)
    except (NotElf, Damaged) as error:
        raise BadInput(f"{shown}: not a readable ELF file ({str(error).split(': ', 1)[1]})") from None
    except FileNotFoundError:
        raise BadInput(f"{shown}: no such file") from None
    except NotRegular as error:
        raise BadInput(f"{shown}: {error.strerror}") from None
    except OSError as error:
        raise BadInput(f"{shown}: cannot be read ({error.strerror})") from None


def read_plugin(path):
    plugin = read_file(path, path)
    if plugin.type != "DYN":
        raise BadInput(f"{path}: not a shared object (ELF type {plugin.type})")
    if plugin.is_program:
        raise BadInput(f"{path}: a program (position-independent executable), not a plug-in: "
                       f"a plug-in is a shared object that exports get_providers")
    if "get_providers" not in plugin.defined:
        raise BadInput(f"{path}: exports no get_providers: not a plug-in")
    return plugin


class Check(SymbolChecks):
    def __init__(self, plugin_path, root, host_path=None):
        self.plugin = read_plugin(plugin_path)
        self.unit = Unit(root)
        self.host, self.host_read = self.read_host(host_path) if host_path is not None else (None, None)
        self.problems = []
        self.libraries = {}   # soname -> Elf of the unit, for those found
        self.host_operations = []

    def read_host(self, given):
        """The controller program: inside ROOTFS (by its path there, or by an
        absolute path that the unit has) it is the unit's file, links taken
        in the unit; otherwise the file on this machine."""
        if not given:
            raise BadInput("HOST_PROGRAM is an empty path (leave it out to check without the host program)")
        inside = self.unit.unit_path(given)
        if inside is None and given.startswith("/") and self.unit.exists(given):
            inside = given
        if inside is None:
            if not os.path.exists(given):
                raise BadInput(f"{given}: no such file here or in {self.unit.root}")
            return read_file(given, given), f"{given} on this machine"
        where = self.unit.resolve(inside)
        if not where.exists:
            raise BadInput(f"{given}: {where.why_missing()}")
        read = f"{inside} in the unit" if where.path == inside else f"{inside} -> {where.path} in the unit"
        return read_file(where.host, inside), read

    def problem(self, text, details=(), first=False):
        self.problems.append(Problem(text, details, first))

    def run(self):
        p = self.plugin
        for kind, value in (("RUNPATH", p.runpath), ("RPATH", p.rpath)):
            if value is not None and "" in value.split(":"):
                self.problem(f"{kind} [{value}] has an empty entry, which the loader takes as the "
                             f"folder the host runs in; relink without it")
        if self.host and not self.fits(self.host):
            self.problem(f"host program {self.host_read}: {self.describe(self.host)}; the plug-in is "
                         f"{self.describe(p, self.host)}")
            self.host = None
        self.dirs = self.search_dirs()
        self.check_loader()
        self.scope = self.closure(p, report=True)
        self.check_versions()
        self.check_machine()
        self.check_symbols()
        self.problems.sort(key=lambda problem: not problem.first)
        return self.problems

    def search_dirs(self):
        """The loader's order: the plug-in's RPATH and then the host's, unless
        the plug-in has a RUNPATH (which hides both), then that RUNPATH.
        Absolute entries only: where $ORIGIN points on the unit is not known."""
        p, paths = self.plugin, []
        if p.runpath is None:
            paths += [p.rpath] + ([self.host.rpath] if self.host and self.host.runpath is None else [])
        paths.append(p.runpath)
        extra = [e for value in paths for e in (value or "").split(":") if e.startswith("/") and "$" not in e]
        dirs = self.unit.library_dirs(extra)
        for fault in self.unit.faults:
            self.problem(fault)
        return dirs

    # The unit's C library and loader ------------------------------------------

    def check_loader(self):
        p = self.plugin
        self.libc = next((n for n in p.needed if n in LIBC_SONAMES), None)
        if self.host:
            if not self.host.interp:
                self.problem(f"host program {self.host_read}: no program interpreter (not a dynamically "
                             f"linked program)")
            candidates = [self.host.interp] if self.host.interp else []
        else:
            candidates = self.unit.loaders()
        self.unit_loaders = candidates
        if self.libc is None:
            return  # a plug-in that links no libc needs no particular loader
        want = expected_loader(p, self.libc)
        built = f"the plug-in is built for {LIBC_SONAMES[self.libc]} ({self.libc})"
        wanted = want.replace("\\", "")
        named = [l for l in candidates if re.fullmatch(want, os.path.basename(l))]
        if not named:
            if candidates:
                has = ", ".join(f"{l} ({flavour(l)})" for l in candidates)
                whose = "the host program's loader is" if self.host else "the unit's loaders are"
                self.problem(f"loader: {built} and needs the loader {wanted}; {whose} {has}")
            else:
                self.problem(f"loader: {built} and needs the loader {wanted}; the unit has no dynamic "
                             f"loader in /lib")
            return
        faults = []
        for loader in named:
            elf, why = self.unit.elf(loader)
            if elf is not None and not self.fits(elf):
                why = f"{self.describe(elf)}; the plug-in is {self.describe(p, elf)}"
            elif elf is not None and (elf.type != "DYN" or elf.is_program):
                why = f"not a loader (a program, ELF type {elf.type})"
            if why is None:
                self.unit_loaders = [loader]
                return
            faults.append(f"{loader}: {why}")
        self.problem(f"loader: {built} and needs the loader {wanted}; the unit's " + "; ".join(faults))

    def unit_libc(self):
        """The unit's C library: the one the plug-in needs, else any."""
        if self.libc in self.libraries:
            return self.libraries[self.libc]
        for soname in ("libc.so.6", "libc.so.1", "libc.so.0"):
            found = self.find(soname)[0]
            if found:
                return found
        for loader in self.unit_loaders:
            if flavour(loader) == "musl" and self.unit.elf(loader)[0]:
                return self.unit.elf(loader)[0]
        for d in self.dirs:
            for name in self.unit.listdir(d):
                if re.fullmatch(r"libc\.so(\.\d+)?", name) and self.unit.elf(f"{d}/{name}")[0]:
                    return self.unit.elf(f"{d}/{name}")[0]
        return None

    # Libraries, transitively, and their versions ------------------------------

    def find(self, soname):
        """The unit's library SONAME that the loader would take for the
        plug-in: the first of that name with the same class, byte order and
        machine. Returns (Elf or None, [what else has that name, described])."""
        others, seen = [], set()
        for d in self.dirs:
            path = f"{d}/{soname}"
            where = self.unit.resolve(path)
            if not where.exists and where.link is None:
                continue  # nothing of that name here; a dangling link is told of
            if where.path in seen:
                continue
            seen.add(where.path)
            elf, why = self.unit.elf(path)
            if elf and self.fits(elf):
                return elf, others
            others.append(f"{path} ({self.describe(elf) if elf else why})")
        return None, others

    def fits(self, elf):
        """Whether the loader takes ELF for the plug-in: same class, byte
        order and machine, and on MIPS the same ABI (o32, n32)."""
        return elf.kind == self.plugin.kind and elf.mips_abi == self.plugin.mips_abi

    def describe(self, elf, other=None):
        """ELF's class, byte order and machine, and its MIPS ABI where only that
        tells it from OTHER (the plug-in)."""
        other = other or self.plugin
        return elf.kind + (f" {elf.mips_abi}" if elf.kind == other.kind and elf.mips_abi != other.mips_abi
                           else "")

    def in_place_of(self, soname):
        """The unit's files that share SONAME's stem (libjsoncpp.so.24 for libjsoncpp.so.25)."""
        stem = soname.split(".so", 1)[0] + ".so"
        found = []
        for d in self.dirs:
            found += [f"{d}/{n}" for n in self.unit.listdir(d)
                      if n != soname and (n == stem or n.startswith(stem + "."))]
        return list(dict.fromkeys(found))

    def closure(self, start, report):
        """The unit's libraries that START loads, transitively, in the
        loader's order; with REPORT, each one missing is a problem."""
        order, seen, queue = [], set(), [(start, n) for n in start.needed]
        while queue:
            parent, soname = queue.pop(0)
            if soname in seen:
                continue
            seen.add(soname)
            elf, others = self.find(soname)
            if elf is None:
                if report:
                    self.missing(soname, parent, others)
                continue
            if report:
                self.libraries[soname] = elf
            order.append(elf)
            queue += [(elf, n) for n in elf.needed]
        return order

    def missing(self, soname, parent, others):
        who = "the plug-in" if parent is self.plugin else f"{parent.soname or parent.shown} ({parent.shown})"
        if others:
            self.problem(f"{soname}: needed by {who} for {self.plugin.kind}; the unit has only "
                         f"{', '.join(others)}")
            return
        text = f"{soname}: needed by {who}, not in the unit's library folders ({', '.join(self.dirs)})"
        near = self.in_place_of(soname)
        if near:
            text += f"; the unit has {', '.join(near)} in its place"
        self.problem(text)

    def check_versions(self):
        self.versions_told = set()  # (library shown, version) told as missing
        for needer in [self.plugin] + self.scope:
            users = {}
            for name, version, _weak in needer.undefined:
                if version:
                    users.setdefault(version, []).append(name)
            who = "the plug-in" if needer is self.plugin else f"{needer.soname or needer.shown} ({needer.shown})"
            for soname, versions in sorted(needer.verneeds.items()):
                lib = self.libraries.get(soname)
                if lib is None:
                    continue
                for version in sorted(versions, key=version_key):
                    if version not in lib.verdefs:
                        self.versions_told.add((lib.shown, version))
                        self.problem(f"{soname}: {who} needs {version} (for {self.needers(users, version)}); "
                                     f"the unit's {lib.shown} {self.has_versions(lib, version)}")

    @staticmethod
    def needers(users, version):
        listed = sorted(users.get(version, []))
        shown = names.demangle(listed[:3])
        text = "; ".join(shown[n] for n in listed[:3])
        if len(listed) > 3:
            text += f"; and {len(listed) - 3} more"
        return text or "the library"

    @staticmethod
    def has_versions(lib, version):
        node = node_of(version)
        same = sorted((v for v in lib.verdefs if node_of(v) == node), key=version_key)
        if same:
            return f"defines {node} up to {same[-1]}"
        return f"defines no {node} versions" if lib.verdefs else "defines no symbol versions"

    # Machine, ABI, ISA, FP ABI, NaN -------------------------------------------

    def check_machine(self):
        p = self.plugin
        libc = self.unit_libc()
        if libc is None:
            if not any(pr.text.startswith(f"{self.libc}: ") for pr in self.problems):
                self.problem("C library: none in the unit's library folders "
                             f"({', '.join(self.dirs)}) to compare the plug-in's machine with")
            return
        what = f"the unit's libc {libc.shown}"
        for label, mine, theirs in (("ELF class", p.cls, libc.cls), ("byte order", p.data, libc.data),
                                    ("machine", p.machine, libc.machine)):
            if mine != theirs:
                self.problem(f"{label}: the plug-in is {mine}, {what} is {theirs}")
        if not (p.is_mips and libc.machine == p.machine):
            return
        if p.mips_abi and libc.mips_abi and p.mips_abi != libc.mips_abi:
            self.problem(f"MIPS ABI: the plug-in is {p.mips_abi}, {what} is {libc.mips_abi}")
        if p.isa and libc.isa and p.isa not in ISA_RUNS.get(libc.isa, {libc.isa}):
            self.problem(f"ISA: the plug-in is built for {p.isa}, {what} for {libc.isa}: the "
                         f"unit's CPU may not run {p.isa} code (build with -march={libc.isa})")
        if not fp_agree(p.fp, libc.fp):
            self.problem(f"FP ABI: the plug-in is '{p.fp}', {what} is '{libc.fp}'")
        if p.nan != libc.nan:
            flag = "-mnan=2008" if libc.nan == "2008 NaN" else "-mnan=legacy"
            self.problem(f"NaN encoding: the plug-in uses {p.nan}, {what} uses {libc.nan} (build with {flag})")
