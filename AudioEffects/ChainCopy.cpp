// Copying and reshaping whole chains: the deep copy, merging another chain into this one,
// keeping listed types, purging unused children, and the chain's state block.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "AudioEffects/CompoundEffChain.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"

namespace {

// The leaf effects of a chain in walk order, a forwarding part standing for its compound.
// flags 0xC0: a compound counts as one leaf (its parts share its engine).
std::vector<CAudioEffect*> Leaves(CAudioEffect* chain, uint32_t flags = 0x40) {
    std::vector<CAudioEffect*> out;
    if (!chain->LockSubEffects()) return out;
    for (CAudioEffect* e = chain->FindFirstEffect(0, flags); e; e = chain->FindNextEffect(0, flags)) {
        // Parts of one compound resolve to the same object through GetRef, so the search of out
        // keeps that compound to a single entry, at the place of its first part.
        CAudioEffect* leaf = e->GetKind() == 1 ? e->GetRef(false) : e;
        if (leaf && std::find(out.begin(), out.end(), leaf) == out.end()) out.push_back(leaf);
    }
    chain->UnlockSubEffects();
    return out;
}

// Takes a snapshot of the direct children so that callers can remove or replace them while
// looping. The pointers carry no reference of their own.
std::vector<CAudioEffect*> Children(CAudioEffChain* chain) {
    std::vector<CAudioEffect*> out;
    if (!chain->LockSubEffects()) return out;
    for (int32_t i = 0; CAudioEffect* c = chain->GetEffectAt(i); ++i) out.push_back(c);
    chain->UnlockSubEffects();
    return out;
}

// The chain (this one or a sub-chain) whose direct child `e` is.
CAudioEffChain* DirectHolder(CAudioEffChain* chain, CAudioEffect* e) {
    for (CAudioEffect* c : Children(chain)) {
        if (c == e) return chain;
        if (c->GetKind() == 2)
            if (CAudioEffChain* h = DirectHolder(static_cast<CAudioEffChain*>(c), e)) return h;
    }
    return nullptr;
}

// TestModified runs last and with clear set, so asking uses up the modified mark, but only for an
// effect that is disabled and has passed the reset test.
bool PlainUnused(CAudioEffect* e) { return !e->IsEnabled(false) && e->TestWasReset(true) && !e->TestModified(true, true); }

} // namespace

CAudioEffect* CAudioEffChain::Duplicate(uint32_t flags) {
    EffectLock lock(this);
    if (!lock.Held) return nullptr;
    CAudioEffect* copy = CAudioEffect::Duplicate(flags);
    // The base may hand back this same object, a shared reference and not a copy; filling it would
    // add the children to their own chain.
    if (!copy || copy == this) return copy;
    auto* cc = static_cast<CAudioEffChain*>(copy);
    // Children the factory gave the copy may be replaced, each once; copied ones never.
    std::vector<CAudioEffect*> made = GetKind() == 3 ? std::vector<CAudioEffect*>{} : Children(cc);
    for (CAudioEffect* c : Children(this)) {
        if (GetKind() == 3) {
            // A compound's copy already comes with its parts, so values move by index into the
            // part of the same type and the parts stay in place.
            if (CAudioEffect* t = cc->FindFirstEffect(c->GetTypeId(), 0)) {
                for (int32_t i = 0; i < c->GetParameterCount(); ++i)
                    t->SetParameterValueAt(i, c->GetParameterValueAt(i), false, false);
                t->SetOptions(c->GetOptions(), true);
            }
            continue;
        }
        CAudioEffect* d = c->Duplicate(flags | 0x4);
        if (!d) continue;
        if (d->GetTypeId() != 1) {
            // A factory-made child of the same class gives way to the copy and leaves made, so it
            // cannot be replaced again. With one such child and two source effects of its class,
            // the first copy replaces it and the second is appended below.
            auto it = std::find_if(made.begin(), made.end(),
                                   [&](CAudioEffect* m) { return GetEffectTypeClassMatch(m->GetTypeId(), d->GetTypeId()); });
            if (it != made.end()) {
                CAudioEffect* existing = *it;
                made.erase(it);
                if (cc->ReplaceEffect(existing, d, true)) continue;
            }
        }
        if (cc->AppendEffect(d) != 0) d->Release();
    }
    return copy;
}

