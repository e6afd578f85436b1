#!/usr/bin/env python3
"""Two computers through a real sync tool, used as their users would.

The pairing of sync_burst_syncthing.py (two programs, two homes, two X
servers, two syncthing instances over loopback at their default watcher),
then these scenarios, each reported with what was seen:

  edits      a copy on A reaches B; a rename, a favourite and a move on B
             reach A; a deletion on A reaches B
  burst      --burst-size copies on A within a few seconds: B ends with the
             very clips A holds, none twice; neither program uses CPU after
  folder     A's copy of the sync folder removed while both run, then made
             again (syncthing told): A keeps its clips, says what happened,
             and sync resumes both ways
  root       the program's own folder inside the sync folder removed by hand on
             A: both keep their clips and write every file a clip needs
             again (the blobs of deleted clips stay gone). Syncthing
             1.19's watcher does not see the tree A makes again at once, so
             A's later writes move only with a full scan (asked for here;
             hourly by default): run this one last
  root-both  the same, with B's copy removed at once as well, as when syncthing
             carries the removal to B before A writes its files again
  carried    A's own folder inside the sync folder removed while A's program
             is stopped: syncthing takes B's tree apart while B runs and
             writes; B makes what went again and is synced without a
             restart, and A, started again, gets what B copied meanwhile
  wrongkey   B's home set up with a key of its own (its own keyring): it shows
             nothing foreign, says the key is wrong, and A loses nothing
  clear      Clear History on A, once A holds every clip of B: B follows,
             and no cleared title or text is left readable in either copy of
             the folder
  restored   both tools paused while A's state file moves on and B's copy of
             it is put back to an older one, then a conflict copy named as
             syncthing names them put beside it: A writes its file again,
             merges the copy and removes it, and B misses nothing
  conflict   the same clip renamed on both at once while B's copies of the
             state files are touched by hand: one winner on both, no duplicate

    scripts/with-keyring python3 bench/sync_scenarios_syncthing.py --program build/measured/vorlen
"""

import argparse
import glob
import json
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sync_burst_syncthing as burst  # noqa: E402
import whole_program  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESULTS = []


HOLD_ON_FAILURE = 0


def report(scenario, ok, detail):
    RESULTS.append((scenario, ok))
    print(f"[{'PASS' if ok else 'FAIL'}] {scenario}: {detail}", flush=True)
    if not ok and HOLD_ON_FAILURE:
        print(f"    holding {HOLD_ON_FAILURE} s for a look", flush=True)
        time.sleep(HOLD_ON_FAILURE)


def wait_for(condition, timeout, step=0.2):
    """Seconds until `condition()` held, or None."""
    started = time.monotonic()
    while time.monotonic() - started < timeout:
        if condition():
            return time.monotonic() - started
        time.sleep(step)
    return None


def texts(program):
    answer = program.ask("clip-texts")
    return answer.split("|") if answer else []


def states(program):
    answer = program.ask("clip-states")
    return answer.split("|") if answer else []


def state_of(program, text):
    for line in states(program):
        if line.split(";", 1)[0] == text:
            return line
    return None


def cpu_seconds(program, seconds):
    before = whole_program.cpu_ms(program.pid)
    time.sleep(seconds)
    return (whole_program.cpu_ms(program.pid) - before) / 1000.0


def folder_files(folder):
    found = []
    for path in glob.glob(os.path.join(folder, "**"), recursive=True):
        if os.path.isfile(path) and "/.stfolder" not in path:
            found.append(os.path.relpath(path, folder))
    return sorted(found)


