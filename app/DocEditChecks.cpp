/*
 * Decides whether a project may be edited, cut, copied, pasted into or given effects. The checks
 * sort projects into waves and VIPs, the latter possibly shown as a view, and combine that with
 * the MIDI format, the read-only states, the selection and the length. The Require functions and
 * CopyRangeToClip can report a refusal in a message and CanEditDestructively does so on request;
 * the other checks answer silently.
 */
#include "app/DocEditChecks.h"

#include "controls/services/MediaUiService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/Clip.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"

namespace {

constexpr int32_t kStrMidi = 19143, kStrPhysicalOnly = 21254, kStrReadOnly = 21369, kStrReadOnlyObjects = 605;

bool Say(int32_t id) {
    ShowMessageId(id, kMbOk);
    return false;
}

bool IsWave(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektWave; }
bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

// An audio file edited in place that may not be written.
bool IsProtectedFile(const ProjektInfo* pi) { return (pi->pi_Format & kSfFile) && (pi->pi_State & kPsReadOnlySources); }

// Stops at the first object for which f is true. vip must not be null; the callers here test that
// first through IsVip.
template <class F>
bool AnyObject(ProjektInfo* vip, F&& f) {
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            if (f(FromNode<PlayListEntry>(o))) return true;
    return false;
}

bool PlaysProtectedFile(const PlayListEntry* o) { return o->ple_PI && IsProtectedFile(o->ple_PI); }

}  // namespace

// MIDI counts if either the project's own format or its first track's says so; a null or non-wave
// project gives false.
bool IsMidiWave(const ProjektInfo* pi) {
    if (!IsWave(pi)) return false;
    const SampleInfo* first = FirstTrack(const_cast<ProjektInfo*>(pi));
    return (pi->pi_Format & 0xF) == kSdkMidi || (first && (first->si_Format & 0xF) == kSdkMidi);
}

bool IsMidiProjectOrSelection(ProjektInfo* pi, bool waveOnly) {
    if (!pi) return false;
    if (IsWave(pi)) return IsMidiWave(pi);
    if (waveOnly || !IsVip(pi)) return false;
    const PlayListEntry* o = FindFirstSelectedObject(pi);
    return o && IsMidiWave(o->ple_PI);
}

int32_t CountSelectedObjects(ProjektInfo* pi, bool onlyWithSource, bool skipMidi) {
    if (!IsVip(pi)) return 0;
    int32_t n = 0;
    // Used as a plain loop: each branch returns false, so the walk reaches all objects.
    AnyObject(pi, [&](const PlayListEntry* o) {
        if (!(o->ple_Flags & kPleSelected)) return false;
        if (onlyWithSource && !o->ple_PI) return false;
        if (skipMidi && o->ple_PI && IsMidiWave(o->ple_PI)) return false;
        ++n;
        return false;
    });
    return n;
}

bool RequireEditableWaveProject(ProjektInfo* pi, bool acceptView) {
    if (!pi) return false;
    if (IsMidiProjectOrSelection(pi, false)) return Say(kStrMidi);
    // Accepted before the wave and read-only tests, so a view passes with read-only sources too.
    if (acceptView && IsVipView(pi)) return true;
    if (!IsWave(pi)) return Say(kStrPhysicalOnly);
    if (pi->pi_State & (kPsReadOnlySources | kPsReaderNotWritable)) return Say(kStrReadOnly);
    return true;
}

bool CanEditDestructively(ProjektInfo* pi, bool showMessage, bool objectsToo) {
    if (!pi) return false;
    if (IsWave(pi) || IsVipView(pi)) {
        if (pi->pi_State & (kPsReadOnlySources | kPsReaderNotWritable)) return showMessage ? Say(kStrReadOnly) : false;
        if (IsMidiWave(pi)) return showMessage ? Say(kStrMidi) : false;
        return true;
    }
    // A plain VIP is refused without a message when objectsToo is set; otherwise only its selected
    // objects with a protected source matter.
    if (!IsVip(pi) || objectsToo) return false;
    if (AnyObject(pi, [](const PlayListEntry* o) { return (o->ple_Flags & kPleSelected) && PlaysProtectedFile(o); }))
        return showMessage ? Say(kStrReadOnlyObjects) : false;
    return true;
}

bool RequireNoReadOnlySources(ProjektInfo* pi) {
    if (!IsVip(pi)) return false;
    // Looks at all objects, selected or not. A project that is no VIP was refused above without a
    // message.
    if (AnyObject(pi, PlaysProtectedFile)) return Say(kStrReadOnlyObjects);
    return true;
}

bool HasSelectionRange(ProjektInfo* pi) {
    return pi && !IsMidiProjectOrSelection(pi, false) && pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right;
}

bool CanCopyRange(ProjektInfo* pi) {
    // Tests the project only, so a MIDI object selected in a VIP does not block copying as it does
    // in HasSelectionRange.
    if (!pi || IsMidiWave(pi) || svc::mediaui::IsCompressedProject(pi)) return false;
    return pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right;
}

bool CanCutRange(ProjektInfo* pi) {
    if (!pi || IsMidiWave(pi) || (pi->pi_State & kPsReadOnlySources)) return false;
    if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) return false;
    return pi->pi_RangeInfo.ri_StartChannel >= 0;
}

bool CopyRangeToClip(ProjektInfo* pi) {
    if (IsMidiProjectOrSelection(pi, false)) return Say(kStrMidi);
    ContinueProcessing = 1;
    CopyToClip(pi);
    // Set again, so that whatever the copy left in the flag does not reach later work.
    ContinueProcessing = 1;
    return true;
}

bool IsVipEdit(const ProjektInfo* pi) { return IsVip(pi) && !(pi->pi_State & kPsVipView); }
bool IsVipView(const ProjektInfo* pi) { return IsVip(pi) && (pi->pi_State & kPsVipView); }

bool IsEditableWave(ProjektInfo* pi) {
    if (!IsWave(pi) || pi->pi_Length < 1 || IsMidiProjectOrSelection(pi, false)) return false;
    return !IsProtectedFile(pi);
}

bool IsEditableWaveOrView(ProjektInfo* pi) { return IsEditableWave(pi) || IsVipView(pi); }

bool EnableForWaveWithLength(ProjektInfo* pi, bool acceptView) {
    return (IsWave(pi) && pi->pi_Length > 0) || (acceptView && IsVipView(pi));
}

bool EnableForEffects(ProjektInfo* pi) {
    if (!pi || RecordingRunning || pi->pi_Length <= 0) return false;
    if (IsWave(pi)) return !IsProtectedFile(pi) && !IsMidiWave(pi);
    if (!IsVip(pi)) return false;
    // A selected MIDI object rules out effects unless the VIP is shown as a view. Objects without
    // a source do not count as MIDI, since IsMidiWave is false for null.
    if (AnyObject(pi, [](const PlayListEntry* o) { return (o->ple_Flags & kPleSelected) && IsMidiWave(o->ple_PI); }))
        return IsVipView(pi);
    return CountSelectedObjects(pi, true, true) > 0 || IsVipView(pi);
}

bool EnableForClip(ProjektInfo* pi) {
    if (!pi) return false;
    // VIPs and other projects ask for different clips, 2 and 1. The last test below keeps a clip
    // project from being enabled as the target of itself.
    ProjektInfo* clip = GetClipProject(IsVip(pi) ? 2 : 1);
    return clip && clip->pi_Length > 0 && !(pi->pi_State & kPsReadOnlySources) && clip != pi;
}
