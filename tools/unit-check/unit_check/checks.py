"""The checks: what the unit's loader would do with the plug-in, from the
files alone."""
import os
import re

from . import names
from .elf import Damaged, Elf, NotElf
from .unit import BadInput, Unit

LIBC_SONAMES = {"libc.so.6": "glibc", "libc.so.0": "uClibc-ng", "libc.so.1": "uClibc-ng", "libc.so": "musl"}
ANY_FP = "Hard or soft float"
FPXX = "Hard float (32-bit CPU, Any FPU)"
DOUBLE_MODES = {"Hard float (double precision)", "Hard float (32-bit CPU, 64-bit FPU)",
                "Hard float compat (32-bit CPU, 64-bit FPU)",
                "Hard float (MIPS32r2 64-bit FPU 12 callee-saved)", FPXX}

# What each ISA level runs besides itself.
_ISA_32 = {"mips1": {"mips1"}, "mips2": {"mips1", "mips2"}}
_ISA_32["mips32"] = _ISA_32["mips2"] | {"mips32"}
_ISA_32["mips32r2"] = _ISA_32["mips32"] | {"mips32r2"}
ISA_RUNS = dict(_ISA_32)
ISA_RUNS["mips3"] = _ISA_32["mips2"] | {"mips3"}
ISA_RUNS["mips4"] = ISA_RUNS["mips3"] | {"mips4"}
ISA_RUNS["mips5"] = ISA_RUNS["mips4"] | {"mips5"}
ISA_RUNS["mips64"] = ISA_RUNS["mips5"] | _ISA_32["mips32"] | {"mips64"}
ISA_RUNS["mips64r2"] = ISA_RUNS["mips64"] | {"mips32r2", "mips64r2"}
ISA_RUNS["mips32r6"] = {"mips32r6"}
ISA_RUNS["mips64r6"] = {"mips32r6", "mips64r6"}


class Problem:
    """One line of the answer, with the lines folded under it."""

    def __init__(self, text, details=(), first=False):
        self.text, self.details, self.first = text, list(details), first


def flavour(loader):
    name = os.path.basename(loader)
    if name.startswith("ld-musl-"):
        return "musl"
    return "uClibc-ng" if "uClibc" in name else "glibc"


def expected_loader(plugin, libc):
    """The loader names (a pattern) a unit needs for a plug-in built against LIBC."""
    kind = LIBC_SONAMES[libc]
    if kind == "glibc":
        if plugin.is_mips:
            return r"ld-linux-mipsn8\.so\.1" if plugin.nan == "2008 NaN" else r"ld\.so\.1"
        known = {"Advanced Micro Devices X86-64": r"ld-linux-x86-64\.so\.2", "Intel 80386": r"ld-linux\.so\.2",
                 "AArch64": r"ld-linux-aarch64(_be)?\.so\.1", "ARM": r"ld-linux(-armhf)?\.so\.3"}
        return known.get(plugin.machine, r"ld(-linux[\w-]*)?\.so\.\d+")
    if kind == "uClibc-ng":
        return r"ld(64)?-uClibc(-[\d.]+)?\.so\." + libc[-1]
    if plugin.is_mips:
        isa = "mipsisa32r6" if plugin.isa in ("mips32r6", "mips64r6") else "mips"
        soft = "-sf" if plugin.fp == "Soft float" else ""
        little = "el" if plugin.data == "little endian" else ""
        return rf"ld-musl-{isa}{little}{soft}\.so\.1"
    return r"ld-musl-[\w-]+\.so\.1"


def fp_agree(a, b):
    if a is None or b is None or a == b or ANY_FP in (a, b):
        return True
    return FPXX in (a, b) and a in DOUBLE_MODES and b in DOUBLE_MODES


def version_key(version):
    return [int(p) if p.isdigit() else -1 for p in re.split(r"[._]", version)]


def node_of(version):
    return version.rsplit("_", 1)[0] if "_" in version else version


def read_file(path, shown):
    """The Elf of a file named as an argument, or BadInput saying why not."""
    if os.path.isdir(path):
        raise BadInput(f"{shown}: a folder, not a file")
    if not os.path.exists(path):
        raise BadInput(f"{shown}: no such file")
    try:
        return Elf(path, shown)
    except (NotElf, Damaged) as error:
        raise BadInput(f"{shown}: not a readable ELF file ({str(error).split(': ', 1)[1]})") from None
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


