/*
 * Sets up the application object: it derives the settings file's path from the program's name,
 * keeps the arguments and registers itself for TheApp(). Commands and messages then pass the
 * program's own handlers before the base class sees them.
 */
#include "app/settings/App.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/doc/RecentFiles.h"
#include "app/frame/FrameCommands.h"
#include "platform/base/File.h"

namespace {
// The running program's file name without folder and extension.
std::string ProgramName() {
    char path[4096];
    // readlink adds no terminating 0, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string name = n > 0 ? std::string(path, size_t(n)) : std::string("korstudio");
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot is part of the name and does not start an extension.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}
}  // namespace

CKor4App::CKor4App(int& argc, char** argv) : ui::Application(argc, argv) {
    std::snprintf(m_IniPath, sizeof m_IniPath, "%s%s.ini", plat::ConfigFolder().c_str(), ProgramName().c_str());
    for (int i = 1; i < argc; ++i) m_Args.emplace_back(argv[i]);
    SetTheApp(this);
}

CKor4App::~CKor4App() {
    // Only the registered object clears the entry; the end of another one leaves it alone.
    if (TheApp() == this) SetTheApp(nullptr);
}

bool CKor4App::OnCmdMsg(UINT id, int code, void* extra) {
    if (OnRecentFileCommand(id, code, extra)) return true;
    if (AppCommand(id, code, extra)) return true;
    return ui::Application::OnCmdMsg(id, code, extra);
}

bool CKor4App::PreTranslateMessage(MSG& msg) {
    // Not translated: the message goes to its window as it is.
    if (!PreTranslateInput(msg)) return false;
    return ui::Application::PreTranslateMessage(msg);
}
