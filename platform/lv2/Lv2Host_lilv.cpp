/*
 * Finds the LV2 plug-ins this host can serve, sorts them into effects and instruments, and makes,
 * runs, saves and frees their instances through lilv. The first lookup fills lists that do not
 * change afterwards, so the address of a PluginInfo in them is the key for Presets and
 * Instantiate. An instance owns the options, feature list, atom buffers and CV blocks its plug-in
 * points to. A run resets the atom buffers, calls the plug-in, then hands over what its worker
 * thread answered. The order is Instantiate, ConnectPort, Activate, runs, and last FreeInstance.
 */
#include "platform/lv2/Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <semaphore.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace plat::lv2 {

namespace {

// One URID per URI for the whole process, from 1 on. Plug-ins map on any thread (most while
// they are made), so the table is locked.
struct UridTable {
    std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris;  // uris[id - 1]; a deque keeps the texts where they are
};
UridTable& Urids() {
    static UridTable t;
    return t;
}
// The id is the number of texts after the append: the first URI gets 1, the second 2, and one seen
// before gets its old id. 0 is the LV2 answer for failure, here for a null URI.
LV2_URID MapUri(LV2_URID_Map_Handle, const char* uri) {
    if (!uri) return 0;
    UridTable& t = Urids();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto found = t.ids.find(uri);
    if (found != t.ids.end()) return found->second;
    t.uris.emplace_back(uri);
    const LV2_URID id = LV2_URID(t.uris.size());
    t.ids.emplace(t.uris.back(), id);
    return id;
}
// Ids count from 1 and the texts from 0, hence id - 1; 0 or an id not given out yet yields null.
// The pointer stays good after the lock is released, since no text is removed.
const char* UnmapUri(LV2_URID_Unmap_Handle, LV2_URID id) {
    UridTable& t = Urids();
    std::lock_guard<std::mutex> hold(t.lock);
    return id >= 1 && id <= t.uris.size() ? t.uris[id - 1].c_str() : nullptr;
}
// The handles are null because both functions reach the one static table themselves.
LV2_URID_Map g_Map = {nullptr, MapUri};
LV2_URID_Unmap g_Unmap = {nullptr, UnmapUri};

// The features an instance may require; the options are per instance (its rate).
const char* const kServedFeatures[] = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength,
                                       LV2_WORKER__schedule,
                                       "http://lv2plug.in/ns/lv2core#hardRTCapable", "http://lv2plug.in/ns/lv2core#isLive"};
constexpr uint32_t kAtomBytes = 8192;  // a sequence buffer unless the port asks for more

// Messages between the run and the worker: one writer and one reader each way, fixed slots, so
// the run neither locks nor allocates.
struct MessageRing {
    static constexpr uint32_t kSlots = 32, kBytes = 508;
    struct Slot {
        uint32_t size;
        uint8_t data[kBytes];
    };
    Slot slots[kSlots];
    // Both count up without end and are reduced only to pick a slot: with head 35 and tail 3 the
    // ring holds 32 messages and is full. The difference stays right when the counters wrap, since
    // 2^32 is a multiple of 32.
    std::atomic<uint32_t> head{0}, tail{0};
    // For the writing side only. A message over 508 bytes or a full ring is refused and changes
    // nothing. head is stored after the copy, with release, so a reader that sees the new head
    // also sees the bytes; the acquire load of tail makes sure the reader is through with a slot
    // before it is filled again.
    bool Push(uint32_t size, const void* data) {
        const uint32_t h = head.load(std::memory_order_relaxed);
        if (size > kBytes || h - tail.load(std::memory_order_acquire) >= kSlots) return false;
        slots[h % kSlots].size = size;
        std::memcpy(slots[h % kSlots].data, data, size);
        head.store(h + 1, std::memory_order_release);
        return true;
    }
    // The oldest message, null when none; Pop lets it go.
    const Slot* Front() {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        return t == head.load(std::memory_order_acquire) ? nullptr : &slots[t % kSlots];
    }
    // For the reading side only, after a Front that gave a message. The slot may be overwritten
    // from here on, so the pointer from Front must no longer be used.
    void Pop() { tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
};

// The worker of an instance whose plug-in has one: its requests done on a thread of its own,
// the answers handed to the plug-in in the audio thread after its next run.
struct Worker {
    const LV2_Worker_Interface* iface = nullptr;
    LV2_Handle handle = nullptr;
    MessageRing requests, responses;
    sem_t wake;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> done{0};  // requests the thread has finished
    // Requests the ring has accepted; WaitForWork compares this with done.
    std::atomic<uint32_t> asked{0};
    std::mutex idleLock;
    std::condition_variable idle;

