#!/bin/sh
# lintian on the packages in DIR: every tag is shown; a tag outside the list below fails.
#   systemd-service-file-refers-to-unusual-wantedby-target: volumes hang off our own
#   zorvik-volumes.target on purpose, so the service can start after all of them.
dir=$1
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is missing (package lintian; scripts/setup installs it)"
    [ "${ZV_REQUIRE_TOOLS:-}" = 1 ] && exit 1
    exit 77
fi
ls "$dir"/*.deb >/dev/null || exit 1
out=$(lintian --tag-display-limit 0 "$dir"/*.deb 2>&1 | grep -v '^running with root privileges')
printf '%s\n' "$out"
unexpected=$(printf '%s\n' "$out" | grep -E '^[EWIX]: ' |
    grep -vE '^[WI]: [a-z-]+: (systemd-service-file-refers-to-unusual-wantedby-target) ')
if [ -n "$unexpected" ]; then
    echo "lintian: tags not accepted:"
    printf '%s\n' "$unexpected"
    exit 1
fi
# lintian itself failing (not just reporting tags) is a failure as well.
printf '%s\n' "$out" | grep -q '^internal error\|^Traceback' && exit 1
exit 0
