/*
 * Moves a project's markers, ranges, info texts, tempo and sampler loop between memory and the
 * chunks of a RIFF WAVE file. Writing runs through one Out object that carries the error state;
 * cue points are numbered first because the labels refer to those numbers. Reading walks the
 * chunks once in file order and keeps its results in a ReadState: a cue point becomes a marker, a
 * region turns that marker into a range, and a label names whichever of the two exists by then.
 * The linking number is stored in the entries themselves, where the lookups by cue number find it.
 */
#include "edit/WaveMarkers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektTexts.h"
#include "core/RangeLists.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "project/ProjectFile.h"

namespace {

using plat::FourCC;
using plat::MmioChunk;
using plat::MmioHandle;

constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kData = FourCC('d', 'a', 't', 'a');
constexpr uint32_t kSmpl = FourCC('s', 'm', 'p', 'l');
constexpr uint32_t kCue = FourCC('c', 'u', 'e', ' ');
constexpr uint32_t kAdtl = FourCC('a', 'd', 't', 'l');
constexpr uint32_t kInfo = FourCC('I', 'N', 'F', 'O');
constexpr uint32_t kLabl = FourCC('l', 'a', 'b', 'l');
constexpr uint32_t kLtxt = FourCC('l', 't', 'x', 't');
constexpr uint32_t kRgn = FourCC('r', 'g', 'n', ' ');
constexpr uint32_t kZelb = FourCC('z', 'e', 'l', 'b');
constexpr uint32_t kChrp = FourCC('c', 'h', 'r', 'p');
constexpr MemType kSamplerType = 7;
constexpr int32_t kSmplHeader = 36;
constexpr int32_t kLoopBytes = 24;
constexpr int32_t kCueBytes = 24;
// Texts are read as at most 399 bytes into 400-byte buffers, which leaves the last byte for the
// terminator the readers set themselves.
constexpr int32_t kTextRead = 399;

PlayListEntry* WaveMarkersEntry(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }

// The cue number is scratch in a word neither ranges nor markers use otherwise.
uint32_t CueOf(const PlayListEntry* e) { return uint32_t(e->ple_Value6); }
void SetCue(PlayListEntry* e, uint32_t cue) { e->ple_Value6 = int32_t(cue); }

// ---------------------------------------------------------------- writing

// Chunks created and closed one after the other; the first failure sticks.
class Out {
public:
    explicit Out(MmioHandle f) : f_(f) {}
    // A non-zero listType makes a list chunk of that type, zero a plain one. The caller keeps the
    // record until the matching End, which ascends with it.
    bool Begin(MmioChunk* c, uint32_t id, uint32_t listType = 0) {
        *c = MmioChunk{};
        c->ckid = id;
        c->fccType = listType;
        // ok_ is tested first here, in Put and in End, so after one failure no further create,
        // write or ascend reaches the file.
        ok_ = ok_ && plat::MmioCreateChunk(f_, c, listType ? uint32_t(plat::kMmioCreateList) : 0u) == plat::kMmioOk;
        return ok_;
    }
    // A length of zero or less writes nothing and counts as success; a short write is a failure.
    bool Put(const void* data, int32_t n) {
        ok_ = ok_ && (n <= 0 || plat::MmioWrite(f_, data, n) == n);
        return ok_;
    }
    bool End(MmioChunk* c) {
        ok_ = ok_ && plat::MmioAscend(f_, c) == plat::kMmioOk;
        return ok_;
    }
    bool Chunk(uint32_t id, const void* data, int32_t n) {
        MmioChunk c;
        return Begin(&c, id) && Put(data, n) && End(&c);
    }
    bool ok() const { return ok_; }

private:
    MmioHandle f_;
    bool ok_ = true;
};

// The smaller of the count in the header and the whole loop records that fit behind it. A block of
// 90 bytes holds (90 - 36) / 24 = 2 loops, so a header count of 5 still gives 2.
int32_t LoopCount(const ProjektInfo* pi) {
    if (!pi->pi_SamplerBlock || pi->pi_SamplerBytes < kSmplHeader) return 0;
    const int64_t held = (pi->pi_SamplerBytes - kSmplHeader) / kLoopBytes;
    return int32_t(std::min<int64_t>(GetU32(pi->pi_SamplerBlock, 28), held));
}

// The marked range travels as the first loop. Without a held block a chunk is written just for a
// marked range; with one, the block goes out with its loops, the first moved to the range if there
// is one.
void WriteSampler(ProjektInfo* pi, Out& out) {
    const MarkedRange& r = pi->pi_RangeInfo;
    const bool marked = r.ri_Left < r.ri_Right;
    uint8_t header[kSmplHeader] = {};
    uint8_t loop[kLoopBytes] = {};
    PutU32(loop, 8, uint32_t(r.ri_Left));
    // A loop's end is its last frame, the marked range's end is one past it: a range of 100 to 500
    // is stored as 100 and 499, and ReadSampler adds the one back. With nothing marked these
    // values go unused.
    PutU32(loop, 12, uint32_t(r.ri_Right - 1));
    if (pi->pi_SamplerBlock) {
        const int32_t n = LoopCount(pi);
        // A single loop without a marked range leaves the chunk out altogether; written, it would
        // come back as a marked range at the next read.
        if (!marked && n == 1) return;
        if (marked && n >= 1) {
            // This changes the project's own block, not a copy, so later writes start from the
            // moved loop. Loops after the first keep their values.
            PutU32(pi->pi_SamplerBlock, kSmplHeader + 8, uint32_t(r.ri_Left));
            PutU32(pi->pi_SamplerBlock, kSmplHeader + 12, uint32_t(r.ri_Right - 1));
        }
        MmioChunk c;
        // A held header without loops goes out as a copy with the count set to 1 and the new loop
        // behind it, 36 + 24 = 60 bytes; the held block is not changed.
        if (marked && n < 1) {
            std::memcpy(header, pi->pi_SamplerBlock, kSmplHeader);
            PutU32(header, 28, 1);
            out.Begin(&c, kSmpl) && out.Put(header, kSmplHeader) && out.Put(loop, kLoopBytes) && out.End(&c);
        } else {
            out.Chunk(kSmpl, pi->pi_SamplerBlock, kSmplHeader + n * kLoopBytes);
        }
        return;
    }
    if (!marked) return;
    PutU32(header, 28, 1);
    MmioChunk c;
    out.Begin(&c, kSmpl) && out.Put(header, kSmplHeader) && out.Put(loop, kLoopBytes) && out.End(&c);
}

// Numbers the entries from 0, markers before ranges, and leaves the number in each: two markers
// and a range get 0, 1 and 2. Must run before WriteLabels, which reads these numbers back.
void WriteCuePoints(ProjektInfo* pi, Out& out) {
    MmioChunk c;
    uint8_t count[4];
    // The count goes out ahead of the points, so pi_Markers and pi_Ranges must agree with the
    // lengths of the two lists.
    PutU32(count, 0, uint32_t(pi->pi_Markers + pi->pi_Ranges));
    if (!out.Begin(&c, kCue) || !out.Put(count, 4)) return;
    uint32_t cue = 0;
    auto point = [&](PlayListEntry* e) {
        uint8_t p[kCueBytes] = {};
        SetCue(e, cue);
        PutU32(p, 0, cue++);
        PutU32(p, 4, uint32_t(e->ple_SourceStart));
        PutU32(p, 8, kData);
        PutU32(p, 20, uint32_t(e->ple_SourceStart));
        out.Put(p, kCueBytes);
    };
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) point(WaveMarkersEntry(n));
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n)) point(WaveMarkersEntry(n));
    out.End(&c);
}

