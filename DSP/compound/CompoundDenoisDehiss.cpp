/*
 * Runs a denoiser, a dehisser and an FFT filter as three parts of one compound effect, all served
 * by one DSP engine behind an adapter. The parts hold parameters, buffers and option bits.
 * Switching a part on asks the compound to make the adapter, which binds the parts, and each later
 * change climbs through OnParameterChanged to refresh the on/off flags there. Audio goes through
 * PullBlock, which passes the block to the adapter with its sample layout. Window mode and FFT
 * size are kept in the compound too, so they can be set before an engine exists and are applied
 * once it does. The adapter pointer is published with release and read by PullBlock with acquire,
 * while bank changes and adapter swaps hold the DSP lock.
 */
#include "DSP/compound/CompoundDenoisDehiss.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "DSP/EffectAdapters.h"
#include "DSP/EngineBuffers.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/filterbank/Filterbank.h"
#include "DSP/fftfilter/EngineFftFilter.h"
#include "core/Locks.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"

namespace {

// FreeNoisePrintName compares against this address, not the text: it marks the one name that was
// not allocated and must not reach delete[].
constexpr const char* kDefaultNoisePrint = "Buzz_50Hz_Bright_1";
// One more than the 1024 floats that fill kNoiseStateBytes; the last element is not part of the
// stored state.
constexpr int32_t kNoiseFloats = 1025;
constexpr int32_t kNoiseStateBytes = 4096;
constexpr size_t kPresetPathBytes = 260;

// The profiles' byte count of an FFT size 256..32768 (N/2 values).
bool NoiseStateBytesValid(int32_t bytes) {
    const int32_t half = bytes / 4;
    // 4096 bytes give half = 1024, the profile of N = 2048. The limits are 512 bytes (128 values)
    // and 65536 bytes (16384 values); the last test keeps powers of two, so 6000 bytes (1500
    // values) fail.
    return bytes % 4 == 0 && half >= 128 && half <= 16384 && (half & (half - 1)) == 0;
}

// A missing part counts as off, so callers can pass a lookup result without testing it.
bool PartOn(CAudioEffect* e) { return e && !(e->GetOptions() & (kOptDisabled | kOptPaused)); }

// Switching a part on needs the compound's adapter; switching off always passes.
uint16_t SwitchPart(CAudioEffect* part, CCompoundDenoisDehiss* owner, uint16_t options, bool notify, bool passWhenOn,
                    uint16_t (*base)(CAudioEffect*, uint16_t, bool)) {
    // With passWhenOn, a part that is already on changes its other option bits without asking for
    // the adapter; without it, each call that leaves the part on asks again. A refused switch
    // changes nothing and returns the options as they were, which is how the caller sees the
    // refusal.
    const bool turningOn = !(options & kOptDisabled);
    const bool alreadyOn = !(part->GetOptions() & kOptDisabled);
    if (!turningOn || (passWhenOn && alreadyOn) || (owner && owner->EnsureAdapter() == 1))
        return base(part, options, notify);
    return part->GetOptions();
}

// The qualified call skips virtual dispatch. A plain e->SetOptions would land in the part's
// override, which calls SwitchPart, and never end.
uint16_t BaseSetOptions(CAudioEffect* e, uint16_t options, bool notify) { return e->CAudioEffect::SetOptions(options, notify); }

void CopyBuffers(CAudioEffect* from, CAudioEffect* to) {
    from->BeginBufferIteration();
    // Buffers are paired by Id, not by position. One without a counterpart, or whose data can't be
    // had, is passed over and the target keeps its own.
    for (CAudioParameterBuffer* b = from->FirstParameterBuffer(); b; b = from->NextParameterBuffer())
        if (CAudioParameterBuffer* t = to->FindParameterBuffer(b->Id))
            if (b->GetData()) t->WriteData(b->GetData(), b->GetByteSize(), 0, 0, true);
    from->EndBufferIteration();
}

// The parts' buffers are made at their first use; an engine reads them only once made.
void MakeBuffers(CAudioEffect* part) {
    if (!part) return;
    part->BeginBufferIteration();
    // The result is dropped on purpose: the call is made for its side effect of creating the data.
    for (CAudioParameterBuffer* b = part->FirstParameterBuffer(); b; b = part->NextParameterBuffer()) b->GetData();
    part->EndBufferIteration();
}

// Parameters, the default-state flag, attribute and option bits of a part onto its copy.
void CopyPart(CAudioEffect* from, CAudioEffect* to, bool buffers) {
    // Values are copied by index, so both effects must have registered the same parameters in the
    // same order.
    for (int32_t i = 0; i < from->GetParameterCount(); ++i)
        to->SetParameterValueAt(i, from->GetParameterValueAt(i), false, false);
    if (from->TestFlags(EFFECT_DEFAULT)) to->SetFlags(EFFECT_DEFAULT);
    if (buffers) CopyBuffers(from, to);
    // Cleared first, so that the copy ends with the source's attributes and not with a union of
    // both sets.
    to->ClearAttributes(0xFFFF);
    to->SetAttributes(from->GetAttributes());
    // Options go last because switching a part on can lead through SwitchPart to EnsureAdapter,
    // which binds the parts to an engine; the parameters and buffers are in place by then.
    to->SetOptions(from->GetOptions(), true);
}

}  // namespace

// The delay grows with the mode's multiple of half the FFT size. For n = 2048, h is 1024: mode 1
// gives 8192 + 2048 + 3000 = 13240, mode 3 gives 21432, modes 4, 6 and 8 give 8140 and the others
// 8144.
int32_t SpectralStreamLatency(int32_t mode, int32_t n) {
    const int32_t h = n / 2;
    switch (mode) {
    case 1: return 8 * h + n + 3000;
    case 3: return 16 * h + n + 3000;
    case 4:
    case 6:
    case 8: return 4 * h + n + 1996;
    default: return 4 * h + n + 2000;
    }
}

// ============================================================ the compound

