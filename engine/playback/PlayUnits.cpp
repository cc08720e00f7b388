/*
 * Takes play units through their life: choosing the slots that play for a project, opening devices
 * and buffers, filling the buffers before the start, then starting, stopping and closing. pu_State
 * records how far a unit has come, from kPuOpen through kPuPreloaded and kPuRunning to kPuStopping
 * or kPuReset and back to kPuClosed. A project play runs through OpenDeviceUnits or OpenAuxUnits,
 * StartAllUnits, StopAllUnits and CloseAllAudioOutUnits; a mixdown uses OpenBounceUnits and
 * CloseBounceUnits and opens no device. The global PlayMode steers which slots are picked, so it
 * must not change between opening and closing. Returned buffers pass through the playback thread,
 * so teardown waits for that thread before it frees memory.
 */
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Lists.h"
#include "core/FileNames.h"
#include "core/Memory.h"
#include "core/OpenProjekts.h"
#include "core/Progress.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/AnalysisService.h"
#include "core/services/CommandsService.h"
#include "core/services/MidiService.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "core/services/RecordingService.h"
#include "core/services/SettingsService.h"
#include "core/services/VideoService.h"
#include "core/services/ViewService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/ProjectFill.h"
#include "engine/render/TrackPan.h"
#include "engine/render/VipObjects.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/ObjectResampler.h"
#include "engine/render/VipCapture.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipRender.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/Atomic.h"
#include "platform/base/Mmio.h"
#include "platform/base/Thread.h"

#include <new>

// A fixed array, so a unit's address stays valid while the program runs and IsPlayUnitSlot can
// check a pointer by its address alone.
PlayUnit PlayUnits[kPlayUnitSlots];

