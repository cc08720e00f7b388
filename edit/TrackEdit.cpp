/*
 * Adds, copies, cuts, deletes and pastes tracks, or a marked range of them, in virtual projects.
 * Copying fills a clip project; cutting is a copy followed by a deletion; pasting reads the
 * current clip back into existing or newly inserted tracks. Edits that change the track list
 * detach the mixer strips first and rebuild them afterwards, and mono pairs, solo mutes and
 * routing are brought in line with the new positions. With ripple, objects, envelopes and markers
 * behind the edit move as well. Refusals come before the first change, so a refused command leaves
 * the project as it was.
 */
#include "edit/TrackEdit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "project/TrackLimits.h"
#include "core/services/EditService.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "core/services/RecordingService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Clip.h"
#include "edit/ObjectNudge.h"
#include "edit/CrossfadePresets.h"
#include "edit/Navigation.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectOps.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayCache.h"
#include "engine/render/TrackRouting.h"
#include "mixer/model/AuxSends.h"
#include "project/Envelopes.h"
#include "project/SpecialProjects.h"
#include "project/VipFile.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/render/MasterSections.h"
#include "engine/render/TrackChain.h"

namespace {

constexpr int32_t kStrDelete = 501;
constexpr int32_t kStrPaste = 502;
constexpr int32_t kStrAddTracks = 503;

// A null node gives a null track; TrackEditEntry makes no such test and needs a real node.
SampleInfo* TrackEditTrack(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }
PlayListEntry* TrackEditEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Returns 0 so that a command can show its refusal and return it in one statement.
int32_t TrackEditSay(int32_t id, const char* text) {
    ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}

int32_t RefuseMidi() { return TrackEditSay(19143, "Not available in Midi-Projects !"); }
int32_t RefuseAllTracks() {
    return TrackEditSay(338, "Cannot delete or cut the track !\nPlease select the track.");
}

bool IsMidiSample(const SampleInfo* si) { return si && (si->si_Format & 0xF) == kSdkMidi; }

// A MIDI wave project, or a selected object that plays one.
bool TrackEditIsMidiProjectOrSelection(ProjektInfo* pi) {
    // A wave project is judged by its first track alone; in other projects the selected objects'
    // source projects decide.
    if (pi->pi_Kind == kProjektWave) return IsMidiSample(FirstTrack(pi));
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&TrackEditTrack(t)->si_PlayList); o; o = ListNext(o)) {
            const PlayListEntry* e = TrackEditEntry(o);
            if ((e->ple_Flags & kPleSelected) && e->ple_PI && IsMidiSample(FirstTrack(e->ple_PI))) return true;
        }
    return false;
}

bool IsPlainVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }

// Ripple is off with [Factors] "ObjectMode" 16, except in a wave view.
bool RippleOn(ProjektInfo* pi, int32_t flags) {
    if (!(flags & kTrkEditRipple)) return false;
    return (pi->pi_State & kPsVipView) || GetSettingInt("Factors", "ObjectMode", 0) != 16;
}

// The selected tracks, clamped to the track list.
void SelectedTracks(ProjektInfo* pi, int32_t* first, int32_t* last) {
    const int32_t count = TrackCount(pi);
    int32_t s = pi->pi_RangeInfo.ri_StartChannel;
    // A negative start channel means no track is marked, so the edit track stands in for it.
    if (s < 0) s = svc::view::GetEditTrack(pi);
    s = std::clamp(s, 0, std::max(count - 1, 0));
    // An end in front of the start gives a single track. Both results stay inside the list, or are
    // 0 when it is empty.
    int32_t e = std::max(pi->pi_RangeInfo.ri_EndChannel, s);
    *first = s;
    *last = std::min(e, std::max(count - 1, 0));
}

// Limits the marks to the project. A right mark in front of the left one gives an empty span: left
// 500 and right 300 become 500 and 500.
void MarkedSpan(ProjektInfo* pi, int32_t* l, int32_t* r) {
    *l = std::clamp(pi->pi_RangeInfo.ri_Left, 0, std::max(pi->pi_Length, 0));
    *r = std::clamp(pi->pi_RangeInfo.ri_Right, *l, std::max(pi->pi_Length, 0));
}

void ClearObjectFlags(ProjektInfo* pi, uint32_t bits) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&TrackEditTrack(t)->si_PlayList); o; o = ListNext(o)) TrackEditEntry(o)->ple_Flags &= ~bits;
}

// Ripple may move the locked objects behind position? Asked only when the tracks that move
// hold one (the selected ones; all with "link all tracks"). false: cancelled; *ripple false:
// "Don`t Move".
bool AskLocked(ProjektInfo* pi, int32_t position, bool* ripple, int32_t* flags) {
    // Without ripple nothing moves, and an answer already given is not asked for again.
    if (!*ripple || (*flags & kTrkEditLockedAnswered)) return true;
    int32_t first = 0, last = TrackCount(pi) - 1;
    if (ObjectModeLinksTrack(pi)) SelectedTracks(pi, &first, &last);
    const int32_t answer = AskLockedMoveConflict(pi, first, last, position, 0);
    if (answer == kLockedCancel) return false;
    // Both outcomes go back through the pointers: the caller carries on without ripple, or with
    // the answered flag set so that later steps stay quiet.
    if (answer == kLockedDontMove) *ripple = false;
    else if (answer == kLockedIgnore) *flags |= kTrkEditLockedAnswered;
    return true;
}

