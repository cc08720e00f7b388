#pragma once
// Effect chains in project files: the payload of an owner's "AUFX" list (the bytes after the
// list type) read into chains and written from them. All integers little-endian 32-bit.
//
// A list is checked whole before anything is made from it; a malformed one changes nothing.
// An effect the factory cannot make, or one whose data its class refuses, becomes an opaque
// entry that keeps its "AFXE" bytes, passes audio through and is written back as read.
// thread: main. Not real-time safe.
#include <cstdint>
#include <vector>

#include "AudioEffects/AudioEffect.h"

constexpr int32_t kEffectChunkVersion = 0x0B140502;
constexpr int32_t kMaxEffectNesting = 16;

// An effect kept as the file held it.
class COpaqueEffect : public CAudioEffect {
public:
    // `afxe`: the payload of its "AFXE" list (after the list type).
    COpaqueEffect(int32_t typeId, const uint8_t* afxe, int32_t bytes);
    ~COpaqueEffect() override;
    int32_t GetTypeId() override { return m_Type; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    CAudioEffect* Duplicate(uint32_t flags) override;
    bool TestModified(bool, bool) override { return false; }
    const uint8_t* GetFileBytes() const { return m_Bytes; }
    int32_t GetFileByteCount() const { return m_Count; }

private:
    int32_t m_Type;
    uint8_t* m_Bytes = nullptr;
    int32_t m_Count = 0;
};

// Reads an "AUFX" payload into a new chain array (*chains, *count; the old array released
// first). 1 when the list was sound (it may hold nothing that becomes a chain), 0 when it is
// malformed or an older block was refused: nothing changed, an error-log line written.
int32_t LoadEffectChainList(const uint8_t* data, int32_t bytes, CAudioEffect*** chains, int32_t* count);

// The "AUFX" payload of a chain array. 0: nothing to write anew (no chain, or every chain is
// the one read from `kept` and unchanged; the caller writes `kept` as is); 1: `out` holds the
// payload; -1: out of memory.
int32_t SaveEffectChainList(CAudioEffect* const* chains, int32_t count, const uint8_t* kept, int32_t keptBytes,
                            std::vector<uint8_t>* out);

// Releases every chain of an array and frees it; both cleared.
void ReleaseEffectChainArray(CAudioEffect*** chains, int32_t* count);
// A zeroed array of `count` chain pointers (memory type 27), or null.
CAudioEffect** AllocEffectChainArray(int32_t count);
// Whether an effect (with its children) is as the file reader left it.
bool EffectUnchangedSinceLoad(CAudioEffect* e);