namespace {

constexpr const char* kPlayUnitsModule = "PlayUnits.cpp";

// Shared scratch slots of all units: two per-channel read buffers and two mix buffers.
struct ScratchSlot {
    // Null while the slot is empty; bytes then has no meaning for FreeSlot.
    char* block;
    // The allocated size including the 1000 spare bytes, because MyGlobalFree is given the same
    // size as the allocation.
    int32_t bytes;
};
ScratchSlot g_ChannelSlots[2];
ScratchSlot g_MixSlots[2];

// Returns a block of at least bytes + 1000, reusing the held one when it is large enough. A
// request for 16384 allocates 17384; a second request for 16384 finds 17384 and keeps the block,
// while a larger one frees it and allocates anew without copying the contents. Null means the
// allocation failed and the slot is empty.
char* TakeSlot(ScratchSlot& slot, int32_t bytes) {
    if (slot.block && slot.bytes < bytes + 1000) {
        MyGlobalFree(slot.block, slot.bytes, kUnitDataType);
        slot = {};
    }
    if (!slot.block) {
        slot.block = static_cast<char*>(MyGlobalAlloc(bytes + 1000, kUnitDataType));
        if (!slot.block) return nullptr;
        slot.bytes = bytes + 1000;
    }
    return slot.block;
}

// Emptying the slot afterwards makes a second call do nothing, which CloseAOU relies on when
// several units are closed in a row.
void FreeSlot(ScratchSlot& slot) {
    if (slot.block) MyGlobalFree(slot.block, slot.bytes, kUnitDataType);
    slot = {};
}

// Data buffer bytes: room for varispeed reads of twice a buffer; four times for the float mix
// of an aux device; a group's writer also carries the extra pairs of its device.
int32_t UnitScratchBytes(const PlayUnit* u) {
    // A stereo 16-bit unit of 1024 frames has 4096 buffer bytes and gets 8192 here, or 16384 as an
    // aux device of the float engine, whose samples take four bytes instead of two.
    const bool auxFloat = FloatEngine() && u->pu_Project && GetAuxSendIndex(u->pu_Project, u->pu_ListIndex) > 0;
    return u->pu_BufferBytes * (auxFloat ? 4 : 2);
}

// Extra stereo pairs of the multichannel device of a unit's group (0 outside a group).
int32_t GroupPairs(const PlayUnit* u) {
    // The pair count stands in the base entry. An extra entry reaches it through ade_Link, so base
    // and extra units of one group arrive at the same number.
    const AudioDeviceEntry* e = IO_GetMmeOutEntry(u->pu_Device);
    int32_t pairs = 0;
    if (e && (e->ade_GroupFlags & kAdeGroupBase)) pairs = e->ade_PairCount;
    if (e && (e->ade_GroupFlags & kAdeGroupExtra)) {
        const AudioDeviceEntry* base = IO_GetMmeOutEntry(e->ade_Link);
        // With no base entry to ask, the largest count is assumed, so buffers sized from it come
        // out too large rather than too small.
        pairs = base ? base->ade_PairCount : 3;
    }
    return std::clamp(pairs, 0, 3);
}

// With two extra pairs a group's writer gets three times the scratch size, one share for its own
// pair and one for each extra pair.
int32_t UnitBufferBytes(const PlayUnit* u) {
    int32_t bytes = UnitScratchBytes(u);
    if ((u->pu_Flags & kPuFlagSender) && !IO_IsAsioMode()) bytes *= GroupPairs(u) + 1;
    return bytes;
}

// A wide unit's header covers its group's interleaved frames; mono data spreads to pairs.
int32_t UnitHeaderBytes(const PlayUnit* u) {
    // A stereo unit of 4096 bytes with one extra pair yields 8192. A mono unit of 2048 bytes in
    // the same group also yields 8192: 2048 * 2 for the pairs, then doubled for the second
    // channel.
    if (!(u->pu_Flags & kPuFlagWide) || IO_IsAsioMode()) return u->pu_BufferBytes;
    const int32_t bytes = u->pu_BufferBytes * (GroupPairs(u) + 1);
    return u->pu_Channels == 1 ? bytes * 2 : bytes;
}

int32_t MainDevice(ProjektInfo* pi) { return IsSurroundProject(pi) ? PlaySettings.SurBassCenterDevice : PlaySettings.PlayDevice; }
int32_t AuxDevice(ProjektInfo* pi, int32_t which) {
    if (IsSurroundProject(pi)) return which == 0 ? PlaySettings.SurLRFrontDevice : PlaySettings.SurLRBackDevice;
    return which == 0 ? PlaySettings.AuxDevice1 : PlaySettings.AuxDevice2;
}
// Zero for a null project, a wave project or one without a master section, so flag tests in the
// role functions then read as "no aux".
uint32_t MasterFlags(ProjektInfo* pi) {
    MasterSection* ms = pi && pi->pi_Kind == kProjektVip ? GetMasterSection(pi, 0) : nullptr;
    return ms ? ms->ms_Flags : 0;
}
bool HasMaster(ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && GetMasterSection(pi, 0); }
// A list index outside the array, such as a negative one from a setting, gives null instead of a
// stray address.
PlayUnit* SlotOf(int32_t index) { return index >= 0 && index < kPlayUnitSlots ? &PlayUnits[index] : nullptr; }

// The frames per buffer of a project unit.
int32_t FramesFor(ProjektInfo* pi) {
    // The setting is returned as it stands; both callers in OpenProjectUnit clamp it to
    // kMinBufferFrames..kMaxBufferFrames. For a virtual project neither scrubbing nor the first
    // track has a say.
    if (pi->pi_Kind == kProjektVip) return PlaySettings.StudioBuffer;
    if (svc::view::IsScrubbing(pi)) return PlaySettings.TestBuffer;
    SampleInfo* first = FirstTrack(pi);
    return first && (first->si_Format & kSfFile) ? PlaySettings.TestBuffer : PlaySettings.RamBuffer;
}

// Builds the wave format from the unit's rate, channels, bits, bytes and sample format, so these
// must be final before the call. On failure it shows the message itself, returns 0 and leaves
// pu_Handle as it was.
int32_t OpenUnitDevice(PlayUnit* u) {
    plat::WaveFormat f{};
    f.wf_FormatTag = u->pu_SampleFormat == kFmtFloat ? plat::kWaveFormatFloat : plat::kWaveFormatPcm;
    f.wf_Channels = uint16_t(u->pu_Channels);
    f.wf_SamplesPerSec = uint32_t(u->pu_Rate);
    f.wf_BitsPerSample = uint16_t(u->pu_Bits);
    // The size of one frame: stereo 24-bit gives 2 * 3 = 6 bytes, which at 44100 Hz makes 264600
    // bytes per second below.
    f.wf_BlockAlign = uint16_t(u->pu_Channels * u->pu_BytesPerSample);
    f.wf_AvgBytesPerSec = uint32_t(u->pu_Rate) * f.wf_BlockAlign;
    // The query passes no handle pointer and opens nothing; it lets an unsupported format be
    // reported before the device is really opened.
    if (PlaySettings.FormatQueries && !IO_IsAsioMode()) {
        const int32_t q = IO_WaveOutOpen(u, nullptr, u->pu_Device, &f, plat::kWaveQuery, 0);
        if (q != plat::kWaveOk) {
            char text[400];
            plat::WaveOutCaps caps{};
            IO_GetWaveOutDevCaps(u->pu_Device, &caps);
            snprintf(text, sizeof text, "Waveform output device '%s' cannot play this format!\nReason:\ndevice error %ld",
                     caps.wc_Name, long(q));
            ShowMessage(text, 0);
            return 0;
        }
    }
    plat::WaveHandle h = 0;
    const int32_t r = IO_WaveOutOpen(u, &h, u->pu_Device, &f, 0, 0);
    // A zero handle counts as a failure even when the call reports success, because the rest of
    // the code reads pu_Handle 0 as "no device".
    if (r != plat::kWaveOk || !h) {
        char reason[32], text[400];
        plat::WaveOutCaps caps{};
        IO_GetWaveOutDevCaps(u->pu_Device, &caps);
        snprintf(reason, sizeof reason, "device error %ld", long(r));
        snprintf(text, sizeof text,
                 "Cannot open waveform output device '%s' !\n(%s)\n\nChange bit resolution to 16 Bit in system "
                 "options or switch driver system to WDM compatible.",
                 caps.wc_Name, reason);
        ShowMessage(text, 0);
        return 0;
    }
    u->pu_Handle = h;
    return 1;
}

// Asks the device (query only) whether it runs stereo PCM of `bits`.
bool DeviceTakes(PlayUnit* u, int32_t bits) {
    plat::WaveFormat f{};
    f.wf_FormatTag = plat::kWaveFormatPcm;
    f.wf_Channels = 2;
    f.wf_SamplesPerSec = uint32_t(u->pu_Rate);
    f.wf_BitsPerSample = uint16_t(bits);
    f.wf_BlockAlign = uint16_t(2 * bits / 8);
    f.wf_AvgBytesPerSec = f.wf_SamplesPerSec * f.wf_BlockAlign;
    return IO_WaveOutOpen(u, nullptr, u->pu_Device, &f, plat::kWaveQuery, 0) == plat::kWaveOk;
}

// The three values describe one format and have to change together: OpenUnitDevice takes the
// format tag from one and the frame size from another. 24-bit samples are packed, three bytes
// each.
void SetFormat(PlayUnit* u, int32_t bits, int32_t bytes, int32_t format) {
    u->pu_Bits = bits;
    u->pu_BytesPerSample = bytes;
    u->pu_SampleFormat = format;
}

// The device sample format of a unit that opens a device.
void ChooseOutputFormat(PlayUnit* u, ProjektInfo* pi) {
    static char text[48];
    const uint32_t f2 = PlaySettings.Flags2;
    if (IO_IsAsioMode()) {
        if (FloatEngine())
            SetFormat(u, 32, 4, kFmtFloat);
        else
            SetFormat(u, 16, 2, kFmt16);
        // The low-latency host is fed float or 16-bit data according to the engine; the number
        // shown is only the setting. The 16-bit flag wins over the 32-bit one, and neither gives
        // 24.
        const int32_t requested = (f2 & kFlags2Output16) ? 16 : (f2 & kFlags2Output32) ? 32 : 24;
        snprintf(text, sizeof text, "%d Bit ASIO Playback", requested);
        PostStatus(kStatusPane2, text);
        return;
    }
    const char* shown = "16 Bit Playback";
    // The wider formats need the float engine and depend on the device's own answer, so without
    // format queries the unit keeps the 16-bit format OpenProjectUnit gave it.
    if (FloatEngine() && !(ProjectPlayMode(pi) & kPlaySixteenBit) && PlaySettings.FormatQueries) {
        if ((f2 & kFlags2Output32) && DeviceTakes(u, 32)) {
            SetFormat(u, 32, 4, kFmt32);
            shown = "32 Bit Playback";
        }
        // Reached when 32 bit was not asked for or was refused. A device that refuses 32 bit is
        // thus tried with 24 before the unit falls back to 16, unless the 16-bit flag rules that
        // out.
        if (!(f2 & kFlags2Output16) && u->pu_SampleFormat != kFmt32 && DeviceTakes(u, 24)) {
            SetFormat(u, 24, 3, kFmt24);
            shown = "24 Bit Playback";
        }
    }
    PostStatus(kStatusPane2, shown);
}

// Gives each of the pu_BufferCount buffers its data block and, for a unit with a device, a header
// and an instance as well. The device must be open already, since headers are prepared on its
// handle. On a failed allocation it closes the unit itself, so callers only return 0.
int32_t AllocateUnitBuffers(PlayUnit* u) {
    const bool device = u->pu_Device >= 0;
    // Kept in the unit because CloseAOU must free each block with the size it was allocated with.
    u->pu_BufferAllocBytes = UnitBufferBytes(u) + 1000;
    for (int32_t i = 0; i < u->pu_BufferCount; ++i) {
        if (device) {
            auto* h = static_cast<plat::WaveHeader*>(MyGlobalAlloc(int32_t(sizeof(plat::WaveHeader)), kUnitDataType));
            auto* wi = static_cast<WaveInstance*>(MyGlobalAlloc(int32_t(sizeof(WaveInstance)), kWaveInstanceType));
            // Neither pointer is stored in the unit yet, so CloseAOU could not find them; the one
            // that was allocated is freed here first.
            if (!h || !wi) {
                if (h) MyGlobalFree(h, int32_t(sizeof(plat::WaveHeader)), kUnitDataType);
                if (wi) MyGlobalFree(wi, int32_t(sizeof(WaveInstance)), kWaveInstanceType);
                CloseAOU(u);
                return 0;
            }
            std::memset(h, 0, sizeof *h);
            std::memset(wi, 0, sizeof *wi);
            wi->wi_Size = int32_t(sizeof(WaveInstance));
            wi->wi_Unit = u;
            wi->wi_Header = h;
            wi->wi_Index = int16_t(i);
            // The way back from a returned header to its instance. The completion routine accepts
            // the header only if this value equals pu_Instance at the same index.
            h->wh_User = reinterpret_cast<uintptr_t>(wi);
            u->pu_Header[i] = h;
            u->pu_Instance[i] = wi;
        }
        if (!u->pu_Buffer[i]) {
            u->pu_Buffer[i] = static_cast<char*>(MyGlobalAlloc(u->pu_BufferAllocBytes, kUnitDataType));
            if (!u->pu_Buffer[i]) {
                CloseAOU(u);
                return 0;
            }
        }
        // Set before UnitHeaderBytes is asked below, which widens the header only for a unit
        // carrying this flag.
        if ((u->pu_Flags & kPuFlagSender) && !IO_IsAsioMode()) u->pu_Flags |= kPuFlagWide;
        if (device) {
            WaveInstance* wi = u->pu_Instance[i];
            plat::WaveHeader* h = u->pu_Header[i];
            wi->wi_Handle = u->pu_Handle;
            wi->wi_Data = u->pu_Buffer[i];
            h->wh_Data = u->pu_Buffer[i];
            h->wh_BufferLength = uint32_t(UnitHeaderBytes(u));
            // A failure here is only shown in the status line: SendOneBuffer prepares a header
            // again when it lacks the prepared mark, and fails the fill if that does not work
            // either.
            const int32_t r = IO_WaveOutPrepareHeader(u, u->pu_Handle, h);
            if (r != plat::kWaveOk) {
                char text[64];
                snprintf(text, sizeof text, "E: %ld DN %ld  i#%ld", long(r), long(u->pu_Device), long(i));
                PostStatus(kStatusPane1, text);
            }
        }
    }
    if (u->pu_Project && u->pu_Project->pi_Kind == kProjektWave) {
        u->pu_ResampleAllocBytes = UnitScratchBytes(u) + 1000;
        u->pu_ResampleBuffer = static_cast<char*>(MyGlobalAlloc(u->pu_ResampleAllocBytes, kUnitDataType));
        if (!u->pu_ResampleBuffer) {
            CloseAOU(u);
            return 0;
        }
    }
    if (DitherMode >= kDitherShaped1) {
        // Each channel has a dither object of its own, so no state is shared between left and
        // right. One that cannot be made or set up stays null and the unit opens all the same.
        for (int32_t c = 0; c < (u->pu_Channels > 1 ? 2 : 1); ++c) {
            CPOWrDither* d = new (std::nothrow) CPOWrDither(EngineRandom());
            if (d && d->Setup(u->pu_Bits, DitherMode - 3, u->pu_Rate) != 0) {
                delete d;
                d = nullptr;
            }
            if (d) d->Reset();
            u->pu_Dither[c] = d;
        }
    }
    return 1;
}

// Needs pu_Frames and pu_Rate to be set. 2048 frames at 44100 Hz give a pu_BufferMs of 46, rounded
// down. A pu_BusyEnd of 0 makes UpdateLoadStatistics use the first buffer only as its starting
// point.
void ResetUnitLoadStats(PlayUnit* u) {
    u->pu_BusyStart = u->pu_BusyEnd = 0;
    u->pu_StatCount = u->pu_StatBusy = 0;
    u->pu_Load = 0;
    u->pu_BufferMs = u->pu_Rate > 0 ? int32_t(int64_t(u->pu_Frames) * 1000 / u->pu_Rate) : 0;
}

bool OnPlaybackThread() { return IsPlaybackThread(); }

constexpr uint32_t kRecordFinished = 0x40;  // pi_Flags of a master recording that was closed off

// The master section that decides master recording for a unit: the one on its list index,
// else the current one.
MasterSection* RecordingMaster(ProjektInfo* pi, int32_t listIndex) {
    for (int32_t i = 0; i < MasterSectionCount(pi); ++i) {
        MasterSection* ms = GetMasterSection(pi, i);
        if (ms && MasterDevice(ms) == listIndex) return ms;
    }
    return GetMasterSection(pi, 0);
}

// The first free name of the series: the setting without extension and up to two trailing
// digits, then 00 .. 99; false when all 100 are open.
bool NextRecordName(const char* folder, char* out, size_t size) {
    char base[260] = "";
    GetSettingString("Paths", "OutputProjectName", "", base, int32_t(sizeof base));
    // The dot is looked for behind the last slash, so a folder such as "my.songs" in the path
    // keeps its name when the file has no extension.
    char* slash = std::strrchr(base, '/');
    char* dot = std::strrchr(slash ? slash : base, '.');
    if (dot) *dot = 0;
    // "take07" becomes "take", and the search starts at take00.HDP. Only two digits go: "take123"
    // becomes "take1", which leads to take100.HDP.
    for (int32_t k = 0; k < 2; ++k) {
        const size_t n = std::strlen(base);
        if (n && base[n - 1] >= '0' && base[n - 1] <= '9') base[n - 1] = 0;
    }
    for (int32_t i = 0; i < 100; ++i) {
        snprintf(out, size, "%s%02d.HDP", base, int(i));
        if (!FindProject(out, 1, 0, folder[0] ? folder : nullptr)) {
            // The chosen name goes back into the setting; its two digits are stripped again next
            // time, so the series keeps its base name.
            svc::settings::IniWriteString("Paths", "OutputProjectName", out);
            return true;
        }
    }
    return false;
}

// 0 only when the window for the recording could not be opened.
int32_t StartMasterRecording(PlayUnit* u, ProjektInfo* pi) {
    MasterSection* ms = RecordingMaster(pi, u->pu_ListIndex);
    // Having nothing to record counts as success, because the caller takes 0 as a reason to close
    // the unit.
    if (!ms || !(ms->ms_Flags & kMasterCapture) || !svc::recording::RecordsMasterMix()) return 1;
    // The pointer may be left from an earlier play, so it is checked against the open projects
    // before it is used.
    if (u->pu_RecordProject && IsOpenWaveProjekt(u->pu_RecordProject))
        svc::recording::CloseRecordProject(u->pu_RecordProject);
    u->pu_RecordProject = nullptr;
    char folder[260] = "", name[300];
    svc::settings::KindFolder(44, folder);
    // With no free name left, playback goes on without a recording.
    if (!NextRecordName(folder, name, sizeof name)) return 1;
    ProjektInfo* record = svc::recording::OpenRecordProject(pi, name, folder, FloatEngine() ? 32 : 16, pi->pi_Rate);
    if (!record) return 0;
    u->pu_RecordProject = record;
    // PlayProject must name the played project, not the recording: SendAuxRound takes its project
    // from it.
    PlayProject = pi;
    return 1;
}

void FinishMasterRecording(PlayUnit* u) {
    // Done before the early return, so the capture is closed even when the unit has no recording
    // project.
    CloseMasterCapture(u);
    ProjektInfo* record = u->pu_RecordProject;
    if (!record || !IsOpenWaveProjekt(record) || (record->pi_Flags & kRecordFinished)) return;
    svc::recording::FinishRecordProject(record, u->pu_Project);
    // StopUnit and ResetUnit both end up here, often for the same play; the flag keeps the second
    // call from finishing the recording again.
    record->pi_Flags |= kRecordFinished;
    if (u->pu_Project) PlayProject = u->pu_Project;
}

// A unit may outlive its project: one that is no longer open is forgotten, never touched.
void ForgetClosedProject(PlayUnit* u) {
    if (u->pu_Project && !IsOpenVIP(u->pu_Project) && !IsOpenWaveProjekt(u->pu_Project)) u->pu_Project = nullptr;
}

// A unit on an extra pair entry writes for its multichannel device (the group's frames go
// out through it); the low-latency host has no such groups.
void MarkExtraPairWriter(PlayUnit* u) {
    // Cleared first, so a slot that wrote for a group in an earlier play does not keep that role
    // on an ordinary device.
    u->pu_Flags &= ~kPuFlagSender;
    const AudioDeviceEntry* e = u->pu_Device >= 0 ? IO_GetMmeOutEntry(u->pu_Device) : nullptr;
    if (!IO_IsAsioMode() && e && (e->ade_GroupFlags & kAdeGroupExtra)) u->pu_Flags |= kPuFlagSender;
}

// What a main unit stops beside its device: MIDI, the master section, clock output, video.
void StopMainUnitServices(ProjektInfo* pi) {
    // The link first: a MIDI link lets go of its notes while the MIDI engine's clock still runs.
    svc::video::StopVideo(pi);
    svc::midi::StopMidiPlayback(pi);
    if (pi->pi_Kind == kProjektVip) StopProjectRtEffects(pi);
    svc::midi::StopMidiClockOutput(pi);
}

} // namespace

