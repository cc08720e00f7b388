#!/usr/bin/env python3
"""Writes the convolution effects' standard samples into the data folder: the room
simulator's standard impulse response ("fx-preset/RoomSim/Standard-Impulseresponse.wav",
shaped noise) and the amp simulation's speaker responses ("fx-preset/AmpSim/va_*.wav",
designed cabinet filters). Seeded, so every run writes the same bytes.

usage: make_room_samples.py [data folder]   (default: $KORAVANT_DATA_DIR, else the
       user's data folder $XDG_DATA_HOME/koravant or ~/.local/share/koravant)
"""
import math
import os
import random
import struct
import sys

RATE = 44100


def write_float_wave(path, channels, rate):
    frames = len(channels[0])
    data = bytearray()
    for i in range(frames):
        for ch in channels:
            data += struct.pack("<f", ch[i])
    # IEEE float: the 18-byte format chunk and the frame count in "fact"
    fmt = b"fmt " + struct.pack("<IHHIIHHH", 18, 3, len(channels), rate, rate * 4 * len(channels),
                                4 * len(channels), 32, 0)
    fact = b"fact" + struct.pack("<II", 4, frames)
    body = b"WAVE" + fmt + fact + b"data" + struct.pack("<I", len(data))
    head = b"RIFF" + struct.pack("<I", len(body) + len(data)) + body
    os.makedirs(os.path.dirname(path), exist_ok=True)
    aside = path + ".part"
    with open(aside, "wb") as f:
        f.write(head + bytes(data))
    os.replace(aside, path)


def hall(seconds=2.0, rt60=1.6, seed=48):
    """Stereo noise decaying by 60 dB in rt60, darker as it decays, after a few early
    reflections; peak 0.5."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    out = []
    for side in range(2):
        ch = [0.0] * n
        ch[0] = 1.0
        for k in range(12):
            at = int(RATE * (0.004 + 0.006 * k + 0.002 * rng.random()))
            ch[at] += (0.7 - 0.05 * k) * (1 if rng.random() < 0.5 else -1)
        low = 0.0
        start = int(0.01 * RATE)
        for i in range(start, n):
            t = i / RATE
            # one-pole low-pass closing from about 12 kHz to 2 kHz over the decay
            cut = 12000.0 - 10000.0 * min(t / seconds, 1.0)
            a = math.exp(-2 * math.pi * cut / RATE)
            low = (1 - a) * rng.uniform(-1, 1) + a * low
            ch[i] += 0.6 * low * 10 ** (-3 * t / rt60)
        # a short fade-out so the response ends in silence
        fade = int(0.05 * RATE)
        for i in range(fade):
            ch[n - 1 - i] *= i / fade
        peak = max(abs(v) for v in ch)
        out.append([0.5 * v / peak for v in ch])
    return out


def biquad(x, kind, f, q, gain_db=0.0):
    w = 2 * math.pi * f / RATE
    cw, sw = math.cos(w), math.sin(w)
    alpha = sw / (2 * q)
    a_ = 10 ** (gain_db / 40)
    if kind == "hp":
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == "lp":
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    else:  # peak
        b = [1 + alpha * a_, -2 * cw, 1 - alpha * a_]
        a = [1 + alpha / a_, -2 * cw, 1 - alpha / a_]
    b = [v / a[0] for v in b]
    a = [v / a[0] for v in a]
    y, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    for v in x:
        o = b[0] * v + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2
        x2, x1, y2, y1 = x1, v, y1, o
        y.append(o)
    return y


# (name, high-pass Hz, low-pass Hz, resonance Hz, resonance dB, presence Hz, presence dB)
SPEAKERS = [
    ("Closed 1x12", 90, 4800, 120, 4.0, 2200, 3.0),
    ("Closed 2x12", 80, 5000, 110, 5.0, 2500, 2.0),
    ("Closed 4x12", 70, 5200, 100, 6.0, 2800, 2.5),
    ("Open 1x12", 110, 5600, 140, 2.0, 2000, 4.0),
    ("Open 2x10", 130, 6200, 160, 2.0, 3000, 3.0),
]


def speaker(hp, lp, res, res_db, pres, pres_db, frames=2048):
    x = [0.0] * frames
    x[0] = 1.0
    y = biquad(x, "hp", hp, 0.8)
    y = biquad(y, "peak", res, 1.5, res_db)
    y = biquad(y, "peak", pres, 1.2, pres_db)
    y = biquad(y, "lp", lp, 0.7)
    y = biquad(y, "lp", lp * 1.2, 0.6)
    peak = max(abs(v) for v in y)
    return [0.5 * v / peak for v in y]


def main():
    if len(sys.argv) > 1:
        data = sys.argv[1]
    else:
        data = os.environ.get("KORAVANT_DATA_DIR") or os.path.join(
            os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share"), "koravant")
    presets = os.path.join(data, "fx-preset")
    write_float_wave(os.path.join(presets, "RoomSim", "Standard-Impulseresponse.wav"), hall(), RATE)
    for name, *shape in SPEAKERS:
        mono = speaker(*shape)
        write_float_wave(os.path.join(presets, "AmpSim", "va_%s.wav" % name), [mono], RATE)


if __name__ == "__main__":
    main()
