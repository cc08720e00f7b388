// The full buffer callback of the low-latency host.
#include "engine/devices/AsioCallback.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/CommandIds.h"
#include "core/RtRetire.h"
#include "core/services/PluginsService.h"
#include "core/services/RecordingService.h"
#include "core/services/SyncService.h"
#include "engine/devices/AsioConvert.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/RecordFill.h"
#include "engine/devices/RecordUnit.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipTrackMix.h"
#include "engine/devices/WaveDevices.h"

KOR_TEST_SEAM(AsioCallbackSeam, AsioCallbackTestSeam)

namespace {

// Working storage, made on the main thread while the driver is stopped.
struct Storage {
    // Capacities the arrays below were sized for, not the current driver settings. The callback
    // compares its buffer size and input count with them before it touches any array.
    int32_t frames = 0, inputs = 0, outputs = 0;
    float* mix = nullptr;             // interleaved stereo
    uint8_t* scratch = nullptr;       // 8 bytes per frame
    float* work = nullptr;            // per monitoring track: 6 x frames (the pan stage writes a second half)
    float* raw = nullptr;             // inputs x frames: raw input channels as float
    uint8_t* rawDone = nullptr;
    const float** table = nullptr;    // per matrix row of software monitoring: its signal (stride 2)
};
// Owns the arrays through plain pointers: Storage has no destructor and copies shallowly, so
// IO_FreeAsioCallback or Grow must release them.
Storage gStore;
AsioIntervalHistory gHistory = {};
// Floats per frame in one track's work area. The stereo input fills the first two; the rest is
// room for the stages. With 256 frames, track 2 starts at float 2 * 6 * 256 = 3072.
constexpr int32_t kWorkFloats = 6;

// Acquire load of a plain field, paired with the release store below. The const_cast is there
// because atomic_ref wants a non-const object; nothing is written.
template <class T>
T AsioCallbackLoad(const T& v) { return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_acquire); }
template <class T>
void AsioCallbackStore(T& v, T x) { std::atomic_ref<T>(v).store(x, std::memory_order_release); }

// The monotonic clock keeps a change of the wall clock from looking like a late buffer. A test can
// supply its own time through the seam.
int64_t NowNs() {
    if (AsioCallbackTestSeam.NowNs) return AsioCallbackTestSeam.NowNs();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The driver double-buffers each channel, and the low bit of index picks the half that belongs to
// this callback. The result can be null, so callers check it before use.
uint8_t* Half(int32_t buffer, int32_t index) {
    return static_cast<uint8_t*>(AsioHost.ah_BufferInfo[buffer].abi_Buffers[index & 1]);
}
int32_t TypeOf(int32_t buffer) { return AsioHost.ah_ChannelInfo[buffer].aci_SampleType; }

// Zeroes the frames from fromFrame up to frames and leaves earlier ones alone. With fromFrame 100,
// frames 256 and 4-byte samples it clears 624 bytes at offset 400. A sample type with size 0 or a
// missing buffer is left untouched.
void Clear(int32_t buffer, int32_t index, int32_t fromFrame, int32_t frames) {
    uint8_t* p = Half(buffer, index);
    const int32_t bytes = IO_AsioSampleBytes(TypeOf(buffer));
    if (p && bytes && frames > fromFrame) std::memset(p + size_t(fromFrame) * bytes, 0, size_t(frames - fromFrame) * bytes);
}

// True when this buffer and the next are an even channel and its odd neighbour in the same
// direction, such as 4 and 5. Callers then use channel / 2, here 2, as the device number of the
// pair. Reads buffer + 1, so the caller must keep that in range.
bool IsPair(int32_t buffer) {
    const int32_t ch = AsioHost.ah_BufferInfo[buffer].abi_Channel;
    return (ch & 1) == 0 && AsioHost.ah_BufferInfo[buffer + 1].abi_Channel == ch + 1 &&
           AsioHost.ah_BufferInfo[buffer].abi_IsInput == AsioHost.ah_BufferInfo[buffer + 1].abi_IsInput;
}

bool RecordingRuns() {
    return (RecordStateFlags & kRecordStateActive) && !(RecordStateFlags & kRecordStatePaused);
}

// Finds the unit recording from this pair. A preloaded unit counts as soon as the driver's
// recording has started, so its first buffers are not dropped while its state still says
// preloaded. Units that are stopping or resetting are passed over.
RecordUnit* RecordUnitOnPair(int32_t pair) {
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Handle == plat::kReservedWaveHandle &&
            (u.ru_State == kRuRunning || (u.ru_State == kRuPreloaded && IO_DriverRecordStarted())) && u.ru_Device == pair &&
            !(u.ru_UnitFlags & (kRuStopping | kRuResetting)))
            return &u;
    return nullptr;
}