CCompoundDenoisDehiss::CCompoundDenoisDehiss() {
    // Bits 0x1800 are carried over from the attributes already set; the rest is replaced by 0xD.
    SetClassAttributes(uint16_t(0xD | (GetAttributes() & 0x1800)));
    SetChannelsAndRate(2, 44100);
    auto* d = new (std::nothrow) CVirtualDenoiser(this);
    auto* h = new (std::nothrow) CVirtualDehisser(this);
    auto* f = new (std::nothrow) CVirtualFFT_Filter(this, false);
    for (CAudioEffect* part : {static_cast<CAudioEffect*>(d), static_cast<CAudioEffect*>(h),
                               static_cast<CAudioEffect*>(f)})
        if (part && AppendEffect(part) != 0) part->Release();
    CAudioEffect::ResetToDefaults();
    if (LockSubEffects()) {
        if (CAudioEffect* dehisser = FindFirstEffect(kEffectTypeDehisser, 0x40)) {
            // A new compound's dehisser starts from a loaded preset, not from the defaults given
            // in its AddParameter calls.
            dehisser->LoadPreset(1, 0);
            dehisser->SetFlags(EFFECT_WAS_RESETED);
            dehisser->TestModified(true, false);
        }
        UnlockSubEffects();
    }
}

CCompoundDenoisDehiss::~CCompoundDenoisDehiss() {
    CAECCompoundInterface* a = m_Adapter;
    // The member is cleared before the delete, so a PullBlock that loads it from here on finds
    // null and returns an error code rather than using the deleted adapter.
    __atomic_store_n(&m_Adapter, nullptr, __ATOMIC_RELEASE);
    delete a;
}

// The list lock covers the lookup alone, not the use of the returned part. Null means either that
// the lock was not had or that there is no such part; callers can't tell which.
CAudioEffect* CCompoundDenoisDehiss::Part(int32_t type) {
    if (!LockSubEffects()) return nullptr;
    CAudioEffect* p = FindFirstEffect(type, 0x40);
    UnlockSubEffects();
    return p;
}

CAudioEffect* CCompoundDenoisDehiss::Duplicate(uint32_t flags) {
    CAudioEffect* copy = CCompoundEffChain::Duplicate(flags);
    if (!copy || copy == this || copy->GetTypeId() != kEffectTypeCompound) return copy;
    // Flag 0x4 asks for the parts' contents outright, 0x20 only where an edit record exists.
    // Otherwise the base class's copy is returned as it is.
    const bool deep = (flags & 0x4) || ((flags & 0x20) && GetEditRecord());
    if (!deep) return copy;
    auto* other = static_cast<CCompoundDenoisDehiss*>(copy);
    if (!LockSubEffects()) return copy;
    if (other->LockSubEffects()) {
        for (int32_t type : {kEffectTypeDenoiser, kEffectTypeDehisser, kEffectTypeFftFilter}) {
            CAudioEffect* from = FindFirstEffect(type, 0x40);
            CAudioEffect* to = other->FindFirstEffect(type, 0x40);
            if (!from || !to) continue;
            if (type == kEffectTypeDenoiser) {
                // The noise print's name is neither a parameter nor a buffer, so CopyPart would
                // miss it. Command 2 reads it and command 1 sets it; an empty name is refused
                // there and the copy keeps its own.
                char name[kPresetPathBytes] = "";
                if (from->Command(2, name) == 0) to->Command(1, name);
            }
            // The dehisser registers no buffers, so there are none to copy.
            CopyPart(from, to, type != kEffectTypeDehisser);
        }
        other->m_Preset = m_Preset;
        // The bank the copy plays: this one's mode, size and whether its profiles fit it.
        int32_t bytes = 0;
        // Null comes back for the default bank and the copy then keeps its initial values. The
        // bytes belong to this object; SetExtraState decodes them before it returns, so nothing
        // needs freeing.
        if (const void* kept = GetExtraState(&bytes, 0)) other->SetExtraState(kept, bytes, 0);
        other->UnlockSubEffects();
    }
    UnlockSubEffects();
    return copy;
}

bool CCompoundDenoisDehiss::NeedsProcessing() {
    return PartOn(Part(kEffectTypeDenoiser)) || PartOn(Part(kEffectTypeDehisser)) ||
           PartOn(Part(kEffectTypeFftFilter));
}

// Returns 1 when an adapter exists and has received the parts' on/off state, otherwise 0. The
// audio thread never builds one: it gets 0 until another thread has. SwitchPart relies on the 1 to
// let a part go on.
int32_t CCompoundDenoisDehiss::EnsureAdapter() {
    if (m_Adapter) return OnParameterChanged(-1);
    if (GetState() == EFFECT_CLOSED || IsEffectAudioThread()) return 0;
    if (!Lock(0, false)) return 0;
    int32_t r = 0;
    // Tested under the lock and stricter than the test above, since the state may have changed
    // while waiting.
    if (GetState() == EFFECT_OPENED) {
        auto* a = new (std::nothrow) CAECCompoundInterface();
        if (a && a->Engine()) {
            if (LockSubEffects()) {
                for (int32_t type : {kEffectTypeDehisser, kEffectTypeDenoiser, kEffectTypeFftFilter})
                    MakeBuffers(FindFirstEffect(type, 0x40));
                a->BindSubEffect("Dehisser", FindFirstEffect(kEffectTypeDehisser, 0x40));
                a->BindSubEffect("Denoiser", FindFirstEffect(kEffectTypeDenoiser, 0x40));
                a->BindSubEffect("FFTFilter", FindFirstEffect(kEffectTypeFftFilter, 0x40));
                UnlockSubEffects();
            }
            // The first blocks read their input into room made here, not on the audio thread.
            PrepareAsyncBuffer(2 * 8 * DspPlayBlock());
            // Published after the parts are bound and the input room is made, so a PullBlock that
            // sees the pointer finds both done.
            __atomic_store_n(&m_Adapter, a, __ATOMIC_RELEASE);
            m_ParamsSent = 1;
            // Hands over a mode and size that SetExtraState stored while there was no engine.
            ApplyWindowMode();
            r = OnParameterChanged(-1);
            // When playback already runs, its init calls came while there was no adapter to start,
            // so they are made up for here.
            if (TestFlags(EFFECT_GLOBAL_PLAYING)) OnGlobalInit();
            if (TestFlags(EFFECT_LOCAL_PLAYING)) OnLocalInit();
        } else {
            delete a;
        }
    }
    Unlock(0);
    return r == 1 && m_Adapter ? 1 : 0;
}

