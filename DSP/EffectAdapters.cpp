/*
 * Connects the audio effects to the DSP engine: sizes and makes its buffers, hands each block to
 * the right routine and runs the editors. Requests are left as control words, which the next block
 * carries out, while allocation is kept to the preparing thread. A block that finds the DSP lock
 * taken or its buffers too small is counted and passed through, and missing buffers are asked for.
 * The line-based effects share one sizing and one block path, and the vocoder and the compound
 * share one spectral stream. Each family is made, bound, prepared, processed, stopped and then
 * destroyed.
 */
#include "DSP/EffectAdapters.h"
#include "DSP/filterbank/Filterbank.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AudioEffects/AudioEffect.h"
#include "DSP/EngineBuffers.h"
#include "DSP/dynamics/OldDynamics.h"
#include "core/Locks.h"
#include "core/ProjektInfo.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "platform/base/Atomic.h"

// One value serves all engines. The spectral editors set it before their dialog object is made and
// put the rest value back once the dialog has ended.
int32_t Dsp9TemplateId = kDsp9TemplateRest;

namespace {

// Selects the lines, words and buffers the shared routines work on. In their switches the default
// case stands for the enhancer.
enum Group : int32_t { kMultiband, kOldDynamics, kDynamics, kEnhancer };

// Control words are read and written whole, so that a request from the main thread and the
// block that carries it out on the audio thread see each other's words.
int32_t Word(const CDSPAEngine* e, int32_t i) {
    // A missing engine or word array reads as 0, the same as no request.
    return e && e->controlWords ? plat::AtomicLoad(e->controlWords[i]) : 0;
}
void SetWord(CDSPAEngine* e, int32_t i, int32_t v) {
    if (e && e->controlWords) plat::AtomicStore(e->controlWords[i], v);
}

bool LocalPlaying(CAudioEffect* fx) { return fx && fx->TestFlags(EFFECT_LOCAL_PLAYING); }

// Without a play project, or with a rate of zero or less, 44100 is used, so the crossover design
// gets a positive rate.
int32_t PlayRate() {
    ProjektInfo* p = svc::engine::GetPlayProject();
    return p && p->pi_Rate > 0 ? p->pi_Rate : 44100;
}

// A stereo frame takes 4 bytes in 16-bit and 8 in float, so 4096 bytes are 1024 or 512 frames. Any
// other layout is counted as float, which is why callers check StereoLayout as well.
int32_t FramesOf(int32_t bytes, int32_t layout) { return layout == kLayoutStereo16 ? bytes / 4 : bytes / 8; }
bool StereoLayout(int32_t layout) { return layout == kLayoutStereo16 || layout == kLayoutStereoFloat; }

// The result is a reference, so ProcessDynamicsType can bind a new effect by assigning to it.
CAudioEffect*& BoundEffect(CDSPAEngine& e, int32_t group) {
    switch (group) {
    case kMultiband: return e.multibandEffect;
    case kOldDynamics: return e.oldDynamicsEffect;
    case kDynamics: return e.dynamicsEffect;
    default: return e.enhancerEffect;
    }
}

LookAheadReport AskLookAhead(CAudioEffect* fx) {
    // The cast gives null for a null effect and for one that is no look-ahead source. Both then
    // report the maximum, so the lines are sized for the longest case.
    if (auto* src = dynamic_cast<CLookAheadSource*>(fx)) return src->GetLookAhead();
    return LookAheadReport{kMaxLookAhead, kMaxLookAhead};
}

void SetStage(DelayLine& line, int32_t length, int32_t capacity, int32_t delay) {
    line.length = length;
    line.capacity = capacity;
    line.delay = delay;
}

// The lines a group's block routine uses, which must have been made at their capacity.
bool LineUsed(int32_t group, int32_t i) {
    if (group == kMultiband) return true;
    if (group == kEnhancer) return false;  // follow the second-set flag; checked by the engine
    return i == 0;
}

}  // namespace

// Gives the frames the bank is fed on a reset before it delivers a block. For n 2048, mode 3 needs
// 4096, mode 4 needs 4092 and mode 8 needs 8192; mode 7 needs 16384 for the vocoder and none
// otherwise.
int32_t FilterbankPrimingLength(int32_t n, int32_t mode, bool vocoder) {
    switch (mode) {
    case 3: return 2 * n;
    case 4:
    case 6:
    case 9: return 2 * n - 4;
    case 7: return vocoder ? 8 * n : 0;
    case 8: return 4 * n;
    default: return 0;
    }
}

// Index 3 selects mode 7, for example. The entries of -1 and an index outside 0 to 8 leave the
// current mode as it is.
void SetWindowModeByIndex(CDSPAEngine& e, int32_t index) {
    if (!e.fftSetup) return;
    static const int32_t kModes[9] = {-1, 8, 3, 7, 4, -1, 6, -1, 9};
    if (index >= 0 && index < 9 && kModes[index] >= 0) e.fftSetup->windowMode = kModes[index];
}

// ============================================================ CAECInterface

CAECInterface::~CAECInterface() { Destroy(); }

// A second call keeps the existing engine and ignores the kind. An engine that came up without its
// control words is deleted again, so success means the words exist.
int32_t CAECInterface::Make(int32_t kind) {
    if (m_Engine) return 1;
    m_Engine = new (std::nothrow) CDSPAEngine(kind);
    if (m_Engine && !m_Engine->controlWords) Destroy();
    return m_Engine ? 1 : 0;
}

void CAECInterface::Destroy() {
    delete m_Engine;
    m_Engine = nullptr;
}

// Nothing changes until the next dynamics-type block, which takes over the new look-ahead in place
// when the lines have room for it.
void CAECInterface::RequestRefresh() { SetWord(m_Engine, kCwRefresh, 1); }

