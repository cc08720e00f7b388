// The low-latency host: driver open and close, static data, buffers, positions, the play
// queues of the units it serves and the driver callbacks.
#include "engine/devices/AsioHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "AudioEffects/AudioEffect.h"
#include "core/ErrorLog.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/MidiService.h"
#include "core/services/MixerService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "engine/devices/AsioCallback.h"
#include "engine/devices/AsioConvert.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/RecordFill.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/Thread.h"
#include "platform/base/Wake.h"
#include "core/ThreadRoles.h"
#include "core/ProgramState.h"
#include "core/RenderWords.h"


// Runs the audio driver from open to close and feeds it played data. Opening reads the driver's
// properties, creates buffers for the active channel pairs, prepares working storage and starts
// the driver; each buffer switch then takes the device lock, updates the position, honours an
// asked start and hands the buffer to AsioBufferBody. Play units pass data through small ring
// queues whose head is advanced by the callback and whose tail is advanced by queueing threads.
// Starts chased to a sync input go through a separate atomic state that the callback completes at
// a buffer boundary. AsioHost is the state shared by all of this.
AsioHostState AsioHost = {};
// Set before the buffers are created and the driver starts, because the callback uses it; cleared
// under the device lock on close. A non-null value alone does not mean the driver runs, ah_Running
// says that.
plat::AsioDriver* AsioDriverObject = nullptr;
// These lists outlive a close, so a reopened driver gets the same pairs.
AsioPairList AsioPlayPairs = {}, AsioRecordPairs = {};
int32_t AsioMonitoring = 0;
// Called with the device lock held. A replacement has to answer ah_FadeOut and call
// IO_AsioSignalStop, or each stop with a fade waits its full 500 ms.
void (*AsioBufferBody)(int32_t index, int32_t directProcess) = IO_AsioDefaultBufferBody;

