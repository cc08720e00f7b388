#pragma once
// The library's own state behind the exports: the copy of the host's record, the open flag and
// the port settings taken from it, and the calls the surface parts make towards the host.
#include <atomic>
#include <cstdint>

#include "controlpanel/ControlPanel.h"

namespace panel {

struct PortSettings {
    int32_t midiIn = 0, midiOut = 0;
    int32_t midiInXT = 0, midiOutXT = 0;
    int32_t midiInC4 = 0, midiOutC4 = 0;
};

struct PanelState {
    InitControlPanelStruct record{};  // the host's record as copied (min(size, ours) bytes)
    PortSettings ports;
    char* setupName = nullptr;        // the host's buffer, kept while loaded
    std::atomic<bool> open{false};
    std::atomic<bool> surfaceOn{false};
};

PanelState& State();

// thread: ui. The record copied the way InitControlPanel copies it: a shorter record leaves the
// later fields 0, a longer one gives only what this library knows.
InitControlPanelStruct CopyInitRecord(const InitControlPanelStruct* record);

// thread: any. Appends an entry to the host's queue and notifies the host; false when dropped.
bool PushHWMessage(int32_t code, int32_t value, int32_t value2, int32_t reserved);
// thread: input. A surface parameter event (code 213), queued only while the panel is open.
bool PushPackedParameter(int32_t packedValue);
// thread: input. The host's answer to the surface's connection challenge; 0 without a routine.
uint32_t CallHandshakeAnswer(uint32_t challenge);

}  // namespace panel
