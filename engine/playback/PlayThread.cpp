#include "engine/playback/PlayThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "core/CrashGuard.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/UserServices.h"
#include "core/services/AnalysisService.h"
#include "core/services/CommandsService.h"
#include "core/services/EffectsService.h"
#include "core/services/MidiService.h"
#include "core/services/MixerService.h"
#include "core/services/ViewService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "engine/devices/SampleConvert.h"
#include "platform/base/Atomic.h"
#include "platform/base/CellRing.h"
#include "platform/base/Mmio.h"
#include "platform/base/Thread.h"
#include "platform/base/Wake.h"
#include "core/ThreadRoles.h"

float PlaybackLoad = 0.0f;

namespace {

constexpr const char* kModule = "PLAY";

struct PlaybackThreadState {
    // The queue: several device callbacks fill it without a lock; the threads that take
    // entries off take turns under queueLock.
    plat::CellRing<PlaybackQueueEntry, uint32_t(kPlaybackQueueEntries)> queue;
    plat::CriticalSection queueLock;
    plat::WakeEvent work{false, false};
    // Entries queued plus the one in work: zero is "idle".
    plat::WorkCount inHand;
    plat::Thread* thread = nullptr;
    std::atomic<bool> running{false};
    // Set by the render thread itself, read by any thread asking whether it is that one.
    std::atomic<plat::ThreadId> threadId{0};
    uint32_t busySince = 0;
    std::atomic<int32_t> overflowReported{0};
    int32_t quit = 0;
};

PlaybackThreadState& State() {
    static PlaybackThreadState s;
    return s;
}

// thread: device callbacks; lock-free. false when the queue is full.
bool PushQueued(PlaybackThreadState& s, plat::WaveHandle handle, plat::WaveHeader* header) {
    return s.queue.Push({handle, header});
}

// The oldest entry. Caller holds queueLock.
bool PopQueued(PlaybackThreadState& s, plat::WaveHandle* handle, plat::WaveHeader** header) {
    PlaybackQueueEntry e;
    if (!s.queue.Pop(&e)) return false;
    *handle = e.pqe_Handle;
    *header = e.pqe_Header;
    return true;
}

bool TakeQueued(PlaybackThreadState& s, plat::WaveHandle* handle, plat::WaveHeader** header) {
    const PlaybackQueueTurn turn;
    return PopQueued(s, handle, header);
}

// The render thread (core/ThreadRoles.h): fills the play units' buffers; may take the
// program's locks.
void PlaybackThreadProc(void*) {
    const ThreadRoleScope role(ThreadRole::kRender);
    PlaybackThreadState& s = State();
    s.threadId.store(plat::CurrentThreadId(), std::memory_order_relaxed);
    // Effects processed here never wait for a lock: a held one passes its block through.
    SetEffectAudioThread(true);
    // A fault while filling is reported and offered like one of the main thread.
    CrashGuardScope guard(kCrashRolePlayback);
    plat::WaveHandle h = 0;
    plat::WaveHeader* hdr = nullptr;
    for (;;) {
        while (TakeQueued(s, &h, &hdr)) {
            if (hdr) {
                plat::AtomicStore(s.busySince, std::max<uint32_t>(1, EngineTicks()));
                PlayBuf(h, hdr);
                plat::AtomicStore(s.busySince, 0u);
            }
            s.inHand.Done();
        }
        // Every entry is queued before its wake-up is given, so what came after the last look
        // leaves the event set and the wait returns at once.
        s.work.Wait();
        if (plat::AtomicLoad(s.quit)) break;
    }
}

// A header that comes back from a device is ours only when it is one a unit handed out. It is
// looked up before it is read: a late return may name a header its unit has freed.
WaveInstance* InstanceOf(plat::WaveHeader* header) {
    if (!header) return nullptr;
    for (const PlayUnit& u : PlayUnits)
        for (int32_t i = 0; i < kUnitBuffers; ++i)
            if (u.pu_Header[i] == header) {
                auto* wi = reinterpret_cast<WaveInstance*>(header->wh_User);
                return wi && u.pu_Instance[i] == wi ? wi : nullptr;
            }
    return nullptr;
}

void StartRamp(PlayUnit* u, char* data) {
    const int32_t frames = u->pu_BufferBytes / std::max(1, u->pu_Channels * u->pu_BytesPerSample);
    const int32_t n = std::min(frames, u->pu_Rate * 3 / 1000);
    if (n <= 0) return;
    const int32_t ch = u->pu_Channels;
    for (int32_t i = 0; i < n; ++i) {
        const double g = double(i) / n;
        for (int32_t c = 0; c < ch; ++c) {
            const int32_t k = i * ch + c;
            switch (u->pu_SampleFormat) {
            case kFmt16: {
                int16_t* s = reinterpret_cast<int16_t*>(data);
                s[k] = int16_t(s[k] * g);
                break;
            }
            case kFmt24: {
                uint8_t* p = reinterpret_cast<uint8_t*>(data) + 3 * k;
                int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                v = int32_t(v * g);
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
                p[2] = uint8_t(v >> 16);
                break;
            }
            case kFmt32: {
                int32_t* s = reinterpret_cast<int32_t*>(data);
                s[k] = int32_t(s[k] * g);
                break;
            }
            case kFmtFloat: {
                float* s = reinterpret_cast<float*>(data);
                s[k] = float(s[k] * g);
                break;
            }
            default: break;
            }
        }
    }
}

// A group writer on a base device drives the play clock when one of its extra pairs' units
// is the main unit.
bool GroupHasMainExtra(const PlayUnit* u) {
    const AudioDeviceEntry* e = IO_GetMmeOutEntry(u->pu_Device);
    if (!e || !(e->ade_GroupFlags & kAdeGroupBase)) return false;
    for (int32_t k = 0; k < std::clamp(e->ade_PairCount, 0, 3); ++k) {
        const PlayUnit* x = GetPlayUnitForDevice(e->ade_Link + k);
        if (x && x->pu_Main) return true;
    }
    return false;
}

bool IsPreviewKind(int32_t kind) {
    switch (kind) {
    case 3: case 5: case 7: case 8: case 9: case 30: case 31: case 32: case 34: case 36: case 37: case 38: case 39: case 40:
    case 101:
        return true;
    default:
        return false;
    }
}

// A device refused a buffer: the main thread shows the message (at once when this is it).
void ReportDeviceError(int32_t write, int32_t error, const PlayUnit* u) {
    EngineMessage m{};
    m.em_Kind = kEmDeviceError;
    m.em_Code = write;
    m.em_Numbers[0] = error;
    m.em_Numbers[1] = u->pu_Device;
    m.em_Numbers[2] = u->pu_Ring;
    if (plat::IsMainThread())
        ShowEngineDeviceError(m);
    else
        PostEngineMessage(m);
}

// A temporary block (memory type 12) for one refill.
class TempBlock {
public:
    explicit TempBlock(int32_t bytes) : bytes_(bytes), data_(MyGlobalAlloc(bytes, 12)) {}
    ~TempBlock() {
        if (data_) MyGlobalFree(data_, bytes_, 12);
    }
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    void* Data() const { return data_; }

private:
    int32_t bytes_;
    void* data_;
};

// Kind 100: the next part of the sound file, silence after its end. Runs on the main thread
// (these buffers come back through message 957), so the float block may be allocated here.
void FillFromFile(PlayUnit* u) {
    if (u->pu_Ended == 1) u->pu_Ended = 2;
    if (++u->pu_Ring >= u->pu_BufferCount) u->pu_Ring = 0;
    char* dst = u->pu_Buffer[u->pu_Ring];
    std::memset(dst, u->pu_Bits <= 8 ? 128 : 0, size_t(u->pu_BufferBytes));
    auto* file = reinterpret_cast<plat::MmioHandle>(u->pu_File);
    if (u->pu_Source && u->pu_FileBytesLeft > 0) {
        const int32_t got = u->pu_Source->ReadPcm16(reinterpret_cast<int16_t*>(dst), u->pu_BufferBytes);
        if (got < u->pu_BufferBytes) u->pu_FileBytesLeft = 0;
    } else if (file && u->pu_FileBytesLeft > 0) {
        const int32_t n = std::min(u->pu_BufferBytes, u->pu_FileBytesLeft);
        if (u->pu_SourceSampleBytes == 4) {
            const int32_t bytes = 2 * n;
            const TempBlock block(bytes);
            const int32_t got = block.Data() ? plat::MmioRead(file, block.Data(), bytes) : 0;
            if (got > 0)
                ConvertFloatToPcm16(static_cast<const float*>(block.Data()), reinterpret_cast<int16_t*>(dst), got / 4,
                                    u->pu_Dither[0], u->pu_Channels > 1 ? u->pu_Dither[1] : nullptr);
            if (got < bytes) StopRequested = 1;
        } else if (plat::MmioRead(file, dst, n) < n) {
            StopRequested = 1;
        }
        u->pu_FileBytesLeft -= n;
    }
    if (u->pu_FileBytesLeft <= 0) {
        u->pu_FileBytesLeft = 0;
        StopRequested = 1;
    }
    if (StopRequested) u->pu_Ended = 1;
}

} // namespace