// Common start of every sizing: the look-ahead, the span of the lines for the play block.
int32_t CAECInterface::SizeDynamicsStages(int32_t group, bool mayAllocate) {
    // With mayAllocate false this sets the lengths, checks that the existing lines suffice and
    // resets them, which is all the playing thread may do. A result of 0 means the block must not
    // run on these lines.
    CDSPAEngine* e = m_Engine;
    if (!e || !e->ioBlock || (group != kEnhancer && !e->dynState)) return 0;
    DspIoBlock& io = *e->ioBlock;
    CAudioEffect* bound = BoundEffect(*e, group);
    // The dynamics are pulled with the run's largest block (the range processing's too).
    const bool dynamics = group == kOldDynamics || group == kDynamics;
    const int32_t block = dynamics ? DynamicsBlockFrames(bound) : DspPlayBlock();
    // The span counts floats, two for each frame: a block of 1024 frames needs 2048, unless the
    // minimum is larger. m_Span keeps it for StagesSizedForPlay and for the room check of a
    // refresh.
    const int32_t span = std::max(2 * block, kMinimumSpan);
    m_Span = span;
    int32_t look = 0;
    if (group != kEnhancer) {
        CAudioEffect* fx = bound;
        look = fx ? std::clamp(AskLookAhead(fx).lookAhead, 0, kMaxLookAhead) : kMaxLookAhead;
        e->dynState->lookAhead = look;
    }
    const int32_t len = span + kDelayStageExtra - 4, cap = span + kDelayStageExtra;
    // Every line starts at zero, so those the group does not set keep capacity 0 and pass the
    // check at the end.
    for (DelayLine& l : io.lines) SetStage(l, 0, 0, 0);
    switch (group) {
    case kMultiband: {
        // The multiband lines hold the engine's whole delay: the longest look-ahead, its lead
        // of 9120 frames and the crossovers' alignment, with a chunk of the split to spare.
        const int32_t mcap = span + 2 * (kMaxLookAhead + 9120 + 1100 + 2048) + 2048;
        // The first four lines carry the look-ahead as their delay; the fifth has the same size
        // but no delay.
        for (int32_t i = 0; i < 4; ++i) SetStage(io.lines[i], mcap - 4, mcap, look);
        SetStage(io.lines[4], mcap - 4, mcap, 0);
        break;
    }
    case kOldDynamics:
        SetStage(io.lines[0], len, cap, look);
        SetStage(io.lines[4], len, cap, 0);
        break;
    case kDynamics:
        SetStage(io.lines[0], len, cap, look);
        SetStage(io.lines[4], span + 40096, span + 40100, 0);
        break;
    default:
        for (int32_t i = 0; i < 3; ++i) SetStage(io.lines[i], span + 14096, span + 14100, 0);
        SetStage(io.lines[4], span + 14096, span + 14100, 0);
        break;
    }
    if (mayAllocate) {
        // Lines made for a smaller play block are made anew at their new capacity.
        for (DelayLine& l : io.lines)
            if (l.start && l.allocated < l.capacity) FreeDelayLine(l);
        if (dynamics) SizeDynamicsWorkBuffers(*e, block);
        int32_t ok = 0;
        switch (group) {
        case kMultiband:
            SetWord(e, kCwMultibandAllocated, 0);
            ok = AllocMultibandBuffers(*e);
            break;
        case kOldDynamics: ok = AllocOldDynamicsBuffers(*e); break;
        case kDynamics: ok = AllocDynamicsBuffers(*e); break;
        default: ok = AllocEnhancerBuffers(*e); break;
        }
        if (!ok) return 0;
    }
    for (int32_t i = 0; i < 5; ++i) {
        DelayLine& l = io.lines[i];
        if (LineUsed(group, i) && l.capacity > 0 && (!l.start || l.allocated < l.capacity)) return 0;
        ResetDelayLine(&l);
    }
    return 1;
}

// Repeats the span and look-ahead arithmetic of SizeDynamicsStages and compares it with what is in
// place, changing nothing. The two must be kept alike, or an editor opened during play would ask
// for a restart without need.
bool CAECInterface::StagesSizedForPlay(int32_t group) const {
    CDSPAEngine* e = m_Engine;
    if (!e || !e->ioBlock || (group != kEnhancer && !e->dynState)) return false;
    CAudioEffect* bound = BoundEffect(*e, group);
    const bool dynamics = group == kOldDynamics || group == kDynamics;
    const int32_t block = dynamics ? DynamicsBlockFrames(bound) : DspPlayBlock();
    if (std::max(2 * block, kMinimumSpan) != m_Span) return false;
    if (group != kEnhancer) {
        const int32_t look = bound ? std::clamp(AskLookAhead(bound).lookAhead, 0, kMaxLookAhead) : kMaxLookAhead;
        if (look != e->dynState->lookAhead || e->ioBlock->lines[0].delay != look) return false;
    }
    for (int32_t i = 0; i < 5; ++i) {
        const DelayLine& l = e->ioBlock->lines[i];
        if (LineUsed(group, i) && l.capacity > 0 && (!l.start || l.allocated < l.capacity)) return false;
    }
    return true;
}

// ------------------------------------------------------------ multiband

int32_t CAECInterface::InitMultiband() { return Make(kDspKindMultiband); }

void CAECInterface::ExitMultiband() {
    if (!m_Engine) return;
    {
        // The buffers are freed under the DSP lock, which ProcessMultiband only tries, so blocks
        // pass meanwhile. The inner scope gives the lock back before the engine is deleted.
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        StopMultiband(0);
    }
    Destroy();
}

// Null is accepted here and unbinds the effect, whereas the binders of the other families ignore
// it.
void CAECInterface::BindMultiband(CAudioEffect* effect) {
    if (!m_Engine) return;
    m_Engine->multibandEffect = effect;
    m_Engine->multibandDynamics = reinterpret_cast<CMultibandDynamics*>(effect);
}