// Markers of [a, b) go, later ones move left by b - a.
void RemoveMarkersInSpan(ProjektInfo* pi, int32_t a, int32_t b) {
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n;) {
        // Taken before the entry may be freed.
        ListNode* next = ListNext(n);
        PlayListEntry* m = TrackEditEntry(n);
        // With a = 100 and b = 150 a marker at 120 is removed and one at 150 lands on 100. Start
        // and end stay equal, because a marker is a point.
        if (m->ple_SourceStart >= b) {
            m->ple_SourceStart -= b - a;
            m->ple_SourceEnd = m->ple_SourceStart;
        } else if (m->ple_SourceStart >= a) {
            // The current marker would otherwise point to freed memory.
            if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
            ListUnlink(n, &pi->pi_Markers);
            FreePlayListEntry(m);
        }
        n = next;
    }
}

// Markers from `at` on move right by `length`.
void ShiftMarkersForInsert(ProjektInfo* pi, int32_t at, int32_t length) {
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = TrackEditEntry(n);
        // A marker exactly at the insert position moves too.
        if (m->ple_SourceStart >= at) m->ple_SourceStart += length, m->ple_SourceEnd = m->ple_SourceStart;
    }
}

// The take file name of a new track: the project's base name, with `suffix`, and its number.
void NameTake(ProjektInfo* pi, SampleInfo* si, const char* suffix, int32_t number) {
    std::string base = pi->pi_Folder;
    if (!base.empty() && base.back() != '/') base += '/';
    std::string name = pi->pi_Name;
    // Cuts the extension off, so "Song.vip" with the suffix "C" gives "SongC" as the base.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    base += name + suffix;
    svc::recording::MakeTakeFileName(pi, base.c_str(), si->si_TakeName, number);
}

void CopyPanes(SampleInfo* from, SampleInfo* to) {
    if (from && to) std::memcpy(to->si_Panes, from->si_Panes, sizeof to->si_Panes);
}

// Every track's display name by its index; with onlyIfDefault the names the user gave stay.
void RenumberTrackNames(ProjektInfo* pi, int32_t from, int32_t onlyIfDefault) {
    int32_t i = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++i)
        if (i >= from) SetTrackName(pi, TrackEditTrack(t), i, onlyIfDefault);
}

// Track list insertion in front of position `index` (the end when past it).
void InsertTrackAt(ProjektInfo* pi, SampleInfo* si, int32_t index) {
    // Held while the links change, since playback uses the same track list.
    PlayBufferLockGuard guard(1);
    if (index <= 0) {
        ListPushFront(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        return;
    }
    // The list can only insert behind a node, so the predecessor is looked up. If there is none at
    // that position, the track goes to the end.
    SampleInfo* before = TrackAt(pi, index - 1);
    if (!before) ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
    else ListInsertAfter(&pi->pi_Tracks, AsNode(si), AsNode(before), &pi->pi_Mode);
}

// The track leaves the list under the playback lock first; its cache entry, realtime resources and
// bus buffers go next, and the sample itself last, because the earlier steps still need it.
void RemoveTrack(ProjektInfo* pi, SampleInfo* si) {
    {
        PlayBufferLockGuard guard(1);
        ListUnlink(AsNode(si), &pi->pi_Mode);
    }
    ForgetCachedTrack(pi);
    FreeTrackRtResources(si, 4096);
    FreeTrackBusBuffers(pi, si);
    DeleteOneSample(pi, si);
}

// Looks at the active display only. Callers that change the track list pass the old count, to
// learn whether the view was complete before the edit.
bool PanesShowAll(ProjektInfo* pi, int32_t count) {
    const int32_t a = std::clamp(pi->pi_ActiveDisplay, 0, 2);
    return pi->pi_VisibleStartChannels[a] == 0 && pi->pi_VisibleEndChannels[a] >= count;
}

void ShowAllTracks(ProjektInfo* pi) {
    for (int32_t p = 0; p < 3; ++p) {
        pi->pi_VisibleStartChannels[p] = 0;
        pi->pi_VisibleEndChannels[p] = TrackCount(pi);
    }
}

// Lengthens the project when an object reaches past its end, and does not shorten it.
void GrowToLastObject(ProjektInfo* pi) {
    const int32_t end = GetLastObjectEnd(pi, 0);
    if (end > pi->pi_Length) SetProjectLength(pi, end, 0);
}

// The new track's routing: bus kind and the default play device.
void SetNewTrackRouting(SampleInfo* si, int32_t flags) {
    // Cleared first, so the kind depends on the flags alone; without either flag the result is an
    // ordinary track.
    TrackBusFlags(si) &= ~(kBusIsBus | kBusIsAux | kBusToBus);
    if (flags & kAddTrkSubmix) TrackBusFlags(si) |= kBusIsBus;
    if (flags & kAddTrkAux) TrackBusFlags(si) |= kBusIsAux;
    TrackOutputTarget(si) = PlaySettings.PlayDevice;
}

void FinishTrackChange(ProjektInfo* pi) {
    svc::mixer::RebuildMixerStrips(pi);
    FixStereoPairsAndFlags(pi);
    SetPlayProject(pi);
}

} // namespace

