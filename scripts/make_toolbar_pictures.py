#!/usr/bin/env python3
"""Draws the tool-bar pictures: one 19 x 20 picture per button command in three rows
(normal, pressed, disabled) of one 24-bit bitmap, magenta where the bar shows through,
and the index file naming the command of each column.

    scripts/make_toolbar_pictures.py [output folder]   (default: resources/skins/default)
"""
import math
import os
import struct
import sys

W, H = 19, 20
KEY = (255, 0, 255)
INK = (40, 40, 40)


class Pic:
    def __init__(self):
        self.px = [[KEY] * W for _ in range(H)]

    def put(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(H):
            for x in range(W):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, c):
        for y in range(H):
            for x in range(W):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - 0.6 <= d <= r + 0.6:
                    self.put(x, y, c)

    def poly(self, pts, c):
        for y in range(H):
            yc = y + 0.5
            xs = []
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                if (ay <= yc < by) or (by <= yc < ay):
                    xs.append(ax + (yc - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(W):
                    if a <= x + 0.5 <= b:
                        self.put(x, y, c)


def page(p):
    p.poly([(3, 1), (12, 1), (16, 5), (16, 19), (3, 19)], (250, 250, 250))
    p.line(3, 1, 12, 1, INK); p.line(12, 1, 16, 5, INK); p.line(16, 5, 16, 19, INK)
    p.line(16, 19, 3, 19, INK); p.line(3, 19, 3, 1, INK)
    p.line(12, 1, 12, 5, INK); p.line(12, 5, 16, 5, INK)


def tracks(p, x, y, w):
    for i, c in enumerate([(60, 120, 200), (70, 170, 90), (210, 130, 40)]):
        p.rect(x + i, y + 3 * i, x + w - (2 - i), y + 3 * i + 2, c)


def folder(p):
    p.poly([(1, 5), (6, 5), (8, 7), (16, 7), (16, 18), (1, 18)], (230, 190, 70))
    p.frame(1, 7, 17, 19, INK)
    p.line(1, 5, 6, 5, INK); p.line(6, 5, 8, 7, INK); p.line(1, 5, 1, 7, INK)
    # the open lid
    p.poly([(4, 10), (18, 10), (15, 18), (1, 18)], (250, 215, 110))
    p.line(4, 10, 18, 10, INK); p.line(18, 10, 15, 18, INK); p.line(4, 10, 1, 18, INK)


def new_vip(p):
    page(p)
    tracks(p, 5, 7, 9)
    p.rect(11, 13, 18, 16, (40, 150, 60)); p.rect(13, 11, 16, 18, (40, 150, 60))
    p.line(14, 12, 14, 17, (230, 255, 230)); p.line(12, 14, 17, 14, (230, 255, 230))


def open_vip(p):
    folder(p)
    tracks(p, 6, 11, 8)


def open_wave(p):
    folder(p)
    prev = None
    for x in range(4, 16):
        y = round(14 - 3 * math.sin((x - 4) * math.pi / 3.5))
        if prev:
            p.line(prev[0], prev[1], x, y, (30, 80, 190))
        prev = (x, y)


def save(p):
    p.rect(2, 2, 17, 18, (50, 90, 170)); p.frame(2, 2, 17, 18, INK)
    p.rect(5, 2, 14, 8, (220, 225, 235)); p.frame(5, 2, 14, 8, INK); p.rect(11, 3, 13, 7, (50, 90, 170))
    p.rect(5, 11, 14, 18, (245, 245, 245)); p.frame(5, 11, 14, 18, INK)
    p.line(7, 13, 12, 13, (150, 150, 150)); p.line(7, 15, 12, 15, (150, 150, 150))


def arrow(p, mirror):
    c = (40, 110, 200)
    q = Pic()
    for a in range(0, 181, 3):
        t = math.radians(a)
        for r in (5.0, 5.5, 6.0, 6.5):
            q.put(round(10 + r * math.cos(t)), round(12 - r * math.sin(t)), c)
    q.poly([(1, 11), (8, 11), (4.5, 17)], c)
    for y in range(H):
        for x in range(W):
            if q.px[y][x] != KEY:
                p.put(W - 1 - x if mirror else x, y, q.px[y][x])


def record(p):
    p.disc(9.5, 10, 6.5, INK)
    p.disc(9.5, 10, 5.5, (210, 30, 30))
    p.disc(7.5, 8, 1.6, (250, 150, 150))


PICTURES = [
    (32907, new_vip),                      # new virtual project
    (32899, open_vip),                     # open a virtual project
    (32983, open_wave),                    # open a wave file
    (57603, save),                         # save
    (32968, lambda p: arrow(p, False)),    # undo
    (32969, lambda p: arrow(p, True)),     # redo
    (32903, record),                       # record
]


def pressed(p):
    q = Pic()
    for y in range(H):
        for x in range(W):
            c = p.px[y][x]
            if c != KEY:
                q.put(x + 1, y + 1, tuple(int(v * 0.8) for v in c))
    return q


def disabled(p):
    q = Pic()
    for y in range(H):
        for x in range(W):
            if p.px[y][x] != KEY:
                q.put(x + 1, y + 1, (255, 255, 255))
    for y in range(H):
        for x in range(W):
            c = p.px[y][x]
            if c != KEY:
                q.put(x, y, (128, 128, 128) if sum(c) < 600 else (190, 190, 190))
    return q


def save_bmp(path, rows):
    width, height = W * len(rows[0]), H * len(rows)
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        pics = rows[y // H]
        for x in range(width):
            r, g, b = pics[x // W].px[y % H][x % W]
            line += bytes((b, g, r))
        data += line + bytes(stride - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'resources', 'skins',
                                                             'default')
    os.makedirs(out, exist_ok=True)
    normal = []
    for _, draw in PICTURES:
        p = Pic()
        draw(p)
        normal.append(p)
    save_bmp(os.path.join(out, 'toolbar.bmp'), [normal, [pressed(p) for p in normal], [disabled(p) for p in normal]])
    with open(os.path.join(out, 'toolbar.ini'), 'w', newline='\r\n') as f:
        f.write('[Pictures]\nWidth=%d\nHeight=%d\nCount=%d\n' % (W, H, len(PICTURES)))
        for i, (cmd, _) in enumerate(PICTURES):
            f.write('Command%d=%d\n' % (i, cmd))


if __name__ == '__main__':
    main()