// Gives the first open unit on the pair; one unit at most feeds an output pair in a buffer.
PlayUnit* PlayUnitOnPair(int32_t pair) {
    for (PlayUnit& u : PlayUnits)
        if (u.pu_Handle == plat::kReservedWaveHandle && u.pu_State != kPuClosed && u.pu_Device == pair) return &u;
    return nullptr;
}

// One input pair into its record unit.
void Record(RecordUnit* u, int32_t buffer, int32_t index, int32_t frames) {
    const uint8_t* left = Half(buffer, index);
    const uint8_t* right = Half(buffer + 1, index);
    const int32_t typeL = TypeOf(buffer), typeR = TypeOf(buffer + 1);
    const int32_t bps = u->ru_BytesPerSample, bits = u->ru_Bits;
    // Room is divided by the sample size below, so an unusable size has to leave before the loop.
    if (!left || !right || bps < 2 || bps > 4) return;
    // One driver buffer may span several fill buffers. left and right are passed by address and
    // never moved here, so the loop relies on the converters to advance them past the n frames
    // read.
    for (int32_t f = frames; f > 0;) {
        int32_t room = 0;
        char* to = IO_GetRecordFillBuffer(u, &room);
        if (!to || room <= 0) break;
        int32_t n, bytes;
        if (u->ru_Channels == 2) {
            // Whole frames that fit. With 3-byte stereo samples and 1000 bytes of room this is
            // 1000 / 3 / 2 = 166 frames, or 996 bytes.
            n = std::min(f, room / bps / 2);
            if (n > 0) {
                IO_AsioInputToInteger(typeL, &left, to, n, bits, 1, gStore.scratch);
                // The right channel starts one sample in and is written interleaved between the
                // left samples.
                IO_AsioInputToInteger(typeR, &right, to + bps, n, bits, 1, gStore.scratch);
            }
            bytes = n * bps * 2;
        } else {
            n = std::min(f, room / bps);
            if (n > 0) {
                IO_AsioInputToInteger(typeL, &left, to, n, bits, 0, gStore.scratch);
                // A mono unit gets both channels: the left is written first, then the right is
                // mixed into the same samples, so this order matters.
                IO_AsioInputMixToInteger(typeR, &right, to, n, bits, 0, gStore.scratch);
            }
            bytes = n * bps;
        }
        // Levels are measured before the buffer is handed back, while its contents still belong to
        // this code.
        if (n > 0) svc::recording::FeedRecordLevels(u, to, bytes);
        // The buffer is returned even when no whole frame fitted, with 0 bytes, so that a taken
        // buffer is not kept. The check after it then ends the loop, which would otherwise make no
        // progress.
        IO_ReturnRecordFillBuffer(u, to, std::max(bytes, 0));
        if (n <= 0) break;
        f -= n;
    }
}

