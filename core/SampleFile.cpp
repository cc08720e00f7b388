/*
 * Gives the program file access that tolerates awkward files, and moves the bytes of file-backed
 * samples on top of it. A page request enters at ReadPosition or WritePosition, passes
 * MovePosition, which turns a wrong byte count into an error flag on the sample, and ends in
 * ReadSampleData or WriteSampleData, which choose between a reader object, large-wave parts and
 * one plain file. Handles opened here must be closed through CloseMmioFile, or OpenFileCount
 * drifts. Two atomic flags keep message windows from stacking, StopRequested carries a declined
 * medium question on to later reads, and a mutex guards the remembered free-space answers.
 */
#include "core/SampleFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

#include "core/AudioReader.h"
#include "core/LargeWave.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MediaService.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"

namespace {

// With kOpenRetryMs this bounds the wait for a file that exists but does not open: 10 tries of 50
// ms, about half a second.
constexpr int32_t kOpenRetries = 10;
constexpr uint32_t kOpenRetryMs = 50;
constexpr int32_t kCopyChunk = 2097152;
constexpr MemType kMemTemporary = 12;
// Held as a char so that it compares equal to a path's byte whether char is signed or not.
constexpr char kLegacyByte = char(0xB0);

// Helps and caption ids of the string table.
constexpr int32_t kHelpCannotOpen = 21223;
constexpr int32_t kCapOverwrite = 333;
constexpr int32_t kCapCancel = 21368;
constexpr int32_t kCapOtherFolder = 120;
constexpr int32_t kCapContinue = 21247;
constexpr int32_t kCapRetry = 21366;

// Set while a write-error message is shown, so that no second one opens on top of it.
std::atomic<int32_t> WriteMessageOpen{0};
// Set while the question for a missing medium is open.
std::atomic<int32_t> InsertQuestionOpen{0};

// A null member of DriveHooks means that the real platform query is asked.
KOR_TEST_SEAM(DriveQueryHooks, DriveHooks)

void CountOpenFile(int32_t delta) { std::atomic_ref<int32_t>(OpenFileCount).fetch_add(delta); }

// Open as asked; when the file exists, clear its read-only attribute and open again, or open
// it for reading only when the attribute stays.
plat::MmioHandle OpenClearingReadOnly(const char* path, uint32_t flags, int* error) {
    uint32_t attributes = 0;
    // A missing file ends here without a second open, so error still holds the code of the
    // caller's first try.
    if (GetFileAttrib(path, &attributes) != 0) return nullptr;
    if (SetFileAttrib(path, attributes & ~kFaReadOnly) == 0) return plat::MmioOpen(path, flags, error);
    // The caller's flags are dropped here: one that asked for writing gets a handle for reading
    // only and must expect its writes to fail.
    return plat::MmioOpen(path, kOfRead | kOfDenyNone, error);
}

plat::MmioHandle OpenOrClear(const char* path, uint32_t flags, int* error) {
    plat::MmioHandle h = plat::MmioOpen(path, flags, error);
    return h ? h : OpenClearingReadOnly(path, flags, error);
}

// Only the letter before the digit is compared without case, so "kick.h0" and "kick.S1" both
// match. Names of one or two characters never do, which also keeps the index n - 2 in range.
bool EndsInLegacyVariantA(const char* path, size_t n) {
    if (n <= 2) return false;
    const char last = path[n - 1], before = char(std::tolower(static_cast<unsigned char>(path[n - 2])));
    return (last == '0' || last == '1') && (before == 'h' || before == 's');
}

// The test n > 0 comes first because callers pass any name, an empty one included, and cut the
// character at n - 1 when this is true.
bool EndsInLegacyVariantB(const char* path, size_t n) {
    return n > 0 && (path[n - 1] == kLegacyByte || path[n - 1] == 'x');
}

// The dot is looked for after the last slash, so a dot in a folder name does not count, and a file
// named just ".wav" has no extension. When this is true the path ends in exactly four extension
// characters, which GetLargeWaveSize cuts off.
bool ExtensionIsWav(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name && strcasecmp(dot, ".wav") == 0;
}

// "1.234.567"
std::string FormatDigitGroups(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three: for 1234567 (n
        // = 7) before i = 1 with 6 left and before i = 4 with 3 left. The test i > 0 stops a
        // leading dot for lengths such as 6.
        if (i > 0 && (n - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

bool CopyPath(char* to, const char* from) {
    // Two bytes are kept free, one for the terminator and one for the character OpenMmioFile may
    // append: a path of 270 characters fits the 272-byte buffer, one of 271 is refused.
    if (!from || std::strlen(from) + 2 > size_t(kSamplePathBuffer)) return false;
    std::strcpy(to, from);
    return true;
}

// The copy half of a move: 1 when the new file holds the old file's data.
int32_t CopyForRename(const char* oldPath, const char* newPath) {
    // OpenMmioFile may change the name it is given, so it works on copies and the caller's paths
    // stay constant.
    char oldName[kSamplePathBuffer], newName[kSamplePathBuffer];
    if (!CopyPath(oldName, oldPath) || !CopyPath(newName, newPath)) return 0;
    // Only this file's own bytes are copied; its part files move on their own.
    const int64_t size = plat::FileSize(oldPath);
    if (size < 0) return 0;
    plat::MmioHandle src = OpenMmioFile(oldName, kOfRead, 0);
    // An existing target is opened without kOfCreate and overwritten from its start, which is why
    // the length has to be set once the data is in.
    plat::MmioHandle dst = OpenMmioFile(newName, kOfWrite | (plat::FileExists(newName) ? 0u : uint32_t(kOfCreate)), 0);
    auto* buffer = static_cast<uint8_t*>(MyGlobalAlloc(kCopyChunk, kMemTemporary));
    bool ok = src && dst && buffer;
    // A file of 5000000 bytes goes in chunks of 2097152, 2097152 and 805696. An empty file skips
    // the loop, and its new file is still made by the open above.
    for (int64_t done = 0; ok && done < size;) {
        const int32_t chunk = int32_t(std::min<int64_t>(kCopyChunk, size - done));
        if (ReadMmioFile(src, buffer, chunk) != chunk || WriteMmioFile(dst, buffer, chunk, newName, 0) != chunk)
            ok = false;
        done += chunk;
    }
    CloseMmioFile(src);
    // Closed before the length is set, so that a failing flush counts and no buffered tail
    // lands after the cut.
    if (CloseMmioFile(dst) != 0) ok = false;
    if (ok) {
        // SetMmioFileLength takes a 32-bit length, so larger files need the platform call.
        if (size <= INT32_MAX)
            ok = SetMmioFileLength(nullptr, int32_t(size), 0, newName) == int32_t(size);
        else
            ok = plat::SetFileLength(newName, size);
    }
    MyGlobalFree(buffer, kCopyChunk, kMemTemporary);
    return ok ? 1 : 0;
}

// Asks for a missing medium until the file is back. 1 when present, 0 when declined.
int32_t WaitForMedium(const char* path) {
    char name[kSamplePathBuffer];
    if (!CopyPath(name, path)) return 1;
    for (;;) {
        // The token proves only that the name exists. A failed open leaves the name unchanged, so
        // every round of the loop tests the same file.
        plat::MmioHandle token = OpenMmioFile(name, kOfExist, 0);
        if (token) {
            CloseMmioFile(token);
            return 1;
        }
        // A file missing from a fixed drive also gives 1: no question could bring it back, so the
        // caller goes on and its own read shows the failure.
        if (!IsOnRemovableDrive(path)) return 1;
        // While another thread's question is open, or once a stop is requested, this caller is
        // declined at once instead of opening a second window.
        if (InsertQuestionOpen.load() || StopRequested) return 0;
        // The quiet answer would be Retry for ever while the medium stays out.
        int32_t answer = 0;
        if (!IsQuiet()) {
            char text[361];
            std::snprintf(text, sizeof text, "Please insert the CD with the file:\n\"%s\"\n in the drive.", path);
            InsertQuestionOpen.store(1);
            answer = AskTwoChoices(text, kCapRetry, kCapCancel, nullptr, 0);
            InsertQuestionOpen.store(0);
        }
        // Only 1, the Retry caption, goes round again. Any other answer sets StopRequested, so
        // that later calls for a missing medium return 0 without asking.
        if (answer != 1) {
            StopRequested = 1;
            return 0;
        }
    }
}

// Moves a transfer through the large-wave parts; each part gets what lies in it.
template <typename Transfer>
int32_t TransferParts(SampleInfo* si, int64_t position, int32_t length, int32_t extend, Transfer transfer) {
    // With 1000 bytes to move and 400 left in the first part, the first round moves 400 at buffer
    // offset 0 and the second asks for position + 400 and moves 600 at buffer offset 400.
    int32_t done = 0;
    while (done < length) {
        int64_t left = 0;
        char path[kSamplePathBuffer];
        // The transfers passed in do not seek, so they rely on this call to hand out the part's
        // handle already standing at the requested position.
        plat::MmioHandle h = LargeWave_GetHandle(si, position + done, &left, extend, path);
        if (!h || left <= 0) return done;
        const int32_t n = int32_t(std::min<int64_t>(length - done, left));
        const int32_t moved = transfer(h, done, n, path);
        // A negative result discards the count of the parts already moved, while a short one is
        // added and ends the transfer.
        if (moved < 0) return -1;
        done += moved;
        if (moved != n) return done;
    }
    return done;
}

} // namespace

// --- attributes ---

int32_t GetFileAttrib(const char* path, uint32_t* attributes) {
    uint32_t a = 0;
    if (!plat::GetFileAttributes(path, &a)) return 1;
    // The pointer may be null, which makes the call a plain existence test.
    if (attributes) *attributes = a & kFaMask;
    return 0;
}

int32_t SetFileAttrib(const char* path, uint32_t attributes) {
    return plat::SetFileAttributes(path, attributes & kFaMask) ? 0 : 1;
}

// --- plain file operations ---

plat::MmioHandle OpenMmioFile(char* path, uint32_t flags, int32_t showError) {
    if (!path) return nullptr;
    const uint32_t f = flags | kOfDenyNone;
    int error = plat::kMmioOk;
    plat::MmioHandle h = OpenOrClear(path, f, &error);

    // Older names stand in only for a missing file, and never for one to be created: the
    // program must not open or truncate a different file in place of the caller's. The
    // caller's name is kept only then: the existence check before each page read allocates
    // nothing.
    std::string original;
    // The flags test keeps a create request away from the older names, and the existence test
    // keeps them away from a file that is there but refuses to open.
    if (!h && !(flags & kOfCreate) && !plat::FileExists(path)) {
        original = path;
        size_t n = std::strlen(path);
        if (EndsInLegacyVariantA(path, n)) {
            // Writes one character beyond the old end, so a path that exactly fills its buffer
            // would be overrun here.
            path[n] = kLegacyByte;
            path[n + 1] = '\0';
            h = OpenOrClear(path, f, &error);
        }
        // The length is taken again because the step above may have made the name longer. If
        // "kick.h0" plus the byte 0xB0 did not open, the name now ends in that byte, so the next
        // step strips it and tries "kick.h0" once more.
        n = std::strlen(path);
        if (!h && EndsInLegacyVariantB(path, n)) {
            path[n - 1] = '\0';
            h = OpenOrClear(path, f, &error);
        }
    }

    // Tests the name as it stands after the variants, so a shortened name that exists but resists
    // gets the retries too. A name that does not exist fails without any wait.
    const bool exists = !h && plat::FileExists(path);
    if (exists) {
        for (int32_t i = 0; i < kOpenRetries && !h; ++i) {
            // Messages are handled inside this call, so other program code may run before the open
            // returns.
            if (UserServices* s = GetUserServices()) s->PumpMessages();
            plat::SleepMs(kOpenRetryMs);
            h = plat::MmioOpen(path, f, &error);
        }
    }
    if (!h) {
        // original is empty unless the variants were tried, and in that case the path was never
        // touched.
        if (!original.empty()) std::strcpy(path, original.c_str());
        if (showError) {
            char text[kSamplePathBuffer + 64];
            if (exists) {
                int n = std::snprintf(text, sizeof text, "Cannot open File\n %s\n", path);
                // snprintf returns the length it wanted, which can exceed the buffer. The limit
                // keeps text + n inside the array and leaves at least one byte for the terminator.
                n = std::max(0, std::min<int>(n, int(sizeof text) - 1));
                std::snprintf(text + n, sizeof text - size_t(n), "\nError %d", error);
            } else {
                std::snprintf(text, sizeof text, "The file:\n%s\ndoesn't exist.", path);
            }
            ShowMessageHelp(text, kHelpCannotOpen);
        }
        return nullptr;
    }
    if (!(flags & kOfExist)) CountOpenFile(1);
    return h;
}

plat::MmioHandle OpenMmioFileOnce(const char* path, uint32_t flags) {
    plat::MmioHandle h = path ? plat::MmioOpen(path, flags | kOfDenyNone, nullptr) : nullptr;
    if (h && !(flags & kOfExist)) CountOpenFile(1);
    return h;
}

int32_t CloseMmioFile(plat::MmioHandle h) {
    if (!h) return 0;
    // Existence tokens were never counted.
    const bool counted = plat::MmioIsFile(h);
    // The kind of handle is read before this call because the handle is gone afterwards. The count
    // goes down even when the close reports an error, as the file is no longer open either way.
    const int32_t rc = plat::MmioClose(h);
    if (counted) CountOpenFile(-1);
    return rc;
}

int64_t SeekMmioFile(plat::MmioHandle h, int64_t offset, int32_t mode) {
    if (!h) return 0;
    switch (mode) {
    // The modes are the usual seek origins plus one: 1, 2 and 3 become 0 (start), 1 (current) and
    // 2 (end).
    case 1: return plat::MmioSeek(h, offset, 0);
    case 2: return plat::MmioSeek(h, offset, 1);
    case 3: return plat::MmioSeek(h, offset, 2);
    default: return offset;
    }
}

int32_t ReadMmioFile(plat::MmioHandle h, void* buffer, int32_t length) {
    if (length < 0) return -1;
    if (length == 0) return 0;
    // A failed read counts as 0 bytes, so the second try then asks for the whole length. After
    // 1000 of 4096 bytes it asks for the other 3096 behind them.
    int32_t n = std::max(plat::MmioRead(h, buffer, length), 0);
    if (n < length) {
        plat::MmioDiscardBuffer(h);
        const int32_t m = std::max(plat::MmioRead(h, static_cast<uint8_t*>(buffer) + n, length - n), 0);
        // The buffer may already be partly filled when -1 is returned, so callers must not use its
        // contents.
        if (n + m < length) return -1;
    }
    return length;
}

int32_t ReadMmioFileRaw(plat::MmioHandle h, void* buffer, int32_t length) {
    const int32_t n = plat::MmioRead(h, buffer, length);
    if (n != length && WriteMessageOpen.load()) return -1;
    return n;
}

int32_t WriteMmioFile(plat::MmioHandle h, const void* buffer, int32_t length, const char* path, int32_t showError) {
    const int32_t n = plat::MmioWrite(h, buffer, length);
    if (n == length) return length;
    int32_t expected = 0;
    // The exchange lets one thread claim the message. Others that fail meanwhile return -1 without
    // a window, and the flag is released only after the message has been closed.
    if (showError && WriteMessageOpen.compare_exchange_strong(expected, 1)) {
        char text[kSamplePathBuffer + 80];
        std::snprintf(text, sizeof text, "Write error in File %s\nRequested: %ld Actual: %ld\n", path ? path : "",
                      long(length), long(n));
        ShowMessage(text, kMbOk);
        WriteMessageOpen.store(0);
        return n;
    }
    return -1;
}

int32_t DeleteMmioFile(const char* path, int32_t showError) {
    if (!path) return 0;
    if (plat::DeleteFile(path)) return 1;
    const size_t n = std::strlen(path);
    // Only in place of a missing name: a file that exists and resists keeps its neighbours.
    if (!plat::FileExists(path) && EndsInLegacyVariantB(path, n)) {
        // EndsInLegacyVariantB is true only for n > 0, so n - 1 cannot wrap.
        const std::string shorter(path, n - 1);
        if (plat::DeleteFile(shorter.c_str())) return 1;
    }
    if (showError) {
        char text[kSamplePathBuffer + 32];
        std::snprintf(text, sizeof text, "Cannot delete file \n%s\n", path);
        ShowMessage(text, kMbOk);
    }
    return 0;
}

int64_t GetLargeWaveSize(const char* path) {
    plat::RawFile file;
    if (!path || !file.Open(path, plat::RawFile::kRead)) return -1;
    int64_t total = file.Size();
    file.Close();
    if (total < 0 || !ExtensionIsWav(path)) return total;
    const std::string base(path, std::strlen(path) - 4);
    for (int32_t part = 1; part < kMaxLargeWaveParts; ++part) {
        char ext[16];
        std::snprintf(ext, sizeof ext, ".W%02d", part);
        const int64_t size = plat::FileSize((base + ext).c_str());
        // A gap ends the count: with 100 bytes in "take.wav", 50 in "take.W01" and no "take.W02"
        // the result is 150, even if a "take.W03" lies there.
        if (size <= 0) break;
        total += size;
    }
    return total;
}

int32_t SetMmioFileLength(plat::MmioHandle* slot, int32_t length, int32_t /*unused*/, const char* path) {
    if (length < 0) return -1;
    if (slot) {
        // Closing first writes out the handle's buffered data before the length changes. The slot
        // is then null until the reopen succeeds, so after a failure the caller must check it
        // before using the handle.
        CloseMmioFile(*slot);
        *slot = nullptr;
    }
    plat::RawFile file;
    if (!path || !file.Open(path, plat::RawFile::kReadWrite)) {
        char text[kSamplePathBuffer + 32];
        std::snprintf(text, sizeof text, "Cannot open File\n %s\n", path ? path : "");
        ShowMessage(text, kMbOk);
        return 0;
    }
    // Linux sets any length at once (sparse where the file system allows).
    const bool set = file.SetLength(length);
    file.Close();
    if (slot) {
        char name[kSamplePathBuffer];
        if (!CopyPath(name, path)) return -1;
        plat::MmioHandle h = OpenMmioFile(name, kOfReadWrite, 0);
        if (!h) return -1;
        *slot = h;
        // The slot has its new handle by now, so a failed length change still leaves the caller
        // with an open file.
        if (!set) return -1;
        SeekMmioFile(h, 0, 1);
        // The end position is the check that the new length took hold. It also leaves the handle
        // at the end of the file, so callers must seek before they read or write.
        const int64_t end = SeekMmioFile(h, 0, 3);
        if (end != length) {
            char text[kSamplePathBuffer + 96];
            std::snprintf(text, sizeof text,
                          "DOS-Error: Length of file\n%s \ncannot be changed! \nRequested: %ld Actual: %ld\n", path,
                          long(length), long(end));
            ShowMessage(text, kMbOk);
            return int32_t(end);
        }
    }
    return set ? length : -1;
}

int32_t RenameFileOrCopy(const char* oldPath, const char* newPath, int32_t interactive, int32_t overwrite) {
    if (!oldPath || !newPath) return 0;
    // Names that differ in letter case are different files here.
    if (std::strcmp(oldPath, newPath) == 0 || !plat::FileExists(oldPath)) return -1;
    if (plat::FileExists(newPath)) {
        if (interactive && !overwrite) {
            char text[3 * kSamplePathBuffer + 96];
            std::snprintf(text, sizeof text, "DOS-Error while renaming\n%s in %s !\nReason: File  %s \nalready exists !",
                          oldPath, newPath, newPath);
            if (AskTwoChoices(text, kCapOverwrite, kCapCancel, nullptr, 0) != 1) return 0;
        }
        plat::SetFileAttributes(newPath, plat::kAttrNormal);
        plat::DeleteFile(newPath);
    }
    // The direct rename moves no data. All that follows serves the case where it fails.
    if (plat::RenameFile(oldPath, newPath)) return -1;

    const int64_t needed = GetLargeWaveSize(oldPath);
    // Asked after an existing target was deleted, so that the space it held can count as free. The
    // amount needed includes the part files, although the copy below moves only the one file.
    const int64_t free = GetDiskFreeBytes(newPath);
    // No drive letters here: the first character of the new path takes the letter's place.
    const char drive = newPath[0];
    char text[512];
    if (free >= 0 && free < needed) {
        std::snprintf(text, sizeof text,
                      "Warning!\n The free disk space on drive '%c:' is\n%s Bytes, but the project needs\n%s Bytes space on disk!",
                      drive, FormatDigitGroups(free).c_str(), FormatDigitGroups(needed).c_str());
        AskTwoChoices(text, kCapOtherFolder, kCapCancel, nullptr, 0);
        return 0;
    }
    if (free < 0) {
        std::snprintf(text, sizeof text,
                      "Warning!\nThe free disk space on drive '%c:' cannot be determined, your project needs\n%s Bytes space on disk !",
                      drive, FormatDigitGroups(needed).c_str());
        if (AskTwoChoices(text, kCapContinue, kCapCancel, nullptr, 0) != 1) return 0;
    }
    // The old file is deleted only after the copy, its close and its length have all succeeded, so
    // a failed copy leaves the old data in place.
    if (CopyForRename(oldPath, newPath)) {
        DeleteMmioFile(oldPath, 0);
        return -1;
    }
    if (interactive) {
        char fail[2 * kSamplePathBuffer + 48];
        std::snprintf(fail, sizeof fail, "DOS-Error while renaming %s in %s !", oldPath, newPath);
        ShowMessage(fail, kMbOk);
    }
    return 0;
}

// --- drive queries ---

namespace {
// Answers remembered by file system: while recording, one of the last 2 s is reused.
struct FreeSlot {
    uint64_t fileSystem;
    int64_t bytes;
};
constexpr int kFreeSlots = 28;
FreeSlot g_freeSlots[kFreeSlots];
// The first g_freeSlotsUsed entries are valid and each holds a different file system. The array,
// this count and the query time are read and written under g_freeLock.
int g_freeSlotsUsed = 0;
uint32_t g_lastFreeQuery = 0;
std::mutex g_freeLock;
}  // namespace

int64_t GetDiskFreeBytes(const char* path) {
    if (DriveHooks.FreeBytes) return DriveHooks.FreeBytes(path);
    if (!path) return -1;
    uint64_t fs = 0;
    const bool known = plat::FileSystemId(path, &fs);
    const uint32_t now = plat::TickCount();
    {
        std::lock_guard<std::mutex> lock(g_freeLock);
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x100 it gives 512 ms.
        if (known && RecordingRunning && now - g_lastFreeQuery < 2000)
            for (int i = 0; i < g_freeSlotsUsed; ++i)
                if (g_freeSlots[i].fileSystem == fs && g_freeSlots[i].bytes > 0) return g_freeSlots[i].bytes;
    }
    // Asked without the lock, so a slow file system does not hold up threads that want a
    // remembered answer.
    const int64_t bytes = plat::FreeDiskBytes(path);
    // A failed query stores nothing, so the earlier answer for this file system stays.
    if (bytes < 0) return -1;
    std::lock_guard<std::mutex> lock(g_freeLock);
    if (known) {
        int slot = 0;
        while (slot < g_freeSlotsUsed && g_freeSlots[slot].fileSystem != fs) ++slot;
        // No entry matched, and slot equals the old count: with 3 entries in use the new one goes
        // to index 3 and the count becomes 4. Once all 28 are taken, the id picks the entry to
        // overwrite, for example id 30 takes index 2.
        if (slot == g_freeSlotsUsed) {
            if (g_freeSlotsUsed < kFreeSlots) ++g_freeSlotsUsed;
            else slot = int(fs % kFreeSlots);
        }
        g_freeSlots[slot] = FreeSlot{fs, bytes};
    }
    g_lastFreeQuery = now;
    return bytes;
}

int32_t IsOnRemovableDrive(const char* path) {
    if (DriveHooks.Removable) return DriveHooks.Removable(path);
    return plat::IsOnRemovableOrNetwork(path) ? 1 : 0;
}

void SetDriveQueryHooksForTests(const DriveQueryHooks* hooks) {
    DriveHooks = hooks ? *hooks : DriveQueryHooks{nullptr, nullptr};
}

// --- sample data ---

int32_t ReadSampleData(SampleInfo* si, void* buffer, int64_t position, int32_t length, int32_t /*unused*/) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !buffer || length <= 0 || position < 0) return 0;
    const int64_t dataEnd = int64_t(si->si_FileSampleBytes) * si->si_Size;
    // With 2 bytes per value and 88200 values the data ends at 176400. A read of 1000 bytes at
    // 176000 clears the whole buffer and then reads 400, so the other 600 stay silent.
    if (position + length > dataEnd) {
        std::memset(buffer, 0, size_t(length));
        length = int32_t(std::max<int64_t>(0, dataEnd - position));
        if (length == 0) return 0;
    }
    // While playback runs the check is skipped, so no question can hold up a page read. Outside
    // playback a declined medium returns 0, which MovePosition records as an I/O error.
    if (!(PlaybackRunning && !StopRequested) && !WaitForMedium(e->sie_Path)) {
        std::memset(buffer, 0, size_t(length));
        return 0;
    }
    if ((si->si_Format & kSfReader) && !e->sie_Reader) {
        // The reader is attached on the first read that needs it. Success needs both a true result
        // and a reader actually set, because the code below uses sie_Reader directly.
        const bool attached = !(ProgramStateFlags & kPsfNoReaderAttach) &&
                              svc::media::AttachAudioReader(nullptr, si, e, 0) && e->sie_Reader;
        if (!attached) {
            // Silence counts as read.
            std::memset(buffer, 0, size_t(length));
            return length;
        }
    }
    if (e->sie_Reader) {
        // The reader is addressed in frames: with 4-byte samples and 2 channels, byte 4096 is
        // frame 512. The test for zero guards the division.
        const int64_t frameBytes = int64_t(si->si_SampleBytes) * si->si_Channels;
        if (frameBytes <= 0) return 0;
        return ReadFromAudioReader(e->sie_Reader, buffer, position / frameBytes, length);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    if (e->LargeWaveCount > 0) {
        return TransferParts(si, position, length, 0, [out](plat::MmioHandle h, int32_t at, int32_t n, const char*) {
            return ReadMmioFile(h, out + at, n);
        });
    }
    // The data offset is added only for a plain file. The large-wave path hands the bare data
    // position to LargeWave_GetHandle.
    const int64_t offset = e->sie_DataOffset + position;
    // Without this check a failed seek would fill the buffer from the wrong place in the file.
    if (SeekMmioFile(e->FilePointer, offset, 1) != offset) return -1;
    return ReadMmioFile(e->FilePointer, buffer, length);
}

int32_t WriteSampleData(SampleInfo* si, const void* buffer, int64_t position, int32_t length, int32_t showErrors) {
    // WritePosition already holds this guard when it gets here through MovePosition, so PageAccess
    // has to allow nesting within one thread.
    PageAccessGuard guard(1);
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !buffer || length < 0 || position < 0) return 0;
    if (e->sie_Reader) {
        const int64_t frameBytes = int64_t(si->si_Channels) * si->si_FileSampleBytes;
        if (frameBytes <= 0) return 0;
        int32_t written = 0;
        const int32_t rc = e->sie_Reader->Write(position / frameBytes, static_cast<const float*>(buffer),
                                                int32_t(length / frameBytes), &written);
        return rc < 0 ? 0 : written;
    }
    auto* in = static_cast<const uint8_t*>(buffer);
    if (e->LargeWaveCount > 0) {
        return TransferParts(si, position, length, 1,
                             [in, showErrors](plat::MmioHandle h, int32_t at, int32_t n, const char* path) {
                                 const int32_t written = WriteMmioFile(h, in + at, n, path, showErrors);
                                 // Each part is flushed on its own, because the next round may
                                 // work on a different handle.
                                 if (written > 0) plat::MmioFlush(h);
                                 return written;
                             });
    }
    const int64_t offset = e->sie_DataOffset + position;
    if (SeekMmioFile(e->FilePointer, offset, 1) != offset) return -1;
    const int32_t written = WriteMmioFile(e->FilePointer, buffer, length, e->sie_Path, showErrors);
    // The page cache reads the file positionally, past the handle's buffer.
    if (written > 0) plat::MmioFlush(e->FilePointer);
    return written;
}

int32_t MovePosition(SampleInfo* si, void* buffer, int32_t length, int64_t position, int32_t direction) {
    if (!si) {
        DeadLocksDetected("No SampleInfo in ReadPosition", __FILE__, __LINE__, 0);
        return 0;
    }
    // A sample without a file has nothing to move, so after the report the request counts as done.
    if (!(si->si_Format & kSfFile)) {
        DeadLocksDetected("SI is MEM_RAM  MovePosition", __FILE__, __LINE__, 0);
        return 1;
    }
    SIExtension* e = si->si_Extension;
    if (!e) {
        DeadLocksDetected("No SI-Extension in MovePosition", __FILE__, __LINE__, 0);
        return 0;
    }
    // Samples with kSfReader may have no file handle, since their data can come from the reader
    // object.
    if (!e->FilePointer && !(si->si_Format & kSfReader)) {
        DeadLocksDetected("No FilePointer in MovePosition", __FILE__, __LINE__, 0);
        return 0;
    }
    int32_t count;
    if (direction == 1) {
        count = ReadSampleData(si, buffer, position, length, 0);
    } else if (direction == 2) {
        // The first failure sets kSsIoError below, so a run of failing page writes shows one
        // message and not one for each page.
        const int32_t show = (si->si_State & (kSsIoError | kSsQuietReread)) ? 0 : 1;
        count = WriteSampleData(si, buffer, position, length, show);
        // Closing the file must not set its old time back over new data.
        e->sie_FileTime = 0;
    } else {
        return 1;
    }
    // Any difference counts as failure: -1, a short count, or the 0 of a declined medium. Silence
    // given for a reader that could not be attached returns the full length and passes.
    if (count != length) {
        si->si_State |= kSsIoError;
        return 0;
    }
    return 1;
}

int32_t ReadPosition(SampleInfo* si, void* buffer, int32_t length, int64_t position) {
    PageAccessGuard guard(1);
    if (si && length > 0) {
        // si_Size counts the values of both channels already.
        const int64_t end = int64_t(si->si_FileSampleBytes) * si->si_Size;
        // Cut here so that the last, partial page is not taken for an error: 1000 bytes asked at
        // 176000 of 176400 become 400, and MovePosition compares against 400. Bytes of the buffer
        // behind the cut are left as they were.
        if (position + length > end) length = int32_t(std::max<int64_t>(0, end - position));
        // A position at or past the end returns 0 without setting kSsIoError, so 0 alone does not
        // prove a file error.
        if (length == 0) return 0;
    }
    return MovePosition(si, buffer, length, position, 1);
}

int32_t WritePosition(SampleInfo* si, void* buffer, int32_t length, int64_t position) {
    PageAccessGuard guard(1);
    // The length is not cut here as it is for reading, because a write may go past the present end
    // of the data.
    return MovePosition(si, buffer, length, position, 2);
}
