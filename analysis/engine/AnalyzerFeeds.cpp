#include "analysis/engine/AnalyzerFeeds.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "analysis/engine/ColourWaveform.h"
#include "analysis/engine/LevelMeters.h"
#include "analysis/engine/VisuDataManager.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/services/AnalysisService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/PlayFollow.h"
#include "engine/render/MasterSections.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"

namespace {

// The audible position of the played project: the end of the buffer the device returned last.
int64_t AudiblePosition() { return GetPlaybackPosition(GetPlayProject()); }

std::atomic<int32_t> g_Output{-1}, g_Track{-1};
std::atomic<ProjektInfo*> g_TrackProject{nullptr};
// The recording side follows one unit: the first that feeds after the feed was switched on.
std::atomic<bool> g_RecordFeedOn{false};
std::atomic<RecordUnit*> g_RecordUnit{nullptr};

// The followed unit's metered buffers for the recording level record: written by its device
// thread, taken on the ui tick; a full queue drops the newest.
constexpr uint32_t kLevelBlocks = 64;
RecordLevelBlock g_LevelBlocks[kLevelBlocks];
std::atomic<uint32_t> g_LevelHead{0}, g_LevelTail{0};

void PushLevelBlock(const RecordUnit& u, const void* data, int32_t frames) {
    const uint32_t head = g_LevelHead.load(std::memory_order_relaxed);
    if (head - g_LevelTail.load(std::memory_order_acquire) >= kLevelBlocks) return;
    RecordLevelBlock& b = g_LevelBlocks[head % kLevelBlocks];
    MeterInterleavedBlock(data, u.ru_BytesPerSample, u.ru_Channels, frames, b.peak, b.sumOfSquares);
    b.frames = frames;
    g_LevelHead.store(head + 1, std::memory_order_release);
}

// The device buffer the watched unit plays (-1: none yet) and since when, from its refills.
std::atomic<int32_t> g_Playing{-1}, g_PlayingFrames{0};
std::atomic<bool> g_RingRuns{false};
std::atomic<uint32_t> g_PlayingSince{0};
// Where each buffer of the ring was filled from.
std::atomic<int64_t> g_BufferStart[kUnitBuffers];

bool Followed(const PlayUnit& u) {
    const int32_t out = g_Output.load(std::memory_order_relaxed);
    return out < 0 ? u.pu_Main != 0 : u.pu_ListIndex == out;
}

void MarkPlayback(PlayUnit* u, int32_t index) {
    if (index == -2) {
        g_RingRuns.store(false, std::memory_order_relaxed);
        g_Playing.store(-1, std::memory_order_release);
        return;
    }
    if (!u || !Followed(*u) || index < 0 || index >= kUnitBuffers || u->pu_BufferCount < 1) return;
    g_BufferStart[index].store(u->pu_ReadPos, std::memory_order_relaxed);
    int32_t playing;
    if (g_RingRuns.load(std::memory_order_relaxed)) {
        // The device gave this one back: the next in the ring plays.
        playing = index + 1 >= u->pu_BufferCount ? 0 : index + 1;
    } else {
        // The preload: nothing plays before the first buffer is filled.
        playing = index == 0 ? -1 : 0;
        if (index == u->pu_BufferCount - 1) g_RingRuns.store(true, std::memory_order_relaxed);
    }
    g_PlayingFrames.store(u->pu_Frames, std::memory_order_relaxed);
    g_PlayingSince.store(AnalyzerTicks(), std::memory_order_relaxed);
    g_Playing.store(playing, std::memory_order_release);
}

void FeedPlayback(PlayUnit* u, const void* data, int32_t frames, int32_t track, int64_t position) {
    VisuDataManager& m = PlaybackVisuData();
    if (!u || !m.Watched()) return;
    const int32_t watched = g_Track.load(std::memory_order_relaxed);
    const bool trackProject = watched >= 0 && u->pu_Project == g_TrackProject.load(std::memory_order_relaxed);
    if (track >= 0) {
        // A track's rendered block (stereo, in the mix format), when it is the one watched and
        // its recording unit does not show its input instead.
        if (!trackProject || track != watched || m.Live()) return;
        m.SetPlaying(PlaybackRunning != 0);
        m.Feed(u->pu_FramesSent == 0, false, data, MixFormat() == kMix16 ? kVisuFmt16 : kVisuFmtFloat, 2,
               std::max(u->pu_Frames, frames), 0, frames, position);
        return;
    }
    if (trackProject) return;
    // The unit's output: the main unit's, or the chosen output's.
    const int32_t out = g_Output.load(std::memory_order_relaxed);
    if (out < 0 ? !u->pu_Main : u->pu_ListIndex != out) return;
    m.SetPlaying(PlaybackRunning != 0);
    m.Feed(u->pu_FramesSent == 0, false, data, u->pu_SampleFormat, u->pu_Channels, u->pu_Frames, 0, frames,
           position);
}

void FeedRecord(RecordUnit* u, const void* data, int32_t bytes, int32_t track) {
    if (!u || u->ru_Channels < 1 || u->ru_BytesPerSample < 1) return;
    const int32_t frames = bytes / (u->ru_Channels * u->ru_BytesPerSample);
    const int32_t format = u->ru_BytesPerSample == 2 ? kVisuFmt16 : u->ru_BytesPerSample == 3 ? kVisuFmt24 : kVisuFmt32;
    if (track >= 0) {
        // The input of the watched track, live in the playback analyzers while it records.
        VisuDataManager& p = PlaybackVisuData();
        if (!p.Watched() || !p.Live() || AnalyzerTrack(u->ru_Vip) != track) return;
        p.Feed(false, false, data, format, u->ru_Channels, frames, 0, frames, 0);
        return;
    }
    if (!g_RecordFeedOn.load(std::memory_order_acquire)) return;
    RecordUnit* followed = nullptr;
    if (!g_RecordUnit.compare_exchange_strong(followed, u, std::memory_order_acq_rel) && followed != u) return;
    PushLevelBlock(*u, data, frames);
    VisuDataManager& m = RecordVisuData();
    if (m.Watched()) m.Feed(false, false, data, format, u->ru_Channels, frames, 0, frames, 0);
}

// Whether the unit records that track of the VIP (one of its take slots).
bool RecordsTrack(const RecordUnit& u, const ProjektInfo* vip, int32_t track) {
    return vip && track >= 0 && u.ru_Vip == vip &&
           ((u.ru_SlotUsed[0] && u.ru_SlotTrack[0] == track) || (u.ru_SlotUsed[1] && u.ru_SlotTrack[1] == track));
}

// The meter records of the watched output (codes below 0; track codes are 0 and above).
void FeedLevels(ProjektInfo*, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft, double energyRight,
                int32_t frames) {
    if (code >= 0) return;
    LevelMeterData& d = LevelRecord(1);
    const uint32_t now = AnalyzerTicks();
    // A record without sums counts no samples: its zeros would make the RMS 0 before every
    // window's sum, while the tick measures it from the ring instead.
    const bool sums = energyLeft > 0 || energyRight > 0;
    if (sums) LevelEnergyArrived() = true;
    UpdateLevelChannel(d.ch[0], peakLeft, energyLeft, sums ? frames : 0, now);
    UpdateLevelChannel(d.ch[1], peakRight, energyRight, sums ? frames : 0, now);
}

}  // namespace

