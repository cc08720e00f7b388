#include "midi/MidiPlayback.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "midi/MidiInput.h"
#include "midi/MidiProject.h"
#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"

namespace midictl {
namespace {

constexpr int32_t kMaxDeviceFlags = 64;
constexpr int32_t kMaxOpened = 256;

MidiTimeBase gTimeBase{0, 0, 0.0, 0, 0, 1, 0, 0};
bool gFirstUse = true;
std::atomic<int32_t> gDeviceFlags[kMaxDeviceFlags];
// The outputs this playback opened (and so closes at its stop).
bool gOpened[kMaxOpened];
int32_t gProjectDevice = -1;  // the device a MIDI project plays on

constexpr uint8_t kUnknown = 255;
constexpr int32_t kJobEvents = 1024;
constexpr int32_t kJobSysx = 32;  // the engine's blocks per job
constexpr int32_t kBurstFlush = 1008;

// The engine refused a job of this playback (its pools were full); the box is asked for once.
std::atomic<bool> gOverloaded{false};
bool gOverloadReported = false;  // the playback thread's

// An object's MIDI settings, laid out as the object editor keeps them: rows 0..2 of the channel
// map are transpose, output channel and program, rows 3..4 the bank pairs {LSB, MSB}; the
// channel mask is ple_Short1, the source-track choice ple_Short2, the options ple_Byte1.
constexpr uint8_t kRaw = 0x02, kMuteControllers = 0x04, kMuteSysEx = 0x08, kFirstWindow = 0x20, kOwnValuesOnly = 0x40,
                  kBurstPending = 0x80;
int32_t MidiTranspose(const PlayListEntry* o, int32_t c) { return int8_t(o->ple_ChannelMap[0][c]); }
int32_t MidiOutChannel(const PlayListEntry* o, int32_t c) { return o->ple_ChannelMap[1][c] & 15; }
int32_t MidiProgram(const PlayListEntry* o, int32_t c) { return o->ple_ChannelMap[2][c]; }
int32_t MidiBank(const PlayListEntry* o, int32_t c, bool msb) {
    return reinterpret_cast<const uint8_t*>(&o->ple_ChannelMap[3][0])[2 * c + (msb ? 1 : 0)];
}
uint16_t MidiChannelMask(const PlayListEntry* o) { return uint16_t(o->ple_Short1); }
int32_t MidiTrackSelect(const PlayListEntry* o) { return o->ple_Short2; }
uint8_t MidiOptions(const PlayListEntry* o) { return __atomic_load_n(&o->ple_Byte1, __ATOMIC_RELAXED); }
int32_t MidiQuantizeDivisions(const PlayListEntry* o) { return (o->ple_Byte2 & 0xF) * 4; }
constexpr uint8_t kRelativeQuantize = 0x01;

// What each output (and so each track playing to it) was last told: 255 never seen.
struct ControllerState {
    uint8_t cs_Controllers[16][128];
    uint8_t cs_Programs[16];
    void Clear() { std::fill(&cs_Controllers[0][0], &cs_Controllers[0][0] + sizeof cs_Controllers, kUnknown), std::fill(cs_Programs, cs_Programs + 16, kUnknown); }
};

// A MIDI object as the scheduler sees it, made on the ui thread when the play unit opens.
struct PlayObject {
    PlayListEntry* po_Object;
    const MidiProjectData* po_Data;
    int32_t po_SourceRate;
    double po_Stretch;  // event milliseconds over object milliseconds
};
// A MIDI track while it plays; the playback thread's from the play start to the stop.
struct PlayTrack {
    SampleInfo* pt_Track;
    int32_t pt_Device;
    bool pt_Opened;
    int64_t pt_LastScheduled;  // -1: chase first
    uint32_t pt_Flags;         // bit 0 notes were sent, 16 + c sustain of channel c
    uint8_t pt_Notes[16][128];  // note-ons not yet released, at most 64
    int16_t pt_Shifts[16][128];  // the quantize shift (ms) of each key's last note-on
    std::vector<PlayObject> pt_Objects;
    // The track's own MIDI settings, read at each window: with the override switched on its
    // output channel, program and banks (255 none) and transpose replace the objects'.
    bool pt_Override;
    int32_t pt_Channel, pt_Program, pt_BankMsb, pt_BankLsb, pt_Transpose;
    // The velocity meter: the track's index, its loudest note-on since the last entry and where.
    int32_t pt_Index;
    int32_t pt_MeterMax;
    int64_t pt_MeterAt;
    double pt_LastMeterMs;
};

// The meter entries of the scheduling calls until the render takes them (playback thread).
constexpr int32_t kMeterFeeds = 256;
MidiMeterFeed gMeterFeeds[kMeterFeeds];
int32_t gMeterFeedCount = 0;

void FeedMeter(PlayTrack& t, double engineMs) {
    if (t.pt_MeterMax < 1 || engineMs - t.pt_LastMeterMs < 100.0) return;
    if (gMeterFeedCount < kMeterFeeds)
        gMeterFeeds[gMeterFeedCount++] = {t.pt_Index, int32_t(std::min<int64_t>(t.pt_MeterAt, INT32_MAX)), t.pt_MeterMax * 256};
    t.pt_MeterMax = 0;
    t.pt_LastMeterMs = engineMs;
}

constexpr uint32_t kTrackMidiOverride = 0x400;  // the track's values play over the objects'
constexpr uint32_t kTrackArmed = 0x100 | 0x10000000;  // for audio, for MIDI
// The track's volume envelope is heard (its mixer flag), and the envelope it is.
constexpr uint32_t kTrackVolumeEnvelopeOn = 0x4000;
constexpr int32_t kVolumeEnvelopeIndex = 0;

void ReadTrackMidi(PlayTrack& t) {
    SampleInfo* si = t.pt_Track;
    const auto load = [](const auto& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); };
    t.pt_Override = load(si->si_Flags) & kTrackMidiOverride;
    t.pt_Program = load(si->si_MidiBytes[0]);
    t.pt_BankMsb = load(si->si_MidiBytes[1]);
    t.pt_BankLsb = load(si->si_MidiBytes[2]);
    t.pt_Channel = load(si->si_MidiBytes[3]);
    t.pt_Transpose = std::clamp(load(si->si_MidiSettings[1]), -127, 127);
}
int32_t OverrideOf(const PlayTrack& t, int32_t value) { return t.pt_Override ? value : 255; }

// Sized on the ui thread (the play unit's open); read and written by the playback thread only
// while it plays.
std::vector<ControllerState> gDeviceStates;
std::vector<PlayTrack> gTracks;
ProjektInfo* gTracksOf = nullptr;
// The playback thread's hold on gTracks: the stop clears gPlaying, then waits for a pass that
// is still walking them before it lets them go.
std::atomic<bool> gPlaying{false};
std::atomic<int32_t> gScheduling{0};
// The tracks are built and may be walked for the instruments (which need no MIDI output).
std::atomic<bool> gTracksReady{false};

// A track that plays a VST instrument: its MIDI goes to the instrument, not to a port.
bool PlaysInstrument(const SampleInfo* si) { return __atomic_load_n(&si->si_Rt.tr_Instrument, __ATOMIC_RELAXED) != 0; }

bool IsMidiData(const ProjektInfo* pi) { return pi && (pi->pi_Format & 0xF) == kSdkMidi; }

int64_t SamplesToMs(const ProjektInfo* pi, int64_t samples) {
    return pi && pi->pi_Rate > 0 ? samples * 1000 / pi->pi_Rate : 0;
}

// The text comes from the resource library: its "%s" is replaced here, never handed to printf.
void ShowDeviceError(int32_t device) {
    std::string text = LoadResString(19144, "Cannot open MIDI device:   %s");
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, plat::midi::OutPortName(device));
    ShowMessage(text.c_str(), kMbOk);
}

// Playback opens its outputs held (uncounted), as the engine keeps them for the process.
void ForgetOpened() {
    for (bool& o : gOpened) o = false;
}