void CAECInterface::RequestMultibandReinit() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    // The word is set on either thread, so the next block restarts. The playing thread stops
    // there, since making the dialog and the buffers is left to the other threads.
    SetWord(e, kCwMultibandReinit, 1);
    if (IsEffectAudioThread()) return;
    if (!e->dialogs[kSlotMultiband]) e->dialogs[kSlotMultiband] = svc::dsphost::CreateEffectDialog(e, kSlotMultiband);
    SetupMultibandDelays(true);
}

void CAECInterface::StopMultiband(int32_t flag) {
    if (!m_Engine || (flag != 0 && flag != 1)) return;
    FreeMultibandBuffers(*m_Engine, flag);
}

int32_t CAECInterface::SetupMultibandDelays(bool mayAllocate) { return SizeDynamicsStages(kMultiband, mayAllocate); }

void CAECInterface::RefreshMultiband() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    // Both sets of settings are loaded before the crossovers are designed. The set index passed to
    // the design is 0 here and 1 for the enhancer.
    svc::dsphost::LoadEngineParams(e, kParamsCrossover);
    svc::dsphost::LoadEngineParams(e, kParamsMultibandBands);
    CAudioEffect* fx = e->multibandEffect;
    svc::dsphost::DesignCrossovers(e, 0, PlayRate(), fx && fx->HasNonZeroBufferData(0) ? 1 : 0);
}

// The block of the three dynamics-type groups: requests carried out, then the block routine.
int32_t CAECInterface::ProcessDynamicsType(int32_t group, void* buffer, int32_t bytes, CAudioEffect* effect,
                                           int32_t layout) {
    // The order is refresh, restart, then audio. A refresh only moves the delay, while a restart
    // sizes, resets and loads everything. Either one makes the block that follows a first block,
    // which fills the lines again.
    CDSPAEngine* e = m_Engine;
    if (!e || !e->dynState || !e->ioBlock) return 1;
    const int32_t word = group == kMultiband ? kCwMultibandReinit : group == kOldDynamics ? kCwOldDynamicsReinit
                                                                                          : kCwDynamicsReinit;
    if (effect) BoundEffect(*e, group) = effect;
    DspIoBlock& io = *e->ioBlock;
    bool soft = false;
    // A pending restart takes the look-ahead over by itself, so the refresh is skipped then.
    if (Word(e, kCwRefresh) && !Word(e, word)) {
        const LookAheadReport r = AskLookAhead(BoundEffect(*e, group));
        const int32_t room = (io.lines[0].capacity - m_Span - 14100) / 2;
        if (r.preview > room) {
            SetWord(e, word, 1);
        } else {
            const int32_t look = std::clamp(r.lookAhead, 0, kMaxLookAhead);
            e->dynState->lookAhead = look;
            for (int32_t i = 0; i < (group == kMultiband ? 4 : 1); ++i) io.lines[i].delay = look;
            soft = true;
        }
    }
    const bool restart = Word(e, word) != 0;
    if (restart) {
        // A restart on the playing thread only resets what was made at the start; a block that
        // needs more passes through until the main thread has made it.
        io.shortOut = nullptr;
        io.floatOut = nullptr;
        if (!SizeDynamicsStages(group, false)) {
            ++e->passedThrough;
            svc::dsphost::PostBufferReallocation(e);
            // The restart word stays set on this way out, so the following blocks try again until
            // the buffers are there. The refresh can be dropped because the restart covers it.
            SetWord(e, kCwRefresh, 0);
            return 1;
        }
        if (group == kMultiband) {
            RefreshMultiband();
            if (CDSPAParamBridge* b = e->bridge) {
                // The orders are read from the bridge after the settings were loaded; an order of
                // exactly 75 does not count as over.
                e->dynState->order1Over75 = int32_t(b->GetCrossoverParam("filterordnung1")) > 75;
                e->dynState->order2Over75 = int32_t(b->GetCrossoverParam("filterordnung2")) > 75;
            }
        } else if (group == kOldDynamics) {
            RefreshOldDynamics();
        } else {
            RefreshDynamics();
        }
    }
    if (StereoLayout(layout)) {
        const DelayLine& first = io.lines[0];
        if (!first.start || first.allocated < first.capacity) {
            ++e->passedThrough;
            svc::dsphost::PostBufferReallocation(e);
        } else {
            const int32_t isFloat = layout == kLayoutStereoFloat;
            if (isFloat) io.floatOut = static_cast<float*>(buffer);
            else io.shortOut = static_cast<int16_t*>(buffer);
            const int32_t frames = FramesOf(bytes, layout);
            const int32_t first1 = restart || soft ? 1 : 0;
            if (group == kMultiband) svc::dsphost::ProcessMultibandBlock(e, isFloat, first1, frames);
            else if (group == kDynamics) e->ProcessDynamicsBlock(isFloat, first1, frames);
            else e->ProcessOldDynamicsBlock(isFloat, first1, frames);
        }
    }
    SetWord(e, word, 0);
    SetWord(e, kCwRefresh, 0);
    return 1;
}

int32_t CAECInterface::ProcessMultiband(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t, int32_t layout) {
    if (!m_Engine) return 1;
    // The lock is only tried, so the playing thread never waits for a thread that is freeing or
    // making buffers. On a miss the buffer is left as it came in.
    DspTryLock lock;
    if (!lock.Held()) {
        ++m_Engine->passedThrough;
        return 1;
    }
    return ProcessDynamicsType(kMultiband, buffer, bytes, effect, layout);
}