void FollowLiveTrack() {
    const ProjektInfo* vip = g_TrackProject.load(std::memory_order_relaxed);
    const int32_t track = g_Track.load(std::memory_order_relaxed);
    bool live = false;
    if (RecordingRunning)
        for (const RecordUnit& u : RecordUnits) live = live || (u.ru_State == kRuRunning && RecordsTrack(u, vip, track));
    PlaybackVisuData().SetLiveSource(live);
}

void SwitchRecordFeed(bool on) {
    g_RecordFeedOn.store(false, std::memory_order_release);
    g_RecordUnit.store(nullptr, std::memory_order_release);
    if (!on) return;
    RecordVisuData().ResetRing();
    ResetLevelMeterData(LevelRecord(2), true);
    DropRecordLevelBlocks();
    g_RecordFeedOn.store(true, std::memory_order_release);
}

bool RecordFeedRunning() { return g_RecordFeedOn.load(std::memory_order_acquire); }

int32_t RecordFeedRate() {
    const RecordUnit* u = g_RecordUnit.load(std::memory_order_acquire);
    return u && u->ru_Rate > 0 ? u->ru_Rate : 44100;
}

int32_t TakeRecordLevelBlocks(RecordLevelBlock* out, int32_t max) {
    uint32_t tail = g_LevelTail.load(std::memory_order_relaxed);
    const uint32_t head = g_LevelHead.load(std::memory_order_acquire);
    int32_t n = 0;
    for (; tail != head && n < max; ++tail, ++n) out[n] = g_LevelBlocks[tail % kLevelBlocks];
    g_LevelTail.store(tail, std::memory_order_release);
    return n;
}

