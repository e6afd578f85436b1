#!/usr/bin/env python3
"""The whole program, measured as a user meets it.

Starts the release program as `make measured` builds it (its real wiring: the desktop services, the store,
the sync coordinator, the shelf) over a generated home and reports:

  start        program launched -> first answer to "clip-count" (ms, and the CPU it took)
  rss          resident memory at that answer, 5 s later, and the peak (MB)
  rest         CPU in the first minute, then per minute at rest (ms)
  quit         "quit" asked -> the process ended, with nothing shown before (ms)
  first copy   copy -> clip for the first copy after a launch, made at several
               moments of the first seconds, when the start's deferred work runs (ms)
  copy         CPU per real clipboard copy at a small and a large history (ms),
               and the same without what the bench's polling of the count
               cost the program (its questions, each measured apart at rest)
  shown        with --shown: the same copies after the shelf was shown once and
               hidden, and the resident memory before, during and after that showing
  libraries    shared libraries mapped at the first answer
  openings     with --shown: the shelf shown and hidden several times by its
               shortcut sent through XTEST; the first and the later openings as
               an outside observer sees them (the key -> the first change of the
               screen's lower rows, read from the X server) beside the program's
               own stamps (-> the first frame that puts the shelf on screen, and
               -> the first frame of cards painted), and the resident memory
               after each hiding; then, in a launch of its own, the paste
               helper shown by its shortcut and hidden several times (the key
               -> the first change around the pointer, where it opens)
  png          with --png: copy -> clip of a generated 9.2 MB PNG (ms, and the
               program's CPU for it)
  soak         with --soak: the program alone over the large home for --soak-minutes
               (60 by default), a copy every second and a showing of the shelf
               (arrows, a search, Escape) every 10 s, under a clip limit the run
               passes; resident memory, heap in use, CPU, descriptors and threads
               every minute, and the heap's spread once the history turned over
  scale        with --scale N: a home of N clips (100,000 for the goals): start
               (the median of 7) and its CPU, resident memory 5 s after the start and after a showing
               of the shelf, and CPU in the first minute; then a search typed at once after
               a launch (the shelf shown at the first answer, each key through XTEST ->
               the rail showing its results, as the program answers), the same search
               in a later showing, and the resident memory after each
  disk         with --disk N: the files of a home of N short texts (10,000 for
               the goal), after the first start of the build that reads it
  sway         with --wayland: the first copies and the copies again in a Wayland
               session (a headless sway of its own, the program's windows on its
               XWayland, copies made with wl-copy), beside the X11 figures
  gnome        with --gnome: the same in a GNOME session (the tests' headless
               gnome-shell with the program's extension, kept by the test program
               desktop_world of the test build; copies made in a Wayland-native
               Qt field after a key through the shell's remote desktop)

Homes are generated once per sitting through the program's own store (the
"seed-texts" test-control command) and copied for every run, so that each
program measured starts from the same files. Several programs can be measured
in one sitting (e.g. --program before=old/vorlen --program after=build/measured/vorlen); each
must be built with the answers to test commands (VORLEN_TEST_ANSWERS), as make measured does.

Runs under its own Xvfb and keyring (scripts/with-xvfb, scripts/with-keyring);
with --wayland also under a headless sway, started as the user vorlen-wayland
when run as root (scripts/install-deps makes it), as the tests' does.
The measured program runs pinned to --cpus; the machine's load is printed with
every figure because the machine may be shared.

    make measured && python3 bench/whole_program.py
"""

import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024

GOALS = {
    "start_ms": "<= 200",
    "quit_ms": "<= 200",
    "first_copy_ms": "<= 50",
    "copy_cpu_ms": "<= 4",
    "rss_answer_mb": "<= 60",
    "rest_cpu_ms_per_min": "<= 10 after the first minute",
}


# The program the benchmarks drive: the release build's flags with the
# answers to test commands, which the release build itself leaves out.
DEFAULT_PROGRAM = os.path.join(ROOT, "build", "measured", "vorlen")


