#!/usr/bin/python3
"""Builds the score's music font "Lumora" and its glyph table.

The outlines come from one OFL font of the system, the 18-point music font of lilypond-fonts;
nothing else is read. Each glyph number 0..180 of the score gets one sign of that font (or a
sign made of two of them), scaled once so that the black notehead is 112 score units wide,
placed so that its drawing point is 16 score units above the baseline, at character code
0xF000 + the glyph's code in a symbol character map. A glyph whose box the score's layout fixes
is fitted to that box when its own misses it by more than half a pixel.

Writes, byte-identical on every run:
  --font      Lumora.otf
  --licence   Lumora-OFL.txt (the source's copyright and licence, beside the font)
  --boxes     the glyph table resource: 181 records of code, left, top, right, bottom
              (big-endian 16-bit, score units of 1/16 pixel at 100 %, y down)
  --manifest  a tab-separated list: glyph, code, sign, source, box
"""

import argparse
import glob
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.transform import Transform
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

UNITS_PER_EM = 1536          # at size 768 (a 48-pixel em) a score unit is 2 font units
FONT_UNITS_PER_SCORE_UNIT = 2
POINT_ABOVE_BASELINE = 16    # score units from the baseline up to the drawing point
BLACK_HEAD_WIDTH = 112       # score units of glyph 9
FIT_TOLERANCE = 8            # score units: half a pixel at 100 %, one at 200 %
SOURCE_GLOB = "/usr/share/lilypond/*/fonts/otf/emmentaler-18.otf"
COPYRIGHT_FILE = "/usr/share/doc/lilypond-fonts/copyright"

# Character codes of glyphs 0..180, in glyph order.
CODES = [
    133, 33, 34, 35, 36, 37, 38, 39, 40, 41, 94, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 104, 52,
    53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75,
    76, 77, 78, 95, 79, 80, 81, 82, 83, 84, 85, 86, 88, 87, 89, 90, 91, 92, 93, 96, 97, 98, 99,
    100, 101, 102, 103, 106, 105, 107, 108, 109, 134, 110, 111, 118, 112, 123, 113, 114, 115, 116,
    121, 129, 130, 131, 132, 119, 120, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146,
    147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 124, 125, 126,
    32, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180,
    181, 182, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 184, 183, 198, 199,
    200, 201, 202, 122, 128, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214,
]

# The boxes the layout relies on (left is 0): glyph -> (top, right, bottom).
LISTED = {
    1: (-24, 48, 24), 2: (-188, 141, 68), 3: (-188, 76, 68), 4: (-144, 94, 146),
    5: (-56, 113, 56), 6: (-134, 75, 134), 7: (-48, 160, 48), 8: (-53, 112, 52),
    9: (-48, 112, 48), 11: (0, 144, 48), 12: (-48, 144, 0), 13: (-106, 103, 190),
    14: (-30, 102, 148), 15: (-28, 127, 244), 16: (-126, 154, 244), 17: (-126, 181, 340),
    22: (-288, 104, 0), 23: (-336, 109, -22), 24: (-359, 109, 26), 25: (-359, 109, 97),
    26: (-192, 104, 96), 27: (-170, 109, 144), 28: (-218, 109, 167), 29: (-289, 109, 167),
    73: (-17, 34, 17),
    99: (-132, 99, 48), 100: (-132, 53, 48), 101: (-101, 66, 102), 102: (-39, 79, 39),
    103: (-94, 52, 94),
    104: (-34, 113, 34), 105: (-36, 82, 36), 106: (-34, 81, 34),
    107: (-201, 73, 0), 108: (-235, 76, -16), 109: (-251, 76, 18), 110: (-251, 76, 68),
    111: (-135, 73, 67), 112: (-119, 76, 100), 113: (-152, 76, 117), 114: (-202, 76, 117),
    126: (0, 0, 0),
    138: (-89, 56, 96), 139: (-90, 56, 95),
    167: (-72, 50, 59), 168: (-46, 10, 60), 169: (-84, 83, 152), 170: (-26, 81, 118),
    171: (-22, 102, 195), 172: (-102, 123, 195), 173: (-102, 145, 272),
}

DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
FIXED_DIGITS = ["fixedwidth." + d for d in DIGITS]

