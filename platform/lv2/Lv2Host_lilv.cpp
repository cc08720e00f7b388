#include "platform/lv2/Lv2Host.h"

#include <lilv/lilv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace plat::lv2 {

struct Instance {
    LilvInstance* instance;
};

namespace {

struct World {
    LilvWorld* world = nullptr;
    std::vector<PluginInfo> plugins;
    std::vector<const LilvPlugin*> handles;  // beside plugins, same order
    std::vector<std::unique_ptr<std::vector<Preset>>> presets;  // beside plugins, read on first use
};

World& TheWorld() {
    static World w;
    if (w.world) return w;
    w.world = lilv_world_new();
    lilv_world_load_all(w.world);
    LilvNode* audio = lilv_new_uri(w.world, LILV_URI_AUDIO_PORT);
    LilvNode* control = lilv_new_uri(w.world, LILV_URI_CONTROL_PORT);
    LilvNode* input = lilv_new_uri(w.world, LILV_URI_INPUT_PORT);
    LilvNode* output = lilv_new_uri(w.world, LILV_URI_OUTPUT_PORT);
    LilvNode* latency = lilv_new_uri(w.world, "http://lv2plug.in/ns/lv2core#reportsLatency");
    std::vector<std::pair<PluginInfo, const LilvPlugin*>> found;
    const LilvPlugins* all = lilv_world_get_all_plugins(w.world);
    LILV_FOREACH(plugins, it, all) {
        const LilvPlugin* p = lilv_plugins_get(all, it);
        LilvNodes* required = lilv_plugin_get_required_features(p);
        const bool needs = required && lilv_nodes_size(required) > 0;
        lilv_nodes_free(required);
        if (needs) continue;
        PluginInfo info;
        info.uri = lilv_node_as_uri(lilv_plugin_get_uri(p));
        LilvNode* name = lilv_plugin_get_name(p);
        info.name = name ? lilv_node_as_string(name) : info.uri;
        lilv_node_free(name);
        info.portCount = lilv_plugin_get_num_ports(p);
        std::vector<float> mins(info.portCount), maxs(info.portCount), defs(info.portCount);
        lilv_plugin_get_port_ranges_float(p, mins.data(), maxs.data(), defs.data());
        int32_t ins = 0, outs = 0;
        bool usable = true;
        for (uint32_t i = 0; i < info.portCount && usable; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            const bool isIn = lilv_port_is_a(p, port, input), isOut = lilv_port_is_a(p, port, output);
            if (lilv_port_is_a(p, port, audio)) {
                if (isIn && ins < 2) info.audioIn[ins++] = i;
                else if (isOut && outs < 2) info.audioOut[outs++] = i;
                else usable = false;
            } else if (lilv_port_is_a(p, port, control)) {
                ControlPort c;
                c.index = i;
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
            } else {
                usable = false;  // event, atom and CV ports are not served
            }
        }
        if (!usable || ins == 0 || ins != outs) continue;
        info.channels = ins;
        found.emplace_back(std::move(info), p);
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    lilv_node_free(output);
    lilv_node_free(latency);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.name < b.first.name; });
    for (auto& f : found) {
        w.plugins.push_back(std::move(f.first));
        w.handles.push_back(f.second);
    }
    w.presets.resize(w.plugins.size());
    return w;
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

const PluginInfo* FindPlugin(const std::string& uri) {
    for (const PluginInfo& p : Plugins())
        if (p.uri == uri) return &p;
    return nullptr;
}

const std::vector<Preset>& Presets(const PluginInfo& info) {
    static const std::vector<Preset> none;
    World& w = TheWorld();
    for (size_t i = 0; i < w.plugins.size(); ++i)
        if (&w.plugins[i] == &info) {
            if (!w.presets[i]) w.presets[i] = std::make_unique<std::vector<Preset>>(ReadPresets(w.world, w.handles[i], info));
            return *w.presets[i];
        }
    return none;
}

Instance* Instantiate(const PluginInfo& info, double rate) {
    World& w = TheWorld();
    const LilvPlugin* plugin = nullptr;
    for (size_t i = 0; i < w.plugins.size(); ++i)
        if (&w.plugins[i] == &info) plugin = w.handles[i];
    if (!plugin) return nullptr;
    LilvInstance* li = lilv_plugin_instantiate(plugin, rate, nullptr);
    if (!li) return nullptr;
    return new Instance{li};
}

void ConnectPort(Instance* i, uint32_t port, void* data) {
    if (i) lilv_instance_connect_port(i->instance, port, data);
}

void Activate(Instance* i) {
    if (i) lilv_instance_activate(i->instance);
}

void Run(Instance* i, uint32_t frames) {
    if (i) lilv_instance_run(i->instance, frames);
}

void FreeInstance(Instance* i) {
    if (!i) return;
    lilv_instance_deactivate(i->instance);
    lilv_instance_free(i->instance);
    delete i;
}

}  // namespace plat::lv2
