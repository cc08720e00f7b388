/*
 * Plays a stretch, or a tempo analysis with clicks, of a wave range while the ui thread may
 * replace it. A Prepare function builds a whole PreviewStretch with its readers, processor and
 * buffers and puts it into g_Pending. The fill moves its current one to g_Retired, takes the
 * pending one as g_Active and calls Produce, which appends float frames to the fifo that the fill
 * turns into 16-bit output. Retired stretches are deleted by the next Prepare or Free, so the
 * audio thread frees no memory. g_OutputFrames carries the position from one stretch to the next.
 */
#include "edit/StretchPreview.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "DSP/stretch/TempoFollower.h"
#include "edit/StretchProcess.h"
#include "engine/devices/PlayUnit.h"

namespace {

constexpr const char* kModule = "StretchPreview";
// The most frames one buffer asks for (the dialogs cap the play block at 16000).
constexpr int32_t kLargestBuffer = 16384;
// The tempo analysis reads its first pass (at 44.1 kHz) before the first frame is heard; its
// clicks sound at half of full scale.
constexpr int64_t kTempoPreviewLead = 90000;
constexpr float kTempoClickLevel = 0.5f;

// One stretch over the rest of the range, with its readers and its output waiting to be played.
struct PreviewStretch {
    explicit PreviewStretch(const StretchParams& p) : processor(p) {}
    PreviewStretch(const PreviewStretch&) = delete;
    PreviewStretch& operator=(const PreviewStretch&) = delete;
    // The readers belong to this object. Some are still null when a Prepare function gives up half
    // way, hence the tests.
    ~PreviewStretch() {
        for (VPointer*& reader : vp)
            if (reader) FreeVPointer(reader, kModule, __LINE__);
        for (VPointer*& reader : ahead)
            if (reader) FreeVPointer(reader, kModule, __LINE__);
    }

