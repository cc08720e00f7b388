#pragma once
// The far end of a serial line for tests: a pseudo-terminal whose slave is the port the code
// under test opens by path; the test writes and reads raw bytes at the master.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kortest {

class PtyMaster {
public:
    PtyMaster() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0 && ptsname(fd_)) slave_ = ptsname(fd_);
    }
    ~PtyMaster() {
        if (fd_ >= 0) ::close(fd_);
    }
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    bool Ok() const { return fd_ >= 0 && !slave_.empty(); }
    const std::string& SlavePath() const { return slave_; }
    bool Write(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // What the slave's side wrote and nobody read yet, appended to `into`.
    void ReadInto(std::vector<uint8_t>* into) {
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) into->insert(into->end(), buffer, buffer + n);
    }

private:
    int fd_ = -1;
    std::string slave_;
};

} // namespace kortest
