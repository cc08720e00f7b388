#!/usr/bin/env python3
"""Draws the default skin of the MIDI editor's window: the background tile, the normal and the
lit skin bitmaps, and the section "MidiEditor" of Surface.ini that places the window's
elements on them (other sections of an existing Surface.ini are kept).

    scripts/make_midi_editor_skin.py [output folder]   (default: resources/skins/default)

The design is the event-list layout of one octave: the panel on top (the entry fields' row,
then the buttons, switches and quantise lists), below it the event list and its scroll bar at
the left, the keyboard beside them, the bar-number and play-cursor strips above the note area
and the zoom bar below it. Without the list the keyboard and all right of it move left.
"""
import os
import struct
import sys

PANEL_H = 48
W, H = 684, PANEL_H + 144
LIST_W, SCROLL_W, KEYS_W = 264, 14, 40
KEYS_X = LIST_W + SCROLL_W
NOTES_X = KEYS_X + KEYS_W
RULER_H, CURSOR_H, ROW_H, ZOOM_H = 16, 12, 8, 12
TOP = PANEL_H + RULER_H + CURSOR_H
NOTES_BOTTOM = TOP + 13 * ROW_H
ROW1, ROW2 = 2, PANEL_H // 2 + 2  # the fields' row and the buttons' row
ROW_BOX = PANEL_H // 2 - 4


class Image:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[colour for _ in range(w)] for _ in range(h)]

    def fill(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, light, dark):
        self.fill(x0, y0, x1, y0 + 1, light)
        self.fill(x0, y0, x0 + 1, y1, light)
        self.fill(x0, y1 - 1, x1, y1, dark)
        self.fill(x1 - 1, y0, x1, y1, dark)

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


BACK = (40, 40, 40)
KEY_WHITE, KEY_BLACK, KEY_LINE = (240, 240, 240), (16, 16, 16), (128, 128, 128)
KEY_DOWN = (48, 128, 255)
SWITCH_OFF, SWITCH_ON = (70, 70, 80), (255, 64, 0)
BLACK_KEYS = {1, 3, 6, 8, 10}

# name: (rect, edges x, edges y)
SWITCHES = {
    "detectAboveSwitch": ((KEYS_X, PANEL_H, KEYS_X + 20, PANEL_H + 14), 0, 0),
    "shiftHighSwitch": ((KEYS_X + 20, PANEL_H, NOTES_X, PANEL_H + 14), 0, 0),
    "detectBelowSwitch": ((KEYS_X, NOTES_BOTTOM, KEYS_X + 20, NOTES_BOTTOM + ZOOM_H), 0, 1),
    "shiftLowSwitch": ((KEYS_X + 20, NOTES_BOTTOM, NOTES_X, NOTES_BOTTOM + ZOOM_H), 0, 1),
}
# The switches' signs: an arrow up or down (detect: hollow, shift: filled).
ARROWS = {"detectAboveSwitch": (True, False), "shiftHighSwitch": (True, True),
          "detectBelowSwitch": (False, False), "shiftLowSwitch": (False, True)}

# The panel: (x, width) in a row; buttons and switches get their caption from the program.
def box(x, w, row, h=ROW_BOX):
    return (x, row, x + w, row + h)


