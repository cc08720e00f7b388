// The CD writer device layer on our image recorder: none, one and several recorders, the
// insert-disc retry, the disc-at-once refusal, the order rules of a write, a written image that
// cd-info reads back, failures reported through the message callbacks; and the burning
// library's listing on a machine without a recorder; the bounded ring and the pull source that
// carry a real recorder's audio to the burning library's thread, and the session cut into its
// tracks (no recorder can be written here: the library's pseudo-drives refuse audio).
#include <gtest/gtest.h>
#include <cdio/cdio.h>
#include <cdio/memory.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cd/CdMessages.h"
#include "cd/CdWriter.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "platform/cd/CdRecorders.h"
#include "resources/StringTable.h"
#include "support/Services.h"
#include "support/Shell.h"
#include "support/TempFolders.h"

namespace {

std::map<std::string, std::string>& Settings() {
    static std::map<std::string, std::string> s;
    return s;
}

class Answers : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        boxes.push_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        questions.push_back(text);
        const int32_t a = answers.empty() ? 2 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return a;
    }
    std::vector<std::string> boxes, questions;
    std::vector<int32_t> answers;  // 1 Retry, 2 Cancel
};

class Context : public CdWriterContext {
public:
    int32_t ChooseRecorder(const std::vector<CdRecorderEntry>& entries) override {
        offered = int32_t(entries.size());
        return choice;
    }
    void ProgressText(const char* text) override { progress.push_back(text); }
    int32_t choice = -1, offered = 0;
    std::vector<std::string> progress;
};

std::vector<std::string>& Printed() {
    static std::vector<std::string> p;
    return p;
}
int32_t Collect(const MsgStruct* m) {
    Printed().push_back(m->pairs[0].text);
    return 0;
}

class CdWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        Settings().clear();
        Printed().clear();
        auto& s = svc::settings::Patch();
        s.LoadResString = [](int32_t id) { return FindResourceString(uint32_t(id)); };
        s.IniGetInt = [](const char* section, const char* key, int32_t fallback) {
            auto it = Settings().find(std::string(section) + "." + key);
            return it == Settings().end() ? fallback : std::atoi(it->second.c_str());
        };
        s.IniWriteString = [](const char* section, const char* key, const char* value) {
            Settings()[std::string(section) + "." + key] = value;
        };
        InstallUserServices(&user_);
        std::string tmplPath = kortest::TempTemplate("kor_cdw_XXXXXX");
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        SetImageRecorderCount(1);
        ImageRecorderSetup(0) = CdImageRecorderSetup{};
        ImageRecorderSetup(0).folder = dir_;
    }
    void TearDown() override {
        while (RegisterCdMessageCallback(nullptr, nullptr)) {
        }
        SetImageRecorderCount(1);
        ImageRecorderSetup(0) = CdImageRecorderSetup{};
        InstallUserServices(nullptr);
        kortest::ResetServices();
        std::filesystem::remove_all(dir_);
    }
    Answers user_;
    Context context_;
    std::string dir_;
};

TEST_F(CdWriterTest, NoneOneOrSeveralRecorders) {
    SetImageRecorderCount(0);
    EXPECT_EQ(ChooseCdWriter(&context_, -1), nullptr);
    EXPECT_TRUE(user_.boxes.empty());
    EXPECT_EQ(ChooseCdWriter(&context_, 0), nullptr);
    ASSERT_EQ(user_.boxes.size(), 1u);
    EXPECT_EQ(user_.boxes[0], "No CDR Drive found!");
    EXPECT_EQ(context_.progress.at(0), "Searching for CD-R drives...");
    EXPECT_EQ(Settings()["DeviceIO.MaxBufferMemKB"], "3072");

    SetImageRecorderCount(1);
    const CdRecorderEntry* one = ChooseCdWriter(&context_, 0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->address, kImageRecorderName);
    EXPECT_EQ(context_.offered, 0);
    EXPECT_EQ(ChooseCdWriter(&context_, one->letter), one);
    EXPECT_EQ(ChooseCdWriter(&context_, 'Z'), nullptr);

    SetImageRecorderCount(2);
    context_.choice = 1;
    const CdRecorderEntry* chosen = ChooseCdWriter(&context_, 0);
    EXPECT_EQ(context_.offered, 2);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, &CdWriterList()[1]);
    context_.choice = -1;
    EXPECT_EQ(ChooseCdWriter(&context_, 0), nullptr);
    EXPECT_EQ(user_.boxes.size(), 1u);
}