void EnsureDeviceStates(int32_t outputs) {
    if (int32_t(gDeviceStates.size()) >= outputs) return;
    const size_t was = gDeviceStates.size();
    gDeviceStates.resize(size_t(outputs));
    for (size_t i = was; i < gDeviceStates.size(); ++i) gDeviceStates[i].Clear();
}
ControllerState* DeviceState(int32_t device) {
    return device >= 0 && device < int32_t(gDeviceStates.size()) ? &gDeviceStates[size_t(device)] : nullptr;
}

MidiEnginePosition EnginePosition(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    return {uint16_t(std::min<int64_t>(ms / 1000, 0xFFFE)), 0, uint16_t(ms % 1000), 0};
}
uint32_t Message(uint8_t status, uint8_t d1, uint8_t d2) { return uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16; }

// Events handed to the engine in jobs of at most 1024 events and 32 SysEx blocks; the buffer
// lives on the caller's stack (the engine copies at the call).
class JobWriter {
public:
    JobWriter(int32_t device, const SysXList* blocks) : device_(device), blocks_(blocks) {}
    ~JobWriter() { Flush(); }
    void Add(int64_t ms, uint32_t message, uint16_t track = 0) {
        const uint8_t status = uint8_t(message);
        if (status == 0xF0 && sysx_ == kJobSysx) Flush();
        MidiJobEvent& e = events_[n_++];
        e.mje_Position = EnginePosition(ms);
        e.mje_Position.mep_Reserved = track;
        e.mje_Message = message;
        e.mje_Reserved = 0;
        if (status == 0xF0) ++sysx_;
        ++count_;
        if (n_ == kJobEvents) Flush();
    }
    // Quantized events may come earlier than the ones before them: the job goes out time-ordered.
    void SortOnFlush() { sort_ = true; }
    void Flush() {
        if (n_ == 0) return;
        if (sort_) SortByTime();
        const int32_t r = sysx_ && blocks_ ? ::startMidiJobEx(n_, 0, events_, device_, blocks_)
                                           : ::startMidiJob(n_, 0, events_, device_);
        gTimeBase.tb_LastJob = r;
        if (r < 0) gOverloaded.store(true, std::memory_order_relaxed);
        n_ = sysx_ = 0;
    }
    int32_t Pending() const { return n_; }
    int32_t Count() const { return count_; }

private:
    static uint64_t Key(const MidiJobEvent& e) { return uint64_t(e.mje_Position.mep_High) << 16 | e.mje_Position.mep_Tick; }
    // Stable insertion sort: events of one time keep their order.
    void SortByTime() {
        for (int32_t i = 1; i < n_; ++i) {
            const MidiJobEvent e = events_[i];
            int32_t j = i;
            for (; j > 0 && Key(events_[j - 1]) > Key(e); --j) events_[j] = events_[j - 1];
            events_[j] = e;
        }
    }
    MidiJobEvent events_[kJobEvents];
    int32_t n_ = 0, sysx_ = 0, count_ = 0;
    bool sort_ = false;
    int32_t device_;
    const SysXList* blocks_;
};

// The message as the engine sends it: null for what no device takes (tempo, removed events).
bool Playable(uint32_t* message) {
    const uint8_t status = uint8_t(*message);
    if (status < 0x80 || status == 0xFF) return false;
    if (status == 0xF7) *message = (*message & ~0xFFu) | 0xF0;  // a continuation names its block too
    return true;
}

// The track after si; null after the last (whose link is the list's end marker).
SampleInfo* NextTrack(SampleInfo* si) { return FromNode<SampleInfo>(ListNext(AsNode(si))); }

// The render's mixer word of a track (si_Rt.tr_Flags) and the extra mute of a freeze or range
// bounce (si_State): the audio mix decides by them which tracks sound.
constexpr uint32_t kMixSoloElsewhere = 0x1, kMixSolo = 0x4, kMixMute = 0x10;
constexpr uint32_t kStateExtraMute = 0x400;

// The MIDI editor's holds: bit 16 silences the object, the low 16 bits are source channels
// whose notes are let go at the next window. The ui thread sets the bits before the object and
// clears them before it lets the slot go.
constexpr uint32_t kHoldSilenced = 0x10000;
constexpr int32_t kHolds = 64;
struct EditorHold {
    std::atomic<PlayListEntry*> eh_Object{nullptr};
    std::atomic<uint32_t> eh_Bits{0};
};
EditorHold gHolds[kHolds];
std::atomic<int32_t> gHoldsInUse{0};

// The object's hold: whether it is silenced, and the channels to let go now (taken).
uint32_t TakeHold(const PlayListEntry* o) {
    if (gHoldsInUse.load(std::memory_order_acquire) == 0) return 0;
    for (EditorHold& h : gHolds)
        if (h.eh_Object.load(std::memory_order_acquire) == o)
            return h.eh_Bits.fetch_and(kHoldSilenced, std::memory_order_acq_rel);
    return 0;
}

template <class F>
void ForEachObject(ProjektInfo* pi, F f) {
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si))
        for (ListNode* n = si->si_PlayList.lh_Head; n && n->ln_Succ; n = n->ln_Succ) f(si, FromNode<PlayListEntry>(n));
}

}  // namespace

const MidiTimeBase& TimeBase() { return gTimeBase; }

bool MidiTrackSounds(const SampleInfo* si) {
    if (!si) return false;
    const uint32_t mixer = __atomic_load_n(&si->si_Rt.tr_Flags, __ATOMIC_RELAXED);
    if (__atomic_load_n(&si->si_State, __ATOMIC_RELAXED) & kStateExtraMute) return false;
    // With any solo the solo bit alone decides: a soloed track sounds even when muted.
    return (mixer & kMixSoloElsewhere) ? (mixer & kMixSolo) != 0 : !(mixer & kMixMute);
}

bool SetObjectEditorHold(PlayListEntry* o, bool silenced, uint16_t noteOffs) {
    if (!o) return false;
    const uint32_t bits = (silenced ? kHoldSilenced : 0u) | noteOffs;
    EditorHold* free = nullptr;
    for (EditorHold& h : gHolds) {
        PlayListEntry* held = h.eh_Object.load(std::memory_order_relaxed);
        if (held == o) {
            // Channels not yet let go stay pending.
            h.eh_Bits.store(bits | (h.eh_Bits.load(std::memory_order_relaxed) & 0xFFFFu), std::memory_order_release);
            return true;
        }
        if (!held && !free) free = &h;
    }
    if (!bits) return true;
    if (!free) return false;
    free->eh_Bits.store(bits, std::memory_order_relaxed);
    free->eh_Object.store(o, std::memory_order_release);
    gHoldsInUse.fetch_add(1, std::memory_order_release);
    return true;
}

void ClearObjectEditorHolds() {
    for (EditorHold& h : gHolds) {
        if (!h.eh_Object.load(std::memory_order_relaxed)) continue;
        h.eh_Bits.store(0, std::memory_order_release);
        h.eh_Object.store(nullptr, std::memory_order_release);
        gHoldsInUse.fetch_sub(1, std::memory_order_release);
    }
}

namespace {

// The VIP's MIDI tracks and objects as the playback thread will walk them; every object gets
// its state burst in the first window that reaches it.
void ReleasePlayTracks() {
    gPlaying.store(false);
    gTracksReady.store(false);
    for (int32_t i = 0; i < 100000 && gScheduling.load() > 0; ++i) std::this_thread::yield();
    gTracks.clear();
    gTracksOf = nullptr;
}

void BuildPlayTracks(ProjektInfo* vip) {
    ReleasePlayTracks();
    gTracksOf = vip;
    gOverloaded.store(false);
    gOverloadReported = false;
    gMeterFeedCount = 0;
    int32_t index = -1;
    for (SampleInfo* si = FirstTrack(vip); si; si = NextTrack(si)) {
        ++index;
        PlayTrack* t = nullptr;
        for (ListNode* n = si->si_PlayList.lh_Head; n && n->ln_Succ; n = n->ln_Succ) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            if (!IsMidiData(o->ple_PI)) continue;
            if (!t) {
                gTracks.emplace_back();
                t = &gTracks.back();
                t->pt_Track = si;
                t->pt_Device = si->si_MidiPlayDevice;
                t->pt_Opened = false;
                t->pt_LastScheduled = -1;
                t->pt_Flags = 0;
                t->pt_Index = index;
                t->pt_MeterMax = 0;
                t->pt_MeterAt = 0;
                t->pt_LastMeterMs = -1e300;
                std::fill(&t->pt_Notes[0][0], &t->pt_Notes[0][0] + sizeof t->pt_Notes, uint8_t(0));
                std::fill(&t->pt_Shifts[0][0], &t->pt_Shifts[0][0] + 16 * 128, int16_t(0));
                ReadTrackMidi(*t);
            }
            __atomic_fetch_or(&o->ple_Byte1, uint8_t(kBurstPending | kFirstWindow), __ATOMIC_RELAXED);
            t->pt_Objects.push_back({o, FindProjectMidiData(o->ple_PI), o->ple_PI->pi_Rate > 0 ? o->ple_PI->pi_Rate : vip->pi_Rate,
                                     o->ple_Stretch > 0 ? double(o->ple_Stretch) : 1.0});
        }
    }    gTracksReady.store(true, std::memory_order_release);
}

}  // namespace

