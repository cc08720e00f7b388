/*
 * Keeps the mute, solo and audible bits of tracks. SetSoloLinked changes solo bits along the
 * submix routing only; UpdateTrackAudibility derives the audible bits from mute and solo and has
 * to run after either changes.
 */
#include "mixer/model/MuteSolo.h"

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/model/RoutingWords.h"
#include "core/RenderWords.h"

namespace {

template <typename F>
void EachTrack(ProjektInfo* pi, F f) {
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i)
        f(FromNode<SampleInfo>(n), i);
}

int32_t MuteSoloIndexOf(ProjektInfo* pi, SampleInfo* t) {
    int32_t found = -1;
    EachTrack(pi, [&](SampleInfo* s, int32_t i) {
        if (s == t) found = i;
    });
    return found;
}

bool Soloed(const SampleInfo* t) { return (TrackMixFlags(t) & kMixSolo) != 0; }

}  // namespace

uint32_t TrackMixFlags(const SampleInfo* track) {
    return track ? RenderLoad(track->si_Rt.tr_MixFlags) : 0;
}

void SetTrackMixBit(SampleInfo* track, uint32_t bit, bool on) {
    if (!track) return;
    const uint32_t f = track->si_Rt.tr_MixFlags;
    RenderStore(track->si_Rt.tr_MixFlags, on ? (f | bit) : (f & ~bit));
}

void SetSoloLinked(ProjektInfo* pi, SampleInfo* t, int32_t state, int32_t followFeeders, int32_t followTargets) {
    if (!pi || !t) return;
    // The bit is set before any neighbour is visited, so a routing loop ends when it comes back to
    // a track already in the wanted state.
    while (Soloed(t) != (state != 0)) {
        SetTrackMixBit(t, kMixSolo, state != 0);
        const uint32_t kind = LoadBusFlags(t);
        // d is the track's own index when it is a bus, which its feeders name as target; g is the
        // bus it feeds.
        const int32_t d = (kind & kRouteIsBus) ? MuteSoloIndexOf(pi, t) : -1;
        const int32_t g = (kind & kRouteToBus) ? TrackOutputTarget(t) : -1;
        if (d < 0 && g < 0) return;
        SampleInfo* remembered = nullptr;
        int32_t othersOnTarget = 0;
        EachTrack(pi, [&](SampleInfo* j, int32_t index) {
            const uint32_t jk = LoadBusFlags(j);
            if (followFeeders && (jk & kRouteToBus)) {
                const int32_t target = TrackOutputTarget(j);
                // Soloing passes over muted feeders, releasing does not.
                if (d >= 0 && target == d && (!state || !(TrackMixFlags(j) & kMixMute)))
                    SetSoloLinked(pi, j, state, 1, 0);
                if (Soloed(j) && j != t && g >= 0 && target == g) ++othersOnTarget;
            }
            if (followTargets && (jk & kRouteIsBus) && index == g) {
                if (state)
                    SetSoloLinked(pi, j, 1, 0, 1);
                else
                    remembered = j;
            }
        });
        // The release waits until the walk has counted the other feeders. If tracks 1 and 2 feed
        // bus 5 and both are soloed, releasing 1 counts track 2 and leaves bus 5 soloed.
        if (state || !remembered || othersOnTarget) return;
        t = remembered;
        followFeeders = 0;
        followTargets = 1;
    }
}

void UpdateTrackAudibility(ProjektInfo* pi) {
    if (!pi) return;
    bool anySolo = false;
    EachTrack(pi, [&](SampleInfo* t, int32_t) {
        SetTrackMixBit(t, kMixAudible, !(TrackMixFlags(t) & kMixMute));
        anySolo = anySolo || Soloed(t);
    });
    if (anySolo) EachTrack(pi, [&](SampleInfo* t, int32_t) { SetTrackMixBit(t, kMixAudible, Soloed(t)); });
}
