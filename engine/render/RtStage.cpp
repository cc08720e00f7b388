// The master's real-time stage: which of the three engines runs on a play buffer, over which
// pieces and sub-blocks, and with which look-ahead. The engines themselves sit behind
// svc::dsphost; the stage owns their primed flags and the one scratch it needs.
#include "engine/render/RtStage.h"

#include <cstring>

#include "DSP/DspEngine.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "core/services/MixerService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackPan.h"
#include "engine/render/TrackRouting.h"

namespace {

constexpr int32_t kStageMemType = 12;
// The longest stretch given to the engines at once; it also caps the size of the scratch.
constexpr int32_t kPieceFrames = 32000;
constexpr int32_t kMessageLfeBuffer = 373;
// Tell ReleaseMasterEngine which engine to let go.
enum : int32_t { kReleaseMultiband = 1, kReleaseEnhancer = 2, kReleaseSpectral = 3 };
// Words of the master section's settings blocks.
constexpr int kEnhancerSplit1 = 1;
// The enhancer constants index ms_EnhancerSettings; kSpectralLongFft indexes ms_SpectralSettings.
constexpr int kEnhancerMode = 4;
constexpr int kEnhancerWidth = 14;
constexpr int kSpectralLongFft = 8;

// A primed flag of 0 makes the engine's next run pass the prime argument with its first sub-block.
// The surround-capable stage and the stereo enhancer path share the enhancer's flag.
RealtimeStageState g_State{};

// The cross-fed look-ahead of the spectral filter: one piece of either sample kind.
struct StageScratch {
    void* block = nullptr;
    int32_t bytes = 0;
    int32_t frames = 0;
};
// Sized by PrepareRealtimeStageBuffers and used in SpectralBlock, which does without it when it is
// too small.
StageScratch g_Scratch;

// RunStage leaves a buffer untouched if its length is in neither this list nor the next.
bool WholeLength(int32_t frames) {
    switch (frames) {
    case 1000: case 2000: case 4000: case 8000: case 16000: case 32000: return true;
    default: return false;
    }
}
bool PiecedLength(int32_t frames) {
    return frames == 64000 || frames == 128000 || frames == 256000 || frames == 512000;
}

int32_t StudioFrames() { return PlaySettings.StudioBuffer; }
// Looks at the buffer setting, not at the length being processed. The setting must be a multiple
// of ten: 8000 passes a minimum of 8000, 8192 does not.
bool StudioAllows(int32_t minimum) {
    const int32_t n = StudioFrames();
    return n % 10 == 0 && n >= minimum;
}
bool PlayInSurround() { return IsSurroundProject(GetPlayProject()); }

int32_t MultibandBlockFrames(int32_t frames) {
    // 32000 frames go in blocks of 8000, 16000 in 4000, 8000 in 1000 and 4000 in 2000.
    if (frames >= 16000) return frames / 4;
    if (frames == 8000) return 1000;
    return frames / 2;
}
int32_t EnhancerBlockFrames(int32_t frames) {
    // 32000 frames go in blocks of 800, 16000 in 400, 8000 in 200, and shorter lengths in halves.
    if (frames >= 16000) return frames / 40;
    if (frames == 8000) return 200;
    return frames / 2;
}
int32_t SpectralHop(int32_t frames) { return frames >= 32000 ? 6000 : frames >= 16000 ? 3000 : 2000; }

template <class S> constexpr int32_t IsFloat() { return sizeof(S) == sizeof(float) ? 1 : 0; }

// Each sub-block with the following one as look-ahead, the last with the next buffer.
template <class S, class Engine>
void RunSubBlocks(S* block, S* lookahead, int32_t frames, int32_t sub, Engine engine) {
    // Half of a single frame is 0, and a step of 0 would keep the loop below from ending.
    if (sub < 1) return;
    for (int32_t at = 0; at < frames; at += sub) {
        // The last sub-block takes what is left: 441 frames in steps of 220 give 220, 220 and 1.
        // Offsets are doubled because a frame is two samples.
        const int32_t n = at + sub <= frames ? sub : frames - at;
        S* next = at + n < frames ? block + 2 * (at + n) : lookahead;
        engine(block + 2 * at, next, n, at == 0);
    }
}

// Both overloads feed across less as the width grows: width 40 gives 19620 here and 60 for float,
// width 100 gives 0 in both.
void CrossFeed(int16_t* s, int32_t frames, int32_t width) { CrossFeed16(s, frames, 32700 - width * 327, 2); }
void CrossFeed(float* s, int32_t frames, int32_t width) { CrossFeedFloat(s, frames, float(100 - width), 2); }

// Mode 0 of the enhancer is a plain cross-feed; mode 1 (or the override) its engine.
enum class EnhancerRun { None, CrossFeed, Engine };
EnhancerRun EnhancerKind(const MasterSection* ms) {
    // Surround is tested first and rules out both kinds. An override of 1 wins over mode 0, since
    // the plain cross-feed also asks for an override of 0.
    if (PlayInSurround()) return EnhancerRun::None;
    const int32_t mode = ms->ms_EnhancerSettings[kEnhancerMode];
    if (mode == 0 && g_State.enhancerOverride == 0) return EnhancerRun::CrossFeed;
    if (mode == 1 || g_State.enhancerOverride == 1) return EnhancerRun::Engine;
    return EnhancerRun::None;
}

template <class S>
void MultibandBlock(MasterSection* ms, S* block, S* lookahead, int32_t frames) {
    if (!(ms->ms_Flags & kMsMultiband) || PlayInSurround() || !StudioAllows(1000)) return;
    // The audio thread doesn't wait: if the lock is taken, the block passes unprocessed and the
    // primed flag keeps its value, so a pending priming is still done later.
    DspTryLock lock;
    if (!lock.Held()) return;
    const int32_t prime = g_State.multibandPrimed ? 0 : 1;
    RunSubBlocks(block, lookahead, frames, MultibandBlockFrames(frames), [&](S* b, S* la, int32_t n, bool first) {
        // Prime is passed for the first sub-block of the first run alone; later sub-blocks
        // continue from the engine's state.
        svc::dsphost::MasterMultibandBlock(ms, IsFloat<S>(), b, la, n, prime && first);
    });
    g_State.multibandPrimed = 1;
}

template <class S>
void EnhancerBlock(MasterSection* ms, S* block, S* lookahead, int32_t frames) {
    if (!(ms->ms_Flags & kMsEnhancer) || !StudioAllows(1000)) return;
    switch (EnhancerKind(ms)) {
    case EnhancerRun::CrossFeed: {
        const int32_t width = ms->ms_EnhancerSettings[kEnhancerWidth];
        // At width 100 there is nothing to feed across, so the samples stay exact.
        if (width != 100) CrossFeed(block, frames, width);
        return;
    }
    case EnhancerRun::Engine: {
        DspTryLock lock;
        if (!lock.Held()) return;
        const int32_t prime = g_State.enhancerPrimed ? 0 : 1;
        RunSubBlocks(block, lookahead, frames, EnhancerBlockFrames(frames), [&](S* b, S* la, int32_t n, bool first) {
            svc::dsphost::MasterEnhancerBlock(ms, IsFloat<S>(), b, la, n, prime && first);
        });
        g_State.enhancerPrimed = 1;
        return;
    }
    case EnhancerRun::None:
        // Reached in surround or with a mode that selects neither kind. Clearing the flag makes
        // the release happen once and the next engine run prime again.
        if (g_State.enhancerPrimed) svc::dsphost::ReleaseMasterEngine(kReleaseEnhancer);
        g_State.enhancerPrimed = 0;
        return;
    }
}

template <class S>
void SpectralBlock(MasterSection* ms, S* buffer, S* lookahead, int32_t frames, int32_t value) {
    if (!(ms->ms_Flags & kMsSpectral)) {
        // An open dialog keeps the engine's buffers alive although the effect is off.
        if (!g_State.spectralDialogOpen) ReleaseSpectralBuffers();
        return;
    }
    if (frames < 8000 || !StudioAllows(8000)) return;
    // The long transform needs both its setting and a buffer setting of at least 16000.
    const int32_t fft = ms->ms_SpectralSettings[kSpectralLongFft] == 1 && StudioFrames() >= 16000 ? 8192 : 4096;
    // The look-ahead is heard cross-fed next time; the filter must see it that way now.
    const int32_t width = ms->ms_EnhancerSettings[kEnhancerWidth];
    // These conditions have to stay in step with those in EnhancerBlock, which has already
    // cross-fed the current buffer while the next one is still raw.
    if ((ms->ms_Flags & kMsEnhancer) && StudioAllows(1000) && EnhancerKind(ms) == EnhancerRun::CrossFeed &&
        width != 100 && lookahead) {
        const int32_t bytes = frames * 2 * int32_t(sizeof(S));
        // Works on a copy, because cross-feeding the next buffer in place would apply it twice
        // once that buffer is played. If the scratch is missing or too small, the raw look-ahead
        // is used.
        if (g_Scratch.block && g_Scratch.bytes >= bytes) {
            S* copy = static_cast<S*>(g_Scratch.block);
            std::memcpy(copy, lookahead, size_t(bytes));
            CrossFeed(copy, frames, width);
            lookahead = copy;
        }
    }
    svc::dsphost::MasterSpectralBlock(ms, IsFloat<S>(), buffer, lookahead, frames, fft, SpectralHop(frames), value);
    g_State.spectralAllocated = 1;
}

template <class S>
void StagePiece(MasterSection* ms, S* buffer, S* lookahead, int32_t frames) {
    // Each step works in place on the result of the one before; the spectral step relies on the
    // cross-feed having run already.
    MultibandBlock(ms, buffer, lookahead, frames);
    EnhancerBlock(ms, buffer, lookahead, frames);
    SpectralBlock(ms, buffer, lookahead, frames, PlayInSurround() ? 5 : 0);
}

template <class S>
void RunStage(MasterSection* ms, S* buffer, S* next, int32_t frames) {
    if (!ms || !buffer) return;
    if (!(ms->ms_Flags & (kMsMultiband | kMsEnhancer | kMsSpectral))) {
        // Nothing on: the engines let go (the memory itself is freed off the audio thread).
        if (g_State.multibandPrimed) svc::dsphost::ReleaseMasterEngine(kReleaseMultiband);
        if (g_State.enhancerPrimed) svc::dsphost::ReleaseMasterEngine(kReleaseEnhancer);
        if (!g_State.spectralDialogOpen) ReleaseSpectralBuffers();
        g_State.multibandPrimed = g_State.enhancerPrimed = 0;
        return;
    }
    if (WholeLength(frames)) {
        StagePiece(ms, buffer, next, frames);
    } else if (PiecedLength(frames)) {
        // The accepted lengths are multiples of 32000, so no short piece remains. At 64000 the
        // first piece looks ahead into the second, which is still unprocessed, and the second into
        // the next buffer.
        for (int32_t at = 0; at < frames; at += kPieceFrames) {
            S* lookahead = at + kPieceFrames < frames ? buffer + 2 * (at + kPieceFrames) : next;
            StagePiece(ms, buffer + 2 * at, lookahead, kPieceFrames);
        }
    }
}

template <class S>
void StereoEnhancerBlock(MasterSection* ms, S* buffer, S* next, int32_t frames) {
    if (!ms || !buffer || frames <= 0) return;
    // This path takes any positive length and doesn't ask StudioAllows. When it is off, a primed
    // engine is released once.
    if (!MasterEnhancerStereoOn(ms) || PlayInSurround()) {
        if (g_State.enhancerPrimed) svc::dsphost::ReleaseMasterEngine(kReleaseEnhancer);
        g_State.enhancerPrimed = 0;
        return;
    }
    DspTryLock lock;
    if (!lock.Held()) return;
    const int32_t prime = g_State.enhancerPrimed ? 0 : 1;
    RunSubBlocks(buffer, next, frames, EnhancerBlockFrames(frames), [&](S* b, S* la, int32_t n, bool first) {
        svc::dsphost::MasterEnhancerBlock(ms, IsFloat<S>(), b, la, n, prime && first);
    });
    g_State.enhancerPrimed = 1;
}

}  // namespace

