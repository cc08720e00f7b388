/*
 * Replaces tracks or objects with one rendered wave file and brings the originals back later. A
 * freeze picks a span of objects, saves them as a one-track project, renders the span to a wave of
 * the same base name beside it, and puts one object playing that wave in their place. Unfreezing
 * finds the project through the wave's path and copies its objects back. Both directions rely on
 * the freeze project counting in frames of the wave, so an object's start minus its source start
 * gives the shift. Playback is stopped before objects are exchanged, and the project must be saved
 * before fades or ends are changed for the render.
 */
#include "engine/mixdown/Freeze.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/OpenProjekts.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/SampleFile.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/EffectsService.h"
#include "core/services/MixerService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/GraphicData.h"
#include "engine/render/Latency.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/mixdown/MixdownProject.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/render/VipTrackMix.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"
#include "project/AudioLoad.h"
#include "project/Envelopes.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"
#include "project/SpecialProjects.h"
#include "mixer/model/AuxSends.h"

namespace {

// FreezeFolder builds paths with this name and IsInFreezeFolder compares against it exactly, case
// included, so a change here would cut existing projects off from their frozen files.
constexpr char kFreezeFolderName[] = "FreezeData";
constexpr uint32_t kFlagsCalcDb = 0x10;
constexpr uint32_t kTrackEnvelopeBits = 0x44000;  // volume and pan envelopes on
constexpr uint32_t kTrackFolderFrozen = 0x200;
constexpr int32_t kTextUnfreezeQuestion = 395, kTextContinue = 21247, kTextCancel = 21248;
constexpr int32_t kTextBouncing = 575;

PlayListEntry* Obj(ListNode* n) { return FromNode<PlayListEntry>(n); }

// A snapshot of the list, so callers can unlink, free or insert objects while they loop over it.
// The pointers are not owned and go stale once RemoveObject has run on them.
std::vector<PlayListEntry*> ObjectsOf(SampleInfo* track) {
    std::vector<PlayListEntry*> out;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) out.push_back(Obj(n));
    return out;
}

// The dot counts only in the last path component: "/a.b/take" stays whole, while "/a.b/take.WAV"
// gives "/a.b/take".
std::string WithoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

// Order matters: the effects are released while the object is still whole, the unlink runs under
// the list guard, and the sample lock is dropped while ple_SI can still be read. The object is
// freed at the end, so no pointer to it may be used afterwards.
void RemoveObject(ProjektInfo* vip, SampleInfo* track, PlayListEntry* o) {
    svc::effects::ReleaseObjectRtEffects(vip, o);
    {
        ListAccessGuard guard(1);
        ListUnlink(AsNode(o), &track->si_Objects);
    }
    // The lock is given back only for a track of a wave project that is still open; otherwise
    // ple_SI is not handed to UnLockSample.
    if (o->ple_SI && IsTrackOfOpenWaveProjekt(o->ple_SI)) UnLockSample(o->ple_SI);
    FreePlayListEntry(o);
}

// A copy of the object (envelopes, equalizer and chains with it) moved by delta, in the track.
PlayListEntry* CopyObjectInto(SampleInfo* track, const PlayListEntry* from, int32_t delta) {
    PlayListEntry* c = CopyPlayListEntry(from);
    if (!c) return nullptr;
    CopyObjectDspSettings(const_cast<PlayListEntry*>(from), c);
    MoveObject(c, delta);
    // Zero means no alternative end is set, so it must stay zero and not turn into the bare delta.
    if (c->ple_AltEnd) c->ple_AltEnd += delta;
    // Taken as late as possible: the copying above works on an object that no list holds yet, and
    // just the insertion touches the shared list.
    ListAccessGuard guard(1);
    InsertObjectSorted(c, track);
    return c;
}

// Deep copy of the curve points, so both objects can be freed independently. If a point can't be
// allocated, the curve keeps the points copied so far.
void CopyFadeCurve(ObjectCurve* to, const ObjectCurve* from) {
    FreeRubberList(to);
    ListInitUnlocked(&to->oc_Points, &to->oc_Count);
    for (ListNode* p = ListFirst(const_cast<ListHeader*>(&from->oc_Points)); p; p = ListNext(p)) {
        RubberListEntry* r = CreateRubberListEntry(__FILE__, __LINE__);
        if (!r) return;
        const RubberListEntry* s = FromNode<RubberListEntry>(p);
        // The memcpy below overwrites the whole entry, its list links included. Without saving and
        // restoring them the new point would hold the neighbours of the source's point.
        const ListNode links = *AsNode(r);
        std::memcpy(static_cast<void*>(r), s, sizeof *r);
        *AsNode(r) = links;
        ListPushBack(&to->oc_Points, AsNode(r), &to->oc_Count);
    }
}

// The same delta goes to each point, so their order in the list is kept. Positions may become
// negative when the delta is.
void ShiftEnvelope(RubberBand* band, int32_t delta) {
    for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n))
        FromNode<RubberListEntry>(n)->rle_Position += delta;
}

// The envelopes of `from` replace those of `to`, moved by delta.
void CopyTrackEnvelopes(SampleInfo* to, SampleInfo* from, int32_t delta) {
    FreeRubberBands(to);
    for (int32_t i = 0; i < int32_t(sizeof to->si_RubberBands / sizeof to->si_RubberBands[0]); ++i) {
        CopyEnvelope(&to->si_RubberBands[i], &from->si_RubberBands[i]);
        ShiftEnvelope(&to->si_RubberBands[i], delta);
    }
}

// A VIP of one track like the project's, not shown, under the freeze project's name.
ProjektInfo* NewFreezeVip(ProjektInfo* vip, SampleInfo* model, const std::string& path, int32_t length) {
    // The path is split at its last slash. Without one, npos + 1 wraps to 0: the whole path
    // becomes the name and the folder is empty.
    const size_t slash = path.find_last_of('/');
    char name[kMaxPath], folder[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.substr(slash + 1).c_str());
    std::snprintf(folder, sizeof folder, "%s", path.substr(0, slash + 1).c_str());
    NewProjectParams p{};
    // A span can be empty, but the project gets at least one frame.
    p.np_Length = std::max(length, 1);
    p.np_Bits = 16;
    p.np_Format = model->si_Format;
    p.np_Tracks = 1;
    p.np_FirstFlaggedTrack = 1;  // its track plays (flagged tracks are muted)
    p.np_Name = name;
    p.np_Folder = folder;
    p.np_Kind = kProjektVip;
    p.np_VipType = vip->pi_VipType;
    p.np_Rate = vip->pi_Rate;
    p.np_Tempo = vip->pi_Tempo;
    p.np_TicksPerBeat = vip->pi_TicksPerBeat;
    ProjektInfo* f = CreateProjekt(&p);
    if (!f) return nullptr;
    // The length is set on the finished project as well, so it doesn't depend on what
    // CreateProjekt made of np_Length.
    f->pi_Length = std::max(length, 1);
    f->pi_Flags |= kPiFreezeProject;
    return f;
}

ProjektInfo* LoadFreezeVip(const std::string& path) {
    ProjektInfo* pi = LoadProjektFromPath(path.c_str());
    return pi && pi->pi_Kind == kProjektVip ? pi : nullptr;
}

// The loader may have given the project a window: it closes with it.
void CloseProject(ProjektInfo* pi) {
    // Touch counts edits up in this field; it is cleared before the project closes.
    pi->pi_EditCount = 0;
    // Closing the window may already have closed the project, so IsProjektOpen is asked before
    // each further step. Deleting without that check could free the project twice.
    if (svc::windows::CloseProjektWindow(pi) && !IsProjektOpen(pi)) return;
    if (IsProjektOpen(pi)) DeleteProjekt(pi);
}

