/*
 * Builds the device labels on the track headers, assembles the popup menus of the track view and
 * runs the edits opened over a time display or a volume or pan label. A menu is put together as an
 * item list, passed through ShowItems and answered with the chosen command. What a menu was opened
 * for (output target, marker pane, object) stays in file-level variables that a later caller reads
 * through the getters. The edits live in one shared record holding at most one time edit and one
 * value edit. Their notices arrive at HandleInPlaceEditCommand, which applies, cancels or closes.
 */
#include "view/HeaderLabels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "controls/PopupContext.h"
#include "controls/Presets.h"
#include "controls/NumericEdit.h"
#include "controls/TimeCodeEdit.h"
#include "controls/services/AppService.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/SkinFolders.h"
#include "controls/services/SkinService.h"
#include "controls/services/SurfacesUiService.h"
#include "controls/services/TrackViewService.h"
#include "controls/services/WorkspaceService.h"
#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/RecordDevices.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"


namespace {

// The record list's name of a track's input index: the alias, else the device's own.
const char* RecordDeviceName(int32_t n) {
    // One static buffer serves every call, so a returned name lasts only until the next call. Copy
    // it before asking for another.
    static char name[128];
    GetAudioInDeviceName(n, name, int32_t(sizeof name), 0);
    return name;
}

// The bus a track feeds, 0-based; -1 none.
int32_t SubmixBus(ProjektInfo* pi, SampleInfo* si) {
    // The target is counted from 1 and anything at or below 0 means no bus: 3 becomes 2, while 0
    // becomes -1.
    const int32_t target = GetTrackSubmixTarget(pi, si);
    return target > 0 ? target - 1 : -1;
}

// Without a master section the first device, index 0, stands in.
int32_t MasterOutputDevice(ProjektInfo* pi) {
    MasterSection* ms = GetMasterSection(pi, 0);
    return ms ? MasterDevice(ms) : 0;
}

using HeaderLabelsItems = std::vector<ui::MenuItem>;

// Set by AppendOutputDeviceItems to 1 or -1 and read back through GetOutputMenuKind once a command
// has been chosen.
int32_t OutputMenuKind = -1;
// The target argument of the last ShowTrackOutputMenu call. It keeps its value after the popup has
// closed.
int32_t OutputMenuTarget = -1;
int32_t MarkerMenuPane = 0;

// Keeps a device count within 0 and kMaxMenuDevices, so that ids formed as base plus index stay
// inside a bounded block.
int32_t Count(int32_t n) { return std::clamp(n, 0, kMaxMenuDevices); }
// Turns a null name into an empty string, since the results go to %s and strncat.
const char* Name(const char* s) { return s ? s : ""; }

// Has its own static buffer, apart from the one for input names, so an input name and an output
// name can be held together. Two output names cannot.
const char* OutputDeviceName(int32_t n) {
    static char name[160];
    GetAudioOutDeviceName(n, name, int32_t(sizeof name), 1);
    return name;
}

HWND MainFrameWindow() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// These three return references into si_TrackSettings, so callers assign through them as well as
// read. They concern audio only; the MIDI input and output have fields of their own.
int32_t& RecordDevice(SampleInfo* si) { return si->si_TrackSettings[kTsRecordDeviceSlot]; }
int32_t& OutputDevice(SampleInfo* si) { return si->si_TrackSettings[kTsOutputDeviceSlot]; }
int32_t& RecordChannels(SampleInfo* si) { return si->si_TrackSettings[kTsRecordChannels]; }

void SetBits(uint32_t* w, uint32_t bits, bool on) { *w = on ? (*w | bits) : (*w & ~bits); }

bool MidiDisabled() { return GetSettingInt("Special", "MidiDisable", 0) != 0; }

// Shows items as a popup; the items go through the user's menu configuration first.
int32_t ShowItems(HeaderLabelsItems items, UINT flags, POINT point, HWND owner) {
    // The filter may remove every item, so the test for an empty list has to come after it. An
    // empty list gives 0 and opens no popup.
    svc::workspaces::FilterMenu(&items);
    if (items.empty()) return 0;
    // Any negative x means "at the mouse", which is how callers passing {-1, -1} ask for it.
    if (point.x < 0) ui::GetCursorPos(&point);
    if (!owner) owner = MainFrameWindow();
    // All these popups share one registered name. It is replaced with an empty list after the menu
    // closes, so no old items stay behind.
    ui::HMENU menu = ui::RegisterMenu("~view-popup", items);
    const int32_t chosen = ui::TrackPopupMenu(menu, flags, point.x, point.y, owner);
    ui::RegisterMenu("~view-popup", {});
    return chosen;
}

// The first submenu of a registered menu, or none.
bool FirstSubmenu(const char* name, HeaderLabelsItems* out) {
    // On failure the output list is left untouched. Callers that ignore the result rely on this
    // and go on with the empty list they passed. If the first entry has no submenu, the whole list
    // counts as the menu.
    const HeaderLabelsItems* items = ui::GetMenuItems(ui::LoadMenu(name));
    if (!items || items->empty()) return false;
    *out = items->front().items.empty() ? *items : items->front().items;
    return true;
}

// The id is what ShowItems returns when this entry is chosen. The text is cut at 256 characters.
ui::MenuItem Command(const char* text, UINT id, uint32_t flags = 0) {
    ui::MenuItem m;
    m.text = std::string(text).substr(0, 256);
    m.id = id;
    m.flags = flags;
    return m;
}
ui::MenuItem HeaderLabelsSeparator() {
    ui::MenuItem m;
    m.flags = ui::MF_SEPARATOR;
    return m;
}

// Without a window the point is taken to be in screen coordinates already.
POINT ToScreen(HWND window, POINT p) {
    if (window) ui::ClientToScreen(window, &p);
    return p;
}

// Losing the focus is told to the view as a posted EN_KILLFOCUS, so the edit is closed
// after its own focus handling is over.
template <class Edit>
class InPlaceEdit : public Edit {
public:
    // The base class handles the message first. The handle is tested afterwards because the notice
    // needs a live window to find its parent and control id.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT r = Edit::WindowProc(message, wParam, lParam);
        if (message == WM_KILLFOCUS && this->Handle())
            ui::PostMessage(ui::GetParent(this->Handle()), WM_COMMAND,
                            MAKEWPARAM(uint32_t(ui::GetDlgCtrlID(this->Handle())), EN_KILLFOCUS),
                            LPARAM(this->Handle()));
        return r;
    }
};

