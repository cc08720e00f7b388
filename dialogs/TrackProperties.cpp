// The track properties of a virtual project's track: name, output and record routing, record
// channels and file, MIDI devices and channel settings, with walking from track to track.
// Most controls act on the track at once; name, options and record channels apply on OK.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/FileDialogs.h"
#include "controls/Requesters.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "controls/services/AppService.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/FileNames.h"
#include "core/UserServices.h"
#include "dialogs/ProjectDialogs.h"
#include "dialogs/SystemOptions.h"
#include "dialogs/TrackProperties.h"
#include "edit/MidiObjectSettings.h"
#include "edit/TrackProperties.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/RecordDevices.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"

namespace {

using ui::ControlKind;

// Control ids that the layouts, OnInitDialog and Store share. The other controls are addressed by
// bare numbers, so an id changed in BuildLayout has to change in the handlers as well.
constexpr int32_t kName = 1150, kSurround = 3965, kLink = 3966, kHwMonitor = 3967, kFloat32 = 3968, kPlayWhileRec = 3969;
// Bits in the program settings "Flags" and "Flags2". They belong to the program and not to the
// track, so confirming them in one track's dialog changes them for the whole program.
constexpr uint32_t kFlagsPlayWhileRecording = 0x200, kFlagsFloat32 = 0x1000000, kFlags2HwMonitor = 0x4;
constexpr int32_t kChannelIds[4] = {255, 251, 253, 254};  // stereo, mono, left, right
// Runs parallel to kChannelIds: button 251 at index 1 stands for input mode 8, button 254 at index
// 3 for mode 2. Both arrays must keep the same order and length.
constexpr int32_t kChannelModes[4] = {4, 8, 1, 2};
constexpr int32_t kRecordKind = 43, kTrackPropertiesStrRecordName = 21292, kStrRamFilter = 21263, kStrWaveFilter = 21265,
                  kStrNoPlugins = 1167;

// Gives null while there is no main frame; the dialog is then created without an owner.
HWND TrackPropertiesOwner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// A null project simply yields no calls. The next node is read after f returns, so f must not
// unlink or free the track it is given.
template <typename F>
void ForEachTrack(ProjektInfo* pi, F f) {
    for (ListNode* t = pi ? ListFirst(&pi->pi_Tracks) : nullptr; t; t = ListNext(t)) f(FromNode<SampleInfo>(t));
}

bool MidiKind(const SampleInfo* si) { return IsMidiTrack(si); }
bool MidiDisabled() { return svc::app::GetProgramSetting("Special", "MidiDisable", 0) != 0; }
// A negative count is treated as no devices, and the upper limit keeps the lists within
// kMaxMenuDevices. The result also marks the row where the submixes begin in the output list.
int32_t OutputDevices() { return std::clamp(GetAudioOutDeviceCount(), 0, kMaxMenuDevices); }
int32_t InputDevices() { return std::clamp(IO_GetWaveInDeviceCount(), 0, kMaxMenuDevices); }
// The buffer starts empty, so a lookup that writes nothing gives an empty name instead of stray
// characters.
std::string InputName(int32_t n) {
    char b[128] = "";
    GetAudioInDeviceName(n, b, int32_t(sizeof b), 0);
    return b;
}
std::string OutputName(int32_t n) {
    char b[160] = "";
    GetAudioOutDeviceName(n, b, int32_t(sizeof b), 1);
    return b;
}

// The layouts: 155 all, 2184 audio, 2183 MIDI.
struct TrackPropertiesBuilder {
    // Collects the controls in the order they are added; in a Windows dialog that is also the tab
    // order, so moving an Add call changes keyboard navigation.
    std::vector<ui::DialogItem> items;
    // Position and size are narrowed to 16 bits, the width a dialog template stores. Labels and
    // group boxes pass style 0 so that the Tab key skips them.
    void Add(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = WS_TABSTOP) {
        items.push_back({kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    }
};

// Builds one of three layouts from two optional sections. The full layout is neither the audio nor
// the MIDI id, so both conditions hold and it gets both sections.
void BuildLayout(int32_t id) {
    const bool audio = id != kTrackInfoMidi, midi = id != kTrackInfoAudio;
    TrackPropertiesBuilder b;
    const int w = 330;
    b.Add(ControlKind::kStatic, -1, "Name", 4, 6, 22, 9, 0);
    b.Add(ControlKind::kEdit, kName, "", 28, 4, 160, 12);
    b.Add(ControlKind::kButton, 535, "&<<", 192, 4, 18, 12);
    b.Add(ControlKind::kButton, 534, "&>>", 212, 4, 18, 12);
    b.Add(ControlKind::kCheckBox, 3959, "Ma&x", 236, 5, 28, 10);
    b.Add(ControlKind::kCheckBox, 3960, "Audio", 264, 5, 30, 10);
    b.Add(ControlKind::kCheckBox, 3961, "MIDI", 296, 5, 30, 10);
    // WS_GROUP starts a new radio group, so the arrow keys stay between Audio and MIDI. The
    // channel buttons open a group of their own in the same way.
    b.Add(ControlKind::kRadioButton, 518, "A&udio", 4, 20, 40, 10, WS_TABSTOP | WS_GROUP);
    b.Add(ControlKind::kRadioButton, 519, "&MIDI", 46, 20, 40, 10);
    b.Add(ControlKind::kButton, 4194, "rec", 90, 19, 24, 12);
    b.Add(ControlKind::kButton, 469, "&+", 118, 19, 16, 12);
    // Top of the next section; each section places its controls relative to it and then moves it
    // down. Audio takes it from 46 to 168 and MIDI from there to 274, so the full dialog becomes
    // 292 units high, and the MIDI one alone 170.
    int y = 46;
    if (audio) {
        b.Add(ControlKind::kGroupBox, 4195, "Audio", 2, y - 12, w - 4, 120, 0);
        b.Add(ControlKind::kStatic, -1, "Output", 6, y + 2, 30, 9, 0);
        b.Add(ControlKind::kComboDropList, 446, "", 38, y, 130, 12);
        b.Add(ControlKind::kButton, 462, "All Tracks", 172, y, 44, 12);
        b.Add(ControlKind::kButton, 467, "Track/Dev +", 220, y, 48, 12);
        b.Add(ControlKind::kButton, 855, "Effects/Routing", 272, y, 52, 12);
        b.Add(ControlKind::kStatic, -1, "Record", 6, y + 18, 30, 9, 0);
        b.Add(ControlKind::kComboDropList, 447, "", 38, y + 16, 130, 12);
        b.Add(ControlKind::kButton, 463, "All Tracks", 172, y + 16, 44, 12);
        b.Add(ControlKind::kButton, 468, "Track/Dev +", 220, y + 16, 48, 12);
        b.Add(ControlKind::kRadioButton, 255, "&Stereo", 6, y + 34, 36, 10, WS_TABSTOP | WS_GROUP);
        b.Add(ControlKind::kRadioButton, 251, "M&ono", 44, y + 34, 34, 10);
        b.Add(ControlKind::kRadioButton, 253, "&Left", 80, y + 34, 30, 10);
        b.Add(ControlKind::kRadioButton, 254, "&Right", 112, y + 34, 32, 10);
        b.Add(ControlKind::kCheckBox, 252, "Record only to RAM", 150, y + 34, 80, 10);
        b.Add(ControlKind::kStatic, -1, "Record file", 6, y + 50, 40, 9, 0);
        b.Add(ControlKind::kEdit, 123, "", 48, y + 48, 150, 12);
        b.Add(ControlKind::kButton, 448, "...", 200, y + 48, 16, 12);
        b.Add(ControlKind::kButton, 470, "All Tracks", 220, y + 48, 48, 12);
        b.Add(ControlKind::kStatic, 4197, "", 6, y + 64, 260, 9, 0);  // the record folder
        b.Add(ControlKind::kCheckBox, kSurround, "&2-Channel-Surround active", 6, y + 78, 100, 10);
        // Created disabled, so it shows the link state without taking clicks. Store still reads it
        // and writes the state back to the track and its partner.
        b.Add(ControlKind::kCheckBox, kLink, "Link", 110, y + 78, 30, 10, WS_TABSTOP | WS_DISABLED);
        b.Add(ControlKind::kCheckBox, kHwMonitor, "Hardware monitoring", 146, y + 78, 80, 10);
        b.Add(ControlKind::kCheckBox, kFloat32, "32-bit float", 6, y + 92, 60, 10);
        b.Add(ControlKind::kCheckBox, kPlayWhileRec, "Play while recording", 70, y + 92, 90, 10);
        y += 122;
    }
    if (midi) {
        b.Add(ControlKind::kGroupBox, 4196, "MIDI", 2, y - 12, w - 4, 112, 0);
        b.Add(ControlKind::kStatic, -1, "Playback", 6, y + 2, 32, 9, 0);
        b.Add(ControlKind::kComboDropList, 450, "", 40, y, 128, 12);
        b.Add(ControlKind::kButton, 464, "All Tracks", 172, y, 44, 12);
        b.Add(ControlKind::kButton, 538, "VST Instrument Editor", 220, y, 80, 12);
        b.Add(ControlKind::kStatic, -1, "Record", 6, y + 18, 32, 9, 0);
        b.Add(ControlKind::kComboDropList, 451, "", 40, y + 16, 128, 12);
        b.Add(ControlKind::kButton, 465, "All Tracks", 172, y + 16, 44, 12);
        b.Add(ControlKind::kCheckBox, 536, "MIDI Thru active", 6, y + 34, 70, 10);
        b.Add(ControlKind::kCheckBox, 589, "Record controller curves while Playing", 80, y + 34, 140, 10);
        b.Add(ControlKind::kButton, 466, "All Tracks", 224, y + 32, 44, 12);
        b.Add(ControlKind::kCheckBox, 1385, "Values active for playback (overwrites object settings)", 6, y + 48, 200, 10);
        // The headings share their left edges with the fields one row below. The last heading
        // covers both bank fields, at 226 and 250.
        const char* heads[5] = {"In Chan.", "Out Chan.", "Transp.", "Program", "Bank: High / Low"};
        const int xs[5] = {6, 46, 86, 116, 226};
        for (int i = 0; i < 5; ++i) b.Add(ControlKind::kStatic, -1, heads[i], xs[i], y + 62, 60, 9, 0);
        b.Add(ControlKind::kComboDropList, 3943, "", 6, y + 72, 38, 12);
        // This is a combo with an edit part, unlike the plain lists: a value can be typed, and
        // OnLeave reads it when the focus goes.
        b.Add(ControlKind::kComboDropDown, 1101, "", 46, y + 72, 38, 12);
        b.Add(ControlKind::kEdit, 2101, "", 86, y + 72, 28, 12);
        b.Add(ControlKind::kComboDropDown, 2201, "", 116, y + 72, 106, 12);
        b.Add(ControlKind::kEdit, 2301, "", 226, y + 72, 22, 12);
        b.Add(ControlKind::kEdit, 2401, "", 250, y + 72, 22, 12);
        b.Add(ControlKind::kButton, 537, "Automation/Controller ...", 6, y + 86, 90, 12);
        b.Add(ControlKind::kButton, 172, "Bars/Beats (Project) ...", 100, y + 86, 90, 12);
        b.Add(ControlKind::kButton, 533, "Global MIDI Options ...", 194, y + 86, 90, 12);
        y += 106;
    }
    b.Add(ControlKind::kDefButton, IDOK, "&OK", w - 92, y, 42, 14, WS_TABSTOP | WS_GROUP);
    b.Add(ControlKind::kButton, IDCANCEL, "&Cancel", w - 46, y, 42, 14);
    const char* caption = id == kTrackInfoAudio ? "Track Info (Audio)" : id == kTrackInfoMidi ? "Track Info (MIDI)" : "Track Info";
    // The height is known only now, after the sections have moved y; the 18 extra units hold the
    // row with OK and Cancel.
    ui::DialogTemplate t = ui::NewDialogTemplate(id, caption, int16_t(w), int16_t(y + 18));
    t.items = b.items;
    ui::RegisterDialogTemplate(t);
}

// Runs its body once per program run, however often the dialog is opened. It must come before the
// first CTrackInfo is created, since the dialog finds its template by id.
void RegisterLayouts() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int32_t id : {kTrackInfoFull, kTrackInfoAudio, kTrackInfoMidi}) BuildLayout(id);
}

// A stored audio or MIDI layout means "show the section that fits the track". With the audio
// layout stored, stepping to a MIDI track therefore opens the MIDI layout. Any other value,
// including the default 0, gives the full layout.
int32_t LayoutFor(SampleInfo* si) {
    const int32_t mode = int32_t(svc::app::GetProgramSetting("Factors", "TrackinfoDlgMode", 0));
    if (mode == kTrackInfoAudio || mode == kTrackInfoMidi) return MidiKind(si) ? kTrackInfoMidi : kTrackInfoAudio;
    return kTrackInfoFull;
}

// One instance serves one visit to one track. Moving to a neighbour or changing the layout closes
// the dialog with a code in exit_, and EditTrackProperties opens a fresh one. The handlers write
// straight into the track, while Store takes over the values that wait for confirmation.
class CTrackInfo : public ui::Dialog {
public:
    // The track is looked up once and kept as a pointer. The caller must have checked that it
    // exists, because OnInitDialog uses it without a test.
    CTrackInfo(int32_t layout, ProjektInfo* pi, int32_t track)
        : ui::Dialog(layout, TrackPropertiesOwner()), layout_(layout), pi_(pi), index_(track), si_(TrackAt(pi, track)) {}

