/*
 * Builds the names and folders of projects' audio, peak, effect and shadow files, and checks,
 * moves and renames those files on disk. The name builders only compose text. The Check functions
 * take the same naming path as the renames and report an existing target, or delete it when
 * allowed. The renames then go through MoveTrackFile, which closes a sample's file, moves it and
 * opens it again. IsOwnedPathOfFolder decides which places count as the project's own: its folder,
 * the shadow folder and the temporary folder. Project look-ups walk the global lists under a
 * ListAccessGuard, and the shadow folder and the temporary path live in global buffers that later
 * calls reuse.
 */
#include "core/FileNames.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <strings.h>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "core/AudioReader.h"
#include "core/GlobalInfo.h"
#include "core/LargeWave.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/TextCopy.h"
#include "core/services/EffectsService.h"
#include "core/services/MediaService.h"
#include "core/services/ReadAheadService.h"
#include "core/services/SettingsService.h"
#include "core/services/WindowsService.h"
#include "platform/base/File.h"

// Empty until InitShadowFolder fills it. MakeShadowPath and IsOwnedPathOfFolder do that on first
// need, so a caller reading it directly has to make sure one of them ran before.
char ShadowFolder[kMaxPath];

namespace {

constexpr const char* kFileNamesModule = "INTERN";
// The allocation and the free of the extra chunk block in FilterWaveExtraChunks must both pass
// this same type.
constexpr MemType kExtraChunksType = 9;
constexpr int32_t kStrProjectFiles = 1080;
constexpr int32_t kStrDateOrder = 96;
// Bits of the "Flags5" setting in the section "Factors", read by MakeFxFileSuffix: this one
// selects the name with effect and date, the next one a number searched on disk.
constexpr uint32_t kFxDateName = 0x4000000;
constexpr uint32_t kFxCounter = 0x200000;
// Longer folder parts are cut to this many characters in a shadow name and completed by a hash,
// which keeps the single name component short.
constexpr size_t kShadowFolderChars = 64;
constexpr size_t kMaxNameComponent = 255;

// The buffer must hold kMaxPath characters. A text that does not fit with its terminating zero
// gives an empty string and false, never a shortened path that could name some other file.
bool CopyTo(char* out, const std::string& s) {
    if (s.size() >= size_t(kMaxPath)) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

// "Audio\Project Files\" as the string table has it, with our separators.
std::string ProjektFilesSubfolder() {
    // The first fallback serves a missing string, the second one a string that is there but empty.
    // So s has at least one character when back() is called below.
    const char* text = GetResString(kStrProjectFiles, "Audio\\Project Files\\");
    std::string s = text && *text ? text : "Audio\\ProjectFiles\\";
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.back() != '/') s += '/';
    return s;
}

// Relies on PathExtension returning a pointer into the same text, at its terminating zero when
// there is no extension; the whole name is the stem then.
std::string StemOf(const char* name) {
    const char* ext = PathExtension(name);
    return std::string(name, size_t(ext - name));
}

// The result becomes part of shadow file names, so a change to the arithmetic gives long folders
// other names and shadows written before are no longer found.
uint64_t Fnv1a(const char* s, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        // The cast keeps bytes above 127, as in UTF-8 names, from being sign-extended into the
        // upper bits of the hash.
        h ^= uint8_t(s[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Turns a path into one name component. '/' becomes '_' in the folder part, so a real '_' and the
// escape sign '%' must be escaped themselves; otherwise "/a_b/" and "/a/b/" would give the same
// text. They give "_a%5Fb_" and "_a_b_".
void Escape(std::string& out, const char* s, size_t n, bool folder) {
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '%')
            out += "%25";
        else if (c == '_')
            out += "%5F";
        else if (c == '/' && folder)
            out += '_';
        else
            out += c;
    }
}

// The resolved form of a folder (links followed), or empty when it does not exist.
std::string Resolved(const std::string& folder) {
    if (folder.empty()) return std::string();
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::canonical(folder, ec);
    if (ec || !std::filesystem::is_directory(p, ec)) return std::string();
    std::string r = p.string();
    // Below expects a root without a trailing slash; only "/" itself keeps it.
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

// Both sides must come from Resolved, since this compares text only. The character after the root
// has to be '/', so "/data/song2" does not count as below "/data/song". An empty root, meaning a
// folder that does not exist, holds nothing.
bool Below(const std::string& inner, const std::string& root) {
    if (root.empty() || inner.empty()) return false;
    if (inner == root) return true;
    if (root == "/") return true;
    return inner.size() > root.size() && inner.compare(0, root.size(), root) == 0 && inner[root.size()] == '/';
}

// Picks the sample itself for 0 and its si_SubSample for any other value. Null means there is no
// file to handle, which the rename and check functions treat as success.
SampleInfo* FileOf(SampleInfo* si, int32_t which) {
    SampleInfo* s = which ? (si ? si->si_SubSample : nullptr) : si;
    return s && (s->si_Format & kSfFile) && s->si_Extension ? s : nullptr;
}

// Opens the sample's file again after a move (or a refused one).
bool Reopen(SampleInfo* s) {
    SIExtension* e = s->si_Extension;
    char path[kSamplePathBuffer];
    std::snprintf(path, sizeof path, "%s", e->sie_Path);
    // A read-only sample must not be opened for writing. The stored position goes back to 0
    // because the new handle starts at the beginning of the file.
    const uint32_t mode = (s->si_Flags & kTfReadOnly) ? kOfRead : kOfReadWrite;
    e->FilePointer = OpenMmioFile(path, mode, 0);
    e->sie_FilePos = 0;
    return e->FilePointer != nullptr;
}

// The move common to both renames; `newPath` is the target. Reader data gets a new reader
// on its file afterwards (moved or not); other files are opened again.
int32_t MoveTrackFile(SampleInfo* s, const char* newPath, ProjektInfo* pi, bool checkTarget) {
    // Everything that holds the old file is let go before the move: the handle, the reader and the
    // read-ahead data. From there on each failing exit before the move calls restore, so that a
    // refused rename leaves the sample usable on its old path.
    SIExtension* e = s->si_Extension;
    const bool reader = (s->si_Format & kSfReader) != 0;
    // Held until the function returns, so the whole time without an open file lies inside the
    // guard.
    PageAccessGuard guard(1);
    CloseMmioFile(e->FilePointer);
    e->FilePointer = nullptr;
    if (e->sie_Reader) {
        delete e->sie_Reader;
        e->sie_Reader = nullptr;
    }
    svc::readahead::ReleaseSampleReadAhead(s);
    // Works on whatever sie_Path says at the time of the call: the old path on the failing exits,
    // the new one after the move.
    auto restore = [&]() {
        if (reader) return svc::media::AttachAudioReader(pi, s, e, 0) != 0;
        return Reopen(s);
    };
    if (checkTarget && !IsProjektOwnedPath(pi, newPath)) {
        DeadLocksDetected("Rename target outside the project folders", kFileNamesModule, __LINE__, 0);
        restore();
        return 0;
    }
    // sie_Path is overwritten below, but RenameLargeWaveParts still needs the old name.
    char oldPath[sizeof e->sie_Path];
    std::memcpy(oldPath, e->sie_Path, sizeof oldPath);
    if (RenameFileOrCopy(oldPath, newPath, 0, 1) == 0) {
        restore();
        return 0;
    }
    std::snprintf(e->sie_Path, sizeof e->sie_Path, "%s", newPath);
    // A reader that cannot be attached does not fail the rename. For other files a failed opening
    // returns 0 although the file already lies at the new path and sie_Path names it there.
    if (!restore() && !reader) {
        DeadLocksDetected("Renamed sample file does not open", kFileNamesModule, __LINE__, 0);
        return 0;
    }
    RenameLargeWaveParts(s, oldPath, newPath);
    return 1;
}

// The target of a check must lie in the project's folders before it may be deleted.
int32_t CheckOwnedTarget(ProjektInfo* pi, const char* current, const char* target, int32_t allowDelete,
                         char* outCurrent, char* outTarget) {
    // Takes back the permission to delete when an existing target lies elsewhere. CheckFileTarget
    // then reports it as a conflict, with both paths for the caller, instead of removing it.
    if (allowDelete && std::strcmp(current, target) != 0 && plat::FileExists(target) &&
        !IsProjektOwnedPath(pi, target)) {
        DeadLocksDetected("File target outside the project folders", kFileNamesModule, __LINE__, 0);
        allowDelete = 0;
    }
    return CheckFileTarget(current, target, allowDelete, outCurrent, outTarget);
}

// Extensions compare without regard to case, stems exactly: "Take.wav" matches "Take.WAV" but not
// "take.wav".
bool NameMatches(const char* stored, const char* wanted) {
    if (strcasecmp(PathExtension(stored), PathExtension(wanted)) == 0 && StemOf(stored) == StemOf(wanted)) return true;
    // A project named without extension stands for that stem with any extension.
    return *PathExtension(stored) == '\0' && StemOf(wanted) == stored;
}

// Lets "/a" and "/a/" compare as the same folder; null becomes the empty text.
std::string WithSlash(const char* folder) {
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

// The caller holds the ListAccessGuard. Option 1 takes only projects with kSfReader, option 2 only
// those with kPsReadOnlySources. A null folder accepts every folder, while "" accepts only
// projects whose own folder is empty. The first match in list order wins.
ProjektInfo* SearchList(ListHeader* list, const char* name, const char* folder, int32_t options) {
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        auto* pi = FromNode<ProjektInfo>(n);
        if ((options & 1) && !(pi->pi_Format & kSfReader)) continue;
        if ((options & 2) && !(pi->pi_State & kPsReadOnlySources)) continue;
        if (!NameMatches(pi->pi_Name, name)) continue;
        if (folder && WithSlash(pi->pi_Folder) != WithSlash(folder)) continue;
        return pi;
    }
    return nullptr;
}

// The sample store's own search when no project-file layer is installed.
ProjektInfo* SearchProjectLists(const char* name, int32_t where, int32_t options, const char* folder) {
    if (!Global) return nullptr;
    char wanted[kMaxPath];
    char folderPart[kMaxPath];
    // Without a name, the folder argument is a full path and is split into both parts; with
    // neither there is nothing to look for.
    if (!name) {
        if (!folder) return nullptr;
        SplitDirAndName(folder, folderPart, wanted);
        folder = folderPart;
    } else {
        CopyText(wanted, sizeof wanted, name);
    }
    // A name with one of the left extensions is looked up under the source extension beside it, so
    // "Song.HMP" is searched as "Song.MP3".
    static const char* const kSourceOf[][2] = {{".HMP", ".MP3"}, {".HAP", ".AIF"}, {".HGP", ".OGG"}, {".HPP", ".MPG"}};
    for (auto& m : kSourceOf)
        if (HasExtension(wanted, m[0])) SetFileExtension(wanted, m[1], 1);
    ListAccessGuard guard(1);
    // Bit 1 of where selects the project list, bit 2 the second list. In the project list a wave
    // name gets another try with kExtHDP when no project has the wave name itself.
    if (where & 1) {
        if (ProjektInfo* pi = SearchList(&Global->sb_ProjektList, wanted, folder, options)) return pi;
        if (HasExtension(wanted, kExtWAV)) {
            SetFileExtension(wanted, kExtHDP, 1);
            if (ProjektInfo* pi = SearchList(&Global->sb_ProjektList, wanted, folder, options)) return pi;
        }
    }
    if (where & 2) return SearchList(&Global->sb_PLProjektList, wanted, folder, 0);
    return nullptr;
}

// A file can be written there: opened for writing when it exists, else made and removed.
bool CanWriteFile(const char* path) {
    // The only sure test is to open the file. An existing one is opened without kOfCreate so that
    // its content stays; a new one is made and deleted again, so a successful test leaves no file
    // behind.
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path);
    if (plat::FileExists(path)) {
        plat::MmioHandle h = OpenMmioFile(name, kOfReadWrite, 0);
        CloseMmioFile(h);
        return h != nullptr;
    }
    plat::MmioHandle h = OpenMmioFile(name, kOfCreate | kOfReadWrite, 0);
    if (!h) return false;
    CloseMmioFile(h);
    DeleteMmioFile(path, 0);
    return true;
}

// Reads four bytes; the caller makes sure they are there.
bool IsChunk(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// True for a chunk that is to be dropped. Mask 1 stands for the bext chunks, 2 for the level
// chunks, 4 for markers and info texts, and they can be added up; JUNK and chunks with an all-zero
// id go with any mask. Ids are compared exactly, hence both spellings of bext and levl.
bool RemoveChunk(const uint8_t* head, int32_t size, uint32_t mask) {
    // "zelb" too: the marker writer writes the tempo block anew, a kept one would win on reading.
    static const char* const kMarkers[] = {"cue ", "rgn ", "labl", "ltxt", "smpl", "chrp", "zelb", "riri", "INAM",
                                           "IART", "ICMT", "ICOP", "IENG", "IKEY", "ISBJ", "ISFT", "ITCH"};
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    if (IsChunk(head, "JUNK") || std::memcmp(head, kZero, 4) == 0) return true;
    if ((mask & 1) && (IsChunk(head, "bext") || IsChunk(head, "BEXT"))) return true;
    if ((mask & 2) && (IsChunk(head, "levl") || IsChunk(head, "LEVL"))) return true;
    if (mask & 4) {
        for (const char* id : kMarkers)
            if (IsChunk(head, id)) return true;
        // A LIST chunk is told apart by its type at offset 8, which exists only from 12 bytes on.
        // Lists of other types are kept.
        if (IsChunk(head, "LIST") && size >= 12 && (IsChunk(head + 8, "INFO") || IsChunk(head + 8, "adtl")))
            return true;
    }
    return false;
}

} // namespace

// Gives other code the same rule FilterWaveExtraChunks applies, so both agree on which chunks to
// drop. At least four bytes must be readable at head, and twelve where size says so.
bool WaveChunkRewritten(const uint8_t* head, int32_t size, uint32_t mask) { return RemoveChunk(head, size, mask); }

ProjektInfo* FindProjectInLists(const char* name, int32_t where, int32_t options, const char* folder) {
    return SearchProjectLists(name, where, options, folder);
}

// --- settings seam ---

int32_t GetSettingInt(const char* section, const char* key, int32_t defaultValue) {
    return svc::settings::IniGetInt(section, key, defaultValue);
}

int32_t GetSettingString(const char* section, const char* key, const char* defaultValue, char* buffer, int32_t size) {
    return svc::settings::IniGetString(section, key, defaultValue, buffer, size);
}

// The fallback replaces only a missing string; an empty one is returned as it is, so callers that
// need text test for that too.
const char* GetResString(int32_t id, const char* fallback) {
    const char* s = svc::settings::LoadResString(id);
    return s ? s : fallback;
}

// Goes through the windows service, whereas FindProjectInLists searches the lists here directly.
ProjektInfo* FindProject(const char* name, int32_t where, int32_t options, const char* folder) {
    return svc::windows::FindProject(name, where, options, folder);
}

// --- file names ---

namespace {
// The prefix and the track in hex, as snprintf(ext, sizeof ext, "<prefix>%1lx", track) writes
// them, without the format machinery (a VIP names each of its tracks' files so).
void PutHexExtension(char (&ext)[32], const char* prefix, unsigned long track) {
    // The longest prefix used here has 3 characters; with 16 digits of a 64-bit value and the zero
    // that makes 20 of the 32 bytes.
    size_t n = std::strlen(prefix);
    std::memcpy(ext, prefix, n);
    char digits[2 * sizeof(unsigned long)];
    size_t d = 0;
    // Digits come out lowest first and are copied back in reverse: 26 gives 'a', then '1', and so
    // ".S1a". The loop runs at least once so that track 0 becomes "0".
    do {
        digits[d++] = "0123456789abcdef"[track & 0xF];
        track >>= 4;
    } while (track);
    while (d) ext[n++] = digits[--d];
    ext[n] = '\0';
}

// The extension of a track's file; false where the given path is the whole name.
bool TrackFileExtension(char (&ext)[32], int32_t track, uint32_t format, int32_t trackCount, const char* givenExt,
                        const char* givenPath) {
    const bool hasGiven = givenExt && *givenExt;
    if (format & kSfWave) {
        // A wave with a single track can use the given path or extension. With more tracks each
        // file needs a name of its own, so both are ignored and the track number goes into the
        // extension: track 2 gets ".WA2".
        if (trackCount <= 1) {
            if (givenPath && *givenPath) return false;
            std::snprintf(ext, sizeof ext, "%s%s", hasGiven && givenExt[0] != '.' ? "." : "", hasGiven ? givenExt : kExtWAV);
        } else {
            PutHexExtension(ext, ".WA", static_cast<unsigned long>(track));
        }
    } else if ((format & kSfGivenExtension) && hasGiven) {
        std::snprintf(ext, sizeof ext, "%s%s", givenExt[0] != '.' ? "." : "", givenExt);
    } else {
        PutHexExtension(ext, ".S", static_cast<unsigned long>(track));
    }
    return true;
}
} // namespace

// A failed join is passed on as null rather than ending here, because a given path can still be
// the complete name.
int32_t MakeSampleFileName(const char* folder, const char* projektName, int32_t track, char* result,
                           uint32_t format, int32_t trackCount, const char* givenExt, const char* givenPath) {
    char joined[kMaxPath];
    return MakeSampleFileNameJoined(JoinPath(folder, projektName, joined) ? joined : nullptr, track, result, format,
                                    trackCount, givenExt, givenPath);
}

// The result buffer must hold kMaxPath characters and joined must fit into it, as it is copied
// without a check. The given path is tried before joined is tested for null; that order makes a
// null joined acceptable for it.
int32_t MakeSampleFileNameJoined(const char* joined, int32_t track, char* result, uint32_t format,
                                 int32_t trackCount, const char* givenExt, const char* givenPath) {
    if (!result) return 0;
    char ext[32];
    if (!TrackFileExtension(ext, track, format, trackCount, givenExt, givenPath))
        return CopyTo(result, givenPath) ? 1 : 0;
    if (!joined) {
        result[0] = '\0';
        return 0;
    }
    std::memcpy(result, joined, std::strlen(joined) + 1);
    return SetFileExtension(result, ext, 1);
}

namespace {
// The first format bit found decides. With the track in hex behind it, track 2 of an MP3 source
// gets ".HM2" and a plain sample ".H2".
const char* PeakPrefix(uint32_t format) {
    if (format & kSfSourceMp3) return "HM";
    if (format & kSfSourceAiff) return "HA";
    if (format & kSfSourceOgg) return "HG";
    if (format & kSfSourceOther) return "HP";
    return "H";
}
} // namespace

int32_t MakePeakFileName(const char* folder, const char* projektName, int32_t track, char* result, uint32_t format) {
    if (!result) return 0;
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%s%1lx", PeakPrefix(format), static_cast<unsigned long>(track));
    if (!JoinPath(folder, projektName ? projektName : "", result)) return 0;
    return SetFileExtension(result, ext, 1);
}

// Works from a full path instead of folder and name, and the result buffer must hold kMaxPath
// characters.
int32_t MakeSampleFileNameFromPath(const char* path, int32_t track, char* result, uint32_t format,
                                   int32_t trackCount) {
    if (!result || !path || !CopyTo(result, path)) return 0;
    // Numbers above 2 share the extension of track 2, so track 5 gives ".S2" here, while
    // MakeSampleFileName gives ".S5".
    const unsigned long t = static_cast<unsigned long>(track > 2 ? 2 : track);
    char ext[16];
    if ((format & kSfWave) && trackCount <= 1)
        std::snprintf(ext, sizeof ext, "%s", kExtWAV);
    else
        std::snprintf(ext, sizeof ext, (format & kSfWave) ? ".WA%1lx" : ".S%1lx", t);
    // A source format replaces the extension chosen above, including the track number.
    if (format & kSfSourceMp3)
        std::snprintf(ext, sizeof ext, "%s", kExtMP3);
    else if (format & kSfSourceAiff)
        std::snprintf(ext, sizeof ext, "%s", kExtAIF);
    else if (format & kSfSourceOgg)
        std::snprintf(ext, sizeof ext, "%s", kExtOGG);
    else if (format & kSfSourceOther)
        std::snprintf(ext, sizeof ext, "%s", kExtMPG);
    return SetFileExtension(result, ext, 1);
}

int32_t MakePeakFileNameFromPath(const char* path, int32_t track, char* result, uint32_t format) {
    if (!result || !path || !CopyTo(result, path)) return 0;
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%s%1lx", PeakPrefix(format), static_cast<unsigned long>(track));
    return SetFileExtension(result, ext, 1);
}

// --- folders ---

int32_t GetDefaultAudioDir(char* result) {
    // The return value tells only whether the folder exists or could be made. The result is filled
    // in either case, and is empty when the path is too long.
    const std::string folder = plat::DataFolder() + "Audio/";
    if (result) CopyTo(result, folder);
    return plat::CreateFolders(folder.c_str()) ? 1 : 0;
}

int32_t GetProjektFilesDir(char* result) {
    const std::string folder = plat::DataFolder() + ProjektFilesSubfolder();
    if (result) CopyTo(result, folder);
    return plat::CreateFolders(folder.c_str()) ? 1 : 0;
}

char* GetTempFilesDir() {
    // Below the user's own temporary folder (0700, owned): a folder of this name in the shared
    // one may be another user's, who would read or replace the clips and undo copies kept there.
    std::string base = plat::PrivateTempFolder();
    // Without a private temporary folder the user's data folder takes its place, never a shared
    // one.
    if (base.empty()) base = plat::DataFolder() + "Temp/";
    // The text lives in GlobalPathBuffer until the next call that writes there, so callers copy
    // what they want to keep. The folder is named here, not created.
    CopyTo(GlobalPathBuffer, base + "Koravant Temporary Files/");
    return GlobalPathBuffer;
}

namespace {
constexpr const char* kInstancePrefix = "Instance_";
// Signal 0 sends nothing and only tests whether the process exists; EPERM means it does but
// belongs to someone else. Values of 0 and below must not reach kill, where they address process
// groups.
bool InstanceRunning(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }
}  // namespace

char* GetInstanceTempFilesDir() {
    // A copy is needed, because GlobalPathBuffer receives the instance folder at the end.
    const std::string temp = GetTempFilesDir();
    const std::string own = temp + kInstancePrefix + std::to_string(long(getpid())) + "/";
    // What programs that ended without closing their clips left behind.
    std::error_code ec;
    // With the error code a missing temporary folder gives an empty loop instead of an exception.
    for (const auto& d : std::filesystem::directory_iterator(temp, ec)) {
        const std::string name = d.path().filename().string();
        if (!d.is_directory(ec) || name.rfind(kInstancePrefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(kInstancePrefix), &end, 10);
        // The rest of the name must be a number to its end, so "Instance_12x" is left alone.
        // "Instance_4711" goes only when no process 4711 runs; if the system has given the number
        // to another program, the folder stays until a later call.
        if (end && !*end && pid != long(getpid()) && !InstanceRunning(pid)) std::filesystem::remove_all(d.path(), ec);
    }
    plat::CreateFolders(own.c_str());
    CopyTo(GlobalPathBuffer, own);
    return GlobalPathBuffer;
}

// The path ends with '/', which MakeShadowPath needs since it puts the name directly behind it.
void InitShadowFolder() { CopyTo(ShadowFolder, plat::DataFolder() + ProjektFilesSubfolder()); }

// Rewrites the path in place, so the buffer must hold kMaxPath characters. The full original path
// goes into one file name, which keeps equally named files of different folders apart:
// "/music/my_song.wav" becomes "_music_my%5Fsong.wav" in the shadow folder. On 0 the path is
// unchanged.
int32_t MakeShadowPath(char* path) {
    if (!path) return 0;
    if (!ShadowFolder[0]) InitShadowFolder();
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const size_t folderChars = size_t(name - path);
    if (!*name) return 0;
    // Kept per thread: a load names its shadow without allocating.
    thread_local std::string component;
    component.clear();
    // The first 64 characters stay readable and the hash over the whole folder part tells folders
    // apart that begin alike. Escape writes only "%25" and "%5F", so "%h" cannot appear in a name
    // made the short way.
    if (folderChars > kShadowFolderChars) {
        Escape(component, path, kShadowFolderChars, true);
        char mark[24];
        std::snprintf(mark, sizeof mark, "%%h%016llx_",
                      static_cast<unsigned long long>(Fnv1a(path, folderChars)));
        component += mark;
    } else {
        Escape(component, path, folderChars, true);
    }
    Escape(component, name, std::strlen(name), false);
    // "." and ".." would name folders, and a longer component than 255 bytes is refused by common
    // file systems. Escaping makes names longer, so the test has to come after it.
    if (component == "." || component == ".." || component.size() > kMaxNameComponent) return 0;
    const size_t folder = std::strlen(ShadowFolder);
    if (folder + component.size() >= size_t(kMaxPath)) return 0;
    plat::CreateFolders(ShadowFolder);
    // The path is overwritten only now, after name and folder have been read from it and all tests
    // have passed.
    std::memcpy(path, ShadowFolder, folder);
    std::memcpy(path + folder, component.c_str(), component.size() + 1);
    return 1;
}

int32_t IsProjektOwnedPath(ProjektInfo* pi, const char* path) {
    return IsOwnedPathOfFolder(pi ? pi->pi_Folder : nullptr, path);
}

// The path must be absolute. The file itself need not exist, but its folder must, because it is
// resolved first and then compared; so links and ".." in the folder part cannot make a foreign
// place look like an owned one.
int32_t IsOwnedPathOfFolder(const char* projektFolder, const char* path) {
    if (!path || path[0] != '/') return 0;
    char folder[kMaxPath];
    char name[kMaxPath];
    SplitDirAndName(path, folder, name);
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    const std::string where = Resolved(folder);
    if (where.empty()) return 0;
    // A link in the last place would carry writes to its target: that must be owned too.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
        // A link that resolves to itself or cannot be resolved counts as not owned, which also
        // ends the recursion.
        if (ec || target.string() == path) return 0;
        return IsOwnedPathOfFolder(projektFolder, target.string().c_str());
    }
    if (!ShadowFolder[0]) InitShadowFolder();
    // GetTempFilesDir writes GlobalPathBuffer, so callers cannot keep a text there across this
    // check. Roots that do not exist come back empty and match nothing.
    std::string roots[3] = {projektFolder ? Resolved(projektFolder) : std::string(), Resolved(ShadowFolder),
                            Resolved(GetTempFilesDir())};
    for (const std::string& root : roots)
        if (Below(where, root)) return 1;
    return 0;
}

// --- generated names ---

int32_t MakeUniqueFileName(ProjektInfo* pi, char* result, const char* folder, const char* ext) {
    // Without a project, result also carries the name to start from, so it must hold a valid text
    // on entry and have room for kMaxPath characters.
    if (!result) return 0;
    if (!ext) ext = kExtWAV;
    char tried[kMaxPath];
    std::snprintf(tried, sizeof tried, "%s", pi ? pi->pi_Name : result);
    char nameOnly[kMaxPath];
    GetNameOfPath(tried, nameOnly);
    SetFileExtension(nameOnly, ext, 1);
    std::string stem = StemOf(nameOnly);
    const std::string original = stem;
    const size_t n = original.size();
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Up to two digits at the end are taken as an earlier counter. "Take07" first gives "Take0",
    // then "Take", so that the next names are "Take01", "Take02" and not "Take0701". Both tests
    // look at the original name.
    if (n >= 1 && digit(original[n - 1])) stem = original.substr(0, n - 1);
    if (n >= 2 && digit(original[n - 2])) stem = original.substr(0, n - 2);
    std::snprintf(tried, sizeof tried, "%s", nameOnly);
    // The unchanged name is tried first, then the numbered ones; the loop makes at most 99
    // look-ups.
    for (int32_t i = 1; i <= 99 && FindProject(tried, 3, 0, folder); ++i) {
        std::snprintf(tried, sizeof tried, "%s%02d", stem.c_str(), int(i));
        SetFileExtension(tried, ext, 1);
    }
    std::snprintf(result, kMaxPath, "%s", tried);
    return 1;
}

// Tests base, three digits and the wave extension on disk. 1 also comes back when 001 to 999 all
// exist.
int32_t FindFreeFileNumber(const char* base) {
    char path[kMaxPath + 16];
    for (int32_t n = 1; n <= 999; ++n) {
        std::snprintf(path, sizeof path, "%s%03d%s", base ? base : "", int(n), kExtWAV);
        if (!plat::FileExists(path)) return n;
    }
    return 1;
}

// Expects a path without extension in a buffer of kMaxPath characters and adds "_FX", the chosen
// part and the wave extension.
void MakeFxFileSuffix(char* path, int32_t counter, int32_t effect) {
    if (!path) return;
    std::string s = path;
    s += "_FX";
    const uint32_t flags5 = uint32_t(GetSettingInt("Factors", "Flags5", 0));
    char part[160];
    // Effect 255 gets the counter form even when names with a date are switched on.
    if ((flags5 & kFxDateName) && effect != 255) {
        char shortName[64] = "";
        svc::effects::GetEffectShortName(effect, shortName, int32_t(sizeof shortName));
        const plat::LocalTime t = plat::GetLocalTime();
        const char* order = GetResString(kStrDateOrder, "");
        const bool dayFirst = order && order[0] == 'D';
        std::snprintf(part, sizeof part, "_%s_%02d-%02d-%04d_%02d-%02d-%02d", shortName, dayFirst ? t.day : t.month,
                      dayFirst ? t.month : t.day, t.year, t.hour, t.minute, t.second);
        s += part;
    } else {
        // With this setting the number comes from the files on disk and replaces the caller's
        // counter. Otherwise a counter of 0 or below leaves the name at "_FX" without digits.
        if (flags5 & kFxCounter) counter = FindFreeFileNumber(s.c_str());
        if (counter > 0) {
            std::snprintf(part, sizeof part, "%03d", int(counter));
            s += part;
        }
    }
    s += kExtWAV;
    // A name that became too long leaves the path as it was, without suffix and extension.
    if (s.size() < size_t(kMaxPath)) std::memcpy(path, s.c_str(), s.size() + 1);
}

int32_t MakeFxFileName(ProjektInfo* pi, char* result, int32_t counter, int32_t besideProject, ProjektInfo* other,
                       int32_t effect) {
    if (!pi || !result) return 0;
    std::string name = StemOf(pi->pi_Name);
    if (besideProject) {
        // Removes the suffix of an earlier run so that suffixes do not pile up: "_FX" at the end,
        // "_FX" with three characters behind it, or everything from "_FX_" on, as the date form
        // writes it. "Song_FX012" has 10 characters, "_FX" stands at 4, and "Song" remains.
        const size_t n = name.size();
        if (n >= 3 && name.compare(n - 3, 3, "_FX") == 0)
            name.resize(n - 3);
        else if (n >= 6 && name.compare(n - 6, 3, "_FX") == 0)
            name.resize(n - 6);
        else if (size_t at = name.find("_FX_"); at != std::string::npos)
            name.resize(at);
        // The project's own folder comes first, then the other project's; the first place that
        // accepts a file wins.
        for (ProjektInfo* where : {pi, other}) {
            if (!where) continue;
            char path[kMaxPath];
            if (!JoinPath(where->pi_Folder, name.c_str(), path)) continue;
            MakeFxFileSuffix(path, counter, effect);
            if (CanWriteFile(path)) return CopyTo(result, path) ? 1 : 0;
        }
        // The attempts beside the projects may have shortened the name; the shadow name starts
        // again from the full stem.
        name = StemOf(pi->pi_Name);
    }
    if (counter > 0) {
        // Two appends: GCC 12 warns falsely (-Wrestrict) on "_" + std::to_string(...).
        name += '_';
        name += std::to_string(counter);
    }
    name += kExtWAV;
    // The path in the project's folder is only the input here: MakeShadowPath turns it into a name
    // in the shadow folder. Counter 3 for "Song" gives the stem "Song_3".
    char path[kMaxPath];
    if (!JoinPath(pi->pi_Folder, name.c_str(), path) || !MakeShadowPath(path)) return 0;
    return CopyTo(result, path) ? 1 : 0;
}

// --- texts ---

int32_t StripDotsFromFileTitle(char* path) {
    // Returns 1 when there was no dot to remove, also for null, and 0 when the name changed.
    // Folders and the extension stay: "/a.b/my.long.take.wav" becomes "/a.b/mylongtake.wav".
    if (!path) return 1;
    const char* slash = std::strrchr(path, '/');
    char* name = slash ? const_cast<char*>(slash) + 1 : path;
    char* ext = const_cast<char*>(PathExtension(path));
    int32_t none = 1;
    char* out = name;
    for (char* p = name; p < ext; ++p) {
        if (*p == '.') {
            none = 0;
            continue;
        }
        *out++ = *p;
    }
    // The extension moves down over the gap together with its terminating zero; source and target
    // can overlap, which rules out memcpy.
    std::memmove(out, ext, std::strlen(ext) + 1);
    return none;
}

void AddBackslash(char* path) {
    if (!path) return;
    const size_t n = std::strlen(path);
    // The buffer must hold kMaxPath characters. An empty path stays empty, since a lone '/' would
    // mean the root folder.
    if (n && path[n - 1] != '/' && n + 1 < size_t(kMaxPath)) std::memcpy(path + n, "/", 2);
}

void CutAtLineBreak(char* text) {
    // Without a line break strcspn returns the length, and the write only repeats the terminating
    // zero.
    if (text) text[std::strcspn(text, "\r\n")] = '\0';
}

void TrimTrailingSpaces(char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n && text[n - 1] == ' ') text[--n] = '\0';
}

// --- projects ---

ProjektInfo* FindOpenProjektByName(NewProjectParams* params) {
    if (!params || !params->np_Name || !Global) return nullptr;
    // Changes np_Name in the caller's buffer, not just for the search: a wave source gets the
    // project extension, while the listed compressed and AIF sources keep their own.
    const char* srcExt = PathExtension(params->np_SourcePath);
    if (strcasecmp(srcExt, kExtWAV) == 0)
        SetFileExtension(params->np_Name, kExtHDP, 1);
    else if (strcasecmp(srcExt, kExtMP3) == 0 || strcasecmp(srcExt, kExtOGG) == 0 || strcasecmp(srcExt, kExtAIF) == 0)
        SetFileExtension(params->np_Name, srcExt, 1);
    ListAccessGuard guard(1);
    // A null folder is turned into "", because SearchList would take null as any folder.
    return SearchList(&Global->sb_ProjektList, params->np_Name, params->np_Folder ? params->np_Folder : "", 0);
}

// Closes the gaps inside the old block first and then moves the remainder to a block of exactly
// its size. The chunks that stay keep their order.
void FilterWaveExtraChunks(SampleInfo* si, uint32_t mask) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !e->sie_ExtraChunks || e->sie_ExtraChunksLength <= 0) return;
    uint8_t* block = e->sie_ExtraChunks;
    const int32_t oldLength = e->sie_ExtraChunksLength;
    int32_t length = oldLength;
    int32_t at = 0;
    // A chunk needs 8 bytes for id and length; a shorter rest at the end is kept untouched.
    while (length - at >= 8) {
        uint32_t size;
        // Copied out byte by byte because chunks are not aligned within the block.
        std::memcpy(&size, block + at + 4, 4);
        // The chunk and its pad byte; a length that runs past the block takes the rest.
        const int64_t span = 8 + int64_t(size) + (size & 1);
        // A length of 5 takes 8 + 5 + 1 = 14 bytes. The sum is kept in 64 bits since a damaged
        // length near 4 GB would overflow 32. As take is at least 8, every pass either shortens
        // the block or moves on, and the loop ends.
        const int32_t take = int32_t(span > length - at ? length - at : span);
        if (RemoveChunk(block + at, take, mask)) {
            std::memmove(block + at, block + at + take, size_t(length - at - take));
            length -= take;
        } else {
            at += take;
        }
    }
    if (length == oldLength) return;
    // The block keeps the size it is freed with.
    uint8_t* kept = length > 0 ? static_cast<uint8_t*>(MyGlobalAlloc(length, kExtraChunksType)) : nullptr;
    if (length > 0 && !kept) {
        e->sie_ExtraChunksLength = length;  // the old block stays, longer than its content
        return;
    }
    if (kept) std::memcpy(kept, block, size_t(length));
    MyGlobalFree(block, oldLength, kExtraChunksType);
    e->sie_ExtraChunks = kept;
    e->sie_ExtraChunksLength = length;
}

