#pragma once
// The room simulation's fixtures: the impulse reader that stands in for the impulse loader
// (raw interleaved stereo 32-bit float files, as `sox -e floating-point` writes them), a
// sox-made impulse, and the effect run directly on a float signal in blocks of given sizes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "DSP/room/RoomSimulation.h"
#include "core/services/DspHostService.h"

namespace dsptest {

struct RoomInput {
    const float* data = nullptr;  // interleaved, +-1.0
    size_t count = 0, pos = 0;
    bool cycle = false;  // the data again and again, else silence after it
};
inline int32_t FillRoomInput(EffectSourceReader* r) {
    auto* s = static_cast<RoomInput*>(r->Source->Data);
    auto* d = static_cast<float*>(r->Destination);
    for (size_t i = 0; i < size_t(r->Bytes) / 4; ++i, ++s->pos)
        d[i] = s->cycle ? s->data[s->pos % s->count] : s->pos < s->count ? s->data[s->pos] : 0.0f;
    return 1;
}

// Reads "<path>" as raw interleaved stereo floats.
inline int32_t FixtureImpulseReader(const char* path, int32_t, float* left, float* right, int32_t maxFrames) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::vector<float> all;
    float pair[2];
    while (std::fread(pair, sizeof pair, 1, f) == 1) {
        all.push_back(pair[0]);
        all.push_back(pair[1]);
    }
    std::fclose(f);
    const int32_t frames = int32_t(all.size() / 2);
    if (left && right)
        for (int32_t i = 0; i < frames && i < maxFrames; ++i) {
            left[i] = all[2 * size_t(i)];
            right[i] = all[2 * size_t(i) + 1];
        }
    return frames;
}

inline void InstallFixtureImpulseReader() { svc::dsphost::Patch().ReadImpulseFile = FixtureImpulseReader; }

// A decaying stereo noise impulse of `seconds` made by sox (seeded), written to path.
inline bool MakeSoxImpulse(const std::string& path, double seconds, double volume = 0.005, int32_t rate = 44100) {
    const std::string cmd = "sox -R -n -r " + std::to_string(rate) + " -c 2 -b 32 -e floating-point -t raw '" + path +
                            "' synth " + std::to_string(seconds) + " whitenoise fade q 0 " + std::to_string(seconds) +
                            " " + std::to_string(seconds * 0.9) + " vol " + std::to_string(volume) + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

inline std::vector<float> ReadRawStereo(const std::string& path) {
    std::vector<float> l(1 << 24), r(1 << 24);
    const int32_t n = FixtureImpulseReader(path.c_str(), 0, l.data(), r.data(), int32_t(l.size()));
    std::vector<float> all(2 * size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        all[2 * size_t(i)] = l[size_t(i)];
        all[2 * size_t(i) + 1] = r[size_t(i)];
    }
    return all;
}

// The effect pulled directly on `input` (interleaved float, +-1) in blocks of `frames` each
// (the last size repeats); the output interleaved.
inline std::vector<float> RunRoomDirect(CConvolutionRT& fx, const std::vector<float>& input,
                                        const std::vector<int32_t>& blocks) {
    RoomInput in;
    in.data = input.data();
    in.count = input.size();
    EffectSourceRecord record{4, &in, int32_t(sizeof in), 0, nullptr};
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    fx.SetEnabled(true, false, false);
    fx.GlobalPlayStart(&s);
    fx.SetSource(&record, 0, FillRoomInput);
    fx.SetFormat(4, 7);
    fx.SetFormat(5, 7);
    fx.LocalPlayStart();
    std::vector<float> all, out;
    const size_t total = input.size() / 2;
    size_t done = 0;
    for (size_t b = 0; done < total; ++b) {
        const int32_t n = int32_t(std::min<size_t>(size_t(blocks[std::min(b, blocks.size() - 1)]), total - done));
        out.assign(2 * size_t(n), 0.0f);
        if (fx.RenderBlock(out.data(), 8 * n, nullptr) != 0) break;
        all.insert(all.end(), out.begin(), out.end());
        done += size_t(n);
    }
    fx.LocalPlayStop();
    fx.GlobalPlayStop();
    return all;
}

// The half-band low-pass as the room designs it, computed here: a raised-cosine windowed sinc
// at 0.49 of half the rate, its taps summing to 0.9999.
inline std::vector<double> HalfbandLowpass(int32_t n) {
    std::vector<double> t(static_cast<size_t>(n), 0.0);
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double a = M_PI * 0.49 * (i - n / 2), w = 0.5 - 0.46 * std::cos(2 * M_PI * i / (n - 1));
        t[size_t(i)] = (a == 0 ? 1.0 : std::sin(a) / a) * w / (2 * 0.49);
        sum += double(float(t[size_t(i)]));
    }
    for (double& v : t) v = double(float(float(v) * (0.9999 / sum)));
    return t;
}

// The half-rate room in double precision, channel by channel: the input low-passed and every
// second frame kept, convolved with twice the impulse's centred low-passed value at every second
// sample, put back at the odd frames times two and low-passed again, then taken `taps` + 1
// frames earlier (the filters' and the zeros' delay) and mixed as DirectRoom mixes.
inline std::vector<double> HalfRateRoom(const std::vector<float>& x, const std::vector<float>& h, int32_t taps,
                                 int32_t impulseTaps, int32_t latency, int32_t position, double wet, double dry) {
    const std::vector<double> t = HalfbandLowpass(taps), ti = HalfbandLowpass(impulseTaps);
    const int64_t frames = int64_t(x.size() / 2), irFrames = int64_t(h.size() / 2), delay = taps + 1;
    std::vector<double> y(x.size(), 0.0);
    for (int ch = 0; ch < 2; ++ch) {
        auto fir = [&](const std::vector<double>& in) {
            std::vector<double> out(in.size(), 0.0);
            for (size_t m = 0; m < in.size(); ++m)
                for (size_t i = 0; i < t.size() && i <= m; ++i) out[m] += t[i] * in[m - i];
            return out;
        };
        std::vector<double> in(static_cast<size_t>(frames), 0.0);
        for (int64_t m = 0; m < frames; ++m) in[size_t(m)] = x[2 * size_t(m) + size_t(ch)];
        const std::vector<double> low = fir(in);
        std::vector<double> hh(size_t(irFrames / 2 + 1), 0.0);
        for (size_t k = 0; k < hh.size(); ++k)
            for (int32_t i = 0; i < impulseTaps; ++i) {
                const int64_t j = int64_t(2 * k) + impulseTaps / 2 - i;
                if (j >= 0 && j < irFrames) hh[k] += 2.0 * ti[size_t(i)] * h[2 * size_t(j) + size_t(ch)];
            }
        std::vector<double> up(size_t(frames), 0.0);
        for (int64_t k = 0; 2 * k + 1 < frames; ++k) {
            double acc = 0;
            for (int64_t j = 0; j < int64_t(hh.size()) && j <= k; ++j) acc += hh[size_t(j)] * low[size_t(2 * (k - j))];
            up[size_t(2 * k + 1)] = 2.0 * acc;
        }
        const std::vector<double> wetPath = fir(up);
        for (int64_t u = 0; u < frames; ++u) {
            const int64_t v = u - latency;
            if (v < 0) continue;
            const int64_t w = v - position + delay;
            const double reverb = w >= 0 && w < frames ? wetPath[size_t(w)] : 0.0;
            y[2 * size_t(u) + size_t(ch)] = wet * reverb + dry * in[size_t(v)];
        }
    }
    return y;
}

}  // namespace dsptest
