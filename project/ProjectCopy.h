#pragma once
// Wave projects on disk: the bytes a project needs, the free-space check (with the
// program's warnings) before a file-backed project is made, and the Save As of a project
// that edits its files in place, which writes a full copy under the new name and leaves the
// project itself as it was.
//
// thread: ui. Not real-time safe (file input and output, questions).
#include <cstdint>

struct ProjektInfo;
struct NewProjectParams;

// Bytes the project takes on disk (a VIP: the wave projects it plays, plus 51200).
// With subtractRemovable, what the editable projects of a VIP could give back is left out
// and added to *removableOut (may be null); nothing is removable here yet.
int64_t GetProjectDiskSize(ProjektInfo* pi, int32_t subtractRemovable, int64_t* removableOut);

enum : int32_t { kSpaceCancelled = 0, kSpaceEnough = 1, kSpaceOtherFolder = 2 };
// Whether the folder of the description has room for its project (times factor, plus 1 KB
// reserve); project (may be null) adds its markers and ranges. Without ask: 1 or 2. With
// ask the user decides when the room is short ("Other &Directory" 2, Cancel 0) or the free
// space is unknown ("C&ontinue" 1, Cancel 0). An empty folder gives 1.
int32_t CheckDiskSpaceForProject(ProjektInfo* pi, const NewProjectParams* params, double factor, int32_t ask);

// The Save As of an in-place wave project (a WAVE file opened in place, a hard-disk
// project): a new hard-disk project at targetPath with ".HDP" (its sample file named by
// CopySampleFileName) with the samples, markers, ranges, envelopes and marked
// range of this one, saved and closed again. Onto the project's own file it is the plain
// save. 1 done; 0 cancelled or failed, after a message saying why.
int32_t CopyProjektFiles(ProjektInfo* pi, const char* targetPath, int32_t checkSpace, int32_t askRetarget);
// The audio file a copy at path writes (kMaxPath): path itself when it ends in the
// project's sample-file extension in any case, else path with that extension.
int32_t CopySampleFileName(ProjektInfo* pi, const char* path, char* out);
// The overview companion (".ASC") of the project to the target's name; 1 when copied or
// when there is none.
int32_t CopyAscFile(ProjektInfo* pi, const char* targetPath);

// The application's entry for new file-backed projects (Upcalls.CheckDiskSpaceForProject):
// asks as above; a copy under way has checked already.
int32_t CheckDiskSpaceForNewProject(const NewProjectParams* params);
