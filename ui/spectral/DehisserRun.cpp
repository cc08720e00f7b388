/*
 * Runs the dehisser in two ways: as an offline processor over a range of the project, and as a
 * looping real-time preview. Both take their FFT geometry from the same dehisser state through one
 * helper, so they accept the same sizes. The offline side also remembers the settings of its last
 * run for a later comparison. The preview lives in a single shared object: the ui thread prepares
 * it and raises its ready flag last, and the audio thread then fills buffers from it, taking the
 * parameters from atomics.
 */
#include "ui/spectral/DehisserRun.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/SpectralRangePass.h"
#include "ui/spectral/SpectralRun.h"
#include "ui/spectral/SpectralSource.h"

namespace {

constexpr const char* kModule = "DEHISS";

using spectralsrc::Saturate;

// False means the size is above the limit or has no geometry even with overlap code 3.
bool GeometryOf(WolaGeometry* geo) {
    const DehisserState& d = DehissState();
    if (d.FftSize > kDehissMaxFftSize) return false;
    if (WolaGeometryFor(d.FftSize, d.Overlap, geo)) return true;
    // An overlap code no dialog offers reads as "Normal".
    return WolaGeometryFor(d.FftSize, 3, geo);
}

// The defaults describe no run at all: valid stays 0 until a run is noted.
struct Compared {
    float absorption = -1, reduction = -1;
    int32_t resolution = -1, valid = 0;
};
Compared g_LastRun;

Compared Current() {
    return {DehissState().Absorption, DehissState().Reduction, DehissState().FftSize, 1};
}

class DehisserProcessor : public SpectralRangeProcessor {
public:
    DehisserProcessor() : SpectralRangeProcessor(kModule, "Not enough memory for the dehisser.", 32768.0f) {}
    void Finish() override { NoteDehisserProcessed(); }

private:
    bool PlanRun(const EffectRunInfo&, WolaGeometry* geo) override { return GeometryOf(geo); }
    bool MakeRule(int32_t n) override { return rule_.Prepare(n); }
    void ArmRule(const EffectRunInfo&) override {
        // The range step is the offline dehisser whatever the master section last left behind.
        DehissFrameParams p = CurrentDehissParams();
        // p is a local copy, so clearing these two fields leaves the shared parameters as they
        // were.
        p.masterMode = 0, p.curve = nullptr;
        rule_.SetParams(p);
    }
    SpectralFrameRule& Rule() override { return rule_; }

    DehisserRule rule_;
};

}  // namespace

// The geometry is worked out here only to refuse an impossible size early; PlanRun computes it
// again for the run. The caller receives a newly allocated object.
EffectProcessor* MakeDehisserProcessor() {
    WolaGeometry geo;
    if (!GeometryOf(&geo)) return nullptr;
    return new DehisserProcessor();
}

void NoteDehisserProcessed() { g_LastRun = Current(); }

// The floats are compared exactly. Overlap, bypass and inverse take no part, so changing only
// those still gives 1.
int32_t DehisserUnchanged() {
    const Compared c = Current();
    return g_LastRun.valid && c.absorption == g_LastRun.absorption && c.reduction == g_LastRun.reduction &&
                   c.resolution == g_LastRun.resolution
               ? 1
               : 0;
}

// ---- real-time preview ----

namespace {

struct DehissPreview : spectralsrc::LoopingRange {
    WolaFilterBank bank;
    DehisserRule rule;
    DehissListen how = DehissListen::kBoth;
    std::vector<float> mono, monoOut;
    std::atomic<int32_t> ready{0};
    // The dialog's parameters, read at every buffer.
    std::atomic<float> absorption{10}, reduction{15};
    std::atomic<int32_t> bypass{0}, inverse{0};
    static constexpr int32_t kChunk = 1024;

