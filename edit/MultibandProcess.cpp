/*
 * Runs the multiband engine in two ways: over a range as an effect processor, and live as a
 * preview that fills play buffers. Both bring samples to the 16-bit scale for the engine and make
 * up for its latency, the processor by dropping the first output and feeding silence at the end,
 * the preview by reading the source ahead. The preview's engine is built outside the fill call and
 * swapped in as a whole through one pointer; a replaced engine is retired, not freed on the spot.
 * PrepareMultibandPreview comes first, UpdateMultibandPreview follows each change of the working
 * settings, and EndMultibandPreview releases everything.
 */
#include "edit/MultibandProcess.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <atomic>
#include <cmath>

#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "engine/devices/PlayUnit.h"

namespace {

MultibandWorking g_Working, g_Committed, g_Reference;

// ---- the preview ----

constexpr int32_t kPreviewPiece = 4096;  // frames read and run at a time

// The one preview's state. A null cursor means that nothing is prepared, and the update and fill
// calls test it for that.
struct Preview {
    VPointer* cursor = nullptr;
    SampleInfo* sample = nullptr;
    int32_t rate = 44100;
    float* read = nullptr;   // kPreviewPiece values of the source
    float* block = nullptr;  // kPreviewPiece stereo frames
    void* engine = nullptr;  // OldMultibandEngine, swapped whole
    // The engine that has already heard its latency's frames. It is only compared with the current
    // one, to notice a swap.
    std::atomic<void*> running{nullptr};
    // Written by the fill call and read by the meters, each value on its own.
    std::atomic<float> inDb{-100.0f}, outDb{-100.0f};
    std::atomic<float> bandDb[4] = {};
    OldMultibandSettings madeFor;  // the settings of the engine last swapped in (ui thread)
};
Preview g_Preview;

void RetireEngine(void* p) { FreeOldMultiband(static_cast<OldMultibandEngine*>(p)); }

// Full scale is 0 dB and a peak of 3276.7 gives -20. Zero is caught because its logarithm has no
// finite value.
float Db(float peak) { return peak > 0.0f ? 20.0f * std::log10(peak / 32767.0f) : -100.0f; }

// n frames of the source from frame `from` into stereo frames on the 16-bit scale; past the
// end silence. The input's peak.
float ReadFrames(int64_t from, int32_t n, float* out) {
    Preview& p = g_Preview;
    const int32_t channels = std::max(1, p.sample->si_Channels);
    // si_Size counts the values of all channels: 96000 in stereo are 48000 frames.
    const int64_t total = int64_t(p.sample->si_Size) / channels;
    // Brings each sample width to the 16-bit scale; 16-bit values already have it.
    const float scale = p.sample->si_Bits > 16 ? 32768.0f : p.sample->si_Bits <= 8 ? 256.0f : 1.0f;
    // Filled first, so that the early return and the part past the end are silent.
    std::fill(out, out + 2 * n, 0.0f);
    // With 10000 frames in total, from 9000 and n 4096, 1000 frames are read and the other 3096
    // stay silent.
    const int32_t have = int32_t(std::clamp<int64_t>(total - from, 0, n));
    if (from < 0 || have <= 0 || !MovePointer(p.cursor, uint32_t(from * channels))) return 0.0f;
    ReadSamplesFwd(p.cursor, p.read, have * channels);
    float peak = 0.0f;
    for (int32_t i = 0; i < have; ++i) {
        const float l = p.read[i * channels] * scale;
        // A mono source goes to both sides; channels beyond the second are not heard.
        const float r = channels > 1 ? p.read[i * channels + 1] * scale : l;
        out[2 * i] = l, out[2 * i + 1] = r;
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    return peak;
}

// One run of the effect on its own copy of the settings, so later edits of the working set do not
// reach it. Prepare must succeed before any other call, since the rest uses the engine and the
// block without a test. Output is as long as input: with a latency of 1000 and a range of 5000
// frames, Process gives 4000 and Flush the last 1000.
class MultibandProcessor : public EffectProcessor {
public:
    explicit MultibandProcessor(const MultibandWorking& w) : m_W(w) {}
    ~MultibandProcessor() override {
        FreeOldMultiband(m_E);
        delete[] m_Block;
    }

    int64_t Prepare(const EffectRunInfo& info) override {
        m_Channels = info.channels == 1 ? 1 : 2;
        const OldMultibandSettings& s = m_W.settings;
        // Halved after the clamp: a PrevLen of 12000 within the limit gives 6000. A set DisPrev
        // means no look-ahead.
        m_LookAhead = s.DisPrev ? 0 : std::clamp(s.PrevLen, 0, kOldMultibandMaxLookAhead) / 2;
        m_E = MakeOldMultiband(s, m_W.bands, info.rate, m_LookAhead);
        m_Block = new (std::nothrow) float[size_t(2 * kEffectBlockFrames)];
        if (!m_E || !m_Block) {
            ShowMessage("Katastrophe: Kein Speicher", 0);
            // Whichever of the two was made stays in its member for the destructor.
            return -1;
        }
        Restart();
        return info.end - info.start;
    }
    // Each pass starts with fresh latency counts, so its first frames are dropped again.
    void BeginPass(int32_t, int32_t, int32_t) override { Restart(); }

    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        return Run(in, frames, out, capacity);
    }
    // The delayed tail: silence fed until every frame of the range has come out.
    int32_t Flush(float* out, int32_t capacity) override {
        if (m_Owed <= 0) return 0;
        // Limited to the block size and the caller's room; what remains is still owed to the next
        // call.
        const int32_t n = int32_t(std::min<int64_t>({m_Owed, kEffectBlockFrames, capacity}));
        m_Owed -= n;
        return Run(nullptr, n, out, capacity);
    }

private:
    void Restart() {
        RestartOldMultiband(*m_E, m_LookAhead);
        // The same number twice: frames to drop at the start and frames of silence to feed at the
        // end.
        m_Skip = m_Owed = OldMultibandLatency(*m_E);
    }

    int32_t Run(const float* in, int32_t frames, float* out, int32_t capacity) {
        // m_Block holds kEffectBlockFrames stereo frames, so no call may run more than that.
        frames = std::min({frames, kEffectBlockFrames, capacity});
        for (int32_t i = 0; i < frames; ++i) {
            const float l = in ? in[i * m_Channels] * 32768.0f : 0.0f;
            m_Block[2 * i] = l;
            // The engine always gets stereo; for a mono run the right side is silence, not a copy.
            m_Block[2 * i + 1] = m_Channels == 2 && in ? in[2 * i + 1] * 32768.0f : 0.0f;
        }
        RunOldMultiband(*m_E, m_Block, m_Block, frames);
        // With 1000 still to skip and 1500 frames run, the first 1000 are dropped and 500 go out;
        // a shorter block may be dropped whole.
        const int32_t drop = int32_t(std::min<int64_t>(m_Skip, frames));
        m_Skip -= drop;
        const int32_t n = frames - drop;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < m_Channels; ++c)
                out[i * m_Channels + c] = m_Block[2 * (i + drop) + c] * (1.0f / 32768.0f);
        return n;
    }