def require_test_answers(path):
    """Ends the run at once when `path` answers no test commands (a release
    build): every figure here is asked of the program over its control socket."""
    try:
        with open(path, "rb") as f:
            answers = b"VORLEN_TEST_CONTROL" in f.read()
    except OSError as error:
        sys.exit(f"{path}: {error.strerror}; `make measured` builds the program the benchmarks drive")
    if not answers:
        sys.exit(f"{path} answers no test commands (a release build leaves them out); "
                 "`make measured` builds the program the benchmarks drive")


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / CLOCK_TICKS


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def thread_count(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def memory_mb(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024.0
    return values.get("VmRSS", 0.0), values.get("VmHWM", 0.0)


# The tests' worlds kept running for the benchmarks (`make` in build/test builds it).
DESKTOP_WORLD = os.path.join(ROOT, "build", "test", "test-programs", "desktop_world")


class Session:
    """The desktop session the measured program and the copying tool run in:
    the X server of the sitting, a headless sway of its own, or a test world
    (GNOME) kept by desktop_world."""

    def __init__(self):
        self.name = "x11"
        self.env = {}
        self.sway = None
        self.runtime = None
        self.world = None

    def copy_command(self):
        return ["wl-copy"] if self.sway else ["xclip", "-selection", "clipboard", "-i"]

    def copy(self, text):
        """Puts text on the clipboard the way another application does."""
        if self.world:
            if self.ask_world(f"copy {text}") != "ok":
                raise RuntimeError(f"the {self.name} world could not copy")
            return
        subprocess.run(self.copy_command(), input=text.encode(), check=True, env=dict(os.environ, **self.env),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def ask_world(self, line):
        self.world.stdin.write(line.replace("\n", " ") + "\n")
        self.world.stdin.flush()
        return self.world.stdout.readline().strip()

    def start_world(self, kind):
        """A test world (gnome) kept by desktop_world; raises when it cannot start."""
        if not os.access(DESKTOP_WORLD, os.X_OK):
            raise RuntimeError(f"{DESKTOP_WORLD} is missing: build the target desktop_world in build/test")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        self.world = subprocess.Popen([DESKTOP_WORLD, kind], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      text=True)
        variables = {}
        while True:
            line = self.world.stdout.readline().strip()
            if line == "ready":
                break
            if not line or line.startswith("failed"):
                self.world.wait()
                self.world = None
                raise RuntimeError(f"the {kind} world did not start: {line}")
            name, _, value = line.partition("=")
            variables[name] = value
        self.name = kind
        self.env = variables
        # The world opens its field at its first copy: that is not a copy's cost.
        self.copy(f"the {kind} world's first copy")

    def start_sway(self):
        """A headless sway with XWayland; raises when it cannot start."""
        import pwd
        self.runtime = tempfile.mkdtemp(prefix="vorlen-bench-sway-", dir="/tmp")
        config = os.path.join(self.runtime, "config")
        ready = os.path.join(self.runtime, "env")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1280x800\nxwayland enable\n")
            let_in = "xhost +si:localuser:root >/dev/null 2>&1; " if os.geteuid() == 0 else ""
            f.write(f"exec sh -c '{let_in}env > {ready}.part && mv {ready}.part {ready}'\n")
        command = ["sway", "-c", config]
        if os.geteuid() == 0:
            user = pwd.getpwnam("vorlen-wayland")
            for path in (self.runtime, config):
                os.chown(path, user.pw_uid, user.pw_gid)
            command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups", "--"] + command
        os.chmod(self.runtime, 0o700)
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR": self.runtime, "HOME": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.sway = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(ready):
            if self.sway.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("sway did not start")
            time.sleep(0.02)
        with open(ready) as f:
            variables = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        socket_name = variables["WAYLAND_DISPLAY"]
        self.name = "sway"
        self.env = {"WAYLAND_DISPLAY": socket_name if socket_name.startswith("/") else os.path.join(self.runtime, socket_name),
                    "DISPLAY": variables["DISPLAY"], "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway",
                    "SWAYSOCK": variables.get("SWAYSOCK", "")}

    def stop(self):
        if self.world:
            self.world.stdin.close()
            self.world.wait()
            self.world = None
        if self.sway:
            self.sway.terminate()
            self.sway.wait()
            shutil.rmtree(self.runtime, ignore_errors=True)
        self.sway = None
        self.env = {}
        self.name = "x11"


SESSION = Session()


class Program:
    """One run of the program over a home, driven through its control socket."""

    def __init__(self, path, home, cpus):
        self.socket_path = os.path.join(home, "control.sock")
        env = dict(os.environ)
        env.update(SESSION.env)
        env.update({
            "VORLEN_HOME": home,
            "VORLEN_TEST_CONTROL": self.socket_path,
            "QT_QPA_PLATFORM": "xcb",
            "OMP_THREAD_LIMIT": "1",
        })
        # As the program's own tests run it: nothing it shows reaches past the machine.
        command = [path, "--offline"]
        if cpus:
            command = ["taskset", "-c", cpus] + command
        self.log = open(os.path.join(home, "program.log"), "w")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.connection = None
        self.buffer = b""
        # Every question costs the program a turn of its event loop: the
        # copy figures take out what the bench's own polling cost it.
        self.asks = 0

    @property
    def pid(self):
        return self.process.pid

    def connect(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"the program ended with {self.process.returncode}")
            try:
                connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                connection.connect(self.socket_path)
                self.connection = connection
                return
            except OSError:
                connection.close()
                time.sleep(0.002)
        raise RuntimeError("the program did not listen")

    def ask(self, command, timeout=60.0):
        self.asks += 1
        self.connection.settimeout(timeout)
        self.connection.sendall(command.encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise RuntimeError("the program closed its control socket")
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode().strip()

    def quit(self):
        """Asks the program to quit and waits for it; returns how long that took (ms)."""
        elapsed = float("nan")
        try:
            asked = time.monotonic()
            self.ask("quit", timeout=10)
            self.process.wait(timeout=30)
            elapsed = (time.monotonic() - asked) * 1000.0
        except Exception:
            self.process.kill()
            self.process.wait()
        self.log.close()
        return elapsed


def sample_seed_version():
    """The sample clips' version as the program states it: a home at this
    version already had its samples, so no start adds them."""
    with open(os.path.join(ROOT, "src", "store", "demo", "DemoClipSeeder.h")) as f:
        return int(re.search(r"\bcurrentSeedVersion\s*=\s*(\d+)", f.read()).group(1))


# The shelf's shortcut in the homes the bench makes, as the program stores it
# and as X keysyms (the key, then its modifiers).
SHELF_SHORTCUT_TEXT = "Ctrl+Alt+J"
SHELF_SHORTCUT_KEYSYMS = ["j", "Control_L", "Alt_L"]
HELPER_SHORTCUT_TEXT = "Ctrl+Alt+K"
HELPER_SHORTCUT_KEYSYMS = ["k", "Control_L", "Alt_L"]
# Where the pointer is put before the paste helper is asked for: it opens
# beside the pointer, and the area around it is where its first frame shows.
HELPER_POINTER = (700, 420)
HELPER_AREA = "340,60,720,720"


def screen_change_tool(work):
    """bench/tools/screen_change.c built into `work`: times a key sent through
    XTEST to the first change of the screen's lower rows. None without a C
    compiler or the X headers."""
    tool = os.path.join(work, "screen_change")
    if not os.path.exists(tool):
        source = os.path.join(ROOT, "bench", "tools", "screen_change.c")
        built = subprocess.run(["cc", "-O2", "-o", tool, source, "-lX11", "-lXtst"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if built.returncode != 0:
            return None
    return tool


def key_to_screen_ms(tool, keysyms, timeout=10.0, rect=None):
    """Keys through XTEST -> the first change on screen (ms), seen from outside
    the program: of the screen's lower rows, or of `rect` ("x,y,width,height")."""
    if not tool or (rect is not None and rect.count(",") != 3):
        return float("nan")
    area = ["--rect", rect] if rect else []
    answer = subprocess.run([tool, "--timeout", str(timeout)] + area + keysyms, capture_output=True, text=True,
                            env=dict(os.environ, **SESSION.env))
    return number_or_nan(answer.stdout.strip())


def write_defaults(home, **more):
    """The preferences of a user who set the program up: no first-run window,
    no sample clips, no update checks; `more` adds typed values."""
    config = os.path.join(home, "config", "Vorlen")
    os.makedirs(config, exist_ok=True)
    defaults = {
        "hasCompletedOnboarding": {"boolean": True},
        "onboardingVersion": {"integer": 13},
        "demoClipSeedVersion": {"integer": sample_seed_version()},
        "hasSeededDemoClips": {"boolean": True},
        "updateAutomaticallyChecks": {"boolean": False},
        # A shortcut for the shelf, so that openings can be timed from a key.
        "toggleShelf": {"string": SHELF_SHORTCUT_TEXT},
        "showPasteHelper": {"string": HELPER_SHORTCUT_TEXT},
    }
    defaults.update(more)
    with open(os.path.join(config, "defaults.json"), "w") as f:
        json.dump(defaults, f)


def make_home(program_path, clips, cpus):
    """A home whose history holds `clips` short texts, made by the program itself."""
    home = tempfile.mkdtemp(prefix=f"vorlen-bench-home-{clips}-", dir=os.environ.get("TMPDIR", "/tmp"))
    write_defaults(home, maxClips={"integer": 200000})
    program = Program(program_path, home, cpus)
    try:
        program.connect()
        answer = program.ask(f"seed-texts {clips}", timeout=600)
        if answer != "ok":
            raise RuntimeError(f"seeding the home failed: {answer}")
    finally:
        program.quit()
    prime_home(program_path, home, cpus)
    return home


def prime_home(program_path, home, cpus):
    """One start as the user's own first: whatever a start does once (learning
    what another build did not store, building what it keeps) is done before
    anything is measured."""
    program = Program(program_path, home, cpus)
    try:
        program.connect()
        program.ask("clip-count")
        # A large history's launch reads the rest after its first answer, and
        # notes what it learnt once the whole history is in: the priming start
        # lasts until then (a build without the answer has nothing to wait for).
        deadline = time.monotonic() + 120
        while program.ask("history-whole") == "0" and time.monotonic() < deadline:
            time.sleep(0.05)
    finally:
        program.quit()
    for leftover in ("control.sock", "program.log"):
        if os.path.exists(os.path.join(home, leftover)):
            os.remove(os.path.join(home, leftover))


def primed_copy(program_path, home, cpus):
    """A copy of a home another build made, primed by this build's first start."""
    copy = tempfile.mkdtemp(prefix="vorlen-bench-home-copy-", dir=os.environ.get("TMPDIR", "/tmp"))
    shutil.rmtree(copy)
    shutil.copytree(home, copy, symlinks=True)
    prime_home(program_path, copy, cpus)
    return copy


def copy_text(text):
    """Puts text on the clipboard the way another application does; xclip
    (wl-copy under sway, the world's field under GNOME) stays its owner."""
    SESSION.copy(text)


def wait_for_count(program, expected, timeout=20.0, poll=0.02, at_least=False):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        count = int(program.ask("clip-count"))
        if count == expected or (at_least and count > expected):
            return True
        time.sleep(poll)
    return False


def start_over(path, source_home, cpus, work):
    """The program started over a fresh copy of a generated home."""
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(source_home, home, symlinks=True)
    return Program(path, home, cpus)


def measure_start(path, source_home, cpus, rest_seconds, work):
    program = start_over(path, source_home, cpus, work)
    try:
        program.connect()
        count = program.ask("clip-count")
        start_ms = (time.monotonic() - program.started) * 1000.0
        rss_answer, _ = memory_mb(program.pid)
        cpu_at_answer = cpu_ms(program.pid)
        libraries = mapped_libraries(program.pid)
        time.sleep(5)
        rss_later, _ = memory_mb(program.pid)
        # On a busy machine the wall time mostly measures the others; the
        # CPU the start took is the steadier figure.
        result = {"count": int(count), "start_ms": start_ms, "start_cpu_ms": cpu_at_answer, "rss_answer_mb": rss_answer,
                  "rss_5s_mb": rss_later, "libraries": len(libraries), "library_names": libraries,
                  "load": load_average()}
        if rest_seconds > 0:
            # The first minute holds the deferred work of the start; the rest is what idling costs.
            time.sleep(max(0.0, 60.0 - 5.0))
            cpu_first_minute = cpu_ms(program.pid) - cpu_at_answer
            before = cpu_ms(program.pid)
            time.sleep(rest_seconds)
            result["first_minute_cpu_ms"] = cpu_first_minute
            result["rest_cpu_ms_per_min"] = (cpu_ms(program.pid) - before) * 60.0 / rest_seconds
        _, peak = memory_mb(program.pid)
        result["rss_peak_mb"] = peak
    except BaseException:
        program.quit()
        raise
    result["quit_ms"] = program.quit()
    return result


# When, after the launch, each measured first copy is made (s): the start's
# deferred work (the look over the payload files, the folding of search texts)
# runs in these seconds.
FIRST_COPY_DELAYS = (1.0, 2.0, 3.0, 3.2, 3.4, 3.7, 4.0, 5.0)


def measure_first_copy(path, source_home, cpus, work, delay):
    """Copy -> clip (ms) of the first copy after a launch, made `delay` s after it."""
    program = start_over(path, source_home, cpus, work)
    try:
        program.connect()
        if not wait_for_answer(program, "capture-settled", "true", timeout=60):
            raise RuntimeError("the first look at the clipboard did not end")
        held = int(program.ask("clip-count"))
        time.sleep(max(0.0, program.started + delay - time.monotonic()))
        copied = time.monotonic()
        copy_text(f"first copy after a launch {time.time()}")
        # The copying tool's own start and exit are in the figure; on a busy
        # machine they can be most of it. From its return the program alone
        # is measured (a little less than its share, as it may start before).
        owned = time.monotonic()
        if not wait_for_count(program, held + 1, poll=0.001):
            return {"delay_s": delay, "first_copy_ms": float("nan"), "after_owner_ms": float("nan"), "load": load_average()}
        clipped = time.monotonic()
        return {"delay_s": delay, "first_copy_ms": (clipped - copied) * 1000.0, "after_owner_ms": (clipped - owned) * 1000.0,
                "load": load_average()}
    finally:
        program.quit()


def wait_for_answer(program, command, expected, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if program.ask(command) == expected:
            return True
        time.sleep(0.05)
    return False


def show_shelf_once(program):
    """Shows the shelf through the menu's action, lets the showing settle (its
    refresh runs about 1.5 s after it), then hides it; returns the resident
    memory before, while shown, and after hiding (MB)."""
    before, _ = memory_mb(program.pid)
    program.ask("trigger Show Shelf")
    if not wait_for_answer(program, "shelf-ready", "true"):
        raise RuntimeError("the shelf did not come on screen")
    time.sleep(3)
    shown, _ = memory_mb(program.pid)
    program.ask("trigger Show Shelf")
    # The hide animates out and the caches are trimmed a moment later.
    time.sleep(3)
    hidden, _ = memory_mb(program.pid)
    return {"rss_before_showing_mb": before, "rss_shown_mb": shown, "rss_after_hiding_mb": hidden}


def measure_copies(path, source_home, clips, copies, cpus, work, shown=False):
    # The start's deferred work passes first, so that it is not counted as the copies'.
    program = settled_program(path, source_home, clips, cpus, work)
    try:
        # What the last run left on the clipboard may have become a clip at the
        # program's first look: count from what it holds now.
        held = int(program.ask("clip-count"))
        # One warm-up copy: the first capture of a run loads what capture needs.
        copy_text(f"warm-up copy {time.time()}")
        wait_for_count(program, held + 1, timeout=20)
        count = int(program.ask("clip-count"))
        memory = show_shelf_once(program) if shown else {}
        time.sleep(0.5)
        before = cpu_ms(program.pid)
        asks_before = program.asks
        missed = 0
        for i in range(copies):
            copy_text(f"measured copy {i} at {time.time()}")
            count += 1
            # On a starved machine an owner may not answer in time: the program
            # then skips that copy, as it should, and the count goes on from there.
            # Polled at a slower pace than elsewhere: only the CPU counts here,
            # and fewer questions leave less of the figure to take out.
            if not wait_for_count(program, count, timeout=20, poll=COPY_POLL):
                missed += 1
                count = int(program.ask("clip-count"))
        # Work a copy schedules shortly after it (a debounced save) belongs to it.
        time.sleep(1.5)
        spent = cpu_ms(program.pid) - before
        asks = program.asks - asks_before
        # The count is polled until each copy lands, so a slow machine asks
        # more often: what one question costs the program at the same pace
        # is measured apart and taken out, leaving the copy's own CPU.
        per_ask = cpu_per_ask(program, poll=COPY_POLL)
        return {"clips": clips, "copies": copies, "shown": shown, "missed": missed, "cpu_ms_per_copy": spent / copies,
                "asks_per_copy": asks / copies, "cpu_ms_per_ask": per_ask,
                "own_cpu_ms_per_copy": (spent - asks * per_ask) / copies, **memory, "load": load_average()}
    finally:
        program.quit()


# How often the copy figures ask for the count.
COPY_POLL = 0.05


def cpu_per_ask(program, asks=300, poll=COPY_POLL):
    """The program's CPU for one "clip-count" asked at the pace the copy
    figures ask it; enough of them that the clock's 10 ms ticks blur it little."""
    before = cpu_ms(program.pid)
    for _ in range(asks):
        program.ask("clip-count")
        time.sleep(poll)
    return (cpu_ms(program.pid) - before) / asks


def mapped_libraries(pid):
    """The names of the shared libraries the process has mapped (the dynamic
    loader's work at a start grows with them)."""
    libraries = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) == 6 and re.search(r"\.so(\.|$)", os.path.basename(fields[5].strip())):
                libraries.add(os.path.basename(fields[5].strip()))
    return sorted(libraries)


def settled_program(path, source_home, clips, cpus, work):
    """The program over a fresh copy of a home, its history loaded and the
    start's deferred work passed."""
    program = start_over(path, source_home, cpus, work)
    try:
        program.connect()
        # The content on the clipboard at the start may already have become a clip.
        if not wait_for_count(program, clips, timeout=60, at_least=True):
            raise RuntimeError("the history did not load")
        program.ask("capture-settled")
        time.sleep(4)
    except BaseException:
        program.quit()
        raise
    return program


def number_or_nan(answer):
    try:
        return float(answer)
    except ValueError:
        return float("nan")


def measure_openings(path, source_home, clips, cpus, work, showings=4):
    """The shelf shown and hidden `showings` times over a settled start: each
    opening as the program times it (the show asked -> the first frame that
    puts the shelf on screen, and -> its first frame of cards painted) and the
    wall time until that answer, and the resident memory after each hiding,
    once the hidden shelf's trim has run."""
    program = settled_program(path, source_home, clips, cpus, work)
    tool = screen_change_tool(work)
    try:
        openings = []
        for _ in range(showings):
            asked = time.monotonic()
            if tool:
                # The shortcut as a user presses it, timed at the screen.
                screen = key_to_screen_ms(tool, SHELF_SHORTCUT_KEYSYMS)
            else:
                screen = float("nan")
                program.ask("trigger Show Shelf")
            opening = "pending"
            deadline = time.monotonic() + 20
            while opening == "pending" and time.monotonic() < deadline:
                opening = program.ask("shelf-opening-ms")
                if opening == "pending":
                    time.sleep(0.002)
            answered = (time.monotonic() - asked) * 1000.0
            shelf_frame = number_or_nan(program.ask("shelf-frame-ms"))
            if not wait_for_answer(program, "shelf-ready", "true"):
                raise RuntimeError("the shelf did not come on screen")
            # The showing's refresh runs about 1.5 s after it.
            time.sleep(2)
            program.ask("trigger Show Shelf")
            time.sleep(3)
            hidden, _ = memory_mb(program.pid)
            openings.append({"opening_ms": number_or_nan(opening), "shelf_frame_ms": shelf_frame,
                             "screen_ms": screen, "answered_ms": answered, "rss_after_hiding_mb": hidden})
        return {"clips": clips, "openings": openings, "load": load_average()}
    finally:
        program.quit()


def measure_helper_openings(path, source_home, clips, cpus, work, showings=4):
    """The paste helper shown by its shortcut and hidden with Escape
    `showings` times over a settled start, nothing shown before it: each
    showing's key -> the first change around the pointer, where it opens, and
    the wall time until the program says it shows."""
    program = settled_program(path, source_home, clips, cpus, work)
    tool = screen_change_tool(work)
    try:
        subprocess.run(["xdotool", "mousemove", str(HELPER_POINTER[0]), str(HELPER_POINTER[1])],
                       env=dict(os.environ, **SESSION.env), check=False)
        showing = []
        for _ in range(showings):
            asked = time.monotonic()
            if tool:
                screen = key_to_screen_ms(tool, HELPER_SHORTCUT_KEYSYMS, rect=HELPER_AREA)
            else:
                screen = float("nan")
                program.ask(f"paste-helper show {HELPER_POINTER[0]} {HELPER_POINTER[1]}")
            if not wait_for_answer(program, "paste-helper", "0"):
                raise RuntimeError("the paste helper did not show")
            answered = (time.monotonic() - asked) * 1000.0
            time.sleep(1)
            subprocess.run(["xdotool", "key", "Escape"], env=dict(os.environ, **SESSION.env), check=False)
            if not wait_for_answer(program, "paste-helper", "hidden"):
                raise RuntimeError("the paste helper did not hide")
            time.sleep(2)
            showing.append({"screen_ms": screen, "answered_ms": answered})
        return {"clips": clips, "showings": showing, "load": load_average()}
    finally:
        program.quit()


# The PNG of a large screenshot: 3000 x 1795 pixels that compress to about
# 9.2 MB. Rows are stored with the Sub filter and small random steps, so the
# picture is a smooth random walk (like a photograph, it does not compress
# away) and the decoder does the work a real one would need.
PNG_WIDTH, PNG_HEIGHT = 3000, 1795


def generate_png(path, width=PNG_WIDTH, height=PNG_HEIGHT, seed=66):
    import random
    import struct
    import zlib
    rows = random.Random(seed)
    steps = bytes(i % 16 for i in range(256))
    raw = bytearray()
    for _ in range(height):
        raw += b"\x01" + rows.randbytes(width * 3).translate(steps)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))
    return os.path.getsize(path)


def measure_png_copies(path, source_home, clips, cpus, work, png, copies=3):
    """Copy -> clip of the generated PNG, copied `copies` times (each copy
    made unique by a tEXt chunk, so none is taken for a duplicate)."""
    program = settled_program(path, source_home, clips, cpus, work)
    results = []
    try:
        with open(png, "rb") as f:
            original = f.read()
        import struct
        import zlib
        for i in range(copies):
            text = b"Comment\x00" + f"copy {i} {time.time()}".encode()
            marked = original[:33] + struct.pack(">I", len(text)) + b"tEXt" + text \
                + struct.pack(">I", zlib.crc32(b"tEXt" + text) & 0xffffffff) + original[33:]
            held = int(program.ask("clip-count"))
            before = cpu_ms(program.pid)
            copied = time.monotonic()
            subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i"], input=marked, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            clipped = wait_for_count(program, held + 1, timeout=30, poll=0.002)
            elapsed = (time.monotonic() - copied) * 1000.0
            time.sleep(1.0)
            results.append({"copy_to_clip_ms": elapsed if clipped else float("nan"),
                            "cpu_ms": cpu_ms(program.pid) - before, "load": load_average()})
        return {"bytes": len(original), "copies": results}
    finally:
        program.quit()


def show_and_use_shelf(program):
    """One showing as a hand makes it: the shelf comes up, the arrows move
    along the cards, a word is searched, and Escape closes it."""
    program.ask("trigger Show Shelf")
    if not wait_for_answer(program, "shelf-ready", "true", timeout=10):
        return False
    subprocess.run(["xdotool", "key", "--delay", "60", "Right", "Right", "Right", "Left"], check=False)
    subprocess.run(["xdotool", "type", "--delay", "60", "copy 4"], check=False)
    time.sleep(0.3)
    for _ in range(3):
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        if wait_for_answer(program, "shelf-visible", "false", timeout=1.0):
            return True
    return False


def soak(path, source_home, cpus, work, minutes, limit, sample_seconds=30.0):
    """The program over the large home, under a clip limit the run passes, as
    it runs for a day: a copy a second, a showing every 10 s; a sample every
    `sample_seconds`."""
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(source_home, home, symlinks=True)
    write_defaults(home, maxClips={"integer": limit})
    program = Program(path, home, cpus)
    samples = []
    try:
        program.connect()
        if not wait_for_answer(program, "capture-settled", "true", timeout=60):
            raise RuntimeError("the first look at the clipboard did not end")
        started = time.monotonic()
        copies = showings = failed_showings = 0

        def sample():
            rss, _ = memory_mb(program.pid)
            heap = program.ask("heap-in-use")
            row = {"minute": (time.monotonic() - started) / 60.0, "copies": copies, "showings": showings,
                   "rss_mb": rss, "heap_mb": float(heap) / (1024 * 1024) if heap.isdigit() else float("nan"),
                   "cpu_s": cpu_ms(program.pid) / 1000.0, "fds": open_descriptors(program.pid),
                   "threads": thread_count(program.pid), "clips": int(program.ask("clip-count")), "load": load_average()}
            samples.append(row)
            print("soak " + json.dumps(row), flush=True)

        sample()
        next_sample = started + sample_seconds
        end = started + minutes * 60.0
        second = 0
        while time.monotonic() < end:
            copy_text(f"soak copy {second} at {time.time()}")
            copies += 1
            if second % 10 == 5:
                if show_and_use_shelf(program):
                    showings += 1
                else:
                    failed_showings += 1
            if time.monotonic() >= next_sample:
                sample()
                next_sample += sample_seconds
            second += 1
            time.sleep(max(0.0, started + second - time.monotonic()))
        sample()
        return {"limit": limit, "copies": copies, "showings": showings, "failed_showings": failed_showings,
                "samples": samples}
    finally:
        program.quit()


def measure_scale(path, source_home, cpus, work, starts=7):
    """A large home as its user meets it: the start (the median of `starts`
    starts, since one start on a virtual machine varies by half its length
    from one to the next), its CPU, resident memory 5 s after it, CPU over the
    first minute, then memory after one showing of the shelf."""
    start_ms, start_cpu = [], []
    for _ in range(max(0, starts - 1)):
        program = start_over(path, source_home, cpus, work)
        try:
            program.connect()
            program.ask("clip-count")
            start_ms.append((time.monotonic() - program.started) * 1000.0)
            start_cpu.append(cpu_ms(program.pid))
        finally:
            program.quit()
    program = start_over(path, source_home, cpus, work)
    try:
        program.connect()
        count = int(program.ask("clip-count"))
        start_ms.append((time.monotonic() - program.started) * 1000.0)
        start_cpu.append(cpu_ms(program.pid))
        time.sleep(5)
        rss_5s, _ = memory_mb(program.pid)
        time.sleep(max(0.0, program.started + 60.0 - time.monotonic()))
        first_minute_cpu = cpu_ms(program.pid)
        showing = show_shelf_once(program)
        _, peak = memory_mb(program.pid)
        return {"count": count, "start_ms": statistics.median(start_ms), "start_ms_range": [min(start_ms), max(start_ms)],
                "starts": len(start_ms), "start_cpu_ms": statistics.median(start_cpu), "rss_5s_mb": rss_5s,
                "first_minute_cpu_ms": first_minute_cpu, **showing, "rss_peak_mb": peak, "load": load_average()}
    finally:
        program.quit()


def newest_holding(clips, part):
    """The newest seeded text (the highest number) whose number holds `part`."""
    for number in range(clips - 1, -1, -1):
        if part in str(number):
            return number
    return None


def type_until_shown(program, tool, key, expected, card, timeout=20.0):
    """One key through XTEST -> the first change of the rail's first card on
    screen (ms), seen from outside the program; then, where the program
    answers "shelf-results", whether that card is the seeded text numbered
    `expected` (the newest holding what is typed so far)."""
    took = key_to_screen_ms(tool, [key], timeout, card)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        answer = program.ask("shelf-results")
        if answer.startswith("unknown"):
            break
        if f"number {expected}," in answer.partition("|")[2]:
            break
        time.sleep(0.01)
    else:
        return float("nan")
    # The results of one key are on screen before the next is typed.
    time.sleep(0.3)
    return took


def card_middle(rect):
    """The middle of a card's "x,y,width,height": its text, without the edge
    where the keyboard's ring changes as the search field takes the keys."""
    try:
        x, y, width, height = (int(v) for v in rect.split(","))
    except ValueError:
        return rect
    return f"{x + width // 6},{y + height // 6},{width * 2 // 3},{height * 2 // 3}"


def measure_search(path, source_home, clips, cpus, work, query="50000"):
    """A search typed at once after a launch over a large home: the shelf is
    shown as soon as the program answers, and each digit of `query` is typed
    through XTEST once the one before shows its results (key -> the first
    change of the rail's first card on screen, which then is the newest clip
    holding what is typed so far). Then the same search in a later showing,
    and the resident memory after each."""
    program = start_over(path, source_home, cpus, work)
    try:
        program.connect()
        program.ask("clip-count")
        answered = (time.monotonic() - program.started) * 1000.0
        program.ask("trigger Show Shelf")
        if not wait_for_answer(program, "shelf-ready", "true"):
            raise RuntimeError("the shelf did not come on screen")
        shown = (time.monotonic() - program.started) * 1000.0
        # A smaller home holds no clip for the longest prefixes: those keys are not typed.
        expected = [newest_holding(clips, query[:n]) for n in range(1, len(query) + 1)]
        expected = expected[:expected.index(None)] if None in expected else expected
        query = query[:len(expected)]
        tool = screen_change_tool(work)
        card = card_middle(program.ask("card-rect 0"))
        first = [type_until_shown(program, tool, key, number, card) for key, number in zip(query, expected)]
        time.sleep(2)
        rss_searched, _ = memory_mb(program.pid)
        program.ask("trigger Show Shelf")
        time.sleep(3)
        rss_hidden, _ = memory_mb(program.pid)
        program.ask("trigger Show Shelf")
        if not wait_for_answer(program, "shelf-ready", "true"):
            raise RuntimeError("the shelf did not come on screen again")
        time.sleep(2)
        card = card_middle(program.ask("card-rect 0"))
        later = [type_until_shown(program, tool, key, number, card) for key, number in zip(query, expected)]
        time.sleep(2)
        rss_later, _ = memory_mb(program.pid)
        _, peak = memory_mb(program.pid)
        return {"answered_ms": answered, "shelf_shown_ms": shown, "first_search_ms": first, "later_search_ms": later,
                "rss_after_search_mb": rss_searched, "rss_after_hiding_mb": rss_hidden,
                "rss_after_later_search_mb": rss_later, "rss_peak_mb": peak, "load": load_average()}
    finally:
        program.quit()


def print_search(figures, clips):
    print()
    print(f"a search at {clips} clips, typed at once after a launch (key -> results shown, ms)")
    print(f"{'measure':38} " + " ".join(f"{label:>22}" for label in figures) + f"  {'goal':>12}")
    def row(name, values, goal=""):
        print(f"{name:38} " + " ".join(f"{v:>22}" for v in values) + f"  {goal:>12}")
    row("launch -> shelf shown (ms)", [f"{figures[l]['shelf_shown_ms']:.0f}" for l in figures])
    row("first keystroke after the launch", [f"{figures[l]['first_search_ms'][0]:.0f}" for l in figures], "<= 100")
    row("later keystrokes, same search", ["/".join(f"{v:.0f}" for v in figures[l]['first_search_ms'][1:]) for l in figures], "<= 100")
    row("a later showing's keystrokes", ["/".join(f"{v:.0f}" for v in figures[l]['later_search_ms']) for l in figures], "<= 100")
    row("resident after the search (MB)", [f"{figures[l]['rss_after_search_mb']:.1f}" for l in figures], "<= 100")
    row("resident after hiding (MB)", [f"{figures[l]['rss_after_hiding_mb']:.1f}" for l in figures])
    row("resident after the later search (MB)", [f"{figures[l]['rss_after_later_search_mb']:.1f}" for l in figures])
    print("load: " + ", ".join(f"{label} {figures[label]['load']}" for label in figures))


def print_scale(figures, clips):
    print()
    print(f"a home of {clips} clips")
    print(f"{'measure':38} " + " ".join(f"{label:>22}" for label in figures) + f"  {'goal':>12}")
    starts = next(iter(figures.values()))["starts"]
    for key, name, goal in (("start_ms", f"start, median of {starts} starts (ms)", "<= 300"),
                            ("start_cpu_ms", "CPU to the first answer, median (ms)", ""),
                            ("rss_5s_mb", "resident 5 s after the start (MB)", "<= 90"),
                            ("first_minute_cpu_ms", "CPU in the first minute (ms)", "<= 1500"),
                            ("rss_after_hiding_mb", "resident after a showing (MB)", "<= 90"),
                            ("rss_peak_mb", "resident peak (MB)", "")):
        print(f"{name:38} " + " ".join(f"{figures[label][key]:>22.1f}" for label in figures) + f"  {goal:>12}")
    print(f"{'starts, fastest to slowest (ms)':38} "
          + " ".join(f"{'%.0f-%.0f' % tuple(figures[label]['start_ms_range']):>22}" for label in figures))
    print("load: " + ", ".join(f"{label} {figures[label]['load']}" for label in figures))


def home_disk_bytes(home):
    """What the history takes on disk: every file of the program's data folder."""
    total = 0
    for folder, _, files in os.walk(os.path.join(home, "data")):
        for name in files:
            total += os.lstat(os.path.join(folder, name)).st_size
    return total


def print_disk(homes, clips):
    print()
    print(f"disk for {clips} short texts (MB), goal <= 4.5 at 10,000")
    for label, home in homes.items():
        files = {}
        for folder, _, names in os.walk(os.path.join(home, "data")):
            for name in names:
                files[os.path.relpath(os.path.join(folder, name), home)] = os.lstat(os.path.join(folder, name)).st_size
        parts = ", ".join(f"{name} {size / 1e6:.2f}" for name, size in sorted(files.items()) if size)
        print(f"  {label}: {home_disk_bytes(home) / 1e6:.2f} ({parts})")


def print_soak(label, result):
    samples = result["samples"]
    print()
    print(f"soak of {label}: {result['copies']} copies, {result['showings']} showings "
          f"({result['failed_showings']} did not come up), limit {result['limit']} clips")
    print(f"{'minute':>7} {'copies':>7} {'clips':>6} {'resident MB':>12} {'heap MB':>8} {'CPU s':>7} {'fds':>5} {'threads':>8}  load")
    for row in samples:
        print(f"{row['minute']:7.1f} {row['copies']:7d} {row['clips']:6d} {row['rss_mb']:12.1f} {row['heap_mb']:8.1f} "
              f"{row['cpu_s']:7.1f} {row['fds']:5d} {row['threads']:8d}  {row['load']}")
    # Flat is judged once the history has turned over: every clip then was captured in this run.
    turned = [row for row in samples if row["copies"] >= result["limit"]]
    if len(turned) >= 2:
        def spread(key):
            values = [row[key] for row in turned]
            return max(values) - min(values)
        print(f"after the history turned over ({len(turned)} samples): resident spread {spread('rss_mb'):.1f} MB, "
              f"heap spread {spread('heap_mb'):.1f} MB (goal: within 2 MB), descriptors spread {spread('fds')}")


def run_openings(programs, homes, args, work, figures):
    """With --shown: the openings of each program, alternating run by run,
    then the paste helper's the same way."""
    for key, name, measure in (("openings", "openings", measure_openings),
                               ("helper_openings", "paste helper", measure_helper_openings)):
        for label, _ in programs:
            figures[label][key] = []
        for run in range(args.runs):
            for label, path in programs:
                result = measure(path, homes[label][0], args.clips, args.cpus, work)
                figures[label][key].append(result)
                print(f"{label} {name} run {run + 1}: {json.dumps(result)}", flush=True)


def run_png(programs, homes, args, work, figures):
    """With --png: the generated PNG copied into each program."""
    png = os.path.join(work, "large.png")
    size = generate_png(png)
    print(f"generated a PNG of {size / 1e6:.1f} MB ({PNG_WIDTH} x {PNG_HEIGHT})", flush=True)
    for label, path in programs:
        result = measure_png_copies(path, homes[label][0], args.clips, args.cpus, work, png)
        figures[label]["png"] = result
        print(f"{label} PNG copies: {json.dumps(result)}", flush=True)


def showings_of(figures, runs_key, showings_key, first, key):
    """One figure of every run's first showing, or of all its later ones."""
    runs = figures[runs_key]
    if first:
        return [run[showings_key][0][key] for run in runs]
    return [showing[key] for run in runs for showing in run[showings_key][1:]]


def print_openings_and_png(programs, figures, args, row):
    def spread(values):
        values = sorted(v for v in values if v == v)
        if not values:
            return "none"
        return f"{statistics.median(values):.0f} ({values[0]:.0f}-{values[-1]:.0f})"

    if all("openings" in figures[label] for label, _ in programs):
        def openings(label, first, key="opening_ms"):
            return showings_of(figures[label], "openings", "openings", first, key)

        # With the slide the cards enter the window about a third of its way
        # in (some 60 ms of it after its 12 ms pause), whatever the program
        # does; the shelf's first frame is what the program's work decides.
        row(f"first opening, {args.clips}: cards on screen (ms)", [spread(openings(l, True)) for l, _ in programs], "<= 150")
        row(f"later openings, {args.clips}: shelf on screen (ms)",
            [spread(openings(l, False, "shelf_frame_ms")) for l, _ in programs], "<= 60")
        row(f"later openings, {args.clips}: cards on screen (ms)", [spread(openings(l, False)) for l, _ in programs])
        row("  the same, wall time to the answer (ms)", [spread(openings(l, False, "answered_ms")) for l, _ in programs])
        # Seen from outside: the shortcut through XTEST -> the first change
        # of the screen's lower rows (the shelf's first frame as the server shows it).
        row(f"first opening, {args.clips}: key -> screen (ms)",
            [spread(openings(l, True, "screen_ms")) for l, _ in programs], "<= 150")
        row(f"later openings, {args.clips}: key -> screen (ms)",
            [spread(openings(l, False, "screen_ms")) for l, _ in programs], "<= 100")
        row(f"resident after the last hiding, {args.clips} (MB)",
            [f"{statistics.median(run['openings'][-1]['rss_after_hiding_mb'] for run in figures[l]['openings']):.1f}"
             for l, _ in programs], "<= 60")
    if all("helper_openings" in figures[label] for label, _ in programs):
        def helper(label, first, key="screen_ms"):
            return showings_of(figures[label], "helper_openings", "showings", first, key)

        row(f"first paste helper, {args.clips}: key -> screen (ms)",
            [spread(helper(l, True)) for l, _ in programs], "<= 150")
        row(f"later paste helpers, {args.clips}: key -> screen (ms)",
            [spread(helper(l, False)) for l, _ in programs], "<= 100")
    if all("png" in figures[label] for label, _ in programs):
        row("9.2 MB PNG, copy -> clip (ms)",
            [spread([c["copy_to_clip_ms"] for c in figures[l]["png"]["copies"]]) for l, _ in programs], "<= 250")
        row("  the program's CPU for it (ms)",
            [spread([c["cpu_ms"] for c in figures[l]["png"]["copies"]]) for l, _ in programs])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", default=[],
                        help="label=path of a program built with the test answers (repeatable); default build/measured/vorlen")
    parser.add_argument("--clips", type=int, default=10000)
    parser.add_argument("--small", type=int, default=20, help="the small history of the per-copy figure")
    parser.add_argument("--copies", type=int, default=20)
    parser.add_argument("--runs", type=int, default=3, help="start measurements per program (median reported)")
    parser.add_argument("--rest", type=float, default=60.0, help="seconds of rest measured after the first minute; 0 skips")
    parser.add_argument("--cpus", default="0,1", help="cores the measured program runs on; empty for any")
    parser.add_argument("--shown", action="store_true",
                        help="also measure the copies after one showing of the shelf, and the memory it leaves")
    parser.add_argument("--png", action="store_true",
                        help="also measure copy -> clip of a generated 9.2 MB PNG")
    parser.add_argument("--only", choices=("openings", "png", "start"),
                        help="measure only this (the start figures include the libraries mapped)")
    parser.add_argument("--soak", action="store_true",
                        help="run only the soak (a copy a second, a showing every 10 s) over the large home")
    parser.add_argument("--soak-minutes", type=float, default=60.0)
    parser.add_argument("--soak-sample", type=float, default=60.0, help="seconds between two soak samples")
    parser.add_argument("--scale", type=int, default=0,
                        help="run only the figures of a home this large (100000 for the goals)")
    parser.add_argument("--disk", type=int, default=0,
                        help="run only the disk figure of a home of this many short texts (10000 for the goal)")
    parser.add_argument("--soak-limit", type=int, default=1000,
                        help="the clip limit of the soak; the run passes it, so the history turns over")
    parser.add_argument("--wayland", action="store_true",
                        help="also measure the first copies and the copies under a headless sway")
    parser.add_argument("--gnome", action="store_true",
                        help="also measure the first copies and the copies under GNOME Shell (the tests' world)")
    parser.add_argument("--json", help="also write the figures here")
    args = parser.parse_args()

    if not os.environ.get("VORLEN_WHOLE_PROGRAM_BENCH"):
        env = dict(os.environ, VORLEN_WHOLE_PROGRAM_BENCH="1")
        command = [os.path.join(ROOT, "scripts", "with-xvfb"), os.path.join(ROOT, "scripts", "with-keyring"),
                   sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
        sys.exit(subprocess.call(command, env=env))

    programs = []
    for entry in args.program or [f"program={DEFAULT_PROGRAM}"]:
        label, _, path = entry.rpartition("=")
        programs.append((label or os.path.basename(path), os.path.abspath(path)))
        require_test_answers(programs[-1][1])

    work = tempfile.mkdtemp(prefix="vorlen-bench-", dir=os.environ.get("TMPDIR", "/tmp"))
    if args.disk or args.scale:
        try:
            run_home_figures(args, programs, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    try:
        # The homes are made by the first program; every program opens copies of them.
        print(f"making homes of {args.clips} and {args.small} clips (load {load_average()})", flush=True)
        large = make_home(programs[0][1], args.clips, "")
        small = make_home(programs[0][1], args.small, "")
        # Each other build starts from its own copy, primed by its own first
        # start, so that one build's one-time work is not counted against it.
        homes = {programs[0][0]: (large, small)}
        for label, path in programs[1:]:
            homes[label] = (primed_copy(path, large, ""), primed_copy(path, small, ""))
        if args.soak:
            soaks = {}
            for label, path in programs:
                soaks[label] = soak(path, homes[label][0], args.cpus, work, args.soak_minutes, args.soak_limit,
                                    args.soak_sample)
            for label, _ in programs:
                print_soak(label, soaks[label])
            print(f"load average at the end: {load_average()}")
            if args.json:
                with open(args.json, "w") as f:
                    json.dump(soaks, f, indent=2)
            return
        figures = {}
        for label, path in programs:
            figures[label] = {"starts": [], "copies": {}, "shown": {}, "first_copies": [], "sway_copies": {},
                              "sway_first_copies": [], "gnome_copies": {}, "gnome_first_copies": []}
        # Programs alternate run by run, so that a change in the machine's load touches each alike.
        measures_all = args.only is None
        for run in range(args.runs if args.only in (None, "start") else 0):
            for label, path in programs:
                rest = args.rest if run == 0 else 0
                result = measure_start(path, homes[label][0], args.cpus, rest, work)
                figures[label]["starts"].append(result)
                print(f"{label} start run {run + 1}: {json.dumps(result)}", flush=True)
        for delay in FIRST_COPY_DELAYS if measures_all else ():
            for label, path in programs:
                result = measure_first_copy(path, homes[label][0], args.cpus, work, delay)
                figures[label]["first_copies"].append(result)
                print(f"{label} first copy {delay:.1f} s after the launch: {json.dumps(result)}", flush=True)
        for label, path in programs if measures_all else ():
            for clips, home in ((args.small, homes[label][1]), (args.clips, homes[label][0])):
                result = measure_copies(path, home, clips, args.copies, args.cpus, work)
                figures[label]["copies"][clips] = result
                print(f"{label} copies at {clips}: {json.dumps(result)}", flush=True)
                if args.shown:
                    result = measure_copies(path, home, clips, args.copies, args.cpus, work, shown=True)
                    figures[label]["shown"][clips] = result
                    print(f"{label} copies at {clips} after a showing: {json.dumps(result)}", flush=True)
        if (args.shown and measures_all) or args.only == "openings":
            run_openings(programs, homes, args, work, figures)
        if (args.png and measures_all) or args.only == "png":
            run_png(programs, homes, args, work, figures)

        # The same copies in each Wayland session asked for, one session at a time.
        for kind, wanted, begin in (("sway", args.wayland, SESSION.start_sway),
                                    ("gnome", args.gnome, lambda: SESSION.start_world("gnome"))):
            if not wanted:
                continue
            begin()
            try:
                for delay in FIRST_COPY_DELAYS:
                    for label, path in programs:
                        result = measure_first_copy(path, homes[label][0], args.cpus, work, delay)
                        figures[label][f"{kind}_first_copies"].append(result)
                        print(f"{label} first copy under {kind} {delay:.1f} s after the launch: {json.dumps(result)}", flush=True)
                for label, path in programs:
                    for clips, home in ((args.small, homes[label][1]), (args.clips, homes[label][0])):
                        result = measure_copies(path, home, clips, args.copies, args.cpus, work)
                        figures[label][f"{kind}_copies"][clips] = result
                        print(f"{label} copies under {kind} at {clips}: {json.dumps(result)}", flush=True)
            finally:
                SESSION.stop()

        print()
        print(f"{'measure':38} " + " ".join(f"{label:>22}" for label, _ in programs) + f"  {'goal':>12}")

        def row(name, values, goal=""):
            print(f"{name:38} " + " ".join(f"{v:>22}" for v in values) + f"  {goal:>12}")

        def median(label, key):
            values = [r[key] for r in figures[label]["starts"] if key in r]
            return statistics.median(values) if values else float("nan")

        def spread(label, key):
            values = [r[key] for r in figures[label]["starts"] if key in r]
            return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"

        if args.only in (None, "start"):
            print_start(programs, figures, args, row, spread, median)
        if measures_all:
            print_copies(programs, figures, args, row, median)
        print_openings_and_png(programs, figures, args, row)
        print(f"load average at the end: {load_average()}")
        if args.json:
            with open(args.json, "w") as f:
                json.dump(figures, f, indent=2)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        made = [locals().get("large"), locals().get("small")]
        made += [home for pair in locals().get("homes", {}).values() for home in pair]
        for home in set(made):
            if home:
                shutil.rmtree(home, ignore_errors=True)


def print_start(programs, figures, args, row, spread, median):
    row(f"start to first answer, {args.clips} clips (ms)", [spread(l, "start_ms") for l, _ in programs], GOALS["start_ms"])
    row("CPU until the first answer (ms)", [spread(l, "start_cpu_ms") for l, _ in programs])
    row("resident at the answer (MB)", [f"{median(l, 'rss_answer_mb'):.1f}" for l, _ in programs], GOALS["rss_answer_mb"])
    row("resident 5 s later (MB)", [f"{median(l, 'rss_5s_mb'):.1f}" for l, _ in programs])
    row("resident peak (MB)", [f"{median(l, 'rss_peak_mb'):.1f}" for l, _ in programs])
    row("libraries mapped at the first answer", [spread(l, "libraries") for l, _ in programs])
    row("quit, nothing shown (ms)", [spread(l, "quit_ms") for l, _ in programs], GOALS["quit_ms"])
    if args.rest > 0:
        row("CPU in the first minute (ms)", [f"{median(l, 'first_minute_cpu_ms'):.0f}" for l, _ in programs])
        row("CPU per minute at rest (ms)", [f"{median(l, 'rest_cpu_ms_per_min'):.1f}" for l, _ in programs], "<= 10")


def print_copies(programs, figures, args, row, median):
    def first_copies(label, key="first_copy_ms", kind="first_copies"):
        values = sorted(r[key] for r in figures[label][kind])
        return f"{statistics.median(values):.0f} ({values[0]:.0f}-{values[-1]:.0f})"

    row(f"first copy after a launch, {args.clips} (ms)", [first_copies(l) for l, _ in programs], GOALS["first_copy_ms"])
    row("  of it after the copying tool returned (ms)", [first_copies(l, "after_owner_ms") for l, _ in programs])
    for clips in (args.small, args.clips):
        row(f"CPU per copy at {clips} clips (ms)",
            [f"{figures[l]['copies'][clips]['cpu_ms_per_copy']:.2f}" for l, _ in programs])
        row("  without the bench's polling (ms)",
            [f"{figures[l]['copies'][clips]['own_cpu_ms_per_copy']:.2f}" for l, _ in programs], GOALS["copy_cpu_ms"])
        row("  questions per copy, CPU of one (ms)",
            [f"{figures[l]['copies'][clips]['asks_per_copy']:.0f} x {figures[l]['copies'][clips]['cpu_ms_per_ask']:.2f}"
             for l, _ in programs])
    for kind, wanted, tool in (("sway", args.wayland, "wl-copy"), ("gnome", args.gnome, "the field's copy")):
        if not wanted:
            continue
        row(f"{kind}: first copy after a launch, {args.clips} (ms)",
            [first_copies(l, kind=f"{kind}_first_copies") for l, _ in programs], GOALS["first_copy_ms"])
        row(f"  of it after {tool} returned (ms)",
            [first_copies(l, "after_owner_ms", f"{kind}_first_copies") for l, _ in programs])
        for clips in (args.small, args.clips):
            row(f"{kind}: CPU per copy at {clips} clips (ms)",
                [f"{figures[l][f'{kind}_copies'][clips]['cpu_ms_per_copy']:.2f}" for l, _ in programs], GOALS["copy_cpu_ms"])
    if args.shown:
        for clips in (args.small, args.clips):
            row(f"CPU per copy after a showing, {clips} (ms)",
                [f"{figures[l]['shown'][clips]['cpu_ms_per_copy']:.2f}" for l, _ in programs], GOALS["copy_cpu_ms"])
        for key, name, goal in (("rss_before_showing_mb", "resident before the showing (MB)", ""),
                                ("rss_shown_mb", "resident while shown (MB)", ""),
                                ("rss_after_hiding_mb", "resident after hiding (MB)", "<= 60")):
            row(f"{name[:-5]}, {args.clips} (MB)", [f"{figures[l]['shown'][args.clips][key]:.1f}" for l, _ in programs], goal)


def run_home_figures(args, programs, work):
    """--disk and --scale: each program over its own home of the size asked,
    made by the first program and primed by each program's own first start."""
    made = []
    try:
        if args.disk:
            print(f"making a home of {args.disk} short texts (load {load_average()})", flush=True)
            home = make_home(programs[0][1], args.disk, "")
            made.append(home)
            homes = {programs[0][0]: home}
            for label, path in programs[1:]:
                homes[label] = primed_copy(path, home, "")
                made.append(homes[label])
            print_disk(homes, args.disk)
        if args.scale:
            print(f"making a home of {args.scale} clips (load {load_average()})", flush=True)
            home = make_home(programs[0][1], args.scale, "")
            made.append(home)
            figures, searches = {}, {}
            for label, path in programs:
                own = home if label == programs[0][0] else primed_copy(path, home, "")
                if own != home:
                    made.append(own)
                figures[label] = measure_scale(path, own, args.cpus, work)
                print(f"{label} at {args.scale} clips: {json.dumps(figures[label])}", flush=True)
                searches[label] = measure_search(path, own, args.scale, args.cpus, work)
                print(f"{label} search at {args.scale} clips: {json.dumps(searches[label])}", flush=True)
            print_scale(figures, args.scale)
            print_search(searches, args.scale)
        print(f"load average at the end: {load_average()}")
    finally:
        for home in made:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
