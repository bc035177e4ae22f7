#!/usr/bin/env bash
# Draws the browser remote's PNG icons (home screens that take no SVG) from
# programs/web/page/icon.svg with Chromium. Run again only to change the icon.
set -euo pipefail
page="$(cd "$(dirname "$0")/../programs/web/page" && pwd)"
sandbox=(); [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
for size in 180 192 512; do
  /usr/bin/chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars \
    --default-background-color=00000000 --window-size=$size,$size \
    --screenshot="$page/icon-$size.png" "file://$page/icon.svg" >/dev/null 2>&1
  echo "wrote $page/icon-$size.png"
done
