#!/usr/bin/env python3
"""Writes data/rgbcols.dat, the named colours of orvex32, from the X Window System's colour table.

Usage: make_rgbcols.py [/usr/share/X11/rgb.txt] > data/rgbcols.dat

The table (package x11-common) names each colour once or more: "ghost white", "GhostWhite", "snow1" to
"snow4", "gray0" to "gray100". orvex32 takes one word a name and at most 130 names, so only the one-word
names without digits are kept, in the table's order, and of names for the same colour only the first
("navy" before "NavyBlue"; "gray" always, never "grey"). Left out are the vendor addition DebianRed and the tints
that no plot could tell from its white page (every component 240 or more: Snow, Ivory, Azure ...).
"""
import sys

CAPACITY = 130


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/X11/rgb.txt"
    kept, seen = [], set()
    with open(source, encoding="ascii") as table:
        for line in table:
            if line.startswith("!") or not line.strip():
                continue
            words = line.split()
            if len(words) != 4:
                continue  # names of several words have a one-word twin
            red, green, blue, name = int(words[0]), int(words[1]), int(words[2]), words[3]
            if any(c.isdigit() for c in name) or name == "DebianRed":
                continue
            if min(red, green, blue) >= 240 and name != "white":
                continue
            if "grey" in name.lower():
                continue  # every one has its "gray" twin
            if (red, green, blue) in seen:
                continue
            seen.add((red, green, blue))
            kept.append((name[0].upper() + name[1:], red, green, blue))
    if len(kept) > CAPACITY:
        sys.exit(f"{len(kept)} colours, more than the {CAPACITY} that orvex32 reads")
    print("# rgbcols.dat: the named colours of Orvex (name, then red, green and blue, 0-255).")
    print("# Written by tools/rgbcols/make_rgbcols.py from the X Window System colour table rgb.txt.")
    for name, red, green, blue in kept:
        print(f"{name:<20} {red:3d} {green:3d} {blue:3d}")


if __name__ == "__main__":
    main()
