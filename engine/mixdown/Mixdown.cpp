/*
 * Renders a virtual project or a wave project offline into one WAV file, into three or six
 * surround files, or into a sink the caller supplies. BounceToFile works out the range, opens the
 * source, then pulls it block by block; each block passes through channel downmix, optional rate
 * conversion and peak measuring on its way to the sinks. A second path renders on demand:
 * StartOnTheFlyRender prepares one global render, RenderOnTheFly hands out its bytes as 16-bit
 * stereo, and StopOnTheFlyRender ends it. Both paths change the project's marked range, play mode
 * and playback speed while they run, and SourceState puts these back.
 */
#include "engine/mixdown/Mixdown.h"
#include "engine/playback/PlayCache.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/ErrorLog.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/SettingsService.h"
#include "DSP/resample/PolyphaseResampler.h"
#include "DSP/resample/RateConverter.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/devices/SampleConvert.h"
#include "engine/playback/Transport.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipTrackMix.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Process.h"

namespace {

// Also the size of WaveSource's buffers, so no read may ask for more frames than this.
constexpr int32_t kWaveBlockFrames = 4096;
constexpr int32_t kProgressBarAbove = 80000;
// Bit in PlaySettings.Flags that asks for the peak message even when the caller did not.
constexpr uint32_t kMixdownFlagsCalcDb = 0x10;
constexpr int32_t kMixdownTextBouncing = 575, kTextExportSample = 21276, kTextNoRange = 21266;
constexpr int32_t kTextCodecMissing = 1059;

// ---- the WAV writer ---------------------------------------------------------------------

void PutLe(uint8_t* p, uint32_t v, int bytes) {
    // Lowest byte first whatever the host's byte order: 0x1234 in two bytes gives 34 12.
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// 8-bit unsigned, 16, packed 24 or 32-bit float (format tag 3). The header is written again
// with the real sizes when the file is finished.
class WavSink final : public MixdownSink {
public:
    // BounceToFile passes 8, 16, 24 or 32 here. The header size, the bytes per frame and the
    // conversion in WriteFloat all depend on it, so it stays fixed for the sink's life.
    explicit WavSink(int32_t bits) : bits_(bits) {}
    ~WavSink() override {
        // Finish and Discard both clear file_, so an open file here means the render was left
        // early, and its temporary file has to go.
        if (file_) Discard();
    }
    // Written beside the target under a name of its own and moved over it when finished, so
    // a failed or aborted bounce leaves what was there.
    bool Open(const char* path, int32_t rate, int32_t channels) override {
        path_ = path;
        // With process id 123, "/a/mix.wav" is written as "/a/.mix.wav.bounce-123". Staying in the
        // target's folder keeps both names on one file system, which the rename in Finish needs.
        const size_t slash = path_.find_last_of('/');
        temp_ = path_.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                path_.substr(slash == std::string::npos ? 0 : slash + 1) + ".bounce-" + std::to_string(::getpid());
        rate_ = rate;
        channels_ = channels;
        file_ = std::fopen(temp_.c_str(), "wb");
        // No frames are counted yet, so this header carries zero sizes; it holds the place of the
        // final one, which has the same length.
        return file_ && WriteHeader();
    }
    bool WriteFloat(const float* frames, int32_t count) override {
        const int32_t n = count * channels_;
        bytes_.resize(size_t(n) * size_t(bits_ / 8));
        switch (bits_) {
        case 8: ConvertFloatToPcm8(frames, bytes_.data(), n); break;
        case 16: ConvertFloatToPcm16(frames, reinterpret_cast<int16_t*>(bytes_.data()), n); break;
        case 24: ConvertFloatToPcm24(frames, bytes_.data(), n); break;
        // 32-bit files store the engine's float values as they are, so levels above full scale
        // survive here, unlike in the integer formats.
        default: std::memcpy(bytes_.data(), frames, size_t(n) * 4); break;
        }
        return Put(bytes_.data(), bytes_.size(), count);
    }
    bool Write16(const int16_t* frames, int32_t count) override {
        const int32_t n = count * channels_;
        if (bits_ == 16) return Put(frames, size_t(n) * 2, count);
        if (bits_ == 8) {
            bytes_.resize(size_t(n));
            Convert16ToU8(frames, bytes_.data(), n);
            return Put(bytes_.data(), bytes_.size(), count);
        }
        floats_.resize(size_t(n));
        // Dividing by 32768 maps -32768 to exactly -1.0; the largest positive value, 32767, stays
        // just below 1.0.
        for (int32_t i = 0; i < n; ++i) floats_[size_t(i)] = frames[i] * (1.0f / 32768.0f);
        return WriteFloat(floats_.data(), count);
    }
    bool Finish() override {
        if (!file_) return false;
        // The frame count is final now, so the header written over the first one carries the real
        // sizes. A write that failed earlier leaves ok_ false and skips this step.
        bool ok = ok_ && std::fseek(file_, 0, SEEK_SET) == 0 && WriteHeader();
        // The close stands on the left of the condition so that it runs even after an error. Its
        // result counts too, because buffered data may reach the disk only now.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        // The rename replaces an existing target in one step; until here the old file is
        // untouched.
        ok = ok && std::rename(temp_.c_str(), path_.c_str()) == 0;
        if (!ok) std::remove(temp_.c_str());
        return ok;
    }
    void Discard() override {
        // BounceToFile discards all outputs together, including ones whose Open was not reached,
        // so a sink without a file has to accept the call.
        if (!file_) return;
        std::fclose(file_);
        file_ = nullptr;
        std::remove(temp_.c_str());
    }

private:
    bool Put(const void* data, size_t bytes, int32_t frames) {
        // The first short write makes ok_ false for good: later blocks are refused without
        // touching the file, and Finish then removes it.
        if (!ok_ || std::fwrite(data, 1, bytes, file_) != bytes) return ok_ = false;
        frames_ += frames;
        return true;
    }
    // PCM: the 16-byte format; float: the 18-byte one and the fact chunk it needs.
    int32_t HeaderBytes() const { return bits_ == 32 ? 58 : 44; }
    bool WriteHeader() {
        // Bytes of one frame over all channels: 24-bit stereo gives 2 * 24 / 8 = 6.
        const uint32_t block = uint32_t(channels_ * bits_ / 8);
        const uint64_t data = uint64_t(frames_) * block;
        const uint32_t head = uint32_t(HeaderBytes());
        // WAV sizes are 32-bit fields. Keeping the header's length free below the limit makes the
        // RIFF size, which counts most of the header and a pad byte, fit as well.
        if (data > 0xFFFFFFFFull - head) return ok_ = false;
        const bool isFloat = bits_ == 32;
        uint8_t h[58];
        uint8_t* p = h;
        auto tag = [&p](const char* t) { std::memcpy(p, t, 4), p += 4; };
        auto le = [&p](uint32_t v, int bytes) { PutLe(p, v, bytes), p += bytes; };
        tag("RIFF");
        // The RIFF size leaves out its own tag and size field (8 bytes) but counts the pad byte.
        // Three mono 8-bit frames give 44 - 8 + 3 + 1 = 40, while the data chunk's own size stays
        // 3.
        le(uint32_t(head - 8 + data + (data & 1)), 4);
        tag("WAVE");
        tag("fmt ");
        le(isFloat ? 18 : 16, 4);
        le(isFloat ? 3 : 1, 2);
        le(uint32_t(channels_), 2);
        le(uint32_t(rate_), 4);
        le(uint32_t(rate_) * block, 4);
        le(block, 2);
        le(uint32_t(bits_), 2);
        if (isFloat) {
            le(0, 2);
            tag("fact");
            le(4, 4);
            le(uint32_t(frames_), 4);
        }
        tag("data");
        le(uint32_t(data), 4);
        if (std::fwrite(h, 1, head, file_) != head) return ok_ = false;
        // The first header always ends here, since no data exists then. Odd sizes need an odd
        // number of mono frames at 8 or 24 bits.
        if (!(data & 1)) return true;
        // The pad byte of an odd data chunk, once the data is complete.
        if (std::fseek(file_, long(head + data), SEEK_SET) != 0) return ok_ = false;
        const uint8_t pad = 0;
        return std::fwrite(&pad, 1, 1, file_) == 1;
    }

    int32_t bits_;
    int32_t rate_ = 0, channels_ = 0;
    int64_t frames_ = 0;
    std::FILE* file_ = nullptr;
    std::string path_, temp_;
    bool ok_ = true;
    std::vector<uint8_t> bytes_;
    std::vector<float> floats_;
};

// ---- sources ----------------------------------------------------------------------------

// One rendered block of a source: interleaved stereo, float or 16-bit.
struct Block {
    const float* f = nullptr;
    const int16_t* s = nullptr;
    int32_t frames = 0;
};

// A wave project through its cursors: one stereo track, two mono tracks or one mono track
// (both sides), as float at full scale 1.0.
class WaveSource {
public:
    // An empty project leaves both cursors null, which Ok reports; Read dereferences the first
    // track without a check, so Ok must be asked first.
    WaveSource(ProjektInfo* pi, int32_t start) {
        SampleInfo* first = FirstTrack(pi);
        tracks_[0] = first;
        tracks_[1] = TrackCount(pi) >= 2 && first ? FromNode<SampleInfo>(ListNext(AsNode(first))) : nullptr;
        for (int i = 0; i < 2 && tracks_[i]; ++i) {
            // The cursor position counts samples, not frames: start 1000 in a stereo track is
            // sample 2000.
            const int64_t value = int64_t(start) * std::max(1, tracks_[i]->si_Channels);
            vp_[i] = CreateSamplePointer(tracks_[i], uint32_t(value), kVpRead, __FILE__, __LINE__, 0);
        }
        scratch_.resize(size_t(kWaveBlockFrames) * 2);
        other_.resize(size_t(kWaveBlockFrames));
        out_.resize(size_t(kWaveBlockFrames) * 2);
    }
    ~WaveSource() {
        for (VPointer* vp : vp_)
            if (vp) FreeVPointer(vp, __FILE__, __LINE__);
    }
    bool Ok() const { return vp_[0] && (!tracks_[1] || vp_[1]); }
    // The block points into out_ and holds only until the next Read. Whatever the track layout,
    // the result is interleaved stereo, so the outputs need no case for mono sources.
    Block Read(int32_t frames) {
        const float scale = Scale(tracks_[0]);
        // Two tracks are taken as left and right, each with its own scale, because their sample
        // widths may differ.
        if (tracks_[1]) {
            ReadSamplesFwd(vp_[0], scratch_.data(), frames);
            ReadSamplesFwd(vp_[1], other_.data(), frames);
            const float scale2 = Scale(tracks_[1]);
            for (int32_t i = 0; i < frames; ++i) {
                out_[size_t(2 * i)] = scratch_[size_t(i)] * scale;
                out_[size_t(2 * i + 1)] = other_[size_t(i)] * scale2;
            }
        } else if (tracks_[0]->si_Channels >= 2) {
            ReadSamplesFwd(vp_[0], scratch_.data(), 2 * frames);
            for (int32_t i = 0; i < 2 * frames; ++i) out_[size_t(i)] = scratch_[size_t(i)] * scale;
        } else {
            ReadSamplesFwd(vp_[0], scratch_.data(), frames);
            for (int32_t i = 0; i < frames; ++i) out_[size_t(2 * i)] = out_[size_t(2 * i + 1)] = scratch_[size_t(i)] * scale;
        }
        return Block{out_.data(), nullptr, frames};
    }

private:
    // The cursors' native scale: integers for 8 and 16 bits, full scale 1.0 above.
    static float Scale(const SampleInfo* si) {
        switch (si->si_SampleBytes) {
        case 1: return 1.0f / 128.0f;
        case 2: return 1.0f / 32768.0f;
        default: return 1.0f;
        }
    }
    SampleInfo* tracks_[2] = {nullptr, nullptr};
    VPointer* vp_[2] = {nullptr, nullptr};
    std::vector<float> scratch_, other_, out_;
};

// ---- rate change ------------------------------------------------------------------------

// The quality named by the options' highest quality bit (none: 64).
// The taps of the bounce flags, the highest bit set winning (64 without one).
int32_t BounceQuality(uint32_t options) {
    if (options & kBounceQuality1024) return 1024;
    if (options & kBounceQuality256) return 256;
    if (options & kBounceQuality64) return 64;
    if (options & kBounceQuality32) return 32;
    return 64;
}

// One mono or stereo stream from the project rate to the file rate: the polyphase resampler
// of the chosen taps; rate pairs it refuses (a grid beyond its phases) through the signal-
// processing converter. Its state lives for the whole mixdown.
class StreamRateConverter {
public:
    // The factor is input frames per output frame: 96000 to 48000 gives 2, 44100 to 48000 gives
    // 0.91875. A nonzero result of the polyphase Init means it accepted the pair.
    StreamRateConverter(int32_t channels, int32_t fromRate, int32_t toRate, int32_t quality)
        : channels_(channels), factor_(double(fromRate) / double(toRate)) {
        if (poly_.Init(fromRate, toRate, quality, channels) != 0) {
            // With polyphase_ set, rc_ is not initialised, and both Convert and the destructor
            // pass it by.
            ok_ = polyphase_ = true;
            return;
        }
        // True for a step between the usual rates and the high ones, such as 44100 to 96000, and
        // for the 1024 setting at any pair. 48000 to 44100 alone does not make it true.
        const bool wide = (std::min(fromRate, toRate) <= 48000 && std::max(fromRate, toRate) >= 88000) ||
                          quality >= 1024;
        ok_ = rc_.Init(quality >= 256 ? 1 : 0, wide ? 1 : 0) != 0;
        // The first output stands where the filters' delay puts the first input, so the file
        // keeps the mix's timing.
        if (!ok_) return;
        // The section count must match the mode chosen in Init above: 8 input-side sections when
        // wide, otherwise 4. A mismatch would shift the converted file against the mix.
        rc_.rc_Left.oi_Base = rc_.rc_Right.oi_Base = DelayInOversampled(wide ? 8 : 4);
        // The oversampling filters' pass band is not at unity (about -0.1 and -0.2 dB at DC);
        // the file keeps the mix's level.
        const OversampledInterpolator& oi = rc_.rc_Left;
        double gain = 1.0;
        // At DC a biquad's gain is the sum of its b coefficients over the sum of its a
        // coefficients, and sections in series multiply. A product of 0.977 gives a make-up of
        // about 1.023.
        for (int32_t i = 0; i < oi.oi_Filter.bc_Sections; ++i) {
            const float* c = oi.oi_Filter.bc_Coeffs + 6 * i;
            gain *= (double(c[0]) + c[1] + c[2]) / (double(c[3]) + c[4] + c[5]);
        }
        // Guards against a degenerate filter: a gain outside 0.5 to 2, or one that is not a
        // number, fails the comparison and leaves the level unchanged.
        makeUp_ = gain > 0.5 && gain < 2.0 ? float(1.0 / gain) : 1.0f;
    }
    ~StreamRateConverter() {
        if (ok_ && !polyphase_) rc_.Free();
    }
    // The destructor frees rc_, so a copy would free the same converter state twice.
    StreamRateConverter(const StreamRateConverter&) = delete;
    StreamRateConverter& operator=(const StreamRateConverter&) = delete;
    bool Ok() const { return ok_; }
    // Appends the frames made of `count` input frames to *out.
    bool Convert(const float* frames, int32_t count, std::vector<float>* out) {
        if (count <= 0) return true;
        if (polyphase_) return poly_.Convert(frames, count, out);
        // Expected output plus 32 spare frames, as the number made varies from call to call. 4096
        // frames from 44100 to 48000 expect 4458, so there is room for 4490.
        const int32_t room = int32_t(double(count) / factor_) + 32;
        const size_t at = out->size();
        out->resize(at + size_t(room) * size_t(channels_));
        const int32_t made = rc_.Process(frames, out->data() + at, count, room, channels_ == 1 ? 1 : 0, factor_);
        // The vector is cut back to the frames really made, so what an earlier call left in it
        // stays directly in front of the new ones. A count above the room is reported as failure.
        out->resize(at + size_t(std::clamp(made, 0, room)) * size_t(channels_));
        for (size_t i = at; i < out->size(); ++i) (*out)[i] *= makeUp_;
        return made <= room;
    }
    // Silence through the filters and the interpolator, so the frames they still hold come out.
    bool Flush(int32_t inputFrames, std::vector<float>* out) {
        // The amount is in input frames; how many come out depends on the rate ratio.
        zero_.assign(size_t(inputFrames) * size_t(channels_), 0.0f);
        return Convert(zero_.data(), inputFrames, out);
    }

private:
    // Group delay at DC of a biquad section (b0, b1, b2, a0, a1, a2), in its samples.
    static double SectionDelay(const float* c) {
        // For each polynomial this is the coefficient-weighted mean index; the numerator's minus
        // the denominator's is the group delay at DC. A zero sum has no such mean, so the section
        // counts as no delay.
        const double b = double(c[0]) + c[1] + c[2], a = double(c[3]) + c[4] + c[5];
        if (b == 0.0 || a == 0.0) return 0.0;
        return (double(c[1]) + 2.0 * c[2]) / b - (double(c[4]) + 2.0 * c[5]) / a;
    }
    // The Butterworth sections a cascade designs for a factor above 1: 1 / (sqrt 2 K) each.
    static double CascadeDelay(double factor, int32_t sections) {
        // A factor of 1 or less needs no band limit on that side. At factor 2, K is tan(pi / 4) =
        // 1, so four sections delay by 4 / 1.414, about 2.83 samples.
        if (factor <= 1.0) return 0.0;
        const double k = double(float(std::tan(3.14159265358979323846 / (2.0 * factor))));
        return sections / (std::sqrt(2.0) * k);
    }
    // Input-side filter, oversampling filter with the kernel's two samples, output-side filter.
    double DelayInOversampled(int32_t preSections) const {
        const OversampledInterpolator& oi = rc_.rc_Left;
        double os = 2.0;
        for (int32_t i = 0; i < oi.oi_Filter.bc_Sections; ++i) os += SectionDelay(oi.oi_Filter.bc_Coeffs + 6 * i);
        // The second cascade's delay is in output samples, and multiplying by factor_ turns it
        // into input samples. At most one of the two terms is nonzero, because factor_ and its
        // inverse cannot both exceed 1. The return then scales the sum to oversampled steps.
        const double input = CascadeDelay(factor_, preSections) + CascadeDelay(1.0 / factor_, 4) * factor_;
        return std::max(0.0, os + input * oi.oi_L);
    }

    PolyphaseStream poly_;
    bool polyphase_ = false;
    RateConverter rc_{};
    int32_t channels_;
    double factor_;
    bool ok_ = false;
    float makeUp_ = 1.0f;
    std::vector<float> zero_;
};

// ---- outputs ----------------------------------------------------------------------------

// One written file: which unit feeds it, which side (channel mode), its sink, rate converter
// and peaks.
struct Output {
    int32_t unit = 0;
    int32_t mode = kBounceStereo;
    // Points either to the caller's sink or to the one held in `own`; a caller's sink is not
    // deleted here.
    MixdownSink* sink = nullptr;
    std::unique_ptr<MixdownSink> own;
    std::unique_ptr<StreamRateConverter> converter;
    std::string path;
    // On the scale 0 to 32768 for left and right; one-channel modes use only the first entry.
    int32_t peak[2] = {0, 0};
    // Frames at the file's rate, the same unit as the limits passed in.
    int64_t written = 0;
    // `converted` carries frames from one block to the next and must not be cleared between calls;
    // the other two are rewritten for each block.
    std::vector<float> work, converted, wide;
    std::vector<int16_t> work16;

    int32_t Channels() const { return mode == kBounceStereo ? 2 : 1; }

    void Measure(const float* v, int32_t frames) {
        const int32_t ch = Channels();
        for (int32_t i = 0; i < frames * ch; ++i) {
            // Values above full scale count as 32768, so the reported peak stops at 0 dB even
            // where a float file holds more. A sample of 0.5 measures as 16384.
            const int32_t p = int32_t(std::min(std::fabs(v[i]) * 32768.0f, 32768.0f));
            int32_t& side = peak[ch == 2 ? (i & 1) : 0];
            side = std::max(side, p);
        }
    }
    void Measure16(const int16_t* v, int32_t frames) {
        const int32_t ch = Channels();
        for (int32_t i = 0; i < frames * ch; ++i) {
            int32_t& side = peak[ch == 2 ? (i & 1) : 0];
            // Widening to 32 bits first lets -32768 become 32768, which 16 bits cannot hold.
            side = std::max(side, std::abs(int32_t(v[i])));
        }
    }
    // Frames (stereo, float) to the file, at most `limit` frames in the file overall.
    bool PutFloat(const float* frames, int32_t count, int64_t limit) {
        const float* v = frames;
        // The downmix comes before the converter, so a one-channel output is resampled as one
        // stream instead of two.
        if (mode != kBounceStereo) {
            work.resize(size_t(count));
            DownmixStereoFloat(frames, work.data(), count, mode);
            v = work.data();
        }
        if (converter) {
            // Held until the file may have them, so its length follows the ratio exactly.
            if (!converter->Convert(v, count, &converted)) return false;
            return EmitHeld(limit);
        }
        return Emit(v, count, limit);
    }
    // Writes as many converted frames as the limit allows and keeps the rest. With 470 frames held
    // and room for 441, 29 wait at the front for the next block.
    bool EmitHeld(int64_t limit) {
        const int32_t ch = Channels();
        const int32_t have = int32_t(converted.size() / size_t(ch));
        const int32_t n = int32_t(std::min<int64_t>(have, std::max<int64_t>(0, limit - written)));
        if (n > 0 && !Emit(converted.data(), n, limit)) return false;
        converted.erase(converted.begin(), converted.begin() + ptrdiff_t(n) * ch);
        return true;
    }
    bool Emit(const float* v, int32_t count, int64_t limit) {
        // The cut comes before measuring, so frames that do not reach the file cannot raise its
        // peak. A limit already passed gives zero, not a negative count.
        count = int32_t(std::min<int64_t>(count, std::max<int64_t>(0, limit - written)));
        if (count <= 0) return true;
        Measure(v, count);
        written += count;
        return sink->WriteFloat(v, count);
    }
    // The path without a float step, for the 16-bit engine at an unchanged rate; it bypasses the
    // converter, so the block loop takes it only when there is none.
    bool Put16(const int16_t* frames, int32_t count, int64_t limit) {
        const int16_t* v = frames;
        if (mode != kBounceStereo) {
            work16.resize(size_t(count));
            DownmixStereo16(frames, work16.data(), count, mode);
            v = work16.data();
        }
        count = int32_t(std::min<int64_t>(count, std::max<int64_t>(0, limit - written)));
        if (count <= 0) return true;
        Measure16(v, count);
        written += count;
        return sink->Write16(v, count);
    }
    // The converter's held frames (silence pushed through it until the file has its length,
    // bounded), then silence up to the length.
    bool Close(int64_t length) {
        // Each round first writes what is held, then pushes 1024 silent frames through to free
        // more. The 64 rounds bound this to 65536 input frames, so a converter that yields nothing
        // cannot loop forever.
        for (int32_t round = 0; converter && round < 64; ++round) {
            if (!EmitHeld(length)) return false;
            if (written >= length || !converter->Flush(1024, &converted)) break;
        }
        // Whatever the converter could not supply is filled with zeros, so the file ends at
        // exactly the length that BounceToFile reports.
        if (written < length) {
            const std::vector<float> zero(size_t(length - written) * size_t(Channels()), 0.0f);
            if (!Emit(zero.data(), int32_t(length - written), length)) return false;
        }
        return true;
    }
};

// Whether a block of the tail holds nothing audible (|x| < 2^-15).
bool TailBlockSilent(const Block& b, int32_t from, int32_t frames) {
    if (frames <= 0) return true;
    if (b.f) return IsSilentStrided(b.f + 2 * from, 2 * frames, 1, 0x30000000) != 0;
    // Frame numbers are doubled because the samples are interleaved stereo. In 16 bits, values of
    // -1, 0 and 1 all pass as silence.
    for (int32_t i = 2 * from; i < 2 * (from + frames); ++i)
        if (b.s[i] > 1 || b.s[i] < -1) return false;
    return true;
}

// The order is fixed by two users: BounceToFile feeds entries in pairs from units 0, 1 and 2 (left
// side, then right), and StartAc3Encoder matches them by index to its settings keys.
const char* const kSixSuffixes[6] = {"_C", "_LFE", "_FL", "_FR", "_SL", "_SR"};
const char* const kThreeSuffixes[3] = {"_C+LFE", "_FRONT", "_SUR"};

// Restores what the bounce changes in the source, on every way out.
class SourceState {
public:
    // Takes its copies on construction, so it must exist before the range, mode or speed is
    // changed.
    explicit SourceState(ProjektInfo* pi)
        : pi_(pi), range_(pi->pi_RangeInfo), mode_(ProjectPlayMode(pi)), speed_(GetPlaybackSpeed()) {}
    ~SourceState() {
        // The owner sets unitsOpen only after OpenBounceUnits succeeded; a bounce of a wave
        // project leaves it false and closes nothing.
        if (unitsOpen) CloseBounceUnits(pi_);
        pi_->pi_RangeInfo = range_;
        ProjectPlayMode(pi_) = mode_;
        SetPlaybackSpeed(speed_);
    }
    bool unitsOpen = false;

private:
    ProjektInfo* pi_;
    MarkedRange range_;
    int32_t mode_;
    double speed_;
};

// Any other depth falls back to 16, including 0 and odd values such as 12.
int32_t MixdownNormalBits(int32_t bits) { return bits == 8 || bits == 24 || bits == 32 ? bits : 16; }

// The caller's path wins over the stored setting. An empty result means that no encoder is
// configured, which BounceToFile reports as a missing file.
std::string Ac3EncoderPath(const BounceParams& p) {
    if (!p.bp_Ac3EncoderPath.empty()) return p.bp_Ac3EncoderPath;
    char buffer[1024] = "";
    svc::settings::IniGetString("Paths", "AC3EncoderPath", "", buffer, int32_t(sizeof buffer));
    return buffer;
}

std::string MixdownWithoutExtension(const std::string& path) {
    // Only a dot after the last slash starts an extension: "/a.b/mix" stays whole, while
    // "/a/mix.wav" becomes "/a/mix".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

// The encoder from its own folder: its settings file for the one encoder that reads one,
// then argv {encoder, -f<target without extension>, -s<last file>, -m7, -l1}.
int32_t StartAc3Encoder(const std::string& encoder, const std::string& target, const std::vector<std::string>& files,
                        int64_t* pid) {
    const size_t slash = encoder.find_last_of('/');
    // The lower bound of 1 keeps the root: "/enc" gives the folder "/" and not an empty string. A
    // bare name runs from the current folder.
    const std::string folder = slash == std::string::npos ? "." : encoder.substr(0, std::max<size_t>(slash, 1));
    const std::string name = slash == std::string::npos ? encoder : encoder.substr(slash + 1);
    if (name == "DIGI_MC_ENCOD" && files.size() == 6) {
        const std::string ini = MixdownWithoutExtension(encoder) + ".ini";
        plat::IniWriteString(ini.c_str(), "EncodeParams", "ac3AudioCodingMode", "7");
        const char* const keys[6] = {"Center", "Subwoofer", "Left", "Right", "LeftSurround", "RightSurround"};
        for (int i = 0; i < 6; ++i) plat::IniWriteString(ini.c_str(), "Files", keys[i], files[size_t(i)].c_str());
    }
    // The working folder belongs to the whole process, so it is changed just for the spawn, which
    // passes it on to the child, and is then set back whether or not the spawn worked.
    char cwd[4096] = "";
    const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    if (::chdir(folder.c_str()) != 0) return errno;
    // Only the last file is named on the command line: for six files that is the "_SR" one, for
    // three the "_SUR" one.
    const std::vector<std::string> args = {"-f" + MixdownWithoutExtension(target), "-s" + files.back(), "-m7", "-l1"};
    const int32_t e = plat::SpawnProcess(encoder.c_str(), args, pid);
    if (haveCwd && ::chdir(cwd) != 0) WriteErrorLog("BounceSurround - working folder not restored", 1);
    return e;
}

}  // namespace

// 32768 gives 0 dB and 16384 about -6.02 dB. Silence has no logarithm and is reported as -90.
double PeakToDb(int32_t peak) { return peak > 0 ? 20.0 * std::log10(double(peak) / 32768.0) : -90.0; }

// Looks at every object on every track, because the last object in a list need not be the one that
// ends last. Wave projects and projects without objects give 0.
int32_t LastObjectEnd(ProjektInfo* pi) {
    int32_t end = 0;
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* track = FromNode<SampleInfo>(t);
        for (ListNode* o = ListFirst(&track->si_PlayList); o; o = ListNext(o))
            end = std::max(end, FromNode<PlayListEntry>(o)->ple_EndZeit);
    }
    return end;
}

// "mix.wav" with 6 gives "mix_C.wav" to "mix_SR.wav"; a path without an extension gets ".wav". A
// count other than 3 or 6 gives an empty list.
std::vector<std::string> SurroundFileNames(const std::string& path, int32_t files) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExt ? path.substr(0, dot) : path;
    const std::string ext = hasExt ? path.substr(dot) : std::string(".wav");
    std::vector<std::string> out;
    if (files == 6)
        for (const char* s : kSixSuffixes) out.push_back(base + s + ext);
    else if (files == 3)
        for (const char* s : kThreeSuffixes) out.push_back(base + s + ext);
    return out;
}

