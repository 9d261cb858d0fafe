#!/bin/bash
# Every relative link in the README and in docs/ (a page, a picture, a source file) leads to a
# file or folder that exists: a document moved or renamed breaks no link unseen. Links to the web
# and to a place within the same page are not followed.
set -u
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
broken=0
checked=0
while IFS= read -r page; do
  folder="$(dirname "$page")"
  # Each [text](target) and ![text](target) on a line; a target ends at the first ) or space.
  while IFS= read -r target; do
    case "$target" in
      http://* | https://* | mailto:* | '#'*) continue ;;
    esac
    path="${target%%#*}"
    checked=$((checked + 1))
    if [ ! -e "$folder/$path" ]; then
      echo "${page#"$root"/}: the link to '$target' leads nowhere"
      broken=$((broken + 1))
    fi
  done < <(grep -o '\]([^) ]*' "$page" | sed 's/^](//')
done < <(find "$root/README.md" "$root/docs" -name '*.md' | sort)
if [ "$broken" -gt 0 ]; then
  echo "$broken of $checked relative links lead nowhere"
  exit 1
fi
echo "all $checked relative links lead to a file"
