// Zoom set-ups, the locator popup, the dispatcher of the dynamic popups with the snapshot and
// marker memories, the object grab zone and the window commands.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "controls/services/EffectsUiService.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "core/SampleInfo.h"
#include "app/doc/DocCommands.h"
#include "app/doc/DocFamilies.h"
#include "app/doc/CommandHooks.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/UndoDialogs.h"
#include "app/doc/VisuCommands.h"
#include "controls/services/EffectsUiService.h"
#include "controls/SkinFolders.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/AppService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/RecordParts.h"
#include "core/services/WindowsService.h"
#include "edit/MarkerDelete.h"
#include "engine/devices/EngineState.h"
#include "mixer/window/MixerSetup.h"
#include "platform/base/File.h"
#include "platform/ui/Input.h"
#include "platform/ui/Shell.h"
#include "project/SpecialProjects.h"
#include "mixer/window/SurroundPanner.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"
#include "view/ObjectTool.h"
#include "view/RangeLists.h"
#include "view/Rulers.h"
#include "view/ViewSnapshots.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

namespace {

// Runs the zoom, locator, popup, memory and window commands from one table of id ranges; many
// handlers turn the id into an index by subtracting the first id of their range. The popup ids
// have no fixed meaning: g_Popup.kind decides it, PopupUpdate reads it for the item states, and
// DispatchPopupItem takes the context over and resets it. The memory and option commands read kind
// and slot from the same context, or from GetSnapshotPopupSlot when it holds another kind. Mixer
// snapshots go through a hook that must be installed with SetMixerSnapshotHook first.
enum : UINT {
    kCmdZoom240 = 33948, kCmdZoomSetupFirst = 33651, kCmdZoomSetupLast = 33654, kCmdLocatorFirst = 34300,
    kCmdLocatorLast = 34399, kCmdPopupFirst = 34600, kCmdPopupLast = 35199, kCmdMemoryLoad = 39710,
    kCmdMemoryStore = 39711, kCmdMemoryDelete = 39712, kCmdOptionFirst = 39733, kCmdOptionLast = 39740,
    kCmdGrabAll = 33346, kCmdGrabLast = 33350, kCmdHideWaves = 33237, kCmdLanguageEnglish = 33239,
    kCmdLanguageGerman = 33240, kCmdExplorerHd = 33375, kCmdExplorerRam = 33376,
    kCmdCloseProject = 33206, kCmdActivate = 33680, kCmdAutoMarker = 33435, kCmdTemplate = 33638,
};
constexpr int32_t kStrSaveZoom = 1048, kStrZoomSaved = 1040;
constexpr int32_t kMinZoomSamples = 10, kMaxZoomSamples = 0x78000000;
constexpr size_t kMaxPositions = 200;

// A reference to the context CurrentPopupContext returns, not a copy: assigning to g_Popup changes
// the object other users of that function see.
PopupContext& g_Popup = CurrentPopupContext();
MixerSnapshotHook g_MixerSnapshots = nullptr;

bool DocWindowFamilyIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
// A view is a kProjektVip project with an extra state bit, so DocWindowFamilyIsVip is true for it
// as well. Code that wants no views must test both.
bool DocWindowFamilyIsView(const ProjektInfo* pi) { return DocWindowFamilyIsVip(pi) && (pi->pi_State & kPsVipView); }

const CommandHook* DocWindowFamilyHook(UINT id) {
    const CommandHook* h = FindCommandHook(id);
    return h && h->run ? h : nullptr;
}
void DocWindowFamilyHookRun(ProjektInfo*, UINT id) {
    if (const CommandHook* h = DocWindowFamilyHook(id)) h->run(id);
}
void DocWindowFamilyHookUpdate(ProjektInfo*, ui::CmdUI* cmd) {
    const CommandHook* h = DocWindowFamilyHook(cmd->id);
    cmd->Enable(h != nullptr);
    if (h && h->checked) cmd->SetCheck(h->checked(cmd->id) != 0);
}
void Disabled(ProjektInfo*, ui::CmdUI* cmd) { cmd->Enable(false); }
void NoAction(ProjektInfo*, UINT) {}

float* ZoomSetup(int32_t index) {
    float* setups[] = {&Settings.ZoomSetup1, &Settings.ZoomSetup2, &Settings.ZoomSetup3, &Settings.ZoomSetup4};
    // The clamp keeps the array access in bounds: 7 gives the fourth set-up. The pointer leads
    // into Settings, so writing through it changes the setting itself.
    return setups[std::clamp(index, 0, 3)];
}

void Zoom240(ProjektInfo* pi, UINT) { SetZoomSeconds(pi, 240); }
void ZoomSetupCommand(ProjektInfo* pi, UINT id) {
    // GetKeyState is negative while the key is down, so Shift stores and a plain click recalls. Id
    // 33652 is index 1.
    RecallOrStoreZoomSetup(int32_t(id - kCmdZoomSetupFirst), pi, ui::GetKeyState(VK_SHIFT) < 0);
}

// ---- the locator ----

PlayListEntry* ListedMarker(ProjektInfo* pi, int32_t n) {
    // Counts nodes in list order from 0, so n is a place in the marker list and not a marker's
    // number. Past the end the result is null.
    int32_t i = 0;
    for (ListNode* node = ListFirst(&pi->pi_MarkerList); node; node = ListNext(node), ++i)
        if (i == n) return FromNode<PlayListEntry>(node);
    return nullptr;
}

void Locator(ProjektInfo* pi, UINT id) {
    PlayListEntry* m = ListedMarker(pi, int32_t(id - kCmdLocatorFirst));
    if (!m) return;
    // The old marker gives up its selected bit before the new one takes it; MarkerToDelete in the
    // view family goes by this bit.
    if (pi->pi_CurrentMarker) pi->pi_CurrentMarker->ple_Flags &= ~uint32_t(kPleSelected);
    pi->pi_CurrentMarker = m;
    m->ple_Flags |= kPleSelected;  // the selected-marker switch of "Remove Index"
    GotoPositionInActivePane(pi, m->ple_SourceStart);
}
void LocatorUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const PlayListEntry* m = ListedMarker(pi, int32_t(cmd->id - kCmdLocatorFirst));
    // Item and cursor are compared by marker pointer. An id beyond the list yields null and is
    // shown unchecked, even when there is no marker at the cursor.
    cmd->SetCheck(m && m == FindMarkerAt(pi, pi->pi_RangeInfo.ri_Left));
}

