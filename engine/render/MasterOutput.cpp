/*
 * Runs the master effect chain over one rendered block of a play unit, then turns the result into
 * peak values, meter entries and peak holds. The block passes through the chain first, so the
 * meters see what the effects left. Peaks gather per meter slot in the master section and are
 * raised, not replaced, until the slots are cleared; the dB holds live longer and have their own
 * reset. A silence flag kept on the unit between calls lets the chain be skipped while nothing
 * sounds. Samples are interleaved stereo, 16-bit or float according to the mix format.
 */
#include "engine/render/MasterOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Locks.h"
#include "core/services/AnalysisService.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtStage.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"

// Nonzero makes the output stage return 1 at once, which skips the metering as well as the
// effects.
int32_t ExcludeMasterEffects = 0;
// In dB, indexed in the order of the kPair values.
float MasterPeakHolds[6] = {-100, -100, -100, -100, -100, -100};

namespace {

constexpr int32_t kPuSilent = 0x2;
// First index into ms_SlotPeaks: left and right of three stereo pairs. A stereo project uses pair
// A.
enum : int32_t { kPairAL, kPairAR, kPairBL, kPairBR, kPairCL, kPairCR };

// Exact test with no threshold: one nonzero sample in either channel is enough to fail. A null
// buffer counts as silent.
bool Silent(const void* buffer, int32_t frames) {
    if (!buffer) return true;
    if (MixFormat() == kMix16) {
        const int16_t* s = static_cast<const int16_t*>(buffer);
        for (int32_t i = 0; i < frames * 2; ++i)
            if (s[i]) return false;
    } else {
        const float* s = static_cast<const float*>(buffer);
        for (int32_t i = 0; i < frames * 2; ++i)
            if (s[i] != 0.0f) return false;
    }
    return true;
}

// Absolute maxima in 16-bit units (float full scale 1.0 = 32767) and, when wanted, energies.
void MeasurePiece(const void* buffer, int32_t frames, int32_t* left, int32_t* right, double* el, double* er) {
    int32_t pl = 0, pr = 0;
    double sl = 0, sr = 0;
    if (MixFormat() == kMix16) {
        const int16_t* s = static_cast<const int16_t*>(buffer);
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t l = s[2 * i], r = s[2 * i + 1];
            // The sample was widened to 32 bits before abs, so -32768 gives 32768 instead of
            // overflowing.
            pl = std::max(pl, std::abs(l));
            pr = std::max(pr, std::abs(r));
            sl += double(l) * l;
            sr += double(r) * r;
        }
        // Brings both formats to one energy scale: a 16-bit sample of 16384 gives 16384 x 16384 /
        // 32768 = 8192, and float 0.5 gives 0.25 x 32768 = 8192.
        sl /= 32768.0;
        sr /= 32768.0;
    } else {
        const float* s = static_cast<const float*>(buffer);
        float ml = 0, mr = 0;
        for (int32_t i = 0; i < frames; ++i) {
            const float l = s[2 * i], r = s[2 * i + 1];
            ml = std::max(ml, std::fabs(l));
            mr = std::max(mr, std::fabs(r));
            sl += double(l) * l;
            sr += double(r) * r;
        }
        // Float samples may exceed full scale; the clamp caps the reported peak at 32767.
        pl = int32_t(std::min(ml, 1.0f) * 32767.0f);
        pr = int32_t(std::min(mr, 1.0f) * 32767.0f);
        sl *= 32768.0;
        sr *= 32768.0;
    }
    *left = pl;
    *right = pr;
    if (el) *el = sl;
    if (er) *er = sr;
}

// A negative device number stands for the play device from the settings.
int32_t ResolvedDevice(int32_t d) { return d < 0 ? PlaySettings.PlayDevice : d; }

// The 0.1 keeps the logarithm finite at peak 0, which gives about -110 dB. That is below the -100
// a hold starts from, so silence never moves a hold.
float PeakDb(int32_t peak) { return float(20.0 * std::log10((double(peak) + 0.1) / 32767.0)); }

void RaiseHold(int32_t k, int32_t peak) { MasterPeakHolds[k] = std::max(MasterPeakHolds[k], PeakDb(peak)); }

} // namespace

void ResetMasterPeakHolds() {
    for (float& h : MasterPeakHolds) h = -100.0f;
}

// Splits a block into 1 to 16 equal pieces of about 100 frames or more; below 5 frames there are
// none. 250 frames give 2 pieces of 125, and 4096 give 16 of 256. The division truncates, so 1599
// frames give 15 pieces of 106, which cover 1590. Either result pointer may be null.
void MeterPieces(int32_t frames, int32_t* pieces, int32_t* pieceFrames) {
    int32_t n = 0, len = 0;
    if (frames >= 5) {
        if (frames < 100) {
            n = 1;
            len = frames;
        } else if (frames < 1600) {
            n = frames / 100;
            len = frames / n;
        } else {
            n = 16;
            len = frames / 16;
        }
    }
    if (pieces) *pieces = n;
    if (pieceFrames) *pieceFrames = len;
}

