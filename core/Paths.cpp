/*
 * Cuts paths at the last '/' and at the last '.' of the name part; splitting, comparing and
 * replacing extensions all rest on these two points. The project functions only choose an
 * extension and hand it to SetFileExtension. Apart from FormatPath, functions that write a path
 * take no size and expect kMaxPath bytes. JoinPathGlobal and GetFolderOfPath share state between
 * callers, as each writes its own static buffer.
 */
#include "core/Paths.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "core/TextCopy.h"

char GlobalPathBuffer[kMaxPath];

const char kExtHDP[] = ".HDP", kExtRAP[] = ".RAP", kExtHMP[] = ".HMP", kExtHAP[] = ".HAP", kExtHGP[] = ".HGP",
           kExtHPP[] = ".HPP";
const char kExtH0[] = ".H0", kExtHM0[] = ".HM0", kExtHA0[] = ".HA0", kExtHG0[] = ".HG0", kExtHP0[] = ".HP0";
const char kExtVIP[] = ".VIP", kExtOBJ[] = ".OBJ", kExtMIX[] = ".MIX", kExtEDL[] = ".EDL";
const char kExtWAV[] = ".WAV", kExtMP3[] = ".MP3", kExtAIF[] = ".AIF", kExtOGG[] = ".OGG", kExtMPG[] = ".MPG",
           kExtAVI[] = ".AVI", kExtMID[] = ".MID";
const char kExtASC[] = ".ASC", kExtTCX[] = ".TCX", kExtTOC[] = ".TOC";

namespace {

// Each of these is the bit that tells one source kind from the others in the table of
// GetSourceKindFlags, whose entries also carry 0x20000000.
constexpr uint32_t kFlagMp3 = 0x80000000u, kFlagAiff = 0x8000000u, kFlagOgg = 0x2000000u, kFlagOther = 0x800000u;

// A null output is skipped, which lets callers of SplitPath leave out parts. Longer text is cut to
// 259 characters without notice, and source and output must not overlap because of the memcpy.
void CopyOut(char* out, const char* from, size_t n) {
    if (!out) return;
    if (n >= size_t(kMaxPath)) n = kMaxPath - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

// Start of the name part.
const char* NameStart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Kept apart from GlobalPathBuffer, so GetFolderOfPath does not disturb a result of
// JoinPathGlobal.
char g_FolderOfPath[kMaxPath];

} // namespace

// Searching only the name part keeps a dot in a folder from counting: "/a.b/take" has no
// extension, "/a.b/take.1.WAV" has ".WAV". The result points into the path itself, which SplitPath
// and SetFileExtension need to compute lengths.
const char* PathExtension(const char* path) {
    const char* name = NameStart(path);
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name) return name + std::strlen(name);
    return dot;
}

bool HasExtension(const char* path, const char* ext) { return path && strcasecmp(PathExtension(path), ext) == 0; }

// The two cut points delimit three adjacent spans: "/a/b.wav" gives "/a/", "b" and ".wav". Without
// an extension the second point is the end of the path, so the last span is empty. A null path
// gives empty parts.
void SplitPath(const char* path, char* drive, char* folder, char* name, char* ext) {
    if (drive) drive[0] = '\0';
    if (!path) path = "";
    const char* n = NameStart(path);
    const char* e = PathExtension(path);
    CopyOut(folder, path, size_t(n - path));
    CopyOut(name, n, size_t(e - n));
    CopyOut(ext, e, std::strlen(e));
}

int32_t SetFileExtension(char* path, const char* ext, int32_t replace) {
    if (!path || !ext) return 0;
    char* e = const_cast<char*>(PathExtension(path));
    // Keeping an existing extension counts as success, so 1 does not tell whether the path
    // changed.
    if (*e && !replace) return 1;
    const size_t stem = size_t(e - path);
    const size_t n = std::strlen(ext);
    // The sum excludes the terminator: a stem of 255 with ".WAV" makes 259 characters and just
    // fits, a stem of 256 is refused.
    if (stem + n >= size_t(kMaxPath)) return 0;
    // Copies the terminator too, which drops the rest of a longer old extension; memmove allows
    // `ext` to point into the path.
    std::memmove(path + stem, ext, n + 1);
    return 1;
}

