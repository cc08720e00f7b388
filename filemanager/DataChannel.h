// The byte pipes the packet catcher borrows by a handle: a serial port or a TCP socket. A
// manager lends each channel to one borrower at a time. Thread: any (a manager guards its
// own list); failures return false or null.
#pragma once

#include <cstdint>

#include "filemanager/xString.h"

namespace fm {

class xDataChannel {
public:
    virtual ~xDataChannel() = default;
    virtual xString Describe() { return xString(""); }
    virtual bool Write(const uint8_t* /*bytes*/, uint32_t /*count*/, uint32_t* written) {
        *written = 0;
        return false;
    }
    // Takes what has arrived without waiting; true with 0 bytes when nothing has.
    virtual bool Read(uint8_t* /*buffer*/, uint32_t /*capacity*/, uint32_t* read) {
        *read = 0;
        return false;
    }
    // A descriptor that polls readable when bytes wait, or -1 (the catcher then reads on its
    // ticks only). Its reader still takes the bytes through Read.
    virtual int ReadableFd() { return -1; }
    // Frames may be joined into one write (a byte stream whose peer sees no write boundaries).
    virtual bool JoinsWrites() { return false; }
    // The channel is gone for good (a serial device that hung up); sockets report their
    // close through their manager instead.
    virtual bool HungUp() { return false; }
};

class xPortManager {
public:
    virtual ~xPortManager() = default;
    // Lends the channel of a handle and marks it in use; null when there is none or it is lent.
    virtual xDataChannel* Acquire(uint32_t /*handle*/) { return nullptr; }
    virtual bool Release(uint32_t /*handle*/) { return false; }
};

} // namespace fm
