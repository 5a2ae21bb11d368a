#!/usr/bin/env bash
# Runs a Windows executable under Wine in a private prefix and passes on its exit code.
# Usage: wine-run.sh <wine folder> <program.exe> [arguments...]
#        wine-run.sh <wine folder> --boot-only
#
# The prefix, HOME included, lives in <wine folder> (below the build folder), so the user's own
# ~/.wine is never touched. The first run boots the prefix; a lock keeps concurrent runs from
# booting it twice or sharing it half-booted. Nothing Wine leaves running may hold the caller's
# output open (CTest waits for its pipes to close), so Wine writes to files and the wrapper waits
# for the server to end before it prints.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 <wine folder> <program.exe> [arguments...]" >&2
    exit 2
fi
root=$1
shift
mkdir -p "$root/home" || exit 1
root=$(cd "$root" && pwd)

export HOME="$root/home"
export WINEPREFIX="$root/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
# No display unless the caller runs a private one on purpose (screenshots).
[ -n "${ZELVOR_WINE_KEEP_DISPLAY:-}" ] || unset DISPLAY WAYLAND_DISPLAY

wine_bin=$(command -v wine64 || command -v wine) || {
    echo "wine-run: wine not found" >&2
    exit 1
}

stop_server() {
    timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || timeout 30 wineserver -k </dev/null >/dev/null 2>&1
}

exec 9>"$root/prefix.lock"
if ! flock -w 550 9; then
    echo "wine-run: the Wine prefix stayed locked by another run" >&2
    exit 1
fi

if [ ! -f "$WINEPREFIX/.zelvor-booted" ]; then
    rm -rf "$WINEPREFIX"
    start=$(date +%s)
    if ! timeout 500 wineboot -i </dev/null >"$root/wineboot.log" 2>&1; then
        echo "wine-run: wineboot -i failed; its output:" >&2
        cat "$root/wineboot.log" >&2
        stop_server
        exit 1
    fi
    stop_server
    touch "$WINEPREFIX/.zelvor-booted"
    echo "wine-run: prefix booted in $(($(date +%s) - start)) s"
fi

# Arabic text needs a font with Arabic glyphs inside the prefix: the families the program asks for
# where Segoe UI is missing, bold cuts too (a made-up bold runs wider than the texts' boxes).
fonts="$WINEPREFIX/drive_c/windows/Fonts"
noto=/usr/share/fonts/truetype/noto
for font in "$noto"/NotoSans-Regular.ttf "$noto"/NotoSans-Bold.ttf "$noto"/NotoSansArabicUI-Regular.ttf \
    "$noto"/NotoSansArabicUI-Bold.ttf "$noto"/NotoSansArabic-Regular.ttf "$noto"/NotoSansArabic-Bold.ttf; do
    if [ -f "$font" ] && [ -d "$fonts" ] && [ ! -f "$fonts/$(basename "$font")" ]; then
        cp "$font" "$fonts/"
    fi
done
if [ "$1" = "--boot-only" ]; then
    exit 0
fi

log="$root/run.log"
timeout 300 "$wine_bin" "$@" </dev/null >"$log" 2>&1
status=$?
stop_server
cat "$log"
if [ $status -eq 124 ]; then
    echo "wine-run: $1 did not end within 300 s" >&2
fi
exit $status
