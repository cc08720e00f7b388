// Scalar parameters, parameter buffers, presets, state blocks, controllers and the
// deferred update masks of an effect.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "AudioEffects/AsyncAudioBuffer.h"
#include "AudioEffects/AudioEffect.h"
#include "core/ResourceStrings.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and Clang through __has_feature. That test sits
// in its own nested #if because a preprocessor without __has_feature could not parse the call.
#define KOR_PARAM_GUARDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_PARAM_GUARDS 1
#endif
#endif
#ifdef KOR_PARAM_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The first parameter table's entries, carved with the parameters; bytes kept poisoned after it
// in a checked build, so that a write past it is seen.
constexpr int32_t kFirstParamTable = 16;
// The guard bytes are carved in every build and only poisoned in a checked one, so the layout of
// the blocks does not depend on the sanitizer.
constexpr size_t kParamTableGuard = 16;

// Null is copied as an empty string. The result is null when memory ran out, and otherwise belongs
// to the caller, who frees it with delete[].
char* CopyName(const char* name) {
    if (!name) name = "";
    const size_t n = std::strlen(name);
    char* c = new (std::nothrow) char[n + 1];
    if (c) std::memcpy(c, name, n + 1);
    return c;
}

// Both ends belong to the range. AddParameter refuses these ids, AddFrameworkParameter takes
// nothing else, and a change to such a parameter recomputes the meter flags instead of calling
// OnParameterChanged.
bool IsReservedId(int32_t id) { return id >= kReservedFirst && id <= kReservedLast; }

// Full scale of a normalized parameter, 2 to the power 31. A double holds it and every 32-bit
// fraction exactly; a float would round large fractions.
constexpr double kTwo31 = 2147483648.0;

// Our own wording of the denoiser's stored preset names (string ids 40075 and up).
struct LocalText {
    uint32_t id;
    const char* text;
};
constexpr LocalText kLocalTexts[] = {
    {40075, "Tape noise, light"},      {40076, "Tape noise, heavy"},
    {40077, "Buzz and hiss 1"},        {40078, "Buzz and hiss 2"},
    {40079, "50 Hz buzz, deep 1"},     {40080, "50 Hz buzz, deep 2"},
    {40081, "50 Hz buzz, bright 1"},   {40082, "50 Hz buzz, bright 2"},
    {40083, "50 Hz mains hum"},        {40084, "Cassette recorder"},
};
// The order matters: entry k belongs to string id 40075 + k, so a name moved here would pick
// another entry's text.
constexpr const char* kDenoiserNames[] = {"TapeNoise_Weak",     "TapeNoise_Strong",   "Buzz_Hiss_1",
                                          "Buzz_Hiss_2",        "Buzz_50Hz_Deep_1",   "Buzz_50Hz_Deep_2",
                                          "Buzz_50Hz_Bright_1", "Buzz_50Hz_Bright_2", "Mains_Humm_50Hz",
                                          "Recorder"};

const char* LocalFallback(uint32_t id) {
    for (const auto& t : kLocalTexts)
        if (t.id == id) return t.text;
    return nullptr;
}