int32_t StartPlaybackThread() {
    PlaybackThreadState& s = State();
    if (!s.thread) {
        s.quit = 0;
        s.thread = new (std::nothrow) plat::Thread();
        if (!s.thread || !s.thread->Start(PlaybackThreadProc, nullptr, "playback")) {
            delete s.thread;
            s.thread = nullptr;
            return 0;
        }
        s.thread->SetPriority(IsHighPriorityMode() ? plat::ThreadPriority::Normal : plat::ThreadPriority::High);
        s.running.store(true, std::memory_order_release);
    }
    return 1;
}

void StopPlaybackThread() {
    PlaybackThreadState& s = State();
    if (!s.thread) return;
    s.running.store(false, std::memory_order_release);
    plat::AtomicStore(s.quit, 1);
    s.work.Set();
    s.thread->Join();
    delete s.thread;
    s.thread = nullptr;
    s.threadId.store(0, std::memory_order_relaxed);
    s.work.Reset();
}

bool IsPlaybackThread() {
    return State().thread && plat::CurrentThreadId() == State().threadId.load(std::memory_order_relaxed);
}

uint32_t PlaybackBusySince() { return plat::AtomicLoad(State().busySince); }

bool WaitPlaybackThreadIdle(uint32_t ms) {
    PlaybackThreadState& s = State();
    if (!s.thread) return true;
    return s.inHand.WaitZero(ms);
}

