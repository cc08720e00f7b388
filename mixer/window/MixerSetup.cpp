/*
 * Sets up a project's mixer from a setup record: submix, aux and track counts, the master mode and
 * each track's devices. The dialog, a preset file or a preset chosen by number fills the record,
 * and ApplyMixerSetup carries it out; tracks are added where too few exist and never removed. The
 * dialog's counts and device choices reach the project only after its modal loop has ended with
 * OK. It holds two tables of track entries: one read from the project, passed along when saving,
 * and one loaded from a preset, used when applying.
 */
#include "mixer/window/MixerSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/DataExchange.h"
#include "controls/FileDialogs.h"
#include "controls/NumericEdit.h"
#include "controls/PopupContext.h"
#include "controls/Presets.h"
#include "controls/Subclass.h"
#include "controls/services/AppService.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/CommandsService.h"
#include "core/services/SettingsService.h"
#include "edit/TrackEdit.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/devices/OutputDevices.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/RtWords.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SurroundPanner.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/TrackLimits.h"
#include "record/RecordUnits.h"
#include "view/HeaderLabels.h"
#include "view/TrackView.h"

using ui::ControlKind;

namespace mixer {

namespace {

constexpr uint32_t kProjectNoLatencyCompensation = kPfNoLatencyCompensation, kProjectBuilding = 0x4000000,
                   kMixerSetupProjectAdvancedDynamics = 0x40000000;
constexpr int32_t kNoOutput = -2;  // a master section's output: inactive
// The ends of the signed 16-bit range, used when a stereo device is split into two mono sides:
// even places get the left end, odd places the right.
constexpr int32_t kPanHardLeft = -32768, kPanHardRight = 32767;
constexpr int32_t kInputLeft = 1, kInputRight = 2;
constexpr int32_t kMixerSetupStrDeletePreset = 21437, kMixerSetupStrOk = 1067, kMixerSetupStrCancel = 21368;
constexpr int32_t kStrSaveSetup = 21666, kStrLoadSetup = 21667;
constexpr const char* kFilter = "Mixer Setup files (*.mis)|*.mis;|All Files (*.*)|*.*||";
constexpr const char* kExt = "mis";
// Prefix of the stored window position keys: with "LeftEdge" it gives "ProjectLeftEdge".
// LoadPlacement spells out the full key names, so a change here must be made there too.
constexpr const char* kMixerSetupPlacement = "Project";

// True for a missing project too, so OpenMixerSetup can call it before it reads anything from the
// project.
bool IsWaveLike(const ProjektInfo* pi) {
    return !pi || pi->pi_Kind != kProjektVip || (pi->pi_State & kPsVipView) || (pi->pi_Flags & kProjectBuilding);
}

// The values index the counts array of CountKinds and FillCurrentTable, so they must stay 0, 1 and
// 2.
enum TrackKind { kPlain, kSubmix, kAux };
// The bus flag is tested first: a track carrying both flags counts as a submix and not as an aux,
// so each track falls into exactly one kind.
TrackKind KindOf(uint32_t flags) {
    if (flags & kBusIsBus) return kSubmix;
    if (flags & kBusIsAux) return kAux;
    return kPlain;
}

// Tallies the tracks by kind; list places without a track are skipped.
void CountKinds(ProjektInfo* pi, int32_t counts[3]) {
    counts[0] = counts[1] = counts[2] = 0;
    for (int32_t i = 0, n = TrackCount(pi); i < n; ++i)
        if (SampleInfo* t = TrackAt(pi, i)) ++counts[KindOf(TrackBusFlags(t))];
}

int32_t DefaultRecordDevice() { return int32_t(svc::app::GetProgramSetting("Special", "RecordDevice", 0)); }

std::string MixerSetupPresetPath(const char* name, uint32_t flags) { return controls::PresetFilePath(name, flags, kExt); }

// The gains are derived from the routing, so both are done together: storing the bits alone would
// leave the track with gains of the old routing.
void SetRouting(ProjektInfo* pi, SampleInfo* t, uint32_t bits) {
    StoreWord(&t->si_Panner.tp.SurroundRouting, bits);
    UpdateTrackSurroundGains(pi, t, 0, 1);
}

// Step 9 for one track: g is the device mode, k the track's place from the start track, a and b
// the output and input device counts.
void AssignDevices(ProjektInfo* pi, SampleInfo* t, int32_t i, int32_t g, int32_t k, int32_t a, int32_t b,
                   const MixerSetupRecord& r) {
    // Input and output are settled in two separate switches, so that the play/record choice can
    // leave either untouched. A mode without a case, such as kMisDevKeep or kMisDevSurround,
    // changes nothing in both.
    const bool surround = IsSurroundProject(pi);
    // The entry is looked up by the track's absolute index i, not by its place k: a preset's table
    // describes the tracks from the first one on, whatever the start track. Tracks beyond the
    // table have no entry and keep their devices in preset mode.
    const MixerSetupEntry* e = r.msr_Table && i < r.msr_TableSize ? &r.msr_Table[i] : nullptr;
    int32_t& input = t->si_TrackSettings[kTsRecordDevice];
    int32_t& output = TrackOutputTarget(t);
    const int32_t defaultOut = PlaySettings.PlayDevice;
    // 0 is playback only, 1 record only, 2 both, in the order of the "I/O Devices:" list. Inputs
    // are therefore set for 1 and 2.
    if (r.msr_PlayRecord > 0) {
        const int32_t defaultIn = DefaultRecordDevice();
        switch (g) {
        case kMisDevStereoMaster: StoreWord(&input, defaultIn); break;
        // One device per track while they last: with b = 4, places 0 to 3 get inputs 0 to 3 and
        // place 4 gets the default recording device.
        case kMisDevMultiIo: StoreWord(&input, k < b ? k : defaultIn); break;
        case kMisDevPreset:
            // A negative stored input leaves the track's own as it is; a number this machine has
            // no active device for falls back to the default.
            if (e && e->mse_Input >= 0) StoreWord(&input, e->mse_Input < b ? e->mse_Input : defaultIn);
            break;
        case kMisDevMono:
        case kMisDevStereoMasterPanned:
            StoreWord(&input, defaultIn);
            // Each input device serves two tracks, one per channel: with b = 2, place 3 gets
            // device 1 and its right channel, place 2 device 1 and its left. From place 4 on the
            // default device stays and the input mode is not touched.
            if (k < 2 * b) {
                StoreWord(&input, k / 2);
                StoreWord(&t->si_TrackSettings[kTsInputMode], (k & 1) ? kInputRight : kInputLeft);
            }
            break;
        default: break;
        }
    }
    // Record only: the output, pan and surround routing below must stay as they are.
    if (r.msr_PlayRecord == 1) return;
    // The output side of the same split: place 5 with three or more devices gets device 2, panned
    // hard right. Tracks past the last pair get the default device and keep their pan.
    auto panned = [&] {
        StoreWord(&output, defaultOut);
        if (k < 2 * a) {
            StoreWord(&output, k / 2);
            StoreWord(&t->si_Pan, (k & 1) ? kPanHardRight : kPanHardLeft);
        }
    };
    switch (g) {
    // In a surround project a track is directed by its routing bits instead of an output device,
    // so the device number is left alone there.
    case kMisDevStereoMaster:
        if (surround) SetRouting(pi, t, 0);
        else StoreWord(&output, defaultOut);
        break;
    case kMisDevMultiIo:
        if (!surround) StoreWord(&output, k < a ? k : defaultOut);
        break;
    case kMisDevPreset:
        // Skipped when the table has nothing for the track, when the stored output is negative,
        // and when the stored track fed a bus: its output number must not be applied as a playback
        // device.
        if (!e || e->mse_Output < 0 || (e->mse_Flags & kMisToBus)) break;
        if (surround) SetRouting(pi, t, e->mse_Surround);
        else StoreWord(&output, e->mse_Output < a ? e->mse_Output : defaultOut);
        break;
    case kMisDevMono:
        if (!surround) panned();
        break;
    case kMisDevStereoMasterPanned:
        if (surround) SetRouting(pi, t, 0);
        else panned();
        break;
    default: break;
    }
}

// Only fills up to the wanted number: 8 wanted with 5 present appends 3, while 4 wanted with 5
// present does nothing.
void AddTracks(ProjektInfo* pi, int32_t wanted, int32_t have, int32_t kind) {
    if (wanted > have) AddVipTracks(pi, kAddTrkAppend | kind, wanted - have);
}

}  // namespace

// ---- applying -------------------------------------------------------------------------------

void PlaceTracksOnSurroundSpeakers(ProjektInfo* pi, int32_t rename) {
    // Names and the two position tables are parallel: entry i belongs to track i. The LFE must
    // stay at index 5, which the routing below tests for.
    static const char* const kNames[6] = {"Front Left", "Center", "Front Right", "Surround Left", "Surround Right",
                                          "LFE"};
    static const int32_t kX[6] = {221, 500, 778, 361, 640, 0}, kY[6] = {221, 223, 221, 441, 441, 330};
    if (!pi || pi->pi_Kind != kProjektVip) return;
    // Surround must be on before the loop, which sets panner positions and recomputes surround
    // gains.
    if (!pi->pi_Surround.sl_Switch) SetProjectSurround(pi, 1);
    for (int32_t i = 0; i < 6; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        // With fewer than six tracks the ones present are placed and the remaining speakers go
        // without a track.
        if (!t) break;
        TrackPannerFields& p = t->si_Panner.tp;
        StoreWord(&p.XSourcePositionStatic[0], kX[i]);
        StoreWord(&p.YSourcePositionStatic[0], kY[i]);
        StoreWord(&p.FadeLenght, 1);
        StoreWord(&t->si_Pan, 0);
        // The sixth track's routing is replaced by the LFE bit alone; the others lose just that
        // bit and keep the rest of their routing.
        StoreWord(&p.SurroundRouting, i == 5 ? kRouteLfeOnly : (p.SurroundRouting & ~kRouteLfeOnly));
        if (rename) std::snprintf(t->si_Name, sizeof t->si_Name, "%s", kNames[i]);
        // Comes last for each track, since the gains have to be worked out from the position, pan
        // and routing stored above.
        UpdateTrackSurroundGains(pi, t, 0, 1);
    }
    MixerRefresh(pi);
}

// Returns 0 before anything is changed when the project, the record or a master section is
// missing, else 1. The record's table is only read here; the caller still owns and frees it.
int32_t ApplyMixerSetup(ProjektInfo* pi, const MixerSetupRecord* record) {
    MasterSection* m = pi && record ? GetMasterSection(pi, 0) : nullptr;
    if (!m) return 0;
    const MixerSetupRecord& r = *record;
    int32_t counts[3];
    // Counted once, before anything is added, so the three calls below compare the wanted numbers
    // with the project as it was found.
    CountKinds(pi, counts);
    if (!r.msr_KeepTracks) AddTracks(pi, r.msr_Tracks, counts[kPlain], 0);
    if (!r.msr_KeepBusses) AddTracks(pi, r.msr_SubmixBusses, counts[kSubmix], kAddTrkSubmix);
    if (!r.msr_KeepAuxes) AddTracks(pi, r.msr_AuxBusses, counts[kAux], kAddTrkAux);
    bool surround = pi->pi_Surround.sl_Switch != 0;
    if (!r.msr_KeepMasters) {
        const bool want = r.msr_MasterMode == kMisSurroundMaster;
        // Playback is stopped only when the surround mode really changes; a setup that keeps the
        // mode does not interrupt it here.
        if (want != surround) {
            StopPlay(1);
            SetProjectSurround(pi, want ? 1 : 0);
        }
        surround = want;
    }
    // The 5.1 device mode is done here as a whole, as AssignDevices has no case for it. In a
    // project that is not surround it has no effect.
    if (surround && r.msr_DeviceMode == kMisDevSurround) PlaceTracksOnSurroundSpeakers(pi, 0);
    const int32_t a = GetActiveAudioOutDeviceCount(), b = GetActiveAudioInDeviceCount();
    // The project's sections may have changed with the surround switch.
    m = GetMasterSection(pi, 0);
    // The surround switch above has to come first: MixerShowMaster works in stereo projects only,
    // and both modes handled here have just turned surround off. A surround master needs nothing
    // more.
    if (!r.msr_KeepMasters && m) {
        if (r.msr_MasterMode == kMisNoMaster) {
            MixerShowMaster(pi, 1);
            StoreWord(&MasterDevice(m), kNoOutput);
        } else if (r.msr_MasterMode == kMisStereoMaster) {
            MixerShowMaster(pi, 0);
            StoreWord(&MasterDevice(m), PlaySettings.PlayDevice);
        }
    }
    // Counted again, because tracks may have been added above and those are to get devices too.
    const int32_t n = TrackCount(pi);
    // The record counts from 1, the track list from 0. Start 3 with count 4 gives start = 2 and
    // end = 6, so tracks 2 to 5 are assigned as places 0 to 3. Start 0 means the current track, or
    // the first if there is none; count 0 means up to the last track.
    int32_t start = r.msr_StartTrack - 1;
    if (start < 0) start = std::max(GetCurrentTrack(pi), 0);
    const int32_t end = r.msr_TrackCount > 0 ? std::min(n, start + r.msr_TrackCount) : n;
    for (int32_t i = 0; i < n; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        if (!t) break;
        // A track feeding a bus keeps its devices but still uses up a place: if the second of
        // three tracks feeds a bus, the third is place 2 and gets device 2 in multi I/O mode, not
        // device 1.
        const bool assigned = i >= start && i < end && !(TrackBusFlags(t) & kBusToBus);
        AssignDevices(pi, t, i, assigned ? r.msr_DeviceMode : kMisDevKeep, i - start, a, b, r);
    }
    // The project is marked and redrawn once after the loop, when all tracks have their final
    // values.
    MarkProjectModified(pi, 0);
    InvalidateProjectWindow(pi, 0);
    MixerRefresh(pi);
    RefreshSurroundPanners(pi);
    return 1;
}

// Returns 0 without touching the record when the name, the record or the path is missing. Any
// table in the record remains the caller's to free.
int32_t ReadMixerSetupPreset(ProjektInfo*, const char* name, MixerSetupRecord* record, uint32_t flags) {
    if (!record || !name) return 0;
    const std::string path = MixerSetupPresetPath(name, flags);
    return path.empty() ? 0 : ReadMixerSetupFile(path.c_str(), record);
}

// Applies preset n without the dialog. The menu builder is used just as a lookup here: without an
// item list it only delivers the name belonging to n, and an empty name counts as not found.
int32_t ApplyMixerSetupPresetNumber(ProjektInfo* pi, int32_t n) {
    char name[kMaxPath] = "";
    if (!pi || n < 0 || !controls::BuildPresetMenu(nullptr, kExt, name, int32_t(sizeof name), n) || !name[0]) return 0;
    MixerSetupRecord r{};
    int32_t ok = ReadMixerSetupPreset(pi, name, &r, 3);
    if (ok) ok = ApplyMixerSetup(pi, &r);
    // Freed on both outcomes, since reading may have left a table in the record even if a later
    // step failed.
    FreeMixerSetupTable(r.msr_Table);
    // The caption names the preset only once it has been applied; after a failure the button keeps
    // its former text.
    if (ok)
        if (SctrlControl* c = SctrlFind(MixerRootOf(pi), kElMixerPreset, -1, 0)) {
            SctrlSetCaption(c, name, -1);
            SctrlRedraw(c);
        }
    return ok;
}

// ---- the dialog -----------------------------------------------------------------------------

namespace {

ui::DialogItem MixerSetupItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

HWND Owner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// Called from Page alone, so the position is stored when another page is chosen and not on a plain
// OK or Cancel.
void SavePlacement(HWND dlg) {
    ui::WINDOWPLACEMENT wp{};
    if (!ui::GetWindowPlacement(dlg, &wp)) return;
    char value[32];
    for (auto [key, v] : {std::pair<const char*, int32_t>{"LeftEdge", wp.rcNormalPosition.left},
                          {"TopEdge", wp.rcNormalPosition.top}}) {
        std::snprintf(value, sizeof value, "%d", v);
        svc::settings::IniWriteString("Windows", (std::string(kMixerSetupPlacement) + key).c_str(), value);
    }
}

// Restores the position but not the size: width and height come from the window as just created,
// so a changed template is not squeezed into old measurements.
void LoadPlacement(HWND dlg) {
    ui::WINDOWPLACEMENT wp{};
    if (!ui::GetWindowPlacement(dlg, &wp)) return;
    RECT& r = wp.rcNormalPosition;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t left = svc::settings::IniGetInt("Windows", "ProjectLeftEdge", INT32_MIN);
    const int32_t top = svc::settings::IniGetInt("Windows", "ProjectTopEdge", INT32_MIN);
    // INT32_MIN stands for a missing entry, since 0 and negative values can be real positions.
    // Unless both edges are stored, the window stays where it was created.
    if (left == INT32_MIN || top == INT32_MIN) return;
    r.left = left, r.top = top, r.right = left + w, r.bottom = top + h;
    wp.showCmd = SW_SHOWNORMAL;
    ui::SetWindowPlacement(dlg, &wp);
}

// A page button with the command that is posted to the main frame after this dialog has closed.
struct PageButton {
    int32_t id;
    uint32_t command;
};
constexpr PageButton kPages[4] = {
    {kMsPageOptions, 33927}, {kMsPageStatus, 33928}, {kMsPageMedia, 32972}, {kMsPageInfo, 33019}};

// The modal dialog. Its public members are the values: OpenMixerSetup fills them before DoModal,
// Show writes them to the controls, Take reads them back, and Record packs them for applying or
// saving. Whatever replaces the members must call Take first, or unsaved input in other controls
// is lost at the next Show.
class CMixerSetup : public ui::Dialog {
public:
    explicit CMixerSetup(ProjektInfo* pi) : ui::Dialog(kMixerSetupDialogId, Owner()), pi_(pi) {}
    // The dialog owns both tables, so a record obtained from Record must not be used after the
    // dialog is gone.
    ~CMixerSetup() override {
        FreeMixerSetupTable(current);
        FreeMixerSetupTable(loaded);
    }

