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

// The object-model steps of an object the sample store inserted into a VIP: its derived
// values (core/services/EditService.h ObjectChanged).
void InitInsertedObject(PlayListEntry* ple);

