// The virtual-project mix, rendered on a unit without a device.
//
// BM_VipMix128Tracks: 128 stereo tracks, one object and a four-band equalizer each, float
// mix, 256-frame buffers, one core. Counter share_of_period = render time of one buffer over
// its duration at 44.1 kHz (target: below 0.5).
//
// BM_VipMix16TracksAgainstSox: 16 stereo tracks with a gain and a pan each, ten minutes
// (environment KOR_VIPBENCH_SECONDS shortens it), rendered, and in the same run `sox -M` of
// the same 16 files with `remix` applying the same per-channel gains. Counters: share_of_sox = our time over sox's
// (target: at most 0.5), max_difference = the largest sample difference of the two mixes
// (float tolerance).
//
// BM_TrackPassOverhead: the buffer render and track pass alone (128 tracks, a stand-in object
// source through the test seam), what the passes below them add to.
//
// The first two need the object pass; where it is still neutral they are skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/wiring/Wiring.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/TrackChain.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipObjects.h"
#include "engine/render/VipTrackMix.h"
#include "project/ObjectValues.h"
#include "support/Services.h"

namespace {

constexpr int32_t kRate = 44100;

// Writable text for np_Name and np_Folder. The callers keep one for each project until their
// benchmark ends.
struct Names {
    char name[260];
    char folder[260];
};

// Returns null when the project cannot be made, and the callers have to check for that. frames
// goes into both the creation parameters and pi_Length.
ProjektInfo* NewProject(Names& n, const char* name, int32_t kind, int32_t tracks, int32_t frames, uint32_t format) {
    std::snprintf(n.name, sizeof n.name, "%s", name);
    std::snprintf(n.folder, sizeof n.folder, "/tmp/");
    NewProjectParams p{};
    p.np_Length = frames;
    p.np_Bits = 16;
    p.np_Format = format;
    p.np_Tracks = tracks;
    p.np_Name = n.name;
    p.np_Folder = n.folder;
    p.np_Kind = kind;
    p.np_VipType = 4;  // stereo tracks
    p.np_Rate = kRate;
    p.np_Tempo = 120.0;
    p.np_TicksPerBeat = 384;
    ProjektInfo* pi = CreateProjekt(&p);
    if (pi) pi->pi_Length = frames;
    return pi;
}

// A stereo RAM source: sine k left, sine k + 1 right, amplitude a (16-bit).
ProjektInfo* StereoSource(Names& n, const char* name, int32_t frames, int32_t k, double a) {
    ProjektInfo* pi = NewProject(n, name, kProjektWave, 1, frames, uint32_t(kSdkRam) | kSfStereo);
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    if (!si) return nullptr;
    // A long source is spread over several blocks. be_Start and be_End count interleaved values
    // over the whole sample, while be_Memory begins at be_Start, hence the subtraction in the
    // index. In a block starting at 32,768, i = 32,769 is frame 16,384, right channel, stored in
    // v[1].
    for (ListNode* b = ListFirst(&si->si_BlockList); b; b = ListNext(b)) {
        auto* be = FromNode<BlockEntry>(b);
        auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
        for (int32_t i = be->be_Start; i < be->be_End; ++i) {
            const int32_t frame = i / 2, ch = i & 1;
            // With k = 3 the left channel is sin(frame * 0.004) and the right sin(frame * 0.005).
            // An amplitude of 0.05 peaks at 1638, low enough for many tracks to be summed.
            v[i - be->be_Start] = int16_t(std::lrint(a * 32767.0 * std::sin(frame * 0.001 * (k + 1 + ch))));
        }
    }
    return pi;
}

// Places the whole source at the start of the track, with source and timeline ranges equally long.
// The source's sample is locked for the object that now refers to it, and the object is filled in
// completely before it is inserted. source must not be null.
PlayListEntry* AddObject(SampleInfo* track, ProjektInfo* source, int32_t frames) {
    PlayListEntry* ple = CreatePlayListEntry("BENCH", __LINE__);
    if (!ple) return nullptr;
    ple->ple_PI = source;
    ple->ple_SI = FirstTrack(source);
    LockSample(ple->ple_SI);
    ple->ple_StartZeit = 0;
    ple->ple_EndZeit = ple->ple_AltEnd = frames;
    ple->ple_SourceStart = 0;
    ple->ple_SourceEnd = frames;
    ObjectChanged(ple, 3, 0x20000);
    ObjectChanged(ple, 0x30, 0x20000);
    InsertObjectSorted(ple, track);
    return ple;
}

// The order matters: the wiring comes before any project is created, and the reset of the playback
// settings comes before the values set here, which it could otherwise undo. A benchmark that
// changes further settings does so after this call.
void SetUpEngine(int32_t bufferFrames) {
    // The program's engine wiring: a new VIP's tracks get their stage blocks and order.
    kortest::UseWiring(WireEngineTierProviders);
    kortest::ResetServices();
    ResetPlaybackSettings();
    PlaySettings.Flags = 0;  // float mix
    PlaySettings.StudioBuffer = bufferFrames;
    SetPlaybackSpeed(1.0);
}

// A device-less unit on the project from its start, looping the whole project.
PlayUnit* OpenRenderUnit(ProjektInfo* vip) {
    ProjectPlayMode(vip) = kPlayWhole;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    PlayUnit* u = &PlayUnits[0];
    // The -1 stands for no device: no driver asks for buffers, so the benchmark itself drives the
    // unit. On success the caller has to close it with CloseAOU.
    if (!OpenAOU(u, vip, -1, nullptr)) return nullptr;
    u->pu_Ring = 0;
    // Both positions go back to the start, because the unit is a shared one and may have been used
    // before.
    u->pu_ReadPos = u->pu_FillPos = 0;
    return u;
}

void BM_VipMix128Tracks(benchmark::State& state) {
    // Declared first and so destroyed last, after the other locals of the function.
    kortest::GlobalScope global;
    // 2000 iterations of 256 frames are 512,000 frames, more than the 441,000 of the project, so
    // the render passes the loop point once.
    constexpr int32_t kTracks = 128, kBuffer = 256, kLength = kRate * 10;
    SetUpEngine(kBuffer);
    Names sn, vn;
    ProjektInfo* source = StereoSource(sn, "src.HDP", kLength, 3, 0.05);
    ProjektInfo* vip = NewProject(vn, "bench.VIP", kProjektVip, kTracks, kLength, uint32_t(kSdkRam) | kSfStereo);
    if (!source || !vip) {
        state.SkipWithError("no projects");
        return;
    }
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* track = FromNode<SampleInfo>(t);
        AddObject(track, source, kLength);
        EqBlock& eq = track->si_Rt.tr_Equalizer;
        InitEqBands(eq.eq_Bands, 4);
        // Bands 0 and 2 are raised by 3 dB, bands 1 and 3 lowered by 4 dB, so none of the four is
        // left flat. The gains are in place before the redesign flag is set, and the equalizer is
        // switched on last.
        for (int32_t b = 0; b < 4; ++b) eq.eq_Bands[b].eb_GainDb = b % 2 ? -4.0f : 3.0f;
        SetEqBlockFlags(eq, EqBlockFlags(eq) | kEqFlagRedesign);
        track->si_Rt.tr_Flags &= ~kRtEqualizerOff;
    }
    PlayUnit* u = OpenRenderUnit(vip);
    if (!u) {
        state.SkipWithError("no unit");
        return;
    }
    UpdatePlayUnitRange(u, nullptr);
    // One buffer is rendered outside the clock, so that work done only on the first fill does not
    // count.
    FillPlayUnitBuffer(u, 1, 0, 0, 1);
    double seconds = 0;
    int64_t buffers = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        UpdatePlayUnitRange(u, nullptr);
        if (!FillPlayUnitBuffer(u, 1, 0, 0, 1)) {
            state.SkipWithError("the render failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++buffers;
    }
    // A buffer of 256 frames lasts about 5.8 ms, so a mean render time of 2.9 ms gives 0.5.
    // Without the check a failure in the very first buffer would divide by zero.
    if (buffers) state.counters["share_of_period"] = seconds / buffers / (double(kBuffer) / kRate);
    CloseAOU(u);
    DeleteProjekt(vip);
    // The source may already have gone together with the project that used it, so it is looked up
    // among the open ones before it is deleted.
    if (IsOpenWaveProjekt(source)) DeleteProjekt(source);
}
BENCHMARK(BM_VipMix128Tracks)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Writes the source as a 16-bit stereo WAV file, so that sox reads the very samples the engine
// mixes. The sizes in the header are computed from frames, so the blocks together have to hold
// exactly two values per frame.
void WriteWav(const std::string& path, ProjektInfo* source, int32_t frames) {
    std::ofstream f(path, std::ios::binary);
    // Puts out the lowest byte first, as WAV requires, whatever the machine's own order; the
    // sample data further down is copied as it lies in memory.
    auto le = [&f](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.put(char((v >> (8 * i)) & 0xFF));
    };
    f.write("RIFF", 4);
    le(uint32_t(36 + 4 * int64_t(frames)), 4);
    f.write("WAVEfmt ", 8);
    // Length of the format part, PCM, two channels, rate, 176,400 bytes per second, 4 bytes per
    // frame, 16 bits per sample.
    le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
    f.write("data", 4);
    le(uint32_t(4 * int64_t(frames)), 4);
    SampleInfo* si = FirstTrack(source);
    for (ListNode* b = ListFirst(&si->si_BlockList); b; b = ListNext(b)) {
        auto* be = FromNode<BlockEntry>(b);
        f.write(reinterpret_cast<const char*>(be->be_Memory), std::streamsize(be->be_End - be->be_Start) * 2);
    }
}

void BM_VipMix16TracksAgainstSox(benchmark::State& state) {
    kortest::GlobalScope global;
    const char* env = std::getenv("KOR_VIPBENCH_SECONDS");
    // Text that is not a number reads as 0 and is raised to one second.
    const int32_t seconds = env ? std::max(1, std::atoi(env)) : 600;
    const int32_t frames = seconds * kRate;
    constexpr int32_t kTracks = 16, kBuffer = 16384;
    SetUpEngine(kBuffer);
    // Set after SetUpEngine, which resets the playback settings.
    PlaySettings.NoScrubbingFades = 1;  // sox has no edge fades
    // One entry for each source and a last one for the virtual project. The vector has its full
    // size from the start, so the entries never move.
    std::vector<Names> names(kTracks + 1);
    std::vector<ProjektInfo*> sources;
    std::vector<double> gains;
    std::string files;
    for (int32_t k = 0; k < kTracks; ++k) {
        char n[32];
        std::snprintf(n, sizeof n, "src%02d.HDP", int(k));
        sources.push_back(StereoSource(names[size_t(k)], n, frames, k, 0.05));
        // From 0.25 on the first track to 1.0 on the sixteenth.
        gains.push_back(0.25 + 0.05 * k);
        const std::string wav = "/tmp/kor_vipbench_" + std::to_string(k) + ".wav";
        WriteWav(wav, sources.back(), frames);
        files += " " + wav;
    }
    ProjektInfo* vip = NewProject(names[kTracks], "sox.VIP", kProjektVip, kTracks, frames, uint32_t(kSdkRam) | kSfStereo);
    int32_t k = 0;
    std::string left, right;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++k) {
        SampleInfo* track = FromNode<SampleInfo>(t);
        AddObject(track, sources[size_t(k)], frames);
        // The fader law: gain = (level + 32768) / 65535, 0x7FFF unity. The pan law without
        // an amount: a pan p > 0 takes the left side down to (32768 - p) / 32768, p < 0 the right.
        track->si_Volume = int32_t(std::lrint(gains[size_t(k)] * 65535.0 - 32768.0));
        // From -16,384 on the first track through 0 on the ninth to 14,336 on the last, so both
        // sides and the centre are covered.
        track->si_Pan = (k - 8) * 2048;
        // Computed back from the rounded level, so that sox gets the gain the level really stands
        // for: 0.25 becomes level -16,384, which is 0.250003815. Passing on the wanted gain would
        // add the rounding to max_difference.
        const double gain = (track->si_Volume + 32768) / 65535.0;
        const double gl = track->si_Pan > 0 ? (32768.0 - track->si_Pan) / 32768.0 : 1.0;
        const double gr = track->si_Pan < 0 ? (32768.0 + track->si_Pan) / 32768.0 : 1.0;
        char g[64];
        // sox -M lines the files up as channels, file k giving 2k + 1 and 2k + 2, and remix adds
        // the listed channels, each times the factor after v. The first track, panned left, gives
        // 1v0.250003815 for the left output and 2v0.125001907 for the right.
        std::snprintf(g, sizeof g, "%s%dv%.9f", k ? "," : "", 2 * k + 1, gain * gl);
        left += g;
        std::snprintf(g, sizeof g, "%s%dv%.9f", k ? "," : "", 2 * k + 2, gain * gr);
        right += g;
    }
    const std::string soxOut = "/tmp/kor_vipbench_sox.raw";
    const std::string command = "sox -M" + files + " -t raw -e floating-point -b 32 " + soxOut + " remix " + left +
                                " " + right + " 2>/dev/null";
    for (auto _ : state) {
        PlayUnit* u = OpenRenderUnit(vip);
        if (!u) {
            state.SkipWithError("no unit");
            break;
        }
        std::ifstream sox;
        // The time of sox covers the whole process: its start, reading the 16 files, mixing and
        // writing the result.
        const auto s0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double soxSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
        if (rc != 0) {
            state.SkipWithError("sox failed");
            CloseAOU(u);
            break;
        }
        double ours = 0, worst = 0;
        std::vector<float> theirs(size_t(kBuffer) * 2);
        sox.open(soxOut, std::ios::binary);
        // Only the two engine calls are timed; reading the sox output and comparing stay outside.
        // Ten minutes are 26,460,000 frames, or 1615 buffers.
        for (int32_t done = 0; done < frames; done += kBuffer) {
            const auto t0 = std::chrono::steady_clock::now();
            UpdatePlayUnitRange(u, nullptr);
            const int32_t ok = FillPlayUnitBuffer(u, 1, 0, 0, 1);
            ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!ok) {
                state.SkipWithError("the render failed");
                break;
            }
            // The last buffer is compared only up to the project's end, since the looping unit
            // fills the rest from the start again. At full length 16,224 of its 16,384 frames
            // count.
            const int32_t n = std::min(kBuffer, frames - done);
            sox.read(reinterpret_cast<char*>(theirs.data()), std::streamsize(n) * 8);
            // The output can be read as interleaved floats because SetUpEngine chose the float
            // mix. It is compared before the next fill replaces it.
            const auto* mine = reinterpret_cast<const float*>(u->pu_MixOut[0]);
            for (int32_t i = 0; i < 2 * n; ++i) worst = std::max(worst, double(std::fabs(mine[i] - theirs[size_t(i)])));
        }
        state.counters["share_of_sox"] = ours / soxSeconds;
        state.counters["ours_s"] = ours;
        state.counters["sox_s"] = soxSeconds;
        state.counters["max_difference"] = worst;
        CloseAOU(u);
    }
    std::remove(soxOut.c_str());
    for (int32_t j = 0; j < kTracks; ++j) std::remove(("/tmp/kor_vipbench_" + std::to_string(j) + ".wav").c_str());
    DeleteProjekt(vip);
    for (ProjektInfo* s : sources)
        if (IsOpenWaveProjekt(s)) DeleteProjekt(s);
}
BENCHMARK(BM_VipMix16TracksAgainstSox)->Unit(benchmark::kMillisecond)->Iterations(1);

