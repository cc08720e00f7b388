// Standard MIDI Files: the reader and writer on hand-made bytes, the import into a MIDI project's
// events and the export, checked against python3-mido's reading and making of files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Digest.h"
#include "core/ErrorLog.h"
#include "core/Memory.h"
#include "midi/MidiProject.h"
#include "midi/Smf.h"
#include "midi/SysXList.h"
#include "Shell.h"
#include "TempFolders.h"

#ifndef KOR_SMF_MIDO
#define KOR_SMF_MIDO ""
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void Be(Bytes* b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b->push_back(uint8_t(v >> (8 * i)));
}
Bytes Chunk(const char* id, const Bytes& body) {
    Bytes b(id, id + 4);
    Be(&b, uint32_t(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes File(int format, const std::vector<Bytes>& tracks, uint16_t division = 480, int headerTracks = -1) {
    Bytes h;
    Be(&h, uint32_t(format), 2);
    Be(&h, uint32_t(headerTracks < 0 ? int(tracks.size()) : headerTracks), 2);
    Be(&h, division, 2);
    Bytes f = Chunk("MThd", h);
    for (const Bytes& t : tracks) {
        const Bytes c = Chunk("MTrk", t);
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Reader {
    SmfHandle h = nullptr;
    SysXList list{};
    int32_t tracks = -1, format = -1;
    explicit Reader(const Bytes& b) {
        InitProjectSysXList(&list);
        tracks = SmfOpenBytes(&h, b.data(), b.size(), &format);
    }
    ~Reader() {
        SmfClose(&h);
        ClearProjectSysXList(&list);
    }
    std::vector<SmfEvent> All(int32_t track, bool withTempo = true) {
        std::vector<SmfEvent> out;
        SmfEvent ev;
        if (withTempo) {
            while (SmfReadEvent(h, track, &ev, &list)) out.push_back(ev);
        } else {
            while (SmfReadEvents(h, track, &ev, 1, &list) == 1) out.push_back(ev);
        }
        return out;
    }
};

std::string Hex(const SmfEvent& e) {
    char b[32];
    std::snprintf(b, sizeof b, "%d:%02X %02X %02X %02X", e.delta, e.status, e.data1, e.data2, e.data3);
    return b;
}
std::vector<std::string> Hexes(const std::vector<SmfEvent>& v) {
    std::vector<std::string> out;
    for (const SmfEvent& e : v) out.push_back(Hex(e));
    return out;
}

// --- reader ---

struct ReadCase {
    const char* name;
    Bytes file;
    int32_t tracks;          // SmfOpen's answer
    int32_t format;
    std::vector<std::string> events;  // of track 0, tempo events included
};

std::vector<ReadCase> ReadCases() {
    const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x01, 0x02, 'h', 'i', 0x10, 0x3E, 0x40, 0x00, 0x80, 0x3C, 0x00};
    Bytes smpte;
    Be(&smpte, 0xE728, 2);  // -25 fps, 40 ticks a frame: 500 ticks a quarter at 500000 us
    return {
        {"JunkBeforeTheHeader", Cat({'R', 'I', 'F', 'F', 1, 2, 3}, File(0, {Cat(notes, kEnd)})), 1, 0,
         {"0:90 3C 40 00", "32:90 3E 40 00", "0:80 3C 00 00"}},
        {"FormatTwoReadsAsOne", File(2, {Cat(notes, kEnd), kEnd}), 2, 1, {"0:90 3C 40 00", "32:90 3E 40 00", "0:80 3C 00 00"}},
        {"TempoZeroIsPassedOver", File(0, {Cat({0x05, 0xFF, 0x51, 0x03, 0, 0, 0, 0x07, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x01, 0xC0, 0x05}, kEnd)}), 1, 0,
         {"12:00 07 A1 20", "1:C0 05 00 00"}},
        {"ProgramChangeRunsOn", File(0, {Cat({0x00, 0xC3, 0x05, 0x02, 0x06, 0x00, 0xF8, 0x01, 0xE0, 0x00, 0x40}, kEnd)}), 1, 0,
         {"0:C3 05 00 00", "2:C3 06 00 00", "0:F8 00 00 00", "1:E0 00 40 00"}},
        {"DivisionZeroIsRefused", File(0, {kEnd}, 0), -1, -1, {}},
        {"UnknownTimeCodeRateIsRefused", File(0, {kEnd}, 0xE028), -1, -1, {}},
        {"NoHeaderIsRefused", Chunk("MTrk", kEnd), -1, -1, {}},
        {"FiveByteLengthEndsTheTrack", File(0, {{0x00, 0x90, 0x3C, 0x40, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3D, 0x40}}), 1, 0, {"0:90 3C 40 00"}},
        {"DataWithoutStatusEndsTheTrack", File(0, {{0x00, 0x3C, 0x40}}), 1, 0, {}},
        {"MissingBytesAtTheEndCountAsZero", File(0, {{0x00, 0x90, 0x3C}}), 1, 0, {"0:90 3C 00 00"}},
    };
}

class SmfRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SmfRead, Events) {
    const ReadCase& c = GetParam();
    Reader r(c.file);
    ASSERT_EQ(r.tracks, c.tracks);
    if (c.tracks < 0) {
        EXPECT_EQ(r.h, nullptr);
        return;
    }
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(Hexes(r.All(0)), c.events);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmfRead, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

TEST(Smf, TimeCodeDivisionCountsAtHalfASecondAQuarter) {
    Bytes f = File(0, {kEnd}, 0xE728);
    Reader r(f);
    EXPECT_EQ(SmfGetDivision(r.h), 500);
}

TEST(Smf, ChunksAreHeldInsideTheFileAndTracksAtOneHundredTwentyEight) {
    // A track whose length runs past the file's end is read up to the end.
    Bytes f = File(0, {{0x00, 0x90, 0x3C, 0x40}});
    f[18 + 3] = 0x7F;  // MTrk length's low byte, far past the end
    f[18 + 2] = 0x7F;
    Reader r(f);
    EXPECT_EQ(Hexes(r.All(0)), std::vector<std::string>{"0:90 3C 40 00"});

    std::vector<Bytes> many(200, Cat({0x00, 0x90, 0x3C, 0x40}, kEnd));
    Reader m(File(1, many));
    EXPECT_EQ(m.tracks, kSmfMaxTracks);
    EXPECT_EQ(m.All(127).size(), 1u);

    // The header counts more tracks than the file has: the missing ones are empty.
    Reader missing(File(1, {Cat({0x00, 0x90, 0x3C, 0x40}, kEnd)}, 480, 3));
    EXPECT_EQ(missing.tracks, 3);
    EXPECT_EQ(missing.All(2).size(), 0u);
}

TEST(Smf, ATempoEventInTheMiddleDoesNotShiftWhatFollows) {
    Reader r(File(0, {Cat({0x10, 0x90, 0x3C, 0x40, 0x20, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x30, 0x80, 0x3C, 0x00}, kEnd)}));
    EXPECT_EQ(Hexes(r.All(0, false)), (std::vector<std::string>{"16:90 3C 40 00", "80:80 3C 00 00"}));
}

Bytes SysEx(uint32_t withStatus) {
    Bytes b = {0xF0};
    for (uint32_t i = 1; i + 1 < withStatus; ++i) b.push_back(uint8_t(i % 128));
    b.push_back(0xF7);
    return b;
}

TEST(Smf, ASysExOf3000BytesIsThreeBlocksAndWrittenBackAsOneEvent) {
    const Bytes msg = SysEx(3000);
    Bytes track = {0x05, 0xF0};
    Bytes len;
    // 2999 bytes after the status: VLQ 0x97 0x37
    track.push_back(0x97);
    track.push_back(0x37);
    track.insert(track.end(), msg.begin() + 1, msg.end());
    track = Cat(Cat(track, {0x00, 0x90, 0x3C, 0x40}), kEnd);
    const Bytes file = File(0, {track});
    Reader r(file);
    const std::vector<SmfEvent> ev = r.All(0);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(Hex(ev[0]), "5:F0 01 00 00");
    EXPECT_EQ(Hex(ev[1]), "0:F0 02 00 00");
    EXPECT_EQ(Hex(ev[2]), "0:F0 03 00 00");
    std::vector<uint32_t> sizes;
    Bytes joined;
    for (uint32_t key = 1; key <= 3; ++key) {
        const SysXEntry* e = FindSysXEntry(&r.list, key);
        ASSERT_NE(e, nullptr);
        sizes.push_back(e->sxe_Length);
        joined.insert(joined.end(), e->sxe_Data, e->sxe_Data + e->sxe_Length);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1024, 1024, 952}));
    EXPECT_EQ(joined, msg);

    SmfHandle w = nullptr;
    ASSERT_EQ(SmfCreateInMemory(&w, 0), 0);
    SmfSetDivision(w, 480);
    SmfWriteEvents(w, 0, ev.data(), int32_t(ev.size()), &r.list);
    std::string out;
    ASSERT_EQ(SmfCloseToBytes(&w, &out), 1);
    EXPECT_EQ(Bytes(out.begin(), out.end()), file);
}

TEST(Smf, ASysExLongerThanItsChunkIsCutAtTheChunk) {
    Reader r(File(0, {{0x00, 0xF0, 0x7F, 0x01, 0x02, 0x03}}));
    const std::vector<SmfEvent> ev = r.All(0);
    ASSERT_EQ(ev.size(), 1u);
    const SysXEntry* e = FindSysXEntry(&r.list, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Bytes(e->sxe_Data, e->sxe_Data + e->sxe_Length), (Bytes{0xF0, 1, 2, 3}));
}

TEST(Smf, FindMetaWalksSuccessiveEventsAndLeavesTheReadingPosition) {
    Reader r(File(0, {Cat({0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x06, 0x01, 'A', 0x05, 0x3E, 0x40, 0x14, 0xFF, 0x06, 0x02, 'B', 'C'}, kEnd)}));
    SmfEvent first;
    ASSERT_EQ(SmfReadEvent(r.h, 0, &first, nullptr), 1);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(SmfFindMeta(r.h, 0, 6, &data, &length), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(length)), "A");
    EXPECT_EQ(SmfFindMeta(r.h, 0, 6, &data, &length), 35);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(length)), "BC");
    EXPECT_EQ(SmfFindMeta(r.h, 0, 6, &data, &length), -1);
    EXPECT_EQ(Hexes(r.All(0)), std::vector<std::string>{"15:90 3E 40 00"});
}

