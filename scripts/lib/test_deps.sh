#!/usr/bin/env bash
# scripts/deps against a machine made up by fakes of dpkg-query (what is
# installed), apt-cache (what apt would install) and apt-get (which only
# notes its words): on a person's machine it installs only what is missing;
# under CI it also upgrades each package whose candidate is newer, and says
# so. Nothing is installed, upgraded or fetched. scripts/test runs it.
#   scripts/lib/test_deps.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
fakes="$(mktemp -d)"
trap 'rm -rf "$fakes"' EXIT

# The machine: FAKE_MISSING names what is not installed, FAKE_INSTALLED and
# FAKE_CANDIDATES give NAME=VERSION words (else 1.0-1), FAKE_FOREIGN those
# installed for another architecture as well. Each fake skips the two
# options deps gives it and answers for each package named.
cat >"$fakes/machine.sh" <<'SH'
# version NAME WORDS [DEFAULT]
version() {
  for w in $2; do
    [ "${w%%=*}" != "$1" ] || { echo "${w#*=}"; return; }
  done
  echo "${3:-1.0-1}"
}
shift 2
SH
cat >"$fakes/dpkg-query" <<'SH'
#!/bin/sh
. "$(dirname "$0")/machine.sh"
arch="$(dpkg --print-architecture)"
for p; do
  case " $FAKE_MISSING " in
    *" $p "*) ;;
    *) printf '%s\t%s\tinstall ok installed\t%s\n' "$p" "$arch" "$(version "$p" "$FAKE_INSTALLED")" ;;
  esac
  case " $FAKE_FOREIGN " in
    *" $p="*) printf '%s\tforeign\tinstall ok installed\t%s\n' "$p" "$(version "$p" "$FAKE_FOREIGN")" ;;
  esac
done
SH
cat >"$fakes/apt-cache" <<'SH'
#!/bin/sh
. "$(dirname "$0")/machine.sh"
for p; do
  printf 'Package: %s\nVersion: %s\n\n' "$p" "$(version "$p" "$FAKE_CANDIDATES" "$(version "$p" "$FAKE_INSTALLED")")"
done
SH
cat >"$fakes/apt-get" <<'SH'
#!/bin/sh
echo "$*" >>"$(dirname "$0")/apt-get.log"
SH
printf '#!/bin/sh\nexec "$@"\n' >"$fakes/sudo"
chmod +x "$fakes"/dpkg-query "$fakes"/apt-cache "$fakes"/apt-get "$fakes"/sudo

install="install -y -q --no-install-recommends"
failed=0 count=0
# job|CI|missing|installed|candidates|foreign|apt-get's words, lines split by ;|what deps says, lines split by ;
while IFS='|' read -r job ci missing installed candidates foreign words said; do
  count=$((count + 1))
  rm -f "$fakes/apt-get.log"
  rc=0
  out="$(env -i PATH="$fakes:$PATH" HOME="$HOME" ${ci:+CI=$ci} FAKE_MISSING="$missing" \
    FAKE_INSTALLED="$installed" FAKE_CANDIDATES="$candidates" FAKE_FOREIGN="$foreign" \
    scripts/deps "$job" 2>&1)" || rc=$?
  ran="$(cat "$fakes/apt-get.log" 2>/dev/null || true)"
  if [[ "$rc" != 0 || "$ran" != "$(tr ';' '\n' <<<"${words//INSTALL/$install}")" ||
    "$out" != "$(tr ';' '\n' <<<"$said")" ]]; then
    echo "FAIL: ${ci:+CI=$ci }scripts/deps $job, missing '$missing', installed '$installed', candidates '$candidates': status $rc" >&2
    sed 's/^/  apt-get /' <<<"$ran" >&2
    sed 's/^/  | /' <<<"$out" >&2
    failed=1
  fi
done <<'EOF'
run|||jq=1.6-2.1+deb12u1|jq=1.6-2.1+deb12u3||||
run||gnuplot-nox|jq=1.6-2.1+deb12u1|jq=1.6-2.1+deb12u3||update -q;INSTALL gnuplot-nox|installing: gnuplot-nox
run|true||jq=1.6-2.1+deb12u1 cmake=3.25.1-1|jq=1.6-2.1+deb12u3 cmake=3.24.0-1|g++=0.9-1|update -q;INSTALL jq|upgraded: jq 1.6-2.1+deb12u1 -> 1.6-2.1+deb12u3
run|true|gnuplot-nox|jq=1.6-2.1+deb12u9 file=5.44-3|jq=1.6-2.1+deb12u10 file=1:5.0-1||update -q;INSTALL gnuplot-nox file jq|installing: gnuplot-nox;upgraded: file 5.44-3 -> 1:5.0-1;upgraded: jq 1.6-2.1+deb12u9 -> 1.6-2.1+deb12u10
run|true||jq=1.6-2.1+deb12u3|jq=1.6-2.1+deb12u3||update -q|deps: no upgrades: each package is at the version apt would install
run|false||jq=1.6-2.1+deb12u1|jq=1.6-2.1+deb12u3||||
test||libgmp-dev libmpfr-dev libmpc-dev flex bison||||update -q;INSTALL bison flex libgmp-dev libmpfr-dev libmpc-dev|installing: bison flex libgmp-dev libmpfr-dev libmpc-dev
test||bison flex bc||||update -q;INSTALL bison flex bc|installing: bison flex bc
EOF

if ((failed)); then
  echo "test_deps: failures above ($count cases)" >&2
  exit 1
fi
echo "test_deps: $count cases of scripts/deps hold"
