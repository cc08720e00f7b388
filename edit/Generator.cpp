/*
 * Writes a computed signal over the samples of a wave project. FillAllChannels walks the track
 * list and hands each sample to FillChannel, which builds a fresh WaveformSource and pulls one
 * value per frame into a write pointer, so periodic waveforms start in phase in all tracks. Noise
 * instead draws on a per-thread seed that runs on from track to track. The ContinueProcessing flag
 * stops the loops; edit count, peaks and window are updated after a complete run.
 */
#include "edit/Generator.h"

#include <algorithm>
#include <cmath>

#include "core/Lists.h"
#include "core/Overview.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"

namespace {

GeneratorSettings g_Settings;
thread_local uint32_t t_Seed = 1;
constexpr int32_t kTextCreatingWave = 17;

}  // namespace

GeneratorSettings& Generator() { return g_Settings; }

double LimitGeneratorFrequency(double frequency, int32_t rate) {
    const int32_t nyquist = std::max(1, rate / 2);
    // The negated comparison also catches NaN. At 44100 Hz the limit is 22050, so 30000 becomes
    // 22049.
    if (!(frequency < double(nyquist))) frequency = double(nyquist - 1);
    // At a rate of 2 the line above yields 0, which ends here as 0.5.
    if (!(frequency > 0.0)) frequency = std::min(1.0, double(nyquist) / 2);
    return frequency;
}

int32_t NextGeneratorRandom() {
    t_Seed = t_Seed * 214013u + 2531011u;
    return int32_t((t_Seed >> 16) & 32767u);
}
void SetGeneratorRandomSeed(uint32_t seed) { t_Seed = seed; }

WaveformSource::WaveformSource(int32_t waveform, double rate, double frequency, int32_t levelDb, double fullScale)
    : m_Waveform(waveform),
      m_Period(frequency > 0 ? rate / frequency : 1.0),
      m_Gain(std::pow(10.0, levelDb * 0.05)),
      m_Full(fullScale) {}

double WaveformSource::Next() {
    const double S = m_Full, P = m_Period;
    const int64_t n = m_Frame++;
    switch (m_Waveform) {
    case kWaveRectangle:
        m_Count += 1;
        if (m_Count > P / 2) {
            // Subtracting the half period instead of zeroing keeps the fraction, so the average
            // pitch holds: with a period of 5, half waves alternate between 2 and 3 frames.
            m_Count -= P / 2;
            m_Positive = !m_Positive;
        }
        return m_Gain * (m_Positive ? S : -S);
    case kWaveTriangle: {
        m_Count += 1;
        if (m_Count > P) m_Count -= P;
        // A ramp up to 4S, folded twice: at half a period 2S becomes 0, at three quarters 3S
        // becomes -S, and at the end 4S becomes -2S, then 0.
        double m = m_Count * 4 * S / P;
        if (m > S) m = 2 * S - m;
        if (m < -S) m = -2 * S - m;
        return m_Gain * m;
    }
    case kWaveSawUp:
    case kWaveSawDown: {
        const double v = m_Gain * (2 * S * m_Count / P - S);
        const double old = m_Count;
        m_Count += 1;
        if (old > P) m_Count -= P;
        return m_Waveform == kWaveSawDown ? -v : v;
    }
    case kWaveNoise: return m_Gain * S * (NextGeneratorRandom() - 16383.5) * 2 / 32767;
    default: return m_Gain * S * std::sin(double(n) * 6.283185307 / P);
    }
}

int32_t FillChannel(ProjektInfo* pi, SampleInfo* si, int32_t waveform, double frequency, int32_t levelDb) {
    // An empty sample counts as done, so FillAllChannels goes on to the next track.
    if (!pi || !si || si->si_Size <= 0) return 1;
    const int32_t channels = si->si_Channels == 2 ? 2 : 1;
    // si_Size counts single values, so an interleaved stereo sample has half as many frames.
    const int64_t frames = si->si_Size / channels;
    // Every waveform at the sample's own full scale.
    const double full = si->si_SampleBytes == 4 ? 1.0 : 32767.0;
    WaveformSource source(waveform, pi->pi_Rate, frequency, levelDb, full);
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite | kVpOverview, "Generator", __LINE__, 0);
    if (!vp) return 1;  // that sample stays silent
    StartProgress(vp, 0, frames * channels, kTextCreatingWave, 0, 0, 0);
    const bool dither = waveform != kWaveNoise;
    int64_t n = 0;
    for (; n < frames && ContinueProcessing; ++n) {
        const float v = float(source.Next());
        for (int32_t c = 0; c < channels; ++c) {
            if (dither) WriteSampleFwdDither(vp, v);
            else WriteSampleFwd(vp, full == 1.0 ? v : std::nearbyint(v));
        }
    }
    FreeVPointer(vp, "Generator", __LINE__);
    EndProgress();
    // A stop raised after the last frame still counts as finished.
    return n == frames ? 1 : 0;
}

int32_t FillAllChannels(ProjektInfo* pi, int32_t waveform, double frequency, int32_t levelDb) {
    if (!pi) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ContinueProcessing; t = ListNext(t))
        if (!FillChannel(pi, FromNode<SampleInfo>(t), waveform, frequency, levelDb)) return 0;
    if (!ContinueProcessing) return 0;
    ++pi->pi_EditCount;
    BuildProjektSubPeaks(pi, 0, 0, 1);
    svc::view::RedrawProject(pi);
    if (FirstTrack(pi) && (FirstTrack(pi)->si_Format & 0xF) != kSdkRam) svc::windows::FlushHdWaveProject(pi);
    return 1;
}
