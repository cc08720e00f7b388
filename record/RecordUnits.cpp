/*
 * Opens input devices, queues their buffers, starts, stops and closes them, first for one unit and
 * then for the units behind a project's armed tracks. A unit moves from open through preloaded and
 * running to stopped and closed; PreloadAIU and StartAIU refuse a unit that is in another state
 * than the one before theirs. The project functions walk the track list and act on the first armed
 * track of a device, so that a left and a right track sharing a device open it once. Format,
 * resample factor and buffer sizes are settled in OpenAIU, and the later steps and the take
 * writers rely on them. The overflow pool and the factors in RecordEngine are shared by the units.
 */
#include "record/RecordUnits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Lists.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/AnalysisService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/RecordFill.h"
#include "engine/devices/WaveDevices.h"
#include "record/RecordBuffers.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "record/RecordEncoder.h"

namespace {

constexpr MemType kDataMem = 13;
constexpr int32_t kSpare = 1000;
constexpr int32_t kOverflowPoolBytes = 0x800000;
constexpr uint32_t kStatusRecordBits = 0x60002;
constexpr uint32_t kStatusUnit = 0x10000;

// Work buffer slots of ru_AllocBytes.
enum : int32_t { kAbData = 0, kAbSplit = 1, kAbPeaks = 2, kAbConvert = 3, kAbResampleIn = 4, kAbFloat = 5 };

void Status(uint32_t kind, const char* text) { PostEngineText(int32_t(kind), text); }

// Zeroed memory, or null on failure. The byte count is needed again for freeing, which is why the
// sizes are kept in ru_AllocBytes.
void* Alloc(int32_t bytes) {
    void* p = MyGlobalAlloc(bytes, kDataMem);
    if (p) std::memset(p, 0, size_t(bytes));
    return p;
}
// Skips null and clears the pointer, so freeing a half-filled unit or freeing twice does no harm
// as long as the size is the one allocated with.
template <class T>
void Free(T*& p, int32_t bytes) {
    if (p) MyGlobalFree(p, bytes, kDataMem);
    p = nullptr;
}

// Frees with the sizes noted in ru_AllocBytes, so those are zeroed last. The loop runs over the
// whole buffer array rather than ru_BufferCount, because OpenAIU has already set the new count
// when it frees the old buffers here.
void FreeWorkBuffers(RecordUnit* u) {
    FreeLiveCopies(u);
    const int32_t* a = u->ru_AllocBytes;
    for (int32_t i = 0; i < kRecordUnitBuffers; ++i) {
        Free(u->ru_Buffer[i], a[kAbData]);
        u->ru_Header[i] = plat::WaveHeader{};
        u->ru_Instance[i] = RecordInstance{};
    }
    for (int32_t s = 0; s < 2; ++s) {
        Free(u->ru_Split16[s], a[kAbSplit]);
        Free(u->ru_Peaks[s], a[kAbPeaks]);
        Free(u->ru_Float[s], a[kAbFloat]);
    }
    Free(u->ru_Convert, a[kAbConvert]);
    Free(u->ru_ResampleIn, a[kAbResampleIn]);
    std::fill(std::begin(u->ru_AllocBytes), std::end(u->ru_AllocBytes), 0);
}

// Sizes and allocates everything the unit needs from its settled bits, channels and take count.
// Each size is stored before its allocation; when one fails the function returns false and leaves
// the rest for FreeWorkBuffers, reached through CloseAIU. Example: 1024 frames of 24-bit stereo
// give 1024 * 3 * 2 = 6144 bytes a buffer.
bool AllocWorkBuffers(RecordUnit* u, int32_t framesPerBuffer) {
    u->ru_BufferBytes = framesPerBuffer * (u->ru_Bits / 8) * u->ru_Channels;
    int32_t* a = u->ru_AllocBytes;
    a[kAbData] = u->ru_BufferBytes + kSpare;
    for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
        u->ru_Buffer[i] = static_cast<char*>(Alloc(a[kAbData]));
        if (!u->ru_Buffer[i]) return false;
        plat::WaveHeader& h = u->ru_Header[i];
        h = plat::WaveHeader{};
        h.wh_Data = u->ru_Buffer[i];
        h.wh_BufferLength = uint32_t(u->ru_BufferBytes);
        // The header leads back to its instance and the instance to its unit, so a returned buffer
        // can be traced without a search. Both point into the unit itself, which must not move
        // while buffers are queued.
        h.wh_User = reinterpret_cast<uintptr_t>(&u->ru_Instance[i]);
        RecordInstance& w = u->ru_Instance[i];
        w = RecordInstance{};
        w.wi_SizeTag = kRecordInstanceTag;
        w.wi_Header = &h;
        w.wi_Data = u->ru_Buffer[i];
        w.wi_Unit = u;
        w.wi_Index = i;
    }
    // Float output of 16-bit data doubles the bytes: the float buffers hold 4 bytes a value.
    u->ru_FloatBytes = u->ru_BufferBytes * 4;
    // The factor four covers the widening of 16-bit values to float and a resampler output of
    // twice the input: 4096 bytes of input become at most 8192 bytes, which is 4096 values or
    // 16384 bytes of float.
    a[kAbFloat] = u->ru_FloatBytes + kSpare;
    if (u->ru_Takes == 1) {
        // A single take keeps the device's channels together, so there is no split buffer and only
        // the first peak and float buffers exist.
        u->ru_HalfBytes = u->ru_BufferBytes;
        u->ru_PeakCount = u->ru_BufferBytes * 2 / 128;
        a[kAbConvert] = a[kAbResampleIn] = u->ru_BufferBytes * 2 + kSpare;
        a[kAbPeaks] = u->ru_PeakCount * 4 + kSpare;
        u->ru_Peaks[0] = Alloc(a[kAbPeaks]);
        u->ru_Float[0] = static_cast<float*>(Alloc(a[kAbFloat]));
        if (!u->ru_Peaks[0] || !u->ru_Float[0]) return false;
    } else {
        // With two takes each one gets a single channel, half of the interleaved bytes. Both slots
        // get their buffers even if only one is recorded, because the split writes both sides.
        u->ru_HalfBytes = u->ru_BufferBytes / 2;
        u->ru_PeakCount = u->ru_HalfBytes / 128;
        a[kAbSplit] = u->ru_HalfBytes * 2 + kSpare;
        a[kAbConvert] = a[kAbResampleIn] = u->ru_HalfBytes * 4 + kSpare;
        a[kAbPeaks] = (u->ru_PeakCount + 1) * 4 + kSpare;
        for (int32_t s = 0; s < 2; ++s) {
            u->ru_Split16[s] = static_cast<int16_t*>(Alloc(a[kAbSplit]));
            u->ru_Peaks[s] = Alloc(a[kAbPeaks]);
            u->ru_Float[s] = static_cast<float*>(Alloc(a[kAbFloat]));
            if (!u->ru_Split16[s] || !u->ru_Peaks[s] || !u->ru_Float[s]) return false;
        }
    }
    // The resampler may give up to 1/0.5 of the input: room for twice the buffer.
    a[kAbConvert] = std::max(a[kAbConvert], u->ru_BufferBytes * 2 + kSpare) + u->ru_BufferBytes * 2;
    // Both branches end at four times the buffer plus the spare: 4096 bytes give 17384. The two
    // buffers must stay equally large, since WriteStereoTakeBuffer uses whichever is free as its
    // scratch space.
    a[kAbResampleIn] = a[kAbConvert];
    u->ru_ConvertBytes = a[kAbConvert];
    u->ru_Convert = static_cast<char*>(Alloc(a[kAbConvert]));
    u->ru_ResampleIn = static_cast<char*>(Alloc(a[kAbResampleIn]));
    return u->ru_Convert && u->ru_ResampleIn;
}

