/*
 * Holds an ordered list of child effects and runs them as one effect: it edits the list, starts
 * and stops the children and passes audio through them. PullBlock normally asks the last child,
 * whose input request comes back through ChainSourceCallback to PullBefore, and so on until the
 * first child reads the chain's input. Where the children can share one buffer, RunInPlace and
 * RenderUnlocked read the input once and work forwards. List walks move a cursor kept in
 * m_Children, which LockSubEffects saves and UnlockSubEffects restores. Edits of the list rebuild
 * or drop m_Run, the child list RenderUnlocked depends on.
 */
#include "AudioEffects/EffChain.h"

#include <algorithm>
#include <new>
#include <cmath>
#include <vector>

#include "AudioEffects/AsyncAudioBuffer.h"
#include "AudioEffects/CompoundEffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "core/FastMem.h"

namespace {
// Tells whether a child of the given kind may serve as the insertion reference. A part (kind 1)
// can do so only within a compound, and a nested chain (kind 2) falls to the default and is
// refused.
bool Fits(int32_t chainKind, int32_t insertedKind, int32_t childKind) {
    switch (childKind) {
    case 0: return chainKind == 2 || insertedKind == 3;
    case 3: return insertedKind == 0 || insertedKind == 2;
    case 1: return chainKind == 3;
    default: return false;
    }
}
} // namespace

CAudioEffChain::CAudioEffChain() : CAudioEffect(0, kAttrRender | kAttrInPlace) {}

CAudioEffChain::~CAudioEffChain() {
    delete m_Run;
    FreeScratch();
}

// Makes the flat child list that RenderUnlocked walks. A child that is not plain or lacks an
// attribute, more than kInPlaceChildren of them, or an empty chain leaves m_Run null, and
// rendering then takes the ordinary way.
void CAudioEffChain::RebuildRun() {
    delete m_Run;
    __atomic_store_n(&m_Run, nullptr, __ATOMIC_RELEASE);
    // Gathered first: a chain with a child that cannot take a block in place makes no run.
    InPlaceRun gathered{};
    constexpr uint16_t kNeeds = kAttrRender | kAttrInPlace;
    MRListWalk walk(m_Children);
    for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) {
        if (gathered.Count == kInPlaceChildren || c->GetKind() != 0 || (c->m_Attributes & kNeeds) != kNeeds) return;
        gathered.Children[gathered.Count++] = c;
    }
    if (gathered.Count == 0) return;
    auto* run = new (std::nothrow) InPlaceRun(gathered);
    if (!run) return;
    // Release order pairs with the acquire loads in RenderUnlocked: a thread that sees the pointer
    // also sees the filled list.
    __atomic_store_n(&m_Run, run, __ATOMIC_RELEASE);
}

// Takes the lock and saves the list cursor, so a nested walk does not lose the place of an outer
// one. A false result saved nothing and must not be followed by UnlockSubEffects.
bool CAudioEffChain::LockSubEffects() {
    if (!Lock(0, false)) return false;
    m_Children.PushCursor();
    return true;
}

void CAudioEffChain::UnlockSubEffects() {
    m_Children.PopCursor();
    Unlock(0);
}

// True when audio is drawn from the last child backwards, in which case the children need
// BindChainSource before they start. Plain pull mode counts only if the chain itself has a fill
// function.
bool CAudioEffChain::Pulls() {
    const uint32_t mode = m_PlaySettings.Flags & 0xF0;
    return mode == kPlayOutputFifo || mode == kPlayAsyncFifo ||
           (mode == kPlayPull && TestFlags(EFFECT_HAS_ASYNCH_FILL_FUNC));
}

// ---------------------------------------------------------------- search

CAudioEffect* CAudioEffChain::Search(int32_t t, uint32_t flags, bool first) {
    EffectLock lock(this);
    if (!lock.Held) return nullptr;
    // The list's cursor is the state between a first and a next call, so other walks of the list
    // between the two must save and restore it, or the search loses its place.
    m_Children.Enter();
    CAudioEffect* c;
    if (first) {
        c = m_Children.First();
    } else {
        c = m_Children.Cursor();
        // The last match may have come from inside this child, so the search goes on in there
        // before it moves to the next one. Types 4 and 1 skip this.
        if (c && (c->GetKind() == 2 || c->GetKind() == 3) && t != 4 && t != 1) {
            if (CAudioEffect* inner = c->FindNextEffect(t, flags)) {
                m_Children.Leave();
                return inner;
            }
        }
        c = m_Children.Next();
    }
    CAudioEffect* found = nullptr;
    // Next is not called once something is found, which leaves the cursor on the child that gave
    // it; the following call resumes from there.
    for (; c && !found; c = found ? c : m_Children.Next()) {
        if (t == 4) {
            found = c;
            break;
        }
        // With 0x10 the child itself is compared by class. Otherwise an exact type wins, and
        // failing that the child is asked, which is how effects in nested chains are reached.
        CAudioEffect* cand;
        if (flags & 0x10)
            cand = GetEffectTypeClassMatch(c->GetTypeId(), t) ? c : nullptr;
        else
            cand = c->GetTypeId() == t ? c : c->FindFirstEffect(t, flags);
        if (cand && (flags & 0x8) && cand->TestAttributes(kAttrInactiveInCompound)) cand = nullptr;
        if (cand && (flags & 0x20) && !cand->NeedsProcessing()) cand = nullptr;
        found = cand;
    }
    m_Children.Leave();
    return found;
}