namespace {

// Set by the callback when its fade has ended: lock-free, so the callback never waits to say so.
plat::WakeEvent gStopEvent{true, false};
// Set by a crash: nothing but silence leaves the callback (a lock-free word, so the signal
// handler may set it).
std::atomic<int32_t> gCrashSilenced{0};
// The chased start (IO_ArmPendingStart): the state and the frame the sync input asked from.
std::atomic<int32_t> gDriverStart{kDriverStartIdle};
// Holds the earliest allowed frame while a start is asked, then the frame at which the callback
// really began.
std::atomic<int64_t> gDriverStartFrame{0};
// The kDriverStart bits to start. Stored before the armed state is released, so whoever sees that
// state also sees the bits.
std::atomic<uint32_t> gDriverStartWhat{0};
// Stays set after the start has been taken, until IO_ArmPendingStart(0) clears it.
std::atomic<bool> gDriverRecordStarted{false};

int32_t IniInt(const char* section, const char* key, int32_t def) {
    return svc::settings::IniGetInt(section, key, def);
}


void SplitPosition(int64_t p, uint32_t* hi, uint32_t* lo) {
    *hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
    *lo = static_cast<uint32_t>(static_cast<uint64_t>(p));
}

// Fills an empty list with the first pairs, four at most; a list that already has entries is kept
// as it is. Ten channels give pairs 0 to 3, and an odd last channel belongs to no pair.
void BuildPairs(AsioPairList* list, int32_t channels) {
    const int32_t pairs = std::min(channels / 2, kAsioMaxPairs);
    if (list->apl_Count > 0) return;
    list->apl_Count = std::min(4, pairs);
    for (int32_t p = 0; p < list->apl_Count; ++p) list->apl_Pair[p] = p;
}
// The count is clamped so that a bad stored value cannot read past the array.
bool PairActive(const AsioPairList& list, int32_t pair) {
    for (int32_t i = 0; i < std::clamp(list.apl_Count, 0, kAsioMaxPairs); ++i)
        if (list.apl_Pair[i] == pair) return true;
    return false;
}

// 0 on success; -1 after ten failed channel queries, -2 buffer sizes, -3 rate, -5/-6 rate reset.
int32_t ReadStaticData(plat::AsioDriver* d) {
    // Just the channel query is repeated; a failure in a later step returns at once with its own
    // code.
    for (int32_t attempt = 0; attempt < 10; ++attempt) {
        if (d->GetChannels(&AsioHost.ah_Inputs, &AsioHost.ah_Outputs) != plat::kAsioOk) continue;
        AsioHost.ah_Inputs = std::clamp(AsioHost.ah_Inputs, 0, 1 << 16);
        AsioHost.ah_Outputs = std::clamp(AsioHost.ah_Outputs, 0, 1 << 16);
        if (d->GetBufferSize(&AsioHost.ah_MinSize, &AsioHost.ah_MaxSize, &AsioHost.ah_PreferredSize,
                             &AsioHost.ah_Granularity) != plat::kAsioOk)
            return -2;
        if (d->GetSampleRate(&AsioHost.ah_SampleRate) != plat::kAsioOk) return -3;
        // Written as a negated range so that NaN fails as well. A rate of 192000 also lands here
        // and is set to 44100.
        if (!(AsioHost.ah_SampleRate > 0 && AsioHost.ah_SampleRate <= 96000)) {
            if (d->SetSampleRate(44100) != plat::kAsioOk) return -5;
            // Read back because the stored rate must be what the driver reports, not what was
            // requested.
            if (d->GetSampleRate(&AsioHost.ah_SampleRate) != plat::kAsioOk) return -6;
        }
        // Calling it once here finds out whether the driver supports the notice; the callback then
        // sends it after each buffer body.
        AsioHost.ah_PostOutput = d->OutputReady() == plat::kAsioOk;
        return 0;
    }
    return -1;
}

// Inputs are entered before outputs, so entries from ah_InputBuffers on are outputs.
// SilenceOutputs relies on this order. Returns the driver's error code, and the caller disposes of
// the buffers on failure.
int32_t CreateBuffers(plat::AsioDriver* d) {
    BuildPairs(&AsioRecordPairs, AsioHost.ah_Inputs);
    BuildPairs(&AsioPlayPairs, AsioHost.ah_Outputs);
    int32_t n = 0;
    AsioHost.ah_InputBuffers = AsioHost.ah_OutputBuffers = 0;
    // Channel i belongs to pair i / 2, so channels 4 and 5 are created when pair 2 is listed.
    for (int32_t i = 0; i < std::min(AsioHost.ah_Inputs, kAsioMaxChannels); ++i)
        if (PairActive(AsioRecordPairs, i / 2)) {
            AsioHost.ah_BufferInfo[n] = {1, i, {nullptr, nullptr}};
            ++n;
            ++AsioHost.ah_InputBuffers;
        }
    for (int32_t i = 0; i < std::min(AsioHost.ah_Outputs, kAsioMaxChannels); ++i)
        if (PairActive(AsioPlayPairs, i / 2)) {
            AsioHost.ah_BufferInfo[n] = {0, i, {nullptr, nullptr}};
            ++n;
            ++AsioHost.ah_OutputBuffers;
        }
    // Static because the driver keeps using the table after this call returns.
    static plat::AsioCallbacks callbacks;
    callbacks = {};
    callbacks.ac_BufferSwitch = IO_AsioBufferSwitch;
    callbacks.ac_SampleRateChanged = [](void*, double) {};
    callbacks.ac_Message = IO_AsioMessage;
    callbacks.ac_BufferSwitchTimeInfo = IO_AsioBufferSwitchTimeInfo;
    AsioHost.ah_BufferSize = AsioHost.ah_PreferredSize;
    int32_t r = d->CreateBuffers(AsioHost.ah_BufferInfo, n, AsioHost.ah_BufferSize, &callbacks);
    if (r != plat::kAsioOk) return r;
    // Sample types are needed per created buffer, so ah_ChannelInfo uses the same index as
    // ah_BufferInfo.
    for (int32_t i = 0; i < n; ++i) {
        plat::AsioChannelInfo& ci = AsioHost.ah_ChannelInfo[i];
        ci = {};
        ci.aci_Channel = AsioHost.ah_BufferInfo[i].abi_Channel;
        ci.aci_IsInput = AsioHost.ah_BufferInfo[i].abi_IsInput;
        r = d->GetChannelInfo(&ci);
        if (r != plat::kAsioOk) return r;
    }
    // Asked last, since a driver's latencies depend on the buffer size just set.
    return d->GetLatencies(&AsioHost.ah_InputLatency, &AsioHost.ah_OutputLatency);
}

// Types other than 16-bit and packed 24-bit report 32, floats and shifted types included.
int32_t BitsOfType(int32_t type) {
    if (type == 0 || type == 16) return 16;
    if (type == 1 || type == 17) return 24;
    return 32;
}

// Other threads hold the device lock only for short steps; the driver's thread tries for a
// while (about 2 ms) and then gives the buffer up rather than blocking.
bool EnterLockForCallback() {
    for (int32_t i = 0; i < 400; ++i) {
        if (IO_TryEnterDeviceLock()) return true;
        std::this_thread::yield();
    }
    return false;
}

// Zero bytes mean silence in each supported type, MSB or LSB, so no conversion is needed. Channels
// of unsupported type are left alone because their size is unknown. The lowest bit of index picks
// the half of the double buffer.
void SilenceOutputs(int32_t index) {
    for (int32_t i = AsioHost.ah_InputBuffers; i < AsioHost.ah_InputBuffers + AsioHost.ah_OutputBuffers; ++i) {
        const int32_t bytes = IO_AsioSampleBytes(AsioHost.ah_ChannelInfo[i].aci_SampleType);
        if (bytes && AsioHost.ah_BufferInfo[i].abi_Buffers[index & 1])
            std::memset(AsioHost.ah_BufferInfo[i].abi_Buffers[index & 1], 0,
                        static_cast<size_t>(AsioHost.ah_BufferSize) * bytes);
    }
}

// Queueing threads take turns here; the callback, which only reads the queue's tail, never does.
plat::CriticalSection gQueueing;
// Scoped hold of gQueueing. A thread that needs the device lock too must take that one first, as
// IO_AsioFlushPlayQueue does, or two threads could wait for each other.
struct QueueingTurn {
    QueueingTurn() {
        NoteBlockingLockEntry();
        gQueueing.Enter();
    }
    ~QueueingTurn() { gQueueing.Leave(); }
    QueueingTurn(const QueueingTurn&) = delete;
    QueueingTurn& operator=(const QueueingTurn&) = delete;
};

// The counters are plain words shared between the callback and queueing threads, so the other
// side's counter is read through RenderTake.
uint32_t QueueCounter(const uint32_t& v) { return RenderTake(v); }

// The buffer at the head of a unit's play queue, or -1. thread: audio.
int32_t QueueHead(const PlayUnit* u) {
    // Head and tail count upwards and are reduced to a slot only on access. Equal counters mean
    // empty, so a full queue differs from an empty one without a spare slot.
    const uint32_t head = QueueCounter(u->pu_AsioHead);
    if (head == QueueCounter(u->pu_AsioTail)) return -1;
    return u->pu_AsioQueue[head % kUnitBuffers];
}

void InstallBoostDriver(int32_t) {
    // Linux has no kernel boost service; real-time scheduling is asked for by the threads.
}

} // namespace

