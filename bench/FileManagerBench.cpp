// The file manager on large folders, in the same run as its peers:
// - list: the file manager window (offscreen, open on the parent) goes to a folder of 100,000
//   files and 100 folders: the tree's entry expanded and the list filled with every name,
//   against a plain readdir loop over the same folder (target: within 3 times its time);
//   "stats" adds the time until the pass behind has every size and date.
// - copy: the links bench's mixed folder (1 GB by default) copied by the file manager's copy
//   engine against `cp -r --reflink=never` (target: at least 0.9 of its rate).
// Call: filemanager_bench [files] [copy MB] (100000 and 1024; a copy size of 0 skips the copy).
#include <dirent.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "MixedFolder.h"
#include "filemanager/ui/FileManagerFrame.h"
#include "platform/base/FileCopy.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void MakeListFolder(const fs::path& root, int files) {
    fs::create_directories(root);
    for (int i = 0; i < 100; ++i) fs::create_directories(root / ("folder" + std::to_string(i)));
    for (int i = 0; i < files; ++i) std::ofstream(root / ("take" + std::to_string(i) + ".wav")) << i;
}

size_t ReaddirLoop(const std::string& folder) {
    size_t n = 0;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return 0;
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// The window, open on the folder's parent, goes to the folder: until the tree shows its folders
// and the list every entry; then until the sizes and dates are in. Seconds of both; negative
// when it failed. The tree closes the folder again after, so that the next run lists it anew.
std::pair<double, double> ListInWindow(fm::CFileManagerFrame* frame, const std::string& folder, int rows) {
    const std::string parent = folder.substr(0, folder.rfind('/'));
    HWND tree = frame->TreeView()->Tree();
    HWND list = frame->ListView()->List();
    const auto t0 = Clock::now();
    frame->TreeView()->Navigate(fm::xAppPath(folder, fm::kThisComputer));
    const ui::HTREEITEM entry = ui::TreeView_GetSelection(tree);
    ui::TreeView_Expand(tree, entry, ui::TVE_EXPAND);
    while (ui::ListView_GetItemCount(list) < rows) ui::PumpPendingMessages();
    // The first screen's texts drawn.
    ui::ListView_GetItemText(list, 0, 0);
    const double listed = Since(t0);
    // The pass behind runs below the ui's priority: an idle ui, not one spinning here.
    while (!frame->ListView()->StatsComplete()) {
        ui::PumpPendingMessages();
        usleep(500);
    }
    const double statted = Since(t0);
    frame->TreeView()->Navigate(fm::xAppPath(parent, fm::kThisComputer));
    ui::TreeView_Expand(tree, entry, ui::TVE_COLLAPSE);
    for (int i = 0; i < 4; ++i) ui::PumpPendingMessages();
    return {listed, statted};
}

double RunCp(const std::string& from, const std::string& to) {
    const auto t0 = Clock::now();
    std::vector<std::string> args{"cp", "-r", "--reflink=never", from, to};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Since(t0) : -1;
}

double RunEngine(const std::string& from, const std::string& to) {
    const auto t0 = Clock::now();
    std::string failed;
    if (plat::CopyEntry(from, to, plat::CopyCallbacks{}, &failed) != 0) {
        std::fprintf(stderr, "copy failed at %s\n", failed.c_str());
        return -1;
    }
    return Since(t0);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const uint64_t copyMb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    char tmpl[] = "/tmp/kor_fm_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const fs::path root = tmpl;
    const fs::path big = root / "big";
    MakeListFolder(big, files);
    const int rows = files + 100;
    std::vector<double> plain, listed, statted;
    fm::CFileManagerFrame* frame = fm::CFileManagerFrame::Open(root.string());
    if (frame == nullptr) return 1;
    ReaddirLoop(big.string());  // warm
    ListInWindow(frame, big.string(), rows);
    for (int run = 0; run < 5; ++run) {
        auto t0 = Clock::now();
        if (ReaddirLoop(big.string()) != size_t(rows)) return 1;
        plain.push_back(Since(t0));
        const auto [l, s] = ListInWindow(frame, big.string(), rows);
        if (l < 0) return 1;
        listed.push_back(l);
        statted.push_back(s);
    }
    const double p = Median(plain), l = Median(listed), s = Median(statted);
    std::printf("list %d entries: readdir %.1f ms, window listed %.1f ms (%.2fx, target <= 3), stats in %.1f ms (%.2fx)\n",
                rows, p * 1e3, l * 1e3, l / p, s * 1e3, s / p);
    ui::DestroyWindow(frame->Handle());
    for (int i = 0; i < 4; ++i) ui::PumpPendingMessages();
    fs::remove_all(big);
    int failed = l / p > 3 ? 1 : 0;
    if (copyMb > 0) {
        const fs::path src = root / "src";
        const uint64_t bytes = kbench::MakeMixedFolder(src, copyMb);
        std::vector<double> cps, ours;
        for (int run = 0; run < 4; ++run) {
            // In turn first: the one after writes while the other's pages still go to the disk.
            double c = 0, e = 0;
            if (run % 2 == 0) {
                c = RunCp(src.string(), (root / "cp").string());
                e = RunEngine(src.string(), (root / "ours").string());
            } else {
                e = RunEngine(src.string(), (root / "ours").string());
                c = RunCp(src.string(), (root / "cp").string());
            }
            fs::remove_all(root / "cp");
            fs::remove_all(root / "ours");
            if (c < 0 || e < 0) return 1;
            cps.push_back(c);
            ours.push_back(e);
        }
        const double c = Median(cps), e = Median(ours);
        std::printf("copy %.0f MB: cp -r --reflink=never %.2f s (%.0f MB/s), engine %.2f s (%.0f MB/s): %.2f of cp (target >= 0.9)\n",
                    double(bytes) / 1048576.0, c, double(bytes) / 1048576.0 / c, e, double(bytes) / 1048576.0 / e, c / e);
        if (c / e < 0.9) failed = 1;
    }
    fs::remove_all(root);
    return failed;
}