    // Tells the caller why the dialog closed with IDOK: 0 confirmed, 1 previous track, 2 next
    // track, 3 reopen the same track, 4 to 6 next track with output, record or both routings
    // passed on, 7 to 9 full, audio or MIDI layout.
    int32_t exit_ = 0;

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        // Filling the controls can send notifications back to this dialog. While the flag is set
        // OnCmdMsg keeps them away from the handlers, which would otherwise write half-filled
        // controls into the track.
        filling_ = true;
        char title[200];
        // Tracks count from 0 inside and from 1 on screen: index 0 appears as "Track 1".
        std::snprintf(title, sizeof title, "%s %d", LoadResString(1088, "Track"), int(index_ + 1));
        ui::SetWindowText(Handle(), (std::string(Caption()) + " - " + title).c_str());
        SetDlgItemText(kName, si_->si_Name);
        Enable(535, index_ > 0);
        Enable(534, index_ + 1 < TrackCount(pi_));
        // These three hand settings to the following track, so the last track has no use for them.
        for (int32_t id : {467, 468, 469}) Enable(id, index_ + 1 < TrackCount(pi_));
        CheckDlgButton(layout_ == kTrackInfoFull ? 3959 : layout_ == kTrackInfoAudio ? 3960 : 3961, BST_CHECKED);
        ShowKind();
        const uint32_t flags = si_->si_Flags;
        CheckDlgButton(kSurround, (flags & kTrackTwoChannelSurround) ? BST_CHECKED : 0);
        // In a surround project the switch is locked; Store still reads its state on confirming.
        Enable(kSurround, !IsSurroundProject(pi_));
        CheckDlgButton(kLink, (flags & kTrackLinked) ? BST_CHECKED : 0);
        CheckDlgButton(252, (flags & kTrackRecordToRam) ? BST_CHECKED : 0);
        const uint32_t f1 = uint32_t(svc::app::GetProgramSetting("Factors", "Flags", 0));
        const uint32_t f2 = uint32_t(svc::app::GetProgramSetting("Factors", "Flags2", 0));
        CheckDlgButton(kFloat32, (f1 & kFlagsFloat32) ? BST_CHECKED : 0);
        CheckDlgButton(kPlayWhileRec, (f1 & kFlagsPlayWhileRecording) ? BST_CHECKED : 0);
        CheckDlgButton(kHwMonitor, (f2 & kFlags2HwMonitor) ? BST_CHECKED : 0);
        const int32_t channels = si_->si_TrackSettings[kTsInputMode];
        // If the stored mode matches none of the four, no button is checked, and Store then leaves
        // the mode as it was.
        for (int i = 0; i < 4; ++i) CheckDlgButton(kChannelIds[i], channels == kChannelModes[i] ? BST_CHECKED : 0);
        // Button 251 is offered only on tracks whose si_Channels is 2.
        if (si_->si_Channels != 2) ui::ShowWindow(ui::GetDlgItem(Handle(), 251), 0);
        FillOutputs();
        FillInputs();
        ShowRecordFile();
        ShowRecordFolder();
        ShowArm();
        FillMidi();
        LoadPlacement();
        filling_ = false;
        return true;
    }

