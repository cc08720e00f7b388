// The object editor's values without windows: curve files, fade envelopes, the level, gain,
// send, equalizer and ratio mappings, the pan texts and entries, and the comparison, copy to
// the selection and restore against the copy taken when editing began.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/FadeCurves.h"
#include "edit/ObjectEditorValues.h"
#include "project/ObjectValues.h"
#include "project/VipTestEnv.h"

namespace {

// A curve point reduced to four plain numbers, so that a whole list can be compared as one vector
// and a failed check shows readable values.
struct Point {
    int32_t pos, value, w1, w2;
    bool operator==(const Point&) const = default;
};
// Copies the points in list order, following the links until null and leaving oc_Count aside. A
// comparison of the result therefore checks order and number of points as well as their values.
std::vector<Point> Points(ObjectCurve& c) {
    std::vector<Point> out;
    for (ListNode* n = ListFirst(&c.oc_Points); n; n = ListNext(n)) {
        auto* r = FromNode<RubberListEntry>(n);
        out.push_back({r->rle_Position, r->rle_Value, r->rle_Word1, r->rle_Word2});
    }
    return out;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Point.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.pos << "," << p.value << "," << p.w1 << "," << p.w2 << ")"; }

class ObjectEditorValueTest : public ::testing::Test {
protected:
    // The source is ten seconds of wave at 44100 Hz, and the virtual project has the two tracks, 0
    // and 1, that the tests place objects on. A failed ASSERT here keeps the test body from
    // running with null projects.
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 10);
        vip_ = viptest::MakeProjekt(folder_.path, "ed.VIP", kProjektVip, 2, 44100 * 20);
        ASSERT_NE(source_, nullptr);
        ASSERT_NE(vip_, nullptr);
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Mode "w" replaces an older file, so the loop in CurveFiles can write the same name for each
    // case. The path comes back so that the call can stand inside the reader's argument list.
    std::string Curve(const char* name, const std::string& text) {
        const std::string path = folder_.path + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return path;
    }
    PlayListEntry* Add(int32_t track, int32_t start, int32_t end) {
        return viptest::AddObject(viptest::TrackOf(vip_, track), start, end, 0, source_);
    }
    edittest::Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

// Full scale of a curve: 1.0 in a file is S in the list, so the pair 0.5 0.25 becomes {S / 2, S /
// 4}.
constexpr int32_t S = kCurveScale;

// The return value is the linlog number, held within -100 to 100, and 100 where the file names
// none. Apart from type 1, the list is closed with a point at 0 and one at S even if the file has
// neither. In the case of the growing x, 0.25 comes after 0.5 and adds no point, but its third and
// fourth numbers, 0.5 and 0.125, become the words S / 2 and S / 8 of the point at 0.5.
TEST_F(ObjectEditorValueTest, CurveFiles) {
    struct Case {
        const char* what;
        std::string text;
        int32_t linlog, type;
        bool valid;
        std::vector<Point> points;
    } cases[] = {
        {"only linlog", "linlog=-30\n", -30, 0, true, {{0, 0, 0, 0}, {S, S, 0, 0}}},
        {"linlog clamped up", "linlog=500\n", 100, 0, true, {{0, 0, 0, 0}, {S, S, 0, 0}}},
        {"linlog clamped down", "; c\n# c\n\nlinlog=-500\n", -100, 0, true, {{0, 0, 0, 0}, {S, S, 0, 0}}},
        {"type 1 ignores points", "0.5 0.5\ntype=1\n0.7 0.2\n", 100, 1, false, {{0, 0, 0, 0}}},
        {"x must grow; four numbers set the last point's words",
         "0 0\n0.5 0.25\n0.25 0.9 0.5 0.125\n1 1\n", 100, 0, true,
         {{0, 0, 0, 0}, {S / 2, S / 4, S / 2, S / 8}, {S, S, 0, 0}}},
        {"outside 0..1 and other keys skipped", "name=x\nfoo=1\n1.5 0.5\n0.5 -0.1\nabc\n0.5 0.5\n", 100, 0, true,
         {{0, 0, 0, 0}, {S / 2, S / 2, 0, 0}, {S, S, 0, 0}}},
        {"a long line is cut at 254", std::string(300, ' ') + "0.5 0.5\n0.5 0.5\n", 100, 0, true,
         {{0, 0, 0, 0}, {S / 2, S / 2, 0, 0}, {S, S, 0, 0}}},
    };
    for (const Case& c : cases) {
        // A new object per case, so that no points, flags or name are left over from the case
        // before.
        PlayListEntry* o = Add(0, 0, 1000);
        ObjectCurve& list = o->ple_Envelopes[kFadeInCurveList];
        // Starts at a value no case expects, so the check below proves that the reader stores 0
        // itself when the file has no type line.
        int32_t type = -1;
        EXPECT_EQ(ReadFadeCurveFile(&list, Curve("My Curve.v2.crv", c.text).c_str(), &type, 0), c.linlog) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ((list.oc_Flags & kCurveValid) != 0, c.valid) << c.what;
        EXPECT_EQ(Points(list), c.points) << c.what;
        // Just the last extension is cut off: "My Curve.v2.crv" keeps its inner dot and becomes
        // "My Curve.v2".
        EXPECT_STREQ(list.oc_Name, "My Curve.v2") << c.what;
    }
    PlayListEntry* o = Add(1, 0, 1000);
    int32_t type = 7;
    // A file that cannot be opened gives the default 100 and leaves the list empty and not valid,
    // without even the two end points that a readable file gets.
    EXPECT_EQ(ReadFadeCurveFile(&o->ple_Envelopes[2], (folder_.path + "/missing").c_str(), &type, kCurveAddExtension), 100);
    EXPECT_EQ(o->ple_Envelopes[2].oc_Count, 0);
    EXPECT_FALSE(o->ple_Envelopes[2].oc_Flags & kCurveValid);
}

TEST_F(ObjectEditorValueTest, FadeEnvelopes) {
    PlayListEntry* o = Add(0, 0, 10000);
    ObjectCurve& curve = o->ple_Envelopes[kFadeInCurveList];
    ReadFadeCurveFile(&curve, Curve("a.crv", "0.1 0.1\n0.2 0.2 0.5 0.5\n0.5 0.5\n1 1\n").c_str(), nullptr, 0);
    // The envelope's positions are the curve's x times this length: 0.5 lands on 60 and 1 on 120.
    // The points at 0.1 and 0.2 would land on 12 and 24.
    o->ple_AltFadeIn = 120;
    o->ple_FadeInShape = 0;
    BuildFadeEnvelope(o, 0, nullptr);
    ObjectCurve& env = o->ple_Envelopes[kFadeInEnvelopeList];
    ASSERT_TRUE(env.oc_Flags & kCurveValid);
    // 12 and 24 lie closer than 50 to 0; the words of the skipped 0.2 land on the point at 0.
    EXPECT_EQ(Points(env), (std::vector<Point>{{0, -S, S / 2, S / 2}, {60, 0, 0, 0}, {120, S, 0, 0}}));

    // Curve value -100 mirrors the curve; the template's value counts over the object's.
    ReadFadeCurveFile(&curve, Curve("b.crv", "0.5 0.25\n").c_str(), nullptr, 0);
    // The object's own shape is still 0, which would put the middle point on the straight line
    // with value 0. The expected 0.75 mirrored from 0.25, stored as 16384, can therefore come from
    // the template alone.
    FadeTemplate t{-100, 0, 0, 0};
    BuildFadeEnvelope(o, 0, &t);
    EXPECT_EQ(Points(env), (std::vector<Point>{{0, -S, 0, 0}, {60, int32_t((0.75 - 0.5) * 65536), 0, 0}, {120, S, 0, 0}}));

    // Without a closing point at 1 the envelope still ends at the length.
    o->ple_AltFadeOut = 1000;
    ObjectCurve& out = o->ple_Envelopes[kFadeOutCurveList];
    ReadFadeCurveFile(&out, Curve("c.crv", "0.5 0.5\n").c_str(), nullptr, 0);
    // Taken before the list is changed by hand and held to the end of the test, so it also spans
    // the envelope build and the reset below.
    ListAccessGuard guard(1);
    // The reader has closed the curve with a point at 1, though the file ends at 0.5. Taking that
    // point out leaves a curve that stops halfway; the taken entry no longer belongs to a list and
    // is freed here.
    FreeRubberListEntry(FromNode<RubberListEntry>(ListTakeLast(&out.oc_Points, &out.oc_Count)));
    BuildFadeEnvelope(o, 1, nullptr);
    EXPECT_EQ(Points(o->ple_Envelopes[kFadeOutEnvelopeList]).back(), (Point{1000, S, 0, 0}));

    // Resetting the curve also empties the envelope that was built from it, so no envelope
    // outlives its curve.
    ResetFadeCurve(o, kFadeInCurveList, 1);
    EXPECT_FALSE(env.oc_Flags & kCurveValid);
    EXPECT_EQ(env.oc_Count, 0);
    EXPECT_EQ(curve.oc_Name[0], 0);
}

// The rows fit x + (y - x) * c / 100, limited to 0..1. With x 0.3 and y 0.8, c 50 gives 0.55, and
// c -100 gives -0.2, which becomes 0. Values of c above 100 go on bending past the curve, as the
// last check shows.
TEST(FadeCurveValueTest, BendsBetweenLineCurveAndMirror) {
    struct Case { double x, y; int32_t c; double v; } cases[] = {
        {0.3, 0.8, 0, 0.3}, {0.3, 0.8, 100, 0.8}, {0.3, 0.8, -100, 0.0}, {0.5, 0.25, -100, 0.75},
        {0.3, 0.8, 50, 0.55}, {0.5, 0.9, 500, 1.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(FadeCurveValue(c.x, c.y, c.c), c.v, 1e-9) << c.x << " " << c.c;
    EXPECT_GT(FadeCurveValue(0.5, 0.75, 150), FadeCurveValue(0.5, 0.75, 100));
}

TEST(ObjectLevelMappingTest, VolumeGainSendEqRatio) {
    // Two straight pieces meet between 62 and 63. Up to 62 the level is p - 70, so 0 gives -70 and
    // 62 gives -8; from 63 on it is (p - 90) * 0.3, so 63 gives -8.1 and 110 gives 6.
    struct Fader { int32_t p; double db; } faders[] = {{62, -8}, {63, -8.1}, {110, 6}, {0, -70}, {90, 0}};
    for (const Fader& f : faders) EXPECT_NEAR(VolumeFaderDb(f.p), f.db, 1e-4) << f.p;
    EXPECT_EQ(VolumeForDb(300), kMaxObjectVolume);
    // Far below the range the volume stops at 1 and not at 0, while a stored 0 is shown as -90
    // further down.
    EXPECT_EQ(VolumeForDb(-300), 1);
    EXPECT_EQ(VolumeForDb(0), 65535);
    EXPECT_EQ(VolumeFaderForDb(-8.1), 63);
    EXPECT_EQ(VolumeFaderForDb(-20), 50);
    EXPECT_EQ(VolumeDb(0), -90);

    EXPECT_EQ(GainForFader(100), 65535);
    EXPECT_NEAR(GainDb(GainForFader(200)), 12, 1e-3);
    EXPECT_NEAR(GainDb(GainForFader(0)), -12, 1e-3);
    int32_t g = 0;
    // An entry reports true when there is a new value to store. Too low a number is raised to 1,
    // but one too high is refused: 7 dB is about 2.24 times 65535, above the limit of 131070.
    ASSERT_TRUE(GainFromEntry(-200, 65535, &g));
    EXPECT_EQ(g, 1);
    EXPECT_FALSE(GainFromEntry(7, 65535, &g));  // above 131070
    EXPECT_FALSE(GainFromEntry(0, 65535, &g));  // unchanged
    EXPECT_EQ(GainFaderShown(65535), 100);
    EXPECT_EQ(GainDb(0), -100);

    float s = 0.5f;
    EXPECT_FALSE(SendGainFromEntry(7, 0.5f, &s));
    ASSERT_TRUE(SendGainFromEntry(0, 0.5f, &s));
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_EQ(SendText(0), "off");
    EXPECT_EQ(SendText(0.5f), "-6.02");

    // The rows fit knob / 10 - 20, so 250 is 5 dB and the lower end -20 is knob 0.
    EXPECT_DOUBLE_EQ(EqGainForKnob(250), 5.0);
    EXPECT_EQ(EqKnobForGain(-20), 0);
    EXPECT_EQ(EqKnobForGain(5), 250);
    EXPECT_DOUBLE_EQ(RatioForKnob(20), 2.0);
    EXPECT_EQ(RatioKnob(2.0), 20);
}

TEST_F(ObjectEditorValueTest, PanTextsAndEntries) {
    PlayListEntry* o = Add(0, 0, 1000);
    struct Case {
        ObjectPanMode mode;
        float left, right;
        const char *first, *second;
        double firstValue;
    } cases[] = {
        {kPanBalance, 0.0f, 0.0f, "Pan", "Stereo", 0},
        {kPanBalance, -0.01f, -1.0f, "R -0.1", "Mono", -0.0873},
        {kPanBalance, -1.0f, 1.0f, "R off", "Enhan.", -50},
        {kPanBalance, 1.0f, 0.5f, "L off", "150", 50},
        {kPanLaw, 0.0f, 0.0f, "Pan", "Stereo", -4.5},
        {kPanLaw, -0.5f, 0.0f, "R -10.5", "Stereo", -10.52},
        {kPanTwoChannel, 0.0f, 0.0f, "Pan", "Stereo", -4.5},
        {kPanTwoChannel, -1.0f, -1.0f, "R off", "R off", -50},
        {kPanTwoChannel, 0.5f, 1.0f, "L -10.5", "L off", 10.52},
        {kPanTwoVolume, 0.0f, 0.0f, "Vol L", "Vol R", 0},
        {kPanTwoVolume, -0.5f, -1.0f, "L -6.0dB", "R off", -6.02},
        {kPanTwoVolume, -1.0f, 0.5f, "L off", "R 3.5dB", -90},
    };
    // no
    for (const Case& c : cases) {
        // The mode comes before the two values, because changing it can overwrite them: the end of
        // this test sees a switch to kPanTwoChannel store -1 and 1.
        SetObjectPanMode(o, c.mode);
        o->ple_Float1 = c.left, o->ple_Float2 = c.right;
        // The number behind the text is a level whose sign names the side, negative for R. In
        // balance mode -0.01 gives 20 * log10(0.99) = -0.0873; the pan law takes off another 4.5
        // dB, so -0.5 gives -6.02 - 4.5 = -10.52.
        const PanTexts t = FormatObjectPan(o);
        EXPECT_EQ(t.first, c.first) << c.mode << " " << c.left;
        EXPECT_EQ(t.second, c.second) << c.mode << " " << c.right;
        EXPECT_NEAR(t.firstValue, c.firstValue, 0.01) << c.mode << " " << c.left;
    }
    // Entries are the way back from dB to the stored value. For 6 dB the share is 1 - 10^(-6/20) =
    // 0.4988, with the sign of the entry. In two-channel mode the 4.5 dB of the centre come off
    // first, so -10.5 gives the same. A width in percent becomes x / 100 - 1: 60 gives -0.4, and
    // -6 stops at -1.
    struct Entry { ObjectPanMode mode; double x; float left, width; } entries[] = {
        {kPanBalance, -6, -0.4988f, -1.0f}, {kPanBalance, 6, 0.4988f, -0.94f}, {kPanBalance, 60, 1.0f, -0.4f},
        {kPanLaw, 60, 1.0f, -0.4f}, {kPanLaw, 2, 0.0f, -0.98f}, {kPanTwoChannel, -10.5, -0.4988f, -0.4988f},
        {kPanTwoVolume, -6, -0.4988f, -0.4988f},
    };
    for (const Entry& e : entries) {
        SetObjectPanMode(o, e.mode);
        EXPECT_NEAR(PanEditToValue(o, e.x), e.left, 1e-3) << e.mode << " " << e.x;
        EXPECT_NEAR(WidthEditToValue(o, e.x), e.width, 1e-3) << e.mode << " " << e.x;
    }
    SetObjectPanMode(o, kPanBalance);
    o->ple_Float1 = PanEditToValue(o, -6);
    EXPECT_EQ(FormatObjectPan(o).first, "R -6.0");
    o->ple_Float1 = PanEditToValue(o, 6);
    // Both sides show a falling level, so 6 and -6 both read "-6.0" and the letter alone tells
    // them apart.
    EXPECT_EQ(FormatObjectPan(o).first, "L -6.0");
    EXPECT_NEAR(FormatObjectPan(o).firstValue, 6, 0.01);
    SetObjectPanMode(o, kPanTwoChannel);
    EXPECT_EQ(o->ple_Float1, -1.0f);
    EXPECT_EQ(o->ple_Float2, 1.0f);
}

TEST_F(ObjectEditorValueTest, ChangedApplyAndRestore) {
    PlayListEntry* e = Add(0, 1000, 5000);
    PlayListEntry* other = Add(1, 0, 3000);
    PlayListEntry* unselected = Add(1, 10000, 12000);
    e->ple_Flags |= kPleSelected;
    other->ple_Flags |= kPleSelected;
    // The copy is a separate record owned by the caller, which is why the test frees it at its
    // end. It serves as the reference for the comparison, for the copy to the selection and for
    // the restore.
    PlayListEntry* saved = CopyObjectForEditor(vip_, e);
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(HasObjectChanged(e, saved));
    // A pure move is no change.
    e->ple_StartZeit += 500, e->ple_EndZeit += 500;
    EXPECT_FALSE(HasObjectChanged(e, saved));

    e->ple_Volume = 30000;
    e->ple_Float1 = 0.5f;
    e->ple_Flags |= 0x4;        // lock: inside the mask
    e->ple_Flags |= 0x10;       // outside it
    // Now the length changes by 200. The other object takes over this difference and not the end
    // itself: its end goes from 3000 to 3200.
    e->ple_EndZeit += 200, e->ple_SourceEnd += 200;
    std::snprintf(e->ple_Name, sizeof e->ple_Name, "renamed");
    EXPECT_TRUE(HasObjectChanged(e, saved));
    const int32_t edits = vip_->pi_EditCount;
    EXPECT_TRUE(ApplyToSelectedObjects(vip_, e, saved));
    EXPECT_EQ(vip_->pi_EditCount, edits + 1);
    EXPECT_EQ(other->ple_Volume, 30000);
    EXPECT_EQ(other->ple_Float1, 0.5f);
    EXPECT_TRUE(other->ple_Flags & 0x4);
    EXPECT_FALSE(other->ple_Flags & 0x10);
    EXPECT_EQ(other->ple_EndZeit, 3200);
    EXPECT_STREQ(other->ple_Name, "renamed");
    EXPECT_EQ(unselected->ple_Volume, 65535);

    // The restore takes the length from the saved copy but keeps the present start: 1500 + 4000
    // gives the end 5500, not the saved 5000.
    RestoreObjectFromSaved(e, saved);
    EXPECT_FALSE(HasObjectChanged(e, saved));
    EXPECT_EQ(e->ple_StartZeit, 1500);  // the move stays
    EXPECT_EQ(e->ple_EndZeit, 5500);
    EXPECT_EQ(e->ple_Volume, 65535);
    EXPECT_STREQ(e->ple_Name, saved->ple_Name);
    FreePlayListEntry(saved);
}

}  // namespace
