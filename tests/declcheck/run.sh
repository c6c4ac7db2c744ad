#!/usr/bin/env bash
# Runs the declaration check over a small tree with one of each problem it
# must find (and a few things it must accept) and compares its report.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checker=$here/../../scripts/check-declarations.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
  echo '['
  sep=''
  for f in kernel/num.cpp mm/user.cpp; do
    printf '%s{"directory": "%s", "file": "%s/tree/%s", "command": "clang++-19 -std=gnu++20 -I%s/tree/include -c %s/tree/%s"}\n' \
      "$sep" "$tmp" "$here" "$f" "$here" "$here" "$f"
    sep=','
  done
  echo ']'
} > "$tmp/compile_commands.json"
if "$checker" "$tmp" --root "$here/tree" --all-headers > "$tmp/out.txt"; then
  echo "the check passed a tree with problems"; cat "$tmp/out.txt"; exit 1
fi
grep -v '^declaration check:' "$tmp/out.txt" | sort > "$tmp/got.txt"
sort "$here/expected.txt" > "$tmp/want.txt"
diff -u "$tmp/want.txt" "$tmp/got.txt"
echo "declaration check finds every planted problem"