// The track's input pair into a stereo work area by its input mode.
void FillWork(float* area, int32_t row, int32_t mode, int32_t index, int32_t frames) {
    const uint8_t* l = Half(row, index);
    const uint8_t* r = Half(row + 1, index);
    // A pair lacking either buffer gives silence for both sides, because the area still holds the
    // previous buffer's samples.
    if (!l || !r) {
        std::memset(area, 0, sizeof(float) * 2 * size_t(frames));
        return;
    }
    IO_AsioInputToFloat(TypeOf(row), &l, area, frames, 1, gStore.scratch);
    IO_AsioInputToFloat(TypeOf(row + 1), &r, area + 1, frames, 1, gStore.scratch);
    if (mode == kInputMonoSum) {
        // Averages the sides, so two full-scale inputs stay within full scale: 0.8 and 0.4 give
        // 0.6 on both.
        for (int32_t k = 0; k < frames; ++k) area[2 * k] = area[2 * k + 1] = 0.5f * area[2 * k] + 0.5f * area[2 * k + 1];
    } else if (mode == kInputLeftOnly) {
        for (int32_t k = 0; k < frames; ++k) area[2 * k + 1] = area[2 * k];
    } else if (mode == kInputRightOnly) {
        for (int32_t k = 0; k < frames; ++k) area[2 * k] = area[2 * k + 1];
    }
}

// Each monitoring track's input through its stages; rows 2k and 2k + 1 of the table get the result.
void SoftwareMonitoring(const AsioMonitorMatrix* m, int32_t index, int32_t frames) {
    for (int32_t t = 0; t < std::min(m->amm_TrackCount, kAsioMaxMonitorTracks); ++t) {
        const AsioMonitorTrack& e = m->amm_Tracks[t];
        // Both rows of the pair must exist, since FillWork reads the row after amt_InputRow as
        // well.
        const bool input = e.amt_InputRow >= 0 && e.amt_InputRow + 1 < AsioHost.ah_InputBuffers;
        const int32_t instruments = std::clamp(e.amt_InstrumentCount, 0, kAsioMaxTrackInstruments);
        // A track with nothing to play leaves its two table entries null, and the mixing loop
        // skips those rows.
        if (!input && !instruments) continue;
        float* area = gStore.work + size_t(t) * kWorkFloats * frames;
        if (input) FillWork(area, e.amt_InputRow, e.amt_Mode, index, frames);
        else std::memset(area, 0, sizeof(float) * 2 * size_t(frames));
        // The live instruments routed to the track play into its stages with its input.
        for (int32_t k = 0; k < instruments; ++k) {
            // The list holds left and right output numbers in turn. An output that returns null
            // contributes nothing, and the other side is still added.
            const float* l = svc::plugins::LiveInstrumentOutput(m->amm_Project, e.amt_Instruments[2 * k], frames);
            const float* r = svc::plugins::LiveInstrumentOutput(m->amm_Project, e.amt_Instruments[2 * k + 1], frames);
            for (int32_t f = 0; l && f < frames; ++f) area[2 * f] += l[f];
            for (int32_t f = 0; r && f < frames; ++f) area[2 * f + 1] += r[f];
        }
        TrackStageRecord stage{};
        stage.ts_Project = m->amm_Project;
        stage.ts_Track = e.amt_Track;
        stage.ts_Buffer = area;
        stage.ts_Channels = 2;
        stage.ts_Frames = frames;
        stage.ts_FloatBuffer = area;
        stage.ts_NoSends = 1;  // sends are routed by the matrix
        RunTrackStages(m->amm_Project, 2, e.amt_Track, &stage);
        // The stages may leave their result in another buffer than the one they were given, so the
        // record is read back after the run. The table then points at left and, one float on,
        // right; both are read with stride 2.
        const float* result = stage.ts_FloatBuffer ? stage.ts_FloatBuffer : area;
        gStore.table[2 * t] = result;
        gStore.table[2 * t + 1] = result + 1;
    }
}

// Converts an input at most once per callback, however many output pairs use it. rawDone marks
// finished rows, and the callback must clear it at the start of each buffer or old samples would
// be heard.
const float* RawInput(int32_t row, int32_t index, int32_t frames) {
    float* to = gStore.raw + size_t(row) * frames;
    if (!gStore.rawDone[row]) {
        const uint8_t* p = Half(row, index);
        if (p) IO_AsioInputToFloat(TypeOf(row), &p, to, frames, 0, gStore.scratch);
        else std::memset(to, 0, sizeof(float) * size_t(frames));
        gStore.rawDone[row] = 1;
    }
    return to;
}

