/*
 * Works out per-track settings from a track's neighbours in the project's track list: its pair
 * partner, the routing the following track receives, and record file names. The two Next functions
 * are pure calculations on numbers. ApplyNextTrackRouting feeds them from one track's settings and
 * writes the results into the track after it. NameTrackRecordFiles asks TrackRecordName for a raw
 * name per track, makes the names unique, and writes them back only once the whole list is known.
 */
#include "edit/TrackProperties.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <strings.h>
#include <vector>

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "mixer/model/SurroundLaw.h"

static_assert(kTrackSurroundAutomation == kTrackSurroundState && kTrackSurroundAutomated == kTrackSurroundActive &&
                  kTrackSurroundTwoChannel == kTrackTwoChannelSurround,
              "the surround panner's track bits are the track properties' own");

namespace {

constexpr int32_t kTrackPropertiesLeft = 1, kTrackPropertiesRight = 2, kStereo = 4, kMono = 8;

SampleInfo* Neighbour(SampleInfo* si, bool next) {
    ListNode* n = next ? ListNext(AsNode(si)) : ListPrev(AsNode(si));
    return n ? FromNode<SampleInfo>(n) : nullptr;
}


// The file name without folder and extension.
std::string BaseName(const char* path) {
    std::string s = path ? path : "";
    const size_t slash = s.find_last_of('/');
    if (slash != std::string::npos) s = s.substr(slash + 1);
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos && dot > 0) s = s.substr(0, dot);
    return s;
}

// Formats must take exactly one string and then one int, in that order; a format with other
// arguments would read the wrong ones. The result is cut at 399 characters.
std::string Printf2(const char* format, const std::string& a, int32_t n) {
    char b[400];
    std::snprintf(b, sizeof b, format, a.c_str(), int(n));
    return b;
}

}  // namespace

// Relies on the two members being adjacent in the track list, since the partner is simply the
// previous or next node. A flagged track at the end of the list gets null, so callers must test
// the result.
SampleInfo* GetPairedTrack(ProjektInfo*, SampleInfo* si) {
    if (!si) return nullptr;
    if (si->si_Format & kSfRight) return Neighbour(si, false);
    if (si->si_Format & kSfLeft) return Neighbour(si, true);
    return nullptr;
}

// A hard-left track keeps its device for the next track, which goes hard right; a hard-right one
// passes on the next device, hard left. Otherwise the device moves on and the pan is kept. The
// device is clamped to the last one: with n = 4, d = 3 stays 3.
NextOutput NextTrackOutput(int32_t n, int32_t d, int32_t channels, int32_t pan) {
    const int32_t candidate = std::max(0, std::min(d + 1, n - 1));
    if (channels == kTrackPropertiesLeft && pan < -32700) return {d, 32767};
    if (channels == kTrackPropertiesRight && pan >= 32701) return {candidate, -32768};
    return {candidate, kKeepPan};
}

// A left input is followed by the right input of the same device, and a right input by the left of
// the next device. Arming is passed on only if the input differs from this track's: with m = 2 and
// i = 1 the stereo candidate is 1 again, so arm is false and two tracks do not record the same
// input.
NextInput NextTrackInput(int32_t m, int32_t i, int32_t channels) {
    const int32_t candidate = std::max(0, std::min(i + 1, m - 1));
    switch (channels) {
    case kTrackPropertiesLeft: return {i, kTrackPropertiesRight, true};
    case kTrackPropertiesRight: return {candidate, kTrackPropertiesLeft, candidate != i};
    case kMono: return {candidate, kMono, candidate != i};
    default: return {candidate, kStereo, candidate != i};
    }
}

