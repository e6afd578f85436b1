#!/usr/bin/env python3
"""Copies through a real sync tool, timed as a user of two computers meets them.

Two release programs, each with its own home, its own X server and its own
copy of the sync folder; two syncthing instances (Debian's package) replicate
the two copies over loopback, each with its own home, with global discovery,
local announcements, relays and NAT traversal off and the folder watcher at
its defaults. One keyring session holds the key both programs share.

On the first program the script copies texts with xclip: first a burst (each
copy 2-4 s after the one before), then isolated copies far apart. It asks the
second program every 0.1 s which texts it holds and reports, per copy, the
time from the copy to its arrival there:

  burst        median and worst case over the burst (goal: median <= 15 s, worst <= 25 s)
  isolated     median and worst case over the isolated copies

    scripts/with-keyring python3 bench/sync_burst_syncthing.py --program build/measured/vorlen
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_program  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER_ID = "vorlen-burst"


class SyncthingInstance:
    """One syncthing over one copy of the folder, its home its own."""

    def __init__(self, base, name, listen_port, gui_port, folder):
        self.home = os.path.join(base, f"syncthing-{name}")
        self.listen_port = listen_port
        self.gui_port = gui_port
        self.folder = folder
        self.api_key = f"burst-{name}-{random.getrandbits(64):016x}"
        output = subprocess.run(["syncthing", "generate", "--home", self.home, "--no-default-folder", "--skip-port-probing"],
                                check=True, capture_output=True, text=True)
        self.device_id = next(line.split(":", 1)[1].strip() for line in (output.stdout + output.stderr).splitlines()
                              if "Device ID:" in line)
        self.process = None

    def configure(self, peer):
        path = os.path.join(self.home, "config.xml")
        tree = ElementTree.parse(path)
        root = tree.getroot()
        options = root.find("options")
        settings = {
            "listenAddress": f"tcp://127.0.0.1:{self.listen_port}",
            "globalAnnounceEnabled": "false",
            "localAnnounceEnabled": "false",
            "relaysEnabled": "false",
            "natEnabled": "false",
            "startBrowser": "false",
            "urAccepted": "-1",
            "autoUpgradeIntervalH": "0",
            "crashReportingEnabled": "false",
        }
        for key, value in settings.items():
            element = options.find(key)
            if element is None:
                element = ElementTree.SubElement(options, key)
            element.text = value
        gui = root.find("gui")
        gui.find("address").text = f"127.0.0.1:{self.gui_port}"
        gui.find("apikey").text = self.api_key
        device = ElementTree.SubElement(root, "device", {"id": peer.device_id, "name": "peer", "compression": "metadata",
                                                         "introducer": "false", "skipIntroductionRemovals": "false",
                                                         "introducedBy": ""})
        ElementTree.SubElement(device, "address").text = f"tcp://127.0.0.1:{peer.listen_port}"
        # The folder at syncthing's defaults: watcher on, 10 s delay, an hourly rescan.
        folder = ElementTree.Element("folder", {"id": FOLDER_ID, "label": FOLDER_ID, "path": self.folder, "type": "sendreceive",
                                                "rescanIntervalS": "3600", "fsWatcherEnabled": "true", "fsWatcherDelayS": "10",
                                                "ignorePerms": "false", "autoNormalize": "true"})
        for device_id in (self.device_id, peer.device_id):
            ElementTree.SubElement(folder, "device", {"id": device_id, "introducedBy": ""})
        root.insert(0, folder)
        tree.write(path)

    def start(self):
        log = open(os.path.join(self.home, "syncthing.log"), "w")
        env = dict(os.environ, STNOUPGRADE="1", STNORESTART="1")
        self.process = subprocess.Popen(["syncthing", "serve", "--home", self.home, "--no-browser", "--no-restart"],
                                        env=env, stdout=log, stderr=subprocess.STDOUT)

    def rest(self, path):
        request = urllib.request.Request(f"http://127.0.0.1:{self.gui_port}{path}", headers={"X-API-Key": self.api_key})
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.load(answer)

    def connected_to(self, peer):
        try:
            return self.rest("/rest/system/connections")["connections"].get(peer.device_id, {}).get("connected", False)
        except OSError:
            return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                         "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displays:
            self.display = ":" + displays.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Program(whole_program.Program):
    """One release program over its own home and display, driven through its control socket."""

    def __init__(self, path, home, display, sync_folder):
        whole_program.write_defaults(home, iCloudSyncEnabled={"boolean": True}, syncFolder={"string": sync_folder})
        self.display = display
        # The program takes its display from the environment it starts in.
        os.environ["DISPLAY"] = display
        super().__init__(path, home, None)

    def ask_until(self, command, expected, timeout):
        deadline = time.monotonic() + timeout
        answer = ""
        while time.monotonic() < deadline:
            answer = self.ask(command)
            if answer.startswith(expected):
                return True
            time.sleep(0.2)
        print(f"  still '{answer}' after {timeout:.0f} s", file=sys.stderr)
        return False

    def copy(self, text):
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True,
                       env=dict(os.environ, DISPLAY=self.display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def timed_copies(sender, receiver, texts, gaps, timeout):
    """Copies each text on the sender, the next after its gap, and returns each
    one's seconds from the copy to its arrival at the receiver (None: never)."""
    copied_at = {}
    arrived_at = {}
    pending = list(zip(texts, gaps))
    next_copy = time.monotonic()
    while True:
        now = time.monotonic()
        if pending and now >= next_copy:
            text, gap = pending.pop(0)
            sender.copy(text)
            copied_at[text] = time.monotonic()
            next_copy = copied_at[text] + gap
        held = set(receiver.ask("clip-texts").split("|"))
        now = time.monotonic()
        for text in copied_at:
            if text not in arrived_at and text in held:
                arrived_at[text] = now
        if not pending and len(arrived_at) == len(texts):
            break
        if not pending and now - max(copied_at.values()) > timeout:
            break
        time.sleep(0.1)
    return [arrived_at[t] - copied_at[t] if t in arrived_at else None for t in texts]


