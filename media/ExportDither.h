#pragma once
// The user's dither choice as exporters and readers apply it: the noise table of the table modes
// and the noise-shaping objects of the POW-r modes, one per channel, owned through two slots.
// thread: ui (the mode and the table are program-wide); not real-time safe.
#include <cstdint>

class CPOWrDither;

// The dither depth as the options take it: limited to 0..16 bits.
double LimitDitherDepth(double bits);
// The mode (1..6, else 3) and depth (limited) become the program's; the noise table follows.
void FillDitherTable(int32_t mode, double bits);
// The user's choice: the mode and the limited depth become the program's (kept in the playback
// settings, which go back to the settings file at exit) and the noise table follows.
void SetDitherOptions(int32_t mode, double bits);
// For a target width and rate under the current mode: in modes 4..6 each given slot holds an
// object set up and reset for them (made when empty), or is emptied where they do not fit
// (8..24 bits, 44000..98000 Hz); in other modes nothing changes.
void CreateExportDither(int32_t bits, int32_t rate, CPOWrDither** first, CPOWrDither** second);
// Deletes the objects and clears the given slots.
void FreeExportDither(CPOWrDither** first, CPOWrDither** second);
