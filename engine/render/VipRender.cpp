/*
 * Renders a play unit's next buffer of the project timeline, at varying speed, in both directions
 * and across loops, cuts and range ends. MixVipBuffer builds a cursor from the unit and goes down
 * through RenderVipBlock, RenderVipMix and RenderPass to PullVipMix, which is called directly or
 * by an effect chain that pulls its input. PullVipMix cuts the request into segments that mix the
 * tracks and move the cursor. The unit keeps two positions: pu_ReadPos, where rendering goes on,
 * and pu_FillPos, how far the output has come. PrepareVipUnit must run first, as a float mix needs
 * its buffers.
 */
#include "engine/render/VipRender.h"

#include "core/RtRetire.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "core/Locks.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/MidiService.h"
#include "core/UserServices.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayFollow.h"
#include "engine/render/MasterOutput.h"
#include "engine/render/MasterSections.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipCapture.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipRamps.h"
#include "engine/render/VipTrackMix.h"

namespace {

constexpr int32_t kResamplerType = 149;
constexpr int32_t kMixType16 = 6, kMixTypeFloat = 7;
constexpr uint32_t kHoldsSecondBlock = 0x4;  // pu_Flags: the second mix buffer holds a rendered block
constexpr double kSilentSpeed = 0.01;

// What the pull callback renders for: the unit and cursor of the buffer under way on this
// thread (playback thread, driver callback or the bounce on the main thread).
struct PullContext {
    PlayUnit* unit;
    RenderCursor* cursor;
    int32_t meterSlot;
};
// Set by RenderPass around a pull and put back afterwards; outside a pull both pointers are null
// and PullVipMix returns 0.
thread_local PullContext t_Pull{};

// The source a pulling chain is bound to: the unit's mix (borrowed by the chain while bound).
EffectSourceRecord g_MixSources[kPlayUnitSlots + 1];
EffectSourceRecord* MixSourceOf(PlayUnit* u) {
    // A unit outside the PlayUnits slots gets the extra last record, so such units share one. The
    // record is rewritten on each call.
    EffectSourceRecord* r = IsPlayUnitSlot(u) ? &g_MixSources[u - PlayUnits] : &g_MixSources[kPlayUnitSlots];
    *r = EffectSourceRecord{4, u, 0, 0, nullptr};
    return r;
}

int32_t FrameBytes() { return MixFrameBytes(); }
int32_t MixType() { return MixFormat() == kMix16 ? kMixType16 : kMixTypeFloat; }

// The cast to size_t comes before the multiplication, so the byte offset of a far frame does not
// overflow 32 bits.
char* At(void* buffer, int32_t frame) { return static_cast<char*>(buffer) + size_t(frame) * FrameBytes(); }

int32_t ProjectLatency(ProjektInfo* pi) {
    const ProjectPlayState* s = GetProjectPlayState(pi);
    return s ? std::max(0, s->pps_Latency) : 0;
}

// The master section that serves a device (a unit's list index), else the current one.
MasterSection* MasterFor(ProjektInfo* pi, int32_t device) {
    for (int32_t i = 0; i < MasterSectionCount(pi); ++i)
        if (MasterSection* ms = GetMasterSection(pi, i); ms && MasterDevice(ms) == device) return ms;
    return GetMasterSection(pi, 0);
}

// Called where the timeline stops being continuous: a loop wrap, a skipped cut, the end of the
// pre-roll. The -1 replaces the stored start of the last render.
void MarkJump(ProjektInfo* pi) {
    if (ProjectPlayState* s = GetProjectPlayState(pi)) s->pps_LastRenderStart = -1;
}

int32_t RenderSpan(PlayUnit* u, RenderCursor* c, void* buffer, int32_t position, int32_t frames, int32_t frameOffset,
                   int32_t meterSlot) {
    // An empty span counts as success, so that callers do not take it for a failed render.
    if (frames <= 0) return 1;
    return RenderVipTracks(u, c, buffer, nullptr, position, frames, frameOffset, meterSlot);
}

// The play range for a marked range and mode, with the fallbacks of an empty range.
void RangeFor(ProjektInfo* pi, int32_t left, int32_t right, int32_t mode, bool backwards, int32_t* start, int32_t* end) {
    const int32_t len = pi->pi_Length;
    int32_t s = 0, e = len;
    ComputePlayRange(pi, left, right, mode, &s, &e);
    // An empty range leaves a point to play from. With a length of 1000 and the point at 300,
    // forward play gets 300 to 1000 and backward play 0 to 300; a point at the far edge for the
    // direction gives the whole project.
    if (e <= s) {
        const int32_t at = e;
        if (backwards) {
            s = 0;
            e = at == 0 ? len : at;
        } else if (at == len) {
            s = 0;
            e = len;
        } else {
            s = at;
            e = len;
        }
    }
    // Comes last because it overrides both the marked range and the fallbacks above.
    if (WholeProjectRange) {
        s = 0;
        e = len;
    }
    *start = s;
    *end = e;
}

// The reverse bit is kept just for kPlayInRange; in other modes the direction comes from the
// speed's sign or the separate backwards argument.
int32_t ModeForRange(int32_t mode) { return (mode & kPlayInRange) ? mode : (mode & ~kPlayReverse); }

// Varispeed switched on in the resampler of a pull chain; the chain locks its children meanwhile.
void SetResamplerSpeed(CAudioEffect* chain, double speed) {
    // Without the lock the resampler must not be looked up or changed, so the chain keeps its
    // previous speed for this pass.
    if (!chain->LockSubEffects()) return;
    CAudioEffect* r = chain->FindFirstEffect(kResamplerType, 0);
    if (r) {
        // The resampler is switched on at the first speed other than 1 and is not switched off
        // here: back at speed 1 it stays in the path and just gets the new value.
        if (speed != 1.0 && !r->IsEnabled()) {
            const float quality = float((ResamplingQualityFlags() >> 1) & 1);
            // The 0.1 guards the truncation to int, so a stored 0.99 still compares equal to 1 and
            // the quality is not set again.
            if (int32_t(r->GetParameterValue(3) + 0.1f) != int32_t(quality)) r->SetParameterValue(3, quality, false, true);
            r->SetEnabled(true, true, false);
        }
        // The resampler gets the magnitude alone. Playing backwards is done in PullVipMix, which
        // hands it frames already in reversed order.
        r->SetParameterValue(0, float(std::fabs(speed)), false, true);
    }
    chain->UnlockSubEffects();
}

// Local playing ends before global playing, and each stop depends on its flag, so a chain that was
// not started can be passed too.
void StopChain(CAudioEffect* chain) {
    if (chain->TestFlags(EFFECT_LOCAL_PLAYING)) chain->LocalPlayStop();
    if (chain->TestFlags(EFFECT_GLOBAL_PLAYING)) chain->GlobalPlayStop();
}

// One pass of `frames` frames from `start` into `buffer`, through `chain` when there is one.
int32_t RenderPass(PlayUnit* u, RenderCursor* c, CAudioEffect* chain, void* buffer, int32_t start, int32_t frames,
                   int32_t meterSlot, int32_t* next) {
    const int32_t bytes = frames * FrameBytes();
    // The previous context is kept on the stack and restored on the way out, whether the pass
    // succeeded or not.
    const PullContext saved = t_Pull;
    t_Pull = PullContext{u, c, meterSlot};
    int32_t ok = 1;
    if (!chain) {
        // Without a chain the request a chain would send is built here by hand, so both paths
        // share PullVipMix and its cursor handling.
        EffectSourceReader request{};
        request.Destination = buffer;
        request.Bytes = bytes;
        request.InputType = uint8_t(MixType());
        request.StartPosition = start;
        ok = PullVipMix(&request) > 0 ? 1 : 0;
        *next = request.StartPosition;
    } else {
        SetResamplerSpeed(chain, c->rc_Speed);
        PlayLockGuard lock(1);
        // A chain not yet playing is started with the project's rate. If that fails, the steps
        // below are skipped and the pass returns 0.
        if (!chain->TestFlags(EFFECT_GLOBAL_PLAYING)) {
            AudioEffectPlaySettings settings = kDefaultPlaySettings;
            settings.SampleRate = c->rc_Project->pi_Rate;
            if (chain->GlobalPlayStart(&settings) < 0) ok = 0;
        }
        // A chain about to start locally has nothing pulled ahead, so the read position falls back
        // to the fill position and the count of pulled frames to 0.
        if (ok && !chain->TestFlags(EFFECT_LOCAL_PLAYING)) {
            u->pu_ReadPos = u->pu_FillPos;
            u->pu_PassCount = 0;
            int32_t type = 0;
            // The mix type is set on both sides when the chain reports no format of its own; a
            // format already chosen stays.
            if (chain->GetFormat(5, &type) != 0 || type == 0) {
                chain->SetFormat(4, MixType());
                chain->SetFormat(5, MixType());
            }
        }
        if (ok) {
            // The chain calls PullVipMix for as much input as it needs, which at other speeds is
            // not the number of frames it puts out. The next start is therefore read from the
            // cursor and not computed as start + frames.
            const int32_t r =
                chain->RenderFromSource(buffer, bytes, MixSourceOf(u), start, MixType(), MixType(), PullVipMix);
            if (r < 0) {
                StopChain(chain);
                ok = 0;
            }
        }
        *next = c->rc_Position;
    }
    t_Pull = saved;
    return ok;
}

// The chain that serves the unit's device: the master chain, else the unit's varispeed effect.
CAudioEffect* PullChain(PlayUnit* u, RenderCursor* c) {
    // The master chain comes first unless masters are excluded or the project is surround. A null
    // result makes RenderPass pull the mix directly.
    ProjektInfo* pi = c->rc_Project;
    auto* varispeed = static_cast<CAudioEffect*>(u->pu_Varispeed);
    if (!ExcludeMaster && !IsSurroundProject(pi)) {
        MasterSection* ms = MasterFor(pi, u->pu_ListIndex);
        CAudioEffect* chain = ms && ms->ms_Chains && ms->ms_ChainCount > 0 ? static_cast<CAudioEffect*>(ms->ms_Chains[0])
                                                                           : nullptr;
        if (chain) {
            // A master chain taking over from the unit's varispeed effect: both are stopped
            // locally, so RenderPass sets the chain up again from the fill position.
            if (varispeed && varispeed->TestFlags(EFFECT_LOCAL_PLAYING)) {
                varispeed->LocalPlayStop();
                chain->LocalPlayStop();
            }
            return chain;
        }
    }
    // The varispeed effect is made at preload (PrepareVipUnit); playback at exactly speed 1
    // never goes through it until a speed change started it.
    if (varispeed && (c->rc_Speed != 1.0 || varispeed->TestFlags(EFFECT_LOCAL_PLAYING))) return varispeed;
    return nullptr;
}

// A linear ramp over `frames` frames of a device buffer of the unit's sample type; levels in Q14.
void RampDevice(PlayUnit* u, void* data, int32_t frame, int32_t frames, uint32_t level0, uint32_t level1) {
    // Converts frames to bytes for the offset and to single values for the ramp: frame 100 of a
    // stereo 24-bit buffer lies at byte 600, and 50 frames are 100 values.
    const int32_t ch = std::max(1, u->pu_Channels);
    const int32_t bytes = u->pu_SampleFormat == kFmt24 ? 3 : u->pu_SampleFormat == kFmt16 ? 2 : 4;
    RampDeviceBlock(static_cast<char*>(data) + size_t(frame) * ch * bytes, u->pu_SampleFormat, frames * ch, level0,
                    level1);
}

int32_t RenderVipBlock(RenderCursor* c, PlayUnit* u, void* deviceBuffer, void* floatMix, int32_t frames,
                       int32_t meterSlot, int32_t noConvert);

} // namespace

