#!/bin/sh
# Extraction benchmark: our extraction (progress reports, event pumping and stop-flag checks on)
# against `unzip -q -o` and `bsdtar -xf`, on one generated package. The tools take turns in every
# round, so a change in the machine's load falls on all of them alike. A last pass counts each tool's
# system calls with `strace -c` (not timed).
# usage: bench/extract/run.sh BUILD_DIR [SIZE_MB] [FILES] [RUNS]
# BASELINE=path/to/zelvor_extract_bench adds another build of ours (say, before a change) to the turns.
set -eu
build=$1
size=${2:-400}
files=${3:-3000}
runs=${4:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=${ZELVOR_BENCH_DIR:-/tmp/zelvor-extract-bench}
bench=$build/bench/extract/zelvor_extract_bench
package=$work/package-$size-$files.zip
out=$work/out
mkdir -p "$work"
[ -f "$package" ] || /usr/bin/python3 "$here/make_package.py" "$package" "$size" "$files"

tools="ours unzip bsdtar"
[ -n "${BASELINE:-}" ] && tools="baseline $tools"

command_of() { # tool -> the command extracting the package into $out
    case $1 in
    ours) echo "$bench $package $out" ;;
    baseline) echo "$BASELINE $package $out" ;;
    unzip) echo "unzip -q -o $package -d $out" ;;
    bsdtar) echo "bsdtar -xf $package -C $out" ;;
    esac
}

label_of() {
    case $1 in
    ours) echo "ours (zelvor_extract_bench)" ;;
    baseline) echo "ours, baseline build" ;;
    unzip) echo "unzip -q -o" ;;
    bsdtar) echo "bsdtar -xf" ;;
    esac
}

median() { echo "$@" | tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

run_once() { # tool; appends wall seconds, processor seconds and peak KiB to $work/<tool>.*
    rm -rf "$out"; mkdir -p "$out"; sync
    # shellcheck disable=SC2046
    /usr/bin/time -v -o "$work/time.txt" $(command_of "$1") >/dev/null
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s }' "$work/time.txt" >>"$work/$1.wall"
    awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$work/time.txt" >>"$work/$1.cpu"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt" >>"$work/$1.peak"
}

ls -l "$package" | awk '{ print "package: " $NF ", " $5 " bytes" }'
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$package" >/dev/null # warm the page cache for every contender alike
for tool in $tools; do rm -f "$work/$tool.wall" "$work/$tool.cpu" "$work/$tool.peak"; done
round=0
while [ "$round" -lt "$runs" ]; do
    for tool in $tools; do run_once "$tool"; done
    round=$((round + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| tool | median wall time | median processor time (user + system) | peak memory | wall / processor time of each run (s) |"
echo "|---|---|---|---|---|"
for tool in $tools; do
    each=$(paste -d/ "$work/$tool.wall" "$work/$tool.cpu" | tr '\n' ' ')
    peak=$(sort -n "$work/$tool.peak" | tail -1)
    printf '| %s | %s s | %s s | %s MiB | %s|\n' "$(label_of "$tool")" "$(median $(cat "$work/$tool.wall"))" \
        "$(median $(cat "$work/$tool.cpu"))" "$((peak / 1024))" "$each"
done

if command -v strace >/dev/null; then
    echo
    echo "| tool | lseek | read | write | openat | all system calls |"
    echo "|---|---|---|---|---|---|"
    for tool in $tools; do
        rm -rf "$out"; mkdir -p "$out"
        # shellcheck disable=SC2046
        strace -f -c -o "$work/strace.txt" $(command_of "$tool") >/dev/null
        awk -v name="$(label_of "$tool")" '
            $NF == "lseek" || $NF == "read" || $NF == "write" || $NF == "openat" { n[$NF] = $4 }
            $NF == "total" { all = $4 }
            END { printf "| %s | %d | %d | %d | %d | %d |\n", name, n["lseek"], n["read"], n["write"], n["openat"], all }' \
            "$work/strace.txt"
    done
fi
rm -rf "$out"