def summary(latencies):
    arrived = [latency for latency in latencies if latency is not None]
    lost = len(latencies) - len(arrived)
    if not arrived:
        return f"none of {len(latencies)} arrived"
    text = f"median {statistics.median(arrived):5.1f} s, worst {max(arrived):5.1f} s over {len(latencies)} copies"
    if lost:
        text += f", {lost} never arrived"
    return text + "  [" + " ".join(f"{latency:.1f}" if latency is not None else "-" for latency in latencies) + "]"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=whole_program.DEFAULT_PROGRAM)
    parser.add_argument("--burst", type=int, default=15, help="copies in the burst")
    parser.add_argument("--isolated", type=int, default=3, help="isolated copies after the burst")
    parser.add_argument("--isolated-gap", type=float, default=45.0)
    parser.add_argument("--seed", type=int, default=51)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    arguments = parser.parse_args()
    whole_program.require_test_answers(arguments.program)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run under scripts/with-keyring: both programs share one keyring")
    random.seed(arguments.seed)

    base = tempfile.mkdtemp(prefix="vorlen-burst-")
    folders = {name: os.path.join(base, f"folder-{name}") for name in "ab"}
    for folder in folders.values():
        os.makedirs(folder)
    port = 22100 + random.randrange(0, 800, 4)
    tools = {name: SyncthingInstance(base, name, port + i, port + 2 + i, folders[name]) for i, name in enumerate("ab")}
    tools["a"].configure(tools["b"])
    tools["b"].configure(tools["a"])
    displays = []
    programs = []
    try:
        for tool in tools.values():
            tool.start()
        deadline = time.monotonic() + 60
        while not (tools["a"].connected_to(tools["b"]) and tools["b"].connected_to(tools["a"])):
            if time.monotonic() > deadline:
                raise RuntimeError("the two syncthing instances did not connect")
            time.sleep(0.5)
        print(f"syncthing {subprocess.run(['syncthing', '--version'], capture_output=True, text=True).stdout.split()[1]} "
              f"connected over loopback; load {open('/proc/loadavg').read().split()[0]}")

        # The first program starts alone and makes the key; the second joins
        # once the first's state file has reached its copy of the folder.
        for name in "ab":
            display = Xvfb()
            displays.append(display)
            home = os.path.join(base, f"home-{name}")
            os.makedirs(home)
            program = Program(arguments.program, home, display.display, folders[name])
            programs.append(program)
            program.connect()
            if not program.ask_until("sync-phase", "synced", 120):
                raise RuntimeError(f"program {name} did not reach the synced phase")
            program.ask_until("capture-settled", "true", 30)
        sender, receiver = programs
        # One copy both ways before timing: the pairing is done.
        warm = f"warm-up {random.getrandbits(32):08x}"
        sender.copy(warm)
        deadline = time.monotonic() + 120
        while warm not in receiver.ask("clip-texts").split("|"):
            if time.monotonic() > deadline:
                raise RuntimeError("the warm-up copy did not arrive")
            time.sleep(0.2)
        time.sleep(15)

        tag = f"{random.getrandbits(32):08x}"
        burst = [f"burst {tag} {i}" for i in range(arguments.burst)]
        gaps = [random.uniform(2.0, 4.0) for _ in burst]
        latencies = timed_copies(sender, receiver, burst, gaps, timeout=180)
        print(f"burst     {summary(latencies)}")
        time.sleep(arguments.isolated_gap)
        isolated = [f"isolated {tag} {i}" for i in range(arguments.isolated)]
        latencies = []
        for i, text in enumerate(isolated):
            if i:
                time.sleep(arguments.isolated_gap)
            latencies += timed_copies(sender, receiver, [text], [0], timeout=180)
        print(f"isolated  {summary(latencies)}")
    finally:
        for program in programs:
            program.quit()
        for display in displays:
            display.stop()
        for tool in tools.values():
            tool.stop()
        if arguments.keep:
            print(f"work folder kept: {base}")
        else:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
