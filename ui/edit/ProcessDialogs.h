#pragma once
// The dialogs in front of the processing operations: "Normalization" (CNormal), "Fade In/Out"
// (Fade, with its curve preview), "Filter" (CFilter) and "Remove DC Offset" (CRemoveDC, with the
// worker that measures the offset while it is open). Each keeps its values in the program's
// settings ([Factors], [Effects]); the processing is edit/Destructive.h and edit/Peak.h.
// Window tier, ui thread only.
#include <cstdint>

#include "edit/Destructive.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
struct PlayListEntry;
namespace ui {
class DC;
}

// Dialog templates and their controls.
constexpr int32_t kNormalDialogId = 2161;
constexpr int32_t kNmPercentId = 127, kNmDbId = 466, kNmPeakChangeId = 249, kNmPeakMaxId = 3811, kNmFaderId = 3810;
constexpr int32_t kNm200Id = 129, kNm100Id = 124, kNm95Id = 128, kNm50Id = 125;
constexpr int32_t kNmVirtualId = 3812, kNmDestructiveId = 3813, kNmIndependentId = 3814, kNmUnifiedId = 3815;
constexpr int32_t kNmCreateCopyId = 302, kNmCrossfadeId = 4054, kNmSetId = 4, kNmGetId = 5, kNmPlayId = 3;
constexpr int32_t kNmExtendedId = 4144;

constexpr int32_t kFadeDialogId = 115;
constexpr int32_t kFdStartId = 134, kFdStartBarId = 137, kFdStart100Id = 135, kFdStart50Id = 136, kFdStart0Id = 138;
constexpr int32_t kFdEndId = 131, kFdEndBarId = 128, kFdEnd100Id = 129, kFdEnd50Id = 130, kFdEnd0Id = 139;
constexpr int32_t kFdCurveId = 143, kFdCurveBarId = 140, kFdExpId = 141, kFdLinearId = 142, kFdLogId = 145;
constexpr int32_t kFdFadeInId = 3, kFdFadeOutId = 4, kFdPreviewId = 1023;

constexpr int32_t kFilterDialogId = 118;
constexpr int32_t kFlHighId = 210, kFlHighBarId = 207, kFlBandId = 211, kFlBandBarId = 212, kFlLowId = 208;
constexpr int32_t kFlLowBarId = 209, kFlWidthId = 213, kFlHighOnId = 214, kFlBandOnId = 215, kFlLowOnId = 216;
constexpr int32_t kFlPreviewId = 3;

constexpr int32_t kRemoveDcDialogId = 700;
constexpr int32_t kDcLeftId = 964, kDcRightId = 965, kDcLeftLabelId = 962, kDcRightLabelId = 963;
constexpr int32_t kDcProgressId = 3878, kDcThresholdId = 277, kDcStereoId = 4094;

constexpr int32_t kHelpButtonId = 9;

// ---- normalise (effect number 1) ----

// The dialog's answers. Target in percent (0..400).
struct NormalizeChoice {
    double nc_Target;
    int32_t nc_Destructive;     // "Destructive" chosen (else "Virtual")
    int32_t nc_Independent;     // "independent normalization"
    int32_t nc_CreateCopy;
    int32_t nc_Crossfade;
};
// The dialog over a measured peak P and full scale M (first track's maximum; 65535 for a VIP);
// forceDestructive selects "Destructive". True on OK with the answers.
bool ShowNormalizeDialog(ProjektInfo* pi, double peak, double fullScale, int32_t forceDestructive,
                         NormalizeChoice* choice);
// Measures (wave project: the marked range; VIP: the selected objects), asks, and for a VIP
// normalises the objects itself. 1 when the caller (the effect dispatcher) is to process the
// range destructively, 0 otherwise (cancelled, zero values only, done on objects).
int32_t RunNormalizeDialog(ProjektInfo* pi, PlayListEntry* object, int32_t channelMode);

// ---- fade (command 32872) ----

// The preview: black box, green curve from the start level; returns the fade parameters the
// fade workers take (the curve negated when b < a).
FadeParams DrawFadeCurve(ui::DC* dc, const RECT& box, int32_t a, int32_t b, int32_t c);
// Levels and curve after OK (the levels are stored in the settings; the curve is not kept).
bool RunFadeDialog(int32_t* startPercent, int32_t* endPercent, int32_t* curve);
// The fade dialog, then the fade of the marked range (the whole project when empty).
void FadeRange(ProjektInfo* pi);

// ---- filters (command 32936) ----

bool RunFilterDialog(FilterParams* params);
// Needs a marked range; the dialog, then the active filters.
void FilterRange(ProjektInfo* pi);

// ---- remove DC offset (effect number 8) ----

struct RemoveDcChoice {
    ProjektInfo* dc_Project;    // the project measured
    double dc_Left, dc_Right;   // offsets in the 16-bit scale
    double dc_Threshold;        // dB, negative
    int32_t dc_Separately;      // "Process stereo channels independently"
    int32_t dc_Measured;        // the measurement was complete when the dialog closed
};
// The measuring dialog over [start, end) frames of the project it measures (a wave project; the
// source of a VIP's first selected object, or of a wave view's first object). True on OK; the
// answers into choice when given. The effect dispatcher's number 8 runs it and processes.
bool RunRemoveDcDialog(ProjektInfo* pi, int64_t start, int64_t end, RemoveDcChoice* choice = nullptr);