# glyph -> (sign, source): a source is a glyph name, or a list of (name, dx, dy) in source
# units; "+dy=N" after a name moves it by N source units, 250 to a staff space (digits and the
# plus sign sit centred on their drawing point, as the signature numbers are drawn at their
# middle; the clefs are drawn at the step of the clef table, which puts the drawing point of
# a bass clef two staff spaces below its F line and that of the percussion clef at its top).
SIGNS = {
    0: ("breve head", "noteheads.sM1"),
    1: ("augmentation dot", "dots.dot"),
    2: ("double flat", "accidentals.flatflat"),
    3: ("flat", "accidentals.flat"),
    4: ("sharp", "accidentals.sharp"),
    5: ("double sharp", "accidentals.doublesharp"),
    6: ("natural", "accidentals.natural"),
    7: ("whole-note head", "noteheads.s0"),
    8: ("half-note head", "noteheads.s1"),
    9: ("black notehead", "noteheads.s2"),
    10: ("breve rest", "rests.M1"),
    11: ("whole rest", "rests.0"),
    12: ("half rest", "rests.1"),
    13: ("quarter rest", "rests.2"),
    14: ("eighth rest", "rests.3"),
    15: ("16th rest", "rests.4"),
    16: ("32nd rest", "rests.5"),
    17: ("64th rest", "rests.6"),
    18: ("treble clef", "clefs.G"),
    19: ("bass clef", "clefs.F+dy=500"),
    20: ("C clef", "clefs.C"),
    21: ("percussion clef", "clefs.percussion+dy=-250"),
    22: ("one flag, stem up", "flags.u3"),
    23: ("two flags, stem up", "flags.u4"),
    24: ("three flags, stem up", "flags.u5"),
    25: ("four flags, stem up", "flags.u6"),
    26: ("one flag, stem down", "flags.d3"),
    27: ("two flags, stem down", "flags.d4"),
    28: ("three flags, stem down", "flags.d5"),
    29: ("four flags, stem down", "flags.d6"),
    30: ("staccato", "scripts.staccato"),
    31: ("tenuto", "scripts.tenuto"),
    32: ("accent", "scripts.sforzato"),
    33: ("marcato above", "scripts.umarcato"),
    34: ("marcato below", "scripts.dmarcato"),
    35: ("fermata above", "scripts.ufermata"),
    36: ("fermata below", "scripts.dfermata"),
    37: ("trill", "scripts.trill"),
    38: ("turn", "scripts.turn"),
    39: ("mordent", "scripts.mordent"),
    40: ("short trill", "scripts.prall"),
    41: ("up bow", "scripts.upbow"),
    42: ("down bow", "scripts.downbow"),
    43: ("open", "scripts.open"),
    44: ("stopped", "scripts.stopped"),
    45: ("segno", "scripts.segno"),
    46: ("coda", "scripts.coda"),
    47: ("staccatissimo above", "scripts.ustaccatissimo"),
    48: ("staccatissimo below", "scripts.dstaccatissimo"),
    49: ("portato above", "scripts.uportato"),
    50: ("portato below", "scripts.dportato"),
    51: ("arpeggio", "scripts.arpeggio"),
    52: ("breath mark", "scripts.rcomma"),
    53: ("caesura", "scripts.caesura.straight"),
    54: ("harmonic", "scripts.flageolet"),
    65: ("plus sign", "plus+dy=-250"),
    66: ("pedal down", "pedal.Ped"),
    67: ("pedal up", "pedal.*"),
    68: ("dynamic p", "p"),
    69: ("dynamic f", "f"),
    70: ("dynamic m", "m"),
    71: ("dynamic s", "s"),
    72: ("dynamic z", "z"),
    73: ("small augmentation dot", "dots.dot"),
    74: ("repeat dots", [("dots.dot", 0, 125), ("dots.dot", 0, -125)]),
    75: ("cross head", "noteheads.s2cross"),
    76: ("diamond head", "noteheads.s2diamond"),
    77: ("circled cross head", "noteheads.s2xcircle"),
    78: ("dynamic r", "r"),
    79: ("triangle head", "noteheads.s2triangle"),
    80: ("slash head", "noteheads.s2slash"),
    81: ("open slash head", "noteheads.s1slash"),
    82: ("open diamond head", "noteheads.s1diamond"),
    83: ("open triangle head", "noteheads.s1triangle"),
    84: ("whole cross head", "noteheads.s0cross"),
    85: ("open cross head", "noteheads.s1cross"),
    86: ("black do head", "noteheads.s2do"),
    87: ("open do head", "noteheads.s1do"),
    88: ("quarter-tone sharp", "accidentals.sharp.slashslash.stem"),
    89: ("quarter-tone flat", "accidentals.mirroredflat"),
    90: ("arrowhead up", "arrowheads.close.11"),
    91: ("arrowhead down", "arrowheads.close.1M1"),
    92: ("thumb position", "scripts.thumb"),
    93: ("black re head", "noteheads.s2re"),
    94: ("black mi head", "noteheads.s2mi"),
    95: ("whole slash head", "noteheads.s0slash"),
    96: ("espressivo", "scripts.espr"),
    97: ("inverted turn", "scripts.reverseturn"),
    98: ("double short trill", "scripts.prallprall"),
    99: ("small double flat", "accidentals.flatflat"),
    100: ("small flat", "accidentals.flat"),
    101: ("small sharp", "accidentals.sharp"),
    102: ("small double sharp", "accidentals.doublesharp"),
    103: ("small natural", "accidentals.natural"),
    104: ("small whole-note head", "noteheads.s0"),
    105: ("small half-note head", "noteheads.s1"),
    106: ("small black notehead", "noteheads.s2"),
    107: ("small flag, stem up", "flags.u3"),
    108: ("small two flags, stem up", "flags.u4"),
    109: ("small three flags, stem up", "flags.u5"),
    110: ("small four flags, stem up", "flags.u6"),
    111: ("small flag, stem down", "flags.d3"),
    112: ("small two flags, stem down", "flags.d4"),
    113: ("small three flags, stem down", "flags.d5"),
    114: ("small four flags, stem down", "flags.d6"),
    115: ("small treble clef", "clefs.G_change"),
    116: ("small bass clef", "clefs.F_change+dy=500"),
    117: ("small C clef", "clefs.C_change"),
    118: ("tablature clef", "clefs.tab"),
    119: ("small tablature clef", "clefs.tab_change"),
    120: ("common time", "timesig.C44"),
    121: ("comma", "scripts.lcomma"),
    122: ("cut time", "timesig.C22"),
    123: ("long rest", "rests.M2"),
    124: ("maxima rest", "rests.M3"),
    125: ("second coda", "scripts.varcoda"),
    126: ("blank", None),
    127: ("bracket tip up", "brackettips.up"),
    128: ("bracket tip down", "brackettips.down"),
    129: ("heel above", "scripts.upedalheel"),
    130: ("toe above", "scripts.upedaltoe"),
    131: ("half open", "scripts.halfopen"),
    132: ("snap pizzicato", "scripts.snappizzicato"),
    133: ("black la head", "noteheads.s2la"),
    134: ("second segno", "scripts.varsegno"),
    135: ("tick mark", "scripts.tickmark"),
    136: ("curved caesura", "scripts.caesura.curved"),
    137: ("slashed turn", "scripts.haydnturn"),
    138: ("opening parenthesis", "accidentals.leftparen"),
    139: ("closing parenthesis", "accidentals.rightparen"),
    150: ("dot", "period"),
    151: ("comma mark", "comma"),
    152: ("hyphen", "hyphen"),
    153: ("sharp with arrow up", "accidentals.sharp.arrowup"),
    154: ("flat with arrow down", "accidentals.flat.arrowdown"),
    155: ("natural with arrow up", "accidentals.natural.arrowup"),
    156: ("short trill with line", "scripts.lineprall"),
    157: ("short trill from below", "scripts.upprall"),
    158: ("short trill from above", "scripts.downprall"),
    159: ("short trill with mordent", "scripts.prallmordent"),
    160: ("black ti head", "noteheads.s2ti"),
    161: ("whole diamond head", "noteheads.s0diamond"),
    162: ("whole triangle head", "noteheads.s0triangle"),
    163: ("open sol head", "noteheads.s1sol"),
    164: ("black sol head", "noteheads.s2sol"),
    165: ("open la head", "noteheads.s1la"),
    166: ("open ti head", "noteheads.s1ti"),
    167: ("whole rest, second set", "rests.0o"),
    168: ("half rest, second set", "rests.1o"),
    169: ("quarter rest, second set", "rests.2classical"),
    170: ("eighth rest, second set", "rests.3"),
    171: ("16th rest, second set", "rests.4"),
    172: ("32nd rest, second set", "rests.5"),
    173: ("64th rest, second set", "rests.6"),
    174: ("heel below", "scripts.dpedalheel"),
    175: ("toe below", "scripts.dpedaltoe"),
    176: ("very short fermata", "scripts.uveryshortfermata"),
    177: ("short fermata", "scripts.ushortfermata"),
    178: ("long fermata", "scripts.ulongfermata"),
    179: ("arpeggio arrow up", "scripts.arpeggio.arrow.1"),
    180: ("arpeggio arrow down", "scripts.arpeggio.arrow.M1"),
}
# The time signature digits (the digit glyph table: '0'..'9' -> glyphs 55..64) and small digits.
for i, name in enumerate(DIGITS):
    SIGNS[55 + i] = ("digit " + str(i), name + "+dy=-250")
