/*
 * Loads, saves and probes project files built as a RIFF form of chunks. A load walks the form with
 * ChunkWalker, looks up a reader for each chunk in a table keyed by chunk id and list type, and
 * lets the readers build the project in one shared ProjektLoadState; finishing steps by project
 * kind come last. A save writes by kind into a temporary file beside the target and renames it
 * into place only after the data have been flushed to disk. ChunkWriter and ReadChunkOver are the
 * helpers for writers and readers, and the built-in readers enter the table before its first use.
 */
#include "project/ProjectFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <unistd.h>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/Paths.h"
#include "core/PageCache.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/services/CdService.h"
#include "core/services/DialogsService.h"
#include "core/services/EffectsService.h"
#include "core/services/MidiService.h"
#include "core/services/MixerService.h"
#include "core/services/RecordsService.h"
#include "platform/base/File.h"
#include "project/FileProbe.h"
#include "project/VipFile.h"
#include "project/WaveProjectFile.h"

// Set by ProbeProjektFile when it meets a kCkSHDP header and otherwise left alone there, so it is
// good only directly after such a probe.
char LastSampleFilePath[kMaxPath];
int32_t LastProbedTrackCount;
KOR_TEST_SEAM(SourceOpenSeam, SourceOpenForTests)

namespace {

constexpr const char* kProjectFileModule = "ProjectFile";
constexpr int32_t kVipHeaderBytes = 80;

// --- chunk reader table ---

struct ReaderEntry {
    uint32_t id;
    uint32_t listType;
    uint32_t flags;
    ProjektChunkReadFn reader;
};
constexpr int32_t kMaxReaders = 256;
ReaderEntry g_Readers[kMaxReaders];
int32_t g_ReaderCount;
bool g_BuiltinsRegistered;

// Each chunk of a load finds its reader here: open addressing over the table's positions
// (position + 1, 0 empty), made again whenever an entry comes or goes.
constexpr uint32_t kReaderIndexSize = 1024;  // a power of two, four times kMaxReaders
static_assert(kReaderIndexSize >= 4 * kMaxReaders && (kReaderIndexSize & (kReaderIndexSize - 1)) == 0);
int16_t g_ReaderIndex[kReaderIndexSize];

// The multiplications spread small differences between ids into the high bits, and the shift folds
// those into the ten low bits that the mask keeps.
uint32_t ReaderSlot(uint32_t id, uint32_t listType) {
    uint32_t h = (id ^ (listType * 0x9E3779B1u)) * 0x85EBCA6Bu;
    return (h ^ (h >> 16)) & (kReaderIndexSize - 1);
}

// At most 256 of the 1024 slots are taken, so a free slot always ends the probing here and in
// FindReader. A taken slot passes the entry on to the next, wrapping from 1023 to 0.
void IndexReaders() {
    std::fill(std::begin(g_ReaderIndex), std::end(g_ReaderIndex), int16_t(0));
    for (int32_t i = 0; i < g_ReaderCount; ++i) {
        uint32_t h = ReaderSlot(g_Readers[i].id, g_Readers[i].listType);
        while (g_ReaderIndex[h]) h = (h + 1) & (kReaderIndexSize - 1);
        g_ReaderIndex[h] = int16_t(i + 1);
    }
}

int32_t PutReader(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader) {
    if (id != kCkLIST) listType = 0;
    for (int32_t i = 0; i < g_ReaderCount; ++i)
        if (g_Readers[i].id == id && g_Readers[i].listType == listType) {
            // The position stays the same, so the index needs no rebuild; a later registration
            // thus replaces an earlier one, built-in readers included.
            g_Readers[i] = {id, listType, flags, reader};
            return 1;
        }
    if (g_ReaderCount >= kMaxReaders) return 0;
    g_Readers[g_ReaderCount++] = {id, listType, flags, reader};
    IndexReaders();
    return 1;
}

void EnsureBuiltinReaders() {
    if (g_BuiltinsRegistered) return;
    // Raised before the calls, so that a registration leading back here returns at once.
    g_BuiltinsRegistered = true;
    RegisterWaveProjektChunkReaders(PutReader);
    RegisterVipChunkReaders(PutReader);
}

const ReaderEntry* FindReader(const plat::MmioChunk& chunk) {
    // Only a list's type belongs to the key; a nested RIFF chunk is found by its id alone,
    // whatever its form type.
    const uint32_t listType = chunk.ckid == kCkLIST ? chunk.fccType : 0;
    for (uint32_t h = ReaderSlot(chunk.ckid, listType); g_ReaderIndex[h]; h = (h + 1) & (kReaderIndexSize - 1)) {
        const ReaderEntry& e = g_Readers[g_ReaderIndex[h] - 1];
        if (e.id == chunk.ckid && e.listType == listType) return &e;
    }
    return nullptr;
}

// Raises the loading bit for the whole pass and clears it on every way out.
class LoadingBit {
public:
    explicit LoadingBit(uint32_t bit) : bit_(bit) { ProgramStateFlags |= bit_; }
    ~LoadingBit() { ProgramStateFlags &= ~bit_; }
    LoadingBit(const LoadingBit&) = delete;
    LoadingBit& operator=(const LoadingBit&) = delete;

private:
    uint32_t bit_;
};

int64_t ProjectFileFileEnd(plat::MmioHandle file) {
    const int64_t here = plat::MmioSeek(file, 0, 1);
    const int64_t end = plat::MmioSeek(file, 0, 2);
    if (here >= 0) plat::MmioSeek(file, here, 0);
    return end;
}

// The folder part with links and ".." resolved (the folder must exist), without a
// trailing '/' except for the root; empty when it cannot be resolved.
std::string ResolvedFolder(const char* folder) {
    if (!folder || !*folder) return std::string();
    char buffer[PATH_MAX];
    if (!realpath(folder, buffer)) return std::string();
    std::string r = buffer;
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

bool IsBelow(const std::string& inner, const std::string& root) {
    if (inner.empty() || root.empty()) return false;
    if (inner == root || root == "/") return true;
    // The slash after the root keeps /a/bc from passing as inside /a/b.
    return inner.size() > root.size() && inner.compare(0, root.size(), root) == 0 && inner[root.size()] == '/';
}

// Resolves links on both sides, so two spellings of one file match. A path that does not exist yet
// gives false.
bool SameFile(const char* a, const char* b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    if (!realpath(a, ra) || !realpath(b, rb)) return false;
    return std::strcmp(ra, rb) == 0;
}

// Writes the project into an open file by its kind. 1/0, or 2 for "nothing written".
int32_t WriteByKind(ProjektInfo* pi, const char* path, plat::MmioHandle file, int32_t forced) {
    if (pi->pi_Kind == kProjektVip) return WriteVipProjektFile(pi, path, file);
    if (pi->pi_Kind != kProjektWave) return 2;
    if (pi->pi_Format & kSfFile) {
        // A save never reports success while the project's data are still in memory only.
        if (!WriteAllPagesForProjekt(pi) && !(pi->pi_State & kPsReadOnlySources)) {
            DeadLocksDetected("SaveProjektFile: pages of the project stay unwritten", kProjectFileModule, __LINE__, 0);
            return 0;
        }
        return WriteHDProjektFile(pi, path, file, forced);
    }
    if (pi->pi_Format & kSdkMidi) {
        if (pi->pi_Tempo == 0.0) pi->pi_Tempo = 120.0;
        return svc::midi::ExportMidi(pi, file, path) ? 1 : 0;
    }
    return WriteRAMProjektFile(pi, path, file);
}

} // namespace

// --- ChunkWriter ---

ChunkWriter::ChunkWriter(plat::MmioHandle file, const char* path) : file_(file), path_(path ? path : "") {
    // Failure is sticky: once set, each later Begin, Write and End returns 0, so a caller may
    // write a whole form and look only at Finish.
    if (!file_) failed_ = true;
}

int32_t ChunkWriter::Begin(uint32_t id, uint32_t type, uint32_t size, uint32_t flags) {
    if (failed_ || depth_ >= kMaxChunkDepth) {
        failed_ = true;
        return 0;
    }
    // End hands this same record to MmioAscend, so it stays on the stack until its chunk is
    // closed.
    plat::MmioChunk& c = stack_[depth_];
    c = plat::MmioChunk{};
    c.ckid = id;
    c.fccType = type;
    c.cksize = size;
    if (plat::MmioCreateChunk(file_, &c, flags) != plat::kMmioOk) {
        failed_ = true;
        return 0;
    }
    ++depth_;
    return 1;
}

int32_t ChunkWriter::BeginForm(uint32_t formType) { return Begin(kCkRIFF, formType, 0, plat::kMmioCreateRiff); }
int32_t ChunkWriter::BeginList(uint32_t listType) { return Begin(kCkLIST, listType, 0, plat::kMmioCreateList); }
int32_t ChunkWriter::BeginChunk(uint32_t id, uint32_t knownSize) { return Begin(id, 0, knownSize, 0); }

int32_t ChunkWriter::Write(const void* data, int32_t length) {
    if (failed_ || length < 0) {
        failed_ = true;
        return 0;
    }
    if (length == 0) return 1;
    if (WriteMmioFile(file_, data, length, path_, 1) != length) {
        failed_ = true;
        return 0;
    }
    return 1;
}

int32_t ChunkWriter::End() {
    if (failed_ || depth_ <= 0) {
        failed_ = true;
        return 0;
    }
    --depth_;
    if (plat::MmioAscend(file_, &stack_[depth_]) != plat::kMmioOk) {
        failed_ = true;
        return 0;
    }
    return 1;
}

int32_t ChunkWriter::WriteChunk(uint32_t id, const void* data, int32_t length) {
    return BeginChunk(id, uint32_t(std::max(length, 0))) && Write(data, length) && End();
}

// Closes what is still open, innermost first. The test of failed_ is needed to end the loop,
// because End no longer lowers depth_ after a failure.
int32_t ChunkWriter::Finish() {
    while (depth_ > 0 && !failed_) End();
    return Ok();
}

// --- ChunkWalker ---

namespace {
// Walkers on one thread form a chain through outer_, the newest first; ReadChunkOver searches it.
// They must end in reverse order of their making, as local objects do.
thread_local const ChunkWalker* g_InnermostWalker = nullptr;
} // namespace

ChunkWalker::ChunkWalker(plat::MmioHandle file, const plat::MmioChunk& parent) : file_(file), outer_(g_InnermostWalker) {
    limit_ = std::min<int64_t>(int64_t(parent.dataOffset) + int64_t(parent.cksize), file ? ProjectFileFileEnd(file) : 0);
    // The first child stands after the parent's form or list type.
    const bool typed = parent.ckid == kCkRIFF || parent.ckid == kCkLIST;
    // A form at offset 0 has its data at 8 and its type there, so the first child starts at 12.
    next_ = int64_t(parent.dataOffset) + (typed ? 4 : 0);
    g_InnermostWalker = this;
}

ChunkWalker::~ChunkWalker() { g_InnermostWalker = outer_; }

const ChunkWalker* ChunkWalker::Innermost() { return g_InnermostWalker; }

// Lends bytes from the read-ahead buffer if chunk is the one this walker stands on and the range
// lies wholly in the buffer; null sends the caller to the file. With aheadStart_ 1000, a start of
// 1012 gives ahead_ + 12. The pointer holds only until Next fills the buffer again.
const uint8_t* ChunkWalker::Held(plat::MmioHandle file, const plat::MmioChunk& chunk, int64_t start,
                                 int32_t length) const {
    // Asked for every chunk a reader reads: the chunk's identity is one test and the range
    // two, where a chain of traced compares cost more than the read it saves.
    const uint64_t other = (uint64_t(uintptr_t(file)) ^ uint64_t(uintptr_t(file_))) |
                           (uint64_t(chunk.ckid ^ current_.ckid) << 32) | uint64_t(chunk.cksize ^ current_.cksize) |
                           uint64_t(chunk.dataOffset ^ current_.dataOffset) | uint64_t(!standing_);
    if (other != 0) return nullptr;
    // Offsets and lengths are far from 64 bits, so the sum cannot overflow; a negative offset
    // or length fails the first test.
    const int64_t at = start - aheadStart_;
    if (uint64_t(at | int64_t(length)) > uint64_t(aheadCount_) || at + length > aheadCount_) return nullptr;
    return ahead_ + at;
}

// Gives 1 with the next child, 0 at the end of the parent or when the seek to the header fails,
// and -1 for a header or size that does not fit. On 1, next_ already points past the chunk and the
// file stands behind its header.
int32_t ChunkWalker::Next(plat::MmioChunk* chunk) {
    standing_ = false;
    // Fewer than 8 bytes cannot hold a header; such a rest is a normal end, not an error.
    if (!file_ || next_ + 8 > limit_) return 0;
    // The header is read here rather than by a descend: the limit already holds the file's
    // end and the parent's, the checks a descend repeats for every chunk of a walk.
    if (next_ < aheadStart_ || next_ + 12 > aheadStart_ + aheadCount_) {
        if (plat::MmioSeek(file_, next_, 0) != next_) return 0;
        // What lies ahead up to the limit: bytes past it belong to no chunk of this walk.
        const int32_t want = int32_t(std::min<int64_t>(kAheadBytes, limit_ - next_));
        const int32_t got = plat::MmioRead(file_, ahead_, want);
        aheadStart_ = next_;
        aheadCount_ = std::max(got, 0);
    }
    *chunk = plat::MmioChunk{};
    const int64_t held = aheadStart_ + aheadCount_ - next_;
    if (held < 8) return -1;
    const uint8_t* head = ahead_ + (next_ - aheadStart_);
    const uint32_t id = GetU32(head, 0);
    const bool typed = id == kCkRIFF || id == kCkLIST;
    const bool typeInside = typed && next_ + 12 <= limit_;
    // The file stands after the header as if it had been read alone.
    const int64_t headerEnd = next_ + (typeInside ? 12 : 8);
    if (plat::MmioSeek(file_, headerEnd, 0) != headerEnd) return -1;
    if (typed && (!typeInside || held < 12)) return -1;
    if (next_ + 8 > int64_t(UINT32_MAX)) return -1;
    chunk->ckid = id;
    chunk->cksize = GetU32(head, 4);
    chunk->fccType = typed ? GetU32(head, 8) : 0;
    chunk->dataOffset = uint32_t(next_ + 8);
    const int64_t end = int64_t(chunk->dataOffset) + int64_t(chunk->cksize);
    if (end > limit_) return -1;
    // A list too short for its type has none; no reader takes it and the walk steps over it.
    if (typed && chunk->cksize < 4) chunk->fccType = 0;
    // Chunks start on even offsets: one at 12 with 5 data bytes ends at 12 + 8 + 5 = 25, so the
    // next starts at 26.
    next_ = end + (chunk->cksize & 1);
    current_ = *chunk;
    standing_ = true;
    return 1;
}

// Readers may leave the file anywhere, so the position is worked out from the chunk. The pad byte
// may lie beyond the limit, which is why the seek stops there while next_ does not; Next then
// reports the end.
int32_t ChunkWalker::Leave(const plat::MmioChunk& chunk) {
    const int64_t after = int64_t(chunk.dataOffset) + int64_t(chunk.cksize) + int64_t(chunk.cksize & 1);
    next_ = after;
    return plat::MmioSeek(file_, std::min(after, limit_), 0) >= 0 ? 1 : 0;
}

// Copies at most size bytes over image and returns their count, or -1. A chunk shorter than image
// leaves the rest untouched, so callers put their defaults there first. The walkers are asked from
// the innermost out, because the chunk may belong to an outer walk.
int32_t ReadChunkOver(plat::MmioHandle file, const plat::MmioChunk& chunk, uint8_t* image, int32_t size) {
    if (!file || !image || size < 0) return -1;
    const int64_t payload = ChunkPayload(chunk);
    const int32_t want = int32_t(std::min<int64_t>(payload, size));
    // What ChunkPayload leaves out stands in front: data at 100 with size 24 and a payload of 20
    // starts at 104.
    const int64_t start = int64_t(chunk.dataOffset) + int64_t(chunk.cksize) - payload;
    if (want > 0)
        for (const ChunkWalker* w = ChunkWalker::Innermost(); w; w = w->Outer())
            if (const uint8_t* held = w->Held(file, chunk, start, want)) {
                // The file stands after the data, as after a read.
                if (plat::MmioSeek(file, start + want, 0) != start + want) return -1;
                std::memcpy(image, held, size_t(want));
                return want;
            }
    if (plat::MmioSeek(file, start, 0) != start) return -1;
    if (want == 0) return 0;
    return plat::MmioRead(file, image, want) == want ? want : -1;
}

int32_t DescendTolmForm(plat::MmioHandle file, plat::MmioChunk* form) {
    if (!file || !form || plat::MmioSeek(file, 0, 0) != 0) return 0;
    *form = plat::MmioChunk{};
    form->fccType = kFormTOLM;
    return plat::MmioDescend(file, form, nullptr, plat::kMmioFindRiff) == plat::kMmioOk ? 1 : 0;
}

// --- stored paths ---

int32_t PathInsideFolder(const char* path, const char* folder) {
    if (!path || path[0] != '/' || !folder || !*folder) return 0;
    char dir[kMaxPath];
    char name[kMaxPath];
    SplitDirAndName(path, dir, name);
    // Only the folder part is resolved below, as the file may not exist yet; these names would
    // stand for a folder, not a file in it.
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    const std::string root = ResolvedFolder(folder);
    if (!IsBelow(ResolvedFolder(dir), root)) return 0;
    // An existing name may be a link: where it leads must lie inside too.
    char target[PATH_MAX];
    if (plat::FileExists(path) && (!realpath(path, target) || !IsBelow(target, root))) return 0;
    return 1;
}

int32_t StoredPathAllowed(const char* path, const char* projektFolder) {
    if (PathInsideFolder(path, projektFolder)) return 1;
    if (!ShadowFolder[0]) InitShadowFolder();
    return PathInsideFolder(path, ShadowFolder);
}

// --- save ---

int32_t SaveProjektFile(ProjektInfo* pi, const char* path, int32_t forced, uint32_t openMode) {
    if (!pi || !path || !*path) return 0;
    if (pi->pi_State & kPsVipView) forced = 1;
    const bool onCd = svc::cd::IsPathOnCdRom(path);
    if ((pi->pi_Format & kSfReader) && !onCd) forced = 1;
    // An unforced save of a file-backed project with read-only sources and no shadow folder
    // reports success without writing; pi_Saved stays as it was.
    if (!forced && (pi->pi_Format & kSfFile) && (pi->pi_State & kPsReadOnlySources) &&
        !(pi->pi_State & kPsShadowFolder))
        return 1;
    // The project file never takes the place of one of its own sample files.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SIExtension* e = FromNode<SampleInfo>(t)->si_Extension;
        if (e && SameFile(e->sie_Path, path)) {
            DeadLocksDetected("SaveProjektFile: the project file would replace a sample file", kProjectFileModule, __LINE__, 0);
            return 0;
        }
    }