uint32_t ResamplingQualityFlags() { return uint32_t(PlaySettings.ResamplingHighQualityFlags); }

// Fills `frames` frames after a block of `length` by repeating it: with A B C, length 3 and 5
// frames the buffer becomes A B C A B C A B. A memmove would not do, as it keeps the old source
// bytes where the areas overlap.
void RepeatLoopFrames(void* buffer, int32_t fromFrame, int32_t length, int32_t frames) {
    // Ascending, byte by byte: an overlap toward higher offsets repeats the block.
    char* b = static_cast<char*>(buffer);
    const size_t w = size_t(FrameBytes());
    const size_t from = size_t(fromFrame) * w, to = size_t(fromFrame + length) * w;
    for (size_t i = 0; i < size_t(frames) * w; ++i) b[to + i] = b[from + i];
}

void ReverseRenderedFrames(void* buffer, int32_t frameOffset, int32_t frames) {
    ReverseFrameOrder(At(buffer, frameOffset), frames, FrameBytes());
}

// Works out the range for the unit's present mode, stores it in the cursor and moves the cursor
// into it. Returns 0 for an empty range, which makes the segment functions fail. The segments call
// it again after each change of mode or project length, since the old limits no longer hold.
int32_t UpdatePlayRange(PlayUnit* u, RenderCursor* c) {
    ProjektInfo* pi = c->rc_Project;
    const bool backwards = c->rc_Speed < 0;
    int32_t& projectMode = ProjectPlayMode(pi);
    const bool wasReverse = (projectMode & kPlayReverse) != 0;
    // The project's reverse bit follows the sign of the speed; speed 0 has no direction and leaves
    // it alone. With an empty project range, a change of direction also moves that range to the
    // cursor.
    if (c->rc_Speed != 0 && backwards != wasReverse) {
        if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right)
            pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = c->rc_Position;
        if (backwards)
            projectMode |= kPlayReverse;
        else
            projectMode &= ~kPlayReverse;
    }
    int32_t s = 0, e = 0, left = 0, right = 0;
    MarkedRangeOf(u, &left, &right);
    RangeFor(pi, left, right, ModeForRange(u->pu_PlayMode), backwards, &s, &e);
    // Marked range play runs on past the marked end by the project's latency, which is 0 or more.
    if (u->pu_PlayMode & kPlayRange) e += ProjectLatency(pi);
    // The end is exclusive, so a cursor standing on it counts as outside. Backward play enters at
    // the end, because its cursor marks the frame after the next one to play.
    if (c->rc_Position < s || c->rc_Position >= e || RestartFromRangeStart) {
        c->rc_Position = backwards ? e : s;
        RestartFromRangeStart = 0;
    }
    c->rc_RangeStart = s;
    c->rc_RangeEnd = e;
    return e > s ? 1 : 0;
}

