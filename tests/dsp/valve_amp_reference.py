#!/usr/bin/env python3
"""The valve amplifier's amplifier stage computed independently in double precision.

usage: valve_amp_reference.py IN OUT model low mid high distortion volume bright speaker_off in_db out_db
IN holds interleaved stereo float32 frames on the 16-bit scale, OUT receives the same.
Filter taps are rounded to float32 as the program stores them.
"""
import math
import struct
import sys

MODELS = [
    # drive offset, output offset, shape4..shape0, low, mid, high, drive, volume, voice, tone freqs
    (-34, 35, (-7.22343998e-07, -0.0001733752, -0.000395740004, 1.45076799, 0.0725999996),
     (-6, 6), (-16, 0), (-20, 20), (-20, 20), (-30, 15), (10, 250, 0.6), (100, 550, 4000)),
    (-52, 50, (2.37424004e-07, -6.20639985e-05, -0.000784019998, 1.19749701, 0.358649999),
     (-3, 10), (-20, -4), (-20, 25), (-10, 10), (-30, 15), (0, 250, 0.6), (20, 300, 4000)),
    (-27, 33, (-4.18360003e-07, -9.38684025e-05, -0.00297285989, 1.32928002, 6.76765013),
     (-10, 10), (-6, 0), (-20, 25), (-20, 20), (-30, 15), (3, 400, 0.4), (25, 150, 4000)),
    (-53, 43, (-2.7808801e-07, -8.59588035e-05, -0.00257302006, 1.22355998, 5.27150011),
     (-3, 25), (-12, 0), (-20, 25), (-10, 10), (-30, 15), (10, 700, 1), (40, 500, 4000)),
    (-72, 70, (0, 0, 0, 1, 0), (-10, 10), (-20, 10), (-20, 25), (-20, 20), (-30, 15), (0, 250, 0.6), (80, 700, 3000)),
]


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def peak(g, f, q):
    k = math.tan(math.pi / 2 * f)
    v = 10 ** (abs(g) / 20)
    if g > 0:
        d = 1 + k / q + k * k
        b = (1 + v * k / q + k * k, 2 * (k * k - 1), 1 - v * k / q + k * k)
        a = (2 * (k * k - 1), 1 - k / q + k * k)
    else:
        d = 1 + v * k / q + k * k
        b = (1 + k / q + k * k, 2 * (k * k - 1), 1 - k / q + k * k)
        a = (2 * (k * k - 1), 1 - v * k / q + k * k)
    return [f32(x / d) for x in b], [f32(x / d) for x in a]


def high_shelf(g, f):
    # Unity below the corner, 10^(g/20) above it.
    k = math.tan(math.pi / 2 * f)
    v = 10 ** (abs(g) / 20)
    r2 = math.sqrt(2)
    if g > 0:
        d = 1 + r2 * k + k * k
        b = (v + math.sqrt(2 * v) * k + k * k, 2 * (k * k - v), v - math.sqrt(2 * v) * k + k * k)
        a = (2 * (k * k - 1), 1 - r2 * k + k * k)
        return [f32(x / d) for x in b], [f32(x / d) for x in a]
    d = v + math.sqrt(2 * v) * k + k * k
    di = 1 + math.sqrt(2 / v) * k + k * k / v
    b = (1 + r2 * k + k * k, 2 * (k * k - 1), 1 - r2 * k + k * k)
    a = (2 * (k * k / v - 1), 1 - math.sqrt(2 / v) * k + k * k / v)
    return [f32(x / d) for x in b], [f32(x / di) for x in a]


def iir(b, a, x):
    """b: numerator, a: denominator without its leading 1."""
    xs = [0.0] * len(b)
    ys = [0.0] * len(a)
    out = []
    for v in x:
        xs = [v] + xs[:-1]
        y = sum(bi * xi for bi, xi in zip(b, xs)) - sum(ai * yi for ai, yi in zip(a, ys))
        ys = [y] + ys[:-1]
        out.append(y)
    return out


LOWPASS_B = [0.0051917, 0.0066824, 0.0170997, 0.0191027, 0.0241596, 0.0191027, 0.0170997, 0.0066824, 0.0051917]
LOWPASS_A = [-3.9875338, 8.7718477, -12.5609026, 12.6744480, -9.0941935, 4.5329833, -1.4389904, 0.2268818]


def main():
    src, dst = sys.argv[1], sys.argv[2]
    model, low, mid, high, dist, vol, bright, speaker_off, in_db, out_db = map(float, sys.argv[3:13])
    m = MODELS[int(model)]
    data = open(src, 'rb').read()
    x = list(struct.unpack('%df' % (len(data) // 4), data))
    x = [v * 10 ** (0.05 * in_db) for v in x]
    place = lambda r, p: r[0] + (r[1] - r[0]) * p * 0.01
    drive = place(m[6], dist) + m[0] - 8 + (12 if bright else 0)
    g = 10 ** (0.05 * drive)
    s4, s3, s2, s1, s0 = m[2]
    # The frequency arguments and qualities reach the designs as float32.
    voice = peak(m[8][0], f32(m[8][1] / 22050), f32(m[8][2]))
    tone = [peak(place(m[3], low), f32(m[9][0] / 22050), 0.5), peak(place(m[4], mid), f32(m[9][1] / 22050), 3.0),
            high_shelf(place(m[5], high), f32(m[9][2] / 22050))]
    level = 10 ** (0.05 * (m[1] + out_db + place(m[7], vol) - (6 if speaker_off else 0)))
    channels = []
    for ch in range(2):
        c = x[ch::2]
        if bright:
            c = iir([f32(0.82167375), f32(-0.82167375)], [f32(-0.64334750)], c)
        c = iir(voice[0], voice[1], c)
        c = iir([f32(v) for v in LOWPASS_B], [f32(v) for v in LOWPASS_A], c)
        c = [min(max(v * g, -50.0), 50.0) for v in c]
        c = [s0 + v * (s1 + v * (s2 + v * (s3 + s4 * v))) for v in c]
        for b, a in tone:
            c = iir(b, a, c)
        channels.append([v * level for v in c])
    out = [v for pair in zip(*channels) for v in pair]
    open(dst, 'wb').write(struct.pack('%df' % len(out), *out))


if __name__ == '__main__':
    main()
