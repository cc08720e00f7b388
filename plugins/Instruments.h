#pragma once
// The VST instruments of a project: its instrument table (a VstPluginTable published whole, the
// old one retired), the tracks that play them (a track's instrument number) and the tracks their
// outputs reach (route keys: instrument number + output pair x 0x20000), their render before the
// tracks of each span, and their records in project files ("vsti" per instrument in the mixer
// chunks, "vsir" per track).
//
// thread: ui, unless told otherwise.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct VstPluginTable;
class VSTPlugin;
class ChunkWriter;

constexpr int32_t kRouteKeyPair = 0x20000;
constexpr int32_t kRouteKeyNumber = 0x1FFFF;

VstPluginTable* ProjectInstrumentTable(ProjektInfo* pi);
// The instrument goes into the project's table (wished: a 0-based slot to take when free, -1
// the first free one): its number (1-based), 0 when it could not.
int32_t AddProjectInstrument(ProjektInfo* pi, VSTPlugin* plugin, int32_t wished = -1);
// Nothing for 0 or while a track still plays it; otherwise the instrument leaves the table
// (released) and every route to it is cut (key -1).
void ReleaseProjectVstInstrument(ProjektInfo* pi, int32_t number);
// A track naming an empty slot of the table plays none.
void ValidateTrackInstruments(ProjektInfo* pi);
// The project's instruments in order: its table's, then the track plug-ins that take MIDI.
int32_t CountProjectVstInstruments(ProjektInfo* pi);
// n >= 0: instrument n, reference set to slot + 1 (the table) or ~k (track plug-in k); n -1:
// the one reference names. Null beyond the end.
VSTPlugin* GetProjectVstInstrument(ProjektInfo* pi, int32_t n, int32_t* reference);
// A route entry with the key (gain 1.0) on the track, unless it has one.
bool AddInstrumentRoute(SampleInfo* si, int32_t key, float gain = 1.0f);
// The track plays instrument number (0 none); the render sees the change at its next span.
void SetTrackInstrument(SampleInfo* si, int32_t number);
// Before playback: every instrument's queue and buffer for spans of up to frames.
void PrepareProjectInstruments(ProjektInfo* pi, int32_t frames);
// Playback stopped: what the instruments still sound is let go.
void StopProjectInstruments(ProjektInfo* pi);
// The project goes: its table is freed.
void FreeProjectInstruments(ProjektInfo* pi);

// thread: audio, real-time safe. The instruments over a span: the MIDI of the unmuted tracks
// that play them, their outputs into the input buffers of the unmuted tracks routed to them.
void RenderProjectInstruments(ProjektInfo* pi, int32_t position, int32_t frames);

// Files.
int32_t LoadProjectInstrumentRecord(ProjektInfo* pi, const uint8_t* data, int32_t size, int32_t ordinal);
int32_t WriteProjectInstrumentChunks(ProjektInfo* pi, ChunkWriter* writer);
int32_t LoadTrackInstrumentChunk(SampleInfo* si, const uint8_t* data, int32_t size);
int32_t WriteTrackInstrumentChunk(SampleInfo* si, ChunkWriter* writer);
