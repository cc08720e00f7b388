// New virtual projects: the setup dialog's choices turned into a VIP, and the steps that make
// a fresh one ready.
#include "app/doc/NewVip.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/settings/App.h"
#include "app/doc/DocCommands.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/RecordUiService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/RecordingService.h"
#include "core/services/WindowsService.h"
#include "dialogs/NewVipDialog.h"
#include "engine/devices/OutputDevices.h"
#include "platform/audio/WaveDevice.h"
#include "platform/base/File.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"
#include "project/OldVipFile.h"
#include "project/TrackLimits.h"
#include "record/RecordControl.h"
#include "view/MarkedRange.h"
#include "view/Snap.h"
#include "view/VipSkin.h"
#include "view/ViewSetup.h"

namespace {

// Creates new virtual projects, either from the setup dialog's choices or with a fixed name, rate
// and length. NewVirtualProject fills the dialog from the stored settings, writes the answers back
// and then loads a template or builds an empty project. The steps that follow for an empty project
// (options, devices, window, armed tracks) take their flags from Settings.NewVipFlags and not from
// an argument, so the settings must be stored before they run. Both ways end in FinishView.
constexpr int32_t kNewVipStrNewProject = 508;
// Ten seconds at the 44100 Hz that CreateDefaultVip uses.
constexpr int32_t kDefaultVipLength = 441000;
constexpr uint32_t kTrackLeft = 0x800, kTrackRight = 0x1000, kTrackStereo = 0x80;
constexpr uint32_t kNewVipTrackArmed = 0x100, kTrackMidiArmed = 0x10000000;
constexpr int32_t kInputLeft = 1, kInputRight = 2;
constexpr int32_t kPanLeft = -32768, kPanRight = 32767;

// Read from the settings at each call, so the helpers see what NewVirtualProject has just stored.
uint32_t Flags() { return uint32_t(Settings.NewVipFlags); }

std::string VipFolder() {
    // Neither choice can be empty, so back() is valid. The result ends in a slash, and callers
    // append names directly.
    std::string f = Settings.NewVIPBaseDirectory[0] ? Settings.NewVIPBaseDirectory : plat::DataFolder() + "Audio/";
    if (f.back() != '/') f += '/';
    return f;
}

std::vector<std::string> ReadHistory(CKor4App* app) {
    std::vector<std::string> h;
    if (!app) return h;
    // The count is limited only from above; a negative one simply runs no loop. Empty entries are
    // skipped, so the list can be shorter than the stored count.
    const int32_t count = std::min(app->IniGetInt("NewVIP", "HistoryCount", 0), kNvMaxHistory);
    for (int32_t i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "History%d", i);
        const char* entry = app->IniGetString("NewVIP", key, "");
        if (entry && entry[0]) h.emplace_back(entry);
    }
    return h;
}

void WriteHistory(CKor4App* app, const std::vector<std::string>& h) {
    if (!app) return;
    // Keys beyond the new count are not erased, but ReadHistory stops at the count and does not
    // see them.
    app->IniWriteInt("NewVIP", "HistoryCount", int32_t(h.size()));
    for (size_t i = 0; i < h.size(); ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "History%d", int(i));
        app->IniWriteString("NewVIP", key, h[i].c_str());
    }
}

int32_t RateButtonOf(int32_t rate, int32_t stored) {
    // A rate found in the table selects its button. Any other falls back to the last stored
    // button, held to 0 to 6 so that it is a valid index into kNvRates.
    for (int32_t i = 0; i < 7; ++i)
        if (kNvRates[i] == rate) return i;
    return std::clamp(stored, 0, 6);
}

// The name without a typed ".VIP", and no separators: it names a folder and a file.
std::string BareName(std::string name) {
    // "Song.vip" becomes "Song" and "a/b" becomes "a_b". The length test leaves a bare ".vip" as
    // it is, since cutting it would leave no name. An empty name, "." and ".." turn into "NEW", as
    // the last two would point at existing folders.
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".VIP") == 0) name.resize(name.size() - 4);
    std::replace(name.begin(), name.end(), '/', '_');
    return name.empty() || name == "." || name == ".." ? std::string("NEW") : name;
}

