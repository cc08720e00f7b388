/*
 * Shows a pop-up tree of places and hands the picked one to a callback. Open stores the callback
 * and the position, then creates the window; OnInitDialog builds the entries from a folder tree.
 * An entry carries its node's item number, by which the notifications in WindowProc find the node
 * again. Selecting an entry updates the stored place, and a click or the loss of activation posts
 * the command that leads to OnOK or OnCancel.
 */
#include "filemanager/ui/LocationTree.h"

#include "filemanager/ui/TreeImages.h"
#include "filemanager/xFolderTree.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"

namespace fm {

namespace {

constexpr int32_t kLocationTreeTemplate = 29044;

bool OpensHere(ItemKind kind) {
    return kind == kThisComputer || kind == kRemoteConnection || kind == kNetworkNeighbourhood || kind == kNetworkProvider;
}

} // namespace

CLocationTree::CLocationTree(HWND owner) : ui::Dialog(kLocationTreeTemplate, owner) {
    if (ui::FindDialogTemplate(kLocationTreeTemplate) != nullptr) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kLocationTreeTemplate, "", 160, 140);
    t.items = {{ui::ControlKind::kTreeView, kIdLocationTree, "", 0, 0, 160, 140,
                ui::TVS_HASBUTTONS | ui::TVS_LINESATROOT | WS_TABSTOP}};
    ui::RegisterDialogTemplate(t);
}

CLocationTree::~CLocationTree() {
    // The window goes first, since its tree still uses the image list freed below.
    if (Handle() != nullptr) ui::DestroyWindow(Handle());
    if (images_ != nullptr) ui::ImageList_Destroy(images_);
}

bool CLocationTree::Open(POINT screen, std::function<void(const xAppPath&)> chosen) {
    // Both are stored before Create, because OnInitDialog needs the position while the window is
    // being made.
    chosen_ = std::move(chosen);
    at_ = screen;
    if (!Create()) return false;
    Show(SW_SHOW);
    ui::SetFocus(Tree());
    return true;
}

bool CLocationTree::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    RECT r{};
    ui::GetWindowRect(Handle(), &r);
    // The width and height just measured are passed back, so the window moves without changing its
    // size.
    ui::MoveWindow(Handle(), at_.x, at_.y, r.right - r.left, r.bottom - r.top);
    if (images_ == nullptr) images_ = CreateTreeImages();
    ui::SendMessage(Tree(), ui::TVM_SETIMAGELIST, 0, LPARAM(images_));
    // No watchers: nothing here lists folders.
    folders_ = std::make_unique<xFolderTree>(nullptr);
    for (const auto& root : folders_->Roots()) {
        ui::HTREEITEM e = ui::TreeView_InsertItemWithImages(Tree(), ui::TVI_ROOT, root->Label().c_str(), LPARAM(root->Item()),
                                                            root->Image(), root->Image());
        InsertChildren(root->Item(), e);
    }
    return true;
}

// The node's children as entries below its entry (a placeholder as an entry without data).
void CLocationTree::InsertChildren(uintptr_t item, void* entry) {
    const xTreeNode* node = folders_->Find(item);
    if (node == nullptr) return;
    auto* parent = static_cast<ui::HTREEITEM>(entry);
    for (const auto& child : node->Children()) {
        if (child->IsPlaceholder()) {
            // The empty child lets the parent show a button to open it. Its data of 0 marks it as
            // no place, and Clicked ignores it.
            ui::TreeView_InsertItem(Tree(), parent, "", 0);
            continue;
        }
        ui::HTREEITEM e = ui::TreeView_InsertItemWithImages(Tree(), parent, child->Label().c_str(), LPARAM(child->Item()),
                                                            child->Image(), child->Image());
        InsertChildren(child->Item(), e);
    }
}

