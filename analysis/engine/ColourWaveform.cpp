/*
 * Reduces each sample to one colour per short block of time: level sets the brightness, and the
 * speed of the wave's movement sets the hue. Values arrive through Init, AddSample and Finish,
 * through Compute, or from BlockColours' own read of the sample, and Feed turns each full block
 * into an entry of a table kept per SampleInfo. One lock guards the tables, and readers get
 * copies. AddSample drops values unless Init came first, and Finish closes the last, partly filled
 * block. FindPattern compares plain colour arrays, while WriteChunks and ReadChunk carry the
 * tables through project files.
 */
#include "analysis/engine/ColourWaveform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/AnalysisService.h"
#include "project/ProjectFile.h"

namespace colourwave {

namespace {

// counted is the frame position after the last value fed, inBlock the values since the last block
// edge. While running is true the table is still being filled, and BlockColours does not use it.
struct Data {
    std::vector<uint32_t> colours;
    BlockSignature block;
    int64_t counted = 0;
    int32_t inBlock = 0, perBlock = 0;
    bool running = false;
};

// Guards the map and its entries. The mutex is not recursive, so code holding it calls InitLocked
// and Feed, never the functions here that lock again.
std::mutex g_Lock;
// Keyed by address: without Free, a later SampleInfo at the same address would find the old
// colours.
std::unordered_map<const SampleInfo*, Data>& Store() {
    static std::unordered_map<const SampleInfo*, Data> s;
    return s;
}

constexpr uint32_t kCson = 0x6E6F7363;  // "cson"
constexpr uint32_t kDefaultColour = 0x00808080;

// si_Size counts the values of both channels, so 2000 in stereo are 1000 frames.
int64_t FramesOf(SampleInfo* si) { return si->si_Size / (si->si_Channels == 2 ? 2 : 1); }

void StoreBlock(Data& d) {
    if (!d.block.count || d.perBlock <= 0) return;
    // counted already includes the block's last value, hence the minus 1: at 441 per block, 441
    // counted gives block 0 and 442 gives block 1.
    const int64_t index = (d.counted - 1) / d.perBlock;
    if (index < 0) return;
    // Growing by 256 spare grey entries avoids a resize at each block; ReadChunk allows for the
    // same surplus.
    if (size_t(index) >= d.colours.size()) d.colours.resize(size_t(index) + 256, kDefaultColour);
    d.colours[size_t(index)] = d.block.Colour();
    d.block = BlockSignature{};
}

void Feed(Data& d, int32_t value) {
    d.block.Add(value);
    ++d.counted;
    if (++d.inBlock >= d.perBlock) {
        StoreBlock(d);
        d.inBlock -= d.perBlock;
    }
}

void InitLocked(SampleInfo* si, Data& d) {
    d.perBlock = SamplesPerBlock(si->si_Rate);
    const int64_t frames = FramesOf(si);
    const size_t n = frames > 0 ? size_t(frames / d.perBlock + 1) : 256;
    // A resize keeps the old colours until their blocks are fed again, so RefreshAll frees the
    // entry first.
    if (d.colours.size() != n) d.colours.resize(n, kDefaultColour);
    d.counted = 0;
    d.inBlock = 0;
    d.block = BlockSignature{};
    d.running = true;
}

}  // namespace

void BlockSignature::Add(int32_t v) {
    const double x = double(v);
    sumSquares += x * x;
    sumAbs += std::fabs(x);
    // The first value has no predecessor, so n values give n - 1 steps.
    if (count) sumSteps += std::fabs(x - double(last));
    last = v;
    ++count;
}

uint32_t BlockSignature::Colour() const {
    if (!count) return 0;
    const double rms = std::sqrt(sumSquares / count) / 32768.0;
    // Maps -60..0 dB to 0..1: an rms of 0.1 is -20 dB and gives about 0.67. The floor of 1e-9
    // keeps silence away from log10(0).
    const double level = std::clamp((20.0 * std::log10(std::max(rms, 1e-9)) + 60.0) / 60.0, 0.0, 1.0);
    // Mean step per mean magnitude: about 0 for slow waves, up to 2 for the fastest.
    const double bright = sumAbs > 0 ? std::clamp(sumSteps / sumAbs / 2.0, 0.0, 1.0) : 0.0;
    // Red fades out at bright 0.5, where green peaks and blue begins. At 0.25, red and green are
    // both 0.5 and blue is 0.
    const double r = std::clamp(1.0 - 2.0 * bright, 0.0, 1.0), b = std::clamp(2.0 * bright - 1.0, 0.0, 1.0);
    const double g = 1.0 - std::fabs(2.0 * bright - 1.0);
    // Every channel keeps a quarter of the level, so no hue is fully saturated. Full level at
    // bright 0 gives 255, 64, 64, packed with red lowest as 0x004040FF.
    auto byte = [&](double c) { return uint32_t(std::lround(std::clamp(level * (0.25 + 0.75 * c), 0.0, 1.0) * 255.0)); };
    return byte(r) | byte(g) << 8 | byte(b) << 16;
}

// At 44100 Hz, 10 ms make 441 frames. The result is at least 1 because callers divide by it.
int32_t SamplesPerBlock(int32_t rate) {
    const int32_t ms = ColourWaveformBlockMs > 0 ? ColourWaveformBlockMs : kColourWaveformBlockMsDefault;
    return std::max(1, int32_t(int64_t(rate > 0 ? rate : 44100) * ms / 1000));
}

void Init(SampleInfo* si) {
    if (!si) return;
    std::lock_guard<std::mutex> lock(g_Lock);
    InitLocked(si, Store()[si]);
}

void AddSample(SampleInfo* si, int32_t value) {
    if (!si) return;
    std::lock_guard<std::mutex> lock(g_Lock);
    auto it = Store().find(si);
    if (it == Store().end() || !it->second.running) return;
    Feed(it->second, value);
}

void Compute(SampleInfo* si, const void* data, int64_t firstFrame, int64_t frames) {
    if (!si || !data || frames <= 0) return;
    std::lock_guard<std::mutex> lock(g_Lock);
    Data& d = Store()[si];
    // A running entry is continued, so a sample can come in consecutive pieces; it stays running
    // until Finish.
    if (!d.running || d.perBlock <= 0) InitLocked(si, d);
    d.counted = firstFrame;
    // Keeps the block grid when starting inside a block: at 441 per block, frame 1000 lies 118
    // into block 2, which is stored after 323 more.
    d.inBlock = int32_t(firstFrame % d.perBlock);
    const int32_t ch = si->si_Channels == 2 ? 2 : 1;
    for (int64_t f = 0; f < frames; ++f) {
        int32_t v = 0;
        for (int32_t c = 0; c < ch; ++c) {
            const int64_t i = f * ch + c;
            if (si->si_SampleBytes == 1) v += static_cast<const int8_t*>(data)[i];
            else if (si->si_SampleBytes == 2) v += static_cast<const int16_t*>(data)[i];
            else v += int32_t(static_cast<const float*>(data)[i] * 65536.0f);
        }
        Feed(d, v);
    }
}

void Finish(SampleInfo* si) {
    if (!si) return;
    std::lock_guard<std::mutex> lock(g_Lock);
    auto it = Store().find(si);
    if (it == Store().end()) return;
    Data& d = it->second;
    if (d.inBlock > 0 && d.perBlock > 0) {
        const int64_t index = (d.counted - 1) / d.perBlock;
        if (index >= 0 && size_t(index) < d.colours.size()) d.colours[size_t(index)] = d.block.Colour();
    }
    d.block = BlockSignature{};
    d.inBlock = 0;
    d.running = false;
}

void Free(SampleInfo* si) {
    std::lock_guard<std::mutex> lock(g_Lock);
    Store().erase(si);
}

std::vector<uint32_t> Colours(SampleInfo* si, int32_t* perBlock) {
    std::lock_guard<std::mutex> lock(g_Lock);
    auto it = Store().find(si);
    if (it == Store().end()) return {};
    if (perBlock) *perBlock = it->second.perBlock;
    return it->second.colours;
}

bool Has(SampleInfo* si) {
    std::lock_guard<std::mutex> lock(g_Lock);
    auto it = Store().find(si);
    return it != Store().end() && !it->second.colours.empty();
}

// False, with *colour untouched, for a negative position or a sample without colours. Past the
// table's end the colour is 0.
bool ColourAt(SampleInfo* si, int64_t p, uint32_t* colour) {
    std::lock_guard<std::mutex> lock(g_Lock);
    auto it = Store().find(si);
    if (it == Store().end() || it->second.colours.empty() || it->second.perBlock <= 0 || p < 0) return false;
    const Data& d = it->second;
    const int64_t b = d.perBlock;
    const size_t f = size_t(p / b);
    const int64_t off = p % b;
    const uint32_t c = f < d.colours.size() ? d.colours[f] : 0;
    const uint32_t n = f + 1 < d.colours.size() ? d.colours[f + 1] : c;
    // Splits the block into thirds: own colour, blend, next block's colour. At 441 frames the
    // blend runs from 147 to 293; at offset 220 a channel going from 0 to 200 gives 200 * 73 / 147
    // = 99.
    const int64_t e = std::max<int64_t>(b / 3, 1);
    if (off < e) {
        *colour = c;
    } else if (off < 2 * e) {
        uint32_t out = c & 0xFF000000u;
        for (int shift : {0, 8, 16}) {
            const int64_t a = (c >> shift) & 0xFF, z = (n >> shift) & 0xFF;
            out |= uint32_t(a + (z - a) * (off - e) / e) << shift;
        }
        *colour = out;
    } else {
        *colour = n;
    }
    return true;
}

// whole leaves out a partly filled last block: 1000 frames at 441 give 2 colours instead of 3. A
// sample shorter than one block still gives its single colour.
std::vector<uint32_t> BlockColours(SampleInfo* si, bool whole, int32_t* perBlockOut) {
    if (!si || si->si_Size <= 0) return {};
    const int32_t perBlock = SamplesPerBlock(si->si_Rate);
    const int64_t frames = FramesOf(si);
    if (perBlockOut) *perBlockOut = perBlock;
    const size_t filled = size_t((frames + perBlock - 1) / perBlock);
    const size_t want = whole && frames >= perBlock ? size_t(frames / perBlock) : filled;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        auto it = Store().find(si);
        if (it != Store().end() && !it->second.running && it->second.perBlock == perBlock &&
            it->second.colours.size() >= filled)
            return std::vector<uint32_t>(it->second.colours.begin(), it->second.colours.begin() + ptrdiff_t(want));
    }
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "COLOURWAVE", __LINE__, 0);
    if (!vp) return {};
    const int32_t ch = si->si_Channels == 2 ? 2 : 1;
    const bool floats = si->si_SampleBytes == 4;
    // A local entry, so the sample is read and fed without holding the lock.
    Data d;
    d.perBlock = perBlock;
    // The extra entry meets the size RefreshAll asks for: 882 frames at 441 fill 2 blocks, but it
    // expects 882 / 441 + 1 = 3.
    d.colours.assign(filled + 1, kDefaultColour);
    std::vector<float> buf(size_t(8192 * ch));
    for (int64_t at = 0; at < frames;) {
        const int64_t n = std::min<int64_t>(8192, frames - at);
        ReadSamplesFwd(vp, buf.data(), int32_t(n * ch));
        for (int64_t f = 0; f < n; ++f) {
            // As the overview build feeds them: native integers, floats scaled by 65536.
            float sum = 0;
            int32_t v = 0;
            for (int32_t c = 0; c < ch; ++c) {
                sum += buf[size_t(f * ch + c)];
                if (!floats) v += int32_t(buf[size_t(f * ch + c)]);
            }
            if (floats) {
                const float scaled = sum * 65536.0f;
                // Converting an out-of-range float to int is undefined, so both ends saturate. The
                // negated test also catches NaN, which becomes 0.
                v = !(scaled > -2147483520.0f) ? (scaled < 0 ? INT32_MIN : 0)
                                                : (scaled < 2147483520.0f ? int32_t(scaled) : INT32_MAX);
            }
            Feed(d, v);
        }
        at += n;
    }
    FreeVPointer(vp, "COLOURWAVE", __LINE__);
    if (d.inBlock > 0) d.colours[size_t((d.counted - 1) / perBlock)] = d.block.Colour();
    d.block = BlockSignature{};
    d.inBlock = 0;
    d.colours.resize(filled + 1);
    std::vector<uint32_t> out(d.colours.begin(), d.colours.begin() + ptrdiff_t(want));
    // Kept only while the overview keeps them current; otherwise the next edit would leave
    // them stale.
    if (svc::analysis::IsColorWaveformEnabled(nullptr)) {
        std::lock_guard<std::mutex> lock(g_Lock);
        Store()[si] = std::move(d);
    }
    return out;
}

