# Sourced by the benchmark scripts: start_devserver SERVER FIXTURE WORK [ARGUMENT...]
# starts the reference server, with the further arguments if any, on a free port
# of 127.0.0.1, logging to WORK/server.log, and sets server_pid and server_url
# (without the trailing "/"). The caller stops it (kill "$server_pid").
start_devserver() {
    server_program=$1 fixture=$2 server_work=$3
    shift 3
    "$server_program" --fixture "$fixture" --port 0 "$@" >"$server_work/server.log" 2>&1 &
    server_pid=$!
    waited=0
    until grep -q "listening on" "$server_work/server.log" 2>/dev/null; do
        if ! kill -0 "$server_pid" 2>/dev/null || [ "$waited" -ge 100 ]; then
            cat "$server_work/server.log" >&2
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    server_url=$(sed -n 's/.*listening on \(http[^ ]*\)\/.*/\1/p' "$server_work/server.log" | head -n 1)
}