// Writes at most 64 bytes with the terminator, so dst needs room for 64. A longer source is cut
// without any mark.
void CopyAtMost63(char* dst, const char* src) {
    size_t n = std::strlen(src);
    if (n > 63) n = 63;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

// ---------------------------------------------------------------- localized names

void LookupLocalizedEffectText(int32_t typeId, int32_t index, const char* stored, char* dst) {
    // The id of the text is derived from the effect type, and stays 0 for types without localized
    // names. Whenever no usable text is found, the stored name is copied instead, so dst is filled
    // on every path past this check.
    if (!dst) return;
    if (!stored) stored = "";
    uint32_t id = 0;
    if (typeId == 200) {
        // This type goes by the stored name, ignoring case, and not by the position, so its
        // presets may be reordered. The other types add the index to a base: type 201 with index 3
        // gives id 40103.
        for (uint32_t k = 0; k < 10; ++k)
            if (strcasecmp(stored, kDenoiserNames[k]) == 0) id = 40075 + k;
    } else if (typeId == 201) {
        id = uint32_t(40100 + index);
    } else if (typeId == 237) {
        id = uint32_t(40201 + index);
    } else if (typeId == 241) {
        id = uint32_t(40300 + index);
    }
    if (id) {
        const char* text = LoadResString(id, LocalFallback(id));
        // An empty text or the word "Reserved" counts as no translation, and the stored name is
        // used.
        if (text && *text && std::strcmp(text, "Reserved") != 0) {
            // A text too long for the 64-byte destination keeps 60 characters, and the 4 bytes
            // copied after them are three dots and the terminator: 60 + 4 = 64.
            if (std::strlen(text) >= 64) {
                std::memcpy(dst, text, 60);
                std::memcpy(dst + 60, "...", 4);
            } else {
                CopyAtMost63(dst, text);
            }
            return;
        }
    }
    CopyAtMost63(dst, stored);
}

// Controllers 0 and 1 share one range. Each output pointer may be null, and for another controller
// the outputs are left untouched.
bool GetControllerRange(int32_t controller, float* mn, float* mx, float* centre) {
    if (controller != 0 && controller != 1) return false;
    if (mn) *mn = 0;
    if (mx) *mx = 240;
    if (centre) *centre = 120;
    return true;
}

// ---------------------------------------------------------------- scalar parameters

int32_t CAudioEffect::AddFrameworkParameter(int32_t id, const char* name, float mn, float mx, float def) {
    // AddParameter refuses reserved ids, so the parameter is added under -1 and gets its real id
    // afterwards. The meter flags are recomputed only then, because they are found by id.
    if (!IsReservedId(id)) return kFxReservedId;
    const int32_t r = AddParameter(-1, name, mn, mx, def, 1);
    if (r == 0) {
        m_Params[m_ParamCount - 1]->Id = id;
        RecomputeMeterFlags();
    }
    return r;
}

int32_t CAudioEffect::AddParameter(int32_t id, const char* name, float mn, float mx, float def, uint32_t flags) {
    if (IsReservedId(id)) return kFxReservedId;
    // The comparisons are negated so that a NaN in any of the three values is refused too, as it
    // makes every comparison false. A range of zero width is allowed.
    if (!(mx >= mn) || !(def >= mn) || !(def <= mx)) return kFxBadRange;
    // The capacity is kept in 16 bits, which sets the most parameters an effect can have.
    if (m_ParamCount == INT16_MAX) return kFxNoMemory;
    // The table grows by doubling: an effect adds its parameters one by one, and a compound
    // effect made per load has dozens.
    if (m_ParamCount == m_ParamCapacity) {
        // Capacities run 16, 32, 64 and so on; after 16384 the doubled value 32768 is cut to
        // 32767, the largest that fits the 16-bit field.
        const int32_t capacity = std::min<int32_t>(INT16_MAX, std::max<int32_t>(kFirstParamTable, 2 * m_ParamCapacity));
        // The first table lives in the parameters' block, a guard after it; a grown one on its own.
        auto** table = m_ParamCapacity == 0 ? CarveFirstParameterTable(capacity)
                                            : new (std::nothrow) CAudioScalarParameter*[size_t(capacity)];
        if (!table) return kFxNoMemory;
        for (int i = 0; i < m_ParamCount; ++i) table[i] = m_Params[i];
        // A capacity above the first size is what marks a table as separately allocated. The first
        // table is part of a slab and must not go to delete[].
        if (m_ParamCapacity > kFirstParamTable) delete[] m_Params;
        m_Params = table;
        m_ParamCapacity = int16_t(capacity);
    }
    if (!name) name = "";
    const size_t n = std::strlen(name);
    // The object and its name share one piece: the characters start right behind the object, at p
    // + 1, and the extra byte is the terminator. The name therefore must never be freed on its
    // own.
    void* block = CarveParameter(sizeof(CAudioScalarParameter) + n + 1);
    if (!block) return kFxNoMemory;
    auto* p = new (block) CAudioScalarParameter;
    p->Name = reinterpret_cast<char*>(p + 1);
    std::memcpy(p->Name, name, n + 1);
    p->Id = id;
    p->EffectType = GetTypeId();
    p->Flags = flags;
    p->Minimum = mn;
    p->Maximum = mx;
    p->Default = def;
    p->Value = def;
    // The count goes up last, after the entry is complete, so a failure further up leaves the
    // existing parameters as they were, at most with a larger table.
    m_Params[m_ParamCount] = p;
    ++m_ParamCount;
    return 0;
}

// The parameters and their names live in blocks of the effect's own, freed with it: they are
// never freed one by one, and an effect made per load (a master chain has hundreds) costs a few
// allocations instead of one per parameter.
struct CAudioEffect::ParamSlab {
    ParamSlab* next;
    size_t used, capacity;
};

namespace {
constexpr size_t kSlabAlign = alignof(std::max_align_t);
// Rounds up to the next multiple of the alignment: with an alignment of 16, 41 bytes become 48 and
// 48 stay 48. Every carved piece then starts where any ordinary type may live.
constexpr size_t Aligned(size_t bytes) { return (bytes + kSlabAlign - 1) / kSlabAlign * kSlabAlign; }
}  // namespace

// A slab with room for `bytes` (aligned) more; null when memory ran out.
CAudioEffect::ParamSlab* CAudioEffect::SlabWithRoom(size_t bytes) {
    constexpr size_t kHead = Aligned(sizeof(ParamSlab));
    constexpr size_t kSlabBytes = 2048;
    ParamSlab* slab = m_ParamSlabs;
    // Only the newest slab is looked at; space left at the end of older ones is not used again.
    if (!slab || slab->capacity - slab->used < bytes) {
        // A slab takes 2048 bytes with its head, unless the request alone needs more; then it is
        // made exactly large enough for that request.
        const size_t capacity = std::max(kSlabBytes - kHead, bytes);
        void* raw = ::operator new(kHead + capacity, std::nothrow);
        if (!raw) return nullptr;
        slab = new (raw) ParamSlab{m_ParamSlabs, 0, capacity};
        m_ParamSlabs = slab;
    }
    return slab;
}

// Hands out the next free bytes of the newest slab by moving its fill mark. There is no way to
// give a piece back; it stays taken until FreeParameters releases the whole slab.
void* CAudioEffect::CarveParameter(size_t bytes) {
    constexpr size_t kHead = Aligned(sizeof(ParamSlab));
    bytes = Aligned(bytes);
    ParamSlab* slab = SlabWithRoom(bytes);
    if (!slab) return nullptr;
    void* at = reinterpret_cast<uint8_t*>(slab) + kHead + slab->used;
    slab->used += bytes;
    return at;
}

CAudioScalarParameter** CAudioEffect::CarveFirstParameterTable(int32_t capacity) {
    const size_t bytes = size_t(capacity) * sizeof(CAudioScalarParameter*);
    auto* table = static_cast<CAudioScalarParameter**>(CarveParameter(bytes + kParamTableGuard));
#ifdef KOR_PARAM_GUARDS
    // The table's entries stay usable and only the bytes behind them are poisoned. FreeParameters
    // has to lift this before the slab is released.
    if (table) ASAN_POISON_MEMORY_REGION(reinterpret_cast<uint8_t*>(table) + bytes, kParamTableGuard);
#endif
    return table;
}

// Only a hint that saves allocations: it reports no failure, and AddParameter still grows whatever
// turns out too small. SlabWithRoom makes the room without carving it, counting 32 bytes for each
// name, so longer names may need another slab.
void CAudioEffect::ReserveParameters(int32_t parameters, int32_t buffers) {
    if (parameters < 0 || buffers < 0 || parameters > INT16_MAX || buffers > INT16_MAX) return;
    constexpr size_t kUsualName = 32;
    constexpr size_t kBuffer = std::max(sizeof(CAudioParameterFloatBuffer), sizeof(CAudioParameterByteBuffer));
    SlabWithRoom(size_t(parameters) * Aligned(sizeof(CAudioScalarParameter) + kUsualName) +
                 size_t(buffers) * Aligned(kBuffer) + kFirstParamTable * sizeof(CAudioScalarParameter*) +
                 kParamTableGuard);
    // A table of the first size is the carved one; every larger one is allocated on its own.
    const int32_t capacity = std::min<int32_t>(INT16_MAX, std::max<int32_t>(kFirstParamTable, m_ParamCount + parameters));
    // With 10 parameters present and 20 announced, the table gets 30 entries and is allocated on
    // its own. With 4 present and 6 announced, the first size of 16 is enough, and a table that
    // already has it is kept.
    if (capacity > m_ParamCapacity) {
        auto** table = capacity == kFirstParamTable ? CarveFirstParameterTable(capacity)
                                                    : new (std::nothrow) CAudioScalarParameter*[size_t(capacity)];
        if (!table) return;
        for (int i = 0; i < m_ParamCount; ++i) table[i] = m_Params[i];
        if (m_ParamCapacity > kFirstParamTable) delete[] m_Params;
        m_Params = table;
        m_ParamCapacity = int16_t(capacity);
    }
}

// Destroys the parameters through the table, then releases the table, then the slabs, in this
// order because the first table and the parameters lie inside the slabs. Buffer objects carved
// from the same slabs are not destroyed here, so they must be gone before this runs.
void CAudioEffect::FreeParameters() {
    for (int i = 0; i < m_ParamCount; ++i) m_Params[i]->~CAudioScalarParameter();
    if (m_ParamCapacity > kFirstParamTable) delete[] m_Params;
    m_Params = nullptr;
    m_ParamCount = m_ParamCapacity = 0;
    while (ParamSlab* slab = m_ParamSlabs) {
        // The link is read before the slab holding it is released.
        m_ParamSlabs = slab->next;
#ifdef KOR_PARAM_GUARDS
        constexpr size_t kAlign = alignof(std::max_align_t);
        // The guard behind the first table may still be poisoned, so the whole slab, head
        // included, is made accessible before it goes back to the allocator.
        ASAN_UNPOISON_MEMORY_REGION(slab, (sizeof(ParamSlab) + kAlign - 1) / kAlign * kAlign + slab->capacity);
#endif
        ::operator delete(slab);
    }
}

int32_t CAudioEffect::GetParameterCount(int32_t, int32_t) { return m_ParamCount; }

namespace {
// A linear search in the order of adding. Ids are not checked for duplicates when parameters are
// added, so the first one with the id wins.
int32_t IndexOfId(CAudioScalarParameter** params, int32_t count, int32_t id) {
    for (int32_t i = 0; i < count; ++i)
        if (params[i]->Id == id) return i;
    return -1;
}
} // namespace

const char* CAudioEffect::GetParameterName(int32_t id, int32_t, int32_t) {
    // Null means that the effect has no parameters at all, while an unknown id in an effect that
    // has some gives an empty string. GetParameterNameAt makes the same distinction for a bad
    // index.
    if (!m_ParamCount) return nullptr;
    const int32_t i = IndexOfId(m_Params, m_ParamCount, id);
    return i < 0 ? "" : m_Params[i]->Name;
}

const char* CAudioEffect::GetParameterNameAt(int32_t index, int32_t, int32_t) {
    if (!m_ParamCount) return nullptr;
    return index < 0 || index >= m_ParamCount ? "" : m_Params[index]->Name;
}

bool CAudioEffect::GetParameterRange(int32_t id, float* mn, float* mx, float* def, int32_t, int32_t) {
    const int32_t i = IndexOfId(m_Params, m_ParamCount, id);
    // The qualified name pins the call to this class's version, whatever a derived class provides,
    // because i is an index into this class's own table. GetParameterValue does the same.
    return i >= 0 && CAudioEffect::GetParameterRangeAt(i, mn, mx, def);
}

bool CAudioEffect::GetParameterRangeAt(int32_t index, float* mn, float* mx, float* def, int32_t, int32_t) {
    if (index < 0 || index >= m_ParamCount) return false;
    if (mn) *mn = m_Params[index]->Minimum;
    if (mx) *mx = m_Params[index]->Maximum;
    if (def) *def = m_Params[index]->Default;
    return true;
}

float CAudioEffect::GetParameterValue(int32_t id, int32_t, int32_t) {
    const int32_t i = IndexOfId(m_Params, m_ParamCount, id);
    // An unknown id reads as 0, which a caller can't tell from a parameter whose value is 0.
    return i < 0 ? 0.0f : CAudioEffect::GetParameterValueAt(i);
}

float CAudioEffect::GetParameterValueAt(int32_t index, int32_t, int32_t) {
    if (index < 0 || index >= m_ParamCount) return 0.0f;
    CAudioScalarParameter* p = m_Params[index];
    // The value from before the fall is returned, so reading a meter changes it: a peak of 0.8
    // reads as 0.8, then 0.2, then 0.05. Negative values and zero are left alone, and nothing
    // falls while both meter flags are off.
    const float v = p->Value;
    // meters fall back after each read
    if (p->Id >= 16642 && p->Id <= 16647 && v > 0 && (m_MixMeterFlag || m_GainMeterFlag)) p->Value = v * 0.25f;
    return v;
}

int32_t CAudioEffect::GetParameterId(int32_t index, int32_t, int32_t) {
    return index >= 0 && index < m_ParamCount ? m_Params[index]->Id : -1;
}

void CAudioEffect::SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t, int32_t) {
    const int32_t i = IndexOfId(m_Params, m_ParamCount, id);
    // An unknown id ends here, so the effect isn't marked as modified for it.
    if (i >= 0) SetParameterValueAt(i, value, notify, clamp);
}

