#pragma once
// The spectrum of what the user chose, analysed into an engine context's FFT filter (the
// real-time FFT filter's editor): a virtual project's first selected object (its source from the
// object's start, as long as the object), else a wave project's marked range (all of it when
// none is marked), limited to `analysisSeconds` (0: not limited) by the setup's filter mode;
// both channels, the left or the right one by its channel mode. A range shorter than three
// quarters of the FFT size shows why and analyses nothing. Afterwards the analysis is valid.
// Window tier, ui thread.
#include <cstdint>

class CAudioEffect;
struct CDSPAEngine;
struct ProjektInfo;

// The last analysis's result: 0 when a track could not be read, else 1 (also when nothing ran:
// no project, no selected object, no FFT setup).
int32_t AnalyseSelection(CDSPAEngine& e, ProjektInfo* project, ProjektInfo* otherProject, double analysisSeconds);

// The FFT filter's own analysis: the mixer project's selected object (or the current wave
// project's range), 20 s at most, both channels, plain blocks of the FFT size under the Hann
// taper, into the filter mode 1 target ("analyse_temp"). True when an analysis was made.
bool AnalyseFilterSelection(CDSPAEngine& e);
// The real-time FFT filter's object analyser (its commands 5 and 7): the analysis above in the
// engine of the filter's compound, copied into `analysis` (count floats at most) when the
// engine's target is another buffer. 1 analysed, 0 not.
int32_t AnalyseFftFilterObject(CAudioEffect* filter, float* analysis, int32_t count);
// The same analysis into `into` (count floats at most) for an editor that only shows it (the
// dehisser's): the filter's own analysis, its validity and the spectrum range stay as they were.
bool AnalyseSelectionInto(CDSPAEngine& e, float* into, int32_t count);