TEST_F(CdWriterTest, OpeningAsksForAWritableDiscUntilRetryFindsOne) {
    const char letter = ChooseCdWriter(&context_, -1)->letter;
    // No disc at the first open: the question, Retry, and the second open has one.
    ImageRecorderSetup(0).missingDiscOpens = 1;
    user_.answers = {1};
    {
        CdWriterDevice device(&context_, letter);
        EXPECT_TRUE(device.IsOpen());
        ASSERT_EQ(user_.questions.size(), 1u);
        EXPECT_EQ(user_.questions[0], "Please insert a empty writeable CD in your drive.");
        EXPECT_EQ(device.GetConfig()->freeFrames, 360000);
    }
    // A used disc (second session) is not taken; Cancel leaves the device closed and inert.
    ImageRecorderSetup(0).missingDiscOpens = 0;
    ImageRecorderSetup(0).usedFrames = 1000;
    user_.questions.clear();
    user_.answers = {1, 2};
    CdWriterDevice device(&context_, letter);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(user_.questions.size(), 2u);
    EXPECT_EQ(device.GetConfig(), nullptr);
    EXPECT_EQ(device.BeginWrite(true), 0);
    EXPECT_EQ(device.EndWrite(), 0);
}

TEST_F(CdWriterTest, DiscAtOnceRefusalUnlessTrackAtOnceIsAllowed) {
    const char letter = ChooseCdWriter(&context_, -1)->letter;
    ImageRecorderSetup(0).writeCaps &= ~kCdWriteDiscAtOnce;
    {
        CdWriterDevice device(&context_, letter);
        ASSERT_TRUE(device.IsOpen());
        EXPECT_EQ(device.BeginWrite(true), 0);
        ASSERT_EQ(user_.boxes.size(), 1u);
        EXPECT_EQ(user_.boxes[0], "The selected recorder does not support disc-at-once recording. Please refer to the "
                                  "README files for more information.\n\nCan not continue CD recording !");
        EXPECT_FALSE(device.IsWriting());
        RegisterCdMessageCallback(Collect, "Koravant");
        EXPECT_EQ(device.BeginWrite(false), 0);
        ASSERT_EQ(Printed().size(), 1u);
        EXPECT_EQ(Printed()[0].substr(0, 22), "The selected recorder ");
    }
    EXPECT_EQ(Settings()["DeviceIO.AllowTaoRecording"], "0");
    Settings()["DeviceIO.AllowTaoRecording"] = "5";
    CdWriterDevice device(&context_, letter);
    EXPECT_TRUE(device.TrackAtOnceAllowed());
    EXPECT_EQ(device.BeginWrite(true), 1);
    EXPECT_EQ(Settings()["DeviceIO.AllowTaoRecording"], "1");
}

