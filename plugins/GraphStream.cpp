/*
 * Turns a plug-in chain into a byte stream and back. WriteChainStream puts out a header, one
 * record per node and an end id; ReadChainStream walks the same layout, checks each length against
 * the bytes left and builds the nodes anew through CreateGraphNode. A record holds both the
 * plug-in's URI and a class id hashed from it, and the reader takes it only when the two agree.
 * The stream's integers are little-endian, whereas the hash works on big-endian words.
 */
#include "plugins/GraphStream.h"

#include <cstring>

#include "platform/lv2/Lv2Host.h"
#include "plugins/FilterGraph.h"

namespace {

// {13A31AC0-2B0A-11D3-9A35-AAFBE3AD7A1A} and {5FC5E9C0-683F-11D2-9A34-E53AE9126B0A} as stored.
constexpr uint8_t kHeaderId[16] = {0xC0, 0x1A, 0xA3, 0x13, 0x0A, 0x2B, 0xD3, 0x11,
                                   0x9A, 0x35, 0xAA, 0xFB, 0xE3, 0xAD, 0x7A, 0x1A};
constexpr uint8_t kEndId[16] = {0xC0, 0xE9, 0xC5, 0x5F, 0x3F, 0x68, 0xD2, 0x11,
                                0x9A, 0x34, 0xE5, 0x3A, 0xE9, 0x12, 0x6B, 0x0A};
// Written as zeros in each record and stepped over by the reader; the offsets of state and data
// size build on it.
constexpr uint32_t kPlacementBytes = 44;
constexpr uint64_t kMaxData = 64u << 20;

// n must be 1 to 31, as a shift by 32 bits is undefined.
uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Sha1(const std::vector<uint8_t>& message, uint8_t out[20]) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m = message;
    const uint64_t bits = uint64_t(message.size()) * 8;
    // Pads to whole 64-byte blocks with 8 bytes left for the bit length, highest byte first. A
    // 46-byte message gets 0x80 and 9 zeros to reach 56, then the length: one block. A 56-byte
    // message needs a second block.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int s = 56; s >= 0; s -= 8) m.push_back(uint8_t(bits >> s));
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m[block + 4 * i]) << 24 | uint32_t(m[block + 4 * i + 1]) << 16 |
                   uint32_t(m[block + 4 * i + 2]) << 8 | m[block + 4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            // The sums rely on unsigned arithmetic wrapping at 32 bits.
            const uint32_t t = Rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = Rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(h[i] >> (24 - 8 * j));
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 0; s < 32; s += 8) v.push_back(uint8_t(x >> s));
}
void Put64(std::vector<uint8_t>& v, uint64_t x) {
    for (int s = 0; s < 64; s += 8) v.push_back(uint8_t(x >> s));
}
// Assembled byte by byte, so p needs no alignment and the host's byte order does not matter. The
// caller must have checked that the bytes are there.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

// A node's data: the URI's length and bytes, then the count of control inputs and per input
// its port index and value; for a plug-in with a state of its own, then that state's length and
// text (older streams end after the values).
std::vector<uint8_t> NodeData(const GraphNode* n) {
    std::vector<uint8_t> d;
    Put32(d, uint32_t(n->info->uri.size()));
    d.insert(d.end(), n->info->uri.begin(), n->info->uri.end());
    // Counted ahead because the count precedes the pairs in the stream.
    uint32_t inputs = 0;
    for (const plat::lv2::ControlPort& c : n->info->controls) inputs += c.output ? 0 : 1;
    Put32(d, inputs);
    for (const plat::lv2::ControlPort& c : n->info->controls) {
        if (c.output) continue;
        Put32(d, c.index);
        float v = n->ports[c.index];
        uint32_t bits;
        // Keeps the exact bits of the float: 0.5 is 0x3F000000, stored as 00 00 00 3F.
        std::memcpy(&bits, &v, 4);
        Put32(d, bits);
    }
    if (n->info->hasState) {
        // Only the first instance is asked; on reading, both sides of a mono plug-in get this one
        // state.
        const std::string state = plat::lv2::SaveState(n->instances[0]);
        Put32(d, uint32_t(state.size()));
        d.insert(d.end(), state.begin(), state.end());
    }
    return d;
}

}  // namespace

// A name-based UUID of version 5. The result must stay the same for a given URI, or streams
// already stored no longer pass the reader's comparison.
void Lv2ClassId(const std::string& uri, uint8_t out[16]) {
    // The URL namespace {6ba7b811-9dad-11d1-80b4-00c04fd430c8}, then the name.
    std::vector<uint8_t> m = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    m.insert(m.end(), uri.begin(), uri.end());
    uint8_t h[20];
    Sha1(m, h);
    // Sets the version and variant bits: 0xAB becomes 0x5B here, and 0xFF becomes 0xBF in byte 8.
    // The last four bytes of the hash are not used.
    h[6] = uint8_t((h[6] & 0x0F) | 0x50);
    h[8] = uint8_t((h[8] & 0x3F) | 0x80);
    // Stored like a class id: the first three fields little-endian.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) out[i] = h[order[i]];
}