// The name is cut to leave room for a terminator, which is written too: "Intro" gives 4 + 6 = 10
// payload bytes.
void WriteLabel(PlayListEntry* e, Out& out) {
    uint8_t cue[4];
    PutU32(cue, 0, CueOf(e));
    const int32_t n = int32_t(strnlen(e->ple_Name, sizeof e->ple_Name - 1));
    char name[sizeof e->ple_Name] = {};
    std::memcpy(name, e->ple_Name, size_t(n));
    MmioChunk c;
    out.Begin(&c, kLabl) && out.Put(cue, 4) && out.Put(name, n + 1) && out.End(&c);
}

void WriteLabels(ProjektInfo* pi, Out& out) {
    MmioChunk list;
    if (!out.Begin(&list, kList, kAdtl)) return;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) WriteLabel(WaveMarkersEntry(n), out);
    // The region goes out before its label because ReadRegion replaces the marker with a newly
    // named range. In the other order the label would name the marker and be lost with it.
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n)) {
        PlayListEntry* r = WaveMarkersEntry(n);
        uint8_t t[20] = {};
        PutU32(t, 0, CueOf(r));
        // A length, not an end position; ReadRegion adds the start of the cue point again.
        PutU32(t, 4, uint32_t(r->ple_SourceEnd - r->ple_SourceStart));
        PutU32(t, 8, kRgn);
        out.Chunk(kLtxt, t, 20);
        WriteLabel(r, out);
    }
    out.End(&list);
}

