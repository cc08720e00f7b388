// The settings block of older project files, inserting a wave project into a VIP, and the
// undo copies of VIPs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "TestEnv.h"
#include "core/ByteOrder.h"
#include "core/InsertProjekt.h"
#include "core/OlderSettings.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/services/EditService.h"
#include "support/Services.h"

namespace {

// The base class sets up Global before the members are built. The destructor body runs while user
// is still installed, so messages raised during clean-up still reach the recorder.
struct Env : kortest::GlobalScope {
    std::string folder = kortest::MakeTempFolder("korvip");
    kortest::RecordingUser user;
    // Each project from Make, kept for the undo clean-up. A test must not delete one of them
    // itself, or the destructor would work on a dead pointer.
    std::vector<ProjektInfo*> made;

    // Builds a 16-bit RAM project and returns null when creation fails. Name and folder go through
    // local buffers, because the parameter record takes pointers to writable text.
    ProjektInfo* Make(const char* name, int32_t kind, int32_t tracks, int32_t length, int32_t rate = 44100,
                      uint32_t format = kSfMono) {
        char n[kMaxPath], f[kMaxPath];
        std::snprintf(n, sizeof n, "%s", name);
        std::snprintf(f, sizeof f, "%s", folder.c_str());
        NewProjectParams np{};
        np.np_Length = length;
        np.np_Bits = 16;
        np.np_Format = uint32_t(kSdkRam) | format;
        np.np_Tracks = tracks;
        np.np_Name = n;
        np.np_Folder = f;
        np.np_Kind = kind;
        np.np_Rate = rate;
        ProjektInfo* pi = CreateProjekt(&np);
        if (pi) {
            // Set explicitly, so that tests can rely on the exact length they asked for.
            pi->pi_Length = length;
            made.push_back(pi);
        }
        return pi;
    }
    ~Env() {
        // Undo copies go first, while the projects that hold them are all still alive.
        for (ProjektInfo* pi : made) DeleteAllUndoCopies(pi);
        // Closing a VIP may close its sources too: take what is still open from the lists.
        while (ListFirst(&Global->sb_PLProjektList)) DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList)));
        while (ListFirst(&Global->sb_ProjektList)) DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList)));
        // The current wave may have been one of the projects just deleted, and Global outlives
        // this environment.
        if (Global) Global->sb_CurrentWave = nullptr;
    }
};

// Counts from 0 and returns null when the project has fewer tracks.
SampleInfo* TrackOf(ProjektInfo* pi, int32_t n) {
    ListNode* t = ListFirst(&pi->pi_Tracks);
    while (t && n-- > 0) t = ListNext(t);
    return t ? FromNode<SampleInfo>(t) : nullptr;
}

// Copies only the pointers; the entries still belong to the track's list and are gone once that
// list is freed.
std::vector<PlayListEntry*> ObjectsOf(SampleInfo* si) {
    std::vector<PlayListEntry*> v;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) v.push_back(FromNode<PlayListEntry>(n));
    return v;
}

// Appends at the end of the list whatever the start time is, so callers that need time order must
// add in that order. The list call also keeps si_Objects in step, and the track owns the entry
// from then on.
PlayListEntry* AddObject(SampleInfo* track, int32_t start, int32_t end, const char* name) {
    PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
    ple->ple_StartZeit = start;
    ple->ple_EndZeit = end;
    ple->ple_SourceEnd = end - start;
    std::snprintf(ple->ple_Name, sizeof ple->ple_Name, "%s", name);
    ListPushBack(&track->si_PlayList, AsNode(ple), &track->si_Objects);
    return ple;
}

// Like AddObject, appends without sorting and updates the envelope's point count through the list
// call.
void AddPoint(SampleInfo* si, int32_t envelope, int32_t position, int32_t value) {
    RubberListEntry* r = CreateRubberListEntry("TEST", __LINE__);
    r->rle_Position = position;
    r->rle_Value = value;
    ListPushBack(&si->si_RubberBands[envelope].rb_Points, AsNode(r), &si->si_RubberBands[envelope].rb_Count);
}

// --- older settings block ---

std::vector<uint8_t> OlderBlock() {
    // The bytes not set here stay zero on purpose. None of the stored numbers is 120, 384 or 4, so
    // the tempo, tick and time signature values expected later can only come from defaults.
    std::vector<uint8_t> b(kOlderSettingsBytes, 0);
    PutI32(b.data(), 0, 2);
    PutI32(b.data(), 4, 1);
    PutI32(b.data(), 20, 32000);
    PutI32(b.data(), 56, 3);
    // Pane records are 36 bytes long, so pane 1 begins at 88 + 36 = 124 and its four values lie at
    // 124, 128, 132 and 136.
    PutI32(b.data(), 88 + 36, 1000);   // pane 1 upper
    PutI32(b.data(), 88 + 36 + 4, -1000);
    PutI32(b.data(), 88 + 36 + 8, 50);
    PutI32(b.data(), 88 + 36 + 12, 900);
    PutI32(b.data(), 348, 11);
    PutI32(b.data(), 352, 22);
    // Not a valid mode; the project is expected to end up with mode 0.
    PutI32(b.data(), 356, 7);
    PutI32(b.data(), 360, 2);
    // Only the low bits survive the read: 0x20000005 becomes flags of 5.
    PutU32(b.data(), 408, 0x20000005);
    PutF32(b.data(), 412, 0.75f);
    PutF32(b.data(), 448, 5.0f);
    PutI32(b.data(), 484, 9);
    PutI32(b.data(), 512, 0);  // the eight values are not taken
    PutF32(b.data(), 588, 0.5f);
    return b;
}

// Writes the bytes to a file and reads them back through the program's own reader, returning that
// reader's result. Without a probe the settings go into the project; with one they go only into
// the probe.
int32_t ReadBlockFile(ProjektInfo* pi, const std::string& path, const std::vector<uint8_t>& bytes,
                      OlderSettingsProbe* probe = nullptr) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so the reader opened next sees the block at its full
    // length.
    std::fclose(f);
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    const int32_t r = ReadOlderProjectSettings(pi, h, path.c_str(), probe);
    CloseMmioFile(h);
    return r;
}

