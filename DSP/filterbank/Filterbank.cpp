#include "DSP/filterbank/Filterbank.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/RealTimeEffect.h"
#include "DSP/filterbank/SpectralRules.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/filterbank/VocoderStage.h"
#include "core/Locks.h"
#include "core/RtRetire.h"
#include "core/services/DspHostService.h"
#include "platform/base/File.h"
#include "platform/dsp/Fft.h"

#include <string>
#include <vector>

namespace {
int64_t PowerOfTwoAtLeast(int64_t v) {
    int64_t c = 1;
    while (c < v) c *= 2;
    return c;
}
}  // namespace

// The vocoder's carrier sample: interleaved stereo on the 16-bit scale (a mono file in both),
// read on the ui thread; `stored` is the carrier text it was read for.
struct CarrierSample {
    float* frames = nullptr;
    int64_t count = 0;
    char stored[kCarrierTextBytes] = "";
    ~CarrierSample() { delete[] frames; }
};

// The bank itself is the offline FFT filter's weighted overlap-add bank (one logic for both);
// this adds the rules by kind, the vocoder's memories, the carrier noise and the delay after it.
// A vocoder's carrier sample runs through a second bank in step with the first, so that each
// frame of the input meets the carrier's frame of the same hop.
struct FilterbankEngine {
    FilterbankShape shape{};
    WolaFilterBank bank;
    int32_t latency = 0;
    int32_t tail = 0;  // the delay after the bank, latency - 2 half
    float* delay = nullptr;      // interleaved stereo, delayMask + 1 frames
    int64_t delayMask = 0;
    float* work[2] = {};         // n + 2 each
    float* memory[2] = {};       // the vocoder's envelope memory, one per channel
    float* tilt = nullptr;
    int32_t vocoderReset = 1;
    // The vocoder reads its latency ahead from its input queue: until a block has filled the
    // bank with that many frames of the rewound queue, the bank is not yet in step with it.
    bool primed = false;
    uint32_t noise = 0x9E3779B9u;  // the engine's own carrier noise generator
    int64_t delayPos = 0;
    float* block = nullptr;
    int64_t floats = 0;
    WolaFilterBank carrierBank;       // vocoder only
    float* carrierFrame[2] = {};      // the carrier's spectra of the last hop, n + 2 each
    CarrierSample* carrier = nullptr;  // none: no sample (or none found for the stored text)
    char carrierFor[kCarrierTextBytes] = "";  // the text the carrier was last looked up for
    bool carrierLooked = false;
    int64_t carrierPos = 0;
    NrWork nrWork[2];          // the compound's denoiser, one per channel
    float* nrState[2] = {};    // its time smoothing, n/2 each
    // The FFT filter's curve (gains of the 1024 bins of 2048) read onto this bank's bins,
    // at another size than 2048; n/2.
    float* curveMap = nullptr;
    int64_t half = 0;

    ~FilterbankEngine() {
        delete carrier;
        plat::dsp::FreeFftBuffer(block);
    }
};

bool FilterbankShapeFor(int32_t n, int32_t windowMode, FilterbankShape* shape) {
    if (!shape || n < 16 || (n & (n - 1)) || !plat::dsp::IsFftSize(n)) return false;
    FilterbankShape s;
    s.n = n;
    s.windowMode = windowMode;
    switch (windowMode) {
    case 2: case 8: s.overlap = 4, s.length = 2 * n; break;
    case 3: s.overlap = 3, s.length = n; break;
    case 4: s.overlap = 4, s.length = n - 1; break;
    case 5: s.overlap = 7, s.length = 4 * n - 1; break;
    case 6: s.overlap = 6, s.length = n - 1; break;
    case 7: s.overlap = 8, s.length = 4 * n; break;
    case 9: s.overlap = 8, s.length = n - 1; break;
    case 10: s.overlap = 2, s.length = int32_t(1.5 * n - 1); break;
    default: return false;
    }
    s.hop = int32_t(float(s.length + 1) / s.overlap);
    s.half = (s.length - 1) / 2;
    *shape = s;
    return true;
}

int32_t WindowModeOfIndex(int32_t index) {
    static const int32_t kModes[9] = {-1, 8, 3, 7, 4, -1, 6, -1, 9};
    return index >= 0 && index < 9 ? kModes[index] : -1;
}

