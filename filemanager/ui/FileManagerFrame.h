// The file manager's window: a top-level frame with its Edit and View menus over the folder
// tree view on the left and the file list of its current place on the right. One exists at a
// time; opening it again raises it. Commands go to the list while it has the focus, else to
// the tree.
// thread: ui.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filemanager/ui/AppListView.h"
#include "filemanager/ui/AppTreeView.h"
#include "filemanager/ui/DriveBar.h"
#include "filemanager/ui/InfoPane.h"
#include "filemanager/ui/LocationTree.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"

namespace fm {

// The links' commands: the serial-port and TCP/IP link dialogs and the transfer window.
constexpr UINT kCmdSerialLink = 186, kCmdTcpIpLink = 187, kCmdShowTransfers = 189;
// The location bar's edit and buttons.
constexpr UINT kIdLocationEdit = 43, kCmdGoToLocation = 70, kCmdFilterList = 76;
// The button beside the edit that drops the tree of places down.
constexpr UINT kCmdLocationTree = 45;

class CFileManagerFrame : public ui::FrameWindow {
public:
    // The window on the folder (a local path), opened or raised; null when it cannot be made.
    static CFileManagerFrame* Open(const std::string& folder);
    // The open one, or null.
    static CFileManagerFrame* Current();

    CAppTreeView* TreeView() const { return tree_; }
    CAppListView* ListView() const { return list_; }
    CDriveToolBar* DriveBar() const { return driveBar_.get(); }
    // The location bar: its edit (with the history as its list), Go (70) and Filter (76).
    HWND LocationEdit() const { return location_ ? location_->Handle() : nullptr; }
    HWND LocationButton(UINT id) const;
    // The tree of places the location bar dropped down; null while none shows.
    CLocationTree* LocationPopup() const;
    // The texts Go and Filter took, newest first (at most 10; "*.*" and "?.?" never).
    static const std::vector<std::string>& LocationHistory();
    // The info panes' texts as shown.
    std::string TreeInfo() const;
    std::string ListInfo() const;
    // The info panes' folder buttons and the folder they last published (empty: none).
    HWND FolderButton(bool tree) const;
    bool FolderButtonPushed(bool tree) const;
    const xAppPath& LinkedFolder() const { return linked_; }
    // The entries Copy or Cut took, waiting for Paste (one for the program's run); the paths of
    // a linked computer are its own ("A:\\a").
    static const std::vector<std::string>& ClipboardPaths();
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
    bool ListFocused() const;
    // What Copy and Cut take: the list's selection while it has the focus, else the tree's folder.
    std::vector<std::string> SourcePaths() const;
    // Where Paste puts them: the list's folder while it has the focus, else the tree's place.
    std::string PasteFolder() const;
    void Paste();
    // A place on a linked computer where entries may go or come from: its link, or null.
    xFInterpreter* LinkOfPlace(const xAppPath& place) const;
    void PasteAcrossLink(xFInterpreter* from, xFInterpreter* to, const std::string& folder, bool localTarget);
    void OpenTcpIpLink();
    void OpenSerialLink();
    std::string DropFolderAt(POINT screen, bool show);
    // A drive button: the tree goes to the drive's root.
    void GoToDrive(const std::string& root);
    // The root of the drive whose button is under the screen point; empty for none.
    std::string DriveButtonAt(POINT screen) const;
    // Go: the typed place opened in the tree; Filter: the typed patterns in the list.
    void GoToLocation();
    void DropLocationTree();
    void FilterList();
    std::string LocationText() const;
    void RememberLocation(const std::string& text);
    // The panes' texts, shown 100 ms after the last change.
    void UpdateInfo();
    // The folder a pane's view shows (the list's only while it lists a local folder).
    xAppPath PaneFolder(bool tree) const;
    void PublishFolder(bool tree, const xAppPath& folder);

    CAppTreeView* tree_ = nullptr;
    CAppListView* list_ = nullptr;
    std::unique_ptr<ui::Control> treeInfo_, listInfo_;
    std::unique_ptr<CInfoPaneButton> treeButton_, listButton_;
    xAppPath linked_;
    std::unique_ptr<CDriveToolBar> driveBar_;
    std::unique_ptr<ui::Control> location_, goButton_, filterButton_, dropButton_;
    std::unique_ptr<CLocationTree> locationTree_;
    std::string treeText_, listText_;
    // The linked drive whose free space was asked last, and the answer's text.
    xAppPath freeAsked_;
    std::string remoteFree_;
};

} // namespace fm
