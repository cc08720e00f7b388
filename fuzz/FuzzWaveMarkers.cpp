// Fuzz entry point of the WAVE marker reader and the trailing-chunk reader: each input is a
// memory file read into a wave project twice (the second read must add nothing the first
// made), written back as marker chunks of a new WAVE form and read again; its chunks after
// the data are kept for a track.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "app/wiring/Wiring.h"
#include "core/ByteOrder.h"
#include "core/Memory.h"
#include "core/ProjektTexts.h"
#include "core/SampleInfo.h"
#include "edit/WaveMarkers.h"
#include "project/TrailingChunks.h"

namespace {

// The markers are read against the project's length; the track's values are never read, and
// 100,000 of them were allocated and cleared twice an input.
constexpr int64_t kTrackSamples = 16;

struct FuzzState {
    FuzzState() {
        fuzz::SetUpProcess();
        WireEngineTierProviders();
    }
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The project's chunks as a WAVE form of their own, read into a second project.
void WriteAndReadBack(ProjektInfo* pi) {
    char out[kMaxPath];
    std::snprintf(out, sizeof out, "%sout.WAV", fuzz::kFolder);
    plat::MmioHandle h = OpenMmioFile(out, kOfCreate | kOfReadWrite, 0);
    if (!h) return;
    plat::MmioChunk riff{};
    riff.fccType = plat::FourCC('W', 'A', 'V', 'E');
    const bool made = plat::MmioCreateChunk(h, &riff, plat::kMmioCreateRiff) == plat::kMmioOk &&
                      WriteWaveMarkerChunks(pi, h, out, 1) == 1 && plat::MmioAscend(h, &riff) == plat::kMmioOk;
    CloseMmioFile(h);
    if (!made) return;
    ProjektInfo* back = fuzz::MakeProjekt("back.WAV", kProjektWave, 1, pi->pi_Length, kTrackSamples);
    if (!back) return;
    Check(ReadWaveMarkerChunks(back, nullptr, out) == 1);
    // Whatever came in as a marker or a named range goes out and comes back as one.
    Check(back->pi_Markers == pi->pi_Markers);
    Check(back->pi_Ranges == pi->pi_Ranges);
    // And the patcher's stretch word.
    Check(GetU32(back->pi_ZelbBlock, kZelbBytes - 4) == GetU32(pi->pi_ZelbBlock, kZelbBytes - 4));
    DeleteProjekt(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzState state;
    const std::string path = fuzz::PutInput("input.WAV", data, size);
    ProjektInfo* pi = fuzz::MakeProjekt("markers.WAV", kProjektWave, 1, 100000, kTrackSamples);
    if (pi) {
        if (ReadWaveMarkerChunks(pi, nullptr, path.c_str())) {
            // The stretch word of a file is an algorithm 0..5 with the 0x100 switch, or none.
            const uint32_t code = GetU32(pi->pi_ZelbBlock, kZelbBytes - 4);
            Check(!(code & ~0x1FFu) && (code & 0xFF) <= 5);
            const int32_t markers = pi->pi_Markers, ranges = pi->pi_Ranges;
            ReadWaveMarkerChunks(pi, nullptr, path.c_str());
            Check(pi->pi_Markers == markers && pi->pi_Ranges == ranges);
            WriteAndReadBack(pi);
        }
    }
    SIExtension e{};
    std::snprintf(e.sie_Path, sizeof e.sie_Path, "%s", path.c_str());
    SampleInfo si{};
    si.si_Extension = &e;
    ReadTrailingChunks(&si, nullptr);
    if (e.sie_ExtraChunks) MyGlobalFree(e.sie_ExtraChunks, e.sie_ExtraChunksLength, 9);
    fuzz::CloseProjectsExcept({});
    return 0;
}