// ---------------------------------------------------------------------------------------
int32_t IO_OpenAsioDriver(int32_t controlPanel, int32_t report) {
    // On a running driver this call acts as a switch: it closes the driver and, unless the control
    // panel was asked for, stops there with 0. IO_RestartAsioDriver therefore closes first and
    // opens afterwards.
    if (AsioHost.ah_Running) {
        IO_CloseAsioDriver();
        if (!controlPanel) return 0;
        plat::SleepMs(200);
    }
    const char* name = IoSettings.AsioDriverName;
    if (!name[0] || !std::strcmp(name, "None")) return 0;
    AsioHost.ah_ErrorMessage[0] = 0;
    // A crash mark from earlier would keep the new driver silent.
    gCrashSilenced.store(0, std::memory_order_relaxed);
    AsioHost.ah_LastCallbackMs = 0;
    // Keeps the watchdog quiet until the new driver has delivered its first buffer.
    AsioHost.ah_CallbackSeen = 0;
    AsioHost.ah_Opening = 1;
    AsioHost.ah_AsioVersion = 2;
    plat::AsioDriver* d = plat::AsioLoadDriver(name);
    // Exit is owed only after a successful Init; the failure path below uses this to decide.
    bool initialised = false;
    if (d && d->Init(AsioHost.ah_SysRef)) {
        initialised = true;
        d->GetDriverName(AsioHost.ah_DriverName);
        AsioHost.ah_DriverVersion = d->GetDriverVersion();
        if (controlPanel) {
            if (d->ControlPanel() != plat::kAsioOk) {
                char text[128];
                std::snprintf(text, sizeof text, "No ASIO Control Panel for %s available !", name);
                ShowMessage(text, 0);
            }
            // The control panel needs no buffers and no start, so the driver is released again and
            // stays closed although the answer is 1.
            d->Exit();
            plat::AsioUnloadDriver(d);
            AsioHost.ah_Opening = 0;
            return 1;
        }
        AsioHost.ah_TotalSamples = 0;
        RenderPublish(AsioHost.ah_SamplePosition, int64_t(0));  // a new driver counts from 0
        if (ReadStaticData(d) == 0) {
            AsioDriverObject = d;
            const int32_t made = CreateBuffers(d);
            AsioHost.ah_LostBuffers = 0;
            RenderPublish(AsioHost.ah_LockMisses, 0);
            if (made == plat::kAsioOk) {
                // Both allocations must precede Start, since the callback may not allocate. Their
                // results are not checked: without scratch the dither falls back to table noise,
                // and without callback storage the body plays silence.
                IO_PrepareAsioScratch(AsioHost.ah_BufferSize);
                IO_PrepareAsioCallback(AsioHost.ah_BufferSize, AsioHost.ah_InputBuffers, AsioHost.ah_OutputBuffers);
            }
            if (made == plat::kAsioOk && d->Start() == plat::kAsioOk) {
                // Set after Start has succeeded, so the first buffer switches may arrive while
                // this is still 0.
                AsioHost.ah_Running = 1;
                IO_SetAudioThreadPriorities(1);
                svc::mixer::ClampTrackDevices(AsioHost.ah_Outputs / 2, AsioHost.ah_Inputs / 2);
                AsioMonitoring = (IoSettings.Flags4 & kFlags4AsioMonitor) ? 1 : 0;
                AsioHost.ah_Opening = 0;
                // Monitoring starts with the driver, not only at the mixer's next change.
                if (AsioMonitoring) IO_UpdateAsioMonitorMatrix(svc::mixer::GetMixerProject(), 1);
                return 1;
            }
            // Reached when creating the buffers or starting failed. The failed driver must not
            // stay reachable through AsioDriverObject.
            d->DisposeBuffers();
            AsioDriverObject = nullptr;
        }
    }
    if (d) {
        // The text has to be fetched while the driver is still loaded, before Exit and the unload.
        d->GetErrorMessage(AsioHost.ah_ErrorMessage);
        if (initialised) d->Exit();
        plat::AsioUnloadDriver(d);
    }
    AsioHost.ah_Opening = 0;
    if (report) {
        char text[256];
        std::snprintf(text, sizeof text, "%s loading failed.\n\n%s", name, AsioHost.ah_ErrorMessage);
        ShowMessage(text, 0);
    }
    return 0;
}

// Takes the driver down in the order stop, dispose, exit, unload. Returns 0 and does nothing when
// no driver runs.
int32_t IO_CloseAsioDriver() {
    if (!AsioHost.ah_Running || !AsioDriverObject) return 0;
    IO_ClearAsioMonitorMatrix();
    AsioMonitoring = 0;
    // Gives a callback in progress up to 100 x 10 ms = 1 s to finish, then goes on regardless.
    for (int32_t i = 0; i < 100 && RenderTake(AsioHost.ah_InCallback); ++i) plat::SleepMs(10);
    plat::AsioDriver* d = AsioDriverObject;
    d->Stop();
    d->DisposeBuffers();
    d->Exit();
    {
        // Threads that hold the device lock see either the whole running state or the whole closed
        // one.
        DeviceLockGuard lock;
        AsioDriverObject = nullptr;
        AsioHost.ah_Running = 0;
        AsioHost.ah_PlayOn = AsioHost.ah_RecordOn = 0;
        AsioHost.ah_InputBuffers = AsioHost.ah_OutputBuffers = 0;
    }
    plat::AsioUnloadDriver(d);
    IO_SetAudioThreadPriorities(0);
    return 1;
}

