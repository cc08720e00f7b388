// The MIDI sync engine. Times are milliseconds of the MIDI clock (platform/midi's NowNs) as
// doubles; every message goes out stamped with the exact time it was due at, so the timer's
// period adds no jitter.
#define KOR_MIDIKERN_BUILD 1
#include "midikern/MidiSync.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "midikern/KernInternal.h"
#include "platform/midi/MidiPorts.h"

namespace {

constexpr double kStallMs = 400.0;
constexpr double kDayMs = 86400000.0;
// A time code more than this far below the follow offset is taken to lie past midnight;
// QuarterFrame then adds kDayMs.
constexpr double kElevenHoursMs = 39600000.0;

struct TimeCode {
    int32_t h = 0, m = 0, s = 0, f = 0;
};

int32_t FpsOf(int32_t type) { return type == 4 ? 25 : type == 5 ? 24 : 30; }
// The code occupies bits 1 and 2 of the eighth quarter frame, hence the even values. Types 2 (30)
// and 6 (29.97) share code 6, so TypeOfRateCode needs the kSync2997 flag to tell them apart on the
// way back.
int32_t RateCodeOf(int32_t type) { return type == 5 ? 0 : type == 4 ? 2 : type == 3 ? 4 : 6; }
int32_t TypeOfRateCode(int32_t code, bool is2997) {
    if (is2997 && code == 6) return 6;
    return code == 0 ? 5 : code == 2 ? 4 : code == 4 ? 3 : 2;
}

// Type 3 labels skip two numbers in each minute except every tenth, so the label is first turned
// into a count of real frames. One hour gives 108000 - 2 * (60 - 6) = 107892 frames, which at
// 29.97 per second is 3600000 ms. Type 6 numbers its frames as type 2 does and stretches the time
// by 1.001.
double TimeCodeMs(const TimeCode& t, int32_t type) {
    if (type == 3) {
        const int64_t minutes = int64_t(t.h) * 60 + t.m;
        const int64_t frame = (int64_t(t.h) * 108000 + int64_t(t.m) * 1800 + int64_t(t.s) * 30 + t.f) -
                              2 * (minutes - minutes / 10);
        return double(frame) * 1000.0 / 29.97;
    }
    double ms = t.h * 3600000.0 + t.m * 60000.0 + t.s * 1000.0 + t.f * 1000.0 / FpsOf(type);
    if (type == 6) ms *= 1.001;
    return ms;
}

TimeCode TimeCodeOf(double ms, int32_t type) {
    TimeCode t;
    // Written this way round so that NaN, like zero and negative times, gives 00:00:00:00.
    if (!(ms > 0)) return t;
    int64_t frames;
    if (type == 3) {
        // The added 0.001 keeps a time that stands for a whole frame from being cut to the frame
        // before when the arithmetic comes out a hair low.
        frames = int64_t(ms * 29.97 / 1000.0 + 0.001);
        const int64_t tens = frames / 17982, rest = frames % 17982;
        // Puts the skipped labels back. Ten minutes hold 17982 real frames and 18 skipped numbers;
        // the first minute has 1800 frames, the others 1798. Frame 1799 stays as it is (0:59:29),
        // while frame 1800 gives (1800 - 2) / 1798 = 1 and becomes 1802, which is 1:00:02.
        frames += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / 1798) : 0);
        t.f = int32_t(frames % 30);
        t.s = int32_t(frames / 30 % 60);
        t.m = int32_t(frames / 1800 % 60);
        t.h = int32_t(frames / 108000);
        return t;
    }
    const int32_t fps = FpsOf(type);
    frames = int64_t((type == 6 ? ms / 1.001 : ms) * fps / 1000.0 + 0.001);
    t.f = int32_t(frames % fps);
    t.s = int32_t(frames / fps % 60);
    t.m = int32_t(frames / (int64_t(fps) * 60) % 60);
    t.h = int32_t(frames / (int64_t(fps) * 3600));
    return t;
}