int32_t InitTimerAndMidiTables() {
    plat::midi::OutPortCount();
    IO_InitMidiDevices();
    return 1;
}

int32_t StartMidiEngine() {
    // A second running copy would share the ports through the one table: force32 stays 0.
    if (plat::midi::OutPortCount() > 0) ::InitMidiEngine(0);
    return 1;
}

int32_t GetMidiOutFlags(int32_t device) {
    return device >= 0 && device < kMaxDeviceFlags ? gDeviceFlags[device].load() : 0;
}
void SetMidiOutFlags(int32_t device, int32_t flags) {
    if (device >= 0 && device < kMaxDeviceFlags) gDeviceFlags[device].store(flags);
}
int32_t IsMidiOutputDisabled(int32_t device) { return GetMidiOutFlags(device) & 1; }

int32_t OpenMidiPlayDevice(ProjektInfo* pi, int32_t device, int32_t resetTimeBase, int32_t timeBaseOnly) {
    if (resetTimeBase || timeBaseOnly) {
        const int64_t start = pi ? std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0;
        gTimeBase.tb_WindowStart = start;
        gTimeBase.tb_WindowStartMs = SamplesToMs(pi, start);
        gTimeBase.tb_EngineMs = 0.0;
        EnsureDeviceStates(plat::midi::OutPortCount());
        if (timeBaseOnly) return 1;
    }
    if (IsMidiOutputDisabled(device)) return 0;
    if (device < 0 || device >= plat::midi::OutPortCount()) return 0;
    if (gFirstUse) {
        // The first open of the process warms the engine's path to the port up.
        ::initMidiDevice(device, 0);
        ::resetMidiSynch();
        const PositionLimits limits = {1000, 0, 1000, 1};
        ::startMidiTimer(&limits);
        ::stopMidi();
        gFirstUse = false;
    }
    if (::initMidiDevice(device, 0) != 0) return 0;
    if (device < kMaxOpened) gOpened[device] = true;
    return 1;
}

int32_t PrepareMidiPlayback(ProjektInfo* pi, int32_t marksOnly, const MidiPlayKeys& keys) {
    if (!pi) return 1;
    const int32_t outputs = plat::midi::OutPortCount();
    if (gTimeBase.tb_Active && !marksOnly) {
        if (keys.pk_MetronomeOn) OpenMetronomeDevice(keys.pk_Metronome);
        return 1;
    }
    if (pi->pi_Kind != kProjektVip) {
        if (marksOnly) return 1;
        if (IsMidiData(pi) && keys.pk_GlobalPlayDevice != -2 && outputs > 0) {
            if (keys.pk_MidiDisable) {
                ShowMessageId(19145, kMbOk);
                return 0;
            }
            if (!OpenMidiPlayDevice(pi, keys.pk_GlobalPlayDevice, 1, 0)) {
                gTimeBase.tb_ErrorState = 100;
                ShowDeviceError(keys.pk_GlobalPlayDevice);
                gTimeBase.tb_ErrorState = 1;
                return 0;
            }
            gTimeBase.tb_Active = 1;
            gProjectDevice = keys.pk_GlobalPlayDevice;
        }
    } else {
        bool needOutput = false, other = false;
        ForEachObject(pi, [&](SampleInfo* si, PlayListEntry* o) {
            if (IsMidiData(o->ple_PI) && !PlaysInstrument(si)) needOutput = true;
            else if (IsMidiData(o->ple_PI)) other = true;
            else other = true;
        });
        if (marksOnly) return 1;
        BuildPlayTracks(pi);
        if (needOutput && outputs > 0) {
            if (keys.pk_MidiDisable && !other) {
                ShowMessageId(19145, kMbOk);
                return 0;
            }
            gTimeBase.tb_Active = 0;
            if (!keys.pk_MidiDisable) {
                bool first = true, any = false;
                for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
                    bool midiTrack = false;
                    for (ListNode* n = si->si_PlayList.lh_Head; n && n->ln_Succ && !midiTrack; n = n->ln_Succ)
                        midiTrack = IsMidiData(FromNode<PlayListEntry>(n)->ple_PI);
                    if (!midiTrack || PlaysInstrument(si)) continue;
                    const int32_t device = si->si_MidiPlayDevice;
                    const int32_t opened = OpenMidiPlayDevice(pi, device, first ? 1 : 0, 0);
                    first = false;
                    if (!opened && !other) {
                        gTimeBase.tb_ErrorState = 100;
                        ShowDeviceError(device);
                        gTimeBase.tb_ErrorState = 1;
                        ForgetOpened();
                        ::stopMidi();
                        return 0;
                    }
                    any = any || opened;
                    for (PlayTrack& t : gTracks)
                        if (t.pt_Track == si) t.pt_Opened = opened != 0;
                }
                gTimeBase.tb_Active = any ? 1 : 0;
                gPlaying.store(any, std::memory_order_release);
                if (!any) {
                    // Pane 1, where the user sees it: the preload writes the play format into pane 2.
                    if (keys.pk_Status) keys.pk_Status(1, "Midi-Device not available !");
                    gTimeBase.tb_ErrorState = 21;
                }
            }
        }
    }
    if (keys.pk_MetronomeOn) OpenMetronomeDevice(keys.pk_Metronome);
    return 1;
}

void SetMidiPlayPosition(ProjektInfo* pi, int32_t samples) {
    gTimeBase.tb_WindowStart = samples;
    gTimeBase.tb_WindowStartMs = SamplesToMs(pi, samples);
}

int32_t FindMidiEventAt(const MidiJobEvent* events, int32_t count, int32_t s, int32_t ms) {
    if (!events || count <= 0) return -1;
    const int64_t at = int64_t(s) * 1000 + ms;
    const MidiJobEvent* e = std::partition_point(events, events + count, [&](const MidiJobEvent& x) { return MidiEventMs(x) < at; });
    return e == events + count ? -1 : int32_t(e - events);
}

namespace {

// The control and program changes of the events before `beforeMs` (stored in time order, so
// the last one wins).
void CollectControllers(const MidiJobEvent* events, int32_t count, int64_t beforeMs, ControllerState* state) {
    for (int32_t i = 0; i < count && MidiEventMs(events[i]) < beforeMs; ++i) {
        const uint32_t m = events[i].mje_Message;
        const uint8_t kind = uint8_t(m) & 0xF0, c = uint8_t(m) & 15;
        if (kind == 0xB0) state->cs_Controllers[c][(m >> 8) & 127] = uint8_t((m >> 16) & 127);
        else if (kind == 0xC0) state->cs_Programs[c] = uint8_t((m >> 8) & 127);
    }
}

}  // namespace

