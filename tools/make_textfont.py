#!/usr/bin/env python3
"""Converts the 8x16 Terminus bitmap font (code page 437) into assets/textfont.hex.

The text screen of the emulated PC draws its 80x25 cells with this font. Re-run with
    sudo apt-get install xfonts-terminus-dos pcf2bdf
    python3 tools/make_textfont.py
Each output line is "CC:" followed by 32 hex digits: the code page 437 code and its
16 rows of 8 pixels, top row first, most significant bit leftmost.
"""
import gzip, os, subprocess, sys

SOURCE = "/usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "assets", "textfont.hex")


def main():
    bdf = subprocess.run(["pcf2bdf", SOURCE], check=True, capture_output=True, text=True).stdout
    glyphs = {}
    code = None
    rows = None
    bbx = None
    for line in bdf.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "ENCODING":
            code = int(words[1])
        elif words[0] == "BBX":
            bbx = [int(w) for w in words[1:]]
        elif words[0] == "BITMAP":
            rows = []
        elif words[0] == "ENDCHAR":
            if code is not None and 0 <= code < 256:
                width, height, xoff, yoff = bbx
                if (width, height) != (8, 16):
                    sys.exit(f"glyph {code} is {width}x{height}, expected 8x16")
                glyphs[code] = rows
            code, rows, bbx = None, None, None
        elif rows is not None:
            rows.append(int(words[0], 16))
    # Terminus has no glyph for the bullet (07h) and the double note (0Eh); these two
    # are drawn here in the same style.
    glyphs.setdefault(7, [0x00] * 5 + [0x18, 0x3C, 0x7E, 0x7E, 0x3C, 0x18] + [0x00] * 5)
    glyphs.setdefault(14, [0x00, 0x00, 0x3F, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x33,
                           0x37, 0x77, 0xF6, 0xE0, 0x00, 0x00, 0x00])
    # Code 00h is a blank cell on a PC (Terminus puts a placeholder there).
    glyphs[0] = [0x00] * 16
    missing = [c for c in range(256) if c not in glyphs]
    if missing:
        sys.exit(f"font lacks codes {missing}")
    with open(OUT, "w") as out:
        out.write("# Text screen font: 256 glyphs of 8x16 pixels in code page 437 order.\n")
        out.write("# Converted from Terminus (ter-u16n, IBM CP437) by tools/make_textfont.py;\n")
        out.write("# SIL Open Font License 1.1, see textfont-LICENSE.txt.\n")
        for c in range(256):
            out.write("%02X:%s\n" % (c, "".join("%02X" % r for r in glyphs[c])))


if __name__ == "__main__":
    main()