    // Central dispatch for the controls. Returning true marks a command as handled. OK and Cancel
    // go to the base class even during filling, and unknown commands follow them there.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t c = int32_t(id);
        if (c == IDOK || c == IDCANCEL || filling_) return ui::Dialog::OnCmdMsg(id, code, extra);
        // The comma runs the handler first and then returns true, so a choice counts as handled
        // even if the handler ignored it.
        if (code == CBN_SELCHANGE) return OnChoice(c), true;
        if (code == EN_KILLFOCUS || code == CBN_KILLFOCUS) return OnLeave(c), true;
        if (code != BN_CLICKED) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (c) {
        case 535: return Continue(1);
        case 534: return Continue(2);
        // The options may change devices or MIDI settings, so the dialog closes with code 3 and is
        // built again for the same track, with its lists read afresh.
        case 533: OpenMidiOptionsDialog(pi_); return Continue(3);
        // Without devices of the kind there is nothing to pass on.
        case 467: return OutputDevices() > 0 ? Continue(4) : true;
        case 468: return InputDevices() > 0 ? Continue(5) : true;
        case 469: return OutputDevices() > 0 || InputDevices() > 0 ? Continue(6) : true;
        // From the full layout each of the three boxes leads to the section of the track's own
        // kind: 9 for a MIDI track, 8 otherwise. From a reduced layout, Max gives the full one and
        // the other two give the section they name.
        case 3959: return Continue(layout_ == kTrackInfoFull ? (MidiKind(si_) ? 9 : 8) : 7);
        case 3960: return Continue(layout_ == kTrackInfoFull ? (MidiKind(si_) ? 9 : 8) : 8);
        case 3961: return Continue(layout_ == kTrackInfoFull ? (MidiKind(si_) ? 9 : 8) : 9);
        case 462: AllTracksOutput(); return true;
        case 463: ForEachTrack(pi_, [&](SampleInfo* t) { t->si_TrackSettings[kTsRecordDevice] = si_->si_TrackSettings[kTsRecordDevice]; }); return true;
        case 252: OnRam(); return true;
        case 470: RecordNameMenu(); return true;
        case 4194: SetTrackRecordArm(pi_, index_, -1); ShowArm(); return true;
        case 464: ForEachTrack(pi_, [&](SampleInfo* t) { t->si_MidiPlayDevice = si_->si_MidiPlayDevice; }); svc::midiui::OpenProjectMidiOutputs(pi_); return true;
        case 465: ForEachTrack(pi_, [&](SampleInfo* t) { t->si_MidiRecordDevice = si_->si_MidiRecordDevice; }); svc::midiui::OpenProjectMidiOutputs(pi_); return true;
        case 536: case 589: {
            // Both boxes share one settings word: 536 owns bit 1 and 589 owns bit 2. Changing just
            // the one bit keeps the other option and whatever else the word holds.
            const int32_t bit = c == 536 ? 1 : 2;
            int32_t& f = si_->si_MidiSettings[2];
            f = IsDlgButtonChecked(c) == BST_CHECKED ? (f | bit) : (f & ~bit);
            svc::midiui::OpenProjectMidiOutputs(pi_);
            return true;
        }
        // Copies the whole word, so every track receives both MIDI options and any further bits
        // together.
        case 466: ForEachTrack(pi_, [&](SampleInfo* t) { t->si_MidiSettings[2] = si_->si_MidiSettings[2]; }); return true;
        case 1385: si_->si_Flags = IsDlgButtonChecked(1385) == BST_CHECKED ? (si_->si_Flags | kTrackMidiOverride) : (si_->si_Flags & ~kTrackMidiOverride); return true;
        case 172: RunBarDefinitions(pi_); return true;
        case 518: case 519:
            // The kind is changed at once, while the layout on screen stays. The buttons are read
            // back from the track afterwards, so they show what it really became.
            if (c == 519) MakeMidiTrack(pi_, index_);
            else MakeAudioTrack(pi_, index_);
            ShowKind();
            ShowArm();
            return true;
        // Routing can change in that window, so the output list and its submixes are built again
        // after it returns.
        case 855: svc::mixerui::OpenTrackEffectOrder(pi_, index_); FillOutputs(); return true;
        case 448: BrowseRecordFile(); return true;
        case 537:
            // The controller dialog can alter the same options word, so both boxes are read again
            // from the track.
            svc::effectsui::RunControllerDialog(pi_, index_);
            CheckDlgButton(536, (si_->si_MidiSettings[2] & 1) ? BST_CHECKED : 0);
            CheckDlgButton(589, (si_->si_MidiSettings[2] & 2) ? BST_CHECKED : 0);
            svc::view::RedrawProject(pi_);
            return true;
        case 538: InstrumentEditor(); return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
    }

private:
    // OK, also when a continuation closes the dialog: the values that apply on confirming.
    void Store() {
        // With no button checked the stored input mode stays. This has to happen before the disarm
        // step at the end, which passes the mode on.
        for (int i = 0; i < 4; ++i)
            if (IsDlgButtonChecked(kChannelIds[i]) == BST_CHECKED) si_->si_TrackSettings[kTsInputMode] = kChannelModes[i];
        // The MIDI layout lacks these boxes. A missing box would read as unchecked, and without
        // this test confirming a MIDI track would switch the three program settings off.
        if (ui::GetDlgItem(Handle(), kFloat32)) {
            SetSetting("Flags", kFlagsFloat32, IsDlgButtonChecked(kFloat32) == BST_CHECKED);
            SetSetting("Flags", kFlagsPlayWhileRecording, IsDlgButtonChecked(kPlayWhileRec) == BST_CHECKED);
            SetSetting("Flags2", kFlags2HwMonitor, IsDlgButtonChecked(kHwMonitor) == BST_CHECKED);
        }
        // Cut to leave room for the closing zero, so an overlong name loses its end instead of
        // running past the field.
        const std::string name = GetDlgItemText(kName).substr(0, sizeof si_->si_Name - 1);
        std::snprintf(si_->si_Name, sizeof si_->si_Name, "%s", name.c_str());
        if (ui::GetDlgItem(Handle(), kSurround)) {
            const bool on = IsDlgButtonChecked(kSurround) == BST_CHECKED;
            // Only a switch to 2-channel surround resets the equalizer: a confirmed dialog keeps it.
            if (on && !(si_->si_Flags & kTrackTwoChannelSurround)) ResetTrackEqualizer(pi_, &si_->si_Rt);
            // Has to follow the equalizer test, which compares the box with the old flag; set
            // earlier, the flag would hide the change.
            si_->si_Flags = on ? (si_->si_Flags | kTrackTwoChannelSurround) : (si_->si_Flags & ~kTrackTwoChannelSurround);
            // Switching on activates surround only for a track that already has
            // kTrackSurroundState. Switching off clears the active flag, except in a surround
            // project, where it is kept.
            if (on && (si_->si_Flags & kTrackSurroundState)) si_->si_Flags |= kTrackSurroundActive;
            if (!on && !IsSurroundProject(pi_)) si_->si_Flags &= ~kTrackSurroundActive;
            const bool link = IsDlgButtonChecked(kLink) == BST_CHECKED;
            // The link belongs to both halves of a pair, so both flags are set alike. A track
            // without a partner gives null here and is skipped.
            for (SampleInfo* t : {si_, GetPairedTrack(pi_, si_)})
                if (t) t->si_Flags = link ? (t->si_Flags | kTrackLinked) : (t->si_Flags & ~kTrackLinked);
        }
        // An armed track may now use another input mode, so tracks that conflict on its record
        // device are disarmed. The device is the MIDI or the audio one, depending on the track's
        // kind.
        if (si_->si_Flags & (kTrackArmedAudio | kTrackArmedMidi))
            DisarmConflictingTracks(pi_, MidiKind(si_) ? si_->si_MidiRecordDevice : si_->si_TrackSettings[kTsRecordDevice],
                                    index_, si_->si_TrackSettings[kTsInputMode]);
        svc::mixerui::RefreshMixer();
    }

public:
    void OnOK() override {
        // Marks a plain confirmation. Continue ends the dialog directly and not through here, so
        // its own code survives.
        exit_ = 0;
        Store();
        ui::Dialog::OnOK();
    }
private:
    // Called when stepping to another dialog, so that the next one appears in the same place and
    // the window seems to stay put. If the rectangle cannot be read, the old position stays
    // stored.
    void SavePlacement() {
        RECT r{};
        if (!ui::GetWindowRect(Handle(), &r)) return;
        svc::settings::IniWriteString("Windows", "TrackInfoLeftEdge", std::to_string(r.left).c_str());
        svc::settings::IniWriteString("Windows", "TrackInfoTopEdge", std::to_string(r.top).c_str());
    }

