"""F2FS on a second virtio disk: 64 MiB, as mkfs.f2fs (f2fs-tools) makes
no smaller volume with its default segments."""
import subprocess

from unit import media

# F2FS asks the crypto API for crc32, which is a module of its own here.
KERNEL_MODULES = ("f2fs", "crc32_generic")
GUEST_TOOLS = ()
drives = media.disk_drives


def make(path):
    media.disk(path, 64)
    subprocess.run(["mkfs.f2fs", "-q", "-f", path], check=True, stdout=subprocess.DEVNULL)


MOUNT = """\
modprobe crc32_generic && modprobe f2fs && disk && mount -t f2fs /dev/vdb "$1"
"""
