# shellcheck shell=bash
# Programs and the libraries they need into the unit's trees, sourced by
# scripts/lib/unit.sh. Needs $unit_strip and $unit_libdirs.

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
  local root_dir="$1" file="$2" lib interp needed
  interp="$("$root/tools/unit-check/elf-info" interp "$file")" ||
    unit_die "cannot read the loader that $file names"
  needed="$("$root/tools/unit-check/elf-info" needed "$file")" ||
    unit_die "cannot read the libraries that $file needs"
  if [[ -n "$interp" && ! -e "$root_dir$interp" ]]; then
    mkdir -p "$root_dir$(dirname "$interp")"
    "$unit_strip" -o "$root_dir$interp" "$(unit_find_lib "$(basename "$interp")")"
  fi
  for lib in $needed; do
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

