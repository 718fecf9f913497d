# shellcheck shell=bash
# The unit's initramfs and root file system, sourced by scripts/lib/unit.sh.

# Installs the build's release .tar.gz into ROOT as packaging/INSTALL.txt
# tells a deployer: unpacked, and its usr/lib/qtx/plugins/ libraries copied
# to the unit, with the package's other files at their places.
unit_install_package() {
  local build="$1" root_dir="$2" work tarball plugins
  work="$(mktemp -d -p "$unit_work")"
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

# The initramfs at OUT for the kernel of unit_kernel, made in the folder
# DIR: busybox, the disk's modules (none for a kernel that has them built
# in), and a first program (unit/initramfs-init) that mounts the disk read-only
# (the unit's root file system, as on flash) and hands over to its /unit/init.
unit_initramfs() {
  local initrd_dir="$1" out="$2"
  rm -rf "$initrd_dir"
  mkdir -p "$initrd_dir"/{proc,dev,root}
  unit_add_busybox "$initrd_dir"
  unit_add_modules "$initrd_dir" virtio_pci virtio_blk crc32c_generic ext4
  cp "$root/scripts/lib/unit/initramfs-init" "$initrd_dir/init"
  chmod 755 "$initrd_dir/init"
  (cd "$initrd_dir" && find . -print | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -6 >"$out"
}

# The root file system's own part: busybox and unit/jobs/ in /unit: the
# init the initramfs hands over to (it mounts the rest, runs the job the
# kernel command line names, unit.job=NAME: /unit/job-NAME, and powers off),
# the jobs and what they share; /mnt/build, where the shell mounts the
# desk's build folder; /var, which the init makes writable.
unit_root() {
  local root_dir="$1"
  mkdir -p "$root_dir"/{lib,proc,sys,dev,tmp,var,etc,unit,root} "$root_dir/unit/disk-tmp" "$root_dir/mnt/build"
  unit_add_busybox "$root_dir"
  cp "$root/scripts/lib/unit/jobs/"* "$root_dir/unit/"
  chmod 755 "$root_dir/unit/init"
}

# What the power cuts' media (unit/media/) need in ROOT: the programs they
# name from Debian's mipsel packages (with the libraries of the packages they
# name), their mount scripts and boot checks in /unit/media/.
unit_media() {
  local package path tools libraries dir
  tools="$("$unit_py" media tools)"
  libraries="$("$unit_py" media libraries)"
  for package in $libraries; do
    dir="$(unit_fetch "$package")"
    unit_libdirs+=("$dir/lib/mipsel-linux-gnu" "$dir/usr/lib/mipsel-linux-gnu")
  done
  while read -r package path; do
    [[ -n "$package" ]] || continue
    unit_add_elf "$1" "$(unit_fetch "$package")/$path" "$path"
  done <<<"$tools"
  "$unit_py" media guest "$1/unit/media"
}

# The kernel modules of unit_kernel that ROOT's scripts load: the shell's
# share of the build folder, the media's; and for a kernel without the
# board's flash in its device tree, the module that gives the flash its
# device.
unit_root_modules() {
  local modules
  modules="$("$unit_py" media modules)"
  # shellcheck disable=SC2086 # one module a word
  unit_add_modules "$1" 9pnet_virtio 9p $modules
  if ((unit_kernel_flash_module)); then
    mkdir -p "$1/lib/modules/$unit_kernel_release/extra"
    cp "$(unit_flash_module)" "$1/lib/modules/$unit_kernel_release/extra/"
    depmod -b "$1" "$unit_kernel_release"
  fi
}

# ROOT as an ext2 image at OUT, with room to spare.
unit_disk() {
  local kib
  kib=$(($(du -sk "$1" | cut -f1) * 5 / 4 + 4096))
  rm -f "$2"
  : >"$2" # made first: mke2fs -q still says so when it creates the file
  mke2fs -q -F -t ext2 -L unit -d "$1" "$2" "${kib}k"
}

# Debian's SWUpdate in ROOT (lib/swupdate.sh: swupdate:mipsel, its
# libraries from Debian's packages), set up as a unit's for the build's
# .swu: /etc/swupdate.cfg names the certificate of SIGNER (DIR/unit.pem,
# a throw-away signer the booted checks and the shell sign with, made here
# once per build folder) and keeps SWUpdate off the board's flash (the
# .swu writes files alone; the power cuts' UBI medium is there),
# /etc/hwrevision names the board `unit` and the build's hardware revision
# (its packaging/swu.conf).
unit_swupdate() {
  local root_dir="$1" build="$2" signer="$3" swupdate dir hardware
  swupdate="$(swupdate_root)"
  for dir in "$swupdate/lib/mipsel-linux-gnu" "$swupdate/usr/lib/mipsel-linux-gnu"; do
    unit_libdirs+=("$dir") # after the build's own: one C library in the image
  done
  unit_add_elf "$root_dir" "$swupdate/usr/bin/swupdate" usr/bin/swupdate
  hardware="$(sed -n 's/^hardware=//p' "$build/packaging/swu.conf")"
  [[ -n "$hardware" ]] || unit_die "$build/packaging/swu.conf names no hardware revision"
  if [[ ! -f "$signer/unit.pem" ]]; then
    mkdir -p "$signer.new"
    swu_key "$signer.new" unit
    rm -rf "$signer"
    mv "$signer.new" "$signer"
  fi
  mkdir -p "$root_dir/etc/swupdate"
  cp "$signer/unit.pem" "$root_dir/etc/swupdate/unit.pem"
  printf 'globals :\n{\n\tpublic-key-file = "/etc/swupdate/unit.pem";\n\tmtd-blacklist = "%s";\n};\n' \
    "$(seq -s ' ' 0 15)" >"$root_dir/etc/swupdate.cfg"
  echo "unit $hardware" >"$root_dir/etc/hwrevision"
}