TEST_F(CdWriterTest, AWrittenImageReadsBackThroughCdInfo) {
    ASSERT_TRUE(kortest::Sh("command -v cd-info")) << "cd-info (package libcdio-utils) is not installed";
    const char letter = ChooseCdWriter(&context_, -1)->letter;
    CdWriterDevice device(&context_, letter);
    ASSERT_TRUE(device.IsOpen());
    const char sector[2352] = {1, 2, 3, 4};
    // Nothing goes to the recorder before a session is set.
    EXPECT_EQ(device.Write(sector, sizeof sector), -1);
    EXPECT_EQ(device.Skip(2352), -1);
    EXPECT_EQ(device.SetSession(CdSessionRecord{}, nullptr, 0), nullptr) << "not writing yet";
    ASSERT_EQ(device.BeginWrite(true), 1);
    EXPECT_EQ(device.Write(sector, sizeof sector), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Disc.bin"));

    CdSessionRecord s;
    std::snprintf(s.catalog, sizeof s.catalog, "1234567890123");
    CdSessionTrack a, b;
    a.start = 0;
    a.flags = kCdTrackPreEmphasis | kCdTrackCopyPermitted;
    std::snprintf(a.isrc, sizeof a.isrc, "DEA123456789");
    a.indices = {150};
    b.start = 450;
    b.pregap = 150;
    std::snprintf(b.isrc, sizeof b.isrc, "DEA123456790");
    s.tracks = {a, b};
    s.leadOut = 900;
    ASSERT_NE(device.SetSession(s, nullptr, 0), nullptr);
    EXPECT_EQ(device.SetSession(s, nullptr, 0), nullptr) << "one session per write";
    std::string bin;
    for (int f = 0; f < 900; ++f) {
        char data[2352];
        for (int i = 0; i < 2352; ++i) data[i] = char((f * 7 + i) & 0xFF);
        bin.append(data, sizeof data);
    }
    EXPECT_EQ(device.Write(bin.data(), 300 * 2352), 300 * 2352);
    EXPECT_EQ(device.Skip(150 * 2352), 150 * 2352);
    std::memset(&bin[300 * 2352], 0, 150 * 2352);
    EXPECT_EQ(device.Write(bin.data() + 450 * 2352, 450 * 2352), 450 * 2352);
    EXPECT_EQ(device.CloseTrack(), 1);
    EXPECT_EQ(device.Finalise(0, 0, 0), 1);
    EXPECT_EQ(device.EndWrite(), 1);
    EXPECT_EQ(device.EndWrite(), 1) << "twice is harmless";
    EXPECT_FALSE(device.IsWriting());

    std::ifstream in(dir_ + "/Disc.bin", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bin);
    const std::string info = kortest::Out("cd-info --no-device-info --no-cddb --cue-file '" + dir_ + "/Disc.cue'");
    EXPECT_NE(info.find("Media Catalog Number (MCN): 1234567890123"), std::string::npos) << info;
    // Copy permitted and pre-emphasis on track 1 only; track 2 after its 2-second pregap.
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio  false  yes   2        yes"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: 00:08:00  000450 audio  false  no    2        no"), std::string::npos) << info;
    CdIo_t* cdio = cdio_open_cue((dir_ + "/Disc.cue").c_str());
    ASSERT_NE(cdio, nullptr);
    for (int t : {1, 2}) {
        char* isrc = cdio_get_track_isrc(cdio, track_t(t));
        EXPECT_STREQ(isrc, t == 1 ? "DEA123456789" : "DEA123456790");
        cdio_free(isrc);
    }
    cdio_destroy(cdio);
}

TEST_F(CdWriterTest, DriverFailuresArePrintedAndEndTheCall) {
    const char letter = ChooseCdWriter(&context_, -1)->letter;
    RegisterCdMessageCallback(Collect, "Koravant");
    // Steps: open, configuration, configuration, reopen for writing (4).
    ImageRecorderSetup(0).failAtStep = 4;
    CdWriterDevice device(&context_, letter);
    ASSERT_TRUE(device.IsOpen());
    EXPECT_EQ(device.BeginWrite(true), 0);
    EXPECT_FALSE(device.IsOpen());
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_EQ(Printed()[0], "Disc image recorder: failure at step 4");
    // A speed the recorder does not offer.
    ImageRecorderSetup(0).failAtStep = 0;
    CdWriterDevice again(&context_, letter);
    EXPECT_EQ(again.SetSpeed(3, false), 0);
    EXPECT_EQ(again.SetSpeed(4, false), 1);
    EXPECT_EQ(Printed().back(), "Disc image recorder: speed not supported");
}

TEST_F(CdWriterTest, TheBurningLibraryListsNoRecorderHere) {
    std::vector<plat::CdRecorderFacts> found;
    ASSERT_TRUE(plat::ScanCdRecorders(&found));
    EXPECT_TRUE(found.empty()) << found.size() << " recorders on the test machine";
}

// ---- the ring into the burning library's pull source ------------------------------------------

std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t((i * 131 + i / 2352) & 0xFF);
    return v;
}

// What a reader thread got from each source, read sector by sector as the library does.
struct Reads {
    std::vector<std::vector<int>> sizes;
    std::vector<uint8_t> bytes;
};
Reads ReadSources(const std::vector<plat::CdRingSource*>& sources) {
    Reads r;
    std::vector<uint8_t> sector(2352);
    for (plat::CdRingSource* s : sources) {
        r.sizes.emplace_back();
        for (int guard = 0; guard < 100000; ++guard) {
            const int n = plat::CdRingSourceRead(s, sector.data(), 2352);
            r.sizes.back().push_back(n);
            if (n <= 0) break;
            r.bytes.insert(r.bytes.end(), sector.begin(), sector.begin() + n);
        }
    }
    return r;
}

