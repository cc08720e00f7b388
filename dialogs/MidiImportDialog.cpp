/*
 * Lets the user choose how a MIDI project enters a virtual project, and places the objects when
 * one per source is wanted. InsertMidiProjectIntoVip runs the modal dialog first, and the dialog
 * may set the tempo of both projects before it closes. For one object in total the function stops
 * there and leaves the placing to its caller. Otherwise it works out the place and first track,
 * makes room with empty tracks, and inserts one object per source track or channel in a common
 * group. The undo copy, redraw and window activation follow once, after the last object.
 */
#include "dialogs/MidiImportDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/FileNames.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/CdService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/ObjectCommands.h"
#include "edit/TrackEdit.h"
#include "midi/MidiProject.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "record/RecordTakes.h"

using ui::ControlKind;

namespace {

ui::DialogItem MiItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// The button texts name channels for a one-track file and tracks otherwise, so the template is
// built for each run of the dialog.
void RegisterMidiImportTemplate(bool oneTrack) {
    ui::DialogTemplate t = ui::NewDialogTemplate(kMidiImportDialogId, "Import MIDI File", 260, 150);
    t.items = {
        MiItem(ControlKind::kGroupBox, kMiFileGroupId, "File", 6, 4, 248, 74),
        MiItem(ControlKind::kStatic, -1, "Play Length:", 12, 16, 100, 9),
        MiItem(ControlKind::kStatic, kMiLengthId, "", 120, 16, 120, 9),
        MiItem(ControlKind::kStatic, -1, "MIDI File Format:", 12, 28, 100, 9),
        MiItem(ControlKind::kStatic, kMiFormatId, "", 120, 28, 120, 9),
        MiItem(ControlKind::kStatic, -1, "Notes in File:", 12, 40, 100, 9),
        MiItem(ControlKind::kStatic, kMiNotesId, "", 120, 40, 120, 9),
        MiItem(ControlKind::kStatic, -1, "Tracks used in File:", 12, 52, 100, 9),
        MiItem(ControlKind::kStatic, kMiTracksId, "", 120, 52, 120, 9),
        MiItem(ControlKind::kStatic, -1, "BPM in MIDI File:", 12, 84, 70, 9),
        MiItem(ControlKind::kEdit, kMiFileBpmId, "", 84, 82, 50, 12, WS_TABSTOP),
        MiItem(ControlKind::kStatic, -1, "BPM in VIP:", 140, 84, 50, 9),
        MiItem(ControlKind::kStatic, kMiVipBpmId, "", 192, 84, 60, 9),
        MiItem(ControlKind::kCheckBox, kMiUseBpmId, "Use MIDI BPM in VIP", 12, 100, 160, 10, WS_TABSTOP),
        MiItem(ControlKind::kDefButton, IDOK,
               oneTrack ? "All MIDI channels into one VIP track" : "All MIDI tracks into one VIP track", 6, 116,
               122, 14, WS_TABSTOP | WS_GROUP),
        MiItem(ControlKind::kButton, kMiEachId,
               oneTrack ? "Each MIDI channel into one VIP track" : "Each MIDI track into one VIP track", 132, 116,
               122, 14, WS_TABSTOP),
        MiItem(ControlKind::kButton, IDCANCEL, "Cancel", 198, 134, 56, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
}

std::string Fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

class CMidiImportDialog : public ui::Dialog {
public:
    // data_ stays null when the project has no MIDI data; the fields then show 0 notes, 1 track
    // and 120 BPM.
    CMidiImportDialog(ProjektInfo* midi, ProjektInfo* vip, HWND parent)
        : ui::Dialog(kMidiImportDialogId, parent), midi_(midi), vip_(vip), data_(FindProjectMidiData(midi)) {}

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        SetDlgItemText(kMiFileGroupId, midi_->pi_Name);
        char text[64];
        // At least 1, so a project without a rate does not divide by zero. 441000 samples at 44100
        // show as "10 s"; fractions are dropped.
        const int32_t rate = std::max(midi_->pi_Rate, 1);
        std::snprintf(text, sizeof text, "%d s", int(midi_->pi_Length / rate));
        SetDlgItemText(kMiLengthId, text);
        SetDlgItemText(kMiFormatId, data_ && data_->mpd_FileTracks > 1 ? "1" : "0");
        SetDlgItemInt(kMiNotesId, data_ ? data_->mpd_Notes : 0);
        SetDlgItemInt(kMiTracksId, std::max(data_ ? data_->mpd_TracksUsed : 0, 1));
        SetDlgItemText(kMiFileBpmId, Fixed("%.3f", data_ ? data_->mpd_Bpm : 120.0).c_str());
        SetDlgItemText(kMiVipBpmId, Fixed("%.3f", vip_->pi_Tempo).c_str());
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            const int32_t id = int32_t(LOWORD(wParam));
            const UINT code = HIWORD(wParam);
            if (id == kMiFileBpmId && code == EN_KILLFOCUS) {
                SetDlgItemText(kMiFileBpmId, Fixed("%.4f", FileBpm()).c_str());
                if (UseBpm()) SetDlgItemText(kMiVipBpmId, Fixed("%.4f", FileBpm()).c_str());
                return 0;
            }
            if (id == kMiUseBpmId && code == BN_CLICKED) {
                SetDlgItemText(kMiVipBpmId, Fixed("%.4f", UseBpm() ? FileBpm() : double(vip_->pi_Tempo)).c_str());
                return 0;
            }
            if ((id == IDOK || id == kMiEachId) && code == BN_CLICKED) {
                // Apply reads the controls, so it runs before the dialog ends.
                Apply();
                EndDialog(id);
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    bool UseBpm() const { return IsDlgButtonChecked(kMiUseBpmId) == BST_CHECKED; }
    // An empty, unreadable or non-positive entry means the default tempo.
    double FileBpm() const {
        // Text that is no number parses as 0 and so ends at the default; 10000 and above does too.
        const double bpm = std::strtod(GetDlgItemText(kMiFileBpmId).c_str(), nullptr);
        return bpm > 0 && bpm < 10000 ? bpm : 120.0;
    }
    // Without the box no project changes. With it both get the same tempo, and the virtual project
    // switches to bars and beats.
    void Apply() {
        if (!UseBpm()) return;
        const double bpm = FileBpm();
        midi_->pi_Tempo = float(bpm);
        vip_->pi_Tempo = float(bpm);
        vip_->pi_TimeUnit = kTuBarsBeats;
        svc::view::RedrawProject(vip_);
    }

    ProjektInfo* midi_;
    ProjektInfo* vip_;
    const MidiProjectData* data_;
};

// The end of the last object on any track.
int32_t LastObjectEnd(ProjektInfo* vip) {
    int32_t end = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            end = std::max(end, FromNode<PlayListEntry>(o)->ple_EndZeit);
    return end;
}

}  // namespace

int32_t RunMidiImportDialog(ProjektInfo* midi, ProjektInfo* vip) {
    if (!midi || !vip) return IDCANCEL;
    const MidiProjectData* d = FindProjectMidiData(midi);
    RegisterMidiImportTemplate(!d || d->mpd_FileTracks <= 1);
    ui::FrameWindow* frame = ui::GetMainFrame();
    CMidiImportDialog dialog(midi, vip, frame ? frame->Handle() : nullptr);
    const int32_t result = dialog.DoModal();
    return result == IDOK || result == kMiEachId ? result : IDCANCEL;
}

int32_t MidiImportCancelled = 0;

int32_t InsertMidiProjectIntoVip(ProjektInfo* midi, ProjektInfo* vip, int32_t position, int32_t track,
                                 int32_t wholeRange) {
    // Bad arguments return -1 too, but before MidiImportCancelled is touched, so it keeps the
    // value of the last run.
    if (!midi || !vip || vip->pi_Kind != kProjektVip) return -1;
    MidiImportCancelled = 0;
    const int32_t choice = RunMidiImportDialog(midi, vip);
    if (choice == IDCANCEL) {
        MidiImportCancelled = 1;
        return -1;
    }
    if (choice == IDOK) return 0;

    const MidiProjectData* d = FindProjectMidiData(midi);
    const bool perTrack = d && d->mpd_FileTracks > 1;
    // A one-track file gets 16 objects, one per MIDI channel, whether or not a channel holds
    // notes.
    const int32_t count = perTrack ? std::max(d->mpd_TracksUsed, 1) : 16;

    int32_t place = 0, first = 0;
    // In CD arrange mode the first track is 0 and the gap is added only behind existing objects;
    // an empty project starts at 0.
    if (svc::cd::IsCdArrangeMode(vip)) {
        place = LastObjectEnd(vip);
        if (place > 0) place += svc::cd::GetCdGap(vip);
    } else {
        first = std::max(svc::view::GetEditTrack(vip), 0);
        place = std::max(vip->pi_RangeInfo.ri_Left, 0);
    }
    if (position >= 0) place = position;
    if (track >= 0) first = track;
    // Caps the track at the last one, so a track number of 12 in a project with 8 tracks becomes
    // 7.
    first = std::min(first, std::max(TrackCount(vip) - 1, 0));

    if (wholeRange) {
        midi->pi_RangeInfo.ri_Left = 0;
        midi->pi_RangeInfo.ri_Right = midi->pi_Length;
    }
    // An empty or reversed range would give objects without length, so its length is set to 4410.
    if (midi->pi_RangeInfo.ri_Right <= midi->pi_RangeInfo.ri_Left)
        midi->pi_RangeInfo.ri_Right = midi->pi_RangeInfo.ri_Left + 4410;
    midi->pi_CurrentRange = nullptr;
    midi->pi_TimeUnit = vip->pi_TimeUnit;

    // The first object uses the existing track, so count - 1 new ones go below it: 4 file tracks
    // with first = 2 add 3 tracks from index 3.
    if (count > 1 && !InsertEmptyTracksAt(vip, first + 1, count - 1)) return 0;
    if (Global) Global->sb_CurrentWave = midi;
    std::string base = midi->pi_Name;
    const size_t dot = base.rfind('.');
    // Cuts the last extension, so "song.v2.mid" gives "song.v2(1)", "song.v2(2)" and so on.
    if (dot != std::string::npos) base.resize(dot);
    // One group for the whole import, so the objects move and edit together.
    const uint16_t group = uint16_t(GetFreeGroupNumber());
    const int32_t left = midi->pi_RangeInfo.ri_Left, right = midi->pi_RangeInfo.ri_Right;
    for (int32_t i = 0; i < count; ++i) {
        ClearRangeForTake(vip, first + i, 1, place, left, right);
        const std::string name = (base + "(" + std::to_string(i + 1) + ")").substr(0, 127);
        PlayListEntry* o = InsertProjektIntoVIP(vip, place, first + i, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, name.c_str(), 0, nullptr, 2, 1);
        // Objects placed before a failure stay, and the undo copy and redraw still follow.
        if (!o) break;
        // With several file tracks the mask is -1, every channel bit set, and the source is track
        // i. With one track the mask picks a single channel: i = 0 gives 1, i = 9 gives 512, and i
        // = 15 sets the top bit, stored as -32768.
        o->ple_Short1 = perTrack ? int16_t(-1) : int16_t(1 << i);  // channel mask
        o->ple_Short2 = perTrack ? int16_t(i) : int16_t(-1);       // source track
        // Saves the object's own group before the common one replaces it.
        o->ple_Group2 = o->ple_Group;
        o->ple_Group = group;
    }
    CreateUndoProjektNamed(vip, GetResString(504, "Load File in VIP"), 0, 0);
    svc::view::RedrawProject(vip);
    svc::windows::ActivateProjektWindow(vip, 0);
    return 1;
}
