#pragma once
// Names of the files a wave project keeps beside its project file (one sample file and one
// overview file per track), of generated files (effect results, unique names), the folders
// the program keeps, the renaming of a project's files, the trailing chunks of WAV sample
// files, and the check that a stored name stays inside the folders a project may touch.
//
// thread: ui unless said otherwise; not real-time safe (file system calls).
#include <cstdint>

#include "core/Paths.h"

struct ProjektInfo;
struct SampleInfo;
struct NewProjectParams;

// --- settings seam (thread: any): the installed settings, strings and project search, or
// their defaults when nothing is installed ---
int32_t GetSettingInt(const char* section, const char* key, int32_t defaultValue);
int32_t GetSettingString(const char* section, const char* key, const char* defaultValue, char* buffer, int32_t size);
// The string-table text, or `fallback` when there is none.
const char* GetResString(int32_t id, const char* fallback);
// The open project of a file name (null name: `folder` is a full path) in `folder` (null:
// any); where bit 0 wave projects, bit 1 VIPs; options bit 0 reader-backed only, bit 1 with
// read-only sources only. thread: ui.
ProjektInfo* FindProject(const char* name, int32_t where, int32_t options, const char* folder);
// The same search in the sample store's own lists (what FindProject gives without the
// project-windows service).
ProjektInfo* FindProjectInLists(const char* name, int32_t where, int32_t options, const char* folder);

// --- file names (thread: any; result buffers hold kMaxPath characters) ---

// folder + project name with the track file's extension: WAV bit (0x20) and one track
// "WAV" (the given extension when one is given; a non-empty given path is the whole result),
// WAV bit and several tracks "WA<t>", bit 0x2000 the given extension, else "S<t>"
// (t in lower-case hexadecimal). 1, or 0 when the result would not fit.
int32_t MakeSampleFileName(const char* folder, const char* projektName, int32_t track, char* result,
                           uint32_t format, int32_t trackCount, const char* givenExt, const char* givenPath);
// The same from JoinPath's result for the folder and the name (null: the join failed), for the
// tracks of one project.
int32_t MakeSampleFileNameJoined(const char* joined, int32_t track, char* result, uint32_t format,
                                 int32_t trackCount, const char* givenExt, const char* givenPath);
// folder/name.H<t> (HM, HA, HG, HP for MP3, AIFF, Ogg Vorbis and other compressed sources).
int32_t MakePeakFileName(const char* folder, const char* projektName, int32_t track, char* result, uint32_t format);
// The same from a project path; tracks above 2 are written as 2, and source kinds take the
// source file's extension.
int32_t MakeSampleFileNameFromPath(const char* path, int32_t track, char* result, uint32_t format,
                                   int32_t trackCount);
int32_t MakePeakFileNameFromPath(const char* path, int32_t track, char* result, uint32_t format);

// --- folders ---

// The default audio folder (user data folder + "Audio/"), created. 1 when it exists.
int32_t GetDefaultAudioDir(char* result);
// The project-files folder (user data folder + "Audio/Project Files/"), created. 1 when it exists.
int32_t GetProjektFilesDir(char* result);
// The temporary-files folder in GlobalPathBuffer (not created here), below the user's private
// temporary folder.
char* GetTempFilesDir();
// This running program's own folder inside it, in GlobalPathBuffer, created: files of fixed
// names (the preview clip) are never shared by two programs running at once. Each call removes
// the folders of programs no longer running. thread: ui.
char* GetInstanceTempFilesDir();
// The shadow folder, built once by InitShadowFolder (again after the data folder changed).
extern char ShadowFolder[kMaxPath];
void InitShadowFolder();
// Moves a path into the shadow folder (creating it): the folder part, '/' turned into '_',
// then the file name; '_' and '%' of the original are escaped ("%5F", "%25") so that two
// paths never share a shadow name. A folder part longer than 64 characters is cut to 64 and
// marked with a hash of the whole folder ("%h" + 16 hex digits). 1, or 0 (path unchanged)
// for a path without file name or a result that is too long.
int32_t MakeShadowPath(char* path);

// 1 when `path` names a file whose folder (links resolved) is one the project owns: its own
// folder, the shadow folder or the temporary-files folder. Null project: only the latter two.
int32_t IsProjektOwnedPath(ProjektInfo* pi, const char* path);
// The same for a project folder given by name (null or empty: none).
int32_t IsOwnedPathOfFolder(const char* projektFolder, const char* path);