// Takes mode and marks from the project and not from a unit, and moves no cursor. Either output
// may be null; a null project leaves both unwritten.
void GetPlayRange(ProjektInfo* pi, int32_t* start, int32_t* end) {
    if (!pi) return;
    const int32_t mode = ProjectPlayMode(pi);
    int32_t s = 0, e = 0;
    RangeFor(pi, pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right, ModeForRange(mode), (mode & kPlayReverse) != 0, &s, &e);
    if (start) *start = s;
    if (end) *end = e;
}

// Fills frames startFrame to endFrame of the buffer and moves the cursor. Returns 0 on failure, 2
// when the span lay inside the range and 1 when the range end was met or the unit had already
// ended. PullVipMix tests just for 0.
int32_t RenderForwardSegment(PlayUnit* u, RenderCursor* c, void* buffer, int32_t endFrame, int32_t startFrame,
                             int32_t meterSlot) {
    ProjektInfo* pi = c->rc_Project;
    if (!UpdatePlayRange(u, c)) return 0;
    if (u->pu_Ended != 0) return 1;
    int32_t n = endFrame - startFrame;
    for (;;) {
        // A recording that nears the project's end lengthens the project by 60 seconds of frames
        // before the end is reached. The range must then be computed again, or the old end would
        // still stop or wrap the cursor.
        if ((u->pu_PlayMode & kPlayRecording) && c->rc_RangeEnd == pi->pi_Length && c->rc_RangeEnd - c->rc_Position <= n &&
            RecordingRunning) {
            pi->pi_Length += 60 * std::max(pi->pi_Rate, 1);
            if (!UpdatePlayRange(u, c)) return 0;
        }
        // Strictly greater: a span that ends exactly on the range end takes the path below, so the
        // wrap or stop happens now and the cursor is not left on the end.
        if (c->rc_RangeEnd - c->rc_Position > n) {
            if (!RenderSpan(u, c, buffer, c->rc_Position, n, startFrame, meterSlot)) return 0;
            c->rc_Position += n;
            u->pu_PassCount += n;
            return 2;
        }
        const int32_t g = c->rc_RangeEnd - c->rc_Position;
        if (g > 0) {
            if (!RenderSpan(u, c, buffer, c->rc_Position, g, startFrame, meterSlot)) return 0;
            u->pu_PassCount += g;
            startFrame += g;
            n -= g;
            c->rc_Position = c->rc_RangeEnd;
        }
        // The bit holds for one pass: at the first range end it is cleared, and the wider or
        // different range of the remaining mode applies from here on.
        if (u->pu_PlayMode & kPlayInRange) {
            u->pu_PlayMode &= ~kPlayInRange;
            if (!UpdatePlayRange(u, c)) return 0;
        }
        // The range ended at the cut. Position -1 lies before the new range, so UpdatePlayRange
        // puts the cursor at its start, and the loop fills the rest of the same buffer from there.
        if (u->pu_PlayMode & kPlayOverCut) {
            c->rc_Position = -1;
            u->pu_PlayMode = kPlayFromCutEnd;
            if (!UpdatePlayRange(u, c)) return 0;
            MarkJump(pi);
            continue;
        }
        // The rest of the buffer stays silent, as PullVipMix cleared it beforehand. The 4 means
        // that the render has reached the end while the output may still be behind; MixVipBuffer
        // turns it into 1 when the fill position arrives.
        if ((u->pu_PlayMode & kVipStopBits) || ((u->pu_PlayMode & kPlayRecording) && c->rc_RangeEnd == pi->pi_Length)) {
            RangeEndReached = 1;
            u->pu_Ended = 4;
            c->rc_Position = c->rc_RangeStart;
            return 1;
        }
        RangeEndReached = 0;
        c->rc_Position = c->rc_RangeStart;
        MarkJump(pi);
        if (n > 0) {
            const int32_t L = c->rc_RangeEnd - c->rc_RangeStart;
            if (n < L) {
                if (!RenderSpan(u, c, buffer, c->rc_Position, n, startFrame, meterSlot)) return 0;
                c->rc_Position += n;
            } else {
                // A rest as long as the loop or longer is rendered once and then copied. With a
                // loop of 300 and 700 frames left, 300 are rendered, 400 copied, and the cursor
                // ends 700 - 2 * 300 = 100 frames after the range start.
                if (!RenderSpan(u, c, buffer, c->rc_Position, L, startFrame, meterSlot)) return 0;
                RepeatLoopFrames(buffer, startFrame, L, n - L);
                c->rc_Position = c->rc_RangeStart + n - (n / L) * L;
            }
            u->pu_PassCount += n;
        }
        return 1;
    }
}

