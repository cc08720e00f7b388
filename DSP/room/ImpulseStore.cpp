/*
 * Keeps, for each project, a list of impulse files that effects refer to by an id parameter.
 * Acquire hands out an entry waiting for data, WriteSpectra fills its temporary file and ends the
 * wait, and HasData and ReadSpectrum find nothing in an entry that still waits. The stores live in
 * one map keyed by project, which owns them until DropStore. Cloning and restoring copy the entry
 * list but not the files, so shareCount decides whether clearing a list may delete one. Reference
 * counts follow the effects in an object's chains and decide whether Acquire may reuse an entry.
 */
#include "DSP/room/ImpulseStore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/ProjectChains.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"

namespace {

// Cuts at kImpulsePathBytes - 1 characters and always terminates; null gives an empty path.
void CopyPath(char* to, const char* from) {
    const size_t n = from ? std::min(std::strlen(from), size_t(kImpulsePathBytes - 1)) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = 0;
}

bool IsImpulseEffect(int32_t type) { return type == 240 || type == 241; }

std::map<ProjektInfo*, CImpulseFileStore*>& Stores() {
    static std::map<ProjektInfo*, CImpulseFileStore*> stores;
    return stores;
}

}  // namespace

uint32_t CImpulseFileStore::GetFileTime(const char* path) {
    uint64_t t = 0;
    // Without a readable time the answer is the current tick count, so a result alone does not
    // prove that the file exists. Only the low 32 bits of a file time are kept.
    return path && plat::FileLastWriteTime(path, &t) ? uint32_t(t) : plat::TickCount();
}

void CImpulseFileStore::Clear(bool del) {
    ListAccessGuard guard(1);
    while (!m_Entries.empty()) {
        const ImpulseFileEntry& e = m_Entries.back();
        // With del false the entries are only forgotten. A file whose shareCount is above 1 stays,
        // as another list may still name it.
        if (del && e.tempPath[0] && e.shareCount <= 1) plat::DeleteFile(e.tempPath);
        m_Entries.pop_back();
    }
}

bool CImpulseFileStore::Insert(const ImpulseFileEntry& entry, int32_t* idOut) {
    ListAccessGuard guard(1);
    ImpulseFileEntry e = entry;
    size_t at = m_Entries.size();
    if (e.id < 0) {
        // The lowest free id: the first gap, else one past the highest.
        int32_t last = -1;
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            // Entries are sorted by id, and last + 1 is the lowest id not yet seen. With ids 0, 1,
            // 3 the entry 3 meets last = 1, so the new one gets id 2 and goes before it.
            if (m_Entries[i].id >= last + 2) {
                at = i;
                break;
            }
            last = m_Entries[i].id;
        }
        e.id = last + 1;
    } else {
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            // A given id is kept or refused, never renumbered, because effects hold it as a
            // parameter.
            if (m_Entries[i].id == e.id) return false;
            if (m_Entries[i].id > e.id) {
                at = i;
                break;
            }
        }
    }
    m_Entries.insert(m_Entries.begin() + ptrdiff_t(at), e);
    if (idOut) *idOut = e.id;
    return true;
}

ImpulseFileEntry* CImpulseFileStore::Find(int32_t id) {
    if (id < 0) return nullptr;
    // The pointer leads into m_Entries, so use it only until the next insertion or removal.
    for (ImpulseFileEntry& e : m_Entries)
        if (e.id == id) return &e;
    return nullptr;
}

bool CImpulseFileStore::AddFile(const ImpulseFileRecord& r, bool clear) {
    if (clear) Clear(true);
    if (r.refCount < 1 || !r.path[0] || r.channels < 1 || r.channels > 2) return false;
    // Existence is tested first because GetFileTime has a fallback value; a file whose time
    // differs from the record's is refused.
    if (!plat::FileExists(r.path) || GetFileTime(r.path) != r.fileTime) return false;
    ImpulseFileEntry e;
    CopyPath(e.sourcePath, r.path);
    e.sourceChannels = r.channels;
    e.id = r.id;
    e.refCount = r.refCount;
    e.fileTime = r.fileTime;
    e.creationStamp = plat::TickCount();
    // Insert would give a negative id a free number, which no effect would refer to.
    return r.id >= 0 && Insert(e);
}