// The dialog object made on first use, the play project required, the lines sized again
// (by a restart request while the effect plays), then the dialog runs modally.
int32_t CAECInterface::RunEditor(int32_t slot, int32_t group, const int32_t* placement) {
    CDSPAEngine* e = m_Engine;
    if (!e) return 2;
    const bool made = e->dialogs[slot] != nullptr;
    if (!made) e->dialogs[slot] = svc::dsphost::CreateEffectDialog(e, slot);
    // The multiband is sized here only when its dialog is first made, and allocates only while the
    // effect is not playing.
    if (!made && group == kMultiband) SetupMultibandDelays(!LocalPlaying(e->multibandEffect));
    // The dialog object made above stays in its slot for the next try.
    if (!svc::engine::GetPlayProject()) return 2;
    if (group != kMultiband) {
        // Playing, the lines were sized at the start: the engine goes on with what they hold
        // (an editor opened on a playing effect is not heard) unless the sizing changed since.
        if (!LocalPlaying(BoundEffect(*e, group)))
            SizeDynamicsStages(group, true);
        else if (!StagesSizedForPlay(group))
            SetWord(e, group == kOldDynamics ? kCwOldDynamicsReinit : group == kDynamics ? kCwDynamicsReinit
                                                                                        : kCwEnhancerReinit, 1);
    }
    return svc::dsphost::RunEffectDialog(e->dialogs[slot], svc::mixer::GetMixerProject(), placement);
}

int32_t CAECInterface::ShowMultibandEditor(const int32_t* placement) {
    // Whatever the dialog returns other than 1 is reported as 2, the value RunEditor also gives
    // for a missing engine or project.
    return RunEditor(kSlotMultiband, kMultiband, placement) == 1 ? 1 : 2;
}

// ------------------------------------------------------------ old dynamics and dynamics

int32_t CAECInterface::InitOldDynamics() { return Make(kDspKindDynamics); }
int32_t CAECInterface::InitDynamics() { return Make(kDspKindDynamics); }

void CAECInterface::ExitOldDynamics() {
    StopOldDynamics();
    Destroy();
}
void CAECInterface::ExitDynamics() {
    StopDynamics();
    Destroy();
}

void CAECInterface::BindOldDynamics(CAudioEffect* effect) {
    if (m_Engine && effect) m_Engine->oldDynamicsEffect = effect;
}
void CAECInterface::BindDynamics(CAudioEffect* effect) {
    if (m_Engine && effect) m_Engine->dynamicsEffect = effect;
}

// Outside local play the buffers are made anew for the current play block here, on the
// preparing thread; during local play the next block restarts on what exists.
void CAECInterface::RequestOldDynamicsReinit() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    SetWord(e, kCwOldDynamicsReinit, 1);
    if (!IsEffectAudioThread()) SetupOldDynamicsDelays(true);
}

void CAECInterface::RequestDynamicsReinit() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    SetWord(e, kCwDynamicsReinit, 1);
    if (IsEffectAudioThread()) return;
    // Buffers of an effect that plays or has its editor open may be in use, so they stay, and the
    // sizing below replaces just the lines that are too small. Otherwise the whole set is freed
    // and made anew.
    if (!Word(e, kCwDynamicsOpen) && !LocalPlaying(e->dynamicsEffect)) FreeDynamicsBuffers(*e);
    SetupDynamicsDelays(true);
}

void CAECInterface::StopOldDynamics() {
    if (m_Engine) FreeOldDynamicsBuffers(*m_Engine);
}
void CAECInterface::StopDynamics() {
    if (m_Engine) FreeDynamicsBuffers(*m_Engine);
}

int32_t CAECInterface::SetupOldDynamicsDelays(bool mayAllocate) { return SizeDynamicsStages(kOldDynamics, mayAllocate); }
int32_t CAECInterface::SetupDynamicsDelays(bool mayAllocate) { return SizeDynamicsStages(kDynamics, mayAllocate); }

// The push makes the block load the settings at its next boundary even where no host
// installed the family's loader (the effect run by itself).
void CAECInterface::RefreshOldDynamics() {
    svc::dsphost::LoadEngineParams(m_Engine, kParamsOldDynamics);
    if (m_Engine) PushOldDynamicsParams(*m_Engine);
}
void CAECInterface::RefreshDynamics() { svc::dsphost::LoadEngineParams(m_Engine, kParamsDynamics); }

// The main thread makes a passed block's buffers anew under the DSP lock: meanwhile blocks pass.
int32_t CAECInterface::ProcessOldDynamics(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t,
                                          int32_t layout) {
    if (!m_Engine) return 1;
    DspTryLock lock;
    if (!lock.Held()) {
        ++m_Engine->passedThrough;
        return 1;
    }
    return ProcessDynamicsType(kOldDynamics, buffer, bytes, effect, layout);
}
int32_t CAECInterface::ProcessDynamics(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t, int32_t layout) {
    if (!m_Engine) return 1;
    DspTryLock lock;
    if (!lock.Held()) {
        ++m_Engine->passedThrough;
        return 1;
    }
    return ProcessDynamicsType(kDynamics, buffer, bytes, effect, layout);
}

int32_t CAECInterface::ShowOldDynamicsEditor(const int32_t* placement) {
    return RunEditor(kSlotOldDynamics, kOldDynamics, placement) == 1 ? 1 : 2;
}
int32_t CAECInterface::ShowDynamicsEditor(const int32_t* placement) {
    return RunEditor(kSlotDynamics, kDynamics, placement) == 1 ? 1 : 2;
}

// Loads the settings alone: lines, look-ahead and running state stay as they are, so no restart
// follows.
int32_t CAECInterface::ReloadDynamicsParameters() {
    if (!m_Engine) return 0;
    svc::dsphost::LoadEngineParams(m_Engine, kParamsDynamics);
    return 1;
}

// ------------------------------------------------------------ enhancer

int32_t CAECInterface::InitEnhancer() { return Make(kDspKindEnhancer); }

void CAECInterface::ExitEnhancer() {
    StopEnhancer(0);
    Destroy();
}

void CAECInterface::BindEnhancer(CAudioEffect* effect) {
    if (!m_Engine || !effect) return;
    m_Engine->enhancerEffect = effect;
    m_Engine->enhancer = reinterpret_cast<CMultibandEnhancer*>(effect);
}