// Mirror of RenderForwardSegment with the same results. The tracks are rendered in forward order
// for the stretch below the cursor and the frames are then turned round in place, so the cursor is
// the exclusive upper edge of what comes next.
int32_t RenderBackwardSegment(PlayUnit* u, RenderCursor* c, void* buffer, int32_t endFrame, int32_t startFrame,
                              int32_t meterSlot) {
    if (endFrame < startFrame) return 0;
    ProjektInfo* pi = c->rc_Project;
    if (!UpdatePlayRange(u, c)) return 0;
    if (u->pu_Ended != 0) return 1;
    int32_t n = endFrame - startFrame;
    // Reaching the range start exactly takes the path below, so that the cursor wraps or stops
    // within this buffer.
    if (c->rc_Position - c->rc_RangeStart > n) {
        if (!RenderSpan(u, c, buffer, c->rc_Position - n, n, startFrame, meterSlot)) return 0;
        ReverseRenderedFrames(buffer, startFrame, n);
        c->rc_Position -= n;
        u->pu_PassCount += n;
        return 2;
    }
    const int32_t g = c->rc_Position - c->rc_RangeStart;
    if (g > 0) {
        if (!RenderSpan(u, c, buffer, c->rc_RangeStart, g, startFrame, meterSlot)) return 0;
        ReverseRenderedFrames(buffer, startFrame, g);
        u->pu_PassCount += g;
        startFrame += g;
        n -= g;
        c->rc_Position = c->rc_RangeStart;
    }
    if (u->pu_PlayMode & kPlayInRange) {
        u->pu_PlayMode &= ~kPlayInRange;
        if (!UpdatePlayRange(u, c)) return 0;
    }
    if (u->pu_PlayMode & kVipStopBits) {
        RangeEndReached = 1;
        u->pu_Ended = 4;
        // Stopping parks the cursor at the range end, which is where backward play begins.
        c->rc_Position = c->rc_RangeEnd;
        return 1;
    }
    RangeEndReached = 0;
    c->rc_Position = c->rc_RangeEnd;
    MarkJump(pi);
    if (n > 0) {
        const int32_t L = c->rc_RangeEnd - c->rc_RangeStart;
        if (n < L) {
            if (!RenderSpan(u, c, buffer, c->rc_Position - n, n, startFrame, meterSlot)) return 0;
            ReverseRenderedFrames(buffer, startFrame, n);
            c->rc_Position -= n;
        } else {
            if (!RenderSpan(u, c, buffer, c->rc_RangeStart, L, startFrame, meterSlot)) return 0;
            // Reversed before it is repeated, so the copies are in reversed order as well. With a
            // loop of 300 and 700 frames the cursor ends 100 frames below the range end.
            ReverseRenderedFrames(buffer, startFrame, L);
            RepeatLoopFrames(buffer, startFrame, L, n - L);
            c->rc_Position = c->rc_RangeEnd - (n - (n / L) * L);
        }
        u->pu_PassCount += n;
    }
    return 1;
}