int32_t SetExtHDP(char* p, int32_t r) { return SetFileExtension(p, kExtHDP, r); }
int32_t SetExtRAP(char* p, int32_t r) { return SetFileExtension(p, kExtRAP, r); }
int32_t SetExtWAV(char* p, int32_t r) { return SetFileExtension(p, kExtWAV, r); }
int32_t SetExtMP3(char* p, int32_t r) { return SetFileExtension(p, kExtMP3, r); }
int32_t SetExtAIF(char* p, int32_t r) { return SetFileExtension(p, kExtAIF, r); }
int32_t SetExtOGG(char* p, int32_t r) { return SetFileExtension(p, kExtOGG, r); }
int32_t SetExtMID(char* p, int32_t r) { return SetFileExtension(p, kExtMID, r); }
int32_t SetExtVIP(char* p, int32_t r) { return SetFileExtension(p, kExtVIP, r); }
int32_t SetExtASC(char* p, int32_t r) { return SetFileExtension(p, kExtASC, r); }
int32_t SetExtTCX(char* p, int32_t r) { return SetFileExtension(p, kExtTCX, r); }
int32_t SetExtTOC(char* p, int32_t r) { return SetFileExtension(p, kExtTOC, r); }
int32_t SetExtMPG(char* p, int32_t r) { return SetFileExtension(p, kExtMPG, r); }
int32_t SetExtAVI(char* p, int32_t r) { return SetFileExtension(p, kExtAVI, r); }
int32_t SetExtOBJ(char* p, int32_t r) { return SetFileExtension(p, kExtOBJ, r); }
int32_t SetExtEDL(char* p, int32_t r) { return SetFileExtension(p, kExtEDL, r); }
int32_t SetExtMIX(char* p, int32_t r) { return SetFileExtension(p, kExtMIX, r); }

// The order of the tests decides when several bits are set: 0x80000001 gives ".HMP", not ".RAP".
// An existing extension is always replaced.
int32_t SetProjektExtByFlags(char* path, uint32_t f) {
    const char* ext = (f & kFlagMp3)    ? kExtHMP
                      : (f & kFlagAiff) ? kExtHAP
                      : (f & kFlagOgg)  ? kExtHGP
                      : (f & kFlagOther) ? kExtHPP
                      : (f & 1)         ? kExtRAP
                      : (f & 8)         ? kExtMID
                                        : kExtHDP;
    return SetFileExtension(path, ext, 1);
}

int32_t SetProjektExtByType(char* path, int32_t kind) {
    const char* ext = kind == 1 ? kExtHMP : kind == 2 ? kExtHPP : kind == 5 ? kExtHAP : kind == 7 ? kExtHGP : kExtHDP;
    return SetFileExtension(path, ext, 1);
}

// Same precedence as SetProjektExtByFlags, but bits 1 and 8 are not looked at, so they alone give
// ".H0".
int32_t SetDirectProjektExt(char* path, uint32_t f) {
    const char* ext = (f & kFlagMp3)     ? kExtHM0
                      : (f & kFlagAiff)  ? kExtHA0
                      : (f & kFlagOgg)   ? kExtHG0
                      : (f & kFlagOther) ? kExtHP0
                                         : kExtH0;
    return SetFileExtension(path, ext, 1);
}

int32_t SetDirectProjektExtByType(char* path, int32_t kind) {
    const char* ext = kind == 1 ? kExtHM0 : kind == 2 ? kExtHP0 : kind == 5 ? kExtHA0 : kind == 7 ? kExtHG0 : kExtH0;
    return SetFileExtension(path, ext, 1);
}

