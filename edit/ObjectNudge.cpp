/*
 * Turns a nudge command id into an edit of the selected objects: moving them, trimming edges,
 * changing fades, sliding content or scaling volume. NudgeObjects runs the path: it looks up the
 * command, marks which objects lie left and right of the edit point, picks a signed sample delta,
 * and lets ApplyObjectEdit shrink that delta through LimitObjectEdit before changing the objects.
 * The active mode bits travel in the global NudgeModes, so the limit and apply steps do nothing
 * useful unless it is set first. The remaining functions place, arrange, shift and duplicate
 * objects, keeping each track in start order, growing the project where needed and usually closing
 * with one undo step.
 */
#include "edit/ObjectNudge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/PluginsService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectDrag.h"
#include "edit/ObjectOps.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "platform/base/Thread.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"

// Index 0 selects the width used by a small step; a large step takes entry 1 whatever the index
// is.
ObjectStepWidths StepWidths{{4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000}, 0};
// Mode bits of the edit in progress. LimitObjectEdit and ApplyObjectEdit read them from here, not
// from an argument; NudgeObjects sets them and puts them back to 0 on its way out.
uint32_t NudgeModes = 0;
// Holds two replaceable hooks, the clock and the record allocator. While a hook is empty,
// plat::TickCount and CreatePlayListEntry are used.
KOR_TEST_SEAM(NudgeSeam, g_NudgeSeam)

namespace {

// Used for a width that has no stored setting; these repeat the initial values of StepWidths, so
// the two lists have to change together.
constexpr int32_t kDefaultWidths[kStepWidths] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};
constexpr int32_t kStrMoveObjects = 510, kStrMoveStart = 566, kStrMoveEnd = 567, kStrVolume = 568,
                  kStrFadeIn = 569, kStrFadeOut = 570, kStrCopyMultiple = 507;
// Measured from the previous nudge, not from the first of a run, so a steady series can last
// longer than 20 seconds in total.
constexpr uint32_t kMergeWindowMs = 20000;
constexpr int32_t kMergeKey = 5;

PlayListEntry* ObjectNudgeObj(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }
SampleInfo* ObjectNudgeTrk(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }

// Visits the tracks in list order; a null project has none, so callers need no check of their own.
template <class Fn>
void ObjectNudgeForTracks(ProjektInfo* vip, Fn fn) {
    for (ListNode* t = vip ? ListFirst(&vip->pi_Tracks) : nullptr; t; t = ListNext(t)) fn(ObjectNudgeTrk(t));
}
// The successor is read before fn runs, because fn may unlink the object or hang it into another
// list, which would change its links.
template <class Fn>
void ForObjects(SampleInfo* si, Fn fn) {
    for (ListNode* n = ListFirst(&si->si_PlayList); n;) {
        ListNode* next = ListNext(n);
        fn(ObjectNudgeObj(n));
        n = next;
    }
}

bool ObjectNudgeSelected(const PlayListEntry* o) { return (o->ple_Flags & kPleSelected) != 0; }
// Left objects are those whose end lies at the edit point, right objects those whose start does.
// MarkSelectionEdges sets both marks, and they are only as fresh as its last call.
bool MarkedLeft(const PlayListEntry* o) { return (o->ple_EditState & kEsEndsAtEditPoint) != 0; }
bool MarkedRight(const PlayListEntry* o) { return (o->ple_EditState & kEsStartsAtEditPoint) != 0; }
bool IgnoringLocks() { return ObjectEdit.oes_AltHeld != 0; }
bool WaveStyle(const ProjektInfo* vip) { return (vip->pi_State & kPsVipView) != 0; }

// A locked object that the lock definitions keep from this kind of change.
bool LockRefuses(const PlayListEntry* o, uint32_t lock) {
    return (o->ple_Flags & kPleLocked) && (ObjectLockFlags() & lock) && !IgnoringLocks();
}

uint32_t Now() { return g_NudgeSeam.Now ? g_NudgeSeam.Now() : plat::TickCount(); }

enum Which : uint8_t { kLeft, kRight, kRightOrCarried, kAll, kCrossfade };

struct NudgeCommand {
    uint32_t id1, id2;
    uint32_t modes;
    int8_t direction;
    Which which;
};

