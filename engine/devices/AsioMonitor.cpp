// The monitor matrix: built on the main thread, published by pointer swap, read by the
// driver's buffer callback.
#include "engine/devices/AsioMonitor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/CommandIds.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "core/services/RecordingService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipTrackMix.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/Thread.h"
#include "mixer/model/AuxSends.h"

namespace {

// Null means there is nothing to monitor. Publish swaps it, and the callback may use a block read
// from here only after IO_AsioAcquireMonitorMatrix has entered it in gHeld.
std::atomic<AsioMonitorMatrix*> gLive{nullptr};
// The block a callback reads now (one driver thread): a block is freed only when it is not this.
std::atomic<AsioMonitorMatrix*> gHeld{nullptr};
constexpr int32_t kMaxRetired = 16;
// Blocks taken out of gLive but not yet freed, because the callback may still be reading them.
// Publish adds to the list and FreeRetired empties it.
AsioMonitorMatrix* gRetired[kMaxRetired];
int32_t gRetiredCount = 0;
// 1 after a pass in which the driver took every gain sent to it; IO_AsioDirectMonitoringActive
// hands it out.
std::atomic<int32_t> gDirect{0};
bool gDirectRefusedShown = false;

// The gains last sent to the driver, per (input row, output pair); -1 never sent.
std::vector<int32_t> gLastSent;
// The matrix shape gLastSent was sized for. A different shape makes its indexes meaningless, so
// SendDirectMonitoring then starts over with -1 everywhere.
int32_t gLastInputs = -1, gLastOutputs = -1;

void FreeMatrix(AsioMonitorMatrix* m) {
    if (!m) return;
    delete[] m->amm_Tracks;
    delete[] m->amm_Gain;
    delete m;
}

// Frees the retired blocks no callback holds; with `wait`, waits a little for one that is held.
void FreeRetired(bool wait) {
    // Compacts the list in place: kept never passes i, so no entry is overwritten before it was
    // looked at.
    int32_t kept = 0;
    for (int32_t i = 0; i < gRetiredCount; ++i) {
        AsioMonitorMatrix* m = gRetired[i];
        // At most 200 sleeps of 1 ms for a held block. One that is still held after that stays in
        // the list for the next Publish.
        for (int32_t tries = 0; wait && tries < 200 && gHeld.load() == m; ++tries) plat::SleepMs(1);
        if (gHeld.load() == m) gRetired[kept++] = m;
        else FreeMatrix(m);
    }
    gRetiredCount = kept;
}

// Makes next the live block and takes ownership of it; null turns monitoring off. The old block
// must leave gLive before gHeld is examined: from then on a callback can't newly acquire it, so a
// block not held now stays unheld and can be freed.
void Publish(AsioMonitorMatrix* next) {
    AsioMonitorMatrix* old = gLive.exchange(next);
    if (old) {
        if (gRetiredCount == kMaxRetired) FreeRetired(true);
        if (gRetiredCount < kMaxRetired) gRetired[gRetiredCount++] = old;
    }
    FreeRetired(true);
}

// Buffer index among the created channels of a direction of driver channel `channel`, -1 none.
int32_t BufferOf(bool input, int32_t channel) {
    // Outputs follow the inputs in ah_BufferInfo, so their search starts behind the input buffers.
    // The result counts from the start of the direction, not of the array.
    const int32_t first = input ? 0 : AsioHost.ah_InputBuffers;
    const int32_t count = input ? AsioHost.ah_InputBuffers : AsioHost.ah_OutputBuffers;
    for (int32_t i = 0; i < count; ++i)
        if (AsioHost.ah_BufferInfo[first + i].abi_Channel == channel) return i;
    return -1;
}
// Row (column) of the left channel of driver pair `pair` when both of its channels exist.
int32_t PairIndex(bool input, int32_t pair) {
    if (pair < 0 || pair >= kAsioMaxChannels / 2) return -1;
    const int32_t left = BufferOf(input, 2 * pair), right = BufferOf(input, 2 * pair + 1);
    // Callers address the right channel as left + 1, so a pair whose buffers aren't neighbours is
    // refused. If only pair 1 was created, channels 2 and 3 are buffers 0 and 1 and the result is
    // 0.
    return left >= 0 && right == left + 1 ? left : -1;
}

// ts_Value2 carries the bits of a float; memcpy reads them without breaking the aliasing rules.
float SendLevel(const TrackSend& s) {
    float f;
    std::memcpy(&f, &s.ts_Value2, sizeof f);
    return f;
}

// Works out, for each track, how much of every source reaches its left and right side, then adds
// the tracks that end at a driver pair into amm_Gain. Sources are driver inputs followed by live
// instruments, or in software mode the left and right signal of each monitored track. Signals are
// passed only to tracks later in the list, so a single pass in list order is enough.
struct Builder {
    ProjektInfo* pi;
    AsioMonitorMatrix* m;
    bool software, recordMonitoring, recordFlag;
    int32_t width = 0;               // entries per temporary row: flag, then one per source
    std::vector<SampleInfo*> tracks;
    std::vector<float> rows;         // two rows per track
    std::vector<int32_t> slot;       // per track: its monitoring track number (software), -1 none
    std::vector<AsioMonitorTrack> monitored;