// ---- the dispatcher ----

bool PopupClaims(UINT) {
    // These are the kinds for which the family claims the popup ids. A new kind needs a case here,
    // in PopupUpdate and in DispatchPopupItem; the defaults there disable the item and do nothing.
    switch (g_Popup.kind) {
        case kPopupPositions: case kPopupUndoHistory: case kPopupRedoHistory: case kPopupAnalyzerPresets:
        case kPopupMixerPresets: case kPopupProjectSkins: case kPopupConsoleSkins: case kPopupInstrumentOutputs: case 29:
        case kPopupSurroundPresets: case kPopupTrackFxSlot: case kPopupMasterFxSlot: case kPopupOutputInstruments:
            return true;
        default: return false;
    }
}
// The skin kind of a skin popup (0 the project windows', 2 the console's).
int32_t PopupSkinKind(int32_t popupKind) { return popupKind == kPopupProjectSkins ? 0 : 2; }
void PopupRun(ProjektInfo* pi, UINT id) { DispatchPopupItem(pi, int32_t(id - kCmdPopupFirst)); }
void PopupUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const int32_t n = int32_t(cmd->id - kCmdPopupFirst);
    switch (g_Popup.kind) {
        case 0:
            // The bounds are tested before the list is read, as the id range is wider than the
            // list. Two equal positions would both be checked.
            cmd->SetCheck(n >= 0 && size_t(n) < g_Popup.positions.size() &&
                          g_Popup.positions[size_t(n)] == pi->pi_RangeInfo.ri_Left);
            break;
        case 1: case 2: case kPopupMixerPresets: break;
        case kPopupAnalyzerPresets: {
            const VisuSettings* top = svc::analyzers::TopAnalyzerSettings();
            cmd->Enable(top != nullptr);
            // Analyzer items share one number range: below kAnalyzerPaletteFirst they are presets,
            // from there on palettes. Only palettes can be compared with the top analyzer, so only
            // they get a check.
            if (top && n >= kAnalyzerPaletteFirst)
                cmd->SetCheck(VisuPaletteAt(n - kAnalyzerPaletteFirst) == top->OsciPalette);
            break;
        }
        case kPopupProjectSkins: case kPopupConsoleSkins:
            // Asks with 0 as the fourth argument and compares the returned number with the item;
            // DispatchPopupItem passes the item and 1 to make the choice.
            cmd->SetCheck(controls::EnumSkinFolders(nullptr, 0, PopupSkinKind(g_Popup.kind), 0, nullptr) == n);
            break;
        case 29: case kPopupSurroundPresets: break;
        case kPopupTrackFxSlot: case kPopupMasterFxSlot: case kPopupOutputInstruments:
            // Depends on the provider having the function, so the items stay disabled as long as
            // nobody supplies it.
            cmd->Enable(svc::effectsui::Provider().RunFxSlotPopupItem != nullptr);
            break;
        case kPopupInstrumentOutputs: {
            // "VSTi Outputs": checked where the current track takes the pair.
            const int32_t state = svc::effectsui::InstrumentOutputState(pi, n);
            // A negative state disables the item, 0 leaves it enabled and unchecked, 1 checks it.
            cmd->Enable(state >= 0);
            cmd->SetCheck(state == 1);
            break;
        }
        default: cmd->Enable(false); break;  // kinds whose work is not built, instrument outputs among them
    }
}