// Pairs effects by type in walk order, so the second effect of a type takes over from the second
// one there. With types A, B, A here and A, A in the running chain, the A effects pair up in order
// and B stays without a partner.
void CAudioEffChain::TakeOverPlayState(CAudioEffect* running) {
    auto* from = dynamic_cast<CAudioEffChain*>(running);
    if (!from || from == this) return;
    const std::vector<CAudioEffect*> mine = Leaves(this, 0xC0), theirs = Leaves(from, 0xC0);
    std::vector<bool> taken(theirs.size(), false);
    for (CAudioEffect* m : mine) {
        for (size_t j = 0; j < theirs.size(); ++j) {
            if (taken[j] || theirs[j]->GetTypeId() != m->GetTypeId()) continue;
            taken[j] = true;
            // The running chain's children may have left their local init (a copy was made of
            // them) but still hold their lines until they stop playing.
            if (m->TestFlags(LOCAL_INIT_DONE) && theirs[j]->TestFlags(EFFECT_LOCAL_PLAYING))
                m->TakeOverPlayState(theirs[j]);
            break;
        }
    }
}

// Builds the merged chain inside a deep copy of the source and moves its children here at the end,
// so an early failure leaves this chain's list as it was. Flag 1 without 2 keeps this chain's
// effect where the source's is unmodified. Flag 4 leaves out effects found here alone and takes
// the source's compounds as they are. Flag 8 drops source effects that have no counterpart here.
int32_t CAudioEffChain::CopySettingsFromChain(CAudioEffect* source, uint32_t flags) {
    if (!source) return kFxBadPointer;
    if (source == this || source->GetKind() != 2) return 0;
    auto* copy = static_cast<CAudioEffChain*>(source->Duplicate(0x4));
    if (!copy) return kFxNoMemory;
    const bool keepOwnUnchanged = (flags & 1) && !(flags & 2);
    for (CAudioEffect* s : Leaves(copy)) {
        CAudioEffect* mine = FindFirstEffect(s->GetTypeId(), 0x40);
        if (mine && mine->GetKind() == 1) mine = mine->GetRef(false);
        CAudioEffChain* holder = DirectHolder(copy, s);
        if (!holder) continue;
        if (!mine) {
            if ((flags & 8) || (keepOwnUnchanged && !s->TestModified(false, true))) holder->RemoveEffect(s, true);
        } else if (mine->GetKind() == 3) {
            if (!(flags & 4)) {
                mine->CopySettingsFromChain(s, flags);
                if (!holder->ReplaceEffect(s, mine->Duplicate(0), true)) mine->Release();
            }
        } else if (keepOwnUnchanged && !s->TestModified(false, true)) {
            // Duplicate(0) gives the copy a reference of its own, which keeps mine alive through
            // RemoveAllEffects below; a failed replacement gives that reference back.
            if (!holder->ReplaceEffect(s, mine->Duplicate(0), true)) mine->Release();
        }
    }
    if (!(flags & 4)) {
        const std::vector<CAudioEffect*> own = Leaves(this);
        const EffectEditRecord* edit = source->GetEditRecord();
        const bool modified = CAudioEffect::TestModified(false, false);
        for (size_t i = 0; i < own.size(); ++i) {
            CAudioEffect* m = own[i];
            const int32_t type = m->GetTypeId();
            if (copy->FindFirstEffect(type, 0x40)) continue;
            // removed by the user in the source's open edit
            if (modified && edit && edit->Edited && edit->Edited->GetTypeId() == type) continue;
            CAudioEffect* before = nullptr;
            // The next own effect whose type the copy also has marks the place. With A, B, C here
            // and A, C in the copy, B goes in before C.
            for (size_t j = i + 1; j < own.size() && !before; ++j) before = copy->FindFirstEffect(own[j]->GetTypeId(), 0x40);
            if (before && before->GetKind() == 1) before = before->GetRef(false);
            CAudioEffChain* holder = before ? DirectHolder(copy, before) : copy;
            if (!holder) holder = copy;
            CAudioEffect* ref = m->Duplicate(0);
            if (holder->InsertEffect(ref, before, false) != 0) ref->Release();
        }
    }
    RemoveAllEffects();
    for (CAudioEffect* c : Children(copy)) {
        CAudioEffect* ref = c->Duplicate(0);
        if (AppendEffect(ref) != 0) ref->Release();
    }
    copy->Release();
    return 0;
}

