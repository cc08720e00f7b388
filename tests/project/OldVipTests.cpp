// The older virtual-project layouts read from hand-built fixtures, and malformed ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ByteBuilder.h"
#include "VipTestEnv.h"
#include "core/OlderSettings.h"
#include "core/UndoCopies.h"
#include "core/TestEnv.h"
#include "project/OldVipFile.h"

namespace {

using kortest::Bytes;
using viptest::ObjectOf;
using viptest::TrackOf;

struct Env {
    std::string folder;
    kortest::RecordingUser user;
    Env() {
        projtest::SetUpProcess();
        folder = kortest::MakeTempFolder("koroldvip");
    }
    // Undo copies go first, while their projects can still be reached through the global list;
    // deleting the projects empties that list. Without a Global there is no list to walk.
    ~Env() {
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
                DeleteAllUndoCopies(FromNode<ProjektInfo>(n));
        viptest::DeleteAllProjekts();
    }
    // Writes the bytes as a file into the test's folder and loads it. A null result means that the
    // file was refused or the user cancelled, and a repeated name overwrites the earlier file.
    ProjektInfo* Load(const std::vector<uint8_t>& bytes, const char* name = "old.vip") {
        const std::string path = folder + name;
        kortest::WriteBytes(path, bytes);
        return LoadVirtualProject(path.c_str(), 0, 0, 1, 0);
    }
};

Bytes& Text(Bytes& b, const std::string& s, size_t width) {
    std::vector<uint8_t> field(width, 0);
    // At most width - 1 characters are copied, so the field ends in a zero byte and longer text is
    // cut. The width has to be at least 1.
    std::memcpy(field.data(), s.data(), std::min(s.size(), width - 1));
    return b.Raw(field);
}

// The trailing lists and the older settings block (tempo 0: read as 120).
Bytes Trailer(int32_t rate) {
    Bytes b;
    b.U32(2);
    // Two ranges of the same form, 10..20 and 30..40. After loading, the one named "Take 1"
    // carries 0x200 in its second flags and the other does not.
    b.U32(10).U32(20).U32(0).U32(0).Fill(16);
    Text(b, "Take 1", 30);
    b.U32(30).U32(40).U32(0).U32(0).Fill(16);
    Text(b, "Other", 30);
    b.U32(1).Fill(64);
    b.U32(1).U32(300).U32(5).Fill(12);
    Text(b, "M", 30);
    std::vector<uint8_t> settings(kOlderSettingsBytes, 0);
    // The rate is stored low byte first. 32000 is 0x7D00, so the bytes are 0x00, 0x7D, 0x00; the
    // fourth stays 0, which limits the rate to 24 bits.
    settings[20] = uint8_t(rate);
    settings[21] = uint8_t(rate >> 8);
    settings[22] = uint8_t(rate >> 16);
    return b.Raw(settings);
}

// A play-list record has a fixed size of 344 bytes: 54 bytes of numbers, a name of 30 and two path
// parts of 130. It names its source by folder and file, not by an index.
Bytes PlayListRecord(int32_t srcStart, int32_t srcEnd, int32_t start, int32_t end, uint32_t recordFlags,
                     int32_t fadeIn, int32_t fadeOut, const std::string& name, const std::string& folder,
                     const std::string& file) {
    Bytes r;
    r.U32(uint32_t(srcStart)).U32(uint32_t(srcEnd)).U32(uint32_t(start)).U32(uint32_t(end)).U32(recordFlags);
    r.U32(7).U32(0x10).U32(0xABCDEF).U16(4).U16(5).U32(0x123456).U32(uint32_t(fadeIn)).U32(uint32_t(fadeOut));
    r.U32(999).U16(0);
    Text(r, name, 30);
    Text(r, folder, 130);
    Text(r, file, 130);
    return r;
}

TEST(OldVipFiles, PlayListFileReadsTracksObjectsListsAndSettings) {
    Env env;
    // The source is open before the load and has the same folder and name as the records, so the
    // objects must point to this very project.
    ProjektInfo* src = viptest::MakeProjekt(env.folder, "a", kProjektWave, 1, 5000);
    Bytes b;
    b.Tag("TOLM").Tag("PLAY").U32(2).U32(50000);
    b.U32(2);
    // Both fades are out of range: -5 is negative and 2000 is longer than the object's 1000. Each
    // is expected to load as 0 instead of refusing the object.
    b.Raw(PlayListRecord(0, 1000, 100, 1100, 0, -5, 2000, "obj1", env.folder, "a").b);
    b.Raw(PlayListRecord(0, 8000, 2000, 10000, 0x4000, 0, 0, "loops", env.folder, "a").b);
    b.U32(1);
    // The source has 5000 samples and this object starts at 6000, so it is dropped with a message
    // while the rest of the file still loads.
    b.Raw(PlayListRecord(6000, 7000, 0, 1000, 0, 0, 0, "behind", env.folder, "a").b);
    // The play-list layout keeps its rate behind the tracks. The settings block that follows holds
    // a rate of 0, which must not replace it.
    b.U32(48000);
    b.Raw(Trailer(0).b);
    ProjektInfo* vip = env.Load(b.b, "list.vip");
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(2, vip->pi_Mode);
    EXPECT_EQ(1, vip->pi_VipType);
    EXPECT_EQ(48000, vip->pi_Rate);
    EXPECT_EQ(120.0, vip->pi_Tempo);
    EXPECT_EQ(1, vip->pi_Saved);
    EXPECT_EQ(1, vip->pi_UndoCount);
    ASSERT_EQ(2, TrackOf(vip, 0)->si_Objects);
    PlayListEntry* o = ObjectOf(TrackOf(vip, 0), 0);
    EXPECT_STREQ("obj1", o->ple_Name);
    EXPECT_EQ(src, o->ple_PI);
    EXPECT_EQ(TrackOf(src, 0), o->ple_SI);
    EXPECT_EQ(100, o->ple_StartZeit);
    EXPECT_EQ(1100, o->ple_EndZeit);
    EXPECT_EQ(0, o->ple_FadeIn);
    EXPECT_EQ(0, o->ple_FadeOut);  // reached past the start
    EXPECT_EQ(999, o->ple_Volume);
    EXPECT_EQ(4, o->ple_Group);
    EXPECT_EQ(0xABCDEFu, o->ple_WaveColor);
    EXPECT_TRUE(ObjectOf(TrackOf(vip, 0), 1)->ple_Flags & kPleLoop);  // beyond its source, but looping
    EXPECT_EQ(0, TrackOf(vip, 1)->si_Objects);
    ASSERT_EQ(1u, env.user.boxes.size());
    EXPECT_EQ("Object entry behind physical sample", env.user.boxes[0].text);
    ASSERT_EQ(2, vip->pi_Ranges);
    EXPECT_EQ(0x200u, FromNode<PlayListEntry>(ListFirst(&vip->pi_RangeList))->ple_Flags2 & 0x200u);
    EXPECT_EQ(0u, FromNode<PlayListEntry>(ListLast(&vip->pi_RangeList))->ple_Flags2 & 0x200u);
    ASSERT_EQ(1, vip->pi_Markers);
    EXPECT_STREQ("M", FromNode<PlayListEntry>(ListFirst(&vip->pi_MarkerList))->ple_Name);
    // Ranges and markers stand where the list code and the current files keep them.
    EXPECT_EQ(30, FromNode<PlayListEntry>(ListLast(&vip->pi_RangeList))->ple_SourceStart);
    EXPECT_EQ(40, FromNode<PlayListEntry>(ListLast(&vip->pi_RangeList))->ple_SourceEnd);
    EXPECT_EQ(300, FromNode<PlayListEntry>(ListFirst(&vip->pi_MarkerList))->ple_SourceStart);

    // The type follows from the number of tracks alone: 2 tracks gave type 1 above, 4 give 2, 8
    // give 3, and 3 fall back to 0. The tracks are empty, so nothing else can decide it.
    for (const auto& [tracks, layout] : {std::pair{8, 3}, std::pair{4, 2}, std::pair{3, 0}}) {
        Bytes e;
        e.Tag("TOLM").Tag("PLAY").U32(uint32_t(tracks)).U32(100);
        for (int32_t t = 0; t < tracks; ++t) e.U32(0);
        e.U32(44100).Raw(Trailer(0).b);
        ProjektInfo* v = env.Load(e.b, "layout.vip");
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(layout, v->pi_VipType);
    }
}

// The header is 48 bytes long and states the size of the track and object records that follow. The
// default of 106 is what OldObject writes; the two must agree or the reader loses its place.
Bytes OldVipHeader(const char* tag, int32_t trackBytes, int32_t tracks, int32_t sources, int32_t objectBytes = 106) {
    Bytes b;
    b.Tag("TOLM").Tag(tag).U32(0);
    b.U32(0).U32(uint32_t(trackBytes)).U32(12).U32(uint32_t(objectBytes)).U32(0).U32(uint32_t(tracks)).U32(30000);
    b.U32(uint32_t(sources)).U32(32000);
    return b;
}

Bytes Source(const std::string& folder, const std::string& name, uint16_t kind) {
    Bytes b;
    Text(b, folder, 130);
    Text(b, name, 128);
    return b.U16(kind);
}

// Writes 106 bytes. Unlike a play-list record, it names its source by index into the source list
// and adds a track within that source.
Bytes OldObject(const std::string& name, uint16_t source, uint16_t sourceTrack, int32_t srcStart, int32_t srcEnd,
                int32_t start, int32_t end, uint32_t flags, int8_t inShape, int8_t outShape) {
    Bytes b;
    Text(b, name, 30);
    b.U16(source).U16(sourceTrack).U32(uint32_t(srcStart)).U32(uint32_t(srcEnd)).U32(uint32_t(start));
    b.U32(uint32_t(end)).U16(0).U32(3).U32(flags).U32(0x11).U32(0x22).U16(1).U16(2).U32(10).U32(20).U32(500);
    b.U32(0).U32(uint32_t(srcStart)).U32(uint32_t(srcEnd)).Fill(8);
    // The shapes are signed bytes. -3 is stored as 0xFD and must come back as -3, not 253.
    b.b.push_back(uint8_t(inShape));
    b.b.push_back(uint8_t(outShape));
    return b;
}

Bytes TrackRecord(int32_t bytes, int32_t objects, int32_t points0, int32_t points1) {
    Bytes b;
    b.U32(uint32_t(objects)).U32(uint32_t(points0)).U32(1234).U32(0x1);
    Text(b, "Trk", 30);
    if (bytes <= 50) b.Fill(4);
    if (bytes > 50) {
        b.U32(uint32_t(-300)).U32(uint32_t(points1)).U32(0).U32(0).U32(0x77);
        // 66 bytes are written by now: 46 shared with the short record and five further numbers.
        // The fill places the three device values at offset 626, and they end at 638.
        b.Fill(size_t(626 - 66));
        b.U32(3).U32(4).U32(5);
        // A long record needs at least 638 bytes. For a smaller size the subtraction would wrap
        // around to a huge fill.
        b.Fill(size_t(bytes) - b.b.size());
    }
    return b;
}

TEST(OldVipFiles, OlderVipFilesOfBothTrackRecordSizes) {
    Env env;
    ProjektInfo* src = viptest::MakeProjekt(env.folder, "a", kProjektWave, 1, 5000);
    env.user.choiceAnswer = 2;  // skip the missing source
    // The short record has no second curve, pan or device values, and these must load as empty or
    // 0. The long one carries them, so both run through the same checks and differ at the end.
    for (const int32_t trackBytes : {50, 638}) {
        SCOPED_TRACE(trackBytes);
        env.user.questions.clear();
        Bytes b = OldVipHeader(trackBytes == 50 ? "VIP " : "VIP3", trackBytes, 1, 2);
        b.Raw(Source(env.folder, "a", 1).b).Raw(Source("/nonexistent/", "gone", 1).b);
        b.Raw(TrackRecord(trackBytes, 3, 2, 1).b);
        b.Raw(OldObject("objA", 0, 0, 0, 1000, 0, 1000, 0x1000, -3, 5).b);
        b.Raw(OldObject("objB", 1, 0, 0, 1000, 2000, 3000, 0, 0, 0).b);
        // Source 0 exists but has just one track, so track 5 cannot be found and the object is
        // left out without a further question.
        b.Raw(OldObject("objC", 0, 5, 0, 1000, 4000, 5000, 0, 0, 0).b);
        b.U32(0).U32(100).U32(0).U32(1000).U32(200).U32(0);
        // The points follow the objects in the order of their curves. The second curve is written
        // for the long record alone, because the short one has no field for its count.
        if (trackBytes > 50) b.U32(500).U32(-100).U32(0);
        b.Raw(Trailer(32000).b);
        ProjektInfo* vip = env.Load(b.b);
        ASSERT_NE(nullptr, vip);
        EXPECT_EQ(9, vip->pi_VipType);
        EXPECT_EQ(32000, vip->pi_Rate);
        ASSERT_EQ(1u, env.user.questions.size());
        EXPECT_NE(std::string::npos, env.user.questions[0].find("gone"));
        SampleInfo* t = TrackOf(vip, 0);
        EXPECT_STREQ("Trk", t->si_Name);
        EXPECT_EQ(1234, t->si_Volume);
        // The file holds just 0x1; loading adds the two envelope bits 0x44000.
        EXPECT_EQ(0x44001u, t->si_Flags);
        ASSERT_EQ(1, t->si_Objects);  // objB's source is skipped, objC names no source track
        PlayListEntry* o = ObjectOf(t, 0);
        EXPECT_STREQ("objA", o->ple_Name);
        EXPECT_EQ(src, o->ple_PI);
        EXPECT_EQ(0u, o->ple_Flags & 0x1000u);
        EXPECT_EQ(-3, o->ple_FadeInShape);
        EXPECT_EQ(5, o->ple_FadeOutShape);
        EXPECT_EQ(500, o->ple_Volume);
        EXPECT_EQ(2, t->si_RubberBands[0].rb_Count);
        if (trackBytes == 50) {
            EXPECT_EQ(0, t->si_RubberBands[1].rb_Count);
            EXPECT_EQ(0, t->si_MidiPlayDevice);
        } else {
            EXPECT_EQ(-300, t->si_Pan);
            EXPECT_EQ(1, t->si_RubberBands[1].rb_Count);
            EXPECT_EQ(0x77u, t->si_Rt.tr_Flags);
            EXPECT_EQ(3, t->si_MidiRecordDevice);
            EXPECT_EQ(4, t->si_MidiPlayDevice);
            EXPECT_EQ(5, t->si_MidiSettings[0]);
        }
    }
}

TEST(OldVipFiles, RefusedObjectEndsTheLoadWhenCancelled) {
    Env env;
    viptest::MakeProjekt(env.folder, "a", kProjektWave, 1, 5000);
    Bytes b = OldVipHeader("VIP2", 50, 1, 1);
    b.Raw(Source(env.folder, "a", 1).b).Raw(TrackRecord(50, 1, 0, 0).b);
    b.Raw(OldObject("far", 0, 0, 6000, 7000, 0, 1000, 0, 0, 0).b).Raw(Trailer(0).b);
    // The answer 2 cancels here, and the whole load ends without a VIP. For a missing source in
    // the test above, the same number meant to skip it.
    env.user.choiceAnswer = 2;
    EXPECT_EQ(nullptr, env.Load(b.b));
    ASSERT_EQ(1u, env.user.questions.size());
    // The track is shown counting from 1, so the object on track 0 is reported on track 1.
    EXPECT_NE(std::string::npos, env.user.questions[0].find("Object: \"far\"   Track: 1   VIP Position: 0"));
    env.user.choiceAnswer = 1;  // Continue: the object is left out
    ProjektInfo* vip = env.Load(b.b, "again.vip");
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(0, TrackOf(vip, 0)->si_Objects);
}

TEST(OldVipFiles, MalformedFilesAreRefusedWithoutCrash) {
    Env env;
    viptest::MakeProjekt(env.folder, "a", kProjektWave, 1, 5000);
    Bytes good = OldVipHeader("VIP2", 50, 1, 1);
    good.Raw(Source(env.folder, "a", 1).b).Raw(TrackRecord(50, 1, 1, 0).b);
    good.Raw(OldObject("x", 0, 0, 0, 100, 0, 100, 0, 0, 0).b).U32(0).U32(1).U32(0).Raw(Trailer(0).b);
    // The undamaged file has to load first. Otherwise the refusals below could come from a mistake
    // in the fixture instead of the damage.
    ASSERT_NE(nullptr, env.Load(good.b));

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // The header ends at 48, the source at 308, the track record at 358 and the object at 464. The
    // cuts thus fall twice into the header, twice into the source, once each into the track and
    // the object, and on the last byte of the settings.
    for (size_t cut : {size_t(10), size_t(30), size_t(60), size_t(300), size_t(340), size_t(400), good.b.size() - 1})
        cases.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(good.b.begin(), good.b.begin() + long(cut)));
    auto header = [&](int32_t trackBytes, int32_t tracks, int32_t sources, int32_t objectBytes) {
        Bytes b = OldVipHeader("VIP2", trackBytes, tracks, sources, objectBytes);
        // Replaces the 48 header bytes and keeps the valid rest, so the changed header field is
        // the sole difference from the good file.
        b.Raw(std::vector<uint8_t>(good.b.begin() + 48, good.b.end()));
        return b.b;
    };
    cases.emplace_back("5000 tracks", header(50, 5000, 1, 106));
    cases.emplace_back("no tracks", header(50, 0, 1, 106));
    cases.emplace_back("huge source count", header(50, 1, 0x7FFFFFFF, 106));
    cases.emplace_back("negative source count", header(50, 1, -1, 106));
    cases.emplace_back("short object records", header(50, 1, 1, 50));
    cases.emplace_back("huge track records", header(0x7FFFFFF0, 1, 1, 106));
    Bytes counts = OldVipHeader("VIP2", 50, 1, 1);
    // 0x40000000 objects of 106 bytes do not fit into 32 bits. The count has to be checked against
    // the bytes left without the product wrapping around.
    counts.Raw(Source(env.folder, "a", 1).b).Raw(TrackRecord(50, 0x40000000, 0, 0).b);
    cases.emplace_back("object count", counts.b);
    Bytes list;
    list.Tag("TOLM").Tag("PLAY").U32(1).U32(100).U32(0x7FFFFFFF);
    cases.emplace_back("play-list object count", list.b);
    Bytes takes;
    takes.Tag("TOLM").Tag("PLAY").U32(1).U32(100).U32(0).U32(44100).U32(0x10000000);
    cases.emplace_back("take count", takes.b);
    Bytes tracks;
    tracks.Tag("TOLM").Tag("PLAY").U32(1000).U32(100);
    cases.emplace_back("1000 play-list tracks", tracks.b);
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(nullptr, env.Load(bytes, "bad.vip"));
    }

    // More tracks than the file holds records for: refused before any VIP is made.
    Bytes shortList;
    shortList.Tag("TOLM").Tag("PLAY").U32(999).U32(100).U32(0).U32(0);
    for (const std::vector<uint8_t>& bytes : {header(50, 999, 1, 106), shortList.b}) {
        // The number of open projects is compared as well, since a null result alone would not
        // show a half-built VIP left behind in the list.
        const int32_t vips = Global->sb_PLProjekts;
        EXPECT_EQ(nullptr, env.Load(bytes, "bad.vip"));
        EXPECT_EQ(vips, Global->sb_PLProjekts);
    }
}

