/*
 * Fits text to windows by measuring pixel widths in a DC of the target window. Two functions
 * shorten a copy of the caller's text, measuring again after each cut, and write the result back
 * into the same buffer; the third widens a combo box's dropped list instead. All three measure
 * through MeasureDC, whose destructor hands the DC back on every return path.
 */
#include "controls/WindowText.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace controls {

namespace {

// A DC on the window with the stock font selected; released with it.
class MeasureDC {
public:
    explicit MeasureDC(HWND h) : h_(h), dc_(ui::GetDC(h)) {
        if (dc_) old_ = ui::SelectObject(dc_, ui::GetStockObject(ANSI_VAR_FONT));
    }
    // The old font goes back before the release, and the release needs the window the DC came
    // from, hence h_.
    ~MeasureDC() {
        if (!dc_) return;
        ui::SelectObject(dc_, old_);
        ui::ReleaseDC(h_, dc_);
    }
    bool ok() const { return dc_ != nullptr; }
    int Width(const std::string& s) const { return ui::GetTextExtent(dc_, s.data(), int(s.size())).cx; }

private:
    HWND h_;
    ui::DC* dc_;
    HGDIOBJ old_ = nullptr;
};

bool IsSep(char c) { return c == '/' || c == '\\'; }

void CopyOut(const std::string& s, char* out, size_t size) { std::snprintf(out, size, "%s", s.c_str()); }

// Drops a cut-off tail of a multi-byte character.
void PopChar(std::string& s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    // What remains last is a lead byte or a single-byte character: for C3 A9 the loop takes A9 and
    // this takes C3.
    if (!s.empty()) s.pop_back();
}

}  // namespace

int32_t CompactPathForWindow(HWND window, char* path, size_t size) {
    if (!ui::IsWindow(window) || !path || size == 0) return 0;
    MeasureDC dc(window);
    if (!dc.ok()) return 0;
    RECT rc{};
    ui::GetClientRect(window, &rc);
    const int limit = rc.right - rc.left;
    const std::string full = path;
    // Without a separator root stays 0 and the text is cut from its very start.
    size_t root = 0;
    for (size_t i = 0; i < full.size(); ++i)
        if (IsSep(full[i])) {
            root = i + 1;
            break;
        }
    std::string text = full;
    size_t cut = root;
    // C:\a\b\c.wav becomes C:\...\b\c.wav, then C:\...\c.wav; after that the last separator and
    // single characters go. The loop also stops when nothing is left to drop, so the result can
    // still be too wide.
    while (dc.Width(text) > limit && cut < full.size()) {
        size_t next = cut + 1;
        while (next < full.size() && !IsSep(full[next])) ++next;
        cut = next < full.size() ? next : cut + 1;
        while (cut < full.size() && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80) ++cut;
        text = full.substr(0, root) + "..." + full.substr(std::min(cut, full.size())) + " ";
    }
    CopyOut(text, path, size);
    return 1;
}

int32_t TruncateTextForWindow(HWND window, char* text, size_t size) {
    if (!ui::IsWindow(window) || !text || size == 0) return 0;
    MeasureDC dc(window);
    if (!dc.ok()) return 0;
    RECT rc{};
    ui::GetClientRect(window, &rc);
    const int limit = rc.right - rc.left - 2;
    std::string base = text, shown = base;
    // Hello becomes Hell..., then Hel...; an emptied base ends the loop with the dots alone,
    // fitting or not.
    while (dc.Width(shown) > limit && !base.empty()) {
        PopChar(base);
        shown = base + "...";
    }
    CopyOut(shown, text, size);
    return 1;
}

int32_t FitComboDropWidth(HWND combo) {
    ui::ControlKind kind;
    if (!ui::GetControlKind(combo, &kind) ||
        (kind != ui::ControlKind::kComboDropDown && kind != ui::ControlKind::kComboDropList))
        return 0;
    const LRESULT count = ui::SendMessage(combo, CB_GETCOUNT, 0, 0);
    if (count < 0) return 0;
    MeasureDC dc(combo);
    if (!dc.ok()) return 0;
    int widest = 0;
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT len = ui::SendMessage(combo, CB_GETLBTEXTLEN, WPARAM(i), 0);
        if (len < 0) continue;
        // The extra byte takes the terminating null that CB_GETLBTEXT writes; the resize below
        // removes it before measuring.
        std::string s(size_t(len) + 1, '\0');
        ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(size_t(len));
        widest = std::max(widest, dc.Width(s));
    }
    // A widest entry of 100 gives 100 + 17 + 4 = 121; an empty list gives 21.
    const int32_t width = widest + kVScrollWidth + 2 * kEdgeWidth;
    ui::SendMessage(combo, CB_SETDROPPEDWIDTH, WPARAM(width), 0);
    return width;
}

}  // namespace controls
