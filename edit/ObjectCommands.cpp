/*
 * Carries out editing commands on a virtual project's objects by sending an operation number
 * through its tracks. ObjectOpOnTrack applies the operation to one track's list,
 * ObjectOpOnAllTracks repeats it over the project, and the commands around them check the project
 * kind, run it, and then refresh the view and write the undo step. Healing, trimming, muting and
 * range selection walk the objects themselves. Group numbers are kept apart across the open
 * virtual projects; objects flagged kPleNewCopy keep their old number until RenumberNewGroups
 * runs, so it has to follow a split or a duplication. The marking recursion and the number
 * allocation share file-level state and are not reentrant across threads.
 */
#include "edit/ObjectCommands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/EffectsService.h"
#include "core/services/MidiService.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/ViewService.h"
#include "edit/ObjectOps.h"
#include "project/ObjectValues.h"

namespace {

constexpr int32_t kStrRemoveObjects = 546;
constexpr int32_t kStrLockObjects = 547;
constexpr int32_t kStrDuplicateObjects = 548;
constexpr int32_t kStrUnlockObjects = 549;
constexpr int32_t kStrSwitchSelection = 551;
constexpr int32_t kObjectCommandsStrSplitObjects = 552;
constexpr int32_t kStrBackgroundColour = 553;
constexpr int32_t kStrGroupObjects = 554;
constexpr int32_t kStrUngroupObjects = 555;
constexpr int32_t kStrSetHotspot = 556;
constexpr int32_t kStrForegroundColour = 559;
constexpr int32_t kStrTrimObjects = 560;
constexpr int32_t kStrMuteObjects = 537;
constexpr int32_t kStrHealObjects = 1132;

// Tracks that take no part in ungrouping.
constexpr uint32_t kTrackFlagExcluded = 0x40;

SampleInfo* ObjectCommandsTrack(ListNode* n) { return FromNode<SampleInfo>(n); }
// Null passes through as null, which lets a walk such as the one in HealObjects use "no next
// object" as its end.
PlayListEntry* ObjectCommandsObj(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }

bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool Selected(const PlayListEntry* o) { return (o->ple_Flags & kPleSelected) != 0; }
bool Marked(const PlayListEntry* o) { return (o->ple_Flags & kPleMoveMark) != 0; }

// The default 0x40000 leaves bit 0x20 clear, so without the setting locked objects are not spared
// by the delete operations.
int32_t Flags4() { return GetSettingInt("Factors", "Flags4", 0x40000); }

void Redraw(ProjektInfo* pi) { svc::view::RedrawProject(pi); }
void Changed(ProjektInfo* pi) { ++pi->pi_EditCount; }
// The commands below call this after their change, regrouping included, is complete.
void Undo(ProjektInfo* pi, int32_t stringId) { CreateUndoProjekt(pi, stringId, 0, 0); }

// The next node is read after f returns, so f must not delete or unlink the object it gets.
// Operations that delete use loops of their own.
template <class F>
void ObjectCommandsForEachObject(ProjektInfo* pi, F f) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&ObjectCommandsTrack(t)->si_PlayList); n; n = ListNext(n)) f(ObjectCommandsObj(n));
}

template <class F>
void ForEachVip(F f) {
    // Without the global block no project is visited, and then no group number counts as used.
    if (!Global) return;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) f(FromNode<ProjektInfo>(v));
}

// Groups whose marking pass has begun in the running propagation: a member met again is marked
// as it stands, so that two groups cannot call each other for ever.
std::vector<int32_t> StartedGroups;
// Nesting depth of the marking pass. Only the outermost entry clears StartedGroups; an inner one
// that cleared it would forget the groups already running and the recursion would not end.
int32_t MarkDepth = 0;

bool Started(int32_t group) { return std::find(StartedGroups.begin(), StartedGroups.end(), group) != StartedGroups.end(); }

