// CD mastering, bouncing, sample formats, the float exports and the generators. The CD writer,
// TOC dialogs, generators and outside programs run through their hooks.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "core/PlayListEntry.h"
#include "core/Lists.h"
#include "app/doc/DocCommands.h"
#include "app/doc/DocFamilies.h"
#include "app/doc/CommandHooks.h"
#include "app/settings/ProgramSettings.h"
#include "cd/CdMarkers.h"
#include "cd/RangeBounce.h"
#include "controls/services/EditUiService.h"
#include "controls/services/EffectsUiService.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/WindowsService.h"
#include "ui/edit/EffectDispatcher.h"
#include "engine/devices/AsioHost.h"
#include "engine/mixdown/MixdownProject.h"
#include "project/Convert.h"
#include "project/WavWrite.h"
#include "view/HeaderLabels.h"
#include "view/Redraw.h"
#include "view/ViewSetup.h"

namespace {

enum : UINT {
    kCmdTrackMarker = 33150, kCmdSubIndex = 33151, kCmdPauseMarker = 33160, kCmdEndMarker = 33875,
    kCmdRemoveIndex = 33155, kCmdRemoveAll = 33157, kCmdIndicesOnEdges = 33156, kCmdPauseOnEnds = 33637,
    kCmdTimeOffset = 33635, kCmdNoCrossfadeIndices = 33704, kCmdTrackOneBase = 33706, kCmdArrangeMode = 33583,
    kCmdMakeCd = 33183,
    kCmdBounce16 = 33172, kCmdBounceFloat = 33267, kCmdTo16 = 33262, kCmdToFloat = 33263, kCmdFloat16 = 33509,
    kCmdFloat24 = 33511, kCmdAiffMenu = 33559,
};
constexpr int32_t kStrCreateMarker = 574, kDocCdFamilyStrRemoveMarker = 573, kStrTimeBeforeEdge = 1027;
// kPauseOnEnds is a bit of Settings.Flags2, the other two are bits of Settings.Flags3; OptionWord
// and DocCdFamilyOptionBit keep each bit with its word.
constexpr uint32_t kPauseOnEnds = 0x20000000, kNoCrossfadeIndices = 0x1000, kTrackOneBase = 0x4000;
constexpr uint32_t kCrossfadeEditorMode = 0x20000;

bool DocCdFamilyIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
// The two ends of the range may be stored in either order, so the smaller one is the start: left
// 500 and right 200 give 200. pi must not be null.
int32_t DocCdFamilyRangeStart(const ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

// A hook without a run function counts as no hook, so callers test one pointer and may then call
// run directly.
const CommandHook* Hook(UINT id) {
    const CommandHook* h = FindCommandHook(id);
    return h && h->run ? h : nullptr;
}
void HookRun(ProjektInfo*, UINT id) {
    if (const CommandHook* h = Hook(id)) h->run(id);
}
void HookUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const CommandHook* h = Hook(cmd->id);
    // enabled must answer exactly 1; any other value, nonzero ones included, disables the item.
    // Without an enabled function the hook's presence is enough.
    bool on = h != nullptr && (!h->enabled || h->enabled(cmd->id) == 1);
    switch (cmd->id) {
        // These ids also need a VIP that is not showing its wave view, whatever their hook
        // answers.
        case 33153: case 33173: case 33154: on = on && DocRuleHolds(pi, DocRule::kVipEdit); break;
        default: break;
    }
    cmd->Enable(on);
    if (h && h->checked) cmd->SetCheck(h->checked(cmd->id) != 0);
}
void DocCdFamilyVipEditRule(ProjektInfo* pi, ui::CmdUI* cmd) { ApplyDocRule(pi, DocRule::kVipEdit, cmd); }

// ---- CD markers ----

int32_t MarkerKindOf(UINT id) {
    switch (id) {
        case kCmdTrackMarker: return 0;
        case kCmdSubIndex: return 1;
        case kCmdPauseMarker: return 2;
        // Of the ids the table sends to SetMarker only kCmdEndMarker is left here, so 3 is the end
        // marker's kind.
        default: return 3;
    }
}

void SetMarker(ProjektInfo* pi, UINT id) {
    PlayListEntry* made = nullptr;
    SetCdMarker(pi, MarkerKindOf(id), "", DocCdFamilyRangeStart(pi), 0, 1, 0, 1, &made);
    // made stays null unless SetCdMarker hands back a marker. Without one the project is
    // unchanged, so neither the edit count nor the undo list may grow.
    if (!made) return;
    ++pi->pi_EditCount;
    CreateUndoProjekt(pi, kStrCreateMarker, 0, 0);
}

// The current marker must be selected and lie exactly on the start of the range; one sample beside
// it does not count. The command and its menu state both ask here, so they agree.
bool SelectedMarkerAtCursor(ProjektInfo* pi) {
    const PlayListEntry* m = pi->pi_CurrentMarker;
    return m && (m->ple_Flags & kPleSelected) && m->ple_SourceStart == DocCdFamilyRangeStart(pi);
}
void RemoveIndex(ProjektInfo* pi, UINT) {
    if (SelectedMarkerAtCursor(pi)) DeleteSelectedCdMarker(pi);
}
void RemoveIndexUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(SelectedMarkerAtCursor(pi)); }

