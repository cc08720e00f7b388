// The location bar's pop-up tree of places: the roots, the drives, the link entries and the
// network's providers and workgroups, no folders. Choosing an entry with the mouse closes it
// with the entry's place; a click elsewhere (the pop-up losing the focus) or Escape closes it
// with none. Opened entries cannot be closed again.
// thread: ui.
#pragma once

#include <functional>
#include <memory>

#include "filemanager/xAppPath.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"

namespace fm {

class xFolderTree;

constexpr int32_t kIdLocationTree = 44;

class CLocationTree : public ui::Dialog {
public:
    explicit CLocationTree(HWND owner);
    ~CLocationTree() override;
    // Modeless, its top left at the screen point; chosen(place) once an entry is picked.
    bool Open(POINT screen, std::function<void(const xAppPath&)> chosen);
    // The place of the selected entry: the path of a drive (with the kind of the root above
    // it), the label of a network provider or workgroup, else the root's name.
    const xAppPath& Location() const { return location_; }
    HWND Tree() const { return GetDlgItem(kIdLocationTree); }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnFinalDestroy() override;

private:
    void InsertChildren(uintptr_t node, void* entry);
    void Selected(uintptr_t node);
    bool Expanding(uintptr_t node, void* entry, UINT action);
    void Clicked(POINT client);

    std::unique_ptr<xFolderTree> folders_;
    ui::HIMAGELIST images_ = nullptr;
    xAppPath location_;
    std::function<void(const xAppPath&)> chosen_;
    POINT at_{0, 0};
};

} // namespace fm
