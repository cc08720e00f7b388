// The program's wiring after the real start-up: every entry of a service whose provider is
// built holds its provider. A slot whose provider exists but is not installed is a bug that
// only this test sees (the neutral answers hide it everywhere else).
//
// The list of entries: the one scripts/gen-seams.py generates at build time (KOR_SEAM_LIST),
// with built or waiting computed from the wiring and the waiting entries whose provider the
// program links; without it the service headers are read here for their shape only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "controls/MessageBoxes.h"
#include "controls/services/AppService.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/services/Service.h"
#include "platform/base/Ini.h"
#include "platform/ui/TestDialog.h"
#include "support/TestPaths.h"

#ifdef KOR_SEAM_LIST
#define SEAM_INCLUDES
#include KOR_SEAM_LIST
#undef SEAM_INCLUDES
#endif

using apptest::AppFixture;

namespace {

#ifndef KOR_SEAM_LIST
struct Entry {
    std::string name;
    bool built;
};
struct ServiceShape {
    std::string ns, header;
    bool built = false;
    std::vector<Entry> entries;
};

const svc::ServiceRecord* RecordOf(const std::string& ns) {
    for (const svc::ServiceRecord* r = svc::FirstService(); r; r = r->next)
        if (ns == r->name) return r;
    return nullptr;
}

// One service header: the entries of its table in order and KOR_SERVICE(Type, ns). Built or
// waiting is the script's to compute; here only the shape is checked.
ServiceShape ReadShape(const std::filesystem::path& path) {
    std::ifstream in(path);
    ServiceShape s;
    s.header = path.filename().string();
    static const std::regex entry(R"(\(\*(\w+)\)\s*\()");
    static const std::regex service(R"(^KOR_SERVICE\((\w+),\s*(\w+)\))");
    bool inTable = false;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.rfind("struct ", 0) == 0 && line.find('{') != std::string::npos) inTable = true;
        if (inTable && line.rfind("};", 0) == 0) inTable = false;
        const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (inTable && trimmed.rfind("//", 0) != 0 && std::regex_search(line, m, entry)) s.entries.push_back({m[1], false});
        if (std::regex_search(line, m, service)) s.ns = m[2];
    }
    return s;
}

std::vector<ServiceShape> ReadShapes() {
    std::vector<ServiceShape> out;
    for (const char* dir : {"core/services", "controls/services"}) {
        const std::filesystem::path folder = std::filesystem::path(kortest::SourceDir()) / dir;
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            const std::string name = f.path().filename().string();
            if (name.size() > 9 && name.compare(name.size() - 9, 9, "Service.h") == 0) out.push_back(ReadShape(f.path()));
        }
    }
    std::sort(out.begin(), out.end(), [](const ServiceShape& a, const ServiceShape& b) { return a.ns < b.ns; });
    return out;
}
#endif

// "ns.Entry" of every waiting entry whose provider the program links (gen-seams.py).
std::vector<std::string> ProvidableEntries() {
    std::vector<std::string> out;
#ifdef KOR_SEAM_LIST
#define SEAM_PROVIDABLE(ns, Entry, where) out.push_back(#ns "." #Entry ": " where);
#include KOR_SEAM_LIST
#undef SEAM_PROVIDABLE
#endif
    return out;
}

// "ns.Entry" of every built entry that holds nothing, and what does not match the registry.
std::vector<std::string> EmptyBuiltEntries() {
    std::vector<std::string> empty;
#ifdef KOR_SEAM_LIST
#define SEAM(ns, Type, Entry, built) \
    if (built && svc::ns::Provider().Entry == nullptr) empty.push_back(#ns "." #Entry);
#include KOR_SEAM_LIST
#undef SEAM
#else
    for (const ServiceShape& s : ReadShapes()) {
        const svc::ServiceRecord* r = RecordOf(s.ns);
        if (!r) {
            // Linked into the program as soon as anything calls it.
            if (s.built) empty.push_back(s.ns + ": not registered (" + s.header + ")");
            continue;
        }
        if (r->bytes != s.entries.size() * sizeof(void*)) {
            empty.push_back(s.ns + ": the header's entries do not match the table (" + s.header + ")");
            continue;
        }
        if (!s.built) continue;
        const auto* words = static_cast<void* const*>(r->table);
        for (size_t i = 0; i < s.entries.size(); ++i)
            if (s.entries[i].built && !words[i]) empty.push_back(s.ns + "." + s.entries[i].name);
    }
#endif
    return empty;
}

class WiringTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();  // the program's wiring, as main does it
        InstallAppWindowHooks();
        plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "1");  // no start dialog
        // The default flags but for the new project with its record dialog.
        plat::IniWriteString(ini_.c_str(), "Factors", "Flags", std::to_string(0x2410AC03 & ~0x2000).c_str());
        ui::test::OnNextModalDialog(nullptr);
        app_->m_Args = {"-e"};  // nothing opens
        ASSERT_TRUE(app_->InitInstance());
    }
    void TearDown() override {
        if (Global) app_->ExitInstance();
        LeaveCrashGuard();
        std::filesystem::remove_all(dir_);
    }
};

TEST_F(WiringTest, EveryBuiltEntryHoldsItsProviderAfterStartUp) {
    EXPECT_EQ(EmptyBuiltEntries(), std::vector<std::string>{});
#ifndef KOR_SEAM_LIST
    // The headers are the list: each registered service (test seams aside) has one.
    std::vector<std::string> headers;
    for (const ServiceShape& s : ReadShapes()) headers.push_back(s.ns);
    for (const svc::ServiceRecord* r = svc::FirstService(); r; r = r->next) {
        if (std::strncmp(r->name, "seam:", 5) == 0) continue;
        EXPECT_NE(std::find(headers.begin(), headers.end(), r->name), headers.end())
            << r->name << ": a service without a header of the service shape";
    }
#endif
}

