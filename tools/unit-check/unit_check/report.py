"""The answer: one line per problem, the lines it folds under it, and a
last line that says whether the plug-in loads."""
import os
import sys

from .checks import Check
from .output import answered, shown
from .unit import BadInput

USAGE = """usage: unit-check PLUGIN.so ROOTFS [HOST_PROGRAM]

Tells, before a plug-in is copied to a unit, whether the unit can load it.
ROOTFS is a copy or a mount of the unit's root file system; HOST_PROGRAM is
the controller's program: a path inside ROOTFS (or one the unit has) is the
unit's file, any other a file on this machine. Nothing of the unit is run:
each file is read as the loader reads it, from its program headers
(c++filt names the symbols; CXXFILT chooses another). Every path and link
is taken inside ROOTFS, as the unit's loader takes it. Checked:

  - the loader: the one the plug-in's C library needs (glibc, uClibc-ng or
    musl; with HOST_PROGRAM, its interpreter), a readable ELF file of the
    plug-in's class, byte order and machine;
  - every library the plug-in loads, through every library's DT_NEEDED, is
    in the unit's library folders (RPATH unless there is a RUNPATH, the
    RUNPATH, /etc/ld.so.conf, musl's path file, /lib, /usr/lib and their
    multiarch folders), with every symbol version each one needs of another;
  - ELF class, byte order, machine and, on MIPS, ABI (o32, n32), ISA level,
    FP ABI and NaN encoding agree with the unit's libc;
  - every undefined symbol of the plug-in resolves: those of its libraries
    from the unit's copies, the host operations from HOST_PROGRAM (without
    it they are counted, not checked), and both sides use one std::string.

Prints one line per problem, with what is needed and what the unit has, and
exits 0 only when there is none; 1 when there are problems, 2 when the
arguments cannot be read."""


def plural(n, word):
    return f"{n} {word}{'' if n == 1 else 's'}"


def summary(check, program, plugin, root):
    p = check.plugin
    loader = ", ".join(check.unit_loaders) or "none needed"
    versions = sum(len(v) for v in p.verneeds.values())
    text = (f"{program}: ok: {plugin} loads on {root}: loader {loader}; "
            f"{len(p.needed)} libraries needed and {len(check.libraries) - len(p.needed)} that they need, "
            f"{plural(versions, 'symbol version')}")
    if p.is_mips:
        text += f"; {p.isa}, {p.fp}, {p.nan}"
    if check.host:
        text += f"; {check.resolved} symbols resolve from {check.host_read} and the libraries"
        if check.abi_host:
            text += f" ({check.abi_host} std::string ABI on both sides)"
    else:
        text += (f"; {check.resolved} symbols resolve from the libraries, "
                 f"{plural(len(check.host_operations), 'host operation')} left to the controller program "
                 f"(give HOST_PROGRAM to check them)")
    return text


def release_line(plugin, path):
    """Which build the plug-in is: its release and GNU build id, from its notes."""
    release = plugin.release or "(no release note)"
    build_id = f"build id {plugin.build_id}" if plugin.build_id else "no build id"
    return f"{os.path.basename(path)} {release}, {build_id}"


def main(argv, program="unit-check"):
    return answered(program, lambda: answer(argv, program))


def answer(argv, program):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(USAGE.replace("unit-check", program, 1))
        return 0
    if len(argv) not in (3, 4):
        print(USAGE.replace("unit-check", program, 1), file=sys.stderr)
        return 2
    try:
        check = Check(*argv[1:])
        problems = check.run()
    except BadInput as error:
        print(shown(f"{program}: {error}"), file=sys.stderr)
        return 2
    print(shown(f"{program}: {release_line(check.plugin, argv[1])}"))
    for problem in problems:
        print(shown(f"problem: {problem.text}"))
        for line in problem.details:
            print(shown(f"  {line}"))
    if problems:
        read = f" (host program {check.host_read})" if check.host_read else ""
        print(shown(f"{program}: {plural(len(problems), 'problem')}: {argv[1]} would not load on {argv[2]} "
                    f"as it is{read}"))
        return 1
    print(shown(summary(check, program, argv[1], argv[2])))
    return 0