// Either id of a row finds it: the first is the small step, the second the large one. The volume
// rows for all objects cross their second ids, 33920 with 33923 and 33921 with 33922, so the
// numbers cannot be derived by adding an offset.
const NudgeCommand kCommands[] = {
    {33390, 33408, kNmMove, -1, kLeft},       {33391, 33409, kNmMove, +1, kLeft},
    {33411, 33413, kNmMove, -1, kRightOrCarried}, {33412, 33414, kNmMove, +1, kRightOrCarried},
    {33912, 33916, kNmMove, -1, kAll},        {33913, 33917, kNmMove, +1, kAll},
    {33392, 33400, kNmStart, -1, kRight},     {33393, 33401, kNmStart, +1, kRight},
    {33384, 33402, kNmEnd, -1, kLeft},        {33385, 33403, kNmEnd, +1, kLeft},
    {33387, 33404, kNmFadeIn, -1, kRight},    {33386, 33405, kNmFadeIn, +1, kRight},
    {33388, 33406, kNmFadeOut, -1, kLeft},    {33389, 33407, kNmFadeOut, +1, kLeft},
    {33415, 33417, kNmStart | kNmEnd, -1, kCrossfade}, {33416, 33418, kNmStart | kNmEnd, +1, kCrossfade},
    {33427, 33431, kNmSlip, -1, kLeft},       {33428, 33432, kNmSlip, +1, kLeft},
    {33429, 33433, kNmSlip, -1, kRight},      {33430, 33434, kNmSlip, +1, kRight},
    {33914, 33918, kNmSlip, -1, kAll},        {33915, 33919, kNmSlip, +1, kAll},
    {33419, 33423, kNmVolume, +1, kLeft},     {33420, 33424, kNmVolume, -1, kLeft},
    {33421, 33425, kNmVolume, +1, kRight},    {33422, 33426, kNmVolume, -1, kRight},
    {33920, 33923, kNmVolume, +1, kAll},      {33921, 33922, kNmVolume, -1, kAll},
    // The object editor's start edge and the placing move: step is the delta.
    {2, 2, kNmStart, +1, kAll},               {33144, 33144, kNmMove, +1, kAll},
};

const NudgeCommand* FindCommand(uint32_t id) {
    for (const NudgeCommand& c : kCommands)
        if (c.id1 == id || c.id2 == id) return &c;
    return nullptr;
}

// 0.1 dB and 1 dB, as single-precision values.
float VolumeFactor(bool up, bool large) {
    if (large) return up ? 1.122f : 0.89127f;
    return up ? 1.0116f : 0.98853f;
}

// The volume commands' choice of objects.
bool VolumeTakes(const PlayListEntry* o, uint32_t command) {
    switch (command) {
        case 33419: case 33420: return MarkedLeft(o);
        case 33421: case 33422: return MarkedRight(o);
        default: return true;
    }
}

// Command 2 trims the start of any selected object; the other start commands need the right-hand
// mark.
bool StartEdgeTakes(const PlayListEntry* o, uint32_t command) {
    if (!ObjectNudgeSelected(o) || LockRefuses(o, kLockTrim)) return false;
    return command == 2 || MarkedRight(o);
}
bool EndEdgeTakes(const PlayListEntry* o) { return ObjectNudgeSelected(o) && !LockRefuses(o, kLockTrim) && MarkedLeft(o); }
// A fade-in belongs to the object right of the edit point, a fade-out to the one left of it.
bool FadeTakes(const PlayListEntry* o, bool in) {
    return ObjectNudgeSelected(o) && !LockRefuses(o, kLockFades) && (in ? MarkedRight(o) : MarkedLeft(o));
}
bool MoveTakes(ProjektInfo* vip, const PlayListEntry* o, uint32_t command) {
    return ObjectTakesMove(vip, o, nullptr, int32_t(command));
}
bool SlipTakes(const PlayListEntry* o, uint32_t command) {
    if (!ObjectNudgeSelected(o) || LockRefuses(o, kLockPosition)) return false;
    switch (command) {
        case 33427: case 33428: return MarkedLeft(o);
        case 33429: case 33430: return MarkedRight(o);
        default: return true;
    }
}

// Parks the object outside the playlist while its start is out of order, so the track's remaining
// list stays sorted. Both counters follow the move, and PutMovedBack must run afterwards or the
// object stays off the track.
void ObjectNudgeToMovedList(SampleInfo* si, PlayListEntry* o) {
    ListAccessGuard guard(1);
    ListUnlink(AsNode(o), &si->si_Objects);
    ListPushBack(&si->si_MovedList, AsNode(o), &si->si_MovedObjects);
}

void PutMovedBack(ProjektInfo* vip) {
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        // The guard lives only inside the lambda, so list access is released again before
        // InsertObjectSorted is called for the object just taken.
        while (ListNode* n = [&] {
                   ListAccessGuard guard(1);
                   return ListTakeFirst(&si->si_MovedList, &si->si_MovedObjects);
               }())
            InsertObjectSorted(ObjectNudgeObj(n), si);
    });
}

