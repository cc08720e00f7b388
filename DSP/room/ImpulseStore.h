#pragma once
// The impulse file store of a project: the impulse responses whose prepared spectra the room
// simulation and the valve amplifier keep beside the project, shared by every effect that
// names the same entry (the id in the effect's parameter 1021, -1 for none). An entry's data
// is its temporary file (written by this store) or the file the project file listed.
//
// thread: main (project operations) and the preparing thread (writes and reads); the list is
// changed under ListAccess. Files are written only beside the project and deleted only when
// this store wrote them and no undo copy shares them; a path read from a file is never deleted.
#include <cstdint>
#include <vector>

struct PlayListEntry;
struct ProjektInfo;
class CAudioEffect;

constexpr int32_t kImpulseIdParam = 1021;
constexpr int32_t kImpulsePathBytes = 260;

struct ImpulseFileEntry {
    int32_t id = -1;
    int32_t refCount = 0;
    char sourcePath[kImpulsePathBytes] = {};
    int32_t sourceChannels = 0;
    char tempPath[kImpulsePathBytes] = {};
    bool keep = false;
    int32_t shareCount = 0;
    int32_t writtenChannels = 0;
    uint32_t fileTime = 0;
    uint32_t pendingStamp = 0;
    uint32_t creationStamp = 0;
};

// One "spne" record of a project file.
struct ImpulseFileRecord {
    char path[kImpulsePathBytes] = {};
    int32_t channels = 0;
    int32_t id = -1;
    int32_t refCount = 0;
    uint32_t fileTime = 0;
};
constexpr int32_t kSpneBytes = 276;

class CImpulseFileStore {
public:
    explicit CImpulseFileStore(ProjektInfo* project) : m_Project(project) {}
    ~CImpulseFileStore() { Clear(false); }
    CImpulseFileStore(const CImpulseFileStore&) = delete;
    CImpulseFileStore& operator=(const CImpulseFileStore&) = delete;

    // With del, a temporary file this store wrote goes too unless an undo copy shares it.
    void Clear(bool del);
    // An entry without id (below 0) takes the lowest free id; one with an id goes to its place,
    // refused when the id is taken.
    bool Insert(const ImpulseFileEntry& entry, int32_t* idOut = nullptr);
    ImpulseFileEntry* Find(int32_t id);
    // A listed file of the project file: taken when its use count is at least 1 and the file
    // exists with the recorded time. clear: the store is emptied first.
    bool AddFile(const ImpulseFileRecord& record, bool clear);
    // The id of a new pending entry without users; -1 on failure.
    int32_t NewEntry();
    bool SetKeepFlag(int32_t id, bool keep);
    // The entry's spectra written (its own temporary file); true when every byte was written
    // or the entry was not waiting for data.
    bool WriteSpectra(int32_t id, const float* first, const float* second, int32_t floats);
    // Before an effect makes new impulse data: its own entry reused when it is the only user
    // and not kept, else a new entry (its id written into *id). false without memory.
    bool Acquire(int32_t* id);
    bool AddRef(int32_t id);
    bool Release(int32_t id);
    bool HasData(int32_t id, int32_t frames);
    // Floats read into destination[start ..] of channel 1 or 2 (at most count and what the
    // destination of destinationFloats holds); 0 on any failure.
    int32_t ReadSpectrum(int32_t id, float* destination, int32_t destinationFloats, int32_t start, int32_t count,
                         int32_t channel);
    // The copy for an undo copy: same entries, the temporary files shared (unless noShare).
    CImpulseFileStore* Clone(bool noShare) const;
    bool Assign(const CImpulseFileStore* other);

    int32_t Count() const { return int32_t(m_Entries.size()); }
    const std::vector<ImpulseFileEntry>& Entries() const { return m_Entries; }
    ProjektInfo* Project() const { return m_Project; }
    void SetProject(ProjektInfo* pi) { m_Project = pi; }

    // The low 32 bits of the file's last-write time; the tick count when it cannot be read.
    static uint32_t GetFileTime(const char* path);

private:
    bool MakeTempName(ImpulseFileEntry& entry);
    const char* DataFile(const ImpulseFileEntry& e, int32_t* channels) const;

    ProjektInfo* m_Project;
    std::vector<ImpulseFileEntry> m_Entries;  // ascending ids
};

// The project's store (made on first use when create is set), its release, and the project
// level operations over its effect chains.
CImpulseFileStore* ProjectImpulseStore(ProjektInfo* pi, bool create);
void FreeProjectImpulseStore(ProjektInfo* pi);
// Undo copies: the copy gets a clone sharing the files; a restore assigns the copy's entries.
void CloneProjectImpulseStore(ProjektInfo* from, ProjektInfo* to);
void RestoreProjectImpulseStore(ProjektInfo* copy, ProjektInfo* vip);
// Effects (room simulation, valve amplifier) naming an entry the store lacks get -1.
void ValidateProjectImpulseIds(ProjektInfo* pi);
// An object split or copied (AddRef) or deleted (Release): for each of its effect slots, the
// entry of the slot's first room simulation and of its first valve amplifier counted. 1 when
// the last slot changed a count.
int32_t AddRefChainImpulses(ProjektInfo* pi, PlayListEntry* object);
int32_t ReleaseChainImpulses(ProjektInfo* pi, PlayListEntry* object);
// The "spnl" payload of a project file: its "spne" records into the store (emptied first).
// The records taken.
int32_t ReadImpulseFileList(ProjektInfo* pi, const uint8_t* data, int32_t bytes);