RealtimeStageState& RealtimeStage() { return g_State; }

// A null section counts as off.
bool MasterEnhancerStereoOn(const MasterSection* ms) {
    // A section whose enhancer was never set up (no split frequency) keeps the older flag alone.
    return ms && (ms->ms_Flags & kMsEnhancer) && ms->ms_EnhancerSettings[kEnhancerSplit1] > 0;
}
void RunMasterEnhancerStereo16(MasterSection* ms, int16_t* buffer, int16_t* nextBuffer, int32_t frames) {
    StereoEnhancerBlock(ms, buffer, nextBuffer, frames);
}
void RunMasterEnhancerStereoFloat(MasterSection* ms, float* buffer, float* nextBuffer, int32_t frames) {
    StereoEnhancerBlock(ms, buffer, nextBuffer, frames);
}

// The unnamed last argument is ignored, here and in the entries below.
void RunGeomixStage16(MasterSection* ms, int16_t* buffer, int16_t* nextBuffer, int32_t frames, int32_t) {
    RunStage(ms, buffer, nextBuffer, frames);
}
void RunGeomixStageFloat(MasterSection* ms, float* buffer, float* nextBuffer, int32_t frames, int32_t) {
    RunStage(ms, buffer, nextBuffer, frames);
}
void RunGeomixMultiband16(MasterSection* ms, int16_t* block, int16_t* lookahead, int32_t frames, int32_t) {
    // The single-engine entries skip the length lists of RunStage, and do nothing without a
    // section or a block.
    if (ms && block) MultibandBlock(ms, block, lookahead, frames);
}
void RunGeomixMultibandFloat(MasterSection* ms, float* block, float* lookahead, int32_t frames, int32_t) {
    if (ms && block) MultibandBlock(ms, block, lookahead, frames);
}
void RunGeomixEnhancer16(MasterSection* ms, int16_t* block, int16_t* lookahead, int32_t frames, int32_t) {
    if (ms && block) EnhancerBlock(ms, block, lookahead, frames);
}
void RunGeomixEnhancerFloat(MasterSection* ms, float* block, float* lookahead, int32_t frames, int32_t) {
    if (ms && block) EnhancerBlock(ms, block, lookahead, frames);
}
void RunGeomixSpectral16(MasterSection* ms, int16_t* buffer, int16_t* lookahead, int32_t frames, int32_t value,
                         int32_t) {
    if (ms && buffer) SpectralBlock(ms, buffer, lookahead, frames, value);
}
void RunGeomixSpectralFloat(MasterSection* ms, float* buffer, float* lookahead, int32_t frames, int32_t value,
                            int32_t) {
    if (ms && buffer) SpectralBlock(ms, buffer, lookahead, frames, value);
}