bool MakeFolder(const std::string& folder) {
    // With an error code the call does not throw. Its result is ignored because it is false for a
    // folder that was already there; what counts is whether a folder stands there afterwards.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return plat::IsDirectory(folder.c_str());
}

// The new-project command for a VIP of this layout.
ProjektInfo* MakeVip(const std::string& folder, const std::string& file, int32_t layout, int32_t tracks, int64_t length,
                     int32_t rate) {
    ProjektInfo* pi = NewVipDocument(folder.c_str(), file.c_str(), layout, tracks, length, rate);
    // Sets the length that was asked for over whatever the new document holds. It is cut to 32
    // bits, which at 44100 Hz is enough for about 811 minutes.
    if (pi) pi->pi_Length = int32_t(length);
    return pi;
}

// Puts the edit count back after the mixer refresh, so that the refresh cannot make a fresh
// project count as edited. If the count was 0, the title is written again once it is restored.
void SetupMixerKeepingCount(ProjektInfo* pi) {
    const int32_t before = pi->pi_EditCount;
    svc::mixerui::RefreshMixer();
    pi->pi_EditCount = before;
    if (before == 0) svc::windows::UpdateProjectTitle(pi);
}

void FinishView(ProjektInfo* pi) {
    MarkActivePane(pi);
    InitProjectView(pi);
}

// Track numbers of the first six on the surround positions FL, C, FR, SL, SR, LFE.
void AssignSurround(ProjektInfo* pi) {
    static const char* const kNames[6] = {"Front Left", "Center", "Front Right", "Surround Left", "Surround Right",
                                          "LFE"};
    // Names and coordinates share the track index, so the three arrays must keep the same order.
    static const int32_t kX[6] = {221, 500, 778, 361, 640, 0}, kY[6] = {221, 223, 221, 441, 441, 330};
    for (int32_t t = 0; t < 6; ++t) {
        SampleInfo* si = TrackAt(pi, t);
        // With fewer than six tracks the remaining positions stay untouched.
        if (!si) break;
        std::snprintf(si->si_Name, sizeof si->si_Name, "%s", kNames[t]);
        pi->pi_Surround.sl_X[t] = kX[t];
        pi->pi_Surround.sl_Y[t] = kY[t];
    }
}

// Collects only the lengths of the names, because FindDeviceRun recognises numbered devices by
// length. A name that is not filled in counts as 0.
std::vector<int32_t> OutputNameLengths() {
    std::vector<int32_t> lengths;
    const int32_t n = GetActiveAudioOutDeviceCount();
    for (int32_t i = 0; i < n; ++i) {
        char name[256] = "";
        GetAudioOutDeviceName(i, name, sizeof name, 0);
        lengths.push_back(int32_t(std::strlen(name)));
    }
    return lengths;
}

std::vector<int32_t> InputNameLengths() {
    std::vector<int32_t> lengths;
    const uint32_t n = plat::WaveInGetNumDevs();
    for (uint32_t i = 0; i < n; ++i) {
        plat::WaveInCaps caps{};
        plat::WaveInGetDevCaps(i, &caps);
        lengths.push_back(int32_t(std::strlen(caps.wc_Name)));
    }
    return lengths;
}