    char temp[kSamplePathBuffer];
    // The temporary file lies in the target's folder, so the rename stays within one file system
    // and replaces the old project in one step.
    if (std::snprintf(temp, sizeof temp, "%s.tmp~", path) >= int(sizeof temp)) return 0;
    plat::MmioHandle file = OpenMmioFile(temp, (openMode & ~(kOfWrite | kOfReadWrite)) | kOfCreate | kOfReadWrite, 1);
    if (!file) return 0;
    svc::midi::HoldMidiEditorPlayState(pi, 1);
    int32_t result = WriteByKind(pi, path, file, forced);
    svc::midi::HoldMidiEditorPlayState(pi, 0);
    const bool nothingWritten = result == 2;
    if (result == 1) {
        // The data must be on disk before the rename; otherwise a crash could leave the new name
        // on an incomplete file with the old one gone.
        if (plat::MmioFlush(file) != plat::kMmioOk || fsync(plat::MmioFd(file)) != 0) result = 0;
    }
    if (CloseMmioFile(file) != plat::kMmioOk) result = 0;
    if (result == 1 && !plat::RenameFile(temp, path)) {
        DeadLocksDetected("SaveProjektFile: the new file could not replace the old one", kProjectFileModule, __LINE__, 0);
        result = 0;
    }
    // After a successful rename nothing is left under this name; in the other cases, 2 included,
    // the temporary file goes.
    if (result != 1) plat::DeleteFile(temp);
    if (nothingWritten) return 1;
    if (result) pi->pi_Saved = 1;
    return result;
}