// Drops what is not listed and returns how many direct children went; removals inside nested
// chains are not in the number. A null or empty list changes nothing.
int32_t CAudioEffChain::KeepEffectsOfTypes(const int32_t* ids, int32_t count) {
    if (!ids || count <= 0) return 0;
    CAudioEffect* scratch = CreateAudioEffect(kEffectTypeChain, nullptr);
    if (!scratch) return 0;
    auto* sc = static_cast<CAudioEffChain*>(scratch);
    // Containers are matched exactly and plain effects by class, so one class id in ids keeps the
    // plain effects that belong to it.
    auto listed = [&](int32_t type, bool exact) {
        for (int32_t i = 0; i < count; ++i)
            if (exact ? ids[i] == type : GetEffectTypeClassMatch(type, ids[i])) return true;
        return false;
    };
    std::vector<CAudioEffect*> drop;
    for (CAudioEffect* c : Children(this)) {
        const int32_t kind = c->GetKind(), type = c->GetTypeId();
        if (kind == 0) {
            CAudioEffect* test = CreateAudioEffect(type, nullptr);
            const bool makeable = test != nullptr;
            if (test) test->Release();
            if (!makeable || !listed(type, false)) drop.push_back(c);
        } else if (kind == 2) {
            // A chain listed by its own type stays whole. Any other is filtered by the same list
            // and goes only if nothing is left in it.
            if (!listed(type, true)) {
                auto* sub = static_cast<CAudioEffChain*>(c);
                sub->KeepEffectsOfTypes(ids, count);
                if (sub->GetEffectCount() == 0) drop.push_back(c);
            }
        } else if (kind == 3) {
            if (!listed(type, true)) drop.push_back(c);
        } else {
            drop.push_back(c);
        }
    }
    // Removal waits until the walk is over. RemoveEffect with false passes the chain's reference
    // on to the scratch chain, or it is released here if the scratch chain refuses it.
    for (CAudioEffect* c : drop)
        if (RemoveEffect(c, false) == 0 && sc->AppendEffect(c) != 0) c->Release();
    const int32_t n = sc->GetEffectCount();
    scratch->Release();
    return n;
}

int32_t CAudioEffChain::PurgeUnusedEffects() {
    CAudioEffect* scratch = CreateAudioEffect(kEffectTypeChain, nullptr);
    if (!scratch) return -1;
    auto* sc = static_cast<CAudioEffChain*>(scratch);
    std::vector<CAudioEffect*> drop;
    for (CAudioEffect* c : Children(this)) {
        const int32_t kind = c->GetKind();
        if (kind == 0) {
            if (PlainUnused(c)) drop.push_back(c);
        } else if (kind == 2) {
            auto* sub = static_cast<CAudioEffChain*>(c);
            sub->PurgeUnusedEffects();
            if (sub->GetEffectCount() == 0) drop.push_back(c);
        } else if (kind == 3) {
            bool all = true;
            // PlainUnused stands before the && so that it runs for every part, even after one has
            // failed; the compound goes only when all its parts are unused.
            for (CAudioEffect* s : Children(static_cast<CAudioEffChain*>(c))) all = PlainUnused(s) && all;
            if (all) drop.push_back(c);
        } else {
            drop.push_back(c);
        }
    }
    for (CAudioEffect* c : drop)
        if (RemoveEffect(c, false) == 0 && sc->AppendEffect(c) != 0) c->Release();
    scratch->Release();
    return GetEffectCount();
}

