#!/usr/bin/env bash
# scripts/format-check in a throw-away repository: an unformatted source is listed and fails
# the check; a formatted one, an untracked one and the generated tables are not looked at;
# --fix formats what was listed, and the check passes after it.
#   format_check_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is missing (package clang-format; scripts/setup installs it)"
  [ "${ZV_REQUIRE_TOOLS:-}" = 1 ] && exit 1
  exit 77
fi

repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
mkdir -p "$repo/scripts" "$repo/common" "$repo/lib"
cp "$source_dir/scripts/format-check" "$repo/scripts/"
cp "$source_dir/.clang-format" "$repo/"
printf 'int f() { return 1; }\n' >"$repo/lib/formatted.h"
printf 'int  g( int a ){return a;}\n' >"$repo/lib/unformatted.cpp"
printf 'int  h( ){return 0;}\n' >"$repo/lib/name with blank.h"
printf 'int  t[]={1,\n2};\n' >"$repo/common/blowfish_tables.cpp"
printf 'int  u( ){return 0;}\n' >"$repo/lib/untracked.cpp"
git -C "$repo" init -q
git -C "$repo" add .clang-format scripts common lib/formatted.h lib/unformatted.cpp \
    "lib/name with blank.h"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(bash "$repo/scripts/format-check" 2>&1); rc=$?
echo "$out"
[ $rc -eq 1 ] || fail "check exits $rc, not 1, with unformatted files"
listed=$(printf '%s\n' "$out" | sed -n 's/^   //p')
expected=$(printf '%s\n' "lib/name with blank.h" lib/unformatted.cpp)
[ "$listed" = "$expected" ] || fail "listed [$listed], expected [$expected]"

bash "$repo/scripts/format-check" --nonsense >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option is not refused"

bash "$repo/scripts/format-check" --fix || fail "--fix failed"
[ "$(cat "$repo/lib/unformatted.cpp")" = "int g(int a) { return a; }" ] ||
  fail "--fix left: $(cat "$repo/lib/unformatted.cpp")"
[ "$(cat "$repo/common/blowfish_tables.cpp")" = "$(printf 'int  t[]={1,\n2};')" ] ||
  fail "--fix touched the generated tables"
[ "$(cat "$repo/lib/untracked.cpp")" = "int  u( ){return 0;}" ] || fail "--fix touched an untracked file"

out=$(bash "$repo/scripts/format-check" 2>&1); rc=$?
echo "$out"
[ $rc -eq 0 ] || fail "check exits $rc after --fix"

[ $failures -eq 0 ] && echo "format-check: all cases passed"
exit $((failures > 0))
