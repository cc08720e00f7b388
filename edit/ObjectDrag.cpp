/*
 * Carries a drag of objects from its preparation to its end. The moving functions first pass one
 * delta through the limit of every object taking part, then apply the result, parking the edited
 * objects in each track's moved list until they are inserted again in order. In linked modes
 * PrepareLinkedEdit marks objects, envelope points and markers with follow bits before the move,
 * and EndLinkedEdit clears them afterwards; with curve linking alone, envelope sections are lifted
 * off the track and dropped at the new place. SnapshotObjects has to run before the drag, because
 * level changes and curve drops compare against the values it stores. Everything shares the global
 * ObjectEdit, which holds the mode, the grabbed object and the modifier states.
 */
#include "edit/ObjectDrag.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/services/ViewService.h"
#include "edit/Crossfade.h"
#include "edit/ObjectCommands.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "engine/mixdown/Mixdown.h"
#include "project/Envelopes.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"

// Both track numbers start at -1, which GetDraggedTrackRange reads as no range recorded.
ObjectEditState ObjectEdit{kEditNone, 0, 0, 0, -1, -1, 0, nullptr, nullptr, 0, 0.0};

namespace {

// Passes null through, so a neighbour looked up past either end of a list comes out as null
// instead of a bogus object.
PlayListEntry* ObjectDragObj(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }
SampleInfo* Trk(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }
RubberListEntry* Pt(ListNode* n) { return n ? FromNode<RubberListEntry>(n) : nullptr; }

// A null project simply gives no calls. The next track is read after fn returns, so fn must not
// unlink the track it is given.
template <class Fn>
void ForTracks(ProjektInfo* vip, Fn fn) {
    int32_t i = 0;
    for (ListNode* t = vip ? ListFirst(&vip->pi_Tracks) : nullptr; t; t = ListNext(t), ++i) fn(Trk(t), i);
}
// The next node is fetched before fn runs, so fn may move its own object to another list, as
// ToMovedList does. It must not unlink the object after it.
template <class Fn>
void ObjectDragForObjects(SampleInfo* si, Fn fn) {
    for (ListNode* n = ListFirst(&si->si_PlayList); n;) {
        ListNode* next = ListNext(n);
        fn(ObjectDragObj(n));
        n = next;
    }
}

bool ObjectDragSelected(const PlayListEntry* o) { return (o->ple_Flags & kPleSelected) != 0; }
bool Follows(const PlayListEntry* o) { return (o->ple_Flags & kPleFollowsLinkedEdit) != 0; }
bool LeftOfEditPoint(const PlayListEntry* o) { return (o->ple_EditState & kEsEndsAtEditPoint) != 0; }
bool RightOfEditPoint(const PlayListEntry* o) { return (o->ple_EditState & kEsStartsAtEditPoint) != 0; }

// A locked object the lock keeps unless Alt is held; counts the refusal.
bool RefusedByLock(const PlayListEntry* o, uint32_t lock) {
    // This test has a side effect: each refusal raises LockRefusalCount, so asking twice about the
    // same object counts twice. All three conditions are needed for a refusal: the object locked,
    // this kind of lock enabled in the settings, and Alt not held.
    if (!(o->ple_Flags & kPleLocked) || !(ObjectLockFlags() & lock) || ObjectEdit.oes_AltHeld) return false;
    ++LockRefusalCount;
    return true;
}
bool TrackLocked(const SampleInfo* si) { return (si->si_Flags & kTrackLocked) != 0; }

bool SameStartAndFadeIn(const PlayListEntry* o, const PlayListEntry* ref) {
    return o->ple_StartZeit == ref->ple_StartZeit && o->ple_FadeIn == ref->ple_FadeIn;
}
bool SameEndAndFadeOut(const PlayListEntry* o, const PlayListEntry* ref) {
    return o->ple_EndZeit == ref->ple_EndZeit && o->ple_FadeOut == ref->ple_FadeOut;
}

// Moving the anchor of a fade falls under the trim lock, not the fade lock. Move and slip take the
// default, the position lock.
uint32_t ModeLock(int32_t mode) {
    switch (mode) {
        case kEditTrimStart: case kEditTrimEnd: case kEditFadeInAnchor: case kEditFadeOutAnchor: return kLockTrim;
        case kEditFadeIn: case kEditFadeOut: return kLockFades;
        case kEditVolume: return kLockVolume;
        default: return kLockPosition;
    }
}

bool Takes(ProjektInfo* vip, const PlayListEntry* o, const PlayListEntry* ref, int32_t mode) {
    switch (mode) {
        case kEditMove: return ObjectTakesMove(vip, o, ref, 0);
        case kEditSlip: return ObjectTakesSlip(vip, o, ref, 0);
        case kEditTrimStart: return ObjectTakesTrimStart(o, ref, 0);
        case kEditTrimEnd: return ObjectTakesTrimEnd(o, ref, 0);
        case kEditFadeIn: case kEditFadeOut: case kEditFadeInAnchor: case kEditFadeOutAnchor:
            return ObjectTakesFade(o, ref, mode);
        default: return false;
    }
}

// One guard spans both steps, so code taking the same guard cannot meet the object between the two
// lists. Until it is inserted again the object is missing from the playlist, so every caller has
// to empty the moved list before it returns.
void ToMovedList(SampleInfo* si, PlayListEntry* o) {
    ListAccessGuard guard(1);
    ListUnlink(AsNode(o), &si->si_Objects);
    ListPushBack(&si->si_MovedList, AsNode(o), &si->si_MovedObjects);
}

bool IsPlainMarker(const PlayListEntry* m) { return !(m->ple_Flags & kMarkerCdAny); }

// At 44100 a frame is 588 samples, at 48000 it is 640. A rate of zero or less counts as 44100, and
// the minimum of 1 keeps the modulo in MarkMarkersToFollow from dividing by zero.
int32_t CdFrame(const ProjektInfo* vip) { return std::max(1, (vip->pi_Rate > 0 ? vip->pi_Rate : 44100) / 75); }

}  // namespace

