// Recording into a VIP through StartRecord and StopRecord on the stepped virtual device: armed
// tracks get take projects named after their take file names, the takes become objects on their
// tracks, the take files hold the ramp (read by sox and libsndfile); continued takes append,
// discarded takes are cut back or deleted; punch windows at buffer boundaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileNames.h"
#include "core/SampleFile.h"
#include "core/PlayListEntry.h"
#include "core/ProjektLifecycle.h"
#include "core/RecordWords.h"
#include "core/RangeLists.h"
#include "core/UndoCopies.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SettingsService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "record/InputMonitoring.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "record/RecordEncoder.h"
#include "record/RecordFixture.h"
#include "record/RecordMarkers.h"
#include "record/RecordTakes.h"

namespace {

using rectest::ExpectedTake;
using rectest::HaveTool;
using rectest::Shell;
using rectest::WavData;

// Builds a VIP with armed tracks, records into it through StartRecord, StepBuffers and StopRecord,
// then checks the objects on the tracks and the bytes of the WAV files. StepBuffers moves the
// virtual device by one buffer and runs StepRecording until that buffer is handled, so positions
// come out as exact multiples of kFrames. The fixture replaces the settings service and resets the
// shared globals before a test; afterwards it stops a running recording before it deletes the
// projects. PunchTest adds a running playback thread and markers for the punch window. Settings
// that the fixture does not reset have to be put back by the test that changes them.
constexpr int32_t kFrames = 4096;  // the fixture's buffer frames

// The entries still belong to the track's list, so the pointers are valid only as long as the VIP
// and its objects are.
std::vector<PlayListEntry*> ObjectsOf(SampleInfo* track) {
    std::vector<PlayListEntry*> out;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) out.push_back(FromNode<PlayListEntry>(n));
    return out;
}

class RecordTakeTest : public rectest::RecordFixture {
protected:
    // The base setup runs first and the service is patched on top of it. The patched keys fix the
    // record buffer at kFrames and the buffer count at 4; any other key gets the caller's own
    // fallback.
    void SetUp() override {
        RecordFixture::SetUp();
        svc::settings::Patch().IniGetInt = [](const char*, const char* key, int32_t fallback) -> int32_t {
            const std::string k = key;
            if (k == "RecordTransferBuffer" || k == "StudioBuffer") return kFrames;
            if (k == "RecordBufferNumber") return 4;
            if (k == "RecordWhilePlayOffset") return offset_;
            return fallback;
        };
        // Punch recording, live input and float takes start switched off, and the name and number
        // globals are emptied, so that no test inherits the take naming of the one before.
        PlaySettings.Flags &= ~(kRfPunch | kRfLiveInput | 0x200u | kRfFloatTakes);
        IoSettings.Flags4 &= ~0x10000000u;
        TakeNameText[0] = 0;
        GlobalTakeNumber = 0;
        RecordFolder[0] = 0;
        offset_ = 0;
    }
    void TearDown() override {
        // An assertion may have left a test in mid-recording, so the recording is stopped before
        // its projects go. The VIPs in the play list are deleted before the wave projects because
        // their objects play the takes. Both loops fetch the first node anew each time, since one
        // deletion may remove more than one project.
        if (GetRecordingProject()) StopRecord(GetRecordingProject(), 0);
        while (Global && ListFirst(&Global->sb_PLProjektList)) DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList)));
        while (Global && ListFirst(&Global->sb_ProjektList)) DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList)));
        RecordFixture::TearDown();
    }

    // A VIP with stereo tracks named Guitar, Bass, ...; input kinds per track.
    ProjektInfo* MakeVip(const std::vector<int32_t>& inputs, int32_t rate = 44100) {
        // One track is made per entry of inputs, and 0 leaves a track unarmed. The result is null
        // when the project cannot be created.
        char name[kMaxPath] = "song.VIP", folder[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", folder_.c_str());
        NewProjectParams np{};
        np.np_Length = rate * 60;
        np.np_Bits = 16;
        np.np_Format = kSdkRam;
        np.np_Tracks = int32_t(inputs.size());
        np.np_Name = name;
        np.np_Folder = folder;
        np.np_Kind = kProjektVip;
        np.np_Rate = rate;
        np.np_VipType = 4;
        ProjektInfo* vip = CreateProjekt(&np);
        if (!vip) return nullptr;
        vip->pi_Length = rate * 60;
        // Without automatic fades the objects' edges fall exactly on the recorded positions.
        vip->pi_AutoFades = 0;
        // Left equal to right is a cursor, not a range. At 0, the recording starts at the
        // beginning of the VIP.
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        vip->pi_RangeInfo.ri_StartChannel = vip->pi_RangeInfo.ri_EndChannel = -1;
        static const char* const kNames[] = {"Guitar", "Bass", "Drums", "Keys"};
        for (size_t i = 0; i < inputs.size(); ++i) {
            SampleInfo* t = TrackAt(vip, int32_t(i));
            // The track carries a full path ending in .HDP, from which the take's file names are
            // made: Guitar.HDP goes with Guitar.WAV, or GuitarM.WAV for a mono take. Names repeat
            // after four tracks.
            std::snprintf(t->si_TakeName, sizeof t->si_TakeName, "%s%s.HDP", folder_.c_str(), kNames[i % 4]);
            t->si_TrackSettings[kTsInputMode] = inputs[i];
            t->si_TrackSettings[kTsRecordDevice] = 0;
            if (inputs[i]) t->si_Flags |= kTrackArmed;
        }
        return vip;
    }

    // Steps the device by whole buffers through the program's housekeeping step.
    bool StepBuffers(int32_t buffers) {
        RecordUnit* u = &RecordUnits[0];
        for (int32_t i = 0; i < buffers && GetRecordingProject(); ++i) {
            // The number is read before the step, so the wait cannot miss a buffer that is handled
            // quickly. A recording that ends by itself also ends the wait and counts as success,
            // so a caller may ask for more buffers than will be recorded. False means that the
            // wait ran out.
            const int32_t want = u->ru_NextSequence;
            plat::VirtualStep(kFrames);
            if (!kortest::WaitUntil([&] { return u->ru_NextSequence > want || !GetRecordingProject(); },
                                    [] { StepRecording(0); }))
                return false;
        }
        return true;
    }
    // When stepping fails, the recording is left running and TearDown stops it.
    bool Record(ProjektInfo* vip, int32_t buffers, int32_t rate = 44100) {
        if (!StartRecord(vip, rate, 0, 0, 0)) return false;
        if (!StepBuffers(buffers)) return false;
        return StopRecord(vip, 0) == 1;
    }
    std::string Wav(const char* name) { return folder_ + name; }

    // Static, because the settings lambda has no captures. It is read at each query, so a test can
    // set it after SetUp.
    static inline int32_t offset_ = 0;
};