TEST(OlderSettings, AppliesFieldsWithTheirDefaultsAndLimits) {
    Env env;
    ProjektInfo* vip = env.Make("old.vip", kProjektVip, 2, 1000);
    std::vector<uint8_t> b = OlderBlock();
    // The subfolder does not exist. The expected result is the file name joined to the folder of
    // the block file, not the stored path.
    const std::string video = env.folder + "gone/clip.avi";
    PutText(b.data(), 212, 120, video.c_str());
    PutU32(b.data(), 200, 0x10);
    // These three presets show what a read leaves alone and what it resets: the compressor value
    // stays at -5, while the band type goes from 4 to 0 and equalizer state 3 goes from 2 to 0.
    vip->pi_Master.ms_Compressor.attackMs = -5.0f;
    vip->pi_Master.ms_Equalizer.eq_Bands[0].eb_Type = 4;
    vip->pi_Master.ms_Equalizer.eq_States[3].eq_InGain = 2.0f;
    ASSERT_EQ(1, ReadBlockFile(vip, env.folder + "block.bin", b));

    EXPECT_EQ(120.0, vip->pi_Tempo);
    EXPECT_EQ(384, vip->pi_TicksPerBeat);
    EXPECT_EQ(4, vip->pi_TimeSigNum);
    EXPECT_EQ(4, vip->pi_TimeSigDen);
    EXPECT_EQ(0, vip->pi_ProjektMode);  // 7 is no mode
    EXPECT_EQ(2, vip->pi_OutputMode);
    EXPECT_EQ(32000, vip->pi_Rate);
    EXPECT_EQ(2, vip->pi_Displays);
    EXPECT_EQ(3, vip->pi_TimeUnit);
    EXPECT_EQ(env.folder + "clip.avi", vip->pi_VideoPath);
    EXPECT_EQ(1.0, vip->pi_VideoValue2);
    // The block holds the pane values once, and the read has to give them to every track of the
    // project.
    for (int32_t t = 0; t < 2; ++t) {
        const PaneView& pv = TrackOf(vip, t)->si_Panes[1];
        EXPECT_EQ(1000.0f, pv.pv_UpperValue);
        EXPECT_EQ(-1000.0f, pv.pv_LowerValue);
        EXPECT_EQ(50, pv.pv_VisibleStart);
        EXPECT_EQ(900, pv.pv_VisibleEnd);
        EXPECT_TRUE(TrackOf(vip, t)->si_Flags & kTfReadOnly);
    }
    const MasterSection& m = vip->pi_Master;
    EXPECT_EQ(5u, m.ms_Flags);
    EXPECT_EQ(0.75f, m.ms_VolumeLeft);
    EXPECT_EQ(5.0f, m.ms_Equalizer.eq_Bands[0].eb_GainDb);
    EXPECT_EQ(0, m.ms_Equalizer.eq_Bands[0].eb_Type);
    EXPECT_EQ(-5.0f, m.ms_Compressor.attackMs);
    // The single stored gain goes to state 0 only; the other states are set back to zero.
    EXPECT_EQ(0.5f, m.ms_Equalizer.eq_States[0].eq_InGain);
    EXPECT_EQ(0.0f, m.ms_Equalizer.eq_States[3].eq_InGain);
}

// Runs the same block through three more paths: applied to a wave project, read into a probe, and
// cut short.
TEST(OlderSettings, WaveProjectsPlayOnOneOutputProbesOnlyCopyAndShortFilesReadNothing) {
    Env env;
    ProjektInfo* wave = env.Make("w", kProjektWave, 1, 100);
    ASSERT_EQ(1, ReadBlockFile(wave, env.folder + "b1.bin", OlderBlock()));
    // The block asks for 2, but a wave project ends on 1, and the master section is not taken over
    // either.
    EXPECT_EQ(1, wave->pi_OutputMode);
    EXPECT_EQ(0u, wave->pi_Master.ms_Flags);

    ProjektInfo* other = env.Make("x", kProjektWave, 1, 100);
    const int32_t rate = other->pi_Rate;
    OlderSettingsProbe probe{};
    std::vector<uint8_t> b = OlderBlock();
    PutU32(b.data(), 200, 0x1234);
    ASSERT_EQ(1, ReadBlockFile(other, env.folder + "b2.bin", b, &probe));
    EXPECT_EQ(0x1234u, probe.osp_State);
    EXPECT_EQ(11, probe.osp_Values[0]);
    EXPECT_EQ(22, probe.osp_Values[1]);
    // With a probe the project is untouched: its rate is still the old one and not the 32000 of
    // the block.
    EXPECT_EQ(rate, other->pi_Rate);

    // One byte too few is already a failure, and it must be noticed before anything is applied.
    b.resize(kOlderSettingsBytes - 1);
    EXPECT_EQ(0, ReadBlockFile(other, env.folder + "b3.bin", b));
    EXPECT_EQ(rate, other->pi_Rate);
}

// --- inserting into a VIP ---