// Returns every block offset where the mean squared colour distance is below threshold,
// overlapping ones included. With threshold 640 and 10 blocks the limit is 6400: a sum of 6399
// matches, 6400 does not. A threshold of 0 finds nothing, not even an exact copy.
std::vector<int64_t> FindPattern(const uint32_t* p, size_t np, const uint32_t* s, size_t ns, int32_t threshold,
                                 const std::function<bool(int64_t)>& step) {
    std::vector<int64_t> found;
    if (!p || !s || np == 0 || np > ns || threshold <= 0) return found;
    // trunc(D / np) < threshold exactly when D < threshold * np.
    const uint64_t limit = uint64_t(threshold) * np;
    for (size_t i = 0; i + np <= ns; ++i) {
        // step is asked every 64 offsets, but not at 0; when it returns false, the matches so far
        // are returned.
        if (step && (i & 63) == 0 && i && !step(int64_t(i))) break;
        uint64_t d = 0;
        for (size_t j = 0; j < np && d < limit; ++j) {
            const uint32_t a = p[j], b = s[i + j];
            for (int shift : {0, 8, 16}) {
                const int32_t e = int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF);
                d += uint64_t(e * e);
            }
        }
        if (d < limit) found.push_back(int64_t(i));
    }
    return found;
}

// One chunk per track that has colours: track index, block length in ms, colour count, then the
// colours. Three colours make 24 bytes.
void WriteChunks(ProjektInfo* pi, ChunkWriter* w) {
    if (!pi || !w || (pi->pi_Flags & 0x8)) return;
    for (int32_t index = 0; index < TrackCount(pi); ++index) {
        const std::vector<uint32_t> c = Colours(TrackAt(pi, index));
        if (c.empty()) continue;
        std::vector<uint32_t> data(3 + c.size());
        data[0] = uint32_t(index);
        data[1] = uint32_t(ColourWaveformBlockMs);
        data[2] = uint32_t(c.size());
        std::memcpy(data.data() + 3, c.data(), c.size() * 4);
        w->WriteChunk(kCson, data.data(), int32_t(data.size() * 4));
    }
}

