/*
 * Measures the noise project's spectrum into left, right and mean profiles, then runs audio
 * through a NoiseReductionRule inside a filter bank, either as an offline processor or buffer by
 * buffer during playback. RefreshNoiseProfiles writes the profiles into the shared records behind
 * NrState and skips the work while they are current. Both offline processors call it themselves
 * and then work on private copies. The preview copies what the records already hold, so a refresh
 * has to come before it starts. The noise project must be set with SetCurrentNoiseProject before a
 * processor can be made.
 */
#include "ui/spectral/NoiseReductionRun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DSP/fftfilter/NoiseReduction.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/Transport.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/SpectralRangePass.h"
#include "ui/spectral/SpectralRun.h"
#include "ui/spectral/SpectralSource.h"

namespace {

constexpr const char* kModule = "NOISERED";

using spectralsrc::ChannelReader;
using spectralsrc::Saturate;

// Borrowed pointer, neither owned nor freed here; null means no noise sample is chosen.
ProjektInfo* g_Noise = nullptr;

int32_t Precision() { return SpectralState().s.Filter_Precision; }
int32_t FftSize() { return SpectralState().s.Resolution; }

// Falls back on the precision alone: when the FFT size itself has no geometry the second call
// fails too, and callers must give up.
bool GeometryOf(WolaGeometry* geo) {
    if (WolaGeometryFor(FftSize(), Precision(), geo)) return true;
    // A precision no dialog offers reads as "Normal".
    return WolaGeometryFor(FftSize(), 3, geo);
}

// Reads one channel out of interleaved data: step is the number of channels in the track, offset
// the channel wanted, so the right side of a stereo track is step 2, offset 1. The profile is
// cleared before the analysis, so entries it does not write stay 0 up to floats. Returns 0 when
// the reader has no data pointer.
int32_t MeasureChannel(SampleInfo* si, int32_t step, int32_t offset, int64_t length, int32_t n, int32_t precision,
                       float* profile, int32_t floats) {
    ChannelReader r(si, step, offset, kModule);
    if (!r.vp) return 0;
    std::fill_n(profile, floats, 0.0f);
    return AnalyseNoiseProfile(ChannelReader::Read, &r, length, n, precision, profile);
}

}  // namespace

// The layout of the first track decides the path: a stereo track supplies both sides, and a second
// track is read only when the first is not stereo. With a single mono track the mean is measured
// and copied to both sides. A failure on the first channel skips the second and returns 0, which
// may leave the buffers partly written.
int32_t MeasureNoiseProjectProfiles(ProjektInfo* noise, int32_t n, int32_t precision, float* left, float* right,
                                    float* mean, int32_t floats) {
    SampleInfo* first = noise ? FirstTrack(noise) : nullptr;
    if (!first || n / 2 > floats) return 0;
    SampleInfo* second = TrackCount(noise) >= 2 ? TrackAt(noise, 1) : nullptr;
    // Caps the analysed length, so a very long noise project costs no more time than one of
    // kNrMaxNoiseSamples.
    const int64_t length = std::min<int64_t>(noise->pi_Length, kNrMaxNoiseSamples);
    int32_t ok = 0;
    if (first->si_Channels == 2) {
        ok = MeasureChannel(first, 2, 0, length, n, precision, left, floats);
        if (ok) ok = MeasureChannel(first, 2, 1, length, n, precision, right, floats);
    } else if (second) {
        ok = MeasureChannel(first, 1, 0, length, n, precision, left, floats);
        if (ok) ok = MeasureChannel(second, 1, 0, length, n, precision, right, floats);
    } else {
        ok = MeasureChannel(first, 1, 0, length, n, precision, mean, floats);
        if (ok) std::memcpy(left, mean, sizeof(float) * size_t(n / 2));
        if (ok) std::memcpy(right, mean, sizeof(float) * size_t(n / 2));
    }
    // The single mono track already has its mean, so this runs for two-channel layouts only. A bin
    // with 2.0 on the left and 4.0 on the right gets 3.0.
    if (ok && (first->si_Channels == 2 || second))
        for (int32_t k = 0; k < n / 2; ++k) mean[k] = (left[k] + right[k]) * 0.5f;
    return ok;
}