// Two frames on, carrying; 30 drop skips frames 0 and 1 of every minute not divisible by 10.
void AddTwoFrames(TimeCode& t, int32_t type) {
    t.f += 2;
    const int32_t fps = FpsOf(type);
    if (t.f >= fps) {
        t.f -= fps;
        if (++t.s >= 60) {
            t.s = 0;
            if (++t.m >= 60) {
                t.m = 0;
                ++t.h;
            }
        }
    }
    // The carry must be done first: 0:59:28 becomes 1:00:00, a label that 30 drop does not have,
    // and moves on to 1:00:02. Hours are not wrapped at 24 here; PieceData takes them modulo 24,
    // and QuarterFrame does so before its call.
    if (type == 3 && t.s == 0 && t.f <= 1 && t.m % 10 != 0) t.f += 2;
}

// Output time is the clock + offsetMs - syncStartMs. On that scale dueMs is when the next 0xF8 is
// due, and nextClock is the number of the clock after that one. Slot 0 of devices takes the clock,
// slot 1 the quarter frames; -1 is a closed slot.
struct Output {
    double syncStartMs = 0;   // the clock when the output started or was re-based
    double offsetMs = 0;      // position offset
    int64_t nextClock = 0;
    double dueMs = 0;
    TimeCode mtc;
    int32_t piece = 0;
    double quarterAccMs = 0;
    int32_t devices[2] = {-1, -1};
};

struct Input {
    TimeCode assembling;
    int32_t expected = 0;
    double chaseMs = -60000.0;
    double lastQuarterMs = 0;
    double lastCompleteMs = -1;
    bool newTimeCode = false;
    double stallSinceMs = 0;
    bool stalled = false;
    int64_t clockCount = 0;
    int64_t startClock = -1;
    double lastClockMs = 0;
    int32_t ring = 0;
};

// accumulatedSamples is the audio's progress since the last ResetFollowing. While hasPosition is
// false the next buffer counts as 0 frames, because there is no earlier position to measure from.
// The gain outlives a reset.
struct Following {
    double ratio = 1.0;
    double integral = 0;
    int32_t gain = 100;
    uint32_t lastPosition = 0;
    bool hasPosition = false;
    double accumulatedSamples = 0;
};

struct State {
    // Atomic because several entries read or change the flags without taking gSyncLock.
    std::atomic<uint32_t> flags{0};
    int32_t rate = 44100;
    double tempo = 120.0;     // or the time-code offset when following MTC
    int32_t frameType = 4;
    double startMs = 0;
    double quarterMs = 10.0;
    double clockMs = 60000.0 / (120.0 * 24);
    Output out;
    Input in;
    Following follow;
};

State gSync;
// The set-up holds it; the timer, the input and the playback side only try it.
std::mutex gSyncLock;
std::atomic<SyncReportProc> gReport{nullptr};
std::atomic<int32_t> gTimer{0};

double NowMs() { return double(plat::midi::NowNs()) / 1e6; }
uint64_t ToNs(double ms) { return ms > 0 ? uint64_t(std::llround(ms * 1e6)) : 0; }

// Callers hold gSyncLock, so the proc runs under it and must not call an entry that locks it
// again, such as IO_SetSyncMode: std::mutex is not recursive. The report lives on this stack
// frame, so the proc has to copy what it wants to keep.
void Report(int32_t message, int32_t code, double value, uint32_t packed = 0, double arrival = 0) {
    if (SyncReportProc p = gReport.load(std::memory_order_acquire)) {
        const SyncReport r{message, code, value, packed, 0, arrival};
        p(&r);
    }
}

void ResetFollowing(State& s) {
    s.follow.ratio = 1.0;
    s.follow.integral = 0;
    s.follow.hasPosition = false;
    s.follow.accumulatedSamples = 0;
}

void ResetInput(State& s) {
    s.in = Input{};
    s.in.chaseMs = -60000.0;
    // The stall window opens at the reset; left at 0, the next CheckStall could report a stall at
    // once.
    s.in.stallSinceMs = NowMs();
    ResetFollowing(s);
}

