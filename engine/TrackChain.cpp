// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/TrackChain.h"

#include "core/RtRecords.h"

// Chain, gain, cross-feed and channel clearing all return with the buffer unchanged, and the copy
// and reset functions leave tracks and blocks alone. Only DefaultTrackRtBlock hands out an object.
void RunTrackChain16(ProjektInfo*, SampleInfo*, int32_t, int32_t, int16_t*, int32_t, TrackStageRecord*) {}
void RunTrackChainFloat(ProjektInfo*, SampleInfo*, int32_t, int32_t, float*, int32_t, TrackStageRecord*) {}
TrackRtBlock* InitTrackRtBlock(TrackRtBlock*) { return nullptr; }
const TrackRtBlock& DefaultTrackRtBlock() {
    // Built on the first call and kept until exit, so the reference stays valid and all callers
    // share one block.
    static TrackRtBlock block{};
    return block;
}
void ResetTrackRtBlockCopy(ProjektInfo*, TrackRtBlock*, int32_t) {}
void CopyTrackSettings(ProjektInfo*, SampleInfo*, SampleInfo*, uint32_t) {}
void FreeTrackRtResources(SampleInfo*, int32_t) {}
void ResetObjectEqStates(ProjektInfo*) {}
void ApplyGain16(int16_t*, int32_t, int32_t, int32_t) {}
void ApplyGainFloat(float*, int32_t, float, int32_t) {}
void CrossFeed16(int16_t*, int32_t, int32_t, int32_t) {}
void CrossFeedFloat(float*, int32_t, float, int32_t) {}
void ZeroChannel(void*, int32_t, int32_t, int32_t) {}
// Neither peak is written; the caller's variables keep their earlier values.
void StereoPeaks(const void*, int32_t, int32_t*, int32_t*, int32_t) {}
