#pragma once
// Hand-built test files: little-endian bytes, RIFF chunks with correct or deliberately
// wrong sizes, and writing them to disk.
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

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kortest
