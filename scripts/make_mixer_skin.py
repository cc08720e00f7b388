#!/usr/bin/env python3
"""Draws the default skins of the mixer window and the transport console: the knob bitmaps,
the time-display digits "kor_time.bmp", one parts bitmap, and the layout files mixer.ini and
transport.ini with a section for every element of their tables; plus the small second skin
folder "Compact" (its own layouts and colours over the default skin's bitmaps).

    scripts/make_mixer_skin.py [output folder]   (default: resources/skins/default)
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_vip_skin import Image, bevel, shade  # noqa: E402

# Section, columns: the track-strip, master and transport tables in their order.
TRACK = [
    ("VOLUME_FADER", 1), ("PAN_KNOB", 1), ("AUX_KNOB", 4), ("EQ_KNOB", 4), ("DYN_KNOB", 1),
    ("DELAY_KNOB", 1), ("DIST_KNOB", 1), ("EQFREQ_KNOB", 4), ("DYNTHRESH_KNOB", 1),
    ("DELAYLEN_KNOB", 1), ("MUTE_BUTTON", 1), ("SOLO_BUTTON", 1), ("AUTO_BUTTON", 1),
    ("DIRX_BUTTON", 1), ("TRACKINFO_BUTTON", 1), ("TRACKINFO2_BUTTON", 1), ("GAIN_FADER", 1),
    ("TRACKDEST_BUTTON", 1), ("TRACKINPUT_BUTTON", 1), ("TRACKINPUT2_BUTTON", 1),
    ("TRACKMONITORING_BUTTON", 1), ("TRACKROUTING_BUTTON", 1), ("TRACKBOUNCING_BUTTON", 1),
    ("AUX_DEST", 4), ("AUXROUTING_BUTTON", 1), ("TRACK_PLUGINSLOT", 8), ("TRACK_PLUGINSLOT_MENU", 8),
    ("EQ_BUTTON", 1), ("DYN_BUTTON", 1), ("DIST_BUTTON", 1), ("DELAY_BUTTON", 1),
    ("TRACKFXPAGE_BUTTON", 1), ("TRACKLINK_BUTTON", 1), ("TRACKLINK2_BUTTON", 1),
    ("SURPAN_DISPLAY", 1), ("TRACK_PEAKMETER", 2), ("TRACK_PEAKMETER_TYPE", 1), ("CLIP_BUTTON", 1),
    ("STATICTEXT_MUTE", 1), ("STATICTEXT_SOLO", 1), ("STATICTEXT_DIRX", 1), ("STATICTEXT_AUTO", 1),
]
MASTER = [
    ("MASTER_VOLUME_FADER", 2), ("MASTER_AUX_KNOB", 2), ("MASTER_EQ_KNOB", 4), ("MASTER_EQFREQ_KNOB", 4),
    ("MASTER_FFT_KNOB", 1), ("MASTER_STE_KNOB", 1), ("MASTER_TRACKLINK_BUTTON", 1), ("MASTER_DIRX_BUTTON", 1),
    ("MASTER_NORM_BUTTON", 1), ("MASTER_FFT_BUTTON", 1), ("MASTER_FFT_EDIT", 1), ("MASTER_DEHISSER_BUTTON", 1),
    ("MASTER_DEHISSER_EDIT", 1), ("MASTER_STE_BUTTON", 1), ("MASTER_INFO_BUTTON", 1),
    ("MASTER_AUXDIRX_BUTTON", 2), ("MASTER_AUXEXT_BUTTON", 2), ("MASTER_DESTINATION", 1),
    ("MASTER_ROUTING", 1), ("MIXER_SETUP", 1), ("MIXER_PRESET", 1), ("MASTER_BOUNCING", 1),
    ("MASTER_MONO", 1), ("MASTER_PLUGINSLOT", 8), ("MASTER_PLUGINSLOT_MENU", 8), ("MASTER_COMPRESS_KNOB", 1),
    ("MASTER_LIMITER_KNOB", 1), ("MASTER_COMPRESSOR_BUTTON", 1), ("MASTER_COMPRESSOR_EDIT", 1),
    ("MASTER_LIMTER_BUTTON", 1), ("MASTER_LIMTER_EDIT", 1), ("MASTER_EQ_BUTTON", 1),
    ("MASTER_DISTORTION_KNOB", 1), ("MASTER_DISTORTION_BUTTON", 1), ("MASTER_DISTORTION_EDIT", 1),
    ("MASTER_AMPSIM_BUTTON", 1), ("MASTER_ROOMSIM_BUTTON", 1), ("MASTER_VOCODER_BUTTON", 1),
    ("SURROUND_VOLUME_FADER", 6), ("SURROUND_LIMITER_KNOB", 6), ("SURROUND_EQ_KNOB", 24),
    ("SURROUND_DELAY_KNOB", 6), ("SURROUND_LINK_BUTTON", 1), ("SURROUND_INFO_BUTTON", 1),
    ("SURROUND_NORM_BUTTON", 1), ("SURROUND_FFT_BUTTON", 1), ("SURROUND_DIRX_BUTTON", 4),
    ("SURROUND_SOLO_BUTTON", 6), ("SURROUND_PEAKMETER", 6), ("MASTER_PEAKMETER", 2), ("PLAY_BUTTON", 1),
    ("INPUTDB_RADIOBUTTON", 4), ("MIXTOFILE_BUTTON", 1), ("MIXTONAME_BUTTON", 1), ("HIDEAUX_BUTTON", 1),
    ("HIDEAUX2_BUTTON", 1), ("HIDEFX_BUTTON", 1), ("HIDEFX2_BUTTON", 1), ("HIDETRACKS_BUTTON", 1),
    ("HIDEEQ_BUTTON", 1), ("HIDEMASTER_BUTTON", 1), ("HIDEINPUT_BUTTON", 1), ("AUXMUTE_BUTTON", 1),
    ("FXMUTE_BUTTON", 1), ("AUXRESET_BUTTON2", 1), ("FXRESET_BUTTON", 1), ("EQRESET_BUTTON", 1),
    ("STEREORESET_BUTTON", 1), ("MONORESET_BUTTON", 1), ("LOADSETUP_BUTTON", 1), ("SAVESETUP_BUTTON", 1),
    ("AUXINFO", 1), ("PEAKRESET", 1), ("OSCI", 1), ("HELP", 1), ("MULTICARD_BUTTON", 1),
    ("SURROUND_BUTTON", 1), ("RECORDAUTO_BUTTON", 1), ("GROUP_BUTTON", 1), ("UNGROUP_BUTTON", 1),
    ("MUTESTATE_BUTTON", 1), ("SOLOSTATE_BUTTON", 1), ("SNAPSHOT_BUTTON", 8), ("SNAPSHOT_NAME", 8),
    ("SNAPSHOT_SCREEN", 4), ("SCROLL_BAR", 1), ("SCROLL_LEFT", 1), ("SCROLL_RIGHT", 1),
    ("STATICTEXT_AUX1", 1), ("STATICTEXT_AUX2", 1), ("STATICTEXT_DELAY", 1), ("STATICTEXT_DYN", 1),
    ("STATICTEXT_EQ", 1), ("STATICTEXT_PAN", 1), ("STATICTEXT_VOLUME", 1), ("STATICTEXT_MASTERAUX", 1),
    ("STATICTEXT_MASTERAUXDIRX", 2), ("STATICTEXT_MASTERAUXEXT", 2), ("STATICTEXT_MASTERCOMP", 1),
    ("STATICTEXT_MASTERLIMITER", 1), ("STATICTEXT_MASTEREQ", 1), ("STATICTEXT_MASTERFFT", 1),
    ("STATICTEXT_MASTERDEHISS", 1), ("STATICTEXT_MASTERSTEREO", 1), ("STATICTEXT_SURFILTER", 1),
    ("STATICTEXT_SURSOLO", 1), ("STATICTEXT_SURDIRX", 1), ("STATICTEXT_SURTRACK", 6),
    ("STATICLINE_MASTER", 3), ("STATICTEXT_PEAK", 2), ("PEAK_DISPLAY", 2), ("STATICTEXT_MASTERDIRX", 1),
    ("GROUP_HEAD", 1), ("GROUP_TRACKS", 1), ("GROUP_MASTER", 1), ("GROUP_SURROUND", 1), ("GROUP_TAIL", 1),
]
TRANSPORT = [
    ("POSITION_CONTROL", 1), ("RANGESTART_DISPLAY", 1), ("RANGEEND_DISPLAY", 1), ("RANGELENGTH_DISPLAY", 1),
    ("PLAY_BUTTON", 1), ("STOP_BUTTON", 1), ("FFWD_BUTTON", 1), ("FBWD_BUTTON", 1), ("REWIND_BUTTON", 1),
    ("RECORD_BUTTON", 1), ("LOOP_BUTTON", 1), ("SYNC_BUTTON", 1), ("PUNCH_BUTTON", 1), ("PUNCHIN_BUTTON", 1),
    ("PUNCHOUT_BUTTON", 1), ("CLOSE_BUTTON", 1), ("SCRUBSECTION_BUTTON", 1), ("SCRUB_CONTROL", 1),
    ("SCRUBLEFT_BUTTON", 1), ("SCRUBRIGHT_BUTTON", 1), ("SCRUBSECTION_WIDTH", 1), ("SMALLPLAY_BUTTON", 1),
    ("SMALLRECORD_BUTTON", 1), ("MONITOR_BUTTON", 1), ("MARKER_BUTTON", 12), ("MARKERMENU_BUTTON", 1),
    ("STOREDRANGE_BUTTON", 2), ("LASTRANGE_BUTTON", 1), ("TIMEUNITS_DISPLAY", 1), ("TIMEFORMAT_DISPLAY", 1),
    ("TIMEMENU_BUTTON", 1),
]

KNOBS = [("knob_pan.bmp", (90, 150, 220)), ("knob_equ.bmp", (90, 200, 120)), ("knob_dyn.bmp", (220, 170, 70)),
         ("knob_del.bmp", (200, 110, 200)), ("knob_aux.bmp", (230, 90, 80)), ("knob_eqd.bmp", (150, 150, 160))]
KNOB_OF = {"PAN": "knob_pan.bmp", "EQ": "knob_equ.bmp", "EQFREQ": "knob_eqd.bmp", "DYN": "knob_dyn.bmp",
           "DYNTHRESH": "knob_dyn.bmp", "DELAY": "knob_del.bmp", "DELAYLEN": "knob_del.bmp", "AUX": "knob_aux.bmp"}

# 5 x 7 digits and signs of the time displays.
DIGITS = {
    '0': "01110100011001110101110011000101110", '1': "00100011000010000100001000010001110",
    '2': "01110100010000100010001000100011111", '3': "11110000010000101110000010000111110",
    '4': "00010001100101010010111110001000010", '5': "11111100001111000001000011000101110",
    '6': "00110010001000011110100011000101110", '7': "11111000010001000100010000100001000",
    '8': "01110100011000101110100011000101110", '9': "01110100011000101111000010001001100",
    ':': "00000001000010000000001000010000000", '.': "00000000000000000000000000110001100",
    '-': "00000000000000011111000000000000000", ' ': "0" * 35,
}


def knob(colour):
    img = Image(32, 32, (40, 42, 46))
    for y in range(32):
        for x in range(32):
            d = math.hypot(x - 15.5, y - 15.5)
            if d <= 11:
                img.put(x, y, shade(colour, int(30 - 40 * (x + y) / 31)))
            elif d <= 12.5:
                img.put(x, y, (20, 20, 22))
    return img


def time_digits():
    keys = "0123456789:.- "
    img = Image(8 * len(keys), 12, (12, 20, 14))
    for i, ch in enumerate(keys):
        for n, bit in enumerate(DIGITS[ch]):
            if bit == '1':
                img.put(i * 8 + 1 + n % 5, 2 + n // 5, (120, 255, 140))
    return img


class Parts:
    """One bitmap of every part image; remembers where each lies."""

    def __init__(self):
        self.img = Image(256, 200, (0, 0, 0))
        self.at = {}
        x = y = 0
        entries = [
            ("button0", self.button((70, 74, 80), False)), ("button1", self.button((230, 160, 60), True)),
            ("small0", self.button((70, 74, 80), False, 20, 14)), ("small1", self.button((230, 160, 60), True, 20, 14)),
            ("fader", self.fader_track()), ("handle", self.handle()),
            ("meter0", self.meter((30, 50, 30))), ("meter1", self.meter((60, 230, 80))),
            ("display", self.display()), ("slider", self.slider()), ("thumb", self.handle(10, 12)),
        ]
        row_h = 0
        for name, part in entries:
            if x + part.w > self.img.w:
                x, y = 0, y + row_h
                row_h = 0
            self.img.blit(part, x, y)
            self.at[name] = (x, y, part.w, part.h)
            x += part.w
            row_h = max(row_h, part.h)

    @staticmethod
    def button(face, on, w=40, h=14):
        img = Image(w, h)
        bevel(img, face, on)
        return img

    @staticmethod
    def fader_track():
        img = Image(24, 150, (36, 38, 42))
        img.fill(11, 4, 13, 146, (10, 10, 10))
        for y in range(10, 146, 17):
            img.fill(4, y, 8, y + 1, (150, 150, 150))
        return img

    @staticmethod
    def handle(w=24, h=30):
        img = Image(w, h)
        bevel(img, (190, 192, 198))
        img.fill(2, h // 2, w - 2, h // 2 + 1, (20, 20, 20))
        return img

    @staticmethod
    def meter(colour):
        return Image(6, 150, colour)

    @staticmethod
    def display():
        img = Image(100, 18, (12, 20, 14))
        img.fill(0, 0, 100, 1, (60, 60, 60))
        return img

    @staticmethod
    def slider():
        img = Image(120, 12, (30, 32, 36))
        img.fill(2, 5, 118, 7, (90, 90, 90))
        return img

    def bitmap(self, n, name):
        x, y, w, h = self.at[name]
        return "bitmap%d=kor_parts.bmp,%d,%d,+%d,+%d" % (n, x, y, w, h)


GROUPS = ("GROUP_HEAD", "GROUP_TRACKS", "GROUP_MASTER", "GROUP_SURROUND", "GROUP_TAIL")


def kind_of(section):
    if section in GROUPS or section.startswith(("STATICTEXT_", "STATICLINE_")) or section == "SCRUBSECTION_WIDTH":
        return "text"
    if section.endswith("_FADER"):
        return "fader"
    if section.endswith("_KNOB"):
        return "knob"
    if "PEAKMETER" in section and not section.endswith("_TYPE"):
        return "meter"
    if section.endswith("_DISPLAY") and section != "SURPAN_DISPLAY" or section in ("PEAK_DISPLAY", "SNAPSHOT_NAME"):
        return "display"
    if section in ("POSITION_CONTROL", "SCROLL_BAR", "SCRUB_CONTROL"):
        return "slider"
    return "button"


SIZES = {"fader": (24, 150), "knob": (32, 32), "meter": (6, 150), "display": (100, 18), "slider": (120, 12),
         "button": (40, 14), "text": (40, 12)}


def section_lines(parts, section, column, columns, rect, track=None):
    lines = ["[%s]" % section]
    if track is not None:
        lines.append("track=%d" % track)
    if columns > 1:
        lines.append("column=%d" % column)
    lines.append("bbox=%d,%d,+%d,+%d" % rect)
    kind = kind_of(section)
    if kind == "fader":
        lines += [parts.bitmap(0, "fader"), parts.bitmap(1, "handle"), "textcolorRGB=230,230,230", "vbox=0,152,24,164"]
    elif kind == "knob":
        stem = section.replace("MASTER_", "").replace("SURROUND_", "").replace("_KNOB", "")
        lines += ["bitmap0=%s" % KNOB_OF.get(stem, "knob_aux.bmp"), "textcolorRGB=230,230,230"]
    elif kind == "meter":
        lines += [parts.bitmap(0, "meter0"), parts.bitmap(1, "meter1")]
    elif kind == "display":
        lines += [parts.bitmap(0, "display"), "textcolorRGB=120,255,140"]
    elif kind == "slider":
        lines += [parts.bitmap(0, "slider"), parts.bitmap(1, "thumb")]
    elif kind == "button":
        lines += [parts.bitmap(0, "button0"), parts.bitmap(1, "button1"), "textsize=1"]
    else:
        lines += ["textcolorRGB=200,200,200", "textsize=1"]
    lines.append("")
    return lines


def flow(items, width, x0=4, y0=4, gap=2):
    """Places (section, column) items left to right in rows; answers their rectangles."""
    x, y, row_h, out = x0, y0, 0, []
    for section, column, columns in items:
        w, h = SIZES[kind_of(section)]
        if x + w > width:
            x, y, row_h = x0, y + row_h + gap, 0
        out.append((section, column, columns, (x, y, w, h)))
        x += w + gap
        row_h = max(row_h, h)
    return out, y + row_h


def expand(table):
    return [(s, c, n) for s, n in table for c in range(n)]


# The master column: faders, meters and knobs placed by hand, then the master strip's other
# controls, the whole-mix buttons and the snapshots, then the rest. The surround group lies over
# the master group (only one shows), so its controls start at the top again.
MASTER_KNOB_ROWS = (("MASTER_EQ_KNOB", 4), ("MASTER_EQFREQ_KNOB", 4),
                    (("MASTER_FFT_KNOB", "MASTER_STE_KNOB", "MASTER_COMPRESS_KNOB", "MASTER_LIMITER_KNOB"), 1))
MASTER_BUTTONS = ("MASTER_TRACKLINK_BUTTON", "MASTER_NORM_BUTTON", "MASTER_MONO", "MASTER_EQ_BUTTON",
                  "MASTER_DIRX_BUTTON", "MASTER_DESTINATION", "MASTER_ROUTING", "MASTER_BOUNCING")
TAIL_FIRST = ("PLAY_BUTTON", "FXMUTE_BUTTON", "AUXRESET_BUTTON2", "FXRESET_BUTTON", "EQRESET_BUTTON",
              "STEREORESET_BUTTON", "MONORESET_BUTTON", "PEAKRESET", "SNAPSHOT_BUTTON", "SNAPSHOT_NAME",
              "SNAPSHOT_SCREEN")


def master_layout():
    fixed = {("MASTER_VOLUME_FADER", 0): (4, 4, 24, 150), ("MASTER_VOLUME_FADER", 1): (30, 4, 24, 150),
             ("MASTER_PEAKMETER", 0): (56, 4, 6, 150), ("MASTER_PEAKMETER", 1): (64, 4, 6, 150),
             ("MASTER_AUX_KNOB", 0): (214, 4, 32, 32), ("MASTER_AUX_KNOB", 1): (214, 40, 32, 32),
             ("MASTER_DISTORTION_KNOB", 0): (214, 76, 32, 32)}
    for row, (names, columns) in enumerate(MASTER_KNOB_ROWS):
        for i in range(4):
            key = (names, i) if columns > 1 else (names[i], 0)
            fixed[key] = (76 + 34 * i, 4 + 36 * row, 32, 32)
    for k, name in enumerate(MASTER_BUTTONS):
        fixed[(name, 0)] = (76 + 44 * (k % 4), 112 + 16 * (k // 4), 40, 14)
    items = [i for i in expand(MASTER) if i[0] not in GROUPS]
    surround = [i for i in items if i[0].startswith(("SURROUND_", "STATICTEXT_SUR"))]

    def rank(item):
        s = item[0]
        if s.startswith(("MASTER_", "STATICTEXT_MASTER", "STATICLINE_MASTER")) or s in (
                "STATICTEXT_PEAK", "PEAK_DISPLAY", "MIXTOFILE_BUTTON", "MIXTONAME_BUTTON", "MIXER_SETUP", "MIXER_PRESET"):
            return 0
        return 1 if s in TAIL_FIRST else 2

    rest = sorted((i for i in items if i not in surround and (i[0], i[1]) not in fixed), key=rank)
    placed = [(s, c, n, fixed[(s, c)]) for s, c, n in items if (s, c) in fixed]
    placed += flow(rest, 256, y0=160)[0]
    return placed + flow(surround, 256)[0]


def mixer_ini(parts, track_width, dialog_extra):
    lines = ["; Mixer skin. Made by scripts/make_mixer_skin.py.", "[dialog]"] + dialog_extra + [
        "track_width=%d" % track_width, "backgroundmode=tiled", "caption=1", "globaldrag=0",
        "textcolorRGBglobal=230,230,230", "textcolorRGBglobalinactive=150,150,150", "frames=1",
        "clr_value=240,240,240", "clr_knobmark=220,220,220", "clr_knobmarkdef=80,80,80", "paint_selections=2", ""]
    # With pairs a strip place holds both tracks: the odd track's controls sit in the right half.
    pairs = "tracks_single=1" not in dialog_extra
    width = track_width // 2 if pairs else track_width
    # A pair's link and FX-page buttons go in the free place left of the gain fader: the flow
    # would put them below the window's height.
    fixed = {"TRACKLINK_BUTTON": (4, 392, 40, 14), "TRACKLINK2_BUTTON": (46, 392, 40, 14),
             "TRACKFXPAGE_BUTTON": (4, 408, 40, 14)} if pairs else {}
    strip, _ = flow([i for i in expand(TRACK) if i[0] not in fixed], width)
    strip += [(name, 0, 1, rect) for name, rect in fixed.items()]
    for track in (0, 1):
        shift = width if pairs and track == 1 else 0
        for section, column, columns, (x, y, w, h) in strip:
            lines += section_lines(parts, section, column, columns, (x + shift, y, w, h), track)
    master = master_layout()
    groups = [("GROUP_HEAD", (0, 0, 40, 580)), ("GROUP_TRACKS", (40, 0, track_width * 4, 580)),
              ("GROUP_MASTER", (40 + track_width * 4, 0, 256, 580)), ("GROUP_SURROUND", (40 + track_width * 4, 0, 256, 580)),
              ("GROUP_TAIL", (296 + track_width * 4, 0, 85, 580))]
    for name, rect in groups:
        lines += ["[%s]" % name, "bbox=%d,%d,+%d,+%d" % rect, ""]
        if name == "GROUP_MASTER":
            for section, column, columns, r in master:
                lines += section_lines(parts, section, column, columns, r)
    return lines


# The console: a main area of 340 and a scrub section of 100 pixels beside it.
CONSOLE_W, CONSOLE_H, SCRUB_X = 440, 112, 340


class ConsoleParts:
    """The console's own part bitmap "kor_tparts.bmp" and its background "kor_console.bmp"."""

    def __init__(self, accent):
        self.img = Image(400, 120, (0, 0, 0))
        self.at = {}
        entries = [("track", (0, 0), self.track()), ("thumb", (340, 0), Parts.handle(10, 12)),
                   ("button0", (0, 14), Parts.button((70, 74, 80), False)),
                   ("button1", (40, 14), Parts.button(accent, True)),
                   ("small0", (80, 14), Parts.button((70, 74, 80), False, 20, 14)),
                   ("small1", (100, 14), Parts.button(accent, True, 20, 14)),
                   ("lamp0", (120, 14), Parts.button((60, 40, 40), False, 22, 14)),
                   ("lamp1", (142, 14), Parts.button((240, 70, 60), True, 22, 14)),
                   ("display", (0, 30), Parts.display()), ("wheel", (100, 30), self.wheel(accent))]
        for name, (x, y), part in entries:
            self.img.blit(part, x, y)
            self.at[name] = (x, y, part.w, part.h)

    @staticmethod
    def track():
        img = Image(332, 12, (30, 32, 36))
        img.fill(2, 5, 330, 7, (90, 90, 90))
        for x in range(2, 331, 33):
            img.fill(x, 9, x + 1, 12, (120, 120, 120))
        return img

    @staticmethod
    def wheel(accent):
        img = Image(64, 64, (40, 42, 46))
        for y in range(64):
            for x in range(64):
                d = math.hypot(x - 30.5, y - 31.5)
                if d <= 23:
                    img.put(x, y, shade((90, 94, 104), int(20 - 30 * (x + y) / 63)))
                elif d <= 31:
                    img.put(x, y, shade(accent, -60 + int(8 * math.sin(math.atan2(y - 31.5, x - 30.5) * 12))))
        return img

    def bitmap(self, n, name):
        x, y, w, h = self.at[name]
        return "bitmap%d=kor_tparts.bmp,%d,%d,+%d,+%d" % (n, x, y, w, h)