// A sample without a file returns 1, as there is nothing to rename. The name is built as in
// CheckSampleFileTargetFromProjekt; both must stay alike, or the check would test another file
// than the one written.
int32_t RenameSampleFile(ProjektInfo* pi, SampleInfo* si, int32_t track, const char* newName, int32_t which) {
    if (!pi || !si || !newName) return 0;
    SampleInfo* s = FileOf(si, which);
    if (!s) return 1;
    char newPath[kMaxPath];
    const bool made = which ? MakePeakFileName(pi->pi_Folder, newName, track, newPath, pi->pi_Format)
                            : MakeSampleFileName(pi->pi_Folder, newName, track, newPath, pi->pi_Format,
                                                 TrackCount(pi), pi->pi_TrackExt, nullptr);
    if (!made) return 0;
    return MoveTrackFile(s, newPath, pi, true);
}

int32_t RenameSampleFileFromPath(SampleInfo* si, int32_t track, const char* path, int32_t which,
                                 int32_t trackCount) {
    if (!si || !path) return 0;
    SampleInfo* s = FileOf(si, which);
    if (!s) return 1;
    char newPath[kMaxPath];
    const bool reader = which == 0 && (s->si_Format & kSfReader);
    const bool made = which ? MakePeakFileNameFromPath(path, track, newPath, si->si_Format)
                            : MakeSampleFileNameFromPath(path, track, newPath, si->si_Format, trackCount);
    if (!made) return 0;
    if (reader) {
        // The source keeps its own extension.
        SetFileExtension(newPath, PathExtension(s->si_Extension->sie_Path), 1);
    }
    // No project is known here, so the target is taken as the caller gives it, without the test
    // against project folders.
    return MoveTrackFile(s, newPath, nullptr, false);
}