void CAECInterface::RequestEnhancerReinit() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    // As with the multiband, the word alone is left when this comes from the playing thread.
    // Elsewhere the dialog and the buffers are made at once, so that the restarting block finds
    // them.
    SetWord(e, kCwEnhancerReinit, 1);
    if (IsEffectAudioThread()) return;
    if (!e->dialogs[kSlotEnhancer]) e->dialogs[kSlotEnhancer] = svc::dsphost::CreateEffectDialog(e, kSlotEnhancer);
    SetupEnhancerDelays(true);
}

void CAECInterface::StopEnhancer(int32_t flag) {
    if (m_Engine) FreeEnhancerBuffers(*m_Engine, flag);
}

int32_t CAECInterface::SetupEnhancerDelays(bool mayAllocate) { return SizeDynamicsStages(kEnhancer, mayAllocate); }

// ProcessEnhancer calls this from within a block, so the sizing is told not to allocate. It sets
// the lengths and resets the lines between loading the settings and designing the crossovers.
void CAECInterface::RefreshEnhancer() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    svc::dsphost::LoadEngineParams(e, kParamsEnhancer);
    SetupEnhancerDelays(false);
    CAudioEffect* fx = e->enhancerEffect;
    svc::dsphost::DesignCrossovers(e, 1, PlayRate(), fx && fx->HasNonZeroBufferData(0) ? 1 : 0);
}

// Serialised with the dialog through the enhancer's mutex, which the block only tries.
int32_t CAECInterface::ProcessEnhancer(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t, int32_t layout) {
    CDSPAEngine* e = m_Engine;
    // A missing effect is the one case that returns 0; a block that merely passes through returns
    // 1.
    if (!effect) return 0;
    if (!e || !e->enhState || !e->ioBlock) return 1;
    e->enhancerEffect = effect;
    const int32_t first = Word(e, kCwEnhancerReinit);
    if (first) RefreshEnhancer();
    // A missed mutex leaves the restart word set, so the next block refreshes again and still runs
    // as a first block.
    if (!e->enhState->mutex.TryEnter()) {
        ++e->passedThrough;
        return 1;
    }
    if (StereoLayout(layout)) {
        const int32_t isFloat = layout == kLayoutStereoFloat;
        if (isFloat) e->ioBlock->floatOut = static_cast<float*>(buffer);
        else e->ioBlock->shortOut = static_cast<int16_t*>(buffer);
        svc::dsphost::ProcessEnhancerBlock(e, isFloat, first, FramesOf(bytes, layout));
    }
    SetWord(e, kCwEnhancerReinit, 0);
    e->enhState->mutex.Leave();
    return 1;
}

// The dialog's result is handed on unchanged, unlike in the multiband and dynamics editors.
int32_t CAECInterface::ShowEnhancerEditor(const int32_t* placement) {
    return RunEditor(kSlotEnhancer, kEnhancer, placement);
}

int32_t CAECInterface::EnhancerParameterChanged(int32_t id) {
    CDSPAEngine* e = m_Engine;
    if (!e || !e->enhState) return 0;
    // A negative id loads the derived values and reports 0. Of the others, 12 to 17 reload the
    // family and return 1, while 11 or 18 change nothing and return 0.
    if (id < 0) {
        svc::dsphost::LoadEngineParams(e, kParamsEnhancerDerived);
        return 0;
    }
    if (id < 12 || id > 17) return 0;
    // The state has no single slots for stereo1..3 and pan1..3: the family is loaded again,
    // under the mutex the blocks try.
    e->enhState->mutex.Enter();
    svc::dsphost::LoadEngineParams(e, kParamsEnhancer);
    e->enhState->mutex.Leave();
    return 1;
}

// ------------------------------------------------------------ vocoder

int32_t CAECInterface::InitVocoder() { return Make(kDspKindVocoder); }

void CAECInterface::ExitVocoder() {
    StopVocoder();
    Destroy();
}

void CAECInterface::BindVocoder(CAudioEffect* effect) {
    CDSPAEngine* e = m_Engine;
    // Null keeps the earlier binding, which ProcessVocoder counts on when it is called without an
    // effect. The effect is also entered as the FFT filter and in the bridge, from which the block
    // reads its parameters next.
    if (!e || !effect) return;
    e->vocoderEffect = effect;
    e->vocoder = reinterpret_cast<CVocoder*>(effect);
    e->fftFilterEffect = effect;
    if (e->bridge) e->bridge->effect = effect;
}

void CAECInterface::RequestVocoderReset() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    // A stream that is already prepared just gets the word, and the next block resets it. One that
    // is not is reset and given its buffers here, under the DSP lock, unless this is the playing
    // thread.
    SetWord(e, kCwSpectralReset, 1);
    if (!IsEffectAudioThread() && !Word(e, kCwPrepared)) {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        ResetVocoderStream();
        PrepareVocoder();
    }
}