// ---- snapshot and marker memories ----

// The kind and slot of the memory popup opened last (the header's store buttons say 19 and 20).
void MemoryContext(int32_t* kind, int32_t* slot) {
    // Only kinds 19 to 25 are memory kinds. With another popup in the context, kind and slot come
    // from the header's own record instead.
    if (g_Popup.kind >= 19 && g_Popup.kind <= 25) {
        *kind = g_Popup.kind, *slot = g_Popup.slot;
        return;
    }
    GetSnapshotPopupSlot(kind, slot);
}

// Returns the first marker in list order that carries a bit of flag, or null.
PlayListEntry* PunchMarker(ProjektInfo* pi, uint32_t flag) {
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (FromNode<PlayListEntry>(n)->ple_Flags & flag) return FromNode<PlayListEntry>(n);
    return nullptr;
}

void Memory(ProjektInfo* pi, UINT id) {
    int32_t kind = -1, slot = -1;
    MemoryContext(&kind, &slot);
    // The mode numbers are those the snapshot commands take: 0 loads, 1 stores, -1 deletes.
    const int32_t mode = id == kCmdMemoryLoad ? 0 : id == kCmdMemoryStore ? 1 : -1;
    switch (kind) {
        case 19: StateSnapshotCommand(pi, slot, mode); break;
        case 20: ZoomSnapshotCommand(pi, slot, mode); break;
        case 21: case 22:
            // One hook serves both mixer kinds, told apart by its second argument: 1 for kind 22,
            // 0 for 21. Without a hook nothing happens.
            if (g_MixerSnapshots) g_MixerSnapshots(pi, kind == 22 ? 1 : 0, slot, mode);
            break;
        case 24:
            // Slots count from 0 and marker numbers from 1, so slot 0 stands for marker 1 in all
            // three modes.
            if (mode == 0) GotoMarkerNumber(pi, slot + 1);
            else if (mode == 1) SetMarkerAtCursor(pi, slot + 1, PlaybackRunning, 0);
            else if (PlayListEntry* m = FindNumberedMarker(pi, slot + 1)) {
                DeleteMarker(pi, m);
                DrawTimeRulers(pi);
            }
            break;
        case 25:
            // Punch markers can only be deleted here, slot 1 the one flagged 0x4000 and any other
            // slot the one flagged 0x2000. MemoryUpdate disables load and store for this kind to
            // match.
            if (mode == -1)
                if (PlayListEntry* m = PunchMarker(pi, slot == 1 ? 0x4000 : 0x2000)) {
                    DeleteMarker(pi, m);
                    DrawTimeRulers(pi);
                }
            break;
        default: break;
    }
}
void MemoryUpdate(ProjektInfo*, ui::CmdUI* cmd) {
    int32_t kind = -1, slot = -1;
    MemoryContext(&kind, &slot);
    // Kind 23 lies inside the range but has no case in Memory, so it is left out.
    bool on = kind >= 19 && kind <= 25 && kind != 23;
    if ((kind == 21 || kind == 22) && !g_MixerSnapshots) on = false;
    if (kind == 25 && cmd->id != kCmdMemoryDelete) on = false;
    cmd->Enable(on);
}