void SignalPlaybackWork() { State().work.Set(); }

PlaybackQueueTurn::PlaybackQueueTurn() { State().queueLock.Enter(); }
PlaybackQueueTurn::~PlaybackQueueTurn() { State().queueLock.Leave(); }

// A wave device's completion, in the driver-callback role: queues without a lock, never waits.
void WomDone_Korava35Callback(plat::WaveHandle handle, plat::WaveHeader* header, int32_t defer) {
    const ThreadRoleScope role(ThreadRole::kDriverCallback);
    WaveInstance* wi = InstanceOf(header);
    if (!wi) return;
    PlayUnit* u = wi->wi_Unit;
    PlaybackThreadState& s = State();
    if (IsPlayUnitSlot(u) && u->pu_Kind == kPuKindProject && s.running.load(std::memory_order_acquire)) {
        // Counted before it is queued, so the thread never reads as idle with it in the queue.
        s.inHand.Add();
        if (PushQueued(s, handle, header)) {
            if (!defer) s.work.Set();
            return;
        }
        s.inHand.Done();
        // Cannot happen while each header is queued once; kept as the report of a fault.
        if (!s.overflowReported.exchange(1, std::memory_order_relaxed))
            DeadLocksDetected("WomDone_Korava35Callback: PlaybackThread does not working, Block Overload", kModule,
                              __LINE__, 0);
        return;
    }
    svc::commands::PostBufferDone(handle, header);
}

void PopPlaybackQueue(plat::WaveHandle* handle, plat::WaveHeader** header) {
    PlaybackThreadState& s = State();
    const PlaybackQueueTurn turn;
    if (PopQueued(s, handle, header)) {
        s.inHand.Done();
    } else {
        *handle = 0;
        *header = nullptr;
    }
}

int32_t PlaybackQueueCount() {
    return int32_t(State().queue.Count());
}

bool AllUnitsEnded(ProjektInfo* pi) {
    for (int32_t i = 0; i < UnitSlotCount(); ++i) {
        const bool counts = PlayMode == 2 ? IsProjectOutputDevice(pi, i) && GetAuxSendIndex(pi, i) == 0
                                          : IsProjectPlayUnit(pi, i);
        // Closed slots have nothing to end (a file unit has no project, so every slot qualifies).
        if (!counts || RenderLoad(PlayUnits[i].pu_State) == kPuClosed) continue;
        if (PlayUnits[i].pu_Ended != 3) return false;
    }
    return true;
}