// Creates an empty track shaped like the prototype but does not link it: the caller has to insert
// it. The index only serves the file name and the stereo side. Null when the sample could not be
// created.
SampleInfo* NewTrackSample(ProjektInfo* pi, SampleInfo* prototype, int32_t index) {
    if (!pi || !prototype) return nullptr;
    NewSampleParams p{};
    const int32_t channels = std::max(prototype->si_Channels, 1);
    // si_Size counts the values of both channels, so a stereo track of 2000 values has a length of
    // 1000.
    p.np_Length = prototype->si_Size / channels;
    p.np_Bits = prototype->si_Bits;
    p.np_Format = prototype->si_Format;
    // A track of a mono pair takes its side from its place.
    if (p.np_Format & (kSfLeft | kSfRight))
        p.np_Format = (p.np_Format & ~uint32_t(kSfLeft | kSfRight)) | (index % 2 ? kSfRight : kSfLeft);
    char path[kMaxPath];
    // If no file name can be made, the sample is created without one.
    const bool named = MakeSampleFileName(pi->pi_Folder, pi->pi_Name, index, path, p.np_Format, TrackCount(pi) + 1,
                                          pi->pi_TrackExt, nullptr) != 0;
    SampleInfo* si = CreateSample(pi, &p, named ? path : nullptr, 1);
    if (!si) return nullptr;
    si->si_Users = 0;
    // The rate comes from the project, not from the prototype.
    si->si_Rate = pi->pi_Rate;
    std::memcpy(si->si_Panes, prototype->si_Panes, 3 * sizeof(PaneView));
    return si;
}

// Run after tracks were added or removed, because both the side of a mono track and its solo mute
// depend on the whole list.
void FixStereoPairsAndFlags(ProjektInfo* pi) {
    if (!pi) return;
    SampleInfo* first = FirstTrack(pi);
    if (first && first->si_Channels == 1) {
        // Mono tracks come in pairs, so an odd count gets a partner at the end: with five tracks
        // the new one has index 5 and becomes a right side.
        if (TrackCount(pi) % 2) {
            const int32_t index = TrackCount(pi);
            if (SampleInfo* si = NewTrackSample(pi, first, index)) {
                InsertTrackAt(pi, si, index);
                SetTrackName(pi, si, index, 0);
            }
        }
        int32_t i = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++i) {
            SampleInfo* si = TrackEditTrack(t);
            // Even positions are left, odd ones right. An insertion or removal can turn this round
            // for the tracks behind it, so it is set anew for the whole list.
            si->si_Format = (si->si_Format & ~uint32_t(kSfLeft | kSfRight)) | (i % 2 ? kSfRight : kSfLeft);
        }
    }
    bool solo = false;
    // A separate pass, since a solo track late in the list also mutes the ones in front of it.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) solo = solo || (TrackEditTrack(t)->si_Flags & kTrkSolo);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = TrackEditTrack(t);
        if (solo && !(si->si_Flags & kTrkSolo)) si->si_Flags |= kTrkSoloMuted;
        else si->si_Flags &= ~kTrkSoloMuted;
    }
}

