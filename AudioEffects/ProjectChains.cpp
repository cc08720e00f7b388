/*
 * Builds, completes, copies, edits and frees the effect chain arrays held by master sections,
 * tracks and objects, and walks them to bypass, restore or stop effects. Owners store an array as
 * untyped pointers with a count, and the creating functions work on element 0, which FirstSlot
 * provides. Freeing or replacing chains goes together with DropKeptChainLists, so that the owner's
 * raw file chunks do not contradict what is in memory. Duplicates are finished before a target is
 * changed wherever the target may already hold chains.
 */
#include "AudioEffects/ProjectChains.h"

#include <algorithm>
#include <vector>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectChunks.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/MasterFx.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "platform/base/Mmio.h"

namespace {

// The order counts: it is the order in which the ids go to CreateEffectChainFromIds, and the order
// in which CompleteMasterEffectChain appends the ones it misses. 302 to 306 are the placeholders
// of MasterFx.h.
constexpr int32_t kMasterIds[13] = {234, 235, 203, 305, 303, 302, 242, 241, 236, 237, 304, 306, 149};
constexpr int32_t kTrackIds[7] = {201, 202, 234, 237, 235, 242, 241};
constexpr int32_t kObjectIds[4] = {203, 234, 237, 235};
constexpr int32_t kResampleType = 149;
constexpr int32_t kValveAmpType = 241;
constexpr uint32_t kObjectHasEffects = 0x2000;

CAudioEffect*** Slots(void*** p) { return reinterpret_cast<CAudioEffect***>(p); }

// Only the rate carries information. Without a project it is 0, which by StartRate keeps the
// effect's own rate.
AudioEffectPlaySettings SettingsFor(ProjektInfo* pi) { return AudioEffectPlaySettings{0, 0, 0, pi ? pi->pi_Rate : 0}; }

// Element 0 of a one-element array, made when there is none. Null when memory ran out.
CAudioEffect** FirstSlot(CAudioEffect*** chains, int32_t* count) {
    if (!*chains || *count <= 0) {
        *chains = AllocEffectChainArray(1);
        *count = *chains ? 1 : 0;
    }
    return *chains ? &(*chains)[0] : nullptr;
}

// The AUFX lists an owner kept from its file stand for the chains read from them; once those
// go, so do the lists, or a save would write the removed effects back.
void DropKeptChainLists(RawChunk** raw) {
    constexpr uint32_t kList = plat::FourCC('L', 'I', 'S', 'T');
    constexpr uint32_t kAufx = plat::FourCC('A', 'U', 'F', 'X');
    auto isChainList = [&](const RawChunk* rc) { return rc->rc_Id == kList && rc->rc_ListType == kAufx; };
    // The first pass only looks, so an owner without such a list keeps its chunks as they are,
    // with no copying and no chance of running out of memory.
    bool any = false;
    for (const RawChunk* rc = *raw; rc; rc = rc->rc_Next) any = any || isChainList(rc);
    if (!any) return;
    RawChunk* rest = nullptr;
    // The chunks to keep are copied into a new list, and the old list is freed only after the last
    // copy succeeded.
    for (const RawChunk* rc = *raw; rc; rc = rc->rc_Next)
        if (!isChainList(rc) && !AppendRawChunk(&rest, rc->rc_Id, rc->rc_ListType, rc->rc_Place, RawChunkData(rc), rc->rc_Size)) {
            FreeRawChunks(&rest);  // out of memory: the lists stay rather than the rest going
            return;
        }
    FreeRawChunks(raw);
    *raw = rest;
}

// Accepts null because the creation before it can fail. Only the first effect of type 241 that the
// search finds is changed.
void AdjustForTrack(CAudioEffect* chain) {
    if (!chain) return;
    if (CAudioEffect* valve = chain->FindFirstEffect(kValveAmpType, 8)) valve->SetParameterValue(1017, 1.0f, true, false);
}

// Every effect of a chain array in walk order, compounds counted once.
template <class F>
void ForEachEffect(void** chains, int32_t count, F f) {
    for (int32_t i = 0; chains && i < count; ++i) {
        auto* c = static_cast<CAudioEffect*>(chains[i]);
        if (!c) continue;
        // Kinds 2 and 3 are walked through their sub-effects; an element of another kind is itself
        // the effect.
        if (c->GetKind() != 2 && c->GetKind() != 3) {
            f(c);
            continue;
        }
        // A master chain's effects fit the room on the stack; a longer chain goes on in a list.
        CAudioEffect* room[32];
        // Effects are collected under the lock and f runs after it is released, so f may search
        // the chain or take its lock again. With 40 effects, 32 go to the stack room and 8 to the
        // vector. The pointers are borrowed, so f must not free an effect that is still waiting
        // its turn.
        int32_t n = 0;
        std::vector<CAudioEffect*> more;
        if (!c->LockSubEffects()) continue;
        for (CAudioEffect* e = c->FindFirstEffect(0, 0x80); e; e = c->FindNextEffect(0, 0x80))
            if (n < 32) room[n++] = e;
            else more.push_back(e);
        c->UnlockSubEffects();
        for (int32_t k = 0; k < n; ++k) f(room[k]);
        for (CAudioEffect* e : more) f(e);
    }
}

// Visits the current master section, then for each track its own array followed by those of its
// objects. The project's other master sections are not visited, and f can be called with a null
// array.
template <class F>
void ForEachProjectChainArray(ProjektInfo* pi, F f) {
    if (MasterSection* ms = svc::mixer::CurrentMasterSection(pi)) f(ms->ms_Chains, ms->ms_ChainCount);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        f(si->si_Rt.tr_Chains, si->si_Rt.tr_ChainCount);
        for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o)) {
            PlayListEntry* ple = FromNode<PlayListEntry>(o);
            f(ple->ple_Effects, ple->ple_EffectCount);
        }
    }
}

} // namespace