TEST(Smf, WriterFormatRunningStatusAndTrackSwitch) {
    SmfHandle w = nullptr;
    SmfCreateInMemory(&w, 0);
    const SmfEvent a[] = {{0, 0x90, 60, 64, 0}, {10, 0x90, 62, 64, 0}, {0, 0, 0x07, 0xA1, 0x20}, {5, 0x90, 64, 64, 0}};
    SmfWriteEvents(w, 0, a, 4, nullptr);
    std::string one;
    SmfCloseToBytes(&w, &one);
    const Bytes body = {0x00, 0x90, 60, 64, 0x0A, 62, 64, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x05, 0x90, 64, 64};
    EXPECT_EQ(Bytes(one.begin(), one.end()), File(0, {Cat(body, kEnd)}));

    SmfCreateInMemory(&w, 0);
    SmfWriteEvents(w, 0, a, 1, nullptr);
    SmfWriteEvents(w, 1, a, 1, nullptr);
    std::string two;
    SmfCloseToBytes(&w, &two);
    const Bytes t = Cat({0x00, 0x90, 60, 64}, kEnd);
    EXPECT_EQ(Bytes(two.begin(), two.end()), File(1, {t, t}));
}

// Every reading answer and the import and export of damaged files, as one digest: the reader's
// and importer's working state was reshaped for speed, and this digest is the old code's.
struct Digest : kortest::Fnv1a {
    using Fnv1a::Add;
    void Add(int64_t v) { Add(&v, sizeof v); }
};