// Adds tracks at the end, at the top or behind the first selected track. A project that is not a
// plain virtual one is left alone and counts as success. If a track cannot be created, those
// already made stay and the result is 0.
int32_t AddVipTracks(ProjektInfo* pi, int32_t flags, int32_t count) {
    if (!IsPlainVip(pi)) return 1;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return 0;
    const int32_t old = TrackCount(pi);
    const bool top = (flags & kAddTrkTop) && !(flags & kAddTrkAppend);
    // At the top the count is ignored: one stereo track or a pair of mono tracks is added. Append
    // overrides top.
    const int32_t made = top ? (first->si_Channels == 2 ? 1 : 2) : std::max(count, 0);
    // Both limits are tested before the mixer strips are detached, so a refusal needs no repair.
    if (!CheckTrackCount(old + made)) return 0;
    if (flags & (kAddTrkSubmix | kAddTrkAux)) {
        const uint32_t kind = (flags & kAddTrkSubmix) ? kBusIsBus : kBusIsAux;
        if (!CheckTrackLimit(CountTracksWithRoutingFlags(pi, kind) + made, (flags & kAddTrkSubmix) ? 0x2 : 0x4))
            return 0;
    }
    int32_t s = 0, e = 0;
    SelectedTracks(pi, &s, &e);
    svc::mixer::DetachMixerStrips(pi);
    int32_t result = 1, insertedFrom = s + 1, done = 0;
    if (flags & kAddTrkAppend) {
        for (int32_t i = old; i < old + made; ++i, ++done) {
            SampleInfo* si = NewTrackSample(pi, first, i);
            if (!si) break;
            SetNewTrackRouting(si, flags);
            InsertTrackAt(pi, si, i);
            SetTrackName(pi, si, i, 0);
            NameTake(pi, si, "", i + 1);
        }
    } else if (top) {
        insertedFrom = 0;
        // Runs backwards because each track goes to the front: for a pair, index 1 is inserted
        // first and index 0 then lands before it.
        for (int32_t i = made - 1; i >= 0; --i, ++done) {
            SampleInfo* si = NewTrackSample(pi, first, i);
            if (!si) break;
            InsertTrackAt(pi, si, 0);
            SetTrackName(pi, si, i, 0);
            NameTake(pi, si, "", i + 1);
        }
    } else {
        for (int32_t k = 0; k < made; ++k, ++done) {
            SampleInfo* si = NewTrackSample(pi, first, s + 1 + k);
            if (!si) break;
            SetNewTrackRouting(si, flags);
            InsertTrackAt(pi, si, s + 1 + k);
            SetTrackName(pi, si, s + 1 + k, 0);
            NameTake(pi, si, "C", s + 1 + k);
        }
    }
    if (done < made) result = 0;
    // Tracks behind the insertion have new numbers; names given by the user are kept. Appending
    // moves no track.
    if (!(flags & kAddTrkAppend)) RenumberTrackNames(pi, 0, 1);
    // Panes that showed the insert position show the new tracks too.
    const int32_t at = (flags & kAddTrkAppend) ? old : insertedFrom;
    const int32_t count2 = TrackCount(pi);
    if (!(pi->pi_Flags & 0x100000))
        for (int32_t p = 0; p < 3; ++p) {
            // Only a pane that contains the insert position grows; both ends count as inside.
            if (at < pi->pi_VisibleStartChannels[p] || at > pi->pi_VisibleEndChannels[p]) continue;
            pi->pi_VisibleEndChannels[p] += done;
            // Slides the window back when it reaches past the last track, keeping its width: 2 to
            // 7 plus two tracks is 2 to 9, and with eight tracks it becomes 1 to 8.
            if (pi->pi_VisibleEndChannels[p] > count2) {
                pi->pi_VisibleStartChannels[p] =
                    std::max(0, pi->pi_VisibleStartChannels[p] - (pi->pi_VisibleEndChannels[p] - count2));
                pi->pi_VisibleEndChannels[p] = count2;
            }
        }
    // Duplicates the source track's objects and envelopes into the track right behind it; further
    // new tracks stay empty. The span reaches to the last object, which may lie past the project's
    // end.
    if ((flags & kAddTrkCopy) && done > 0 && !top && !(flags & kAddTrkAppend)) {
        SampleInfo* from = TrackAt(pi, s);
        SampleInfo* to = TrackAt(pi, s + 1);
        const bool showedAll = PanesShowAll(pi, old);
        if (from && to) {
            CopyObjectsInRange(pi, from, to, 0, std::max(pi->pi_Length, GetLastObjectEnd(pi, 0)), 0x200004);
            for (int32_t i = 0; i < kEnvelopeCount; ++i) CopyEnvelope(&to->si_RubberBands[i], &from->si_RubberBands[i]);
        }
        if (showedAll) ShowAllTracks(pi);
        GrowToLastObject(pi);
    }
    // Routing refers to tracks by position, so references behind the insertion must follow.
    // Appended tracks shift none.
    if (!(flags & kAddTrkAppend) && done > 0) RemapTrackRouting(pi, insertedFrom, insertedFrom + done - 1, kRemapInserted);
    FinishTrackChange(pi);
    ++pi->pi_EditCount;
    if (flags & kAddTrkRedraw) svc::view::RedrawProject(pi);
    if ((flags & kAddTrkUndo) && done > 0) CreateUndoProjekt(pi, kStrAddTracks, 0, 0);
    return result;
}

// Puts empty tracks in front of the given index without an undo step or a redraw. A count of 0 or
// less is a success, while a project without tracks fails because there is no model to build from.
int32_t InsertEmptyTracksAt(ProjektInfo* pi, int32_t index, int32_t count) {
    if (!pi || count <= 0) return 1;
    const int32_t old = TrackCount(pi);
    if (old == 0) return 0;
    // index == the track count appends: tracks after the last one.
    index = std::clamp(index, 0, old);
    // The track now at the index is the model; when appending, the last one is.
    SampleInfo* model = TrackAt(pi, std::min(index, old - 1));
    svc::mixer::DetachMixerStrips(pi);
    int32_t result = 1;
    // Each new track goes one place further, so they end up in the order of their numbers.
    for (int32_t k = 0; k < count; ++k) {
        SampleInfo* si = NewTrackSample(pi, model, index + k);
        if (!si) {
            result = 0;
            break;
        }
        InsertTrackAt(pi, si, index + k);
        SetTrackName(pi, si, index + k, 0);
        NameTake(pi, si, "", index + k + 1);
        CopyPanes(model, si);
    }
    RenumberTrackNames(pi, index, 1);
    svc::mixer::RebuildMixerStrips(pi);
    SetPlayProject(pi);
    pi->pi_VisibleEndChannels[0] = TrackCount(pi);
    ++pi->pi_EditCount;
    return result;
}