void RemoveAll(ProjektInfo* pi, UINT) {
    // Without this test an empty project would still get a higher edit count and an undo step that
    // undoes nothing.
    if (CountCdMarkers(pi, 0) <= 0) return;
    RemoveAllCdMarkers(pi);
    ++pi->pi_EditCount;
    RedrawProjectWindow(pi, nullptr, 0);
    CreateUndoProjekt(pi, kDocCdFamilyStrRemoveMarker, 0, 0);
}
void RemoveAllUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(CountCdMarkers(pi, 0) > 0); }

void IndicesOnEdges(ProjektInfo* pi, UINT) {
    if (DocCdFamilyIsVip(pi)) SetCdMarkersOnObjectEdges(pi);
}

// Each id but kCmdPauseOnEnds falls through to Flags3, and in DocCdFamilyOptionBit to
// kTrackOneBase. A new option therefore has to be added to both functions, or it would flip the
// track base.
int32_t* OptionWord(UINT id) {
    return id == kCmdPauseOnEnds ? &Settings.Flags2 : &Settings.Flags3;
}
uint32_t DocCdFamilyOptionBit(UINT id) {
    return id == kCmdPauseOnEnds ? kPauseOnEnds : id == kCmdNoCrossfadeIndices ? kNoCrossfadeIndices : kTrackOneBase;
}
// Exclusive-or flips the one bit and keeps the rest: Flags3 at 0x4000 becomes 0x5000 through
// kCmdNoCrossfadeIndices, and 0x4000 again the next time.
void ToggleOption(ProjektInfo*, UINT id) {
    *OptionWord(id) = int32_t(uint32_t(*OptionWord(id)) ^ DocCdFamilyOptionBit(id));
    // The view settings hold their own Flags3, which would keep the old options if it were not
    // refreshed here. After a Flags2 toggle this copies an unchanged word.
    ViewSettings.vs_Flags3 = uint32_t(Settings.Flags3);  // the view's copy
}
void OptionUpdate(ProjektInfo*, ui::CmdUI* cmd) {
    cmd->SetCheck((uint32_t(*OptionWord(cmd->id)) & DocCdFamilyOptionBit(cmd->id)) != 0);
}

void TimeOffset(ProjektInfo* pi, UINT) {
    // AskTimeValue works on a 64-bit copy; the setting is written back only when it answers
    // nonzero, so a refused entry leaves the old offset in place.
    int64_t value = Settings.CDAutoTimeOffset;
    if (svc::editui::AskTimeValue(pi, &value, kStrTimeBeforeEdge, INT32_MAX)) Settings.CDAutoTimeOffset = int32_t(value);
}

void ArrangeMode(ProjektInfo* pi, UINT) {
    if (DocCdFamilyIsVip(pi)) pi->pi_State ^= kPsCdArrange;
}
// The rule decides whether the item is enabled, the project's own state bit gives the check mark.
// pi must not be null, although the rule alone would accept that.
void ArrangeModeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    ApplyDocRule(pi, DocRule::kVipEdit, cmd);
    cmd->SetCheck((pi->pi_State & kPsCdArrange) != 0);
}

// ---- the monitoring bracket and the work inside it ----

void MakeCd(ProjektInfo* pi, UINT id) {
    const CommandHook* h = Hook(id);
    // Leaves before the guard and the driver call, so a command without a hook disturbs neither
    // monitoring nor ASIO.
    if (!h) return;
    // The guard lives to the end of the function and so spans the whole run of the hook; the ASIO
    // driver is closed inside it, before the hook starts.
    ReopenMonitoringGuard monitoring(pi);
    IO_CloseAsioDriver();
    h->run(id);
}
void MakeCdUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(Hook(cmd->id) && !(pi->pi_State & kCrossfadeEditorMode)); }

