"""UBIFS on UBI on the board's NOR flash; UBI formats the erased flash at
the first attach, the volume is made then."""
from unit import media

# UBIFS's compressors are modules; without them it cannot mount.
KERNEL_MODULES = media.FLASH_MODULES + ("ubi", "ubifs", "zstd", "deflate")
GUEST_TOOLS = (("mtd-utils", "usr/sbin/ubiattach"), ("mtd-utils", "usr/sbin/ubimkvol"))
drives = media.flash_drives
make = media.erased_flash

MOUNT = """\
flash ubi zstd deflate ubifs &&
  ubiattach -m 1 -d 0 >/dev/null &&
  { [ -e /dev/ubi0_0 ] || ubimkvol /dev/ubi0 -N data -m >/dev/null; } &&
  mount -t ubifs ubi0:data "$1"
"""
