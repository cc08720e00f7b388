#pragma once
// "Start External Program...": the wave file of a hard-disk wave project goes to another
// program (a wave editor) as its one argument. The project is closed first so the other
// program has the file to itself; its project file and overview files are deleted only once
// the program has started (they no longer match what it will write), and a failed start
// says why and opens the project again. Window tier, ui thread.
#include <cstdint>
#include <string>

struct ProjektInfo;

namespace view {

constexpr int32_t kForgeTemplate = 202;
constexpr int32_t kForgePathId = 101;
constexpr int32_t kForgeBrowseId = 3;

// [Paths] "ExternalProgramName1".
std::string ExternalProgramPath();
// "Could not run external program !\n" and the system's text of the errno value.
std::string ProgramStartErrorText(int32_t error);
// The wave file the program gets: the project's folder and name with its sample-file
// extension; empty for a project that cannot be sent (message 175).
std::string ExternalProgramWaveFile(ProjektInfo* pi);

// The command: checks the project, asks for the program (dialog 202), refuses a path that
// is not an executable file before anything closes. 1 when the program was started.
int32_t SendToExternalProgram(ProjektInfo* pi);

}  // namespace view