// Fills a request from the cursor of this thread's pull. Returns 1 on success, 0 without a context
// or when a segment fails, and -1 for a type that is neither of the two mix types.
int32_t PullVipMix(EffectSourceReader* request) {
    if (!request || !t_Pull.unit || !t_Pull.cursor) return 0;
    const int32_t type = request->InputType;
    const int32_t bpf = type == kMixType16 ? 4 : type == kMixTypeFloat ? 8 : 0;
    if (!bpf) return -1;
    PlayUnit* u = t_Pull.unit;
    RenderCursor* c = t_Pull.cursor;
    const int32_t frames = request->Bytes / bpf;
    // Cleared first because a segment may return success without writing its frames, as after the
    // range end.
    if (request->Destination && request->Bytes > 0) std::memset(request->Destination, 0, size_t(request->Bytes));
    // The request decides where to read, and the position after the last segment goes back into
    // it, also on failure, so the caller can carry on from there.
    c->rc_Position = request->StartPosition;
    // A resampling chain may ask for more than one buffer's worth; the segments get at most
    // pu_FramesToRead frames at a time.
    const int32_t chunk = std::max(1, u->pu_FramesToRead);
    for (int32_t done = 0; done < frames;) {
        const int32_t k = std::min(chunk, frames - done);
        const int32_t r = c->rc_Speed >= 0 ? RenderForwardSegment(u, c, request->Destination, done + k, done, t_Pull.meterSlot)
                                           : RenderBackwardSegment(u, c, request->Destination, done + k, done, t_Pull.meterSlot);
        if (r == 0) {
            request->StartPosition = c->rc_Position;
            return 0;
        }
        done += k;
    }
    request->StartPosition = c->rc_Position;
    return 1;
}

// Puts one buffer into target and, while the master stage looks ahead, keeps the following one in
// the second mix buffer. In that state a block is rendered one call before it is played, and the
// flag in pu_Flags tells whether such a block is waiting.
int32_t RenderVipMix(PlayUnit* u, RenderCursor* c, void* target, int32_t startPosition, int32_t frames,
                     int32_t frameOffset, int32_t meterSlot) {
    CAudioEffect* chain = PullChain(u, c);
    ProjektInfo* pi = c->rc_Project;
    int32_t ok = 1, next = startPosition;
    char* second = u->pu_MixOut[1];
    if (MasterHoldsLookAhead(pi) && second) {
        if (u->pu_Flags & kHoldsSecondBlock) {
            std::memcpy(At(target, frameOffset), second, size_t(std::min(u->pu_MixOutBytes, frames * FrameBytes())));
            u->pu_Flags &= ~kHoldsSecondBlock;
            // The held block ran one buffer ahead: the next one starts where the last render ended.
            ok = RenderPass(u, c, chain, second, c->rc_Position, frames, meterSlot, &next);
        } else {
            // First buffer with look-ahead: two passes, the second starting where the first one
            // left the cursor.
            ok = RenderPass(u, c, chain, At(target, frameOffset), startPosition, frames, meterSlot, &next);
            if (ok) ok = RenderPass(u, c, chain, second, next, frames, meterSlot, &next);
        }
        // Set again just after success. When a pass fails the flag stays off, and the next call
        // renders both blocks anew instead of playing a broken one.
        if (ok) u->pu_Flags |= kHoldsSecondBlock;
    } else if ((u->pu_Flags & kHoldsSecondBlock) && second) {
        // The look-ahead went off: the block held is this buffer's (the cursor is past it).
        std::memcpy(At(target, frameOffset), second, size_t(std::min(u->pu_MixOutBytes, frames * FrameBytes())));
        u->pu_Flags &= ~kHoldsSecondBlock;
    } else {
        ok = RenderPass(u, c, chain, At(target, frameOffset), startPosition, frames, meterSlot, &next);
    }
    // Runs after a failed pass too; the failure is still reported through the return value.
    RunMasterOutputStage(u, c, At(target, frameOffset), MasterHoldsLookAhead(pi) ? second : nullptr, frames, frameOffset,
                         meterSlot);
    return ok;
}

