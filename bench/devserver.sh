# Sourced by the benchmark scripts: start_devserver SERVER FIXTURE WORK starts
# the reference server on a free port of 127.0.0.1, logging to WORK/server.log,
# and sets server_pid and server_url (without the trailing "/"). The caller
# stops it (kill "$server_pid").
start_devserver() {
    "$1" --fixture "$2" --port 0 >"$3/server.log" 2>&1 &
    server_pid=$!
    waited=0
    until grep -q "listening on" "$3/server.log"; do
        if ! kill -0 "$server_pid" 2>/dev/null || [ "$waited" -ge 100 ]; then
            cat "$3/server.log" >&2
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    server_url=$(sed -n 's/.*listening on \(http[^ ]*\)\/.*/\1/p' "$3/server.log" | head -n 1)
}