void CLocationTree::Selected(uintptr_t item) {
    const xTreeNode* node = folders_ ? folders_->Find(item) : nullptr;
    if (node == nullptr) return;
    // The kind comes from the nearest virtual node, the selected node included. A drive below a
    // kThisComputer root gives its own path with kThisComputer, which is also the kind used when
    // no virtual node is found.
    const xTreeNode* root = node;
    while (root != nullptr && !IsVirtualKind(root->Kind())) root = root->Parent();
    const ItemKind kind = root != nullptr ? root->Kind() : kThisComputer;
    std::string text;
    if (!IsVirtualKind(node->Kind())) text = node->Path();
    else if (node->Kind() == kNetworkProvider || node->Kind() == kNetworkDomain) text = node->Label();
    else text = KindRootName(node->Kind());
    location_ = xAppPath(text, kind);
}

// Only a plain opening of the roots, the link entries and the network's providers; nothing
// closes.
bool CLocationTree::Expanding(uintptr_t item, void* entry, UINT action) {
    const xTreeNode* node = folders_ ? folders_->Find(item) : nullptr;
    if (action != ui::TVE_EXPAND || node == nullptr || !OpensHere(node->Kind())) return false;
    // Read before Expand, which may change it: a node listed earlier already has its entries and
    // must not get them twice.
    const bool listed = node->IsExpanded();
    if (!folders_->Expand(item)) return false;
    if (listed) return true;
    auto* e = static_cast<ui::HTREEITEM>(entry);
    while (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), e, ui::TVGN_CHILD)) ui::TreeView_DeleteItem(Tree(), c);
    InsertChildren(item, e);
    return true;
}

// A click on an entry's picture, label or the room right of it picks the entry.
void CLocationTree::Clicked(POINT client) {
    ui::TVHITTESTINFO hit{client, 0, nullptr};
    ui::HTREEITEM e = ui::TreeView_HitTest(Tree(), &hit);
    if (e == nullptr || !(hit.flags & (ui::TVHT_ONITEM | ui::TVHT_ONITEMRIGHT))) return;
    if (ui::TreeView_GetItemData(Tree(), e) == 0) return;
    ui::TreeView_SelectItem(Tree(), e);
    // Posted, not called, so that the dialog closes after this notification has returned. By then
    // the selection above has brought TVN_SELCHANGED, and location_ is set.
    ui::PostMessage(Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void CLocationTree::OnOK() {
    // Callback and place go into locals first: closing can deactivate the window and lead to
    // OnCancel, which clears chosen_. After EndDialog no member is read any more.
    std::function<void(const xAppPath&)> chosen = std::move(chosen_);
    const xAppPath place = location_;
    EndDialog(IDOK);
    if (chosen && !place.IsEmpty()) chosen(place);
}

void CLocationTree::OnCancel() {
    chosen_ = nullptr;
    EndDialog(IDCANCEL);
}

LRESULT CLocationTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr != nullptr && hdr->idFrom == uintptr_t(kIdLocationTree)) {
            const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lParam);
            switch (hdr->code) {
            case ui::TVN_SELCHANGED:
                Selected(uintptr_t(nm->itemNew.lParam));
                return 0;
            case ui::TVN_ITEMEXPANDING:
                // A nonzero answer to TVN_ITEMEXPANDING forbids the change, hence the reversed
                // values.
                return Expanding(uintptr_t(nm->itemNew.lParam), nm->itemNew.hItem, nm->action) ? 0 : 1;
            case ui::NM_CLICK:
                Clicked(nm->ptDrag);
                return 0;
            default:
                break;
            }
        }
    }
    // A low word of 0 is WA_INACTIVE: the pop-up has lost activation and is cancelled, by a posted
    // command as in Clicked.
    if (message == WM_ACTIVATE && LOWORD(wParam) == 0) {
        ui::PostMessage(Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

void CLocationTree::OnFinalDestroy() {
    // The entries go before the nodes they name.
    if (ui::IsWindow(Tree())) ui::TreeView_DeleteItem(Tree(), ui::TVI_ROOT);
    folders_.reset();
}

} // namespace fm
