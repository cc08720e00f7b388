#pragma once
// A private FTP server (python3-pyftpdlib, tests/support/ftp_server.py) on 127.0.0.1 for one
// case: started in the constructor, ended with the object or with the test process.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestPaths.h"
#include "support/WaitUntil.h"

namespace kortest {

class FtpServer {
public:
    FtpServer(const std::string& root, const std::string& user, const std::string& password) {
        portFile_ = root + "/../ftp-port";
        std::filesystem::remove(portFile_);
        const std::string script = std::string(SourceDir()) + "/tests/support/ftp_server.py";
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), portFile_.c_str(), user.c_str(),
                  password.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        WaitUntil([&] { return std::filesystem::exists(portFile_) || Ended(); });
        std::ifstream in(portFile_);
        in >> port_;
    }
    ~FtpServer() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // 0 when the server did not start (pyftpdlib missing).
    int Port() const { return port_; }
    // True once the server process has ended (reaped).
    bool Ended() {
        if (!ended_ && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
        return ended_ || pid_ <= 0;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int port_ = 0;
    std::string portFile_;
};

}  // namespace kortest
