// Images of drawing targets: PNG files and copies for the window core, and off-screen
// surfaces for tests without windows.
#include "platform/ui/Png.h"
#include "platform/ui/qt/Gdi_qt.h"
#include "platform/ui/qt/Window_qt.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

namespace ui {

using namespace gdi;

namespace {

// The part is clipped to the target, and pixel (0, 0) of the result is the clipped corner. For a
// 100 by 50 target, {80, 40, 120, 60} gives a 20 by 10 image; a part wholly outside gives a null
// one.
QImage ImageOf(const Target& t, const RECT* part) {
    RECT r{0, 0, t.width, t.height};
    if (part && !Intersect(&r, *part)) return QImage();
    QImage img(r.right - r.left, r.bottom - r.top, QImage::Format_RGB32);
    if (img.isNull()) return img;
    for (int y = r.top; y < r.bottom; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y - r.top));
        for (int x = r.left; x < r.right; ++x) out[x - r.left] = 0xFF000000u | ToRgb(t, Get(t, x, y));
    }
    return img;
}

// A null image counts as failure, so callers can pass on a failed rendering without testing it.
bool Save(const QImage& img, const char* path) {
    return !img.isNull() && path && img.save(QString::fromUtf8(path), "PNG");
}

// Reached through the DC's owner pointer. An empty changed rectangle means nothing was drawn since
// the last TakeChangedRect.
struct TestSurface {
    qt::Surface surface;
    RECT changed{0, 0, 0, 0};
};

}  // namespace

namespace qt {

QImage ImageOfDC(DC* dc, const RECT* r) {
    Target t;
    if (!TargetOf(dc, &t)) return QImage();
    return ImageOf(t, r);
}

QImage BitmapToImage(HBITMAP bitmap) {
    Target t;
    if (!TargetOfBitmap(bitmap, &t)) return QImage();
    return ImageOf(t, nullptr);
}

}  // namespace qt

bool WritePng(const char* path, DC* dc, const RECT* rect) { return Save(qt::ImageOfDC(dc, rect), path); }

bool WriteWindowPng(const char* path, HWND hwnd) {
    return IsWindow(hwnd) && Save(qt::RenderWindowImage(hwnd), path);
}

bool WritePng(const char* path, HBITMAP bitmap, const RECT* rect) {
    Target t;
    if (!TargetOfBitmap(bitmap, &t)) return false;
    return Save(ImageOf(t, rect), path);
}

namespace test {

// Renders the whole window on each call. A failed rendering has width 0, so every coordinate then
// gives CLR_INVALID.
COLORREF WindowImagePixel(HWND hwnd, int x, int y) {
    if (!IsWindow(hwnd)) return CLR_INVALID;
    const QImage img = qt::RenderWindowImage(hwnd);
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return CLR_INVALID;
    const QRgb c = img.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

DC* CreateSurfaceDC(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // Qt reads this variable when the application object is created, so it must be set before the
    // next call. A platform already chosen is kept.
    if (!QCoreApplication::instance() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!qt::EnsureGuiApplication()) return nullptr;
    auto* ts = new TestSurface;
    ts->surface.image = QImage(width, height, QImage::Format_RGB32);
    if (ts->surface.image.isNull()) {
        delete ts;
        return nullptr;
    }
    ts->surface.image.fill(0xFFFFFFFFu);
    // The callback keeps this pointer, which holds because the surface stays at one heap address
    // until DeleteSurfaceDC.
    RECT* changed = &ts->changed;
    ts->surface.changed = [changed](int x, int y, int w, int h) {
        const RECT r{x, y, x + w, y + h};
        if (changed->right <= changed->left) {
            *changed = r;
            return;
        }
        // Grows to the box around both areas: {0, 0, 10, 10} and a 10 by 10 change at (20, 5) give
        // {0, 0, 30, 15}.
        changed->left = std::min(changed->left, r.left);
        changed->top = std::min(changed->top, r.top);
        changed->right = std::max(changed->right, r.right);
        changed->bottom = std::max(changed->bottom, r.bottom);
    };
    DC* dc = qt::CreateSurfaceDC(&ts->surface);
    dc->owner = ts;
    return dc;
}

void DeleteSurfaceDC(DC* dc) {
    if (!dc || !dc->owner) return;
    auto* ts = static_cast<TestSurface*>(dc->owner);
    // The DC draws on the surface inside ts, so it is released first.
    qt::ReleaseSurfaceDC(dc);
    delete ts;
}

// Reading also resets, so each call reports the changes since the one before.
RECT TakeChangedRect(DC* dc) {
    if (!dc || !dc->owner) return RECT{0, 0, 0, 0};
    auto* ts = static_cast<TestSurface*>(dc->owner);
    const RECT r = ts->changed;
    ts->changed = RECT{0, 0, 0, 0};
    return r;
}

}  // namespace test

}  // namespace ui
