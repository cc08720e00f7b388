/*
 * Convolves a stereo stream with an impulse in steps and mixes the result with the input, both
 * paths meeting in rings indexed by absolute frame number. Preparation fixes the step, lays out
 * partitions, fills their spectra from a reader or by transform, sizes the rings and only then
 * marks the object ready. Processing copies input into the dry ring; each completed step goes
 * through the engine's history into the wet ring, and output is read from both rings at the
 * latency. The frame counter, fill level and ring size tie these stages together, so they are
 * cleared as one.
 */
#include "DSP/room/RoomConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include "DSP/FftBlocks.h"
#include "DSP/FilterDesign.h"

namespace {

// The spectra are stored divided by this (PrepareImpulseSpectrum); the wet path takes it back.
constexpr float kSpectrumScale = 500000.0f;
// Both bounds are powers of two, so rounding a clamped value down can't leave the range.
constexpr int32_t kMinStep = 32, kMaxStep = 16384;

// Clears the lowest set bit until one is left: 1000 becomes 992, 960, 896, 768, then 512. Zero and
// negative values are clamped first and give 32.
int32_t FloorPowerOfTwo(int32_t v) {
    v = std::clamp(v, kMinStep, kMaxStep);
    while (v & (v - 1)) v &= v - 1;
    return v;
}

// Partitions laid out until they cover the impulse: the layout's own count may stop short of
// the length it is given, so the length is raised by steps until nothing is lost. step and
// large are at the convolution's rate.
bool LayoutCovering(int32_t mode, int32_t step, int32_t large, int32_t frames, ConvolutionState* s) {
    // Only the growing layout has longer partitions, and its longest is never shorter than a step;
    // the uniform one ignores the caller's value.
    large = mode == 1 ? std::max(large, step) : step;
    // Rounded up to whole steps: 1000 frames at step 256 give 1024.
    int64_t length = (int64_t(std::max(frames, 1)) + step - 1) / step * step;
    for (int32_t tries = 0; tries < 64 && length < (int64_t(1) << 30); ++tries, length += step) {
        if (!LayoutPartitions(mode == 1 ? 1 : 0, step, large, int32_t(length), s)) return false;
        const int32_t last = s->partitionCount - 1;
        // Partition offsets and sizes count steps, not frames; the product is 64-bit so a long
        // impulse can't overflow it. The test uses the real frame count, not the rounded length.
        if (last >= 0 && (int64_t(s->partOffset[last]) + s->partSize[last]) * step >= frames) return true;
    }
    return false;
}

// The half-band low-pass: a windowed sinc just below a quarter of the rate.
std::vector<float> HalfbandTaps(int32_t count) {
    std::vector<float> taps(size_t(count), 0.0f);
    WindowedSincLowpass(taps.data(), count, 0.49);
    return taps;
}

// One channel of the impulse band-limited and decimated, twice the filter's value at every
// second sample from its centre on (so its delay is taken out); frames / 2 + 1 values.
std::vector<float> DecimateImpulse(const float* x, int32_t frames, const std::vector<float>& taps) {
    // Reading from the centre puts a direct sound at x[0] into out[0]: with 32 taps, k = 0 gives
    // at = 16, and tap 16 meets sample 0. Samples outside the impulse count as zero.
    const int32_t count = int32_t(taps.size()), centre = count / 2;
    std::vector<float> out(size_t(frames / 2 + 1));
    for (int32_t k = 0; k < int32_t(out.size()); ++k) {
        const int64_t at = int64_t(2) * k + centre;  // the causal filter's output index
        double acc = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            const int64_t j = at - i;
            if (j >= 0 && j < frames) acc += double(taps[size_t(i)]) * double(x[j]);
        }
        // At half the rate the convolution sums half as many products, so doubled values keep the
        // level.
        out[size_t(k)] = float(2.0 * acc);
    }
    return out;
}

}  // namespace

int32_t RoomSignalTaps(const RoomLayout& layout) { return layout.decimator == 2 ? 32 : 16; }
int32_t RoomImpulseTaps(const RoomLayout& layout) { return layout.decimator == 2 ? 128 : 32; }
int32_t RoomHalfRateDelay(const RoomLayout& layout) { return layout.divisor == 2 ? RoomSignalTaps(layout) + 1 : 0; }

