#!/usr/bin/env python3
"""scripts/check-layering: the tree passes it, and a copy of the tree with an
include against the library order, up the rooms a library orders, or round a
loop among its root files, fails it, naming the file and the rule."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-layering")


def check(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)


def a_source_in(root, folder):
    """A source of the folder, whichever there is: the cases must not hang on one file's name."""
    sources = sorted(glob.glob(os.path.join(root, "src", folder, "*.cpp")))
    if not sources:
        raise unittest.SkipTest(f"src/{folder} has no sources")
    return sources[0]


class CheckLayeringTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="layering-")
        cls.copy = os.path.join(cls.scratch, "tree")
        keep = shutil.ignore_patterns("*.svg", "*.png", "*.jpg", "*.json", "*.qrc", "*.txt.in")
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(cls.copy, "src"), ignore=keep)
        shutil.copytree(os.path.join(ROOT, "cmake"), os.path.join(cls.copy, "cmake"))
        shutil.copy(os.path.join(ROOT, "CMakeLists.txt"), cls.copy)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def edited(self, path, text, append=True):
        """Changes a file of the copy for one case and puts it back afterwards."""
        original = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                original = f.read()

        def restore():
            if original is None:
                os.remove(path)
            else:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original)

        self.addCleanup(restore)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write((original or "") + text if append else text)

    def test_the_tree_passes(self):
        result = check(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_an_include_against_the_order_fails(self):
        cases = [
            # (folder of the including file, include, words the report must hold)
            ("model", "shelf/ShelfView.h", "model includes shelf/ShelfView.h, but shelf is not below it"),
            ("platform", "ui/look/DesignScale.h", "ui is not below it"),
            ("ui", "cards/CardPainter.h", "cards is not below it"),
            ("cards", "shelf/ShelfView.h", "shelf is not below it"),
            ("store", "platform/linux/JsonDefaultsStore.h", "platform_linux is not below it"),
            ("shelf", "platform/x11/X11Pasteboard.h", "platform_linux is not below it"),
            ("app", "platform/x11/X11DesktopServices.h", "platform_linux is not below it"),
            ("", "platform/x11/X11Pasteboard.h", "reaches inside platform_linux"),
        ]
        # One run over all of them: each must be reported on its own line.
        for folder, header, _ in cases:
            source = a_source_in(self.copy, folder) if folder else os.path.join(self.copy, "src", "main.cpp")
            self.edited(source, f'\n#include "{header}"\n')
        result = check(self.copy)
        self.assertEqual(result.returncode, 1, result.stdout)
        for folder, header, words in cases:
            with self.subTest(folder=folder or "src", header=header):
                source = a_source_in(self.copy, folder) if folder else os.path.join(self.copy, "src", "main.cpp")
                lines = [line for line in result.stderr.splitlines() if header in line]
                self.assertTrue(any(os.path.relpath(source, self.copy) in line and words in line for line in lines),
                                result.stderr)
        self.assertIn(f"{len(cases)} include(s) against the library order", result.stderr)
        self.doCleanups()
        self.assertEqual(check(self.copy).returncode, 0, "the copy passes once put back")

    def test_a_folder_added_to_the_build_is_checked_by_its_declared_order(self):
        cmake = os.path.join(self.copy, "CMakeLists.txt")
        self.edited(cmake, "\nvorlen_subsystem(extra DEPS model)\n")
        source = os.path.join(self.copy, "src", "extra", "Extra.cpp")
        self.edited(source, '#include "model/ClipItem.h"\n', append=False)
        self.assertEqual(check(self.copy).returncode, 0)
        self.edited(source, '#include "store/ClipStore.h"\n')
        result = check(self.copy)
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/extra/Extra.cpp:2: extra includes store/ClipStore.h", result.stderr)

    def test_an_include_up_the_rooms_of_a_library_fails(self):
        cmake = os.path.join(self.copy, "CMakeLists.txt")
        self.edited(cmake, "\nvorlen_subsystem(extra DEPS model ROOMS low high)\n")
        extra = os.path.join(self.copy, "src", "extra")
        files = {
            "low/Low.h": "", "low/Low.cpp": '#include "extra/low/Low.h"\n',
            "high/High.h": '#include "extra/low/Low.h"\n', "high/High.cpp": '#include "High.h"\n',
            "Extra.h": "", "Extra.cpp": '#include "extra/high/High.h"\n#include "extra/low/Low.h"\n',
        }
        for name, text in files.items():
            self.edited(os.path.join(extra, name), text, append=False)
        self.assertEqual(check(self.copy).returncode, 0, "down the rooms and from the root")

        cases = [
            # (file, include, words the report must hold)
            ("low/Low.cpp", "extra/high/High.h", "extra/low includes extra/high/High.h, but extra/high is above it"),
            ("high/High.cpp", "extra/Extra.h", "extra/high includes extra/Extra.h, but extra's root is above it"),
        ]
        for name, header, _ in cases:
            self.edited(os.path.join(extra, name), f'#include "{header}"\n')
        self.edited(os.path.join(extra, "loose", "Loose.cpp"), '#include "extra/Extra.h"\n', append=False)
        result = check(self.copy)
        self.assertEqual(result.returncode, 1)
        for name, header, words in cases:
            with self.subTest(name=name):
                self.assertIn(f"src/extra/{name}:2: {words}", result.stderr)
        self.assertIn("src/extra/loose: holds sources of extra, but extra's ROOMS (low high) do not place it",
                      result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 4, result.stderr)

    def test_rooms_are_checked_only_where_declared(self):
        cmake = os.path.join(self.copy, "CMakeLists.txt")
        self.edited(cmake, "\nvorlen_subsystem(extra DEPS model)\n")
        extra = os.path.join(self.copy, "src", "extra")
        self.edited(os.path.join(extra, "Extra.h"), "", append=False)
        self.edited(os.path.join(extra, "low", "Low.cpp"), '#include "extra/Extra.h"\n', append=False)
        self.assertEqual(check(self.copy).returncode, 0)
        self.edited(cmake, "\nvorlen_subsystem(other DEPS model ROOMS gone)\n")
        self.edited(os.path.join(self.copy, "src", "other", "Other.cpp"), "", append=False)
        result = check(self.copy)
        self.assertEqual(result.returncode, 1)
        self.assertIn("other names the room gone, which is no folder of it", result.stderr)

    def test_a_loop_among_the_root_files_of_a_library_with_rooms_fails(self):
        cmake = os.path.join(self.copy, "CMakeLists.txt")
        self.edited(cmake, "\nvorlen_subsystem(extra DEPS model ROOMS low)\n")
        extra = os.path.join(self.copy, "src", "extra")
        files = {
            "low/Low.h": "",
            "Panel.h": '#include "extra/low/Low.h"\n', "Panel.cpp": '#include "extra/Panel.h"\n#include "extra/Reader.h"\n',
            "Reader.h": "", "Reader.cpp": '#include "Reader.h"\n#include "extra/Tools.h"\n',
            "Tools.h": '#include "model/ClipItem.h"\n', "Tools.cpp": '#include "extra/Tools.h"\n',
        }
        for name, text in files.items():
            self.edited(os.path.join(extra, name), text, append=False)
        self.assertEqual(check(self.copy).returncode, 0, "root files that include one way")

        # A source reaching back to a header that reaches it, by its neighbour's name.
        self.edited(os.path.join(extra, "Tools.cpp"), '#include "Panel.h"\n')
        result = check(self.copy)
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/extra: the root files Panel, Reader, Tools of extra include each other: "
                      "src/extra/Panel.cpp:2 includes extra/Reader.h; src/extra/Reader.cpp:2 includes extra/Tools.h; "
                      "src/extra/Tools.cpp:2 includes Panel.h", result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 2, result.stderr)

        cases = [
            # (KNOT the library names, words the report must hold; none: it passes)
            ("Panel Reader Tools", None),
            ("Panel Reader", "the root files Panel, Reader, Tools of extra include each other"),
            ("Panel Reader Tools Low", "extra names Low in its KNOT, but Low is in no loop among extra's root files"),
        ]
        for knot, words in cases:
            with self.subTest(knot=knot):
                self.edited(cmake, f"\nvorlen_subsystem(extra DEPS model ROOMS low KNOT {knot})\n")
                result = check(self.copy)
                if words is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(words, result.stderr)

    def test_root_loops_are_checked_only_where_rooms_are_declared(self):
        cmake = os.path.join(self.copy, "CMakeLists.txt")
        self.edited(cmake, "\nvorlen_subsystem(extra DEPS model)\n")
        extra = os.path.join(self.copy, "src", "extra")
        self.edited(os.path.join(extra, "One.cpp"), '#include "extra/Two.h"\n', append=False)
        self.edited(os.path.join(extra, "Two.cpp"), '#include "extra/One.h"\n', append=False)
        self.assertEqual(check(self.copy).returncode, 0)

    def test_a_dependency_on_a_library_declared_later_fails(self):
        cmake = os.path.join(self.copy, "CMakeLists.txt")
        with open(cmake, encoding="utf-8") as f:
            text = f.read()
        changed = re.sub(r"vorlen_subsystem\(model(\s+DEPS[^)]*)\)", r"vorlen_subsystem(model\1 shelf)", text)
        self.assertNotEqual(changed, text)
        self.edited(cmake, changed, append=False)
        result = check(self.copy)
        self.assertEqual(result.returncode, 1)
        self.assertIn("model builds on shelf, which is not declared before it", result.stderr)


if __name__ == "__main__":
    unittest.main()