void IO_CrashCloseAsioDriver() {
    // Set first, so the callback turns silent whichever thread crashed. The full close takes locks
    // and sleeps and is left to the main thread; on another thread the driver keeps running in
    // silence.
    gCrashSilenced.store(1, std::memory_order_relaxed);
    if (plat::IsMainThread()) IO_CloseAsioDriver();
}

// A driver that was not running stays closed, and the answer is then the 0 of the close.
int32_t IO_RestartAsioDriver() {
    const bool was = AsioHost.ah_Running != 0;
    int32_t r = IO_CloseAsioDriver();
    if (was) r = IO_OpenAsioDriver(0, 1);
    return r;
}

// Makes sure a driver runs, opening one if needed. With leaveFlag a failure is shown to the user
// and the program leaves driver mode and monitoring; without it the call fails quietly and changes
// no settings.
int32_t IO_CheckInputPath(int32_t leaveFlag) {
    if (AsioHost.ah_Running) return 1;
    if (IO_OpenAsioDriver(0, leaveFlag)) return 1;
    if (leaveFlag) {
        IoSettings.Flags4 &= ~kFlags4AsioMonitor;
        AsioMonitoring = 0;
        IO_RestoreBufferSizes();
    }
    return 0;
}

// Answers 0 just when it had to restart the driver. A driver that has not delivered a buffer yet
// is not judged.
int32_t IO_CheckAsioWatchdog() {
    if (!AsioHost.ah_Running || !AsioHost.ah_CallbackSeen) return 1;
    // Unsigned subtraction survives the wrap of the tick counter: a last call at 0xFFFFFFF0 and a
    // tick of 0x10 give 32 ms.
    const uint32_t age = plat::TickCount() - RenderTake(AsioHost.ah_LastCallbackMs);
    if (age <= 2000) return 1;
    char line[96];
    std::snprintf(line, sizeof line, "Restart ASIO Loop - Last ASIO Call since %d ms", static_cast<int32_t>(age));
    WriteErrorLog(line, 0);
    IO_CloseAsioDriver();
    // Reopens without a report, so a failed restart does not raise a message box.
    IO_OpenAsioDriver(0, 0);
    return 0;
}

void IO_RestoreBufferSizes() {
    // An open path dialog keeps the buffer sizes as they are, but the mode flag at the end is
    // cleared in both cases.
    if (!(svc::dialogs::IsPathDialogOpen())) {
        // A missing backup falls back to the value in use. IoSettings receives the stored sizes
        // unclamped, PlaySettings the clamped ones.
        IoSettings.StudioBuffer = IniInt("SystemDialog", "BufferSizeBackup0", PlaySettings.StudioBuffer);
        IoSettings.RealTimeBufferSize = IniInt("SystemDialog", "BufferSizeBackup2", PlaySettings.RealTimeBufferSize);
        IoSettings.TestBuffer = IniInt("SystemDialog", "BufferSizeBackup4", PlaySettings.TestBuffer);
        IoSettings.BufferNumber = std::clamp(IniInt("SystemDialog", "BufferSizeBackup6", PlaySettings.BufferNumber), 1, 10);
        PlaySettings.StudioBuffer = std::clamp(IoSettings.StudioBuffer, kMinBufferFrames, kMaxBufferFrames);
        PlaySettings.RealTimeBufferSize = std::clamp(IoSettings.RealTimeBufferSize, kMinBufferFrames, kMaxBufferFrames);
        PlaySettings.TestBuffer = std::clamp(IoSettings.TestBuffer, kMinBufferFrames, kMaxBufferFrames);
        PlaySettings.BufferNumber = IoSettings.BufferNumber;
    }
    IoSettings.Flags4 &= ~kFlags4AsioMode;
}

void IO_SetAudioThreadPriorities(int32_t raise) {
    // Asks the next callback that is not on the main thread for its one-time boost step.
    AsioHost.ah_BoostPending = 1;
    const bool raised = raise && (IoSettings.Flags4 & kFlags4AsioPriority);
    SetEngineThreadPriorities(raised ? 1 : 0);
    // The wave input thread is stopped whenever the driver takes over, even if the priority flag
    // is off.
    if (raise && IO_WaveInThreadRunning()) IO_StopWaveInThread();
}

// Closing does not reset the buffer size or the sample rate, so both getters keep the last
// driver's values.
int32_t IO_GetAsioBufferSize() { return AsioHost.ah_BufferSize; }
int32_t IO_GetAsioSampleRate() { return static_cast<int32_t>(AsioHost.ah_SampleRate); }

// The first created input channel speaks for all inputs; 32 is the answer when there is none. The
// output version below works alike.
int32_t IO_GetAsioInputBits() {
    for (int32_t i = 0; i < AsioHost.ah_InputBuffers + AsioHost.ah_OutputBuffers; ++i)
        if (AsioHost.ah_ChannelInfo[i].aci_IsInput) return BitsOfType(AsioHost.ah_ChannelInfo[i].aci_SampleType);
    return 32;
}
int32_t IO_GetAsioOutputBits() {
    for (int32_t i = 0; i < AsioHost.ah_InputBuffers + AsioHost.ah_OutputBuffers; ++i)
        if (!AsioHost.ah_ChannelInfo[i].aci_IsInput) return BitsOfType(AsioHost.ah_ChannelInfo[i].aci_SampleType);
    return 32;
}