void FeedLevelMeters(PlayUnit* unit, const void* buffer, int32_t frameOffset, int32_t frames, int32_t* peakLeft,
                     int32_t* peakRight, int32_t meterCode, int32_t positionOffset, SampleInfo* track,
                     int32_t wantEnergy) {
    if (!unit || !buffer || MixdownUnitsOpen) return;
    // In a VIP project a track is metered only with bit 0x2 set on its first meter. The master
    // stage passes no track and so skips this test.
    if (track && unit->pu_Project && unit->pu_Project->pi_Kind == kProjektVip && !(track->si_Meters[0].tm_Flags & 0x2))
        return;
    int32_t pieces = 0, len = 0;
    MeterPieces(frames, &pieces, &len);
    if (!pieces) return;
    const double speed = GetUnitSpeed(unit);
    // Frames in the buffer are output frames; dividing by the speed converts them to project
    // distance. At speed 2, a piece of 100 frames advances the position by 50.
    const double step = speed == 0 ? 0 : double(len) / std::fabs(speed);
    double position = double(unit->pu_FramesSent - positionOffset);
    const char* at = static_cast<const char*>(buffer) + size_t(frameOffset) * MixFrameBytes();
    for (int32_t p = 0; p < pieces; ++p, at += size_t(len) * MixFrameBytes()) {
        int32_t l = 0, r = 0;
        double el = 0, er = 0;
        MeasurePiece(at, len, &l, &r, wantEnergy ? &el : nullptr, wantEnergy ? &er : nullptr);
        if (peakLeft) *peakLeft = std::max(*peakLeft, l);
        if (peakRight) *peakRight = std::max(*peakRight, r);
        // At speed 0 the peaks are still raised, but no entries are queued because the position
        // does not move.
        if (speed == 0) continue;
        // Advanced before the push, so an entry carries the position at the end of its piece.
        // Reverse play counts down.
        position += speed > 0 ? step : -step;
        PushPeakEntry(unit, int64_t(position), l, r, meterCode, el, er, len);
    }
}

