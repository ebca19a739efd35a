#!/usr/bin/env bash
# Draws the program's pictures and icon from nothing but shapes and the CJK
# fonts Debian ships, so they can be remade at any time:
#   picture1.jpg  1440x1280  main window background (soft gradient)
#   picture2.jpg  1600x900   start-up picture (logo, name, credit, "点击进入")
#   picture3.jpg  1600x900   About picture (title, description, credit, "我已阅读")
#   picture2-en.jpg, picture3-en.jpg   the same in English, for the English windows
#   icon.png      64x64      program icon, 24-bit colour without alpha
# Usage: assets/make-artwork.sh [output folder]   (default: assets/)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
mkdir -p "$out"

# /usr/local/bin/convert may be a stand-in on build machines: use the real one.
IM=/usr/bin/convert
[ -x "$IM" ] || { echo "ImageMagick's $IM is needed" >&2; exit 1; }

pick_font() {
  for f in "$@"; do
    [ -f "$f" ] && { echo "$f"; return; }
  done
  echo "no CJK font found (install fonts-wqy-zenhei or fonts-wqy-microhei)" >&2
  exit 1
}
BOLD=$(pick_font /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
TEXT=$(pick_font /usr/share/fonts/truetype/wqy/wqy-microhei.ttc /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Baseline JPEG, three colour components, no metadata.
JPEG_OPTS=(-strip -colorspace sRGB -type TrueColor -interlace none -sampling-factor 2x2 -quality 85)

INK='#27303d'     # the dark line art and text
ACCENT='#1e8a96'  # the logo's teal

# ---------------------------------------------------------------------------
# The logo: a teal disc with a light ring and two opposed arrows (one file
# going each way), drawn at 512 px and scaled down where it is used.
"$IM" -size 512x512 xc:none \
  -fill "$ACCENT" -stroke none -draw "circle 256,256 256,8" \
  -fill none -stroke '#e8f6f7' -strokewidth 14 -draw "circle 256,256 256,52" \
  -stroke none -fill white \
  -draw "polygon 130,196 330,196 330,150 408,222 330,294 330,248 130,248" \
  -draw "polygon 382,316 182,316 182,270 104,342 182,414 182,364 382,364" \
  "$tmp/logo.png"

# ---------------------------------------------------------------------------
# Dark flowing line art: families of cubic curves, each a little shifted
# from the last, sweeping across the given area.
line_art() { # width height x0 y0 spread count opacity -> MVG on stdout
  awk -v w="$1" -v h="$2" -v x0="$3" -v y0="$4" -v spread="$5" -v n="$6" -v op="$7" -v ink="$INK" 'BEGIN {
    printf "stroke %s\nfill none\nstroke-linecap round\n", ink
    for (i = 0; i < n; i++) {
      t = i / (n - 1)
      s = sin(3.14159 * t)
      printf "stroke-opacity %.3f\nstroke-width %.2f\n", op * (0.35 + 0.65 * s), 0.8 + 2.4 * s * s
      # Start and end fan out, the middle of the family twists through
      # itself, which gives the ribbon its flow.
      ax = x0;              ay = y0 + spread * 0.3 * t
      b1x = x0 + w * 0.28;  b1y = y0 - h * 0.45 + spread * 2.2 * t
      b2x = x0 + w * 0.60;  b2y = y0 + h * 0.95 - spread * 1.8 * t
      ex = x0 + w;          ey = y0 + h * 0.15 + spread * 1.1 * t
      printf "path \"M %.1f,%.1f C %.1f,%.1f %.1f,%.1f %.1f,%.1f\"\n", ax, ay, b1x, b1y, b2x, b2y, ex, ey
    }
  }'
}

ground() { # file: white 1600x900 with the line art of both pictures 2 and 3
  {
    line_art 1040 300 600 60 150 22 0.90
    line_art 960 260 700 560 130 18 0.75
    line_art 560 200 -80 700 90 9 0.45
  } > "$tmp/lines.mvg"
  "$IM" -size 1600x900 xc:white -draw "$(cat "$tmp/lines.mvg")" "$1"
}

ground "$tmp/ground.png"

# ---------------------------------------------------------------------------
# picture1: soft abstract gradient, blue on the left, turquoise to green at
# the top right, violet at the bottom right, with translucent light circles.
"$IM" -size 1440x1280 xc:'#2f5fd0' \
  -sparse-color Shepards \
    '0,0 #3a6fe0  0,640 #2a55cc  0,1280 #3348bf
     700,300 #3f86d8  1440,0 #27c9c0  1200,120 #3fcf9a  1440,380 #52d48a
     720,1000 #5a5ccf  1440,1280 #8a4fd6  1180,1120 #7c52d2' \
  -blur 0x40 "$tmp/p1-base.png"

awk 'BEGIN {
  srand(1730)
  print "stroke none"
  for (i = 0; i < 38; i++) {
    x = int(rand() * 1440); y = int(rand() * 1280); r = 14 + int(rand() * rand() * 150)
    a = 0.06 + rand() * 0.16
    printf "fill rgba(255,255,255,%.3f)\ncircle %d,%d %d,%d\n", a, x, y, x + r, y
  }
  for (i = 0; i < 10; i++) {
    x = int(rand() * 1440); y = int(rand() * 1280); r = 40 + int(rand() * 120)
    printf "fill none\nstroke rgba(255,255,255,0.18)\nstroke-width 3\ncircle %d,%d %d,%d\nstroke none\n", x, y, x + r, y
  }
}' > "$tmp/circles.mvg"
"$IM" -size 1440x1280 xc:none -draw "$(cat "$tmp/circles.mvg")" -blur 0x3 "$tmp/circles.png"
"$IM" "$tmp/p1-base.png" "$tmp/circles.png" -compose over -composite \
  "${JPEG_OPTS[@]}" "$out/picture1.jpg"

