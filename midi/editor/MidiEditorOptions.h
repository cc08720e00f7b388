#pragma once
// "MIDI Editor Options": the modal dialog on the editor's option bits, the default velocities
// of drawn notes and the live record settings, with the MIDI input the editor listens to.
// thread: ui.
#include <cstdint>
#include <functional>

#include "platform/ui/Dialog.h"

constexpr int32_t kMidiEditorOptionsDialogId = 1030;
constexpr int32_t kMoPlayClicked = 4138, kMoDoubleClick = 4139, kMoZones = 4137, kMoOnVelocity = 4135,
                  kMoOffVelocity = 4136, kMoGridActive = 4140, kMoShowGrid = 4141, kMoQuantOptions = 114,
                  kMoInput = 1376, kMoUseTarget = 1377, kMoTarget = 1378, kMoMetronome = 1384, kMoOverdub = 1379,
                  kMoStep = 1380, kMoCycle = 1381, kMoQuantNotes = 1382, kMoRestricted = 1383, kMoMetroDevice = 2758,
                  kMoPlayVip = 2762, kMoLatency = 513, kMoLatencyText = 2778;
// To the editor after OK: wParam the chosen MIDI input (−1 none).
constexpr UINT kMsgMidiInputChosen = 1174;

// The editor's MIDI input: the chosen machine input opened for `window`, which is posted every
// channel message it receives as kMsgLiveMidi (1173). A previous input closes first; −1 only
// closes. 1 opened; 0 none chosen, or the input cannot open (the user is told).
int32_t OpenEditorMidiInput(int32_t input, HWND window);
void CloseEditorMidiInput();
int32_t EditorMidiInput();  // the open one, −1 none

class CMidiRecordOptionsDlg : public ui::Dialog {
public:
    // quantOptions: what "Quantization Options..." opens.
    CMidiRecordOptionsDlg(HWND parent, std::function<void()> quantOptions);
    bool OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int32_t InputDevice() const { return input_; }

private:
    void ShowLatency();
    std::function<void()> quantOptions_;
    int32_t input_ = -1;
};
