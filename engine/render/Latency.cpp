/*
 * Works out how many frames of delay each track, bus, aux send and output unit needs so that paths
 * with different effect latency line up, then mixes audio with those delays. ComputePluginLatency
 * fills the per-track latency records, pu_RefLatency and pps_Latency, and the delay functions just
 * subtract these numbers, so it has to run before buffers are sized and audio is rendered.
 * Rendering adds tracks into the input buffers of later buses and auxes, and into a ring of
 * segments per output unit. In both, ti_Fill or a segment's fill marks where valid audio ends:
 * below it new audio is added, above it copied.
 */
#include "engine/render/Latency.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterOutput.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"
#include "mixer/model/AuxSends.h"
#include "core/RenderWords.h"

namespace {

constexpr uint32_t kStripInput = 0x8;       // input buffer filled in this span
constexpr uint32_t kStripOff = 0x200;       // bus or aux switched off
constexpr uint32_t kTrackDspBypass = 0x200; // track state (si_State)
constexpr MemType kInputMemType = 13;
constexpr MemType kSegmentMemType = 13;
constexpr uint32_t kSegHasBuffer = 0x100;   // internal: word 0 is a valid offset

// The lower bound of 0 also keeps the limits of Clamp in order, which std::clamp requires. Without
// a play state the latency is 0, so every delay clamped against it becomes 0 as well.
int32_t ProjectLatency(ProjektInfo* pi) {
    const ProjectPlayState* ps = pi ? GetProjectPlayState(pi) : nullptr;
    return ps ? std::max(ps->pps_Latency, 0) : 0;
}

TrackLatency& Lat(SampleInfo* t) { return t->si_Rt.tr_Latency; }

// With several bits in kind, one match is enough. A bus that is switched off counts as no bus,
// both for the latency computation and for the mixing.
bool IsLiveBus(SampleInfo* t, uint32_t kind) {
    const uint32_t f = LoadBusFlags(t);
    return (f & kind) && !(f & kStripOff);
}

// The send lists of the mixer; list 0 the track's own. The computation (main thread) and each
// rendering thread have their own.
TrackSendList g_SendLists[kMaxSendLists];
// Per thread because GetTrackSendLists fills the array in place; two rendering threads sharing it
// would overwrite each other's lists halfway through AddTrackSends.
thread_local TrackSendList t_RenderSendLists[kMaxSendLists];

// The mixer changes a send's words by single stores while the render reads them.
float SendLevel(const TrackSend& s) {
    // ts_Value2 holds the bits of a float. It is loaded as one whole word and then reinterpreted,
    // so a level the mixer changes meanwhile is seen either old or new, not as a mixture.
    const int32_t bits = RenderLoad(s.ts_Value2);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// A private copy for one send, so its flags, target and level are tested and used with the same
// values. The three words are loaded one after the other and may still stem from different
// moments.
TrackSend LoadSend(const TrackSend& s) {
    return TrackSend{RenderTake(s.ts_Target), RenderLoad(s.ts_Value1),
                     RenderLoad(s.ts_Value2)};
}

// Empty slots, disabled effects and paused effects add nothing. Switching an effect on or off
// therefore changes the sum, but the delays follow only when ComputePluginLatency runs again.
int32_t ChainLatency(SampleInfo* t) {
    int32_t sum = 0;
    for (int32_t k = 0; t->si_Rt.tr_Chains && k < t->si_Rt.tr_ChainCount; ++k)
        if (auto* e = static_cast<CAudioEffect*>(t->si_Rt.tr_Chains[k]))
            if (e->IsEnabled(false) && !e->IsPaused(false)) sum += e->GetTotalLatency(true);
    return sum;
}

// Raises A (pass 1) or, for a bus in pass 2, lowers it to v when first-pass A <= v < A.
void LowerInput(TrackLatency& l, int32_t v) {
    // The first-pass input is the floor: the slowest feeder of the bus arrives there, and no delay
    // can make it earlier. A deadline v below that floor is ignored.
    if (l.tl_FirstPassInput <= v && v < l.tl_Input) l.tl_Input = v;
}

char g_Status[80] = "";
uint32_t g_StatusTick = 0;

// Each entry owns its ti_Memory. While memory is attached, ti_Bytes must stay the allocated size,
// because MyGlobalFree is given it again.
TrackInput g_Inputs[kMaxTrackInputs];
// Entries from here on have never held a track: every track's deletion looks for its entry.
// Made on the ui thread, read by the render as well.
std::atomic<int32_t> g_InputsUsed{0};

int32_t Clamp(int32_t d, int32_t latency) { return std::clamp(d, 0, latency); }

// --- unit ring entries: word 0 buffer offset, 1 length, 2 fill, 3 position, 4 flags
struct Seg {
    // Points into the unit's own us_Words, so writing through a copy of a Seg changes the ring.
    // Offsets are bytes into pu_SegmentMemory; length, fill and position count frames.
    int32_t* w;
    int32_t& off() { return w[0]; }
    int32_t& length() { return w[1]; }
    int32_t& fill() { return w[2]; }
    int32_t& position() { return w[3]; }
    int32_t& flags() { return w[4]; }
    bool hasBuffer() { return (w[4] & kSegHasBuffer) != 0; }
};
// Wraps in both directions: the second addition makes a negative index valid, so -1 gives the last
// entry.
Seg SegAt(PlayUnit* u, int32_t i) { return Seg{u->pu_Segment[((i % kUnitSegments) + kUnitSegments) % kUnitSegments].us_Words}; }
int32_t NextSeg(int32_t i) { return (i + 1) % kUnitSegments; }

void ClearFrames(char* at, int32_t frames) {
    if (frames > 0) std::memset(at, 0, size_t(frames) * MixFrameBytes());
}

} // namespace

// --- MixBlock

void MixBlock(void* destination, const void* source, int32_t frameOffset, int32_t frames, int32_t sampleOffset,
              int32_t mode) {
    // The offset counts interleaved stereo samples and applies to both sides, except to one marked
    // plain, which starts at its first sample. Callers rely on zero frames being a no-op, since
    // they pass the overlapping and the new part without testing either for being empty.
    if (!destination || !source || frames <= 0) return;
    const int32_t off = frameOffset * 2 + sampleOffset;
    const int32_t dOff = (mode & kMixDestPlain) ? 0 : off;
    const int32_t sOff = (mode & kMixSourcePlain) ? 0 : off;
    const int32_t n = frames * 2;
    if (MixFormat() == kMix16) {
        int16_t* d = static_cast<int16_t*>(destination) + dOff;
        const int16_t* s = static_cast<const int16_t*>(source) + sOff;
        if (mode & kMixCopy) {
            // memmove, so source and destination may overlap.
            std::memmove(d, s, size_t(n) * 2);
            return;
        }
        int32_t clips = 0;
        for (int32_t i = 0; i < n; ++i) {
            // The sum is formed in 32 bits and then limited: 30000 + 5000 gives 35000, stored as
            // 32767 and counted as one clip. The float branch neither limits nor counts.
            const int32_t v = int32_t(d[i]) + s[i];
            if (v > 32767 || v < -32768) ++clips;
            d[i] = int16_t(std::clamp(v, -32768, 32767));
        }
        ThreadClipCounters().working += clips;
    } else {
        float* d = static_cast<float*>(destination) + dOff;
        const float* s = static_cast<const float*>(source) + sOff;
        if (mode & kMixCopy) {
            std::memmove(d, s, size_t(n) * 4);
            return;
        }
        AddFloats(d, s, n);
    }
}

// --- latency computation

void ComputePluginLatency(ProjektInfo* pi) {
    // Results go into shared records (the tracks' latency, pu_RefLatency of every unit,
    // pps_Latency). Anything sized from the latency, such as track inputs and unit rings, has to
    // be made after this.
    if (!pi) return;
    ProjectPlayState* ps = GetProjectPlayState(pi);
    // Static, so two calls must not overlap. An index in this array is also the track index that
    // sends and bus outputs refer to; tracks past its 4096 places are left out.
    static SampleInfo* tracks[4096];
    int32_t count = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks) && count < 4096; n = n->ln_Succ)
        tracks[count++] = FromNode<SampleInfo>(n);
    for (int32_t i = 0; i < count; ++i) Lat(tracks[i]) = TrackLatency{};
    // -1 marks a unit no track has reached yet. Pass 1 raises it with max, and units still
    // negative at the end get the total.
    for (PlayUnit& u : PlayUnits) u.pu_RefLatency = -1;
    // Without compensation the track records were just cleared and the reference of each unit
    // becomes 0, so every delay function returns 0.
    if (pi->pi_Kind == kProjektVip && (pi->pi_Flags & kPfNoLatencyCompensation)) {
        if (ps) ps->pps_Latency = 0;
        for (PlayUnit& u : PlayUnits) u.pu_RefLatency = 0;
        g_StatusTick = EngineTicks();
        g_Status[0] = 0;
        return;
    }

    MasterSection* ms = GetMasterSection(pi, 0);
    // Without a master section, or with its bypass on, no stage adds latency. Both passes still
    // run, so unit references and bus inputs are set all the same.
    const bool stagesOn = ms && !(ms->ms_Flags & kMsBypass);
    const int32_t masterDevice = ms ? MasterDevice(ms) : -1;
    int32_t total = 0, masterLatency = 0;
    // Pass 1 runs forward and finds the earliest input time of each bus; pass 2 runs backward and
    // moves buses as late as their targets allow. Example: track 0 has 100 frames of its own,
    // track 1 none, and track 1 feeds bus 2, which has 20. Pass 1 gives a total of 100 and a bus
    // input of 0; pass 2 moves that input to 100 - 20 = 80. Track 1 is then delayed by 80 into the
    // bus, and the bus itself needs no delay at the unit.
    for (int32_t pass = 1; pass <= 2; ++pass) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = pass == 1 ? k : count - 1 - k;
            SampleInfo* t = tracks[i];
            const uint32_t mixer = TrackMixerFlags(t);
            // With both bits set the track is passed over in both passes: it raises neither the
            // total nor the input time of a bus or aux it feeds.
            if ((mixer & 0x1) && (mixer & 0x80000000u)) continue;
            TrackLatency& l = Lat(t);
            const bool isBus = IsLiveBus(t, kBusIsBus | kBusIsAux);
            // The latest start that still ends at the total. The output and send branches below
            // lower it where a target needs the bus sooner.
            if (pass == 2 && isBus) l.tl_Input = total - l.tl_Own;
            int32_t T = l.tl_Input;
            int32_t slot = 0;
            // T is the running time along the chain and grows in both passes. The track's own sums
            // are collected in pass 1 alone, as a second addition would double them.
            auto addOwn = [&](int32_t latency) {
                if (latency <= 0) return;
                T += latency;
                if (pass != 1) return;
                l.tl_SendPoints[slot] += latency;
                l.tl_Own += latency;
            };
            if (stagesOn && !(t->si_State & kTrackDspBypass)) {
                const TrackRtBlock& rt = t->si_Rt;
                for (int32_t c = 0; c < kEffectOrderBytes && rt.tr_EffectOrder[c]; ++c) {
                    const uint8_t code = rt.tr_EffectOrder[c];
                    if (code == kStagePluginsPost || code == kStagePluginsPre) {
                        if (rt.tr_Flags & kRtPlugins)
                            addOwn(svc::plugins::GetGraphLatency(code == kStagePluginsPost ? rt.tr_PostGraph : rt.tr_PreGraph));
                    } else if (code == kStageVolume || code == kStagePan) {
                        // Stored relative to the track's input, so the value stays right when pass
                        // 2 moves the input of a bus.
                        if (pass == 1) (code == kStageVolume ? l.tl_AtVolume : l.tl_AtPan) = T - l.tl_Input;
                    } else if (code == kStageSendPost || code == kStageSendPre) {
                        const bool pre = code == kStageSendPre;
                        const int32_t lists = std::clamp(GetTrackSendLists(pi, t, g_SendLists, kMaxSendLists), 0, kMaxSendLists);
                        for (int32_t s = 0; lists > 0 && g_SendLists[0].tsl_Sends && s < g_SendLists[0].tsl_Count; ++s) {
                            const TrackSend& send = g_SendLists[0].tsl_Sends[s];
                            if (((send.ts_Value1 & kSendPreVolume) != 0) != pre || (send.ts_Value1 & kSendMuted)) continue;
                            // Sends reach later tracks only. That is why a bus's input time is
                            // final when pass 1 arrives at it, and its targets are settled when
                            // pass 2 does. AddTrackSends applies the same order test.
                            if (send.ts_Target <= i || send.ts_Target >= count || !(SendLevel(send) > kMinSendLevel)) continue;
                            SampleInfo* aux = tracks[send.ts_Target];
                            if (!IsLiveBus(aux, kBusIsAux)) continue;
                            if (pass == 1) {
                                Lat(aux).tl_Input = std::max(Lat(aux).tl_Input, T);
                            } else if (isBus) {
                                // The bus has to start early enough for its send to reach the aux
                                // on time, so the latency lying before the send point is taken off
                                // the aux's input time.
                                LowerInput(l, Lat(aux).tl_Input - l.tl_SendPoints[0] - (pre ? 0 : l.tl_SendPoints[1]));
                            }
                        }
                        // Latency after this stage belongs to the next send point. Slot 0 thus
                        // holds what precedes the first send stage and slot 1 starts with what
                        // follows it; the last slot keeps collecting once the slots run out.
                        slot = std::min(slot + 1, kLatencySendPoints - 1);
                    } else if (code == kStageInserts) {
                        addOwn(ChainLatency(t));
                    }
                }
            }
            // Output: the unit, or a bus placed after the track.
            if (!(LoadBusFlags(t) & kBusToBus)) {
                if (PlayUnit* u = GetTrackPlayUnit(pi, i)) {
                    if (pass == 1) {
                        u->pu_RefLatency = std::max(u->pu_RefLatency, T);
                    } else {
                        // Master plugins still follow on the master's device, so its tracks must
                        // line up earlier by that amount. With a total of 150, of which 50 is
                        // master latency, this unit's reference is 100 and a unit on another
                        // device gets 150.
                        u->pu_RefLatency = GetTrackOutputDevice(pi, t) == masterDevice ? total - masterLatency : total;
                        if (isBus) LowerInput(l, u->pu_RefLatency - l.tl_Own);
                    }
                }
            } else {
                const int32_t b = TrackOutputTarget(t);
                // As with sends, an output to an earlier track or to a bus switched off is
                // ignored.
                if (b > i && b < count && IsLiveBus(tracks[b], kBusIsBus)) {
                    if (pass == 1)
                        Lat(tracks[b]).tl_Input = std::max(Lat(tracks[b]).tl_Input, T);
                    else if (isBus)
                        LowerInput(l, Lat(tracks[b]).tl_Input - l.tl_Own);
                }
            }
            total = std::max(total, T);
            // Feeders come before their bus, so nothing raises this input any more and it can
            // serve as the floor for LowerInput.
            if (pass == 1) l.tl_FirstPassInput = l.tl_Input;
        }
        // Has to happen between the passes: pass 2 places buses and units against the total that
        // already includes the master.
        if (pass == 1 && !ExcludeMasterEffects && stagesOn) {
            if (!IsSurroundProject(pi)) {
                if (ms->ms_Flags & kMsPlugins)
                    masterLatency = std::max(0, svc::plugins::GetGraphLatency(ms->ms_PreGraph)) +
                                    std::max(0, svc::plugins::GetGraphLatency(ms->ms_PostGraph));
                total += masterLatency;
            } else if (total > 0) {
                const int32_t b = std::max(PlaySettings.StudioBuffer, 1);
                // Rounds up to whole studio buffers: 1000 frames with a buffer of 512 become 1024.
                // The minimum of 1 above prevents a division by zero.
                total = (total + b - 1) / b * b;
            }
        }
    }
    if (ps) ps->pps_Latency = total;
    for (PlayUnit& u : PlayUnits)
        if (u.pu_RefLatency < 0) u.pu_RefLatency = total;
    g_StatusTick = EngineTicks();
    if (total > 0) {
        // A project without a valid rate is reported as if at 44100: 441 frames read as 10 ms. The
        // product is formed in 64 bits, since total * 1000 leaves the 32-bit range beyond about
        // 2.1 million frames.
        const int64_t rate = pi->pi_Rate < 1 ? 44100 : pi->pi_Rate;
        std::snprintf(g_Status, sizeof g_Status, "Plugin Latency %ld smpl (%ld ms)", long(total),
                      long(int64_t(total) * 1000 / rate));
    } else {
        g_Status[0] = 0;
    }
}