void Send(const State& s, int32_t slot, uint32_t message, double atMs) {
    if (s.out.devices[slot] >= 0) midikern::SendShortAt(s.out.devices[slot], message, ToNs(atMs));
}

// The upper nibble is the piece number, the lower one its share of the value. Piece 7 joins bit 4
// of the hour with the rate code: hour 17 at 25 frames gives 0x70 | 2 | 1 = 0x73.
uint8_t PieceData(const TimeCode& t, int32_t piece, int32_t rateCode) {
    switch (piece) {
        case 0: return uint8_t(t.f & 0xF);
        case 1: return uint8_t(0x10 | ((t.f >> 4) & 1));
        case 2: return uint8_t(0x20 | (t.s & 0xF));
        case 3: return uint8_t(0x30 | ((t.s >> 4) & 3));
        case 4: return uint8_t(0x40 | (t.m & 0xF));
        case 5: return uint8_t(0x50 | ((t.m >> 4) & 3));
        case 6: return uint8_t(0x60 | ((t.h % 24) & 0xF));
        default: return uint8_t(0x70 | rateCode | (((t.h % 24) >> 4) & 1));
    }
}

// Sends whatever has come due by nowMs. After skipped periods the loops work off the backlog, with
// each message stamped at its own due time. The caller holds gSyncLock.
void RunOutput(State& s, double nowMs) {
    const uint32_t flags = s.flags.load(std::memory_order_acquire);
    if (!(flags & kSyncOutputRunning)) return;
    const double elapsed = nowMs + s.out.offsetMs - s.out.syncStartMs;
    if (flags & kSyncSendClock) {
        while (elapsed >= s.out.dueMs) {
            // Taken before dueMs moves on to the following clock. That one is computed from its
            // number, not by adding clockMs, so rounding does not build up over a long run.
            const double at = s.out.syncStartMs - s.out.offsetMs + s.out.dueMs;
            s.out.dueMs = double(s.out.nextClock) * s.clockMs;
            Send(s, 0, 0xF8, at);
            ++s.out.nextClock;
        }
    }
    if (flags & (kSyncSendMtc | kSyncOutputModeA | kSyncOutputModeB)) {
        const int32_t rateCode = RateCodeOf(s.frameType);
        for (;;) {
            // The first piece is due one quarter frame after the start: at 25 frames, quarterMs is
            // 10, so the pieces fall at 10, 20 and so on up to 80 ms. Then mtc is two frames (80
            // ms) on and quarterAccMs starts again at 0, which makes the next piece due at 90.
            // Taking the base from the time code afresh keeps 29.97 and 30 drop from drifting.
            const double due = TimeCodeMs(s.out.mtc, s.frameType) - s.startMs + s.quarterMs + s.out.quarterAccMs;
            if (due > elapsed) break;
            s.out.quarterAccMs += s.quarterMs;
            Send(s, 1, 0xF1u | uint32_t(PieceData(s.out.mtc, s.out.piece, rateCode)) << 8,
                 s.out.syncStartMs - s.out.offsetMs + due);
            if (++s.out.piece == 8) {
                s.out.piece = 0;
                AddTwoFrames(s.out.mtc, s.frameType);
                s.out.quarterAccMs = 0;
            }
        }
    }
}

void TimerProc(void*, uint64_t dueNs) {
    std::unique_lock<std::mutex> g(gSyncLock, std::try_to_lock);
    if (!g.owns_lock()) return;  // the set-up holds it: the next period catches up
    RunOutput(gSync, double(dueNs) / 1e6);
}

// The following controller: t the outside time, u the audio's, both in ms.
void Follow(State& s, double t, double u) {
    // A pair that differs by a factor of two or more is ignored and leaves the ratio as it was.
    // Times t of zero or less fail the test as well.
    if (!(u > t / 2 && u < 2 * t)) return;
    const double gain = s.follow.gain;
    if (gain > 99) s.follow.integral += (t - u) * gain * 5e-8;
    else s.follow.integral = 0;
    // A ratio above 1 means the audio is behind. With gain 100 and the audio 10 ms late, the
    // proportional part is 0.002 and the integral grows by 0.00005, so from a fresh start the
    // ratio is 1.00205. Gains of 99 or less work without the integral.
    s.follow.ratio = std::clamp((t - u) * gain * 2e-6 + s.follow.integral + 1.0, -2.0, 2.0);
    Report(kSyncReportStatus, 0, s.follow.ratio);
}

