#!/bin/sh
# What the agent costs beside bench/minimal_qt_app, a minimal widgets program in
# the tray, measured in one run against the reference server on 127.0.0.1. Every
# start has its own empty HOME and XDG folders and the same environment.
#
#  1. Start-up to the tray of the agent whose account signs in from stored
#     credentials (no window opens), against the minimal program: median of
#     STARTUP_RUNS starts. The agent counts as up when its account has the
#     answer to its first request (the server's ping, which the network stack
#     only sends once the event loop runs); the minimal program prints a line
#     from its first loop iteration.
#  2. Idle over IDLE_SECONDS of the same two: CPU, RSS and PSS of the process
#     and all its children, and how many processes there are.
#  3. A start without stored credentials, whose browser window opens at once:
#     time from the start to the first page request the server receives
#     (median of STARTUP_RUNS).
#  4. The signed-in agent's browser window opened (by a second start) and
#     closed (as the window manager's close button does) WINDOW_CYCLES times,
#     on a private Xvfb: RSS and processes after each close.
# Prints the figures and the ratios agent/minimal.
#
# Usage: bench/startup_idle.sh [BUILD_DIR]
#   STARTUP_RUNS   start-ups per program, the median is reported (default 5)
#   IDLE_SECONDS   length of the idle measurement (default 60)
#   WINDOW_CYCLES  browser window openings and closings (default 20; 0 skips)
#   QT_QPA_PLATFORM  display platform of parts 1 to 3 (default offscreen)
# The stop request is one per user: on a machine where other agents of the same
# user start and stop meanwhile (tests), run it with a /dev/shm of its own, as
# root: unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm && bench/startup_idle.sh'
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
agent="$build/bin/korvel-orvix"
minimal="$build/bench/minimal_qt_app"
store_account="$build/bench/store_account"
server="$build/bin/corvane-devserver"
for program in "$agent" "$minimal" "$store_account" "$server"; do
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
start_devserver "$server" "$here/devserver/fixtures/demo.json" "$work" \
    --record "$work/requests.jsonl"

python3 - "$agent" "$minimal" "$store_account" "$server_url" "$work" \
    "${STARTUP_RUNS:-5}" "${IDLE_SECONDS:-60}" "${WINDOW_CYCLES:-20}" <<'PY'
import ctypes, json, os, shutil, signal, statistics, subprocess, sys, threading, time

agent, minimal, store_account, server_url, work = sys.argv[1:6]
runs, idle_seconds, window_cycles = (int(value) for value in sys.argv[6:9])
clock_ticks = os.sysconf("SC_CLK_TCK")
requests_file = os.path.join(work, "requests.jsonl")
title = "Corvane Demo"

def fresh_home(name, credentials=False):
    # Empty HOME and XDG folders; the agent's with the configured server in its
    # native settings and, on request, the demo account saved with its password.
    root = os.path.join(work, name)
    shutil.rmtree(root, ignore_errors=True)
    env = dict(os.environ)
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime"),
                     ("XDG_CONFIG_DIRS", "etc-xdg")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700)
        env[var] = path
    # Each agent its own single-instance keys and stop request.
    env["TMPDIR"] = os.path.join(root, "runtime")
    if name.startswith("agent"):
        conf = os.path.join(env["XDG_CONFIG_HOME"], "Korvel")
        os.makedirs(conf)
        with open(os.path.join(conf, "Korvel Orvix.conf"), "w") as f:
            f.write("[CorvaneDemo]\ntitle=%s\nurl=%s\n" % (title, server_url))
        if credentials:
            subprocess.run([store_account, title, server_url, "demo"], input=b"demo\n",
                           env=env, check=True, stdout=subprocess.DEVNULL)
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

class Program:
    # One started program with its standard error collected as it comes.
    def __init__(self, command, env):
        self.began = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.process.stderr:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()

    def wait_for(self, marker, after=0, timeout=60):
        # The index of the first line from `after` on that holds the marker.
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for index in range(after, len(self.lines)):
                    if marker in self.lines[index]:
                        return index
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise SystemExit("no %r from %s" % (marker, self.process.args[0]))
                self.changed.wait(min(left, 0.5))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