// --- master sections

CAudioEffect*** GetMasterFxChainSlots(ProjektInfo* pi, int32_t** count, int32_t n) {
    MasterSection* ms = n == 0 ? svc::mixer::CurrentMasterSection(pi) : svc::mixer::GetMasterSection(pi, n);
    if (!ms) {
        if (count) *count = nullptr;
        return nullptr;
    }
    if (count) *count = &ms->ms_ChainCount;
    return Slots(&ms->ms_Chains);
}

// Replaces element 0 only; further elements stay. The slot takes the result even when creation
// gave null, so callers have to test the element and not just the array.
void BuildMasterEffectChain(CAudioEffect*** chains, int32_t* count, ProjektInfo* pi) {
    if (!chains || !count) return;
    CAudioEffect** slot = FirstSlot(chains, count);
    if (!slot) return;
    if (*slot) (*slot)->Release();
    const AudioEffectPlaySettings s = SettingsFor(pi);
    *slot = CreateEffectChainFromIds(kMasterIds, 13, &s);
}

void CompleteMasterEffectChain(CAudioEffect*** chains, int32_t* count) {
    if (!chains || !count) return;
    if (!*chains || *count <= 0 || !(*chains)[0]) {
        BuildMasterEffectChain(chains, count, nullptr);
        return;
    }
    CAudioEffect* c = (*chains)[0];
    // The kind has to be tested before the cast below, because element 0 need not be a chain.
    if (c->GetKind() != 2) return;
    auto* chain = static_cast<CAudioEffChain*>(c);
    // Effects already in the chain keep their places, and missing ones go to the end in table
    // order. A chain lacking 203 and 149 gets 203 after its present last effect, then 149.
    for (int32_t id : kMasterIds) {
        chain->LockSubEffects();
        const bool has = chain->FindFirstEffect(id, 0) != nullptr;
        chain->UnlockSubEffects();
        if (has) continue;
        // The chain takes over the effect when AppendEffect gives 0; otherwise it still belongs to
        // this loop and is released.
        if (CAudioEffect* e = CreateAudioEffect(id, nullptr))
            if (chain->AppendEffect(e) != 0) e->Release();
    }
}

void FreeMasterChainArray(CAudioEffect*** chains, int32_t* count) {
    if (!chains || !count || !*chains) return;
    ReleaseEffectChainArray(chains, count);
}