void CouldNotOpen(const std::string& path) {
    char text[kMaxPath + 64];
    std::snprintf(text, sizeof text, LoadResString(0, "Could not open Freeze Project:\n%s !"), path.c_str());
    ShowMessage(text, kMbOk);
}

// What the render changes in the project and the engine, put back on every way out.
class RenderScope {
public:
    // Mutes all tracks except `only` for as long as the scope lives. The states are recorded in
    // list order, before the mute bit is added.
    RenderScope(ProjektInfo* vip, SampleInfo* only)
        : vip_(vip), range_(vip->pi_RangeInfo), flags_(PlaySettings.Flags), exclude_(ExcludeMaster) {
        for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n)) {
            SampleInfo* t = FromNode<SampleInfo>(n);
            // The state of `only` is recorded too, though it isn't muted here: Render sets a
            // bypass bit on it afterwards and relies on the destructor to take it away.
            states_.push_back(t->si_State);
            if (t != only) t->si_State |= kTrackExtraMute;
        }
        PlaySettings.Flags &= ~kFlagsCalcDb;
        ExcludeMaster = 1;
    }
    // States are matched to tracks by position, so tracks may not be added, removed or reordered
    // while a scope is alive.
    ~RenderScope() {
        size_t i = 0;
        for (ListNode* n = ListFirst(&vip_->pi_Tracks); n && i < states_.size(); n = ListNext(n), ++i)
            FromNode<SampleInfo>(n)->si_State = states_[i];
        ExcludeMaster = exclude_;
        PlaySettings.Flags = flags_;
        vip_->pi_RangeInfo = range_;
    }

private:
    ProjektInfo* vip_;
    // A copy of the whole marked range. Render and RenderFreezeProject overwrite its ends freely
    // because the user's marks come back from here.
    MarkedRange range_;
    uint32_t flags_;
    int32_t exclude_;
    std::vector<uint32_t> states_;
};

// The objects belong to the track, not to the span. start and end are project positions, with end
// exclusive.
struct Span {
    std::vector<PlayListEntry*> objects;  // in list order
    int32_t start = 0, end = 0;
};

// Sends that play: switched on, to a track, above the smallest level. pre: one of them is pre.
bool HasActiveSends(const TrackSendList& list, bool* pre) {
    bool any = false;
    for (int32_t k = 0; list.tsl_Sends && k < list.tsl_Count; ++k) {
        const TrackSend& send = list.tsl_Sends[k];
        float level;
        // The level is read as the bit pattern of a float; memcpy does this without breaking the
        // aliasing rules.
        std::memcpy(&level, &send.ts_Value2, sizeof level);
        // Written as a negated "greater than", so a NaN level counts as not playing too.
        if ((send.ts_Value1 & kSendMuted) || send.ts_Target < 0 || !(level > kMinSendLevel)) continue;
        any = true;
        // *pre is only ever set to true, so the caller must start it at false. Callers that don't
        // care pass nullptr.
        if (pre && (send.ts_Value1 & kSendPreVolume)) *pre = true;
    }
    return any;
}

// The render leaves aux sends out or plays them post only: the user agrees first. false: cancelled.
bool AcceptAuxSends(ProjektInfo* vip, SampleInfo* track, const std::vector<PlayListEntry*>& span, bool trackMode) {
    static TrackSendList lists[kMaxSendLists];
    // The reported count is held to what the array can take, so the indexes below stay inside it.
    const int32_t n = std::clamp(GetTrackSendLists(vip, track, lists, kMaxSendLists), 0, kMaxSendLists);
    if (n == 0) return true;
    auto ask = [](const char* text) {
        return AskTwoChoices(LoadResString(0, text), kTextContinue, kTextCancel, nullptr, 0) == 1;
    };
    // Freezing a single object skips this question; it concerns track mode and spans of several
    // objects.
    if (trackMode || span.size() > 1) {
        bool objectSends = false;
        // List 0 holds the track's own sends. The lists from 1 on belong to the track's objects in
        // list order, so index has to advance for objects outside the span as well.
        int32_t index = 1;
        for (PlayListEntry* o : ObjectsOf(track)) {
            if (index >= n) break;
            if (std::find(span.begin(), span.end(), o) != span.end() && HasActiveSends(lists[index], nullptr))
                objectSends = true;
            ++index;
        }
        if (objectSends && !ask("Object AUX sends are active!\n\nThey are incompatible to the track freeze or object "
                                "glue commands and can not or not completely be processed in the freezed state .\nThey "
                                "are restored on unfreezing."))
            return false;
    }
    if (!trackMode) return true;
    bool pre = false;
    if (!HasActiveSends(lists[0], &pre)) return true;
    // The effect order ends at a zero byte or after kEffectOrderBytes, whichever comes first. The
    // loop finds its length and the last place of the post send stage in one pass.
    const uint8_t* order = track->si_Rt.tr_EffectOrder;
    int32_t at = -1, length = 0;
    for (; length < kEffectOrderBytes && order[length]; ++length)
        if (order[length] == kStageSendPost) at = length;
    if (!pre && at >= 0 && at != length - 1) return true;
    return ask("Track AUX sends are active in pre position!\n\nThey are incompatible to the track freeze command and "
               "can only be processed in post position in the freezed state .\nThey are restored on unfreezing.");
}

// Three ways to choose: the whole track when `objects` is 0, the given object, or the run from the
// first to the last selected object. That run includes unselected objects lying between them. An
// empty list of objects means there is nothing to freeze.
Span CollectSpan(ProjektInfo* vip, SampleInfo* track, int32_t objects, PlayListEntry* object) {
    Span s;
    const std::vector<PlayListEntry*> all = ObjectsOf(track);
    if (!objects) {
        s.objects = all;
    } else if (object) {
        s.objects.push_back(object);
    } else {
        PlayListEntry* first = FindFirstSelectedInTrack(vip, track);
        PlayListEntry* last = FindLastSelectedInTrack(vip, track);
        bool in = false;
        for (PlayListEntry* o : all) {
            if (o == first) in = true;
            if (in) s.objects.push_back(o);
            if (o == last) break;
        }
        // With `last` missing, the loop above would have run on to the end of the track; a
        // half-known selection counts as none.
        if (!first || !last) s.objects.clear();
    }
    if (s.objects.empty()) return s;
    s.start = s.objects.front()->ple_StartZeit;
    s.end = s.start;
    // All objects are compared because they can overlap: the last one in the list need not be the
    // one that ends latest.
    for (PlayListEntry* o : s.objects) {
        s.start = std::min(s.start, o->ple_StartZeit);
        s.end = std::max(s.end, o->ple_EndZeit);
    }
    // Objects without any extent would give an empty render, so the span then runs to the end of
    // the project or of its last object, whichever is later.
    if (s.end <= s.start) s.end = std::max(LastObjectEnd(vip), vip->pi_Length);
    return s;
}

bool IsFolderOrGroup(const SampleInfo* t) { return (t->si_StripGroup.sg_Kind & 0x178u) != 0; }

// Saves the freeze project: the span's objects from 0, in track mode with the track's settings
// and envelopes. 1 or 0.
int32_t RenderStart(int32_t start) {
    // Rounds down to a multiple of the audio block: with a block of 512, a start of 1000 gives
    // 512. At least 1, since the remainder by zero is undefined. SaveFreezeProject, Render and
    // FreezeTrack each call this and must get the same answer, so the buffer size may not change
    // during a freeze.
    const int32_t block = std::max(PlaySettings.StudioBuffer, 1);
    return start - start % block;
}

