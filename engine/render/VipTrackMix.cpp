/*
 * Mixes a project's tracks for one span of a device buffer. RenderVipTracks first tries to serve
 * the span from the unit's ring; failing that, it reserves the segments other units will need,
 * lets PrepareTracks settle mute fades and bus bits, and takes the tracks in list order through
 * RenderTrack. There a track's objects, bus input and live input meet in one shared buffer, pass
 * the stages and meters, and go on to a bus, another unit or the own mix. List order matters: the
 * right track of a pair builds on what its left neighbour put in that buffer, and blocks go only
 * to buses further down. Quiet counts, mute bits and the last render start outlive the span in the
 * tracks and the project's play state.
 */
#include "engine/render/VipTrackMix.h"

#include "core/RtRetire.h"

#include <algorithm>
#include <cstring>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/AnalysisService.h"
#include "core/services/PluginsService.h"
#include "core/services/RecordingService.h"
#include "core/services/Service.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/render/MasterOutput.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/RecordUnit.h"
#include "core/RecordWords.h"
#include "core/RenderWords.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackPan.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipObjects.h"
#include "engine/render/VipRamps.h"
#include "engine/render/VipRender.h"

// When its MixBlock or RenderObjects pointer is set, block adding and object rendering go there
// instead of to the real functions.
KOR_TEST_SEAM(TrackMixSeam, TrackMixTestSeam)

namespace {

// A peak slot holding this value is frozen: KeepPeak leaves it alone, so a clip stays visible
// until the slot is cleared, as ClearTrackMeterValues does.
constexpr int32_t kClipMark = 33000;
constexpr int32_t kMeterSlots = 10;
constexpr int32_t kJumpDistance = 44100;
constexpr uint32_t kFlagsLiveInput = 0x8, kFlagsPunch = 0x4, kFlagsSilenceArmed = 0x200;
constexpr uint32_t kMarkerPunchIn = 0x2000, kMarkerPunchOut = 0x4000;
constexpr uint32_t kSilentFloatBits = 0x28000000;

int32_t FrameBytes() { return MixFrameBytes(); }
char* At(void* buffer, int32_t frame) { return static_cast<char*>(buffer) + size_t(frame) * FrameBytes(); }

bool LiveInput() { return (PlaySettings.Flags & kFlagsLiveInput) != 0; }
// Armed for live input: the render's arm bit, or the track's own (arming sets only that).
constexpr uint32_t kTrackArmedForRecording = 0x100;
bool LiveArmed(SampleInfo* t) {
    return LiveInput() &&
           ((TrackMixerFlags(t) & kMixerRecordArm) || (RenderLoad(t->si_Flags) & kTrackArmedForRecording));
}

bool IsStereoTrack(const SampleInfo* t) { return t->si_Channels > 1; }
// A track counts as one side of a pair only while it is mono; on a stereo track the left and right
// format bits are ignored.
bool IsLeftOfPair(const SampleInfo* t) { return !IsStereoTrack(t) && (t->si_Format & kSfLeft); }
bool IsRightOfPair(const SampleInfo* t) { return !IsStereoTrack(t) && (t->si_Format & kSfRight); }

// Never negative, and 0 without a play state, so the clamp in CompensationDelay always has a valid
// range.
int32_t ProjectLatency(ProjektInfo* pi) {
    const ProjectPlayState* s = GetProjectPlayState(pi);
    return s ? std::max(0, s->pps_Latency) : 0;
}

// A slot outside 0 to 9 is no error: the peak writes are skipped and the audio goes on.
int32_t MeterSlotOk(int32_t slot) { return slot >= 0 && slot < kMeterSlots; }

// Counts of zero or less do nothing, so callers can pass a remainder that may be empty without
// testing it.
void AddInto(void* destination, const void* source, int32_t frames) {
    if (frames <= 0) return;
    if (TrackMixTestSeam.MixBlock)
        TrackMixTestSeam.MixBlock(destination, source, 0, frames, 0, kMixAdd | kMixDestPlain | kMixSourcePlain);
    else
        MixBlock(destination, source, 0, frames, 0, kMixAdd | kMixDestPlain | kMixSourcePlain);
}

// The span's part of a track's input into the track buffer; what lies beyond the span (later
// deliveries of delayed paths) moves to the front for the next span.
void TakeInput(TrackInput* in, void* trackBuffer, int32_t offset, int32_t frames) {
    const int32_t fb = MixFrameBytes();
    AddInto(static_cast<char*>(trackBuffer) + size_t(offset) * fb, in->ti_Memory, std::min(frames, in->ti_Fill));
    // With 512 frames asked and a fill of 700, 512 are added and 188 move to the front; with a
    // fill of 300, the 300 are added and the fill becomes 0.
    const int32_t rest = in->ti_Fill - frames;
    // The rest can be longer than the span, and then source and destination overlap, so memcpy
    // would not do.
    if (rest > 0) std::memmove(in->ti_Memory, in->ti_Memory + size_t(frames) * fb, size_t(rest) * fb);
    in->ti_Fill = std::max(rest, 0);
}

int32_t RenderObjects(PlayUnit* u, RenderCursor* c, SampleInfo* t, void* objectBuffer, void* trackBuffer,
                      int32_t frames, int32_t spanStart, int32_t frameOffset, int32_t copyMode) {
    if (TrackMixTestSeam.RenderObjects)
        return TrackMixTestSeam.RenderObjects(u, c, t, objectBuffer, trackBuffer, frames, spanStart, frameOffset,
                                              copyMode);
    return RenderTrackObjects(u, c, t, objectBuffer, trackBuffer, frames, spanStart, frameOffset, copyMode);
}

void ZeroFrames(void* buffer, int32_t frameOffset, int32_t frames) {
    if (frames > 0) std::memset(At(buffer, frameOffset), 0, size_t(frames) * FrameBytes());
}

// One channel (0 left, 1 right) of frames of the mix format to zero.
void ZeroSide(void* buffer, int32_t side, int32_t frameOffset, int32_t frames) {
    // A mix frame is two interleaved samples, so half its bytes is one sample and also the
    // distance from the left side to the right.
    const int32_t sample = FrameBytes() / 2;
    char* p = At(buffer, frameOffset) + side * sample;
    for (int32_t i = 0; i < frames; ++i) std::memset(p + size_t(i) * FrameBytes(), 0, size_t(sample));
}

void RampMix(void* buffer, int32_t frameOffset, int32_t frames, uint32_t level0, uint32_t level1) {
    if (frames > 0) RampMixBlock(At(buffer, frameOffset), MixFormat(), frames * 2, level0, level1);
}

int32_t& QuietCount(SampleInfo* t) { return t->si_Rt.tr_QuietCount; }

// One transfer sample of a live copy as a 16-bit value and as float (full scale 1.0).
int32_t LiveSample16(const char* p, int32_t type) {
    // Type 4 is three bytes, lowest first. The lowest is dropped and the highest carries the sign,
    // so 00 00 80 gives -32768.
    if (type == 4) return int32_t(uint32_t(uint8_t(p[1])) | uint32_t(int8_t(p[2])) << 8);
    if (type == 5) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v >> 16;
    }
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
float LiveSampleFloat(const char* p, int32_t type) {
    // The three bytes go to the top of a 32-bit word, which puts the sign in place and lets this
    // type share the 32-bit full scale: 00 00 40 becomes 0x40000000, which is 0.5.
    if (type == 4)
        return float(int32_t(uint32_t(uint8_t(p[0])) << 8 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 24) /
                     2147483648.0);
    if (type == 5) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(v / 2147483648.0);
    }
    int16_t v;
    std::memcpy(&v, p, 2);
    return float(v) * (1.0f / 32768.0f);
}

