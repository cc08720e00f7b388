#pragma once
// Start-up and shutdown of the application. The steps of subsystems not built yet are
// services (controls/services); with nothing installed they are skipped and start-up goes on.
#include <cstdint>

class CKor4App;

// Start dialog results the command-line step acts on.
enum : int32_t { kStartNothing = 0, kStartNewProject = 3 };

// thread: ui. Registers the program's string table into the window layer and installs the
// string, settings and message-box seams of the engine tier.
void InstallAppResources(CKor4App* app);
