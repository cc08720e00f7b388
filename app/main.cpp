// korstudio: the program.
#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/wiring/Wiring.h"
#include "core/CrashGuard.h"

int main(int argc, char** argv) {
    InstallCrashGuard();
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
