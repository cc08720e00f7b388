// The modeless "Play Parameter" dialog.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "controls/InvertedScroll.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/DialogSupport.h"
#include "ui/engine/PlaybackDialogs.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "view/Redraw.h"
#include "view/Snap.h"
#include "view/TitleDisplay.h"

using namespace pbdlg;
using ui::ControlKind;

namespace {

// Each constant is a bit of the settings word in its name: "Flags", "Flags3" and "Flags5".
constexpr uint32_t kFlagsVaripitch = 0x400000;
constexpr uint32_t kFlags3FollowZoom = 0x8000;
constexpr uint32_t kFlags5StopAtPosition = 0x1;
// The rate bar counts steps of 4 from 6000, so it covers 6000 up to 4 * 21000 + 6000 = 90000.
constexpr int32_t kRateBarMax = 21000;
// The pitch bar has 250 steps per unit of pitch around its middle: pitch 0 is at 500, pitch 1 at
// 750, and -2 and 2 at the ends.
constexpr int32_t kPitchBarMax = 1000;
constexpr uintptr_t kVolumeTimer = 1;
// Full scale of one 16-bit volume word.
constexpr int32_t kVolumeMax = 0xFFFF;
// The controls that are usable only while Varipitch is on.
constexpr int32_t kPitchIds[] = {kPdPitch, kPdSourceTempo, kPdOutputTempo, kPdHalftones, kPdInternalRate, kPdPitchBar};

void RegisterPlayDialog() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kPlayDialogId, "Play Parameter", 320, 150);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, kStaticId, "Samplerate", 4, 2, 62, 144);
    const char* rateTexts[7] = {"11025", "22050", "32000", "44100", "48000", "88200", "96000"};
    // The button at index i stands for kPlayRates[i]. Only the first starts a group, which makes
    // the seven radio buttons exclusive among themselves.
    for (int i = 0; i < 7; ++i)
        add(ControlKind::kRadioButton, kPlayRateIds[i], rateTexts[i], 9, 13 + 12 * i, 40, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kEdit, kPdRateEdit, "", 9, 100, 40, 12, WS_GROUP);
    add(ControlKind::kScrollBar, kPdRateBar, "", 52, 12, 10, 100, SBS_VERT);

    add(ControlKind::kStatic, kStaticId, "Output device:", 72, 4, 80, 9);
    add(ControlKind::kComboDropList, kPdDevice, "", 72, 14, 168, 12, WS_GROUP);
    add(ControlKind::kButton, kPdCapabilities, "?", 244, 13, 14, 13);

    add(ControlKind::kGroupBox, kStaticId, "Follow Playback", 70, 30, 190, 30);
    add(ControlKind::kCheckBox, kPdFollow, "active", 75, 40, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kPdSoft, "soft", 120, 40, 35, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kPdPage, "Page", 160, 40, 35, 10);
    add(ControlKind::kCheckBox, kPdFollowZoom, "active for Zoom <1s", 75, 50, 80, 9, WS_GROUP);
    add(ControlKind::kCheckBox, kPdStopAtPosition, "Stop at position", 160, 50, 80, 9);

    add(ControlKind::kGroupBox, kStaticId, "Scrubbing", 70, 62, 190, 24);
    add(ControlKind::kRadioButton, kPdScrubTwoSpeed, "Two speed", 75, 72, 52, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kPdScrubJogging, "Jogging", 129, 72, 42, 10);
    add(ControlKind::kRadioButton, kPdScrubAbsolute, "Absolute", 173, 72, 44, 10);
    // Items of kind kCustom become FocusEdit controls through CreateCustomControl; their values
    // are taken over when the focus leaves them.
    add(ControlKind::kCustom, kPdScrubSpeed, "", 219, 71, 38, 12);

    add(ControlKind::kGroupBox, kStaticId, "Pitch", 70, 88, 190, 40);
    add(ControlKind::kCheckBox, kPdVaripitch, "Varipitch", 75, 97, 45, 10, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "BPM Orig", 122, 97, 42, 9);
    add(ControlKind::kCustom, kPdSourceTempo, "", 122, 106, 42, 12);
    add(ControlKind::kStatic, kStaticId, "BPM Out", 168, 97, 42, 9);
    add(ControlKind::kCustom, kPdOutputTempo, "", 168, 106, 42, 12);
    add(ControlKind::kCustom, kPdPitch, "", 214, 94, 42, 12);
    add(ControlKind::kCustom, kPdHalftones, "", 75, 110, 24, 12);
    add(ControlKind::kCustom, kPdInternalRate, "", 214, 110, 42, 12);
    add(ControlKind::kScrollBar, kPdPitchBar, "", 264, 12, 10, 116, SBS_VERT);

    add(ControlKind::kButton, kPdPlay, "Play ", 70, 132, 38, 14, WS_GROUP);
    add(ControlKind::kButton, kPdPlayLoop, "Play Loop", 111, 132, 42, 14);
    add(ControlKind::kButton, kPdStop, "Stop", 156, 132, 34, 14);
    add(ControlKind::kDefButton, IDOK, "OK", 194, 132, 30, 14);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 227, 132, 33, 14);

    add(ControlKind::kStatic, kStaticId, "Vol.", 280, 2, 20, 9);
    add(ControlKind::kSlider, kPdVolume, "", 280, 12, 16, 116, TBS_VERT | WS_GROUP);
    add(ControlKind::kButton, kPdCardMixer, "Open Card Mixer", 300, 12, 14, 116);
    ui::RegisterDialogTemplate(t);
}