// The in-place edits; closed ones wait for the next open, so an edit is never deleted
// while its own key handler runs.
struct InPlaceEdits {
    std::unique_ptr<controls::CSmpteEdit> time;
    // Which display the time edit was opened on. CloseTimeEdit passes these on with the entered
    // value, and TimeEditOpenAt compares them.
    ProjektInfo* timeProject = nullptr;
    int32_t timePane = 0, timeSlot = 0;
    std::unique_ptr<controls::XQEdit> value;
    ProjektInfo* valueProject = nullptr;
    SampleInfo* valueTrack = nullptr;
    // 0 for volume, 1 for pan. It decides which setter the typed value and a cancel go to.
    int32_t valueKind = 0;
    // The volume or pan at the moment of opening. Typing changes the track at once, so a cancel
    // has to restore this.
    int32_t valueSaved = 0;
    // Points into the track's own controls and is not owned. Read it through GetValueEditElement,
    // which gives null when no edit is open.
    HeaderElement* valueBox = nullptr;
    // The last two closed edits, newest first, kept hidden but alive.
    std::unique_ptr<ui::Window> retired[2];
} Edits;

// Hides the edit and moves it to the front of the retired pair, deleting the oldest. If A, B and C
// are retired in turn, the arrival of C deletes A. A null pointer returns early and so pushes
// nothing out.
void Retire(std::unique_ptr<ui::Window> w) {
    if (!w) return;
    if (w->Handle()) ui::ShowWindow(w->Handle(), SW_HIDE);
    Edits.retired[1] = std::move(Edits.retired[0]);
    Edits.retired[0] = std::move(w);
}

// Ties a display unit to its entry in the transport menu. The entry is found by its text or, where
// the text is null, by its id.
struct UnitItem {
    int32_t unit;
    const char* text;
    UINT id;
};
const UnitItem kUnits[] = {
    {1, "&Samples", 0}, {2, "&Milliseconds", 0}, {6, "&Bars/Beats", 0}, {7, nullptr, 33152},
    {9, "SMPTE/M&illiseconds", 0}, {10, "Feet and Frames 16 mm (40 fpf)", 0},
    {11, "Feet and Frames 35 mm (16 fpf)", 0}, {17, "Hours/Min/Sec", 0},
};
}  // namespace

// Returns 1 for a wave project. Otherwise, and also for a null project, it shows the message and
// returns 0, so a caller only has to return.
int32_t RequireWaveProject(ProjektInfo* pi) {
    if (pi && pi->pi_Kind == kProjektWave) return 1;
    ShowMessage(LoadResString(21254, "This operation is only available with physical projects (RAM and HD)!"), 0);
    return 0;
}

int32_t RequireVirtualProject(ProjektInfo* pi) {
    if (pi && pi->pi_Kind == kProjektVip) return 1;
    ShowMessage(LoadResString(21255, "This operation is only available with virtual projects!"), 0);
    return 0;
}

// A MIDI source kind, or the MIDI switch of a track turned into a MIDI track.
bool IsMidiTrack(const SampleInfo* si) { return si && ((si->si_Format & 0xF) == kSdkMidi || si->si_MidiSettings[0] != 0); }

// Composes the short input label, adds the device name when the button is wide enough, and passes
// the change to the mixer whether or not the header is redrawn. A null track is ignored.
int32_t UpdateTrackInputLabel(ProjektInfo* pi, SampleInfo* si, int32_t redraw) {
    if (!si) return 0;
    TrackControls* tc = TrackControlsOf(si);
    char* text = tc->tc_Controls[kTcRecordDevice].he_Text;
    char buf[128];
    const char* name;
    if (IsMidiTrack(si)) {
        // Numbers are shown from 1. MIDI device index 7 gives " M8", while index 8 gives " 9"
        // without the letter.
        const long n = long(si->si_MidiRecordDevice) + 1;
        std::snprintf(buf, sizeof buf, n > 8 ? " %ld" : " M%ld", n);
        name = Name(svc::midiui::MidiInDeviceName(si->si_MidiRecordDevice));
    } else {
        const long n = long(RecordDevice(si)) + 1;
        const int32_t mode = RecordChannels(si);
        const char* c = mode == kChLeft ? "l" : mode == kChRight ? "r" : mode == kChMono ? "m" : "";
        // Stereo inputs 1 to 9 get an R in front: device index 0 gives " R1". Other modes put
        // their letter behind the number, so index 2 in mono gives " 3m".
        if (mode == kChStereo && n >= 1 && n <= 9)
            std::snprintf(buf, sizeof buf, " %s%ld%s", "R", n, c);
        else
            std::snprintf(buf, sizeof buf, "%s %ld%s", n > 9 ? "  " : "", n, c);
        name = Name(RecordDeviceName(RecordDevice(si)));
    }
    // The device name is added only if the skin's button is wider than 30. Each strncat gets the
    // space left minus one, because it writes a terminator beyond that count.
    if (svc::skins::LabelButtonWidth(kSkRecordDeviceButton) > 30) {
        std::strncat(buf, ": ", sizeof buf - std::strlen(buf) - 1);
        std::strncat(buf, name, sizeof buf - std::strlen(buf) - 1);
    }
    // The label is cut to 30 characters, which with the terminator makes 31 bytes.
    std::snprintf(text, 31, "%.30s", buf);
    svc::mixerui::UpdateInputLabel(pi, si);
    if (redraw) {
        DrawTrackButton(&tc->tc_Controls[kTcRecord], pi, nullptr);
        DrawTrackButton(&tc->tc_Controls[kTcRecordDevice], pi, nullptr);
    }
    return 0;
}

// Composes the output label in the same way as the input label. A track that feeds a bus shows the
// bus in place of its device number.
int32_t UpdateTrackOutputLabel(ProjektInfo* pi, SampleInfo* si, int32_t redraw) {
    if (!si) return 0;
    TrackControls* tc = TrackControlsOf(si);
    char buf[128];
    const int32_t bus = SubmixBus(pi, si);
    if (bus >= 0) {
        std::snprintf(buf, sizeof buf, " B%ld", long(bus));
    } else {
        // M marks the master's device and P another one: index 0 on the master gives " M1", index
        // 3 off it gives " P4". From index 9 on the number stands alone, as in " 10".
        const long n = long(OutputDevice(si)) + 1;
        const int32_t master = MasterOutputDevice(pi);
        if (n > 9)
            std::snprintf(buf, sizeof buf, " %ld", n);
        else
            std::snprintf(buf, sizeof buf, " %s%ld", OutputDevice(si) != master ? "P" : "M", n);
    }
    if (svc::skins::LabelButtonWidth(kSkPlayDeviceButton) > 30) {
        std::strncat(buf, ": ", sizeof buf - std::strlen(buf) - 1);
        std::strncat(buf, Name(OutputDeviceName(OutputDevice(si))), sizeof buf - std::strlen(buf) - 1);
    }
    std::snprintf(tc->tc_Controls[kTcPlayDevice].he_Text, 31, "%.30s", buf);
    svc::mixerui::UpdateOutputLabel(pi, si);
    if (redraw) {
        DrawTrackButton(&tc->tc_Controls[kTcMute], pi, nullptr);
        DrawTrackButton(&tc->tc_Controls[kTcPlayDevice], pi, nullptr);
    }
    return 0;
}

