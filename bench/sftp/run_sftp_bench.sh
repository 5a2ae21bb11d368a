#!/bin/bash
# Download and upload throughput of the program's SFTP session against OpenSSH's sshd and the
# test server, compared in the same run with OpenSSH's own sftp client, on loopback and through
# a proxy that adds round-trip time. Not a test: run by hand, as root (it starts a private sshd
# and makes a throwaway user, both removed at the end).
#
#   bench/sftp/run_sftp_bench.sh [size-MiB=512] [added-rtt-ms=20] [build-dir=build/release] [chunk-bytes]
# OpenSSH's figures leave out its connection set-up (clock readings around the transfer in its batch);
# ours time the transfer alone on an open session, until its result reaches the user-interface
# thread; WAIT=1 times it through the wizard's wait routines instead (their fixed cycles of 50 ms
# pauses round each time up to a whole cycle: 250 ms for a download, 350 ms for an upload).
# ONLY=sshd (or ONLY=test) keeps the rows of one server. RUNS=n repeats the whole table n times
# (ours and OpenSSH's transfers alternating, as within one run) and ends with the medians.
# Every transferred file is compared with its source; a transfer that differs shows "differs".
# LINE_KBIT="UP DOWN" also limits each connection through the proxies to those rates (kbit/s).
set -euo pipefail

SIZE_MIB=${1:-512}
RTT_MS=${2:-20}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${3:-$SRC/build/release}
CHUNK=${4:-}
BENCH=$BUILD/bench/sftp/sftp_bench
WAIT_FLAG=
[ -n "${WAIT:-}" ] && WAIT_FLAG=--wait
# FILE=path moves that file instead of size-MiB random bytes. COMPRESS=1 asks for SSH compression
# (ours: --compress; OpenSSH's sftp: -C).
COMPRESS_FLAG=
SFTP_COMPRESS=
[ -n "${COMPRESS:-}" ] && COMPRESS_FLAG=--compress && SFTP_COMPRESS=-C
[ "$(id -u)" = 0 ] || { echo "run as root (private sshd, throwaway user)" >&2; exit 2; }
[ -x "$BENCH" ] || { echo "build sftp_bench first: cmake --build $BUILD --target sftp_bench" >&2; exit 2; }

WORK=$(mktemp -d /tmp/sftpbench.XXXXXX)
chmod 755 "$WORK"
USERNAME=zbench$$
PASSWORD=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')Aa1
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    userdel "$USERNAME" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
[ -n "${KEEP_LOGS:-}" ] && trap "cat \"\$WORK/sshd.log\" >&2; cleanup" EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
mbps() { /usr/bin/python3 -c "print(f'{$1 / ($3 - $2) / 1e6:.1f}')"; }

# Throwaway account whose home is the served folder.
HOME_DIR=$WORK/home
useradd -M -d "$HOME_DIR" -s /bin/sh "$USERNAME"
mkdir -p "$HOME_DIR"
echo "$USERNAME:$PASSWORD" | chpasswd
if [ -n "${FILE:-}" ]; then cp "$FILE" "$HOME_DIR/big.bin"
else head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$HOME_DIR/big.bin"; fi
cp "$HOME_DIR/big.bin" "$WORK/up.bin"
chown -R "$USERNAME" "$HOME_DIR"
BYTES=$(stat -c %s "$HOME_DIR/big.bin")

# Private sshd with a throwaway config and host key.
mkdir -p /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$WORK/hostkey"
SSHD_PORT=$(free_port)
cat > "$WORK/sshd_config" <<CFG
Port $SSHD_PORT
ListenAddress 127.0.0.1
HostKey $WORK/hostkey
PidFile $WORK/sshd.pid
PasswordAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AllowUsers $USERNAME
Subsystem sftp internal-sftp
CFG
/usr/sbin/sshd -D -e -f "$WORK/sshd_config" 2> "$WORK/sshd.log" &
PIDS+=($!)
SSHD_FP=$(ssh-keygen -lf "$WORK/hostkey.pub" -E sha256 | awk '{print $2}')

# The test server on the same folder.
/usr/bin/python3 "$SRC/tests/fixtures/sftp_server.py" --root "$HOME_DIR" --user "$USERNAME" \
    --password "$PASSWORD" > "$WORK/testserver.json" 2> "$WORK/testserver.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/testserver.json" ] && break; sleep 0.1; done
TS_PORT=$(/usr/bin/python3 -c "import json; print(json.load(open('$WORK/testserver.json'))['port'])")
TS_FP=$(/usr/bin/python3 -c "import json; print(json.load(open('$WORK/testserver.json'))['fingerprint'])")
sleep 0.5

# Delaying proxies in front of both (half the added round trip each way).
start_proxy() { # target-port, sets PROXY_PORT
    # shellcheck disable=SC2086 # LINE_KBIT is two words, up and down
    /usr/bin/python3 "$SRC/bench/sftp/delay_proxy.py" "$1" $((RTT_MS / 2)) ${LINE_KBIT:-} > "$WORK/proxy.$1" &
    PIDS+=($!)
    for _ in $(seq 50); do [ -s "$WORK/proxy.$1" ] && break; sleep 0.1; done
    PROXY_PORT=$(cat "$WORK/proxy.$1")
}
start_proxy "$SSHD_PORT"; SSHD_PROXY=$PROXY_PORT
start_proxy "$TS_PORT"; TS_PROXY=$PROXY_PORT

