// The per-buffer echo and reverb. Sample loops are templates over the sample kind: the float
// and 16-bit engines share the pointer walk and differ only in the arithmetic of a step.
#include "engine/render/RtEcho.h"

#include <cstring>

#include "DSP/echo/EchoEngine.h"
#include "core/RenderWords.h"
#include "core/RtRecords.h"
#include "engine/render/VipMix.h"

namespace {

int16_t Saturate16(int32_t v, int32_t& clips) {
    if (v > 32767) {
        ++clips;
        return 32767;
    }
    if (v < -32768) {
        ++clips;
        return -32768;
    }
    return int16_t(v);
}

// Exactly full scale is not counted as a clip. Values in range lose their fraction towards zero:
// 2.9 gives 2 and -2.9 gives -2.
int16_t Saturate16(float v, int32_t& clips) {
    if (v >= 32767.0f) {
        if (v > 32767.0f) ++clips;
        return 32767;
    }
    if (v <= -32768.0f) {
        if (v < -32768.0f) ++clips;
        return -32768;
    }
    return int16_t(v);
}

// One call's settings, read once, so that a change made meanwhile cannot alter them halfway
// through a buffer. Feedback, wet and dry have 32767 as full scale.
struct EchoShape {
    int32_t d;          // even delay in samples
    int32_t length;     // samples in the buffer
    int32_t start;      // the stored position
    int32_t read;       // start of the read pointer
    int32_t count;      // samples processed
    int32_t step;       // 2: every second sample
    int32_t pingPong;   // the taps move between the channels
    int32_t mode;
    int32_t feedback, wet, dry;
};

// The % operator keeps the sign of its left side, so a negative index needs the length added: -3
// in a line of 10 becomes 7. The 64-bit argument lets callers add offsets without overflow.
inline int32_t Wrap(int64_t i, int32_t length) {
    int64_t r = i % length;
    return int32_t(r < 0 ? r + length : r);
}

// Float step arithmetic.
struct FloatOps {
    using Sample = float;
    float m, e, t;
    float gains[5];
    explicit FloatOps(const EchoShape& s)
        : m(float(s.feedback) / 32767.0f), e(float(s.wet) / 32767.0f), t(float(s.dry) / 32767.0f) {
        static constexpr float k[5] = {0.3f, -0.25f, 0.16f, -0.09f, 0.07f};
        // Scales the taps with the feedback: at full feedback the first is 0.36 and the second
        // -0.3. The signs alternate up to the fourth tap.
        for (int i = 0; i < 5; ++i) gains[i] = 1.2f * m * k[i];
    }
    float Fed(float y) const { return m * y; }
    float Sum(float a, float b) const { return a + b; }
    float Echo(float fy, float x) const { return e * fy + t * x; }
    float Tap(float w, int i) const { return w * gains[i]; }
};

// 16-bit step arithmetic: Q15 products, saturated sums counted in the left clip counter.
struct Int16Ops {
    using Sample = int16_t;
    int32_t fb, wet, dry;
    int32_t gains[5];
    // A reference, so the const methods below can still count their clips.
    int32_t& clips;
    Int16Ops(const EchoShape& s, int32_t& counter) : fb(s.feedback), wet(s.wet), dry(s.dry), clips(counter) {
        static constexpr int32_t k[5] = {30000, -25000, 16000, -9000, 7000};
        // Together with the 16-bit tap constants this comes close to the float gains: feedback
        // 32767 gives a base of 13106 and a first gain of 11998, about 0.366. The products stay
        // within 32 bits.
        const int32_t base = int32_t(0.4 * fb);
        for (int i = 0; i < 5; ++i) gains[i] = (base * k[i]) >> 15;
    }
    int16_t Fed(int16_t y) const { return Saturate16((int32_t(y) * fb) >> 15, clips); }
    int16_t Sum(int16_t a, int16_t b) const { return Saturate16(int32_t(a) + int32_t(b), clips); }
    int16_t Echo(int16_t fy, int16_t x) const {
        // Each product is shifted down before the addition, as the sum of two unshifted products
        // could overflow 32 bits.
        return Saturate16(((int32_t(fy) * wet) >> 15) + ((int32_t(x) * dry) >> 15), clips);
    }
    int16_t Tap(int16_t w, int i) const { return Saturate16((int32_t(w) * gains[i]) >> 15, clips); }
};

// Runs the samples through the ring buffer and returns the position to store for the next call.
// Reading and writing move on together, one place per sample processed, whatever the step in the
// audio buffer.
template <class Ops>
int32_t EchoLoop(const Ops& ops, const EchoShape& s, typename Ops::Sample* line, typename Ops::Sample* x) {
    const int32_t L = s.length;
    int32_t r = s.read;
    // Writing starts d - 2 places ahead of the stored position: from 0 with a delay of 1000 it
    // begins at 998. As d is even, left and right samples keep to their own places in a stereo
    // line.
    int32_t w = Wrap(int64_t(s.start) + s.d - 2, L);
    const int32_t D = s.d / 2;
    // Distances from one tap to the next, in sample pairs. Their shares add up to 0.99, so with a
    // delay of 1000 the last tap lands about 990 samples ahead of the read pointer.
    const int32_t taps[5] = {int32_t(D * 0.29), int32_t(D * 0.15), int32_t(D * 0.12), int32_t(D * 0.16),
                             int32_t(D * 0.27)};
    // Added up along the taps these give offsets of 1, 0, 1, 0 and 0, so the first and third taps
    // fall on the other channel.
    const int32_t sides[5] = {1, -1, 1, -1, 0};
    // Here the output is the delayed sample times the feedback alone; wet and dry play no part.
    const bool delayOnly = s.mode == 3 || (s.mode == 0 && s.dry == 0);
    for (int32_t n = 0; n < s.count; ++n, x += s.step) {
        const typename Ops::Sample in = *x;
        const typename Ops::Sample y = line[r];
        const typename Ops::Sample fy = ops.Fed(y);
        if (delayOnly) {
            line[w] = in;
            *x = fy;
        } else if (s.mode == 0) {
            // Only the input enters the line, so a sound comes back once. Mode 1 below adds the
            // fed-back sample and so keeps repeating, quieter each time while the feedback is
            // below full.
            line[w] = in;
            *x = ops.Echo(fy, in);
        } else if (s.mode == 1) {
            line[w] = ops.Sum(fy, in);
            *x = ops.Echo(fy, in);
        } else {
            const typename Ops::Sample v = ops.Sum(fy, in);
            int64_t p = r;
            for (int i = 0; i < 5; ++i) {
                p += 2 * int64_t(taps[i]) + (s.pingPong ? sides[i] : 0);
                const int32_t at = Wrap(p, L);
                // The last tap lies furthest ahead and is the first to reach a place, so it
                // overwrites what the previous round left there. The nearer taps then add to it;
                // if all of them added, old sound would pile up.
                line[at] = i < 4 ? ops.Sum(line[at], ops.Tap(v, i)) : ops.Tap(v, i);
            }
            *x = ops.Echo(fy, in);
        }
        if (++r >= L) r = 0;
        if (++w >= L) w = 0;
    }
    // The ping-pong offset is applied anew by every call, so the stored position is the one
    // without it; storing the offset read pointer would shift the line a sample per buffer.
    return Wrap(int64_t(s.start) + s.count, L);
}

// The shape of one call, or false when nothing is to be done.
bool ShapeOf(const EchoLine* line, int32_t bytes, int32_t sampleBytes, int32_t frames, int32_t channels,
             int32_t oneChannel, EchoShape& s) {
    // The settings are the main thread's, stored a word at a time while this runs.
    s.d = RenderLoad(line->el_DelaySamples) & ~1;
    s.length = bytes / sampleBytes;
    // A false return leaves both the audio and the stored position as they were.
    if (frames < 1 || s.d < 2 || s.length <= 0) return false;
    s.mode = RenderLoad(line->el_Mode);
    if (s.mode < 0 || s.mode > 3) return false;
    s.feedback = RenderLoad(line->el_Feedback);
    s.wet = RenderLoad(line->el_Wet);
    const uint32_t flags = RenderLoad(line->el_Flags);
    // With the mix linked, dry is what wet leaves of full scale: wet 8192 gives dry 24575.
    s.dry = (flags & kEchoLinkMix) ? 32767 - s.wet : RenderLoad(line->el_Dry);
    const bool two = channels == 2;
    // A single channel lies either in an interleaved buffer, two samples apart, or in a buffer of
    // its own when oneChannel is set.
    s.step = !two && !oneChannel ? 2 : 1;
    s.count = two ? frames * 2 : frames;
    s.pingPong = (flags & kEchoPingPong) ? 1 : 0;
    // Wrapped because the stored position may lie outside the buffer's present length.
    s.start = Wrap(line->el_Position, s.length);
    // For ping-pong, reading one sample further on picks up the other channel's place in the
    // interleaved line, so the echo changes sides.
    s.read = Wrap(int64_t(s.start) + (two && s.pingPong ? 1 : 0), s.length);
    return true;
}

// Mode 4 hands the buffer to the reverb when it is heard at all.
template <class Sample, class Reverb>
bool HandToReverb(EchoLine* line, Sample* buffer, int32_t frames, int32_t channels, EchoParams* params,
                  int32_t oneChannel, Reverb reverb) {
    // Returns true for mode 4 even if the reverb is skipped, so the callers do not go on into the
    // echo loop. Zero wet with full dry would leave the audio unchanged, hence the shortcut. A dry
    // of -1 tells the reverb to derive it from wet.
    if (RenderLoad(line->el_Mode) != 4) return false;
    const bool linked = (RenderLoad(line->el_Flags) & kEchoLinkMix) != 0;
    const int32_t wet = RenderLoad(line->el_Wet);
    const int32_t dry = linked ? 32767 - wet : RenderLoad(line->el_Dry);
    if (wet != 0 || dry != 32767) reverb(params, wet, buffer, frames, channels, oneChannel, linked ? -1 : dry);
    return true;
}

}  // namespace

