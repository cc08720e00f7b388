#pragma once
// The calls of the master sections and the track chain into the echo engine's buffer set-up
// and the track equalizer's design, which the DSP core owns. One place for them, so the
// lifecycle code reads the same whether or not those engines are in the program yet.
struct EchoLine;
struct EchoParams;
struct ProjektInfo;
struct TrackRtBlock;

// The delay line (and in mode 4 the reverb) sized and made for the line's settings
// (feedback / 32767, flag 0).
void PrepareEchoLine(EchoLine* line, EchoParams* params);
// Both buffers freed under the echo lock; the pointers and lengths cleared.
void FreeEchoLine(EchoLine* line, EchoParams* params);
// The track equalizer of the block to its defaults, designed.
void ResetTrackEq(ProjektInfo* project, TrackRtBlock* block);
