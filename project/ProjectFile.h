#pragma once
// The project file container: every project-level file is one RIFF form "TOLM" whose first
// chunk names its kind (SHDP, SRAP, SVIP, SOBJ, SMIX). Here: the chunk framing every reader
// and writer of these files uses, the save dispatcher, the probe of the kind chunk and the
// one loading pass over the chunks of any kind.
//
// Files are written and read field by field, little-endian, never as a record's memory
// image. Sizes, counts and indexes read from a file are checked against the file before
// they are used; a damaged file is refused or read as far as it is sound, never outside it.
//
// thread: ui (the loader and the writers use program-wide buffers: one file at a time).
// Not real-time safe (file input and output).
#include "core/ByteOrder.h"
#include <cstdint>
#include <cstring>

#include "core/Paths.h"
#include "platform/base/Mmio.h"

struct ProjektInfo;
struct MasterSection;
struct NewProjectParams;

// --- chunk ids ---
constexpr uint32_t kFormTOLM = plat::FourCC('T', 'O', 'L', 'M');
constexpr uint32_t kCkSHDP = plat::FourCC('S', 'H', 'D', 'P');
constexpr uint32_t kCkSRAP = plat::FourCC('S', 'R', 'A', 'P');
constexpr uint32_t kCkSVIP = plat::FourCC('S', 'V', 'I', 'P');
constexpr uint32_t kCkSOBJ = plat::FourCC('S', 'O', 'B', 'J');
constexpr uint32_t kCkSMIX = plat::FourCC('S', 'M', 'I', 'X');
constexpr uint32_t kCkLIST = plat::FourCC('L', 'I', 'S', 'T');
constexpr uint32_t kCkRIFF = plat::FourCC('R', 'I', 'F', 'F');

// A stored index names an entry of a table of `count` entries; one outside is ignored.
inline bool IndexInTable(int64_t index, int64_t count) { return index >= 0 && index < count; }

// --- writing ---------------------------------------------------------------------------
// Chunks nest up to kMaxChunkDepth. Every operation returns 1, or 0 when the chunk could
// not be created, written in full or closed; after a failure every later call gives 0, so
// a writer may test only at its end. Sizes are corrected when a chunk is closed, so a
// chunk opened with a size larger than what was written ends with the size written.
constexpr int32_t kMaxChunkDepth = 8;

class ChunkWriter {
public:
    // `path` is for the write-error message ("Write error in File", shown once).
    ChunkWriter(plat::MmioHandle file, const char* path);
    int32_t BeginForm(uint32_t formType);
    int32_t BeginList(uint32_t listType);
    int32_t BeginChunk(uint32_t id, uint32_t knownSize);
    int32_t Write(const void* data, int32_t length);
    // Closes the innermost open chunk (list, form).
    int32_t End();
    // A whole chunk: header, data, close.
    int32_t WriteChunk(uint32_t id, const void* data, int32_t length);
    // Closes every chunk still open. The result of the whole write.
    int32_t Finish();
    int32_t Ok() const { return failed_ ? 0 : 1; }
    int32_t Depth() const { return depth_; }
    plat::MmioHandle File() const { return file_; }
    const char* Path() const { return path_; }

private:
    int32_t Begin(uint32_t id, uint32_t type, uint32_t size, uint32_t flags);
    plat::MmioHandle file_;
    const char* path_;
    plat::MmioChunk stack_[kMaxChunkDepth];
    int32_t depth_ = 0;
    bool failed_ = false;
};

