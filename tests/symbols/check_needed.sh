#!/usr/bin/env bash
# Fails when a binary needs a shared library its layer must not carry: the plugin runs inside
# nbdkit and takes in only the OS primitives, none of the stores, transfer, policy or windows.
#   check_needed.sh FILE...                exit 1 when a FILE needs one of them
#   check_needed.sh --expect-found FILE... exit 1 unless every FILE needs one
#     (run on a program that does, so that the check is seen to find what it looks for)
set -uo pipefail

patterns=(curl pam sqlite Qt)

expect=0
if [[ ${1:-} == --expect-found ]]; then
  expect=1
  shift
fi
[[ $# -gt 0 ]] || { echo "usage: $0 [--expect-found] FILE..." >&2; exit 2; }

status=0
for file in "$@"; do
  if ! dynamic=$(readelf -d "$file" 2>/dev/null) || [[ -z $dynamic ]]; then
    echo "$file: no dynamic section (readelf failed or the file is static)" >&2
    exit 2
  fi
  needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' <<<"$dynamic")
  hits=""
  for p in "${patterns[@]}"; do
    hits+=$(grep -i -- "$p" <<<"$needed" | sed 's/$/ /' || true)
  done
  if [[ $expect -eq 1 ]]; then
    if [[ -z $hits ]]; then
      echo "$file: needs none of ${patterns[*]}: the check would miss them in the plugin too"
      status=1
    fi
  elif [[ -n $hits ]]; then
    echo "$file: needs ${hits}(link only the layers it uses)"
    status=1
  else
    echo "$file: needs $(tr '\n' ' ' <<<"$needed")"
  fi
done
exit $status
