/*
 * Runs the about box as a modal dialog whose template is registered on first use. The dialog
 * receives the double clicks and either starts the roll in its embedded custom control or writes
 * the credits to the surface. The roll is painted once from the script's lines into a memory
 * bitmap; after that a timer tick moves an offset and the paint copies the visible rows, wrapping
 * at the image's end. The image, the offset and the flags belong to the dialog object, so a newly
 * opened box starts with nothing rolling.
 */
#include "controlpanel/AboutDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controlpanel/SurfaceDisplay.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"

namespace panel {

const char* const kCreditsLcd[2] = {"Koravant Control Panel 2.0", "by the Koravant developers"};

namespace {

using ui::ControlKind;

constexpr int32_t kAboutTemplate = 0x4B500064;
constexpr uintptr_t kCreditsTimer = 1;
constexpr uint32_t kCreditsFrameMs = 50;

// The static flag makes later calls return at once, so the template enters the table a single time
// however often the box is opened.
void RegisterAboutTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kAboutTemplate, "About Control - Panel 2.0", 200, 150);
    auto item = [](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy) {
        return ui::DialogItem{kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), 0};
    };
    t.items = {
        item(ControlKind::kStatic, -1, "Control Panel Version 2.0", 8, 8, 184, 10),
        item(ControlKind::kCustom, kAbPlaceholder, "Placeholder", 8, 24, 184, 100),
        item(ControlKind::kDefButton, IDOK, "OK", 73, 130, 54, 14),
    };
    ui::RegisterDialogTemplate(t);
}

// The placeholder: the credits roll behind it once started.
class CreditsArea : public ui::Window {
public:
    // Covers a control that goes without WM_DESTROY; after that message the handles are already
    // null and nothing is deleted twice.
    ~CreditsArea() override { FreeImage(); }