    // The record's first eight fields.
    int32_t keepTracks = 1, keepBusses = 1, keepAuxes = 1, keepMasters = 1;
    // The three counts hold the project's present numbers once FillCurrentTable has run, so an
    // untouched dialog asks for no new tracks.
    int32_t tracks = 0, submix = 0, aux = 0, masterMode = kMisStereoMaster;
    // routingIndex is the row in the routing list and not the device mode; Record and ReadPreset
    // convert between the two.
    int32_t routingIndex = 0, ioIndex = 0, startTrack = 1, trackCount = 0;
    bool advancedDyn = false, latency = true;
    // The project's own assignments as found on opening, passed to the file writer by Save.
    MixerSetupEntry* current = nullptr;
    int32_t currentCount = 0;
    // The table of the preset read last; null until one is read, and then preset mode has nothing
    // to assign.
    MixerSetupEntry* loaded = nullptr;
    int32_t loadedSize = 0;
    // Nonzero only if the dialog was left through a page button and its input was accepted.
    uint32_t pageCommand = 0;

    // The dialog's values as a record; its table the loaded preset's.
    MixerSetupRecord Record() const {
        // The table pointer is lent, not copied: the dialog goes on owning it.
        MixerSetupRecord r{};
        r.msr_KeepTracks = keepTracks, r.msr_KeepBusses = keepBusses, r.msr_KeepAuxes = keepAuxes;
        r.msr_KeepMasters = keepMasters, r.msr_Tracks = tracks, r.msr_SubmixBusses = submix;
        r.msr_AuxBusses = aux, r.msr_MasterMode = masterMode;
        r.msr_DeviceMode = MixerSetupModeOfListIndex(routingIndex);
        r.msr_PlayRecord = ioIndex, r.msr_StartTrack = startTrack, r.msr_TrackCount = trackCount;
        r.msr_Table = loaded, r.msr_TableSize = loadedSize;
        return r;
    }

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        int e = 0;
        for (int32_t id : {kMsTracks, kMsSubmix, kMsAux, kMsStartTrack, kMsTrackCount}) {
            controls::XQEdit& x = edits_[e++];
            if (!controls::SubclassDlgItem(x, d, id)) continue;
            x.SetRange(1.0f, 1000.0f, 0.0f, controls::kQeDelayed | controls::kQeKillFocus);
            x.SetFormat("%.0f");
        }
        // The row order is the contract with MixerSetupModeOfListIndex and
        // MixerSetupListIndexOfMode; a row inserted here without changing both would select the
        // wrong mode.
        Fill(kMsRouting, {"Keep current setup", "Assign all tracks to stereo master",
                          "Assign all tracks to stereo master (L/R Panning)",
                          "Assign tracks to different stereo devices (Multi I/O)",
                          "Assign tracks to different mono device", "Assign 6 tracks to 5.1 surround playback devices",
                          "Use saved setup of preset"});
        Fill(kMsIoDevices, {"Playback", "Record", "Play+Record"});
        Fill(761, {"1", "2", "4", "alle"});
        Fill(762, {"0", "1", ""});
        // These controls exist in the template but are kept out of sight.
        for (int32_t id : {761, 762, 114, 765, 118, 1130}) ui::ShowWindow(GetDlgItem(id), SW_HIDE);
        // The template creates this radio button disabled, so it has to be enabled here to be
        // selectable.
        ui::EnableWindow(GetDlgItem(kMsSurroundMaster), true);
        ui::ShowWindow(GetDlgItem(kMsSurroundMaster), SW_SHOW);
        for (const PageButton& p : kPages) CheckDlgButton(p.id, BST_UNCHECKED);
        // The page buttons act as tabs: the one for this dialog is shown pressed, the others
        // released.
        CheckDlgButton(kMsPageMixer, BST_CHECKED);
        FillMixerPresetList(d);
        LoadPlacement(d);
        // Has to follow the Fill calls: a row can be selected only in a list that already has its
        // rows.
        Show();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        // A changed count makes no sense together with "keep current setting", so the matching box
        // is cleared. The start track and track count have no such box.
        if (code == int(EN_CHANGE)) {
            if (i == kMsTracks) CheckDlgButton(kMsKeepTracks, BST_UNCHECKED);
            if (i == kMsSubmix) CheckDlgButton(kMsKeepBusses, BST_UNCHECKED);
            if (i == kMsAux) CheckDlgButton(kMsKeepAuxes, BST_UNCHECKED);
            return true;
        }
        if (i == kMsPresets && code == int(CBN_SELCHANGE)) {
            const std::string name = Chosen();
            if (!name.empty()) ReadPreset(name.c_str(), 3);
            return true;
        }
        // OnButton returns false for clicks it does not finish, so that the base class still
        // handles OK, Cancel and the master radio buttons.
        if (code == int(BN_CLICKED) && OnButton(i)) return true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        if (!Take(true)) return;
        // Tells Page that the input was accepted; it is set only after the strict check has
        // passed.
        ended_ = true;
        ui::Dialog::OnOK();
    }

private:
    void Fill(int32_t id, std::initializer_list<const char*> texts) {
        HWND c = GetDlgItem(id);
        for (const char* t : texts) ui::SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }

