# shellcheck shell=bash
# The unit's kernels and their modules, sourced by scripts/lib/unit.sh.

# The kernel KERNEL of unit/variants.py ("unit": the project's own, built
# from Debian's source; "debian": Debian's generic one for the board). Sets
# unit_kernel_file, unit_modules (the folder lib/modules/RELEASE: its
# modules.dep, modules.builtin, and the .ko files if any) and
# unit_kernel_release (what the guest's uname -r must say), and
# unit_kernel_flash_module (1 when the board's flash needs
# unit/flash-module for its device, 0 when the kernel's device tree gives it).
unit_kernel() {
  case "$1" in
    unit) unit_own_kernel ;;
    debian) unit_debian_kernel ;;
    *) unit_die "no kernel $1" ;;
  esac
  unit_kernel_release="$(basename "$unit_modules")"
}

# Debian's kernel for the board, from the package the meta-package depends
# on, and its modules with their modules.dep.
unit_debian_kernel() {
  local meta real dir
  meta="$("$unit_py" variants package debian):mipsel"
  unit_version "$meta" >/dev/null
  real="$(apt-cache show --no-all-versions "$meta" |
    sed -n 's/^Depends: \(linux-image-[^ ,]*\).*/\1/p' | head -n 1)"
  [[ -n "$real" ]] || unit_die "$meta names no kernel package"
  dir="$(unit_fetch "$real")"
  unit_kernel_flash_module=1
  unit_kernel_file="$(ls "$dir"/boot/vmlinuz-* | head -n 1)"
  unit_modules="$(ls -d "$dir"/lib/modules/* | head -n 1)"
  [[ -f "$unit_modules/modules.dep" ]] || depmod -b "$dir" "$(basename "$unit_modules")"
}

# The project's kernel: Debian's kernel source (the version apt offers),
# allnoconfig and unit/kernel/unit.config, `make vmlinux`. Cached per source
# version and hash of the fragment and this file, whole or not at all (built
# aside, renamed into place). Its release ends in that hash, so that the
# guest's uname -r names the very build; it has no modules, and its
# modules.builtin answers the root's modprobe calls.
unit_own_kernel() {
  local package fragment src version hash key out dir tree release line
  package="$("$unit_py" variants package unit)"
  fragment="$root/scripts/lib/unit/kernel/unit.config"
  src="$(unit_fetch "$package:native")"
  version="$(basename "$src")"
  hash="$(cat <(echo "$version") "$fragment" "$root/scripts/lib/unit/kernel.sh" | sha1sum | cut -c1-12)"
  key="$version-$hash"
  out="$unit_cache/kernel/$key"
  if [[ ! -f "$out/vmlinux" ]]; then
    echo "boot-unit: building the unit's kernel from $package $version (cached in $out)" >&2
    dir="$(mktemp -d -p "$unit_work")"
    tar -xJf "$src"/usr/src/"$package".tar.xz -C "$dir"
    tree="$dir/$package"
    set -- -C "$tree" O="$dir/out" ARCH=mips CROSS_COMPILE=mipsel-linux-gnu- LOCALVERSION="-$hash" \
      KBUILD_BUILD_USER=unit KBUILD_BUILD_HOST=power-7kq
    make -s "$@" KCONFIG_ALLCONFIG="$fragment" allnoconfig >"$dir/config.log" 2>&1 ||
      { cat "$dir/config.log" >&2; unit_die "the kernel's configuration failed"; }
    # Kconfig drops a line whose dependencies fail, silently.
    while read -r line; do
      case "$line" in
        CONFIG_*) grep -qxF "$line" "$dir/out/.config" ;;
        "# CONFIG_"*" is not set") ! grep -q "^$(cut -d' ' -f2 <<<"$line")=" "$dir/out/.config" ;;
        *) true ;;
      esac || unit_die "unit/kernel/unit.config: the kernel's configuration does not hold $line"
    done <"$fragment"
    nice make -s -j"$(p7_jobs)" "$@" vmlinux >"$dir/make.log" 2>&1 ||
      { tail -n 40 "$dir/make.log" >&2; unit_die "the unit's kernel did not build"; }
    release="$(make -s "$@" kernelrelease)"
    mkdir -p "$dir/entry/lib/modules/$release" "$unit_cache/kernel"
    cp "$dir/out/vmlinux" "$dir/out/.config" "$dir/entry/"
    cp "$dir/out"/modules.builtin{,.modinfo} "$dir/entry/lib/modules/$release/"
    : >"$dir/entry/lib/modules/$release/modules.order"
    # Beside its place on the cache's file system, then renamed; a build
    # that lost the race to another finds the other's entry.
    line="$(mktemp -d -p "$unit_cache/kernel" ".$key.XXXXXX")"
    cp -a "$dir/entry/." "$line/"
    mv -T "$line" "$out" 2>/dev/null || rm -rf "$line"
    rm -rf "$dir"
    [[ -f "$out/vmlinux" ]] || unit_die "no kernel in $out"
  fi
  unit_kernel_file="$out/vmlinux"
  unit_kernel_flash_module=0
  unit_modules="$(ls -d "$out"/lib/modules/* | head -n 1)"
}

# Copies kernel modules, with those they depend on, into ROOT's
# lib/modules/RELEASE and indexes them there for busybox's modprobe; a
# module built into the kernel needs no file, and one that is neither stops
# the image.
unit_add_modules() {
  local root_dir="$1" version module dep file
  shift
  version="$(basename "$unit_modules")"
  for module in "$@"; do
    if ! dep="$(grep -E "(^|/)$module\.ko(\.[a-z]+)?:" "$unit_modules/modules.dep" 2>/dev/null)"; then
      grep -qE "(^|/)$module\.ko$" "$unit_modules/modules.builtin" ||
        unit_die "no kernel module $module in $unit_modules, none built in"
      continue
    fi
    for file in ${dep/:/}; do
      mkdir -p "$root_dir/lib/modules/$version/$(dirname "$file")"
      cp "$unit_modules/$file" "$root_dir/lib/modules/$version/$file"
    done
  done
  mkdir -p "$root_dir/lib/modules/$version"
  cp "$unit_modules"/modules.{builtin,builtin.modinfo,order} "$root_dir/lib/modules/$version/"
  depmod -b "$root_dir" "$version"
}
# scripts/lib/unit/flash-module built against the headers of the kernel's own
# Debian package (cached per release and source); prints the .ko's path.
unit_flash_module() {
  local release src headers common kbuild dir out
  release="$(basename "$unit_modules")"
  src="$root/scripts/lib/unit/flash-module"
  out="$unit_cache/flash-module/$release-$(cat "$src"/* | sha1sum | cut -c1-12)"
  if [[ ! -f "$out/malta_flash.ko" ]]; then
    headers="$(unit_fetch "linux-headers-$release")"
    read -r common kbuild < <(apt-cache show --no-all-versions "linux-headers-$release:mipsel" |
      sed -n 's/^Depends: \(linux-headers-[^ ,]*-common\).*\(linux-kbuild-[^ ,]*\).*/\1 \2/p' | head -n 1)
    [[ -n "$kbuild" ]] || unit_die "linux-headers-$release:mipsel names no -common and kbuild packages"
    common="$(unit_fetch "$common:native")"
    kbuild="$(unit_fetch "$kbuild:native")"
    # The packages name each other by their installed paths.
    dir="$(mktemp -d -p "$unit_work")"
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

