/*
 * Runs the equaliser design table over a wave as an effect processor, in the playback fill of a
 * preview unit, and ahead of the FFT of a spectrum view. The preview takes its bands from a copy:
 * PublishEqPreviewTable writes it to g_Preview under a handoff, and the next fill takes it over
 * before rendering. PrepareEqPreview belongs before the unit starts and EndEqPreview after it has
 * stopped, because both change the cursor the fill reads through without a lock.
 */
#include "edit/EqProcess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DSP/FilterDesign.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/FastMem.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/RtHandoff.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/EchoProcess.h"
#include "edit/EffectProcess.h"
#include "edit/StretchPreview.h"
#include "engine/devices/PlayUnit.h"

namespace {

class EqTableProcessor : public EffectProcessor {
public:
    int64_t Prepare(const EffectRunInfo& info) override {
        channels_ = info.channels;
        LoadEqFilterBlocks(1);
        return info.end - info.start;
    }
    // Filter histories must not run on from one track or channel into the next, so the blocks are
    // loaded afresh for each pass.
    void BeginPass(int32_t, int32_t, int32_t) override { LoadEqFilterBlocks(1); }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        RunEqTableFrames(in, out, frames, channels_);
        return frames;
    }

private:
    int32_t channels_ = 1;
};

// What the preview fill plays: the table the ui thread last published, the fill's own copy
// of it with its filter blocks, and the cursor made before the unit started.
struct EqPreviewState {
    // Guards pending alone; playing and blocks belong to the fill while the unit runs and need no
    // handoff.
    int32_t pendingState = kHandoffIdle;
    EqDesignTable pending{};
    EqDesignTable playing{};
    EqBandFilter blocks[kEqDesignBands]{};
    VPointer* cursor = nullptr;
    SampleInfo* sample = nullptr;
    EqPreviewLevels levels;
};
EqPreviewState g_Preview;

// With nothing newly published the fill keeps its table and blocks, so the filters ring on across
// buffers.
void TakePublishedTable() {
    EqPreviewState& p = g_Preview;
    if (!HandoffBeginTake(&p.pendingState)) return;
    p.playing = p.pending;
    p.pending.resetPending = 0;  // consumed: a later publish asks only for its own
    HandoffTaken(&p.pendingState);
    // Works on the fill's own copy, so it can follow the release and the ui thread is not held off
    // while the blocks load.
    LoadEqFilterBlocksOf(p.playing, p.blocks, 0);
}

}  // namespace

void PublishEqPreviewTable() {
    EqPreviewState& p = g_Preview;
    EqDesignTable& t = EqTable();
    // The old pending table is read and replaced inside the write, so the fill cannot take it
    // halfway or clear its reset in between.
    HandoffBeginWrite(&p.pendingState);
    // A reset not yet taken stays asked for.
    const int32_t reset = p.pending.resetPending;
    p.pending = t;
    p.pending.resetPending = t.resetPending || reset;
    HandoffPublish(&p.pendingState);
    // The request now travels with the published copy; left set here, it would clear the histories
    // again at the next publish.
    t.resetPending = 0;
}

bool PrepareEqPreview(ProjektInfo* pi) {
    // Releases the cursor of an earlier preview, which would otherwise be lost when the new one is
    // stored.
    EndEqPreview();
    SampleInfo* source = pi ? FirstTrack(pi) : nullptr;
    if (!source) return false;
    EqPreviewState& p = g_Preview;
    // The unit is not running: its copy and histories may be set directly.
    for (EqBandFilter& f : p.blocks) f = EqBandFilter{};
    EqTable().resetPending = 1;
    PublishEqPreviewTable();
    RenderStore(p.levels.inputDb, -100.0f);
    RenderStore(p.levels.outputDb, -100.0f);
    p.cursor = CreateSamplePointer(source, 0, kVpRead, __FILE__, __LINE__, 0);
    // Remembered so that the fill can tell whether the cursor still belongs to the project's first
    // track.
    p.sample = p.cursor ? source : nullptr;
    return p.cursor != nullptr;
}

void EndEqPreview() {
    EqPreviewState& p = g_Preview;
    if (p.cursor) FreeVPointer(p.cursor, __FILE__, __LINE__);
    p.cursor = nullptr;
    p.sample = nullptr;
}

EqPreviewLevels LastEqPreviewLevels() {
    EqPreviewLevels l;
    l.inputDb = RenderLoad(g_Preview.levels.inputDb);
    l.outputDb = RenderLoad(g_Preview.levels.outputDb);
    return l;
}

