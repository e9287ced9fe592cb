#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates docs/help/fet.png, the picture of FET on the exported sample school:
# exports the sample with its earlier timetable (teachers, rooms, Religión
# and Atención educativa together) and the alternatives of 3º and 4º ESO,
# opens the file in FET (in Spanish) under Xvfb, and takes FET's activities
# dialog at the Atención educativa of 1ESOA.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGET=transtempexorve-cli bash scripts/build.sh >/dev/null
cli=${BUILD_DIR:-build}/shell/transtempexorve-cli
source scripts/xvfb.sh

demo=$(mktemp -d)
mkdir -p "$demo/zwork" "$demo/home/.config/fet"
cp -r examples/orve "$demo/orve"
cp examples/tempario/SOLUC.DBF "$demo/zwork/"
printf '3ESOA, 4ESOA: RE, LEFRA\n' >"$demo/alternativas.txt"
"$cli" export "$demo/orve" --work-folder "$demo/zwork" >/dev/null
"$cli" fet-export "$demo/orve" "$demo/centro.fet" --work-folder "$demo/zwork" \
  --alternatives "$demo/alternativas.txt" >/dev/null
printf '[General]\nlanguage=es\n' >"$demo/home/.config/fet/fettimetabling.conf"

start_xvfb 1280x800
trap 'rm -rf "$demo"; kill "$xvfb_pid" 2>/dev/null || true' EXIT
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & sleep 1; }
HOME=$demo/home fet >/dev/null 2>&1 &
fet_pid=$!
main=$(wait_for_window "Untitled - FET")
xdotool windowactivate --sync "$main"
xdotool key ctrl+o
sleep 2
xdotool type --delay 20 "$demo/centro.fet"
xdotool key Return
wait_for_window "centro.fet - FET" >/dev/null
# The tab Datos, then its button Actividades (places in FET's main window).
xdotool mousemove 571 337 click 1
sleep 1
xdotool mousemove 541 473 click 1
dialog=$(wait_for_window "Diálogo de Actividades")
xdotool windowsize "$dialog" 1200 760
xdotool windowmove "$dialog" 40 20
sleep 1
xdotool mousemove 300 80 click 1
for _ in $(seq 28); do xdotool key Down; done
sleep 1
import -window "$dialog" "$demo/fet.png"
convert "$demo/fet.png" -colors 128 PNG8:docs/help/fet.png
kill "$fet_pid"
wait "$fet_pid" 2>/dev/null || true
echo "docs/help/fet.png: $(identify -format '%wx%h' docs/help/fet.png)"
