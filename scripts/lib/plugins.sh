# Sourced by the check scripts: the plug-ins of a build, from the list that
# CMake writes from P7_PLUGINS.
#   p7_plugins BUILD   sets P7_NAMES and P7_FOLDERS (arrays, in list order)
p7_plugins() {
  local list="$1/plugins.txt" name folder
  [[ -f "$list" ]] || { echo "no $list: configure $1 first" >&2; return 1; }
  P7_NAMES=()
  P7_FOLDERS=()
  while read -r name folder; do
    [[ -n "$name" ]] || continue
    P7_NAMES+=("$name")
    P7_FOLDERS+=("$folder")
  done <"$list"
  (( ${#P7_NAMES[@]} > 0 )) || { echo "no plug-ins in $list" >&2; return 1; }
}
