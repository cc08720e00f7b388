// Controller curves of VIP tracks: names and templates as the dialog shows them, received values
// held for the touch time, automatic assignment by mode, thinning, and the values sent back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "VipTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "midikern/MidiKern.h"
#include "project/ControllerCurves.h"
#include "project/Envelopes.h"
#include "support/Services.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;
using Bytes = std::vector<uint8_t>;

// Walks the curve's linked point list in list order and copies each position and value, so that a
// test can compare a whole curve in one EXPECT_EQ. The index counts from the start of
// si_RubberBands, not from the first controller curve: what Curve() calls row 0 is index 2 here. A
// curve without points gives an empty vector.
Points PointsOf(SampleInfo* si, int32_t index) {
    Points out;
    for (ListNode* n = ListFirst(&si->si_RubberBands[index].rb_Points); n; n = ListNext(n))
        out.emplace_back(FromNode<RubberListEntry>(n)->rle_Position, FromNode<RubberListEntry>(n)->rle_Value);
    return out;
}

// The messages that Send received, as device and bytes in the order they were sent.
// SendControllerCurves takes a plain function, which has no object to write to, so the record has
// to be a global; SetUp empties it and the tests clear it between steps.
std::vector<std::pair<int32_t, Bytes>> g_sent;
// Stands in for the MIDI output. It copies the bytes, so the record stays valid whatever the
// caller does with its buffer afterwards.
int32_t Send(int32_t device, const uint8_t* bytes, int32_t count) {
    g_sent.emplace_back(device, Bytes(bytes, bytes + count));
    return 0;
}

// 10 kHz: the 100 ms hold is 1000 samples.
constexpr ControllerCurveKeys kKeys{kVfSend | kVfReceive, 100, 100};

// Gives each test a virtual project of 40 tracks at 10 kHz with its first track in t_. The send
// record and the output time are cleared as well, because both outlive a project.
class ControllerCurveTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        folder_ = kortest::MakeTempFolder("korcurves");
        vip_ = viptest::MakeProjekt(folder_, "c.VIP", kProjektVip, 40, 100000, 10000);
        ASSERT_NE(nullptr, vip_);
        // Tracks 0 to 29 record from device 1 and the last ten from device 0. The events in the
        // tests arrive with 1 as their device, so the tracks they are meant for must carry that
        // number.
        for (int32_t i = 0; i < 40; ++i) viptest::TrackOf(vip_, i)->si_MidiRecordDevice = i < 30 ? 1 : 0;
        t_ = viptest::TrackOf(vip_, 0);
        g_sent.clear();
        // This takes no project, so the last output time is kept outside vip_. Left over from an
        // earlier test, it could hold back the first values sent in this one.
        ForgetControllerOutputTime();
    }
    // The projects go first, while the services they were used with are still in place.
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Turns a row into an assigned, visible and active curve, and returns it for further changes.
    // The row counts from kFirstControllerCurve, while AddEnvelopePoint and PointsOf take the
    // absolute index, two higher in these tests. The channel counts from 1: an event on channel 0
    // belongs to a curve set up with 1. Points already in the curve stay.
    RubberBand& Curve(SampleInfo* si, int32_t row, int32_t controller, int32_t channel) {
        RubberBand& b = si->si_RubberBands[kFirstControllerCurve + row];
        b.rb_Flags = kRbVisible | kRbActive;
        b.rb_Controller = controller;
        b.rb_Channel = channel;
        return b;
    }
    std::string folder_;
    ProjektInfo* vip_ = nullptr;
    SampleInfo* t_ = nullptr;
};