// The propagation of ops 23 and 26: once a marked (or, with selectedToo, selected) object was
// passed, every later one that is neither is marked, a member of another group by its whole
// group on all tracks.
void MarkFollowers(ProjektInfo* pi, SampleInfo* track, int32_t group, bool selectedToo, int32_t op) {
    bool passed = false;
    for (ListNode* n = ListFirst(&track->si_PlayList); n;) {
        PlayListEntry* o = ObjectCommandsObj(n);
        n = ListNext(n);
        // An object that is already taken opens the gate for the ones after it in list order;
        // objects before the first taken one stay unmarked.
        const bool taken = Marked(o) || (selectedToo && Selected(o));
        if (taken) {
            passed = true;
            continue;
        }
        if (!passed) continue;
        // With group 3 running, an unmarked follower in group 5 starts group 5 on all tracks, with
        // followers of its own. If that pass meets a group 3 member again, Started is true and the
        // member just gets the flag.
        if (o->ple_Group != 0 && o->ple_Group != group && !Started(o->ple_Group)) ObjectOpOnAllTracks(pi, o->ple_Group, op);
        else o->ple_Flags |= kPleMoveMark;
    }
}

int32_t SplitOnTrack(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t crossfade, int32_t op) {
    // Holds for one track and one call, so a track on which no grouped object was split keeps its
    // group numbers. If several grouped objects are split here, the group of the last one counts.
    int32_t splitGroup = 0;
    for (ListNode* n = ListFirst(&track->si_PlayList); n;) {
        PlayListEntry* o = ObjectCommandsObj(n);
        n = ListNext(n);
        // Strict on both sides: a position exactly on an object's edge splits nothing and leaves
        // no piece of zero length.
        const bool contains = o->ple_StartZeit < position && position < o->ple_EndZeit;
        if (Selected(o) && contains) {
            // Read before the split, so that it is the number the object had going in.
            const uint16_t group = o->ple_Group;
            PlayListEntry* r = SplitObject(pi, track, o, position, crossfade, op == kOpSplitPlain ? kSplitPlainFades : 0);
            if (r && group) splitGroup = group;
            svc::objecteditor::NotifyObjectEditors(pi);
            if (r) svc::effects::RefreshObjectRtEffects(pi, o);
            // A new right part follows directly; it is past the position and needs no visit.
            if (r && r != o) n = ListNext(AsNode(r));
        } else if (!contains && splitGroup && o->ple_Group == splitGroup) {
            // Members of the split group met after the split are flagged so that RenumberNewGroups
            // moves them together to a new number. If an object of group 7 is split at 5000, a
            // group 7 object at 8000 is flagged, while one earlier in the list keeps 7.
            o->ple_Flags |= kPleNewCopy;
        }
    }
    return 0;
}

// Where the next number search begins. Numbers may be handed out before any object stores them, so
// the table of used numbers alone would give the same one twice. Both renumbering functions set it
// back to 1 first.
int32_t AllocationCursor = 1;

} // namespace

