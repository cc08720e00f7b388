// Fonts and text. Faces map to metric-compatible free fonts. Hinting is switched off
// (PreferNoHinting): advances then come from the font's design metrics alone, so text
// extents do not depend on the machine's font configuration or on the platform plugin.
// Kerning is off as well: an extent is the sum of the characters' advances.
#include "platform/ui/qt/Gdi_qt.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace gdi {

namespace {

// Creates fonts, measures text and draws it through Qt. A font record holds just its LOGFONT until
// BackendOf first needs it; then a QFont and its metrics are built and kept on the record until
// FreeFontBackend deletes them. Measuring and drawing share those metrics, so extents agree with
// what is painted. TextOut and DrawText work out line positions and hand each line to DrawLine,
// which renders a one-colour mask, keeps it in the thread's mask cache and applies it in the text
// colour. Backends can be built only while a QGuiApplication exists.
std::atomic<uint64_t> g_FontSerials{0};

// The record refers to this through an untyped pointer, so BackendOf and FreeFontBackend must cast
// to this same type. The metrics belong to exactly this font and size.
struct FontBackend {
    QFont font;
    QFontMetrics metrics;
    int pixelSize;
    // Names the font in the text-mask cache: never reused, unlike the backend's address.
    uint64_t serial = ++g_FontSerials;
    explicit FontBackend(const QFont& f, int px) : font(f), metrics(f), pixelSize(px) {}
};

QString Lower(const char* face) { return QString::fromLatin1(face).trimmed().toLower(); }

// Picks the family in falling order of certainty: known face names, then free families passed
// through by name, then DejaVu Sans for other named faces. Pitch and family bits count only when
// the name is blank.
QString FamilyOf(const LOGFONT& lf) {
    // The extra zero byte ends the string even if the name fills its whole array.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
    const QString f = Lower(face);
    static const char* sans[] = {"arial", "ms sans serif", "small fonts", "helvetica", "system",
                                 "ms shell dlg", "ms shell dlg 2"};
    static const char* serif[] = {"times new roman", "times", "ms serif"};
    static const char* mono[] = {"courier new", "courier", "fixedsys", "terminal"};
    for (const char* s : sans)
        if (f == QLatin1String(s)) return QStringLiteral("Liberation Sans");
    for (const char* s : serif)
        if (f == QLatin1String(s)) return QStringLiteral("Liberation Serif");
    for (const char* s : mono)
        if (f == QLatin1String(s)) return QStringLiteral("Liberation Mono");
    // The comparison uses the lowered name, but the result keeps the caller's own spelling.
    if (f.startsWith(QLatin1String("liberation ")) || f.startsWith(QLatin1String("dejavu ")))
        return QString::fromLatin1(face).trimmed();
    if (!f.isEmpty()) return QStringLiteral("DejaVu Sans");
    // Fixed pitch is tested before the family bits, so a fixed-pitch roman request still becomes
    // monospaced.
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH) return QStringLiteral("Liberation Mono");
    switch (lf.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN: return QStringLiteral("Liberation Serif");
        case FF_MODERN: return QStringLiteral("Liberation Mono");
    }
    return QStringLiteral("Liberation Sans");
}