// Spreads the tracks over a run of similar devices, outputs first and then inputs, each on its
// own. If no run is found on one side, the tracks keep their device there.
void AssignMultiIo(ProjektInfo* pi, bool monoPair) {
    const DeviceRun out = FindDeviceRun(OutputNameLengths());
    if (out.dr_Base >= 0) {
        int32_t step = 0;
        for (int32_t t = 0; SampleInfo* si = TrackAt(pi, t); ++t) {
            si->si_TrackSettings[kTsOutputDevice] = out.dr_Base + step;
            // The step moves on after the track that completes a pair, so both halves share a
            // device: with mono pairs, tracks 0 and 1 get the first, 2 and 3 the second. Otherwise
            // a right or a stereo track completes it.
            const bool advance = monoPair ? (t % 2) == 1 : (si->si_Format & (kTrackRight | kTrackStereo)) != 0;
            // dr_Count counts the devices after the base, so the run has one more. With a count of
            // 2 the steps go 0, 1, 2 and back to 0.
            if (advance) step = (step + 1) % (out.dr_Count + 1);
        }
        pi->pi_OutputMode = 2;
        pi->pi_Master.ms_Flags |= 1;
    }
    const DeviceRun in = FindDeviceRun(InputNameLengths());
    if (in.dr_Base < 0) return;
    int32_t step = 0;
    for (int32_t t = 0; SampleInfo* si = TrackAt(pi, t); ++t) {
        si->si_TrackSettings[kTsRecordDevice] = in.dr_Base + step;
        // For recording, only a stereo track moves the step on when there are no mono pairs; a
        // right track does not.
        const bool advance = monoPair ? (t % 2) == 1 : (si->si_Format & kTrackStereo) != 0;
        if (advance) step = (step + 1) % (in.dr_Count + 1);
    }
}

// Even tracks become the left half and odd ones the right: panned fully to their side and
// recording from that side of the input.
void AssignMonoPairs(ProjektInfo* pi) {
    for (int32_t t = 0; SampleInfo* si = TrackAt(pi, t); ++t) {
        const bool right = (t % 2) == 1;
        si->si_Pan = right ? kPanRight : kPanLeft;
        si->si_TrackSettings[kTsInputMode] = right ? kInputRight : kInputLeft;
    }
}

void ArmTrack(ProjektInfo* pi, SampleInfo* si) {
    const bool midi = (si->si_Format & 0xF) == kSdkMidi;
    // Both arming bits are cleared first, so a track ends up with exactly one of them, chosen by
    // the type in the low four format bits. The buttons are synchronised after the flags are
    // final.
    si->si_Flags &= ~(kNewVipTrackArmed | kTrackMidiArmed);
    si->si_Flags |= midi ? kTrackMidiArmed : kNewVipTrackArmed;
    SyncTrackButtons(pi, si);
}

// The order matters: the data folder comes first, so a template there hides one of the same name
// in the program folder.
std::vector<std::filesystem::path> TemplateFolders() {
    return {plat::DataFolder() + "Templates/", plat::ProgramFolder() + "Templates/"};
}

}  // namespace

// Finds the first run of neighbouring devices whose names are equally long. Lengths 5, 12, 12, 12
// give base 1 and count 2, that is devices 1 to 3. The first mismatch after a run has begun ends
// the search, so later runs are not considered. With fewer than two devices, or no equal
// neighbours, the base stays negative, which callers take as "no run".
DeviceRun FindDeviceRun(const std::vector<int32_t>& nameLengths) {
    DeviceRun run;
    for (size_t i = 1; i < nameLengths.size(); ++i) {
        // The tenth device of a numbered run has one digit more.
        const int32_t expected = nameLengths[i - 1] + (run.dr_Count == 8 ? 1 : 0);
        if (nameLengths[i] == expected) {
            if (run.dr_Base < 0) run.dr_Base = int32_t(i) - 1;
            ++run.dr_Count;
        } else if (run.dr_Base >= 0) {
            break;
        }
    }
    return run;
}

// The flags are tested in this order and the first one set wins. Time code splits further by frame
// type into 12 to 16, a range ApplyNewVipOptions relies on. With no flag set the result is 7, the
// same as for kNvfCd.
int32_t NewVipTimeUnit(uint32_t flags, int32_t smpteType) {
    if (flags & kNvfMilliseconds) return 2;
    if (flags & kNvfTimeCode) {
        switch (smpteType) {
            case 2: return 16;
            case 3: return 14;
            case 5: return 12;
            case 6: return 15;
            default: return 13;
        }
    }
    if (flags & kNvfBars) return 6;
    if (flags & kNvfSamples) return 1;
    if (flags & kNvfCd) return 7;
    if (flags & kNvfTimeCodeMs) return 9;
    if (flags & kNvfFeet16) return 10;
    if (flags & kNvfFeet35) return 11;
    if (flags & kNvfHms) return 17;
    return 7;
}

