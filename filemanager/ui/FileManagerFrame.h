// The file manager's window: a top-level frame with its Edit and View menus over the folder
// tree view on the left and the file list of its current place on the right. One exists at a
// time; opening it again raises it. Commands go to the list while it has the focus, else to
// the tree.
// thread: ui.
#pragma once

#include <memory>
#include <string>

#include "filemanager/ui/AppListView.h"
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
    CAppListView* ListView() const { return list_; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    void RecalcLayout() override;

protected:
    void OnFinalDestroy() override;

private:
    CFileManagerFrame() = default;
    ~CFileManagerFrame() override;
    bool Build();
    void ShowPlace();

    CAppTreeView* tree_ = nullptr;
    CAppListView* list_ = nullptr;
};

} // namespace fm