// Resets the mode and the recorded track range only; the grabbed object, the source and the
// modifier states keep their values.
void ResetEditModes() {
    ObjectEdit.oes_Mode = kEditNone;
    ObjectEdit.oes_FirstTrack = ObjectEdit.oes_LastTrack = -1;
}

// A project in the VIP view state always links everything, whatever the setting says.
int32_t ObjectModeOf(const ProjektInfo* vip) {
    if (vip && (vip->pi_State & kPsVipView)) return kObjModeLinkAll;
    return GetSettingInt("Factors", "ObjectMode", kObjModeNormal);
}

// The temporary link makes any mode a linked one, but only for callers that let it count. Curve
// linking alone is not a linked object mode; it is handled by lifting envelopes.
bool IsLinkedObjectMode(const ProjektInfo* vip, bool withTemp) {
    if (withTemp && ObjectEdit.oes_TempLink) return true;
    return (ObjectModeOf(vip) & (kObjModeLinkTrack | kObjModeLinkAll | kObjModeLinkSilence)) != 0;
}

uint32_t ObjectLockFlags() { return uint32_t(GetSettingInt("Factors", "Flags", 0)); }

// Followers take part as well as selected objects. Locks are not tested here, because
// MoveSelectedObjects must let a locked object hold back the whole move rather than leave it out.
// The code picks the side of the edit point, and an unknown code takes nothing.
bool ObjectTakesMove(ProjektInfo*, const PlayListEntry* o, const PlayListEntry*, int32_t code) {
    if (!o || !(ObjectDragSelected(o) || Follows(o))) return false;
    switch (code) {
        case 0: case 64: case 33: case 33144: case 33912: case 33913: return true;
        case 33390: case 33391: return LeftOfEditPoint(o);
        case 33411: case 33412: return RightOfEditPoint(o) || Follows(o);
        case 40: return !RightOfEditPoint(o);
        default: return false;
    }
}

bool ObjectTakesSlip(ProjektInfo*, const PlayListEntry* o, const PlayListEntry*, int32_t code) {
    if (!o || !ObjectDragSelected(o) || RefusedByLock(o, kLockPosition)) return false;
    switch (code) {
        case 33427: case 33428: return LeftOfEditPoint(o);
        case 33429: case 33430: return RightOfEditPoint(o);
        case 33914: case 33915: return true;
        default: return false;
    }
}

// For codes 0 and 64 a reference narrows the choice to objects with exactly its start and fade-in,
// so stacked objects are trimmed together; without one, every selected object that is not refused
// is taken. Code 2 ignores the edit point, and other codes need an object starting there.
bool ObjectTakesTrimStart(const PlayListEntry* o, const PlayListEntry* ref, int32_t code) {
    if (!o || !ObjectDragSelected(o) || RefusedByLock(o, kLockTrim)) return false;
    if (code == 0 || code == 64) return !ref || SameStartAndFadeIn(o, ref);
    if (code == 2) return true;
    return RightOfEditPoint(o);
}

// Mirrors ObjectTakesTrimStart at the other edge: the end and fade-out must match the reference,
// and other codes need an object ending at the edit point.
bool ObjectTakesTrimEnd(const PlayListEntry* o, const PlayListEntry* ref, int32_t code) {
    if (!o || !ObjectDragSelected(o) || RefusedByLock(o, kLockTrim)) return false;
    if (code == 0 || code == 64) return !ref || SameEndAndFadeOut(o, ref);
    return LeftOfEditPoint(o);
}

bool ObjectTakesFade(const PlayListEntry* o, const PlayListEntry* ref, int32_t mode) {
    if (!o || !ObjectDragSelected(o)) return false;
    // Decides which edge is compared with the reference: the start for both fade-in modes, the end
    // for the fade-out ones.
    const bool in = mode == kEditFadeIn || mode == kEditFadeInAnchor;
    if (ref && !(in ? SameStartAndFadeIn(o, ref) : SameEndAndFadeOut(o, ref))) return false;
    // Tested last, so that an object which does not match the reference adds nothing to the
    // refusal count.
    return !RefusedByLock(o, ModeLock(mode));
}

// Stores the state the drag is measured from. ApplyLevelToSelection scales from oe_DragVolume, and
// DropLiftedEnvelopes uses oe_DragTrack to tell whether an object changed track, so a second call
// in mid-drag would shift their base.
void SnapshotObjects(ProjektInfo* vip) {
    ForTracks(vip, [&](SampleInfo* si, int32_t i) {
        svc::view::UpdateTrackCrossfades(vip, si);
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            ObjectExtension* ext = GetObjectExtension(o);
            if (!ext) return;
            ext->oe_DragStart = o->ple_StartZeit;
            ext->oe_DragAltEnd = o->ple_AltEnd;
            ext->oe_DragTrack = i;
            ext->oe_Stretch = o->ple_Stretch;
            ext->oe_DragVolume = o->ple_Volume;
        });
    });
}

// The range spans from the first to the last track holding a selected or following object; tracks
// between them may hold none. Without such an object both ends become -1.
void RecordDraggedTrackRange(ProjektInfo* vip) {
    int32_t first = -1, last = -1;
    ForTracks(vip, [&](SampleInfo* si, int32_t i) {
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
            if (ObjectDragSelected(ObjectDragObj(n)) || Follows(ObjectDragObj(n))) {
                if (first < 0) first = i;
                last = i;
                break;
            }
    });
    ObjectEdit.oes_FirstTrack = first;
    ObjectEdit.oes_LastTrack = last;
}