// Works on the stored flags, so NewVipFlags must already hold the choices for this project.
void ApplyNewVipOptions(ProjektInfo* pi) {
    if (!pi) return;
    const uint32_t f = Flags();
    if (ProjektViewState* vs = ViewStateOf(pi)) vs->vw_Grid.pg_GridOn = (f & kNvfGrid) ? 1 : 0;
    auto setFlag = [&](uint32_t bit, bool on) { pi->pi_Flags = on ? (pi->pi_Flags | bit) : (pi->pi_Flags & ~bit); };
    setFlag(kPfMonoOutput, (f & kNvfOutputMono) != 0);
    setFlag(kPfLockRecorded, (f & kNvfLockRecorded) != 0);
    setFlag(kPfAutoSave, (f & kNvfAutoSave) != 0);
    pi->pi_FixVertical = (f & kNvfFixVertical) ? 1 : 0;
    if (f & kNvfSnap) {
        pi->pi_Snap.ps_GridOptions |= 1;
        pi->pi_Snap.ps_SnapMode = kSnapObjects;
    } else {
        // Switching snap off clears only its bit; the snap mode keeps its value.
        pi->pi_Snap.ps_GridOptions &= ~1u;
    }
    pi->pi_AutoFades = (f & kNvfAutoCrossfade) ? 1 : 0;
    // Time code goes in as the menu's choice, so the program's frame rate follows it too.
    const int32_t unit = NewVipTimeUnit(f, Settings.SyncSMPTEType);
    // Units 12 to 16 all go in as 3: sync type 5 gives unit 12 and passes 3, while bars pass their
    // 6 unchanged.
    SetTimeFormat(pi, unit >= 12 && unit <= 16 ? 3 : unit, 0);
    AssignNewVipDevices(pi);
    PlaceNewVipWindow(pi);
}

void AssignNewVipDevices(ProjektInfo* pi) {
    if (!pi) return;
    const uint32_t f = Flags();
    const bool monoPair = (f & kNvfMonoPair) != 0;
    // Surround wins over the device spread when both flags are set. Mono pairs are applied on top
    // of either, as they set only pan and input side. The mixer is refreshed last, when these
    // values are in place.
    if (f & kNvfSurround) AssignSurround(pi);
    else if (f & kNvfMultiIo) AssignMultiIo(pi, monoPair);
    if (monoPair) AssignMonoPairs(pi);
    SetupMixerKeepingCount(pi);
}

void PlaceNewVipWindow(ProjektInfo* pi) {
    auto* main = dynamic_cast<ui::MdiFrame*>(ui::GetMainFrame());
    HWND frame = pi ? static_cast<HWND>(pi->pi_Window) : nullptr;
    // Without an MDI frame, its client area or a project window there is nothing to place.
    if (!main || !frame || !main->GetMdiClient()) return;
    RECT client{};
    ui::GetClientRect(main->GetMdiClient(), &client);
    // Full width and the upper two thirds of the client area.
    ui::MoveWindow(frame, 0, 0, client.right - client.left, (client.bottom - client.top) * 2 / 3);
    // Tracks that do not fit are scrolled to, not squeezed.
    RECT inner{};
    ui::GetClientRect(frame, &inner);
    // The height left for tracks, without the skin's marker strip on top and its corner piece at
    // the bottom. It is measured after the move, because the move changes it.
    const int32_t room = (inner.bottom - inner.top) - SkinElementHeight(kSkTopMarkerTile, 0, 0) -
                         SkinElementHeight(kSkBottomLeftCorner, 0, 0);
    const int32_t height = SkinMinTrackHeight();
    const int32_t tracks = TrackCount(pi);
    if (height <= 0 || room <= 0 || tracks * height <= room) return;
    pi->pi_VisibleStartChannels[0] = 0;
    // With 400 units of room, a minimum height of 60 and 8 tracks, 480 does not fit and the end
    // becomes 6. At least one track is shown even when the room is lower than one track.
    pi->pi_VisibleEndChannels[0] = std::max(1, room / height);
}