    // Runs the stretch until `want` frames wait or the range is done.
    void Produce(int32_t want) {
        // With a follower the stretch processor was never prepared, so the tempo path must not
        // reach it.
        if (follower) {
            ProduceTempo(want);
            return;
        }
        // One block in may give no frames out while the stretch gathers input, so this goes on
        // until enough wait or the flush runs dry.
        while (fifoFrames < want && !ended) {
            // Here fewer than kLargestBuffer frames wait, so by the fifo's size at least one
            // block's largest output plus 17 frames are free.
            const int32_t room = int32_t(fifo.size() / size_t(channels)) - fifoFrames;
            float* to = fifo.data() + size_t(fifoFrames) * size_t(channels);
            int32_t got = 0;
            if (fed < frames) {
                const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, frames - fed));
                Read(n);
                got = processor.Process(in.data(), n, to, room);
                // Read positions itself by `fed`, so the count moves on after the block was read.
                fed += n;
            } else {
                got = processor.Flush(to, room);
                // Flush is called again and again and hands out the tail in pieces; the first
                // empty piece is the end.
                if (got <= 0) ended = true;
            }
            fifoFrames += std::max(got, 0);
        }
    }
    void Read(int32_t n) { ReadFrom(vp, fed, n, in.data()); }
    void ReadFrom(VPointer* const* from, int64_t at, int32_t n, float* p) {
        // Positions count samples, not frames: with start 1000 and at 500 a stereo track is read
        // from sample 3000, each of two mono tracks from 1500.
        for (int32_t t = 0; t < tracks; ++t) MovePointer(from[t], uint32_t((start + at) * trackChannels));
        for (int32_t f = 0; f < n; ++f) {
            // Two mono tracks become left and right of one interleaved block, each with its own
            // scale, as one may be 16-bit and the other float.
            if (tracks == 2) {
                *p++ = ReadSampleFwd(from[0]) / scale[0];
                *p++ = ReadSampleFwd(from[1]) / scale[1];
            } else {
                for (int32_t c = 0; c < channels; ++c) *p++ = ReadSampleFwd(from[0]) / scale[0];
            }
        }
    }
    // The tempo analysis played: the follower runs ahead of what is heard (its first pass and
    // a block), and every grid position it recorded sounds as a click over the range, the high
    // one where a beat took the position, the low one where the grid inferred it.
    void ProduceTempo(int32_t want) {
        // At 48000 Hz the first part is 90000 x 48000 / 44100 = 97959 frames. The product exceeds
        // 32 bits, so it is taken in 64.
        const int64_t lead = kTempoPreviewLead * rate / 44100 + 2 * kEffectBlockFrames;
        while (fifoFrames < want && !ended) {
            const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, frames - fed));
            if (n <= 0) {
                ended = true;
                break;
            }
            // The analysis uses `in` as its scratch block too, so it has to run before Read(n)
            // fills it with the frames to be heard.
            while (analysed < std::min(frames, fed + n + lead)) {
                const int32_t m = int32_t(std::min<int64_t>(kEffectBlockFrames, frames - analysed));
                ReadFrom(ahead, analysed, m, in.data());
                follower->Feed(in.data(), m, channels);
                analysed += m;
                // Reached once: with analysed equal to frames the loop is not entered again.
                if (analysed == frames) follower->Finish();
            }
            Read(n);
            float* to = fifo.data() + size_t(fifoFrames) * size_t(channels);
            std::memcpy(to, in.data(), size_t(n) * size_t(channels) * sizeof(float));
            // The whole grid is walked for each block, since a click can begin in one block and
            // end in a later one. A position 100 frames before `fed` goes on here with click frame
            // 100, if the click is that long.
            for (int32_t g = 0; g < follower->GridCount(); ++g) {
                const int64_t at = follower->Grid(g);
                const float* click = follower->Click(follower->GridOnBeat(g));
                for (int64_t i = std::max(at, fed); i < std::min<int64_t>(at + TempoFollower::kClick, fed + n); ++i)
                    for (int32_t c = 0; c < channels; ++c)
                        to[size_t(i - fed) * size_t(channels) + size_t(c)] += kTempoClickLevel * click[i - at];
            }
            fed += n;
            fifoFrames += n;
        }
    }

    ProjektInfo* project = nullptr;
    VPointer* vp[2] = {nullptr, nullptr};
    float scale[2] = {32768.0f, 32768.0f};
    int32_t tracks = 1, channels = 2, trackChannels = 2;
    // The range's first source frame, its length, and the frames already read for playing, counted
    // from start.
    int64_t start = 0, frames = 0, fed = 0;
    StretchEffectProcessor processor;
    std::vector<float> in, fifo;
    // Frames waiting at the front of the fifo. The vector keeps its full size, so its size() tells
    // the room and not the content.
    int32_t fifoFrames = 0;
    bool ended = false;
    // The tempo analysis's own: the follower, its reader and how far it read.
    std::unique_ptr<TempoFollower> follower;
    VPointer* ahead[2] = {nullptr, nullptr};
    int64_t analysed = 0;
    int32_t rate = 44100;
};

// The fill's stretch (its own while the unit runs), the one handed over and the one it let go.
PreviewStretch* g_Active = nullptr;
std::atomic<PreviewStretch*> g_Pending{nullptr}, g_Retired{nullptr};
// Counts whole buffers, silent ones too, and goes back to 0 in FreeStretchPreview alone.
std::atomic<int64_t> g_OutputFrames{0};

// Both callers refuse 1-byte samples first, so what is not 16-bit is taken as float in full scale
// 1.
float ScaleOf(const SampleInfo* si) { return si->si_SampleBytes == 2 ? 32768.0f : 1.0f; }

// Emptying the slot is also what lets the fill take the next pending stretch.
void DeleteRetired() { delete g_Retired.exchange(nullptr, std::memory_order_acq_rel); }

} // namespace

