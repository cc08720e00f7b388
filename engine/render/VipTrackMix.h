#pragma once
// The track mix pass of a virtual project: every track of one span, with mute fades,
// routing, punch windows and the track stages.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct RenderCursor;
struct TrackStageRecord;

// si_State bits of a virtual-project track the pass keeps.
enum : uint32_t {
    kTrackQuiet = 0x2,            // the stages produced only silence for a while; skipped
    kTrackDspBypass = 0x200,
    kTrackExtraMute = 0x400,
    kTrackBusHeld = 0x8000,       // does not feed its bus
    kTrackUnrouted = 0x10000,
    kTrackSilenced = 0x20000,     // silent in the previous span
    kTrackFadeOutNow = 0x80000,   // a mute change at the start of this span
    kTrackFadeInNow = 0x100000,
};
// Strip (bus) flags beside the routing kinds of TrackRouting.h.
enum : uint32_t { kBusInputFilled = 0x8, kBusInstrumentInput = 0x40, kBusSwitchedOff = 0x200 };
// Mixer flags the pass reads.
enum : uint32_t {
    kMixerSoloElsewhere = 0x1,
    kMixerSolo = 0x4,
    kMixerMute = 0x10,
    kMixerPairSide = 0x40,
    kMixerRecordArm = 0x100,
    kMixerMixerMute = 0x80000,
    kMixerAutoMonitor = 0x10000000,
};
// Frames of the mute fades.
constexpr int32_t kMuteFadeFrames = 200;

// 1 on success (also when nothing had to be rendered), 0 when object rendering failed.
int32_t RenderVipTracks(PlayUnit* unit, RenderCursor* cursor, void* mixTarget, void* secondTarget,
                        int32_t startPosition, int32_t frames, int32_t frameOffset, int32_t meterSlot);
// 1 when muted by mute, solo or the extra mute bit.
int32_t IsTrackMuted(SampleInfo* track);
int32_t TrackHasSoundSource(SampleInfo* track);
// 1 when the frames (interleaved stereo in the mix format, from frameOffset) are all zero.
int32_t IsSilentBlock(const void* buffer, int32_t channels, int32_t frames, int32_t frameOffset);
// Float data every `stride` samples: 1 when (bits AND 0x78000000) <= threshold for each
// (0x28000000: |x| < 2^-31 in practice; 0x30000000: |x| < 2^-15).
int32_t IsSilentStrided(const float* data, int32_t count, int32_t stride, uint32_t threshold);
// The track's real-time stage list over the record's block; nothing when the DSP bypass bit is set.
void RunTrackStages(ProjektInfo* project, int32_t channels, SampleInfo* track, TrackStageRecord* stage);
// 0 when the track must not be rendered in this span; may shorten frames, or ask for the
// first zeroHead frames to be silenced (punch recording).
// The punch window in which armed MIDI tracks are muted while a punch recording runs: the
// first punch-in marker and the first punch-out marker, else the end of the marked range (the
// project's end when the range is empty); a punch-in before the range start with the punch-out
// at or after it counts from the range start (left <= right: the range the render was given).
// False when nothing is muted.
bool MidiPunchWindow(ProjektInfo* pi, int32_t left, int32_t right, int32_t* punchIn, int32_t* punchOut);
int32_t ClipRecordWindow(RenderCursor* cursor, SampleInfo* track, int32_t position, int32_t* frames,
                         int32_t* zeroHead);
// Each track's meter values of a slot (0..9) to 0; armed tracks keep theirs while recording.
void ClearTrackMeterValues(ProjektInfo* project, int32_t meterSlot);

// Test seam: the object pass and the block mixer, which belong to other passes. Empty: the
// engine's own (RenderTrackObjects, MixBlock).
struct TrackMixSeam {
    int32_t (*RenderObjects)(PlayUnit* unit, RenderCursor* cursor, SampleInfo* track, void* objectBuffer,
                             void* trackBuffer, int32_t frames, int32_t spanStart, int32_t frameOffset,
                             int32_t copyMode) = nullptr;
    void (*MixBlock)(void* destination, const void* source, int32_t frameOffset, int32_t frames,
                     int32_t sampleOffset, int32_t mode) = nullptr;
};
extern TrackMixSeam TrackMixTestSeam;
