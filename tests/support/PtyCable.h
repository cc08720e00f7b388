#pragma once
// A pseudo-terminal pair standing in for a serial cable: the slave is the port a serial
// manager opens by its path, the master the cable's other end, lent as link handle 1 to a
// packet catcher. Cut() pulls the plug: the master closes, the slave reads a hang-up.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "filemanager/DataChannel.h"

namespace kortest {

class PtyCable : public fm::xPortManager {
public:
    PtyCable() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 && ptsname(master_)) slave_ = ptsname(master_);
        end_.fd = master_;
    }
    ~PtyCable() override { Cut(); }
    PtyCable(const PtyCable&) = delete;
    PtyCable& operator=(const PtyCable&) = delete;

    bool Ok() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& SlavePath() const { return slave_; }
    void Cut() {
        std::lock_guard<std::mutex> hold(lock_);
        end_.fd = -1; // before the close: the catcher's thread stops using it
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    fm::xDataChannel* Acquire(uint32_t handle) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (handle != 1 || lent_) return nullptr;
        lent_ = true;
        return &end_;
    }
    bool Release(uint32_t handle) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (handle != 1) return false;
        lent_ = false;
        return true;
    }

private:
    struct End : fm::xDataChannel {
        fm::xString Describe() override { return fm::xString("pty master"); }
        bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
            *written = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (int f = fd; f >= 0 && *written < count; f = fd) {
                const ssize_t n = ::write(f, bytes + *written, count - *written);
                if (n > 0) {
                    *written += uint32_t(n);
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
                if (std::chrono::steady_clock::now() > deadline) return false;
                pollfd p{f, POLLOUT, 0};
                poll(&p, 1, 100);
            }
            return fd >= 0;
        }
        bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override {
            *read = 0;
            const int f = fd;
            if (f < 0) return false;
            const ssize_t n = ::read(f, buffer, capacity);
            if (n < 0) return errno == EAGAIN || errno == EINTR || errno == EIO; // EIO: the slave is not open
            *read = uint32_t(n);
            return true;
        }
        int ReadableFd() override { return fd; }
        std::atomic<int> fd{-1};
    };

    std::mutex lock_;
    int master_ = -1;
    std::string slave_;
    End end_;
    bool lent_ = false;
};

} // namespace kortest