// The remembered top-left corner of the program run; none before the first close.
bool g_havePosition = false;
// Valid only once g_havePosition is true.
POINT g_position{};

class CPlayDialog;
// Owns the open dialog; CloseBox moves it on to g_retired.
std::unique_ptr<CPlayDialog> g_dialog;
// A closed dialog waits here until it has left its own message handling.
std::unique_ptr<CPlayDialog> g_retired;

// Cuts toward zero on both sides: 1.7 gives 1 and -1.7 gives -1.
int32_t TruncateToInt(double v) { return int32_t(std::trunc(v)); }

// The play project takes the rate (a wave project's file only when it changes).
void SetPlayProjectRate(ProjektInfo* pi, int32_t rate) {
    if (pi->pi_Rate != rate) SetProjectSampleRate(pi, rate);
    UpdateProjectTitle(pi);
}

// Everything here hangs on rate_, pitch_ and sourceTempo_. A control changes one of them, and the
// rest is derived: the internal rate is rate times pitch, the output tempo is source tempo times
// pitch. ApplyPitch brings bar, texts and playback speed in line. Choosing a rate sets the pitch
// back to 1; a rate shown from outside keeps it.
class CPlayDialog : public ui::Dialog {
public:
    CPlayDialog() : ui::Dialog(kPlayDialogId, MainFrameHandle()) {
        ProjektInfo* pi = ActiveProject();
        // Without a project the rate starts at 22050, and without a positive tempo the source
        // tempo starts at 100, so later divisions by it begin from a nonzero value.
        rate_ = pi ? pi->pi_Rate : 22050;
        sourceTempo_ = pi && pi->pi_Tempo > 0 ? pi->pi_Tempo : 100.0;
        pitch_ = GetPlaybackSpeed();
        varipitch_ = (FactorsWord("Flags") & kFlagsVaripitch) != 0;
        if (varipitch_) pitch_ = GetPlaybackSpeed();
        device_ = PlaySettings.PlayDevice;
        rateChoice_ = ChoiceOfRate(rate_);
    }

    static HWND MainFrameHandle() {
        ui::FrameWindow* f = ui::GetMainFrame();
        return f ? f->Handle() : nullptr;
    }