# ---------------------------------------------------------------------------
# picture2: start-up picture.
"$IM" "$tmp/logo.png" -resize 300x300 "$tmp/logo300.png"
start_picture() { # file title subtitle credit enter enter-x
  "$IM" "$tmp/ground.png" \
    "$tmp/logo300.png" -geometry +120+250 -compose over -composite \
    -font "$BOLD" -fill "$INK" -pointsize 112 -annotate +460+430 "$2" \
    -font "$TEXT" -fill '#566273' -pointsize 40 -annotate +466+500 "$3" \
    -font "$TEXT" -fill '#566273' -pointsize 28 -annotate +40+860 "$4" \
    -fill none -stroke "$ACCENT" -strokewidth 3 -draw 'roundrectangle 1320,790 1560,866 36,36' \
    -stroke none -font "$BOLD" -fill "$ACCENT" -pointsize 42 -annotate +"$6"+843 "$5" \
    -draw 'polygon 1528,815 1541,828 1528,841' \
    "${JPEG_OPTS[@]}" "$1"
}
start_picture "$out/picture2.jpg" 'Zelvo传输' '局域网文件传输' 'Zelvo Transfer 开发组 出品' '点击进入' 1348
# The same for the English windows.
start_picture "$out/picture2-en.jpg" 'Zelvo Transfer' 'File transfer on your local network' \
  'Made by the Zelvo Transfer developers' 'Enter' 1372

# ---------------------------------------------------------------------------
# picture3: About picture.  The credit sits where both programs' credit hot
# spot lies (x 30-300, y 815-885 of 1600x900) and the acknowledgement
# ("我已阅读") where both close hot spots lie (x 1338-1586, y 785-873).
"$IM" "$tmp/logo.png" -resize 190x190 "$tmp/logo190.png"
about_picture() { # file title title-size line1 line2 line3 credit1 credit2 read read-x
  "$IM" "$tmp/ground.png" \
    -fill 'rgba(255,255,255,0.55)' -draw 'rectangle 0,0 1600,900' \
    "$tmp/logo190.png" -geometry +110+120 -compose over -composite \
    -font "$BOLD" -fill "$INK" -pointsize "$3" -annotate +340+200 "$2" \
    -fill "$ACCENT" -draw 'rectangle 344,236 1240,240' \
    -font "$TEXT" -fill '#3a4452' -pointsize 40 \
    -annotate +344+350 "$4" \
    -annotate +344+420 "$5" \
    -annotate +344+490 "$6" \
    -font "$TEXT" -fill '#566273' -pointsize 28 \
    -annotate +40+840 "$7" \
    -annotate +40+876 "$8" \
    -fill none -stroke "$ACCENT" -strokewidth 3 -draw 'roundrectangle 1352,794 1572,864 34,34' \
    -stroke none -font "$BOLD" -fill "$ACCENT" -pointsize 46 -annotate +"${10}"+846 "$9" \
    "${JPEG_OPTS[@]}" "$1"
}
about_picture "$out/picture3.jpg" 'Zelvo传输 — 局域网文件传输' 72 \
  '在家中的两台电脑之间传送文件和文件夹，' \
  '把文件拖到窗口上即可发送，两个方向可同时进行，' \
  '局域网内传输速度最高可达 100 Mbps。' \
  'Zelvo Transfer' '开发组 出品' '我已阅读' 1370
about_picture "$out/picture3-en.jpg" 'Zelvo Transfer — LAN file transfer' 64 \
  'Sends files and folders between two computers at home.' \
  'Drop files on a window to send them, both ways at once,' \
  'at up to 100 Mbps on a local network.' \
  'Zelvo Transfer' 'by its developers' 'Got it' 1390

# ---------------------------------------------------------------------------
# icon: the logo on white, flattened to 24-bit colour.
"$IM" "$tmp/logo.png" -resize 60x60 -background white -gravity center -extent 64x64 \
  -alpha remove -alpha off -strip PNG24:"$out/icon.png"

echo "artwork written to $out"
