"""JFFS2 on the board's NOR flash."""
from unit import media

KERNEL_MODULES = media.FLASH_MODULES + ("jffs2",)
GUEST_TOOLS = ()
drives = media.flash_drives
make = media.erased_flash

MOUNT = """\
flash jffs2 && mount -t jffs2 mtd1 "$1"
"""