void ApplyEdgeFade(PlayUnit* u, RenderCursor*, void* deviceBuffer, int32_t frames) {
    if (!deviceBuffer || frames <= 0) return;
    // An eighth of the buffer, at most 400 frames: 1024 frames give 128, 4096 give 400. Below 8
    // frames the length is 0 and the ramp does nothing.
    const int32_t F = std::min({frames / 8, 400, frames});
    bool out = false;
    if (u->pu_MixFlags & kMixFadeInPending) RampDevice(u, deviceBuffer, 0, F, 0, kRampUnity);
    // A fade to silence leaves a fade-in pending, so the buffer that follows it rises from
    // silence. Without a fade-out the pending fade-in has now been used and is cleared.
    if (u->pu_MixFlags & (kMixFadeOutNow | kMixFadeOutPrevious)) {
        RampDevice(u, deviceBuffer, frames - F, F, kRampUnity, 0);
        out = true;
    }
    if (out)
        u->pu_MixFlags |= kMixFadeInPending;
    else
        u->pu_MixFlags &= ~kMixFadeInPending;
    u->pu_MixFlags &= ~(kMixFadeOutNow | kMixFadeOutPrevious);
}

void ApplyUnitEdgeFades(PlayUnit* u, RenderCursor* c) {
    if (PlaySettings.NoScrubbingFades) return;
    const int32_t frames = u->pu_Frames;
    // The cut lies between two buffers: the one mixed last is faded out, which clears the fade-out
    // bits and leaves a fade-in for the current one below. If no earlier buffer is known,
    // kMixFadeOutNow stays set and the current buffer fades out instead.
    if (u->pu_MixFlags & kMixFadeOutPrevious) {
        u->pu_MixFlags |= kMixFadeOutNow;
        if (u->pu_LastMixedRing >= 0 && u->pu_LastMixedRing < kUnitBuffers)
            ApplyEdgeFade(u, c, u->pu_Buffer[u->pu_LastMixedRing], frames);
    }
    if (u->pu_MixFlags & (kMixFadeInPending | kMixFadeOutNow)) ApplyEdgeFade(u, c, u->pu_Buffer[u->pu_Ring], frames);
}

void ConvertMixToDevice(PlayUnit* u, RenderCursor* c, void* deviceBuffer, const void* floatMix, int32_t frames) {
    if (!deviceBuffer || !floatMix || frames <= 0) return;
    if (MixFormat() == kMix16) {
        // A 16-bit mix is normally rendered straight into the device buffer, and then source and
        // target are the same and nothing is copied.
        if (deviceBuffer != floatMix) std::memcpy(deviceBuffer, floatMix, size_t(frames) * 4);
        return;
    }
    const auto* f = static_cast<const float*>(floatMix);
    const int32_t values = frames * 2;
    // The cursor's sample type wins over the unit's when a cursor is given. An unknown type leaves
    // the device buffer unwritten.
    switch (c ? c->rc_SampleType : u->pu_SampleFormat) {
    case kFmt16: ConvertFloatToPcm16(f, static_cast<int16_t*>(deviceBuffer), values, u->pu_Dither[0], u->pu_Dither[1]); break;
    case kFmt24: ConvertFloatToPcm24(f, static_cast<uint8_t*>(deviceBuffer), values, u->pu_Dither[0], u->pu_Dither[1]); break;
    case kFmt32: ConvertFloatToPcm32(f, static_cast<int32_t*>(deviceBuffer), values, u->pu_Dither[0], u->pu_Dither[1]); break;
    case kFmtFloat: std::memcpy(deviceBuffer, floatMix, size_t(frames) * 8); break;
    default: break;
    }
}

namespace {

int32_t RenderVipBlock(RenderCursor* c, PlayUnit* u, void* deviceBuffer, void* floatMix, int32_t frames,
                       int32_t meterSlot, int32_t noConvert) {
    ProjektInfo* pi = c->rc_Project;
    ClearTrackMeterValues(pi, meterSlot);
    void* target = MixFormat() == kMix16 ? deviceBuffer : floatMix;
    if (!target) return 0;
    // The pre-roll only fills delay lines: its audio, positions and range end are discarded.
    if (u->pu_PreRoll > 0) {
        // Saved because the pre-roll moves the cursor, counts frames and can even reach a range
        // end or use up a one-pass mode bit.
        const int32_t keepPosition = c->rc_Position, keepPass = u->pu_PassCount, keepEnded = u->pu_Ended;
        const int32_t keepMode = u->pu_PlayMode;
        while (u->pu_PreRoll > 0) {
            const int32_t k = std::min(u->pu_PreRoll, frames);
            // Slot -1 is passed in place of the real meter slot, and the result is ignored, so a
            // failing pre-roll does not stop the buffer.
            RenderVipMix(u, c, target, u->pu_FillPos, k, 0, -1);
            u->pu_PreRoll -= k;
        }
        c->rc_Position = keepPosition;
        u->pu_PassCount = keepPass;
        u->pu_Ended = keepEnded;
        u->pu_PlayMode = keepMode;
        MarkJump(pi);
    }
    // Clears what the pre-roll left. At speeds of 0.01 or less in either direction nothing is
    // rendered below, and this silence is the output.
    std::memset(target, 0, size_t(frames) * FrameBytes());
    int32_t result = 1;
    if (c->rc_Speed > kSilentSpeed || c->rc_Speed < -kSilentSpeed)
        result = RenderVipMix(u, c, target, u->pu_FillPos, frames, 0, meterSlot);
    if (u->pu_Device >= 0 && u->pu_RecordProject && deviceBuffer) {
        MasterSection* ms = MasterFor(pi, u->pu_ListIndex);
        // Takes the mix after the master stage and before the conversion to the device format. If
        // the block cannot be queued, the buffer counts as failed, although the conversion below
        // still takes place.
        if (ms && (ms->ms_Flags & kMsCapture) && !QueueMasterCapture(u, target, frames * FrameBytes())) {
            RecordError = 1;
            result = 0;
        }
    }
    if (!noConvert && MixFormat() == kMixFloat && floatMix) ConvertMixToDevice(u, c, deviceBuffer, floatMix, frames);
    return result;
}

} // namespace

