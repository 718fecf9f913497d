# shellcheck shell=bash disable=SC2154,SC2034  # p7_root and p7_script are prelude.sh's; P7_ELF_LINES the caller's
# Sourced after prelude.sh by the scripts that read ELF files: elf-info's
# lines in an array, and its failure the script's. A pipe or a process
# substitution would drop elf-info's status, and a file it cannot read
# would pass as one that needs nothing.

# p7_elf_info QUERY FILE: elf-info's lines for QUERY of FILE, in the array
# P7_ELF_LINES. When elf-info fails, its own line has been written and the
# script ends here with status 1.
p7_elf_info() {
  local out
  if ! out="$("$p7_root/tools/unit-check/elf-info" "$1" "$2")"; then
    echo "$p7_script: elf-info $1 failed on $2" >&2
    exit 1
  fi
  P7_ELF_LINES=()
  [[ -z "$out" ]] || mapfile -t P7_ELF_LINES <<<"$out"
}
