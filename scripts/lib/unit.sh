# shellcheck shell=bash
# The booted unit's image, sourced by scripts/boot-unit: Debian's mipsel
# malta kernel and busybox (fetched once per version into build/unit-cache),
# a small initramfs that mounts the unit's root file system from a virtio
# disk, and that root file system made from a mipsel build folder with the
# runtime libraries its programs name. Booting is scripts/lib/unit_guest.py.
# Needs $root (the source tree) and scripts/lib/prelude.sh; unit_add_elf
# needs $unit_strip and $unit_libdirs.

unit_cache="${P7_UNIT_CACHE:-$root/build/unit-cache}"

unit_die() {
  echo "boot-unit: $*" >&2
  exit 1
}

# The version apt would install of a package, NAME:mipsel or, for a package
# of the desk's or of all architectures, NAME:native (after one update of
# apt's lists, with the mipsel architecture, if it knows none).
unit_version() {
  local version
  version="$(apt-cache show --no-all-versions "${1%:native}" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)"
  if [[ -z "$version" ]]; then
    "$root/scripts/mipsel-sysroot" >/dev/null # adds the mipsel architecture to apt
    p7_sudo apt-get update -q >/dev/null
    version="$(apt-cache show --no-all-versions "${1%:native}" | sed -n 's/^Version: //p' | head -n 1)"
  fi
  [[ -n "$version" ]] || unit_die "apt knows no $1"
  echo "$version"
}

# Unpacks a package (NAME, mipsel's, or NAME:native), at the version apt
# picks, into the cache once; prints the folder.
unit_fetch() {
  local spec="$1" version dir deb
  [[ "$spec" == *:* ]] || spec="$spec:mipsel"
  version="$(unit_version "$spec")"
  dir="$unit_cache/${spec/:/-}/${version//:/_}"
  if [[ ! -f "$dir/.done" ]]; then
    deb="$(p7_fetch_deb "${spec%:native}=$version" "$unit_cache/debs")"
    rm -rf "$dir"
    mkdir -p "$dir"
    dpkg-deb -x "$deb" "$dir"
    touch "$dir/.done"
  fi
  echo "$dir"
}

# Debian's malta kernel, from the package the meta-package depends on, and
# its modules with their modules.dep. Sets unit_kernel_file and unit_modules
# (the folder lib/modules/VERSION).
unit_kernel() {
  local real dir
  unit_version linux-image-4kc-malta:mipsel >/dev/null
  real="$(apt-cache show --no-all-versions linux-image-4kc-malta:mipsel |
    sed -n 's/^Depends: \(linux-image-[^ ,]*\).*/\1/p' | head -n 1)"
  [[ -n "$real" ]] || unit_die "linux-image-4kc-malta:mipsel names no kernel package"
  dir="$(unit_fetch "$real")"
  unit_kernel_file="$(ls "$dir"/boot/vmlinuz-* | head -n 1)"
  unit_modules="$(ls -d "$dir"/lib/modules/* | head -n 1)"
  [[ -f "$unit_modules/modules.dep" ]] || depmod -b "$dir" "$(basename "$unit_modules")"
}

# Copies kernel modules, with those they depend on, into ROOT's
# lib/modules/VERSION and indexes them there for busybox's modprobe.
unit_add_modules() {
  local root_dir="$1" version module dep file
  shift
  version="$(basename "$unit_modules")"
  for module in "$@"; do
    dep="$(grep -E "(^|/)$module\.ko(\.[a-z]+)?:" "$unit_modules/modules.dep")" ||
      unit_die "no kernel module $module in $unit_modules"
    for file in ${dep/:/}; do
      mkdir -p "$root_dir/lib/modules/$version/$(dirname "$file")"
      cp "$unit_modules/$file" "$root_dir/lib/modules/$version/$file"
    done
  done
  cp "$unit_modules"/modules.{builtin,builtin.modinfo,order} "$root_dir/lib/modules/$version/"
  depmod -b "$root_dir" "$version"
}

# Copies an ELF file stripped to ROOT/DEST, with what it needs (below).
unit_add_elf() {
  mkdir -p "$1/$(dirname "$3")"
  "$unit_strip" -o "$1/$3" "$2"
  unit_add_libs "$1" "$2"
}