void RunEcho16(EchoLine* line, int16_t* buffer, int32_t frames, int32_t channels, EchoParams* params,
               int32_t oneChannel) {
    if (!line || !buffer || frames < 1) return;
    if (HandToReverb(line, buffer, frames, channels, params, oneChannel, RunReverb16)) return;
    EchoLineReader reader;
    auto* samples = static_cast<int16_t*>(reader.Buffer(line));
    EchoShape s;
    if (!samples || !ShapeOf(line, line->el_BufferBytes, 2, frames, channels, oneChannel, s)) return;
    Int16Ops ops(s, ThreadClipCounters().left);
    line->el_Position = EchoLoop(ops, s, samples, buffer);
}

void RunEchoFloat(EchoLine* line, float* buffer, int32_t frames, int32_t channels, EchoParams* params,
                  int32_t oneChannel) {
    if (!line || !buffer || frames < 1) return;
    if (HandToReverb(line, buffer, frames, channels, params, oneChannel, RunReverbFloat)) return;
    EchoLineReader reader;
    auto* samples = static_cast<float*>(reader.Buffer(line));
    EchoShape s;
    if (!samples || !ShapeOf(line, line->el_BufferBytes, 4, frames, channels, oneChannel, s)) return;
    FloatOps ops(s);
    line->el_Position = EchoLoop(ops, s, samples, buffer);
}