namespace {

// The length a stream reset and the denoiser editor's opening give the bank: the one the
// denoiser chose, else the default.
int32_t ChosenFftLength(const CDSPAEngine* e) {
    const int32_t n = e && e->fftSetup ? e->fftSetup->chosenLength : 0;
    // The length must be a power of two from 256 to 32768. 4096 & 4095 is 0 and passes; 3000 &
    // 2999 is not 0, so the default is used, as it is for an unset length of 0.
    return n >= 256 && n <= 32768 && (n & (n - 1)) == 0 ? n : kDefaultFftLength;
}

// The spectral stream of the vocoder and the compound: reset to the defaults (unless the
// settings are to be kept), buffers made once for play, and freed at the stop.
void ResetSpectralStream(CDSPAEngine* e) {
    if (!e || !e->stream) return;
    StreamState& s = *e->stream;
    // The request to keep the settings holds for one reset, since it is cleared at the end of this
    // function.
    if (!s.keepSettings) {
        if (e->fftSetup) e->fftSetup->fftLength = ChosenFftLength(e);
        if (e->fftWork) e->fftWork->fftLength = ChosenFftLength(e);
        SetWord(e, kCwFftFilterLevel, -1000);
        s.reinit = 1;
        s.position = 0;
        s.count = 0;
        s.inputMode = 2;
        s.curveEditorMode = 1;
        // The flags are cleared only while no buffers are prepared and no editor is open. Clearing
        // keep on a prepared stream would let a dialog free the buffers in use.
        if (e->fftWork && !Word(e, kCwPrepared) && !s.editorOpen)
            e->fftWork->running = e->fftWork->keep = e->fftWork->resize = 0;
        if (e->spectralMeters)
            for (int32_t i = 0; i < 5; ++i) e->spectralMeters[i] = MeterState{};
        if (e->fftWork) e->fftWork->gain = 1.0f;
    }
    s.realTime = 1;
    s.keepSettings = 0;
}

void PrepareSpectralStream(CDSPAEngine* e) {
    if (!e || !e->stream || !e->fftWork) return;
    e->stream->curveEditorMode = 1;
    // A prepared stream keeps its buffers and length; only StopSpectralStream, or StopFftAnalysis
    // for the analysis, makes a new preparation possible.
    if (Word(e, kCwPrepared)) return;
    e->fftWork->fftLength = e->fftSetup ? e->fftSetup->fftLength : kDefaultFftLength;
    // The dialogs' FreeFftBuffers leaves the adapter's buffers alone while this is set.
    e->fftWork->keep = 1;
    e->stream->reinit = 1;
    e->AllocKindBuffers();
    // Set last, because blocks take this word as the sign that the buffers are there.
    SetWord(e, kCwPrepared, 1);
}

void StopSpectralStream(CDSPAEngine* e) {
    FreeSpectralBuffers(*e);
    if (Word(e, kCwPrepared)) {
        // The keep flag has to go first, or FreeFftBuffers would leave the buffers alone. The
        // engine must not be null here, as both callers have checked.
        if (e->fftWork) e->fftWork->keep = 0;
        e->FreeFftBuffers();
        SetWord(e, kCwPrepared, 0);
    }
}

}  // namespace

void CAECInterface::ResetVocoderStream() {
    CDSPAEngine* e = m_Engine;
    if (!e || !e->stream) return;
    SetWord(e, kCwVocoderMode, 1);
    ResetSpectralStream(e);
}

void CAECInterface::PrepareVocoder() { PrepareSpectralStream(m_Engine); }

void CAECInterface::StopVocoder() {
    CDSPAEngine* e = m_Engine;
    // An open editor still uses the stream, so the buffers stay until a later stop.
    if (!e || Word(e, kCwVocoderOpen)) return;
    StopSpectralStream(e);
}

namespace {

// A block the bank cannot take (the DSP lock missed, the stream not prepared): the input,
// delayed by the bank's latency, in place of what the buffer held.
int32_t PassBlock(CDSPAEngine* e, void* buffer, int32_t bytes, CAudioEffect* input, int32_t layout) {
    ++e->passedThrough;
    // For other layouts the buffer is left untouched, since its frames cannot be counted.
    if (!StereoLayout(layout)) return 1;
    return PassFilterbankBlock(*e, input, buffer, FramesOf(bytes, layout), layout == kLayoutStereoFloat);
}

// Steps 3 to 5 of the spectral block, shared by the compound and the vocoder. A reset on the
// playing thread only resets what the preparing thread made.
int32_t RunSpectralBlock(CDSPAEngine* e, void* buffer, int32_t bytes, CAudioEffect* input, int32_t layout,
                         const void* source, int32_t reset, bool vocoder, void (*resetStream)(void*), void* self) {
    StreamState& s = *e->stream;
    // The priming length depends on the transform length and window mode as they stand now, so
    // callers choose the mode before they come here.
    const int32_t priming = FilterbankPrimingLength(e->fftSetup ? e->fftSetup->fftLength : kDefaultFftLength,
                                                    e->fftSetup ? e->fftSetup->windowMode : 0, vocoder);
    s.floatSource = 0;
    if (!StereoLayout(layout)) return 1;
    s.frameFormat = layout == kLayoutStereoFloat ? 1 : 0;
    // The buffers cannot be made on this thread, so they are asked for and this block carries the
    // delayed input.
    if (!Word(e, kCwPrepared)) {
        svc::dsphost::PostBufferReallocation(e);
        return PassBlock(e, buffer, bytes, input, layout);
    }
    if (reset) {
        resetStream(self);
        // Both output pointers are null while the bank is primed, so that run has no block to
        // write to. The real buffer is set below.
        s.shortOut = nullptr;
        s.floatOut = nullptr;
        s.position = 0;
        if (vocoder) s.count = 0;
        // Block lengths count both channels. With n 2048 and mode 3 the priming is 4096 frames, so
        // 8192 is stored.
        s.blockLength = 2 * priming;
        svc::dsphost::FilterbankProcess(e, vocoder ? 5 : 3, input, source, 1);
        SetWord(e, kCwSpectralReset, 0);
    }
    if (layout == kLayoutStereo16) s.shortOut = static_cast<int16_t*>(buffer);
    else s.floatOut = static_cast<float*>(buffer);
    const int32_t frames = FramesOf(bytes, layout);
    s.blockLength = 2 * frames;
    svc::dsphost::FilterbankProcess(e, vocoder ? 5 : 3, input, source, 0);
    s.count = frames;
    return 1;
}

}  // namespace

int32_t CAECInterface::ProcessVocoder(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t, int32_t layout) {
    CDSPAEngine* e = m_Engine;
    if (!e || !e->stream) return 1;
    DspTryLock lock;
    if (!lock.Held()) return PassBlock(e, buffer, bytes, effect ? effect : e->vocoderEffect, layout);
    BindVocoder(effect);
    SetWord(e, kCwVocoderMode, 1);
    if (CDSPAParamBridge* b = e->bridge) {
        SetWindowModeByIndex(*e, int32_t(b->GetCompoundParam(15)));
        // A mode still at 0 after the parameter was applied becomes 7, the one mode with a priming
        // length of its own for the vocoder. It is settled before RunSpectralBlock computes that
        // length.
        if (e->fftSetup && e->fftSetup->windowMode == 0) e->fftSetup->windowMode = 7;
    }
    return RunSpectralBlock(e, buffer, bytes, e->vocoderEffect, layout, nullptr, Word(e, kCwSpectralReset), true,
                            [](void* self) { static_cast<CAECInterface*>(self)->ResetVocoderStream(); }, this);
}