// Reads the take back through sox and libsndfile and compares it with the expected bytes.
void ExpectToolsRead(const std::string& path, int64_t frames, const std::vector<uint8_t>& expect) {
    // A failed ASSERT here leaves this helper only; the calling test runs on.
    ASSERT_TRUE(HaveTool("sox") && HaveTool("sndfile-info")) << "sox and sndfile-programs are needed";
    EXPECT_EQ(std::atoll(Shell("soxi -s '" + path + "'").c_str()), frames);
    EXPECT_NE(Shell("sndfile-info '" + path + "'").find("Frames      : " + std::to_string(frames)), std::string::npos);
    const std::string raw = Shell("sox '" + path + "' -t raw -");
    EXPECT_TRUE(std::vector<uint8_t>(raw.begin(), raw.end()) == expect) << path;
}

// A left and a right input share one record unit but give two mono files, with channel 0 for the
// first track and channel 1 for the second. The end position is exclusive, so five buffers from 0
// end at 5 * 4096 = 20480. Both objects are called Take1 because the number counts recordings, not
// files.
TEST_F(RecordTakeTest, TwoArmedTracksRecordTakesThatBecomeNamedObjects) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputLeftOnly, kInputRightOnly, 0});
    ASSERT_NE(vip, nullptr);
    ASSERT_TRUE(Record(vip, 5));

    // Left and right of one unit: two mono takes named after their tracks.
    const int64_t frames = 5 * kFrames;
    ExpectToolsRead(Wav("GuitarM.WAV"), frames, ExpectedTake(frames, {0}, 16, false));
    ExpectToolsRead(Wav("BassM.WAV"), frames, ExpectedTake(frames, {1}, 16, false));
    for (int32_t t = 0; t < 2; ++t) {
        const std::vector<PlayListEntry*> objects = ObjectsOf(TrackAt(vip, t));
        ASSERT_EQ(objects.size(), 1u) << t;
        EXPECT_STREQ(objects[0]->ple_Name, "Take1");
        EXPECT_EQ(objects[0]->ple_StartZeit, 0);
        EXPECT_EQ(objects[0]->ple_EndZeit, frames);
        EXPECT_EQ(objects[0]->ple_SourceStart, 0);
        // The marks of a running take must be gone from the objects once the recording has
        // stopped.
        EXPECT_EQ(objects[0]->ple_TakeFlags & (kTakeRecording | kTakeEdited), 0u);
    }
    EXPECT_TRUE(ObjectsOf(TrackAt(vip, 2)).empty());
    // One group for the takes of one recording.
    EXPECT_NE(ObjectsOf(TrackAt(vip, 0))[0]->ple_Group, 0);
    EXPECT_EQ(ObjectsOf(TrackAt(vip, 0))[0]->ple_Group, ObjectsOf(TrackAt(vip, 1))[0]->ple_Group);
    EXPECT_EQ(GetRecordingProject(), nullptr);
    EXPECT_EQ(GetProjectRecordingMark(vip), 0);
    EXPECT_EQ(vip->pi_Flags & kPfDeleteSampleFiles, 0u);
}

// A number of -1 only reads, -2 counts on by one, and 0 or more is written in place of the digits.
// Text behind the digits stays (a12b becomes a7b) and leading zeros go (Take_07 becomes Take_8). A
// name without digits gives -1 and is not changed. A number too large for 32 bits reads as
// INT32_MAX.
TEST(TakeNames, TrailingNumbersAreReadAndReplacedWithinTheBuffer) {
    struct Case {
        const char* text;
        int32_t number;
        int32_t result;
        const char* after;
    } const cases[] = {
        {"Verse 3", -1, 3, "Verse 3"},   {"Verse 3", -2, 4, "Verse 4"},  {"a12b", 7, 7, "a7b"},
        {"Take_07", -2, 8, "Take_8"},    {"Guitar", -2, -1, "Guitar"},   {"9", 123456, 123456, "1234"},
        {"x99999999999", -1, INT32_MAX, "x99999999999"},
    };
    for (const Case& c : cases) {
        char text[5 + 8] = {};
        // Short results are tried with a stated size of 5, although the array has 13 bytes.
        // Writing 123456 over "9" must then stop at "1234" and the terminator, while the return
        // value is still the full number.
        const size_t size = std::string(c.after).size() < 5 ? 5 : sizeof text;
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(ReplaceTrailingNumber(text, size, c.number), c.result) << c.text;
        EXPECT_STREQ(text, c.after) << c.text;
    }
}