// The stall timer runs from the last complete time code (or the input's reset).
void CheckStall(State& s, double nowMs, uint32_t clearBit) {
    // stalled makes this report once per stall; a complete time code or ResetInput arms it again.
    // The caller holds gSyncLock and names the flag that ends with the stall.
    if (s.in.stalled || nowMs - s.in.stallSinceMs <= kStallMs) return;
    s.in.stalled = true;
    ResetFollowing(s);
    s.flags.fetch_and(~clearBit);
    Report(kSyncReportStalled, 0, 0);
}

void QuarterFrame(State& s, uint8_t data, double atMs) {
    const int32_t piece = data >> 4, v = data & 0xF;
    if (piece != s.in.expected) {
        // Out of order: the assembly starts again, from this piece when it is the first.
        s.in.expected = 0;
        if (piece != 0) return;
    }
    // Carries the chase time on between complete codes, one quarter frame per piece in sequence;
    // the eighth piece replaces it with the exact value.
    s.in.chaseMs += s.quarterMs;
    s.in.lastQuarterMs = atMs;
    TimeCode& t = s.in.assembling;
    switch (piece) {
        case 0: t.f = (t.f & 0x10) | v; break;
        case 1: t.f = (t.f & 0xF) | (v & 1) << 4; break;
        case 2: t.s = (t.s & 0x30) | v; break;
        case 3: t.s = (t.s & 0xF) | (v & 3) << 4; break;
        case 4: t.m = (t.m & 0x30) | v; break;
        case 5: t.m = (t.m & 0xF) | (v & 3) << 4; break;
        case 6: t.h = (t.h & 0x10) | v; break;
        default: t.h = (t.h & 0xF) | (v & 1) << 4; break;
    }
    if (piece < 7) {
        s.in.expected = piece + 1;
        return;
    }
    s.in.expected = 0;
    const int32_t type = TypeOfRateCode(v & 6, s.flags.load() & kSync2997);
    TimeCode now = t;
    // The eight pieces span two frames, so the time they spell is two frames old once the last has
    // arrived; AddTwoFrames makes up for that.
    now.h %= 24;
    AddTwoFrames(now, type);
    double ms = TimeCodeMs(now, type);
    const double reference = s.tempo;  // the time-code offset while following MTC
    // Handles a code that runs past midnight. With an offset of 23 hours (82800000) a code of
    // 00:00:10 is 10000 ms, below 43200000, so it becomes 86410000 and the chase time 3610000, one
    // hour and ten seconds after the offset.
    if (ms < reference - kElevenHoursMs) ms += kDayMs;
    s.in.lastCompleteMs = ms;
    s.in.newTimeCode = true;
    s.in.stallSinceMs = atMs;
    s.in.stalled = false;
    s.in.chaseMs = ms - reference;
    s.in.ring = (s.in.ring + 1) % 64;
    const uint32_t packed = uint32_t(now.f) | uint32_t(now.s) << 8 | uint32_t(now.m) << 16 | uint32_t(now.h) << 24;
    Report(kSyncReportTimeCode, type, ms, packed, atMs);
}

}  // namespace

void IO_SetSyncReport(SyncReportProc proc) { gReport.store(proc, std::memory_order_release); }