namespace {

// A new virtual clip of [l, r) of tracks first..last.
ProjektInfo* FillVirtualClip(ProjektInfo* pi, int32_t l, int32_t r, int32_t first, int32_t last, uint32_t copyFlags,
                             uint32_t settings, bool ranges, bool markers) {
    // Both track numbers are inclusive and must be valid already; the callers clamp them.
    const int32_t tracks = last - first + 1;
    ProjektInfo* clip = CreateClipProject(pi, r - l, tracks);
    if (!clip) return nullptr;
    ResizeProject(clip, r - l);
    ListNode* c = ListFirst(&clip->pi_Tracks);
    for (int32_t i = first; i <= last && c; ++i, c = ListNext(c)) {
        SampleInfo* from = TrackAt(pi, i);
        // A failed copy discards the whole clip with its files, so a half-filled one is not handed
        // out.
        if (!CopyObjectsInRange(pi, from, TrackEditTrack(c), l, r, copyFlags)) {
            CloseProjectDeleteFiles(clip);
            return nullptr;
        }
        svc::edit::CopyTrackSettings(from, TrackEditTrack(c), settings);
    }
    clip->pi_Length = r - l;
    {
        ListAccessGuard guard(1);
        if (ranges) CopyRangeEntries(&pi->pi_RangeList, &clip->pi_RangeList, &clip->pi_Ranges, l, r, 0, false);
        if (markers) CopyRangeEntries(&pi->pi_MarkerList, &clip->pi_MarkerList, &clip->pi_Markers, l, r, 0, true);
    }
    // Source track `first` maps to clip track 0, the same offset as in the object copy.
    CopyEnvelopeRange(pi, clip, l, r, first, 0, tracks, 0, 0);
    clip->pi_RangeInfo.ri_Left = clip->pi_RangeInfo.ri_Right = 0;
    svc::view::InitProjectView(clip);
    return clip;
}

// The clip's markers into the target at `at`, their positions times `scale`.
void PasteClipMarkers(ProjektInfo* clip, ProjektInfo* target, int32_t at, double scale) {
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&clip->pi_MarkerList); n; n = ListNext(n)) {
        // A copy is inserted, so the clip keeps its markers and can be pasted again.
        PlayListEntry* c = CopyPlayListEntry(TrackEditEntry(n));
        if (!c) continue;
        // A clip marker at 300 pasted at 1000 with scale 0.5 lands on 1150.
        c->ple_SourceStart = c->ple_SourceEnd = int32_t(at + std::lround(TrackEditEntry(n)->ple_SourceStart * scale));
        // Searches back from the end for the last marker not behind the new one. This keeps the
        // list sorted, with equal positions in order of arrival.
        ListNode* after = ListLast(&target->pi_MarkerList);
        while (after && TrackEditEntry(after)->ple_SourceStart > c->ple_SourceStart) after = ListPrev(after);
        ListInsertAfter(&target->pi_MarkerList, AsNode(c), after, &target->pi_Markers);
    }
}

} // namespace

// Copies the selected tracks over the full length or the marked span into a new clip. It changes
// nothing in the source, and CutTracks relies on its result before deleting.
int32_t CopyTracksToClip(ProjektInfo* pi, int32_t wholeTracks, ProjektInfo** clipOut, int32_t forCut) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    if (TrackEditIsMidiProjectOrSelection(pi)) return RefuseMidi();
    if (pi->pi_SpecialKind == kSpecialVirtClip) return TrackEditSay(21244, "Cannot copy Clip into Clip");
    int32_t l = 0, r = pi->pi_Length;
    if (!wholeTracks) MarkedSpan(pi, &l, &r);
    int32_t s = 0, e = 0;
    SelectedTracks(pi, &s, &e);
    // Whole tracks take more of their settings along than a range does, and a cut adds one further
    // bit to the mask.
    const uint32_t settings = wholeTracks ? (forCut ? 0x2660000u : 0x660000u) : 0x40000u;
    ProjektInfo* clip = FillVirtualClip(pi, l, r, s, e, 0x200104, settings, true, true);
    // Comes before the failure test, so the source project is activated in either case.
    ActivateProjekt(pi, 1);
    if (!clip) return ShowNoClip(), 0;
    if (clipOut) *clipOut = clip;
    return 1;
}

// Like CopyTracksToClip, but the span and the tracks come from the caller's range, not from the
// project's marks. Ranges are not copied, and markers only when the setting asks for it.
int32_t CopyRangeTracksToClip(ProjektInfo* pi, const MarkedRange* range, int32_t whole) {
    if (!pi || !range || pi->pi_Kind != kProjektVip) return 0;
    if (TrackEditIsMidiProjectOrSelection(pi)) return RefuseMidi();
    if (pi->pi_SpecialKind == kSpecialVirtClip) return TrackEditSay(21244, "Cannot copy Clip into Clip");
    const int32_t length = std::max(pi->pi_Length, 0);
    const int32_t l = whole ? 0 : std::clamp(range->ri_Left, 0, length);
    const int32_t r = whole ? length : std::clamp(range->ri_Right, l, length);
    const int32_t count = TrackCount(pi);
    // A negative channel becomes track 0 here; the edit track is not consulted.
    const int32_t first = std::clamp(range->ri_StartChannel, 0, std::max(count - 1, 0));
    const int32_t last = std::clamp(range->ri_EndChannel, first, std::max(count - 1, 0));
    const bool markers = (uint32_t(GetSettingInt("Factors", "Flags5", 0)) & 0x2000000u) != 0;
    ProjektInfo* clip = FillVirtualClip(pi, l, r, first, last, 0x200100, 0x40000, false, markers);
    if (!clip) return ShowNoClip(), 0;
    return 1;
}

