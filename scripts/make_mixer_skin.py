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


BACK = (44, 46, 52)
ACCENT = (230, 160, 60)


class Parts:
    """One bitmap of every part image, packed in shelves; remembers where each lies. Buttons come
    in the sizes the layouts ask for, an off and an on face each."""

    W, H = 256, 512

    def __init__(self):
        self.img = Image(self.W, self.H, (0, 0, 0))
        self.at = {}
        self.x = self.y = self.row_h = 0
        for name, part in [("fader", self.fader_track()), ("meter0", self.meter((30, 50, 30))),
                           ("meter1", self.meter((60, 230, 80))), ("handle", self.handle()), ("thumb", self.handle(10, 12)),
                           ("surpan", self.surpan()), ("display", self.display()),
                           ("slider", self.slider())]:
            self.add(name, part)

    def image(self):
        """The bitmap cut to the rows in use."""
        used = self.y + self.row_h
        img = Image(self.W, used)
        img.px = self.img.px[:used]
        return img

    def add(self, name, part):
        if self.x + part.w > self.W:
            self.x, self.y, self.row_h = 0, self.y + self.row_h, 0
        assert self.y + part.h <= self.H, "the parts bitmap is full"
        self.img.blit(part, self.x, self.y)
        self.at[name] = (self.x, self.y, part.w, part.h)
        self.x += part.w
        self.row_h = max(self.row_h, part.h)

    def button(self, n, w, h, accent=ACCENT):
        """Bitmap lines n and n + 1 of a button face of w by h: off, then on."""
        for on in (0, 1):
            name = "button%d_%dx%d_%s" % (on, w, h, accent)
            if name not in self.at:
                self.add(name, self.face(accent if on else (70, 74, 80), bool(on), w, h))
        return [self.bitmap(n, "button0_%dx%d_%s" % (w, h, accent)), self.bitmap(n + 1, "button1_%dx%d_%s" % (w, h, accent))]

    @staticmethod
    def face(colour, on, w=40, h=14):
        img = Image(w, h)
        bevel(img, colour, on)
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

    @staticmethod
    def surpan():
        img = Image(40, 40, (16, 22, 30))
        img.fill(0, 0, 40, 1, (90, 100, 120))
        img.fill(0, 39, 40, 40, (90, 100, 120))
        img.fill(0, 0, 1, 40, (90, 100, 120))
        img.fill(39, 0, 40, 40, (90, 100, 120))
        img.fill(19, 4, 20, 36, (40, 50, 64))
        img.fill(4, 19, 36, 20, (40, 50, 64))
        return img

    def bitmap(self, n, name):
        x, y, w, h = self.at[name]
        return "bitmap%d=kor_parts.bmp,%d,%d,+%d,+%d" % (n, x, y, w, h)


GROUPS = ("GROUP_HEAD", "GROUP_TRACKS", "GROUP_MASTER", "GROUP_SURROUND", "GROUP_TAIL")
KNOB, KNOB_ROW = 32, 46      # a knob and the height of a row of knobs with their values below
LINE = 16                    # a row of buttons
LABEL = (200, 200, 200)


class Layout:
    """The sections of one layout file in the making: each element's rectangle and look."""

    def __init__(self, parts, track=None, width=0):
        self.parts, self.track, self.width, self.lines, self.done = parts, track, width, [], set()


    def section(self, name, column, columns, rect, kind, text=None, extra=()):
        self.done.add((name, column))
        lines = ["[%s]" % name]
        if self.track is not None:
            lines.append("track=%d" % self.track)
        if columns > 1:
            lines.append("column=%d" % column)
        x, y, w, h = rect
        lines.append("bbox=%d,%d,+%d,+%d" % rect)
        p = self.parts
        if kind == "fader":
            lines += [p.bitmap(0, "fader"), p.bitmap(1, "handle"), "textcolorRGB=230,230,230", "vbox=-4,152,28,164"]
        elif kind == "knob":
            stem = name.replace("MASTER_", "").replace("SURROUND_", "").replace("_KNOB", "").replace("_FADER", "")
            # A knob draws bitmap 1 whole under its mark.
            lines += ["bitmap1=%s" % KNOB_OF.get(stem, "knob_aux.bmp"), "textcolorRGB=230,230,230"]
        elif kind == "meter":
            lines += [p.bitmap(0, "meter0"), p.bitmap(1, "meter1")]
        elif kind == "display":
            lines += [p.bitmap(0, "display"), "textcolorRGB=120,255,140"]
        elif kind == "slider":
            lines += [p.bitmap(0, "slider"), p.bitmap(1, "thumb")]
        elif kind == "surpan":
            lines += [p.bitmap(0, "surpan"), "bbox2=2,2,38,38"]
        elif kind == "button":
            # Buttons show bitmap 1 when off and bitmap 2 when on.
            lines += p.button(1, w, h) + ["textsize=1"]
        elif kind == "label":
            lines += ["textcolorRGB=%d,%d,%d" % LABEL, "textsize=1"]
        elif kind == "hidden":
            pass
        if text is not None:
            lines.append('text="%s"' % text if text else "text=0")
        lines += list(extra)
        lines.append("")
        self.lines += lines

    def rest(self, table, at=(0, 0)):
        """Rows the layout has no place for (the skin's strip builder skips them): out of sight."""
        for name, columns in table:
            for c in range(columns):
                if (name, c) not in self.done and name not in GROUPS:
                    self.section(name, c, columns, (at[0], at[1], 0, 0), "hidden")