// The position moves in steps, once per buffer switch with a valid stamp, and stands still in
// between.
int64_t IO_GetAsioSamplePosition64() { return RenderTake(AsioHost.ah_SamplePosition); }
void IO_GetAsioSamplePosition(uint32_t* hi, uint32_t* lo) { SplitPosition(IO_GetAsioSamplePosition64(), hi, lo); }
// One buffer after the last stamp: position 1024 with a size of 256 gives 1280.
void IO_GetAsioPositionAhead(uint32_t* hi, uint32_t* lo) {
    SplitPosition(IO_GetAsioSamplePosition64() + AsioHost.ah_BufferSize, hi, lo);
}
void IO_GetAsioPositionBehind(uint32_t* hi, uint32_t* lo) {
    SplitPosition(IO_GetAsioSamplePosition64() - AsioHost.ah_BufferSize, hi, lo);
}
uint32_t IO_GetLastAsioCallbackTime() { return RenderTake(AsioHost.ah_LastCallbackMs); }
int32_t IO_IsAsioHighPriority() { return AsioHost.ah_Running && (IoSettings.Flags4 & kFlags4AsioPriority) ? 1 : 0; }

// ---------------------------------------------------------------------------------------
void IO_AsioQueuePlayBuffer(PlayUnit* unit, int32_t index) {
    // Rejects slots without a header, since the flags written below live in it.
    if (!unit || index < 0 || index >= kUnitBuffers || !unit->pu_Header[index]) return;
    QueueingTurn turn;
    const uint32_t tail = unit->pu_AsioTail;
    // The unsigned difference is the number of queued buffers and stays right when the counters
    // wrap.
    if (tail - QueueCounter(unit->pu_AsioHead) >= uint32_t(kUnitBuffers)) return;  // each buffer is queued once
    plat::WaveHeader* h = unit->pu_Header[index];
    h->wh_Flags = (h->wh_Flags & ~plat::kWhdrDone) | plat::kWhdrInQueue;
    // A consumed count of 0 or more marks a buffer as queued, -1 as not queued; the flush depends
    // on this. It is set before the tail is published, because the callback may take the entry at
    // once.
    unit->pu_AsioConsumed[index] = 0;
    unit->pu_AsioQueue[tail % kUnitBuffers] = index;
    RenderPublish(unit->pu_AsioTail, tail + 1);  // publishes the entry to the callback
}

// Lends a pointer to the unplayed rest of the head buffer without consuming it. The caller reports
// what it used through IO_AsioReturnPlayData. Null means nothing is queued or the entry is
// unusable.
char* IO_AsioTakePlayData(PlayUnit* unit, int32_t* bytes) {
    if (!unit || !bytes) return nullptr;
    const int32_t head = QueueHead(unit);
    if (head < 0 || head >= kUnitBuffers || !unit->pu_Header[head] || !unit->pu_Buffer[head]) return nullptr;
    const int32_t offset = unit->pu_AsioConsumed[head];
    const int32_t length = static_cast<int32_t>(unit->pu_Header[head]->wh_BufferLength);
    // With 4096 bytes in the buffer and 3072 consumed, a request for 2048 is shortened to 1024;
    // the caller loops to go on with the next buffer.
    if (offset < 0 || offset >= length) return nullptr;
    *bytes = std::min(*bytes, length - offset);
    return unit->pu_Buffer[head] + offset;
}

// Books the bytes used and, once the head buffer is used up, hands it back to its owner. Returns 1
// for a finished buffer, after which the caller has to wake the playback thread.
int32_t IO_AsioReturnPlayData(PlayUnit* unit, const char* data, int32_t bytes) {
    if (!unit) return 0;
    const int32_t head = QueueHead(unit);
    if (head < 0 || head >= kUnitBuffers || !unit->pu_Header[head]) return 0;
    plat::WaveHeader* h = unit->pu_Header[head];
    const int32_t offset = unit->pu_AsioConsumed[head];
    const int32_t length = static_cast<int32_t>(h->wh_BufferLength);
    const char* start = unit->pu_Buffer[head];
    // The data must be the very pointer last lent out and the bytes must fit the rest, otherwise
    // nothing is booked.
    if (offset < 0 || data != start + offset || bytes < 0 || offset + bytes > length) return 0;
    unit->pu_AsioConsumed[head] = offset + bytes;
    if (offset + bytes < length) return 0;
    // The slot is released completely, marker and head first, before the owner is told, so the
    // buffer can be queued again right away.
    unit->pu_AsioConsumed[head] = -1;
    RenderPublish(unit->pu_AsioHead, unit->pu_AsioHead + 1);
    h->wh_Flags = (h->wh_Flags & ~plat::kWhdrInQueue) | plat::kWhdrDone;
    WomDone_Korava35Callback(unit->pu_Handle, h, 1);
    return 1;
}

// Takes no lock itself. The caller must keep the callback and queueing threads away, as the flush
// does, because both counters jump back to 0.
void IO_AsioResetPlayQueue(PlayUnit* unit) {
    if (!unit) return;
    for (int32_t i = 0; i < kUnitBuffers; ++i) unit->pu_AsioConsumed[i] = unit->pu_AsioQueue[i] = -1;
    RenderPublish(unit->pu_AsioHead, 0u);
    RenderPublish(unit->pu_AsioTail, 0u);
}

void IO_AsioFlushPlayQueue(PlayUnit* unit) {
    if (!unit) return;
    // Holding the device lock keeps the callback from playing out of a buffer that is being handed
    // back.
    DeviceLockGuard lock;
    QueueingTurn turn;  // always after the device lock
    for (int32_t i = 0; i < kUnitBuffers; ++i) {
        // Covers untouched and partly played buffers alike, in slot order and not in queue order.
        if (unit->pu_AsioConsumed[i] < 0 || !unit->pu_Header[i]) continue;
        plat::WaveHeader* h = unit->pu_Header[i];
        h->wh_Flags = (h->wh_Flags & ~plat::kWhdrInQueue) | plat::kWhdrDone;
        unit->pu_AsioConsumed[i] = -1;
        WomDone_Korava35Callback(unit->pu_Handle, h, 0);
    }
    // Comes after the loop, since it erases the markers the loop goes by.
    IO_AsioResetPlayQueue(unit);
}

