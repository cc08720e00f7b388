// "Object Editor - Pan Settings": the pan mode is chosen here only; Cancel puts the four pan
// values back, also after Reset.
#include <cmath>
#include <cstdlib>
#include <string>

#include "controls/BeautyDialog.h"
#include "controls/Knob.h"
#include "controls/NumericEdit.h"
#include "controls/Subclass.h"
#include "core/PlayListEntry.h"
#include "dialogs/ObjectEditor.h"
#include "edit/ObjectEditorValues.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"

namespace {

// Edits one object's pan fields in place while a modal dialog is open. WindowProc turns knob, edit
// and button messages into writes on the PlayListEntry, and Refresh then redraws the controls from
// that entry, so the object itself is the only state the controls follow. The filling_ flag
// separates redraws from user input. RunObjectPanSettings takes its copy of the fields before the
// dialog exists and writes it back unless the dialog ends with IDOK.
constexpr uint32_t kSwap = 0x40000;

class CObjectPanSettings : public controls::CBeautyDialog {
public:
    // The object pointer is dereferenced without a check, so it must be non-null and outlive the
    // dialog.
    CObjectPanSettings(ProjektInfo* pi, PlayListEntry* o)
        : CBeautyDialog(kOePanSettings, Owner(), controls::kBeautyStandardStyle), pi_(pi), o_(o) {}

    bool OnInitDialog() override {
        CBeautyDialog::OnInitDialog();
        for (int i = 0; i < 2; ++i) {
            SetupObjectKnob(knobs_[i], Handle(), 1024 + i, 200, 100, 100, 0x800000);
            if (controls::SubclassDlgItem(edits_[i], Handle(), 485 + i)) {
                edits_[i].SetRange(0.1f, i ? 200.0f : 100.0f, -100.0f, 0);
                edits_[i].SetFormat("%.1f");
            }
        }
        Refresh();
        return true;
    }
    void Refresh() {
        // Setting edits and knobs can send change messages; while the flag is set WindowProc hands
        // them to the base class, so rounded display text is not written back into the object.
        filling_ = true;
        const PanTexts t = FormatObjectPan(o_);
        edits_[0].SetValue(float(t.firstValue), t.first.c_str());
        edits_[1].SetValue(float(t.secondValue), t.second.c_str());
        // Knob positions are hundredths counted from -1: a field of 0 sits at 100 and a field of
        // 0.5 at 150. The knob handler in WindowProc does the inverse, so both must change
        // together.
        knobs_[0].SetPos(int16_t(std::lround((o_->ple_Float1 + 1.0) * 100.0)));
        knobs_[1].SetPos(int16_t(std::lround((o_->ple_Float2 + 1.0) * 100.0)));
        const ObjectPanMode mode = GetObjectPanMode(o_);
        for (int i = 0; i < 4; ++i) ui::CheckDlgButton(Handle(), 160 + i, mode == i ? BST_CHECKED : 0);
        ui::CheckDlgButton(Handle(), 109, (o_->ple_Flags & kSwap) ? BST_CHECKED : 0);
        filling_ = false;
    }
    // Text that does not start with a number reads as 0, so leaving an emptied edit enters 0.
    double Read(int32_t id) { return std::strtod(GetDlgItemText(id).c_str(), nullptr); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KNOB_CHANGED && !filling_) {
            (wParam == 1024 ? o_->ple_Float1 : o_->ple_Float2) = float(int32_t(lParam) * 0.01 - 1.0);
            Refresh();
            return 0;
        }
        if (message == WM_COMMAND && !filling_) {
            const int32_t id = LOWORD(wParam);
            const UINT code = HIWORD(wParam);
            // Edits are taken when the focus leaves, not while typing, so a half-typed number is
            // never converted.
            if (code == EN_KILLFOCUS && (id == 485 || id == 486)) {
                if (id == 485) o_->ple_Float1 = PanEditToValue(o_, Read(485));
                else o_->ple_Float2 = WidthEditToValue(o_, Read(486));
                Refresh();
                return 0;
            }
            if (code == BN_CLICKED) {
                if (id >= 160 && id <= 163) {
                    if (IsDlgButtonChecked(id) != BST_CHECKED) {
                        Refresh();
                        return 0;
                    }
                    SetObjectPanMode(o_, ObjectPanMode(id - 160));
                    int32_t a = 100, b = 100;
                    PanKnobDefaults(ObjectPanMode(id - 160), &a, &b);
                    Refresh();
                    return 0;
                }
                if (id == 109) {
                    // The box already shows its new state when the click arrives, so no Refresh is
                    // needed.
                    o_->ple_Flags = IsDlgButtonChecked(109) == BST_CHECKED ? (o_->ple_Flags | kSwap) : (o_->ple_Flags & ~kSwap);
                    return 0;
                }
                if (id == 1071) {
                    SetObjectPanMode(o_, kPanBalance);
                    o_->ple_Flags &= ~kSwap;
                    Refresh();
                    return 0;
                }
                if (id == 101) {
                    MySpace(pi_, 0);
                    return 0;
                }
            }
        }
        return CBeautyDialog::WindowProc(message, wParam, lParam);
    }

private:
    static HWND Owner() {
        ui::FrameWindow* f = ui::GetMainFrame();
        return f ? f->Handle() : nullptr;
    }
    ProjektInfo* pi_;
    PlayListEntry* o_;
    bool filling_ = false;
    controls::CVujKnob knobs_[2];
    controls::XQEdit edits_[2];
};

}  // namespace

int32_t RunObjectPanSettings(ProjektInfo* pi, PlayListEntry* o) {
    if (!o) return 0;
    RegisterObjectEditorTemplates();
    // A further field edited by the dialog has to be added both here and to the restore below, or
    // Cancel will leave it changed.
    const uint32_t flags = o->ple_Flags, flags2 = o->ple_Flags2;
    const float left = o->ple_Float1, right = o->ple_Float2;
    CObjectPanSettings d(pi, o);
    if (d.DoModal() == IDOK) return 1;
    o->ple_Flags = flags, o->ple_Flags2 = flags2;
    o->ple_Float1 = left, o->ple_Float2 = right;
    return 0;
}
