// The file manager's window: a top-level frame with its Edit and View menus over the folder
// tree view. One exists at a time; opening it again raises it.
// thread: ui.
#pragma once

#include <memory>
#include <string>

#include "filemanager/ui/AppTreeView.h"
#include "platform/ui/Frame.h"

namespace fm {

class CFileManagerFrame : public ui::FrameWindow {
public:
    // The window on the folder (a local path), opened or raised; null when it cannot be made.
    static CFileManagerFrame* Open(const std::string& folder);
    // The open one, or null.
    static CFileManagerFrame* Current();

    CAppTreeView* TreeView() const { return tree_; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnFinalDestroy() override;

private:
    CFileManagerFrame() = default;
    ~CFileManagerFrame() override;
    bool Build();
    void ShowPlace();

    CAppTreeView* tree_ = nullptr;
};

} // namespace fm