namespace {
// The overlap codes the editors choose, which are the bank's window modes.
bool KeptWindowMode(int32_t mode) { return mode == 3 || mode == 4 || mode == 8 || mode == 10; }
// The sizes the denoiser's resolution chooses.
bool KeptFftSize(int32_t n) { return n >= 256 && n <= 32768 && (n & (n - 1)) == 0; }
}  // namespace

// Brings the kept mode and size into the engine. It returns quietly when there is no engine, when
// the mode is not a kept one or on the audio thread; the members stay as they are, so a later call
// can still apply them.
void CCompoundDenoisDehiss::ApplyWindowMode() {
    CDSPAEngine* e = m_Adapter ? m_Adapter->Engine() : nullptr;
    if (!e || !e->fftSetup || !KeptWindowMode(m_WindowMode) || IsEffectAudioThread()) return;
    const int32_t mode = m_WindowMode, n = KeptFftSize(m_FftSize) ? m_FftSize : kDefaultFftLength;
    DenoiserBlocks* b = e->denoiserBlocks;
    if (b) {
        b->Overlap = mode, b->View.Filter_Precision = mode, b->View.Resolution = n;
        // A size without a resolution code yields 0, and Res then keeps its value.
        if (const int32_t res = DenoiserResOfSize(n)) b->Res = res;
    }
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    if (b && m_ProfilesMeasured) {
        // The profiles the project holds were measured in this bank: they play.
        b->AnalysedWindowMode.store(mode, std::memory_order_release);
        b->AnalysedFftSize.store(n, std::memory_order_release);
        // Used up once: from here the engine's analysed mode and size are the record, and
        // GetExtraState compares those instead of this flag.
        m_ProfilesMeasured = 0;
    }
    // The buffers are fitted to n before the bank changes, all under the one lock hold, so the
    // engine doesn't meet a new size with old buffers.
    SizeDenoiserBuffers(e->denoiserEffect, n);
    e->fftSetup->chosenLength = n == kDefaultFftLength ? 0 : n;
    const bool same = e->fftSetup->windowMode == mode && e->fftSetup->fftLength == n;
    // Equal settings are not enough to skip the rebuild: an existing bank must itself have this
    // mode and size. A setup that says 4 over a bank still in mode 3 is rebuilt.
    if (same && (!e->filterbank || (FilterbankMode(*e) == mode && FilterbankSize(*e) == n))) return;
    e->fftSetup->windowMode = mode;
    e->fftSetup->fftLength = n;
    // Without a bank yet, the start makes it in this mode and size.
    if (e->filterbank) RebuildFilterbank(*e);
}

void* CCompoundDenoisDehiss::GetExtraState(int32_t* bytes, int32_t kind) {
    if (bytes) *bytes = 0;
    const CDSPAEngine* e = m_Adapter ? m_Adapter->Engine() : nullptr;
    // The engine's values win over the kept ones, since the bank may have been changed there after
    // SetExtraState.
    const int32_t mode = e && e->fftSetup && e->fftSetup->windowMode > 0 ? e->fftSetup->windowMode : m_WindowMode;
    int32_t n = e && e->fftSetup && e->fftSetup->fftLength > 0 ? e->fftSetup->fftLength : m_FftSize;
    if (!KeptFftSize(n)) n = kDefaultFftLength;
    int32_t measured = m_ProfilesMeasured;
    // The profiles count as measured for this bank when both size and mode match those of their
    // analysis; one difference is enough to store 0.
    if (e && e->denoiserBlocks)
        measured = e->denoiserBlocks->AnalysedFftSize == n && e->denoiserBlocks->AnalysedWindowMode == mode ? 1 : 0;
    if (kind != 0 || !KeptWindowMode(mode)) return nullptr;
    // The old form (the mode alone) where it says all; none for the default bank.
    const int32_t words = n != kDefaultFftLength || measured ? 3 : mode != 3 ? 1 : 0;
    if (!words) return nullptr;
    const int32_t values[3] = {mode, n, measured};
    for (int32_t w = 0; w < words; ++w)
        for (int32_t i = 0; i < 4; ++i) m_ModeBytes[4 * w + i] = uint8_t(uint32_t(values[w]) >> (8 * i));
    if (bytes) *bytes = 4 * words;
    // The pointer leads into this object and its bytes change with the next call, so the caller
    // must neither free nor keep it.
    return m_ModeBytes;
}

// Returns 0 for ignored data as well, so the result doesn't tell whether anything was applied. The
// four-byte form implies the default size and unmeasured profiles.
int32_t CCompoundDenoisDehiss::SetExtraState(const void* data, int32_t bytes, int32_t kind) {
    if (kind != 0 || !data || (bytes != 4 && bytes != 12)) return 0;
    const auto* b = static_cast<const uint8_t*>(data);
    auto word = [b](int32_t w) {
        const uint8_t* p = b + 4 * w;
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    };
    const int32_t mode = word(0), n = bytes == 12 ? word(1) : kDefaultFftLength;
    // Both values are checked before either is stored, so a bad size can't leave a new mode with
    // the old size.
    if (!KeptWindowMode(mode) || !KeptFftSize(n)) return 0;
    m_WindowMode = mode;
    m_FftSize = n;
    m_ProfilesMeasured = bytes == 12 && word(2) == 1 ? 1 : 0;
    ApplyWindowMode();
    return 0;
}

