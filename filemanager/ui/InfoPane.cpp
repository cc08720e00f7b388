/*
 * Formats the texts of the info panes and draws the small folder button beside them. The text
 * functions keep no state: both free space texts go through SpaceText, and TreeInfoText asks the
 * file system on each call. The button's one piece of state is its pushed flag, which the painting
 * reads. A click only runs a callback and leaves the flag alone, so the owner has to call
 * SetPushed to change the look.
 */
#include "filemanager/ui/InfoPane.h"

#include <sys/statvfs.h>

#include <cstdio>

#include "core/ResourceStrings.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"

namespace fm {

namespace {
// The shifts round down, so the larger unit starts one whole unit above the limit: 6291456 bytes
// give "[6 Mb free]", one byte less gives "[6143 Kb free]", and 3071 bytes still count as bytes.
std::string SpaceText(uint64_t bytes, const char* word) {
    char text[96];
    const unsigned long long mb = bytes >> 20, kb = bytes >> 10;
    if (mb > 5) std::snprintf(text, sizeof text, "[%llu Mb %s]", mb, word);
    else if (kb > 2) std::snprintf(text, sizeof text, "[%llu Kb %s]", kb, word);
    else std::snprintf(text, sizeof text, "[%llu bytes %s]", static_cast<unsigned long long>(bytes), word);
    return text;
}
} // namespace

std::string FreeSpaceText(uint64_t bytes) { return SpaceText(bytes, LoadResString(2262, "free")); }

std::string RemoteFreeSpaceText(uint64_t bytes) { return SpaceText(bytes, "available"); }

std::string LinkedDriveRoot(const std::string& path) {
    // The empty test comes first because the next test and the line below read path[0].
    if (path.empty() || path[0] == '\\') return path;
    return std::string(1, path[0]) + ":\\";
}

std::string ListInfoText(int folders, int files) {
    char text[128];
    std::snprintf(text, sizeof text, "%d %s,  %d %s", folders,
                  folders == 1 ? LoadResString(2258, "Folder") : LoadResString(2259, "Folder"), files,
                  files == 1 ? LoadResString(2260, "File") : LoadResString(2261, "Files"));
    return text;
}

std::string TreeInfoText(const xAppPath& place) {
    std::string text = LoadResString(2257, "All folders");
    struct statvfs fs {};
    // A failed statvfs leaves the heading without a size. f_bavail counts blocks of f_frsize
    // bytes, and both are widened to 64 bits before multiplying.
    if (place.IsLocal() && !place.IsVirtual() && statvfs(place.Path().c_str(), &fs) == 0)
        text += " " + FreeSpaceText(uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize));
    return text;
}

bool CInfoPaneButton::Create(HWND parent, int32_t id) {
    return ui::Window::Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, kFolderButtonWidth, 16}, parent, id);
}

void CInfoPaneButton::SetPushed(bool on) {
    // An unchanged state returns early and so causes no repaint.
    if (pushed_ == on) return;
    pushed_ = on;
    Invalidate();
}

// A folder drawn on a raised face; pushed, the face is sunken and the folder moves by a pixel.
LRESULT CInfoPaneButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            const RECT r = GetClientRect();
            const COLORREF light = RGB(255, 255, 255), dark = RGB(128, 128, 128);
            HBRUSH face = ui::CreateSolidBrush(RGB(212, 208, 200));
            HBRUSH top = ui::CreateSolidBrush(pushed_ ? dark : light), bottom = ui::CreateSolidBrush(pushed_ ? light : dark);
            HBRUSH folder = ui::CreateSolidBrush(RGB(230, 190, 80));
            ui::FillRect(dc, &r, face);
            const RECT t{r.left, r.top, r.right, r.top + 1}, l{r.left, r.top, r.left + 1, r.bottom};
            const RECT b{r.left, r.bottom - 1, r.right, r.bottom}, rr{r.right - 1, r.top, r.right, r.bottom};
            ui::FillRect(dc, &t, top);
            ui::FillRect(dc, &l, top);
            ui::FillRect(dc, &b, bottom);
            ui::FillRect(dc, &rr, bottom);
            // Unpushed at 18 by 16, cy is 8 and the body spans x 4 to 14, y 5 to 12; pushed, d
            // adds 1 to each edge.
            const int d = pushed_ ? 1 : 0, cy = (r.top + r.bottom) / 2;
            const RECT tab{r.left + 4 + d, cy - 5 + d, r.left + 9 + d, cy - 3 + d};
            const RECT body{r.left + 4 + d, cy - 3 + d, r.right - 4 + d, cy + 4 + d};
            ui::FillRect(dc, &tab, folder);
            ui::FillRect(dc, &body, folder);
            for (HBRUSH brush : {face, top, bottom, folder}) ui::DeleteObject(brush);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }
    case WM_RBUTTONDOWN:
        if (onRightDown) onRightDown();
        return 0;
    case WM_LBUTTONUP:
        if (onLeftUp) onLeftUp();
        return 0;
    default:
        return ui::Window::WindowProc(message, wParam, lParam);
    }
}

} // namespace fm
