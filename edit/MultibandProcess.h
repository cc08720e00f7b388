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