// The text stays in a static buffer that the next computation overwrites; it is empty when there
// is no latency. The tick tells when it was last computed.
const char* PluginLatencyStatus(uint32_t* tick) {
    if (tick) *tick = g_StatusTick;
    return g_Status;
}

int32_t TrackUnitDelay(ProjektInfo* pi, SampleInfo* t, PlayUnit* u) {
    if (!t || !u) return 0;
    // What is missing between the track's end and the unit's reference: reference 100, input 0 and
    // own latency 30 give a delay of 70 frames.
    return Clamp(u->pu_RefLatency - Lat(t).tl_Input - Lat(t).tl_Own, ProjectLatency(pi));
}

int32_t TrackBusDelay(ProjektInfo* pi, SampleInfo* t, SampleInfo* bus) {
    if (!t || !bus) return 0;
    return Clamp(Lat(bus).tl_Input - Lat(t).tl_Own - Lat(t).tl_Input, ProjectLatency(pi));
}

int32_t TrackSendDelay(ProjektInfo* pi, SampleInfo* t, SampleInfo* aux, int32_t codeIs74, bool objectSend) {
    if (!t || !aux) return 0;
    const TrackLatency& l = Lat(t);
    // An object's send is measured from the track's input, so none of the track's stage latency is
    // taken off. A track send has already passed the latency before its send point.
    int32_t d = Lat(aux).tl_Input - l.tl_Input;
    if (!objectSend) d -= l.tl_SendPoints[0] + (codeIs74 ? 0 : l.tl_SendPoints[1]);
    return Clamp(d, ProjectLatency(pi));
}

