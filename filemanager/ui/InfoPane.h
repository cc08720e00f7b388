// The one-line info panes under the file manager's tree and list: what each view shows — for
// the tree "All folders" and the free space of the place's drive, for the list the numbers of
// its folders and files. A text reaches its pane 100 ms after the last change, so bursts of
// changes show once.
// thread: ui.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filemanager/xAppPath.h"
#include "platform/ui/Window.h"

namespace fm {

// "[12 Mb free]", at 5 Mb or less "[3072 Kb free]", at 2 Kb or less "[2048 bytes free]".
std::string FreeSpaceText(uint64_t bytes);
// A linked drive's answer: "[12 Mb available]", "[3072 Kb available]", "[2048 bytes available]".
std::string RemoteFreeSpaceText(uint64_t bytes);
// The drive a linked place lies on: "X:\\" of its first letter; a path from a backslash is its own.
std::string LinkedDriveRoot(const std::string& path);
// "1 Folder,  3 Files" (texts 2258/2259, 2260/2261).
std::string ListInfoText(int folders, int files);
// "All folders [... free]" for a local place; "All folders" for the others.
std::string TreeInfoText(const xAppPath& place);

// The folder button at the left of an info pane (control 179): the right button publishes the
// pane's view's folder to the other panes and stays pushed (while pushed, the view's folder
// changes are published too) until another pane publishes; the left button takes the view to
// the folder last published.
constexpr int32_t kIdFolderButton = 179;
constexpr int kFolderButtonWidth = 18;
class CInfoPaneButton : public ui::Window {
public:
    bool Create(HWND parent, int32_t id);
    bool Pushed() const { return pushed_; }
    void SetPushed(bool on);
    std::function<void()> onRightDown, onLeftUp;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool pushed_ = false;
};

} // namespace fm