// Renders one buffer into the unit's current ring slot, then moves the fill position by what the
// output will consume and queues the matching play positions. A failed render returns 0 before any
// of this. The fourth argument leaves a float mix unconverted.
int32_t MixVipBuffer(PlayUnit* u, int32_t meterSlot, int32_t, int32_t noConvert) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    // What the main thread replaces whole is read as one set for the whole buffer.
    const RtBufferScope buffer;
    const EngineRandomScope random(&u->pu_RandomState);
    RenderCursor c{};
    c.rc_Position = u->pu_ReadPos;
    c.rc_Project = pi;
    int32_t left = 0, right = 0;
    MarkedRangeOf(u, &left, &right);
    c.rc_SelectionStart = std::min(left, right);
    c.rc_SelectionEnd = std::max(left, right);
    c.rc_Speed = GetUnitSpeed(u);
    c.rc_SampleType = u->pu_SampleFormat;
    c.rc_DeviceNumber = u->pu_Device;
    const int32_t frames = u->pu_FramesToRead > 0 ? u->pu_FramesToRead : u->pu_Frames;
    // Kept because the render changes the mode when it passes a cut or finishes a marked range;
    // comparing both tells below which of the two happened in this buffer.
    const int32_t before = u->pu_PlayMode;
    if (!RenderVipBlock(&c, u, u->pu_Buffer[u->pu_Ring], u->pu_MixOut[0], frames, meterSlot, noConvert)) return 0;
    const bool skipDone = (before & kPlayOverCut) && (u->pu_PlayMode & kPlayFromCutEnd);
    const bool rangeCleared = (before & kPlayInRange) && !(u->pu_PlayMode & kPlayInRange);
    // Timeline frames for this buffer: 1024 frames at speed 1.5 consume 1536. pu_PassCount grew by
    // what was pulled, so the rest is how far the render is ahead of the output.
    const int32_t consumed = int32_t(std::fabs(c.rc_Speed) * frames);
    u->pu_PassCount = std::max(0, u->pu_PassCount - consumed);
    if (u->pu_Ended == 0 || u->pu_Ended == 4) {
        int32_t& P = u->pu_FillPos;
        const int32_t rs = u->pu_RangeStart, re = u->pu_RangeEnd;
        // At least 1, because it divides below.
        const int32_t L = std::max(re - rs, 1);
        // Each stretch of the timeline this buffer plays, its MIDI objects' events with it (armed
        // MIDI tracks muted in a running punch recording's window).
        int32_t punchIn = -1, punchOut = -1;
        if (u->pu_Main && !MidiPunchWindow(pi, c.rc_SelectionStart, c.rc_SelectionEnd, &punchIn, &punchOut))
            punchIn = punchOut = -1;
        // The MIDI tracks' velocity meters, entered on the output clock like the audio tracks'.
        double playedFrames = 0;
        // Reports one forward stretch of n timeline frames. The stretches of a buffer must be
        // reported in playing order, since playedFrames adds up their lengths on the output clock.
        const auto Played = [&](int32_t position, int32_t n) {
            QueuePlayPositions(u, position, n);
            if (u->pu_Main && svc::midi::ScheduleMidiBuffer(pi, position, n, c.rc_Speed, punchIn, punchOut) < 0)
                PostEngineBox(kMbOk, "MidiEngine overload !\nToo much MidiJobs.");
            const double k = std::max(std::fabs(c.rc_Speed), 1e-9);
            MidiMeterFeed feeds[64];
            // Drains the feeds in batches of 64 until none is left; those of tracks that show no
            // meter are taken out as well and dropped.
            for (int32_t got; u->pu_Main && (got = svc::midi::TakeMidiMeterFeeds(feeds, 64)) > 0;)
                for (int32_t i = 0; i < got; ++i) {
                    SampleInfo* track = TrackAt(pi, feeds[i].mf_Track);
                    if (!track || !(track->si_Meters[0].tm_Flags & 0x2) || MixdownUnitsOpen) continue;
                    // Timeline distance divided by speed gives output frames: an event 500 frames
                    // into the stretch at speed 2 sounds 250 frames after the stretch begins.
                    const double at = playedFrames + double(feeds[i].mf_Position - position) / k;
                    PushPeakEntry(u, u->pu_FramesSent + int64_t(at), feeds[i].mf_Level, feeds[i].mf_Level,
                                  feeds[i].mf_Track, 0, 0, 0);
                }
            playedFrames += double(std::max(n, 0)) / k;
        };
        if (c.rc_Speed > 0) {
            if (skipDone) {
                // One buffer on both sides of the cut. With a cut from 1000 to 1500, a fill
                // position of 900 and 256 frames, 100 play before it and 156 after it, and the
                // fill position becomes 900 + 500 + 256 = 1656.
                Played(P, c.rc_SelectionStart - P);
                Played(c.rc_SelectionEnd, P - c.rc_SelectionStart + frames);
                // Uses the 64-bit sum so that a position near the int limit cannot wrap. When the
                // marked range was just dropped, the unit's old end no longer counts alone: the
                // cursor's new end must be passed too.
                P += c.rc_SelectionEnd - c.rc_SelectionStart + frames;
            } else if (int64_t(P) + consumed > re && (!rangeCleared || int64_t(P) + consumed > c.rc_RangeEnd)) {
                if (re - P >= 0)
                    Played(P, re - P);
                else
                    P = re;
                // Now the output has reached the end the render met earlier, so the state goes
                // from 4 to 1 and the fill position returns to the start.
                if (u->pu_Ended == 4) {
                    P = rs;
                    u->pu_Ended = 1;
                } else {
                    // The overshoot past the end continues from the range start. For a range of 0
                    // to 1000, a position of 900 and 256 consumed frames, 100 play up to the end
                    // and the fill position becomes 156.
                    const int32_t r = int32_t((int64_t(P) - re + consumed) % L);
                    P = rs + r;
                    for (int32_t k = consumed / L; k > 0; --k) Played(rs, L);
                    if (r) Played(rs, r);
                }
            } else {
                Played(P, consumed);
                P += consumed;
            }
        } else if (c.rc_Speed < 0) {
            // Mirror of the forward case, but it queues play positions alone and schedules no
            // MIDI. For a range of 0 to 1000, a position of 100 and 256 consumed frames, the fill
            // position becomes 1000 - 156 = 844.
            if (int64_t(P) - consumed < rs && (!rangeCleared || int64_t(P) - consumed < c.rc_RangeStart)) {
                if (P - rs >= 0)
                    QueuePlayPositions(u, P, P - rs);
                else
                    P = rs;
                if (u->pu_Ended == 4) {
                    P = re;
                    u->pu_Ended = 1;
                } else {
                    const int32_t r = int32_t((int64_t(rs) - P + consumed) % L);
                    P = re - r;
                    for (int32_t k = consumed / L; k > 0; --k) QueuePlayPositions(u, re, L);
                    if (r) QueuePlayPositions(u, re, r);
                }
            } else {
                QueuePlayPositions(u, P, consumed);
                P -= consumed;
            }
        }
    }
    // A silent buffer moved only the fill position; the render goes on from there.
    if (std::fabs(c.rc_Speed) <= kSilentSpeed) c.rc_Position = u->pu_FillPos;
    // Comes after the conversion because the fades work on device samples.
    if (u->pu_MixFlags & (kMixFadeInPending | kMixFadeOutNow | kMixFadeOutPrevious)) ApplyUnitEdgeFades(u, &c);
    // Stored after the fades, which still need the index of the buffer before this one.
    u->pu_LastMixedRing = u->pu_Ring;
    // The cursor lives for one call; this is what carries its position over to the next buffer.
    u->pu_ReadPos = c.rc_Position;
    SetPlayCachePosition(pi, c.rc_Position, c.rc_SelectionStart, c.rc_SelectionEnd);
    return 1;
}