// --- track input buffers

TrackInput* GetTrackInput(SampleInfo* track) {
    // Looking up a track also claims an entry for it, the first free one or a new one at the end.
    // A new entry has no memory and a size of 0; null means the table is full.
    if (!track) return nullptr;
    TrackInput* free = nullptr;
    const int32_t used = g_InputsUsed.load();
    for (int32_t k = 0; k < used; ++k) {
        TrackInput& in = g_Inputs[k];
        if (in.ti_Track == track) return &in;
        if (!free && !in.ti_Track) free = &in;
    }
    if (!free && used < kMaxTrackInputs) {
        free = &g_Inputs[used];
        g_InputsUsed.store(used + 1);
    }
    if (free) *free = TrackInput{track, nullptr, 0, 0};
    return free;
}

int32_t PrepareTrackInputBuffers(ProjektInfo* pi, int32_t mixBufferBytes) {
    if (!pi) return 1;
    // Room for one mix buffer pushed back by the largest possible delay, plus a margin: 8192
    // bytes, 100 frames of latency and 8-byte frames give 8192 + 800 + 1000 = 9992. A larger
    // buffer from before is kept with its size.
    const int32_t bytes = mixBufferBytes + ProjectLatency(pi) * MixFrameBytes() + 1000;
    int32_t ok = 1;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ) {
        TrackInput* in = GetTrackInput(FromNode<SampleInfo>(n));
        if (!in) return 0;
        if (in->ti_Memory && in->ti_Bytes < bytes) {
            MyGlobalFree(in->ti_Memory, in->ti_Bytes, kInputMemType);
            in->ti_Memory = nullptr;
        }
        if (!in->ti_Memory) in->ti_Bytes = bytes;
        // A failed allocation does not end the loop, so the remaining tracks still get their
        // buffers; the result reports it.
        if (!EnsureTrackInputBuffer(in->ti_Track)) ok = 0;
    }
    return ok;
}