int32_t CCompoundDenoisDehiss::StartAdapter() {
    // Starting is a reset request on an adapter that exists; having none is no error, as
    // EnsureAdapter makes up for the start later.
    if (m_Adapter) m_Adapter->RequestReset();
    return 0;
}

int32_t CCompoundDenoisDehiss::StopAdapter() {
    if (m_Adapter && !IsEffectAudioThread()) m_Adapter->Stop();
    return 0;
}

int32_t CCompoundDenoisDehiss::OnGlobalInit() { return StartAdapter(); }

int32_t CCompoundDenoisDehiss::OnLocalInit() {
    // OnParameterChanged clears this again once it has sent the state. It stays set when there is
    // no adapter or the list lock is not had.
    m_FullUpdatePending = 1;
    OnParameterChanged(-1);
    return StartAdapter();
}

int32_t CCompoundDenoisDehiss::OnGlobalExit() { return StopAdapter(); }
int32_t CCompoundDenoisDehiss::OnLocalExit() { return StopAdapter(); }

int32_t CCompoundDenoisDehiss::GetLatency() {
    const CDSPAEngine* e = m_Adapter ? m_Adapter->Engine() : nullptr;
    // Until an engine exists the answer is that of mode 3 at the default size; the kept members
    // are not consulted.
    const int32_t mode = e && e->fftSetup && e->fftSetup->windowMode ? e->fftSetup->windowMode : 3;
    const int32_t n = e && e->fftSetup && e->fftSetup->fftLength > 0 ? e->fftSetup->fftLength : kDefaultFftLength;
    return SpectralStreamLatency(mode, n);
}

int32_t CCompoundDenoisDehiss::PullBlock(void* buffer, int32_t bytes, float*) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    // With no parts in the chain the input passes straight through, and a failed read becomes
    // silence instead of stale buffer contents.
    if (GetEffectCount() == 0) {
        if (ReadInput(buffer, bytes) < 0) std::memset(buffer, 0, size_t(bytes));
        return 0;
    }
    int32_t width = 0, channels = 0;
    GetFormat(3, &width);
    GetFormat(2, &channels);
    if (width != 1 && width != 2) return kFxNoMemory;
    // A base of 4, plus 2 for stereo, plus 1 for width 2: mono at width 1 is 4, stereo at width 2
    // is 7.
    const int32_t layout = 4 + (channels == 2 ? 2 : 0) + (width == 2 ? 1 : 0);
    // Loaded once into a local, so the whole block runs on one adapter even if TakeOverPlayState
    // swaps the member meanwhile.
    CAECCompoundInterface* a = __atomic_load_n(&m_Adapter, __ATOMIC_ACQUIRE);
    if (!a) return kFxNoMemory;
    return a->Process(buffer, bytes, this, width, layout) == 1 ? 0 : kFxNoMemory;
}

// Swaps adapters with the running compound, so that its engine goes on under this one with its
// state intact. The other gets this one's adapter in return, which may be null. An effect of
// another class, this same object or one without an adapter is left alone.
void CCompoundDenoisDehiss::TakeOverPlayState(CAudioEffect* running) {
    auto* from = dynamic_cast<CCompoundDenoisDehiss*>(running);
    if (!from || from == this || !from->m_Adapter) return;
    constexpr int32_t kTypes[3] = {kEffectTypeDehisser, kEffectTypeDenoiser, kEffectTypeFftFilter};
    constexpr const char* kNames[3] = {"Dehisser", "Denoiser", "FFTFilter"};
    // The parts are looked up before the DSP lock: their list's lock comes first.
    CAudioEffect* mine[3] = {};
    CAudioEffect* theirs[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        mine[i] = Part(kTypes[i]);
        theirs[i] = from->Part(kTypes[i]);
        // The buffers of the running compound were made when it got its adapter; this one may
        // never have had one.
        MakeBuffers(mine[i]);
    }
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    CAECCompoundInterface* own = m_Adapter;
    __atomic_store_n(&m_Adapter, from->m_Adapter, __ATOMIC_RELEASE);
    __atomic_store_n(&from->m_Adapter, own, __ATOMIC_RELEASE);
    for (int32_t i = 0; i < 3; ++i) {
        // After the swap each adapter must read the parts of its new owner. Without this the
        // playing engine would keep using the old compound's parameters and buffers.
        m_Adapter->BindSubEffect(kNames[i], mine[i]);
        if (own) own->BindSubEffect(kNames[i], theirs[i]);
    }
    if (CDSPAEngine* e = m_Adapter->Engine()) e->compoundEffect = this;
    if (CDSPAEngine* e = own ? own->Engine() : nullptr) e->compoundEffect = from;
    TakeOverInputQueue(*from);
}

// The id is ignored: all three parts are looked at again on each call. Returns 1 once their state
// is in the adapter, 0 without an adapter or without the list lock.
int32_t CCompoundDenoisDehiss::OnParameterChanged(int32_t) {
    CAECCompoundInterface* a = m_Adapter;
    if (!a) return 0;
    if (!LockSubEffects()) return 0;
    const int32_t h = PartOn(FindFirstEffect(kEffectTypeDehisser, 0x40)) ? 1 : 0;
    const int32_t d = PartOn(FindFirstEffect(kEffectTypeDenoiser, 0x40)) ? 1 : 0;
    const int32_t f = PartOn(FindFirstEffect(kEffectTypeFftFilter, 0x40)) ? 1 : 0;
    UnlockSubEffects();
    m_ParamsSent = 0;
    m_FullUpdatePending = 0;
    // Must be read before the last* fields are overwritten below. It asks for a reset when the
    // first part goes on; adding the dehisser to a running denoiser causes none.
    const bool wasOff = !a->lastDehisserOn && !a->lastDenoiserOn && !a->lastFftFilterOn;
    a->dehisserOn = h;
    a->denoiserOn = d;
    a->fftFilterOn = f;
    if (wasOff && (h || d || f)) StartAdapter();
    a->lastDehisserOn = h;
    a->lastDenoiserOn = d;
    a->lastFftFilterOn = f;
    return 1;
}