void IO_AsioStartPlayback(ProjektInfo* pi, int32_t flags) {
    // Flag 0x100 leaves the start position and the play state as they are and skips the wait
    // below; sync output and MIDI still start.
    if (!(flags & 0x100)) {
        DeviceLockGuard lock;
        // The buffer being filled now is already under way, so playback begins one buffer later.
        IO_GetAsioPositionAhead(&AsioHost.ah_PlayStartHi, &AsioHost.ah_PlayStartLo);
        AsioHost.ah_LostBuffers = 0;
        AsioHost.ah_PlayOn = 1;
        if (flags & 0x10) AsioHost.ah_RecordOn = 1;
    }
    if (!pi) return;
    const int64_t start = (int64_t(AsioHost.ah_PlayStartHi) << 32) | AsioHost.ah_PlayStartLo;
    // Waits for the driver to reach the start frame, at most 50 x 10 ms = 500 ms, so that sync and
    // MIDI start together with the audio.
    for (int32_t i = 0; !(flags & 0x100) && i < 50 && AsioHost.ah_Running && IO_GetAsioSamplePosition64() < start; ++i)
        plat::SleepMs(10);
    // One sync output per project is enough: the first open unit of the project starts it.
    for (PlayUnit& u : PlayUnits)
        if (u.pu_Handle && u.pu_Project == pi) {
            svc::sync::StartSyncOutput(&u);
            break;
        }
    if (!svc::midi::RestartProjectMidi(pi)) {
        svc::midi::StopMidiPlayback(pi);
        PostStatus(kStatusPane1, "MidiTimer is not available !");
    }
    if (IoSettings.Flags2 & 0x10000000) svc::midi::StartMetronome(pi);
}

// First step of the chased start, which runs idle, armed, asked, taken and back to idle. Passing 0
// resets it from any state and clears the record mark.
int32_t IO_ArmPendingStart(uint32_t what) {
    if (!what) {
        gDriverStart.store(kDriverStartIdle, std::memory_order_release);
        gDriverRecordStarted.store(false, std::memory_order_release);
        return 0;
    }
    if (!IO_IsAsioMode() || !AsioHost.ah_Running) return 0;
    gDriverStartWhat.store(what, std::memory_order_relaxed);
    gDriverStart.store(kDriverStartArmed, std::memory_order_release);
    return 1;
}

int32_t IO_StartPendingPlayUnits() {
    // Moves armed to asked. The exchange below fails if the start was withdrawn meanwhile, and the
    // caller then gets 0.
    if (gDriverStart.load(std::memory_order_acquire) != kDriverStartArmed) return 0;
    // The first frame the callback can still fill: the buffer after the one it filled last.
    gDriverStartFrame.store(IO_GetAsioSamplePosition64() + AsioHost.ah_BufferSize, std::memory_order_relaxed);
    int32_t armed = kDriverStartArmed;
    return gDriverStart.compare_exchange_strong(armed, kDriverStartAsked, std::memory_order_acq_rel) ? 1 : 0;
}

int32_t IO_DriverStartState() { return gDriverStart.load(std::memory_order_acquire); }

// Returns 1 when no start will happen, either withdrawn now or already idle. Returns 0 once the
// start was asked or taken: the callback may then begin it, and the caller has to deal with a
// running start.
int32_t IO_WithdrawPendingStart() {
    int32_t state = kDriverStartArmed;
    if (gDriverStart.compare_exchange_strong(state, kDriverStartIdle, std::memory_order_acq_rel)) return 1;
    // After a failed exchange, state holds the value actually found.
    return state == kDriverStartIdle ? 1 : 0;
}

// Collects a start the callback has made, exactly once: the exchange back to idle lets a single
// caller win.
int32_t IO_TakeDriverStart(int64_t* frame, uint32_t* what) {
    int32_t taken = kDriverStartTaken;
    if (!gDriverStart.compare_exchange_strong(taken, kDriverStartIdle, std::memory_order_acq_rel)) return 0;
    if (frame) *frame = gDriverStartFrame.load(std::memory_order_relaxed);
    if (what) *what = gDriverStartWhat.load(std::memory_order_relaxed);
    return 1;
}

bool IO_DriverRecordStarted() { return gDriverRecordStarted.load(std::memory_order_acquire); }