// The meaning of src depends on op: a position, a group number, a colour or a pointer to a name,
// which is why it is pointer-sized. The argument a is the range end for the range operations and
// the crossfade for the splits. The result is 1 only when kOpDeselectIn took the selection from an
// object.
int32_t ObjectOpOnTrack(ProjektInfo* pi, SampleInfo* track, intptr_t src, int32_t a, int32_t op) {
    if (!track) return 0;
    int32_t result = 0;
    const int32_t pos = int32_t(src);
    const bool spareLocked = (Flags4() & 0x20) != 0;
    if (op == kOpSplit || op == kOpSplitPlain) {
        SplitOnTrack(pi, track, pos, a, op);
    } else {
        // The next node is fetched before the operation, as a delete removes the current one from
        // the list.
        for (ListNode* n = ListFirst(&track->si_PlayList); n;) {
            PlayListEntry* o = ObjectCommandsObj(n);
            n = ListNext(n);
            switch (op) {
                case kOpDeleteSelected:
                case kOpDeleteSelected2:
                    if (Selected(o) && !(spareLocked && (o->ple_Flags & kPleLocked))) DeleteObject(pi, track, o);
                    break;
                case kOpSelectIn:
                    // Plain overlap without the edges: for the range 100 to 200, an object ending
                    // at 100 or starting at 200 is not touched.
                    if (o->ple_StartZeit < a && o->ple_EndZeit > pos) o->ple_Flags |= kPleSelected;
                    break;
                case kOpDeselectIn:
                    if (o->ple_StartZeit < a && o->ple_EndZeit > pos) {
                        if (Selected(o)) result = 1;
                        o->ple_Flags &= ~uint32_t(kPleSelected);
                    }
                    break;
                case kOpToggleSelection: o->ple_Flags ^= kPleSelected; break;
                case kOpLock:
                    if (Selected(o)) o->ple_Flags |= kPleLocked;
                    break;
                case kOpUnlock:
                    if (Selected(o)) o->ple_Flags &= ~uint32_t(kPleLocked);
                    break;
                case kOpSetHotspot:
                    // Stored relative to the object's start: position 1500 in an object starting
                    // at 1000 gives 500. A position right on the start gives 0, which means no
                    // hotspot.
                    if (Selected(o)) o->ple_HotSpot = pos - o->ple_StartZeit;
                    break;
                case kOpDeleteUnselected:
                    if (!Selected(o)) DeleteObject(pi, track, o);
                    break;
                case kOpDuplicate:
                    if (Selected(o) && DuplicateObject(pi, track, o)) {
                        // Relies on DuplicateObject putting the copy directly behind the original;
                        // both this refresh and the skip below reach the copy that way.
                        svc::effects::RefreshObjectRtEffects(pi, ObjectCommandsObj(ListNext(AsNode(o))));
                        n = ListNext(ListNext(AsNode(o)));  // the copy is not duplicated again
                    }
                    break;
                case kOpGroup:
                    // The previous number moves to ple_Group2, one level deep: an object in group
                    // 5 that joins group 8 holds 8 and 5, and whatever ple_Group2 held before is
                    // gone.
                    if (Selected(o)) o->ple_Group2 = o->ple_Group, o->ple_Group = uint16_t(pos);
                    break;
                case kOpUngroup:
                    if (Selected(o)) {
                        // Brings back the group from before the last grouping. With 8 and 5 the
                        // object returns to 5, and a second ungrouping leaves it without a group;
                        // it has to be selected again for that, as the selection is dropped here.
                        o->ple_Group = o->ple_Group2;
                        o->ple_Group2 = 0;
                        o->ple_Flags &= ~(uint32_t(kPleSelected) | kPleClearedWithSelection);
                    }
                    break;
                case kOpSelectGroup:
                    // Ungrouped objects carry number 0, so a src of 0 would select all of them.
                    if (o->ple_Group == pos) o->ple_Flags |= kPleSelected;
                    break;
                case kOpBackgroundColour:
                    if (Selected(o)) o->ple_BackColor = uint32_t(src);
                    break;
                case kOpName:
                    if (Selected(o) && src) {
                        // Here src is a pointer to the text. strncpy writes no terminator when the
                        // text fills the space, hence the explicit zero in the last byte; longer
                        // names are cut.
                        std::strncpy(o->ple_Name, reinterpret_cast<const char*>(src), sizeof o->ple_Name - 1);
                        o->ple_Name[sizeof o->ple_Name - 1] = 0;
                    }
                    break;
                case kOpForegroundColour:
                    if (Selected(o)) o->ple_WaveColor = uint32_t(src);
                    break;
                case kOpMarkGroupUnselected:
                case kOpMarkGroupUnselectedAndFollowers:
                    if (!Selected(o) && o->ple_Group == pos) o->ple_Flags |= kPleMoveMark;
                    break;
                case kOpMarkGroup:
                case kOpMarkGroupAndFollowers:
                    if (o->ple_Group == pos) o->ple_Flags |= kPleMoveMark;
                    break;
                default: break;
            }
        }
        // Runs after the loop has marked the group's members on the whole track, because
        // MarkFollowers starts from those marks.
        if (op == kOpMarkGroupUnselectedAndFollowers || op == kOpMarkGroupAndFollowers) {
            // This counting also serves a direct call for one track. Coming from
            // ObjectOpOnAllTracks the depth is already above 0, so the list is kept and the group
            // is not entered twice.
            if (MarkDepth++ == 0) StartedGroups.clear();
            if (!Started(pos)) StartedGroups.push_back(pos);
            MarkFollowers(pi, track, pos, op == kOpMarkGroupUnselectedAndFollowers, op);
            --MarkDepth;
        }
    }
    // Done after each operation, since moving ends, deleting or splitting can change which
    // neighbours overlap.
    svc::view::UpdateTrackCrossfades(pi, track);
    return result;
}

