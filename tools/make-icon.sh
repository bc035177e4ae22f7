#!/usr/bin/env bash
# Draws the programs' icons with ImageMagick: Taveno's (app/Taveno.ico), a
# blue tile with two arrows, one each way, for a relay; the demo player's
# (programs/demo-host/DemoHost.ico), a green tile with a play triangle. Run
# again only to change them.
set -euo pipefail
out="$(dirname "$0")/../app/Taveno.ico"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48; do
  s=$((size - 1)); r=$((size / 6)); m=$((size / 2)); a=$((size / 5)); w=$((size / 10 + 1))
  /usr/bin/convert -size ${size}x${size} xc:none \
    -fill '#1f5fa8' -draw "roundrectangle 0,0 $s,$s $r,$r" \
    -stroke white -strokewidth $w -fill none \
    -draw "line $a,$((m - a)) $((size - a)),$((m - a))" \
    -draw "line $a,$((m + a)) $((size - a)),$((m + a))" \
    -stroke none -fill white \
    -draw "polygon $((size - a + w)),$((m - a)) $((size - 2*a)),$((m - 2*a + w/2)) $((size - 2*a)),$((m + w/2))" \
    -draw "polygon $((a - w)),$((m + a)) $((2*a)),$((m + w/2)) $((2*a)),$((m + 2*a - w/2))" \
    "$tmp/icon$size.png"
done
/usr/bin/convert "$tmp/icon16.png" "$tmp/icon32.png" "$tmp/icon48.png" "$out"
echo "wrote $out"

player="$(dirname "$0")/../programs/demo-host/DemoHost.ico"
for size in 16 32 48; do
  s=$((size - 1)); r=$((size / 6)); a=$((size / 4)); m=$((size / 2))
  /usr/bin/convert -size ${size}x${size} xc:none \
    -fill '#2e8b57' -draw "roundrectangle 0,0 $s,$s $r,$r" \
    -fill white -draw "polygon $((a + size / 16)),$a $((a + size / 16)),$((size - a)) $((size - a + size / 16)),$m" \
    "$tmp/player$size.png"
done
/usr/bin/convert "$tmp/player16.png" "$tmp/player32.png" "$tmp/player48.png" "$player"
echo "wrote $player"

# The notification area's pictures of taveno-tray: Taveno's tile with a dot
# in the corner for the state (green connected, grey waiting, amber paused,
# red refused).
for state in connected:#2fb344 waiting:#9aa0a6 paused:#f0a020 refused:#d93025; do
  name="${state%%:*}"; colour="${state#*:}"
  tray="$(dirname "$0")/../programs/tray/tray-$name.ico"
  for size in 16 32 48; do
    d=$((size * 5 / 8)); o=$((size - d)); w=$((size / 24 + 1))
    /usr/bin/convert "$tmp/icon$size.png" \
      -fill "$colour" -stroke white -strokewidth $w -draw "ellipse $((o + d / 2)),$((o + d / 2)) $((d / 2 - w)),$((d / 2 - w)) 0,360" \
      "$tmp/tray-$name$size.png"
  done
  /usr/bin/convert "$tmp/tray-${name}16.png" "$tmp/tray-${name}32.png" "$tmp/tray-${name}48.png" "$tray"
  echo "wrote $tray"
done
