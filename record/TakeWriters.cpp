/*
 * Turns each recorded device buffer into take data: resampled when the record factor asks for it,
 * converted to 16 bits or float as the take needs, and written to the take's file or memory.
 * WriteMonoTakeBuffer serves one take, mono or interleaved stereo, and WriteStereoTakeBuffer
 * splits the channels into up to two mono takes. After a write both advance the unit's positions,
 * lengthen the take when enough has gathered, and then build peaks and overview, in that order.
 * File positions count bytes, written lengths count values and recorded lengths count frames. A
 * result of 0 means that the buffer could not be written.
 */
#include "record/TakeWriters.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ErrorLog.h"
#include "core/FixedPoint.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/VPointer.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/devices/SampleConvert.h"
#include "record/RecordState.h"

namespace {

constexpr float k24 = 1.0f / 8388608.0f;
constexpr float k31 = 1.0f / 2147483648.0f;
// Brings float peaks to about the range of 16-bit peaks, so that the thresholds in CountSilence
// hold for both formats: a float peak of 1.0 becomes 32512.
constexpr float kFloatPeakScale = 32512.0f;
constexpr int32_t kPeakBlock = 128;
// Values a take grows by at a time: sixteen blocks of the sample store.
constexpr int64_t kGrowthBlocks = 16;

// Puts the three little-endian bytes at the top of a 32-bit word and shifts back, which carries
// the sign along: FF FF FF gives -1 and 00 00 80 gives -8388608.
int32_t S24(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8; }

// A factor within 0.00001 of 1 leaves the data as it is, and so does one of 0.49999 or less. The
// output therefore grows to about twice the input at most, which the buffers of the unit are sized
// for.
bool ResampleWanted() {
    const double f = RecordEngine.re_RecordFactor;
    return (f < 0.99999 || f > 1.00001) && f > 0.49999;
}

int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds up the time of all units, but only the main unit closes an interval, so the load covers
// them together. Microseconds divided by ten times the milliseconds give percent: 100000 within
// 2000 ms is 5.
void CountResampleTime(const RecordUnit* u, int64_t micros) {
    RecordEngine.re_ResampleMicros += micros;
    if (!u->ru_Main) return;
    const uint32_t now = uint32_t(NowMicros() / 1000);
    // Unsigned subtraction, so the interval stays right when the millisecond count wraps.
    const uint32_t elapsed = now - RecordEngine.re_ResampleTick;
    if (elapsed > 1000) {
        RecordEngine.re_ResampleLoad = int32_t(RecordEngine.re_ResampleMicros / 10 / elapsed);
        RecordEngine.re_ResampleMicros = 0;
        RecordEngine.re_ResampleTick = now;
    }
}

int32_t TakeWritersChannels(const SampleInfo* si) { return si && si->si_Channels > 0 ? si->si_Channels : 1; }
// A sample marked as file is one in any case; otherwise the unit's kind decides, unless the sample
// is marked as held in memory.
bool IsFileTake(const RecordUnit* u, const SampleInfo* si) {
    return (si->si_Format & kSfFile) || ((u->ru_Kind & kRkFile) && !(si->si_Format & kSfRam));
}

void NoteWriteFailure(const SampleInfo* si) {
    // Only the first failure is kept, so later ones do not overwrite the path that is reported.
    if (RecordEngine.re_WriteFailed) return;
    // The cache thread may tell it: the path first, then the flag the buffer path reads.
    std::snprintf(RecordEngine.re_WriteFailedPath, sizeof RecordEngine.re_WriteFailedPath, "%s",
                  si && si->si_Extension ? si->si_Extension->sie_Path : "");
    std::atomic_ref<int32_t>(RecordEngine.re_WriteFailed).store(1, std::memory_order_release);
}

// Writes one take's data; false aborts.
bool WriteTake(RecordUnit* u, int32_t slot, const void* data, int32_t bytes) {
    SampleInfo* si = u->ru_SI[slot];
    // Nothing to write is a success: the resampler can return no data for a very short buffer.
    if (bytes <= 0) return true;
    if (IsFileTake(u, si)) {
        // Success here means that the data was accepted into the write queue, not that it is on
        // disk. Grow therefore asks how much has been written out.
        if (!QueueRecordWrite(si, data, bytes, u->ru_FilePos[slot])) {
            NoteWriteFailure(si);
            return false;
        }
        return true;
    }
    return AppendToRamTake(si, data, bytes, u->ru_FilePos[slot]) != 0;
}

// Lengthens a take ahead of the writes, so that its object can grow while recording.
void Grow(RecordUnit* u, int32_t slot, bool grow) {
    SampleInfo* si = u->ru_SI[slot];
    // Memory takes need nothing here, because AppendToRamTake lengthens them as it writes.
    if (!IsFileTake(u, si)) return;
    if (!grow) {
        u->ru_UnitFlags |= kRuNotGrown;
        return;
    }
    int64_t target = u->ru_Written[slot];
    // Once the writer reports written frames, the length follows those and not what is still
    // queued: 90000 frames of a stereo take give 180000 values, even if 200000 were handed over.
    const int64_t flushed = RecordFramesWritten(si);
    if (flushed > 0) target = flushed * TakeWritersChannels(si);
    // A take is only ever lengthened here; a target at or below the present size changes nothing.
    if (target <= si->si_Size) return;
    SetSampleSize(si, target, 0, 0);
    if (ProjektInfo* tp = u->ru_TakeProject[slot]) {
        tp->pi_Flags &= ~0x20000000u;
    }
}

// Overview entries for complete 128-sample blocks; the rest carries to the next buffer.
void WriteOverview(RecordUnit* u, int32_t slot, int32_t outBytes, int32_t frameBytes, const void* data, bool grow) {
    SampleInfo* si = u->ru_SI[slot];
    // Example with one 16-bit stereo take, 4 bytes a frame: 4000 bytes hold 7 whole blocks, and
    // 4000 - 7 * 512 = 416 bytes remain. The next 4000 bytes make 4416, which holds 8 blocks and
    // leaves 320.
    const int32_t bytes = outBytes + u->ru_PeakRemainder;
    const int32_t blocks = bytes / kPeakBlock / std::max(1, frameBytes);
    const int32_t peakBytes = blocks * frameBytes;
    if (slot == 0 || !u->ru_SlotUsed[0]) u->ru_PeakRemainder = bytes - peakBytes * kPeakBlock;
    // One entry per block and channel: 7 blocks of 16-bit stereo are 28 bytes, or 14 entries.
    const int64_t entries = peakBytes / std::max(1, si->si_SampleBytes);
    if (SampleInfo* ov = si->si_SubSample) {
        if (grow && u->ru_OverviewPos[slot] + entries > ov->si_Size + kPeakBlock) u->ru_UnitFlags |= kRuOverviewGrown;
        // The file position already stands behind this buffer, so its length is taken off again:
        // position 12000 with 4000 bytes of 2-byte values gives 4000 as the first value.
        const int64_t first = u->ru_FilePos[slot] / std::max(1, si->si_FileSampleBytes) - outBytes / std::max(1, si->si_FileSampleBytes);
        // The overview is built only for a range that lies within the take's length, which is why
        // Grow has to run before this function.
        if (first + outBytes / std::max(1, si->si_FileSampleBytes) <= si->si_Size)
            BuildSubSampleForBuffer(si, first, outBytes / std::max(1, si->si_FileSampleBytes), data);
    }
    u->ru_OverviewPos[slot] += entries;
}

// The silence counter: armed after 8 s of signal, then counting silent frames.
void CountSilence(RecordUnit* u, int32_t frames, int32_t peak, int32_t average) {
    // Starts at -1 and goes further down with each buffer whose average is above 500. At 44100 Hz
    // it takes 352800 such frames to reach 0; from then on quiet frames add up and a peak of 1400
    // or more starts the count again.
    if (u->ru_SilenceCount < 0) {
        if (average > 500) u->ru_SilenceCount -= frames;
        if (u->ru_SilenceCount < -8 * u->ru_Rate) u->ru_SilenceCount = 0;
    } else if (peak >= 1400) {
        u->ru_SilenceCount = 0;
    } else {
        u->ru_SilenceCount += frames;
    }
}

// The device data resampled (when the factor asks) and in the take's format.
struct Output {
    // Points into the device buffer or one of the unit's work buffers. It is not owned, and the
    // next prepared buffer may overwrite it.
    const char* data;
    int32_t bytes;
    bool isFloat;
};

// Resamples first, in the device's format, and converts afterwards, so the resampler works with
// the full width of the input.
Output Prepare(RecordUnit* u, const char* data, int32_t bytes, bool out16) {
    int32_t b = bytes;
    const char* d = data;
    if (ResampleWanted()) {
        const int64_t t0 = NowMicros();
        d = ResampleInput(u, data, bytes, &b);
        CountResampleTime(u, NowMicros() - t0);
    } else {
        // Frames carried from a time when resampling was on would otherwise be put in front of a
        // much later buffer.
        u->ru_CarryFrames = 0;
    }
    const int32_t bps = u->ru_BytesPerSample;
    if (out16) {
        // Data that already fits is passed on without a copy.
        if (bps == 2) return {d, b, false};
        // The float buffer serves as room for the 16-bit result; it is larger than needed, as each
        // value takes two bytes instead of four.
        auto* to = reinterpret_cast<int16_t*>(u->ru_Float[0]);
        if (bps == 3)
            ConvertPcm24To16(to, reinterpret_cast<const uint8_t*>(d), b);
        else
            ConvertPcm32To16(to, reinterpret_cast<const int32_t*>(d), b);
        // 6144 bytes of 24-bit data are 2048 values and so 4096 bytes of output.
        return {reinterpret_cast<const char*>(to), b / bps * 2, false};
    }
    float* to = u->ru_Float[0];
    const int32_t values = b / bps;
    if (bps == 2)
        ConvertPcm16ToFloat(reinterpret_cast<const int16_t*>(d), to, values);
    else if (bps == 3)
        ConvertPcm24ToFloat(to, reinterpret_cast<const uint8_t*>(d), b);
    else
        ConvertPcm32ToFloat(to, reinterpret_cast<const int32_t*>(d), b);
    return {reinterpret_cast<const char*>(to), values * 4, true};
}

// The recorded length, limited to the buffer and cut to whole frames: 1000 bytes of 24-bit stereo
// become 996. A partial frame would swap the channels of everything after it. Without a header the
// buffer counts as full.
int32_t BufferBytes(const RecordUnit* u, const RecordInstance* w) {
    const int32_t frame = std::max(1, u->ru_BytesPerSample * u->ru_Channels);
    const int32_t recorded = int32_t(w->wi_Header ? w->wi_Header->wh_BytesRecorded : uint32_t(u->ru_BufferBytes));
    return std::clamp(recorded, 0, u->ru_BufferBytes) / frame * frame;
}

} // namespace