// Brings the mute button into line with the track's flags; the flags themselves are not changed.
// Redrawing and telling the mixer are separate choices.
void UpdateTrackMuteButton(ProjektInfo* pi, SampleInfo* si, int32_t redraw, int32_t notifyMixer) {
    if (!si) return;
    HeaderElement& mute = TrackControlsOf(si)->tc_Controls[kTcMute];
    const bool muted = (si->si_Flags & 0x1) != 0;
    SetBits(&mute.he_State, kHeOn, muted);
    // The second state needs both bits. A track that is not muted shows neither state, even if
    // kTrkSecondMute is still set.
    SetBits(&mute.he_State, kHeSecondState, muted && (si->si_Flags & kTrkSecondMute));
    if (redraw) DrawTrackButton(&mute, pi, nullptr);
    if (notifyMixer) svc::mixerui::UpdateMute(pi, si);
}

// Returns 0 only for a left and a right, which can share one stereo device. Left with left, or
// stereo or mono with anything, gives 1. The devices are not compared here, so the caller must do
// that first.
int32_t ChannelsConflict(int32_t a, int32_t b) {
    return (a == kChLeft && b == kChRight) || (a == kChRight && b == kChLeft) ? 0 : 1;
}

// Clears the armed flag and both button states together, so that the header and the flag agree,
// then redraws and tells the mixer. It does not look at whether recording is running; that is up
// to the caller.
void DisarmTrack(ProjektInfo* pi, SampleInfo* si) {
    if (!si) return;
    HeaderElement& rec = TrackControlsOf(si)->tc_Controls[kTcRecord];
    rec.he_State &= ~(kHeOn | kHeSecondState);
    si->si_Flags &= ~kTrkArmed;
    DrawTrackButton(&rec, pi, nullptr);
    svc::mixerui::UpdateInputLabel(pi, si);
}

// Disarms the other armed audio tracks that record the same channels of the device. With device 2
// and the left channel, an armed track on device 2 right stays armed, while one on device 2 left
// or stereo is disarmed. Every path returns 1, so the result tells nothing.
int32_t DisarmConflictingTracks(ProjektInfo* pi, int32_t device, int32_t trackIndex, int32_t channelMode) {
    if (!pi) return 1;
    const int32_t count = TrackCount(pi);
    if (count == 0) return 1;
    // An index past the end counts as the last track, which is then the one that is spared.
    trackIndex = std::min(trackIndex, count - 1);
    if (IsMidiTrack(TrackAt(pi, trackIndex))) return 1;
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++i) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        // MIDI tracks are passed over because their input is si_MidiRecordDevice. The audio slot
        // compared below says nothing about them.
        if (i == trackIndex || IsMidiTrack(si) || !(si->si_Flags & kTrkArmed)) continue;
        if (RecordDevice(si) == device && ChannelsConflict(RecordChannels(si), channelMode)) DisarmTrack(pi, si);
    }
    return 1;
}

// Finds conflicts by the same test as DisarmConflictingTracks, but moves those tracks to newDevice
// and leaves them armed. The track at trackIndex keeps its device.
void ReassignConflictingInputs(ProjektInfo* pi, int32_t oldDevice, int32_t newDevice, int32_t trackIndex,
                               int32_t channelMode) {
    if (!pi || IsMidiTrack(TrackAt(pi, trackIndex))) return;
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++i) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        if (i == trackIndex || IsMidiTrack(si) || !(si->si_Flags & kTrkArmed)) continue;
        if (RecordDevice(si) == oldDevice && ChannelsConflict(RecordChannels(si), channelMode)) {
            RecordDevice(si) = newDevice;
            UpdateTrackInputLabel(pi, si, 1);
            svc::mixerui::UpdateInputLabel(pi, si);
        }
    }
}

// Steps a track to its next device: the input if the point is on the record button, the output if
// it is on the mute button. Returns 1 for a hit on either button, even if no device could be
// changed, and 0 if neither was hit.
int32_t CycleTrackDeviceAtPoint(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return 0;
    int32_t index = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++index) {
        // Hidden tracks are not hit-tested, but the loop still counts them, so index remains the
        // position in the full track list.
        if (!IsTrackShownInView(pi, index)) continue;
        SampleInfo* si = FromNode<SampleInfo>(n);
        TrackControls* tc = TrackControlsOf(si);
        // Only a track that is not stereo itself can have a partner here. The partner gets the
        // same device, which keeps a linked pair together.
        SampleInfo* partner = si->si_Channels != 2 ? GetLinkedPartner(pi, si) : nullptr;
        if (HitTrackControl(&tc->tc_Controls[kTcRecord], x, y)) {
            const int32_t devices = IO_GetWaveInDeviceCount();
            const bool recording = RecordingRunning != 0;
            // An armed track keeps its input while recording runs. The device count is also tested
            // here because it is the divisor of the modulo below.
            if (devices > 0 && !((si->si_Flags & kTrkArmed) && recording)) {
                // Wraps round at the end: with three devices, index 0 goes to 1, then 2, then back
                // to 0.
                RecordDevice(si) = (RecordDevice(si) + 1) % devices;
                if (partner) RecordDevice(partner) = RecordDevice(si);
                // Must follow the assignment above, since conflicts are looked for on the device
                // just chosen.
                if (si->si_Flags & kTrkArmed) DisarmConflictingTracks(pi, RecordDevice(si), index, RecordChannels(si));
                UpdateTrackInputLabel(pi, si, 1);
                if (partner) UpdateTrackInputLabel(pi, partner, 1);
            }
            return 1;
        }
        if (HitTrackControl(&tc->tc_Controls[kTcMute], x, y)) {
            const int32_t devices = GetAudioOutDeviceCount();
            if (devices > 0) {
                OutputDevice(si) = (OutputDevice(si) + 1) % devices;
                if (partner) OutputDevice(partner) = OutputDevice(si);
                UpdateTrackOutputLabel(pi, si, 1);
                if (partner) UpdateTrackOutputLabel(pi, partner, 1);
            }
            return 1;
        }
    }
    return 0;
}