bool PrepareStretchPreview(ProjektInfo* pi, int32_t start, int32_t end, const StretchParams& params) {
    DeleteRetired();
    SampleInfo* first = pi && pi->pi_Kind == kProjektWave ? FirstTrack(pi) : nullptr;
    // Leaving with false at any point before the final exchange keeps the playing and the pending
    // stretch as they were.
    if (!first || first->si_SampleBytes == 1 || end <= start || start < 0) return false;
    double f = 1.0, r = 1.0;
    StretchFactorsOf(params, &f, &r);
    // Written this way round so that a NaN factor is refused as well.
    if (!(f > 0.0)) return false;
    auto s = std::make_unique<PreviewStretch>(params);
    s->project = pi;
    s->trackChannels = first->si_Channels == 2 ? 2 : 1;
    // Exactly two mono tracks play as a pair; with any other count, or a stereo first track, the
    // first track plays alone.
    s->tracks = s->trackChannels == 1 && TrackCount(pi) == 2 ? 2 : 1;
    s->channels = s->tracks == 2 ? 2 : s->trackChannels;
    // Despite its name this is an end position in frames, cut to the shorter track. si_Size counts
    // samples, so it is divided by the channels.
    int64_t length = std::min<int64_t>(end, first->si_Size / s->trackChannels);
    for (int32_t t = 0; t < s->tracks; ++t) {
        SampleInfo* si = TrackAt(pi, t);
        if (!si || si->si_SampleBytes == 1) return false;
        s->scale[t] = ScaleOf(si);
        length = std::min<int64_t>(length, si->si_Size / std::max(1, si->si_Channels));
    }
    // With start 1000, factor 2 and 88200 frames played, the source goes on at 1000 + 44100 =
    // 45100.
    const int64_t from = start + int64_t(double(g_OutputFrames.load(std::memory_order_acquire)) / f);
    s->start = from;
    s->frames = std::max<int64_t>(0, length - from);
    for (int32_t t = 0; t < s->tracks; ++t) {
        s->vp[t] = CreateSamplePointer(TrackAt(pi, t), uint32_t(from * s->trackChannels), kVpRead, kModule, __LINE__, 0);
        if (!s->vp[t]) return false;
    }
    if (s->frames > 0) {
        // The run covers what is left from `from` on, so slice cuts are counted from there and not
        // from the range's start.
        EffectRunInfo info{pi, 15, from, from + s->frames, s->channels, 1, pi->pi_Rate, first->si_Bits};
        if (s->processor.Prepare(info) < 0) return false;
    } else {
        // A position past the end still gives a valid stretch, which plays silence.
        s->ended = true;
    }
    s->in.assign(size_t(kEffectBlockFrames) * size_t(s->channels), 0.0f);
    // Asked after Prepare, because the answer depends on the factors and the engine chosen there.
    const int32_t most = s->processor.MaxBlockOutput(kEffectBlockFrames);
    s->fifo.assign((size_t(kLargestBuffer) + size_t(most) + 16) * size_t(s->channels), 0.0f);
    // A stretch the fill has not taken comes back from the exchange and is deleted here; the
    // exchange gives it to one side only.
    delete g_Pending.exchange(s.release(), std::memory_order_acq_rel);
    return true;
}