void ObjectOpOnAllTracks(ProjektInfo* pi, intptr_t src, int32_t op) {
    if (!pi) return;
    const bool marking = op == kOpMarkGroupUnselectedAndFollowers || op == kOpMarkGroupAndFollowers;
    if (marking) {
        // The group is registered before the first track is visited, so that a recursion started
        // there already sees it as running on all tracks.
        if (MarkDepth++ == 0) StartedGroups.clear();
        if (!Started(int32_t(src))) StartedGroups.push_back(int32_t(src));
    }
    // Passes 0 for a, so this entry suits operations that need src alone, not the ones that take a
    // range.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) ObjectOpOnTrack(pi, ObjectCommandsTrack(t), src, 0, op);
    if (marking) --MarkDepth;
}

void ObjectOpInRange(ProjektInfo* pi, int32_t op) {
    if (!IsVip(pi)) return;
    // The range's borders go in as src and a. Every track is visited; the range's track limits
    // play no part here.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        ObjectOpOnTrack(pi, ObjectCommandsTrack(t), pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right, op);
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrRemoveObjects);
}

void LockSelectedObjects(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    ObjectOpOnAllTracks(pi, 0, kOpLock);
    svc::view::UpdateObjectSelectionDisplay(pi);
    Changed(pi);
    Undo(pi, kStrLockObjects);
}

void UnlockSelectedObjects(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    ObjectOpOnAllTracks(pi, 0, kOpUnlock);
    svc::view::UpdateObjectSelectionDisplay(pi);
    Undo(pi, kStrUnlockObjects);
}

void SwitchObjectSelection(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    ObjectOpOnAllTracks(pi, 0, kOpToggleSelection);
    svc::view::UpdateObjectSelectionDisplay(pi);
    Undo(pi, kStrSwitchSelection);
}

void DuplicateSelectedObjects(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    ObjectOpOnAllTracks(pi, 0, kOpDuplicate);
    // Runs once after all tracks are done, so that flagged copies of one group lying on different
    // tracks end up sharing one new number.
    RenumberNewGroups(pi);
    svc::view::UpdateObjectSelectionDisplay(pi);
    Changed(pi);
    Undo(pi, kStrDuplicateObjects);
}

void GroupSelectedObjects(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    // The number is fetched once, before the walk, so all selected objects on all tracks receive
    // the same one.
    ObjectOpOnAllTracks(pi, GetFreeGroupNumber(), kOpGroup);
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrGroupObjects);
}

void UngroupObjects(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    // Walks the tracks itself rather than through ObjectOpOnAllTracks, because tracks with the
    // excluding flag must be passed over.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        if (!(ObjectCommandsTrack(t)->si_Flags & kTrackFlagExcluded)) ObjectOpOnTrack(pi, ObjectCommandsTrack(t), 0, 0, kOpUngroup);
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrUngroupObjects);
}

void SetObjectHotspots(ProjektInfo* pi) {
    // Needs an empty range, meaning a single position; with a real range it would be unclear which
    // border is meant, and nothing happens.
    if (!IsVip(pi) || pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right) return;
    ObjectOpOnAllTracks(pi, pi->pi_RangeInfo.ri_Left, kOpSetHotspot);
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrSetHotspot);
}

void SetObjectBackgroundColor(ProjektInfo* pi, uint32_t colour) {
    if (!IsVip(pi)) return;
    ObjectOpOnAllTracks(pi, intptr_t(colour), kOpBackgroundColour);
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrBackgroundColour);
}

void SetObjectForegroundColor(ProjektInfo* pi, uint32_t colour) {
    if (!IsVip(pi)) return;
    ObjectOpOnAllTracks(pi, intptr_t(colour), kOpForegroundColour);
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrForegroundColour);
}

