#pragma once
// Live instruments: the instruments of the mixer project marked monitored, played by the MIDI
// input of the armed tracks that carry them and heard through the driver's buffer callback at
// its next buffer. Each owns as many consecutive rows of the monitor matrix as it has outputs
// (in table order); the callback renders one at most once per buffer.
//
// Rendering is held by one thread at a time (a bit of the plug-in's flags): the callback and
// the render skip an instrument another thread renders; the ui thread waits for it before it
// resizes or starts one.
#include <cstdint>

struct ProjektInfo;
class VSTPlugin;

// thread: ui. The rows of the project's live instruments (I); 0 for none or no project.
int32_t NumberLiveInstrumentRows(ProjektInfo* pi);
// thread: ui. The row of the left output of a route key's pair when its instrument is live and
// has that pair, else -1; right gets the row of its right output (the left one's for a last
// single output).
int32_t LiveInstrumentRow(ProjektInfo* pi, int32_t routeKey, int32_t* right);
// thread: ui. The project's live instruments made ready for buffers of up to frames, and the
// MIDI inputs of the armed tracks carrying them opened for live input (the others closed);
// null closes them all. The render passes the project's live instruments by while it is served.
void UpdateLiveInstruments(ProjektInfo* pi, int32_t frames);
// The project whose live instruments the callback plays, null none.
ProjektInfo* LiveInstrumentProject();

// thread: audio, real-time safe. One buffer of the driver's callback: Begin takes the live
// input that came since the last buffer; Output renders the instrument of a row when it was not
// rendered in this buffer (the input of the armed tracks carrying it queued at offsets 0, 1, 2,
// ...) and gives that row's output channel (null when it cannot play now); End lets the input go.
void BeginLiveInstrumentBuffer(ProjektInfo* pi, int64_t samplePosition, int32_t frames);
const float* LiveInstrumentOutput(ProjektInfo* pi, int32_t row, int32_t frames);
void EndLiveInstrumentBuffer();

// Held rendering. thread: audio (try) and ui (hold, which waits).
bool TryHoldInstrumentRender(VSTPlugin* p);
void HoldInstrumentRender(VSTPlugin* p);
void ReleaseInstrumentRender(VSTPlugin* p);

// thread: audio. The live list: flag 1 takes what came (held until flag 4), flag 2 queues
// the held messages of inputDevice into the plug-in's queue at offsets 0, 1, 2, ...; returns
// the messages queued.
int32_t GetLiveMidiInput(VSTPlugin* plugin, int32_t inputDevice, int32_t flags);
