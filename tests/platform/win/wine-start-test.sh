#!/usr/bin/env bash
# Starts the Windows program under Wine, on a private X display, against the test SFTP server, and
# passes when the language question's window appears (the first thing a user sees after the
# connection) and a second copy started then only shows that setup is already running, then ends.
# With a screenshot file it also saves a picture of the screen at that moment.
# Usage: wine-start-test.sh <wine folder> <ZelvorCloudSetup.exe> <fixtures folder> [screenshot.png]
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 <wine folder> <ZelvorCloudSetup.exe> <fixtures folder> [screenshot.png]" >&2
    exit 2
fi
root=$1 exe=$2 fixtures=$3 shot=${4:-}
mkdir -p "$root" && root=$(cd "$root" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool python3; do
    command -v "$tool" >/dev/null || { echo "wine-start-test: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The test SFTP server: it prints one JSON line with its port and host key fingerprint.
mkdir -p "$work/served"
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
/usr/bin/python3 "$fixtures/sftp_server.py" --root "$work/served" --user zelvor --password="$password" \
    >"$work/sftp.out" 2>"$work/sftp.err" &
server_pid=$!
for _ in $(seq 1 300); do
    [ -s "$work/sftp.out" ] && break
    sleep 0.1
done
[ -s "$work/sftp.out" ] || { echo "wine-start-test: the test SFTP server did not start" >&2; cat "$work/sftp.err" >&2; exit 1; }
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$work/sftp.out")
fingerprint=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["fingerprint"])' "$work/sftp.out")

cat >"$work/ZelvorCloudSetup.ini" <<EOF
[server]
host=127.0.0.1
port=$port
user=zelvor
password="$password"
hostKeySha256="$fingerprint"
EOF
# Wine shows the Unix root as drive Z:.
export ZELVOR_SETUP_SETTINGS="Z:${work//\//\\}\\ZelvorCloudSetup.ini"

cat >"$work/inner.sh" <<'EOF'
#!/usr/bin/env bash
# Runs inside the X display: the program in the background, then a bounded wait for its window.
set -u
exe=$1 log=$2 shot=$3
wine_bin=$(command -v wine64 || command -v wine)
"$wine_bin" "$exe" /user:administrator </dev/null >"$log" 2>&1 &
found=
for _ in $(seq 1 240); do
    if xdotool search --name 'Select setup language' >/dev/null 2>&1; then
        found=yes
        break
    fi
    sleep 0.5
done
if [ -n "$found" ] && [ -n "$shot" ]; then
    sleep 2 # let it paint
    xwd -root -silent | convert xwd:- "$shot" 2>/dev/null || echo "wine-start-test: no screenshot taken"
fi
# A second copy started meanwhile must not get as far as the language question: it shows its
# "already running" box (a window of its own process) and ends once the box is answered.
second_ok=
if [ -n "$found" ]; then
    "$wine_bin" "$exe" /user:administrator </dev/null >"$log.second" 2>&1 &
    second=$!
    box=
    for _ in $(seq 1 120); do
        box=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | head -n 1)
        [ -n "$box" ] && break
        sleep 0.5
    done
    questions=$(xdotool search --onlyvisible --name 'Select setup language' 2>/dev/null | wc -l)
    if [ -z "$box" ]; then
        echo "wine-start-test: the second copy showed no window" >>"$log"
    elif [ "$questions" -ne 1 ] || xdotool getwindowname "$box" | grep -q 'Select setup language'; then
        echo "wine-start-test: the second copy got past the single-copy check" >>"$log"
    else
        xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key --window "$box" Return
        for _ in $(seq 1 60); do
            kill -0 "$second" 2>/dev/null || { second_ok=yes; break; }
            sleep 0.5
        done
        [ -n "$second_ok" ] || echo "wine-start-test: the second copy did not end after its box" >>"$log"
    fi
fi
wineserver -k >/dev/null 2>&1
[ -n "$found" ] && [ -n "$second_ok" ]
EOF
chmod +x "$work/inner.sh"

# The prefix is the one wine-run.sh boots and keeps (fonts with Arabic glyphs copied in).
"$here/wine-run.sh" "$root" --boot-only || exit 1
export HOME="$root/home" WINEPREFIX="$root/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
exec 9>"$root/prefix.lock"
flock -w 550 9 || { echo "wine-start-test: the Wine prefix stayed locked by another run" >&2; exit 1; }
if timeout 300 xvfb-run -a -s "-screen 0 1280x900x24" "$work/inner.sh" "$exe" "$work/wine.log" "$shot"; then
    echo "wine-start-test: the language question appeared; a second copy only said setup is running"
    exit 0
fi
echo "wine-start-test: no language question within 120 s, or a second copy went on; the program's output:" >&2
cat "$work/wine.log" >&2
exit 1