    const char* Caption() const {
        return layout_ == kTrackInfoAudio ? "Track Info (Audio)" : layout_ == kTrackInfoMidi ? "Track Info (MIDI)" : "Track Info";
    }
    // Controls that the current layout lacks are skipped, so callers can name ids from any
    // section.
    void Enable(int32_t id, bool on) {
        if (HWND h = ui::GetDlgItem(Handle(), id)) ui::EnableWindow(h, on);
    }
    bool Has(int32_t id) const { return ui::GetDlgItem(Handle(), id) != nullptr; }
    void SetSetting(const char* key, uint32_t bit, bool on) {
        // Reads the current value first and changes one bit, because other options live in the
        // same setting. Holding an older copy between calls would lose the bit written just
        // before.
        const uint32_t v = uint32_t(svc::app::GetProgramSetting("Factors", key, 0));
        svc::app::SetProgramSetting("Factors", key, int32_t(on ? (v | bit) : (v & ~bit)));
    }
    void LoadPlacement() {
        // INT32_MIN stands for "never stored". Zero or -1 would not do, since screens left of or
        // above the main one have negative coordinates. Only the position is restored; the size
        // comes from the layout.
        const int32_t left = svc::settings::IniGetInt("Windows", "TrackInfoLeftEdge", INT32_MIN);
        const int32_t top = svc::settings::IniGetInt("Windows", "TrackInfoTopEdge", INT32_MIN);
        RECT r{};
        if (left == INT32_MIN || top == INT32_MIN || !ui::GetWindowRect(Handle(), &r)) return;
        ui::MoveWindow(Handle(), left, top, r.right - r.left, r.bottom - r.top);
    }
    // Leaves the dialog with a code for EditTrackProperties. A step before the first or past the
    // last track is swallowed: the command counts as handled and the dialog stays open.
    bool Continue(int32_t code) {
        if ((code == 1 && index_ == 0) || ((code == 2 || (code >= 4 && code <= 6)) && index_ + 1 >= TrackCount(pi_)))
            return true;
        exit_ = code;
        // Must run before EndDialog, while the controls still hold their values. Every
        // continuation thus confirms the current track, just as OK does.
        Store();
        SavePlacement();
        EndDialog(IDOK);
        return true;
    }

