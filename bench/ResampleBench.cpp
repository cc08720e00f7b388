// Sample-rate conversion of 10 minutes of stereo (environment KOR_RESAMPLEBENCH_SECONDS
// shortens it) from 44.1 to 48 kHz: the rate converter in both qualities, reading and
// writing the same float file the outside tool gets, against `sox rate` (its default quality)
// on that file in the same run. Counters: share_of_sox = our time over sox's, and the
// frames made, which must be exactly 48000 per second.
// The polyphase resampler per taps (32, 64, 256, 1024) on the same file beside `sox rate -m`,
// `-h` and `-v` in the same run, with its pass-band ripple (tones up to the pass band's edge,
// 44.1 -> 48 kHz) and alias rejection (tones between 22.05 and 24 kHz, 48 -> 44.1 kHz).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/resample/PolyphaseResampler.h"
#include "DSP/resample/RateConverter.h"

namespace {

constexpr int32_t kFrom = 44100, kTo = 48000, kBlock = 4096;
const std::string kIn = "/tmp/kor_resamplebench_in.f32";
const std::string kOut = "/tmp/kor_resamplebench_out.f32";
const std::string kSoxOut = "/tmp/kor_resamplebench_sox.f32";

int32_t Seconds() {
    const char* s = std::getenv("KOR_RESAMPLEBENCH_SECONDS");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 600;
}

// Two tones and a little noise per side, written once per run.
int64_t WriteInput() {
    const int64_t frames = int64_t(Seconds()) * kFrom;
    FILE* f = std::fopen(kIn.c_str(), "wb");
    if (!f) return 0;
    std::vector<float> block(2 * size_t(kBlock));
    uint32_t noise = 1;
    for (int64_t at = 0; at < frames; at += kBlock) {
        const int64_t n = std::min<int64_t>(kBlock, frames - at);
        for (int64_t i = 0; i < n; ++i) {
            const double t = double(at + i) / kFrom;
            noise = noise * 1664525u + 1013904223u;
            const float r = float(int32_t(noise >> 16) - 32768) / 32768.0f * 0.01f;
            block[size_t(2 * i)] = float(0.4 * std::sin(2 * M_PI * 1000 * t) + 0.2 * std::sin(2 * M_PI * 15000 * t)) + r;
            block[size_t(2 * i + 1)] = float(0.3 * std::sin(2 * M_PI * 440 * t)) - r;
        }
        std::fwrite(block.data(), sizeof(float), size_t(2 * n), f);
    }
    std::fclose(f);
    return frames;
}

double Elapsed(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The file through the converter, block by block, to the output file; the frames made.
int64_t Convert(int32_t highQuality) {
    FILE* in = std::fopen(kIn.c_str(), "rb");
    FILE* out = std::fopen(kOut.c_str(), "wb");
    if (!in || !out) {
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        return -1;
    }
    RateConverter rc{};
    rc.Init(highQuality, 0);
    const double factor = double(kFrom) / kTo;
    const int32_t room = 2 * int32_t(kBlock / factor + 16);
    std::vector<float> src(2 * size_t(kBlock)), dst(2 * size_t(room));
    int64_t made = 0;
    for (;;) {
        const size_t got = std::fread(src.data(), sizeof(float) * 2, kBlock, in);
        if (got == 0) break;
        const int32_t n = rc.Process(src.data(), dst.data(), int32_t(got), room, 0, factor);
        std::fwrite(dst.data(), sizeof(float) * 2, size_t(n), out);
        made += n;
    }
    rc.Free();
    std::fclose(in);
    std::fclose(out);
    return made;
}

void BM_RateConvert441To48AgainstSox(benchmark::State& state) {
    const int32_t hq = int32_t(state.range(0));
    const int64_t frames = WriteInput();
    if (frames <= 0) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string command = "sox -t raw -e floating-point -b 32 -c 2 -r 44100 " + kIn +
                                " -t raw -e floating-point -b 32 " + kSoxOut + " rate 48000";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t made = Convert(hq);
        const double ours = Elapsed(t0);
        const auto s0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double sox = Elapsed(s0);
        if (made < 0 || rc != 0) {
            state.SkipWithError(made < 0 ? "conversion failed" : "sox failed (package sox)");
            break;
        }
        state.SetIterationTime(ours);
        state.counters["share_of_sox"] = ours / sox;
        state.counters["ours_s"] = ours;
        state.counters["sox_s"] = sox;
        state.counters["frames_made"] = double(made);
        state.counters["frames_expected"] = double(frames * kTo / kFrom);
    }
    std::remove(kIn.c_str());
    std::remove(kOut.c_str());
    std::remove(kSoxOut.c_str());
}
BENCHMARK(BM_RateConvert441To48AgainstSox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The file through the polyphase stream; the frames made.
int64_t ConvertPolyphase(int32_t taps) {
    FILE* in = std::fopen(kIn.c_str(), "rb");
    FILE* out = std::fopen(kOut.c_str(), "wb");
    PolyphaseStream stream;
    if (!in || !out || !stream.Init(kFrom, kTo, taps, 2, kBlock)) {
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        return -1;
    }
    std::vector<float> src(2 * size_t(kBlock)), dst;
    int64_t made = 0;
    for (;;) {
        const size_t got = std::fread(src.data(), sizeof(float) * 2, kBlock, in);
        if (got == 0) break;
        dst.clear();
        stream.Convert(src.data(), int32_t(got), &dst);
        std::fwrite(dst.data(), sizeof(float), dst.size(), out);
        made += int64_t(dst.size() / 2);
    }
    // The filter's tail, up to the ratio's length.
    const int64_t expected = int64_t(std::ifstream(kIn, std::ios::binary | std::ios::ate).tellg()) / 8 * kTo / kFrom;
    dst.clear();
    stream.Flush(taps, &dst);
    const int64_t tail = std::clamp<int64_t>(expected - made, 0, int64_t(dst.size() / 2));
    std::fwrite(dst.data(), sizeof(float), size_t(tail) * 2, out);
    made += tail;
    std::fclose(in);
    std::fclose(out);
    return made;
}

double ToneLevel(const std::vector<float>& v, size_t from, double freq, double rate) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < v.size(); ++i) {
        const double a = std::sin(2 * M_PI * freq * double(i) / rate), c = std::cos(2 * M_PI * freq * double(i) / rate);
        ss += a * a, sc += a * c, cc += c * c, ys += v[i] * a, yc += v[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
    return std::sqrt(A * A + B * B);
}

// One second of a mono tone through the resampler; its level at freq (or at the alias).
double ToneThrough(int32_t from, int32_t to, int32_t taps, double freq, double measured) {
    PolyphaseStream stream;
    if (!stream.Init(from, to, taps, 1, from)) return -1;
    std::vector<float> in(static_cast<size_t>(from)), out;
    for (int32_t i = 0; i < from; ++i) in[size_t(i)] = float(0.5 * std::sin(2 * M_PI * freq * i / from));
    stream.Convert(in.data(), from, &out);
    return ToneLevel(out, size_t(4 * taps), measured, to) / 0.5;
}

void BM_Polyphase441To48BesideSox(benchmark::State& state) {
    const int32_t taps = int32_t(state.range(0));
    const int64_t frames = WriteInput();
    if (frames <= 0) {
        state.SkipWithError("cannot write the input");
        return;
    }
    auto sox = [&](const char* quality) {
        const std::string command = "sox -t raw -e floating-point -b 32 -c 2 -r 44100 " + kIn +
                                    " -t raw -e floating-point -b 32 " + kSoxOut + " rate " + quality + " 48000";
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        return rc == 0 ? Elapsed(t0) : -1.0;
    };
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t made = ConvertPolyphase(taps);
        const double ours = Elapsed(t0);
        const double m = sox("-m"), h = sox("-h"), v = sox("-v");
        if (made < 0 || m < 0 || h < 0 || v < 0) {
            state.SkipWithError(made < 0 ? "conversion failed" : "sox failed (package sox)");
            break;
        }
        state.SetIterationTime(ours);
        state.counters["ours_s"] = ours;
        state.counters["share_of_sox_m"] = ours / m;
        state.counters["share_of_sox_h"] = ours / h;
        state.counters["share_of_sox_v"] = ours / v;
        state.counters["frames_made"] = double(made);
        state.counters["frames_expected"] = double(frames * kTo / kFrom);
    }
    // Pass band: tones up to its edge at 44.1 -> 48 kHz.
    const double edge = PolyphasePassBand(taps) * 22050.0;
    double lo = 0, hi = 0;
    for (int32_t k = 0; k <= 20; ++k) {
        const double f = 100.0 + (edge - 100.0) * k / 20.0;
        const double db = 20 * std::log10(ToneThrough(kFrom, kTo, taps, f, f));
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    state.counters["ripple_db"] = hi - lo;
    // Aliases: tones between 22.05 and 24 kHz at 48 -> 44.1 kHz fold below 22.05 kHz.
    double worst = -300;
    for (double f = 22100; f < 24000; f += 250)
        worst = std::max(worst, 20 * std::log10(ToneThrough(kTo, kFrom, taps, f, 44100.0 - f) + 1e-15));
    state.counters["alias_rejection_db"] = -worst;
    std::remove(kIn.c_str());
    std::remove(kOut.c_str());
    std::remove(kSoxOut.c_str());
}
BENCHMARK(BM_Polyphase441To48BesideSox)->Arg(32)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