// Describes packed samples: 24-bit stereo has a block of 3 * 2 = 6 bytes, at 44100 Hz 264600 bytes
// a second. It reads both ru_Bits and ru_BytesPerSample, so the bits are to be changed through
// SetBits.
plat::WaveFormat PcmFormat(const RecordUnit* u) {
    plat::WaveFormat f{};
    f.wf_FormatTag = plat::kWaveFormatPcm;
    f.wf_Channels = uint16_t(u->ru_Channels);
    f.wf_SamplesPerSec = uint32_t(u->ru_Rate);
    f.wf_BitsPerSample = uint16_t(u->ru_Bits);
    f.wf_BlockAlign = uint16_t(u->ru_BytesPerSample * u->ru_Channels);
    f.wf_AvgBytesPerSec = f.wf_SamplesPerSec * f.wf_BlockAlign;
    return f;
}

// Asks the device about the unit's present format without opening it; 0 means accepted.
int32_t Query(RecordUnit* u) {
    const plat::WaveFormat f = PcmFormat(u);
    return IO_WaveInQueryFormat(u, u->ru_Device, &f);
}

void SetBits(RecordUnit* u, int32_t bits) {
    u->ru_Bits = bits;
    u->ru_BytesPerSample = bits / 8;
}

// Falls back to the device number when the device does not give its name.
void DeviceText(int32_t device, char* name, size_t size) {
    plat::WaveInCaps caps{};
    if (IO_GetWaveInDevCaps(device, &caps) == plat::kWaveOk)
        std::snprintf(name, size, "%s", caps.wc_Name);
    else
        std::snprintf(name, size, "%d", device);
}

