/*
 * Implements the common part of an audio effect: its lock, references, formats, options, play and
 * edits. Play starts with GlobalPlayStart and then LocalPlayStart, each with a playing flag and a
 * separate init-done flag, and stops in reverse. A disabled effect can carry the playing flags
 * without being initialized; SetOptions catches up when it is enabled. BeginEdit puts a copy in
 * the effect's place and keeps the original in an edit record owned by the copy, for RevertEdit to
 * put back or EndEdit to drop. Where several locks are needed, PlayLock comes first, then the
 * chain, then the effect.
 */
#include "AudioEffects/AudioEffect.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <cstring>

#include "AudioEffects/AsyncAudioBuffer.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "core/Locks.h"
#include "platform/base/Atomic.h"

namespace {

// Each thread marks itself. On a marked thread Lock never waits but goes through TryLockForBlock,
// and edits make no copy ahead of the locks.
thread_local bool t_AudioThread = false;
void DefaultSleep(uint32_t ms) { plat::SleepMs(ms); }
std::atomic<EffectLockSleep> g_Sleep{DefaultSleep};
std::atomic<int32_t> g_Skips{0};
std::atomic<int32_t> g_Failures{0};

constexpr int kLockChecks = 10;
constexpr uint32_t kLockPauseMs = 50;

struct NamedValue {
    uint32_t value;
    const char* name;
};
// Values up to 8 are states, and those from 0x100 on are single flag bits. GetStateName compares
// the whole value, so a combination such as 0x300 gets the text for an unknown state.
constexpr NamedValue kStateNames[] = {
    {0, "EFFECT_STATE_UNKNOWN"}, {1, "EFFECT_CLOSED"}, {2, "EFFECT_OPENED"}, {3, "EFFECT_BARE_TEMPLATE"},
    {4, "EFFECT_HAS_PARAMETER"}, {5, "EFFECT_INITIALIZED"}, {6, "EFFECT_CALC"}, {7, "EFFECT_CALC_ASYNCH"},
    {8, "EFFECT_SUSPENDED"}, {0x100, "EFFECT_GLOBAL_PLAYING"}, {0x200, "EFFECT_LOCAL_PLAYING"},
    {0x400, "GLOBAL_INIT_DONE"}, {0x800, "LOCAL_INIT_DONE"}, {0x1000, "EFFECT_WAS_RESETED"},
    {0x2000, "EFFECT_DEFAULT"}, {0x4000, "EFFECT_HAS_ASYNCH_FILL_FUNC"}, {0x8000, "EFFECT_MODIFIED"},
};

// In the sample types 4 to 7, bit 0 means float and bit 1 stereo: 4 is 16-bit mono, 5 float mono,
// 6 16-bit stereo and 7 float stereo.
bool IsFloatType(int32_t t) { return t == 5 || t == 7; }
bool Is16Type(int32_t t) { return t == 4 || t == 6; }

} // namespace

void SetEffectAudioThread(bool audio) { t_AudioThread = audio; }
bool IsEffectAudioThread() { return t_AudioThread; }
// Null restores the default sleep. The previous function is returned so that the caller can put it
// back.
EffectLockSleep SetEffectLockSleep(EffectLockSleep sleep) { return g_Sleep.exchange(sleep ? sleep : DefaultSleep); }
int32_t GetEffectLockSkips() { return g_Skips.load(); }
int32_t GetEffectLockFailures() { return g_Failures.load(); }
void CountEffectLockSkip() { g_Skips.fetch_add(1); }

// ---------------------------------------------------------------- state word

const char* CAudioEffectState::GetStateName(uint32_t value) {
    for (const auto& n : kStateNames)
        if (n.value == value) return n.name;
    return "??? (this is not a known state)";
}

// The diagnostic texts would go to a sink that discards them; only the result matters.
bool CAudioEffectState::CheckState(uint32_t state, int32_t, bool negate, const char*) const {
    // The inequality acts as an exclusive or: with negate set, the check succeeds when the state
    // differs.
    return (GetState() == state) != negate;
}

bool CAudioEffectState::CheckFlag(uint32_t flag, int32_t, bool expectClear, const char*) const {
    return TestFlags(flag) != expectClear;
}

// ---------------------------------------------------------------- construction

CAudioEffect::CAudioEffect(uint16_t options, uint16_t attributes) {
    m_StateWord.store(0, std::memory_order_relaxed);
    SetState(EFFECT_OPENED);
    SetFlags(EFFECT_DEFAULT);
    m_Options = options;
    m_Attributes = uint16_t(attributes | 0x1800);
    // Until SetFormat supplies an input type, processing is taken as stereo, in float (7) or 16
    // bits (6).
    m_ProcessingType = (m_Attributes & kAttrNeedsFloat) ? 7 : 6;
}

CAudioEffect::~CAudioEffect() {
    ReleaseSource();
    delete m_Async;
    m_Async = nullptr;
    delete m_Output;
    m_Output = nullptr;
    if (m_Reader) {
        ReleaseSourceRecord(&m_Reader->Source);
        delete m_Reader;
        m_Reader = nullptr;
    }
    ReleaseSourceRecord(&m_Source);
    delete[] m_ControllerList;
    FreeStateBlock();
    DeleteAllPresets();
    delete m_Presets;
    if (m_Buffers) {
        m_Buffers->Enter();
        while (CAudioParameterBuffer* b = m_Buffers->First()) {
            // Taken out of the list before it is dropped, so that First cannot return a buffer
            // already given up.
            m_Buffers->Remove(b);
            DropParameterBuffer(b);
        }
        m_Buffers->Leave();
        delete m_Buffers;
    }
    // After the buffers, which live in the parameters' blocks.
    FreeParameters();
    // Gives back the references that the edit record holds on the original effect and on the
    // chain.
    if (m_Edit) EndEdit(nullptr);
}

// ---------------------------------------------------------------- the lock

