#!/usr/bin/env python3
"""scripts/check-sizes: the tree passes it; a planted file of 801 lines and a
function of 121 fail it, each named, while the longest shapes that are no
function (a table, a class, a lambda inside a function) are counted right."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-sizes")


def check(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)


def function_of(lines, header="int planted(int value)"):
    """A function whose braces span `lines` lines."""
    body = ["    value += 1;"] * (lines - 2)
    return "\n".join([header, "{", *body, "}"]) + "\n"


class CheckSizesTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="sizes-")
        self.addCleanup(shutil.rmtree, self.tree, True)
        os.makedirs(os.path.join(self.tree, "src", "room"))

    def plant(self, name, text):
        with open(os.path.join(self.tree, "src", "room", name), "w", encoding="utf-8") as f:
            f.write(text)

    def test_the_tree_passes(self):
        result = check(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_limits(self):
        cases = [
            ("a file of 800 lines", "// line\n" * 800, None),
            ("a file of 801 lines", "// line\n" * 801, "Planted.cpp: 801 lines"),
            ("a function of 120 lines", function_of(120), None),
            ("a function of 121 lines", function_of(121), "Planted.cpp:2: a function of 121 lines"),
            ("a member defined in its class, 121 lines",
             "class Planted {\npublic:\n" + function_of(121, "    int planted(int value) const").replace("\n", "\n    ") + "};\n",
             "a function of 121 lines"),
            ("a constructor with an initializer list, 121 lines",
             function_of(121, "Planted::Planted(int value)\n    : m_value(value)"), "a function of 121 lines"),
            # A lambda belongs to its function: two of 70 lines make one of 142.
            ("lambdas inside a function",
             "void planted()\n{\n" + ("    auto step = [] {\n" + "        work();\n" * 68 + "    };\n") * 2 + "}\n",
             "a function of 142 lines"),
            # Braces that open no function: a namespace, a class, a table.
            ("a namespace, a class and a long table",
             "namespace vorlen {\nstruct Row { int a; };\nconst Row rows[] = {\n" + "    { 1 },\n" * 200 + "};\n}\n",
             None),
            # Braces in strings and comments are no code.
            ("braces in a comment and a string",
             "// }\n/* { */\nconst char* text = \"}\";\n" + function_of(121), "a function of 121 lines"),
        ]
        for what, text, problem in cases:
            with self.subTest(what):
                self.plant("Planted.cpp", text)
                result = check(self.tree)
                if problem is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(problem, result.stderr)


if __name__ == "__main__":
    unittest.main()