    MultibandWorking m_W;
    OldMultibandEngine* m_E = nullptr;
    float* m_Block = nullptr;
    int32_t m_Channels = 2;
    int32_t m_LookAhead = 0;
    int64_t m_Skip = 0, m_Owed = 0;
};

}  // namespace

MultibandWorking& OfflineMultibandWorking() { return g_Working; }

EffectProcessor* NewMultibandProcessor(const MultibandWorking& working) {
    // Null when memory runs out.
    return new (std::nothrow) MultibandProcessor(working);
}

MultibandWorking& CommittedMultibandWorking() { return g_Committed; }
MultibandWorking& MultibandPresetReference() { return g_Reference; }

// Compares exactly, without tolerance. Band types, the link flag, the axis scales and the
// look-ahead settings are left out, so a change of only those counts as no difference.
int32_t MultibandSettingsDifferFromPreset() {
    const MultibandWorking &w = g_Working, &r = g_Reference;
    for (int32_t k = 0; k < 4; ++k) {
        const DynamicsRecord &a = w.bands[k], &b = r.bands[k];
        if (a.thresholdDb != b.thresholdDb || a.ratio != b.ratio || a.outputGainDb != b.outputGainDb ||
            a.attackMs != b.attackMs || a.releaseMs != b.releaseMs || a.gateDb != b.gateDb)
            return 1;
    }
    const OldMultibandSettings &a = w.settings, &b = r.settings;
    return a.Freq_1 != b.Freq_1 || a.Freq_2 != b.Freq_2 || a.Freq_3 != b.Freq_3 || a.Quality != b.Quality ||
                   a.MuteFlag != b.MuteFlag || w.MuteChannel != r.MuteChannel || a.Filtertype != b.Filtertype ||
                   a.Vol != b.Vol || a.Band != b.Band
               ? 1
               : 0;
}