int32_t PlayMidiProject(ProjektInfo* pi, int32_t start, int32_t device) {
    if (uint32_t(device) >= uint32_t(plat::midi::OutPortCount()) || IsMidiOutputDisabled(device)) return 0;
    // What an earlier play left queued goes; the clock is not running at the play start.
    ::resetMidiJobs();
    ::initMidiDevice(device, 0);
    const MidiProjectData* d = FindProjectMidiData(pi);
    const int32_t count = MidiEventCount(d);
    const int64_t startMs = SamplesToMs(pi, std::max(start, 0));
    if (startMs > 0 && count > 0) {
        EnsureDeviceStates(plat::midi::OutPortCount());
        ControllerState& state = gDeviceStates[size_t(device)];
        state.Clear();
        CollectControllers(d->mpd_Events, count, startMs, &state);
        JobWriter burst(device, nullptr);
        for (int32_t c = 0; c < 16; ++c) {
            for (int32_t k = 0; k < 128; ++k)
                if (state.cs_Controllers[c][k] != kUnknown) burst.Add(0, Message(uint8_t(0xB0 | c), uint8_t(k), state.cs_Controllers[c][k]));
            if (state.cs_Programs[c] != kUnknown) burst.Add(0, Message(uint8_t(0xC0 | c), state.cs_Programs[c], 0));
        }
    }
    const int32_t first = count > 0 ? FindMidiEventAt(d->mpd_Events, count, int32_t(startMs / 1000), int32_t(startMs % 1000)) : -1;
    if (first >= 0) {
        JobWriter jobs(device, &d->mpd_SysXList);
        for (int32_t i = first; i < count; ++i) {
            const MidiJobEvent& e = d->mpd_Events[i];
            uint32_t message = e.mje_Message;
            if (!Playable(&message)) continue;
            jobs.Add(MidiEventMs(e) - startMs, message, e.mje_Position.mep_Reserved);
        }
    }
    gTimeBase.tb_Active = 1;
    gTimeBase.tb_TimerRunning = StartMidiPlayTimer();
    return 0;
}

int32_t StartProjectMidiTimer(ProjektInfo* pi) {
    if (pi) NoteMetronomeReference(pi, pi->pi_RangeInfo.ri_Left);
    if (!gTimeBase.tb_Active) return 1;
    if (pi && pi->pi_Kind != kProjektVip && IsMidiData(pi)) {
        PlayMidiProject(pi, int32_t(gTimeBase.tb_WindowStart), gProjectDevice);
        return gTimeBase.tb_TimerRunning;
    }
    const int32_t ok = StartMidiPlayTimer();
    gTimeBase.tb_TimerRunning = ok;
    return ok;
}

void AdvanceMidiPlayPosition(ProjektInfo* pi, int32_t frames, double speed) {
    gTimeBase.tb_WindowStart += frames;
    gTimeBase.tb_WindowStartMs = SamplesToMs(pi, gTimeBase.tb_WindowStart);
    const double k = std::fabs(speed);
    if (pi && pi->pi_Rate > 0 && k > 1e-9) gTimeBase.tb_EngineMs += frames * 1000.0 / pi->pi_Rate / k;
}

int32_t SyncMidiEngineToAudio(int32_t positionMs, uint32_t syncVelocity, int32_t* out) {
    return ::synchMidiEngine(positionMs, syncVelocity, out);
}