// Bytes per sample for the formats the callback can play: float, or 16-bit in 2 bytes, with one or
// two channels. 0 means the unit cannot be played here and its queue is left alone.
int32_t UnitSampleBytes(const PlayUnit* u) {
    if (u->pu_Channels != 1 && u->pu_Channels != 2) return 0;
    if (u->pu_SampleFormat == kFmtFloat) return 4;
    if (u->pu_SampleFormat == kFmt16 && u->pu_BytesPerSample == 2) return 2;
    return 0;
}

// The samples a unit gives this buffer: all of it, or the fade-out's 6 ms.
int32_t UnitSamples(const PlayUnit* u, int32_t frames, bool fade) {
    const int32_t all = frames * u->pu_Channels;
    return fade ? std::min(all, int32_t(AsioHost.ah_SampleRate * 6 / 1000)) : all;
}

// Monitoring on: the unit's queued data added to the mix. True when a buffer completed.
bool AddPlayData(PlayUnit* u, int32_t frames, bool fade) {
    const int32_t bps = UnitSampleBytes(u);
    if (!bps) return false;
    const int32_t ch = u->pu_Channels, total = UnitSamples(u, frames, fade);
    // Gain drop per sample for the fade; the test on total avoids a division by zero.
    const float step = total > 0 ? 1.0f / float(total) : 0.0f;
    bool completed = false;
    // Takes queued blocks until the request is met. bytes goes in as the amount wanted and comes
    // back as the amount given, which may be less at the end of a queued buffer. A null block ends
    // the loop, and the rest of the mix simply gets nothing from this unit.
    for (int32_t taken = 0; taken < total;) {
        int32_t bytes = (total - taken) * bps;
        char* data = IO_AsioTakePlayData(u, &bytes);
        if (!data) break;
        const int32_t n = bytes / bps;
        if (n <= 0) break;
        for (int32_t s = 0; s < n; ++s) {
            // Position in the whole request, not in this block, so the fade runs on smoothly
            // across blocks.
            const int32_t k = taken + s;
            float v;
            if (bps == 2) {
                int16_t x;
                std::memcpy(&x, data + size_t(s) * 2, 2);
                // Scales 16-bit samples to the float range of the mix: 16384 becomes 0.5.
                v = float(x) * (1.0f / 32768.0f);
            } else {
                std::memcpy(&v, data + size_t(s) * 4, 4);
            }
            // Linear fade from full gain. With total 288, sample 0 keeps gain 1 and sample 287
            // gets 1/288; later frames receive no play data at all.
            if (fade) v *= 1.0f - float(k) * step;
            if (ch == 2) gStore.mix[k] += v;
            else gStore.mix[2 * k] += v, gStore.mix[2 * k + 1] += v;
        }
        if (IO_AsioReturnPlayData(u, data, n * bps)) completed = true;
        taken += n;
    }
    return completed;
}

