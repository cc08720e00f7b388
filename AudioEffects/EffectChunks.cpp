/*
 * Parses a little-endian chunk payload into reference-counted effect chains and writes such chains
 * back. Loading takes two passes: CheckList validates sizes and nesting without creating effects,
 * then LoadEffect and LoadBody recurse through the same chunks to build objects. The last
 * top-level effect that can be built acts as a container, and its direct children become the
 * caller's array. Those children are stamped with a hash of the source bytes and their position,
 * which SaveEffectChainList compares to decide whether a rewrite is needed. Writing runs through
 * RiffOut, which patches sizes in when a list or chunk closes.
 */
#include "AudioEffects/EffectChunks.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "core/ErrorLog.h"
#include "core/RawChunks.h"

namespace {

// The first character lands in the lowest byte, the same order U32 uses, so an id read from the
// payload compares directly with these constants: "LIST" gives 0x5453494C.
constexpr uint32_t Four(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kLIST = Four("LIST"), kAFXE = Four("AFXE"), kAFXD = Four("AFXD"), kFXHD = Four("FXHD"),
                   kAFXP = Four("AFXP"), kFXUL = Four("FXUL"), kFXUH = Four("FXUH"), kFXUD = Four("FXUD"),
                   kFXST = Four("FXST");
constexpr int32_t kOlderVersion1 = 0x01091000, kOlderVersion2 = 0x03191000;
constexpr int32_t kAttributesFromVersion = 0x07160501;
// An FXHD holds six words: version at 0, a word count at 4 for older state blocks, a child or
// parameter count at 8, type id at 12, options at 16 and attributes at 20. An AFXP holds the id at
// 0, a name at 4 and four floats from 24 on. An FXUH holds id, byte count and kind.
constexpr int32_t kFxhdBytes = 24, kAfxpBytes = 40, kFxuhBytes = 12;
constexpr int32_t kMaxExtraStates = 4096;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }
float F32(const uint8_t* p) {
    float f;
    const uint32_t u = U32(p);
    // The bits are copied instead of casting the pointer, which would break the aliasing rules and
    // could misalign the read.
    std::memcpy(&f, &u, 4);
    return f;
}

// One chunk of a payload: a list's data starts after its type.
struct Chunk {
    uint32_t id = 0, type = 0;
    const uint8_t* data = nullptr;
    int32_t size = 0;
};

// The chunks of a payload in order; a chunk running past the end stops the walk as damaged.
class Walk {
public:
    Walk(const uint8_t* p, int32_t n) : p_(p), end_(p + (n > 0 ? n : 0)) {}
    // 1 next chunk, 0 end, -1 damaged.
    int32_t Next(Chunk* c) {
        if (p_ == end_) return 0;
        // One to seven leftover bytes cannot hold an id and a size, so they count as damage and
        // not as the end.
        if (end_ - p_ < 8) return -1;
        const uint32_t id = U32(p_), size = U32(p_ + 4);
        // The comparison is unsigned and made against the bytes that remain, so a size of 2^31 or
        // more fails here instead of turning negative or pushing p_ past end_. What passes also
        // fits the int32_t in Chunk.
        if (size > uint32_t(end_ - p_ - 8)) return -1;
        c->id = id;
        c->type = 0;
        c->data = p_ + 8;
        c->size = int32_t(size);
        // A list's stored size includes its 4-byte type, so a size of 28 yields 24 bytes of data.
        // The step to the next chunk still uses the stored size.
        if (id == kLIST) {
            if (size < 4) return -1;
            c->type = U32(p_ + 8);
            c->data += 4;
            c->size -= 4;
        }
        p_ += 8 + size;
        // The pad byte is not part of the size: a chunk of 5 bytes takes 8 + 5 + 1 = 14.
        if ((size & 1) && p_ < end_) ++p_;  // pad byte (a last one may be missing)
        return 1;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

bool IsList(const Chunk& c, uint32_t type) { return c.id == kLIST && c.type == type; }

// --- the structure check of a whole list --------------------------------------------------

bool CheckUserList(const Chunk& list) {
    Walk w(list.data, list.size);
    Chunk h, d;
    const int32_t r = w.Next(&h);
    // An empty list, or below one with a header alone, counts as sound; LoadUserChunks skips both
    // without failing the effect.
    if (r == 0) return true;
    if (r < 0 || h.id != kFXUH || h.size != kFxuhBytes) return false;
    const int32_t r2 = w.Next(&d);
    if (r2 == 0) return true;
    // The byte count repeated in the header must equal the real size of the FXUD chunk. The id and
    // kind are not judged here; LoadUserChunks sorts them out.
    const int32_t count = I32(h.data + 4);
    return r2 > 0 && d.id == kFXUD && count >= 0 && count < kMaxRawChunkBytes && count == d.size;
}

// Validates one effect and recurses into nested ones. CheckList starts at depth 1, so 16 levels
// pass and a 17th fails, which also bounds the recursion of the later load. A saved array uses
// level 1 for its container, so the chains themselves sit at level 2.
bool CheckEffect(const Chunk& afxe, int32_t depth) {
    if (depth > kMaxEffectNesting) return false;
    Walk w(afxe.data, afxe.size);
    Chunk c;
    if (w.Next(&c) != 1 || c.id != kFXHD || c.size != kFxhdBytes) return false;
    for (int32_t r; (r = w.Next(&c)) != 0;) {
        if (r < 0) return false;
        // Other chunks beside the AFXD list are stepped over, so unknown additions do not make an
        // effect malformed.
        if (!IsList(c, kAFXD)) continue;
        Walk inner(c.data, c.size);
        Chunk s;
        for (int32_t k; (k = inner.Next(&s)) != 0;) {
            if (k < 0) return false;
            // LoadParameter reads the value at offset 36 with no size test of its own and depends
            // on this one.
            if (s.id == kAFXP && s.size != kAfxpBytes) return false;
            if (IsList(s, kFXUL) && !CheckUserList(s)) return false;
            if (IsList(s, kAFXE) && !CheckEffect(s, depth + 1)) return false;
        }
    }
    return true;
}

// Checks the top level, where older state blocks (FXHD followed by FXST) and AFXE lists may both
// appear. `words` carries the block length from an FXHD to the FXST chunks after it; -1 means no
// header is in force.
bool CheckList(const uint8_t* data, int32_t bytes) {
    Walk w(data, bytes);
    Chunk c;
    int32_t words = -1;
    for (int32_t r; (r = w.Next(&c)) != 0;) {
        if (r < 0) return false;
        if (c.id == kFXHD) {
            if (c.size != kFxhdBytes) return false;
            const int32_t v = I32(c.data);
            if (v != kOlderVersion1 && v != kOlderVersion2) return false;
            words = I32(c.data + 4);
        } else if (c.id == kFXST) {
            if (words < 0) continue;
            // The length is stated twice and must agree: with 5 words in the header, the FXST
            // needs at least 20 bytes and must itself begin with 5.
            if (words < 5 || words > c.size / 4 || I32(c.data) != words) return false;
        } else if (c.id == kLIST) {
            words = -1;
            // Lists of another type are accepted unread, while a plain chunk with an unknown id
            // fails the whole list.
            if (c.type == kAFXE && !CheckEffect(c, 1)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// --- reading --------------------------------------------------------------------------------

CAudioEffect* LoadEffect(const Chunk& afxe, CAudioEffect* parent);

// Applies one stored parameter; false makes LoadBody give up on the effect. Only the id and the
// value are taken from the record, and the stored name, range and default are ignored.
bool LoadParameter(CAudioEffect* e, const Chunk& c) {
    const int32_t id = I32(c.data);
    const int32_t type = e->GetTypeId();
    // For these two types the stored values of parameters 17 and 25 are dropped without an error,
    // so the effect keeps the ones it has.
    if ((type == 236 || type == 237) && (id == 17 || id == 25)) return true;
    if (id < 0) return true;
    float mn, mx, df;
    // The range itself is not used. The call tests whether the effect knows the id, and an unknown
    // one refuses the effect's data.
    if (!e->GetParameterRange(id, &mn, &mx, &df, 0, 0)) return false;
    const float value = F32(c.data + 36);
    if (value != e->GetParameterValue(id, 0, 0)) e->SetParameterValue(id, value, true, true, 0, 0);
    return true;
}

// Hands one block of user data to the effect. Kind 0 goes to SetExtraState, whose nonzero result
// refuses the effect; kinds 2, 5 and 8 go to the parameter buffer with that id. A missing buffer,
// a buffer of another kind or an unknown kind loses the block but does not fail the load.
bool LoadUserChunks(CAudioEffect* e, const Chunk& list) {
    Walk w(list.data, list.size);
    Chunk h, d;
    if (w.Next(&h) != 1) return true;
    if (w.Next(&d) != 1) return true;
    const int32_t id = I32(h.data), kind = I32(h.data + 8);
    if (kind == 0) return e->SetExtraState(d.data, d.size, id) == 0;
    if (kind == 2 || kind == 5 || kind == 8) {
        if (CAudioParameterBuffer* b = e->FindParameterBuffer(id)) {
            if (b->GetKind() == kind && d.size > 0) b->WriteData(d.data, d.size, 0, 1, d.size != b->GetByteSize());
            // FindParameterBuffer hands out a reference, given back here whether or not the data
            // was written.
            b->Release();
        }
    }
    return true;
}

// This test guards the casts to CAudioEffChain in this code. Null is allowed and gives false.
bool IsChain(CAudioEffect* e) { return e && (e->GetKind() == 2 || e->GetKind() == 3); }

// Fills an effect from the AFXD list directly after its header, in stored order, then applies the
// attributes. A false result can leave the effect partly filled, so LoadEffect must discard it or,
// for a part of a compound, accept it as it is.
bool LoadBody(CAudioEffect* e, const Chunk& afxe, int32_t version, uint32_t attributes) {
    Walk w(afxe.data, afxe.size);
    Chunk c;
    w.Next(&c);  // FXHD
    if (w.Next(&c) == 1 && IsList(c, kAFXD)) {
        Walk inner(c.data, c.size);
        Chunk s;
        while (inner.Next(&s) == 1) {
            bool ok = true;
            if (s.id == kAFXP) {
                ok = LoadParameter(e, s);
            } else if (IsList(s, kFXUL)) {
                ok = LoadUserChunks(e, s);
            } else if (IsList(s, kAFXE) && IsChain(e)) {
                auto* chain = static_cast<CAudioEffChain*>(e);
                CAudioEffect* child = LoadEffect(s, chain);
                bool placed = false;
                // For a parent of kind 3, LoadEffect may return a part the compound already
                // contains. It is looked up by pointer so that it is neither appended a second
                // time nor released.
                if (child && chain->GetKind() == 3) {
                    chain->LockSubEffects();
                    for (int32_t i = 0; i < chain->GetEffectCount() && !placed; ++i)
                        placed = chain->GetEffectAt(i) == child;
                    chain->UnlockSubEffects();
                }
                // A successful append passes the new child's reference to the chain; after a
                // failed one it is still held here and must be released. The lost child does not
                // fail the parent.
                if (child && !placed && chain->AppendEffect(child) != 0) child->Release();
            }
            if (!ok) return false;
        }
    }
    // Effects stored with an older version keep the attributes they were created with. From this
    // version on a zero attribute word refuses the effect.
    if (version < kAttributesFromVersion) return true;
    if (attributes == 0) return false;
    // Clearing first lets a stored 0 bit switch an attribute off. Attributes outside
    // kAttrChangeable stay as the class set them.
    e->ClearAttributes(kAttrChangeable);
    e->SetAttributes(uint16_t(attributes & kAttrChangeable));
    return true;
}

CAudioEffect* Opaque(int32_t type, const Chunk& afxe) {
    return new (std::nothrow) COpaqueEffect(type, afxe.data, afxe.size);
}

// Makes the effect described by one AFXE list, or finds it inside a compound parent. Null means
// the header is unusable or even the opaque entry could not be allocated. The result is a new
// reference, except for a part found in a kind 3 parent, which stays the parent's; LoadBody tells
// the two apart.
CAudioEffect* LoadEffect(const Chunk& afxe, CAudioEffect* parent) {
    Walk w(afxe.data, afxe.size);
    Chunk h;
    if (w.Next(&h) != 1 || h.id != kFXHD || h.size != kFxhdBytes) return nullptr;
    const int32_t version = I32(h.data), type = I32(h.data + 12);
    const uint32_t options = U32(h.data + 16), attributes = U32(h.data + 20);
    CAudioEffect* e = nullptr;
    bool existing = false;
    if (parent && parent->GetKind() == 3) {
        parent->LockSubEffects();
        auto* compound = static_cast<CAudioEffChain*>(parent);
        // The first part with the same type id is taken. The pointer is borrowed and no reference
        // is added.
        for (int32_t i = 0; i < compound->GetEffectCount() && !e; ++i)
            if (CAudioEffect* part = compound->GetEffectAt(i); part && part->GetTypeId() == type) e = part;
        parent->UnlockSubEffects();
        existing = e != nullptr;
    }
    if (!e) {
        // A stored room simulation is the user's: the factory's room permission is given.
        const AudioEffectPlaySettings stored{kPlayAllowRoomSim, -1, -1, 0};
        e = CreateAudioEffect(type, type == kEffectTypeRoomSim ? &stored : nullptr);
    }
    // No effect could be made for this type id, so its bytes are kept under the same id.
    if (!e) return Opaque(type, afxe);
    e->m_ChunkVersion = version;
    if (!LoadBody(e, afxe, version, attributes)) {
        // The part belongs to its compound and can be neither released nor swapped for an opaque
        // entry. It keeps the values applied before the refusal.
        if (existing) return e;
        e->Release();
        return Opaque(type, afxe);
    }
    // Only the low six option bits are restored, and only once the body has loaded in full.
    e->SetOptions(uint16_t(options & 0x3F), true);
    return e;
}

// 32-bit FNV-1a over the bytes, with the length mixed in at the end; the unsigned multiplication
// wraps by design. Loading and saving must compute it identically, because a chain's stored tag is
// compared with a fresh one over the kept payload.
uint32_t TagOf(const uint8_t* data, int32_t bytes) {
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < bytes; ++i) h = (h ^ data[i]) * 16777619u;
    return h ^ uint32_t(bytes);
}

// Records the state that EffectUnchangedSinceLoad compares later, recursing through chains. It has
// to run after loading is complete, or the options and child count noted would not be the final
// ones.
void MarkLoaded(CAudioEffect* e) {
    e->m_FileMark.Loaded = true;
    e->m_FileMark.Options = e->GetOptions();
    e->m_FileMark.Children = 0;
    if (!IsChain(e)) return;
    auto* chain = static_cast<CAudioEffChain*>(e);
    chain->LockSubEffects();
    e->m_FileMark.Children = chain->GetEffectCount();
    for (int32_t i = 0; i < chain->GetEffectCount(); ++i)
        if (CAudioEffect* c = chain->GetEffectAt(i)) MarkLoaded(c);
    chain->UnlockSubEffects();
}

void LogRefused(const char* what) {
    char line[160];
    std::snprintf(line, sizeof line, "Effect chunk list %s: kept as read", what);
    WriteErrorLog(line, 1);
}

// --- writing --------------------------------------------------------------------------------

class RiffOut {
public:
    // Appends to the caller's vector and does not own it. open_ is a stack of the size fields
    // still to be filled, so every BeginList or BeginChunk needs its End, innermost first.
    explicit RiffOut(std::vector<uint8_t>* out) : b_(*out) {}
    void Put32(uint32_t v) {
        const uint8_t x[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        b_.insert(b_.end(), x, x + 4);
    }
    void Bytes(const void* p, int32_t n) {
        const auto* q = static_cast<const uint8_t*>(p);
        if (n > 0) b_.insert(b_.end(), q, q + n);
    }
    void BeginList(uint32_t type) {
        Put32(kLIST);
        // An offset is kept and not a pointer, since the vector may move its storage as it grows.
        open_.push_back(b_.size());
        Put32(0);
        Put32(type);
    }
    void BeginChunk(uint32_t id) {
        Put32(id);
        open_.push_back(b_.size());
        Put32(0);
    }
    // The size counts what follows the size field, including a list's type. The pad byte is added
    // after the size is computed, so 5 data bytes store a 5 and occupy 6, and the enclosing list
    // counts all 6.
    void End() {
        const size_t at = open_.back();
        open_.pop_back();
        const uint32_t size = uint32_t(b_.size() - at - 4);
        for (int k = 0; k < 4; ++k) b_[at + size_t(k)] = uint8_t(size >> (8 * k));
        if (size & 1) b_.push_back(0);
    }
    void Chunk(uint32_t id, const void* p, int32_t n) {
        BeginChunk(id);
        Bytes(p, n);
        End();
    }

private:
    std::vector<uint8_t>& b_;
    std::vector<size_t> open_;
};

void PutAt(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
void PutFloatAt(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutAt(p, u);
}

// Writes one FXUL list: a header with id, byte count and kind, then the data. Missing or empty
// data writes nothing. The byte count has to match the FXUD size or CheckUserList would reject the
// result.
void SaveUserChunk(RiffOut& o, const void* data, int32_t bytes, int32_t id, int32_t kind) {
    if (!data || bytes <= 0) return;
    o.BeginList(kFXUL);
    uint8_t h[kFxuhBytes];
    PutAt(h, uint32_t(id));
    PutAt(h + 4, uint32_t(bytes));
    PutAt(h + 8, uint32_t(kind));
    o.Chunk(kFXUH, h, kFxuhBytes);
    o.Chunk(kFXUD, data, bytes);
    o.End();
}

void SaveParameters(RiffOut& o, CAudioEffect* e) {
    const int32_t n = e->GetParameterCount(0, 0);
    // Both limits matter: the count comes from a method, while the array read here is bounded by
    // m_ParamCount.
    for (int32_t i = 0; i < n && i < e->m_ParamCount; ++i) {
        const CAudioScalarParameter* p = e->m_Params[i];
        if (!p || (p->Flags & 1)) continue;
        float mn, mx, df;
        if (!e->GetParameterRange(p->Id, &mn, &mx, &df, 0, 0)) continue;
        // Zeroing keeps unused bytes defined. The name takes at most 18 bytes, offsets 4 to 21, so
        // offsets 22 and 23 stay zero and end even a name that was cut off.
        uint8_t r[kAfxpBytes] = {};
        PutAt(r, uint32_t(p->Id));
        if (p->Name) std::strncpy(reinterpret_cast<char*>(r + 4), p->Name, 18);
        PutFloatAt(r + 24, mn);
        PutFloatAt(r + 28, mx);
        PutFloatAt(r + 32, df);
        PutFloatAt(r + 36, e->GetParameterValue(p->Id, 0, 0));
        o.Chunk(kAFXP, r, kAfxpBytes);
    }
    e->BeginBufferIteration();
    for (CAudioParameterBuffer* b = e->FirstParameterBuffer(); b; b = e->NextParameterBuffer()) {
        if (b->Flags & 1) continue;
        const int32_t k = b->GetKind();
        SaveUserChunk(o, b->GetData(), b->GetByteSize(), b->Id, k == 5 || k == 8 ? k : 2);
    }
    e->EndBufferIteration();
    // Extra states are numbered from 0 without gaps: the first missing or empty one ends the loop.
    // The number is stored as the id and returns to SetExtraState on loading. The limit ends the
    // loop for an effect that answers every number.
    for (int32_t number = 0; number < kMaxExtraStates; ++number) {
        int32_t bytes = 0;
        void* block = e->GetExtraState(&bytes, number);
        if (!block || bytes <= 0) break;
        SaveUserChunk(o, block, bytes, number, 0);
    }
}

bool Saved(CAudioEffect* e) { return e && !e->TestAttributes(kAttrNotSaved); }

// Writes one effect and, for a chain, its children. An opaque entry is handled before the Saved
// test, so it is written whatever its attributes; its bytes already include the FXHD, so only the
// list around them is added.
void SaveEffect(RiffOut& o, CAudioEffect* e) {
    if (auto* opaque = dynamic_cast<COpaqueEffect*>(e)) {
        o.BeginList(kAFXE);
        o.Bytes(opaque->GetFileBytes(), opaque->GetFileByteCount());
        o.End();
        return;
    }
    if (!Saved(e)) return;
    const bool chain = IsChain(e);
    auto* c = chain ? static_cast<CAudioEffChain*>(e) : nullptr;
    // The lock spans both the count and the writing of the children, so the two loops see the same
    // list.
    if (c) c->LockSubEffects();
    int32_t count = 0;
    if (c) {
        for (int32_t i = 0; i < c->GetEffectCount(); ++i) count += Saved(c->GetEffectAt(i)) ? 1 : 0;
    } else {
        count = e->GetParameterCount(0, 0);
    }
    o.BeginList(kAFXE);
    uint8_t h[kFxhdBytes] = {};
    PutAt(h, uint32_t(kEffectChunkVersion));
    PutAt(h + 8, uint32_t(count));
    PutAt(h + 12, uint32_t(e->GetTypeId()));
    PutAt(h + 16, e->GetOptions());
    PutAt(h + 20, e->GetAttributes());
    o.Chunk(kFXHD, h, kFxhdBytes);
    o.BeginList(kAFXD);
    SaveParameters(o, e);
    // Children follow the parameters inside the same AFXD list, and LoadBody meets them in that
    // order.
    if (c)
        for (int32_t i = 0; i < c->GetEffectCount(); ++i) SaveEffect(o, c->GetEffectAt(i));
    o.End();
    o.End();
    if (c) c->UnlockSubEffects();
}

} // namespace

// --- the opaque entry -------------------------------------------------------------------------

COpaqueEffect::COpaqueEffect(int32_t typeId, const uint8_t* afxe, int32_t bytes)
    : CAudioEffect(kOptDisabled, kAttrRender | kAttrInPlace), m_Type(typeId) {
    if (afxe && bytes > 0) {
        m_Bytes = new (std::nothrow) uint8_t[size_t(bytes)];
        // If the allocation fails, m_Count stays 0. The constructor cannot report this otherwise,
        // and Duplicate relies on it.
        if (m_Bytes) {
            std::memcpy(m_Bytes, afxe, size_t(bytes));
            m_Count = bytes;
        }
    }
}

COpaqueEffect::~COpaqueEffect() { delete[] m_Bytes; }

// Only with flag 0x4 is a separate object with its own bytes made; other requests go to the base
// class. A copy whose count differs has failed to get memory and is given up, so a duplicate never
// silently loses its data.
CAudioEffect* COpaqueEffect::Duplicate(uint32_t flags) {
    if (!(flags & 0x4)) return CAudioEffect::Duplicate(flags);
    auto* copy = new (std::nothrow) COpaqueEffect(m_Type, m_Bytes, m_Count);
    if (copy && copy->m_Count != m_Count) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

// --- the list -----------------------------------------------------------------------------------

CAudioEffect** AllocEffectChainArray(int32_t count) {
    if (count <= 0) return nullptr;
    // ReleaseEffectChainArray computes the size to free from the count, so that count must stay
    // the one used here.
    auto* a = static_cast<CAudioEffect**>(AllocEffectMemory(int32_t(sizeof(CAudioEffect*)) * count));
    if (a) std::memset(a, 0, sizeof(CAudioEffect*) * size_t(count));
    return a;
}

void ReleaseEffectChainArray(CAudioEffect*** chains, int32_t* count) {
    if (!chains || !*chains) {
        if (count) *count = 0;
        return;
    }
    const int32_t n = count ? *count : 0;
    // A slot is emptied before its reference is dropped, so code run by the release cannot find
    // the dying effect in the array.
    for (int32_t i = 0; i < n; ++i)
        if (CAudioEffect* e = (*chains)[i]) {
            (*chains)[i] = nullptr;
            e->Release();
        }
    FreeEffectMemory(*chains, int32_t(sizeof(CAudioEffect*)) * (n > 0 ? n : 1));
    *chains = nullptr;
    if (count) *count = 0;
}

int32_t LoadEffectChainList(const uint8_t* data, int32_t bytes, CAudioEffect*** chains, int32_t* count) {
    // Zero bytes with a non-null pointer are a sound, empty list: the old chains are released and
    // the result is 1. A null pointer returns 0 without a log line.
    if (!data || bytes < 0 || !chains || !count) return 0;
    if (!CheckList(data, bytes)) {
        LogRefused("malformed");
        return 0;
    }
    CAudioEffect* last = nullptr;
    Walk w(data, bytes);
    Chunk c;
    int32_t words = -1;
    bool refused = false;
    while (!refused && w.Next(&c) == 1) {
        if (c.id == kFXHD) {
            words = I32(c.data + 4);
        } else if (c.id == kFXST && words >= 5) {
            std::vector<int32_t> block(size_t(words), 0);
            for (int32_t i = 0; i < words; ++i) block[size_t(i)] = I32(c.data + 4 * i);
            // Word 1 of the block is the type id. A type that cannot be made is skipped, while a
            // block its effect refuses abandons the whole list.
            if (CAudioEffect* e = CreateAudioEffect(block[1], nullptr)) {
                if (e->SetStateBlock(block.data(), kStateById) != 0) {
                    e->Release();
                    refused = true;
                } else {
                    if (last) last->Release();
                    last = e;
                }
            }
        } else if (IsList(c, kAFXE)) {
            words = -1;
            if (CAudioEffect* e = LoadEffect(c, nullptr)) {
                // A later top-level effect replaces an earlier one, so when several are stored the
                // last that can be made wins.
                if (last) last->Release();
                last = e;
            }
        }
    }
    if (refused) {
        if (last) last->Release();
        LogRefused("with a refused state block");
        return 0;
    }
    // The old array goes only after the last point that can return 0, which is what keeps it
    // intact on failure.
    ReleaseEffectChainArray(chains, count);
    if (!last) return 1;
    if (!IsChain(last) || dynamic_cast<COpaqueEffect*>(last)) {
        // Not a container of chains: the list stays as read.
        last->Release();
        return 1;
    }
    auto* container = static_cast<CAudioEffChain*>(last);
    container->LockSubEffects();
    const int32_t n = container->GetEffectCount();
    CAudioEffect** array = n > 0 ? AllocEffectChainArray(n) : nullptr;
    const uint32_t tag = TagOf(data, bytes);
    for (int32_t i = 0; array && i < n; ++i) {
        CAudioEffect* child = container->GetEffectAt(i);
        // The array needs its own reference, because the container is released below and gives up
        // its hold on the children.
        CAudioEffect* ref = child ? child->GetRef(true) : nullptr;
        if (!ref) continue;
        MarkLoaded(ref);
        ref->TestModified(true, true);
        // Tag, slot and slot count are set on the array's own entries only, not on nested effects;
        // SaveEffectChainList needs all three to match.
        ref->m_FileMark.Tag = tag;
        ref->m_FileMark.Slot = i;
        ref->m_FileMark.Slots = n;
        array[i] = ref;
    }
    container->UnlockSubEffects();
    container->Release();
    if (array) {
        *chains = array;
        *count = n;
    }
    return 1;
}

// Compares an effect with the marks from MarkLoaded and stops at the first difference. A null
// effect counts as changed, an opaque one as unchanged since its content is fixed. An added or
// removed child shows in the child count.
bool EffectUnchangedSinceLoad(CAudioEffect* e) {
    if (!e) return false;
    if (dynamic_cast<COpaqueEffect*>(e)) return true;
    if (!e->m_FileMark.Loaded || e->GetOptions() != e->m_FileMark.Options || e->TestModified(false, false)) return false;
    if (!IsChain(e)) return true;
    auto* chain = static_cast<CAudioEffChain*>(e);
    chain->LockSubEffects();
    bool same = chain->GetEffectCount() == e->m_FileMark.Children;
    for (int32_t i = 0; same && i < chain->GetEffectCount(); ++i) same = EffectUnchangedSinceLoad(chain->GetEffectAt(i));
    chain->UnlockSubEffects();
    return same;
}

int32_t SaveEffectChainList(CAudioEffect* const* chains, int32_t count, const uint8_t* kept, int32_t keptBytes,
                            std::vector<uint8_t>* out) {
    if (!out) return -1;
    bool any = false;
    // An array made up only of null slots is treated like no array at all.
    for (int32_t i = 0; chains && i < count; ++i) any = any || chains[i];
    if (!any) return 0;
    if (kept) {
        const uint32_t tag = TagOf(kept, keptBytes);
        bool same = true;
        for (int32_t i = 0; same && i < count; ++i) {
            CAudioEffect* e = chains[i];
            // One mismatch causes every chain to be written anew. Swapping two loaded chains fails
            // on Slot, and going from three chains to two fails on Slots even if the first two are
            // untouched.
            same = e && e->m_FileMark.Tag == tag && e->m_FileMark.Slot == i && e->m_FileMark.Slots == count &&
                   EffectUnchangedSinceLoad(e);
        }
        if (same) return 0;
    }
    try {
        out->clear();
        RiffOut o(out);
        // The container only supplies the options, attributes and parameters of the outer effect;
        // the chains are not appended to it. The null effect is written where a slot is empty, so
        // later chains keep their positions.
        CAudioEffect* container = CreateAudioEffect(kEffectTypeChain, nullptr);
        CAudioEffect* none = CreateAudioEffect(kEffectTypeNull, nullptr);
        if (!container || !none) {
            if (container) container->Release();
            if (none) none->Release();
            return -1;
        }
        int32_t saved = 0;
        // This has to agree with what SaveEffect writes below. A normal chain, a null slot and a
        // chain marked as not saved give 2: the null slot is written as a null effect, the last
        // one is left out.
        for (int32_t i = 0; i < count; ++i) saved += !chains[i] || Saved(chains[i]) || dynamic_cast<COpaqueEffect*>(chains[i]);
        o.BeginList(kAFXE);
        uint8_t h[kFxhdBytes] = {};
        PutAt(h, uint32_t(kEffectChunkVersion));
        PutAt(h + 8, uint32_t(saved));
        PutAt(h + 12, uint32_t(kEffectTypeChain));
        PutAt(h + 16, container->GetOptions());
        PutAt(h + 20, container->GetAttributes());
        o.Chunk(kFXHD, h, kFxhdBytes);
        o.BeginList(kAFXD);
        SaveParameters(o, container);
        for (int32_t i = 0; i < count; ++i) SaveEffect(o, chains[i] ? chains[i] : none);
        o.End();
        o.End();
        container->Release();
        none->Release();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}
