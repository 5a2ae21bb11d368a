#!/bin/sh
# The event loop's longest stall per step over the installation of a generated package.
# usage: bench/stall/run.sh BUILD_DIR [SIZE_MB] [RUNS]
# SIZE_MB is the package's unpacked size (430 gives a package of about 300 MB); the package is
# made once and kept as BUILD_DIR/bench-stall-SIZE_MB.zip.
set -eu
build=$1
size=${2:-430}
runs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
package="$build/bench-stall-$size.zip"
if [ ! -f "$package" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # A package like the extraction benchmark's, plus the client's configuration template.
    python3 "$here/../extract/make_package.py" "$work/package.zip" "$size" 300
    python3 "$here/../../scripts/demo-package.py" "$work/demo.zip"
    python3 - "$work/package.zip" "$work/demo.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[2]) as demo, zipfile.ZipFile(sys.argv[1], "a") as z:
    for name in demo.namelist():
        z.writestr(name, demo.read(name))
PY
    mv "$work/package.zip" "$package"
fi
QT_QPA_PLATFORM=offscreen "$build/bench/stall/stall_bench" "$package" "$runs"