    // Needs the window to exist, as the client size and the timer hang on its handle. The image is
    // built before the timer is set, so the first tick finds a valid height.
    void Start() {
        if (started_) return;
        started_ = true;
        BuildImage();
        ui::SetTimer(Handle(), kCreditsTimer, kCreditsFrameMs);
    }
    bool Started() const { return started_; }
    int32_t Offset() const { return offset_; }
    int32_t ImageHeight() const { return height_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kCreditsTimer) {
            // The offset runs from 0 to height_ - 1: with 300 rows, 299 is followed by 0. The test
            // for 0 keeps the modulo from dividing by zero.
            offset_ = height_ > 0 ? (offset_ + 1) % height_ : 0;
            Invalidate(false);
            return 0;
        }
        if (message == WM_PAINT) {
            ui::PAINTSTRUCT ps{};
            ui::DC* dc = ui::BeginPaint(Handle(), &ps);
            const RECT r = GetClientRect();
            if (dc && image_) {
                // Above the image's end the script's start follows again.
                const int32_t w = r.right - r.left, h = r.bottom - r.top;
                // With h = 100, height_ = 300 and offset_ = 250, rows 250 to 299 fill the upper 50
                // lines and rows 0 to 49 the lower 50. The script opens with a gap as high as the
                // area, so the image is at least that high and two copies always suffice.
                const int32_t first = std::min(h, height_ - offset_);
                ui::BitBlt(dc, 0, 0, w, first, image_, 0, offset_, SRCCOPY);
                if (first < h) ui::BitBlt(dc, 0, first, w, h - first, image_, 0, 0, SRCCOPY);
            } else if (dc) {
                ui::FillRect(dc, &r, HBRUSH(ui::GetStockObject(WHITE_BRUSH)));
            }
            ui::EndPaint(Handle(), &ps);
            return 0;
        }
        if (message == WM_DESTROY) {
            // The timer stops before the image goes, and the message still falls through to the
            // base class.
            ui::KillTimer(Handle(), kCreditsTimer);
            FreeImage();
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }

private:
    // Goes through the script twice because the bitmap's height must be known before it is
    // created. Both passes must skip and measure lines by the same rules, or text would run past
    // the bitmap's end.
    void BuildImage() {
        const RECT r = GetClientRect();
        const int32_t width = r.right - r.left;
        ui::DC* screen = ui::GetDC(Handle());
        image_ = ui::CreateCompatibleDC(screen);
        fonts_[0] = ui::CreateFont(16, 0, 0, 0, 600, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        fonts_[1] = ui::CreateFont(22, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        const std::vector<std::string> script = CreditsScript(r.bottom - r.top);
        // The height pass, then the lines drawn centred, each in a band one line height high.
        auto lineHeight = [&](int32_t font) {
            ui::SelectObject(image_, fonts_[font]);
            SIZE s{};
            ui::GetTextExtentPoint32(image_, "Wy", 2, &s);
            return int32_t(s.cy);
        };
        height_ = 0;
        for (const std::string& line : script) {
            // "S:15" adds 15 rows. In "01:07:Koravant" the text starts after six characters, and
            // atoi stops at the colon, giving 1 for the larger font.
            if (line.rfind("S:", 0) == 0) height_ += std::atoi(line.c_str() + 2);
            else if (line.size() > 6) height_ += lineHeight(std::atoi(line.c_str()) == 1 ? 1 : 0);
        }
        bitmap_ = ui::CreateCompatibleBitmap(screen, width, height_);
        ui::ReleaseDC(Handle(), screen);
        ui::SelectObject(image_, bitmap_);
        const RECT all{0, 0, width, height_};
        ui::FillRect(image_, &all, HBRUSH(ui::GetStockObject(WHITE_BRUSH)));
        ui::SetBkMode(image_, TRANSPARENT);
        ui::SetTextColor(image_, RGB(0, 0, 0));
        int32_t y = 0;
        for (const std::string& line : script) {
            if (line.rfind("S:", 0) == 0) {
                y += std::atoi(line.c_str() + 2);
                continue;
            }
            if (line.size() <= 6) continue;
            const int32_t font = std::atoi(line.c_str()) == 1 ? 1 : 0;
            const int32_t h = lineHeight(font);
            // With y = 100 and a line height of 25 the band covers rows 100 to 124, and a
            // following "S:15" puts the next line at 140.
            RECT band{0, y, width, y + h};
            ui::DrawText(image_, line.c_str() + 6, -1, &band, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
            y += h;
        }
    }
    // The DC goes first because GDI does not delete a bitmap or font that is still selected into
    // one. Nulling the handles lets this run again.
    void FreeImage() {
        if (image_) ui::DeleteDC(image_);
        if (bitmap_) ui::DeleteObject(bitmap_);
        for (HFONT& f : fonts_)
            if (f) ui::DeleteObject(f), f = nullptr;
        image_ = nullptr;
        bitmap_ = nullptr;
    }

    bool started_ = false;
    int32_t offset_ = 0;  // pixels scrolled
    int32_t height_ = 0;
    ui::DC* image_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HFONT fonts_[2] = {};
};

class AboutDialog : public ui::Dialog {
public:
    explicit AboutDialog(HWND owner) : ui::Dialog(kAboutTemplate, owner) {}

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kAbPlaceholder) return nullptr;
        // The template gives position and size in dialog units; the rectangle takes right and
        // bottom edges, then MapDialogRect turns it into pixels.
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        return area_.Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id) ? &area_ : nullptr;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Whichever credits start first block the other kind until the box is opened anew. A
        // negative key state means the key is down, and the left Ctrl wins when both are held.
        if (message == WM_LBUTTONDBLCLK && !area_.Started() && !surfaceSent_) {
            if (ui::GetKeyState(VK_LCONTROL) < 0) {
                area_.Start();
            } else if (ui::GetKeyState(VK_RCONTROL) < 0) {
                surfaceSent_ = true;
                WriteLcdText(kCreditsLcd[0], 1, 0, LcdClear::Display);
                // Written without clearing, since a clear here would wipe the line just sent.
                WriteLcdText(kCreditsLcd[1], 2, 0, LcdClear::None);
                ShowScrollMessage(401);
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    CreditsArea area_;
    bool surfaceSent_ = false;
};

}  // namespace

std::vector<std::string> CreditsScript(int32_t areaHeight) {
    char first[16];
    // The leading gap equals the area's height, so the roll begins blank and the text enters from
    // below. Sixteen bytes hold "S:", a 32-bit number with its sign and the terminator.
    std::snprintf(first, sizeof first, "S:%d", int(areaHeight));
    return {first, "01:07:Koravant", "S:15", "00:07:Control Panel 2.0", "S:20", "01:07:Made by",
            "S:15", "00:07:the Koravant developers", "S:10"};
}

void RunAboutDialog(void* ownerWindow) {
    RegisterAboutTemplate();
    AboutDialog dialog(static_cast<HWND>(ownerWindow));
    dialog.DoModal();
}

}  // namespace panel
