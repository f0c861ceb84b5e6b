#!/bin/sh
# Installs what is missing, builds, and runs every test. The exit code is the result.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
cd "${ORVIX_BUILD_DIR:-$here/build}"
ctest --output-on-failure --timeout 600 "$@"