trace_rules = "Corvane.debug=true;BrowserMainWindow.debug=true"
signed_in = b"isAuthenticated: true"
programs = {
    # The agent's trace of its first answered request marks the running loop.
    "agent": ([agent], {"QT_LOGGING_RULES": trace_rules}, b"Corvane::pingFinished", True),
    "minimal": ([minimal], {}, b"event loop running", False),
}

startup = {}
for name, (command, extra, marker, credentials) in programs.items():
    times = []
    for run in range(runs):
        env = fresh_home(name, credentials)
        env.update(extra)
        program = Program(command, env)
        program.wait_for(marker)
        times.append(time.monotonic() - program.began)
        if name == "agent":
            program.wait_for(signed_in)
        program.stop()
    startup[name] = statistics.median(times)

idle = {}
for name, (command, extra, _, credentials) in programs.items():
    env = fresh_home(name + "-idle", credentials)
    program = Program(command, env)
    time.sleep(5)  # settle: start-up done, sign-in answered
    pids = descendants(program.process.pid)
    before = cpu_seconds(pids)
    time.sleep(idle_seconds)
    pids = descendants(program.process.pid)
    cpu = cpu_seconds(pids) - before
    idle[name] = (cpu, memory_kib(pids, "VmRSS"), memory_kib(pids, "Pss"), len(pids))
    program.stop()

def first_page_request(offset):
    # The first request after `offset` that is not the agent protocol's.
    with open(requests_file, "rb") as f:
        f.seek(offset)
        for line in f:
            if not line.endswith(b"\n"):
                return None
            if not json.loads(line)["path"].startswith("/tqCloudAgent/"):
                return line
    return None

page_times = []
for run in range(runs):
    env = fresh_home("agent-window")
    env["QT_LOGGING_RULES"] = trace_rules
    offset = os.path.getsize(requests_file)
    program = Program([agent], env)
    seen = None
    while seen is None and time.monotonic() - program.began < 60:
        if first_page_request(offset):
            seen = time.monotonic() - program.began
        else:
            time.sleep(0.001)
    if seen is None:
        raise SystemExit("the agent without stored credentials sent no page request")
    page_times.append(seen)
    program.wait_for(b"BrowserMainWindow::loadEnded")
    program.stop()

def close_window(display_name, pid):
    # Sends WM_DELETE_WINDOW to the mapped top-level windows of the process,
    # as a window manager's close button does.
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class XWindowAttributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                    ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class", ctypes.c_int),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long),
                    ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(XWindowAttributes)]

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]

    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise SystemExit("cannot open display " + display_name)
    wm_pid = x.XInternAtom(display, b"_NET_WM_PID", 0)
    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root),
                 ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
    closed = 0
    for i in range(count.value):
        window = children[i]
        kind, size, items, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        value = ctypes.POINTER(ctypes.c_ulong)()
        if x.XGetWindowProperty(display, window, wm_pid, 0, 1, 0, 0, ctypes.byref(kind),
                                ctypes.byref(size), ctypes.byref(items), ctypes.byref(left),
                                ctypes.byref(value)) != 0 or not value:
            continue
        owner = value[0] if items.value else None
        x.XFree(value)
        attributes = XWindowAttributes()
        x.XGetWindowAttributes(display, window, ctypes.byref(attributes))
        if owner != pid or attributes.map_state != 2 or attributes.override_redirect:
            continue
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        closed += 1
    if children:
        x.XFree(children)
    x.XCloseDisplay(display)
    return closed

def settle(pid, seconds=30):
    # Waits until the process tree has kept its size for a second.
    deadline, last, since = time.monotonic() + seconds, None, time.monotonic()
    while time.monotonic() < deadline:
        count = len(descendants(pid))
        if count != last:
            last, since = count, time.monotonic()
        elif time.monotonic() - since >= 1:
            break
        time.sleep(0.1)