void WriteInfoTexts(ProjektInfo* pi, Out& out) {
    MmioChunk list;
    if (!out.Begin(&list, kList, kInfo)) return;
    for (int32_t i = 0; i < kInfoTextCount; ++i) {
        const char* t = pi->pi_InfoTexts[i];
        // Unset texts get no chunk, but the INFO list around them is created even when it stays
        // empty.
        if (!t || !*t) continue;
        const char* id = kInfoTextIds[i];
        const size_t n = std::strlen(t);
        out.Chunk(FourCC(id[0], id[1], id[2], id[3]), t, int32_t(std::min<size_t>(n + 1, 0x7FFFFFF0)));
    }
    out.End(&list);
}

void WriteTempoAndChrp(ProjektInfo* pi, Out& out) {
    // Tempo and time signature are set in a copy, so pi_ZelbBlock itself stays as held.
    uint8_t zelb[kZelbBytes];
    std::memcpy(zelb, pi->pi_ZelbBlock, kZelbBytes);
    SetZelbTempo(zelb, pi->pi_Tempo);
    PutI32(zelb, 24, pi->pi_TimeSigNum);
    PutI32(zelb, 28, pi->pi_TimeSigDen);
    out.Chunk(kZelb, zelb, kZelbBytes);
    uint8_t chrp[12];
    for (int32_t i = 0; i < 3; ++i) PutU32(chrp, 4 * i, pi->pi_ChrpValues[i]);
    out.Chunk(kChrp, chrp, 12);
}

// ---------------------------------------------------------------- reading

// What one read made, by cue number; held entries are never matched.
struct ReadState {
    ProjektInfo* pi;
    MmioHandle f;
    std::vector<PlayListEntry*> madeMarkers;              // null once replaced by a range
    std::unordered_map<uint32_t, size_t> markerByCue;     // the first marker of a cue number
    std::unordered_map<uint32_t, PlayListEntry*> rangeByCue;
    std::vector<uint8_t> cueBatch;  // grown to the largest batch read, never past 512 points
};