TEST(ControllerNames, TablesOfTheStylesAndTheTemplateText) {
    struct Case {
        int32_t number;
        int32_t style;
        const char* name;
        int32_t named;
    } const cases[] = {
        {7, kVfNamesGm, "Volume", 1},          {70, kVfNamesGm, "SndVaraiation", 1},
        {3, kVfNamesGm, "Ctrl.   3", 0},       {0x7F, kVfNameBits, "Poly", 1},
        {7, 0, "Ctrl.   7", 0},                {3, kVfNamesTrelmix, "SurroundX (Ch)", 1},
        {109, kVfNamesTrelmix, "Aux4 (16+Ch)", 1}, {63, kVfNamesTrelmix, "VariPitch", 1},
        {46, kVfNamesTrelmix, "Ctrl.  46", 0}, {200, kVfNamesGm, "Ctrl. 200", 0},
        {-1, kVfNamesGm, "", 0},
    };
    for (const Case& c : cases) {
        // The buffer starts with text in it, so the case of number -1 shows that the name is
        // emptied and not merely left alone.
        char name[30] = "x";
        EXPECT_EQ(c.named, GetControllerName(c.number, name, sizeof name, c.style)) << c.number;
        EXPECT_STREQ(c.name, name) << c.number;
    }
    char text[40];
    // The second number is the place of the value byte and the first the message length. Byte 5
    // becomes "xx", and the enclosing 0xF0 and 0xF7 are left out: 7D 01 02 03 xx.
    FormatMidiTemplate(MidiTemplate{7, 5, 0, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x10, 0xF7}}, text, sizeof text);
    EXPECT_STREQ("7D010203xx", text);
    // With two value bytes, places 4 and 5 become "xx" and "yy", so the constant part ends one
    // byte earlier, after 7D 01 02.
    FormatMidiTemplate(MidiTemplate{7, 4, kMidiTemplateTwoBytes, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x10, 0xF7}}, text,
                       sizeof text);
    EXPECT_STREQ("7D0102xxyy", text);
    // 32 bytes would need far more than 29 characters. The buffer holds 40, so the text is cut by
    // a limit of its own and not by the size passed in.
    MidiTemplate longOne{32, 20, 0, {}};
    for (uint8_t& b : longOne.mt_Bytes) b = 0x11;
    FormatMidiTemplate(longOne, text, sizeof text);
    EXPECT_EQ(29u, std::string(text).size());
    FormatMidiTemplate(MidiTemplate{}, text, sizeof text);
    EXPECT_STREQ("", text);
    EXPECT_EQ(0x400040u, DefaultControllerColour(0));
    EXPECT_EQ(0xFFFFFFu, DefaultControllerColour(15));
}