int32_t SendAuxRound(int32_t index) {
    if (index < 0 || index >= kUnitBuffers) return 0;
    ProjektInfo* pi = PlayProject;
    const int32_t slots = UnitSlotCount();
    for (int32_t i = 0; i < slots; ++i) {
        const PlayUnit& u = PlayUnits[i];
        if (!IsProjectOutputDevice(pi, i) || RenderLoad(u.pu_State) == kPuClosed) continue;
        const WaveInstance* wi = u.pu_Instance[index];
        const bool writes = !(u.pu_Flags & kPuFlagSharedNoWrite) || (u.pu_Flags & kPuFlagSender);
        if (wi && writes && wi->wi_State != 2) return 1;  // not every unit has this buffer back yet
    }
    // The main device's units first: their mix feeds the aux sends.
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < slots; ++i) {
            PlayUnit& u = PlayUnits[i];
            if (!IsProjectOutputDevice(pi, i) || RenderLoad(u.pu_State) == kPuClosed || !u.pu_Header[index]) continue;
            if ((GetAuxSendIndex(pi, i) > 0) != (pass == 1)) continue;
            if (!SendOneBuffer(u.pu_Header[index], 0)) return 0;
        }
    }
    // Members of multichannel groups only filled: their writers send the round.
    if (!IO_IsAsioMode() && !IO_SendMultiChannelBuffers(index)) return 0;
    return 1;
}

void SetEngineThreadPriorities(int32_t raise) {
    PlaybackThreadState& s = State();
    // Under the raised mode the driver's callback carries the deadline; the playback thread
    // steps back to normal. Real-time where the system grants it, else normal, never a failure.
    if (s.thread) s.thread->SetPriority(raise ? plat::ThreadPriority::Normal : plat::ThreadPriority::High);
}

bool IsHighPriorityMode() { return IO_IsAsioHighPriority() != 0; }

