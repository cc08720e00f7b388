/*
 * One table of seven rows drives the strip, so the template items, the checked state, the lookup
 * from id to command and the pictures stay in step. A dialog calls AddPageStripItems while
 * building its template. Once its window exists, Attach registers pictures for the bitmap ids that
 * lack one, turns the items into picture buttons and checks the dialog's own. The pictures are
 * drawn pixel by pixel into a small 24-bit DIB, in an off and an on form, and registered under the
 * table's ids.
 */
#include "dialogs/PageStrip.h"

#include <algorithm>

#include <cstdlib>

#include "controls/DIB.h"
#include "controls/Subclass.h"
#include "controls/UniButton.h"
#include "platform/ui/Dialog.h"

namespace dialogs {

// The row index doubles as the page number DrawSign switches on, so reordering rows means
// reordering its cases. The sevens in EnsurePageStripBitmaps, Attach and Buttons must match the
// row count.
const PageStripButton kPageStripButtons[7] = {
    {kPsPlayback, "Playback Devices", 2, 33816, 629, 628},
    {kPsRecording, "Recording Devices", 4, 33879, 627, 626},
    {kPsMidi, "MIDI", -1, 33521, 1903, 1904},
    {kPsOptions, "Options", 8, 33880, 1911, 1912},
    {kPsPaths, "Verzeichnisse\nSkins", 1, 32808, 1905, 1906},
    {kPsDrawmode, "Drawmode", -1, 32948, 1907, 1908},
    {kPsColors, "Colors", -1, 33815, 1909, 1910},
};

void AddPageStripItems(ui::DialogTemplate& t, int x, int y) {
    for (const PageStripButton& b : kPageStripButtons) {
        t.items.push_back({ui::ControlKind::kCheckBox, b.id, b.caption, int16_t(x), int16_t(y), 40, 28, 0});
        // A step of 30 leaves 2 units between buttons 28 high; the seventh starts 180 below the
        // first.
        y += 30;
    }
}

void CheckPageStrip(HWND dlg, int32_t ownButton) {
    for (const PageStripButton& b : kPageStripButtons)
        ui::CheckDlgButton(dlg, b.id, b.id == ownButton ? 1u : 0u);
}

bool IsPageStripButton(int32_t id) { return PageStripCommand(id) != 0; }

uint32_t PageStripCommand(int32_t id) {
    for (const PageStripButton& b : kPageStripButtons)
        if (b.id == id) return b.command;
    // Zero can stand for no match because no row has command 0; IsPageStripButton relies on that.
    return 0;
}

namespace {

constexpr int kPicW = 56, kPicH = 40;

struct Raster {
    controls::CDIB& dib;
    void Put(int x, int y, COLORREF c) {
        // Clipping here lets a shape run over the edge without writing outside the bits.
        if (x < 0 || y < 0 || x >= kPicW || y >= kPicH) return;
        // Rows are addressed bottom-up: y = 0 goes to row 39 and y = 39 to row 0, at three bytes a
        // pixel.
        uint8_t* p = dib.Bits() + (kPicH - 1 - y) * dib.RowBytes() + 3 * x;
        // A COLORREF keeps red in its lowest byte while the DIB wants blue first, hence the
        // reversed order.
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
    void Box(int x0, int y0, int x1, int y1, COLORREF c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Put(x, y, c);
    }
    void Disc(int cx, int cy, int r, COLORREF c) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Put(x, y, c);
    }
    void Line(int x0, int y0, int x1, int y1, COLORREF c) {
        // Stepping along the longer axis leaves no gaps. Equal end points give n = 0 and one dot,
        // with max keeping the divisor at 1.
        const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= n; ++i) {
            const int x = x0 + (x1 - x0) * i / std::max(n, 1), y = y0 + (y1 - y0) * i / std::max(n, 1);
            Box(x, y, x + 2, y + 2, c);
        }
    }
};

// One sign per page, so the strip reads without captions.
void DrawSign(Raster& r, int page, COLORREF ink) {
    switch (page) {
    case 0:  // a speaker
        r.Box(16, 15, 23, 25, ink);
        // Nine one-pixel columns, each reaching one pixel further up and down, open the cone from
        // rows 15 to 24 out to rows 7 to 32.
        for (int i = 0; i < 9; ++i) r.Box(23 + i, 15 - i, 24 + i, 25 + i, ink);
        r.Line(36, 13, 40, 9, ink), r.Line(37, 20, 42, 20, ink), r.Line(36, 27, 40, 31, ink);
        break;
    case 1:  // a microphone
        r.Disc(28, 13, 6, ink);
        r.Box(26, 18, 31, 30, ink);
        r.Box(21, 32, 36, 34, ink);
        break;
    case 2:  // a five-pin socket
        r.Disc(28, 20, 12, ink);
        for (int i = 0; i < 5; ++i) {
            static const int px[5] = {20, 23, 28, 33, 36}, py[5] = {21, 15, 13, 15, 21};
            r.Disc(px[i], py[i], 1, RGB(40, 40, 40));
        }
        break;
    case 3:  // switches
        for (int i = 0; i < 3; ++i) {
            r.Box(15, 10 + 8 * i, 41, 12 + 8 * i, ink);
            r.Box(18 + 9 * i, 8 + 8 * i, 23 + 9 * i, 14 + 8 * i, ink);
        }
        break;
    case 4:  // a folder
        r.Box(14, 11, 26, 15, ink);
        r.Box(14, 14, 42, 31, ink);
        break;
    case 5:  // a pen over a wave
        r.Line(16, 31, 38, 9, ink);
        for (int x = 14; x < 42; ++x) r.Put(x, 30 + ((x / 3) % 2), ink);
        break;
    default:  // three colour fields
        r.Box(14, 12, 23, 28, RGB(220, 40, 40));
        r.Box(24, 12, 33, 28, RGB(40, 180, 60));
        r.Box(34, 12, 43, 28, RGB(40, 80, 230));
        break;
    }
}

void RegisterPicture(int32_t id, int page, bool on) {
    if (ui::FindBitmapResource(id)) return;
    controls::CDIB dib;
    if (!dib.Create(kPicW, kPicH, 3)) return;
    Raster r{dib};
    const COLORREF plate = on ? RGB(70, 110, 170) : RGB(150, 150, 150);
    r.Box(0, 0, kPicW, kPicH, plate);
    // Light top and left edges with dark bottom and right ones make the off plate look raised; the
    // on plate swaps them and looks pressed.
    r.Box(0, 0, kPicW, 1, on ? RGB(30, 50, 90) : RGB(235, 235, 235));
    r.Box(0, 0, 1, kPicH, on ? RGB(30, 50, 90) : RGB(235, 235, 235));
    r.Box(0, kPicH - 1, kPicW, kPicH, on ? RGB(150, 190, 240) : RGB(80, 80, 80));
    r.Box(kPicW - 1, 0, kPicW, kPicH, on ? RGB(150, 190, 240) : RGB(80, 80, 80));
    DrawSign(r, page, on ? RGB(255, 255, 255) : RGB(40, 40, 40));
    ui::RegisterBitmapResource(id, controls::MakeBmpFile(dib));
}

}  // namespace

void EnsurePageStripBitmaps() {
    for (int i = 0; i < 7; ++i) {
        RegisterPicture(kPageStripButtons[i].offImage, i, false);
        RegisterPicture(kPageStripButtons[i].onImage, i, true);
    }
}

struct PageStripButtons::Buttons {
    controls::QJ_UniButton b[7];
};

PageStripButtons::PageStripButtons() : buttons_(std::make_unique<Buttons>()) {}
// Defined here, where Buttons is complete, since unique_ptr needs the full type to delete it.
PageStripButtons::~PageStripButtons() = default;

void PageStripButtons::Attach(HWND dlg, int32_t ownButton) {
    EnsurePageStripBitmaps();
    for (int i = 0; i < 7; ++i) {
        const PageStripButton& k = kPageStripButtons[i];
        // A dialog whose template lacks this item goes without the button, and the others are
        // still set up.
        if (!controls::SubclassDlgItem(buttons_->b[i], dlg, k.id)) continue;
        controls::UniButtonParams p;
        p.id = k.id;
        p.offImage = k.offImage;
        p.onImage = k.onImage;
        p.style = 9;
        buttons_->b[i].Init(p);
    }
    CheckPageStrip(dlg, ownButton);
}

}  // namespace dialogs
