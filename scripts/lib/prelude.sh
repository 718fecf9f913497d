# shellcheck shell=bash
# What the scripts share, sourced by each after `set -euo pipefail`: their
# usage and settings checked before any work, root for apt, the job cap,
# a build made ready, Debian packages fetched once, and a build's plug-ins.
#   P7_JOBS   parallel jobs of a build (default: the cores, at most the
#             script's own cap), checked as the prelude is sourced

p7_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
p7_script="${0##*/}"

# The script's header comment: on standard output with status 0, or with
# STATUS on standard error.
p7_usage() {
  local status="${1:-0}"
  if ((status == 0)); then
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    exit 0
  fi
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
  exit "$status"
}

# A wrong command line: what is wrong, the usage, status 2.
p7_usage_error() {
  echo "$p7_script: $*" >&2
  p7_usage 2
}

# For a script that takes no arguments: --help, or status 2 on any word.
p7_no_args() {
  (($# > 0)) || return 0
  case "$1" in
    -h | --help) p7_usage ;;
    *) p7_usage_error "unexpected argument: $1" ;;
  esac
}

# For OPTION VALUE in a script's argument loop: status 2 when the value is
# missing.
#   --build) p7_value "$@"; build="$2"; shift ;;
p7_value() {
  if (($# < 2)) || [[ -z "$2" ]]; then
    p7_usage_error "$1 needs a value"
  fi
}

# VALUE as a whole number from MIN to MAX, printed without leading zeros;
# else status 2 naming WHAT (a setting or an option). Used as
# x="$(p7_number ...)", so that the script stops there.
p7_number() {
  local what="$1" value="$2" min="$3" max="$4"
  if [[ ! "$value" =~ ^[0-9]{1,18}$ ]] || ((10#$value < min || 10#$value > max)); then
    echo "$p7_script: $what=$value: not a whole number from $min to $max" >&2
    exit 2
  fi
  echo "$((10#$value))"
}

# The setting NAME from the environment (DEFAULT when unset or empty),
# checked as p7_number does.
p7_setting() {
  p7_number "$1" "${!1:-$2}" "$3" "$4"
}

# P7_JOBS is read by steps deep inside a script (p7_build_ready, a
# command's -j "$(p7_jobs)"), where a refusal would come late or not stop
# the script: checked here, before the script does anything.
if [[ -n "${P7_JOBS:-}" ]]; then
  P7_JOBS="$(p7_setting P7_JOBS "" 1 256)"
fi

# Parallel jobs: P7_JOBS, else the cores, at most MOST when given.
p7_jobs() {
  if [[ -n "${P7_JOBS:-}" ]]; then
    echo "$P7_JOBS"
    return
  fi
  local jobs
  jobs="$(nproc)"
  if (($# > 0)) && ((jobs > $1)); then
    jobs="$1"
  fi
  echo "$jobs"
}

# Status 2 naming FILE before any work unless FILE can be written whole
# (beside it, then renamed): its folder is there and takes files, and FILE
# is no folder.
p7_replaceable() {
  local file="$1" dir
  dir="$(dirname -- "$file")"
  if [[ -d "$file" ]]; then
    echo "$p7_script: $file is a folder" >&2
  elif [[ ! -d "$dir" ]]; then
    echo "$p7_script: $file: no folder $dir" >&2
  elif [[ ! -w "$dir" || ! -x "$dir" ]]; then
    echo "$p7_script: $file: cannot write in $dir" >&2
  else
    return 0
  fi
  exit 2
}

# Runs COMMAND... as root: itself when root already, else through sudo.
p7_sudo() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$p7_script: $1 must run as root, and there is no sudo: run $p7_script as root" >&2
    exit 1
  fi
}

# Runs COMMAND... and returns its status, in a process group of its own
# that a signal ending the script ends first (SIGTERM, then a wait), so that
# nothing it started outlives the script. Sets the script's HUP, INT and
# TERM traps.
p7_child() {
  trap 'p7_end_child 129' HUP
  trap 'p7_end_child 130' INT
  trap 'p7_end_child 143' TERM
  setsid -w "$@" &
  p7_child_pid=$!
  local status=0
  wait "$p7_child_pid" || status=$?
  p7_child_pid=""
  return "$status"
}

p7_end_child() {
  if [[ -n "${p7_child_pid:-}" ]]; then
    kill -TERM -- "-$p7_child_pid" 2>/dev/null || kill -TERM "$p7_child_pid" 2>/dev/null || true
    wait "$p7_child_pid" 2>/dev/null || true
  fi
  exit "$1"
}

# From the source tree: configures BUILD with PRESET unless it is configured
# (its plugins.txt), with the sysroot the preset needs, then builds each
# TARGET of which BUILD holds no TARGET or TARGET.so (`all` always builds).
p7_build_ready() {
  local preset="$1" build="$2" target missing=()
  shift 2
  p7_build_fresh "$preset" "$build"
  for target in "$@"; do
    [[ -e "$build/$target" || -e "$build/$target.so" ]] || missing+=("$target")
  done
  p7_build_fresh "$preset" "$build" "${missing[@]}"
}

# As p7_build_ready, but builds every TARGET, so none is older than the
# sources: for the steps that judge or record what a TARGET is.
p7_build_fresh() {
  local preset="$1" build="$2"
  shift 2
  if [[ ! -f "$build/plugins.txt" ]]; then
    case "$preset" in
      mipsel-oldabi) "$p7_root/scripts/mipsel-oldabi-sysroot" ;;
      mipsel-musl-sf) "$p7_root/scripts/mipsel-musl-sysroot" ;;
      mipsel*) "$p7_root/scripts/mipsel-sysroot" ;;
    esac
    cmake --preset "$preset" -B "$build" >/dev/null
  fi
  (($# > 0)) || return 0
  cmake --build "$build" -j "$(p7_jobs 4)" --target "$@" >/dev/null
}

# The file name apt gives PACKAGE's .deb; empty when apt knows no such
# package.
p7_deb_name() {
  apt-get download --print-uris -q "$1" 2>/dev/null | sed -n "s/^'[^']*' \([^ ]*\.deb\) .*/\1/p" || true
}

# Downloads PACKAGE (NAME[:ARCH][=VERSION], as apt-get download takes it)
# into CACHE once, after one update of apt's lists if they know no such
# package; prints the .deb's path.
p7_fetch_deb() {
  local package="$1" cache="$2" name work
  name="$(p7_deb_name "$package")"
  if [[ -z "$name" ]]; then
    p7_sudo apt-get update -q >/dev/null
    name="$(p7_deb_name "$package")"
  fi
  [[ -n "$name" ]] || { echo "$p7_script: apt knows no package $package" >&2; exit 1; }
  if [[ ! -f "$cache/$name" ]]; then
    work="$(mktemp -d)"
    chmod 777 "$work" # apt's sandbox user writes the download
    (cd "$work" && apt-get download -q "$package" >/dev/null) ||
      { rm -rf "$work"; echo "$p7_script: apt-get download $package failed" >&2; exit 1; }
    mkdir -p "$cache"
    # Whole or not at all: copied beside its place, then renamed.
    mv "$work"/*.deb "$cache/.$name.part"
    mv "$cache/.$name.part" "$cache/$name"
    rm -rf "$work"
  fi
  echo "$cache/$name"
}

# The Debian archive of this machine's apt sources: P7_DEBIAN_MIRROR, else
# the first Debian archive they name, else deb.debian.org.
p7_debian_mirror() {
  local uri="${P7_DEBIAN_MIRROR:-}"
  [[ -n "$uri" ]] || uri="$(sed -n -E 's/^URIs:[[:space:]]*([^[:space:]]*debian\/?)([[:space:]].*)?$/\1/p' \
           /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 || true)"
  [[ -n "$uri" ]] || uri="$(sed -n -E 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]*debian\/?)[[:space:]].*/\2/p' \
                               /etc/apt/sources.list 2>/dev/null | head -n 1 || true)"
  echo "${uri:-http://deb.debian.org/debian}"
}

# Fetches and unpacks the Debian source packages SOURCE... of this release
# into WORK/src with apt-get source, through one deb-src line and apt state
# in WORK/apt, so that the machine's apt setup is neither read for sources
# nor changed. WORK is the caller's scratch folder; it removes it.
p7_debian_sources() {
  local work="$1" mirror codename apt
  shift
  mirror="$(p7_debian_mirror)"
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  apt="$work/apt"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$work/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" \
    >"$apt/sources.list"
  local apt_options=(
    -o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists"
    -o "Dir::Cache=$apt/cache"
    -q
  )
  echo "fetching $* sources from $mirror $codename"
  apt-get "${apt_options[@]}" update >"$work/apt-update.log" 2>&1 || {
    cat "$work/apt-update.log" >&2
    echo "cannot read the source index of $mirror $codename (set P7_DEBIAN_MIRROR)" >&2
    exit 1
  }
  chmod 777 "$work/src" # apt's sandbox user writes the downloads
  (cd "$work/src" && apt-get "${apt_options[@]}" source "$@" >"$work/apt-source.log" 2>&1) || {
    cat "$work/apt-source.log" >&2
    exit 1
  }
}

# Builds the source package NAME that p7_debian_sources unpacked in WORK/src
# with CMake and installs it into STAGE; says "building NAME-VERSION WHAT".
# Its output is in WORK/NAME.log, the end of it shown on failure.
#   p7_build_source WORK STAGE NAME WHAT JOBS CMAKE-OPTION...
p7_build_source() {
  local work="$1" stage="$2" name="$3" what="$4" jobs="$5" tree
  shift 5
  tree="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)"
  [[ -n "$tree" ]] || { echo "no unpacked $name source in $work/src" >&2; exit 1; }
  echo "building $(basename "$tree") $what"
  cmake -S "$tree" -B "$work/build-$name" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    DESTDIR="$stage" cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 || {
    tail -n 40 "$work/$name.log" >&2
    echo "building $name failed" >&2
    exit 1
  }
}

# The sysroots' own jsoncpp and GoogleTest, from the source packages
# libjsoncpp and googletest in WORK/src, built with the cross settings
# CMAKE-OPTION... into STAGE; jsoncpp's headers in include/jsoncpp as Debian
# installs them.
#   p7_build_cxx_sources WORK STAGE WHAT JOBS CMAKE-OPTION...
p7_build_cxx_sources() {
  local work="$1" stage="$2" what="$3" jobs="$4"
  shift 4
  p7_build_source "$work" "$stage" libjsoncpp "$what" "$jobs" "$@" \
    -DCMAKE_INSTALL_INCLUDEDIR=include/jsoncpp -DBUILD_SHARED_LIBS=ON \
    -DBUILD_STATIC_LIBS=OFF -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON \
    -DJSONCPP_WITH_CMAKE_PACKAGE=ON
  p7_build_source "$work" "$stage" googletest "$what" "$jobs" "$@" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The plug-ins of BUILD, from the list CMake writes from P7_PLUGINS: sets
# P7_NAMES and P7_FOLDERS (arrays, in list order).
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
  ((${#P7_NAMES[@]} > 0)) || { echo "no plug-ins in $list" >&2; return 1; }
}
