#pragma once
// The echo engine's set-up side: defaults of the delay line and the reverb, sizing and
// releasing their buffers after every parameter change, and the echo lock the reverb runs
// under. The per-buffer routines (engine/render/RtEcho.h) read what is prepared here.
//
// Buffers reach the audio thread whole: a new delay-line buffer is made off the audio thread,
// swapped in while no delay routine runs, and the old one is freed only once no routine can
// still read it (a reader count, see EchoLineReader). The reverb's buffer is swapped under
// the echo lock, which its routine only tries.
#include <cstdint>

struct EchoLine;
struct EchoParams;
struct TrackRtBlock;

constexpr int32_t kEchoMemType = 33;

// Sizing of SetupEchoDelayLine and BuildReverb.
constexpr int32_t kEchoSizeMixFormat = 0;  // samples of the playback mixing format
constexpr int32_t kEchoSizeFloat = 1;      // float samples (offline dialog)

// The mixer block the offline echo dialog edits while its echo may be heard in the
// preview; null otherwise. A set-up for playback ends the preview's processing.
extern TrackRtBlock* PreviewEchoHost;

// thread: any but audio. Defaults: delay 250, line length 0, feedback 9830, mode 1, wet 0,
// dry 32767, options 0; buffer, size and position are left alone.
void InitEchoSettings(EchoLine* settings);
// thread: any but audio. Rate 44100, base delay 20, reverb time 1500, cross-mix 0.8, damping
// 0.75, no buffer, lengths, gains, states and all-pass gain 0; positions are left alone.
void InitEchoParams(EchoParams* params);

// thread: ui. Line length and feedback from the delay time and the fraction f (0..1) at the
// play project's rate (44100 without one); (re)sizes the buffer when its byte size changes
// (position 0, silence), keeps it and its tail otherwise. Feedback 0 or a failed allocation:
// no buffer, feedback 0, the echo is off. Takes PlayLock for the swap only.
void SetupEchoDelayLine(EchoLine* settings, float feedback, int32_t sizing);
// thread: ui. Line lengths and comb gains from base delay and reverb time (both clamped and
// stored) and a new, cleared reverb buffer. Allocation failure: no buffer (the reverb is
// silent). Null params: nothing.
void BuildReverb(EchoParams* params, int32_t sizing);
// thread: ui. SetupEchoDelayLine, then BuildReverb in mode 4.
void PrepareEchoBuffers(EchoLine* settings, EchoParams* params, float feedback, int32_t sizing);
// thread: any but audio. Both buffers released (buffer null, size 0); either record may be null.
void FreeEchoBuffers(EchoLine* settings, EchoParams* params);

// The echo lock: exclusive for the set-up and release, shared for the reverb routines.
// thread: any but audio.
void EnterEchoLock();
void LeaveEchoLock();
// thread: audio. Never blocks: false when a set-up holds the lock (the buffer passes).
bool TryEnterEchoLockShared();
void LeaveEchoLockShared();

// thread: audio. Held by the delay routines while they read a line: the line's buffer
// stays valid for the scope's life.
class EchoLineReader {
public:
    EchoLineReader();
    ~EchoLineReader();
    EchoLineReader(const EchoLineReader&) = delete;
    EchoLineReader& operator=(const EchoLineReader&) = delete;
    // The published buffer of the line (null while there is none or a swap is under way).
    void* Buffer(const EchoLine* line) const;
};

// thread: any but audio. Frees released line buffers that readers held at release time;
// true when none is left waiting. The set-up and release functions call it themselves.
bool ReclaimEchoBuffers();
