/*
 * Puts the FFT filter's record to work on audio: it analyses a range into the record, filters a
 * range offline and plays a looping preview that follows curve edits. Analysis, preview and
 * playing the original find their range through SpectralWorkRange, while the offline run is given
 * its own. The preview has to be prepared before playback starts; from then on
 * PublishFftFilterCurves hands over new curves and FillFftFilterPreview picks them up at the next
 * buffer, through an atomic slot exchange instead of a lock. The global record, the last geometry
 * and the single preview object are shared state.
 */
#include "ui/spectral/SpectralRun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/Transport.h"
#include "project/ObjectValues.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/SpectralRangePass.h"
#include "ui/spectral/SpectralSource.h"

namespace {

constexpr const char* kModule = "SPECTRAL";

using spectralsrc::ChannelReader;
using spectralsrc::Saturate;

}  // namespace

// For a VIP the work moves to the source project of the first selected object, whose range is read
// only after MapVipRangeToSource has run. The outputs are written only on success, and success
// also means the project has a first track.
bool SpectralWorkRange(ProjektInfo* pi, ProjektInfo** project, int32_t* start, int32_t* end) {
    if (!pi) return false;
    ProjektInfo* p = pi;
    if (pi->pi_Kind == kProjektVip) {
        PlayListEntry* e = FindFirstSelectedObject(pi);
        if (!e || !e->ple_PI) return false;
        MapVipRangeToSource(e->ple_PI, e, pi);
        p = e->ple_PI;
    }
    // The range may have been drawn backwards: left 5000 and right 2000 give 2000..5000. An empty
    // range stands for the whole project.
    int32_t lo = std::min(p->pi_RangeInfo.ri_Left, p->pi_RangeInfo.ri_Right);
    int32_t hi = std::max(p->pi_RangeInfo.ri_Left, p->pi_RangeInfo.ri_Right);
    if (hi <= lo) lo = 0, hi = p->pi_Length;
    if (hi <= lo || !FirstTrack(p)) return false;
    *project = p, *start = lo, *end = hi;
    return true;
}

// Zero seconds means the whole range. Otherwise mode 1 may use all of it, while modes 2 and 3 take
// at most half, from its start and its end. At 44100 Hz, 2 seconds of a 100000-frame range give
// 88200 frames in mode 1 and 50000 in the others, mode 3 beginning at end - 50000.
int32_t AnalyseSpectralRange(GlobalSpectralState& g, ProjektInfo* pi, float seconds) {
    ProjektInfo* p = nullptr;
    int32_t start = 0, end = 0;
    if (!SpectralWorkRange(pi, &p, &start, &end)) return 0;
    const int64_t len = end - start;
    int64_t n = int64_t(double(g.SampleRate) * seconds);
    if (g.s.Mode == 1) {
        n = seconds == 0 ? len : std::min(n, len);
    } else {
        n = seconds == 0 ? len : std::min(n, len / 2);
        if (g.s.Mode == 3) start = int32_t(end - n);
    }
    if (!ResizeSpectralFilterBuffers(g) || !g.BuffersValid) return 0;
    SampleInfo* first = FirstTrack(p);
    SampleInfo* second = TrackCount(p) >= 2 ? TrackAt(p, 1) : nullptr;
    const bool interleaved = first->si_Channels == 2;
    // Stereo comes either as one two-channel track or as two tracks.
    const bool stereo = interleaved || second;
    const int16_t channels = g.s.Channels;
    // Interleaved audio is read from the first track with step 2 and the channel as offset;
    // separate tracks are read with step 1 from the track of that channel. Without sample data the
    // pass returns 0.
    auto pass = [&](int32_t channel, int32_t index, int32_t count) {
        ChannelReader r(interleaved || !second || channel == 0 ? first : second, interleaved ? 2 : 1,
                        interleaved ? channel : 0, kModule);
        if (!r.vp) return 0;
        return AnalyseSpectrum(g, ChannelReader::Read, &r, start, n, n, index, count);
    };
    int32_t ok = 0;
    if (!stereo) {
        // The setting is 1 only for the length of this pass; the user's choice is put back
        // straight after.
        g.s.Channels = 1;
        ok = pass(0, 0, 1);
        g.s.Channels = channels;
    } else if (channels == 3) {
        // Both channels go into one analysis as parts 0 and 1 of 2. The flag is up during the
        // first part only, and a failed first part skips the second.
        g.BothChannelsPass = 1;
        ok = pass(0, 0, 2);
        g.BothChannelsPass = 0;
        if (ok) ok = pass(1, 1, 2);
    } else {
        ok = pass(channels == 2 ? 1 : 0, 0, 1);
    }
    return ok;
}

// ---- the offline filter ----

