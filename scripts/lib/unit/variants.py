"""The unit's variants, one row a CPU, and the board and kernel they share.
Every script that boots the unit reads this table; a new CPU is one row.

    python3 -m unit.variants cpus           the CPUs, one a line, slowest first
    python3 -m unit.variants default        the CPU a boot takes unless told
    python3 -m unit.variants board          qemu's -M
    python3 -m unit.variants kernel         the kernel's meta-package (mipsel)
    python3 -m unit.variants fpu CPU        "with" or "without"
    python3 -m unit.variants memory CPU     its least memory in MB
"""
import sys
from typing import NamedTuple

BOARD = "malta"
KERNEL_PACKAGE = "linux-image-4kc-malta"  # Debian's, for the board; the version apt picks


class Variant(NamedTuple):
    cpu: str  # qemu's -cpu
    fpu: bool  # stated, and checked against the guest's /proc/cpuinfo at every boot
    memory: int  # the least RAM in MB the kernel boots with and the suite fits in


# Slowest first: the checks start the longest guests first.
VARIANTS = (
    Variant("24Kc", fpu=False, memory=48),  # the kernel emulates every float instruction
    Variant("24Kf", fpu=True, memory=48),
    Variant("74Kf", fpu=True, memory=48),  # MIPS32r2 with DSP r2, a wider pipeline
)
DEFAULT = "24Kf"


class UnknownCpu(SystemExit):
    def __init__(self, cpu):
        super().__init__(f"unit: no variant {cpu!r}; the variants: "
                         + ", ".join(v.cpu for v in VARIANTS))


def variant(cpu):
    for v in VARIANTS:
        if v.cpu == cpu:
            return v
    raise UnknownCpu(cpu)


def main(args):
    if args == ["cpus"]:
        print("\n".join(v.cpu for v in VARIANTS))
    elif args == ["default"]:
        print(DEFAULT)
    elif args == ["board"]:
        print(BOARD)
    elif args == ["kernel"]:
        print(KERNEL_PACKAGE)
    elif len(args) == 2 and args[0] == "fpu":
        print("with" if variant(args[1]).fpu else "without")
    elif len(args) == 2 and args[0] == "memory":
        print(variant(args[1]).memory)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