int32_t ReadChunk(ProjektInfo* pi, const void* bytes, int32_t size) {
    if (!pi || !bytes || (pi->pi_Flags & 0x8) || size < 12) return 0;
    uint32_t head[3];
    std::memcpy(head, bytes, 12);
    const uint32_t index = head[0], n = head[2];
    // N in 64 bits: a count whose colours would pass the chunk or the sample is refused.
    const bool stale = int32_t(head[1]) != ColourWaveformBlockMs || uint64_t(size) != 12 + 4 * uint64_t(n);
    SampleInfo* si = index < uint32_t(TrackCount(pi)) ? TrackAt(pi, int32_t(index)) : nullptr;
    if (!si) return 0;
    // The 256 covers the spare entries StoreBlock may have added before the table was saved.
    const uint64_t most = uint64_t(FramesOf(si) / SamplesPerBlock(si->si_Rate)) + 256;
    std::lock_guard<std::mutex> lock(g_Lock);
    // A refused chunk also drops the colours already held for that track, so they are not taken
    // for the file's.
    if (stale || n > most) {
        Store().erase(si);
        return 0;
    }
    Data& d = Store()[si];
    d.colours.assign(n, 0);
    std::memcpy(d.colours.data(), static_cast<const char*>(bytes) + 12, size_t(n) * 4);
    d.perBlock = SamplesPerBlock(si->si_Rate);
    d.running = false;
    return 1;
}