ProjektInfo* LoadProjektFromPath(const char* path, ProjektInfo* target, uint32_t loadFlags) {
    char name[kSamplePathBuffer];
    if (!path || !FormatPath(name, sizeof name, "%s", path)) return nullptr;
    plat::MmioHandle file = OpenMmioFile(name, kOfRead, 0);
    if (!file) return nullptr;
    ProjektInfo* pi = LoadProjektFile(path, file, 0, target, nullptr, 0, loadFlags);
    CloseMmioFile(file);
    return pi;
}

// --- probe ---

int32_t ProbeProjektFile(const char* path, plat::MmioHandle file, int32_t what) {
    // The argument what picks the answer: 1 the channels, or the tracks of a VIP, 2 the format and
    // 3 the length from a kCkSHDP header. Other combinations give 0. The first header chunk
    // decides and ends the walk.
    plat::MmioHandle own = nullptr;
    if (!file && path) {
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path);
        file = own = OpenMmioFile(name, kOfRead, 0);
    }
    int32_t result = 0;
    plat::MmioChunk form;
    if (file && DescendTolmForm(file, &form)) {
        ChunkWalker walker(file, form);
        plat::MmioChunk chunk;
        while (walker.Next(&chunk) == 1) {
            if (chunk.ckid == kCkSHDP || chunk.ckid == kCkSRAP) {
                WaveProjektHeader h;
                if (!ReadWaveProjektHeader(file, chunk, &h)) break;
                if (chunk.ckid == kCkSHDP) {
                    // The stored field may lack its terminator, so the length is bounded and the
                    // zero set by hand.
                    const size_t n = strnlen(h.wh_SamplePath, kMaxPath - 1);
                    std::memcpy(LastSampleFilePath, h.wh_SamplePath, n);
                    LastSampleFilePath[n] = '\0';
                }
                if (what == 1) result = h.wh_Channels;
                if (chunk.ckid == kCkSHDP && what == 2) result = int32_t(h.wh_Format);
                if (chunk.ckid == kCkSHDP && what == 3) result = int32_t(uint32_t(uint64_t(h.wh_Length)));
                break;
            }
            if (chunk.ckid == kCkSVIP) {
                // Defaults for a header shorter than 80 bytes: with only 8 bytes stored, the track
                // count at offset 8 stays 2.
                uint8_t image[kVipHeaderBytes] = {};
                PutI64(image, 0, 44100);
                PutI32(image, 8, 2);
                PutI32(image, 12, 9);
                PutI32(image, 16, 44100);
                if (ReadChunkOver(file, chunk, image, kVipHeaderBytes) < 0) break;
                if (what == 1) {
                    result = GetI32(image, 8);
                    LastProbedTrackCount = result;
                }
                break;
            }
            walker.Leave(chunk);
        }
    }
    if (own) CloseMmioFile(own);
    return result;
}