int32_t CAECInterface::ShowVocoderEditor(const int32_t* placement) {
    CDSPAEngine* e = m_Engine;
    if (!e || !e->stream) return 2;
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    Dsp9TemplateId = kDsp9TemplateVocoder;
    // With this word set StopVocoder returns early, so stopping play does not free the stream
    // under the running dialog.
    SetWord(e, kCwVocoderOpen, 1);
    SetWord(e, kCwVocoderMode, 1);
    if (!e->dialogs[kSlotSpectral]) e->dialogs[kSlotSpectral] = svc::dsphost::CreateEffectDialog(e, kSlotSpectral);
    if (e->fftSetup) e->fftSetup->editorMode = 1;
    // A prepared stream is left running as it is; otherwise it is reset and given its buffers
    // before the dialog opens.
    if (!Word(e, kCwPrepared)) {
        ResetVocoderStream();
        PrepareVocoder();
    }
    // The modal dialog runs without the lock. Blocks only try it, so holding it would make them
    // pass for as long as the editor is open.
    hold.Unlock();
    hold.Armed = 0;  // left once, here: the end of scope must not leave it again
    int32_t r = svc::dsphost::RunEffectDialog(e->dialogs[kSlotSpectral], nullptr, placement);
    if (r != 1) {
        e->stream->editorOpen = 0;
        r = 2;
    }
    SetWord(e, kCwVocoderOpen, 0);
    SetWord(e, kCwVocoderMode, 0);
    Dsp9TemplateId = kDsp9TemplateRest;
    // The slot is shared by the spectral editors, whose dialogs differ by template, so the object
    // is not kept for the next opening.
    svc::dsphost::DestroyDialog(e->dialogs[kSlotSpectral]);
    e->dialogs[kSlotSpectral] = nullptr;
    return r;
}

// ------------------------------------------------------------ FFT analysis

int32_t CAECInterface::InitFftAnalysis(CAudioEffect* effectOrNull) {
    // The effect is optional: without one the engine is still made, and the earlier binding stays.
    if (!Make(kDspKindAnalysis)) return 0;
    if (effectOrNull) {
        m_Engine->denoiserEffect = effectOrNull;
        if (m_Engine->bridge) m_Engine->bridge->effect = effectOrNull;
    }
    return 1;
}

void CAECInterface::SetupFftAnalysis(ProjektInfo* project, int32_t mode, int32_t start, int32_t end) {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    const int32_t n = kDefaultFftLength;
    // The filter bank, the denoiser's settings and its work record all get the same length before
    // the noise sample is analysed, so that they agree on its size.
    if (e->fftSetup) e->fftSetup->fftLength = n;
    if (e->denoiseSetup) {
        e->denoiseSetup->fftLength = n;
        e->denoiseSetup->windowMode = 3;
    }
    if (e->denoiseWork) e->denoiseWork->fftLength = n;
    if (CDSPAParamBridge* b = e->bridge) {
        static const struct {
            const char* name;
            float value;
        } kDisplay[] = {{"Drawmode", 1},     {"Freq_lin_vs_log", 1}, {"dB_lin_vs_log", 2}, {"Scrollx", 1.0f},
                        {"Scrolly", 50.0f},  {"Zoomx", 0},           {"Zoomy", 50},        {"Notes_vs_kHz", 1},
                        {"Threshold", -120}, {"Edit_Mode", 3},       {"Max_Range", 6},     {"Min_Range", -152},
                        {"Gitter", 2},       {"Number_Figures", 2},  {"Anal_Frames", 1}};
        for (const auto& d : kDisplay) b->SetParam(d.name, d.value);
    }
    svc::dsphost::AnalyseNoiseSample(e, project, mode == 0 ? 2.0f : 20.0f, mode, start, end);
}

int32_t CAECInterface::RunFftAnalysis() {
    CDSPAEngine* e = m_Engine;
    if (!e || !e->fftWork) return 0;
    // Repeated calls return 1 without making the buffers again. The word is set after both sets
    // were asked for and shows StopFftAnalysis that there is something to free.
    if (!Word(e, kCwPrepared)) {
        e->fftWork->fftLength = e->fftSetup ? e->fftSetup->fftLength : kDefaultFftLength;
        e->fftWork->keep = 1;
        AllocSpectralBuffers(*e);
        e->AllocKindBuffers();
        SetWord(e, kCwPrepared, 1);
    }
    return 1;
}

void CAECInterface::StopFftAnalysis() {
    CDSPAEngine* e = m_Engine;
    if (!e || !Word(e, kCwPrepared)) return;
    // Cleared before FreeFftBuffers, which leaves the buffers alone while keep is set.
    if (e->fftWork) e->fftWork->keep = 0;
    FreeSpectralBuffers(*e);
    e->FreeFftBuffers();
    SetWord(e, kCwPrepared, 0);
}

void CAECInterface::ExitFftAnalysis() {
    StopFftAnalysis();
    Destroy();
}

// ============================================================ CAECCompoundInterface

CAECCompoundInterface::CAECCompoundInterface() {
    m_Engine = new (std::nothrow) CDSPAEngine(kDspKindCompound);
    // An engine lacking its words or its stream is dropped here, so a non-null m_Engine implies
    // both. The editors below use the stream without a check on that ground.
    if (m_Engine && (!m_Engine->controlWords || !m_Engine->stream)) {
        delete m_Engine;
        m_Engine = nullptr;
    }
}

CAECCompoundInterface::~CAECCompoundInterface() {
    Stop();
    delete m_Engine;
}