    // Called by the plug-in from inside work, thus on the worker thread, which makes that thread
    // the one writer of responses. The answer is copied and waits there for the next Deliver.
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
        return static_cast<Worker*>(h)->responses.Push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
    }
    // The request is in the ring before the semaphore is posted, so the woken thread finds it. A
    // refused request is not counted in asked, otherwise WaitForWork would wait for work that
    // never gets done.
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
        auto* w = static_cast<Worker*>(h);
        if (!w->requests.Push(size, data)) return LV2_WORKER_ERR_NO_SPACE;
        w->asked.fetch_add(1, std::memory_order_release);
        sem_post(&w->wake);
        return LV2_WORKER_SUCCESS;
    }
    // One wake may drain several requests, so a later post can find the ring empty and the thread
    // just sleeps again. stop is looked at only after a wake: a drain under way is finished first,
    // but requests still queued when a wake finds stop set are left undone.
    void Loop() {
        while (true) {
            sem_wait(&wake);
            if (stop.load(std::memory_order_acquire)) break;
            while (const MessageRing::Slot* m = requests.Front()) {
                iface->work(handle, Respond, this, m->size, m->data);
                // Popped only after work has returned, because work reads the data straight from
                // the slot.
                requests.Pop();
                {
                    // done changes under idleLock so that a waiter cannot check the counts, miss
                    // this change and then sleep through the notify.
                    std::lock_guard<std::mutex> g(idleLock);
                    done.fetch_add(1, std::memory_order_release);
                }
                idle.notify_all();
            }
        }
    }
    // iface and handle are set before the thread exists, so Loop reads them without a lock. A
    // non-null iface is also how Run and WaitForWork know that there is a worker.
    void Start(const LV2_Worker_Interface* i, LV2_Handle h) {
        iface = i;
        handle = h;
        sem_init(&wake, 0, 0);
        thread = std::thread([this] { Loop(); });
    }
    // Does nothing if Start was not called. stop is stored before the post, so the thread sees it
    // on that wake; the semaphore is destroyed only after the join, when the thread no longer
    // waits on it.
    void End() {
        if (!thread.joinable()) return;
        stop.store(true, std::memory_order_release);
        sem_post(&wake);
        thread.join();
        sem_destroy(&wake);
    }
    // thread: audio. The answers that came, then the end of the run's cycle.
    void Deliver() {
        // end_run follows the last answer and is also called in a run without answers. Both
        // callbacks are optional in the interface and may be null.
        while (const MessageRing::Slot* m = responses.Front()) {
            if (iface->work_response) iface->work_response(handle, m->size, m->data);
            responses.Pop();
        }
        if (iface->end_run) iface->end_run(handle);
    }
};

}  // namespace

// The plug-in is given addresses of members in here (options, rate, block limits, feature
// structs), so an Instance must stay where Instantiate made it and not be copied or moved.
struct Instance {
    LilvInstance* instance = nullptr;
    const LilvPlugin* plugin = nullptr;
    const PluginInfo* info = nullptr;
    struct Atom {
        uint32_t port = 0;
        bool output = false;
        std::vector<uint64_t> buffer;  // 8-byte aligned, as atoms are
    };
    std::vector<Atom> atoms;
    std::vector<std::vector<float>> cv;  // one block per CV port
    LV2_URID sequence = 0, chunk = 0, midi = 0;
    float rate = 0.f;
    int32_t minBlock = 1, maxBlock = int32_t(kMaxBlockFrames);
    // Three entries and a zeroed one that ends the list; their values point at minBlock, maxBlock
    // and rate.
    LV2_Options_Option options[4] = {};
    LV2_Feature mapFeature{LV2_URID__map, &g_Map}, unmapFeature{LV2_URID__unmap, &g_Unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr}, boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::unique_ptr<Worker> worker = std::make_unique<Worker>();
    LV2_Worker_Schedule schedule{nullptr, Worker::Schedule};
    LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
    const LV2_Feature* features[6] = {};
};

