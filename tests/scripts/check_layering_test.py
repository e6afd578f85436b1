#!/usr/bin/env python3
"""scripts/check-layering: the tree passes it, and a copy of the tree with an
include against the library order fails it, naming the file and the rule."""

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
            ("platform", "ui/DesignScale.h", "ui is not below it"),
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