// Works on addresses alone and reads nothing through the pointer. The remainder test turns away an
// address that lies within the array but not at the start of a unit.
bool IsPlayUnitSlot(const void* p) {
    const auto* u = static_cast<const PlayUnit*>(p);
    return u >= PlayUnits && u < PlayUnits + kPlayUnitSlots &&
           (reinterpret_cast<uintptr_t>(u) - reinterpret_cast<uintptr_t>(PlayUnits)) % sizeof(PlayUnit) == 0;
}

// The device count is asked anew at each call; loops bounded by this value pass over the slots
// behind it.
int32_t UnitSlotCount() { return std::min(kPlayUnitSlots, GetAudioOutDeviceCount() + kSpareUnitSlots); }

// The playback thread must not wait here: the entry it is working on is counted as in hand, so it
// would wait for itself until the time ran out.
bool WaitPlaybackIdle(uint32_t ms) { return OnPlaybackThread() || WaitPlaybackThreadIdle(ms); }

// Both flags of an aux must be set for it to count. Zero means "not an aux send" and covers the
// main device as well as slots that do not play, so callers that need only playing slots also ask
// IsProjectOutputDevice. If both auxes share a device, the answer is 1.
int32_t GetAuxSendIndex(ProjektInfo* pi, int32_t index) {
    const uint32_t f = MasterFlags(pi);
    if (index == AuxDevice(pi, 0) && (f & kMasterAux1) && (f & kMasterAux1Own)) return 1;
    if (index == AuxDevice(pi, 1) && (f & kMasterAux2) && (f & kMasterAux2Own)) return 2;
    return 0;
}

bool IsProjectPlayUnit(ProjektInfo* pi, int32_t index) {
    // Without a project every slot qualifies, which lets units that have none be stopped and reset
    // through the same loops.
    if (!pi) return true;
    bool plays = false;
    // With one output per track, a slot plays as soon as one track is sent to it; the walk stops
    // at the first match.
    if (PlayMode == 1) {
        for (ListNode* t = ListFirst(&pi->pi_Tracks); !plays && t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ)
            plays = GetTrackOutputDevice(pi, FromNode<SampleInfo>(t)) == index;
    }
    // Slot 0 counts in play mode 1 too, even when no track is sent to it; in mode 2 the main
    // device's slot takes that place.
    if (!plays) plays = PlayMode == 2 ? index == MainDevice(pi) : index == 0;
    const uint32_t f = MasterFlags(pi);
    // Here the aux flag alone is enough, whereas GetAuxSendIndex also wants the matching Own flag.
    if (!plays && HasMaster(pi))
        plays = (index == AuxDevice(pi, 0) && (f & kMasterAux1)) || (index == AuxDevice(pi, 1) && (f & kMasterAux2));
    return plays;
}

// Does not look at PlayMode, unlike IsProjectPlayUnit, so callers choose between the two by the
// mode.
bool IsProjectOutputDevice(ProjektInfo* pi, int32_t index) {
    return index == MainDevice(pi) || GetAuxSendIndex(pi, index) > 0;
}

