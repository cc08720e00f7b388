#pragma once
// The resampling, time-stretching and pitch-shifting dialog (CResam) in front of effect numbers
// 15 to 17: the operation and algorithm, the factor (with the new length and rate it gives), the
// pitch in semitones, the crossfade, the anti-aliasing switch, the smoothness, the monophonic
// voice's formant and, for the beat-marker algorithms, the detection of the range's beat
// markers and their reset; "Pre&view",
// "Play Ori&ginal" and the real-time test "Play / S&top" (edit/StretchPreview.h), which
// follows every change of the settings while it plays. Every choice travels in the
// program-wide StretchParams (edit/StretchProcess.h) that the processing reads; the factor, the
// operation and the crossfade are kept in [Factors]. Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

constexpr int32_t kResamDialogId = 110, kResamPatcherId = 2197;
constexpr int32_t kRsFactor = 163, kRsPitch = 164, kRsOldRate = 167, kRsNewRate = 168, kRsOldLength = 169,
                  kRsNewLength = 170, kRsReset = 115, kRsAlgorithm = 4073, kRsCrossfade = 4112,
                  kRsSwitchA = 466, kRsSwitchB = 467, kRsHelp = 57670, kRsOldBpm = 177, kRsNewBpm = 178,
                  kRsDetectTempo = 4120, kRsTempoText = 4121, kRsTapTempo = 4122,
                  kRsPlayTempo = 4123;
// The clock "Tap" reads (null: the program's tick count).
struct TempoTapClockSeam {
    uint32_t (*TickCount)() = nullptr;
};
extern TempoTapClockSeam TempoTapClock;
constexpr int32_t kRsSmoothness = 464, kRsFindBeats = 573, kRsResetBeats = 579, kRsThreshold = 4111;
// Listening: the offline preview of the settings, the range unprocessed, the real-time test.
constexpr int32_t kRsPreview = 3, kRsPlayOriginal = 465, kRsPlayStop = 189;
// The patcher's "Wave BPM" and "Gepatchte Projekte nicht schließen (Neu öffnen)".
constexpr int32_t kRsWaveBpm = 179, kRsReopenPatched = 468;
// The algorithm box's items, their item data the same.
constexpr int32_t kRsItemResample = 0, kRsItemStandard = 1, kRsItemSmooth = 2, kRsItemSlicing = 3,
                  kRsItemBeatStretch = 4, kRsItemVoice = 5;
// The monophonic voice's formant: the edit (semitones), its fader (0..240, 120 the centre) and
// "formant factor correction" (checked: formants kept apart from the pitch).
constexpr int32_t kRsFormant = 4107, kRsFormantFader = 4108, kRsFormantCorrection = 4109;

// The factor's bounds for an operation and mode; the pitch's likewise.
void ResamFactorLimits(int32_t operation, int32_t mode, double* low, double* high);
void ResamPitchLimits(int32_t operation, int32_t mode, double* low, double* high);

// Shows the dialog over the project's range (lengths and rates of GetProcessRangeLength and
// GetProcessSampleRate). 15 after OK whatever the operation, 0 after Cancel.
int32_t RunResamDialog(ProjektInfo* pi);
// The same over the frames [start, end) of the wave project `target` ("Detect Tempo" reads them).
int32_t RunResamDialogOver(ProjektInfo* pi, ProjektInfo* target, int32_t start, int32_t end);
// The batch page's eleven settings words, in the dialog's order: mode, factor (float), pitch
// (float, semitones), operation, anti-aliasing switch, crossfade, smoothness, beat threshold,
// the formant ratio (a 64-bit float over two words), the formant correction switched off. Set
// takes them into the dialog's record (each value limited as the dialog limits it); Get gives
// the record's.
constexpr int32_t kResamBatchWords = 11;
void SetResamBatchWords(const uint32_t* words);
void GetResamBatchWords(uint32_t* words);
// The dialog for the batch page over the whole of pi: the record is taken as it stands (no
// first-opening defaults). 15 after OK, 0 after Cancel.
int32_t RunResamDialogForBatch(ProjektInfo* pi);
// Effect numbers 15, 16 and 17: the dialog, then the processing of the range; 23 the patcher.
void InstallStretchEffectEntries();

// The time-stretch patcher: the dialog without a modal loop on one wave file, which stores the
// file's tempo and preferred algorithm in it ("&Patch" rewrites the file in place). 1 when its
// window opened; a previous one is closed first.
int32_t OpenResamPatcher(ProjektInfo* pi);
// 1 while the patcher's window exists and shows (the main frame then filters its commands).
int32_t IsResamPatcherVisible();
// Closes it; whether it showed.
int32_t CloseResamPatcher();
// Whether the project's file may be rewritten: not on a read-only medium or folder and (with
// checkUse) not used by other projects; with ask the user may go on anyway.
bool CanPatchProject(ProjektInfo* pi, bool checkUse, bool ask);
// The patcher's window (tests), null when closed.
HWND ResamPatcherWindow();
// "DSP 4", the resampling test dialog: the factor (typed, or from semitones, the new length,
// rate, duration or tempo) and one of four algorithms; OK processes the wave project into a
// new project "RESAMPLE" (ProcessProjectDsp4). 1 after OK with a project made.
constexpr int32_t kDsp4DialogId = 1559;
constexpr int32_t kD4Factor = 163, kD4Halftones = 164, kD4OldLength = 165, kD4NewLength = 166, kD4OldRate = 167,
                  kD4NewRate = 168, kD4OldDuration = 169, kD4NewDuration = 170, kD4Resampling1 = 171,
                  kD4Resampling2 = 172, kD4PitchShifting = 173, kD4TimeStretching = 174, kD4OldBpm = 177,
                  kD4NewBpm = 178, kD4BlockSize = 329, kD4GetLength = 175, kD4RangeLength = 4112,
                  kD4FftOn = 327, kD4Overlap = 328, kD4Phase = 301;
int32_t RunDsp4Dialog(ProjektInfo* pi);

// Back to the first opening's values (at program start).
void ResetResamDialogState();