bool EqSpectrumAt(SampleInfo* source, int64_t startValue, float* magnitudes) {
    if (!source || !magnitudes) return false;
    const int32_t channels = std::max(1, source->si_Channels);
    // Rounds down to a frame boundary so that the first value read is the first channel's: value 7
    // of a stereo sample becomes 6.
    const int64_t start = std::max<int64_t>(0, startValue) / channels * channels;
    const int32_t n = kEqSpectrumPoints;
    // Frames past the sample's end stay zero, so a short rest is padded with silence up to the
    // full transform length.
    std::fill(magnitudes, magnitudes + n + 2, 0.0f);
    const int64_t available = std::max<int64_t>(0, source->si_Size - start) / channels;
    const int32_t frames = int32_t(std::min<int64_t>(n, available));
    EqDesignTable& t = EqTable();
    if (t.count > 0) {
        std::vector<int16_t> values(size_t(n) * size_t(channels), 0);
        // Position and count are passed to RunEqBands through the shared table and count values,
        // not frames: 4096 stereo frames are 8192 values.
        t.previewPosition = start;
        t.previewCount = frames * channels;
        if (frames > 0 && RunEqBands(source, nullptr, 0, 0, 0, 0, 0, values.data(), 1) <= 0) return false;
        for (int32_t i = 0; i < frames; ++i) magnitudes[i] = float(values[size_t(i) * size_t(channels)]);
    } else if (frames > 0) {
        VPointer* in = CreateSamplePointer(source, uint32_t(start), kVpRead, __FILE__, __LINE__, 0);
        if (!in) return false;
        // Float samples are brought to the 16-bit scale, so that both branches give magnitudes of
        // the same size.
        const float scale = source->si_SampleBytes == 4 ? 32768.0f : 1.0f;
        for (int32_t i = 0; i < frames; ++i) {
            magnitudes[i] = ReadSampleFwd(in) * scale;
            // Steps over the other channels to reach the next frame's first one.
            for (int32_t c = 1; c < channels; ++c) ReadSampleFwd(in);
        }
        FreeVPointer(in, __FILE__, __LINE__);
    }
    RealFftMagnitude(magnitudes, n);
    magnitudes[0] = 0.0f;
    return true;
}

EffectProcessor* NewEqTableProcessor() { return new EqTableProcessor; }

int32_t FillEqPreview(PlayUnit* u) {
    ProjektInfo* pi = u ? u->pu_Project : nullptr;
    SampleInfo* source = pi ? FirstTrack(pi) : nullptr;
    if (!source) return 0;
    auto* buffer = reinterpret_cast<int16_t*>(u->pu_Buffer[u->pu_Ring]);
    const int32_t values = u->pu_BufferBytes / 2;
    const int32_t channels = std::max(1, source->si_Channels);
    // The unit counts in frames, the cursor in interleaved values: frame 1000 of a stereo track is
    // value 2000.
    const int64_t position = int64_t(std::max(0, u->pu_ReadPos)) * channels;
    const int64_t left = std::max<int64_t>(0, source->si_Size - position);
    // Whole frames of the unit's layout, not a frame count taken for values.
    const int32_t count = int32_t(std::min<int64_t>(values, left / channels * channels));
    EqPreviewState& p = g_Preview;
    TakePublishedTable();
    int32_t written = 0;
    // A cursor made for another sample is not used; the buffer then becomes silence and the stored
    // levels stay as they were.
    if (count > 0 && p.cursor && p.sample == source && MovePointer(p.cursor, uint32_t(position))) {
        const EqDesignTable& t = p.playing;
        // Read from the live table rather than the published copy, so switching bypass is heard at
        // the next buffer without a new publish. Bypass also sets the volume to 1.
        const int32_t bypass = RenderLoad(EqTable().bypass);
        const int32_t bands = t.count < 0 ? 0 : std::min(t.count, kEqDesignBands);
        const EqPreviewPass pass{t.types, p.blocks, bands, bypass, bypass ? 1.0f : t.volume};
        EqPreviewLevels levels;
        RunEqPreviewValues(p.cursor, source, pass, count, buffer, &levels);
        RenderStore(p.levels.inputDb, levels.inputDb);
        RenderStore(p.levels.outputDb, levels.outputDb);
        written = count;
    }
    // Fills what the sample could not: with 2048 values wanted and 1001 left in stereo, 1000 are
    // rendered and 1048 zeroed.
    if (written < values) std::memset(buffer + written, 0, size_t(values - written) * 2);
    // Moves on by a full buffer even when it held silence, so the position keeps pace with
    // playback.
    u->pu_ReadPos += u->pu_Frames;
    return 1;
}

void FillEffectPreviewBuffer(PlayUnit* u) {
    if (!u) return;
    switch (u->pu_Kind) {
    case 3:
    case 5: FillEqPreview(u); break;
    case kEchoPreviewKind: FillEchoPreview(u); break;
    // The resampling dialog's real-time test.
    case kStretchPreviewKind:
    case kStretchPreviewFollowedKind: FillTimestretchPreview(u); break;
    default: break;
    }
}