// Cuts at a and, for a real range, at b, then leaves the part between selected. An object from 0
// to 1000 with a at 300 and b at 700 becomes three pieces and the middle one ends up selected.
// When a equals b the existing selection decides what is cut. For a project that is not virtual it
// returns plainFades unchanged.
int32_t SplitObjectsAtRange(ProjektInfo* pi, int32_t a, int32_t b, int32_t undo, int32_t plainFades) {
    if (!IsVip(pi)) return plainFades;
    const int32_t op = plainFades ? kOpSplitPlain : kOpSplit;
    // The selection comes from the project's marked range, not from a and b, so callers with a
    // real range should pass that range's borders.
    if (a != b) SelectObjectsInRange(pi, 0);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) ObjectOpOnTrack(pi, ObjectCommandsTrack(t), a, 1, op);
    if (a != b) {
        // Selected afresh so that the piece to the right of the first cut, which holds b, is
        // selected for the second cut.
        SelectObjectsInRange(pi, 0);
        // The first cut's right side needs its new number before the second cut: the numbering
        // pass also clears the new-copy flags, so the next pass handles just what the second cut
        // flags.
        RenumberNewGroups(pi);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) ObjectOpOnTrack(pi, ObjectCommandsTrack(t), b, 1, op);
        SelectObjectsByBody(pi, a, b, pi->pi_RangeInfo.ri_StartChannel, pi->pi_RangeInfo.ri_EndChannel);
        svc::objecteditor::NotifyObjectEditors(pi);
    }
    RenumberNewGroups(pi);
    Changed(pi);
    Redraw(pi);
    if (undo) Undo(pi, kObjectCommandsStrSplitObjects);
    return 1;
}

// Joins neighbours that are still continuous in their source. With query set it returns 1 at the
// first pair that could be joined and changes nothing.
int32_t HealObjects(ProjektInfo* pi, int32_t query) {
    if (!IsVip(pi)) return 0;
    // The most selected objects of one track, counted only when a pair needs it (the idle
    // update asks this on every pass).
    int32_t most = -1;
    auto mostSelected = [&] {
        if (most >= 0) return most;
        most = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            int32_t count = 0;
            for (ListNode* n = ListFirst(&ObjectCommandsTrack(t)->si_PlayList); n; n = ListNext(n)) count += Selected(ObjectCommandsObj(n)) ? 1 : 0;
            most = std::max(most, count);
        }
        return most;
    };
    if (!query) mostSelected();  // counted before any heal changes the selection
    int32_t healed = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = ObjectCommandsTrack(t);
        PlayListEntry* p = ObjectCommandsObj(ListFirst(&si->si_PlayList));
        while (p) {
            PlayListEntry* q = ObjectCommandsObj(ListNext(AsNode(p)));
            if (!q) break;
            // The pair must share a source, touch or overlap, and have the same distance between
            // project and source position: p at 1000 from source 0 and q at 1500 from source 500
            // fit, as 1500 + 0 equals 1000 + 500. Both must be selected, unless no track has more
            // than one selected object; then the selected one joins the object before it.
            const bool heal = Selected(q) && p->ple_PI == q->ple_PI && q->ple_StartZeit <= p->ple_EndZeit &&
                              int64_t(q->ple_StartZeit) + p->ple_SourceStart ==
                                  int64_t(p->ple_StartZeit) + q->ple_SourceStart &&
                              (Selected(p) || mostSelected() == 1);
            if (!heal) {
                p = q;
                continue;
            }
            if (query) return 1;
            // The left object takes over the right one's end values and keeps its own start. p is
            // not advanced afterwards, so it is compared with its new neighbour and a chain of
            // pieces merges into one.
            p->ple_SourceEnd = q->ple_SourceEnd;
            p->ple_FadeOut = q->ple_FadeOut;
            p->ple_EndZeit = q->ple_EndZeit;
            p->ple_AltEnd = q->ple_AltEnd;
            p->ple_AltFadeOut = q->ple_AltFadeOut;
            // Selects the merged object so that the join with the next selected piece also passes
            // the test above.
            p->ple_Flags |= kPleSelected;
            ObjectChanged(p, 0x22, 0x20000);
            // Comes last, since the lines above still read from q.
            DeleteObject(pi, si, q);
            ++healed;
        }
    }
    if (!healed) return 0;
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrHealObjects);
    return 1;
}

