#pragma once
// The compressor template's form (dialog 169) as the compressor dialog and the old dynamics
// editor both run it: the mode list with its defaults, the faders and edits with their laws and
// clamps, "Linear", commands 143/144, the enabling by mode and host, the title and the curve.
// What holds the values (a DynamicsParams record, or an effect's named parameters through its
// bridge) and how a change reaches the host is the subclass's. Private to ui/edit; window tier,
// ui thread only.
#include <cstdint>

#include "ui/edit/DynamicsDialogKit.h"

namespace dynui {

extern const char* const kCompressorTitle;
extern const char* const kDynamicsPresetFilter;

// The values of the form, whichever holds them.
enum class Dyn { Mode, Threshold, Ratio, Attack, Release, Gate, Gain };

class CompressorForm : public DynamicsDialogBase {
public:
    using DynamicsDialogBase::DynamicsDialogBase;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    void Paint(ui::DC* dc, const RECT& client) const override;

protected:
    bool refreshing_ = false;

    // The value as the holder has it; a write as given (the callers clamp).
    virtual float Value(Dyn field) const = 0;
    virtual void Store(Dyn field, float value, bool notify) = 0;
    // The host hears the values (the display update's push).
    virtual void HandOn() = 0;
    // After a mode, preset, "Linear" or reset: everything shown again from the values.
    virtual void Refresh() = 0;
    // After one fader (its id) or edit (0).
    virtual void AfterChange(int32_t from) = 0;
    // What a mode's defaults set beyond the form's values.
    virtual void ModeDefaultsExtra(int32_t /*mode*/) {}
    // Buttons whose handling differs by holder.
    virtual void DistortionReset() = 0;
    virtual void BypassChanged() = 0;
    virtual void MetersReset() = 0;
    virtual void PlayPressed() = 0;
    virtual void LoadPreset() = 0;
    virtual void SavePreset() = 0;
    virtual bool LookAheadClicked() { return false; }
    // The old editor's gain fader takes the whole dB (trunc x 10 + 200).
    virtual bool WholeDbGainFader() const { return false; }
    // Context 7 (a wave project's temporary view) is treated like context 1.
    bool Processing() const { return context_ == kCoDestructive || context_ == 7; }

    // The mode names and the fader ranges.
    void InitForm();
    bool OutputGainEnabled() const;
    // The dialog's range for a value (the refresh's clamps), with the mode and host as they are.
    float Clamped(Dyn field, float value) const;
    int32_t Mode() const { return int32_t(Value(Dyn::Mode)); }
    void SetFader(int32_t id, int32_t position);
    // The mode list and the six edits from the values.
    virtual void ShowEdits();
    // The faders from the values, except the one moved.
    virtual void ShowFaders(int32_t except = 0);
    // Enabling by mode and host, the push, the curve.
    void DisplayUpdate();
    // A fader moved: the value by its law; false for other controls.
    virtual bool OnFader(int32_t id, int32_t position);
    // An edit left: its number written clamped; false for other controls.
    virtual bool LeaveEdit(int32_t id);
    void LeaveValueEdits();
    // The mode list's entry chosen: its defaults.
    void ModeChosen(int32_t listIndex);
    void ShowLevel(float levelDb);
};

}  // namespace dynui
