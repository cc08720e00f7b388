// Two LV2 effects and an instrument for the host's tests. The first keeps a state of its own: while "learn" is on, the first
// block that is not silent sets its gain to 0.25 over that block's peak, and it keeps the gain
// in its state. It needs the URID map, an event input holding a sequence and an event output
// whose whole buffer it is given each run; without them it puts out silence, so a host that
// does not serve them is heard. The second delays by exactly 1000 frames, its line emptied
// when it is activated. The instrument has two MIDI inputs, a CV input and two outputs: while a
// note from the first input sounds its left output holds velocity / 128 plus the CV input, while
// one from the second sounds its right output does. The worker instrument needs the host's
// worker: a note-on asks it for velocity / 128, and its two outputs hold the answer from the run
// after the one that got it.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Offers four small LV2 plug-ins through one library, each a struct holding an instance and a set
// of plain functions tied together by a descriptor. The host takes a descriptor from
// lv2_descriptor, creates an instance, connects buffers to its port numbers and then calls run for
// each block; the handle passed around is the struct itself. Levels, gain and delay line live in
// the instance and carry over from one run to the next. In the worker instrument a value travels
// from RunWork to DoWork, back through WorkResponse, and is taken over in EndRun.
constexpr const char* kUri = "urn:koravant:fixture:kvstate";
// The gain is stored under this key, so a state saved with another string would no longer be found
// by Restore.
constexpr const char* kGainKey = "urn:koravant:fixture:kvstate#gain";

// The pointers are set by Connect and the URIDs once in Instantiate. learned goes to true with the
// first measured or restored gain and stays so, which fixes the gain for later blocks.
struct Learned {
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    const float* learn = nullptr;
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    LV2_URID sequence = 0, chunk = 0, floatType = 0, gainKey = 0;
    float gain = 1.f;
    bool learned = false;
};

// Without a URID map none of the atom types could be recognised, so no instance is made and the
// host gets null.
LV2_Handle Instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    // The feature list ends with a null entry, and the list pointer itself is also checked.
    for (int i = 0; features && features[i]; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (!map) return nullptr;
    auto* p = new (std::nothrow) Learned();
    if (!p) return nullptr;
    p->sequence = map->map(map->handle, LV2_ATOM__Sequence);
    p->chunk = map->map(map->handle, LV2_ATOM__Chunk);
    p->floatType = map->map(map->handle, LV2_ATOM__Float);
    p->gainKey = map->map(map->handle, kGainKey);
    return p;
}

void Connect(LV2_Handle h, uint32_t port, void* data) {
    auto* p = static_cast<Learned*>(h);
    switch (port) {
        case 0: p->in[0] = static_cast<const float*>(data); break;
        case 1: p->in[1] = static_cast<const float*>(data); break;
        case 2: p->out[0] = static_cast<float*>(data); break;
        case 3: p->out[1] = static_cast<float*>(data); break;
        case 4: p->learn = static_cast<const float*>(data); break;
        case 5: p->control = static_cast<const LV2_Atom_Sequence*>(data); break;
        case 6: p->notify = static_cast<LV2_Atom_Sequence*>(data); break;
        default: break;
    }
}

void Run(LV2_Handle h, uint32_t frames) {
    auto* p = static_cast<Learned*>(h);
    // The host has to set the notify type to chunk and its size to the buffer capacity before each
    // run. This run overwrites both, so a host that does not renew them fails this test in the
    // next block.
    const bool served = p->control && p->control->atom.type == p->sequence && p->control->atom.size >= sizeof(LV2_Atom_Sequence_Body) &&
                        p->notify && p->notify->atom.type == p->chunk && p->notify->atom.size >= 1024;
    if (!served) {
        // Leaves before the gain is measured, so a block that was not served cannot teach the
        // plug-in anything.
        for (int c = 0; c < 2; ++c) std::memset(p->out[c], 0, frames * sizeof(float));
        return;
    }
    // An empty sequence back, as a plug-in with nothing to tell writes.
    p->notify->atom.type = p->sequence;
    // An atom's size leaves out its own header, so an empty sequence still counts its body.
    p->notify->atom.size = sizeof(LV2_Atom_Sequence_Body);
    p->notify->body.unit = 0;
    p->notify->body.pad = 0;
    if (!p->learned && p->learn && *p->learn >= 0.5f) {
        float peak = 0.f;
        // One peak over both channels gives them the same gain and keeps their balance.
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i) peak = std::fmax(peak, std::fabs(p->in[c][i]));
        if (peak > 0.f) {
            // A peak of 0.5 gives a gain of 0.5 and so an output peak of 0.25, already in this
            // block. A silent block skips the division and leaves learning open.
            p->gain = 0.25f / peak;
            p->learned = true;
        }
    }
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i) p->out[c][i] = p->in[c][i] * p->gain;
}