// Reads at most `size` bytes of the chunk's payload from `skip` on into a zeroed `out`.
int32_t ReadPart(MmioHandle f, const MmioChunk& c, int64_t skip, void* out, int32_t size) {
    // Clearing first lets callers ignore a short read: bytes missing from the file are zero, as
    // ReadTempo, ReadChrp and the text readers expect.
    std::memset(out, 0, size_t(size));
    const int64_t payload = ChunkPayload(c);
    if (payload <= skip) return 0;
    const int32_t want = int32_t(std::min<int64_t>(size, payload - skip));
    // The data of a LIST or RIFF chunk begins with its four-byte type, which is not part of the
    // payload.
    const int64_t at = int64_t(c.dataOffset) + (c.ckid == kList || c.ckid == kRiff ? 4 : 0) + skip;
    if (plat::MmioSeek(f, at, 0) != at) return 0;
    const int32_t got = plat::MmioRead(f, out, want);
    return got > 0 ? got : 0;
}

void ReadCuePoints(ReadState& st, const MmioChunk& c) {
    uint8_t count[4];
    if (ReadPart(st.f, c, 0, count, 4) < 4) return;
    // The stated count is limited to what the chunk can hold: a payload of 100 bytes has room for
    // (100 - 4) / 24 = 4 points.
    const int64_t n = std::min<int64_t>(GetU32(count, 0), (ChunkPayload(c) - 4) / kCueBytes);
    std::vector<uint8_t>& batch = st.cueBatch;
    if (n > 0 && batch.size() < size_t(std::min<int64_t>(512, n)) * kCueBytes)
        batch.resize(size_t(std::min<int64_t>(512, n)) * kCueBytes);
    // Points are read in batches, 1000 of them as 512 and 488. A batch that comes up short ends
    // the reading, and the markers made so far stay.
    for (int64_t done = 0; done < n;) {
        const int32_t take = int32_t(std::min<int64_t>(512, n - done));
        const int32_t want = take * kCueBytes;
        if (ReadPart(st.f, c, 4 + done * kCueBytes, batch.data(), want) < want) return;
        for (int32_t i = 0; i < take; ++i) {
            const uint8_t* p = batch.data() + size_t(i) * kCueBytes;
            const uint32_t cue = GetU32(p, 0);
            const uint32_t position = GetU32(p, 4);
            // Positions are signed 32-bit in the project; a point beyond that is skipped and the
            // following ones are still read.
            if (position > uint32_t(INT32_MAX)) continue;
            char name[16];
            *std::to_chars(name, name + sizeof name - 1, cue).ptr = 0;
            // The cue number in decimal serves as the name until a label replaces it.
            PlayListEntry* m = NewCursorEntry(st.pi, CursorRequest{int32_t(position), name, 1});
            if (!m) return;
            SetCue(m, cue);
            // emplace keeps the first marker of a repeated number; later ones stay as markers but
            // get no label or region. An index is stored, not the pointer, so that the slot can be
            // cleared when the marker goes.
            st.markerByCue.emplace(cue, st.madeMarkers.size());
            st.madeMarkers.push_back(m);
        }
        done += take;
    }
}

// Null for an unknown number and also for a marker that has become a range.
PlayListEntry* MadeMarker(ReadState& st, uint32_t cue) {
    auto it = st.markerByCue.find(cue);
    return it == st.markerByCue.end() ? nullptr : st.madeMarkers[it->second];
}

// The first 127 characters of a label.
void SetName(PlayListEntry* e, const char* text) {
    static_assert(sizeof e->ple_Name == 128);
    const size_t n = strnlen(text, 127);
    std::memcpy(e->ple_Name, text, n);
    e->ple_Name[n] = 0;
}

void ReadLabel(ReadState& st, const MmioChunk& c) {
    uint8_t cueBytes[4];
    if (ReadPart(st.f, c, 0, cueBytes, 4) < 4) return;
    const uint32_t cue = GetU32(cueBytes, 0);
    char text[kTextRead + 1];
    ReadPart(st.f, c, 4, text, kTextRead);
    text[kTextRead] = 0;
    // At most one of the two targets exists, since ReadRegion clears the marker's slot before it
    // enters the range. A label that precedes its cue point in the file finds neither and is
    // dropped.
    if (PlayListEntry* m = MadeMarker(st, cue)) SetName(m, text);
    auto r = st.rangeByCue.find(cue);
    if (r != st.rangeByCue.end()) SetName(r->second, text);
}