// Two tracks through a ring smaller than one: the writer stalls on the full ring (the stall
// starts the reader, as a full ring begins the burn), every read is a full sector until the
// last short one of a track, and the bytes arrive as written.
TEST(CdAudioRingTest, TracksPassThroughASmallRingInOrder) {
    struct Case {
        const char* name;
        int64_t first, second;  // track sizes
        size_t written;         // bytes the writer gives before its end
        std::vector<int> firstReads, secondReads;
    };
    const int S = 2352;
    const std::vector<Case> cases = {
        {"whole sectors", 3 * S, 2 * S, 5 * S, {S, S, S, 0}, {S, S, 0}},
        {"a short last sector", 3 * S, 2 * S + 100, 5 * S + 100, {S, S, S, 0}, {S, S, 100, 0}},
        {"the writer ends early", 3 * S, 2 * S, 3 * S + 700, {S, S, S, 0}, {700, 0}},
        {"the writer ends in track 1", 3 * S, 2 * S, S + 5, {S, 5, 0}, {0}},
    };
    for (const Case& c : cases) {
        plat::CdAudioRing ring(5000);
        std::vector<plat::CdRingSource*> sources = {plat::NewCdRingSource(&ring, c.first),
                                                    plat::NewCdRingSource(&ring, c.second)};
        struct Stall {
            std::vector<plat::CdRingSource*>* sources;
            std::thread reader;
            Reads got;
            int stalls = 0;
        } stall{&sources, {}, {}, 0};
        ring.SetStallHook(
            [](void* user) {
                auto* st = static_cast<Stall*>(user);
                if (st->stalls++ == 0) st->reader = std::thread([st] { st->got = ReadSources(*st->sources); });
                return true;
            },
            &stall);
        const std::vector<uint8_t> data = Pattern(c.written);
        for (size_t at = 0; at < data.size(); at += 1000)
            ASSERT_TRUE(ring.Push(data.data() + at, std::min<size_t>(1000, data.size() - at))) << c.name;
        EXPECT_LE(ring.Fill(), ring.Capacity()) << c.name;
        if (stall.stalls == 0) stall.reader = std::thread([&] { stall.got = ReadSources(sources); });
        ring.EndWrite();
        stall.reader.join();
        EXPECT_FALSE(ring.Push(data.data(), 1)) << c.name << ": nothing after the end";
        EXPECT_GE(stall.stalls, c.written > 5000 ? 1 : 0) << c.name;
        ASSERT_EQ(stall.got.sizes.size(), 2u) << c.name;
        EXPECT_EQ(stall.got.sizes[0], c.firstReads) << c.name;
        EXPECT_EQ(stall.got.sizes[1], c.secondReads) << c.name;
        EXPECT_TRUE(stall.got.bytes == data) << c.name;
        for (plat::CdRingSource* s : sources) plat::FreeCdRingSource(s);
    }
}

// Abort wakes a reader waiting on an empty ring (-1) and a writer waiting on a full one
// (false); a stall hook that finds the burn gone aborts the ring as well.
TEST(CdAudioRingTest, AbortWakesBothSides) {
    {
        plat::CdAudioRing ring(4096);
        plat::CdRingSource* src = plat::NewCdRingSource(&ring, 10 * 2352);
        uint8_t sector[2352];
        std::vector<uint8_t> half = Pattern(1000);
        ASSERT_TRUE(ring.Push(half.data(), half.size()));
        int got = 0;
        // The reader has 1000 bytes and waits for the rest of its sector.
        std::thread reader([&] { got = plat::CdRingSourceRead(src, sector, 2352); });
        ring.Abort();
        reader.join();
        EXPECT_EQ(got, -1);
        EXPECT_EQ(plat::CdRingSourceRead(src, sector, 2352), -1) << "stays aborted";
        plat::FreeCdRingSource(src);
    }
    {
        plat::CdAudioRing ring(4096);
        struct Hook {
            plat::CdAudioRing* ring;
            std::thread aborter;
        } hook{&ring, {}};
        // The writer stalls on the full ring; another thread aborts it then.
        ring.SetStallHook(
            [](void* user) {
                auto* h = static_cast<Hook*>(user);
                if (!h->aborter.joinable()) h->aborter = std::thread([h] { h->ring->Abort(); });
                return true;
            },
            &hook);
        const std::vector<uint8_t> data = Pattern(3 * 4096);
        EXPECT_FALSE(ring.Push(data.data(), data.size()));
        hook.aborter.join();
        EXPECT_TRUE(ring.Aborted());
        EXPECT_FALSE(ring.PushZeros(10));
    }
    {
        plat::CdAudioRing ring(4096);
        ring.SetStallHook([](void*) { return false; }, nullptr);  // the burn has ended
        const std::vector<uint8_t> data = Pattern(8192);
        EXPECT_FALSE(ring.Push(data.data(), data.size()));
        EXPECT_TRUE(ring.Aborted());
        uint8_t b[16];
        EXPECT_EQ(ring.Pull(b, sizeof b), -1);
    }
}

