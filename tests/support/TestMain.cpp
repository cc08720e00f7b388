// The test programs' main. Run by hand, a program runs its cases in one process, as GoogleTest
// does. With --kor_each_case_apart (how ctest runs them) every selected case runs in a child
// forked from this process before any case started: each case still sees the program's state
// as it is at start-up, but the start-up (loading, the sanitizers' set-up of a large program)
// is paid once per ctest entry instead of once per case.
#include <gtest/gtest.h>

#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "TempFolders.h"
#include "TestPaths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The ELF thread-local storage ABI: the start of a module's block for the calling thread.
struct TlsIndex {
    unsigned long module;
    unsigned long offset;
};
extern "C" void* __tls_get_addr(TlsIndex*);

// Linked only where the program uses the transforms: a weak reference pulls nothing in.
namespace plat::dsp {
void InitFft(bool measure) __attribute__((weak));
}

namespace {

constexpr const char* kApartFlag = "--kor_each_case_apart";
// A case that hangs fails after this long instead of holding its whole entry.
constexpr unsigned kCaseTimeoutSeconds = 120;

// GoogleTest's pattern language: '*' and '?' wildcards, ':' between patterns.
bool GlobMatches(const char* pattern, const char* patternEnd, const char* name) {
    if (pattern == patternEnd) return *name == '\0';
    if (*pattern == '*')
        return GlobMatches(pattern + 1, patternEnd, name) || (*name && GlobMatches(pattern, patternEnd, name + 1));
    if (*name == '\0') return false;
    return (*pattern == '?' || *pattern == *name) && GlobMatches(pattern + 1, patternEnd, name + 1);
}

bool AnyPatternMatches(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(':', start);
        if (end == std::string::npos) end = patterns.size();
        if (end > start && GlobMatches(patterns.data() + start, patterns.data() + end, name.c_str())) return true;
        start = end + 1;
    }
    return false;
}

bool FilterSelects(const std::string& filter, const std::string& name) {
    size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    if (positive.empty()) positive = "*";
    if (!AnyPatternMatches(positive, name)) return false;
    return dash == std::string::npos || !AnyPatternMatches(filter.substr(dash + 1), name);
}

std::vector<std::string> SelectedCases() {
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
    std::vector<std::string> names;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            std::string name = std::string(info.test_suite_name()) + "." + info.name();
            bool disabled = std::strncmp(info.test_suite_name(), "DISABLED_", 9) == 0 ||
                            std::strncmp(info.name(), "DISABLED_", 9) == 0;
            if ((!disabled || disabledToo) && FilterSelects(filter, name)) names.push_back(std::move(name));
        }
    }
    return names;
}

// The leak checker finds a forked child's main thread under another thread id than the one it
// registered, so it would not read that thread's thread-local variables: they become roots of
// their own, as they are in a process of its own. The checker reads the process's memory map
// twice for every root region, so blocks that lie together (the modules loaded at start, whose
// blocks share one allocation) go in as one region: registered one by one, the 19 regions made
// the leak check most of a short case's time.
void KeepMainThreadLocalsAsRoots() {
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::pair<uintptr_t, uintptr_t>> blocks;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_tls_modid == 0) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_TLS || ph.p_memsz == 0) continue;
                TlsIndex index{info->dlpi_tls_modid, 0};
                const auto begin = reinterpret_cast<uintptr_t>(__tls_get_addr(&index));
                static_cast<std::vector<std::pair<uintptr_t, uintptr_t>>*>(out)->push_back({begin, begin + ph.p_memsz});
            }
            return 0;
        },
        &blocks);
    std::sort(blocks.begin(), blocks.end());
    // Only alignment padding lies between two blocks of one allocation.
    constexpr uintptr_t kPadding = 4096;
    for (size_t i = 0; i < blocks.size();) {
        uintptr_t end = blocks[i].second;
        size_t j = i + 1;
        for (; j < blocks.size() && blocks[j].first <= end + kPadding; ++j) end = std::max(end, blocks[j].second);
        __lsan_register_root_region(reinterpret_cast<void*>(blocks[i].first), end - blocks[i].first);
        i = j;
    }