void GetDraggedTrackRange(ProjektInfo*, int32_t* first, int32_t* last) {
    // Leaves the outputs untouched when nothing is recorded, so the caller has to preset them.
    if (ObjectEdit.oes_FirstTrack < 0) return;
    if (first) *first = ObjectEdit.oes_FirstTrack;
    if (last) *last = ObjectEdit.oes_LastTrack;
}

// Works in three passes: find one delta all objects can take, shift and park them, then insert
// them into the target tracks. Since all share the delta, their spacing is kept: if one object can
// go only 400 of 1000, all go 400. Returns the delta used; trackOffset is read but not written.
int32_t MoveSelectedObjects(ProjektInfo* src, ProjektInfo* dst, int32_t delta, int32_t* trackOffset,
                            const PlayListEntry* ref) {
    if (!src || !dst) return 0;
    const int32_t offset = trackOffset ? *trackOffset : 0;
    int32_t d = delta;
    ForTracks(src, [&](SampleInfo* si, int32_t) {
        bool trackCounted = false;
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            if (!ObjectTakesMove(src, o, ref, 0)) return;
            if (RefusedByLock(o, kLockPosition)) {
                // One refused object sets the delta of the whole move to zero, so the objects do
                // not slide apart.
                d = 0;
            } else if (TrackLocked(si) && (ObjectLockFlags() & kLockPosition) && !ObjectEdit.oes_AltHeld) {
                d = 0;
                // A locked track is counted once, however many of its objects were to move.
                if (!trackCounted) ++LockRefusalCount, trackCounted = true;
            } else {
                d = LimitObjectMove(o, d, 0);
            }
        });
    });
    // A zero delta with a track offset still goes on, since the objects then change track without
    // moving in time.
    if (d == 0 && offset == 0) return 0;
    // All objects are parked before any is inserted. With an offset of 1, an object put straight
    // into the next track would be met there again by this loop and shifted a second time.
    ForTracks(src, [&](SampleInfo* si, int32_t) {
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            if (!ObjectTakesMove(src, o, ref, 0)) return;
            MoveObject(o, d);
            ToMovedList(si, o);
        });
    });
    // Read before the first insert, so that arriving objects do not raise it and the same amount
    // is added throughout. Zero within one project, where group numbers stay as they are.
    const int32_t highest = src != dst ? MaxGroupNumber(dst) : 0;
    const int32_t dstTracks = TrackCount(dst);
    ForTracks(src, [&](SampleInfo* si, int32_t i) {
        if (ListFirst(&si->si_MovedList) == nullptr) return;
        // An offset leading past the first or last track of the target project puts the objects
        // back on the track they came from, so they are not lost.
        SampleInfo* target = (i + offset >= 0 && i + offset < dstTracks) ? TrackAt(dst, i + offset) : si;
        ++target->si_RedrawMark;
        ++si->si_ChangeMark;
        // The guard lives inside the lambda and covers just the taking of one object; the
        // insertion below runs without it.
        while (ListNode* n = [&] {
                   ListAccessGuard guard(1);
                   return ListTakeFirst(&si->si_MovedList, &si->si_MovedObjects);
               }()) {
            PlayListEntry* o = ObjectDragObj(n);
            if (src != dst) {
                // Lifted curves do not travel to another project. Within one project they stay
                // with the object until DropLiftedEnvelopes.
                FreeLiftedEnvelopes(o);
                // With a highest number of 5, group 3 becomes 8, while group 7 lies above it and
                // is left alone. Zero means no group and stays zero; the sum is capped at
                // kMaxGroupNumber, which still fits the 16-bit field.
                for (uint16_t* g : {&o->ple_Group, &o->ple_Group2})
                    if (*g != 0 && *g <= highest) *g = uint16_t(std::min(highest + *g, kMaxGroupNumber));
            }
            InsertObjectSorted(o, target);
        }
    });
    return d;
}

