// The offline mixdown of a 16-track stereo virtual project (ten minutes of 16-bit sources,
// environment KOR_MIXBENCH_SECONDS shortens it) into a 16-bit WAV, and in the same run
// `sox -M` of the same 16 files with `remix` applying the same per-channel gains into a 16-bit
// WAV. Counters: share_of_sox = our time over sox's (target: at most 0.5), max_difference_lsb
// = the largest sample difference of the two files in 16-bit steps (dither).
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/render/VipObjects.h"
#include "project/ObjectValues.h"
#include "support/Services.h"

namespace {

constexpr int32_t kRate = 44100;

// Holds the texts that the project parameters point at with np_Name and np_Folder. The caller
// keeps one per project.
struct Names {
    char name[260];
    char folder[260];
};

// Makes a 16-bit project at 44.1 kHz. The parameters carry pointers into n, not texts of their
// own, so n must be filled before CreateProjekt is called. Returns null when the creation fails.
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
    // The samples lie in a list of memory blocks. be_Start and be_End count interleaved 16-bit
    // samples over the whole track, so the sine's phase runs on across block borders, while the
    // index into be_Memory starts again at 0 in each block.
    for (ListNode* b = ListFirst(&si->si_BlockList); b; b = ListNext(b)) {
        auto* be = FromNode<BlockEntry>(b);
        auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
        for (int32_t i = be->be_Start; i < be->be_End; ++i) {
            // Even positions are left, odd ones right: sample 7 is frame 3, right. With a = 0.05
            // the peak is 1638.
            const int32_t frame = i / 2, ch = i & 1;
            v[i - be->be_Start] = int16_t(std::lrint(a * 32767.0 * std::sin(frame * 0.001 * (k + 1 + ch))));
        }
    }
    return pi;
}

// Puts the whole source on the track as one object: timeline and source both run from 0 to frames,
// as sox reads its files from their start. The fields are filled in before the object enters the
// track's list.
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

// Writes the source's samples unchanged as a 16-bit stereo WAV, so that sox starts from the same
// values as the mixdown.
void WriteWav(const std::string& path, ProjektInfo* source, int32_t frames) {
    std::ofstream f(path, std::ios::binary);
    // Puts out the low byte first whatever the machine's order: 44100 (0xAC44) in 4 bytes gives 44
    // AC 00 00.
    auto le = [&f](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.put(char((v >> (8 * i)) & 0xFF));
    };
    f.write("RIFF", 4);
    // 36 is "WAVE" (4), the whole fmt chunk (24) and the data chunk's header (8). A frame takes 4
    // bytes, so ten minutes give 105,840,000 data bytes.
    le(uint32_t(36 + 4 * int64_t(frames)), 4);
    f.write("WAVEfmt ", 8);
    le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
    f.write("data", 4);
    le(uint32_t(4 * int64_t(frames)), 4);
    SampleInfo* si = FirstTrack(source);
    for (ListNode* b = ListFirst(&si->si_BlockList); b; b = ListNext(b)) {
        auto* be = FromNode<BlockEntry>(b);
        f.write(reinterpret_cast<const char*>(be->be_Memory), std::streamsize(be->be_End - be->be_Start) * 2);
    }
}

// The data of a 16-bit WAV the mixdown or sox wrote (header skipped by its data chunk).
std::vector<int16_t> WavData(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The chunks start after the 12 bytes of RIFF, size and WAVE. With a 16-byte fmt chunk the
    // next one is at 12 + 8 + 16 = 36.
    for (size_t at = 12; at + 8 <= all.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &all[at + 4], 4);
        if (std::memcmp(&all[at], "data", 4) == 0) {
            // A size field larger than what the file holds is cut to the bytes present.
            const size_t n = std::min<size_t>(size, all.size() - at - 8) / 2;
            std::vector<int16_t> v(n);
            std::memcpy(v.data(), &all[at + 8], n * 2);
            return v;
        }
        // Chunks are padded to an even length, and the pad byte is not part of the size.
        at += 8 + size + (size & 1);
    }
    return {};
}

