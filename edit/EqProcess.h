#pragma once
// The equalizer design table (DSP/equalizers/EqDesign.h) at work: as the processor of the
// destructive parametric and graphic equalizers, and as the fill of their preview units.
//
// thread: ui unless said otherwise.
#include <cstdint>

class EffectProcessor;
struct PlayUnit;

// The table as it stands when the run starts, histories cleared at each pass.
EffectProcessor* NewEqTableProcessor();

// thread: playback, under the buffer lock the playback fill holds. The unit's current buffer
// from its project's first track at the unit's read position through the table (16 bits),
// silence past the sample's end; the position moves on by one buffer. 0 without a project.
int32_t FillEqPreview(PlayUnit* unit);

// thread: playback. The preview fill of the unit's kind (3 and 5 the equalizers); other kinds
// keep their buffer as it is.
void FillEffectPreviewBuffer(PlayUnit* unit);
