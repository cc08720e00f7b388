// The Edit and Effects menus of a project window: clip, range edits, destructive processing
// and the offline effects.
#include <algorithm>

#include "app/doc/DocCommands.h"
#include "app/doc/DocEditInternal.h"
#include "cd/CdMarkers.h"
#include "controls/FormatDialogs.h"
#include "controls/services/EditUiService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/ObjectNudge.h"
#include "edit/Clip.h"
#include "edit/Destructive.h"
#include "edit/Navigation.h"
#include "edit/ObjectCommands.h"
#include "edit/RangeEdit.h"
#include "edit/RemoveUnused.h"
#include "edit/TrackEdit.h"
#include "ui/edit/EffectDispatcher.h"
#include "engine/playback/Transport.h"
#include "ui/engine/BounceDialog.h"
#include "platform/ui/Menu.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/Redraw.h"

namespace {

using namespace docedit;

constexpr int32_t kStrNoObjects = 21250, kStrUsedByVip = 21257, kStrDeleting = 21378;
constexpr int32_t kEnvelopes = 20;

// These helpers dereference pi directly, and the handlers below depend on them, so every entry in
// the table needs a valid project.
bool IsWave(const ProjektInfo* pi) { return pi->pi_Kind == kProjektWave; }
bool DocEditClipIsVip(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip; }

void Redraw(ProjektInfo* pi) { RedrawProjectWindow(pi, nullptr, 0); }

void Copy(ProjektInfo* pi, UINT, int) {
    if (IsWave(pi)) CopyRangeToClip(pi);
    else if (DocEditClipIsVip(pi)) CopyTracksToClip(pi, 0, nullptr, 0);
}
void CopyUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(CanCopyRange(pi)); }

void Cut(ProjektInfo* pi, UINT id, int) {
    if (IsWave(pi)) {
        if (CanEditDestructively(pi, true, false)) CutToClip(pi, 15);
    } else if (DocEditClipIsVip(pi)) {
        // 33799 always cuts with 18, which is 2 plus 0x10, the bit DeleteOnVip treats as ripple.
        // 57635 gets it only while the object mode ripples.
        CutTracks(pi, 0, id == 33799 || ObjectModeRipples(pi) ? 18 : 2);
    }
    Redraw(pi);
}
void CutUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(CanCutRange(pi)); }

// A VIP's Delete: envelope points first, then a selected marker, then the range or the objects,
// whichever the user chose last.
void DeleteOnVip(ProjektInfo* pi, int32_t commandFlags) {
    int32_t points = 0;
    // Runs through all envelopes before the sum is tested, so one Delete clears the selected
    // points of several envelopes together and leaves markers, range and objects alone.
    for (int32_t i = 0; i < kEnvelopes; ++i) points += DeleteSelectedEnvelopePoints(pi, i);
    if (points) return;
    if (DeleteSelectedCdMarker(pi)) return;
    const MarkedRange& r = pi->pi_RangeInfo;
    const bool ripple = ObjectModeRipples(pi);
    // A marked range wins when no object is selected, when it was changed after the selection, or
    // in a view. Otherwise the selected objects are deleted.
    const bool onRange = r.ri_Left != r.ri_Right &&
                         (!AnySelectedObject(pi, false, false) || RangeChangedAfterObjectSelection(pi) ||
                          (pi->pi_State & kPsVipView));
    if (onRange) {
        // Keeps bits 2 and 0x10 of the command. 33798 passes 0x12 and keeps it; 32804 passes 0x22,
        // is left with 2, and gains 0x10 below only if the object mode ripples.
        int32_t flags = commandFlags & 0x12;
        if (ripple && (commandFlags & 0x20)) flags |= 0x10;
        // For a range starting at or after the last object's end. With a start of 5000 and a last
        // end of 4000, flags of 2 become 0x92, and bit 0x80 then lets the deletion run even
        // without a start channel.
        if (std::min(r.ri_Left, r.ri_Right) >= GetLastObjectEnd(pi, 0)) flags |= 0x90;
        if (r.ri_StartChannel >= 0 || (flags & 0x80)) {
            DeleteTracksOrRange(pi, 0, flags);
            return;
        }
    }
    // Also reached with a marked range that has no start channel and begins before the last
    // object's end; the selected objects are then deleted instead.
    const bool rippleDelete = (commandFlags & 0x10) || ((commandFlags & 0x20) && ripple);
    ObjectOpInRange(pi, rippleDelete ? kOpDeleteSelected2 : kOpDeleteSelected);
}