// Edited in place, a track's objects are put back in start order at once (equal starts keep
// their order): one list access for the track instead of one per object.
void KeepStartOrder(SampleInfo* si) {
    // The usual case is a track still in order, which this pass finds without allocating or taking
    // list access.
    bool sorted = true;
    int32_t last = INT32_MIN;
    for (ListNode* n = ListFirst(&si->si_PlayList); n && sorted; n = ListNext(n)) {
        sorted = ObjectNudgeObj(n)->ple_StartZeit >= last;
        last = ObjectNudgeObj(n)->ple_StartZeit;
    }
    if (sorted) return;
    std::vector<PlayListEntry*> order;
    order.reserve(size_t(std::max(0, si->si_Objects)));
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) order.push_back(ObjectNudgeObj(n));
    std::stable_sort(order.begin(), order.end(),
                     [](const PlayListEntry* a, const PlayListEntry* b) { return a->ple_StartZeit < b->ple_StartZeit; });
    // Everything slow, the collecting and sorting, is done before access is taken. Emptying and
    // refilling go through the counting list calls, so si_Objects drops to 0 and returns to its
    // old value.
    ListAccessGuard guard(1);
    while (ListTakeFirst(&si->si_PlayList, &si->si_Objects)) {
    }
    for (PlayListEntry* o : order) ListPushBack(&si->si_PlayList, AsNode(o), &si->si_Objects);
}

// First means the lowest track in list order, then the first selected object on it, not the
// earliest start in the project. Returns null without a selection.
PlayListEntry* FirstSelected(ProjektInfo* vip) {
    PlayListEntry* found = nullptr;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        if (found) return;
        for (ListNode* n = ListFirst(&si->si_PlayList); n && !found; n = ListNext(n))
            if (ObjectNudgeSelected(ObjectNudgeObj(n))) found = ObjectNudgeObj(n);
    });
    return found;
}

// The order of the tests decides for combined modes: the crossfade commands carry start and end
// bits and are named as an end move. Slips have no test and share the move name.
int32_t UndoName(uint32_t modes) {
    if (modes & kNmFadeOut) return kStrFadeOut;
    if (modes & kNmFadeIn) return kStrFadeIn;
    if (modes & kNmEnd) return kStrMoveEnd;
    if (modes & kNmStart) return kStrMoveStart;
    if (modes & kNmVolume) return kStrVolume;
    return kStrMoveObjects;
}

// The previous nudge, for the merge window.
struct LastNudge {
    // The object pointer is only compared, never followed, so it may outlive its object; the
    // stored id tells a new object at the same address from the old one.
    uint32_t command = 0;
    const PlayListEntry* object = nullptr;
    int32_t objectId = 0;
    uint32_t tick = 0;
    bool any = false;
} g_Last;

// Positive when the same command hits the same first object within the window, negative otherwise.
// The raw command id is compared, so a small and a large step in one direction do not merge.
int32_t MergeKey(uint32_t command, const PlayListEntry* first) {
    const uint32_t now = Now();
    // The tick difference is unsigned, so it stays right when the counter wraps: a previous tick
    // of 0xFFFFFF00 and a current one of 0x100 give 512 ms.
    const bool same = g_Last.any && g_Last.command == command && g_Last.object == first &&
                      first && g_Last.objectId == first->ple_Id && now - g_Last.tick < kMergeWindowMs;
    g_Last = LastNudge{command, first, first ? first->ple_Id : 0, now, true};
    return same ? kMergeKey : -kMergeKey;
}

// A move is also refused by a locked track, even when the object itself is free; Alt overrides
// both.
bool MoveRefused(const SampleInfo* si, const PlayListEntry* o) {
    if (LockRefuses(o, kLockPosition)) return true;
    return (si->si_Flags & kTrackLocked) && (ObjectLockFlags() & kLockPosition) && !IgnoringLocks();
}

}  // namespace

// Runs at the start of every nudge, so changed settings take effect at once. The index is clamped
// last because NudgeObjects uses it to address the array directly.
void LoadStepWidths() {
    for (int32_t i = 0; i < kStepWidths; ++i) {
        char key[48];
        std::snprintf(key, sizeof key, "ssb_ObjectMoveTimeInSamples%d", int(i));
        StepWidths.osw_Samples[i] = GetSettingInt("Factors", key, kDefaultWidths[i]);
    }
    StepWidths.osw_Index = std::clamp(StepWidths.osw_Index, 0, kStepWidths - 1);
}

// Writes the widths under the keys LoadStepWidths reads; the selected index is not stored.
void StoreStepWidths() {
    for (int32_t i = 0; i < kStepWidths; ++i) {
        char key[48], value[24];
        std::snprintf(key, sizeof key, "ssb_ObjectMoveTimeInSamples%d", int(i));
        std::snprintf(value, sizeof value, "%d", int(StepWidths.osw_Samples[i]));
        svc::settings::IniWriteString("Factors", key, value);
    }
}

