#pragma once
// The surround panning law: a track's source position in the listening field turned into one
// linear gain per speaker (distance law of the soundfield settings, constant-sum cap, track and
// speaker volumes, speaker solo, LFE send), and the hand-over of those settings to the render.
//
// Field units: X 0..1000 left to right, Y 0..kSurroundFieldDepth front to rear. Speaker indexes
// follow the 5.1 output pairs: 0 front left, 1 front right, 2 surround left, 3 surround right,
// 4 centre, 5 LFE. The track's settings are si_Panner.tp (file words), its state si_Surround, the
// layout pi_Surround.
//
// Two sets of results: the ui thread's display gains (SurroundResultsOf, written by
// UpdateTrackSurroundGains) and the render's own, computed per buffer by GetTrackSurroundGains
// from the settings the ui thread published whole (PublishTrackSurround).
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

constexpr float kSurroundFieldDepth = 2000.0f / 3.0f;
constexpr int32_t kMaxSpeakers = 32;
constexpr int32_t kSurroundChannels = 6;
constexpr int32_t kLfeSpeaker = 5;

// Track flag bits of the surround panner (si_Flags), the track properties' kTrackSurroundState,
// kTrackSurroundActive and kTrackTwoChannelSurround (edit/TrackProperties.h checks they agree).
constexpr uint32_t kTrackSurroundAutomation = 0x40000;
constexpr uint32_t kTrackSurroundAutomated = 0x40000000;
constexpr uint32_t kTrackSurroundTwoChannel = 0x10000;
// Project flag: at least one track is in two-channel surround.
constexpr uint32_t kProjectTwoChannelSurround = 0x10000;
// SurroundRouting bits.
constexpr uint32_t kRouteLfeOnly = 0x1;
constexpr uint32_t kRouteDirect = 0xE;

// The law's parameters. thread: any, no failure.
double SoundfieldExponent(float character);  // N from FadeCurvePara
double SoundfieldEdgeLevel(float fadeLength);  // E in dB from FadeLenght
// The radius R of a track (distance where the gain reaches 0); clears AutoLengthMode.
double SoundfieldRadius(SampleInfo* track);
double SoundfieldRadius(float character, float fadeLength);

// Raw law gains of every speaker below the count for a source at (x, y) in field units; with
// buildCurve the program-wide curve table (SurroundCurveTable) is filled too. thread: ui.
void ComputeSpeakerGains(SampleInfo* track, ProjektInfo* project, double x, double y, float* gains,
                         int32_t buildCurve);
// 4000 entries: the law from distance 1000 down to 0 and back out to 999.5 (the pan settings graph).
const float* SurroundCurveTable();

// The six solo factors of the project's SpeakerSoloMask (all 1 with nothing soloed).
void GetSpeakerSoloMask(ProjektInfo* project, float* mask);

// The ui thread's results of a track (display).
struct SurroundResults {
    float SpeakerGain[kMaxSpeakers];
    float AutoSpeakerGain[kMaxSpeakers];
    float SpeakerDb[kMaxSpeakers];
};
// thread: ui. Never null for a track (made on first use); null for no track.
SurroundResults* SurroundResultsOf(SampleInfo* track);

// Computes one track's gains. mode 0 stores the results, 1 stores and computes SpeakerDb, 2 only
// SpeakerDb for the display position. Modes 0 and 1 also publish the track's settings to the
// render. thread: ui.
void UpdateTrackSurroundGains(ProjektInfo* project, SampleInfo* track, int32_t buildCurve, int32_t mode);
// Every track of the project (after a layout, solo or LFE change).
void UpdateAllSurroundGains(ProjektInfo* project);

// Copies the soundfield settings of the track with the given identity (its index) to every track.
void LinkSurroundSettings(int32_t trackIdentity, ProjektInfo* project);
// Stores a source position, except while playback runs and the track records automation.
void SetTrackSourcePosition(int32_t trackIndex, int32_t x, int32_t y, int32_t source, ProjektInfo* project);
void UpdateTwoChannelSurroundFlag(ProjektInfo* project);
// mode 0 clear, 1 set, 2 or more toggle; the render's matrix bit follows.
void SetTrackTwoChannelSurround(ProjektInfo* project, SampleInfo* track, int32_t mode);
// (Whether a track is surround-panned at all is the engine's IsTrackSurroundPanned.)

// The settings of a track, clamped where they feed the law (positions, FadeLenght, FadeCurvePara
// 0..100, counts), so no reader can make the radius divide by zero.
void ClampTrackSurround(SampleInfo* track);
void ClampSurroundLayout(ProjektInfo* project);

// Envelope values (16-bit range) of a position and back; truncating toward zero.
int32_t SurroundXToEnvelope(double x);
int32_t SurroundYToEnvelope(double y);
double SurroundEnvelopeToX(double v);
double SurroundEnvelopeToY(double v);

// The stereo pan the static source X stands for, and the X a pan stands for.
int32_t SurroundXToPan(int32_t x);
int32_t PanToSurroundX(int32_t pan);

// Hand-over: the track's settings and the project's layout as one block the render reads whole;
// the old block is retired (core/RtRetire.h). thread: ui.
void PublishTrackSurround(ProjektInfo* project, SampleInfo* track);
// What the render calls directly. thread: audio (any rendering thread), real-time safe: the gains the
// published set gives at x 0..1000 and y 0..1000 from the rear (x or y below 0: the static
// source); 0 when nothing was published for the track (the caller's neutral front pair).
int32_t GetTrackSurroundGains(SampleInfo* track, int32_t x, int32_t y, float* gains);
uint32_t GetTrackSurroundRouting(SampleInfo* track);
// thread: ui. Forgets the published set of a track that goes (null: every set; tests, exit).
void ForgetTrackSurround(SampleInfo* track);

// The defaults a track's panner settings get before a stored record is read.
void DefaultTrackSurround(SampleInfo* track);