// Before anything was learned nothing is stored, and that still counts as success.
LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
    auto* p = static_cast<Learned*>(h);
    if (!p->learned) return LV2_STATE_SUCCESS;
    return store(handle, p->gainKey, &p->gain, sizeof p->gain, p->floatType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// A missing value, or one of another type or size, leaves the current gain alone and still reports
// success. A restored gain sets learned, so a learn port that is on does not replace it.
LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    auto* p = static_cast<Learned*>(h);
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, p->gainKey, &size, &type, &flags);
    if (value && size == sizeof(float) && type == p->floatType) {
        std::memcpy(&p->gain, value, sizeof(float));
        p->learned = true;
    }
    return LV2_STATE_SUCCESS;
}

// The interface is static because the host keeps using the pointer after the call returns.
const void* ExtensionData(const char* uri) {
    static const LV2_State_Interface state = {Save, Restore};
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

void Cleanup(LV2_Handle h) { delete static_cast<Learned*>(h); }

// The two null entries are activate and deactivate, so reactivating does not reset a learned gain.
const LV2_Descriptor kDescriptor = {kUri, Instantiate, Connect, nullptr, Run, nullptr, Cleanup, ExtensionData};

// Both the length of the ring buffer and the delay in frames.
constexpr uint32_t kDelay = 1000;
// at is the one read and write position shared by both channels.
struct Delay {
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    float line[2][kDelay] = {};
    uint32_t at = 0;
};

LV2_Handle InstantiateDelay(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    return new (std::nothrow) Delay();
}

void ConnectDelay(LV2_Handle h, uint32_t port, void* data) {
    auto* p = static_cast<Delay*>(h);
    if (port < 2) p->in[port] = static_cast<const float*>(data);
    else if (port < 4) p->out[port - 2] = static_cast<float*>(data);
}

// Without this a reactivated instance would first play what was left in the line from before.
void ActivateDelay(LV2_Handle h) {
    auto* p = static_cast<Delay*>(h);
    std::memset(p->line, 0, sizeof p->line);
    p->at = 0;
}

void RunDelay(LV2_Handle h, uint32_t frames) {
    auto* p = static_cast<Delay*>(h);
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The input is read before the output is written, so both may share a buffer. The old
            // line value goes out before the new one replaces it: a sample stored at frame 0 is
            // next read at frame 1000.
            const float x = p->in[c][i];
            p->out[c][i] = p->line[c][p->at];
            p->line[c][p->at] = x;
        }
        // Moves on after both channels have used the slot.
        p->at = (p->at + 1) % kDelay;
    }
}

void CleanupDelay(LV2_Handle h) { delete static_cast<Delay*>(h); }

const void* NoExtensionData(const char*) { return nullptr; }

const LV2_Descriptor kDelayDescriptor = {"urn:koravant:fixture:kvdelay", InstantiateDelay, ConnectDelay, ActivateDelay, RunDelay,
                                         nullptr, CleanupDelay, NoExtensionData};

// Index c ties together event input, level and output. A level of 0 means that no note sounds.
// Note numbers are not kept, so a note-off ends the sound whatever its key.
struct Keys {
    const LV2_Atom_Sequence* in[2] = {nullptr, nullptr};
    const float* cv = nullptr;
    float* out[2] = {nullptr, nullptr};
    LV2_URID midi = 0;
    float level[2] = {0.f, 0.f};
};

LV2_Handle InstantiateKeys(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features && features[i]; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (!map) return nullptr;
    auto* p = new (std::nothrow) Keys();
    if (p) p->midi = map->map(map->handle, LV2_MIDI__MidiEvent);
    return p;
}

// Ports 0 and 1 are the event inputs, 2 the CV input, 3 and 4 the outputs.
void ConnectKeys(LV2_Handle h, uint32_t port, void* data) {
    auto* p = static_cast<Keys*>(h);
    if (port < 2) p->in[port] = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == 2) p->cv = static_cast<const float*>(data);
    else if (port < 5) p->out[port - 3] = static_cast<float*>(data);
}

void RunKeys(LV2_Handle h, uint32_t frames) {
    auto* p = static_cast<Keys*>(h);
    for (int c = 0; c < 2; ++c) {
        uint32_t at = 0;
        // Writes from where the last call stopped up to the given frame, never past the block.
        // With velocity 64 at frame 16, frames 0 to 15 keep the old level and the rest get 0.5
        // plus CV.
        auto fill = [&](uint32_t to) {
            for (; at < to && at < frames; ++at) p->out[c][at] = p->level[c] > 0.f ? p->level[c] + p->cv[at] : 0.f;
        };
        LV2_ATOM_SEQUENCE_FOREACH(p->in[c], ev) {
            if (ev->body.type != p->midi || ev->body.size < 3) continue;
            // The part before the event has to be written with the old level, so this comes before
            // the change.
            fill(uint32_t(ev->time.frames));
            const auto* b = reinterpret_cast<const uint8_t*>(ev + 1);
            // The mask drops the MIDI channel. A note-on with velocity 0 fails here and is taken
            // as a note-off below.
            if ((b[0] & 0xF0) == 0x90 && b[2] > 0) p->level[c] = float(b[2]) / 128.f;
            else if ((b[0] & 0xF0) == 0x80 || (b[0] & 0xF0) == 0x90) p->level[c] = 0.f;
        }
        // Writes the rest of the block, or the whole of it when no event came.
        fill(frames);
    }
}