void WaveMarkersRemoveMarker(ProjektInfo* pi, PlayListEntry* m) {
    ListUnlink(AsNode(m), &pi->pi_Markers);
    // The current marker must not go on pointing at an entry that is freed next.
    if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
    FreePlayListEntry(m);
}

void ReadRegion(ReadState& st, const MmioChunk& c) {
    uint8_t t[20];
    // Cue number and length fill the first 8 bytes, which is enough; the purpose word behind them
    // is not examined.
    if (ReadPart(st.f, c, 0, t, 20) < 8) return;
    const uint32_t cue = GetU32(t, 0);
    auto it = st.markerByCue.find(cue);
    if (it == st.markerByCue.end() || !st.madeMarkers[it->second]) return;
    PlayListEntry* m = st.madeMarkers[it->second];
    // Taken now because the marker is freed below. The sum is formed in 64 bits and limited: start
    // 2147483000 with length 1000 ends at 2147483647.
    const int32_t start = m->ple_SourceStart;
    const int64_t end = std::min<int64_t>(int64_t(start) + GetU32(t, 4), INT32_MAX);
    // Clearing the slot keeps later labels and DropRepeatedMarkers away from the freed entry.
    st.madeMarkers[it->second] = nullptr;
    WaveMarkersRemoveMarker(st.pi, m);
    SampleInfo* first = FirstTrack(st.pi);
    char name[24];
    // Provisional name from the range count: "F2" when there are no ranges yet, "F5" with three.
    std::snprintf(name, sizeof name, "F%ld", long(st.pi->pi_Ranges) + 2);
    const RangeRequest rq{start, int32_t(end), first ? first->si_MaxValue : 0, first ? first->si_MinValue : 0, name, 2};
    if (PlayListEntry* r = NewRangeEntry(st.pi, rq)) {
        SetCue(r, cue);
        r->ple_EditState |= kRangePlaceholder;
        st.rangeByCue.emplace(cue, r);
    }
}

void ReadLabels(ReadState& st, const MmioChunk& list) {
    ChunkWalker walker(st.f, list);
    MmioChunk c;
    for (int32_t r; (r = walker.Next(&c)) == 1; walker.Leave(c)) {
        if (c.ckid == kLabl) ReadLabel(st, c);
        else if (c.ckid == kLtxt) ReadRegion(st, c);
    }
}

void ReadInfoTexts(ReadState& st, const MmioChunk& list) {
    ChunkWalker walker(st.f, list);
    MmioChunk c;
    for (int32_t r; (r = walker.Next(&c)) == 1; walker.Leave(c)) {
        const int32_t index = InfoTextIndex(c.ckid);
        // Unknown ids and empty chunks leave the project's present texts alone.
        if (index < 0 || c.cksize == 0) continue;
        char text[kTextRead + 1];
        ReadPart(st.f, c, 0, text, kTextRead);
        text[kTextRead] = 0;
        SetInfoText(st.pi, index, text);
    }
}

void ReadTempo(ReadState& st, const MmioChunk& c) {
    uint8_t block[kZelbBytes] = {};
    ReadPart(st.f, c, 0, block, kZelbBytes);
    // The stretch word of the patcher: an algorithm 0..5 and the 0x100 switch, else none.
    const uint32_t code = GetU32(block, kZelbBytes - 4);
    // 0x103 passes as algorithm 3 with the switch; 0x106 and 0x203 are cleared.
    if ((code & ~0x1FFu) || (code & 0xFF) > 5) PutU32(block, kZelbBytes - 4, 0);
    const double tempo = GetZelbTempo(block);
    // A block without tempo or stretch word (other programs' files, a sample file of our
    // own written before) leaves the project's alone.
    if (!(tempo > 0.0) && GetU32(block, kZelbBytes - 4) == 0) return;
    std::memcpy(st.pi->pi_ZelbBlock, block, kZelbBytes);
    // A stretch word alone replaces the block but not the tempo. The negated comparison also
    // catches a NaN.
    if (!(tempo > 0.0)) return;
    st.pi->pi_Tempo = tempo;
    // 44100 frames a second at a tempo of 120 give 22050 per beat; without a rate the old value
    // stays.
    if (st.pi->pi_Rate > 0) st.pi->pi_SamplesPerBeat = st.pi->pi_Rate * 60.0 / tempo;
}