// Pastes the current clip from the position's start channel on. sourceLength is the span given up
// in the target and targetLength the span that takes its place. There is no undo step and no
// redraw in here.
int32_t PasteIntoTracks(ProjektInfo* target, ProjektInfo* /*source*/, MarkedRange* position,
                        const MarkedRange* /*sourceRange*/, int32_t sourceLength, int32_t targetLength, int32_t insert,
                        int32_t alternative, int32_t stretch, const char* name) {
    if (!target || !position || target->pi_Kind != kProjektVip) return 0;
    ProjektInfo* clip = GetClipProject(2);
    if (!clip) return ShowNoClip(), 0;
    if (clip == target) return TrackEditSay(21246, "Cannot insert Clip into Clip");
    const int32_t c = clip->pi_Length;
    if (c <= 0 || TrackCount(clip) == 0) return ShowClipEmpty(), 0;
    RenumberGroupsUsedElsewhere(clip);
    // Marks left from earlier edits are cleared so that they are not mistaken for this paste's
    // objects.
    ClearObjectFlags(target, uint32_t(kPleNewCopy) | uint32_t(kPleSelected));
    // A span of 1000 filled with 1500 gives 1.5; the limits keep the factor between half and
    // double.
    const double scale =
        stretch && sourceLength > 0 ? std::clamp(double(targetLength) / double(sourceLength), 0.5, 2.0) : 1.0;
    const int32_t p = std::clamp(position->ri_Left, 0, std::max(target->pi_Length, 0));
    const int32_t first = std::max(position->ri_StartChannel, 0);
    const bool intoLocked = (uint32_t(GetSettingInt("Factors", "Flags4", 0)) & 0x2000u) != 0;
    const int32_t pasted = c;
    bool firstInvolved = false;
    int32_t i = first;
    for (ListNode* ct = ListFirst(&clip->pi_Tracks); ct; ct = ListNext(ct), ++i) {
        SampleInfo* t = TrackAt(target, i);
        // Clip tracks beyond the target's last track are left out.
        if (!t) break;
        // A lock on either side skips the pair. The index still advances, so the remaining clip
        // tracks keep their places.
        if (!intoLocked && ((t->si_Flags & kTrkLocked) || (TrackEditTrack(ct)->si_Flags & kTrkLocked))) continue;
        // Insert opens a gap at p. A plain overwrite clears the old span and then moves what
        // follows by the difference: 1000 replaced by 400 moves it by -600.
        if (insert) {
            ShiftObjectsFrom(target, t, p, p + sourceLength, 1);
        } else if (!stretch) {
            DeleteObjectsInRange(target, t, p, p + sourceLength, 0, 1);
            if (targetLength != sourceLength) ShiftObjectsFrom(target, t, p, p + targetLength - sourceLength, 0);
        }
        CopyObjectsShifted(target, TrackEditTrack(ct), t, 0, p, INT32_MAX, 1, name, scale, 0);
        // Has to come before the clip's points are pasted, or those would be shifted as well.
        if (insert) ShiftEnvelopePoints(t, p, p + sourceLength, 2);
        for (int32_t k = 0; k < kEnvelopeCount; ++k) PasteEnvelopePoints(t, p, &TrackEditTrack(ct)->si_RubberBands[k], k);
        // Both seams of the pasted material get their crossfade.
        ApplyAutoCrossfadeAt(target, t, p, alternative);
        ApplyAutoCrossfadeAt(target, t, p + pasted, alternative);
        // Markers follow the first track: they move only if that track was edited and its timing
        // changed.
        if (i == 0 && (insert || (!stretch && targetLength != sourceLength))) firstInvolved = true;
    }
    RenumberNewGroups(target);
    if (firstInvolved) {
        if (insert) {
            ShiftMarkersForInsert(target, p, sourceLength);
        } else {
            // Done in two steps: with 1000 replaced by 400, later markers go back by 1000 and then
            // forward by 400.
            RemoveMarkersInSpan(target, p, p + sourceLength);
            ShiftMarkersForInsert(target, p, targetLength);
        }
    }
    // Comes after the shifts, so the new markers stay put. The inverse factor applies: at 1.5 a
    // clip marker at 300 lands 200 behind p.
    if (uint32_t(GetSettingInt("Factors", "Flags5", 0)) & 0x2000000u) PasteClipMarkers(clip, target, p, 1.0 / scale);
    position->ri_Right = p + pasted;
    GrowToLastObject(target);
    ++target->pi_EditCount;
    return 1;
}

int32_t CutTracks(ProjektInfo* pi, int32_t wholeTracks, int32_t flags) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    if (TrackEditIsMidiProjectOrSelection(pi)) return RefuseMidi();
    // Tested before the copy, so a refused cut does not create a new clip.
    if (wholeTracks) {
        int32_t s = 0, e = 0;
        SelectedTracks(pi, &s, &e);
        if (TrackCount(pi) <= 1 || e - s + 1 >= TrackCount(pi)) return RefuseAllTracks();
    }
    // DeleteTracksOrRange would repeat this test; removing the bit here settles it before the
    // copy.
    if (!RippleOn(pi, flags)) flags &= ~kTrkEditRipple;
    // Without a clip nothing may be deleted.
    if (!CopyTracksToClip(pi, wholeTracks, nullptr, 1)) return 0;
    return DeleteTracksOrRange(pi, wholeTracks, flags & 0x12);
}