// Returns 1 with start, length and tail in project frames, the length already including the tail;
// 0 means there is nothing to render. Wave projects get no tail, and a marked range gets one only
// with its option bit.
int32_t ComputeBounceRange(ProjektInfo* pi, int32_t kind, uint32_t options, int32_t tailMs, int32_t* start,
                           int32_t* length, int32_t* tail) {
    *start = *length = *tail = 0;
    if (!pi) return 0;
    const int32_t studio = std::max(PlaySettings.StudioBuffer, 1);
    int32_t rangeEnd = 0;
    bool withTail = true;
    if (kind == kBounceMarked || kind == kBounceMarked44k) {
        // A range may have been marked from right to left, so the two ends are put in order first.
        const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        if (b <= a) return 0;
        *start = a;
        *length = b - a;
        // Callers play one studio buffer beyond the bounce, so that stretch is reserved here
        // before the tail is fitted in.
        rangeEnd = b + studio;
        withTail = (options & kBounceTailForMarked) != 0;
    } else {
        *length = pi->pi_Kind == kProjektVip ? LastObjectEnd(pi) : pi->pi_Length;
        // A virtual project without objects is rendered over its whole length.
        if (*length <= 0) *length = pi->pi_Length;
        rangeEnd = *length + studio;
    }
    if (withTail && pi->pi_Kind == kProjektVip) {
        // A negative tailMs means the stored setting. 2000 ms at 44100 Hz are 88200 frames; in a
        // project of 1000000 frames with rangeEnd at 958192, only 41808 are left and the tail is
        // cut to that.
        const int32_t ms = tailMs >= 0 ? tailMs : PlaySettings.MilliSecondsAfterObject;
        *tail = int32_t(int64_t(std::max(ms, 0)) * pi->pi_Rate / 1000);
        // The range end plus the tail stays inside the project.
        *tail = std::clamp(*tail, 0, std::max(pi->pi_Length - rangeEnd, 0));
        *length += *tail;
    }
    return *length > 0 ? 1 : 0;
}

