/*
 * Decides when a tip appears, places it and draws it. The owner's mouse moves reach
 * RelayMouseMove, which picks a target and starts the delay; OnTimer then calls Show, while
 * ShowText and ShowTextAt reach Show at once. Text set on the window passes through OnSetText,
 * which sizes the window before Show reads that size to place it. m_currentTool holds a tool id,
 * or -1 for an area the owner or a skin surface reports. One timer has two uses: the delay while
 * kTipTimer is set, and a watch for the leaving mouse while the tip shows.
 */
#include "controls/ToolTip.h"

#include "controls/OwnerDraw.h"
#include "controls/SkinSurface.h"
#include "controls/services/SkinService.h"
#include "core/FileNames.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace controls {
namespace {

constexpr int32_t kToolsPerStep = 16;
constexpr int32_t kToolStepBytes = 512;
constexpr int32_t kBorder = 1;  // the system border width and height

// One font and its two heights serve all tips. The heights are 0 until MakeFont has run, so
// OnSetText and the static getters call it first.
HFONT g_Font = nullptr;
int32_t g_BandHeight = 0;
int32_t g_LineHeight = 0;

// The lines a tip shows: its text split at line feeds (a carriage return before one is
// dropped), or the whole text as one line.
std::vector<std::string> TipLines(const std::string& s, bool single) {
    std::vector<std::string> lines;
    size_t start = 0;
    // When splitting, there is one line more than there are line feeds: an empty text gives one
    // empty line, and "a\n" gives "a" and an empty one. OnSetText relies on this when it derives
    // the height from the line feeds alone.
    while (true) {
        size_t end = single ? s.size() : s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        std::string line = s.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end >= s.size()) break;
        start = end + 1;
    }
    return lines;
}

void MakeFont() {
    if (g_Font) return;
    // 4 pixels below 11 points, as the rounding of MulDiv gives it.
    const int points = (11 * 96 + 36) / 72;
    // The division gives 1092 / 72 = 15, so the height passed is -11. A negative height asks for
    // the character height, not the cell height.
    g_Font = ui::CreateFont(4 - points, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 18, 0, FF_SWISS, "");
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    if (!dc) return;
    HFONT old = ui::SelectObject(dc, g_Font);
    TEXTMETRIC tm{};
    ui::GetTextMetrics(dc, &tm);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    g_LineHeight = tm.tmHeight + tm.tmExternalLeading;
    // One line plus three pixels of margin above and below; each further line adds g_LineHeight.
    g_BandHeight = tm.tmHeight + tm.tmExternalLeading + 6 * kBorder;
}

bool Inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Both settings are asked for at each call, so a changed option works without creating the tip
// again.
bool TipsOff() { return (GetSettingInt("Factors", "Flags2", 0) & 0x400) != 0; }
bool DelayedSingleLine() { return (GetSettingInt("Factors", "Flags3", 0) & 0x8000000) != 0; }

}  // namespace

HFONT CToolTip::SharedFont() {
    MakeFont();
    return g_Font;
}

int32_t CToolTip::TitleBandHeight() {
    MakeFont();
    return g_BandHeight;
}

CToolTip::CToolTip() = default;

CToolTip::~CToolTip() {
    StopTimer();
    Hide();
    RemoveAllTools();
    Destroy();
}

ui::WindowClass CToolTip::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "KoravantToolTip";
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.background = kTipBackground;
    return wc;
}