TEST(InsertProjekt, OtherRateStretchesEachTrackAndSharesOneGroup) {
    Env env;
    // 48000 against the wave's 44100 makes the stretch factor 44100 / 48000 = 0.91875.
    ProjektInfo* vip = env.Make("v.vip", kProjektVip, 4, 1000, 48000);
    ProjektInfo* wave = env.Make("two", kProjektWave, 2, 44100, 44100);
    Global->sb_CurrentWave = wave;
    wave->pi_RangeInfo.ri_Left = 44100;
    wave->pi_RangeInfo.ri_Right = 0;  // reversed: the same region
    SampleInfo* out = nullptr;
    // A source with two tracks inserted at track 1 fills tracks 1 and 2. The track reported
    // through out is the last one used.
    PlayListEntry* last = InsertProjektIntoVIP(vip, 100, 1, 0x111111, 0x222222, 0, nullptr, 0, &out, 1, 1);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(TrackOf(vip, 2), out);
    PlayListEntry* a = ObjectsOf(TrackOf(vip, 1)).at(0);
    PlayListEntry* b = ObjectsOf(TrackOf(vip, 2)).at(0);
    for (PlayListEntry* o : {a, b}) {
        EXPECT_FLOAT_EQ(0.91875f, o->ple_Stretch);
        EXPECT_TRUE(o->ple_Flags2 & kPle2FreeValues);
        EXPECT_FALSE(o->ple_Flags2 & kPle2StretchSlicing);
        EXPECT_EQ(100, o->ple_StartZeit);
        // 44100 source samples divided by 0.91875 give 48000 samples at the VIP's rate, so the
        // sound keeps its duration.
        EXPECT_EQ(100 + 48000, o->ple_EndZeit);
        EXPECT_EQ(0, o->ple_StretchStart);
        EXPECT_EQ(44100, o->ple_StretchEnd);
        EXPECT_EQ(0x111111u, o->ple_BackColor);
        EXPECT_STREQ("two", o->ple_Name);
    }
    EXPECT_EQ(TrackOf(wave, 0), a->ple_SI);
    EXPECT_EQ(TrackOf(wave, 1), b->ple_SI);
    // Both objects came from one insertion, and a shared number other than 0 ties them together. A
    // one-track source gets 0.
    EXPECT_NE(0, a->ple_Group);
    EXPECT_EQ(a->ple_Group, b->ple_Group);
    // Past the end: the VIP grows to 5/4 of the new end.
    EXPECT_EQ((100 + 48000) * 5 / 4, vip->pi_Length);
    // The track above the insertion point must stay empty.
    EXPECT_TRUE(ObjectsOf(TrackOf(vip, 0)).empty());
}

// The two insertions come in reverse time order, and the marked range of 100 values gives each
// object its length.
TEST(InsertProjekt, OneTrackSourceGroupZeroOrderAndRefusals) {
    Env env;
    ProjektInfo* vip = env.Make("v.vip", kProjektVip, 2, 100000);
    ProjektInfo* wave = env.Make("one", kProjektWave, 1, 1000);
    wave->pi_RangeInfo.ri_Left = 10;
    wave->pi_RangeInfo.ri_Right = 110;
    Global->sb_CurrentWave = wave;
    // The wave has the VIP's rate here, so positions count one to one: an object at 200 ends at
    // 300.
    ASSERT_NE(nullptr, InsertProjektIntoVIP(vip, 500, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, "first", 0, nullptr, 1, 1));
    ASSERT_NE(nullptr, InsertProjektIntoVIP(vip, 200, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, "second", 0, nullptr, 1, 1));
    auto objs = ObjectsOf(TrackOf(vip, 0));
    ASSERT_EQ(2u, objs.size());
    EXPECT_STREQ("second", objs[0]->ple_Name);  // kept in start order
    EXPECT_EQ(0, objs[0]->ple_Group);
    EXPECT_EQ(300, objs[0]->ple_EndZeit);
    // Both objects end well inside the VIP, so its length does not grow.
    EXPECT_EQ(100000, vip->pi_Length);
    // Each inserted object counts as one user of the source track.
    EXPECT_EQ(2, TrackOf(wave, 0)->si_Users);

    // Refusals, with and without messages; a first track beyond the VIP inserts nothing.
    EXPECT_EQ(nullptr, InsertProjektIntoVIP(wave, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 1, 1));
    // Track 2 does not exist in a VIP of two tracks. This refusal is silent, which is why the box
    // count below is 3 for five refused calls.
    EXPECT_EQ(nullptr, InsertProjektIntoVIP(vip, 0, 2, 0, 0, 0, nullptr, 0, nullptr, 1, 1));
    Global->sb_CurrentWave = nullptr;
    // The last argument turns messages off. The same call with 1 in the next line adds a box.
    EXPECT_EQ(nullptr, InsertProjektIntoVIP(vip, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 1, 0));
    EXPECT_EQ(nullptr, InsertProjektIntoVIP(vip, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 1, 1));
    Global->sb_CurrentWave = env.Make("Clip", kProjektWave, 1, 100);
    EXPECT_EQ(nullptr, InsertProjektIntoVIP(vip, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 1, 1));
    ASSERT_EQ(3u, env.user.boxes.size());
    EXPECT_EQ("This function is only available with virtual projects !", env.user.boxes[0].text);
    EXPECT_EQ("No active project!", env.user.boxes[1].text);
    EXPECT_EQ(0u, env.user.boxes[2].text.find("You cannot include the Clip into a VIP!"));
    // None of the refused calls may leave an object behind, so the two from the start are still
    // the only ones.
    EXPECT_EQ(2u, ObjectsOf(TrackOf(vip, 0)).size());
}

// The lowest free group number as a table of every number 0..59999 finds it.
uint16_t WholeTableFreeGroup() {
    // Numbers from 60000 up are ignored, as they lie outside the range that may be handed out.
    std::vector<bool> used(60000, false);
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v))
        for (ListNode* t = ListFirst(&FromNode<ProjektInfo>(v)->pi_Tracks); t; t = ListNext(t))
            for (PlayListEntry* o : ObjectsOf(FromNode<SampleInfo>(t)))
                if (o->ple_Group < 60000) used[o->ple_Group] = true;
    // Starts at 1, because 0 means an object without a group.
    for (uint16_t g = 1; g < 60000; ++g)
        if (!used[g]) return g;
    // 0 tells the caller that every number from 1 to 59999 is taken.
    return 0;
}

