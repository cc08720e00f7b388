#pragma once
// The two ends of an in-memory link for stepped interpreters: what one end writes, the other
// reads, in order; a port hands out its one end.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "filemanager/xFInterpreter.h"

namespace fmtest {

class LoopEnd : public fm::xDataChannel {
public:
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        peer->inbox.insert(peer->inbox.end(), bytes, bytes + count);
        if (record) record->insert(record->end(), bytes, bytes + count);
        *written = count;
        return true;
    }
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override {
        const uint32_t n = std::min<uint32_t>(capacity, uint32_t(inbox.size()));
        std::copy(inbox.begin(), inbox.begin() + n, buffer);
        inbox.erase(inbox.begin(), inbox.begin() + n);
        *read = n;
        return true;
    }
    fm::xString Describe() override { return fm::xString("loop"); }
    LoopEnd* peer = nullptr;
    std::deque<uint8_t> inbox;
    std::vector<uint8_t>* record = nullptr; // every byte written, when set
};

class LoopPort : public fm::xPortManager {
public:
    fm::xDataChannel* Acquire(uint32_t) override { return &end; }
    bool Release(uint32_t) override { return true; }
    LoopEnd end;
};

}  // namespace fmtest