QFont BaseFont(const LOGFONT& lf, const QString& family) {
    QFont f;
    // The second family supplies characters that the first one lacks.
    f.setFamilies(QStringList{family, QStringLiteral("DejaVu Sans")});
    // A weight of 0 means "not specified" and becomes normal; other values are limited to the
    // range that QFont::Weight accepts.
    f.setWeight(QFont::Weight(std::clamp(lf.lfWeight ? int(lf.lfWeight) : FW_NORMAL, 1, 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    // The glyphs end up in an on/off mask, so smoothed edges would be lost anyway.
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// Returns the font's backend, building it on first use, or null for a missing handle or an object
// of another kind. The record owns the result.
FontBackend* BackendOf(HFONT font) {
    if (!font || font->kind != kGdiFont) return nullptr;
    if (font->backend) return static_cast<FontBackend*>(font->backend);
    // Qt needs the GUI application for font metrics. The failure is not remembered, so a later
    // call can succeed once the application exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    const LOGFONT& lf = font->lf;
    const QString family = FamilyOf(lf);
    QFont f = BaseFont(lf, family);
    int px = 12;
    // A negative height is the em size in pixels, a positive one the cell height, and zero keeps
    // the default of 12. INT32_MIN cannot be negated and goes directly to the upper limit.
    if (lf.lfHeight < 0) {
        px = lf.lfHeight == INT32_MIN ? 2000 : -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // Cell height: scale the em so that ascent + descent fill it.
        QFont ref = f;
        ref.setPixelSize(100);
        const QFontMetricsF m(ref);
        const double cell = m.ascent() + m.descent();
        // If ascent plus descent measure 115 at an em of 100, a cell height of 23 gives 23 * 100 /
        // 115 = 20 pixels.
        px = cell > 0 ? int(std::lround(lf.lfHeight * 100.0 / cell)) : lf.lfHeight;
    }
    px = std::clamp(px, 1, 2000);
    f.setPixelSize(px);
    auto* b = new FontBackend(f, px);
    font->backend = b;
    return b;
}

// Text of the product (UTF-8), length in bytes or -1.
QString Decode(const char* text, int length) {
    // Null text becomes an empty string, and any negative length means that the text ends at its
    // zero byte.
    if (!text) return QString();
    return QString::fromUtf8(text, length < 0 ? qsizetype(std::strlen(text)) : qsizetype(length));
}


// One line with its cell's top-left at (x, y). underline: pixel range of a mnemonic.
void DrawLine(Job& job, const FontBackend& fb, int x, int y, const QString& s, int cx,
              int underlineFrom = 0, int underlineTo = 0) {
    const int h = fb.metrics.height();
    const uint32_t ink = FromRgb(job.t, RgbOf(job.dc->st.text));
    // The background goes down before the glyphs, which it would otherwise cover. It fills just
    // the cell, without the margin, and also applies if the text itself is empty.
    if (job.dc->st.bkMode == OPAQUE && cx > 0) {
        const uint32_t bk = FromRgb(job.t, RgbOf(job.dc->st.bk));
        RECT cell{x, y, x + cx, y + h};
        if (Intersect(&cell, job.clip)) {
            for (int yy = cell.top; yy < cell.bottom; ++yy)
                for (int xx = cell.left; xx < cell.right; ++xx) Put(job.t, xx, yy, bk);
            job.Add(cell);
        }
    }
    if (s.isEmpty()) return;
    // Glyphs may overhang their cell (italics, accents): paint with a margin.
    const int pad = h / 2 + 2;
    const RECT box{x - pad, y - pad, x + cx + pad, y + h + pad};
    RECT vis = box;
    // vis serves only to skip lines that are wholly clipped away. The mask is rendered for the
    // full box, so a cached mask is complete whatever the clip was when it was made.
    if (!Intersect(&vis, job.clip)) return;
    const int w = box.right - box.left, bh = box.bottom - box.top;
    // The key holds what shapes the mask: font serial, width, underline range and text. Position,
    // colour and clip are left out, so one mask serves them all; anything new that alters the
    // rendered pixels must be added here. The parts of fixed size come first, so text of any
    // length cannot be mistaken for them.
    std::string key = "t";
    const int32_t head[] = {cx, underlineFrom, underlineTo};
    key.append(reinterpret_cast<const char*>(&fb.serial), sizeof fb.serial);
    key.append(reinterpret_cast<const char*>(head), sizeof head);
    key.append(reinterpret_cast<const char*>(s.utf16()), size_t(s.size()) * sizeof(char16_t));
    MaskCache& cache = ThreadMaskCache();
    const std::vector<uint8_t>* mask = cache.Find(key);
    if (!mask) {
        QImage img(w, bh, QImage::Format_RGB32);
        if (img.isNull()) return;
        img.fill(0xFF000000u);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter p(&img);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setFont(fb.font);
            p.setPen(Qt::white);
            // drawText takes the baseline, not the top edge, hence the ascent. The cell itself
            // begins at (pad, pad) inside the image.
            p.drawText(QPointF(pad, pad + fb.metrics.ascent()), s);
            if (underlineTo > underlineFrom) {
                // The mnemonic's line is one pixel thick and lies one row below the baseline.
                const int uy = pad + fb.metrics.ascent() + 1;
                p.fillRect(QRect(pad + underlineFrom, uy, underlineTo - underlineFrom, 1), Qt::white);
            }
        }
        std::vector<uint8_t> made(size_t(w) * size_t(bh));
        for (int yy = 0; yy < bh; ++yy) {
            const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(yy));
            // One byte per pixel, 0 or 1. White on black has equal channels, so testing the lowest
            // one is enough.
            for (int xx = 0; xx < w; ++xx) made[size_t(yy) * size_t(w) + size_t(xx)] = (row[xx] & 0xFF) >= 128;
        }
        mask = &cache.Put(key, std::move(made));
    }
    ApplyMask(job.t, job.clip, box, *mask, ink, R2_COPYPEN);
    job.Add(box);
}

// A line of DrawText after '&' processing: the shown text and its mnemonic's index.
struct Line {
    QString text;
    int mnemonic = -1;
};

// Removes '&' markers and notes the first marked character by its index in the shown text: "Save
// &As" becomes "Save As" with mnemonic 5. A doubled "&&" shows one '&' and marks nothing.
Line StripPrefix(const QString& s, bool noPrefix) {
    Line l;
    if (noPrefix) {
        l.text = s;
        return l;
    }
    l.text.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
            ++i;
            // Taken before the character is appended, so the current length is the index it is
            // about to get.
            if (s[i] != QLatin1Char('&') && l.mnemonic < 0) l.mnemonic = int(l.text.size());
        } else if (s[i] == QLatin1Char('&')) {
            continue;  // a trailing '&' shows nothing
        }
        l.text += s[i];
    }
    return l;
}

