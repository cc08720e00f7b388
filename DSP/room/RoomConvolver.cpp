#include "DSP/room/RoomConvolver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include "DSP/FftBlocks.h"

namespace {

// The spectra are stored divided by this (PrepareImpulseSpectrum); the wet path takes it back.
constexpr float kSpectrumScale = 500000.0f;
constexpr int32_t kMinStep = 32, kMaxStep = 16384;

int32_t FloorPowerOfTwo(int32_t v) {
    v = std::clamp(v, kMinStep, kMaxStep);
    while (v & (v - 1)) v &= v - 1;
    return v;
}

// Partitions laid out until they cover the impulse: the layout's own count may stop short of
// the length it is given, so the length is raised by steps until nothing is lost.
bool LayoutCovering(const RoomLayout& l, int32_t step, int32_t frames, ConvolutionState* s) {
    const int32_t large = l.mode == 1 ? std::max(FloorPowerOfTwo(l.largeBlock), step) : step;
    int64_t length = (int64_t(std::max(frames, 1)) + step - 1) / step * step;
    for (int32_t tries = 0; tries < 64 && length < (int64_t(1) << 30); ++tries, length += step) {
        if (!LayoutPartitions(l.mode == 1 ? 1 : 0, step, large, int32_t(length), s)) return false;
        const int32_t last = s->partitionCount - 1;
        if (last >= 0 && (int64_t(s->partOffset[last]) + s->partSize[last]) * step >= frames) return true;
    }
    return false;
}

}  // namespace

int32_t RoomStepFrames(const RoomLayout& layout) { return FloorPowerOfTwo(layout.smallBlock); }

int32_t RoomLatencyFrames(const RoomLayout& layout, int32_t playBlock) {
    const int32_t step = RoomStepFrames(layout);
    return playBlock > 0 && playBlock % step == 0 ? 0 : step;
}

RoomConvolver::RoomConvolver() : m_Engine(new (std::nothrow) CDSPAEngine(kDspKindConvolution)) {}

RoomConvolver::~RoomConvolver() {
    delete m_Engine;
    delete[] m_Dry;
    delete[] m_Wet;
}

const ConvolutionState* RoomConvolver::State() const { return m_Engine ? m_Engine->convState : nullptr; }
const float* RoomConvolver::Spectra(int32_t channel) const {
    return m_Engine && m_Engine->convState ? m_Engine->convState->spectra[channel == 2 ? 1 : 0].data : nullptr;
}
int32_t RoomConvolver::SpectrumFloats() const {
    return m_Engine && m_Engine->convState ? int32_t(m_Engine->convState->spectra[0].floats) : 0;
}

