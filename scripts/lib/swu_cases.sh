# shellcheck shell=bash
# The .swu cases a unit's SWUpdate is tried with, made in one place for the
# desk check (scripts/check-swu) and the booted unit: a throw-away signer,
# the artifact of a build that it installs, and each that it must refuse
# with the plug-in folder as it was. Sourced after scripts/lib/prelude.sh.

# Each refusal: NAME|what it is.
swu_refusals=(
  "other-key|signed by another key than the unit's"
  "unsigned|not signed"
  "altered|one byte of the library changed"
  "cut|cut short, in the library"
  "outside|sw-description changed to write outside the staging folder, signature kept"
  "other-abi|signed, for the other string ABI"
  "other-machine|signed, for another machine"
)

# swu_key DIR NAME: a throw-away signer, DIR/NAME.key and its self-signed
# certificate DIR/NAME.pem, for S/MIME signing (emailProtection, SWUpdate's
# default --cert-purpose).
swu_key() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/$2.key" -out "$1/$2.pem" -days 3650 \
    -subj "/CN=power_7kq throw-away signer $2" -addext extendedKeyUsage=emailProtection \
    -addext keyUsage=digitalSignature >/dev/null 2>&1 || { echo "openssl could not make a key" >&2; return 1; }
}

# swu_repack SWU OUT FUNCTION: OUT is SWU's members, FUNCTION run in the
# folder that holds them, packed again in their order as make-swu packs.
swu_repack() {
  local swu="$1" out="$2" edit="$3" dir
  dir="$(mktemp -d)"
  (cd "$dir" && cpio --quiet -i <"$swu" && "$edit") || { rm -rf "$dir"; return 1; }
  cpio --quiet -it <"$swu" | (cd "$dir" && cpio --quiet -o -H crc --reproducible -R 0:0) >"$out"
  rm -rf "$dir"
}
swu_flip_byte() {
  python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[len(b) // 2] ^= 1; open(sys.argv[1], "wb").write(b)' power_7kq.so
}
swu_write_outside() {
  sed -i "s|path = \"$swu_staging/|path = \"$swu_outside/|" sw-description
}

# swu_cases BUILD DIR PLUGIN_DIR STAGING OUTSIDE: signers DIR/unit (the
# unit's) and DIR/other, each made unless DIR holds it; DIR/install.swu, of BUILD for PLUGIN_DIR by way of
# STAGING, signed by the unit's; DIR/NAME.swu for each of swu_refusals,
# "outside" writing into OUTSIDE. The hardware revision the unit gives
# SWUpdate is in DIR/hardware.
swu_cases() {
  local build="$1" dir="$2" make size hardware other signer
  swu_staging="$4" swu_outside="$5"
  make=("$p7_root/scripts/make-swu" --plugin-dir "$3" --staging "$4")
  for signer in unit other; do
    [[ -f "$dir/$signer.key" && -f "$dir/$signer.pem" ]] || swu_key "$dir" "$signer"
  done
  P7_SWU_KEY="$dir/unit.key" P7_SWU_CERT="$dir/unit.pem" "${make[@]}" "$build" "$dir/good" >/dev/null
  mv "$dir/good"/*.swu "$dir/install.swu"
  hardware="$(sed -n 's/^hardware=//p' "$build/packaging/swu.conf")"
  echo "$hardware" >"$dir/hardware"
  case "$hardware" in
    *-newabi) other="${hardware%-newabi}-oldabi" ;;
    *) other="${hardware%-*}-newabi" ;;
  esac
  swu_one() { # NAME SIGNER [make-swu options]
    local name="$1" signer="$2"
    shift 2
    P7_SWU_KEY="$dir/$signer.key" P7_SWU_CERT="$dir/$signer.pem" "${make[@]}" "$@" "$build" "$dir/$name.d" >/dev/null
    mv "$dir/$name.d"/*.swu "$dir/$name.swu"
    rmdir "$dir/$name.d" "$dir/good" 2>/dev/null || true
  }
  swu_one other-key other
  swu_one unsigned unit --unsigned
  swu_one other-abi unit --hardware "$other"
  swu_one other-machine unit --hardware "another-machine-${hardware##*-}"
  swu_repack "$dir/install.swu" "$dir/altered.swu" swu_flip_byte
  swu_repack "$dir/install.swu" "$dir/outside.swu" swu_write_outside
  size="$(stat -c %s "$dir/install.swu")"
  head -c $((size / 2)) "$dir/install.swu" >"$dir/cut.swu"
}
