#!/usr/bin/env python3
"""The include-order check on small trees made for each case."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "includeorder.py")


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, [line for line in done.stdout.splitlines() if not line.startswith("include order:")]


# Headers every case may include.
BASE = {
    "app/json/json.h": "",
    "app/preferencestore.h": "",
    "app/widgets/qovmenu.h": "",
    "app/viewer/viewer.h": "",
    "mediabin/binpanel.h": "",
    "app/window/mainwindow.h": "",
}


class IncludeOrder(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("down the order", {"app/viewer/dashboard.cpp": '#include "app/preferencestore.h"\n'
                                '#include "app/widgets/qovmenu.h"\n#include "app/json/json.h"\n'}, []),
            ("outside the GUI layer", {"app/json/json.cpp": '#include "app/json/json.h"\n#include "system/x.h"\n'
                                       '#include <QString>\n'}, []),
            ("up the order", {"app/viewer/routing.cpp": '// a\n#include "mediabin/binpanel.h"\n'},
             ["app/viewer/routing.cpp:2: includes mediabin/binpanel.h, but mediabin/ stands above app/viewer/"]),
            ("through a relative path", {"app/viewer/routing.cpp": '#include "../../mediabin/binpanel.h"\n'},
             ["app/viewer/routing.cpp:1: includes mediabin/binpanel.h, but mediabin/ stands above app/viewer/"]),
            ("beside the file", {"app/services/codec.h": '#include "../preferencestore.h"\n'},
             ["app/services/codec.h:1: includes app/preferencestore.h, but app/ stands above app/services/"]),
            ("inside #if", {"app/preferencestore.cpp": '#include "app/preferencestore.h"\n#if 0\n'
                            '#  include "app/window/mainwindow.h"\n#endif\n'},
             ["app/preferencestore.cpp:3: includes app/window/mainwindow.h, "
              "but app/window/ stands above app/"]),
            ("own header not first", {"app/viewer/viewer.cpp": '#include "app/json/json.h"\n'
                                      '#include "app/viewer/viewer.h"\n'},
             ["app/viewer/viewer.cpp:1: includes app/json/json.h before its own header app/viewer/viewer.h"]),
            ("no header of its own", {"app/viewer/viewerkeys.cpp": '#include "app/json/json.h"\n'}, []),
            ("a test file is not read", {"app/viewer/viewer_test.cpp": '#include "app/window/mainwindow.h"\n'}, []),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, lines = run({**BASE, **files})
                self.assertEqual(lines, expected)
                self.assertEqual(code, 1 if expected else 0)


if __name__ == "__main__":
    unittest.main()
