#include "app/App.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/base/File.h"

namespace {
CKor4App* g_app = nullptr;

// The running program's file name without folder and extension.
std::string ProgramName() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string name = n > 0 ? std::string(path, size_t(n)) : std::string("korstudio");
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}
}  // namespace

CKor4App* TheApp() { return g_app; }

CKor4App::CKor4App(int& argc, char** argv) : ui::Application(argc, argv) {
    std::snprintf(m_IniPath, sizeof m_IniPath, "%s%s.ini", plat::ConfigFolder().c_str(), ProgramName().c_str());
    for (int i = 1; i < argc; ++i) m_Args.emplace_back(argv[i]);
    g_app = this;
}

CKor4App::~CKor4App() {
    if (g_app == this) g_app = nullptr;
}
