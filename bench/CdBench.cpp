// CD import's copy of a 60-minute disc image into a WAVE file: the copy engine in normal mode
// against a plain libcdio sector-read loop writing the same file, and in sector-synchronisation
// mode against a libcdio-paranoia read loop. Targets: normal <= 1.2x, synchronised <= 1.1x the
// loop's time (same run).
#include <benchmark/benchmark.h>

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cd/CdCopy.h"
#include "cd/CdDrives.h"

namespace {

// 60 minutes of 60 seconds at 75 sectors each: 270000 sectors.
constexpr int32_t kSectors = 60 * 60 * 75;

const std::string& Folder() {
    // The first call builds the image and its cue sheet; later calls return the same path, so the
    // benchmarks all read one disc.
    static const std::string folder = [] {
        char tmpl[] = "/tmp/kor_cdbench_XXXXXX";
        std::string f = mkdtemp(tmpl) ? std::string(tmpl) + "/" : std::string("/tmp/");
        std::vector<uint8_t> sector(kCdFrameBytes);
        FILE* bin = std::fopen((f + "disc.bin").c_str(), "wb");
        for (int32_t s = 0; s < kSectors && bin; ++s) {
            // Each byte moves by 7 from one sector to the next, so neighbours differ and the
            // pattern repeats after 256 sectors; byte 2 of sector 1 is 7 + 26 = 33.
            for (int32_t i = 0; i < kCdFrameBytes; ++i) sector[size_t(i)] = uint8_t((s * 7 + i * 13) & 0xFF);
            std::fwrite(sector.data(), 1, sector.size(), bin);
        }
        if (bin) std::fclose(bin);
        FILE* cue = std::fopen((f + "disc.cue").c_str(), "w");
        if (cue) {
            // The cue names the bin without a folder, so the two must stay side by side. Its one
            // track starts at zero, so disc sector s is block s of the bin.
            std::fputs("FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", cue);
            std::fclose(cue);
        }
        return f;
    }();
    return folder;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
    }
};

// The header our sink writes, so both sides write the same file.
void WriteHeader(FILE* f, uint32_t bytes) {
    // 38 counts what follows the RIFF size besides the samples: 4 for WAVE, 8 + 18 for the fmt
    // chunk with its extra-size field, 8 for the data header. avg is 44100 * 4 bytes a second.
    const uint32_t riff = bytes + 38, fmt = 18, rate = 44100, avg = 176400;
    const uint16_t tag = 1, ch = 2, align = 4, bits = 16, extra = 0;
    std::fwrite("RIFF", 1, 4, f), std::fwrite(&riff, 4, 1, f), std::fwrite("WAVEfmt ", 1, 8, f);
    std::fwrite(&fmt, 4, 1, f), std::fwrite(&tag, 2, 1, f), std::fwrite(&ch, 2, 1, f), std::fwrite(&rate, 4, 1, f);
    std::fwrite(&avg, 4, 1, f), std::fwrite(&align, 2, 1, f), std::fwrite(&bits, 2, 1, f), std::fwrite(&extra, 2, 1, f);
    std::fwrite("data", 1, 4, f), std::fwrite(&bytes, 4, 1, f);
}

void BM_CopyEngine(benchmark::State& state) {
    TDriveInfo info = MakeImageDriveInfo((Folder() + "disc.cue").c_str());
    info.di_CopyMode = int32_t(state.range(0));
    for (auto _ : state) {
        // Drive, sink and job are made anew in each pass, as the loops below reopen the image each
        // time. The job is given pointers to the other two and is declared last, so it is
        // destroyed first.
        CSCSICD cd(info);
        CFormatSave sink(nullptr, 0, (Folder() + "ours.wav").c_str(), 0);
        CDAC job(&cd, &sink, 0, kSectors, 0, 1, 0, 0);
        if (!job.Copy()) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSectors * kCdFrameBytes);
}

void BM_PlainLoop(benchmark::State& state) {
    std::vector<uint8_t> buffer(size_t(27) * kCdFrameBytes);
    for (auto _ : state) {
        CdIo_t* p = cdio_open_cue((Folder() + "disc.cue").c_str());
        FILE* out = std::fopen((Folder() + "loop.wav").c_str(), "wb");
        WriteHeader(out, uint32_t(kSectors) * kCdFrameBytes);
        for (int32_t s = 0; s < kSectors; s += 27) {
            // 270000 sectors make 10000 full reads of 27; the min matters only if kSectors stops
            // being a multiple of 27.
            const int32_t n = std::min(27, kSectors - s);
            cdio_read_audio_sectors(p, buffer.data(), s, uint32_t(n));
            std::fwrite(buffer.data(), 1, size_t(n) * kCdFrameBytes, out);
        }
        // Closing inside the pass puts the flush of stdio's buffer into the measured time.
        std::fclose(out);
        cdio_destroy(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSectors * kCdFrameBytes);
}

void BM_ParanoiaLoop(benchmark::State& state) {
    for (auto _ : state) {
        CdIo_t* p = cdio_open_cue((Folder() + "disc.cue").c_str());
        cdrom_drive_t* d = cdio_cddap_identify_cdio(p, CDDA_MESSAGE_FORGETIT, nullptr);
        cdio_cddap_open(d);
        cdrom_paranoia_t* par = cdio_paranoia_init(d);
        cdio_paranoia_modeset(par, PARANOIA_MODE_OVERLAP | PARANOIA_MODE_VERIFY);
        cdio_paranoia_seek(par, 0, SEEK_SET);
        FILE* out = std::fopen((Folder() + "loop.wav").c_str(), "wb");
        WriteHeader(out, uint32_t(kSectors) * kCdFrameBytes);
        for (int32_t s = 0; s < kSectors; ++s) {
            // The sector returned belongs to the paranoia object and must not be freed here.
            int16_t* data = cdio_paranoia_read(par, nullptr);
            if (data) std::fwrite(data, 1, kCdFrameBytes, out);
        }
        std::fclose(out);
        // Released from the top layer down. The no_free_cdio close leaves p alone, so cdio_destroy
        // releases it exactly once.
        cdio_paranoia_free(par);
        cdio_cddap_close_no_free_cdio(d);
        cdio_destroy(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSectors * kCdFrameBytes);
}

Cleanup g_cleanup;

}  // namespace

// Each engine mode is followed by the loop it is compared with, at the same fixed number of
// passes.
BENCHMARK(BM_CopyEngine)->Arg(kCopyNormal)->Name("CopyNormal")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLoop)->Name("PlainLibcdioLoop")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyEngine)->Arg(kCopySectorSync)->Name("CopySectorSync")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParanoiaLoop)->Name("ParanoiaLoop")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