// The marker Take4 makes 5 the project's next number. A name without digits gets that number:
// Guitar becomes Guitar5. A name with digits keeps to its own count, raised by one only when
// advance is set, and loses leading zeros and whatever follows the digits: "Take_07 old" becomes
// Take_7. Without a project, counting starts at 1.
TEST_F(RecordTakeTest, TheTakeNameFollowsItsOwnNumberOrTheProjectsHighestTake) {
    ProjektInfo* vip = MakeVip({kInputStereo});
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(NewCursorEntry(vip, CursorRequest{100, "Take4", 1}), nullptr);
    struct Case {
        const char* name;
        int32_t advance;
        const char* after;
    } const cases[] = {
        {"", 0, "Take5"},          {"Take_07", 1, "Take_8"},    {"Take_07 old", 0, "Take_7"},
        {"Guitar", 0, "Guitar5"},  {"Solo 2", 1, "Solo 3"},     {"My Take", 1, "My Take5"},
    };
    for (const Case& c : cases) {
        std::snprintf(TakeNameText, sizeof TakeNameText, "%s", c.name);
        NextTakeName(vip, c.advance);
        EXPECT_STREQ(TakeNameText, c.after) << '"' << c.name << '"';
    }
    TakeNameText[0] = 0;
    NextTakeName(nullptr, 0);
    EXPECT_STREQ(TakeNameText, "Take1");
    TakeNameText[0] = 0;
}

// Markers set while recording land in the VIP at the recorded position and in both takes at
// their length; a typed name with a number counts on from it, the edit offers the next one.
TEST_F(RecordTakeTest, RecordMarkersGoIntoTheVipAndEveryTakeOfTheUnit) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputLeftOnly, kInputRightOnly});
    ASSERT_NE(vip, nullptr);
    // The cursor at 1000 tells the two positions apart: after two buffers the VIP marker lies at
    // 1000 + 8192 = 9192, the take markers at 8192.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 1000;
    char name[64], next[32];
    RecordUnit* u = &RecordUnits[0];
    EXPECT_EQ(SetRecordMarker(u, "x", name, sizeof name, next, sizeof next), 0) << "not recording";
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    ASSERT_TRUE(StepBuffers(2));
    // A typed number is taken as the last one used, so "Verse 3" is stored as "Verse 4".
    ASSERT_EQ(SetRecordMarker(u, "Verse 3", name, sizeof name, next, sizeof next), 1);
    EXPECT_STREQ(name, "Verse 4");
    EXPECT_STREQ(next, "Marker 4");
    // Returns the first marker with exactly this label, or null.
    auto find = [](ProjektInfo* pi, const char* label) -> PlayListEntry* {
        for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
            if (!std::strcmp(FromNode<PlayListEntry>(n)->ple_Name, label)) return FromNode<PlayListEntry>(n);
        return nullptr;
    };
    PlayListEntry* m = find(vip, "Verse 4");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ple_SourceStart, 1000 + 2 * kFrames);
    for (int32_t s = 0; s < 2; ++s) {
        PlayListEntry* t = find(u->ru_TakeProject[s], "Verse 4");
        ASSERT_NE(t, nullptr) << s;
        EXPECT_EQ(t->ple_SourceStart, 2 * kFrames);
    }
    // Renaming changes the existing entries in the VIP and the takes, so m stays valid and shows
    // the new text.
    RenameRecordMarker(u, "Chorus");
    EXPECT_STREQ(m->ple_Name, "Chorus");
    EXPECT_NE(find(u->ru_TakeProject[1], "Chorus"), nullptr);
    // An empty text still gives a marker, named by number alone, and a name without digits gets
    // the next number: Bridge becomes "Bridge 5".
    ASSERT_EQ(SetRecordMarker(u, "", name, sizeof name, next, sizeof next), 1);
    EXPECT_STREQ(name, "4 R");
    ASSERT_EQ(SetRecordMarker(u, "Bridge", name, sizeof name, next, sizeof next), 1);
    EXPECT_STREQ(name, "Bridge 5");
    ASSERT_TRUE(StopRecord(vip, 0));
}

// Three recordings go into one file. The second must append, so the take project stays the same,
// the old bytes are unchanged, and the new object reads from frame 3 * 4096 = 12288 on. The third
// is discarded, so the file returns to five buffers and the take project stays open, because two
// objects still play it.
TEST_F(RecordTakeTest, ASecondRecordingContinuesTheTakeAndDiscardCutsItBack) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    ASSERT_TRUE(Record(vip, 3));
    ProjektInfo* take = FindProjectInLists(nullptr, 1, 0, Wav("Guitar.HDP").c_str());
    ASSERT_NE(take, nullptr);
    const std::vector<uint8_t> first = WavData(Wav("Guitar.WAV"));
    ASSERT_EQ(first.size(), size_t(3 * kFrames) * 4);

    // The cursor behind the first take: the second take follows it in the same file.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 3 * kFrames;
    ASSERT_TRUE(Record(vip, 2));
    EXPECT_EQ(FindProjectInLists(nullptr, 1, 0, Wav("Guitar.HDP").c_str()), take);
    const std::vector<uint8_t> both = WavData(Wav("Guitar.WAV"));
    ASSERT_EQ(both.size(), size_t(5 * kFrames) * 4);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin()));
    std::vector<PlayListEntry*> objects = ObjectsOf(FirstTrack(vip));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_STREQ(objects[1]->ple_Name, "Take2");
    EXPECT_EQ(objects[1]->ple_StartZeit, 3 * kFrames);
    EXPECT_EQ(objects[1]->ple_SourceStart, 3 * kFrames);
    EXPECT_EQ(objects[1]->ple_EndZeit, 5 * kFrames);

    // Discarded: the file is cut back to what it held, the object goes.
    svc::recordwindows::Patch().AskKeepRecording = [](ProjektInfo*) { return 0; };
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 5 * kFrames;
    ASSERT_TRUE(Record(vip, 2));
    EXPECT_EQ(WavData(Wav("Guitar.WAV")).size(), size_t(5 * kFrames) * 4);
    EXPECT_EQ(std::atoll(Shell("soxi -s '" + Wav("Guitar.WAV") + "'").c_str()), 5 * kFrames);
    EXPECT_EQ(ObjectsOf(FirstTrack(vip)).size(), 2u);
    EXPECT_TRUE(IsOpenWaveProjekt(take));
}

