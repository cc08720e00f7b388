#include "filemanager/ui/FileManagerFrame.h"

#include "platform/ui/Resources.h"

namespace fm {

namespace {

constexpr const char* kMenuName = "~file-manager";
constexpr const char* kTitle = "File Manager";
CFileManagerFrame* g_open = nullptr;

ui::MenuItem Item(const char* text, UINT id) { return ui::MenuItem{text, id, 0, {}}; }
ui::MenuItem Popup(const char* text, std::vector<ui::MenuItem> items) { return ui::MenuItem{text, 0, 0, std::move(items)}; }

std::vector<ui::MenuItem> FrameMenu() {
    return {Popup("&Edit", {Item("&New Folder", kCmdNewFolder), Item("&Rename", kCmdRename), Item("&Delete", kCmdDelete)}),
            Popup("&View", {Item("&Up One Level", kCmdUpOneLevel), Item("&Refresh", kCmdRefreshTree),
                            Item("Refresh &List", kCmdRefreshList)})};
}

// A local folder as the tree names it: no trailing slash but for the root.
std::string TidyFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

CFileManagerFrame* CFileManagerFrame::Current() { return g_open; }

CFileManagerFrame* CFileManagerFrame::Open(const std::string& folder) {
    if (g_open == nullptr) {
        auto* f = new CFileManagerFrame();
        if (!f->Build()) {
            if (f->Handle() != nullptr) ui::DestroyWindow(f->Handle());
            else delete f;
            return nullptr;
        }
        g_open = f;
        f->tree_->Navigate(xAppPath(TidyFolder(folder), kThisComputer));
    }
    g_open->Show(SW_SHOW);
    ui::SetFocus(g_open->tree_->Tree());
    return g_open;
}

CFileManagerFrame::~CFileManagerFrame() = default;

bool CFileManagerFrame::Build() {
    ui::FrameWindow* main = ui::GetMainFrame();
    if (!Create(kTitle, WS_OVERLAPPEDWINDOW, RECT{60, 60, 60 + 820, 60 + 520}, main ? main->Handle() : nullptr))
        return false;
    addToTitle = false;
    SetTitle(kTitle);
    SetMenu(ui::RegisterMenu(kMenuName, FrameMenu()));
    tree_ = new CAppTreeView();
    tree_->autoDelete = true;
    if (!tree_->Create(this)) {
        delete tree_;
        tree_ = nullptr;
        return false;
    }
    list_ = new CAppListView();
    list_->autoDelete = true;
    if (!list_->Create(this, ui::kIdwPaneFirst + 1)) {
        delete list_;
        list_ = nullptr;
        return false;
    }
    list_->onNavigate = [this](const xAppPath& place) {
        if (tree_ != nullptr) tree_->Navigate(place);
    };
    RecalcLayout();
    return true;
}

// The tree takes the left two fifths of what the bars leave, the list the rest.
void CFileManagerFrame::RecalcLayout() {
    ui::FrameWindow::RecalcLayout();
    if (tree_ == nullptr || list_ == nullptr || tree_->Handle() == nullptr || list_->Handle() == nullptr) return;
    const RECT inner = GetInnerRect();
    const int width = inner.right - inner.left, height = inner.bottom - inner.top;
    const int left = width * 2 / 5;
    ui::MoveWindow(tree_->Handle(), inner.left, inner.top, left, height);
    ui::MoveWindow(list_->Handle(), inner.left + left, inner.top, width - left, height);
}

bool CFileManagerFrame::OnCmdMsg(UINT id, int code, void* extra) {
    if (list_ != nullptr && list_->Handle() != nullptr) {
        const HWND focus = ui::GetFocus();
        const bool listFocused = focus != nullptr && (focus == list_->Handle() || ui::IsChild(list_->Handle(), focus));
        if ((listFocused || id == kCmdRefreshList) && list_->OnCmdMsg(id, code, extra)) return true;
    }
    return ui::FrameWindow::OnCmdMsg(id, code, extra);
}

// The caption names the current place.
void CFileManagerFrame::ShowPlace() {
    const xAppPath& place = tree_->CurrentPlace();
    const std::string title = place.IsEmpty() ? std::string(kTitle) : std::string(kTitle) + " - " + place.Path();
    SetTitle(title.c_str());
    OnUpdateFrameTitle();
}

LRESULT CFileManagerFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgCurrentPlaceChanged && tree_ != nullptr) {
        ShowPlace();
        if (list_ != nullptr) list_->ShowPlace(tree_->CurrentPlace());
        return 0;
    }
    return ui::FrameWindow::WindowProc(message, wParam, lParam);
}

void CFileManagerFrame::OnFinalDestroy() {
    if (g_open == this) g_open = nullptr;
    delete this;
}

} // namespace fm