// Asks only for the Own flag, so a unit can be returned while kMasterAux1 or kMasterAux2 is clear.
// It may also be a closed one.
PlayUnit* GetAuxPlayUnit(ProjektInfo* pi, int32_t which) {
    const uint32_t f = MasterFlags(pi);
    if (which == 0 && (f & kMasterAux1Own)) return SlotOf(AuxDevice(pi, 0));
    if (which == 1 && (f & kMasterAux2Own)) return SlotOf(AuxDevice(pi, 1));
    return nullptr;
}

PlayUnit* GetPlayUnitByRole(ProjektInfo* pi, int32_t role) {
    if (role == 0) return GetFirstOpenPlayUnit(pi);
    return role == 1 || role == 2 ? GetAuxPlayUnit(pi, role - 1) : nullptr;
}

// The inverse of GetPlayUnitByRole, tried from role 0 upwards, so a unit holding two roles reports
// the lower one. Outside a surround project the answer is -1.
int32_t GetUnitRole(ProjektInfo* pi, PlayUnit* unit) {
    if (!unit || !IsSurroundProject(pi)) return -1;
    for (int32_t role = 0; role < 3; ++role)
        if (GetPlayUnitByRole(pi, role) == unit) return role;
    return -1;
}

// The last argument is a mapped device number, not a list index, hence the mapping of the track's
// output. With a single output every track belongs to whatever device is asked about; a track with
// a negative output belongs to none.
bool IsTrackOnDevice(ProjektInfo* pi, SampleInfo* track, int32_t device) {
    if (!IsMultiOutputProject(pi)) return true;
    const int32_t out = GetTrackOutputDevice(pi, track);
    return out >= 0 && MapAudioOutDevice(out) == device;
}

// Both edges are packed into one 64-bit word, so the playback thread cannot pair the left edge of
// one range with the right edge of another. Left 100 and right 500 put 100 in the low half and 500
// in the high half; the cast through uint32_t keeps a negative left edge out of the high half.
void PublishMarkedRange(PlayUnit* u) {
    if (!u || !u->pu_Project) return;
    const MarkedRange& r = u->pu_Project->pi_RangeInfo;
    __atomic_store_n(&u->pu_MarkedRange, uint64_t(uint32_t(r.ri_Left)) | uint64_t(uint32_t(r.ri_Right)) << 32, __ATOMIC_RELEASE);
    // Stored after the range with release order, so a reader that sees 1 also finds a range there.
    __atomic_store_n(&u->pu_MarkedSet, 1, __ATOMIC_RELEASE);
}

void PublishMarkedRange(ProjektInfo* pi) {
    if (!pi) return;
    // Only units that have published once are refreshed; the others get their range from
    // PreloadAOU.
    for (PlayUnit& u : PlayUnits)
        if (u.pu_Project == pi && __atomic_load_n(&u.pu_MarkedSet, __ATOMIC_ACQUIRE)) PublishMarkedRange(&u);
}

void MarkedRangeOf(const PlayUnit* u, int32_t* left, int32_t* right) {
    // Once a range is published, the project is not read at all. Before that the unit must have a
    // project, since the range is then taken straight from it.
    if (__atomic_load_n(&u->pu_MarkedSet, __ATOMIC_ACQUIRE)) {
        const uint64_t r = __atomic_load_n(&u->pu_MarkedRange, __ATOMIC_ACQUIRE);
        *left = int32_t(uint32_t(r));
        *right = int32_t(uint32_t(r >> 32));
        return;
    }
    *left = u->pu_Project->pi_RangeInfo.ri_Left;
    *right = u->pu_Project->pi_RangeInfo.ri_Right;
}

PlayUnit* GetFirstOpenPlayUnit(ProjektInfo* pi) {
    if (!pi) return nullptr;
    // In play mode 0 slot 0 is returned whether it is open or not; in the other modes it is the
    // slot marked main, and null when there is none.
    if (PlayMode == 0) return &PlayUnits[0];
    for (int32_t i = 0; i < GetAudioOutDeviceCount(); ++i)
        if (PlayUnits[i].pu_Main) return &PlayUnits[i];
    return nullptr;
}

PlayUnit* FindPlayingUnitForDevice(int32_t index) {
    if (!PlaybackRunning) return nullptr;
    // Compares mapped devices, so two list entries that lead to the same device find the same
    // unit.
    const int32_t d = MapAudioOutDevice(index);
    for (int32_t i = 0; i < GetAudioOutDeviceCount(); ++i)
        if (PlayUnits[i].pu_Device == d && PlayUnits[i].pu_State != kPuClosed) return &PlayUnits[i];
    return nullptr;
}

bool IsDevicePlaying(int32_t index) { return FindPlayingUnitForDevice(index) != nullptr; }

PlayUnit* GetTrackPlayUnit(ProjektInfo* pi, int32_t track) {
    if (!IsMultiOutputProject(pi)) return &PlayUnits[0];
    return SlotOf(GetTrackOutputDevice(pi, TrackAt(pi, track)));
}

namespace {
int32_t OpenProjectUnit(PlayUnit* u, ProjektInfo* pi, int32_t listIndex, bool withDevice);
}

int32_t OpenAOU(PlayUnit* u, ProjektInfo* pi, int32_t listIndex, void* /*window*/) {
    return OpenProjectUnit(u, pi, listIndex, listIndex >= 0);
}