// A touch holds the value for the hold time and then returns to the curve's course; a second
// value inside the hold overwrites without a second point for the old value; at the curve's end
// there are no return points.
TEST_F(ControllerCurveTest, ReceivedValuesHoldForTheTouchTimeThenReturn) {
    // kKeys has no mapping flag, so the track itself must be set to record curves.
    t_->si_MidiSettings[2] = kTrackMidiCurves;
    Curve(t_, 0, 7, 1);
    // A straight line whose value equals its position, so the course can be read off at any place:
    // it is 2000 at position 2000 and 3500 at 3500.
    ASSERT_NE(nullptr, AddEnvelopePoint(t_, 0, 0, 0, 2, 0));
    ASSERT_NE(nullptr, AddEnvelopePoint(t_, 10000, 10000, 0, 2, 0));
    // The value arrives already scaled to the curve: 7-bit 100 gives (100 - 64) * 512 = 18432. The
    // point at 2000 pins the old course, the value starts one sample later and holds up to 2999,
    // and the point at 3000 is back on the line.
    ReceiveControllerEvent(vip_, 1, 0, 7, (100 - 64) * 512, 2000, nullptr, 0, kKeys);
    EXPECT_EQ((Points{{0, 0}, {2000, 2000}, {2001, 18432}, {2999, 18432}, {3000, 3000}, {10000, 10000}}), PointsOf(t_, 2));
    EXPECT_EQ(100, t_->si_RubberBands[2].rb_LastSent) << "playback does not echo it";
    // 80 gives 8192. The first hold would have lasted until 2999, so its two end points are gone,
    // and the hold counts anew from 2500: it ends at 3499, and the course resumes with 3500 at
    // 3500.
    ReceiveControllerEvent(vip_, 1, 0, 7, (80 - 64) * 512, 2500, nullptr, 0, kKeys);
    EXPECT_EQ((Points{{0, 0}, {2000, 2000}, {2001, 18432}, {2500, 8192}, {3499, 8192}, {3500, 3500}, {10000, 10000}}),
              PointsOf(t_, 2));

    Curve(t_, 1, 10, 1);
    // This curve has no points, so the point at 4000 that pins the old course takes the curve's
    // empty value. That value is not 0: it is 10000 here and 20000 for the template curve below.
    ReceiveControllerEvent(vip_, 1, 0, 10, 512, 4000, nullptr, 0, kKeys);
    EXPECT_EQ((Points{{4000, 10000}, {4001, 512}}), PointsOf(t_, 3)) << "the new last point: no return (the empty value before)";
    // One received value counts as one change, although it added two points.
    EXPECT_EQ(1, t_->si_RubberBands[3].rb_Changes);

    // Another channel, a template's SysEx that matches, and one that does not.
    RubberBand& sx = t_->si_RubberBands[5];
    sx.rb_Flags = kRbActive | kRbTemplate;
    // Byte 5 carries the value and is not compared: the template has 0x10 there and the matching
    // message 0x50. The other message differs at byte 2, which is compared. The event's own
    // controller and value are 0, since a template takes its value from the message: 0x50 is 80,
    // so (80 - 64) * 512 = 8192.
    sx.rb_Template = MidiTemplate{7, 5, 0, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x10, 0xF7}};
    const uint8_t match[] = {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x50, 0xF7}, other[] = {0xF0, 0x7D, 0x09, 0x02, 0x03, 0x50, 0xF7};
    ReceiveControllerEvent(vip_, 1, 0, 0, 0, 6000, other, 7, kKeys);
    EXPECT_TRUE(PointsOf(t_, 5).empty());
    ReceiveControllerEvent(vip_, 1, 0, 0, 0, 6000, match, 7, kKeys);
    EXPECT_EQ((Points{{6000, 20000}, {6001, (0x50 - 64) * 512}}), PointsOf(t_, 5));
}

// Mode 2 puts controller 70 of the fourth channel on the base track + 19, mode 3 on + 9, mode 1
// on the first track of the device with a free curve; mode 0 needs a recording track, mode 4
// assigns nothing.
TEST_F(ControllerCurveTest, NewControllersGoToTheTrackTheModeChooses) {
    struct Case {
        uint32_t flags;
        bool baseRecords;
        int32_t track;  // -1 none
    } const cases[] = {
        {kVfMapChannel, true, 2 + 19}, {kVfMapHalfChannel, true, 2 + 9}, {kVfMapDevice, false, 0},
        {0, true, 2},                  {0, false, -1},                   {kVfMapNone, true, -1},
    };
    for (const Case& c : cases) {
        // Called by hand so that each case starts with a new project whose curves are all free;
        // otherwise the assignment of one case would be found by the next. The TearDown at the end
        // of the loop deletes all projects, including the one the framework's own SetUp made.
        SetUp();
        SampleInfo* base = viptest::TrackOf(vip_, 2);
        // The recording flag is what makes track 2 the base. The device mode has to find its track
        // without it.
        if (c.baseRecords) base->si_MidiSettings[2] = kTrackMidiCurves;
        const ControllerCurveKeys keys{c.flags | kVfNamesGm | kVfShowReceived, 100, 100};
        ReceiveControllerEvent(vip_, 1, 3, 70, 512, 500, nullptr, 0, keys);
        for (int32_t i = 0; i < 40; ++i) {
            // Index 2 is the first controller curve, and a free curve has controller -1. Looking
            // at all 40 tracks shows that the controller went to the chosen one and nowhere else.
            const RubberBand& b = viptest::TrackOf(vip_, i)->si_RubberBands[2];
            SCOPED_TRACE(testing::Message() << "flags " << c.flags << " track " << i);
            if (i != c.track) {
                EXPECT_EQ(-1, b.rb_Controller);
                continue;
            }
            EXPECT_EQ(70, b.rb_Controller);
            // The event's channel 3 counts from 0, the curve's channel from 1.
            EXPECT_EQ(4, b.rb_Channel);
            EXPECT_EQ(kRbVisible | kRbActive, b.rb_Flags);
            EXPECT_STREQ("SndVaraiation", b.rb_Name);
            // Before a first touch the curve's course is kept only past one hold time.
            EXPECT_EQ((Points{{500, 512}}), PointsOf(viptest::TrackOf(vip_, i), 2));
            // The receiving track ends up recording curves even if it did not before, as track 0
            // in the device case.
            EXPECT_TRUE(viptest::TrackOf(vip_, i)->si_MidiSettings[2] & kTrackMidiCurves);
        }
        TearDown();
    }
}