#endif
}

// A case apart that passes says nothing: an entry's output is then its failures alone, which a
// log cut to its start and end still shows.
class FailurePrinter : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& r) override {
        if (!r.failed()) return;
        std::printf("%s:%d: Failure\n%s\n", r.file_name() ? r.file_name() : "unknown file", r.line_number(),
                    r.message());
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        if (!info.result()->Failed()) return;
        std::printf("[  FAILED  ] %s.%s (%lld ms)\n", info.test_suite_name(), info.name(),
                    static_cast<long long>(info.result()->elapsed_time()));
    }
};

void PrintOnlyFailures() {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailurePrinter);
}

int RunEachCaseApart() {
    std::vector<std::string> failed;
    const std::vector<std::string> cases = SelectedCases();
    for (const std::string& name : cases) {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            GTEST_FLAG_SET(filter, name);
            PrintOnlyFailures();
            KeepMainThreadLocalsAsRoots();
            alarm(kCaseTimeoutSeconds);
            const int result = RUN_ALL_TESTS();
            std::fflush(nullptr);
            kortest::RemoveOwnTempFolders();
            // The leak check a process of its own makes at exit, then an exit without the
            // sanitizers' tear-down of every global, which cost more than most cases.
#if defined(__SANITIZE_ADDRESS__)
            __lsan_do_leak_check();
#endif
            _exit(result);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
        if (WIFSIGNALED(status))
            std::printf("[  APART   ] %s ended by signal %d%s\n", name.c_str(), WTERMSIG(status),
                        WTERMSIG(status) == SIGALRM ? " (timed out)" : "");
        else
            std::printf("[  APART   ] %s exited with %d\n", name.c_str(), WEXITSTATUS(status));
        failed.push_back(name);
    }
    std::printf("[  APART   ] %zu cases, each in a process of its own; %zu failed\n", cases.size(), failed.size());
    for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
    return (failed.empty() && !cases.empty()) ? 0 : 1;
}

// Everything a run leaves in the temporary folder and the settings folder (error log,
// settings files of code that runs outside a fixture) goes into one folder of the run's own,
// removed at its end: the user's settings stay untouched and a day of runs leaves nothing.
std::string MakeRunFolder() {
    std::string templ = kortest::TempTemplate("kortest-XXXXXX");
    if (!mkdtemp(templ.data())) return std::string();
    chmod(templ.c_str(), 0755);  // cases that give up root reach their files through it
    setenv("TMPDIR", templ.c_str(), 1);
    const std::string config = templ + "/config/";
    if (!std::getenv("KORAVANT_CONFIG_DIR")) setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
    // Program cases find partners only among themselves, never in the user's session.
    const std::string runtime = templ + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("KORAVANT_RUNTIME_DIR", runtime.c_str(), 1);
    // The fixtures sox makes are the same on every run: its dither's random numbers moved
    // measured figures from run to run.
    setenv("SOX_OPTS", "-R", 0);
    return templ;
}

}  // namespace

int main(int argc, char** argv) {
    bool apart = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kApartFlag) == 0) apart = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    testing::InitGoogleTest(&argc, argv);
    // Test programs plan their transforms by estimate: measuring every size when a case first
    // makes a project was half of an ordinary case's time, and the results differ only in
    // rounding. A listing (the build's, for the ctest entries) plans nothing.
    if (plat::dsp::InitFft && !GTEST_FLAG_GET(list_tests)) plat::dsp::InitFft(false);
    const std::string runFolder = GTEST_FLAG_GET(list_tests) ? std::string() : MakeRunFolder();
    // One process finds the LV2 plug-ins once, for every case it runs: all of them, as a case of
    // its own adds them where it plays an installed one.
    if (!apart) kortest::UseInstalledLv2Plugins();
    const int result = !apart || GTEST_FLAG_GET(list_tests) ? RUN_ALL_TESTS() : RunEachCaseApart();
    kortest::RemoveOwnTempFolders();
    if (!runFolder.empty()) kortest::RemoveTree(runFolder);
    return result;
}
