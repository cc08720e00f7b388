/*
 * Decides whether a document command may act on a project, both when menu items are updated and
 * just before a command runs. Tests on project kind, state bits and marked range feed three
 * groups: Require and Can checks, some of which show a message on refusal, searches over the
 * selected objects, and Enable functions that hand their answer to Apply. Object questions go
 * through AnyObject, which stops at the first object that settles them. CopyRangeToClip goes
 * beyond checking and starts the copy itself.
 */
#include "app/doc/DocCommands.h"

#include <algorithm>
#include <iterator>

#include "app/settings/ProgramSettings.h"
#include "controls/services/RecordUiService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MediaService.h"
#include "edit/Clip.h"
#include "platform/ui/Menu.h"
#include "project/SpecialProjects.h"

namespace {

constexpr int32_t kStrNoMidi = 19143;
constexpr int32_t kStrPhysicalOnly = 21254;
constexpr int32_t kStrReadOnly = 21369;
constexpr int32_t kStrReadOnlyObjects = 605;
// Bit 0x80 of "Flags" switches the update rules on (start-up always sets it).
constexpr int32_t kFlagsUpdateRules = 0x80;
// A source record flag that only a VIP view may process.
constexpr uint32_t kSourceViewOnly = 0x8;

bool DocCommandsChecksIsWave(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektWave; }
bool DocCommandsChecksIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool IsView(const ProjektInfo* pi) { return DocCommandsChecksIsVip(pi) && (pi->pi_State & kPsVipView); }
bool IsMidiKind(const ProjektInfo* pi) { return pi && (pi->pi_Format & 0xF) == kSdkMidi; }
// Unlike the kind tests above, this and the next two helpers dereference pi without a test, so
// callers rule out null first.
bool ReadOnly(const ProjektInfo* pi) { return pi->pi_State & (kPsReadOnlySources | kPsReaderNotWritable); }
// Type bit 0x2 (the project edits its audio file in place) with state 0x10: a protected file.
bool ProtectedFile(const ProjektInfo* pi) { return (pi->pi_Format & kSfFile) && (pi->pi_State & kPsReadOnlySources); }
// Equality is the whole test: a range whose ends are swapped still counts as marked.
bool RangeEmpty(const ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right; }
bool DocCommandsChecksRulesOn() { return (Settings.Flags & kFlagsUpdateRules) != 0; }

// The walk over every object in track order, ending at the first the test holds for: the idle
// update asks this of every command, on projects of many thousand objects.
template <class F>
bool AnyObject(ProjektInfo* pi, F&& f) {
    // The next node is read after f returns, so f must not unlink or delete the object it is
    // given.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (f(FromNode<PlayListEntry>(n))) return true;
    return false;
}

template <class F>
void ForEachObject(ProjektInfo* pi, F&& f) {
    // Answering false for each object keeps AnyObject from stopping early, so the walk reaches the
    // end.
    AnyObject(pi, [&](PlayListEntry* o) {
        f(o);
        return false;
    });
}



bool Say(int32_t id) {
    // Returns false so that a check can report and refuse in one statement.
    ShowMessageId(id, kMbOk);
    return false;
}

bool Apply(ui::CmdUI* cmd, bool on) {
    // With a null cmd the caller gets just the answer, as EffectsUpdate does. With the rules
    // switched off the menu item is left as it was, but the answer is still returned.
    if (cmd && DocCommandsChecksRulesOn()) cmd->Enable(on);
    return on;
}

bool AnySourceViewOnly(ProjektInfo* pi) {
    return AnyObject(pi, [](PlayListEntry* o) {
        return (o->ple_Flags & kPleSelected) && o->ple_SI && (o->ple_SI->si_Flags & kSourceViewOnly);
    });
}

// A null src is allowed, since the kind test refuses it; CountStereoSources relies on this for
// objects without a source project.
bool IsStereoSource(ProjektInfo* src) {
    if (!DocCommandsChecksIsWave(src) || IsMidiKind(src)) return false;
    SampleInfo* first = FirstTrack(src);
    if (!first) return false;
    // Several tracks count as stereo whatever their channel numbers, so two mono tracks pass here.
    if (TrackCount(src) > 1) return true;
    for (ListNode* t = ListFirst(&src->pi_Tracks); t; t = ListNext(t))
        if (FromNode<SampleInfo>(t)->si_Channels == 2) return true;
    return false;
}

}  // namespace

ProjektInfo* ViewedWave(ProjektInfo* view) {
    if (!IsView(view)) return nullptr;
    // Skips empty tracks and takes the source of the first object found. That source may itself be
    // null, so callers test the result.
    for (ListNode* t = ListFirst(&view->pi_Tracks); t; t = ListNext(t))
        if (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList)) return FromNode<PlayListEntry>(n)->ple_PI;
    return nullptr;
}