// ".RAP" and the extensions of directly opened projects do not count here.
int32_t IsWaveProjektFile(const char* path) {
    if (!path) return 0;
    for (const char* ext : {kExtHDP, kExtHMP, kExtHAP, kExtHGP, kExtHPP})
        if (HasExtension(path, ext)) return 1;
    return 0;
}

// A source extension and its project extension share one value, which SetProjektExtByFlags maps
// back to the project extension: ".AIFF" gives 0x28000000 and from that ".HAP".
uint32_t GetSourceKindFlags(const char* path) {
    if (!path) return 0;
    struct Kind { const char* ext; uint32_t flags; };
    static const Kind kKinds[] = {
        {".MP3", 0xA0000000u}, {".HMP", 0xA0000000u}, {".AIF", 0x28000000u}, {".AIFF", 0x28000000u},
        {".HAP", 0x28000000u}, {".OGG", 0x22000000u}, {".HGP", 0x22000000u}, {".MPG", 0x20800000u},
        {".MPEG", 0x20800000u}, {".MUS", 0x20800000u}, {".HPP", 0x20800000u},
    };
    for (const Kind& k : kKinds)
        if (HasExtension(path, k.ext)) return k.flags;
    return 0;
}

int32_t SplitDirPath(const char* folderPath, char* drive, char* folder, char* name, char* ext) {
    if (!folderPath) return 0;
    const size_t n = std::strlen(folderPath);
    // 254 characters, an added '/' and the terminator take 256 bytes, which fit the working copy.
    if (n > 254) return 0;
    char copy[kMaxPath];
    std::memcpy(copy, folderPath, n + 1);
    // The test for length 0 comes first, since there is no last character to look at. With the
    // closing '/' the name and extension come out empty: "/a/b.c" is split as the folder
    // "/a/b.c/".
    if (n == 0 || copy[n - 1] != '/') std::memcpy(copy + n, "/", 2);
    SplitPath(copy, drive, folder, name, ext);
    return 1;
}

void GetDirOfPath(const char* path, char* out) { SplitPath(path, nullptr, out, nullptr, nullptr); }

void GetNameOfPath(const char* path, char* out) {
    if (!out) return;
    CopyOut(out, NameStart(path ? path : ""), std::strlen(NameStart(path ? path : "")));
}

// The folder is written before the name is read, so `outFolder` must not be the buffer of `path`.
void SplitDirAndName(const char* path, char* outFolder, char* outName) {
    if (outFolder) GetDirOfPath(path, outFolder);
    if (outName) GetNameOfPath(path, outName);
}

const char* GetFolderOfPath(const char* path) {
    GetDirOfPath(path, g_FolderOfPath);
    return g_FolderOfPath;
}

int32_t JoinPath(const char* folder, const char* name, char* out) {
    if (!out) return 0;
    if (!folder) folder = "";
    if (!name) name = "";
    const size_t n = std::strlen(folder);
    const char* sep = (n && folder[n - 1] == '/') ? "" : "/";
    // A length of kMaxPath or more leaves no room for the terminator; the output is then emptied
    // so that no cut path is used.
    if (JoinTexts(out, kMaxPath, {folder, sep, name}) >= size_t(kMaxPath)) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

// The result of JoinPath is not passed on, so a failure shows only as an empty string.
char* JoinPathGlobal(const char* folder, const char* name) {
    JoinPath(folder, name, GlobalPathBuffer);
    return GlobalPathBuffer;
}

bool FormatPath(char* out, int32_t size, const char* format, ...) {
    if (size <= 0) return false;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size_t(size), format, args);
    va_end(args);
    // vsnprintf returns the length of the whole text even when it had to cut it, so n >= size
    // means cut and a negative n a formatting error.
    if (n >= 0 && n < size) return true;
    out[0] = 0;
    return false;
}
