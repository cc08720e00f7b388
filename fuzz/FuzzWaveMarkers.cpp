// Fuzz entry point of the WAVE marker reader and the trailing-chunk reader: each input is a
// memory file read into a wave project twice (the second read must add nothing the first
// made), written back as marker chunks of a new WAVE form and read again; its chunks after
// the data are kept for a track. The two projects are made once: after each input what the
// reads made is freed and the record must again be byte for byte what it was when made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "app/wiring/Wiring.h"
#include "core/ByteOrder.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektTexts.h"
#include "core/SampleInfo.h"
#include "edit/WaveMarkers.h"
#include "project/TrailingChunks.h"

namespace {

// The markers are read against the project's length; the track's values are never read, and
// 100,000 of them were allocated and cleared twice an input.
constexpr int64_t kTrackSamples = 16;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A project as it was when made, and the way back to it after an input.
class KeptProjekt {
public:
    KeptProjekt(const char* name, int64_t length) {
        pi_ = fuzz::MakeProjekt(name, kProjektWave, 1, length, kTrackSamples);
        Check(pi_ && FirstTrack(pi_));
        made_ = static_cast<unsigned char*>(std::malloc(sizeof(ProjektInfo)));
        track_ = static_cast<unsigned char*>(std::malloc(sizeof(SampleInfo)));
        std::memcpy(made_, pi_, sizeof(ProjektInfo));
        std::memcpy(track_, FirstTrack(pi_), sizeof(SampleInfo));
    }
    ProjektInfo* get() const { return pi_; }

    // What a read or a write may change goes back to the made state through the calls that
    // free it with the project; anything else changed is a fault of the harness.
    KOR_UNTRACED void Restore() {
        const auto* made = reinterpret_cast<const ProjektInfo*>(made_);
        FreePlayList(&pi_->pi_RangeList, &pi_->pi_Ranges);
        FreePlayList(&pi_->pi_MarkerList, &pi_->pi_Markers);
        FreeProjectInfoTexts(pi_);
        pi_->pi_CurrentRange = made->pi_CurrentRange;
        pi_->pi_CurrentMarker = made->pi_CurrentMarker;
        pi_->pi_RangeInfo = made->pi_RangeInfo;
        pi_->pi_Tempo = made->pi_Tempo;
        pi_->pi_SamplesPerBeat = made->pi_SamplesPerBeat;
        std::memcpy(pi_->pi_ZelbBlock, made->pi_ZelbBlock, sizeof pi_->pi_ZelbBlock);
        std::memcpy(pi_->pi_ChrpValues, made->pi_ChrpValues, sizeof pi_->pi_ChrpValues);
        // The links to the other open projects are the program list's, not the record's.
        constexpr size_t links = offsetof(ProjektInfo, pi_Name);
        Check(std::memcmp(reinterpret_cast<const unsigned char*>(pi_) + links, made_ + links,
                          sizeof(ProjektInfo) - links) == 0);
        Check(std::memcmp(FirstTrack(pi_), track_, sizeof(SampleInfo)) == 0);
    }

private:
    ProjektInfo* pi_ = nullptr;
    unsigned char* made_ = nullptr;
    unsigned char* track_ = nullptr;
};

struct Process {
    Process() {
        fuzz::SetUpProcess();
        WireEngineTierProviders();
    }
};

struct FuzzState {
    Process process;  // before the projects
    // Read into first, written back and read into second.
    KeptProjekt first{"markers.WAV", 100000};
    KeptProjekt second{"back.WAV", 100000};
};

// The project's chunks as a WAVE form of their own, read into a second project.
void WriteAndReadBack(ProjektInfo* pi, ProjektInfo* back) {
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
    Check(back->pi_Length == pi->pi_Length);
    Check(ReadWaveMarkerChunks(back, nullptr, out) == 1);
    // Whatever came in as a marker or a named range goes out and comes back as one.
    Check(back->pi_Markers == pi->pi_Markers);
    Check(back->pi_Ranges == pi->pi_Ranges);
    // And the patcher's stretch word.
    Check(GetU32(back->pi_ZelbBlock, kZelbBytes - 4) == GetU32(pi->pi_ZelbBlock, kZelbBytes - 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzState state;
    const std::string path = fuzz::PutInput("input.WAV", data, size);
    ProjektInfo* pi = state.first.get();
    if (ReadWaveMarkerChunks(pi, nullptr, path.c_str())) {
        // The stretch word of a file is an algorithm 0..5 with the 0x100 switch, or none.
        const uint32_t code = GetU32(pi->pi_ZelbBlock, kZelbBytes - 4);
        Check(!(code & ~0x1FFu) && (code & 0xFF) <= 5);
        const int32_t markers = pi->pi_Markers, ranges = pi->pi_Ranges;
        ReadWaveMarkerChunks(pi, nullptr, path.c_str());
        Check(pi->pi_Markers == markers && pi->pi_Ranges == ranges);
        WriteAndReadBack(pi, state.second.get());
    }
    SIExtension e{};
    std::snprintf(e.sie_Path, sizeof e.sie_Path, "%s", path.c_str());
    SampleInfo si{};
    si.si_Extension = &e;
    ReadTrailingChunks(&si, nullptr);
    if (e.sie_ExtraChunks) MyGlobalFree(e.sie_ExtraChunks, e.sie_ExtraChunksLength, 9);
    state.first.Restore();
    state.second.Restore();
    fuzz::CloseProjectsExcept({state.first.get(), state.second.get()});
    return 0;
}