// Mode 0 unmutes, 1 mutes, and another value just asks. The result describes the state before the
// change: 0 for none muted, 1 for all fully muted, 2 for a mixture. With three selected and two of
// them muted it is 2. It writes no undo step; that is up to the caller.
int32_t MuteSelectedObjects(ProjektInfo* pi, int32_t mode) {
    if (!IsVip(pi)) return 0;
    int32_t selected = 0, full = 0, any = 0;
    bool changed = false;
    ObjectCommandsForEachObject(pi, [&](PlayListEntry* o) {
        if (!Selected(o)) return;
        ++selected;
        const uint32_t bits = o->ple_Flags & kPleMuted;
        if (bits) ++any;
        // kPleMuted is compared as a whole mask, so an object with just some of its bits counts as
        // muted but not as fully muted, which makes the result 2.
        if (bits == kPleMuted) ++full;
        if (mode == 0 && bits) {
            o->ple_Flags &= ~kPleMuted;
            changed = true;
        } else if (mode == 1) {
            if (bits != kPleMuted) changed = true;
            o->ple_Flags |= kPleMuted;
            svc::midi::MarkMidiChannelsChanged(o);
        }
    });
    if (changed) Redraw(pi);
    if (!any) return 0;
    return full == selected ? 1 : 2;
}

void ToggleMuteSelectedObjects(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    // The inner call with mode 2 only asks. Any muted object in the selection leads to unmuting
    // all, so a mixed selection becomes audible first.
    MuteSelectedObjects(pi, MuteSelectedObjects(pi, 2) == 0 ? 1 : 0);
    Undo(pi, kStrMuteObjects);
}

void TrimObjectsToRange(ProjektInfo* pi) {
    if (!IsVip(pi)) return;
    const int32_t L = pi->pi_RangeInfo.ri_Left, R = pi->pi_RangeInfo.ri_Right;
    if (L == R) {
        ShowMessage(GetResString(21266, "No range marked!"), kMbOk);
        return;
    }
    ObjectCommandsForEachObject(pi, [&](PlayListEntry* o) {
        // Only objects that cover the range on both sides are trimmed; one that merely reaches
        // into it stays as it is.
        if (!Selected(o) || !(o->ple_StartZeit <= L && o->ple_EndZeit >= R)) return;
        // The old borders are kept because the source positions and the hotspot are corrected by
        // the distance each border moves.
        const int32_t oldStart = o->ple_StartZeit, oldEnd = o->ple_EndZeit;
        // For an object from 1000 to 5000 and the range 2000 to 4000, the source start moves by
        // +1000 and the source end by -1000, so the sound stays where it was in the project.
        o->ple_SourceStart += L - oldStart;
        svc::objecteditor::AddObjectOffset64(o, L - oldStart);
        o->ple_StartZeit = L;
        // Rebased so that the hotspot keeps its project position: 1500 in the object above becomes
        // 1000 + 1500 - 2000 = 500. One that lay before the new start becomes 0 and is thereby
        // dropped.
        if (o->ple_HotSpot > 0) o->ple_HotSpot = std::max(0, oldStart + o->ple_HotSpot - L);
        o->ple_SourceEnd += R - oldEnd;
        o->ple_EndZeit = R;
        o->ple_AltEnd = std::min(o->ple_AltEnd, R);
        // The fade-in is limited first and the fade-out gets what remains, so the two cannot
        // overlap: at length 2000, a fade-in of 1500 cuts a fade-out of 1000 down to 500.
        o->ple_FadeIn = std::clamp(o->ple_FadeIn, 0, R - L);
        o->ple_FadeOut = std::clamp(o->ple_FadeOut, 0, R - L - o->ple_FadeIn);
        ObjectChanged(o, 3, 0x20000);
        ObjectChanged(o, 0x30, 0x20000);
    });
    Changed(pi);
    Redraw(pi);
    Undo(pi, kStrTrimObjects);
}