void DigestReading(const Bytes& file, Digest* g) {
    SysXList list{};
    InitProjectSysXList(&list);
    SmfHandle h = nullptr;
    int32_t format = -1;
    const int32_t tracks = SmfOpenBytes(&h, file.data(), file.size(), &format);
    g->Add(tracks);
    g->Add(format);
    g->Add(SmfGetDivision(h));
    const int32_t types[] = {0x01, 0x03, 0x51, 0x58, 0x7F, file.empty() ? 0 : file.back() & 0x7F};
    for (int pass = 0; pass < 2 && tracks > 0; ++pass) {
        // Tracks interleaved, each search between reads; then again after a rewind, one at a time.
        for (bool more = true; more;) {
            more = false;
            for (int32_t t = 0; t < tracks; ++t) {
                for (int32_t type : types) {
                    const uint8_t* data = nullptr;
                    int32_t length = -1;
                    g->Add(SmfFindMeta(h, t, type, &data, &length));
                    g->Add(length);
                    if (data && length > 0) g->Add(data, size_t(length));
                }
                SmfEvent ev[3];
                const int32_t n = pass == 0 ? SmfReadEvents(h, t, ev, 3, &list) : SmfReadEvent(h, t, ev, &list);
                g->Add(n);
                for (int32_t i = 0; i < n; ++i) g->Add(&ev[i], sizeof ev[i]);
                more = more || n > 0;
            }
        }
        SmfRewind(h);
    }
    SmfClose(&h);
    g->Add(list.sxl_Count);
    for (SysXEntry* e = list.sxl_Head; e && e->sxe_Next; e = e->sxe_Next) {
        g->Add(e->sxe_Key);
        g->Add(e->sxe_Data, e->sxe_Length);
    }
    ClearProjectSysXList(&list);
}

void DigestImport(const Bytes& file, Digest* g) {
    MidiProjectData d{};
    InitProjectSysXList(&d.mpd_SysXList);
    MidiImportReport report{};
    const int32_t ok = ReadMidiFileBytes(file.data(), file.size(), &d, &report);
    g->Add(ok);
    g->Add(report.mir_Cut);
    g->Add(report.mir_LastMs);
    if (ok) {
        g->Add(d.mpd_EventBytes);
        if (d.mpd_Events) g->Add(d.mpd_Events, size_t(d.mpd_EventBytes));
        for (int64_t v : {int64_t(d.mpd_SysXCount), int64_t(d.mpd_FileTracks), int64_t(d.mpd_Notes),
                          int64_t(d.mpd_TracksUsed), int64_t(d.mpd_Division)})
            g->Add(v);
        g->Add(&d.mpd_Bpm, sizeof d.mpd_Bpm);
        std::string out;
        g->Add(WriteMidiFileBytes(&d, d.mpd_Bpm, d.mpd_Division, &out));
        g->Add(out.data(), out.size());
    }
    ClearMidiData(&d);
}

TEST(Smf, DamagedFilesReadImportAndExportAsBefore) {
    const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x01, 0x02, 'h', 'i', 0x10, 0x3E, 0x40, 0x00, 0x80, 0x3C, 0x00};
    const Bytes tempo = {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                         0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x03, 0x03, 'a', 'b', 'c'};
    Bytes sysex = {0x00, 0xF0, 0x88, 0x10};  // 2064 bytes: three blocks
    sysex.insert(sysex.end(), 2063, 0x11);
    sysex.push_back(0xF7);
    const Bytes split = {0x05, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x07, 0xF7, 0x04, 0x01, 0xF7, 0x00, 0xB0, 0x07, 0x64, 0x01, 0x0A, 0x40};
    std::vector<Bytes> bases = {
        File(0, {Cat(notes, kEnd)}),
        File(1, {Cat(tempo, kEnd), Cat(notes, kEnd), Cat(split, kEnd)}),
        File(1, {Cat(tempo, kEnd), Cat(sysex, kEnd)}, 96),
        File(0, {Cat(notes, kEnd)}, 0xE728),
        File(1, {kEnd, Cat(notes, kEnd)}, 480, 300),
    };
    Digest g;
    kortest::XorShift64 next(0x9E3779B97F4A7C15ull);
    for (const Bytes& base : bases) {
        for (int i = 0; i < 400; ++i) {
            Bytes f = base;
            for (int k = int(next() % 4); k >= 0 && !f.empty(); --k) {
                const size_t at = size_t(next() % f.size());
                switch (next() % 5) {
                case 0: f[at] = uint8_t(next()); break;
                case 1: f[at] ^= uint8_t(1u << (next() % 8)); break;
                case 2: f.insert(f.begin() + std::ptrdiff_t(at), uint8_t(next())); break;
                case 3: f.erase(f.begin() + std::ptrdiff_t(at), f.begin() + std::ptrdiff_t(std::min(f.size(), at + 1 + next() % 8))); break;
                default: f.resize(at); break;
                }
            }
            DigestReading(f, &g);
            DigestImport(f, &g);
        }
    }
    EXPECT_EQ(g.h, 7546270667280186421ull);
}

