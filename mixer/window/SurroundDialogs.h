#pragma once
// The panner's three settings dialogs: one speaker (template 366), the track's LFE send (367) and
// the track's soundfield with the graph of its law (368). Each applies a change at once and
// recomputes the track's gains; Cancel puts back the values each one names. Window tier, ui thread.
#include <cstdint>

namespace mixer {

class CPANSUR;

constexpr int32_t kSpeakerTemplate = 366, kLfeTemplate = 367, kPanSettingsTemplate = 368;
// The LFE settings' "Filter Editing": the LFE channel's FFT filter of the master section.
constexpr int32_t kLfeFilterEditing = 114;

int32_t RunSpeakerDialog(CPANSUR* panner, int32_t speaker);
int32_t RunLfeDialog(CPANSUR* panner);
int32_t RunPanSettingsDialog(CPANSUR* panner);
// The five templates of the panner and its dialogs.
void RegisterSurroundTemplates();

}  // namespace mixer