    // ---- audio routing ----
    void FillOutputs() {
        // The list holds the devices first and the submixes after them, so row n + k means
        // buses_[k]. With 2 devices and buses_ {4, 6}, row 3 is the track with index 6. OnChoice
        // relies on this order.
        if (!Has(446)) return;
        HWND d = Handle();
        ui::SendDlgItemMessage(d, 446, CB_RESETCONTENT, 0, 0);
        // Cleared together with the list; left-over entries would shift the rows against the track
        // indices.
        buses_.clear();
        const int32_t n = OutputDevices();
        for (int32_t i = 0; i < n; ++i) ui::SendDlgItemMessage(d, 446, CB_ADDSTRING, 0, LPARAM(OutputName(i).c_str()));
        int32_t index = 0;
        ForEachTrack(pi_, [&](SampleInfo* t) {
            // Only submixes further down the project are offered, so a track routed here never
            // feeds itself or an earlier track.
            if (index > index_ && (TrackBusFlags(t) & kBusIsBus)) {
                char text[300];
                const std::string track = LoadResString(1088, "Track");
                if (t->si_Name[0]) std::snprintf(text, sizeof text, "Submix: %s (%s %2d)", t->si_Name, track.c_str(), int(index + 1));
                else std::snprintf(text, sizeof text, "Submix (%s %2d)", track.c_str(), int(index + 1));
                ui::SendDlgItemMessage(d, 446, CB_ADDSTRING, 0, LPARAM(text));
                buses_.push_back(index);
            }
            ++index;
        });
        // The target has two meanings: a track index when kBusToBus is set, a device number
        // otherwise. The flag must be tested before the number is used.
        const bool bus = (TrackBusFlags(si_) & kBusToBus) != 0;
        // -1 clears the selection, as for a device that is gone or a submix that is no longer in
        // the list.
        int32_t sel = -1;
        if (bus) {
            for (size_t k = 0; k < buses_.size(); ++k)
                if (buses_[k] == TrackOutputTarget(si_)) sel = n + int32_t(k);
        } else if (TrackOutputTarget(si_) >= 0 && TrackOutputTarget(si_) < n) {
            sel = TrackOutputTarget(si_);
        }
        ui::SendDlgItemMessage(d, 446, CB_SETCURSEL, WPARAM(sel), 0);
        // A submix target makes no sense for all tracks, so the button works for device outputs
        // only.
        Enable(462, !bus);
    }
    void FillInputs() {
        if (!Has(447)) return;
        ui::SendDlgItemMessage(Handle(), 447, CB_RESETCONTENT, 0, 0);
        const int32_t m = std::clamp(GetActiveAudioInDeviceCount(), 0, kMaxMenuDevices);
        for (int32_t i = 0; i < m; ++i) ui::SendDlgItemMessage(Handle(), 447, CB_ADDSTRING, 0, LPARAM(InputName(i).c_str()));
        // The row number is the device number itself. A stored device outside the list leaves the
        // box empty and the track's value untouched.
        const int32_t dev = si_->si_TrackSettings[kTsRecordDevice];
        ui::SendDlgItemMessage(Handle(), 447, CB_SETCURSEL, WPARAM(dev >= 0 && dev < m ? dev : -1), 0);
    }
    void OnChoice(int32_t id) {
        const int32_t sel = int32_t(ui::SendDlgItemMessage(Handle(), id, CB_GETCURSEL, 0, 0));
        // No selection means nothing to store; going on would turn -1 into a device or an index.
        if (sel < 0) return;
        if (id == 446) {
            // Separates devices from submixes and has to be the count FillOutputs used when it
            // built the rows.
            const int32_t n = OutputDevices();
            const bool bus = sel >= n;
            const int32_t target = bus ? buses_[size_t(sel - n)] : sel;
            // Both halves of a pair get the same output. Target and flag are written together,
            // since the flag decides how the number is read.
            for (SampleInfo* t : {si_, GetPairedTrack(pi_, si_)}) {
                if (!t) continue;
                TrackOutputTarget(t) = target;
                TrackBusFlags(t) = bus ? (TrackBusFlags(t) | kBusToBus) : (TrackBusFlags(t) & ~kBusToBus);
                UpdateTrackOutputLabel(pi_, t, 1);
            }
            Enable(462, !bus);
            svc::mixerui::RefreshMixer();
        } else if (id == 447) {
            for (SampleInfo* t : {si_, GetPairedTrack(pi_, si_)})
                if (t) t->si_TrackSettings[kTsRecordDevice] = sel, UpdateTrackInputLabel(pi_, t, 1);
        } else if (id == 450) {
            // An installed instrument is assigned by the plug-in host, not here.
            if (sel >= svc::midiui::MidiOutDevices()) return;
            for (SampleInfo* t : {si_, GetPairedTrack(pi_, si_)})
                if (t) t->si_MidiPlayDevice = sel;
            svc::midiui::OpenProjectMidiOutputs(pi_);
        } else if (id == 451) {
            for (SampleInfo* t : {si_, GetPairedTrack(pi_, si_)})
                if (t) t->si_MidiRecordDevice = sel;
            svc::midiui::OpenProjectMidiOutputs(pi_);
        } else if (id == 3943) {
            // Row 0 is "all", rows 1 to 16 are the channels and row 17 is "Split". If the number
            // request is refused, the old split value stays.
            if (sel == 17) {
                float split = float(si_->si_MidiSettings[5]);
                if (controls::AskNumberWithText(&split, 0, "Split")) si_->si_MidiSettings[5] = int32_t(split);
            } else {
                // A bit mask with one bit per channel: row 3 gives 1 << 2 = 4, row 16 the top bit,
                // and "all" sets every bit. FillMidi reads the field back as unsigned for that
                // reason.
                si_->si_MidiSetting16 = int16_t(sel == 0 ? 0xFFFF : (1 << (sel - 1)));
                // A value other than 0 here makes FillMidi show "Split", so choosing a channel has
                // to clear it.
                si_->si_MidiSettings[5] = 0;
            }
        } else if (id == 1101) {
            // Channels are stored from 0, with 255 for "all": row 10 is stored as 9.
            si_->si_MidiBytes[3] = uint8_t(sel == 0 ? 255 : sel - 1);
        } else if (id == 2201) {
            si_->si_MidiBytes[0] = uint8_t(sel == 0 ? 255 : sel - 1);
        }
    }
    void AllTracksOutput() {
        // On a submix the target is a track index, which would be wrong as a device number for the
        // other tracks.
        if (TrackBusFlags(si_) & kBusToBus) return;
        const int32_t device = TrackOutputTarget(si_);
        // The master section follows the same device, if the project has one.
        if (MasterSection* ms = GetMasterSection(pi_, 0)) MasterDevice(ms) = device;
        ForEachTrack(pi_, [&](SampleInfo* t) {
            TrackOutputTarget(t) = device;
            // Without clearing the flag, tracks that fed a submix would take the device number for
            // a track index.
            TrackBusFlags(t) &= ~kBusToBus;
            UpdateTrackOutputLabel(pi_, t, 1);
        });
        svc::mixerui::RefreshMixer();
    }