uint32_t NudgeCommandModes(uint32_t command) {
    const NudgeCommand* c = FindCommand(command);
    return c ? c->modes : 0;
}

// A single selected object gets both marks, so every edge command can act on it. With several,
// those at the earliest start are left and the rest right: starts of 0, 0 and 500 give two left
// objects and one right.
void MarkSelectionEdges(ProjektInfo* vip) {
    int32_t count = 0, earliest = INT32_MAX;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        ForObjects(si, [&](PlayListEntry* o) {
            // Old marks are cleared on unselected objects too, and also when nothing is selected.
            o->ple_EditState &= ~uint32_t(kEsEndsAtEditPoint | kEsStartsAtEditPoint);
            if (!ObjectNudgeSelected(o)) return;
            ++count;
            earliest = std::min(earliest, o->ple_StartZeit);
        });
    });
    if (count == 0) return;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        ForObjects(si, [&](PlayListEntry* o) {
            if (!ObjectNudgeSelected(o)) return;
            if (count == 1) o->ple_EditState |= kEsEndsAtEditPoint | kEsStartsAtEditPoint;
            else o->ple_EditState |= o->ple_StartZeit == earliest ? kEsEndsAtEditPoint : kEsStartsAtEditPoint;
        });
    });
}

// Passes one delta through the limit of every object concerned, each starting from what the last
// one left, so the result fits all of them. If 1000 is cut to 600 by one object and to 400 by the
// next, 400 is applied to both. Nothing is changed here except the refusal count.
int32_t LimitObjectEdit(ProjektInfo* vip, int32_t delta, uint32_t command, int32_t fadeMode) {
    if (!vip) return 0;
    const uint32_t modes = NudgeModes;
    int32_t d = delta;
    const int32_t neighbours = fadeMode ? 2 : 1;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        ForObjects(si, [&](PlayListEntry* o) {
            if (d == 0) return;
            if ((modes & kNmMove) && MoveTakes(vip, o, command)) {
                if (MoveRefused(si, o)) {
                    // One refused object stops the whole move, since moving the rest would alter
                    // their spacing. The zero ends the remaining checks, so a refused edit is
                    // counted once, not once per locked object.
                    d = 0;
                    ++LockRefusalCount;
                    return;
                }
                d = LimitObjectMove(o, d, 0);
            }
            if ((modes & kNmStart) && StartEdgeTakes(o, command)) d = LimitObjectTrimStart(o, d, 0);
            if ((modes & kNmEnd) && EndEdgeTakes(o)) d = LimitObjectTrimEnd(o, d, 0);
            if ((modes & kNmFadeOut) && FadeTakes(o, false)) d = LimitObjectFadeOut(o, d, 0, neighbours);
            if ((modes & kNmFadeIn) && FadeTakes(o, true)) d = LimitObjectFadeIn(o, d, 0, neighbours);
            if ((modes & kNmSlip) && SlipTakes(o, command)) d = LimitObjectSlip(o, d);
        });
    });
    return d;
}

// Returns the delta really applied. The factor matters only in volume mode, where the delta is
// neither limited nor used on the objects.
int32_t ApplyObjectEdit(ProjektInfo* vip, int32_t delta, float factor, uint32_t command, int32_t fadeMode) {
    if (!vip) return 0;
    const uint32_t modes = NudgeModes;
    int32_t d = delta;
    // Lock-time mode forbids shifting material in time, so moves and slips become 0, while trims,
    // fades and volume still work. The wave style view ignores this mode.
    if (!WaveStyle(vip) && ObjectModeOf(vip) == kObjModeLockTime && (modes & (kNmMove | kNmSlip))) d = 0;
    if (!(modes & kNmVolume)) d = LimitObjectEdit(vip, d, command, fadeMode);
    bool edgesChanged = false;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        bool changedHere = false;
        ForObjects(si, [&](PlayListEntry* o) {
            bool moved = false;
            if (d != 0) {
                if ((modes & kNmStart) && StartEdgeTakes(o, command)) {
                    TrimObjectStart(o, d);
                    svc::objecteditor::AddObjectOffset64(o, d);
                    ShowObjectSource(o->ple_PI, o);
                    moved = edgesChanged = true;
                }
                if ((modes & kNmEnd) && EndEdgeTakes(o)) {
                    TrimObjectEnd(o, d, 0);
                    ShowObjectSource(o->ple_PI, o);
                    moved = true;
                }
                if ((modes & kNmFadeOut) && FadeTakes(o, false)) {
                    SetObjectFadeOut(o, d, 0, 1);
                    // An object carrying both marks, as a single selected one does, does not get
                    // its source shown for a fade; the fade-in branch mirrors this.
                    if (!MarkedRight(o)) ShowObjectSource(o->ple_PI, o);
                    moved = true;
                }
                if ((modes & kNmFadeIn) && FadeTakes(o, true)) {
                    SetObjectFadeIn(o, d, 0, 1);
                    if (!MarkedLeft(o)) ShowObjectSource(o->ple_PI, o);
                    moved = edgesChanged = true;
                }
                if ((modes & kNmMove) && MoveTakes(vip, o, command)) {
                    MoveObject(o, d);
                    moved = true;
                }
                if ((modes & kNmSlip) && SlipTakes(o, command)) {
                    SlipObjectContent(o, d);
                    ShowObjectSource(o->ple_PI, o);
                    moved = true;
                }
            }
            if ((modes & kNmVolume) && ObjectNudgeSelected(o) && !LockRefuses(o, kLockVolume) && VolumeTakes(o, command)) {
                // The product is capped as a double before the conversion, because a value beyond
                // the integer range could not be converted. The fraction is dropped: 65535 times
                // 1.122 gives 73530.
                o->ple_Volume = int32_t(std::min<double>(double(o->ple_Volume) * factor, INT32_MAX));
                ++si->si_ChangeMark;
            }
            if (moved) ++si->si_ChangeMark, changedHere = true;
        });
        // Reordering waits until the walk over the track is finished, since it empties and
        // rebuilds the very list being walked. Volume changes do not ask for it, as starts stay
        // put.
        if (changedHere) KeepStartOrder(si);
    });
    // Done once after all tracks, and only when a start edge or a fade-in changed.
    if (edgesChanged) ApplyAutoCrossfades(vip, 0);
    return d;
}

