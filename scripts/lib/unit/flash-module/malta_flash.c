// SPDX-License-Identifier: GPL-2.0
/*
 * The Malta board's NOR flash (CFI, Intel command set, 32 bits wide, 4 MiB
 * at 0x1e000000) as a physmap-flash platform device, with the board's
 * partitions: Debian's malta kernel has the physmap and CFI drivers as
 * modules, but nothing that creates the device. qemu writes every program
 * and erase of it to the image file at once, as a chip holds it, so a
 * killed qemu is a power cut of the flash.
 */
#include <linux/module.h>
#include <linux/mtd/partitions.h>
#include <linux/mtd/physmap.h>
#include <linux/platform_device.h>
#include <linux/sizes.h>

static struct mtd_partition malta_flash_parts[] = {
	{ .name = "YAMON", .offset = 0, .size = SZ_1M, .mask_flags = MTD_WRITEABLE },
	{ .name = "User FS", .offset = SZ_1M, .size = 0x2e0000 }, /* mtd1: 46 blocks of 64 KiB */
	{ .name = "Board Config", .offset = 0x3e0000, .size = 0x20000, .mask_flags = MTD_WRITEABLE },
};

static struct physmap_flash_data malta_flash_data = {
	.width = 4,
	.parts = malta_flash_parts,
	.nr_parts = ARRAY_SIZE(malta_flash_parts),
};

static struct resource malta_flash_resource = {
	.start = 0x1e000000,
	.end = 0x1e000000 + SZ_4M - 1,
	.flags = IORESOURCE_MEM,
};

static struct platform_device *malta_flash;

static int __init malta_flash_init(void)
{
	malta_flash = platform_device_register_resndata(NULL, "physmap-flash", 0,
							&malta_flash_resource, 1,
							&malta_flash_data, sizeof(malta_flash_data));
	return PTR_ERR_OR_ZERO(malta_flash);
}

static void __exit malta_flash_exit(void)
{
	platform_device_unregister(malta_flash);
}

module_init(malta_flash_init);
module_exit(malta_flash_exit);
MODULE_DESCRIPTION("Malta NOR flash as a physmap-flash device");
MODULE_LICENSE("GPL");