// Follows the limit, apply, reinsert pattern of MoveSelectedObjects but stays on the same tracks.
// For trims and fades a locked object is left out while the others go on. Volume has no time
// delta, so it is handled apart and returns 0.
int32_t EditSelectedObjects(ProjektInfo* vip, int32_t delta, const PlayListEntry* ref) {
    if (!vip) return 0;
    const int32_t mode = ObjectEdit.oes_Mode;
    if (mode == kEditVolume) {
        ApplyLevelToSelection(vip, ObjectEdit.oes_Grabbed);
        return 0;
    }
    const int32_t stretch = ObjectEdit.oes_Stretch && mode == kEditTrimEnd;
    int32_t d = delta;
    // Each limit receives what the one before left of the delta, so the last result suits every
    // object taking part.
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            if (!Takes(vip, o, ref, mode)) return;
            switch (mode) {
                case kEditTrimStart: d = LimitObjectTrimStart(o, d, 0); break;
                case kEditTrimEnd: d = LimitObjectTrimEnd(o, d, stretch); break;
                case kEditFadeOut: d = LimitObjectFadeOut(o, d, 0, 0); break;
                case kEditFadeIn: d = LimitObjectFadeIn(o, d, 0, 0); break;
                case kEditFadeInAnchor: d = LimitFadeInAnchor(o, d, 0); break;
                case kEditFadeOutAnchor: d = LimitFadeOutAnchor(o, d); break;
                case kEditSlip: d = LimitObjectSlip(o, d); break;
                default: break;
            }
        });
    });
    // Comes after the limits and before the trims, so the ratio rests on the delta really applied,
    // not the one asked for.
    if (stretch && ObjectEdit.oes_Grabbed) UpdateStretchRatio(vip, ObjectEdit.oes_Grabbed, d, ObjectEdit.oes_AltHeld);
    const uint32_t lock = ModeLock(mode);
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        // On a locked track the objects still pass through the edit, but with a delta of zero.
        const int32_t td = (TrackLocked(si) && (ObjectLockFlags() & lock)) ? 0 : d;
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            if (!Takes(vip, o, ref, mode)) return;
            switch (mode) {
                case kEditTrimStart: TrimObjectStart(o, td); ShowObjectSource(o->ple_PI, o); break;
                case kEditTrimEnd: TrimObjectEnd(o, td, stretch); ShowObjectSource(o->ple_PI, o); break;
                case kEditFadeOut: SetObjectFadeOut(o, td, 0, 1); break;
                case kEditFadeIn: SetObjectFadeIn(o, td, 0, 1); break;
                case kEditFadeInAnchor: MoveFadeInAnchor(o, td, -1.0f); break;
                case kEditFadeOutAnchor: MoveFadeOutAnchor(o, td, -1.0f); break;
                case kEditSlip: SlipObjectContent(o, td); break;
                default: break;
            }
            // An edited start can change the object's place in the sorted playlist, so it is
            // parked and inserted anew instead of being left where it was.
            ToMovedList(si, o);
        });
    });
    ReinsertMovedObjects(vip, 1);
    // A track outside the recorded range (its object became selected during the drag) must not
    // keep its objects parked: they would vanish from the project.
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        while (ListNode* n = [&] {
                   ListAccessGuard guard(1);
                   return ListTakeFirst(&si->si_MovedList, &si->si_MovedObjects);
               }()) {
            InsertObjectSorted(ObjectDragObj(n), si);
            ++si->si_RedrawMark;
        }
    });
    // Has to wait until all objects are back in their playlists; parked ones would not be found
    // there.
    if (mode == kEditFadeIn || mode == kEditTrimStart) ApplyAutoCrossfades(vip, 1);
    return d;
}

// Keeps the levels of the selected objects in proportion. If the grabbed object went from 1000 to
// 1500, one that began at 400 gets 600. The start values come from the snapshot, so repeated calls
// during a drag do not build up.
void ApplyLevelToSelection(ProjektInfo* vip, PlayListEntry* grabbed) {
    if (!vip || !grabbed || !grabbed->ple_Extension) return;
    const int32_t grabbedAtStart = grabbed->ple_Extension->oe_DragVolume;
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            if (!ObjectDragSelected(o) || !o->ple_Extension || RefusedByLock(o, kLockVolume)) return;
            // With oes_Stretch set the drag leaves volumes alone and copies the grabbed object's
            // first resampler word to the others as an equal value, not a proportion.
            if (ObjectEdit.oes_Stretch) {
                o->ple_Resampler.rs_Words[0] = grabbed->ple_Resampler.rs_Words[0];
            } else {
                // From a start level of zero no ratio can be formed, so the object keeps its
                // volume.
                if (grabbedAtStart == 0) return;
                const double v = double(o->ple_Extension->oe_DragVolume) * grabbed->ple_Volume / grabbedAtStart;
                // Clamped while still a double, because converting a value beyond the int32_t
                // range would be undefined: 2000000000 doubled ends at 2147483647.
                o->ple_Volume = int32_t(std::clamp(v, 0.0, double(INT32_MAX)));
            }
            ++si->si_ChangeMark;
        });
    });
}

// An ungrouped object answers with its own start. For a grouped one each call walks all objects of
// the project, since members can lie on any track.
int32_t GroupStart(ProjektInfo* vip, const PlayListEntry* o) {
    if (!o) return 0;
    if (o->ple_Group == 0) return o->ple_StartZeit;
    int32_t start = o->ple_StartZeit;
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        ObjectDragForObjects(si, [&](PlayListEntry* e) {
            if (e->ple_Group == o->ple_Group) start = std::min(start, e->ple_StartZeit);
        });
    });
    return start;
}

void ClearFollowBits(ProjektInfo* vip) {
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            o->ple_Flags &= ~kPleFollowsLinkedEdit;
            // The secondary mark survives on selected objects; only the follow bit is cleared
            // everywhere.
            if (!ObjectDragSelected(o)) o->ple_Flags &= ~kPleSecondaryMark;
        });
    });
}

namespace {

void ClearPointAndMarkerFollowBits(ProjektInfo* vip) {
    ListAccessGuard guard(1);
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        for (RubberBand& band : si->si_RubberBands)
            for (ListNode* n = ListFirst(&band.rb_Points); n; n = ListNext(n)) Pt(n)->rle_Flags &= ~kRleFollowsLinkedEdit;
    });
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) ObjectDragObj(n)->ple_Flags &= ~kPleFollowsLinkedEdit;
}

