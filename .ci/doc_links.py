#!/usr/bin/env python3
"""Every relative link of the documents in a folder names a file there.

Reads each Markdown page (*.md) and the zip's README.txt under FOLDER and
checks that each link [text](target) whose target is no address (http:,
https:, mailto:) and no anchor of the page itself names a file that exists,
taken from the page's own folder (an anchor after "#" is not checked).

    .ci/doc_links.py FOLDER
"""
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")


def dead_links(folder):
    """The links of the pages under `folder` that name no file, as
    "page: target" texts."""
    dead = []
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if not (name.endswith(".md") or name == "README.txt"):
                continue
            page = os.path.join(root, name)
            with open(page, encoding="utf-8") as f:
                text = f.read()
            for target in LINK.findall(text):
                if re.match(r"[a-z]+:", target) or target.startswith("#"):
                    continue
                path = target.split("#", 1)[0]
                if not os.path.isfile(os.path.join(root, path)):
                    dead.append("%s: %s" % (os.path.relpath(page, folder), target))
    return dead


def main():
    dead = dead_links(sys.argv[1])
    for link in dead:
        print("doc-links: dead link in " + link)
    return 1 if dead else 0


if __name__ == "__main__":
    sys.exit(main())