// Returns 0 without a unit, buffer or master section, otherwise 1. In stereo, secondBuffer is the
// block that follows this one; it may be null.
int32_t RunMasterOutputStage(PlayUnit* unit, RenderCursor* cursor, void* buffer, void* secondBuffer, int32_t frames,
                             int32_t frameOffset, int32_t meterSlot) {
    if (ExcludeMasterEffects) return 1;
    ProjektInfo* pi = unit && unit->pu_Project ? unit->pu_Project : (cursor ? cursor->rc_Project : nullptr);
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    if (!unit || !ms || !buffer) return 0;
    // Held until return, so it covers the effects and the metering alike.
    PlayLockGuard lock(1);
    const bool surround = IsSurroundProject(pi);
    const bool servesMaster = unit->pu_ListIndex == ResolvedDevice(MasterDevice(ms));
    // The analyzers watch the default source: the master device's unit.
    const bool watched = unit->pu_Device >= 0 && servesMaster;
    // Meter codes are negative: list index 0 gives -1, index 2 gives -3. Code 0 means no entries
    // are queued for this unit.
    int32_t code = servesMaster || watched ? -1 - unit->pu_ListIndex : 0;
    const int32_t role = surround ? GetUnitRole(pi, unit) : -1;
    // Surround codes come from the role instead of the list index; a unit without a role shares -1
    // with role 0.
    if (surround) code = -1 - std::max(role, 0);
    const int32_t fb = MixFrameBytes();
    char* at = static_cast<char*>(buffer) + size_t(frameOffset) * fb;
    char* second = secondBuffer ? static_cast<char*>(secondBuffer) + size_t(frameOffset) * fb : nullptr;
    // The following block is tested too, so the look-ahead stages wake up one block before the
    // sound arrives.
    if ((unit->pu_Flags & kPuSilent) && (!Silent(at, frames) || (second && !Silent(second, frames))))
        unit->pu_Flags &= ~kPuSilent;
    if (!(unit->pu_Flags & kPuSilent)) {
        const bool f16 = MixFormat() == kMix16;
        if (!surround) {
            if (servesMaster) {
                // The multiband stage looks one buffer ahead, into the block rendered after this one.
                if (f16) RunGeomixMultiband16(ms, reinterpret_cast<int16_t*>(at), reinterpret_cast<int16_t*>(second), frames, 2);
                else RunGeomixMultibandFloat(ms, reinterpret_cast<float*>(at), reinterpret_cast<float*>(second), frames, 2);
                // The global enhancer looks one buffer ahead too.
                if (f16) RunMasterEnhancerStereo16(ms, reinterpret_cast<int16_t*>(at), reinterpret_cast<int16_t*>(second), frames);
                else RunMasterEnhancerStereoFloat(ms, reinterpret_cast<float*>(at), reinterpret_cast<float*>(second), frames);
                // The spectral stage, aligned with its input by the same look-ahead.
                if (f16) RunGeomixSpectral16(ms, reinterpret_cast<int16_t*>(at), reinterpret_cast<int16_t*>(second), frames, 0, 2);
                else RunGeomixSpectralFloat(ms, reinterpret_cast<float*>(at), reinterpret_cast<float*>(second), frames, 0, 2);
                if (f16) RunMasterOutputStage16(pi, reinterpret_cast<int16_t*>(at), frames);
                else RunMasterOutputStageFloat(pi, reinterpret_cast<float*>(at), frames);
            }
        } else if (role >= 0) {
            if (f16)
                RunSurroundPair16(pi, reinterpret_cast<int16_t*>(at), reinterpret_cast<int16_t*>(second), frames, role);
            else
                RunSurroundPairFloat(pi, reinterpret_cast<float*>(at), reinterpret_cast<float*>(second), frames, role);
        }
        // Tested after the chain has run, so an effect tail still sounding in the block keeps the
        // chain active.
        if (Silent(at, frames) && (!second || Silent(second, frames))) unit->pu_Flags |= kPuSilent;
    }
    if (meterSlot >= 0 && meterSlot < kMeterSlots) {
        MixClipCounters& clips = ThreadClipCounters();
        int32_t(*peaks)[kMeterSlots] = ms->ms_SlotPeaks;
        int32_t pl = kPairAL, pr = kPairAR;
        bool energy = false;
        if (surround && role == 0) {
            pl = kPairCL, pr = kPairCR, energy = true;
        } else if (surround && role == 2) {
            pl = kPairBL, pr = kPairBR;
        }
        // With both sides clipped the block is not scanned; a single entry carrying the clip mark
        // stands for its whole length.
        if (clips.left && clips.right) {
            peaks[kPairAL][meterSlot] = peaks[kPairAR][meterSlot] = kClipMark;
            if (code != 0) PushPeakEntry(unit, unit->pu_FramesSent, kClipMark, kClipMark, code, 0, 0, frames);
        } else if (code != 0) {
            if (clips.left || clips.right)
                PushPeakEntry(unit, unit->pu_FramesSent, clips.left ? kClipMark : 0, clips.right ? kClipMark : 0, code, 0,
                              0, frames);
            // Energies for the surround centre's meters, and for level windows that show RMS.
            if (!energy && role <= 0 && svc::analysis::AnyLevelWindowShowsRms()) energy = true;
            // Takes the unshifted buffer because FeedLevelMeters applies frameOffset itself;
            // passing the shifted pointer would apply it twice.
            FeedLevelMeters(unit, buffer, frameOffset, frames, &peaks[pl][meterSlot], &peaks[pr][meterSlot], code, 0,
                            nullptr, energy ? 1 : 0);
        }
        // Must follow the feed: the mark overwrites the peak just measured for the clipped side.
        if (clips.left) peaks[pl][meterSlot] = kClipMark;
        if (clips.right) peaks[pr][meterSlot] = kClipMark;
        // Clears the counters through the reference, so the next metered block starts from zero. A
        // call with a meterSlot out of range leaves them standing.
        clips.left = clips.right = 0;
        RaiseHold(0, peaks[kPairAL][meterSlot]);
        RaiseHold(1, peaks[kPairAR][meterSlot]);
        if (surround && role == 1) RaiseHold(2, peaks[kPairBL][meterSlot]);
        if (surround && role == 2) RaiseHold(3, peaks[kPairBR][meterSlot]);
        if (surround && role == 0) {
            RaiseHold(4, peaks[kPairCL][meterSlot]);
            RaiseHold(5, peaks[kPairCR][meterSlot]);
        }
    }
    return 1;
}

// Zeroes every slot of the playing project's tracks and master section. Needed because feeding
// only raises a slot, so an old peak would otherwise stay. The peak holds are not touched.
void ClearTrackMeterSlots() {
    ProjektInfo* pi = PlayProject;
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ)
        for (auto& side : FromNode<SampleInfo>(n)->si_Rt.tr_MeterPeaks)
            for (int32_t& v : side) v = 0;
    if (MasterSection* ms = GetMasterSection(pi, 0))
        for (auto& pair : ms->ms_SlotPeaks)
            for (int32_t& v : pair) v = 0;
}