    bool OnInitDialog() override {
        RECT r{};
        ui::GetWindowRect(Handle(), &r);
        // Measured before LayoutVolume changes the width, since the first placement uses the size
        // from the template.
        fullWidth_ = r.right - r.left;
        height_ = r.bottom - r.top;
        // The first time, the dialog goes 30 pixels from the right and bottom edges of the
        // desktop; after that it returns to where it was last.
        if (!g_havePosition) {
            RECT screen{0, 0, 1024, 768};
            ui::GetDesktopRect(&screen);
            ui::SetWindowPos(Handle(), nullptr, screen.right - fullWidth_ - 30, screen.bottom - height_ - 30, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            ui::SetWindowPos(Handle(), nullptr, g_position.x, g_position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        ui::ShowWindow(GetDlgItem(kPdCardMixer), SW_HIDE);  // no card mixer program to start here
        LayoutVolume();
        // The volume can also be changed by other programs, so the slider is refreshed every 400
        // ms.
        ui::SetTimer(Handle(), kVolumeTimer, 400);
        ShowState();
        return true;
    }

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        ui::Window* w = MakeFocusEdit(item, Handle());
        // The dialog object keeps ownership, and the pointer returned is only borrowed. A failed
        // edit is null and is not stored.
        if (w) edits_.emplace_back(w);
        return w;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_TIMER:
            if (wParam == kVolumeTimer) {
                RefreshVolume();
                return 0;
            }
            break;
        case WM_VSCROLL:
            // The position is the signed high word of wParam; lParam tells which of the three bars
            // sent the message.
            OnVScroll(LOWORD(wParam), int32_t(int16_t(HIWORD(wParam))), reinterpret_cast<HWND>(lParam));
            return 0;
        // Catches up with volume changes at once when the dialog comes back into use, then lets
        // the base class do its part.
        case WM_SETFOCUS:
        case WM_ACTIVATE:
            RefreshVolume();
            break;
        case WM_CLOSE:
            // Really closes the dialog, unlike OK and Cancel below.
            CloseBox();
            return 0;
        default:
            break;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool PreTranslateMessage(MSG& msg) override {
        HWND self = Handle();
        // Typing p anywhere in the dialog, its edits included, closes it. The message is reported
        // as consumed because its window no longer exists.
        if (msg.message == WM_CHAR && self && (msg.hwnd == self || ui::IsChild(self, msg.hwnd)) &&
            (msg.wParam == 'p' || msg.wParam == 'P')) {
            CloseBox();
            return true;
        }
        return ui::Dialog::PreTranslateMessage(msg);
    }

    // OK and Cancel (Enter, Escape) keep the dialog and its pointer; they only remember the place.
    void OnOK() override { RememberPosition(); }
    void OnCancel() override { RememberPosition(); }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Comes from the FocusEdit controls; the result is returned as it is, without asking the
        // base class.
        if (code == int(EN_KILLFOCUS)) return OnEditLeft(int32_t(id));
        if (code == int(EN_CHANGE) && id == UINT(kPdRateEdit)) {
            // settingRate_ is set while OnRateEditChanged corrects the text itself, which would
            // otherwise call it again.
            if (!settingRate_) OnRateEditChanged();
            return true;
        }
        if (code == int(CBN_SELCHANGE) && id == UINT(kPdDevice)) {
            const LRESULT sel = SendDlgItemMessage(Handle(), kPdDevice, CB_GETCURSEL, 0, 0);
            if (sel >= 0) {
                device_ = int32_t(sel);
                // Whether a volume can be read depends on the device, so the layout is redone
                // after the switch.
                SetDefaultPlayDevice(device_, nullptr, -1);
                LayoutVolume();
            }
            return true;
        }
        // Ids that OnButton does not know, such as IDOK, go on to the base class.
        if (code == int(BN_CLICKED) && OnButton(int32_t(id))) return true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // The position is read and the timer stopped while the window still exists. The pointer moves
    // last, and g_retired then keeps this object alive until its message handling has returned.
    void CloseBox() {
        RememberPosition();
        HWND self = Handle();
        ui::KillTimer(self, kVolumeTimer);
        Destroy();
        if (HWND frame = MainFrameHandle()) ui::SetFocus(frame);
        if (g_dialog.get() == this) g_retired = std::move(g_dialog);
    }

    // Takes over a rate set outside the dialog. The pitch is saved first because ChooseRate resets
    // it to 1; it is put back at the end, and ApplyPitch sends it to playback again.
    void ShowRate(int32_t rate) {
        const double pitch = pitch_;
        for (int32_t id : kPlayRateIds) CheckDlgButton(id, BST_UNCHECKED);
        // Same upper limit as in the rate edit.
        if (rate > 192000) rate = 192000;
        const int32_t choice = ChoiceOfRate(rate);
        if (choice >= 0) {
            ChooseRate(choice);
        } else {
            rate_ = rate;
            rateChoice_ = -1;
            if (ProjektInfo* pi = ActiveProject()) SetPlayProjectRate(pi, rate);
            // No button matches, so bar and edit are set directly: 50000 goes to bar position
            // 11000.
            InitInvertedScrollBar(GetDlgItem(kPdRateBar), kRateBarMax, (rate - 6000) / 4);
            WriteRateEdit(rate);
        }
        pitch_ = pitch;
        internalRate_ = TruncateToInt(rate_ * pitch_);
        ApplyPitch(false);
        // Read from the settings again, as the flag may have changed outside this dialog.
        CheckDlgButton(kPdFollow, (FactorsWord("Flags") & kFlagsFollowPlayback) ? BST_CHECKED : BST_UNCHECKED);
    }

    double Pitch() const { return pitch_; }

private:
    static int32_t ChoiceOfRate(int32_t rate) {
        // Eight rates are searched although there are seven buttons; index 7 is a valid choice
        // without a button, and -1 means a free rate.
        for (int32_t i = 0; i < 8; ++i)
            if (kPlayRates[i] == rate) return i;
        return -1;
    }

    void RememberPosition() {
        RECT r{};
        if (!ui::GetWindowRect(Handle(), &r)) return;
        g_position = POINT{r.left, r.top};
        g_havePosition = true;
    }

    // The settings into the controls.
    void ShowState() {
        // The list has to be filled before the selection is set, since filling clears it.
        FillOutputDevices(GetDlgItem(kPdDevice));
        SendDlgItemMessage(Handle(), kPdDevice, CB_SETCURSEL, WPARAM(device_), 0);
        if (rateChoice_ >= 0 && rateChoice_ < 7) CheckDlgButton(kPlayRateIds[rateChoice_], BST_CHECKED);
        InitInvertedScrollBar(GetDlgItem(kPdRateBar), kRateBarMax, (rate_ - 6000) / 4);
        // This runs OnRateEditChanged. The active project normally has this rate already, and
        // SetPlayProjectRate then leaves it alone and just refreshes the title.
        WriteRateEdit(rate_);
        InitInvertedScrollBar(GetDlgItem(kPdPitchBar), kPitchBarMax, 500 + TruncateToInt(250 * pitch_));
        const uint32_t flags = FactorsWord("Flags");
        CheckDlgButton(kPdVaripitch, varipitch_ ? BST_CHECKED : BST_UNCHECKED);
        EnablePitchControls(varipitch_);
        CheckDlgButton(kPdFollow, (flags & kFlagsFollowPlayback) ? BST_CHECKED : BST_UNCHECKED);
        // One bit decides between the two: set means Page, clear means soft.
        CheckDlgButton((flags & kFlagsPageScrolling) ? kPdPage : kPdSoft, BST_CHECKED);
        CheckDlgButton(kPdFollowZoom, (FactorsWord("Flags3") & kFlags3FollowZoom) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kPdStopAtPosition, (FactorsWord("Flags5") & kFlags5StopAtPosition) ? BST_CHECKED : BST_UNCHECKED);
        EnableFollowControls();
        // Mode 1 is Jogging and 2 is Absolute; the default 3 and any other value show as Two
        // speed.
        const int32_t mode = int32_t(FactorsValue("ScrubbingMode", 3));
        CheckDlgButton(mode == 1 ? kPdScrubJogging : mode == 2 ? kPdScrubAbsolute : kPdScrubTwoSpeed, BST_CHECKED);
        SetEditFloat(Handle(), kPdScrubSpeed, FactorsValue("ScrubbingSpeed", 0.125));
        SetEditFloat(Handle(), kPdSourceTempo, sourceTempo_);
        internalRate_ = TruncateToInt(pitch_ * rate_);
        ShowPitchTexts(TruncateToInt(pitch_ * rate_));
    }

    void EnablePitchControls(bool on) {
        for (int32_t id : kPitchIds) ui::EnableWindow(GetDlgItem(id), on);
    }
    void EnableFollowControls() {
        // Follows the stored flag, so callers must write the setting before calling this. "Stop at
        // position" stays usable either way.
        const bool on = (FactorsWord("Flags") & kFlagsFollowPlayback) != 0;
        for (int32_t id : {kPdFollowZoom, kPdSoft, kPdPage}) ui::EnableWindow(GetDlgItem(id), on);
    }

    // The volume controls at the right edge: shown (the dialog reaching 6 pixels past the
    // trackbar) when the device's volume can be read outside the driver role, else cut off.
    void LayoutVolume() {
        HWND bar = GetDlgItem(kPdVolume);
        RECT b{};
        // The slider's screen rectangle is converted to client coordinates, since its edges decide
        // the new width.
        ui::GetWindowRect(bar, &b);
        POINT tl{b.left, b.top}, br{b.right, b.bottom};
        ui::ScreenToClient(Handle(), &tl);
        ui::ScreenToClient(Handle(), &br);
        uint32_t volume = 0;
        // In ASIO mode the volume is not queried at all, and the dialog is cut off.
        const bool readable = !IO_IsAsioMode() && IO_GetWaveOutVolume(MapAudioOutDevice(device_), &volume) == 0;
        RECT w{}, c{};
        ui::GetWindowRect(Handle(), &w);
        ui::GetClientRect(Handle(), &c);
        const int32_t frame = (w.right - w.left) - (c.right - c.left);
        // The border is added because the window size includes it. For a slider from 560 to 592
        // and a border of 6, the width is 592 + 6 + 6 = 604 when shown and 560 + 6 = 566 when cut
        // off.
        const int32_t width = (readable ? br.x + 6 : tl.x) + frame;
        ui::SetWindowPos(Handle(), nullptr, 0, 0, width, w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ui::ShowWindow(bar, readable ? SW_SHOW : SW_HIDE);
        // Guards RefreshVolume and the slider's scroll handling, so both are idle while the slider
        // is hidden.
        volumeShown_ = readable;
        if (readable) {
            // The full 16-bit range: the slider's TBM_SETRANGE words are signed.
            ui::SendMessage(bar, SBM_SETRANGE, 0, kVolumeMax);
            RefreshVolume();
        }
    }

    void RefreshVolume() {
        if (!volumeShown_ || !Handle()) return;
        uint32_t volume = 0;
        // On failure the slider stays where it is.
        if (IO_GetWaveOutVolume(MapAudioOutDevice(device_), &volume) != 0) return;
        // The low word is the left channel, and it alone positions the slider. A slider counts
        // from the top, so full volume 0xFFFF becomes position 0.
        ui::SendMessage(GetDlgItem(kPdVolume), TBM_SETPOS, 1, LPARAM(kVolumeMax - int32_t(volume & 0xFFFF)));
    }

    void OnVScroll(UINT code, int32_t pos, HWND from) {
        if (from == GetDlgItem(kPdRateBar)) {
            // The helper gets the present position, derived from rate_, and returns the new one;
            // position 9525 gives 4 * 9525 + 6000 = 44100.
            const int32_t v = HandleInvertedScroll(code, pos, from, kRateBarMax, (rate_ - 6000) / 4, 10);
            rate_ = 4 * v + 6000;
            // Writing the edit also runs its change handling, which passes the rate to the project
            // and updates the radio buttons.
            WriteRateEdit(rate_);
            pitch_ = 1.0;
            internalRate_ = rate_;
            ApplyPitch(true);
        } else if (from == GetDlgItem(kPdPitchBar)) {
            const int32_t v = HandleInvertedScroll(code, pos, from, kPitchBarMax, 500 + TruncateToInt(250 * pitch_), 10);
            // The half step keeps the way back exact. Position 750 gives 0.004 * 250.5 = 1.002,
            // and 500 + trunc(250.5) is 750 again; without it, rounding could truncate to the step
            // before.
            pitch_ = v > 500 ? 0.004 * (v - 499.5) : 0.004 * (v - 500.5);
            pitch_ = std::clamp(pitch_, -2.0, 2.0);
            SetEditFloat(Handle(), kPdPitch, pitch_);
            ShowPitchTexts(TruncateToInt(rate_ * pitch_));
            // With Varipitch off playback runs at 1.0, while pitch_ keeps the chosen value.
            SetPlaybackSpeed(varipitch_ ? pitch_ : 1.0);
        } else if (from == GetDlgItem(kPdVolume) && volumeShown_) {
            // Read from the slider, because the position in the message is a signed 16-bit number
            // and cannot hold the upper half of the range.
            const int32_t p = int32_t(ui::SendMessage(from, TBM_GETPOS, 0, 0));
            const uint32_t v = uint32_t(std::clamp(kVolumeMax - p, 0, kVolumeMax));
            // Both channels get the same level: 0x8000 is sent as 0x80008000.
            IO_SetWaveOutVolume(MapAudioOutDevice(device_), v | (v << 16));
        }
    }

    // Steps 2 to 4 of a pitch change; the pitch bar's own change skips the bar.
    void ApplyPitch(bool /*fromRate*/) {
        // Every typed or restored pitch passes this limit, which matches the ends of the pitch
        // bar.
        pitch_ = std::clamp(pitch_, -2.0, 2.0);
        SetInvertedScrollPos(GetDlgItem(kPdPitchBar), kPitchBarMax, 500 + TruncateToInt(250 * pitch_));
        SetEditFloat(Handle(), kPdPitch, pitch_);
        // The added half makes up for rounding before the cut. A typed internal rate of 30000 at
        // 44100 gives a pitch of about 0.680272; the product could come out just below 30000, but
        // with the half it is about 30000.34 and shows 30000.
        ShowPitchTexts(TruncateToInt((rate_ + 0.5) * pitch_));
        SetPlaybackSpeed(varipitch_ ? pitch_ : 1.0);
    }

    void ShowPitchTexts(int32_t internalRate) {
        internalRate_ = internalRate;
        SetEditInt(Handle(), kPdInternalRate, internalRate);
        // A source tempo of 120 at pitch 1.5 shows 180.
        SetEditFloat(Handle(), kPdOutputTempo, sourceTempo_ * pitch_);
        // Pitch 0 has no logarithm, so the old text stays. The sign is ignored and the result cut
        // toward zero: 2 gives 12, 1.5 gives 7 and 0.95 gives 0.
        if (pitch_ != 0) SetEditInt(Handle(), kPdHalftones, TruncateToInt(12 * std::log2(std::fabs(pitch_))));
    }

    // Turns the edit just left into a new pitch_, then lets ApplyPitch update everything that
    // depends on it. The scrub speed is independent of the pitch and returns early.
    bool OnEditLeft(int32_t id) {
        // The notification is posted and can arrive after the window has been destroyed.
        if (!ui::IsWindow(Handle())) return true;
        switch (id) {
        case kPdPitch:
            pitch_ = EditNumber(Handle(), kPdPitch);
            break;
        case kPdSourceTempo: {
            sourceTempo_ = EditNumber(Handle(), kPdSourceTempo);
            // Empty or non-numeric text reads as 0; 1 replaces it because the next step divides by
            // it.
            if (sourceTempo_ == 0) {
                sourceTempo_ = 1.0;
                SetEditFloat(Handle(), kPdSourceTempo, sourceTempo_);
            }
            // The output tempo is held and the pitch follows: with 120 out, changing the source to
            // 100 gives pitch 1.2.
            pitch_ = EditNumber(Handle(), kPdOutputTempo) / sourceTempo_;
            break;
        }
        case kPdOutputTempo:
            pitch_ = EditNumber(Handle(), kPdOutputTempo) / sourceTempo_;
            break;
        case kPdHalftones: {
            const int32_t h = int32_t(EditNumber(Handle(), kPdHalftones));
            // Built up from 1 by one semitone factor per step: 12 gives about 2, -12 about 0.5,
            // and 0 leaves exactly 1.
            pitch_ = 1.0;
            for (int32_t i = 0; i < std::abs(h); ++i) pitch_ *= h > 0 ? 1.0594631 : 0.9438743076563968;
            break;
        }
        case kPdInternalRate:
            // rate_ is 0 after the rate edit has been emptied, hence the test before dividing.
            pitch_ = rate_ ? EditNumber(Handle(), kPdInternalRate) / rate_ : 1.0;
            break;
        case kPdScrubSpeed: {
            const double speed = EditNumber(Handle(), kPdScrubSpeed);
            // SetFactorsValue does not touch the engine's copy, so PlaySettings is set separately;
            // the same goes for the scrubbing mode.
            SetFactorsValue("ScrubbingSpeed", speed);
            PlaySettings.ScrubbingSpeed = speed;
            return true;
        }
        default:
            // The rate edit ends up here: its text was already taken over while it changed.
            return false;
        }
        ApplyPitch(false);
        return true;
    }

    // Carries out a click and says whether the id was known; the rate buttons are tried first.
    bool OnButton(int32_t id) {
        for (int32_t i = 0; i < 7; ++i)
            if (id == kPlayRateIds[i]) {
                ChooseRate(i);
                return true;
            }
        switch (id) {
        case kPdPlay:
            PlayDialogPlay(ActiveProject());
            return true;
        case kPdPlayLoop:
            PlayDialogLoop(ActiveProject());
            return true;
        case kPdStop:
            PlayDialogStop();
            return true;
        case kPdCapabilities:
            // Mapped here, because the capabilities dialog uses the number as it gets it.
            ShowPlaybackCapabilities(MapAudioOutDevice(device_));
            return true;
        case kPdScrubTwoSpeed:
        case kPdScrubJogging:
        case kPdScrubAbsolute: {
            const int32_t mode = id == kPdScrubTwoSpeed ? 3 : id == kPdScrubJogging ? 1 : 2;
            SetFactorsValue("ScrubbingMode", mode);
            PlaySettings.ScrubbingMode = mode;
            return true;
        }
        case kPdVaripitch:
            varipitch_ = IsDlgButtonChecked(kPdVaripitch) == BST_CHECKED;
            SetFactorsBit("Flags", kFlagsVaripitch, varipitch_);
            // Switching changes only the playback speed. pitch_ is kept, so switching on again
            // brings back the former pitch.
            SetPlaybackSpeed(varipitch_ ? pitch_ : 1.0);
            EnablePitchControls(varipitch_);
            return true;
        case kPdFollow:
            // The flag is stored first, because EnableFollowControls reads it back.
            SetFactorsBit("Flags", kFlagsFollowPlayback, IsDlgButtonChecked(kPdFollow) == BST_CHECKED);
            EnableFollowControls();
            return true;
        case kPdPage:
        case kPdSoft:
            // Both buttons share one bit: Page sets it, soft clears it.
            SetFactorsBit("Flags", kFlagsPageScrolling, id == kPdPage);
            return true;
        case kPdFollowZoom:
            SetFactorsBit("Flags3", kFlags3FollowZoom, IsDlgButtonChecked(kPdFollowZoom) == BST_CHECKED);
            return true;
        case kPdStopAtPosition:
            SetFactorsBit("Flags5", kFlags5StopAtPosition, IsDlgButtonChecked(kPdStopAtPosition) == BST_CHECKED);
            return true;
        case kPdCardMixer:
            return true;
        default:
            return false;
        }
    }

    // A rate button (or the 192000 choice): the play project takes the rate, pitch back to 1.
    void ChooseRate(int32_t choice) {
        const int32_t r = kPlayRates[choice];
        rateChoice_ = choice;
        rate_ = r;
        // Index 7 has no radio button to check.
        if (choice < 7) CheckDlgButton(kPlayRateIds[choice], BST_CHECKED);
        if (ProjektInfo* pi = ActiveProject()) {
            SetPlayProjectRate(pi, r);
            if (r == 11025) UpdateRangeDisplays(pi, 1, 0);
        }
        InitInvertedScrollBar(GetDlgItem(kPdRateBar), kRateBarMax, (r - 6000) / 4);
        // The project already has the rate at this point, so the change handling that this
        // triggers does not set it a second time.
        WriteRateEdit(r);
        internalRate_ = r;
        // Reset after the edit is written; ApplyPitch then moves the bar and the texts to pitch 1
        // and sets the speed.
        pitch_ = 1.0;
        ApplyPitch(true);
    }

    void WriteRateEdit(int32_t rate) {
        // Enough for any 32-bit number with sign and terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%d", rate);
        SetDlgItemText(kPdRateEdit, text);  // runs the edit's change handling
    }

    // Runs for typed text as well as for text written by WriteRateEdit, and so is the common way
    // for a rate to reach the project, the bar and the radio buttons. It leaves pitch_ alone.
    void OnRateEditChanged() {
        int32_t rate = int32_t(EditNumber(Handle(), kPdRateEdit));
        if (rate > 192000) {
            rate = 192000;
            // Setting the text here notifies the dialog again; the flag stops that inner call.
            settingRate_ = true;
            SetDlgItemText(kPdRateEdit, "192000");
            settingRate_ = false;
        }
        rate_ = rate;
        // The edit accepts more than the bar can show: 192000 would be position 46500 and is held
        // at 21000, and 4000 would be -500 and is held at 0.
        InitInvertedScrollBar(GetDlgItem(kPdRateBar), kRateBarMax, std::clamp((rate - 6000) / 4, 0, kRateBarMax));
        // All buttons are cleared first, so that a rate without a button leaves none checked.
        for (int32_t id : kPlayRateIds) CheckDlgButton(id, BST_UNCHECKED);
        rateChoice_ = -1;
        for (int32_t i = 0; i < 7; ++i)
            if (kPlayRates[i] == rate) {
                CheckDlgButton(kPlayRateIds[i], BST_CHECKED);
                rateChoice_ = i;
            }
        ProjektInfo* pi = ActiveProject();
        // Empty text or a negative number stays within the dialog and never becomes a project
        // rate.
        if (!pi || rate <= 0) return;
        SetPlayProjectRate(pi, rate);
        UpdateRangeDisplays(pi, 1, 0);
        if (IsBeatGridSnap(pi) && pi->pi_Tempo > 0) {
            // The beat length in samples depends on the rate: 48000 at 120 BPM gives 24000. The
            // window is redrawn because the grid has moved.
            pi->pi_SamplesPerBeat = rate * 60.0 / pi->pi_Tempo;
            RedrawProjectWindow(pi, nullptr, 0);
        }
    }

    int32_t rate_ = 22050;
    // Index into kPlayRates, or -1 for a rate that is not in the list.
    int32_t rateChoice_ = -1;
    int32_t device_ = 0;
    bool varipitch_ = false;
    double sourceTempo_ = 100.0;
    // Wanted pitch, held within -2..2 by ApplyPitch; it reaches playback only while varipitch_ is
    // on.
    double pitch_ = 1.0;
    int32_t internalRate_ = 0;
    int32_t fullWidth_ = 0, height_ = 0;
    bool volumeShown_ = false;
    bool settingRate_ = false;
    // Owns the edits made by CreateCustomControl, which are freed together with the dialog object.
    std::vector<std::unique_ptr<ui::Window>> edits_;
};

}  // namespace

void TogglePlayDialog() {
    // Frees the dialog closed before, so this must not be called from that dialog's own message
    // handling.
    g_retired.reset();
    if (g_dialog) {
        g_dialog->CloseBox();
        return;
    }
    RegisterPlaybackDialogs();
    // Stored before Create, because the window's set-up already runs inside that call; if creation
    // fails, the pointer is cleared again.
    g_dialog = std::make_unique<CPlayDialog>();
    if (!g_dialog->Create()) g_dialog.reset();
}

// Tests the window as well as the pointer, as the object can outlast its window.
bool IsPlayDialogOpen() { return g_dialog && ui::IsWindow(g_dialog->Handle()); }

HWND PlayDialogWindow() { return IsPlayDialogOpen() ? g_dialog->Handle() : nullptr; }

// Does nothing while the dialog is closed.
void ShowDialogRate(int32_t rate) {
    if (IsPlayDialogOpen()) g_dialog->ShowRate(rate);
}

// Gives the pitch set in the dialog, even with Varipitch off, and 1.0 while it is closed.
double PlayDialogPitch() { return IsPlayDialogOpen() ? g_dialog->Pitch() : 1.0; }

// For callers outside this dialog's message handling, such as ClosePlaybackDialogs, which have no
// access to g_retired.
void ReleaseClosedPlayDialog() { g_retired.reset(); }

void RegisterPlayDialogTemplate() {
    if (!ui::FindDialogTemplate(kPlayDialogId)) RegisterPlayDialog();
}
