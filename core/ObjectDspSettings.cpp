/*
 * Makes, resets, copies and releases the equalizer block behind an object's ple_DspSettings slot,
 * and keeps table ownership straight when dynamics records are copied. A block is filled before it
 * is published into the slot, and on release the slot is cleared before the memory goes back.
 * Allocation and release use the same size and memory type, which the typed heap requires.
 */
#include "core/ObjectDspSettings.h"

#include <cmath>
#include <cstring>

#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/RtRecords.h"
#include "core/services/EngineService.h"
#include "core/RenderWords.h"

namespace {

constexpr MemType kObjectDspMemType = 1;

EqBlock* LoadBlock(PlayListEntry* object) { return RenderTake(object->ple_DspSettings); }

// Output gain within 0.0001 dB of zero still passes; the negated test makes a NaN count as a
// changed setting. Frequency, width and type must equal freshly made defaults exactly.
bool HoldsDefaults(const EqBlock& b) {
    EqBand defaults[4];
    InitEqBands(defaults, 4);
    if (EqHasGain(b.eq_Bands, 4) || !(std::fabs(b.eq_OutputGainDb) < 0.0001f)) return false;
    for (int32_t i = 0; i < 4; ++i)
        if (b.eq_Bands[i].eb_FrequencyHz != defaults[i].eb_FrequencyHz ||
            b.eq_Bands[i].eb_Width != defaults[i].eb_Width || b.eq_Bands[i].eb_Type != defaults[i].eb_Type)
            return false;
    return true;
}

}  // namespace

int32_t InitEqBands(EqBand* bands, int32_t n) {
    for (int32_t i = 0; bands && i < n; ++i) {
        // Later tests override earlier ones: index 3 gets 5000 Hz when n is 4 or more.
        float f = 100.0f;
        if (i >= 1) f = 1000.0f;
        if (i >= 2) f = 10000.0f;
        if (i >= 3 && n >= 4) f = 5000.0f;
        bands[i] = EqBand{0.0f, f, 1.0f, 0};
    }
    return n;
}

// Types 4 and 5 count even at 0 dB, because a pass filter changes the signal without any gain.
bool EqHasGain(const EqBand* bands, int32_t n) {
    for (int32_t i = 0; bands && i < n; ++i)
        if (bands[i].eb_GainDb != 0.0f || bands[i].eb_Type == 4 || bands[i].eb_Type == 5) return true;
    return false;
}

int32_t InitObjectDspSettings(EqBlock* block) {
    if (!block) return 0;
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    InitEqBands(block->eq_Bands, 4);
    return 1;
}

EqBlock* GetObjectDspSettings(PlayListEntry* object) {
    if (!object) return nullptr;
    if (EqBlock* b = LoadBlock(object)) return b;
    auto* b = static_cast<EqBlock*>(MyGlobalAlloc(int32_t(sizeof(EqBlock)), kObjectDspMemType));
    if (!b) return nullptr;
    InitObjectDspSettings(b);
    // Whole before the render can see it.
    RenderPublish(object->ple_DspSettings, b);
    return b;
}

EqBlock* PeekObjectDspSettings(PlayListEntry* object) {
    if (object)
        if (EqBlock* b = LoadBlock(object)) return b;
    // One static block serves every object without its own, so callers should only read it: the
    // next such call wipes what was written, also for pointers still held.
    static EqBlock shared;
    InitObjectDspSettings(&shared);
    return &shared;
}

void DropDefaultObjectDspSettings(PlayListEntry* object) {
    if (!object || !object->ple_DspSettings || !HoldsDefaults(*object->ple_DspSettings)) return;
    // A running render may be inside the block; at the defaults it leaves the signal as it
    // is, so it stays until playback has stopped.
    if (PlaybackRunning) return;
    FreeObjectDspSettings(object);
}

void FreeObjectDspSettings(PlayListEntry* object) {
    if (!object || !object->ple_DspSettings) return;
    // Publishing null overwrites the slot, so the pointer is kept here for the release.
    EqBlock* b = object->ple_DspSettings;
    RenderPublish(object->ple_DspSettings, nullptr);
    MyGlobalFree(b, int32_t(sizeof(EqBlock)), kObjectDspMemType);
}

// A source without a block changes nothing, so the target keeps the block it had.
void CopyObjectDspSettings(PlayListEntry* from, PlayListEntry* to) {
    if (!from || !to || from == to || !from->ple_DspSettings) return;
    EqBlock* b = GetObjectDspSettings(to);
    if (b) std::memcpy(static_cast<void*>(b), from->ple_DspSettings, sizeof *b);
}


void DetachObjectDynamics(DynamicsRecord* copy) {
    if (!copy) return;
    // The slots are cleared, not freed: the tables still belong to the record the copy was made
    // from.
    copy->distortionTable = copy->pendingTable = copy->retiredTable = nullptr;
    copy->pendingState = 0;
    svc::engine::UpdateDynamicsCoefficients(copy);
}

void CopyObjectDynamics(DynamicsRecord* to, const DynamicsRecord* from) {
    if (!to || !from || to == from) return;
    // The assignment below overwrites all slots. Without these saved values the target would lose
    // its own tables and share those of the source.
    int16_t* const table = to->distortionTable;
    int16_t* const pending = to->pendingTable;
    int16_t* const retired = to->retiredTable;
    const int32_t state = to->pendingState;
    *to = *from;
    to->distortionTable = table, to->pendingTable = pending, to->retiredTable = retired;
    to->pendingState = state;
    svc::engine::UpdateDynamicsCoefficients(to);
}