// Greedy breaking at blanks; a word wider than the line stays whole.
QStringList Wrap(const QString& s, const QFontMetrics& m, int width) {
    QStringList out;
    QString line;
    const QStringList words = s.split(QLatin1Char(' '));
    for (const QString& word : words) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A line is closed only if it already holds something, so an overlong word gets a line of
        // its own instead of looping or vanishing. The blank at the break belongs to neither line,
        // which DrawText allows for when it counts characters.
        if (!line.isEmpty() && m.horizontalAdvance(candidate) > width) {
            out << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    out << line;
    return out;
}

}  // namespace

QFont FontOf(HFONT font) {
    FontBackend* b = BackendOf(font);
    // Without a backend the caller gets Qt's default font rather than an error.
    return b ? b->font : QFont();
}

HFONT CurrentFont(DC* dc) { return dc ? dc->st.font : nullptr; }

// Deleting a null backend is harmless. Clearing the pointer lets BackendOf build a new one, with a
// new serial, if the record is used again.
void FreeFontBackend(FontRecord* f) {
    delete static_cast<FontBackend*>(f->backend);
    f->backend = nullptr;
}

}  // namespace gdi

using namespace gdi;

namespace qt {
QFont FontToQFont(HFONT font) { return FontOf(font); }
}  // namespace qt