// Id 39734 belongs to the table row but has no bit. Its 0 makes the update function disable the
// item, and toggling with it would change nothing.
uint32_t OptionBit(UINT id) {
    switch (id) {
        case 39733: return 0x1;
        case 39735: return 0x20;
        case 39736: return 0x40;
        case 39737: return 0x2000;
        case 39738: return 0x1000;
        case 39739: return 0x8000;
        case 39740: return 0x4000;
        default: return 0;
    }
}
// These three options exist for state snapshots (kind 19) only; with kind 20 they get no word and
// are disabled.
bool StateOnlyOption(UINT id) { return id == 39733 || id == 39735 || id == 39736; }
// The view's live words: they go back into the settings at exit.
uint32_t* DocWindowFamilyOptionWord(UINT id) {
    int32_t kind = -1, slot = -1;
    MemoryContext(&kind, &slot);
    if (kind == 19) return &ViewSettings.vs_StatusStoreFlags;
    if (kind == 20 && !StateOnlyOption(id)) return &ViewSettings.vs_ZoomStatusStoreFlags;
    return nullptr;
}
void Option(ProjektInfo*, UINT id) {
    // The same bits are used in two separate words, so an option set for states leaves the one for
    // zooms alone.
    if (uint32_t* w = DocWindowFamilyOptionWord(id)) *w ^= OptionBit(id);
}
void DocWindowFamilyOptionUpdate(ProjektInfo*, ui::CmdUI* cmd) {
    uint32_t* w = OptionBit(cmd->id) ? DocWindowFamilyOptionWord(cmd->id) : nullptr;
    cmd->Enable(w != nullptr);
    cmd->SetCheck(w && (*w & OptionBit(cmd->id)));
}

// ---- grab zone, windows, folders ----

// Ids 33347 and 33348 are the upper and lower strip: zones 2 and 1.
int32_t GrabZoneOf(UINT id) {
    // The order must follow the ids 33346 to 33350: 33349 is index 3 and gives kZoneNowhere.
    const int32_t zones[] = {kZoneAll, kZoneUpperStrip, kZoneLowerStrip, kZoneNowhere, kZoneMiddle};
    // There is no bounds test, so callers must pass an id of that range, as the table row does.
    return zones[id - kCmdGrabAll];
}
void Grab(ProjektInfo*, UINT id) { ObjectToolSettings.ots_MoveZone = GrabZoneOf(id); }
void GrabUpdate(ProjektInfo*, ui::CmdUI* cmd) { cmd->SetRadio(ObjectToolSettings.ots_MoveZone == GrabZoneOf(cmd->id)); }

void HideWaves(ProjektInfo*, UINT) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* p = FromNode<ProjektInfo>(n);
        // Hides wave windows and views; the window of a kProjektVip project that is not a view
        // stays.
        if (p->pi_Window && (p->pi_Kind == kProjektWave || DocWindowFamilyIsView(p)))
            svc::windows::ShowProjektWindow(p, SW_HIDE);
    }
    if (ProjektInfo* clip = GetClipProject(2); clip && clip->pi_Window) svc::windows::ShowProjektWindow(clip, SW_HIDE);
    // Comes last, after the hiding, and only if the played project still has a window and is still
    // open.
    if (PlayProject && PlayProject->pi_Window && IsProjektOpen(PlayProject)) ActivateProjekt(PlayProject, 0);
}