CAudioEffect* CAudioEffChain::FindFirstEffect(int32_t t, uint32_t flags) { return Search(t, flags, true); }
CAudioEffect* CAudioEffChain::FindNextEffect(int32_t t, uint32_t flags) { return Search(t, flags, false); }

bool CAudioEffChain::HoldsEffect(CAudioEffect* e) {
    if (!LockSubEffects()) return false;
    bool found = false;
    for (CAudioEffect* x = FindFirstEffect(e->GetTypeId(), 0x40); x && !found; x = FindNextEffect(e->GetTypeId(), 0x40))
        found = x == e;
    UnlockSubEffects();
    return found;
}

// ---------------------------------------------------------------- editing the list

int32_t CAudioEffChain::DeriveChildPlaySettings(AudioEffectPlaySettings* out, const AudioEffectPlaySettings* given) {
    if (!out) return kFxBadRange;
    *out = *given;
    out->Flags &= ~0xEu;
    // The FIFO stays with the chain as a whole, so its children get pull mode in its place. FIFO
    // together with the pull or in-place flag is refused.
    if (out->Flags & (kPlayOutputFifo | kPlayAsyncFifo)) {
        if (out->Flags & (kPlayPull | kPlayInPlace)) return kFxBadPlayMode;
        out->Flags = (out->Flags & ~(kPlayOutputFifo | kPlayAsyncFifo)) | kPlayPull;
    }
    return 0;
}

// After this the child's requests for input reach ChainSourceCallback, which accepts records of
// kind 5 and reads the chain and child from the pair; the two sides must change together.
void CAudioEffChain::BindChainSource(CAudioEffect* child) {
    ChainSourcePair pair{this, child};
    EffectSourceRecord rec{5, &pair, int32_t(sizeof pair), 0, nullptr};
    child->SetSource(&rec, 0, ChainSourceCallback);
}

int32_t CAudioEffChain::InsertEffectOfType(int32_t typeId, CAudioEffect* reference, bool after) {
    CAudioEffect* e = CreateAudioEffect(typeId, nullptr);
    if (!e) return kFxNoMemory;
    const int32_t r = InsertEffect(e, reference, after);
    if (r != 0) e->Release();
    return r;
}

// Places e next to the reference, or at the end or the front when there is none to stand beside.
// On 0 the chain owns the reference passed in; on failure it stays with the caller, and a moved
// child returns to its old place.
int32_t CAudioEffChain::InsertEffect(CAudioEffect* e, CAudioEffect* reference, bool after) {
    if (!e) return kFxNoMemory;
    CAudioEffect* ref = nullptr;
    if (reference) ref = reference->GetKind() == 1 ? reference->GetRef(true) : reference->Duplicate(0);
    struct RefHold {
        CAudioEffect* r;
        ~RefHold() {
            if (r) r->Release();
        }
    } hold{ref};
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    // Runs on every return from here on. Declared after the lock, it is destroyed before it, so
    // the run is rebuilt while the chain is still locked.
    struct Rebuild {
        CAudioEffChain* c;
        ~Rebuild() { c->RebuildRun(); }
    } rebuild{this};
    const int32_t chainIn = m_InputType, chainOut = m_OutputType;
    if (TestFlags(LOCAL_INIT_DONE)) LocalExit();
    MRListWalk walk(m_Children);
    // A child that is inserted again moves; it keeps its old place until the move succeeds.
    void* oldPrev = nullptr;
    // oldPrev stays null when e stood first, and InsertAfter with null puts it back at the front.
    const bool moved = m_Children.PrevData(e, &oldPrev);
    if (moved) m_Children.Remove(e);
    auto putBack = [&] {
        m_Children.Remove(e);
        if (moved) m_Children.InsertAfter(e, static_cast<CAudioEffect*>(oldPrev));
    };
    const int32_t k = GetKind(), ek = e->GetKind();
    int32_t inType = chainIn;
    CAudioEffect* refFound = nullptr;
    int32_t compoundResult = 0;
    if (ref) {
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) {
            if (after) inType = c->m_OutputType;
            if (c == ref && Fits(k, ek, c->GetKind())) {
                refFound = c;
                break;
            }
            // A part is offered to the compounds in turn, with the same reference, and the first
            // to take it ends the search. A refusal is kept in compoundResult and, if negative,
            // fails the call further down.
            if (ek == 1 && c->GetKind() == 3) {
                const int32_t rr = static_cast<CAudioEffChain*>(c)->InsertEffect(e, ref, after);
                if (rr == 0) {
                    if (moved) e->Release();
                    SetFlags(EFFECT_MODIFIED);
                    return 0;
                }
                compoundResult = rr;
            }
        }
    }
    const bool nextToRef = refFound && (((ek == 0 || ek == 2) && k == 2) || (ek == 1 && k == 3));
    bool placed;
    if (nextToRef) {
        void* before = nullptr;
        m_Children.PrevData(refFound, &before);
        // To stand before the reference is to stand after its predecessor; a null predecessor
        // means the front.
        placed = m_Children.InsertAfter(e, after ? refFound : static_cast<CAudioEffect*>(before));
    } else {
        placed = after ? m_Children.Append(e) : m_Children.InsertAfter(e, nullptr);
    }
    if (!placed) {
        if (moved) m_Children.InsertAfter(e, static_cast<CAudioEffect*>(oldPrev));
        return kFxNoMemory;
    }
    // The tracked type is kept just for an insertion after a reference. If that reference was not
    // found, the walk ended with the last child's output, which suits the append above.
    if (!(after && ref)) inType = chainIn;
    int32_t outType = chainOut;
    {
        void* prev = nullptr;
        bool seen = false;
        // The new child must deliver what its successor takes in; as the last one it delivers the
        // chain's output type.
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) {
            if (seen) {
                outType = c->m_InputType;
                break;
            }
            seen = c == e;
        }
        (void)prev;
    }
    if (compoundResult < 0) {
        putBack();
        return compoundResult;
    }
    int32_t r = 0;
    // A chain that is already playing brings the new child to the same state: global start, then
    // formats and source, then local start. Parts are left out, as they run on their compound's
    // engine.
    if (ek != 1) {
        AudioEffectPlaySettings derived;
        if (DeriveChildPlaySettings(&derived, &m_PlaySettings) == 0) {
            const bool wasGlobal = e->TestFlags(EFFECT_GLOBAL_PLAYING);
            if (TestFlags(EFFECT_GLOBAL_PLAYING)) e->GlobalPlayStart(&derived);
            if (TestFlags(EFFECT_LOCAL_PLAYING)) {
                e->SetFormat(4, inType);
                e->SetFormat(5, outType);
                if ((e->m_PlaySettings.Flags & 0xF0) == kPlayPull && Pulls()) BindChainSource(e);
                r = e->LocalPlayStart();
            }
            // Undoes the start before the list is restored. A child that was already playing, or
            // was merely moved, keeps its global state.
            if (r < 0) {
                if (!wasGlobal && !moved) e->GlobalPlayStop();
                putBack();
                return r;
            }
        }
    }
    if (moved) e->Release();  // the chain now holds the reference passed in
    SetFlags(EFFECT_MODIFIED);
    return r < 0 ? r : 0;
}