void CAudioEffect::SetParameterValueAt(int32_t index, float value, bool notify, bool clamp, int32_t, int32_t) {
    if (!m_ParamCount) return;
    if (index >= 0 && index < m_ParamCount && value != m_Params[index]->Value) {
        CAudioScalarParameter* p = m_Params[index];
        if (clamp) {
            // The negated test also turns a NaN into the minimum, which a plain "less than" would
            // let through.
            if (!(value >= p->Minimum)) value = p->Minimum;
            if (value > p->Maximum) value = p->Maximum;
        }
        p->Value = value;
        // The new value is stored in any case; a disabled effect, or a caller passing notify as
        // false, only skips the notification.
        if (notify && IsEnabled(true)) {
            if (IsReservedId(p->Id))
                RecomputeMeterFlags();
            else
                OnParameterChanged(p->Id);
        }
    }
    // Reached also when the new value equals the old one. Code that sets many values and wants
    // other flags, such as ApplyPreset, has to set them afterwards.
    ClearFlags(EFFECT_DEFAULT);
    SetFlags(EFFECT_MODIFIED);
}

void CAudioEffect::RecomputeMeterFlags() {
    // Writes v only when the parameter exists, so each test below must look at the result before
    // it looks at v, which may still hold the value of an earlier id.
    auto has = [&](int32_t id, float* v) {
        const int32_t i = IndexOfId(m_Params, m_ParamCount, id);
        if (i < 0) return false;
        *v = m_Params[i]->Value;
        return true;
    };
    float v = 0;
    // Mixing counts as active when the mix parameter is present and not 1, when the difference
    // parameter is exactly 1, or when one of the four meters below is at 0 or more. A negative
    // value therefore keeps a meter switched off.
    bool mix = (has(kParamMix, &v) && v != 1.0f) || (has(kParamDifference, &v) && v == 1.0f);
    for (int32_t id = 16642; id <= 16645; ++id)
        if (has(id, &v) && v >= 0) mix = true;
    bool gain = false;
    for (int32_t id = 16646; id <= 16647; ++id)
        if (has(id, &v) && v >= 0) gain = true;
    m_MixMeterFlag = mix;
    m_GainMeterFlag = gain;
}

// This version ignores both arguments and returns a list holding just -1. The list is allocated
// once, refilled at each call and belongs to the effect; the result is null when memory ran out.
int32_t* CAudioEffect::SetControllerValue(int32_t, float) {
    if (!m_ControllerList) m_ControllerList = new (std::nothrow) int32_t[1];
    if (m_ControllerList) m_ControllerList[0] = -1;
    return m_ControllerList;
}

float CAudioEffect::GetControllerValue(int32_t controller) {
    return controller == 0 || controller == 1 ? m_Controllers[controller] : -1.0f;
}