// --- load ---

int32_t RegisterProjektChunkReader(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader) {
    // The built-in readers go in first, so that this entry can replace one of them and is not
    // overwritten later.
    EnsureBuiltinReaders();
    return reader ? PutReader(id, listType, flags, reader) : 0;
}

void UnregisterProjektChunkReader(uint32_t id, uint32_t listType) {
    EnsureBuiltinReaders();
    if (id != kCkLIST) listType = 0;
    for (int32_t i = 0; i < g_ReaderCount; ++i)
        if (g_Readers[i].id == id && g_Readers[i].listType == listType) {
            // The last entry fills the gap and so changes its position, which the index stores;
            // probe chains through the removed slot would break as well, hence the full rebuild.
            g_Readers[i] = g_Readers[--g_ReaderCount];
            IndexReaders();
            return;
        }
}

// Runs the readers in file order over one shared state. A reader that returns 0 or a broken chunk
// ends the load with null; chunks without a reader are stepped over and do not stop it.
ProjektInfo* LoadProjektFile(const char* path, plat::MmioHandle file, int32_t openMode, ProjektInfo* target,
                             void* /*unused*/, int32_t insertPos, uint32_t loadFlags) {
    EnsureBuiltinReaders();
    LoadingBit loading((loadFlags & kLfObjectLoad) ? kPsfLoadingObjects : kPsfLoadingProjekt);
    if (!path || !file) return nullptr;

    ProjektLoadState st{};
    st.lf_File = file;
    st.lf_Path = path;
    SplitDirAndName(path, st.lf_Folder, st.lf_Name);
    st.lf_OpenMode = openMode;
    st.lf_Target = target;
    st.lf_InsertPos = insertPos;
    st.lf_LoadFlags = loadFlags;
    st.lf_HeaderVersion = kWaveProjektHeaderVersion;

    plat::MmioChunk form;
    if (!DescendTolmForm(file, &form)) return nullptr;
    ChunkWalker walker(file, form);
    st.lf_FormEnd = walker.Limit();

    plat::MmioChunk chunk;
    for (;;) {
        const int32_t next = walker.Next(&chunk);
        if (next == 0) break;
        if (next < 0) {
            DeadLocksDetected("LoadProjektFile: a chunk runs past the end of the file", kProjectFileModule, __LINE__, 0);
            return nullptr;
        }
        // Its fccType is 0, which could otherwise match an entry registered for lists with type 0.
        const bool untypedList = chunk.ckid == kCkLIST && chunk.cksize < 4;
        const ReaderEntry* entry = untypedList ? nullptr : FindReader(chunk);
        bool run = entry != nullptr;
        if (run && (entry->flags & kCrMakesProjekt) && (loadFlags & kLfSettingsOnly)) run = false;
        // Must precede the kCrNeedsProjekt test, because the target set here can satisfy it.
        if (run && (entry->flags & kCrTakesTarget)) {
            // A project an earlier chunk made is not the target: what finishes a made
            // project (its records taken as fresh, without buffers of ours) must not run on it.
            if (st.lf_Projekt != target) st.lf_CreatedHere = 0;
            st.lf_Projekt = target;
            st.lf_Master = target ? (svc::mixer::CurrentMasterSection(target))
                                  : nullptr;
        }
        if (run && (entry->flags & kCrNeedsProjekt) && !st.lf_Projekt) run = false;
        if (run) {
            // The reader starts on the chunk's data (after a list's type), where the walk
            // left the file for every chunk but a form's (it stands after the form's type).
            if (chunk.ckid == kCkRIFF) plat::MmioSeek(file, int64_t(chunk.dataOffset), 0);
            if (!entry->reader(&st, &chunk)) return nullptr;
            // A reader that sets lf_Done has the last word: the finishing steps below are skipped.
            if (st.lf_Done) return st.lf_Projekt;
            FinishWaveProjektChunk(&st, &chunk);
        }
        walker.Leave(chunk);
    }

    ProjektInfo* pi = st.lf_Projekt;
    if (!pi) return nullptr;
    // Only a wave project made by this load goes through this step; a target that was open before
    // does not.
    if (pi->pi_Kind == kProjektWave && st.lf_CreatedHere) FinishWaveProjektLoad(&st);
    if (pi->pi_Kind == kProjektVip) FinishVipProjektLoad(&st);
    if (pi->pi_Kind == kProjektVip) svc::records::FinishVipLoad(&st);
    svc::effects::ValidateImpulseFileRefs(pi);
    return pi;
}

// --- commands and the main window ---

int32_t InsertObjectFile(ProjektInfo* pi) {
    char path[kSamplePathBuffer] = {};
    if (!svc::dialogs::RequestFileName(path, 13, 350) || !path[0]) return 1;
    plat::MmioHandle file = OpenMmioFile(path, kOfRead, 1);
    if (!file) return 1;
    // CheckFile gets the handle's address and may change it, so it is tested again here and before
    // the close.
    if (CheckFile(&file, path, 0) == kFtObjectFile && file)
        LoadProjektFile(path, file, 0, pi, nullptr, 0, kLfObjectLoad);
    if (file) CloseMmioFile(file);
    return 1;
}