    float* Row(int32_t track, int32_t side) { return &rows[size_t(2 * track + side) * width]; }
    // Mixes the signal of one track into another, left to left and right to right. Entry 0 is the
    // flag that something arrives, so it is set and not summed; Run tests it on the left row only.
    void AddRows(int32_t to, int32_t from, float gl, float gr) {
        float *l = Row(to, 0), *r = Row(to, 1), *fl = Row(from, 0), *fr = Row(from, 1);
        l[0] = r[0] = 1.0f;
        for (int32_t k = 1; k < width; ++k) {
            l[k] += gl * fl[k];
            r[k] += gr * fr[k];
        }
    }
    // Starts at 1 to leave the flag in entry 0 alone.
    void Scale(int32_t t, int32_t side, float g) {
        float* row = Row(t, side);
        for (int32_t k = 1; k < width; ++k) row[k] *= g;
    }

    // The live instrument pairs routed to a track: their left and right rows, up to max pairs.
    int32_t InstrumentRows(SampleInfo* si, int32_t* rows, int32_t max) {
        if (m->amm_Instruments <= 0) return 0;
        int32_t n = 0;
        for (int32_t i = 0, count = IntTableCount(si->si_Rt.tr_Routes); i < count && n < max; ++i) {
            int32_t right = -1;
            const int32_t left = svc::plugins::LiveInstrumentRow(pi, IntTableAt(si->si_Rt.tr_Routes, i)->it_Key, &right);
            // Rows outside the instrument count would index past the gain rows, so such a route is
            // skipped and doesn't use up one of the max places.
            if (left < 0 || right < 0 || left >= m->amm_Instruments || right >= m->amm_Instruments) continue;
            rows[2 * n] = left;
            rows[2 * n + 1] = right;
            ++n;
        }
        return n;
    }

    // Left input row of a track that monitors its input, else -1.
    int32_t MonitoredRow(SampleInfo* si) {
        // An armed track is monitored while record monitoring is active, a track with its monitor
        // switch on whenever recordFlag is set. Build derives recordMonitoring from recordFlag, so
        // without recordFlag neither case applies.
        const uint32_t f = si->si_Flags;
        const bool on = (recordMonitoring && (f & kTrackArmed)) || (recordFlag && (f & kTrackMonitorSwitch));
        if (!on) return -1;
        const int32_t row = PairIndex(true, si->si_TrackSettings[kTsRecordDevice]);
        return row >= 0 && row + 1 < m->amm_Inputs ? row : -1;
    }