bool PrepareMultibandPreview(ProjektInfo* pi) {
    // Ends an earlier preview first, so the call can be repeated for another project.
    EndMultibandPreview();
    SampleInfo* source = pi ? FirstTrack(pi) : nullptr;
    if (!source) return false;
    Preview& p = g_Preview;
    const int32_t channels = std::max(1, source->si_Channels);
    // Sized by the source's channels, since ReadFrames reads them interleaved.
    p.read = new (std::nothrow) float[size_t(kPreviewPiece * channels)];
    p.block = new (std::nothrow) float[size_t(2 * kPreviewPiece)];
    // The cursor is made only when both buffers exist, so testing it alone covers all three.
    p.cursor = p.read && p.block ? CreateSamplePointer(source, 0, kVpRead, __FILE__, __LINE__, 0) : nullptr;
    p.sample = p.cursor ? source : nullptr;
    p.rate = pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    p.inDb.store(-100.0f), p.outDb.store(-100.0f);
    for (std::atomic<float>& b : p.bandDb) b.store(0.0f);
    if (!p.cursor) {
        EndMultibandPreview();
        return false;
    }
    UpdateMultibandPreview();
    // False here means that no engine could be made; the cursor and buffers then stay until
    // EndMultibandPreview.
    return g_Preview.engine != nullptr;
}

void UpdateMultibandPreview() {
    Preview& p = g_Preview;
    if (!p.cursor) return;
    const OldMultibandSettings& s = g_Working.settings;
    // A change of the bands alone goes to the engine playing; new crossovers make a new one.
    if (auto* playing = static_cast<OldMultibandEngine*>(__atomic_load_n(&p.engine, __ATOMIC_ACQUIRE));
        playing && !OldMultibandNeedsRedesign(p.madeFor, s)) {
        PublishOldMultibandBands(*playing, g_Working.bands, s);
        p.madeFor = s;
        return;
    }
    // The same formula as in the processor's Prepare, so the preview uses the look-ahead of the
    // final run.
    const int32_t lookAhead = s.DisPrev ? 0 : std::clamp(s.PrevLen, 0, kOldMultibandMaxLookAhead) / 2;
    OldMultibandEngine* made = MakeOldMultiband(s, g_Working.bands, p.rate, lookAhead);
    if (!made) return;  // the engine playing keeps playing
    // Must precede the exchange: from then on the fill call may be running the engine.
    RestartOldMultiband(*made, lookAhead);
    p.madeFor = s;
    void* old = __atomic_exchange_n(&p.engine, static_cast<void*>(made), __ATOMIC_ACQ_REL);
    // Retired because a fill call may still be using the old engine it picked up before the
    // exchange.
    if (old) RtRetire(old, RetireEngine);
}