namespace {

// The steps of PlayBuf, in their order.

// The returned buffer's instance, or null when the header is none of ours.
WaveInstance* TakeReturnedBuffer(plat::WaveHeader* header) {
    WaveInstance* wi = InstanceOf(header);
    if (!wi) {
        if (header) DeadLocksDetected("No WaveInstance while WomData", kModule, 4668, 0);
        return nullptr;
    }
    if (!IsPlayUnitSlot(wi->wi_Unit)) return nullptr;
    plat::AtomicAdd(wi->wi_Unit->pu_Queued, -1);
    wi->wi_State = 2;
    return wi;
}

// The main unit keeps the play clock: the end of the last returned buffer.
void UpdatePlayClock(PlayUnit* u) {
    const uint32_t t = EngineTicks();
    int64_t pos;
    if (PlaySettings.Flags2 & kFlags2CountPosition) {
        pos = Clock.pc_Position + u->pu_FramesToRead;
    } else {
        plat::WaveTime wt{plat::kTimeSamples, 0};
        IO_WaveOutGetPosition(u, &wt);
        uint32_t low = wt.wt_Value;
        if (wt.wt_Type == plat::kTimeBytes) low /= 4;
        pos = (Clock.pc_Position & 0x7FFFFFFF00000000LL) | low;
    }
    if (Clock.pc_Position > 120) {
        if (pos < Clock.pc_Position) pos = Clock.pc_Position + u->pu_FramesToRead;
        if (u->pu_Project) Clock.pc_Rate = u->pu_Project->pi_Rate;
        Clock.pc_Position = pos;
        Clock.pc_PositionMs = Clock.pc_Rate > 0 ? double(pos) * 1000.0 / Clock.pc_Rate : 0;
        Clock.pc_LastBufferTick = t;
    } else {
        Clock.pc_Position = pos;
        Clock.pc_PositionMs = Clock.pc_Rate > 0 ? double(pos) * 1000.0 / Clock.pc_Rate : 0;
    }
    Clock.pc_PrevPosition = pos;
    Clock.pc_LastUpdateTick = t;
}

// Every 16000 frames played the MIDI engine's clock is told where the audio is.
void FollowMidiClock() {
    static int64_t last = 0;  // the playback thread's
    if (Clock.pc_Position < last) last = 0;  // a new playback
    if (Clock.pc_Position - last < 16000) return;
    last = Clock.pc_Position;
    svc::midi::SyncMidiToAudio(int32_t(Clock.pc_PositionMs));
}

bool Scrubbing(ProjektInfo* pi) { return pi && svc::view::IsScrubbing(pi); }

// While scrubbing nothing ends; the main unit's speed follows the mouse, unless a cursor key jogs.
void ApplyScrubbing(PlayUnit* u, WaveInstance* wi, bool main) {
    wi->wi_End = 0;
    u->pu_Ended = 0;
    ScrubInput in{};
    if (!main || ScrubKeys.sk_KeyHeld || !svc::view::GetScrubInput(u, &in)) return;
    in.si_Mode = PlaySettings.ScrubbingMode;
    in.si_ScrubSpeed = PlaySettings.ScrubbingSpeed;
    in.si_Speed0 = GetPlaybackSpeed();
    const ScrubResult r = ScrubSpeedLaw(in);
    if (r.sr_SetReadPos) u->pu_ReadPos = r.sr_ReadPos;
    if (r.sr_Speed != in.si_Speed0) {
        SetPlaybackSpeed(r.sr_Speed);
        AdvanceUnitSpeed(u);
    }
}

// The last buffer of every unit is back: the main frame stops playback.
void DetectPlaybackEnd(PlayUnit* u, WaveInstance* wi, ProjektInfo* pi) {
    if (!wi->wi_End) return;
    u->pu_Ended = 3;
    if (!AllUnitsEnded(pi)) return;
    StopRequested = 1;
    PostPlaybackStop(kEmCommand, kEmCmdPlaybackEnded);
}

void CheckEscape(PlayUnit* u, ProjektInfo* pi) {
    if (StopRequested || !svc::commands::EscapeHeld()) return;
    StopRequested = 1;
    RenderStore(u->pu_PlayPos, -1);
    MySpaceState = 0;
    if (pi && pi->pi_Kind == kProjektVip && (PlaySettings.Flags & 0x20C)) {
        // Recording runs with this playback: the project window's Stop ends both.
        PostPlaybackStop(kEmCommand, kEmCmdStopWithRecording);
    } else if (IsPlaybackThread()) {
        // The stop resets devices, draws the cursor and ends the master recording: work
        // for the main thread, reached like the end of playback. Nothing is refilled
        // meanwhile.
        PostPlaybackStop(kEmEscapeStop, kEmCmdPlaybackEnded);
    } else {
        StopPlaybackCore(pi, 0);
        DeadLocksDetected("WomDoneKernel force Playback Stop for Escape", kModule, __LINE__, 0);
    }
}

// The buffer goes out again; then the buffer count and the speed for the status bar.
bool RefillBuffer(PlayUnit* u, WaveInstance* wi, plat::WaveHeader* header, bool main, bool group) {
    int32_t refilled;
    if (PlayMode == 2)
        refilled = SendAuxRound(wi->wi_Index);
    else if (group)
        refilled = IO_FillMultiChannelGroup(u, header, 0);
    else
        refilled = SendOneBuffer(header, 0);
    if (!refilled) {
        // Nothing comes back from this unit any more: the main frame ends the playback.
        StopRequested = 1;
        PostPlaybackStop(kEmCommand, kEmCmdPlaybackEnded);
        return false;
    }
    int32_t done = 1;
    for (int32_t i = 0; i < u->pu_BufferCount; ++i)
        if (u->pu_Header[i] && (u->pu_Header[i]->wh_Flags & plat::kWhdrDone) && u->pu_Header[i] != header) ++done;
    bool underrun = false;
    if (done >= u->pu_BufferCount && !Scrubbing(u->pu_Project)) {
        ++u->pu_Underruns;
        underrun = true;
    }
    if (((main && done != u->pu_ShownDone) || underrun) && !StopRequested) {
        u->pu_MaxDone = std::max(u->pu_MaxDone, done);
        PostEngineNumbers(kEmBufferCount, kStatusBuffers, done, u->pu_BufferCount, u->pu_MaxDone, u->pu_Underruns);
    }
    u->pu_ShownDone = done;
    if (main) {
        const double speed = GetUnitSpeed(u);
        if (speed != 1.0 || UnitSpeedChanged(u)) {
            EngineMessage m{};
            m.em_Kind = kEmPlaySpeed;
            m.em_Code = kStatusSpeed;
            m.em_Value = speed;
            PostEngineMessage(m);
        }
    }
    return true;
}

// Busy time per buffer time, over at least 300 ms of buffers. The main unit publishes it for
// the load throttles whether or not the statistics are shown; showing is the settings' choice.
void UpdateLoadStatistics(PlayUnit* u, ProjektInfo* pi, bool main, bool show) {
    const uint32_t now = EngineTicks();
    if (u->pu_BusyEnd == 0) {
        u->pu_BusyEnd = now;
        return;
    }
    u->pu_BusyEnd = now;
    u->pu_StatCount += 1;
    u->pu_StatBusy += int32_t(now - u->pu_BusyStart);
    if (u->pu_Ring != 0 || int64_t(u->pu_StatCount) * u->pu_BufferMs <= 300) return;
    u->pu_Load = float(u->pu_StatBusy) / float(std::max(1, u->pu_BufferMs * u->pu_StatCount));
    u->pu_StatCount = u->pu_StatBusy = 0;
    if (!main) return;
    float load = u->pu_Load;
    const char* label = "DSP";
    if (PlayMode != 0) {
        load = 0;
        for (int32_t i = 0; i < UnitSlotCount(); ++i)
            if (PlayMode == 2 ? IsProjectOutputDevice(pi, i) : IsProjectPlayUnit(pi, i)) load += PlayUnits[i].pu_Load;
        label = PlayMode == 2 ? "ADSP" : "MDSP";
    }
    RenderStore(PlaybackLoad, load * 100.0f);
    if (!show) return;
    EngineMessage m{};
    m.em_Kind = kEmLoad;
    m.em_Code = kStatusLoad;
    m.em_Value = load * 100.0;
    m.em_Numbers[0] = load > 1.0f && u->pu_Underruns ? kEmStrOverloaded : 0;
    std::memcpy(m.em_Text, label, std::strlen(label) + 1);
    PostEngineMessage(m);
}

} // namespace

