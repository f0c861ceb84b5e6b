#!/bin/sh
# Lists a folder of 100,000 files (FSLIST_FILES to change) through the agent's
# listing and through `find -printf` over the same folder, in one run of
# bench_fslist, and prints both times and their ratio (goal: at most 2).
# Usage: bench/fslist_vs_find.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
bench="$build/bench/bench_fslist"
if [ ! -x "$bench" ]; then
    echo "no $bench: build first" >&2
    exit 1
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT INT TERM
"$bench" --benchmark_filter='BM_ListFolder|BM_FindFolder' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    for run in runs:
        if run["name"].startswith(name) and run.get("aggregate_name") == "median":
            return run["real_time"], run["time_unit"]
    raise SystemExit("no result for " + name)
listing, unit = median("BM_ListFolder")
find, _ = median("BM_FindFolder")
print("listing %.1f %s, find %.1f %s, ratio %.2f" % (listing, unit, find, unit, listing / find))
PY