// --- reading ---------------------------------------------------------------------------
// The chunks inside a form or list, one after the other. A chunk whose data would end
// past its parent (or the file) is damaged: Next reports it and the walk ends there.
// The walker reads the bytes ahead of a chunk in one piece: the headers of the chunks that
// follow and the data of the chunk it stands on come from them (ReadChunkOver takes that
// chunk's data there), a read of the file for a run of small chunks in place of two for each.
// Walkers live on the stack of the thread that walks, an inner one inside its outer one.
class ChunkWalker {
public:
    // Walks the form or list `parent` (descended, standing on its first chunk). The limit is
    // the parent's end, cut to the file's end.
    ChunkWalker(plat::MmioHandle file, const plat::MmioChunk& parent);
    ~ChunkWalker();
    ChunkWalker(const ChunkWalker&) = delete;
    ChunkWalker& operator=(const ChunkWalker&) = delete;
    // 1: `chunk` is the next chunk, the file stands on its data (list type read for LIST);
    // 0: no more chunks; -1: the next chunk is damaged (size past the end).
    int32_t Next(plat::MmioChunk* chunk);
    // Moves to the end of the chunk (past its pad byte); reads of the chunk's reader that
    // stopped early or ran on never disturb the next chunk. 1 or 0.
    int32_t Leave(const plat::MmioChunk& chunk);
    int64_t Limit() const { return limit_; }
    // The bytes [start, start + length) of the file, when the walker holds them for `chunk`,
    // the chunk it stands on; else null.
    const uint8_t* Held(plat::MmioHandle file, const plat::MmioChunk& chunk, int64_t start, int32_t length) const;
    // The innermost walker of this thread, or null.
    static const ChunkWalker* Innermost();
    const ChunkWalker* Outer() const { return outer_; }

private:
    static constexpr int32_t kAheadBytes = 1024;
    plat::MmioHandle file_;
    int64_t limit_;
    int64_t next_;
    const ChunkWalker* outer_;
    // The chunk Next gave last, while `standing_`.
    plat::MmioChunk current_{};
    bool standing_ = false;
    // The file's bytes [aheadStart_, aheadStart_ + aheadCount_).
    int64_t aheadStart_ = 0;
    int32_t aheadCount_ = 0;
    uint8_t ahead_[kAheadBytes];
};

// Bytes of the chunk's data after a list's type (the data a reader may take).
inline int64_t ChunkPayload(const plat::MmioChunk& chunk) {
    const bool typed = chunk.ckid == kCkLIST || chunk.ckid == kCkRIFF;
    return typed ? (chunk.cksize < 4 ? 0 : int64_t(chunk.cksize) - 4) : int64_t(chunk.cksize);
}
// Reads the chunk's data over `image` (holding the record's defaults): at most `size`
// bytes from the start of the data; a shorter chunk fills the front and leaves the
// defaults behind. The bytes read, or -1 when the file gave fewer than the chunk promised.
int32_t ReadChunkOver(plat::MmioHandle file, const plat::MmioChunk& chunk, uint8_t* image, int32_t size);
// Finds the form "TOLM" from the start of the file. 1 or 0.
int32_t DescendTolmForm(plat::MmioHandle file, plat::MmioChunk* form);

// --- paths named inside project files ----------------------------------------------------
// 1 when `path` (absolute; the file need not exist) resolves, links and "..", inside
// `folder` or one of its subfolders. A stored name may only be opened, written or deleted
// when it passes this for the project's folder (or the program's shadow folder).
int32_t PathInsideFolder(const char* path, const char* folder);
// The project's folder or the shadow folder.
int32_t StoredPathAllowed(const char* path, const char* projektFolder);

// --- save, probe, load ------------------------------------------------------------------

// The program's last-sample-file buffer (the sample file named by the last probe or load).
extern char LastSampleFilePath[kMaxPath];
// The track count of the last probed virtual project.
extern int32_t LastProbedTrackCount;

// Writes a wave project file to `path`. The file is written under a temporary name in the
// same folder and replaces the old one only when the whole write (with every dirty page of
// the project) succeeded; a failed save leaves the old file as it was. `openMode` is the
// OpenMmioFile mode of the new file (create and read/write are always added). Non-zero on
// success, also when a read-only project needed no writing; 0 on failure.
int32_t SaveProjektFile(ProjektInfo* pi, const char* path, int32_t forced, uint32_t openMode);