// Makes a track current and drops track limits that no longer fit. Returns 0 for a null project or
// an index outside the tracks, otherwise 1, even if the track was current already. Bit 0 of flags
// asks for a redraw and a status text.
int32_t SetCurrentTrack(ProjektInfo* pi, int32_t track, int32_t /*sub*/, uint32_t flags) {
    if (!pi || track < 0 || track >= TrackCount(pi)) return 0;
    const int32_t current = pi->pi_ViewRecord.pvr_CurrentTrack;
    if (current != track) {
        pi->pi_ViewRecord.pvr_CurrentTrack = track;
        MarkedRange* r = &pi->pi_RangeInfo;
        // A range limited to certain tracks loses that limit when the new track lies outside it.
        // With tracks 2 to 4 marked, choosing 3 keeps the limit and choosing 5 sets both ends to
        // -1. The change is made on a copy because ChangeMarkedRange takes the old and the new
        // range.
        if (r->ri_StartChannel >= 0 && (track < r->ri_StartChannel || track > r->ri_EndChannel)) {
            MarkedRange next = *r;
            next.ri_StartChannel = next.ri_EndChannel = -1;
            ChangeMarkedRange(pi, r, &next, 0);
        }
        if (flags & 0x1) {
            InvalidateProjectWindow(pi, 1 | 4);
            char text[32];
            std::snprintf(text, sizeof text, "Track %ld", long(track) + 1);
            svc::app::SetStatusText(2, text, 0x50002);
        }
    }
    if (svc::surfacesui::SurfaceConnected()) {
        // First clears all eight ids, then sets the one for this track if it lies in the current
        // bank. With the bank starting at 8, track 10 is at offset 2 and lights id 115. This runs
        // even when the track has not changed, so a repeated call refreshes the surface.
        for (int32_t id = 113; id <= 120; ++id) svc::surfacesui::SendParameterFeedback(id, 0, 3);
        const int32_t rel = track - svc::mixerui::GetBankStart();
        if (rel >= 0 && rel <= 7) svc::surfacesui::SendParameterFeedback(113 + rel, 127, 3);
    } else if (current != track) {
        svc::mixerui::ShowTrack(pi, track);
    }
    return 1;
}

// A stored index that no longer fits the track list reads as 0. The result is also 0 for a project
// without tracks, so it does not prove that a track exists.
int32_t GetCurrentTrack(ProjektInfo* pi) {
    if (!pi) return 0;
    const int32_t t = pi->pi_ViewRecord.pvr_CurrentTrack;
    return t >= 0 && t < TrackCount(pi) ? t : 0;
}

// The first track of a marked range takes precedence over the current track. A negative start
// channel means the range names no tracks.
int32_t GetEditTrack(ProjektInfo* pi) {
    if (!pi) return 0;
    return pi->pi_RangeInfo.ri_StartChannel >= 0 ? pi->pi_RangeInfo.ri_StartChannel : GetCurrentTrack(pi);
}

namespace {
// Keeps the pointer and not a copy of the text, so a name passed in has to outlive its use here,
// as a string literal does.
const char* g_lastPopupName = nullptr;
}  // namespace

const char* LastNamedPopup() { return g_lastPopupName; }

int32_t TrackNamedPopupMenu(const char* name, POINT point, UINT trackFlags, HWND owner) {
    // Recorded before the lookup, so a null or unknown name also replaces the previous one.
    g_lastPopupName = name;
    HeaderLabelsItems items;
    if (!name || !FirstSubmenu(name, &items)) return 0;
    return ShowItems(items, trackFlags, point, owner);
}

// Appends copies, so the source list stays as it was. Only the texts of the top level are cut to
// 256 characters; submenus are copied as they are.
void AppendMenuItems(HeaderLabelsItems* destination, const HeaderLabelsItems& source) {
    if (!destination) return;
    for (const ui::MenuItem& m : source) {
        ui::MenuItem copy = m;
        copy.text = copy.text.substr(0, 256);
        destination->push_back(std::move(copy));
    }
}

// Returns the list that holds the command, not the entry, so a caller can insert beside it. A
// whole level is searched before any submenu, so the shallower match wins along a path. The
// pointer refers into the given menu and may dangle once items are added to or removed from the
// lists above it.
HeaderLabelsItems* FindMenuWithCommand(HeaderLabelsItems* menu, UINT id) {
    if (!menu) return nullptr;
    for (ui::MenuItem& m : *menu)
        if (m.items.empty() && !(m.flags & ui::MF_SEPARATOR) && m.id == id) return menu;
    for (ui::MenuItem& m : *menu)
        if (!m.items.empty())
            if (HeaderLabelsItems* found = FindMenuWithCommand(&m.items, id)) return found;
    return nullptr;
}

// Adds one entry per output device. The id is kCmdOutputDevice plus the device index, while the
// text counts from 1: index 2 reads " 3." and has the id base plus 2. With annotate set, the
// master's device is marked, but only in a virtual project.
void AppendOutputDeviceItems(HeaderLabelsItems* menu, int32_t kind, int32_t annotate, ProjektInfo* pi) {
    if (!menu) return;
    OutputMenuKind = kind ? 1 : -1;
    const int32_t n = Count(GetAudioOutDeviceCount());
    const int32_t master = MasterOutputDevice(pi);
    for (int32_t i = 0; i < n; ++i) {
        char text[300];
        std::snprintf(text, sizeof text, "%2d.  %s", int(i + 1), Name(OutputDeviceName(i)));
        if (annotate && pi && pi->pi_Kind == kProjektVip && i == master)
            std::strncat(text, " \t(Stereo Master)", sizeof text - std::strlen(text) - 1);
        menu->push_back(Command(text, kCmdOutputDevice + UINT(i)));
    }
}

int32_t GetOutputMenuKind() { return OutputMenuKind; }
int32_t GetOutputMenuTarget() { return OutputMenuTarget; }

