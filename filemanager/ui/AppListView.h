// The file manager's file list: the folders and files of the current place in the columns
// "Name", "Typ", "Size" and "modified", folders first; a click on a heading sorts by that column,
// a second click the other way round. The list control holds no rows of its own (owner data):
// it asks for what it draws. A large folder shows its names at once and its sizes and dates
// as a pass of stats behind the listing brings them. It follows the tree's current place, lists its folder
// again when a watcher on it (files too) reports a change, opens folders in the tree and files
// the program reads in the program (others on the desktop), and deletes the selected entries
// after the question.
// thread: ui.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/xAppPath.h"
#include "filemanager/xChangeThread.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/View.h"

namespace fm {

class ChangePoster;

constexpr int32_t kListControlId = 101;
// Refresh of the file list; the clipboard's Cut, Copy and Paste of files.
constexpr UINT kCmdRefreshList = 32903;
constexpr UINT kCmdCopy = 57634, kCmdCut = 57635, kCmdPaste = 57637;

class CAppListView : public ui::View {
public:
    enum Column : int { kColName = 0, kColType, kColSize, kColModified, kColumnCount };
    struct Row {
        std::string name;
        bool folder = false;
        bool statted = false;  // size and modified known
        uint16_t type = 0;     // of the list's type texts
        int image = -1;
        uint64_t size = 0;
        int64_t modified = 0;  // seconds since 1970
    };
    // Folders of more entries than this get their sizes and dates from the pass behind.
    static constexpr size_t kStatAtOnce = 1024;

    CAppListView();
    ~CAppListView() override;

    // The view as a child of the frame (not its client window) with its list.
    bool Create(ui::FrameWindow* frame, int32_t id);
    HWND List() const { return list_.Handle(); }
    // The local folder listed; empty when the place shows no files here.
    const std::string& Folder() const { return folder_; }
    // Lists the place: a local folder; any other place empties the list.
    void ShowPlace(const xAppPath& place);
    // Lists the folder again, keeping the selection and the sort (command 32903).
    void Refresh();
    void SortBy(int column);
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return descending_; }
    // The file name patterns the list shows ("*.wav;*.aif", without regard to case); folders
    // always show. Empty or "*.*": every file.
    void SetPatterns(const std::string& patterns);
    const std::string& Patterns() const { return patterns_; }
    int FolderCount() const { return folders_; }
    // The pass of stats behind the listing has brought every size and date.
    bool StatsComplete() const { return statPass_ == nullptr && !statWanted_; }
    int FileCount() const { return files_; }
    // The selected entries' paths, in the list's order.
    std::vector<std::string> SelectedPaths() const;
    // A folder goes to the tree (onNavigate); a file the program reads opens in it, any other
    // one on the desktop.
    void OpenRow(int row);
    // The selected entries and all in them, for good, once the user confirmed (command 115).
    void DeleteSelected();
    // The focused entry's label opens for its new name (command 191, F2).
    void StartRename();

    // Set by the frame: the tree goes to the place.
    std::function<void(const xAppPath&)> onNavigate;
    // The folder was listed (its counts changed).
    std::function<void()> onListed;
    // Set by the frame: the local folder a drop at the screen point goes to (a tree entry, a
    // folder row of this list), shown as the drop target; empty: none (and the mark goes).
    std::function<std::string(POINT screen, bool show)> dropFolderAt;
    // False where a drop asks nothing (a drive button: entries already there are passed over).
    std::function<bool(POINT screen)> dropAsks;
    bool Dragging() const { return dragging_; }
    // Entries were copied or moved into the folder.
    std::function<void(const std::string& folder)> onWritten;
    // The path of a folder row; empty for a file's row or none.
    std::string FolderPathOfRow(int index) const;

    bool OnCmdMsg(UINT id, int code, void* extra) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The texts of a row's columns.
    const std::string& TypeOf(const Row& row) const { return types_[row.type]; }
    static std::string SizeText(const Row& row);
    static std::string ModifiedText(const Row& row);
    static std::string TypeText(const std::string& name, bool folder);

private:
    struct StatPass;
    LRESULT OnListNotify(const NMHDR* hdr);
    void AnswerDisplayInfo(ui::NMLVDISPINFO* info) const;
    void StartStatPass();
    void StopStatPass();
    void TakeStats();
    void ReadFolder();
    bool Shown(const std::string& fileName) const;
    void Fill(const std::vector<std::string>& selected, const std::string& focused);
    void SortRows();
    void Watch();
    void BeginDrag(bool right);
    void DropFiles(ui::HDROP drop);
    void ShowContextMenu(POINT client);
    void FinishRename(int row, const char* label);
    void EndDrag(bool drop, POINT client);
    std::string PathOf(const Row& row) const;
    const Row* RowAt(int index) const;

    ui::Control list_;
    std::unique_ptr<ChangePoster> poster_;
    std::unique_ptr<xFolderChangeThread> watcher_;
    uintptr_t watchId_ = 0;
    ui::HIMAGELIST images_ = nullptr;
    std::string folder_;
    std::string patterns_;
    std::vector<std::string> patternList_;
    std::vector<Row> rows_;   // as read
    std::vector<uint32_t> order_;  // the rows as shown
    std::vector<std::string> types_;  // "Folder", "WAV File" ...
    std::unique_ptr<StatPass> statPass_;
    bool statWanted_ = false;
    int sortColumn_ = kColName;
    bool descending_ = false;
    int folders_ = 0, files_ = 0;
    bool dragging_ = false, dragRight_ = false;
    bool refreshWaiting_ = false;
    std::vector<std::string> dragPaths_;
};

} // namespace fm
