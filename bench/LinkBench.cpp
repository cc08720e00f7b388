// A folder of mixed files (large takes, thousands of small files, nesting) copied between two
// processes over a TCP/IP link on 127.0.0.1 with compression off, against tar through a
// loopback socket (the target: at least 0.8 of its rate) and cp -r. Call: link_bench [MB]
// [mixed|large|small], 1024 and mixed by default; large and small copy only that part of the
// mixed folder (for profiling each alone); a third argument "link" skips tar and cp.
// "link_bench serial [KiB]": that much random data (512 KiB by default) over a serial link
// between two pseudo-terminals joined by a line paced to 115200 baud (the target: at least
// 0.8 of its 11,520 bytes a second).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MixedFolder.h"
#include "filemanager/SerialLink.h"
#include "filemanager/xLinkTable.h"
#include "support/LineRelay.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times the same copy made in different ways and checks the link's result against the source. For
// TCP/IP a forked peer serves the share while the parent connects, asks for the folder and polls
// until the session ends; one pipe brings back the peer's port, and closing another ends the peer.
// The serial case keeps both ends in one process, joined by a paced line. The timing helpers
// return seconds, or -1 on failure, so callers test the sign. This class is the notice sink of the
// link tables and passes on only status texts whose lParam is 1.
class Quiet : public fm::xLinkNotices {
public:
    bool PostNotice(fm::xNotice n) override {
        if (n.message == fm::kNoticeStatusText && n.lParam == 1) std::fprintf(stderr, "link: %s\n", n.text.c_str());
        return true;
    }
    bool WindowExists(uintptr_t) override { return true; }
};

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The peer: shares `share` read-only, tells its port through `portOut`, serves until `stop`
// closes.
int Peer(const std::string& share, int portOut, int stop) {
    Quiet notices;
    fm::xLinkTable table(&notices);
    table.SetCompression(false);
    table.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Bench", share, false, false}}));
    // Port 0 lets the system pick a free port, which is why the number has to be read back and
    // sent to the parent.
    if (!table.StartServer("127.0.0.1", 0)) return 1;
    const uint16_t port = table.SocketManager()->Server()->Port();
    // The raw bytes need no fixed byte order, since both ends are forks of the same program.
    if (write(portOut, &port, sizeof port) != ssize_t(sizeof port)) return 1;
    fm::TLinkSettings settings;
    settings.passwordRequired = 0;
    for (;;) {
        fm::xSocketNotice n;
        while (table.SocketManager()->Notices()->Pop(&n)) table.OnSocketNotice(n, settings);
        // Nothing is ever written to the stop pipe: select reports it readable when its last write
        // end closes. The set and the timeout are rebuilt on each pass because select may change
        // both. With no stop, the wait ends after 20 ms and the notices are drained again.
        fd_set r;
        FD_ZERO(&r);
        FD_SET(stop, &r);
        timeval tv{0, 20000};
        if (select(stop + 1, &r, nullptr, nullptr, &tv) > 0) return 0;
    }
}

double LinkCopy(const fs::path& shareRoot, const fs::path& to) {
    fs::create_directories(to);
    // Made before the fork, so that both processes inherit them.
    int portPipe[2], stopPipe[2];
    if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The child must drop its own copy of the write end, or the pipe would never reach its end
        // and the peer would serve forever.
        close(stopPipe[1]);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(Peer(shareRoot.string(), portPipe[1], stopPipe[0]));
    }
    close(stopPipe[0]);
    uint16_t port = 0;
    // Blocks until the peer's server is listening, so the connection below cannot come too early.
    if (read(portPipe[0], &port, sizeof port) != ssize_t(sizeof port)) return -1;
    double seconds = -1;
    {
        // The inner scope destroys the client table while the peer still serves. The sink is
        // declared before the table because the table holds a pointer to it.
        Quiet notices;
        fm::xLinkTable table(&notices);
        table.SetCompression(false);
        table.StartClient();
        fm::TLinkSettings settings;
        fm::xFInterpreter* link = table.ConnectTcpLink("127.0.0.1", port, settings);
        // Waits up to 5000 * 2 ms, about 10 s, for the link to be confirmed. The clock starts
        // afterwards, so connecting is not part of the copy's time.
        for (int i = 0; link && !link->LinkConfirmed() && i < 5000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto t0 = Clock::now();
        if (link && link->CopyFromRemote({"A:\\src"}, to.string())) {
            while (link->IsSessionActive()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            seconds = Since(t0);
        }
    }
    // Closes the last write end, which ends the peer's loop; the wait then reaps it.
    close(stopPipe[1]);
    waitpid(child, nullptr, 0);
    return seconds;
}

// tar c into a loopback socket, tar x out of it.
double TarCopy(const fs::path& parent, const fs::path& to) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is zero, so bind picks a free one, and getsockname writes it back
    // into a for the connect below. Listening before the fork lets that connect succeed even if
    // the child has not reached accept yet.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    fs::create_directories(to);
    const auto t0 = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int s = accept(listener, nullptr, nullptr);
        dup2(s, 0);
        execlp("tar", "tar", "x", "-C", to.c_str(), nullptr);
        // Reached only if tar could not be started.
        _exit(127);
    }
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    const pid_t tar = fork();
    if (tar == 0) {
        dup2(s, 1);
        execlp("tar", "tar", "c", "-C", parent.c_str(), "src", nullptr);
        _exit(127);
    }
    // The receiving tar sees the end of the stream only when every copy of the sending socket is
    // closed, so the parent gives up its own.
    close(s);
    close(listener);
    int status = 0;
    waitpid(tar, &status, 0);
    waitpid(child, &status, 0);
    return status == 0 ? Since(t0) : -1;
}