    void InputGains(int32_t t, SampleInfo* si) {
        float *L = Row(t, 0), *R = Row(t, 1);
        if (software) {
            // The callback gives the track's stages its input by the mode and its live
            // instruments; the rows carry the result.
            if (slot[t] < 0) return;
            // The track is its own source here, at gain 1. Slot 1 owns sources 2 and 3, which are
            // entries 3 and 4 behind the flag.
            L[0] = 1.0f;
            L[1 + 2 * slot[t]] += 1.0f;
            R[2 + 2 * slot[t]] += 1.0f;
            return;
        }
        // Instrument sources come after the inputs: with 8 inputs, live row 0 is entry 1 + 8 + 0 =
        // 9.
        int32_t live[2 * kAsioMaxTrackInstruments];
        for (int32_t k = 0, n = InstrumentRows(si, live, kAsioMaxTrackInstruments); k < n; ++k) {
            L[0] = 1.0f;
            L[1 + m->amm_Inputs + live[2 * k]] += 1.0f;
            R[1 + m->amm_Inputs + live[2 * k + 1]] += 1.0f;
        }
        const int32_t row = MonitoredRow(si);
        if (row < 0) return;
        const int32_t mode = si->si_TrackSettings[kTsInputMode];
        L[0] = 1.0f;
        const int32_t a = 1 + row, b = 2 + row;
        // Half of each input goes to both sides, so the same signal on both inputs comes out at
        // its original level.
        if (mode == kInputMonoSum) {
            L[a] += 0.5f, L[b] += 0.5f, R[a] += 0.5f, R[b] += 0.5f;
        } else if (mode == kInputLeftOnly) {
            L[a] += 1.0f, R[a] += 1.0f;
        } else if (mode == kInputRightOnly) {
            L[b] += 1.0f, R[b] += 1.0f;
        } else {
            L[a] += 1.0f, R[b] += 1.0f;
        }
    }

    void Sends(int32_t t, SampleInfo* si, bool pre) {
        // Static, so the function must not run on two threads at once. Only the first list is
        // evaluated below.
        static TrackSendList lists[kMaxSendLists];
        const int32_t n = std::clamp(GetTrackSendLists(pi, si, lists, kMaxSendLists), 0, kMaxSendLists);
        if (n < 1 || !lists[0].tsl_Sends) return;
        for (int32_t s = 0; s < lists[0].tsl_Count; ++s) {
            const TrackSend& send = lists[0].tsl_Sends[s];
            if (((send.ts_Value1 & kSendPreVolume) != 0) != pre || (send.ts_Value1 & kSendMuted)) continue;
            const int32_t u = send.ts_Target;
            // Tracks up to t have already been passed on by Run, so a signal added to them now
            // would go nowhere. The test also drops negative targets.
            if (u <= t || u >= int32_t(tracks.size())) continue;
            const float g = SendLevel(send);
            AddRows(u, t, g, g);
        }
    }

    // Applies the stages in the track's own order, up to the first zero byte. The order matters
    // for sends: each copies the rows as they stand, so a send ahead of the volume stage isn't
    // scaled by it.
    void Stages(int32_t t, SampleInfo* si) {
        const uint8_t* order = si->si_Rt.tr_EffectOrder;
        for (int32_t i = 0; i < kEffectOrderBytes - 1 && order[i]; ++i) {
            switch (order[i]) {
            case kStageSendPost:
            case kStageSendPre: Sends(t, si, order[i] == kStageSendPre); break;
            case kStagePan:
                if (software) break;  // the callback's stages pan
                // Pan only lowers the opposite side. -16384 gives (-16384 + 32768) / 32768 = 0.5
                // on the right and leaves the left unchanged.
                if (si->si_Pan < 0) Scale(t, 1, float(si->si_Pan + 32768) / 32768.0f);
                else if (si->si_Pan > 0) Scale(t, 0, float(32768 - si->si_Pan) / 32768.0f);
                break;
            case kStageVolume:
            case kStageGain: {
                if (software) break;
                const int32_t v = order[i] == kStageVolume ? si->si_Volume : si->si_Volume2;
                // 32767 is exactly gain 1, so scaling can be skipped. -32768 gives 0, and 0 gives
                // 32768 / 65535, about one half.
                if (v == 32767) break;
                Scale(t, 0, float(v + 32768) / 65535.0f);
                Scale(t, 1, float(v + 32768) / 65535.0f);
                break;
            }
            default: break;
            }
        }
    }