// Gives 1 when element 0 holds a chain, whether found or just built, and 0 when there is no
// section or the build failed. An existing chain is left as it is.
int32_t CreateMasterEffectChain(ProjektInfo* pi) {
    int32_t* count = nullptr;
    CAudioEffect*** chains = GetMasterFxChainSlots(pi, &count, 0);
    if (!chains) return 0;
    if (!*chains || *count <= 0 || !(*chains)[0]) BuildMasterEffectChain(chains, count, pi);
    return *chains && (*chains)[0] ? 1 : 0;
}

// Covers the section embedded in the project as well as those in the pi_Masters list. The sections
// themselves stay.
void FreeMasterEffectChains(ProjektInfo* pi) {
    if (!pi) return;
    DropKeptChainLists(&pi->pi_RawChunks);
    ReleaseEffectChainArray(Slots(&pi->pi_Master.ms_Chains), &pi->pi_Master.ms_ChainCount);
    for (ListNode* n = ListFirst(&pi->pi_Masters); n; n = ListNext(n)) {
        MasterSection* ms = FromNode<MasterSection>(n);
        ReleaseEffectChainArray(Slots(&ms->ms_Chains), &ms->ms_ChainCount);
    }
}

// --- tracks and objects

void ReleaseTrackEffectChains(SampleInfo* track) {
    if (!track) return;
    // Has to be read before the release, which works on this same pointer. A track holding no
    // chain array keeps its file lists here; DropTrackKeptChainLists drops them in either case.
    const bool had = track->si_Rt.tr_Chains != nullptr;
    ReleaseEffectChainArray(Slots(&track->si_Rt.tr_Chains), &track->si_Rt.tr_ChainCount);
    if (had) DropKeptChainLists(&track->si_RawChunks);
}

void DropTrackKeptChainLists(SampleInfo* track) {
    if (track) DropKeptChainLists(&track->si_RawChunks);
}

// Without ids, a count of 0 makes an empty chain and -1 the default seven effects; with ids, a
// positive count makes a chain of just those. Other combinations return before the old chain is
// touched.
void CreateTrackEffectChain(SampleInfo* track, const int32_t* ids, int32_t count) {
    if (!track) return;
    const AudioEffectPlaySettings s = SettingsFor(FindVipForSample(track));
    // The two modes without ids throw away the whole array, including elements after the first. A
    // chain from given ids replaces element 0 only.
    if (!ids && (count == 0 || count == -1)) ReleaseTrackEffectChains(track);
    CAudioEffect** slot = FirstSlot(Slots(&track->si_Rt.tr_Chains), &track->si_Rt.tr_ChainCount);
    if (!slot) return;
    CAudioEffect* made = nullptr;
    if (count == 0 && !ids) made = CreateAudioEffect(kEffectTypeChain, &s);
    else if (count == -1 && !ids) made = CreateEffectChainFromIds(kTrackIds, 7, &s);
    else if (ids && count > 0) made = CreateEffectChainFromIds(ids, count, &s);
    else return;
    // An old chain in the element goes; the one made takes its place.
    if (*slot) (*slot)->Release();
    *slot = made;
    DropKeptChainLists(&track->si_RawChunks);
    AdjustForTrack(made);
}

// Here the count is tested before ids: -1 gives the default four and 0 an empty chain, even when
// ids are passed. A positive count without ids leaves element 0 empty, since the old chain has
// gone by then.
void CreateObjectEffectChain(PlayListEntry* object, const int32_t* ids, int32_t count) {
    if (!object) return;
    const AudioEffectPlaySettings s = SettingsFor(object->ple_PI);
    CAudioEffect** slot = FirstSlot(Slots(&object->ple_Effects), &object->ple_EffectCount);
    if (!slot) return;
    if (*slot) (*slot)->Release();
    *slot = nullptr;
    if (count == -1) *slot = CreateEffectChainFromIds(kObjectIds, 4, &s);
    else if (count == 0) *slot = CreateAudioEffect(kEffectTypeChain, &s);
    else if (ids) *slot = CreateEffectChainFromIds(ids, count, &s);
    DropKeptChainLists(&object->ple_RawChunks);
}

// An object without an array returns early, with its flag and file lists unchanged.
void FreeObjectEffectChain(PlayListEntry* object) {
    if (!object || !object->ple_Effects) return;
    ReleaseEffectChainArray(Slots(&object->ple_Effects), &object->ple_EffectCount);
    object->ple_Flags &= ~kObjectHasEffects;
    DropKeptChainLists(&object->ple_RawChunks);
}