// This take held nothing before the recording, so discarding it removes the project, the wave file
// and the object instead of cutting the file back.
TEST_F(RecordTakeTest, ADiscardedNewTakeIsDeletedWithItsFiles) {
    UseVirtualDevice(44100);
    svc::recordwindows::Patch().AskKeepRecording = [](ProjektInfo*) { return 0; };
    ProjektInfo* vip = MakeVip({kInputMonoSum});
    ASSERT_TRUE(Record(vip, 2));
    EXPECT_EQ(FindProjectInLists(nullptr, 1, 0, Wav("GuitarM.HDP").c_str()), nullptr);
    EXPECT_FALSE(plat::FileExists(Wav("GuitarM.WAV").c_str()));
    EXPECT_TRUE(ObjectsOf(FirstTrack(vip)).empty());
}

// The parts of the name add up: M marks a mono take, 32 a float take, and _T with three digits a
// take that gets a new file. A global number other than 0 takes the place of the counted one, so 7
// gives _T007.
TEST_F(RecordTakeTest, TakeFileNamesFollowTheTrackAndTheTakeOptions) {
    ProjektInfo* vip = MakeVip({kInputStereo});
    struct Case {
        int32_t stereo;
        bool floats;
        bool newFiles;
        int32_t globalNumber;
        const char* name;
    } cases[] = {
        {0, false, false, 0, "GuitarM.HDP"},
        {1, false, false, 0, "Guitar.HDP"},
        {0, true, false, 0, "Guitar_M32.HDP"},
        {1, true, false, 0, "Guitar_32.HDP"},
        {0, false, true, 0, "GuitarM_T001.HDP"},
        {0, false, true, 7, "GuitarM_T007.HDP"},
    };
    for (const Case& c : cases) {
        PlaySettings.Flags = c.floats ? (PlaySettings.Flags | kRfFloatTakes) : (PlaySettings.Flags & ~kRfFloatTakes);
        IoSettings.Flags4 = c.newFiles ? (IoSettings.Flags4 | 0x10000000u) : (IoSettings.Flags4 & ~0x10000000u);
        GlobalTakeNumber = c.globalNumber;
        char path[kMaxPath];
        ASSERT_TRUE(MakeTakeBaseName(vip, path, 0, kRkFile, c.stereo, 0));
        EXPECT_EQ(std::string(path), folder_ + c.name);
    }
    PlayListEntry take{};
    // The number is read only behind the word Take, in either case and with or without an
    // underscore. Guitar2 therefore gives 0, the same as a take without a number.
    for (auto [name, number] : {std::pair{"Take12", 12}, {"take_3", 3}, {"Take", 0}, {"Guitar2", 0}}) {
        std::snprintf(take.ple_Name, sizeof take.ple_Name, "%s", name);
        EXPECT_EQ(GetTakeNumber(&take), number) << name;
    }
}

TEST_F(RecordTakeTest, ExistingTakeFilesAreOverwrittenOnlyWhenTheQuestionAllowsIt) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    const std::string old = Wav("Guitar.WAV");
    { FILE* f = std::fopen(old.c_str(), "wb"); std::fputs("old take", f); std::fclose(f); }
    // Stands in for the user: it counts the questions and returns a preset answer. Here 2 refuses
    // to overwrite and 1 allows it.
    struct Asker : UserServices {
        int32_t answer = 2;
        int32_t asked = 0;
        int32_t MessageBox(const char*, uint32_t, int32_t) override { return kIdOk; }
        int32_t TwoChoices(const char*, int32_t, int32_t) override { return ++asked, answer; }
    } asker;
    InstallUserServices(&asker);
    // A refusal must stop the start before anything is touched, so the old file is still there
    // afterwards.
    EXPECT_EQ(StartRecord(vip, 44100, 0, 0, 0), 0);
    EXPECT_EQ(asker.asked, 1);
    EXPECT_TRUE(plat::FileExists(old.c_str()));
    // Punch recording asks nothing and keeps the file: its take gets a numbered name.
    PlaySettings.Flags |= kRfPunch;
    EXPECT_EQ(CheckTakeFilesExist(vip), 1);
    EXPECT_EQ(asker.asked, 1);
    EXPECT_TRUE(plat::FileExists(old.c_str()));
    char path[kMaxPath];
    ASSERT_TRUE(MakeTakeBaseName(vip, path, 0, kRkFile, 1, 0));
    EXPECT_EQ(std::string(path), folder_ + "Guitar_T001.HDP");
    PlaySettings.Flags &= ~kRfPunch;
    asker.answer = 1;
    // Once allowed, the old text is replaced, not appended to: one buffer of 4096 frames gives
    // exactly 16384 bytes.
    ASSERT_TRUE(Record(vip, 1));
    EXPECT_EQ(asker.asked, 2);
    EXPECT_EQ(WavData(old).size(), size_t(kFrames) * 4);
    // The asker lives on this test's stack, so it is taken out before the function returns.
    InstallUserServices(nullptr);
}

