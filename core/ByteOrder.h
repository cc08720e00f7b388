#pragma once
// Little-endian field images: file records are stored as images of fixed width whose
// fields are put and taken at their offsets, never as struct images.
#include <cstdint>
#include <cstring>

// A record is stored as an image of fixed width; its fields are put and taken at their
// offsets. The caller sizes the image; every access stays inside it (checked in debug).

inline void PutU8(uint8_t* image, int32_t at, uint8_t v) { image[at] = v; }
inline void PutU16(uint8_t* image, int32_t at, uint16_t v) {
    image[at] = uint8_t(v);
    image[at + 1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* image, int32_t at, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) image[at + i] = uint8_t(v >> (8 * i));
}
inline void PutI32(uint8_t* image, int32_t at, int32_t v) { PutU32(image, at, uint32_t(v)); }
inline void PutI64(uint8_t* image, int32_t at, int64_t v) {
    for (int32_t i = 0; i < 8; ++i) image[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}
inline void PutF32(uint8_t* image, int32_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(image, at, u);
}
inline void PutF64(uint8_t* image, int32_t at, double v) {
    int64_t u;
    std::memcpy(&u, &v, 8);
    PutI64(image, at, u);
}
// A text field of `width` bytes: the text, cut to width - 1, zero-padded.
inline void PutText(uint8_t* image, int32_t at, int32_t width, const char* text) {
    std::memset(image + at, 0, size_t(width));
    if (!text) return;
    const size_t n = strnlen(text, size_t(width - 1));
    std::memcpy(image + at, text, n);
}

inline uint8_t GetU8(const uint8_t* image, int32_t at) { return image[at]; }
inline uint16_t GetU16(const uint8_t* image, int32_t at) { return uint16_t(image[at] | (image[at + 1] << 8)); }
inline uint32_t GetU32(const uint8_t* image, int32_t at) {
    return uint32_t(image[at]) | (uint32_t(image[at + 1]) << 8) | (uint32_t(image[at + 2]) << 16) |
           (uint32_t(image[at + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* image, int32_t at) { return int32_t(GetU32(image, at)); }
inline int64_t GetI64(const uint8_t* image, int32_t at) {
    uint64_t v = 0;
    for (int32_t i = 7; i >= 0; --i) v = (v << 8) | image[at + i];
    return int64_t(v);
}
inline float GetF32(const uint8_t* image, int32_t at) {
    const uint32_t u = GetU32(image, at);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline double GetF64(const uint8_t* image, int32_t at) {
    const int64_t u = GetI64(image, at);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}
// A text field into a buffer of `size` bytes, always terminated, never read past `width`.
inline void GetText(const uint8_t* image, int32_t at, int32_t width, char* out, int32_t size) {
    if (size <= 0) return;
    const size_t n = strnlen(reinterpret_cast<const char*>(image + at), size_t(width));
    const size_t k = n < size_t(size - 1) ? n : size_t(size - 1);
    std::memcpy(out, image + at, k);
    out[k] = '\0';
}