bool RoomConvolver::Prepare(const RoomLayout& layout, const float* const impulse[2], int32_t frames,
                            int32_t playBlock, SpectrumReader reader, void* context) {
    m_Ready = false;
    m_Read = false;
    if (!m_Engine) return false;
    ConvolutionState* s = m_Engine->convState;
    if (!s || !m_Engine->ioBlock || !impulse || !impulse[0] || !impulse[1] || frames < 1) return false;
    const int32_t step = RoomStepFrames(layout);
    if (!LayoutCovering(layout, step, frames, s)) return false;
    s->blockSize = step;
    s->rateDivisor = 1;
    if (!AllocConvolutionBuffers(*m_Engine, 1, 0)) return false;
    const int32_t last = s->partitionCount - 1;
    const int64_t covered = (int64_t(s->partOffset[last]) + s->partSize[last]) * step;
    const int32_t floats = int32_t(s->spectra[0].floats);
    m_Read = reader && reader(context, 1, s->spectra[0].data, floats) && reader(context, 2, s->spectra[1].data, floats);
    if (!m_Read) {
        std::vector<float> padded;
        try {
            padded.assign(size_t(covered), 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int32_t ch = 0; ch < 2; ++ch) {
            std::copy(impulse[ch], impulse[ch] + frames, padded.begin());
            for (int32_t i = 0; i <= last; ++i) {
                ImpulseSpectrumArgs a;
                a.index = i;
                a.offset = s->partOffset[i];
                a.impulse = padded.data() + int64_t(s->partOffset[i]) * step;
                a.spectra = s->spectra[ch].data;
                a.unit = 2 * step;
                a.samples = a.transform = 2 * step * s->partSize[i];
                a.state = s;
                if (!PrepareImpulseSpectrum(a)) return false;
            }
        }
    }
    // Room for the longest wet delay, the latency and two steps, in a power of two.
    int32_t ring = 1;
    while (ring < kRoomMaxPositionDelay + 3 * step + 16) ring <<= 1;
    if (ring != m_RingFrames || !m_Dry || !m_Wet) {
        delete[] m_Dry;
        delete[] m_Wet;
        m_Dry = new (std::nothrow) float[2 * size_t(ring)];
        m_Wet = new (std::nothrow) float[2 * size_t(ring)];
        m_RingFrames = ring;
        if (!m_Dry || !m_Wet) return false;
    }
    m_Step = step;
    m_Latency = RoomLatencyFrames(layout, playBlock);
    Reset();
    m_Ready = true;
    return true;
}

void RoomConvolver::Reset() {
    if (m_Engine) ResetConvolutionBuffers(*m_Engine);
    if (m_Dry) std::memset(m_Dry, 0, 2 * size_t(m_RingFrames) * sizeof(float));
    if (m_Wet) std::memset(m_Wet, 0, 2 * size_t(m_RingFrames) * sizeof(float));
    m_Fill = 0;
    m_Frames = 0;
}

void RoomConvolver::ConvolveStep() {
    ConvolutionState* s = m_Engine->convState;
    HistoryRing& h = m_Engine->ioBlock->history;
    const int32_t mask = m_RingFrames - 1;
    const int64_t first = m_Frames - m_Step;  // the step's first frame
    for (int32_t j = 0; j < m_Step; ++j) {
        const int32_t at = int32_t((first + j) & mask);
        h.start[h.write] = m_Dry[2 * at];
        h.start[h.write + 1] = m_Dry[2 * at + 1];
        if ((h.write += 2) >= h.length) h.write = 0;
    }
    if (!ConvolveChannelBlock(*m_Engine, m_Step, 1) || !ConvolveChannelBlock(*m_Engine, m_Step, 2)) return;
    ++s->blocksDone;
    ++s->blockCounter;
    const float* out = s->blockOut.data;
    for (int32_t j = 0; j < m_Step; ++j) {
        const int32_t at = int32_t((first + j + m_PositionDelay) & mask);
        m_Wet[2 * at] = out[2 * j];
        m_Wet[2 * at + 1] = out[2 * j + 1];
    }
}

void RoomConvolver::Process(float* block, int32_t frames, const RoomMix& mix) {
    if (!m_Ready || !block) return;
    m_PositionDelay = std::clamp(mix.positionDelay, 0, kRoomMaxPositionDelay);
    const int32_t mask = m_RingFrames - 1;
    const float wet = mix.out * mix.wet * kSpectrumScale, dry = mix.out * mix.dry;
    int32_t done = 0;
    while (done < frames) {
        // Chunks end on step boundaries, so a step is convolved before its frames are due.
        const int32_t n = std::min(frames - done, m_Step - m_Fill);
        float* io = block + 2 * int64_t(done);
        const int64_t start = m_Frames;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t at = int32_t((start + k) & mask);
            m_Dry[2 * at] = io[2 * k];
            m_Dry[2 * at + 1] = io[2 * k + 1];
        }
        m_Frames += n;
        if ((m_Fill += n) == m_Step) {
            m_Fill = 0;
            ConvolveStep();
        }
        for (int32_t k = 0; k < n; ++k) {
            const int64_t t = start + k - m_Latency;
            if (t < 0) {
                io[2 * k] = io[2 * k + 1] = 0.0f;
                continue;
            }
            const int32_t at = int32_t(t & mask);
            io[2 * k] = wet * m_Wet[2 * at] + dry * m_Dry[2 * at];
            io[2 * k + 1] = wet * m_Wet[2 * at + 1] + dry * m_Dry[2 * at + 1];
            // Read once: cleared for the frame that comes round next.
            m_Wet[2 * at] = m_Wet[2 * at + 1] = 0.0f;
        }
        done += n;
    }
}
