#pragma once
// The stored form of a plug-in chain (a track's or master's graph) and the project chunks around
// it: a header identifier, the chain values, one record per plug-in (its 16-byte class id, the
// property window's placement, its state and its data), an end identifier. A plug-in of the
// DirectX slot is named by a name-based UUID of its LV2 URI; its data holds the URI and its
// control values.
#include <cstdint>
#include <string>
#include <vector>

struct FilterGraph;

// The name-based (SHA-1) UUID of an LV2 URI, in the byte order of a stored class id.
void Lv2ClassId(const std::string& uri, uint8_t out[16]);
std::vector<uint8_t> WriteChainStream(const FilterGraph* graph);
// The graph the stream holds (null for a chain of none); false when it is broken or names a
// plug-in that is not installed (missing: the names the project stored for it, or the URI).
bool ReadChainStream(const uint8_t* data, size_t size, double sampleRate, FilterGraph** graph, std::string* missing);
// The graph's plug-in names, each followed by a line break (the "idrx" chunk).
std::string GraphPluginNames(const FilterGraph* graph);