void SetCurrentNoiseProject(ProjektInfo* noise) { g_Noise = noise; }
ProjektInfo* CurrentNoiseProject() { return g_Noise; }

// Returns 1 at once when the records already belong to this project and nothing asks for a new
// analysis. Otherwise it measures straight into the records' buffers and marks them current only
// at the very end, so an interrupted run is not taken for a finished one.
int32_t RefreshNoiseProfiles(ProjektInfo* noise) {
    NoiseReductionState& s = NrState();
    if (!NrBuffers().ready || !noise || !FirstTrack(noise)) return 0;
    const int32_t n = FftSize(), precision = Precision();
    if (n > kNrMaxFftSize) return 0;
    // Has to come before Reanalyse is read, because the test below relies on that flag being up to
    // date for this size and precision.
    CheckNoiseProfileCurrent(n, precision, true);
    if (!s.Reanalyse && s.AnalysedProject == noise) return 1;
    // Raised before measuring, since a 0 found afterwards is taken as a stop request and discards
    // the result even if the measurement returned success.
    ContinueProcessing = 1;
    const int32_t ok =
        MeasureNoiseProjectProfiles(noise, n, precision, s.ProfileLeft, s.ProfileRight, s.ProfileMean, kNrBufferFloats);
    // A stopped measurement is measured again at the next use.
    if (!ok || !ContinueProcessing) {
        s.Reanalyse = 1, s.AnalysedProject = nullptr;
        // Raised again so that the stop ends this measurement and does not carry over into later
        // work that tests the same flag.
        ContinueProcessing = 1;
        return 0;
    }
    s.AnalysedFftSize = n;
    s.AnalysedPrecision = s.PrecisionSnapshot = int16_t(precision);
    s.AnalysedSample = s.SelectedSample;
    s.AnalysedProject = noise;
    s.Reanalyse = 0;
    return 1;
}

// ---- the offline reduction ----

namespace {

// The settings a finished run depended on, compared field by field. A default snapshot has valid 0
// while CurrentSnapshot sets 1, so nothing matches before the first run. The noise project is
// compared by address, not by content.
struct ReplaySnapshot {
    int32_t valid = 0;
    int32_t strength = 0, precision = 0, fine = 0, res = 0, attack = 0, release = 0, smooth = 0, mix = 0, n = 0;
    const void* noise = nullptr;
    bool operator==(const ReplaySnapshot&) const = default;
};
ReplaySnapshot g_Replay;

ReplaySnapshot CurrentSnapshot() {
    const NoiseReductionState& s = NrState();
    const NoiseReductionParams& p = NrParams();
    ReplaySnapshot r;
    r.valid = 1;
    r.strength = s.Strength, r.precision = Precision(), r.fine = s.StrengthFine, r.res = s.Res;
    r.attack = p.Attack, r.release = p.Release, r.smooth = p.Smooth, r.mix = p.Mix, r.n = FftSize();
    r.noise = g_Noise;
    return r;
}

// Supplies the range pass with the reduction rule and its profiles. PlanRun brings the records up
// to date, ArmRule copies them, and BeginRulePass points the rule into those copies, so profiles_
// must not be resized while a pass is running.
class NoiseReductionProcessor : public SpectralRangeProcessor {
public:
    NoiseReductionProcessor()
        : SpectralRangeProcessor(kModule, "Not enough memory for the noise reduction.", 32768.0f) {}
    void Finish() override { NoteNoiseReductionProcessed(); }

private:
    bool PlanRun(const EffectRunInfo&, WolaGeometry* geo) override {
        if (!GeometryOf(geo) || geo->n > kNrMaxFftSize) return false;
        if (!RefreshNoiseProfiles(g_Noise)) {
            ShowMessage(GetResString(207, "There is no noise sample selected!"), kMbOk);
            return false;
        }
        return true;
    }
    bool MakeRule(int32_t n) override { return rule_.Prepare(n); }
    void ArmRule(const EffectRunInfo&) override {
        // The profiles are copied: a preview or a new measurement during the run changes nothing.
        const NoiseReductionState& s = NrState();
        const size_t half = size_t(Geometry().n / 2);
        // One block holds three profiles of n / 2 values: left, right, then mean. With n = 4096
        // the right one starts at index 2048 and the mean at 4096.
        profiles_.assign(3 * half, 0.0f);
        std::memcpy(&profiles_[0], s.ProfileLeft, half * sizeof(float));
        std::memcpy(&profiles_[half], s.ProfileRight, half * sizeof(float));
        std::memcpy(&profiles_[2 * half], s.ProfileMean, half * sizeof(float));
        rule_.SetSettings(CurrentNrBlockSettings());
    }
    void BeginRulePass(int32_t track, int32_t firstChannel) override {
        // Each pass starts its time smoothing at 0, so a range's result does not depend on
        // what was previewed or processed before.
        rule_.ResetSmoothing();
        const SampleInfo* si = PassTrack();
        ProjektInfo* project = Info().project;
        const size_t half = size_t(Geometry().n / 2);
        // This looks at the audio being processed, not at the noise sample. Two mono tracks count
        // as stereo, so each side gets its own profile; a lone mono track takes the mean for both
        // pointers.
        const bool stereoSource = (si && si->si_Channels == 2) || TrackCount(project) >= 2;
        const float* left = stereoSource ? &profiles_[0] : &profiles_[2 * half];
        const float* right = stereoSource ? &profiles_[half] : &profiles_[2 * half];
        if (Info().channels == 1) {
            // A pass over one channel must still find its side: in a stereo track firstChannel 1
            // means right, with separate mono tracks it is track 1. For a lone mono track both
            // choices lead to the mean.
            const bool second = (si && si->si_Channels == 2) ? firstChannel == 1 : track == 1;
            rule_.SetProfiles(second ? right : left, nullptr);
        } else {
            rule_.SetProfiles(left, right);
        }
    }
    SpectralFrameRule& Rule() override { return rule_; }