void CAudioEffect::ResetToDefaults() {
    // The values are written directly, without SetParameterValueAt, so there is no notification
    // for each parameter. One call with -1 follows after the parameters, the buffers and OnReset
    // are done.
    for (int i = 0; i < m_ParamCount; ++i) m_Params[i]->Value = m_Params[i]->Default;
    if (m_Buffers) {
        MRListWalk walk(*m_Buffers);
        for (CAudioParameterBuffer* b = m_Buffers->First(); b; b = m_Buffers->Next()) b->ResetToDefault();
    }
    OnReset();
    if (IsEnabled(true)) OnParameterChanged(-1);
    SetFlags(EFFECT_WAS_RESETED);
    ClearFlags(EFFECT_MODIFIED);
}

// ---------------------------------------------------------------- parameter buffers

CAudioParameterBuffer::CAudioParameterBuffer(int32_t effectType, int32_t id, const char* name, int32_t count,
                                             int32_t elementSize, const void* defaults, uint32_t flags) {
    const size_t n = name ? std::strlen(name) : 0;
    // A name that fits with its terminator is kept inside the object, and the destructor tells the
    // two cases apart by comparing the pointer. Since Name may point into the object itself, the
    // object must not be moved byte by byte.
    if (n < sizeof m_ShortName) {
        if (n) std::memcpy(m_ShortName, name, n);
        m_ShortName[n] = 0;
        Name = m_ShortName;
    } else {
        Name = CopyName(name);
    }
    Id = id;
    EffectType = effectType;
    Flags = flags;
    // The product is formed in 64 bits: 600 million elements of 4 bytes would overflow 32 bits,
    // pass neither test and leave the buffer empty. A buffer made on use keeps only the pointer to
    // its defaults, so these must outlive it, or at least its use of them.
    if (count > 0 && elementSize > 0 && int64_t(count) * elementSize <= INT32_MAX && (flags & kBufferMadeOnUse)) {
        m_Bytes = count * elementSize;
        m_ElementSize = elementSize;
        m_Shared = defaults;
        m_Pending = true;
    } else if (count > 0 && elementSize > 0 && int64_t(count) * elementSize <= INT32_MAX) {
        const int32_t bytes = count * elementSize;
        m_Data = AllocEffectMemory(bytes);
        if (m_Data && defaults) {
            // A buffer made at once keeps its own copy of the defaults, so the caller's array may
            // go away afterwards.
            m_Default = AllocEffectMemory(bytes);
            if (m_Default) std::memcpy(m_Default, defaults, size_t(bytes));
        }
        if (m_Data) {
            m_Bytes = bytes;
            m_ElementSize = elementSize;
            // Fills the new block from the defaults, or with zeros if there are none. The size has
            // to be set before, because the reset copies m_Bytes bytes.
            ResetToDefault();
        }
    }
}

CAudioParameterBuffer::~CAudioParameterBuffer() {
    // Both blocks are released with the same size, so m_Default must always be as large as m_Data.
    // WriteData keeps to this by dropping the defaults when it changes the size.
    if (m_Data) FreeEffectMemory(m_Data, m_Bytes);
    if (m_Default) FreeEffectMemory(m_Default, m_Bytes);
    if (Name != m_ShortName) delete[] Name;
}

void* CAudioParameterBuffer::Make() const {
    // No memory is allocated on the audio thread. The buffer stays pending after this and after a
    // failed allocation, so a later call from another thread can still make it.
    if (IsEffectAudioThread()) return nullptr;
    void* block = AllocEffectMemory(m_Bytes);
    if (!block) return nullptr;
    if (m_Shared) std::memcpy(block, m_Shared, size_t(m_Bytes));
    else std::memset(block, 0, size_t(m_Bytes));
    m_Data = block;
    m_Pending = false;
    return block;
}

// Copies into the data at byte offset index * stride and returns the number of bytes copied, cut
// at the end of the buffer. With 64 bytes, index 10, stride 4 and 40 bytes offered, the offset is
// 40 and 24 bytes are written.
int32_t CAudioParameterBuffer::WriteData(const void* src, int32_t bytes, int32_t index, int32_t stride, bool resize) {
    if (!GetData() || !src || bytes <= 0) return 0;
    if (resize) {
        index = 0;
        if (bytes != m_Bytes) {
            // The new block is allocated before the old one is released, so a failure leaves the
            // buffer as it was. The defaults have the old size and are dropped; a later reset then
            // fills with zeros.
            void* block = AllocEffectMemory(bytes);
            if (!block) return 0;
            FreeEffectMemory(m_Data, m_Bytes);
            if (m_Default) FreeEffectMemory(m_Default, m_Bytes);
            m_Default = nullptr;
            m_Shared = nullptr;
            m_Data = block;
            m_Bytes = bytes;
        }
    }
    if (index < 0) index = 0;
    int64_t off = int64_t(index) * stride;
    if (off < 0) return 0;
    // An offset past the end is pulled back to the end, so the count below becomes 0 and not
    // negative.
    if (off > m_Bytes) off = m_Bytes;
    const int32_t n = int32_t(std::min<int64_t>(m_Bytes - off, bytes));
    std::memcpy(static_cast<uint8_t*>(m_Data) + off, src, size_t(n));
    return n;
}

int32_t CAudioParameterBuffer::ReadData(void* dst, int32_t bytes, int32_t index, int32_t stride) const {
    if (!GetData() || !dst || bytes <= 0) return 0;
    int64_t off = int64_t(index) * stride;
    // A negative index with a positive stride reads nothing, whereas WriteData treats it as 0.
    // When fewer bytes are available than asked for, the rest of dst is left untouched.
    if (off < 0) return 0;
    if (off > m_Bytes) off = m_Bytes;
    const int32_t n = int32_t(std::min<int64_t>(m_Bytes - off, bytes));
    std::memcpy(dst, static_cast<const uint8_t*>(m_Data) + off, size_t(n));
    return n;
}

int32_t CAudioParameterBuffer::SetDefaultData(const void* src, int32_t bytes) {
    if (!src || bytes <= 0 || m_Bytes <= 0) return 0;
    // The data that still is the old default is made before the default changes.
    if (!GetData()) return 0;
    if (!m_Default) m_Default = AllocEffectMemory(m_Bytes);
    if (!m_Default) return 0;
    // The shared defaults are let go only once the buffer has a block of its own for them;
    // ResetToDefault prefers the shared ones, so they would otherwise hide the new data.
    m_Shared = nullptr;
    // Source data shorter than the buffer leaves zeros behind it in the defaults; longer data is
    // cut to the buffer's size.
    std::memset(m_Default, 0, size_t(m_Bytes));
    const int32_t n = std::min(m_Bytes, bytes);
    std::memcpy(m_Default, src, size_t(n));
    return n;
}

int32_t CAudioParameterBuffer::ResetToDefault() {
    // Data not yet made needs no copying, since Make will fill it from the same defaults. The
    // result is nonzero only where defaults exist, here as well as below, where a buffer without
    // any is cleared and 0 returned.
    if (m_Pending) return m_Shared ? m_Bytes : 0;
    if (!m_Data) return 0;
    if (m_Shared) {
        std::memcpy(m_Data, m_Shared, size_t(m_Bytes));
        return m_Bytes;
    }
    if (m_Default) {
        std::memcpy(m_Data, m_Default, size_t(m_Bytes));
        return m_Bytes;
    }
    std::memset(m_Data, 0, size_t(m_Bytes));
    return 0;
}