// True tells that the array holds at least one effect, not that an edit copy was made: elements
// already being edited, or whose copy failed, count as well.
bool BeginChainEdits(void** chains, int32_t count) {
    bool any = false;
    for (int32_t i = 0; chains && i < count; ++i) {
        auto** slot = reinterpret_cast<CAudioEffect**>(&chains[i]);
        if (!*slot) continue;
        any = true;
        if ((*slot)->IsEditCopy()) continue;  // already being edited: that edit goes on
        // Clearing the modified mark on the fresh copy makes the later tests in EndChainEdits and
        // ChainEditsModified see only changes made during this edit.
        if (CAudioEffect* copy = (*slot)->BeginEditInSlot(slot, false)) copy->TestModified(true, true);
    }
    return any;
}

// commitAll wins without testing for changes. With commitAll 0 and commitIfModified 1, a changed
// copy is committed and an unchanged one reverted; with both 0, every edit copy is reverted.
// Elements that are not edit copies are skipped.
void EndChainEdits(void** chains, int32_t count, int32_t commitAll, int32_t commitIfModified, int32_t clearModified) {
    for (int32_t i = 0; chains && i < count; ++i) {
        auto** slot = reinterpret_cast<CAudioEffect**>(&chains[i]);
        CAudioEffect* e = *slot;
        if (!e || !e->IsEditCopy()) continue;
        if (commitAll || (commitIfModified && e->TestModified(clearModified != 0, true))) e->CommitEdit();
        else e->RevertEdit(slot);
    }
}

// Tests without clearing the mark, so asking does not change what EndChainEdits decides later.
bool ChainEditsModified(void** chains, int32_t count) {
    for (int32_t i = 0; chains && i < count; ++i)
        if (auto* e = static_cast<CAudioEffect*>(chains[i]); e && e->IsEditCopy() && e->TestModified(false, true))
            return true;
    return false;
}

// Empty elements stay empty at the same index. One failed duplicate releases the whole copy, so
// the result is complete or null; null also stands for an array with nothing to copy.
CAudioEffect** DuplicateEffectArray(CAudioEffect* const* effects, int32_t count, uint32_t flags) {
    if (!effects || count <= 0) return nullptr;
    CAudioEffect** copy = AllocEffectChainArray(count);
    if (!copy) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (!effects[i]) continue;
        copy[i] = effects[i]->Duplicate(flags);
        if (!copy[i]) {
            int32_t n = count;
            ReleaseEffectChainArray(&copy, &n);
            return nullptr;
        }
    }
    return copy;
}

// --- bypass

int32_t BypassAllEffects(ProjektInfo* pi) {
    if (!pi) return 0;
    ForEachProjectChainArray(pi, [](void** chains, int32_t count) {
        ForEachEffect(chains, count, [](CAudioEffect* e) {
            // Type 149 keeps running, as does an effect that may not be disabled, such as
            // CKorMasterVolumeFX, whose attributes 0x303 contain 0x200.
            if (e->GetTypeId() == kResampleType || e->TestAttributes(kAttrNeverDisabled)) return;
            e->SetEnabled(false, true, true);
        });
    });
    return 0;
}

// Gives callers the walk used by bypass and restore through a plain function pointer, with context
// passed on unchanged.
void ForEachProjectEffect(ProjektInfo* pi, void (*fn)(CAudioEffect*, void*), void* context) {
    if (!pi || !fn) return;
    ForEachProjectChainArray(pi, [&](void** chains, int32_t count) {
        ForEachEffect(chains, count, [&](CAudioEffect* e) { fn(e, context); });
    });
}

int32_t RestoreAllEffects(ProjektInfo* pi) {
    if (!pi) return 0;
    ForEachProjectChainArray(pi, [](void** chains, int32_t count) {
        ForEachEffect(chains, count, [](CAudioEffect* e) {
            // Type 149 is left out here as well because BypassAllEffects did not touch it.
            if (e->GetTypeId() != kResampleType) e->RestoreEnabled();
        });
    });
    return 0;
}