double Run(const std::string& command) {
    const auto t0 = Clock::now();
    return std::system(command.c_str()) == 0 ? Since(t0) : -1;
}

int SerialBench(uint64_t kib) {
    constexpr uint32_t kBaud = 115200;
    const fs::path dir = fs::temp_directory_path() / ("kor_link_bench_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "share");
    fs::create_directories(dir / "got");
    // The fixed seed gives the same file on each run.
    std::mt19937_64 rng(11);
    kbench::WriteRandomFile(dir / "share" / "take.raw", kib * 1024, rng);
    kortest::LineRelay line(kBaud);
    if (!line.Ok()) return 1;
    Quiet notices;
    fm::xLinkTable a(&notices), b(&notices);
    a.SetCompression(false);
    b.SetCompression(false);
    a.SetShares(std::make_shared<fm::xLinkShares>(std::vector<fm::TLinkShare>{{"Bench", (dir / "share").string(), false, false}}));
    fm::TLinkSettings open;
    open.passwordRequired = 0;
    // Each table scans only its own end of the line: a shares the file, b fetches it.
    fm::xSerialManager* pa = a.ScanSerialPorts({line.Path(0)});
    fm::xSerialManager* pb = b.ScanSerialPorts({line.Path(1)});
    if (!a.UseSerialPort(true, int32_t(pa->PortNumber(fm::xString(line.Path(0).c_str()))), open) ||
        !b.UseSerialPort(true, int32_t(pb->PortNumber(fm::xString(line.Path(1).c_str()))), open))
        return 1;
    fm::xFInterpreter* link = b.SerialLink();
    for (int i = 0; link && !link->LinkConfirmed() && i < 10000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Taken after the link is confirmed, so the handshake's bytes do not count in the line's rate.
    const uint64_t before = line.Carried(0) + line.Carried(1);
    const auto t0 = Clock::now();
    if (!link || !link->CopyFromRemote({"A:\\take.raw"}, (dir / "got").string())) return 1;
    while (link->IsSessionActive()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = Since(t0);
    const bool same = Run("cmp -s '" + (dir / "share" / "take.raw").string() + "' '" + (dir / "got" / "take.raw").string() + "'") >= 0;
    // A byte takes ten bits on the line with its start and stop bits: 115200 / 10 = 11,520 bytes a
    // second. 512 KiB then need at least 45.5 s, and the 0.8 target allows 56.9 s.
    const double rate = double(kib * 1024) / seconds, line_rate = kBaud / 10.0;
    std::printf("%llu KiB over a serial link paced to %u baud: %.2f s, %.0f bytes/s of the file (%.0f on the line both ways);"
                " %.2f of the line rate (target >= 0.80: %s); copy %s\n",
                (unsigned long long)kib, kBaud, seconds, rate, double(line.Carried(0) + line.Carried(1) - before) / seconds,
                rate / line_rate, rate / line_rate >= 0.8 ? "met" : "NOT met", same ? "equal" : "DIFFERS");
    fs::remove_all(dir);
    // The exit code tells whether the copy is equal; a missed rate is only printed.
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "serial") return SerialBench(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512);
    const uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::string kind = argc > 2 ? argv[2] : "mixed";
    const fs::path dir = fs::temp_directory_path() / ("kor_link_bench_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const uint64_t bytes = kbench::MakeMixedFolder(dir / "share" / "src", mb, kind);
    Run("sync");
    const double link = LinkCopy(dir / "share", dir / "link");
    const bool linkOnly = argc > 3 && std::string(argv[3]) == "link";
    // Each copy starts with nothing of the one before still to be written back.
    if (!linkOnly) Run("sync");
    const double tar = linkOnly ? 0 : TarCopy(dir / "share", dir / "tar");
    if (!linkOnly) Run("sync");
    // Without --reflink=never, cp could share the blocks on some file systems and finish without
    // copying any data.
    const double cp = linkOnly ? 0 : Run("cp -r --reflink=never '" + (dir / "share" / "src").string() + "' '" + (dir / "cp").string() + "'");
    const bool same = Run("diff -r -q '" + (dir / "share" / "src").string() + "' '" + (dir / "link" / "src").string() +
                          "' >/dev/null") >= 0;
    const double mbs = double(bytes) / (1024.0 * 1024.0);
    std::printf("%.0f MB, %s: link %.2f s (%.1f MB/s), tar over loopback %.2f s (%.1f MB/s), cp -r %.2f s\n",
                mbs, kind == "large" ? "large files" : kind == "small" ? "5000 small files" : "large and 5000 small files",
                link, mbs / link, tar, mbs / tar, cp);
    // Both moved the same bytes, so the ratio of the rates is the inverse ratio of the times: tar
    // 4.5 s and link 5 s give 0.90. A failed or skipped copy gives 0.
    const double ratio = link > 0 && tar > 0 ? tar / link : 0;
    std::printf("link / tar rate: %.2f (target >= 0.80: %s); link / cp rate: %.2f; copy %s\n", ratio,
                ratio >= 0.8 ? "met" : "NOT met", link > 0 && cp > 0 ? cp / link : 0, same ? "equal" : "DIFFERS");
    fs::remove_all(dir);
    return link > 0 && same ? 0 : 1;
}