float CAudioParameterBuffer::GetFloat(int32_t i) const {
    // Elements that are not 4 bytes wide read as 0 instead of being reinterpreted.
    if (!IsIndexValid(i) || m_ElementSize != 4 || !GetData()) return 0.0f;
    float f;
    std::memcpy(&f, static_cast<const uint8_t*>(m_Data) + size_t(i) * 4, 4);
    return f;
}

// The buffer objects live with the parameters (their blocks go with the effect, after them).
int32_t CAudioEffect::AddFloatBuffer(int32_t id, const char* name, int32_t count, const float* def, uint32_t flags) {
    void* at = CarveParameter(sizeof(CAudioParameterFloatBuffer));
    if (!at) return kFxNoMemory;
    auto* b = new (at) CAudioParameterFloatBuffer(GetTypeId(), id, name, count, def, flags);
    const int32_t r = AddParameterBuffer(id, b);
    // A refused buffer is still ours, so it is destroyed here. Its carved bytes stay taken until
    // the slabs are freed.
    if (r) DropParameterBuffer(b);
    return r;
}

int32_t CAudioEffect::AddByteBuffer(int32_t id, const char* name, int32_t count, const void* def, uint32_t flags) {
    void* at = CarveParameter(sizeof(CAudioParameterByteBuffer));
    if (!at) return kFxNoMemory;
    auto* b = new (at) CAudioParameterByteBuffer(GetTypeId(), id, name, count, def, flags);
    const int32_t r = AddParameterBuffer(id, b);
    if (r) DropParameterBuffer(b);
    return r;
}

// Finds out from the address how the buffer was made: one inside the used part of a slab only gets
// its destructor run, as delete on it would corrupt the heap; another one was allocated on its own
// and is deleted.
void CAudioEffect::DropParameterBuffer(CAudioParameterBuffer* b) {
    if (!b) return;
    constexpr size_t kAlign = alignof(std::max_align_t);
    constexpr size_t kHead = (sizeof(ParamSlab) + kAlign - 1) / kAlign * kAlign;
    const auto* at = reinterpret_cast<const uint8_t*>(b);
    for (const ParamSlab* slab = m_ParamSlabs; slab; slab = slab->next) {
        const auto* start = reinterpret_cast<const uint8_t*>(slab) + kHead;
        if (at >= start && at < start + slab->used) {
            b->~CAudioParameterBuffer();
            return;
        }
    }
    delete b;
}

int32_t CAudioEffect::AddParameterBuffer(int32_t id, CAudioParameterBuffer* buffer) {
    // Ids of buffers are unique, and a second one is refused. The search counted a use of the
    // buffer it found, which Release gives back. On every result but 0 the new buffer stays with
    // the caller.
    if (CAudioParameterBuffer* existing = FindParameterBuffer(id)) {
        existing->Release();
        return kFxNoMemory;
    }
    if (!m_Buffers) m_Buffers = new (std::nothrow) CMRList<CAudioParameterBuffer>;
    if (!m_Buffers || !buffer) return kFxNoMemory;
    return m_Buffers->Append(buffer) ? 0 : kFxNoMemory;
}

CAudioParameterBuffer* CAudioEffect::FindParameterBuffer(int32_t id) {
    if (!m_Buffers) return nullptr;
    m_Buffers->Enter();
    CAudioParameterBuffer* found = nullptr;
    for (CAudioParameterBuffer* b = m_Buffers->First(); b && !found; b = m_Buffers->Next())
        if (b->Id == id) found = b;
    // The use is counted before the list is left, and each caller that gets a buffer must call
    // Release on it.
    if (found) ++found->UseCount;
    m_Buffers->First();
    m_Buffers->Leave();
    return found;
}

void CAudioEffect::BeginBufferIteration() {
    // Every call needs a matching EndBufferIteration, which takes off the cursor pushed here.
    if (m_Buffers) m_Buffers->PushCursor();
}
CAudioParameterBuffer* CAudioEffect::FirstParameterBuffer() { return m_Buffers ? m_Buffers->First() : nullptr; }
CAudioParameterBuffer* CAudioEffect::NextParameterBuffer() { return m_Buffers ? m_Buffers->Next() : nullptr; }
void CAudioEffect::EndBufferIteration() {
    if (m_Buffers) m_Buffers->PopCursor();
}

bool CAudioEffect::HasNonZeroBufferData(int32_t id) {
    CAudioParameterBuffer* b = FindParameterBuffer(id);
    if (!b) return false;
    bool any = false;
    // Only buffers of kind 2 are examined, stopping at the first value that is not 0; the others
    // report false whatever they hold.
    if (b->GetKind() == 2)
        for (int32_t i = 0; i < b->GetElementCount() && !any; ++i) any = b->GetFloat(i) != 0.0f;
    b->Release();
    return any;
}

void* CAudioEffect::GetParameterBufferData(int32_t id, int32_t minimumBytes) {
    CAudioParameterBuffer* b = FindParameterBuffer(id);
    if (!b) return nullptr;
    // A minimum of 0 accepts a buffer of any size. The use is released before returning, so the
    // pointer is good only until the buffer is destroyed or WriteData changes its size.
    void* d = minimumBytes == 0 || minimumBytes <= b->GetByteSize() ? b->GetData() : nullptr;
    b->Release();
    return d;
}

int32_t CAudioEffect::StoreBufferAsDefault(int32_t id) {
    CAudioParameterBuffer* b = FindParameterBuffer(id);
    if (!b) return kFxNoMemory;
    const int32_t r = b->GetByteSize() > 0 && b->SetDefaultData(b->GetData(), b->GetByteSize()) ? 0 : kFxNoMemory;
    b->Release();
    return r;
}

// ---------------------------------------------------------------- presets

