#!/usr/bin/env python3
"""Draws the default skin of the virtual-project view: one bitmap with every element's
state images and the layout file vip.ini that points into it.

    scripts/make_vip_skin.py [output folder]   (default: resources/skins/default)
"""
import os
import struct
import sys

HEADER_W = 168

# 3 x 5 glyphs for the button labels.
GLYPHS = {
    'A': "010101111101101", 'C': "011100100100011", 'F': "111100110100100", 'G': "011100101101011",
    'H': "101101111101101", 'I': "111010010010111", 'K': "101101110101101", 'L': "100100100100111",
    'M': "101111111101101", 'N': "110101101101101", 'O': "010101101101010", 'P': "110101110100100",
    'R': "110101110101101", 'S': "011100010001110", 'T': "111010010010010", 'U': "101101101101111",
    'V': "101101101101010", 'X': "101101010101101", 'E': "111100110100111", 'i': "010000010010010",
    'v': "000000101101010", '+': "000010111010000", '-': "000000111000000", '_': "000000000000111",
    '<': "001010100010001", '>': "100010001010100", '1': "010110010010111", '2': "110001010100111",
    '3': "110001010001110", '4': "101101111001001",
}


class Image:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[colour for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def blit(self, other, x, y):
        for yy in range(other.h):
            for xx in range(other.w):
                self.put(x + xx, y + yy, other.px[yy][xx])

    def save_bmp(self, path):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for (r, g, b) in self.px[y]:
                line += bytes((b, g, r))
            line += bytes(row - len(line))
            data += line
        header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
        info = struct.pack('<IiiHHIIiiII', 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(path, 'wb') as f:
            f.write(header + info + data)


def shade(c, d):
    return tuple(max(0, min(255, v + d)) for v in c)


def bevel(img, face, pressed=False):
    img.fill(0, 0, img.w, img.h, face)
    hi, lo = shade(face, 50), shade(face, -50)
    if pressed:
        hi, lo = lo, hi
    img.fill(0, 0, img.w, 1, hi)
    img.fill(0, 0, 1, img.h, hi)
    img.fill(0, img.h - 1, img.w, img.h, lo)
    img.fill(img.w - 1, 0, img.w, img.h, lo)


def glyph(img, ch, colour):
    bits = GLYPHS.get(ch)
    if not bits:
        return
    x0, y0 = (img.w - 3) // 2, (img.h - 5) // 2
    for i, b in enumerate(bits):
        if b == '1':
            img.put(x0 + i % 3, y0 + i // 3, colour)


def button(label, on_colour=(70, 140, 210), w=16, h=14):
    off = Image(w, h)
    bevel(off, (88, 92, 98))
    glyph(off, label, (225, 225, 225))
    on = Image(w, h)
    bevel(on, on_colour, pressed=True)
    glyph(on, label, (255, 255, 255))
    return [off, on]


def box(w, h, face=(24, 26, 30)):
    img = Image(w, h)
    img.fill(0, 0, w, h, face)
    img.fill(0, 0, w, 1, (10, 10, 12))
    img.fill(0, h - 1, w, h, (120, 124, 130))
    return [img]


def gradient(w, h, top, bottom):
    img = Image(w, h)
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        img.fill(0, y, w, y + 1, c)
    return img


def bar(w, h, groove=(30, 32, 36), line=(150, 154, 160)):
    img = Image(w, h)
    img.fill(0, 0, w, h, (66, 69, 74))
    img.fill(1, h // 2 - 1, w - 1, h // 2 + 1, groove)
    img.fill(1, h // 2 + 1, w - 1, h // 2 + 2, line)
    return [img]


def handle(w, h):
    img = Image(w, h)
    bevel(img, (196, 198, 204))
    img.fill(1, h // 2, w - 1, h // 2 + 1, (40, 40, 40))
    return [img]


def meter(w, h):
    unlit = Image(w, h, (20, 36, 20))
    lit = Image(w, h)
    for x in range(w):
        t = x / max(1, w - 1)
        c = (60, 200, 60) if t < 0.7 else (230, 200, 40) if t < 0.9 else (230, 50, 40)
        lit.fill(x, 0, x + 1, h, c)
    return [unlit, lit]


def scale(w, h):
    img = Image(w, h, (40, 42, 46))
    for i in range(0, w, max(1, w // 8)):
        img.fill(i, 0, i + 1, h, (170, 170, 170))
    return [img]


def marker(colour, shape):
    img = Image(9, 12, (255, 0, 255))
    img.fill(4, 0, 5, 12, (20, 20, 20))
    if shape == 'flag':
        img.fill(0, 0, 9, 7, colour)
        img.fill(4, 0, 5, 12, (20, 20, 20))
    elif shape == 'in':
        for y in range(7):
            img.fill(4, y, 4 + min(y, 6 - y) + 1, y + 1, colour)
    elif shape == 'out':
        for y in range(7):
            img.fill(4 - min(y, 6 - y), y, 5, y + 1, colour)
    return [img]


def ruler_tiles(w, h):
    out = []
    for face in ((58, 61, 66), (70, 110, 170), (88, 92, 110)):
        img = gradient(w, h, shade(face, 20), shade(face, -15))
        img.fill(0, h - 5, 1, h, (190, 190, 190))
        out.append(img)
    return out


def corner(w, h, face, states=2):
    out = []
    for s in range(states):
        img = gradient(w, h, shade(face, 18 + 12 * s), shade(face, -18))
        img.fill(0, h - 1, w, h, (20, 20, 22))
        out.append(img)
    return out


def scrollbar(vertical):
    long_, short = 8, 14
    w, h = (short, long_) if vertical else (long_, short)
    track = Image(w, h, (36, 38, 42))
    thumb = Image(w, h, (120, 124, 132))
    if vertical:
        e0, e1 = Image(short, 3, (150, 154, 160)), Image(short, 3, (90, 94, 100))
    else:
        e0, e1 = Image(3, short, (150, 154, 160)), Image(3, short, (90, 94, 100))
    return [track, thumb, e0, e1]


def end_piece(w, h):
    img = Image(w, h)
    bevel(img, (88, 92, 98))
    return [img]


def track_piece(h, states=2):
    out = []
    for face in ((74, 77, 83), (70, 78, 96))[:states]:
        img = Image(HEADER_W, h, face)
        out.append(img)
    return out


def track_end(h, top):
    out = []
    for face in ((74, 77, 83), (70, 78, 96)):
        img = Image(HEADER_W, h, face)
        img.fill(0, 0 if top else h - 1, HEADER_W, 1 if top else h, shade(face, 40 if top else -40))
        out.append(img)
    return out


# section name, images, bbox (left, top, right, bottom relative to the element's origin) or
# None, extra layout lines.
B = 3  # button row
ELEMENTS = [
    ("TRACKINFO_BUTTON", button('i'), (4, B, 20, B + 14), []),
    ("MUTE_BUTTON", button('M', (200, 150, 40)), (22, B, 38, B + 14), []),
    ("SOLO_BUTTON", button('S', (200, 190, 40)), (40, B, 56, B + 14), []),
    ("LOCK_BUTTON", button('L'), (58, B, 74, B + 14), []),
    ("RECORD_BUTTON", button('R', (210, 40, 40)), (76, B, 92, B + 14), []),
    ("VOLUMECURVES_BUTTON", button('V'), (94, B, 110, B + 14), []),
    ("PANCURVES_BUTTON", button('P'), (112, B, 128, B + 14), []),
    ("TRACKTYPE_BUTTON", button('T'), (130, B, 146, B + 14), []),
    ("TRACKMINIMIZE_BUTTON", button('_'), (148, B, 164, B + 14), []),
    ("VOLUME_FADER", bar(100, 10), (4, 20, 104, 30), ["bbox2=0,0,100,10", "y_hide=32"]),
    ("PAN_FADER", bar(56, 10), (108, 20, 164, 30), ["y_hide=32"]),
    ("VOLUME_FADERHANDLE", handle(6, 12), None, []),
    ("PAN_FADERHANDLE", handle(6, 12), None, []),
    ("VOLUME_FADERVALUE", box(40, 12), (4, 32, 44, 44), ["bbox2=2,0,38,12", "textcolorRGB=235,235,235"]),
    ("PAN_FADERVALUE", box(32, 12), (108, 32, 140, 44), ["bbox2=2,0,30,12"]),
    ("PEAK_METER", meter(100, 3), (48, 34, 148, 37), []),
    ("PEAKMETER_UPPER", meter(100, 3), (48, 34, 148, 37), []),
    ("PEAKMETER_LOWER", meter(100, 3), (48, 38, 148, 41), []),
    ("PEAKMETER_SCALE", scale(100, 3), None, []),
    ("PLAYDEVICE_BUTTON", button('O'), (4, 48, 20, 62), ["y_hide=64"]),
    ("RECORDDEVICE_BUTTON", button('I'), (22, 48, 38, 62), ["y_hide=64"]),
    ("MONITORING_BUTTON", button('N'), (40, 48, 56, 62), ["y_hide=64"]),
    ("PLUGINS_BUTTON", button('F'), (58, 48, 74, 62), ["y_hide=64"]),
    ("FX_BUTTON", button('X'), (76, 48, 92, 62), ["y_hide=64"]),
    ("PLUGIN_SLOT1", box(60, 12, (40, 44, 52)), (94, 49, 154, 61), ["bbox2=2,0,58,12", "y_hide=64"]),
    ("PLUGIN_MENU1", button('v', w=10, h=12), (154, 49, 164, 61), ["y_hide=64"]),
    ("BYPASS_LEFT", button('<'), (4, 3, 20, 17), []),
    ("BYPASS_RIGHT", button('>'), (22, 3, 38, 17), []),
    # Project buttons in the top-left corner.
    ("MULTICARD_BUTTON", button('C'), (4, 3, 20, 17), []),
    ("SURROUND_BUTTON", button('U'), (22, 3, 38, 17), []),
    ("MARKERS_BUTTON", button('K'), (40, 3, 56, 17), []),
    ("GRID_BUTTON", button('G'), (58, 3, 74, 17), []),
    ("GLOBALMUTE_BUTTON", button('M', (200, 150, 40)), (76, 3, 92, 17), []),
    ("GLOBALSOLO_BUTTON", button('S', (200, 190, 40)), (94, 3, 110, 17), []),
    ("GLOBALMIXFX_BUTTON", button('X'), (112, 3, 128, 17), []),
    ("HIDE_BUSSES", button('H'), (130, 3, 146, 17), []),
    ("MIXER_BUTTON", button('A'), (148, 3, 164, 17), []),
    ("LOCKMARKERS_BUTTON", button('L', w=14, h=14), (2, 3, 16, 17), []),
    ("VZOOMIN_BUTTON", button('+', w=14, h=12), (0, 0, 14, 12), ["visualgroup=1"]),
    ("VZOOMOUT_BUTTON", button('-', w=14, h=12), (0, 12, 14, 24), ["visualgroup=1"]),
    ("VZOOMMENU_BUTTON", button('v', w=14, h=12), (0, 24, 14, 36), ["visualgroup=1"]),
    ("HZOOMIN_BUTTON", button('+', w=14, h=14), (0, 0, 14, 14), ["visualgroup=3"]),
    ("HZOOMOUT_BUTTON", button('-', w=14, h=14), (14, 0, 28, 14), ["visualgroup=3"]),
    ("HZOOMMENU_BUTTON", button('v', w=14, h=14), (28, 0, 42, 14), ["visualgroup=3"]),
    ("LOADSTATUS1_BUTTON", button('1', w=12, h=12), (4, 3, 16, 15), []),
    ("LOADSTATUS2_BUTTON", button('2', w=12, h=12), (17, 3, 29, 15), []),
    ("LOADSTATUS3_BUTTON", button('3', w=12, h=12), (30, 3, 42, 15), []),
    ("LOADSTATUS4_BUTTON", button('4', w=12, h=12), (43, 3, 55, 15), []),
    ("LOADZOOM1_BUTTON", button('1', (90, 170, 90), 12, 12), (60, 3, 72, 15), []),
    ("LOADZOOM2_BUTTON", button('2', (90, 170, 90), 12, 12), (73, 3, 85, 15), []),
    ("LOADZOOM3_BUTTON", button('3', (90, 170, 90), 12, 12), (86, 3, 98, 15), []),
    ("LOADZOOM4_BUTTON", button('4', (90, 170, 90), 12, 12), (99, 3, 111, 15), []),
    ("TIME_EDIT", box(84, 16), (0, 0, 84, 16), ["bbox2=3,1,81,15", "textcolorRGB=120,230,140"]),
    ("TRACKLEFT_TILE", track_piece(4), None, []),
    ("TRACKLEFT_UPPEREND", track_end(3, True), None, []),
    ("TRACKLEFT_LOWEREND", track_end(3, False), None, []),
    ("TRACKRIGHT_TILE", track_piece(4), None, []),
    ("TRACKRIGHT_UPPEREND", track_end(3, True), None, []),
    ("TRACKRIGHT_LOWEREND", track_end(3, False), None, []),
    ("TOP_LEFTCORNER", corner(HEADER_W, 20, (60, 63, 70)), None, []),
    ("TOP_LEFTGRIDFILL", corner(HEADER_W, 20, (56, 58, 64), 1), None, []),
    ("TOP_LEFTMARKERSTART", corner(4, 20, (48, 50, 56), 1), None, []),
    ("TOP_MARKERTILE", ruler_tiles(8, 20), None, []),
    ("TOP_RIGHTCORNER", corner(18, 20, (60, 63, 70), 1), None, []),
    ("BOTTOM_LEFTCORNER", corner(HEADER_W, 18, (60, 63, 70)), None, []),
    ("BOTTOM_TILE", corner(8, 18, (52, 54, 60), 1), None, []),
    ("BOTTOM_RIGHTCORNER", corner(18, 18, (60, 63, 70), 1), None, []),
    ("HSCROLLBAR", scrollbar(False), None, []),
    ("VSCROLLBAR", scrollbar(True), None, []),
    ("VSCROLL_UPPEREND", end_piece(14, 6), None, []),
    ("VSCROLL_LOWEREND", end_piece(14, 6), None, []),
    ("HSCROLL_RIGHTEND", end_piece(6, 14), None, []),
    ("MARKER_NORMAL", marker((240, 210, 40), 'flag'), None, []),
    ("MARKER_PAUSE", marker((70, 140, 230), 'flag'), None, []),
    ("MARKER_INDEX", marker((60, 200, 80), 'flag'), None, []),
    ("MARKER_SUBINDEX", marker((150, 230, 150), 'flag'), None, []),
    ("MARKER_PUNCHIN", marker((230, 50, 40), 'in'), None, []),
    ("MARKER_PUNCHOUT", marker((230, 50, 40), 'out'), None, []),
]

# Compact variants for low tracks (size level 1): one row of the most used buttons.
LEVEL1 = [
    ("MUTE_BUTTON", (4, 2, 20, 16)),
    ("SOLO_BUTTON", (22, 2, 38, 16)),
    ("RECORD_BUTTON", (40, 2, 56, 16)),
    ("TRACKMINIMIZE_BUTTON", (148, 2, 164, 16)),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'skins', 'default')
    os.makedirs(out, exist_ok=True)
    # Shelf packing: each element's states side by side, shelves of the tallest piece.
    width = max(512, max(sum(i.w for i in imgs) for _, imgs, _, _ in ELEMENTS))
    origin, x, y, shelf = {}, 0, 0, 0
    for name, imgs, _, _ in sorted(ELEMENTS, key=lambda e: -max(i.h for i in e[1])):
        w = sum(i.w for i in imgs) + 1
        if x + w > width:
            x, y, shelf = 0, y + shelf, 0
        origin[name] = (x, y)
        x += w
        shelf = max(shelf, max(i.h for i in imgs) + 1)
    height = y + shelf
    atlas = Image(width, height, (255, 0, 255))
    lines = [
        "; Default skin of the virtual-project view. Made by scripts/make_vip_skin.py.",
        "[dialog]",
        "trackheight_skin1=40",
        "trackheight_minimized=18",
        "trackheight_initial=64",
        "trackheight_full=50",
        "directxslot_gap=4",
        "grayedpeakheight=2",
        "textcolorRGBglobal=235,235,235",
        "trackgapcolor0=20,20,22",
        "trackgapcolor1=111,113,115",
        "trackgapcolor2=154,158,163",
        "trackgapcolor3=63,65,67",
        "trackselectcolor=255,0,0",
        "tooltipcolor2=255,255,225",
        "tooltipcolor3=0,0,0",
        "clr_grayedpeak=200,200,200",
        "alternatingtrackcolor=0",
        "disablegradients=0",
        "",
    ]
    places = {}
    for name, imgs, bbox, extra in ELEMENTS:
        x, y = origin[name]
        lines.append("[%s]" % name)
        if bbox:
            lines.append("bbox=%d,%d,%d,%d" % bbox)
        rects = []
        for n, img in enumerate(imgs):
            atlas.blit(img, x, y)
            lines.append("bitmap%d=vipskin.bmp,%d,%d,+%d,+%d" % (n, x, y, img.w, img.h))
            rects.append((x, y, img.w, img.h))
            x += img.w
        places[name] = rects
        lines.extend(extra)
        lines.append("")
    for name, bbox in LEVEL1:
        lines.append("[%s]" % name)
        lines.append("skin=1")
        lines.append("bbox=%d,%d,%d,%d" % bbox)
        for n, (x, yy, w, h) in enumerate(places[name]):
            lines.append("bitmap%d=vipskin.bmp,%d,%d,+%d,+%d" % (n, x, yy, w, h))
        lines.append("")
    atlas.save_bmp(os.path.join(out, 'vipskin.bmp'))
    with open(os.path.join(out, 'vip.ini'), 'w', newline='\r\n') as f:
        f.write("\n".join(lines) + "\n")


if __name__ == '__main__':
    main()