void Delete(ProjektInfo* pi, UINT id, int) {
    // 18 contains 0x10, which ripples in any mode. 34 contains 0x20, which ripples only when the
    // object mode does.
    const int32_t flags = id == 33798 ? 18 : 34;
    if (IsWave(pi)) {
        if (!CanEditDestructively(pi, true, false)) return;
        // In a wave an empty range means the selected marker is the target; with a range marked,
        // markers are not considered.
        if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) DeleteSelectedCdMarker(pi);
        else DeleteRange(pi, kStrDeleting, 1);
    } else if (DocEditClipIsVip(pi)) {
        DeleteOnVip(pi, flags);
    }
    Redraw(pi);
}

void Extract(ProjektInfo* pi, UINT, int) {
    // Waves and views must pass the read-only and MIDI checks; an ordinary VIP goes straight to
    // ExtractRange.
    if ((IsWave(pi) || (pi->pi_State & kPsVipView)) && !CanEditDestructively(pi, true, true)) return;
    ExtractRange(pi);
    Redraw(pi);
}

void ExtractUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(IsWave(pi) && CanCutRange(pi)); }

void Paste(ProjektInfo* pi, UINT id, int) {
    if (IsWave(pi)) {
        if (CanEditDestructively(pi, true, false)) PasteClip(pi, 1, 1, 1);
    } else if (DocEditClipIsVip(pi)) {
        PasteTracks(pi, 0, id == 33797 || ObjectModeRipples(pi) ? 16 : 0);
    }
    Redraw(pi);
}
// The null cmd makes EnableForClip return its answer without touching the item. Enable is then
// called here directly, so the result applies even when the update rules are switched off.
void ClipUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(EnableForClip(pi, nullptr)); }

void Overwrite(ProjektInfo* pi, UINT, int) {
    if (IsWave(pi)) {
        if (RequireEditableWaveProject(pi, false)) OverwriteWithClip(pi);
    } else if (DocEditClipIsVip(pi)) {
        // Flags are 0 even when the object mode ripples, which is where this differs from Paste.
        PasteTracks(pi, 0, 0);
        Redraw(pi);
    }
}
void OverwriteUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    ProjektInfo* clip = GetClipProject(1);
    cmd->Enable(IsWave(pi) ? DocRuleHolds(pi, DocRule::kEditableWave) && clip && clip->pi_Length > 0 : EnableForClip(pi, nullptr));
}

void MixClip(ProjektInfo* pi, UINT, int) {
    if (RequireEditableWaveProject(pi, false)) MixWithClip(pi);
}

void CrossfadeClip(ProjektInfo* pi, UINT, int) {
    if (!RequireEditableWaveProject(pi, false)) return;
    ContinueProcessing = 1;
    CrossfadeWithClip(pi, pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    ContinueProcessing = 1;
}

// Paired with the always disabled update in entry 32920: the id is known to the table but has no
// effect.
void Never(ProjektInfo*, UINT, int) {}
void DocEditClipDisabled(ProjektInfo*, ui::CmdUI* cmd) { cmd->Enable(false); }

void SetZero(ProjektInfo* pi, UINT, int) {
    if (!RequireEditableWaveProject(pi, true) || !IsWave(pi)) return;
    // Playback is stopped before the samples it may be reading are changed.
    StopPlay(0);
    ZeroRange(pi, 0);
    Redraw(pi);
}
// Update handlers ask DocRuleHolds; RequireEditableWaveProject would put up a message box on a
// refusal during a menu update.
void EditableWave(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(DocRuleHolds(pi, DocRule::kEditableWave)); }
void EditableWaveOrView(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(DocRuleHolds(pi, DocRule::kEditableWaveOrView)); }

void DocEditClipStripSilence(ProjektInfo* pi, UINT, int) {
    // Both filters are off, so selected MIDI objects and objects without a source count too. A
    // failed rule and an empty selection give the same message.
    if (DocRuleHolds(pi, DocRule::kVipEdit) && AnySelectedObject(pi, false, false)) svc::editui::StripSilence(pi);
    else ShowMessageId(kStrNoObjects, kMbOk);
}
void VipEditUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(DocRuleHolds(pi, DocRule::kVipEdit)); }

