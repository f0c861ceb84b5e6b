#!/bin/sh
# Transfers one file of SIZE_MIB MiB (default 2048) through the agent's transfer
# code and through the usual tools, in one run against one reference server:
#   a local copy against cp                  (goal: at least 0.95 of cp's speed)
#   an upload and a download against curl    (goal: at least 0.9 of curl's speed)
# and prints each time, the speed ratio and how much the agent's resident memory
# grew during the transfer (goal: at most 32 MiB).
# Usage: bench/transfer_vs_cp_curl.sh [SIZE_MIB] [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
size="${1:-2048}"
build="${2:-$here/build}"
bench="$build/bench/bench_transfer"
server="$build/bin/corvane-devserver"
for program in "$bench" "$server"; do
    if [ ! -x "$program" ]; then
        echo "no $program: build first" >&2
        exit 1
    fi
done
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/store" "$work/cp" "$work/agent" "$work/curl-get" "$work/agent-get"
cat >"$work/fixture.json" <<JSON
{"sessionCookieName":"BenchSession","users":[{"cn":"bench","password":"bench",
 "stores":[{"id":"home","name":"Home","folder":"$work/store"}]}]}
JSON
head -c "$((size * 1024 * 1024))" /dev/urandom >"$work/file.bin"

"$server" --fixture "$work/fixture.json" --port 0 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
url=
for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on //p' "$work/server.out" | head -n 1)
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { echo "the server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
session=$(curl -s -d 'cn=bench&%5Bpassword%5D=bench' "${url}tqCloudAgent/do/authenticate" |
    sed -n 's:.*<sessionid>\([^<]*\)</sessionid>.*:\1:p')
[ -n "$session" ] || { echo "cannot sign in" >&2; exit 1; }
cookie="BenchSession=$session"
files="${url}tqFileServices/tqfile"

seconds() { # command...: the wall time of the command in seconds
    sync
    python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print("%.3f" % (time.monotonic() - start))
PY
}
report() { # what baseline agent_line goal
    python3 - "$@" <<'PY'
import sys
what, baseline, line, goal = sys.argv[1], float(sys.argv[2]), sys.argv[3].split(), sys.argv[4]
agent, growth = float(line[1]), int(line[3]) / 1024
print("%-9s baseline %7.2f s  agent %7.2f s  speed ratio %.2f (goal >= %s)  rss growth %.1f MiB (goal <= 32)"
      % (what, baseline, agent, baseline / agent, goal, growth))
PY
}

echo "file of $size MiB, server $url (best of two runs each, taken in turns)"
# Each measurement starts with nothing left to write back from the one before;
# the shared machine's noise is cut by taking the better of two.
best() { python3 -c 'import sys; print(min(float(x) for x in sys.argv[1:]))' "$@"; }
best_line() { # the agent's line with the smaller time
    python3 -c 'import sys; print(min(sys.argv[1:], key=lambda l: float(l.split()[1])))' "$@"
}
agent() { sync; "$bench" "$@"; }

cp_a=$(seconds cp "$work/file.bin" "$work/cp/file.bin")
local_a=$(agent local "$work/file.bin" "$work/agent")
rm -f "$work/cp/file.bin" "$work/agent/file.bin"
local_b=$(agent local "$work/file.bin" "$work/agent")
cp_b=$(seconds cp "$work/file.bin" "$work/cp/file.bin")
report "copy" "$(best "$cp_a" "$cp_b")" "$(best_line "$local_a" "$local_b")" 0.95

# --upload-file streams the file (--data-binary would read it whole first).
curl_put() {
    seconds curl -sf -o /dev/null -X POST -H "Content-Type: application/x-tqfile-put" \
        -H "Expect:" -b "$cookie" --upload-file "$work/file.bin" "$files/put/home/curl.bin"
}
put_a=$(curl_put)
agent_put_a=$(agent upload "$work/file.bin" "$files/put/home/" "$cookie")
agent_put_b=$(agent upload "$work/file.bin" "$files/put/home/" "$cookie")
put_b=$(curl_put)
report "upload" "$(best "$put_a" "$put_b")" "$(best_line "$agent_put_a" "$agent_put_b")" 0.9

curl_get() {
    rm -f "$work/curl-get/file.bin"
    seconds curl -sf -b "$cookie" -o "$work/curl-get/file.bin" "$files/get/home/file.bin"
}
get_a=$(curl_get)
agent_get_a=$(agent download "$files/get/home/" "file.bin" "$work/agent-get" "$cookie")
rm -f "$work/agent-get/file.bin"
agent_get_b=$(agent download "$files/get/home/" "file.bin" "$work/agent-get" "$cookie")
get_b=$(curl_get)
report "download" "$(best "$get_a" "$get_b")" "$(best_line "$agent_get_a" "$agent_get_b")" 0.9

cmp -s "$work/file.bin" "$work/agent/file.bin" && cmp -s "$work/file.bin" "$work/store/file.bin" &&
    cmp -s "$work/file.bin" "$work/agent-get/file.bin" || { echo "a copy differs" >&2; exit 1; }