TEST(InsertProjekt, FreeGroupNumberIsTheWholeTableSearchsAnswer) {
    Env env;
    ProjektInfo* vips[2] = {env.Make("a.vip", kProjektVip, 2, 1000), env.Make("b.vip", kProjektVip, 1, 1000)};
    // A fixed seed makes a failing round come out the same on each run.
    std::mt19937 rng(7);
    // Frees the objects but keeps tracks and VIPs, so the rounds share one set of projects.
    auto clear = [&] {
        for (ProjektInfo* v : vips)
            for (ListNode* t = ListFirst(&v->pi_Tracks); t; t = ListNext(t))
                FreePlayList(&FromNode<SampleInfo>(t)->si_PlayList, &FromNode<SampleInfo>(t)->si_Objects);
    };
    // Spreads the numbers at random over tracks of both VIPs: a number is free only when no VIP in
    // the list uses it.
    auto add = [&](uint32_t group) {
        ProjektInfo* v = vips[rng() % 2];
        AddObject(TrackOf(v, int32_t(rng() % uint32_t(TrackCount(v)))), 0, 10, "o")->ple_Group = uint16_t(group);
    };
    // Dense runs from 0 or 1 across the few held on the stack and past them, a gap, numbers past
    // the table, shuffled random sets.
    for (int32_t dense : {0, 1, 2, 253, 254, 255, 256, 257, 300, 1000}) {
        // With 300 numbers from 0 the answer is 300, and from 1 it is 301. Without any number it
        // is 1 in both cases.
        for (uint32_t from : {0u, 1u}) {
            clear();
            for (uint32_t g = from; g < from + uint32_t(dense); ++g) add(g);
            EXPECT_EQ(WholeTableFreeGroup(), FreeGroupNumber()) << dense << " from " << from;
            // None of these may change the answer: two lie past the table, and dense + 5 leaves a
            // gap below it that still holds the lowest free number.
            add(60000), add(65535), add(uint32_t(dense) + 5);
            EXPECT_EQ(WholeTableFreeGroup(), FreeGroupNumber()) << dense << " from " << from << " with more";
        }
    }
    for (int32_t round = 0; round < 200; ++round) {
        clear();
        // Up to 399 objects over a range of 1 to 700 numbers give anything from heavy duplicates
        // to sparse sets.
        const uint32_t count = rng() % 400, range = 1 + rng() % 700;
        // About one number in four is drawn from all 16-bit values, so some fall past the table.
        for (uint32_t i = 0; i < count; ++i) add(rng() % 4 == 0 ? rng() % 65536 : rng() % range);
        EXPECT_EQ(WholeTableFreeGroup(), FreeGroupNumber()) << "round " << round;
    }
    clear();
}

TEST(InsertProjekt, FreeTrackAndRoomMaking) {
    Env env;
    ProjektInfo* vip = env.Make("v.vip", kProjektVip, 3, 100000);
    ProjektInfo* wave = env.Make("w", kProjektWave, 1, 1000);
    // The marked range is 0 to 1000, so every insertion below needs a span of 1000 values.
    wave->pi_RangeInfo.ri_Right = 1000;
    Global->sb_CurrentWave = wave;
    AddObject(TrackOf(vip, 0), 0, 5000, "busy");
    AddObject(TrackOf(vip, 1), 500, 600, "busy");
    // The first track whose span is free takes it.
    SampleInfo* out = nullptr;
    // The span 0 to 1000 meets the object at 0..5000 on track 0 and the one at 500..600 on track
    // 1, which leaves track 2.
    ASSERT_NE(nullptr, InsertProjektAtFreeTrack(vip, 0, 0, 0, 0, 0, nullptr, 0, &out));
    EXPECT_EQ(TrackOf(vip, 2), out);
    // None free from the start track on: behind the last object of the start track.
    PlayListEntry* behind = InsertProjektAtFreeTrack(vip, 100, 1, 0, 0, 0, nullptr, 0, &out);
    ASSERT_NE(nullptr, behind);
    EXPECT_EQ(TrackOf(vip, 1), out);
    // From 100 to 1100 track 1 is blocked by 500..600 and track 2 by the object just inserted. The
    // position asked for gives way to the end of the last object on track 1.
    EXPECT_EQ(600, behind->ple_StartZeit);

    // A taken span makes room with a new track; without a way to add one nothing is inserted.
    EXPECT_EQ(nullptr, InsertProjektIntoVIPTrack(vip, 0, 0, 0, 0, 0, nullptr, 1, 0, nullptr));
    // Stands in for the program's way to add a track. A negative index means in front of all
    // tracks, for which ListInsertAfter gets a null position.
    svc::edit::Patch().AddTrack = [](ProjektInfo* v, int32_t after) -> SampleInfo* {
        NewSampleParams p{};
        p.np_Length = 10;
        p.np_Bits = 16;
        p.np_Format = kSdkRam;
        // CreateSample does not put the track into the project's list here; the insertion below
        // does that and updates the count in pi_Mode.
        SampleInfo* si = CreateSample(v, &p, nullptr, 1);
        ListNode* at = after >= 0 ? AsNode(TrackOf(v, after)) : nullptr;
        ListInsertAfter(&v->pi_Tracks, AsNode(si), at, &v->pi_Mode);
        return si;
    };
    SampleInfo* first = TrackOf(vip, 0);
    ASSERT_NE(nullptr, InsertProjektIntoVIPTrack(vip, 0, 0, 0, 0, 0, nullptr, 1, 0, &out));
    kortest::ResetServices();
    // pi_Mode holds the number of tracks: three from the start and one made for the insertion.
    EXPECT_EQ(4, vip->pi_Mode);
    // The new track went in above, so the former first track is now the second and keeps its own
    // object.
    EXPECT_EQ(first, TrackOf(vip, 1));
    EXPECT_EQ(TrackOf(vip, 0), out);
}

// --- undo copies ---