// Track files go first, the project file next, and pi_Name last, so the name changes only after
// every step has worked. The first failure ends the run; tracks moved before it keep their new
// names, which is why CheckProjektFileTargets can test all targets beforehand.
int32_t RenameProjektFiles(ProjektInfo* pi, const char* newName) {
    if (!pi || !newName) return 0;
    int32_t t = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t) {
        auto* si = FromNode<SampleInfo>(n);
        if (!RenameSampleFile(pi, si, t, newName, 0)) return 0;
        if (si->si_SubSample && !RenameSampleFile(pi, si, t, newName, 1)) return 0;
    }
    SampleInfo* first = FirstTrack(pi);
    if (first && (first->si_Format & kSfFile)) {
        // Saved while pi_Name still holds the old name, since the move below looks for the project
        // file there.
        if (!svc::windows::SaveProjekt(pi)) return 0;
        char oldPath[kMaxPath], newPath[kMaxPath];
        if (!JoinPath(pi->pi_Folder, pi->pi_Name, oldPath) || !JoinPath(pi->pi_Folder, newName, newPath)) return 0;
        if (!IsProjektOwnedPath(pi, newPath)) {
            DeadLocksDetected("Project file target outside the project folders", kFileNamesModule, __LINE__, 0);
            return 0;
        }
        if (RenameFileOrCopy(oldPath, newPath, 0, 1) == 0) return 0;
    }
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", newName);
    return 1;
}