// Returns the applied delta, or 0 when the command is unknown, nothing is selected or the limits
// left no room. A step of 0 means the configured width, 1 the second width, and any other value is
// the number of samples itself.
int32_t NudgeObjects(ProjektInfo* vip, uint32_t command, int32_t step) {
    const NudgeCommand* c = FindCommand(command);
    if (!vip || !c) return 0;
    LoadStepWidths();
    // Clears the marks of earlier edits, so that the counts afterwards belong to this nudge alone.
    ObjectNudgeForTracks(vip, [](SampleInfo* si) { si->si_ChangeMark = si->si_RedrawMark = 0; });
    MarkSelectionEdges(vip);
    SnapshotObjects(vip);
    // Rows with two equal ids have no large variant, hence the second test.
    const bool large = command == c->id2 && c->id1 != c->id2;
    int32_t delta;
    // These two commands take step as a signed delta, so 0 and 1 have no special meaning for them.
    // For the others, 33408 with step 0 and default widths picks 8820, which its direction then
    // turns into -8820.
    if (c->id1 == 2 || c->id1 == 33144) delta = step;
    else if (step == 0) delta = StepWidths.osw_Samples[large ? 1 : StepWidths.osw_Index];
    else if (step == 1) delta = StepWidths.osw_Samples[1];
    else delta = step;
    // For volume the direction selects the factor instead, so the delta keeps its sign.
    if (c->direction < 0 && !(c->modes & kNmVolume)) delta = -delta;
    // The step table's second id of a pair is the large step; step 1 asks for it too.
    const bool bigVolume = large || step == 1;
    const float factor = (c->modes & kNmVolume) ? VolumeFactor(c->direction > 0, bigVolume) : 1.0f;
    NudgeModes = c->modes;
    PlayListEntry* first = FirstSelected(vip);
    if (!first) {
        NudgeModes = 0;
        return 0;
    }
    // From here the first id stands for both, because the choosing functions test only first ids.
    // The undo merge further down still uses the id as called.
    const uint32_t code = c->id1;
    // Linked editing has to be opened before the objects move and closed after the markers have
    // followed by the applied, not the requested, distance. oes_Moved is set just for the closing
    // call.
    if (c->modes & kNmMove) PrepareLinkedEdit(vip, first, 0);
    int32_t applied = ApplyObjectEdit(vip, delta, factor, code, 0);
    if (c->modes & kNmMove) {
        ShiftFollowingMarkers(vip, applied, 0, 0);
        ObjectEdit.oes_Moved = applied != 0;
        EndLinkedEdit(vip, nullptr, 0);
        ObjectEdit.oes_Moved = 0;
    }
    const uint32_t modes = NudgeModes;
    NudgeModes = 0;
    // An edit limited to nothing leaves no undo step and does not touch the merge record. Volume
    // goes on, since its delta says nothing about whether levels changed.
    if (applied == 0 && !(modes & kNmVolume)) return 0;
    LengthenVipToObjects(vip);
    ++vip->pi_EditCount;
    svc::view::RedrawProject(vip);
    CreateUndoProjekt(vip, UndoName(modes), 0, MergeKey(command, first));
    svc::view::SetCurrentObject(vip, first);
    // A volume change made with a zero step width still has to report success, so it answers 1.
    return (modes & kNmVolume) && applied == 0 ? 1 : applied;
}