// Monitoring off: the unit's data straight into the pair's buffers; the rest is silence.
bool PlayDirect(PlayUnit* u, int32_t buffer, int32_t index, int32_t frames, bool fade) {
    const int32_t bps = UnitSampleBytes(u);
    // An unplayable format still has to silence the pair, because the driver plays whatever the
    // buffer holds.
    if (!bps) {
        Clear(buffer, index, 0, frames);
        Clear(buffer + 1, index, 0, frames);
        return false;
    }
    const int32_t ch = u->pu_Channels, total = UnitSamples(u, frames, fade);
    const int32_t typeL = TypeOf(buffer), typeR = TypeOf(buffer + 1);
    uint8_t* dl = Half(buffer, index);
    uint8_t* dr = Half(buffer + 1, index);
    const float step = total > 0 ? 1.0f / float(total) : 0.0f;
    bool completed = false;
    int32_t done = 0;
    for (int32_t taken = 0; taken < total;) {
        int32_t bytes = (total - taken) * bps;
        char* data = IO_AsioTakePlayData(u, &bytes);
        if (!data) break;
        // Rounds down to whole frames, so a stereo frame is never split between two blocks and the
        // sides stay in step.
        const int32_t nf = bytes / bps / ch, n = nf * ch;
        if (nf <= 0) break;
        // The fade is applied in place in the unit's own data, before conversion, so both outputs
        // read the faded samples.
        if (fade)
            for (int32_t s = 0; s < n; ++s) {
                const float g = 1.0f - float(taken + s) * step;
                if (bps == 2) {
                    int16_t x;
                    std::memcpy(&x, data + size_t(s) * 2, 2);
                    x = int16_t(std::lrint(float(x) * g));
                    std::memcpy(data + size_t(s) * 2, &x, 2);
                } else {
                    float x;
                    std::memcpy(&x, data + size_t(s) * 4, 4);
                    x *= g;
                    std::memcpy(data + size_t(s) * 4, &x, 4);
                }
            }
        // Stereo data is read with interleaving and the right side starts one sample in. For mono
        // both outputs read the same samples from the start.
        const int32_t il = ch == 2 ? 1 : 0;
        if (bps == 2) {
            // dl and dr are passed by address and not moved here, so the next block continues
            // where the converter left them.
            if (dl) IO_IntegerToAsioOutput(typeL, &dl, data, nf, 16, il);
            if (dr) IO_IntegerToAsioOutput(typeR, &dr, data + (ch == 2 ? 2 : 0), nf, 16, il);
        } else {
            auto* f = reinterpret_cast<float*>(data);
            if (dl) IO_FloatToAsioOutput(typeL, &dl, f, nf, il, ch == 2 ? u->pu_Dither[0] : nullptr);
            if (dr) IO_FloatToAsioOutput(typeR, &dr, f + (ch == 2 ? 1 : 0), nf, il, ch == 2 ? u->pu_Dither[1] : nullptr);
        }
        // Counts frames consumed even when an output buffer is missing, so the queue advances the
        // same way in both cases.
        done += nf;
        if (IO_AsioReturnPlayData(u, data, n * bps)) completed = true;
        taken += n;
    }
    // Silences what the unit did not fill, whether its queue ran dry or the fade ended early.
    // Without it, samples from an earlier buffer would be heard again.
    Clear(buffer, index, done, frames);
    Clear(buffer + 1, index, done, frames);
    return completed;
}

// Counts and announces a lost buffer. The total rises even without a play unit; while recording
// runs unpaused, the main running record unit also gets an error marker at its current position.
void ReportLostBuffer(PlayUnit* lostUnit) {
    const int32_t lost = std::atomic_ref<int32_t>(AsioHost.ah_LostBuffers).fetch_add(1) + 1;
    if (lostUnit) ++lostUnit->pu_Underruns;
    PostEngineNumbers(kEmLostBuffer, int32_t(kStatusLostAsioBuffer), lost);
    if (!AsioHost.ah_RecordOn || !RecordingRuns()) return;
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Main && u.ru_State == kRuRunning) {
            // The marker carries the number from before the increment, so successive losses get
            // consecutive numbers.
            PostEngineNumbers(kEmErrorMarker, 0, int64_t(reinterpret_cast<intptr_t>(u.ru_Project)), u.ru_RecordPos,
                              u.ru_ErrorMarker);
            ++u.ru_ErrorMarker;
            break;
        }
}

// Frees the old array and makes a zeroed one; contents are not carried over. Gives null instead of
// throwing when memory is short.
template <class T>
T* Grow(T* old, size_t count) {
    delete[] old;
    return new (std::nothrow) T[count]();
}

} // namespace