// Builds the output menu from up to four parts: the named menu, the surround entries, devices with
// busses, and MIDI with instruments. Option bit 0 leaves out the MIDI part, bit 1 says the point
// is in screen coordinates, and bit 2 shows only the MIDI entries of the last two parts, without a
// submenu. A target of -1 in a virtual project adds surround and busses.
int32_t ShowTrackOutputMenu(ProjektInfo* pi, UINT trackFlags, POINT point, HWND window, int32_t track, int32_t target,
                            uint32_t options, const char* menuName) {
    OutputMenuTarget = target;
    HeaderLabelsItems items;
    if (menuName) FirstSubmenu(menuName, &items);
    const bool vipTrack = pi && pi->pi_Kind == kProjektVip && target == -1;
    if (vipTrack && pi->pi_Surround.sl_Switch) {
        HeaderLabelsItems surround;
        if (FirstSubmenu("POPUP_SURROUND_OUTPUT", &surround)) AppendMenuItems(&items, surround);
    }
    if (!(options & 0x4)) {
        AppendOutputDeviceItems(&items, 1, target == -1, pi);
        if (vipTrack) {
            const int32_t current = GetCurrentTrack(pi);
            bool first = true;
            int32_t index = 0, k = 0;
            for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++index) {
                SampleInfo* si = FromNode<SampleInfo>(n);
                // Only busses below both the given and the current track are offered. The command
                // counts the offered ones, not the tracks: with both at 2 and busses at 4 and 6,
                // the texts begin with 5 and 7 but the ids are base plus 0 and plus 1. Whoever
                // decodes the id has to apply the same filter.
                if (index <= std::max(track, current) || !(si->si_StripGroup.sg_Kind & 2)) continue;
                if (first) items.push_back(HeaderLabelsSeparator()), first = false;
                char text[300];
                if (si->si_Name[0])
                    std::snprintf(text, sizeof text, "%2d: %s", int(index + 1), si->si_Name);
                else
                    std::snprintf(text, sizeof text, "%2d: (Submix Bus %d)", int(index + 1), int(k + 1));
                items.push_back(Command(text, kCmdSubmixBus + UINT(k++)));
            }
        }
    }
    const int32_t midiOuts = Count(svc::midiui::MidiOutDevices());
    const int32_t instruments = svc::effectsui::InstalledInstrumentCount();
    // The MIDI part needs something to offer, either a MIDI output or an installed instrument, and
    // is dropped when MIDI is switched off in the settings.
    if (!(options & 0x1) && !MidiDisabled() && (midiOuts > 0 || instruments > 0)) {
        HeaderLabelsItems midi;
        SampleInfo* cur = pi ? TrackAt(pi, GetCurrentTrack(pi)) : nullptr;
        for (int32_t i = 0; i < midiOuts; ++i) {
            char text[300];
            std::snprintf(text, sizeof text, "%2d.  %s", int(i + 1), Name(svc::midiui::MidiOutDeviceName(i)));
            uint32_t f = 0;
            if (cur && IsMidiTrack(cur) && cur->si_MidiPlayDevice == i) f |= ui::MF_CHECKED;
            if (svc::midiui::IsMidiOutputDisabled(i)) f |= ui::MF_GRAYED;
            midi.push_back(Command(text, kCmdMidiOutput + UINT(i), f));
        }
        // With no installed instrument a single "New VSTi" entry takes the id right after the last
        // MIDI output.
        if (instruments == 0) {
            midi.push_back(Command(LoadResString(1160, "New VSTi"), kCmdMidiOutput + UINT(midiOuts)));
        } else {
            midi.push_back(HeaderLabelsSeparator());
            // 0 stands for no instrument, which is why the check mark below also requires a value
            // other than 0.
            const int32_t playing = cur ? svc::effectsui::TrackInstrument(cur) : 0;
            int32_t shown = 0;
            for (int32_t i = 0; i < kMaxMenuDevices; ++i) {
                char name[200];
                int32_t index = 0, outputs = 0;
                // The list ends at the first position GetInstrument refuses. A negative index is
                // shown without its sign and with another prefix: -3 becomes "VSTx  3".
                if (!svc::effectsui::GetInstrument(pi, i, &index, name, sizeof name, &outputs)) break;
                char text[300];
                std::snprintf(text, sizeof text, index < 0 ? "VSTx %2d: %s" : "VSTi %2d: %s", int(index < 0 ? -index : index),
                              name);
                // Loaded instruments continue the numbering of the MIDI outputs. With four
                // outputs, the instrument at position 1 gets kCmdMidiOutput plus 5, so decoding
                // depends on the same output count.
                midi.push_back(Command(text, kCmdMidiOutput + UINT(midiOuts + i),
                                       playing != 0 && playing == index ? ui::MF_CHECKED : 0u));
                ++shown;
            }
            if (shown) midi.push_back(HeaderLabelsSeparator());
            midi.push_back(Command("VSTi Editor", kCmdVstiEditor));
            ui::MenuItem installed;
            installed.text = LoadResString(1160, "New VSTi");
            installed.flags = ui::MF_POPUP;
            const UINT first = 34602u + UINT(svc::effectsui::PluginIdOffset());
            // Entry i has the id first plus i, so the order of InstalledInstrumentName is part of
            // what the command means.
            for (int32_t i = 0; i < std::min(instruments, kMaxMenuDevices); ++i)
                installed.items.push_back(Command(Name(svc::effectsui::InstalledInstrumentName(i)), first + UINT(i)));
            if (!installed.items.empty()) midi.push_back(std::move(installed));
        }
        if (options & 0x4) {
            AppendMenuItems(&items, midi);
        } else {
            ui::MenuItem sub;
            sub.text = "MIDI";
            sub.flags = ui::MF_POPUP;
            sub.items = std::move(midi);
            items.push_back(std::move(sub));
        }
    }
    const POINT at = (options & 0x2) ? point : ToScreen(window, point);
    PopupScope open(kPopupOutputInstruments);  // its "New VSTi" items share the dynamic ids
    return ShowItems(std::move(items), trackFlags, at, window);
}

// Offers the outputs of the loaded instruments as stereo pairs. An odd last output is left out:
// five outputs give 1+2 and 3+4.
void AppendVstiOutputsMenu(ProjektInfo* pi, HeaderLabelsItems* menu) {
    if (!menu) return;
    ui::MenuItem sub;
    sub.text = LoadResString(1159, "VSTi Outputs");
    sub.flags = ui::MF_POPUP;
    sub.items.push_back(Command("VSTi Editor", kCmdVstiEditor));
    // Counts on across all instruments. If the first has four outputs and the second two, the
    // pairs get offsets 0 and 1, then 2.
    UINT k = 0;
    for (int32_t i = 0; i < kMaxMenuDevices; ++i) {
        char name[200];
        int32_t index = 0, outputs = 0;
        if (!svc::effectsui::GetInstrument(pi, i, &index, name, sizeof name, &outputs)) break;
        for (int32_t pair = 0; pair + 1 < outputs; pair += 2) {
            char text[300];
            std::snprintf(text, sizeof text, "VSTi %2d: %s (%2d +%2d)", int(index), name, int(pair + 1), int(pair + 2));
            sub.items.push_back(Command(text, kCmdInstrumentOutput + k++));
        }
    }
    // The editor entry is always there, so a size of 1 means no output pair was found and the
    // submenu is not added.
    if (sub.items.size() > 1) menu->push_back(std::move(sub));
}