void Bounce(ProjektInfo* pi, UINT id) {
    if (id == kCmdBounce16 && !RequireVirtualProject(pi)) return;
    ReopenMonitoringGuard monitoring(pi);
    // Bit 0x10 is cleared before the bounce reads the settings and is not put back afterwards, so
    // the change outlasts this command.
    Settings.Flags &= ~0x10;
    // The second argument picks the format: 0 for the 16-bit bounce, 1 for float.
    BounceRangeInternal(pi, id == kCmdBounce16 ? 0 : 1, 0, nullptr, 0, -1, nullptr);
    svc::windows::ShowProjektWindow(pi, SW_SHOW);
}
// One object on any track is enough; tracks with an empty play list are passed over. pi must not
// be null.
bool HasObjects(ProjektInfo* pi) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        if (ListFirst(&FromNode<SampleInfo>(t)->si_PlayList)) return true;
    return false;
}
void Bounce16Update(ProjektInfo* pi, ui::CmdUI* cmd) {
    // The order matters: the VIP test also catches a null project before HasObjects reads its
    // tracks. The rule at the end adds that the wave view must not be showing.
    cmd->Enable(!RecordingRunning && DocCdFamilyIsVip(pi) && HasObjects(pi) && DocRuleHolds(pi, DocRule::kVipEdit));
}

void SampleFormat(ProjektInfo* pi, UINT id) {
    if (!RequireWaveProject(pi)) return;
    ConvertProjectBits(pi, id == kCmdTo16 ? 0 : 1, nullptr, nullptr, 1);
}
void SampleFormatUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    // The first track's bit depth stands for the whole project. 32 bits offer only the conversion
    // to 16, 16 bits only the one to float, and a depth such as 24 offers neither; an empty
    // project offers nothing.
    const SampleInfo* first = pi->pi_Kind == kProjektWave && pi->pi_Length > 0 ? FirstTrack(pi) : nullptr;
    cmd->Enable(first && (cmd->id == kCmdTo16 ? first->si_Bits == 32 : first->si_Bits == 16));
}

// The table sends the whole range 33509 to 33511 here: 33509 gives 16 bits, 33511 gives 24, and
// 33510, which has no name of its own, gives 20.
void FloatExport(ProjektInfo* pi, UINT id) { ExportFloatToWav(pi, id == kCmdFloat16 ? 16 : id == kCmdFloat24 ? 24 : 20, nullptr); }
void FloatExportUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const SampleInfo* first = pi->pi_Kind == kProjektWave ? FirstTrack(pi) : nullptr;
    // A wave project needs 32-bit samples. A VIP passes at any depth, because ExportFloatToWav
    // mixes it down to a temporary project first.
    cmd->Enable((first && first->si_Bits == 32) || DocCdFamilyIsVip(pi));
}

// The stereo enhancer needs stereo material and no recording.
constexpr UINT kCmdStereoEnhancer = 33323;
void StereoEnhancer(ProjektInfo* pi, UINT) { svc::effectsui::RunEffectCommand(pi, 200, 0, 36, nullptr); }
void StereoEnhancerUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    bool on = false;
    if (!RecordingRunning && svc::effectsui::IsEffectAvailable(200)) {
        if (pi->pi_Kind == kProjektWave) {
            const SampleInfo* first = FirstTrack(pi);
            // Two or more tracks count as stereo material even when each is mono; a single track
            // must have two channels itself. State bit 0x10 rules the project out either way.
            on = !(pi->pi_State & 0x10) && (TrackCount(pi) > 1 || (first && first->si_Channels == 2));
        } else if (DocCdFamilyIsVip(pi) && (pi->pi_State & kPsVipView)) {
            // A VIP in its wave view is judged by the wave it shows, not by the selected objects.
            const ProjektInfo* wave = ViewedWave(pi);
            const SampleInfo* first = wave ? FirstTrack(const_cast<ProjektInfo*>(wave)) : nullptr;
            on = first && first->si_Channels == 2;
        } else if (DocCdFamilyIsVip(pi)) {
            int32_t selected = 0;
            bool allAudio = true;
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
                for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
                    const PlayListEntry* o = FromNode<PlayListEntry>(n);
                    if (!(o->ple_Flags & kPleSelected)) continue;
                    ++selected;
                    // One selected object that is MIDI or has no source turns the answer off for
                    // good, however many audio objects are selected with it.
                    allAudio = allAudio && o->ple_PI && (o->ple_PI->pi_Format & 0xF) != kSdkMidi;
                }
            // allAudio starts true, so the count is needed to keep an empty selection from
            // enabling the item.
            on = selected > 0 && allAudio;
        }
    }
    cmd->Enable(on);
}

