#pragma once
// The object editor's pitch and time-stretch group and its MIDI page: each subclasses the
// controls of its group in the editor window, fills them from the object and writes every
// change into the object at once. Window tier, ui thread; inside dialogs/ only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/Knob.h"
#include "controls/NumericEdit.h"
#include "controls/TimeCodeEdit.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"
#include "platform/ui/Window.h"

struct ProjektInfo;
struct PlayListEntry;

namespace objed {

// The editor's edits say when they lose the focus: entries that apply then.
template <class Edit>
class LeavingEdit : public Edit {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        HWND h = this->Handle();
        const LRESULT r = Edit::WindowProc(message, wParam, lParam);
        if (message == WM_KILLFOCUS && ui::IsWindow(h) && !(h->wr_Flags & ui::kWindowDestroying))
            this->NotifyParent(EN_KILLFOCUS);
        return r;
    }
};

// What a page asks of the editor after it changed the object.
struct PageHost {
    // The length changed: the editor's position and fade fields follow, the redraw is due.
    std::function<void()> lengthChanged;
    // Any other change: the redraw is due.
    std::function<void()> changed;
};

class PitchPage {
public:
    // Subclasses the controls the template has; false when it has none of them.
    bool Init(HWND dialog, ProjektInfo* pi, PlayListEntry* o, PageHost host);
    void SetObject(PlayListEntry* o) { o_ = o; }
    void Refresh();
    // True when the command or knob was the page's.
    bool OnCommand(int32_t id, UINT code);
    bool OnKnob(int32_t id, int32_t position);

private:
    bool Has(int32_t id) const;
    void SetText(int32_t id, const char* format, double v);
    double Read(int32_t id, bool* ok) const;
    void Guarded(const std::function<void()>& f);
    void Beeped(bool beep);
    void RefreshSpeedFields();
    void RefreshPitchFields();
    void RefreshTempoFields();
    void RefreshMode();
    void RefreshKnobs();
    void ApplyStretchFactor();
    void AfterSpeed();
    void TempoFromRange();

    HWND dialog_ = nullptr;
    ProjektInfo* pi_ = nullptr;
    PlayListEntry* o_ = nullptr;
    PageHost host_;
    bool filling_ = false;
    std::vector<std::unique_ptr<controls::XQEdit>> edits_;
    LeavingEdit<controls::CSmpteEdit> length_;
    controls::CVujKnob pitchKnob_, stretchKnob_;
};

// The MIDI commands of the page reach the MIDI engine through svc::midiui.
class MidiPage {
public:
    bool Init(HWND dialog, ProjektInfo* pi, PlayListEntry* o, PageHost host);
    void SetObject(PlayListEntry* o) { o_ = o; }
    void Refresh();
    bool OnCommand(int32_t id, UINT code);
    // OK: the track number of 1407 when "Single MIDI Track:" is on, else all tracks.
    void StoreTrackChoice();

private:
    bool Has(int32_t id) const;
    void FillRows();
    void FillRow(int32_t i, uint16_t used);
    void EnableRows();
    void OnRow(int32_t id, UINT code);
    void SetChannelOn(int32_t row, bool on);
    void SetOutChannel(int32_t row, int32_t channel);
    void SetTranspose(int32_t row, int32_t value);
    void SetProgram(int32_t row, int32_t choice);
    void SetBank(int32_t row, bool high, int32_t value);
    void OnTrackChoice(int32_t id);
    void OnTrackNumber();
    void Changed();
    bool Linked() const;

    HWND dialog_ = nullptr;
    ProjektInfo* pi_ = nullptr;
    PlayListEntry* o_ = nullptr;
    PageHost host_;
    bool filling_ = false;
    uint16_t used_ = 0xFFFF;
    std::vector<std::unique_ptr<controls::XQEdit>> edits_;
};

}  // namespace objed
