"""The unit's variants, one row a unit (its CPU, its kernel, its RAM), and
the board they share. Every script that boots the unit reads this table; a
new unit is one row.

    python3 -m unit.variants rows [KERNEL]  the rows' names (those of KERNEL), one a line, slowest first
    python3 -m unit.variants default        the row a boot takes unless told
    python3 -m unit.variants board          qemu's -M
    python3 -m unit.variants kernels        the kernels the rows boot, one a line
    python3 -m unit.variants package KERNEL the Debian package a kernel comes from
    python3 -m unit.variants cpu ROW        its qemu -cpu
    python3 -m unit.variants fpu ROW        "with" or "without"
    python3 -m unit.variants kernel ROW     its kernel
    python3 -m unit.variants memory ROW     its least memory in MB
"""
import sys
from typing import NamedTuple

BOARD = "malta"
# The kernels, each from a Debian package at the version apt picks: the
# project's own, built from the source with unit/kernel/unit.config
# (unit/kernel.sh), and Debian's generic one for the board (a meta-package,
# mipsel), as a unit with a distribution kernel has.
KERNELS = {"unit": "linux-source-6.1", "debian": "linux-image-4kc-malta"}


class Variant(NamedTuple):
    name: str
    cpu: str  # qemu's -cpu
    fpu: bool  # stated, and checked against the guest's /proc/cpuinfo at every boot
    kernel: str  # of KERNELS; checked against the guest's uname -r at every boot
    # The least RAM in MB at which every booted check passes, measured:
    # scripts/unit-memory ROW.
    memory: int


# Slowest first: the checks start the longest guests first.
VARIANTS = (
    Variant("24Kc", "24Kc", fpu=False, kernel="unit", memory=24),  # the kernel emulates every float instruction
    Variant("24Kf", "24Kf", fpu=True, kernel="unit", memory=20),
    Variant("74Kf", "74Kf", fpu=True, kernel="unit", memory=20),  # MIPS32r2 with DSP r2, a wider pipeline
    Variant("24Kf-debian", "24Kf", fpu=True, kernel="debian", memory=36),
)
DEFAULT = "24Kf"


class UnknownVariant(SystemExit):
    def __init__(self, name):
        super().__init__(f"unit: no variant {name!r}; the variants: "
                         + ", ".join(v.name for v in VARIANTS))


def variant(name):
    for v in VARIANTS:
        if v.name == name:
            return v
    raise UnknownVariant(name)


def main(args):
    if args == ["rows"]:
        print("\n".join(v.name for v in VARIANTS))
    elif len(args) == 2 and args[0] == "rows" and args[1] in KERNELS:
        print("\n".join(v.name for v in VARIANTS if v.kernel == args[1]))
    elif args == ["default"]:
        print(DEFAULT)
    elif args == ["board"]:
        print(BOARD)
    elif args == ["kernels"]:
        print("\n".join(sorted({v.kernel for v in VARIANTS})))
    elif len(args) == 2 and args[0] == "package" and args[1] in KERNELS:
        print(KERNELS[args[1]])
    elif len(args) == 2 and args[0] == "cpu":
        print(variant(args[1]).cpu)
    elif len(args) == 2 and args[0] == "fpu":
        print("with" if variant(args[1]).fpu else "without")
    elif len(args) == 2 and args[0] == "kernel":
        print(variant(args[1]).kernel)
    elif len(args) == 2 and args[0] == "memory":
        print(variant(args[1]).memory)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