int32_t CImpulseFileStore::NewEntry() {
    ImpulseFileEntry e;
    e.creationStamp = plat::TickCount();
    int32_t id = -1;
    return Insert(e, &id) ? id : -1;
}

bool CImpulseFileStore::SetKeepFlag(int32_t id, bool keep) {
    ImpulseFileEntry* e = Find(id);
    if (!e) return false;
    e->keep = keep;
    return true;
}

bool CImpulseFileStore::MakeTempName(ImpulseFileEntry& e) {
    const char* path = m_Project ? GetProjektFilePath(m_Project) : nullptr;
    if (!path || !path[0]) return false;
    std::string base = path;
    const size_t dot = base.find_last_of('.');
    const size_t slash = base.find_last_of('/');
    // The dot counts only in the last path part: /a.b/song stays whole, /a/song.ext becomes
    // /a/song.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    for (int32_t n = 0; n < 1000; ++n) {
        char name[kImpulsePathBytes + 32];
        std::snprintf(name, sizeof name, "%s_I%02d_%03d.TMP", base.c_str(), e.id, n);
        // A name too long is refused here, since CopyPath would cut it and the entry would name
        // another file.
        if (std::strlen(name) >= size_t(kImpulsePathBytes)) return false;
        if (!plat::FileExists(name)) {
            CopyPath(e.tempPath, name);
            return true;
        }
    }
    return false;
}

bool CImpulseFileStore::WriteSpectra(int32_t id, const float* first, const float* second, int32_t floats) {
    ImpulseFileEntry* e = Find(id);
    if (!e || !first || floats <= 0) return false;
    // An entry that awaits nothing counts as done, and its file is left alone.
    if (!e->pendingStamp) return true;
    if (!e->tempPath[0] && !MakeTempName(*e)) return false;
    plat::RawFile f;
    if (!f.Open(e->tempPath, plat::RawFile::kWrite, true, true)) return false;
    const int64_t bytes = int64_t(floats) * 4;
    bool ok = f.Write(first, bytes) == bytes;
    int32_t channels = 1;
    if (ok && second) {
        ok = f.Write(second, bytes) == bytes;
        channels = 2;
    }
    f.Close();
    // pendingStamp is still set here, so a partly written file is not read as data.
    if (!ok) return false;
    e->writtenChannels = channels;
    e->pendingStamp = 0;
    e->shareCount = 1;
    return true;
}

bool CImpulseFileStore::Acquire(int32_t* id) {
    if (!id) return false;
    // An entry with a single user and no keep flag is handed back to be overwritten. Otherwise the
    // caller leaves the shared entry: a refCount of 3 drops to 2, and a new entry starts at 1.
    if (ImpulseFileEntry* e = Find(*id)) {
        // A kept entry keeps its flag: the open dialog still shows it.
        if (e->refCount <= 1 && !e->keep) {
            // 0 means that nothing is awaited, so a tick count of 0 is raised to 1.
            e->pendingStamp = std::max<uint32_t>(plat::TickCount(), 1);
            return true;
        }
        if (e->refCount > 0) --e->refCount;
    }
    const int32_t made = NewEntry();
    if (made < 0) return false;
    ImpulseFileEntry* e = Find(made);
    e->refCount = 1;
    e->pendingStamp = std::max<uint32_t>(plat::TickCount(), 1);
    *id = made;
    return true;
}

bool CImpulseFileStore::AddRef(int32_t id) {
    ImpulseFileEntry* e = Find(id);
    if (!e) return false;
    ++e->refCount;
    return true;
}

bool CImpulseFileStore::Release(int32_t id) {
    ImpulseFileEntry* e = Find(id);
    if (!e) return false;
    // An entry at 0 stays in the list with its file; only Clear removes entries.
    if (e->refCount > 0) --e->refCount;
    return true;
}

