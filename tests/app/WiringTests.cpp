// The program's wiring after the real start-up: every entry of a service whose provider is
// built holds its provider. A slot whose provider exists but is not installed is a bug that
// only this test sees (the neutral answers hide it everywhere else).
//
// The list of entries: the one scripts/gen-seams.py generates at build time (KOR_SEAM_LIST),
// else the service headers read here in the same shape (core/services/Service.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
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

// One service header: "Provider: ... (built|waiting)", the entries of its table in order
// ("[waiting]" on the comment above an entry), and KOR_SERVICE(Type, ns).
ServiceShape ReadShape(const std::filesystem::path& path) {
    std::ifstream in(path);
    ServiceShape s;
    s.header = path.filename().string();
    static const std::regex provider(R"(^// Provider: .*\((built|waiting)\)\s*$)");
    static const std::regex entry(R"(\(\*(\w+)\)\s*\()");
    static const std::regex service(R"(^KOR_SERVICE\((\w+),\s*(\w+)\))");
    bool inTable = false, waiting = false;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, provider)) s.built = m[1] == "built";
        if (line.rfind("struct ", 0) == 0 && line.find('{') != std::string::npos) inTable = true;
        if (inTable && line.rfind("};", 0) == 0) inTable = false;
        const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (inTable && trimmed.rfind("//", 0) == 0) {
            if (trimmed.find("[waiting]") != std::string::npos) waiting = true;
        } else if (inTable && std::regex_search(line, m, entry)) {
            s.entries.push_back({m[1], !waiting});
            waiting = false;
        }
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

TEST_F(WiringTest, AnEntryLeftEmptyIsNamed) {
    svc::app::Patch().SetStatusText = nullptr;
    const std::vector<std::string> empty = EmptyBuiltEntries();
    EXPECT_NE(std::find(empty.begin(), empty.end(), "app.SetStatusText"), empty.end());
}

}  // namespace