// 1 means the target is free, also when it is the current file itself, which must not be deleted
// here. With allowDelete the result is that of the deletion. Otherwise 0 comes with both paths
// copied out; those buffers, where given, must hold kMaxPath characters.
int32_t CheckFileTarget(const char* current, const char* target, int32_t allowDelete, char* outCurrent,
                        char* outTarget) {
    if (!current || !target) return 0;
    if (std::strcmp(current, target) == 0 || !plat::FileExists(target)) return 1;
    if (allowDelete) return DeleteMmioFile(target, 0);
    if (outCurrent) std::snprintf(outCurrent, kMaxPath, "%s", current);
    if (outTarget) std::snprintf(outTarget, kMaxPath, "%s", target);
    return 0;
}

int32_t CheckSampleFileTarget(SampleInfo* si, int32_t track, const char* path, int32_t which, int32_t trackCount,
                              int32_t allowDelete, char* outCurrent, char* outTarget) {
    SampleInfo* s = FileOf(si, which);
    // Nothing would be moved in these cases, so there is no conflict to report.
    if (!s || !path) return 1;
    char target[kMaxPath];
    const bool made = which ? MakePeakFileNameFromPath(path, track, target, si->si_Format)
                            : MakeSampleFileNameFromPath(path, track, target, si->si_Format, trackCount);
    if (!made) return 0;
    return CheckFileTarget(s->si_Extension->sie_Path, target, allowDelete, outCurrent, outTarget);
}

