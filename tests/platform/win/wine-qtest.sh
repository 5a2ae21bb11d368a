#!/usr/bin/env bash
# Runs the Windows build of a Qt Test program under Wine (wine-run.sh) and prints its log. A
# Windows Qt Test program without a console writes its log to the debugger, not to its standard
# output, so the log goes to a file that is printed afterwards.
# Usage: wine-qtest.sh <wine folder> <test.exe> [test arguments...]
set -u
if [ $# -lt 2 ]; then
    echo "usage: $0 <wine folder> <test.exe> [test arguments...]" >&2
    exit 2
fi
root=$1 exe=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Wine shows the Unix root as drive Z:.
"$here/wine-run.sh" "$root" "$exe" -o "Z:$log,txt" "$@"
status=$?
cat "$log"
exit $status