// The wave style view counts as linked whatever the setting says; without a stored setting the
// answer is no.
bool ObjectModeLinksTrack(const ProjektInfo* vip) {
    if (vip && WaveStyle(vip)) return true;
    return GetSettingInt("Factors", "ObjectMode", kObjModeLinkCurves) == kObjModeLinkTrack;
}

bool ObjectModeRipples(const ProjektInfo* vip) {
    if (vip && WaveStyle(vip)) return true;
    const int32_t mode = GetSettingInt("Factors", "ObjectMode", kObjModeLinkCurves);
    return mode == kObjModeLinkTrack || mode == kObjModeLinkAll;
}

// Returns 1 with the place of the first locked object at or after position. In link-silence mode
// it can also return 0 and still set found, to the start after the first gap, so found alone does
// not signal a conflict. Relies on the playlist being in start order.
int32_t FindLockedObjectAfter(ProjektInfo* vip, SampleInfo* track, int32_t position, int32_t* found, uint32_t flags) {
    if (!vip || !track) return 0;
    const bool locksMove = (ObjectLockFlags() & kLockPosition) != 0;
    const bool silence = !WaveStyle(vip) && ObjectModeOf(vip) == kObjModeLinkSilence;
    int32_t reach = INT32_MIN;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = ObjectNudgeObj(n);
        if (o->ple_StartZeit < position) {
            // With this flag, a locked object that begins earlier but reaches over the position
            // also counts, and its end is reported instead of its start.
            if ((flags & 0x2000) && locksMove && (o->ple_Flags & kPleLocked) && o->ple_EndZeit > position) {
                if (found) *found = o->ple_EndZeit;
                return 1;
            }
            continue;
        }
        // Only gaps between objects count, not the one between position and the first object. From
        // position 1000, objects at 1000-2000, 2000-3000 and 5000-6000 stop the search at 5000, so
        // a lock there or later is no conflict.
        if (silence && reach != INT32_MIN && o->ple_StartZeit > reach) {
            if (found) *found = o->ple_StartZeit;
            return 0;
        }
        if (locksMove && (o->ple_Flags & kPleLocked)) {
            if (found) *found = o->ple_StartZeit;
            return 1;
        }
        reach = std::max(reach, o->ple_EndZeit);
    }
    return 0;
}

// Asks at most once: the first track with a conflict decides for the whole range. Missing tracks
// are skipped, and locked ones too under flag 0x4000.
int32_t AskLockedMoveConflict(ProjektInfo* vip, int32_t firstTrack, int32_t lastTrack, int32_t position,
                              uint32_t flags) {
    if (!vip) return 0;
    for (int32_t t = firstTrack; t <= lastTrack; ++t) {
        SampleInfo* si = TrackAt(vip, t);
        if (!si) continue;
        if ((flags & 0x4000) && (si->si_Flags & kTrackLocked)) continue;
        int32_t at = 0;
        if (!FindLockedObjectAfter(vip, si, position, &at, flags)) continue;
        // The requester answers 1, 2 or 5 for its three buttons.
        const int32_t answer = AskThreeChoicesId(21440, 21441, 21368, 21442);
        return answer == 1 ? kLockedDontMove : answer == 5 ? kLockedIgnore : kLockedCancel;
    }
    return kLockedNoConflict;
}

// Returns 1 if any object started at or after position. The project may grow through this but is
// never shortened.
int32_t ShiftTrackObjectsAfter(ProjektInfo* vip, SampleInfo* track, int32_t delta, int32_t position,
                               int32_t withMarkers) {
    if (!vip || !track || delta == 0) return 0;
    int32_t moved = 0, end = 0;
    // Counted before the shift, because afterwards the starts no longer tell which objects were at
    // or after position.
    ForObjects(track, [&](PlayListEntry* o) { moved += o->ple_StartZeit >= position ? 1 : 0; });
    ShiftObjectsFrom(vip, track, position, int32_t(std::clamp<int64_t>(int64_t(position) + delta, INT32_MIN, INT32_MAX)), 0);
    ForObjects(track, [&](PlayListEntry* o) { end = std::max(end, o->ple_EndZeit); });
    // Markers belong to the project, not to a track. Tying them to the first track moves them once
    // when a caller goes through several tracks.
    if (withMarkers && track == FirstTrack(vip))
        for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n)) {
            PlayListEntry* m = ObjectNudgeObj(n);
            if (m->ple_SourceStart < position) continue;
            m->ple_SourceStart += delta;
            m->ple_SourceEnd += delta;
        }
    if (end > vip->pi_Length) SetProjectLength(vip, end, 0);
    return moved ? 1 : 0;
}