void ReadSampler(ReadState& st, const MmioChunk& c) {
    uint8_t header[kSmplHeader];
    if (ReadPart(st.f, c, 0, header, kSmplHeader) < kSmplHeader) return;
    const int64_t n = std::min<int64_t>(GetU32(header, 28), (ChunkPayload(c) - kSmplHeader) / kLoopBytes);
    ProjektInfo* pi = st.pi;
    FreeSamplerBlock(pi);
    const int64_t bytes = kSmplHeader + n * kLoopBytes;
    if (bytes <= 0x7FFFFFFF) {
        if (auto* block = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(bytes), kSamplerType))) {
            // The limited count goes into the held header, so that it agrees with the loops that
            // follow.
            PutU32(header, 28, uint32_t(n));
            std::memcpy(block, header, kSmplHeader);
            if (n > 0 && ReadPart(st.f, c, kSmplHeader, block + kSmplHeader, int32_t(bytes - kSmplHeader)) <
                             int32_t(bytes - kSmplHeader)) {
                MyGlobalFree(block, int32_t(bytes), kSamplerType);
                return;
            }
            pi->pi_SamplerBlock = block;
            pi->pi_SamplerBytes = int32_t(bytes);
        }
    }
    if (n < 1) return;
    uint8_t loop[kLoopBytes];
    // Read from the file again, not from the block, so the first loop can set the marked range
    // even when no block could be allocated.
    if (ReadPart(st.f, c, kSmplHeader, loop, kLoopBytes) < kLoopBytes) return;
    const uint32_t start = GetU32(loop, 8), end = GetU32(loop, 12);
    // The project's length must be known by now, or the loop is ignored. With a length of 1000, a
    // loop of 100 to 999 marks 100 to 1000, while an end of 1000 is refused and the marked range
    // stays as it was.
    if (pi->pi_Length > 0 && start < uint32_t(pi->pi_Length) && end < uint32_t(pi->pi_Length)) {
        pi->pi_RangeInfo.ri_Left = int32_t(start);
        pi->pi_RangeInfo.ri_Right = int32_t(end) + 1;
    }
}

void ReadChrp(ReadState& st, const MmioChunk& c) {
    uint8_t v[12];
    ReadPart(st.f, c, 0, v, 12);
    for (int32_t i = 0; i < 3; ++i) st.pi->pi_ChrpValues[i] = GetU32(v, 4 * i);
}

// Markers this read made that the project held before (same position and name) go again.
void DropRepeatedMarkers(ReadState& st, const std::vector<PlayListEntry*>& held) {
    // Runs after the walk, because the names compared here may come from labels. Several held
    // markers can share a position, hence the multimap.
    std::unordered_multimap<int32_t, const PlayListEntry*> byPosition;
    for (const PlayListEntry* h : held) byPosition.emplace(h->ple_SourceStart, h);
    for (PlayListEntry*& m : st.madeMarkers) {
        if (!m) continue;
        auto [a, b] = byPosition.equal_range(m->ple_SourceStart);
        for (auto it = a; it != b; ++it)
            if (std::strcmp(it->second->ple_Name, m->ple_Name) == 0) {
                WaveMarkersRemoveMarker(st.pi, m);
                m = nullptr;
                break;
            }
    }
}