    // ---- record file ----
    static std::string WithExtension(std::string name, const char* ext) {
        // Reduces a path to its bare name and swaps the extension: "takes/Bass.HDP" with ".WAV"
        // becomes "Bass.WAV". Just the last dot counts, and one at the very start is kept as part
        // of the name. An empty name stays empty and gets no extension.
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        return name.empty() ? name : name + ext;
    }
    bool Ram() const { return (si_->si_Flags & kTrackRecordToRam) != 0; }
    void ShowRecordFile() {
        if (!Has(123)) return;
        // A file recorded to disk is kept as ".HDP" but shown as ".WAV"; a RAM recording is shown
        // as stored. The temporary string lives until the call has finished, so its pointer is
        // good for that long.
        SetDlgItemText(123, Ram() ? si_->si_TakeName : WithExtension(si_->si_TakeName, ".WAV").c_str());
    }
    void StoreRecordFile(const std::string& typed) {
        // The extension follows the track's RAM flag and not the typed text: "Bass.WAV" is kept as
        // "Bass.HDP", or as "Bass.RAP" with the flag set.
        const std::string name = WithExtension(typed, Ram() ? ".RAP" : ".HDP");
        std::snprintf(si_->si_TakeName, sizeof si_->si_TakeName, "%s", name.c_str());
    }
    void OnRam() {
        const bool on = IsDlgButtonChecked(252) == BST_CHECKED;
        // The flag comes first, because StoreRecordFile picks the extension by it. The old name is
        // copied into a string for the call, so writing back into the same field does no harm.
        si_->si_Flags = on ? (si_->si_Flags | kTrackRecordToRam) : (si_->si_Flags & ~kTrackRecordToRam);
        StoreRecordFile(si_->si_TakeName);
        filling_ = true;
        ShowRecordFile();
        filling_ = false;
    }
    void RecordNameMenu() {
        // The menu ids are the naming schemes themselves, so the choice can go straight to
        // NameTrackRecordFiles. If that returns false, the shown name is left alone.
        const std::vector<ui::MenuItem> items = {
            {"(Track name)_(Track number)", UINT(kRecNameTrackNumber), 0, {}},
            {"(Project name)_(track number)", UINT(kRecNameProjectNumber), 0, {}},
            {"(Track name)", UINT(kRecNameTrack), 0, {}},
            {"(Track number)_(Track name)", UINT(kRecNameNumberTrack), 0, {}},
            {"(Project name)_(Track name)", UINT(kRecNameProjectTrack), 0, {}},
        };
        ui::HMENU menu = ui::RegisterMenu("POPUP_TRACKRECORDNAME", items);
        POINT p{};
        ui::GetCursorPos(&p);
        const int32_t chosen = ui::TrackPopupMenu(menu, 0, p.x, p.y, Handle());
        if (!NameTrackRecordFiles(pi_, chosen, index_)) return;
        filling_ = true;
        ShowRecordFile();
        filling_ = false;
    }
    void ShowKind() {
        CheckDlgButton(518, MidiKind(si_) ? 0 : BST_CHECKED);
        CheckDlgButton(519, MidiKind(si_) ? BST_CHECKED : 0);
    }
    // Until a folder was remembered for the kind, the project's own.
    void RecordFolder(char* folder) {
        // The caller's buffer must hold kMaxPath characters. The project folder goes in first, as
        // the value to fall back on.
        std::snprintf(folder, kMaxPath, "%s", pi_->pi_Folder);
        svc::settings::KindFolder(kRecordKind, folder);
    }
    void ShowRecordFolder() {
        char folder[kMaxPath] = {};
        RecordFolder(folder);
        if (Has(4197)) SetDlgItemText(4197, folder);
    }
    void BrowseRecordFile() {
        char folder[kMaxPath] = {}, name[kMaxPath] = {};
        RecordFolder(folder);
        std::snprintf(name, sizeof name, "%s", Ram() ? si_->si_TakeName : WithExtension(si_->si_TakeName, ".WAV").c_str());
        // A string resource id travels in the pointer argument, so this value must never be read
        // as text here.
        const intptr_t filter = Ram() ? kStrRamFilter : kStrWaveFilter;
        if (!controls::RequestFileNameFilter(kTrackPropertiesStrRecordName, folder, name, reinterpret_cast<const char*>(filter))) return;
        // Remembered only after the request was confirmed. ShowRecordFolder below reads it back,
        // so this has to come first.
        svc::settings::SetKindFolder(kRecordKind, folder);
        StoreRecordFile(name);
        filling_ = true;
        ShowRecordFile();
        ShowRecordFolder();
        filling_ = false;
    }
    // With an instrument its editor; with none installed the way to the plug-in folder.
    void InstrumentEditor() {
        if (svc::effectsui::TrackInstrument(si_)) {
            svc::effectsui::OpenInstrumentEditor(pi_, si_);
            return;
        }
        if (svc::effectsui::InstalledInstrumentCount() == 0) {
            ShowMessage(LoadResString(kStrNoPlugins, "No VST plugins found\nPlease select VST-Path in system options"), kMbOk);
            OpenSystemOptionsDialog(kCmdSystemPaths, 1);
        }
        // The options may have brought in new instruments, so the list is rebuilt and the count
        // asked again. If there are any now, the list drops open for the user to pick one.
        FillMidiOutputs();
        if (svc::effectsui::InstalledInstrumentCount() > 0)
            ui::SendDlgItemMessage(Handle(), 450, CB_SHOWDROPDOWN, 1, 0);
    }
    void ShowArm() {
        // Either kind of arming shows as capitals.
        if (Has(4194))
            SetDlgItemText(4194, (si_->si_Flags & (kTrackArmedAudio | kTrackArmedMidi)) ? "REC" : "rec");
    }

