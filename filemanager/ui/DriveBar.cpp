/*
 * Fills a tool bar with one button per mounted drive and keeps it in step with the mounts. The
 * list drives_ is the shared state: a button's command is kCmdFirstDrive plus its index there and
 * its image number is that same index, so drawing, commands and drops all find a drive by
 * position. The mount watch posts a message to the bar's window, whose handler compares the new
 * list with drives_ and rebuilds on a difference. A drop is matched to a button by its point and
 * copied into that drive's root.
 */
#include "filemanager/ui/DriveBar.h"

#include "core/UserServices.h"
#include "filemanager/ui/FileOperation.h"
#include "filemanager/ui/TreeImages.h"
#include "filemanager/xAppPath.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"

namespace fm {

namespace {
constexpr SIZE kImage{72, 16}, kButton{78, 22};
constexpr UINT kMsgMountsChanged = WM_USER + 0x163;
} // namespace

CDriveToolBar::CDriveToolBar() = default;
CDriveToolBar::~CDriveToolBar() { watch_.reset(); }

std::string DriveLabel(const plat::Mount& drive) {
    // "/mnt/usb/" loses its slash and gives "usb"; "/" stays whole because the loop stops at one
    // character.
    std::string root = drive.root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const size_t slash = root.rfind('/');
    return slash == std::string::npos || root == "/" ? root : root.substr(slash + 1);
}

bool CDriveToolBar::Create(ui::FrameWindow* frame) {
    if (!CreateBar(frame, WS_CHILD | WS_VISIBLE, ui::kIdwToolBar)) return false;
    SetSizes(kButton, kImage);
    SetImageDrawer(
        [this](ui::DC* dc, int image, const RECT& r, UINT) {
            // The image number is the drive's index, so a number with no drive behind it draws
            // nothing.
            if (image < 0 || size_t(image) >= drives_.size()) return;
            const plat::Mount& d = drives_[size_t(image)];
            // Centres the 16 pixel high picture: in a 22 pixel high rectangle it starts 3 below
            // the top.
            DrawTreeImage(dc, DriveTypeImage(d.drive), r.left, r.top + (r.bottom - r.top - 16) / 2);
            RECT text{r.left + 19, r.top, r.right, r.bottom};
            const std::string label = DriveLabel(d);
            ui::SetBkMode(dc, TRANSPARENT);
            ui::DrawText(dc, label.c_str(), int(label.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        },
        kImage);
    ui::DragAcceptFiles(Handle(), true);
    if (!BuildDriveButtons()) return false;
    HWND self = Handle();
    // The callback only posts to the window handle; the comparison and the rebuild then run in the
    // bar's own message handling.
    watch_ = std::make_unique<plat::MountWatch>([self] { ui::PostMessage(self, kMsgMountsChanged, 0, 0); });
    return true;
}

// Only a change of the drives themselves builds the buttons again.
void CDriveToolBar::MountsChanged() {
    std::vector<plat::Mount> now = plat::ListMounts();
    // Cut to the same length as drives_, or a computer with more mounts than buttons would look
    // changed every time.
    if (now.size() > kMostDriveButtons) now.resize(kMostDriveButtons);
    bool same = now.size() == drives_.size();
    for (size_t i = 0; same && i < now.size(); ++i)
        same = now[i].root == drives_[i].root && now[i].source == drives_[i].source && now[i].drive == drives_[i].drive;
    if (same) return;
    BuildDriveButtons();
    Invalidate();
    if (onRebuilt) onRebuilt();
}

bool CDriveToolBar::BuildDriveButtons() {
    drives_ = plat::ListMounts();
    if (drives_.size() > kMostDriveButtons) drives_.resize(kMostDriveButtons);
    std::vector<ui::ToolButton> buttons;
    for (size_t n = 0; n < drives_.size(); ++n) {
        ui::ToolButton b;
        b.id = kCmdFirstDrive + UINT(n);
        b.image = int(n);
        b.tip = drives_[n].root;
        buttons.push_back(b);
    }
    return !buttons.empty() && SetButtons(buttons);
}

std::string CDriveToolBar::DriveOfCommand(UINT id) const {
    // With three drives the commands 100 to 102 match. The lower bound is tested first because the
    // subtraction is unsigned and would wrap for a smaller id.
    return id >= kCmdFirstDrive && id - kCmdFirstDrive < drives_.size() ? drives_[id - kCmdFirstDrive].root : std::string();
}

void CDriveToolBar::DropFiles(ui::HDROP drop) {
    // Paths and point are read before DragFinish, which releases the drop.
    const std::vector<std::string> paths = DroppedPaths(drop);
    POINT p{};
    ui::DragQueryPoint(drop, &p);
    ui::DragFinish(drop);
    std::string root;
    for (int i = 0; i < GetCount() && root.empty(); ++i) {
        RECT r{};
        ui::ToolButton b;
        if (GetItemRect(i, &r) && GetButton(i, &b) && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            root = DriveOfCommand(b.id);
    }
    // Beside every button: nothing.
    if (root.empty() || paths.empty()) return;
    RunCopy(Handle(), paths, root, false, false);
    if (onWritten) onWritten(root);
    GetUserServices()->PostStatusText("Ready");
}

LRESULT CDriveToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgMountsChanged) {
        MountsChanged();
        return 0;
    }
    // Ends the watch with the window it posts to; the message still goes on to the base class.
    if (message == WM_DESTROY) watch_.reset();
    if (message == WM_DROPFILES) {
        DropFiles(reinterpret_cast<ui::HDROP>(wParam));
        return 0;
    }
    return ui::ToolBar::WindowProc(message, wParam, lParam);
}

} // namespace fm