// Live input: an armed track hears the copy of the input its unit took for this cycle, the
// span's frames at their place in the cycle, added to what its objects play.
void MixLiveInput(SampleInfo* t, void* trackBuffer, int32_t offset, int32_t frames) {
    RecordUnit* r = RecordUnitOfDeviceIndex(RenderLoad(t->si_TrackSettings[kTsRecordDevice]));
    // Only a two-channel copy is mixed; with no unit, no copy for this cycle or another channel
    // count the track simply gets no live input.
    if (!r || !r->ru_LiveCurrent || r->ru_Channels != 2) return;
    const int32_t type = r->ru_SampleType, bps = std::max(2, r->ru_BytesPerSample);
    // Frames of the copy left from the span's place on. A copy of 2048 bytes with 2 bytes per
    // sample holds 512 frames, so at offset 384 there are 128 left. Past the end of the copy this
    // is zero or negative, and the loops below then add nothing.
    const int32_t have = r->ru_LiveCurrentBytes / (2 * bps) - offset;
    const int32_t n = std::min(frames, have);
    const char* src = r->ru_LiveCurrent + size_t(offset) * 2 * bps;
    // The 16-bit mix clamps each sum to its range; the float mix can hold sums beyond full scale
    // and adds them as they are.
    if (MixFormat() == kMix16) {
        auto* d = reinterpret_cast<int16_t*>(At(trackBuffer, offset));
        for (int32_t i = 0; i < 2 * n; ++i)
            d[i] = int16_t(std::clamp(d[i] + LiveSample16(src + size_t(i) * bps, type), -32768, 32767));
    } else {
        auto* d = reinterpret_cast<float*>(At(trackBuffer, offset));
        for (int32_t i = 0; i < 2 * n; ++i) d[i] += LiveSampleFloat(src + size_t(i) * bps, type);
    }
}

void MarkClips(SampleInfo* t, int32_t meterSlot) {
    // The counters belong to the thread, not the track, so they are cleared here even when the
    // meter slot is out of range; left standing, they would count against whatever is marked next.
    MixClipCounters& clips = ThreadClipCounters();
    if (MeterSlotOk(meterSlot)) {
        if (clips.left) t->si_Rt.tr_MeterPeaks[0][meterSlot] = kClipMark;
        if (clips.right) t->si_Rt.tr_MeterPeaks[1][meterSlot] = kClipMark;
    }
    clips.left = clips.right = 0;
}