// Positions in the freeze project are frames of the rendered file (from the render's start),
// so rendering it again from 0 gives the file, and an object of the file plays the frame it
// did however it was trimmed or moved since.
int32_t SaveFreezeProject(ProjektInfo* vip, SampleInfo* track, const Span& span, int32_t trackMode,
                          const std::string& path) {
    // With a span starting at 1000 and a block of 512 the origin is 512, and the first object is
    // stored at 488, the frame of the file where it is heard.
    const int32_t origin = RenderStart(span.start);
    ProjektInfo* f = NewFreezeVip(vip, track, path, span.end - origin);
    if (!f) return 0;
    SampleInfo* ft = FirstTrack(f);
    int32_t ok = ft ? 1 : 0;
    // In objects mode the track's settings are not saved, because the render bypasses them and
    // they stay in force on the real track.
    if (ok && trackMode) {
        CopyBasicTrackSettings(track, ft, 0);
        CopyTrackSettings(f, ft, track, 0);
        CopyTrackEnvelopes(ft, track, -origin);
    }
    // After the first failed copy the remaining objects are skipped and ok stays 0, so an
    // incomplete project is not saved.
    for (PlayListEntry* o : span.objects)
        if (ok && !CopyObjectInto(ft, o, -origin)) ok = 0;
    if (ok) ok = SaveProjektFile(f, path.c_str(), 1, 0) ? 1 : 0;
    // The project was needed just to write the file. Unfreezing loads it again from disk.
    DeleteProjekt(f);
    // Removes a partly written file. FindFreezeSource takes the existence of this file as proof
    // that the wave can be unfrozen.
    if (!ok) plat::DeleteFile(path.c_str());
    return ok;
}

int32_t Render(ProjektInfo* vip, SampleInfo* track, const Span& span, int32_t trackMode, const FreezeSettings& set,
               const std::string& wav, BounceReport* report) {
    // Must come before any change below, so that it records the untouched state and undoes the
    // changes when the function returns.
    RenderScope scope(vip, track);
    // Objects mode: the track's other objects and its own stages stay out.
    std::vector<PlayListEntry*> aside;
    // The other objects are unlinked but not freed; `aside` holds them until the render is over.
    // The guard is held for the whole loop, so no one sees the list half emptied.
    if (!trackMode) {
        ListAccessGuard guard(1);
        for (PlayListEntry* o : ObjectsOf(track))
            if (std::find(span.objects.begin(), span.objects.end(), o) == span.objects.end()) {
                ListUnlink(AsNode(o), &track->si_Objects);
                aside.push_back(o);
            }
        // Keeps the track's own stages out of the file. They still work on the new object at
        // playback and would otherwise be applied twice.
        track->si_State |= kTrackDspBypass;
    }
    // From the project's block grid, as playback from its start renders: what is computed per
    // block (fade ramps) then gives the same samples.
    vip->pi_RangeInfo.ri_Left = RenderStart(span.start);
    vip->pi_RangeInfo.ri_Right = span.end;
    BounceParams p;
    p.bp_Project = vip;
    p.bp_RangeKind = kBounceMarked;
    // A mono track is rendered mono whatever the settings ask for.
    p.bp_ChannelMode = track->si_Channels == 1 ? kBounceMono : set.fs_ChannelMode;
    p.bp_Options = set.fs_Options | kBounceQuality32;
    p.bp_TargetRate = set.fs_Rate;
    p.bp_Bits = set.fs_Bits;
    p.bp_Path = wav;
    p.bp_ShowPeak = false;
    const int32_t result = BounceToFile(p, report);
    // Runs whatever the result was: a failed render must not cost the track its other objects.
    if (!aside.empty()) {
        ListAccessGuard guard(1);
        for (PlayListEntry* o : aside) InsertObjectSorted(o, track);
    }
    return result;
}

// A lone object hands its name on; several objects get a name from the track, such as "Track03"
// for number 3.
std::string SingleName(const Span& span, int32_t trackNumber) {
    char name[128];
    if (span.objects.size() == 1)
        std::snprintf(name, sizeof name, "%s", span.objects.front()->ple_Name);
    else
        std::snprintf(name, sizeof name, "Track%02d", trackNumber);
    return name;
}

// The equalizer's flag is inverted: it is set when the equalizer is off. After ClearTrackForFreeze
// this returns false, so a later true means something was switched on after the freeze.
bool TrackHasEffects(const SampleInfo* t) {
    const uint32_t f = t->si_Rt.tr_Flags;
    return (f & (kRtDynamicsOn | kRtEchoOn | kRtDistortionOn | kRtPlugins | kTrackEnvelopeBits)) ||
           !(f & kRtEqualizerOff);
}

// The rendered file already contains volume, pan, envelopes and effects, so the track goes neutral
// or they would be heard twice. 32767 is full level and 0 the centre, matching the scaling in
// RestoreTrackFreezeState. The former values live on in the saved freeze project, so this may run
// only after that was written.
void ClearTrackForFreeze(ProjektInfo* vip, SampleInfo* t) {
    t->si_Volume = t->si_Volume2 = 32767;
    t->si_Pan = 0;
    FreeRubberBands(t);
    t->si_Rt.tr_Flags &= ~(kRtDynamicsOn | kRtEchoOn | kRtDistortionOn | kRtPlugins | kTrackEnvelopeBits);
    t->si_Rt.tr_Flags |= kRtEqualizerOff;
    if (IsFolderOrGroup(t)) t->si_Flags |= kTrackFolderFrozen;
    (void)vip;
}

void Touch(ProjektInfo* vip) {
    ++vip->pi_EditCount;
    svc::view::RedrawProject(vip);
}

}  // namespace

FreezeSettings FreezeSettingsFromChoices(const BounceChoices& c, int32_t extraSamples) {
    FreezeSettings f;
    // Any depth other than 8, 24 or 32 falls back to 16 bits, and a channel choice out of range
    // falls back to stereo. fs_Options keeps its default.
    f.fs_Bits = c.bc_Bits == 8 || c.bc_Bits == 24 || c.bc_Bits == 32 ? c.bc_Bits : 16;
    f.fs_ChannelMode = c.bc_Stereo >= kBounceStereo && c.bc_Stereo <= kBounceMono ? c.bc_Stereo : kBounceStereo;
    f.fs_Rate = 0;
    f.fs_ExtraSamples = std::max(0, extraSamples);
    return f;
}

// A non-zero glue makes one file per track from its selected span, zero one file per selected
// object. As settings are passed on, the new objects don't get the object freeze mark, and
// UnfreezeObjects will pass them over.
int32_t FreezeSelectionWithChoices(ProjektInfo* vip, const char* path, int32_t glue, const BounceChoices& choices,
                                   int32_t extraSamples) {
    const FreezeSettings settings = FreezeSettingsFromChoices(choices, extraSamples);
    return glue ? GlueObjects(vip, &settings, path) : FreezeObjects(vip, &settings, path);
}

// Ends in a slash, so callers can append a file name directly. A project with an empty folder
// gives a relative path.
std::string FreezeFolder(ProjektInfo* vip) {
    if (!vip) return {};
    std::string folder = vip->pi_Folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + kFreezeFolderName + "/";
}

