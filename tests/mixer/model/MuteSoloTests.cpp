// Solo along submix routing and the audible bits.
#include <gtest/gtest.h>

#include <string>

#include "MixerModelFixture.h"
#include "engine/render/TrackRouting.h"
#include "mixer/model/MuteSolo.h"

namespace {

using mixertest::TrackSpec;

// Builds small projects from routing rows, changes mute and solo bits through the model, and reads
// the result back from the tracks. SetSoloLinked carries a solo along the submix routing, so most
// checks compare the whole project as one string from Soloed, where a missing or surplus solo
// shows up at once. Audibility is a bit of its own, and the last test calls UpdateTrackAudibility
// after each change before reading it.
class MuteSoloTest : public mixertest::VipFixture {
protected:
    // 0 A and 1 B feed bus 2 C, which feeds bus 3 D; 4 E plays alone.
    ProjektInfo* Chain() {
        return Vip({{kRouteToBus, 2}, {kRouteToBus, 2}, {kRouteIsBus | kRouteToBus, 3}, {kRouteIsBus}, {}});
    }
    std::string Soloed() {
        std::string s;
        // Track 0 prints as A and an unsoloed track as a dot, so solos on 1, 2 and 3 of five
        // tracks read ".BCD.".
        for (int32_t i = 0; i < int32_t(tracks_.size()); ++i) s += (TrackMixFlags(T(i)) & kMixSolo) ? char('A' + i) : '.';
        return s;
    }
};

TEST_F(MuteSoloTest, SoloSpreadsToFeedersAndDownstream) {
    ProjektInfo* pi = Chain();
    SetTrackMixBit(T(0), kMixMute, true);
    SetSoloLinked(pi, T(2), 1, 1, 1);
    EXPECT_EQ(Soloed(), ".BCD.") << "the muted feeder stays unsoloed";
    // The solo bit is set directly on the muted feeder, because the linked solo skipped it and the
    // release needs something to clear there.
    SetTrackMixBit(T(0), kMixSolo, true);
    SetSoloLinked(pi, T(2), 0, 1, 1);
    EXPECT_EQ(Soloed(), ".....") << "releasing the bus releases even the muted feeder";
}

TEST_F(MuteSoloTest, ReleaseFollowsTheRoutingDownUnlessAnotherFeederHoldsTheBus) {
    struct Row {
        const char* name;
        std::vector<int32_t> solo;    // tracks soloed in turn
        std::vector<int32_t> release; // then released in turn
        const char* after;
    };
    // In the second row soloing A gives "A.CD." and adding B gives "ABCD."; releasing A then
    // clears only A, since B still feeds C and so holds C and D.
    for (const Row& r : {Row{"a feeder solos its buses", {0}, {}, "A.CD."},
                         Row{"both feeders, one released", {0, 1}, {0}, ".BCD."},
                         Row{"both released", {0, 1}, {0, 1}, "....."},
                         Row{"a bus released takes its feeders", {0}, {2}, "....."},
                         Row{"the last bus solos the chain above", {3}, {}, "ABCD."},
                         Row{"a lone track", {4}, {}, "....E"}}) {
        // Soloed prints every entry of tracks_, so each row starts from an empty list.
        tracks_.clear();
        ProjektInfo* pi = Chain();
        for (int32_t t : r.solo) SetSoloLinked(pi, T(t), 1, 1, 1);
        for (int32_t t : r.release) SetSoloLinked(pi, T(t), 0, 1, 1);
        EXPECT_EQ(Soloed(), r.after) << r.name;
    }
}

TEST_F(MuteSoloTest, ASoloedMutedTrackIsAudible) {
    ProjektInfo* pi = Vip({{}, {}, {}});
    SetTrackMixBit(T(1), kMixMute, true);
    UpdateTrackAudibility(pi);
    EXPECT_TRUE(TrackMixFlags(T(0)) & kMixAudible);
    EXPECT_FALSE(TrackMixFlags(T(1)) & kMixAudible);
    SetTrackMixBit(T(1), kMixSolo, true);
    UpdateTrackAudibility(pi);
    EXPECT_FALSE(TrackMixFlags(T(0)) & kMixAudible);
    EXPECT_TRUE(TrackMixFlags(T(1)) & kMixAudible);
    EXPECT_FALSE(TrackMixFlags(T(2)) & kMixAudible);
}

}  // namespace