// Lists the inputs that suit the current track: MIDI inputs for a MIDI track, audio inputs with
// channel choices for any other. Both use kCmdRecordInput plus the index, so the command can only
// be read together with the kind of track.
int32_t ShowRecordInputMenu(ProjektInfo* pi, UINT trackFlags, POINT point, HWND window) {
    HeaderLabelsItems items, second;
    FirstSubmenu("POPUP_TRACKRECORD", &items);
    const bool haveSecond = FirstSubmenu("POPUP_TRACKRECORD2", &second);
    // Channel entries are recognised by an id range and left out for MIDI tracks. A command given
    // an id inside that range would vanish from the MIDI menu too.
    auto channelItem = [](const ui::MenuItem& m) { return m.id >= kCmdInputMono && m.id <= kCmdInputRight; };
    SampleInfo* cur = pi ? TrackAt(pi, GetCurrentTrack(pi)) : nullptr;
    if (IsMidiTrack(cur)) {
        const int32_t n = Count(svc::midiui::MidiInDevices());
        for (int32_t i = 0; i < n; ++i) {
            char text[300];
            std::snprintf(text, sizeof text, "%2d.  %s", int(i + 1), Name(svc::midiui::MidiInDeviceName(i)));
            items.push_back(Command(text, kCmdRecordInput + UINT(i)));
        }
        for (const ui::MenuItem& m : second)
            if (!channelItem(m)) items.push_back(m);
    } else {
        const int32_t n = Count(GetActiveAudioInDeviceCount());
        for (int32_t i = 0; i < n; ++i) {
            char text[300];
            std::snprintf(text, sizeof text, "%2d.  %s", int(i + 1), Name(RecordDeviceName(i)));
            items.push_back(Command(text, kCmdRecordInput + UINT(i)));
        }
        items.push_back(HeaderLabelsSeparator());
        // The registered second menu supplies the channel choices. The four built-in entries
        // replace it only when it cannot be loaded.
        if (haveSecond) {
            AppendMenuItems(&items, second);
        } else {
            items.push_back(Command("Stereo", kCmdInputStereo));
            items.push_back(Command("Mono", kCmdInputMono));
            items.push_back(Command("Left", kCmdInputLeft));
            items.push_back(Command("Right", kCmdInputRight));
        }
    }
    if (!MidiDisabled() && !haveSecond) {
        items.push_back(HeaderLabelsSeparator());
        items.push_back(Command("Audio Record", kCmdAudioRecord));
        items.push_back(Command("Midi Record", kCmdMidiRecord));
    }
    AppendVstiOutputsMenu(pi, &items);
    PopupScope open(kPopupInstrumentOutputs);
    return ShowItems(std::move(items), trackFlags, ToScreen(window, point), window);
}

// Offers the time units, with the displayed one checked, followed by the console skins. Returns 0
// without opening a popup if neither is available.
int32_t ShowTransportPopup(ProjektInfo* /*pi*/, HWND window, int32_t displayUnit) {
    HeaderLabelsItems items;
    // Without the unit menu the skins are still offered.
    FirstSubmenu("POPUP_TRANSPORT", &items);
    // A generic lambda cannot name itself, so it is handed itself as an argument in order to
    // descend into submenus.
    auto mark = [&](auto&& self, HeaderLabelsItems& list) -> void {
        for (ui::MenuItem& m : list) {
            if (!m.items.empty()) {
                self(self, m.items);
                continue;
            }
            // Texts are compared exactly, including the ampersand, so rewording a menu entry
            // without changing kUnits loses its check mark. Unit 7 has no text and is found by its
            // id.
            for (const UnitItem& u : kUnits)
                if (u.unit == displayUnit && (u.text ? m.text == u.text : m.id == u.id)) m.flags |= ui::MF_CHECKED;
            // Units 12 to 16 share one menu entry, so each of them checks it.
            if (displayUnit >= 12 && displayUnit <= 16 && m.id == 32886) m.flags |= ui::MF_CHECKED;
        }
    };
    mark(mark, items);
    // The console's skins (kind 2), chosen by the console's commands.
    if (!items.empty()) items.push_back(HeaderLabelsSeparator());
    controls::EnumSkinFolders(nullptr, 0, 2, 0, &items);
    if (items.empty()) return 0;
    POINT p{-1, -1};
    PopupScope open(kPopupConsoleSkins);
    return ShowItems(std::move(items), 0, p, window);
}

int32_t ShowSurroundPresetPopup(ProjektInfo* pi, int32_t track) {
    HeaderLabelsItems items;
    // The order of the tests matters: the track becomes current before the menu is loaded, and
    // stays current even if the menu is missing. An invalid track stops here.
    if (!pi || !SetCurrentTrack(pi, track, -1, 1) || !FirstSubmenu("POPUP_SURROUND_PRESETS", &items)) return 0;
    controls::BuildPresetMenu(&items, "sur", nullptr, 0, -1);
    PopupScope open(kPopupSurroundPresets, track, pi);
    return ShowItems(std::move(items), ui::TPM_RIGHTBUTTON, POINT{-1, -1}, nullptr);
}

// Lists the markers with their time and kind below the locator commands. The id is kCmdMarker plus
// the position in the marker list, so it fits only as long as that list is unchanged. The list
// stops at kMaxMenuMarkers.
int32_t ShowMarkerListPopup(ProjektInfo* pi, int32_t pane, POINT point, HWND window) {
    HeaderLabelsItems items;
    if (!pi || !FirstSubmenu("POPUP_LOCATOR", &items)) return 0;
    MarkerMenuPane = pane;
    int32_t n = 0;
    for (ListNode* node = ListFirst(&pi->pi_MarkerList); node && n < kMaxMenuMarkers; node = ListNext(node), ++n) {
        if (n == 0) items.push_back(HeaderLabelsSeparator());
        const PlayListEntry* m = FromNode<PlayListEntry>(node);
        char time[kTimeTextSize], kind[64], text[400];
        FormatProjectTime(time, pi, m->ple_SourceStart, 0, 0);
        // The first matching flag decides the text, with the punch markers tested before the CD
        // kinds. A CD track marker shows ple_Group as stored, while a sub index is shown from 1,
        // so a ple_Value1 of 0 reads "CD Sub Index 1".
        const uint32_t f = m->ple_Flags;
        if (f & 0x2000)
            std::snprintf(text, sizeof text, "%s  Punch In Marker", time);
        else if (f & 0x4000)
            std::snprintf(text, sizeof text, "%s  Punch Out Marker", time);
        else {
            if (f & kMarkerCdTrack)
                std::snprintf(kind, sizeof kind, "CD Track Index %d  ", int(m->ple_Group));
            else if (f & kMarkerCdSubIndex)
                std::snprintf(kind, sizeof kind, "CD Sub Index %d  ", int(m->ple_Value1) + 1);
            else if (f & kMarkerCdPause)
                std::snprintf(kind, sizeof kind, "CD Pause Index  ");
            else if (f & kMarkerCdEnd)
                std::snprintf(kind, sizeof kind, "CD End Index  ");
            else
                std::snprintf(kind, sizeof kind, "Marker:");
            std::snprintf(text, sizeof text, "%s  %s %s", time, kind, m->ple_Name);
        }
        items.push_back(Command(text, kCmdMarker + UINT(n)));
    }
    return ShowItems(std::move(items), 0, ToScreen(window, point), window);
}

int32_t GetMarkerMenuPane() { return MarkerMenuPane; }

namespace {
// The project and object the last object popup was opened on. Both are plain pointers without
// ownership and are read through PopupObject.
ProjektInfo* PopupObjectProject = nullptr;
const PlayListEntry* PopupObjectEntry = nullptr;
}  // namespace

// The object may have been deleted since the popup opened, so the stored pointer is only compared
// with the entries still in the project and not followed. Returns null for another project or when
// the entry is gone.
PlayListEntry* PopupObject(ProjektInfo* pi) {
    if (!pi || pi != PopupObjectProject || !PopupObjectEntry) return nullptr;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n) == PopupObjectEntry) return FromNode<PlayListEntry>(n);
    return nullptr;
}

