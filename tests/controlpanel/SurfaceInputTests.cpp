// Surface input turned into parameter events for the host: the packing the host decodes, and
// the short-message rules (fader display count, V-pot assignment key, press-only keys, keys
// of surface modes not handled, unlearned and real-time bytes).
#include <gtest/gtest.h>

#include <vector>

#include "controlpanel/HWQueue.h"
#include "controlpanel/Panel.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"
#include "SurfaceFixture.h"

namespace {

using namespace panel;

TEST(SurfacePacking, PacksAsTheHostDecodes) {
    struct Case {
        int32_t id, value, kind, index;
        int64_t packed;
    } cases[] = {
        {17, 64, 0, 0, 0x00110040},          // id in bits 16-23, value below
        {17, 0x2000, 16, 0, 0x10112000},     // a pitch-bend fader: kind 16 in bits 24-31
        {256, 1, 1, 0, 0x02000001},          // 256 + kind 1 x 256 runs into the kind byte
        {403, 127, 0, 0, 0x0093BF80},        // above 256: x128, bit 15, low 8 bits of the id
        {403, 127, 1, 3, 0x03938FE0},        // kind 1: x32; the index in bits 24-31
        {320, 0x3FFF, 16, 0, 0x1040BFFF},    // kinds 8 and 16 take the index's place
        {402, 0, 0, 255, 0xFF928000},
        {402, 0, 0, 256, -1},                // indexes are 0-255
        {402, 0, 0, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackParameter(c.id, c.value, c.kind, c.index), c.packed) << c.id << " " << c.kind << " " << c.index;
}

class SurfaceInput : public ::testing::Test {
protected:
    void SetUp() override {
        HWQueueReset();
        ControllerSetup s = EmptySetup();
        ApplyControlVocabulary(&s);
        Learn(&s, 17, 0xB0, 7);    // fader 1
        Learn(&s, 18, 0xE1, 0);    // fader 2 on pitch bend
        Learn(&s, 97, 0xB0, 16);   // V-pot 1
        Learn(&s, 281, 0x90, 86);  // cycle: press only
        Learn(&s, 261, 0x90, 100); // zoom: a surface mode
        Learn(&s, 33, 0x90, 16);   // mute 1
        Learn(&s, 262, 0x90, 101); // zoom key left, or the cursor key
        Learn(&s, 279, 0x90, 102); // marker
        Learn(&s, 253, 0x90, 103); // fast forward
        Learn(&s, 268, 0x90, 104); // EQ assignment
        Learn(&s, 187, 0x90, 105); // V-pot push 2
        Learn(&s, 311, 0x90, 106); // crossfade editor
        SetCurrentSetup(s);
        State().open = true;
    }
    void TearDown() override {
        State().open = false;
        SetCurrentSetup(EmptySetup());
        HWQueueReset();
    }
    static void Learn(ControllerSetup* s, int32_t id, int32_t status, int32_t data1) {
        ControlEntry* c = FindControlById(s, id);
        ASSERT_NE(c, nullptr) << id;
        c->midiStatus = status;
        c->midiData1 = data1;
    }
    std::vector<int64_t> Queued() {
        std::vector<int64_t> v;
        HWMessageEntry e{};
        while (HWQueuePop(&e)) {
            EXPECT_EQ(e.code, 213);
            v.push_back(int64_t(uint32_t(e.value)));
        }
        return v;
    }
    static int64_t P(int32_t id, int32_t value, int32_t kind = 0) { return PackParameter(id, value, kind, 0); }
};

TEST_F(SurfaceInput, FadersCountTheirMovesAndAVPotAsksForTheAssignmentFirst) {
    ParseShortMessage(0xB0, 7, 10);
    ParseShortMessage(0xB0, 7, 11);
    EXPECT_EQ(Queued(), (std::vector<int64_t>{P(17, 10), P(403, 127), P(17, 11)}));
    ParseShortMessage(0xB0, 16, 65);
    ParseShortMessage(0xB0, 16, 66);
    EXPECT_EQ(Queued(), (std::vector<int64_t>{P(267, 127), P(97, 65), P(97, 66)})) << "pan is the assignment";
    ParseShortMessage(0xE1, 0x05, 0x40);
    EXPECT_EQ(Queued(), (std::vector<int64_t>{P(18, 0x2005, 16), P(403, 127)})) << "14 bits of pitch bend";
}

TEST_F(SurfaceInput, KeysQueueByTheirRules) {
    struct Case {
        int32_t status, data1, data2;
        std::vector<int64_t> queued;
    } cases[] = {
        {0x90, 16, 127, {P(33, 127)}},
        {0x90, 16, 0, {P(33, 0)}},  // press and release
        {0x90, 86, 127, {P(281, 127)}},
        {0x90, 86, 0, {}},          // cycle: press only
        {0x90, 101, 127, {P(299, 127)}},      // the cursor key outside zoom mode
        {0x90, 100, 127, {P(261, 127)}},      // zoom on
        {0x90, 100, 0, {}},
        {0x90, 101, 127, {P(262, 127)}},      // the zoom key
        {0x90, 100, 127, {P(261, 127)}},      // zoom off
        {0x90, 101, 0, {P(299, 0)}},
        {0x90, 102, 127, {P(279, 127)}},      // marker mode on
        {0x90, 103, 127, {P(286, 127)}},      // fast forward goes to the next marker
        {0x90, 103, 0, {}},                   // and its release only puts out its LED
        {0x90, 102, 127, {P(279, 127)}},      // marker mode off
        {0x90, 103, 127, {P(253, 127)}},
        {0x90, 105, 127, {P(187, 127)}},      // a V-pot push
        {0x90, 104, 127, {}},                 // EQ assignment held: nothing queued ...
        {0x90, 105, 127, {PackParameter(268, 127, 0, 1)}},  // ... the push selects band 2
        {0x90, 104, 0, {}},
        {0x90, 105, 0, {P(187, 0)}},
        {0x90, 106, 127, {P(311, 127)}},      // the crossfade editor's mode on: controls remapped
        {0xB0, 7, 50, {P(322, 50, 8)}},       // fader 1
        {0xE1, 0x05, 0x40, {P(323, 0x2005, 16)}},  // fader 2 keeps its 14 bits
        {0x90, 16, 127, {P(363, 127, 8)}},    // mute 1 pressed
        {0x90, 16, 0, {P(33, 0)}},            // its release is the plain key's
        {0xB0, 16, 65, {P(330, 65, 8)}},      // V-pot 1 up
        {0xB0, 16, 127, {}},
        {0x90, 106, 127, {P(352, 127, 8)}},   // the editor's key leaves the mode
        {0x90, 16, 127, {P(33, 127)}},
        {0x90, 17, 127, {}},        // nothing learned
        {0xF8, 0, 0, {}},
        {0xFE, 0, 0, {}},
    };
    for (const Case& c : cases) {
        ParseShortMessage(c.status, c.data1, c.data2);
        EXPECT_EQ(Queued(), c.queued) << std::hex << c.status << " " << c.data1 << " " << c.data2;
    }
    State().open = false;
    ParseShortMessage(0x90, 16, 127);
    EXPECT_TRUE(Queued().empty()) << "closed";
}

}  // namespace

namespace {

using paneltest::SurfaceFeedback;

TEST_F(SurfaceFeedback, ParameterFeedbackDrivesTheLearnedControls) {
    using Bytes = std::vector<std::vector<uint8_t>>;
    struct Case {
        uint32_t packed;
        Bytes sent;
    } cases[] = {
        {0x0321007F, {{0x90, 0x10, 0x7F}}},        // kind 3, mute 1: its LED
        {0x02110040, {{0xB0, 0x07, 0x40}}},        // kind 2, a 7-bit fader
        {0x10122005, {{0xE1, 0x05, 0x40}}},        // kind 16, a motor fader's 14 bits
        {0x10113FFF, {{0xB0, 0x07, 0x7F}}},        // kind 16 on a control change: bits 7-13
        {0x0005BF80 | (uint32_t(261 - 256) << 16), {{0x90, 0x63, 0x00}}},  // bit 15: id + 256, value bits 0-7
        {0x003E8005, {{0xD0, 0x65}}},              // meter of strip 6 (id 318), level 5
        {0x04210001, {}},                          // kind 4 on a control without a ring
        {0x03220000, {}},                          // nothing learned for mute 2
    };
    for (const Case& c : cases) {
        DispatchFeedback(213, int32_t(c.packed), 0);
        EXPECT_EQ(Take(), c.sent) << std::hex << c.packed;
    }
    DispatchFeedback(216, 0x0321007F, 0);
    EXPECT_TRUE(Take().empty()) << "other codes";
    SetFeedbackFlag(false);
    DispatchFeedback(213, 0x0321007F, 0);
    EXPECT_TRUE(Take().empty()) << "gated";
    SetFeedbackFlag(true);
    State().open = false;
    DispatchFeedback(213, 0x0321007F, 0);
    EXPECT_TRUE(Take().empty()) << "closed";
}

TEST_F(SurfaceFeedback, ALatchingKeyLightsItsOwnLed) {
    using Bytes = std::vector<std::vector<uint8_t>>;
    ParseShortMessage(0x90, 99, 127);
    EXPECT_EQ(Take(), (Bytes{{0x90, 99, 127}})) << "zoom on";
    ParseShortMessage(0x90, 99, 0);
    EXPECT_TRUE(Take().empty());
    ParseShortMessage(0x90, 99, 127);
    EXPECT_EQ(Take(), (Bytes{{0x90, 99, 0}})) << "zoom off";
}

// The queries go out as whole messages; a reply names the model once, and every SysEx message
// is answered with the identity probe and tells the host (402), a long one unexamined.
TEST_F(SurfaceFeedback, DeviceQueriesAndRepliesFromTheSurface) {
    using Bytes = std::vector<std::vector<uint8_t>>;
    SendDeviceQueries();
    EXPECT_EQ(Take(), (Bytes{{0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7}, {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}}));
    const Bytes probe{{0xF0, 0x7E, 0x00, 0x66, 0x00, 0x06, 0x01, 0xF7}};
    auto feed = [](std::vector<uint8_t> m) {
        std::vector<uint8_t> copy = m;
        ParseSysEx(copy.data(), uint32_t(copy.size()), uint32_t(copy.size()));
    };
    std::vector<uint8_t> longOne(40, 0x14);
    longOne[0] = 0xF0, longOne[4] = 0x33, longOne.back() = 0xF7;
    feed(longOne);
    EXPECT_EQ(Take(), probe);
    EXPECT_EQ(SurfaceModel(), 0) << "40 bytes are not examined";
    feed({0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7});
    EXPECT_EQ(SurfaceModel(), 0) << "an identity reply too short for its model byte";
    feed({0x00, 0xF0, 0x00, 0x00, 0x66, 0x14, 0x01, 0xF7});
    EXPECT_EQ(SurfaceModel(), 0x14) << "leading bytes skipped";
    feed({0xF0, 0x00, 0x00, 0x66, 0x15, 0x01, 0xF7});
    EXPECT_EQ(SurfaceModel(), 0x14) << "taken once";
    Take();
    HWMessageEntry e{};
    int32_t told = 0;
    while (HWQueuePop(&e)) told += e.code == 213 && e.value == int32_t(PackParameter(402, 0, 0, 0));
    EXPECT_EQ(told, 4) << "every message tells the host";
}

}  // namespace