    void Output(int32_t t, SampleInfo* si) {
        // TrackOutputTarget means a track index when this flag is set and a driver pair otherwise.
        // A bus track never reaches the driver directly, even if its target is not usable.
        if (LoadBusFlags(si) & kBusToBus) {
            const int32_t u = TrackOutputTarget(si);
            if (u > t && u < int32_t(tracks.size())) AddRows(u, t, 1.0f, 1.0f);
            return;
        }
        const int32_t v = TrackOutputTarget(si);
        const int32_t col = PairIndex(false, v);
        if (col < 0 || col + 1 >= m->amm_Outputs) return;
        float gl = 1.0f, gr = 1.0f;
        // The master volumes count only for the pair the master section is assigned to; other
        // pairs get the track signal at gain 1.
        if (MasterSection* ms = svc::mixer::CurrentMasterSection(pi); ms && ms->ms_Device == v) {
            gl = ms->ms_VolumeLeft;
            gr = ms->ms_VolumeRight;
        }
        const float *L = Row(t, 0), *R = Row(t, 1);
        for (int32_t k = 0; k < m->amm_Rows; ++k) {
            // Added, not assigned, because several tracks may end at the same pair. The left row
            // fills column col, the right row col + 1.
            m->amm_Gain[size_t(k) * m->amm_Columns + col] += gl * L[1 + k];
            m->amm_Gain[size_t(k) * m->amm_Columns + col + 1] += gr * R[1 + k];
        }
    }

    // Slots must be settled before anything is sized, since in software mode the number of
    // monitored tracks determines the row count and with it the width of the temporary rows.
    void Run() {
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ)
            tracks.push_back(FromNode<SampleInfo>(n));
        slot.assign(tracks.size(), -1);
        if (software)
            for (int32_t t = 0; t < int32_t(tracks.size()); ++t) {
                SampleInfo* si = tracks[t];
                const int32_t row = MonitoredRow(si);
                AsioMonitorTrack e{si, row, si->si_TrackSettings[kTsInputMode], 0, {}};
                e.amt_InstrumentCount = InstrumentRows(si, e.amt_Instruments, kAsioMaxTrackInstruments);
                // A track left out here keeps slot -1, so InputGains gives it no source of its
                // own. It can still carry what earlier tracks send to it.
                if ((row < 0 && !e.amt_InstrumentCount) || IsTrackMuted(si) ||
                    int32_t(monitored.size()) >= kAsioMaxMonitorTracks)
                    continue;
                slot[t] = int32_t(monitored.size());
                monitored.push_back(e);
            }
        m->amm_Rows = software ? 2 * int32_t(monitored.size()) : m->amm_Inputs + m->amm_Instruments;
        // The parentheses zero the gains, which Output relies on as it only adds.
        m->amm_Gain = new float[size_t(std::max(1, m->amm_Rows)) * m->amm_Columns]();
        width = 1 + m->amm_Rows;
        rows.assign(size_t(2) * tracks.size() * width, 0.0f);
        for (int32_t t = 0; t < int32_t(tracks.size()); ++t) {
            SampleInfo* si = tracks[t];
            InputGains(t, si);
            // Muting clears the flag after the inputs were entered, so the track's own input,
            // whatever earlier tracks sent to it, and its own sends all stop here.
            if (IsTrackMuted(si)) Row(t, 0)[0] = 0.0f;
            if (Row(t, 0)[0] == 0.0f) continue;
            Stages(t, si);
            Output(t, si);
        }
        m->amm_TrackCount = int32_t(monitored.size());
        m->amm_Tracks = new AsioMonitorTrack[std::max<size_t>(1, monitored.size())];
        std::copy(monitored.begin(), monitored.end(), m->amm_Tracks);
    }
};

int32_t Gain29(double g) {
    const double v = g * 536870912.0;
    if (v >= 2147483646.5) return 0x7FFFFFFF;
    return v <= 0 ? 0 : int32_t(v);
}

