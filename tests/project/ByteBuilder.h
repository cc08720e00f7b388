#pragma once
// Hand-built test files: little-endian bytes, RIFF chunks with correct or deliberately
// wrong sizes, and writing them to disk.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kortest {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& Tag(const char* four) {
        b.insert(b.end(), four, four + 4);
        return *this;
    }
    Bytes& U16(uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& Fill(size_t n, uint8_t v = 0) {
        b.insert(b.end(), n, v);
        return *this;
    }
    // id, size (the payload's unless given), payload, pad byte for odd payloads.
    Bytes& Chunk(const char* id, const std::vector<uint8_t>& payload, int64_t size = -1, bool pad = true) {
        Tag(id).U32(size < 0 ? uint32_t(payload.size()) : uint32_t(size)).Raw(payload);
        if (pad && (payload.size() & 1)) b.push_back(0);
        return *this;
    }
    // "RIFF" size type + body; size -1: the correct one.
    static Bytes Riff(const char* type, const Bytes& body, int64_t size = -1) {
        Bytes r;
        r.Tag("RIFF").U32(size < 0 ? uint32_t(body.b.size() + 4) : uint32_t(size)).Tag(type).Raw(body.b);
        return r;
    }
};

// A PCM "fmt " payload of 16 bytes.
inline std::vector<uint8_t> FmtPayload(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                       uint16_t blockAlign = 0) {
    if (!blockAlign) blockAlign = uint16_t(channels * ((bits + 7) / 8));
    Bytes f;
    f.U16(tag).U16(channels).U32(rate).U32(rate * blockAlign).U16(blockAlign).U16(bits);
    return f.b;
}

// An extensible "fmt " payload of 40 bytes: the plain fields with tag 0xFFFE, then the
// valid bits, the speaker mask and the sub-format GUID (`sub` and the usual tail unless
// `tail` is false).
inline std::vector<uint8_t> ExtensiblePayload(uint16_t sub, uint16_t channels, uint32_t rate, uint16_t bits,
                                              uint16_t validBits, uint32_t mask, bool tail = true) {
    Bytes f;
    f.Raw(FmtPayload(0xFFFE, channels, rate, bits)).U16(22).U16(validBits).U32(mask).U16(sub);
    const uint8_t rest[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    f.b.insert(f.b.end(), rest, rest + 14);
    if (!tail) f.b.back() ^= 0xFF;
    return f.b;
}

// The other form of a WAVE file: a plain fmt chunk becomes the extensible one of the same
// data (usual speaker mask), an extensible one the plain 16 bytes with its sub-format's tag.
// Every other chunk stays as it is; the RIFF size follows.
inline std::vector<uint8_t> OtherFmtForm(const std::vector<uint8_t>& wav) {
    auto u16 = [&](size_t at) { return uint16_t(wav[at] | (wav[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
    Bytes body;
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = u32(at + 4);
        const size_t end = std::min(wav.size(), at + 8 + size);
        std::vector<uint8_t> payload(wav.begin() + long(at) + 8, wav.begin() + long(end));
        const char id[5] = {char(wav[at]), char(wav[at + 1]), char(wav[at + 2]), char(wav[at + 3]), 0};
        if (std::strcmp(id, "fmt ") == 0 && payload.size() >= 16) {
            const uint16_t tag = uint16_t(payload[0] | (payload[1] << 8));
            const uint16_t channels = uint16_t(payload[2] | (payload[3] << 8));
            const uint32_t rate = uint32_t(payload[4] | (payload[5] << 8) | (payload[6] << 16) | (payload[7] << 24));
            const uint16_t bits = uint16_t(payload[14] | (payload[15] << 8));
            if (tag == 0xFFFE && payload.size() >= 40) {
                payload = FmtPayload(uint16_t(payload[24] | (payload[25] << 8)), channels, rate, bits);
            } else {
                payload = ExtensiblePayload(tag, channels, rate, bits, bits, channels == 1 ? 0x4u : channels == 2 ? 0x3u : 0x33u);
            }
        }
        body.Chunk(id, payload);
        at = end + (size & 1);
    }
    return Bytes::Riff("WAVE", body).b;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kortest
