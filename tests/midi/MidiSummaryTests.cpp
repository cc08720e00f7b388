// The summary of a Standard MIDI File: tracks, notes, first tempo and length through tempo
// changes; damaged files are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/MidiSummary.h"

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
Bytes File(int format, const std::vector<Bytes>& tracks, uint16_t division = 480) {
    Bytes h;
    Be(&h, uint32_t(format), 2);
    Be(&h, uint32_t(tracks.size()), 2);
    Be(&h, division, 2);
    Bytes f = Chunk("MThd", h);
    for (const Bytes& t : tracks) {
        const Bytes c = Chunk("MTrk", t);
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}

// Track 0: 120 BPM, after two beats 60 BPM, end after four beats in all (1 s + 2 s).
const Bytes kTempoTrack = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,          // 500000 us
                           0x87, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,    // +960: 1000000 us
                           0x87, 0x40, 0xFF, 0x2F, 0x00};                     // +960: end
// Track 1: three notes (one note-on with velocity 0 is a note-off), running status.
const Bytes kNoteTrack = {0x00, 0x90, 60, 100, 0x10, 62, 90, 0x10, 60, 0, 0x00, 0xC0, 5, 0x10, 0x90, 64, 1,
                          0x00, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00};

TEST(MidiSummary, TracksNotesTempoAndLength) {
    const Bytes f = File(1, {kTempoTrack, kNoteTrack});
    MidiFileSummary s{};
    ASSERT_EQ(ReadMidiSummaryFromBytes(f.data(), f.size(), &s), 1);
    EXPECT_EQ(s.ms_Format, 1);
    EXPECT_EQ(s.ms_Tracks, 2);
    EXPECT_EQ(s.ms_Notes, 3);
    EXPECT_DOUBLE_EQ(s.ms_Tempo, 120.0);
    EXPECT_EQ(s.ms_LengthMs, 3000);

    const Bytes plain = File(0, {kNoteTrack});
    ASSERT_EQ(ReadMidiSummaryFromBytes(plain.data(), plain.size(), &s), 1);
    EXPECT_DOUBLE_EQ(s.ms_Tempo, 120.0);  // none given
    EXPECT_EQ(s.ms_LengthMs, 50);         // 48 ticks at 480 per beat of 500 ms
}

TEST(MidiSummary, DamagedFilesAreRefused) {
    const Bytes good = File(1, {kTempoTrack, kNoteTrack});
    std::vector<Bytes> bad;
    bad.push_back(Bytes(good.begin(), good.begin() + 10));      // header cut
    bad.push_back(Bytes(good.begin(), good.end() - 3));          // last track shorter than it says
    bad.push_back(File(3, {kNoteTrack}));                         // no such format
    bad.push_back(File(0, {kNoteTrack}, 0));                      // no division
    bad.push_back(File(0, {}));                                   // no tracks
    bad.push_back(File(0, {{0x00, 60, 100}}));                    // running status before any status
    bad.push_back(File(0, {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));    // delta of more than four bytes
    Bytes text = {'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0};
    bad.push_back(text);
    for (size_t i = 0; i < bad.size(); ++i) {
        MidiFileSummary s{};
        EXPECT_EQ(ReadMidiSummaryFromBytes(bad[i].data(), bad[i].size(), &s), 0) << i;
    }
    MidiFileSummary s{};
    EXPECT_EQ(ReadMidiFileSummary("/nonexistent/file.mid", &s), 0);
}

}  // namespace