// Direct monitoring: the gains of every (input, output pair) that changed go to the driver.
void SendDirectMonitoring(const AsioMonitorMatrix* m) {
    if (!(IoSettings.Flags4 & kFlags4DirectMonitor) || !AsioDriverObject) {
        gDirect = 0;
        return;
    }
    if (m->amm_Inputs != gLastInputs || m->amm_Outputs != gLastOutputs) {
        // Output pairs are rounded up: 3 outputs need 2 entries per input, and the last pair then
        // has no right channel.
        gLastSent.assign(size_t(m->amm_Inputs) * std::max(1, (m->amm_Outputs + 1) / 2), -1);
        gLastInputs = m->amm_Inputs;
        gLastOutputs = m->amm_Outputs;
    }
    const int32_t pairs = (m->amm_Outputs + 1) / 2;
    // Only the input rows are read. Live instrument rows lie behind them and have no driver input
    // that could be routed.
    for (int32_t i = 0; i < m->amm_Inputs; ++i)
        for (int32_t j = 0; j < m->amm_Outputs; j += 2) {
            const float a = m->amm_Gain[size_t(i) * m->amm_Columns + j];
            const float b = j + 1 < m->amm_Outputs ? m->amm_Gain[size_t(i) * m->amm_Columns + j + 1] : 0.0f;
            // The driver takes one gain and a pan per pair, so the gain is the sum of both sides
            // and the pan carries the right side's share. 0.5 on each side gives gain 1.0 and pan
            // 1073741824, the middle.
            const int32_t g = Gain29(double(a) + b);
            int32_t& last = gLastSent[size_t(i) * pairs + j / 2];
            if (g == last) continue;
            plat::AsioInputMonitor req{};
            req.aim_Input = AsioHost.ah_BufferInfo[i].abi_Channel;
            req.aim_Output = AsioHost.ah_BufferInfo[AsioHost.ah_InputBuffers + j].abi_Channel;
            req.aim_Gain = g;
            req.aim_State = g > 0 ? 1 : 0;
            // Keeps the division below away from a zero sum.
            if ((double(a) + b) * 536870912.0 > 1.0) {
                const double p = double(b) / (double(a) + b) * 2147483648.0;
                // A signal only on the right gives 2147483648, one more than int32 can hold.
                req.aim_Pan = p >= 2147483647.0 ? 0x7FFFFFFF : int32_t(p);
            } else {
                // With no gain to derive a pan from, even inputs are placed left and odd ones
                // right.
                req.aim_Pan = (i & 1) ? 0x7FFFFFFF : 0;
            }
            if (AsioDriverObject->Future(plat::kAsioFutureInputMonitor, &req) != plat::kAsioOk) {
                // The driver cannot route inputs itself: the callback monitors in software.
                gDirect = 0;
                if (!gDirectRefusedShown)
                    PostEngineText(kStatusPane1, "The driver has no direct monitoring: inputs are monitored in software");
                gDirectRefusedShown = true;
                return;
            }
            // Remembered only once the driver accepted it, so a refused gain is tried again at the
            // next update.
            last = g;
        }
    gDirect = 1;
}

// Only the mixer's current project is monitored, and only while the host runs, because the matrix
// is laid out after the buffers created in AsioHost.
bool MayBuild(ProjektInfo* pi) {
    return pi && pi == svc::mixer::GetMixerProject() && AsioMonitoring && AsioHost.ah_Running;
}

// The caller owns the result until it is given to Publish or FreeMatrix.
AsioMonitorMatrix* Build(ProjektInfo* pi, bool software, bool recordFlag) {
    auto* m = new AsioMonitorMatrix{};
    m->amm_Inputs = AsioHost.ah_InputBuffers;
    m->amm_Outputs = AsioHost.ah_OutputBuffers;
    m->amm_Instruments = std::max(0, svc::plugins::NumberLiveInstrumentRows(pi));
    m->amm_Columns = std::max(1, m->amm_Outputs);
    m->amm_Software = software ? 1 : 0;
    m->amm_Project = pi;
    Builder b{pi, m, software, recordFlag && svc::recording::IsRecordMonitoringActive() != 0, recordFlag, 0, {}, {}, {}, {}};
    b.Run();
    return m;
}

} // namespace

