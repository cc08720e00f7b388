// Fuzz entry point of the colour waveforms' "cson" chunk: the first two bytes give the length
// of a stereo 16-bit track, the rest is the chunk's data. A taken chunk holds exactly its count
// of colours, never more than the track's blocks allow, and every position reads safely.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/engine/ColourWaveform.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static ProjektInfo pi;
    static SampleInfo si;
    std::memset(static_cast<void*>(&pi), 0, sizeof pi);
    std::memset(static_cast<void*>(&si), 0, sizeof si);
    si.si_Rate = 44100;
    si.si_Channels = 2;
    si.si_SampleBytes = 2;
    const int64_t frames = int64_t(data[0] | data[1] << 8) * 97;
    si.si_Size = frames * 2;
    int32_t count = 0;
    ListInitUnlocked(&pi.pi_Tracks, &count);
    ListPushBack(&pi.pi_Tracks, AsNode(&si), &count);
    pi.pi_Kind = kProjektWave;
    const std::vector<uint8_t> chunk(data + 2, data + size);
    const int32_t taken = colourwave::ReadChunk(&pi, chunk.data(), int32_t(chunk.size()));
    int32_t perBlock = 0;
    const std::vector<uint32_t> colours = colourwave::Colours(&si, &perBlock);
    if (taken) {
        uint32_t n = 0;
        std::memcpy(&n, chunk.data() + 8, 4);
        if (colours.size() != n || chunk.size() != 12 + 4 * size_t(n)) std::abort();
        if (colours.size() > size_t(frames / colourwave::SamplesPerBlock(44100)) + 256) std::abort();
        if (!colours.empty() && std::memcmp(colours.data(), chunk.data() + 12, colours.size() * 4) != 0) std::abort();
        uint32_t c = 0;
        for (int64_t p : {int64_t(0), frames / 2, frames, frames + 100000, int64_t(colours.size()) * perBlock})
            colourwave::ColourAt(&si, p, &c);
    } else if (!colours.empty()) {
        std::abort();
    }
    colourwave::Free(&si);
    return 0;
}