# Puts into ROOT/lib every library an ELF file needs (its NEEDED entries,
# recursively, found in the folders of $unit_libdirs), and its loader at the
# path it names.
unit_add_libs() {
  local root_dir="$1" file="$2" lib interp
  interp="$("$root/tools/unit-check/elf-info" interp "$file")"
  if [[ -n "$interp" && ! -e "$root_dir$interp" ]]; then
    mkdir -p "$root_dir$(dirname "$interp")"
    "$unit_strip" -o "$root_dir$interp" "$(unit_find_lib "$(basename "$interp")")"
  fi
  for lib in $("$root/tools/unit-check/elf-info" needed "$file"); do
    [[ -e "$root_dir/lib/$lib" ]] || unit_add_elf "$root_dir" "$(unit_find_lib "$lib")" "lib/$lib"
  done
}

unit_find_lib() {
  local dir
  for dir in "${unit_libdirs[@]}"; do
    [[ -f "$dir/$1" ]] && { readlink -f "$dir/$1"; return; }
  done
  unit_die "no $1 in ${unit_libdirs[*]}"
}

# Installs the build's release .tar.gz into ROOT as packaging/INSTALL.txt
# tells a deployer: unpacked, and its usr/lib/qtx/plugins/ libraries copied
# to the unit, with the package's other files at their places.
unit_install_package() {
  local build="$1" root_dir="$2" work tarball plugins
  work="$(mktemp -d)"
  cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; unit_die "cpack failed in $build"; }
  tarball=("$work"/*.tar.gz)
  [[ ${#tarball[@]} -eq 1 && -f "${tarball[0]}" ]] || unit_die "cpack made no single .tar.gz in $work"
  mkdir "$work/x"
  tar -xzf "${tarball[0]}" -C "$work/x"
  plugins="$(ls -d "$work"/x/*/usr/lib/qtx/plugins 2>/dev/null | head -n 1)"
  ls "$plugins"/*.so >/dev/null 2>&1 || unit_die "$(basename "${tarball[0]}") holds no usr/lib/qtx/plugins/*.so"
  mkdir -p "$root_dir/usr"
  cp -a "${plugins%/lib/qtx/plugins}/." "$root_dir/usr/"
  echo "installed from $(basename "${tarball[0]}"): $(cd "$plugins" && echo *.so)"
  rm -rf "$work"
}

# busybox with its applets at their places in ROOT.
unit_add_busybox() {
  local root_dir="$1" busybox applet
  busybox="$(unit_fetch busybox-static)/bin/busybox"
  mkdir -p "$root_dir/bin"
  cp "$busybox" "$root_dir/bin/busybox"
  for applet in $(qemu-mipsel "$busybox" --list-full); do
    [[ -e "$root_dir/$applet" ]] && continue
    mkdir -p "$root_dir/$(dirname "$applet")"
    ln -s "$(realpath -m --relative-to="/$(dirname "$applet")" /bin/busybox)" "$root_dir/$applet"
  done
}

# The initramfs at OUT, made in the folder DIR: busybox, the disk's modules,
# and a first program that mounts the disk read-only (the unit's root file
# system, as on flash) and hands over to its /unit/init.
unit_initramfs() {
  local initrd_dir="$1" out="$2"
  rm -rf "$initrd_dir"
  mkdir -p "$initrd_dir"/{proc,dev,root}
  unit_add_busybox "$initrd_dir"
  unit_add_modules "$initrd_dir" virtio_pci virtio_blk crc32c_generic ext4
  cat >"$initrd_dir/init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for m in virtio_pci virtio_blk crc32c_generic ext4; do modprobe "$m"; done
n=0
while [ ! -b /dev/vda ] && [ "$n" -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
mount -t ext2 -o ro /dev/vda /root || { echo "unit: no root file system on /dev/vda"; poweroff -f; }
mount --move /dev /root/dev
umount /proc
exec switch_root /root /unit/init
EOF
  chmod 755 "$initrd_dir/init"
  (cd "$initrd_dir" && find . -print | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -6 >"$out"
}

# The root file system's own part: busybox and the program the initramfs
# hands over to, which mounts the rest, runs the job the kernel command line
# names (unit.job=NAME: /unit/job-NAME) and powers off.
unit_root() {
  local root_dir="$1"
  mkdir -p "$root_dir"/{lib,proc,sys,dev,tmp,etc,unit,root} "$root_dir/unit/disk-tmp"
  unit_add_busybox "$root_dir"
  cat >"$root_dir/unit/init" <<'EOF'
#!/bin/sh
export PATH=/usr/bin:/bin:/sbin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
# A build tree that sits under /tmp on the desk sits at the same path on the
# disk: each of the disk's /tmp entries stays in sight beneath the tmpfs.
mount --bind /tmp /unit/disk-tmp
mount -t tmpfs -o mode=1777 tmp /tmp
for entry in /unit/disk-tmp/*; do
  [ -d "$entry" ] || continue
  mkdir "/tmp/${entry##*/}" && mount --bind "$entry" "/tmp/${entry##*/}"
done
echo "unit: up after $(cut -d' ' -f1 /proc/uptime) s, $(grep -c FPU /proc/cpuinfo) FPU, $(sed -n 's/MemTotal: *//p' /proc/meminfo)"
job=shell
for word in $(cat /proc/cmdline); do
  case "$word" in unit.job=*) job="${word#unit.job=}" ;; esac