    // ---- MIDI ----
    void FillMidi() {
        // The audio layout has no MIDI controls, so nothing is filled and the track's MIDI values
        // stay as they are.
        if (!Has(450)) return;
        HWND d = Handle();
        const bool disabled = MidiDisabled();
        const int32_t ins = svc::midiui::MidiInDevices();
        FillMidiOutputs();
        for (int32_t i = 0; i < ins; ++i) ui::SendDlgItemMessage(d, 451, CB_ADDSTRING, 0, LPARAM(svc::midiui::MidiInDeviceName(i)));
        // Without any input the track is set to -2, which matches no row, so the box stays empty.
        if (ins <= 0) si_->si_MidiRecordDevice = -2;
        ui::SendDlgItemMessage(d, 451, CB_SETCURSEL, WPARAM(si_->si_MidiRecordDevice), 0);
        for (int32_t id : {451, 465}) Enable(id, ins > 0 && !disabled);
        CheckDlgButton(536, (si_->si_MidiSettings[2] & 1) ? BST_CHECKED : 0);
        CheckDlgButton(589, (si_->si_MidiSettings[2] & 2) ? BST_CHECKED : 0);
        CheckDlgButton(1385, (si_->si_Flags & kTrackMidiOverride) ? BST_CHECKED : 0);
        ui::SendDlgItemMessage(d, 3943, CB_ADDSTRING, 0, LPARAM("all"));
        ui::SendDlgItemMessage(d, 1101, CB_ADDSTRING, 0, LPARAM("all"));
        // Adding the numbers after "all" makes the row equal to the channel number in both lists.
        // "Split" then lands on row 17, which OnChoice expects.
        for (int32_t c = 1; c <= 16; ++c) {
            ui::SendDlgItemMessage(d, 3943, CB_ADDSTRING, 0, LPARAM(std::to_string(c).c_str()));
            ui::SendDlgItemMessage(d, 1101, CB_ADDSTRING, 0, LPARAM(std::to_string(c).c_str()));
        }
        ui::SendDlgItemMessage(d, 3943, CB_ADDSTRING, 0, LPARAM("Split"));
        const uint16_t mask = uint16_t(si_->si_MidiSetting16);
        // A split wins over the mask. Otherwise a mask with one bit selects its channel: 0x0008
        // has bit 3, so row 4. A mask with several bits, or none, matches no channel and shows as
        // "all".
        int32_t in = si_->si_MidiSettings[5] ? 17 : 0;
        for (int32_t c = 0; c < 16 && !in && mask != 0xFFFF; ++c)
            if (mask == (1u << c)) in = c + 1;
        ui::SendDlgItemMessage(d, 3943, CB_SETCURSEL, WPARAM(in), 0);
        // The reverse of OnChoice: 255 shows row 0, and a stored 9 shows row 10.
        ui::SendDlgItemMessage(d, 1101, CB_SETCURSEL, WPARAM(si_->si_MidiBytes[3] == 255 ? 0 : si_->si_MidiBytes[3] + 1), 0);
        ui::SendDlgItemMessage(d, 2201, CB_ADDSTRING, 0, LPARAM("no change"));
        // The 128 programs follow "no change", so the row is the program number plus one.
        for (int32_t p = 0; p < 128; ++p) ui::SendDlgItemMessage(d, 2201, CB_ADDSTRING, 0, LPARAM(MidiProgramName(p)));
        ui::SendDlgItemMessage(d, 2201, CB_SETCURSEL, WPARAM(si_->si_MidiBytes[0] == 255 ? 0 : si_->si_MidiBytes[0] + 1), 0);
        ShowTranspose();
        // 255 means that no bank is set, and shows as an empty field.
        SetDlgItemText(2301, si_->si_MidiBytes[1] == 255 ? "" : std::to_string(si_->si_MidiBytes[1]).c_str());
        SetDlgItemText(2401, si_->si_MidiBytes[2] == 255 ? "" : std::to_string(si_->si_MidiBytes[2]).c_str());
        for (int32_t id : {3943, 1101, 2101, 2201, 2301, 2401, 536, 589, 466, 1385}) Enable(id, !disabled);
    }
    // The MIDI outputs, then the installed instruments; the buttons that follow them.
    void FillMidiOutputs() {
        if (!Has(450)) return;
        HWND d = Handle();
        const bool disabled = MidiDisabled();
        const int32_t outs = svc::midiui::MidiOutDevices(), installed = svc::effectsui::InstalledInstrumentCount();
        // Emptied first, because InstrumentEditor fills the list a second time in the same dialog.
        ui::SendDlgItemMessage(d, 450, CB_RESETCONTENT, 0, 0);
        // Outputs come before instruments so that a row below outs is the device number. OnChoice
        // ignores the rows from there on.
        for (int32_t i = 0; i < outs; ++i) {
            std::string name = svc::midiui::MidiOutDeviceName(i);
            // The prefix changes the text only; the entry keeps its row, so the numbering of the
            // outputs behind it holds.
            if (svc::midiui::IsMidiOutputDisabled(i)) name = "disabled:" + name;
            ui::SendDlgItemMessage(d, 450, CB_ADDSTRING, 0, LPARAM(name.c_str()));
        }
        for (int32_t i = 0; i < installed; ++i) {
            const std::string name = std::string("VSTi --: ") + svc::effectsui::InstalledInstrumentName(i);
            ui::SendDlgItemMessage(d, 450, CB_ADDSTRING, 0, LPARAM(name.c_str()));
        }
        if (outs <= 0 && installed <= 0) si_->si_MidiPlayDevice = -2;
        ui::SendDlgItemMessage(d, 450, CB_SETCURSEL, WPARAM(si_->si_MidiPlayDevice), 0);
        const bool instrument = svc::effectsui::TrackInstrument(si_) != 0;
        Enable(450, outs + installed > 0 && !disabled);
        // Passing the output to all tracks needs a real MIDI device, so it is off while the track
        // plays through an instrument.
        Enable(464, outs > 0 && !disabled && !instrument);
        // Usable with an instrument, to open its editor, or with none installed, to reach the
        // plug-in folder. When instruments exist but the track has none, one has to be picked from
        // the list first.
        Enable(538, instrument || installed == 0);
    }
    void ShowTranspose() {
        char b[16];
        const int32_t v = si_->si_MidiSettings[1];
        // Positive values get a plus sign, which strtol accepts, so the shown "+5" reads back as
        // 5.
        std::snprintf(b, sizeof b, "%s%d", v > 0 ? "+" : "", int(v));
        SetDlgItemText(2101, b);
    }
    static int32_t Number(const std::string& s, bool* ok) {
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        *ok = end != s.c_str() && *end == '\0';
        return int32_t(v);
    }
    // Checks what was typed when a field loses the focus, stores it and writes the accepted form
    // back. Fields without a case, such as the track name, wait for Store.
    void OnLeave(int32_t id) {
        bool ok = false;
        const std::string text = GetDlgItemText(id);
        filling_ = true;
        switch (id) {
        case 123: StoreRecordFile(text); ShowRecordFile(); break;
        case 2101:
            // ok is not asked here: empty text becomes 0, "12ab" becomes 12 and 200 is held at
            // 127.
            si_->si_MidiSettings[1] = std::clamp(Number(text, &ok), -127, 127);
            ShowTranspose();
            break;
        case 2301: case 2401: {
            const int32_t v = Number(text, &ok);
            // Outside 0 to 127, or with other text, the bank falls back to 255 and the field is
            // emptied.
            const uint8_t b = ok && v >= 0 && v <= 127 ? uint8_t(v) : 255;
            si_->si_MidiBytes[id == 2301 ? 1 : 2] = b;
            SetDlgItemText(id, b == 255 ? "" : std::to_string(b).c_str());
            break;
        }
        case 1101: {
            // Typed 1..16 is taken; anything else is "all".
            const int32_t v = Number(text, &ok);
            const bool taken = ok && v >= 1 && v <= 16;
            si_->si_MidiBytes[3] = uint8_t(taken ? v - 1 : 255);
            ui::SendDlgItemMessage(Handle(), 1101, CB_SETCURSEL, WPARAM(taken ? v : 0), 0);
            break;
        }
        case 2201: {
            const int32_t v = Number(text, &ok);
            const bool taken = ok && v >= 1 && v <= 128;
            si_->si_MidiBytes[0] = uint8_t(taken ? v - 1 : 255);
            ui::SendDlgItemMessage(Handle(), 2201, CB_SETCURSEL, WPARAM(taken ? v : 0), 0);
            break;
        }
        default: break;
        }
        filling_ = false;
    }