// Whole files of many tracks (empty ones, ties across tracks, runs of one track, tempo changes,
// SysEx, running status, long deltas): read, imported, exported and the export read back, as
// one digest of the old code's answers. The merge and the reader's buffers were reshaped for
// speed; the damaged files above are short of tracks that interleave.
TEST(SmfImport, ManyTracksReadMergeAndExportAsBefore) {
    kortest::XorShift64 next(0x2545F4914F6CDD1Dull);
    auto vlq = [](Bytes* b, uint32_t v) {
        uint8_t tmp[4];
        int n = 0;
        tmp[n++] = uint8_t(v & 0x7F);
        while ((v >>= 7) != 0 && n < 4) tmp[n++] = uint8_t(0x80 | (v & 0x7F));
        while (n) b->push_back(tmp[--n]);
    };
    Digest g;
    for (int file = 0; file < 300; ++file) {
        const int tracks = 1 + int(next() % 12);
        std::vector<Bytes> body(static_cast<size_t>(tracks));
        for (int t = 0; t < tracks; ++t) {
            Bytes& b = body[size_t(t)];
            if (next() % 6 == 0) {  // an empty track
                b = kEnd;
                continue;
            }
            const int events = int(next() % (t == 1 ? 160 : 40));  // one track past a read batch (64)
            uint8_t running = 0;
            for (int e = 0; e < events; ++e) {
                const uint64_t r = next();
                // Ties are common: many deltas of 0, so tracks meet on the same ticks.
                const uint32_t delta = r % 3 == 0 ? 0 : r % 3 == 1 ? uint32_t(r >> 8) % 24 : uint32_t(r >> 8) % (r % 7 == 0 ? 40000 : 600);
                vlq(&b, delta);
                const int kind = int((r >> 24) % 16);
                if (kind == 0 && t == 0) {
                    const uint32_t us = 200000 + uint32_t(r >> 32) % 900000;
                    b.insert(b.end(), {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
                    running = 0;
                } else if (kind == 1) {
                    b.insert(b.end(), {0xFF, 0x01, 0x03, 'a', uint8_t('a' + t), 'z'});
                } else if (kind == 2) {
                    const uint32_t n = 1 + uint32_t(r >> 40) % 40;
                    b.push_back(0xF0);
                    vlq(&b, n + 1);
                    for (uint32_t k = 0; k < n; ++k) b.push_back(uint8_t((r >> (k % 32)) & 0x7F));
                    b.push_back(0xF7);
                    running = 0;
                } else {
                    const uint8_t status = uint8_t(0x80 | ((r >> 32) % 7) << 4 | (r >> 40) % 16);
                    if (status != running || r % 5 == 0) b.push_back(status);
                    running = status;
                    b.push_back(uint8_t(r >> 48) & 0x7F);
                    if (SmfDataBytes(status) == 2) b.push_back(uint8_t(r >> 56) & 0x7F);
                }
            }
            b.insert(b.end(), kEnd.begin(), kEnd.end());
        }
        const Bytes f = File(next() % 4 == 0 ? 0 : 1, body, uint16_t(24 + next() % 960));
        DigestReading(f, &g);
        DigestImport(f, &g);
        // The export read back: one track, in time order.
        MidiProjectData d{};
        InitProjectSysXList(&d.mpd_SysXList);
        if (ReadMidiFileBytes(f.data(), f.size(), &d, nullptr)) {
            std::string out;
            WriteMidiFileBytes(&d, d.mpd_Bpm, d.mpd_Division, &out);
            DigestImport(Bytes(out.begin(), out.end()), &g);
        }
        ClearMidiData(&d);
    }
    EXPECT_EQ(g.h, 16596071353247943515ull);
}

// --- import and export ---

struct Data {
    MidiProjectData d{};
    MidiImportReport report{};
    Data() { InitProjectSysXList(&d.mpd_SysXList); }
    ~Data() { ClearMidiData(&d); }
    int32_t Read(const Bytes& b) { return ReadMidiFileBytes(b.data(), b.size(), &d, &report); }
    int32_t Count() const { return MidiEventCount(&d); }
    const MidiJobEvent& At(int32_t i) const { return d.mpd_Events[i]; }
    void Add(int64_t ms, uint32_t message, uint16_t track = 0, uint32_t fileTick = 0) {
        std::vector<MidiJobEvent> all(d.mpd_Events, d.mpd_Events + Count());
        all.push_back({{uint16_t(ms / 1000), 0, uint16_t(ms % 1000), track}, message, fileTick});
        if (d.mpd_Events) MyGlobalFree(d.mpd_Events, d.mpd_EventBytes, kMidiEventMemType);
        d.mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(int32_t(all.size() * 16), kMidiEventMemType));
        std::copy(all.begin(), all.end(), d.mpd_Events);
        d.mpd_EventBytes = int32_t(all.size() * 16);
    }
};

std::string Pos(const MidiJobEvent& e) {
    char b[48];
    std::snprintf(b, sizeof b, "%u.%03u t%u %08X", e.mje_Position.mep_High, e.mje_Position.mep_Tick,
                  e.mje_Position.mep_Reserved, e.mje_Message);
    return b;
}
std::vector<std::string> Positions(const Data& d) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < d.Count(); ++i) out.push_back(Pos(d.At(i)));
    return out;
}