void KeepPeak(int32_t& slot, int32_t peak) {
    if (slot != kClipMark) slot = std::max(slot, peak);
}

// List order decides when several markers carry the bit.
PlayListEntry* FirstMarkerWith(ProjektInfo* pi, uint32_t flag) {
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m)) {
        PlayListEntry* e = FromNode<PlayListEntry>(m);
        if (e->ple_Flags & flag) return e;
    }
    return nullptr;
}

// What the track loops share during one RenderVipTracks call; it lives on that call's stack and
// nothing in it reaches the next span.
struct SpanState {
    PlayUnit* unit;
    RenderCursor* cursor;
    ProjektInfo* project;
    void* mix;
    int32_t start, frames, offset, meterSlot, latency;
    // Non-zero when the span does not follow on from the last one rendered; the object rendering
    // gets it as kCopyJump.
    int32_t jump;
    // While this is zero, RenderTrack need not look up where each bus-bound track leads.
    int32_t switchedOffBuses;
    // Surround output pairs: the own mix, or the pair unit's ring segment; 4 and 5 are the front
    // and back pairs' next-span buffers (their units' latency entries), set per delayed track.
    void* pairs[6];
    bool lastRendered;  // the track before this one was rendered in this span
};

// A track reaches its unit as late as the unit's latest path: its own and its input's latency
// are already in its signal.
int32_t CompensationDelay(const PlayUnit* u, SampleInfo* t, int32_t latency) {
    const TrackLatency& l = t->si_Rt.tr_Latency;
    // With a reference of 1000, an input latency of 200 and an own latency of 300, the track waits
    // 500 frames. A track later than the reference waits 0, and none waits longer than the
    // project's latency.
    return std::clamp(u->pu_RefLatency - l.tl_Input - l.tl_Own, 0, latency);
}

// Accepts null, so the result of a unit lookup can be passed straight in.
bool OpenUnit(PlayUnit* u) { return u && u->pu_State != kPuClosed && u->pu_Project; }

// The unit of a track's output device in "Multi IO"; else the main unit, which mixes every
// track (aux units get what the sends deliver). Null: the own mix.
PlayUnit* OutputUnit(const SpanState& s, SampleInfo* t, int32_t index) {
    ProjektInfo* pi = s.project;
    if (PlayMode == 0) return nullptr;
    if (IsMultiOutputProject(pi)) {
        if (IsTrackOnDevice(pi, t, s.cursor->rc_DeviceNumber)) return nullptr;
        // A track whose unit is not open falls back to the own mix instead of being lost.
        PlayUnit* out = GetTrackPlayUnit(pi, index);
        return OpenUnit(out) && out != s.unit ? out : nullptr;
    }
    if (s.unit->pu_Main) return nullptr;
    PlayUnit* main = GetFirstOpenPlayUnit(pi);
    return OpenUnit(main) && main != s.unit ? main : nullptr;
}

// Where a routed track block goes: null for the own mix.
PlayUnit* TargetUnit(const SpanState& s, SampleInfo* t, int32_t index) {
    // Surround decides first: panned tracks go with the role 0 unit, tracks with a pair of their
    // own go to that pair's unit, and a negative pair number leaves the choice to OutputUnit.
    ProjektInfo* pi = s.project;
    PlayUnit* target = nullptr;
    if (IsSurroundProject(pi) && IsTrackSurroundPanned(pi, t))
        target = GetPlayUnitByRole(pi, 0);
    else if (IsSurroundProject(pi) && GetTrackSurroundPair(pi, t) >= 0)
        target = GetPlayUnitByRole(pi, GetTrackSurroundPair(pi, t));
    else
        target = OutputUnit(s, t, index);
    return target == s.unit || !OpenUnit(target) ? nullptr : target;
}

