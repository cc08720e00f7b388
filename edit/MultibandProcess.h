#pragma once
// The older multiband engine over a range (effect number 37): the working settings the
// offline multiband dialog edits and the processor of their processing step. The processor
// has an engine of its own; the result lands in place, the crossovers' and the look-ahead's
// delay made up, the range's end included.
//
// thread: ui.
#include <cstdint>

#include "DSP/multiband/OldMultiband.h"

class EffectProcessor;
struct PlayUnit;
struct ProjektInfo;

struct MultibandWorking {
    OldMultibandSettings settings;
    DynamicsRecord bands[4];
    // Kept for the dialog and its presets; the engine does not read them.
    int32_t MuteChannel = 1;
    int32_t scalex = 2, scaley = 1;
    int32_t LinkFlag = 1;
};
// The program's working settings of the offline multiband dynamics.
MultibandWorking& OfflineMultibandWorking();

// A processor of a copy of the settings, or null. Its Prepare refuses the run (-1) when the
// engine's memory could not be had, with a message.
EffectProcessor* NewMultibandProcessor(const MultibandWorking& working);

// The settings of the last OK (what "Unsaved Parameters" brings back) and the copy the last
// loaded preset filled (what the unsaved-edits test compares with).
MultibandWorking& CommittedMultibandWorking();
MultibandWorking& MultibandPresetReference();
// 1 when the working settings differ from the reference in a compared member.
int32_t MultibandSettingsDifferFromPreset();

// The dialog's preview (play unit kind 8): the project's first track read at the unit's play
// position through an engine of the preview's own. Prepare and Update run on the ui thread
// (they allocate); Update hands a change of the bands alone to the engine playing, else swaps
// in an engine made from the working settings whole, which the fill primes from the source so
// the preview goes on without a gap.
constexpr int32_t kMultibandPreviewKind = 8;
bool PrepareMultibandPreview(ProjektInfo* pi);
void UpdateMultibandPreview();
void EndMultibandPreview();
// thread: the play thread; allocates nothing. 1 when a buffer was filled, 0 without a project.
int32_t FillMultibandPreview(PlayUnit* u);
// What the preview fill last measured, dB (at rest -100): the input and the output.
struct MultibandPreviewLevels {
    float inDb = -100.0f, outDb = -100.0f;
    float bandDb[4] = {};  // each band's mean gain over its last chunk, by band number
};
MultibandPreviewLevels LastMultibandPreviewLevels();