bool DescendWave(MmioHandle f, MmioChunk* riff) {
    // A given handle may stand anywhere, and the search for the RIFF chunk has to begin at the
    // start of the file.
    if (plat::MmioSeek(f, 0, 0) != 0) return false;
    *riff = MmioChunk{};
    riff->fccType = kWave;
    return plat::MmioDescend(f, riff, nullptr, plat::kMmioFindRiff) == plat::kMmioOk;
}

// A file opened here is closed with the scope.
struct OpenedFile {
    MmioHandle h = nullptr;
    bool own = false;
    // A given handle takes precedence over the path and stays open afterwards.
    OpenedFile(MmioHandle given, const char* path) : h(given) {
        if (h || !path || !*path) return;
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", path);
        h = OpenMmioFile(p, kOfRead, 0);
        own = h != nullptr;
    }
    ~OpenedFile() {
        if (own) CloseMmioFile(h);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
};

}  // namespace

// Appends at the file's current position. Without withMarkers just the info texts, tempo and chrp
// values are written. Returns 1, or 0 after any failure.
int32_t WriteWaveMarkerChunks(ProjektInfo* pi, MmioHandle file, const char* /*path*/, int32_t withMarkers) {
    if (!pi || !file) return 0;
    const int64_t start = plat::MmioSeek(file, 0, 1);
    Out out(file);
    if (withMarkers) {
        WriteSampler(pi, out);
        WriteCuePoints(pi, out);
        WriteLabels(pi, out);
    }
    WriteInfoTexts(pi, out);
    WriteTempoAndChrp(pi, out);
    if (out.ok()) return 1;
    // Puts the position back to where the chunks began; the bytes already written are not removed.
    if (start >= 0) plat::MmioSeek(file, start, 0);
    return 0;
}

// Adds to what the project holds. 0 means no project, no file or no WAVE form; a damaged single
// chunk does not change the 1.
int32_t ReadWaveMarkerChunks(ProjektInfo* pi, MmioHandle file, const char* path) {
    if (!pi) return 0;
    OpenedFile f(file, path);
    if (!f.h) return 0;
    MmioChunk riff;
    if (!DescendWave(f.h, &riff)) return 0;
    std::vector<PlayListEntry*> held;
    // Collected before any chunk is read, otherwise the new markers would match themselves in
    // DropRepeatedMarkers.
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) held.push_back(WaveMarkersEntry(n));
    ReadState st{pi, f.h, {}, {}, {}, {}};
    ChunkWalker walker(f.h, riff);
    MmioChunk c;
    for (int32_t r; (r = walker.Next(&c)) == 1; walker.Leave(c)) {
        switch (c.ckid) {
            case kCue: ReadCuePoints(st, c); break;
            case kSmpl: ReadSampler(st, c); break;
            case kZelb: ReadTempo(st, c); break;
            case kChrp: ReadChrp(st, c); break;
            case kList:
                if (c.fccType == kAdtl) ReadLabels(st, c);
                else if (c.fccType == kInfo) ReadInfoTexts(st, c);
                break;
            default: break;
        }
    }
    DropRepeatedMarkers(st, held);
    return 1;
}

// The first match in list order. Each write with markers renumbers the entries, so a number
// obtained before it may then belong to another entry.
PlayListEntry* FindMarkerByCueId(ProjektInfo* pi, uint32_t cue) {
    if (!pi) return nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (CueOf(WaveMarkersEntry(n)) == cue) return WaveMarkersEntry(n);
    return nullptr;
}

// Ranges are numbered on from the markers when written, so the first range's number depends on how
// many markers there were.
PlayListEntry* FindRangeByCueId(ProjektInfo* pi, uint32_t cue) {
    if (!pi) return nullptr;
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n))
        if (CueOf(WaveMarkersEntry(n)) == cue) return WaveMarkersEntry(n);
    return nullptr;
}

