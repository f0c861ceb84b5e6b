#!/bin/sh
# Start-up time to a running event loop, and idle CPU and memory over a minute,
# of the agent with one configured server (the reference server on 127.0.0.1)
# against bench/minimal_qt_app, a minimal widgets program in the tray, both
# started the same way (same environment, same display platform, their own
# empty HOME and XDG folders). Prints the figures and the ratios agent/minimal.
#
# The agent's event loop counts as running when its account has the answer to
# its first request (the ping of the configured server, which the network
# stack only sends once the loop runs); the minimal program prints a line from
# its first loop iteration.
#
# Usage: bench/startup_idle.sh [BUILD_DIR]
#   STARTUP_RUNS   start-ups per program, the median is reported (default 5)
#   IDLE_SECONDS   length of the idle measurement (default 60)
#   QT_QPA_PLATFORM  display platform (default offscreen; xcb under xvfb-run works too)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
agent="$build/bin/korvel-orvix"
minimal="$build/bench/minimal_qt_app"
server="$build/bin/corvane-devserver"
for program in "$agent" "$minimal" "$server"; do
    if [ ! -x "$program" ]; then
        echo "no $program: build first" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvix-startup.XXXXXX")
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

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

. "$here/bench/devserver.sh"
start_devserver "$server" "$here/devserver/fixtures/demo.json" "$work"

python3 - "$agent" "$minimal" "$server_url" "$work" \
    "${STARTUP_RUNS:-5}" "${IDLE_SECONDS:-60}" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, threading, time

agent, minimal, server_url, work, runs, idle_seconds = sys.argv[1:7]
runs, idle_seconds = int(runs), int(idle_seconds)
clock_ticks = os.sysconf("SC_CLK_TCK")

def fresh_home(name):
    # Every start gets empty HOME and XDG folders; the agent's one with the
    # configured server in its native settings.
    root = os.path.join(work, name)
    shutil.rmtree(root, ignore_errors=True)
    env = dict(os.environ)
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime"),
                     ("XDG_CONFIG_DIRS", "etc-xdg")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700)
        env[var] = path
    if name.startswith("agent"):
        conf = os.path.join(env["XDG_CONFIG_HOME"], "Korvel")
        os.makedirs(conf)
        with open(os.path.join(conf, "Korvel Orvix.conf"), "w") as f:
            f.write("[CorvaneDemo]\ntitle=Corvane Demo\nurl=%s\n" % server_url)
    return env

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree

def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / clock_ticks

def memory_kib(pids, key):
    total = 0
    for pid in pids:
        path = "/proc/%d/smaps_rollup" % pid if key == "Pss" else "/proc/%d/status" % pid
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(key + ":"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total

def start(command, env, marker):
    began = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    seen = threading.Event()
    def drain():
        for line in process.stderr:
            if marker and marker in line:
                seen.set()
    threading.Thread(target=drain, daemon=True).start()
    if marker and not seen.wait(60):
        stop(process)
        raise SystemExit("%s did not reach its event loop" % command[0])
    return process, time.monotonic() - began

def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()

programs = {
    # The agent's trace of its first answered request marks the running loop.
    "agent": ([agent], {"QT_LOGGING_RULES": "Corvane.debug=true"}, b"Corvane::pingFinished"),
    "minimal": ([minimal], {}, b"event loop running"),
}

startup = {}
for name, (command, extra, marker) in programs.items():
    times = []
    for run in range(runs):
        env = fresh_home(name)
        env.update(extra)
        process, elapsed = start(command, env, marker)
        times.append(elapsed)
        stop(process)
    startup[name] = statistics.median(times)

idle = {}
for name, (command, _, _) in programs.items():
    env = fresh_home(name + "-idle")
    process, _ = start(command, env, None)
    time.sleep(5)  # settle: start-up done, first requests answered
    pids = descendants(process.pid)
    before = cpu_seconds(pids)
    time.sleep(idle_seconds)
    pids = descendants(process.pid)
    cpu = cpu_seconds(pids) - before
    idle[name] = (cpu, memory_kib(pids, "VmRSS"), memory_kib(pids, "Pss"), len(pids))
    stop(process)

print("start-up to a running event loop (median of %d, %s platform):" % (runs, os.environ["QT_QPA_PLATFORM"]))
for name in programs:
    print("  %-8s %8.1f ms" % (name, startup[name] * 1000))
print("  ratio agent/minimal: %.2f" % (startup["agent"] / startup["minimal"]))
print("idle over %d s:" % idle_seconds)
for name in programs:
    cpu, rss, pss, count = idle[name]
    print("  %-8s CPU %7.3f s (%.3f%%), RSS %7.1f MiB, PSS %7.1f MiB, %d process(es)"
          % (name, cpu, 100 * cpu / idle_seconds, rss / 1024, pss / 1024, count))
agent_idle, minimal_idle = idle["agent"], idle["minimal"]
cpu_ratio = (agent_idle[0] / minimal_idle[0]) if minimal_idle[0] > 0 else float("inf")
print("  ratios agent/minimal: CPU %s, RSS %.2f, PSS %.2f"
      % ("%.2f" % cpu_ratio if cpu_ratio != float("inf") else "n/a (minimal used no CPU ticks)",
         agent_idle[1] / minimal_idle[1], agent_idle[2] / minimal_idle[2]))
PY