namespace {
// A mixdown unit keeps the list index it renders for but opens no device.
int32_t OpenProjectUnit(PlayUnit* u, ProjektInfo* pi, int32_t listIndex, bool withDevice) {
    // A failure before pu_State becomes kPuOpen simply returns; later ones go through CloseAOU,
    // which frees whatever exists by then. The order is fixed by what each step reads: format
    // before device, frames before buffer sizes, buffers before the render scratch. An empty
    // project is refused at once.
    if (!u || !pi || pi->pi_Length <= 0) return 0;
    // A slot that still holds a device is refused, unless it is marked as part of a multichannel
    // group.
    if (u->pu_Handle && !(u->pu_Flags & kPuFlagGroup)) return 0;
    if (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip) return 0;
    PlayProject = pi;
    u->pu_Project = pi;
    u->pu_Kind = kPuKindProject;
    u->pu_Resample16 = {};
    u->pu_ResampleFloat = {};
    u->pu_Ended = 0;
    u->pu_MixFlags = 0;
    u->pu_PlayMode = ProjectPlayMode(pi);
    u->pu_RandomState = uint32_t(EngineRandom()) << 15 | uint32_t(EngineRandom());
    const bool vip = pi->pi_Kind == kProjektVip;
    // Only the main unit resets the clock, so opening further units of the same play leaves it
    // alone. pu_Main must therefore be set before this call.
    if (u->pu_Main) {
        Clock.pc_Position = 0;
        Clock.pc_PositionMs = 0;
        Clock.pc_Frames = 0;
        Clock.pc_FramesMs = 0;
        Clock.pc_OutputTime = 0;
        if (vip) {
            // The effects lay out their convolutions for this play's block, not the last play's
            // (nor the default one before the first).
            SetPlayBlockSize(std::clamp(FramesFor(pi), kMinBufferFrames, kMaxBufferFrames));
            PrepareProjectRtState(pi, 0);
        }
    }
    u->pu_FramesSent = 0;
    u->pu_ReadPos = u->pu_FillPos = u->pu_PassCount = 0;
    if (vip) {
        const ProjectPlayState* ps = GetProjectPlayState(pi);
        const int32_t latency = ps ? ps->pps_Latency : 0;
        u->pu_PreRoll = latency;
        // Only a value from 0 to the latency is kept. With a latency of 512, an old 2048 or -1
        // becomes 512, while 100 stays.
        if (u->pu_RefLatency < 0 || u->pu_RefLatency > latency) u->pu_RefLatency = latency;
    }
    u->pu_Device = withDevice ? MapAudioOutDevice(listIndex) : -1;
    u->pu_ListIndex = listIndex;
    // The starting format. ChooseOutputFormat may widen it for a unit with a device; a mixdown
    // unit keeps 16 bit.
    u->pu_Bits = 16;
    u->pu_BytesPerSample = 2;
    u->pu_SampleFormat = kFmt16;
    u->pu_SourceSampleBytes = 2;
    u->pu_Rate = pi->pi_Rate;
    Clock.pc_Rate = pi->pi_Rate;
    u->pu_TrackCount = pi->pi_Mode;
    u->pu_FormatFlags = pi->pi_Format;
    // RefillBuffer counts at least one finished buffer, so -1 differs from any real count and the
    // main unit's first one gets shown.
    u->pu_ShownDone = u->pu_MaxDone = -1;
    u->pu_Underruns = 0;
    u->pu_BufferCount = std::clamp(PlaySettings.BufferNumber, 2, kUnitBuffers);
    SampleInfo* first = FirstTrack(pi);
    // A virtual project's master output is stereo.
    u->pu_Channels =
        (vip || pi->pi_Mode > 1 || (pi->pi_Format & kSfStereo) || (first && first->si_Channels > 1)) ? 2 : 1;
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = pi->pi_Mode;
    // MIDI that must play but cannot (switched off, its output taken) refuses the start.
    if (u->pu_Main && u->pu_Device >= 0 && !svc::midi::PrepareMidiPlayback(pi, 0)) return 0;
    if (u->pu_Device >= 0) ChooseOutputFormat(u, pi);
    // AllocateUnitBuffers allocates only where the pointer is null, so the old values have to go
    // first.
    for (char*& b : u->pu_Buffer) b = nullptr;
    if (u->pu_Device >= 0 && !OpenUnitDevice(u)) return 0;
    u->pu_State = kPuOpen;
    u->pu_Frames = u->pu_FramesToRead = std::clamp(FramesFor(pi), kMinBufferFrames, kMaxBufferFrames);
    ResetUnitLoadStats(u);
    // Must follow the choice of format and frames: 1024 frames of stereo 24-bit audio make 2 * 3 *
    // 1024 = 6144 bytes.
    u->pu_BufferBytes = u->pu_Channels * u->pu_BytesPerSample * u->pu_Frames;
    if (!AllocateUnitBuffers(u)) return 0;
    // Room for twice the frames of the widest format in both channels: varispeed reads up to
    // twice a buffer of stereo 4-byte values into one channel buffer.
    const int32_t channelBytes = u->pu_Frames * 16;
    // For 1024 frames each block holds 16384 bytes, that is 2048 frames * 2 channels * 4 bytes.
    for (int32_t k = 0; k < 2; ++k) {
        u->pu_ChannelBuffer[k] = TakeSlot(g_ChannelSlots[k], channelBytes);
        u->pu_ChannelBufferBytes[k] = channelBytes;
        if (!u->pu_ChannelBuffer[k]) {
            CloseAOU(u);
            return 0;
        }
    }
    u->pu_MixOutBytes = channelBytes;
    u->pu_MixBufferBytes = channelBytes;
    u->pu_MixBuffer = TakeSlot(g_MixSlots[0], channelBytes);
    if (!u->pu_MixBuffer || !TakeSlot(g_MixSlots[1], channelBytes) || !PrepareFillScratch(u->pu_Frames) ||
        !PrepareObjectReadScratch(u->pu_Frames)) {
        CloseAOU(u);
        return 0;
    }
    if (vip && !PrepareProjectObjectResamplers(pi, u->pu_Frames, MixFormat() == kMixFloat)) {
        CloseAOU(u);
        return 0;
    }
    u->pu_SegmentWrite = 0;
    u->pu_SegmentMark = -1;
    u->pu_SegmentRead = 0;
    for (UnitSegment& s : u->pu_Segment) s.us_Words[0] = s.us_Words[4] = 0;
    if (vip && !AllocUnitSegmentMemory(u, u->pu_PreRoll)) {
        CloseAOU(u);
        return 0;
    }
    // The matrix scratch of the playback's mix, never made on the playback thread.
    if (vip && !AllocMatrixScratch(&PlaybackMixContext(), u->pu_Frames)) {
        CloseAOU(u);
        return 0;
    }
    // The chain stops at the first failure, so the capture is opened only after the recording
    // project is in place.
    if (vip && (!PrepareVipUnit(u) || !StartMasterRecording(u, pi) || !OpenMasterCapture(u))) {
        CloseAOU(u);
        return 0;
    }
    // Registered last, when nothing more can fail.
    if (u->pu_Device >= 0) RegisterUnit(u);
    return 1;
}
} // namespace

int32_t OpenPreviewUnit(PlayUnit* u, int32_t listIndex, void* /*window*/, int32_t channels, int32_t bufferCount,
                        int32_t frames, int32_t rate, int32_t kind, ProjektInfo* pi) {
    // Takes only a fully closed slot and has no exception for group members. The project may be
    // null, and the samples are 16-bit whatever the engine runs with.
    if (!u || u->pu_Handle || u->pu_State != kPuClosed) return 0;
    u->pu_Rate = rate;
    u->pu_Project = pi;
    u->pu_Bits = 16;
    u->pu_BytesPerSample = 2;
    u->pu_SourceSampleBytes = 2;
    u->pu_TrackCount = 0;
    u->pu_Device = MapAudioOutDevice(listIndex);
    u->pu_ListIndex = listIndex;
    u->pu_BufferCount = std::clamp(bufferCount, 2, kUnitBuffers);
    u->pu_Kind = kind;
    u->pu_Channels = channels > 1 ? 2 : 1;
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = pi ? pi->pi_Mode : 0;
    u->pu_ShownDone = u->pu_MaxDone = -1;
    u->pu_Underruns = 0;
    u->pu_Ended = 0;
    u->pu_SampleFormat = kFmt16;
    u->pu_PlayMode = 0;
    if (pi) Clock.pc_Rate = pi->pi_Rate;
    for (char*& b : u->pu_Buffer) b = nullptr;
    // Has to come before the buffers are allocated, since a group's writer gets larger ones.
    MarkExtraPairWriter(u);
    if (u->pu_Device >= 0 && !OpenUnitDevice(u)) return 0;
    u->pu_State = kPuOpen;
    u->pu_Frames = u->pu_FramesToRead = std::clamp(frames, kMinBufferFrames, kMaxBufferFrames);
    ResetUnitLoadStats(u);
    u->pu_BufferBytes = u->pu_Frames * u->pu_Channels * 2;
    if (!AllocateUnitBuffers(u)) return 0;
    if (u->pu_Device >= 0) RegisterUnit(u);
    return 1;
}

int32_t OpenFileUnit(PlayUnit* u, int32_t listIndex, void* /*window*/, int32_t channels, int32_t bufferCount,
                     int32_t frames, int32_t rate, int32_t kind, ProjektInfo* pi, int32_t bits, intptr_t file,
                     int32_t dataBytes) {
    // A refused slot leaves the file with the caller. Once stored in pu_File it belongs to the
    // unit, and CloseAOU closes it.
    if (!u || u->pu_Handle || u->pu_State != kPuClosed) return 0;
    u->pu_Rate = rate;
    u->pu_Project = pi;
    // Float files are played as 16 bit, so the byte count is halved to count output bytes: 8000
    // bytes of floats become 4000. FillFromFile reads twice its output size from such a file to
    // match.
    if (bits == 32) {
        u->pu_Bits = 16;
        u->pu_BytesPerSample = 2;
        u->pu_SourceSampleBytes = 4;
        dataBytes /= 2;
    } else {
        u->pu_Bits = bits;
        u->pu_BytesPerSample = bits <= 8 ? 1 : 2;
        u->pu_SourceSampleBytes = u->pu_BytesPerSample;
    }
    u->pu_TrackCount = 0;
    u->pu_Device = MapAudioOutDevice(listIndex);
    u->pu_ListIndex = listIndex;
    u->pu_BufferCount = std::clamp(bufferCount, 2, kUnitBuffers);
    u->pu_Kind = kind;
    u->pu_Channels = channels > 1 ? 2 : 1;
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = pi ? pi->pi_Mode : 0;
    u->pu_ShownDone = u->pu_MaxDone = -1;
    u->pu_Underruns = 0;
    u->pu_Ended = 0;
    u->pu_SampleFormat = kFmt16;
    u->pu_PlayMode = 0;
    Clock.pc_Rate = rate;
    if (u->pu_File) plat::MmioClose(reinterpret_cast<plat::MmioHandle>(u->pu_File));
    u->pu_File = file;
    delete u->pu_Source;
    u->pu_Source = nullptr;
    u->pu_FileBytesLeft = std::max(0, dataBytes);
    for (char*& b : u->pu_Buffer) b = nullptr;
    MarkExtraPairWriter(u);
    if (u->pu_Device >= 0 && !OpenUnitDevice(u)) return 0;
    u->pu_State = kPuOpen;
    u->pu_Frames = u->pu_FramesToRead = std::clamp(frames, kMinBufferFrames, kMaxBufferFrames);
    ResetUnitLoadStats(u);
    u->pu_BufferBytes = u->pu_Frames * u->pu_Channels * 2;
    return AllocateUnitBuffers(u);
}

