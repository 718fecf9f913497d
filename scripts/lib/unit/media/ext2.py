"""ext2 on a second virtio disk, served by the kernel's ext4 driver. No
journal: a cut can leave it inconsistent (a directory entry naming an inode
never written: "Structure needs cleaning" at the next open), so the unit checks it
at boot before it is mounted, as a unit's init does for such a file system.
An unattended unit answers yes to every repair (as Debian's FSCKFIX=yes
does): e2fsck -p stops at an inode a cut left unattached, "RUN fsck
MANUALLY"."""
import subprocess

from unit import media

KERNEL_MODULES = ("ext4",)
GUEST_TOOLS = (("e2fsprogs", "sbin/e2fsck"),)
GUEST_LIBRARIES = ("libext2fs2", "libcom-err2", "libblkid1", "libuuid1")
drives = media.disk_drives
# Why the suite does not cut it: the boot's check keeps devhost starting,
# but the records it reported are not all kept (docs/proofs.md).
NOT_KEPT = ("the kernel's fsync without a journal does not always write the file's inode: "
            "cuts lose reported history records, with the boot's check too")


def make(path):
    media.disk(path)
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", path], check=True)


FSCK = """\
disk && e2fsck -y /dev/vdb
"""
MOUNT = """\
modprobe ext4 && disk && mount -t ext2 /dev/vdb "$1"
"""