// Removes the selected tracks, or clears the marked span on the selected or all tracks. At least
// one track has to remain, and an empty span returns 0 with nothing changed.
int32_t DeleteTracksOrRange(ProjektInfo* pi, int32_t wholeTracks, int32_t flags) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    if (TrackEditIsMidiProjectOrSelection(pi)) return RefuseMidi();
    const int32_t count = TrackCount(pi);
    int32_t s = 0, e = count - 1;
    if (wholeTracks || !(flags & kTrkEditAllTracks)) SelectedTracks(pi, &s, &e);
    if (wholeTracks && e - s + 1 >= count) return RefuseAllTracks();
    int32_t l = 0, r = 0;
    MarkedSpan(pi, &l, &r);
    if (!wholeTracks && r <= l) return 0;
    bool ripple = RippleOn(pi, flags);
    // A trial run of the routing change; a refusal here comes before any track is gone.
    if (wholeTracks && !RemapTrackRouting(pi, s, e, kRemapDeleted | kRemapCheckOnly)) return 0;
    // Whole tracks move no object: the question is only for a range.
    if (!wholeTracks && !AskLocked(pi, l, &ripple, &flags)) return 0;

    if (wholeTracks) {
        svc::mixer::DetachMixerStrips(pi);
        // From the last to the first, so the lower indexes stay valid: removing track 3 first
        // would turn track 4 into track 3.
        for (int32_t i = e; i >= s; --i)
            if (SampleInfo* si = TrackAt(pi, i)) RemoveTrack(pi, si);
        ShowAllTracks(pi);
    } else if (r > l) {
        // Ripple also clears the move marks and the selection, so that the passes below start
        // without old marks.
        ClearObjectFlags(pi, uint32_t(kPleNewCopy) | (ripple ? uint32_t(kPleMoveMark) | uint32_t(kPleSelected) : 0u));
        bool firstEdited = false;
        for (int32_t i = s; i <= e; ++i) {
            SampleInfo* si = TrackAt(pi, i);
            if (!si || ((flags & kTrkEditSkipLocked) && (si->si_Flags & kTrkLocked))) continue;
            DeleteObjectsInRange(pi, si, l, r, ripple ? 1 : 0, ripple ? 3 : 1);
            CutEnvelopePoints(si, l, r, ripple ? 1 : 0);
            firstEdited = firstEdited || i == 0;
        }
        // The second ripple pass, with mode 4, visits every track once the edited tracks have been
        // through mode 3. It must wait until that loop is finished.
        if (ripple)
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) DeleteObjectsInRange(pi, TrackEditTrack(t), l, r, 1, 4);
        RenumberNewGroups(pi);
        const int32_t alt = (flags & kTrkEditAltCrossfades) ? 1 : 0;
        ApplyAutoCrossfadesInRange(pi, l, alt);
        // With ripple the right edge has moved onto l, so only one seam exists.
        if (!ripple) ApplyAutoCrossfadesInRange(pi, r, alt);
        FixStereoPairsAndFlags(pi);
        if (ripple) {
            // The removed span is gone, so the marked range collapses to its start.
            pi->pi_RangeInfo.ri_Right = l;
            // The project gets shorter only if its tracks were all edited, or in a wave view.
            // Cutting 2000 to 3000 from 10000 leaves 9000; ranges and markers follow, based on the
            // old length. Otherwise only markers move, and only if the first track was edited.
            if ((s == 0 && e == count - 1) || (pi->pi_State & kPsVipView)) {
                const int32_t old = pi->pi_Length;
                SetProjectLength(pi, int64_t(old) - (r - l), 0);
                ShiftRangesAndMarkers(pi, old, l, r, kShiftRemove, 0, 0, 1);
            } else if (firstEdited) {
                RemoveMarkersInSpan(pi, l, r);
            }
        }
    }
    if (wholeTracks) {
        FixStereoPairsAndFlags(pi);
        // The real routing change, using the track numbers from before the deletion.
        RemapTrackRouting(pi, s, e, kRemapDeleted);
        svc::mixer::RebuildMixerStrips(pi);
        // The old numbers may now name other tracks, so the selection is dropped and
        // SelectedTracks falls back to the edit track.
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    }
    ++pi->pi_EditCount;
    IO_UpdateAsioMonitorMatrix(pi, 0);
    // The undo step is made once the edit is complete.
    if (flags & kTrkEditUndo) CreateUndoProjekt(pi, kStrDelete, 0, 0);
    svc::view::RedrawProject(pi);
    if (wholeTracks) SetPlayProject(pi);
    return 1;
}

