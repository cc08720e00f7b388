// Driver sample types to and from the engine's integers and floats.
#include "engine/devices/AsioConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Memory.h"
#include "core/ProgramState.h"
#include "engine/devices/SampleConvert.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/AsioDriver.h"

namespace {

// Converts single-channel runs of samples between a driver's sample types and the engine's
// integers and floats, and adds dither where floats become integers. On the way in, MSB data is
// byte-swapped first and then read as its LSB twin; on the way out, a run is written as LSB and
// swapped in place at the end. A successful call moves the caller's driver-side pointer past the
// run, so successive calls can fill or drain one buffer piecewise. The noise-shaped path of the
// float output goes through one shared scratch block that must be grown before audio runs, and
// falls back to table noise when that block is too small.
constexpr MemType kScratchMem = 13;

// The MSB types sit exactly 16 below their LSB twins, so 2 becomes 18 and 8 becomes 24. Type 4 is
// in neither range, and IO_AsioSampleBytes answers 0 for it.
bool IsMsb(int32_t type) { return (type >= 0 && type <= 3) || (type >= 8 && type <= 11); }
int32_t ToLsb(int32_t type) { return IsMsb(type) ? type + 16 : type; }
// Significant-bit shift f of the shifted 32-bit types, 0 for the others.
int32_t ShiftOf(int32_t lsbType) {
    // The shift is 32 minus the significant bits, so 18 bits give 14. A result of 0 doubles as the
    // test for "not a shifted type" in the converters.
    switch (lsbType) {
    case plat::kAsioInt32LSB16: return 16;
    case plat::kAsioInt32LSB18: return 14;
    case plat::kAsioInt32LSB20: return 12;
    case plat::kAsioInt32LSB24: return 8;
    default: return 0;
    }
}

// Each sample goes through a temporary, so to and from may be the same buffer. Samples may be up
// to 8 bytes wide, the size of that temporary.
void Swap(uint8_t* to, const uint8_t* from, int32_t count, int32_t bytes) {
    for (int32_t i = 0; i < count; ++i, to += bytes, from += bytes) {
        uint8_t t[8];
        for (int32_t b = 0; b < bytes; ++b) t[b] = from[bytes - 1 - b];
        std::memcpy(to, t, static_cast<size_t>(bytes));
    }
}

inline int32_t Ld16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
// The three bytes are placed in the top of a 32-bit word and shifted back arithmetically, which
// extends the sign: FF FF FF becomes FFFFFF00 and then -1.
inline int32_t Ld24(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
}
// Copying with memcpy keeps unaligned addresses legal. The bytes are taken in host order, so LSB
// data reads correctly on a little-endian machine.
inline int32_t Ld32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float LdF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline double LdF64(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void St16(uint8_t* p, int32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void St24(uint8_t* p, int32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
inline void St32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
// Shifts through unsigned, so that negative samples and bits pushed out at the top are well
// defined.
inline int32_t Shl(int32_t v, int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(v) << n); }

// The clamp comes after rounding because +1.0 scales to 32768, one above the largest int16, and
// must end as 32767; -1.0 fits exactly as -32768.
inline int32_t Round16(double x) { return static_cast<int32_t>(std::clamp(std::nearbyint(x * 32768.0), -32768.0, 32767.0)); }
inline int32_t Round24(double x) {
    return static_cast<int32_t>(std::clamp(std::nearbyint(x * 8388608.0), -8388608.0, 8388607.0));
}
// The arithmetic has to stay in double: 2147483647 has no exact float value, so a float clamp
// could let 2147483648 through and overflow the cast.
inline int32_t Round32(double x) {
    return static_cast<int32_t>(std::clamp(std::nearbyint(x * 2147483648.0), -2147483648.0, 2147483647.0));
}

// Engine-side integers: int16, packed 3 bytes or int32.
inline int32_t EngineBytes(int32_t bits) { return bits == 16 ? 2 : bits == 24 ? 3 : 4; }
inline int32_t LoadEngine(const uint8_t* p, int32_t bits) {
    return bits == 16 ? Ld16(p) : bits == 24 ? Ld24(p) : Ld32(p);
}
inline void StoreEngine(uint8_t* p, int32_t bits, int32_t v) {
    if (bits == 16) St16(p, v);
    else if (bits == 24) St24(p, v);
    else St32(p, v);
}

// One driver sample (LSB type) as an engine integer of `bits`; false for an unsupported pair.
inline bool DriverToInteger(int32_t type, const uint8_t* p, int32_t bits, bool half, int32_t* out) {
    // Non-zero only for the shifted types, which the default branch below handles on their own.
    const int32_t f = ShiftOf(type);
    int32_t v;
    switch (type) {
    case plat::kAsioInt16LSB:
        if (bits != 16) return false;
        v = Ld16(p);
        break;
    case plat::kAsioInt24LSB:
        // Reading from the second byte keeps the upper 16 of 24 bits: 0x123456 is stored as 56 34
        // 12 and yields 0x1234. The low byte is cut off, not rounded.
        if (bits == 16) v = Ld16(p + 1);
        else if (bits == 24) v = Ld24(p);
        else return false;
        break;
    case plat::kAsioInt32LSB:
        // A 32-bit sample converts to 16 or 32 bits but not to packed 24; the float types below
        // have the same limit.
        if (bits == 16) v = Ld32(p) >> 16;
        else if (bits == 32) v = Ld32(p);
        else return false;
        break;
    case plat::kAsioFloat32LSB:
    case plat::kAsioFloat64LSB: {
        double x = type == plat::kAsioFloat32LSB ? LdF32(p) : LdF64(p);
        if (bits == 16) v = Round16(x);
        else if (bits == 32) v = Round32(x);
        else return false;
        break;
    }
    default:
        // A shift of 0 here means the type is unknown, so the pair is refused.
        if (!f) return false;
        // The shifted types halve by one more bit of shift instead of a division.
        if (bits == 16) { *out = Ld32(p) >> (16 - f + (half ? 1 : 0)); return true; }
        // A 24-bit sample in a 32-bit word (f = 8) moves up 8 bits to full scale, or 7 bits when
        // halved, so the halving costs no low bit.
        if (bits == 32) { *out = half ? Shl(Ld32(p), f - 1) : Shl(Ld32(p), f); return true; }
        return false;
    }
    *out = half ? v / 2 : v;
    return true;
}

// One sample to a float with full scale at 1.0. For an unsupported type it returns false and
// leaves out untouched.
inline bool DriverToFloat(int32_t type, const uint8_t* p, float* out) {
    constexpr double k31 = 1.0 / 2147483648.0;
    switch (type) {
    case plat::kAsioInt16LSB: *out = static_cast<float>(Ld16(p) * (1.0 / 32768.0)); return true;
    // Moving 24 bits to the top of the word lets this type share the 2^31 scale: 0x400000 becomes
    // 0x40000000, which is 0.5.
    case plat::kAsioInt24LSB: *out = static_cast<float>(Shl(Ld24(p), 8) * k31); return true;
    case plat::kAsioInt32LSB: *out = static_cast<float>(Ld32(p) * k31); return true;
    // Float samples pass through without a clamp, so values beyond 1.0 survive into the engine.
    case plat::kAsioFloat32LSB: *out = LdF32(p); return true;
    case plat::kAsioFloat64LSB: *out = static_cast<float>(LdF64(p)); return true;
    default: {
        // The shifted types are first moved up to full 32-bit scale, then scaled like a plain
        // 32-bit sample.
        const int32_t f = ShiftOf(type);
        if (!f) return false;
        *out = static_cast<float>(Shl(Ld32(p), f) * k31);
        return true;
    }
    }
}

// MSB input: swapped into scratch (or in place); returns the data to read as LSB.
const uint8_t* PrepareInput(int32_t type, const uint8_t* source, int32_t count, void* scratch) {
    // LSB data is read where it lies and needs no scratch. MSB data needs count times the sample
    // size in scratch; without one the driver's own buffer is overwritten with swapped bytes, so
    // it can be converted just once per fill.
    if (!IsMsb(type)) return source;
    uint8_t* to = scratch ? static_cast<uint8_t*>(scratch) : const_cast<uint8_t*>(source);
    Swap(to, source, count, IO_AsioSampleBytes(type));
    return to;
}

// Shared worker of the plain and the mixing integer input. It settles all arguments before the
// first write, so a 0 answer leaves both the destination and the source pointer unchanged. A count
// of 0 with valid arguments succeeds.
int32_t InputToInteger(int32_t type, const uint8_t** source, void* destination, int32_t count, int32_t bits,
                       int32_t interleave, void* scratch, bool mix) {
    const int32_t bytes = IO_AsioSampleBytes(type);
    if (!bytes || !source || !*source || !destination || count < 0) return 0;
    if (bits != 16 && bits != 24 && bits != 32) return 0;
    const int32_t lsb = ToLsb(type);
    int32_t probe;
    const uint8_t zero[8] = {};
    // Trying the pair on one zero sample rejects unsupported combinations up front, which is why
    // the loop can ignore the result. Eight bytes cover the widest sample type.
    if (!DriverToInteger(lsb, zero, bits, false, &probe)) return 0;
    const uint8_t* src = PrepareInput(type, *source, count, scratch);
    // With interleave the step skips the other channel's slot. The caller picks the channel by
    // where it points destination.
    const int32_t eb = EngineBytes(bits), step = eb * (interleave ? 2 : 1);
    auto* dst = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i, src += bytes, dst += step) {
        int32_t v = 0;
        DriverToInteger(lsb, src, bits, mix, &v);
        // Both sides are halved before the addition, so the sum stays in range: two 16-bit samples
        // of -32768 give -16384 + -16384 = -32768.
        if (mix) v += LoadEngine(dst, bits) / 2;
        StoreEngine(dst, bits, v);
    }
    *source += static_cast<size_t>(count) * bytes;
    return 1;
}

// Scratch of the noise-shaped path, grown ahead on the ui thread.
void* gScratch = nullptr;
// Size of gScratch in bytes. The shaped path compares its need with this, and freeing the block
// needs the same number.
int32_t gScratchBytes = 0;

// Target word length of a driver type for dither; 0 for float and unsupported types.
int32_t WordLength(int32_t lsb) {
    // A length of 0 turns dither off for the caller, which is how float outputs bypass it.
    switch (lsb) {
    case plat::kAsioInt16LSB: case plat::kAsioInt32LSB16: return 16;
    case plat::kAsioInt24LSB: case plat::kAsioInt32LSB24: return 24;
    case plat::kAsioInt32LSB: return 32;
    case plat::kAsioInt32LSB18: return 18;
    case plat::kAsioInt32LSB20: return 20;
    default: return 0;
    }
}

// True when no sample reaches 2^-31 in magnitude. The float output then skips dither, so silence
// does not turn into noise.
bool PracticallySilent(const float* src, int32_t count, int32_t stride) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t w;
        std::memcpy(&w, src + static_cast<size_t>(i) * stride, 4);
        // The exponent field is biased by 127, so 96 stands for 2^(96-127) = 2^-31. Infinities and
        // NaN carry 255 and count as signal.
        if (((w >> 23) & 0xFF) >= 96) return false;
    }
    return true;
}

} // namespace