// First loop: mute changes become fade bits; rings get the segments the tracks will need.
void PrepareTracks(SpanState& s) {
    int32_t index = 0;
    for (ListNode* n = ListFirst(&s.project->pi_Tracks); n; n = ListNext(n), ++index) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        uint32_t& state = t->si_State;
        // The fade bits last one span. They are set again below only where the mute state differs
        // from kTrackSilenced, which remembers the state of the span before.
        state &= ~(kTrackFadeOutNow | kTrackFadeInNow);
        if (IsTrackMuted(t)) {
            // A freshly muted track gets one more span to fade out in, after which kTrackSilenced
            // alone keeps it from rendering. With mixdown units open, a mute change takes effect
            // at once, without a fade.
            if (!MixdownUnitsOpen && !(state & kTrackSilenced)) state |= kTrackFadeOutNow;
            state |= kTrackSilenced;
        } else {
            if (!MixdownUnitsOpen && (state & kTrackSilenced)) state |= kTrackFadeInNow;
            state &= ~kTrackSilenced;
        }
        ClearBusBits(t, kBusInstrumentInput);
        // Both bits have to be set. A track in its fade-out span is left out, so that its last
        // input is still there to be faded.
        if ((state & 0x120000) == 0x120000 && !(state & kTrackFadeOutNow)) ClearBusBits(t, kBusInputFilled);
        uint32_t bus = LoadBusFlags(t);
        if (bus & kBusInputFilled)
            if (const TrackInput* in = GetTrackInput(t); !in || in->ti_Fill <= 0) {
                ClearBusBits(t, kBusInputFilled);
                bus &= ~kBusInputFilled;
            }
        // Only a track that leaves for a unit directly needs a segment there; for a bus-bound
        // track, the bus at the end of the route makes the reservation.
        if (!(bus & kBusToBus))
            if (PlayUnit* out = OutputUnit(s, t, index)) ReserveUnitSegment(out, s.start, s.frames, 0);
        if (bus & kBusSwitchedOff) ++s.switchedOffBuses;
    }
}