done
cd /
/bin/sh "/unit/job-$job"
echo "unit: job $job ended with status $?"
poweroff -f
EOF
  chmod 755 "$root_dir/unit/init"
}

# What the unit's data file systems need in ROOT: ext4 on a virtio disk;
# JFFS2, and UBIFS on UBI (its compressors, and ubiattach and ubimkvol from
# Debian's mtd-utils), on the board's NOR flash through physmap and the CFI
# drivers, with the module that makes the flash's device.
unit_flash() {
  local mtd tool
  unit_add_modules "$1" ext4 physmap cfi_probe cfi_cmdset_0001 jffs2 ubifs zstd deflate
  mkdir -p "$1/lib/modules/$(basename "$unit_modules")/extra"
  cp "$(unit_flash_module)" "$1/lib/modules/$(basename "$unit_modules")/extra/"
  depmod -b "$1" "$(basename "$unit_modules")"
  mtd="$(unit_fetch mtd-utils)"
  for tool in ubiattach ubimkvol; do
    unit_add_elf "$1" "$mtd/usr/sbin/$tool" "usr/sbin/$tool"
  done
}

# scripts/lib/unit-flash built against the headers of the kernel's own
# Debian package (cached per release and source); prints the .ko's path.
unit_flash_module() {
  local release src headers common kbuild dir out
  release="$(basename "$unit_modules")"
  src="$root/scripts/lib/unit-flash"
  out="$unit_cache/flash-module/$release-$(cat "$src"/* | sha1sum | cut -c1-12)"
  if [[ ! -f "$out/malta_flash.ko" ]]; then
    headers="$(unit_fetch "linux-headers-$release")"
    read -r common kbuild < <(apt-cache show --no-all-versions "linux-headers-$release:mipsel" |
      sed -n 's/^Depends: \(linux-headers-[^ ,]*-common\).*\(linux-kbuild-[^ ,]*\).*/\1 \2/p' | head -n 1)
    [[ -n "$kbuild" ]] || unit_die "linux-headers-$release:mipsel names no -common and kbuild packages"
    common="$(unit_fetch "$common:native")"
    kbuild="$(unit_fetch "$kbuild:native")"
    # The packages name each other by their installed paths.
    dir="$(mktemp -d)"
    mkdir -p "$dir/usr/src" "$dir/usr/lib"
    cp -a "$headers/usr/src/." "$common/usr/src/." "$dir/usr/src/"
    cp -a "$kbuild/usr/lib/." "$dir/usr/lib/"
    sed -i "s#include /usr/src/#include $dir/usr/src/#" "$dir/usr/src/linux-headers-$release/Makefile"
    cp "$src"/* "$dir/"
    make -s -C "$dir/usr/src/linux-headers-$release" M="$dir" ARCH=mips \
      CROSS_COMPILE=mipsel-linux-gnu- modules >"$dir/make.log" 2>&1 ||
      { cat "$dir/make.log" >&2; unit_die "the flash module did not build"; }
    mkdir -p "$out"
    cp "$dir/malta_flash.ko" "$out/"
    rm -rf "$dir"
  fi
  echo "$out/malta_flash.ko"
}

# ROOT as an ext2 image at OUT, with room to spare.
unit_disk() {
  local kib
  kib=$(($(du -sk "$1" | cut -f1) * 5 / 4 + 4096))
  rm -f "$2"
  mke2fs -q -F -t ext2 -L unit -d "$1" "$2" "${kib}k"
}
