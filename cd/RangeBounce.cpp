/*
 * Mixes the marked range of a project down to a sound file and places the result back in the
 * project as one object. Both bounce functions check their input, mix through MixRangeToProject,
 * delete the sources unless told to keep them, and insert with InsertResult. The mix has to come
 * first, as it plays the objects that are deleted afterwards, and a failed mix then leaves the
 * arrangement as it was. The helpers change the marked range, the current wave and track mute bits
 * for a while and put them back when they are done.
 */
#include "cd/RangeBounce.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/CrossfadePreset.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/ObjectOps.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/render/VipTrackMix.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/SpecialProjects.h"

namespace {

constexpr uint32_t kGrey = 0xC0C0C0;

// The answer that keeps the asked mode, or -1 for Cancel.
int32_t AskMode(ProjektInfo* vip, int32_t mode, int32_t a, int32_t b) {
    const bool floats = HasFloatObjectsInRange(vip, a, b) != 0;
    if (mode == kRangeBounceFloat && !floats)
        return AskTwoChoicesId(289, 21247, 21368, nullptr, 0) == 1 ? mode : -1;
    if (mode == kRangeBounce16 && floats) {
        // Answer 2 cancels and 5 changes the mode to float, so the caller must go on with the
        // returned mode; other answers keep 16 bit.
        const int32_t answer = AskThreeChoicesId(290, 0, 21368, 0);
        if (answer == 2) return -1;
        return answer == 5 ? kRangeBounceFloat : mode;
    }
    return mode;
}

int32_t BitsOf(int32_t mode) {
    if (mode == kRangeBounce16) return 16;
    if (mode == kRangeBounceFloat) return 32;
    // Other modes carry the bit depth in their low 16 bits: 0x10018 gives 0x18 = 24. A depth that
    // is not 8, 24 or 32 becomes 16.
    const int32_t bits = mode & 0xFFFF;
    return bits == 8 || bits == 24 || bits == 32 ? bits : 16;
}

// [a, b) of the mix mixed down into path and opened; null when the mixdown failed or its file
// cannot be read, and then no file is left. The marked range is put back.
ProjektInfo* MixRangeToProject(ProjektInfo* vip, int32_t a, int32_t b, int32_t bits, int32_t channelMode,
                               const char* path) {
    const MarkedRange saved = vip->pi_RangeInfo;
    // The parameters below get no positions; kBounceMarked makes the project's marked range the
    // one to mix.
    vip->pi_RangeInfo.ri_Left = a, vip->pi_RangeInfo.ri_Right = b;
    BounceParams p;
    p.bp_Project = vip;
    p.bp_RangeKind = kBounceMarked;
    p.bp_ChannelMode = channelMode;
    p.bp_Bits = bits;
    p.bp_Path = path;
    p.bp_TailMs = 0;
    p.bp_ShowPeak = false;
    const int32_t done = BounceToFile(p);
    // Restored before the outcome is tested, so a failed mixdown leaves the user's range in place
    // too.
    vip->pi_RangeInfo = saved;
    if (done != kBounceDone) return nullptr;
    ProjektInfo* result = OpenSourceProjekt(path);
    if (!result) DeleteProjectFiles(path);
    return result;
}

// Inserts [from, to) of result at position of the track as the grey, nameless object the
// bounces leave; result's own range and insertion state are put back.
PlayListEntry* InsertResult(ProjektInfo* vip, ProjektInfo* result, int32_t position, int32_t track, int32_t from,
                            int32_t to, int32_t kind = 0) {
    ProjektInfo* before = Global->sb_CurrentWave;
    const MarkedRange resultRange = result->pi_RangeInfo;
    PlayListEntry* range = result->pi_CurrentRange;
    // The insert call has no argument for its source: result is handed over as the current wave,
    // and its marked range selects the part. The restores below run whether or not an object was
    // made.
    Global->sb_CurrentWave = result;
    result->pi_RangeInfo.ri_Left = from, result->pi_RangeInfo.ri_Right = to;
    result->pi_CurrentRange = nullptr;
    PlayListEntry* made = InsertProjektIntoVIP(vip, position, track, kGrey, 0xFFFFFFFF, 0, "", 0, nullptr, kind, 0);
    Global->sb_CurrentWave = before;
    result->pi_RangeInfo = resultRange;
    result->pi_CurrentRange = range;
    if (made) made->ple_Name[0] = 0;
    return made;
}

// Every track but one out of the mix for the scope's life.
class OtherTracksOut {
public:
    OtherTracksOut(ProjektInfo* vip, SampleInfo* only) : vip_(vip) {
        for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n)) {
            SampleInfo* t = FromNode<SampleInfo>(n);
            // Saves just this bit, by list position, so the destructor keeps changes to other
            // state bits. Tracks must not be added, removed or reordered during the scope. The
            // chosen track keeps its own bit as it is.
            states_.push_back(t->si_State & kTrackExtraMute);
            if (t != only) t->si_State |= kTrackExtraMute;
        }
    }
    ~OtherTracksOut() {
        size_t i = 0;
        for (ListNode* n = ListFirst(&vip_->pi_Tracks); n && i < states_.size(); n = ListNext(n), ++i) {
            SampleInfo* t = FromNode<SampleInfo>(n);
            t->si_State = (t->si_State & ~kTrackExtraMute) | states_[i];
        }
    }
    // A copy would write the saved bits back a second time when it is destroyed.
    OtherTracksOut(const OtherTracksOut&) = delete;
    OtherTracksOut& operator=(const OtherTracksOut&) = delete;