ours() { # direction port fingerprint
    printf '[server]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\nhostKeySha256=%s\n' \
        "$2" "$USERNAME" "$PASSWORD" "$3" > "$WORK/settings.ini"
    rm -f "$WORK/dl.bin" "$HOME_DIR/up.bin"
    if [ "$1" = down ]; then
        ZELVOR_SETUP_SETTINGS=$WORK/settings.ini QT_QPA_PLATFORM=offscreen "$BENCH" $WAIT_FLAG $COMPRESS_FLAG download big.bin "$WORK/dl.bin" $CHUNK 2>/dev/null |
            sed -n 's/.*= \(.*\) MB\/s/\1/p'
    else
        ZELVOR_SETUP_SETTINGS=$WORK/settings.ini QT_QPA_PLATFORM=offscreen "$BENCH" $WAIT_FLAG $COMPRESS_FLAG upload "$WORK/up.bin" up.bin $CHUNK 2>/dev/null |
            sed -n 's/.*= \(.*\) MB\/s/\1/p'
    fi
    same "$1"
}

same() { # direction: the copy just made must equal its source
    if [ "$1" = down ]; then cmp -s "$HOME_DIR/big.bin" "$WORK/dl.bin" || echo differs
    else cmp -s "$WORK/up.bin" "$HOME_DIR/up.bin" || echo differs; fi
}

sftp_batch() { # port batch-file
    sshpass -p "$PASSWORD" sftp -q $SFTP_COMPRESS -o BatchMode=no -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
        -b "$2" -P "$1" "$USERNAME@127.0.0.1" > /dev/null 2>&1
}

openssh() { # direction port
    rm -f "$WORK/dl.bin" "$HOME_DIR/up.bin" "$WORK/t0" "$WORK/t1"
    # The transfer is bracketed by local clock readings inside the same batch, so connection
    # set-up and login are not counted.
    {
        echo "!date +%s.%N > $WORK/t0"
        if [ "$1" = down ]; then echo "get big.bin $WORK/dl.bin"; else echo "put $WORK/up.bin up.bin"; fi
        echo "!date +%s.%N > $WORK/t1"
    } > "$WORK/batch"
    sftp_batch "$2" "$WORK/batch" || { echo failed; return; }
    mbps "$BYTES" "$(cat "$WORK/t0")" "$(cat "$WORK/t1")"
    same "$1"
}

echo "SFTP throughput, ${FILE:-$SIZE_MIB MiB of random bytes} ($BYTES bytes), MB/s (10^6 bytes per second); added round trip: $RTT_MS ms${LINE_KBIT:+, lines of $LINE_KBIT kbit/s up/down}${COMPRESS:+, compressed}"
echo
echo "| server | path | ZelvorCloudSetup down | OpenSSH sftp down | ZelvorCloudSetup up | OpenSSH sftp up |"
echo "|---|---|---|---|---|---|"
ROWS=()
for row in "OpenSSH sshd|loopback|$SSHD_PORT|$SSHD_FP" "OpenSSH sshd|+$RTT_MS ms RTT|$SSHD_PROXY|$SSHD_FP" \
           "test server|loopback|$TS_PORT|$TS_FP" "test server|+$RTT_MS ms RTT|$TS_PROXY|$TS_FP"; do
    [ -n "${ONLY:-}" ] && [[ "$row" != *"$ONLY"* ]] && continue
    ROWS+=("$row")
done
cell() { echo $(cat) | tr ' ' '~'; } # one table cell, "differs" kept next to the figure
RESULTS=()
for run in $(seq "${RUNS:-1}"); do
    for row in "${ROWS[@]}"; do
        IFS='|' read -r name path port fp <<< "$row"
        line="| $name | $path | $(ours down "$port" "$fp" | cell) | $(openssh down "$port" | cell) | $(ours up "$port" "$fp" | cell) | $(openssh up "$port" | cell) |"
        echo "$line"
        RESULTS+=("$line")
    done
done
if [ "${RUNS:-1}" -gt 1 ]; then
    echo
    echo "Medians of $RUNS runs:"
    echo
    echo "| server | path | ZelvorCloudSetup down | OpenSSH sftp down | ZelvorCloudSetup up | OpenSSH sftp up |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${RESULTS[@]}" | /usr/bin/python3 -c '
import statistics, sys
rows = {}
for line in sys.stdin:
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    rows.setdefault((cells[0], cells[1]), []).append(cells[2:])
for (name, path), runs in rows.items():
    med = []
    for col in zip(*runs):
        nums = [float(c.split("~")[0]) for c in col if c and c.split("~")[0].replace(".", "", 1).isdigit()]
        med.append(f"{statistics.median(nums):.1f}" if nums else "-")
    print(f"| {name} | {path} | " + " | ".join(med) + " |")
'
fi
