// The processors of the effects built into the editing layer: normalise's gain, remove DC
// offset (with the measuring worker of its dialog), switch channels and edit a copy.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "platform/base/Thread.h"

namespace {

constexpr const char* kModule = "EFFECT";

SampleInfo* Track(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }

double g_NormalizeGain = 1.0;

// Channels of the blocks are known only at Prepare.
class ChannelAware : public EffectProcessor {
protected:
    int32_t m_Channels = 1;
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
        std::memcpy(out, in, sizeof(float) * size_t(frames * m_Channels));
        return frames;
    }
};

class SwitchChannels final : public ChannelAware {
public:
    bool NeedsBothChannels() override { return true; }
    int64_t Prepare(const EffectRunInfo& info) override {
        if (info.channels != 2) return -1;
        return Keep(info);
    }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        for (int32_t i = 0; i < frames; ++i) {
            out[2 * i] = in[2 * i + 1];
            out[2 * i + 1] = in[2 * i];
        }
        return frames;
    }
};

// ---- the DC measurement shared with the dialog's worker ----

struct DcShared {
    std::atomic<double> left{0}, right{0};
    std::atomic<int64_t> count{0}, total{0};
    std::atomic<int32_t> done{0}, stop{0};
    std::atomic<ProjektInfo*> project{nullptr};
    std::atomic<int32_t> start{0}, end{0};
};
DcShared g_Dc;
plat::Thread g_DcThread;
plat::Event g_DcEnded(true, true);

int64_t ValuesToRead(ProjektInfo* pi, int32_t start, int32_t end) {
    SampleInfo* first = FirstTrack(pi);
    return first ? int64_t(first->si_Channels) * (end - start) * TrackCount(pi) : 0;
}

// Offsets of [start, end) of every track: a mono track gives the left offset for track 0 and
// the right for any later one, a stereo track both. false when stopped.
bool MeasureProject(ProjektInfo* pi, int32_t start, int32_t end, std::atomic<int32_t>* stop, double* left,
                    double* right, std::atomic<int64_t>* count) {
    int32_t index = 0;
    *left = *right = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        if (stop && stop->load()) return false;
        SampleInfo* si = Track(t);
        if (si->si_Channels == 2) {
            *left = MeasureDcOffset(si, 2 * int64_t(start), 2 * int64_t(end), 2, count, stop);
            *right = MeasureDcOffset(si, 2 * int64_t(start) + 1, 2 * int64_t(end), 2, count, stop);
        } else {
            (index == 0 ? *left : *right) = MeasureDcOffset(si, start, end, 1, count, stop);
        }
    }
    return !(stop && stop->load());
}

void DcThreadEntry(void*) {
    ProjektInfo* pi = g_Dc.project.load();
    const int32_t start = g_Dc.start.load(), end = g_Dc.end.load();
    double l = 0, r = 0;
    if (pi && IsProjektOpen(pi) && pi->pi_Kind == kProjektWave && start < end && TrackCount(pi) > 0 &&
        MeasureProject(pi, start, end, &g_Dc.stop, &l, &r, &g_Dc.count)) {
        g_Dc.left.store(l);
        g_Dc.right.store(r);
        g_Dc.done.store(1);
    }
    g_DcEnded.Set();
}

double Db(double offset) { return 20.0 * std::log10(std::fabs(offset) / 32767.0); }

double SettingDouble(const char* section, const char* key, double def) {
    char text[64];
    char defText[32];
    std::snprintf(defText, sizeof defText, "%g", def);
    GetSettingString(section, key, defText, text, int32_t(sizeof text));
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text ? v : def;
}

