"""ext4 on a second virtio disk."""
import subprocess

from unit import media

KERNEL_MODULES = ("ext4",)
GUEST_TOOLS = ()
drives = media.disk_drives


def make(path):
    media.disk(path)
    subprocess.run(["mkfs.ext4", "-q", "-F", path], check=True)


MOUNT = """\
modprobe ext4 && disk && mount -t ext4 /dev/vdb "$1"
"""