namespace {

// One pass of an object over the timeline: [sourceStart, sourceEnd) of its source played from
// `position`; segmentEnd is where the pass (or the object) stops sounding.
struct Segment {
    int64_t sg_SourceStart, sg_SourceEnd, sg_Position, sg_End;
};

struct Window {
    int64_t w_Start, w_End;  // samples of the VIP
    double w_EngineMs;       // the engine time of w_Start
    double w_MsPerSample;    // engine milliseconds per sample
    double w_Rate;           // the VIP's
    double w_Tempo;          // BPM, 120 for none
    int32_t w_BeatsPerBar;   // 4 for none
    int64_t w_Length;        // the VIP's, samples
};

// Note-offs for every note the track holds on the channels of mask, at engine time ms.
void ReleaseNotes(PlayTrack& t, JobWriter& jobs, int64_t ms, uint16_t mask = 0xFFFF) {
    if (!(t.pt_Flags & 1)) return;
    for (int32_t c = 0; c < 16; ++c) {
        if (!(mask >> c & 1)) continue;
        for (int32_t n = 0; n < 128; ++n)
            for (; t.pt_Notes[c][n] > 0; --t.pt_Notes[c][n]) jobs.Add(ms, Message(uint8_t(0x80 | c), uint8_t(n), 0));
    }
}

int64_t EngineMsAt(const Window& w, int64_t position) {
    return std::llround(w.w_EngineMs + double(position - w.w_Start) * w.w_MsPerSample);
}

// The object's controller and program changes before `beforeSource` (source samples), stored
// under their source channels.
void CollectObjectState(const PlayObject& p, int64_t beforeSource, ControllerState* state) {
    const PlayListEntry* o = p.po_Object;
    const uint16_t mask = MidiChannelMask(o);
    const int64_t limit = int64_t(double(std::min<int64_t>(beforeSource, o->ple_SourceEnd)) * 1000.0 * p.po_Stretch / p.po_SourceRate);
    const int32_t count = MidiEventCount(p.po_Data);
    for (int32_t i = 0; i < count; ++i) {
        const MidiJobEvent& e = p.po_Data->mpd_Events[i];
        if (MidiEventMs(e) >= limit) break;
        const uint32_t m = e.mje_Message;
        const uint8_t kind = uint8_t(m) & 0xF0, c = uint8_t(m) & 15;
        if (!(mask >> c & 1)) continue;
        if (kind == 0xB0) state->cs_Controllers[c][(m >> 8) & 127] = uint8_t((m >> 16) & 127);
        else if (kind == 0xC0) state->cs_Programs[c] = uint8_t((m >> 8) & 127);
    }
}

// The object's settings and the remembered state, at the window's engine start.
void StateBurst(PlayTrack& t, const PlayListEntry* o, const ControllerState& state, JobWriter& jobs, int64_t ms) {
    const uint8_t options = MidiOptions(o);
    const bool raw = options & kRaw, defined = options & kOwnValuesOnly;
    const uint16_t mask = MidiChannelMask(o);
    uint16_t done = 0;
    for (int32_t c = 0; c < 16; ++c) {
        if (!(mask >> c & 1)) continue;
        if (raw) {
            for (int32_t k = 0; k < 128; ++k)
                if (state.cs_Controllers[c][k] != kUnknown) {
                    jobs.Add(ms, Message(uint8_t(0xB0 | c), uint8_t(k), state.cs_Controllers[c][k]));
                    if (k == 64) t.pt_Flags = state.cs_Controllers[c][k] >= 64 ? t.pt_Flags | 1u << (16 + c) : t.pt_Flags & ~(1u << (16 + c));
                }
            if (state.cs_Programs[c] != kUnknown) jobs.Add(ms, Message(uint8_t(0xC0 | c), state.cs_Programs[c], 0));
            if (jobs.Pending() >= kBurstFlush) jobs.Flush();
            continue;
        }
        const int32_t channel = OverrideOf(t, t.pt_Channel);
        const int32_t out = channel != kUnknown ? channel & 15 : MidiOutChannel(o, c) & 15;
        if (done >> out & 1) continue;
        done = uint16_t(done | 1u << out);
        // The track's value, else the object's, else (unless the object asks for its own only)
        // what the output was told before.
        const auto value = [&](int32_t track, int32_t own, uint8_t remembered) {
            if (OverrideOf(t, track) != kUnknown) return track;
            return own != kUnknown ? own : defined ? int32_t(kUnknown) : int32_t(remembered);
        };
        const int32_t program = value(t.pt_Program, MidiProgram(o, c), state.cs_Programs[c]);
        if (program != kUnknown) jobs.Add(ms, Message(uint8_t(0xC0 | out), uint8_t(program & 127), 0));
        const int32_t msb = value(t.pt_BankMsb, MidiBank(o, c, true), state.cs_Controllers[c][0]);
        if (msb != kUnknown) jobs.Add(ms, Message(uint8_t(0xB0 | out), 0, uint8_t(msb & 127)));
        const int32_t lsb = value(t.pt_BankLsb, MidiBank(o, c, false), state.cs_Controllers[c][32]);
        if (lsb != kUnknown) jobs.Add(ms, Message(uint8_t(0xB0 | out), 32, uint8_t(lsb & 127)));
        if (!defined)
            for (int32_t k = 1; k < 128; ++k) {
                if (k == 32 || state.cs_Controllers[c][k] == kUnknown) continue;
                jobs.Add(ms, Message(uint8_t(0xB0 | out), uint8_t(k), state.cs_Controllers[c][k]));
                if (k == 64) t.pt_Flags = state.cs_Controllers[c][k] >= 64 ? t.pt_Flags | 1u << (16 + out) : t.pt_Flags & ~(1u << (16 + out));
            }
        if (jobs.Pending() >= kBurstFlush) jobs.Flush();
    }
}

// The track's volume envelope over the timeline, as the audio mix hears it: before its first
// point it runs from the track volume at 0, after its last to the track volume at the project's
// end. Walked forward with the positions of one segment's notes; read under the list lock, as
// the audio mix reads it on this thread.
class VolumeEnvelope {
public:
    VolumeEnvelope(SampleInfo* si, int64_t length, int32_t volume) : length_(length), default_(volume) {
        if (!(__atomic_load_n(&si->si_Rt.tr_Flags, __ATOMIC_RELAXED) & kTrackVolumeEnvelopeOn)) return;
        RubberBand* band = &si->si_RubberBands[kVolumeEnvelopeIndex];
        if (!ListFirst(&band->rb_Points)) return;
        guard_.Lock();
        band_ = band;
        next_ = ListFirst(&band_->rb_Points);
    }
    ~VolumeEnvelope() {
        if (band_) guard_.Release();
    }
    VolumeEnvelope(const VolumeEnvelope&) = delete;
    VolumeEnvelope& operator=(const VolumeEnvelope&) = delete;
    bool Active() const { return band_ != nullptr; }
    // The gain at u, for positions that do not go back.
    double GainAt(int64_t u) {
        while (next_ && FromNode<RubberListEntry>(next_)->rle_Position <= u) {
            x0_ = FromNode<RubberListEntry>(next_)->rle_Position;
            v0_ = FromNode<RubberListEntry>(next_)->rle_Value;
            next_ = ListNext(next_);
            started_ = true;
        }
        if (!started_) v0_ = default_;
        const double x1 = next_ ? FromNode<RubberListEntry>(next_)->rle_Position : double(std::max(length_, x0_));
        const double v1 = next_ ? FromNode<RubberListEntry>(next_)->rle_Value : double(default_);
        const double v = x1 > double(x0_) ? v0_ + (v1 - v0_) * (double(u) - double(x0_)) / (x1 - double(x0_)) : v0_;
        return (std::clamp(v, -32768.0, 32767.0) + 32768.0) * 65537.0 / 4294967296.0;
    }

private:
    ListAccessGuard guard_{0};
    RubberBand* band_ = nullptr;
    ListNode* next_ = nullptr;
    int64_t length_;
    int32_t default_;
    int64_t x0_ = 0;
    double v0_ = 0;
    bool started_ = false;
};

// The object's events of one segment inside the window, with its and its track's settings
// applied.
void ScheduleSegment(PlayTrack& t, const PlayObject& p, const Segment& g, const Window& w, ControllerState* state,
                     JobWriter& jobs) {
    const PlayListEntry* o = p.po_Object;
    const MidiProjectData* d = p.po_Data;
    const int32_t count = MidiEventCount(d);
    if (count == 0) return;
    const uint8_t options = MidiOptions(o);
    const bool raw = options & kRaw;
    const uint16_t mask = MidiChannelMask(o);
    const int32_t trackFilter = MidiTrackSelect(o);
    // Source samples of the object's (stretched) time per event millisecond.
    const double perMs = double(p.po_SourceRate) / 1000.0 / p.po_Stretch;
    // The segment's source range that falls into the window.
    const int64_t from = g.sg_SourceStart + std::max<int64_t>(0, w.w_Start - g.sg_Position);
    const int64_t to = std::min(g.sg_SourceEnd, g.sg_SourceStart + (std::min(w.w_End, g.sg_End) - g.sg_Position));
    if (to <= from) return;
    const int64_t fromMs = int64_t(std::ceil(double(from) / perMs - 1e-9));
    const int32_t first = FindMidiEventAt(d->mpd_Events, count, int32_t(fromMs / 1000), int32_t(fromMs % 1000));
    if (first < 0) return;
    const double volume = std::clamp(o->ple_Volume, 0, 65535);
    const int32_t trackVolume = std::clamp(__atomic_load_n(&t.pt_Track->si_Volume, __ATOMIC_RELAXED), -32768, 32767);
    VolumeEnvelope envelope(t.pt_Track, w.w_Length, trackVolume);
    const int32_t channel = OverrideOf(t, t.pt_Channel);
    const int32_t program = OverrideOf(t, t.pt_Program);
    const int32_t bankMsb = OverrideOf(t, t.pt_BankMsb), bankLsb = OverrideOf(t, t.pt_BankLsb);
    // The quantize grid in milliseconds, counted on the VIP's timeline or from the object start.
    const int32_t divisions = raw ? 0 : MidiQuantizeDivisions(o);
    const double grid = divisions > 0 ? w.w_BeatsPerBar * 60000.0 / (w.w_Tempo * divisions) : 0.0;
    const double gridOrigin = (options & kRelativeQuantize) ? double(o->ple_StartZeit) * 1000.0 / w.w_Rate : 0.0;
    const double engineScale = w.w_MsPerSample * w.w_Rate / 1000.0;  // |1 / speed|
    if (grid > 0) jobs.SortOnFlush();
    for (int32_t i = first; i < count; ++i) {
        const MidiJobEvent& e = d->mpd_Events[i];
        const double sourcePos = double(MidiEventMs(e)) * perMs;
        if (sourcePos >= double(to)) break;
        const int64_t u = g.sg_Position + int64_t(std::floor(sourcePos - double(g.sg_SourceStart) + 1e-9));
        if (u < w.w_Start) continue;
        uint32_t m = e.mje_Message;
        const uint8_t status = uint8_t(m);
        if (status < 0x80 || status == 0xFF) continue;
        const bool sysex = status == 0xF0 || status == 0xF7;
        if (trackFilter != -1 && e.mje_Position.mep_Reserved != uint16_t(trackFilter)) continue;
        if (sysex) {
            if (options & kMuteSysEx) continue;
            Playable(&m);
            jobs.Add(EngineMsAt(w, u), m);
            continue;
        }
        if (status >= 0xF0) continue;
        const int32_t c = status & 15, kind = status & 0xF0;
        if (!(mask >> c & 1)) continue;
        const int32_t out = channel != kUnknown ? channel & 15 : raw ? c : (MidiOutChannel(o, c) & 15);
        int32_t d1 = (m >> 8) & 127, d2 = (m >> 16) & 127;
        int64_t when = EngineMsAt(w, u);
        if (kind == 0x90 || kind == 0x80) {
            const int32_t transpose = t.pt_Override ? t.pt_Transpose : raw ? 0 : MidiTranspose(o, c);
            d1 = std::clamp(d1 + transpose, 0, 127);
            if (kind == 0x90 && d2 > 0) {
                double v = d2;
                if (envelope.Active()) v *= envelope.GainAt(u);
                if (volume != 65535) v = v * volume * 65537.0 / 4294967296.0;
                if (trackVolume != 0x7FFF) v = v * (trackVolume + 32768.0) * 65537.0 / 4294967296.0;
                const int64_t fromStart = u - o->ple_StartZeit, toEnd = o->ple_EndZeit - u;
                if (o->ple_FadeIn > 0 && fromStart < o->ple_FadeIn) v = v * double(fromStart) / o->ple_FadeIn;
                else if (o->ple_FadeOut > 0 && toEnd < o->ple_FadeOut) v = v * double(toEnd) / o->ple_FadeOut;
                d2 = int32_t(std::min(v, 127.0) + 0.499);
                if (d2 > t.pt_MeterMax) {
                    t.pt_MeterMax = d2;
                    t.pt_MeterAt = u;
                }
                FeedMeter(t, double(when));
                uint8_t& held = t.pt_Notes[out][d1];
                if (held < 64) ++held;
                t.pt_Flags |= 1;
                if (grid > 0) {
                    const double at = double(u) * 1000.0 / w.w_Rate - gridOrigin;
                    const double snapped = grid * std::trunc(at / grid + 0.5);
                    t.pt_Shifts[out][d1] = int16_t(std::clamp(std::llround(snapped - at), -32768ll, 32767ll));
                    when += std::llround(t.pt_Shifts[out][d1] * engineScale);
                }
            } else {
                uint8_t& held = t.pt_Notes[out][d1];
                if (held > 0) --held;
                if (grid > 0) when += std::llround(t.pt_Shifts[out][d1] * engineScale);
            }
        } else if (kind == 0xB0) {
            if (options & kMuteControllers) continue;
            if (state) state->cs_Controllers[c][d1] = uint8_t(d2);
            if (d1 == 0 && (bankMsb != kUnknown || (!raw && MidiBank(o, c, true) != kUnknown))) continue;
            if (d1 == 32 && (bankLsb != kUnknown || (!raw && MidiBank(o, c, false) != kUnknown))) continue;
            if (d1 == 64) t.pt_Flags = d2 >= 64 ? t.pt_Flags | 1u << (16 + out) : t.pt_Flags & ~(1u << (16 + out));
        } else if (kind == 0xC0) {
            if (state) state->cs_Programs[c] = uint8_t(d1);
            if (program != kUnknown || (!raw && MidiProgram(o, c) != kUnknown)) continue;
        }
        m = Message(uint8_t(kind | out), uint8_t(d1), uint8_t(d2));
        jobs.Add(when, m);
    }
}

// One object in the window: its state at its start (or after a jump back), its passes, and its
// notes released where it ends.
void ScheduleObjectWindow(PlayTrack& t, size_t index, const Window& w, ControllerState* state, JobWriter& jobs) {
    const PlayObject& p = t.pt_Objects[index];
    PlayListEntry* o = p.po_Object;
    int64_t end = o->ple_EndZeit;
    // A later object on the track ends this one where it starts.
    for (size_t k = 0; k < t.pt_Objects.size(); ++k) {
        const PlayListEntry* n = t.pt_Objects[k].po_Object;
        if (n != o && n->ple_StartZeit > o->ple_StartZeit && n->ple_StartZeit < end && !(n->ple_Flags & 0x100)) end = n->ple_StartZeit;
    }
    const int64_t start = o->ple_StartZeit;
    if (w.w_End < start || end < w.w_Start) return;
    // The editor lets go of channels that fell silent; a silenced object plays nothing more.
    if (const uint32_t hold = TakeHold(o)) {
        if (const uint16_t channels = uint16_t(hold & 0xFFFF)) {
            uint16_t outs = channels;
            if (channels != 0xFFFF) {
                outs = 0;
                const int32_t channel = OverrideOf(t, t.pt_Channel);
                const bool raw = MidiOptions(o) & kRaw;
                for (int32_t c = 0; c < 16; ++c)
                    if (channels >> c & 1)
                        outs = uint16_t(outs | 1u << (channel != kUnknown ? channel & 15 : raw ? c : MidiOutChannel(o, c)));
            }
            ReleaseNotes(t, jobs, EngineMsAt(w, w.w_Start), outs);
        }
        if (hold & kHoldSilenced) return;
    }
    // Only the window holding the object's start sends its own state: a second burst would
    // reset what the device was told meanwhile.
    if (w.w_Start <= start && start < w.w_End) {
        if (state) {
            ControllerState own;
            own.Clear();
            CollectObjectState(p, o->ple_SourceStart + std::max<int64_t>(0, w.w_Start - start), &own);
            *state = own;
        }
        __atomic_fetch_or(&o->ple_Byte1, kBurstPending, __ATOMIC_RELAXED);
    }
    const int64_t burstMs = EngineMsAt(w, w.w_Start);
    if ((__atomic_load_n(&o->ple_Byte1, __ATOMIC_RELAXED) & kBurstPending) && state && start < w.w_End) {
        StateBurst(t, o, *state, jobs, burstMs);
        __atomic_fetch_and(&o->ple_Byte1, uint8_t(~(kBurstPending | kOwnValuesOnly)), __ATOMIC_RELAXED);
    }
    __atomic_fetch_and(&o->ple_Byte1, uint8_t(~kFirstWindow), __ATOMIC_RELAXED);
    const bool loop = (o->ple_Flags & kPleLoop) && o->ple_LoopEnd > o->ple_LoopStart;
    if (!loop) {
        ScheduleSegment(t, p, {o->ple_SourceStart, o->ple_SourceEnd, start, end}, w, state, jobs);
    } else {
        // The passes that fall into the window, each ending at the loop end with its notes.
        int64_t b = std::max(w.w_Start, start);
        int64_t rest = std::min(w.w_End, end) - b;
        int64_t u = o->ple_SourceStart + (b - start);
        const int64_t ls = o->ple_LoopStart, le = o->ple_LoopEnd, span = le - ls;
        int64_t partEnd;
        if (u < ls) {
            partEnd = std::min(ls, u + rest);
        } else {
            u -= ((u - ls) / span) * span;
            partEnd = std::min(le, u + rest);
        }
        int64_t part = partEnd - u;
        while (rest > 0 && part > 0) {
            // The pass is placed so that source u sounds at b.
            ScheduleSegment(t, p, {u, partEnd, b, b + part}, w, state, jobs);
            if (partEnd == le && b + part <= w.w_End) ReleaseNotes(t, jobs, EngineMsAt(w, b + part));
            rest -= part;
            b += part;
            u = ls;
            part = std::min(rest, span);
            partEnd = ls + part;
        }
    }
    if (end >= w.w_Start && end < w.w_End) ReleaseNotes(t, jobs, EngineMsAt(w, end));
}

}  // namespace