    NoiseReductionRule rule_;
    std::vector<float> profiles_;
};

}  // namespace

// Ownership of the new processor passes to the caller. Geometry and profiles are not checked here
// but in PlanRun, so a non-null result can still refuse to run.
EffectProcessor* MakeNoiseReductionProcessor() {
    if (!NrBuffers().ready || !g_Noise) return nullptr;
    return new NoiseReductionProcessor();
}

namespace {

// Works on plain blocks without a project. Arm must succeed first, because it fills the geometry,
// profiles and settings that Prepare uses; Prepare then resets the bank, smoothing and counters
// for a run. Output is shifted back by the bank's latency and has exactly as many frames as the
// range once Flush has delivered the tail.
class BatchNoiseReductionProcessor : public EffectProcessor {
public:
    bool Arm(ProjektInfo* noise) {
        if (!GeometryOf(&geo_) || geo_.n > kNrMaxFftSize || !RefreshNoiseProfiles(noise)) return false;
        const NoiseReductionState& s = NrState();
        const size_t half = size_t(geo_.n / 2);
        profiles_.assign(3 * half, 0.0f);
        std::memcpy(&profiles_[0], s.ProfileLeft, half * sizeof(float));
        std::memcpy(&profiles_[half], s.ProfileRight, half * sizeof(float));
        std::memcpy(&profiles_[2 * half], s.ProfileMean, half * sizeof(float));
        const SampleInfo* si = FirstTrack(noise);
        // Describes the noise sample's layout, unlike the range processor, which goes by the audio
        // it processes. Stereo audio gets separate profiles only if the noise had two channels.
        stereoNoise_ = (si && si->si_Channels == 2) || TrackCount(noise) >= 2;
        settings_ = CurrentNrBlockSettings();
        return rule_.Prepare(geo_.n) != 0;
    }
    // Returns the number of output frames, equal to the input range, or -1 when the bank cannot
    // start. A channel count other than 1 is handled as stereo.
    int64_t Prepare(const EffectRunInfo& info) override {
        channels_ = info.channels == 1 ? 1 : 2;
        if (!bank_.Start(geo_, channels_)) return -1;
        const size_t half = size_t(geo_.n / 2);
        const float* mean = &profiles_[2 * half];
        if (channels_ == 1) rule_.SetProfiles(mean, nullptr);
        else if (stereoNoise_) rule_.SetProfiles(&profiles_[0], &profiles_[half]);
        else rule_.SetProfiles(mean, mean);
        rule_.SetSettings(settings_);
        rule_.ResetSmoothing();
        // These leading frames of bank output precede the first real sample and are discarded by
        // Emit.
        drop_ = bank_.Latency();
        produced_ = 0;
        length_ = info.end - info.start;
        scratch_.assign(size_t(kEffectBlockFrames) * 2, 0.0f);
        bankOut_.assign(scratch_.size(), 0.0f);
        return length_;
    }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        // The scratch buffers hold kEffectBlockFrames stereo frames, so a larger count would write
        // past their end.
        frames = std::min({frames, capacity, kEffectBlockFrames});
        const size_t count = size_t(frames) * size_t(channels_);
        // The profiles and the rule work at 16-bit scale, so 0.5 becomes 16384 here; Emit divides
        // by the same factor.
        for (size_t i = 0; i < count; ++i) scratch_[i] = in[i] * kSixteenBit;
        bank_.Process(scratch_.data(), bankOut_.data(), frames, rule_);
        return Emit(frames, out);
    }
    // The bank's latency made up by silence after the last block.
    int32_t Flush(float* out, int32_t capacity) override {
        const int64_t wanted = length_ - produced_;
        if (wanted <= 0) return 0;
        // Frames still to be dropped must be fed in addition to those wanted. For a range of 1000
        // frames and a latency of 3072, the input leaves drop_ at 2072 and nothing produced;
        // feeding 3072 silent frames, if they fit one block, skips 2072 and yields the 1000.
        const int32_t n = int32_t(std::min<int64_t>({int64_t(capacity), int64_t(kEffectBlockFrames), wanted + drop_}));
        std::fill_n(scratch_.begin(), size_t(n) * size_t(channels_), 0.0f);
        bank_.Process(scratch_.data(), bankOut_.data(), n, rule_);
        return Emit(n, out);
    }

private:
    static constexpr float kSixteenBit = 32768.0f;
    // Common exit of Process and Flush. With drop_ at 300, a block of 1024 frames loses its first
    // 300 and delivers 724. The second limit stops output at the length promised by Prepare, and
    // the result may be 0 while latency is still being dropped.
    int32_t Emit(int32_t frames, float* out) {
        const int32_t skip = int32_t(std::min<int64_t>(drop_, frames));
        drop_ -= skip;
        const int32_t n = int32_t(std::min<int64_t>(frames - skip, length_ - produced_));
        const float* from = bankOut_.data() + size_t(skip) * size_t(channels_);
        for (size_t i = 0; i < size_t(n) * size_t(channels_); ++i) out[i] = from[i] * (1.0f / kSixteenBit);
        produced_ += n;
        return n;
    }