void BM_Mixdown16TracksAgainstSox(benchmark::State& state) {
    // Declared first and so destroyed last, after the projects are deleted at the end.
    kortest::GlobalScope global;
    const char* env = std::getenv("KOR_MIXBENCH_SECONDS");
    // Text that is not a number reads as 0 and gives one second.
    const int32_t seconds = env ? std::max(1, std::atoi(env)) : 600;
    const int32_t frames = seconds * kRate;
    constexpr int32_t kTracks = 16;
    kortest::UseWiring(WireEngineTierProviders);
    kortest::ResetServices();
    ResetPlaybackSettings();
    // These values are laid over the reset ones, so they must follow the reset.
    PlaySettings.Flags = 0;  // float mix
    PlaySettings.StudioBuffer = 8000;
    PlaySettings.NoScrubbingFades = 1;
    SetPlaybackSpeed(1.0);
    // Sized once and never grown, so pointers into its elements stay valid. The last element is
    // the mix project's.
    std::vector<Names> names(kTracks + 1);
    std::vector<ProjektInfo*> sources;
    std::string files;
    for (int32_t k = 0; k < kTracks; ++k) {
        char n[32];
        std::snprintf(n, sizeof n, "src%02d.HDP", int(k));
        // Amplitude 0.05 leaves headroom: the track gains run from 0.25 to 1.0 and add up to 10,
        // so the sum stays within about half of full scale.
        sources.push_back(StereoSource(names[size_t(k)], n, frames, k, 0.05));
        const std::string wav = "/tmp/kor_mixbench_" + std::to_string(k) + ".wav";
        WriteWav(wav, sources.back(), frames);
        files += " " + wav;
    }
    ProjektInfo* vip = NewProject(names[kTracks], "mix.VIP", kProjektVip, kTracks, frames, uint32_t(kSdkRam) | kSfStereo);
    int32_t k = 0;
    std::string left, right;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++k) {
        SampleInfo* track = FromNode<SampleInfo>(t);
        AddObject(track, sources[size_t(k)], frames);
        // The fader law (level + 32768) / 65535 and the pan law without an amount.
        track->si_Volume = int32_t(std::lrint((0.25 + 0.05 * k) * 65535.0 - 32768.0));
        // Runs from -16384 on track 0 (right at half, left full) through 0 on track 8 to 14336 on
        // track 15 (left at 0.5625).
        track->si_Pan = (k - 8) * 2048;
        // Taken back from the rounded si_Volume, so sox gets the level the track really has: track
        // 0 stores -16384, which is 16384 / 65535 = 0.250004.
        const double gain = (track->si_Volume + 32768) / 65535.0;
        const double gl = track->si_Pan > 0 ? (32768.0 - track->si_Pan) / 32768.0 : 1.0;
        const double gr = track->si_Pan < 0 ? (32768.0 + track->si_Pan) / 32768.0 : 1.0;
        char g[64];
        // remix numbers its input channels from 1 across all files, so file k supplies 2k + 1 and
        // 2k + 2. Left becomes "1v0.250003815,3v..." and right takes the even channels.
        std::snprintf(g, sizeof g, "%s%dv%.9f", k ? "," : "", 2 * k + 1, gain * gl);
        left += g;
        std::snprintf(g, sizeof g, "%s%dv%.9f", k ? "," : "", 2 * k + 2, gain * gr);
        right += g;
    }
    const std::string ours = "/tmp/kor_mixbench_ours.wav", theirs = "/tmp/kor_mixbench_sox.wav";
    // files already begins with a space. -M keeps the inputs as separate channels, and the two
    // remix arguments make the two output channels.
    const std::string command = "sox -M" + files + " -b 16 " + theirs + " remix " + left + " " + right + " 2>/dev/null";
    for (auto _ : state) {
        const auto s0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        // Wall time, including the start of the shell and sox's reading of the 16 files.
        const double soxSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
        if (rc != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        BounceParams p;
        p.bp_Project = vip;
        p.bp_Path = ours;
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t r = BounceToFile(p);
        const double ourSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r != kBounceDone) {
            state.SkipWithError("the mixdown failed");
            break;
        }
        const std::vector<int16_t> a = WavData(ours), b = WavData(theirs);
        // Files of different length report 65536, more than two 16-bit samples can differ (65535).
        int32_t worst = a.size() == b.size() ? 0 : 65536;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        // Below 1 the mixdown is the faster: 3 s against 6 s gives 0.5.
        state.counters["share_of_sox"] = ourSeconds / soxSeconds;
        state.counters["ours_s"] = ourSeconds;
        state.counters["sox_s"] = soxSeconds;
        state.counters["max_difference_lsb"] = worst;
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    for (int32_t j = 0; j < kTracks; ++j) std::remove(("/tmp/kor_mixbench_" + std::to_string(j) + ".wav").c_str());
    // The mix goes first because its objects point at the sources. Each source is then deleted
    // only if it is still open.
    DeleteProjekt(vip);
    for (ProjektInfo* s : sources)
        if (IsOpenWaveProjekt(s)) DeleteProjekt(s);
}
// One pass renders the whole mix twice, once by each program, and the counters hold the values of
// a single pass.
BENCHMARK(BM_Mixdown16TracksAgainstSox)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