// The order matters: stop playback, fix the range, save the source's state, build the outputs,
// open the source, open the sinks, render, close, finish. A return at any point relies on the
// destructors of the locals to undo what was set up. The result is kBounceDone, kBounceAborted or
// kBounceFailed.
int32_t BounceToFile(const BounceParams& p, BounceReport* reportOut) {
    BounceReport scratchReport;
    BounceReport& report = reportOut ? *reportOut : scratchReport;
    report = BounceReport{};
    ProjektInfo* pi = p.bp_Project;
    if (!pi || pi->pi_Rate <= 0 || (pi->pi_Kind != kProjektVip && pi->pi_Kind != kProjektWave)) return kBounceFailed;
    // However the bounce ends, the preload pauses and the dirty pages are written after it.
    struct AfterBounce {
        // Declared ahead of SourceState and therefore destroyed after it, so the bounce units are
        // already closed and the project's range is restored when this runs.
        ~AfterBounce() { SuspendCacheAndWritePages(); }
    } afterBounce;
    const bool vip = pi->pi_Kind == kProjektVip;
    // Surround needs the auxiliary units of a virtual project; a wave project, or a count other
    // than 3 and 6, is bounced to a single output.
    const int32_t surround = vip && (p.bp_SurroundFiles == 3 || p.bp_SurroundFiles == 6) ? p.bp_SurroundFiles : 0;
    const bool marked = p.bp_RangeKind == kBounceMarked || p.bp_RangeKind == kBounceMarked44k;
    // Depends on the order of the range kinds: from kBounceWhole44k upward the rate is 44100 and
    // bp_TargetRate is ignored.
    int32_t targetRate = p.bp_RangeKind >= kBounceWhole44k ? 44100 : p.bp_TargetRate;
    if (targetRate <= 0) targetRate = pi->pi_Rate;

    StopPlay(1);
    int32_t start = 0, length = 0, tail = 0;
    if (!ComputeBounceRange(pi, p.bp_RangeKind, p.bp_Options, p.bp_TailMs, &start, &length, &tail)) {
        if (marked) ShowMessage(LoadResString(kTextNoRange, "No range marked!"), kMbOk);
        return kBounceFailed;
    }
    // Decides only about the message box; the peaks are collected and reported in either case.
    const bool measure = (p.bp_MeasurePeak || (PlaySettings.Flags & kMixdownFlagsCalcDb)) &&
                         p.bp_RangeKind != kBounceWhole44k;
    const bool floatEngine = MixFormat() == kMixFloat;
    // The 16-bit engine has nothing finer to give: 24 and 32 bits become 16.
    const int32_t bits = !floatEngine && p.bp_Bits > 16 ? 16 : MixdownNormalBits(p.bp_Bits);

    SourceState state(pi);
    const int32_t studio = std::max(PlaySettings.StudioBuffer, 1);
    pi->pi_RangeInfo.ri_Left = start;
    // The play range reaches one studio buffer further than what is written; the block loop stops
    // at `length` by itself. Length 100000 with a buffer of 8192 sets the range to 108192 frames.
    pi->pi_RangeInfo.ri_Right = start + length + studio;
    ProjectPlayMode(pi) = kPlayRange;
    SetPlaybackSpeed(1.0);

    // The outputs, each with its file and (at another rate) its own converter.
    std::vector<Output> outs;
    if (surround == 6) {
        const std::vector<std::string> names = SurroundFileNames(p.bp_Path, 6);
        for (int32_t i = 0; i < 6; ++i) {
            Output o;
            o.unit = i / 2;
            // Two one-sided files share each unit: index 3 takes the right side of unit 1 and is
            // the "_FR" file.
            o.mode = i % 2 ? kBounceRight : kBounceLeft;
            o.path = names[size_t(i)];
            outs.push_back(std::move(o));
        }
    } else if (surround == 3) {
        const std::vector<std::string> names = SurroundFileNames(p.bp_Path, 3);
        for (int32_t i = 0; i < 3; ++i) {
            Output o;
            o.unit = i;
            o.path = names[size_t(i)];
            outs.push_back(std::move(o));
        }
    } else {
        Output o;
        o.mode = std::clamp(p.bp_ChannelMode, 0, 3);
        o.path = p.bp_Path;
        outs.push_back(std::move(o));
    }
    // File frames per project frame, the inverse of the converter's factor.
    const double ratio = double(targetRate) / double(pi->pi_Rate);
    for (Output& o : outs) {
        if (targetRate != pi->pi_Rate) {
            // Each output needs a converter of its own, because the filter state carries over from
            // block to block and the channel count depends on the output's mode.
            o.converter = std::make_unique<StreamRateConverter>(o.Channels(), pi->pi_Rate, targetRate,
                                                                BounceQuality(p.bp_Options));
            if (!o.converter->Ok()) {
                WriteErrorLog("BouncingIntern - no rate converter", 1);
                return kBounceFailed;
            }
        }
        // One caller's sink cannot take several files, so surround output goes to WAV files even
        // when a sink was given.
        if (p.bp_Sink && !surround) {
            o.sink = p.bp_Sink;
        } else {
            o.own = std::make_unique<WavSink>(bits);
            o.sink = o.own.get();
        }
    }

    // The source: device-less units of a virtual project, or a wave project's cursors.
    PlayUnit* units[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<WaveSource> wave;
    if (vip) {
        if (OpenBounceUnits(pi, surround ? 1 : 0)) state.unitsOpen = true;
        units[0] = state.unitsOpen ? GetFirstOpenPlayUnit(pi) : nullptr;
        if (surround && units[0]) {
            units[1] = GetAuxPlayUnit(pi, 0);
            units[2] = GetAuxPlayUnit(pi, 1);
        }
        const int32_t needed = surround ? 3 : 1;
        // One missing unit fails the whole bounce; units that did open are closed by SourceState.
        for (int32_t i = 0; i < needed; ++i)
            if (!units[i]) {
                WriteErrorLog("BouncingIntern - PlayUnits not open", 1);
                return kBounceFailed;
            }
        // All units start at the same frame with the same ring settings, so their blocks cover the
        // same stretch of time and the surround files stay aligned.
        for (int32_t i = 0; i < needed; ++i) {
            PlayUnit* u = units[i];
            u->pu_Ring = u->pu_BufferCount - 1;
            u->pu_ReadPos = u->pu_FillPos = start;
            u->pu_PassCount = 0;
        }
    } else {
        wave = std::make_unique<WaveSource>(pi, start);
        if (!wave->Ok()) {
            WriteErrorLog("BouncingIntern - PlayUnits not open", 1);
            return kBounceFailed;
        }
    }
    // The first unit's block size is used for all units of a surround bounce.
    const int32_t blockFrames = vip ? units[0]->pu_Frames : kWaveBlockFrames;

    for (Output& o : outs) {
        if (!o.sink->Open(o.path.c_str(), targetRate, o.Channels())) {
            ShowMessageId(kTextCodecMissing, kMbOk);
            // When one output cannot be opened, the ones before it are withdrawn too, so no
            // partial set remains.
            for (Output& c : outs) c.sink->Discard();
            return kBounceFailed;
        }
    }

    // The block loop: whole blocks back to back; within the tail a silent block ends it.
    const int64_t blocks = (int64_t(length) + blockFrames - 1) / blockFrames;
    // Short renders show the text only.
    ProgressScope progress(length > kProgressBarAbove ? blocks : 0, p.bp_Sink ? kTextExportSample : kMixdownTextBouncing);
    // File frames for the full length, rounded down: 100001 frames from 96000 to 48000 Hz give
    // 50000.
    int64_t limit = int64_t(double(length) * ratio);
    int32_t done = 0;
    bool ok = true, aborted = false;
    const int32_t tailFrom = length - tail;
    for (int64_t b = 0; ok && done < length; ++b) {
        // Step returning false ends the render as aborted, which is kept apart from a failure: it
        // writes no log entry and has its own result.
        if (!progress.Step(b)) {
            aborted = true;
            break;
        }
        // Only the last block is cut. Length 100000 in blocks of 8192 leaves 1696 frames for the
        // thirteenth; a unit still fills its whole buffer, and the rest is ignored.
        const int32_t n = std::min(blockFrames, length - done);
        Block blk[3];
        const int32_t unitCount = vip ? (surround ? 3 : 1) : 1;
        for (int32_t i = 0; i < unitCount && ok; ++i) {
            if (!vip) {
                blk[i] = wave->Read(n);
                continue;
            }
            PlayUnit* u = units[i];
            if (!UpdatePlayUnitRange(u, nullptr) || !FillPlayUnitBuffer(u, 1, -1, 0, floatEngine ? 1 : 0)) {
                ok = false;
                break;
            }
            // The two engines leave their result in different places. Both pointers refer to the
            // unit's own buffers, so the block must be written out before the next fill.
            if (floatEngine)
                blk[i].f = reinterpret_cast<const float*>(u->pu_MixOut[0]);
            else
                blk[i].s = reinterpret_cast<const int16_t*>(u->pu_Buffer[u->pu_Ring]);
            blk[i].frames = n;
        }
        if (!ok) break;
        // The tail check on the main mix: a silent part of the tail ends the render there.
        int32_t keep = n;
        bool last = false;
        if (tail > 0 && done + n > tailFrom) {
            // Frames of this block that lie before the tail. With tailFrom 80000 and a block from
            // 73728 to 81920 this is 6272, and only the remaining 1920 frames are tested for
            // silence.
            const int32_t inTail = std::max(tailFrom, done) - done;
            bool silent = true;
            // Every unit must be silent, since stopping ends all surround files at the same frame.
            for (int32_t i = 0; i < unitCount && silent; ++i) silent = TailBlockSilent(blk[i], inTail, n - inTail);
            if (silent) {
                // Zero when the block lies wholly in the tail; then nothing of it is written.
                keep = inTail;
                last = true;
            }
        }
        // What the file may hold once this block is in: the ratio's share of the frames so far.
        const int64_t upTo = std::min(limit, int64_t(double(done + keep) * ratio));
        for (Output& o : outs) {
            const Block& k = blk[o.unit];
            if (keep <= 0) break;
            if (k.s && !o.converter)
                ok = o.Put16(k.s, keep, upTo) && ok;
            else if (k.s) {
                o.wide.resize(size_t(keep) * 2);
                // The converter takes floats only, so 16-bit blocks are widened to full scale 1.0
                // before it.
                for (int32_t i = 0; i < 2 * keep; ++i) o.wide[size_t(i)] = k.s[i] * (1.0f / 32768.0f);
                ok = o.PutFloat(o.wide.data(), keep, upTo) && ok;
            } else {
                ok = o.PutFloat(k.f, keep, upTo) && ok;
            }
        }
        done += keep;
        if (last) break;
    }
    // After an early end the length follows what was rendered: 80000 of 100000 frames at ratio 0.5
    // give a limit of 40000. Without this, Close would pad the file to the full length with
    // silence.
    if (done < length) limit = int64_t(double(done) * ratio);
    // Closing can still write frames held by the converters, so it must precede Finish and has to
    // be left out after an abort.
    for (Output& o : outs)
        if (ok && !aborted) ok = o.Close(limit);
    if (!ok || aborted) {
        for (Output& o : outs) o.sink->Discard();
        if (!aborted) WriteErrorLog("BouncingIntern - write failed", 1);
        report.br_Result = aborted ? kBounceAborted : kBounceFailed;
        return report.br_Result;
    }
    for (Output& o : outs)
        if (!o.sink->Finish()) ok = false;
    if (!ok) {
        WriteErrorLog("BouncingIntern - write failed", 1);
        return kBounceFailed;
    }

    report.br_Frames = limit;
    report.br_Rate = targetRate;
    report.br_Channels = outs[0].Channels();
    for (Output& o : outs) {
        report.br_Files.push_back(o.path);
        report.br_Peak = std::max({report.br_Peak, o.peak[0], o.peak[1]});
    }
    report.br_PeakDb = PeakToDb(report.br_Peak);
    if (surround) {
        // Front left and right (aux 1), surround (aux 2), then centre and LFE (main).
        auto side = [&](int32_t unit, int32_t s) {
            // Three stereo files keep both sides in one output. Six one-channel files have one
            // output per side, so unit 2, side 1 is output 5 and its only peak is the first entry.
            if (surround == 3) return outs[size_t(unit)].peak[s];
            return outs[size_t(unit * 2 + s)].peak[0];
        };
        const int32_t order[6][2] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 0}, {0, 1}};
        for (const auto& o : order) report.br_SidePeakDb.push_back(PeakToDb(side(o[0], o[1])));
    }
    if (measure && report.br_Peak > 0 && p.bp_ShowPeak) {
        char text[512];
        int k = std::snprintf(text, sizeof text, "Maximum amplitude is %.2f dB.", report.br_PeakDb);
        if (surround) {
            const char* const labels[6] = {"\n\nFront Left:\t%.2f dB", "\nFront Right:\t%.2f dB",
                                           "\nSurround Left:\t%.2f dB", "\nSurround Right:\t%.2f dB",
                                           "\nCenter:\t\t%.2f dB", "\nLFE:\t\t%.2f dB"};
            // snprintf returns the length it wanted, which can exceed the buffer. Testing k before
            // each call keeps the write position and the remaining size valid.
            for (int i = 0; i < 6 && k > 0 && size_t(k) < sizeof text; ++i)
                k += std::snprintf(text + k, sizeof text - size_t(k), labels[i], report.br_SidePeakDb[size_t(i)]);
        }
        ShowMessage(text, kMbOk);
    }
    if (surround && p.bp_CallAc3Encoder) {
        const std::string encoder = Ac3EncoderPath(p);
        // The files are complete by now, so an encoder that cannot start brings up a message but
        // leaves the result at kBounceDone. The process id goes to the caller through the report.
        const int32_t e = encoder.empty() ? ENOENT : StartAc3Encoder(encoder, p.bp_Path, report.br_Files,
                                                                     &report.br_EncoderPid);
        if (e != 0) {
            const std::string why = encoder + "\n\n" + std::strerror(e);
            ShowMessage(why.c_str(), kMbOk);
        }
    }
    report.br_Result = kBounceDone;
    return kBounceDone;
}

