#!/bin/sh
# Configures (once) and builds into build/. Extra arguments go to CMake's configure step.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${ORVIX_BUILD_DIR:-$here/build}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja "$@"
fi
cmake --build "$build" --parallel "$(nproc)"