bool ApplyNextTrackRouting(ProjektInfo* vip, int32_t index, int32_t what, int32_t outputs, int32_t inputs) {
    SampleInfo* si = TrackAt(vip, index);
    SampleInfo* next = si ? Neighbour(si, true) : nullptr;
    if (!next) return false;
    const int32_t channels = si->si_TrackSettings[kTsInputMode];
    if ((what & 1) && outputs > 0) {
        const NextOutput o = NextTrackOutput(outputs, si->si_TrackSettings[kTsOutputDevice], channels, si->si_Pan);
        next->si_TrackSettings[kTsOutputDevice] = o.device;
        __atomic_fetch_and(&next->si_StripGroup.sg_Kind, ~1u, __ATOMIC_RELAXED);  // the render changes its bits meanwhile
        if (o.pan != kKeepPan) next->si_Pan = o.pan;
    }
    if ((what & 2) && inputs > 0) {
        const NextInput in = NextTrackInput(inputs, si->si_TrackSettings[kTsRecordDevice], channels);
        next->si_TrackSettings[kTsRecordDevice] = in.device;
        next->si_TrackSettings[kTsInputMode] = in.channels;
        // The arm flag is only ever added here; a next track that is already armed stays armed
        // whatever in.arm says.
        if (in.arm && (si->si_Flags & kTrackArmedAudio)) next->si_Flags |= kTrackArmedAudio;
    }
    return true;
}

std::string TrackRecordName(ProjektInfo* vip, int32_t command, SampleInfo* current, int32_t currentIndex,
                            SampleInfo* track, int32_t t) {
    const std::string project = BaseName(vip ? vip->pi_Name : "");
    const std::string name = track ? track->si_Name : "";
    switch (command) {
    case kRecNameTrackNumber: {
        std::string base = BaseName(current ? current->si_TakeName : "");
        char own[16];
        std::snprintf(own, sizeof own, "_%02d", int(currentIndex + 1));
        const size_t n = std::strlen(own);
        // The current track's own number is removed before the new one is added, so numbers do not
        // pile up. With currentIndex 2, "Take_03.wav" gives "Take", and t = 5 then makes
        // "Take_05".
        if (base.size() >= n && base.compare(base.size() - n, n, own) == 0) base.resize(base.size() - n);
        return Printf2("%s_%02d", base, t);
    }
    case kRecNameProjectNumber: return Printf2("%s_%02d", project, t);
    case kRecNameTrack: return name;
    case kRecNameNumberTrack: {
        char b[400];
        std::snprintf(b, sizeof b, "%02d_%s", int(t), name.c_str());
        return b;
    }
    case kRecNameProjectTrack: return project + "_" + name;
    default: return {};
    }
}

bool NameTrackRecordFiles(ProjektInfo* vip, int32_t command, int32_t current) {
    if (!vip || command < kRecNameProjectNumber || command > kRecNameProjectTrack) return false;
    SampleInfo* cur = TrackAt(vip, current);
    // Case does not make two files on every file system: compared without it.
    auto less = [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
    std::set<std::string, decltype(less)> taken(less);
    // Names are collected in a first pass and stored in a second, because command 39761 derives
    // each of them from the current track's si_TakeName. Writing during the first pass would
    // change that base for the tracks after it.
    std::vector<std::string> names;
    int32_t t = 1;
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n), ++t) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        std::string name = TrackRecordName(vip, command, cur, current, si, t);
        for (char& c : name)
            if (c == ' ' || c == '.' || c == ':') c = '_';
        if (name.empty()) name = Printf2("%s%02d", "Track_", t);
        std::string unique = name;
        // Suffixed names are checked against the set too, so with "Bass", "Bass_2" and "bass" the
        // third becomes "bass_3".
        for (int32_t k = 2; taken.count(unique); ++k) unique = Printf2("%s_%d", name, k);
        taken.insert(unique);
        names.push_back(unique);
    }
    // From here t is a zero-based index into names, no longer the track number counted from 1.
    t = 0;
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n), ++t) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        std::snprintf(si->si_TakeName, sizeof si->si_TakeName, "%s.wav", names[size_t(t)].c_str());
    }
    return true;
}
