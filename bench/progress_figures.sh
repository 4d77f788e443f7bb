#!/bin/bash
# The 10,000,000-article start and close as a user meets them, under an X server with
# openbox, the program held to PROGCORES. Run inside xvfb-run.
# Usage: bench/progress_figures.sh PROGRAM FOLDER MODE(stop|save) ROUND, e.g.
# xvfb-run -a -s "-screen 0 1280x900x24" bench/progress_figures.sh build/KZ_Articles DIR stop 1
# (DIR holding a large Articles.txt, such as 10,000,000 short articles; "save"
# edits an article and closes after the load; round 1 saves screenshots to
# SHOTS, default ./shots). Needs openbox, xdotool and imagemagick.
set -u
Program=$1 Folder=$2 Mode=$3 Round=$4
Shots=${SHOTS:-$PWD/shots}
mkdir -p "$Shots"
Err=$(mktemp)
Cores=${PROGCORES:-0-3}
now() { date +%s%N; }
ms() { echo $(( ($1 - $2) / 1000000 )); }
openbox >/dev/null 2>&1 &
WM=$!
sleep 1
cd "$Folder"
rm -f Artices_tmp.txt
T0=$(now)
taskset -c $Cores "$Program" 2>"$Err" &
P=$!
# A window of the program visible.
while ! xdotool search --onlyvisible --name '^Nolv.KZ.Module.Articles$' >/dev/null 2>&1; do sleep 0.01; done
TV=$(now)
echo "round $Round: exec -> a window visible $(ms $TV $T0) ms"
W=$(xdotool search --onlyvisible --name '^Nolv.KZ.Module.Articles$' | head -1)
# What it shows, every 50 ms: the times it changed.
Last="" LastT=$TV MaxGap=0 Changes=0 N=0
shot() { import -window "$1" "$2" 2>/dev/null; }
until [ "$Mode" = stop ] && [ $(ms $(now) $T0) -ge 3000 ]; do
    Geo=$(xdotool getwindowgeometry "$W" 2>/dev/null | grep Geometry | awk '{print $2}')
    [ "$Geo" = "447x376" ] && break   # the main window: the list is shown
    Sum=$(import -window "$W" png:- 2>/dev/null | md5sum | cut -c1-8)
    T=$(now)
    if [ -n "$Sum" ] && [ "$Sum" != "$Last" ]; then
        [ -n "$Last" ] && { G=$(ms $T $LastT); [ $G -gt $MaxGap ] && MaxGap=$G; Changes=$((Changes+1)); }
        Last=$Sum LastT=$T
        [ $Round = 1 ] && [ $N -lt 40 ] && { N=$((N+1)); shot "$W" "$Shots/10M-loading-$(printf %02d $N).png"; }
    fi
    sleep 0.05
    W2=$(xdotool search --onlyvisible --name '^Nolv.KZ.Module.Articles$' 2>/dev/null | tail -1)
    [ -n "$W2" ] && W=$W2
done
echo "round $Round: what the window shows changed $Changes times, longest between changes $MaxGap ms"
if [ "$Mode" = stop ]; then
    xdotool windowactivate --sync "$W" 2>/dev/null; xdotool key --clearmodifiers alt+F4
    TC=$(now)
    wait $P; RC=$?
    TE=$(now)
    echo "round $Round: close (Alt+F4) during the load -> process ended $(ms $TE $TC) ms, status $RC"
    cat "$Err" | grep -v XDG_RUNTIME
else
    TL=$(now)
    echo "round $Round: exec -> the list shown $(ms $TL $T0) ms"
    [ $Round = 1 ] && shot root "$Shots/10M-list-shown.png"
    rm -f Artices_tmp.txt   # room for the save's new file
    xdotool windowactivate --sync "$W"; sleep 0.3
    xdotool key Return; sleep 0.3; xdotool key End; xdotool type " (edited in round $Round)"; xdotool key ctrl+Return; sleep 0.5
    xdotool key --clearmodifiers alt+F4
    TC=$(now)
    Seen=0 Last="" Changes=0 LastT=$TC MaxGap=0 FirstProgress=""
    while kill -0 $P 2>/dev/null; do
        PW=$(xdotool search --onlyvisible --name '^Nolv.KZ.Module.Articles$' 2>/dev/null | while read I; do
            xdotool getwindowgeometry $I | grep -q 'Geometry: 447x376' || echo $I; done | head -1)
        if [ -n "$PW" ]; then
            [ -z "$FirstProgress" ] && FirstProgress=$(ms $(now) $TC)
            Sum=$(import -window "$PW" png:- 2>/dev/null | md5sum | cut -c1-8)
            T=$(now)
            if [ -n "$Sum" ] && [ "$Sum" != "$Last" ]; then
                [ -n "$Last" ] && { G=$(ms $T $LastT); [ $G -gt $MaxGap ] && MaxGap=$G; Changes=$((Changes+1)); }
                Last=$Sum LastT=$T; Seen=$((Seen+1))
                [ $Round = 1 ] && [ $Seen -le 20 ] && shot root "$Shots/10M-saving-$(printf %02d $Seen).png"
            fi
        fi
        sleep 0.05
    done
    wait $P; RC=$?
    TE=$(now)
    echo "round $Round: close (Alt+F4) -> save's progress window after ${FirstProgress:-never} ms, changed $Changes times (longest between $MaxGap ms) -> process ended $(ms $TE $TC) ms, status $RC"
    head -c 40 Articles.txt | tr '\r\n' '  '; echo; tail -c 200 Articles.txt | tr '\r\n' '  '; echo
    cat "$Err" | grep -v XDG_RUNTIME
fi
kill $WM 2>/dev/null