// trackBuffer is shared by the tracks and not cleared between them, so each one clears what it
// needs. failed is set only when the objects could not be rendered, and ends the whole span;
// renderedOut tells the next track whether this one wrote to the buffer.
void RenderTrack(SpanState& s, SampleInfo* t, SampleInfo* previous, int32_t index, void* objectBuffer,
                 void* trackBuffer, bool* failed, bool* renderedOut) {
    ProjektInfo* pi = s.project;
    PlayUnit* u = s.unit;
    const int32_t frames = s.frames, offset = s.offset;
    MixClipCounters& clips = ThreadClipCounters();
    clips.left = clips.right = 0;
    const uint32_t bus = LoadBusFlags(t);
    const uint32_t mixer = TrackMixerFlags(t);
    uint32_t& state = t->si_State;
    // What buses, sends and instruments deliver reaches a track through its input buffer.
    TrackInput* input = (bus & (kBusIsBus | kBusIsAux | kBusInstrumentInput)) && !(bus & kBusSwitchedOff)
                            ? GetTrackInput(t)
                            : nullptr;
    if (input && !input->ti_Memory) input = nullptr;
    const bool hasInput = input != nullptr;
    // A track with kTrackBusHeld keeps its bus bit but is delivered like a track without a bus.
    const bool toBus = (bus & kBusToBus) && !(state & kTrackBusHeld);
    bool skipBus = false;
    // A track that leads into a switched-off bus is not rendered at all, since nobody would hear
    // it there.
    if (toBus && s.switchedOffBuses > 0) {
        SampleInfo* dest = TrackAt(pi, TrackOutputTarget(t));
        skipBus = dest && (LoadBusFlags(dest) & kBusSwitchedOff);
    }
    const int32_t delay = CompensationDelay(u, t, s.latency);
    const bool fading = (state & (kTrackFadeOutNow | kTrackFadeInNow)) != 0;
    // n is how many frames the objects play and zeroHead how many of the first ones are blanked
    // afterwards; ClipRecordWindow changes them only for an armed track at a punch edge.
    int32_t n = frames, zeroHead = 0;
    bool rendered = false, stagesSkipped = false;
    void* block = trackBuffer;
    // A silenced track still renders in a span with a fade bit, because the fade needs signal to
    // work on.
    if (((!(state & kTrackSilenced)) || fading) && !skipBus &&
        (ClipRecordWindow(s.cursor, t, s.start, &n, &zeroHead) || hasInput)) {
        {
            // The coverage holds while the objects render.
            ListAccessGuard listAccess(1);
            // One object covering all the frames to be played can overwrite the buffer
            // (kCopyObjects), which makes clearing it first needless. If n was cut short, the
            // frames behind it still hold older data and the clear is needed after all.
            const bool coverage =
                n > 0 && IsStereoTrack(t) && SpanCoveringObject(s.cursor, t, s.start, n);
            if (!coverage || n < frames) {
                // The two sides of a pair meet in this buffer. The left track clears only its own
                // channel, and the right one clears only its own if the left was rendered just
                // before; otherwise the left channel holds some other track's sound and everything
                // is cleared.
                if (IsLeftOfPair(t))
                    ZeroSide(trackBuffer, 0, offset, frames);
                else if (IsRightOfPair(t) && previous && IsLeftOfPair(previous) && s.lastRendered)
                    ZeroSide(trackBuffer, 1, offset, frames);
                else
                    ZeroFrames(trackBuffer, offset, frames);
            }
            if (n > 0 && !RenderObjects(u, s.cursor, t, objectBuffer, trackBuffer, n, s.start, offset,
                                        (coverage ? kCopyObjects : 0) | (s.jump ? kCopyJump : 0))) {
                *failed = true;
                return;
            }
        }
        // Blanked before bus and live input are added, so the punch window mutes only what the
        // objects played.
        if (zeroHead > 0) ZeroFrames(trackBuffer, offset, std::min(zeroHead, frames));
        if (hasInput && (bus & kBusInputFilled) && input->ti_Fill > 0) TakeInput(input, trackBuffer, offset, frames);
        if (LiveArmed(t)) MixLiveInput(t, trackBuffer, offset, frames);
        // The ramp has to finish inside this span, because the fade bit is gone in the next one; a
        // span shorter than kMuteFadeFrames gets a steeper ramp.
        const int32_t fade = std::min(frames, kMuteFadeFrames);
        if (state & kTrackFadeOutNow) {
            RampMix(trackBuffer, offset, fade, kRampUnity, 0);
            ZeroFrames(trackBuffer, offset + fade, frames - fade);
        } else if (state & kTrackFadeInNow) {
            RampMix(trackBuffer, offset, fade, 0, kRampUnity);
        }
        // Measured before the stages: a quiet track skips them while its input stays silent, and
        // the first sound wakes it in the same span, so nothing of it is lost.
        const bool silentIn = IsSilentBlock(trackBuffer, 2, frames, offset) != 0;
        if (state & kTrackQuiet) {
            if (silentIn) {
                stagesSkipped = true;
            } else {
                state &= ~kTrackQuiet;
                QuietCount(t) = 0;
            }
        } else if (QuietCount(t) > 0 && !silentIn) {
            QuietCount(t) = 0;
        }
        MarkClips(t, s.meterSlot);
        if (!stagesSkipped) {
            TrackStageRecord rec{};
            rec.ts_Project = pi;
            rec.ts_Track = t;
            rec.ts_Buffer = trackBuffer;
            rec.ts_Channels = IsStereoTrack(t) ? 2 : 1;
            rec.ts_FrameOffset = offset;
            rec.ts_Frames = frames;
            rec.ts_Position = s.start;
            rec.ts_Backwards = s.cursor->rc_Speed < 0 ? 1 : 0;
            RunTrackStages(pi, rec.ts_Channels, t, &rec);
            // A stage may hand back a different buffer; metering and delivery below use that one,
            // at the same frame offset.
            if (rec.ts_Buffer) block = rec.ts_Buffer;
            if (IsSilentBlock(block, 2, frames, offset)) {
                // The first silent block counts as 1, later ones add their frames. With 512-frame
                // spans and no latency the count runs 1, 513, 1025, and the third block makes the
                // track quiet. The project latency raises the limit because a stage with latency
                // can put out silence while it still holds sound.
                QuietCount(t) = QuietCount(t) > 0 ? QuietCount(t) + frames : 1;
                if (QuietCount(t) >= s.latency + 1000) state |= kTrackQuiet;
            } else {
                QuietCount(t) = 0;
            }
            MarkClips(t, s.meterSlot);
        }
        // The analyzers take the block when they watch this track.
        svc::analysis::FeedPlaybackAnalyzers(u, static_cast<const char*>(static_cast<const void*>(block)) +
                                                    size_t(offset) * size_t(MixFrameBytes()),
                                             frames, index, s.start);
        // A pair is metered once, at its right track, when both sides are in the buffer.
        if ((IsStereoTrack(t) || IsRightOfPair(t)) && MeterSlotOk(s.meterSlot)) {
            int32_t l = 0, r = 0;
            FeedLevelMeters(u, block, offset, frames, &l, &r, index, 0, t, 0);  // a track's meter code is its index
            KeepPeak(t->si_Rt.tr_MeterPeaks[0][s.meterSlot], l);
            KeepPeak(t->si_Rt.tr_MeterPeaks[1][s.meterSlot], r);
        }
        if (IsSurroundProject(pi) && IsTrackSurroundPanned(pi, t) && !(mixer & kMixerMixerMute) &&
            !(state & kTrackUnrouted)) {
            // What the delay pushes past the span waits in each pair unit's latency entry.
            void* pairs[6] = {s.pairs[0], s.pairs[1], s.pairs[2], nullptr, nullptr, nullptr};
            // Pairs 1 and 2 fill entries 4 and 5; entry 3 stays null.
            for (int32_t p = 1; delay > 0 && p < 3; ++p)
                if (s.pairs[p]) pairs[3 + p] = UnitLatencyFrames(GetPlayUnitByRole(pi, p), delay);
            DistributeSurround(s.cursor, t, block, s.start, frames, offset, s.meterSlot, pairs, delay);
        }
        rendered = true;
        *renderedOut = true;
    }
    // From here on the block is only delivered. A track whose stages were skipped is silent and
    // has nothing to add; one with kMixerMixerMute or kTrackUnrouted has been rendered and metered
    // but goes nowhere.
    if (!rendered || stagesSkipped || !(TrackHasSoundSource(t) || hasInput) || (mixer & kMixerMixerMute) ||
        (state & kTrackUnrouted))
        return;
    // A left track stops here with its sound still in the buffer; its right neighbour delivers
    // both sides and drops the one whose kMixerPairSide is off.
    bool routed = IsStereoTrack(t);
    if (IsRightOfPair(t) && previous) {
        const bool leftOn = (TrackMixerFlags(previous) & kMixerPairSide) != 0, rightOn = (mixer & kMixerPairSide) != 0;
        if (leftOn || rightOn) {
            routed = true;
            if (!leftOn) ZeroSide(block, 0, offset, frames);
            if (!rightOn) ZeroSide(block, 1, offset, frames);
        }
    }
    if (!routed) return;
    if (toBus) {
        const int32_t dest = TrackOutputTarget(t);
        // A bus further down has yet to take its input in this span, while one further up has
        // already been passed. A block aimed at an earlier track or at itself is therefore added
        // nowhere, the own mix included.
        if (dest > index) AddToBusTrack(pi, t, dest, block, offset, frames);
        return;
    }
    if (PlayUnit* other = TargetUnit(s, t, index)) {
        // Worked out again, because the delay depends on the reference latency of the unit that
        // receives the block.
        const int32_t at = CompensationDelay(other, t, s.latency);
        AddToUnitSegment(other, block, offset, frames, at, 0);
        return;
    }
    // What the delay pushes past the span waits in the latency entry, which starts where the
    // span ends: a delay longer than the span leaves a gap before the block there.
    const int32_t d = std::min(delay, frames);
    // With 512 frames and a delay of 100, 412 frames are mixed from frame 100 on and the last 100
    // go to the start of the latency entry. With a delay of 700, d is 512: nothing enters this
    // span and the whole block goes to the entry at frame 188.
    AddInto(At(s.mix, offset + d), At(block, offset), frames - d);
    if (d > 0) AddToUnitSegment(u, At(block, offset + frames - d), 0, d, delay - d, 1);
}

} // namespace