int32_t TakeMidiMeterFeeds(MidiMeterFeed* out, int32_t max) {
    if (!out || max <= 0) return 0;
    const int32_t n = std::min(max, gMeterFeedCount);
    std::copy(gMeterFeeds, gMeterFeeds + n, out);
    gMeterFeedCount = 0;
    return n;
}

int32_t ScheduleMidiBuffer(ProjektInfo* vip, int32_t position, int32_t length, double speed, int32_t punchIn,
                           int32_t punchOut) {
    struct Hold {
        Hold() { gScheduling.fetch_add(1); }
        ~Hold() { gScheduling.fetch_sub(1, std::memory_order_release); }
    } hold;
    if (!gPlaying.load()) return 0;
    if (!gTimeBase.tb_Active || vip != gTracksOf || !vip || vip->pi_Rate <= 0 || length <= 0) return 0;
    if (position != gTimeBase.tb_WindowStart) {
        // The play position jumped (a loop of the range): the window follows, engine time goes on.
        gTimeBase.tb_WindowStart = position;
        gTimeBase.tb_WindowStartMs = SamplesToMs(vip, position);
    }
    const double k = std::fabs(speed);
    if (speed > 1e-9) {
        const Window w{gTimeBase.tb_WindowStart, gTimeBase.tb_WindowStart + length, gTimeBase.tb_EngineMs,
                       1000.0 / vip->pi_Rate / k, double(vip->pi_Rate), vip->pi_Tempo > 0 ? vip->pi_Tempo : 120.0,
                       vip->pi_TimeSigNum < 1 ? 4 : vip->pi_TimeSigNum, vip->pi_Length};
        int32_t scheduled = 0;
        for (PlayTrack& t : gTracks) {
            if (!t.pt_Opened || IsMidiOutputDisabled(t.pt_Device) || PlaysInstrument(t.pt_Track)) continue;
            ReadTrackMidi(t);
            if (punchIn >= 0 && (__atomic_load_n(&t.pt_Track->si_Flags, __ATOMIC_RELAXED) & kTrackArmed) &&
                ((punchIn <= w.w_Start && punchOut > w.w_End) || (w.w_Start < punchIn && punchIn < w.w_End))) {
                // Punched in: what the track holds stops here, nothing more plays.
                JobWriter jobs(t.pt_Device, nullptr);
                ReleaseNotes(t, jobs, EngineMsAt(w, w.w_Start));
                continue;
            }
            if (!MidiTrackSounds(t.pt_Track)) {
                // Muted, or silent beside a soloed track: what it holds stops here.
                JobWriter jobs(t.pt_Device, nullptr);
                ReleaseNotes(t, jobs, EngineMsAt(w, w.w_Start));
                t.pt_LastScheduled = w.w_Start;
                continue;
            }
            ControllerState* state = DeviceState(t.pt_Device);
            JobWriter jobs(t.pt_Device, nullptr);
            if (t.pt_LastScheduled < 0 || w.w_Start < t.pt_LastScheduled) {
                // The track's controllers as its objects left them before the window (a chase).
                if (state) {
                    state->Clear();
                    for (const PlayObject& p : t.pt_Objects)
                        if (p.po_Object->ple_StartZeit < w.w_Start)
                            CollectObjectState(p, p.po_Object->ple_SourceStart + (w.w_Start - p.po_Object->ple_StartZeit), state);
                }
                if (t.pt_LastScheduled >= 0) {
                    ReleaseNotes(t, jobs, EngineMsAt(w, w.w_Start));
                    for (const PlayObject& p : t.pt_Objects) __atomic_fetch_or(&p.po_Object->ple_Byte1, kBurstPending, __ATOMIC_RELAXED);
                }
            }
            // The releases of a jump go out before what the objects start at the same time.
            jobs.Flush();
            for (size_t i = 0; i < t.pt_Objects.size(); ++i) {
                const PlayObject& p = t.pt_Objects[i];
                if (!p.po_Data) continue;
                // SysEx blocks are named per source: a job carries one source's list.
                JobWriter own(t.pt_Device, &p.po_Data->mpd_SysXList);
                ScheduleObjectWindow(t, i, w, state, own);
                scheduled += own.Count();
            }
            t.pt_LastScheduled = w.w_Start;
        }
        gTimeBase.tb_LastWindowEvents = scheduled;
    }
    AdvanceMidiPlayPosition(vip, length, speed);
    if (gOverloaded.load(std::memory_order_relaxed) && !gOverloadReported) {
        gOverloadReported = true;
        return -1;
    }
    return 0;
}

