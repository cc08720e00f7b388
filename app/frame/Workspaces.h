#pragma once
// Workspaces: named layouts of the tool bars, their buttons and the menus, each for wave
// projects, virtual projects or both. The list lives in the "_TB.ini" companion of the
// settings file; the main frame's workspace bar shows the workspaces of one kind.
// thread: ui.
#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;
class CKor4App;

enum : uint32_t {
    kWsWave = 0x1,        // offered for wave projects and their views
    kWsWaveAsView = 0x2,  // wave projects shown in their virtual-project view
    kWsFixed = 0x4,       // cannot be deleted
    kWsVip = 0x8,         // offered for virtual projects
    kWsWavePlain = 0x10,  // wave projects shown plainly
};
// Bound of the stored list; more entries than this mark the file damaged.
constexpr int32_t kMaxWorkspaces = 256;
constexpr int32_t kWorkspaceNameChars = 63;

struct WorkspaceEntry {
    int32_t id = 0;
    uint32_t flags = 0;
    char name[kWorkspaceNameChars + 1] = {};
};

struct WorkspaceList {
    std::vector<WorkspaceEntry> entries;
    int32_t active = 0;
    int32_t lastVip = 0;
    int32_t lastWave = 0;
};

// How the project that workspaces follow is shown.
enum class ShownProject { kNone, kWave, kWaveView, kVip };
ShownProject ShownKindOf(const ProjektInfo* pi);

// Cut to 63 characters (never inside a character), control characters as spaces.
void SetWorkspaceName(WorkspaceEntry* e, const char* name);

// The program's list.
WorkspaceList& Workspaces();
const WorkspaceEntry* FindWorkspace(const WorkspaceList& list, int32_t id);
const WorkspaceEntry* FindWorkspace(int32_t id);
int32_t HighestWorkspaceId(const WorkspaceList& list);
// The workspace fitting a project shown so, starting from the active one; waveListShown:
// the main frame exists and its workspace bar lists the wave workspaces.
int32_t ChooseWorkspace(const WorkspaceList& list, ShownProject shown, bool waveListShown);
int32_t ChooseWorkspace(const ProjektInfo* pi);
// The id a new workspace gets.
int32_t NextWorkspaceId(const WorkspaceList& list);

// The list from the tool-bar file: the default list when it holds none or is damaged (a
// line in the error log says which). Duplicate ids after the first are dropped, names cut.
WorkspaceList ReadWorkspaceList(const char* tbFile);
// "WorkspaceSetup" and the workspace sections into the tool-bar file.
void WriteWorkspaceSections(const WorkspaceList& list, const char* tbFile);

// The program's operations (no main frame: nothing, but loading).
void LoadWorkspaces(const char* tbFile);
void SaveWorkspaces(const char* tbFile);
void SwitchWorkspace(int32_t id, bool reload);
void SelectWorkspace(int32_t id);
void FollowFocusedProject(ProjektInfo* pi);
void NewWorkspace();
void RenameWorkspace();
void DeleteWorkspace(int32_t id);
void SetActiveWorkspaceFlags(uint32_t flags);
// The frame's bar layout and the menu layout of the on-screen workspace into the tool-bar
// file, then the list; one replace of the file, none when nothing changed.
void SaveWorkspacesAtExit(CKor4App* app);