int32_t VocoderLatency(int32_t windowMode, int32_t n) {
    const int32_t h = n / 2;
    switch (windowMode) {
    case 1: return 8 * h + n + 3000;
    case 3: return 16 * h + n + 3000;
    case 4: case 6: case 8: return 4 * h + n + 1996;
    default: return 4 * h + n + 2000;
    }
}

int32_t FilterbankLatency(int32_t n, int32_t windowMode) {
    FilterbankShape s;
    const int32_t rule = VocoderLatency(windowMode, n);
    return FilterbankShapeFor(n, windowMode, &s) ? std::max(rule, 2 * s.half) : rule;
}

namespace {

constexpr int32_t kCompoundCurveBins = kDefaultFftLength / 2;

FilterbankEngine*& BankOf(CDSPAEngine& e) { return e.filterbank; }

FilterbankEngine* MakeBank(int32_t n, int32_t windowMode, bool vocoder) {
    FilterbankShape s;
    if (!FilterbankShapeFor(n, windowMode, &s) || !plat::dsp::PrepareFft(n)) return nullptr;
    auto* b = new (std::nothrow) FilterbankEngine;
    if (!b) return nullptr;
    b->shape = s;
    WolaGeometry g;
    g.n = n, g.length = s.length, g.half = s.half, g.hop = s.hop, g.overlap = s.overlap;
    if (!b->bank.Start(g, 2) || (vocoder && !b->carrierBank.Start(g, 2))) {
        delete b;
        return nullptr;
    }
    b->latency = FilterbankLatency(n, windowMode);
    b->tail = b->latency - 2 * s.half;
    const int64_t delayFrames = PowerOfTwoAtLeast(int64_t(b->latency) + 1);
    const int64_t frameFloats = int64_t(n) + 2;
    const int64_t half = n / 2;
    auto up = [](int64_t v) { return (v + 15) / 16 * 16; };
    const int64_t floats = 4 * up(frameFloats) + up(2 * delayFrames) + 4 * up(half) +
                           2 * (up(frameFloats) + 4 * up(half + 1) + up(half));
    b->block = plat::dsp::AllocFftBuffer(floats);
    if (!b->block) {
        delete b;
        return nullptr;
    }
    b->floats = floats;
    float* p = b->block;
    auto take = [&](int64_t count) {
        float* r = p;
        p += up(count);
        return r;
    };
    for (int c = 0; c < 2; ++c) b->work[c] = take(frameFloats);
    b->delay = take(2 * delayFrames);
    b->delayMask = delayFrames - 1;
    b->memory[0] = take(half), b->memory[1] = take(half), b->tilt = take(half);
    b->curveMap = take(half);
    for (int c = 0; c < 2; ++c) b->carrierFrame[c] = take(frameFloats);
    for (int c = 0; c < 2; ++c) {
        NrWork& w = b->nrWork[c];
        w.unprocessed = take(frameFloats);
        w.magnitude = take(half + 1), w.scratch = take(half + 1), w.gain = take(half + 1), w.reduced = take(half + 1);
        b->nrState[c] = take(half);
    }
    b->half = half;
    return b;
}

void Restart(FilterbankEngine& b) {
    b.bank.Restart();
    if (b.carrierBank.Ready()) b.carrierBank.Restart();
    b.carrierPos = 0;
    std::memset(b.delay, 0, sizeof(float) * size_t(2 * (b.delayMask + 1)));
    b.delayPos = 0;
    b.vocoderReset = 1;
    b.primed = false;
    for (float* st : b.nrState)
        if (st) std::fill(st, st + b.half, 0.0f);
}

// What a block's frames need, read once per block.
struct BlockRule {
    int32_t kind = 0;
    bool bypass = false;
    DehissSettings dehiss;
    const float* curve = nullptr;
    VocoderSettings vocoder;
    int32_t curveEditor = 0;  // the dehisser rule's curve-editor form (kind 2)
    bool stereoCarrier = false;
    bool swapCarrier = false;
    bool sampleCarrier = false;  // the carrier sample, not an input channel
    DenoiserRule denoise;        // the compound's denoiser (kind 3)
    float noiseGain = 0, sampleGain = 1;
};

BlockRule ReadRule(CDSPAEngine& e, int32_t kind, int32_t n) {
    BlockRule r;
    r.kind = kind;
    CDSPAParamBridge* br = e.bridge;
    if (!br) {
        r.bypass = true;
        return r;
    }
    // The compound's curve holds the gains of 2048's bins whatever the bank's size.
    const int32_t curveBins = kind == 3 ? kCompoundCurveBins : n / 2;
    r.curve = br->GetCurve(10, curveBins * int32_t(sizeof(float)));
    if (kind == 2 || kind == 3) {
        r.curveEditor = e.stream ? e.stream->curveEditorMode : 0;
        r.dehiss.strength = br->GetDehisserParam("ampfaktor");
        r.dehiss.reductionDb = br->GetDehisserParam("mix");
        // Without a dehisser part (the room's output filter) its rule is off.
        r.dehiss.bypass = !e.dehisserEffect || br->GetDehisserParam("bypflag") > 0.5f;
        r.dehiss.removed = int32_t(br->GetDehisserParam("inversflag"));
        r.dehiss.fftBypass = br->GetFftFilterParamById(14) > 0.5f;
        if (kind == 3) r.denoise = ReadDenoiserRule(e, n);
    } else if (kind == 5) {
        CAudioEffect* fx = e.vocoderEffect;
        r.bypass = !fx || !fx->NeedsProcessing();
        r.vocoder.smoothTime = br->GetVocoderParam("SmoothTime");
        r.vocoder.ampSmooth = br->GetVocoderParam("AmpSmooth");
        r.vocoder.smoothingWidth = br->GetVocoderParam("GlaettungFilter");
        r.vocoder.formant = br->GetVocoderParam("Formant");
        r.vocoder.shiftFilter = br->GetVocoderParam("ShiftFilter");
        r.stereoCarrier = int32_t(br->GetVocoderParam("StereoZuTraeger")) == 1;
        r.swapCarrier = int32_t(br->GetVocoderParam("TauscheTraeger")) == 1;
        r.noiseGain = std::pow(10.0f, 0.05f * br->GetVocoderParam("NoiseDB"));
        r.sampleGain = std::pow(10.0f, 0.05f * br->GetVocoderParam("SampleDB"));
        r.sampleCarrier = !r.stereoCarrier;
    }
    return r;
}

// audio: a compound curve of 2048's bins onto the bins of a bank of another size, each bin
// taking the gain of the bin of 2048 its frequency falls in.
void MapCompoundCurve(FilterbankEngine* b, BlockRule& r) {
    if (!b || r.kind != 3 || !r.curve || b->half == kCompoundCurveBins || !b->curveMap) return;
    const int64_t half = b->half;
    for (int64_t k = 0; k < half; ++k) b->curveMap[k] = r.curve[k * kCompoundCurveBins / half];
    r.curve = b->curveMap;
}

// Zero-mean noise of the 16-bit scale's half range, from the engine's own generator.
inline float Noise(FilterbankEngine& b) {
    b.noise ^= b.noise << 13;
    b.noise ^= b.noise >> 17;
    b.noise ^= b.noise << 5;
    return float(int32_t(b.noise >> 17) - 16384) + 0.5f;
}

// The rule of the block's kind over both channels' spectra of a frame.
class KindRule : public SpectralFrameRule {
public:
    KindRule(FilterbankEngine& b, const BlockRule& r) : b_(b), r_(r) {}
    void ShapeFrame(float*, int32_t, int32_t, float) override {}
    void ShapeFrames(float* const* frame, int32_t, int32_t n, float) override {
        FilterbankEngine& b = b_;
        const BlockRule& r = r_;
        if (r.bypass) return;
        if (r.kind == 2) {
            for (int ch = 0; ch < 2; ++ch) DehissBins(frame[ch], n, r.dehiss, r.curve, r.curveEditor, b.work[ch]);
        } else if (r.kind == 3) {
            // The denoiser first: the dehisser and the filter shape what it leaves.
            if (r.denoise.on)
                for (int ch = 0; ch < 2; ++ch)
                    ReduceNoiseSpectrum(frame[ch], n, r.denoise.profile[ch], b.nrState[ch], r.denoise.settings, b.nrWork[ch]);
            for (int ch = 0; ch < 2; ++ch) CompoundBins(frame[ch], n, r.dehiss, r.curve, b.work[ch]);
        } else if (r.kind == 5 && r.sampleCarrier && b.carrier) {
            // Each channel shaped by its own envelope memory over the carrier's same channel.
            for (int ch = 0; ch < 2; ++ch) {
                VocoderMemory m{b.memory[ch], b.tilt, b.vocoderReset};
                VocodeBins(frame[ch], b.carrierFrame[ch], n, r.vocoder, r.curve, m, b.work[0], b.work[1]);
            }
            b.vocoderReset = 0;
        } else if (r.kind == 5 && r.stereoCarrier) {
            // One channel carries: the other's envelope shapes it, both outputs the result.
            float* mod = frame[r.swapCarrier ? 1 : 0];
            const float* car = frame[r.swapCarrier ? 0 : 1];
            VocoderMemory m{b.memory[0], b.tilt, b.vocoderReset};
            VocodeBins(mod, car, n, r.vocoder, r.curve, m, b.work[0], b.work[1]);
            b.vocoderReset = m.reset;
            std::memcpy(frame[r.swapCarrier ? 0 : 1], mod, sizeof(float) * size_t(n + 2));
        }
        // Without a carrier the vocoder has nothing to shape: the frames pass.
    }

private:
    FilterbankEngine& b_;
    const BlockRule& r_;
};

// The carrier bank's frames kept for the input's frame of the same hop; its output is unused.
class CarrierFrames : public SpectralFrameRule {
public:
    explicit CarrierFrames(FilterbankEngine& b) : b_(b) {}
    void ShapeFrame(float*, int32_t, int32_t, float) override {}
    void ShapeFrames(float* const* frame, int32_t, int32_t n, float) override {
        for (int ch = 0; ch < 2; ++ch) std::memcpy(b_.carrierFrame[ch], frame[ch], sizeof(float) * size_t(n + 2));
    }

private:
    FilterbankEngine& b_;
};

void Run(FilterbankEngine* b, const BlockRule& r, const float* in, float* out, int32_t frames) {
    if (!b) {
        std::fill(out, out + 2 * size_t(frames), 0.0f);
        return;
    }
    const bool carrierNoise = r.kind == 5 && !r.bypass && r.stereoCarrier;
    const int carrierCh = r.swapCarrier ? 0 : 1;
    KindRule rule(*b, r);
    CarrierFrames carrierRule(*b);
    const CarrierSample* c = r.kind == 5 && !r.bypass && r.sampleCarrier ? b->carrier : nullptr;
    constexpr int32_t kPiece = 256;
    // With a carrier sample a piece holds at most one hop, so the carrier's frame is the one
    // of the same hop when the input's frame is shaped.
    const int32_t piece = c ? std::min(kPiece, b->bank.Geometry().hop) : kPiece;
    float x[2 * kPiece], y[2 * kPiece];
    for (int32_t at = 0; at < frames; at += piece) {
        const int32_t m = std::min(piece, frames - at);
        if (c) {
            for (int32_t f = 0; f < m; ++f) {
                const float* v = c->frames + 2 * b->carrierPos;
                if (++b->carrierPos >= c->count) b->carrierPos = 0;
                x[2 * f] = v[0] * r.sampleGain + Noise(*b) * r.noiseGain;
                x[2 * f + 1] = v[1] * r.sampleGain + Noise(*b) * r.noiseGain;
            }
            b->carrierBank.Process(x, y, m, carrierRule);
        }
        std::memcpy(x, in + 2 * size_t(at), sizeof(float) * 2 * size_t(m));
        if (carrierNoise)
            for (int32_t f = 0; f < m; ++f) x[2 * f + carrierCh] = x[2 * f + carrierCh] * r.sampleGain + Noise(*b) * r.noiseGain;
        b->bank.Process(x, y, m, rule);
        for (int32_t f = 0; f < m; ++f) {
            float* d = b->delay + 2 * (b->delayPos & b->delayMask);
            d[0] = y[2 * f], d[1] = y[2 * f + 1];
            const float* o = b->delay + 2 * ((b->delayPos - b->tail) & b->delayMask);
            const bool ready = b->delayPos >= b->tail;
            out[2 * (at + f)] = ready ? o[0] : 0.0f;
            out[2 * (at + f) + 1] = ready ? o[1] : 0.0f;
            ++b->delayPos;
        }
    }
}

int32_t CurrentMode(const CDSPAEngine& e) {
    int32_t mode = e.fftSetup ? e.fftSetup->windowMode : 0;
    FilterbankShape s;
    // The vocoder's default, and the compound's where the setup names no filterbank mode.
    if (!FilterbankShapeFor(e.fftSetup ? e.fftSetup->fftLength : kDefaultFftLength, mode, &s))
        mode = e.Kind() == kDspKindVocoder ? 7 : 3;
    return mode;
}

int32_t CurrentSize(const CDSPAEngine& e) {
    return e.fftSetup && e.fftSetup->fftLength > 0 ? e.fftSetup->fftLength : kDefaultFftLength;
}

}  // namespace

