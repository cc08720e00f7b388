#pragma once
// Session files: which project files were open and where their windows, the main window
// and the tool windows stood. The window list (one text line per window, "MainWindow" for
// the main frame) comes first, the [Factors] keys of the tool windows follow in ini form.
// thread: ui; not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Mmio.h"
#include "platform/ui/Placement.h"

struct ProjektInfo;

constexpr int32_t kSessionLineMax = 359;  // characters, CR not counted
constexpr int32_t kSessionNameMax = 259;
constexpr UINT kCmdLoadSession = 32985;
constexpr UINT kCmdSaveSession = 32986;

// A window record of a session line: the ten numbers in file order.
struct SessionWindow {
    int32_t sw_MinX, sw_MinY, sw_MaxX, sw_MaxY;
    int32_t sw_Left, sw_Right, sw_Top, sw_Bottom;
    int32_t sw_Flags;
    int32_t sw_ShowCmd;  // 1 normal, 2 minimised, 3 maximised
};
ui::WINDOWPLACEMENT PlacementOfRecord(const SessionWindow& record);
SessionWindow RecordOfPlacement(const ui::WINDOWPLACEMENT& placement, int32_t flags);

// Tool windows of a session (index of the rectangle keys).
enum : int32_t { kSessionTransport = 0, kSessionMixer = 1, kSessionTime = 2 };

// Test seam inside the view: the files a session opens and the windows it places, so the
// session tests read and write sessions without opening files or windows. The entries are
// the view's own functions from the start (nothing installs them); a test replaces single
// entries and the shared reset of the services puts the defaults back. The tool
// windows, analyzers, settings and dialogs a session reaches are services.
struct SessionCallTable {
    // Opens one listed file (OpenFileByPath (name, 0, 1, none, none, 1)).
    ProjektInfo* (*OpenFile)(const char* path);
    // Placements of the main frame and of a project's child frame.
    void (*PlaceMainWindow)(const ui::WINDOWPLACEMENT& placement, int32_t flags);
    int32_t (*HasChildFrame)(ProjektInfo* pi);
    void (*PlaceProjectWindow)(ProjektInfo* pi, const ui::WINDOWPLACEMENT& placement);
    // The writer: the main frame's placement (0 when none) and every open project window in
    // turn (index from 0; 0 past the last).
    int32_t (*GetMainPlacement)(ui::WINDOWPLACEMENT* placement);
    int32_t (*GetProjectWindow)(int32_t index, std::string* path, ui::WINDOWPLACEMENT* placement);
};
extern SessionCallTable SessionCalls;

// What a read could not restore: damaged lines and files that did not open.
struct SessionReadReport {
    std::vector<std::string> sr_Problems;
};

// Reads the window list from the file's current position. 0 at "end" or "[End]", non-zero
// at another line starting with "[", else the result of the last failed one-byte read (0 at
// the end of the file, -1 on a read error). A damaged line is skipped and noted in report
// (may be null); with openFiles and problems, the user is told once what was not restored.
int32_t ReadSessionWindows(plat::MmioHandle file, int32_t openFiles, int32_t placeMainWindow,
                           SessionReadReport* report = nullptr);
// The same from a path (1 when the file opened).
int32_t ReadSessionFile(const char* path, int32_t openFiles, int32_t placeMainWindow);
// The load command; path null asks with the file dialog.
void LoadSessionCommand(const char* path = nullptr);
// The save command's writer: 1 when the file was written completely.
int32_t WriteSessionFile(const char* path);
