/*
 * Creates effects from numeric type ids through one process-wide table of maker functions. The
 * table fills itself with the framework's own types on first use, and RegisterAudioEffectType
 * adds, replaces or removes entries later. CreateAudioEffect looks up the maker and then applies
 * sample rate and preset, and CreateEffectChainFromIds builds on it. Names, classes and categories
 * come from fixed rules that do not consult the table. The CVirtualAudioEffect methods pass
 * locking and editing on to the compound that owns the part.
 */
#include "AudioEffects/EffectFactory.h"

#include <atomic>
#include <new>

#include "AudioEffects/CompoundEffChain.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/MasterFx.h"
#include "AudioEffects/ResampleEff.h"
#include "AudioEffects/Volume.h"

namespace {

constexpr int32_t kMaxTypeId = 1024;

// Fits a default-constructible class to the AudioEffectMaker signature. The type id is not needed,
// and failed allocation gives null instead of an exception.
template <class T>
CAudioEffect* Make(int32_t) {
    return new (std::nothrow) T();
}
CAudioEffect* MakeVolume(int32_t) { return new (std::nothrow) CVolume(1.0f, 1.0f); }

struct Registry {
    // A null entry means the type cannot be made. The entries are atomic, so a lookup during a
    // registration sees either the old maker or the new one.
    std::atomic<AudioEffectMaker> makers[kMaxTypeId] = {};
    Registry() {
        makers[kEffectTypeChain] = Make<CAudioEffChain>;
        makers[kEffectTypeNull] = Make<CNULLEffect>;
        makers[kEffectTypeShortFloat] = Make<CAFXShortFloatConverter>;
        makers[kEffectTypeMonoStereo] = Make<CAFXMonoStereoConverter>;
        makers[kEffectTypeVolume] = MakeVolume;
        makers[kEffectTypeResample] = makers[kEffectTypeResampleAlias] = MakeResampleEffect;
        // One maker serves this whole range, which works because makers are passed the type id.
        for (int32_t id = kEffectTypeMasterEQ; id <= kEffectTypeMasterPluginsPost; ++id) makers[id] = MakeMasterPlaceholder;
    }
};
// The table is built on the first call, so registrations made during static initialization
// elsewhere find it ready.
Registry& Types() {
    static Registry r;
    return r;
}

struct TypeName {
    int32_t id;
    const char* name;
};
constexpr TypeName kNames[] = {
    {0, "Audio Effect"},
    {1, "Audio Effect Chain"},
    {3, "no effect"},
    {15, "short to float converter"},
    {17, "mono to stereo converter"},
    {148, "tempo-pitch"},
    {149, "resample"},
    {150, "Tempo-Pitch/Resample effect"},
    {200, "Denoiser"},
    {201, "Dehisser"},
    {202, "FFT Filter"},
    {203, "Denoiser/Dehisser/FFT Filter"},
    {234, "Multiband Dynamics"},
    {235, "MB Stereo Enhancer"},
    {236, "Dynamics"},
    {237, "Advanced Dynamics"},
    {240, "Room Simulation"},
    {241, "Valve Amplifier Simulation"},
    {242, "Vocoder"},
    {300, "Koravant 6.0 wrapper basis class"},
    {301, "Koravant 6.0. master fx wrapper basis class"},
    {302, "Equalizer"},
    {303, "Distortion"},
    {304, "Volume"},
    {305, "DirectX / VST Plugin (Pre)"},
    {306, "DirectX / VST Plugin (Post)"},
};

} // namespace

// Null is returned both for an id outside 0 to 1023 and for an entry that was empty, so it does
// not prove that the registration took place.
AudioEffectMaker RegisterAudioEffectType(int32_t typeId, AudioEffectMaker maker) {
    if (typeId < 0 || typeId >= kMaxTypeId) return nullptr;
    return Types().makers[typeId].exchange(maker);
}

CAudioEffect* CreateAudioEffect(int32_t typeId, const AudioEffectPlaySettings* settings) {
    if (typeId < 0 || typeId >= kMaxTypeId) return nullptr;
    // A room simulation needs explicit permission in the settings; without settings it is refused
    // even if a maker is registered.
    if (typeId == kEffectTypeRoomSim && !(settings && (settings->Flags & kPlayAllowRoomSim))) return nullptr;
    AudioEffectMaker maker = Types().makers[typeId].load();
    CAudioEffect* e = maker ? maker(typeId) : nullptr;
    if (!e) return nullptr;
    // Zero or a negative rate means unspecified and leaves the effect's format alone.
    if (settings && settings->SampleRate > 0) e->SetFormat(1, settings->SampleRate);
    if (typeId != 240 && typeId != 241 && typeId != 242) {
        // Preset 1 is applied only if at least two presets exist. The three types excluded above
        // start without it.
        if (e->GetPresetCount() > 1) e->ApplyPreset(1);
        e->TestModified(true, false);
    }
    return e;
}

