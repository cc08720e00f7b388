/*
 * Runs the compressor engine over two records, one for compression and one for distortion, offline
 * and as a preview. Offline, the processor checks the record in Prepare, asks for a restart at
 * each pass and scales blocks to the engine's units and back. For the preview,
 * PrepareDynamicsPreview has to make the cursor and scratch before the first fill, and
 * EndDynamicsPreview may run only after the last one. Both ways work on the same global records,
 * so what one changes in them the other sees.
 */
#include "edit/DynamicsProcess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "engine/devices/PlayUnit.h"

namespace {

DynamicsParams g_Compressor;
DynamicsParams g_Distortion;

class DynamicsProcessor : public EffectProcessor {
public:
    DynamicsProcessor(DynamicsParams* r, bool distortionOnly) : r_(r), distortionOnly_(distortionOnly) {}
    int64_t Prepare(const EffectRunInfo& info) override {
        channels_ = std::max(1, info.channels);
        rate_ = info.rate;
        floatData_ = info.bits > 16;
        if (distortionOnly_) r_->mode = 6;
        // The product is the shorter time counted in values: mono at 44100 with 0.01 ms gives
        // 0.441 and is refused, stereo with 0.1 ms gives 8.82 and runs.
        if (float(channels_) * std::min(r_->attack, r_->release) * float(rate_) * 0.001f < 1.0f) return -1;
        r_->restart = 1;
        return info.end - info.start;
    }
    void BeginPass(int32_t, int32_t, int32_t) override { r_->restart = 1; }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        const int32_t count = frames * channels_;
        // 16-bit and 8-bit data in their 16-bit units, measured against 32767; float as stored.
        const float scale = floatData_ ? 1.0f : 32768.0f;
        for (int32_t i = 0; i < count; ++i) out[i] = in[i] * scale;
        if (ProcessCompressorValues(*r_, out, count, channels_, rate_, floatData_ ? 1.0f : 32767.0f, nullptr,
                                    nullptr) < 0)
            return -1;
        if (!floatData_)
            for (int32_t i = 0; i < count; ++i) out[i] *= 1.0f / 32768.0f;
        return frames;
    }

private:
    DynamicsParams* r_;
    bool distortionOnly_;
    int32_t channels_ = 1, rate_ = 44100;
    bool floatData_ = false;
};

// What the preview fill reads with; made on the ui thread before the unit starts.
struct PreviewReader {
    VPointer* cursor = nullptr;
    SampleInfo* sample = nullptr;
    std::vector<float> scratch;
    CompressorLevels levels;
};
PreviewReader g_Reader;
constexpr int32_t kScratchValues = 1 << 16;