// The block is a header of five words (total, type, options, child count, sum of child words),
// then for each child its index and its own block. Two children of 5 and 7 words give 2 + 5 + 12 =
// 19 words, with 12 in word 4. The chain owns the block, so the pointer holds only until the block
// is freed or built again.
int32_t* CAudioEffChain::GetStateBlock(int32_t* words) {
    if (!words) return nullptr;
    const std::vector<CAudioEffect*> kids = Children(this);
    std::vector<std::pair<int32_t*, int32_t>> blocks;
    int64_t sum = 0;
    bool ok = true;
    for (CAudioEffect* c : kids) {
        int32_t w = 0;
        int32_t* b = c->GetStateBlock(&w);
        if (!b || w < 1) {
            ok = false;
            break;
        }
        blocks.emplace_back(b, w);
        sum += w;
    }
    int32_t* result = nullptr;
    const int64_t total = int64_t(kids.size()) + 5 + sum;
    if (ok && total < INT32_MAX / 4) {
        FreeStateBlock();
        m_StateBlock = new (std::nothrow) int32_t[size_t(total)];
        if (m_StateBlock) {
            m_StateBlockWords = int32_t(total);
            int32_t* b = m_StateBlock;
            b[0] = int32_t(total);
            b[1] = GetTypeId();
            b[2] = m_Options;
            b[3] = int32_t(kids.size());
            b[4] = int32_t(sum);
            int32_t p = 5;
            for (size_t i = 0; i < blocks.size(); ++i) {
                b[p++] = int32_t(i);
                std::memcpy(b + p, blocks[i].first, size_t(blocks[i].second) * 4);
                p += blocks[i].second;
            }
            result = m_StateBlock;
            *words = int32_t(total);
        }
    }
    for (CAudioEffect* c : kids) c->FreeStateBlock();
    return result;
}

int32_t CAudioEffChain::SetStateBlock(const int32_t* b, int32_t rule) {
    if (!b) return kFxBadPointer;
    const int32_t N = b[0];
    if (N < 5 || b[1] != GetTypeId()) return kFxNoMemory;
    SetOptions(uint16_t(b[2]), true);
    const int32_t n = b[3];
    if (n <= 0) return n == 0 ? 0 : kFxNoMemory;
    // Entries are read within N only: what word 4 counts differs between writers.
    int64_t p = 5;
    int32_t last = 0, handled = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (p >= N || last != 0) break;
        // An entry is an index word followed by a child block, whose word 0 is its length and word
        // 1 its type. The first entry has its index at 5, length at 6 and type at 7; with a length
        // of 8 the next one starts at 14.
        if (p + 2 >= N) return kFxNoMemory;
        const int32_t L = b[p + 1];
        if (L < 5 || p + 1 + L > N) return kFxNoMemory;
        const int32_t type = b[p + 2];
        // A compound restores into the parts it already has; a plain chain creates each child and
        // appends it after the ones present.
        CAudioEffect* child = GetKind() == 3 ? FindFirstEffect(type, 0x40) : CreateAudioEffect(type, nullptr);
        if (!child) return kFxNoMemory;
        last = child->SetStateBlock(b + p + 1, rule);
        if (GetKind() != 3) {
            if (last != 0 || AppendEffect(child) != 0) child->Release();
        }
        p += 1 + L;
        ++handled;
    }
    // Stopping early hides the child's own code: with three entries, a failure in the second gives
    // kFxNoMemory, while one in the third returns the child's result.
    return handled < n ? kFxNoMemory : last;
}

// ---------------------------------------------------------------- compounds

CAudioEffect* CCompoundEffChain::FindFirstEffect(int32_t t, uint32_t flags) {
    // With 0x80 the parts answer as one: a match in any of them returns the compound itself.
    CAudioEffect* found = CAudioEffChain::FindFirstEffect(t, flags);
    return found && (flags & 0x80) ? this : found;
}

CAudioEffect* CCompoundEffChain::FindNextEffect(int32_t t, uint32_t flags) {
    // counted once in a walk with flag 0x80
    return flags & 0x80 ? nullptr : CAudioEffChain::FindNextEffect(t, flags);
}

// Copies part by part from the source's effect of the same type. Flag 2 takes all settings, flag 1
// those of modified source effects, and with neither nothing changes.
int32_t CCompoundEffChain::CopySettingsFromChain(CAudioEffect* source, uint32_t flags) {
    if (!source) return kFxBadPointer;
    if (source == this) return 0;
    if (!LockSubEffects()) return kFxWrongState;
    if (!source->LockSubEffects()) {
        UnlockSubEffects();
        return kFxWrongState;
    }
    for (CAudioEffect* s : Children(this)) {
        CAudioEffect* se = source->FindFirstEffect(s->GetTypeId(), 0x48);
        if (se && ((flags & 2) || ((flags & 1) && se->TestModified(false, true)))) s->CopySettingsFromChain(se, flags);
    }
    source->UnlockSubEffects();
    UnlockSubEffects();
    return 0;
}