// Takes out direct children only. With release false the chain's reference passes to the caller,
// who must release it or hand it to another chain.
int32_t CAudioEffChain::RemoveEffect(CAudioEffect* e, bool release) {
    if (!e) return kFxBadRange;
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    MRListWalk walk(m_Children);
    if (!m_Children.Has(e)) return kFxNotInChain;
    if (TestFlags(LOCAL_INIT_DONE)) LocalExit();
    if (TestFlags(GLOBAL_INIT_DONE)) GlobalExit();
    m_Children.Remove(e);
    RebuildRun();
    if (release) e->Release();
    SetFlags(EFFECT_MODIFIED);
    return 0;
}

int32_t CAudioEffChain::RemoveAllEffects() {
    EffectLock lock(this, false);
    delete m_Run;
    __atomic_store_n(&m_Run, nullptr, __ATOMIC_RELEASE);
    if (TestFlags(LOCAL_INIT_DONE)) LocalExit();
    if (TestFlags(GLOBAL_INIT_DONE)) GlobalExit();
    m_Children.Enter();
    while (CAudioEffect* c = m_Children.First()) {
        m_Children.Remove(c);
        c->Release();
    }
    m_Children.Leave();
    SetFlags(EFFECT_MODIFIED);
    return 0;
}

// Returns the new effect on success. The result is null when the old one is neither a direct child
// nor inside a nested chain of kind 2, and the caller then still owns the new one. Compounds are
// not searched.
CAudioEffect* CAudioEffChain::ReplaceEffect(CAudioEffect* old, CAudioEffect* with, bool releaseOld) {
    if (!old || !with) return nullptr;
    EffectLock lock(this);
    if (!lock.Held) return nullptr;
    MRListWalk walk(m_Children);
    if (TestFlags(LOCAL_INIT_DONE)) LocalExit();
    CAudioEffect* result = nullptr;
    bool direct = false;
    for (CAudioEffect* c = m_Children.First(); c && !result && !direct; c = m_Children.Next()) {
        if (c == old)
            direct = true;
        else if (c->GetKind() == 2 && static_cast<CAudioEffChain*>(c)->HoldsEffect(old))
            result = static_cast<CAudioEffChain*>(c)->ReplaceEffect(old, with, releaseOld);
    }
    if (direct) {
        result = with;
        // Derived like an inserted child's, so that a child of a FIFO chain still pulls.
        AudioEffectPlaySettings derived;
        if (TestFlags(EFFECT_GLOBAL_PLAYING) && with->GetKind() != 1 &&
            DeriveChildPlaySettings(&derived, &m_PlaySettings) == 0)
            with->GlobalPlayStart(&derived);
        m_Children.ReplaceData(old, with);
        RebuildRun();
        if (TestFlags(EFFECT_LOCAL_PLAYING)) {
            // A zero type in the old child gives nothing to go by, so the chain's own type is
            // used.
            with->SetFormat(4, old->m_InputType ? old->m_InputType : m_InputType);
            with->SetFormat(5, old->m_OutputType ? old->m_OutputType : m_OutputType);
            if ((with->m_PlaySettings.Flags & 0xF0) == kPlayPull && Pulls()) BindChainSource(with);
            with->LocalPlayStart();
        }
        // With releaseOld false the old effect is not stopped here, which suits SwapEffects
        // because it puts the same effect back in.
        if (releaseOld) {
            if (old->TestFlags(EFFECT_LOCAL_PLAYING)) old->LocalPlayStop();
            old->Release();
        }
    }
    SetFlags(EFFECT_MODIFIED);
    return result;
}