// Everything a restore must give back, as comparable values.
using Snapshot = std::vector<std::tuple<std::string, int64_t, int64_t, int64_t, int64_t>>;
// Flattens a VIP into a list that can be compared with ==. An edit to a field that is not listed
// here goes unnoticed, so a test that changes another field has to add it.
Snapshot State(ProjektInfo* vip) {
    Snapshot s;
    s.emplace_back("length", vip->pi_Length, vip->pi_EditCount, vip->pi_Markers, vip->pi_Ranges);
    for (ListNode* m = ListFirst(&vip->pi_MarkerList); m; m = ListNext(m))
        s.emplace_back(FromNode<PlayListEntry>(m)->ple_Name, FromNode<PlayListEntry>(m)->ple_SourceStart, 0, 0, 0);
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        s.emplace_back(si->si_Name, si->si_Volume, si->si_Pan, si->si_Flags, si->si_Objects);
        for (PlayListEntry* o : ObjectsOf(si))
            s.emplace_back(o->ple_Name, o->ple_StartZeit, o->ple_EndZeit, o->ple_FadeIn, o->ple_Id);
        // The envelope number goes into each entry, so a point restored into the wrong envelope
        // counts as a difference.
        for (int32_t e = 0; e < 20; ++e)
            for (ListNode* p = ListFirst(&si->si_RubberBands[e].rb_Points); p; p = ListNext(p))
                s.emplace_back("point", e, FromNode<RubberListEntry>(p)->rle_Position,
                               FromNode<RubberListEntry>(p)->rle_Value, 0);
        s.emplace_back("pane", int64_t(si->si_Panes[0].pv_VisibleStart), si->si_Panes[0].pv_VisibleEnd, 0, 0);
    }
    return s;
}

// The tracks get the names T0 to T2, so that a test can tell which track stands where after a
// restore.
struct UndoEnv : Env {
    ProjektInfo* vip = Make("u.vip", kProjektVip, 3, 10000);
    UndoEnv() {
        for (int32_t t = 0; t < 3; ++t) std::snprintf(TrackOf(vip, t)->si_Name, 128, "T%d", t);
    }
    // Group 0 makes a new copy each time; with another number, a repeated call does not add a
    // further copy.
    ProjektInfo* Take(int32_t group = 0) { return CreateUndoProjekt(vip, 0, 0, group); }
};

// A copy is taken after each edit and a snapshot beside it, so states[i] is what the i-th copy
// must give back. Copy 0 is the newest.
TEST(UndoCopies, UndoAndRedoOverASequenceOfEditsGiveTheExactStates) {
    UndoEnv env;
    ProjektInfo* vip = env.vip;
    std::vector<Snapshot> states;
    env.Take();
    states.push_back(State(vip));

    AddObject(TrackOf(vip, 0), 0, 1000, "a")->ple_FadeIn = 10;
    AddPoint(TrackOf(vip, 0), 0, 100, 5000);
    env.Take();
    states.push_back(State(vip));

    PlayListEntry* b = AddObject(TrackOf(vip, 2), 500, 800, "b");
    TrackOf(vip, 1)->si_Volume = 1234;
    TrackOf(vip, 1)->si_Panes[0].pv_VisibleStart = 77;
    PlayListEntry* marker = CreatePlayListEntry("TEST", __LINE__);
    std::snprintf(marker->ple_Name, 128, "m1");
    marker->ple_SourceStart = marker->ple_SourceEnd = 300;
    ListPushBack(&vip->pi_MarkerList, AsNode(marker), &vip->pi_Markers);
    vip->pi_Length = 20000;
    ++vip->pi_EditCount;
    env.Take();
    states.push_back(State(vip));

    // Changes an object that the earlier copies also hold. If a copy shared entries with the VIP
    // and did not own its own, its saved state would change here too.
    b->ple_StartZeit = 600;
    b->ple_FadeIn = 33;
    FreeRubberList(&TrackOf(vip, 0)->si_RubberBands[0]);
    std::snprintf(TrackOf(vip, 0)->si_Name, 128, "renamed");
    env.Take();
    states.push_back(State(vip));
    ASSERT_EQ(4, vip->pi_UndoCount);
    EXPECT_NE(std::string::npos, std::string(GetUndoCopy(vip, 0)->pi_UndoName).find("Unknown\t"));

    // The newest copy equals the present state, so the first undo goes to states[2], and four
    // copies allow three undos. The fourth call only shows a message.
    for (int32_t i = 2; i >= 0; --i) {
        UndoProjekt(vip, 0);
        EXPECT_EQ(states[size_t(i)], State(vip)) << "undo to state " << i;
    }
    UndoProjekt(vip, 0);
    ASSERT_EQ(1u, env.user.boxes.size());
    EXPECT_EQ("No Undo available", env.user.boxes[0].text);
    for (int32_t i = 1; i <= 3; ++i) {
        RedoProjekt(vip);
        EXPECT_EQ(states[size_t(i)], State(vip)) << "redo to state " << i;
    }
    RedoProjekt(vip);
    EXPECT_EQ("No Redo available", env.user.boxes.back().text);

    // A copy taken after two undos drops the two newer copies first.
    UndoProjekt(vip, 0);
    UndoProjekt(vip, 0);
    env.Take();
    // Two undos put the VIP on copy 2. The copies 0 and 1 are dropped, the other two stay, and the
    // new one makes three.
    EXPECT_EQ(3, vip->pi_UndoCount);
    EXPECT_EQ(0, vip->pi_UndoIndex);
}

TEST(UndoCopies, CopiesKeepTheMarkedRangeItsHistoryAndTheEntriesInsideTheProject) {
    UndoEnv env;
    ProjektInfo* vip = env.vip;
    // The two ends of the range and of its first history entry are all different, so a mix-up
    // between them would show.
    vip->pi_RangeInfo.ri_Left = 100;
    vip->pi_RangeInfo.ri_Right = 200;
    vip->pi_RangeHistory[0].ri_Left = 5;
    vip->pi_RangeHistory[0].ri_Right = 50;
    // Entries stand at their source positions; one beyond the project's length is not copied.
    for (int32_t at : {300, 20000}) {
        PlayListEntry* m = CreatePlayListEntry("TEST", __LINE__);
        m->ple_SourceStart = m->ple_SourceEnd = at;
        ListPushBack(&vip->pi_MarkerList, AsNode(m), &vip->pi_Markers);
    }
    ProjektInfo* copy = env.Take();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(200, copy->pi_RangeInfo.ri_Right);
    EXPECT_EQ(50, copy->pi_RangeHistory[0].ri_Right);
    // The project is 10000 long, so the entry at 20000 stays out and only the one at 300 is
    // copied.
    ASSERT_EQ(1, copy->pi_Markers);
    EXPECT_EQ(300, FromNode<PlayListEntry>(ListFirst(&copy->pi_MarkerList))->ple_SourceStart);

    // The view keeps the shown copy in step; a VIP that shows a wave project gets both back.
    vip->pi_RangeHistory[1].ri_Right = 77;
    StoreViewInUndoCopy(vip);
    // Written into the existing copy; no new one was taken.
    EXPECT_EQ(77, copy->pi_RangeHistory[1].ri_Right);
    // A second copy is needed, since undo goes from the newest copy to the one before it.
    env.Take();
    vip->pi_State |= kPsVipView;
    // Cleared, so that the values checked after the undo can only come from the copy.
    vip->pi_RangeInfo = MarkedRange{};
    std::memset(vip->pi_RangeHistory, 0, sizeof vip->pi_RangeHistory);
    UndoProjekt(vip, 0);
    EXPECT_EQ(100, vip->pi_RangeInfo.ri_Left);
    EXPECT_EQ(5, vip->pi_RangeHistory[0].ri_Left);
    // The 77 reached the copy only through StoreViewInUndoCopy.
    EXPECT_EQ(77, vip->pi_RangeHistory[1].ri_Right);
}