    // Lowering ready first makes later fills output silence, but it does not wait for one already
    // in progress, so the unit must have stopped before this call.
    void Release() {
        ready = 0;
        CloseRange(kModule);
    }
};

DehissPreview& Preview() {
    static DehissPreview p;
    return p;
}

bool PreparePreview(ProjektInfo* pi, DehissListen how) {
    DehissPreview& p = Preview();
    p.Release();
    ProjektInfo* project = nullptr;
    int32_t start = 0, end = 0;
    WolaGeometry geo;
    if (!SpectralWorkRange(pi, &project, &start, &end) || !GeometryOf(&geo)) return false;
    if (!p.OpenRange(project, kModule)) return p.Release(), false;
    // One channel alone plays what the source has: a mono source's Right is its only channel.
    p.how = p.channels == 2 ? how : DehissListen::kBoth;
    // A stereo source played as kBoth needs 2 bank channels and kLeft needs 1; a mono source has
    // become kBoth above and also gets 1.
    const int32_t bankChannels = p.how == DehissListen::kBoth ? p.channels : 1;
    if (!p.rule.Prepare(geo.n) || !p.bank.Start(geo, bankChannels)) {
        ShowMessage("Not enough memory for the dehisser.", kMbOk);
        return p.Release(), false;
    }
    p.SetRange(start, end, DehissPreview::kChunk);
    p.mono.assign(DehissPreview::kChunk, 0.0f);
    p.monoOut.assign(DehissPreview::kChunk, 0.0f);
    // Published before ready is raised, so the first buffer already uses the dialog's values and
    // not the member defaults.
    PublishDehisserSettings();
    p.ready = 1;
    return true;
}

}  // namespace

int32_t ToggleDehisserPreview(ProjektInfo* pi, DehissListen how) {
    if (!pi) return 0;
    if (PlaybackRunning) {
        StopEffectPreview(pi, kDehisserEffect);
        return 0;
    }
    if (!PreparePreview(pi, how)) return 0;
    // Reads the stored mode, not the argument, because PreparePreview may have turned it into
    // kBoth.
    const int32_t channels = Preview().how == DehissListen::kBoth ? -1 : 1;
    if (!StartEffectPreview(pi, kDehisserPreviewKind, channels)) {
        Preview().Release();
        return 0;
    }
    return 1;
}

void ReleaseDehisserPreview() { Preview().Release(); }

void PublishDehisserSettings() {
    DehissPreview& p = Preview();
    const DehisserState& s = DehissState();
    p.absorption = s.Absorption, p.reduction = s.Reduction;
    p.bypass = s.BypassDehiss, p.inverse = s.Inverse;
}

int32_t FillDehisserPreview(PlayUnit* unit) {
    if (!unit) return 0;
    char* buffer = unit->pu_Buffer[unit->pu_Ring];
    DehissPreview& p = Preview();
    const int32_t ch = std::max(unit->pu_Channels, 1);
    if (!buffer || unit->pu_BytesPerSample != 2) return 0;
    auto* out = reinterpret_cast<int16_t*>(buffer);
    // Two bytes per sample: 4096 bytes on 2 channels make 1024 frames.
    const int32_t frames = unit->pu_BufferBytes / (2 * ch);
    if (!p.ready || !unit->pu_Project || unit->pu_Project != p.project) {
        std::memset(buffer, 0, size_t(unit->pu_BufferBytes));
        return 0;
    }
    DehissFrameParams params;
    params.absorption = p.absorption.load(std::memory_order_relaxed);
    params.reduction = p.reduction.load(std::memory_order_relaxed);
    params.bypassDehiss = p.bypass.load(std::memory_order_relaxed);
    params.inverse = p.inverse.load(std::memory_order_relaxed);
    p.rule.SetParams(params);
    // The work buffers hold kChunk frames, so 2500 frames go through as 1024, 1024 and 452.
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(DehissPreview::kChunk, frames - done);
        p.ReadLooping(n);
        if (p.how == DehissListen::kBoth) {
            p.bank.Process(p.in.data(), p.out.data(), n, p.rule);
            // Outputs beyond the source's channels repeat its last one, so a mono source sounds on
            // both sides.
            for (int32_t f = 0; f < n; ++f)
                for (int32_t k = 0; k < ch; ++k)
                    out[size_t(done + f) * size_t(ch) + size_t(k)] =
                        Saturate(p.out[size_t(f * p.channels + std::min(k, p.channels - 1))]);
        } else {
            for (int32_t f = 0; f < n; ++f) {
                // Indexing by pairs holds because PreparePreview allows this branch only for
                // two-channel sources.
                const float l = p.in[size_t(2 * f)], r = p.in[size_t(2 * f + 1)];
                p.mono[size_t(f)] = p.how == DehissListen::kLeft ? l : p.how == DehissListen::kRight ? r : (l + r) * 0.5f;
            }
            p.bank.Process(p.mono.data(), p.monoOut.data(), n, p.rule);
            for (int32_t f = 0; f < n; ++f)
                for (int32_t k = 0; k < ch; ++k) out[size_t(done + f) * size_t(ch) + size_t(k)] = Saturate(p.monoOut[size_t(f)]);
        }
        done += n;
    }
    unit->pu_ReadPos = p.pos;
    return 1;
}