// Overwrites its stretch of the track buffer with a constant on both channels, at next to no cost.
// The offset counts frames, so a frameOffset of 64 starts at float 128.
int32_t StandInSource(PlayUnit*, RenderCursor*, SampleInfo*, void*, void* trackBuffer, int32_t frames, int32_t,
                      int32_t frameOffset, int32_t) {
    float* d = static_cast<float*>(trackBuffer) + 2 * frameOffset;
    for (int32_t i = 0; i < 2 * frames; ++i) d[i] = 0.01f;
    return 1;
}

// Adds to the destination instead of replacing it, so that the tracks mixed before stay in the
// sum. The remaining parameters are ignored.
void StandInAdd(void* destination, const void* source, int32_t, int32_t frames, int32_t, int32_t) {
    auto* d = static_cast<float*>(destination);
    const auto* s = static_cast<const float*>(source);
    for (int32_t i = 0; i < 2 * frames; ++i) d[i] += s[i];
}

void BM_TrackPassOverhead(benchmark::State& state) {
    kortest::GlobalScope global;
    constexpr int32_t kTracks = 128, kBuffer = 256;
    SetUpEngine(kBuffer);
    TrackMixTestSeam.RenderObjects = StandInSource;
    TrackMixTestSeam.MixBlock = StandInAdd;
    auto vip = std::make_unique<ProjektInfo>();
    // Clears the project as raw bytes. The list heads are set up afterwards, since clearing them
    // later would destroy them.
    std::memset(static_cast<void*>(vip.get()), 0, sizeof(ProjektInfo));
    ListInitUnlocked(&vip->pi_Tracks, &vip->pi_Mode);
    ListInitUnlocked(&vip->pi_Masters, &vip->pi_MasterCount);
    ListInitUnlocked(&vip->pi_MarkerList, &vip->pi_Markers);
    // The master section is a member of the project itself, so the list points into vip and
    // nothing separate has to be freed.
    ListPushBack(&vip->pi_Masters, AsNode(&vip->pi_Master), &vip->pi_MasterCount);
    // Owns the tracks; the project's list only links them. They have to live until the unit is
    // closed.
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    for (int32_t k = 0; k < kTracks; ++k) {
        tracks.push_back(std::make_unique<SampleInfo>());
        std::memset(static_cast<void*>(tracks.back().get()), 0, sizeof(SampleInfo));
        tracks.back()->si_Channels = 2;
        tracks.back()->si_Objects = 1;
        ListPushBack(&vip->pi_Tracks, AsNode(tracks.back().get()), &vip->pi_Mode);
    }
    vip->pi_Kind = kProjektVip;
    vip->pi_Length = kRate * 60;
    vip->pi_Rate = kRate;
    // The project did not come from CreateProjekt, so it is entered in the global list by hand and
    // has to be taken out by hand below.
    ListPushBack(&Global->sb_PLProjektList, AsNode(vip.get()), &Global->sb_PLProjekts);
    PlayUnit* u = OpenRenderUnit(vip.get());
    if (!u) {
        state.SkipWithError("no unit");
        return;
    }
    double seconds = 0;
    int64_t buffers = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        UpdatePlayUnitRange(u, nullptr);
        FillPlayUnitBuffer(u, 1, 0, 0, 1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++buffers;
    }
    state.counters["share_of_period"] = seconds / buffers / (double(kBuffer) / kRate);
    CloseAOU(u);
    // The list must not keep a pointer to a project that is freed when the function returns, and
    // the play state set up by OpenRenderUnit is dropped while the project still exists.
    ListUnlink(AsNode(vip.get()), &Global->sb_PLProjekts);
    ForgetProjectPlayState(vip.get());
    kortest::ResetServices();
}
// 5000 buffers are about 29 s of sound, less than half of the 60 s project, so the loop point is
// never reached.
BENCHMARK(BM_TrackPassOverhead)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
