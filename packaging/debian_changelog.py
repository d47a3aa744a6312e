#!/usr/bin/python3
"""Writes CHANGELOG.md as a Debian changelog: each "## VERSION (YYYY-MM-DD)"
heading and its "- " items become one entry, signed by MAINTAINER on that day.

Usage: debian_changelog.py CHANGELOG.md PACKAGE MAINTAINER OUTPUT"""
import datetime
import re
import sys
import textwrap

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)$")


def releases(lines):
    """(version, date, [item text]) for each release, newest first."""
    found = []
    for line in lines:
        heading = HEADING.match(line.rstrip())
        if heading:
            found.append((heading.group(1), heading.group(2), []))
        elif found and line.startswith("- "):
            found[-1][2].append(line[2:].strip())
        elif found and found[-1][2] and line.startswith("  ") and line.strip():
            found[-1][2][-1] += " " + line.strip()
    return found


def entry(package, maintainer, version, date, items):
    day = datetime.datetime.strptime(date, "%Y-%m-%d")
    lines = ["%s (%s) unstable; urgency=medium" % (package, version), ""]
    for item in items:
        lines += textwrap.wrap(item, width=78, initial_indent="  * ", subsequent_indent="    ")
    lines += ["", " -- %s  %s" % (maintainer, day.strftime("%a, %d %b %Y 00:00:00 +0000")), ""]
    return "\n".join(lines)


def main(arguments):
    source, package, maintainer, output = arguments
    with open(source, encoding="utf-8") as changes:
        found = releases(changes.readlines())
    if not found:
        sys.exit("debian_changelog.py: %s has no '## VERSION (DATE)' heading" % source)
    with open(output, "w", encoding="utf-8") as written:
        written.write("\n".join(entry(package, maintainer, *release) for release in found))


if __name__ == "__main__":
    main(sys.argv[1:])