int32_t LargestMixBufferBytes(ProjektInfo* pi) {
    int32_t bytes = 0;
    for (const PlayUnit& u : PlayUnits)
        if (u.pu_Project == pi && u.pu_State != kPuClosed) bytes = std::max(bytes, u.pu_MixBufferBytes);
    return bytes;
}

void* EnsureTrackInputBuffer(SampleInfo* track) {
    TrackInput* in = GetTrackInput(track);
    if (!in) return nullptr;
    if (in->ti_Bytes > 0 && !in->ti_Memory) {
        in->ti_Memory = static_cast<char*>(MyGlobalAlloc(in->ti_Bytes, kInputMemType));
        // The size goes back to 0, so later calls, the render's included, do not try the
        // allocation again until PrepareTrackInputBuffers sets a size.
        if (!in->ti_Memory) in->ti_Bytes = 0;
    }
    // Every call empties the buffer logically, even when the memory already exists. ReadyInput
    // therefore calls this only when there is none.
    in->ti_Fill = 0;
    return in->ti_Memory;
}

void FreeTrackInputBuffer(SampleInfo* track) {
    // A null track releases every entry. g_InputsUsed stays as it is, and the emptied entries are
    // taken again by GetTrackInput.
    const int32_t used = g_InputsUsed.load();
    for (int32_t k = 0; k < used; ++k) {
        TrackInput& in = g_Inputs[k];
        if (track && in.ti_Track != track) continue;
        if (in.ti_Memory) MyGlobalFree(in.ti_Memory, in.ti_Bytes, kInputMemType);
        in = TrackInput{};
    }
}