// Rebuilds a wave project when force is set or any track has too few colours. One lacking track
// rebuilds them all, since BuildProjektPeaks works on the project.
void RefreshAll(int32_t force) {
    if (!Global) return;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_Kind != kProjektWave || (pi->pi_Flags & 0x8)) continue;
        bool lacking = force != 0;
        for (int32_t i = 0; i < TrackCount(pi) && !lacking; ++i) {
            SampleInfo* si = TrackAt(pi, i);
            lacking = Colours(si).size() < size_t(FramesOf(si) / SamplesPerBlock(si->si_Rate) + 1);
        }
        if (!lacking) continue;
        // Blocks of another length: nothing of the old colours stays.
        for (int32_t i = 0; i < TrackCount(pi); ++i) Free(TrackAt(pi, i));
        BuildProjektPeaks(pi, 0, pi->pi_Length);
    }
}

void Fill(AnalysisService& s) {
    // The second argument is ignored: the block length follows from si_Rate and
    // ColourWaveformBlockMs.
    s.InitColorWaveform = [](SampleInfo* si, int32_t) { Init(si); };
    s.ComputeColorWaveform = Compute;
    s.ColorWaveformAddSample = AddSample;
    s.FinishColorWaveform = Finish;
    s.FreeColorWaveform = Free;
    s.HasColourWaveform = [](SampleInfo* si) -> int32_t { return Has(si) ? 1 : 0; };
    s.BuildColourWaveform = [](ProjektInfo* pi) {
        // The overview build feeds every value (a stereo frame as the sum of its channels).
        if (pi && pi->pi_Kind == kProjektWave) BuildProjektPeaks(pi, 0, pi->pi_Length);
    };
    s.WriteColourWaveformChunks = WriteChunks;
    s.RefreshAllColorWaveforms = RefreshAll;
    s.ReadColourWaveformChunk = ReadChunk;
}

}  // namespace colourwave
