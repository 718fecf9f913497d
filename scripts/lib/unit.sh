# shellcheck shell=bash
# The booted unit's image, sourced by scripts/boot-unit and the booted
# checks: Debian's mipsel packages fetched once per version into
# build/unit-cache (here), the kernel (unit/kernel.sh), programs with their
# libraries (unit/elf.sh), the initramfs and the root file system
# (unit/root.sh). The unit's variants and media are the Python package
# scripts/lib/unit/; booting is unit/guest.py. Needs $root (the source tree)
# and scripts/lib/prelude.sh; the image's steps need $unit_work, a folder
# the script removes at exit, for their work folders.

unit_cache="${P7_UNIT_CACHE:-$root/build/unit-cache}"

unit_die() {
  echo "boot-unit: $*" >&2
  exit 1
}

# "$unit_py" NAME ARGS...: the unit's Python module NAME with ARGS.
unit_py="$root/scripts/lib/unit/py"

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

# shellcheck source=lib/unit/kernel.sh
source "$root/scripts/lib/unit/kernel.sh"
# shellcheck source=lib/unit/elf.sh
source "$root/scripts/lib/unit/elf.sh"
# shellcheck source=lib/unit/root.sh
source "$root/scripts/lib/unit/root.sh"