BUTTONS = {
    "stopBtn": box(4, 34, ROW2), "playAllSwitch": box(40, 44, ROW2), "playSoloSwitch": box(86, 44, ROW2),
    "quantBtn": box(132, 56, ROW2), "snapOnBtn": box(380, 16, ROW2 + 2, 16), "editMMBtn": box(398, 44, ROW2),
    "drawMMBtn": box(442, 48, ROW2), "zoomInBtn": box(492, 18, ROW2), "zoomOutBtn": box(510, 18, ROW2),
    "closeBtn": box(594, 34, ROW2), "cancelBtn": box(630, 50, ROW2),
    # The event-list layout's own: Insert beside the fields, the mute switches above the list.
    "insertBtn": box(572, 44, ROW1),
    "muteCtrlSwitch": box(4, 14, PANEL_H + 7, 14), "muteSysxSwitch": box(136, 14, PANEL_H + 7, 14),
}
# The quantise lists: the closed face and one list entry's picture, kept where no element
# takes its picture from (under the event list).
LISTS = {"quantList": box(220, 44, ROW2), "quantList2": box(304, 44, ROW2)}
LIST_ENTRY_H = 13
LIST_ENTRIES = {"quantList": (0, 120, 44, 120 + LIST_ENTRY_H), "quantList2": (50, 120, 94, 120 + LIST_ENTRY_H)}
LABELS = {
    "quantLabel": box(190, 30, ROW2), "quantLabel2": box(266, 38, ROW2), "snapBtnLabel": box(350, 30, ROW2),
    "timeStartLabel": box(4, 30, ROW1), "timeLengthLabel": box(128, 40, ROW1), "chFieldLabel": box(262, 24, ROW1),
    "byte1Label": box(320, 36, ROW1), "byte2Label": box(390, 36, ROW1), "cmdLabel": box(460, 40, ROW1),
    "muteCtrlLabel": box(20, 110, PANEL_H + 4, 20), "muteSysxLabel": box(152, 110, PANEL_H + 4, 20),
}
# Where the program's entry fields stand over the panel.
FIELDS = {
    "timeStartField": box(34, 90, ROW1), "timeLengthField": box(168, 90, ROW1), "chField": box(286, 30, ROW1),
    "byte1Field": box(356, 30, ROW1), "byte2Field": box(426, 30, ROW1), "eventField": box(500, 68, ROW1),
}
FACE_OFF, FACE_ON, FACE_TEXT_BACK = (86, 86, 100), (255, 150, 40), (60, 60, 70)
# The event list's scroll bar and the zoom bar: a 3-pixel frame, the inside, a thumb.
SCROLLER = (LIST_W, TOP, KEYS_X, H)
# The thumbs' pictures stand apart from their bars (the bars' insides are tiled).
SCROLL_THUMB = (200, TOP + 60, 212, TOP + 76)
SLIDER = (NOTES_X, NOTES_BOTTOM, W, NOTES_BOTTOM + ZOOM_H)
SLIDER_THUMB = (150, TOP + 60, 170, TOP + 70)
BAR_FRAME, BAR_INSIDE, THUMB_FACE = (20, 20, 24), (54, 54, 62), (150, 150, 170)

# The colour table, in the editor's own look.
COLOURS = [
    ("noteClr", (255, 32, 32)), ("noteFrameClr", (0, 0, 0)), ("selNoteClr", (255, 32, 32)),
    ("selEventClr", (20, 144, 144)), ("secondSelClr", (80, 50, 255)), ("selRectClr", (255, 255, 255)),
    ("numberClr", (255, 255, 255)), ("filteredClr", (128, 128, 128)), ("trackLineColor", (48, 48, 48)),
    ("blackKeyColor1", (80, 80, 96)), ("whiteKeyColor1", (112, 112, 124)), ("blackKeyColor2", (88, 88, 104)),
    ("whiteKeyColor2", (120, 120, 138)), ("measureClr", (224, 224, 224)), ("beatClr", (154, 154, 168)),
    ("quGridClr", (92, 106, 92)), ("pcFrameClr", (64, 64, 64)), ("pcClr", (255, 255, 0)),
    ("pcBeatClr", (255, 192, 0)), ("pcTaktClr", (255, 64, 0)), ("innerPenClr", (128, 128, 128)),
    ("hiddenTextClr", (128, 128, 128)), ("textClr", (255, 255, 255)), ("keybTextClr", (0, 0, 0)),
]


def key_rect(i):
    # key0 is the octave's C at the bottom, key12 the C above it at the top.
    top = TOP + (12 - i) * ROW_H
    return (KEYS_X, top, NOTES_X, top + ROW_H)


# The white keys' label areas: the keyboard's left part as a piano's white keys (C, D, E share
# the octave's lower five rows, F, G, A, B the upper seven); the black keys sit right of them.
LABEL_W = 22
WHITE_SPANS = {0: (0, 13), 2: (13, 27), 4: (27, 40), 5: (40, 54), 7: (54, 68), 9: (68, 82), 11: (82, 96)}


