#pragma once
// A convolution engine driven the way the room engine drives it: layout, buffers, impulse
// spectra per partition and channel, then per block: history write, both channels, counters.
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include "DSP/FftBlocks.h"

namespace dsptest {

struct ConvRig {
    CDSPAEngine engine{kDspKindConvolution};
    int32_t block = 0;

    // impulses: one per channel, the same length.
    bool Prepare(int32_t mode, int32_t small, int32_t large, const std::vector<float> (&impulses)[2]) {
        ConvolutionState* s = engine.convState;
        const int32_t length = int32_t(impulses[0].size());
        if (!LayoutPartitions(mode, small, large, length, s)) return false;
        block = small;
        s->blockSize = small;
        s->rateDivisor = 1;
        if (!AllocConvolutionBuffers(engine, 1, 0)) return false;
        for (int32_t ch = 0; ch < 2; ++ch) {
            // Padded so that the last partition reads whole blocks.
            std::vector<float> padded = impulses[ch];
            padded.resize(size_t(s->blockCount + 64) * size_t(small) * 2, 0.0f);
            for (int32_t i = 0; i < s->partitionCount; ++i) {
                ImpulseSpectrumArgs a;
                a.index = i;
                a.offset = s->partOffset[i];
                a.impulse = padded.data() + size_t(s->partOffset[i]) * size_t(small);
                a.spectra = s->spectra[ch].data;
                a.unit = 2 * small;
                a.samples = a.transform = 2 * small * s->partSize[i];
                a.state = s;
                if (!PrepareImpulseSpectrum(a)) return false;
            }
        }
        return true;
    }

    // One interleaved stereo block in, the convolved block (times 500000, the spectra's
    // scale) out. False when the engine passed it through.
    bool Process(const float* in, float* out) {
        ConvolutionState* s = engine.convState;
        HistoryRing& h = engine.ioBlock->history;
        for (int32_t i = 0; i < 2 * block; ++i) {
            h.start[h.write] = in[i];
            if (++h.write >= h.length) h.write = 0;
        }
        if (!ConvolveChannelBlock(engine, block, 1) || !ConvolveChannelBlock(engine, block, 2)) return false;
        ++s->blocksDone;
        ++s->blockCounter;
        for (int32_t i = 0; i < 2 * block; ++i) out[i] = s->blockOut.data[i] * 500000.0f;
        return true;
    }
};

}  // namespace dsptest
