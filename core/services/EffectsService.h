#pragma once
// Service: Effects. The effect framework: effect chains, the impulse-response store, export dither.
// Provider: effects
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
struct PlayUnit;

struct EffectsService {
    // Short name of an effect number for file names. none: "FX%d".
    void (*GetEffectShortName)(int32_t effect, char* buffer, int32_t size) = nullptr;
    // What an object copy holds of the effect and plug-in layers: its own copies of the object's
    // effect chains. none: not copied.
    void (*CopyObjectResources)(PlayListEntry* from, PlayListEntry* to) = nullptr;
    // What a track copy holds of the effect layer: its own copies of the track's effect chains
    // (the chains it had released first). none: not copied.
    void (*CopyTrackResources)(SampleInfo* from, SampleInfo* to) = nullptr;
    // The impulse-response store cloned into an undo copy. none: nothing.
    void (*CloneImpulseStore)(ProjektInfo* from, ProjektInfo* to) = nullptr;
    // The impulse-response store takes over the copy's content. none: nothing.
    void (*RestoreImpulseStore)(ProjektInfo* from, ProjektInfo* to) = nullptr;
    // The impulse-response store of an undo copy freed. none: nothing.
    void (*FreeImpulseStore)(ProjektInfo* copy) = nullptr;
    // Impulse-file numbers that name no stored file become -1. none: nothing.
    void (*ValidateImpulseFileRefs)(ProjektInfo* pi) = nullptr;
    // The impulse files a project file lists (the payload of its "spnl" list) registered in the
    // project's store, which is emptied first. The files taken. none: 0, nothing registered.
    int32_t (*RegisterImpulseFiles)(ProjektInfo* pi, const uint8_t* data, int32_t bytes) = nullptr;
    // Export dither for a target bit depth. none: null, no dither (values rounded to the nearest
    // step of the target width).
    void* (*CreateExportDither)(int32_t bits, int32_t rate) = nullptr;
    // Frees an export dither state. none: nothing.
    void (*FreeExportDither)(void* state) = nullptr;
    // Converts `count` floats (full scale 1.0) to the target with a dither state; bytes per value 2
    // (16 bits) or 3 (20 and 24 bits). none: nothing.
    void (*DitherFloatToPcm)(void* state, void* state2, const float* in, uint8_t* out, int32_t count, int32_t bits,
                             int32_t channels) = nullptr;
    // The payload (after the list type) of an owner's "AUFX" list from its chain array, handed to
    // `write` once: 1 written; 0 nothing new to write (no chain, or the chains are those read from
    // `kept` and unchanged: the caller writes `kept` as is); -1 failure (the save fails). none: 0.
    int32_t (*SaveEffectChains)(void** chains, int32_t count, const uint8_t* kept, int32_t keptBytes,
                                void (*write)(void* context, const void* data, int32_t bytes),
                                void* context) = nullptr;
    // Reads an "AUFX" payload into a new chain array (the owner's old one released). 1 read, 0
    // malformed (nothing changed; the list stays kept as read). none: 0.
    int32_t (*LoadEffectChains)(const uint8_t* data, int32_t bytes, void*** chains, int32_t* count) = nullptr;
    // Releases an owner's chain array; both cleared. none: nothing.
    void (*ReleaseEffectChains)(void*** chains, int32_t* count) = nullptr;
    // An effect of the master chain by type (older blocks). none: null, nothing is converted.
    void* (*FindMasterEffect)(ProjektInfo* pi, int32_t type) = nullptr;
    // Makes the master effect chain (older blocks); 0 when it could not be made. none: 1, nothing
    // to make.
    int32_t (*CreateMasterEffectChain)(ProjektInfo* pi) = nullptr;
    // Orders the master chain by the older order code. none: nothing.
    void (*OrderMasterChainByCode)(ProjektInfo* pi, const uint8_t* code, int32_t length) = nullptr;
    // One effect parameter. none: nothing.
    void (*SetParameterValue)(void* effect, int32_t id, double value) = nullptr;
    // One effect parameter array. none: nothing.
    void (*SetParameterBuffer)(void* effect, int32_t id, const float* values, int32_t count) = nullptr;
    // The band converter of the multiband effect. none: the value as is.
    double (*ConvertBandValue)(int32_t parameter, int32_t value) = nullptr;
    // enabled/paused from the master's older bits for the effect type. none: nothing.
    void (*SetEffectStates)(ProjektInfo* pi, void* effect, int32_t type) = nullptr;
    // The effect family's fill of a preview unit's pu_Buffer[pu_Ring] (kinds 3 .. 101). none: the
    // buffer stays as it is.
    void (*FillPreviewBuffer)(PlayUnit* unit) = nullptr;
    // Switches on and un-pauses every master-section placeholder of the project's current master
    // chain (the end of a VIP load). none: nothing.
    void (*EnableMasterPlaceholders)(ProjektInfo* pi) = nullptr;
    // The object's real-time room-convolution and valve-amplifier effects are reported anew.
    // none: nothing.
    void (*RefreshObjectRtEffects)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
    // The object's real-time room-convolution and valve-amplifier effects are reported as going
    // away. none: nothing.
    void (*ReleaseObjectRtEffects)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
};
KOR_SERVICE(EffectsService, effects)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::effects {
void GetEffectShortName(int32_t effect, char* buffer, int32_t size);
void CopyObjectResources(PlayListEntry* from, PlayListEntry* to);
void CopyTrackResources(SampleInfo* from, SampleInfo* to);
void CloneImpulseStore(ProjektInfo* from, ProjektInfo* to);
void RestoreImpulseStore(ProjektInfo* from, ProjektInfo* to);
void FreeImpulseStore(ProjektInfo* copy);
void ValidateImpulseFileRefs(ProjektInfo* pi);
int32_t RegisterImpulseFiles(ProjektInfo* pi, const uint8_t* data, int32_t bytes);
void* CreateExportDither(int32_t bits, int32_t rate);
void FreeExportDither(void* state);
void DitherFloatToPcm(void* state, void* state2, const float* in, uint8_t* out, int32_t count, int32_t bits, int32_t channels);
int32_t SaveEffectChains(void** chains, int32_t count, const uint8_t* kept, int32_t keptBytes,
                         void (*write)(void* context, const void* data, int32_t bytes), void* context);
int32_t LoadEffectChains(const uint8_t* data, int32_t bytes, void*** chains, int32_t* count);
void ReleaseEffectChains(void*** chains, int32_t* count);
void* FindMasterEffect(ProjektInfo* pi, int32_t type);
int32_t CreateMasterEffectChain(ProjektInfo* pi);
void OrderMasterChainByCode(ProjektInfo* pi, const uint8_t* code, int32_t length);
void SetParameterValue(void* effect, int32_t id, double value);
void SetParameterBuffer(void* effect, int32_t id, const float* values, int32_t count);
double ConvertBandValue(int32_t parameter, int32_t value);
void SetEffectStates(ProjektInfo* pi, void* effect, int32_t type);
void FillPreviewBuffer(PlayUnit* unit);
void EnableMasterPlaceholders(ProjektInfo* pi);
void RefreshObjectRtEffects(ProjektInfo* pi, PlayListEntry* ple);
void ReleaseObjectRtEffects(ProjektInfo* pi, PlayListEntry* ple);
}  // namespace svc::effects
