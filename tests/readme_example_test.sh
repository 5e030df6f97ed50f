#!/usr/bin/env bash
# Runs a script the README shows, as a sysop would copy it: the lines between
# "<!-- example: NAME -->" and "<!-- end of example -->", their four-blank indent taken off,
# on a fresh demo BBS made by the program under test.
# Usage: readme_example_test.sh NAME README BBSHOST. Exit 0 passed, 77 skipped, else failed.
set -euo pipefail
name=$1 readme=$2 program=$(realpath "$3")
command -v jq >/dev/null || { echo "SKIPPED: jq is not installed (scripts/test installs it)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk -v start="<!-- example: $name -->" '
  $0 == start { inside = 1; found = 1; next }
  inside && $0 == "<!-- end of example -->" { inside = 0; next }
  inside { sub(/^    /, ""); print }
  END { if (!found) exit 3 }' "$readme" >"$tmp/example.sh" || { echo "FAILED: no example \"$name\" in $readme" >&2; exit 1; }
[ -s "$tmp/example.sh" ] || { echo "FAILED: the example \"$name\" is empty" >&2; exit 1; }
"$program" demo "$tmp/bbs" >/dev/null
cd "$tmp"
BBS="$tmp/bbs" BBSHOST="$program" sh "$tmp/example.sh"