bool RecordingNow() { return (svc::recordui::GetRecordState() & 0x1) != 0; }

namespace {

// Commands refused while recording.
const UINT kRecordTimeList[] = {
    32803, 32899, 32908, 32909, 32912, 32913, 32914, 32915, 32916, 32934, 32984, 32985, 33004, 33058,
    33183, 33203, 33236, 33279, 33367, 33377, 33378, 33504, 33509, 33510, 33511, 33530, 33535, 33538,
    33558, 33559, 33560, 33561, 33636, 33725, 33743, 33744, 33747, 33871, 33902,
    57616, 57617, 57618, 57619, 57620, 57621, 57622, 57623, 57624, 57625,
};

}  // namespace

bool IsRecordTimeCommand(UINT id) {
    return std::find(std::begin(kRecordTimeList), std::end(kRecordTimeList), id) != std::end(kRecordTimeList);
}

// For a VIP the first selected object alone decides, and waveOnly leaves the selection out
// altogether.
bool IsMidiProjectOrSelection(ProjektInfo* pi, bool waveOnly) {
    if (!pi) return false;
    if (IsMidiKind(pi)) return true;
    if (!DocCommandsChecksIsVip(pi) || waveOnly) return false;
    PlayListEntry* first = GetFirstSelectedObject(pi);
    return first && first->ple_PI && IsMidiKind(first->ple_PI);
}

namespace {
bool CountsAsSelected(const PlayListEntry* o, bool onlyWithSource, bool skipMidi) {
    if (!(o->ple_Flags & kPleSelected)) return false;
    if (onlyWithSource && !o->ple_PI) return false;
    // skipMidi drops objects with a MIDI source but keeps those without a source; pass
    // onlyWithSource as well to be left with non-MIDI sources, as EnableForEffects does.
    return !(skipMidi && o->ple_PI && IsMidiKind(o->ple_PI));
}
}  // namespace

int32_t CountSelectedObjects(ProjektInfo* pi, bool onlyWithSource, bool skipMidi) {
    if (!DocCommandsChecksIsVip(pi)) return 0;
    int32_t n = 0;
    ForEachObject(pi, [&](PlayListEntry* o) { n += CountsAsSelected(o, onlyWithSource, skipMidi) ? 1 : 0; });
    return n;
}

// Same filter as CountSelectedObjects, but the walk ends at the first hit; prefer it where the
// number does not matter.
bool AnySelectedObject(ProjektInfo* pi, bool onlyWithSource, bool skipMidi) {
    return DocCommandsChecksIsVip(pi) &&
           AnyObject(pi, [&](PlayListEntry* o) { return CountsAsSelected(o, onlyWithSource, skipMidi); });
}

// The first failing test picks the message, so at most one box appears; a null project is refused
// silently. An accepted view returns before the read-only test, which therefore applies to waves
// alone.
bool RequireEditableWaveProject(ProjektInfo* pi, bool acceptView) {
    if (!pi) return false;
    if (IsMidiProjectOrSelection(pi)) return Say(kStrNoMidi);
    if (acceptView && IsView(pi)) return true;
    if (!DocCommandsChecksIsWave(pi)) return Say(kStrPhysicalOnly);
    if (ReadOnly(pi)) return Say(kStrReadOnly);
    return true;
}

bool CanEditDestructively(ProjektInfo* pi, bool showMessage, bool objectsToo) {
    if (!pi) return false;
    if (DocCommandsChecksIsWave(pi) || IsView(pi)) {
        // Read-only is said whatever showMessage says: the user must know why nothing happened.
        if (ReadOnly(pi)) return Say(kStrReadOnly);
        if (IsMidiKind(pi)) return showMessage ? Say(kStrNoMidi) : false;
        return true;
    }
    // An ordinary VIP is refused without a message when objectsToo is set; for waves and views
    // that argument has no effect, as they returned above.
    if (!DocCommandsChecksIsVip(pi) || objectsToo) return false;
    // Looks at selected objects only, so a protected source elsewhere in the VIP does not block
    // the edit. RequireNoReadOnlySources is the stricter form that includes unselected objects.
    const bool protectedSource = AnyObject(
        pi, [](PlayListEntry* o) { return (o->ple_Flags & kPleSelected) && o->ple_PI && ProtectedFile(o->ple_PI); });
    return protectedSource ? Say(kStrReadOnlyObjects) : true;
}

bool RequireNoReadOnlySources(ProjektInfo* pi) {
    if (!DocCommandsChecksIsVip(pi)) return false;
    const bool protectedSource = AnyObject(pi, [](PlayListEntry* o) { return o->ple_PI && ProtectedFile(o->ple_PI); });
    return protectedSource ? Say(kStrReadOnlyObjects) : true;
}

bool HasSelectionRange(ProjektInfo* pi) { return pi && !IsMidiProjectOrSelection(pi) && !RangeEmpty(pi); }