def other_rect(i):
    bottom = key_rect(0)[3]
    if i == 12:  # the C above: its own row
        return key_rect(12)[:1] + (key_rect(12)[1], KEYS_X + LABEL_W, key_rect(12)[3])
    if i not in WHITE_SPANS:
        return key_rect(i)
    lo, hi = WHITE_SPANS[i]
    return (KEYS_X, bottom - hi, KEYS_X + LABEL_W, bottom - lo)


def glyph(img, name, cx, cy, c):
    """The sign of a button without a caption: stop, play, solo, snap, the mouse modes, zoom."""
    def triangle(x0):
        for r in range(5):
            img.fill(x0, cy - 4 + r, x0 + r + 1, cy - 3 + r, c)
            img.fill(x0, cy + 4 - r, x0 + r + 1, cy + 5 - r, c)
    if name == "stopBtn":
        img.fill(cx - 4, cy - 4, cx + 5, cy + 5, c)
    elif name == "playAllSwitch":
        triangle(cx - 2)
    elif name == "playSoloSwitch":
        img.fill(cx - 6, cy - 4, cx - 4, cy + 5, c)
        triangle(cx - 1)
    elif name == "snapOnBtn":
        img.fill(cx - 2, cy - 2, cx + 3, cy + 3, c)
    elif name == "editMMBtn":  # an arrow pointer
        for r in range(8):
            img.fill(cx - 3, cy - 4 + r, cx - 3 + min(r, 5) + 1, cy - 3 + r, c)
    elif name == "drawMMBtn":  # a pencil stroke
        for r in range(8):
            img.fill(cx - 4 + r, cy + 3 - r, cx - 2 + r, cy + 5 - r, c)
    elif name in ("zoomInBtn", "zoomOutBtn"):
        img.fill(cx - 4, cy, cx + 5, cy + 1, c)
        if name == "zoomInBtn":
            img.fill(cx, cy - 4, cx + 1, cy + 5, c)