namespace {

// The on-the-fly render's state between the writer's requests.
struct OnTheFly {
    explicit OnTheFly(ProjektInfo* pi) : state(pi) {}
    // Holds the project pointer until the render is destroyed and writes to the project then, so
    // the project must outlive the render.
    SourceState state;
    PlayUnit* unit = nullptr;
    bool floatEngine = false;
    int32_t length = 0, tail = 0, done = 0;  // frames of the mixdown, rendered so far
    bool ended = false;                      // the tail's silence reached: zeros from here
    std::vector<int16_t> held;               // frames rendered, not yet handed out
    size_t heldFrom = 0;                     // samples of `held` handed out
    int64_t position = 0;                    // bytes handed out or skipped
    bool failed = false;

    // One block as BounceToFile writes it to a 16-bit file.
    bool NextBlock() {
        // Called only once the previous block is used up, because it overwrites `held`. True with
        // nothing held means the end was reached; false means that the engine failed.
        held.clear();
        heldFrom = 0;
        const int32_t n = std::min(unit->pu_Frames, length - done);
        if (ended || n <= 0) {
            ended = true;
            return true;
        }
        if (!UpdatePlayUnitRange(unit, nullptr) || !FillPlayUnitBuffer(unit, 1, -1, 0, floatEngine ? 1 : 0)) return false;
        Block blk;
        if (floatEngine)
            blk.f = reinterpret_cast<const float*>(unit->pu_MixOut[0]);
        else
            blk.s = reinterpret_cast<const int16_t*>(unit->pu_Buffer[unit->pu_Ring]);
        int32_t keep = n;
        if (tail > 0 && done + n > length - tail) {
            const int32_t inTail = std::max(length - tail, done) - done;
            if (TailBlockSilent(blk, inTail, n - inTail)) {
                keep = inTail;
                // The frames before the silence are still held at this point. RenderOnTheFly hands
                // them out before it looks at `ended`, so they are not lost.
                ended = true;
            }
        }
        // Two samples per frame, hence the factor 2 here and 4 bytes per frame in the copy below.
        held.resize(size_t(keep) * 2);
        if (blk.f)
            ConvertFloatToPcm16(blk.f, held.data(), keep * 2);
        else
            std::memcpy(held.data(), blk.s, size_t(keep) * 4);
        done += keep;
        return true;
    }
};
// At most one render exists at a time; its presence is what OnTheFlyRenderRunning reports.
std::unique_ptr<OnTheFly> gOnTheFly;

}  // namespace

