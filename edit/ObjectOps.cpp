/*
 * Copies, splits, trims, shifts, moves and deletes the objects on the tracks of a virtual project.
 * A copy goes through CopyObjectData, which duplicates the record and rebuilds the parts it must
 * own itself; the callers then link it into a track's list, take a lock on its sample and set its
 * times. The lists are expected in order of start time, so code that changes a start either
 * inserts sorted or calls ReSortObject afterwards. Bulk copies collect what they made and take it
 * all back when one fails. Ripple edits can run in two passes, the first setting move marks on
 * objects and their groups, the second shifting only the marked ones.
 */
#include "edit/ObjectOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/CrossfadePreset.h"
#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/SampleInfo.h"
#include "core/services/EffectsService.h"
#include "core/services/EngineService.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/PluginsService.h"
#include "core/services/RecordingService.h"
#include "core/services/ViewService.h"
#include "edit/CrossfadePresets.h"
#include "edit/ObjectCommands.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "AudioEffects/ProjectChains.h"
#include "edit/FadeCurves.h"
#include "edit/ObjectPitch.h"
#include "engine/render/ObjectResampler.h"

namespace {

constexpr const char* kObjectOpsModule = "ObjectOps.cpp";

PlayListEntry* ObjectOpsObj(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }
PlayListEntry* Prev(PlayListEntry* p) { return ObjectOpsObj(ListPrev(AsNode(p))); }
PlayListEntry* Next(PlayListEntry* p) { return ObjectOpsObj(ListNext(AsNode(p))); }

// Positions are 32-bit, so sums and differences are formed in 64 bits and held at the limits here.
// A start of 2147483000 moved by 1000 ends at 2147483647 rather than wrapping to a negative time.
int32_t Clamp32(int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

void NotifyBounds(PlayListEntry* o) { ObjectChanged(o, 3, 0x20000); }
void NotifyFades(PlayListEntry* o) { ObjectChanged(o, 0x30, 0x20000); }
void NotifyEndToAlternative(PlayListEntry* o) { ObjectChanged(o, 0x8002, 0x10000); }

// A move in time: the alternative end goes with start and end.
void Shift(PlayListEntry* o, int32_t d) {
    MoveObject(o, d);
    o->ple_AltEnd = Clamp32(int64_t(o->ple_AltEnd) + d);
}

// The start moved later by d while the content stayed where it is.
void MoveHotSpot(PlayListEntry* o, int64_t d) {
    // The hot spot counts from the object's start, so a start that moves later brings it closer,
    // down to 0 at most. With 300, a move of 100 gives 200 and a move of 500 gives 0. A value of 0
    // stays 0, even when d is negative.
    if (o->ple_HotSpot > 0) o->ple_HotSpot = Clamp32(std::max<int64_t>(0, o->ple_HotSpot - d));
}

// With after null the list call gets no predecessor. No order is checked, so the caller picks a
// fitting neighbour or re-sorts later. The guard covers only the link change itself.
void Insert(SampleInfo* track, PlayListEntry* c, PlayListEntry* after) {
    ListAccessGuard guard(1);
    ListInsertAfter(&track->si_PlayList, AsNode(c), after ? AsNode(after) : nullptr, &track->si_Objects);
}

void Unlink(SampleInfo* track, PlayListEntry* o) {
    ListAccessGuard guard(1);
    ListUnlink(AsNode(o), &track->si_Objects);
}

// A copy this module made goes again without a trace.
void DropCopy(SampleInfo* track, PlayListEntry* c) {
    // Unlinking comes before freeing, so the list never holds a freed record. The sample lock
    // taken when the copy was made is given back only if ple_SI still passes the test for a track
    // of an open wave project.
    Unlink(track, c);
    if (c->ple_SI && IsTrackOfOpenWaveProjekt(c->ple_SI)) UnLockSample(c->ple_SI);
    FreePlayListEntry(c);
}

void DropCopies(SampleInfo* track, const std::vector<PlayListEntry*>& copies) {
    for (PlayListEntry* c : copies) DropCopy(track, c);
}

// Clones the points one by one into a freshly initialised list. False means that memory ran out
// partway and the target holds only the first points, so the caller has to free them. A source
// list without a head counts as empty and succeeds.
bool CopyCurvePoints(ObjectCurve* to, const ObjectCurve* from) {
    ListInitUnlocked(&to->oc_Points, &to->oc_Count);
    if (!from->oc_Points.lh_Head) return true;
    for (ListNode* p = ListFirst(const_cast<ListHeader*>(&from->oc_Points)); p; p = ListNext(p)) {
        RubberListEntry* r = CreateRubberListEntry(kObjectOpsModule, __LINE__);
        if (!r) return false;
        // The memcpy overwrites the new point's own list links with those of the source point.
        // They are saved first and put back after, or the push would work on links that lead into
        // the source curve.
        const ListNode links = *AsNode(r);
        std::memcpy(static_cast<void*>(r), FromNode<RubberListEntry>(p), sizeof *r);
        *AsNode(r) = links;
        ListPushBack(&to->oc_Points, AsNode(r), &to->oc_Count);
    }
    return true;
}

// The settings an object takes over as a unit in a settings-only copy: levels, dynamics and
// mix state. The mix state's last byte is the playback's own mark, which a copy never takes.
void CopySettingsBlock(PlayListEntry* t, const PlayListEntry* s) {
    t->ple_Volume = s->ple_Volume;
    t->ple_Level2 = s->ple_Level2;
    CopyObjectDynamics(&t->ple_Dynamics, &s->ple_Dynamics);
    std::memcpy(t->ple_MixState, s->ple_MixState, sizeof t->ple_MixState);
    t->ple_MixState[sizeof t->ple_MixState - 1] = 0;
    // Only the flag bits within 0x7D00 come from the source; the other bits of the target stay as
    // they are. A target of 0x8001 and a source of 0x0102 give 0x8101.
    t->ple_Flags2 = (t->ple_Flags2 & ~0x7D00u) | (s->ple_Flags2 & 0x7D00u);
}

// A full copy of the record's fields; the target's links, id and own parts stay its own.
void CopyFields(PlayListEntry* t, const PlayListEntry* s) {
    const ListNode links = *AsNode(t);
    const int32_t id = t->ple_Id;
    // The raw copy also duplicates each pointer the source owns. The lines below empty them, so
    // that two records never own the same block; CopyParts, CopyOwnedTexts and CopyCurves then
    // give the target its own. A new owning field in PlayListEntry needs a reset here too.
    std::memcpy(static_cast<void*>(t), s, sizeof *t);
    *AsNode(t) = links;
    t->ple_Id = id;
    t->ple_Extension = nullptr;
    t->ple_DspSettings = nullptr;
    t->ple_FilterGraph = nullptr;
    t->ple_Effects = nullptr;
    t->ple_EffectCount = 0;
    t->ple_CdText = nullptr;
    t->ple_FileName = nullptr;
    t->ple_LoopTable = nullptr;
    t->ple_OwnedBlock = nullptr;
    t->ple_Object = nullptr;
    t->ple_RawChunks = nullptr;
    for (ObjectCurve& c : t->ple_Envelopes) ListInitUnlocked(&c.oc_Points, &c.oc_Count);
    t->ple_Resampler.rs_Buffer = nullptr;
    t->ple_Resampler.rs_Stretcher = nullptr;
    ListInitUnlocked(&t->ple_Resampler.rs_Queue, &t->ple_Resampler.rs_QueueCount);
    DetachObjectDynamics(&t->ple_Dynamics);
}

// The owned texts and kept chunks of a full copy; what cannot be had stays empty.
void CopyOwnedTexts(PlayListEntry* t, const PlayListEntry* s) {
    if (s->ple_CdText) {
        t->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
        if (t->ple_CdText) std::memcpy(t->ple_CdText, s->ple_CdText, kCdTextBytes);
    }
    if (s->ple_FileName) {
        t->ple_FileName = static_cast<char*>(MyGlobalAlloc(kFileNameBytes, 1));
        if (t->ple_FileName) std::memcpy(t->ple_FileName, s->ple_FileName, kFileNameBytes);
    }
    // A chunk copy that fails partway is freed again, so the target has either the full set or
    // none.
    if (!CopyRawChunks(s->ple_RawChunks, &t->ple_RawChunks)) FreeRawChunks(&t->ple_RawChunks);
    // The copy sends where the original sends; without memory it has no sends.
    IntTableClone(&t->ple_LoopTable, s->ple_LoopTable);
}

void CopyParts(PlayListEntry* t, const PlayListEntry* s, uint32_t flags) {
    auto* src = const_cast<PlayListEntry*>(s);
    if (s->ple_DspSettings) CopyObjectDspSettings(src, t);
    svc::plugins::CopyObjectFilterGraph(src, t, flags);
    // All or nothing: a clone that fails leaves the copy without effects.
    CopyObjectEffectChains(src, t);
}

void CopyCurves(PlayListEntry* t, const PlayListEntry* s, uint32_t flags) {
    // The first two curves are the fade envelopes. They are skipped when the caller wants none and
    // also when they are to be rebuilt, because BuildFadeEnvelope makes them anew below; curves 2
    // and 3 are copied in each case.
    const bool envelopes = !(flags & (kCopyNoEnvelopes | kCopyRebuildFades));
    for (int32_t i = 0; i < 4; ++i) {
        ObjectCurve& c = t->ple_Envelopes[i];
        ListInitUnlocked(&c.oc_Points, &c.oc_Count);
        if (i < 2 && !envelopes) continue;
        // A curve that could not be copied completely is emptied rather than left with part of its
        // points.
        if (!CopyCurvePoints(&c, &s->ple_Envelopes[i])) FreeRubberList(&c);
    }
    if (flags & kCopyRebuildFades) {
        BuildFadeEnvelope(t, 0, nullptr);
        BuildFadeEnvelope(t, 1, nullptr);
    }
}

uint32_t KeptTakeFlags(uint32_t take, uint32_t flags) {
    // Bit 0x800000 survives in every copy, the other bits only on request. Take flags 0x200003
    // become 0 without a keep flag, 0x3 with kCopyKeepTake3 and 0x200000 with kCopyKeepTake200000.
    uint32_t mask = 0x800000;
    if (flags & kCopyKeepTake3) mask |= 0x3;
    if (flags & kCopyKeepTake200000) mask |= 0x200000;
    return take & mask;
}

void CopyResamplerSettings(PlayListEntry* t, const PlayListEntry* s, uint32_t flags) {
    ObjectResampleState& r = t->ple_Resampler;
    ListInitUnlocked(&r.rs_Queue, &r.rs_QueueCount);
    // Buffer, stretcher and queue are working state of one object and start empty in the copy;
    // only the settings are taken over.
    r.rs_Buffer = nullptr;
    r.rs_Stretcher = nullptr;
    std::memcpy(r.rs_Words, s->ple_Resampler.rs_Words, sizeof r.rs_Words);
    r.rs_Flags = s->ple_Resampler.rs_Flags;
    r.rs_Factor = s->ple_Resampler.rs_Factor;
    r.rs_Mode = s->ple_Resampler.rs_Mode;
    // While playback runs the copy may be needed at once, so its resampling is prepared right here
    // unless the caller forbids it.
    if (PlaybackRunning && !(flags & kCopyNoResampler)) PrepareObjectResampling(t);
}

// The crossfade at a split's cut, only with the project's automatic crossfades.
void CrossfadeAtCut(ProjektInfo* ctx, PlayListEntry* left, PlayListEntry* right, PlayListEntry* prev,
                    int32_t splitFlags) {
    if (!ctx || !ctx->pi_AutoFades) return;
    const int32_t preset = (splitFlags & kSplitPlainFades) ? -1 : 0;
    CrossfadePreset p{};
    GetCrossfadePresetFor(0, &p);
    // Milliseconds become samples in 64 bits: a rate of 44100 and a fade of 10 ms give 441.
    const int64_t rate = ctx->pi_Rate;
    if (left) SetFadeOutForCrossfade(ctx, left, Clamp32(rate * p.cp_FadeOutMs / 1000), preset);
    if (!right) return;
    int64_t len = rate * p.cp_FadeInMs / 1000;
    // The fade-in is held so short that half of it stays below the distance between the two
    // starts. With the left part at 1000 and the right at 1100 the most is 199. When the object
    // was only trimmed there is no left part, and the predecessor takes its place.
    if (left) len = std::min<int64_t>(len, 2 * (int64_t(right->ple_StartZeit) - left->ple_StartZeit) - 1);
    else if (prev) len = std::min<int64_t>(len, 2 * (int64_t(right->ple_StartZeit) - prev->ple_StartZeit) - 1);
    // Two objects with the same start would give a limit of -1, which is raised to 0 here.
    SetFadeInForCrossfade(ctx, right, Clamp32(std::max<int64_t>(len, 0)), preset);
}

void CutLeftPart(PlayListEntry* o, int32_t position, int32_t splitFlags) {
    // The source end follows from the distance between start and cut, so it must be set from the
    // still unchanged source start. With start 1000, source start 500 and a cut at 1600 the source
    // end becomes 1100.
    o->ple_SourceEnd = Clamp32(int64_t(o->ple_SourceStart) + position - o->ple_StartZeit);
    o->ple_EndZeit = position;
    o->ple_FadeOut = 0;
    if (splitFlags & kSplitPlainFades) o->ple_FadeOutShape = 0;
    NotifyBounds(o);
    const int64_t fadeOutStart = int64_t(o->ple_EndZeit) - o->ple_FadeOut;
    // The cut can fall inside the fade-in. The fade then no longer fits and is shortened in one of
    // two ways: around mark A when a ratio is set and the mark lies at or before the cut, else
    // simply by ending it at the cut.
    if (fadeOutStart < int64_t(o->ple_StartZeit) + o->ple_FadeIn) {
        const double r = o->ple_Ratio1;
        const int64_t markA = int64_t(o->ple_Mark1) + o->ple_StartZeit - o->ple_SourceStart;
        // A ratio of 0 means there is no mark to hold, and 1.0 would divide by zero below.
        if (r != 0.0 && !(fadeOutStart < markA || r == 1.0)) {
            // The fade-in shrinks around mark A, which stays where it is in the source.
            const int64_t h = fadeOutStart - o->ple_StartZeit + o->ple_SourceStart;
            // The ratio is the share of the fade that lies before the mark, so the part from mark
            // to cut is (1 - r) of the whole. With the cut at source position 1100, the mark at
            // 1000 and r = 0.5 the fade becomes 200 long and starts at 900, which leaves the mark
            // in its middle.
            int64_t fadeIn = int64_t(std::trunc(double(h - o->ple_Mark1) / (1.0 - r)));
            int64_t sourceStart = h - fadeIn;
            if (sourceStart < 0) {
                sourceStart = 0;
                fadeIn = fadeOutStart - o->ple_StartZeit;
            }
            // Start and source start move by the same d, so the audible content keeps its place in
            // time; hot spot and object offset are corrected by the same amount.
            const int64_t d = sourceStart - o->ple_SourceStart;
            o->ple_FadeIn = Clamp32(fadeIn);
            o->ple_SourceStart = Clamp32(sourceStart);
            o->ple_StartZeit = Clamp32(o->ple_StartZeit + d);
            MoveHotSpot(o, d);
            svc::objecteditor::AddObjectOffset64(o, Clamp32(d));
            NotifyBounds(o);
        } else {
            // Without a usable mark the start stays where it is and the fade-in fills the whole
            // left part.
            o->ple_FadeIn = Clamp32(fadeOutStart - o->ple_StartZeit);
        }
        NotifyFades(o);
    }
    // Only the left part loses the selection. SplitObject makes the right part's record before
    // this runs, so that one still carries the flags of the object as it was.
    o->ple_Flags &= ~(uint32_t(kPleSelected) | kPleClearedWithSelection | kPleNewCopy);
}

void CutRightPart(PlayListEntry* o, int32_t position, int32_t splitFlags) {
    // The distance has to be taken before ple_StartZeit is overwritten, since source start, hot
    // spot and object offset all move by it.
    const int64_t d = int64_t(position) - o->ple_StartZeit;
    o->ple_SourceStart = Clamp32(o->ple_SourceStart + d);
    MoveHotSpot(o, d);
    svc::objecteditor::AddObjectOffset64(o, Clamp32(d));
    o->ple_StartZeit = position;
    o->ple_Flags |= kPleNewCopy;
    o->ple_FadeIn = 0;
    if (splitFlags & kSplitPlainFades) o->ple_FadeInShape = 0;
    NotifyBounds(o);
    const int64_t fadeInEnd = int64_t(o->ple_StartZeit) + o->ple_FadeIn;
    if (int64_t(o->ple_EndZeit) - o->ple_FadeOut < fadeInEnd) {
        const double r = o->ple_Ratio2;
        // Start and source start have both moved by d, so their difference, and with it the mark's
        // place on the timeline, is the same as before the cut.
        const int64_t markB = int64_t(o->ple_Mark2) + o->ple_StartZeit - o->ple_SourceStart;
        // This mirrors the left part: the mark has to lie at or after the end of the fade-in, and
        // ratios 0 and 1.0 fall through to the plain shortening.
        if (r != 0.0 && !(markB < fadeInEnd || r == 1.0)) {
            // The fade-out shrinks around mark B.
            const int64_t l = int64_t(o->ple_SourceStart) + o->ple_FadeIn;
            // Here the ratio is the share of the fade that lies after the mark. With the fade-in
            // ending at source position 2000, mark B at 2300 and r = 0.25 the fade-out becomes 400
            // long and the source end 2400, so 100 remain behind the mark.
            const int64_t fadeOut = int64_t(std::trunc(double(o->ple_Mark2 - l) / (1.0 - r)));
            const int64_t sourceEnd = l + fadeOut;
            // The end on the timeline moves by as much as the source end, so the old source end
            // must still be in place when this line runs.
            o->ple_EndZeit = Clamp32(o->ple_EndZeit + (sourceEnd - o->ple_SourceEnd));
            o->ple_SourceEnd = Clamp32(sourceEnd);
            o->ple_FadeOut = Clamp32(fadeOut);
            NotifyBounds(o);
        } else {
            o->ple_FadeOut = Clamp32(int64_t(o->ple_EndZeit) - o->ple_FadeIn - o->ple_StartZeit);
        }
        NotifyFades(o);
    }
}

void LimitFades(PlayListEntry* c, bool startCut, bool endCut, uint32_t flags) {
    // The fade-in is served first and the fade-out gets what is left, so together they never
    // exceed the length. In an object of 100 samples, fades of 80 and 50 become 80 and 20. An end
    // before the start counts as length 0 and removes both.
    const int32_t length = std::max(0, c->ple_EndZeit - c->ple_StartZeit);
    c->ple_FadeIn = (startCut && (flags & kCopyZeroCutFades)) ? 0 : std::clamp(c->ple_FadeIn, 0, length);
    c->ple_FadeOut =
        (endCut && (flags & kCopyZeroCutFades)) ? 0 : std::clamp(c->ple_FadeOut, 0, length - c->ple_FadeIn);
}

} // namespace

void CopyObjectData(ProjektInfo* ctx, PlayListEntry* target, const PlayListEntry* source, uint32_t copyFlags) {
    (void)ctx;
    // Copying an object onto itself would empty the very pointers that are still to be cloned, so
    // it ends here.
    if (!target || !source || target == source) return;
    const bool settingsOnly = (copyFlags & kCopySettingsOnly) != 0;
    // The fields come first in either case, because a full copy resets the owned pointers that the
    // later steps fill. A settings-only copy leaves times, texts, curves, take flags and id of the
    // target alone.
    if (settingsOnly) CopySettingsBlock(target, source);
    else CopyFields(target, source);
    CopyParts(target, source, copyFlags);
    if (settingsOnly) return;
    CopyOwnedTexts(target, source);
    CopyCurves(target, source, copyFlags);
    // A copy is never a current take.
    target->ple_TakeFlags = KeptTakeFlags(source->ple_TakeFlags, copyFlags);
    // CopyFields kept the target's own id. With this flag two records carry the same id, which
    // matters wherever objects are looked up by it, as DeleteObject does for the editors.
    if (copyFlags & kCopyKeepId) target->ple_Id = source->ple_Id;
    CopyResamplerSettings(target, source, copyFlags);
}

void CopyObjectContent(ProjektInfo* ctx, PlayListEntry* target, const PlayListEntry* source) {
    if (!target || !source || target == source) return;
    // The full copy overwrites both references, so they are held here and put back. As ple_SI ends
    // up unchanged, no sample lock has to be taken or released. Start, end and the other plain
    // fields do come from the source.
    SampleInfo* si = target->ple_SI;
    ProjektInfo* pi = target->ple_PI;
    CopyObjectData(ctx, target, source, 0);
    target->ple_SI = si;
    target->ple_PI = pi;
    target->ple_TakeFlags = 0;
}

// Cuts the object at position and returns the right part. That is a new record, or the object
// itself when only its start was trimmed. Null means that only the left part was kept, or that no
// record could be had; in that second case nothing has been changed yet. An object from 1000 to
// 5000 without neighbours, split at 3000, gives 1000 to 3000 and 3000 to 5000.
PlayListEntry* SplitObject(ProjektInfo* ctx, SampleInfo* track, PlayListEntry* o, int32_t position, int32_t crossfade,
                           int32_t splitFlags) {
    if (!track || !o) return nullptr;
    PlayListEntry* next = Next(o);
    PlayListEntry* prev = Prev(o);
    // No right part arises when the cut lies behind the alternative end, when the next object
    // already starts at or before it, or when truncating was asked for.
    const bool leftOnly = position > o->ple_AltEnd || (next && position >= next->ple_StartZeit) ||
                          (splitFlags & kSplitTruncate);
    PlayListEntry* left = o;
    PlayListEntry* right = nullptr;
    bool made = false;
    if (!leftOnly) {
        // A second object is made only if the cut is clear of the overlap with the predecessor:
        // there is none, the opening stretch of ple_AltFadeIn is over, or the predecessor's
        // alternative end lies before the cut.
        const bool newRight = (!prev || int64_t(position) >= int64_t(o->ple_StartZeit) + o->ple_AltFadeIn ||
                               prev->ple_AltEnd < position) &&
                              !(splitFlags & kSplitNever);
        if (newRight) {
            right = CreatePlayListEntry(kObjectOpsModule, __LINE__);
            if (!right) return nullptr;
            // The copy is taken while the object is still whole. After CutLeftPart it would lack
            // the source end and fade-out that the right part needs.
            CopyObjectData(ctx, right, o, 0x4);
            made = true;
        } else {
            // Inside the opening overlap with the predecessor the object is trimmed at its start.
            right = o;
            left = nullptr;
        }
    }
    if (left) CutLeftPart(left, position, splitFlags);
    if (right) CutRightPart(right, position, splitFlags);
    if (made) {
        if (left->ple_TakeFlags & kTakeCurrent) svc::recording::MoveTakeToObject(ctx, right, left);
        svc::plugins::StopObjectFilterGraph(right);
        LockSample(right->ple_SI);
        // Sorted insertion relies on the new start, so it has to follow CutRightPart. The
        // crossfade comes later still, when both parts have their final bounds.
        InsertObjectSorted(right, track);
    }
    if (crossfade) CrossfadeAtCut(ctx, left, right, prev, splitFlags);
    if (left) NotifyEndToAlternative(left);
    return right;
}

int32_t DuplicateObject(ProjektInfo* ctx, SampleInfo* track, PlayListEntry* o) {
    if (!track || !o) return 0;
    PlayListEntry* copy = CreatePlayListEntry(kObjectOpsModule, __LINE__);
    if (!copy) return 0;
    CopyObjectData(ctx, copy, o, 0x4);
    svc::plugins::StopObjectFilterGraph(copy);
    copy->ple_Group = o->ple_Group;
    copy->ple_Group2 = o->ple_Group2;
    // The copy already holds the original's flags, so the selection passes from the original to
    // the copy. Clearing it before CopyObjectData would leave both unselected.
    o->ple_Flags &= ~uint32_t(kPleSelected);
    if (o->ple_Extension) {
        // The extra curve block goes with the copy; the duplicated object keeps none.
        if (ObjectExtension* ext = GetObjectExtension(copy)) {
            // The pointer is moved, not cloned, and cleared at the source so that the block has
            // one owner. If no extension can be had for the copy, the block stays with the
            // original.
            ext->oe_ExtraCurves = o->ple_Extension->oe_ExtraCurves;
            o->ple_Extension->oe_ExtraCurves = nullptr;
        }
    }
    copy->ple_Flags = (copy->ple_Flags & ~uint32_t(kPleLocked)) | kPleNewCopy;
    // The copy has the same start as the original, so the place directly behind it keeps the list
    // in order without a search.
    Insert(track, copy, o);
    LockSample(copy->ple_SI);
    return 1;
}

// Everything that refers to the object is released while the record is still valid and linked:
// take, both editors, then its effects. Only after that is it unlinked, its sample unlocked and
// the memory freed. The pointer is dead on return, so a caller walking the list must fetch the
// next node first.
void DeleteObject(ProjektInfo* ctx, SampleInfo* track, PlayListEntry* o) {
    if (!track || !o) return;
    if (o->ple_TakeFlags & kTakeCurrent) svc::recording::ReleaseTake(o);
    // An id of 0 is never compared, so an object without an id cannot match an editor that reports
    // 0.
    if (o->ple_Id != 0 && svc::view::GetEditorObjectId(0) == o->ple_Id) svc::view::SetEditorObject(0, nullptr);
    else svc::objecteditor::RefreshObjectEditor();
    if (o->ple_Id != 0 && svc::view::GetEditorObjectId(1) == o->ple_Id) svc::view::SetEditorObject(1, nullptr);
    svc::effects::ReleaseObjectRtEffects(ctx, o);
    Unlink(track, o);
    if (o->ple_SI && IsTrackOfOpenWaveProjekt(o->ple_SI)) UnLockSample(o->ple_SI);
    FreePlayListEntry(o);
}

int32_t ReSortObject(SampleInfo* track, PlayListEntry* o) {
    if (!track || !o) return 0;
    PlayListEntry* p = Prev(o);
    PlayListEntry* n = Next(o);
    // Only the direct neighbours are compared, which is enough as long as the rest of the list is
    // in order. Equal starts count as sorted and keep their sequence.
    if (!(p && o->ple_StartZeit < p->ple_StartZeit) && !(n && o->ple_StartZeit > n->ple_StartZeit)) return 0;
    Unlink(track, o);
    InsertObjectSorted(o, track);
    return 1;
}

// Times in the copy count from rangeStart. An object from 800 to 2000 copied with the range 1000
// to 1500 first becomes -200 to 1000, loses 200 at the start, and then 500 at the end because the
// range is only 500 wide.
PlayListEntry* CopyObjectClipped(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, PlayListEntry* o,
                                 PlayListEntry* after, int32_t rangeStart, int32_t rangeEnd, uint32_t copyFlags) {
    (void)sourceTrack;
    if (!targetTrack || !o) return nullptr;
    PlayListEntry* c = CreatePlayListEntry(kObjectOpsModule, __LINE__);
    if (!c) return nullptr;
    CopyObjectData(ctx, c, o, copyFlags);
    Insert(targetTrack, c, after);
    LockSample(c->ple_SI);
    c->ple_StartZeit = Clamp32(int64_t(o->ple_StartZeit) - rangeStart);
    c->ple_EndZeit = Clamp32(int64_t(o->ple_EndZeit) - rangeStart);
    c->ple_AltEnd = Clamp32(int64_t(o->ple_AltEnd) - rangeStart);
    const bool startCut = c->ple_StartZeit < 0;
    if (startCut) {
        const int32_t d = -c->ple_StartZeit;
        TrimObjectStart(c, d);
        svc::objecteditor::AddObjectOffset64(c, d);
    }
    const int64_t width = int64_t(rangeEnd) - rangeStart;
    const bool endCut = width < c->ple_EndZeit;
    if (endCut) {
        TrimObjectEnd(c, Clamp32(width - c->ple_EndZeit), 0);
        // The alternative end must not reach past the range after its end was cut.
        c->ple_AltEnd = std::min(c->ple_AltEnd, c->ple_EndZeit);
    }
    // The fades are fitted after both trims, since they are measured against the final length.
    LimitFades(c, startCut, endCut, copyFlags);
    NotifyFades(c);
    // The copy was linked behind after before its times were known, so its place is checked now.
    ReSortObject(targetTrack, c);
    return c;
}

PlayListEntry* CopyObjectShifted(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, PlayListEntry* o,
                                 PlayListEntry* after, int32_t offset, int32_t base, double timeScale) {
    (void)sourceTrack;
    if (!targetTrack || !o) return nullptr;
    PlayListEntry* c = CreatePlayListEntry(kObjectOpsModule, __LINE__);
    if (!c) return nullptr;
    CopyObjectData(ctx, c, o, 0x4);
    svc::plugins::StopObjectFilterGraph(c);
    Insert(targetTrack, c, after);
    // The object keeps its distance to base, now counted from offset. With base 1000 and offset
    // 5000 an object at 1200 lands at 5200.
    const int64_t shift = int64_t(offset) - base;
    c->ple_StartZeit = Clamp32(o->ple_StartZeit + shift);
    c->ple_EndZeit = Clamp32(o->ple_EndZeit + shift);
    c->ple_AltEnd = Clamp32(o->ple_AltEnd + shift);
    LockSample(c->ple_SI);
    // A scale of 0 is treated like 1, which also keeps the division below defined.
    if (timeScale != 1.0 && timeScale != 0.0) {
        const int64_t length = int64_t(o->ple_EndZeit) - o->ple_StartZeit;
        // The distance to base is divided by the scale: 200 samples behind base become 100 at a
        // scale of 2. The length is first set to the unscaled one, and the new speed is applied to
        // that.
        c->ple_StartZeit = Clamp32(int64_t(std::trunc((int64_t(o->ple_StartZeit) - base) / timeScale)) + offset);
        c->ple_EndZeit = Clamp32(c->ple_StartZeit + length);
        c->ple_AltEnd = c->ple_EndZeit;
        const double f = o->ple_Stretch;
        double g = timeScale * f;
        bool apply = true;
        // The resulting speed has to stay within 0.5 to 2. A source at 1.5 with a scale of 2 would
        // reach 3: normally it is held at 2, but an object with kPle2RateChange keeps its speed
        // unchanged.
        if (g < 0.5 || g > 2.0) {
            if (o->ple_Flags2 & kPle2RateChange) apply = false;
            else g = std::clamp(g, 0.5, 2.0);
        }
        if (apply) SetObjectSpeed(ctx, c, float(g));
    }
    ReSortObject(targetTrack, c);
    return c;
}

int32_t CopyObjectsInRange(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t rangeStart,
                           int32_t rangeEnd, uint32_t copyFlags) {
    if (!sourceTrack || !targetTrack) return 0;
    std::vector<PlayListEntry*> copies;
    PlayListEntry* after = ObjectOpsObj(ListLast(&targetTrack->si_PlayList));
    for (ListNode* n = ListFirst(&sourceTrack->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectOpsObj(n);
        // Objects that merely touch the range at either edge do not count as inside it.
        if (!(o->ple_StartZeit < rangeEnd && o->ple_EndZeit > rangeStart)) continue;
        PlayListEntry* c = CopyObjectClipped(ctx, sourceTrack, targetTrack, o, after, rangeStart, rangeEnd, copyFlags);
        if (!c) {
            // One failure removes the copies made so far, so the target track is left either
            // complete or as it was. The result 1 also covers a range in which nothing was found.
            DropCopies(targetTrack, copies);
            return 0;
        }
        copies.push_back(c);
        after = c;
    }
    return 1;
}

int32_t CopySelectedObjectsClipped(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                   int32_t rangeStart, int32_t rangeEnd) {
    if (!sourceTrack || !targetTrack) return 0;
    std::vector<PlayListEntry*> copies;
    PlayListEntry* after = ObjectOpsObj(ListLast(&targetTrack->si_PlayList));
    for (ListNode* n = ListFirst(&sourceTrack->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectOpsObj(n);
        // Beyond the range test of CopyObjectsInRange the object has to be selected; failure is
        // handled in the same way.
        if (!(o->ple_Flags & kPleSelected)) continue;
        if (!(o->ple_StartZeit < rangeEnd && o->ple_EndZeit > rangeStart)) continue;
        PlayListEntry* c = CopyObjectClipped(ctx, sourceTrack, targetTrack, o, after, rangeStart, rangeEnd, 0);
        if (!c) {
            DropCopies(targetTrack, copies);
            return 0;
        }
        copies.push_back(c);
        after = c;
    }
    return 1;
}

int32_t CopyObjectsShifted(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t from,
                           int32_t offset, int32_t limit, int32_t select, const char* name, double timeScale,
                           int32_t limitToRange) {
    if (!sourceTrack || !targetTrack) return 0;
    PlayListEntry* after = ObjectOpsObj(ListLast(&targetTrack->si_PlayList));
    while (after && after->ple_StartZeit >= limit) after = Prev(after);
    // The source list is read to its end as it was: copies into the same track are not copied again.
    std::vector<PlayListEntry*> sources;
    for (ListNode* n = ListFirst(&sourceTrack->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectOpsObj(n);
        if (o->ple_StartZeit < from) continue;
        // Skips sources whose shifted copy would end behind limit. With from 1000, offset 5000 and
        // limit 6000, a source may end at 2000 at the latest. The time scale is not part of this
        // test.
        if (limitToRange && int64_t(o->ple_EndZeit) > int64_t(limit) - offset + from) continue;
        sources.push_back(o);
    }
    std::vector<PlayListEntry*> copies;
    for (PlayListEntry* o : sources) {
        PlayListEntry* c = CopyObjectShifted(ctx, sourceTrack, targetTrack, o, after, offset, from, timeScale);
        if (!c) {
            DropCopies(targetTrack, copies);
            return 0;
        }
        copies.push_back(c);
        // Applies only where the scaling really changed the speed of an object whose pitch follows
        // it; a speed left alone by CopyObjectShifted needs no correction.
        if (timeScale != 1.0 && (c->ple_Flags2 & kPle2RateChange) && c->ple_Stretch != o->ple_Stretch) {
            // The pitch stays where the source object had it: in cents, in the first word.
            c->ple_Flags2 &= ~kPle2RateChange;
            const double f = o->ple_Stretch > 0.0f ? double(o->ple_Stretch) : 1.0;
            // An octave is 1200 cents, so a source speed of 2.0 gives 1200, 1.0 gives 0 and 0.5
            // gives -1200. Speeds of 0 or less were replaced by 1.0 above, as they have no
            // logarithm.
            c->ple_Resampler.rs_Words[0] = int32_t(std::lround(1200.0 * std::log2(f)));
        }
        if (select) c->ple_Flags |= kPleSelected;
        if (name) {
            std::strncpy(c->ple_Name, name, sizeof c->ple_Name - 1);
            // strncpy writes no terminator when the name fills the field, so the last byte is set
            // by hand and longer names are cut off.
            c->ple_Name[sizeof c->ple_Name - 1] = 0;
        }
    }
    return 1;
}

int32_t CopyTrackObjectsShifted(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t offset) {
    if (!sourceTrack || !targetTrack) return 0;
    // The sources are gathered before the first copy is linked, so a track copied into itself does
    // not meet its own copies.
    std::vector<PlayListEntry*> sources;
    for (ListNode* n = ListFirst(&sourceTrack->si_PlayList); n; n = ListNext(n)) sources.push_back(ObjectOpsObj(n));
    std::vector<PlayListEntry*> copies;
    PlayListEntry* after = ObjectOpsObj(ListLast(&targetTrack->si_PlayList));
    for (PlayListEntry* o : sources) {
        PlayListEntry* c = CopyObjectShifted(ctx, sourceTrack, targetTrack, o, after, offset, 0, 1.0);
        if (!c) {
            DropCopies(targetTrack, copies);
            return 0;
        }
        copies.push_back(c);
        after = c;
    }
    return 1;
}

void SplitObjectsAtPos(ProjektInfo* ctx, SampleInfo* track, int32_t position) {
    if (!track) return;
    for (ListNode* n = ListFirst(&track->si_PlayList); n;) {
        PlayListEntry* o = ObjectOpsObj(n);
        // The next node is fetched before the split, which may insert a right part behind o. An
        // object that starts or ends exactly at position is left whole, so no empty parts arise.
        n = ListNext(n);
        if (o->ple_StartZeit < position && position < o->ple_EndZeit) SplitObject(ctx, track, o, position, 0, 0);
    }
}

namespace {

// The move mark on the object and, for a grouped one, on every member on all tracks.
void MarkWithGroup(ProjektInfo* ctx, PlayListEntry* o) {
    // An object that already has the mark ends here, which spares a walk over all tracks for each
    // further marked member of the same group.
    if (o->ple_Flags & kPleMoveMark) return;
    o->ple_Flags |= kPleMoveMark;
    if (o->ple_Group && ctx) ObjectOpOnAllTracks(ctx, o->ple_Group, kOpMarkGroupAndFollowers);
}

} // namespace

// Flag 0x1 first splits at from, so that the part behind it moves along. 0x2 sets marks and moves
// nothing; 0x4 moves only marked objects. Marking on all tracks before shifting any lets group
// members move together. The marks are not cleared here.
void ShiftObjectsFrom(ProjektInfo* ctx, SampleInfo* track, int32_t from, int32_t to, int32_t shiftFlags) {
    if (!track) return;
    if (shiftFlags & 0x1) SplitObjectsAtPos(ctx, track, from);
    // All objects concerned move by the same amount: from 1000 to 1500 is a delta of 500. The list
    // is not sorted again.
    const int32_t delta = Clamp32(int64_t(to) - from);
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectOpsObj(n);
        if (o->ple_StartZeit < from) continue;
        if (shiftFlags & 0x2) MarkWithGroup(ctx, o);
        else if (!(shiftFlags & 0x4) || (o->ple_Flags & kPleMoveMark)) Shift(o, delta);
    }
}

void DeleteObjectsInRange(ProjektInfo* ctx, SampleInfo* track, int32_t rangeStart, int32_t rangeEnd, int32_t closeGap,
                          int32_t rangeFlags) {
    if (!track) return;
    // With both edges split, exactly the stretch inside the range goes. Without it the start alone
    // decides: an object that begins inside is deleted whole even if it ends later, and one that
    // begins before the range stays.
    if (rangeFlags & 0x1) {
        SplitObjectsAtPos(ctx, track, rangeStart);
        SplitObjectsAtPos(ctx, track, rangeEnd);
    }
    // Flag 0x4 is the second pass: nothing is deleted, and below only marked objects are shifted.
    // With 0x2 the objects are deleted but those behind the range are only marked.
    if (!(rangeFlags & 0x4))
        for (ListNode* n = ListFirst(&track->si_PlayList); n;) {
            PlayListEntry* o = ObjectOpsObj(n);
            n = ListNext(n);
            if (rangeStart <= o->ple_StartZeit && o->ple_StartZeit < rangeEnd) DeleteObject(ctx, track, o);
        }
    if (!closeGap) return;
    // The delta is minus the width of the range. For 1000 to 3000 it is -2000, so an object at
    // 3500 moves to 1500.
    const int32_t delta = Clamp32(int64_t(rangeStart) - rangeEnd);
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectOpsObj(n);
        if (o->ple_StartZeit < rangeEnd) continue;
        if (rangeFlags & 0x2) MarkWithGroup(ctx, o);
        else if (!(rangeFlags & 0x4) || (o->ple_Flags & kPleMoveMark)) Shift(o, delta);
    }
}

void MoveSelectedObjects(SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t offset) {
    if (!sourceTrack || !targetTrack) return;
    for (ListNode* n = ListFirst(&sourceTrack->si_PlayList); n;) {
        PlayListEntry* o = ObjectOpsObj(n);
        n = ListNext(n);
        if (!(o->ple_Flags & kPleSelected)) continue;
        // The next node was read above because unlinking takes o out of this list and the push
        // below links it into another.
        Unlink(sourceTrack, o);
        Shift(o, -offset);
        ListAccessGuard guard(1);
        // Objects are appended in their old sequence without sorting, so the target stays in order
        // only if what it already holds starts no later than the objects that arrive.
        ListPushBack(&targetTrack->si_PlayList, AsNode(o), &targetTrack->si_Objects);
    }
}

void MoveObjectsInRange(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t rangeStart,
                        int32_t rangeEnd, int32_t splitFlags) {
    if (!sourceTrack || !targetTrack) return;
    // Each edge has its own flag. An unsplit object that begins before rangeStart stays on the
    // source track, while one that begins inside moves whole.
    if (splitFlags & 0x4) SplitObjectsAtPos(ctx, sourceTrack, rangeStart);
    if (splitFlags & 0x8) SplitObjectsAtPos(ctx, sourceTrack, rangeEnd);
    for (ListNode* n = ListFirst(&sourceTrack->si_PlayList); n;) {
        PlayListEntry* o = ObjectOpsObj(n);
        n = ListNext(n);
        if (!(rangeStart <= o->ple_StartZeit && o->ple_StartZeit < rangeEnd)) continue;
        Unlink(sourceTrack, o);
        // Times become relative to the range, so 1200 with rangeStart 1000 arrives at 200. The
        // shift must come before the sorted insertion, which goes by the new start.
        Shift(o, -rangeStart);
        InsertObjectSorted(o, targetTrack);
    }
}
