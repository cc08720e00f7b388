/*
 * Routes effect work to the effects provider: names, resources and impulse stores, dithering,
 * effect chains, the master chain and the real-time effects of objects. Each wrapper reads its
 * table entry into a local and calls it if set. Otherwise it does nothing or gives a fixed answer,
 * apart from the short name and the band value, which are worked out here from the arguments.
 * Effects, chains and dither states travel as void pointers that this layer never looks into.
 */
#include "core/services/EffectsService.h"

#include <cstdio>

KOR_SERVICE_STORAGE(EffectsService, effects)

namespace svc::effects {

void GetEffectShortName(int32_t effect, char* buffer, int32_t size) {
    if (auto* f = Provider().GetEffectShortName) {
        f(effect, buffer, size);
        return;
    }
    // snprintf cuts the text to the buffer and ends it with a zero: effect 12 gives "FX12", but
    // only "FX1" in a buffer of 4 bytes. The guard also stops a negative size, which would turn
    // into a huge one as size_t.
    if (buffer && size > 0) std::snprintf(buffer, size_t(size), "FX%d", int(effect));
}

void CopyObjectResources(PlayListEntry* from, PlayListEntry* to) {
    if (auto* f = Provider().CopyObjectResources) f(from, to);
}

void CopyTrackResources(SampleInfo* from, SampleInfo* to) {
    if (auto* f = Provider().CopyTrackResources) f(from, to);
}

void CloneImpulseStore(ProjektInfo* from, ProjektInfo* to) {
    if (auto* f = Provider().CloneImpulseStore) f(from, to);
}

void RestoreImpulseStore(ProjektInfo* from, ProjektInfo* to) {
    if (auto* f = Provider().RestoreImpulseStore) f(from, to);
}

void FreeImpulseStore(ProjektInfo* copy) {
    if (auto* f = Provider().FreeImpulseStore) f(copy);
}

void ValidateImpulseFileRefs(ProjektInfo* pi) {
    if (auto* f = Provider().ValidateImpulseFileRefs) f(pi);
}
int32_t RegisterImpulseFiles(ProjektInfo* pi, const uint8_t* data, int32_t bytes) {
    if (auto* f = Provider().RegisterImpulseFiles) return f(pi, data, bytes);
    return 0;
}

void* CreateExportDither(int32_t bits, int32_t rate) {
    if (auto* f = Provider().CreateExportDither) return f(bits, rate);
    return nullptr;
}

void FreeExportDither(void* state) {
    if (auto* f = Provider().FreeExportDither) f(state);
}

// Without an entry `out` is not written and no result says so, so the caller must not count on it
// being filled.
void DitherFloatToPcm(void* state, void* state2, const float* in, uint8_t* out, int32_t count, int32_t bits, int32_t channels) {
    if (auto* f = Provider().DitherFloatToPcm) f(state, state2, in, out, count, bits, channels);
}

int32_t SaveEffectChains(void** chains, int32_t count, const uint8_t* kept, int32_t keptBytes,
                         void (*write)(void* context, const void* data, int32_t bytes), void* context) {
    if (auto* f = Provider().SaveEffectChains) return f(chains, count, kept, keptBytes, write, context);
    // `write` has not been called at this point, so nothing has reached the caller's output.
    return 0;
}

int32_t LoadEffectChains(const uint8_t* data, int32_t bytes, void*** chains, int32_t* count) {
    if (auto* f = Provider().LoadEffectChains) return f(data, bytes, chains, count);
    // `chains` and `count` are left as they were, so a caller that reads them after a 0 has to set
    // them before the call.
    return 0;
}

void ReleaseEffectChains(void*** chains, int32_t* count) {
    if (auto* f = Provider().ReleaseEffectChains) f(chains, count);
}

void* FindMasterEffect(ProjektInfo* pi, int32_t type) {
    if (auto* f = Provider().FindMasterEffect) return f(pi, type);
    return nullptr;
}

int32_t CreateMasterEffectChain(ProjektInfo* pi) {
    if (auto* f = Provider().CreateMasterEffectChain) return f(pi);
    // The neutral answer is 1 here, unlike the 0 of the chain calls above, so it does not prove
    // that a chain exists.
    return 1;
}

void OrderMasterChainByCode(ProjektInfo* pi, const uint8_t* code, int32_t length) {
    if (auto* f = Provider().OrderMasterChainByCode) f(pi, code, length);
}

void SetParameterValue(void* effect, int32_t id, double value) {
    if (auto* f = Provider().SetParameterValue) f(effect, id, value);
}

void SetParameterBuffer(void* effect, int32_t id, const float* values, int32_t count) {
    if (auto* f = Provider().SetParameterBuffer) f(effect, id, values, count);
}

double ConvertBandValue(int32_t parameter, int32_t value) {
    if (auto* f = Provider().ConvertBandValue) return f(parameter, value);
    // The value goes back unscaled: 7 becomes 7.0, and a double holds every int32_t exactly.
    return double(value);
}

void SetEffectStates(ProjektInfo* pi, void* effect, int32_t type) {
    if (auto* f = Provider().SetEffectStates) f(pi, effect, type);
}

void FillPreviewBuffer(PlayUnit* unit) {
    if (auto* f = Provider().FillPreviewBuffer) f(unit);
}

void EnableMasterPlaceholders(ProjektInfo* pi) {
    if (auto* f = Provider().EnableMasterPlaceholders) f(pi);
}

void RefreshObjectRtEffects(ProjektInfo* pi, PlayListEntry* ple) {
    if (auto* f = Provider().RefreshObjectRtEffects) f(pi, ple);
}

void ReleaseObjectRtEffects(ProjektInfo* pi, PlayListEntry* ple) {
    if (auto* f = Provider().ReleaseObjectRtEffects) f(pi, ple);
}

}  // namespace svc::effects