namespace {

// The notes a track holds go to its instrument released at offset.
void ReleaseInstrumentNotes(PlayTrack& t, void (*queue)(void*, uint32_t, int32_t), void* context, int32_t offset) {
    if (!(t.pt_Flags & 1)) return;
    for (int32_t c = 0; c < 16; ++c) {
        for (int32_t k = 0; k < 128; ++k)
            for (uint8_t& held = t.pt_Notes[c][k]; held > 0; --held) queue(context, Message(uint8_t(0x80 | c), uint8_t(k), 0), offset);
        if (t.pt_Flags & 1u << (16 + c)) queue(context, Message(uint8_t(0xB0 | c), 64, 0), offset);
    }
    t.pt_Flags = 0;
}

// One object's events in [from, to) of the timeline, as frame offsets from `position`.
// objectStart, sourceStart: where the pass places which source frame (a loop pass its own).
void QueueObjectEvents(PlayTrack& t, const PlayObject& p, int64_t objectStart, int64_t sourceStart, int64_t position,
                       int64_t from, int64_t to, void (*queue)(void*, uint32_t, int32_t), void* context) {
    const PlayListEntry* o = p.po_Object;
    const MidiProjectData* d = p.po_Data;
    const int32_t count = MidiEventCount(d);
    if (count == 0 || to <= from) return;
    const uint8_t options = MidiOptions(o);
    const bool raw = options & kRaw;
    const uint16_t mask = MidiChannelMask(o);
    const int32_t trackFilter = MidiTrackSelect(o);
    const double perMs = double(p.po_SourceRate) / 1000.0 / p.po_Stretch;
    const int64_t sourceFrom = sourceStart + (from - objectStart);
    const int64_t fromMs = int64_t(std::ceil(double(sourceFrom) / perMs - 1e-9));
    const int32_t first = FindMidiEventAt(d->mpd_Events, count, int32_t(fromMs / 1000), int32_t(fromMs % 1000));
    if (first < 0) return;
    const double volume = std::clamp(o->ple_Volume, 0, 65535);
    for (int32_t i = first; i < count; ++i) {
        const MidiJobEvent& e = d->mpd_Events[i];
        const double sourcePos = double(MidiEventMs(e)) * perMs;
        const int64_t u = objectStart + int64_t(std::floor(sourcePos - double(sourceStart) + 1e-9));
        if (u >= to) break;
        if (u < from) continue;
        const uint32_t m = e.mje_Message;
        const uint8_t status = uint8_t(m);
        if (status < 0x80 || status >= 0xF0) continue;
        if (trackFilter != -1 && e.mje_Position.mep_Reserved != uint16_t(trackFilter)) continue;
        const int32_t c = status & 15, kind = status & 0xF0;
        if (!(mask >> c & 1)) continue;
        const int32_t out = raw ? c : MidiOutChannel(o, c) & 15;
        int32_t d1 = (m >> 8) & 127, d2 = (m >> 16) & 127;
        if (kind == 0x90 || kind == 0x80) {
            d1 += raw ? 0 : MidiTranspose(o, c);
            if (d1 < 0 || d1 > 127) continue;  // moved outside the keys: not played
            if (kind == 0x90 && d2 > 0) {
                if (volume != 65535) d2 = int32_t(std::min(d2 * volume * 65537.0 / 4294967296.0, 127.0) + 0.499);
                uint8_t& held = t.pt_Notes[out][d1];
                if (held < 64) ++held;
                t.pt_Flags |= 1;
            } else {
                uint8_t& held = t.pt_Notes[out][d1];
                if (held > 0) --held;
            }
        } else if (kind == 0xB0) {
            if (options & kMuteControllers) continue;
            if (d1 == 64) t.pt_Flags = d2 >= 64 ? t.pt_Flags | 1u << (16 + out) : t.pt_Flags & ~(1u << (16 + out));
        }
        queue(context, Message(uint8_t(kind | out), uint8_t(d1), uint8_t(d2)), int32_t(u - position));
    }
}

}  // namespace

void ScheduleInstrumentMidi(SampleInfo* si, int32_t position, int32_t frames,
                            void (*queue)(void* context, uint32_t message, int32_t offset), void* context) {
    struct Hold {
        Hold() { gScheduling.fetch_add(1); }
        ~Hold() { gScheduling.fetch_sub(1, std::memory_order_release); }
    } hold;
    if (!si || !queue || frames <= 0 || !gTracksReady.load(std::memory_order_acquire)) return;
    PlayTrack* track = nullptr;
    for (PlayTrack& t : gTracks)
        if (t.pt_Track == si) track = &t;
    if (!track) return;
    PlayTrack& t = *track;
    const int64_t w0 = position, w1 = int64_t(position) + frames;
    // A jump (a loop back, a new start): what sounds stops where the new stretch begins.
    if (t.pt_LastScheduled >= 0 && w0 < t.pt_LastScheduled) ReleaseInstrumentNotes(t, queue, context, 0);
    t.pt_LastScheduled = w0;
    for (size_t i = 0; i < t.pt_Objects.size(); ++i) {
        const PlayObject& p = t.pt_Objects[i];
        const PlayListEntry* o = p.po_Object;
        if (!p.po_Data) continue;
        int64_t end = o->ple_EndZeit;
        for (const PlayObject& n : t.pt_Objects) {
            const PlayListEntry* q = n.po_Object;
            if (q != o && q->ple_StartZeit > o->ple_StartZeit && q->ple_StartZeit < end) end = q->ple_StartZeit;
        }
        const int64_t from = std::max<int64_t>(w0, o->ple_StartZeit), to = std::min(w1, end);
        const bool loop = (o->ple_Flags & kPleLoop) && o->ple_LoopEnd > o->ple_LoopStart;
        if (!loop) {
            QueueObjectEvents(t, p, o->ple_StartZeit, o->ple_SourceStart, w0, from, to, queue, context);
        } else {
            // Each pass of the loop that falls into the window, its notes released at its end.
            const int64_t ls = o->ple_LoopStart, le = o->ple_LoopEnd, span = le - ls;
            for (int64_t b = from; b < to;) {
                int64_t u = o->ple_SourceStart + (b - o->ple_StartZeit);
                if (u >= ls) u = ls + (u - ls) % span;
                const int64_t passEnd = std::min(to, b + ((u < ls ? ls : le) - u));
                QueueObjectEvents(t, p, b, u, w0, b, passEnd, queue, context);
                if (u >= ls && passEnd == b + (le - u)) ReleaseInstrumentNotes(t, queue, context, int32_t(passEnd - w0));
                b = passEnd;
            }
        }
        if (end >= w0 && end < w1) ReleaseInstrumentNotes(t, queue, context, int32_t(end - w0));
    }
}