namespace {

// The lists are filled once by TheWorld and then keep their size, so references to their elements
// stay valid. Entry i of a side list belongs to entry i of plugins or instruments; if one got out
// of step, a plug-in would be given another's handle or ports.
struct World {
    LilvWorld* world = nullptr;
    std::vector<PluginInfo> plugins;
    std::vector<const LilvPlugin*> handles;  // beside plugins, same order
    // Beside plugins: the atom ports (index, output, bytes).
    std::vector<std::vector<std::pair<uint32_t, std::pair<bool, uint32_t>>>> atoms;
    std::vector<std::unique_ptr<std::vector<Preset>>> presets;  // beside plugins, read on first use
    std::vector<bool> pinned;  // beside plugins: its library is held for the process
    // The instruments, their handles, atom ports and pins the same way.
    std::vector<PluginInfo> instruments;
    std::vector<const LilvPlugin*> instrumentHandles;
    std::vector<std::vector<std::pair<uint32_t, std::pair<bool, uint32_t>>>> instrumentAtoms;
    std::vector<bool> instrumentPinned;
    std::vector<std::unique_ptr<std::vector<Preset>>> instrumentPresets;
};

// Compares the URI texts. A single required feature outside the list is enough for the scan to
// leave a plug-in out.
bool Served(const char* feature) {
    for (const char* f : kServedFeatures)
        if (std::strcmp(f, feature) == 0) return true;
    return false;
}

// The first call loads the installed bundles' descriptions and picks the usable plug-ins; later
// calls return at once. The world is kept for the life of the process because the LilvPlugin
// pointers in the lists belong to it. To be usable a plug-in may have only audio, control, CV and
// atom sequence ports.
World& TheWorld() {
    static World w;
    if (w.world) return w;
    w.world = lilv_world_new();
    lilv_world_load_all(w.world);
    LilvNode* audio = lilv_new_uri(w.world, LILV_URI_AUDIO_PORT);
    LilvNode* control = lilv_new_uri(w.world, LILV_URI_CONTROL_PORT);
    LilvNode* cv = lilv_new_uri(w.world, LILV_URI_CV_PORT);
    LilvNode* input = lilv_new_uri(w.world, LILV_URI_INPUT_PORT);
    LilvNode* output = lilv_new_uri(w.world, LILV_URI_OUTPUT_PORT);
    LilvNode* latency = lilv_new_uri(w.world, "http://lv2plug.in/ns/lv2core#reportsLatency");
    LilvNode* atomPort = lilv_new_uri(w.world, LV2_ATOM__AtomPort);
    LilvNode* bufferType = lilv_new_uri(w.world, LV2_ATOM__bufferType);
    LilvNode* sequence = lilv_new_uri(w.world, LV2_ATOM__Sequence);
    LilvNode* minimumSize = lilv_new_uri(w.world, LV2_RESIZE_PORT__minimumSize);
    LilvNode* stateInterface = lilv_new_uri(w.world, LV2_STATE__interface);
    LilvNode* midiEvent = lilv_new_uri(w.world, LV2_MIDI__MidiEvent);
    struct Found {
        PluginInfo info;
        const LilvPlugin* plugin;
        std::vector<std::pair<uint32_t, std::pair<bool, uint32_t>>> atoms;
    };
    std::vector<Found> found, instruments;
    const LilvPlugins* all = lilv_world_get_all_plugins(w.world);
    LILV_FOREACH(plugins, it, all) {
        const LilvPlugin* p = lilv_plugins_get(all, it);
        LilvNodes* required = lilv_plugin_get_required_features(p);
        bool served = true;
        LILV_FOREACH(nodes, k, required) served = served && Served(lilv_node_as_uri(lilv_nodes_get(required, k)));
        lilv_nodes_free(required);
        if (!served) continue;
        Found f{PluginInfo(), p, {}};
        PluginInfo& info = f.info;
        info.uri = lilv_node_as_uri(lilv_plugin_get_uri(p));
        LilvNode* name = lilv_plugin_get_name(p);
        info.name = name ? lilv_node_as_string(name) : info.uri;
        lilv_node_free(name);
        info.portCount = lilv_plugin_get_num_ports(p);
        info.hasState = lilv_plugin_has_extension_data(p, stateInterface);
        // A range the plug-in does not give comes back as NaN. Below, the minimum then becomes 0,
        // the maximum 1 and the default the minimum, so a control that states only a maximum of 10
        // gets 0, 10 and 0.
        std::vector<float> mins(info.portCount), maxs(info.portCount), defs(info.portCount);
        lilv_plugin_get_port_ranges_float(p, mins.data(), maxs.data(), defs.data());
        int32_t ins = 0, outs = 0;
        bool usable = true;
        std::vector<uint32_t> allOuts;
        // Stops at the first port that cannot be served. The counts are then unfinished, which
        // does no harm as they are used only while usable is true.
        for (uint32_t i = 0; i < info.portCount && usable; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            const bool isIn = lilv_port_is_a(p, port, input), isOut = lilv_port_is_a(p, port, output);
            if (lilv_port_is_a(p, port, audio)) {
                // Effects: one or two each way; instruments: outputs only (allOuts).
                if (isOut) {
                    // allOuts takes each output, audioOut only the first two, and outs stops at 2.
                    // The size of allOuts tells later whether there were more.
                    allOuts.push_back(i);
                    if (outs < 2) info.audioOut[outs++] = i;
                } else if (isIn) {
                    // Only two indices are stored, but ins counts on so that the check after the
                    // loop can turn down a plug-in with three or more inputs.
                    if (ins < 2) info.audioIn[ins] = i;
                    ++ins;
                } else {
                    usable = false;
                }
            } else if (lilv_port_is_a(p, port, control)) {
                ControlPort c;
                c.index = i;
                // The symbol belongs to lilv and is not freed; the name below is a new node and
                // is.
                c.symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
                LilvNode* n = lilv_port_get_name(p, port);
                c.name = n ? lilv_node_as_string(n) : c.symbol;
                lilv_node_free(n);
                c.minimum = std::isnan(mins[i]) ? 0.f : mins[i];
                c.maximum = std::isnan(maxs[i]) ? 1.f : maxs[i];
                c.defaultValue = std::isnan(defs[i]) ? c.minimum : defs[i];
                c.output = isOut;
                if (isOut && lilv_port_has_property(p, port, latency)) info.latencyPort = int32_t(i);
                info.controls.push_back(c);
            } else if (lilv_port_is_a(p, port, atomPort) && (isIn || isOut)) {
                LilvNodes* types = lilv_port_get_value(p, port, bufferType);
                bool isSequence = false;
                LILV_FOREACH(nodes, k, types) isSequence = isSequence || lilv_node_equals(lilv_nodes_get(types, k), sequence);
                lilv_nodes_free(types);
                // The port's minimum size can only raise this, up to 16 MiB: 4096 leaves 8192,
                // 65536 gives 65536, and 1 << 25 is cut to 1 << 24. Values that are not positive
                // integers are ignored.
                uint32_t bytes = kAtomBytes;
                if (LilvNodes* sizes = lilv_port_get_value(p, port, minimumSize)) {
                    LILV_FOREACH(nodes, k, sizes) {
                        const LilvNode* n = lilv_nodes_get(sizes, k);
                        if (lilv_node_is_int(n) && lilv_node_as_int(n) > 0)
                            bytes = std::max(bytes, uint32_t(std::min(lilv_node_as_int(n), 1 << 24)));
                    }
                    lilv_nodes_free(sizes);
                }
                if (isSequence) f.atoms.push_back({i, {isOut, bytes}});
                else usable = false;
                // midiPort is the first MIDI input and shows whether there is one at all;
                // midiPorts lists them all, and RunWithMidi writes the events to each.
                if (isSequence && isIn && lilv_port_supports_event(p, port, midiEvent)) {
                    if (info.midiPort < 0) info.midiPort = int32_t(i);
                    info.midiPorts.push_back(i);
                }
            } else if (lilv_port_is_a(p, port, cv) && (isIn || isOut)) {
                info.cvPorts.push_back(i);
            } else {
                usable = false;  // event and other ports are not served
            }
        }
        if (!usable) continue;
        info.atomPorts = uint32_t(f.atoms.size());
        // An instrument has no audio input, at least one MIDI input and 1 to 32 audio outputs. The
        // rest go on to the test for effects, which turns down those without an input.
        if (ins == 0 && info.midiPort >= 0 && !allOuts.empty() && allOuts.size() <= 32) {
            info.outputs = std::move(allOuts);
            info.channels = int32_t(info.outputs.size());
            instruments.push_back(std::move(f));
            continue;
        }
        // Effects are one in and one out, or two in and two out. With 2 inputs and 3 outputs, outs
        // is 2 and equals ins, so it is the size of allOuts, 3, that rejects the plug-in.
        if (ins == 0 || ins > 2 || ins != outs || allOuts.size() != size_t(outs)) continue;
        // Effects get no MIDI: with midiPort at -1 RunWithMidi falls back to Run, and their MIDI
        // inputs see empty sequences.
        info.midiPort = -1;
        info.midiPorts.clear();
        info.channels = ins;
        found.push_back(std::move(f));
    }
    for (LilvNode* n :
         {audio, control, cv, input, output, latency, atomPort, bufferType, sequence, minimumSize, stateInterface, midiEvent})
        lilv_node_free(n);
    // Info, handle and atom ports travel together in Found while sorting, so the side lists filled
    // from it below share one order. Equal names keep lilv's order.
    auto byName = [](const Found& a, const Found& b) { return a.info.name < b.info.name; };
    std::stable_sort(found.begin(), found.end(), byName);
    std::stable_sort(instruments.begin(), instruments.end(), byName);
    for (Found& f : found) {
        w.plugins.push_back(std::move(f.info));
        w.handles.push_back(f.plugin);
        w.atoms.push_back(std::move(f.atoms));
    }
    for (Found& f : instruments) {
        w.instruments.push_back(std::move(f.info));
        w.instrumentHandles.push_back(f.plugin);
        w.instrumentAtoms.push_back(std::move(f.atoms));
    }
    w.presets.resize(w.plugins.size());
    w.pinned.assign(w.plugins.size(), false);
    w.instrumentPinned.assign(w.instruments.size(), false);
    w.instrumentPresets.resize(w.instruments.size());
    return w;
}

// A plug-in's library stays mapped once it has made an instance, as VST libraries do: its code
// may still run threads or destructors, and what it keeps stays reachable.
void PinLibrary(const LilvPlugin* plugin, std::vector<bool>::reference pinned) {
    if (pinned) return;
    pinned = true;
    const LilvNode* uri = lilv_plugin_get_library_uri(plugin);
    char* path = uri ? lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr) : nullptr;
    // RTLD_NOLOAD loads nothing new: it takes another reference to a library that is already
    // mapped, so this must run while the instance exists. The reference is not given back, which
    // keeps the library in place after the instance is freed.
    if (path) dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    lilv_free(path);
}