// Pastes the clip at the left mark into existing tracks, or as new tracks in front of the first
// selected one. Ripple counts only for existing tracks, where it moves later material instead of
// overwriting it.
int32_t PasteTracks(ProjektInfo* pi, int32_t insertTracks, int32_t flags) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    bool ripple = RippleOn(pi, flags);
    ProjektInfo* clip = GetClipProject(2);
    if (!clip) return ShowNoClip(), 0;
    if (clip == pi) return TrackEditSay(21246, "Cannot insert Clip into Clip");
    const int32_t c = clip->pi_Length;
    if (c <= 0 || TrackCount(clip) == 0) return ShowClipEmpty(), 0;
    if (!insertTracks && !AskLocked(pi, std::clamp(pi->pi_RangeInfo.ri_Left, 0, std::max(pi->pi_Length, 0)), &ripple, &flags))
        return 0;
    // Added in 64 bits because the sum could overflow 32; up to 2013265920 is accepted.
    if (int64_t(pi->pi_Length) + c >= 0x78000001LL) return TrackEditSay(183, "Project length is too large!");
    const int32_t clipTracks = TrackCount(clip);
    if (insertTracks && !CheckTrackCount(TrackCount(pi) + clipTracks)) return 0;

    svc::mixer::DetachMixerStrips(pi);
    int32_t s = 0, e = 0;
    SelectedTracks(pi, &s, &e);
    const int32_t t0 = s;
    const int32_t oldCount = TrackCount(pi);
    // Recorded before tracks are inserted, since both answers depend on the old count.
    const bool allSelected = s == 0 && e == oldCount - 1;
    const bool showedAll = PanesShowAll(pi, oldCount);
    int32_t l = 0, r = 0;
    MarkedSpan(pi, &l, &r);
    SampleInfo* first = FirstTrack(pi);
    int32_t made = 0;
    if (insertTracks)
        for (; made < clipTracks; ++made) {
            SampleInfo* si = NewTrackSample(pi, first, t0 + made);
            // Later steps use `made`, so a failure here still leaves a consistent paste of fewer
            // tracks.
            if (!si) break;
            InsertTrackAt(pi, si, t0 + made);
            SetTrackName(pi, si, t0 + made, 0);
            NameTake(pi, si, "C", t0 + made + 1);
        }
    RenumberGroupsUsedElsewhere(clip);
    ClearObjectFlags(pi, kPleSelected);

    // Makes room in two passes, as in the deletion: mode 3 on the tracks that receive clip
    // material, then mode 4 on every track.
    if (ripple && !insertTracks) {
        ClearObjectFlags(pi, kPleMoveMark);
        for (int32_t i = t0; i < t0 + clipTracks; ++i)
            if (SampleInfo* si = TrackAt(pi, i)) ShiftObjectsFrom(pi, si, l, l + c, 3);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) ShiftObjectsFrom(pi, TrackEditTrack(t), l, l + c, 4);
    }
    bool firstPasted = false;
    int32_t i = t0;
    for (ListNode* ct = ListFirst(&clip->pi_Tracks); ct; ct = ListNext(ct), ++i) {
        SampleInfo* si = TrackAt(pi, i);
        // Stops at the last track, or at the last one created, so existing tracks behind the new
        // ones are not filled.
        if (!si || (insertTracks && i >= t0 + made)) break;
        if (insertTracks) {
            // A new track takes the clip's objects at their own positions from 0, not at the left
            // mark, together with the track settings.
            CopyObjectsInRange(pi, TrackEditTrack(ct), si, 0, c, 0x200004);
            svc::edit::CopyTrackSettings(TrackEditTrack(ct), si, 0x660000);
            continue;
        }
        // Without ripple the clip replaces what lies under it, so the span is emptied first.
        if (!ripple) DeleteObjectsInRange(pi, si, l, l + c, 0, 1);
        firstPasted = firstPasted || i == 0;
        CopyObjectsShifted(pi, TrackEditTrack(ct), si, 0, l, l + c, 0, nullptr, 1.0, 0);
        // Old points move out of the way before the clip's points are added at the same place.
        if (ripple) ShiftEnvelopePoints(si, l, l + c, 2);
        for (int32_t k = 0; k < kEnvelopeCount; ++k) PasteEnvelopePoints(si, l, &TrackEditTrack(ct)->si_RubberBands[k], k);
        ApplyAutoCrossfadeAt(pi, si, l, 0);
        ApplyAutoCrossfadeAt(pi, si, l + c, 0);
    }
    RenumberNewGroups(pi);
    if (!insertTracks) pi->pi_RangeInfo.ri_Right = l + c;
    svc::mixer::RebuildMixerStrips(pi);

    // Kept because GrowToLastObject may change the length, and the shift of ranges and markers
    // needs the earlier value.
    const int32_t old = pi->pi_Length;
    if (insertTracks) {
        CopyEnvelopeRange(clip, pi, 0, c, 0, t0, made, 0, 0);
        if (showedAll) ShowAllTracks(pi);
        GrowToLastObject(pi);
        // Only the tracks really made count as inserted, so existing routes shift by the right
        // amount.
        if (made > 0) RemapTrackRouting(pi, t0, t0 + made - 1, kRemapInserted);
    } else {
        GrowToLastObject(pi);
        // Ranges and markers both move if all tracks were selected; with fewer, only markers move,
        // and only when the first track received material.
        if (ripple && allSelected) ShiftRangesAndMarkers(pi, old, l, l + c, kShiftInsert, 0, 0, 1);
        else if (ripple && firstPasted) ShiftMarkersForInsert(pi, l, c);
    }
    FixStereoPairsAndFlags(pi);
    if (insertTracks) SetPlayProject(pi);
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
    svc::mixer::RefreshOutputDisplays();
    CreateUndoProjekt(pi, kStrPaste, 0, 0);
    // Reports 0 if some of the clip's tracks could not be created, although the rest was pasted
    // and has an undo step.
    return insertTracks && made < clipTracks ? 0 : 1;
}

// Adds one track modelled on the first. An `after` of -1 puts it in front, and larger numbers than
// the list has put it at the end. The mixer strips are not rebuilt and no undo step is made.
SampleInfo* AddTrackAfter(ProjektInfo* vip, int32_t after) {
    SampleInfo* first = FirstTrack(vip);
    if (!first) return nullptr;
    const int32_t index = std::clamp(after + 1, 0, TrackCount(vip));
    SampleInfo* si = NewTrackSample(vip, first, index);
    if (!si) return nullptr;
    TrackOutputTarget(si) = PlaySettings.PlayDevice;
    InsertTrackAt(vip, si, index);
    RenumberTrackNames(vip, index, 1);
    // Set without the default-only limit, so the new track takes its number's name in any case.
    SetTrackName(vip, si, index, 0);
    NameTake(vip, si, "", index + 1);
    return si;
}

SampleInfo* AppendTrackLikeFirst(ProjektInfo* vip) { return AddTrackAfter(vip, TrackCount(vip) - 1); }

// Adds one aux track at the end between the begin and end calls. If the begin call gives no
// project, the end call is skipped too; otherwise it runs even when no track could be added.
void CreateAuxBusForSend(PlayListEntry* object, int32_t n) {
    ProjektInfo* pi = BeginAuxBusForSend(object, n);
    if (!pi) return;
    AddVipTracks(pi, kAddTrkAux | kAddTrkAppend, 1);
    EndAuxBusForSend();
    svc::view::RedrawProject(pi);
}
