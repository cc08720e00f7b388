#include "platform/base/Process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace plat {

bool IsExecutableFile(const char* path) {
    struct stat st {};
    if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path, X_OK) == 0;
}

int32_t SpawnProcess(const char* program, const std::vector<std::string>& args, int64_t* pid) {
    if (!program || !*program) return ENOENT;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions)) return e;
    // The program gets none of our files, sockets or device handles.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A fresh signal mask: our threads block signals the program expects.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int e = posix_spawn(&child, program, &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (e) return e;
    if (pid) *pid = child;
    return 0;
}

int32_t WaitProcess(int64_t pid) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid_t(pid), &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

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
            WaitProcess(pid);
            return -2;
        }
        usleep(5000);
    }
}

int32_t StartDetachedProcess(const char* program, const std::vector<std::string>& args) {
    int64_t pid = 0;
    if (int32_t e = SpawnProcess(program, args, &pid)) return e;
    std::thread([pid] { WaitProcess(pid); }).detach();
    return 0;
}

}  // namespace plat