// Tests just the direct parent: "/p/FreezeData/a.WAV" gives 1, "/p/FreezeData/sub/a.WAV" gives 0.
int32_t IsInFreezeFolder(const char* path) {
    if (!path) return 0;
    const std::string p = path;
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return 0;
    const std::string folder = p.substr(0, slash);
    const size_t before = folder.find_last_of('/');
    return folder.substr(before == std::string::npos ? 0 : before + 1) == kFreezeFolderName ? 1 : 0;
}

// Returns a full path without extension, to which the caller adds ".WAV" and ".VIP" so the pair
// shares its name. The freeze folder is created on the way. Without a path the name is built from
// project, track, object and time: object 7 on track 2 of "Song.VIP" starts with "Song02_0007_".
std::string MakeFreezeFileName(ProjektInfo* vip, int32_t trackNumber, int32_t objectId, const char* path,
                               int32_t index) {
    if (!vip) return {};
    std::string base;
    const std::string folder = FreezeFolder(vip);
    plat::CreateFolders(folder.c_str());
    if (path && *path) {
        // Freeze files live only in the freeze folder: a caller's path gives the name.
        const std::string p = WithoutExtension(path);
        const size_t slash = p.find_last_of('/');
        base = folder + (slash == std::string::npos ? p : p.substr(slash + 1));
    } else {
        const plat::LocalTime t = plat::GetLocalTime();
        const std::string project = WithoutExtension(vip->pi_Name);
        char name[kMaxPath];
        if (objectId >= 0)
            std::snprintf(name, sizeof name, "%s%02d_%04d_%02d-%02d-%04d_%02d-%02d-%02d", project.c_str(), trackNumber,
                          objectId % 10000, t.month, t.day, t.year, t.hour, t.minute, t.second);
        else
            std::snprintf(name, sizeof name, "%s%02d_%02d-%02d-%04d_%02d-%02d-%02d", project.c_str(), trackNumber,
                          t.month, t.day, t.year, t.hour, t.minute, t.second);
        base = folder + name;
    }
    char suffix[16] = "";
    // Numbers the files of one batch: index 3 turns "take" into "take03". Index 0 adds nothing.
    if (index > 0) std::snprintf(suffix, sizeof suffix, "%02d", index % 100);
    std::string name = base + suffix;
    // A second freeze within the same second must not write over a file that is playing.
    for (int32_t k = std::max(index, 0) + 1; k < 100 && plat::FileExists((name + ".WAV").c_str()); ++k) {
        std::snprintf(suffix, sizeof suffix, "%02d", k);
        name = base + suffix;
    }
    return name;
}

// An object counts as unfreezable when it plays a wave project from the freeze folder and the
// project of the same name lies beside it. The span is the whole file, from 0 to its length. Each
// output may be null when the caller just wants the answer.
int32_t FindFreezeSource(const PlayListEntry* ple, std::string* path, int32_t* start, int32_t* end) {
    if (!ple || !ple->ple_PI || ple->ple_PI->pi_Kind != kProjektWave) return 0;
    const std::string source = GetProjektFilePath(ple->ple_PI);
    if (!IsInFreezeFolder(source.c_str())) return 0;
    const std::string vipPath = WithoutExtension(source) + ".VIP";
    if (!plat::FileExists(vipPath.c_str())) return 0;
    if (path) *path = vipPath;
    if (start) *start = 0;
    if (end) *end = ple->ple_PI->pi_Length;
    return 1;
}

int32_t HasFrozenObjects(ProjektInfo* vip, int32_t track) {
    SampleInfo* t = vip ? TrackAt(vip, track) : nullptr;
    if (!t) return 0;
    // The mark alone is not enough: if the freeze project has been deleted, the object can't be
    // unfrozen and isn't counted.
    for (PlayListEntry* o : ObjectsOf(t))
        if ((o->ple_Flags & kObjTrackFreeze) && FindFreezeSource(o, nullptr, nullptr, nullptr)) return 1;
    return 0;
}

// Sets *state to 0 when no selected object is frozen, 1 when all are, 2 when mixed: two frozen and
// one plain object give 2. It goes by the mark and doesn't look for the files.
int32_t CountFrozenSelection(ProjektInfo* vip, int32_t* state) {
    int32_t frozen = 0, other = 0;
    if (vip && vip->pi_Kind == kProjektVip)
        for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n))
            for (PlayListEntry* o : ObjectsOf(FromNode<SampleInfo>(n))) {
                if (!(o->ple_Flags & kPleSelected)) continue;
                ++((o->ple_Flags & kObjObjectFreeze) ? frozen : other);
            }
    if (state) *state = frozen == 0 ? 0 : other == 0 ? 1 : 2;
    return frozen ? 1 : 0;
}

// Bit 4 of `which` takes over the fade in, bit 8 the fade out. A null `saved` changes nothing,
// which lets FreezeTrack pass its copies without asking whether there was a fade.
void CopyObjectFades(PlayListEntry* o, const PlayListEntry* saved, int32_t which) {
    if (!o || !saved) return;
    const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
    bool shortened = false;
    if (which & 4) {
        int32_t fade = saved->ple_FadeIn;
        // The two fades may not overlap: in an object of 1000 frames with a fade out of 300, a
        // saved fade in of 900 is cut to 700 and the user is told.
        if (fade > length - o->ple_FadeOut) {
            fade = std::max(0, length - o->ple_FadeOut);
            shortened = true;
            ShowMessage("Fade In!", kMbOk);
        }
        o->ple_FadeIn = fade;
        o->ple_AltFadeIn = saved->ple_AltFadeIn;
        o->ple_FadeInShape = saved->ple_FadeInShape;
        CopyFadeCurve(&o->ple_Envelopes[0], &saved->ple_Envelopes[0]);
    }
    if (which & 8) {
        int32_t fade = saved->ple_FadeOut;
        if (fade > length - o->ple_FadeIn) {
            fade = std::max(0, length - o->ple_FadeIn);
            // One message is enough when the fade in was shortened already.
            if (!shortened) ShowMessage("Fade Out!", kMbOk);
        }
        o->ple_FadeOut = fade;
        o->ple_AltFadeOut = saved->ple_AltFadeOut;
        o->ple_FadeOutShape = saved->ple_FadeOutShape;
        CopyFadeCurve(&o->ple_Envelopes[1], &saved->ple_Envelopes[1]);
    }
    ObjectChanged(o, 0x30, 0);
}

// Brings back the frozen volume and pan while keeping what the user did to the neutral track
// since: the two volumes multiply, and the two pans add in decibels.
void RestoreTrackFreezeState(SampleInfo* track, const SampleInfo* frozen) {
    if (!track || !frozen) return;
    // Read before CopyBasicTrackSettings overwrites the track. Volume -32768 to 32767 maps to 0 to
    // 1, so the 32767 left by the freeze gives 1 and changes nothing.
    const double g = (double(track->si_Volume) + 32768.0) / 65535.0;
    const int32_t p = track->si_Pan;
    // Pan as a level difference in decibels, negative to the left: -16384 gives a ratio of 2 and
    // thus about -6 dB, 0 gives 0 dB.
    const double keptDb = p < 0 ? -20.0 * std::log10(32768.0 / (p + 32768.0)) : 20.0 * std::log10(32768.0 / (32768.0 - p));
    const int32_t restoredVolume = frozen->si_Volume, restoredPan = frozen->si_Pan;
    CopyBasicTrackSettings(const_cast<SampleInfo*>(frozen), track, 0);
    // Example: frozen at 32767 and since pulled down to 0, g is 32768/65535 and the result is 0,
    // the user's level.
    track->si_Volume = int32_t((double(restoredVolume) + 32768.0) / 65535.0 * g * 65535.0 - 32768.0);
    const double restoredDb = restoredPan < 0 ? -20.0 * std::log10(32768.0 / (restoredPan + 32768.0))
                                              : 20.0 * std::log10(32768.0 / (32768.0 - restoredPan));
    const float m = float(keptDb + restoredDb);
    // The inverse of the decibel formula: -6 dB gives a share of 0.25 and a pan near -16384; 0 dB
    // gives 0.5 and the centre. Two pans of -16384 add up to -12 dB, a share of 0.125 and a pan
    // near -24576.
    const double share = m > 0 ? 1.0 - std::pow(10.0, -m / 20.0) / 2.0 : std::pow(10.0, m / 20.0) / 2.0;
    track->si_Pan = int32_t(share * 65535.0 - 32768.0);
}