// Also serves as the support test: the converters refuse a type whose size is 0.
int32_t IO_AsioSampleBytes(int32_t type) {
    switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 2: case 3: case 18: case 19: return 4;
    case 20: return 8;
    // The shifted types fill a whole 32-bit word whatever their number of significant bits.
    case 8: case 9: case 10: case 11: case 24: case 25: case 26: case 27: return 4;
    default: return 0;
    }
}

int32_t IO_AsioInputToInteger(int32_t type, const uint8_t** source, void* destination, int32_t count, int32_t bits,
                              int32_t interleave, void* scratch) {
    return InputToInteger(type, source, destination, count, bits, interleave, scratch, false);
}

int32_t IO_AsioInputMixToInteger(int32_t type, const uint8_t** source, void* destination, int32_t count,
                                 int32_t bits, int32_t interleave, void* scratch) {
    return InputToInteger(type, source, destination, count, bits, interleave, scratch, true);
}

// Needs no trial conversion, since each type with a non-zero size has a float conversion.
int32_t IO_AsioInputToFloat(int32_t type, const uint8_t** source, float* destination, int32_t count,
                            int32_t interleave, void* scratch) {
    const int32_t bytes = IO_AsioSampleBytes(type);
    if (!bytes || !source || !*source || !destination || count < 0) return 0;
    const uint8_t* src = PrepareInput(type, *source, count, scratch);
    const int32_t lsb = ToLsb(type), step = interleave ? 2 : 1;
    for (int32_t i = 0; i < count; ++i, src += bytes) DriverToFloat(lsb, src, destination + static_cast<size_t>(i) * step);
    *source += static_cast<size_t>(count) * bytes;
    return 1;
}

