#!/usr/bin/env bash
# fresh_clone.sh SOURCE WORK: clones SOURCE's HEAD (committed files only) into a folder below
# WORK, runs "scripts/station" there and checks the volume is Protected, stops it, runs
# "scripts/package" and checks the three packages; removes what it made. Exit 77: a tool is
# missing (a failure under ZV_REQUIRE_TOOLS=1).
set -euo pipefail

source_dir=$1
work=$2
fail() { echo "fresh_clone: $*" >&2; exit 1; }
skip() {
  if [ "${ZV_REQUIRE_TOOLS:-}" = 1 ]; then fail "$* (ZV_REQUIRE_TOOLS=1)"; fi
  echo "fresh_clone: skipped: $*"
  exit 77
}

for t in git cmake ninja nbdkit mkntfs dpkg-deb fakeroot dpkg-shlibdeps; do
  command -v "$t" >/dev/null || skip "$t is missing"
done
# The scripts call scripts/setup, which installs what is missing: a test never installs.
missing=$(bash "$source_dir/scripts/setup" --missing)
[ -z "$missing" ] || skip "packages missing: $missing"

mkdir -p "$work"
clone=$(mktemp -d "$work/clone.XXXXXX")
# The station's sockets must fit 108 bytes, wherever the build folder is.
station=$(mktemp -d /tmp/zvfresh.XXXXXX)
pid_file=$station/nbdkit-C.pid
cleanup() {
  # The nbdkit of this station only: its pid, when its command line names our image.
  if [ -f "$pid_file" ]; then
    local pid
    pid=$(cat "$pid_file" 2>/dev/null || true)
    if [[ "$pid" =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$station/"; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -rf "$clone" "$station"
}
trap cleanup EXIT

start=$SECONDS
git clone --quiet --no-hardlinks "$source_dir" "$clone"
git -C "$clone" checkout --quiet --detach "$(git -C "$source_dir" rev-parse HEAD)"
cd "$clone"

out=$clone/station.out
bash scripts/station --dir "$station" >"$out" 2>&1 || { cat "$out"; fail "scripts/station failed"; }
echo "fresh_clone: station up after $((SECONDS - start)) s"
zvctl_bin=$clone/build/release/zvctl/zvctl
state=$("$zvctl_bin" --root "$station/root" --run "$station/root/run" state C:)
[ "$state" = "1 Geschützt" ] || { cat "$out"; fail "zvctl state C: says '$state'"; }
grep -q "zvctl is not built" "$out" && fail "the station ran without zvctl"

bash scripts/station --dir "$station" stop
[ ! -f "$pid_file" ] || fail "the station's pid file stayed"

bash scripts/package >"$out" 2>&1 || { cat "$out"; fail "scripts/package failed"; }
echo "fresh_clone: packages built after $((SECONDS - start)) s"
debs=()
for p in zorvik-station zorvik-desktop zorvik-console; do
  deb=$(find build/packages -name "${p}_*.deb")
  [ -n "$deb" ] || { cat "$out"; fail "no $p package"; }
  debs+=("$deb")
done
[ "$(find build/packages -name '*.deb' | wc -l)" = 3 ] || fail "more than three packages"
# The maintainer scripts write the registry with the packaged zvctl.
contents=$(dpkg-deb -c "${debs[0]}")
grep -q ' \./usr/bin/zvctl$' <<<"$contents" || fail "the station package has no zvctl"
echo "fresh_clone: done in $((SECONDS - start)) s"
