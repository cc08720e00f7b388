/*
 * Starts programs with posix_spawn and reaps them, with or without a time limit. Both spawning
 * functions go through Spawn; the reporting one adds a pipe whose write end the child finds by an
 * environment variable. The child sends one byte through ReportChildReady, and
 * WaitProcessAfterReady applies one limit up to that byte and another after it. A child has to be
 * waited for exactly once, since that wait releases its pid.
 */
#include "platform/base/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

extern char** environ;

namespace plat {

bool IsExecutableFile(const char* path) {
    struct stat st {};
    // Directories are refused here, because for them X_OK would only mean that they can be
    // searched.
    if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path, X_OK) == 0;
}

namespace {

// The descriptor and the variable through which a reporting child finds its end of the pipe.
constexpr int kReadyChildFd = 3;
constexpr char kReadyVariable[] = "KORAVANT_READY_FD";

// readyFd >= 0: the child gets it as kReadyChildFd and the variable naming it.
int32_t Spawn(const char* program, const std::vector<std::string>& args, int64_t* pid, int readyFd) {
    if (!program || !*program) return ENOENT;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Declared outside the branch because env keeps a pointer into it until posix_spawn has run.
    std::string readyEntry;
    std::vector<char*> env;
    if (readyFd >= 0) {
        const size_t nameLength = sizeof kReadyVariable - 1;
        // An inherited entry of the same name is left out, so the child finds only ours. The test
        // for '=' keeps variables whose names merely begin alike.
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, kReadyVariable, nameLength) != 0 || (*e)[nameLength] != '=') env.push_back(*e);
        readyEntry = std::string(kReadyVariable) + "=" + std::to_string(kReadyChildFd);
        env.push_back(readyEntry.data());
        env.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions)) return e;
    // The actions run in the order added, so the copy to 3 is made before everything from 4 up is
    // closed. dup2 leaves close-on-exec off on the copy, which is how it survives into the
    // program.
    if (readyFd >= 0) posix_spawn_file_actions_adddup2(&actions, readyFd, kReadyChildFd);
    // The program gets none of our files, sockets or device handles.
    posix_spawn_file_actions_addclosefrom_np(&actions, readyFd >= 0 ? kReadyChildFd + 1 : 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A fresh signal mask: our threads block signals the program expects.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without this flag the empty mask above would be ignored and the child would inherit the
    // calling thread's.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int e = posix_spawn(&child, program, &actions, &attr, argv.data(), readyFd >= 0 ? env.data() : environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (e) return e;
    if (pid) *pid = child;
    return 0;
}

// Monotonic, so setting the system's clock neither shortens nor stretches a deadline.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int32_t SpawnProcess(const char* program, const std::vector<std::string>& args, int64_t* pid) {
    return Spawn(program, args, pid, -1);
}

int32_t SpawnReportingProcess(const char* program, const std::vector<std::string>& args, int64_t* pid,
                              int32_t* readyFd) {
    int fds[2];
    // Close-on-exec keeps the write end out of programs that other threads start meanwhile; a copy
    // there would hold the pipe open after our child ended.
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    // dup2 onto itself would keep close-on-exec: the child's number must differ from ours.
    if (fds[1] == kReadyChildFd) {
        const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, kReadyChildFd + 1);
        close(fds[1]);
        if (moved < 0) {
            const int e = errno;
            close(fds[0]);
            return e;
        }
        fds[1] = moved;
    }
    const int32_t e = Spawn(program, args, pid, fds[1]);
    // The parent must let go of its write end, or the read in WaitProcessAfterReady would never
    // see the pipe close when the child ends without reporting.
    close(fds[1]);
    if (e) {
        close(fds[0]);
        return e;
    }
    *readyFd = fds[0];
    return 0;
}

void ReportChildReady() {
    const char* v = std::getenv(kReadyVariable);
    if (!v || !*v) return;
    const int fd = std::atoi(v);
    // Removed so that programs this child starts do not take the number for a pipe of theirs; a
    // second call also finds nothing and returns.
    unsetenv(kReadyVariable);
    if (fd < 0) return;
    const char byte = 1;
    ssize_t n;
    do n = write(fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    close(fd);
}

int32_t WaitProcess(int64_t pid) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid_t(pid), &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Counts its sleeps rather than the clock, so the real limit can be somewhat longer. With ms = 12
// it looks at 0, 5, 10 and 15 and kills at 15; with ms = 0 it looks once.
int32_t WaitProcessFor(int64_t pid, int32_t ms) {
    // Polled: a child that hangs is killed at the limit, and nothing else here waits on it.
    for (int32_t waited = 0;; waited += 5) {
        int status = 0;
        const pid_t r = waitpid(pid_t(pid), &status, WNOHANG);
        if (r < 0 && errno != EINTR) return -1;
        if (r == pid_t(pid)) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (waited >= ms) {
            kill(pid_t(pid), SIGKILL);
            // Reaps the killed child, so no zombie stays behind.
            WaitProcess(pid);
            return -2;
        }
        usleep(5000);
    }
}

int32_t WaitProcessAfterReady(int64_t pid, int32_t readyFd, int32_t startMs, int32_t ms) {
    const int64_t deadline = NowMs() + startMs;
    bool ready = false, ended = false;
    while (!ready && !ended) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) break;
        pollfd p{readyFd, POLLIN, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno != EINTR) break;
        // On a time-out or an interrupting signal the loop works out the remaining time afresh, so
        // signals do not extend the limit.
        if (r <= 0) continue;
        char byte = 0;
        const ssize_t n = read(readyFd, &byte, 1);
        if (n == 1) ready = true;
        // The pipe closed unreported: the child ended (or let go of it), so the limit runs on.
        else if (n == 0 || errno != EINTR) ended = true;
    }
    close(readyFd);
    if (!ready && !ended) {
        kill(pid_t(pid), SIGKILL);
        WaitProcess(pid);
        return -2;
    }
    return WaitProcessFor(pid, ms);
}

int32_t StartDetachedProcess(const char* program, const std::vector<std::string>& args) {
    int64_t pid = 0;
    if (int32_t e = SpawnProcess(program, args, &pid)) return e;
    // The pid is captured by value, as the thread outlives this call.
    std::thread([pid] { WaitProcess(pid); }).detach();
    return 0;
}

}  // namespace plat
