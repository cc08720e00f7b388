#!/usr/bin/env python3
"""scripts/check-arch.py on a small planted tree: a clean tree passes; each planted breach fails
with the offending line. Standard library only (a ctest case)."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-arch.py")

TABLE = """\
# name     folder      tier      level  depends on
kor_arch(kor_base  platform/base  platform  0)
kor_arch(kor_core  core           engine    0  kor_base)
kor_arch(kor_edit  edit           engine    1  kor_core)
kor_arch(kor_view  view           window    0  kor_edit)
kor_arch(kor_app   app            app       0  kor_view)
kor_arch(prog      app            app       1  PROGRAM kor_app)
"""
FILES = {
    "platform/base/File.h": "#pragma once\n#include <cstdio>\n",
    "core/Core.h": '#pragma once\n#include "platform/base/File.h"\n',
    "core/Core.cpp": '#include "core/Core.h"\n#include "Core.h"\n',
    "edit/Edit.cpp": '#include "core/Core.h"\n#include "platform/base/File.h"\n',
    "view/View.h": "#pragma once\n",
    "view/View.cpp": '#include "view/View.h"\n#include "core/Core.h"\n',
    "app/main.cpp": '#include "view/View.h"\n#include "edit/Edit.h"\n',
    "edit/Edit.h": "#pragma once\n",
    "core/CMakeLists.txt": "kor_library(kor_core SOURCES Core.cpp)\n",
}
LINKS = "kor_base:\nkor_core: kor_base\nkor_edit: kor_core\nkor_view: kor_edit\nkor_app: kor_view\nprog: kor_app\n"
README = """\
# Planted

## Layout

| folder | target | holds |
|---|---|---|
| `platform/base/` | `kor_base` | the base |
| `core/` | `kor_core` | the core |
| `edit/` | `kor_edit` | edits |
| `view/` | `kor_view` | the view |
| `app/` | `kor_app` `prog` | the program |
| `tests/` | | tests |

## After
"""


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class PlantedTree(unittest.TestCase):
    tmp = None

    def setUp(self):
        if self.tmp:
            self.tmp.cleanup()
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write("cmake/Architecture.cmake", TABLE)
        self.write("README.md", README)
        self.write("links.txt", LINKS)
        for path, text in FILES.items():
            self.write(path, text)
        self.assertEqual(self.run_check("--write-docs")[0], 0)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def append(self, path, text):
        with open(os.path.join(self.root, path), "a", encoding="utf-8") as f:
            f.write(text)

    def replace(self, path, old, new):
        full = os.path.join(self.root, path)
        text = read(full)
        self.assertIn(old, text)
        self.write(path, text.replace(old, new))

    def run_check(self, *args):
        p = subprocess.run([sys.executable, SCRIPT, "--root", self.root, *args],
                           capture_output=True, text=True)
        return p.returncode, p.stderr

    def assert_fails(self, expected, *args):
        code, err = self.run_check("--links", os.path.join(self.root, "links.txt"), *args)
        self.assertEqual(code, 1, err)
        for e in expected:
            self.assertIn(e, err)

    def test_clean_tree_passes(self):
        self.assertEqual(self.run_check("--links", os.path.join(self.root, "links.txt")), (0, ""))
        self.assertEqual(self.run_check("--check-docs"), (0, ""))

    def test_upward_includes_fail_with_their_line(self):
        cases = [
            # another tier above
            ("core/Core.cpp", '#include "view/View.h"\n',
             ['core/Core.cpp:3: #include "view/View.h"', "kor_core (engine 0) does not depend on kor_view"]),
            # the same tier, a higher level
            ("core/Core.h", '#include "edit/Edit.h"\n',
             ['core/Core.h:3: #include "edit/Edit.h"', "kor_core (engine 0) does not depend on kor_edit"]),
            # a folder-relative include is resolved too
            ("edit/Edit.cpp", '#include "../view/View.h"\n', ['edit/Edit.cpp:3: #include "../view/View.h"']),
            # a folder the table lacks
            ("plugins/Host.cpp", '#include "core/Core.h"\n', ["plugins/Host.cpp: no target of"]),
            # an outside library outside its place
            ("view/View.cpp", "#include <QWidget>\n",
             ["view/View.cpp:3: #include <QWidget>", "Qt headers belong in platform/ui/qt/"]),
        ]
        for path, line, expected in cases:
            with self.subTest(path=path, line=line):
                self.setUp()
                if not os.path.exists(os.path.join(self.root, path)):
                    self.write(path, "")
                self.append(path, line)
                self.assert_fails(expected)

    def test_upward_links_fail_with_their_line(self):
        # in the table
        self.replace("cmake/Architecture.cmake", "engine    0  kor_base)", "engine    0  kor_base kor_edit)")
        self.assert_fails(["cmake/Architecture.cmake:3: kor_core (engine 0) depends on kor_edit (engine 1), "
                           "which is not below it"])
        # in a folder's CMakeLists.txt (the configure step wrote what the target really links)
        self.setUp()
        self.append("core/CMakeLists.txt", "target_link_libraries(kor_core PUBLIC kor_view)\n")
        self.replace("links.txt", "kor_core: kor_base", "kor_core: kor_base kor_view")
        self.assert_fails(["core/CMakeLists.txt:2: target_link_libraries(kor_core PUBLIC kor_view)",
                           "kor_core (engine 0) links kor_view"])

    def test_listed_upward_dependency_holds_only_while_needed(self):
        self.replace("cmake/Architecture.cmake", "engine    0  kor_base)", "engine    0  kor_base UPWARD kor_edit)")
        self.replace("links.txt", "kor_core: kor_base", "kor_core: kor_base kor_edit")
        self.assert_fails(["cmake/Architecture.cmake:3: no file of kor_core needs the upward kor_edit"])
        self.append("core/Core.cpp", '#include "edit/Edit.h"\n')
        code, err = self.run_check("--links", os.path.join(self.root, "links.txt"))
        self.assertEqual(code, 0, err)

    def test_docs_follow_the_table(self):
        self.replace("cmake/Architecture.cmake", "kor_arch(kor_view  view           window    0  kor_edit)",
                     "kor_arch(kor_view  view           window    0  kor_edit kor_core)")
        code, err = self.run_check("--check-docs")
        self.assertEqual(code, 1)
        self.assertIn("docs/DEPENDENCIES.md is not current", err)
        self.setUp()
        self.replace("README.md", "| `edit/` | `kor_edit` | edits |\n", "")
        code, err = self.run_check("--check-docs")
        self.assertEqual(code, 1)
        self.assertIn("README.md: the Layout table has no row for edit/ (kor_edit)", err)


if __name__ == "__main__":
    unittest.main()