int32_t IO_AsioInputAddToFloat(int32_t type, const uint8_t** source, float* destination, int32_t count,
                               int32_t interleave, float gain, void* scratch) {
    if (!source || !*source || !destination || count < 0) return 0;
    const int32_t step = interleave ? 2 : 1;
    // The engine's own stereo float type has no driver sample size, so it must be caught before
    // the size test would refuse it.
    if (type == kAsioTypeStereoFloat) {
        const float* src = reinterpret_cast<const float*>(*source);
        // Takes one channel out of each stereo frame; a source that starts one float later yields
        // the other channel. The pointer then advances by whole frames, 512 bytes for a count of
        // 64.
        for (int32_t i = 0; i < count; ++i) destination[static_cast<size_t>(i) * step] += gain * src[2 * i];
        *source += static_cast<size_t>(count) * 2 * sizeof(float);
        return 1;
    }
    const int32_t bytes = IO_AsioSampleBytes(type);
    if (!bytes) return 0;
    const uint8_t* src = PrepareInput(type, *source, count, scratch);
    const int32_t lsb = ToLsb(type);
    for (int32_t i = 0; i < count; ++i, src += bytes) {
        float x = 0;
        DriverToFloat(lsb, src, &x);
        destination[static_cast<size_t>(i) * step] += gain * x;
    }
    *source += static_cast<size_t>(count) * bytes;
    return 1;
}