// The file keeps its 48000 Hz and every recorded frame; only the object's length on the track is
// converted. 16384 frames become 16384 * 44100 / 48000 = 15052, with the fraction cut off. The
// VIP's own rate must not change.
TEST_F(RecordTakeTest, A48kHzTakeInA44kHzVipIsScaledOnItsTrack) {
    UseVirtualDevice(48000);
    ProjektInfo* vip = MakeVip({kInputStereo}, 44100);
    ASSERT_TRUE(Record(vip, 4, 48000));
    const int64_t frames = 4 * kFrames;
    ExpectToolsRead(Wav("Guitar.WAV"), frames, ExpectedTake(frames, {0, 1}, 16, false));
    EXPECT_NE(Shell("soxi -r '" + Wav("Guitar.WAV") + "'").find("48000"), std::string::npos);
    const std::vector<PlayListEntry*> objects = ObjectsOf(FirstTrack(vip));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ple_EndZeit - objects[0]->ple_StartZeit, int32_t(frames * 44100 / 48000));
    EXPECT_EQ(vip->pi_Rate, 44100);
}

TEST_F(RecordTakeTest, ARecordLengthStopsTheRecordingByItself) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    // Three buffers' worth: the third buffer ends it.
    RecordEngine.re_RecordLengthMs = int32_t(int64_t(3 * kFrames) * 1000 / 44100) + 1;
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    // Ten buffers are allowed, but StepBuffers returns as soon as the recording has ended.
    ASSERT_TRUE(StepBuffers(10));
    EXPECT_EQ(GetRecordingProject(), nullptr);
    const std::vector<PlayListEntry*> objects = ObjectsOf(FirstTrack(vip));
    ASSERT_EQ(objects.size(), 1u);
    // The length is set in whole milliseconds: 12288 frames are 278 ms after truncation, and with
    // 1 added, 279 ms or about 12304 frames. That is slightly more than three buffers, hence the
    // range from three to four.
    EXPECT_GE(objects[0]->ple_EndZeit, 3 * kFrames);
    EXPECT_LE(objects[0]->ple_EndZeit, 4 * kFrames);
    RecordEngine.re_RecordLengthMs = 0;
}

// A timed start records nothing while it waits and resumes only within the minute after the
// start time (12:00 by default).
TEST_F(RecordTakeTest, ATimedStartResumesTheRecordingWithinAMinuteOfTheStartTime) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    ASSERT_NE(vip, nullptr);
    // The timer bit and the pause are set before the start, so the first two buffers already
    // arrive while the recording waits.
    RecordRuntimeBits |= kRtTimedStart;
    SetRecordPause(1);
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    ASSERT_TRUE(StepBuffers(2));
    // Times are seconds since midnight, and 43200 is noon. The window includes its start but not
    // its end: 43199 and 43260 are refused, 43259 is accepted.
    for (int32_t early : {43200 - 1, 43200 + 60, 0}) EXPECT_EQ(ResumeTimedStart(early), 0) << early;
    EXPECT_TRUE(RecordStateFlags & kRecordStatePaused);
    EXPECT_EQ(ResumeTimedStart(43200 + 59), 1);
    EXPECT_FALSE(RecordStateFlags & kRecordStatePaused);
    EXPECT_FALSE(RecordRuntimeBits & kRtTimedStart);
    ASSERT_TRUE(StepBuffers(3));
    ASSERT_TRUE(StopRecord(vip, 0));
    // Only the three buffers after the resume are in the file; the two that came during the wait
    // are not.
    EXPECT_EQ(std::atoll(Shell("soxi -s '" + Wav("Guitar.WAV") + "'").c_str()), 3 * kFrames);
}

// Compressed takes: one armed stereo track recorded through the MP3 and the Ogg Vorbis
// exporters; ffprobe reads the file with the recorded length, the wave take made for it goes and
// no object plays it.
TEST_F(RecordTakeTest, CompressedTakesAreWrittenByTheExportersAndReadByFfprobe) {
    ASSERT_TRUE(HaveTool("ffprobe")) << "ffprobe (ffmpeg) is needed";
    UseVirtualDevice(44100);
    struct Case {
        int32_t kind;
        const char* file;
        const char* codec;
    } const cases[] = {{1, "Guitar.MP3", "mp3"}, {7, "Guitar.OGG", "vorbis"}};
    for (const Case& c : cases) {
        ProjektInfo* vip = MakeVip({kInputStereo});
        ASSERT_NE(vip, nullptr);
        SetRecordEncoderKind(c.kind);
        const bool recorded = Record(vip, 8);
        // The encoder kind is global, so it is reset before the assertion can leave the test.
        SetRecordEncoderKind(0);
        ASSERT_TRUE(recorded) << c.file;
        const std::string path = Wav(c.file);
        EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + path + "'"),
                  std::string(c.codec) + "\n");
        const double seconds = std::atof(
            Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
        // Eight buffers last 32768 / 44100 = 0.743 seconds. The margin is there because these
        // formats code whole blocks: one MP3 frame of 1152 samples already lasts 26 ms.
        EXPECT_NEAR(seconds, 8.0 * kFrames / 44100, 0.06) << c.file;
        EXPECT_TRUE(ObjectsOf(TrackAt(vip, 0)).empty()) << c.file;
        EXPECT_FALSE(RecordEncoderActive());
        EXPECT_FALSE(std::filesystem::exists(Wav("Guitar.WAV"))) << "the empty wave take made for it goes";
        DeleteProjekt(vip);
    }
}