std::vector<Preset> ReadPresets(LilvWorld* world, const LilvPlugin* plugin, const PluginInfo& info) {
    std::vector<Preset> out;
    LilvNode* presetClass = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* label = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* port = lilv_new_uri(world, "http://lv2plug.in/ns/lv2core#port");
    LilvNode* symbol = lilv_new_uri(world, "http://lv2plug.in/ns/lv2core#symbol");
    LilvNode* value = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#value");
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, it, related) {
        const LilvNode* node = lilv_nodes_get(related, it);
        // A preset's label and port values often sit in a file of its own, so they must be loaded
        // before the queries below can find them.
        lilv_world_load_resource(world, node);
        Preset p;
        p.uri = lilv_node_as_uri(node);
        LilvNode* name = lilv_world_get(world, node, label, nullptr);
        p.label = name ? lilv_node_as_string(name) : p.uri;
        lilv_node_free(name);
        LilvNodes* ports = lilv_world_find_nodes(world, node, port, nullptr);
        LILV_FOREACH(nodes, k, ports) {
            const LilvNode* entry = lilv_nodes_get(ports, k);
            LilvNode* sym = lilv_world_get(world, entry, symbol, nullptr);
            LilvNode* val = lilv_world_get(world, entry, value, nullptr);
            // Only values of the plug-in's control inputs.
            if (sym && val && (lilv_node_is_float(val) || lilv_node_is_int(val))) {
                const std::string s = lilv_node_as_string(sym);
                // A value for an output, or for a symbol the plug-in does not have, is dropped.
                // Integers are stored as floats.
                for (const ControlPort& c : info.controls)
                    if (!c.output && c.symbol == s) p.values.emplace_back(s, lilv_node_as_float(val));
            }
            lilv_node_free(sym);
            lilv_node_free(val);
        }
        lilv_nodes_free(ports);
        out.push_back(std::move(p));
    }
    lilv_nodes_free(related);
    for (LilvNode* n : {presetClass, label, port, symbol, value}) lilv_node_free(n);
    std::stable_sort(out.begin(), out.end(), [](const Preset& a, const Preset& b) { return a.label < b.label; });
    return out;
}

}  // namespace