void CAECCompoundInterface::BindSubEffect(const char* name, CAudioEffect* effect) {
    // The names are compared exactly, case included, and an unknown one binds nothing.
    if (!m_Engine || !effect || !name) return;
    if (!std::strcmp(name, "Dehisser")) m_Engine->dehisserEffect = effect;
    else if (!std::strcmp(name, "Denoiser")) m_Engine->denoiserEffect = effect;
    else if (!std::strcmp(name, "FFTFilter")) m_Engine->fftFilterEffect = effect;
}

void* CAECCompoundInterface::GetNoiseReductionDialog() const {
    return m_Engine ? m_Engine->dialogs[kSlotNoiseReduction] : nullptr;
}

void CAECCompoundInterface::RequestReset() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    // As in the vocoder, the next block does the reset, and an unprepared stream is made ready at
    // once when this is not the playing thread.
    SetWord(e, kCwSpectralReset, 1);
    if (!IsEffectAudioThread() && !Word(e, kCwPrepared)) {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        ResetStream();
        Prepare();
    }
}

void CAECCompoundInterface::ResetStream() { ResetSpectralStream(m_Engine); }

void CAECCompoundInterface::Prepare() { PrepareSpectralStream(m_Engine); }

void CAECCompoundInterface::Stop() {
    CDSPAEngine* e = m_Engine;
    if (!e) return;
    // Any of the three editors being open keeps the buffers, so the stop has to come again after
    // it closes.
    if (Word(e, kCwDehisserOpen) || Word(e, kCwDenoiserOpen) || Word(e, kCwFftFilterOpen)) return;
    StopSpectralStream(e);
}

int32_t CAECCompoundInterface::Process(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t, int32_t layout,
                                       const void* source, int32_t reset) {
    CDSPAEngine* e = m_Engine;
    if (!e) return 1;
    DspTryLock lock;
    if (!lock.Held()) return PassBlock(e, buffer, bytes, effect ? effect : e->compoundEffect, layout);
    if (effect) e->compoundEffect = effect;
    // A negative reset means the pending word decides. With 0 no reset happens and the word stays
    // set for a later block; a positive value forces one.
    const int32_t doReset = reset < 0 ? Word(e, kCwSpectralReset) : reset;
    return RunSpectralBlock(e, buffer, bytes, e->compoundEffect, layout, source, doReset, false,
                            [](void* self) { static_cast<CAECCompoundInterface*>(self)->ResetStream(); }, this);
}

// Begin, the dialog, end: the template word, the open words and the dialog object live only
// as long as the dialog runs.
int32_t CAECCompoundInterface::RunSpectralEditor(int32_t templateId, int32_t openWord, int32_t modeWord,
                                                 int32_t editorMode, const int32_t* placement) {
    CDSPAEngine* e = m_Engine;
    if (!e) return 2;
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    Dsp9TemplateId = templateId;
    SetWord(e, openWord, 1);
    SetWord(e, modeWord, 1);
    // Their curves and analyses are of 2048: the bank plays that size from now on.
    if (e->fftSetup) e->fftSetup->fftLength = kDefaultFftLength, e->fftSetup->chosenLength = 0;
    // Since chosenLength was cleared with it, ChosenFftLength gives the default too, and the
    // ResetStream below cannot bring back a length the denoiser chose.
    if (e->fftWork) e->fftWork->fftLength = kDefaultFftLength;
    e->stream->curveEditorMode = 1;
    // Set before ResetStream, which leaves the running, keep and resize flags alone while an
    // editor is open.
    e->stream->editorOpen = 1;
    if (!e->dialogs[kSlotSpectral]) e->dialogs[kSlotSpectral] = svc::dsphost::CreateEffectDialog(e, kSlotSpectral);
    ResetStream();
    Prepare();
    if (e->fftSetup) e->fftSetup->editorMode = editorMode;
    // Given back before the modal dialog so that blocks keep running and the edits can be heard.
    hold.Unlock();
    hold.Armed = 0;  // left once, here: the end of scope must not leave it again
    const int32_t r = svc::dsphost::RunEffectDialog(e->dialogs[kSlotSpectral], nullptr, placement);
    if (r != 1) e->stream->editorOpen = 0;
    SetWord(e, openWord, 0);
    SetWord(e, modeWord, 0);
    Dsp9TemplateId = kDsp9TemplateRest;
    svc::dsphost::DestroyDialog(e->dialogs[kSlotSpectral]);
    e->dialogs[kSlotSpectral] = nullptr;
    return r;
}

int32_t CAECCompoundInterface::ShowDehisserEditor(const int32_t* placement) {
    return RunSpectralEditor(kDsp9TemplateDehisser, kCwDehisserOpen, kCwDehisserMode, 2, placement);
}

int32_t CAECCompoundInterface::ShowFftFilterEditor(const int32_t* placement) {
    return RunSpectralEditor(kDsp9TemplateFftFilter, kCwFftFilterOpen, kCwFftFilterMode, 1, placement);
}

int32_t CAECCompoundInterface::ShowDenoiserEditor(const int32_t* placement) {
    // Differs from the other two editors: the dialog stands in a slot of its own, is neither made
    // nor destroyed here, and the template word is not touched. The length the denoiser chose is
    // kept instead of going back to the default, and the lock ends with the inner scope before the
    // dialog runs.
    CDSPAEngine* e = m_Engine;
    if (!e) return 2;
    {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        SetWord(e, kCwDenoiserOpen, 1);
        if (e->fftSetup) e->fftSetup->fftLength = ChosenFftLength(e);
        if (e->fftWork) e->fftWork->fftLength = ChosenFftLength(e);
        Prepare();
        e->stream->curveEditorMode = 1;
        e->stream->editorOpen = 1;
    }
    const int32_t r = svc::dsphost::RunEffectDialog(e->dialogs[kSlotNoiseReduction], nullptr, placement);
    e->stream->editorOpen = 0;
    SetWord(e, kCwDenoiserOpen, 0);
    return r;
}