void SelectObjectsInRange(ProjektInfo* pi, int32_t all) {
    if (!IsVip(pi)) return;
    const MarkedRange& r = pi->pi_RangeInfo;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index)
        for (ListNode* n = ListFirst(&ObjectCommandsTrack(t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = ObjectCommandsObj(n);
            // The old selection is cleared object by object, so the result replaces it rather than
            // adding to it.
            o->ple_Flags &= ~uint32_t(kPleSelected);
            if (all) {
                o->ple_Flags |= kPleSelected;
                continue;
            }
            // An empty range is a mere position and applies to all tracks; a real range is held to
            // its own tracks.
            const bool onTrack = r.ri_Left == r.ri_Right || (index >= r.ri_StartChannel && index <= r.ri_EndChannel);
            // The borders are treated differently: for 100 to 200, an object starting at 200 is
            // taken, while one ending at 100 is not. The nearer of the two end values counts.
            if (onTrack && o->ple_StartZeit <= r.ri_Right && r.ri_Left < std::min(o->ple_EndZeit, o->ple_AltEnd))
                o->ple_Flags |= kPleSelected;
        }
    svc::view::UpdateObjectSelectionDisplay(pi);
}

// Selects by the part between the fades, so an object that reaches into the range with just a fade
// is left out: one from 1000 to 5000 with a fade-out of 500 is not taken when a is 4600. With a
// equal to b the fades and the track limits are ignored. Sums are 64-bit to avoid overflow.
void SelectObjectsByBody(ProjektInfo* pi, int32_t a, int32_t b, int32_t firstTrack, int32_t lastTrack) {
    if (!pi) return;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index)
        for (ListNode* n = ListFirst(&ObjectCommandsTrack(t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = ObjectCommandsObj(n);
            o->ple_Flags &= ~uint32_t(kPleSelected);
            bool take;
            if (a != b)
                take = index >= firstTrack && index <= lastTrack &&
                       int64_t(o->ple_StartZeit) + o->ple_FadeIn < b && a < int64_t(o->ple_EndZeit) - o->ple_FadeOut;
            else
                take = o->ple_StartZeit < b && a < o->ple_EndZeit;
            if (take) o->ple_Flags |= kPleSelected;
        }
    svc::view::UpdateObjectSelectionDisplay(pi);
}

int32_t DeselectObjectsInRange(ProjektInfo* pi, int32_t a, int32_t b) {
    if (!pi) return 0;
    int32_t count = 0;
    bool mark = false;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++count) {
        if (ObjectOpOnTrack(pi, ObjectCommandsTrack(t), a, b, kOpDeselectIn)) mark = true;
        // The mark stays set once a track has changed, so all tracks after it are redrawn as well.
        // The returned count is the number of tracks, not of deselected objects.
        if (mark) ObjectCommandsTrack(t)->si_RedrawMark = 1;
    }
    return count;
}

void SetObjectSelected(ProjektInfo* pi, PlayListEntry* object, int32_t selected) {
    if (!object) return;
    if (selected) object->ple_Flags |= kPleSelected;
    else object->ple_Flags &= ~uint32_t(kPleSelected);
    svc::view::UpdateObjectSelectionDisplay(pi);
}

// ---- group numbers ---------------------------------------------------------------------------

int32_t ProjectUsesGroup(ProjektInfo* pi, int32_t number) {
    // Numbers of 0 and below stand for no group. The second number counts as use too, because
    // ungrouping brings it back.
    if (!pi || number <= 0) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&ObjectCommandsTrack(t)->si_PlayList); n; n = ListNext(n))
            if (ObjectCommandsObj(n)->ple_Group == number || ObjectCommandsObj(n)->ple_Group2 == number) return 1;
    return 0;
}

int32_t IsGroupUsedElsewhere(ProjektInfo* pi, int32_t number) {
    int32_t used = 0;
    ForEachVip([&](ProjektInfo* vip) {
        if (vip != pi && ProjectUsesGroup(vip, number)) used = 1;
    });
    return used;
}

namespace {

// Every group number any open VIP uses, as a table over 0..59999.
std::vector<bool> UsedGroups() {
    // Sized one larger than the highest number, so a group number is its own index. Larger values
    // are skipped to stay within the table.
    std::vector<bool> used(kMaxGroupNumber + 1, false);
    ForEachVip([&](ProjektInfo* vip) {
        ObjectCommandsForEachObject(vip, [&](PlayListEntry* o) {
            if (o->ple_Group <= kMaxGroupNumber) used[o->ple_Group] = true;
            if (o->ple_Group2 <= kMaxGroupNumber) used[o->ple_Group2] = true;
        });
    });
    return used;
}

} // namespace

// Gives the smallest free number but does not reserve it: a second call before an object stores
// the number returns the same one. 0 means that all are taken.
int32_t GetFreeGroupNumber() {
    const std::vector<bool> used = UsedGroups();
    for (int32_t n = 1; n <= kMaxGroupNumber; ++n)
        if (!used[n]) return n;
    return 0;
}