// Marks the objects of one track from p on (bit 0 of PrepareLinkedEdit); false when a locked
// object stopped it.
bool MarkTrackFromEditPoint(ProjektInfo* vip, SampleInfo* si, int32_t p, int32_t mode) {
    // With link-all the position p decides. Otherwise marking begins after the first object
    // flagged as starting at the edit point.
    bool afterRight = (mode & kObjModeLinkAll) != 0;
    int32_t lastEnd = INT32_MIN;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectDragObj(n);
        if (mode & kObjModeLinkAll) {
            if (o->ple_StartZeit < p) continue;
        } else if (!afterRight) {
            // That object is not marked itself, since it already takes part through its edit
            // state; it only supplies the end from which gaps are measured.
            if (RightOfEditPoint(o)) afterRight = true, lastEnd = o->ple_EndZeit;
            continue;
        }
        // In silence mode the first gap ends the run. If the run reaches 5000, an object starting
        // at 5000 still belongs to it and one at 5001 does not.
        if ((mode & kObjModeLinkSilence) && !(mode & kObjModeLinkAll) && lastEnd != INT32_MIN && o->ple_StartZeit > lastEnd)
            break;
        // The maximum matters with overlaps: a short object lying under a long one must not pull
        // the reach back and fake a gap.
        lastEnd = std::max(lastEnd, o->ple_EndZeit);
        if (RightOfEditPoint(o)) continue;
        // Objects marked earlier on this track keep their bits when this stops. PrepareLinkedEdit
        // reports it as bit 2 and goes on with the other tracks.
        if ((o->ple_Flags & kPleLocked) && !ObjectEdit.oes_AltHeld && (ObjectLockFlags() & kLockPosition)) return false;
        o->ple_Flags |= kPleFollowsLinkedEdit;
    }
    (void)vip;
    return true;
}

int32_t FirstRightObjectStart(SampleInfo* si) {
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
        if (RightOfEditPoint(ObjectDragObj(n))) return ObjectDragObj(n)->ple_StartZeit;
    return -1;
}

}  // namespace

// Bit 0 of flags marks objects from the edit point on, bit 1 marks envelope points and markers,
// and 0 prepares a drag from the grabbed object. The result is flags, with bit 2 added when a
// locked object stopped the marking.
int32_t PrepareLinkedEdit(ProjektInfo* vip, PlayListEntry* grabbed, int32_t flags) {
    if (!vip) return flags;
    // In such a project a call without bit 0 always becomes a bit 1 call, so the grabbed-object
    // branch at the end is not reached.
    if ((vip->pi_State & kPsNoUndo) && !(flags & 1)) flags |= 2;
    // With bit 1 the earlier follow bits have to survive, because the search for the block end
    // below reads them.
    if (!(flags & 2)) ClearFollowBits(vip);
    const int32_t mode = ObjectModeOf(vip);
    if (!IsLinkedObjectMode(vip, !(flags & 1))) {
        if (!(flags & 1) && (mode & kObjModeLinkCurves)) LiftAllEnvelopes(vip);
        return flags;
    }
    // A temporary link acts as track linking, unless the mode already links everything or up to a
    // silence.
    const int32_t linkMode = ObjectEdit.oes_TempLink && !(mode & (kObjModeLinkAll | kObjModeLinkSilence))
                                 ? (mode | kObjModeLinkTrack)
                                 : mode;
    int32_t p = grabbed ? grabbed->ple_StartZeit : 0;
    // All tracks share one split here, the earliest start found at the edit point: with 9000 on
    // one track and 7000 on another, p is 7000. If no track has such an object, p falls back to 0.
    if ((flags & 3) && (linkMode & kObjModeLinkAll)) {
        p = INT32_MAX;
        ForTracks(vip, [&](SampleInfo* si, int32_t) {
            const int32_t s = FirstRightObjectStart(si);
            if (s >= 0) p = std::min(p, s);
        });
        if (p == INT32_MAX) p = 0;
    }
    // A volume drag moves nothing in time, so nothing has to follow.
    if (flags == 0 && ObjectEdit.oes_Mode == kEditVolume) return flags;
    if (flags & 1) {
        ForTracks(vip, [&](SampleInfo* si, int32_t) {
            if (!MarkTrackFromEditPoint(vip, si, p, linkMode)) flags |= 4;
        });
    }
    if (flags & 2) {
        bool first = true;
        ForTracks(vip, [&](SampleInfo* si, int32_t) {
            // Without link-all each track splits at its own object, and a track without one is
            // passed over.
            const int32_t split = (linkMode & kObjModeLinkAll) ? p : FirstRightObjectStart(si);
            if (split < 0) return;
            int32_t end = -1;
            if ((linkMode & kObjModeLinkSilence) && !(linkMode & kObjModeLinkAll))
                for (ListNode* n = ListLast(&si->si_PlayList); n; n = ListPrev(n))
                    if (RightOfEditPoint(ObjectDragObj(n)) || Follows(ObjectDragObj(n))) {
                        end = ObjectDragObj(n)->ple_EndZeit;
                        break;
                    }
            MarkFollowingEnvelopePoints(vip, si, split, end);
            // Markers belong to the project, not to a track, and MarkMarkersToFollow starts by
            // clearing their bits. Only the first track with a split decides, or later tracks
            // would undo its marks.
            if (first) MarkMarkersToFollow(vip, split, end);
            first = false;
        });
    }
    if (flags == 0) {
        SampleInfo* grabTrack = grabbed ? TrackOfObject(vip, grabbed) : nullptr;
        bool firstTrack = true, markersDone = false;
        ForTracks(vip, [&](SampleInfo* si, int32_t) {
            // Link-all takes every track; track and silence linking take just the one holding the
            // grabbed object. Without a grabbed object those two find no track.
            const bool qualifies = (linkMode & kObjModeLinkAll) ? true
                                   : (linkMode & (kObjModeLinkTrack | kObjModeLinkSilence)) ? si == grabTrack
                                                                                           : FindFirstSelectedInTrack(vip, si) != nullptr;
            if (qualifies) {
                int32_t end = -1;
                MarkFollowingObjects(vip, si, p, &end);
                MarkFollowingEnvelopePoints(vip, si, p, end);
                // Markers go along only when the project's first track takes part; otherwise the
                // call with -1 below clears their follow bits.
                if (firstTrack) MarkMarkersToFollow(vip, p, end), markersDone = true;
            }
            firstTrack = false;
        });
        if (!markersDone) MarkMarkersToFollow(vip, -1, -1);
        svc::view::UpdatePointSelectionDisplay(vip);
    }
    return flags;
}