namespace {

// Looks at the flag of the array element itself, not at the effects inside it.
void StopLocalChains(void** chains, int32_t count) {
    for (int32_t i = 0; chains && i < count; ++i) {
        auto* c = static_cast<CAudioEffect*>(chains[i]);
        if (c && c->TestFlags(EFFECT_LOCAL_PLAYING)) c->LocalPlayStop();
    }
}

}  // namespace

void StopObjectEffectPlayback(ProjektInfo* pi) {
    if (!pi) return;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            PlayListEntry* ple = FromNode<PlayListEntry>(o);
            StopLocalChains(ple->ple_Effects, ple->ple_EffectCount);
        }
}

// Adds the current master section to what StopObjectEffectPlayback does. The arrays of the tracks
// themselves are stopped by neither function.
void StopLocalEffectPlayback(ProjektInfo* pi) {
    if (!pi) return;
    if (MasterSection* ms = svc::mixer::CurrentMasterSection(pi)) StopLocalChains(ms->ms_Chains, ms->ms_ChainCount);
    StopObjectEffectPlayback(pi);
}

void EnableMasterPlaceholders(ProjektInfo* pi) {
    int32_t* count = nullptr;
    CAudioEffect*** chains = GetMasterFxChainSlots(pi, &count, 0);
    if (!chains) return;
    ForEachEffect(reinterpret_cast<void**>(*chains), *count, [](CAudioEffect* e) {
        if (!IsMasterPlaceholderType(e->GetTypeId())) return;
        e->SetEnabled(true, true, false);
        e->SetPaused(false, true, false);
    });
}

// --- the older master blocks

void* FindMasterEffect(ProjektInfo* pi, int32_t type) {
    int32_t* count = nullptr;
    CAudioEffect*** chains = GetMasterFxChainSlots(pi, &count, 0);
    if (!chains || !*chains || *count <= 0 || !(*chains)[0]) return nullptr;
    CAudioEffect* chain = (*chains)[0];
    if (!chain->LockSubEffects()) return nullptr;
    CAudioEffect* e = chain->FindFirstEffect(type, 0);
    chain->UnlockSubEffects();
    return e;
}

void SetEffectParameterValue(void* effect, int32_t id, double value) {
    if (effect) static_cast<CAudioEffect*>(effect)->SetParameterValue(id, float(value), true, true);
}

void SetEffectParameterBuffer(void* effect, int32_t id, const float* values, int32_t count) {
    if (!effect || !values || count <= 0) return;
    auto* e = static_cast<CAudioEffect*>(effect);
    if (CAudioParameterBuffer* b = e->FindParameterBuffer(id)) {
        const int32_t bytes = count * int32_t(sizeof(float));
        // The last argument is true when the sizes differ: 10 values make 40 bytes, which differs
        // from a buffer of 32.
        b->WriteData(values, bytes, 0, 1, bytes != b->GetByteSize());
        b->Release();
        // The values went straight into the buffer, so the effect has to be told separately.
        e->OnParameterChanged(id);
    }
}

void SetMasterEffectStates(ProjektInfo* pi, void* effect, int32_t type) {
    MasterSection* ms = svc::mixer::CurrentMasterSection(pi);
    if (!ms || !effect) return;
    // The older master kept one on bit per processor and one bypass bit for all of them.
    uint32_t on = 0;
    // Types 201 and 202 share one bit, and a type without a bit counts as on. For type 234, flags
    // of 0x00100020 give an effect that is enabled and paused.
    switch (type) {
    case 201:
    case 202: on = 0x00040000; break;
    case 234: on = 0x00100000; break;
    case 235: on = 0x00080000; break;
    default: on = 0; break;
    }
    auto* e = static_cast<CAudioEffect*>(effect);
    e->SetEnabled(on == 0 || (ms->ms_Flags & on) != 0, true, false);
    e->SetPaused((ms->ms_Flags & 0x20) != 0, true, false);
}

// --- project files

int32_t SaveOwnerEffectChains(void** chains, int32_t count, const uint8_t* kept, int32_t keptBytes,
                              void (*write)(void* context, const void* data, int32_t bytes), void* context) {
    std::vector<uint8_t> out;
    const int32_t r = SaveEffectChainList(reinterpret_cast<CAudioEffect* const*>(chains), count, kept, keptBytes, &out);
    if (r != 1) return r;
    if (out.size() >= size_t(kMaxRawChunkBytes)) return -1;
    if (write) write(context, out.data(), int32_t(out.size()));
    return 1;
}