// Each row names the first and last id it covers, both included, then the function that runs the
// command and the one that updates its menu item, which may be null.
const DocCommandEntry kCdEntries[] = {
    {kCmdTrackMarker, kCmdSubIndex, SetMarker, nullptr},
    {kCmdPauseMarker, kCmdPauseMarker, SetMarker, nullptr},
    {kCmdEndMarker, kCmdEndMarker, SetMarker, nullptr},
    {kCmdRemoveIndex, kCmdRemoveIndex, RemoveIndex, RemoveIndexUpdate},
    {kCmdRemoveAll, kCmdRemoveAll, RemoveAll, RemoveAllUpdate},
    {kCmdIndicesOnEdges, kCmdIndicesOnEdges, IndicesOnEdges, DocCdFamilyVipEditRule},
    {kCmdPauseOnEnds, kCmdPauseOnEnds, ToggleOption, OptionUpdate},
    {kCmdNoCrossfadeIndices, kCmdNoCrossfadeIndices, ToggleOption, OptionUpdate},
    {kCmdTrackOneBase, kCmdTrackOneBase, ToggleOption, OptionUpdate},
    {kCmdTimeOffset, kCmdTimeOffset, TimeOffset, nullptr},
    {kCmdArrangeMode, kCmdArrangeMode, ArrangeMode, ArrangeModeUpdate},
    {kCmdMakeCd, kCmdMakeCd, MakeCd, MakeCdUpdate},
    // The CD writer's dialogs.
    {33159, 33159, HookRun, HookUpdate},  // pause time
    {33174, 33174, HookRun, HookUpdate},  // start pause time
    {33153, 33154, HookRun, HookUpdate},  // save TOC, edit TOC
    {33171, 33171, HookRun, HookUpdate},
    {33173, 33173, HookRun, HookUpdate},
    {33535, 33535, HookRun, HookUpdate},
    {39756, 39756, HookRun, HookUpdate},
    {33377, 33378, HookRun, HookUpdate},
    {33381, 33381, HookRun, HookUpdate},
};

const DocCommandEntry kRenderEntries[] = {
    {kCmdBounce16, kCmdBounce16, Bounce, Bounce16Update},
    {kCmdStereoEnhancer, kCmdStereoEnhancer, StereoEnhancer, StereoEnhancerUpdate},
    {kCmdBounceFloat, kCmdBounceFloat, Bounce, DocCdFamilyVipEditRule},
    {kCmdTo16, kCmdToFloat, SampleFormat, SampleFormatUpdate},
    {kCmdFloat16, kCmdFloat24, FloatExport, FloatExportUpdate},
    // AIFF exports, generators, DSP dialogs and the TOC printer.
    {33560, 33561, HookRun, HookUpdate},
    {33279, 33279, HookRun, HookUpdate},
    {33636, 33636, HookRun, HookUpdate},
    {1559, 1559, HookRun, HookUpdate},
    {1562, 1563, HookRun, HookUpdate},
    {33204, 33204, HookRun, HookUpdate},
};

}  // namespace

// The arrays are static, so the pointers in the returned table stay valid for the whole run.
DocCommandTable CdFamilyCommands() { return {std::begin(kCdEntries), std::end(kCdEntries)}; }
DocCommandTable RenderFamilyCommands() { return {std::begin(kRenderEntries), std::end(kRenderEntries)}; }

int32_t ExportFloatToWav(ProjektInfo* pi, int32_t bits, const char* path) {
    if (!pi) return 0;
    // Declared before all further work, so it is destroyed last on every path below, for a VIP
    // only after the temporary mixdown has been closed.
    ReopenMonitoringGuard monitoring(pi);
    if (!DocCdFamilyIsVip(pi)) return ExportFloatAsPcm(pi, bits, path);
    ProjektInfo* temp = MixdownVipToTemp(pi, 1);
    if (!temp) return 0;
    // Sized like pi_Name itself, so the temporary project's name is saved without being cut.
    char name[sizeof temp->pi_Name];
    std::snprintf(name, sizeof name, "%s", temp->pi_Name);
    // The export sees the VIP's name instead of the temporary one. The saved name goes back before
    // CloseTempMixdown, so the project is closed under the name it was made with.
    std::snprintf(temp->pi_Name, sizeof temp->pi_Name, "%s", pi->pi_Name);
    const int32_t done = ExportFloatAsPcm(temp, bits, path);
    std::snprintf(temp->pi_Name, sizeof temp->pi_Name, "%s", name);
    // Runs whether or not the export succeeded; the result was kept beforehand because temp must
    // not be used after this.
    CloseTempMixdown(temp);
    return done;
}
