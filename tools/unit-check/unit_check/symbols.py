"""Symbols: each undefined symbol of the plug-in resolved as the loader
would, from the host program and the unit's libraries; what is missing
reported, the other string ABI's twins folded under one line."""
from . import names


class SymbolChecks:
    """The part of Check that resolves symbols (a mix-in: it uses Check's
    plug-in, host, unit libraries and problem list)."""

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
            if owner is not None and (owner.shown, version) in self.versions_told:
                continue  # the missing version is the problem, told with the symbols that need it
            if owner is None and not self.host:
                self.host_operations.append(name)
                continue
            unresolved.setdefault(owner or self.host, []).append((name, version))
        self.resolved = len([u for u in self.plugin.undefined if not u[2]]) - len(self.host_operations) - \
            sum(len(v) for v in unresolved.values())
        mine = names.demangle({n for n, _v, _w in self.plugin.undefined} | set(self.plugin.defined))
        self.abi = names.string_abi(mine.values())
        self.abi_told = set()
        for owner, missing in unresolved.items():
            self.report_unresolved(owner, missing, mine)
        # The other ABI is told of where no missing symbol shows it, too: a
        # libstdc++ of GCC 4.9 lacks the C++11 string's versions first.
        self.abi_host = None
        for elf in ([self.host] if self.host else []) + [self.libraries[n] for n in self.plugin.needed
                                                          if n in self.libraries]:
            theirs = names.string_abi(names.demangle(elf.defined).values())
            if elf is self.host:
                self.abi_host = theirs
            if elf not in self.abi_told and {self.abi, theirs} == {"new", "old"}:
                self.abi_problem(elf, theirs, [])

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
        self.abi_told.add(owner)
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
                     [f"{len(twins)} symbols the plug-in needs exist there only in the other ABI:"]
                     + [f"  {t}" for t in twins] if twins else [], first=True)


def defines(elf, name, version):
    versions = elf.defined.get(name)
    return versions is not None and (version is None or version in versions or versions == {None})