// Spans from the earliest start to the furthest end over all tracks. Without a selection it
// returns false and leaves both outputs untouched; either pointer may be null.
bool SelectionSpan(ProjektInfo* vip, int32_t* start, int32_t* end) {
    int32_t a = INT32_MAX, b = INT32_MIN;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        ForObjects(si, [&](PlayListEntry* o) {
            if (!ObjectNudgeSelected(o)) return;
            a = std::min(a, o->ple_StartZeit);
            b = std::max(b, o->ple_EndZeit);
        });
    });
    if (b == INT32_MIN) return false;
    if (start) *start = a;
    if (end) *end = b;
    return true;
}

namespace {

// The objects whose start changes by the placing commands go back in start order; the
// project grows to the furthest end; one undo step.
int32_t FinishPlacing(ProjektInfo* vip, int32_t moved, int32_t undoName) {
    // Comes before the early return and before the length is measured, as parked objects are not
    // in the playlists the loop below reads.
    PutMovedBack(vip);
    if (!moved) return 0;
    int32_t end = 0;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        if (ListNode* n = ListLast(&si->si_PlayList)) end = std::max(end, ObjectNudgeObj(n)->ple_EndZeit);
        ForObjects(si, [&](PlayListEntry* o) { end = std::max(end, o->ple_EndZeit); });
    });
    if (end > vip->pi_Length) SetProjectLength(vip, end, 0);
    ++vip->pi_EditCount;
    svc::view::RedrawProject(vip);
    CreateUndoProjekt(vip, undoName, 0, 0);
    return 1;
}

}  // namespace

// Every selected object gets the same start, so their spacing is not kept. Objects that are
// refused, already there or would end beyond kMaxObjectStart stay where they are while the others
// move.
int32_t MoveSelectedObjectsTo(ProjektInfo* vip, int32_t position) {
    if (!vip || !FirstSelected(vip)) return 0;
    int32_t moved = 0;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        ForObjects(si, [&](PlayListEntry* o) {
            if (!ObjectNudgeSelected(o) || o->ple_StartZeit == position || MoveRefused(si, o)) return;
            // Widened to 64 bits, since the difference and the new end could exceed 32 bits before
            // the limit is checked.
            const int64_t d = int64_t(position) - o->ple_StartZeit;
            if (int64_t(o->ple_EndZeit) + d > kMaxObjectStart) return;
            MoveObject(o, int32_t(d));
            ObjectNudgeToMovedList(si, o);
            ++si->si_ChangeMark;
            ++moved;
        });
    });
    return FinishPlacing(vip, moved, kStrMoveObjects);
}

// Places each selected object behind its predecessor on the track, selected or not, with pause
// samples between; the first one stays. With a pause of 100, objects at 0-1000, 1500-2500 and
// 4000-4800 end up at 0-1000, 1100-2100 and 2200-3000. A negative pause overlaps them.
int32_t ArrangeSelectedObjects(ProjektInfo* vip, int32_t pause) {
    if (!vip) return 0;
    int32_t moved = 0;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        // Walk by index: every move may change the order.
        std::vector<PlayListEntry*> order;
        ForObjects(si, [&](PlayListEntry* o) { order.push_back(o); });
        int32_t movedHere = 0;
        for (size_t i = 1; i < order.size(); ++i) {
            PlayListEntry* o = order[i];
            if (!ObjectNudgeSelected(o) || MoveRefused(si, o)) continue;
            const int64_t target = std::max<int64_t>(0, int64_t(order[i - 1]->ple_EndZeit) + pause);
            if (target == o->ple_StartZeit || target + (o->ple_EndZeit - o->ple_StartZeit) > kMaxObjectStart) continue;
            MoveObject(o, int32_t(target - o->ple_StartZeit));
            ++moved, ++movedHere;
            ++si->si_ChangeMark;
            std::stable_sort(order.begin(), order.end(),
                             [](const PlayListEntry* a, const PlayListEntry* b) { return a->ple_StartZeit < b->ple_StartZeit; });
        }
        // The whole track is parked and reinserted, including objects that did not move, which
        // restores the start order in one go.
        if (movedHere)
            ForObjects(si, [&](PlayListEntry* o) { ObjectNudgeToMovedList(si, o); });
    });
    return FinishPlacing(vip, moved, kStrMoveObjects);
}

namespace {

// The delta as a fraction: within one sample of a multiple of a beat division, that multiple.
double CopyDelta(const ProjektInfo* vip, const PlayListEntry* o, int32_t delta) {
    const double tempo = o->ple_Tempo > 1.0f ? double(o->ple_Tempo) : vip->pi_Tempo;
    if (tempo <= 1.0 || vip->pi_Rate <= 0) return delta;
    const int32_t numerator = vip->pi_TimeSigNum > 0 ? vip->pi_TimeSigNum : 4;
    const double unit = double(vip->pi_Rate) * 60.0 / tempo / numerator;
    const double multiple = std::round(delta / unit) * unit;
    return std::fabs(multiple - delta) <= 1.0 ? multiple : double(delta);
}

}  // namespace

