#pragma once
// What the digest cases compare with the earlier code's figures: FNV-1a over the bytes seen,
// and the xorshift sequence their inputs come from.
#include <cstddef>
#include <cstdint>

namespace kortest {

struct Fnv1a {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    }
};

class XorShift64 {
public:
    explicit XorShift64(uint64_t seed) : s_(seed) {}
    uint64_t operator()() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }

private:
    uint64_t s_;
};

}  // namespace kortest
