// The limits on tracks and bus tracks: the boundary counts, which message a refusal shows,
// and that the AUX test wins when both kinds are asked.
#include <gtest/gtest.h>

#include <string>

#include "core/TestEnv.h"
#include "project/TrackLimits.h"
#include "support/Services.h"

namespace {

struct LimitCase {
    const char* name;
    int32_t count;
    int32_t kind;  // -1: CheckTrackCount
    int32_t result;
    const char* message;  // a part of the message, null for none
};

class TrackLimitsTest : public ::testing::TestWithParam<LimitCase> {
protected:
    kortest::ServiceScope services_;
};

TEST_P(TrackLimitsTest, RefusesBeyond999WithTheKindsMessage) {
    const LimitCase& c = GetParam();
    kortest::RecordingUser user;
    const int32_t result = c.kind < 0 ? CheckTrackCount(c.count) : CheckTrackLimit(c.count, c.kind);
    EXPECT_EQ(result, c.result);
    if (!c.message) {
        EXPECT_TRUE(user.boxes.empty());
        return;
    }
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text.find(c.message), std::string::npos) << user.boxes[0].text;
    EXPECT_NE(user.boxes[0].text.find("999"), std::string::npos) << user.boxes[0].text;
}

const LimitCase kCases[] = {
    {"Tracks999", 999, -1, 1, nullptr},
    {"Tracks1000", 1000, -1, 0, "maximum of 999 tracks"},
    {"Aux1000", 1000, 4, 0, "AUX Busses"},
    {"Submix1000", 1000, 2, 0, "Submix Busses"},
    {"Aux999", 999, 4, 1, nullptr},
    {"Submix999", 999, 2, 1, nullptr},
    {"BothKindsAskAuxFirst", 1000, 6, 0, "AUX Busses"},
    {"PlainTracksHaveNoBusLimit", 5000, 0, 1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Counts, TrackLimitsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

}  // namespace