// Returns the length in project frames, tail included, or 0 when nothing was started. The audible
// part may end earlier, and RenderOnTheFly then supplies zeros, so a caller can announce this
// length in advance.
int64_t StartOnTheFlyRender(ProjektInfo* pi) {
    // An earlier render has to go first: its destructor restores the range, mode and speed, and
    // only then may the new SourceState copy them.
    StopOnTheFlyRender();
    if (!pi || pi->pi_Kind != kProjektVip || pi->pi_Rate <= 0) return 0;
    StopPlay(1);
    int32_t start = 0, length = 0, tail = 0;
    if (!ComputeBounceRange(pi, kBounceWhole, 0, -1, &start, &length, &tail)) return 0;
    // Created before the range is changed, so the failure return further down restores the project
    // through its destructor.
    auto r = std::make_unique<OnTheFly>(pi);
    const int32_t studio = std::max(PlaySettings.StudioBuffer, 1);
    pi->pi_RangeInfo.ri_Left = start;
    pi->pi_RangeInfo.ri_Right = start + length + studio;
    ProjectPlayMode(pi) = kPlayRange;
    SetPlaybackSpeed(1.0);
    if (OpenBounceUnits(pi, 0)) r->state.unitsOpen = true;
    r->unit = r->state.unitsOpen ? GetFirstOpenPlayUnit(pi) : nullptr;
    if (!r->unit) {
        WriteErrorLog("OnTheFly - PlayUnits not open", 1);
        return 0;
    }
    r->unit->pu_Ring = r->unit->pu_BufferCount - 1;
    r->unit->pu_ReadPos = r->unit->pu_FillPos = start;
    r->unit->pu_PassCount = 0;
    r->floatEngine = MixFormat() == kMixFloat;
    r->length = length;
    r->tail = tail;
    gOnTheFly = std::move(r);
    return length;
}

