#!/usr/bin/env python3
"""Parses the list's JSON with Python's own parser and compares it, cell for
cell, with the list that the plain bulletin shows.

usage: json_check.py LIST_JSON PLAIN_BULLETIN
Prints the first difference; exits 0 when they are equal, 1 otherwise."""

import json
import sys

# Where each cell stands in a row's body, and each head in the header.
COLUMNS = [("name", 0, 24), ("from", 26, 45), ("date", 46, 53),
           ("time", 55, 61), ("extra1", 62, 67), ("extra2", 69, 73)]


def plain_list(path):
    lines = open(path, "rb").read().decode("cp437").split("\r\n")
    separator = next(i for i, l in enumerate(lines) if "\u255f" in l)
    title = lines[separator - 3].strip()[1:-1].strip()  # between "/" and "\"
    head = lines[separator - 1][2:]
    columns = [head[a:b].strip(" ") for _, a, b in COLUMNS]
    callers = []
    for line in lines[separator + 1:]:
        if "\u255a" in line:
            break
        body = line[2:2 + 73]
        callers.append({k: body[a:b].strip(" ") for k, a, b in COLUMNS})
    return {"title": title, "columns": columns, "callers": callers}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        parsed = json.load(f)
    expected = plain_list(sys.argv[2])
    if parsed == expected:
        print("equal: %d callers" % len(parsed["callers"]))
        return 0
    for key in ("title", "columns"):
        if parsed.get(key) != expected[key]:
            print("%s: %r != %r" % (key, parsed.get(key), expected[key]))
    got, want = parsed.get("callers", []), expected["callers"]
    if len(got) != len(want):
        print("%d callers, the bulletin shows %d" % (len(got), len(want)))
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            print("caller %d: %r != %r" % (i + 1, g, w))
            break
    return 1


if __name__ == "__main__":
    sys.exit(main())