int32_t IsTrackMuted(SampleInfo* t) {
    if (!t) return 0;
    const uint32_t mixer = TrackMixerFlags(t);
    // With any solo the solo bit alone decides: a soloed track sounds even when muted.
    if (mixer & kMixerSoloElsewhere) {
        if (!(mixer & kMixerSolo)) return 1;
    } else if (mixer & kMixerMute) {
        return 1;
    }
    // The extra mute comes on top of both cases, so it silences a soloed track too.
    return (t->si_State & kTrackExtraMute) ? 1 : 0;
}

int32_t TrackHasSoundSource(SampleInfo* t) {
    if (!t) return 0;
    // The partner is found by position alone: a left track looks at the next one in the list, a
    // right track at the one before.
    ListNode* p = IsLeftOfPair(t) ? ListNext(AsNode(t)) : IsRightOfPair(t) ? ListPrev(AsNode(t)) : nullptr;
    SampleInfo* partner = p ? FromNode<SampleInfo>(p) : nullptr;
    const bool objects = t->si_Objects > 0 || (partner && !IsStereoTrack(partner) && partner->si_Objects > 0);
    if (objects && !IsTrackMuted(t)) return 1;
    // A stereo track counts as a source even when it is empty or muted, so objects and mute decide
    // only for mono tracks.
    if (IsStereoTrack(t)) return 1;
    return LiveArmed(t) ? 1 : 0;
}

int32_t IsSilentBlock(const void* buffer, int32_t channels, int32_t frames, int32_t frameOffset) {
    // 0 means "not known to be silent", so a missing buffer or another channel count makes callers
    // carry on with the full work.
    if (!buffer || channels != 2) return 0;
    if (MixFormat() == kMix16) {
        // A 16-bit frame is one 32-bit word, so both channels are tested in one compare. Only
        // exact zeros count as silent here, while the float path allows a tiny remainder.
        const auto* s = reinterpret_cast<const uint32_t*>(static_cast<const char*>(buffer) + size_t(frameOffset) * 4);
        for (int32_t i = 0; i < frames; ++i)
            if (s[i]) return 0;
        return 1;
    }
    const auto* f = reinterpret_cast<const float*>(static_cast<const char*>(buffer) + size_t(frameOffset) * 8);
    return IsSilentStrided(f, frames * 2, 1, kSilentFloatBits);
}

// Compares only the upper four exponent bits, so the sign plays no part and the limit moves in
// steps of 65536. With a threshold of 0x28000000, values below 2^-31 are silent: 1e-10 masks to
// 0x28000000 and passes, 0.0001 masks to 0x38000000 and is loud. Infinities and NaNs count as
// loud.
int32_t IsSilentStrided(const float* data, int32_t count, int32_t stride, uint32_t threshold) {
    if (!data) return 0;
    int32_t i = 0;
    if (stride == 1) {
        // Whole chunks without an exit inside vectorise; the first loud chunk ends the scan.
        constexpr int32_t kChunk = 64;
        for (; i + kChunk <= count; i += kChunk) {
            int32_t loud = 0;
            for (int32_t k = 0; k < kChunk; ++k) {
                uint32_t bits;
                std::memcpy(&bits, data + i + k, 4);
                loud |= (bits & 0x78000000u) > threshold;
            }
            if (loud) return 0;
        }
    }
    // Takes the tail of fewer than 64 values, and everything when the stride is not 1.
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, data + size_t(i) * stride, 4);
        if ((bits & 0x78000000u) > threshold) return 0;
    }
    return 1;
}