void ArmFirstTracks(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    if (SampleInfo* first = TrackAt(pi, 0)) ArmTrack(pi, first);
    // A mono pair records its left and right half on two tracks, so both are armed.
    if (Flags() & kNvfMonoPair)
        if (SampleInfo* second = TrackAt(pi, 1)) ArmTrack(pi, second);
}

std::vector<std::string> ListNewVipTemplates() {
    std::vector<std::string> names;
    for (const std::filesystem::path& folder : TemplateFolders()) {
        // A folder that cannot be opened yields an empty iteration through the error code, so a
        // missing template folder is skipped.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            const std::string file = e.path().filename().string();
            if (file.size() <= 4 || strcasecmp(file.c_str() + file.size() - 4, ".vip") != 0) continue;
            const std::string name = file.substr(0, file.size() - 4);
            // Names are compared without regard to case, and the one found first stays, which
            // matches the folder order FindNewVipTemplate searches in.
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::string& n) { return strcasecmp(n.c_str(), name.c_str()) == 0; }))
                names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return names;
}

std::string FindNewVipTemplate(const std::string& name) {
    // Templates are looked up by plain file name, so a name with a slash is refused along with an
    // empty one.
    if (name.empty() || name.find('/') != std::string::npos) return "";
    for (const std::filesystem::path& folder : TemplateFolders()) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            const std::string file = e.path().filename().string();
            if (strcasecmp(file.c_str(), (name + ".vip").c_str()) == 0) return e.path().string();
        }
    }
    return "";
}

// Returns null when the dialog is cancelled or a step fails. The rate only preselects a button;
// NewVipCommand passes 0.
ProjektInfo* NewVirtualProject(int32_t rate) {
    CKor4App* app = TheApp();
    NewVipChoices c;
    c.nv_Folder = VipFolder();
    c.nv_History = ReadHistory(app);
    c.nv_Templates = ListNewVipTemplates();
    c.nv_TrackButton = std::clamp(Settings.Spurenzahl < 0 ? 0 : Settings.Spurenzahl, 0, 4);
    c.nv_CustomTracks = std::clamp(Settings.VariableSpurenAnzahl, 0, kNvMaxCustomTracks);
    c.nv_RateButton = RateButtonOf(rate, Settings.NewVipSampleRateNumber);
    c.nv_LengthButton = std::clamp(Settings.NewVipLengthNumber, 0, 3);
    c.nv_Minutes = Settings.DefaultVIPLength;
    c.nv_Flags = Flags();
    c.nv_UnitButton = NewVipUnitButton(c.nv_Flags);
    c.nv_Name = ProposeNewVipName(c.nv_Folder);
    const int32_t answer = RunNewVipDialog(&c);
    // Written before the answer is looked at, so changes to the history last even when the dialog
    // is cancelled.
    WriteHistory(app, c.nv_History);
    if (answer != IDOK) return nullptr;

    const std::string name = BareName(c.nv_Name);
    std::string folder = c.nv_Folder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    // Folder "Audio" and name "Song.vip" give "Audio/Song/" and the file "Song.VIP"; with
    // kNvfNoSubfolder the file goes straight into "Audio/".
    if (!(c.nv_Flags & kNvfNoSubfolder)) folder += name + "/";
    const std::string file = name + ".VIP";

    const int32_t chosenRate = kNvRates[std::clamp(c.nv_RateButton, 0, 6)];
    // The limit on the minutes depends on the rate, so the rate must be settled first.
    c.nv_Minutes = ClampNewVipMinutes(c.nv_Minutes, chosenRate);
    Settings.Spurenzahl = c.nv_TrackButton;
    Settings.VariableSpurenAnzahl = c.nv_CustomTracks;
    Settings.NewVipSampleRateNumber = c.nv_RateButton;
    Settings.NewVipLengthNumber = c.nv_LengthButton;
    Settings.DefaultVIPLength = c.nv_Minutes;
    // Must be stored before the project is built, because ApplyNewVipOptions and ArmFirstTracks
    // read the flags from here. The choices stay stored even if creation fails below.
    Settings.NewVipFlags = int32_t(NewVipStoredFlags(c.nv_Flags, c.nv_UnitButton));

    ProjektInfo* pi = nullptr;
    if (!c.nv_Template.empty()) {
        const std::string path = FindNewVipTemplate(c.nv_Template);
        // The template is looked up first, so an unknown name leaves no empty folder behind.
        if (path.empty() || !MakeFolder(folder)) return nullptr;
        pi = LoadVirtualProject(path.c_str(), 1, 0, 1, 0);
        if (!pi) return nullptr;
        // The loaded project still belongs to the template's file. Folder, name and each track's
        // take name are replaced so that it stands for the new project. The dialog's rate, length,
        // track and option choices are not applied to it.
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", file.c_str());
        for (int32_t t = 0; SampleInfo* si = TrackAt(pi, t); ++t)
            svc::recording::MakeTakeFileName(pi, name.c_str(), si->si_TakeName, t + 1);
        svc::windows::UpdateProjectTitle(pi);
        if (CKor4Doc* doc = FindProjectDocument(pi)) doc->SetTitle(GetProjektFileTitle(pi));
    } else {
        const int32_t layout = NewVipLayout(c.nv_TrackButton);
        static const int32_t kStereoTracks[4] = {1, 2, 4, 8};
        // Layout 9 takes the custom count. Any other must be 4 to 7, the index into the table:
        // layout 6 gives 4 tracks.
        const int32_t tracks = layout == 9 ? c.nv_CustomTracks : kStereoTracks[layout - 4];
        // A custom count of 0 ends here, before a folder is made.
        if (tracks < 1 || !CheckTrackCount(tracks)) return nullptr;
        if (!MakeFolder(folder)) return nullptr;
        const int64_t length = NewVipLengthSamples(c.nv_LengthButton, chosenRate, c.nv_Minutes);
        pi = MakeVip(folder, file, layout, tracks, length, chosenRate);
        if (!pi) return nullptr;
        ArmFirstTracks(pi);
        ApplyNewVipOptions(pi);
    }
    FinishView(pi);
    // Taken only now, when tracks, options and view are set up.
    CreateUndoProjekt(pi, kNewVipStrNewProject, 0, 0);
    // Monitoring that is already running is closed and opened again, so that it uses the new
    // project and its rate.
    if (svc::recordui::IsInputMonitoringOn()) {
        svc::recordui::CloseInputMonitoring(pi);
        svc::recordui::OpenInputMonitoring(pi, pi->pi_Rate);
    }
    return pi;
}

