#pragma once
// LV2 plug-ins over lilv: the installed plug-ins this host can run (audio in and out, one or two
// channels each way; audio, control, CV and atom sequence ports; no required feature beyond the
// URID map and unmap, options, bounded block lengths and the worker), the instruments (MIDI
// inputs and audio outputs only), and their instances with their own state. A plug-in's worker
// requests are done on a thread of the instance's own and answered in the audio thread after its
// next run.
// thread: ui, except Run (the rendering threads; real-time safe as the plug-in's run is).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat::lv2 {

// An instance never runs more frames than this at once (its bounded block length).
constexpr uint32_t kMaxBlockFrames = 1024;

struct ControlPort {
    uint32_t index = 0;
    std::string symbol, name;
    float minimum = 0.f, maximum = 1.f, defaultValue = 0.f;
    bool output = false;
};

struct PluginInfo {
    std::string uri, name;
    int32_t channels = 0;  // 1: mono in and out, 2: stereo
    uint32_t audioIn[2] = {0, 0}, audioOut[2] = {0, 0};
    uint32_t portCount = 0;
    std::vector<ControlPort> controls;
    int32_t latencyPort = -1;  // the control output that reports the latency
    uint32_t atomPorts = 0;    // atom sequence ports, each served with a buffer of its own
    bool hasState = false;     // it keeps a state of its own beside its control values
    std::vector<uint32_t> cvPorts;  // CV ports, each given a block of its own (inputs held at 0)
    // Instruments: the first atom sequence input that takes MIDI (midiPorts: all of them, each
    // fed the same events) and every audio output in order.
    int32_t midiPort = -1;
    std::vector<uint32_t> midiPorts;
    std::vector<uint32_t> outputs;
};

// The list, sorted by name; found once per process.
const std::vector<PluginInfo>& Plugins();
const PluginInfo* FindPlugin(const std::string& uri);
// The instruments: plug-ins with an atom sequence input taking MIDI events, 1 to 32 audio
// outputs and no audio input; sorted by name, found with the list above.
const std::vector<PluginInfo>& Instruments();
const PluginInfo* FindInstrument(const std::string& uri);

// A preset of a plug-in: its label and the control values it sets by port symbol.
struct Preset {
    std::string uri, label;
    std::vector<std::pair<std::string, float>> values;
};
// The plug-in's (or instrument's) presets the installed bundles hold (the user's included), by
// label; read once per plug-in.
const std::vector<Preset>& Presets(const PluginInfo& info);

struct Instance;
// Made, null when the plug-in will not run here; activated once its control ports are connected.
Instance* Instantiate(const PluginInfo& info, double sampleRate);
void ConnectPort(Instance* instance, uint32_t port, void* data);
void Activate(Instance* instance);
// Its atom inputs get an empty sequence, its outputs their whole buffer; nothing allocated.
void Run(Instance* instance, uint32_t frames);
// One MIDI message (1 to 3 bytes) at a frame of the next run.
struct MidiEvent {
    uint32_t frame = 0;
    uint8_t size = 0;
    uint8_t bytes[3] = {0, 0, 0};
};
// As Run, the instrument's MIDI inputs each holding the events (sorted by frame, each below frames;
// what its buffer cannot hold is left out). Nothing allocated.
void RunWithMidi(Instance* instance, uint32_t frames, const MidiEvent* events, uint32_t count);
// thread: not the audio thread. Waits until the worker has done every request the runs made so
// far (its answers reach the plug-in after its next run); false when that took longer than
// timeoutMs. True at once without a worker.
bool WaitForWork(Instance* instance, uint32_t timeoutMs);
// The plug-in's own state (beside its control values) as text; empty when it keeps none. The
// instance may run meanwhile.
std::string SaveState(Instance* instance);
// Puts a saved state back; the instance must not run meanwhile. False when the text is no
// state of this plug-in (the instance is left as it was).
bool RestoreState(Instance* instance, const std::string& state);
// Deactivated and freed.
void FreeInstance(Instance* instance);

}  // namespace plat::lv2