TEST(SmfImport, WithoutTempoEventsTick960At480IsOneSecond) {
    Data d;
    ASSERT_EQ(d.Read(File(0, {Cat({0x87, 0x40, 0x90, 0x3C, 0x40}, kEnd)})), 1);
    EXPECT_EQ(Positions(d), std::vector<std::string>{"1.000 t0 00403C90"});
    EXPECT_EQ(d.d.mpd_Notes, 1);
    EXPECT_EQ(d.d.mpd_Bpm, 120.0);
}

TEST(SmfImport, FormatOneTracksMergeTheTempoTrackNumberedLast) {
    // Tempo track: a program change at 0, 60 BPM from tick 480 (the time before runs at 120).
    const Bytes tempo = Cat({0x00, 0xC9, 0x05, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, kEnd);
    const Bytes a = Cat({0x00, 0x90, 0x3C, 0x40, 0x87, 0x40, 0x80, 0x3C, 0x00}, kEnd);  // 0 and 960
    const Bytes b = Cat({0x83, 0x60, 0x91, 0x40, 0x40}, kEnd);                         // 480
    Data d;
    ASSERT_EQ(d.Read(File(1, {tempo, a, b})), 1);
    EXPECT_EQ(Positions(d), (std::vector<std::string>{"0.000 t2 000005C9", "0.000 t0 00403C90", "0.500 t2 40420F00",
                                                      "0.500 t1 00404091", "1.500 t0 00003C80"}));
    EXPECT_EQ(d.d.mpd_FileTracks, 3);
    EXPECT_EQ(d.d.mpd_TracksUsed, 3);
    EXPECT_EQ(d.d.mpd_Bpm, 60.0);
    uint16_t bits = 0;
    GetMidiChannelBits(d.d.mpd_Events, d.Count(), 1, &bits);
    EXPECT_EQ(bits, 0x2);
    GetMidiChannelBits(d.d.mpd_Events, d.Count(), -1, &bits);
    EXPECT_EQ(bits, 0x3) << "program changes are not counted";
}

TEST(SmfImport, EventsPastTheRecordsLimitAreCut) {
    // One tick a quarter of 16 s: 4095 ticks are 65,520 s (kept), one more 65,536 s (cut).
    const Bytes track = {0x00, 0xFF, 0x51, 0x03, 0xF4, 0x24, 0x00, 0x00, 0x90, 0x3C, 0x40,
                         0x9F, 0x7F, 0x90, 0x3D, 0x40, 0x01, 0x90, 0x3E, 0x40};
    Data d;
    ASSERT_EQ(d.Read(File(0, {Cat(track, kEnd)}, 1)), 1);
    EXPECT_EQ(d.report.mir_Cut, 1);
    ASSERT_EQ(d.Count(), 3);
    EXPECT_EQ(Pos(d.At(2)), "65520.000 t0 00403D90");
}

struct Exported {
    Bytes bytes;
    explicit Exported(const Data& d, double bpm = 120.0, int32_t division = 384) {
        std::string s;
        EXPECT_EQ(WriteMidiFileBytes(&d.d, bpm, division, &s), 1);
        bytes.assign(s.begin(), s.end());
    }
};

const Bytes kHead120 = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x7F, 0x08, 'K', 'o', 'r', 'a', 'v', 'a', 'n', 't'};

TEST(SmfExport, ExactBytes) {
    Data empty;
    EXPECT_EQ(Exported(empty, 0.0).bytes, File(0, {Cat(kHead120, kEnd)}, 384)) << "BPM 0 counts 120: 07 A1 20";

    Data d;
    d.Add(1500, 0x00403C90);  // 1 s 500 ms at 120 BPM, 384: tick 1152
    d.Add(1500, 0x00403E90);  // running status
    d.Add(1500, 0x40420F00);  // 60 BPM from here
    d.Add(2500, 0x00003C80);
    d.Add(2400, 0x00003E80);  // earlier than the one before: left out, logged
    d.Add(2600, 0x000001F0);  // a SysEx block that is missing: nothing, its delta kept
    d.Add(2700, 0x00003E80);
    const Bytes body = {0x89, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                        0x83, 0x00, 0x80, 0x3C, 0x00, 0x4D, 0x3E, 0x00};
    EXPECT_EQ(Exported(d).bytes, File(0, {Cat(Cat(kHead120, body), kEnd)}, 384));
}