// Freezes the whole track when `objects` is 0, else one object or the selected span. `track`
// counts from 0. Returns 1 when the new object is in place and 0 when nothing was exchanged. Track
// mode records its own undo step; in objects mode FreezeSelected does so for the whole batch.
int32_t FreezeTrack(ProjektInfo* vip, int32_t track, int32_t objects, PlayListEntry* object,
                    const FreezeSettings* dialog, const char* path, int32_t index) {
    if (!vip || vip->pi_Kind != kProjektVip || (vip->pi_State & kPsVipView)) return 0;
    SampleInfo* t = TrackAt(vip, track);
    if (!t) return 0;
    const Span span = CollectSpan(vip, t, objects, object);
    if (span.objects.empty()) return 0;
    const int32_t trackMode = objects ? 0 : 1;
    // Asked before playback stops or a file is written, so cancelling leaves everything as it was.
    if (!AcceptAuxSends(vip, t, span.objects, trackMode)) return 0;
    StopPlay(1);
    const FreezeSettings set = dialog ? *dialog : FreezeSettings{};
    // File names count tracks from 1. An id of -1 leaves the object number out of the name.
    const std::string base =
        MakeFreezeFileName(vip, track + 1, objects && object ? object->ple_Id : -1, path, index);
    const std::string wav = base + ".WAV", vipPath = base + ".VIP";
    // Objects mode with extra samples: the span's ends widen by what their sources hold beyond.
    Span render = span;
    int32_t widenLeft = 0, widenRight = 0;
    PlayListEntry* const firstObject = span.objects.front();
    PlayListEntry* const lastObject = span.objects.back();
    if (!trackMode && set.fs_ExtraSamples > 0) {
        // Limited by the frames the source holds before the object and by the project's start:
        // 4800 extra frames with a source start of 1000 and a position of 3000 widen by 1000.
        widenLeft = std::max(0, std::min({set.fs_ExtraSamples, firstObject->ple_SourceStart, firstObject->ple_StartZeit}));
        // Without a source project the object's own source end is used, which makes the widening
        // on the right 0.
        const int32_t sourceFrames = lastObject->ple_PI ? lastObject->ple_PI->pi_Length : lastObject->ple_SourceEnd;
        widenRight = std::max(0, std::min(set.fs_ExtraSamples, sourceFrames - lastObject->ple_SourceEnd));
        render.start -= widenLeft;
        render.end += widenRight;
    }
    // The freeze project counts from the rendered start, so unfreezing puts the objects back
    // where they were.
    if (!SaveFreezeProject(vip, t, render, trackMode, vipPath)) return 0;
    const int32_t lengthBefore = vip->pi_Length;
    // Called with 1 before the render and with -1 to take it back after a failure. Start and
    // source start move by the same amount, so the object's sound stays where it was in time.
    auto widen = [&](int32_t sign) {
        firstObject->ple_StartZeit -= sign * widenLeft;
        firstObject->ple_SourceStart -= sign * widenLeft;
        lastObject->ple_EndZeit += sign * widenRight;
        if (lastObject->ple_AltEnd) lastObject->ple_AltEnd += sign * widenRight;
        lastObject->ple_SourceEnd += sign * widenRight;
        // The project grows if the widened end lies beyond it, and the old length is put back on
        // the way out.
        if (sign > 0) vip->pi_Length = std::max(vip->pi_Length, lastObject->ple_EndZeit);
        else vip->pi_Length = lengthBefore;
        ObjectChanged(firstObject, 3, 0x20000);
        // With a single object both ends belong to it, and one notification covers them.
        if (lastObject != firstObject) ObjectChanged(lastObject, 3, 0x20000);
    };
    if (widenLeft || widenRight) widen(1);

    // Objects mode: the span renders without the fades at its ends; the new object takes them.
    PlayListEntry* savedIn = nullptr;
    PlayListEntry* savedOut = nullptr;
    PlayListEntry* first = span.objects.front();
    PlayListEntry* last = span.objects.back();
    if (!trackMode) {
        if (first->ple_FadeIn > 0) {
            // The copy is of the whole object because the fade's shape and curve are needed later,
            // when the original no longer exists.
            savedIn = CopyPlayListEntry(first);
            // If the fade stayed, it would be rendered into the file and then applied again by the
            // new object.
            first->ple_FadeIn = 0;
        }
        if (last->ple_FadeOut > 0) {
            savedOut = CopyPlayListEntry(last);
            last->ple_FadeOut = 0;
        }
    }
    // For the failure paths, where the original objects stay in the track. After a success they
    // are freed and there is nothing to put back.
    auto putFadesBack = [&] {
        if (savedIn) first->ple_FadeIn = savedIn->ple_FadeIn;
        if (savedOut) last->ple_FadeOut = savedOut->ple_FadeOut;
        if (widenLeft || widenRight) widen(-1);
    };
    // Separate from putFadesBack, which still reads the copies: it has to run first.
    auto dropSaved = [&] {
        if (savedIn) FreePlayListEntry(savedIn);
        if (savedOut) FreePlayListEntry(savedOut);
    };
    BounceReport report;
    const int32_t rendered = Render(vip, t, render, trackMode, set, wav, &report);
    // The file is opened only when the render reports completion; a cancelled or failed one takes
    // the cleanup below.
    ProjektInfo* wave = rendered == kBounceDone ? OpenSourceProjekt(wav.c_str()) : nullptr;
    if (!wave || !FirstTrack(wave)) {
        putFadesBack();
        dropSaved();
        // Without its wave the freeze project is useless, so it goes too.
        plat::DeleteFile(vipPath.c_str());
        if (!wave) plat::DeleteFile(wav.c_str());
        return 0;
    }
    wave->pi_Flags |= kPiFreezeProject;

    PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
    if (!o) {
        putFadesBack();
        dropSaved();
        return 0;
    }
    o->ple_PI = wave;
    o->ple_SI = FirstTrack(wave);
    // The counterpart of the UnLockSample in RemoveObject, which runs when this object is unfrozen
    // or replaced.
    LockSample(o->ple_SI);
    // The file begins on the block grid, ahead of the object. With a start of 1000 and a block of
    // 512 it begins at 512, so the lead is 488 frames and the object starts reading there.
    const int32_t lead = render.start - RenderStart(render.start);
    o->ple_StartZeit = render.start;
    o->ple_EndZeit = o->ple_AltEnd = span.start + std::max(wave->pi_Length - lead, 1);
    o->ple_SourceStart = lead;
    o->ple_SourceEnd = lead + (o->ple_EndZeit - o->ple_StartZeit);
    // Must be done before the old objects are removed, since the name may come from one of them.
    std::snprintf(o->ple_Name, sizeof o->ple_Name, "%s", SingleName(span, track + 1).c_str());
    ObjectChanged(o, 3, 0x20000);
    ObjectChanged(o, 0x30, 0x20000);

    // From here the freeze can't fail any more, so the originals may go. `first`, `last` and the
    // span's pointers are dead after this line.
    for (PlayListEntry* old : span.objects) RemoveObject(vip, t, old);
    {
        ListAccessGuard guard(1);
        InsertObjectSorted(o, t);
    }
    if (trackMode) {
        ClearTrackForFreeze(vip, t);
        // The mark is what HasFrozenObjects, UnfreezeTrack and EditFreeze look for; the lock goes
        // with it in track mode.
        o->ple_Flags |= kObjTrackFreeze | kObjLocked;
        o->ple_WaveColor = kFreezeWaveColor;
        o->ple_BackColor = kFreezeBackColor;
    } else {
        // Without dialog settings the result is a freeze that can be undone, glued spans included.
        // With them it is an ordinary bounce and carries no mark.
        if (!dialog) o->ple_Flags |= kObjObjectFreeze;
        // Just a single frozen object gets the freeze colours; a glued span keeps the default
        // ones.
        if (!dialog && object) {
            o->ple_WaveColor = kFreezeWaveColor;
            o->ple_BackColor = kFreezeBackColor;
        }
        o->ple_Flags |= kPleSelected;
        // Both calls need the saved copies, so dropSaved has to wait until after them.
        CopyObjectFades(o, savedIn, 4);
        CopyObjectFades(o, savedOut, 8);
    }
    dropSaved();
    RequestTrackGraphicData(FirstTrack(wave));
    if (trackMode) {
        CreateUndoProjektNamed(vip, "Track Freeze", 0, 0);
        Touch(vip);
    }
    return 1;
}