// Builds a project without the dialog, but still with the options last stored in the settings. The
// layout indexes the track table, so anything outside 0 to 10 is refused. Unlike NewVirtualProject
// it makes no undo entry.
ProjektInfo* CreateDefaultVip(int32_t layout) {
    static const int32_t kLayoutTracks[11] = {1, 2, 4, 8, 1, 2, 4, 8, 16, 8, 16};
    if (layout < 0 || layout > 10) return nullptr;
    const std::string folder = plat::DataFolder() + "Audio/NEW/";
    if (!MakeFolder(folder)) return nullptr;
    ProjektInfo* pi = MakeVip(folder, "NEW.VIP", layout, kLayoutTracks[layout], kDefaultVipLength, 44100);
    if (!pi) return nullptr;
    pi->pi_Displays = 1;
    pi->pi_ActiveDisplay = 0;
    ApplyNewVipOptions(pi);
    ArmFirstTracks(pi);
    FinishView(pi);
    // A second refresh: the one inside ApplyNewVipOptions ran before the tracks were armed and the
    // view was set up.
    SetupMixerKeepingCount(pi);
    return pi;
}

ProjektInfo* CreateDefaultVipForRecording(int32_t layout) {
    ProjektInfo* pi = CreateDefaultVip(layout);
    if (pi) OpenRecordDialog(pi);
    return pi;
}

bool NewVipCommand(UINT id, int code, void* extra) {
    if (id != kCmdNewVirtualProject) return false;
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(true);
        return true;
    }
    // The rate 0 stands for no particular rate. The command counts as handled whatever the code or
    // the outcome, so a cancelled dialog does not send it on to other handlers.
    if (code == 0 || code == 1) NewVirtualProject(0);
    return true;
}