// Processing through the view's handlers, after the check; a wave view where marked.
template <bool acceptView>
void Process(ProjektInfo* pi, UINT id, int code) {
    // acceptView is a template argument so that both variants keep the plain handler signature
    // used in the table.
    if (RequireEditableWaveProject(pi, acceptView)) RouteToView(pi, id, code);
}

void HalveSampleData(ProjektInfo* pi, UINT, int) {
    if (DocEditClipIsVip(pi)) {
        // Checks the sources of all objects, selected or not, and shows its own message on
        // refusal.
        if (!RequireNoReadOnlySources(pi)) return;
        StopPlay(0);
        HalveVipSampleData(pi);
    } else if (IsWave(pi) && CanEditDestructively(pi, true, false)) {
        // Refused before playback is stopped, so the attempt does not interrupt anything.
        if (IsProjektInUse(pi)) return (void)ShowMessageId(kStrUsedByVip, kMbOk);
        StopPlay(0);
        HalveWaveSampleData(pi);
    }
    Redraw(pi);
}

// A view's wave goes through the bouncing dialog's "Save in new Format" form.
void SaveViewInNewFormat(ProjektInfo* view) {
    // The guard has to be a named object: it lives until the function returns and so spans the
    // dialog, whereas a temporary would be destroyed before the dialog opened.
    ReopenMonitoringGuard monitoring(view);
    RunBounceDialog(view, 1);
}

void BitResolution(ProjektInfo* pi, UINT, int) {
    if (!RequireEditableWaveProject(pi, true)) return;
    // Must come before the wave test, because a view is of VIP kind and would be dropped there.
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) return SaveViewInNewFormat(pi);
    if (!IsWave(pi)) return;
    ReopenMonitoringGuard monitoring(pi);
    ContinueProcessing = 1;
    controls::ChangeBitResolutionWithDialog(pi);
    ContinueProcessing = 1;
}

// The range end flows into its start: material from before the start, from the nearest marker
// within one range length (half a length without one), is crossfaded over the range's end.
void BuildLoop(ProjektInfo* pi, UINT, int) {
    if (!RequireEditableWaveProject(pi, false) || !IsWave(pi)) return;
    StopPlay(0);
    ContinueProcessing = 1;
    MarkedRange& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        r.ri_Left = 0, r.ri_Right = pi->pi_Length;
        r.ri_StartChannel = r.ri_EndChannel = -1;
    }
    // The two SetMarkedRange calls below overwrite the user's range. It is kept in slot 1 and
    // fetched back from the same slot at the end.
    StoreRangeF(pi, 1);
    // r refers to the live range, so the ends are copied before SetMarkedRange moves them.
    const int32_t s = std::min(r.ri_Left, r.ri_Right), e = std::max(r.ri_Left, r.ri_Right);
    const int32_t length = e - s;
    // Starting point when no marker fits. For a range of 10000 to 14000 the length is 4000, so
    // material is taken from 8000.
    int32_t from = std::max(0, s - length / 2);
    int32_t nearest = -1;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const int32_t m = FromNode<PlayListEntry>(n)->ple_SourceStart;
        // With the same range, a marker at 7000 qualifies, one at 6000 is a full length away and
        // does not, and 9000 would beat 7000. Accepted positions are above 0, so -1 can stand for
        // none found.
        if (m > std::max(0, s - length) && m < s && s - m < length && (nearest < 0 || s - m < s - nearest)) nearest = m;
    }
    if (nearest >= 0) from = nearest;
    SetMarkedRange(pi, from, s);
    // A range starting at 0 has nothing before it and gets no crossfade. The copy must also have
    // succeeded without being cancelled, or the crossfade would use whatever the clip held before.
    if (from < s && CopyToClip(pi) && ContinueProcessing) {
        SetMarkedRange(pi, e, e);
        CrossfadeWithClip(pi, s, e);
    }
    RecallRangeF(pi, 1);
    ContinueProcessing = 1;
    Redraw(pi);
}

void ExternalUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    // The view decides first and the rule can then only take the permission away, so this order
    // must stay.
    ViewUpdate(pi, cmd);
    if (!DocRuleHolds(pi, DocRule::kEditableWave)) cmd->Enable(false);
}

// The view's table knows the effect numbers and asks the dispatcher whether each is built.
void EffectsUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    // Starts out disabled, so an effect that the view's handler does not enable stays grey; the
    // project conditions afterwards can only disable it.
    cmd->Enable(false);
    ViewUpdate(pi, cmd);
    if (!EnableForEffects(pi, nullptr)) cmd->Enable(false);
}
void PatcherUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(false);
    ViewUpdate(pi, cmd);
    // ViewedWave gives null for an ordinary VIP, so the item needs a wave or a view with a source
    // behind it.
    if (!IsWave(pi) && !ViewedWave(pi)) cmd->Enable(false);
}
void EffectAvailable(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(false);
    ViewUpdate(pi, cmd);
}

std::vector<CommandEntry> MakeEntries() {
    std::vector<CommandEntry> v = {
        {57634, 57634, Copy, CopyUpdate},
        {57635, 57635, Cut, CutUpdate},
        {33799, 33799, Cut, CutUpdate},
        {32804, 32804, Delete, AlwaysEnabled},
        {33798, 33798, Delete, AlwaysEnabled},
        {32806, 32806, Extract, ExtractUpdate},
        {32807, 32807, RouteToView, AlwaysEnabled},
        {57637, 57637, Paste, ClipUpdate},
        {33797, 33797, Paste, ClipUpdate},
        {32929, 32929, Overwrite, OverwriteUpdate},
        {32922, 32922, MixClip, EditableWave, true},
        {33893, 33893, CrossfadeClip, EditableWave, true},
        {32867, 32867, SetZero, EditableWaveOrView, true},
        {39743, 39743, DocEditClipStripSilence, VipEditUpdate},
        {32920, 32920, Never, DocEditClipDisabled},
        {32967, 32967, BuildLoop, EditableWave, true},
        {33238, 33238, RouteToView, EditableWave, true},
        {32952, 32952, HalveSampleData, EditableWave, true},
        {32914, 32914, BitResolution, EditableWaveOrView, true},
        {33195, 33195, RouteToView, ExternalUpdate},
        {33985, 33985, RouteToView, EffectAvailable},
        {33993, 33993, RouteToView, PatcherUpdate},
    };
    // The template argument and the update handler have to agree on views. If the item were
    // enabled for a view that Process refuses, choosing it would just bring up a message.
    for (UINT id : {32871u, 32872u, 32870u, 33264u, 33265u, 32869u, 32868u})
        v.push_back({id, id, Process<true>, EditableWaveOrView, true});
    for (UINT id : {32936u, 32951u}) v.push_back({id, id, Process<false>, EditableWave, true});
    // These go to the view without a check of their own here, so their project conditions sit in
    // EffectsUpdate.
    for (UINT id : {32919u, 33867u, 39706u, 32873u, 32918u, 33006u, 32998u, 33053u, 33982u, 39732u, 33197u, 33309u,
                    33241u, 33276u, 33277u, 33260u, 33322u, 33992u, 33257u, 226u, 33310u, 33365u, 33368u})
        v.push_back({id, id, RouteToView, EffectsUpdate});
    return v;
}

}  // namespace

namespace docedit {

const std::vector<CommandEntry>& ClipCommandEntries() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<CommandEntry> entries = MakeEntries();
    return entries;
}

}  // namespace docedit