void EndMultibandPreview() {
    Preview& p = g_Preview;
    if (p.cursor) FreeVPointer(p.cursor, __FILE__, __LINE__);
    p.cursor = nullptr;
    p.sample = nullptr;
    if (void* old = __atomic_exchange_n(&p.engine, static_cast<void*>(nullptr), __ATOMIC_ACQ_REL))
        RtRetire(old, RetireEngine);
    // Cleared because a later engine could get the same address and would then miss its latency's
    // frames.
    p.running.store(nullptr);
    delete[] p.read;
    delete[] p.block;
    p.read = p.block = nullptr;
}

int32_t FillMultibandPreview(PlayUnit* u) {
    ProjektInfo* pi = u ? u->pu_Project : nullptr;
    if (!pi || !FirstTrack(pi)) return 0;
    Preview& p = g_Preview;
    auto* buffer = reinterpret_cast<int16_t*>(u->pu_Buffer[u->pu_Ring]);
    const int32_t channels = std::max(1, u->pu_Channels);
    // 4096 bytes in stereo are 4096 / (2 * 2) = 1024 frames of 16-bit values.
    const int32_t frames = u->pu_BufferBytes / (2 * channels);
    // Picked up once for the whole buffer, so a swap during the call takes effect with the next
    // one.
    auto* e = static_cast<OldMultibandEngine*>(RtLatchedPointer(&p.engine));
    const int64_t position = std::max(0, u->pu_ReadPos);
    // The cursor belongs to one sample, so another project's first track gets silence; the
    // position still moves on.
    if (!e || !p.cursor || p.sample != FirstTrack(pi)) {
        std::memset(buffer, 0, size_t(frames * channels) * 2);
        u->pu_ReadPos += u->pu_Frames;
        return 1;
    }
    // The engine's output is its input delayed by the latency: it reads that far ahead, and a
    // new engine first hears the latency's frames at the position.
    const int32_t latency = OldMultibandLatency(*e);
    if (p.running.load(std::memory_order_relaxed) != e) {
        // A latency of 6000 is fed as 4096 and 1904 frames and the output thrown away. The next
        // output frame then belongs to the play position.
        for (int32_t at = 0; at < latency; at += kPreviewPiece) {
            const int32_t n = std::min(kPreviewPiece, latency - at);
            ReadFrames(position + at, n, p.block);
            RunOldMultiband(*e, p.block, p.block, n);
        }
        p.running.store(e, std::memory_order_relaxed);
    }
    float inPeak = 0.0f, outPeak = 0.0f;
    for (int32_t at = 0; at < frames; at += kPreviewPiece) {
        const int32_t n = std::min(kPreviewPiece, frames - at);
        // The input peak is measured on the frames read ahead, so it runs ahead of the output peak
        // by the latency.
        inPeak = std::max(inPeak, ReadFrames(position + latency + at, n, p.block));
        RunOldMultiband(*e, p.block, p.block, n);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < channels; ++c) {
                // Channels beyond the second repeat the right side. The clamp keeps the value
                // within 16 bits, which the conversion below relies on.
                const float v = std::clamp(p.block[2 * i + std::min(c, 1)], -32768.0f, 32767.0f);
                outPeak = std::max(outPeak, std::fabs(v));
                buffer[(at + i) * channels + c] = int16_t(std::lrint(v));
            }
    }
    p.inDb.store(Db(inPeak), std::memory_order_relaxed);
    p.outDb.store(Db(outPeak), std::memory_order_relaxed);
    // Copied out so that the meters need not touch an engine that may be retired meanwhile.
    for (int32_t k = 0; k < 4; ++k) p.bandDb[k].store(e->bandGainDb[k].load(std::memory_order_relaxed), std::memory_order_relaxed);
    u->pu_ReadPos += u->pu_Frames;
    return 1;
}

// Each level is loaded separately, so one result may mix values of two neighbouring buffers.
MultibandPreviewLevels LastMultibandPreviewLevels() {
    MultibandPreviewLevels l;
    l.inDb = g_Preview.inDb.load(std::memory_order_relaxed), l.outDb = g_Preview.outDb.load(std::memory_order_relaxed);
    for (int32_t k = 0; k < 4; ++k) l.bandDb[k] = g_Preview.bandDb[k].load(std::memory_order_relaxed);
    return l;
}
