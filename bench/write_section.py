#!/usr/bin/python3
"""Replaces a generated section of a Markdown file.

usage: write_section.py FILE NAME CONTENT_FILE

The section is every line between the line "<!-- NAME: written by scripts/bench --tables -->"
and the line "<!-- end NAME -->"; both stay.  Fails, changing nothing, when FILE lacks
either line.
"""
import sys

path, name, content_path = sys.argv[1:4]
begin = f"<!-- {name}: written by scripts/bench --tables -->\n"
end = f"<!-- end {name} -->\n"
with open(path) as f:
    lines = f.readlines()
if lines.count(begin) != 1 or lines.count(end) != 1 or lines.index(begin) > lines.index(end):
    sys.exit(f"write_section.py: {path} has no single section {name} (the lines {begin.strip()} and {end.strip()})")
with open(content_path) as f:
    content = f.read()
if content and not content.endswith("\n"):
    content += "\n"
with open(path, "w") as f:
    f.writelines(lines[: lines.index(begin) + 1])
    f.write(content)
    f.writelines(lines[lines.index(end):])
