#!/bin/sh
# Installs what is missing, builds, and starts the reference server with its demo
# fixture on 127.0.0.1. Stop it with Ctrl+C.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${ORVIX_BUILD_DIR:-$here/build}"
port="${ORVIX_DEMO_PORT:-18080}"
echo "Reference server: http://127.0.0.1:$port/ (demo user: demo / demo)"
exec "$build/bin/corvane-devserver" --fixture "$here/devserver/fixtures/demo.json" --port "$port" "$@"
