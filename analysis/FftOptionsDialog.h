#pragma once
// "Visualisation - FFT parameters": the FFT size, overlap and analysis window of a spectrum
// window. "Test" applies the edited values to the window activated last; Cancel after a test
// puts back what the dialog started with.
#include "app/settings/ProgramSettings.h"
#include "platform/ui/Dialog.h"

constexpr int32_t kFftOptionsDialog = 2182;
constexpr int32_t kFftSizeCombo = 3940, kFftOverlapEdit = 3941, kFftOverlapSpin = 687, kFftWindowCombo = 484,
                  kFftTestButton = 189;

class CVisuDlgFftParams : public ui::Dialog {
public:
    CVisuDlgFftParams(const VisuSettings& record, HWND parent);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    const VisuSettings& Record() const { return work_; }

private:
    void ReadControls();
    void ShowOverlap();
    VisuSettings work_, backup_;
    bool applied_ = false;
};

// Runs the dialog on a copy of the record and copies it back on OK; true after OK.
bool RunFftOptionsDialog(VisuSettings* record);