// Ten copies are the limit. Index 0 is the newest, so the oldest of ten is found at index 9.
TEST(UndoCopies, LevelLimitKeptCopyAndGroups) {
    UndoEnv env;
    ProjektInfo* vip = env.vip;
    ProjektInfo* oldest = env.Take();
    ProjektInfo* second = env.Take();
    for (int32_t i = 0; i < 8; ++i) env.Take();
    ASSERT_EQ(10, vip->pi_UndoCount);
    env.Take();
    EXPECT_EQ(10, vip->pi_UndoCount);
    // The eleventh copy pushed out the oldest, whose pointer is dead from here on, and second
    // moved to the last place.
    EXPECT_EQ(second, GetUndoCopy(vip, 9));  // the oldest went
    (void)oldest;

    // A copy marked to be kept is passed over when room is needed, so the next older candidate, at
    // index 8, goes instead.
    second->pi_UndoKeep = 1;
    ProjektInfo* third = GetUndoCopy(vip, 8);
    env.Take();
    EXPECT_EQ(10, vip->pi_UndoCount);
    EXPECT_EQ(second, GetUndoCopy(vip, 9));  // kept; the one before it went
    EXPECT_NE(third, GetUndoCopy(vip, 8));

    DeleteAllUndoCopies(vip);
    env.Take(7);
    env.Take(7);
    // Two takes in group 7 leave one copy; the take in group 8 afterwards starts a second.
    EXPECT_EQ(1, vip->pi_UndoCount);
    env.Take(8);
    EXPECT_EQ(2, vip->pi_UndoCount);
    ClearUndoList(vip, 0, 0);
    EXPECT_EQ(1, vip->pi_UndoCount);

    vip->pi_State |= kPsNoUndo;
    // With this state bit set no copy is made, and callers get null.
    EXPECT_EQ(nullptr, env.Take());
}

TEST(UndoCopies, RestoreGivesBackTheTrackListAsItWasSaved) {
    UndoEnv env;
    ProjektInfo* vip = env.vip;
    // The pointers are kept because the restore has to bring back the same track objects in the
    // same order, not equal new ones.
    std::vector<SampleInfo*> saved = {TrackOf(vip, 0), TrackOf(vip, 1), TrackOf(vip, 2)};
    AddObject(saved[0], 0, 100, "x");
    env.Take();
    const Snapshot before = State(vip);

    // A track inserted at the top after the copy: undo removes that one, not the first.
    NewSampleParams p{};
    p.np_Length = 10;
    p.np_Bits = 16;
    // Takes the format of an existing track so that the new one fits the project.
    p.np_Format = saved[0]->si_Format;
    SampleInfo* added = CreateSample(vip, &p, nullptr, 1);
    ASSERT_NE(nullptr, added);
    ListPushFront(&vip->pi_Tracks, AsNode(added), &vip->pi_Mode);
    // Saves the state with four tracks, so that the undo has a copy to leave and the redo one to
    // return to.
    env.Take();
    UndoProjekt(vip, 0);
    EXPECT_EQ(1, vip->pi_UndoIndex);
    ASSERT_EQ(3, vip->pi_Mode);
    for (int32_t t = 0; t < 3; ++t) EXPECT_EQ(saved[size_t(t)], TrackOf(vip, t));
    EXPECT_EQ(before, State(vip));

    // Redo gives the four tracks again; a copy with more tracks than the VIP appends them.
    RedoProjekt(vip);
    EXPECT_EQ(4, vip->pi_Mode);
    // The track added at the top is back at index 0, so T0 is again the second.
    EXPECT_STREQ("T0", TrackOf(vip, 1)->si_Name);
}

} // namespace