namespace {

// Holds the echo lock shared for one reverb call, or does not run it.
class ReverbScope {
public:
    // Only tries the lock, so the audio thread does not wait for it. When it is not to be had, the
    // buffer passes without reverb.
    ReverbScope() : held_(TryEnterEchoLockShared()) {}
    ~ReverbScope() {
        if (held_) LeaveEchoLockShared();
    }
    explicit operator bool() const { return held_; }

private:
    bool held_;
};

// The network is usable: every line has room and all lie inside the buffer.
bool NetworkReady(EchoParams* p, int32_t starts[16]) {
    // Also fills in where each line starts, the lines lying one after another: lengths 1000 and
    // 1200 give starts 0, 1000 and 2200. A position outside its line is set back to 0. The sum is
    // 64-bit, so large lengths cannot wrap round and pass the final check.
    if (!p->ep_Buffer || p->ep_TotalLength <= 0) return false;
    int64_t start = 0;
    for (int i = 0; i < 16; ++i) {
        if (p->ep_Lengths[i] < 1) return false;
        starts[i] = int32_t(start);
        start += p->ep_Lengths[i];
        if (p->ep_Positions[i] < 0 || p->ep_Positions[i] >= p->ep_Lengths[i]) p->ep_Positions[i] = 0;
    }
    return start <= p->ep_TotalLength;
}

// A decayed network is cleared, so denormal values do not circulate.
void ClearWhenSilent(EchoParams* p) {
    const int32_t total = p->ep_TotalLength;
    // Probes at most 128 evenly spaced values instead of reading the whole buffer on every call.
    // The added 1 keeps the step from being zero for a short buffer.
    const int32_t step = total / 128 + 1;
    float sum = 0.0f;
    for (int32_t i = 0, n = 0; i < total && n < 128; i += step, ++n) {
        const float v = p->ep_Buffer[i];
        sum += v < 0 ? -v : v;
    }
    if (sum < 0.00001f) {
        std::memset(p->ep_Buffer, 0, size_t(total) * sizeof(float));
        for (float& c : p->ep_CombStates) c = 0.0f;
    }
}

struct ReverbSums {
    float left = 0.0f, right = 0.0f;
};

ReverbSums ReverbFrame(EchoParams* p, const int32_t starts[16], float xL, float xR, bool two) {
    float* buf = p->ep_Buffer;
    int32_t index[16];
    for (int i = 0; i < 16; ++i) {
        index[i] = starts[i] + p->ep_Positions[i];
        // All 16 positions advance, even when the right half is unused. The index was taken before
        // the step, so it points at the oldest value of its line, which is read and then
        // overwritten.
        if (++p->ep_Positions[i] >= p->ep_Lengths[i]) p->ep_Positions[i] = 0;
    }
    const float h = p->ep_Damping;
    const float g = p->ep_AllPassGain;
    ReverbSums out;
    auto combs = [&](int first, float x) {
        float sum = 0.0f;
        for (int i = first; i < first + 6; ++i) {
            const float v = buf[index[i]];
            float& state = p->ep_CombStates[i];
            // A one-pole low-pass inside the feedback path: with h at 1 nothing is damped, and
            // smaller values make the tail duller. The output sum takes the unfiltered value v.
            state = h * v + (1.0f - h) * state;
            buf[index[i]] = x - state * p->ep_Gains[i];
            sum += v;
        }
        return sum;
    };
    auto allPasses = [&](int first, float sum) {
        // Averages the six combs, so their number does not raise the level.
        sum *= 0.16666667f;
        for (int i = first; i < first + 2; ++i) {
            const float v = buf[index[i]];
            // Must store before sum is replaced on the next line. With sum 0.6, v 0.2 and g 0.5
            // the line gets 0.4 and -0.4 goes on to the next stage.
            buf[index[i]] = (sum + v) * g;
            sum = v - sum;
        }
        return sum;
    };
    out.left = combs(0, xL);
    if (two) out.right = combs(6, xR);
    out.left = allPasses(12, out.left);
    if (two) out.right = allPasses(14, out.right);
    return out;
}

template <class Sample, class Store>
void ReverbLoop(EchoParams* p, int32_t wet, Sample* buffer, int32_t frames, int32_t channels, int32_t oneChannel,
                int32_t dry, Store store) {
    if (!p || !buffer || frames < 1) return;
    ReverbScope lock;
    int32_t starts[16];
    // The lock is checked first, because NetworkReady already reads and corrects the shared
    // network. If either fails, the audio stays as it is.
    if (!lock || !NetworkReady(p, starts)) return;
    ClearWhenSilent(p);
    const float W = float(wet) / 32767.0f;
    const float V = dry < 0 ? 1.0f - W : float(dry) / 32767.0f;
    const float s = p->ep_CrossMix;
    if (channels == 2) {
        for (int32_t f = 0; f < frames; ++f, buffer += 2) {
            const float xL = float(buffer[0]), xR = float(buffer[1]);
            const ReverbSums r = ReverbFrame(p, starts, xL, xR, true);
            // The cross mix sets how much of its own side a channel hears: at 0 left gets the
            // right network alone, at 1 its own, and at 0.5 both get the same blend.
            store(buffer[0], W * (r.right * (1.0f - s) + s * r.left) + V * xL, false);
            store(buffer[1], W * (r.left * (1.0f - s) + s * r.right) + V * xR, true);
        }
    } else {
        const int32_t step = oneChannel ? 1 : 2;
        for (int32_t f = 0; f < frames; ++f, buffer += step) {
            const float x = float(*buffer);
            const ReverbSums r = ReverbFrame(p, starts, x, 0.0f, false);
            store(*buffer, V * x + W * r.left, false);
        }
    }
}

}  // namespace

// Despite its name, samples counts frames: with two channels, twice as many values are processed.
// Clips are counted per side, and a single channel counts as left.
void RunReverb16(EchoParams* params, int32_t wet, int16_t* buffer, int32_t samples, int32_t channels,
                 int32_t oneChannel, int32_t dry) {
    MixClipCounters& clips = ThreadClipCounters();
    ReverbLoop(params, wet, buffer, samples, channels, oneChannel, dry, [&clips](int16_t& out, float v, bool right) {
        out = Saturate16(v, right ? clips.right : clips.left);
    });
}

void RunReverbFloat(EchoParams* params, int32_t wet, float* buffer, int32_t samples, int32_t channels,
                    int32_t oneChannel, int32_t dry) {
    ReverbLoop(params, wet, buffer, samples, channels, oneChannel, dry, [](float& out, float v, bool) { out = v; });
}
