"""The media of the power cuts, one module a file system (NAME.py): how its
image is made on the desk (`make(path)`), how qemu carries it (`drives(path)`),
the kernel modules (`KERNEL_MODULES`) and the programs of Debian's mipsel
packages (`GUEST_TOOLS`, (package, path) pairs) the unit needs for it, with
the packages of their libraries that the build's sysroot lacks
(`GUEST_LIBRARIES`, if any), `MOUNT`, the guest's shell lines that mount it
on "$1", and `FSCK`, if it has one, the lines that check it at boot before
it is mounted, as a unit's init does (jobs/init). `NOT_KEPT`, for a medium
on which devhost's promise is known not to hold, says why; the suite does
not cut it. A new file system is a new module here.

    python3 -m unit.media names              the media, one a line
    python3 -m unit.media cut                the media the suite cuts, one a line
    python3 -m unit.media not-kept           the others: NAME: why
    python3 -m unit.media modules            every medium's kernel modules
    python3 -m unit.media tools              every medium's guest tools: PACKAGE PATH
    python3 -m unit.media libraries          the packages of their libraries, one a line
    python3 -m unit.media guest DIR          writes DIR/NAME, each medium's mount script,
                                             and DIR/NAME.fsck, its boot check
"""
import importlib
import os
import pkgutil
import sys

DISK_MIB = 16  # a second virtio disk
FLASH_MIB = 4  # the board's NOR flash

# What every mount script may call: the board's NOR flash with its "User
# FS" partition as mtd1 (46 blocks of 64 KiB), after the modules named. A
# kernel whose device tree gives the flash has it at boot; another gets it
# from the flash module (scripts/lib/unit/flash-module).
GUEST_HELPERS = """\
flash() {
  for m in cfi_probe cfi_cmdset_0001 physmap; do modprobe "$m" || return 1; done
  [ -e /dev/mtd1 ] || modprobe malta_flash || return 1
  for m in "$@"; do modprobe "$m" || return 1; done
  n=0
  while [ ! -e /dev/mtd1 ] && [ "$n" -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
}
disk() {
  n=0
  while [ ! -b /dev/vdb ] && [ "$n" -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
}
"""
FLASH_MODULES = ("physmap", "cfi_probe", "cfi_cmdset_0001")


def disk(path, mib=DISK_MIB):
    """A blank disk image of `mib` MiB."""
    with open(path, "wb") as f:
        f.truncate(mib << 20)


def disk_drives(path):
    """The image as the guest's second virtio disk, /dev/vdb."""
    return ["-drive", f"file={path},if=none,id=data,format=raw",
            "-device", "virtio-blk-pci,drive=data"]


def erased_flash(path):
    """The board's flash, erased as a chip leaves the factory."""
    with open(path, "wb") as f:
        f.write(b"\xff" * (FLASH_MIB << 20))


def flash_drives(path):
    return ["-drive", f"file={path},if=pflash,format=raw"]


def names():
    here = os.path.dirname(os.path.abspath(__file__))
    return sorted(m.name for m in pkgutil.iter_modules([here]) if not m.name.startswith("_"))


def medium(name):
    if name not in names():
        raise SystemExit(f"unit: no medium {name!r}; the media: {', '.join(names())}")
    return importlib.import_module(f"{__name__}.{name}")


def guest_script(name):
    return "# Mounts the " + name + " medium on $1.\n" + GUEST_HELPERS + medium(name).MOUNT


def fsck_script(name):
    """The boot's check of the medium, None for one that needs none."""
    lines = getattr(medium(name), "FSCK", None)
    return lines and "# Checks the " + name + " medium at boot.\n" + GUEST_HELPERS + lines


def main(args):
    if args == ["names"]:
        print("\n".join(names()))
    elif args == ["cut"]:
        print("\n".join(n for n in names() if not hasattr(medium(n), "NOT_KEPT")))
    elif args == ["not-kept"]:
        print("\n".join(f"{n}: {medium(n).NOT_KEPT}" for n in names()
                        if hasattr(medium(n), "NOT_KEPT")))
    elif args == ["modules"]:
        print("\n".join(sorted({k for n in names() for k in medium(n).KERNEL_MODULES})))
    elif args == ["tools"]:
        print("\n".join(sorted({" ".join(t) for n in names() for t in medium(n).GUEST_TOOLS})))
    elif args == ["libraries"]:
        print("\n".join(sorted({p for n in names()
                                for p in getattr(medium(n), "GUEST_LIBRARIES", ())})))
    elif len(args) == 2 and args[0] == "guest":
        os.makedirs(args[1], exist_ok=True)
        for name in names():
            with open(os.path.join(args[1], name), "w") as f:
                f.write(guest_script(name))
            if fsck_script(name):
                with open(os.path.join(args[1], name + ".fsck"), "w") as f:
                    f.write(fsck_script(name))
    else:
        sys.exit(__doc__)
