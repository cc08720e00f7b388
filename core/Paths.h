#pragma once
// Small path operations and the program's table of file-type extensions. Paths are POSIX
// paths of at most kMaxPath - 1 characters, split into drive (always empty here), folder
// (with its trailing '/'), name and extension (with its dot). Extensions compare without
// case; names keep their case.
//
// thread: any, except where a function hands out a shared buffer (then: ui). Not real-time safe.
#include <cstdint>

constexpr int32_t kMaxPath = 260;

// The global path buffer: result of JoinPathGlobal, GetTempFilesDir and the file dialogs.
extern char GlobalPathBuffer[kMaxPath];

// Fixed extensions.
extern const char kExtHDP[], kExtRAP[], kExtHMP[], kExtHAP[], kExtHGP[], kExtHPP[];
extern const char kExtH0[], kExtHM0[], kExtHA0[], kExtHG0[], kExtHP0[];
extern const char kExtVIP[], kExtOBJ[], kExtMIX[], kExtEDL[];
extern const char kExtWAV[], kExtMP3[], kExtAIF[], kExtOGG[], kExtMPG[], kExtAVI[], kExtMID[];
extern const char kExtASC[], kExtTCX[], kExtTOC[];

// Splits a path (kMaxPath buffers; any output may be null). The last '.' of the name part
// starts the extension, unless it is the name's first character (a hidden file's name).
void SplitPath(const char* path, char* drive, char* folder, char* name, char* ext);
// The extension of the path's name part (with its dot), or the end of the path.
const char* PathExtension(const char* path);
// Case-insensitive comparison of the path's extension with `ext` (with dot).
bool HasExtension(const char* path, const char* ext);

// With `replace` the path's extension is replaced by `ext` (or added); without it `ext` is
// added only when the path has none. 1, or 0 (path unchanged) when the result would not fit.
int32_t SetFileExtension(char* path, const char* ext, int32_t replace);
int32_t SetExtHDP(char* path, int32_t replace);
int32_t SetExtRAP(char* path, int32_t replace);
int32_t SetExtWAV(char* path, int32_t replace);
int32_t SetExtMP3(char* path, int32_t replace);
int32_t SetExtAIF(char* path, int32_t replace);
int32_t SetExtOGG(char* path, int32_t replace);
int32_t SetExtMID(char* path, int32_t replace);
int32_t SetExtVIP(char* path, int32_t replace);
int32_t SetExtASC(char* path, int32_t replace);
int32_t SetExtTCX(char* path, int32_t replace);
int32_t SetExtTOC(char* path, int32_t replace);
int32_t SetExtMPG(char* path, int32_t replace);
int32_t SetExtAVI(char* path, int32_t replace);
int32_t SetExtOBJ(char* path, int32_t replace);
int32_t SetExtEDL(char* path, int32_t replace);
int32_t SetExtMIX(char* path, int32_t replace);

// Project file extension by format flags: source kind first, then RAM (".RAP"), MIDI
// (flag 8, ".MID"), else ".HDP".
int32_t SetProjektExtByFlags(char* path, uint32_t formatFlags);
// By reader kind: 1 ".HMP", 2 ".HPP", 5 ".HAP", 7 ".HGP", other ".HDP".
int32_t SetProjektExtByType(char* path, int32_t readerKind);
// The project opened directly on a source file: ".HM0", ".HA0", ".HG0", ".HP0" or ".H0".
int32_t SetDirectProjektExt(char* path, uint32_t formatFlags);
int32_t SetDirectProjektExtByType(char* path, int32_t readerKind);
// 1 for ".HDP", ".HMP", ".HAP", ".HGP" and ".HPP".
int32_t IsWaveProjektFile(const char* path);
// Source-kind bits of SampleFormatFlags a reader source of this extension sets; 0 for others.
uint32_t GetSourceKindFlags(const char* path);

// Treats the whole path (at most 254 characters) as a folder: '/' is added to a working
// copy unless it ends in one, then the copy is split. 0 when the path is too long.
int32_t SplitDirPath(const char* folderPath, char* drive, char* folder, char* name, char* ext);
// Drive and folder of the path (with trailing '/', empty without folder).
void GetDirOfPath(const char* path, char* out);
// Name and extension of the path.
void GetNameOfPath(const char* path, char* out);
void SplitDirAndName(const char* path, char* outFolder, char* outName);
// thread: ui. Drive and folder in a buffer of its own that the next call overwrites.
const char* GetFolderOfPath(const char* path);
// folder + '/' (unless it ends in one) + name; an empty folder gives "/" + name.
// 1, or 0 (out empty) when the result would not fit.
int32_t JoinPath(const char* folder, const char* name, char* out);
// printf into a path buffer of `size` bytes; false (out empty) when the text would not fit, so
// that a cut name never reaches the file system.
bool FormatPath(char* out, int32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// thread: ui. JoinPath into GlobalPathBuffer, which is returned.
char* JoinPathGlobal(const char* folder, const char* name);
