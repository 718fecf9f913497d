"""What a plug-in's machine and C library ask of the unit: the loader's
name, which ISA levels and FP ABIs load together."""
import os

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