const std::vector<PluginInfo>& Plugins() { return TheWorld().plugins; }

// The pointer leads into the list itself, so it can be handed to Instantiate and Presets, which
// compare addresses.
const PluginInfo* FindPlugin(const std::string& uri) {
    for (const PluginInfo& p : Plugins())
        if (p.uri == uri) return &p;
    return nullptr;
}

const std::vector<PluginInfo>& Instruments() { return TheWorld().instruments; }

const PluginInfo* FindInstrument(const std::string& uri) {
    for (const PluginInfo& p : Instruments())
        if (p.uri == uri) return &p;
    return nullptr;
}

// Finds info by its address, not its URI, so a copy of a PluginInfo gets the empty list. Presets
// are read on the first call and kept, an empty result too, since a null pointer and not an empty
// vector marks an unread entry.
const std::vector<Preset>& Presets(const PluginInfo& info) {
    static const std::vector<Preset> none;
    World& w = TheWorld();
    for (size_t i = 0; i < w.plugins.size(); ++i)
        if (&w.plugins[i] == &info) {
            if (!w.presets[i]) w.presets[i] = std::make_unique<std::vector<Preset>>(ReadPresets(w.world, w.handles[i], info));
            return *w.presets[i];
        }
    for (size_t i = 0; i < w.instruments.size(); ++i)
        if (&w.instruments[i] == &info) {
            if (!w.instrumentPresets[i])
                w.instrumentPresets[i] = std::make_unique<std::vector<Preset>>(ReadPresets(w.world, w.instrumentHandles[i], info));
            return *w.instrumentPresets[i];
        }
    return none;
}

