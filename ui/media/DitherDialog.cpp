/*
 * Lets the user pick one of six dither modes and a depth in bits, and hands both to
 * SetDitherOptions only when OK is pressed. The template is registered before the dialog object is
 * built, since the dialog finds its layout by id. The depth text passes through LimitDitherDepth
 * whenever it is read or shown, so the field corrects itself as soon as it loses the focus. Cancel
 * leaves the stored settings untouched.
 */
#include "ui/media/DitherDialog.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/devices/EngineState.h"
#include "engine/devices/SampleConvert.h"
#include "media/ExportDither.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace {

using ui::ControlKind;
using ui::DialogItem;

constexpr int32_t kDitherDialogStaticId = -1;

// WS_TABSTOP is added to every item. The default WS_GROUP makes an item start a new group, so
// radio buttons after the first must pass 0 to stay mutually exclusive.
DialogItem DitherDialogItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = WS_GROUP) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void RegisterDither() {
    // Registers once; later openings reuse the template.
    if (ui::FindDialogTemplate(kDitherDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kDitherDialogId, "Dithering Options", 250, 136);
    const char* const texts[6] = {"No Dithering , math. rounding of sample value",
                                  "Dithering with linear spread noise",
                                  "Dithering with triangular spread noise",
                                  "POW-r #1  (Dithering)",
                                  "POW-r #2  (Noise Shaping)",
                                  "POW-r #3  (Noise Shaping)"};
    for (int i = 0; i < 6; ++i)
        t.items.push_back(DitherDialogItem(ControlKind::kRadioButton, kDitherModeIds[i], texts[i], 10, 8 + 13 * i, 175, 10,
                               i == 0 ? WS_GROUP : 0));
    t.items.push_back(DitherDialogItem(ControlKind::kStatic, kDitherDialogStaticId, "Dithering Depth in Bits (0.01 ... 16.0)", 10, 92, 140, 9));
    // An edit of our own, so that losing the focus reaches the dialog.
    t.items.push_back(DitherDialogItem(ControlKind::kCustom, kDitherDepthId, "", 152, 90, 40, 12));
    t.items.push_back(DitherDialogItem(ControlKind::kDefButton, IDOK, "OK", 194, 8, 50, 14));
    t.items.push_back(DitherDialogItem(ControlKind::kButton, IDCANCEL, "Cancel", 194, 26, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// A plain edit that tells its dialog when it loses the focus (after its own handling).
class DepthEdit : public ui::Control {
public:
    DepthEdit() : ui::Control(ControlKind::kEdit) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT r = ui::Control::WindowProc(message, wParam, lParam);
        // The notice is posted, not sent, so the dialog rewrites the text only after the focus
        // change has finished.
        if (message == WM_KILLFOCUS && Handle())
            ui::PostMessage(ui::GetParent(Handle()), WM_COMMAND, MAKEWPARAM(uint32_t(kDitherDepthId), EN_KILLFOCUS),
                            LPARAM(Handle()));
        return r;
    }
};

class CDither : public ui::Dialog {
public:
    CDither() : ui::Dialog(kDitherDialogId) {}

    bool OnInitDialog() override {
        ShowDepth(PlaySettings.DitherBits);
        // A stored mode outside the known range shows as triangular; the setting itself changes
        // only on OK.
        const int32_t mode = DitherMode >= kDitherNone && DitherMode <= kDitherShaped3 ? DitherMode : kDitherTriangular;
        // Modes count from 1 and the id array from 0, so mode 3 checks kDitherModeIds[2].
        CheckDlgButton(kDitherModeIds[mode - 1], BST_CHECKED);
        return true;
    }

    ui::Window* CreateCustomControl(const DialogItem& item) override {
        if (item.id != kDitherDepthId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // Template coordinates are dialog units and must become pixels before the window is
        // created.
        ui::MapDialogRect(&rc);
        auto edit = std::make_unique<DepthEdit>();
        if (!edit->CreateControl("", WS_VISIBLE | WS_TABSTOP | WS_BORDER, rc, Handle(), kDitherDepthId)) return nullptr;
        // Kept only once creation succeeded; on failure the local pointer frees the edit.
        edit_ = std::move(edit);
        return edit_.get();
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kDitherDepthId) && code == int(EN_KILLFOCUS)) {
            if (ui::IsWindow(Handle())) ShowDepth(ReadDepth());
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        const double depth = ReadDepth();
        int32_t mode = 0;
        for (int32_t i = 0; i < 6; ++i)
            if (IsDlgButtonChecked(kDitherModeIds[i]) == BST_CHECKED) mode = i + 1;
        // Mode 0 means no button was checked, and the current mode then stays.
        SetDitherOptions(mode ? mode : DitherMode, depth);
        EndDialog(IDOK);
    }

private:
    double ReadDepth() {
        char text[64] = "";
        ui::GetWindowText(GetDlgItem(kDitherDepthId), text, sizeof text);
        // Text that does not start with a number parses as 0, which the limit then brings into
        // range.
        return LimitDitherDepth(std::strtod(text, nullptr));
    }
    void ShowDepth(double depth) {
        char text[32];
        // Rounds to two decimals, so 7.126 is shown as 7.13.
        std::snprintf(text, sizeof text, "%.2f", LimitDitherDepth(depth));
        SetDlgItemText(kDitherDepthId, text);
    }

    // Owns the edit, as CreateCustomControl hands out a bare pointer.
    std::unique_ptr<DepthEdit> edit_;
};

}  // namespace

int32_t OpenDitherDialog() {
    RegisterDither();
    CDither dlg;
    return dlg.DoModal() == IDOK ? 1 : 0;
}