// What a frame of the armed tracks costs on the drive, by take format; unarmed tracks count
// nothing, a stereo input twice.
TEST_F(RecordTakeTest, RecordByteRatesCountTheArmedTakes) {
    // The total adds up the armed inputs. With 16 bits that is 4 bytes for the stereo track and 2
    // for the mono one, so 6; float takes give 8 + 4 = 12 and 24-bit takes 6 + 3 = 9. The
    // per-track figure equals a stereo frame in each case.
    ProjektInfo* vip = MakeVip({kInputStereo, kInputLeftOnly, 0});
    ASSERT_NE(vip, nullptr);
    struct Case {
        uint32_t flags;
        uint32_t flags4;
        int32_t audio, perTrack;
    } const cases[] = {{0, 0, 6, 4}, {kRfFloatTakes, 0, 12, 8}, {0, kRf4Takes24, 9, 6}};
    for (const Case& c : cases) {
        PlaySettings.Flags = (PlaySettings.Flags & ~kRfFloatTakes) | c.flags;
        IoSettings.Flags4 = (IoSettings.Flags4 & ~kRf4Takes24) | c.flags4;
        // Starting ram at -1 makes the check for 0 prove that the call wrote it.
        int32_t audio = 0, ram = -1, perTrack = 0;
        GetRecordByteRates(vip, &audio, &ram, &perTrack);
        EXPECT_EQ(audio, c.audio) << c.flags << ' ' << c.flags4;
        EXPECT_EQ(ram, 0);
        EXPECT_EQ(perTrack, c.perTrack);
    }
    PlaySettings.Flags &= ~kRfFloatTakes;
    IoSettings.Flags4 &= ~kRf4Takes24;
    // Expected is the free space less one MiB, divided by the 6 bytes per frame of the 16-bit
    // case, which is why the format flags are cleared first. The tolerance of 2^20 frames allows
    // for other writes to the drive between the two readings.
    const int64_t left = GetRecordFramesLeft(vip);
    const int64_t free = GetDiskFreeBytes(folder_.c_str());
    ASSERT_GE(free, 0);
    EXPECT_NEAR(double(left), double(std::max<int64_t>(0, free - 1048576) / 6), double(1 << 20)) << "the drive moves";
}

TEST_F(RecordTakeTest, PauseTimesPairUpAndPausedBuffersAreNotWritten) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    ASSERT_TRUE(StepBuffers(2));
    SetRecordPause(1);
    // Pausing twice must not add a second time. The count of 2 at the end is one entry for the
    // pause and one for the resume.
    SetRecordPause(1);
    ASSERT_TRUE(StepBuffers(2));
    SetRecordPause(0);
    ASSERT_TRUE(StepBuffers(1));
    ASSERT_EQ(StopRecord(vip, 0), 1);
    EXPECT_EQ(GetRecordPauseCount(), 2);
    // Two buffers before the pause and one after it; the two in between are left out.
    EXPECT_EQ(WavData(Wav("Guitar.WAV")).size(), size_t(3 * kFrames) * 4);
}

// While one project records, a second cannot start, and a stop naming the wrong project returns 0
// without disturbing the running one. The mark of 2 shows that the first VIP is still recording.
TEST_F(RecordTakeTest, StopForAnotherProjectStopsNothing) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    ProjektInfo* other = MakeVip({0});
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    EXPECT_EQ(StartRecord(other, 44100, 0, 0, 0), 0);
    EXPECT_EQ(StopRecord(other, 0), 0);
    EXPECT_EQ(GetRecordingProject(), vip);
    EXPECT_EQ(GetProjectRecordingMark(vip), 2);
    EXPECT_EQ(StopRecord(vip, 0), 1);
}

TEST_F(RecordTakeTest, InputMonitoringMetersTheInputsAndMakesWayForARecording) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    OpenInputMonitoring(vip, 44100);
    ASSERT_EQ(IsInputMonitoringOn(), 1);
    // Monitoring sets the same mark as recording does, so the mark alone does not tell the two
    // apart.
    EXPECT_EQ(GetProjectRecordingMark(vip), 2);
    RecordUnit* u = &RecordUnits[0];
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t want = u->ru_NextSequence;
        plat::VirtualStep(kFrames);
        ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { StepRecording(0); }));
    }
    // Monitoring processes the buffers far enough to measure a level, but it creates no take
    // project.
    EXPECT_GT(u->ru_LevelMax, 0);
    EXPECT_EQ(FindProjectInLists(nullptr, 1, 0, Wav("Guitar.HDP").c_str()), nullptr);

    // Enabled monitoring closes for the recording and comes back after it.
    RecordRuntimeBits |= kRtMonitoring;
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    EXPECT_EQ(IsInputMonitoringOn(), 0);
    ASSERT_TRUE(StepBuffers(2));
    ASSERT_EQ(StopRecord(vip, 1), 1);
    EXPECT_EQ(IsInputMonitoringOn(), 1);
    // The two buffers metered before the start are not in the take, only those stepped during the
    // recording.
    EXPECT_EQ(WavData(Wav("Guitar.WAV")).size(), size_t(2 * kFrames) * 4);
    RecordRuntimeBits &= ~kRtMonitoring;
    CloseInputMonitoring(vip);
    EXPECT_EQ(IsInputMonitoringOn(), 0);
    EXPECT_EQ(GetProjectRecordingMark(vip), 0);
    EXPECT_EQ(vip->pi_Flags & kPfDeleteSampleFiles, 0u);
}

