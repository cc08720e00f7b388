#pragma once
// A serial line between two ports: two pseudo-terminal pairs whose slaves are the ports the
// two ends open by path, joined by a thread that carries each master's bytes to the other,
// paced to a baud rate (10 bits a byte) when one is given. It can corrupt one byte of a
// direction and cut the line (both masters close: each port reads a hang-up).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kortest {

class LineRelay {
public:
    // `baud` 0 carries bytes as fast as they come.
    explicit LineRelay(uint32_t baud = 0) : bytesPerSecond_(baud / 10.0) {
        for (End& e : ends_) {
            e.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (e.master < 0 || grantpt(e.master) != 0 || unlockpt(e.master) != 0 || !ptsname(e.master)) return;
            e.path = ptsname(e.master);
            // Held open so the master never reads a hang-up before the port is opened, and raw
            // from the start so nothing is echoed back meanwhile.
            e.held = ::open(e.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            termios t{};
            if (e.held < 0 || tcgetattr(e.held, &t) != 0) return;
            cfmakeraw(&t);
            tcsetattr(e.held, TCSANOW, &t);
        }
        if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return;
        ok_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    ~LineRelay() {
        Cut();
        if (thread_.joinable()) thread_.join();
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    bool Ok() const { return ok_; }
    // The port of end 0 or 1.
    const std::string& Path(int end) const { return ends_[end].path; }
    // The byte at `offset` of what end `from` sends is inverted on its way.
    void CorruptAt(int from, uint64_t offset) { ends_[from].corrupt = int64_t(offset); }
    // The line is cut once end `from` has sent `bytes` (the rest never arrives).
    void CutAfter(int from, uint64_t bytes) { ends_[from].cutAfter = int64_t(bytes); }
    void Cut() {
        cut_ = true;
        if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
        if (!thread_.joinable()) CloseAll(); // else the thread closes both ends as it stops
    }
    bool IsCut() const { return cut_; }
    // Bytes end `from` sent that reached the other end.
    uint64_t Carried(int from) const { return ends_[from].carried; }

private:
    struct End {
        int master = -1, held = -1;
        std::string path;
        std::vector<uint8_t> pending; // read from this end, not yet given to the other
        size_t sentOfPending = 0;
        std::atomic<int64_t> corrupt{-1}, cutAfter{-1};
        std::atomic<uint64_t> carried{0};
        uint64_t read = 0;
    };

    void CloseAll() {
        std::lock_guard<std::mutex> hold(closeLock_);
        for (End& e : ends_) {
            if (e.master >= 0) ::close(e.master);
            if (e.held >= 0) ::close(e.held);
            e.master = e.held = -1;
        }
    }

    void Run() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        while (!cut_) {
            // What the pace allows by now, per direction.
            uint64_t allowed = UINT64_MAX;
            if (bytesPerSecond_ > 0) {
                const double s = std::chrono::duration<double>(Clock::now() - start).count();
                allowed = uint64_t(s * bytesPerSecond_);
            }
            bool waitingOnPace = false;
            for (int i = 0; i < 2 && !cut_; ++i) {
                End& from = ends_[i];
                End& to = ends_[1 - i];
                if (from.pending.size() == from.sentOfPending) {
                    from.pending.resize(4096);
                    const ssize_t n = ::read(from.master, from.pending.data(), from.pending.size());
                    from.pending.resize(n > 0 ? size_t(n) : 0);
                    from.sentOfPending = 0;
                    for (size_t k = 0; n > 0 && k < size_t(n); ++k)
                        if (int64_t(from.read + k) == from.corrupt.load()) from.pending[k] ^= 0xFF;
                    if (n > 0) from.read += uint64_t(n);
                }
                size_t room = from.pending.size() - from.sentOfPending;
                if (room == 0) continue;
                if (bytesPerSecond_ > 0) {
                    const uint64_t done = from.carried;
                    const uint64_t may = allowed > done ? allowed - done : 0;
                    if (may < room) {
                        room = size_t(may);
                        waitingOnPace = true;
                    }
                }
                const int64_t cutAt = from.cutAfter;
                if (cutAt >= 0 && from.carried + room >= uint64_t(cutAt)) room = size_t(uint64_t(cutAt) - from.carried);
                if (room > 0) {
                    const ssize_t w = ::write(to.master, from.pending.data() + from.sentOfPending, room);
                    if (w > 0) {
                        from.sentOfPending += size_t(w);
                        from.carried += uint64_t(w);
                    }
                }
                if (cutAt >= 0 && from.carried >= uint64_t(cutAt)) {
                    cut_ = true;
                    break;
                }
            }
            if (cut_) break;
            pollfd p[3] = {{ends_[0].master, POLLIN, 0}, {ends_[1].master, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // A direction with bytes in hand waits for room at the other end, not for input.
            for (int i = 0; i < 2; ++i)
                if (ends_[i].pending.size() != ends_[i].sentOfPending) {
                    p[i].fd = ends_[1 - i].master;
                    p[i].events = POLLOUT;
                }
            poll(p, 3, waitingOnPace ? 2 : 100);
        }
        CloseAll();
    }

    const double bytesPerSecond_;
    End ends_[2];
    int wake_[2] = {-1, -1};
    std::atomic<bool> cut_{false}, ok_{false};
    std::mutex closeLock_;
    std::thread thread_;
};

} // namespace kortest