bool CanCopyRange(ProjektInfo* pi) {
    if (!pi || (DocCommandsChecksIsWave(pi) && IsMidiKind(pi)) || svc::media::IsCompressedProject(pi)) return false;
    return !RangeEmpty(pi);
}

bool CanCutRange(ProjektInfo* pi) {
    if (!pi || (DocCommandsChecksIsWave(pi) && IsMidiKind(pi)) || (pi->pi_State & kPsReadOnlySources) || RangeEmpty(pi)) return false;
    // A negative start channel, such as the -1 that BuildLoop writes for a whole-project range,
    // rules the cut out.
    return pi->pi_RangeInfo.ri_StartChannel >= 0;
}

bool CopyRangeToClip(ProjektInfo* pi) {
    if (!pi) return false;
    if (IsMidiProjectOrSelection(pi)) return Say(kStrNoMidi);
    // BuildLoop reads this shared flag between its steps to see whether to go on. It is set before
    // the copy so that an old 0 cannot stop it, and again afterwards so that a cancelled copy does
    // not affect the next operation.
    ContinueProcessing = 1;
    CopyToClip(pi);
    ContinueProcessing = 1;
    return true;
}

bool AnyMidiInUse() {
    if (!Global) return false;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (DocCommandsChecksIsWave(pi) && IsMidiKind(pi)) return true;
        if (!DocCommandsChecksIsVip(pi)) continue;
        // The tracks' play devices are looked at before the objects, as there are usually far
        // fewer tracks to visit.
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            if (FromNode<SampleInfo>(t)->si_MidiPlayDevice > 0) return true;
        if (AnyObject(pi, [](PlayListEntry* o) { return o->ple_PI && IsMidiKind(o->ple_PI); })) return true;
    }
    return false;
}

int32_t CountStereoSources(ProjektInfo* pi) {
    if (!DocCommandsChecksIsVip(pi)) return 0;
    int32_t n = 0;
    // All or nothing: returning true here means refusal. With two stereo objects followed by a
    // mono one, n has reached 2 when the walk stops, yet the result is 0.
    const bool refused = AnyObject(pi, [&](PlayListEntry* o) {
        if (!(o->ple_Flags & kPleSelected)) return false;
        if (!IsStereoSource(o->ple_PI)) return true;
        ++n;
        return false;
    });
    return refused ? 0 : n;
}

bool EnableUnlessProtectedFile(ProjektInfo* pi, ui::CmdUI* cmd) { return Apply(cmd, pi && !ProtectedFile(pi)); }

bool EnableForWaveWithLength(ProjektInfo* pi, ui::CmdUI* cmd, bool acceptView) {
    // A wave needs a length above 0, while an accepted view passes without a length test.
    return Apply(cmd, pi && ((DocCommandsChecksIsWave(pi) && pi->pi_Length > 0) || (acceptView && IsView(pi))));
}

bool EnableForEffects(ProjektInfo* pi, ui::CmdUI* cmd) {
    bool on = false;
    // Recording or an empty project switches effects off for every kind. A VIP with a selected
    // view-only source then passes only if it is a view; otherwise one selected non-MIDI source is
    // enough.
    if (pi && !RecordingNow() && pi->pi_Length > 0) {
        if (DocCommandsChecksIsWave(pi)) on = !ProtectedFile(pi) && !IsMidiKind(pi);
        else if (DocCommandsChecksIsVip(pi))
            on = AnySourceViewOnly(pi) ? IsView(pi) : (AnySelectedObject(pi, true, true) || IsView(pi));
    }
    return Apply(cmd, on);
}

bool EnableForStereoSplit(ProjektInfo* pi, ui::CmdUI* cmd) {
    bool on = false;
    if (pi && !RecordingNow()) {
        if (IsView(pi)) {
            // A view is judged by the first track of the wave it shows, which may be absent.
            ProjektInfo* wave = ViewedWave(pi);
            SampleInfo* t = wave ? FirstTrack(wave) : nullptr;
            on = t && t->si_Channels == 2;
        } else if (DocCommandsChecksIsWave(pi)) {
            SampleInfo* t = FirstTrack(pi);
            on = !ProtectedFile(pi) && (TrackCount(pi) > 1 || (t && t->si_Channels == 2));
        } else if (DocCommandsChecksIsVip(pi)) {
            on = CountStereoSources(pi) >= 1;
        }
    }
    return Apply(cmd, on);
}

bool EnableForClip(ProjektInfo* pi, ui::CmdUI* cmd) {
    ProjektInfo* clip = pi ? GetClipProject(pi->pi_Kind) : nullptr;
    // The last condition keeps the command off when the project is itself the clip, which would
    // otherwise be pasted into itself.
    return Apply(cmd, clip && clip->pi_Length > 0 && !(pi->pi_State & kPsReadOnlySources) && clip != pi);
}
