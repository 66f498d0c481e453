#!/usr/bin/env python3
"""The floors check on small trees: it passes includes that run down and fails the others."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                     "check-floors.py")


def run_check(files):
    """Runs the check over a tree holding `files` (path -> text); its status and its errors."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stderr


class FloorsCheckTest(unittest.TestCase):
    def test_includes_are_judged_by_the_floor_they_reach(self):
        cases = [
            # (what, files, fails, the error names)
            ("down a floor", {"sendora/job/a.cpp": '#include "sendora/transfer/b.h"\n',
                              "sendora/transfer/b.h": ""}, False, None),
            ("its own folder", {"sendora/job/a.cpp": '#include "sendora/job/a.h"\n',
                                "sendora/job/a.h": ""}, False, None),
            ("a system header", {"platform/a.cpp": "#include <string>\n"}, False, None),
            ("up a floor", {"sendora/printers/a.cpp": '#include "sendora/app/b.h"\n',
                            "sendora/app/b.h": ""}, True,
             "sendora/printers/a.cpp: sendora/app/b.h"),
            ("up from the bottom", {"platform/a.h": '  #  include "tessaly/tessaly.h"\n',
                                    "tessaly/tessaly.h": ""}, True,
             "platform/a.h: tessaly/tessaly.h"),
            ("sideways on one floor", {"sendora/console/a.cpp": '#include "sendora/dialogs/b.h"\n',
                                       "sendora/dialogs/b.h": ""},
             True, "sendora/console includes sendora/dialogs"),
            ("beside the file, resolved to its folder", {
                "navrelio/a.cpp": '#include "../tessaly/b.h"\n', "tessaly/b.h": ""}, True,
             "navrelio/a.cpp: ../tessaly/b.h"),
            ("a bare name found only through an include path", {
                "navrelio/a.cpp": '#include "b.h"\n', "tessaly/b.h": ""}, True,
             "navrelio/a.cpp: b.h: names no file of the tree"),
            ("a dialog template's generated header", {
                "sendora/dialogs/a.cpp": '#include "ui_main.h"\n',
                "sendora/resources/ui/main.ui": ""}, False, None),
            ("a folder with no floor", {"sendora/newfolder/a.cpp": '#include "platform/b.h"\n',
                                        "platform/b.h": ""},
             True, "sendora/newfolder: a folder with no floor"),
        ]
        for what, files, fails, names in cases:
            with self.subTest(what):
                status, errors = run_check(files)
                self.assertEqual(status, 1 if fails else 0, errors)
                if names:
                    self.assertIn(names, errors)
                else:
                    self.assertEqual(errors, "")


if __name__ == "__main__":
    unittest.main()