TEST(OldVipFiles, HeaderButtonsFollowTheTrackFlags) {
    // In control 0 the second state needs the first: 0x80000000 alone gives 0, together with 0x1
    // it gives 3. In control 3, 0x10000000 alone already gives 3.
    const struct {
        uint32_t flags;
        int32_t control, bits;
    } cases[] = {
        {0x1, 0, 0x1}, {0x80000001u, 0, 0x3}, {0x80000000u, 0, 0x0}, {0x4, 1, 0x1},        {0x40, 2, 0x1},
        {0x4000, 5, 0x1}, {0x40000, 7, 0x1}, {0x100, 3, 0x1},         {0x10000000, 3, 0x3}, {0x0, 3, 0x0},
    };
    for (const auto& c : cases) {
        // Controls 0 and 3 keep a second state; the other bits of every state word stay.
        const int32_t kept = c.control == 0 || c.control == 3 ? 0x100 : 0x102;
        SampleInfo si{};
        // The word starts as 0x103, with both state bits and a foreign bit set, so bits that
        // should be cleared and bits that should stay both show. For flag 0x4 in control 1 the
        // result is 0x1 | 0x102 = 0x103.
        si.si_HeaderControls.hc_Words[c.control] = 0x3 | 0x100;
        si.si_Flags = c.flags;
        SyncTrackButtons(nullptr, &si);
        EXPECT_EQ(c.bits | kept, si.si_HeaderControls.hc_Words[c.control]) << std::hex << c.flags;
    }
}

} // namespace
