// The file manager's drive bar: one button for each drive of this computer (home and each
// real file system, at most 26), each showing its picture and the last name of its mount
// point. A click goes to the drive (WM_COMMAND 100 + n to the frame); files another program
// drops on a button are copied into the drive's root, never over an entry already there and
// without a question. A file system mounted or unmounted while it shows rebuilds the buttons.
// thread: ui.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Mounts.h"
#include "platform/ui/CommonControls.h"

namespace fm {

constexpr UINT kCmdFirstDrive = 100;
constexpr size_t kMostDriveButtons = 26;

// The label of a drive's button: the last name of its mount point ("/" for the root).
std::string DriveLabel(const plat::Mount& drive);

class CDriveToolBar : public ui::ToolBar {
public:
    CDriveToolBar();
    ~CDriveToolBar() override;
    bool Create(ui::FrameWindow* frame);
    // The buttons from the drives as they are now; false with no drive at all.
    bool BuildDriveButtons();
    const std::vector<plat::Mount>& Drives() const { return drives_; }
    // The root of the drive of a button's command; empty for another command.
    std::string DriveOfCommand(UINT id) const;
    // Files were copied into the folder.
    std::function<void(const std::string& folder)> onWritten;
    // The buttons were built again for other drives.
    std::function<void()> onRebuilt;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DropFiles(ui::HDROP drop);
    void MountsChanged();
    std::vector<plat::Mount> drives_;
    std::unique_ptr<plat::MountWatch> watch_;
};

} // namespace fm
