// The overview of a newly made 60-minute stereo file on a loaded machine: one busy process per
// processor the bench may use runs beside it while the graphic-data thread computes the
// overview; the time to its first redraw post against the CPU time the process used meanwhile.
// Limit, checked in the run: the first picture within twice that CPU time. Arguments: minutes
// (60). One run (the page cache starts cold). The graphic-data thread's own scheduler figures
// split its wall time into running, waiting for a processor and blocked, which tells a starved
// thread from one that waits on something of ours.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchWaveProject.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineMessages.h"
#include "engine/render/GraphicData.h"

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Busy children, one per processor of this process's set; they end with the bench.
std::vector<pid_t> LoadTheMachine() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    std::vector<pid_t> children;
    for (int i = 0; i < cpus; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile uint64_t x = 0;
            for (;;) x = x + 1;
        }
        if (pid > 0) children.push_back(pid);
    }
    return children;
}

// The thread's seconds on a processor and waiting on a run queue (/proc schedstat), by its name.
struct Sched {
    double run = 0, queued = 0;
    bool found = false;
};
Sched ThreadSched(const char* name) {
    Sched s;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long run = 0, queued = 0;
        if (stat >> run >> queued) s = {double(run) * 1e-9, double(queued) * 1e-9, true};
    }
    return s;
}

ProjektInfo* g_Redrawn = nullptr;

// Drains the engine's messages; true once the project's redraw came.
bool RedrawPosted(ProjektInfo* pi) {
    g_Redrawn = nullptr;
    EngineMessageSink sink;
    sink.RedrawProject = [](ProjektInfo* p) { g_Redrawn = g_Redrawn ? g_Redrawn : p; };
    DrainEngineMessages(sink);
    return g_Redrawn == pi;
}

} // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string dir = StartBenchEngine("kor_overview_bench");
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 1, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    SampleInfo* si = FirstTrack(pi);
    // The making requested an overview of the silent file: that pass goes first.
    WaitGraphicDataIdle();
    (void)RedrawPosted(pi);
    FreeAllPagesForProjekt(pi);
    const std::vector<pid_t> load = LoadTheMachine();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    RequestTrackGraphicData(si);
    // The idle thread may have ended meanwhile; the request then started a new one.
    const Sched s0 = ThreadSched("graphic data");
    bool drawn = false;
    // Looked at every 5 ms, as the frame's housekeeping would (a fraction of the figure).
    while (!(drawn = RedrawPosted(pi)) && GraphicDataThreadRunning()) usleep(5000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const Sched s1 = ThreadSched("graphic data");
    for (pid_t c : load) kill(c, SIGKILL);
    for (pid_t c : load) waitpid(c, nullptr, 0);
    EndGraphicDataThread();
    std::filesystem::remove_all(dir);
    const bool ok = drawn && wall <= 2 * cpu;
    std::printf("overview of %d min beside %zu busy processes: first picture after %.2f s, CPU %.2f s "
                "(limit twice the CPU time): %s\n",
                minutes, load.size(), wall, cpu, ok ? "ok" : drawn ? "OVER THE LIMIT" : "NO PICTURE");
    if (s0.found && s1.found) {
        const double run = s1.run - s0.run, queued = s1.queued - s0.queued;
        std::printf("graphic-data thread: running %.2f s, waiting for a processor %.2f s, blocked or idle %.2f s\n",
                    run, queued, std::max(0.0, wall - run - queued));
    }
    return ok ? 0 : 1;
}