// Punch recording: the project plays while every buffer is recorded; only the buffers that reach
// the window between the markers are written, and each pass gives an object over [in, out]
// widened by half the crossfade and an undo step.
class PunchTest : public RecordTakeTest {
protected:
    // The base setup clears the punch flag, so it has to run before the flag is set here. Playback
    // uses the same buffer size and count as recording, and its thread must be running because a
    // punch recording plays the project at the same time.
    void SetUp() override {
        RecordTakeTest::SetUp();
        PlaySettings.Flags |= kRfPunch;
        PlaySettings.StudioBuffer = kFrames;
        PlaySettings.BufferNumber = 4;
        PlaySettings.NoPlayStartStopFades = 1;
        ASSERT_EQ(StartPlaybackThread(), 1);
    }
    // Playback is stopped and its outputs are closed before the base class deletes the projects
    // that are being played.
    void TearDown() override {
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        PlaySettings.Flags &= ~kRfPunch;
        RecordTakeTest::TearDown();
    }
    // Returns nothing because ASSERT can only be used in a void function.
    static void Marker(ProjektInfo* vip, int32_t position, const char* name, uint32_t flag) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{position, name, 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= flag;
    }
    // Copies are numbered from 0 without gaps, so the first null gives the count.
    static int32_t UndoCopies(ProjektInfo* vip) {
        int32_t n = 0;
        while (GetUndoCopy(vip, n)) ++n;
        return n;
    }
    // Picks out the markers that recording leaves in the take, one for each punch pass.
    static std::vector<PlayListEntry*> TakeMarkers(ProjektInfo* take) {
        std::vector<PlayListEntry*> out;
        for (ListNode* n = ListFirst(&take->pi_MarkerList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & kMarkerPunchTake) out.push_back(FromNode<PlayListEntry>(n));
        return out;
    }
};

TEST_F(PunchTest, PunchWindowsAtBufferBoundariesCoverExactlyInToOut) {
    UseVirtualDevice(44100);
    // The looped case in numbers: the range ends at 6 * 4096 + 100 = 24676, so the second pass
    // starts at that device frame and its punch-out falls at 24676 + 12293 = 36969, inside the
    // tenth buffer. Eleven buffers cover 45056 frames, which completes pass two but does not reach
    // a third at 49352.
    const int32_t B = kFrames;
    struct Case {
        const char* what;
        int32_t in, out;
        int32_t rangeEnd;  // > 0: the range loops there
        int32_t buffers;
        int32_t passes;
        int32_t crossfadeMs;
    } cases[] = {
        {"in and out on buffer starts", 2 * B, 4 * B, 0, 6, 1, 0},
        {"one sample before a buffer start", 2 * B - 1, 4 * B - 1, 0, 6, 1, 0},
        {"one sample after a buffer start", 2 * B + 1, 4 * B + 1, 0, 6, 1, 0},
        {"both in one buffer", 2 * B + 100, 2 * B + 900, 0, 4, 1, 0},
        {"with the automatic crossfade", 2 * B + 10, 3 * B + 20, 0, 5, 1, 1},
        {"a looped range of two passes", B + 10, 3 * B + 5, 6 * B + 100, 11, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* vip = MakeVip({kInputStereo});
        ASSERT_NE(vip, nullptr);
        vip->pi_AutoFades = c.crossfadeMs;
        const int32_t cf = GetTakeCrossfade(vip);
        if (c.crossfadeMs) {
            EXPECT_GT(cf, 0);
        }
        // With rangeEnd 0 the range is empty and the project plays straight on from 0.
        vip->pi_RangeInfo.ri_Left = 0;
        vip->pi_RangeInfo.ri_Right = c.rangeEnd;
        // Loop play, as the play dialog's loop button starts it.
        if (c.rangeEnd) ProjectPlayMode(vip) &= ~kPlayRange;
        Marker(vip, c.in, "PI", kMarkerPunchIn);
        Marker(vip, c.out, "PO", kMarkerPunchOut);
        const int32_t undoBefore = UndoCopies(vip);
        ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
        ASSERT_TRUE(StepBuffers(c.buffers));
        RecordUnit* u = GetProjectRecordUnit(vip);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->ru_PunchPasses, c.passes);
        ASSERT_EQ(StopRecord(vip, 0), 1);

        ProjektInfo* take = FindProjectInLists(nullptr, 1, 0, (folder_ + "Guitar.HDP").c_str());
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(int32_t(TakeMarkers(take).size()), c.passes);
        // One undo step per pass, one for the kept recording.
        EXPECT_EQ(UndoCopies(vip) - undoBefore, c.passes + 1);
        const std::vector<PlayListEntry*> objects = ObjectsOf(FirstTrack(vip));
        // Two passes still leave one object on the track, the one from the last pass, although the
        // take keeps a marker for both.
        ASSERT_EQ(objects.size(), 1u);
        const PlayListEntry* o = objects[0];
        EXPECT_EQ(o->ple_StartZeit, c.in - cf / 2);
        EXPECT_EQ(o->ple_EndZeit, c.out + cf / 2);
        // The object's audio is the ramp at its VIP positions (the device frame of the last pass).
        const std::vector<uint8_t> data = WavData(folder_ + "Guitar.WAV");
        const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
        // Checked first, so that the comparison below cannot read past the end of the data.
        ASSERT_GE(int64_t(data.size()), int64_t(o->ple_SourceStart + length) * 4);
        // The ramp counts device frames and does not restart with the loop. In the second pass,
        // VIP position 4106 was therefore recorded at device frame 24676 + 4106 = 28782.
        const int64_t passStart = c.passes == 2 ? int64_t(c.rangeEnd) : 0;
        bool same = true;
        for (int32_t i = 0; i < length && same; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) {
                const int16_t want = int16_t(rectest::RampValue(passStart + o->ple_StartZeit + i, ch, 16));
                // A frame is 4 bytes, two little-endian 16-bit samples, and ple_SourceStart says
                // where the object's audio begins in the take file.
                const size_t at = (size_t(o->ple_SourceStart) + i) * 4 + ch * 2;
                if (int16_t(data[at] | data[at + 1] << 8) != want) same = false;
            }
        EXPECT_TRUE(same);
        EXPECT_EQ(o->ple_TakeFlags & kTakePunch, 0u);
        // The VIP first: its objects play the take (and deleting it may close the take too).
        DeleteProjekt(vip);
        // The list is searched for the pointer because take may already be gone. It is only
        // compared, and not used unless it is found.
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n) == take) {
                DeleteProjekt(take);
                break;
            }
        // A file left behind would give the next case's take a numbered name, and the lookup of
        // Guitar.HDP would then fail.
        plat::DeleteFile((folder_ + "Guitar.WAV").c_str());
    }
}