// With -1 all buffers are filled under a progress display; otherwise just the one named. The
// preparation runs only for -1 or 0, so buffer 0 has to be the first when buffers are filled one
// at a time. On failure the unit is already reset and closed.
int32_t PreloadAOU(PlayUnit* u, int32_t which) {
    if (!u) return 0;
    if (which == -1 || which == 0) {
        if (u->pu_Main && u->pu_Project) svc::plugins::PreparePlugins(u->pu_Project);
        if (u->pu_Main) svc::analysis::MarkAnalyzerBuffer(u, -2);
        // A request left from the last play would make SendOneBuffer mark the very first buffer as
        // the end.
        StopRequested = 0;
        svc::commands::DiscardKeyPresses();
        u->pu_Queued = 0;
        u->pu_ReadPos = u->pu_FillPos = u->pu_PassCount = 0;
        if (MySpaceState == 0) MySpaceState = 1;
        // The file and preview fills step the ring forward before writing. With four buffers it
        // starts at 3, wraps to 0, and buffer 0 goes out with header 0.
        u->pu_Ring = u->pu_BufferCount - 1;
        ProjektInfo* pi = u->pu_Project;
        if (pi) {
            const bool reverse = (u->pu_PlayMode & kPlayReverse) != 0;
            if (u->pu_Main) {
                svc::midi::StartMidiClockOutput(pi, pi->pi_RangeInfo.ri_Left);
                svc::midi::ResetTrackControllers(pi);
                svc::midi::SetMidiStartPosition(pi, pi->pi_RangeInfo.ri_Left);
            }
            // Reverse play starts at the right edge of the marked range and runs towards the left.
            u->pu_ReadPos = u->pu_FillPos = reverse ? pi->pi_RangeInfo.ri_Right : pi->pi_RangeInfo.ri_Left;
            PublishMarkedRange(u);
        }
        // Held so that the buffers written below only queue up; StartAOU lets the device run.
        if (u->pu_Handle) IO_WaveOutPause(u);
        ReservePositionEntries();
    }
    if (which == -1) StartGlobalProgress(0, u->pu_BufferCount, 21373, 0, 0);
    for (int32_t i = 0; i < u->pu_BufferCount; ++i) {
        if (which >= 0 && i != which) continue;
        // Only the first buffer asks for the start ramp, which fades in over its first 3 ms; on
        // later ones it would cut dips into the sound.
        if (!SendOneBuffer(u->pu_Header[i], i == 0)) {
            ResetUnit(u);
            CloseAOU(u);
            if (which == -1) EndGlobalProgress();
            MySpaceState = 0;
            return 0;
        }
        if (which == -1) SetProgressPos(i + 1, 0);
    }
    if (which == -1) EndGlobalProgress();
    u->pu_State = kPuPreloaded;
    return 1;
}

void SetStartClock(PlayUnit* u) {
    if (!u || !u->pu_Main) return;
    const uint32_t now = EngineTicks();
    Clock.pc_StartTick = Clock.pc_LastBufferTick = Clock.pc_LastUpdateTick = now;
    // A position of 0 lets UpdatePlayClock take the new position as it comes; its check against
    // running backwards begins only beyond 120.
    Clock.pc_Position = Clock.pc_PrevPosition = 0;
    Clock.pc_PositionMs = 0;
    Clock.pc_Rate = u->pu_Project ? u->pu_Project->pi_Rate : u->pu_Rate;
}

int32_t StartAOU(PlayUnit* u, int32_t startedAtDriver) {
    if (!u) return 0;
    // Only reported, not treated as a failure: the result is still 1 and the unit's state is left
    // alone.
    if (u->pu_State != kPuPreloaded) {
        PostStatus(kStatusPane1, "StartAOU: Unit is not PreLoaded");
        return 1;
    }
    // When startedAtDriver is set, the clock, PlaybackRunning and the device are left untouched
    // here.
    if (!startedAtDriver) {
        // The clock is set before the device runs: the playback thread advances it from the
        // first buffer the device gives back.
        SetStartClock(u);
        // Release: the cache thread that reads 1 sees the preloaded unit and the cache set up.
        PlaybackRunning.store(1, std::memory_order_release);
        if (u->pu_Handle) IO_WaveOutRestart(u);
    }
    if (u->pu_Main) {
        if (!IO_IsAsioMode() && u->pu_Project) {
            // A missing timer costs the MIDI part only; the audio goes on playing.
            if (!svc::midi::StartMidiTimer(u->pu_Project)) {
                svc::midi::StopMidiPlayback(u->pu_Project);
                PostStatus(kStatusPane1, "MidiTimer is not available !");
            }
            if (PlaySettings.Flags2 & 0x10000000) svc::midi::StartMetronome(u->pu_Project);
        }
    }
    // A buffer that comes back before this line is still refilled, since PlayBuf turns away only
    // kPuStopping and kPuReset.
    RenderStore(u->pu_State, kPuRunning);
    return 1;
}

void StopUnit(PlayUnit* u) {
    if (!u) return;
    ForgetClosedProject(u);
    if (PlaybackRunning) {
        // Raised before the wait, so PlayBuf stops refilling and the playback thread can run out
        // of work.
        StopRequested = 1;
        RenderStore(u->pu_PlayPos, -1);
        if (u->pu_Handle) {
            // The result is not looked at: after at most a second the device is reset either way.
            WaitPlaybackIdle(1000);
            IO_WaveOutReset(u);
        }
        // A closed unit stays closed: marked stopping it would read as open to the next opener.
        // The playback thread reads the state in PlayBuf without waiting for this thread.
        if (u->pu_State != kPuClosed) RenderStore(u->pu_State, kPuStopping);
        if (u->pu_Project) UpdatePlayCursor(u);
        // The sixteen-bit mode holds for one play; ChooseOutputFormat would otherwise find it
        // again at the next open.
        if (u->pu_Project) ProjectPlayMode(u->pu_Project) &= ~kPlaySixteenBit;
        if (u->pu_Main && u->pu_Project) StopMainUnitServices(u->pu_Project);
    }
    FinishMasterRecording(u);
}

void ResetUnit(PlayUnit* u) {
    if (!u) return;
    ForgetClosedProject(u);
    // Unlike StopUnit, this resets the device even when playback is not running, as a preloaded
    // unit on a paused device needs. It does not raise StopRequested.
    if (u->pu_Handle) {
        WaitPlaybackIdle(1000);
        IO_WaveOutReset(u);
    }
    // ResetAllAudioOutUnits clears PlaybackRunning first, so these steps are skipped when the call
    // comes from there.
    if (PlaybackRunning) {
        RenderStore(u->pu_PlayPos, -1);
        if (u->pu_Project) UpdatePlayCursor(u);
        RenderStore(u->pu_State, kPuReset);
        if (u->pu_Main && u->pu_Project) StopMainUnitServices(u->pu_Project);
    }
    FinishMasterRecording(u);
}

// Also cleans up after a failed open, so each resource is tested before it is released and its
// pointer cleared afterwards.
void CloseAOU(PlayUnit* u) {
    if (!u) return;
    if (PlaybackRunning && u->pu_State == kPuRunning) StopUnit(u);
    // Cleared early, so PublishMarkedRange for the project passes this unit over from here on.
    __atomic_store_n(&u->pu_MarkedSet, 0, __ATOMIC_RELEASE);
    ForgetClosedProject(u);
    const bool device = u->pu_Device >= 0;
    if (device) UnregisterUnit(u);
    if (device) {
        for (int32_t i = 0; i < kUnitBuffers; ++i)
            if (u->pu_Header[i] && u->pu_Handle) IO_WaveOutUnprepareHeader(u, u->pu_Handle, u->pu_Header[i]);
        if (u->pu_Handle) {
            const int32_t r = IO_WaveOutClose(u);
            // A device that will not close may still hold the buffers, so the function leaves
            // before freeing them and the unit keeps its handle.
            if (r != plat::kWaveOk) {
                char text[96];
                snprintf(text, sizeof text, "Cannot close waveform output device!\nReason:\n%s%ld", "device error ",
                         long(r));
                ShowMessage(text, 0);
                return;
            }
        }
        u->pu_Handle = 0;
        plat::AtomicStore(u->pu_Queued, 0);  // the playback thread counts returned buffers into it
        // Closing the device hands its buffers back to the playback thread: let it finish with
        // them before they are freed.
        WaitPlaybackIdle(1000);
    }
    // Runs over all possible buffers rather than pu_BufferCount, which covers a half-finished open
    // too. The cleared header pointers also make the completion routine ignore a header that
    // returns late.
    for (int32_t i = 0; i < kUnitBuffers; ++i) {
        if (u->pu_Header[i]) MyGlobalFree(u->pu_Header[i], int32_t(sizeof(plat::WaveHeader)), kUnitDataType);
        if (u->pu_Instance[i]) MyGlobalFree(u->pu_Instance[i], int32_t(sizeof(WaveInstance)), kWaveInstanceType);
        if (u->pu_Buffer[i]) MyGlobalFree(u->pu_Buffer[i], u->pu_BufferAllocBytes, kUnitDataType);
        u->pu_Header[i] = nullptr;
        u->pu_Instance[i] = nullptr;
        u->pu_Buffer[i] = nullptr;
    }
    u->pu_Flags &= ~kPuFlagWide;
    // Only a project that is still open is touched (the unit may outlive a closed one).
    if (u->pu_Main && IsOpenVIP(u->pu_Project)) FreeTrackBusBuffers(u->pu_Project, nullptr);
    if (u->pu_Main && IsOpenVIP(u->pu_Project)) FreeProjectObjectResamplers(u->pu_Project);
    FreeUnitSegmentMemory(u);
    FreeSlot(g_ChannelSlots[0]);
    FreeSlot(g_ChannelSlots[1]);
    FreeSlot(g_MixSlots[0]);
    FreeSlot(g_MixSlots[1]);
    u->pu_ChannelBuffer[0] = u->pu_ChannelBuffer[1] = nullptr;
    u->pu_MixBuffer = nullptr;
    if (u->pu_ResampleBuffer) MyGlobalFree(u->pu_ResampleBuffer, u->pu_ResampleAllocBytes, kUnitDataType);
    u->pu_ResampleBuffer = nullptr;
    CloseMasterCapture(u);
    ReleaseVipUnit(u);
    if (u->pu_File) plat::MmioClose(reinterpret_cast<plat::MmioHandle>(u->pu_File));
    u->pu_File = 0;
    delete u->pu_Source;
    u->pu_Source = nullptr;
    // Set only after the buffers and the file are gone, because kPuClosed is what OpenPreviewUnit
    // and OpenFileUnit take for a free slot.
    RenderStore(u->pu_State, kPuClosed);
    for (CPOWrDither*& d : u->pu_Dither) {
        delete d;
        d = nullptr;
    }
}

