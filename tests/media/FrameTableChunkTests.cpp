// The "mp3t" chunk: a hard-disk project of an MP3 keeps the reader's frame table with the
// source's size and time, and takes it back only while the source is unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../project/ProjectTestEnv.h"
#include "MediaTestEnv.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "media/ReaderFactory.h"
#include "project/AudioLoad.h"
#include "project/ProjectFile.h"
#include "project/WaveProjectFile.h"

using namespace mediatest;

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Offset of the chunk's data in a project file; 0 when it has none.
size_t ChunkData(const std::vector<uint8_t>& b, const char* id) {
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = Le32(b, at + 4);
        if (std::memcmp(&b[at], id, 4) == 0) return at + 8;
        at += 8 + size + (size & 1);
    }
    return 0;
}

int64_t ReaderLength(ProjektInfo* pi) {
    AudioReader2* r = GetProjectReader(pi);
    AudioReaderInfo info{};
    return r && r->GetInfo(&info, 0) == kReaderOk ? info.ri_Length : -1;
}

class FrameTableChunk : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
    }
    void TearDown() override { kortest::ResetServices(); }
    ProjektInfo* OpenAudio(const std::string& file) {
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", file.c_str());
        return LoadAudioFile(path, 0, kLoadHdProjekt, 0, nullptr, nullptr, nullptr, 0);
    }
};

TEST_F(FrameTableChunk, SavedTableIsTakenBackWhileTheSourceIsUnchanged) {
    const std::string dir = Folder() + "mp3t/";
    std::filesystem::create_directories(dir);
    const std::string src = dir + "src.wav", mp3 = dir + "song.mp3", hdp = dir + "song.HDP";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 2 sine 440"));
    ASSERT_TRUE(Ok("lame --quiet -b 128 '" + src + "' '" + mp3 + "'"));

    ProjektInfo* pi = OpenAudio(mp3);
    ASSERT_NE(pi, nullptr);
    const int64_t frames = ReaderLength(pi);
    ASSERT_GT(frames, 0);
    ASSERT_EQ(SaveProjektFile(pi, hdp.c_str(), 1, kOfCreate | kOfReadWrite), 1);
    DeleteProjekt(pi);

    std::vector<uint8_t> bytes = ReadBytes(hdp);
    const size_t at = ChunkData(bytes, "mp3t");
    ASSERT_NE(at, 0u) << "no mp3t chunk";
    EXPECT_EQ(Le32(bytes, at), 1u) << "a frame table";
    const uint32_t tableBytes = Le32(bytes, at + 4);
    EXPECT_EQ(int64_t(tableBytes) / 4 * 1152, frames);
    EXPECT_EQ(Le32(bytes, at - 4), 32 + tableBytes);
    EXPECT_EQ(int64_t(Le32(bytes, at + 8)) | int64_t(Le32(bytes, at + 12)) << 32, plat::FileSize(mp3.c_str()));
    EXPECT_NE(Le32(bytes, at + 16) | Le32(bytes, at + 20), 0u) << "the write time";

    // The stored table is what the reader uses: one saying a frame less shows in the length.
    bytes[at + 4] = uint8_t(tableBytes - 4);
    bytes[at + 5] = uint8_t((tableBytes - 4) >> 8);
    WriteBytes(hdp, bytes);
    auto load = [&] { return OpenAudio(hdp); };
    ProjektInfo* back = load();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(GetProjectReader(back), nullptr) << "attached while the project file was read";
    EXPECT_EQ(ReaderLength(back), frames - 1152);
    DeleteProjekt(back);

    // A source changed since (another write time) is scanned again.
    const auto stamp = std::filesystem::last_write_time(mp3);
    std::filesystem::last_write_time(mp3, stamp + std::chrono::seconds(5));
    back = load();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ReaderLength(back), frames);
    DeleteProjekt(back);
}

}  // namespace