namespace {
// The input of a target (a found entry with memory), made ready without allocating on the
// audio thread when preload made it; the fill is kept.
TrackInput* ReadyInput(SampleInfo* target) {
    TrackInput* in = GetTrackInput(target);
    if (!in) return nullptr;
    if (!in->ti_Memory) {
        EnsureTrackInputBuffer(target);
        if (!in->ti_Memory) return nullptr;
    }
    return in;
}

bool InputFits(const TrackInput* in, int32_t frames) {
    // Callers drop the whole contribution when it does not fit, rather than cutting it. The
    // product is formed in 64 bits so that it cannot wrap.
    return int64_t(frames) * MixFrameBytes() <= in->ti_Bytes;
}
} // namespace

void AddToBusTrack(ProjektInfo* pi, SampleInfo* track, int32_t busIndex, const void* buffer, int32_t frameOffset,
                   int32_t frames) {
    SampleInfo* bus = TrackAt(pi, busIndex);
    if (!bus || !buffer || frames <= 0 || !IsLiveBus(bus, kBusIsBus)) return;
    TrackInput* in = ReadyInput(bus);
    if (!in) return;
    const int32_t d = TrackBusDelay(pi, track, bus);
    if (!InputFits(in, d + frames)) return;
    const int32_t fb = MixFrameBytes();
    const char* src = static_cast<const char*>(buffer) + size_t(frameOffset) * fb;
    int32_t added = 0;
    // The delay may leave a gap after the valid frames, which is cleared because the memory holds
    // old data. Otherwise the overlap is added and the rest copied: fill 100, delay 20 and 100
    // frames add 80 frames at 20, copy 20 at 100, and the fill becomes 120.
    if (in->ti_Fill < d) {
        ClearFrames(in->ti_Memory + size_t(in->ti_Fill) * fb, d - in->ti_Fill);
    } else {
        added = std::min(in->ti_Fill - d, frames);
        MixBlock(in->ti_Memory + size_t(d) * fb, src, 0, added, 0, kMixAdd);
    }
    MixBlock(in->ti_Memory + size_t(d + added) * fb, src + size_t(added) * fb, 0, frames - added, 0, kMixCopy);
    in->ti_Fill = std::max(in->ti_Fill, d + frames);
    SetBusBits(bus, kStripInput);
}