    // Decides the caption and which layout boxes are checked; the handlers ask for the controls
    // themselves instead.
    int32_t layout_;
    ProjektInfo* pi_;
    int32_t index_;
    // Belongs to the project; the dialog neither creates nor frees it.
    SampleInfo* si_;
    // Set while the code writes to the controls itself, so that their notifications are not taken
    // for user input.
    bool filling_ = false;
    // Track indices of the submixes in the output list, in row order after the devices.
    std::vector<int32_t> buses_;
};

}  // namespace

// Returns 0 once the user confirms and -1 for a missing project or track or a cancelled dialog.
// Cancelling does not take back what the controls already wrote, nor the tracks confirmed on the
// way.
int32_t EditTrackProperties(ProjektInfo* pi, int32_t track) {
    if (!pi || !TrackAt(pi, track)) return -1;
    RegisterLayouts();
    int32_t layout = LayoutFor(TrackAt(pi, track));
    // Each pass shows one dialog. A continuation code picks the next track or layout and goes
    // round again; OK and Cancel leave the loop.
    for (;;) {
        CTrackInfo d(layout, pi, track);
        if (d.DoModal() != IDOK) return -1;
        const int32_t code = d.exit_;
        if (code == 0) {
            svc::view::RedrawProject(pi);
            return 0;
        }
        const int32_t count = TrackCount(pi);
        if (code == 1 && track > 0) --track;
        if ((code == 2 || (code >= 4 && code <= 6)) && track + 1 < count) {
            // Applied before the index moves on, since the routing is passed from the current
            // track to the one after it. Code 4 passes the output, 5 the record side and 6 both.
            if (code >= 4) ApplyNextTrackRouting(pi, track, code == 4 ? 1 : code == 5 ? 2 : 3, OutputDevices(), InputDevices());
            ++track;
        }
        if (code >= 7) {
            layout = code == 7 ? kTrackInfoFull : code == 8 ? kTrackInfoAudio : kTrackInfoMidi;
            // The choice is kept for later calls. The layout opens exactly as chosen this once;
            // further steps go through LayoutFor again and follow the kind of the track.
            svc::app::SetProgramSetting("Factors", "TrackinfoDlgMode", layout);
        } else {
            layout = LayoutFor(TrackAt(pi, track));
        }
        // The project's current track follows the dialog, also when the same track is just opened
        // again.
        SetCurrentTrack(pi, track, 0, 0);
    }
}