// Puts the originals back for the frozen objects of one track: all with the track mark, or the
// selected ones with the object mark. An object whose freeze project can't be found or loaded is
// left as it is and the others go on. Returns 1 if at least one was restored.
int32_t UnfreezeTrack(ProjektInfo* vip, int32_t track, int32_t objects) {
    if (!vip || vip->pi_Kind != kProjektVip) return 0;
    SampleInfo* t = TrackAt(vip, track);
    if (!t) return 0;
    const uint32_t mark = objects ? kObjObjectFreeze : kObjTrackFreeze;
    std::vector<PlayListEntry*> frozen;
    for (PlayListEntry* o : ObjectsOf(t))
        if ((o->ple_Flags & mark) && (!objects || (o->ple_Flags & kPleSelected))) frozen.push_back(o);
    if (frozen.empty()) return 0;
    // The freeze switched all effects and envelopes off, so any that are on now were added since.
    // The frozen settings are about to be copied over them, hence the question.
    if (!objects && TrackHasEffects(t) &&
        AskTwoChoicesId(kTextUnfreezeQuestion, kTextContinue, kTextCancel, nullptr, 0) != 1)
        return 0;
    StopPlay(1);
    int32_t restored = 0;
    std::vector<ProjektInfo*> waves;
    for (PlayListEntry* o : frozen) {
        std::string path;
        int32_t spanStart = 0, spanEnd = 0;
        if (!FindFreezeSource(o, &path, &spanStart, &spanEnd)) continue;
        ProjektInfo* f = LoadFreezeVip(path);
        if (!f) {
            CouldNotOpen(path);
            continue;
        }
        SampleInfo* ft = TrackCount(f) == 1 ? FirstTrack(f) : nullptr;
        if (!ft) {
            CloseProject(f);
            continue;
        }
        const int32_t position = o->ple_StartZeit, end = o->ple_EndZeit;
        // Holds however the object was moved or trimmed. One now at 5000 with a source start of
        // 488 gives 4512, and an original stored at 488 lands on 5000.
        const int32_t origin = o->ple_StartZeit - o->ple_SourceStart;  // where the file's frame 0 plays
        // RemoveObject frees `o` below, so its fades are kept in a copy, and its position, origin
        // and wave project are read beforehand.
        PlayListEntry* saved = CopyPlayListEntry(o);
        waves.push_back(o->ple_PI);
        // Track mode: what lies in the frozen object's span goes with it.
        for (PlayListEntry* other : ObjectsOf(t))
            if (other == o || (!objects && other->ple_StartZeit >= position && other->ple_EndZeit <= end))
                RemoveObject(vip, t, other);
        PlayListEntry* firstBack = nullptr;
        PlayListEntry* lastBack = nullptr;
        for (PlayListEntry* fo : ObjectsOf(ft)) {
            // Originals that lie wholly outside the file's frames are not brought back.
            if (fo->ple_EndZeit <= spanStart || fo->ple_StartZeit >= spanEnd) continue;
            PlayListEntry* c = CopyObjectInto(t, fo, origin);
            if (!c) continue;
            if (!firstBack) firstBack = c;
            lastBack = c;
            if (objects) c->ple_Flags |= kPleSelected;
        }
        // Fades the user has set on the frozen object since go to the outer ends: the fade in to
        // the first restored object, the fade out to the last.
        if (objects && saved) {
            CopyObjectFades(firstBack, saved, 4);
            CopyObjectFades(lastBack, saved, 8);
        }
        if (!objects) {
            // Comes first, because it reads the volume and pan the user set on the frozen track,
            // before the other copies change the track.
            RestoreTrackFreezeState(t, ft);
            CopyTrackSettings(vip, t, ft, 0);
            CopyTrackEnvelopes(t, ft, origin);
            if (IsFolderOrGroup(t) && t->si_Objects == 0) t->si_Flags &= ~kTrackFolderFrozen;
        }
        if (saved) FreePlayListEntry(saved);
        CloseProject(f);
        ++restored;
    }
    // The rendered wave projects no object plays any more are closed.
    std::sort(waves.begin(), waves.end());
    waves.erase(std::unique(waves.begin(), waves.end()), waves.end());
    for (ProjektInfo* w : waves) {
        bool used = false;
        // Looks through all projects in the global list, since another one may play the same file.
        // The files stay on disk; DeleteFreezeData removes them.
        for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n && !used; n = ListNext(n))
            used = VipUsesProject(FromNode<ProjektInfo>(n), w) != 0;
        if (!used && IsOpenWaveProjekt(w)) CloseProject(w);
    }
    if (restored && !objects) {
        CreateUndoProjektNamed(vip, "Track Unfreeze", 0, 0);
        Touch(vip);
    }
    return restored ? 1 : 0;
}

namespace {

// Per track: the selected span (glue) or each selected object (freeze).
int32_t FreezeSelected(ProjektInfo* vip, const FreezeSettings* dialog, const char* path, bool eachObject) {
    if (!vip || vip->pi_Kind != kProjektVip || (vip->pi_State & kPsVipView)) return 0;
    // A global flag raised here and tested between objects: when it is cleared during the work,
    // the batch stops and what is done so far stays.
    ContinueProcessing = 1;
    int32_t changed = 0, index = 0;
    const int32_t tracks = TrackCount(vip);
    for (int32_t ti = 0; ti < tracks && ContinueProcessing; ++ti) {
        SampleInfo* t = TrackAt(vip, ti);
        std::vector<PlayListEntry*> selected;
        for (PlayListEntry* o : ObjectsOf(t))
            if ((o->ple_Flags & kPleSelected) && !(o->ple_PI && (o->ple_PI->pi_State & kPsReadOnlySources)))
                selected.push_back(o);
        if (selected.empty()) continue;
        if (eachObject) {
            // The pointers stay good through the loop, because freezing one object frees that
            // object and no other.
            for (PlayListEntry* o : selected) {
                if (!ContinueProcessing) break;
                // With a name from the caller, files are numbered from 1 across all tracks;
                // without one, the time and object id tell them apart.
                changed += FreezeTrack(vip, ti, 1, o, dialog, path, path ? ++index : 0);
            }
        } else {
            changed += FreezeTrack(vip, ti, 1, nullptr, dialog, path, path ? ++index : 0);
        }
    }
    // One undo step covers the whole batch, and none is made when nothing changed.
    if (changed) {
        CreateUndoProjektNamed(vip, dialog ? LoadResString(kTextBouncing, "Bouncing") : "Glue Objects", 0, 0);
        Touch(vip);
    }
    return changed ? 1 : 0;
}

}  // namespace

