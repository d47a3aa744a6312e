#!/usr/bin/python3
"""Checks every #include "..." in the sources against the layer table.

The table is the one docs/contributing.md shows under "The layers": a markdown
table headed `| folder | may include |`, one row a folder, naming the folders
directly below it (or `everything`). A folder may include its own headers and
those of every folder below it, directly or through the folders below those.
A file belongs to the row of the longest folder that holds it, so `cli/` covers
its inner folders until they have rows of their own; an inner folder with a row
is a layer like any other, and the outer row names it to stand on it.

Prints each include that runs up or sideways as file:line and exits 1; exits 0
when every include keeps to the table.
"""

import argparse
import os
import re
import sys

TABLE_HEADER = re.compile(r"^\|\s*folder\s*\|\s*may include\s*\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
EVERYTHING = "everything"


class LayerTableError(Exception):
    pass


def folder_name(cell):
    """`cli/media/` or cli/media as written in a cell -> "cli/media"."""
    return cell.strip().strip("`").strip().rstrip("/")


def parse_table(doc_text):
    """{folder: the folders directly below it, or None for everything}."""
    lines = doc_text.splitlines()
    start = next((i for i, line in enumerate(lines) if TABLE_HEADER.match(line)), None)
    if start is None:
        raise LayerTableError("no table headed '| folder | may include |'")
    table = {}
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = line.strip().strip("|").split("|")
        if len(cells) != 2:
            raise LayerTableError(f"a row of two cells expected: {line}")
        folder = folder_name(cells[0])
        below = cells[1].strip()
        if below == EVERYTHING:
            table[folder] = None
        elif below in ("", "-", "\N{EM DASH}"):
            table[folder] = []
        else:
            table[folder] = sorted(folder_name(cell) for cell in below.split(","))
    if not table:
        raise LayerTableError("the layer table has no rows")
    return table


def reachable_below(table):
    """{folder: every folder below it}, after checking that the arrows all run down."""
    for folder, below in table.items():
        for name in below or ():
            if name not in table:
                raise LayerTableError(f"{folder}/ may include {name}/, which has no row")
    reach = {}
    for folder in table:
        seen, path = set(), [folder]
        stack = [(folder, iter(table[folder] or ()))]
        while stack:
            current, children = stack[-1]
            child = next(children, None)
            if child is None:
                stack.pop()
                path.pop()
                continue
            if child in path:
                loop = " -> ".join(path[path.index(child):] + [child])
                raise LayerTableError(f"the layer table runs in a loop: {loop}")
            if child not in seen:
                seen.add(child)
                path.append(child)
                stack.append((child, iter(table[child] or ())))
        reach[folder] = seen
    return reach


def row_of(path, table):
    """The table's row for a file or header path, or None: its longest folder."""
    folder = os.path.dirname(path)
    while folder:
        if folder in table:
            return folder
        folder = os.path.dirname(folder)
    return None


def is_build_output(folder):
    """A CMake build tree, or the folder of CMake's own files in one being made."""
    return (os.path.basename(folder) == "CMakeFiles"
            or os.path.exists(os.path.join(folder, "CMakeCache.txt")))


def source_files(root):
    """Every C/C++ source below root, relative to it; build trees and hidden folders skipped."""
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(
            name for name in subfolders
            if not name.startswith(".") and not is_build_output(os.path.join(folder, name)))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def project_header(root, including, name):
    """The included header relative to root, or None for one outside the project."""
    for candidate in (name, os.path.join(os.path.dirname(including), name)):
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if not candidate.startswith("../") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def faults(root, table):
    """One message a file outside the table or an include that does not run down."""
    reach = reachable_below(table)
    for path in source_files(root):
        row = row_of(path, table)
        if row is None:
            yield f"{path}: its folder has no row in the layer table"
            continue
        if table[row] is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = project_header(root, path, match.group(1))
                if header is None:
                    continue
                header_row = row_of(header, table)
                if header_row == row or header_row in reach[row]:
                    continue
                if header_row is None:
                    where = "which has no row in the layer table"
                elif row in reach[header_row]:
                    where = "which is above it"
                else:
                    where = "which is not below it"
                yield f"{path}:{number}: {path} includes {header}, {where}"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."),
                        help="the source root (default: this script's project)")
    parser.add_argument("--table", help="the document with the table "
                        "(default: docs/contributing.md under the root)")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    table_path = args.table or os.path.join(root, "docs", "contributing.md")
    try:
        with open(table_path, encoding="utf-8") as doc:
            table = parse_table(doc.read())
        found = list(faults(root, table))
    except (LayerTableError, OSError) as error:
        print(f"{table_path}: {error}", file=sys.stderr)
        return 2
    for fault in found:
        print(fault)
    if found:
        print(f"{len(found)} include(s) break the layers of {table_path}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