CAudioEffect* CAudioEffChain::ReplaceEffectWithType(CAudioEffect* old, int32_t typeId, bool releaseOld) {
    if (!old) return nullptr;
    CAudioEffect* e = CreateAudioEffect(typeId, nullptr);
    if (!e) return nullptr;
    CAudioEffect* r = ReplaceEffect(old, e, releaseOld);
    if (!r) e->Release();
    return r;
}

CAudioEffect* CAudioEffChain::ReplaceEffectAt(int32_t index, int32_t typeId, bool releaseOld) {
    CAudioEffect* old = m_Children.At(index);
    return old ? ReplaceEffectWithType(old, typeId, releaseOld) : nullptr;
}

// Works on direct children of kind 0 or 3. Both effects are held by reference for the whole call,
// because one of them is out of the list between the two replacements.
int32_t CAudioEffChain::SwapEffects(CAudioEffect* a, CAudioEffect* b) {
    if (!a || !b) return kFxNoMemory;
    if (GetKind() == 3) return kFxUnsupported;
    a = a->GetKind() == 1 ? a->GetRef(true) : a->Duplicate(0);
    b = b->GetKind() == 1 ? b->GetRef(true) : b->Duplicate(0);
    int32_t r = kFxNoMemory;
    EffectLock lock(this);
    if (lock.Held && a && b) {
        CAudioEffect *first = nullptr, *second = nullptr;
        {
            MRListWalk walk(m_Children);
            // first is whichever stands earlier, whatever the argument order. If a and b are the
            // same effect, the next plain or compound child becomes its partner.
            for (CAudioEffect* c = m_Children.First(); c && !second; c = m_Children.Next()) {
                if (c->GetKind() != 0 && c->GetKind() != 3) continue;
                if (!first) {
                    if (c == a || c == b) first = c;
                } else if (a == b || c == a || c == b) {
                    second = c;
                }
            }
        }
        if (first && second) {
            if (TestFlags(LOCAL_INIT_DONE)) LocalExit();
            // The order matters: A, B turns into A, A and then into B, A. releaseOld is false, so
            // neither step drops a reference.
            const bool ok1 = ReplaceEffect(second, first, false) == first;
            const bool ok2 = ReplaceEffect(first, second, false) == second;
            r = ok1 && ok2 ? 0 : kFxNoMemory;
        }
    } else if (!lock.Held) {
        r = kFxWrongState;
    }
    if (a) a->Release();
    if (b) b->Release();
    return r;
}

// ---------------------------------------------------------------- play

void CAudioEffChain::PrepareForPlayStart(const AudioEffectPlaySettings* settings) {
    if (IsEffectAudioThread() || TestFlags(EFFECT_GLOBAL_PLAYING)) return;
    AudioEffectPlaySettings derived{};
    if (settings && DeriveChildPlaySettings(&derived, settings) != 0) return;
    // The children prepare after the lock is given back, so a long preparation does not hold up
    // other users of the chain; the references keep a child alive if it is removed meanwhile.
    std::vector<CAudioEffect*> children;  // held by reference while they prepare
    if (!LockSubEffects()) return;
    for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next())
        if (CAudioEffect* ref = c->Duplicate(0)) children.push_back(ref);
    UnlockSubEffects();
    for (CAudioEffect* c : children) {
        AudioEffectPlaySettings s = derived;
        c->PrepareForPlayStart(settings ? &s : nullptr);
        c->Release();
    }
}

int32_t CAudioEffChain::GlobalPlayStart(AudioEffectPlaySettings* settings) {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    if (!LockSubEffects()) return kFxWrongState;
    AudioEffectPlaySettings derived{};
    int32_t r = settings ? DeriveChildPlaySettings(&derived, settings) : 0;
    if (r == 0) {
        // Children start first and the chain last. The first failure ends the loop, and the
        // children marked as playing are stopped again, so the chain is not left half started.
        for (CAudioEffect* c = m_Children.First(); c && r == 0; c = m_Children.Next()) {
            // A fresh copy per child: what one child changes in its settings does not reach the
            // next.
            AudioEffectPlaySettings s = derived;
            r = c->GlobalPlayStart(settings ? &s : nullptr);
        }
        if (r == 0) r = CAudioEffect::GlobalPlayStart(settings);
        if (r != 0) {
            for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next())
                if (c->TestFlags(EFFECT_GLOBAL_PLAYING)) c->GlobalPlayStop();
            CAudioEffect::GlobalPlayStop();
        }
    }
    UnlockSubEffects();
    return r;
}

int32_t CAudioEffChain::GlobalPlayStop() {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    int32_t r = 0;
    if (LockSubEffects()) {
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next())
            if (c->TestFlags(EFFECT_GLOBAL_PLAYING)) {
                // An error here does not keep the remaining children from being stopped; the first
                // one is returned at the end.
                const int32_t x = c->GlobalPlayStop();
                if (x && !r) r = x;
            }
        UnlockSubEffects();
    }
    const int32_t own = CAudioEffect::GlobalPlayStop();
    FreeScratch();
    return r ? r : own;
}

