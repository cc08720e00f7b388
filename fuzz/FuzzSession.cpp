// Fuzz entry point of the session files: each input is loaded as a session from memory (its
// absolute names open one RAM project, other names fail), what it placed is written as a
// session again, and that file must load to the same windows and tool windows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "controls/services/AppService.h"
#include "platform/base/File.h"
#include "view/SessionFile.h"

namespace {

struct Placed {
    std::string name;
    ui::WINDOWPLACEMENT placement;
};

bool Same(const ui::WINDOWPLACEMENT& a, const ui::WINDOWPLACEMENT& b) {
    return a.showCmd == b.showCmd && a.ptMinPosition.x == b.ptMinPosition.x && a.ptMinPosition.y == b.ptMinPosition.y &&
           a.ptMaxPosition.x == b.ptMaxPosition.x && a.ptMaxPosition.y == b.ptMaxPosition.y &&
           a.rcNormalPosition.left == b.rcNormalPosition.left && a.rcNormalPosition.top == b.rcNormalPosition.top &&
           a.rcNormalPosition.right == b.rcNormalPosition.right &&
           a.rcNormalPosition.bottom == b.rcNormalPosition.bottom;
}

// What a load did to the program's windows.
struct Outcome {
    bool hasMain = false;
    ui::WINDOWPLACEMENT main{};
    std::vector<Placed> windows;
    RECT tools[3]{};
    bool open[3]{};
    uint32_t flags = 0;
};

// The second load against the first: a main window the input did not place is written as a
// plain one, and names with a quote are left out by the writer.
bool LoadsAsPlaced(const Outcome& got, const Outcome& placed) {
    ui::WINDOWPLACEMENT main = placed.main;
    if (!placed.hasMain) {
        main = ui::WINDOWPLACEMENT{};
        main.showCmd = 1;
    }
    if (!got.hasMain || !Same(got.main, main) || got.flags != placed.flags) return false;
    size_t i = 0;
    for (const Placed& p : placed.windows) {
        if (p.name.find('"') != std::string::npos) continue;
        if (i == got.windows.size() || got.windows[i].name != p.name || !Same(got.windows[i].placement, p.placement))
            return false;
        ++i;
    }
    if (i != got.windows.size()) return false;
    for (int w = 0; w < 3; ++w)
        if (got.open[w] != placed.open[w] || std::memcmp(&got.tools[w], &placed.tools[w], sizeof(RECT)) != 0) return false;
    return true;
}

struct FuzzState {
    ProjektInfo* project = nullptr;
    // What the input's load placed, which the writer reads back, and what the written file's
    // load placed; `now` is the one the loads fill. Records, not copies: each copy of the
    // window list was a block per window.
    Outcome placed, reloaded;
    Outcome* now = &placed;
    std::string lastName;
    const std::string inputPath = std::string(fuzz::kFolder) + "input.kor";
    const std::string againPath = std::string(fuzz::kFolder) + "again.kor";
    FuzzState() {
        fuzz::SetUpProcess();
        project = fuzz::MakeProjekt("session.RAP", kProjektWave, 2, 1000);
        SessionCalls.OpenFile = [](const char* path) -> ProjektInfo* {
            if (path[0] != '/') return nullptr;
            Instance()->lastName = path;
            return Instance()->project;
        };
        SessionCalls.PlaceMainWindow = [](const ui::WINDOWPLACEMENT& p, int32_t) {
            Instance()->now->hasMain = true;
            Instance()->now->main = p;
        };
        SessionCalls.HasChildFrame = [](ProjektInfo*) -> int32_t { return 1; };
        SessionCalls.PlaceProjectWindow = [](ProjektInfo*, const ui::WINDOWPLACEMENT& p) {
            Instance()->now->windows.push_back({Instance()->lastName, p});
        };
        svc::app::Patch().IsToolWindowOpen = [](int32_t w) -> int32_t { return Instance()->now->open[w]; };
        svc::app::Patch().OpenToolWindow = [](int32_t w, int32_t open) { Instance()->now->open[w] = open != 0; };
        svc::app::Patch().GetToolWindowRect = [](int32_t w) { return Instance()->now->tools[w]; };
        svc::app::Patch().SetToolWindowRect = [](int32_t w, const RECT& r) { Instance()->now->tools[w] = r; };
        svc::app::Patch().GetSettingsFlags = []() { return Instance()->now->flags; };
        svc::app::Patch().SetSettingsFlags = [](uint32_t f) { Instance()->now->flags = f; };
        SessionCalls.GetMainPlacement = [](ui::WINDOWPLACEMENT* p) -> int32_t {
            if (Instance()->now->hasMain) *p = Instance()->now->main;
            return Instance()->now->hasMain;
        };
        SessionCalls.GetProjectWindow = [](int32_t i, std::string* path, ui::WINDOWPLACEMENT* p) -> int32_t {
            const std::vector<Placed>& w = Instance()->now->windows;
            if (i < 0 || size_t(i) >= w.size()) return 0;
            *path = w[size_t(i)].name;
            *p = w[size_t(i)].placement;
            return 1;
        };
    }
    static FuzzState* Instance() {
        static FuzzState state;
        return &state;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (!s.project) return 0;
    const char* path = s.inputPath.c_str();
    const char* again = s.againPath.c_str();
    plat::PutMemoryFile(path, data, size);
    // The load command reads the window list with both of the start-up's passes at once
    // (files opened, main window placed), then the tool windows' keys.
    s.now = &s.placed;
    LoadSessionCommand(path);

    // The writer keeps what the reader placed: the written file loads to the same state.
    if (!WriteSessionFile(again)) std::abort();
    s.now = &s.reloaded;
    LoadSessionCommand(again);
    if (!LoadsAsPlaced(s.reloaded, s.placed)) std::abort();
    // What the input placed goes with it: an input that keeps memory past its end is run again
    // by the fuzzer's leak check.
    s.placed = Outcome{};
    s.reloaded = Outcome{};
    s.now = &s.placed;
    std::string().swap(s.lastName);
    fuzz::CloseProjectsExcept({s.project});
    fuzz::ForgetSettingsFiles({path, again});
    return 0;
}