const char* CImpulseFileStore::DataFile(const ImpulseFileEntry& e, int32_t* channels) const {
    if (e.tempPath[0] && e.writtenChannels > 0) {
        *channels = e.writtenChannels;
        return e.tempPath;
    }
    if (e.sourcePath[0] && e.sourceChannels > 0) {
        *channels = e.sourceChannels;
        return e.sourcePath;
    }
    return nullptr;
}

bool CImpulseFileStore::HasData(int32_t id, int32_t frames) {
    ImpulseFileEntry* e = Find(id);
    int32_t channels = 0;
    const char* path = e && !e->pendingStamp ? DataFile(*e, &channels) : nullptr;
    // Each channel needs frames floats of 4 bytes: 1000 frames in two channels want at least 8000
    // bytes.
    return path && plat::FileSize(path) >= int64_t(frames) * channels * 4;
}

int32_t CImpulseFileStore::ReadSpectrum(int32_t id, float* destination, int32_t destinationFloats, int32_t start,
                                        int32_t count, int32_t channel) {
    if (!destination || start < 0 || count <= 0 || (channel != 1 && channel != 2) || start >= destinationFloats)
        return 0;
    ImpulseFileEntry* e = Find(id);
    int32_t channels = 0;
    const char* path = e && !e->pendingStamp ? DataFile(*e, &channels) : nullptr;
    if (!path || channel > channels) return 0;
    // The channels lie one after the other, g bytes each. For 8000 bytes in two channels, channel
    // 2 from start 100 is read at 4000 + 400.
    const int64_t g = plat::FileSize(path) / channels;
    int64_t n = g - 4 * int64_t(start);
    if (n <= 0) return 0;
    // start applies to both sides, so the room left is destinationFloats - start, and floats
    // before start stay as they were.
    n = std::min({n, 4 * int64_t(count), 4 * int64_t(destinationFloats - start)});
    plat::RawFile f;
    if (!f.Open(path, plat::RawFile::kRead)) return 0;
    const int64_t got = f.ReadAt(4 * int64_t(start) + (channel - 1) * g, destination + start, n);
    return got > 0 ? int32_t(got / 4) : 0;
}

CImpulseFileStore* CImpulseFileStore::Clone(bool noShare) const {
    auto* c = new (std::nothrow) CImpulseFileStore(m_Project);
    if (!c) return nullptr;
    c->m_Entries = m_Entries;
    // WriteSpectra leaves a count of 1 and the copy's becomes 2, so clearing the copy keeps the
    // files on disk.
    if (!noShare)
        for (ImpulseFileEntry& e : c->m_Entries)
            if (e.tempPath[0]) ++e.shareCount;
    return c;
}

bool CImpulseFileStore::Assign(const CImpulseFileStore* other) {
    if (!other) return false;
    // The files stay, since the copied entries may name the same ones.
    Clear(false);
    ListAccessGuard guard(1);
    m_Entries = other->m_Entries;
    return true;
}

// ---- the projects' stores

CImpulseFileStore* ProjectImpulseStore(ProjektInfo* pi, bool create) {
    if (!pi) return nullptr;
    auto& stores = Stores();
    auto it = stores.find(pi);
    if (it != stores.end()) return it->second;
    if (!create) return nullptr;
    auto* s = new (std::nothrow) CImpulseFileStore(pi);
    if (s) stores[pi] = s;
    return s;
}

namespace {
void DropStore(ProjektInfo* pi, bool deleteFiles) {
    auto& stores = Stores();
    auto it = stores.find(pi);
    if (it == stores.end()) return;
    it->second->Clear(deleteFiles);
    delete it->second;
    stores.erase(it);
}
}  // namespace

void FreeProjectImpulseStore(ProjektInfo* pi) { DropStore(pi, true); }

void CloneProjectImpulseStore(ProjektInfo* from, ProjektInfo* to) {
    CImpulseFileStore* s = ProjectImpulseStore(from, false);
    if (!s || !to) return;
    DropStore(to, false);
    if (CImpulseFileStore* c = s->Clone(false)) {
        // Temporary names are built from the project's path, so the copy must point at its new
        // owner.
        c->SetProject(to);
        Stores()[to] = c;
    }
}

