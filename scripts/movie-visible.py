#!/usr/bin/env python3
"""Says whether a picture of the screen shows the stand-in projector's movie
inside a window: the movie is vertical bands of fully saturated colours (each
at 200 of 255), a ball and a title, so nearly every pixel of the window's
inner part is a saturated colour, where a window that does not show the
movie is black, grey or the desktop's colour.

usage: movie-visible.py PICTURE WxH+X+Y [MINIMUM]
  PICTURE   a screenshot (any format ImageMagick reads)
  WxH+X+Y   the window on the screen; its middle part (without the frame and
            caption) is looked at
  MINIMUM   the share of saturated pixels needed (default 0.6)
Prints the share found; exits 0 when the movie shows, 1 when it does not.
"""
import re
import subprocess
import sys


def saturated_share(picture, width, height, x, y):
    # The middle of the window: a fifth of its width and height off each
    # side leaves the frame, the caption and the menu bar out.
    left, top = x + width // 5, y + height // 5
    crop = f"{width - 2 * (width // 5)}x{height - 2 * (height // 5)}+{left}+{top}"
    ppm = subprocess.run(["convert", picture, "-crop", crop, "+repage", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maximum, then the pixels.
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    if not fields:
        raise ValueError("convert gave no picture")
    pixels = ppm[fields.end():]
    count = int(fields.group(1)) * int(fields.group(2))
    saturated = 0
    for i in range(0, 3 * count, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        high, low = max(r, g, b), min(r, g, b)
        if high >= 150 and high - low >= 120:
            saturated += 1
    return saturated / count if count else 0.0


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    geometry = re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", sys.argv[2])
    if not geometry:
        sys.exit("movie-visible: the window must be given as WxH+X+Y, not " + sys.argv[2])
    minimum = float(sys.argv[3]) if len(sys.argv) == 4 else 0.6
    share = saturated_share(sys.argv[1], *map(int, geometry.groups()))
    print(f"{share:.2f}")
    sys.exit(0 if share >= minimum else 1)


if __name__ == "__main__":
    main()