int32_t CCompoundDenoisDehiss::RunPartEditor(int32_t type, int32_t which, const int32_t* placement) {
    if (!Part(type)) return kFxNoMemory;
    EnsureAdapter();
    // The adapter itself decides, not EnsureAdapter's result, which can be 0 although an adapter
    // exists.
    if (!m_Adapter) return kFxNoMemory;
    const int32_t r = which == 0   ? m_Adapter->ShowDenoiserEditor(placement)
                      : which == 1 ? m_Adapter->ShowDehisserEditor(placement)
                                   : m_Adapter->ShowFftFilterEditor(placement);
    return r == 2 ? 3 : 2;
}

int32_t CCompoundDenoisDehiss::ShowDenoiserEditor(const int32_t* p) { return RunPartEditor(kEffectTypeDenoiser, 0, p); }
int32_t CCompoundDenoisDehiss::ShowDehisserEditor(const int32_t* p) { return RunPartEditor(kEffectTypeDehisser, 1, p); }
int32_t CCompoundDenoisDehiss::ShowFftFilterEditor(const int32_t* p) { return RunPartEditor(kEffectTypeFftFilter, 2, p); }

// Builds one block of int32 words: a five-word header, then four entries of an index word and a
// complete block, for the denoiser, the dehisser, the FFT filter and the compound itself. If one
// fails there is no block at all, and *words is left untouched.
int32_t* CCompoundDenoisDehiss::GetStateBlock(int32_t* words) {
    if (!words) return nullptr;
    int32_t* blocks[4] = {};
    int32_t sizes[4] = {};
    bool ok = LockSubEffects();
    if (ok) {
        const int32_t types[3] = {kEffectTypeDenoiser, kEffectTypeDehisser, kEffectTypeFftFilter};
        for (int32_t i = 0; i < 3 && ok; ++i) {
            CAudioEffect* p = FindFirstEffect(types[i], 0x40);
            int32_t* b = p ? p->GetStateBlock(&sizes[i]) : nullptr;
            ok = b && sizes[i] > 0;
            // Copied now: the part's own block goes with its next call.
            if (ok) {
                blocks[i] = new (std::nothrow) int32_t[size_t(sizes[i])];
                ok = blocks[i] != nullptr;
                if (ok) std::memcpy(blocks[i], b, size_t(sizes[i]) * 4);
                p->FreeStateBlock();
            }
        }
        UnlockSubEffects();
    }
    if (ok) {
        // The base version is named explicitly, as the plain call would come back to this
        // function.
        int32_t* own = CAudioEffect::GetStateBlock(&sizes[3]);
        ok = own && sizes[3] > 0;
        if (ok) {
            blocks[3] = new (std::nothrow) int32_t[size_t(sizes[3])];
            ok = blocks[3] != nullptr;
            if (ok) std::memcpy(blocks[3], own, size_t(sizes[3]) * 4);
        }
    }
    // The previous block goes before m_StateBlock is assigned anew. The copies in blocks are
    // separate allocations and outlive it.
    FreeStateBlock();
    int32_t* result = nullptr;
    if (ok) {
        // The extra 4 are the index words. Sizes 10, 12, 14 and 8 give payload 48 and total 53,
        // with entries starting at words 5, 16, 29 and 44.
        const int32_t payload = sizes[0] + sizes[1] + sizes[2] + sizes[3] + 4;
        const int32_t total = 5 + payload;
        m_StateBlock = new (std::nothrow) int32_t[size_t(total)];
        if (m_StateBlock) {
            m_StateBlockWords = total;
            int32_t* b = m_StateBlock;
            b[0] = total;
            b[1] = kEffectTypeCompound;
            b[2] = GetOptions();
            b[3] = 4;
            b[4] = payload;
            int32_t p = 5;
            for (int32_t i = 0; i < 4; ++i) {
                b[p++] = i;
                std::memcpy(b + p, blocks[i], size_t(sizes[i]) * 4);
                p += sizes[i];
            }
            *words = total;
            result = m_StateBlock;
        }
    }
    // Reached on success and failure alike; entries never allocated are null, which delete[]
    // accepts.
    for (int32_t* b : blocks) delete[] b;
    return result;
}

int32_t CCompoundDenoisDehiss::SetStateBlock(const int32_t* b, int32_t rule) {
    if (!b) return kFxBadPointer;
    const int32_t n = b[0];
    if (n <= 3 || b[1] != kEffectTypeCompound || b[3] != 4) return kFxNoMemory;
    SetOptions(uint16_t(b[2]), true);
    CAudioEffect* parts[3] = {Part(kEffectTypeDenoiser), Part(kEffectTypeDehisser), Part(kEffectTypeFftFilter)};
    // 64 bits wide, so adding a very large length word can't overflow before it is compared with
    // n.
    int64_t p = 5;
    // Entries are taken by position, so the order of parts must stay that of GetStateBlock; the
    // index word is skipped, not compared. Entries applied before a failing one stay applied.
    for (int32_t i = 0; i < 4; ++i) {
        // Each entry: its index, then a whole block whose first word counts it.
        if (p + 2 > n) return kFxNoMemory;
        const int32_t len = b[p + 1];
        // With n = 53 and the third entry at p = 29, len = 14 ends at 44 and passes; a len of 25
        // would end at 55 and is refused. Fewer than 5 words can't hold a header.
        if (len < 5 || p + 1 + len > n) return kFxNoMemory;
        int32_t r;
        if (i < 3) r = parts[i] ? parts[i]->SetStateBlock(b + p + 1, rule) : kFxNoMemory;
        else r = CAudioEffect::SetStateBlock(b + p + 1, rule);
        if (r != 0) return r;
        p += 1 + len;
    }
    return 0;
}

