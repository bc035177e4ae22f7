# taveno_shoot CAPTION FILE [MARGIN]: waits until the X window named CAPTION
# is there, then writes its picture (MARGIN pixels around it, default 0) to
# FILE once two captures in a row agree, that is, once it is painted.
# Sourced by the screenshot scripts.
taveno_shoot() {
  local caption="$1" file="$2" margin="${3:-0}" info="" geometry=""
  for _ in $(seq 200); do
    if info="$(xwininfo -name "$caption" 2>/dev/null)"; then
      geometry="$(awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                       /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h, x, y}' <<<"$info")"
      break
    fi
    sleep 0.1
  done
  [ -n "$geometry" ] || { echo "the window \"$caption\" did not appear" >&2; return 1; }
  local width height x y previous="" i shots
  read -r width height x y <<<"$geometry"
  local crop="$((width + 2 * margin))x$((height + 2 * margin))+$((x - margin))+$((y - margin))"
  shots="$(mktemp -d)"
  for i in $(seq 50); do
    import -window root -crop "$crop" +repage -strip "$shots/shot-$i.png"
    if [ -n "$previous" ] && cmp -s "$previous" "$shots/shot-$i.png"; then
      mkdir -p "$(dirname "$file")"
      cp "$shots/shot-$i.png" "$file"
      rm -rf "$shots"
      echo "wrote $file (${width}x${height} window)"
      return 0
    fi
    previous="$shots/shot-$i.png"
    sleep 0.3
  done
  rm -rf "$shots"
  echo "the window \"$caption\" did not settle" >&2
  return 1
}
