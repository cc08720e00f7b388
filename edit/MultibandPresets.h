#pragma once
// The multiband dynamics preset files (".mdy", section "MultiDynamics"): four bands' dynamics,
// the crossovers and the options of the whole processor. Every key has its default when
// missing; a value that is not a finite number counts as missing; every value is clamped to
// the range the engine works in (layout, quality and band 1..4, ratio at least 0.1).
//
// thread: ui.
#include "edit/MultibandProcess.h"

// Which dialog reads or writes: the offline dialog, the editor of a real-time effect (its
// "Version" decides the look-ahead keys and the crossover design) or the advanced editor (no
// "Version", no "PrevLen").
enum class MultibandPresetForm { kOffline, kEffect, kAdvanced };

// The defaults of a file that holds none of the keys.
MultibandWorking DefaultMultibandPreset();
// Every key into working (false and the defaults for a missing file). A band's Type outside
// 1..7 leaves that band's mode as working had it. The axis scales are read into working too;
// an open dialog keeps its own. The effect's form: "DisPrev" and "PrevLen" (0..12000) count
// only above Version 6999 (else look-ahead on, 12000); the advanced form keeps working's
// "PrevLen" and reads "DisPrev" with default 1. version: the file's "Version" (0 without).
bool ReadMultibandPreset(const char* path, MultibandWorking* working,
                         MultibandPresetForm form = MultibandPresetForm::kOffline, int32_t* version = nullptr);
// Every key in the file's order, other keys of the file kept: the offline form with Version
// "602" and whole gates, the effect's with "7000" and real gates, the advanced with real gates
// and neither "Version" nor "PrevLen".
bool WriteMultibandPreset(const char* path, const MultibandWorking& working,
                          MultibandPresetForm form = MultibandPresetForm::kOffline);
// The effect's crossovers of a preset of that Version: the older design below 602.
inline bool MultibandPresetUsesOldFilterDesign(int32_t version) { return version < 602; }
