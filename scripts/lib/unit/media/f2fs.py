"""F2FS on a second virtio disk: 64 MiB, as mkfs.f2fs (f2fs-tools) makes
no smaller volume with its default segments. The kernel rolls a cut's
writes forward at mount, and marks the volume when it finds it
inconsistent; the unit's boot then checks it (fsck.f2fs -a checks only a
volume so marked)."""
import subprocess

from unit import media

# F2FS asks the crypto API for crc32, which is a module of its own here.
KERNEL_MODULES = ("f2fs", "crc32_generic")
GUEST_TOOLS = (("f2fs-tools", "sbin/fsck.f2fs"),)
GUEST_LIBRARIES = ("libselinux1", "libpcre2-8-0")
drives = media.disk_drives


def make(path):
    media.disk(path, 64)
    subprocess.run(["mkfs.f2fs", "-q", "-f", path], check=True, stdout=subprocess.DEVNULL)


FSCK = """\
disk && fsck.f2fs -a /dev/vdb
"""
MOUNT = """\
modprobe crc32_generic && modprobe f2fs && disk && mount -t f2fs /dev/vdb "$1"
"""
