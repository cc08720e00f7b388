#pragma once
// "Multiband Dynamics" (template 1694): the offline multiband dynamics dialog of effect number
// 37 over the program's working settings: four bands with their dynamics, the crossovers, the
// layout and separation, solo, link, look-ahead and the output gain; Play previews the range
// through the edited settings (play unit kind 8); ".mdy" presets; OK keeps the settings for the
// processing step. Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Window.h"

struct CDSPAEngine;
struct DspHostService;
struct ProjektInfo;

constexpr int32_t kMultibandDialogId = 1694;
enum : int32_t {
    kMbPresets = 499, kMbSave = 191, kMbLoad = 190, kMbDelete = 194,
    kMbBand1 = 955, kMbBand2 = 958, kMbBand3 = 959, kMbBand4 = 960, kMbMode = 935,
    kMbRatioFader = 940, kMbRatioEdit = 274, kMbThreshFader = 941, kMbThreshEdit = 271,
    kMbAttackFader = 942, kMbAttackEdit = 283, kMbReleaseFader = 943, kMbReleaseEdit = 286,
    kMbGainFader = 944, kMbGainEdit = 496, kMbGateFader = 932, kMbGateEdit = 277,
    kMbLinear = 142, kMbCopyToAll = 492, kMbFreq1 = 912, kMbFreq2 = 913, kMbFreq3 = 938,
    kMbTextLp = 479, kMbTextBp1 = 480, kMbTextBp2 = 481, kMbTextHp = 482, kMbWidthBp1 = 484, kMbWidthBp2 = 485,
    kMbOneBand = 486, kMbTwoBands = 478, kMbThreeBands = 487, kMbFourBands = 488,
    kMbSepLow = 468, kMbSepNormal = 469, kMbSepHigh = 490,
    kMbLevelLin = 311, kMbLevelLog = 309, kMbFreqLin = 312, kMbFreqLog = 313,
    kMbSolo = 471, kMbLink = 491, kMbBypassAll = 301, kMbBypassDyn = 489, kMbLookAhead = 493,
    kMbPrevLen = 4031, kMbMaxSamples = 3942, kMbVolFader = 767, kMbVolEdit = 1010, kMbReset = 236,
    kMbLimiterOn = 518, kMbLimiterEdit = 517, kMbPlay = 189, kMbPreview = 498, kMbCreateCopy = 302,
    kMbCrossfade = 4054, kMbHelp = 57670, kMbExtended = 4144,
    kMbFilterGraph = 507, kMbDynamicGraph = 508, kMbBandLevelAnchor = 1038,
    kMbDistortion = 284,
};

// Crossover fader laws (125 .. 18000 Hz over 0 .. 340).
int32_t MultibandCrossoverOfPosition(int32_t position);
int32_t MultibandPositionOfCrossover(int32_t hz);

// The dialog for the project, modal: 1 on OK (the working settings committed), 0 otherwise.
int32_t RunMultibandDynamicsDialog(ProjektInfo* pi);
// The working, committed and reference settings and the preset list's memory forgotten: the
// next opening starts from the first-use defaults (tests).
void ForgetMultibandDialogState();
// The same dialog as the editor of the real-time multiband effect (234) in svc::dsphost's dialog
// entries for the multiband slot, in front of what the table held: every change goes to the
// effect's parameters at once; Play plays the project through it; 1 on OK, 2 otherwise (the
// host then takes its edit copy back).
void InstallMultibandEditor(DspHostService& host);
// The advanced variant of that editor over a multiband engine (kind 5) bound to its effect:
// for the bands it keeps the engine's four advanced band records (set up and written back
// to the effect); no graphs, no band meters, fewer commands. Nothing in the program opens it;
// 1 on OK, 2 otherwise.
int32_t RunAdvancedMultibandDialog(CDSPAEngine* engine, ProjektInfo* pi);