bool CAudioEffect::Lock(int32_t, bool avoidDeadlock) {
    if (t_AudioThread) return TryLockForBlock();
    const int32_t self = int32_t(plat::CurrentThreadId());
    // LockStateSection guards the owner and depth fields, while m_Section is the lock itself. The
    // loop decides, under the former, whether waiting for the latter is acceptable.
    for (int checks = 0;;) {
        LockStateSection().Enter();
        const int32_t owner = m_LockOwner;
        if (owner == -1) {
            __atomic_store_n(&m_LockOwner, self, __ATOMIC_SEQ_CST);
            break;
        }
        // A thread that already owns the lock may enter again. For another owner the caller simply
        // waits, unless it asked for deadlock avoidance and other locks are being waited for; then
        // it pauses and looks again.
        if (owner == self || !avoidDeadlock || !OtherLocksWaiting(-1)) break;
        LockStateSection().Leave();
        // The tenth refusal gives up without another pause, so at the default settings a caller
        // spends nine pauses of 50 ms, about 450 ms, before it gets false.
        if (++checks >= kLockChecks) {
            g_Failures.fetch_add(1);
            return false;
        }
        g_Sleep.load()(kLockPauseMs);
    }
    plat::AtomicAdd(EffectLockWaiting, 1);
    // The state section must be left before blocking on m_Section: the current owner needs it in
    // Unlock, and holding it here would stop both threads.
    LockStateSection().Leave();
    m_Section.Enter();
    LockStateSection().Enter();
    plat::AtomicAdd(EffectLockWaiting, -1);
    ++m_LockDepth;
    // Written again after the wait, because the previous owner's Unlock set the field to -1 or
    // another thread had its own id there.
    __atomic_store_n(&m_LockOwner, self, __ATOMIC_SEQ_CST);
    LockStateSection().Leave();
    // An unlocked block that began before the owner was set runs to its end first; later
    // ones see the owner and stay out. A block is short, so this waits by yielding.
    for (;;) {
        // A block of this same thread does not count, since waiting for oneself would never end.
        const int32_t busy = __atomic_load_n(&m_UnlockedBlockThread, __ATOMIC_SEQ_CST);
        if (busy == 0 || busy == self) break;
        plat::SleepMs(0);
    }
    return true;
}

bool CAudioEffect::TryLockForBlock() {
    const int32_t self = int32_t(plat::CurrentThreadId());
    LockStateSection().Enter();
    // Never blocks on the effect. Checking the owner first also turns away a block while another
    // thread has announced itself as owner but has not yet entered m_Section.
    bool got = (m_LockOwner == -1 || m_LockOwner == self) && m_Section.TryEnter();
    if (got) {
        const int32_t before = m_LockOwner;
        __atomic_store_n(&m_LockOwner, self, __ATOMIC_SEQ_CST);
        const int32_t busy = __atomic_load_n(&m_UnlockedBlockThread, __ATOMIC_SEQ_CST);
        if (busy != 0 && busy != self) {
            // another thread is inside an unlocked block of this effect
            __atomic_store_n(&m_LockOwner, before, __ATOMIC_SEQ_CST);
            m_Section.Leave();
            got = false;
        } else {
            ++m_LockDepth;
        }
    }
    LockStateSection().Leave();
    return got;
}

void CAudioEffect::Unlock(int32_t) {
    LockStateSection().Enter();
    if (--m_LockDepth <= 0) {
        // The owner is cleared only when the outermost level ends, and before m_Section is left,
        // so it cannot overwrite the id of the next thread to enter.
        __atomic_store_n(&m_LockOwner, -1, __ATOMIC_RELEASE);
        m_LockDepth = 0;
    }
    LockStateSection().Leave();
    m_Section.Leave();
}