void Explorer(ProjektInfo*, UINT id) {
    std::string folder = id == kCmdExplorerHd ? Settings.HDDirectory : Settings.RamDirectory;
    // An empty setting opens nothing; it must be caught here, since back() on an empty string is
    // undefined.
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    ui::OpenFolder(folder.c_str());
}

void CloseProject(ProjektInfo* pi, UINT) { CloseProjekt(pi, 1); }
void Activate(ProjektInfo* pi, UINT) { ActivateProjekt(pi, 2); }
void AutoMarker(ProjektInfo* pi, UINT) { SetMarkerAtCursor(pi, -1, PlaybackRunning, 0); }

void SaveTemplate(ProjektInfo* pi, UINT) {
    if (!DocWindowFamilyIsVip(pi) || DocWindowFamilyIsView(pi)) return;
    // The user's own templates: the shipped ones beside the program are read-only.
    const std::string folder = plat::DataFolder() + "Templates";
    std::error_code ec;
    // With the error code given, a failure does not throw, and a folder that already exists is no
    // error. On failure the project's folder is left unchanged.
    std::filesystem::create_directories(folder, ec);
    if (ec) return;
    // The target folder is put into the project before SaveProjectAs runs; snprintf keeps the text
    // within the array and terminated.
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
    SaveProjectAs(pi, 0, nullptr);
}
void SaveTemplateUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(DocWindowFamilyIsVip(pi) && !DocWindowFamilyIsView(pi)); }

// Only the popup row has a claim function, because its ids mean something only while a fitting
// popup is in the context. The NoAction rows at the end keep their ids answered here but disabled.
const DocCommandEntry kDocWindowFamilyEntries[] = {
    {kCmdZoom240, kCmdZoom240, Zoom240, nullptr},
    {kCmdZoomSetupFirst, kCmdZoomSetupLast, ZoomSetupCommand, nullptr},
    {kCmdLocatorFirst, kCmdLocatorLast, Locator, LocatorUpdate},
    {kCmdPopupFirst, kCmdPopupLast, PopupRun, PopupUpdate, false, PopupClaims},
    {kCmdMemoryLoad, kCmdMemoryDelete, Memory, MemoryUpdate},
    {kCmdOptionFirst, kCmdOptionLast, Option, DocWindowFamilyOptionUpdate},
    {kCmdGrabAll, kCmdGrabLast, Grab, GrabUpdate, true},
    {kCmdHideWaves, kCmdHideWaves, HideWaves, nullptr, true},
    {kCmdLanguageEnglish, kCmdLanguageGerman, NoAction, Disabled, true},
    {kCmdExplorerHd, kCmdExplorerRam, Explorer, nullptr, true},
    {kCmdCloseProject, kCmdCloseProject, CloseProject, nullptr},
    {kCmdActivate, kCmdActivate, Activate, nullptr},
    {kCmdAutoMarker, kCmdAutoMarker, AutoMarker, nullptr},
    {kCmdTemplate, kCmdTemplate, SaveTemplate, SaveTemplateUpdate},
    {33503, 33503, DocWindowFamilyHookRun, DocWindowFamilyHookUpdate},  // the EDL writer
    // No action of their own.
    {33540, 33540, NoAction, Disabled},
    {33542, 33542, NoAction, Disabled},
    {33906, 33911, NoAction, Disabled},
    {33548, 33549, NoAction, Disabled},
    {33568, 33570, NoAction, Disabled},
    {33663, 33666, NoAction, Disabled},
};

}  // namespace

DocCommandTable WindowFamilyCommands() { return {std::begin(kDocWindowFamilyEntries), std::end(kDocWindowFamilyEntries)}; }

// Passing null takes the hook away again, and the mixer memories go back to disabled.
void SetMixerSnapshotHook(MixerSnapshotHook hook) { g_MixerSnapshots = hook; }