    bool Checked(int32_t id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }
    void Check(int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

    // The controls' values into the members; strict: text that is no number in range is refused
    // with the message and keeps the dialog open.
    bool Take(bool strict) {
        HWND d = Handle();
        keepTracks = Checked(kMsKeepTracks), keepBusses = Checked(kMsKeepBusses);
        keepAuxes = Checked(kMsKeepAuxes), keepMasters = Checked(kMsKeepMasters);
        const struct {
            int32_t id;
            int32_t* value;
        } numbers[] = {{kMsTracks, &tracks}, {kMsSubmix, &submix}, {kMsAux, &aux}, {kMsStartTrack, &startTrack},
                       {kMsTrackCount, &trackCount}};
        // Strict reading stops at the first refused field, with the earlier ones already stored.
        // Otherwise a field that is not a number keeps its member's old value, and one out of
        // range is clamped to 0 or kMisMaxCount.
        for (const auto& n : numbers) {
            if (strict) {
                if (!controls::ExchangeIntFrom(d, n.id, 0, kMisMaxCount, n.value)) return false;
                continue;
            }
            bool ok = false;
            const int v = GetDlgItemInt(n.id, &ok);
            if (ok) *n.value = std::clamp(v, 0, kMisMaxCount);
        }
        masterMode = Checked(kMsNoMaster) ? kMisNoMaster : Checked(kMsSurroundMaster) ? kMisSurroundMaster : kMisStereoMaster;
        // An empty selection is reported as -1; it is raised to 0, the first row, so that the
        // index always fits the list.
        routingIndex = std::max(0, int32_t(ui::SendDlgItemMessage(d, kMsRouting, CB_GETCURSEL, 0, 0)));
        ioIndex = std::max(0, int32_t(ui::SendDlgItemMessage(d, kMsIoDevices, CB_GETCURSEL, 0, 0)));
        advancedDyn = Checked(kMsAdvancedDyn);
        latency = Checked(kMsLatency);
        return true;
    }

    void Show() {
        HWND d = Handle();
        Check(kMsKeepTracks, keepTracks), Check(kMsKeepBusses, keepBusses);
        Check(kMsKeepAuxes, keepAuxes), Check(kMsKeepMasters, keepMasters);
        SetDlgItemInt(kMsTracks, tracks);
        SetDlgItemInt(kMsSubmix, submix);
        SetDlgItemInt(kMsAux, aux);
        SetDlgItemInt(kMsStartTrack, startTrack);
        SetDlgItemInt(kMsTrackCount, trackCount);
        Check(kMsNoMaster, masterMode == kMisNoMaster);
        Check(kMsStereoMaster, masterMode == kMisStereoMaster);
        Check(kMsSurroundMaster, masterMode == kMisSurroundMaster);
        ui::SendDlgItemMessage(d, kMsRouting, CB_SETCURSEL, WPARAM(routingIndex), 0);
        ui::SendDlgItemMessage(d, kMsIoDevices, CB_SETCURSEL, WPARAM(ioIndex), 0);
        Check(kMsAdvancedDyn, advancedDyn);
        Check(kMsLatency, latency);
    }

    // The preset's values shown; "I/O Devices:" stays as it is.
    void ReadPreset(const char* name, uint32_t flags) {
        // The controls are read first so that the record handed to the reader starts from what the
        // dialog shows now.
        Take(false);
        MixerSetupRecord r = Record();
        const int32_t ok = ReadMixerSetupPreset(pi_, name, &r, flags);
        // Taken over before the result is tested: the reader works on the record's table pointer,
        // and the member must follow it even on failure, as the destructor frees what it holds.
        loaded = r.msr_Table, loadedSize = r.msr_TableSize;
        if (!ok) return;
        keepTracks = r.msr_KeepTracks, keepBusses = r.msr_KeepBusses, keepAuxes = r.msr_KeepAuxes;
        keepMasters = r.msr_KeepMasters, tracks = r.msr_Tracks, submix = r.msr_SubmixBusses;
        aux = r.msr_AuxBusses, masterMode = r.msr_MasterMode;
        // The file holds a device mode, which has to be turned back into a list row.
        routingIndex = MixerSetupListIndexOfMode(r.msr_DeviceMode);
        startTrack = r.msr_StartTrack, trackCount = r.msr_TrackCount;
        Show();
    }

    std::string Chosen() {
        const LRESULT sel = ui::SendDlgItemMessage(Handle(), kMsPresets, CB_GETCURSEL, 0, 0);
        if (sel < 0) return {};
        char name[kMaxPath] = "";
        ui::SendDlgItemMessage(Handle(), kMsPresets, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(name));
        return name;
    }

    bool AskPath(bool save, std::string* path) {
        return controls::RequestPresetFile(save ? kStrSaveSetup : kStrLoadSetup, kFilter, kExt, save, path);
    }

    void Refill(int32_t select) {
        HWND d = Handle();
        ui::SendDlgItemMessage(d, kMsPresets, CB_RESETCONTENT, 0, 0);
        FillMixerPresetList(d);
        const int32_t n = int32_t(ui::SendDlgItemMessage(d, kMsPresets, CB_GETCOUNT, 0, 0));
        // The wished row is limited to the last one, as the list may have become shorter; -1
        // leaves nothing selected.
        if (select >= 0 && n > 0) ui::SendDlgItemMessage(d, kMsPresets, CB_SETCURSEL, WPARAM(std::min(select, n - 1)), 0);
    }

    void Save() {
        Take(false);
        std::string path;
        if (!AskPath(true, &path)) return;
        // The entries passed are the project's assignments from when the dialog was opened, not
        // those of a loaded preset.
        WriteMixerSetupFile(path.c_str(), Record(), current, currentCount);
        Refill(-1);
    }

    void Delete() {
        const std::string name = Chosen();
        // A single blank counts as no choice, so nothing is asked or deleted for it.
        if (name.empty() || name == " ") return;
        const std::string path = MixerSetupPresetPath(name.c_str(), 3);
        if (path.empty()) return;
        if (AskTwoChoices(LoadResString(kMixerSetupStrDeletePreset, "The preset will be deleted! Are you sure?"), kMixerSetupStrOk,
                          kMixerSetupStrCancel, nullptr, 0) != 1)
            return;
        // The row is read before the list is refilled, which would lose it. Afterwards the row
        // above is selected: deleting row 3 selects row 2, deleting row 0 selects the new row 0.
        const int32_t sel = int32_t(ui::SendDlgItemMessage(Handle(), kMsPresets, CB_GETCURSEL, 0, 0));
        plat::DeleteFile(path.c_str());
        Refill(std::max(sel - 1, 0));
    }

    // "+" and "-": the control values first, the new ones shown afterwards.
    void Step(int32_t* value, int32_t keepBox, int32_t delta, int32_t floor, int32_t limitKind) {
        Take(false);
        if (delta > 0) {
            // A refused limit returns at once, leaving the value and the keep box as they were.
            // limitKind 0 means no check is made.
            if (limitKind && !CheckTrackLimit(*value + 1, limitKind)) return;
            *value = std::min(*value + 1, kMisMaxCount);
        } else if (*value > floor) {
            --*value;
        }
        if (keepBox == kMsKeepTracks) keepTracks = 0;
        if (keepBox == kMsKeepBusses) keepBusses = 0;
        if (keepBox == kMsKeepAuxes) keepAuxes = 0;
        Show();
    }

    void Page(uint32_t command) {
        pageCommand = command;
        // Stored while the window still exists, since OnOK may close it. If the input is then
        // refused, the stored position does no more than reflect where the dialog stands.
        SavePlacement(Handle());
        OnOK();
        if (!ended_) pageCommand = 0;  // refused input keeps the dialog, and this page
    }

    bool OnButton(int32_t id) {
        switch (id) {
        case kMsTracksPlus: Step(&tracks, kMsKeepTracks, 1, 1, 0); return true;
        case kMsTracksMinus: Step(&tracks, kMsKeepTracks, -1, 1, 0); return true;
        case kMsSubmixPlus: Step(&submix, kMsKeepBusses, 1, 0, 2); return true;
        case kMsSubmixMinus: Step(&submix, kMsKeepBusses, -1, 0, 0); return true;
        case kMsAuxPlus: Step(&aux, kMsKeepAuxes, 1, 0, 4); return true;
        case kMsAuxMinus: Step(&aux, kMsKeepAuxes, -1, 0, 0); return true;
        // Choosing a master mode cancels "keep current setting". It returns false so that the
        // click still goes through the normal radio button handling.
        case kMsNoMaster: case kMsStereoMaster: case kMsSurroundMaster:
            CheckDlgButton(kMsKeepMasters, BST_UNCHECKED);
            return false;
        case kMsTrackOrder: EditTrackEffectOrder(pi_, GetCurrentTrack(pi_)); return true;
        case kMsMasterOrder: EditMasterEffectOrder(pi_, 0, 0); return true;
        case kMsSave: Save(); return true;
        case kMsLoad: {
            std::string path;
            // The file dialog yields a full path, read with flags 0, while names from the preset
            // list are read with flags 3.
            if (AskPath(false, &path)) ReadPreset(path.c_str(), 0);
            return true;
        }
        case kMsDelete: Delete(); return true;
        case kMsHelp: svc::commands::PostToMainFrame(WM_COMMAND, kMsHelp, 0); return true;
        // A click toggles the check box, so it is set again to keep this page shown as the active
        // one.
        case kMsPageMixer: CheckDlgButton(kMsPageMixer, BST_CHECKED); return true;
        default: break;
        }
        for (const PageButton& p : kPages)
            if (p.id == id) {
                Page(p.command);
                return true;
            }
        return false;
    }

    ProjektInfo* pi_;
    controls::XQEdit edits_[5];
    bool ended_ = false;
};

// Reads the project into the dialog's table and track counts before the dialog opens. If the table
// cannot be allocated, the count is set to 0 so that no one reads entries that do not exist.
void FillCurrentTable(ProjektInfo* pi, CMixerSetup& dlg) {
    dlg.currentCount = TrackCount(pi);
    // At least one entry is asked for, so a project without tracks still gets a table.
    int32_t size = std::max(dlg.currentCount, 1);
    if (!AllocMixerSetupTable(&dlg.current, &size)) {
        dlg.currentCount = 0;
        return;
    }
    int32_t counts[3] = {0, 0, 0};
    for (int32_t i = 0; i < dlg.currentCount; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        if (!t) {
            // A missing track ends the table: the count is cut to the entries filled so far.
            dlg.currentCount = i;
            break;
        }
        MixerSetupEntry& e = dlg.current[i];
        // Output, input and routing are the same fields AssignDevices writes, so a saved setup can
        // be put back in preset mode.
        e.mse_Output = TrackOutputTarget(t);
        e.mse_Input = t->si_TrackSettings[kTsRecordDevice];
        e.mse_Flags = TrackBusFlags(t) & (kMisToBus | kMisBus | kMisAux);
        e.mse_Surround = GetTrackSurroundRouting(t);
        ++counts[KindOf(TrackBusFlags(t))];
    }
    dlg.tracks = counts[kPlain], dlg.submix = counts[kSubmix], dlg.aux = counts[kAux];
}

void OnSetupButton(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { OpenMixerSetup(pi); }

void OnPresetButton(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    std::vector<ui::MenuItem> items;
    // Without presets no menu is opened at all.
    if (!controls::BuildPresetMenu(&items, kExt, nullptr, 0, 0) || items.empty()) return;
    POINT at{};
    ui::GetCursorPos(&at);
    ui::HMENU menu = ui::RegisterMenu("~mixer-presets", items);
    {
        // The main frame runs the choice through the project's popup dispatcher.
        PopupScope scope(kPopupMixerPresets, -1, pi);
        ui::TrackPopupMenu(menu, ui::TPM_RIGHTBUTTON, at.x, at.y, Owner());
    }
    // Registers the name again with no items, so that the entries of this call do not stay behind;
    // the next click builds them afresh.
    ui::RegisterMenu("~mixer-presets", {});
}

}  // namespace

void OpenMixerSetup(ProjektInfo* pi) {
    if (IsWaveLike(pi)) return;
    RegisterMixerSetupTemplate();
    CMixerSetup dlg(pi);
    dlg.masterMode = pi->pi_Surround.sl_Switch ? kMisSurroundMaster : kMisStereoMaster;
    // The old state is remembered because the flag is overwritten before the two are compared.
    const bool wasAdvanced = (pi->pi_Flags & kMixerSetupProjectAdvancedDynamics) != 0;
    dlg.advancedDyn = wasAdvanced;
    // The project's flag says "no compensation", the check box says "compensate", so the value is
    // inverted here and again when stored.
    dlg.latency = !(pi->pi_Flags & kProjectNoLatencyCompensation);
    FillCurrentTable(pi, dlg);
    if (dlg.DoModal() == IDOK) {
        if (dlg.advancedDyn) pi->pi_Flags |= kMixerSetupProjectAdvancedDynamics;
        else pi->pi_Flags &= ~kMixerSetupProjectAdvancedDynamics;
        // Only on a change: the effect belonging to the former setting is switched off, chosen by
        // the old state and not by the new one.
        if (dlg.advancedDyn != wasAdvanced) MasterEffectSwitch(pi, wasAdvanced ? 76 : 4, kSwitchOff, 0);
        if (dlg.latency) pi->pi_Flags &= ~kProjectNoLatencyCompensation;
        else pi->pi_Flags |= kProjectNoLatencyCompensation;
        const MixerSetupRecord r = dlg.Record();
        ApplyMixerSetup(pi, &r);
    }
    // Posted last, so the setup is applied before the other page opens. After Cancel or refused
    // input pageCommand is 0 and nothing is posted.
    if (dlg.pageCommand) svc::commands::PostToMainFrame(WM_COMMAND, dlg.pageCommand, 0);
}

void FillMixerPresetList(HWND dialog) { controls::FillPresetComboBox(dialog, kMsPresets, kExt); }

// Hooks the setup and preset buttons of a control group to their handlers; a skin lacking either
// button is accepted. The context click opens the setup dialog on both.
void MixerBindSetupControls(ProjektInfo*, SctrlControl* group) {
    if (!group) return;
    if (SctrlControl* c = SctrlFind(group, kElMixerSetup, -1, 0)) {
        // Momentary, as both buttons start an action and have no on state to show.
        c->buttonStyle |= kSctrlButtonMomentary;
        c->onChange = OnSetupButton;
        c->onContext = OnSetupButton;
    }
    if (SctrlControl* c = SctrlFind(group, kElMixerPreset, -1, 0)) {
        c->buttonStyle |= kSctrlButtonMomentary;
        c->onChange = OnPresetButton;
        c->onContext = OnSetupButton;
    }
}

// Runs once per program run; further calls return at once, so OpenMixerSetup can call it before
// every dialog.
void RegisterMixerSetupTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    for (auto [id, text] : {std::pair<UINT, const char*>{kStrSaveSetup, "Save Mixer Setup"},
                            {kStrLoadSetup, "Load Mixer Setup"}})
        if (!ui::LoadString(id)) ui::RegisterString(id, text);
    ui::DialogTemplate t = ui::NewDialogTemplate(kMixerSetupDialogId, "Project Mixer Setup", 420, 250);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(MixerSetupItem(k, id, text, x, y, cx, cy, style));
    };
    // The frames first, so that they lie under their controls.
    add(ControlKind::kGroupBox, 844, "", 56, 2, 360, 222);
    add(ControlKind::kGroupBox, 3869, "Preset", 60, 6, 352, 30);
    add(ControlKind::kGroupBox, 3870, "Project and Mixer Configuration", 60, 40, 352, 110);
    add(ControlKind::kGroupBox, 1131, "Device Setup (track in/output assignment, routing)", 60, 154, 352, 66);
    add(ControlKind::kGroupBox, 1130, "Effekt-Routing", 300, 120, 100, 24);
    const struct {
        int32_t id;
        const char* caption;
    } pages[5] = {{kMsPageOptions, "Optionen"}, {kMsPageMixer, "Mixersetup"},
                  {kMsPageMedia, "Medien-\nverkn\xC3\xBCpfung"}, {kMsPageInfo, "Info"}, {kMsPageStatus, "Status"}};
    // Five buttons stacked in steps of 30: y is 4, 34, 64, 94 and 124.
    for (int i = 0; i < 5; ++i) add(ControlKind::kCheckBox, pages[i].id, pages[i].caption, 4, 4 + 30 * i, 48, 26);
    add(ControlKind::kComboDropList, kMsPresets, "", 66, 18, 160, 12, WS_TABSTOP | WS_GROUP);
    add(ControlKind::kButton, kMsSave, "Save", 232, 17, 54, 14, WS_TABSTOP);
    add(ControlKind::kButton, kMsLoad, "Load", 290, 17, 54, 14, WS_TABSTOP);
    add(ControlKind::kButton, kMsDelete, "Delete", 348, 17, 56, 14, WS_TABSTOP);
    const struct {
        const char* caption;
        int32_t keep, edit, minus, plus;
    } columns[3] = {{"Tracks", kMsKeepTracks, kMsTracks, kMsTracksMinus, kMsTracksPlus},
                    {"Submix Busses", kMsKeepBusses, kMsSubmix, kMsSubmixMinus, kMsSubmixPlus},
                    {"Aux Busses", kMsKeepAuxes, kMsAux, kMsAuxMinus, kMsAuxPlus}};
    // The three columns differ only in caption and ids and lie 86 units apart, at x = 66, 152 and
    // 238; the master column follows separately at 324.
    for (int c = 0; c < 3; ++c) {
        const int x = 66 + 86 * c;
        add(ControlKind::kStatic, -1, columns[c].caption, x, 52, 80, 9);
        add(ControlKind::kCheckBox, columns[c].keep, "keep current setting", x, 63, 82, 10, WS_TABSTOP);
        add(ControlKind::kStatic, -1, "Number:", x, 77, 40, 9);
        add(ControlKind::kButton, columns[c].minus, "-", x, 88, 14, 13, WS_TABSTOP);
        add(ControlKind::kEdit, columns[c].edit, "", x + 16, 88, 34, 13, WS_TABSTOP);
        add(ControlKind::kButton, columns[c].plus, "+", x + 52, 88, 14, 13, WS_TABSTOP);
    }
    add(ControlKind::kStatic, -1, "Master", 324, 52, 80, 9);
    add(ControlKind::kCheckBox, kMsKeepMasters, "keep current setting", 324, 63, 84, 10, WS_TABSTOP);
    add(ControlKind::kRadioButton, kMsNoMaster, "no master", 324, 77, 84, 10, WS_TABSTOP | WS_GROUP);
    add(ControlKind::kRadioButton, kMsStereoMaster, "Stereo Master", 324, 89, 84, 10);
    add(ControlKind::kRadioButton, kMsSurroundMaster, "5.1 Surround Master", 324, 101, 84, 10, WS_DISABLED);
    add(ControlKind::kComboDropList, 761, "", 324, 112, 40, 12, WS_GROUP);
    add(ControlKind::kComboDropList, 762, "", 368, 112, 40, 12);
    add(ControlKind::kStatic, -1, "FX Routing:", 66, 114, 50, 9);
    add(ControlKind::kButton, kMsTrackOrder, "Tracks/Busses", 118, 112, 66, 14, WS_TABSTOP);
    add(ControlKind::kButton, kMsMasterOrder, "Stereo Master", 188, 112, 66, 14, WS_TABSTOP);
    // The literal is split after the escape because "b" and "e" are hex digits too: written in one
    // piece, they would be read as part of \x9C.
    add(ControlKind::kButton, 114, "Mixer Routing \xC3\x9C" "bersicht", 258, 112, 60, 14);
    add(ControlKind::kButton, 765, "Apply to all", 304, 128, 46, 12);
    add(ControlKind::kButton, 118, "Apply to all", 354, 128, 46, 12);
    add(ControlKind::kCheckBox, kMsAdvancedDyn, "use Advanced Dynamics for Mixer \"Dyn./Limiter\"", 66, 132, 170, 10,
        WS_TABSTOP);
    add(ControlKind::kCheckBox, kMsLatency, "automatic latency compensation", 240, 132, 150, 10, WS_TABSTOP);
    add(ControlKind::kStatic, -1, "I/O Devices:", 66, 168, 60, 9);
    add(ControlKind::kComboDropList, kMsIoDevices, "", 128, 166, 90, 12, WS_TABSTOP | WS_GROUP);
    add(ControlKind::kStatic, -1, "Routing:", 66, 185, 60, 9);
    add(ControlKind::kComboDropList, kMsRouting, "", 128, 183, 220, 12, WS_TABSTOP);
    add(ControlKind::kStatic, -1, "Track number (0 for all)", 66, 203, 90, 9);
    add(ControlKind::kEdit, kMsTrackCount, "", 158, 201, 34, 13, WS_TABSTOP);
    add(ControlKind::kStatic, -1, "Start with track (0 for active track)", 200, 203, 130, 9);
    add(ControlKind::kEdit, kMsStartTrack, "", 334, 201, 34, 13, WS_TABSTOP);
    add(ControlKind::kDefButton, IDOK, "OK", 250, 230, 50, 14, WS_TABSTOP | WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 306, 230, 50, 14, WS_TABSTOP);
    add(ControlKind::kButton, kMsHelp, "&Help...", 362, 230, 50, 14, WS_TABSTOP);
    ui::RegisterDialogTemplate(t);
}

}  // namespace mixer