// The text, from the resources or the fallback, must take exactly two strings: first the device
// name, then the reason.
void ShowDeviceError(int32_t id, const char* fallback, int32_t device, int32_t error) {
    char name[64], reason[64], text[512];
    DeviceText(device, name, sizeof name);
    std::snprintf(reason, sizeof reason, "device error %d", error);
    std::snprintf(text, sizeof text, LoadResString(uint32_t(id), fallback), name, reason);
    ShowMessage(text, 0);
}

// The one alternative tried for monitoring: 44100 gives 48000, and any other rate, 96000 for
// instance, gives 44100.
int32_t OtherRate(int32_t rate) { return rate == 44100 ? 48000 : 44100; }

bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2; }

// Visits the tracks in list order. The successor is read after f returns, so f must not remove the
// track it is given. The walk cannot be ended early, which is why callers carry a result or found
// variable and return at once when it is settled.
template <class F>
void ForTracks(ProjektInfo* pi, F f) {
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ)
        f(FromNode<SampleInfo>(n));
}

bool Armed(const SampleInfo* t) { return (t->si_Flags & kTrackArmed) != 0; }
// A stored value that is none of the three mono kinds counts as stereo, so unset or unknown
// settings still record.
int32_t InputKind(const SampleInfo* t) {
    const int32_t k = t->si_TrackSettings[kTsInputMode];
    return k == kInputLeftOnly || k == kInputRightOnly || k == kInputMonoSum ? k : kInputStereo;
}
// Stereo and mono sum take both sides; only the two one-sided kinds leave the other channel free
// for a second track.
bool TakesLeft(int32_t k) { return k != kInputRightOnly; }
bool TakesRight(int32_t k) { return k != kInputLeftOnly; }

RecordUnit* TrackUnit(const SampleInfo* t) { return GetRecordUnitForDevice(MapRecordDeviceIndex(GetTrackRecordDevice(t))); }

} // namespace

// Left only and right only ask for two takes although the track needs one: the device is opened in
// stereo and split, so that another track can record the other side through the same unit. Mono
// sum opens a single channel, stereo one interleaved take.
InputLayout InputKindLayout(int32_t k) {
    switch (k) {
    case kInputLeftOnly: return {kRkMono | kRkMonoTrack, 2, 0, 2};
    case kInputRightOnly: return {kRkMono | kRkMonoTrack, 2, 1, 2};
    case kInputMonoSum: return {kRkMono | kRkMonoTrack, 1, 0, 1};
    default: return {kRkStereo, 1, 0, 2};
    }
}

