#pragma once
// "Advanced Dynamics" (CCOMPRKOR): the editor of the advanced real-time dynamics effect (237)
// over its named parameters through the engine's bridge, with the transfer-curve field and
// its five draggable points, the engine's level dots, ".dy2" presets and the conventional
// ".dyn" ones converted. Every change is pushed to the running effect; the host commits or
// reverts its edit copy by the answer. Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Window.h"

struct DspHostService;

constexpr int32_t kAdvancedDynamicsDialogId = 568;
enum : int32_t {
    kAdCompressor = 287, kAdCompMax = 265, kAdLimiter = 266, kAdLimiter100 = 267, kAdExpander = 268, kAdGate = 446,
    kAdSetup = 935, kAdRatioFader = 1033, kAdExpRatioFader = 1036, kAdThreshFader = 1034, kAdExpThreshFader = 1035,
    kAdGainFader = 944, kAdAttackFader = 964, kAdReleaseFader = 943, kAdGateFader = 932, kAdSoftFader = 1038,
    kAdCenterEdit = 271, kAdExpThreshEdit = 288, kAdRatioEdit = 274, kAdExpRatioEdit = 1872, kAdGateEdit = 277,
    kAdLimitEdit = 278, kAdGainEdit = 289, kAdAttackEdit = 283, kAdReleaseEdit = 286, kAdSoftEdit = 767,
    kAdPrevLenEdit = 4031, kAdLinearRatio = 142, kAdLinearExp = 143, kAdGainReset = 237, kAdMeterReset = 236,
    kAdPeak = 772, kAdRms = 771, kAdFast = 770, kAdLookAhead = 304, kAdHard = 1052, kAdBypass = 301,
    kAdPageCurve = 955, kAdPageEnvelope = 958, kAdPresets = 504, kAdLoad = 190, kAdSave = 191, kAdDelete = 194,
    kAdPlay = 189, kAdCreateCopy = 302, kAdCrossfade = 4054, kAdExtended = 4144, kAdHelp = 57670,
    kAdField = 768, kAdFieldFrame = 508, kAdGainMeter = 1037,
};

// The pixel of the curve field at (input dB, output dB) in the open dialog's field; {-1, -1}
// without one. For tests that drag the points with the mouse.
POINT AdvancedDynamicsFieldPixel(HWND dialog, float x, float y);
// The dots the field drew at its last paint.
int32_t AdvancedDynamicsDotsDrawn(HWND dialog);

// The editor in svc::dsphost's dialog entries for the dynamics slot, in front of what the table
// held; 1 on OK, 2 otherwise (nothing opens without a project).
void InstallAdvancedDynamicsEditor(DspHostService& host);