cycles = []
if window_cycles > 0:
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = ":" + f.readline().strip()
    try:
        env = fresh_home("agent-cycles", True)
        env.update({"QT_LOGGING_RULES": trace_rules, "DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
        program = Program([agent], env)
        program.wait_for(signed_in)
        settle(program.process.pid)
        pid = program.process.pid
        signed_in_figures = (memory_kib([pid], "VmRSS"), len(descendants(pid)))
        seen = 0
        for cycle in range(window_cycles):
            # A second start opens the signed-in account's window.
            try:
                subprocess.run([agent], env=env, stderr=subprocess.DEVNULL, timeout=60)
            except subprocess.TimeoutExpired:
                raise SystemExit("the second start did not end: is the first agent gone?")
            seen = program.wait_for(b"BrowserMainWindow::loadEnded", seen) + 1
            open_figures = (memory_kib([pid], "VmRSS"),
                            memory_kib(descendants(pid), "VmRSS"), len(descendants(pid)))
            deadline = time.monotonic() + 30
            while not close_window(display, pid):
                if time.monotonic() > deadline:
                    raise SystemExit("no window to close")
                time.sleep(0.1)
            seen = program.wait_for(b"Corvane::browserWindowClosed", seen) + 1
            seen = program.wait_for(b"isAuthenticated: false", seen) + 1
            settle(pid)
            pids = descendants(pid)
            cycles.append(open_figures + (memory_kib([pid], "VmRSS"), memory_kib(pids, "VmRSS"),
                                          len(pids)))
        program.stop()
    finally:
        xvfb.terminate()
        xvfb.wait()

print("start-up to the tray, signed in from stored credentials, no window"
      " (median of %d, %s platform):" % (runs, os.environ["QT_QPA_PLATFORM"]))
for name in programs:
    print("  %-8s %8.1f ms" % (name, startup[name] * 1000))
print("  ratio agent/minimal: %.2f (goal at most 1.5)" % (startup["agent"] / startup["minimal"]))
print("idle over %d s:" % idle_seconds)
for name in programs:
    cpu, rss, pss, count = idle[name]
    print("  %-8s CPU %7.3f s (%.3f%%), RSS %7.1f MiB, PSS %7.1f MiB, %d process(es)"
          % (name, cpu, 100 * cpu / idle_seconds, rss / 1024, pss / 1024, count))
agent_idle, minimal_idle = idle["agent"], idle["minimal"]
cpu_ratio = (agent_idle[0] / minimal_idle[0]) if minimal_idle[0] > 0 else float("inf")
print("  ratios agent/minimal: CPU %s, RSS %.2f (goal at most 2), PSS %.2f"
      % ("%.2f" % cpu_ratio if cpu_ratio != float("inf") else "n/a (minimal used no CPU ticks)",
         agent_idle[1] / minimal_idle[1], agent_idle[2] / minimal_idle[2]))
print("  agent: %.3f%% CPU (goal under 0.05%%), %d process(es) (goal 1)"
      % (100 * agent_idle[0] / idle_seconds, agent_idle[3]))
print("first page request of a start without stored credentials (median of %d): %.1f ms"
      " (goal at most 300 ms)" % (runs, statistics.median(page_times) * 1000))
if cycles:
    print("browser window opened and closed %d times (xcb on Xvfb), signed in before:"
          " agent RSS %.1f MiB, %d process(es)"
          % (len(cycles), signed_in_figures[0] / 1024, signed_in_figures[1]))
    for index, (rss_open, tree_open, count_open, rss, tree, count) in enumerate(cycles, 1):
        if index in (1, 2, 5, 10, len(cycles)) or index == len(cycles):
            print("  %2d: open: agent RSS %6.1f MiB, all %6.1f MiB in %d; closed: agent RSS"
                  " %6.1f MiB, all %6.1f MiB in %d process(es)"
                  % (index, rss_open / 1024, tree_open / 1024, count_open, rss / 1024,
                     tree / 1024, count))
    growth = (cycles[-1][3] - cycles[0][3]) / 1024
    print("  RSS after the last close minus after the first: %.1f MiB (goal at most 20)" % growth)
PY