int32_t CAudioEffChain::LocalPlayStart() {
    int32_t r = CAudioEffect::LocalPlayStart();
    if (r) return r;
    EffectLock lock(this);
    if (!lock.Held || !LockSubEffects()) return kFxWrongState;
    const bool pulls = Pulls();
    int32_t in = m_InputType;
    const int32_t out = m_OutputType;
    CAudioEffect* last = m_Children.Last();
    std::vector<CAudioEffect*> started;
    for (CAudioEffect* c = m_Children.First(); c && r == 0; c = m_Children.Next()) {
        // Pulled children form a line of types, each taking in what the one before puts out, with
        // the last tied to the chain's output. In a chain of type 6 whose first of two children
        // picks 7, the first runs 6 to 7 and the second 7 to 6. Without pulling, all work in the
        // chain's input type.
        const int32_t o = pulls ? (c == last ? out : c->GetProcessingType(in)) : in;
        c->SetFormat(4, in);
        c->SetFormat(5, o);
        if (pulls) BindChainSource(c);
        r = c->LocalPlayStart();
        if (r == 0) started.push_back(c);
        in = o;
    }
    if (r) {
        for (auto it = started.rbegin(); it != started.rend(); ++it) (*it)->LocalPlayStop();
        CAudioEffect::LocalPlayStop();
    }
    // Sized here so that PullBlock has nothing to allocate while rendering.
    if (r == 0 && pulls && last) SizeScratch(last->m_OutputType);
    UnlockSubEffects();
    return r;
}

void CAudioEffChain::SizeScratch(int32_t widestType) {
    const int32_t block = m_PlaySettings.MaximumBlock > 0 ? m_PlaySettings.MaximumBlock : m_PlaySettings.MinimumBlock;
    // The bytes the last child must render for one block of chain output. A 4096-byte block of
    // type 6 (two 16-bit lanes) needs 8192 bytes of type 7 (two float lanes).
    const int32_t need = block > 0 && block < (1 << 26) ? ConvertSampleBytes(block, widestType, m_OutputType) : 0;
    // An amount no larger than the block is converted in the caller's buffer and needs no scratch.
    if (need <= block || need <= m_ScratchBytes) return;
    FreeScratch();
    m_Scratch = static_cast<uint8_t*>(AllocEffectMemory(need));
    // The size is recorded only on success; while it is zero, PullBlock refuses the wider case and
    // does not use the null buffer.
    if (m_Scratch) m_ScratchBytes = need;
}

void CAudioEffChain::FreeScratch() {
    if (m_Scratch) FreeEffectMemory(m_Scratch, m_ScratchBytes);
    m_Scratch = nullptr;
    m_ScratchBytes = 0;
}

int32_t CAudioEffChain::LocalPlayStop() {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    int32_t r = 0;
    if (LockSubEffects()) {
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next())
            if (c->TestFlags(EFFECT_LOCAL_PLAYING)) {
                const int32_t x = c->LocalPlayStop();
                if (x && !r) r = x;
            }
        UnlockSubEffects();
    }
    return r ? r : CAudioEffect::LocalPlayStop();
}

// ---------------------------------------------------------------- blocks

namespace {

// Frames of a wider type into a narrower one: float to 16 bits rounded and clamped, stereo to
// mono as the mean of the sides.
int32_t NarrowFrames(const void* from, int32_t fromType, void* to, int32_t toType, int32_t frames) {
    // The type codes are read as bits: 5 and 7 are float, and the value 2 marks two lanes, so 7 is
    // stereo float and 4 is mono 16 bits.
    const bool fromFloat = fromType == 5 || fromType == 7, toFloat = toType == 5 || toType == 7;
    const int32_t fromLanes = (fromType & 2) ? 2 : 1, toLanes = (toType & 2) ? 2 : 1;
    if (toType < 4 || toType > 7 || (toFloat && !fromFloat) || toLanes > fromLanes) return kFxUnsupported;
    const auto* f = static_cast<const float*>(from);
    const auto* s = static_cast<const int16_t*>(from);
    for (int32_t i = 0; i < frames; ++i) {
        float v[2];
        for (int32_t c = 0; c < fromLanes; ++c) {
            const int32_t k = fromLanes * i + c;
            v[c] = fromFloat ? f[k] : float(s[k]) * (1.0f / 32768.0f);
        }
        if (toLanes == 1 && fromLanes == 2) v[0] = 0.5f * (v[0] + v[1]);
        for (int32_t c = 0; c < toLanes; ++c) {
            const int32_t k = toLanes * i + c;
            // Full scale 1.0 gives 32768 and is clamped to 32767, while -1.0 fits as -32768.
            if (toFloat) static_cast<float*>(to)[k] = v[c];
            else static_cast<int16_t*>(to)[k] = int16_t(std::clamp(std::lrint(v[c] * 32768.0f), -32768L, 32767L));
        }
    }
    return 0;
}

}  // namespace

int32_t CAudioEffChain::CalcBlock(void* buffer, int32_t bytes) {
    if (!LockSubEffects()) return 0;
    for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next())
        if (!(c->m_Options & (kOptPaused | kOptDisabled))) c->ProcessBuffer(buffer, bytes, -1, nullptr);
    UnlockSubEffects();
    return 0;
}