class RemoveDc final : public ChannelAware {
public:
    int64_t Prepare(const EffectRunInfo& info) override {
        const int64_t r = Keep(info);
        double left = 0, right = 0;
        const DcOffsetReading got = ReadDcOffsets();
        if (got.done && g_Dc.project.load() == info.project && g_Dc.start.load() == info.start &&
            g_Dc.end.load() == info.end) {
            left = got.left, right = got.right;
        } else if (!MeasureProject(info.project, int32_t(info.start), int32_t(info.end), nullptr, &left, &right,
                                   nullptr)) {
            return -1;
        }
        const double threshold = SettingDouble("Effects", "RemoveDCThreshold", -90.0);
        const bool separate = GetSettingInt("Effects", "RemoveDCStereoSeparate", 1) != 0;
        SampleInfo* first = FirstTrack(info.project);
        const bool stereo = (first && first->si_Channels == 2) || TrackCount(info.project) == 2;
        if (stereo && !separate) left = right = (left + right) / 2;
        auto taken = [&](double o) { return std::fabs(o) > 0 && Db(o) > threshold ? float(o / 32768.0) : 0.0f; };
        m_Offset[0] = taken(left);
        m_Offset[1] = taken(right);
        return r;
    }
    void BeginPass(int32_t, int32_t, int32_t firstChannel) override { m_First = firstChannel; }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < m_Channels; ++c)
                out[i * m_Channels + c] = in[i * m_Channels + c] - m_Offset[(m_First + c) & 1];
        return frames;
    }

private:
    float m_Offset[2] = {0, 0};
    int32_t m_First = 0;
};

} // namespace

void SetNormalizeGain(double gain) { g_NormalizeGain = gain; }
double GetNormalizeGain() { return g_NormalizeGain; }

EffectProcessor* MakeGainProcessor(double gain) { return new Gain(gain); }
EffectProcessor* MakeRemoveDcProcessor() { return new RemoveDc(); }
EffectProcessor* MakeSwitchChannelsProcessor() { return new SwitchChannels(); }
EffectProcessor* MakeCopyProcessor() { return new Copy(); }

double MeasureDcOffset(SampleInfo* si, int64_t startIndex, int64_t endIndex, int32_t stride,
                       std::atomic<int64_t>* count, const std::atomic<int32_t>* stop) {
    if (!si || stride < 1 || endIndex <= startIndex || startIndex >= si->si_Size) return 0;
    endIndex = std::min(endIndex, si->si_Size);
    VPointer* vp = CreateSamplePointer(si, uint32_t(startIndex), kVpRead, kModule, __LINE__, 0);
    if (!vp) return 0;
    double sum = 0;
    int64_t read = 0;
    for (int64_t i = startIndex; i < endIndex; i += stride) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        sum += PeekSample16(vp);
        if ((++read & 4095) == 0 && count) count->fetch_add(4096, std::memory_order_relaxed);
        if (i + stride < endIndex)
            for (int32_t s = 0; s < stride; ++s) SkipSampleFwd(vp);
    }
    FreeVPointer(vp, kModule, __LINE__);
    if (count) count->fetch_add(read & 4095, std::memory_order_relaxed);
    return double(stride) * sum / double(endIndex - startIndex);
}

void StartDcOffsetThread(ProjektInfo* pi, int32_t start, int32_t end) {
    StopDcOffsetThread();
    g_Dc.project.store(pi);
    g_Dc.start.store(start);
    g_Dc.end.store(end);
    g_Dc.left.store(0);
    g_Dc.right.store(0);
    g_Dc.count.store(0);
    g_Dc.total.store(pi ? ValuesToRead(pi, start, end) : 0);
    g_Dc.done.store(0);
    g_Dc.stop.store(0);
    g_DcEnded.Reset();
    if (!g_DcThread.Start(DcThreadEntry, nullptr, "DcOffset")) g_DcEnded.Set();
}

int32_t StopDcOffsetThread() {
    g_Dc.stop.store(1);
    const bool ended = g_DcEnded.Wait(1000);
    if (ended && g_DcThread.Joinable()) g_DcThread.Join();
    return ended ? 1 : 0;
}

DcOffsetReading ReadDcOffsets() {
    return DcOffsetReading{g_Dc.left.load(), g_Dc.right.load(), g_Dc.count.load(), g_Dc.total.load(), g_Dc.done.load()};
}

void ClearDcOffsets() {
    g_Dc.done.store(0);
    g_Dc.project.store(nullptr);
}
