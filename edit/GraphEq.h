#pragma once
// The values of the five-band graphic equalizer (effect number 3): five peak bands and a whole
// dB output volume, their preset files (".geq", section "Graf-EQ") and the design table built
// from them for destructive processing and the preview (kind 5).
//
// thread: ui.
#include <cstdint>

struct GraphEqValues {
    float frequencyHz[5];
    float q[5];
    float gainDb[5];
    int32_t volumeDb;
};

// 100, 300, 1000, 3000, 10000 Hz; Q 1; gains 0; volume 0.
GraphEqValues DefaultGraphEqValues();
// Gains and volume within [-20, 20] dB, frequencies [10, 25000] Hz, Q [0.1, 10]; a value that
// is no finite number takes its default.
void ClampGraphEqValues(GraphEqValues* v);
// Every gain 0 and the volume 0: processing would change nothing.
bool GraphEqIsNeutral(const GraphEqValues& v);
// Frequencies as whole numbers, as the last parameters keep them.
GraphEqValues WholeGraphEqFrequencies(GraphEqValues v);

// Missing keys take their defaults; every value is clamped. false (v the defaults) when the
// file cannot be opened.
bool ReadGraphEqPreset(const char* path, GraphEqValues* v);
bool WriteGraphEqPreset(const char* path, const GraphEqValues& v);

// The program's design table from the values: bands 1 to 5 in order, each only when its gain
// is not 0, type 0, width frequency / Q (doubled for a gain not above 0), frequencies below
// 0.49 of the rate; volume 10^(dB / 20). false for rate 0: nothing changes.
bool DesignGraphEqTable(const GraphEqValues& v, int32_t rate, float* responseDb);