for i, name in enumerate(FIXED_DIGITS):
    SIGNS[140 + i] = ("small digit " + str(i), name + "+dy=-250")


def components(source):
    if source is None:
        return []
    if isinstance(source, list):
        return source
    name, _, shift = source.partition("+dy=")
    return [(name, 0, int(shift) if shift else 0)]


def source_bounds(glyphs, parts):
    box = None
    for name, dx, dy in parts:
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        if pen.bounds is None:
            continue
        b = (pen.bounds[0] + dx, pen.bounds[1] + dy, pen.bounds[2] + dx, pen.bounds[3] + dy)
        box = b if box is None else (min(box[0], b[0]), min(box[1], b[1]), max(box[2], b[2]), max(box[3], b[3]))
    return box


def placement(scale, bounds, listed):
    """The transform from source units to font units: the source origin at the drawing point and
    the sign's left edge at it, or the sign fitted to its listed box."""
    x0, y0, x1, y1 = bounds
    point_y = POINT_ABOVE_BASELINE * FONT_UNITS_PER_SCORE_UNIT
    u = FONT_UNITS_PER_SCORE_UNIT
    plain = Transform(scale, 0, 0, scale, -scale * x0, point_y)
    if listed is None:
        return plain, False
    top, right, bottom = listed
    # The plain placement's box in score units (y down from the drawing point).
    have = (0.0, -(scale * y1) / u, scale * (x1 - x0) / u, -(scale * y0) / u)
    want = (0, top, right, bottom)
    if max(abs(a - b) for a, b in zip(have, want)) <= FIT_TOLERANCE:
        return plain, False
    sx = right * u / (x1 - x0)
    sy = (bottom - top) * u / (y1 - y0)
    return Transform(sx, 0, 0, sy, -sx * x0, point_y - top * u - sy * y1), True