namespace {
AudioEffectPreset* NewPresetRecord(const char* name, const float* values, const int32_t* ids, int32_t count) {
    // Missing arrays give a record that has a name but no values, with null pointers and a count
    // of 0.
    if (count < 0 || !values || !ids) count = 0;
    // The record, its name, values, value pointers and ids in one block (FreePreset): an
    // effect with stored presets makes them all whenever it is made.
    constexpr size_t kNameBytes = 72;  // 65 used, the rest keeps the pointers aligned
    const size_t c = size_t(count);
    // Behind the record and the name come the pointers, then the floats, then the ids. The
    // pointers need the strictest alignment and so go first. Three values take 24 + 12 + 12 = 48
    // bytes with 8-byte pointers.
    const size_t bytes = sizeof(AudioEffectPreset) + kNameBytes + c * (sizeof(float*) + sizeof(float) + sizeof(int32_t));
    auto* raw = static_cast<uint8_t*>(::operator new(bytes, std::nothrow));
    if (!raw) return nullptr;
    auto* p = new (raw) AudioEffectPreset{nullptr, nullptr, nullptr, 0};
    uint8_t* at = raw + sizeof(AudioEffectPreset);
    p->Name = reinterpret_cast<char*>(at);
    at += kNameBytes;
    const size_t n = name ? std::strlen(name) : 0;
    if (n <= 64) {
        if (n) std::memcpy(p->Name, name, n);
        p->Name[n] = 0;
    } else {
        // A name longer than 64 characters keeps 61 and gets three dots, which is 64 again, plus
        // the terminator.
        std::memcpy(p->Name, name, 61);
        std::memcpy(p->Name + 61, "...", 4);
    }
    if (count > 0) {
        p->Values = reinterpret_cast<float**>(at);
        at += c * sizeof(float*);
        auto* block = reinterpret_cast<float*>(at);
        at += c * sizeof(float);
        p->Ids = reinterpret_cast<int32_t*>(at);
        for (int32_t i = 0; i < count; ++i) {
            block[i] = values[i];
            // Each entry points to the record's own copy, so the caller's values and ids are not
            // needed afterwards.
            p->Values[i] = block + i;
            p->Ids[i] = ids[i];
        }
        p->Count = count;
    }
    return p;
}
} // namespace

AudioEffectPreset* CAudioEffect::CreatePresetRecord(const char* name, const float* values, const int32_t* ids,
                                                    int32_t count) {
    return NewPresetRecord(name, values, ids, count);
}

AudioEffectPreset* const* MakeSharedPresets(const char* const* names, const float* values, const int32_t* ids,
                                            int32_t n, int32_t count) {
    if (!names || !values || !ids || n <= 0 || count <= 0) return nullptr;
    auto* table = new (std::nothrow) AudioEffectPreset*[size_t(count)];
    if (!table) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // The values are one array of count rows with n values each, and all rows use the same
        // ids. With n = 4, preset 2 takes values 8 to 11.
        table[i] = NewPresetRecord(names[i], values + size_t(i) * size_t(n), ids, n);
        if (!table[i]) {
            while (i > 0) ::operator delete(table[--i]);
            delete[] table;
            return nullptr;
        }
        // The mark makes DeleteAllPresets take the record off the list without freeing it, so one
        // table can serve several effects.
        table[i]->Shared = true;
    }
    return table;
}

namespace {
void FreePreset(AudioEffectPreset* p) {
    if (!p) return;
    // The name, values and ids lie in the record's own block and must not be freed separately.
    p->~AudioEffectPreset();
    ::operator delete(p);
}
} // namespace

void CAudioEffect::SetStoredPresets(const StoredPresetTable* table) {
    // Presets of an earlier table are made first, or they would be lost when the pointer is
    // replaced.
    MakeStoredPresets();
    m_StoredPresets = table;
    // ApplyPreset reads an unmade table with numbers starting at 0, which fits only while the list
    // is empty. With presets already in the list, the new rows are therefore appended at once.
    if (m_Presets && m_Presets->Count() > 0) MakeStoredPresets();
}

void CAudioEffect::MakeStoredPresets() {
    const StoredPresetTable* t = m_StoredPresets;
    if (!t) return;
    // Cleared before the loop because AddPreset leads through InsertPreset back to this method;
    // with the pointer still set, that would recurse without end.
    m_StoredPresets = nullptr;
    for (int32_t n = 0; n < t->Count; ++n) {
        const float* values = nullptr;
        const char* name = t->Row(n, &values);
        AddPreset(name, values, t->Ids, t->ValueCount);
    }
}

void CAudioEffect::DeleteAllPresets() {
    // Rows not yet made are forgotten too; otherwise they would reappear at the next access.
    m_StoredPresets = nullptr;
    if (!m_Presets) return;
    m_Presets->Enter();
    while (AudioEffectPreset* p = m_Presets->First()) {
        m_Presets->Remove(p);
        if (!p->Shared) FreePreset(p);
    }
    m_Presets->Leave();
}

int32_t CAudioEffect::GetPresetCount() {
    // Counts rows not yet made as well, so asking for the number does not force them to be
    // created.
    return (m_Presets ? m_Presets->Count() : 0) + (m_StoredPresets ? m_StoredPresets->Count : 0);
}

const char* CAudioEffect::GetFirstPresetName() {
    MakeStoredPresets();
    AudioEffectPreset* p = m_Presets ? m_Presets->First() : nullptr;
    return p ? p->Name : "";
}

const char* CAudioEffect::GetNextPresetName() {
    MakeStoredPresets();
    AudioEffectPreset* p = m_Presets ? m_Presets->Next() : nullptr;
    return p ? p->Name : "";
}

const char* CAudioEffect::GetPresetName(int32_t n) {
    AudioEffectPreset* p = n >= 0 ? GetPreset(n) : nullptr;
    return p ? p->Name : "";
}

const char* CAudioEffect::FindMatchingPresetName(int32_t, int32_t* index) {
    int32_t i = -1;
    AudioEffectPreset* p = FindMatchingPreset(&i);
    if (index) *index = i;
    return p ? p->Name : "";
}

const char* CAudioEffect::TranslatePresetName(int32_t index, const char* stored) {
    // The text goes into the effect's single name buffer, so a display name is valid only until
    // the next one is asked for, and a caller must copy it to keep it.
    LookupLocalizedEffectText(GetTypeId(), index, stored, m_NameBuffer);
    return m_NameBuffer;
}

const char* CAudioEffect::GetFirstPresetDisplayName() {
    // The position is counted beside the list's cursor because some effect types choose the text
    // by index. GetNextPresetDisplayName goes on from here, giving index 1 to the second preset.
    m_PresetCursor = 0;
    MakeStoredPresets();
    AudioEffectPreset* p = m_Presets ? m_Presets->First() : nullptr;
    return p ? TranslatePresetName(0, p->Name) : "";
}

const char* CAudioEffect::GetNextPresetDisplayName() {
    MakeStoredPresets();
    AudioEffectPreset* p = m_Presets ? m_Presets->Next() : nullptr;
    if (!p) return "";
    return TranslatePresetName(++m_PresetCursor, p->Name);
}

const char* CAudioEffect::GetPresetDisplayName(int32_t n) {
    AudioEffectPreset* p = n >= 0 ? GetPreset(n) : nullptr;
    return p ? TranslatePresetName(n, p->Name) : "";
}

const char* CAudioEffect::FindMatchingPresetDisplayName(int32_t, int32_t* index) {
    int32_t i = -1;
    AudioEffectPreset* p = FindMatchingPreset(&i);
    if (index) *index = i;
    return p ? TranslatePresetName(i, p->Name) : "";
}

AudioEffectPreset* CAudioEffect::GetPreset(int32_t n) {
    MakeStoredPresets();
    if (!m_Presets || n < 0) return nullptr;
    m_Presets->Enter();
    AudioEffectPreset* p = m_Presets->First();
    for (int32_t i = 0; p && i < n; ++i) p = m_Presets->Next();
    m_Presets->Leave();
    return p;
}

