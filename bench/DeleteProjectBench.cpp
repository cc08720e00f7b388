// "Delete project" filling its list for a VIP that uses 500 sample files in its own folder (the
// source list read, each file looked up, sized and listed), on the offscreen display. Each
// iteration switches between two such VIPs, so every one is a full fill. Limit, checked in the
// same run: under 100 ms a fill (the slowest one counts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/services/AppService.h"
#include "core/GlobalInfo.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kFiles = 500;
constexpr double kLimitMs = 100.0;

std::string g_folder;
std::vector<std::string> g_vips;

void PutLe(std::string& s, uint32_t v) {
    // Lowest byte first: 436 gives B4 01 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
std::string Chunk(const char* id, const std::string& data) {
    std::string c(id, 4);
    PutLe(c, uint32_t(data.size()));
    // Data of odd size gets a zero byte after it that the size field does not count, so the next
    // chunk starts on an even offset.
    return c + data + (data.size() & 1 ? std::string(1, '\0') : std::string());
}
void Write(const std::string& path, const std::string& data) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

void InitOnce() {
    // The library may call the benchmark several times while it settles the iteration count, but
    // the application and the files are made once.
    static bool done = false;
    if (done) return;
    done = true;
    g_folder = plat::TempFolder() + "korbench-delete/";
    plat::CreateFolders(g_folder.c_str());
    setenv("KORAVANT_CONFIG_DIR", g_folder.c_str(), 1);
    // The last argument 0 keeps a platform already set in the environment. This has to come before
    // the application is made.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "delete_project_bench";
    static char* argv[] = {name, nullptr};
    // Never deleted, so its destructor does not run from the exit handlers; argc and argv are
    // static to live as long.
    static ui::Application* app = new ui::Application(argc, argv);
    (void)app;
    if (!Global) CreateGlobalInfo();
    // 500 small WAVE files and two VIPs naming all of them.
    std::string wave = "RIFF";
    PutLe(wave, 36 + 400);
    wave += "WAVEfmt ";
    PutLe(wave, 16);
    // The length 16 is given because the string holds zero bytes, at which the constructor would
    // otherwise stop.
    wave += std::string("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16) + "data";
    PutLe(wave, 400);
    wave += std::string(400, '\0');
    std::string files;
    for (int i = 0; i < kFiles; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "take%03d.wav", i);
        Write(g_folder + file, wave);
        std::string r(520, '\0');
        // The folder takes at most 129 of the first 130 bytes, so a zero ends it before the file
        // name at 130.
        std::memcpy(&r[0], g_folder.data(), std::min<size_t>(g_folder.size(), 129));
        std::memcpy(&r[130], file, std::strlen(file));
        files += Chunk("file", r);
    }
    // Each file chunk is 8 + 520 = 528 bytes, so 500 make 264000; with 88 for SVIP, 12 for the
    // LIST header and its type and 4 for TOLM the RIFF size is 264104.
    const std::string vip = Chunk("RIFF", "TOLM" + Chunk("SVIP", std::string(80, '\0')) + Chunk("LIST", "phys" + files));
    for (const char* v : {"a.VIP", "b.VIP"}) {
        g_vips.push_back(g_folder + v);
        Write(g_vips.back(), vip);
    }
    svc::app::Patch().GetRecentFilePath = [](int32_t index, char* path, int32_t size) {
        // An index past the two VIPs returns 0 and leaves path untouched.
        if (index < 0 || size_t(index) >= g_vips.size()) return 0;
        std::snprintf(path, size_t(size), "%s", g_vips[size_t(index)].c_str());
        return 1;
    };
}

void BM_DeleteDialogFill(benchmark::State& state) {
    InitOnce();
    double slowest = 0;
    int rows = 0;
    // Registered before the dialog is run, because the timed loop runs inside this callback while
    // RunDeleteProjectDialog is still busy.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        HWND combo = ui::GetDlgItem(dlg, kDpProject);
        int next = 1;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            ui::test::SelectItem(combo, next);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, ms);
            // Gives rows 1, 0, 1 and so on, so no selection repeats the one before it.
            next ^= 1;
        }
        // Read while the dialog is still open; the IDOK sent next is there to end it.
        rows = ui::ListView_GetItemCount(ui::GetDlgItem(dlg, kDpFileList));
        ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    RunDeleteProjectDialog(nullptr);
    // The callback refers to locals of this function, so it must not stay registered after the
    // return.
    ui::test::OnNextModalDialog(nullptr);
    state.counters["rows"] = rows;
    state.counters["slowest_ms"] = slowest;
    // rows stays 0 when the callback never ran, so that case is reported here too.
    if (rows != kFiles) state.SkipWithError("the list does not hold every file");
    else if (slowest >= kLimitMs) state.SkipWithError(("a fill took " + std::to_string(slowest) + " ms").c_str());
}
BENCHMARK(BM_DeleteDialogFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