// ---------------------------------------------------------------------------------------
int32_t OpenAIU(RecordUnit* u, int32_t rate, int32_t bits, uint32_t kind, int32_t takes, int32_t deviceIndex,
                uintptr_t notifyWindow, int32_t framesPerBuffer, int32_t bufferCount, int32_t showErrors) {
    // The upper limit keeps the later byte sizes within 32 bits: 1048576 frames of 32-bit stereo
    // are 8 MB, and the float buffer four times that.
    if (!u || rate <= 0 || framesPerBuffer < 128 || framesPerBuffer > (1 << 20)) return 0;
    const bool monitoring = RecordEngine.re_MonitoringActive != 0;
    const uint32_t flags = PlaySettings.Flags, flags2 = PlaySettings.Flags2;
    // Record factor.
    if (flags & kRfVarispeed) {
        // The factor counts input frames per output frame, so double speed gives 0.5 and the take
        // gets twice the frames. A speed of zero or less is treated as normal speed.
        const double speed = GetPlaybackSpeed();
        RecordEngine.re_BaseFactor = speed > 0 ? 1.0 / speed : 1.0;
    } else {
        RecordEngine.re_BaseFactor = 1.0;
        SetPlaybackSpeed(1.0);
    }
    if (flags & kRfTakesAt44100) {
        SetPlaybackSpeed(1.0);
        // A device rate of 48000 gives 48000 / 44100 = 1.0884, so the take gets fewer frames than
        // the device delivers. The base factor was read before the playback speed is reset here
        // and keeps its value.
        RecordEngine.re_RateFactor = double(rate) / 44100.0;
    } else {
        RecordEngine.re_RateFactor = 1.0;
    }
    RecordEngine.re_RecordFactor = RecordEngine.re_BaseFactor * RecordEngine.re_RateFactor;

    // An open unit is only taken again when it carries kRuMultiFrames. Its handle is then kept,
    // and the steps below set up the format and buffers anew without opening the device again.
    if (u->ru_Handle && !(u->ru_UnitFlags & kRuMultiFrames)) {
        Status(kStatusUnit, "OpenAIU: Unit is open");
        return 0;
    }
    const bool keepShared = u->ru_Handle != 0;
    if (!keepShared) IO_InitRecordFill(u);
    // Clears just the low eight flag bits; the higher ones outlive a reopening.
    u->ru_UnitFlags &= ~0xFF;
    // ResampleInput puts carried frames in front of the next buffer, so frames left from an
    // earlier recording would otherwise begin this one.
    u->ru_CarryFrames = 0;
    u->ru_Rate = rate;
    // Widths other than 24 and 32 become 16.
    SetBits(u, bits == 24 || bits == 32 ? bits : 16);
    u->ru_Device = MapRecordDeviceIndex(deviceIndex);
    u->ru_Takes = takes > 1 ? 2 : 1;
    u->ru_SlotCount = u->ru_Takes;
    u->ru_Kind = kind;
    // Two takes need both channels even when the kind itself is mono.
    u->ru_Channels = (takes > 1 || (kind & kRkStereo)) ? 2 : 1;
    u->ru_SampleType = 0;
    if (!monitoring) Status(kStatusRecordBits, "16 Bit Recording");

    // Wider transfers only for takes that keep them.
    if ((flags & kRfFloatTakes) || (IoSettings.Flags4 & kRf4Takes24)) {
        bool wide = false;
        // The widest format is tried first, then 24 bits, then 16. Without format queries the
        // first allowed width is accepted unasked, and a refusal shows up only when the device is
        // opened.
        if ((flags2 & kRf2Wide32) || IO_IsAsioMode()) {
            SetBits(u, 32);
            if (!PlaySettings.FormatQueries || Query(u) == 0) {
                u->ru_SampleType = 5;
                wide = true;
                if (!monitoring) Status(kStatusRecordBits, "32 Bit Recording");
            }
        }
        if (!wide && !(flags2 & kRf2No24)) {
            SetBits(u, 24);
            if (!PlaySettings.FormatQueries || Query(u) == 0) {
                u->ru_SampleType = 4;
                wide = true;
                if (!monitoring) Status(kStatusRecordBits, "24 Bit Recording");
            }
        }
        // The attempts above leave the unit at the width they tried last, so a double refusal has
        // to put 16 back.
        if (!wide) SetBits(u, 16);
    }
    u->ru_LostBuffers = 0;
    u->ru_ErrorMarker = 1;
    u->ru_NotifyWindow = notifyWindow;
    // At least two, so that one can be filled while the other is being handled, and no more than
    // the unit's fixed arrays hold.
    u->ru_BufferCount = std::clamp(bufferCount, 2, kRecordUnitBuffers);

    if (PlaySettings.FormatQueries) {
        int32_t r = Query(u);
        // Only monitoring may switch to the other rate; a recording that is refused at its
        // requested rate fails.
        if (r != 0 && monitoring) {
            u->ru_Rate = OtherRate(u->ru_Rate);
            r = Query(u);
        }
        if (r != 0) {
            if (showErrors)
                ShowDeviceError(kStrFormatRefused, "The Waveform Input Device '%s' cannot record this format!\nReason:\n%s",
                                u->ru_Device, r);
            CloseAIU(u);
            return 0;
        }
    }
    if (!keepShared) {
        plat::WaveFormat f = PcmFormat(u);
        plat::WaveHandle handle = 0;
        int32_t r = IO_WaveInOpen(u, &handle, u->ru_Device, &f, 0, 0);
        if (r != 0 && monitoring) {
            u->ru_Rate = OtherRate(u->ru_Rate);
            f = PcmFormat(u);
            r = IO_WaveInOpen(u, &handle, u->ru_Device, &f, 0, 0);
        }
        if (r != 0) {
            if (showErrors)
                ShowDeviceError(kStrCannotOpenInput,
                                "Cannot open waveform input device '%s' !\n(%s)\n\nChange bit resolution to 16 Bit or "
                                "switch driver system to WDM compatible in system options.",
                                u->ru_Device, r);
            CloseAIU(u);
            return 0;
        }
        // Stored only after a successful open, so CloseAIU on the failure path above has no handle
        // to reset or close.
        u->ru_Handle = handle;
    }
    // The buffers are rebuilt only now because their sizes depend on the bits and channels settled
    // above.
    FreeWorkBuffers(u);
    if (!AllocWorkBuffers(u, framesPerBuffer)) {
        CloseAIU(u);
        return 0;
    }
    // Live input hands every buffer to the playback as well: a copy per buffer.
    if ((flags & kRfLiveInput) && !monitoring && !AllocLiveCopies(u, std::max(2, GetRecordBufferCount()), u->ru_BufferBytes + kSpare)) {
        CloseAIU(u);
        return 0;
    }
    u->ru_Correction = 1.0;
    u->ru_NextSequence = 1;
    u->ru_Pending = 0;
    // Set last: PreloadAIU accepts no other state, so a unit that failed on the way cannot be
    // queued.
    u->ru_State = kRuOpen;
    return 1;
}