bool PrepareRealtimeStageBuffers(int32_t frames) {
    const int32_t piece = frames < kPieceFrames ? frames : kPieceFrames;
    const int32_t bytes = piece > 0 ? piece * 8 : 0;  // float stereo, enough for 16-bit too
    // Grows the scratch and never shrinks it. 64000 frames are capped to a piece of 32000, which
    // makes 256000 bytes.
    if (bytes <= g_Scratch.bytes) return true;
    void* fresh = MyGlobalAlloc(bytes, kStageMemType);
    if (!fresh) return false;
    void* old = g_Scratch.block;
    const int32_t oldBytes = g_Scratch.bytes;
    // The new block is in place before the old one is freed, and a failed allocation returned
    // earlier with the old one still usable.
    g_Scratch = {fresh, bytes, piece};
    MyGlobalFree(old, oldBytes, kStageMemType);
    return true;
}

void ReleaseSpectralBuffers() {
    // Makes repeated calls cheap, as RunStage and SpectralBlock call this on each buffer while the
    // effect is off.
    if (!g_State.spectralAllocated) return;
    svc::dsphost::ReleaseMasterEngine(kReleaseSpectral);
    g_State.spectralAllocated = 0;
}

void ResetRealtimeStageBuffers() {
    // Blocks already of the size the setting asks for stay: this runs whenever a project goes
    // or another one plays, and making them again cost more than the rest of closing a VIP.
    const int32_t frames = StudioFrames();
    const int32_t piece = frames < kPieceFrames ? frames : kPieceFrames;
    // Unlike the growing test above, this also shrinks: going from 32000 to 16000 frees 256000
    // bytes and allocates 128000.
    if (g_Scratch.bytes != (piece > 0 ? piece * 8 : 0)) {
        MyGlobalFree(g_Scratch.block, g_Scratch.bytes, kStageMemType);
        g_Scratch = {};
        PrepareRealtimeStageBuffers(frames);
    }
    // The engines are released whether primed or not, so both flags must drop to 0 for the next
    // run to prime them.
    svc::dsphost::ReleaseMasterEngine(kReleaseMultiband);
    svc::dsphost::ReleaseMasterEngine(kReleaseEnhancer);
    g_State.multibandPrimed = g_State.enhancerPrimed = 0;
    ReleaseSpectralBuffers();
    // Each made again only at another size; what the kept ones hold is no longer valid.
    PlaybackMixContext().mc_MatrixFrames = 0;
    AllocMatrixScratch16();
    AllocMatrixScratchFloat();
    ProjektInfo* project = GetPlayProject();
    if (!IsSurroundProject(project)) return;
    MasterSection& ms = project->pi_Master;
    // SpectralBlock would skip such a short setting anyway; the effect is switched off openly,
    // with a message, and the flag is cleared before the mixer redraws its buttons.
    if ((ms.ms_Flags & kMsSpectral) && StudioFrames() < 8000) {
        ShowMessageId(kMessageLfeBuffer, kMbOk);
        ms.ms_Flags &= ~kMsSpectral;
        svc::mixer::MixerUpdateButtonStates(project);
    }
}