// Marks what has to move along with an object grabbed at p. blockEnd is written in silence mode
// only; otherwise the caller's -1 stays, which the point and marker functions read as no upper
// limit.
void MarkFollowingObjects(ProjektInfo* vip, SampleInfo* si, int32_t p, int32_t* blockEnd) {
    if (!vip || !si) return;
    const bool silence = (ObjectModeOf(vip) & kObjModeLinkSilence) && !(ObjectModeOf(vip) & kObjModeLinkAll);
    PlayListEntry* prev = nullptr;
    int32_t reach = INT32_MIN;
    bool started = false;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectDragObj(n);
        // Objects before p never follow, but their ends count towards the reach. One lasting until
        // 9000 bridges the gap between a grabbed object ending at 5000 and the next starting at
        // 8000.
        if (o->ple_StartZeit < p) {
            reach = std::max(reach, o->ple_EndZeit);
            prev = o;
            continue;
        }
        if (silence) {
            // The block is the run of objects without a gap from the grabbed one on.
            if (started && prev && o->ple_StartZeit > reach) break;
            started = true;
            reach = std::max(reach, o->ple_EndZeit);
            if (blockEnd) *blockEnd = o->ple_EndZeit;
        }
        prev = o;
        // These move already; the test comes after the reach update so that they still count as
        // part of the block.
        if (ObjectDragSelected(o) || Follows(o)) continue;
        // Outside silence mode a group follows only if its earliest member starts at p or later,
        // so a group lying across p is not torn apart. The operation runs over all tracks, because
        // members may be elsewhere.
        if (o->ple_Group == 0) {
            o->ple_Flags |= kPleFollowsLinkedEdit;
        } else if (silence || GroupStart(vip, o) >= p) {
            if (silence) o->ple_Flags |= kPleFollowsLinkedEdit;
            ObjectOpOnAllTracks(vip, intptr_t(o->ple_Group), kOpMarkGroupUnselectedAndFollowers);
        }
    }
}

// Cuts each active envelope at p so that the right part can slide while the left stays. For p =
// 1000 there is a fixed point at 1000 and a following one at 1001; new ones get the same value, so
// a shift by 500 leaves a level stretch between 1000 and 1501. A negative e means no right limit.
void MarkFollowingEnvelopePoints(ProjektInfo* vip, SampleInfo* si, int32_t p, int32_t e) {
    if (!vip || !si) return;
    for (int32_t index = 0; index < kEnvelopeCount; ++index) {
        if (!IsEnvelopeActive(si, si->si_Flags, index)) continue;
        RubberBand* band = &si->si_RubberBands[index];
        bool marked = false, atP = false, atP1 = false;
        {
            // The extra block releases the guard after the scan, before points are added below.
            ListAccessGuard guard(1);
            for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) {
                RubberListEntry* r = Pt(n);
                if (r->rle_Position == p) atP = true;
                if (r->rle_Position == p + 1) atP1 = true;
                if (r->rle_Position > p && (e < 0 || r->rle_Position <= e)) r->rle_Flags |= kRleFollowsLinkedEdit, marked = true;
            }
        }
        // Read before either point is added, so both get the same height.
        const int32_t v = GetEnvelopeValue(vip, si, p + 1, index);
        if (!atP)
            if (RubberListEntry* fixed = AddEnvelopePoint(si, p, v, 0, index, 0)) RemoveRedundantPoint(si, fixed, index);
        if (!atP1) AddEnvelopePoint(si, p + 1, v, kRleFollowsLinkedEdit, index, 0);
        // Closes the moving part on the right with a second pair: a following point at e and a
        // fixed one at e + 1. It is left out if the scan marked nothing.
        if (e >= 0 && marked) {
            const int32_t ve = GetEnvelopeValue(vip, si, e, index);
            AddEnvelopePoint(si, e, ve, kRleFollowsLinkedEdit, index, 0);
            AddEnvelopePoint(si, e + 1, ve, 0, index, 0);
        }
    }
}

void MarkMarkersToFollow(ProjektInfo* vip, int32_t p, int32_t e) {
    if (!vip) return;
    const int32_t frame = CdFrame(vip);
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = ObjectDragObj(n);
        m->ple_Flags &= ~kPleFollowsLinkedEdit;
        // A negative p means clear only: the bit is already gone and nothing is marked anew.
        if (p < 0) continue;
        int32_t d = p;
        if (!IsPlainMarker(m)) {
            // CD markers are compared on frame boundaries, so one rounded to just before p still
            // follows. At 44100 and p = 10000 the limit is 9996, and for a track marker one frame
            // less, 9408.
            d = p - p % frame;
            if (m->ple_Flags & kMarkerCdTrack) d -= frame;
        }
        if (m->ple_SourceStart >= d && (e < 0 || m->ple_SourceEnd <= e)) m->ple_Flags |= kPleFollowsLinkedEdit;
    }
}