// Hands the unit's buffers to the device after clearing what the previous run left in the
// counters. On failure the unit is stopped and closed, not left open, so the caller has to open it
// again.
int32_t PreloadAIU(RecordUnit* u, int32_t mode) {
    if (!u || u->ru_State != kRuOpen) return 0;
    // Counted downwards so that slot 0 decides the project when both slots are in use.
    for (int32_t s = 1; s >= 0; --s)
        if (u->ru_SlotUsed[s] && u->ru_TakeProject[s]) u->ru_Project = u->ru_TakeProject[s];
    u->ru_LevelMax = 0;
    u->ru_LevelMin = 0x7FFFFFFF;
    // A negative count means that the silence counter is not armed yet; starting from 0 would
    // count a quiet beginning as silence.
    u->ru_SilenceCount = -1;
    u->ru_Pending = 0;
    // WriteOverview adds this remainder to the next buffer, so a rest from an earlier take would
    // shift its block count.
    u->ru_PeakRemainder = 0;
    if (mode == 2) {
        // Room for 8 MB of device data while the main thread lags; the device side never allocates.
        RecordEngine.re_PoolBytes = std::max(RecordEngine.re_PoolBytes, u->ru_BufferBytes);
        // 8 MB in buffers of 6144 bytes makes 1365 nodes; a buffer of 4 MB would make two and is
        // raised to eight. Sizes and counts only rise from unit to unit, so one pool serves the
        // largest of them.
        RecordEngine.re_PoolNodes = std::max(RecordEngine.re_PoolNodes, std::max(8, kOverflowPoolBytes / u->ru_BufferBytes));
        IO_FillRecordOverflowPool(RecordEngine.re_PoolBytes, RecordEngine.re_PoolNodes);
    }
    for (int32_t i = 0; i < u->ru_BufferCount; ++i) {
        RecordInstance& w = u->ru_Instance[i];
        if (w.wi_SizeTag != kRecordInstanceTag || !u->ru_Buffer[i]) {
            // Buffers queued in earlier rounds are still with the device; stopping brings them
            // back before closing frees them.
            StopAIU(u);
            CloseAIU(u);
            return 0;
        }
        w.wi_Handle = u->ru_Handle;
        w.wi_Data = u->ru_Buffer[i];
        w.wi_Index = i;
        u->ru_Header[i].wh_Data = u->ru_Buffer[i];
        if (!RequeueRecordBuffer(&u->ru_Header[i], u->ru_BufferBytes, mode)) {
            StopAIU(u);
            CloseAIU(u);
            return 0;
        }
        if (i == 0) u->ru_State = kRuPreloaded;
    }
    return 1;
}

// Starts a preloaded unit; the second argument is not used. When the device refuses, the state
// returns to preloaded with the buffers still queued.
int32_t StartAIU(RecordUnit* u, int32_t) {
    if (!u) return 0;
    if (u->ru_State != kRuPreloaded) {
        Status(kStatusUnit, "StartAIU: Unit is not PreLoaded");
        return 0;
    }
    u->ru_RecordPos = 0;
    RecordEngine.re_HandlerMicros = 0;
    // The recording analyzers follow the started input from a clear start.
    svc::analysis::EnableRecordAnalyzer(1);
    // Running before the device starts, so that its first frames are taken.
    u->ru_State = kRuRunning;
    if (IO_WaveInStart(u, 0) != 0) {
        u->ru_State = kRuPreloaded;
        return 0;
    }
    // Abort marks of an earlier recording go only after the device has really started, so a failed
    // start leaves them as they were.
    RecordStateFlags &= ~(kRecordStateAbort1 | kRecordStateAbort2);
    SetDirectMonitoring(u, RecordEngine.re_MonitoringActive ? 1 : 0);
    return 1;
}

