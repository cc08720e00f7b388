#pragma once
// The track bouncing dialog ("Trackbouncing") and its driver: what to render, what to make of
// it, side or mono, width, rate, format, exclusions, per-track files, the peak and the 5.1
// split; the choices kept in the flag words and in ".bou" presets; after OK the mixdown into a
// new wave project, an object of the VIP, a new VIP or per-track files. Window tier, ui thread.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

constexpr UINT kCmdTrackBouncing = 32960;  // "&Track Bouncing..."
constexpr int32_t kBounceDialogId = 129;

enum : int32_t {
    kBdRangeMarked = 155, kBdRangeLastObject = 157, kBdRangeComplete = 156, kBdRangeFreeze = 158, kBdRangeGlue = 159,
    kBdGenWave = 562, kBdGenObject = 3857, kBdGenReplace = 3859, kBdGenVip = 3858,
    kBdStereo = 107, kBdLeft = 964, kBdRight = 965, kBdMono = 108,
    kBdCalcDb = 204, kBdExcludeMaster = 271, kBdExcludeTrack = 272, kBdOnlySelected = 1062,
    kBdOnlyActiveText = 1063, kBdMultiTrack = 1064,
    kBdBits8 = 106, kBdBits16 = 105, kBdBits24 = 1168, kBdBits32 = 1169, kBdSaveFloat = 327,
    kBdWave = 658, kBdMp3 = 680, kBdAiff = 681, kBdFormatSettings = 659, kBdFormatText = 663,
    kBdSurroundActive = 557, kBdSurroundGroup = 558, kBdSixMono = 559, kBdThreeStereo = 560, kBdAc3 = 576,
    kBdAc3Path = 577,
    kBdRate = 3816, kBdPresets = 4030, kBdPresetSave = 4031, kBdPresetLoad = 115, kBdPresetDelete = 114,
    kBdAddSamples = 4175, kBdDither = 3, kBdExpand = 4178, kBdCollapsed = 614, kBdExpanded = 615,
};

// The "Save in new Format" form of the same dialog.
constexpr UINT kCmdChangeBitResolution = 32914;
constexpr int32_t kSaveFormatDialogId = 2166;
enum : int32_t { kBdRam = 660, kBdObjectRangeText = 4128 };

// The driver: the dialog for the project, then the bounce it was set to. The resulting project,
// or null. saveInNewFormat 1: the "Save in new Format" form, for a virtual view of a wave
// project (its wave into a new file of another width, rate, sides or format).
ProjektInfo* RunBounceDialog(ProjektInfo* pi, int32_t saveInNewFormat);

// Saving a VIP that is a range of a linked wave file: asked first (unless told not to ask
// again), the dialog writes the range back into the file. 1 for a linked project (written or
// not), 0 for any other.
int32_t WriteBackToLinkedFile(ProjektInfo* pi, int32_t outsideFile);

// The main frame's route for the command (code 0 or 1 runs, kCommandUpdate updates).
bool BounceDialogCommand(UINT id, int code, void* extra);
void RegisterBounceDialogs();
