# shellcheck shell=bash
# Debian's SWUpdate for mipsel on the desk, under qemu-mipsel (user mode):
# the swupdate package and every library it needs, fetched into the booted
# unit's package cache (scripts/lib/unit.sh) and unpacked into one folder
# per swupdate version; sourced after scripts/lib/unit.sh.

# swupdate:mipsel and the packages of every library it needs (its NEEDED
# entries, recursively); swupdate_root names a library that none brings.
swupdate_packages=(
  swupdate libacl1 libarchive13 libatomic1 libb2-1 libblkid1 libbrotli1 libbz2-1.0 libc6 libcap2
  libcom-err2 libconfig9 libcurl4 libext2fs2 libfdisk1 libffi8 libgcc-s1 libgcrypt20 libgmp10
  libgnutls30 libgomp1 libgpg-error0 libgpiod2 libgssapi-krb5-2 libhogweed6 libicu72 libidn2-0
  libjson-c5 libk5crypto3 libkeyutils1 libkrb5-3 libkrb5support0 libldap-2.5-0 liblua5.3-0 liblz4-1
  liblzma5 libnettle8 libnghttp2-14 libp11-kit0 libpsl5 librsync2 librtmp1 libsasl2-2 libssh2-1
  libssl3 libstdc++6 libsystemd0 libtasn1-6 libunistring2 liburiparser1 libuuid1 libwebsockets17
  libxml2 libzck1 libzstd1 zlib1g
)

# The merged folder (once per version, in the unit's cache); prints it.
# The packages are fetched as unit_fetch fetches one, into the same cache
# under apt's names, but by one apt run for all: one a package takes
# minutes.
swupdate_root() {
  local version dir debs=() missing=() name work lib
  version="$(unit_version swupdate:mipsel)" # also readies apt's lists
  dir="$unit_cache/swupdate-root/${version//:/_}"
  if [[ ! -f "$dir/.done" ]]; then
    mapfile -t debs < <(apt-get download --print-uris -q "${swupdate_packages[@]/%/:mipsel}" 2>/dev/null |
      sed -n "s/^'[^']*' \([^ ]*\.deb\) .*/\1/p")
    ((${#debs[@]} == ${#swupdate_packages[@]})) ||
      unit_die "apt names ${#debs[@]} packages of ${#swupdate_packages[@]} (swupdate_packages)"
    for name in "${debs[@]}"; do
      [[ -f "$unit_cache/debs/$name" ]] || missing+=("${name%%_*}:mipsel")
    done
    if ((${#missing[@]} > 0)); then
      work="$(mktemp -d)"
      chmod 777 "$work" # apt's sandbox user writes the download
      (cd "$work" && apt-get download -q "${missing[@]}" >/dev/null) ||
        { rm -rf "$work"; unit_die "apt-get download of swupdate's packages failed"; }
      mkdir -p "$unit_cache/debs"
      # Each whole or not at all: beside its place, then renamed.
      for name in "$work"/*.deb; do
        mv "$name" "$unit_cache/debs/.${name##*/}.part"
        mv "$unit_cache/debs/.${name##*/}.part" "$unit_cache/debs/${name##*/}"
      done
      rm -rf "$work"
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    for name in "${debs[@]}"; do
      [[ -f "$unit_cache/debs/$name" ]] || unit_die "apt fetched no $name"
      dpkg-deb -x "$unit_cache/debs/$name" "$dir"
    done
    for lib in $(swupdate_needed "$dir" "$dir/usr/bin/swupdate"); do
      [[ -e "$dir/lib/mipsel-linux-gnu/$lib" || -e "$dir/usr/lib/mipsel-linux-gnu/$lib" ||
        -e "$dir/lib/$lib" ]] || unit_die "swupdate needs $lib, which no package of swupdate_packages brings"
    done
    touch "$dir/.done"
  fi
  echo "$dir"
}

# Every library FILE needs, recursively, among those in ROOT, a name a line.
swupdate_needed() {
  local root_dir="$1" queue=("$2") file lib path
  declare -A seen=()
  while ((${#queue[@]} > 0)); do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    for lib in $("$root/tools/unit-check/elf-info" needed "$file"); do
      [[ -z "${seen[$lib]:-}" ]] || continue
      seen[$lib]=1
      echo "$lib"
      for path in "$root_dir/lib/mipsel-linux-gnu/$lib" "$root_dir/usr/lib/mipsel-linux-gnu/$lib"; do
        [[ -e "$path" ]] && { queue+=("$(readlink -f "$path")"); break; }
      done
    done
  done
}

# swupdate_run ROOT TMP ARGS...: ROOT's swupdate with ARGS, its temporary
# files and sockets in TMP; ended after two minutes (a hang is a failure).
swupdate_run() {
  local root_dir="$1" tmp="$2"
  shift 2
  TMPDIR="$tmp" timeout -k 10 120 qemu-mipsel -L "$root_dir" \
    -E "LD_LIBRARY_PATH=$root_dir/lib/mipsel-linux-gnu:$root_dir/usr/lib/mipsel-linux-gnu" \
    "$root_dir/usr/bin/swupdate" "$@"
}