// ---------------------------------------------------------------------------------------
void ConvertPcm24ToFloat(float* out, const uint8_t* in, int32_t bytes) {
    // The byte count is that of the input, as in the other converters; a last incomplete sample is
    // left out.
    for (int32_t i = 0, n = bytes / 3; i < n; ++i) out[i] = float(S24(in + 3 * i)) * k24;
}
// The range is -1.0 to 1.0 inclusive: the largest integer is not exact as a float and rounds up to
// full scale.
void ConvertPcm32ToFloat(float* out, const int32_t* in, int32_t bytes) {
    for (int32_t i = 0, n = bytes / 4; i < n; ++i) out[i] = float(in[i]) * k31;
}
// Keeps the upper two bytes and drops the lowest without rounding: the bytes 56 34 12 become
// 0x1234.
void ConvertPcm24To16(int16_t* out, const uint8_t* in, int32_t bytes) {
    for (int32_t i = 0, n = bytes / 3; i < n; ++i) out[i] = int16_t(uint16_t(in[3 * i + 1] | (in[3 * i + 2] << 8)));
}
void ConvertPcm32To16(int16_t* out, const int32_t* in, int32_t bytes) {
    for (int32_t i = 0, n = bytes / 4; i < n; ++i) out[i] = int16_t(in[i] >> 16);
}
// The byte count covers both channels, 6 for a frame, so each output needs room for bytes / 6
// values.
void SplitPcm24ToFloat(float* left, float* right, const uint8_t* in, int32_t bytes) {
    for (int32_t i = 0, n = bytes / 6; i < n; ++i) {
        left[i] = float(S24(in + 6 * i)) * k24;
        right[i] = float(S24(in + 6 * i + 3)) * k24;
    }
}
void SplitPcm32ToFloat(float* left, float* right, const int32_t* in, int32_t bytes) {
    for (int32_t i = 0, n = bytes / 8; i < n; ++i) {
        left[i] = float(in[2 * i]) * k31;
        right[i] = float(in[2 * i + 1]) * k31;
    }
}
// Four input bytes are one stereo frame; the shared converter expects frames, not bytes.
void SplitPcm16ToFloat(float* left, float* right, const int16_t* in, int32_t bytes) {
    ConvertStereo16ToFloatChannels(in, left, right, bytes / 4);
}
void SplitStereo16(const int16_t* in, int16_t* left, int16_t* right, int32_t bytes) {
    for (int32_t i = 0, n = bytes / 4; i < n; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
}

// ---------------------------------------------------------------------------------------
namespace {
// Stores the largest magnitude of every started block of 128 samples and returns the highest of
// them, scaled. 300 samples give three peaks, the last from 44 samples. The stored peaks stay in
// the scale of the data.
template <class T, class Mag>
int32_t PeaksMono(const T* data, T* peaks, int32_t samples, int32_t* average, Mag mag, float scale) {
    T highest = 0;
    double sum = 0;
    int32_t blocks = 0;
    for (int32_t at = 0; at < samples; at += kPeakBlock, ++blocks) {
        const int32_t end = std::min(samples, at + kPeakBlock);
        T peak = 0;
        for (int32_t i = at; i < end; ++i) peak = std::max(peak, mag(data[i]));
        peaks[blocks] = peak;
        highest = std::max(highest, peak);
        sum += double(peak);
    }
    // The divisor is one more than the number of blocks, so an empty buffer gives 0 and not a
    // division by zero.
    if (average) *average = int32_t(sum * scale / (blocks + 1));
    return int32_t(double(highest) * scale);
}
// The same for interleaved data, with two peaks for each block, left before right. The average
// goes by the louder channel of each block, so a signal on one side alone still counts in full.
template <class T, class Mag>
void PeaksStereo(const T* data, T* peaks, int32_t frames, int32_t* left, int32_t* right, int32_t* average, Mag mag,
                 float scale) {
    T high[2] = {0, 0};
    double sum = 0;
    int32_t blocks = 0;
    for (int32_t at = 0; at < frames; at += kPeakBlock, ++blocks) {
        const int32_t end = std::min(frames, at + kPeakBlock);
        T p[2] = {0, 0};
        for (int32_t i = at; i < end; ++i) {
            p[0] = std::max(p[0], mag(data[2 * i]));
            p[1] = std::max(p[1], mag(data[2 * i + 1]));
        }
        peaks[2 * blocks] = p[0];
        peaks[2 * blocks + 1] = p[1];
        high[0] = std::max(high[0], p[0]);
        high[1] = std::max(high[1], p[1]);
        sum += double(std::max(p[0], p[1]));
    }
    if (left) *left = int32_t(double(high[0]) * scale);
    if (right) *right = int32_t(double(high[1]) * scale);
    if (average) *average = int32_t(sum * scale / (blocks + 1));
}
// The magnitude of -32768 does not fit in 16 bits and is held at 32767; plain negation would turn
// it back into a negative value and hide the loudest peak.
int16_t Mag16(int16_t v) { return v == -32768 ? int16_t(32767) : int16_t(v < 0 ? -v : v); }
float MagF(float v) { return std::fabs(v); }
} // namespace

int32_t BuildPeaks16Mono(const int16_t* data, int16_t* peaks, int32_t samples, int32_t* average) {
    return PeaksMono(data, peaks, samples, average, Mag16, 1.0f);
}
int32_t BuildPeaksFloatMono(const float* data, float* peaks, int32_t samples, int32_t* average) {
    return PeaksMono(data, peaks, samples, average, MagF, kFloatPeakScale);
}
void BuildPeaks16Stereo(const int16_t* data, int16_t* peaks, int32_t frames, int32_t* left, int32_t* right,
                        int32_t* average) {
    PeaksStereo(data, peaks, frames, left, right, average, Mag16, 1.0f);
}
void BuildPeaksFloatStereo(const float* data, float* peaks, int32_t frames, int32_t* left, int32_t* right,
                           int32_t* average) {
    PeaksStereo(data, peaks, frames, left, right, average, MagF, kFloatPeakScale);
}

// ---------------------------------------------------------------------------------------
const char* ResampleInput(RecordUnit* u, const char* data, int32_t bytes, int32_t* outBytes) {
    // Returns the unit's convert buffer, valid until the next call, with the output length in
    // outBytes. Input the resampler has not used, up to three frames, is kept in the unit and
    // placed before the next buffer, so that the take has no gap at buffer borders.
    const int32_t bps = u->ru_BytesPerSample, ch = u->ru_Channels;
    const int32_t frame = bps * ch;
    const double factor = RecordEngine.re_RecordFactor;
    // Carried frames in front of the new buffer.
    char* in = u->ru_ResampleIn;
    const int32_t carry = std::clamp(u->ru_CarryFrames, 0, 3);
    std::memcpy(in, u->ru_CarrySamples, size_t(carry) * frame);
    std::memcpy(in + carry * frame, data, size_t(bytes));
    const int32_t inFrames = carry + bytes / frame;
    // Counts one input frame less than there is. 1024 frames of 16-bit stereo with no carry at a
    // factor of 1.0884 give 1023 / 1.0884 = 939.9, so 939 frames or 3756 bytes. An empty buffer
    // comes out negative and is raised to 0 below.
    int32_t target = int32_t(std::floor(double(bytes + carry * frame - frame) / factor / frame)) * frame;
    target = std::clamp(target, 0, u->ru_ConvertBytes - 1000);
    const int32_t values = target / bps;
    int32_t consumed = 0;
    if (values > 0) {
        if (bps == 2)
            consumed = ResampleRecord16(reinterpret_cast<int16_t*>(u->ru_Convert), reinterpret_cast<const int16_t*>(in),
                                        ch == 2 ? values : values * 2, factor, ch);
        else if (bps == 3)
            consumed = ResampleRecord24Stereo(reinterpret_cast<uint8_t*>(u->ru_Convert),
                                              reinterpret_cast<const uint8_t*>(in), values, factor, ch);
        else
            consumed = ResampleRecord32Stereo(reinterpret_cast<int32_t*>(u->ru_Convert),
                                              reinterpret_cast<const int32_t*>(in), values, factor, ch);
    }
    const int32_t left = std::clamp(inFrames - consumed, 0, 3);
    u->ru_CarryFrames = left;
    // Takes the last frames of the joined input. This must happen here, because
    // WriteStereoTakeBuffer may use the input buffer as scratch space right after.
    if (left > 0) std::memcpy(u->ru_CarrySamples, in + size_t(inFrames - left) * frame, size_t(left) * frame);
    *outBytes = target;
    return u->ru_Convert;
}

// ---------------------------------------------------------------------------------------
int32_t WriteMonoTakeBuffer(RecordUnit* u, RecordInstance* w) {
    // Used for one take in slot 0, whether it is mono or holds both channels interleaved.
    SampleInfo* si = u->ru_SI[0];
    if (!si) {
        WriteErrorLog("Record Abort - RU->ru_SI[0]==0", 1);
        return 0;
    }
    // The take's own width decides the output, not the device's: a 16-bit take gets 16-bit data
    // even from a 24-bit input.
    const bool out16 = si->si_Bits <= 16;
    const int32_t bytes = BufferBytes(u, w);
    const Output o = Prepare(u, w->wi_Data, bytes, out16);
    if (!WriteTake(u, 0, o.data, o.bytes)) return 0;
    const int32_t outBps = o.isFloat ? 4 : 2;
    const int32_t samples = o.bytes / outBps;
    // Bytes here, values in the next line. Both advance only after a successful write, and Grow
    // and WriteOverview below count on them including this buffer.
    u->ru_FilePos[0] += o.bytes;
    u->ru_Written[0] += samples;
    const bool grow = TakeNeedsGrowing(u);
    Grow(u, 0, grow);
    const bool stereo = (u->ru_Kind & kRkStereo) != 0;
    // Positions in time count frames, so an interleaved take halves its values.
    const int32_t frames = stereo ? samples / 2 : samples;
    u->ru_PunchPos += frames;
    u->ru_Recorded[0] += frames;
    int32_t peak = 0, average = 0, l = 0, r = 0;
    if (o.isFloat) {
        auto* f = reinterpret_cast<const float*>(o.data);
        if (stereo) BuildPeaksFloatStereo(f, static_cast<float*>(u->ru_Peaks[0]), frames, &l, &r, &average);
        else peak = l = r = BuildPeaksFloatMono(f, static_cast<float*>(u->ru_Peaks[0]), samples, &average);
    } else {
        auto* s = reinterpret_cast<const int16_t*>(o.data);
        if (stereo) BuildPeaks16Stereo(s, static_cast<int16_t*>(u->ru_Peaks[0]), frames, &l, &r, &average);
        else peak = l = r = BuildPeaks16Mono(s, static_cast<int16_t*>(u->ru_Peaks[0]), samples, &average);
    }
    // The stereo peak functions return one peak per side; the silence counter wants the louder.
    if (stereo) peak = std::max(l, r);
    CountSilence(u, frames, peak, average);
    if (IsFileTake(u, si)) WriteOverview(u, 0, o.bytes, outBps * (stereo ? 2 : 1), o.data, grow);
    return 1;
}

int32_t WriteStereoTakeBuffer(RecordUnit* u, RecordInstance* w) {
    // The first used slot decides the output format for both slots.
    const int32_t ref = u->ru_SlotUsed[0] ? 0 : 1;
    SampleInfo* si = u->ru_SI[ref];
    if (!si) {
        WriteErrorLog(ref == 0 ? "Record Abort - RU->ru_SI[0]==0" : "Record Abort - RU->ru_SI[1]==0", 1);
        return 0;
    }
    const bool out16 = si->si_Bits <= 16;
    const int32_t bytes = BufferBytes(u, w);
    int32_t b = bytes;
    const char* d = w->wi_Data;
    // The same steps as in Prepare, but the result stays interleaved in the device's format, since
    // the split below converts as it goes.
    if (ResampleWanted()) {
        const int64_t t0 = NowMicros();
        d = ResampleInput(u, w->wi_Data, bytes, &b);
        CountResampleTime(u, NowMicros() - t0);
    } else {
        u->ru_CarryFrames = 0;
    }
    const int32_t bps = u->ru_BytesPerSample;
    const int32_t frames = b / (2 * bps);
    const void* channel[2];
    int32_t outBytes;
    if (out16) {
        if (bps == 2) {
            SplitStereo16(reinterpret_cast<const int16_t*>(d), u->ru_Split16[0], u->ru_Split16[1], b);
        } else {
            // The scratch buffer must not be the one that holds the data. After resampling that is
            // ru_Convert, so ru_ResampleIn is taken, whose unused frames have been saved by then.
            auto* tmp = reinterpret_cast<int16_t*>(u->ru_Convert == d ? u->ru_ResampleIn : u->ru_Convert);
            if (bps == 3) ConvertPcm24To16(tmp, reinterpret_cast<const uint8_t*>(d), b);
            else ConvertPcm32To16(tmp, reinterpret_cast<const int32_t*>(d), b);
            // The scratch data is now 16-bit stereo, 4 bytes a frame, so the device's byte count
            // no longer fits.
            SplitStereo16(tmp, u->ru_Split16[0], u->ru_Split16[1], frames * 4);
        }
        channel[0] = u->ru_Split16[0];
        channel[1] = u->ru_Split16[1];
        outBytes = frames * 2;
    } else {
        if (bps == 2) SplitPcm16ToFloat(u->ru_Float[0], u->ru_Float[1], reinterpret_cast<const int16_t*>(d), b);
        else if (bps == 3) SplitPcm24ToFloat(u->ru_Float[0], u->ru_Float[1], reinterpret_cast<const uint8_t*>(d), b);
        else SplitPcm32ToFloat(u->ru_Float[0], u->ru_Float[1], reinterpret_cast<const int32_t*>(d), b);
        channel[0] = u->ru_Float[0];
        channel[1] = u->ru_Float[1];
        outBytes = frames * 4;
    }
    // Decided once, before the counts of either slot advance, so that both takes are lengthened in
    // the same round.
    const bool grow = TakeNeedsGrowing(u);
    for (int32_t s = 0; s < 2; ++s) {
        // A one-sided track still receives both channels from the device; the side without a slot
        // is dropped here.
        if (!u->ru_SlotUsed[s]) continue;
        if (!u->ru_SI[s]) {
            WriteErrorLog(s == 0 ? "Record Abort - RU->ru_SI[0]==0" : "Record Abort - RU->ru_SI[1]==0", 1);
            return 0;
        }
        if (!WriteTake(u, s, channel[s], outBytes)) return 0;
        u->ru_FilePos[s] += outBytes;
        u->ru_Written[s] += frames;
        Grow(u, s, grow);
        u->ru_Recorded[s] += frames;
        // These peaks go without an average: the silence counter runs only in the single-take
        // path.
        if (out16) BuildPeaks16Mono(static_cast<const int16_t*>(channel[s]), static_cast<int16_t*>(u->ru_Peaks[s]), frames, nullptr);
        else BuildPeaksFloatMono(static_cast<const float*>(channel[s]), static_cast<float*>(u->ru_Peaks[s]), frames, nullptr);
        if (IsFileTake(u, u->ru_SI[s])) WriteOverview(u, s, outBytes, out16 ? 2 : 4, channel[s], grow);
    }
    // Advances once per buffer and not per slot, since both takes cover the same stretch of time.
    u->ru_PunchPos += frames;
    return 1;
}

// ---------------------------------------------------------------------------------------
int32_t AppendToRamTake(SampleInfo* si, const void* data, int32_t bytes, int64_t position) {
    // The position is a byte offset into the take, and writing behind the present end lengthens
    // the sample first.
    if (!si || !data || bytes <= 0 || position < 0) return 0;
    const int32_t sb = si->si_SampleBytes;
    if (sb != 2 && sb != 4) return 1;
    // Example with 2-byte values: position 4000 and 4000 bytes end at value 4000, and writing
    // begins at value 2000.
    const int64_t end = (position + bytes) / sb;
    // Has to come before the write pointer is made, which would otherwise start at or run past the
    // end. A failure reaches the caller as a failed write.
    if (end > si->si_Size && !SetSampleSize(si, end, 0, 0)) return 0;
    VPointer* vp = CreateSamplePointer(si, uint32_t(position / sb), kVpWrite, "RECORD", __LINE__, 0);
    if (!vp) return 0;
    const int32_t n = bytes / sb;
    if (sb == 2) {
        const auto* v = static_cast<const int16_t*>(data);
        for (int32_t i = 0; i < n; ++i) WriteSampleFwd(vp, float(v[i]));
    } else {
        const auto* v = static_cast<const float*>(data);
        for (int32_t i = 0; i < n; ++i) WriteSampleFwd(vp, v[i]);
    }
    FreeVPointer(vp, "RECORD", __LINE__);
    return 1;
}

bool TakeNeedsGrowing(const RecordUnit* u) {
    // Lengthening ahead serves the objects growing in a VIP; other projects and recordings through
    // the encoder do without.
    if (!u->ru_Vip || u->ru_Vip->pi_Kind != 2 || (u->ru_Kind & kRkEncoder)) return false;
    // The more tracks are armed, the more has to gather before a take is lengthened, which spreads
    // the work. With one track n / 2 is 0 and any new data is enough; with four tracks it takes
    // two growth units.
    const int32_t n = std::max(1, RecordEngine.re_ArmedTracks);
    for (int32_t s = 0; s < 2; ++s) {
        const SampleInfo* si = u->ru_SI[s];
        if (!u->ru_SlotUsed[s] || !si) continue;
        const int64_t unit = kGrowthBlocks * kBlockBytes / std::max(1, si->si_SampleBytes);
        // The second test matters when the threshold is 0: without it a take with nothing new
        // would count as due.
        if (u->ru_Written[s] - si->si_Size >= int64_t(n / 2) * unit && u->ru_Written[s] > si->si_Size) return true;
    }
    return false;
}

bool CanUpdateObjectsWhileRecording() {
    if ((PlaySettings.Flags3 & kRf3NoObjectRefresh) || (PlaySettings.Flags & kRfPunch)) return false;
    bool any = false;
    for (const RecordUnit& u : RecordUnits) {
        if (!(u.ru_SlotUsed[0] || u.ru_SlotUsed[1]) || u.ru_State == kRuClosed) continue;
        // One unit whose overview has not grown yet holds back the refresh for all, so objects are
        // not drawn from a missing overview.
        if (!(u.ru_UnitFlags & kRuOverviewGrown)) return false;
        any = true;
    }
    // Without a unit in use there is nothing to refresh.
    return any;
}

void ReportRecordWriteError(SampleInfo* si, int32_t writeLen, int32_t written) {
    const char* path = si && si->si_Extension ? si->si_Extension->sie_Path : "";
    // -1 stands for unknown and prints as a question mark; 1572864 free bytes print as 1.5 MB.
    const int64_t free = path[0] ? GetDiskFreeBytes(path) : -1;
    char space[32];
    if (free < 0) std::snprintf(space, sizeof space, "?");
    else std::snprintf(space, sizeof space, "%.1f MB", double(free) / (1024.0 * 1024.0));
    char text[600];
    std::snprintf(text, sizeof text, "Record Abort - Write Error in File: %s\r\n  WriteLen: %d  Written: %d  DiskSpace: %s",
                  path, writeLen, written, space);
    WriteErrorLog(text, 1);
    // Logged each time, but marked only for the first failure, so the marked path stays that of
    // the first take that failed.
    NoteWriteFailure(si);
}
