// CD mastering: reading, normalising and building the session of a 99-track TOC with
// sub-indexes against `cdrdao show-toc` reading the same layout (target <= 1.0x its time), and
// writing a 60-minute layout from a WAVE file into the disc image recorder against `cat` of the
// same bytes (target >= 0.8 of its throughput). Same run; the audio file is sparse, so both read
// the same zeros from the page cache.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cd/CdWriter.h"
#include "cd/TocModel.h"
#include "cd/TocSession.h"
#include "cd/TocWrite.h"

namespace {

constexpr int64_t kDiscFrames = 60 * 60 * 75;
constexpr int32_t kTracks = 99, kSubsPerTrack = 4;

const std::string& Folder() {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/kor_cdmaster_XXXXXX";
        return mkdtemp(tmpl) ? std::string(tmpl) + "/" : std::string("/tmp/");
    }();
    return folder;
}

// One 60-minute 16-bit stereo 44.1 kHz WAVE file (sparse), a TOC of 99 tracks with four
// sub-indexes each over it, and the same layout as a cdrdao TOC.
void MakeLayout() {
    // The benchmarks call this before their timed loops, so the layout's cost stays out of the
    // results and a filtered run still finds its files.
    static bool made = false;
    if (made) return;
    made = true;
    const std::string f = Folder();
    const uint64_t bytes = uint64_t(kDiscFrames) * kCdFrameBytes;
    FILE* wav = std::fopen((f + "disc.wav").c_str(), "wb");
    if (!wav) return;
    auto u32 = [&](uint32_t v) { const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, wav); };
    auto u16 = [&](uint16_t v) { const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, wav); };
    std::fwrite("RIFF", 1, 4, wav);
    // 36 is 4 for WAVE, 24 for the fmt chunk and 8 for the data header; with the RIFF header's own
    // 8 bytes the audio starts at byte 44.
    u32(uint32_t(36 + bytes));
    std::fwrite("WAVEfmt ", 1, 8, wav);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, wav);
    u32(uint32_t(bytes));
    std::fclose(wav);
    // Growing the file leaves a hole that reads as zeros, so the sizes in the header hold without
    // the audio being written.
    std::filesystem::resize_file(f + "disc.wav", 44 + bytes);

    // (270000 - 150) / 99 rounds down to 2725 frames a track; in the cdrdao layout the 75 left
    // over go to the last track.
    const int64_t per = (kDiscFrames - 150) / kTracks;
    // The audio starts at 00:02:00, frame 150, so a disc position is 150 more than its place in
    // the file; the cdrdao ranges below subtract it.
    std::string toc = "TABLE OF CONTENTS (TOC) FILE\r\nCATALOG 4006381333931\r\nPAUSE AT 0\r\nFILE \"" + f +
                      "disc.wav\" AT 00:02:00\r\n";
    std::string cdrdao = "CD_DA\nCATALOG \"4006381333931\"\n";
    // A minute is 75 * 60 = 4500 frames: 2725 becomes 00:36:25.
    auto msf = [](int64_t frames) {
        char t[32];
        std::snprintf(t, sizeof t, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                      static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
        return std::string(t);
    };
    for (int32_t t = 0; t < kTracks; ++t) {
        const int64_t at = 150 + t * per;
        // A one-second pause before each track but the first, whose pause is the PAUSE AT 0 above.
        // For t = 1 the track starts at 2875 and its pause at 2800.
        if (t > 0) toc += "PAUSE AT " + std::to_string(at - 75) + "\r\n";
        toc += "INDEX AT " + std::to_string(at) + " ISRC DEA12" + std::to_string(1000000 + t).substr(1) + "\r\n";
        // The sub-indexes lie 600 to 2400 frames into the track, before the next pause at 2650; a
        // change to kTracks or kSubsPerTrack must keep that order.
        for (int32_t s = 1; s <= kSubsPerTrack; ++s) toc += "SUBINDEX AT " + std::to_string(at + s * 600) + "\r\n";
        // cdrdao: the track's data from its pause (the first from the file's start) to the next one's.
        const int64_t from = t == 0 ? 0 : at - 150 - 75, to = t + 1 < kTracks ? at + per - 150 - 75 : kDiscFrames - 150;
        // Adding 100000 and dropping the leading digit pads t to five places: 7 gives 00007.
        cdrdao += "\nTRACK AUDIO\nISRC \"DEA1234" + std::to_string(100000 + t).substr(1) + "\"\n";
        if (t == 0) cdrdao += "PREGAP 00:02:00\n";
        // For t = 1, from is 2875 - 225 = 2650 and to is 5375, so 2725 frames. The first track has
        // 2650, with no pause in the file, and the last has 2875.
        cdrdao += "FILE \"disc.wav\" " + msf(from) + " " + msf(to - from) + "\n";
        if (t > 0) cdrdao += "START 00:01:00\n";
        // cdrdao counts INDEX from the track's start behind its pregap, so the offsets are the
        // same as in the other TOC.
        for (int32_t s = 1; s <= kSubsPerTrack; ++s) cdrdao += "INDEX " + msf(s * 600) + "\n";
    }
    // The two names differ only in case, so the folder must be on a case-sensitive file system or
    // the second file replaces the first.
    FILE* a = std::fopen((f + "layout.TOC").c_str(), "wb");
    FILE* b = std::fopen((f + "layout.toc").c_str(), "wb");
    if (a) std::fwrite(toc.data(), 1, toc.size(), a), std::fclose(a);
    if (b) std::fwrite(cdrdao.data(), 1, cdrdao.size(), b), std::fclose(b);
}