// Copies the description, so the caller's LOGFONT may go away afterwards. No Qt font is made yet,
// which allows fonts to be created before the application object.
HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return nullptr;
    auto* f = new FontRecord{};
    f->kind = kGdiFont;
    f->lf = *lf;
    // Forces an end to the name, even if the caller filled the array completely.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->backend = nullptr;
    return f;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                 uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                 uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* face) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = uint8_t(italic);
    lf.lfUnderline = uint8_t(underline);
    lf.lfStrikeOut = uint8_t(strikeOut);
    lf.lfCharSet = uint8_t(charSet);
    lf.lfOutPrecision = uint8_t(outPrecision);
    lf.lfClipPrecision = uint8_t(clipPrecision);
    lf.lfQuality = uint8_t(quality);
    lf.lfPitchAndFamily = uint8_t(pitchAndFamily);
    // At most LF_FACESIZE - 1 characters are copied into a zeroed array, so a longer name is cut
    // but still terminated.
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// The height is stored as a negative number, which BackendOf reads as an em size and not as a cell
// height. The sign of pointSize10 does not matter.
HFONT CreatePointFont(int pointSize10, const char* face) {
    LOGFONT lf{};
    // Tenths of a point at 96 dots per inch, rounded: 80 -> 10.67 -> 11 pixels.
    lf.lfHeight = -int((int64_t(std::abs(pointSize10)) * 96 + 360) / 720);
    lf.lfWeight = FW_NORMAL;
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

int GetTextExtentPoint32(DC* dc, const char* text, int length, SIZE* size) {
    // Cleared before any check, so a failed call leaves zeros; GetTextExtent relies on this
    // because it ignores the return value.
    if (size) *size = SIZE{0, 0};
    if (!dc || !text || !size) return 0;
    FontBackend* fb = BackendOf(dc->st.font);
    if (!fb) return 0;
    size->cx = fb->metrics.horizontalAdvance(Decode(text, length));
    size->cy = fb->metrics.height();
    return 1;
}

SIZE GetTextExtent(DC* dc, const char* text, int length) {
    SIZE s{0, 0};
    GetTextExtentPoint32(dc, text, length, &s);
    return s;
}

int GetTextMetrics(DC* dc, TEXTMETRIC* tm) {
    if (!dc || !tm) return 0;
    *tm = TEXTMETRIC{};
    FontBackend* fb = BackendOf(dc->st.font);
    if (!fb) return 0;
    const QFontMetrics& m = fb->metrics;
    // A backend was found, so the DC's font is known not to be null here.
    const LOGFONT& lf = dc->st.font->lf;
    tm->tmAscent = m.ascent();
    tm->tmDescent = m.descent();
    tm->tmHeight = m.height();
    // The part of the cell height that exceeds the em size, or 0 if the em is the larger one.
    tm->tmInternalLeading = std::max(0, tm->tmHeight - fb->pixelSize);
    tm->tmExternalLeading = std::max(0, m.leading());
    tm->tmAveCharWidth = m.averageCharWidth();
    tm->tmMaxCharWidth = m.maxWidth();
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmItalic = lf.lfItalic ? 1 : 0;
    tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    tm->tmPitchAndFamily = lf.lfPitchAndFamily;
    return 1;
}

int TextOut(DC* dc, int x, int y, const char* text, int length) {
    if (!dc || !text) return 0;
    FontBackend* fb = BackendOf(dc->st.font);
    if (!fb) return 0;
    Job job(dc);
    // With no area to draw on, the call still counts as successful.
    if (!job.ok) return 1;
    const QString s = Decode(text, length);
    const int cx = fb->metrics.horizontalAdvance(s);
    const UINT align = dc->st.align;
    // The alignment values share bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24)
    // contains TA_BOTTOM (8). The wider value must be compared in full and first, or centred text
    // would be treated as right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) x -= cx / 2;
    else if (align & TA_RIGHT) x -= cx;
    if ((align & TA_BASELINE) == TA_BASELINE) y -= fb->metrics.ascent();
    else if (align & TA_BOTTOM) y -= fb->metrics.height();
    DrawLine(job, *fb, x, y, s, cx);
    return 1;
}

// Splits the text into lines, then either measures them or draws them. With DT_CALCRECT only the
// rectangle's right and bottom change. Line breaks, wrapping and mnemonics are settled before this
// choice, so both uses give the same lines.
int DrawText(DC* dc, const char* text, int length, RECT* rect, UINT format) {
    if (!dc || !text || !rect) return 0;
    FontBackend* fb = BackendOf(dc->st.font);
    if (!fb) return 0;
    const QFontMetrics& m = fb->metrics;
    QString all = Decode(text, length);
    const bool single = format & DT_SINGLELINE;
    const int rw = rect->right - rect->left;
    std::vector<Line> lines;
    if (single) {
        // A single line drops its line breaks without putting a blank in their place.
        all.remove(QLatin1Char('\r'));
        all.remove(QLatin1Char('\n'));
        lines.push_back(StripPrefix(all, format & DT_NOPREFIX));
    } else {
        all.remove(QLatin1Char('\r'));
        for (const QString& part : all.split(QLatin1Char('\n'))) {
            // Markers are removed before wrapping, so the widths compared are those of the text as
            // shown.
            const Line l = StripPrefix(part, format & DT_NOPREFIX);
            if (!(format & DT_WORDBREAK)) {
                lines.push_back(l);
                continue;
            }
            int consumed = 0;  // keeps the mnemonic on the wrapped line that holds it
            for (const QString& w : Wrap(l.text, m, rw)) {
                Line piece{w, -1};
                // "Open &File" has its mnemonic at 5. If it wraps after "Open", consumed is 4 + 1
                // = 5 for the second line, and "File" gets mnemonic 0.
                if (l.mnemonic >= consumed && l.mnemonic < consumed + int(w.size())) piece.mnemonic = l.mnemonic - consumed;
                consumed += int(w.size()) + 1;
                lines.push_back(piece);
            }
        }
    }
    // Splitting empty text still yields one empty line; clearing it makes the height 0.
    if (all.isEmpty()) lines.clear();
    const int lineH = m.height();
    const int total = lineH * int(lines.size());
    if (format & DT_CALCRECT) {
        int maxW = 0;
        for (const Line& l : lines) maxW = std::max(maxW, m.horizontalAdvance(l.text));
        rect->right = rect->left + maxW;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    if (single && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - lineH) / 2;
    else if (single && (format & DT_BOTTOM)) y = rect->bottom - lineH;
    Job job(dc);
    // Text is confined to the rectangle unless DT_NOCLIP is set. If nothing remains, drawing is
    // skipped but the height is still returned.
    if (job.ok && !(format & DT_NOCLIP)) job.ok = Intersect(&job.clip, *rect);
    if (job.ok) {
        int ly = y;
        for (Line& l : lines) {
            int cx = m.horizontalAdvance(l.text);
            // Characters are dropped from the end until the rest fits along with the dots. In a
            // very narrow rectangle only the dots remain.
            if ((format & DT_END_ELLIPSIS) && cx > rw) {
                const QString dots = QStringLiteral("...");
                QString cut = l.text;
                while (!cut.isEmpty() && m.horizontalAdvance(cut + dots) > rw) cut.chop(1);
                // A mnemonic among the removed characters must go too, or the underline would land
                // under the dots.
                if (l.mnemonic >= int(cut.size())) l.mnemonic = -1;
                l.text = cut + dots;
                cx = m.horizontalAdvance(l.text);
            }
            int x = rect->left;
            if (format & DT_CENTER) x = rect->left + (rw - cx) / 2;
            else if (format & DT_RIGHT) x = rect->right - cx;
            int u0 = 0, u1 = 0;
            if (l.mnemonic >= 0) {
                // The underline runs from the width of the text before the mnemonic to the width
                // including it, measured from the line's left edge. This is exact because kerning
                // is off.
                u0 = m.horizontalAdvance(l.text.left(l.mnemonic));
                u1 = m.horizontalAdvance(l.text.left(l.mnemonic + 1));
            }
            DrawLine(job, *fb, x, ly, l.text, cx, u0, u1);
            ly += lineH;
        }
    }
    // For a placed single line the result is the distance from the rectangle's top to the text's
    // lower edge: offset 7 plus height 16 returns 23.
    return (single && (format & (DT_VCENTER | DT_BOTTOM))) ? (y - rect->top) + total : total;
}

}  // namespace ui
