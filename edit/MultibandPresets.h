#pragma once
// The multiband dynamics preset files (".mdy", section "MultiDynamics"): four bands' dynamics,
// the crossovers and the options of the whole processor. Every key has its default when
// missing; a value that is not a finite number counts as missing; every value is clamped to
// the range the engine works in (layout, quality and band 1..4, ratio at least 0.1).
//
// thread: ui.
#include "edit/MultibandProcess.h"

// The defaults of a file that holds none of the keys.
MultibandWorking DefaultMultibandPreset();
// Every key into working (false and the defaults for a missing file). A band's Type outside
// 1..7 leaves that band's mode as working had it. The axis scales are read into working too;
// an open dialog keeps its own.
bool ReadMultibandPreset(const char* path, MultibandWorking* working);
// Version "602", then every key in the file's order; other keys of the file stay.
bool WriteMultibandPreset(const char* path, const MultibandWorking& working);
