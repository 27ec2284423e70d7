#!/usr/bin/python3
"""Draws the two pictographs the page shows in its own texts, the bookmark
(U+1F516) and the fire (U+1F525), into a small TrueType font, so they show
on machines without an emoji font. Monochrome outlines, drawn in the text's
colour. Run with the Debian python3-fonttools package:
    /usr/bin/python3 scripts/make-glyph-font.py ui/src/shell/fonts/quorvale-glyphs.ttf
"""

import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000
ADVANCE = 1000


def bookmark(pen):
    # A ribbon bookmark: a tall rectangle with a notch cut into its foot, and
    # a hole near the top (drawn the other way round) so it reads as a tag.
    pen.moveTo((230, 860))
    pen.lineTo((770, 860))
    pen.lineTo((770, -60))
    pen.lineTo((500, 190))
    pen.lineTo((230, -60))
    pen.closePath()
    pen.moveTo((420, 700))
    pen.lineTo((420, 620))
    pen.lineTo((580, 620))
    pen.lineTo((580, 700))
    pen.closePath()


def fire(pen):
    # A flame: a rounded base rising to a pointed, slightly bent tip, with a
    # smaller inner tongue cut out of it.
    pen.moveTo((500, -60))
    pen.qCurveTo((220, -60), (200, 240))
    pen.qCurveTo((190, 420), (330, 560))
    pen.qCurveTo((330, 430), (410, 380))
    pen.qCurveTo((380, 620), (540, 880))
    pen.qCurveTo((610, 660), (720, 520))
    pen.qCurveTo((820, 390), (800, 240))
    pen.qCurveTo((780, -60), (500, -60))
    pen.closePath()
    pen.moveTo((500, 40))
    pen.qCurveTo((640, 40), (650, 180))
    pen.qCurveTo((655, 290), (560, 390))
    pen.qCurveTo((540, 300), (470, 260))
    pen.qCurveTo((480, 170), (420, 120))
    pen.qCurveTo((360, 170), (350, 190))
    pen.qCurveTo((360, 40), (500, 40))
    pen.closePath()


def glyph(draw):
    pen = TTGlyphPen(None)
    draw(pen)
    return pen.glyph()


def main(out):
    names = [".notdef", "bookmark", "fire"]
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x1F516: "bookmark", 0x1F525: "fire"})
    empty = TTGlyphPen(None).glyph()
    fb.setupGlyf({".notdef": empty, "bookmark": glyph(bookmark), "fire": glyph(fire)})
    fb.setupHorizontalMetrics({n: (ADVANCE, 0) for n in names})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "Quorvale Glyphs", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
