// The media layer against the outside tools doing the same work on the same file in the same
// run. The file: 10 minutes, stereo, 16 bits, 44.1 kHz, made by sox at start (and its MP3 by
// lame). MP3 export at 192 kbit/s (joint stereo, "High Quality", the encoder's default
// algorithm) against `lame -b 192`; an MP3 decoded to a WAVE file through our reader against
// `mpg123 -w`. Target: at most 1.1 times the tool's time. No main of its own: the input is made
// on first use, so the file joins the other cases of media_bench.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/Exporter.h"
#include "media/Mp3Export.h"
#include "media/ReaderFactory.h"
#include "platform/base/File.h"

namespace {

std::string g_Folder, g_Wav, g_Raw, g_Mp3;
std::vector<int16_t> g_Samples;
constexpr int32_t kRate = 44100;

bool Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

bool MakeInput() {
    std::string templ = plat::TempFolder() + "kor-media-bench-XXXXXX";
    char* made = mkdtemp(templ.data());
    if (!made) return false;
    g_Folder = std::string(made) + "/";
    g_Wav = g_Folder + "in.wav";
    g_Raw = g_Folder + "in.raw";
    g_Mp3 = g_Folder + "in.mp3";
    if (!Sh("sox -n -r 44100 -c 2 -b 16 '" + g_Wav + "' synth 600 pinknoise sine 440 gain -6") ||
        !Sh("sox '" + g_Wav + "' -t raw '" + g_Raw + "'") || !Sh("lame --quiet -b 192 '" + g_Wav + "' '" + g_Mp3 + "'"))
        return false;
    FILE* f = std::fopen(g_Raw.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    g_Samples.resize(size_t(std::ftell(f)) / 2);
    std::fseek(f, 0, SEEK_SET);
    const bool ok = std::fread(g_Samples.data(), 2, g_Samples.size(), f) == g_Samples.size();
    std::fclose(f);
    return ok;
}

// The input of all cases, made once; removed at exit.
struct Input {
    bool ok = MakeInput();
    ~Input() {
        if (!g_Folder.empty()) std::filesystem::remove_all(g_Folder);
    }
};

bool Ready(benchmark::State& state) {
    static Input input;
    if (!input.ok) state.SkipWithError("sox or lame could not make the input");
    return input.ok;
}

void BM_Mp3Export192(benchmark::State& state) {
    if (!Ready(state)) return;
    const Mp3Options o{192, 1, 0, 0, 1};
    const ReaderWaveFormat fmt{1, 2, kRate, kRate * 4, 4, 16, 0};
    const std::string out = g_Folder + "ours.mp3";
    for (auto _ : state) {
        VideoExport2* e = CreateExporter(1);
        if (!e) {
            state.SkipWithError("no MP3 encoder");
            return;
        }
        e->SetOptions(&o, sizeof o);
        bool ok = OpenExporter(e, out.c_str(), &fmt) == kReaderOk;
        const int64_t frames = int64_t(g_Samples.size()) / 2;
        // Blocks as the export dialog hands them over.
        for (int64_t at = 0; ok && at < frames; at += 32768) {
            const int32_t n = int32_t(std::min<int64_t>(32768, frames - at));
            ok = e->Write(ExportBlock{kExportAudioFrames, at, g_Samples.data() + at * 2, n, nullptr}) == kReaderOk;
        }
        ok = e->Close(nullptr) == kReaderOk && ok;
        delete e;
        if (!ok) state.SkipWithError("export failed");
    }
}

void BM_LameCli192(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state)
        if (!Sh("lame --quiet -b 192 '" + g_Wav + "' '" + g_Folder + "lame.mp3'")) state.SkipWithError("lame failed");
}

void MediaBenchMp3PutLe(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void BM_Mp3DecodeToWav(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string out = g_Folder + "ours.wav";
    for (auto _ : state) {
        int32_t kind = 0;
        AudioReader2* r = CreateAudioReader(g_Mp3.c_str(), &kind, 0);
        AudioReaderInfo info{};
        if (!r || r->Open(g_Mp3.c_str(), nullptr, 0, nullptr) != kReaderOk || r->GetInfo(&info, 0) != kReaderOk) {
            delete r;
            state.SkipWithError("open failed");
            return;
        }
        FILE* f = std::fopen(out.c_str(), "wb");
        const uint32_t align = info.ri_Format.wf_BlockAlign, bytes = uint32_t(info.ri_Length) * align;
        std::vector<uint8_t> h;
        h.insert(h.end(), {'R', 'I', 'F', 'F'});
        MediaBenchMp3PutLe(h, 36 + bytes, 4);
        h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        MediaBenchMp3PutLe(h, 16, 4);
        MediaBenchMp3PutLe(h, 1, 2);
        MediaBenchMp3PutLe(h, info.ri_Format.wf_Channels, 2);
        MediaBenchMp3PutLe(h, info.ri_Format.wf_Rate, 4);
        MediaBenchMp3PutLe(h, info.ri_Format.wf_AvgBytes, 4);
        MediaBenchMp3PutLe(h, align, 2);
        MediaBenchMp3PutLe(h, 16, 2);
        h.insert(h.end(), {'d', 'a', 't', 'a'});
        MediaBenchMp3PutLe(h, bytes, 4);
        std::fwrite(h.data(), 1, h.size(), f);
        std::vector<uint8_t> buf(size_t(align) * 65536);
        for (int64_t pos = 0; pos < info.ri_Length;) {
            int32_t n = int32_t(buf.size());
            if (r->Read(pos, buf.data(), &n, 0) != kReaderOk || n <= 0) break;
            std::fwrite(buf.data(), 1, size_t(n), f);
            pos += n / int32_t(align);
        }
        std::fclose(f);
        r->Close();
        delete r;
    }
}

void BM_Mpg123CliToWav(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state)
        if (!Sh("mpg123 -q -w '" + g_Folder + "mpg123.wav' '" + g_Mp3 + "'")) state.SkipWithError("mpg123 failed");
}

}  // namespace

BENCHMARK(BM_Mp3Export192)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_LameCli192)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Mp3DecodeToWav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Mpg123CliToWav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