// A provider built in a target the program links is installed (or called directly), never
// left behind a waiting entry's neutral answer.
TEST_F(WiringTest, NoWaitingEntryHasABuiltProvider) { EXPECT_EQ(ProvidableEntries(), std::vector<std::string>{}); }

TEST_F(WiringTest, AnEntryLeftEmptyIsNamed) {
    svc::app::Patch().SetStatusText = nullptr;
    const std::vector<std::string> empty = EmptyBuiltEntries();
    EXPECT_NE(std::find(empty.begin(), empty.end(), "app.SetStatusText"), empty.end());
}

// The message boxes are a stage of their own: the program's rest of the wiring leaves the
// boxes as they are, so a window test that wires only that stays quiet.
TEST(WiringStages, TheMessageBoxesComeOnlyFromTheirOwnStage) {
    kortest::ServiceScope services;
    apptest::App();
    UnwireUserServices();
    WireProgram(nullptr);
    EXPECT_EQ(GetUserServices(), nullptr);
    WireUserServices();
    auto* boxes = dynamic_cast<controls::WindowUserServices*>(GetUserServices());
    ASSERT_NE(boxes, nullptr);
    WireProgram(apptest::App());
    EXPECT_EQ(GetUserServices(), boxes) << "the rest of the wiring keeps them";
    UnwireUserServices();
    EXPECT_EQ(GetUserServices(), nullptr);
}

#if defined(KOR_PYTHON)
// The script's check on a planted tree: a service whose waiting entry has a provider in a
// target the wiring links, and the variants that must pass or fail.
struct PlantedCase {
    const char* what;
    const char* link;          // app's links
    const char* entryNote;     // added to the waiting entry's comment
    const char* strayInstall;  // a second file's body installing the service, or ""
    bool fails;
    const char* named;         // in the script's output
};

class PlantedSeams : public ::testing::TestWithParam<PlantedCase> {};

void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST_P(PlantedSeams, ScriptJudgesTheWaitingEntry) {
    const PlantedCase& c = GetParam();
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("kor_planted_seams_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    for (const char* dir : {"core/services", "controls/services"})
        std::filesystem::create_directories(root / dir);
    Write(root / "core/services/FooService.h",
          std::string("#pragma once\n// Service: Foo. Calls into foo.\n// Provider: foo\nstruct FooService {\n"
                      "    // Answers. none: 0.") + c.entryNote + "\n    int (*Answer)(int x) = nullptr;\n"
                      "    // Wired by the program. none: nothing.\n    void (*Wired)() = nullptr;\n};\n"
                      "KOR_SERVICE(FooService, foo)\n\nnamespace svc::foo {\nint Answer(int x);\nvoid Wired();\n}\n");
    Write(root / "app/Wiring.cpp",
          "void Start(FooService& f) { f.Wired = [] {}; }\n"
          "void WireProgram(CKor4App*) {\n    FooService f;\n    Start(f);\n    svc::foo::Install(f);\n}\n");
    Write(root / "app/CMakeLists.txt", std::string("add_library(kor_app STATIC Wiring.cpp)\n") + c.link);
    Write(root / "foo/Answer.cpp", std::string("int Answer(int x) { return x; }\n") + c.strayInstall);
    Write(root / "foo/CMakeLists.txt", "add_library(kor_foo STATIC Answer.cpp)\n");
    const std::filesystem::path list = root / "SeamList.inc";
    const std::string command = std::string(KOR_PYTHON) + " " + kortest::SourceDir() + "/scripts/gen-seams.py --providable --list " +
                                list.string() + " --root " + root.string() + " 2>&1";
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
    const int status = ::pclose(p);
    EXPECT_EQ(status != 0, c.fails) << c.what << ": " << output;
    if (*c.named) { EXPECT_NE(output.find(c.named), std::string::npos) << c.what << ": " << output; }
    if (!c.fails) {
        // The entry the wiring assigns through the function it calls is built, the other waits.
        std::ifstream in(list);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("SEAM(foo, FooService, Wired, 1)"), std::string::npos) << text;
        EXPECT_NE(text.find("SEAM(foo, FooService, Answer, 0)"), std::string::npos) << text;
    }
    std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Check, PlantedSeams,
    ::testing::Values(
        PlantedCase{"provider in a linked target", "target_link_libraries(kor_app PUBLIC kor_foo)\n", "", "", true,
                    "svc::foo::Answer waits while foo/Answer.cpp"},
        PlantedCase{"provider in a target the program does not link", "", "", "", false, ""},
        PlantedCase{"a same-named function set aside", "target_link_libraries(kor_app PUBLIC kor_foo)\n",
                    " (not Answer: another answer)", "", false, ""},
        PlantedCase{"a provider waiting for a stated reason", "target_link_libraries(kor_app PUBLIC kor_foo)\n",
                    " (pending: a dialog test first)", "", false, ""},
        PlantedCase{"wiring installed outside the wiring files", "", "",
                    "void Elsewhere() { FooService f; svc::foo::Install(f); }\n", true,
                    "foo/Answer.cpp: installs svc::foo outside the wiring files"}));
#endif

}  // namespace