// ============================================================ denoiser

CVirtualDenoiser::CVirtualDenoiser(CCompoundDenoisDehiss* owner) : CVirtualAudioEffect(owner, 0x4) {
    struct Row {
        int32_t id;
        const char* name;
        float mn, mx, def;
    };
    static const Row kHead[] = {{0, "strenghtdehiss", 0, 100, 50}, {1, "mix", 0, 40, 12},
                                {2, "SubBassFilterFlag", 0, 1, 0}, {3, "Length", 500, 25000, 2500},
                                {4, "AutoLengthFlag", 0, 1, 1},   {50, "SpektrMin", 1, 100000, 8},
                                {51, "SpektrMax", 1, 100000, 1600}, {12, "RemovedNoiseFlag", 0, 1, 0}};
    for (const Row& r : kHead) AddParameter(r.id, r.name, r.mn, r.mx, r.def, 0);
    static const float kZeros[kNoiseFloats] = {};
    // Parameter and buffer ids are separate: 12 is used for both. Buffers 11 to 13 are reached as
    // 10 + kind in the extra state calls, so these ids are tied to the stored kinds 1 to 3.
    AddFloatBuffer(11, "NBQKanal1", kNoiseFloats, kZeros, kBufferMadeOnUse);
    AddFloatBuffer(12, "NBQKanal2", kNoiseFloats, kZeros, kBufferMadeOnUse);
    AddFloatBuffer(13, "Analysebuffer", kNoiseFloats, kZeros, kBufferMadeOnUse);
    AddParameter(24, "SpektrMinBackup", 1, 100000, 8, 0);
    AddParameter(25, "SpektrMaxBackup", 1, 100000, 1600, 0);
    AddFloatBuffer(14, "NBQKanal1Backup", kNoiseFloats, nullptr, kBufferMadeOnUse);
    AddFloatBuffer(15, "NBQKanal2Backup", kNoiseFloats, nullptr, kBufferMadeOnUse);
    AddFloatBuffer(16, "AnalysebufferBackup", kNoiseFloats, nullptr, kBufferMadeOnUse);
    // The default name is kept, not copied, until another is set.
    m_NoisePrint = kDefaultNoisePrint;
}

CVirtualDenoiser::~CVirtualDenoiser() {
    FreeNoisePrintName();
    delete[] m_ExtraCopy;
}

// Leaves the name null, which the readers treat as empty; callers that go on using the object set
// a new one right after.
void CVirtualDenoiser::FreeNoisePrintName() {
    if (m_NoisePrint != kDefaultNoisePrint) delete[] m_NoisePrint;
    m_NoisePrint = nullptr;
}

void CVirtualDenoiser::SetNoisePrintName(const char* name) {
    const size_t n = std::strlen(name);
    // Copied before the old name is freed: a failed allocation keeps the old name, and name may
    // even point to the current one.
    auto* copy = new (std::nothrow) char[n + 1];
    if (!copy) return;
    std::memcpy(copy, name, n + 1);
    FreeNoisePrintName();
    m_NoisePrint = copy;
}

uint16_t CVirtualDenoiser::SetOptions(uint16_t options, bool notify) {
    return SwitchPart(this, Compound(), options, notify, false, BaseSetOptions);
}

bool CVirtualDenoiser::NeedsProcessing() { return PartOn(this); }
void CVirtualDenoiser::OnReset() {
    if (m_Owner) m_Owner->OnReset();
}
int32_t CVirtualDenoiser::OnParameterChanged(int32_t) { return m_Owner ? m_Owner->OnParameterChanged(-1) : 0; }
int32_t CVirtualDenoiser::ShowEditor(void* parent) {
    return Compound() ? Compound()->ShowDenoiserEditor(static_cast<const int32_t*>(parent)) : kFxNoMemory;
}

int32_t CVirtualDenoiser::Command(int32_t code, void* data) {
    switch (code) {
    case 1: {
        if (!data) return kFxBadPointer;
        const char* text = static_cast<const char*>(data);
        if (!*text) return kFxUnsupported;
        SetNoisePrintName(text);
        return 0;
    }
    case 2:
        if (!data) return kFxBadPointer;
        // Writes the name with its closing zero, or just the zero when there is none. The caller
        // provides the room, 260 bytes in Duplicate.
        std::memcpy(data, m_NoisePrint ? m_NoisePrint : "", std::strlen(m_NoisePrint ? m_NoisePrint : "") + 1);
        return 0;
    case 3:
        if (data && Compound()) *static_cast<CAECCompoundInterface**>(data) = Compound()->GetAdapter();
        return kFxUnsupported;
    case 6: m_NoisePrintsPrepared = 1; return kFxUnsupported;
    case 7: m_NoisePrintsPrepared = 0; return kFxUnsupported;
    default: return kFxUnsupported;
    }
}

void* CVirtualDenoiser::GetExtraState(int32_t* bytes, int32_t kind) {
    // The block handed out last time ends here, so a caller must be done with it before asking for
    // another kind.
    delete[] m_ExtraCopy;
    m_ExtraCopy = nullptr;
    if (bytes) *bytes = 0;
    if (kind == 0) {
        const char* name = m_NoisePrint ? m_NoisePrint : "";
        const size_t n = std::strlen(name) + 1;
        m_ExtraCopy = new (std::nothrow) uint8_t[n];
        if (!m_ExtraCopy) return nullptr;
        std::memcpy(m_ExtraCopy, name, n);
        if (bytes) *bytes = int32_t(n);
        return m_ExtraCopy;
    }
    if (kind < 1 || kind > 3) return nullptr;
    // A switched-off denoiser still in its default state has no profiles worth storing; its name
    // was already answered above.
    if ((GetOptions() & kOptDisabled) && TestFlags(EFFECT_DEFAULT)) return nullptr;
    // N/2 values of a buffer sized for the bank's N (1024, 4096 bytes, at 2048).
    int32_t size = kNoiseStateBytes;
    if (CAudioParameterBuffer* b = FindParameterBuffer(10 + kind)) {
        const int32_t half = b->GetElementCount() - 1;
        // A buffer of 4097 elements gives half = 4096 and a size of 16384 bytes. One of 1025 gives
        // 1024, which is not larger, so the standard 4096 bytes remain.
        if (NoiseStateBytesValid(4 * half) && half > kNoiseStateBytes / 4) size = 4 * half;
        b->Release();
    }
    const float* data = static_cast<const float*>(GetParameterBufferData(10 + kind, size));
    if (!data) return nullptr;
    m_ExtraCopy = new (std::nothrow) uint8_t[size_t(size)];
    if (!m_ExtraCopy) return nullptr;
    std::memcpy(m_ExtraCopy, data, size_t(size));
    if (bytes) *bytes = size;
    return m_ExtraCopy;
}