// Returns the number of inputs, or 0 when nothing was built. A live matrix of a project that is no
// longer the mixer's is withdrawn first, even if pi can't be built; one of the current project
// stays live in that case.
int32_t IO_UpdateAsioMonitorMatrix(ProjektInfo* pi, int32_t recordMonitoring) {
    if (AsioMonitorMatrix* live = gLive.load(); live && live->amm_Project != svc::mixer::GetMixerProject()) {
        Publish(nullptr);
        svc::plugins::UpdateLiveInstruments(nullptr, 0);
    }
    if (!MayBuild(pi)) return 0;
    const bool recordFlag = recordMonitoring && (PlaySettings.Flags3 & kFlags3RecordMonitor);
    const bool software = (IoSettings.Flags4 & kFlags4SoftwareMonitor) != 0;
    if (IoSettings.Flags4 & kFlags4DirectMonitor) {
        // The driver routes inputs, not track signals: it gets the plain input gains.
        AsioMonitorMatrix* plain = software ? Build(pi, false, recordFlag) : nullptr;
        AsioMonitorMatrix* m = Build(pi, software, recordFlag);
        SendDirectMonitoring(plain ? plain : m);
        // Can be freed at once: it was never published, so no callback can hold it.
        FreeMatrix(plain);
        svc::plugins::UpdateLiveInstruments(m->amm_Instruments ? pi : nullptr, AsioHost.ah_BufferSize);
        Publish(m);
        return m->amm_Inputs;
    }
    gDirect = 0;
    AsioMonitorMatrix* m = Build(pi, software, recordFlag);
    // The instruments are ready for the driver's buffers before the callback sees them.
    svc::plugins::UpdateLiveInstruments(m->amm_Instruments ? pi : nullptr, AsioHost.ah_BufferSize);
    Publish(m);
    return m->amm_Inputs;
}

int32_t IO_RefreshAsioMonitorMatrix(ProjektInfo* pi, int32_t recordMonitoring) {
    return IO_UpdateAsioMonitorMatrix(pi, recordMonitoring);
}

void IO_ClearAsioMonitorMatrix() {
    // The driver's own routing is switched off before it closes.
    if (gDirect && AsioDriverObject && gLastOutputs > 0) {
        const int32_t pairs = (gLastOutputs + 1) / 2;
        for (int32_t i = 0; i < gLastInputs; ++i)
            for (int32_t j = 0; j < pairs; ++j) {
                // -1 was never sent and 0 is already off, so only routes with a gain need a
                // request.
                if (gLastSent[size_t(i) * pairs + j] <= 0) continue;
                // Gain and state stay zero from the initialisation, which is what switches the
                // route off.
                plat::AsioInputMonitor req{};
                req.aim_Input = AsioHost.ah_BufferInfo[i].abi_Channel;
                req.aim_Output = AsioHost.ah_BufferInfo[AsioHost.ah_InputBuffers + 2 * j].abi_Channel;
                req.aim_Pan = (i & 1) ? 0x7FFFFFFF : 0;
                AsioDriverObject->Future(plat::kAsioFutureInputMonitor, &req);
            }
    }
    Publish(nullptr);
    svc::plugins::UpdateLiveInstruments(nullptr, 0);
    gDirect = 0;
    gDirectRefusedShown = false;
    // Forgetting the sent gains makes the next update send all of them again.
    gLastSent.clear();
    gLastInputs = gLastOutputs = -1;
}

// The matrix keeps pointers to the project and its tracks, so it has to be withdrawn before they
// go away. pi is only compared here, not dereferenced.
void IO_ForgetMonitorProject(ProjektInfo* pi) {
    if (AsioMonitorMatrix* live = gLive.load(); live && live->amm_Project == pi) {
        Publish(nullptr);
        svc::plugins::UpdateLiveInstruments(nullptr, 0);
    }
}

// Returns the live block, or null, and keeps it from being freed until
// IO_AsioReleaseMonitorMatrix. There is one gHeld slot, so calls must not nest or come from two
// threads.
const AsioMonitorMatrix* IO_AsioAcquireMonitorMatrix() {
    AsioMonitorMatrix* p;
    do {
        p = gLive.load();
        gHeld.store(p);
    } while (p != gLive.load());
    return p;
}

void IO_AsioReleaseMonitorMatrix() { gHeld.store(nullptr); }

// Relaxed is enough because the flag stands alone and no other data is read on the strength of it.
int32_t IO_AsioDirectMonitoringActive() { return gDirect.load(std::memory_order_relaxed); }