void ResetAllAudioOutUnits(ProjektInfo* pi) {
    const int32_t was = PlaybackRunning;
    // Off while the devices hand their buffers back, so PlayBuf counts them in but does not send
    // them out again. The former value is restored on both ways out.
    PlaybackRunning = 0;
    for (int32_t i = 0; i < UnitSlotCount(); ++i)
        if (PlayMode == 2 ? IsProjectOutputDevice(pi, i) : IsProjectPlayUnit(pi, i)) ResetUnit(&PlayUnits[i]);
    for (int32_t k = 0; k < 20; ++k) {
        // Returns not queued for the playback thread arrive as posted messages. Unless they are
        // handled here, their units' pu_Queued could not fall to zero while this loop holds up the
        // caller.
        svc::commands::DispatchBufferDone();
        if (AllUnitsIdle()) {
            PlaybackRunning = was;
            return;
        }
        plat::SleepMs(50);
    }
    // Reached after 20 rounds with 50 ms of sleep in each, besides the waits inside AllUnitsIdle.
    // The hang is reported and the caller carries on.
    DeadLocksDetected("ResetAllAudioOutUnits: Check for playback stop hangs", kPlayUnitsModule, __LINE__, 0);
    PlaybackRunning = was;
}

void CloseAllAudioOutUnits() {
    svc::commands::DispatchBufferDone();
    if (!AllUnitsIdle()) {
        int32_t k = 0;
        for (; k < 20; ++k) {
            plat::SleepMs(50);
            svc::commands::DispatchBufferDone();
            if (AllUnitsIdle()) break;
        }
        // k reaches 20 only when no round found the units idle; the units are closed below all the
        // same.
        if (k == 20) DeadLocksDetected("CloseAllAudioOutUnits: Check for playback stop hangs", kPlayUnitsModule, __LINE__, 0);
    }
    for (int32_t i = 0; i < UnitSlotCount(); ++i) CloseAOU(&PlayUnits[i]);
    // These areas serve all units together, so they go only after the last one is closed.
    FreeFillScratch();
    FreeObjectReadScratch();
    FreeMatrixScratch(&PlaybackMixContext());
}

// Picks slots by the current PlayMode and master flags; they must still be those of the start, or
// a playing unit would be passed over.
void StopAllUnits(ProjektInfo* pi) {
    for (int32_t i = 0; i < UnitSlotCount(); ++i)
        if (PlayMode == 2 ? IsProjectOutputDevice(pi, i) : IsProjectPlayUnit(pi, i)) StopUnit(&PlayUnits[i]);
    WaitPlaybackIdle(1000);
}

void StartAllUnits(ProjektInfo* pi, int32_t flags) {
    for (int32_t i = 0; i < UnitSlotCount(); ++i)
        if (IsProjectPlayUnit(pi, i)) StartAOU(&PlayUnits[i], flags & 0x100);
    // The host is started last, when the units are already marked running.
    if (IO_IsAsioMode()) IO_AsioStartPlayback(pi, flags);
}

// Looks at every slot, including those past UnitSlotCount. The wait comes first because a returned
// buffer is taken off pu_Queued only when the playback thread handles it.
bool AllUnitsIdle() {
    WaitPlaybackIdle(2000);
    for (const PlayUnit& u : PlayUnits)
        if (plat::AtomicLoad(u.pu_Queued) > 0) return false;
    return true;
}

bool UnitsReadyToClose() {
    WaitPlaybackIdle(2000);
    bool any = false;
    // A unit whose own fill ended the playback (the end of a sound file) stays running with
    // nothing more to send; once its last buffer is back it is done like a stopped one.
    const bool ended = StopRequested && !PlaybackRunning;
    for (const PlayUnit& u : PlayUnits) {
        const int32_t s = u.pu_State;
        // An open or preloaded unit is still on its way to a start, so it blocks the closing no
        // matter how many buffers are out.
        if (s == kPuOpen || s == kPuPreloaded || (s == kPuRunning && !ended)) return false;
        if (s == kPuRunning && plat::AtomicLoad(u.pu_Queued) > 0) return false;
        if ((s == kPuStopping || s == kPuReset) && plat::AtomicLoad(u.pu_Queued) > 0) return false;
        if (u.pu_Handle) any = true;
    }
    // False when no unit has a device, since there is then nothing to close.
    return any;
}

// Goes by the device handle, so mixdown units do not count as open.
bool AnyUnitOpen() {
    for (const PlayUnit& u : PlayUnits)
        if (u.pu_Handle) return true;
    return false;
}

namespace {

// Opens every slot `plays` picks, the first that `canBeMain` accepts as the main unit, then
// fills their buffers in turns (buffer k of every unit before buffer k + 1), so that units on
// several devices start level. A failure closes what was opened (reset first: a paused device
// gives its written buffers back only then).
void CloseOpenedUnits(ProjektInfo* pi) {
    ResetAllAudioOutUnits(pi);
    CloseAllAudioOutUnits();
}

// Outside the low-latency host: the slots that play for the project on a multichannel
// group's devices get 0x40 (a base whose extra pair plays too, or an extra pair), the first
// of them becomes main for the choice of the group's writer, and the writers are chosen.
void MarkGroupUnits(ProjektInfo* pi, bool (*plays)(ProjektInfo*, int32_t)) {
    const int32_t slots = UnitSlotCount();
    for (PlayUnit& u : PlayUnits) u.pu_Flags &= ~kPuFlagSender;
    bool mainGiven = false;
    for (int32_t i = 0; i < slots; ++i) {
        if (!plays(pi, i)) continue;
        PlayUnit* u = &PlayUnits[i];
        u->pu_Flags &= ~kPuFlagGroup;
        const AudioDeviceEntry* e = IO_GetMmeOutEntry(MapAudioOutDevice(i));
        // An extra pair belongs to the group by itself; a base joins only if the slot of one of
        // its extra pairs plays too, so a multichannel device used as plain stereo stays
        // ungrouped.
        bool group = e && (e->ade_GroupFlags & kAdeGroupExtra);
        for (int32_t k = 0; !group && e && (e->ade_GroupFlags & kAdeGroupBase) && k < std::clamp(e->ade_PairCount, 0, 3); ++k) {
            PlayUnit* x = GetPlayUnitForDevice(e->ade_Link + k);
            group = x && plays(pi, int32_t(x - PlayUnits));
        }
        if (!group) continue;
        u->pu_Flags |= kPuFlagGroup;
        if (!mainGiven) u->pu_Main = 1;
        mainGiven = true;
    }
    IO_AssignMultiChannelOutSenders();
    // The mark served only the choice of writers; OpenAndPreloadUnits sets the real main unit
    // afterwards.
    for (PlayUnit& u : PlayUnits) u.pu_Main = 0;
}

// Both tests receive a slot number that is also the output list index the slot is opened with. Any
// failure leaves all units closed and returns 0.
int32_t OpenAndPreloadUnits(ProjektInfo* pi, bool (*plays)(ProjektInfo*, int32_t), bool (*canBeMain)(ProjektInfo*, int32_t),
                            bool progress) {
    const int32_t slots = UnitSlotCount();
    for (int32_t i = 0; i < kPlayUnitSlots; ++i) PlayUnits[i].pu_Main = 0;
    // Before the opening, because the writer flag decides how large a unit's buffers become.
    if (!IO_IsAsioMode()) MarkGroupUnits(pi, plays);
    int32_t main = -1, units = 0;
    for (int32_t i = 0; i < slots; ++i) {
        if (!plays(pi, i)) continue;
        ++units;
        if (main < 0 && canBeMain(pi, i)) main = i;
    }
    if (main < 0) return 0;
    // Must be in place before OpenAOU, which resets the clock and prepares MIDI only for the main
    // unit.
    PlayUnits[main].pu_Main = 1;
    for (int32_t i = 0; i < slots; ++i) {
        if (!plays(pi, i)) continue;
        if (!OpenAOU(&PlayUnits[i], pi, i, nullptr)) {
            CloseOpenedUnits(pi);
            return 0;
        }
    }
    // Bus and send inputs are made before the first buffer renders, never on the audio thread.
    if (pi->pi_Kind == kProjektVip && !PrepareTrackInputBuffers(pi, LargestMixBufferBytes(pi))) {
        CloseOpenedUnits(pi);
        return 0;
    }
    const int32_t n = PlayUnits[main].pu_BufferCount;
    // Counts one step per buffer and unit: two units with four buffers each make eight.
    if (progress) StartGlobalProgress(0, int64_t(n) * units, 21373, 0, 0);
    int32_t step = 0;
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t i = 0; i < slots; ++i) {
            if (!plays(pi, i) || k >= PlayUnits[i].pu_BufferCount) continue;
            // The round with k = 0 also does each unit's preparation. A unit that fails here has
            // closed itself; the call below takes care of the others.
            if (!PreloadAOU(&PlayUnits[i], k)) {
                if (progress) EndGlobalProgress();
                CloseOpenedUnits(pi);
                return 0;
            }
            if (progress) SetProgressPos(++step, 0);
        }
    }
    // The groups' members only filled their buffers; their writers send them now.
    const int32_t sent = IO_IsAsioMode() ? 1 : IO_SendAllMultiChannelBuffers();
    if (progress) EndGlobalProgress();
    if (!sent) {
        CloseOpenedUnits(pi);
        return 0;
    }
    return 1;
}