bool CAudioEffect::EnterUnlockedBlock() {
    const int32_t self = int32_t(plat::CurrentThreadId());
    int32_t none = 0;
    // First publishes the thread, then looks at the owner, while Lock publishes the owner and then
    // looks at this field. With sequentially consistent order at least one side sees the other, so
    // a locked section and an unlocked block do not run together. A second block, even on the same
    // thread, is refused.
    if (!__atomic_compare_exchange_n(&m_UnlockedBlockThread, &none, self, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
        return false;
    if (__atomic_load_n(&m_LockOwner, __ATOMIC_SEQ_CST) == -1) return true;
    __atomic_store_n(&m_UnlockedBlockThread, 0, __ATOMIC_RELEASE);
    return false;
}

void CAudioEffect::LeaveUnlockedBlock() { __atomic_store_n(&m_UnlockedBlockThread, 0, __ATOMIC_RELEASE); }

void CAudioEffect::EndBlock(bool locked) {
    // Decided while the lock may still be held; the destruction itself comes after Unlock because
    // it deletes the object that contains the lock. Only the outermost block carries out a Release
    // that was deferred.
    const bool destroy = --m_BlockDepth == 0 && m_ReleaseDeferred;
    if (locked) Unlock(0);
    if (destroy) DestroyNow();
}

void CAudioEffect::DestroyNow() {
    m_ReleaseDeferred = false;
    if (TestFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
    if (TestFlags(EFFECT_GLOBAL_PLAYING)) GlobalPlayStop();
    ReleaseChildren();
    SetState(EFFECT_CLOSED);
    delete this;
}

// ---------------------------------------------------------------- references

CAudioEffect* CAudioEffect::Duplicate(uint32_t flags) {
    EffectLock lock(this);
    if (!lock.Held) return nullptr;
    // On an effect with an open edit, bit 0x20 either finishes the edit or, if the record does not
    // ask for that, reduces the request to the copy and leave-playing bits.
    if ((flags & 0x20) && m_Edit) {
        if (m_Edit->CommitOnDuplicate)
            EndEdit(nullptr);
        else
            flags &= kDuplicateCopy | kDuplicateLeavePlaying;
    }
    // Without the copy bit, a duplicate is just one more reference to the same object, to be
    // paired with Release.
    if (!(flags & kDuplicateCopy)) {
        ++m_RefCount;
        return this;
    }
    // A real copy normally takes the effect out of its local init first. With the leave-playing
    // bit it is left running, which MakeStartedCopy relies on.
    if (!(flags & kDuplicateLeavePlaying) && TestFlags(LOCAL_INIT_DONE)) LocalExit();
    if (GetState() != EFFECT_OPENED) return nullptr;
    // A room simulation that exists was allowed once: its copy is too.
    const AudioEffectPlaySettings allowRoom{kPlayAllowRoomSim, -1, -1, 0};
    CAudioEffect* copy = CreateAudioEffect(GetTypeId(), GetTypeId() == kEffectTypeRoomSim ? &allowRoom : nullptr);
    if (!copy) return nullptr;
    copy->CopySettingsFrom(this);
    copy->m_Rate = m_Rate;
    return copy;
}

void CAudioEffect::CopySettingsFrom(CAudioEffect* src) {
    const int32_t n = GetParameterCount();
    for (int32_t i = 0; i < n; ++i) {
        float mn, mx, df;
        if (src->GetParameterRangeAt(i, &mn, &mx, &df)) SetParameterValueAt(i, src->GetParameterValueAt(i), false, false);
    }
    if (src->m_Buffers) {
        MRListWalk walk(*src->m_Buffers);
        for (CAudioParameterBuffer* b = src->m_Buffers->First(); b; b = src->m_Buffers->Next()) {
            // Buffers are matched by id, and those the target lacks are skipped. The lookup hands
            // over a reference, hence the Release after the write.
            CAudioParameterBuffer* mine = FindParameterBuffer(b->Id);
            if (!mine) continue;
            mine->WriteData(b->GetData(), b->GetByteSize(), 0, 0, mine->GetByteSize() != b->GetByteSize());
            mine->Release();
        }
    }
    m_Attributes = uint16_t((m_Attributes & ~kAttrChangeable) | (src->m_Attributes & kAttrChangeable));
    SetOptions(src->m_Options, true);
    // Settled after the parameter, buffer and option writes, so that copying an unmodified effect
    // does not leave the copy marked as modified.
    if (src->TestFlags(EFFECT_DEFAULT)) SetFlags(EFFECT_DEFAULT);
    if (!src->TestFlags(EFFECT_MODIFIED)) ClearFlags(EFFECT_MODIFIED);
}

int32_t CAudioEffect::Release() {
    // Only the last reference goes further. It can fail, with the object still alive, if the lock
    // is not obtained or the effect does not come back to EFFECT_OPENED.
    if (m_RefCount > 1) return --m_RefCount;
    if (!Lock(0, true)) return kFxWrongState;
    if (m_BlockDepth > 0) {
        // inside a block of this very effect: it goes when the block ends
        m_RefCount = 0;
        m_ReleaseDeferred = true;
        Unlock(0);
        return 0;
    }
    if (TestFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
    if (TestFlags(EFFECT_GLOBAL_PLAYING)) GlobalPlayStop();
    if (GetState() != EFFECT_OPENED) {
        Unlock(0);
        return kFxUnsupported;
    }
    m_RefCount = 0;
    // The lock lives in this object, so it is released before the children are let go and the
    // object is deleted.
    Unlock(0);
    ReleaseChildren();
    SetState(EFFECT_CLOSED);
    delete this;
    return 0;
}

CAudioEffect* CAudioEffect::GetRef(bool addReference) { return addReference ? Duplicate(0) : this; }

bool CAudioEffect::LockSubEffects() { return Lock(0, false); }
void CAudioEffect::UnlockSubEffects() { Unlock(0); }

CAudioEffect* CAudioEffect::FindFirstEffect(int32_t typeOrClass, uint32_t flags) {
    // A single effect answers for itself alone and has no next one, so a walk over it ends after
    // at most one hit.
    if (!GetEffectTypeClassMatch(GetTypeId(), typeOrClass)) return nullptr;
    if ((flags & 0x8) && TestAttributes(kAttrInactiveInCompound)) return nullptr;
    return this;
}

CAudioEffect* CAudioEffect::FindNextEffect(int32_t, uint32_t) { return nullptr; }

const char* CAudioEffect::GetName() { return GetEffectTypeName(GetTypeId()); }

const char* CAudioEffect::GetDisplayName() {
    LookupLocalizedEffectText(GetTypeId(), 0, GetName(), m_NameBuffer);
    return m_NameBuffer;
}

int32_t CAudioEffect::GetCategory() { return GetEffectCategory(GetTypeId()); }

// ---------------------------------------------------------------- formats

int32_t CAudioEffect::GetProcessingType(int32_t in) const {
    if (in < 4 || in > 7) return 0;
    // Only ever adds bits: type 4 with both needs becomes 4 | 1 | 2 = 7, while a type 7 input
    // stays 7 when neither is needed.
    return in | ((m_Attributes & kAttrNeedsFloat) ? 1 : 0) | ((m_Attributes & kAttrNeedsStereo) ? 2 : 0);
}

int32_t CAudioEffect::SetFormat(int32_t item, int32_t value) {
    switch (item) {
    case 1:
        m_Rate = value;
        return 0;
    case 4:
        if (value < 4 || value > 7) {
            // A rejected type is stored as 0, which makes a later LocalPlayStart fail instead of
            // running with the previous type.
            m_InputType = 0;
            return kFxBadSampleType;
        }
        m_InputType = uint8_t(value);
        m_ProcessingType = uint8_t(GetProcessingType(value));
        return 0;
    case 5:
        if (value < 4 || value > 7) {
            m_OutputType = 0;
            return kFxBadSampleType;
        }
        m_OutputType = uint8_t(value);
        return 0;
    default:
        return kFxUnsupported;
    }
}

int32_t CAudioEffect::GetFormat(int32_t item, int32_t* out) {
    if (!out) return kFxBadPointer;
    switch (item) {
    case 1: *out = m_Rate; return 0;
    case 2: *out = (m_ProcessingType & 2) ? 2 : 1; return 0;
    case 3: *out = (m_ProcessingType & 1) ? 2 : 1; return 0;
    case 4: *out = m_InputType; return 0;
    case 5: *out = m_OutputType; return 0;
    default: return kFxUnsupported;
    }
}

void CAudioEffect::SetChannelsAndRate(int32_t channels, int32_t rate) {
    m_Channels = uint8_t(channels);
    m_Rate = rate;
}

int32_t CAudioEffect::RunEditor(void* parent) {
    SetAttributes(kAttrEditorOpened);
    return ShowEditor(parent);
}

uint16_t CAudioEffect::SetAttributes(uint16_t bits) {
    const bool was = m_Attributes & kAttrInactiveInCompound;
    // Bits outside kAttrChangeable are ignored silently; the returned word shows what took effect.
    // Only a real change of kAttrInactiveInCompound marks the effect as modified.
    m_Attributes |= bits & kAttrChangeable;
    if (!was && (m_Attributes & kAttrInactiveInCompound)) SetFlags(EFFECT_MODIFIED);
    return m_Attributes;
}

uint16_t CAudioEffect::ClearAttributes(uint16_t bits) {
    const bool was = m_Attributes & kAttrInactiveInCompound;
    m_Attributes &= uint16_t(~(bits & kAttrChangeable));
    if (was && !(m_Attributes & kAttrInactiveInCompound)) SetFlags(EFFECT_MODIFIED);
    return m_Attributes;
}

// ---------------------------------------------------------------- options

uint16_t CAudioEffect::SetOptions(uint16_t options, bool notify) {
    if (m_Attributes & kAttrNeverPaused) options &= uint16_t(~kOptPaused);
    if (m_Attributes & kAttrNeverDisabled) options &= uint16_t(~kOptDisabled);
    // If the lock is not obtained, nothing changes and the caller gets the options still in force.
    if (!Lock(0, true)) return m_Options;
    const uint16_t old = m_Options;
    m_Options = options;
    // A remembered init failure blocks further attempts, so a change of the disabled or paused bit
    // clears it to allow another one.
    if ((old ^ options) & (kOptDisabled | kOptPaused)) m_LocalInitFailure = m_GlobalInitFailure = 0;
    if ((old ^ options) & kOptDisabled) {
        if (CAudioEffect* target = GetRef(true)) {
            // Enabling does the inits that play start skipped while the effect was disabled:
            // global first, then latency, then local unless paused. Disabling leaves the local
            // init only if nothing else keeps NeedsProcessing true.
            if (!(options & kOptDisabled)) {
                if (target->TestFlags(EFFECT_GLOBAL_PLAYING) && !target->TestFlags(GLOBAL_INIT_DONE))
                    target->GlobalInit();
                CalcLatency();
                if (target->TestFlags(EFFECT_LOCAL_PLAYING) && !target->TestFlags(LOCAL_INIT_DONE) &&
                    !(m_Options & kOptPaused) && CanProcessLocally())
                    target->LocalInit();
            } else if (target->TestFlags(LOCAL_INIT_DONE) && !target->NeedsProcessing()) {
                target->LocalExit();
            }
            target->Release();
        }
    }
    const uint16_t now = m_Options;
    Unlock(0);
    // Called after Unlock, so that the notification does not run under the lock level taken here.
    if (notify && now != old) OnParameterChanged(-1);
    return now;
}

bool CAudioEffect::IsEnabled(bool) { return !(m_Options & kOptDisabled); }
bool CAudioEffect::IsPaused(bool) { return (m_Options & kOptPaused) != 0; }

bool CAudioEffect::SetEnabled(bool enable, bool, bool remember) {
    if (remember && (m_Attributes & kAttrRememberEnable)) {
        uint16_t o = uint16_t(m_Options | kOptEnableRemembered);
        // Two bits keep the earlier state: one says that something was remembered, the other what
        // it was. Disabling an enabled effect with remember set gives remembered = 1 and
        // wasDisabled = 0, so RestoreEnabled enables it again.
        o = (m_Options & kOptDisabled) ? uint16_t(o | kOptWasDisabled) : uint16_t(o & ~kOptWasDisabled);
        SetOptions(o, true);
    }
    SetOptions(enable ? uint16_t(m_Options & ~kOptDisabled) : uint16_t(m_Options | kOptDisabled), true);
    SetFlags(EFFECT_MODIFIED);
    // Tells whether the wanted state was reached; disabling an effect with kAttrNeverDisabled
    // returns false.
    return !(m_Options & kOptDisabled) == enable;
}

bool CAudioEffect::RestoreEnabled() {
    if ((m_Attributes & kAttrRememberEnable) && (m_Options & kOptEnableRemembered)) {
        const bool wasDisabled = m_Options & kOptWasDisabled;
        SetOptions(uint16_t(m_Options & ~kOptEnableRemembered), true);
        // The remembered bit is already cleared, and remember is false, so restoring does not
        // record a new state. The qualified call runs this base version even where a derived class
        // has its own.
        CAudioEffect::SetEnabled(!wasDisabled, false, false);
    }
    return IsEnabled(false);
}

bool CAudioEffect::SetPaused(bool pause, bool, bool remember) {
    if (remember && (m_Attributes & kAttrRememberPause)) {
        uint16_t o = uint16_t(m_Options | kOptPauseRemembered);
        o = (m_Options & kOptPaused) ? uint16_t(o | kOptWasPaused) : uint16_t(o & ~kOptWasPaused);
        SetOptions(o, true);
    }
    // Unlike SetEnabled, this passes no notification for the pause itself; only the remembering
    // step above can send one.
    SetOptions(pause ? uint16_t(m_Options | kOptPaused) : uint16_t(m_Options & ~kOptPaused), false);
    SetFlags(EFFECT_MODIFIED);
    return ((m_Options & kOptPaused) != 0) == pause;
}

bool CAudioEffect::RestorePaused() {
    if ((m_Attributes & kAttrRememberPause) && (m_Options & kOptPauseRemembered)) {
        const bool wasPaused = m_Options & kOptWasPaused;
        SetOptions(uint16_t(m_Options & ~kOptPauseRemembered), true);
        CAudioEffect::SetPaused(wasPaused, false, false);
    }
    return IsPaused(false);
}

bool CAudioEffect::TestModified(bool clear, bool) {
    const bool r = TestFlags(EFFECT_MODIFIED);
    if (clear && r) ClearFlags(EFFECT_MODIFIED);
    return r;
}

bool CAudioEffect::TestWasReset(bool clear) {
    const bool r = TestFlags(EFFECT_WAS_RESETED);
    if (clear && r) ClearFlags(EFFECT_WAS_RESETED);
    return r;
}

bool CAudioEffect::NeedsProcessing() { return IsEnabled(false); }

// ---------------------------------------------------------------- play

int32_t CAudioEffect::GlobalPlayStart(AudioEffectPlaySettings* settings) {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    if (GetState() != EFFECT_OPENED) return kFxWrongState;
    if (TestFlags(EFFECT_GLOBAL_PLAYING)) return 0;
    if (settings) {
        // Corrected in the caller's own structure, so the caller sees the raised maximum too.
        if (settings->MaximumBlock < settings->MinimumBlock) settings->MaximumBlock = settings->MinimumBlock;
        m_PlaySettings = *settings;
        if (settings->SampleRate > 0 && settings->SampleRate != m_Rate) {
            m_Rate = settings->SampleRate;
            RequestFormatUpdate(1);
        }
        const uint32_t mode = settings->Flags & 0xF0;
        if (mode != kPlayPull && mode != kPlayInPlace && mode != kPlayOutputFifo && mode != kPlayAsyncFifo) {
            m_PlaySettings = kDefaultPlaySettings;
            return kFxBadPlayMode;
        }
    } else {
        m_PlaySettings = kDefaultPlaySettings;
    }
    SetFlags(EFFECT_GLOBAL_PLAYING);
    m_GlobalInitFailure = m_LocalInitFailure = 0;
    // A disabled effect counts as playing but is not initialized; SetOptions runs GlobalInit when
    // it is enabled.
    if (!IsEnabled(false)) {
        m_LatencySamples = m_LatencyBytes = -4;
        return 0;
    }
    const int32_t r = GlobalInit();
    if (r != 0) ClearFlags(EFFECT_GLOBAL_PLAYING);
    return r;
}

int32_t CAudioEffect::GlobalInit() {
    if (TestFlags(GLOBAL_INIT_DONE)) return 0;
    // After a failure the same code is returned without calling OnGlobalInit again, until play
    // starts or stops or the disabled or paused option changes.
    if (m_GlobalInitFailure) return m_GlobalInitFailure;
    const int32_t r = OnGlobalInit();
    if (r < 0) {
        m_GlobalInitFailure = r;
        return r;
    }
    SetFlags(GLOBAL_INIT_DONE);
    ApplyPendingUpdates();
    // No memory is not an error at this point: LocalPlayStart tries again, and users of m_Async
    // test it for null.
    if (!m_Async) m_Async = new (std::nothrow) CAsyncAudioBuffer(0);
    return r;
}

int32_t CAudioEffect::GlobalPlayStop() {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    // Local play rests on global play, so it is ended first, while the queues deleted below still
    // exist.
    if (TestFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
    int32_t r = 0;
    if (TestFlags(EFFECT_GLOBAL_PLAYING)) {
        r = GlobalExit();
        ClearFlags(EFFECT_GLOBAL_PLAYING);
    }
    delete m_Output;
    m_Output = nullptr;
    delete m_Async;
    m_Async = nullptr;
    m_LatencySamples = m_LatencyBytes = -4;
    m_GlobalInitFailure = m_LocalInitFailure = 0;
    return r;
}

int32_t CAudioEffect::GlobalExit() {
    if (!TestFlags(GLOBAL_INIT_DONE)) return 0;
    const int32_t r = OnGlobalExit();
    if (LockSubEffects()) {
        // The init-done flag is still set during the walk, so without the test against this an
        // effect that finds itself would call GlobalExit without end.
        for (CAudioEffect* e = FindFirstEffect(4, 0x40); e; e = FindNextEffect(4, 0x40))
            if (e != this && e->TestFlags(GLOBAL_INIT_DONE)) e->GlobalExit();
        UnlockSubEffects();
    }
    ClearFlags(GLOBAL_INIT_DONE);
    return r;
}

int32_t CAudioEffect::LocalPlayStart() {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    // Zeroes the counters at every return below, including errors. It is declared after the lock
    // and so is destroyed before it, which keeps the writes under the lock.
    struct ResetCounters {
        CAudioEffect* e;
        ~ResetCounters() { e->m_BytesConsumed = e->m_BytesRendered = e->m_CurrentBlockBytes = 0; }
    } reset{this};
    if (!TestFlags(EFFECT_GLOBAL_PLAYING)) return kFxNotPlaying;
    if (TestFlags(EFFECT_LOCAL_PLAYING)) return 0;
    if (m_LocalInitFailure) return m_LocalInitFailure;  // not retried until play stops or options change
    const int32_t in = m_InputType, out = m_OutputType;
    // Float input with 16-bit output is refused here; 16-bit input with float output can pass.
    if (IsFloatType(in) && Is16Type(out)) return kFxUnsupported;
    if (!in || !out) return kFxBadSampleType;
    int32_t r = 0;
    // Without its own asynchronous fill function, an effect that needs float or stereo must
    // already be fed that way: one that needs stereo refuses type 5 but takes 7.
    if (!TestFlags(EFFECT_HAS_ASYNCH_FILL_FUNC) &&
        (((m_Attributes & kAttrNeedsFloat) && Is16Type(in)) || ((m_Attributes & kAttrNeedsStereo) && !(in & 2))))
        r = kFxNoMemory;
    CalcLatency();
    if (r) return r;
    if (!m_Async) m_Async = new (std::nothrow) CAsyncAudioBuffer(0);  // a disabled effect has none yet
    if (m_Async) {
        // Room for two of the largest blocks in the widest type and the latency, now, so
        // that the blocks themselves allocate nothing.
        const int32_t block = m_PlaySettings.MaximumBlock > 0 ? m_PlaySettings.MaximumBlock
                                                             : m_PlaySettings.MinimumBlock;
        // The bound keeps block * 8 below 2^29. A block of 512 with 1024 latency bytes asks for
        // 4096 + 2048 = 6144 bytes; the max removes a negative latency such as the -4 set while
        // not initialized.
        if (block > 0 && block < (1 << 26)) m_Async->EnsureCapacity(block * 8 + 2 * std::max(m_LatencyBytes, 0));
    }
    SetFlags(EFFECT_LOCAL_PLAYING);
    if (IsEnabled(false) && !IsPaused(false) && CanProcessLocally()) {
        r = LocalInit();
        // The failure is kept so that repeated starts return at once instead of running the init
        // each time.
        if (r != 0) {
            ClearFlags(EFFECT_LOCAL_PLAYING);
            m_LocalInitFailure = r;
            return r;
        }
    }
    return 0;
}

int32_t CAudioEffect::LocalInit() {
    if (TestFlags(LOCAL_INIT_DONE)) return 0;
    const int32_t r = OnLocalInit();
    if (r >= 0) SetFlags(LOCAL_INIT_DONE);
    return r;
}

int32_t CAudioEffect::LocalPlayStop() {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    m_LocalInitFailure = 0;
    if (!TestFlags(EFFECT_LOCAL_PLAYING)) return 0;
    LocalExit();
    ReleaseSource();
    if (m_Async) m_Async->Reset();
    // Emptied but not freed: Rewind turns the read-held bytes into unread ones, so GetReadable
    // then covers everything and Consume drops it all, while the block stays for the next play.
    if (m_Output) {
        m_Output->Rewind();
        m_Output->Consume(m_Output->GetReadable(), 1.0, 1);
    }
    // With both types at 0 the next LocalPlayStart is refused until SetFormat has been called
    // again.
    m_InputType = m_OutputType = 0;
    ClearFlags(EFFECT_LOCAL_PLAYING);
    return 0;
}

int32_t CAudioEffect::LocalExit() {
    if (!TestFlags(LOCAL_INIT_DONE)) return 0;
    const int32_t r = OnLocalExit();
    // Input that was read but not consumed becomes unread again, so a later init can compute it
    // once more.
    if (m_Async) m_Async->Rewind();
    if (LockSubEffects()) {
        for (CAudioEffect* e = FindFirstEffect(4, 0x40); e; e = FindNextEffect(4, 0x40))
            if (e != this && e->TestFlags(LOCAL_INIT_DONE)) e->LocalExit();
        UnlockSubEffects();
    }
    ClearFlags(LOCAL_INIT_DONE);
    return r;
}

// ---------------------------------------------------------------- edits

CAudioEffect* CAudioEffect::BeginEditInSlot(CAudioEffect** slot, bool commitOnDuplicate) {
    auto* rec = new (std::nothrow) EffectEditRecord{nullptr, nullptr, slot, uint8_t(commitOnDuplicate)};
    if (!rec) return nullptr;
    CAudioEffect* copy = BeginEdit(rec);
    // On success the copy owns the record through m_Edit; otherwise it is still ours to delete.
    if (!copy) delete rec;
    return copy;
}

CAudioEffect* CAudioEffect::BeginEditInChain(CAudioEffect* chain, bool commitOnDuplicate) {
    if (!chain || chain->GetKind() != 2) return nullptr;
    if (!chain->LockSubEffects()) return nullptr;
    // Only an effect that is itself in the chain can be edited there; another one of the same type
    // does not count.
    bool found = false;
    for (CAudioEffect* e = chain->FindFirstEffect(GetTypeId(), 0x40); e && !found;
         e = chain->FindNextEffect(GetTypeId(), 0x40))
        found = e == this;
    CAudioEffect* copy = nullptr;
    if (found) {
        auto* rec = new (std::nothrow) EffectEditRecord{nullptr, chain->Duplicate(0), nullptr, uint8_t(commitOnDuplicate)};
        if (rec) {
            copy = BeginEdit(rec);
            if (!copy) {
                // The record took its own reference on the chain, which has to go back when no
                // copy was made.
                rec->Chain->Release();
                delete rec;
            }
        }
    }
    chain->UnlockSubEffects();
    return copy;
}

CAudioEffect* CAudioEffect::MakeStartedCopy() {
    // The leave-playing bit keeps the original sounding while the copy is prepared. The lock is
    // held only to read the play settings, not during the copy's start.
    CAudioEffect* copy = Duplicate(kDuplicateCopy | kDuplicateLeavePlaying);
    if (!copy) return nullptr;
    AudioEffectPlaySettings s{};
    bool playing = false;
    {
        EffectLock lock(this);
        if (lock.Held && TestFlags(EFFECT_GLOBAL_PLAYING)) {
            playing = true;
            s = m_PlaySettings;
        }
    }
    if (playing) {
        copy->PrepareForPlayStart(&s);
        copy->GlobalPlayStart(&s);
    }
    return copy;
}

CAudioEffect* CAudioEffect::BeginEdit(EffectEditRecord* rec) {
    if (!rec || GetState() == EFFECT_CALC || GetState() == EFFECT_CALC_ASYNCH) return nullptr;
    // The copy for an owner's slot is made, prepared and started before any lock: its start reads
    // impulses and speakers under ListAccess, which the render takes before the effects' locks.
    // The locks below are held for the hand-over alone.
    CAudioEffect* early = rec->Slot && !IsEffectAudioThread() ? MakeStartedCopy() : nullptr;
    // An owner's slot is swapped under PlayLock, which the render holds while it takes the
    // effect's lock: taken here first, in that order.
    PlayLockGuard play(rec->Slot ? 1 : 0);
    CAudioEffect* chain = rec->Chain;
    const bool chainLocked = !chain || chain->Lock(0, true);
    if (!chainLocked || !Lock(0, true)) {
        if (chain && chainLocked) chain->Unlock(0);
        if (early) early->Release();
        return nullptr;
    }
    const bool running = TestFlags(LOCAL_INIT_DONE);
    CAsyncAudioBuffer* detached = nullptr;
    if (running && m_Async && m_Async->GetReadUnconsumed() > 0) {
        // In a chain the effect leaves its local init with its queue still on it: an engine
        // that goes on in the copy learns there how far it had read ahead.
        if (chain) LocalExit();
        // Taken off the effect before the stops below, since LocalPlayStop would reset the queue
        // and GlobalPlayStop would delete it.
        detached = m_Async;
        m_Async = nullptr;
        detached->Rewind();
    }
    CAudioEffect* copy = early;
    if (early) {
        // What making a copy does to a running effect, now that it is handed over.
        if (running) LocalExit();
        // The copy was made without the lock, so the state is checked again; if the effect did not
        // return to EFFECT_OPENED, the early copy is dropped and the edit fails.
        if (GetState() != EFFECT_OPENED) {
            early->Release();
            copy = nullptr;
        }
    } else {
        copy = Duplicate(kDuplicateCopy);
    }
    if (!copy) {
        // Without a copy the effect stays in use, so it gets its queue back.
        if (detached) m_Async = detached;
    } else {
        // This reference keeps the original alive after the slot or the chain lets go of it, which
        // is what makes RevertEdit possible.
        rec->Edited = Duplicate(0);
        uint32_t lag = 0;
        // Out of the chain, the effect stops only once its copy took over its engine.
        CAudioEffect* leftChain = nullptr;
        if (chain) {
            if (static_cast<CAudioEffChain*>(chain)->ReplaceEffect(this, copy, false)) leftChain = this;
            // Clears the modified mark, so that exchanging the effect does not itself show as a
            // change of the chain.
            chain->TestModified(true, false);
        } else if (rec->Slot) {
            // Input consumed but not yet rendered. With 1200 consumed and 1000 rendered the copy
            // starts at 200 and 0, which keeps the distance while its own counts begin anew.
            lag = m_BytesConsumed - m_BytesRendered;
            const bool playing = TestFlags(EFFECT_GLOBAL_PLAYING);
            // The play may have started or stopped since the early copy was made, so the copy is
            // brought to the effect's present state.
            if (playing && !copy->TestFlags(EFFECT_GLOBAL_PLAYING)) {
                AudioEffectPlaySettings s = m_PlaySettings;
                copy->GlobalPlayStart(&s);
            } else if (!playing && copy->TestFlags(EFFECT_GLOBAL_PLAYING)) {
                copy->GlobalPlayStop();  // the play stopped while the copy was made
            }
            // Playing, the copy goes on where this one is rather than from a cold start.
            if (TestFlags(EFFECT_LOCAL_PLAYING)) HandPlayTo(*copy);
            LocalPlayStop();
            GlobalPlayStop();
            // The old pointer's reference is released here; the one in the record still holds the
            // effect, so the Unlock below works on a live object.
            ExchangeEffectInSlot(rec->Slot, copy, true);
        }
        copy->m_Edit = rec;
        if (detached) {
            delete copy->m_Async;
            copy->m_Async = detached;
            // In a chain the copy goes on with the effect's counts: a block that starts its
            // engine again rewinds what it had read ahead only after something was rendered.
            copy->m_BytesConsumed = chain ? m_BytesConsumed : lag;
            copy->m_BytesRendered = chain ? m_BytesRendered : 0;
        }
        // A copy already started in the chain goes on with the effect's engine state.
        if (running && copy->TestFlags(LOCAL_INIT_DONE)) copy->TakeOverPlayState(this);
        if (leftChain) {
            if (TestFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
            Release();  // the chain's reference; the edit record holds one
        }
    }
    Unlock(0);
    if (chain) chain->Unlock(0);
    return copy;
}

bool CAudioEffect::HandPlayTo(CAudioEffect& copy) {
    // The copy must already be in global play, because LocalPlayStart refuses it otherwise. A
    // false result leaves the copy without the handed-over position, and the callers go on
    // regardless.
    if (&copy == this || !TestFlags(EFFECT_LOCAL_PLAYING) || !copy.TestFlags(EFFECT_GLOBAL_PLAYING)) return false;
    EffectLock mine(this), theirs(&copy);
    if (!mine.Held || !theirs.Held) return false;
    if (!copy.TestFlags(EFFECT_LOCAL_PLAYING)) {
        EffectSourceRecord* source = m_Source ? m_Source : m_Reader ? m_Reader->Source : nullptr;
        if (!source || !m_Reader || !m_Fill) return false;
        // Both types have to be set before LocalPlayStart, which rejects 0, and the source before
        // it as well so that the copy starts with input attached.
        copy.SetFormat(4, m_InputType);
        copy.SetFormat(5, m_OutputType);
        if (copy.SetSource(source, m_Reader->StartPosition, m_Fill) != 0) return false;
        // The reader may be ahead of what was heard (children that read their latency ahead):
        // the copy is where this one is heard, so that the next block is no jump.
        if (const int32_t heard = GetSourcePosition(); heard >= 0) copy.m_SourceStart = heard;
        if (copy.LocalPlayStart() != 0) return false;
    }
    // Only an initialized copy can take over running state; a disabled or paused one has just its
    // source and formats.
    if (copy.TestFlags(LOCAL_INIT_DONE)) copy.TakeOverPlayState(this);
    return true;
}

void CAudioEffect::TakeOverInputQueue(CAudioEffect& running) {
    if (&running == this) return;
    // Swapped together, because the counts describe the queue they belong to. Each effect still
    // owns exactly one queue pointer afterwards, and nothing is allocated or freed.
    std::swap(m_Async, running.m_Async);
    std::swap(m_BytesConsumed, running.m_BytesConsumed);
    std::swap(m_BytesRendered, running.m_BytesRendered);
}

EffectEditRecord* CAudioEffect::DetachEdit() {
    EffectLock lock(this, false);
    EffectEditRecord* r = m_Edit;
    // Ownership of the record passes to the caller, and a second call gets null.
    m_Edit = nullptr;
    return r;
}

int32_t CAudioEffect::EndEdit(EffectEditRecord* rec) {
    if (!rec) rec = DetachEdit();
    if (!rec) return 0;
    EffectEditRecord* inherited = nullptr;
    // Edits can be stacked: if C is a copy of B and B a copy of A, ending C's edit moves B's
    // record to C, so C can still be reverted to A. It is detached before Release because
    // destroying B would end that edit too.
    if (rec->Edited && rec->Edited->m_Edit) inherited = rec->Edited->DetachEdit();
    if (rec->Edited) rec->Edited->Release();
    if (rec->Chain) rec->Chain->Release();
    delete rec;
    m_Edit = inherited;
    return 0;
}

int32_t CAudioEffect::CommitEdit() {
    if (!m_Edit) return kFxNoMemory;
    return EndEdit(nullptr);
}

CAudioEffect* CAudioEffect::RevertEdit(CAudioEffect** slot) {
    if (!m_Edit || !m_Edit->Edited) return nullptr;
    EffectEditRecord* rec = DetachEdit();
    CAudioEffect* chain = rec->Chain;
    CAudioEffect* edited = rec->Edited;
    // Put back into a slot while playing, the effect is prepared and started before any lock, as
    // its copy was (BeginEdit): out of the slot, nothing else plays it meanwhile.
    bool startedAhead = false;
    if (slot && !IsEffectAudioThread()) {
        AudioEffectPlaySettings s{};
        bool start = false;
        {
            EffectLock lock(this);
            // Read under a short lock as a first guess only; the play flags are looked at again
            // once all locks are held.
            start = lock.Held && TestFlags(EFFECT_LOCAL_PLAYING) && !edited->TestFlags(EFFECT_GLOBAL_PLAYING);
            if (start) s = m_PlaySettings;
        }
        if (start) {
            edited->PrepareForPlayStart(&s);
            startedAhead = edited->GlobalPlayStart(&s) == 0;
        }
    }
    // In the order the edit began: PlayLock for a slot, the chain with its list of children,
    // the effect, its copy.
    PlayLockGuard play(slot ? 1 : 0);
    const bool chainLocked = chain && chain->Lock(0, true);
    const bool listLocked = chainLocked && chain->LockSubEffects();
    const bool editedLocked = edited->Lock(0, true);
    const bool selfLocked = Lock(0, true);
    CAudioEffect* result = nullptr;
    if (slot) {
        // A reference for the slot, separate from the record's own, which EndEdit gives back
        // further down.
        CAudioEffect* ref = edited->Duplicate(0);
        // Put back while playing: the effect goes on where its copy was.
        if (TestFlags(EFFECT_LOCAL_PLAYING) && !edited->TestFlags(EFFECT_GLOBAL_PLAYING)) {
            AudioEffectPlaySettings s = m_PlaySettings;
            if (edited->GlobalPlayStart(&s) == 0) HandPlayTo(*edited);
        } else if (startedAhead && TestFlags(EFFECT_LOCAL_PLAYING)) {
            HandPlayTo(*edited);
        } else if (startedAhead) {
            edited->GlobalPlayStop();  // the play stopped while it was started
        }
        // The copy is not released by the exchange, since it is still locked and used here; that
        // happens at the very end.
        if (ExchangeEffectInSlot(slot, ref, false)) {
            result = edited;
            LocalPlayStop();
            GlobalPlayStop();
        } else if (ref) {
            ref->Release();
        }
    } else if (chain) {
        const bool running = TestFlags(LOCAL_INIT_DONE);
        CAsyncAudioBuffer* detached = nullptr;
        if (running && m_Async) {
            LocalExit();  // with its queue, as when the edit began
            detached = m_Async;
            m_Async = nullptr;
            detached->Rewind();
        }
        result = static_cast<CAudioEffChain*>(chain)->ReplaceEffect(this, edited->Duplicate(0), false);
        // The queue and its counts go back only to an effect in local play; otherwise it is
        // deleted, as it has no owner any more.
        if (detached && edited->TestFlags(EFFECT_LOCAL_PLAYING)) {
            delete edited->m_Async;
            edited->m_Async = detached;
            edited->m_BytesConsumed = m_BytesConsumed;
            edited->m_BytesRendered = m_BytesRendered;
        } else {
            delete detached;
        }
        // Put back while playing: the effect goes on where its copy was.
        if (result && running && edited->TestFlags(LOCAL_INIT_DONE)) edited->TakeOverPlayState(this);
        chain->TestModified(true, false);
    } else {
        // With neither slot nor chain nothing is exchanged, and the caller simply receives a
        // reference to the original.
        result = edited->Duplicate(0);
    }
    if (selfLocked) Unlock(0);
    if (editedLocked) edited->Unlock(0);
    if (listLocked) chain->UnlockSubEffects();
    EndEdit(rec);
    if (chainLocked) chain->Unlock(0);
    // Gives up the reference that the slot, the chain or the caller had on the copy. It comes last
    // because it can delete this object, so nothing after it may touch a member.
    if (result) Release();
    return result;
}

int32_t CAudioEffect::CopySettingsFromChain(CAudioEffect* chain, uint32_t) {
    if (!chain) return kFxBadPointer;
    if (!chain->LockSubEffects()) return kFxWrongState;
    int32_t r = 0;
    CAudioEffect* found = chain->FindFirstEffect(GetTypeId(), 0x40);
    if (!found) {
        r = kFxNotInChain;
    } else if (!Lock(0, true)) {
        r = kFxWrongState;
    } else {
        // Settings are taken over only outside the local init, so a running effect leaves it
        // first. This happens even when the chain's match turns out to be this same effect.
        if (TestFlags(LOCAL_INIT_DONE)) LocalExit();
        if (GetState() != EFFECT_OPENED) {
            r = kFxNoMemory;
        } else if (found != this) {
            if (found->Lock(0, true)) {
                CopySettingsFrom(found);
                found->Unlock(0);
            } else {
                r = kFxWrongState;
            }
        }
        Unlock(0);
    }
    chain->UnlockSubEffects();
    return r;
}

int32_t ExchangeEffectInSlot(CAudioEffect** slot, CAudioEffect* effect, bool releaseOld) {
    if (!slot) return 0;
    CAudioEffect* old;
    {
        // BeginEdit and RevertEdit already hold this lock for a slot, so here it is entered a
        // second time on the same thread.
        PlayLockGuard play(1);
        old = *slot;
        *slot = effect;
    }
    // Released after the slot has its new pointer and this guard has ended, because the last
    // Release stops and destroys the effect. With releaseOld false the old reference passes to the
    // caller's care.
    if (releaseOld && old) old->Release();
    return 1;
}