// A file's events as "tick:status data...", the tracks merged by tick (the lower track first),
// tempo events of tracks after the first left out as the import leaves them; `skip` events of
// the merged list are dropped from its start.
std::vector<std::string> TickEvents(const Bytes& file, size_t skip = 0) {
    Reader r(file);
    std::vector<std::pair<int64_t, std::string>> all;
    for (int32_t t = 0; t < r.tracks; ++t) {
        int64_t tick = 0;
        for (const SmfEvent& e : r.All(t)) {
            tick += e.delta;
            if (e.status == 0 && t != 0) continue;
            char b[32];
            std::snprintf(b, sizeof b, "%02X %02X %02X %02X", e.status, e.data1, e.data2, e.data3);
            all.emplace_back(tick, b);
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (size_t i = skip; i < all.size(); ++i) out.push_back(std::to_string(all[i].first) + ":" + all[i].second);
    return out;
}

size_t UnsortedLines() {
    std::ifstream f(CrashLogPath(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(f)), {});
    size_t n = 0;
    for (size_t at = 0; (at = log.find("ExportMidi: exported array not sorted", at)) != std::string::npos; ++at) ++n;
    return n;
}

// Ticks of an export: a file's own tick where it still falls on the stored millisecond, else
// the first tick at or after it; an event in time order never lands before the one before,
// and only one out of time order and below the previous tick is left out, with a log line.
struct TickCase {
    const char* name;
    int32_t division;
    std::vector<std::array<int64_t, 3>> events;  // ms, file tick, message
    std::vector<std::string> written;            // after the export's own tempo event
    size_t logged;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class SmfExportTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(SmfExportTicks, Written) {
    const TickCase& c = GetParam();
    Data d;
    for (const auto& [ms, tick, message] : c.events) d.Add(ms, uint32_t(message), 0, uint32_t(tick));
    const size_t before = UnsortedLines();
    EXPECT_EQ(TickEvents(Exported(d, 120.0, c.division).bytes, 1), c.written);
    EXPECT_EQ(UnsortedLines() - before, c.logged);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmfExportTicks, ::testing::ValuesIn(std::vector<TickCase>{
    // 960 a quarter at 120 BPM: a tick is 0.52 ms, so the 1 ms kept at tick 3 begins at tick 2.
    {"AnEventAddedOnAKeptTicksMillisecond", 960,
     {{1, 3, 0x403C90}, {1, 0, 0x403E90}, {2, 4, 0x3C80}, {2, 1, 0x3E80}},
     {"3:90 3C 40 00", "3:90 3E 40 00", "4:80 3C 00 00", "4:80 3E 00 00"}, 0},
    {"OutOfOrderBelowThePreviousTickIsLeftOut", 384,
     {{10, 0, 0x403C90}, {5, 0, 0x403E90}, {20, 0, 0x3C80}},
     {"8:90 3C 40 00", "16:80 3C 00 00"}, 1},
    // 24 a quarter: one tick is 20.8 ms, so 5 ms after 10 ms lands on the same tick.
    {"OutOfOrderOnThePreviousTickIsWritten", 24,
     {{10, 0, 0x403C90}, {5, 0, 0x403E90}},
     {"1:90 3C 40 00", "1:90 3E 40 00"}, 0},
}), [](const auto& info) { return std::string(info.param.name); });

// Files read in and exported again: every event at the file's own tick with its bytes, and
// nothing logged.
struct RoundTripCase {
    const char* name;
    Bytes file;
};

std::vector<RoundTripCase> RoundTripCases() {
    // Format 0 at 96: program 0 by running status (a zero byte where a status could stand), then
    // 60 BPM from tick 48 and notes that only fall right with that tempo.
    const Bytes zero = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x05, 0x10, 0x00,
                        0x20, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x01, 0x90, 0x3C, 0x40, 0x01,
                        0x3E, 0x40, 0x05, 0x80, 0x3C, 0x00, 0x00, 0x3E, 0x00, 0x00, 0xB0, 0x00, 0x00};
    // Format 1 at 960 (half-millisecond ticks): 130 BPM, then 180 BPM from tick 480; two tracks
    // with notes on every tick, ties between them and several in one millisecond.
    const Bytes tempo = Cat({0x00, 0xFF, 0x51, 0x03, 0x07, 0x0A, 0xE2, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x05, 0x16, 0x15}, kEnd);
    Bytes a = {0x00, 0x90}, b = {0x00, 0x91};
    for (int i = 0; i < 300; ++i) {
        a.insert(a.end(), {uint8_t(i % 128), 0x40, 0x01});
        b.insert(b.end(), {uint8_t(i % 128), 0x40, uint8_t(i % 3)});
    }
    a.insert(a.end(), {0x00, 0x00});
    b.insert(b.end(), {0x00, 0x00});
    // A tempo event of two bytes reads as three with a zero last byte, and times what follows.
    const Bytes shortTempo = {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0x90, 0x3C, 0x40, 0x81, 0x00, 0xFF, 0x51,
                              0x02, 0x0B, 0x71, 0x03, 0x3E, 0x40, 0x07, 0x40, 0x40, 0x81, 0x00, 0x80, 0x3C, 0x00};
    return {
        {"RunningStatusZeroBeforeATempoChange", File(0, {Cat(zero, kEnd)}, 96)},
        {"DenseTracksAndOddTempi", File(1, {tempo, Cat(a, kEnd), Cat(b, kEnd)}, 960)},
        {"ShortTempoEvents", File(0, {Cat(shortTempo, kEnd)}, 480)},
    };
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SmfRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SmfRoundTrip, KeepsEveryTickAndByte) {
    const RoundTripCase& c = GetParam();
    Data d;
    ASSERT_EQ(d.Read(c.file), 1);
    const size_t before = UnsortedLines();
    const Exported ex(d, d.d.mpd_Bpm, d.d.mpd_Division);
    EXPECT_EQ(UnsortedLines(), before);
    const std::vector<std::string> file = TickEvents(c.file);
    EXPECT_EQ(TickEvents(ex.bytes, 1), file);
    // The export's own tempo is the file's first (at tick 0 in each), to the microsecond.
    EXPECT_EQ(TickEvents(ex.bytes).at(0), file.at(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, SmfRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// 960 a quarter: three notes at 120 BPM, 100 BPM from tick 3, then a note on every tick. The
// export's tempo (the file's first) runs from tick 0, so the ticks before it cannot stay; every
// event is still written, at a tick that reads back at its stored millisecond.
Bytes LateTempoFile() {
    Bytes t = {0x00, 0x90, 0x3C, 0x40, 0x01, 0x3E, 0x40, 0x01, 0x40, 0x40, 0x01, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0};
    for (int i = 0; i < 40; ++i) t.insert(t.end(), {uint8_t(i ? 0x01 : 0x00), uint8_t(0x90 | i % 2), uint8_t(i), 0x40});
    return File(0, {Cat(t, kEnd)}, 960);
}

TEST(SmfExport, AFileWhoseFirstTempoComesLateLosesNothing) {
    Data d;
    ASSERT_EQ(d.Read(LateTempoFile()), 1);
    ASSERT_EQ(d.d.mpd_Bpm, 100.0);
    const size_t before = UnsortedLines();
    const Exported ex(d, d.d.mpd_Bpm, d.d.mpd_Division);
    EXPECT_EQ(UnsortedLines(), before);
    Data again;
    ASSERT_EQ(again.Read(ex.bytes), 1);
    std::vector<std::string> want, got;
    for (int32_t i = 0; i < d.Count(); ++i) want.push_back(std::to_string(MidiEventMs(d.At(i))) + " " + std::to_string(d.At(i).mje_Message));
    for (int32_t i = 1; i < again.Count(); ++i) got.push_back(std::to_string(MidiEventMs(again.At(i))) + " " + std::to_string(again.At(i).mje_Message));
    EXPECT_EQ(got, want);
}

TEST(SmfImport, ATempoChangeAfterAZeroDataByteTimesTheEventsAfterIt) {
    Data d;
    ASSERT_EQ(d.Read(RoundTripCases()[0].file), 1);
    // Tick 49: 48 ticks at 120 BPM (250 ms) and one at 60 BPM (10.4 ms).
    ASSERT_GE(d.Count(), 5);
    EXPECT_EQ(Pos(d.At(4)), "0.260 t0 00403C90");
    EXPECT_EQ(d.d.mpd_Bpm, 120.0);
}

// --- against python3-mido ---

std::string Mido() { return std::string("/usr/bin/python3 ") + KOR_SMF_MIDO; }

bool HaveMido() { return kortest::Sh(Mido().substr(0, Mido().find(' ')) + " -c 'import mido'"); }

std::string TempFolder() {
    std::string templPath = kortest::TempTemplate("kor-smf-XXXXXX");
    char* templ = templPath.data();
    const char* made = mkdtemp(templ);
    if (!made) return "";
    kortest::RememberTempFolder(made);
    return made;
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct MidoLine {
    double ms;
    std::string what;  // hex bytes, or "meta ..."
};
std::vector<MidoLine> MidoDump(const std::string& path) {
    std::vector<MidoLine> out;
    std::istringstream in(kortest::Out(Mido() + " dump '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        if (sp == std::string::npos) continue;
        out.push_back({std::stod(line.substr(0, sp)), line.substr(sp + 1)});
    }
    return out;
}

// Our events as mido prints them: SysEx blocks joined, tempo events as metas.
std::vector<MidoLine> OurLines(const Data& d) {
    std::vector<MidoLine> out;
    for (int32_t i = 0; i < d.Count(); ++i) {
        const MidiJobEvent& e = d.At(i);
        const uint32_t m = e.mje_Message;
        const uint8_t status = uint8_t(m);
        const double ms = double(MidiEventMs(e));
        char hex[8];
        if (status == 0) {
            out.push_back({ms, "meta set_tempo " + std::to_string((m >> 8 & 0xFF) << 16 | (m >> 16 & 0xFF) << 8 | m >> 24)});
        } else if (status == 0xF0 || status == 0xF7) {
            const SysXEntry* x = FindSysXEntry(&d.d.mpd_SysXList, m >> 8);
            std::string s;
            for (uint32_t k = 0; x && k < x->sxe_Length; ++k) {
                std::snprintf(hex, sizeof hex, "%02X", x->sxe_Data[k]);
                s += hex;
            }
            if (x && x->sxe_Data[0] != 0xF0 && !out.empty()) out.back().what += s;
            else out.push_back({ms, s});
        } else {
            std::string s;
            for (int k = 0; k <= SmfDataBytes(status); ++k) {
                std::snprintf(hex, sizeof hex, "%02X", (m >> (8 * k)) & 0xFF);
                s += hex;
            }
            out.push_back({ms, s});
        }
    }
    return out;
}

// Every message mido reads, other metas aside, is ours with our time within `tolerance` ms of
// mido's (each kind of message in the same order).
void ExpectSameTimes(const std::vector<MidoLine>& mido, const std::vector<MidoLine>& ours, double below, double above,
                     const std::string& what) {
    std::map<std::string, std::vector<double>> a, b;
    size_t count = 0;
    for (const MidoLine& l : mido)
        if (l.what.rfind("meta", 0) != 0 || l.what.rfind("meta set_tempo", 0) == 0) a[l.what].push_back(l.ms), ++count;
    for (const MidoLine& l : ours) b[l.what].push_back(l.ms);
    ASSERT_EQ(ours.size(), count) << what;
    for (const auto& [key, times] : a) {
        ASSERT_EQ(b[key].size(), times.size()) << what << " " << key;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_GE(b[key][i], times[i] - below) << what << " " << key << " #" << i;
            EXPECT_LE(b[key][i], times[i] + above) << what << " " << key << " #" << i;
        }
    }
}

class SmfMido : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/setup-deps.sh)";
        dir_ = TempFolder();
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(kortest::Sh(Mido() + " make " + dir_));
    }
    std::string dir_;
};

TEST_F(SmfMido, FixturesImportWithinAMillisecondOfMidosTimesAndRoundTrip) {
    for (const char* name : {"format0.mid", "format1.mid"}) {
        const std::string path = dir_ + "/" + name;
        Data d;
        ASSERT_EQ(d.Read(ReadBytes(path)), 1) << name;
        const std::vector<MidoLine> mido = MidoDump(path);
        ASSERT_FALSE(mido.empty());
        // Stored milliseconds are truncated: at most 1 ms below mido's time, never above.
        ExpectSameTimes(mido, OurLines(d), 1.0 + 1e-6, 1e-6, name);

        // Our export read by mido: each event at its stored time within one tick.
        Exported ex(d, d.d.mpd_Bpm, d.d.mpd_Division);
        const std::string out = dir_ + "/out-" + name;
        WriteBytes(out, ex.bytes);
        // One tick at the slowest tempo.
        double tickMs = 60000.0 / (d.d.mpd_Division * d.d.mpd_Bpm);
        for (int32_t i = 0; i < d.Count(); ++i) {
            const uint32_t m = d.At(i).mje_Message;
            if ((m & 0xFF) == 0) tickMs = std::max(tickMs, double((m >> 8 & 0xFF) << 16 | (m >> 16 & 0xFF) << 8 | m >> 24) / 1000.0 / d.d.mpd_Division);
        }
        std::vector<MidoLine> ours = OurLines(d);
        ours.insert(ours.begin(), {0.0, "meta set_tempo " + std::to_string(int(60e6 / d.d.mpd_Bpm))});
        ExpectSameTimes(MidoDump(out), ours, tickMs + 1e-6, tickMs + 1e-6, std::string("export of ") + name);

        // Import, export, import: every event at the same milliseconds.
        // (The export's leading tempo event comes back as one more tempo event.)
        Data again;
        ASSERT_EQ(again.Read(ex.bytes), 1);
        auto messages = [](const Data& x) {
            std::vector<std::pair<int64_t, uint32_t>> out;
            for (int32_t i = 0; i < x.Count(); ++i)
                if (x.At(i).mje_Message & 0xFF) out.push_back({MidiEventMs(x.At(i)), x.At(i).mje_Message & 0xFFFF});
            return out;
        };
        const auto a = messages(again), b = messages(d);
        ASSERT_EQ(a.size(), b.size()) << name;
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << name << " event " << i << " of " << a.size();
    }
}

// Our export played by timidity (freepats): sound where the notes are, next to none between
// them. timidity leaves out leading silence, so the first note starts at 0.
TEST_F(SmfMido, AnExportSoundsAtItsNotesInTimidity) {
    if (!kortest::Sh("timidity --version") || !kortest::Sh("test -f /etc/timidity/freepats.cfg"))
        GTEST_SKIP() << "timidity or freepats is not installed (scripts/setup-deps.sh)";
    Data d;
    d.Add(0, 0x000000C0);
    d.Add(0, 0x00643C90);
    d.Add(400, 0x00003C80);
    d.Add(1400, 0x00644390);
    d.Add(1800, 0x00004380);
    Exported ex(d, 100.0, 384);
    const std::string mid = dir_ + "/notes.mid", wav = dir_ + "/notes.wav";
    WriteBytes(mid, ex.bytes);
    ASSERT_TRUE(kortest::Sh("timidity -c /etc/timidity/freepats.cfg -Ow -o '" + wav + "' '" + mid + "'"));
    auto rms = [&](const char* at, const char* length) {
        const std::string out = kortest::Out("sox '" + wav + "' -n trim " + at + " " + length + " stat");
        const size_t p = out.find("RMS     amplitude:");
        return p == std::string::npos ? -1.0 : std::stod(out.substr(p + 18));
    };
    const double first = rms("0.05", "0.3"), gap = rms("0.9", "0.4"), second = rms("1.45", "0.3");
    EXPECT_GT(first, 5 * gap) << first << " / " << gap;
    EXPECT_GT(second, 5 * gap) << second << " / " << gap;
}

}  // namespace
