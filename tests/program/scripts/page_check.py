#!/usr/bin/env python3
"""Loads the list's web page in headless Chromium and checks, from its
screenshot and its DOM, that it shows the ANSI bulletin's list: every row in
the bulletin's colour for that row (the dark ones as the page lightens
them), the box's vertical lines in the same pixel columns on every row and
meeting from row to row, no line wrapped on a
phone's narrow screen, a caller named with markup shown as text, no script,
and the board's title.

usage: page_check.py CHROMIUM PAGE ANSI_BULLETIN TITLE MARKUP_NAME
Prints what it found; exits 0 when every check holds, 1 otherwise."""

import html.parser
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

# The IBM PC's sixteen colours, by ANSI number (0-7) and intensity.
PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00),
    (0xAA, 0x55, 0x00), (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA),
    (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55),
    (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF),
    (0xFF, 0xFF, 0xFF)]
FRAME = PALETTE[6]
BLACK = PALETTE[0]
# The text colours as the page shows them on its black: black, red, blue and
# dark grey lightened until each has a contrast of 3:1 there.
ON_PAGE = dict(zip(PALETTE, PALETTE))
ON_PAGE.update({PALETTE[0]: (0x5C, 0x5C, 0x5C), PALETTE[1]: (0xB4, 0x1D, 0x1D),
                PALETTE[4]: (0x4C, 0x4C, 0xC3), PALETTE[8]: (0x65, 0x65, 0x65)})

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(
                ">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else
                                      b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3])
                     for x in range(width)])
        previous = line
    return width, height, rows


def row_colours(ansi_path):
    """The colour of every row of the ANSI bulletin, newest first."""
    lines = open(ansi_path, "rb").read().split(b"\r\n")
    separator = next(i for i, l in enumerate(lines) if b"\xc7" in l)
    colours = []
    for line in lines[separator + 1:]:
        if b"\xc8" in line:
            break
        m = re.match(rb"\xba \x1b\[([01]);3([0-7])m", line)
        assert m, line
        colours.append(PALETTE[int(m.group(2)) + 8 * int(m.group(1))])
    return colours


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.handlers, self.title, self.text = [], [], None, ""
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.handlers += [a for a, _ in attrs if a.startswith("on")]
        self._in_title = tag == "title"

    def handle_endtag(self, tag):
        self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title = (self.title or "") + data
        else:
            self.text += data


def chromium(binary, *arguments):
    profile = tempfile.mkdtemp(prefix="page-check-")
    return subprocess.run(
        [binary, "--headless", "--no-sandbox", "--disable-gpu",
         "--hide-scrollbars", "--force-device-scale-factor=1",
         "--user-data-dir=" + profile, *arguments],
        capture_output=True, timeout=120)


def groups(columns):
    """Runs of neighbouring x positions, as (first, last)."""
    runs = []
    for x in sorted(columns):
        if runs and x == runs[-1][1] + 1:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    return [tuple(r) for r in runs]


def main():
    binary, page, ansi, title, markup = sys.argv[1:6]
    url = "file://" + os.path.abspath(page)

    dump = chromium(binary, "--dump-dom", url)
    check(dump.returncode == 0, "Chromium loads the page")
    dom = Dom()
    dom.feed(dump.stdout.decode("utf-8"))
    check(dom.title == title, "the title is the board's: %r" % dom.title)
    check("script" not in dom.tags, "the page holds no script element")
    check(not dom.handlers, "no element has an event handler")
    check("img" not in dom.tags, "the markup in a caller's name made no element")
    check(markup in dom.text, "the caller named with markup shows as text")

    shot = os.path.join(tempfile.mkdtemp(prefix="page-shot-"), "page.png")
    taken = chromium(binary, "--screenshot=" + shot, "--window-size=900,1000",
                     url)
    check(taken.returncode == 0 and os.path.exists(shot),
          "Chromium takes a screenshot")
    width, height, pixels = read_png(shot)

    # The scanlines across the box: those where the frame's cyan fills more
    # than half the width (top border, separator, bottom border).
    across = [y for y in range(height)
              if sum(1 for p in pixels[y] if p == FRAME) > width // 2]
    bands = groups(across)
    check(len(bands) >= 3, "the box has its borders: %d found" % len(bands))
    colours = [ON_PAGE[c] for c in row_colours(ansi)]
    # The separator is the first run of lines after the top border's; the
    # bottom border's runs are the last. The rows stand between, evenly.
    top_border_end = bands[0][1]
    rest = [b for b in bands if b[0] > top_border_end + 20]
    separator, bottom = rest[0], rest[-1]
    if len(rest) >= 3 and rest[-2][0] > separator[1] + 20:
        bottom = (rest[-2][0], rest[-1][1])  # the double line's two runs
    pitch = ((bottom[0] + bottom[1]) / 2 - (separator[0] + separator[1]) / 2) \
        / (len(colours) + 1)
    check(10 < pitch < 40, "rows stand %.2f pixels apart" % pitch)
    first = (separator[0] + separator[1]) / 2 + pitch

    verticals = None
    for i, expected in enumerate(colours):
        middle = first + i * pitch
        top, end = int(middle - pitch / 2) + 1, int(middle + pitch / 2) - 1
        # Columns that hold a line from the top to the bottom of the row.
        full = [x for x in range(width)
                if all(pixels[y][x] != BLACK for y in range(top, end + 1))]
        lines = groups(full)
        # Between the edges (the first and last lines), the row's own pixels.
        if len(lines) < 2:
            check(False, "row %d has lines from its top to its bottom: %s"
                  % (i + 1, lines))
            continue
        counts = {}
        for y in range(top, end + 1):
            for x in range(lines[1][0], lines[-2][1] + 1):
                p = pixels[y][x]
                if p in ON_PAGE.values() and p != BLACK:
                    counts[p] = counts.get(p, 0) + 1
        shown = max(counts, key=counts.get) if counts else None
        check(shown == expected,
              "row %d is in colour %s (%s found)" % (i + 1, expected, shown))
        if verticals is None:
            verticals = lines
            check(len(lines) >= 7,
                  "the first row has its edges and dividers: %s" % lines)
        check(lines == verticals,
              "row %d has its vertical lines in the first row's pixel "
              "columns" % (i + 1))
    # From the top of the first row to the bottom of the last, each line goes
    # on without a gap: the rows' lines meet.
    top = int(first - pitch / 2) + 1
    end = int(first + (len(colours) - 1) * pitch + pitch / 2) - 1
    through = groups([x for x in range(width)
                      if all(pixels[y][x] != BLACK for y in range(top, end + 1))])
    check(through == verticals,
          "the vertical lines run without a gap through all rows: %s" % through)

    # On a phone's narrow screen the box scrolls sideways: no line wraps, so
    # the borders stand where they stand on a wide one.
    narrow = os.path.join(os.path.dirname(shot), "narrow.png")
    taken = chromium(binary, "--screenshot=" + narrow,
                     "--window-size=360,1000", url)
    check(taken.returncode == 0 and os.path.exists(narrow),
          "Chromium takes a screenshot 360 pixels wide")
    n_width, n_height, n_pixels = read_png(narrow)
    n_bands = groups([y for y in range(n_height)
                      if sum(1 for p in n_pixels[y] if p == FRAME) > n_width // 2])
    check(n_bands == bands,
          "on a narrow screen no line wraps: the borders stand at %s, as on a "
          "wide one" % n_bands)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