    WolaGeometry geo_{};
    WolaFilterBank bank_;
    NoiseReductionRule rule_;
    NrBlockSettings settings_;
    std::vector<float> profiles_, scratch_, bankOut_;
    bool stereoNoise_ = false;
    int32_t channels_ = 2;
    int64_t drop_ = 0, produced_ = 0, length_ = 0;
};

}  // namespace

EffectProcessor* MakeBatchNoiseReductionProcessor() {
    // The project is confirmed open before Arm reads its tracks. Missing buffers are allocated
    // here, whereas MakeNoiseReductionProcessor returns null without them.
    if (!IsProjektOpen(g_Noise) || (!NrBuffers().ready && !AllocNoiseReductionBuffers())) return nullptr;
    auto p = std::make_unique<BatchNoiseReductionProcessor>();
    // The unique_ptr frees the processor when Arm fails; on success the caller becomes the owner.
    return p->Arm(g_Noise) ? p.release() : nullptr;
}

void NoteNoiseReductionProcessed() { g_Replay = CurrentSnapshot(); }

int32_t NoiseReductionUnchanged() { return g_Replay.valid && g_Replay == CurrentSnapshot() ? 1 : 0; }

// ---- real-time preview ----

namespace {

// Profiles handed from the dialog to the fill: the writer fills its own slot and swaps it in;
// the reader takes the newest at the start of a buffer.
struct ProfileSlots {
    std::vector<float> slot[3];   // left then right, n/2 each
    // FFT size the slot's profile belongs to; 0 marks a slot that must not be used.
    int32_t size[3] = {};
    // Slot index in the low two bits, plus kFresh while the reader has not yet taken it. Writer,
    // middle and reader always name three different slots, so neither thread touches the one the
    // other is using. From 0, 1, 2 a publish stores 4 and gets 1 back; the reader then stores 2
    // and gets slot 0.
    std::atomic<int32_t> middle{1};
    int32_t writer = 0, reader = 2;
    static constexpr int32_t kFresh = 4;
};

struct NrPreview : spectralsrc::LoopingRange {
    WolaFilterBank bank;
    NoiseReductionRule rule;
    ProfileSlots profiles;
    NrPreviewMode mode;
    int32_t n = 0;
    // Gate for the audio fill: set as the last step of PreparePreview and cleared before the range
    // is closed.
    std::atomic<int32_t> ready{0};
    // The dialog's parameters, read at every buffer.
    std::atomic<float> factor{4};
    std::atomic<int32_t> attack{0}, release{0}, smooth{0}, mix{40}, islandBase{-65};
    static constexpr int32_t kChunk = 1024;