void IO_SetSyncMode(uint32_t flags, int32_t rate, double tempo, int32_t frameType, double startMs, int32_t gain) {
    std::lock_guard<std::mutex> g(gSyncLock);
    State& s = gSync;
    // Following is governed by gain alone: the caller's own kSyncFollowing bit is masked out and a
    // negative gain keeps the present one. The other bits are replaced, so kSyncOutputRunning and
    // kSyncChaseStarted end unless they are passed in again.
    const uint32_t keep = s.flags.load() & kSyncFollowing;
    uint32_t next = (flags & ~(kSync2997 | kSyncFollowing)) | keep;
    s.rate = rate > 0 ? rate : 44100;
    s.tempo = (flags & kSyncFollowMtc) ? tempo : (tempo > 0 ? tempo : 120.0);
    // When following MTC, tempo holds an offset that may be zero or negative, so 120 BPM stands in
    // here. One clock is then 60000 / 2880 = 20.83 ms.
    s.clockMs = 60000.0 / ((flags & kSyncFollowMtc) ? 120.0 * 24 : s.tempo * 24);
    s.out.syncStartMs = NowMs();
    if (gain > 0) {
        next |= kSyncFollowing;
        s.follow.gain = gain;
    } else if (gain == 0) {
        next &= ~kSyncFollowing;
        s.follow.gain = 100;
    }
    if (gain >= 0) Report(kSyncReportStatus, 2, s.follow.gain);
    s.frameType = frameType >= 2 && frameType <= 6 ? frameType : 4;
    if (s.frameType == 6) next |= kSync2997;
    s.quarterMs = 250.0 / FpsOf(s.frameType);
    if (flags & (kSyncSendMtc | kSyncOutputModeA | kSyncOutputModeB)) s.startMs = std::max(0.0, startMs);
    s.flags.store(next, std::memory_order_release);
    if (flags & kSyncFollowMtc) {
        // The reset comes before the report, so the ratio reported is 1.0 and not that of the
        // previous run.
        ResetInput(s);
        Report(kSyncReportStatus, 0, s.follow.ratio);
    }
    if (flags & kSyncFollowClock) {
        if (startMs >= 0) s.in.startClock = int64_t(startMs);
        ResetFollowing(s);
        Report(kSyncReportStatus, 0, s.follow.ratio);
    }
}

uint32_t IO_SyncFlags() { return gSync.flags.load(std::memory_order_acquire); }

void IO_SetSyncPositionMode(int32_t devicePosition) {
    if (devicePosition) gSync.flags.fetch_and(~uint32_t(kSyncPositionMode));
    else gSync.flags.fetch_or(kSyncPositionMode);
}

void IO_SetRecordSyncMode(int32_t on) {
    if (on) gSync.flags.fetch_or(kSyncRecordMode);
    else gSync.flags.fetch_and(~uint32_t(kSyncRecordMode));
}
void IO_ClearSyncFlags(uint32_t bits) { gSync.flags.fetch_and(~bits); }

int32_t IO_OpenSyncOutput(int32_t device, int32_t slot) {
    if (slot != 0 && slot != 1) return -1;
    std::lock_guard<std::mutex> g(gSyncLock);
    // Opening the same device again must not add another counted open, since IO_CloseSyncOutput
    // gives back one.
    if (gSync.out.devices[slot] == device) return 0;
    if (gSync.out.devices[slot] >= 0) closeMidiDevice(gSync.out.devices[slot], kMidiDevCounted);
    // The slot is emptied before the new open, so a failed open leaves it closed and not pointing
    // at the device just given back.
    gSync.out.devices[slot] = -1;
    const int32_t r = initMidiDevice(device, kMidiDevCounted);
    if (r == 0) gSync.out.devices[slot] = device;
    return r;
}

int32_t IO_CloseSyncOutput(int32_t slot) {
    if (slot != 0 && slot != 1) return -1;
    std::lock_guard<std::mutex> g(gSyncLock);
    if (gSync.out.devices[slot] >= 0) closeMidiDevice(gSync.out.devices[slot], kMidiDevCounted);
    gSync.out.devices[slot] = -1;
    return 0;
}

int32_t IO_SendSyncMessage(uint32_t message, int32_t slot) {
    if (slot != 0 && slot != 1) return -1;
    const int32_t device = gSync.out.devices[slot];
    return device >= 0 && midikern::SendShortAt(device, message, plat::midi::NowNs()) ? 0 : -1;
}