// A step of 700 off the line is dropped and one of 5000 kept, so the tolerance lies between them.
// In the third case 600 at position 100 goes, being above the line from 0 to 200; position 200 is
// then 800 above the line down to -1200, on the same side again, and stays. Dropping both would
// let the course drift by small steps.
TEST_F(ControllerCurveTest, ThinningDropsPointsNearTheLineAndKeepsTurns) {
    struct Case {
        const char* what;
        Points in, out;
    } const cases[] = {
        {"on the line; the one before the last stays unless level", {{0, 0}, {100, 1000}, {200, 2000}, {300, 3000}},
         {{0, 0}, {200, 2000}, {300, 3000}}},
        {"a lone step off the line goes", {{0, 0}, {100, 700}, {200, 0}, {300, 0}}, {{0, 0}, {300, 0}}},
        {"a second step on the same side stays", {{0, 0}, {100, 600}, {200, 0}, {300, -1200}, {400, -1200}},
         {{0, 0}, {200, 0}, {300, -1200}, {400, -1200}}},
        {"far off the line stays", {{0, 0}, {100, 5000}, {200, 0}, {300, 0}}, {{0, 0}, {100, 5000}, {200, 0}, {300, 0}}},
    };
    for (const Case& c : cases) {
        // Row 4 is index 6. The cases share this curve, so the points of the previous case are
        // removed before the new ones go in.
        RubberBand& b = Curve(t_, 4, 1, 1);
        while (ListFirst(&b.rb_Points)) RemoveEnvelopePoint(&b, FromNode<RubberListEntry>(ListFirst(&b.rb_Points)));
        for (auto [p, v] : c.in) ASSERT_NE(nullptr, AddEnvelopePoint(t_, p, v, 0, 6, 0));
        // Only the changes made by the thinning are to count, one for each point removed.
        b.rb_Changes = 0;
        ThinProjectControllerCurves(vip_);
        EXPECT_EQ(c.out, PointsOf(t_, 6)) << c.what;
        EXPECT_EQ(int32_t(c.in.size() - c.out.size()), b.rb_Changes) << c.what;
    }
}

