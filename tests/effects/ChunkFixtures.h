/*
 * Builds effect chunks as byte vectors from the inside out: words go in low byte first, Chunk adds
 * id, size and padding, List adds a type word, and Afxe joins a header with a data list. The
 * builders return new vectors, so calls can be nested, and PayloadOf strips the outer list header
 * when a caller wants the content alone. ParamFx is a separate effect class with its type id as
 * template argument.
 */
#pragma once
// Effect chunk payloads built by hand for the file tests, and a fixture class with many
// parameters and a float buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffect.h"

namespace fxfile {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}
inline void PutF(Bytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(b, u);
}
inline void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
// The size field counts the data without the pad byte that follows odd lengths: 3 data bytes give
// size 3 and 12 bytes in all.
inline Bytes Chunk(const char* id, const Bytes& data) {
    Bytes b;
    PutId(b, id);
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}
inline Bytes List(const char* type, const Bytes& content) {
    Bytes inner;
    PutId(inner, type);
    inner.insert(inner.end(), content.begin(), content.end());
    return Chunk("LIST", inner);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
inline Bytes Fxhd(int32_t version, int32_t count, int32_t type, uint32_t options, uint32_t attributes) {
    Bytes b;
    Put32(b, uint32_t(version));
    Put32(b, 0);
    Put32(b, uint32_t(count));
    Put32(b, uint32_t(type));
    Put32(b, options);
    Put32(b, attributes);
    return Chunk("FXHD", b);
}
inline Bytes Afxp(int32_t id, const char* name, float mn, float mx, float def, float value) {
    Bytes b;
    Put32(b, uint32_t(id));
    char n[20] = {};
    // Copies at most 18 characters into the zeroed 20 bytes, so the name field ends in a zero
    // however long the name is.
    std::strncpy(n, name, 18);
    b.insert(b.end(), n, n + 20);
    PutF(b, mn);
    PutF(b, mx);
    PutF(b, def);
    PutF(b, value);
    return Chunk("AFXP", b);
}
// One effect: header and data list.
inline Bytes Afxe(int32_t version, int32_t type, uint32_t options, uint32_t attributes, const Bytes& data,
                  int32_t count = 0) {
    return List("AFXE", Cat({Fxhd(version, count, type, options, attributes), List("AFXD", data)}));
}
// Skips LIST, the size and the type, 4 bytes each; the input must hold at least those 12.
inline Bytes PayloadOf(const Bytes& list) { return Bytes(list.begin() + 12, list.end()); }

// Parameters 0..159 (ids as indexes) over a wide range, and float buffer 10 of 1024 values.
template <int Type>
class ParamFx : public CAudioEffect {
public:
    ParamFx() : CAudioEffect(0, kAttrRender | kAttrInPlace | kAttrRememberEnable) {
        for (int32_t i = 0; i < 160; ++i) AddParameter(i, ("p" + std::to_string(i)).c_str(), -1e6f, 1e6f, 0, 0);
        AddFloatBuffer(10, "curve", 1024, nullptr, 0);
    }
    int32_t GetTypeId() override { return Type; }
};

} // namespace fxfile