int32_t CVirtualDenoiser::SetExtraState(const void* data, int32_t bytes, int32_t kind) {
    if (!data || bytes <= 0) return kFxNoMemory;
    if (kind == 0) {
        // The name as stored, cut at its zero or the block's end.
        const auto* text = static_cast<const char*>(data);
        const size_t n = strnlen(text, size_t(bytes));
        auto* copy = new (std::nothrow) char[n + 1];
        if (!copy) return kFxNoMemory;
        std::memcpy(copy, text, n);
        copy[n] = 0;
        FreeNoisePrintName();
        m_NoisePrint = copy;
        return 0;
    }
    if (kind < 1 || kind > 3 || !NoiseStateBytesValid(bytes)) return kFxNoMemory;
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    // The values of a larger FFT size than the buffers hold: they grow to it.
    if (!GetParameterBufferData(10 + kind, bytes)) SizeDenoiserBuffers(this, bytes / 2);
    // Fetched again after the growth, which may have failed or moved the data.
    void* target = GetParameterBufferData(10 + kind, bytes);
    if (!target) return kFxNoMemory;
    std::memcpy(target, data, size_t(bytes));
    if (Compound()) Compound()->SetFullUpdatePending();
    return 0;
}

// ============================================================ dehisser

CVirtualDehisser::CVirtualDehisser(CCompoundDenoisDehiss* owner) : CVirtualAudioEffect(owner, 0x4) {
    AddParameter(0, "strenghtdehiss", 0, 100, 35, 0);
    AddParameter(1, "mix", 0, 30, 6, 0);
    AddParameter(6, "bypdehissflag", 0, 1, 0, 0);
    AddParameter(11, "removedhissflag", 0, 1, 0, 0);
    AddParameter(15, "modefftfilter", 1, 2, 1, 0);
    AddParameter(20, "histo", 1, 2, 1, 0);
    AddParameter(21, "hznote", 1, 2, 1, 0);
    AddParameter(22, "scalex", 1, 2, 2, 0);
    AddParameter(23, "scaley", 1, 2, 2, 0);
    AddParameter(17, "scrolly", 0, 1000, 500, 0);
    // Gives the parameter for each preset column: "Stark" sets strenghtdehiss to 70 and mix to 6.
    static const int32_t ids[2] = {0, 1};
    static const float kPresets[5][2] = {{35, 0}, {30, 12}, {50, 6}, {50, 12}, {70, 6}};
    static const char* const kNames[5] = {"None", "Schwach", "Mittel -6 dB", "Mittel -12dB", "Stark"};
    // Made once: a compound is made for every preset load and every project that holds one.
    static AudioEffectPreset* const* const kShared = MakeSharedPresets(kNames, kPresets[0], ids, 2, 5);
    if (!kShared || AddSharedPresets(kShared, 5) != 0)
        for (int32_t i = GetPresetCount(); i < 5; ++i) AddPreset(kNames[i], kPresets[i], ids, 2);
}

uint16_t CVirtualDehisser::SetOptions(uint16_t options, bool notify) {
    // Unlike the denoiser, the dehisser and the FFT filter pass true: once on, they take further
    // option changes without asking for the adapter.
    return SwitchPart(this, Compound(), options, notify, true, BaseSetOptions);
}
bool CVirtualDehisser::NeedsProcessing() { return PartOn(this); }
void CVirtualDehisser::OnReset() {
    if (m_Owner) m_Owner->OnReset();
}
int32_t CVirtualDehisser::OnParameterChanged(int32_t) { return m_Owner ? m_Owner->OnParameterChanged(-1) : 0; }
int32_t CVirtualDehisser::ShowEditor(void* parent) {
    return Compound() ? Compound()->ShowDehisserEditor(static_cast<const int32_t*>(parent)) : kFxNoMemory;
}

// ============================================================ FFT filter

CVirtualFFT_Filter::CVirtualFFT_Filter(CCompoundDenoisDehiss* owner, bool spectralSimulation)
    : CVirtualAudioEffect(owner, 0x4) {
    AddParameter(7, "vol2", -40, 20, 0, 0);
    AddParameter(9, "vol2old", -40, 20, 0, 0);
    AddParameter(17, "scrolly", 0, 1000, 0, 0);
    AddParameter(18, "scrollyfilter", 0, 1000, 714, 0);
    AddParameter(16, "scrollx", 0, 10000, 0, 0);
    AddParameter(19, "zoomx", 0, 1000, 0, 0);
    AddParameter(20, "histo", 1, 2, 1, 0);
    AddParameter(21, "hznote", 1, 2, 1, 0);
    AddParameter(22, "scalex", 1, 2, 2, 0);
    AddParameter(23, "scaley", 1, 2, 2, 0);
    // The compound creates its filter with false, and Command refuses all codes while this
    // parameter is not above 0.5.
    AddParameter(29, "specsimflag", 0, 1, spectralSimulation ? 1.0f : 0.0f, 0);
    AddParameter(1, "mix", 0, 40, 20, 0);
    AddParameter(30, "mixold", 0, 40, 20, 0);
    AddByteBuffer(17, "presetname", 260, nullptr, kBufferMadeOnUse);
    // A curve of ones, filled once and shared by all instances. Being static, it is still there
    // when a buffer is made at its first use.
    static const std::array<float, kFftFilterCurveFloats> kFlat = [] {
        std::array<float, kFftFilterCurveFloats> a;
        a.fill(1.0f);
        return a;
    }();
    AddFloatBuffer(kFftFilterCurveFilter, "bufferfilter", kFftFilterCurveFloats, kFlat.data(), kBufferMadeOnUse);
    AddFloatBuffer(kFftFilterCurveAnalysis, "analyse_temp", kFftFilterCurveFloats, nullptr, 1 | kBufferMadeOnUse);
    AddFloatBuffer(kFftFilterCurveLoaded, "load_temp", kFftFilterCurveFloats, nullptr, 1 | kBufferMadeOnUse);
    AddFloatBuffer(kFftFilterCurveReference, "analyse_temp_backup", kFftFilterCurveFloats, nullptr,
                   1 | kBufferMadeOnUse);
}