// The kind chunk of a wave project file: what 1 channels (or a VIP's track count), 2 the
// format flags, 3 the low 32 bits of the length (2 and 3 only for hard-disk projects);
// 0 when the file is not a project file or cannot be read.
int32_t ProbeProjektFile(const char* path, plat::MmioHandle file, int32_t what);

// Load flags.
enum : uint32_t {
    kLfSettingsOnly = 0x1,
    kLfShowInVip = 0x2,
    kLfKeepMixer = 0x4,
    kLfSurroundMayChange = 0x8,
    kLfNoUndo = 0x10,
    kLfObjectLoad = 0x20,
    kLfSpecialSource = 0x40,
    kLfOldTrackLayout = 0x10000,
};
// ProgramStateFlags bits raised while a project file is read (bit 15 is also the sample
// store's "attach no readers" bit).
constexpr uint32_t kPsfLoadingProjekt = 0x8000;
constexpr uint32_t kPsfLoadingObjects = 0x80000000u;

// State of one loading pass, handed to every chunk reader.
struct ProjektLoadState {
    plat::MmioHandle lf_File;
    const char* lf_Path;
    char lf_Folder[kMaxPath];
    char lf_Name[kMaxPath];
    int32_t lf_OpenMode;
    ProjektInfo* lf_Target;
    int32_t lf_InsertPos;
    uint32_t lf_LoadFlags;
    ProjektInfo* lf_Projekt;        // the project built or updated so far, or null
    MasterSection* lf_Master;       // its current master section
    int32_t lf_CreatedHere;         // lf_Projekt was made by this pass
    int32_t lf_HeaderVersion;       // of SHDP/SRAP (4 current), for the settings readers
    int32_t lf_Done;                // a reader ends the pass: lf_Projekt is the result
    int64_t lf_FormEnd;
};

// A chunk reader: called with the file on the chunk's data (after a list's type). 1 goes
// on; 0 ends the load with null (the project made so far stays open).
using ProjektChunkReadFn = int32_t (*)(ProjektLoadState* state, const plat::MmioChunk* chunk);
enum : uint32_t {
    kCrNeedsProjekt = 0x1,   // ignored while no project is built
    kCrMakesProjekt = 0x2,   // project-creating (skipped with kLfSettingsOnly)
    kCrTakesTarget = 0x4,    // the pass takes the target project first
};
// Registers the reader of top-level chunks with `id` (for "LIST": of list type `listType`).
// Later registrations of the same key replace earlier ones. 1, or 0 when the table is full.
int32_t RegisterProjektChunkReader(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader);
void UnregisterProjektChunkReader(uint32_t id, uint32_t listType);

// Reads a project file of any kind from the open `file`: the project built or updated, or
// null (no "TOLM" form, a short or damaged chunk, a reader that refused).
ProjektInfo* LoadProjektFile(const char* path, plat::MmioHandle file, int32_t openMode, ProjektInfo* target,
                             void* unused, int32_t insertPos, uint32_t loadFlags);

// LoadProjektFile of the file at `path`, opened for the load and closed after it: null also
// when the file cannot be opened (or its path does not fit).
ProjektInfo* LoadProjektFromPath(const char* path, ProjektInfo* target = nullptr, uint32_t loadFlags = 0);

// Test seam (fuzzers): replaces how the project readers open a source file they name (VIP,
// older VIP and EDL sources); declined (may be null) is set when the user declined. Empty:
// each reader's own way.
struct SourceOpenSeam {
    ProjektInfo* (*OpenSource)(const char* path, int32_t* declined) = nullptr;
};
extern SourceOpenSeam SourceOpenForTests;

// The command that inserts an object file into the project: asks for the file, and when
// CheckFile calls it an object file, loads it with load flags 0x20. 1.
int32_t InsertObjectFile(ProjektInfo* pi);