int32_t GlueObjects(ProjektInfo* vip, const FreezeSettings* dialog, const char* path) {
    return FreezeSelected(vip, dialog, path, false);
}

int32_t FreezeObjects(ProjektInfo* vip, const FreezeSettings* dialog, const char* path) {
    return FreezeSelected(vip, dialog, path, true);
}

// Unfreezes the selected frozen objects on all tracks and records one undo step for them together,
// which is why UnfreezeTrack makes none in objects mode.
int32_t UnfreezeObjects(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != kProjektVip || (vip->pi_State & kPsVipView)) return 0;
    ContinueProcessing = 1;
    int32_t changed = 0;
    const int32_t tracks = TrackCount(vip);
    for (int32_t ti = 0; ti < tracks && ContinueProcessing; ++ti) changed += UnfreezeTrack(vip, ti, 1);
    if (changed) {
        CreateUndoProjektNamed(vip, "Unfreeze Objects", 0, 0);
        Touch(vip);
    }
    return changed ? 1 : 0;
}

// Clears the project's freeze folder. With testOnly nothing is deleted, and the result says
// whether there are wave files. Otherwise 1 means wave files were found, even if all of them were
// kept.
int32_t DeleteFreezeData(ProjektInfo* vip, int32_t testOnly) {
    if (!vip || vip->pi_Kind != kProjektVip || (vip->pi_State & kPsVipView)) return 0;
    const std::string folder = FreezeFolder(vip);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> waves;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The extension is compared without regard to case, and the name must have something in
        // front of it.
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".wav") == 0) waves.push_back(name);
    }
    ::closedir(d);
    if (waves.empty() || testOnly) return waves.empty() ? 0 : 1;
    bool kept = false;
    std::vector<std::string> gone;
    for (const std::string& name : waves) {
        const std::string path = folder + name;
        // A file an open project plays stays (its objects would lose their source).
        if (FindProject(nullptr, 1, 0, path.c_str())) {
            kept = true;
            continue;
        }
        plat::DeleteFile(path.c_str());
        plat::DeleteFile((WithoutExtension(path) + ".VIP").c_str());
        // Kept without extension, to find the companion files in the second pass over the folder.
        gone.push_back(WithoutExtension(name));
    }
    // The overviews and project files beside a deleted wave file go with it.
    if (DIR* r = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(r))
            for (const std::string& base : gone)
                if (std::strncmp(e->d_name, base.c_str(), base.size()) == 0) plat::DeleteFile((folder + e->d_name).c_str());
        ::closedir(r);
    }
    if (!kept) {
        // What is left of the folder (overviews, project files) goes with it.
        if (DIR* r = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(r))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    plat::DeleteFile((folder + e->d_name).c_str());
            ::closedir(r);
        }
        ::rmdir(folder.c_str());
    }
    return 1;
}

namespace {

// The wave file a freeze project renders into: beside it, under the same name.
std::string FreezeWaveOf(ProjektInfo* f) {
    const std::string base = WithoutExtension(GetProjektFilePath(f));
    // Both spellings are tried, as file names can be case-sensitive. If neither exists, the result
    // is the upper-case one that FreezeTrack writes.
    for (const char* ext : {".WAV", ".wav"})
        if (plat::FileExists((base + ext).c_str())) return base + ext;
    return base + ".WAV";
}

// Bits per sample from the bytes per sample in the file, or from si_SampleBytes when the file's
// value isn't set. Anything but 1, 3 or 4 bytes counts as 16 bits.
int32_t FileBits(const SampleInfo* si) {
    const int32_t bytes = si->si_FileSampleBytes > 0 ? si->si_FileSampleBytes : si->si_SampleBytes;
    return bytes == 1 ? 8 : bytes == 3 ? 24 : bytes == 4 ? 32 : 16;
}

// The freeze project over [0, frames) into a new file; kBounceDone or the failure.
int32_t RenderFreezeProject(ProjektInfo* f, int32_t frames, int32_t bits, int32_t channelMode, const std::string& path) {
    RenderScope scope(f, FirstTrack(f));
    // The file runs on past the objects by the tail the freeze rendered: the project leaves
    // room for it, or the tail would be cut at the project's end and the file come out short.
    const int32_t length = f->pi_Length;
    // 500 ms at a rate of 48000 make 24000 frames. The 64-bit cast is needed: 60000 ms at that
    // rate already pass the 32-bit range before the division.
    const int32_t tail = int32_t(int64_t(std::max(PlaySettings.MilliSecondsAfterObject, 0)) * f->pi_Rate / 1000);
    f->pi_Length = std::max(length, frames) + tail;
    f->pi_RangeInfo.ri_Left = 0;
    f->pi_RangeInfo.ri_Right = std::max(frames, 1);
    BounceParams p;
    p.bp_Project = f;
    p.bp_RangeKind = kBounceMarked;
    p.bp_ChannelMode = channelMode;
    p.bp_Options = kFreezeDefaultOptions | kBounceQuality32;
    p.bp_Bits = bits;
    p.bp_Path = path;
    p.bp_ShowPeak = false;
    const int32_t result = BounceToFile(p, nullptr);
    // Put back by hand, since RenderScope restores the range but not the length.
    f->pi_Length = length;
    return result;
}

// Deletes the file and whatever shares its base name up to a dot: for "a_edit.WAV" also
// "a_edit.VIP", but not "a_edit2.WAV".
void DeleteWithCompanions(const std::string& path) {
    const std::string base = WithoutExtension(path);
    const size_t slash = base.find_last_of('/');
    const std::string folder = base.substr(0, slash + 1), name = base.substr(slash + 1);
    plat::DeleteFile(path.c_str());
    if (DIR* d = ::opendir(folder.c_str())) {
        // Names are collected first and deleted after the folder is closed, so it doesn't change
        // while it is being read.
        std::vector<std::string> gone;
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, name.c_str(), name.size()) == 0 && e->d_name[name.size()] == '.')
                gone.push_back(folder + e->d_name);
        ::closedir(d);
        for (const std::string& g : gone) plat::DeleteFile(g.c_str());
    }
}

}  // namespace