int32_t PlayBuf(plat::WaveHandle /*handle*/, plat::WaveHeader* header) {
    PlayBufferLockGuard guard(1);
    WaveInstance* wi = TakeReturnedBuffer(header);
    if (!wi) return 1;
    PlayUnit* u = wi->wi_Unit;
    const bool group = (u->pu_Flags & kPuFlagSender) && !IO_IsAsioMode();
    if (group) IO_ReturnMultiChannelBuffer(u, wi->wi_Index);
    // The main thread stops or resets the unit without this lock (RenderStore).
    const int32_t state = RenderLoad(u->pu_State);
    if (state == kPuStopping || state == kPuReset) return 1;
    if (!PlaybackRunning.load(std::memory_order_relaxed)) return 1;
    const bool main = u->pu_Main != 0 || (group && GroupHasMainExtra(u));
    if (main) {
        UpdatePlayClock(u);
        FollowMidiClock();
    }
    u->pu_BusyStart = EngineTicks();
    RenderStore(u->pu_PlayPos, wi->wi_EndPos);
    AdvanceUnitSpeed(u);
    ProjektInfo* pi = u->pu_Project;
    if (Scrubbing(pi)) ApplyScrubbing(u, wi, main);
    DetectPlaybackEnd(u, wi, pi);
    CheckEscape(u, pi);
    if (StopRequested || !PlaybackRunning.load(std::memory_order_relaxed))
        RenderStore(u->pu_PlayPos, -1);
    else if (!RefillBuffer(u, wi, header, main, group))
        return 0;
    UpdateLoadStatistics(u, pi, main, (PlaySettings.Flags & kFlagsLoadStatistics) != 0);
    if (JogHold) SetPlaybackSpeed(0);
    return 1;
}