// Delivers exactly `bytes` bytes of interleaved 16-bit stereo, however they fall across blocks. A
// null buffer skips ahead: the blocks are still rendered, but nothing is copied.
bool RenderOnTheFly(void* buffer, int64_t bytes) {
    OnTheFly* r = gOnTheFly.get();
    // Only whole frames of 4 bytes are accepted, which keeps the sides in step between requests.
    // After a failed render each further request is refused until a new start.
    if (!r || r->failed || bytes < 0 || bytes % 4) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        if (r->heldFrom >= r->held.size()) {
            if (r->ended) {
                // Past the end every request succeeds with zeros, so the caller must stop by the
                // length it was given.
                if (out) std::memset(out, 0, size_t(bytes));
                r->position += bytes;
                return true;
            }
            if (!r->NextBlock()) {
                r->failed = true;
                WriteErrorLog("OnTheFly - render failed", 1);
                return false;
            }
            // The new block may be empty when the end or a silent tail was met, so the checks
            // above run again before anything is copied.
            continue;
        }
        // Held samples are counted in units of 2 bytes. With 1384 samples left and 4096 bytes
        // wanted, this pass copies 2768 bytes and the next block supplies the other 1328.
        const int64_t n = std::min<int64_t>(bytes, int64_t(r->held.size() - r->heldFrom) * 2);
        if (out) {
            std::memcpy(out, r->held.data() + r->heldFrom, size_t(n));
            out += n;
        }
        r->heldFrom += size_t(n / 2);
        r->position += n;
        bytes -= n;
    }
    return true;
}

// In bytes, counting skipped ones and the zeros after the end as well; divide by 4 for frames.
int64_t OnTheFlyRenderPosition() { return gOnTheFly ? gOnTheFly->position : 0; }

// Stays true after the last frame or a failure, until StopOnTheFlyRender is called.
bool OnTheFlyRenderRunning() { return gOnTheFly != nullptr; }

void StopOnTheFlyRender() {
    if (!gOnTheFly) return;
    // Destroying the render closes its units and restores the project before the cache call, the
    // same order as at the end of BounceToFile.
    gOnTheFly.reset();
    SuspendCacheAndWritePages();
}
