#pragma once
// Private servers on 127.0.0.1 for one case, written in Python and started by the test: FTP
// (python3-pyftpdlib, tests/support/ftp_server.py) and HTTP (tests/support/http_server.py).
// Each ends with its object or with the test process.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Shell.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

namespace kortest {

class ScriptServer {
public:
    // args after the script: the served folder first, then the port file, then the rest.
    ScriptServer(const char* script, const std::string& root, const std::vector<std::string>& rest) {
        portFile_ = root + "/../" + script + ".port";
        std::filesystem::remove(portFile_);
        std::vector<std::string> args = {"python3", std::string(SourceDir()) + "/tests/support/" + script, root, portFile_};
        args.insert(args.end(), rest.begin(), rest.end());
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        WaitUntil([&] { return std::filesystem::exists(portFile_) || Ended(); });
        std::ifstream in(portFile_);
        in >> port_;
    }
    ~ScriptServer() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // 0 when the server did not start.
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

// A throwaway self-signed certificate for 127.0.0.1 (it is its own authority): folder/name.pem and
// folder/name.key. False when openssl could not make it.
inline bool MakeLocalCertificate(const std::string& folder, const std::string& name, std::string* cert,
                                 std::string* key) {
    *cert = folder + "/" + name + ".pem";
    *key = folder + "/" + name + ".key";
    return Sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
              "-keyout '" + *key + "' -out '" + *cert + "' 2>/dev/null");
}

// Serves root to user with password, read and write; "dropped.bin" is never sent whole (the
// server ends after its first block). With a certificate and its key: explicit TLS, required.
class FtpServer : public ScriptServer {
public:
    FtpServer(const std::string& root, const std::string& user, const std::string& password,
              const std::string& cert = "", const std::string& key = "")
        : ScriptServer("ftp_server.py", root,
                       cert.empty() ? std::vector<std::string>{user, password}
                                    : std::vector<std::string>{user, password, cert, key}) {}
};

// GET of a file under root serves it; every request's path and query, decoded, is appended as
// a line to log; a path holding "missing" answers 404. With a certificate and its key: HTTPS.
class HttpServer : public ScriptServer {
public:
    HttpServer(const std::string& root, const std::string& log, const std::string& cert = "",
               const std::string& key = "")
        : ScriptServer("http_server.py", root,
                       cert.empty() ? std::vector<std::string>{log} : std::vector<std::string>{log, cert, key}) {}
};

}  // namespace kortest