    void Release() {
        ready = 0;
        CloseRange(kModule);
    }
};

NrPreview& Preview() {
    static NrPreview p;
    return p;
}

// The records' profiles into the writer's slot (the source's layout decides which).
void FillProfileSlot(NrPreview& p, int32_t index) {
    // Needs p.n, p.channels and p.mode set, and the slot already sized to n floats. When a single
    // channel is played, both halves get the same profile, and a profile code other than 1 or 4
    // means left. If the records were analysed at another size, the slot is marked 0 and its old
    // values stay.
    const NoiseReductionState& s = NrState();
    const size_t half = size_t(p.n / 2);
    std::vector<float>& v = p.profiles.slot[index];
    const bool stereo = p.channels == 2;
    const float* left = stereo ? s.ProfileLeft : s.ProfileMean;
    const float* right = stereo ? s.ProfileRight : s.ProfileMean;
    if (p.mode.onlyChannel >= 0) {
        left = p.mode.profile == 1 ? s.ProfileRight : p.mode.profile == 4 ? s.ProfileMean : s.ProfileLeft;
        right = left;
    }
    const bool current = s.AnalysedFftSize == p.n && left && right;
    p.profiles.size[index] = current ? p.n : 0;
    if (!current) return;
    std::memcpy(v.data(), left, half * sizeof(float));
    std::memcpy(v.data() + half, right, half * sizeof(float));
}

// Builds the whole preview state while ready is 0, so the fill gives silence until the end. A
// failure after the range was opened releases it again.
bool PreparePreview(ProjektInfo* pi, const NrPreviewMode& mode) {
    NrPreview& p = Preview();
    p.Release();
    ProjektInfo* project = nullptr;
    int32_t start = 0, end = 0;
    WolaGeometry geo;
    if (!NrBuffers().ready || !SpectralWorkRange(pi, &project, &start, &end) || !GeometryOf(&geo)) return false;
    if (geo.n > kNrMaxFftSize) return false;
    if (!p.OpenRange(project, kModule)) return p.Release(), false;
    p.mode = mode;
    p.n = geo.n;
    for (std::vector<float>& v : p.profiles.slot) v.assign(size_t(geo.n), 0.0f);
    if (!p.rule.Prepare(geo.n) || !p.bank.Start(geo, p.channels)) {
        ShowMessage("Not enough memory for the noise reduction.", kMbOk);
        return p.Release(), false;
    }
    p.rule.ResetSmoothing();
    p.rule.SetOnlyChannel(mode.onlyChannel);
    p.SetRange(start, end, NrPreview::kChunk);
    p.profiles.writer = 0, p.profiles.middle = 1, p.profiles.reader = 2;
    // The reader begins on slot 2 without waiting for a publish, so all three slots need a valid
    // start content.
    for (int32_t i = 0; i < 3; ++i) FillProfileSlot(p, i);
    PublishNoiseReductionSettings();
    p.ready = 1;
    return true;
}

}  // namespace