int32_t RoomStepFrames(const RoomLayout& layout) { return FloorPowerOfTwo(layout.smallBlock); }

// A block of 512 at step 256 completes its own steps and adds nothing; a block of 480 costs 256
// frames. Half rate adds 17 or 33 more. The zero case holds only while Process really gets whole
// multiples of the step: otherwise frames are read before their step is convolved.
int32_t RoomLatencyFrames(const RoomLayout& layout, int32_t playBlock) {
    const int32_t step = RoomStepFrames(layout);
    return (playBlock > 0 && playBlock % step == 0 ? 0 : step) + RoomHalfRateDelay(layout);
}

// Allocation failure leaves a null engine, which Prepare refuses and the accessors answer with
// null or 0.
RoomConvolver::RoomConvolver() : m_Engine(new (std::nothrow) CDSPAEngine(kDspKindConvolution)) {}

RoomConvolver::~RoomConvolver() {
    FreeHalfRate();
    delete m_Engine;
    delete[] m_Dry;
    delete[] m_Wet;
    delete[] m_Chunk;
}

// Leaves the object in its full-rate state, with null pointers and divisor 1, so it serves both as
// cleanup and as the switch back from half rate.
void RoomConvolver::FreeHalfRate() {
    plat::dsp::FirFreeTaps(m_HalfTaps);
    for (int32_t ch = 0; ch < 2; ++ch) {
        plat::dsp::FirFreeDelay(m_Down[ch]);
        plat::dsp::FirFreeDelay(m_Up[ch]);
    }
    delete[] m_HalfWork;
    delete[] m_HalfScratch;
    m_HalfWork = m_HalfScratch = nullptr;
    m_Divisor = 1;
    m_HalfDelay = 0;
}

// Needs m_Step already set, because the work buffers are sized from it. Divisor and delay change
// only after every allocation succeeded; a partial failure is undone as a whole.
bool RoomConvolver::PrepareHalfRate(const RoomLayout& layout) {
    FreeHalfRate();
    const int32_t taps = RoomSignalTaps(layout);
    const std::vector<float> values = HalfbandTaps(taps);
    bool ok = plat::dsp::FirInitTaps(m_HalfTaps, values.data(), taps) != 0;
    for (int32_t ch = 0; ch < 2; ++ch)
        ok = ok && plat::dsp::FirInitDelay(m_Down[ch], taps) && plat::dsp::FirInitDelay(m_Up[ch], taps);
    m_HalfWork = new (std::nothrow) float[4 * size_t(m_Step)];
    m_HalfScratch = new (std::nothrow) float[2 * size_t(m_Step)];
    if (!ok || !m_HalfWork || !m_HalfScratch) {
        FreeHalfRate();
        return false;
    }
    m_Divisor = 2;
    m_HalfDelay = RoomHalfRateDelay(layout);
    return true;
}

const ConvolutionState* RoomConvolver::State() const { return m_Engine ? m_Engine->convState : nullptr; }
// Channel 2 selects the second spectrum; any other number selects the first.
const float* RoomConvolver::Spectra(int32_t channel) const {
    return m_Engine && m_Engine->convState ? m_Engine->convState->spectra[channel == 2 ? 1 : 0].data : nullptr;
}
int32_t RoomConvolver::SpectrumFloats() const {
    return m_Engine && m_Engine->convState ? int32_t(m_Engine->convState->spectra[0].floats) : 0;
}