def licence_text(copyright_path):
    """The font folder's copyright paragraph and the licence's text from the package's
    machine-readable copyright file."""
    with open(copyright_path, encoding="utf-8") as f:
        paragraphs = f.read().split("\n\n")
    fonts = next(p for p in paragraphs if p.startswith("Files: mf/*"))
    start = next(i for i, p in enumerate(paragraphs) if p.startswith("License: OFL-1.1") and "\n" in p)
    body = "\n\n".join(paragraphs[start:])
    lines = []
    for line in body.split("\n")[1:]:
        if line.startswith(" "):
            line = line[1:]
        if line == ".":
            line = ""
        lines.append(line.rstrip())
    copyright_lines = []
    for line in fonts.split("\n"):
        if line.startswith("Copyright:"):
            copyright_lines.append(line[len("Copyright:"):].strip())
        elif line.startswith("Comment:"):
            copyright_lines.append(line[len("Comment:"):].strip())
    head = [
        "Lumora, the music font of Lumisel, is a Modified Version of the Font Software below: its",
        "signs are that font's outlines, scaled, placed and given character codes of their own.",
        "It is licensed under the SIL Open Font License, Version 1.1, as that font is; its primary",
        "font name uses no Reserved Font Name.",
        "",
        "Copyright of the Font Software: " + " ".join(copyright_lines),
        "",
    ]
    return "\n".join(head + lines).rstrip() + "\n", copyright_lines[0]