// Null when info is not an element of the lists or the plug-in cannot be made. Atom and CV ports
// are connected here; audio and control ports are left to the caller, who must connect them before
// the first run. The caller owns the result and gives it back through FreeInstance.
Instance* Instantiate(const PluginInfo& info, double rate) {
    World& w = TheWorld();
    const LilvPlugin* handle = nullptr;
    const std::vector<std::pair<uint32_t, std::pair<bool, uint32_t>>>* atoms = nullptr;
    std::vector<bool>* pins = nullptr;
    size_t at = 0;
    for (size_t i = 0; i < w.plugins.size(); ++i)
        if (&w.plugins[i] == &info) handle = w.handles[i], atoms = &w.atoms[i], pins = &w.pinned, at = i;
    for (size_t i = 0; i < w.instruments.size(); ++i)
        if (&w.instruments[i] == &info)
            handle = w.instrumentHandles[i], atoms = &w.instrumentAtoms[i], pins = &w.instrumentPinned, at = i;
    if (!handle) return nullptr;
    auto inst = std::make_unique<Instance>();
    Instance& x = *inst;
    x.plugin = handle;
    x.info = &info;
    x.rate = float(rate);
    x.sequence = MapUri(nullptr, LV2_ATOM__Sequence);
    x.chunk = MapUri(nullptr, LV2_ATOM__Chunk);
    x.midi = MapUri(nullptr, LV2_MIDI__MidiEvent);
    const LV2_URID intType = MapUri(nullptr, LV2_ATOM__Int), floatType = MapUri(nullptr, LV2_ATOM__Float);
    // The plug-in gets pointers to the values, so they lead to members of the instance and not to
    // locals such as the rate parameter.
    x.options[0] = {LV2_OPTIONS_INSTANCE, 0, MapUri(nullptr, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &x.minBlock};
    x.options[1] = {LV2_OPTIONS_INSTANCE, 0, MapUri(nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &x.maxBlock};
    x.options[2] = {LV2_OPTIONS_INSTANCE, 0, MapUri(nullptr, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float),
                    floatType, &x.rate};
    x.options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    x.optionsFeature.data = x.options;
    x.features[0] = &x.mapFeature;
    x.features[1] = &x.unmapFeature;
    x.features[2] = &x.optionsFeature;
    x.features[3] = &x.boundedFeature;
    // Set before the plug-in is made, since it receives its features in that call.
    x.schedule.handle = x.worker.get();
    x.features[4] = &x.scheduleFeature;
    x.features[5] = nullptr;
    x.instance = lilv_plugin_instantiate(x.plugin, rate, x.features);
    if (!x.instance) return nullptr;
    // The interface can be asked for only once the plug-in exists. Without one iface stays null,
    // no thread is started and the runs skip Deliver.
    if (const auto* work = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(x.instance, LV2_WORKER__interface));
        work && work->work)
        x.worker->Start(work, lilv_instance_get_handle(x.instance));
    PinLibrary(handle, (*pins)[at]);
    for (const auto& a : *atoms) {
        Instance::Atom atom;
        atom.port = a.first;
        atom.output = a.second.first;
        // Rounded up to whole 8-byte words: 8192 bytes make 1024 words, 8193 make 1025.
        atom.buffer.assign((a.second.second + 7) / 8, 0);
        x.atoms.push_back(std::move(atom));
    }
    for (Instance::Atom& a : x.atoms) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
        // An empty sequence still has a size: it counts the body's unit and pad, but not the atom
        // header.
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = x.sequence;
        lilv_instance_connect_port(x.instance, a.port, seq);
    }
    // Nothing drives a CV input: it holds 0; what a CV output writes is not used.
    x.cv.resize(info.cvPorts.size());
    for (size_t k = 0; k < info.cvPorts.size(); ++k) {
        x.cv[k].assign(kMaxBlockFrames, 0.f);
        lilv_instance_connect_port(x.instance, info.cvPorts[k], x.cv[k].data());
    }
    return inst.release();
}