class Pair:
    def __init__(self, program_path, base):
        self.program_path = program_path
        self.base = base
        self.folders = {name: os.path.join(base, f"folder-{name}") for name in "ab"}
        for folder in self.folders.values():
            os.makedirs(folder)
        port = 22100 + random.randrange(0, 800, 4)
        self.tools = {name: burst.SyncthingInstance(base, name, port + i, port + 2 + i, self.folders[name])
                      for i, name in enumerate("ab")}
        self.tools["a"].configure(self.tools["b"])
        self.tools["b"].configure(self.tools["a"])
        self.displays = {}
        self.programs = {}

    def start_tools(self):
        for tool in self.tools.values():
            tool.start()
        if wait_for(lambda: self.tools["a"].connected_to(self.tools["b"]) and self.tools["b"].connected_to(self.tools["a"]),
                    60, 0.5) is None:
            raise RuntimeError("the two syncthing instances did not connect")

    def start_program(self, name, home_name=None, path=None):
        if name not in self.displays:
            self.displays[name] = burst.Xvfb()
        home = os.path.join(self.base, f"home-{home_name or name}")
        os.makedirs(home, exist_ok=True)
        program = burst.Program(path or self.program_path, home, self.displays[name].display, self.folders[name])
        program.connect()
        self.programs[name] = program
        return program

    def rescan(self, name):
        tool = self.tools[name]
        request = urllib.request.Request(f"http://127.0.0.1:{tool.gui_port}/rest/db/scan?folder={burst.FOLDER_ID}",
                                         method="POST", headers={"X-API-Key": tool.api_key})
        urllib.request.urlopen(request, timeout=30).read()

    def restart_folder(self, name):
        """Pauses and resumes the folder: syncthing's own way back to a folder
        whose path went missing, with its watcher set up again (a rescan
        alone leaves the watcher off, and changes wait for the hourly scan)."""
        for paused in (True, False):
            self.pause_folder(name, paused)
            time.sleep(1)

    def pause_folder(self, name, paused):
        tool = self.tools[name]
        request = urllib.request.Request(f"http://127.0.0.1:{tool.gui_port}/rest/config/folders/{burst.FOLDER_ID}",
                                         data=json.dumps({"paused": paused}).encode(), method="PATCH",
                                         headers={"X-API-Key": tool.api_key, "Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=30).read()

    def stop(self):
        for program in self.programs.values():
            try:
                program.quit()
            except Exception:
                pass
        for display in self.displays.values():
            display.stop()
        for tool in self.tools.values():
            tool.stop()


def scenario_edits(pair, tag):
    a, b = pair.programs["a"], pair.programs["b"]
    text = f"edit me {tag}"
    a.copy(text)
    arrived = wait_for(lambda: text in texts(b), 90)
    if arrived is None:
        return report("edits", False, "the copy never reached B")
    title = f"Renamed {tag}"
    b.ask(f"rename {text}|{title}")
    b.ask(f"favourite {text}")
    b.ask(f"move {text}|personal")
    want = f"{text};{title};1;personal"
    edited = wait_for(lambda: state_of(a, text) == want, 90)
    seen_on_a = state_of(a, text)
    a.ask(f"delete {text}")
    gone = wait_for(lambda: text not in texts(b), 90)
    report("edits", arrived is not None and edited is not None and gone is not None,
           f"copy A->B {arrived:.1f} s; edits B->A {'%.1f s' % edited if edited is not None else 'never'} (A holds '{seen_on_a}');"
           f" deletion A->B {'%.1f s' % gone if gone is not None else 'never'}")


# Copies a person makes, each its own clip: the program takes changes closer
# together than 0.65 s for one burst and saves only what it settles on.
PERSON_GAP = 0.8


def scenario_burst(pair, tag, size):
    a, b = pair.programs["a"], pair.programs["b"]
    texts_sent = [f"burst {tag} {i}" for i in range(size)]
    started = time.monotonic()
    for text in texts_sent:
        a.copy(text)
        time.sleep(0.015)
    copied = time.monotonic() - started
    wait_for(lambda: a.ask("capture-settled") == "true", 30)
    time.sleep(2)

    def same():
        held_a = [t for t in texts(a) if tag in t]
        held_b = [t for t in texts(b) if tag in t]
        return len(held_a) > 0 and sorted(held_a) == sorted(held_b)
    settled = wait_for(same, 240, 1.0)
    held_a = [t for t in texts(a) if tag in t]
    held_b = [t for t in texts(b) if tag in t]
    duplicates_b = len(held_b) - len(set(held_b))
    duplicates_a = len(held_a) - len(set(held_a))
    missing_on_b = sorted(set(held_a) - set(held_b))
    extra_on_b = sorted(set(held_b) - set(held_a))
    time.sleep(20)
    cpu_a = cpu_seconds(a, 30)
    cpu_b = cpu_seconds(b, 30)
    ok = settled is not None and not duplicates_a and not duplicates_b and cpu_a < 1.0 and cpu_b < 1.0
    report("burst", ok,
           f"{size} copies in {copied:.1f} s; A captured {len(held_a)}, B holds {len(held_b)}"
           f" (duplicates A {duplicates_a}, B {duplicates_b}; missing on B {len(missing_on_b)}, extra on B {len(extra_on_b)});"
           f" equal after {'%.1f s' % settled if settled is not None else 'never'}; CPU over 30 s at rest: A {cpu_a:.2f} s, B {cpu_b:.2f} s")


def scenario_folder(pair, tag):
    a, b = pair.programs["a"], pair.programs["b"]
    for i in range(3):
        a.copy(f"kept through the folder's loss {tag} {i}")
        time.sleep(PERSON_GAP)
    wait_for(lambda: f"kept through the folder's loss {tag} 2" in texts(b), 90)
    before = sorted(texts(a))
    before_b = sorted(texts(b))
    folder = pair.folders["a"]
    shutil.rmtree(folder)
    phases = set()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        phases.add(a.ask("sync-phase"))
        time.sleep(0.5)
    text_during = f"while gone {tag}"
    a.copy(text_during)
    time.sleep(3)
    phases.add(a.ask("sync-phase"))
    kept = all(t in texts(a) for t in before) and all(t in texts(b) for t in before_b)
    # The user makes the folder again and syncthing is told.
    os.makedirs(os.path.join(folder, ".stfolder"))
    pair.restart_folder("a")
    resumed_phase = wait_for(lambda: a.ask("sync-phase").startswith("synced"), 120)
    arrived = wait_for(lambda: text_during in texts(b), 120)
    back = f"after return {tag}"
    b.copy(back)
    back_arrived = wait_for(lambda: back in texts(a), 60)
    rescanned = False
    if back_arrived is None:
        # Syncthing may carry the emptied folder over to B as deletions before
        # A writes its files again; B's tree is then made again at once, which
        # syncthing 1.19's watcher loses (as in the root scenario): B's writes
        # wait for its next full scan, hourly by default, asked for here. The
        # programs have nothing to do with it: B's files are in B's folder.
        rescanned = True
        pair.rescan("b")
        back_arrived = wait_for(lambda: back in texts(a), 60)
    ok = kept and arrived is not None and back_arrived is not None
    report("folder", ok,
           f"A and B kept their {len(before)} and {len(before_b)} clips: {kept}; phases seen while gone: {sorted(phases)}; synced again after"
           f" {'%.1f s' % resumed_phase if resumed_phase is not None else 'never'}; copy made while gone reached B"
           f" {'after %.1f s' % arrived if arrived is not None else 'never'}; B->A after return"
           f" {'%.1f s' % back_arrived if back_arrived is not None else 'never'}"
           f"{' (only after B was rescanned: its tool had lost its watch on the remade tree)' if rescanned else ''}")


BLOB_NAME = re.compile(r"^[0-9a-f]{32}-[0-9a-f]+\.blob$")


def blob_names(folder):
    """The payload blobs of one copy of the folder in the form the program
    writes: no syncthing temporary (.syncthing.*.tmp), no conflict copy."""
    payloads = os.path.join(folder, "Vorlen", "Payloads")
    if not os.path.isdir(payloads):
        return set()
    return {name for name in os.listdir(payloads) if BLOB_NAME.match(name)}


def scenario_root(pair, tag, both=False):
    """The program's own folder inside the sync folder removed by hand on A:
    syncthing removes it on B too, and both write everything again.

    "Everything" is every blob a clip still names: the blobs of clips deleted
    earlier (the edits and clear scenarios) stay in the folder for a day for
    a computer that is behind, but no program writes them again once they are
    gone, and none needs them. A blob's name follows from the key and its
    content alone, so the blobs written again carry the names they had."""
    a, b = pair.programs["a"], pair.programs["b"]
    for i in range(3):
        a.copy(f"kept through the root's loss {tag} {i}")
        time.sleep(PERSON_GAP)
    wait_for(lambda: f"kept through the root's loss {tag} 2" in texts(b), 90)
    before_a, before_b = sorted(texts(a)), sorted(texts(b))
    names_before = blob_names(pair.folders["b"])
    a_root = os.path.join(pair.folders["a"], "Vorlen")
    shutil.rmtree(a_root)
    if both:
        # As when syncthing carries the removal to B before A writes again:
        # every blob of B's copy goes too.
        shutil.rmtree(os.path.join(pair.folders["b"], "Vorlen"), ignore_errors=True)
    removed_at = time.monotonic()
    # When A's program writes its tree again (its folder watch, or the pass
    # every few seconds), and when syncthing carries a removal to B: with A
    # quick, that is only the blobs of deleted clips, after syncthing's
    # watcher delay (10 s), and it is no sign of A being late.
    seen = {}
    while time.monotonic() - removed_at < 20 and len(seen) < 2:
        a_state = os.path.join(a_root, "State")
        if "a" not in seen and os.path.isdir(a_state) and os.listdir(a_state):
            seen["a"] = time.monotonic() - removed_at
        if "b" not in seen and not names_before <= blob_names(pair.folders["b"]):
            seen["b"] = time.monotonic() - removed_at
        time.sleep(0.1)
    # Syncthing 1.19's watcher loses a tree removed and made again at once,
    # on A by hand and on B by syncthing itself: what either program writes
    # there waits for a full scan (hourly by default), asked for here of both.
    time.sleep(max(0.0, removed_at + 10 - time.monotonic()))
    rescans = [0.0]

    def rescanned():
        if time.monotonic() - rescans[-1] > 10:
            pair.rescan("a")
            pair.rescan("b")
            rescans.append(time.monotonic())

    def whole_again():
        rescanned()
        names = [blob_names(pair.folders[name]) for name in "ab"]
        return (names[0] and names[0] == names[1] and names[0] <= names_before
                and all(p.ask("sync-phase").startswith("synced") for p in (a, b)))
    rewritten = wait_for(whole_again, 180, 1.0)
    names_after = [blob_names(pair.folders[name]) for name in "ab"]
    kept = sorted(texts(a)) == before_a and sorted(texts(b)) == before_b
    after = f"after the root's return {tag}"
    b.copy(after)
    arrived = wait_for(lambda: (rescanned(), after in texts(a))[1], 120)
    onward = f"onward from A {tag}"
    a.copy(onward)
    onward_arrived = wait_for(lambda: (rescanned(), onward in texts(b))[1], 120)
    phases = (a.ask("sync-phase"), b.ask("sync-phase"))
    ok = kept and rewritten is not None and arrived is not None and onward_arrived is not None

    def when(seconds):
        return "after %.1f s" % seconds if seconds is not None else "never"
    report("root-both" if both else "root", ok,
           f"A wrote its tree again {when(seen.get('a'))}, the removal reached B {when(seen.get('b'))};"
           f" clips kept on A and B: {kept} ({len(before_a)}, {len(before_b)}); every blob a clip names back in both"
           f" copies, both synced, {when(rewritten)} ({len(names_after[0])}, {len(names_after[1])} of {len(names_before)}"
           f" before, {len(names_before - names_after[0])} of deleted clips not written again); B->A afterwards"
           f" {when(arrived)}, A->B {when(onward_arrived)} (with rescans); phases {phases}")


def scenario_carried(pair, tag):
    """The program's own folder removed by hand on A while A's program is
    stopped: syncthing carries the removal to B while B's program runs and
    writes, and takes B's tree apart around it. B makes again whatever went,
    is synced again without a restart, and A, started again, has it all."""
    a, b = pair.programs["a"], pair.programs["b"]
    for i in range(3):
        a.copy(f"kept through the carried removal {tag} {i}")
        time.sleep(PERSON_GAP)
    wait_for(lambda: f"kept through the carried removal {tag} 2" in texts(b), 90)
    before_b = sorted(texts(b))
    pair.programs.pop("a").quit()
    shutil.rmtree(os.path.join(pair.folders["a"], "Vorlen"))
    pair.rescan("a")
    b_root = os.path.join(pair.folders["b"], "Vorlen")
    states_before = len(os.listdir(os.path.join(b_root, "State")))

    def taken_apart():
        state = os.path.join(b_root, "State")
        return not all(os.path.isdir(os.path.join(b_root, sub)) for sub in ("State", "Operations", "Payloads")) or (
            len(os.listdir(state)) < states_before)
    carried = wait_for(taken_apart, 90, 0.1)
    phases = set()
    during = f"copied on B while the removal arrives {tag}"
    b.copy(during)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        phases.add(b.ask("sync-phase"))
        time.sleep(0.5)
    whole = wait_for(lambda: all(os.path.isdir(os.path.join(b_root, sub)) for sub in ("State", "Operations", "Payloads", "Quarantine"))
                     and b.ask("sync-phase").startswith("synced"), 120, 0.5)
    phases.add(b.ask("sync-phase"))
    kept = sorted(t for t in texts(b) if t != during) == before_b
    a = pair.start_program("a")
    rescans = [time.monotonic()]

    def arrived_on_a():
        if time.monotonic() - rescans[-1] > 10:
            pair.rescan("b")
            rescans.append(time.monotonic())
        return during in texts(a)
    arrived = wait_for(arrived_on_a, 180, 0.5)
    ok = carried is not None and whole is not None and kept and arrived is not None
    report("carried", ok,
           f"removal reached B {'after %.1f s' % carried if carried is not None else 'never'}; B's tree whole and synced again"
           f" {'after %.1f s' % whole if whole is not None else 'never'}; B kept its clips: {kept}; phases seen on B: {sorted(phases)};"
           f" B's copy reached A, started again, {'after %.1f s' % arrived if arrived is not None else 'never'}")


def scenario_wrongkey(pair, tag, own_keyring_program):
    a = pair.programs["a"]
    pair.programs.pop("b").quit()
    before_a = states(a)
    # What the display's clipboard holds is the new home's own first clip.
    own = f"own copy under another key {tag}"
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=own.encode(), check=True,
                   env=dict(os.environ, DISPLAY=pair.displays["b"].display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    c = pair.start_program("b", home_name="b-other-key", path=own_keyring_program)
    phase = None
    seen = set()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        phase = c.ask("sync-phase")
        seen.add(phase)
        time.sleep(0.5)
    foreign = [t for t in texts(c) if t in texts(a)]
    menu = c.ask("menu-titles")
    a.copy(f"after wrong key {tag}")
    time.sleep(25)
    a_phase = a.ask("sync-phase")
    after_a = states(a)
    lost = [s for s in before_a if s not in after_a]
    c.quit()
    pair.programs.pop("b")
    b = pair.start_program("b")
    reached = wait_for(lambda: f"after wrong key {tag}" in texts(b), 120)
    ok = not foreign and not lost and reached is not None
    report("wrongkey", ok,
           f"other-key computer phases {sorted(seen)}; A's clips shown there: {len(foreign)}; its menu '{menu}'; A phase '{a_phase}';"
           f" A lost {len(lost)} clips' states; B with the right key got A's next copy"
           f" {'after %.1f s' % reached if reached is not None else 'never'}")


def readable_leftovers(folders, needles):
    hits = []
    for folder in folders:
        for relative in folder_files(folder):
            with open(os.path.join(folder, relative), "rb") as f:
                data = f.read()
            for needle in needles:
                if needle.encode() in data or needle.encode() in relative.encode():
                    hits.append(f"{relative}: {needle}")
    return hits


def scenario_clear(pair, tag):
    a, b = pair.programs["a"], pair.programs["b"]
    marked = [f"private title {tag}", f"https://example.org/{tag}/page"]
    a.copy(marked[1])
    time.sleep(PERSON_GAP)
    a.copy(f"private text {tag}")
    wait_for(lambda: f"private text {tag}" in texts(b), 90)
    a.ask(f"rename {marked[1]}|{marked[0]}")
    wait_for(lambda: any(marked[0] in s for s in states(b)), 90)

    # A clear deletes the clips the clearing computer holds: a clip B made
    # that has not reached A yet is not among them and stays on both. After
    # the wrongkey scenario, B's own copy can still be on its way here: B took
    # its display's clipboard at its restart, and syncthing can hold B's new
    # file back for a minute.
    def tagged(program):
        return sorted(t for t in texts(program) if tag in t)
    agreed = wait_for(lambda: tagged(a) == tagged(b), 180, 0.5)
    files_before = len(folder_files(pair.folders["a"]))
    a.ask("clear-history")
    followed = wait_for(lambda: not [t for t in texts(b) if tag in t], 120)
    time.sleep(25)
    leftovers = readable_leftovers(pair.folders.values(), marked + [f"private text {tag}", tag])
    files_after = folder_files(pair.folders["a"])
    report("clear", agreed is not None and followed is not None and not leftovers,
           f"A and B held the same clips before the clear {'after %.1f s' % agreed if agreed is not None else 'never'};"
           f" B followed {'after %.1f s' % followed if followed is not None else 'never'}; B holds {b.ask('clip-count')};"
           f" folder files {files_before} -> {len(files_after)}; readable leftovers: {leftovers or 'none'}")


def scenario_conflict(pair, tag):
    a, b = pair.programs["a"], pair.programs["b"]
    text = f"contested {tag}"
    a.copy(text)
    wait_for(lambda: text in texts(b), 90)
    time.sleep(12)
    a.ask(f"rename {text}|From A {tag}")
    b.ask(f"rename {text}|From B {tag}")
    # A state file changed on both sides between two scans is what makes
    # syncthing keep a conflict copy: B's copy of A's file is touched by hand.
    state_files = [p for p in glob.glob(os.path.join(pair.folders["b"], "**", "*.json"), recursive=True)]
    time.sleep(1)
    for path in state_files:
        with open(path, "ab") as f:
            f.write(b" ")
    agree = wait_for(lambda: state_of(a, text) is not None and state_of(a, text) == state_of(b, text)
                     and texts(a).count(text) == 1 and texts(b).count(text) == 1, 120, 1.0)
    time.sleep(30)
    conflicts = [f for name in "ab" for f in folder_files(pair.folders[name]) if ".sync-conflict-" in f]
    final_a, final_b = state_of(a, text), state_of(b, text)
    count_a, count_b = texts(a).count(text), texts(b).count(text)
    phases = (a.ask("sync-phase"), b.ask("sync-phase"))
    ok = final_a == final_b and count_a == 1 and count_b == 1 and a.process.poll() is None and b.process.poll() is None
    report("conflict", ok,
           f"agreed {'after %.1f s' % agree if agree is not None else 'never'} on '{final_a}' / '{final_b}'; copies A {count_a}, B {count_b};"
           f" conflict files left {conflicts}; phases {phases}")


def own_writer(pair, name, program, tag):
    """The writer id of a program: the name of the operation file its next copy makes."""
    operations = os.path.join(pair.folders[name], "Vorlen", "Operations")
    before = set(os.listdir(operations))
    program.copy(f"who writes {tag} {name}")
    wait_for(lambda: set(os.listdir(operations)) - before, 30)
    return sorted(set(os.listdir(operations)) - before)[0].split(".")[0]


def scenario_restored(pair, tag):
    """A's state file put back to an older copy on B while B's folder was
    paused, and A's folding meanwhile: syncthing keeps a conflict copy."""
    a, b = pair.programs["a"], pair.programs["b"]
    writer = own_writer(pair, "a", a, tag)
    state_b = os.path.join(pair.folders["b"], "Vorlen", "State", writer + ".json")
    state_a = os.path.join(pair.folders["a"], "Vorlen", "State", writer + ".json")
    wait_for(lambda: os.path.exists(state_b), 120)
    older = open(state_b, "rb").read()
    # A folds once more and B receives it, so that the copy kept is older.
    for i in range(20):
        a.copy(f"before the pause {tag} {i}")
        time.sleep(PERSON_GAP)
    wait_for(lambda: open(state_b, "rb").read() != older, 180)
    # Both tools paused: each finds a change of its own to the one file when
    # it resumes, which is what makes syncthing keep a conflict copy.
    pair.pause_folder("a", True)
    pair.pause_folder("b", True)
    written_at = os.stat(state_a).st_mtime if os.path.exists(state_a) else 0
    sent = [f"while paused {tag} {i}" for i in range(20)]
    for text in sent:
        a.copy(text)
        time.sleep(PERSON_GAP)
    refolded = wait_for(lambda: os.path.exists(state_a) and os.stat(state_a).st_mtime != written_at, 120)
    time.sleep(2)
    with open(state_b + ".restore", "wb") as f:
        f.write(older)
    os.replace(state_b + ".restore", state_b)
    pair.pause_folder("b", False)
    pair.pause_folder("a", False)
    conflicts_seen = set()

    def converged():
        for name in "ab":
            conflicts_seen.update(f for f in folder_files(pair.folders[name]) if ".sync-conflict-" in f)
        held_b = texts(b)
        return all(held_b.count(t) == 1 for t in sent) and sorted(t for t in texts(a) if tag in t) == sorted(t for t in held_b if tag in t)
    settled = wait_for(converged, 240, 0.2)
    # Syncthing 1.19 let the restored copy win above without keeping the
    # other as a conflict copy; one named as it names them is put beside it.
    copy_name = f"{writer}.sync-conflict-20261216-064500-HSQFSH2.json"
    copy_b = os.path.join(pair.folders["b"], "Vorlen", "State", copy_name)
    copy_a = os.path.join(pair.folders["a"], "Vorlen", "State", copy_name)
    with open(copy_b + ".tmp", "wb") as f:
        f.write(older)
    os.replace(copy_b + ".tmp", copy_b)
    arrived = wait_for(lambda: os.path.exists(copy_a), 60, 0.1)
    removed = wait_for(lambda: not os.path.exists(copy_a) and not os.path.exists(copy_b), 120, 0.5)
    time.sleep(20)
    for name in "ab":
        conflicts_seen.update(f for f in folder_files(pair.folders[name]) if ".sync-conflict-" in f)
    left = [f for name in "ab" for f in folder_files(pair.folders[name]) if ".sync-conflict-" in f]
    same_state = open(state_a, "rb").read() == open(state_b, "rb").read()
    phases = (a.ask("sync-phase"), b.ask("sync-phase"))
    missing = [t for t in sent if t not in texts(b)]
    ok = settled is not None and not missing and same_state and removed is not None
    report("restored", ok,
           f"A refolded {'after %.1f s' % refolded if refolded is not None else 'never'}; converged"
           f" {'after %.1f s' % settled if settled is not None else 'never'}; B lacks {len(missing)} of 20;"
           f" conflict copies seen {sorted(conflicts_seen)}, left {left}; a conflict copy made on B reached A"
           f" {'after %.1f s' % arrived if arrived is not None else 'never'} and was gone from both"
           f" {'%.1f s later' % removed if removed is not None else 'never'}; state file the same on both: {same_state}; phases {phases}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=whole_program.DEFAULT_PROGRAM)
    parser.add_argument("--scenarios", default="edits,burst,folder,wrongkey,clear,restored,conflict,root")
    parser.add_argument("--burst-size", type=int, default=200)
    parser.add_argument("--seed", type=int, default=52)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--hold-on-failure", type=float, default=0, help="seconds to leave everything running after a failure")
    arguments = parser.parse_args()
    global HOLD_ON_FAILURE
    HOLD_ON_FAILURE = arguments.hold_on_failure
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run under scripts/with-keyring: the two programs share one keyring")
    random.seed(arguments.seed)
    program = os.path.abspath(arguments.program)
    whole_program.require_test_answers(program)
    base = tempfile.mkdtemp(prefix="vorlen-scenarios-")
    own_keyring = os.path.join(base, "vorlen-own-keyring")
    with open(own_keyring, "w") as f:
        f.write(f"#!/bin/sh\nexec {os.path.join(ROOT, 'scripts', 'with-keyring')} {program}\n")
    os.chmod(own_keyring, os.stat(own_keyring).st_mode | stat.S_IXUSR)
    pair = Pair(program, base)
    tag = f"{random.getrandbits(32):08x}"
    try:
        pair.start_tools()
        for name in "ab":
            p = pair.start_program(name)
            if not p.ask_until("sync-phase", "synced", 120):
                raise RuntimeError(f"program {name} did not reach the synced phase")
            p.ask_until("capture-settled", "true", 30)
        for name in arguments.scenarios.split(","):
            started = time.monotonic()
            if name == "edits":
                scenario_edits(pair, tag)
            elif name == "burst":
                scenario_burst(pair, tag, arguments.burst_size)
            elif name == "folder":
                scenario_folder(pair, tag)
            elif name == "root":
                scenario_root(pair, tag)
            elif name == "root-both":
                scenario_root(pair, tag, both=True)
            elif name == "carried":
                scenario_carried(pair, tag)
            elif name == "wrongkey":
                scenario_wrongkey(pair, tag, own_keyring)
            elif name == "clear":
                scenario_clear(pair, tag)
            elif name == "restored":
                scenario_restored(pair, tag)
            elif name == "conflict":
                scenario_conflict(pair, tag)
            for key, p in pair.programs.items():
                if p.process.poll() is not None:
                    report(name, False, f"program {key} ended with {p.process.returncode}")
            print(f"    ({time.monotonic() - started:.0f} s)", flush=True)
    finally:
        pair.stop()
        if arguments.keep:
            print(f"work folder kept: {base}")
        else:
            shutil.rmtree(base, ignore_errors=True)
    sys.exit(0 if all(ok for _, ok in RESULTS) else 1)


if __name__ == "__main__":
    main()
