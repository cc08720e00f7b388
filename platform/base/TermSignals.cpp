/*
 * Carries a signal number from OnSignal through a pipe to the Watch thread, which calls the stored
 * handler with it. Starting makes the pipe, then the thread, then installs the signal actions;
 * stopping restores the actions first and closes the pipe only after the thread has ended. A
 * joinable g_watcher marks the watch as running.
 */
#include "platform/base/TermSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/Thread.h"

namespace plat {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<TermSignalHandler> g_handler{nullptr};
Thread g_watcher;
struct sigaction g_previous[2];

// Async-signal-safe: one write of one byte, errno kept.
void OnSignal(int sig) {
    // The interrupted code may be about to test errno, which write can change.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &b, 1);
    errno = saved;
}

void Watch(void*) {
    for (;;) {
        unsigned char b = 0;
        const ssize_t n = ::read(g_pipe[0], &b, 1);
        if (n < 0 && errno == EINTR) continue;
        // No signal has the number 0, so that byte is free to mean stop; end of file or a read
        // error ends the thread too.
        if (n != 1 || b == 0) return;  // 0: asked to stop
        if (TermSignalHandler h = g_handler.load()) h(b);
    }
}

}  // namespace

bool WatchTermSignals(TermSignalHandler handler) {
    g_handler.store(handler);
    if (g_watcher.Joinable()) return true;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    if (!g_watcher.Start(Watch, nullptr, "term-signals")) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    // Installed last, so a failure above leaves both signals' actions untouched.
    for (int i = 0; i < 2; ++i) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(kSignals[i], &sa, &g_previous[i]);
    }
    return true;
}

void StopWatchingTermSignals() {
    if (!g_watcher.Joinable()) return;
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    const unsigned char stop = 0;
    (void)!::write(g_pipe[1], &stop, 1);
    g_watcher.Join();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_handler.store(nullptr);
}

}  // namespace plat