bool AnySlot(ProjektInfo*, int32_t) { return true; }
// Keeps an aux slot from becoming main, since the aux sends are fed from the main device's mix.
bool NotAux(ProjektInfo* pi, int32_t i) { return GetAuxSendIndex(pi, i) == 0; }

} // namespace

int32_t OpenDeviceUnits(ProjektInfo* pi) {
    if (!pi) return 0;
    // The first playing slot becomes the main one. IsProjectPlayUnit reads PlayMode, so
    // UpdatePlayMode has to run before this.
    return OpenAndPreloadUnits(pi, IsProjectPlayUnit, AnySlot, true);
}

namespace {

// Two roles of the main-and-aux mode on one device: the message of the mode, true.
bool AuxDeviceConflict(ProjektInfo* pi, bool surround, bool masterOnly) {
    const uint32_t f = MasterFlags(pi);
    const bool aux1 = (f & kMasterAux1) && (f & kMasterAux1Own), aux2 = (f & kMasterAux2) && (f & kMasterAux2Own);
    if (surround) {
        const int32_t c = PlaySettings.SurBassCenterDevice, a = PlaySettings.SurLRFrontDevice,
                      b = PlaySettings.SurLRBackDevice;
        // A shared device matters only if the aux concerned is in use: main and aux 1 on one
        // device is accepted while aux 1 is off. Two auxes on one device clash as soon as either
        // is on.
        if ((c == a && aux1) || (c == b && aux2) || (a == b && (aux1 || aux2))) {
            ShowMessageId(372, 0);
            return true;
        }
        return false;
    }
    const int32_t m = PlaySettings.PlayDevice, a = PlaySettings.AuxDevice1, b = PlaySettings.AuxDevice2;
    if ((m == a && aux1) || (m == b && aux2)) {
        ShowMessageId(315, 0);
        return true;
    }
    // A mixdown passes masterOnly and skips this comparison; the surround branch above does not
    // look at it.
    if (!masterOnly && a == b && (aux1 || aux2)) {
        ShowMessageId(371, 0);
        return true;
    }
    return false;
}

// Holds what OpenBounceUnits changes in the project until CloseBounceUnits puts it back. There is
// a single copy, so one mixdown must be closed before the next is opened.
struct BounceState {
    int32_t bs_OutputMode;
    uint32_t bs_MasterFlags;
};
BounceState g_Bounce;

} // namespace

int32_t OpenAuxUnits(ProjektInfo* pi) {
    // The clash is found before anything is opened, so a refusal leaves nothing to undo.
    if (!pi || AuxDeviceConflict(pi, IsSurroundProject(pi), false)) return 0;
    return OpenAndPreloadUnits(pi, IsProjectOutputDevice, NotAux, false);
}

int32_t OpenBounceUnits(ProjektInfo* pi, int32_t surround) {
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!pi || !ms) return 0;
    g_Bounce = BounceState{pi->pi_OutputMode, ms->ms_Flags};
    if (pi->pi_OutputMode == 2) pi->pi_OutputMode = 1;  // a mixdown renders one output
    // Comes after the change of output mode and before the units open, since OpenProjectUnit takes
    // its pre-roll from the project's latency.
    svc::plugins::ComputePluginLatencies(pi);
    ComputePluginLatency(pi);
    for (PlayUnit& u : PlayUnits) u.pu_Main = 0;
    const uint32_t f = ms->ms_Flags;
    const bool aux = pi->pi_Kind == kProjektVip &&
                     (((f & kMasterAux1) && (f & kMasterAux1Own)) || ((f & kMasterAux2) && (f & kMasterAux2Own)));
    int32_t ok = 1;
    if (aux) {
        // On a clash no unit is opened, because the loop tests ok first; the common failure path
        // below then restores the project.
        if (AuxDeviceConflict(pi, surround != 0, true)) ok = 0;
        PlayMode = 2;
        bool mainGiven = false;
        for (int32_t i = 0; ok && i < UnitSlotCount(); ++i) {
            if (!IsProjectOutputDevice(pi, i)) continue;
            PlayUnit* u = &PlayUnits[i];
            const bool main = !mainGiven && GetAuxSendIndex(pi, i) == 0;
            u->pu_Main = main ? 1 : 0;
            mainGiven = mainGiven || main;
            // The main unit renders under the PlayDevice index, whatever slot it sits in. An aux
            // keeps its own slot number, by which GetAuxSendIndex recognises it.
            ok = OpenProjectUnit(u, pi, main ? PlaySettings.PlayDevice : i, false);
        }
    } else {
        PlayMode = 0;
        PlayUnits[0].pu_Main = 1;
        ok = OpenProjectUnit(&PlayUnits[0], pi, PlaySettings.PlayDevice, false);
    }
    // What buses, sends and instruments deliver reaches a track through its input buffer, made
    // here as a play start makes it (a stop may have let it go).
    if (ok && pi->pi_Kind == kProjektVip && !PrepareTrackInputBuffers(pi, LargestMixBufferBytes(pi))) ok = 0;
    // The output mode has already been changed, so even a failure has to pass through
    // CloseBounceUnits.
    if (!ok) {
        CloseBounceUnits(pi);
        return 0;
    }
    svc::plugins::PreparePlugins(pi);
    svc::midi::PrepareOfflineInstrumentMidi(pi);
    MixdownUnitsOpen = 1;
    return 1;
}

void CloseBounceUnits(ProjektInfo* pi) {
    MixdownUnitsOpen = 0;
    svc::midi::EndOfflineInstrumentMidi(pi);
    if (pi && pi->pi_Kind == kProjektVip) StopProjectRtEffects(pi);
    StopAllUnits(pi);
    CloseAllAudioOutUnits();
    MasterSection* ms = GetMasterSection(pi, 0);
    // The units are closed by now; only the restoring needs a project and its master section.
    if (!pi || !ms) return;
    ms->ms_Flags = g_Bounce.bs_MasterFlags;
    pi->pi_OutputMode = g_Bounce.bs_OutputMode;
    // A project that returns to output mode 2 gets its saved flags back without the two aux bits.
    if (pi->pi_OutputMode == 2) ms->ms_Flags &= ~uint32_t(kMasterAux1 | kMasterAux2);
}

// Mode 0 plays through slot 0 alone, mode 1 sends tracks to devices of their own, and mode 2 uses
// the main device with its aux sends.
int32_t UpdatePlayMode(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) {
        PlayMode = 0;
    } else if (IsMultiOutputProject(pi)) {
        PlayMode = 1;
    } else {
        MasterSection* ms = GetMasterSection(pi, 0);
        // One aux flag is enough: a master section with only kMasterAux2 set gives 2, and one with
        // neither gives 0.
        PlayMode = ms && !(ms->ms_Flags & (kMasterAux1 | kMasterAux2)) ? 0 : 2;
    }
    return PlayMode;
}