uint16_t CVirtualFFT_Filter::SetOptions(uint16_t options, bool notify) {
    return SwitchPart(this, Compound(), options, notify, true, BaseSetOptions);
}
bool CVirtualFFT_Filter::NeedsProcessing() { return PartOn(this); }
void CVirtualFFT_Filter::OnReset() {
    if (m_Owner) m_Owner->OnReset();
}

int32_t CVirtualFFT_Filter::OnParameterChanged(int32_t id) {
    // Just the volume and mix parameters ask for an update of their own; the owner is told about
    // every change.
    if (id == 7 || id == 1) RequestParameterUpdate(0x2);
    return m_Owner ? m_Owner->OnParameterChanged(-1) : 0;
}

// The engine reads "bufferfilter" through its bridge on every frame, so the stored curve is
// the working one until the restoration work adds its own rebuild.
int32_t CVirtualFFT_Filter::ApplyChanges(uint32_t, uint32_t) { return 0; }

int32_t CVirtualFFT_Filter::ShowEditor(void* parent) {
    return Compound() ? Compound()->ShowFftFilterEditor(static_cast<const int32_t*>(parent)) : kFxNoMemory;
}

int32_t CVirtualFFT_Filter::Command(int32_t code, void* data) {
    if (GetParameterValue(29) <= 0.5f || code < 1 || code > 9) return kFxUnsupported;
    CCompoundDenoisDehiss* c = Compound();
    if (!c) return kFxNoMemory;
    // The adapter may still be missing after this, so the cases below test it again before they
    // reach for the engine.
    if (!c->GetAdapter()) c->EnsureAdapter();
    FftFilterPresetState& st = c->PresetState();
    const auto analysisFailed = [] {
        ShowMessage(LoadResString(62062, "There was an error on analysing the actual audio object."), kMbOk);
        return kFxNoMemory;
    };
    const auto curve = [this](int32_t id) {
        return static_cast<float*>(GetParameterBufferData(id, kFftFilterCurveFloats * 4));
    };
    switch (code) {
    case 1:
        if (!data) return kFxNoMemory;
        *static_cast<CAECCompoundInterface**>(data) = c->GetAdapter();
        return 0;
    case 2:
        st = FftFilterPresetState{};
        if (CDSPAEngine* e = c->GetAdapter() ? c->GetAdapter()->Engine() : nullptr) InitFftFilterDisplay(*e, false);
        return 0;
    case 3:
    case 4: return kFxUnsupported;
    case 5:
        if (!AnalyseObjectForSimulator(this)) return analysisFailed();
        // The analysis is kept a second time as reference. Code 7 analyses again without touching
        // that copy, so it still holds the result of the last code 5.
        if (float* from = curve(kFftFilterCurveAnalysis))
            if (float* to = curve(kFftFilterCurveReference)) std::memcpy(to, from, kFftFilterCurveFloats * 4);
        // Set after the analysis succeeded; code 7 needs both flags before it computes a curve.
        st.analysisReady = 1;
        st.spectralSim = 1;
        return 0;
    case 6: {
        ResetToDefaults();
        CDSPAEngine* e = c->GetAdapter() ? c->GetAdapter()->Engine() : nullptr;
        return e && e->fftWork ? 0 : kFxNoMemory;
    }
    case 7: {
        if (!data || !LoadFftFilterPreset(this, st, static_cast<const char*>(data))) return kFxNoMemory;
        if (st.spectralSim && st.analysisReady) {
            // Analysed afresh, so the curve fits the audio object as it is now and not as it was
            // at code 5.
            if (!AnalyseObjectForSimulator(this)) return analysisFailed();
            ComputeSimulatorCurve(c->GetAdapter() ? c->GetAdapter()->Engine() : nullptr,
                                  curve(kFftFilterCurveAnalysis), curve(kFftFilterCurveLoaded),
                                  curve(kFftFilterCurveFilter), GetParameterValue(1));
            // Puts vol2old and mixold back to the defaults they were registered with, 0 and 20.
            SetParameterValue(9, 0.0f, true, true);
            SetParameterValue(30, 20.0f, true, true);
        }
        return 0;
    }
    case 8:
        // data: a path buffer of at least 260 bytes, which receives the name written.
        if (!data) return kFxNoMemory;
        return SaveFftFilterPreset(this, st, static_cast<char*>(data), kPresetPathBytes) ? 0 : kFxNoMemory;
    case 9:
        if (!data) return kFxNoMemory;
        return DeleteFftFilterPreset(static_cast<const char*>(data), true) ? 0 : kFxNoMemory;
    default: return kFxUnsupported;
    }
}

void RegisterCompoundEffectType() {
    RegisterAudioEffectType(kEffectTypeCompound,
                            [](int32_t) -> CAudioEffect* { return new (std::nothrow) CCompoundDenoisDehiss(); });
}