// The counterpart of RenameSampleFile for a test in advance; unlike CheckSampleFileTarget it knows
// the project and so tests the place of the target before a deletion.
int32_t CheckSampleFileTargetFromProjekt(ProjektInfo* pi, SampleInfo* si, int32_t track, const char* newName,
                                         int32_t which, int32_t allowDelete, char* outCurrent, char* outTarget) {
    SampleInfo* s = FileOf(si, which);
    if (!pi || !s || !newName) return 1;
    char target[kMaxPath];
    const bool made = which ? MakePeakFileName(pi->pi_Folder, newName, track, target, pi->pi_Format)
                            : MakeSampleFileName(pi->pi_Folder, newName, track, target, pi->pi_Format,
                                                 TrackCount(pi), pi->pi_TrackExt, nullptr);
    if (!made) return 0;
    return CheckOwnedTarget(pi, s->si_Extension->sie_Path, target, allowDelete, outCurrent, outTarget);
}

// Covers each track's file and its si_SubSample, then the project file. It stops at the first
// conflict, so the two out buffers describe that one; with allowDelete, targets met before it are
// already gone.
int32_t CheckProjektFileTargets(ProjektInfo* pi, const char* newName, int32_t allowDelete, char* outCurrent,
                                char* outTarget) {
    if (!pi || !newName) return 0;
    int32_t t = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t) {
        auto* si = FromNode<SampleInfo>(n);
        for (int32_t which = 0; which < 2; ++which)
            if (!CheckSampleFileTargetFromProjekt(pi, si, t, newName, which, allowDelete, outCurrent, outTarget))
                return 0;
    }
    char current[kMaxPath], target[kMaxPath];
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, current) || !JoinPath(pi->pi_Folder, newName, target)) return 0;
    return CheckOwnedTarget(pi, current, target, allowDelete, outCurrent, outTarget);
}