int32_t CAudioEffChain::RenderChild(CAudioEffect* child, void* buffer, int32_t bytes) {
    // A paused chain pauses the child for this one block; a child that was paused on its own stays
    // so afterwards.
    const bool wasPaused = child->m_Options & kOptPaused;
    if (m_Options & kOptPaused) child->m_Options |= kOptPaused;
    int32_t r = child->RenderBlock(buffer, bytes, m_Source);
    if (!wasPaused) child->m_Options &= uint16_t(~kOptPaused);
    // held by another thread: this block goes through it unprocessed
    if (r == kFxWrongState && child->m_InputType == child->m_OutputType) r = PullBefore(child, buffer, bytes);
    return r;
}

// Finds the child's predecessor and renders it, which in turn comes back here through its source.
// In A, B, C, rendering C pulls B, B pulls A, and A, having no predecessor, reads the chain's
// input.
int32_t CAudioEffChain::PullBefore(CAudioEffect* child, void* buffer, int32_t bytes) {
    CAudioEffect* prev = nullptr;
    bool found = false;
    for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) {
        if (c == child) {
            found = true;
            break;
        }
        prev = c;
    }
    if (m_Reader) m_Reader->Mode &= ~0x4u;
    if (!found || !prev) return ReadInput(buffer, bytes);
    return RenderChild(prev, buffer, bytes);
}

int32_t CAudioEffChain::PullBlock(void* buffer, int32_t bytes, float* consumeAll) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    if (consumeAll) *consumeAll = 1.0f;
    if (!LockSubEffects()) return kFxWrongState;
    CAudioEffect* last = m_Children.Last();
    const int32_t in = m_InputType, out = m_OutputType;
    int32_t r;
    // There are three ways to fill the buffer: in place, by pulling the last child, or straight
    // from the input when the chain is empty or switched off.
    if (last && IsEnabled(false) && RunInPlace(buffer, bytes, &r)) {
        // done: every child took the block where it lies
    } else if (last && IsEnabled(false)) {
        const int32_t lo = last->m_OutputType;
        if (lo == out) {
            r = RenderChild(last, buffer, bytes);
        } else {
            // How much the last child must render so that the converted result fills the buffer.
            // An amount that fits is rendered into the buffer itself and converted there.
            const int32_t n = ConvertSampleBytes(bytes, lo, out);
            if (n < 1) {
                r = kFxNoMemory;
            } else if (n <= bytes) {
                if ((r = RenderChild(last, buffer, n)) == 0) r = ConvertSampleFormat(buffer, bytes, lo, out);
            } else if (n > m_ScratchBytes) {
                // A block larger than the chain was prepared for: no room on this thread.
                r = kFxUnsupported;
            } else if ((r = RenderChild(last, m_Scratch, n)) == 0) {
                // Wider frames are rendered aside and narrowed into the caller's buffer.
                r = NarrowFrames(m_Scratch, lo, buffer, out, bytes / SampleFrameBytes(out));
            }
        }
    } else {
        const int32_t n = ConvertSampleBytes(bytes, in, out);
        if (n < 1)
            r = kFxNoMemory;
        else if (n > bytes)
            r = kFxUnsupported;
        else if ((r = ReadInput(buffer, n)) == 0 && in != out)
            r = ConvertSampleFormat(buffer, bytes, in, out);
    }
    // An unsupported conversion gives silence instead of leftover data, though the error is still
    // returned.
    if (r == kFxUnsupported) FastMemZero(buffer, size_t(bytes));
    UnlockSubEffects();
    return r;
}

// False means the buffer is untouched and the block must go the pulled way; the result is written
// only when true is returned.
bool CAudioEffChain::RunInPlace(void* buffer, int32_t bytes, int32_t* result) {
    const int32_t type = m_InputType;
    if (type != m_OutputType || (m_Options & kOptPaused) || (m_PlaySettings.Flags & 0xF0) != kPlayPull) return false;
    CAudioEffect* children[kInPlaceChildren];
    int32_t n = 0;
    for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) {
        // All children are asked before input is read, because once the input has been consumed
        // there is no going back to the pulled way.
        if (n == kInPlaceChildren || !c->RendersInPlace(type)) return false;
        children[n++] = c;
    }
    if (m_Reader) m_Reader->Mode &= ~0x4u;
    int32_t r = ReadInput(buffer, bytes);
    // A child another thread holds lets the block through, as a pulled one would.
    for (int32_t i = 0; i < n && r >= 0; ++i)
        if (const int32_t x = children[i]->RenderInPlace(buffer, bytes); x != kFxWrongState) r = x;
    *result = r;
    return true;
}

