// The crash guard: child processes fault in guarded and unguarded threads; the test reads the
// report they leave in "Crash.log".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/services/EngineService.h"
#include "core/CrashGuard.h"
#include "core/ResourceStrings.h"
#include "core/services/DialogsService.h"
#include "core/services/SettingsService.h"
#include "resources/StringTable.h"
#include "support/TempFolders.h"

namespace {

// A file that cannot be opened reads as an empty string; RunChild relies on that to tell that no
// offer was made.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Filled by the parent before the fork, so the child inherits the finished path and MarkOffer has
// nothing to build inside the signal handler.
char g_marker[512];

// Async-signal-safe: leaves a file that says the offer ran.
void MarkOffer(const char* text, int32_t role) {
    const int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    // The role becomes the first byte of the marker, one character, so only roles 0 to 9 come out
    // as a digit.
    const char r = char('0' + role);
    (void)!write(fd, &r, 1);
    (void)!write(fd, text, strlen(text));
    close(fd);
}

// The order of a second fault during the offer, by events: every guarded fault closes the
// audio driver first, so the offer waits until the second thread has got that far.
std::atomic<int> g_offersRunning{0}, g_driverCloses{0};

// Stands in for the engine's driver close in the child of the second-fault test; the count lives
// in that child's memory and the parent's copy stays 0.
void CountDriverClose() { g_driverCloses.fetch_add(1); }

// Polls with nanosleep, which may run inside the handler; a bound, not a wait.
bool WaitInHandler(const std::atomic<int>& value, int atLeast) {
    // At most 30000 rounds of one millisecond, so a missing event ends the wait after about half a
    // minute instead of hanging the run.
    for (int i = 0; i < 30000 && value.load() < atLeast; ++i) {
        const timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    return value.load() >= atLeast;
}

// Raising g_offersRunning after the marker is written lets the test body start its second thread.
// The offer then holds the first handler open until both faults have closed the driver.
void OfferUntilTheSecondFault(const char* text, int32_t role) {
    MarkOffer(text, role);
    g_offersRunning.fetch_add(1);
    if (!WaitInHandler(g_driverCloses, 2)) _exit(4);  // no second fault came
}

// The faults below are the point: the undefined-behaviour checker must not stop them first.
#define KOR_FAULTS_ON_PURPOSE __attribute__((no_sanitize("undefined")))

// The store goes through a pointer to volatile, so the compiler must keep it and the offer really
// faults while the first fault is being handled.
KOR_FAULTS_ON_PURPOSE void FaultingOffer(const char*, int32_t) {
    volatile int* p = nullptr;
    *p = 2;
}

volatile int* g_null = nullptr;
volatile int g_zero = 0;

KOR_FAULTS_ON_PURPOSE void Segv() { *g_null = 1; }
// The divisor is volatile and read at run time, so the division by zero cannot be folded away; the
// integer division raises SIGFPE.
KOR_FAULTS_ON_PURPOSE void Fpe() { g_zero = 10 / g_zero; }

struct Child {
    // The raw word from waitpid, to be taken apart with WIFEXITED, WIFSIGNALED and their
    // companions before it is compared.
    int status = 0;
    std::string log;
    bool offered = false;
    std::string offerText;
};

// Runs body in a child process with the guard installed and its log in a fresh folder.
template <class F>
Child RunChild(F body, void (*offer)(const char*, int32_t) = MarkOffer) {
    std::string tmplPath = kortest::TempTemplate("kor_crash_XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer
    // rather than a literal.
    char* tmpl = tmplPath.data();
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    std::snprintf(g_marker, sizeof g_marker, "%soffer", dir.c_str());
    // Everything the child patches, sets or breaks stays in its copy of the process, so no test
    // has to undo it.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KORAVANT_CONFIG_DIR", dir.c_str(), 1);
        svc::settings::Patch().LoadResString = [](int32_t id) { return FindResourceString(uint32_t(id)); };
        InstallCrashGuard();
        svc::dialogs::Patch().OfferSaveProjects = offer;
        body();
        // Reached only when body returns without a fatal fault. Status 0 then fails the checks for
        // 255, and _exit keeps the child from running the test program's own exit work.
        _exit(0);
    }
    Child c;
    // The log and the marker are read only after the child has ended, so neither can still be
    // growing.
    waitpid(pid, &c.status, 0);
    c.log = ReadFile(dir + "Crash.log");
    const std::string marker = ReadFile(g_marker);
    c.offered = !marker.empty();
    c.offerText = marker;
    return c;
}

TEST(CrashGuardTest, FaultInAGuardedThreadLeavesTheReportAndEndsAfterTheOffer) {
    const Child c = RunChild([] {
        std::thread t([] {
            EnterCrashGuard(kCrashRolePlayback);
            Segv();
        });
        // The main thread blocks here while the other one faults, so the child cannot reach
        // _exit(0) before the handler is done.
        t.join();
    });
    ASSERT_TRUE(WIFEXITED(c.status));
    EXPECT_EQ(WEXITSTATUS(c.status), 255);
    const std::string& log = c.log;
    EXPECT_NE(log.find("\r\n\r\n" + std::string(70, '-') + "\r\nKoravant   "), std::string::npos);
    EXPECT_NE(log.find("Failure in module \"app_tests\" at address 0x"), std::string::npos) << log;
    EXPECT_NE(log.find("\"SIGSEGV, address not mapped\"\r\n\r\nPlease send the file \"Crash.log\""), std::string::npos);
    // Segv writes through a null pointer, hence sixteen zero digits.
    EXPECT_NE(log.find("Fault address: 0x0000000000000000"), std::string::npos);
    EXPECT_NE(log.find("Playback Thread   (ThreadID: "), std::string::npos);
    EXPECT_NE(log.find("  rip="), std::string::npos);
    EXPECT_NE(log.find(" > "), std::string::npos) << "code bytes at the instruction pointer";
    EXPECT_NE(log.find("/app_tests\t"), std::string::npos) << "the program heads the module list";
    EXPECT_NE(log.find("libc.so"), std::string::npos);
    EXPECT_NE(log.find("Free Virtual Memory: "), std::string::npos);
    EXPECT_NE(log.find(" Call stack:\r\n"), std::string::npos);
    EXPECT_NE(log.find("  app_tests+0x"), std::string::npos) << "frames carry module and offset";
    // Each CR LF holds exactly one LF, so equal counts mean that no bare LF is left.
    EXPECT_EQ(Count(log, "\n") , Count(log, "\r\n")) << "every line ends in CR LF";
    ASSERT_TRUE(c.offered);
    EXPECT_EQ(c.offerText[0], char('0' + kCrashRolePlayback));
    EXPECT_NE(c.offerText.find("Failure in module"), std::string::npos);
}

TEST(CrashGuardTest, EachSignalIsNamed) {
    const struct {
        void (*body)();
        const char* name;
    } cases[] = {{Fpe, "SIGFPE, integer divide by zero"}, {[] { abort(); }, "SIGABRT, abort"},
                 {[] { raise(SIGBUS); }, "SIGBUS"}, {[] { raise(SIGILL); }, "SIGILL"}};
    for (const auto& k : cases) {
        void (*body)() = k.body;
        // Being static, the pointer is visible to the lambda without a capture, and the child
        // inherits the value set just before its fork.
        static void (*s_body)() = nullptr;
        s_body = body;
        const Child c = RunChild([] {
            EnterCrashGuard(kCrashRoleMain);
            s_body();
        });
        EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 255) << k.name;
        EXPECT_NE(c.log.find(k.name), std::string::npos) << k.name;
        EXPECT_NE(c.log.find("Main Thread   (ThreadID: "), std::string::npos) << k.name;
    }
}

TEST(CrashGuardTest, UnguardedThreadGetsAReportWithoutFailureTextAndTheDefaultAction) {
    const Child c = RunChild([] {
        std::thread t([] { Segv(); });
        t.join();
    });
    // Without EnterCrashGuard the process dies of the signal itself, where a guarded fault exits
    // with 255.
    ASSERT_TRUE(WIFSIGNALED(c.status));
    EXPECT_EQ(WTERMSIG(c.status), SIGSEGV);
    EXPECT_NE(c.log.find("Unknown Thread   (ThreadID: "), std::string::npos);
    EXPECT_EQ(c.log.find("Failure in module"), std::string::npos);
    EXPECT_EQ(c.log.find("Call stack"), std::string::npos);
    EXPECT_NE(c.log.find("Free Virtual Memory: "), std::string::npos);
    EXPECT_FALSE(c.offered);
}

TEST(CrashGuardTest, SecondFaultWhileTheOfferRunsWritesNoSecondReport) {
    const Child c = RunChild(
        [] {
            svc::engine::Patch().CloseAudioDriver = CountDriverClose;
            std::thread a([] {
                EnterCrashGuard(kCrashRoleCache);
                Segv();
            });
            // The second thread starts only once the first one's offer is running; exit code 3
            // tells that this never happened.
            if (!WaitInHandler(g_offersRunning, 1)) _exit(3);
            std::thread b([] {
                EnterCrashGuard(kCrashRolePlayback);
                Segv();
            });
            a.join();
            b.join();
        },
        OfferUntilTheSecondFault);
    // 255 also rules out the codes 3 and 4 of the two waits that ran out, and the 0 of a body that
    // returned.
    EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 255);
    EXPECT_EQ(Count(c.log, "Failure in module"), 1u);
    EXPECT_NE(c.log.find("Cache Thread"), std::string::npos);
}

