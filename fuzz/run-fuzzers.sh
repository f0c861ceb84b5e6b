#!/bin/sh
# Builds the libFuzzer targets with clang into fuzz-build/ and runs each for the
# given number of seconds (default 60). Usage: fuzz/run-fuzzers.sh [SECONDS] [TARGET...]
# Crashes are written to fuzz-build/artifacts/; each target's corpus grows in
# fuzz-build/corpus/<target>/, seeded from fuzz/seeds/<target>/ when present.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
[ $# -gt 0 ] && shift
build="$here/fuzz-build"
if [ ! -f "$build/build.ninja" ]; then
    CXX=clang++ CC=clang cmake -S "$here" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIX_BUILD_FUZZERS=ON
fi
cmake --build "$build" --parallel "$(nproc)"
targets="$*"
if [ -z "$targets" ]; then
    # The executables only; the build leaves folders of the same prefix beside them.
    # (An "if", not "&&": a failed test as the loop's last command would be the
    # status of the whole assignment, and set -e would end the script there.)
    targets=$(cd "$build/fuzz" && for f in fuzz_*; do
        if [ -f "$f" ] && [ -x "$f" ]; then printf '%s ' "$f"; fi
    done)
    if [ -z "$targets" ]; then
        echo "no fuzz targets in $build/fuzz" >&2
        exit 1
    fi
fi
mkdir -p "$build/artifacts"
status=0
for t in $targets; do
    corpus="$build/corpus/$t"
    mkdir -p "$corpus"
    if [ -d "$here/fuzz/seeds/$t" ]; then
        cp -n "$here/fuzz/seeds/$t"/* "$corpus"/ 2>/dev/null || true
    fi
    echo "== $t for ${seconds}s"
    export XDG_DATA_HOME="$build/xdg-data/$t"
    export QT_QPA_PLATFORM=offscreen
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$corpus"; then
        echo "!! $t found a failure (see $build/artifacts)"
        status=1
    fi
done
exit $status