bool PrepareTempoPreview(ProjektInfo* pi, int32_t start, int32_t end) {
    DeleteRetired();
    SampleInfo* first = pi && pi->pi_Kind == kProjektWave ? FirstTrack(pi) : nullptr;
    if (!first || first->si_SampleBytes == 1 || end <= start || start < 0) return false;
    auto s = std::make_unique<PreviewStretch>(StretchParams{});
    s->project = pi;
    s->trackChannels = first->si_Channels == 2 ? 2 : 1;
    s->tracks = s->trackChannels == 1 && TrackCount(pi) == 2 ? 2 : 1;
    s->channels = s->tracks == 2 ? 2 : s->trackChannels;
    s->rate = pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    int64_t length = std::min<int64_t>(end, first->si_Size / s->trackChannels);
    for (int32_t t = 0; t < s->tracks; ++t) {
        SampleInfo* si = TrackAt(pi, t);
        if (!si || si->si_SampleBytes == 1) return false;
        s->scale[t] = ScaleOf(si);
        length = std::min<int64_t>(length, si->si_Size / std::max(1, si->si_Channels));
    }
    // Unlike the stretch, the analysis starts at the range's start whatever was played before.
    s->start = start;
    s->frames = std::max<int64_t>(0, length - start);
    for (int32_t t = 0; t < s->tracks; ++t) {
        s->vp[t] = CreateSamplePointer(TrackAt(pi, t), uint32_t(start * s->trackChannels), kVpRead, kModule, __LINE__, 0);
        s->ahead[t] = CreateSamplePointer(TrackAt(pi, t), uint32_t(start * s->trackChannels), kVpRead, kModule, __LINE__, 0);
        if (!s->vp[t] || !s->ahead[t]) return false;
    }
    s->follower = std::make_unique<TempoFollower>();
    s->follower->Reset(s->rate, kEffectBlockFrames);
    s->ended = s->frames == 0;
    s->in.assign(size_t(kEffectBlockFrames) * size_t(s->channels), 0.0f);
    // ProduceTempo adds at most one block to fewer than kLargestBuffer waiting frames, which this
    // size holds.
    s->fifo.assign((size_t(kLargestBuffer) + size_t(kEffectBlockFrames) + 16) * size_t(s->channels), 0.0f);
    delete g_Pending.exchange(s.release(), std::memory_order_acq_rel);
    return true;
}

int64_t StretchPreviewOutputFrames() { return g_OutputFrames.load(std::memory_order_acquire); }

void FreeStretchPreview() {
    delete g_Pending.exchange(nullptr, std::memory_order_acq_rel);
    DeleteRetired();
    // g_Active is a plain pointer that the fill uses without a lock, so deleting it needs the unit
    // stopped.
    delete g_Active;
    g_Active = nullptr;
    g_OutputFrames.store(0, std::memory_order_release);
}

int32_t FillTimestretchPreview(PlayUnit* u) {
    if (!u || !u->pu_Project) return 0;
    char* raw = u->pu_Buffer[u->pu_Ring];
    if (!raw || u->pu_BytesPerSample != 2) return 0;
    // A new stretch is taken only once the last one let go was collected.
    if (g_Pending.load(std::memory_order_acquire) && !g_Retired.load(std::memory_order_acquire)) {
        // The ui thread may swap in a newer stretch between the test and the exchange; the newer
        // one is then taken. While the unit runs it never empties g_Pending, so the exchange gives
        // no null.
        g_Retired.store(g_Active, std::memory_order_release);
        g_Active = g_Pending.exchange(nullptr, std::memory_order_acq_rel);
    }
    const int32_t ch = std::max(1, u->pu_Channels);
    const int32_t frames = u->pu_BufferBytes / (2 * ch);
    // What the stretch does not cover below stays silent: the end of the range, or a stretch of
    // another project.
    std::memset(raw, 0, size_t(u->pu_BufferBytes));
    PreviewStretch* s = g_Active;
    if (s && s->project == u->pu_Project) {
        const int32_t want = std::min(frames, kLargestBuffer);
        s->Produce(want);
        const int32_t n = std::min(want, s->fifoFrames), sc = s->channels;
        auto* out = reinterpret_cast<int16_t*>(raw);
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k) {
                // Channels beyond the source repeat its last one: mono goes to each, stereo gives
                // its right channel to the third and later ones.
                const float v = s->fifo[size_t(f) * size_t(sc) + size_t(std::min(k, sc - 1))] * 32768.0f;
                // Clamped before the cast, since a float outside the int16 range has no defined
                // conversion; 1.0 becomes 32768 and is held at 32767.
                out[size_t(f) * size_t(ch) + size_t(k)] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
            }
        s->fifoFrames -= n;
        // The rest moves to the front for the next buffer. The two areas may overlap, hence
        // memmove.
        std::memmove(s->fifo.data(), s->fifo.data() + size_t(n) * size_t(sc),
                     size_t(s->fifoFrames) * size_t(sc) * sizeof(float));
    }
    g_OutputFrames.fetch_add(frames, std::memory_order_acq_rel);
    u->pu_ReadPos += frames;
    return 1;
}