// The plug-in keeps the pointer and uses it in later runs, so data must live until the port is
// connected elsewhere or the instance is freed.
void ConnectPort(Instance* i, uint32_t port, void* data) {
    if (i) lilv_instance_connect_port(i->instance, port, data);
}

void Activate(Instance* i) {
    if (i) lilv_instance_activate(i->instance);
}

// Sets up the atom ports anew, as the plug-in may have overwritten its outputs in the run before.
// An output is offered as a Chunk whose size is the room after the 8-byte atom header, 8184 for a
// buffer of 8192; an input gets an empty sequence. frames must not exceed kMaxBlockFrames, the
// limit given in maxBlock and the length of the CV blocks.
void Run(Instance* i, uint32_t frames) {
    if (!i) return;
    for (Instance::Atom& a : i->atoms) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
        if (a.output) {
            seq->atom.size = uint32_t(a.buffer.size() * 8 - sizeof(LV2_Atom));
            seq->atom.type = i->chunk;
        } else {
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->atom.type = i->sequence;
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
    }
    lilv_instance_run(i->instance, frames);
    if (i->worker->iface) i->worker->Deliver();
}

// As Run, but with the events written into the MIDI inputs. They go in as given, unsorted; LV2
// wants the times in a sequence in rising order, so the caller must pass them by frame.
void RunWithMidi(Instance* i, uint32_t frames, const MidiEvent* events, uint32_t count) {
    if (!i) return;
    if (!count || i->info->midiPort < 0) return Run(i, frames);
    for (Instance::Atom& a : i->atoms) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
        if (a.output) {
            seq->atom.size = uint32_t(a.buffer.size() * 8 - sizeof(LV2_Atom));
            seq->atom.type = i->chunk;
            continue;
        }
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = i->sequence;
        seq->body.unit = 0;
        seq->body.pad = 0;
        const std::vector<uint32_t>& midi = i->info->midiPorts;
        // Atom inputs that take no MIDI keep the empty sequence.
        if (std::find(midi.begin(), midi.end(), a.port) == midi.end()) continue;
        const uint32_t capacity = uint32_t(a.buffer.size() * 8 - sizeof(LV2_Atom));
        for (uint32_t k = 0; k < count; ++k) {
            const MidiEvent& e = events[k];
            // Only messages of 1 to 3 bytes that fall inside this block go in; others are skipped
            // and the loop goes on.
            if (e.size < 1 || e.size > 3 || e.frame >= frames) continue;
            // Events start on 8-byte boundaries: a 16-byte header and up to 3 bytes padded to 8
            // make 24. A buffer of 8192 bytes thus holds 340 events, as (8184 - 8) / 24 is just
            // over 340; those after that are left out.
            const uint32_t need = uint32_t(sizeof(LV2_Atom_Event)) + 8;  // the event and its bytes, padded
            if (seq->atom.size + need > capacity) break;
            // atom.size already counts the 8 bytes of unit and pad, so the first event lands right
            // behind them and the next one 24 bytes further.
            auto* ev = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&seq->body) + seq->atom.size);
            ev->time.frames = e.frame;
            ev->body.size = e.size;
            ev->body.type = i->midi;
            std::memcpy(ev + 1, e.bytes, e.size);
            seq->atom.size += need;
        }
    }
    lilv_instance_run(i->instance, frames);
    if (i->worker->iface) i->worker->Deliver();
}