// All or nothing: if one copy cannot be made, those already inserted are deleted, the originals
// get their groups back and 0 is returned.
int32_t DuplicateSelectedObjectsRepeated(ProjektInfo* vip, int32_t delta, int32_t number, int32_t group) {
    int32_t earliest = 0, latest = 0;
    if (!vip || number <= 0 || !SelectionSpan(vip, &earliest, &latest)) return 0;
    struct Made {
        SampleInfo* track;
        PlayListEntry* copy;
    };
    struct Source {
        SampleInfo* track;
        PlayListEntry* object;
        uint16_t group, group2;
    };
    // Collected before any copy is inserted, so copies are never taken as sources, and with the
    // old group numbers needed to undo a failure.
    std::vector<Source> sources;
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        ForObjects(si, [&](PlayListEntry* o) {
            if (ObjectNudgeSelected(o)) sources.push_back({si, o, o->ple_Group, o->ple_Group2});
        });
    });
    const int32_t newGroup = group ? GetFreeGroupNumber() : 0;
    std::vector<Made> made;
    bool failed = false;
    for (const Source& s : sources) {
        PlayListEntry* o = s.object;
        // The original's group moves to the second field and the new one, or 0 without grouping,
        // takes its place. The copies then inherit it, so originals and copies form one group.
        o->ple_Group2 = o->ple_Group;
        o->ple_Group = uint16_t(newGroup);
        const double d = CopyDelta(vip, o, delta);
        for (int32_t i = 1; i <= number && !failed; ++i) {
            PlayListEntry* copy = g_NudgeSeam.TakeRecord ? g_NudgeSeam.TakeRecord(__FILE__, __LINE__)
                                                         : CreatePlayListEntry(__FILE__, __LINE__);
            // Computed from the fractional delta each time rather than added up, so rounding does
            // not accumulate over the copies.
            const int64_t shift = int64_t(d * i);
            if (!copy || int64_t(o->ple_EndZeit) + shift > kMaxObjectStart) {
                // This record is in no list yet and is simply freed; copies already on a track go
                // through DeleteObject in the failure branch.
                if (copy) FreePlayListEntry(copy);
                failed = true;
                break;
            }
            CopyObjectData(vip, copy, o, 0x4);
            svc::plugins::StopObjectFilterGraph(copy);
            copy->ple_Group = o->ple_Group;
            copy->ple_Group2 = 0;
            copy->ple_Flags &= ~uint32_t(kPleSelected);
            copy->ple_StartZeit += int32_t(shift);
            copy->ple_EndZeit += int32_t(shift);
            copy->ple_AltEnd = copy->ple_EndZeit;
            LockSample(copy->ple_SI);
            std::snprintf(copy->ple_Name, sizeof copy->ple_Name, "%s", o->ple_Name);
            InsertObjectSorted(copy, s.track);
            made.push_back({s.track, copy});
        }
        if (failed) break;
    }
    if (failed) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) DeleteObject(vip, it->track, it->copy);
        for (const Source& s : sources) s.object->ple_Group = s.group, s.object->ple_Group2 = s.group2;
        ShowMessage("Not enough memory: no copies were made.", kMbOk);
        return 0;
    }
    // With grouping, exactly the new group ends up selected, originals included; without it
    // nothing stays selected.
    ObjectNudgeForTracks(vip, [&](SampleInfo* si) {
        ForObjects(si, [&](PlayListEntry* o) {
            if (group && o->ple_Group == newGroup) o->ple_Flags |= kPleSelected;
            else o->ple_Flags &= ~(uint32_t(kPleSelected) | kPleClearedWithSelection);
        });
    });
    const int64_t oldLength = vip->pi_Length;
    // Room for two more steps than there are copies: a start of 0, a delta of 5000 and 3 copies
    // ask for 25000. Ranges and markers are shifted only if the length really changed.
    const int64_t wanted = std::min<int64_t>(int64_t(earliest) + int64_t(number + 2) * delta, kMaxProjectFrames);
    if (wanted > oldLength && SetProjectLength(vip, wanted, 0) && vip->pi_Length != oldLength)
        ShiftRangesAndMarkers(vip, oldLength, earliest + delta, int32_t(vip->pi_Length), kShiftInsert, 1.0, 0, 0);
    ++vip->pi_EditCount;
    CreateUndoProjekt(vip, kStrCopyMultiple, 0, 0);
    svc::view::UpdateObjectSelectionDisplay(vip);
    svc::view::RedrawProject(vip);
    return 1;
}