namespace {
// In the callback, under the device lock: an asked start plays and records from this buffer on.
void TakeAskedStart() {
    if (gDriverStart.load(std::memory_order_acquire) != kDriverStartAsked) return;
    const int64_t position = IO_GetAsioSamplePosition64();
    // Too early, so the request stays for a later switch. Asked at position 1024 with 256 frames,
    // the earliest frame is 1280, and the switch stamped 1280 takes it.
    if (position < gDriverStartFrame.load(std::memory_order_relaxed)) return;
    // Replaced by the real start, which lies later than asked if buffers were missed in between.
    gDriverStartFrame.store(position, std::memory_order_relaxed);
    int32_t asked = kDriverStartAsked;
    // Fails if the start was reset since the check above; nothing has been switched on at that
    // point.
    if (!gDriverStart.compare_exchange_strong(asked, kDriverStartTaken, std::memory_order_acq_rel)) return;
    const uint32_t what = gDriverStartWhat.load(std::memory_order_relaxed);
    AsioHost.ah_LostBuffers = 0;
    if (what & kDriverStartRecord) {
        // The start position is written before the record state is published, so a reader that
        // sees recording on finds a valid position. Play below keeps the same order.
        SplitPosition(position, &AsioHost.ah_RecordStartHi, &AsioHost.ah_RecordStartLo);
        gDriverRecordStarted.store(true, std::memory_order_release);
        RenderPublish(AsioHost.ah_RecordOn, 1);
    }
    if (what & kDriverStartPlay) {
        SplitPosition(position, &AsioHost.ah_PlayStartHi, &AsioHost.ah_PlayStartLo);
        RenderPublish(AsioHost.ah_PlayOn, 1);
        // The playback thread refills what comes back from here on.
        PlaybackRunning.store(1, std::memory_order_release);
    }
}
}  // namespace

void IO_AsioStopPlayback(PlayUnit* unit) {
    // Asks the callback for a fade and waits for it only if something is playing on a running
    // driver and fades are enabled.
    if (AsioHost.ah_PlayOn && AsioHost.ah_Running && !IoSettings.NoPlayStartStopFades) {
        {
            // Request and reset happen under the device lock, so the callback cannot finish the
            // fade in between and have its signal wiped out.
            DeviceLockGuard lock;
            RenderPublish(AsioHost.ah_FadeOut, 1);
            gStopEvent.Reset();
        }
        // Waited for outside the lock, because the callback needs that lock to do the fade. The
        // limit keeps a stalled driver from hanging the caller.
        gStopEvent.Wait(500);
    }
    // Needed for the paths without a fade and for a timeout; after a completed fade it changes
    // nothing.
    RenderPublish(AsioHost.ah_PlayOn, 0);
    IO_AsioFlushPlayQueue(unit);
}

// ---------------------------------------------------------------------------------------
void IO_AsioBufferSwitch(void* user, int32_t index, int32_t directProcess) {
    // Entry for drivers that use the plain switch: it builds the time record itself. If the
    // position query fails, the valid flags stay clear and the last known position is kept.
    plat::AsioTime t = {};
    if (AsioDriverObject &&
        AsioDriverObject->GetSamplePosition(&t.at_SamplePosition, &t.at_SystemTimeNs) == plat::kAsioOk)
        t.at_Flags |= plat::kAsioSamplePositionValid | plat::kAsioSystemTimeValid;
    IO_AsioBufferSwitchTimeInfo(user, &t, index, directProcess);
}

int32_t IO_AsioMessage(void*, int32_t selector, int32_t value) {
    switch (selector) {
    // Selector 1 asks whether another selector is understood. The buffer size change, 4, is
    // answered with no.
    case 1: return value == 2 || value == 3 || (value >= 5 && value <= 9);
    case 2: return 2;
    case 3:
        // Posted rather than done here, since a reset closes the driver and must not run inside
        // the driver's own call.
        PostEngineCommand(kEmCmdDriverReset);
        return 1;
    // The yes to 7 tells the driver to call the switch that carries time information.
    case 5: case 6: case 7: case 9: return 1;
    default: return 0;
    }
}

// The driver callback (core/ThreadRoles.h): never blocks. It tries the device lock a bounded
// number of times and gives the buffer up (silence, a lost buffer) rather than wait.
void IO_AsioBufferSwitchTimeInfo(void*, plat::AsioTime* time, int32_t index, int32_t directProcess) {
    const ThreadRoleScope role(ThreadRole::kDriverCallback);
    // Tested before any lock or shared state is touched, so a crashed program still delivers
    // silence.
    if (gCrashSilenced.load(std::memory_order_relaxed)) {
        SilenceOutputs(index);
        return;
    }
    // IO_CloseAsioDriver waits for this word to drop, so each way out from here on has to clear
    // it.
    RenderPublish(AsioHost.ah_InCallback, 1);
    // Effects processed in the driver's callback never wait for a lock (the callback may
    // also run on a stepping thread: the mark goes with it).
    struct AudioThreadMark {
        // The earlier mark is remembered and restored, because a stepping thread may already carry
        // it.
        bool was = IsEffectAudioThread();
        AudioThreadMark() { SetEffectAudioThread(true); }
        ~AudioThreadMark() { SetEffectAudioThread(was); }
    } mark;
    if (!EnterLockForCallback()) {
        SilenceOutputs(index);
        // Atomic because other threads reset and read these counters without the lock missed here.
        std::atomic_ref<int32_t>(AsioHost.ah_LostBuffers).fetch_add(1);
        std::atomic_ref<int32_t>(AsioHost.ah_LockMisses).fetch_add(1);
        RenderPublish(AsioHost.ah_InCallback, 0);
        return;
    }
    // Without a valid stamp the old position stays, and a start waiting for a later frame waits
    // on.
    if (time && (time->at_Flags & plat::kAsioSamplePositionValid))
        RenderPublish(AsioHost.ah_SamplePosition, time->at_SamplePosition);
    if (time) {
        AsioHost.ah_SystemTimeNs = time->at_SystemTimeNs;
        AsioHost.ah_Time = *time;
    }
    // The watchdog measures the driver's silence from this tick.
    RenderPublish(AsioHost.ah_LastCallbackMs, plat::TickCount());
    AsioHost.ah_CallbackSeen = 1;
    AsioHost.ah_CurrentIndex = index;
    AsioHost.ah_TotalSamples += AsioHost.ah_BufferSize;
    if (AsioHost.ah_BoostPending && !plat::IsMainThread()) {
        AsioHost.ah_BoostPending = 0;
        if (!IoSettings.NoASIOBoost) InstallBoostDriver('b');
    }
    // Placed after the position update, which it compares with, and before the body, so a start
    // taken now is already heard in this buffer.
    TakeAskedStart();
    if (AsioBufferBody) AsioBufferBody(index, directProcess);
    // The body has finished writing at this point, so the driver may send the buffer out.
    if (AsioHost.ah_PostOutput && AsioDriverObject) AsioDriverObject->OutputReady();
    IO_LeaveDeviceLock();
    // Cleared after the lock is released, so a waiting close finds neither the flag nor the lock
    // held.
    RenderPublish(AsioHost.ah_InCallback, 0);
}