bool CAudioEffChain::RenderUnlocked(void* buffer, int32_t bytes, EffectSourceRecord* source, int32_t position,
                                    int32_t* result) {
    // The first load is a cheap way out. The pointer is loaded again after EnterUnlockedBlock, as
    // the list may have been rebuilt in between. Once entered, every path must reach
    // LeaveUnlockedBlock.
    if (!__atomic_load_n(&m_Run, __ATOMIC_ACQUIRE) || !EnterUnlockedBlock()) return false;
    // Anything that would make RenderFromSource do more than read and compute in place goes
    // the ordinary way.
    const InPlaceRun* run = __atomic_load_n(&m_Run, __ATOMIC_ACQUIRE);
    constexpr uint32_t kReady = EFFECT_LOCAL_PLAYING | EFFECT_HAS_ASYNCH_FILL_FUNC | LOCAL_INIT_DONE | GLOBAL_INIT_DONE;
    bool go = run && (GetStateWord() & kReady) == kReady && GetState() == EFFECT_OPENED &&
              !(m_Options & (kOptPaused | kOptDisabled)) && !m_MixMeterFlag && m_LatencyBytes <= 0 &&
              (m_PlaySettings.Flags & 0xF0) == kPlayPull && m_InputType == m_OutputType && m_Reader &&
              (m_Reader->Source || (m_Source && (!source || source == m_Source))) &&
              (!(m_Attributes & kAttrJumpStops) || GetSourcePosition() == position);
    const int32_t type = m_InputType;
    // No input has been read yet, so one child that is not ready still sends the caller to the
    // ordinary path.
    for (int32_t i = 0; go && i < run->Count; ++i) go = run->Children[i]->ReadyInPlace(type);
    if (go) {
        m_Reader->Mode &= ~0x4u;
        int32_t r = ReadInput(buffer, bytes);
        // A child another thread holds lets the block through, as a pulled one would.
        for (int32_t i = 0; i < run->Count && r >= 0; ++i)
            if (const int32_t x = run->Children[i]->RenderInPlaceUnlocked(buffer, bytes, type); x != kFxWrongState)
                r = x;
        m_BytesRendered += uint32_t(bytes);
        if (m_BytesRendered > m_BytesConsumed) m_BytesRendered = m_BytesConsumed;
        *result = r;
    }
    LeaveUnlockedBlock();
    return go;
}

int32_t ChainSourceCallback(EffectSourceReader* reader) {
    if (!reader || !reader->Source) return kFxBadPointer;
    if (reader->Source->Kind != 5) return kFxBadRange;
    auto* pair = static_cast<CAudioEffChain::ChainSourcePair*>(reader->Source->Data);
    if (!pair || !pair->Chain) return kFxNotInChain;
    return pair->Chain->PullFromPreviousEffect(reader);
}

int32_t CAudioEffChain::PullFromPreviousEffect(EffectSourceReader* reader) {
    if (!reader || !reader->Source) return kFxBadPointer;
    if (reader->Source->Kind != 5) return kFxBadRange;
    auto* pair = static_cast<ChainSourcePair*>(reader->Source->Data);
    if (!pair || !pair->Chain) return kFxNotInChain;
    if (!reader->Destination || reader->Bytes <= 0) return kFxBadRange;
    // When this runs inside PullBlock the same thread already holds the lock, so the lock must
    // allow re-entry, and the saved cursor protects the outer walk.
    if (!LockSubEffects()) return kFxWrongState;
    const int32_t r = PullBefore(pair->Child, reader->Destination, reader->Bytes);
    UnlockSubEffects();
    return r;
}

// ---------------------------------------------------------------- switches

bool CAudioEffChain::SetEnabled(bool enable, bool selfOnly, bool remember) {
    if (selfOnly) {
        if (!enable && IsEnabled(false) && TestFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
        return CAudioEffect::SetEnabled(enable, false, remember);
    }
    bool all = true;
    if (!LockSubEffects()) return false;
    // Ends at the first child that refuses, so the ones after it keep their switch.
    for (CAudioEffect* c = m_Children.First(); c && all; c = m_Children.Next()) all = c->SetEnabled(enable, false, remember);
    UnlockSubEffects();
    return all;
}

bool CAudioEffChain::SetPaused(bool pause, bool selfOnly, bool remember) {
    if (selfOnly) {
        CAudioEffect::SetPaused(pause, false, remember);
        return true;
    }
    bool all = true;
    if (!LockSubEffects()) return false;
    for (CAudioEffect* c = m_Children.First(); c && all; c = m_Children.Next()) all = c->SetPaused(pause, false, remember);
    UnlockSubEffects();
    return all;
}

bool CAudioEffChain::RestoreEnabled() {
    if (m_Options & kOptEnableRemembered) CAudioEffect::RestoreEnabled();
    if (LockSubEffects()) {
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) c->RestoreEnabled();
        UnlockSubEffects();
    }
    return IsEnabled(true);
}

bool CAudioEffChain::RestorePaused() {
    if (m_Options & kOptPauseRemembered) CAudioEffect::RestorePaused();
    if (LockSubEffects()) {
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next())
            if (c->m_Options & kOptPauseRemembered) c->RestorePaused();
        UnlockSubEffects();
    }
    return IsPaused(true);
}

bool CAudioEffChain::IsEnabled(bool deep) {
    if (m_Options & kOptDisabled) return false;
    if (!deep) return true;
    // In depth a chain is enabled when one child is, so an empty chain is not, although it can
    // count as enabled with deep false.
    bool any = false;
    m_Children.Enter();
    MRListWalk walk(m_Children);
    for (CAudioEffect* c = m_Children.First(); c && !any; c = m_Children.Next()) any = c->IsEnabled(true);
    m_Children.Leave();
    return any;
}

bool CAudioEffChain::IsPaused(bool deep) {
    if (m_Options & kOptPaused) return true;
    if (!deep) return false;
    MRListWalk walk(m_Children);
    // Starting from the count keeps an empty chain from passing as paused.
    bool all = m_Children.Count() > 0;
    for (CAudioEffect* c = m_Children.First(); c && all; c = m_Children.Next()) all = c->IsPaused(true);
    return all;
}

bool CAudioEffChain::TestModified(bool clear, bool deep) {
    bool r = CAudioEffect::TestModified(clear, false);
    if (deep) {
        MRListWalk walk(m_Children);
        // The child is asked before r is looked at, so with clear set all children are reached
        // even after one was found modified.
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) r = c->TestModified(clear, deep) || r;
    }
    return r;
}

