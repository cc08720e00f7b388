// An FTP download through our transfer layer against the curl program fetching the same file
// from the same private server (python3-pyftpdlib on 127.0.0.1, tests/support/ftp_server.py),
// in the same run. The file is 200 MB; bytes/s are the figures compared (ours >= 0.9 of curl's).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/net/Transfer.h"

namespace {

// 209715200 bytes. Keep it a multiple of the 1 MiB block: the writing loop divides by the block
// size, and a remainder would leave the file shorter than the downloads are checked against.
constexpr int64_t kBytes = 200LL << 20;

// Owns the served folder and the server process. port stays 0 until the server has reported one,
// and both benchmarks skip on 0.
struct Server {
    std::string dir, portFile;
    pid_t pid = -1;
    int port = 0;
    Server() {
        char t[] = "/tmp/kor_ftpbench_XXXXXX";
        if (!mkdtemp(t)) return;
        dir = t;
        std::filesystem::create_directories(dir + "/served");
        {
            std::ofstream f(dir + "/served/big.bin", std::ios::binary);
            std::string block(1 << 20, '\0');
            for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 13);
            for (int64_t i = 0; i < kBytes / int64_t(block.size()); ++i) f.write(block.data(), std::streamsize(block.size()));
        }
        portFile = dir + "/port";
        pid = fork();
        if (pid == 0) {
            // The kernel ends the server if the bench dies without running the destructor; the
            // setting survives the execl.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const std::string script = std::string(KOR_SOURCE_DIR) + "/tests/support/ftp_server.py";
            const std::string root = dir + "/served";
            execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), portFile.c_str(), "bench", "pw",
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers the
            // child inherited from the bench.
            _exit(127);
        }
        // The port file doubles as the ready signal. The wait ends after 3000 x 10 ms, about 30 s,
        // and a file that never came leaves port at 0.
        for (int i = 0; i < 3000 && !std::filesystem::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(portFile) >> port;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Reaps the child, so the server is gone before its folder is removed.
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

Server& TheServer() {
    static Server s;
    return s;
}

void BM_FtpDownloadOurs(benchmark::State& state) {
    Server& s = TheServer();
    if (!s.port) return state.SkipWithError("no FTP server (python3-pyftpdlib)");
    plat::net::FtpAccount a;
    a.host = "127.0.0.1";
    a.port = s.port;
    a.user = "bench";
    a.password = "pw";
    // One session object serves all the iterations, whereas the curl side starts a new process for
    // each.
    plat::net::FtpSession session(a);
    const std::string out = s.dir + "/ours.bin";
    for (auto _ : state) {
        int64_t bytes = 0;
        plat::net::NetResult r;
        if (!session.Download("/big.bin", out, nullptr, &bytes, &r) || bytes != kBytes)
            return state.SkipWithError(r.text.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
// Wall time, because much of the work happens in the server process and this one's CPU time would
// miss it.
BENCHMARK(BM_FtpDownloadOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FtpDownloadCurlTool(benchmark::State& state) {
    Server& s = TheServer();
    if (!s.port) return state.SkipWithError("no FTP server (python3-pyftpdlib)");
    const std::string command = "curl -s -u bench:pw -o '" + s.dir + "/curl.bin' ftp://127.0.0.1:" +
                                std::to_string(s.port) + "/big.bin";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_FtpDownloadCurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