// --- generated names ---

// The first name (in `result`, without folder) from the project's name (or the buffer's
// text) with the extension (".WAV" when null) that no open project in `folder` uses, trying
// stem01 ... stem99 after it; after 99 the last name tried. 1.
int32_t MakeUniqueFileName(ProjektInfo* pi, char* result, const char* folder, const char* ext);
// The first n in 1..999 for which base + "%03d" + ".WAV" does not exist; 1 when all exist.
int32_t FindFreeFileNumber(const char* base);
// Appends "_FX", the date and effect name or a counter (settings Factors/Flags5), ".WAV".
void MakeFxFileSuffix(char* path, int32_t counter, int32_t effect);
// The file name of an effect result: beside the project (or the other project) when that
// folder can be written, else in the shadow folder. 1, or 0 when no name fits.
int32_t MakeFxFileName(ProjektInfo* pi, char* result, int32_t counter, int32_t besideProject, ProjektInfo* other,
                       int32_t effect);

// --- texts (thread: any) ---

// Removes every '.' from the name part; 1 when there was none.
int32_t StripDotsFromFileTitle(char* path);
// Appends '/' to a non-empty path that does not end in one.
void AddBackslash(char* path);
void CutAtLineBreak(char* text);
void TrimTrailingSpaces(char* text);

// --- projects ---

// Sets np_Name's extension from np_SourcePath (".WAV" gives ".HDP"; ".MP3", ".OGG", ".AIF"
// are taken over) and returns the open wave project of that name in np_Folder, else null.
// Folders compare exactly, names by stem and, case-insensitively, extension; a project
// named without extension matches a request for that stem with any extension.
ProjektInfo* FindOpenProjektByName(NewProjectParams* params);

// Removes the kept trailing chunks of the sample's WAV file that the program writes anew:
// mask 1 broadcast, 2 levels, 4 markers and texts; "JUNK" and id 0 always. thread: any.
void FilterWaveExtraChunks(SampleInfo* si, uint32_t mask);
// The same test for one chunk: `head` its first min(size, 12) bytes (id, size, list type).
bool WaveChunkRewritten(const uint8_t* head, int32_t size, uint32_t mask);

// Moves a file-backed track's sample file (which 0) or overview file (which 1) to the
// names of a new project name (takes PageAccess). 1 when moved (or nothing to move), 0 when
// not; then the old file is open again. A target outside the project's folders is refused.
int32_t RenameSampleFile(ProjektInfo* pi, SampleInfo* si, int32_t track, const char* newName, int32_t which);
// The same with the names built from a project path; reader samples keep their source.
int32_t RenameSampleFileFromPath(SampleInfo* si, int32_t track, const char* path, int32_t which,
                                 int32_t trackCount);
// Every track's sample and overview file, then (file-backed) the saved project file; then
// pi_Name. 0 at the first failure.
int32_t RenameProjektFiles(ProjektInfo* pi, const char* newName);

// 1 when the names are equal or the target does not exist; an existing target is deleted
// with allowDelete (1; 0 when it cannot be), else both names are copied out (kMaxPath
// buffers, may be null) and the result is 0.
int32_t CheckFileTarget(const char* current, const char* target, int32_t allowDelete, char* outCurrent,
                        char* outTarget);
int32_t CheckSampleFileTarget(SampleInfo* si, int32_t track, const char* path, int32_t which, int32_t trackCount,
                              int32_t allowDelete, char* outCurrent, char* outTarget);
int32_t CheckSampleFileTargetFromProjekt(ProjektInfo* pi, SampleInfo* si, int32_t track, const char* newName,
                                         int32_t which, int32_t allowDelete, char* outCurrent, char* outTarget);
// Every track file, overview file and the project file under a new name.
int32_t CheckProjektFileTargets(ProjektInfo* pi, const char* newName, int32_t allowDelete, char* outCurrent,
                                char* outTarget);
// A project whose name starts with the other's name (less its last four characters) takes
// the new path's name with its own rest; renamed now, or only its targets checked. 1 or 0.
int32_t RetitleDerivedProjekt(ProjektInfo* pi, ProjektInfo* other, const char* newPath, int32_t renameNow,
                              int32_t allowDelete, char* outCurrent, char* outTarget);