def console_background():
    img = Image(CONSOLE_W, CONSOLE_H, (46, 48, 54))
    img.fill(0, 0, CONSOLE_W, 1, (90, 92, 100))
    img.fill(SCRUB_X, 0, SCRUB_X + 1, CONSOLE_H, (24, 24, 28))
    img.fill(SCRUB_X + 1, 1, CONSOLE_W, CONSOLE_H, (38, 40, 46))
    return img


# Section, column, rectangle, kind, caption. Kinds: display, label, button, small, lamp (their
# bitmap 1 off, 2 on), track (a filled bar), wheel (bitmap 1 a file of its own: knobs draw it
# whole), bar (no bitmap).
def console_layout():
    rows = [("RANGESTART_DISPLAY", 0, (4, 4, 100, 18), "display", None),
            ("RANGELENGTH_DISPLAY", 0, (108, 4, 100, 18), "display", None),
            ("RANGEEND_DISPLAY", 0, (212, 4, 100, 18), "display", None),
            ("CLOSE_BUTTON", 0, (316, 4, 20, 14), "small", "x"),
            ("TIMEFORMAT_DISPLAY", 0, (4, 25, 100, 12), "label", None),
            ("TIMEUNITS_DISPLAY", 0, (108, 25, 204, 12), "label", None),
            ("TIMEMENU_BUTTON", 0, (316, 24, 20, 14), "small", "u"),
            ("POSITION_CONTROL", 0, (4, 40, 332, 12), "track", None)]
    transport = ["REWIND_BUTTON", "FBWD_BUTTON", "STOP_BUTTON", "PLAY_BUTTON", "FFWD_BUTTON", "RECORD_BUTTON",
                 "LOOP_BUTTON", "SYNC_BUTTON"]
    captions = {"REWIND_BUTTON": "|<", "FBWD_BUTTON": "<<", "STOP_BUTTON": "Stop", "PLAY_BUTTON": "Play",
                "FFWD_BUTTON": ">>", "RECORD_BUTTON": "Rec", "LOOP_BUTTON": "Loop", "SYNC_BUTTON": "Sync",
                "PUNCH_BUTTON": "Punch", "PUNCHIN_BUTTON": "In", "PUNCHOUT_BUTTON": "Out", "MONITOR_BUTTON": "Mon",
                "MARKERMENU_BUTTON": "Mrk", "LASTRANGE_BUTTON": "Last"}
    for i, name in enumerate(transport):
        rows.append((name, 0, (4 + 42 * i, 56, 40, 14), "button", captions[name]))
    second = [("PUNCH_BUTTON", 0), ("PUNCHIN_BUTTON", 0), ("PUNCHOUT_BUTTON", 0), ("MONITOR_BUTTON", 0),
              ("MARKERMENU_BUTTON", 0), ("LASTRANGE_BUTTON", 0), ("STOREDRANGE_BUTTON", 0), ("STOREDRANGE_BUTTON", 1)]
    for i, (name, column) in enumerate(second):
        caption = captions.get(name, "F%d" % (column + 2))
        rows.append((name, column, (4 + 42 * i, 74, 40, 14), "button", caption))
    for column in range(12):
        rows.append(("MARKER_BUTTON", column, (4 + 24 * column, 92, 22, 14), "lamp", str(column + 1)))
    rows += [("SCRUBSECTION_BUTTON", 0, (316, 92, 20, 14), "small", "S"),
             ("SCRUBSECTION_WIDTH", 0, (SCRUB_X, 0, CONSOLE_W - SCRUB_X, 4), "bar", None),
             ("SCRUB_CONTROL", 0, (SCRUB_X + 18, 6, 64, 64), "wheel", None),
             ("SCRUBLEFT_BUTTON", 0, (SCRUB_X + 6, 74, 40, 14), "button", "<"),
             ("SCRUBRIGHT_BUTTON", 0, (SCRUB_X + 54, 74, 40, 14), "button", ">"),
             ("SMALLPLAY_BUTTON", 0, (SCRUB_X + 6, 92, 40, 14), "button", "Opt"),
             ("SMALLRECORD_BUTTON", 0, (SCRUB_X + 54, 92, 40, 14), "button", "RecD")]
    return rows