// The ready flag drops first and returns only at the end, so after any failure Process leaves its
// block untouched. The impulse is needed even with a reader, since its length decides the layout.
bool RoomConvolver::Prepare(const RoomLayout& layout, const float* const impulse[2], int32_t frames,
                            int32_t playBlock, SpectrumReader reader, void* context, const RoomWetFilter& filter) {
    m_Ready = false;
    m_Read = false;
    // A filter without a run function is replaced by an empty one, so its latency can't delay the
    // output.
    m_Filter = filter.run ? filter : RoomWetFilter{};
    m_Filter.latency = std::max(m_Filter.latency, 0);
    if (!m_Engine) return false;
    ConvolutionState* s = m_Engine->convState;
    if (!s || !m_Engine->ioBlock || !impulse || !impulse[0] || !impulse[1] || frames < 1) return false;
    const int32_t step = RoomStepFrames(layout);
    m_Step = step;
    const bool half = layout.divisor == 2;
    if (!half)
        FreeHalfRate();
    else if (!PrepareHalfRate(layout))
        return false;
    // The impulse at the convolution's rate: at half the rate band-limited and decimated.
    const int32_t d = half ? 2 : 1, n = step / d;
    std::vector<float> decimated[2];
    const float* ir[2] = {impulse[0], impulse[1]};
    int32_t length = frames;
    if (half) {
        const std::vector<float> taps = HalfbandTaps(RoomImpulseTaps(layout));
        try {
            for (int32_t ch = 0; ch < 2; ++ch) {
                // A mono impulse, given as the same pointer twice, is filtered once and the result
                // copied.
                decimated[ch] = ch == 1 && impulse[1] == impulse[0] ? decimated[0] : DecimateImpulse(impulse[ch], frames, taps);
                ir[ch] = decimated[ch].data();
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        length = int32_t(decimated[0].size());
    }
    // The layout works in convolution frames: at half rate a step of 512 becomes n = 256, and a
    // largest block of 4096 becomes 2048.
    if (!LayoutCovering(layout.mode, n, FloorPowerOfTwo(layout.largeBlock) / d, length, s)) return false;
    s->blockSize = step;
    s->rateDivisor = d;
    if (!AllocConvolutionBuffers(*m_Engine, 1, 0)) return false;
    const int32_t last = s->partitionCount - 1;
    // LayoutCovering guarantees this is at least length, so the copy into the padded buffer below
    // fits.
    const int64_t covered = (int64_t(s->partOffset[last]) + s->partSize[last]) * n;
    const int32_t floats = int32_t(s->spectra[0].floats);
    // Both channels must come from the reader. If the second fails, both are computed, overwriting
    // what the first call filled.
    m_Read = reader && reader(context, 1, s->spectra[0].data, floats) && reader(context, 2, s->spectra[1].data, floats);
    if (!m_Read) {
        std::vector<float> padded;
        try {
            padded.assign(size_t(covered), 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int32_t ch = 0; ch < 2; ++ch) {
            // Both channels have the same length, so the copy replaces the previous channel
            // entirely and the zero tail stays intact.
            std::copy(ir[ch], ir[ch] + length, padded.begin());
            for (int32_t i = 0; i <= last; ++i) {
                ImpulseSpectrumArgs a;
                a.index = i;
                a.offset = s->partOffset[i];
                a.impulse = padded.data() + int64_t(s->partOffset[i]) * n;
                a.spectra = s->spectra[ch].data;
                a.unit = 2 * n;
                // The transform is twice the partition, as overlapped fast convolution needs to
                // keep circular wrap out of the kept output: partSize 4 at n = 256 is 1024 frames
                // and a transform of 2048.
                a.samples = a.transform = 2 * n * s->partSize[i];
                a.state = s;
                if (!PrepareImpulseSpectrum(a)) return false;
            }
        }
    }
    delete[] m_Chunk;
    // One step is enough, because Process never handles more than the rest of a step at once.
    m_Chunk = m_Filter.run ? new (std::nothrow) float[2 * size_t(step)] : nullptr;
    if (m_Filter.run && !m_Chunk) return false;
    // Room for the longest wet delay, the latency and two steps, in a power of two.
    int32_t ring = 1;
    while (ring < kRoomMaxPositionDelay + 3 * step + m_HalfDelay + m_Filter.latency + 16) ring <<= 1;
    // At step 512, full rate and no filter, the sum is 8800 + 1536 + 16 = 10352, giving 16384
    // frames. The power of two lets a mask wrap the frame numbers. Rings of the right size are
    // kept, and a missing one forces both to be made again.
    if (ring != m_RingFrames || !m_Dry || !m_Wet) {
        delete[] m_Dry;
        delete[] m_Wet;
        m_Dry = new (std::nothrow) float[2 * size_t(ring)];
        m_Wet = new (std::nothrow) float[2 * size_t(ring)];
        m_RingFrames = ring;
        if (!m_Dry || !m_Wet) return false;
    }
    m_Latency = RoomLatencyFrames(layout, playBlock) + m_Filter.latency;
    // The filter may still be running another convolver's blocks: its owner resets it.
    Clear();
    m_Ready = true;
    return true;
}

void RoomConvolver::Reset() {
    Clear();
    if (m_Filter.reset) m_Filter.reset(m_Filter.context);
}

void RoomConvolver::Clear() {
    if (m_Engine) ResetConvolutionBuffers(*m_Engine);
    if (m_Dry) std::memset(m_Dry, 0, 2 * size_t(m_RingFrames) * sizeof(float));
    if (m_Wet) std::memset(m_Wet, 0, 2 * size_t(m_RingFrames) * sizeof(float));
    for (int32_t ch = 0; ch < 2; ++ch) {
        plat::dsp::FirSetDelay(m_Down[ch], nullptr);
        plat::dsp::FirSetDelay(m_Up[ch], nullptr);
    }
    // Both go to zero together so that steps start at multiples of m_Step, which are even; the
    // half-rate decimation relies on that.
    m_Fill = 0;
    m_Frames = 0;
}

// Runs when a step has just filled, with m_Frames already advanced past it.
void RoomConvolver::ConvolveStep() {
    ConvolutionState* s = m_Engine->convState;
    HistoryRing& h = m_Engine->ioBlock->history;
    const int32_t mask = m_RingFrames - 1;
    const int64_t first = m_Frames - m_Step;  // the step's first frame
    const bool half = m_Divisor == 2;
    const int32_t n = m_Step / m_Divisor;
    const float* in = m_Dry;
    if (half) {
        // Band-limited, then every second frame (steps start on even frames: the phase holds).
        for (int32_t j = 0; j < m_Step; ++j) {
            const int32_t at = int32_t((first + j) & mask);
            // Copied out because the filter works in place and the dry ring must stay unfiltered
            // for the mix.
            m_HalfWork[2 * j] = m_Dry[2 * at];
            m_HalfWork[2 * j + 1] = m_Dry[2 * at + 1];
        }
        FirBlockArgs down;
        down.frames = m_Step;
        down.source = down.destination = m_HalfWork;
        down.scratch1 = m_HalfScratch;
        down.scratch2 = m_HalfScratch + m_Step;
        down.taps = &m_HalfTaps;
        down.delay1 = &m_Down[0];
        down.delay2 = &m_Down[1];
        down.channelMode = 2;
        FirFilterBlock(down);
        DecimateByTwo(m_HalfWork, nullptr, 2, m_Step, 0);
        in = m_HalfWork;
    }
    for (int32_t j = 0; j < n; ++j) {
        // The half-rate input lies linearly in the work buffer, while the full-rate input is still
        // in the ring.
        const int32_t at = half ? j : int32_t((first + j) & mask);
        h.start[h.write] = in[2 * at];
        h.start[h.write + 1] = in[2 * at + 1];
        if ((h.write += 2) >= h.length) h.write = 0;
    }
    // On failure the step's wet frames aren't written. The counters move only after both channels,
    // so both see the same block number.
    if (!ConvolveChannelBlock(*m_Engine, n, 1) || !ConvolveChannelBlock(*m_Engine, n, 2)) return;
    ++s->blocksDone;
    ++s->blockCounter;
    const float* out = s->blockOut.data;
    int64_t to = first + m_PositionDelay;
    if (half) {
        // Back between zeros at the full rate, low-passed again; written as early as the
        // filters delayed it, so the wet path stays in step with the dry one.
        std::memcpy(m_HalfWork, out, 2 * size_t(n) * sizeof(float));
        ExpandByTwo(m_HalfWork, 2, m_Step);
        FirBlockArgs up;
        up.frames = m_Step;
        up.source = up.destination = m_HalfWork;
        up.scratch1 = m_HalfScratch;
        up.scratch2 = m_HalfScratch + m_Step;
        up.taps = &m_HalfTaps;
        up.delay1 = &m_Up[0];
        up.delay2 = &m_Up[1];
        up.channelMode = 2;
        FirFilterBlock(up);
        out = m_HalfWork;
        // With first = 0, 16 taps and no position delay, writing starts at -17; the loop below
        // skips those 17 frames.
        to -= m_HalfDelay;
    }
    for (int32_t j = 0; j < m_Step; ++j) {
        if (to + j < 0) continue;  // before the stream began: nothing is due there
        const int32_t at = int32_t((to + j) & mask);
        // Overwrites rather than adds: a position delay that grows between steps leaves a silent
        // gap, and one that shrinks replaces the tail of the previous step.
        m_Wet[2 * at] = out[2 * j];
        m_Wet[2 * at + 1] = out[2 * j + 1];
    }
}

void RoomConvolver::Process(float* block, int32_t frames, const RoomMix& mix) {
    if (!m_Ready || !block) return;
    m_PositionDelay = std::clamp(mix.positionDelay, 0, kRoomMaxPositionDelay);
    const int32_t mask = m_RingFrames - 1;
    const float wet = mix.out * mix.wet * kSpectrumScale, dry = mix.out * mix.dry;
    float wetPeak = 0.0f;
    int32_t done = 0;
    while (done < frames) {
        // Chunks end on step boundaries, so a step is convolved before its frames are due.
        const int32_t n = std::min(frames - done, m_Step - m_Fill);
        float* io = block + 2 * int64_t(done);
        const int64_t start = m_Frames;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t at = int32_t((start + k) & mask);
            // Saved before mixing, since the output goes into the same block.
            m_Dry[2 * at] = io[2 * k];
            m_Dry[2 * at + 1] = io[2 * k + 1];
        }
        m_Frames += n;
        if ((m_Fill += n) == m_Step) {
            m_Fill = 0;
            ConvolveStep();
        }
        if (m_Filter.run) {
            // The wet frames the filter's delay makes due, through the filter, beside the dry
            // frames of the whole latency.
            for (int32_t k = 0; k < n; ++k) {
                // The filter is fed ahead of the mix by its own latency. With 256 frames from the
                // steps and 1024 from the filter, frame 1280 feeds wet frame 1024 and gets back
                // wet frame 0, beside dry frame 0.
                const int64_t t = start + k - (m_Latency - m_Filter.latency);
                float* c = m_Chunk + 2 * k;
                if (t < 0) {
                    // Silence is fed rather than skipped, so the filter gets a frame for every
                    // input frame and its delay stays constant.
                    c[0] = c[1] = 0.0f;
                    continue;
                }
                const int32_t at = int32_t(t & mask);
                c[0] = kSpectrumScale * m_Wet[2 * at];
                c[1] = kSpectrumScale * m_Wet[2 * at + 1];
                // Cleared here because the mixing loop skips its own clearing when a filter runs.
                m_Wet[2 * at] = m_Wet[2 * at + 1] = 0.0f;
            }
            m_Filter.run(m_Filter.context, m_Chunk, n);
        }
        const float fromChunk = mix.out * mix.wet;
        for (int32_t k = 0; k < n; ++k) {
            const int64_t t = start + k - m_Latency;
            if (t < 0) {
                // Nothing is due until the latency has passed, so the input is replaced by
                // silence.
                io[2 * k] = io[2 * k + 1] = 0.0f;
                continue;
            }
            const int32_t at = int32_t(t & mask);
            const float l = m_Filter.run ? fromChunk * m_Chunk[2 * k] : wet * m_Wet[2 * at],
                        r = m_Filter.run ? fromChunk * m_Chunk[2 * k + 1] : wet * m_Wet[2 * at + 1];
            wetPeak = std::max({wetPeak, std::fabs(l), std::fabs(r)});
            io[2 * k] = l + dry * m_Dry[2 * at];
            io[2 * k + 1] = r + dry * m_Dry[2 * at + 1];
            if (m_Filter.run) continue;
            // Read once: cleared for the frame that comes round next.
            m_Wet[2 * at] = m_Wet[2 * at + 1] = 0.0f;
        }
        done += n;
    }
    m_WetPeak = wetPeak;
}
