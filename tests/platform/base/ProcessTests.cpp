// Starting another program: every argument arrives unchanged (no shell in between), and the
// failures come back as errno values before anything runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "TempDir.h"
#include "platform/base/Process.h"
#include "support/ArgvEcho.h"
#include "support/TestPaths.h"

namespace {

TEST(Process, ArgumentsReachTheProgramUnchanged) {
    TempDir dir;
    kortest::ArgvEchoFifo fifo(dir / "args");
    ASSERT_TRUE(fifo.Ok());
    const std::vector<std::string> args = {
        "/tmp/My Song (final).wav", "it's \"quoted\"", "a;b && rm -rf x; `echo no` $(echo no)", "", "*?[x]~ \\n"};
    int64_t pid = 0;
    ASSERT_EQ(plat::SpawnProcess(kortest::ArgvEchoPath(), args, &pid), 0);
    std::vector<std::string> got;
    ASSERT_TRUE(fifo.Read(&got));
    EXPECT_EQ(got, args);
    EXPECT_EQ(plat::WaitProcess(pid), 0);
}

TEST(Process, DetachedStartDeliversItsArgument) {
    TempDir dir;
    kortest::ArgvEchoFifo fifo(dir / "args");
    ASSERT_TRUE(fifo.Ok());
    ASSERT_EQ(plat::StartDetachedProcess(kortest::ArgvEchoPath(), {"one; two"}), 0);
    std::vector<std::string> got;
    ASSERT_TRUE(fifo.Read(&got));
    EXPECT_EQ(got, std::vector<std::string>{"one; two"});
}

TEST(Process, StartFailuresAreErrnoValues) {
    TempDir dir;
    const std::string plain = dir / "plain.sh";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    chmod(plain.c_str(), 0644);
    struct Case {
        std::string program;
        int error;
    } cases[] = {{dir / "missing", ENOENT}, {plain, EACCES}, {"", ENOENT}};
    for (const Case& c : cases) {
        int64_t pid = -7;
        EXPECT_EQ(plat::SpawnProcess(c.program.c_str(), {}, &pid), c.error) << c.program;
        EXPECT_EQ(pid, -7) << "no child for " << c.program;
    }
}

// A child's limit counts from its report, not from its start: a slow start-up is no hang, a
// hang after the report or before any report is.
TEST(Process, LimitCountsFromTheChildsReport) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* script;
        int32_t startMs, ms, expected;
    } cases[] = {
        {"slow start, quick work", "sleep 1; printf x >&$KORAVANT_READY_FD; exit 7", 60000, 500, 7},
        {"hangs after its report", "printf x >&$KORAVANT_READY_FD; exec sleep 60", 60000, 200, -2},
        {"never reports", "exec sleep 60", 300, 60000, -2},
        {"ends without a report", "exit 3", 60000, 60000, 3},
    };
    for (const Case& c : cases) {
        const std::string script = dir / "child.sh";
        std::ofstream(script) << "#!/bin/sh\n" << c.script << "\n";
        chmod(script.c_str(), 0755);
        int64_t pid = 0;
        int32_t ready = -1;
        ASSERT_EQ(plat::SpawnReportingProcess(script.c_str(), {}, &pid, &ready), 0) << c.name;
        EXPECT_GE(ready, 0) << c.name;
        EXPECT_EQ(plat::WaitProcessAfterReady(pid, ready, c.startMs, c.ms), c.expected) << c.name;
    }
}

TEST(Process, ReportingChildGetsItsArgumentsUnchanged) {
    TempDir dir;
    kortest::ArgvEchoFifo fifo(dir / "args");
    ASSERT_TRUE(fifo.Ok());
    int64_t pid = 0;
    int32_t ready = -1;
    ASSERT_EQ(plat::SpawnReportingProcess(kortest::ArgvEchoPath(), {"a b", "c"}, &pid, &ready), 0);
    std::vector<std::string> got;
    ASSERT_TRUE(fifo.Read(&got));
    EXPECT_EQ(got, (std::vector<std::string>{"a b", "c"}));
    EXPECT_EQ(plat::WaitProcessAfterReady(pid, ready, 60000, 60000), 0);
    // Outside such a child the report does nothing.
    unsetenv("KORAVANT_READY_FD");
    plat::ReportChildReady();
}

TEST(Process, ExecutableFileTest) {
    TempDir dir;
    const std::string plain = dir / "plain", script = dir / "run";
    std::ofstream(plain) << "x";
    std::ofstream(script) << "#!/bin/sh\n";
    chmod(plain.c_str(), 0644);
    chmod(script.c_str(), 0755);
    EXPECT_TRUE(plat::IsExecutableFile(script.c_str()));
    EXPECT_TRUE(plat::IsExecutableFile(kortest::ArgvEchoPath()));
    for (const std::string& p : {std::string("/"), dir.Path(), plain, dir / "missing", std::string()})
        EXPECT_FALSE(plat::IsExecutableFile(p.c_str())) << "'" << p << "'";
    EXPECT_FALSE(plat::IsExecutableFile(nullptr));
}

}  // namespace