int32_t NextFreeGroupNumber() {
    const std::vector<bool> used = UsedGroups();
    // Starts at the cursor, so numbers handed out earlier in the run are passed over even when no
    // object holds them yet.
    for (int32_t n = std::max(1, AllocationCursor); n <= kMaxGroupNumber; ++n)
        if (!used[n]) {
            AllocationCursor = n + 1;
            return n;
        }
    // Moves the cursor behind the last number, so further calls also give 0 until a renumbering
    // run resets it.
    AllocationCursor = kMaxGroupNumber + 1;
    return 0;
}

void ReplaceGroupNumber(ProjektInfo* pi, int32_t oldNumber, int32_t newNumber) {
    if (!pi) return;
    ObjectCommandsForEachObject(pi, [&](PlayListEntry* o) {
        if (o->ple_Group == oldNumber) o->ple_Group = uint16_t(newNumber);
        if (o->ple_Group2 == oldNumber) o->ple_Group2 = uint16_t(newNumber);
    });
}

int32_t MaxGroupNumber(ProjektInfo* pi) {
    int32_t most = 0;
    if (pi) ObjectCommandsForEachObject(pi, [&](PlayListEntry* o) { most = std::max({most, int32_t(o->ple_Group), int32_t(o->ple_Group2)}); });
    return most;
}

// Changes pi's numbers that another open virtual project uses as well. The replacement covers the
// whole project at once, so the group stays together and later members already carry the new
// number when the walk reaches them.
void RenumberGroupsUsedElsewhere(ProjektInfo* pi) {
    if (!pi) return;
    AllocationCursor = 1;
    std::vector<bool> done(kMaxGroupNumber + 1, false);
    ObjectCommandsForEachObject(pi, [&](PlayListEntry* o) {
        for (uint16_t* g : {&o->ple_Group, &o->ple_Group2}) {
            const int32_t old = *g;
            // A number marked done was handed out in this run and is known to be free elsewhere,
            // which saves another search through the open projects.
            if (old == 0 || old > kMaxGroupNumber || done[old] || !IsGroupUsedElsewhere(pi, old)) continue;
            const int32_t fresh = NextFreeGroupNumber();
            ReplaceGroupNumber(pi, old, fresh);
            if (fresh > 0) done[fresh] = true;
        }
    });
}

// Works in two passes: first a new number is settled for every old one, then the numbers are
// written. Writing at once would alter the use that the first pass still asks about.
void RenumberNewGroups(ProjektInfo* pi) {
    if (!pi) return;
    AllocationCursor = 1;
    std::vector<PlayListEntry*> marked;
    ObjectCommandsForEachObject(pi, [&](PlayListEntry* o) {
        if (o->ple_Flags & kPleNewCopy) marked.push_back(o);
    });
    // old -> fresh, so that copies of one group share their new number.
    std::vector<int32_t> fresh(kMaxGroupNumber + 1, -1);
    for (PlayListEntry* o : marked)
        for (uint16_t* g : {&o->ple_Group, &o->ple_Group2}) {
            const int32_t old = *g;
            if (old == 0 || old > kMaxGroupNumber) continue;
            if (fresh[old] < 0) {
                // When pi is itself in the open list, its flagged objects already count as use, so
                // their groups get a new number. An old number that no open project uses is kept.
                bool used = false;
                ForEachVip([&](ProjektInfo* vip) { used = used || ProjectUsesGroup(vip, old); });
                // With numbers 1 to 6 in use, copies of group 4 get 7 and copies of group 5 get 8;
                // the cursor keeps 7 from being given twice although no object stores it yet.
                fresh[old] = used ? NextFreeGroupNumber() : old;
            }
        }
    for (PlayListEntry* o : marked)
        for (uint16_t* g : {&o->ple_Group, &o->ple_Group2})
            if (*g != 0 && *g <= kMaxGroupNumber && fresh[*g] >= 0) *g = uint16_t(fresh[*g]);
    // Clears the flag on all objects, also those without a group, so that a later run does not
    // take them for new copies again.
    ObjectCommandsForEachObject(pi, [](PlayListEntry* o) { o->ple_Flags &= ~uint32_t(kPleNewCopy); });
}