void IO_StartSyncOutput() {
    std::lock_guard<std::mutex> g(gSyncLock);
    State& s = gSync;
    const uint32_t flags = s.flags.load();
    // Read once, so that clock and time code share the same start when both are sent.
    const double now = NowMs();
    if (flags & kSyncSendClock) {
        s.out.offsetMs = 0;
        s.out.syncStartMs = now;
        // Clock 0 goes out right here, clock 1 is due after clockMs, and nextClock = 2 is the
        // number RunOutput uses for the due time after that.
        s.out.dueMs = s.clockMs;
        Send(s, 0, 0xF8, now);
        s.out.nextClock = 2;
        s.flags.fetch_or(kSyncOutputRunning);
    }
    if (flags & (kSyncSendMtc | kSyncOutputModeA | kSyncOutputModeB)) {
        s.quarterMs = 250.0 / FpsOf(s.frameType);
        s.out.piece = 0;
        s.out.quarterAccMs = 0;
        s.out.mtc = TimeCodeOf(s.startMs, s.frameType);
        s.out.syncStartMs = now;
        s.out.offsetMs = 0;
        s.flags.fetch_or(kSyncOutputRunning);
    }
}

int32_t IO_StartSyncTimer(uint32_t periodMs) {
    // A running timer keeps its period; to change it, call IO_StopSyncTimer first.
    if (gTimer.load()) return 1;
    const int32_t id = plat::midi::TimerStart(std::max<uint32_t>(1, periodMs) * 1000u, TimerProc, nullptr);
    gTimer.store(id);
    return id ? 1 : 0;
}

void IO_StopSyncTimer() {
    // The exchange hands the id to one caller, so two stops at once do not stop the same timer
    // twice.
    if (const int32_t id = gTimer.exchange(0)) plat::midi::TimerStop(id);
}

void IO_SyncInput(uint32_t message, uint64_t stampNs) {
    std::lock_guard<std::mutex> g(gSyncLock);  // the input thread may wait for the set-up
    State& s = gSync;
    const double now = NowMs(), stamp = double(stampNs) / 1e6;
    // A driver stamp more than 5 seconds away from the clock is not used; the time of arrival
    // takes its place.
    const double at = std::fabs(now - stamp) <= 5000.0 ? stamp : now;
    const uint32_t flags = s.flags.load();
    const uint8_t status = uint8_t(message);
    if (status == 0xF1) {
        if (flags & kSyncFollowMtc) QuarterFrame(s, uint8_t(message >> 8), at);
        return;
    }
    if (!(flags & kSyncFollowClock)) return;
    switch (status) {
        case 0xF2:
            s.follow.ratio = 1.0;
            Report(kSyncReportStatus, 0, 1.0);
            // Two 7-bit halves, low one first: data bytes 0x10 and 0x02 give 16 + 2 * 128 = 272.
            Report(kSyncReportStatus, 0xF2, double(((message >> 8) & 0x7F) | ((message >> 16) & 0x7F) << 7));
            break;
        case 0xF8:
            ++s.in.clockCount;
            s.in.lastClockMs = at;
            Report(kSyncReportStatus, 0xF8, double(s.in.clockCount));
            break;
        case 0xFA:
        case 0xFB:
            // Start and continue both count clocks from 0 again, and the audio's sample count
            // restarts with them; TrackSync compares the two.
            s.in.clockCount = 0;
            s.in.startClock = -1;
            ResetFollowing(s);
            s.clockMs = 60000.0 / (s.tempo * 24);
            Report(kSyncReportStatus, 0, 1.0);
            Report(kSyncReportStatus, status, 0);
            break;
        case 0xFC: Report(kSyncReportStatus, 0xFC, 0); break;
        default: break;
    }
}

void IO_CheckTimeCodeTimeout() {
    std::unique_lock<std::mutex> g(gSyncLock, std::try_to_lock);
    if (g.owns_lock() && (gSync.flags.load() & kSyncChaseStarted)) CheckStall(gSync, NowMs(), kSyncChaseStarted);
}