namespace {

WolaGeometry g_LastGeometry;

// Also remembers the geometry it accepts, for offline run and preview alike, so either can supply
// the other's fallback.
bool GeometryOf(const GlobalSpectralState& g, WolaGeometry* geo) {
    if (WolaGeometryFor(g.s.Resolution, g.s.Filter_Precision, geo)) return g_LastGeometry = *geo, true;
    // A precision no dialog offers keeps the previous run's geometry.
    if (g_LastGeometry.n == g.s.Resolution) return *geo = g_LastGeometry, true;
    // Reached when the remembered geometry has another size; this precision 3 result is not
    // remembered.
    return WolaGeometryFor(g.s.Resolution, 3, geo);
}

// The curves act on the blocks' own scale.
class FftFilterProcessor : public SpectralRangeProcessor {
public:
    FftFilterProcessor() : SpectralRangeProcessor(kModule, "Not enough memory for the FFT filter.", 1.0f) {}
    ~FftFilterProcessor() override { FreeFftFilterCurves(curves_); }
    void Finish() override { NoteFftFilterProcessed(SpectralState()); }

private:
    bool PlanRun(const EffectRunInfo&, WolaGeometry* geo) override {
        const GlobalSpectralState& g = SpectralState();
        return g.BuffersValid && GeometryOf(g, geo);
    }
    bool MakeRule(int32_t n) override { return MakeFftFilterCurves(curves_, n) != 0; }
    // The rule holds no curves until this point. The frame estimate for the range's length goes
    // along with the curves as their morph length.
    void ArmRule(const EffectRunInfo& info) override {
        TakeFftFilterCurves(curves_, SpectralState(), WolaFrameEstimate(Geometry(), info.end - info.start));
        rule_.Set(&curves_);
    }
    SpectralFrameRule& Rule() override { return rule_; }

    FftFilterCurves curves_;
    FftFilterRule rule_{nullptr};
};

}  // namespace

// The processor is not kept here, so the caller has to delete it. ProcessKind changes only when
// one is really made.
EffectProcessor* MakeGlobalFftFilterProcessor(int32_t kind) {
    GlobalSpectralState& g = SpectralState();
    if (kind != 1 || !g.BuffersValid) return nullptr;
    g.ProcessKind = kind;
    return new FftFilterProcessor();
}

void NoteFftFilterProcessed(GlobalSpectralState& g) {
    g.LastProcessed.Resolution = g.s.Resolution;
    g.LastProcessed.Morph_Mode = g.s.Morph_Mode;
    g.LastProcessed.Filter_Precision = g.s.Filter_Precision;
    g.LastProcessed.Mode = g.s.Mode;
    g.LastProcessed.Vol = g.s.Vol;
    g.LastProcessed.valid = 1;
}

// ---- real-time preview ----

namespace {

// Curve sets handed from the dialog to the fill: the writer fills its own slot and swaps it
// in; the reader takes the newest one at the start of a buffer.
struct PreviewCurves {
    // Writer, middle and reader each hold a different slot index, and the exchanges only swap
    // them, so the two sides do not work on the same slot.
    FftFilterCurves slot[3];
    // The low two bits are the slot index; kFresh is added while the slot holds curves the reader
    // has not taken.
    std::atomic<int32_t> middle{1};
    int32_t writer = 0, reader = 2;
    static constexpr int32_t kFresh = 4;
};

struct FftFilterPreview : spectralsrc::LoopingRange {
    WolaFilterBank bank;
    PreviewCurves curves;
    FftFilterRule rule{nullptr};
    int32_t frames = 0;                 // morph length
    // What the bank hears of a stereo source: 2 both channels, 1 their mix, 0 `inputChannel`
    // alone (the last two through a one-channel bank).
    int32_t inputMode = 2, inputChannel = 0;
    std::vector<float> mono, monoOut;
    // While this is 0 the fill writes silence and publishing does nothing.
    std::atomic<int32_t> ready{0};
    static constexpr int32_t kChunk = 1024;

    void Release() {
        // Cleared before the range is closed and the curves are freed, so a fill that begins after
        // this no longer touches them.
        ready = 0;
        CloseRange(kModule);
        for (FftFilterCurves& c : curves.slot) FreeFftFilterCurves(c);
    }
};

FftFilterPreview& Preview() {
    static FftFilterPreview p;
    return p;
}

// Starts from a released preview and releases again when a later step fails, so no half-built
// state remains. ready is set last, once range, curves, bank and rule are in place.
bool PreparePreview(ProjektInfo* pi) {
    FftFilterPreview& p = Preview();
    p.Release();
    GlobalSpectralState& g = SpectralState();
    ProjektInfo* project = nullptr;
    int32_t start = 0, end = 0;
    WolaGeometry geo;
    if (!g.BuffersValid || !SpectralWorkRange(pi, &project, &start, &end) || !GeometryOf(g, &geo)) return false;
    if (!p.OpenRange(project, kModule)) return p.Release(), false;
    for (FftFilterCurves& c : p.curves.slot)
        if (!MakeFftFilterCurves(c, geo.n)) return p.Release(), false;
    // A mono source has only its own channel to hear.
    p.inputMode = p.channels == 2 ? std::clamp(g.PreviewInputMode, 0, 2) : 2;
    p.inputChannel = g.PreviewChannel == 1 ? 1 : 0;
    // Modes 0 and 1 feed a single channel, so the bank needs only one even for a stereo source.
    if (!p.bank.Start(geo, p.inputMode == 2 ? p.channels : 1)) {
        ShowMessage("Not enough memory for the FFT filter.", kMbOk);
        return p.Release(), false;
    }
    p.SetRange(start, end, FftFilterPreview::kChunk);
    p.mono.assign(FftFilterPreview::kChunk, 0.0f);
    p.monoOut.assign(FftFilterPreview::kChunk, 0.0f);
    p.frames = WolaFrameEstimate(geo, end - start);
    p.curves.writer = 0, p.curves.middle = 1, p.curves.reader = 2;
    // All three slots are filled, because the reader starts on slot 2 before anything has been
    // published.
    for (FftFilterCurves& c : p.curves.slot) TakeFftFilterCurves(c, g, p.frames);
    p.rule.Set(&p.curves.slot[p.curves.reader]);
    p.ready = 1;
    return true;
}

}  // namespace

