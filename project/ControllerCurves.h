#pragma once
// The sixteen controller curves of a VIP track (envelopes 2..17): their names and colours,
// points recorded from received MIDI controllers (held for the user's touch time, then back to
// the old course), thinning after a recording, and sending them back out while playing.
// Curve values are 16-bit: MIDI data d is (d - 64) * 512, a curve value v goes out as
// (v + 32768) / 512.
// thread: ui for all of it (the main frame's housekeeping tick while playing).
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct RubberBand;
struct MidiTemplate;
struct MidiJobEvent;

constexpr int32_t kFirstControllerCurve = 2;
constexpr int32_t kControllerCurves = 16;
constexpr int32_t kControllerCount = 128;

// VisualizerFlags.
enum : uint32_t {
    kVfSend = 0x1,
    kVfReceive = 0x2,
    kVfShowReceived = 0x20,
    kVfMapChannel = 0x40,      // mode 2
    kVfMapHalfChannel = 0x80,  // mode 3
    kVfNamesGm = 0x100,
    kVfNamesTrelmix = 0x200,
    kVfMapDevice = 0x400,      // mode 1
    kVfMapNone = 0x800,        // mode 4
    kVfNameBits = 0x300,
    kVfModeBits = 0xCC0,
};
// A track's MIDI flags (si_MidiSettings[2]): record/update the controller curves while playing.
constexpr int32_t kTrackMidiCurves = 0x2;

// The automatic mapping mode 0..4 of the flags.
int32_t ControllerMappingMode(uint32_t visualizerFlags);
uint32_t ControllerMappingFlag(int32_t mode);

// 1 with the name of the style's table (at most 29 characters), else "Ctrl. %3d" and 0; a
// negative number gives "". style: VisualizerFlags (its naming bits count).
int32_t GetControllerName(int32_t number, char* out, int32_t size, int32_t style);
// The template's bytes in hex, "xx" (and "yy") at the value, without F0 and F7; 29 characters.
void FormatMidiTemplate(const MidiTemplate& t, char* out, int32_t size);
uint32_t DefaultControllerColour(int32_t row);  // 0x00BBGGRR
uint32_t GetControllerCurveColour(const SampleInfo* si, int32_t envelope);
int32_t IsControllerCurveAssigned(const RubberBand* curve);
// Assigned, or tied to a plug-in: what the project file keeps without points.
int32_t IsCurveAssignmentKept(const RubberBand* curve);
int32_t TrackSendsControllers(const SampleInfo* si);

// The program-wide settings the curves follow.
struct ControllerCurveKeys {
    uint32_t ck_Flags;         // VisualizerFlags
    int32_t ck_HoldMs;         // VisualizerTimeOutMuteSendingMillis: a received value's hold
    int32_t ck_ResolutionMs;   // VisualizerRefreshTimeMillis: the least time between outputs
};

void RecordControllerPoint(ProjektInfo* pi, SampleInfo* si, int32_t value, int32_t position, int32_t envelope,
                           int32_t full, const ControllerCurveKeys& keys);
// One received event: a control change (value already a curve value) or a SysEx block.
void ReceiveControllerEvent(ProjektInfo* pi, int32_t device, int32_t channel, int32_t controller, int32_t value,
                            int32_t position, const uint8_t* sysex, int32_t sysexLength,
                            const ControllerCurveKeys& keys);
void ThinControllerCurve(ProjektInfo* pi, SampleInfo* si, int32_t envelope);
void ThinTrackControllerCurves(ProjektInfo* pi, SampleInfo* si);
void ThinProjectControllerCurves(ProjektInfo* pi);
void ResetControllerRecordState(ProjektInfo* pi);
void ResetControllerSendCache(ProjektInfo* pi);
// The curves' values at `position` to the tracks' outputs, at most once per resolution time
// (nowMs: the caller's clock). send(device, bytes, count) puts one message out.
void SendControllerCurves(ProjektInfo* pi, int32_t position, int64_t nowMs, int32_t suppress,
                          const ControllerCurveKeys& keys,
                          int32_t (*send)(int32_t device, const uint8_t* bytes, int32_t count));
void ForgetControllerOutputTime();
// The number of tracks; with `redraw` the tracks whose curves changed are drawn again.
int32_t RedrawTracksWithControllers(ProjektInfo* pi, int32_t redraw);

// The control changes of a MIDI object's source (events timed in the source's milliseconds)
// become curves of the track holding it: each (channel, controller) on the curve already
// assigned to it, whose points in the object's range go first, else on the next free curve;
// with no free curve left a controller gets none. Returns the curves written.
int32_t ExtractControllerCurves(ProjektInfo* vip, SampleInfo* si, const PlayListEntry* object, const ProjektInfo* source,
                                const MidiJobEvent* events, int32_t count);