def transport_ini(accent):
    parts = ConsoleParts(accent)
    lines = ["; Transport console skin. Made by scripts/make_mixer_skin.py.", "[Dialog]",
             "bbox=0,0,%d,%d" % (CONSOLE_W, CONSOLE_H), "bitmap0=kor_console.bmp", "caption=0", "resize=1",
             "globaldrag=1", "textcolorRGBglobal=230,230,230", "textcolorRGBglobalinactive=150,150,150", ""]
    columns = {name: n for name, n in TRANSPORT}
    for section, column, rect, kind, caption in console_layout():
        lines.append("[%s]" % section)
        if columns[section] > 1:
            lines.append("column=%d" % column)
        lines.append("bbox=%d,%d,+%d,+%d" % rect)
        if kind == "display":
            lines += [parts.bitmap(0, "display"), "textcolorRGB=120,255,140"]
        elif kind == "label":
            lines += ["textcolorRGB=200,200,200", "textsize=1"]
        elif kind in ("button", "small", "lamp"):
            off, on = {"button": ("button0", "button1"), "small": ("small0", "small1"), "lamp": ("lamp0", "lamp1")}[kind]
            lines += [parts.bitmap(1, off), parts.bitmap(2, on), "textsize=1"]
        elif kind == "track":
            lines += ["fillcolorRGB=90,170,230"]
        elif kind == "wheel":
            lines += ["bitmap1=kor_wheel.bmp", "fillcolorRGB=255,150,150"]
        if caption:
            lines.append('text="%s"' % caption)
        lines.append("")
    return parts, lines


