#pragma once
// Whole projects on disk: renaming a project with every file that carries its name (and the
// take projects named after a virtual project), the split of a two-track wave project into
// two one-track projects, cutting objects that play past a shortened wave project, and saving
// a virtual project complete into a folder with all the audio it plays, with the folder
// helpers used on the way.
//
// A rename that fails part-way moves back what it had moved; a failed save complete gives
// the virtual project its old folder back.
//
// thread: ui. Not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;

// The first "<title><n><ext>" (title cut to 20 characters, n from start + 1) in the path's
// folder that no open project has; result: kMaxPath, the whole path.
void MakeUniqueProjektName(const char* path, char* result, int32_t start);
// The rename after the user chose newPath ("R&ename Project..."): 1 renamed, 0 refused or
// failed with nothing changed.
int32_t RenameProjectCommand(ProjektInfo* pi, const char* newPath);
// 1, or 0 with every moved file back at its old name.
int32_t RenameProjektWithFiles(ProjektInfo* pi, const char* newPath);
int32_t RenameVipTakeFiles(ProjektInfo* vip, const char* newPath);

// "LR-Wave -> 2 Mono" on a wave project of two tracks: the right track becomes the project
// "<title>2", the old one "<title>1" (the next free numbers when taken). 1 done.
int32_t SplitStereoProjekt(ProjektInfo* pi);
// The same on a VIP: every open two-track wave project a selected object plays is split, and
// the objects of its right track play the new project. 1 done (nothing to split included),
// 0 at the first split that failed or was cancelled.
int32_t SplitVipSourcesToMono(ProjektInfo* vip);
// Every object of an open VIP that plays past the wave project's end is cut there, or goes
// when it starts past it.
void TrimObjectsToProjektEnd(ProjektInfo* wave);

// 1 when no other wave project the VIP plays has the path's file name; otherwise, test only
// 0, else 0 with the path changed to the first free "<title><nn><ext>" (from a title's two
// closing digits + 1, else 01).
int32_t MakeUniqueCopyName(ProjektInfo* vip, ProjektInfo* pi, char* path, int32_t testOnly);
// Trailing '/' removed from both (in place); 0 when equal, case ignored.
int32_t ComparePathsLoose(char* a, char* b);
int32_t IsDriveRoot(const char* path);
int32_t CreateDirectoryPath(const char* path);
int32_t IsExistingFolder(const char* path);
// The overwrite question's list: the first three paths with a line break each, "...\n" for the rest.
std::string ExistingFilesText(const std::vector<std::string>& paths);
// Questions about existing files are not asked any more (the cleared check box).
extern int32_t SaveCompleteNoOverwriteQuestions;
// 1 saved, 0 cancelled or failed, -1 another folder wanted.
int32_t SaveVIPCompleteTo(ProjektInfo* vip, const char* folder, int32_t usedPartsOnly);