// Reads the track in chunks into the scratch, runs the record over them in place and has the
// engine write the 16-bit result straight into the unit's ring buffer. When the cursor belongs to
// another track or cannot be moved, nothing is processed and the buffer becomes silence, yet the
// call returns 1.
int32_t FillPreview(PlayUnit* u, DynamicsParams* r) {
    ProjektInfo* pi = u ? u->pu_Project : nullptr;
    SampleInfo* source = pi ? FirstTrack(pi) : nullptr;
    if (!source) return 0;
    auto* buffer = reinterpret_cast<int16_t*>(u->pu_Buffer[u->pu_Ring]);
    const int32_t values = u->pu_BufferBytes / 2;
    const int32_t channels = std::max(1, source->si_Channels);
    const int64_t position = int64_t(std::max(0, u->pu_ReadPos)) * channels;
    const int64_t left = std::max<int64_t>(0, source->si_Size - position);
    // Rounded down to whole frames: 7 values left on a stereo track give 6.
    const int32_t count = int32_t(std::min<int64_t>(values, left / channels * channels));
    PreviewReader& rd = g_Reader;
    int32_t written = 0;
    if (r && count > 0 && rd.cursor && rd.sample == source && MovePointer(rd.cursor, uint32_t(position))) {
        const float fullScale = source->si_Bits > 16 ? 1.0f : 32767.0f;
        const float scale = source->si_Bits <= 8 ? 256.0f : 1.0f;
        // A chunk holds whole frames too, so the channels stay aligned from one chunk to the next:
        // with 6 channels it is 65532 values, not 65536.
        const int32_t chunk = kScratchValues / channels * channels;
        CompressorLevels all;
        float gainDbSum = 0.0f;
        int32_t gainParts = 0;
        while (written < count) {
            const int32_t n = std::min(chunk, count - written);
            float* s = rd.scratch.data();
            ReadSamplesFwd(rd.cursor, s, n);
            if (scale != 1.0f)
                for (int32_t i = 0; i < n; ++i) s[i] *= scale;
            CompressorLevels part;
            if (ProcessCompressorValues(*r, s, n, channels, source->si_Rate, fullScale, buffer + written, &part) < 0)
                break;  // the buffer keeps what it held
            // The levels are the highest of the chunks, the gain is the mean over the chunks that
            // had a valid one.
            all.inputDb = std::max(all.inputDb, part.inputDb);
            all.outputDb = std::max(all.outputDb, part.outputDb);
            if (part.gainValid) gainDbSum += part.gainDb, ++gainParts;
            written += n;
        }
        if (gainParts) all.gainValid = 1, all.gainDb = gainDbSum / float(gainParts);
        RenderStore(rd.levels.inputDb, all.inputDb);
        RenderStore(rd.levels.outputDb, all.outputDb);
        RenderStore(rd.levels.gainDb, all.gainDb);
        RenderStore(rd.levels.gainValid, all.gainValid);
    }
    // Clears from written on, which covers the part past the track's end and also the rest after a
    // chunk the engine refused.
    if (written < values) std::memset(buffer + written, 0, size_t(values - written) * 2);
    u->pu_ReadPos += u->pu_Frames;
    return 1;
}

}  // namespace

DynamicsParams& CompressorRecord() { return g_Compressor; }
DynamicsParams& DistortionRecord() { return g_Distortion; }

EffectProcessor* NewDynamicsProcessor(DynamicsParams* record, bool distortionOnly) {
    return record ? new DynamicsProcessor(record, distortionOnly) : nullptr;
}

bool PrepareDynamicsPreview(ProjektInfo* pi) {
    // Ends an earlier preview first, so that its cursor is freed and not just overwritten.
    EndDynamicsPreview();
    SampleInfo* source = pi ? FirstTrack(pi) : nullptr;
    if (!source) return false;
    g_Reader.scratch.assign(kScratchValues, 0.0f);
    g_Reader.cursor = CreateSamplePointer(source, 0, kVpRead, __FILE__, __LINE__, 0);
    g_Reader.sample = g_Reader.cursor ? source : nullptr;
    g_Reader.levels = CompressorLevels{};
    return g_Reader.cursor != nullptr;
}

void EndDynamicsPreview() {
    if (g_Reader.cursor) FreeVPointer(g_Reader.cursor, __FILE__, __LINE__);
    g_Reader.cursor = nullptr;
    g_Reader.sample = nullptr;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(g_Reader.scratch);
    RebuildCompressorTable(g_Compressor, false);
    RebuildCompressorTable(g_Distortion, false);
}

int32_t FillCompressorPreview(PlayUnit* u) { return FillPreview(u, &g_Compressor); }

int32_t FillDistortionPreview(PlayUnit* u) {
    // Set again at each fill, since DistortionRecord hands out the record and its mode may have
    // been changed in between.
    g_Distortion.mode = 6;
    return FillPreview(u, &g_Distortion);
}

CompressorLevels LastDynamicsPreviewLevels() {
    CompressorLevels l;
    l.inputDb = RenderLoad(g_Reader.levels.inputDb);
    l.outputDb = RenderLoad(g_Reader.levels.outputDb);
    l.gainDb = RenderLoad(g_Reader.levels.gainDb);
    l.gainValid = RenderLoad(g_Reader.levels.gainValid);
    return l;
}