void PrepareOfflineInstrumentMidi(ProjektInfo* pi) {
    if (pi && pi->pi_Kind == kProjektVip) BuildPlayTracks(pi);
}

void EndOfflineInstrumentMidi(ProjektInfo* pi) {
    if (pi && gTracksOf == pi) ReleasePlayTracks();
}

int32_t StopProjectMidiPlayback(ProjektInfo* pi) {
    if (!gTimeBase.tb_Active) return StopMidiPlayback();
    // The playback thread has let go of the tracks before their notes are counted out.
    gPlaying.store(false);
    for (int32_t i = 0; i < 100000 && gScheduling.load() > 0; ++i) std::this_thread::yield();
    // Notes whose release lies beyond what was scheduled are let go at once; then the flush
    // sends every release still queued and drops the note-ons. Both are acknowledged by the
    // clock at a tick boundary, so no time-based wait is needed before the stop.
    for (PlayTrack& t : gTracks) {
        if (!t.pt_Opened) continue;
        JobWriter jobs(t.pt_Device, nullptr);
        ReleaseNotes(t, jobs, 0);
    }
    ::flushAllJobs();
    StopMidiPlayback();
    ForgetOpened();
    // Programs and banks the objects changed are put back for what the tracks play live.
    if (pi && pi->pi_Kind == kProjektVip)
        for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) SendTrackProgramChange(si);
    ReleasePlayTracks();
    gProjectDevice = -1;
    gTimeBase.tb_Active = 0;
    gTimeBase.tb_TimerRunning = 0;
    gTimeBase.tb_ErrorState = gTimeBase.tb_ErrorState != 0 ? 1 : 0;
    return 1;
}

int32_t MidiPlaybackRunning() { return gTimeBase.tb_Active; }

namespace {

// The thru routes armed MIDI tracks hold from their input to their output (ui thread).
struct TrackRoute {
    const SampleInfo* r_Track;
    int32_t r_Input, r_Output;
};
std::vector<TrackRoute> gRoutes;

TrackRoute* RouteOf(const SampleInfo* si) {
    for (TrackRoute& r : gRoutes)
        if (r.r_Track == si) return &r;
    return nullptr;
}

// Armed for MIDI, a MIDI track, with an input and an output of the machine.
bool Routed(const SampleInfo* si) {
    return (si->si_Flags & 0x10000000u) && si->si_MidiSettings[0] != 0 && si->si_MidiRecordDevice >= 0 &&
           si->si_MidiRecordDevice < MidiInDevices() && si->si_MidiPlayDevice >= 0 &&
           si->si_MidiPlayDevice < plat::midi::OutPortCount() && !IsMidiOutputDisabled(si->si_MidiPlayDevice);
}

// What the routed tracks of one input and output ask of their shared thru: bit c for output
// channel c, bit 16 where a track keeps the input's channel; their input channels in mask.
uint32_t RouteChannelSet(ProjektInfo* pi, int32_t input, int32_t output, uint16_t* mask) {
    uint32_t set = 0;
    *mask = 0;
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
        if (!Routed(si) || si->si_MidiRecordDevice != input || si->si_MidiPlayDevice != output) continue;
        const uint8_t channel = si->si_MidiBytes[3];
        set |= channel == 255 ? kThruKeepChannel : 1u << (channel & 15);
        *mask = uint16_t(*mask | uint16_t(si->si_MidiSetting16));
    }
    return set;
}

void CloseRoute(TrackRoute& r) {
    IO_RemoveMidiThru(r.r_Input, r.r_Output);
    r = gRoutes.back();
    gRoutes.pop_back();
}

}  // namespace

void CloseTrackRoute(const SampleInfo* si) {
    if (TrackRoute* r = si ? RouteOf(si) : nullptr) CloseRoute(*r);
}

void CloseAllTrackRoutes(ProjektInfo* pi) {
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) CloseTrackRoute(si);
}

int32_t SendTrackProgramChange(const SampleInfo* si) {
    const TrackRoute* r = si ? RouteOf(si) : nullptr;
    if (!r) return -1;
    const uint8_t channel = si->si_MidiBytes[3], program = si->si_MidiBytes[0], msb = si->si_MidiBytes[1],
                  lsb = si->si_MidiBytes[2];
    for (int32_t c = 0; c < 16; ++c) {
        if (channel != 255 && c != (channel & 15)) continue;
        if (program != 255) IO_SendThruMessage(r->r_Input, r->r_Output, Message(uint8_t(0xC0 | c), program & 127, 0));
        if (msb != 255) IO_SendThruMessage(r->r_Input, r->r_Output, Message(uint8_t(0xB0 | c), 0, msb & 127));
        if (lsb != 255) IO_SendThruMessage(r->r_Input, r->r_Output, Message(uint8_t(0xB0 | c), 32, lsb & 127));
    }
    return 0;
}

int32_t SendControllerMessage(int32_t device, const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 0 || count > 32 || device < 0 || device >= plat::midi::OutPortCount()) return -1;
    if (bytes[0] == 0xF0) {
        const SysXBlock block{const_cast<uint8_t*>(bytes), uint32_t(count), uint32_t(count)};
        return ::midikernThruSysXBlock(&block, device, 0);
    }
    if (count > 3) return -1;
    MidiJobEvent e{};
    e.mje_Message = Message(bytes[0], count > 1 ? bytes[1] : 0, count > 2 ? bytes[2] : 0);
    return ::playEvent(&e, device) == 0 ? 0 : -1;
}

int32_t OpenProjectMidiOutputs(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
        bool midiTrack = false;
        for (ListNode* n = si->si_PlayList.lh_Head; n && n->ln_Succ && !midiTrack; n = n->ln_Succ)
            midiTrack = IsMidiData(FromNode<PlayListEntry>(n)->ple_PI);
        if (midiTrack) OpenMidiPlayDevice(pi, si->si_MidiPlayDevice, 0, 0);
    }
    // Routes of tracks gone from the project, or no longer routed, close first.
    for (size_t i = 0; i < gRoutes.size();) {
        bool keep = false;
        for (SampleInfo* si = FirstTrack(pi); si && !keep; si = NextTrack(si))
            keep = si == gRoutes[i].r_Track && Routed(si) && si->si_MidiRecordDevice == gRoutes[i].r_Input &&
                   si->si_MidiPlayDevice == gRoutes[i].r_Output;
        const bool ours = [&] {
            for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si))
                if (si == gRoutes[i].r_Track) return true;
            return false;
        }();
        if (ours && !keep) CloseRoute(gRoutes[i]);
        else ++i;
    }
    int32_t failed = 0;
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
        if (!Routed(si)) continue;
        const int32_t in = si->si_MidiRecordDevice, out = si->si_MidiPlayDevice;
        uint16_t mask = 0;
        const uint32_t set = RouteChannelSet(pi, in, out, &mask);
        const uint8_t channel = si->si_MidiBytes[3];
        const bool known = RouteOf(si) != nullptr;
        // A second track on the same input and output counts one more use of the shared thru.
        bool shared = false;
        for (const TrackRoute& r : gRoutes) shared = shared || (r.r_Input == in && r.r_Output == out);
        const int32_t r = IO_SetMidiThru(in, out, set, channel == 255 ? 16 : channel & 15,
                                         std::clamp(si->si_MidiSettings[1], -127, 127), known ? 0 : shared ? 1 : 0, mask);
        if (r != 0) {
            si->si_Flags &= ~0x10000000u;  // disarmed: the route cannot be opened
            ++failed;
            continue;
        }
        if (!known) {
            gRoutes.push_back({si, in, out});
            SendTrackProgramChange(si);
        }
    }
    return failed ? TrackCount(pi) : 0;
}

}  // namespace midictl
