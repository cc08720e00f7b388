#pragma once
// Synthetic digital-input buffers: a user-data bit stream laid out over stereo frames of
// 32-bit words (left word first), each word a sample in its upper 24 bits and status bits in
// its low byte.
#include <cstdint>
#include <vector>

#include "edit/Subcode.h"

namespace subcodetest {

class UserBitStream {
public:
    void Bit(bool b) { bits_.push_back(b); }
    void Zeros(int32_t n) { bits_.insert(bits_.end(), size_t(n), false); }
    // `pattern` (first bit in the most significant place of `width` bits) repeated for `frames`.
    void Repeat(uint32_t pattern, int32_t width, int64_t frames) {
        for (int64_t i = 0; i < 2 * frames; ++i) Bit((pattern >> (width - 1 - i % width)) & 1);
    }
    // One CD subcode packet from its sync bit on: 96 symbols of a start bit, the Q bit and ten
    // zeros, then 24 zeros. Q: control 0, ADR 1 (2 for the address kind), then the numbers in
    // BCD. It is complete when the next packet's sync bit (or Sync()) follows.
    void Packet(int32_t track, int32_t index, int32_t minutes, int32_t seconds, bool address = false) {
        std::vector<bool> q(96, false);
        q[address ? 6 : 7] = true;
        int32_t pos = 8;
        for (int32_t n : {track, index, minutes, seconds}) {
            const uint32_t bcd = uint32_t(n / 10 * 16 + n % 10);
            for (int32_t b = 7; b >= 0; --b) q[size_t(pos++)] = (bcd >> b) & 1;
        }
        for (bool qb : q) {
            Bit(true);
            Bit(qb);
            Zeros(10);
        }
        Zeros(24);
    }
    void Sync() { Bit(true); }
    int64_t Bits() const { return int64_t(bits_.size()); }
    int64_t Frames() const { return (Bits() + 1) / 2; }

    // Words of frames [from, to); `extra` goes into every word's low byte besides the user bit.
    std::vector<int32_t> Words(int64_t from, int64_t to, uint32_t extra = 0) const {
        std::vector<int32_t> w;
        for (int64_t bit = 2 * from; bit < 2 * to; ++bit) {
            const bool user = bit < Bits() && bits_[size_t(bit)];
            const uint32_t sample = uint32_t(bit * 0x9E3779u) << 8;
            w.push_back(int32_t(sample | extra | (user ? kSubcodeUserData : 0)));
        }
        return w;
    }

private:
    std::vector<bool> bits_;
};

inline SubcodeRecord Decode(std::vector<int32_t>& words, int32_t suppressStart = 0) {
    SubcodeRecord r;
    DecodeSubcodeBlock(words.data(), int32_t(words.size() * 4), &r, suppressStart);
    return r;
}

}  // namespace subcodetest
