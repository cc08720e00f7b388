#include "edit/EqProcess.h"

#include <algorithm>
#include <cstring>

#include "DSP/equalizers/EqDesign.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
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
    void BeginPass(int32_t, int32_t, int32_t) override { LoadEqFilterBlocks(1); }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        RunEqTableFrames(in, out, frames, channels_);
        return frames;
    }

private:
    int32_t channels_ = 1;
};

}  // namespace

EffectProcessor* NewEqTableProcessor() { return new EqTableProcessor; }

int32_t FillEqPreview(PlayUnit* u) {
    ProjektInfo* pi = u ? u->pu_Project : nullptr;
    SampleInfo* source = pi ? FirstTrack(pi) : nullptr;
    if (!source) return 0;
    auto* buffer = reinterpret_cast<int16_t*>(u->pu_Buffer[u->pu_Ring]);
    const int32_t values = u->pu_BufferBytes / 2;
    const int32_t channels = std::max(1, source->si_Channels);
    const int64_t position = int64_t(std::max(0, u->pu_ReadPos)) * channels;
    const int64_t left = std::max<int64_t>(0, source->si_Size - position);
    // Whole frames of the unit's layout, not a frame count taken for values.
    const int32_t count = int32_t(std::min<int64_t>(values, left / channels * channels));
    EqDesignTable& t = EqTable();
    t.previewPosition = position;
    t.previewCount = count;
    const int32_t written = count > 0 ? RunEqBands(source, nullptr, 0, 0, 0, 0, 0, buffer, 0) : 0;
    if (written < values) std::memset(buffer + written, 0, size_t(values - written) * 2);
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
