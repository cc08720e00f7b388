#pragma once
// "Multiband Stereo Enhancer" (template 1565) on the program's one global enhancer: two split
// frequencies, width and pan of bass, mid and high, quality, solo, multiband and direction-pan
// mode, the response graph, three quick-compare setups (Shift keeps the sound), the ".ste"
// presets. Hosted offline as effect 36 (Play / Stop through preview kind 36; OK leaves the
// parameters for the processing step) or on a master section, whose enhancer it switches on
// and plays through at once; Cancel there puts the section back as it was. Window tier, ui
// thread only.
#include <cstdint>

#include "platform/ui/Types.h"

struct DspHostService;
struct EffectCall;
struct MasterSection;
struct ProjektInfo;
struct StereoEnhancerParams;

constexpr int32_t kEnhancerDialogId = 1565;
// Controls of the dialog.
constexpr int32_t kEnhGraphId = 507, kEnhFreq1Id = 912, kEnhFreq2Id = 913, kEnhWidthBassId = 914, kEnhWidthMidId = 915,
                  kEnhWidthHighId = 916, kEnhWidthBassEditId = 1002, kEnhWidthMidEditId = 1005,
                  kEnhWidthHighEditId = 1008, kEnhPanBassId = 900, kEnhPanMidId = 901, kEnhPanHighId = 917,
                  kEnhFreq1EditId = 1000, kEnhFreq2EditId = 1003, kEnhQualityLowId = 468, kEnhQualityNormId = 469,
                  kEnhQualityHighId = 474, kEnhSoloBassId = 472, kEnhSoloMidId = 473, kEnhSoloHighId = 475,
                  kEnhMultibandId = 310, kEnhDirPanId = 479, kEnhLinearXId = 312, kEnhLogXId = 313, kEnhLinearYId = 311,
                  kEnhLogYId = 309, kEnhSetup1Id = 265, kEnhSetup2Id = 266, kEnhSetup3Id = 267, kEnhPlayId = 189,
                  kEnhPresetListId = 500, kEnhLoadId = 190, kEnhSaveId = 191, kEnhDeleteId = 194, kEnhCreateCopyId = 302,
                  kEnhCrossfadeId = 4054, kEnhCorrelatorId = 505, kEnhReadout1Id = 484, kEnhReadout2Id = 485, kEnhPanLabelFirstId = 486,
                  kEnhPreviewId = 498;

// The master popup's "Stereo Enhancer (Master)...".
constexpr uint32_t kCmdMasterEnhancer = 39772;

// The dispatcher's dialog runner of effect 36: 1 after OK.
int32_t RunStereoEnhancerDialog(EffectCall& call);
// The dispatcher's entry of effect 36.
void InstallStereoEnhancerEntries();
// The dialog on the project's first master section: 1 after OK.
int32_t RunMasterEnhancerDialog(ProjektInfo* pi);

// Chains the editor of the real-time enhancer's engine (type 235: "Stereo Enhancer...", the
// effect's hosts) into the DSP host entries: the same dialog on the effect's parameters.
void InstallEnhancerEditor(DspHostService& host);

// The phase correlator the running dialog `dialog` has open beside it, or none.
HWND EnhancerDialogCorrelator(HWND dialog);

// The split-frequency fader's law (limits fmin..fmax): position 0..340 and back.
int32_t EnhancerFaderPosition(int32_t f, int32_t fmin, int32_t fmax);
int32_t EnhancerFaderFrequency(int32_t position, int32_t fmin, int32_t fmax);
// The ".ste" preset file (section "StereoEnhancer"): false when it cannot be read or written.
bool ReadEnhancerPreset(const char* path, StereoEnhancerParams* p);
bool WriteEnhancerPreset(const char* path, const StereoEnhancerParams& p);
// The program run's first opening comes again (tests).
void ResetEnhancerDialogState();