// Marker positions live in ple_SourceStart and ple_SourceEnd, and both move together. Only markers
// with the follow bit shift, so MarkMarkersToFollow has to run first.
void ShiftFollowingMarkers(ProjektInfo* vip, int32_t delta, int32_t clamp, int32_t lower) {
    if (!vip || delta == 0) return;
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = ObjectDragObj(n);
        // Summed in 64 bits, so a large delta cannot wrap around. A marker that would land below
        // lower stays where it is instead of being cut off there.
        if (!Follows(m) || int64_t(m->ple_SourceStart) + delta < lower) continue;
        m->ple_SourceStart += delta;
        m->ple_SourceEnd += delta;
        // Pulling a marker up to the grab start gives both its edges the same position, so it
        // loses any length. The zero limit below does the same.
        if (clamp && m->ple_SourceStart < ObjectEdit.oes_GrabStart)
            m->ple_SourceStart = m->ple_SourceEnd = ObjectEdit.oes_GrabStart;
        if (m->ple_SourceStart < 0) m->ple_SourceStart = m->ple_SourceEnd = 0;
    }
}

// Counterpart of PrepareLinkedEdit. With clearOnly just the object bits go; points and markers
// keep theirs and nothing is redrawn.
void EndLinkedEdit(ProjektInfo* vip, const PlayListEntry*, int32_t clearOnly) {
    if (!vip) return;
    if (clearOnly) {
        ClearFollowBits(vip);
        return;
    }
    if (IsLinkedObjectMode(vip)) {
        // In a kPsNoUndo project the object bits are left standing, while those of points and
        // markers are cleared in either case.
        if (!(vip->pi_State & kPsNoUndo)) ClearFollowBits(vip);
        ClearPointAndMarkerFollowBits(vip);
        svc::view::DrawTimeRulers(vip);
        if (!ObjectEdit.oes_Moved) {
            svc::view::RedrawProject(vip);
            ClearTrackMarks(vip);
        }
    } else if (ObjectModeOf(vip) & kObjModeLinkCurves) {
        // Without a recorded source the drag stayed in one project, so vip counts as its own
        // source.
        DropLiftedEnvelopes(vip, ObjectEdit.oes_Source ? ObjectEdit.oes_Source : vip, 0);
    }
}

void FreeLiftedEnvelopes(PlayListEntry* o) {
    // Accepts null and objects that never had a curve lifted, so callers need not test first.
    if (!o || !o->ple_Extension || !o->ple_Extension->oe_ExtraCurves) return;
    ObjectCurve* lists = o->ple_Extension->oe_ExtraCurves;
    for (int32_t i = 0; i < kExtraCurveLists; ++i)
        if (lists[i].oc_Points.lh_Head) FreeRubberList(&lists[i]);
    // The block itself stays with the extension; emptied lists mean nothing is lifted.
}

namespace {

// Goes by the point counts, since the block of lists outlives the curves it held.
bool HasLifted(const PlayListEntry* o) {
    if (!o->ple_Extension || !o->ple_Extension->oe_ExtraCurves) return false;
    for (int32_t i = 0; i < kExtraCurveLists; ++i)
        if (o->ple_Extension->oe_ExtraCurves[i].oc_Count > 0) return true;
    return false;
}

// Appends without sorting, so the caller has to supply points from left to right. Positions are
// relative to the object's start. If no entry can be created, that point is dropped.
void AppendLifted(ObjectCurve* list, int32_t position, int32_t value, uint32_t flags) {
    RubberListEntry* r = CreateRubberListEntry(__FILE__, __LINE__);
    if (!r) return;
    r->rle_Position = position;
    r->rle_Value = value;
    r->rle_Flags = flags;
    ListPushBack(&list->oc_Points, AsNode(r), &list->oc_Count);
}

}  // namespace

// Copies the envelope section under each object into the object and takes it off the track, so
// that the curve can move with it. In a kPsNoUndo project the objects at the right of the edit
// point are lifted, otherwise the selected ones.
void LiftTrackEnvelopes(ProjektInfo* vip, SampleInfo* si) {
    if (!vip || !si) return;
    const bool noUndo = (vip->pi_State & kPsNoUndo) != 0;
    ObjectDragForObjects(si, [&](PlayListEntry* o) {
        if (noUndo ? !RightOfEditPoint(o) : !ObjectDragSelected(o)) return;
        ObjectExtension* ext = GetObjectExtension(o);
        ObjectCurve* lists = ext ? GetExtraCurveLists(ext) : nullptr;
        if (!lists) return;
        // Empties the lists from an earlier lift, or the points would be held twice.
        FreeLiftedEnvelopes(o);
        const PlayListEntry* prev = ObjectDragObj(ListPrev(AsNode(o)));
        const PlayListEntry* next = ObjectDragObj(ListNext(AsNode(o)));
        const int32_t s = o->ple_StartZeit, e = o->ple_AltEnd;
        for (int32_t index = 0; index < kEnvelopeCount; ++index) {
            if (!IsEnvelopeActive(si, si->si_Flags, index)) continue;
            RubberBand* band = &si->si_RubberBands[index];
            bool atStart = false, atEnd = false;
            for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) {
                atStart |= Pt(n)->rle_Position == s;
                atEnd |= Pt(n)->rle_Position == e;
            }
            // Without a point exactly at the start, the envelope's value there is stored as one,
            // so the lifted curve keeps its height at the object's edge.
            if (!atStart) AppendLifted(&lists[index], 0, GetEnvelopeValue(vip, si, s, index), 0);
            for (ListNode* n = ListFirst(&band->rb_Points); n;) {
                ListNode* after = ListNext(n);
                RubberListEntry* r = Pt(n);
                if (r->rle_Position >= s && r->rle_Position <= e) {
                    // Stored relative to the start: a point at 5600 under an object starting at
                    // 5000 becomes 600.
                    AppendLifted(&lists[index], r->rle_Position - s, r->rle_Value, r->rle_Flags);
                    // Points also lying under the previous or next object are copied but stay on
                    // the track, because the neighbour still needs them.
                    const bool shared = (prev && r->rle_Position <= prev->ple_EndZeit) ||
                                        (next && r->rle_Position >= next->ple_StartZeit);
                    if (!shared) {
                        RemoveEnvelopePoint(band, r);
                        ++si->si_ChangeMark;
                    }
                }
                n = after;
            }
            if (!atEnd) AppendLifted(&lists[index], e - s, GetEnvelopeValue(vip, si, e, index), 0);
        }
    });
}