// Builds a chain on a best-effort basis: ids of 0, types that cannot be made and effects the chain
// does not accept are left out. Ids {192, 0, 5000} give at most a volume effect, as 5000 is beyond
// the table. The result can thus be shorter than count or even empty, and null only means there
// was no input or no chain.
CAudioEffChain* CreateEffectChainFromIds(const int32_t* ids, int32_t count, const AudioEffectPlaySettings* settings) {
    if (!ids || count <= 0) return nullptr;
    CAudioEffect* c = CreateAudioEffect(kEffectTypeChain, settings);
    if (!c) return nullptr;
    auto* chain = static_cast<CAudioEffChain*>(c);
    for (int32_t i = 0; i < count; ++i) {
        if (!ids[i]) continue;
        if (CAudioEffect* e = CreateAudioEffect(ids[i], settings))
            if (chain->AppendEffect(e) != 0) e->Release();
    }
    return chain;
}

// Having a name and being creatable are independent: type 192 has a maker but no entry here, so it
// is reported as unknown.
const char* GetEffectTypeName(int32_t typeId) {
    for (const auto& n : kNames)
        if (n.id == typeId) return n.name;
    return "unknown Effect ID";
}

// Some class numbers stand for a range of types, the rest match only themselves. Type 240 belongs
// to class 20 as well as 240. Class 4 matches nothing, and class 80 starts at 81, so type 80 is
// not in its own class.
bool GetEffectTypeClassMatch(int32_t t, int32_t c) {
    auto in = [t](int32_t a, int32_t b) { return t >= a && t <= b; };
    switch (c) {
    case 0: return true;
    case 4: return false;
    case 20: return in(22, 58) || t == 240;
    case 21: return in(22, 38);
    case 40: return in(40, 58);
    case 60: return in(60, 78);
    case 80: return in(81, 98);
    case 100: return in(101, 118);
    case 120: return in(120, 138);
    case 140: return in(140, 169);
    case 170: return in(171, 188);
    case 211: return in(212, 219);
    case 221: return in(222, 229);
    default: return t == c;
    }
}

int32_t GetEffectCategory(int32_t t) {
    auto in = [t](int32_t a, int32_t b) { return t >= a && t <= b; };
    // The ranges differ from the classes above: type 40 is in class 40 but falls through to
    // category 0 here.
    if (in(22, 38) || in(41, 58) || t == 237) return 5;
    if (in(61, 78) || in(81, 98) || in(101, 118) || in(121, 138) || in(171, 188)) return 3;
    if (t == 203) return 10;
    if (t == 210) return 4;
    if (t == 239) return 15;
    return 0;
}

// ---------------------------------------------------------------- forwarding part

CAudioEffect* CVirtualAudioEffect::GetOwnerRef() { return m_Owner ? m_Owner->Duplicate(0) : nullptr; }

// The reference counted is the owner's, so holding a part means holding its whole compound.
// Without addReference the pointer is borrowed.
CAudioEffect* CVirtualAudioEffect::GetRef(bool addReference) { return addReference ? GetOwnerRef() : m_Owner; }

int32_t CVirtualAudioEffect::CommitEdit() { return m_Owner ? m_Owner->CommitEdit() : kFxNoMemory; }

bool CVirtualAudioEffect::IsEditCopy() { return m_Owner && m_Owner->IsEditCopy(); }

CAudioEffect* CVirtualAudioEffect::RevertEdit(CAudioEffect** slot) {
    // The reference keeps the owner alive while it reverts. The type is read beforehand, since the
    // revert may replace the compound this part belongs to; the matching part is then looked up in
    // the restored one.
    CAudioEffect* owner = GetOwnerRef();
    if (!owner) return nullptr;
    const int32_t type = GetTypeId();
    CAudioEffect* restored = owner->RevertEdit(slot);
    CAudioEffect* part = restored ? restored->FindFirstEffect(type, 0x40) : nullptr;
    owner->Release();
    return part;
}

// The owner outlives its parts (they go with it), so no temporary reference is needed; one
// would bring a closing owner back to life.
bool CVirtualAudioEffect::Lock(int32_t id, bool avoidDeadlock) { return m_Owner && m_Owner->Lock(id, avoidDeadlock); }

void CVirtualAudioEffect::Unlock(int32_t id) {
    // Without an owner Lock returned false, so there is nothing to undo.
    if (m_Owner) m_Owner->Unlock(id);
}