void AddTrackSends(ProjektInfo* pi, SampleInfo* track, int32_t trackIndex, TrackStageRecord* stage, int32_t codeIs74,
                   PlayListEntry* object) {
    if (!pi || !track || !stage || !stage->ts_Buffer || stage->ts_Frames <= 0) return;
    int32_t list = 0;
    if (object) {
        // Lists follow the play list: 0 is the track's own, 1 the first object's, 2 the second's.
        list = 1;
        for (ListNode* n = ListFirst(&track->si_PlayList); n && n != ListEnd(&track->si_PlayList); n = n->ln_Succ, ++list)
            if (FromNode<PlayListEntry>(n) == object) break;
    }
    if (list >= kMaxSendLists) return;
    // Only the lists up to this one: an object's sends need no walk past it.
    const int32_t lists = std::clamp(GetTrackSendLists(pi, track, t_RenderSendLists, list + 1), 0, list + 1);
    if (list >= lists || !t_RenderSendLists[list].tsl_Sends) return;
    const int32_t fb = MixFrameBytes(), frames = stage->ts_Frames;
    const char* src = static_cast<const char*>(stage->ts_Buffer) + size_t(stage->ts_FrameOffset) * fb;
    const bool s16 = MixFormat() == kMix16;
    for (int32_t s = 0; s < t_RenderSendLists[list].tsl_Count; ++s) {
        const TrackSend send = LoadSend(t_RenderSendLists[list].tsl_Sends[s]);
        if (((send.ts_Value1 & kSendPreVolume) != 0) != (codeIs74 != 0) || (send.ts_Value1 & kSendMuted)) continue;
        if (send.ts_Target <= trackIndex) continue;
        const float level = SendLevel(send);
        // Level 1.0 becomes 32767, so a sample of 16384 is sent as 16383. A level that rounds down
        // to 0 is skipped in 16-bit mode, as it would add nothing.
        const int32_t q15 = int32_t(level * 32767.0f);
        if (s16 ? q15 == 0 : level == 0.0f) continue;
        SampleInfo* aux = TrackAt(pi, send.ts_Target);
        if (!aux || !IsLiveBus(aux, kBusIsAux)) continue;
        TrackInput* in = ReadyInput(aux);
        if (!in) continue;
        const int32_t d = TrackSendDelay(pi, track, aux, codeIs74, object != nullptr);
        if (!InputFits(in, d + frames)) continue;
        // Silence is laid up to the end of the span first, so the loops below can add without
        // distinguishing old frames from new ones.
        if (in->ti_Fill < d + frames) {
            ClearFrames(in->ti_Memory + size_t(in->ti_Fill) * fb, d + frames - in->ti_Fill);
            in->ti_Fill = d + frames;
        }
        if (s16) {
            int16_t* dst = reinterpret_cast<int16_t*>(in->ti_Memory) + size_t(d) * 2;
            const int16_t* x = reinterpret_cast<const int16_t*>(src);
            int32_t clips = 0;
            for (int32_t k = 0; k < frames * 2; ++k) {
                const int32_t v = dst[k] + ((int32_t(x[k]) * q15) >> 15);
                if (v > 32767 || v < -32768) ++clips;
                dst[k] = int16_t(std::clamp(v, -32768, 32767));
            }
            ThreadClipCounters().working += clips;
        } else {
            float* dst = reinterpret_cast<float*>(in->ti_Memory) + size_t(d) * 2;
            const float* x = reinterpret_cast<const float*>(src);
            for (int32_t k = 0; k < frames * 2; ++k) dst[k] += x[k] * level;
        }
        SetBusBits(aux, kStripInput);
    }
}

// --- output-unit rings

int32_t AllocUnitSegmentMemory(PlayUnit* u, int32_t latency) {
    if (!u) return 0;
    FreeUnitSegmentMemory(u);
    // Computed in 64 bits, and refused when it does not fit the 32-bit size fields. With 1000
    // frames of latency, 8-byte frames and a 16000-byte buffer, the minimum of 32000 applies:
    // (8000 + 64000) * 4 = 288000 bytes.
    const int64_t bytes = (int64_t(MixFrameBytes()) * std::max(latency, 0) + int64_t(std::max(u->pu_BufferBytes, 32000)) * 2) * 4;
    if (bytes > 0x7FFFFFFF) return 0;
    u->pu_SegmentMemory = static_cast<char*>(MyGlobalAlloc(int32_t(bytes), kSegmentMemType));
    if (!u->pu_SegmentMemory) return 0;
    u->pu_SegmentMemoryBytes = int32_t(bytes);
    u->pu_SegmentWrite = u->pu_SegmentRead = 0;
    u->pu_SegmentMark = -1;
    for (UnitSegment& s : u->pu_Segment) s = UnitSegment{};
    return 1;
}

void FreeUnitSegmentMemory(PlayUnit* u) {
    if (!u) return;
    if (u->pu_SegmentMemory) MyGlobalFree(u->pu_SegmentMemory, u->pu_SegmentMemoryBytes, kSegmentMemType);
    u->pu_SegmentMemory = nullptr;
    u->pu_SegmentMemoryBytes = 0;
    for (UnitSegment& s : u->pu_Segment) s = UnitSegment{};
    u->pu_SegmentWrite = u->pu_SegmentRead = 0;
    u->pu_SegmentMark = -1;
}

// A snapshot of the entry, with the internal buffer flag masked off; the pointer is null while the
// entry has no valid offset.
SegmentView GetUnitSegment(PlayUnit* u, int32_t index) {
    if (!u) return SegmentView{};
    Seg s = SegAt(u, index);
    return SegmentView{s.hasBuffer() && u->pu_SegmentMemory ? u->pu_SegmentMemory + s.off() : nullptr, s.length(),
                       s.fill(), s.position(), s.flags() & 0xF};
}