def build(source_path, copyright_path):
    src = TTFont(source_path)
    glyphs = src.getGlyphSet()
    head_bounds = source_bounds(glyphs, components(SIGNS[9][1]))
    scale = BLACK_HEAD_WIDTH * FONT_UNITS_PER_SCORE_UNIT / (head_bounds[2] - head_bounds[0])

    order = [".notdef"] + ["g%03d" % g for g in range(len(CODES))]
    charstrings = {}
    advances = {".notdef": 0}
    notes = {}
    empty = T2CharStringPen(0, None)
    charstrings[".notdef"] = empty.getCharString()
    for g in range(len(CODES)):
        sign, source = SIGNS[g]
        parts = components(source)
        name = "g%03d" % g
        listed = LISTED.get(g)
        pen = T2CharStringPen(0, None)
        fitted = False
        if parts:
            bounds = source_bounds(glyphs, parts)
            transform, fitted = placement(scale, bounds, listed)
            for part, dx, dy in parts:
                glyphs[part].draw(TransformPen(pen, transform.translate(dx, dy)))
        charstrings[name] = pen.getCharString()
        notes[g] = (sign, "+".join(p[0] for p in parts) if parts else "-", fitted)

    fb = FontBuilder(UNITS_PER_EM, isTTF=False)
    fb.setupGlyphOrder(order)
    # Boxes from the outlines as built; the listed ones as the layout gives them.
    fb.setupCFF("Lumora", {"FullName": "Lumora"}, charstrings, {})
    fb.setupHorizontalMetrics({n: (0, 0) for n in order})
    built = fb.font.getGlyphSet()
    records = []
    y_max, y_min = 0, 0
    for g, code in enumerate(CODES):
        pen = BoundsPen(built)
        built["g%03d" % g].draw(pen)
        u = FONT_UNITS_PER_SCORE_UNIT
        point_y = POINT_ABOVE_BASELINE * u
        if pen.bounds is not None:
            y_min = min(y_min, pen.bounds[1])
            y_max = max(y_max, pen.bounds[3])
        if g in LISTED:
            top, right, bottom = LISTED[g]
        elif pen.bounds is None:
            top, right, bottom = 0, 0, 0
        else:
            x0, y0, x1, y1 = pen.bounds
            top = int((point_y - y1) // u)                     # rounded up the page
            bottom = -int((point_y - y0) // -u)                # rounded down the page
            right = -int(x1 // -u)
        records.append((code, 0, top, right, bottom))
        advances["g%03d" % g] = max(0, right * FONT_UNITS_PER_SCORE_UNIT)

    fb.setupHorizontalMetrics({n: (advances[n], 0) for n in order})
    ascent, descent = int(y_max) + 2, int(-y_min) + 2
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent)
    licence, holder = licence_text(copyright_path)
    fb.setupNameTable({
        "copyright": holder + ". Lumora: a Modified Version, licensed as the original.",
        "familyName": "Lumora",
        "styleName": "Regular",
        "uniqueFontIdentifier": "Lumora Regular",
        "fullName": "Lumora",
        "psName": "Lumora",
        "version": "Version 1.0",
        "licenseDescription": "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        "licenseInfoURL": "https://openfontlicense.org",
    })
    # Symbol character map: code c at 0xF000 + c.
    cmap = fb.font["cmap"] = newTable("cmap")
    cmap.tableVersion = 0
    sub = cmap_format_4(4)
    sub.platformID, sub.platEncID, sub.language = 3, 0, 0
    sub.cmap = {0xF000 + code: "g%03d" % g for g, code in enumerate(CODES)}
    cmap.tables = [sub]
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
                usWinAscent=ascent, usWinDescent=descent, fsType=0, achVendID="LUMI",
                ulCodePageRange1=1 << 31, usFirstCharIndex=0xF000 + min(CODES),
                usLastCharIndex=0xF000 + max(CODES), usWeightClass=400)
    fb.setupPost(keepGlyphNames=False)
    fb.setupHead(unitsPerEm=UNITS_PER_EM, created=0, modified=0)
    fb.font["head"].fontRevision = 1.0
    return fb.font, records, notes, licence


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", help="the source font (default: lilypond-fonts' 18-point music font)")
    parser.add_argument("--copyright", default=COPYRIGHT_FILE)
    parser.add_argument("--font", required=True)
    parser.add_argument("--licence", required=True)
    parser.add_argument("--boxes", required=True)
    parser.add_argument("--manifest", required=True)
    args = parser.parse_args()
    source = args.source
    if source is None:
        found = sorted(glob.glob(SOURCE_GLOB))
        if not found:
            sys.exit("fontgen: the music font of lilypond-fonts is not installed (scripts/setup installs it)")
        source = found[-1]
    assert len(CODES) == 181 and sorted(SIGNS) == list(range(181))
    font, records, notes, licence = build(source, args.copyright)
    font.recalcTimestamp = False
    for path in (args.font, args.licence, args.boxes, args.manifest):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    font.save(args.font)
    with open(args.licence, "w", encoding="utf-8", newline="\n") as f:
        f.write(licence)
    with open(args.boxes, "wb") as f:
        for record in records:
            f.write(struct.pack(">5h", *record))
    with open(args.manifest, "w", encoding="utf-8", newline="\n") as f:
        f.write("glyph\tcode\tsign\tsource\tfitted\tleft\ttop\tright\tbottom\n")
        for g, record in enumerate(records):
            sign, src, fitted = notes[g]
            f.write("%d\t%d\t%s\t%s\t%s\t%d\t%d\t%d\t%d\n" % (g, record[0], sign, src, "yes" if fitted else "no", *record[1:]))


if __name__ == "__main__":
    main()