void RunTrackStages(ProjektInfo* project, int32_t channels, SampleInfo* track, TrackStageRecord* stage) {
    // With kTrackDspBypass the buffer stays untouched, so the caller goes on with the dry signal.
    if (!track || !stage || (track->si_State & kTrackDspBypass)) return;
    const int32_t channel = IsRightOfPair(track) ? 1 : 0;
    if (stage->ts_FloatBuffer || MixFormat() == kMixFloat) {
        // ts_FloatBuffer already points at the first frame; the frame offset applies only to
        // ts_Buffer.
        float* buffer = stage->ts_FloatBuffer ? stage->ts_FloatBuffer
                                              : reinterpret_cast<float*>(static_cast<char*>(stage->ts_Buffer)) +
                                                    size_t(stage->ts_FrameOffset) * 2;
        RunTrackChainFloat(project, track, channel, channels, buffer, stage->ts_Frames, stage);
    } else {
        int16_t* buffer = reinterpret_cast<int16_t*>(stage->ts_Buffer) + size_t(stage->ts_FrameOffset) * 2;
        RunTrackChain16(project, track, channel, channels, buffer, stage->ts_Frames, stage);
    }
}

// On false both outputs are left unwritten, so test the result first. Without a punch-out marker
// the window ends at the right edge of a non-empty range, else at the project's length.
bool MidiPunchWindow(ProjektInfo* pi, int32_t left, int32_t right, int32_t* punchIn, int32_t* punchOut) {
    if (!pi || !(PlaySettings.Flags & kFlagsPunch)) return false;
    // The project's record state stands from the recording's preparation, so the buffers
    // filled ahead of its start are muted too.
    int32_t ownIn = -1, rangeStart = 0, rangeEnd = 0;
    if (!svc::recording::GetPunchWindow(pi, &ownIn, &rangeStart, &rangeEnd)) return false;
    if (svc::recording::GetRecordStateBits() & 0x1) return false;
    const PlayListEntry* in = FirstMarkerWith(pi, kMarkerPunchIn);
    if (!in) return false;
    const PlayListEntry* out = FirstMarkerWith(pi, kMarkerPunchOut);
    *punchIn = in->ple_SourceStart;
    *punchOut = out ? out->ple_SourceStart : right > left ? right : pi->pi_Length;
    // With the range starting at 1000, a window from 400 to 1500 becomes 1000 to 1500; one that
    // ends at 800 lies wholly before the range and stays as it is.
    if (*punchIn < left && *punchOut >= left) *punchIn = left;
    return true;
}

// Decides whether a track's objects play in this span, and for which frames. The caller must set
// frames and zeroHead beforehand, since they are written only at the punch edges.
int32_t ClipRecordWindow(RenderCursor* cursor, SampleInfo* track, int32_t position, int32_t* frames,
                         int32_t* zeroHead) {
    const bool armed = (TrackMixerFlags(track) & kMixerRecordArm) != 0;
    // Comes before the object count, so a track without objects can still hear its live input.
    if (LiveArmed(track)) return 1;
    if (track->si_Objects <= 0) return 0;
    if (!armed) return 1;
    ProjektInfo* pi = cursor->rc_Project;
    if (PlaySettings.Flags & kFlagsPunch) {
        int32_t ownIn = -1, rangeStart = 0, rangeEnd = 0;
        if (!svc::recording::GetPunchWindow(pi, &ownIn, &rangeStart, &rangeEnd)) return 1;
        PlayListEntry* in = FirstMarkerWith(pi, kMarkerPunchIn);
        PlayListEntry* out = FirstMarkerWith(pi, kMarkerPunchOut);
        int32_t punchIn = in ? in->ple_SourceStart : -1;
        // ownIn replaces the marker's position only inside the range. Without a marker it is
        // ignored and punchIn stays -1, which lets the objects play throughout.
        if (in && ownIn > rangeStart && ownIn <= rangeEnd) punchIn = ownIn;
        const int32_t punchOut = out ? out->ple_SourceStart : rangeEnd;
        if ((svc::recording::GetRecordStateBits() & 0x1) || punchIn < 0) return 1;
        // A span from 1000 with 512 frames and a punch-in at 1300 plays its first 300 frames.
        if (position < punchIn) {
            *frames = std::min(*frames, punchIn - position);
            return 1;
        }
        // The span ends inside the window, so the objects stay silent. The sum is 64-bit because a
        // position near the top of the 32-bit range would overflow.
        if (int64_t(position) + *frames < punchOut) return 0;
        // A span from 1000 with 512 frames and a punch-out at 1200 is rendered whole, and its
        // first 200 frames are blanked afterwards.
        if (punchOut > position) *zeroHead = punchOut - position;
        return 1;
    }
    // Preparation counts as well as the running recording, because buffers are filled before the
    // recording starts.
    if ((PlaySettings.Flags & kFlagsSilenceArmed) && (RecordingRunning || PreparingPlayback)) return 0;
    return 1;
}