void IO_CheckClockTimeout() {
    std::unique_lock<std::mutex> g(gSyncLock, std::try_to_lock);
    if (g.owns_lock() && (gSync.flags.load() & kSyncOutputRunning)) CheckStall(gSync, NowMs(), kSyncOutputRunning);
}

void IO_ResetSyncInput() {
    std::lock_guard<std::mutex> g(gSyncLock);
    ResetInput(gSync);
    gSync.flags.fetch_and(~(kSyncChaseStarted | kSyncOutputRunning));
    Report(kSyncReportStalled, 0, 0);
}

namespace {

// Following from a finished play buffer or a completed record buffer of the main unit.
void TrackSync(bool record, uint32_t devicePosition, int32_t frames) {
    std::unique_lock<std::mutex> g(gSyncLock, std::try_to_lock);
    if (!g.owns_lock()) return;
    State& s = gSync;
    const uint32_t flags = s.flags.load();
    const double now = NowMs();
    const bool counted = !record && (flags & kSyncPositionMode);
    const uint32_t last = s.follow.lastPosition;
    const uint32_t position = counted ? last + uint32_t(std::max(frames, 0)) : devicePosition;
    // Signed, so a device position that jumped back gives a negative step and not a huge one.
    const int64_t d = !s.follow.hasPosition ? 0 : counted ? std::max(frames, 0) : int64_t(position) - int64_t(last);
    // The output follows the audio device's own clock.
    if ((flags & kSyncOutputRunning) && (flags & (kSyncSendClock | kSyncSendMtc)) && (flags & kSyncFollowing) &&
        (record || !(flags & kSyncRecordMode)) && last > 120000) {
        // From here the output's time is the audio position, carried on by the clock until the
        // next buffer: position 441000 at 44100 gives 10000 ms, and a timer call 5 ms later sees
        // 10005. RunOutput subtracts the offset again to get back to clock time for the stamps.
        s.out.offsetMs = double(position) * 1000.0 / s.rate;
        s.out.syncStartMs = now;
    }
    s.follow.lastPosition = position;
    s.follow.hasPosition = true;
    const bool clockGate = record ? (flags & kSyncChaseStarted) != 0 : !(flags & kSyncRecordMode);
    if ((flags & kSyncFollowClock) && (flags & kSyncFollowing) && clockGate) {
        const double scaled = double(d) * std::round(s.follow.ratio * 65536.0) / 65536.0;
        s.follow.accumulatedSamples += scaled;
        // The outside time is the clocks counted plus the time since the last one: 48 clocks at
        // 120 BPM are 1000 ms, and 5 ms later t is 1005.
        const double t = now + double(s.in.clockCount) * s.clockMs - s.in.lastClockMs;
        const double u = s.follow.accumulatedSamples / s.rate * 1000.0;
        Follow(s, t, u);
    }
    const bool mtcGate = record ? (flags & kSyncChaseStarted) != 0
                                : (flags & kSyncOutputRunning) && !(flags & kSyncRecordMode);
    if ((flags & kSyncFollowMtc) && mtcGate) {
        CheckStall(s, now, record ? kSyncChaseStarted : kSyncOutputRunning);
        s.follow.accumulatedSamples += double(d);
        // One correction per complete time code; buffers in between just add their frames. Unlike
        // the clock branch above, these frames are counted without the ratio.
        if (s.in.newTimeCode && (flags & kSyncFollowing) && !s.in.stalled) {
            s.in.newTimeCode = false;
            const double t = now + s.in.chaseMs - s.in.lastQuarterMs;
            const double u = s.follow.accumulatedSamples / s.rate * 1000.0 + s.startMs;
            Follow(s, t, u);
        }
    }
}

}  // namespace

void IO_TrackPlaySync(uint32_t devicePosition, int32_t frames) { TrackSync(false, devicePosition, frames); }
void IO_TrackRecordSync(uint32_t recordPosition) { TrackSync(true, recordPosition, 0); }

double IO_SyncRatio() { return gSync.follow.ratio; }