class Check:
    def __init__(self, plugin_path, root, host_path=None):
        self.plugin = read_plugin(plugin_path)
        self.unit = Unit(root)
        self.host, self.host_read = self.read_host(host_path) if host_path else (None, None)
        self.problems = []
        self.libraries = {}   # soname -> Elf of the unit, for those found
        self.host_operations = []

    def read_host(self, given):
        """The controller program: inside ROOTFS (by its path there, or by an
        absolute path that the unit has) it is the unit's file, links taken
        in the unit; otherwise the file on this machine."""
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
        if self.host and self.host.kind != p.kind:
            self.problem(f"host program {self.host_read}: {self.host.kind}; the plug-in is {p.kind}")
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
        # Absolute entries only: where $ORIGIN points on the unit is not known.
        extra = []
        for elf in (self.plugin, self.host):
            for value in (elf.runpath, elf.rpath) if elf else ():
                extra += [e for e in (value or "").split(":") if e.startswith("/") and "$" not in e]
        return self.unit.library_dirs(extra)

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
            if elf is not None and elf.kind != p.kind:
                why = f"{elf.kind}; the plug-in is {p.kind}"
            elif elf is not None and elf.type != "DYN":
                why = f"not a loader (ELF type {elf.type})"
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
            if not os.path.lexists(self.unit.root + path) and not self.unit.exists(path):
                continue
            where = self.unit.resolve(path)
            real = os.path.realpath(where.host)
            if real in seen:
                continue
            seen.add(real)
            elf, why = self.unit.elf(path)
            if elf and elf.kind == self.plugin.kind:
                return elf, others
            others.append(f"{path} ({elf.kind if elf else why})")
        return None, others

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

    # Symbols --------------------------------------------------------------------

    def owner(self, name, version):
        """The unit's library the plug-in takes NAME from, by the version it
        asks for or by its class or namespace; None: a host operation."""
        for soname, versions in self.plugin.verneeds.items():
            if version in versions:
                return self.libraries.get(soname)
        outer = names.scope(name)
        if outer is None:
            return None
        for lib in self.scope:
            if any(names.scope(n) == outer for n in lib.defined):
                return lib
        return None

    def check_symbols(self):
        scope = ([self.host] + self.closure(self.host, report=False) if self.host else []) + self.scope
        unresolved = {}  # owner (an Elf, or None: the host) -> [(name, version)]
        for name, version, weak in self.plugin.undefined:
            if weak or any(defines(elf, name, version) for elf in scope):
                continue
            owner = self.owner(name, version)
            if owner is not None and version and version not in owner.verdefs and owner.verdefs:
                continue  # the missing version is the problem, reported with the versions
            if owner is None and not self.host:
                self.host_operations.append(name)
                continue
            unresolved.setdefault(owner or self.host, []).append((name, version))
        self.resolved = len([u for u in self.plugin.undefined if not u[2]]) - len(self.host_operations) - \
            sum(len(v) for v in unresolved.values())
        mine = names.demangle({n for n, _v, _w in self.plugin.undefined} | set(self.plugin.defined))
        self.abi = names.string_abi(mine.values())
        self.abi_host = None
        if self.host:
            self.abi_host = names.string_abi(names.demangle(self.host.defined).values())
            if self.abi and self.abi_host and self.abi != self.abi_host and self.host not in unresolved:
                self.abi_problem(self.host, self.abi_host, [])
        for owner, missing in unresolved.items():
            self.report_unresolved(owner, missing, mine)

    def report_unresolved(self, owner, missing, mine):
        theirs = names.demangle(owner.defined)
        by_signature = {}
        for mangled, readable in theirs.items():
            by_signature.setdefault(names.same_signature(readable), mangled)
        where = "the host program" if owner is self.host else f"the unit's {owner.soname or owner.shown}"
        twins, lines = [], []
        for name, version in missing:
            readable = mine.get(name, name)
            shown = readable if readable == name else f"{names.short(readable)} ({name})"
            shown += f"@{version}" if version else ""
            twin = by_signature.get(names.same_signature(readable))
            if twin and twin != name:
                twins.append(f"{shown}: {where} has {names.short(theirs[twin])} ({twin})")
            elif owner is self.host:
                lines.append(f"undefined: {shown}: neither the host program nor the libraries define it")
            else:
                lines.append(f"undefined: {shown}: {where} ({owner.shown}) does not define it")
        theirs_abi = names.string_abi(theirs.values())
        if twins and self.abi and theirs_abi and theirs_abi != self.abi:
            self.abi_problem(owner, theirs_abi, twins)
        else:
            lines += [f"undefined: {t}" for t in twins]
        for line in lines:
            self.problem(line)

    def abi_problem(self, owner, theirs, twins):
        if owner is self.host:
            whose = "the host program"
        else:
            whose = f"the unit's {owner.soname or owner.shown} ({owner.shown})"
        fix = {"new": "P7_STRING_ABI=new", "old": "P7_STRING_ABI=old"}.get(theirs)
        advice = f"build the plug-in with {fix}" if fix else "build the plug-in with the unit's"
        if owner is not self.host:
            advice += f", or give the unit a {owner.soname or 'library'} built with the plug-in's"
        self.problem(f"std::string ABI: the plug-in uses {names.ABI_WORDS[self.abi]}; {whose} uses "
                     f"{names.ABI_WORDS[theirs]}; {advice}",
                     [f"{len(twins)} symbols the plug-in needs exist there only in the other ABI:"] + [f"  {t}" for t in twins]
                     if twins else [], first=True)


def defines(elf, name, version):
    versions = elf.defined.get(name)
    return versions is not None and (version is None or version in versions or versions == {None})