TEST(CrashGuardTest, FaultInsideTheOfferEndsTheProcess) {
    const Child c = RunChild(
        [] {
            EnterCrashGuard(kCrashRoleMain);
            Segv();
        },
        FaultingOffer);
    EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 255);
    // Two faults happen, the second inside the offer, yet only the first leaves failure text.
    EXPECT_EQ(Count(c.log, "Failure in module"), 1u);
}

TEST(CrashGuardTest, FileChecksum) {
    std::string tmplPath = kortest::TempTemplate("kor_sum_XXXXXX");
    char* tmpl = tmplPath.data();
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    const struct {
        // The length is given explicitly where the bytes are zeros, which a plain C string would
        // end at.
        std::string bytes;
        uint32_t sum;
    } cases[] = {{std::string("\x01\x02\x03", 3), 9}, {std::string(257, '\0'), 32896}, {std::string(), 0}};
    for (const auto& k : cases) {
        const std::string path = dir + "f";
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the checksum opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << k.bytes;
        EXPECT_EQ(CrashFileChecksum(path.c_str()), k.sum) << k.bytes.size();
    }
    // A missing file gives the same 0 as an empty one.
    EXPECT_EQ(CrashFileChecksum((dir + "missing").c_str()), 0u);
}

}  // namespace