// May be called in any state, also without a handle. The buffers and the device stay; CloseAIU
// releases them.
void StopAIU(RecordUnit* u) {
    if (!u) return;
    SetDirectMonitoring(u, 0);
    svc::analysis::EnableRecordAnalyzer(0);
    // Stopped first: the device side fills nothing more, and every buffer comes back through
    // the stop and the reset (partly filled ones with what they hold).
    u->ru_State = kRuStopped;
    if (u->ru_Handle) {
        IO_WaveInStop(u);
        IO_WaveInReset(u);
    }
    u->ru_UnitFlags &= ~(kRuStopping | kRuResetting);
}

// The order matters: reset the device, take the returned buffers, close the device, and only then
// free the memory its headers point to. If the device will not close, the function returns 0 with
// handle, buffers and state untouched, so closing can be tried again.
int32_t CloseAIU(RecordUnit* u) {
    if (!u) return 0;
    if (u->ru_Handle) IO_WaveInReset(u);
    // The reset handed every buffer back: they wait in the posted queue, taken here.
    if (!AllRecordBuffersReturned()) {
        // The test above looks at every unit, so buffers of other units may be dispatched here
        // too. The mark tells the buffer handling that this happens during a close.
        RecordEngine.re_BusyClosing = 1;
        DispatchRecordBuffers();
        RecordEngine.re_BusyClosing = 0;
    }
    if (u->ru_Handle) {
        const int32_t r = IO_WaveInClose(u);
        if (r != 0) {
            char text[256];
            char reason[32];
            std::snprintf(reason, sizeof reason, "device error %d", r);
            std::snprintf(text, sizeof text, LoadResString(kStrCannotCloseInput, "Cannot close waveform input device!\nReason:\n%s"),
                          reason);
            ShowMessage(text, 0);
            return 0;
        }
        u->ru_Handle = 0;
    }
    IO_ResetRecordFill(u);
    u->ru_Pending = 0;
    FreeWorkBuffers(u);
    u->ru_State = kRuClosed;
    u->ru_UnitFlags &= ~(kRuUsedByRecording | kRuTakesPrepared);
    // The takes may be freed once the unit is closed.
    for (int32_t s = 0; s < 2; ++s) {
        // The unit only points to takes and projects and does not free them; clearing the pointers
        // keeps a closed unit from reaching a take that has gone.
        u->ru_SI[s] = nullptr;
        u->ru_TakeProject[s] = nullptr;
        u->ru_SlotUsed[s] = 0;
    }
    u->ru_Project = nullptr;
    u->ru_Vip = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------------------
void SetUnitTake(RecordUnit* u, int32_t slot, SampleInfo* take, ProjektInfo* takeProject) {
    // Positions the slot at the end of the take, so that recording appends. A stereo take of 88200
    // values with 2-byte file samples gives 44100 recorded frames, file position 176400 and
    // overview position 689. A null take empties the slot and sets its positions to 0.
    if (!u || slot < 0 || slot > 1) return;
    u->ru_SI[slot] = take;
    u->ru_TakeProject[slot] = takeProject;
    u->ru_SlotUsed[slot] = take != nullptr;
    const int64_t length = take ? take->si_Size : 0;
    u->ru_StartLength64[slot] = length;
    u->ru_Written[slot] = length;
    const int32_t channels = take && take->si_Channels > 0 ? take->si_Channels : 1;
    u->ru_Recorded[slot] = int32_t(std::min<int64_t>(length / channels, INT32_MAX));
    u->ru_FilePos[slot] = take ? length * take->si_FileSampleBytes : 0;
    u->ru_OverviewPos[slot] = length / 128;
    u->ru_UnitFlags |= kRuTakesPrepared;
}

RecordUnit* GetTrackRecordUnit(const SampleInfo* t) { return t ? TrackUnit(t) : nullptr; }
int32_t GetTrackInputKind(const SampleInfo* t) { return t ? InputKind(t) : kInputStereo; }

int32_t GetTrackRecordDevice(const SampleInfo* t) {
    if (!t) return 0;
    // An index outside the unit table falls back to device 0.
    const int32_t d = t->si_TrackSettings[kTsRecordDevice];
    return d >= 0 && d < kRecordUnits ? d : 0;
}

// Rebuilds the slot marks of all units from the armed tracks. A left-only track at index 0 and a
// right-only track at index 3 on one device mark both slots, with track indexes 0 and 3.
void MarkArmedChannels(ProjektInfo* pi) {
    for (RecordUnit& u : RecordUnits) u.ru_SlotUsed[0] = u.ru_SlotUsed[1] = 0;
    int32_t index = 0;
    ForTracks(pi, [&](SampleInfo* t) {
        if (Armed(t)) {
            RecordUnit* u = TrackUnit(t);
            const int32_t slot = InputKind(t) == kInputRightOnly ? 1 : 0;
            if (u) {
                u->ru_SlotUsed[slot] = 1;
                u->ru_SlotTrack[slot] = index;
            }
            t->si_Meters[0] = TrackMeter{};
            t->si_Meters[1] = TrackMeter{};
        }
        // Counts unarmed tracks too, since the slot stores the position in the whole track list.
        ++index;
    });
}

// Each side of a device goes to the first armed track that wants it; a later track wanting the
// same side is disarmed for good. Left only and right only can share a device, while a stereo
// track leaves nothing for a second one.
void ResolveInputConflicts(ProjektInfo* pi) {
    int32_t left[kRecordUnits] = {}, right[kRecordUnits] = {};
    ForTracks(pi, [&](SampleInfo* t) {
        if (!Armed(t)) return;
        const int32_t d = MapRecordDeviceIndex(GetTrackRecordDevice(t));
        if (d < 0 || d >= kRecordUnits) return;
        const int32_t k = InputKind(t);
        if ((TakesLeft(k) && left[d]) || (TakesRight(k) && right[d])) {
            t->si_Flags &= ~kTrackArmed;
            return;
        }
        if (TakesLeft(k)) left[d] = 1;
        if (TakesRight(k)) right[d] = 1;
    });
}

namespace {
// Compares the mapped numbers, because two different track settings may lead to the same device.
bool SameDevice(const SampleInfo* a, const SampleInfo* b) {
    return MapRecordDeviceIndex(GetTrackRecordDevice(a)) == MapRecordDeviceIndex(GetTrackRecordDevice(b));
}
bool FullUnit(const SampleInfo* t) {
    const int32_t k = InputKind(t);
    return k == kInputStereo || k == kInputMonoSum;
}
} // namespace

// True when no armed track before this one uses its device. It does not test whether the track
// itself is armed, so callers check that first.
bool IsLeadTrackOfUnit(ProjektInfo* pi, SampleInfo* track) {
    bool lead = true, before = true;
    ForTracks(pi, [&](SampleInfo* t) {
        if (t == track) before = false;
        else if (before && Armed(t) && SameDevice(t, track)) lead = false;
    });
    return lead;
}

bool IsLeadTrackOrFullUnit(ProjektInfo* pi, SampleInfo* track) { return FullUnit(track) || IsLeadTrackOfUnit(pi, track); }

// The counterpart for the end of a walk: true when no armed track after this one shares the
// device. Stereo and mono sum tracks own their unit alone and pass at once.
bool IsLastTrackOfUnit(ProjektInfo* pi, SampleInfo* track) {
    if (FullUnit(track)) return true;
    bool last = true, after = false;
    ForTracks(pi, [&](SampleInfo* t) {
        if (t == track) after = true;
        else if (after && Armed(t) && SameDevice(t, track)) last = false;
    });
    return last;
}

// A wave project uses the first unit. A VIP gets the unit marked as main, a mark
// OpenTrackRecordUnits sets, so the result is null while no armed track has such a unit.
RecordUnit* GetProjectRecordUnit(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (!IsVip(pi)) return &RecordUnits[0];
    RecordUnit* found = nullptr;
    ForTracks(pi, [&](SampleInfo* t) {
        if (found || !Armed(t)) return;
        RecordUnit* u = TrackUnit(t);
        if (u && u->ru_Main) found = u;
    });
    return found;
}

// Slot 1 answers only when slot 0 is unused, as with a single right-only track.
ProjektInfo* GetUnitTakeProject(RecordUnit* u) {
    if (!u) return nullptr;
    return u->ru_SlotUsed[0] ? u->ru_TakeProject[0] : u->ru_TakeProject[1];
}

bool AllRecordBuffersReturned() {
    for (const RecordUnit& u : RecordUnits)
        if (u.ru_Pending > 0) return false;
    return true;
}

bool AnyRecordDeviceOpen() {
    const int32_t n = std::min(GetActiveAudioInDeviceCount(), kRecordUnits);
    for (int32_t i = 0; i < n; ++i)
        if (RecordUnits[i].ru_Handle) return true;
    return false;
}

// ---------------------------------------------------------------------------------------
int32_t OpenTrackRecordUnits(ProjektInfo* pi, uintptr_t window, ProjektInfo* vip, int32_t framesPerBuffer,
                             int32_t bufferCount, int32_t showErrors) {
    // Recording into a wave project rewrites its samples: no cached block of them may play.
    DropWaveProjectCaches(pi);
    // Comes before the walk, since the lead test below goes by the armed flags that this may
    // clear.
    ResolveInputConflicts(pi);
    for (RecordUnit& u : RecordUnits) {
        u.ru_Main = 0;
        u.ru_UnitFlags &= ~kRuUsedByRecording;
    }
    bool first = true;
    int32_t result = 1;
    ForTracks(pi, [&](SampleInfo* t) {
        if (!result || !Armed(t) || !IsLeadTrackOfUnit(pi, t)) return;
        RecordUnit* u = TrackUnit(t);
        if (!u) return;
        // The lead track's layout also suits a partner on the other side, because both one-sided
        // kinds open the device in the same way.
        const InputLayout l = InputKindLayout(InputKind(t));
        // Exactly one unit becomes the main one: that of the first lead track with a unit. The
        // encoder start and the resample load figure depend on it.
        u->ru_Main = first ? 1 : 0;
        first = false;
        u->ru_Vip = pi;
        u->ru_UnitFlags |= kRuUsedByRecording;
        // The rate comes from the VIP, else from the project itself, else it is 44100.
        const int32_t rate = vip && vip->pi_Rate > 0 ? vip->pi_Rate : (pi->pi_Rate > 0 ? pi->pi_Rate : 44100);
        const uint32_t encoder = RecordEncoderActive() ? uint32_t(kRkEncoder) : 0u;
        // Asks for 16 bits; OpenAIU widens this when the settings ask for wider takes. After a
        // failure the remaining tracks are skipped, but units opened before it stay open for the
        // caller to close.
        if (!OpenAIU(u, rate, 16, kRkAlways | kRkFile | l.kind | encoder, l.takes, GetTrackRecordDevice(t), window,
                     framesPerBuffer, bufferCount, showErrors))
            result = 0;
    });
    return result;
}

int32_t PreloadTrackRecordUnits(ProjektInfo* pi, int32_t mode) {
    int32_t result = 1;
    ForTracks(pi, [&](SampleInfo* t) {
        t->si_Meters[0] = TrackMeter{};
        if (!result || !Armed(t) || !IsLeadTrackOfUnit(pi, t)) return;
        RecordUnit* u = TrackUnit(t);
        if (!u) return;
        if (mode == 1) u->ru_Vip = pi;
        // The encoder is started once, with the main unit, and only for recording; if it does not
        // start, the whole preload counts as failed.
        if (!PreloadAIU(u, mode)) result = 0;
        else if (mode == 2 && u->ru_Main && !StartRecordEncoder(u)) result = 0;
    });
    return result;
}

int32_t StartTrackRecordUnits(ProjektInfo* pi, int32_t playing, int32_t clockFlags) {
    int32_t result = 1;
    ForTracks(pi, [&](SampleInfo* t) {
        if (!result || !Armed(t) || !IsLeadTrackOfUnit(pi, t)) return;
        RecordUnit* u = TrackUnit(t);
        if (u && !StartAIU(u, playing)) result = 0;
    });
    // The start is marked only after all units run, and not at all when one of them failed.
    if (result && IO_IsAsioMode()) IO_MarkRecordStart(pi, clockFlags);
    return result;
}

// Works in two passes: first the units of the armed tracks, then any unit still active. The second
// pass catches units whose track has been disarmed since the start.
void StopTrackRecordUnits(ProjektInfo* pi) {
    ForTracks(pi, [&](SampleInfo* t) {
        if (!Armed(t) || !IsLeadTrackOfUnit(pi, t)) return;
        if (RecordUnit* u = TrackUnit(t)) {
            u->ru_Vip = pi;
            StopAIU(u);
        }
    });
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Handle && u.ru_State != kRuClosed && u.ru_State != kRuStopped && u.ru_State != 1280) {
            u.ru_Vip = pi;
            StopAIU(&u);
        }
}

void CloseAllRecordUnits() {
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Handle || u.ru_State != kRuClosed) CloseAIU(&u);
    // Freed after the units are closed, because a device still delivering could draw on the pool.
    // The zeroed sizes let the next preload measure afresh instead of keeping the old maximum.
    IO_FreeRecordOverflowPool();
    RecordEngine.re_PoolBytes = RecordEngine.re_PoolNodes = 0;
}

// ---------------------------------------------------------------------------------------
int32_t SetDirectMonitoring(RecordUnit*, int32_t) { return 0; }
int32_t SetDriverInputGain(RecordUnit*, double) { return 0; }
