#pragma once
// Cases about permission bits: root ignores them, so such a case runs in a child process
// that has given up root (user and group "nobody", 65534) and reports through its exit
// status. Failures inside the child are printed by GoogleTest as usual.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kortest {

constexpr uid_t kUnprivilegedId = 65534;

// Hands a file or folder made by the test to the user the child runs as, so that only its
// permission bits (not its owner) stop the child. Nothing to do without root.
inline bool GiveToUnprivileged(const std::string& path) {
    if (geteuid() != 0) return true;
    return chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) == 0;
}

// Runs body (GoogleTest assertions allowed) in a child without root. Fails the test when
// root cannot be given up, when an assertion in the child failed or when the child died.
template <class Body>
void RunUnprivileged(Body body) {
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the case already failed before the unprivileged part";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0 ||
             geteuid() == 0)) {
            std::fprintf(stderr, "could not give up root\n");
            std::fflush(stderr);
            _exit(2);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child died (status " << status << ")";
    ASSERT_NE(WEXITSTATUS(status), 2) << "the child could not give up root";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged part failed (see above)";
}

}  // namespace kortest
