#!/bin/sh
# Takes the screenshots of the program's window that the README and docs/ show,
# at scale 1 and 2 on a virtual X screen, over a folder holding three articles:
#   packaging/take-screenshots.sh [BUILD_DIR]   (default: build-release)
# Needs xvfb-run and ImageMagick (import, convert, montage); writes
# docs/screenshot-scale*.png, and, from a build with the tests,
# docs/screenshot-focus-{light,dark}.png.
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath "${1:-$SRC/build-release}")
PROGRAM=$BUILD/KZ_Articles
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The window opens at its designed place, 210,106 in logical pixels, so the
# screen grows with the scale to hold all of it.
for scale in 1 2; do
    screen="$((1280 * scale))x$((1024 * scale))x24"
    mkdir "$WORK/$scale"
    printf '%s\r\n' ";Count" 3 \
        ";Article 0" "Graphene: electronic transport in two dimensions" "Nature 438, 197 (2005)" 2 \
        "Measurements of the quantum Hall effect in single layers." "Dirac fermions at low energy." \
        ";Article 1" "Colloidal quantum dots" "Science 271, 933 (1996)" 0 \
        ";Article 2" "Topological insulators" "Rev. Mod. Phys. 82, 3045 (2010)" 1 \
        "A review of the theory and of the first experiments." >"$WORK/$scale/Articles.txt"
    (
        cd "$WORK/$scale"
        env -u QT_QPA_PLATFORM QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 $screen" \
            sh -c '"$1" & sleep 3; import -window root shot.png; kill $!; wait' sh "$PROGRAM"
    )
    convert "$WORK/$scale/shot.png" -trim +repage "$SRC/docs/screenshot-scale$scale.png"
done

# The keyboard focus, in a light and a dark palette: the start, the list, the
# title and the text box, side by side.
if [ -x "$BUILD/tests/desktop/focus_shots" ]; then
    (
        cd "$WORK/1"
        env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
            "$BUILD/tests/desktop/focus_shots" . focus
    )
    for palette in light dark; do
        montage "$WORK/1/focus-$palette-"*.png -tile 4x1 -geometry +4+4 \
            "$SRC/docs/screenshot-focus-$palette.png"
    done
fi