// The real-time block of a track copied for an undo step: every setting of the source, while
// the destination keeps its own buffers, tables, graphs, sends, chains and published sets.
TEST(UndoCopies, CopiedTrackSettingsKeepTheDestinationsOwnRealTimeParts) {
    // Plain byte buffers filled with random bits serve as two tracks, so that a setting the copy
    // forgets differs almost surely. No constructor runs, and pointers inside are meaningless: the
    // copy must not follow any that is not set below.
    std::vector<uint8_t> a(sizeof(SampleInfo)), b(sizeof(SampleInfo));
    std::mt19937 random(7);
    for (uint8_t& x : a) x = uint8_t(random());
    for (uint8_t& x : b) x = uint8_t(random());
    auto* from = reinterpret_cast<SampleInfo*>(a.data());
    auto* to = reinterpret_cast<SampleInfo*>(b.data());
    // Parts whose difference makes the copy act (routes cloned, sets retired) stay out.
    for (SampleInfo* si : {from, to}) {
        si->si_Rt.tr_Routes = nullptr;
        si->si_Rt.tr_PlayOrder = nullptr;
        si->si_Rt.tr_PlayEq = nullptr;
    }
    std::vector<StripState> strips[2] = {std::vector<StripState>(kTrackStripStates), std::vector<StripState>(kTrackStripStates)};
    for (auto& table : strips)
        for (StripState& state : table)
            for (int32_t& w : state.ss_Words) w = int32_t(random());
    // The strip tables hang on pointers outside the compared block, so both tracks need real ones
    // before the copy writes through them.
    from->si_StripStates = strips[0].data();
    to->si_StripStates = strips[1].data();
    // What the copy must give: the block as the source has it, with the kept parts put back.
    TrackRtBlock want = from->si_Rt;
    // A reference to the destination's live block, so the parts to keep have to be read from it
    // before the copy runs.
    const TrackRtBlock& own = to->si_Rt;
    want.tr_Sends = own.tr_Sends;
    want.tr_Chains = own.tr_Chains;
    want.tr_ChainCount = own.tr_ChainCount;
    want.tr_Dynamics.distortionTable = own.tr_Dynamics.distortionTable;
    want.tr_Echo.el_Buffer = own.tr_Echo.el_Buffer;
    want.tr_Echo.el_BufferBytes = own.tr_Echo.el_BufferBytes;
    want.tr_Echo.el_DelaySamples = own.tr_Echo.el_DelaySamples;
    want.tr_Echo.el_Position = own.tr_Echo.el_Position;
    want.tr_Reverb.ep_Buffer = own.tr_Reverb.ep_Buffer;
    want.tr_Reverb.ep_TotalLength = own.tr_Reverb.ep_TotalLength;
    want.tr_PreGraph = own.tr_PreGraph;
    want.tr_PostGraph = own.tr_PostGraph;
    want.tr_VstTable = own.tr_VstTable;
    want.tr_EqTaken = own.tr_EqTaken;
    CopyBasicTrackSettings(from, to, 0);
    EXPECT_EQ(std::memcmp(&want, &to->si_Rt, sizeof want), 0);
    // The pointer must be the old one while the contents are the source's. Taking over the pointer
    // would leave two tracks with one table.
    EXPECT_EQ(to->si_StripStates, strips[1].data()) << "copied into the destination's own";
    EXPECT_EQ(std::memcmp(strips[0].data(), strips[1].data(), sizeof(StripState) * kTrackStripStates), 0);
}

// An envelope as a copy sees it, field by field (no padding): its settings, its recording
// state and its points.
std::vector<int64_t> BandWords(RubberBand& b) {
    // The order matters: the reference copy reads places 10 to 14 as the recording state, and
    // place 0 is the point count.
    std::vector<int64_t> w = {b.rb_Count, b.rb_Flags, b.rb_Colour, b.rb_Controller, b.rb_Channel, b.rb_EmptyValue,
                              b.rb_PluginSlot, b.rb_Parameter, b.rb_PluginId, b.rb_LastSent, b.rb_LastValue,
                              b.rb_LastPosition, b.rb_ScratchA, b.rb_ScratchB, b.rb_Changes,
                              b.rb_Template.mt_Length, b.rb_Template.mt_ValueIndex, b.rb_Template.mt_Flags};
    for (char c : b.rb_Name) w.push_back(c);
    for (uint8_t c : b.rb_Template.mt_Bytes) w.push_back(c);
    for (ListNode* n = ListFirst(&b.rb_Points); n; n = ListNext(n)) {
        const RubberListEntry* r = FromNode<RubberListEntry>(n);
        int64_t norm = 0;
        static_assert(sizeof r->rle_Norm == sizeof norm);
        // Taken as raw bits, so that the comparison is exact for any value, even one that is not
        // equal to itself.
        std::memcpy(&norm, &r->rle_Norm, sizeof norm);
        // Seven words for each point, always at the end, which lets the comparison below cut off
        // the points by count.
        w.insert(w.end(), {r->rle_Position, r->rle_Value, r->rle_Flags, r->rle_GrabFlags, norm, r->rle_Word1, r->rle_Word2});
    }
    return w;
}

// The field-by-field copy the undo copies made before they copied the settings as one run:
// the reference for every envelope taken into a copy and given back by a restore.
void ReferenceBandCopy(const RubberBand& f, std::vector<int64_t>& t) {
    // Starts from an empty band, puts the destination's five recording words back from t and takes
    // the rest from f. The result has no points; the caller adds them.
    RubberBand band{};
    // The list must be set up before BandWords walks it, even with no points in it.
    ListInitUnlocked(&band.rb_Points, &band.rb_Count);
    band.rb_LastValue = int32_t(t[10]);
    band.rb_LastPosition = int32_t(t[11]);
    band.rb_ScratchA = int32_t(t[12]);
    band.rb_ScratchB = int32_t(t[13]);
    band.rb_Changes = int32_t(t[14]);
    band.rb_Flags = f.rb_Flags;
    band.rb_Colour = f.rb_Colour;
    band.rb_Controller = f.rb_Controller;
    band.rb_Channel = f.rb_Channel;
    band.rb_EmptyValue = f.rb_EmptyValue;
    std::memcpy(band.rb_Name, f.rb_Name, sizeof band.rb_Name);
    band.rb_Template = f.rb_Template;
    band.rb_PluginSlot = f.rb_PluginSlot;
    band.rb_Parameter = f.rb_Parameter;
    band.rb_PluginId = f.rb_PluginId;
    band.rb_LastSent = f.rb_LastSent;
    t = BandWords(band);
}

