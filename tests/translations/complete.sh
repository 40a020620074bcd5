#!/usr/bin/env bash
# lupdate over the window sources into a temporary catalog, compared with the committed one.
root=$1
bash "$root/scripts/translations" check en
rc=$?
if [ $rc = 77 ] && [ "${ZV_REQUIRE_TOOLS:-}" = 1 ]; then
  echo "translations: lupdate missing (ZV_REQUIRE_TOOLS=1)"
  exit 1
fi
exit $rc