// Values go out as (v + 32768) / 512 on the track's output, only the changed ones, at most
// once per resolution time; a template carries the value in its bytes; nothing without the flag.
TEST_F(ControllerCurveTest, CurvesSendTheirChangedValuesAtTheResolution) {
    // Values must go to the play device 3, not to the record device 1 that SetUp gave this track.
    t_->si_MidiPlayDevice = 3;
    Curve(t_, 0, 7, 2);
    // The line from -16384 to 16384 crosses 0 at position 500, which sends (0 + 32768) / 512 = 64.
    // At position 1000 it sends 49152 / 512 = 96. Curve channel 2 becomes status byte 0xB1.
    ASSERT_NE(nullptr, AddEnvelopePoint(t_, 0, -16384, 0, 2, 0));
    ASSERT_NE(nullptr, AddEnvelopePoint(t_, 1000, 16384, 0, 2, 0));
    Curve(t_, 5, 1, 1);  // no points: no course to send
    RubberBand& sx = t_->si_RubberBands[3];
    sx.rb_Flags = kRbActive | kRbTemplate;
    sx.rb_Template = MidiTemplate{7, 4, kMidiTemplateTwoBytes, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x10, 0xF7}};
    // The course is 0x5A as a 7-bit value. With two value bytes it is split into halves of four
    // bits, the high one first: 0x05 at place 4 and 0x0A at place 5.
    ASSERT_NE(nullptr, AddEnvelopePoint(t_, 0, (0x5A - 64) * 512, 0, 3, 0));
    ResetControllerSendCache(vip_);
    SendControllerCurves(vip_, 500, 1000, 0, kKeys, Send);
    EXPECT_EQ((std::vector<std::pair<int32_t, Bytes>>{{3, {0xB1, 7, 64}}, {3, {0xF0, 0x7D, 0x01, 0x02, 0x05, 0x0A, 0xF7}}}),
              g_sent);
    g_sent.clear();
    // The second number is the time, the third the switch that suppresses sending. 1100 is exactly
    // 100 after the last output and still too early; 1101 is enough.
    SendControllerCurves(vip_, 1000, 1100, 0, kKeys, Send);
    EXPECT_TRUE(g_sent.empty()) << "inside the resolution time";
    SendControllerCurves(vip_, 1000, 1101, 0, kKeys, Send);
    EXPECT_EQ((std::vector<std::pair<int32_t, Bytes>>{{3, {0xB1, 7, 96}}}), g_sent) << "only the changed value";
    g_sent.clear();
    // The resolution time has passed, so the silence can only come from the unchanged value.
    SendControllerCurves(vip_, 1000, 1300, 0, kKeys, Send);
    EXPECT_TRUE(g_sent.empty()) << "nothing changed";
    // Without this reset the values would count as unchanged, and the two calls below would stay
    // silent for the wrong reason.
    ResetControllerSendCache(vip_);
    SendControllerCurves(vip_, 1000, 1500, 0, ControllerCurveKeys{0, 100, 100}, Send);
    SendControllerCurves(vip_, 1000, 1700, 1, kKeys, Send);
    EXPECT_TRUE(g_sent.empty()) << "sending off, or suppressed";
}

// Seventeen controllers fill the sixteen curves in order of appearance; the last gets none.
// The values map as 64 -> 0, 0 -> -32768, 127 -> 32256, at the object's place in the track.
TEST_F(ControllerCurveTest, ExtractionFillsTheFreeCurvesInOrder) {
    ProjektInfo* source = viptest::MakeProjekt(folder_, "s.RAP", kProjektWave, 1, 100000, 10000);
    ASSERT_NE(nullptr, source);
    std::vector<MidiJobEvent> events;
    // Packs a controller message as status, controller and value from the lowest byte up. The tick
    // is taken as a millisecond, which is 10 samples at this rate.
    const auto cc = [&](uint16_t ms, uint8_t channel, uint8_t controller, uint8_t value) {
        MidiJobEvent e{};
        e.mje_Position.mep_Tick = ms;
        e.mje_Message = uint32_t(0xB0 | channel) | uint32_t(controller) << 8 | uint32_t(value) << 16;
        events.push_back(e);
    };
    for (uint8_t n = 0; n < 17; ++n) cc(uint16_t(10 * n), 1, n, 64);
    cc(200, 1, 0, 0);
    cc(300, 1, 1, 127);
    // The object starts at 5000 and shows its source from 1000 on, so source position 0 lies at
    // 4000 in the track. The event at 200 ms is sample 2000 and lands at 6000, the one at 300 ms
    // at 7000.
    PlayListEntry* o = viptest::AddObject(t_, 5000, 9000, 1000, source);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(16, ExtractControllerCurves(vip_, t_, o, source, events.data(), int32_t(events.size())));
    for (int32_t r = 0; r < kControllerCurves; ++r) {
        EXPECT_EQ(r, t_->si_RubberBands[kFirstControllerCurve + r].rb_Controller);
        EXPECT_EQ(2, t_->si_RubberBands[kFirstControllerCurve + r].rb_Channel);
    }
    EXPECT_EQ((Points{{4000, 0}, {6000, -32768}}), PointsOf(t_, 2));
    EXPECT_EQ((Points{{4100, 0}, {7000, 32256}}), PointsOf(t_, 3));
    // Index 18 is the first place after the sixteen curves, and the seventeenth controller must
    // not spill into it.
    EXPECT_EQ(-1, t_->si_RubberBands[18].rb_Controller);
}

}  // namespace
