#!/usr/bin/env python3
"""Says which source files the README's code map does not name, and which names in it name no file.

A row of the map names files in its first cell, in backticks: a path (`bbshost/users/records.*`,
`fuzz/*_fuzz.cpp`), or a bare name that lives in the folder of the path before it in the same cell
(`find_command.cpp`). Tests sit beside what they test and need no row of their own."""
import fnmatch
import os
import re
import subprocess
import sys

os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sources = subprocess.run(["git", "ls-files", "*.cpp", "*.h", "*.c"], capture_output=True, text=True,
                         check=True).stdout.split()

with open("README.md", encoding="utf-8") as f:
    readme = f.read()
section = readme.split("\n## Code map\n", 1)
if len(section) < 2:
    sys.exit("README.md: no \"## Code map\" section")
section = section[1].split("\n## ", 1)[0]

patterns = []  # (pattern, the row it came from)
for line in section.splitlines():
    if not line.startswith("| `"):
        continue
    cell = line.split("|")[1]
    folder = ""
    for name in re.findall(r"`([^`]+)`", cell):
        if name.endswith("/"):
            continue  # a folder's row
        if "/" in name:
            folder = name.rsplit("/", 1)[0] + "/"
        else:
            name = folder + name
        patterns.append((name, line))

def named(path):
    return any(fnmatch.fnmatchcase(path, p) for p, _ in patterns)

missing = [s for s in sources if not s.endswith("_test.cpp") and not named(s)]
stale = [(p, row) for p, row in patterns if not any(fnmatch.fnmatchcase(s, p) for s in sources)
         and not os.path.exists(p)]
for s in missing:
    print(f"README.md: the code map does not name {s}")
for p, row in stale:
    print(f"README.md: the code map names {p}, which is not here")
sys.exit(1 if missing or stale else 0)
