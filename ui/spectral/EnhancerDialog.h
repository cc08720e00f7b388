#pragma once
// "Multiband Stereo Enhancer" (template 1565) on the program's one global enhancer: two split
// frequencies, width and pan of bass, mid and high, quality, solo, multiband and direction-pan
// mode, the response graph, three quick-compare setups (Shift keeps the sound), the ".ste"
// presets. Hosted offline as effect 36 (Play / Stop through preview kind 36; OK leaves the
// parameters for the processing step) or on a master section, whose enhancer it switches on
// and plays through at once; Cancel there puts the section back as it was. Window tier, ui
// thread only.
#include <cstdint>

struct EffectCall;
struct MasterSection;
struct ProjektInfo;
struct StereoEnhancerParams;

constexpr int32_t kEnhancerDialogId = 1565;
// Controls of the dialog.
constexpr int32_t kSeGraphId = 507, kSeFreq1Id = 912, kSeFreq2Id = 913, kSeWidthBassId = 914, kSeWidthMidId = 915,
                  kSeWidthHighId = 916, kSeWidthBassEditId = 1002, kSeWidthMidEditId = 1005,
                  kSeWidthHighEditId = 1008, kSePanBassId = 900, kSePanMidId = 901, kSePanHighId = 917,
                  kSeFreq1EditId = 1000, kSeFreq2EditId = 1003, kSeQualityLowId = 468, kSeQualityNormId = 469,
                  kSeQualityHighId = 474, kSeSoloBassId = 472, kSeSoloMidId = 473, kSeSoloHighId = 475,
                  kSeMultibandId = 310, kSeDirPanId = 479, kSeLinearXId = 312, kSeLogXId = 313, kSeLinearYId = 311,
                  kSeLogYId = 309, kSeSetup1Id = 265, kSeSetup2Id = 266, kSeSetup3Id = 267, kSePlayId = 189,
                  kSePresetListId = 500, kSeLoadId = 190, kSeSaveId = 191, kSeDeleteId = 194, kSeCreateCopyId = 302,
                  kSeCrossfadeId = 4054, kSeReadout1Id = 484, kSeReadout2Id = 485, kSePanLabelFirstId = 486;

// The master popup's "Stereo Enhancer (Master)...".
constexpr uint32_t kCmdMasterEnhancer = 39772;

// The dispatcher's dialog runner of effect 36: 1 after OK.
int32_t RunStereoEnhancerDialog(EffectCall& call);
// The dispatcher's entry of effect 36.
void InstallStereoEnhancerEntries();
// The dialog on the project's first master section: 1 after OK.
int32_t RunMasterEnhancerDialog(ProjektInfo* pi);

// The split-frequency fader's law (limits fmin..fmax): position 0..340 and back.
int32_t EnhancerFaderPosition(int32_t f, int32_t fmin, int32_t fmax);
int32_t EnhancerFaderFrequency(int32_t position, int32_t fmin, int32_t fmax);
// The ".ste" preset file (section "StereoEnhancer"): false when it cannot be read or written.
bool ReadEnhancerPreset(const char* path, StereoEnhancerParams* p);
bool WriteEnhancerPreset(const char* path, const StereoEnhancerParams& p);
// The program run's first opening comes again (tests).
void ResetEnhancerDialogState();
