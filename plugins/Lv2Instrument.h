#pragma once
// LV2 instruments as the second kind of entry in a project's instrument table: an instrument
// object whose effect record is served by an LV2 instance (control ports as parameters, the
// MIDI the render queues written into the instance's atom input per sub-block, its audio
// outputs as the instrument's outputs), so the table, routes, render step and editor treat both
// kinds alike. Their "vsti" records are their own (URI, control values, LV2 state).
//
// thread: ui, unless told otherwise.
#include <cstddef>
#include <cstdint>
#include <vector>

class VSTPlugin;
namespace plat::lv2 {
struct PluginInfo;
}

// The installed LV2 instruments (plat::lv2::Instruments), by name.
int32_t GetLv2InstrumentCount();
const char* Lv2InstrumentName(int32_t n);
// Made at the host's rate, its controls at their defaults; null after a message when it will
// not run.
VSTPlugin* CreateLv2Instrument(int32_t n);
// The plug-in is one of these.
bool IsLv2Instrument(const VSTPlugin* plugin);

// The instrument's LV2 plug-in, null for other plug-ins.
const plat::lv2::PluginInfo* Lv2InstrumentPlugin(const VSTPlugin* plugin);
// Its control values by port index (every port has one): read and set on the ui thread while the
// render may run it (each value one store it reads at its run); a set value is kept to the
// port's range.
std::vector<float> Lv2InstrumentPorts(const VSTPlugin* plugin);
void SetLv2InstrumentPort(VSTPlugin* plugin, uint32_t port, float value);

// A stop: an LV2 instrument that played since it was made gets a fresh instance (its voices and
// history gone, its control values and own state kept), swapped in while the render may run it.
// Nothing for other plug-ins.
void HaltLv2Instrument(VSTPlugin* plugin);

// Records: a "vsti" record of an LV2 instrument starts with a NUL (no VST record does).
bool IsLv2InstrumentRecord(const uint8_t* data, size_t size);
std::vector<uint8_t> SaveLv2InstrumentRecord(VSTPlugin* plugin);
// The instrument the record names with its values and state; null (after a message naming it
// when it is not installed) when it cannot be made or the record is broken.
VSTPlugin* LoadLv2InstrumentFromRecord(const uint8_t* data, size_t size);