void IO_AsioSignalStop() { gStopEvent.Set(); }

// Every hold needs its release from the same thread, as the critical section belongs to the thread
// that entered it. Until then, queueing and flushing threads wait; the callback does not.
void HoldAsioQueueing(int32_t hold) {
    if (hold) gQueueing.Enter();
    else gQueueing.Leave();
}

// Searches the created buffers. A channel outside the active pairs gives null and leaves
// sampleType untouched, so callers have to test the pointer first.
void* IO_AsioChannelBuffer(int32_t isInput, int32_t channel, int32_t index, int32_t* sampleType) {
    const int32_t n = AsioHost.ah_InputBuffers + AsioHost.ah_OutputBuffers;
    for (int32_t i = 0; i < n; ++i) {
        const plat::AsioBufferInfo& b = AsioHost.ah_BufferInfo[i];
        if ((b.abi_IsInput != 0) == (isInput != 0) && b.abi_Channel == channel) {
            if (sampleType) *sampleType = AsioHost.ah_ChannelInfo[i].aci_SampleType;
            return b.abi_Buffers[index & 1];
        }
    }
    return nullptr;
}

// The plain body until the full callback is installed: silence on every created output, then
// the queued data of every unit the host serves on its pair, from the play start on. A fade
// request is answered at once (no fade here).
void IO_AsioDefaultBufferBody(int32_t index, int32_t) {
    const int32_t frames = AsioHost.ah_BufferSize;
    SilenceOutputs(index);
    // Clears play before setting the event, so the thread waiting in IO_AsioStopPlayback wakes to
    // a stopped state.
    if (RenderTake(AsioHost.ah_FadeOut)) {
        RenderPublish(AsioHost.ah_FadeOut, 0);
        RenderPublish(AsioHost.ah_PlayOn, 0);
        gStopEvent.Set();
        return;
    }
    if (!RenderTake(AsioHost.ah_PlayOn)) return;
    const int64_t start = (int64_t(AsioHost.ah_PlayStartHi) << 32) | AsioHost.ah_PlayStartLo;
    // The start lies one buffer ahead of the request, so the switches before it stay silent.
    if (IO_GetAsioSamplePosition64() < start) return;
    bool returned = false;
    for (PlayUnit& u : PlayUnits) {
        // The reserved handle marks the units this host serves; units on real wave devices are
        // skipped.
        if (u.pu_Handle != plat::kReservedWaveHandle || u.pu_State == kPuClosed) continue;
        const int32_t bps = u.pu_BytesPerSample, ch = u.pu_Channels;
        if ((bps != 2 && bps != 3 && bps != 4) || (ch != 1 && ch != 2)) continue;
        int32_t typeL = 0, typeR = 0;
        // A unit's device number is its output pair: device 3 plays on channels 6 and 7.
        auto* left = static_cast<uint8_t*>(IO_AsioChannelBuffer(0, 2 * u.pu_Device, index, &typeL));
        auto* right = static_cast<uint8_t*>(IO_AsioChannelBuffer(0, 2 * u.pu_Device + 1, index, &typeR));
        const bool isFloat = u.pu_SampleFormat == kFmtFloat;
        const int32_t bits = isFloat ? 32 : bps * 8, frameBytes = bps * ch;
        int32_t done = 0;
        // One driver buffer may span several queued buffers, so data is taken until the frames are
        // filled or the queue runs dry. What is missing then stays silent from the clearing above.
        while (done < frames) {
            int32_t want = (frames - done) * frameBytes;
            char* data = IO_AsioTakePlayData(&u, &want);
            if (!data) break;
            const int32_t n = want / frameBytes;
            // Less than one whole frame is left. Leaving here prevents an endless loop, since
            // nothing would be consumed.
            if (n <= 0) break;
            for (int32_t c = 0; c < 2; ++c) {
                uint8_t* to = c == 0 ? left : right;
                // An output that was not created is skipped, but the data still counts as played,
                // so the unit keeps time.
                if (!to) continue;
                const int32_t type = c == 0 ? typeL : typeR;
                uint8_t* at = to + static_cast<size_t>(done) * IO_AsioSampleBytes(type);
                // Stereo data starts one sample later for the right channel, while mono data feeds
                // both channels from the same samples.
                char* from = data + (ch == 2 ? c * bps : 0);
                if (isFloat)
                    IO_FloatToAsioOutput(type, &at, reinterpret_cast<float*>(from), n, ch == 2, u.pu_Dither[c]);
                else
                    IO_IntegerToAsioOutput(type, &at, from, n, bits, ch == 2);
            }
            done += n;
            // Returned after both channels are written, because a finished buffer goes back to its
            // owner here and may be refilled.
            if (IO_AsioReturnPlayData(&u, data, n * frameBytes)) returned = true;
        }
    }
    // Buffers handed back with the deferred flag wake the playback thread once per switch.
    if (returned) SignalPlaybackWork();
}