// Zeros pushed for skipped audio arrive as zeros.
TEST(CdAudioRingTest, SkippedAudioArrivesAsSilence) {
    plat::CdAudioRing ring(3000);
    plat::CdRingSource* src = plat::NewCdRingSource(&ring, 2 * 2352);
    Reads got;
    std::thread reader([&] { got = ReadSources({src}); });
    const std::vector<uint8_t> data = Pattern(2352);
    ASSERT_TRUE(ring.Push(data.data(), data.size()));
    ASSERT_TRUE(ring.PushZeros(2352));
    ring.EndWrite();
    reader.join();
    EXPECT_EQ(got.sizes[0], (std::vector<int>{2352, 2352, 0}));
    std::vector<uint8_t> want = data;
    want.resize(2 * 2352, 0);
    EXPECT_TRUE(got.bytes == want);
    plat::FreeCdRingSource(src);
}

// A write to an address with no recorder behind it is refused at the grab, with the address in
// the text, and every later step refuses without waiting.
TEST(CdAudioRingTest, AJobWithoutARecorderRefusesEveryStep) {
    plat::CdBurnJob job("/nonexistent/sr9", 4096);
    EXPECT_FALSE(job.Grab());
    EXPECT_EQ(job.Error().rfind("/nonexistent/sr9: ", 0), 0u) << job.Error();
    plat::CdBurnLayout layout;
    layout.tracks.resize(1);
    layout.tracks[0].bytes = 2352;
    EXPECT_FALSE(job.SetLayout(layout));
    const uint8_t sector[2352] = {};
    EXPECT_EQ(job.Write(sector, sizeof sector), -1);
    EXPECT_EQ(job.Skip(2352), -1);
    EXPECT_FALSE(job.Finish());
}

// The session of the image test as the library's tracks: track 2's pregap belongs to it as
// INDEX 00, the sub-index stays where it was, sizes add up to the lead-out.
TEST(CdBurnLayoutTest, TheSessionCutIntoTheLibrarysTracks) {
    CdSessionRecord s;
    std::snprintf(s.catalog, sizeof s.catalog, "1234567890123");
    CdSessionTrack a, b;
    a.start = 0;
    a.flags = kCdTrackPreEmphasis;
    a.indices = {150};
    std::snprintf(a.isrc, sizeof a.isrc, "DEA123456789");
    b.start = 450;
    b.pregap = 150;
    b.flags = kCdTrackCopyPermitted;
    s.tracks = {a, b};
    s.leadOut = 900;
    plat::CdBurnLayout layout;
    std::string why;
    ASSERT_TRUE(BurnLayoutOfSession(s, &layout, &why)) << why;
    ASSERT_EQ(layout.tracks.size(), 2u);
    EXPECT_STREQ(layout.catalog, "1234567890123");
    EXPECT_EQ(layout.tracks[0].bytes, 300 * 2352);
    EXPECT_EQ(layout.tracks[0].firstIndex, 1);
    EXPECT_EQ(layout.tracks[0].indices, (std::vector<int32_t>{0, 150}));  // INDEX 01, 02
    EXPECT_TRUE(layout.tracks[0].preEmphasis);
    EXPECT_FALSE(layout.tracks[0].copyPermitted);
    EXPECT_STREQ(layout.tracks[0].isrc, "DEA123456789");
    EXPECT_EQ(layout.tracks[1].bytes, 600 * 2352);
    EXPECT_EQ(layout.tracks[1].firstIndex, 0);
    EXPECT_EQ(layout.tracks[1].indices, (std::vector<int32_t>{0, 150}));  // INDEX 00, 01
    EXPECT_TRUE(layout.tracks[1].copyPermitted);
    // Overlapping tracks and a lead-out inside the last track are refused.
    s.tracks[1].pregap = 500;
    EXPECT_FALSE(BurnLayoutOfSession(s, &layout, &why));
    s.tracks[1].pregap = 150;
    s.leadOut = 450;
    EXPECT_FALSE(BurnLayoutOfSession(s, &layout, &why));
    EXPECT_EQ(why, "the tracks overlap or lie outside the disc");
}

}  // namespace