// Opens the freeze project of the first matching frozen object in a window and stops there.
// SaveFreezeEdit later writes the result into the wave.
int32_t EditFreeze(ProjektInfo* vip, int32_t track, int32_t objects) {
    SampleInfo* t = vip && vip->pi_Kind == kProjektVip ? TrackAt(vip, track) : nullptr;
    if (!t) return 0;
    const uint32_t mark = objects ? kObjObjectFreeze : kObjTrackFreeze;
    for (PlayListEntry* o : ObjectsOf(t)) {
        if (!(o->ple_Flags & mark) || (objects && !(o->ple_Flags & kPleSelected))) continue;
        std::string path;
        if (!FindFreezeSource(o, &path, nullptr, nullptr)) continue;
        // A freeze project that is open already is shown again instead of loaded a second time, so
        // there is one state to edit.
        ProjektInfo* f = FindProject(nullptr, 2, 0, path.c_str());
        if (!f) f = LoadFreezeVip(path);
        if (!f) {
            CouldNotOpen(path);
            return 0;
        }
        if (TrackCount(f) != 1) {
            // One that is already being edited stays open; it wasn't loaded by this call.
            if (!(f->pi_Flags & kPiFreezeEdit)) CloseProject(f);
            return 0;
        }
        // The write-back span is the whole file: the freeze project counts in its frames.
        f->pi_Flags |= kPiFreezeEdit | kPiFreezeProject;
        svc::windows::ShowProjektWindow(f, 1);
        return 1;
    }
    return 0;
}

// Renders an edited freeze project and puts the result into the wave it belongs to. Returns 1 when
// the wave holds the new sound.
int32_t SaveFreezeEdit(ProjektInfo* f) {
    if (!f || f->pi_Kind != kProjektVip || TrackCount(f) != 1) return 0;
    const std::string wav = FreezeWaveOf(f);
    // Keeps a freeze project that was stored elsewhere from overwriting an ordinary wave file of
    // the same name.
    if (!IsInFreezeFolder(wav.c_str())) return 0;
    StopPlay(1);
    ProjektInfo* wave = FindProject(nullptr, 1, 0, wav.c_str());
    // Remembered so that the wave project is closed at the end only if it was opened here.
    const bool opened = !wave && plat::FileExists(wav.c_str());
    if (opened) wave = OpenSourceProjekt(wav.c_str());
    if (!wave || !FirstTrack(wave)) {
        // No file to write into: the freeze project renders a new one.
        if (plat::FileExists(wav.c_str())) return 0;
        return RenderFreezeProject(f, f->pi_Length, 16, kBounceStereo, wav) == kBounceDone ? 1 : 0;
    }
    SampleInfo* target = FirstTrack(wave);
    // Rendered aside in the file's own format, then copied over the file's frames, so the
    // projects playing it keep their object and read the new frames through the sample store.
    const std::string aside = WithoutExtension(wav) + "_edit.WAV";
    int32_t ok = RenderFreezeProject(f, wave->pi_Length, FileBits(target),
                                     target->si_Channels == 1 ? kBounceMono : kBounceStereo, aside) == kBounceDone;
    ProjektInfo* rendered = ok ? OpenSourceProjekt(aside.c_str()) : nullptr;
    if (rendered && FirstTrack(rendered)) {
        // The graphic calculation may still be reading the old frames, so it has to finish, and
        // the caches have to go, before the copy. The pages are written out before graphics and
        // dependent projects are refreshed.
        WaitForGraphicData(wave);
        DropWaveProjectCaches(wave);
        // The wave keeps its length, so objects playing it stay valid. Frames beyond the shorter
        // of the two are not copied.
        const int64_t frames = std::min(rendered->pi_Length, wave->pi_Length);
        ok = CopySampleRangeForward(FirstTrack(rendered), target, 0, 0, frames, 0, 0) == kLargeCopyDone;
        WriteAllPagesForProjekt(wave);
        RequestTrackGraphicData(target);
        TouchVipsUsingProject(wave, 0);
        RedrawVipsUsingProject(wave);
    } else {
        ok = 0;
    }
    // The temporary project is closed before its file and companions are deleted.
    if (rendered) CloseProject(rendered);
    DeleteWithCompanions(aside);
    wave->pi_EditCount = 0;
    if (opened && !IsProjektInUse(wave)) CloseProject(wave);
    if (!ok) CouldNotOpen(GetProjektFilePath(f));
    return ok;
}

// Renders a missing freeze wave again from its freeze project while a project loads, and returns
// the opened wave. nullptr means the path isn't in the freeze folder, the user declined, or the
// project couldn't be loaded or rendered.
ProjektInfo* RestoreFreezeOnLoad(const char* sourcePath, ProjektInfo* owner, uint32_t* state) {
    (void)owner;
    if (!sourcePath || !IsInFreezeFolder(sourcePath)) return nullptr;
    // *state carries the answer between calls: 0x1000 says the user was asked, 0x2000 that the
    // answer was yes. One variable passed for all sources of a load gives one question; with a
    // null state each call asks.
    uint32_t answer = state ? *state : 0;
    if (!(answer & 0x1000)) {
        const int32_t yes =
            ShowMessage(LoadResString(0, "Would you recreate Freeze state ?\n\nThen Track and Object Freeze will be "
                                         "bounced automatic."),
                        kMbYesNo) == kIdYes;
        answer |= 0x1000 | (yes ? 0x2000u : 0u);
        if (state) *state = answer;
    }
    if (!(answer & 0x2000)) return nullptr;
    const std::string vipPath = WithoutExtension(sourcePath) + ".VIP";
    ProjektInfo* f = LoadFreezeVip(vipPath);
    if (!f) {
        CouldNotOpen(vipPath);
        return nullptr;
    }
    // The whole freeze project with its tail, as the freeze rendered it, into the wave file:
    // the VIP may name the source by its project file, which holds no samples.
    const std::string wav = WithoutExtension(sourcePath) + ".WAV";
    SampleInfo* ft = TrackCount(f) == 1 ? FirstTrack(f) : nullptr;
    const int32_t ok = ft && RenderFreezeProject(f, f->pi_Length, 16, ft->si_Channels == 1 ? kBounceMono : kBounceStereo,
                                                 wav) == kBounceDone;
    CloseProject(f);
    if (!ok) return nullptr;
    // The project file of the lost wave file describes samples that are gone.
    if (HasExtension(sourcePath, ".HDP")) plat::DeleteFile(sourcePath);
    return OpenSourceProjekt(wav.c_str());
}

// Brings the originals straight into the track when the frozen object itself is not there, just
// its stored position, trim and flags. It records no undo step and removes nothing from the track.
// Returns 1 if at least one object came back.
int32_t ApplyDeferredFreeze(ProjektInfo* vip, SampleInfo* track, const char* sourcePath, int32_t start, int32_t end,
                            int32_t sourceStart, uint32_t flags) {
    if (!vip || !track || !sourcePath) return 0;
    const std::string vipPath = WithoutExtension(sourcePath) + ".VIP";
    ProjektInfo* f = LoadFreezeVip(vipPath);
    if (!f) {
        CouldNotOpen(vipPath);
        return 0;
    }
    SampleInfo* ft = TrackCount(f) == 1 ? FirstTrack(f) : nullptr;
    int32_t restored = 0;
    if (ft) {
        const int32_t origin = start - sourceStart;  // where the file's frame 0 played
        for (PlayListEntry* fo : ObjectsOf(ft)) {
            // Compares in project positions. With start 5000 and sourceStart 488 the origin is
            // 4512, so an original ending at frame 488 ends at 5000 and is left out.
            if (fo->ple_EndZeit + origin <= start || fo->ple_StartZeit + origin >= end) continue;
            if (CopyObjectInto(track, fo, origin)) ++restored;
        }
        // For an object freeze the track was never neutralised, so its settings and envelopes are
        // left alone.
        if (flags & kObjTrackFreeze) {
            RestoreTrackFreezeState(track, ft);
            CopyTrackSettings(vip, track, ft, 0);
            CopyTrackEnvelopes(track, ft, origin);
            if (IsFolderOrGroup(track) && restored) track->si_Flags &= ~kTrackFolderFrozen;
        }
    }
    CloseProject(f);
    return restored ? 1 : 0;
}