bool CAudioEffChain::NeedsProcessing() {
    if (m_Options & kOptDisabled) return false;
    MRListWalk walk(m_Children);
    bool any = false;
    // A child with nothing to process still counts while its asynchronous buffer holds data, so
    // what is left there is not forgotten.
    for (CAudioEffect* c = m_Children.First(); c && !any; c = m_Children.Next())
        any = c->NeedsProcessing() || c->GetAsyncFill() > 0;
    return any;
}

bool CAudioEffChain::CanProcessLocally() {
    MRListWalk walk(m_Children);
    bool any = false;
    for (CAudioEffect* c = m_Children.First(); c && !any; c = m_Children.Next())
        any = c->CanProcessLocally() || c->GetAsyncFill() > 0;
    return any;
}

void CAudioEffChain::ResetToDefaults() {
    if (LockSubEffects()) {
        for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next()) c->ResetToDefaults();
        UnlockSubEffects();
    }
    SetFlags(EFFECT_MODIFIED);
}

int32_t CAudioEffChain::GetCategory() {
    int32_t sum = 0;
    MRListWalk walk(m_Children);
    for (CAudioEffect* c = m_Children.First(); c; c = m_Children.Next())
        if (c->IsEnabled(true)) sum += c->GetCategory();
    return sum;
}

// ---------------------------------------------------------------- parameters through the chain

CAudioEffect* CAudioEffChain::ChildFor(int32_t type, int32_t occurrence) {
    // occurrence counts from 0 in walk order, nested chains included: with types A, B, A,
    // occurrence 1 of A is the third child. The callers hold LockSubEffects, since the walk moves
    // the cursor.
    int32_t i = 0;
    for (CAudioEffect* e = FindFirstEffect(type, 0); e; e = FindNextEffect(type, 0), ++i)
        if (i == occurrence) return e;
    return nullptr;
}

// Body of the getters below: type 0 means the chain's own parameters, any other type the matching
// child, which is then called with type 0. It relies on the names type and occurrence in the
// enclosing function. The neutral value comes back when the lock fails or no child matches, so a
// returned 0.0f may also be a real value.
#define KOR_FORWARD(expr_own, call, neutral)                         \
    if (type == 0) return expr_own;                                  \
    if (!LockSubEffects()) return neutral;                           \
    CAudioEffect* c = ChildFor(type, occurrence);                    \
    auto r = c ? c->call : neutral;                                  \
    UnlockSubEffects();                                              \
    return r;

int32_t CAudioEffChain::GetParameterCount(int32_t type, int32_t occurrence) {
    KOR_FORWARD(CAudioEffect::GetParameterCount(), GetParameterCount(0, 0), 0)
}
const char* CAudioEffChain::GetParameterName(int32_t id, int32_t type, int32_t occurrence) {
    KOR_FORWARD(CAudioEffect::GetParameterName(id), GetParameterName(id, 0, 0), static_cast<const char*>(nullptr))
}
const char* CAudioEffChain::GetParameterNameAt(int32_t index, int32_t type, int32_t occurrence) {
    KOR_FORWARD(CAudioEffect::GetParameterNameAt(index), GetParameterNameAt(index, 0, 0),
                static_cast<const char*>(nullptr))
}
bool CAudioEffChain::GetParameterRange(int32_t id, float* mn, float* mx, float* def, int32_t type, int32_t occurrence) {
    KOR_FORWARD(CAudioEffect::GetParameterRange(id, mn, mx, def), GetParameterRange(id, mn, mx, def, 0, 0), false)
}
bool CAudioEffChain::GetParameterRangeAt(int32_t index, float* mn, float* mx, float* def, int32_t type,
                                         int32_t occurrence) {
    KOR_FORWARD(CAudioEffect::GetParameterRangeAt(index, mn, mx, def), GetParameterRangeAt(index, mn, mx, def, 0, 0),
                false)
}
float CAudioEffChain::GetParameterValue(int32_t id, int32_t type, int32_t occurrence) {
    KOR_FORWARD(CAudioEffect::GetParameterValue(id), GetParameterValue(id, 0, 0), 0.0f)
}
float CAudioEffChain::GetParameterValueAt(int32_t index, int32_t type, int32_t occurrence) {
    KOR_FORWARD(CAudioEffect::GetParameterValueAt(index), GetParameterValueAt(index, 0, 0), 0.0f)
}
#undef KOR_FORWARD

void CAudioEffChain::SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t type,
                                       int32_t occurrence) {
    if (type == 0) return CAudioEffect::SetParameterValue(id, value, notify, clamp);
    if (!LockSubEffects()) return;
    // A child gets notify true and clamp false whatever was passed in; the caller's choice counts
    // for type 0 alone.
    if (CAudioEffect* c = ChildFor(type, occurrence)) c->SetParameterValue(id, value, true, false);
    UnlockSubEffects();
}

void CAudioEffChain::SetParameterValueAt(int32_t index, float value, bool notify, bool clamp, int32_t type,
                                         int32_t occurrence) {
    if (type == 0) return CAudioEffect::SetParameterValueAt(index, value, notify, clamp);
    if (!LockSubEffects()) return;
    if (CAudioEffect* c = ChildFor(type, occurrence)) c->SetParameterValueAt(index, value, true, false);
    UnlockSubEffects();
}
