#pragma once
// The program's special projects (the clip projects "Clip" and "VirtClip", "Preview" and
// "NoiseSample"), which VIPs play a wave project, deleting a project's files, and inserting
// a loaded wave project into a VIP as a new object. Open projects are looked up by name with
// FindProject (core/FileNames.h).
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// 1 when the name had to be changed: name part + counter + extension, the first free.
int32_t MakeUniqueProjectName(const char* folder, char* name, int32_t where);

// kind 1 the wave clip "Clip", 2 the VIP clip "VirtClip".
ProjektInfo* GetClipProject(int32_t kind);
ProjektInfo* GetPreviewProject();
ProjektInfo* GetNoiseSampleProject();
const char* GetNoiseSampleName();

// Null when an open one refuses to close ("Old clip cannot be closed!") or none could be made.
ProjektInfo* CreateClipProject(ProjektInfo* source, int64_t length, int32_t tracks);
ProjektInfo* CreatePreviewProject(ProjektInfo* source, int64_t length);
ProjektInfo* CreateNoiseSampleProject(ProjektInfo* source, int64_t length);

// 1 when an object (a selected object) of any track of the VIP plays the project.
int32_t VipUsesProject(ProjektInfo* vip, ProjektInfo* pi);
int32_t VipSelectsProject(ProjektInfo* vip, ProjektInfo* pi);
// Every open VIP playing the wave project is redrawn, its edit count raised on request.
void TouchVipsUsingProject(ProjektInfo* wave, int32_t countChange);

// 1 when every file was deleted; the project file's failure is shown and gives 0.
int32_t DeleteProjectFiles(const char* path);
void CloseProjectDeleteFiles(ProjektInfo* pi);
// The overview files and the project file of a hard-disk project; the sample files stay.
int32_t DeleteProjectFileAndOverviews(const char* path);
void DeleteTrackFiles(ProjektInfo* pi, int32_t track);

// The new object, or null (not a VIP, stereo source into a mono VIP, nothing inserted).
PlayListEntry* InsertProjectAsObject(ProjektInfo* wave, ProjektInfo* vip, int32_t show, int32_t code);

// Installs the object-model steps of the insertion into core (InsertHooks).
void InstallVipInsertHooks();

// What these ask of the settings, view, CD, edit and undo layers (none: beside).
struct SpecialProjectHooks {
    // The clip mode setting 0, 1 or 2 (none: 0).
    int32_t (*GetClipMode)() = nullptr;
    // The default folder of a file kind (none: the temporary folder).
    void (*GetKindFolder)(int32_t kind, char* folder) = nullptr;
    // CD arrange mode and its gap in samples (none: off).
    int32_t (*IsCdArrangeMode)(ProjektInfo* vip) = nullptr;
    int32_t (*GetCdGap)(ProjektInfo* vip) = nullptr;
    // The VIP's edit track, 0-based (none: 0); the play cursor follows a position (none: nothing).
    int32_t (*GetEditTrack)(ProjektInfo* vip) = nullptr;
    void (*SetPlayCursor)(ProjektInfo* vip, int32_t position) = nullptr;
    // Placing by time stamp: the mapped position, -1 none, below -1 place afterwards (none: -1).
    int32_t (*MapPositionByRangeTimeStamp)(ProjektInfo* wave, ProjektInfo* vip, int32_t position) = nullptr;
    void (*PlaceObjectByTimeStamp)(ProjektInfo* vip, PlayListEntry* ple) = nullptr;
    // Markers of the source copied to the object position in CD arrange mode (none: nothing).
    void (*CopyCdMarkers)(ProjektInfo* wave, ProjektInfo* vip, int32_t position) = nullptr;
    // Broadcast data of the source's first track copied to the VIP (none: nothing).
    void (*CopyBroadcast)(ProjektInfo* wave, ProjektInfo* vip) = nullptr;
    // Undo copy, window to the top, pane centred, redraw (none: nothing).
    void (*CreateUndoProjekt)(ProjektInfo* vip, const char* name) = nullptr;
    void (*ShowInsertedObject)(ProjektInfo* vip, int32_t position) = nullptr;
    // A VIP wants a redraw (none: nothing).
    void (*RedrawVip)(ProjektInfo* vip) = nullptr;
};
extern SpecialProjectHooks SpecialHooks;