// Returns 1 when callbacks come too late. At 480 frames and 48000 Hz, 10000 us are expected: one
// interval of 19900 us or more reports, and so does a sum of 90000 us or more over the last eight,
// which would normally be 80000. The second test catches delays that are each too small for the
// first.
int32_t IO_AsioCheckInterval(AsioIntervalHistory* h, int64_t nowNs, int32_t frames, double rate) {
    if (!h || rate <= 0) return 0;
    const int64_t before = h->aih_PreviousNs;
    h->aih_PreviousNs = nowNs;
    // The first call has no earlier time to compare with and only sets the starting point.
    if (before == 0) return 0;
    const int64_t interval = (nowNs - before) / 1000;
    // The interval is in microseconds. A clock step backwards counts as 0 and a very long gap is
    // capped at the largest int32.
    const int32_t us = int32_t(std::clamp<int64_t>(interval, 0, INT32_MAX));
    int64_t sum = 0;
    // While the ring fills, the sum stays 0, so only the single-interval test can report. From the
    // ninth interval on, the oldest value drops out and the sum is tested.
    if (h->aih_Fill < 8) {
        h->aih_Ring[h->aih_Fill++] = us;
    } else {
        std::memmove(h->aih_Ring, h->aih_Ring + 1, sizeof(int32_t) * 7);
        h->aih_Ring[7] = us;
        for (int32_t v : h->aih_Ring) sum += v;
    }
    const int64_t e = std::llround(double(frames) * 1000000.0 / rate);
    if (us >= 2 * e - 100 || sum >= 9 * e) {
        // Empties the ring after a report, so the same late interval is not counted again in the
        // following sums.
        h->aih_Fill = 0;
        return 1;
    }
    return 0;
}

// Makes room for a buffer size and input count, and returns 0 when memory runs out. The storage
// never shrinks: after 256 frames with 8 inputs, a request for 512 with 2 gives 512 with 8. The
// timing history restarts each time. Must not run beside the callback, which uses these arrays
// without a lock.
int32_t IO_PrepareAsioCallback(int32_t frames, int32_t inputs, int32_t outputs) {
    gHistory = {};
    frames = std::max(frames, 1);
    inputs = std::max(inputs, 0);
    if (frames <= gStore.frames && inputs <= gStore.inputs && gStore.mix) {
        gStore.outputs = std::max(gStore.outputs, outputs);
        return 1;
    }
    frames = std::max(frames, gStore.frames);
    inputs = std::max(inputs, gStore.inputs);
    Storage s;
    s.frames = frames;
    s.inputs = inputs;
    s.outputs = std::max(outputs, gStore.outputs);
    s.mix = Grow(gStore.mix, size_t(2) * frames);
    s.scratch = Grow(gStore.scratch, size_t(8) * frames);
    s.work = Grow(gStore.work, size_t(kAsioMaxMonitorTracks) * kWorkFloats * frames);
    s.raw = Grow(gStore.raw, size_t(std::max(inputs, 1)) * frames);
    s.rawDone = Grow(gStore.rawDone, size_t(inputs + 1));
    s.table = Grow(gStore.table, size_t(2 * kAsioMaxMonitorTracks + 1));
    // Grow has already deleted the old arrays, so the new pointers are stored before the check. On
    // failure the free call below then releases those that did succeed and leaves gStore empty.
    gStore = s;
    if (!s.mix || !s.scratch || !s.work || !s.raw || !s.rawDone || !s.table) {
        IO_FreeAsioCallback();
        return 0;
    }
    return 1;
}

void IO_FreeAsioCallback() {
    delete[] gStore.mix;
    delete[] gStore.scratch;
    delete[] gStore.work;
    delete[] gStore.raw;
    delete[] gStore.rawDone;
    delete[] gStore.table;
    // Nulls the pointers and zeroes the capacities, so a second call does no harm and a callback
    // takes its early exit.
    gStore = Storage{};
}

