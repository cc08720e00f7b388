#pragma once
// "Quantization options": the modeless dialog on the MIDI editor's quantise parameters
// (strength, swing, window, offset, tuplet). Every change posts kMsgQuantChanged to the owner;
// closing posts kMsgQuantClosed, after which the owner deletes the dialog. thread: ui.
#include <cstdint>
#include <string>

#include "midi/MidiQuantize.h"
#include "platform/ui/Dialog.h"

constexpr int32_t kQuantOptionsDialogId = 701;
constexpr int32_t kQoStrengthSlider = 1001, kQoSwingSlider = 1002, kQoWindowSlider = 1003, kQoOffsetSlider = 1004,
                  kQoStrengthEdit = 4074, kQoSwingEdit = 4075, kQoWindowEdit = 4076, kQoOffsetEdit = 4077,
                  kQoTupletEdit = 4078, kQoReset = 4126, kQoTupletSpin = 4127;
constexpr UINT kMsgQuantClosed = 1536, kMsgQuantChanged = 1537;

class CQuantOptionsDlg : public ui::Dialog {
public:
    // params and owner must outlive the dialog.
    CQuantOptionsDlg(QuantizeParams* params, HWND owner);
    bool OnInitDialog() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void LoadQuantizeControls();

private:
    void Notify();
    void ShowTuplet(bool withText);
    void EditChanged(int32_t id);
    void Scrolled(HWND control, UINT code);
    QuantizeParams* params_;
    HWND owner_;
    std::string off_;  // the "off" text, loaded once
    int32_t spin_ = 0;
    bool loading_ = false;
};