private:
    ProjektInfo* vip_;
    std::vector<uint32_t> states_;
};

}  // namespace

int32_t HasFloatObjectsInRange(ProjektInfo* vip, int32_t start, int32_t end) {
    if (!vip) return 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            const PlayListEntry* e = FromNode<PlayListEntry>(o);
            // Both ends are inclusive: for the range 1000 to 2000, an object that ends at 1000
            // still counts.
            if (e->ple_EndZeit < start || e->ple_StartZeit > end || !e->ple_SI) continue;
            if (e->ple_SI->si_Bits == 32) return 1;
        }
    return 0;
}

ProjektInfo* BounceRangeInternal(ProjektInfo* vip, int32_t mode, uint32_t options, const char* path,
                                 int32_t channelMode, int32_t track, PlayListEntry** object) {
    if (object) *object = nullptr;
    if (!vip || vip->pi_Kind != kProjektVip || !path || !*path || !Global) return nullptr;
    const MarkedRange saved = vip->pi_RangeInfo;
    int32_t a = std::min(saved.ri_Left, saved.ri_Right);
    int32_t b = std::max(saved.ri_Left, saved.ri_Right);
    if (mode == kRangeBounce16 || mode == kRangeBounceFloat) {
        mode = AskMode(vip, mode, a, b);
        if (mode < 0) return nullptr;
    }
    // An empty range stands for the whole project.
    if (a == b) a = 0, b = vip->pi_Length;
    const int32_t tracks = TrackCount(vip);
    if (tracks <= 0 || b <= a) return nullptr;
    // A negative track means the edit track. The clamp needs at least one track, which the test
    // above has made sure of.
    if (track < 0) track = svc::view::GetEditTrack(vip);
    track = std::clamp(track, 0, tracks - 1);

    ProjektInfo* result = MixRangeToProject(vip, a, b, BitsOf(mode), channelMode, path);
    if (!result) return nullptr;

    // Audible tracks give up what the bounce now plays.
    if (!(options & kRangeBounceKeepSources))
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo* si = FromNode<SampleInfo>(t);
            // Muted tracks keep their objects. The deletion must come before the insert, or the
            // new object in the same range would be removed as well.
            if (!IsTrackMuted(si)) DeleteObjectsInRange(vip, si, a, b, 0, 0x1);
        }
    PlayListEntry* made = InsertResult(vip, result, a, track, 0, result->pi_Length);
    // This can be null although a result is returned, when the insert made no object.
    if (object) *object = made;
    if (!(options & kRangeBounceNoUndo)) CreateUndoProjekt(vip, 575, 0, 0);
    ++vip->pi_EditCount;
    if (!(options & kRangeBounceNoRedraw)) svc::view::RedrawProject(vip);
    return result;
}

PlayListEntry* BounceTrackRange(ProjektInfo* vip, int32_t track, int32_t bits, int32_t channelMode, const char* path,
                                uint32_t flags, ProjektInfo** result) {
    if (result) *result = nullptr;
    if (!vip || vip->pi_Kind != kProjektVip || !path || !*path || !Global) return nullptr;
    SampleInfo* si = TrackAt(vip, track);
    const MarkedRange saved = vip->pi_RangeInfo;
    const int32_t a = std::max(0, std::min(saved.ri_Left, saved.ri_Right));
    const int32_t b = std::min(vip->pi_Length, std::max(saved.ri_Left, saved.ri_Right));
    // An empty range ends the call here, unlike in BounceRangeInternal, where it means the whole
    // project.
    if (!si || b <= a) return nullptr;
    int32_t lead = 0, tail = 0;
    if (flags & kRenderCrossfadeMargins) {
        CrossfadePreset fade{};
        const int32_t ms = svc::settings::GetCrossfadePreset(0, &fade) ? fade.cp_FadeInMs : kDefaultCrossfadeMs;
        const int32_t margin = int32_t(std::clamp(int64_t(ms) * vip->pi_Rate / 1000, int64_t(0), int64_t(vip->pi_Length)));
        // Margins shrink at the project's ends: 100 ms at 44100 is 4410 samples, but with a = 1000
        // the lead is only 1000.
        lead = a - std::max(0, a - margin);
        tail = std::min(vip->pi_Length, b + margin) - b;
    }

    ProjektInfo* made = nullptr;
    {
        // The inner scope brings the other tracks back before the delete and insert, and also when
        // the mix fails.
        OtherTracksOut out(vip, si);
        made = MixRangeToProject(vip, a - lead, b + tail, bits == 32 ? 32 : 16, channelMode, path);
    }
    if (!made) return nullptr;
    // Clears [a, b) without the margins, so the neighbours keep the audio they fade with.
    DeleteObjectsInRange(vip, si, a, b, 0, 0x1);
    // The mix may run past the range: the object plays the range from the end of the result,
    // with half of each margin to fade over into its neighbours.
    const int32_t to = made->pi_Length - tail / 2;
    // Example: a = 44100, b = 88200 and margins of 4410 give a mix of 52920. Then to is 52920 -
    // 2205 = 50715 and from is 52920 - 2205 - 4410 - 44100 = 2205. The object starts at 44100 -
    // 2205 = 41895, so the range's audio stays in its place.
    const int32_t from = std::max(0, made->pi_Length - lead / 2 - tail - (b - a));
    const int32_t kind = (flags & kRenderCrossfadeInsert) ? 2 : 0;
    PlayListEntry* object = InsertResult(vip, made, a - lead / 2, track, from, to, kind);
    if (result) *result = made;
    // The edit is counted, but no undo copy or redraw is made here.
    ++vip->pi_EditCount;
    return object;
}