// Returns the first preset whose stored values all agree with the current ones. Parameters that a
// preset does not list are not compared, and the index is -1 when nothing matches.
AudioEffectPreset* CAudioEffect::FindMatchingPreset(int32_t* index) {
    if (index) *index = -1;
    MakeStoredPresets();
    if (!m_Presets) return nullptr;
    MRListWalk walk(*m_Presets);
    int32_t n = 0;
    for (AudioEffectPreset* p = m_Presets->First(); p; p = m_Presets->Next(), ++n) {
        bool match = true;
        for (int32_t i = 0; i < p->Count && match; ++i) {
            const float stored = *p->Values[i];
            const float c = GetParameterValue(p->Ids[i]);
            // Near zero the difference itself is compared, which also avoids dividing by 0;
            // elsewhere the ratio is. At a current value of 1000, a stored 1000.0005 matches (5e-7
            // off) and 1000.01 does not (1e-5 off).
            if (std::fabs(c) < 1e-6f)
                match = std::fabs(stored - c) <= 1e-6f;
            else
                match = std::fabs(1.0 - double(stored) / double(c)) <= 1e-6;
        }
        if (match) {
            if (index) *index = n;
            return p;
        }
    }
    return nullptr;
}

void CAudioEffect::ApplyPreset(int32_t n) {
    // A stored preset not yet made is applied from its row (a new effect applies preset 1).
    if (const StoredPresetTable* t = m_StoredPresets; t && n >= 0 && n < t->Count && t->ValueCount > 0) {
        const float* values = nullptr;
        t->Row(n, &values);
        if (!values || !t->Ids) return;
        // The values are set without notification and without clamping. The single
        // OnParameterChanged(-1) below follows when all are in place, so the effect does not react
        // to a half-applied preset.
        for (int32_t i = 0; i < t->ValueCount; ++i) SetParameterValue(t->Ids[i], values[i], false, false);
    } else {
        AudioEffectPreset* p = GetPreset(n);
        if (!p || !p->Values || !p->Ids || p->Count == 0) return;
        for (int32_t i = 0; i < p->Count; ++i)
            if (p->Values[i]) SetParameterValue(p->Ids[i], *p->Values[i], false, false);
    }
    OnParameterChanged(-1);
    // Setting the values has cleared EFFECT_DEFAULT and set EFFECT_MODIFIED, so these flags can
    // only be put right now. Preset 1 counts as the default, preset 0 as a reset.
    if (n == 1) SetFlags(EFFECT_DEFAULT);
    if (n == 0) {
        SetFlags(EFFECT_WAS_RESETED);
        ClearFlags(EFFECT_MODIFIED);
    }
}

int32_t CAudioEffect::AddPreset(const char* name, const float* values, const int32_t* ids, int32_t count) {
    return InsertPreset(INT32_MAX, name, values, ids, count);
}

int32_t CAudioEffect::InsertPreset(int32_t position, const char* name, const float* values, const int32_t* ids,
                                   int32_t count) {
    if (!name) return kFxPresetNoName;
    if (!values || !ids || count <= 0) return kFxPresetNoValues;
    // Stored rows come into the list first, so that the position counts them and the new preset
    // does not land in front of them.
    MakeStoredPresets();
    if (!m_Presets) m_Presets = new (std::nothrow) CMRList<AudioEffectPreset>;
    if (!m_Presets) return kFxNoMemory;
    AudioEffectPreset* p = CreatePresetRecord(name, values, ids, count);
    if (!p) return kFxNoMemory;
    m_Presets->Enter();
    // The new preset goes behind the one at the given position: position 0 makes it the second. A
    // position that does not exist, such as -1 or one past the end, appends it.
    AudioEffectPreset* after = position == INT32_MAX ? m_Presets->Last() : GetPreset(position);
    if (!after) after = m_Presets->Last();
    const bool ok = m_Presets->InsertAfter(p, after);
    m_Presets->Leave();
    if (!ok) {
        FreePreset(p);
        return kFxNoMemory;
    }
    return 0;
}

// The list takes only the pointers. The records should carry the Shared mark, since
// DeleteAllPresets frees the others. Adding stops at the first failure, and the presets added
// before it stay.
int32_t CAudioEffect::AddSharedPresets(AudioEffectPreset* const* presets, int32_t count) {
    if (!presets || count <= 0) return kFxPresetNoValues;
    if (!m_Presets) m_Presets = new (std::nothrow) CMRList<AudioEffectPreset>;
    if (!m_Presets) return kFxNoMemory;
    m_Presets->Enter();
    int32_t r = 0;
    for (int32_t i = 0; i < count && r == 0; ++i)
        if (!presets[i] || !m_Presets->InsertAfter(presets[i], m_Presets->Last())) r = kFxNoMemory;
    m_Presets->Leave();
    return r;
}

namespace {
template <class F>
int32_t WithSequentialIds(int32_t count, F f) {
    // An unusable count is passed on as a null id array, so that InsertPreset reports its own
    // error, kFxPresetNoValues, and no array is allocated for it.
    if (count <= 0 || count > (1 << 20)) return f(nullptr);
    int32_t* ids = new (std::nothrow) int32_t[size_t(count)];
    if (!ids) return kFxNoMemory;
    // Value k belongs to the parameter with id k, not to the one at index k. Preset records copy
    // the ids, so the array can be deleted right after the call.
    for (int32_t i = 0; i < count; ++i) ids[i] = i;
    const int32_t r = f(ids);
    delete[] ids;
    return r;
}
} // namespace

int32_t CAudioEffect::AddPresetAllParameters(const char* name, const float* values, int32_t count) {
    if (!name) return kFxPresetNoName;
    return WithSequentialIds(count, [&](const int32_t* ids) { return AddPreset(name, values, ids, count); });
}

int32_t CAudioEffect::InsertPresetAllParameters(int32_t position, const char* name, const float* values,
                                                int32_t count) {
    if (!name) return kFxPresetNoName;
    return WithSequentialIds(count,
                             [&](const int32_t* ids) { return InsertPreset(position, name, values, ids, count); });
}

// ---------------------------------------------------------------- state blocks

void CAudioEffect::FreeStateBlock() {
    delete[] m_StateBlock;
    m_StateBlock = nullptr;
    m_StateBlockWords = 0;
}

int32_t CAudioEffect::GetNormalizedParameterAt(int32_t index) {
    float mn, mx, def;
    if (!GetParameterRangeAt(index, &mn, &mx, &def)) return 0;
    float v = GetParameterValueAt(index);
    if (v < mn) v = mn;
    if (v > mx) v = mx;
    // A range of zero width has no fraction; leaving here avoids dividing by 0.
    if (!(mx > mn)) return 0;
    // Maps the range to 0 to 2^31: 2.5 in a range of 0 to 10 becomes 536870912. The maximum gives
    // 2147483648, one more than int32_t can hold, so the value goes through uint32_t and comes out
    // negative; readers must take it as unsigned.
    const double f = std::nearbyint(double(v - mn) / double(mx - mn) * kTwo31);
    return int32_t(uint32_t(f));
}