void BM_TocSession(benchmark::State& state) {
    MakeLayout();
    const std::string path = Folder() + "layout.TOC";
    for (auto _ : state) {
        CdDataList list;
        if (!ReadTocFile(&list, path.c_str(), TocReadOptions{})) state.SkipWithError("the TOC was not read");
        CdSessionRecord session;
        bool adjusted = false;
        CdSessionOptions options;
        options.checked = true;
        if (!BuildCdSession(&list, ~0u, options, &session, &adjusted)) state.SkipWithError("no session");
        // Guards the comparison: a session that lost tracks would be quicker for the wrong reason.
        if (session.tracks.size() != size_t(kTracks)) state.SkipWithError("not 99 tracks");
        benchmark::DoNotOptimize(session.leadOut);
    }
}

void BM_CdrdaoShowToc(benchmark::State& state) {
    MakeLayout();
    // The cdrdao layout names disc.wav without a folder, hence the cd. The time includes starting
    // the shell and cdrdao.
    const std::string command = "cd '" + Folder() + "' && cdrdao show-toc layout.toc > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cdrdao show-toc refused the layout");
}

void BM_WriteImage(benchmark::State& state) {
    MakeLayout();
    SetImageRecorderCount(1);
    ImageRecorderSetup(0) = CdImageRecorderSetup{};
    ImageRecorderSetup(0).folder = Folder();
    // 1000 frames more than kDiscFrames, 271000 in all.
    ImageRecorderSetup(0).capacity = int32_t(kDiscFrames + 1000);
    ResetCdWriterList();
    const std::string path = Folder() + "layout.TOC";
    for (auto _ : state) {
        CdDataList list;
        if (!ReadTocFile(&list, path.c_str(), TocReadOptions{})) state.SkipWithError("the TOC was not read");
        CdWriterContext context;
        CdWriteRequest request;
        request.session.checked = true;
        std::string error;
        if (WriteTocToRecorder(&list, &context, -1, request, &error) != kCdWriteOk) state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDiscFrames * kCdFrameBytes);
    std::filesystem::remove(Folder() + "Disc.bin");
}

void BM_Cat(benchmark::State& state) {
    MakeLayout();
    // The redirect empties cat.bin on each pass. The 44 header bytes are copied too but not
    // counted in the throughput.
    const std::string command = "cat '" + Folder() + "disc.wav' > '" + Folder() + "cat.bin'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kDiscFrames * kCdFrameBytes);
    std::filesystem::remove(Folder() + "cat.bin");
}

}  // namespace

BENCHMARK(BM_TocSession)->Name("TocReadNormaliseSession99")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CdrdaoShowToc)->Name("CdrdaoShowToc99")->Unit(benchmark::kMillisecond)->Iterations(20);
// Both sides go by wall-clock time: cat works in a child process whose CPU time is not counted
// here, so a rate from CPU time would come out far too high.
BENCHMARK(BM_WriteImage)->Name("WriteImage60Min")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Cat)->Name("Cat60Min")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