void ClearTrackMeterValues(ProjektInfo* pi, int32_t meterSlot) {
    ClearTrackMeterSlots();
    if (!pi || !MeterSlotOk(meterSlot)) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        // While recording, tracks with the arm or auto-monitor bit keep their peaks, clip marks
        // included.
        if (RecordingRunning && (TrackMixerFlags(t) & (kMixerRecordArm | kMixerAutoMonitor))) continue;
        t->si_Rt.tr_MeterPeaks[0][meterSlot] = t->si_Rt.tr_MeterPeaks[1][meterSlot] = 0;
    }
}

// Returns 0 without a project, a unit or the unit's buffers, or when a track's objects fail; what
// earlier tracks have delivered by then stays in the mix.
int32_t RenderVipTracks(PlayUnit* unit, RenderCursor* cursor, void* mixTarget, void*, int32_t startPosition,
                        int32_t frames, int32_t frameOffset, int32_t meterSlot) {
    ProjektInfo* pi = cursor ? cursor->rc_Project : nullptr;
    if (!pi || !unit) return 0;
    const RtBufferScope buffer;
    SpanState s{unit, cursor, pi, mixTarget, startPosition, frames, frameOffset, meterSlot, ProjectLatency(pi), 0, 0,
                {}, false};
    void* target = mixTarget;
    // Done if the ring already holds the span. Start, frames and offset go in by address, so the
    // steps below use the values in s and not the parameters.
    if (TakeFromUnitRing(unit, &target, &s.start, &s.frames, &s.offset)) return 1;
    s.mix = target;
    AdvanceUnitRings(pi, s.start, s.frames, unit);
    // The entry behind the span has to exist before the first track renders, because the delayed
    // ends of the tracks are added there.
    if (s.latency > 0) ReserveUnitSegment(unit, s.start, s.frames, 1);
    // Main and aux: the main unit's round goes first and mixes every track, so it serves the
    // aux units' spans too; an aux unit rendering the span again would hand the main unit a
    // span it has already played.
    if (PlayMode == 2 && unit->pu_Main && !IsSurroundProject(pi))
        for (PlayUnit& other : PlayUnits)
            if (&other != unit && other.pu_Project == pi && OpenUnit(&other))
                ReserveUnitSegment(&other, s.start, s.frames, 0);
    if (IsSurroundProject(pi)) {
        for (int32_t p = 0; p < 3; ++p) {
            PlayUnit* pairUnit = GetPlayUnitByRole(pi, p);
            if (pairUnit == unit) {
                s.pairs[p] = mixTarget;
            } else if (OpenUnit(pairUnit)) {
                // The panned tracks add into the span's frames straight in the ring; cleared and
                // counted as filled first, so the pair's unit sends them (and no stale frames).
                s.pairs[p] = ReserveUnitSegment(pairUnit, s.start, s.frames, 0);
                if (s.pairs[p]) AddToUnitSegment(pairUnit, nullptr, 0, s.frames, 0, 0);
            } else {
                s.pairs[p] = nullptr;
            }
        }
    }
    // Has to run before the instruments: it clears kBusInstrumentInput, which RenderTrack reads
    // afterwards to decide whether a track opens its input.
    PrepareTracks(s);
    // The instruments play once per span, into the inputs of the tracks they reach.
    if (GetFirstOpenPlayUnit(pi) == unit || !OpenUnit(GetFirstOpenPlayUnit(pi)))
        svc::plugins::RenderInstruments(pi, s.start, s.frames);
    // A cycle's first span takes the live copies its armed tracks hear.
    if (LiveInput() && unit->pu_Main && s.offset == 0) TakeLiveCopies();
    if (ProjectPlayState* ps = GetProjectPlayState(pi)) {
        const int32_t last = ps->pps_LastRenderStart;
        // After a last start of 10000, a span at 10512 follows on, while 10000, 9000 or 54100
        // count as jumps. The first span, with no start above 0 on record, is a jump too.
        s.jump = last < 1 || s.start <= last || int64_t(s.start) >= int64_t(last) + kJumpDistance;
        ps->pps_LastRenderStart = s.start;
    }
    void* objectBuffer = unit->pu_MixBuffer;
    void* trackBuffer = unit->pu_ChannelBuffer[0];
    if (!objectBuffer || !trackBuffer) return 0;
    int32_t index = 0;
    SampleInfo* previous = nullptr;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++index) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        bool failed = false;
        bool rendered = false;
        RenderTrack(s, t, previous, index, objectBuffer, trackBuffer, &failed, &rendered);
        if (failed) return 0;
        s.lastRendered = rendered;
        previous = t;
    }
    return 1;
}
