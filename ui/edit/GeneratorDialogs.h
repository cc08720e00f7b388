#pragma once
// "Waveform Generator..." (CGenerator) and "SMPTE Generator..." (CGeneratorSMPTE): the dialogs
// of the signal or the time code and the new wave project each makes, placed as an object when
// the command came from a virtual project. Window tier, ui thread only.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kGeneratorDialogId = 240;
constexpr int32_t kGnRectangle = 3856, kGnTriangle = 3857, kGnSine = 3858, kGnSawUp = 3859, kGnSawDown = 154;
constexpr int32_t kGnNoise = 155, kGnFrequency = 445, kGnLevel = 447;
constexpr int32_t kGnMono = 519, kGnStereo = 523, kGnRam = 520, kGnHd = 524, kGn16 = 521, kGnFloat = 525;
constexpr int32_t kGn44k = 522, kGn48k = 526, kGn96k = 527, kGnUseProperties = 518;
constexpr int32_t kGnSamples = 205, kGnMs = 206, kGnSmpte = 207;

// The command: pi is the project of the document it came from (null from the main frame). A
// virtual project (not a wave project's view) gets the new project as an object on its edit
// track at its marked range, with one undo step.
void NewGeneratorProject(ProjektInfo* pi);

constexpr int32_t kTimecodeDialogId = 364;
constexpr int32_t kTcType24 = 526, kTcType25 = 527, kTcType2997 = 534, kTcType2997Drop = 530, kTcType30 = 529;
constexpr int32_t kTcType30Drop = 528, kTc44k = 520, kTc48k = 521, kTc96k = 522, kTcRate = 519;
constexpr int32_t kTcHours = 531, kTcMinutes = 532, kTcSeconds = 533, kTcFrames = 535;
constexpr int32_t kTcSamples = 523, kTcMs = 524, kTcSmpte = 525;

// The command: a mono 16-bit hard-disk wave project of longitudinal time code; pi as above.
// The start time must be one the frame rate can send and the rate lie within 8000..192000 Hz.
void NewTimecodeProject(ProjektInfo* pi);