// A running playback is stopped, whatever the mode asked for, so 0 can mean stopped as well as not
// started. If the unit fails to start, the prepared range is closed again.
int32_t ToggleNoiseReductionPreview(ProjektInfo* pi, const NrPreviewMode& mode) {
    if (!pi) return 0;
    if (PlaybackRunning) {
        StopEffectPreview(pi, kNoiseReductionEffect);
        return 0;
    }
    if (!PreparePreview(pi, mode)) return 0;
    if (!StartEffectPreview(pi, kNoiseReductionPreviewKind, -1)) {
        Preview().Release();
        return 0;
    }
    return 1;
}

void ReleaseNoiseReductionPreview() { Preview().Release(); }

void PublishNoiseReductionSettings() {
    NrPreview& p = Preview();
    const NrBlockSettings s = CurrentNrBlockSettings();
    p.factor = s.factor;
    p.attack = s.attack, p.release = s.release, p.smooth = s.smooth, p.mix = s.mix, p.islandBase = s.islandLevelBase;
}

void PublishNoiseReductionProfiles() {
    NrPreview& p = Preview();
    if (!p.ready) return;
    ProfileSlots& c = p.profiles;
    FillProfileSlot(p, c.writer);
    // The swap publishes the filled slot and takes back the middle one. If the reader never
    // fetched the previous profile, that slot returns here and is simply overwritten next time;
    // the mask removes its fresh mark.
    c.writer = c.middle.exchange(c.writer | ProfileSlots::kFresh) & 3;
}

int32_t FillNoiseReductionPreview(PlayUnit* unit) {
    if (!unit) return 0;
    char* buffer = unit->pu_Buffer[unit->pu_Ring];
    NrPreview& p = Preview();
    const int32_t ch = std::max(unit->pu_Channels, 1);
    if (!buffer || unit->pu_BytesPerSample != 2) return 0;
    auto* out = reinterpret_cast<int16_t*>(buffer);
    // The buffer size is in bytes of 16-bit samples: 4096 bytes with two channels make 1024
    // frames.
    const int32_t frames = unit->pu_BufferBytes / (2 * ch);
    // Silence is written rather than leaving old data in the ring buffer, which would otherwise be
    // heard again.
    if (!p.ready || !unit->pu_Project || unit->pu_Project != p.project) {
        std::memset(buffer, 0, size_t(unit->pu_BufferBytes));
        return 0;
    }
    ProfileSlots& c = p.profiles;
    // Swapping without the fresh mark would trade the newest profile for an older one, so the mark
    // is tested first. The exchange takes no lock, and the chosen slot stays fixed for the whole
    // buffer.
    if (c.middle.load() & ProfileSlots::kFresh) c.reader = c.middle.exchange(c.reader) & 3;
    const std::vector<float>& profile = c.slot[c.reader];
    const size_t half = size_t(p.n / 2);
    p.rule.SetProfiles(profile.data(), profile.data() + half);
    // A profile measured for another size than the running bank plays unprocessed.
    p.rule.SetBypass(c.size[c.reader] != p.n);
    NrBlockSettings s;
    s.factor = p.factor.load(std::memory_order_relaxed);
    s.attack = p.attack.load(std::memory_order_relaxed), s.release = p.release.load(std::memory_order_relaxed);
    s.smooth = p.smooth.load(std::memory_order_relaxed), s.mix = p.mix.load(std::memory_order_relaxed);
    s.islandLevelBase = p.islandBase.load(std::memory_order_relaxed);
    p.rule.SetSettings(s);
    for (int32_t done = 0; done < frames;) {
        // The range was set up for blocks of kChunk frames, so larger buffers are split: 2500
        // frames run as 1024, 1024 and 452.
        const int32_t n = std::min(NrPreview::kChunk, frames - done);
        p.ReadLooping(n);
        p.bank.Process(p.in.data(), p.out.data(), n, p.rule);
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k) {
                // Test Mono: the reduced first channel on every output.
                const int32_t from = p.mode.outputMode == 1 ? 0 : std::min(k, p.channels - 1);
                // Output channels beyond the source's repeat its last one, so a mono source sounds
                // on both sides. Saturate brings the float result into 16-bit range.
                out[size_t(done + f) * size_t(ch) + size_t(k)] = Saturate(p.out[size_t(f * p.channels + from)]);
            }
        done += n;
    }
    unit->pu_ReadPos = p.pos;
    return 1;
}