int32_t LoadOwnerEffectChains(const uint8_t* data, int32_t bytes, void*** chains, int32_t* count) {
    return LoadEffectChainList(data, bytes, Slots(chains), count);
}

void ReleaseOwnerEffectChains(void*** chains, int32_t* count) { ReleaseEffectChainArray(Slots(chains), count); }

void CopyObjectEffectChains(PlayListEntry* from, PlayListEntry* to) {
    if (!from || !to) return;
    // The old pointer is dropped without a release, so the target must not own an array. If it
    // held the source's pointer, clearing it keeps the two objects from sharing chains, even when
    // the duplication below fails.
    to->ple_Effects = nullptr;
    to->ple_EffectCount = 0;
    if (!from->ple_Effects || from->ple_EffectCount <= 0) return;
    CAudioEffect** copy =
        DuplicateEffectArray(reinterpret_cast<CAudioEffect* const*>(from->ple_Effects), from->ple_EffectCount, 0x4);
    if (!copy) return;
    to->ple_Effects = reinterpret_cast<void**>(copy);
    to->ple_EffectCount = from->ple_EffectCount;
}

// Copies one element. An empty source element empties the target's and still counts as success,
// while a failed duplicate leaves the target unchanged.
bool CopyObjectEffectChainAt(PlayListEntry* from, PlayListEntry* to, int32_t index) {
    if (!from || !to || from == to || index < 0 || !from->ple_Effects || index >= from->ple_EffectCount) return false;
    auto* source = static_cast<CAudioEffect*>(from->ple_Effects[index]);
    CAudioEffect* copy = source ? source->Duplicate(0x4) : nullptr;
    if (source && !copy) return false;
    if (!to->ple_Effects || to->ple_EffectCount <= index) {
        // With 4 source elements, 1 in the target and index 2, the new array has 4: the old chain
        // moves to element 0, the others start empty, and element 2 is filled further down.
        const int32_t n = std::max(from->ple_EffectCount, index + 1);
        CAudioEffect** grown = AllocEffectChainArray(n);
        if (!grown) {
            if (copy) copy->Release();
            return false;
        }
        const int32_t had = to->ple_Effects ? to->ple_EffectCount : 0;
        for (int32_t i = 0; i < had; ++i) grown[i] = static_cast<CAudioEffect*>(to->ple_Effects[i]);
        // The render reads the array and its chains under the play lock.
        PlayLockGuard lock(1);
        void** old = to->ple_Effects;
        to->ple_Effects = reinterpret_cast<void**>(grown);
        to->ple_EffectCount = n;
        // Frees only the old array, since its chains now belong to the new one. The size has to
        // match the allocation.
        if (old) FreeEffectMemory(old, int32_t(sizeof(CAudioEffect*)) * (had > 0 ? had : 1));
    }
    CAudioEffect* replaced = nullptr;
    {
        PlayLockGuard lock(1);
        auto** slot = reinterpret_cast<CAudioEffect**>(&to->ple_Effects[index]);
        replaced = *slot;
        *slot = copy;
    }
    // Released after the guard's scope has ended, so the play lock is not held while the old chain
    // goes.
    if (replaced) replaced->Release();
    DropKeptChainLists(&to->ple_RawChunks);
    return true;
}

void CopyTrackEffectChains(SampleInfo* from, SampleInfo* to) {
    if (!from || !to || from == to) return;
    CAudioEffect** copy = nullptr;
    if (from->si_Rt.tr_Chains && from->si_Rt.tr_ChainCount > 0) {
        // Duplicating before the target's release means that a failure leaves the target with its
        // old chains. A source without chains skips this and leaves the target empty.
        copy = DuplicateEffectArray(reinterpret_cast<CAudioEffect* const*>(from->si_Rt.tr_Chains), from->si_Rt.tr_ChainCount, 0x4);
        if (!copy) return;
    }
    ReleaseTrackEffectChains(to);
    to->si_Rt.tr_Chains = reinterpret_cast<void**>(copy);
    to->si_Rt.tr_ChainCount = copy ? from->si_Rt.tr_ChainCount : 0;
}