// Every envelope of every track, settings and recording state scrambled, some with points: the
// copy takes the settings and points and keeps its own recording state, and so does the VIP
// when the copy is given back after both were changed.
TEST(UndoCopies, EnvelopesCopyAndRestoreAsTheFieldByFieldCopyDid) {
    UndoEnv env;
    ProjektInfo* vip = env.vip;
    std::mt19937 random(11);
    // Fills all settings and recording words but leaves the point list and its count alone, since
    // a random count or link would break the list.
    auto scramble = [&](RubberBand& b) {
        b.rb_Flags = uint32_t(random());
        for (int32_t* v : {&b.rb_Colour, &b.rb_Controller, &b.rb_Channel, &b.rb_EmptyValue, &b.rb_PluginSlot,
                           &b.rb_Parameter, &b.rb_PluginId, &b.rb_LastSent, &b.rb_LastValue, &b.rb_LastPosition,
                           &b.rb_ScratchA, &b.rb_ScratchB, &b.rb_Changes, &b.rb_Template.mt_Length,
                           &b.rb_Template.mt_ValueIndex})
            *v = int32_t(random());
        b.rb_Template.mt_Flags = uint32_t(random());
        for (char& c : b.rb_Name) c = char(random());
        for (uint8_t& c : b.rb_Template.mt_Bytes) c = uint8_t(random());
    };
    auto scrambleAll = [&] {
        for (int32_t t = 0; t < 3; ++t)
            for (int32_t e = 0; e < 20; ++e) {
                RubberBand& b = TrackOf(vip, t)->si_RubberBands[e];
                scramble(b);
                FreeRubberList(&b);
                // Gives each envelope 0 to 2 points, so empty envelopes are covered as well.
                for (uint32_t n = random() % 3; n > 0; --n) AddPoint(TrackOf(vip, t), e, int32_t(random() % 9000), int32_t(random()));
            }
    };
    // One entry for each envelope, track after track in list order, which is the order the
    // reference below counts on.
    auto words = [](ProjektInfo* pi) {
        std::vector<std::vector<int64_t>> w;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            for (RubberBand& b : FromNode<SampleInfo>(t)->si_RubberBands) w.push_back(BandWords(b));
        return w;
    };
    // The copies a reference copy of `from` onto `to` gives (points taken over whole).
    auto reference = [](ProjektInfo* from, std::vector<std::vector<int64_t>> to) {
        size_t i = 0;
        for (ListNode* t = ListFirst(&from->pi_Tracks); t; t = ListNext(t))
            for (RubberBand& b : FromNode<SampleInfo>(t)->si_RubberBands) {
                std::vector<int64_t>& want = to[i++];
                ReferenceBandCopy(b, want);
                const std::vector<int64_t> source = BandWords(b);
                want[0] = source[0];
                // Appends the points from the tail of the source's words: two points are the last
                // 14 words. The count in place 0 is set to match.
                want.insert(want.end(), source.end() - 7 * source[0], source.end());
            }
        return to;
    };

    scrambleAll();
    // A fresh copy's tracks hold what a new track holds before the copy.
    std::vector<std::vector<int64_t>> fresh;
    {
        // A track made the same way shows the recording state that a new copy's tracks start with.
        // It is read once for each of the three tracks and then deleted.
        NewSampleParams p{};
        p.np_Bits = 16;
        p.np_Format = kSdkRam;
        SampleInfo* blank = CreateSample(nullptr, &p, nullptr, 1);
        ASSERT_NE(nullptr, blank);
        for (int32_t t = 0; t < 3; ++t)
            for (RubberBand& b : blank->si_RubberBands) fresh.push_back(BandWords(b));
        DeleteSample(nullptr, blank);
    }
    // Worked out from the fresh words, because a copy takes the settings and points but not the
    // VIP's recording state.
    const auto taken = reference(vip, fresh);
    ProjektInfo* copy = env.Take();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(taken, words(copy));

    // New random contents in every envelope, so the restore has something to overwrite everywhere.
    scrambleAll();
    env.Take();
    // Has to be worked out before the undo: the VIP keeps the recording state it has now, and the
    // undo changes the rest.
    const auto restored = reference(copy, words(vip));
    UndoProjekt(vip, 0);
    EXPECT_EQ(restored, words(vip));
}

// Strip states never written read as unassigned entries (the index, then zeros): a copy from a
// track without them makes the destination's so, between two such tracks none are made, and a
// copy of written ones gives the destination a table of its own.
TEST(UndoCopies, StripStatesCopyAsTheyRead) {
    // Zeroed memory without a constructor, so each track starts with no strip table. It is
    // released with free, so the tables must be released separately before that.
    auto fresh = [] { return static_cast<SampleInfo*>(std::calloc(1, sizeof(SampleInfo))); };
    SampleInfo* written = fresh();
    SampleInfo* cleared = fresh();
    SampleInfo* none = fresh();
    SampleInfo* empty = fresh();
    for (int32_t i = 0; i < kTrackStripStates; ++i) {
        // A track without a table can still be read: entry 5 shows 5 in its first word and zeros
        // in the other seven.
        const StripState& s = TrackStripStates(none)[i];
        ASSERT_EQ(s.ss_Words[0], i);
        for (int32_t k = 1; k < 8; ++k) ASSERT_EQ(s.ss_Words[k], 0);
        ASSERT_TRUE(IsUnassignedStripState(s, i));
    }
    // The first call creates the table and the second returns the same one, so both changes end up
    // in it.
    MakeTrackStripStates(written)[3].ss_Words[1] = 42;
    MakeTrackStripStates(written)[99].ss_Words[7] = -1;
    MakeTrackStripStates(cleared)[5].ss_Words[2] = 9;

    CopyBasicTrackSettings(none, empty, 0);
    // Copying nothing onto nothing must not create a table.
    EXPECT_EQ(empty->si_StripStates, nullptr);
    CopyBasicTrackSettings(none, cleared, 0);
    // The 9 in entry 5 must be gone: the destination now reads like a track that never had a
    // table.
    EXPECT_EQ(std::memcmp(TrackStripStates(cleared), TrackStripStates(none), sizeof(StripState) * kTrackStripStates), 0);
    CopyBasicTrackSettings(written, empty, 0);
    ASSERT_NE(empty->si_StripStates, nullptr);
    // Equal contents in separate memory; with a shared table the loop below would free it twice.
    EXPECT_NE(empty->si_StripStates, written->si_StripStates);
    EXPECT_EQ(std::memcmp(TrackStripStates(empty), TrackStripStates(written), sizeof(StripState) * kTrackStripStates), 0);
    EXPECT_EQ(TrackStripStates(empty)[3].ss_Words[1], 42);
    for (SampleInfo* si : {written, cleared, none, empty}) {
        FreeTrackStripStates(si);
        std::free(si);
    }
}
