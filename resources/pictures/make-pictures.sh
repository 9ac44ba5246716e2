#!/usr/bin/env bash
# Draws Quillmere's pictures with ImageMagick. Run it once after changing a drawing and commit
# the PNG files it writes next to itself; the build only compiles the PNG files in.
#
#   add.png, remove.png, hide.png, unhide.png  128 x 64 toolbar pictures: the normal image on the
#                                              left, the greyed disabled image on the right
#   add.rgba ... unhide.rgba                   the same as raw 8-bit RGBA rows, top to bottom: what
#                                              the program compiles in, so that nothing is decoded
#                                              when the window is made
#   quillmere-16.png ... quillmere-128.png     the application icon at 16, 32, 64 and 128 pixels,
#                                              the sizes a window's icon is handed to the desktop
#   about.png                                  64 x 64 About picture, 24-bit on a white ground
#   padlock-16.png, padlock-32.png             the padlock of an encrypted row's status cell,
#                                              at the list's row size and twice that
#
# Every drawing is made on a 64 x 64 grid; the icon scales the same drawing to each size, so that
# the program decodes each size as it is shown rather than scaling one large picture down.
set -euo pipefail
cd "$(dirname "$0")"

# A manila folder: the back with its tab, then the front flap leaning forward.
folder() {  # back-colour front-colour outline
  cat <<EOF
stroke $3 stroke-width 1.5 stroke-linejoin round
fill $1 path 'M 5,14 L 5,54 L 57,54 L 57,19 L 29,19 L 25,13 L 9,13 Z'
fill $2 path 'M 5,54 L 11,26 L 62,26 L 57,54 Z'
EOF
}

# A padlock in the lower right corner: the shackle, the body and the keyhole.
padlock() {  # body-colour outline
  cat <<EOF
stroke $2 stroke-width 4.5 fill none path 'M 37,42 L 37,34 A 8,8 0 0 1 53,34 L 53,42'
stroke #fff4b0 stroke-width 1.5 fill none path 'M 37,40 L 37,34 A 8,8 0 0 1 53,34 L 53,40'
stroke $2 stroke-width 1.5 fill $1 roundrectangle 31,40 59,61 3,3
stroke none fill $2 circle 45,48 45,51 polygon 43.5,49 46.5,49 47.5,57 42.5,57
EOF
}

# A round badge in the lower right corner.
badge() {  # fill outline
  echo "stroke $2 stroke-width 1.5 fill $1 circle 47,47 47,62"
}

# An eye in the lower right corner, open or struck through.
eye() {  # struck(yes/no)
  echo "stroke #1d2a3a stroke-width 2 fill white path 'M 31,47 Q 47,33 63,47 Q 47,61 31,47 Z'"
  echo "stroke none fill #2f6fbf circle 47,47 47,53 fill #10161f circle 47,47 47,50"
  echo "fill white circle 45,45 45,46.3"
  if [ "$1" = yes ]; then
    echo "stroke white stroke-width 6 line 33,60 61,34"
    echo "stroke #c62828 stroke-width 3.5 line 33,60 61,34"
  fi
}

# Draws the given drawing on a transparent square of the given size.
draw() {  # size out drawing
  local size=$1 out=$2 drawing=$3 scale
  scale=$(echo "$size / 64" | bc -l)
  convert -size "${size}x${size}" xc:none -draw "scale $scale,$scale $drawing" "PNG32:$out"
}

# A toolbar picture: the drawing, then its greyed disabled image beside it.
toolbar() {  # name drawing
  local tmp
  tmp=$(mktemp --suffix=.png)
  draw 64 "$tmp" "$2"
  convert "$tmp" \( "$tmp" -modulate 135,0 -channel A -evaluate multiply 0.6 +channel \) \
    +append -strip "PNG32:$1.png"
  convert "$1.png" -depth 8 "RGBA:$1.rgba"
  rm -f "$tmp"
}

YELLOW_BACK='#e8b64c'
YELLOW_FRONT='#f7d77a'
BROWN='#8a6420'

toolbar add "$(folder $YELLOW_BACK $YELLOW_FRONT $BROWN)
$(badge '#2e9e44' '#1b5e20')
stroke none fill white rectangle 44.5,38 49.5,56 rectangle 38,44.5 56,49.5"

toolbar remove "$(folder $YELLOW_BACK $YELLOW_FRONT $BROWN)
$(badge '#d83b36' '#8e1b17')
stroke none fill white rectangle 38,44.5 56,49.5"

toolbar hide "$(folder $YELLOW_BACK $YELLOW_FRONT $BROWN)
$(eye yes)"

toolbar unhide "$(folder $YELLOW_BACK $YELLOW_FRONT $BROWN)
$(eye no)"

# The application icon: a yellow folder locked with a golden padlock.
for size in 16 32 64 128; do
  draw "$size" "quillmere-$size.png" "$(folder $YELLOW_BACK $YELLOW_FRONT $BROWN)
$(padlock '#f2c230' '#6b4e0e')"
  mogrify -strip "quillmere-$size.png"
done

# The padlock of an encrypted row: the icon's padlock alone, enlarged to fill the square.
for size in 16 32; do
  draw "$size" "padlock-$size.png" "scale 1.75,1.75 translate -27.3,-24.5
$(padlock '#f2c230' '#6b4e0e')"
  mogrify -strip "padlock-$size.png"
done

# The About picture: a grey folder with a yellow padlock on white, 24-bit with no alpha. The
# dialog draws it transparent by leaving out the colour of its bottom-left pixel, so that
# pixel must stay white.
convert -size 64x64 xc:white -draw "$(folder '#9a9a9a' '#c4c4c4' '#505050')
$(padlock '#f5d000' '#7a6200')" -strip PNG24:about.png
corner=$(convert about.png -format '%[pixel:p{0,63}]' info:)
[ "$corner" = "srgb(255,255,255)" ] || { echo "about.png: bottom-left pixel is $corner" >&2; exit 1; }