// Returns 1 only when the preview has started; if something is playing, the call stops it and
// returns 0. Preparation comes before the start because the fill gives silence until it is done.
int32_t ToggleSpectralPreview(ProjektInfo* pi, int32_t unitKind, int32_t channels) {
    if (!pi) return 0;
    if (PlaybackRunning) {
        StopEffectPreview(pi, kFftFilterEffect);
        return 0;
    }
    if (!PreparePreview(pi)) return 0;
    GlobalSpectralState& g = SpectralState();
    g.RealtimeMode = 1, g.ProcessState = 1, g.RingPos = 0, g.PreviewActive = 0;
    if (!StartEffectPreview(pi, unitKind, channels)) {
        Preview().Release();
        g.RealtimeMode = 0;
        return 0;
    }
    return 1;
}

void ReleaseFftFilterPreview() {
    Preview().Release();
    SpectralState().RealtimeMode = 0;
}

void PublishFftFilterCurves(const GlobalSpectralState& g) {
    FftFilterPreview& p = Preview();
    if (!p.ready) return;
    PreviewCurves& c = p.curves;
    FftFilterCurves& mine = c.slot[c.writer];
    if (mine.n != g.s.Resolution) return;  // a new size waits for the next start
    TakeFftFilterCurves(mine, g, p.frames);
    // From writer 0 and middle 1, the exchange stores 4 and makes 1 the writer. The reader,
    // holding 2, then swaps it in and gets slot 0. If the reader has not come by, the writer gets
    // its own older set back and the newest one waits.
    c.writer = c.middle.exchange(c.writer | PreviewCurves::kFresh) & 3;
}

int32_t FillFftFilterPreview(PlayUnit* unit) {
    if (!unit) return 0;
    char* buffer = unit->pu_Buffer[unit->pu_Ring];
    FftFilterPreview& p = Preview();
    const int32_t ch = std::max(unit->pu_Channels, 1);
    if (!buffer || unit->pu_BytesPerSample != 2) return 0;
    auto* out = reinterpret_cast<int16_t*>(buffer);
    // Two bytes per sample: 4096 bytes for 2 channels are 1024 frames.
    const int32_t frames = unit->pu_BufferBytes / (2 * ch);
    // The buffer is silenced when the unit plays a project other than the one prepared.
    if (!p.ready || !unit->pu_Project || unit->pu_Project != p.project) {
        std::memset(buffer, 0, size_t(unit->pu_BufferBytes));
        return 0;
    }
    PreviewCurves& c = p.curves;
    // Swapping without the fresh flag would bring back an older set. Done once per buffer, so the
    // curves do not change within it.
    if (c.middle.load() & PreviewCurves::kFresh) c.reader = c.middle.exchange(c.reader) & 3;
    p.rule.Set(&c.slot[c.reader]);
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(FftFilterPreview::kChunk, frames - done);
        p.ReadLooping(n);
        if (p.inputMode == 2) {
            p.bank.Process(p.in.data(), p.out.data(), n, p.rule);
            // Output channels beyond the source's repeat its last one, so a mono source is heard
            // on both sides of a stereo unit.
            for (int32_t f = 0; f < n; ++f)
                for (int32_t k = 0; k < ch; ++k)
                    out[size_t(done + f) * size_t(ch) + size_t(k)] =
                        Saturate(p.out[size_t(f * p.channels + std::min(k, p.channels - 1))]);
        } else {
            // These modes occur only with a two-channel source, which the 2 * f indexing relies
            // on.
            for (int32_t f = 0; f < n; ++f) {
                const float l = p.in[size_t(2 * f)], r = p.in[size_t(2 * f + 1)];
                p.mono[size_t(f)] = p.inputMode == 1 ? (l + r) * 0.5f : p.inputChannel == 1 ? r : l;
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

// A second call while something plays stops it. For a VIP the object's source project is played,
// not the VIP; start and end serve only the check, since the play call gets just the project.
void PlayOriginalRange(ProjektInfo* pi) {
    ProjektInfo* project = nullptr;
    int32_t start = 0, end = 0;
    if (PlaybackRunning) {
        StopPlay(0x10);
        return;
    }
    if (!SpectralWorkRange(pi, &project, &start, &end)) return;
    TogglePlayFromDialog(project, 0, 1);
}