void DropRecordLevelBlocks() { g_LevelTail.store(g_LevelHead.load(std::memory_order_acquire), std::memory_order_release); }

void SetAnalyzerOutput(int32_t listIndex) {
    g_Track.store(-1, std::memory_order_relaxed);
    g_TrackProject.store(nullptr, std::memory_order_relaxed);
    g_Output.store(listIndex < 0 ? -1 : listIndex, std::memory_order_relaxed);
}

void SetAnalyzerTrack(ProjektInfo* pi, int32_t track) {
    g_Output.store(-1, std::memory_order_relaxed);
    g_TrackProject.store(track >= 0 ? pi : nullptr, std::memory_order_relaxed);
    g_Track.store(pi ? track : -1, std::memory_order_relaxed);
}

bool AnalyzerWatchesTrack() { return g_Track.load(std::memory_order_relaxed) >= 0; }

int32_t AnalyzerTrack(const ProjektInfo* pi) {
    const int32_t t = g_Track.load(std::memory_order_relaxed);
    return pi && t >= 0 && g_TrackProject.load(std::memory_order_relaxed) == pi ? t : -1;
}
int32_t AnalyzerOutput() { return g_Output.load(std::memory_order_relaxed); }

int32_t AnalyzerOutputCount() { return std::clamp(GetActiveAudioOutDeviceCount(), 0, 64); }

void AnalyzerOutputText(int32_t index, char* out, int32_t size) {
    if (!out || size < 1) return;
    char name[128] = "";
    GetAudioOutDeviceName(index, name, int32_t(sizeof name), 0);
    ProjektInfo* pi = GetPlayProject();
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    const int32_t master = ms ? MasterDevice(ms) : -1;
    const bool isMaster = (master < 0 ? PlaySettings.PlayDevice : master) == index;
    std::snprintf(out, size_t(size), "%2d.  %s%s", int(index + 1), name, isMaster ? " \t(Stereo Master)" : "");
}

uint32_t AnalyzerTicks() { return EngineTicks(); }

bool PlaybackFeedRunning() { return PlaybackRunning != 0; }

bool PlayingBufferFrames(uint32_t now, int32_t frames, int64_t* first) {
    const int32_t playing = g_Playing.load(std::memory_order_acquire);
    if (playing < 0 || playing >= kUnitBuffers) return false;
    const uint32_t since = g_PlayingSince.load(std::memory_order_relaxed);
    const int32_t elapsed = int32_t(now - since) > 0 ? int32_t(now - since) : 0;
    const int64_t offset = int64_t(elapsed) * PlaybackFeedRate() / 1000;
    *first = g_BufferStart[playing].load(std::memory_order_relaxed) +
             std::clamp<int64_t>(offset, 0, std::max(g_PlayingFrames.load(std::memory_order_relaxed) - frames, 0));
    return true;
}

int32_t PlaybackFeedRate() {
    const ProjektInfo* pi = GetPlayProject();
    return pi && pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
}

void FillAnalyzerFeeds(AnalysisService& s) {
    PlaybackVisuData().SetPositionSource(AudiblePosition);
    s.FeedPlaybackAnalyzers = FeedPlayback;
    s.MarkAnalyzerBuffer = MarkPlayback;
    s.FeedRecordAnalyzers = FeedRecord;
    s.GetAnalyzerSelectedTrack = [](int32_t kind, ProjektInfo* vip) -> int32_t {
        return kind == 1 ? AnalyzerTrack(vip) : -1;
    };
    s.FeedAnalyzerLevels = FeedLevels;
    s.AnyLevelWindowShowsRms = []() -> int32_t { return LevelRmsWanted().load(std::memory_order_relaxed) ? 1 : 0; };
    colourwave::Fill(s);
}
