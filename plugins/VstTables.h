#pragma once
// The tables VST plug-ins live in (a project's instruments, a track's or master section's
// effects), their run over a play buffer and the MIDI queue that feeds them.
//
// A table the render reads is never changed in place: the ui thread builds the new table
// (VstSlotTableCopy shares the plug-ins), swaps the owner's pointer and retires the old one
// (core/RtRetire.h). What the render would need the ui thread for (starting a plug-in that is
// not running, suspending a bypassed one, a new block size) it asks through a fixed ring that
// DrainVstRequests answers on the ui thread's timer.
#include <cstdint>

class VSTPlugin;

struct VstPluginTable {
    int32_t capacity;
    VSTPlugin* slots[1];  // capacity entries
};

// Buffer forms and passes of ProcessVstTable.
enum : uint32_t {
    kVstBuffer16 = 0x20,
    kVstNoMidi = 0x80,
    kVstBufferMono = 0x100,
    kVstPrePass = 0x10000,
};

// Table operations (ui thread). Slot numbers handed out are 1-based, 0 none.
int32_t VstSlotTableAdd(VstPluginTable** table, VSTPlugin* plugin, int32_t wished);
VSTPlugin* VstSlotTableGet(const VstPluginTable* table, int32_t index);
VSTPlugin* VstSlotTableRemove(VstPluginTable** table, int32_t index, uint32_t flags);
void ReleaseVstPlugin(VSTPlugin* plugin, uint32_t flags);
// A new table holding the same plug-ins in the same slots (each one's count raised); null for
// none.
VstPluginTable* VstSlotTableCopy(const VstPluginTable* table);
void VstSlotTableShare(VstPluginTable** to, const VstPluginTable* from, uint32_t flags);
int32_t VstSlotTableCount(const VstPluginTable* table, uint32_t mode);
int32_t VstSlotTableFindById(const VstPluginTable* table, int32_t id);
int32_t VstSlotTableUsedAt(const VstPluginTable* table, int32_t n);
void VstSlotTableSetBlockSizeAndRate(VstPluginTable* table, int32_t blockSize, int32_t sampleRate);
void VstSlotTableSuspend(VstPluginTable* table, int32_t onlyIfRunning, int32_t notesOff);
int32_t VstSlotTablePrepare(VstPluginTable* table, int32_t pre, int32_t sampleRate);
void VstSlotTableIdle(VstPluginTable* table);
// Releases every plug-in and frees the table (the pointer cleared).
void VstSlotTableFree(VstPluginTable** table);

// The block size plug-ins get, from the engine's and the plug-in settings (thread: any).
int32_t GetVstBlockSize();
// The plug-in settings ([Factors] VSTMaxBufferSize, VSTAutoBufferSize), clamped.
void SetVstBufferSettings(int32_t maxBufferSize, int32_t autoBufferSize);

// thread: audio, real-time safe. The table's plug-ins of the pass over the buffer in place.
// stage: the track's stage record (float blocks), for the time position; else null.
void ProcessVstTable(VstPluginTable* table, void* buffer, int32_t frames, uint32_t flags, void* stage);

// thread: the filling thread. message: status | data1 << 8 | data2 << 16.
void QueueVstMidiEvent(VSTPlugin* plugin, uint32_t message, int32_t sampleOffset);
void ClearVstMidiQueue(VSTPlugin* plugin);
// thread: ui. The queue and the send list of a plug-in that gets MIDI.
void EnsureVstMidiQueue(VSTPlugin* plugin);
void SendVstMidiEvents(VSTPlugin* plugin, int32_t frames, int32_t len, int32_t offset);

class VSTInstrument;
// thread: audio, real-time safe. The instrument's queued MIDI rendered into its outputs
// (p->outputs, frames each; the queue emptied): 1, or 0 when it cannot play now (bypassed, not
// started, its buffer smaller than the span; the ui thread is asked to start it).
int32_t RenderVstInstrument(VSTInstrument* p, int32_t frames);
// thread: ui. The instrument's queue and a buffer for spans of up to frames.
void PrepareVstInstrument(VSTInstrument* p, int32_t frames);

// thread: ui. Answers what the rendering threads asked since the last call; the number done.
int32_t DrainVstRequests();