def strip_rows(w):
    """The rows of a track strip of width w, top down: each (height, [(section, column, kind,
    x, y, width, height, text)]), with the visual group's row height it makes up."""
    knobs = 4 if w >= 132 else 3
    pitch = (w - 8) // knobs if knobs == 4 else 29
    kx = [(w - (knobs - 1) * pitch - KNOB) // 2 + 4 + i * pitch for i in range(knobs)]
    half = (w - 6) // 2
    third = (w - 8) // 3
    quarter = (w - 10) // 4
    return kx, half, third, quarter, knobs


def track_strip(layout, w, shift, odd, single, y0=4):
    """A track strip w wide at x shift. Rows from the top: input, aux, effects, equalizer (the
    strip's hideable rows, in the order they fold), then pan and the main part: fader with its
    meters and switches, links, name, output. Answers the row heights and the strip's height."""
    L = layout
    kx, half, third, quarter, per = strip_rows(w)
    X = lambda x: x + shift

    def knob(name, column, columns, i, y, text=None):
        L.section(name, column, columns, (X(kx[i]), y, KNOB, KNOB), "knob", text)

    def knob_rows(items, y):
        for n, (name, column, columns) in enumerate(items):
            knob(name, column, columns, n % per, y + (n // per) * KNOB_ROW)
        return y + ((len(items) + per - 1) // per) * KNOB_ROW

    heights = {}
    y = y0
    # Input and monitoring.
    top = y
    L.section("TRACKINPUT_BUTTON", 0, 1, (X(3), y, third, 14), "button")
    L.section("TRACKINPUT2_BUTTON", 0, 1, (X(5 + third), y, third, 14), "button", "In 2")
    L.section("TRACKMONITORING_BUTTON", 0, 1, (X(7 + 2 * third), y, third, 14), "button", "Mon")
    y += LINE + 2
    heights["input_height"] = y - top
    # The aux sends, their destinations, the input gain and the aux routing.
    top = y
    if per == 4:
        y = knob_rows([("AUX_KNOB", c, 4) for c in range(4)], y)
        for c in range(4):
            L.section("AUX_DEST", c, 4, (X(3 + c * (quarter + 2)), y, quarter, 14), "button", "-")
        y += LINE
        knob("GAIN_FADER", 0, 1, 0, y)
        L.section("AUXROUTING_BUTTON", 0, 1, (X(kx[1]), y + 8, w - kx[1] - 4, 14), "button", "AUX routing")
        y += KNOB_ROW
    else:
        # Narrow: the gain and the routing take the knob rows' free places.
        y = knob_rows([("AUX_KNOB", c, 4) for c in range(4)] + [("GAIN_FADER", 0, 1)], y)
        L.section("AUXROUTING_BUTTON", 0, 1, (X(kx[2]), y - KNOB_ROW + 8, w - kx[2] - 2, 14), "button", "Rt")
        for c in range(4):
            L.section("AUX_DEST", c, 4, (X(3 + (c % 2) * (half + 2)), y + (c // 2) * LINE, half, 14), "button", "-")
        y += 2 * LINE
    heights["aux_height"] = y - top
    # Effects: plug-in slots with their menus, dynamics, distortion and delay.
    top = y
    for c in range(SLOTS):
        L.section("TRACK_PLUGINSLOT", c, 8, (X(3), y, w - 30, 14), "button")
        L.section("TRACK_PLUGINSLOT_MENU", c, 8, (X(w - 25), y, 22, 14), "button", "+")
        y += LINE
    y += 2
    y = knob_rows([("DYN_KNOB", 0, 1), ("DYNTHRESH_KNOB", 0, 1), ("DIST_KNOB", 0, 1), ("DELAY_KNOB", 0, 1),
                   ("DELAYLEN_KNOB", 0, 1)][:per + (1 if per == 4 else 2)], y)
    if per == 4:
        # The delay length shares its row with the effect switches.
        y -= KNOB_ROW
        knob("DELAYLEN_KNOB", 0, 1, 0, y)
        bw = (w - kx[1] - 6) // 2
        for n, (name, text) in enumerate([("DYN_BUTTON", "Dyn"), ("DIST_BUTTON", "Dist"), ("DELAY_BUTTON", "Delay"),
                                          ("TRACKFXPAGE_BUTTON", "FX")]):
            L.section(name, 0, 1, (X(kx[1] + (n % 2) * (bw + 2)), y + (n // 2) * LINE, bw, 14), "button", text)
        y += KNOB_ROW
    else:
        for n, (name, text) in enumerate([("DYN_BUTTON", "Dyn"), ("DIST_BUTTON", "Dist"), ("DELAY_BUTTON", "Dly"),
                                          ("TRACKFXPAGE_BUTTON", "FX")]):
            L.section(name, 0, 1, (X(3 + n * (quarter + 2)), y, quarter, 14), "button", text)
        y += LINE + 2
    heights["fx_height"] = y - top
    # Equalizer: the gains, the frequencies, the switch.
    top = y
    y = knob_rows([("EQ_KNOB", c, 4) for c in range(4)] + [("EQFREQ_KNOB", c, 4) for c in range(4)], y)
    if per == 4:
        L.section("EQ_BUTTON", 0, 1, (X(3), y, w - 6, 14), "button", "EQ")
        y += LINE + 2
    else:
        L.section("EQ_BUTTON", 0, 1, (X(kx[2]), y - KNOB_ROW + 8, w - kx[2] - 2, 14), "button", "EQ")
    heights["eq_height"] = y - top
    # Pan, or the surround display in its place for a surround-panned track.
    px = (w - KNOB) // 2
    L.section("PAN_KNOB", 0, 1, (X(px), y, KNOB, KNOB), "knob")
    L.section("SURPAN_DISPLAY", 0, 1, (X((w - 40) // 2), y - 2, 40, 40), "surpan")
    y += KNOB_ROW
    # The fader with its meters on the strip's outer side, the switches towards the pair's middle.
    inner = not single and not odd
    fx_ = 6 if not odd or single else w - 30
    mx = fx_ + 28 if not odd or single else fx_ - 16
    L.section("VOLUME_FADER", 0, 1, (X(fx_), y, 24, 150), "fader")
    L.section("TRACK_PEAKMETER", 0, 2, (X(mx), y, 6, 150), "meter")
    L.section("TRACK_PEAKMETER", 1, 2, (X(mx + 8), y, 6, 150), "meter")
    bx = 52 if not odd or single else 4
    bw = w - 56
    L.section("CLIP_BUTTON", 0, 1, (X(bx), y, bw, 14), "button", "Clip")
    L.section("TRACK_PEAKMETER_TYPE", 0, 1, (X(bx), y + LINE, bw, 14), "button", "Peak")
    switches = [("MUTE_BUTTON", "STATICTEXT_MUTE", "Mute"), ("SOLO_BUTTON", "STATICTEXT_SOLO", "Solo"),
                ("AUTO_BUTTON", "STATICTEXT_AUTO", "Auto"), ("DIRX_BUTTON", "STATICTEXT_DIRX", "DirX")]
    sy = y + 2 * LINE + 8
    for n, (button, text, caption) in enumerate(switches):
        by = sy + n * (LINE + 4)
        if single:
            # One strip per place: the switches say what they are themselves.
            L.section(button, 0, 1, (X(bx), by, bw, 14), "button", caption)
            L.section(text, 0, 1, (X(0), 0, 0, 0), "hidden")
        elif not odd:
            # The even strip's captions stand between the pair's switches and serve both.
            L.section(button, 0, 1, (X(w - 48), by, 22, 14), "button")
            L.section(text, 0, 1, (X(w - 24), by + 1, 48, 12), "label", extra=["textoptions=2"])
        else:
            L.section(button, 0, 1, (X(26), by, 22, 14), "button")
    y += 166
    # Links: a pair's link in the middle of the pair, the second link and the name below.
    if not single:
        if odd:
            L.section("TRACKLINK_BUTTON", 0, 1, (X(-22), y - 40, 44, 14), "button")
        L.section("TRACKLINK2_BUTTON", 0, 1, (X(-22 if odd else w - 22), y - 22, 44, 14), "button", "Link")
    else:
        L.section("TRACKLINK_BUTTON", 0, 1, (X(3), y, half, 14), "button")
        L.section("TRACKLINK2_BUTTON", 0, 1, (X(5 + half), y, half, 14), "button", "Link")
        y += LINE
    L.section("TRACKINFO_BUTTON", 0, 1, (X(3), y, w - 34, 16), "button")
    L.section("TRACKINFO2_BUTTON", 0, 1, (X(w - 29), y, 26, 16), "button")
    y += 18
    L.section("TRACKDEST_BUTTON", 0, 1, (X(3), y, w - 34, 14), "button")
    L.section("TRACKROUTING_BUTTON", 0, 1, (X(w - 29), y, 26, 14), "button", "FX")
    L.section("TRACKBOUNCING_BUTTON", 0, 1, (X(0), 0, 0, 0), "hidden")
    y += LINE + 2
    return heights, y


SLOTS = 2     # plug-in slots shown per strip


def head_group(L, rows):
    """The row captions beside the strips' rows."""
    for name, y, text in rows:
        L.section(name, 0, 1, (2, y, L.width - 4, 12), "label", text)


def master_group(L, w, fader_top):
    """The master strip: equalizer, effects, plug-in slots, aux returns; at the foot, level
    with the strips' faders, the faders and meters with the output beside them."""
    y = 4
    L.section("STATICTEXT_MASTEREQ", 0, 1, (4, y, w - 8, 12), "label", extra=["textoptions=2"])
    y += 14
    for c in range(4):
        L.section("MASTER_EQ_KNOB", c, 4, (8 + c * 34, y, KNOB, KNOB), "knob")
        L.section("MASTER_EQFREQ_KNOB", c, 4, (8 + (c + 4) * 34, y, KNOB, KNOB), "knob")
    y += KNOB_ROW
    L.section("MASTER_EQ_BUTTON", 0, 1, (4, y, 64, 14), "button", "EQ")
    y += LINE + 2
    L.section("STATICLINE_MASTER", 0, 3, (4, y, w - 8, 1), "label")
    y += 4
    # The master effects: a caption, a knob where it has one, its switch and its editor.
    effects = [("STATICTEXT_MASTERCOMP", "MASTER_COMPRESS_KNOB", "MASTER_COMPRESSOR_BUTTON", "MASTER_COMPRESSOR_EDIT"),
               ("STATICTEXT_MASTERLIMITER", "MASTER_LIMITER_KNOB", "MASTER_LIMTER_BUTTON", "MASTER_LIMTER_EDIT"),
               ("STATICTEXT_MASTERFFT", "MASTER_FFT_KNOB", "MASTER_FFT_BUTTON", "MASTER_FFT_EDIT"),
               ("STATICTEXT_MASTERSTEREO", "MASTER_STE_KNOB", "MASTER_STE_BUTTON", None),
               ("STATICTEXT_MASTERDEHISS", None, "MASTER_DEHISSER_BUTTON", "MASTER_DEHISSER_EDIT"),
               (None, "MASTER_DISTORTION_KNOB", "MASTER_DISTORTION_BUTTON", "MASTER_DISTORTION_EDIT")]
    cw = (w - 8) // 3
    for n, (text, knob, button, edit) in enumerate(effects):
        x, ey = 4 + (n % 3) * cw, y + (n // 3) * (14 + KNOB_ROW)
        if text:
            L.section(text, 0, 1, (x, ey, cw - 2, 12), "label", extra=["textoptions=2"])
        if knob:
            L.section(knob, 0, 1, (x + 8, ey + 14, KNOB, KNOB), "knob")
        L.section(button, 0, 1, (x + 44, ey + 14, cw - 48, 14), "button", "Dist" if not text else "On")
        if edit:
            L.section(edit, 0, 1, (x + 44, ey + 14 + LINE, cw - 48, 14), "button", "Edit")
    y += 2 * (14 + KNOB_ROW)
    bw = (w - 12) // 3
    for n, (name, text) in enumerate([("MASTER_AMPSIM_BUTTON", "Amp Sim"), ("MASTER_ROOMSIM_BUTTON", "Room Sim"),
                                      ("MASTER_VOCODER_BUTTON", "Vocoder")]):
        L.section(name, 0, 1, (4 + n * (bw + 2), y, bw, 14), "button", text)
    y += LINE + 2
    L.section("STATICLINE_MASTER", 1, 3, (4, y, w - 8, 1), "label")
    y += 4
    # Plug-in slots, two in a row.
    L.section("STATICTEXT_MASTERDIRX", 0, 1, (4, y, 40, 12), "label")
    L.section("MASTER_DIRX_BUTTON", 0, 1, (46, y - 1, 40, 14), "button", "On")
    y += LINE
    sw = (w - 10) // 2
    for c in range(8):
        x = 4 + (c % 2) * (sw + 2)
        L.section("MASTER_PLUGINSLOT", c, 8, (x, y + (c // 2) * LINE, sw - 22, 14), "button")
        L.section("MASTER_PLUGINSLOT_MENU", c, 8, (x + sw - 20, y + (c // 2) * LINE, 20, 14), "button", "+")
    y += 4 * LINE + 2
    L.section("STATICLINE_MASTER", 2, 3, (4, y, w - 8, 1), "label")
    y += 4
    # Master aux returns: a knob, its plug-in and external switches with their captions.
    L.section("STATICTEXT_MASTERAUX", 0, 1, (4, y, w - 8, 12), "label", "AUX returns")
    y += 14
    for c in range(2):
        x = 4 + c * (w // 2)
        L.section("MASTER_AUX_KNOB", c, 2, (x + 4, y, KNOB, KNOB), "knob")
        L.section("STATICTEXT_MASTERAUXDIRX", c, 2, (x + 40, y + 1, 30, 12), "label", "DirX")
        L.section("MASTER_AUXDIRX_BUTTON", c, 2, (x + 72, y, 40, 14), "button", "On")
        L.section("STATICTEXT_MASTERAUXEXT", c, 2, (x + 40, y + 17, 30, 12), "label", "Ext")
        L.section("MASTER_AUXEXT_BUTTON", c, 2, (x + 72, y + 16, 40, 14), "button", "On")
    y += KNOB_ROW
    for n, (name, text) in enumerate([("AUXMUTE_BUTTON", "AUX mute"), ("AUXINFO", "AUX info")]):
        L.section(name, 0, 1, (4 + n * (bw + 2), y, bw, 14), "button", text)
    y += LINE + 4
    assert y <= fader_top, "the master's upper part reaches its faders"
    fy = fader_top
    L.section("MASTER_VOLUME_FADER", 0, 2, (6, fy, 24, 150), "fader")
    L.section("MASTER_VOLUME_FADER", 1, 2, (36, fy, 24, 150), "fader")
    L.section("MASTER_PEAKMETER", 0, 2, (64, fy, 6, 150), "meter")
    L.section("MASTER_PEAKMETER", 1, 2, (72, fy, 6, 150), "meter")
    rx, rw = 84, w - 88
    half = (rw - 2) // 2
    rows = [[("MASTER_TRACKLINK_BUTTON", None, half), ("MASTER_NORM_BUTTON", None, half)],
            [("MASTER_MONO", "Mono", half), ("MASTER_BOUNCING", "Bounce", half)],
            [("STATICTEXT_PEAK", 0, 40), ("PEAK_DISPLAY", 0, rw - 42)],
            [("STATICTEXT_PEAK", 1, 40), ("PEAK_DISPLAY", 1, rw - 42)],
            [("MIXTOFILE_BUTTON", "Mix to file", half), ("MIXTONAME_BUTTON", "File name", half)],
            [("MASTER_INFO_BUTTON", "Devices", half), None],
            [("MASTER_DESTINATION", None, rw)], [("MASTER_ROUTING", None, rw)]]
    for n, row in enumerate(rows):
        x = rx
        for item in row:
            if not item:
                continue
            name, text, bw_ = item
            column, caption = (text, None) if isinstance(text, int) else (0, text)
            columns = 2 if name in ("STATICTEXT_PEAK", "PEAK_DISPLAY") else 1
            kind = "label" if name.startswith("STATIC") else "button"
            extra = ["textcolorRGB=120,255,140"] if name == "PEAK_DISPLAY" else []
            L.section(name, column, columns, (x, fy + n * 20, bw_, 14), kind, caption, extra)
            x += bw_ + 2
    return fy + 166


def surround_group(L, w, fader_top):
    """The six output channels in columns: the equalizer's bands, limiter, delay; name, solo,
    meter and fader at the foot; the surround-wide switches between."""
    cw = (w - 4) // 6
    for c in range(6):
        x = 2 + c * cw
        kx = x + (cw - KNOB) // 2 + 3
        y = 4
        for b in range(4):
            if not (c == 5 and b == 2):
                L.section("SURROUND_EQ_KNOB", c + 8 * b, 24, (kx, y, KNOB, KNOB), "knob")
            y += KNOB_ROW
        L.section("SURROUND_LIMITER_KNOB", c, 6, (kx, y, KNOB, KNOB), "knob")
        L.section("SURROUND_DELAY_KNOB", c, 6, (kx, y + KNOB_ROW, KNOB, KNOB), "knob")
        L.section("STATICTEXT_SURTRACK", c, 6, (x, fader_top - 34, cw - 2, 12), "label", extra=["textoptions=2"])
        L.section("SURROUND_SOLO_BUTTON", c, 6, (x + 2, fader_top - 20, cw - 6, 14), "button", "Solo")
        L.section("SURROUND_VOLUME_FADER", c, 6, (x + 3, fader_top, 24, 150), "fader")
        L.section("SURROUND_PEAKMETER", c, 6, (x + 30, fader_top, 6, 150), "meter")
    y = 4 + 6 * KNOB_ROW + 4
    L.section("STATICTEXT_SURDIRX", 0, 1, (4, y + 1, 40, 12), "label")
    bw = (w - 54) // 4
    for t, text in enumerate(["Front", "Rear", "LFE", "Center"]):
        L.section("SURROUND_DIRX_BUTTON", t, 4, (46 + t * (bw + 2), y, bw, 14), "button", text)
    y += LINE
    L.section("STATICTEXT_SURFILTER", 0, 1, (4, y + 1, 40, 12), "label")
    L.section("SURROUND_FFT_BUTTON", 0, 1, (46, y, bw, 14), "button", "FFT")
    L.section("SURROUND_LINK_BUTTON", 0, 1, (48 + bw, y, bw, 14), "button")
    L.section("SURROUND_NORM_BUTTON", 0, 1, (50 + 2 * bw, y, bw, 14), "button", "Norm")
    L.section("SURROUND_INFO_BUTTON", 0, 1, (52 + 3 * bw, y, bw, 14), "button")
    y += LINE
    assert y <= fader_top - 34, "the surround knobs reach the faders"
    L.section("STATICTEXT_SURSOLO", 0, 1, (4, fader_top - 20, 0, 0), "hidden")


def tail_group(L, w):
    """The whole-mix buttons under captions: transport and windows, the row hiding, resets,
    mute and solo states with grouping, setups, the input level, then the snapshots."""
    bw = (w - 10) // 2
    qw = (w - 14) // 4
    y = 4

    def caption(text):
        # The tail has no caption elements: a gap parts the kinds of button, their own
        # captions say what they are.
        nonlocal y
        y += 6

    def row(*items):
        nonlocal y
        for n, item in enumerate(items):
            if item:
                L.section(item[0], 0, 1, (4 + n * (bw + 2), y, bw, 14), "button", item[1])
        y += LINE

    row(("PLAY_BUTTON", "Play/Stop"), ("OSCI", "Osci"))
    row(("HELP", "Help"), ("RECORDAUTO_BUTTON", "Rec. Auto"))
    row(("SURROUND_BUTTON", "5.1 Surr."), ("MULTICARD_BUTTON", "Multicard"))
    y += 2
    caption("Hide")
    row(("HIDEINPUT_BUTTON", "Hide In"), ("HIDEEQ_BUTTON", "Hide EQ"))
    row(("HIDEAUX_BUTTON", "Hide AUX"), ("HIDEAUX2_BUTTON", "Hide AUX2"))
    row(("HIDEFX_BUTTON", "Hide FX"), ("HIDEFX2_BUTTON", "Hide FX 2"))
    row(("HIDETRACKS_BUTTON", "Hide Trk"), ("HIDEMASTER_BUTTON", "Hide Mst"))
    y += 2
    caption("Reset")
    row(("EQRESET_BUTTON", "Reset EQ"), ("FXRESET_BUTTON", "Reset FX"))
    row(("AUXRESET_BUTTON2", None), ("FXMUTE_BUTTON", "FX mute"))
    row(("STEREORESET_BUTTON", "Stereo"), ("MONORESET_BUTTON", "Mono"))
    row(("PEAKRESET", "Peak Reset"), None)
    y += 2
    caption("Mute / Solo")
    row(("MUTESTATE_BUTTON", "Mutes"), ("SOLOSTATE_BUTTON", "Solos"))
    row(("GROUP_BUTTON", "Group"), ("UNGROUP_BUTTON", "Ungroup"))
    y += 2
    caption("Setup")
    row(("LOADSETUP_BUTTON", "Load Set."), ("SAVESETUP_BUTTON", "Save Set."))
    row(("MIXER_SETUP", "Setup"), ("MIXER_PRESET", "Presets"))
    y += 2
    caption("Input level")
    for c, text in enumerate(["0dB", "-6", "-12", "-18"]):
        L.section("INPUTDB_RADIOBUTTON", c, 4, (4 + c * (qw + 2), y, qw, 14), "button", text)
    y += LINE + 2
    caption("Snapshots")
    for c in range(8):
        L.section("SNAPSHOT_BUTTON", c, 8, (4, y, 20, 14), "button", str(c + 1))
        L.section("SNAPSHOT_NAME", c, 8, (26, y, w - 30, 14), "button", extra=["textcolorRGB=120,255,140"])
        y += LINE
    y += 2
    caption("Views")
    for c in range(4):
        L.section("SNAPSHOT_SCREEN", c, 4, (4 + c * (qw + 2), y, qw, 14), "button", "V%d" % (c + 1))
    return y + LINE


def mixer_ini(parts, track_width, head_width, master_width, tail_width, single):
    # With pairs a strip place holds both tracks: the odd track's controls sit in the right half.
    width = track_width if single else track_width // 2
    strips = []
    for track in (0, 1):
        L = Layout(parts, track)
        heights, track_height = track_strip(L, width, width if track == 1 and not single else 0, track == 1, single)
        L.rest(TRACK)
        strips.append(L)
    aux_top = 4 + heights["input_height"]
    fx_top = aux_top + heights["aux_height"]
    eq_top = fx_top + heights["fx_height"]
    pan_top = eq_top + heights["eq_height"]
    fader_top = pan_top + KNOB_ROW
    head = Layout(parts, width=head_width)
    head_group(head, [("STATICTEXT_AUX1", aux_top + 10, "AUX"), ("STATICTEXT_AUX2", aux_top + KNOB_ROW + 2, "Send"),
                      ("STATICTEXT_DYN", fx_top + SLOTS * LINE + 12, "Dyn"),
                      ("STATICTEXT_DELAY", fx_top + SLOTS * LINE + 12 + KNOB_ROW, "Delay"),
                      ("STATICTEXT_EQ", eq_top + 10, "EQ"), ("STATICTEXT_PAN", pan_top + 10, "Pan"),
                      ("STATICTEXT_VOLUME", fader_top + 60, "Vol")])
    master = Layout(parts)
    master_h = master_group(master, master_width, fader_top)
    surround = Layout(parts)
    surround_group(surround, master_width, fader_top)
    tail = Layout(parts)
    tail_h = tail_group(tail, tail_width)
    mixer_height = max(track_height + 20, master_h + 20, tail_h + 4)
    # The scroll controls under the strips (the bar grows with the places shown).
    places = 8 if single else 4
    scroll = Layout(parts)
    sy = mixer_height - 17
    scroll.section("SCROLL_LEFT", 0, 1, (head_width + 2, sy, 20, 14), "button", "<")
    scroll.section("SCROLL_BAR", 0, 1, (head_width + 24, sy + 1, places * track_width - 48, 12), "slider")
    scroll.section("SCROLL_RIGHT", 0, 1, (head_width + places * track_width - 22, sy, 20, 14), "button", ">")
    rest = Layout(parts)
    rest.done = head.done | master.done | surround.done | tail.done | scroll.done
    rest.rest(MASTER)

    dialog = ["head_width=%d" % head_width] + (["tracks_single=1"] if single else []) + [
        "track_width=%d" % track_width, "master_width=%d" % master_width, "surmaster_width=%d" % master_width,
        "tail_width=%d" % tail_width, "mixer_height=%d" % mixer_height, "track_height=%d" % track_height,
        "input_height=%d" % heights["input_height"], "aux_height=%d" % heights["aux_height"], "aux_height2=0",
        "fx_height=%d" % heights["fx_height"], "fx_height2=0", "eq_height=%d" % heights["eq_height"],
        "visible_trackpluginslots=%d" % SLOTS, "visible_masterdirectxslots=8"]
    lines = ["; Mixer skin. Made by scripts/make_mixer_skin.py.", "[dialog]"] + dialog + [
        "bitmap0=kor_back.bmp", "backgroundmode=tiled", "caption=1", "globaldrag=0",
        "textcolorRGBglobal=230,230,230", "textcolorRGBglobalinactive=150,150,150", "frames=1",
        "clr_value=240,240,240", "clr_knobmark=220,220,220", "clr_knobmarkdef=80,80,80", "paint_selections=2", ""]
    for L in strips:
        lines += L.lines
    master_x = head_width + places * track_width
    groups = [("GROUP_HEAD", (0, 0, head_width, mixer_height), head),
              ("GROUP_TRACKS", (head_width, 0, places * track_width, track_height), None),
              ("GROUP_MASTER", (master_x, 0, master_width, mixer_height), master),
              ("GROUP_SURROUND", (master_x, 0, master_width, mixer_height), surround),
              ("GROUP_TAIL", (master_x + master_width, 0, tail_width, mixer_height), tail)]
    for name, rect, L in groups:
        lines += ["[%s]" % name, "bbox=%d,%d,+%d,+%d" % rect, ""]
        if L:
            lines += L.lines
    return lines + scroll.lines + rest.lines


# The console: a main area of 340 and a scrub section of 100 pixels beside it.
CONSOLE_W, CONSOLE_H, SCRUB_X = 440, 112, 340


class ConsoleParts:
    """The console's own part bitmap "kor_tparts.bmp" and its background "kor_console.bmp"."""

    def __init__(self, accent):
        self.img = Image(400, 120, (0, 0, 0))
        self.at = {}
        entries = [("track", (0, 0), self.track()), ("thumb", (340, 0), Parts.handle(10, 12)),
                   ("button0", (0, 14), Parts.face((70, 74, 80), False)),
                   ("button1", (40, 14), Parts.face(accent, True)),
                   ("small0", (80, 14), Parts.face((70, 74, 80), False, 20, 14)),
                   ("small1", (100, 14), Parts.face(accent, True, 20, 14)),
                   ("lamp0", (120, 14), Parts.face((60, 40, 40), False, 22, 14)),
                   ("lamp1", (142, 14), Parts.face((240, 70, 60), True, 22, 14)),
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


def clipboard_buttons():
    """The copy and paste buttons of effect settings, named by their captions: up (U), down
    (D) and, for paste, disabled (X). Copy shows two sheets, paste a sheet on a board."""
    w, h = 24, 18

    def sheet(img, x, y, paper, ink):
        img.fill(x, y, x + 8, y + 10, paper)
        for yy in (y + 3, y + 5, y + 7):
            img.fill(x + 2, yy, x + 6, yy + 1, ink)

    def face(pressed, draw, colours):
        img = Image(w, h)
        bevel(img, (88, 92, 98), pressed)
        d = 1 if pressed else 0
        draw(img, d, *colours)
        return img

    def copy(img, d, paper, ink, board):
        sheet(img, 5 + d, 3 + d, shade(paper, -40), ink)
        sheet(img, 10 + d, 5 + d, paper, ink)

    def paste(img, d, paper, ink, board):
        img.fill(6 + d, 3 + d, 18 + d, 16 + d, board)
        img.fill(10 + d, 2 + d, 14 + d, 4 + d, shade(board, 60))
        sheet(img, 8 + d, 5 + d, paper, ink)

    live = ((235, 235, 235), (60, 64, 70), (150, 110, 60))
    grey = ((150, 150, 150), (110, 110, 110), (115, 115, 115))
    return {
        'AMCOPYU': face(False, copy, live), 'AMCOPYD': face(True, copy, live),
        'AMPASTEU': face(False, paste, live), 'AMPASTED': face(True, paste, live),
        'AMPASTEX': face(False, paste, grey),
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'resources', 'skins', 'default')
    os.makedirs(out, exist_ok=True)
    for name, colour in KNOBS:
        knob(colour).save_bmp(os.path.join(out, name))
    time_digits().save_bmp(os.path.join(out, 'kor_time.bmp'))
    for name, img in clipboard_buttons().items():
        img.save_bmp(os.path.join(out, name + '.bmp'))
    parts = Parts()
    default = mixer_ini(parts, 280, 40, 280, 124, False)
    compact_lines = mixer_ini(parts, 96, 32, 280, 124, True)
    parts.image().save_bmp(os.path.join(out, 'kor_parts.bmp'))
    # The mixer's background, tiled on its 95-pixel grid.
    Image(95, 95, BACK).save_bmp(os.path.join(out, 'kor_back.bmp'))
    write(os.path.join(out, 'mixer.ini'), default)
    console, lines = transport_ini((230, 160, 60))
    console.img.save_bmp(os.path.join(out, 'kor_tparts.bmp'))
    ConsoleParts.wheel((230, 160, 60)).save_bmp(os.path.join(out, 'kor_wheel.bmp'))
    console_background().save_bmp(os.path.join(out, 'kor_console.bmp'))
    write(os.path.join(out, 'transport.ini'), lines)
    compact = os.path.join(out, 'Compact')
    os.makedirs(compact, exist_ok=True)
    write(os.path.join(compact, 'mixer.ini'), compact_lines)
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