namespace {

constexpr int32_t kCarrierTextId = 17;  // "convrt_vocoderfilepath"
constexpr int64_t kMaxCarrierFrames = 16777214;

// The carrier text the vocoder stores, terminated; empty without one.
void StoredCarrierText(CAudioEffect* fx, char (&text)[kCarrierTextBytes]) {
    text[0] = 0;
    const auto* p = fx ? static_cast<const char*>(fx->GetParameterBufferData(kCarrierTextId, 0)) : nullptr;
    if (!p) return;
    size_t i = 0;
    for (; i + 1 < sizeof text && p[i]; ++i) text[i] = p[i];
    text[i] = 0;
}

// Whether the vocoder plays its carrier sample (not an input channel) and so needs one.
bool WantsCarrierSample(const CDSPAEngine& e) {
    return e.Kind() == kDspKindVocoder && e.vocoderEffect && e.vocoderEffect->GetParameterValue(1207) < 0.5f;
}

// ui: the carrier sample a stored text names: the stored path itself, the file of that name in
// the carrier folder, else that folder's standard carrier; none when none of them reads.
CarrierSample* LoadCarrierSample(const char* stored, int32_t rate) {
    const std::string folder = plat::DataFolder() + "fx-preset/Vocoder/";
    std::vector<std::string> candidates;
    if (*stored) {
        if (std::strchr(stored, '/')) candidates.emplace_back(stored);
        const char* name = std::strrchr(stored, '/');
        candidates.push_back(folder + (name ? name + 1 : stored));
    }
    candidates.push_back(folder + "Standard-Sample.wav");
    for (const std::string& path : candidates) {
        // The reader falls back to the rooms' own standard response: only files that are there.
        if (!plat::FileExists(path.c_str())) continue;
        const int64_t frames =
            std::min<int64_t>(svc::dsphost::ReadImpulseFile(path.c_str(), rate, nullptr, nullptr, 0), kMaxCarrierFrames);
        if (frames <= 0) continue;
        std::vector<float> left, right;
        try {
            left.resize(size_t(frames));
            right.resize(size_t(frames));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        const int32_t got =
            svc::dsphost::ReadImpulseFile(path.c_str(), rate, left.data(), right.data(), int32_t(frames));
        if (got <= 0) continue;
        auto* c = new (std::nothrow) CarrierSample;
        if (!c) return nullptr;
        c->frames = new (std::nothrow) float[2 * size_t(got)];
        if (!c->frames) {
            delete c;
            return nullptr;
        }
        for (int32_t i = 0; i < got; ++i) {
            c->frames[2 * size_t(i)] = left[size_t(i)] * 32768.0f;
            c->frames[2 * size_t(i) + 1] = right[size_t(i)] * 32768.0f;
        }
        c->count = got;
        return c;
    }
    return nullptr;
}

// ui, under the DSP lock: the bank's carrier brought to what the vocoder stores now.
// ui: the carrier the vocoder stores now (its text into `text`), read from its file.
CarrierSample* ReadStoredCarrier(CDSPAEngine& e, char (&text)[kCarrierTextBytes]) {
    StoredCarrierText(e.vocoderEffect, text);
    int32_t rate = 44100;
    e.vocoderEffect->GetFormat(1, &rate);
    CarrierSample* c = LoadCarrierSample(text, rate > 0 ? rate : 44100);
    if (c) std::memcpy(c->stored, text, sizeof text);
    return c;
}

bool HasCarrierFor(const FilterbankEngine& b, const char* text) {
    return b.carrierLooked && std::strcmp(text, b.carrierFor) == 0;
}

// Under the DSP lock: the bank takes `c` (or none) as the carrier for `text`.
void PutCarrier(FilterbankEngine& b, CarrierSample* c, const char (&text)[kCarrierTextBytes]) {
    delete b.carrier;
    b.carrier = c;
    std::memcpy(b.carrierFor, text, sizeof text);
    b.carrierLooked = true;
    b.carrierPos = 0;
}

void UpdateCarrier(CDSPAEngine& e, FilterbankEngine& b) {
    if (!WantsCarrierSample(e)) return;
    char text[kCarrierTextBytes];
    StoredCarrierText(e.vocoderEffect, text);
    if (HasCarrierFor(b, text)) return;
    CarrierSample* c = ReadStoredCarrier(e, text);
    PutCarrier(b, c, text);
}

// audio: whether the bank is not the one the settings ask for (its size, mode or carrier).
bool BankOutdated(const CDSPAEngine& e, const FilterbankEngine* b) {
    if (!b || b->shape.n != CurrentSize(e) || b->shape.windowMode != CurrentMode(e)) return true;
    if (!WantsCarrierSample(e)) return false;
    if (!b->carrierLooked) return true;
    char text[kCarrierTextBytes];
    StoredCarrierText(e.vocoderEffect, text);
    return std::strcmp(text, b->carrierFor) != 0;
}

}  // namespace

void ReloadVocoderCarrier(CDSPAEngine& e) {
    if (!WantsCarrierSample(e)) return;
    // The file is read before the lock is taken: the audio thread only tries the lock, and its
    // blocks would miss the effect for as long as the read takes.
    char text[kCarrierTextBytes];
    CarrierSample* c = ReadStoredCarrier(e, text);
    {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        FilterbankEngine* b = BankOf(e);
        if (b && !HasCarrierFor(*b, text)) {
            PutCarrier(*b, c, text);
            c = nullptr;
        }
    }
    delete c;
}

namespace {

constexpr int64_t kMissedFrames = 65536;

struct PassLine {
    float* ring = nullptr;  // interleaved stereo, mask + 1 frames
    int64_t mask = 0;
    int32_t latency = 0;
    int64_t pos = 0;     // the audio thread's
    int64_t missed = 0;  // frames the bank has not seen since the last block it took
    ~PassLine() { std::free(ring); }
};

void DeletePassLine(void* p) { delete static_cast<PassLine*>(p); }

// ui: the line for the bank's latency (kept when it has that already).
void EnsurePassLine(CDSPAEngine& e, int32_t latency) {
    const auto* old = static_cast<const PassLine*>(__atomic_load_n(&e.passLine, __ATOMIC_ACQUIRE));
    if (old && old->latency == latency) return;
    auto* l = new (std::nothrow) PassLine();
    if (!l) return;
    // Room for the latency and for the blocks missed meanwhile, which the bank is given
    // afterwards (kMissedFrames: about 1.5 s; longer gaps restart the bank).
    int64_t cap = 1;
    while (cap < int64_t(latency) + kMissedFrames) cap *= 2;
    // calloc: a megabyte that is mostly never played, left unwritten where the system gives it zeroed.
    l->ring = static_cast<float*>(std::calloc(size_t(2 * cap), sizeof(float)));
    if (!l->ring) {
        delete l;
        return;
    }
    l->mask = cap - 1, l->latency = latency;
    void* previous = __atomic_exchange_n(&e.passLine, static_cast<void*>(l), __ATOMIC_ACQ_REL);
    if (previous) RtRetire(previous, DeletePassLine);
}

}  // namespace

void FeedFilterbankPassLine(CDSPAEngine& e, const float* in, float* out, int32_t frames) {
    auto* l = static_cast<PassLine*>(RtLatchedPointer(&e.passLine));
    if (!l) {
        if (out) std::fill(out, out + 2 * size_t(frames), 0.0f);
        return;
    }
    for (int32_t f = 0; f < frames; ++f) {
        float* slot = l->ring + 2 * (l->pos & l->mask);
        const float* from = l->ring + 2 * ((l->pos - l->latency) & l->mask);
        const bool started = l->pos >= l->latency;
        // Read before written: a latency of 0 gives the frame itself.
        const float a = started ? from[0] : 0.0f, b = started ? from[1] : 0.0f;
        slot[0] = in[2 * f], slot[1] = in[2 * f + 1];
        if (out) {
            out[2 * f] = l->latency == 0 ? in[2 * f] : a;
            out[2 * f + 1] = l->latency == 0 ? in[2 * f + 1] : b;
        }
        ++l->pos;
    }
    if (out) l->missed += frames;
}

namespace {

// Under the DSP lock, before a block: the input of the blocks that missed the bank goes through
// it (their output was played delayed from the line), so the bank stays in step with the
// stream and the blocks after a miss are the input `latency` late like all the others.
template <class RunPiece>
void CatchUpMissedFrames(CDSPAEngine& e, RunPiece run) {
    auto* l = static_cast<PassLine*>(RtLatchedPointer(&e.passLine));
    if (!l || l->missed == 0) return;
    if (l->missed > l->mask + 1 - l->latency) {
        RestartFilterbank(e);
        l->missed = 0;
        return;
    }
    constexpr int32_t kPiece = 256;
    float x[2 * kPiece], y[2 * kPiece];
    for (int64_t at = l->pos - l->missed; at < l->pos;) {
        const int32_t m = int32_t(std::min<int64_t>(kPiece, l->pos - at));
        for (int32_t f = 0; f < m; ++f) {
            const float* v = l->ring + 2 * ((at + f) & l->mask);
            x[2 * f] = v[0], x[2 * f + 1] = v[1];
        }
        run(x, y, m);
        at += m;
    }
    l->missed = 0;
}

}  // namespace

int32_t FilterbankPassLatency(const CDSPAEngine& e) {
    const auto* l = static_cast<const PassLine*>(__atomic_load_n(&e.passLine, __ATOMIC_ACQUIRE));
    return l ? l->latency : 0;
}

int32_t RebuildFilterbank(CDSPAEngine& e) {
    FilterbankEngine*& slot = BankOf(e);
    const bool vocoder = e.Kind() == kDspKindVocoder;
    // The vocoder's mode is its own parameter's: the bank is right from the first block.
    if (vocoder && e.vocoderEffect && e.fftSetup) {
        const int32_t mode = WindowModeOfIndex(int32_t(e.vocoderEffect->GetParameterValue(15)));
        if (mode > 0) e.fftSetup->windowMode = mode;
    }
    const int32_t n = CurrentSize(e), mode = CurrentMode(e);
    if (!slot || slot->shape.n != n || slot->shape.windowMode != mode) {
        // A new bank is at its start already.
        FilterbankEngine* b = MakeBank(n, mode, vocoder);
        if (!b) return 0;
        if (slot) {
            // The carrier stays what it was; only the bank is new.
            b->carrier = slot->carrier;
            slot->carrier = nullptr;
            std::memcpy(b->carrierFor, slot->carrierFor, sizeof b->carrierFor);
            b->carrierLooked = slot->carrierLooked;
        }
        delete slot;
        slot = b;
    }
    EnsurePassLine(e, slot->latency);
    if (vocoder) UpdateCarrier(e, *slot);
    return 1;
}

void FreeFilterbank(CDSPAEngine& e) {
    FilterbankEngine*& slot = BankOf(e);
    delete slot;
    slot = nullptr;
    delete static_cast<PassLine*>(__atomic_exchange_n(&e.passLine, nullptr, __ATOMIC_ACQ_REL));
}

int32_t FilterbankMode(const CDSPAEngine& e) {
    const FilterbankEngine* b = e.filterbank;
    return b ? b->shape.windowMode : 0;
}

int32_t FilterbankSize(const CDSPAEngine& e) {
    const FilterbankEngine* b = e.filterbank;
    return b ? b->shape.n : 0;
}

void RestartFilterbank(CDSPAEngine& e) {
    if (FilterbankEngine* b = BankOf(e)) Restart(*b);
}

void FilterbankFrames(CDSPAEngine& e, int32_t kind, const float* in, float* out, int32_t frames) {
    FilterbankEngine* b = BankOf(e);
    if (!in || !out || frames <= 0) return;
    if (BankOutdated(e, b)) svc::dsphost::PostBufferReallocation(&e);
    BlockRule r = ReadRule(e, kind, b ? b->shape.n : kDefaultFftLength);
    MapCompoundCurve(b, r);
    Run(b, r, in, out, frames);
}

namespace {

// A block of stream.blockLength values from the input effect, in pieces through buffers on the
// stack at the 16-bit scale (the block may be any length): piece(x, y, m) makes y, which goes
// to the output.
template <class Piece>
void BlockInPieces(int16_t* shortOut, float* floatOut, const uint8_t* p, int32_t frames, bool isFloat, Piece piece) {
    constexpr int32_t kPiece = 256;
    float x[2 * kPiece], y[2 * kPiece];
    for (int32_t at = 0; at < frames; at += kPiece) {
        const int32_t m = std::min(kPiece, frames - at);
        for (int32_t i = 0; i < 2 * m; ++i) {
            const int32_t v = 2 * at + i;
            if (!p) {
                x[i] = 0.0f;
            } else if (isFloat) {
                float f;
                std::memcpy(&f, p + 4 * size_t(v), sizeof f);
                x[i] = f * 32768.0f;
            } else {
                int16_t h;
                std::memcpy(&h, p + 2 * size_t(v), sizeof h);
                x[i] = float(h);
            }
        }
        piece(x, y, m);
        for (int32_t i = 0; i < 2 * m; ++i) {
            const int32_t v = 2 * at + i;
            if (isFloat) {
                if (floatOut) floatOut[v] = y[i] / 32768.0f;
            } else if (shortOut) {
                const float t = std::trunc(y[i]);
                shortOut[v] = int16_t(t >= 32767.0f ? 32767.0f : t < -32767.0f ? -32767.0f : t);
            }
        }
    }
}

// audio: the vocoder's bank filled with its latency's frames read again from the rewound input
// queue, starting where the output stands: the block's output is then its input's own frame, so
// a restart (an edit copy taking over, a new bank) goes on where the run was, and the latency
// the effect reports is the queue's lag in front of it. The pass line starts again with the
// bank, in step with it.
void PrimeFromQueue(CDSPAEngine& e, FilterbankEngine& b, const BlockRule& r, CAudioEffect* input, bool isFloat) {
    if (auto* l = static_cast<PassLine*>(RtLatchedPointer(&e.passLine))) l->pos = 0, l->missed = 0;
    const int32_t frames = b.latency;
    const uint8_t* p = GetEffectInput(input, frames * (isFloat ? 8 : 4), true);
    BlockInPieces(nullptr, nullptr, p, frames, isFloat, [&](const float* x, float* y, int32_t m) {
        FeedFilterbankPassLine(e, x, nullptr, m);
        Run(&b, r, x, y, m);
    });
    b.primed = true;
}

}  // namespace

int32_t FilterbankBlock(CDSPAEngine& e, int32_t kind, CAudioEffect* input, int32_t reset) {
    StreamState* s = e.stream;
    if (!s) return 1;
    if (reset) {
        RestartFilterbank(e);
        // The stream starts again: what the bank missed before is gone with it.
        if (auto* l = static_cast<PassLine*>(RtLatchedPointer(&e.passLine))) l->missed = 0;
        return 1;
    }
    const int32_t frames = s->blockLength / 2;
    if (frames <= 0) return 1;
    const bool isFloat = s->frameFormat == 1;
    if (!isFloat && s->frameFormat != 0) return 1;
    FilterbankEngine* b = BankOf(e);
    if (BankOutdated(e, b)) svc::dsphost::PostBufferReallocation(&e);
    BlockRule r = ReadRule(e, kind, b ? b->shape.n : kDefaultFftLength);
    MapCompoundCurve(b, r);
    if (kind == 5 && b && !b->primed)
        PrimeFromQueue(e, *b, r, input, isFloat);
    else
        CatchUpMissedFrames(e, [&](const float* x, float* y, int32_t m) { Run(b, r, x, y, m); });
    const uint8_t* p = GetEffectInput(input, frames * (isFloat ? 8 : 4), false);
    BlockInPieces(s->shortOut, s->floatOut, p, frames, isFloat, [&](const float* x, float* y, int32_t m) {
        FeedFilterbankPassLine(e, x, nullptr, m);
        Run(b, r, x, y, m);
    });
    return 1;
}

int32_t PassFilterbankBlock(CDSPAEngine& e, CAudioEffect* input, void* buffer, int32_t frames, bool isFloat) {
    if (!buffer || frames <= 0) return 1;
    const uint8_t* p = GetEffectInput(input, frames * (isFloat ? 8 : 4), false);
    BlockInPieces(isFloat ? nullptr : static_cast<int16_t*>(buffer), isFloat ? static_cast<float*>(buffer) : nullptr, p,
                  frames, isFloat, [&](const float* x, float* y, int32_t m) { FeedFilterbankPassLine(e, x, y, m); });
    return 1;
}

void FillFilterbankHostEntries(DspHostService& host) {
    host.FilterbankProcess = [](CDSPAEngine* e, int32_t kind, CAudioEffect* input, const void*, int32_t reset) {
        return e ? FilterbankBlock(*e, kind, input, reset) : 0;
    };
}