std::vector<uint8_t> WriteChainStream(const FilterGraph* g) {
    std::vector<uint8_t> v(kHeaderId, kHeaderId + 16);
    // The byte count of the header values, then the three values themselves; the reader uses the
    // count to step over them. A null graph yields 48 bytes in all: 32 of header and the end id.
    Put32(v, 12);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, 0);
    for (int32_t i = 0; g && i < g->count; ++i) {
        const GraphNode* n = g->nodes[i];
        uint8_t id[16];
        Lv2ClassId(n->info->uri, id);
        const std::vector<uint8_t> data = NodeData(n);
        v.insert(v.end(), id, id + 16);
        // Counts what follows this field: 44 placement bytes, 4 of state, 8 of data size, then the
        // data. 20 bytes of data give 76.
        Put32(v, uint32_t(data.size() + 56));
        v.insert(v.end(), kPlacementBytes, 0);
        Put32(v, uint32_t(n->state));
        Put64(v, data.size());
        v.insert(v.end(), data.begin(), data.end());
    }
    v.insert(v.end(), kEndId, kEndId + 16);
    return v;
}

// On success the caller owns *out, which is null for a chain without nodes, so the return value
// alone tells failure. missing is set only when a plug-in is not found.
bool ReadChainStream(const uint8_t* p, size_t size, double rate, FilterGraph** out, std::string* missing) {
    *out = nullptr;
    // The minimum size also keeps the subtraction of 20 below from wrapping.
    if (size < 32 || std::memcmp(p, kHeaderId, 16) != 0) return false;
    const uint32_t values = Get32(p + 16);
    if (values > size - 20) return false;
    size_t at = 20 + values;
    auto* g = new FilterGraph();
    // Frees the graph with the nodes added so far. A node not yet in the graph has to be released
    // by the caller before.
    auto fail = [&](const std::string& name) {
        FreeFilterGraph(g);
        if (missing && !name.empty()) *missing = name;
        return false;
    };
    for (;;) {
        // at never passes size, so size - at cannot wrap; each step forward is checked first.
        if (size - at < 16) return fail("");
        if (std::memcmp(p + at, kEndId, 16) == 0) break;
        if (size - at < 16 + 4 + kPlacementBytes + 4 + 8) return fail("");
        const uint8_t* id = p + at;
        const uint32_t state = Get32(p + at + 20 + kPlacementBytes);
        const uint64_t dataSize = Get64(p + at + 24 + kPlacementBytes);
        at += 32 + kPlacementBytes;
        if (dataSize > kMaxData || dataSize > size - at) return fail("");
        const uint8_t* d = p + at;
        at += size_t(dataSize);
        // The data names its URI; its class id must be that URI's.
        if (dataSize < 8) return fail("");
        const uint32_t uriLen = Get32(d);
        // The 8 bytes held back are the URI length itself and the count of inputs, so both can be
        // read.
        if (uriLen > dataSize - 8) return fail("");
        const std::string uri(reinterpret_cast<const char*>(d + 4), uriLen);
        uint8_t expected[16];
        Lv2ClassId(uri, expected);
        if (std::memcmp(expected, id, 16) != 0) return fail("");
        const plat::lv2::PluginInfo* info = plat::lv2::FindPlugin(uri);
        if (!info) return fail(uri);
        if (g->count >= kMaxGraphNodes) return fail("");
        GraphNode* n = CreateGraphNode(*info, rate);
        // The chain can therefore come back shorter than it was saved, with the read still a
        // success.
        if (!n) continue;  // one that will not run is passed by
        const uint8_t* q = d + 4 + uriLen;
        const uint32_t inputs = Get32(q);
        // Dividing the room avoids an overflow in 8 * inputs. With 60 bytes of data and a URI of
        // 28, 24 remain, so at most 3 inputs fit.
        if (inputs > (dataSize - 8 - uriLen) / 8) {
            ReleaseGraphNode(n);
            return fail("");
        }
        for (uint32_t k = 0; k < inputs; ++k) {
            const uint32_t port = Get32(q + 4 + 8 * k), bits = Get32(q + 8 + 8 * k);
            float v;
            std::memcpy(&v, &bits, 4);
            // The port number is used as an index only once it matches a control input of the
            // plug-in. Others are dropped, and inputs the stream does not name keep their
            // defaults.
            for (const plat::lv2::ControlPort& c : info->controls)
                if (!c.output && c.index == port) n->ports[port] = v;
        }
        // The plug-in's own state, put into the node before any thread runs it.
        const uint64_t stateAt = 8 + uint64_t(uriLen) + 8 * uint64_t(inputs);
        // Fewer than 4 bytes left means the record has no state; the instances then stay as
        // created.
        if (dataSize - stateAt >= 4) {
            const uint32_t stateLen = Get32(d + stateAt);
            if (stateLen > dataSize - stateAt - 4) {
                ReleaseGraphNode(n);
                return fail("");
            }
            const std::string state(reinterpret_cast<const char*>(d + stateAt + 4), stateLen);
            if (stateLen > 0)
                for (int32_t k = 0; k < n->instanceCount; ++k) plat::lv2::RestoreState(n->instances[k], state);
        }
        // Any other stored value, such as 7, becomes active.
        n->state = (state == kGraphNodeBypassed || state == kGraphNodeSolo) ? int32_t(state) : kGraphNodeActive;
        g->nodes[g->count++] = n;
    }
    if (g->count == 0) {
        delete g;
        g = nullptr;
    }
    *out = g;
    return true;
}

// Each name ends in a line break, the last one too; a null graph gives an empty string.
std::string GraphPluginNames(const FilterGraph* g) {
    std::string s;
    for (int32_t i = 0; g && i < g->count; ++i) s += g->nodes[i]->info->name + "\r\n";
    return s;
}
