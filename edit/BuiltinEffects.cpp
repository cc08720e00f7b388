// The processors of the effects built into the editing layer: normalise's gain, remove DC
// offset, switch channels and edit a copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/Destructive.h"
#include "edit/EffectProcess.h"

namespace {

// Only kept here between SetNormalizeGain and GetNormalizeGain; a Gain processor gets its factor
// as an argument and does not look at it.
double g_NormalizeGain = 1.0;

// Channels of the blocks are known only at Prepare.
class ChannelAware : public EffectProcessor {
protected:
    int32_t m_Channels = 1;
    // Remembers the channel count for Process and returns the length of the range, which the
    // processors hand on as the result of Prepare.
    int64_t Keep(const EffectRunInfo& info) {
        m_Channels = info.channels;
        return info.end - info.start;
    }
};

class Gain final : public ChannelAware {
public:
    explicit Gain(double gain) : m_Gain(float(gain)) {}
    int64_t Prepare(const EffectRunInfo& info) override { return Keep(info); }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        // The blocks are interleaved, so 512 stereo frames are 1024 values under one factor.
        for (int32_t i = 0, n = frames * m_Channels; i < n; ++i) out[i] = in[i] * m_Gain;
        return frames;
    }

private:
    float m_Gain;
};

class Copy final : public ChannelAware {
public:
    int64_t Prepare(const EffectRunInfo& info) override { return Keep(info); }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        // memcpy needs buffers that do not overlap.
        std::memcpy(out, in, sizeof(float) * size_t(frames * m_Channels));
        return frames;
    }
};

class SwitchChannels final : public ChannelAware {
public:
    bool NeedsBothChannels() override { return true; }
    int64_t Prepare(const EffectRunInfo& info) override {
        // With any other channel count there is no pair to swap, and -1 is returned in place of a
        // length.
        if (info.channels != 2) return -1;
        return Keep(info);
    }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        // in and out must be different buffers: out[2 * i] is written before in[2 * i] is read.
        for (int32_t i = 0; i < frames; ++i) {
            out[2 * i] = in[2 * i + 1];
            out[2 * i + 1] = in[2 * i];
        }
        return frames;
    }
};

// Level of an offset given in 16-bit sample units: 32767 is 0 dB, 327.67 is -40 dB. Zero would
// give minus infinity, so the caller tests for it first.
double Db(double offset) { return 20.0 * std::log10(std::fabs(offset) / 32767.0); }

// Prepare settles one offset for each side, measured or given by the caller, and Process subtracts
// it from every sample of that side.
class RemoveDc final : public ChannelAware {
public:
    explicit RemoveDc(const RemoveDcValues& values) : m_Values(values) {}
    int64_t Prepare(const EffectRunInfo& info) override {
        const int64_t r = Keep(info);
        double left = m_Values.dc_Left, right = m_Values.dc_Right;
        if (!m_Values.dc_Measured) {
            DcMeasurement m;
            MeasureProjectDcOffset(info.project, info.start, info.end, &m);
            left = m.dc_Left.load(), right = m.dc_Right.load();
        }
        SampleInfo* first = FirstTrack(info.project);
        // Stereo comes in two shapes: one track with two channels, or two tracks.
        const bool stereo = (first && first->si_Channels == 2) || TrackCount(info.project) == 2;
        // Without separate treatment both sides get the mean: 100 and 300 become 200 and 200.
        if (stereo && !m_Values.dc_Separately) left = right = (left + right) / 2;
        // An offset at or below the threshold is left alone. With a threshold of -60 dB, 327.67
        // (-40 dB) is taken and becomes about 0.01 on the float scale.
        auto taken = [&](double o) {
            return std::fabs(o) > 0 && Db(o) > m_Values.dc_ThresholdDb ? float(o / 32768.0) : 0.0f;
        };
        m_Offset[0] = taken(left);
        m_Offset[1] = taken(right);
        return r;
    }
    // Tells Process which side a block starts with, as a mono block does not show it.
    void BeginPass(int32_t, int32_t, int32_t firstChannel) override { m_First = firstChannel; }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        // The side is the parity of first channel plus c: a mono pass with first channel 1 uses
        // m_Offset[1], a stereo pass from 0 uses both.
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < m_Channels; ++c)
                out[i * m_Channels + c] = in[i * m_Channels + c] - m_Offset[(m_First + c) & 1];
        return frames;
    }

private:
    RemoveDcValues m_Values;
    float m_Offset[2] = {0, 0};
    int32_t m_First = 0;
};

} // namespace

void SetNormalizeGain(double gain) { g_NormalizeGain = gain; }
double GetNormalizeGain() { return g_NormalizeGain; }

EffectProcessor* MakeGainProcessor(double gain) { return new Gain(gain); }
EffectProcessor* MakeRemoveDcProcessor(const RemoveDcValues& values) { return new RemoveDc(values); }
EffectProcessor* MakeSwitchChannelsProcessor() { return new SwitchChannels(); }
EffectProcessor* MakeCopyProcessor() { return new Copy(); }