void DispatchPopupItem(ProjektInfo* pi, int32_t n) {
    // One choice per popup: the ids serve other menus again afterwards.
    const PopupContext popup = std::move(g_Popup);
    // A moved-from object has no defined content, so a fresh one is assigned. It happens before
    // the work below, so a popup context set up by that work is not wiped out.
    g_Popup = PopupContext{};
    switch (popup.kind) {
        case 0:
            // The list holds at most 200 positions while the ids reach 599.
            if (n >= 0 && size_t(n) < std::min(popup.positions.size(), kMaxPositions))
                GotoPositionInActivePane(pi, popup.positions[size_t(n)]);
            break;
        case 1: case 2: {
            // The project the popup was opened for may have been closed meanwhile. It is used only
            // while still open; otherwise the command's own project takes its place.
            ProjektInfo* history = popup.project && IsProjektOpen(popup.project) ? popup.project : pi;
            // This call takes a command id, not an index, so the base is added back: item 3 goes
            // on as 34603. Kind 2 is the redo side.
            ApplyUndoHistoryItem(history, popup.kind == 2, kCmdPopupFirst + UINT(n));
            break;
        }
        case kPopupMixerPresets:
            mixer::ApplyMixerSetupPresetNumber(popup.project && IsProjektOpen(popup.project) ? popup.project : pi, n);
            break;
        case kPopupAnalyzerPresets:
            // Splits the number range at the same place as PopupUpdate: the first palette item
            // becomes palette 0.
            if (n < kAnalyzerPaletteFirst) LoadVisuPresetByIndex(n);
            else SetVisuPaletteByIndex(n - kAnalyzerPaletteFirst);
            break;
        case kPopupProjectSkins: case kPopupConsoleSkins:
            controls::EnumSkinFolders(nullptr, n, PopupSkinKind(popup.kind), 1, nullptr);
            break;
        case 29:
            if (GetCurrentTrack(pi) >= 0) InvalidateProjectWindow(pi, 1);
            break;
        case kPopupSurroundPresets: {
            // The strip's project and track, not whichever document took the command.
            ProjektInfo* owner = popup.project && IsProjektOpen(popup.project) ? popup.project : pi;
            // A negative slot means no track was named; the current track is then looked up in the
            // owner, not in pi, so that project and track belong together.
            mixer::LoadSurroundPresetByIndex(owner, popup.slot >= 0 ? popup.slot : GetCurrentTrack(owner), n);
            break;
        }
        case kPopupInstrumentOutputs: {
            ProjektInfo* owner = popup.project && IsProjektOpen(popup.project) ? popup.project : pi;
            svc::effectsui::ToggleInstrumentOutput(owner, n);
            break;
        }
        case kPopupTrackFxSlot: case kPopupMasterFxSlot: case kPopupOutputInstruments:
            svc::effectsui::RunFxSlotPopupItem(popup.project && IsProjektOpen(popup.project) ? popup.project : pi,
                                               popup.kind, popup.slot, n);
            break;
        default: break;
    }
}

void RecallOrStoreZoomSetup(int32_t index, ProjektInfo* pi, bool store) {
    // Rejects a wrong index outright; otherwise the clamp in ZoomSetup would quietly overwrite the
    // first or last set-up.
    if (!pi || index < 0 || index > 3) return;
    if (!store) {
        SetZoomSeconds(pi, *ZoomSetup(index));
        return;
    }
    PaneView* pv = ActivePaneView(pi);
    // One operand is widened before the subtraction, so the difference is formed in 64 bits.
    // Without an active pane the question starts at 0.
    int64_t samples = pv ? int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart : 0;
    if (!svc::editui::AskTimeValue(pi, &samples, kStrSaveZoom, kMaxZoomSamples)) return;
    // Holds the entered length within the limits: 4 samples become 10.
    samples = std::clamp<int64_t>(samples, kMinZoomSamples, kMaxZoomSamples);
    // The set-up is kept in seconds, so it fits projects of any rate: 441000 samples at 44100 give
    // 10. The max keeps a rate of 0 from dividing by zero.
    const double seconds = double(samples) / double(std::max(1, pi->pi_Rate));
    *ZoomSetup(index) = float(seconds);
    char text[128];
    std::snprintf(text, sizeof text, GetResString(kStrZoomSaved, "Save Zoom Level %d  with %.3f sec"), index + 1,
                  seconds);
    svc::app::SetStatusText(0, text, 0x20000);
}