// Chooses the menu by what lies at the position: the physical menu in a wave view, otherwise the
// object menu or, where two objects overlap, the crossfade menu. The object found is remembered
// for PopupObject.
int32_t ShowObjectPopup(ProjektInfo* pi, HWND window, POINT point, int32_t pane, SampleInfo* track, int32_t position,
                        int32_t midiObject) {
    if (!pi) return 0;
    SetActivePane(pi, pane);
    const char* name;
    const bool waveView = pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView);
    if (waveView) {
        name = "POPUP_PHYSICAL";
    } else {
        name = midiObject ? "POPUP_MIDI_OBJECT" : "POPUP_OBJECT";
        PopupObjectProject = pi;
        PopupObjectEntry = nullptr;
        for (ListNode* n = track ? ListFirst(&track->si_PlayList) : nullptr; n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            // The end is exclusive: an object from 100 to 200 contains 100 but not 200. The loop
            // does not stop at a match, so the last object in the list that contains the position
            // is taken.
            if (position >= o->ple_StartZeit && position < o->ple_EndZeit) PopupObjectEntry = o;
        }
        for (ListNode* n = track ? ListFirst(&track->si_PlayList) : nullptr; n; n = ListNext(n)) {
            const PlayListEntry* a = FromNode<PlayListEntry>(n);
            ListNode* nn = ListNext(n);
            if (!nn) break;
            const PlayListEntry* b = FromNode<PlayListEntry>(nn);
            // The position must lie inside both neighbours. With objects 0 to 1000 and 800 to
            // 2000, position 900 is in the crossfade and 1000 is not. Only entries next to each
            // other in the list are compared, and the later one is remembered.
            if (b->ple_StartZeit < a->ple_EndZeit && position >= b->ple_StartZeit && position < a->ple_EndZeit &&
                position < b->ple_EndZeit) {
                name = "POPUP_CROSSFADE";
                PopupObjectEntry = b;
                break;
            }
        }
    }
    return TrackNamedPopupMenu(name, ToScreen(window, point), ui::TPM_RIGHTBUTTON,
                               MainFrameWindow() ? MainFrameWindow() : window);
}

int32_t ShowProjectPopup(ProjektInfo* pi, HWND window, POINT point, int32_t midiProject) {
    if (!pi) return 0;
    const char* name = midiProject ? "POPUP_MIDI_OBJECT" : pi->pi_Kind == kProjektVip ? "POPUP_PROJECT" : "POPUP_PHYSICAL";
    return TrackNamedPopupMenu(name, ToScreen(window, point), ui::TPM_RIGHTBUTTON, window);
}

// Here the virtual project is tested before midiProject, the reverse of ShowProjectPopup.
// midiProject therefore matters only for a wave project or a virtual one in wave view.
int32_t ShowTrackPopup(ProjektInfo* pi, HWND window, POINT point, int32_t midiProject) {
    if (!pi) return 0;
    const char* name = (pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView)) ? "POPUP_TRACK"
                       : midiProject                                                ? "POPUP_MIDI_OBJECT"
                                                                                    : "POPUP_PHYSICAL";
    return TrackNamedPopupMenu(name, ToScreen(window, point), ui::TPM_RIGHTBUTTON, window);
}

// bar codes both direction and pane: 0 to 2 are the vertical bars of panes 0 to 2, and higher
// values the horizontal ones, so 4 is the horizontal bar of pane 1.
int32_t ShowScrollBarPopup(ProjektInfo* pi, HWND window, POINT point, int32_t bar) {
    if (!pi) return 0;
    const char* name;
    if (bar > 2) {
        SetActivePane(pi, bar - 3);
        name = pi->pi_Kind == kProjektWave ? "POPUP_HORIZONTAL_PHYSICAL" : "POPUP_HORIZONTAL_VIRTUAL";
    } else {
        SetActivePane(pi, bar);
        name = "POPUP_VERTICAL";
    }
    return TrackNamedPopupMenu(name, ToScreen(window, point), ui::TPM_RIGHTBUTTON, window);
}

// A given name is used as it is. Without one the menu depends on whether the point is over a video
// rectangle. videoRects, if not null, must hold three entries in the same coordinates as the
// point, which is converted to the screen only at the end.
int32_t ShowGeneralPopup(ProjektInfo* pi, HWND window, POINT point, const char* name, const RECT* videoRects) {
    if (!name) {
        bool video = false;
        for (int32_t i = 0; videoRects && i < 3 && !video; ++i) {
            const RECT& r = videoRects[i];
            // Empty rectangles are skipped first, because the comparison includes the right and
            // bottom edges and would otherwise match a point on them.
            video = r.right > r.left && r.bottom > r.top && point.x >= r.left && point.x <= r.right &&
                    point.y >= r.top && point.y <= r.bottom;
        }
        name = video ? "POPUP_VIDEO" : (pi && pi->pi_Kind == kProjektVip) ? "POPUPMENUV" : "POPUP_PHYSICAL";
    }
    return TrackNamedPopupMenu(name, ToScreen(window, point), ui::TPM_RIGHTBUTTON, window);
}

// --- in-place edits ---

int32_t VolumeFromDb(double db) { return int32_t(std::trunc(std::pow(10.0, db * 0.05) * 65535.0)) - 32768; }

int32_t PanFromDb(double db) {
    const double a = db > 0 ? 1.0 - 0.5 * std::pow(10.0, -db * 0.05) : 0.5 * std::pow(10.0, db * 0.05);
    return int32_t(std::trunc(a * 65535.0 - 32768.0));
}

// An edit that is already open is closed and applied first, even if the new one cannot be opened.
// Returns 1 only when the edit stands and has the focus.
int32_t OpenTimeEdit(ProjektInfo* pi, int32_t pane, int32_t slot) {
    CloseTimeEdit(1);
    if (!pi) return 0;
    int32_t kind = -1;
    RECT r{};
    if (!ViewCalls.GetTimeDisplay(pi, pane, slot, &kind, &r) || r.bottom <= r.top) return 0;
    // A negative value means the display has nothing to edit, so no window is created.
    const int64_t value = svc::trackview::GetRangeValueForDisplay(pi, kind);
    if (value < 0) return 0;
    HWND parent = ViewWindowOf(pi);
    if (!parent) return 0;
    auto edit = std::make_unique<InPlaceEdit<controls::CSmpteEdit>>();
    const RECT at{r.left, r.top, r.right + 20, r.bottom + 10};
    if (!edit->CreateEdit("", WS_VISIBLE, at, parent, kTimeEditId)) return 0;
    uint32_t flags = 0x3A | (kind == 1 ? 0x1u : 0u) | (kind == 0 ? 0x100u : 0u);
    edit->Init(pi, value, flags, nullptr);
    ui::SetFocus(edit->Handle());
    // Recorded only after creation has succeeded, so each early return above leaves no edit
    // registered.
    Edits.time = std::move(edit);
    Edits.timeProject = pi;
    Edits.timePane = pane;
    Edits.timeSlot = slot;
    return 1;
}