void* ReserveUnitSegment(PlayUnit* u, int32_t position, int32_t frames, int32_t complete) {
    if (!u || !u->pu_SegmentMemory) return nullptr;
    Seg e = SegAt(u, u->pu_SegmentWrite);
    if (!e.hasBuffer()) {
        e.off() = 0;
        e.flags() |= kSegHasBuffer;
    }
    e.flags() &= ~(kSegComplete | kSegLatency);
    if (complete) e.flags() |= kSegComplete;
    // An entry already in use was taken over from the latency entry by AdvanceUnitRings and holds
    // audio. Its position, length and fill stay, or that tail would be lost.
    if (!(e.flags() & kSegInUse)) {
        e.flags() = (e.flags() & ~kSegPrepared) | kSegInUse;
        e.position() = position;
        e.length() = frames;
        e.fill() = 0;
    }
    const int32_t latency = ProjectLatency(u->pu_Project);
    if (latency > 0) {
        if (u->pu_SegmentMark < 0) u->pu_SegmentMark = NextSeg(u->pu_SegmentWrite);
        Seg l = SegAt(u, u->pu_SegmentMark);
        l.flags() = (l.flags() & ~kSegComplete) | kSegLatency;
        if (!(l.flags() & kSegInUse)) {
            l.flags() = kSegInUse | kSegLatency | kSegHasBuffer;
            // The latency entry lies directly behind the span in memory, so audio written past the
            // span's end lands in it without a second copy.
            l.off() = e.off() + e.length() * MixFrameBytes();
            l.position() = position + frames;
            l.length() = latency;
            l.fill() = 0;
        }
    }
    return u->pu_SegmentMemory + e.off();
}

void AdvanceUnitRings(ProjektInfo* pi, int32_t position, int32_t frames, PlayUnit* rendering) {
    const int32_t fb = MixFrameBytes();
    const int32_t latency = ProjectLatency(pi);
    for (PlayUnit& unit : PlayUnits) {
        PlayUnit* u = &unit;
        if (!u->pu_SegmentMemory || u->pu_Project != pi) continue;
        Seg w = SegAt(u, u->pu_SegmentWrite);
        const bool pending = u->pu_SegmentMark >= 0;
        // Nothing was opened in this ring, so there is nothing to step past.
        if (!(w.flags() & kSegInUse) && !pending) continue;
        const int32_t n = NextSeg(u->pu_SegmentWrite);
        Seg e = SegAt(u, n);
        const bool isLatency = pending && n == u->pu_SegmentMark;
        if ((e.flags() & kSegInUse) && !isLatency) e.flags() &= ~(kSegInUse | kSegPrepared);
        int32_t off = w.hasBuffer() ? w.off() + w.length() * fb : 0;
        // Span and latency tail must lie in one piece; when they would pass the end of the memory,
        // writing starts again at its beginning.
        if (!w.hasBuffer() || int64_t(off) + int64_t(frames + latency) * fb > u->pu_SegmentMemoryBytes) off = 0;
        char* mem = u->pu_SegmentMemory;
        int32_t carried = 0;
        if (isLatency && e.hasBuffer() && (e.fill() > 0 || u != rendering)) {
            const int32_t held = std::clamp(e.fill(), 0, std::max(e.length(), 0));
            if (u == rendering) {
                // Not taken yet: behind this span's frames, into the next latency entry.
                std::memmove(mem + off + size_t(frames) * fb, mem + e.off(), size_t(held) * fb);
                carried = held;
                e.fill() = 0;
            } else {
                std::memmove(mem + off, mem + e.off(), size_t(held) * fb);
                // What exceeds the new span becomes the next latency entry. With 300 frames held
                // and a span of 256, the entry gets 256 and 44 are carried; they already lie
                // behind the span, where that entry will point.
                carried = std::max(0, held - frames);
                e.fill() = held - carried;
            }
            e.flags() = (e.flags() & ~kSegLatency) | kSegInUse | kSegPrepared;
            e.position() = position;
            e.length() = frames;
        } else {
            e.flags() &= ~(kSegInUse | kSegPrepared | kSegLatency | kSegComplete);
            e.fill() = 0;
        }
        e.off() = off;
        e.flags() |= kSegHasBuffer;
        u->pu_SegmentWrite = n;
        u->pu_SegmentMark = -1;
        if (latency > 0) {
            const int32_t m = NextSeg(n);
            Seg l = SegAt(u, m);
            l.off() = off + frames * fb;
            l.fill() = carried;
            l.flags() = kSegHasBuffer | kSegLatency;
            // The new latency entry counts as in use only when it carries audio; otherwise
            // ReserveUnitSegment opens it with an empty fill.
            if (carried > 0) {
                l.flags() |= kSegInUse | kSegPrepared;
                l.position() = position + frames;
                l.length() = latency;
            }
            u->pu_SegmentMark = m;
        }
    }
}

