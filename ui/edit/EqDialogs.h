#pragma once
// "Parametric Equalizer" (CParaEQ) in its destructive mode: four bands and the output volume
// on edits, knobs, fader and the graph's draggable points over the summed response, three
// setups, presets (".peq"), the preview and, on OK, the design the effect dispatcher runs over
// the work range (effect number 2). Window tier, ui thread only.
#include <cstdint>
#include <functional>

#include "edit/GraphEq.h"
#include "edit/ParaEq.h"

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
struct EqBlock;
namespace ui {
class DC;
}

constexpr int32_t kParaEqDialogId = 153;
// Controls of the dialog.
constexpr int32_t kPeFreqEdit[4] = {1000, 1003, 1006, 1013};
constexpr int32_t kPeQEdit[4] = {1001, 1004, 1007, 1014};
constexpr int32_t kPeGainEdit[4] = {1002, 1005, 1008, 1015};
constexpr int32_t kPeFreqKnob[4] = {793, 796, 799, 812};
constexpr int32_t kPeQKnob[4] = {794, 797, 800, 820};
constexpr int32_t kPeGainKnob[4] = {795, 798, 801, 821};
constexpr int32_t kPeVolumeEdit = 1010, kPeVolumeFader = 767, kPeGraph = 4025, kPeGraphFrame = 768;
constexpr int32_t kPeBand1Peak = 770, kPeBand1Shelf = 771, kPeBand1Cut = 775;
constexpr int32_t kPeBand3Peak = 772, kPeBand3Shelf = 773, kPeBand3Cut = 774;
constexpr int32_t kPeType1 = 596, kPeType3 = 597;
constexpr int32_t kPeSetup[3] = {265, 266, 267};
constexpr int32_t kPeReset = 308, kPeBypass = 310, kPePlay = 189, kPeFilter = 1009, kPeFft = 1011, kPeFft3d = 1012;
constexpr int32_t kPePresets = 502, kPeLoad = 190, kPeSave = 191, kPeDelete = 194;
constexpr int32_t kPeCreateCopy = 302, kPeCrossfade = 4054, kPeExtended = 4144;
// The level meters: labels "In" and "Out", the anchor they stand on, their Reset.
constexpr int32_t kPeMeterIn = 802, kPeMeterOut = 803, kPeMeterAnchor = 835, kPeMeterReset = 236;
// The dialogs' meter timer: every 30 ms.
constexpr uintptr_t kMeterTimer = 30;
constexpr uint32_t kMeterMs = 30;

// The hosts the dialog edits.
enum : int32_t { kParaEqDestructive = 1, kParaEqObject = 2, kParaEqTrack = 3, kParaEqMaster = 4 };

// The dialog over the project (its rate limits the frequencies). 1 on OK with the design left
// in the program's table, 0 on Cancel and when OK would change nothing.
int32_t RunParaEQDialog(ProjektInfo* pi);

// The dialog over an object's equalizer block (made when missing): every change is designed
// into the block at once, so playback follows; OK keeps it, Cancel puts back the block as it
// was, designs and all. 1 on OK.
int32_t EditObjectEq(ProjektInfo* pi, PlayListEntry* object);

// The dialog over a mixer track's equalizer block: every change goes into the block and
// edited(pi, track) hands it on (the render, a linked partner); Cancel puts back the bands and
// volume it had and hands them on again. Bypass shows and sets the host's switch through
// switchEq (0 off, 1 on, -2 the state; none: Bypass disabled). 1 on OK.
int32_t EditTrackEq(ProjektInfo* pi, SampleInfo* track, void (*edited)(ProjektInfo*, SampleInfo*),
                    int32_t (*switchEq)(ProjektInfo*, SampleInfo*, int32_t));
// The same over a block of the mixer's master or surround section (title suffix host: "Mixer
// Master", "Mixer Surround"); edited() hands each change on.
int32_t EditSectionEq(ProjektInfo* pi, EqBlock* block, const char* host, std::function<void()> edited,
                      std::function<int32_t(int32_t)> switchEq);

// The values of the last OK in the destructive mode (defaults before the first).
const ParaEqValues& LastParaEqValues();

// The summed response in dB over the bins 0 .. n - 1 of a 4096-point spectrum into the
// rectangle: black background, the frequency and level grid, the curve in green with the
// output volume added; values beyond +-range lie on the edges.
void DrawEqResponse(ui::DC* dc, const RECT& area, const float* values, int32_t n, float range, int32_t rate,
                    float volumeDb, bool withBottomLine);

// Effect number 2 in the effect dispatcher: this dialog, then the design over the work range.
void InstallEqualizerEffectEntries();

// "5 Band Equalizer" (effect number 3, preview kind 5): five peak bands and the output volume
// on scroll bars and edits, presets (".geq"), the drawn response. 1 on OK with the design left
// in the program's table; 0 on Cancel and when OK would change nothing (every gain and the
// volume 0).
constexpr int32_t kGraphEqDialogId = 1538;
constexpr int32_t kGeGainBar[5] = {254, 255, 256, 257, 258};
constexpr int32_t kGeGainEdit[5] = {1011, 1000, 1001, 1002, 1005};
constexpr int32_t kGeFreqEdit[5] = {302, 303, 304, 305, 306};
constexpr int32_t kGeQEdit[5] = {1012, 1013, 1018, 1020, 1022};
constexpr int32_t kGeVolumeBar = 253, kGeVolumeEdit = 1010, kGeFilter = 1009, kGeFft = 1016, kGeFft3d = 1017;
constexpr int32_t kGeTest = 189, kGeBypass = 301, kGeCreateCopy = 308, kGePresets = 503;
constexpr int32_t kGeLoad = 190, kGeSave = 191, kGeDelete = 194, kGeReset = 236, kGeGraph = 2418;
int32_t RunGraphEQDialog(ProjektInfo* pi);
// The values of the last OK (defaults before the first).
const GraphEqValues& LastGraphEqValues();
// Effect number 3 in the effect dispatcher: this dialog, then the design over the work range.
void InstallGraphicEqualizerEntry();