int32_t SendOneBuffer(plat::WaveHeader* header, int32_t startRamp) {
    WaveInstance* wi = header ? reinterpret_cast<WaveInstance*>(header->wh_User) : nullptr;
    if (!wi) {
        DeadLocksDetected("No WaveInstance in SendOneBuffer", kModule, 3885, 0);
        return 1;
    }
    PlayUnit* u = wi->wi_Unit;
    if (!u) {
        DeadLocksDetected("No PU in SendOneBuffer", kModule, 3880, 0);
        return 1;
    }
    wi->wi_Header = header;
    header->wh_Data = wi->wi_Data;
    header->wh_BufferLength = uint32_t(u->pu_BufferBytes);
    ProjektInfo* pi = u->pu_Project;
    if (pi) {
        int32_t changed = 0;
        if (!UpdatePlayUnitRange(u, &changed)) {
            StopRequested = 1;
            return 0;
        }
        if (changed) Clock.pc_LoopStart = u->pu_RangeStart;
    }
    if (u->pu_Kind == kPuKindProject) {
        if (u->pu_Ended == 1) u->pu_Ended = 2;
        if (!StopRequested) {
            const int32_t from = GetPlayUnitFillPosition(u);
            svc::analysis::MarkAnalyzerBuffer(u, wi->wi_Index);
            if (!FillPlayUnitBuffer(u, 1, wi->wi_Index, 0, 0)) {
                // Nothing stale or half-filled goes to the device.
                StopRequested = 1;
                return 0;
            }
            // Every unit: the analyzers take the main one's or the chosen output's.
            svc::analysis::FeedPlaybackAnalyzers(u, u->pu_Buffer[u->pu_Ring], u->pu_Frames, -1, from);
            if (u->pu_Main) {
                Clock.pc_Frames += u->pu_Frames;
                Clock.pc_FramesMs = u->pu_Rate > 0 ? double(Clock.pc_Frames) * 1000.0 / u->pu_Rate : 0;
            }
            u->pu_FramesSent += u->pu_Frames;
        }
    } else if (u->pu_Kind == kPuKindFile) {
        FillFromFile(u);
    } else if (IsPreviewKind(u->pu_Kind)) {
        if (++u->pu_Ring >= u->pu_BufferCount) u->pu_Ring = 0;
        svc::effects::FillPreviewBuffer(u);
    }
    int32_t pos = GetPlayUnitFillPosition(u);
    if (u->pu_Kind != kPuKindProject) {
        pos = u->pu_ReadPos;
        if (!PreviewsNotFollowed) {
            u->pu_Main = 1;
            QueuePlayPositions(u, pos, u->pu_Frames);
        }
    }
    if (startRamp && !PlaySettings.NoPlayStartStopFades && u->pu_BytesPerSample > 1)
        StartRamp(u, u->pu_Buffer[u->pu_Ring]);
    if (pi) {
        int32_t a = 0, b = 0;
        MarkedRangeOf(u, &a, &b);
        if (a == b)
            pos = std::min(pos, pi->pi_Length);
        else if (!(u->pu_PlayMode & (kPlayFromCutEnd | kPlayOverCut)))
            pos = std::min(pos, std::max(a, b));
    }
    wi->wi_EndPos = pos;
    if (pi && u->pu_Kind == kPuKindProject) svc::mixer::PlayBufferHook(pi, pos);
    if (StopRequested) {
        PlaybackRunning = 0;
        MySpaceState = 0;
        wi->wi_End = 1;
    } else {
        wi->wi_End = 0;
    }
    if (u->pu_Ended == 2) wi->wi_End = 1;
    // The ring buffer just filled goes out with this header.
    header->wh_Data = u->pu_Buffer[u->pu_Ring];
    wi->wi_Data = u->pu_Buffer[u->pu_Ring];
    wi->wi_State = 1;
    if (u->pu_Flags & kPuFlagSharedNoWrite) return 1;
    if (!u->pu_Handle) return 1;
    if (!(header->wh_Flags & plat::kWhdrPrepared)) {
        int32_t r = IO_WaveOutPrepareHeader(u, u->pu_Handle, header);
        if (r != plat::kWaveOk) r = IO_WaveOutPrepareHeader(u, u->pu_Handle, header);
        if (r != plat::kWaveOk) {
            ReportDeviceError(0, r, u);
            return 0;
        }
    }
    plat::AtomicAdd(u->pu_Queued, 1);
    int32_t r = IO_WaveOutWrite(u, u->pu_Handle, header);
    if (r != plat::kWaveOk) r = IO_WaveOutWrite(u, u->pu_Handle, header);
    if (r != plat::kWaveOk) {
        plat::AtomicAdd(u->pu_Queued, -1);
        IO_WaveOutUnprepareHeader(u, u->pu_Handle, header);
        ReportDeviceError(1, r, u);
        return 0;
    }
    return 1;
}