// Monitoring inside the punch range follows the play position: a record stream that has run
// ahead (or lags) does not decide what is heard.
TEST_F(PunchTest, PunchMonitoringFollowsThePlayPosition) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    ASSERT_NE(vip, nullptr);
    Marker(vip, 0, "PI", kMarkerPunchIn);
    Marker(vip, 40 * kFrames, "PO", kMarkerPunchOut);
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    ASSERT_TRUE(StepBuffers(2));
    RecordUnit* u = GetProjectRecordUnit(vip);
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(PlaybackRunning && RecordingRunning);
    const int32_t play = GetPlaybackPosition(vip);
    ASSERT_LT(play, 40 * kFrames);
    const int32_t stream = u->ru_PunchPos;
    // The monitoring bit is cleared and the stream position moved to buffer 50, past the punch-out
    // at 40. Only the play position, still before 40, can make the update set the bit again.
    PunchTransportState &= ~0x40u;
    u->ru_PunchPos = 50 * kFrames;
    UpdatePunchMonitoring(vip);
    EXPECT_TRUE(PunchTransportState & 0x40) << "the play position " << play << " lies inside the punch range";
    EXPECT_EQ(IsInputMonitoringAllowed(), 1);
    // The real stream position is put back before the stop, so that the recording ends with its
    // own value.
    u->ru_PunchPos = stream;
    ASSERT_EQ(StopRecord(vip, 0), 1);
}

TEST_F(PunchTest, WithoutAPunchInNothingIsWrittenAndTheTakeGoes) {
    UseVirtualDevice(44100);
    ProjektInfo* vip = MakeVip({kInputStereo});
    Marker(vip, 3 * kFrames, "PO", kMarkerPunchOut);
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    ASSERT_TRUE(StepBuffers(4));
    RecordUnit* u = GetProjectRecordUnit(vip);
    ASSERT_NE(u, nullptr);
    // The punch position counts every buffer that passes, 4 * 4096 = 16384 frames, even though
    // none is written. A take that is still empty at the stop is removed together with its file.
    EXPECT_EQ(u->ru_PunchPos, 4 * kFrames);
    EXPECT_EQ(u->ru_Recorded[0], 0);
    ASSERT_EQ(StopRecord(vip, 0), 1);
    EXPECT_TRUE(ObjectsOf(FirstTrack(vip)).empty());
    EXPECT_EQ(FindProjectInLists(nullptr, 1, 0, (folder_ + "Guitar.HDP").c_str()), nullptr);
    EXPECT_FALSE(plat::FileExists((folder_ + "Guitar.WAV").c_str()));
}

TEST_F(PunchTest, DiscardedPassesLeaveTheVipAsBefore) {
    UseVirtualDevice(44100);
    svc::recordwindows::Patch().AskKeepRecording = [](ProjektInfo*) { return 0; };
    ProjektInfo* vip = MakeVip({kInputStereo});
    Marker(vip, kFrames, "PI", kMarkerPunchIn);
    Marker(vip, 2 * kFrames, "PO", kMarkerPunchOut);
    const int32_t undoBefore = UndoCopies(vip);
    ASSERT_TRUE(StartRecord(vip, 44100, 0, 0, 0));
    ASSERT_TRUE(StepBuffers(4));
    ASSERT_EQ(StopRecord(vip, 0), 1);
    EXPECT_TRUE(ObjectsOf(FirstTrack(vip)).empty());
    // A kept pass adds undo steps; after a discard the count must be back at its old value, so
    // nothing is left to undo.
    EXPECT_EQ(UndoCopies(vip), undoBefore);
}

TEST_F(PunchTest, RecordWhilePlayShiftsTheTakeByTheOffset) {
    UseVirtualDevice(44100);
    // Replaces the punch mode that SetUp switched on, since this test needs plain recording during
    // playback.
    PlaySettings.Flags = (PlaySettings.Flags & ~kRfPunch) | kRfRecordWhilePlay;
    offset_ = 100;
    ProjektInfo* vip = MakeVip({kInputStereo});
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 1000;
    ASSERT_TRUE(Record(vip, 3));
    const std::vector<PlayListEntry*> objects = ObjectsOf(FirstTrack(vip));
    ASSERT_EQ(objects.size(), 1u);
    // The object stays at the cursor and skips the first 100 frames of the take, so its end moves
    // forward by the same amount: 1000 + 12288 - 100 = 13188.
    EXPECT_EQ(objects[0]->ple_StartZeit, 1000);
    EXPECT_EQ(objects[0]->ple_SourceStart, 100);
    EXPECT_EQ(objects[0]->ple_EndZeit, 1000 + 3 * kFrames - 100);
    // No range or take marker in the VIP while playing.
    EXPECT_EQ(ListFirst(&vip->pi_RangeList), nullptr);
    // Neither SetUp nor TearDown clears this flag, so the test does it itself.
    PlaySettings.Flags &= ~kRfRecordWhilePlay;
}

}  // namespace
