# shellcheck shell=bash
# The unit's kernel and its modules, sourced by scripts/lib/unit.sh.

# Debian's kernel for the board (unit/variants.py), from the package the
# meta-package depends on, and its modules with their modules.dep. Sets
# unit_kernel_file and unit_modules (the folder lib/modules/VERSION).
unit_kernel() {
  local meta real dir
  meta="$("$unit_py" variants kernel):mipsel"
  unit_version "$meta" >/dev/null
  real="$(apt-cache show --no-all-versions "$meta" |
    sed -n 's/^Depends: \(linux-image-[^ ,]*\).*/\1/p' | head -n 1)"
  [[ -n "$real" ]] || unit_die "$meta names no kernel package"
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

