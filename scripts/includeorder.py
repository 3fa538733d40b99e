#!/usr/bin/env python3
"""The order of the GUI layer's folders, kept by reading #include lines.

Each folder of app/ and mediabin/ stands at one step of the order below;
a product file may include headers of its own step and of steps under it,
never of a step above. A .cpp file includes its own header (same folder,
same name) first. Includes are read wherever they stand, inside #if too;
a quoted include is looked for beside the file first, then from the top
of the tree, as the compiler does. Tests (files named *_test.cpp) and
files outside app/ and mediabin/ are not read.

    scripts/includeorder.py [root]

Prints one line per fault, file and line first, and exits 1 when there is
any.
"""
import os
import re
import sys

# Bottom up. "app" is the top level of app/: the preference store and the
# other foundation files every window may read.
ORDER = [
    "app/json",
    "app/style",
    "app/services",
    "app",
    "app/widgets",
    "app/scripting",
    "app/capture",
    "app/viewer",
    "mediabin",
    "app/window",
    "app/program",
]
READ = ("app", "mediabin")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def step(path):
    folder = os.path.dirname(path)
    return ORDER.index(folder) if folder in ORDER else None


def product_files(root):
    for top in READ:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")) or name.endswith("_test.cpp"):
                    continue
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, source, text):
    beside = os.path.normpath(os.path.join(os.path.dirname(source), text)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(text).replace(os.sep, "/")


def faults(root):
    found = []
    for source in product_files(root):
        mine = step(source)
        if mine is None:
            found.append(f"{source}:1: its folder has no place in the order")
            continue
        own = source[: -len(".cpp")] + ".h" if source.endswith(".cpp") else None
        if own and not os.path.isfile(os.path.join(root, own)):
            own = None
        first = True
        with open(os.path.join(root, source), encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, source, match.group(1))
                if first and own and target != own:
                    found.append(f"{source}:{number}: includes {target} before its own header {own}")
                first = False
                theirs = step(target)
                if theirs is not None and theirs > mine:
                    found.append(
                        f"{source}:{number}: includes {target}, "
                        f"but {ORDER[theirs]}/ stands above {ORDER[mine]}/"
                    )
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = faults(root)
    for fault in found:
        print(fault)
    if found:
        print(f"include order: {len(found)} fault(s); the order, bottom up: " + ", ".join(o + "/" for o in ORDER))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