def write(path, lines):
    with open(path, 'w', newline='\r\n') as f:
        f.write("\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'resources', 'skins', 'default')
    os.makedirs(out, exist_ok=True)
    for name, colour in KNOBS:
        knob(colour).save_bmp(os.path.join(out, name))
    time_digits().save_bmp(os.path.join(out, 'kor_time.bmp'))
    parts = Parts()
    parts.img.save_bmp(os.path.join(out, 'kor_parts.bmp'))
    write(os.path.join(out, 'mixer.ini'), mixer_ini(parts, 240, ["head_width=40", "master_width=256"]))
    console, lines = transport_ini((230, 160, 60))
    console.img.save_bmp(os.path.join(out, 'kor_tparts.bmp'))
    ConsoleParts.wheel((230, 160, 60)).save_bmp(os.path.join(out, 'kor_wheel.bmp'))
    console_background().save_bmp(os.path.join(out, 'kor_console.bmp'))
    write(os.path.join(out, 'transport.ini'), lines)
    compact = os.path.join(out, 'Compact')
    os.makedirs(compact, exist_ok=True)
    write(os.path.join(compact, 'mixer.ini'), mixer_ini(parts, 96, ["head_width=32", "tracks_single=1"]))
    # The compact console: its own accent colour in its own part bitmap.
    console, lines = transport_ini((80, 170, 230))
    console.img.save_bmp(os.path.join(compact, 'kor_tparts.bmp'))
    write(os.path.join(compact, 'transport.ini'), lines)
    with open(os.path.join(out, 'vip.ini'), newline='') as f:
        vip = f.read()
    # The same header elements in cooler colours.
    vip = vip.replace("Default skin of the virtual-project view.", "Compact skin of the virtual-project view.")
    vip = vip.replace("trackselectcolor=255,0,0", "trackselectcolor=0,160,255")
    with open(os.path.join(compact, 'vip.ini'), 'w', newline='') as f:
        f.write(vip)


if __name__ == '__main__':
    main()