// Runs one driver buffer: records the inputs, prepares monitoring, fills each output pair from
// monitoring and play data, then completes a fade, checks the timing and wakes the playback side.
void IO_AsioBufferCallback(int32_t index, int32_t) {
    const int32_t frames = AsioHost.ah_BufferSize;
    const int32_t inputs = AsioHost.ah_InputBuffers, outputs = AsioHost.ah_OutputBuffers;
    // Without fitting storage nothing can be converted, so the outputs are silenced. This exit
    // lies before the matrix is acquired and needs no release.
    if (frames <= 0 || frames > gStore.frames || inputs > gStore.inputs || !gStore.mix) {
        for (int32_t b = inputs; b < inputs + outputs; ++b) Clear(b, index, 0, frames);
        return;
    }
    // Blocks the main thread retires (instrument tables, routes) outlive this buffer.
    const RtBufferScope rtBuffer;
    const bool asio = IO_IsAsioMode();
    // Read once, so all pairs agree on whether this buffer fades even if the flag is set
    // meanwhile.
    const bool fade = AsioCallbackLoad(AsioHost.ah_FadeOut) != 0;
    // timing says that recording or playback depends on punctual buffers; completed says that some
    // unit finished a queued buffer.
    bool timing = false, completed = false;
    PlayUnit* lostUnit = nullptr;

    if (asio && AsioHost.ah_RecordOn)
        for (int32_t b = 0; b + 1 < inputs; b += 2) {
            if (!IsPair(b)) continue;
            RecordUnit* u = RecordUnitOnPair(AsioHost.ah_BufferInfo[b].abi_Channel / 2);
            if (!u) continue;
            if (RecordingRuns()) timing = true;
            u->ru_LostBuffers = AsioCallbackLoad(AsioHost.ah_LostBuffers);
            Record(u, b, index, frames);
        }

    const AsioMonitorMatrix* m = IO_AsioAcquireMonitorMatrix();
    const bool monitoring = AsioMonitoring != 0;
    // The matrix may still describe an earlier buffer layout, so its dimensions must match before
    // it is indexed. Software monitoring has two rows per track, 8 for 4 tracks; otherwise there
    // is one per input and instrument, 10 for 8 inputs and 2 instruments.
    const bool valid = m && m->amm_Inputs == inputs && m->amm_Outputs == outputs &&
                       m->amm_Rows == (m->amm_Software ? 2 * m->amm_TrackCount : inputs + m->amm_Instruments) &&
                       m->amm_TrackCount <= kAsioMaxMonitorTracks;
    const bool software = valid && monitoring && m->amm_Software && (IoSettings.Flags4 & kFlags4SoftwareMonitor);
    // Clears last buffer's pointers. With the live-input flag set, SoftwareMonitoring does not run
    // and the software rows stay null, hence silent.
    std::fill(gStore.table, gStore.table + 2 * kAsioMaxMonitorTracks + 1, nullptr);
    std::memset(gStore.rawDone, 0, size_t(inputs + 1));
    const int32_t instrumentRows = valid && monitoring ? m->amm_Instruments : 0;
    // Opens the instruments' buffer before anything asks for their output; the matching end call
    // comes after the last output pair.
    if (instrumentRows > 0) svc::plugins::BeginLiveInstrumentBuffer(m->amm_Project, IO_GetAsioSamplePosition64(), frames);
    if (software && !(PlaySettings.Flags & kFlagsLiveInput)) SoftwareMonitoring(m, index, frames);
    const bool direct = IO_AsioDirectMonitoringActive() != 0;

    const int64_t start = (int64_t(AsioHost.ah_PlayStartHi) << 32) | AsioHost.ah_PlayStartLo;
    // A pending fade plays on even when ah_PlayOn is already off, as the last samples must still
    // go out. Playback also waits until the sample position has reached the 64-bit start position.
    const bool playing = asio && (AsioCallbackLoad(AsioHost.ah_PlayOn) || fade) && IO_GetAsioSamplePosition64() >= start;
    for (int32_t b = inputs; b + 1 < inputs + outputs; b += 2) {
        if (!IsPair(b)) continue;
        PlayUnit* u = playing ? PlayUnitOnPair(AsioHost.ah_BufferInfo[b].abi_Channel / 2) : nullptr;
        bool unitCompleted = false;
        if (monitoring) {
            std::memset(gStore.mix, 0, sizeof(float) * 2 * size_t(frames));
            // Output column of the left side; the gain table counts outputs from 0, after the
            // inputs.
            const int32_t col = b - inputs;
            // Without software monitoring the live instruments' rows follow the inputs' and are
            // heard also with direct monitoring.
            const int32_t first = valid && direct && !software && !m->amm_Software ? inputs : 0;
            // A matrix built for software monitoring has tracks as rows, so it is not used when
            // software monitoring is off. With direct monitoring and 8 inputs, mixing starts at
            // row 8 and the inputs are not added a second time.
            if (valid && (software || !m->amm_Software) && (!direct || first > 0))
                for (int32_t row = first; row < (software ? m->amm_Rows : inputs + instrumentRows); ++row) {
                    // Gains lie row by row. In row 3 with 8 columns, column 2 uses entries 26 and
                    // 27 for left and right.
                    const float g0 = m->amm_Gain[size_t(row) * m->amm_Columns + col];
                    const float g1 = m->amm_Gain[size_t(row) * m->amm_Columns + col + 1];
                    // Skipping silent routes also avoids converting inputs that this pair does not
                    // hear.
                    if (g0 == 0.0f && g1 == 0.0f) continue;
                    const float* src;
                    int32_t stride;
                    if (software) {
                        src = gStore.table[row];
                        stride = 2;
                        if (!src) continue;
                    } else if (row >= inputs) {
                        src = svc::plugins::LiveInstrumentOutput(m->amm_Project, row - inputs, frames);
                        stride = 1;
                        if (!src) continue;
                    } else {
                        src = RawInput(row, index, frames);
                        stride = 1;
                    }
                    float* mix = gStore.mix;
                    for (int32_t k = 0; k < frames; ++k) {
                        const float x = src[size_t(k) * stride];
                        mix[2 * k] += g0 * x;
                        mix[2 * k + 1] += g1 * x;
                    }
                }
            // Play data joins the monitor signals before conversion, so the sum goes through one
            // conversion to the output type.
            if (u && AddPlayData(u, frames, fade)) completed = unitCompleted = true;
            uint8_t* dl = Half(b, index);
            uint8_t* dr = Half(b + 1, index);
            if (dl) IO_FloatToAsioOutput(TypeOf(b), &dl, gStore.mix, frames, 1, u ? u->pu_Dither[0] : nullptr);
            if (dr) IO_FloatToAsioOutput(TypeOf(b + 1), &dr, gStore.mix + 1, frames, 1, u ? u->pu_Dither[1] : nullptr);
        } else if (u) {
            if (PlayDirect(u, b, index, frames, fade)) completed = unitCompleted = true;
        } else {
            Clear(b, index, 0, frames);
            Clear(b + 1, index, 0, frames);
        }
        if (u) {
            // The main unit's completed buffers drive the play-side sync following.
            if (u->pu_Main && unitCompleted && (svc::sync::SyncWord() & 0x903)) {
                plat::WaveTime t = {plat::kTimeSamples, 0};
                IO_WaveOutGetPosition(u, &t);
                svc::sync::TrackPlaySync(t.wt_Value, frames);
            }
            // Holds the last playing unit found; a late buffer is charged to that one only.
            lostUnit = u;
            timing = true;
        }
    }
    if (instrumentRows > 0) svc::plugins::EndLiveInstrumentBuffer();
    // Released after the last read of m. From here on the matrix must not be used.
    IO_AsioReleaseMonitorMatrix();

    // The faded samples are now in all output pairs. Both flags are cleared before the stop is
    // signalled, so a thread woken by it finds playback already off.
    if (fade) {
        AsioCallbackStore(AsioHost.ah_FadeOut, 0);
        AsioCallbackStore(AsioHost.ah_PlayOn, 0);
        IO_AsioSignalStop();
    }
    const int64_t now = NowNs();
    // While nothing depends on timing, only the last time is kept current. The first timed buffer
    // then measures one interval rather than the whole idle period.
    if (!timing) gHistory.aih_PreviousNs = now;
    else if (IO_AsioCheckInterval(&gHistory, now, frames, AsioHost.ah_SampleRate)) ReportLostBuffer(lostUnit);
    // Signalled once, after all pairs are done, however many units completed a buffer.
    if (completed) SignalPlaybackWork();
}