int32_t CAudioEffect::GetNormalizedParameter(int32_t id) {
    for (int32_t i = 0; i < m_ParamCount; ++i)
        if (m_Params[i]->Id == id) return GetNormalizedParameterAt(i);
    return 0;
}

float CAudioEffect::SetNormalizedParameterAt(int32_t index, uint32_t fraction) {
    float mn, mx, def;
    if (!GetParameterRangeAt(index, &mn, &mx, &def)) return 0.0f;
    // Fractions above full scale are cut, which keeps the value inside the range. For a range of
    // -12 to 12, 0x40000000 is one half and gives 0.
    if (fraction > 0x80000000u) fraction = 0x80000000u;
    const float v = float(double(mn) + double(mx - mn) * double(fraction) / kTwo31);
    SetParameterValueAt(index, v, true, false);
    return v;
}

// The rule older blocks were written with: the range of the parameter with id k, the value
// stored at index k.
float CAudioEffect::SetNormalizedParameter(int32_t id, uint32_t fraction) {
    float mn, mx, def;
    if (!GetParameterRange(id, &mn, &mx, &def)) return 0.0f;
    if (fraction > 0x80000000u) fraction = 0x80000000u;
    const float v = float(double(mn) + double(mx - mn) * double(fraction) / kTwo31);
    // The id is used as an index on purpose here. Where parameter k has id k, the result is the
    // same as that of SetNormalizedParameterAt.
    SetParameterValueAt(id, v, true, false);
    return v;
}

int32_t* CAudioEffect::GetStateBlock(int32_t* words) {
    if (!words) return nullptr;
    // The effect owns one block and replaces it at each call, so the pointer from an earlier call
    // is no longer valid.
    FreeStateBlock();
    const int32_t n = GetParameterCount();
    int32_t extraBytes = 0;
    const void* extra = GetExtraState(&extraBytes, 0);
    if (!extra) extraBytes = 0;
    // Five head words, two per parameter, and for extra state a length word plus its bytes rounded
    // up to whole words. Three parameters and 10 extra bytes make 5 + 6 + 1 + 3 = 15 words.
    const int64_t total = 5 + 2 * int64_t(n) + (extraBytes > 0 ? 1 + (int64_t(extraBytes) + 3) / 4 : 0);
    if (total > INT32_MAX / 4) return nullptr;
    // The block is cleared, so the unused bytes after the extra state are 0 and equal states give
    // equal blocks.
    m_StateBlock = new (std::nothrow) int32_t[size_t(total)]();
    if (!m_StateBlock) return nullptr;
    m_StateBlockWords = int32_t(total);
    int32_t* b = m_StateBlock;
    b[0] = int32_t(total);
    b[1] = GetTypeId();
    b[2] = m_Options;
    b[3] = n;
    b[4] = 2 * n;
    for (int32_t i = 0; i < n; ++i) {
        // The index is stored with each value, and SetStateBlock insists on finding these in
        // order.
        b[5 + 2 * i] = i;
        b[6 + 2 * i] = GetNormalizedParameterAt(i);
    }
    if (extraBytes > 0) {
        b[5 + 2 * n] = extraBytes;
        std::memcpy(b + 6 + 2 * n, extra, size_t(extraBytes));
    }
    *words = int32_t(total);
    return m_StateBlock;
}

int32_t CAudioEffect::SetStateBlock(const int32_t* b, int32_t rule) {
    if (!b) return kFxBadPointer;
    // The length comes from the block itself, so the caller must provide at least five words and
    // as many as this one states.
    const int32_t N = b[0];
    if (N < 5) return kFxNoMemory;
    const int32_t n = b[3];
    // A block for another effect type or another number of parameters is passed over: nothing
    // changes, and the result is 0, not an error.
    if (n != GetParameterCount() || b[1] != GetTypeId()) return 0;
    // every count is checked against N before anything is read or changed
    if (n < 0 || b[4] != 2 * n || 5 + 2 * int64_t(n) > N) return kFxNoMemory;
    int32_t extraBytes = 0;
    if (5 + 2 * int64_t(n) < N) {
        extraBytes = b[5 + 2 * n];
        // The extra state may end before the block does but must not reach past it; its length is
        // in bytes and is rounded up to words, as GetStateBlock does.
        if (extraBytes < 0 || 6 + 2 * int64_t(n) + (int64_t(extraBytes) + 3) / 4 > N) return kFxNoMemory;
    }
    for (int32_t k = 0; k < n; ++k)
        if (b[5 + 2 * k] != k) return kFxNoMemory;
    SetOptions(uint16_t(b[2]), true);
    for (int32_t k = 0; k < n; ++k) {
        // Both rules read the same words and differ only in whose range scales the value: that of
        // the parameter with id k, or that of the one at index k.
        if (rule == kStateById)
            SetNormalizedParameter(k, uint32_t(b[6 + 2 * k]));
        else
            SetNormalizedParameterAt(k, uint32_t(b[6 + 2 * k]));
    }
    if (extraBytes > 0) return SetExtraState(b + 6 + 2 * n, extraBytes, 0);
    return 0;
}

// ---------------------------------------------------------------- pending updates

int32_t CAudioEffect::RequestParameterUpdate(uint32_t bits) {
    if (!bits) return 0;
    // ApplyPendingUpdates takes this lock again while it is held here, so it must allow nesting on
    // one thread.
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    // Bits add up over several requests. While kPlayDeferUpdates is set they only wait, and the
    // next ApplyPendingUpdates hands them all to ApplyChanges in one call.
    m_PendingParameters |= bits;
    return (m_PlaySettings.Flags & kPlayDeferUpdates) ? 0 : ApplyPendingUpdates();
}

int32_t CAudioEffect::RequestFormatUpdate(uint32_t bits) {
    if (!bits) return 0;
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    m_PendingFormat |= bits;
    return (m_PlaySettings.Flags & kPlayDeferUpdates) ? 0 : ApplyPendingUpdates();
}

int32_t CAudioEffect::ApplyPendingUpdates() {
    if (!m_PendingFormat && !m_PendingParameters) return 0;
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    int32_t r = ApplyChanges(m_PendingFormat, m_PendingParameters);
    // A negative result keeps both masks, so that the next attempt covers the same changes again.
    if (r >= 0) {
        m_PendingFormat = m_PendingParameters = 0;
        // The result 5 is dealt with here and not passed on: the asynchronous buffer is rewound
        // and the caller sees 0, or kFxNoMemory if there is no such buffer. The masks are already
        // cleared in both cases.
        if (r == 5) r = m_Async ? (m_Async->Rewind(), 0) : kFxNoMemory;
    }
    return r;
}