// Converts integers without dither or rounding; bits that do not fit the driver's word are cut
// off. The pair is checked before anything is written.
int32_t IO_IntegerToAsioOutput(int32_t type, uint8_t** destination, const void* source, int32_t count, int32_t bits,
                               int32_t interleave) {
    const int32_t bytes = IO_AsioSampleBytes(type);
    if (!bytes || !destination || !*destination || !source || count < 0) return 0;
    if (bits != 16 && bits != 24 && bits != 32) return 0;
    const int32_t lsb = ToLsb(type), f = ShiftOf(lsb);
    // Which pairs exist.
    switch (lsb) {
    // 16-bit drivers take 16-bit samples, packed 24 takes 16 or 24, the float types take 16 or 32,
    // and the 32-bit types, shifted ones included, take all three.
    case plat::kAsioInt16LSB: if (bits != 16) return 0; break;
    case plat::kAsioInt24LSB: if (bits == 32) return 0; break;
    case plat::kAsioInt32LSB: break;
    case plat::kAsioFloat32LSB: case plat::kAsioFloat64LSB: if (bits == 24) return 0; break;
    default: if (!f) return 0; break;
    }
    const int32_t eb = EngineBytes(bits), step = eb * (interleave ? 2 : 1);
    const auto* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = *destination;
    for (int32_t i = 0; i < count; ++i, src += step, dst += bytes) {
        const int32_t v = LoadEngine(src, bits);
        switch (lsb) {
        case plat::kAsioInt16LSB: St16(dst, v); break;
        case plat::kAsioInt24LSB: St24(dst, bits == 16 ? Shl(v, 8) : v); break;
        case plat::kAsioInt32LSB: St32(dst, bits == 16 ? Shl(v, 16) : bits == 24 ? Shl(v, 8) : v); break;
        case plat::kAsioFloat32LSB: {
            float x = static_cast<float>(bits == 16 ? v * (1.0 / 32768.0) : v * (1.0 / 2147483648.0));
            std::memcpy(dst, &x, 4);
            break;
        }
        case plat::kAsioFloat64LSB: {
            double x = bits == 16 ? v * (1.0 / 32768.0) : v * (1.0 / 2147483648.0);
            std::memcpy(dst, &x, 8);
            break;
        }
        default:
            // The sample is aligned to the word's significant bits. With f = 12 (20 bits), a
            // 16-bit sample moves up 4, a 24-bit one goes up 8 and down 12, and a 32-bit one goes
            // down 12.
            St32(dst, bits == 16 ? Shl(v, 16 - f) : bits == 24 ? (Shl(v, 8) >> f) : (v >> f));
            break;
        }
    }
    // The swap runs over the finished block from its start, so it must come before the destination
    // pointer advances.
    if (IsMsb(type)) Swap(*destination, *destination, count, bytes);
    *destination += static_cast<size_t>(count) * bytes;
    return 1;
}