// True once done has caught up with asked, or when there is no worker; false if the time runs out
// first. The answers of finished requests may still sit in responses and reach the plug-in only
// after its next run. It blocks, so it is not for the audio thread.
bool WaitForWork(Instance* i, uint32_t timeoutMs) {
    if (!i || !i->worker->iface) return true;
    Worker& w = *i->worker;
    std::unique_lock<std::mutex> g(w.idleLock);
    return w.idle.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        return w.done.load(std::memory_order_acquire) == w.asked.load(std::memory_order_acquire);
    });
}

namespace {
// The control values are stored beside the state, not in it.
const void* NoPortValue(const char*, void*, uint32_t* size, uint32_t* type) {
    *size = 0;
    *type = 0;
    return nullptr;
}
constexpr const char* kStateUri = "urn:koravant:plugin-state";
}  // namespace

// Empty when the plug-in has no state interface or lilv fails. The text lilv returns is the
// caller's to free, hence the copy and lilv_free.
std::string SaveState(Instance* i) {
    if (!i || !i->info->hasState) return {};
    World& w = TheWorld();
    LilvState* state = lilv_state_new_from_instance(i->plugin, i->instance, &g_Map, nullptr, nullptr, nullptr, nullptr, NoPortValue,
                                                    nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, i->features);
    if (!state) return {};
    char* text = lilv_state_to_string(w.world, &g_Map, &g_Unmap, state, kStateUri, nullptr);
    lilv_state_free(state);
    if (!text) return {};
    std::string out(text);
    lilv_free(text);
    return out;
}

// The text names the plug-in it was saved from, and a state of a different one is refused with
// false. The callback for port values is null, so no control changes here, just as SaveState
// stores none.
bool RestoreState(Instance* i, const std::string& text) {
    if (!i || !i->info->hasState || text.empty()) return false;
    World& w = TheWorld();
    LilvState* state = lilv_state_new_from_string(w.world, &g_Map, text.c_str());
    if (!state) return false;
    const LilvNode* uri = lilv_state_get_plugin_uri(state);
    const bool same = uri && lilv_node_equals(uri, lilv_plugin_get_uri(i->plugin));
    if (same) lilv_state_restore(state, i->instance, nullptr, nullptr, 0, i->features);
    lilv_state_free(state);
    return same;
}

void FreeInstance(Instance* i) {
    if (!i) return;
    // The worker thread ends first, because it may be inside work with this handle. The Instance
    // is deleted last: until the plug-in is gone, its ports still point at the buffers in it.
    i->worker->End();
    lilv_instance_deactivate(i->instance);
    lilv_instance_free(i->instance);
    delete i;
}

}  // namespace plat::lv2
