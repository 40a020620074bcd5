#!/usr/bin/env bash
# Fails when a shipped binary carries a test double or fixture: everything testing/ defines
# lives in these classes and namespaces.
#   check_symbols.sh FILE...                  exit 1 when any FILE holds one
#   check_symbols.sh --expect-doubles FILE... exit 1 unless the FILEs together hold every one
#     (run on test binaries, so that the check is seen to find what it looks for)
set -uo pipefail

patterns=(CountingPool MemoryDevice RecordingPower FakeVolume 'zv::test::' 'zv::e2e::')

expect=0
if [[ ${1:-} == --expect-doubles ]]; then
  expect=1
  shift
fi
[[ $# -gt 0 ]] || { echo "usage: $0 [--expect-doubles] FILE..." >&2; exit 2; }

declare -A seen=()
found=0
for file in "$@"; do
  # Static and dynamic tables: a stripped module keeps only the latter.
  if ! symbols=$( { nm -C "$file" 2>/dev/null; nm -C -D "$file" 2>/dev/null; } | sort -u) || [[ -z $symbols ]]; then
    echo "$file: no symbols to check (nm failed or the file is stripped)" >&2
    exit 2
  fi
  for p in "${patterns[@]}"; do
    hits=$(grep -F -- "$p" <<<"$symbols" || true)
    [[ -z $hits ]] && continue
    seen[$p]=1
    found=1
    echo "$file: $(wc -l <<<"$hits") symbol(s) of $p, e.g. $(head -n1 <<<"$hits" | cut -c1-160)"
  done
done

if [[ $expect -eq 1 ]]; then
  status=0
  for p in "${patterns[@]}"; do
    if [[ -z ${seen[$p]:-} ]]; then
      echo "the check did not find $p in the test binaries: it would miss it in a program too"
      status=1
    fi
  done
  exit $status
fi
if [[ $found -eq 1 ]]; then
  echo "test doubles or fixtures linked into a shipped binary (see above): link zv_testing only into tests"
  exit 1
fi
echo "no test double in: $*"