// Float output in two stages: optional dither to the target word length, then rounding to the
// driver type. Shaped dither leaves early through the integer converter; table noise is added to
// source itself, so the caller's samples are changed.
int32_t IO_FloatToAsioOutput(int32_t type, uint8_t** destination, float* source, int32_t count, int32_t interleave,
                             CPOWrDither* dither) {
    const int32_t bytes = IO_AsioSampleBytes(type);
    if (!bytes || !destination || !*destination || !source || count < 0) return 0;
    const int32_t lsb = ToLsb(type), stride = interleave ? 2 : 1;
    int32_t length = WordLength(lsb);
    if (length && DitherMode != kDitherNone && !PracticallySilent(source, count, stride)) {
        const uint32_t f2 = IoSettings.Flags2;
        // The user's output word length caps the dither length, 24 bits when neither flag is set.
        // A 32-bit driver is then dithered at 24 bits, while a 16-bit driver stays at 16.
        const int32_t limit = (f2 & kFlags2OutputBits16) ? 16 : (f2 & kFlags2OutputBits32) ? 32 : 24;
        length = std::min(length, limit);
        // Size of the shaped result including the skipped slots: 512 interleaved samples at 24
        // bits need 512 x 3 x 2 = 3072 bytes.
        const int32_t need = count * (length / 8) * stride;
        // The objects offer 16, 24 and 32 bits; 18 and 20 take the table noise. Too small a
        // scratch (not grown ahead) takes it as well: no allocation here.
        if (DitherMode >= kDitherShaped1 && dither && (length == 16 || length == 24 || length == 32) &&
            gScratch && need <= gScratchBytes) {
            if (length == 16) dither->Process16(source, static_cast<int16_t*>(gScratch), count, stride);
            else if (length == 24) dither->Process24(source, static_cast<uint8_t*>(gScratch), count, stride);
            else dither->Process32(source, static_cast<int32_t*>(gScratch), count, stride);
            // The length never exceeds the driver's word, so the integer converter has a path for
            // each pair that can arrive here.
            return IO_IntegerToAsioOutput(type, destination, gScratch, count, length, interleave);
        }
        // Scales the table so that a value of 256 is one step of the target word: for 16 bits, 256
        // x 2^-23 = 2^-15.
        const float scale = std::ldexp(1.0f, -(length + 7));
        for (int32_t done = 0; done < count;) {
            const int32_t run = std::min(40000, count - done);
            // Each run starts at a random place in the table, so successive buffers do not repeat
            // the same noise. A random value of 32767 starts at 40000, and a full run from there
            // reads up to entry 79999.
            const int32_t s = static_cast<int32_t>(int64_t(EngineRandom()) * 40000 / 32767);
            const float* table = DitherNoiseTable + s;
            float* x = source + static_cast<size_t>(done) * stride;
            for (int32_t k = 0; k < run; ++k) x[static_cast<size_t>(k) * stride] += table[k] * scale;
            done += run;
        }
    }
    const int32_t f = ShiftOf(lsb);
    uint8_t* dst = *destination;
    for (int32_t i = 0; i < count; ++i, dst += bytes) {
        // Widening to double first keeps the scaling by 2^31 exact for a float sample.
        const double x = source[static_cast<size_t>(i) * stride];
        switch (lsb) {
        case plat::kAsioInt16LSB: St16(dst, Round16(x)); break;
        case plat::kAsioInt24LSB: St24(dst, Round24(x)); break;
        case plat::kAsioInt32LSB: St32(dst, Round32(x)); break;
        case plat::kAsioFloat32LSB: { float v = static_cast<float>(x); std::memcpy(dst, &v, 4); break; }
        case plat::kAsioFloat64LSB: std::memcpy(dst, &x, 8); break;
        // Rounds at 32 bits and then drops the unused low bits: 0.5 becomes 0x40000000 and, for f
        // = 8, 0x400000.
        default: St32(dst, Round32(x) >> f); break;
        }
    }
    if (IsMsb(type)) Swap(*destination, *destination, count, bytes);
    *destination += static_cast<size_t>(count) * bytes;
    return 1;
}

// Four bytes for the widest integer times two for interleaving is the most the shaped path can
// need, so 512 samples reserve 4096 bytes. It replaces the block, so no conversion may be running;
// the driver open calls it before the driver starts.
int32_t IO_PrepareAsioScratch(int32_t count) {
    const int32_t need = count * 4 * 2;
    if (need <= gScratchBytes) return 1;
    // The new block is obtained before the old one is released, so a failure leaves the previous
    // scratch usable.
    void* p = MyGlobalAlloc(need, kScratchMem);
    if (!p) return 0;
    IO_FreeAsioScratch();
    gScratch = p;
    gScratchBytes = need;
    return 1;
}

// Clearing both values makes a second call harmless and sends later shaped output to the table
// noise.
void IO_FreeAsioScratch() {
    if (gScratch) MyGlobalFree(gScratch, gScratchBytes, kScratchMem);
    gScratch = nullptr;
    gScratchBytes = 0;
}
