"""tools/check_layering.py on small trees made here: what it lets through and
what it names."""

import os
import subprocess
import sys

import pytest

CHECKER = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check_layering.py")

TABLE = """# Layers

| folder | what it holds |
|---|---|
| `low/` | not the layer table: its second column has another name |

| folder | may include |
|---|---|
| `base/` | — |
| `left/` | `base/` |
| `right/` | `base/` |
| `top/` | `left/`, `right/` |
| `app/` | `top/`, `app/mid/` |
| `app/low/` | `base/` |
| `app/mid/` | `app/low/` |
| `tests/` | everything |
"""

HEADERS = ["base/b.h", "left/l.h", "right/r.h", "top/t.h", "app/a.h", "app/low/w.h",
           "app/mid/m.h", "app/side/s.h"]

# (file written, the line it includes, what the checker prints; None: nothing)
CASES = [
    ("left/l.cpp", '#include "base/b.h"', None),
    ("top/t.cpp", '#include "base/b.h"', None),  # through the folders below
    ("app/side/s.cpp", '#include "base/b.h"', None),  # app/side/ has app/'s row
    ("app/side/x.cpp", '#include "app/mid/m.h"', None),  # app/'s row is on app/mid/
    ("app/mid/x.cpp", '#include "base/b.h"', None),
    ("tests/x/t.cpp", '#include "app/mid/m.h"', None),
    ("left/x.cpp", '#include "frei0r.h"', None),  # not a header of the project
    ("left/x.cpp", '#include <top/t.h>', None),  # only quoted includes are arrows
    ("base/b.cpp", '#include "top/t.h"',
     "base/b.cpp:2: base/b.cpp includes top/t.h, which is above it"),
    ("left/x.h", '#include "right/r.h"',
     "left/x.h:2: left/x.h includes right/r.h, which is not below it"),
    ("app/low/x.cpp", '#include "app/a.h"',
     "app/low/x.cpp:2: app/low/x.cpp includes app/a.h, which is above it"),
    ("app/low/x.cpp", '#include "../mid/m.h"',  # named from its own folder
     "app/low/x.cpp:2: app/low/x.cpp includes app/mid/m.h, which is above it"),
    ("app/mid/x.cpp", '#include "app/side/s.h"',
     "app/mid/x.cpp:2: app/mid/x.cpp includes app/side/s.h, which is above it"),
    ("other/o.cpp", '#include "base/b.h"', "other/o.cpp: its folder has no row in the layer table"),
]


def make_tree(root, table=TABLE):
    os.makedirs(os.path.join(root, "docs"))
    with open(os.path.join(root, "docs", "contributing.md"), "w") as doc:
        doc.write(table)
    for header in HEADERS:
        write(root, header, "#pragma once")
    # Build trees (one being configured) and a hidden folder hold sources that
    # are not the project's.
    write(root, "build/release/CMakeCache.txt", "")
    write(root, "build/release/gen/up.cpp", '#include "app/a.h"')
    write(root, ".cache/up.cpp", '#include "app/a.h"')
    write(root, "base/CMakeFiles/3.25/id.cpp", '#include "app/a.h"')


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as out:
        out.write(text + "\n")


def check(root):
    return subprocess.run([sys.executable, CHECKER, "--root", str(root)],
                          capture_output=True, text=True)


@pytest.mark.parametrize("path,include,expected", CASES)
def test_each_arrow_is_checked_against_the_table(tmp_path, path, include, expected):
    make_tree(tmp_path)
    write(tmp_path, path, "// a source\n" + include)
    run = check(tmp_path)
    if expected is None:
        assert (run.returncode, run.stdout) == (0, ""), run.stdout + run.stderr
    else:
        assert run.returncode == 1, run.stdout + run.stderr
        assert run.stdout.splitlines() == [expected]


def test_every_bad_include_is_named_with_its_line(tmp_path):
    make_tree(tmp_path)
    write(tmp_path, "base/x.cpp", '#include "base/b.h"\n#include "left/l.h"\n\n#include "top/t.h"')
    run = check(tmp_path)
    assert run.returncode == 1
    assert run.stdout.splitlines() == [
        "base/x.cpp:2: base/x.cpp includes left/l.h, which is above it",
        "base/x.cpp:4: base/x.cpp includes top/t.h, which is above it",
    ]


@pytest.mark.parametrize("table,message", [
    (TABLE.replace("| `base/` | — |", "| `base/` | `top/` |"),
     "the layer table runs in a loop: base -> top -> left -> base"),
    (TABLE.replace("| `left/` | `base/` |", "| `left/` | `lowest/` |"),
     "left/ may include lowest/, which has no row"),
    (TABLE.replace("may include", "may use"), "no table headed '| folder | may include |'"),
])
def test_a_table_that_cannot_hold_is_refused(tmp_path, table, message):
    make_tree(tmp_path, table)
    run = check(tmp_path)
    assert run.returncode == 2
    assert message in run.stderr
