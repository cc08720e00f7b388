// korstudio: the program.
#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/wiring/Wiring.h"
#include "core/CrashGuard.h"
#include "plugins/VstCache.h"

#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    // The plug-in scanner: one library probed in this child process, so a library that
    // crashes or hangs takes only the child down.
    if (argc == 4 && std::strcmp(argv[1], "--vst-probe") == 0) return RunVstProbe(argv[2], argv[3]);
    InstallCrashGuard();
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) SetVstScannerProgram(std::string(self, size_t(n)));
    CKor4App app(argc, argv);
    WireUserServices();
    WireProgram(&app);
    InstallAppWindowHooks();
    int code = 0;
    if (app.InitInstance()) code = app.Run();
    const int exitCode = app.ExitInstance();
    UnwireUserServices();
    return code ? code : exitCode;
}