def draw(lit):
    img = Image(W, H, BACK)
    for i in range(13):
        x0, y0, x1, y1 = key_rect(i)
        colour = KEY_DOWN if lit else (KEY_BLACK if i % 12 in BLACK_KEYS else KEY_WHITE)
        img.fill(x0, y0, x1, y1, colour)
        img.fill(x0, y0, x1, y0 + 1, KEY_LINE)
    for i in range(13):
        if i % 12 in BLACK_KEYS:
            continue
        x0, y0, x1, y1 = other_rect(i)
        img.fill(x0, y0, x1, y1, KEY_DOWN if lit else KEY_WHITE)
        img.fill(x0, y0, x1, y0 + 1, KEY_LINE)
    for name, (x0, y0, x1, y1) in BUTTONS.items():
        img.fill(x0, y0, x1, y1, FACE_ON if lit else FACE_OFF)
        img.frame(x0, y0, x1, y1, (170, 170, 180), (24, 24, 28))
        glyph(img, name, (x0 + x1) // 2, (y0 + y1) // 2, (20, 20, 20) if lit else (235, 235, 235))
    for name, (x0, y0, x1, y1) in LISTS.items():
        img.fill(x0, y0, x1, y1, FACE_TEXT_BACK)
        img.frame(x0, y0, x1, y1, (170, 170, 180), (24, 24, 28))
        # An entry of the opened list (the lit skin's is the highlighted one).
        ex0, ey0, ex1, ey1 = LIST_ENTRIES[name]
        img.fill(ex0, ey0, ex1, ey1, FACE_ON if lit else FACE_TEXT_BACK)
    for (x0, y0, x1, y1) in (SCROLLER, SLIDER):
        img.fill(x0, y0, x1, y1, BAR_INSIDE)
        img.frame(x0, y0, x1, y1, BAR_FRAME, BAR_FRAME)
        img.frame(x0 + 1, y0 + 1, x1 - 1, y1 - 1, (90, 90, 100), (30, 30, 36))
        img.frame(x0 + 2, y0 + 2, x1 - 2, y1 - 2, (70, 70, 80), (40, 40, 46))
    for (x0, y0, x1, y1) in (SCROLL_THUMB, SLIDER_THUMB):
        img.fill(x0, y0, x1, y1, FACE_ON if lit else THUMB_FACE)
    for name, ((x0, y0, x1, y1), _, _) in SWITCHES.items():
        img.fill(x0, y0, x1, y1, SWITCH_ON if lit else SWITCH_OFF)
        img.frame(x0, y0, x1, y1, (150, 150, 160), (20, 20, 24))
        up, filled = ARROWS[name]
        cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
        for r in range(4):
            y = cy - 2 + r if up else cy + 1 - r
            if filled or r in (0, 3):
                img.fill(cx - r, y, cx + r + 1, y + 1, (230, 230, 230))
            else:
                img.fill(cx - r, y, cx - r + 1, y + 1, (230, 230, 230))
                img.fill(cx + r, y, cx + r + 1, y + 1, (230, 230, 230))
    return img


def ini_lines():
    lines = ["[MidiEditor]", "screenSize_bbox=0,0,%d,%d" % (W, H),
             "eventList_bbox=0,%d,%d,%d" % (TOP, LIST_W, H),
             "eventScroller_bbox=%d,%d,%d,%d" % SCROLLER,
             "measureNumberWnd_bbox=%d,%d,%d,%d" % (NOTES_X, PANEL_H, W, PANEL_H + RULER_H),
             "playCursorWnd_bbox=%d,%d,%d,%d" % (NOTES_X, PANEL_H + RULER_H, W, TOP),
             "editWnd_bbox=%d,%d,%d,%d" % (NOTES_X, TOP, W, NOTES_BOTTOM),
             "sliderWnd_bbox=%d,%d,%d,%d" % SLIDER]
    for i in range(13):
        r = key_rect(i)
        lines.append("key%d_bbox=%d,%d,%d,%d" % ((i,) + r))
        lines.append("key%d_other=%d,%d,%d,%d" % ((i,) + other_rect(i)))
    for name, (r, ex, ey) in SWITCHES.items():
        lines.append("%s_bbox=%d,%d,%d,%d" % ((name,) + r))
        lines.append("%s_edges=%d,%d" % (name, ex, ey))
    for table in (BUTTONS, LABELS, FIELDS):
        for name, r in table.items():
            lines.append("%s_bbox=%d,%d,%d,%d" % ((name,) + r))
    for name, r in LISTS.items():
        lines.append("%s_bbox=%d,%d,%d,%d" % ((name,) + r))
        lines.append("%s_openR=%d,%d,%d,%d" % ((name,) + LIST_ENTRIES[name]))
    lines.append("eventScroller_thumb=%d,%d,%d,%d" % SCROLL_THUMB)
    lines.append("sliderWnd_thumb=%d,%d,%d,%d" % SLIDER_THUMB)
    lines.append("snapBtnLabel_center=1")
    # OK and Cancel keep to the right edge of a wider window.
    lines.append("closeBtn_edges=1,0")
    lines.append("cancelBtn_edges=1,0")
    for key, (r, g, b) in COLOURS:
        lines.append("%s=%d,%d,%d" % (key, r, g, b))
    lines.append("bgTextColor=255,255,255")
    lines.append("fgTextColor=0,0,0")
    return lines


def write_ini(path):
    # Every other section of the file stays as it is.
    kept, skipping = [], False
    if os.path.exists(path):
        with open(path) as f:
            for line in f.read().splitlines():
                if line.startswith("["):
                    skipping = line.strip().lower() == "[midieditor]"
                if not skipping:
                    kept.append(line)
    while kept and not kept[-1].strip():
        kept.pop()
    text = "\n".join(kept + ([""] if kept else []) + ini_lines()) + "\n"
    with open(path, "w", newline="\r\n") as f:
        f.write(text)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "skins", "default")
    os.makedirs(out, exist_ok=True)
    Image(16, 16, BACK).save_bmp(os.path.join(out, "MidiEditor_Tile.bmp"))
    draw(False).save_bmp(os.path.join(out, "midi editor back.bmp"))
    draw(True).save_bmp(os.path.join(out, "midi editor knobs.bmp"))
    write_ini(os.path.join(out, "Surface.ini"))


if __name__ == "__main__":
    main()