void CleanupKeys(LV2_Handle h) { delete static_cast<Keys*>(h); }

const LV2_Descriptor kKeysDescriptor = {"urn:koravant:fixture:kvkeys", InstantiateKeys, ConnectKeys, nullptr, RunKeys,
                                        nullptr, CleanupKeys, NoExtensionData};

// answer holds what the worker sent until EndRun moves it to level, so the level does not change
// during a run.
struct Work {
    const LV2_Atom_Sequence* in = nullptr;
    float* out[2] = {nullptr, nullptr};
    LV2_URID midi = 0;
    const LV2_Worker_Schedule* schedule = nullptr;
    float level = 0.f, answer = 0.f;
    bool answered = false;
};

LV2_Handle InstantiateWork(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Worker_Schedule* schedule = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
        if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0)
            schedule = static_cast<const LV2_Worker_Schedule*>(features[i]->data);
    }
    // Both features are required: without the schedule a note could not be handed to the worker.
    if (!map || !schedule) return nullptr;
    auto* p = new (std::nothrow) Work();
    if (!p) return nullptr;
    p->midi = map->map(map->handle, LV2_MIDI__MidiEvent);
    p->schedule = schedule;
    return p;
}

void ConnectWork(LV2_Handle h, uint32_t port, void* data) {
    auto* p = static_cast<Work*>(h);
    if (port == 0) p->in = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port < 3) p->out[port - 1] = static_cast<float*>(data);
}

void RunWork(LV2_Handle h, uint32_t frames) {
    auto* p = static_cast<Work*>(h);
    LV2_ATOM_SEQUENCE_FOREACH(p->in, ev) {
        const auto* b = reinterpret_cast<const uint8_t*>(ev + 1);
        // Type and size are tested before the bytes are read. Note-offs are ignored, so the level
        // stays until another answer comes.
        if (ev->body.type == p->midi && ev->body.size == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0) {
            const uint8_t velocity = b[2];
            // The one byte sent is the size DoWork insists on. The result is not looked at; if the
            // host refuses, the level stays as it was.
            p->schedule->schedule_work(p->schedule->handle, 1, &velocity);
        }
    }
    for (uint32_t i = 0; i < frames; ++i) p->out[0][i] = p->out[1][i] = p->level;
}

// Works from the passed byte alone and does not touch the instance, which a run may be using at
// the same time. Velocity 64 is answered with 0.5.
LV2_Worker_Status DoWork(LV2_Handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                         const void* data) {
    if (size != 1) return LV2_WORKER_ERR_UNKNOWN;
    const float answer = float(*static_cast<const uint8_t*>(data)) / 128.f;
    return respond(handle, sizeof answer, &answer);
}

// With several answers before EndRun the last one wins. Data of another size is dropped, though
// success is returned.
LV2_Worker_Status WorkResponse(LV2_Handle h, uint32_t size, const void* data) {
    auto* p = static_cast<Work*>(h);
    if (size == sizeof(float)) std::memcpy(&p->answer, data, sizeof(float)), p->answered = true;
    return LV2_WORKER_SUCCESS;
}

// Called by the host after a run and its responses, so the run that asked still plays the old
// level. Clearing answered keeps a later call from taking the same answer twice.
LV2_Worker_Status EndRun(LV2_Handle h) {
    auto* p = static_cast<Work*>(h);
    if (p->answered) p->level = p->answer, p->answered = false;
    return LV2_WORKER_SUCCESS;
}

const void* WorkExtensionData(const char* uri) {
    static const LV2_Worker_Interface work = {DoWork, WorkResponse, EndRun};
    return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &work : nullptr;
}

void CleanupWork(LV2_Handle h) { delete static_cast<Work*>(h); }

const LV2_Descriptor kWorkDescriptor = {"urn:koravant:fixture:kvwork", InstantiateWork, ConnectWork, nullptr, RunWork,
                                        nullptr, CleanupWork, WorkExtensionData};

}  // namespace

// Hosts count up from 0 until they get null, so the limit has to match the length of the array.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    const LV2_Descriptor* const all[] = {&kDescriptor, &kDelayDescriptor, &kKeysDescriptor, &kWorkDescriptor};
    return index < 4 ? all[index] : nullptr;
}