void RestoreProjectImpulseStore(ProjektInfo* copy, ProjektInfo* vip) {
    CImpulseFileStore* from = ProjectImpulseStore(copy, false);
    if (!from || !vip) return;
    if (CImpulseFileStore* to = ProjectImpulseStore(vip, true)) to->Assign(from);
}

void ValidateProjectImpulseIds(ProjektInfo* pi) {
    CImpulseFileStore* s = ProjectImpulseStore(pi, false);
    ForEachProjectEffect(
        pi,
        [](CAudioEffect* e, void* context) {
            if (!IsImpulseEffect(e->GetTypeId()) || !e->GetParameterRange(kImpulseIdParam, nullptr, nullptr, nullptr))
                return;
            auto* store = static_cast<CImpulseFileStore*>(context);
            const int32_t id = int32_t(e->GetParameterValue(kImpulseIdParam));
            // Without a store no id can be valid, so every id from 0 up is reset to -1.
            if (id >= 0 && (!store || !store->Find(id))) e->SetParameterValue(kImpulseIdParam, -1.0f, false, true);
        },
        s);
}

namespace {
int32_t CountChainImpulses(ProjektInfo* pi, PlayListEntry* o, bool add) {
    CImpulseFileStore* s = ProjectImpulseStore(pi, false);
    if (!s || !o || !o->ple_Effects) return 0;
    int32_t changed = 0;
    for (int32_t slot = 0; slot < o->ple_EffectCount; ++slot) {
        changed = 0;
        auto* chain = static_cast<CAudioEffect*>(o->ple_Effects[slot]);
        // Sub-effects are searched only while locked; a chain that cannot be locked is skipped and
        // needs no unlock.
        if (!chain || !chain->LockSubEffects()) continue;
        for (int32_t type : {240, 241}) {
            // The slot may hold the effect itself or a chain around it; at most one effect of each
            // type is counted per slot.
            CAudioEffect* e = chain->GetTypeId() == type ? chain : chain->FindFirstEffect(type, 0);
            if (!e || !e->GetParameterRange(kImpulseIdParam, nullptr, nullptr, nullptr)) continue;
            const int32_t id = int32_t(e->GetParameterValue(kImpulseIdParam));
            if (add ? s->AddRef(id) : s->Release(id)) changed = 1;
        }
        chain->UnlockSubEffects();
    }
    return changed;
}
}  // namespace

int32_t AddRefChainImpulses(ProjektInfo* pi, PlayListEntry* object) { return CountChainImpulses(pi, object, true); }
int32_t ReleaseChainImpulses(ProjektInfo* pi, PlayListEntry* object) { return CountChainImpulses(pi, object, false); }

int32_t ReadImpulseFileList(ProjektInfo* pi, const uint8_t* data, int32_t bytes) {
    CImpulseFileStore* s = ProjectImpulseStore(pi, true);
    if (!s || !data || bytes < 0) return 0;
    s->Clear(true);
    int32_t taken = 0;
    // Each "spne" chunk: id, size, then the 276-byte record.
    for (int32_t at = 0; at + 8 <= bytes;) {
        uint32_t size = 0;
        std::memcpy(&size, data + at + 4, 4);
        const bool spne = std::memcmp(data + at, "spne", 4) == 0;
        // The loop condition keeps bytes - at - 8 at 0 or more, so the unsigned comparison holds;
        // a size past the end stops the reading with what was taken so far.
        if (size > uint32_t(bytes - at - 8)) break;
        if (spne && size >= uint32_t(kSpneBytes)) {
            const uint8_t* p = data + at + 8;
            ImpulseFileRecord r;
            // A path must end within its 260 bytes.
            if (std::memchr(p, 0, kImpulsePathBytes)) {
                std::memcpy(r.path, p, kImpulsePathBytes);
                std::memcpy(&r.channels, p + 260, 4);
                std::memcpy(&r.id, p + 264, 4);
                std::memcpy(&r.refCount, p + 268, 4);
                std::memcpy(&r.fileTime, p + 272, 4);
                if (s->AddFile(r, false)) ++taken;
            }
        }
        // Chunks are padded to an even size: 277 bytes of data advance by 8 + 278.
        at += 8 + int32_t(size + (size & 1));
    }
    return taken;
}