// Carries a new name over to a project whose name was derived from another's. With "Song.HDP" as
// the other and "Song_3.WAV" here, n is 4 and the rest "_3.WAV"; a new name part "Tune" gives
// "Tune_3.WAV".
int32_t RetitleDerivedProjekt(ProjektInfo* pi, ProjektInfo* other, const char* newPath, int32_t renameNow,
                              int32_t allowDelete, char* outCurrent, char* outTarget) {
    if (!pi || !other || !newPath) return 0;
    const size_t otherLength = std::strlen(other->pi_Name);
    if (otherLength < 4) return 1;
    // Takes the last four characters as the extension, a dot and three letters.
    const size_t n = otherLength - 4;
    // A name that does not begin with the other's stem is not derived from it, and 1 says there is
    // nothing to do. The match also proves that pi_Name has at least n characters, so pi_Name + n
    // below stays inside the text.
    if (std::strncmp(pi->pi_Name, other->pi_Name, n) != 0) return 1;
    char folder[kMaxPath], name[kMaxPath];
    SplitPath(newPath, nullptr, folder, name, nullptr);
    const std::string newName = std::string(name) + (pi->pi_Name + n);
    // With renameNow 0 the targets are only tested, within the project's present folder; the
    // folder of newPath counts for the real rename alone.
    if (!renameNow) return CheckProjektFileTargets(pi, newName.c_str(), allowDelete, outCurrent, outTarget);
    char full[kMaxPath];
    if (!JoinPath(folder, newName.c_str(), full)) return 0;
    if (!svc::windows::RenameProjektWithFiles(pi, full)) return 0;
    svc::windows::UpdateProjectTitle(pi);
    return 1;
}