bool CToolTip::Create(ui::Window* owner) {
    m_owner = owner;
    MakeFont();
    // A second call keeps the existing window and only changes the owner. The 10 by 10 size is
    // provisional, as OnSetText sets the real one.
    if (!Handle()) {
        const RECT r{0, 0, 10, 10};
        ui::Window::Create("", WS_POPUP | WS_BORDER, r, owner ? owner->Handle() : nullptr, 0,
                           WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    }
    if (Handle()) m_flags |= kTipCreated;
    return Handle() != nullptr;
}

int32_t CToolTip::AddTool(const RECT& rect, const char* text, intptr_t value1, intptr_t value2) {
    try {
        if (m_tools.size() == m_tools.capacity()) {
            m_tools.reserve(m_tools.size() + kToolsPerStep);
            m_capacity += kToolStepBytes;
        }
        // Ids count from 1, which leaves 0 free for failure and -1 for owner areas. m_lastId
        // advances only after push_back has succeeded, so a failed allocation uses up no id.
        ToolRecord rec{rect, m_lastId + 1, {}, 0, value1, value2};
        // Null lands here too and gives textId 0 with an empty text; Show then asks the owner
        // through ToolTipText.
        if (reinterpret_cast<uintptr_t>(text) < 65536)
            rec.textId = uint32_t(reinterpret_cast<uintptr_t>(text));
        else
            rec.text = text;
        m_tools.push_back(std::move(rec));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ++m_toolCount;
    return ++m_lastId;
}

void CToolTip::RemoveAllTools() {
    // The swap gives the memory back, which clear() would not do. Ids restart at 1, so ids handed
    // out earlier must not be used any more.
    std::vector<ToolRecord>().swap(m_tools);
    m_capacity = 0;
    m_toolCount = 0;
    m_lastId = 0;
}

// The pointer goes into m_tools and is valid only until the next AddTool or RemoveAllTools.
ToolRecord* CToolTip::FindTool(int32_t id) {
    if (id == -1) return nullptr;
    for (ToolRecord& t : m_tools)
        if (t.id == id) return &t;
    return nullptr;
}

void CToolTip::SetFlags(uint32_t value, uint32_t mask) {
    // With a mask only the masked bits change: value 0x10 and mask 0x10 set kTipAbove and leave
    // the rest. Mask 0 also overwrites the shown and timer bits that the class keeps itself.
    m_flags = mask ? (m_flags & ~mask) | (value & mask) : value;
}

std::string CToolTip::Text() const {
    // A longer text is cut to 1023 characters here, and OnPaint draws what this returns.
    char buffer[1024] = {};
    ui::GetWindowText(Handle(), buffer, int(sizeof buffer));
    return buffer;
}

bool CToolTip::Off() const { return TipsOff(); }

void CToolTip::StartTimer() {
    // A running delay is not restarted. A caller that wants the full 600 ms again calls StopTimer
    // first.
    if (m_flags & kTipTimer) return;
    if (ui::SetTimer(Handle(), kTipTimerId, kTipDelayMs)) m_flags |= kTipTimer;
}

// While the tip shows, its timer keeps ticking without the delay bit: each tick looks
// whether the mouse left the owner, which sends no more moves once it is gone.
void CToolTip::StopTimer() {
    m_flags &= ~kTipTimer;
    if (!Handle()) return;
    if (m_flags & kTipShown)
        ui::SetTimer(Handle(), kTipTimerId, kTipDelayMs);
    else
        ui::KillTimer(Handle(), kTipTimerId);
}

void CToolTip::Hide() {
    if ((m_flags & kTipShown) && Handle()) ui::ShowWindow(Handle(), SW_HIDE);
    // The shown bit has to go before StopTimer runs, or StopTimer would arm the watch again
    // instead of killing the timer.
    m_flags &= ~kTipShown;
    StopTimer();
}

void CToolTip::Cancel() {
    StopTimer();
    Hide();
    // Keeps delayed tips away while the mouse stays on the current target; RelayMouseMove and
    // OnTimer lift it once the mouse has left. Pushed texts ignore it.
    m_suppressed = 1;
}

// The window under the cursor stands in for the owner when the cursor lies in the owner's
// visible area; client receives the cursor in owner coordinates.
bool CToolTip::CursorOverOwner(POINT* client) const {
    if (!m_owner || !ui::IsWindowVisible(m_owner->Handle())) return false;
    POINT p;
    if (!ui::GetCursorPos(&p)) return false;
    RECT wr;
    // Both the rectangle and the cursor are in screen coordinates here; client is written only
    // when the result is true.
    if (!ui::GetWindowRect(m_owner->Handle(), &wr) || !Inside(wr, p.x, p.y)) return false;
    if (client) {
        *client = p;
        ui::ScreenToClient(m_owner->Handle(), client);
    }
    return true;
}

bool CToolTip::OwnerHitTest(int32_t x, int32_t y, CToolTip* tip) const {
    // With a surface kind set, the skin service answers in place of the owner. A null tip only
    // asks; a given tip also receives the text.
    if (m_surfaceKind)
        return svc::skins::SurfaceTooltipHitTest(x, y, tip, m_surfaceKind, 0) != 0;
    auto* owner = dynamic_cast<ToolTipOwner*>(m_owner);
    return owner && owner->ToolTipHitTest(x, y, tip);
}

bool CToolTip::InsideCurrentTool(int32_t x, int32_t y) {
    if (m_currentTool == -1) return OwnerHitTest(x, y, nullptr);
    const ToolRecord* t = FindTool(m_currentTool);
    return t && Inside(t->rect, x, y);
}

// Moving restarts the delay, while a repeated message with the same position lets it run on.
// Leaving the current target hides the tip and ends a suppression.
void CToolTip::RelayMouseMove(int32_t x, int32_t y, int32_t surfaceKind) {
    if (Off()) {
        Hide();
        return;
    }
    const bool moved = x != m_lastX || y != m_lastY;
    if ((m_flags & kTipTimer) && moved) StopTimer();
    if (((m_flags & kTipShown) || m_suppressed) && moved && !InsideCurrentTool(x, y)) {
        Hide();
        m_suppressed = 0;
    }
    if (!(m_flags & kTipTimer)) {
        if (!surfaceKind) {
            // Where rectangles overlap, the tool added first wins. Surface areas skip the
            // registered tools.
            for (const ToolRecord& t : m_tools)
                if (Inside(t.rect, x, y)) {
                    m_currentTool = t.id;
                    StartTimer();
                    m_lastX = x;
                    m_lastY = y;
                    return;
                }
        }
        // Must be stored before the hit test, because OwnerHitTest reads it to choose whom to ask.
        m_surfaceKind = surfaceKind;
        if (OwnerHitTest(x, y, nullptr)) {
            m_currentTool = -1;
            StartTimer();
        } else {
            m_suppressed = 0;
        }
    }
    m_lastX = x;
    m_lastY = y;
    m_surfaceKind = surfaceKind;
}

void CToolTip::OnTimer() {
    if (m_flags & kTipShown) {
        POINT p{};
        // This is the watch tick: the tip goes when the cursor is off the owner, when the owner no
        // longer has its surface, or when the cursor is outside the current target.
        bool leave = !CursorOverOwner(&p);
        if (!leave && m_surfaceKind)
            leave = !svc::skins::FindSurfaceWindowKind(m_owner->Handle());
        if (!leave) leave = !InsideCurrentTool(p.x, p.y);
        if (leave) {
            Hide();
            m_suppressed = 0;
        }
        return;
    }
    if (!(m_flags & kTipTimer)) return;
    // Clearing the delay bit first lets Show start the timer again as the watch.
    StopTimer();
    // Set before Show, since OnSetText reads the flag when the text arrives. The setting thus
    // governs delayed tips, while ShowText forces a single line.
    m_flags = (m_flags & ~kTipSingleLine) | (DelayedSingleLine() ? kTipSingleLine : 0);
    Show(false, -1, -1);
}

void CToolTip::Show(bool immediate, int32_t x, int32_t y) {
    POINT client{};
    if (Off() || !Handle() || !CursorOverOwner(&client)) return;
    if (!immediate && m_suppressed) return;
    // A delayed tip fetches its text now, from the tool or from the owner. An immediate one keeps
    // the text its caller has just set, except that with m_currentTool at -1 the text is still
    // compared around a hit test only for delayed tips.
    if (m_currentTool > 0 && !immediate) {
        ToolRecord* t = FindTool(m_currentTool);
        // The cursor may have moved without a relayed message since the delay began, so the
        // position is tested again.
        if (!t || !Inside(t->rect, client.x, client.y)) return;
        const char* text = t->text.c_str();
        if (t->textId) {
            const char* s = ui::LoadString(t->textId);
            text = s ? s : GetResString(int32_t(t->textId), "");
        }
        auto* owner = dynamic_cast<ToolTipOwner*>(m_owner);
        if (text && *text)
            ui::SetWindowText(Handle(), text);
        else if (!owner || !owner->ToolTipText(this, t->value1, t->value2))
            return;
    } else if (m_currentTool == -1 || !immediate) {
        if (!m_owner) return;
        if (!immediate) {
            // The owner sets the text during the hit test, so comparing before and after shows
            // whether a repaint is needed.
            const std::string before = Text();
            if (!OwnerHitTest(client.x, client.y, this)) return;
            if (Text() != before) Invalidate(true);
        }
    }
    POINT at;
    if (x == -1 && y == -1) {
        ui::GetCursorPos(&at);
    } else {
        at = POINT{x, y};
        ui::ClientToScreen(m_owner->Handle(), &at);
    }
    // Read only now, because setting the text may have resized the window.
    RECT wr{};
    ui::GetWindowRect(Handle(), &wr);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    int px = at.x + 2;
    int py = (m_flags & kTipAbove) ? at.y - h - 5 : at.y + 18;
    RECT desk;
    if (ui::GetDesktopRect(&desk)) {
        // Keeps the right and bottom edges on the desktop: with the cursor at y 1070, a height of
        // 20 and a desktop bottom of 1080, py falls from 1088 to 1060.
        px = std::min(px, int(desk.right) - w);
        py = std::min(py, int(desk.bottom) - h);
    }
    ui::SetWindowPos(Handle(), nullptr, px, py, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
    ui::ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    m_flags |= kTipShown;
    // When the delay bit is set, as after ShowTextAt, a timer already runs and serves as the
    // watch.
    if (!(m_flags & kTipTimer)) ui::SetTimer(Handle(), kTipTimerId, kTipDelayMs);
}

bool CToolTip::RetextShown(const char* text) {
    if (!(m_flags & kTipShown)) return false;
    // OnSetText uses this up with the next text: the window may grow for it but does not shrink,
    // so a value that changes quickly does not make the tip jump in size.
    m_flags |= kTipKeepSize;
    ui::SetWindowText(Handle(), text ? text : "");
    Invalidate(true);
    UpdateWindow();
    return true;
}

void CToolTip::ShowText(const char* text) {
    if (Off()) {
        Hide();
        return;
    }
    // Drops a pending delay, so that its tick cannot replace the pushed text.
    StopTimer();
    if (RetextShown(text)) return;
    m_flags |= kTipSingleLine;
    ui::SetWindowText(Handle(), text ? text : "");
    Show(true, -1, -1);
}

void CToolTip::ShowTextAt(int32_t x, int32_t y, const char* text) {
    if (Off()) {
        Hide();
        return;
    }
    StopTimer();
    StartTimer();
    if (RetextShown(text)) return;
    ui::SetWindowText(Handle(), text ? text : "");
    Show(true, x, y);
}

LRESULT CToolTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: return OnPaint();
    case WM_SETTEXT: return OnSetText(reinterpret_cast<const char*>(lParam));
    case WM_TIMER:
        if (wParam == kTipTimerId) OnTimer();
        return 0;
    case WM_ERASEBKGND: return 1;  // painting covers every pixel
    default: return ui::Window::WindowProc(message, wParam, lParam);
    }
}

LRESULT CToolTip::OnSetText(const char* text) {
    MakeFont();
    const std::string s = text ? text : "";
    const bool single = (m_flags & kTipSingleLine) != 0;
    int32_t n = single ? 0 : int32_t(std::count(s.begin(), s.end(), '\n'));
    if (n > 0) m_flags |= kTipTitleBand;
    else m_flags &= ~kTipTitleBand;
    int32_t widest = 0;
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    if (dc) {
        HFONT old = ui::SelectObject(dc, g_Font);
        for (const std::string& line : TipLines(s, single))
            widest = std::max(widest, int32_t(ui::GetTextExtent(dc, line.c_str(), int(line.size())).cx));
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
    }
    int32_t width = widest + 6 * kBorder;
    // With a line height of 14 the band is 20, and a text with two line feeds gets 20 + 2 * 14 =
    // 48.
    int32_t height = g_BandHeight + n * g_LineHeight;
    RECT wr{};
    ui::GetWindowRect(Handle(), &wr);
    if (m_flags & kTipKeepSize) {
        m_flags &= ~kTipKeepSize;
        width = std::max(width, int32_t(wr.right - wr.left));
        height = std::max(height, int32_t(wr.bottom - wr.top));
    }
    if (width != wr.right - wr.left || height != wr.bottom - wr.top)
        ui::SetWindowPos(Handle(), nullptr, wr.left, wr.top, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return ui::Window::WindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

LRESULT CToolTip::OnPaint() {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const RECT rc = GetClientRect();
    const std::string s = Text();
    const bool single = (m_flags & kTipSingleLine) != 0;
    const bool band = (m_flags & kTipTitleBand) != 0;
    auto fill = [&](int top, int bottom, COLORREF c) { FillSolid(dc, RECT{rc.left, top, rc.right, bottom}, c); };
    fill(rc.top, rc.bottom, kTipBackground);
    if (band) {
        // -1 means the skin supplied no colour, and the plain background stands in. The first line
        // keeps that background in either case; a one-pixel rule separates it from the rest.
        COLORREF line = COLORREF(-1), rest = COLORREF(-1);
        svc::skins::GetSkinTooltipColors(&line, &rest);
        if (line == COLORREF(-1)) line = kTipBackground;
        if (rest == COLORREF(-1)) rest = kTipBackground;
        fill(rc.top + g_BandHeight, rc.top + g_BandHeight + 1, line);
        fill(rc.top + g_BandHeight + 1, rc.bottom, rest);
    }
    // The window has no frame of its own at the top level: its border is drawn here.
    HBRUSH frame = ui::CreateSolidBrush(RGB(0, 0, 0));
    ui::FrameRect(dc, &rc, frame);
    ui::DeleteObject(frame);

    const std::vector<std::string> lines = TipLines(s, single);
    const int32_t n = int32_t(lines.size()) - 1;
    HFONT old = ui::SelectObject(dc, g_Font);
    ui::SetTextAlign(dc, TA_CENTER);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, RGB(0, 0, 0));
    const int h = rc.bottom - rc.top;
    for (int32_t k = n; k >= 0; --k) {
        // Centres the block of lines: for a client height of 48 and three lines of 14 the first
        // starts at 3 and the last at 31. TA_CENTER makes the x below the middle of each line.
        const int y = (h - g_LineHeight * (n + 1)) / 2 + k * g_LineHeight;
        ui::TextOut(dc, (rc.right - rc.left) / 2, y, lines[size_t(k)].c_str(), int(lines[size_t(k)].size()));
    }
    ui::SelectObject(dc, old);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

}  // namespace controls
