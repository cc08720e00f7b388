#include "core/services/DspHostService.h"

KOR_SERVICE_STORAGE(DspHostService, dsphost)

namespace svc::dsphost {

int32_t GetPlayBlockSize() { return g_table.GetPlayBlockSize ? g_table.GetPlayBlockSize() : 0; }
void PostBufferReallocation(CDSPAEngine* engine) {
    if (g_table.PostBufferReallocation) g_table.PostBufferReallocation(engine);
}
void* CreateNoiseDialog(CDSPAEngine* engine) {
    return g_table.CreateNoiseDialog ? g_table.CreateNoiseDialog(engine) : nullptr;
}
void DestroyDialog(void* dialog) {
    if (g_table.DestroyDialog && dialog) g_table.DestroyDialog(dialog);
}
void DeleteGdiObject(void* object) {
    if (g_table.DeleteGdiObject && object) g_table.DeleteGdiObject(object);
}
void DesignEqBands(const EqBandRequest* bands, ShelfBand* records, int32_t count) {
    if (g_table.DesignEqBands) g_table.DesignEqBands(bands, records, count);
}
void FreeImpulseSamples(CDSPAEngine* engine) {
    if (g_table.FreeImpulseSamples) g_table.FreeImpulseSamples(engine);
}
void AdvancedDynamicsBlock(void* settings, float* block, int32_t n, int32_t channels, float gain, int32_t width,
                           int32_t lookAhead, int32_t flag, DelayLine* line, CDSPAEngine* engine) {
    if (g_table.AdvancedDynamicsBlock)
        g_table.AdvancedDynamicsBlock(settings, block, n, channels, gain, width, lookAhead, flag, line, engine);
}

}  // namespace svc::dsphost
