#pragma once
// "Compressor / Expander / Noise Gate / Limiter" (CCOMPR) over the program's compressor record:
// offline (effect number 4: preview, presets, OK's processing of the work range) and as the
// editor of a live dynamics record (a mixer track, an object), each change handed to the
// render, Cancel putting back what it had. Window tier, ui thread only.
#include <cstdint>
#include <functional>

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
struct DynamicsRecord;
struct DynamicsParams;

constexpr int32_t kCompressorDialogId = 169;
// Controls of the dialog.
enum : int32_t {
    kCoRatioFader = 940, kCoRatioEdit = 274, kCoThresholdFader = 941, kCoThresholdEdit = 271,
    kCoAttackFader = 964, kCoAttackEdit = 283, kCoReleaseFader = 943, kCoReleaseEdit = 286,
    kCoGainFader = 944, kCoGainEdit = 289, kCoGateFader = 932, kCoGateEdit = 277,
    kCoDistortionBar = 279, kCoDistortionEdit = 498, kCoDistLevelEdit = 281, kCoDistReset = 308,
    kCoMode = 935, kCoLinear = 142, kCoBypass = 301, kCoMeterReset = 236, kCoPlay = 189,
    kCoLoad = 190, kCoSave = 191, kCoDelete = 194, kCoPresets = 504, kCoCreateCopy = 302,
    kCoCrossfade = 4054, kCoLookAhead = 304, kCoLookAheadEdit = 4031, kCoMaxSamples = 3942,
    kCoExtended = 4144, kCoGraph = 508,
    kCoRatioLowCommand = 143, kCoRatioHighCommand = 144,  // commands without a control in this template
};
// Host contexts.
enum : int32_t { kCoDestructive = 1, kCoObject = 2, kCoTrack = 3, kCoMaster = 4, kCoSurround = 5, kCoBatch = 6 };

// Fader laws (positions from 0 as the dialog's faders count them).
float RatioOfFader(int32_t position, int32_t mode);
int32_t FaderOfRatio(float ratio, int32_t mode);
float ThresholdOfFader(int32_t position);
float TimeOfFader(int32_t position);
int32_t FaderOfTime(float ms);
float OutputGainOfFader(int32_t position);
// The refresh's clamps: times 0.1..10000, threshold -60..0, gain -20..20, |ratio| 1..10
// (1..20 in mode 3), gate -100..0.
void ClampDynamicsParams(DynamicsParams* p);
// The mode list's entry (0..5) and its defaults; -1 for a mode without an entry.
int32_t ModeListIndex(int32_t mode);
void SetModeDefaults(DynamicsParams* p, int32_t listIndex);

// Offline: the dialog over the project; 1 on OK with the record left for the processing.
int32_t RunCompressorDialog(ProjektInfo* pi);
// Live: the dialog over a dynamics record the render runs; every change goes into it and
// handOn() passes it on; Cancel puts back what it had and hands that on. bypass (may be
// empty) shows and sets the host's switch of its dynamics (0 off, 1 on, -2 the state). index
// is the host's track index for the title (-1 none). 1 on OK.
int32_t EditLiveDynamics(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index,
                         std::function<void()> handOn, std::function<int32_t(int32_t)> bypass);
// The object editor's dynamics: the object's record, heard from the next buffer.
int32_t EditObjectDynamics(ProjektInfo* pi, PlayListEntry* object);
// A section's dynamics record: the mixer master's (context 4, index -1) or a surround
// channel's (context 5, index the channel); the output gain is held at 0 dB there.
int32_t EditSectionDynamics(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index);
// A mixer track's dynamics.
int32_t EditTrackDynamics(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDyn)(ProjektInfo*, SampleInfo*, int32_t));

// The level band in the wave display: the marked range's vertical extents at +-(the first
// track's full scale x 10^(levelDb/20)); wave projects only.
void ShowLevelInMarkedRange(ProjektInfo* pi, float levelDb);

// "Distortion" (CDistortion) over the distortion record: its curve only, as the compressor
// engine's mode 6.
constexpr int32_t kDistortionDialogId = 2154;
enum : int32_t {
    kDiDistortionFader = 1001, kDiLevelFader = 1000, kDiDistortionEdit = 498, kDiLevelEdit = 281, kDiReset = 308,
    kDiMeterReset = 236, kDiBypass = 301, kDiPlay = 189, kDiLoad = 190, kDiSave = 191, kDiDelete = 194,
    kDiPresets = 1002, kDiCreateCopy = 302, kDiCrossfade = 4054, kDiGraph = 508,
};
// Offline: 1 on OK with a curve left for the processing (distortion 0 changes nothing: 0).
int32_t RunDistortionDialog(ProjektInfo* pi);
// Live: the curve of a dynamics record the render runs (its distortion and level), as
// EditLiveDynamics.
int32_t EditLiveDistortion(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index,
                           std::function<void()> handOn, std::function<int32_t(int32_t)> bypass);
int32_t EditTrackDistortion(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDist)(ProjektInfo*, SampleInfo*, int32_t));
// The mixer master's distortion (its compressor record's curve).
int32_t EditMasterDistortion(ProjektInfo* pi, DynamicsRecord* record);
// The object editor's distortion: the curve of the object's dynamics block.
int32_t EditObjectDistortion(ProjektInfo* pi, PlayListEntry* object);
// Effect number 69: the distortion dialog, then the curve over the work range.
void InstallDistortionEffectEntries();

// Effect number 4 in the effect dispatcher: this dialog, then the record over the work range.
void InstallDynamicsEffectEntries();
// The editor of the classic real-time dynamics effect (236) in svc::dsphost's dialog entries
// for its slot, in front of what the table held: the compressor's dialog over the effect's
// named parameters with its look-ahead; 1 on OK, 2 otherwise (nothing opens without a project).
struct DspHostService;
void InstallOldDynamicsEditor(DspHostService& host);

// The shared remembered preset index of the dynamics and distortion dialogs.
extern int32_t DynamicsPresetIndex;
