#!/bin/sh
# A 1 GiB download through the agent's browser into the download folder
# (bench_download) against curl fetching the same file from the same reference
# server, in the same run, both writing to disk. Prints both throughputs, the
# ratio agent/curl (goal: at least 0.9) and how much the memory of all the
# agent's processes grew while downloading (goal: at most 32 MiB).
#
# Usage: bench/download_vs_curl.sh [BUILD_DIR]
#   DOWNLOAD_BYTES   size of the file (default 1073741824)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
bench="$build/bench/bench_download"
server="$build/bin/corvane-devserver"
bytes="${DOWNLOAD_BYTES:-1073741824}"
for program in "$bench" "$server"; do
    if [ ! -x "$program" ]; then
        echo "no $program: build first" >&2
        exit 1
    fi
done
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvix-download.XXXXXX")
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$here/bench/devserver.sh"
start_devserver "$server" "$here/devserver/fixtures/demo.json" "$work"

mkdir -p "$work/curl"
curl_seconds=$(curl -s -o "$work/curl/file.bin" -w '%{time_total}' \
    "$server_url/download/file?name=bench.bin&bytes=$bytes")
rm -f "$work/curl/file.bin"

# Each run of the browser gets empty HOME and XDG folders.
run_browser() {
    rm -rf "$work/run"
    mkdir -p "$work/run/home" "$work/run/config" "$work/run/data" "$work/run/cache" \
        "$work/run/runtime"
    chmod 700 "$work/run/runtime"
    env HOME="$work/run/home" XDG_CONFIG_HOME="$work/run/config" XDG_DATA_HOME="$work/run/data" \
        XDG_CACHE_HOME="$work/run/cache" XDG_RUNTIME_DIR="$work/run/runtime" \
        QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QT_QUICK_BACKEND=software \
        QTWEBENGINE_DISABLE_SANDBOX="${QTWEBENGINE_DISABLE_SANDBOX:-$([ "$(id -u)" = 0 ] && echo 1)}" \
        "$bench" "$server_url/" "$bytes" "$@"
}
agent=$(run_browser)
# The engine saving the file by itself, without the agent's handler.
engine=$(run_browser engine)
agent_seconds=$(echo "$agent" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
engine_seconds=$(echo "$engine" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
growth=$(echo "$agent" | sed -n 's/.*peak_growth_kib=\(-\{0,1\}[0-9]*\).*/\1/p')

awk -v b="$bytes" -v c="$curl_seconds" -v a="$agent_seconds" -v e="$engine_seconds" \
    -v g="$growth" 'BEGIN {
    printf "file:    %.0f bytes\n", b
    printf "curl:    %.2f s, %.1f MiB/s\n", c, b / c / 1048576
    printf "agent:   %.2f s, %.1f MiB/s\n", a, b / a / 1048576
    printf "engine alone (no agent handler): %.2f s, %.1f MiB/s\n", e, b / e / 1048576
    printf "ratio agent/curl throughput: %.2f (goal >= 0.90)\n", c / a
    printf "agent memory growth: %.1f MiB (goal <= 32)\n", g / 1024
}'
