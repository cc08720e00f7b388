/*
 * Finds, inserts, edits, switches and removes effects in the effect chains of tracks and objects.
 * A request for an object effect goes through FindObjectEffect, which creates the chain if needed
 * and lets InsertEffectInOrder place the effect, and then through RunEffectDialog, which edits a
 * copy and commits or reverts it. Some types live as members of one compound effect; they are
 * switched by an attribute instead of being inserted and removed, so most searches look for active
 * members only. Searches and walks hold the chain's lock, and each early exit has to release what
 * it locked.
 */
#include "mixer/window/EffectHosting.h"

#include <cmath>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectTypes.h"
#include "AudioEffects/ProjectChains.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/VipObjects.h"
#include "mixer/window/EffectSwitches.h"

namespace mixer {

namespace {

// The order matters: it is the order in which InsertEffectInOrder places effects and in which
// GetObjectInsertEffectType numbers them.
constexpr int32_t kOffered[] = {201, 202, 234, 237, 235, 242, 241};
constexpr int32_t kOfferedCount = int32_t(sizeof kOffered / sizeof kOffered[0]);
constexpr int32_t kValveAmpType = 241;
constexpr uint32_t kSearchActive = 0x8;

// The kind test is what makes the static cast valid; other effects and null give null.
CAudioEffChain* AsChain(CAudioEffect* e) {
    return e && (e->GetKind() == 2 || e->GetKind() == 3) ? static_cast<CAudioEffChain*>(e) : nullptr;
}

// Compound members count only while active unless any is set.
CAudioEffect* EffectHostingFind(CAudioEffect* chain, int32_t type, bool any = false) {
    // Type 0 is refused because FindFirstEffect takes it as a search for whatever is there, as
    // ReleaseEmptyObjectChain does. The lock covers only the search and is no longer held when the
    // pointer is returned.
    if (!chain || type <= 0 || !chain->LockSubEffects()) return nullptr;
    CAudioEffect* e = chain->FindFirstEffect(type, any ? 0 : kSearchActive);
    chain->UnlockSubEffects();
    return e;
}

// The entry of the chain itself that is or holds an active effect of the type.
CAudioEffect* EntryHolding(CAudioEffChain* chain, int32_t type) {
    if (!chain->LockSubEffects()) return nullptr;
    CAudioEffect* found = nullptr;
    for (int32_t i = 0; i < chain->GetEffectCount() && !found; ++i) {
        CAudioEffect* c = chain->GetEffectAt(i);
        // Looks inside the entry first, so for an effect within a compound the compound is
        // returned. The insert position has to be a direct entry of the chain, not a member
        // further down.
        if (c && c->FindFirstEffect(type, kSearchActive)) found = c;
        else if (c && c->GetTypeId() == type && !c->TestAttributes(kAttrInactiveInCompound)) found = c;
    }
    chain->UnlockSubEffects();
    return found;
}

CAudioEffect* FirstActiveEntry(CAudioEffChain* chain) {
    if (!chain->LockSubEffects()) return nullptr;
    CAudioEffect* found = nullptr;
    for (int32_t i = 0; i < chain->GetEffectCount() && !found; ++i) {
        CAudioEffect* c = chain->GetEffectAt(i);
        if (c && !c->TestAttributes(kAttrInactiveInCompound)) found = c;
    }
    chain->UnlockSubEffects();
    return found;
}

// Members of the compound: every one, or the active ones.
template <class F>
void ForEachMember(CAudioEffect* compound, F f) {
    // The callback runs with the compound locked. Null or an effect that is no chain has no
    // members, so callers need not test for it.
    CAudioEffChain* c = AsChain(compound);
    if (!c || !c->LockSubEffects()) return;
    for (int32_t i = 0; i < c->GetEffectCount(); ++i)
        if (CAudioEffect* m = c->GetEffectAt(i)) f(m);
    c->UnlockSubEffects();
}

bool HasActiveMember(CAudioEffect* compound) {
    bool any = false;
    ForEachMember(compound, [&](CAudioEffect* m) { any = any || !m->TestAttributes(kAttrInactiveInCompound); });
    return any;
}

void AdjustEffectForContext(CAudioEffect* e, int32_t context) {
    // In a track the valve amplifier drives its own input stage.
    if (e && context == 3 && e->GetTypeId() == kValveAmpType) e->SetParameterValue(1017, 1.0f, true, false);
    // Offline on a wave project the room simulation offers its surround batch.
    if (e && context == -1 && e->GetTypeId() == kEffectTypeRoomSim && e->GetParameterValue(1016) < -0.5f)
        e->SetParameterValue(1016, 0.0f, true, false);
}

// Builds one effect and drops it at once, so that FindObjectEffect can refuse a type before it
// gives the object a chain.
bool FactoryMakes(int32_t type) {
    CAudioEffect* probe = CreateAudioEffect(type, nullptr);
    if (!probe) return false;
    probe->Release();
    return true;
}

// An editor may write its effect's buffers through their data (curves, band tables) and so
// leave no modified mark: the copy then still differs from the effect it was made from.
bool BuffersDiffer(CAudioEffect* copy, CAudioEffect* from) {
    bool differ = false;
    copy->BeginBufferIteration();
    for (CAudioParameterBuffer* b = copy->FirstParameterBuffer(); b && !differ; b = copy->NextParameterBuffer()) {
        CAudioParameterBuffer* o = from->FindParameterBuffer(b->Id);
        // Sizes are compared before the bytes, so memcmp stays inside both buffers, and empty ones
        // are not read. The loop ends through its condition, not a return, so that the looked-up
        // buffer is released and the iteration is closed.
        differ = !o || o->GetByteSize() != b->GetByteSize() ||
                 (b->GetByteSize() > 0 && std::memcmp(o->GetData(), b->GetData(), size_t(b->GetByteSize())) != 0);
        if (o) o->Release();
    }
    copy->EndBufferIteration();
    return differ;
}

// Goes from cheap tests to costly ones: type, parameters, buffers, then members one by one through
// recursion. Values are compared exactly, so the smallest change counts.
bool SettingsDiffer(CAudioEffect* copy, CAudioEffect* from) {
    if (copy == from) return false;
    if (!from || copy->GetTypeId() != from->GetTypeId()) return true;
    const int32_t n = copy->GetParameterCount();
    if (n != from->GetParameterCount()) return true;
    for (int32_t i = 0; i < n; ++i)
        if (copy->GetParameterId(i) != from->GetParameterId(i) || copy->GetParameterValueAt(i) != from->GetParameterValueAt(i))
            return true;
    if (BuffersDiffer(copy, from)) return true;
    CAudioEffChain* a = AsChain(copy);
    CAudioEffChain* b = AsChain(from);
    if (!a || !b) return false;
    // A lock that cannot be had counts as a difference, which makes RunEffectDialog keep the edit
    // instead of discarding it.
    if (!a->LockSubEffects()) return true;
    if (!b->LockSubEffects()) {
        a->UnlockSubEffects();
        return true;
    }
    bool differ = a->GetEffectCount() != b->GetEffectCount();
    for (int32_t i = 0; i < a->GetEffectCount() && !differ; ++i) {
        CAudioEffect* x = a->GetEffectAt(i);
        CAudioEffect* y = b->GetEffectAt(i);
        differ = !x || !y || x->GetAttributes() != y->GetAttributes() || x->GetOptions() != y->GetOptions() ||
                 SettingsDiffer(x, y);
    }
    b->UnlockSubEffects();
    a->UnlockSubEffects();
    return differ;
}

CAudioEffect* FirstChain(PlayListEntry* o) {
    return o && o->ple_Effects && o->ple_EffectCount > 0 ? static_cast<CAudioEffect*>(o->ple_Effects[0]) : nullptr;
}

}  // namespace

bool IsTrackEffectHost(const void* dialog, int32_t kind) { return dialog && kind == kHostMixerTrack; }

// Contexts other than 0 and 3 offer nothing, so loops over the offered types do not run for them.
int32_t GetOfferedEffectCount(int32_t context) { return context == 0 || context == 3 ? kOfferedCount : 0; }
int32_t GetOfferedEffectType(int32_t n, int32_t context) {
    return n >= 0 && n < GetOfferedEffectCount(context) ? kOffered[n] : 0;
}

int32_t RunEffectDialog(CAudioEffect* effect, CAudioEffect* chain, bool editCopy, const EffectHostContext* host) {
    if (!effect) return 0;
    CAudioEffect* target = effect;
    CAudioEffect* copy = nullptr;
    // Not under DSPLock: the effect locks come first (core/Locks.h). The chain's lock, held
    // through the swap, keeps its blocks out; the engine steps inside take DSPLock themselves.
    if (chain && editCopy) copy = effect->BeginEditInChain(chain, false);
    // Without a copy the editor works on the live effect, and there is nothing to commit or revert
    // afterwards.
    if (copy) target = copy;
    // Done on the target, so with a copy the enabling and unpausing belong to the edit and go away
    // when it is reverted.
    if (!target->IsEnabled()) target->SetEnabled(true, false, false);
    if (effect->IsPaused()) target->SetPaused(false, false, false);
    EffectHostContext context = host ? *host : EffectHostContext{0, -1};
    const int32_t rc = target->RunEditor(&context);
    if (!copy) return rc == 2 ? 1 : 0;
    // Result 1 commits unconditionally, 2 commits only a real change, negative results commit, and
    // 0 or other values revert. The function answers 1 only for editor result 2, with or without a
    // copy.
    switch (rc) {
    case 1: copy->CommitEdit(); return 0;
    case 2:
        if (copy->TestModified(false, true) || SettingsDiffer(copy, effect)) copy->CommitEdit();
        else copy->RevertEdit(nullptr);
        return 1;
    default:
        if (rc < 0) copy->CommitEdit();  // no editor: nothing to take back
        else copy->RevertEdit(nullptr);
        return 0;
    }
}

int32_t ObjectEffectSwitch(ProjektInfo*, PlayListEntry* o, int32_t number, int32_t mode) {
    uint32_t bit = 0;
    bool inverse = false;
    switch (number) {
    case 2: bit = kObjEqualizerOn; break;
    case 4: bit = kObjDynamicsOn; break;
    case 69: bit = kObjDistortionOn; break;
    case 38:
    case 70: bit = kObjGraphBypassed, inverse = true; break;
    default: return -1;
    }
    if (!o) return 0;
    const bool set = (__atomic_load_n(&o->ple_Flags2, __ATOMIC_RELAXED) & bit) != 0;
    // For 38 and 70 the bit means bypassed, so a set bit gives state 0. The write below turns the
    // value round the same way: next 1 clears the bit.
    const int32_t state = set != inverse ? 1 : 0;
    // Any mode outside the range is a plain query and changes nothing.
    if (mode < kSwitchToggle || mode > kSwitchToContent) return state;
    int32_t content = 0;
    // Only the modes from here on depend on content, so the settings are not looked at for the
    // others. An equalizer has content when a band has gain or the output gain is more than 0.0001
    // dB from zero.
    if (mode >= kSwitchOffUnlessContent) {
        if (number == 2) {
            const EqBlock* eq = PeekObjectDspSettings(o);
            content = eq && (EqHasGain(eq->eq_Bands, 4) || std::fabs(eq->eq_OutputGainDb) > 0.0001f);
        } else if (number == 38 || number == 70) {
            content = o->ple_FilterGraph != nullptr;
        } else {
            content = 1;
        }
    }
    const int32_t next = ApplySwitchMode(mode, state, content);
    // The render reads the word while it plays: one atomic change of the one bit.
    if (next != state) {
        if ((next != 0) != inverse) __atomic_fetch_or(&o->ple_Flags2, bit, __ATOMIC_RELAXED);
        else __atomic_fetch_and(&o->ple_Flags2, ~bit, __ATOMIC_RELAXED);
    }
    return next;
}

void IsolateCompoundMember(CAudioEffect* chain, int32_t type) {
    // Searched with any set, since the compound must be found even while it is inactive.
    CAudioEffect* compound = EffectHostingFind(chain, kDenoiserCompoundType, true);
    ForEachMember(compound, [&](CAudioEffect* m) {
        if (m->GetTypeId() != type && !m->TestAttributes(kAttrInactiveInCompound)) m->SetAttributes(kAttrInactiveInCompound);
    });
}

CAudioEffect* InsertEffectInOrder(CAudioEffect* chain, int32_t type, int32_t context) {
    CAudioEffChain* c = chain && chain->GetKind() == 2 ? static_cast<CAudioEffChain*>(chain) : nullptr;
    if (!c || type <= 0) return nullptr;
    const bool member = IsCompoundMemberType(type);
    if (member) {
        // A member that is already there, even switched off, is reactivated in place, which keeps
        // its settings and avoids a second one.
        if (CAudioEffect* m = EffectHostingFind(c, type, true)) {
            m->ClearAttributes(kAttrInactiveInCompound);
            return m;
        }
    }
    const bool withCompound = member && !EffectHostingFind(c, kDenoiserCompoundType, true);
    const int32_t insertType = withCompound ? kDenoiserCompoundType : type;
    int32_t n = 0;
    while (n < kOfferedCount && kOffered[n] != type) ++n;
    CAudioEffect* reference = nullptr;
    // Walks back from the type's own position to the nearest type the chain holds. For 235 it
    // tries 235, 237, 234, 202 and 201. A type that is not offered gives n equal to kOfferedCount;
    // it starts with the first active entry, and kOffered is not read past its end.
    for (int32_t k = n; k >= 0 && !reference; --k)
        reference = k == kOfferedCount ? FirstActiveEntry(c) : EntryHolding(c, kOffered[k]);
    if (c->InsertEffectOfType(insertType, reference, true) != 0) return nullptr;
    // A new compound brings its other members along; they are switched off so that only the
    // requested one works.
    if (withCompound) IsolateCompoundMember(c, type);
    CAudioEffect* e = EffectHostingFind(c, type);
    AdjustEffectForContext(e, context);
    return e;
}

void RemoveChainEffect(CAudioEffect* chain, CAudioEffect* effect) {
    CAudioEffChain* c = chain && chain->GetKind() == 2 ? static_cast<CAudioEffChain*>(chain) : nullptr;
    if (!c || !effect) return;
    // A member is only switched off. The compound itself leaves the chain once its last active
    // member is gone.
    if (IsCompoundMemberType(effect->GetTypeId())) {
        effect->SetAttributes(kAttrInactiveInCompound);
        CAudioEffect* compound = EffectHostingFind(c, kDenoiserCompoundType, true);
        if (!compound || HasActiveMember(compound)) return;
        effect = compound;
    }
    // The reference is dropped only when the chain has given the effect up; after a failure the
    // chain still holds it.
    if (c->RemoveEffect(effect, false) == 0) effect->Release();
}

void RemoveChainEffectOfType(CAudioEffect* chain, int32_t type) {
    if (CAudioEffect* e = EffectHostingFind(chain, type)) RemoveChainEffect(chain, e);
}

CAudioEffect* FindObjectEffect(PlayListEntry* o, int32_t type, bool create, void*** chains) {
    if (!o || type <= 0) return nullptr;
    const bool member = IsCompoundMemberType(type);
    if (!o->ple_Effects && create) {
        int32_t made = member ? kDenoiserCompoundType : type;
        if (!FactoryMakes(made)) return nullptr;
        // The chain is created with its first effect in it, so the search below finds that one and
        // does not insert another.
        CreateObjectEffectChain(o, &made, 1);
        if (member) IsolateCompoundMember(FirstChain(o), type);
    }
    CAudioEffect* chain = FirstChain(o);
    if (!chain) return nullptr;
    CAudioEffect* e = EffectHostingFind(chain, type);
    if (!e && create) e = InsertEffectInOrder(chain, type, 0);
    // Reached only when the object has a chain; on the earlier returns the caller's variable is
    // left untouched.
    if (chains) *chains = o->ple_Effects;
    return e;
}

void ReleaseEmptyObjectChain(PlayListEntry* o) {
    if (!o || !o->ple_Effects) return;
    CAudioEffect* chain = FirstChain(o);
    bool empty = true;
    if (chain && chain->LockSubEffects()) {
        // Asks for any type, inactive ones included, so a chain with only switched-off effects is
        // kept. The lock is released before the chain is freed.
        empty = chain->FindFirstEffect(0, 0) == nullptr;
        chain->UnlockSubEffects();
    }
    if (empty) FreeObjectEffectChain(o);
}

bool HasActiveInsertEffect(CAudioEffect* chain, int32_t context) {
    // A chain that is disabled or paused as a whole makes its effects count as inactive, whatever
    // their own state.
    if (!chain || !chain->IsEnabled() || chain->IsPaused()) return false;
    for (int32_t n = 0; n < GetOfferedEffectCount(context); ++n)
        if (CAudioEffect* e = EffectHostingFind(chain, GetOfferedEffectType(n, context)); e && e->IsEnabled(true) && !e->IsPaused(true))
            return true;
    return false;
}

int32_t GetObjectInsertEffectType(PlayListEntry* o, int32_t n) {
    CAudioEffect* chain = FirstChain(o);
    if (!chain || n < 0) return 0;
    for (int32_t k = 0; k < GetOfferedEffectCount(0); ++k) {
        const int32_t type = GetOfferedEffectType(k, 0);
        // n drops only when a type is found. With 242 and 202 active, n 0 gives 202, n 1 gives 242
        // and n 2 gives 0, whatever their order in the chain.
        if (EffectHostingFind(chain, type) && n-- == 0) return type;
    }
    return 0;
}

int32_t EditObjectInsertEffect(PlayListEntry* o, int32_t type) {
    void** chains = nullptr;
    // Creates the effect if it is missing, before the dialog opens; reverting the edit restores
    // its settings but does not take the inserted effect out again.
    CAudioEffect* e = FindObjectEffect(o, type, true, &chains);
    if (!e) return 0;
    const EffectHostContext host{kHostObjectEditor, -1};
    return RunEffectDialog(e, static_cast<CAudioEffect*>(chains[0]), true, &host);
}

}  // namespace mixer