void CloseTimeEdit(int32_t keep) {
    if (!Edits.time) return;
    // The value has to be read while the edit is still held, as Retire takes it away. With keep 0
    // the entry is dropped, and nothing needs restoring because typing has not changed the
    // project.
    if (keep && Edits.timeProject)
        svc::trackview::ApplyTimeDisplayEntry(Edits.timeProject, Edits.timePane, Edits.timeSlot, Edits.time->GetValue());
    Retire(std::move(Edits.time));
    Edits.timeProject = nullptr;
}

// Opens an edit over the volume (kind 0) or pan (kind 1) label. A pending time entry is discarded,
// while an open value edit keeps what was typed. Both happen before the arguments are checked.
int32_t OpenValueEdit(ProjektInfo* pi, SampleInfo* si, int32_t kind) {
    CloseTimeEdit(0);
    CloseValueEdit(1);
    if (!pi || !si || (kind != 0 && kind != 1)) return 0;
    HeaderElement* box = &TrackControlsOf(si)->tc_Controls[kind == 0 ? kTcVolumeLabel : kTcPanLabel];
    // A label without height is not laid out, so there is no place to put the edit.
    if (box->he_Height <= 0) return 0;
    HWND parent = ViewWindowOf(pi);
    if (!parent) return 0;
    auto edit = std::make_unique<InPlaceEdit<controls::XQEdit>>();
    const RECT at{box->he_X, box->he_Y, box->he_X + box->he_Width + 20, box->he_Y + box->he_Height + 10};
    if (!edit->CreateEdit(box->he_Text, WS_VISIBLE, at, parent, kValueEditId)) return 0;
    edit->SetRange(0.1f, 100000.0f, 100000.0f, 32);
    ui::SetWindowText(edit->Handle(), box->he_Text);
    edit->SetSel(0, -1);  // typing replaces the shown value
    ui::SetFocus(edit->Handle());
    // Must be taken before the first keystroke reaches the track, since each change is applied
    // immediately.
    Edits.valueSaved = kind == 0 ? si->si_Volume : si->si_Pan;
    Edits.value = std::move(edit);
    Edits.valueProject = pi;
    Edits.valueTrack = si;
    Edits.valueKind = kind;
    Edits.valueBox = box;
    return 1;
}

// Every change has already been applied while typing, so keep has nothing left to store. Without
// keep, the saved volume or pan is put back. Does nothing when no edit is open.
void CloseValueEdit(int32_t keep) {
    if (!Edits.value) return;
    ProjektInfo* pi = Edits.valueProject;
    SampleInfo* si = Edits.valueTrack;
    // Comes before the drawing below: from here on GetValueEditElement returns null and the label
    // no longer counts as covered.
    Retire(std::move(Edits.value));
    Edits.valueBox = nullptr;
    if (!keep && pi && si) {
        if (Edits.valueKind == 0) {
            SetTrackVolume(pi, si, Edits.valueSaved);
            FormatTrackVolume(pi, si);
        } else {
            SetTrackPan(pi, si, Edits.valueSaved);
        }
    }
    if (pi && si) {
        // The box shows its value again now that no edit covers it.
        TrackControls* tc = TrackControlsOf(si);
        if (Edits.valueKind == 0)
            DrawTrackSlider(pi, &tc->tc_Controls[kTcVolume], si->si_Volume, &tc->tc_Controls[kTcVolumeLabel]);
        else
            DrawTrackSlider(pi, &tc->tc_Controls[kTcPan], si->si_Pan, &tc->tc_Controls[kTcPanLabel]);
    }
}

const HeaderElement* GetValueEditElement() { return Edits.value ? Edits.valueBox : nullptr; }
HWND GetValueEditWindow() { return Edits.value ? Edits.value->Handle() : nullptr; }
HWND GetTimeEditWindow() { return Edits.time ? Edits.time->Handle() : nullptr; }
bool TimeEditOpenAt(const ProjektInfo* pi, int32_t pane, int32_t slot) {
    return Edits.time && pi && Edits.timeProject == pi && Edits.timePane == pane && Edits.timeSlot == slot;
}

// Takes the WM_COMMAND notices of both edits. Returns true for their two ids, even when the notice
// is ignored, and false for other ids, which the caller must handle itself.
bool HandleInPlaceEditCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id != kTimeEditId && id != kValueEditId) return false;
    // A notice from an edit that has been closed meanwhile.
    const HWND from = reinterpret_cast<HWND>(lParam);
    // A newly opened edit has the same control id as the closed one, so a late posted EN_KILLFOCUS
    // can only be told apart by its window handle. A notice without a handle is accepted for the
    // open edit.
    if (id == kTimeEditId && (!Edits.time || (from && from != Edits.time->Handle()))) return true;
    if (id == kValueEditId && (!Edits.value || (from && from != Edits.value->Handle()))) return true;
    if (id == kTimeEditId) {
        if (code == EN_KILLFOCUS) {
            CloseTimeEdit(1);
            return true;
        }
        if (code != EN_CHANGE) return true;
        // Enter and Escape also arrive as EN_CHANGE, with a flag set in the edit. Any other change
        // to the time is ignored here, because the value is read only on closing.
        const uint32_t f = Edits.time->Flags();
        if (f & controls::kSeEnterPressed) CloseTimeEdit(1);
        else if (f & controls::kSeEscapePressed) CloseTimeEdit(0);
        return true;
    }
    if (code == EN_KILLFOCUS) {
        CloseValueEdit(1);
        return true;
    }
    if (code != EN_CHANGE) return true;
    const uint32_t f = Edits.value->GetFlags();
    // Tested before the text is read, so that a cancelled entry is not applied once more.
    if (f & controls::kQeEscapePressed) {
        CloseValueEdit(0);
        return true;
    }
    const bool enter = (f & controls::kQeEnterPressed) != 0;
    // Read independently of the C locale, which the toolkit sets from the environment.
    const std::string& text = Edits.value->Text();
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped here: " +3.5"
    // reads as 3.5.
    size_t at = text.find_first_not_of(" \t+");
    double v = 0;
    // Text that is empty or not a number counts as 0 dB. Anything after the number is ignored, so
    // "-6 dB" reads as -6.
    if (at != std::string::npos && std::from_chars(text.data() + at, text.data() + text.size(), v).ec != std::errc())
        v = 0;
    // Applied at each change, so the track follows the typing. For volume, 0 dB gives 65535 -
    // 32768 = 32767, and -20 dB gives 6553 - 32768 = -26215.
    if (Edits.valueKind == 0)
        SetTrackVolume(Edits.valueProject, Edits.valueTrack, VolumeFromDb(v));
    else
        SetTrackPan(Edits.valueProject, Edits.valueTrack, PanFromDb(v));
    // Enter closes only after the last value has been applied above.
    if (enter) CloseValueEdit(1);
    return true;
}
