#pragma once
// The arguments the test program kor_argv_echo was started with, read through a FIFO: the
// read is a bounded wait on the program's write, not on time passing.
// kortest::ArgvEchoPath() (support/TestPaths.h) is the program's path.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kortest {

class ArgvEchoFifo {
public:
    // fifo: a path in a fresh test folder. The environment names it for the children.
    explicit ArgvEchoFifo(std::string fifo) : path_(std::move(fifo)) {
        if (mkfifo(path_.c_str(), 0600) == 0) fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        setenv("KOR_ARGV_ECHO_OUT", path_.c_str(), 1);
    }
    ~ArgvEchoFifo() {
        if (fd_ >= 0) close(fd_);
        unsetenv("KOR_ARGV_ECHO_OUT");
        unlink(path_.c_str());
    }
    bool Ok() const { return fd_ >= 0; }
    // The arguments of one run, or false when no program wrote within timeoutMs.
    bool Read(std::vector<std::string>* args, int timeoutMs = 10000) {
        std::string data;
        bool any = false;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int r = poll(&p, 1, any ? 2000 : timeoutMs);
            if (r <= 0) return false;
            char buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) {
                data.append(buf, size_t(n));
                any = true;
                continue;
            }
            if (n == 0 && any) break;  // the writer closed
            if (n == 0 && (p.revents & POLLHUP)) return false;
        }
        args->clear();
        size_t at = data.find('\0');
        if (at == std::string::npos) return false;
        const int count = std::atoi(data.substr(0, at).c_str());
        for (int i = 0; i < count; ++i) {
            const size_t end = data.find('\0', at + 1);
            if (end == std::string::npos) return false;
            args->push_back(data.substr(at + 1, end - at - 1));
            at = end;
        }
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace kortest
