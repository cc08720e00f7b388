/*
 * Passes the audio blocks and editor requests of the master placeholders on to the engine and
 * mixer services, identified by the effect number each class gives its constructor, and makes a
 * placeholder from its type id.
 */
#include "AudioEffects/MasterFx.h"

#include <new>

#include "core/OpenProjekts.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"

int32_t CKorMasterFXWrapper::CalcBlock(void* buffer, int32_t bytes) {
    svc::engine::ProcessMasterEffectByNumber(m_EffectNumber, buffer, bytes);
    return 0;
}

// The Part trusted any pointer; one that is no open VIP is refused.
int32_t CKorMasterFXWrapper::ShowEditor(void* parent) {
    if (!parent || !IsOpenVIP(parent)) return kFxNoMemory;
    svc::mixer::OpenMasterEffectEditor(m_EffectNumber, static_cast<ProjektInfo*>(parent));
    return 2;
}

// Null means either an id outside 302 to 306 or no memory; the caller owns the new effect.
CAudioEffect* MakeMasterPlaceholder(int32_t typeId) {
    switch (typeId) {
    case kEffectTypeMasterEQ: return new (std::nothrow) CKorMasterEQ();
    case kEffectTypeMasterDistortion: return new (std::nothrow) CKorMasterDistortionFX();
    case kEffectTypeMasterVolume: return new (std::nothrow) CKorMasterVolumeFX();
    case kEffectTypeMasterPluginsPre: return new (std::nothrow) CKorMasterDirectXPreFX();
    case kEffectTypeMasterPluginsPost: return new (std::nothrow) CKorMasterDirectXPostFX();
    default: return nullptr;
    }
}