void* UnitLatencyFrames(PlayUnit* u, int32_t frames) {
    if (!u || !u->pu_SegmentMemory || u->pu_SegmentMark < 0 || frames <= 0) return nullptr;
    Seg e = SegAt(u, u->pu_SegmentMark);
    if (!e.hasBuffer() || int64_t(e.off()) + int64_t(frames) * MixFrameBytes() > u->pu_SegmentMemoryBytes) return nullptr;
    // A null source extends the fill with silence and keeps what is already there, so the caller
    // can add to all the returned frames.
    AddToUnitSegment(u, nullptr, 0, frames, 0, 1);
    return u->pu_SegmentMemory + e.off();
}

void AddToUnitSegment(PlayUnit* u, const void* source, int32_t frameOffset, int32_t frames, int32_t offsetInEntry,
                      int32_t toLatencyEntry) {
    if (!u || !u->pu_SegmentMemory || frames <= 0 || offsetInEntry < 0) return;
    const bool toMark = toLatencyEntry && u->pu_SegmentMark >= 0;
    Seg e = SegAt(u, toMark ? u->pu_SegmentMark : u->pu_SegmentWrite);
    if (!e.hasBuffer()) return;
    const int32_t fb = MixFrameBytes();
    if (int64_t(e.off()) + int64_t(offsetInEntry + frames) * fb > u->pu_SegmentMemoryBytes) return;
    char* base = u->pu_SegmentMemory + e.off();
    const char* src = source ? static_cast<const char*>(source) + size_t(frameOffset) * fb : nullptr;
    const int32_t fill = std::max(e.fill(), 0);
    if (fill < offsetInEntry) ClearFrames(base + size_t(fill) * fb, offsetInEntry - fill);
    // Frames of this write that fall on valid audio are added, the others overwrite stale memory.
    // A write starting beyond the fill has its gap cleared first.
    const int32_t below = std::clamp(fill - offsetInEntry, 0, frames);
    if (src) {
        MixBlock(base + size_t(offsetInEntry) * fb, src, 0, below, 0, kMixAdd);
        MixBlock(base + size_t(offsetInEntry + below) * fb, src + size_t(below) * fb, 0, frames - below, 0, kMixCopy);
    } else {
        ClearFrames(base + size_t(offsetInEntry + below) * fb, frames - below);
    }
    e.fill() = std::max(fill, offsetInEntry + frames);
    // The write ran over into the latency entry behind, whose fill must show it. Length 256 with
    // 100 frames written at offset 200 makes the fill 300, so the latency entry holds at least 44
    // frames.
    if (!toMark && u->pu_SegmentMark >= 0 && e.fill() > e.length()) {
        Seg l = SegAt(u, u->pu_SegmentMark);
        l.fill() = std::max(l.fill(), e.fill() - e.length());
    }
}

int32_t TakeFromUnitRing(PlayUnit* u, void** target, int32_t* position, int32_t* frames, int32_t* frameOffset) {
    // Returns 1 when the ring supplied the whole span. On 0, target, position and frames describe
    // what the caller still has to render.
    if (!u || !u->pu_SegmentMemory || !target || !*target || !position || !frames) return 0;
    const int32_t fb = MixFrameBytes();
    const int32_t at = frameOffset ? *frameOffset : 0;
    // The count limits the walk to one round of the ring, since entries of length 0 use up no
    // frames.
    for (int32_t guard = 0; *frames > 0 && guard < kUnitSegments; ++guard) {
        Seg e = SegAt(u, u->pu_SegmentRead);
        if (!e.hasBuffer() || !(e.flags() & kSegInUse)) return 0;
        const bool complete = (e.flags() & kSegComplete) != 0;
        // A complete entry supplies nothing here; it is released and the walk goes on.
        const int32_t length = complete ? 0 : std::max(e.length(), 0);
        const int32_t take = std::min(*frames, length);
        const int32_t n = std::clamp(e.fill(), 0, take);
        char* dst = static_cast<char*>(*target) + size_t(at) * fb;
        MixBlock(dst, u->pu_SegmentMemory + e.off(), 0, n, 0, kMixCopy);
        ClearFrames(dst + size_t(n) * fb, take - n);
        const bool latencyEntry = (e.flags() & kSegLatency) != 0;
        if (take >= length) {
            e.flags() &= ~(kSegInUse | kSegPrepared | kSegLatency);
            e.fill() = 0;
            const int32_t next = NextSeg(u->pu_SegmentRead);
            if (SegAt(u, next).flags() & kSegInUse) u->pu_SegmentRead = next;
        } else {
            // Offset and length move together, so the end of the entry stays at the same address
            // and the latency entry behind it remains adjacent.
            e.off() += take * fb;
            e.position() += take;
            e.length() -= take;
            e.fill() = std::max(0, e.fill() - take);
        }
        // What lay in the latency entry is only part of the span: the rest is rendered onto it.
        if (latencyEntry) return 0;
        *target = static_cast<char*>(*target) + size_t(take) * fb;
        *position += take;
        *frames -= take;
    }
    return *frames <= 0 ? 1 : 0;
}