void LiftAllEnvelopes(ProjektInfo* vip) {
    ForTracks(vip, [&](SampleInfo* si, int32_t) { LiftTrackEnvelopes(vip, si); });
}

// Puts lifted curves back under the objects at their new place. Linked modes do not come here,
// since their points move by follow bits. With keep set the lists stay filled and can be dropped
// again.
void DropLiftedEnvelopes(ProjektInfo* vip, ProjektInfo* source, int32_t keep) {
    if (!vip || !(ObjectModeOf(vip) & kObjModeLinkCurves) || IsLinkedObjectMode(vip)) return;
    if (ObjectEdit.oes_Mode != kEditMove && ObjectEdit.oes_Mode != kEditNone) return;
    ForTracks(vip, [&](SampleInfo* si, int32_t i) {
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            if (!ObjectDragSelected(o) || !HasLifted(o)) return;
            ObjectCurve* lists = o->ple_Extension->oe_ExtraCurves;
            // Tells whether the object is still on the track the snapshot recorded, in the same
            // project.
            const bool stayed = source == vip && o->ple_Extension->oe_DragTrack == i;
            SampleInfo* from = source ? TrackAt(source, o->ple_Extension->oe_DragTrack) : nullptr;
            for (int32_t index = 0; index < kEnvelopeCount; ++index) {
                if (lists[index].oc_Count == 0) continue;
                if (stayed) {
                    if (!IsEnvelopeActive(si, si->si_Flags, index)) continue;
                } else {
                    // On a different track just these three envelopes are carried over, and only
                    // if they were active on the source track; the target then has to show them
                    // first.
                    if (index != 0 && index != 1 && index != 19) continue;
                    if (!from || !IsEnvelopeActive(from, from->si_Flags, index)) continue;
                    ShowTrackEnvelope(vip, si, index);
                }
                // Clears the range under the object first, so the dropped curve replaces what was
                // there instead of mixing with it.
                DeleteEnvelopePoints(vip, si, o->ple_StartZeit, o->ple_EndZeit, index);
                // Adds the new start to the relative position, so 600 under an object now at 12000
                // lands at 12600. The points arrive unselected.
                for (ListNode* n = ListFirst(&lists[index].oc_Points); n; n = ListNext(n))
                    AddEnvelopePoint(si, o->ple_StartZeit + Pt(n)->rle_Position, Pt(n)->rle_Value,
                                     Pt(n)->rle_Flags & ~kRleSelected, index, 1);
                ++si->si_RedrawMark;
            }
            if (!keep) FreeLiftedEnvelopes(o);
        });
    });
}

void DropLiftedEnvelopesSame(ProjektInfo* vip) { DropLiftedEnvelopes(vip, vip, 0); }

bool StereoFitsTargetTracks(ProjektInfo* src, ProjektInfo* dst, int32_t offset) {
    bool fits = true;
    ForTracks(src, [&](SampleInfo* si, int32_t i) {
        if (!fits) return;
        SampleInfo* target = TrackAt(dst, i + offset);
        // A target track that does not exist counts as fitting, because MoveSelectedObjects then
        // returns the objects to their own track.
        if (!target || (target->si_Format & kSfStereo)) return;
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = ObjectDragObj(n);
            if (ObjectDragSelected(o) && o->ple_SI && (o->ple_SI->si_Format & kSfStereo)) {
                fits = false;
                return;
            }
        }
    });
    return fits;
}

// Returns INT32_MAX when nothing is selected or following, so test for that before calculating
// with the result.
int32_t MinimumObjectStart(ProjektInfo* vip) {
    int32_t m = INT32_MAX;
    ForTracks(vip, [&](SampleInfo* si, int32_t) {
        ObjectDragForObjects(si, [&](PlayListEntry* o) {
            if (ObjectDragSelected(o) || Follows(o)) m = std::min(m, o->ple_StartZeit);
        });
    });
    return m;
}

int32_t LengthenVipToObjects(ProjektInfo* vip) {
    if (!vip) return 0;
    const int32_t end = LastObjectEnd(vip);
    if (vip->pi_Length >= end) return 0;
    const int64_t oldLength = vip->pi_Length;
    // Adds a quarter as room: an end at 8000000 gives 10000000. The 64-bit product is needed
    // because five times a large end would overflow 32 bits.
    const int64_t length = std::min<int64_t>(int64_t(end) * 5 / 4, kMaxProjectFrames);
    // Three minutes stay the least a VIP is, a quarter more or not.
    if (!SetProjectLength(vip, length, 0)) return 0;
    // Comes after the length change and passes pi_Length as it now stands, which need not be the
    // length asked for.
    ShiftRangesAndMarkers(vip, oldLength, int32_t(oldLength), int32_t(vip->pi_Length), kShiftInsert, 1.0, 0, 0);
    return 1;
}

// Slip and both fade anchors have no name of their own and share the one for moving.
const char* ObjectEditUndoName(int32_t mode) {
    switch (mode) {
        case kEditFadeOut: return "Change Object FadeOut";
        case kEditFadeIn: return "Change Object FadeIn";
        case kEditTrimEnd: return "Move Object End";
        case kEditTrimStart: return "Move Object Start";
        case kEditVolume: return "Change Object Volume";
        default: return "Move Objects";
    }
}