// Makes the mix buffers and the varispeed effect before playback. It may be called again: what
// exists is kept, while the held block is dropped. Returns 0 without a project or memory; buffers
// made before a failure stay with the unit until ReleaseVipUnit.
int32_t PrepareVipUnit(PlayUnit* u) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    // 8 bytes are a stereo float frame, the larger of the two mix frames, so a 16-bit mix fits as
    // well. pu_MixOutBytes holds the size really in use and limits the copies in RenderVipMix.
    const int32_t bytes = u->pu_Frames * 8;
    // The look-ahead block is kept even while no master stage needs it: one may be switched on
    // during playback.
    const bool need[2] = {MixFormat() == kMixFloat, true};
    for (int32_t k = 0; k < 2; ++k) {
        if (!need[k] || u->pu_MixOut[k]) continue;
        u->pu_MixOut[k] = static_cast<char*>(std::calloc(size_t(bytes), 1));
        if (!u->pu_MixOut[k]) return 0;
    }
    u->pu_MixOutBytes = u->pu_Frames * MixFrameBytes();
    u->pu_Flags &= ~kHoldsSecondBlock;
    // Varispeed without a master chain pulls through the unit's own resampler, made here
    // and not on the audio thread; without the effect type the project plays at speed 1.
    if (!u->pu_Varispeed && u->pu_Device >= 0) {
        AudioEffectPlaySettings settings = kDefaultPlaySettings;
        settings.SampleRate = pi->pi_Rate;
        // A missing effect is not an error: the pointer stays null, PullChain finds no varispeed
        // effect and the function still returns 1.
        if (CAudioEffect* r = CreateAudioEffect(kResamplerType, &settings)) {
            r->SetParameterValue(3, float((ResamplingQualityFlags() >> 1) & 1), false, true);
            r->SetEnabled(true, true, false);
            r->GlobalPlayStart(&settings);
            u->pu_Varispeed = r;
        }
    }
    return 1;
}

// Frees what PrepareVipUnit made, so no render may be using the unit any more. The pointers are
// set to null, which makes a second call harmless and lets the unit be prepared again.
void ReleaseVipUnit(PlayUnit* u) {
    if (!u) return;
    for (char*& b : u->pu_MixOut) {
        std::free(b);
        b = nullptr;
    }
    if (auto* r = static_cast<CAudioEffect*>(u->pu_Varispeed)) {
        // Playing must be stopped before the effect is released, as it cannot be reached
        // afterwards.
        StopChain(r);
        r->Release();
    }
    u->pu_Varispeed = nullptr;
    u->pu_Flags &= ~kHoldsSecondBlock;
}
