#!/bin/sh
# Wine for the tests, in the prefix $WINEPREFIX. "start" starts a Wine server that stays up
# while the tests run and sets the prefix up, which takes some seconds the first time, so that no
# test waits for either; a server left running for the prefix, by a run that was interrupted, is
# ended first. "stop" ends the server, if one is running. The server never holds this script's
# output open, which would keep the step from ending, and the first start's messages are shown
# only if it fails.
#
# Debian's Wine keeps its server's socket in a folder of its own in /run/user/UID or /tmp, named
# in the prefix's file "wineserver" (in TMPDIR, where that is set, but its Wine 10 aborts then,
# so the tests set none). Once the server has ended, that folder is removed, so that nothing is
# left outside the build tree.
# Usage: wine.sh start|stop WINE WINESERVER
set -eu
# Each fails when no server is running.
"$3" -k </dev/null >/dev/null 2>&1 || :
"$3" -w </dev/null >/dev/null 2>&1 || :
# A process of the prefix that its server did not know of yet as it ended outlives it (a device
# server that wineboot was still starting, as CI has seen): whatever still runs with this
# prefix, but this script, is ended too. Every test that runs Wine has ended by now.
for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    if [ "$pid" != $$ ] && { tr '\0' '\n' <"$environ"; } 2>/dev/null |
        grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        kill -KILL "$pid" 2>/dev/null || :
    fi
done
if [ -f "$WINEPREFIX/wineserver" ]; then
    name=$(cat "$WINEPREFIX/wineserver")
    case $name in
    *[!A-Za-z0-9-]*) ;;
    wine-*)
        for root in "/run/user/$(id -u)" /tmp; do
            if [ -d "$root/$name" ] && [ -O "$root/$name" ]; then
                rm -rf "${root:?}/$name"
            fi
        done
        ;;
    esac
fi
if [ "$1" = start ]; then
    mkdir -p "$WINEPREFIX"
    "$3" -p </dev/null >/dev/null 2>&1
    if ! "$2" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
        cat "$WINEPREFIX/wineboot.log" >&2
        exit 1
    fi
fi
