// The media exporters and readers against the outside tools doing the same work on the same
// file in the same run. The file: 10 minutes, stereo, 16 bits, 44.1 kHz (pink noise under two
// tones), made by sox at start. Ogg Vorbis: export at 160 kbit/s (quality mode) from the WAVE
// file against `oggenc -q 5.011`, and decoding oggenc's file to a WAVE file against `oggdec`.
// Target: at most 1.1 times the tool's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/Exporter.h"
#include "media/OggVorbis.h"
#include "media/ReaderFactory.h"
#include "platform/base/File.h"

namespace {

// Runs each of our conversions beside the outside tool's and compares their wall-clock times. main
// makes the folder and both input files before any case runs, because the cases find them through
// these globals. The reporter keeps each finished case's time under its full name, and after the
// run main looks the names up in pairs and prints the ratios. The folder with all outputs is
// removed last.
std::string g_MediaBenchFolder;
std::string g_Wave;  // the input
std::string g_Ogg;   // oggenc's encoding of it

// mkdtemp replaces the X's in place and returns a pointer into templ, so the path is copied before
// templ goes away. A failure gives an empty string.
std::string MakeFolder(const char* tag) {
    std::string templ = plat::TempFolder() + tag + "-XXXXXX";
    char* made = mkdtemp(templ.data());
    return made ? std::string(made) + "/" : std::string();
}

// Each byte is widened before the shift, since a top byte of 0x80 or more would not fit a signed
// int when shifted by 24. The bytes 10 B1 02 00 give 176,400.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Writes the low byte first, whatever the host's byte order: 44100 (0xAC44) in 4 bytes becomes 44
// AC 00 00.
void PutLe(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
}

// The data chunk's offset and size in a plain 16-bit stereo WAVE file.
bool FindData(std::FILE* f, long* offset, uint32_t* bytes) {
    uint8_t h[12];
    if (std::fread(h, 1, 12, f) != 12 || std::memcmp(h, "RIFF", 4) != 0) return false;
    for (;;) {
        uint8_t c[8];
        if (std::fread(c, 1, 8, f) != 8) return false;
        const uint32_t n = Le32(c + 4);
        if (std::memcmp(c, "data", 4) == 0) {
            *offset = std::ftell(f);
            *bytes = n;
            // The file now stands at the first sample, and the export reads on from here without
            // seeking.
            return true;
        }
        // Chunks are padded to an even length, so one of 5 bytes is skipped as 6. Without this,
        // the next header would be read one byte off.
        if (std::fseek(f, long(n + (n & 1)), SEEK_CUR) != 0) return false;
    }
}

// After a false the case must return, as the error is already recorded in the state.
bool Tool(benchmark::State& state, const std::string& command) {
    if (std::system((command + " 2>/dev/null").c_str()) == 0) return true;
    state.SkipWithError(("failed: " + command).c_str());
    return false;
}

// Reads the WAVE file in blocks, as oggenc does, and writes our Ogg file.
void BM_OggExport160(benchmark::State& state) {
    SharedOggExportSettings() = OggExportSettings{160000, 1};
    const std::string out = g_MediaBenchFolder + "ours.ogg";
    std::vector<int16_t> block(65536 * 2);
    // Opening the file, reading its header and creating the exporter are all inside the timed
    // loop, as the tool's run also includes its own start.
    for (auto _ : state) {
        std::FILE* in = std::fopen(g_Wave.c_str(), "rb");
        long offset = 0;
        uint32_t bytes = 0;
        VideoExport2* x = CreateExporter(kKindOgg);
        // The derived fields must agree: 2 channels of 16 bits make 4 bytes a frame, and 44100 * 4
        // = 176,400 bytes a second.
        const ReaderWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
        if (!in || !FindData(in, &offset, &bytes) || !x || OpenExporter(x, out.c_str(), &f) != kReaderOk) {
            state.SkipWithError("could not start the export");
            if (in) std::fclose(in);
            delete x;
            return;
        }
        bool ok = true;
        for (int64_t at = 0; ok && bytes >= 4;) {
            // Reads in items of 4 bytes, so a frame is never split, and never past the data chunk.
            // The 26,460,000 frames of ten minutes make 403 full blocks and a last one of 48,992.
            const size_t got = std::fread(block.data(), 4, std::min<size_t>(65536, bytes / 4), in);
            if (got == 0) break;
            ExportBlock b{kExportAudioFrames, at, block.data(), int32_t(got), nullptr};
            ok = x->Write(b) == kReaderOk;
            at += int64_t(got);
            bytes -= uint32_t(got * 4);
        }
        // Close stands first in the condition, so it runs even after a failed write.
        ok = x->Close(nullptr) == kReaderOk && ok;
        delete x;
        std::fclose(in);
        if (!ok) {
            state.SkipWithError("export failed");
            return;
        }
    }
}

void BM_Oggenc(benchmark::State& state) {
    for (auto _ : state)
        if (!Tool(state, "oggenc -Q -q 5.011 -o '" + g_MediaBenchFolder + "oggenc.ogg' '" + g_Wave + "'")) return;
}

// Our reader decodes oggenc's file into a WAVE file, as oggdec does.
void BM_OggDecodeToWave(benchmark::State& state) {
    const std::string out = g_MediaBenchFolder + "ours.wav";
    std::vector<uint8_t> block(4096 * 4);
    for (auto _ : state) {
        int32_t kind = 0;
        AudioReader2* r = CreateAudioReader(g_Ogg.c_str(), &kind, 0);
        AudioReaderInfo info{};
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (!r || !f || r->Open(g_Ogg.c_str(), nullptr, 0, nullptr) != kReaderOk || r->GetInfo(&info, 0) != kReaderOk) {
            state.SkipWithError("could not open oggenc's file");
            if (f) std::fclose(f);
            delete r;
            return;
        }
        // The header goes out before any sound is decoded, so the size comes from the reader's
        // stated length; the total is checked against it at the end. Ten minutes give 26,460,000 *
        // 4 = 105,840,000 bytes.
        const uint32_t data = uint32_t(info.ri_Length) * info.ri_Format.wf_BlockAlign;
        std::fwrite("RIFF", 1, 4, f);
        // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
        // the data chunk's header make 36, plus the data.
        PutLe(f, 36 + data, 4);
        std::fwrite("WAVEfmt ", 1, 8, f);
        PutLe(f, 16, 4);
        PutLe(f, 1, 2);
        PutLe(f, info.ri_Format.wf_Channels, 2);
        PutLe(f, info.ri_Format.wf_Rate, 4);
        PutLe(f, info.ri_Format.wf_AvgBytes, 4);
        PutLe(f, info.ri_Format.wf_BlockAlign, 2);
        PutLe(f, 16, 2);
        std::fwrite("data", 1, 4, f);
        PutLe(f, data, 4);
        int64_t pos = 0, total = 0;
        for (;;) {
            // Holds the room in the buffer going in and the bytes delivered coming out, so it is
            // set again for each read.
            int32_t bytes = int32_t(block.size());
            if (r->Read(pos, block.data(), &bytes, 0) != kReaderOk || bytes <= 0) break;
            std::fwrite(block.data(), 1, size_t(bytes), f);
            // Positions count frames, not bytes: a full block of 16,384 bytes moves on by 4096 at
            // 4 bytes a frame.
            pos += bytes / info.ri_Format.wf_BlockAlign;
            total += bytes;
        }
        std::fclose(f);
        delete r;
        // Without this check, a decode that stopped early would pass as a fast one.
        if (total != data) {
            state.SkipWithError("short decode");
            return;
        }
    }
}

void BM_Oggdec(benchmark::State& state) {
    for (auto _ : state)
        if (!Tool(state, "oggdec -Q -o '" + g_MediaBenchFolder + "oggdec.wav' '" + g_Ogg + "'")) return;
}

// Real time is needed because the tools work in child processes, whose CPU time is not counted for
// this one. The iteration count and the real-time setting become part of each case's name, so a
// change here must also be made in the names main looks up.
BENCHMARK(BM_OggExport160)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Oggenc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OggDecodeToWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Oggdec)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps the real times, so that the ratios against the tools can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Failed cases are left out, so no ratio is built on them. The base class still prints the
        // usual table.
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    g_MediaBenchFolder = MakeFolder("kormediabench");
    g_Wave = g_MediaBenchFolder + "ten-minutes.wav";
    g_Ogg = g_MediaBenchFolder + "ten-minutes.ogg";
    const std::string make = "sox -n -r 44100 -c 2 -b 16 -t wavpcm '" + g_Wave +
                             "' synth 600 pinknoise synth 600 sine mix 440 synth 600 sine mix 661 gain -8";
    // The order matters: oggenc reads the WAVE file that sox has just written.
    if (std::system(make.c_str()) != 0 || std::system(("oggenc -Q -q 5.011 -o '" + g_Ogg + "' '" + g_Wave + "'").c_str()) != 0) {
        std::fprintf(stderr, "sox or oggenc (packages sox, vorbis-tools) could not make the input files\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.times;
    // Prints nothing when either case is absent, for example filtered out on the command line.
    // Both times of a pair are in the same unit, so 2200 ms against 2000 ms prints 1.100.
    auto ratio = [&t](const char* ours, const char* theirs, const char* what) {
        const auto a = t.find(ours), b = t.find(theirs);
        if (a != t.end() && b != t.end() && b->second > 0)
            std::printf("%-40s %.3f x (target <= 1.1)\n", what, a->second / b->second);
    };
    ratio("BM_OggExport160/iterations:3/real_time", "BM_Oggenc/iterations:3/real_time", "Ogg export 160 kbit/s vs oggenc -q 5.011");
    ratio("BM_OggDecodeToWave/iterations:3/real_time", "BM_Oggdec/iterations:3/real_time", "Ogg decode to WAV vs oggdec");
    // These cases are registered in MediaBenchMp3.cpp; the exports run 2 iterations there, the
    // decoders 3.
    ratio("BM_Mp3Export192/iterations:2/real_time", "BM_LameCli192/iterations:2/real_time", "MP3 export 192 kbit/s vs lame -b 192");
    ratio("BM_Mp3DecodeToWav/iterations:3/real_time", "BM_Mpg123CliToWav/iterations:3/real_time", "MP3 decode to WAV vs mpg123 -w");
    std::string rm = "rm -rf '" + g_MediaBenchFolder + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 0;
}
