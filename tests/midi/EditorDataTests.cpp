// The MIDI editor's quantise rule and its note index over an event buffer: loading notes,
// filters and selection, snapping, moves that pass other notes, and the write-back of changed
// notes into the object's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Digest.h"
#include "fuzz/MidiEditOps.h"
#include "core/Memory.h"
#include "midi/EditorData.h"
#include "midi/MidiBuffer.h"
#include "midi/MidiEventNames.h"
#include "midi/MidiProject.h"
#include "midi/MidiQuantize.h"
#include "midi/SysXList.h"

namespace {

TEST(MidiQuantize, RuleTable) {
    const MidiMeter meter{1000, 480, 4};
    struct Row {
        const char* what;
        int32_t tick, divisor;
        QuantizeParams p;
        int32_t expect;
    } rows[] = {
        {"16: to the line below", 130, 4, {1, 0.5f, 1, 0, 0}, 120},
        {"16: 170 below", 170, 4, {1, 0.5f, 1, 0, 0}, 120},
        {"16: midway goes up", 180, 4, {1, 0.5f, 1, 0, 0}, 240},
        {"16: 190 up", 190, 4, {1, 0.5f, 1, 0, 0}, 240},
        {"window 0.5 captures 30 ticks", 150, 4, {1, 0.5f, 0.5f, 0, 0}, 120},
        {"window 0.5 leaves 40 ticks", 160, 4, {1, 0.5f, 0.5f, 0, 0}, 160},
        {"strength 0.5", 130, 4, {0.5f, 0.5f, 1, 0, 0}, 125},
        {"swing 0.75 moves odd lines", 350, 2, {1, 0.75f, 1, 0, 0}, 360},
        {"swing 0.75 keeps even lines", 470, 2, {1, 0.75f, 1, 0, 0}, 480},
        {"8T: lines every 160", 170, 2, {1, 0.5f, 1, 0, 3}, 160},
        {"8T ignores swing", 330, 2, {1, 0.9f, 1, 0, 3}, 320},
        {"offset 1 shifts half a step", 70, 4, {1, 0.5f, 1, 1, 0}, 60},
        {"offset 1: 175 to 180", 175, 4, {1, 0.5f, 1, 1, 0}, 180},
        {"before zero", -50, 4, {1, 0.5f, 1, 0, 0}, 0},
        {"divisor 0 leaves it", 131, 0, {1, 0.5f, 1, 0, 0}, 131},
    };
    for (const Row& r : rows) EXPECT_EQ(QuantizeTick(r.tick, r.divisor, &r.p, &meter), r.expect) << r.what;
    QuantizeParams p;
    ResetQuantizeParams(&p);
    EXPECT_EQ(QuantizeTick(130, 4, nullptr, &meter), 130);
    EXPECT_EQ(QuantizeTick(130, 4, &p, nullptr), 130);
    EXPECT_FLOAT_EQ(GetGridStep(2, &p, &meter), 240.0f);
    p.qp_Tuplet = 3;
    EXPECT_FLOAT_EQ(GetGridStep(2, &p, &meter), 160.0f);
    EXPECT_STREQ(kQuantizeTable[7].qr_Label, "8T");
    EXPECT_EQ(kQuantizeTable[7].qr_Divisor, 2);
    EXPECT_EQ(kQuantizeTable[7].qr_Tuplet, 3);
}

MidiJobEvent Ev(int64_t ms, uint8_t status, uint8_t d1, uint8_t d2 = 100, uint16_t track = 0) {
    return {{uint16_t(ms / 1000), 0, uint16_t(ms % 1000), track},
            uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16, 0};
}

// An object, its buffer (1 tick = 1 ms, 480 ticks a quarter) and the editor data over it.
struct Editor {
    MidiProjectData d{};
    CMidiBuffer buffer;
    QuantizeParams params;
    CEditorData data;
    explicit Editor(const std::vector<MidiJobEvent>& events, int32_t offset = 0) {
        InitProjectSysXList(&d.mpd_SysXList);
        d.mpd_EventBytes = int32_t(events.size() * 16);
        d.mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(d.mpd_EventBytes, kMidiEventMemType));
        std::memcpy(d.mpd_Events, events.data(), events.size() * 16);
        ResetQuantizeParams(&params);
        const MidiMeter meter{1000, 480, 4};
        buffer.Load(&d.mpd_Events, &d.mpd_EventBytes, &meter, 1000.0, offset, 1.0);
        data.Attach(&buffer, &params);
        data.SetDivisors(4, 4);
        data.Reload();
    }
    ~Editor() {
        buffer.RemoveListener(&data);
        ClearMidiData(&d);
    }
    // The object's notes as (start, end, note, channel, track), from the stored events.
    std::vector<std::vector<int>> StoredNotes() {
        std::vector<std::vector<int>> out;
        for (int32_t i = 0; i < d.mpd_EventBytes / 16; ++i) {
            const MidiJobEvent& e = d.mpd_Events[i];
            if ((e.mje_Message & 0xF0) != 0x90) continue;
            // The object's array holds file ticks, not pairs: the pair comes from the buffer,
            // whose order the array shares.
            const int32_t j = buffer.FindPartner(i);
            if (j > i && j < d.mpd_EventBytes / 16 && (d.mpd_Events[j].mje_Message & 0xF0) == 0x80)
                out.push_back({int(MidiEventMs(e)), int(MidiEventMs(d.mpd_Events[j])), int(e.mje_Message >> 8 & 0xFF),
                               int(e.mje_Message & 0x0F), int(e.mje_Position.mep_Reserved & 0xFF)});
        }
        return out;
    }
};

TEST(EditorData, LoadsNotesAndFindsThem) {
    Editor ed({Ev(0, 0x90, 60), Ev(0, 0x92, 62, 90, 1), Ev(240, 0x80, 60, 30), Ev(480, 0x80, 62 | 0, 0, 1),
               Ev(500, 0x90, 60), Ev(700, 0x82, 62, 0, 1)});
    // The last note-on has its note-off added by the buffer; the stray note-off (wrong channel)
    // stays an event only.
    ASSERT_EQ(ed.data.Notes(60).size(), 2u);
    ASSERT_EQ(ed.data.Notes(62).size(), 1u);
    const MidiNote* c = ed.data.Notes(60)[0];
    EXPECT_EQ(c->mn_Start, 0);
    EXPECT_EQ(c->mn_End, 240);
    EXPECT_EQ(c->mn_OffVelocity, 30);
    const MidiNote* d = ed.data.Notes(62)[0];
    EXPECT_EQ(d->mn_Channel, 2);
    EXPECT_EQ(d->mn_Track, 1);
    EXPECT_EQ(d->mn_End, 700);
    EXPECT_EQ(ed.data.FindNoteAt(240, 60, false), c);
    EXPECT_EQ(ed.data.FindNoteAt(241, 60, false), nullptr);
    EXPECT_EQ(ed.data.FindNoteAt(10, 255, false), nullptr);
    ed.data.SetFilters(0, 255);
    EXPECT_EQ(ed.data.FindNoteAt(100, 62, true), nullptr);
    EXPECT_EQ(ed.data.FindNoteAt(100, 62, false), d);
    EXPECT_EQ(ed.data.FindNoteInRange(240, 500, 60, false), nullptr);
    EXPECT_TRUE(ed.data.HasNoteIn(600, 10, 60, 3, 2, 1));
    EXPECT_FALSE(ed.data.HasNoteIn(600, 10, 60, 3, 5, -1));
    EXPECT_FALSE(ed.data.HasNoteIn(710, 10, 60, 3, -1, -1));
}

// A take whose offset puts notes before 0: each load mends their times (a note wholly before 0
// lasts 23 ticks from 0, one that ends after 0 starts 23 ticks before its end), and the others
// and the events stay as they are.
TEST(EditorData, ALoadMendsNotesBeforeZero) {
    Editor ed({Ev(100, 0x90, 60), Ev(300, 0x80, 60), Ev(800, 0x90, 61), Ev(1200, 0x80, 61), Ev(1500, 0x90, 62),
               Ev(1700, 0x80, 62)},
              -1000);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::vector<int>> times;
        for (int k = 60; k <= 62; ++k)
            for (const MidiNote* n : ed.data.Notes(k)) times.push_back({k, n->mn_Start, n->mn_End});
        EXPECT_EQ(times, (std::vector<std::vector<int>>{{60, 0, 23}, {61, 177, 200}, {62, 500, 700}})) << pass;
        EXPECT_EQ(ed.StoredNotes(), (std::vector<std::vector<int>>{{100, 300, 60, 0, 0}, {800, 1200, 61, 0, 0},
                                                                   {1500, 1700, 62, 0, 0}}));
        ed.data.Reload();
    }
}

TEST(EditorData, SelectionHonoursTheFilters) {
    Editor ed({Ev(0, 0x90, 60), Ev(100, 0x80, 60), Ev(200, 0x91, 60), Ev(300, 0x81, 60), Ev(400, 0x90, 60, 100, 1),
               Ev(500, 0x80, 60, 0, 1), Ev(600, 0x90, 60), Ev(700, 0x80, 60)});
    ed.data.SetFilters(0, 0);
    ed.data.SelectRange(50, 650, 60);
    ASSERT_EQ(ed.data.Selection().size(), 2u);  // the notes at 0 and 600
    EXPECT_TRUE(ed.buffer.IsSelected(0));
    EXPECT_TRUE(ed.buffer.IsSelected(7));
    EXPECT_FALSE(ed.buffer.IsSelected(2));
    ed.data.SetFilters(255, 255);
    ed.data.SelectRange(0, 1000, 60);
    EXPECT_EQ(ed.data.Selection().size(), 4u);
    ed.data.SetFilters(1, 255);
    ed.data.DeselectOutside(0, 127, 0, 1000);
    ASSERT_EQ(ed.data.Selection().size(), 1u);
    EXPECT_EQ(ed.data.Selection()[0]->mn_Start, 400);
    EXPECT_EQ(ed.data.LowestSelectedNote(), 60);
    EXPECT_TRUE(ed.data.ClearSelection(true));
    EXPECT_EQ(ed.data.HighestSelectedNote(), 255);
    EXPECT_FALSE(ed.buffer.IsSelected(4));
}

TEST(EditorData, DragPassesNotesAndWritesBack) {
    Editor ed({Ev(0, 0x90, 60), Ev(120, 0x80, 60), Ev(480, 0x90, 60), Ev(600, 0x80, 60), Ev(960, 0x90, 60),
               Ev(1080, 0x80, 60)});
    ed.data.SelectNote(ed.data.Notes(60)[0]);
    ed.data.BeginNoteEdit(60, 60);
    // A drag: calls with a growing delta are not cumulative; snapping to 120 ticks.
    ed.data.ShiftSelection(500);
    ed.data.ShiftSelection(1090);
    const auto& list = ed.data.Notes(60);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->mn_Start, 480);
    EXPECT_EQ(list[1]->mn_Start, 960);
    EXPECT_EQ(list[2]->mn_Start, 1080);  // passed two notes, back in start order
    ed.data.EndNoteEdit();
    EXPECT_EQ(ed.StoredNotes(), (std::vector<std::vector<int>>{{480, 600, 60, 0, 0}, {960, 1080, 60, 0, 0},
                                                              {1080, 1200, 60, 0, 0}}));
    ASSERT_EQ(ed.data.Selection().size(), 1u);
    EXPECT_EQ(ed.data.Selection()[0]->mn_Start, 1080);

    // A drawn note of zero length gets one length step; a copy and a transposition.
    ed.data.ClearSelection(true);
    ed.data.BeginNoteEdit(60, 64);
    MidiNote* n = ed.data.CreateNote(250, 250, 64, 3, 70, 20, 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->mn_Start, 240);
    EXPECT_EQ(n->mn_End, 360);
    ed.data.EndNoteEdit();
    ed.data.SelectNote(ed.data.Notes(64)[0]);
    ed.data.BeginNoteEdit(60, 64);
    ed.data.DuplicateSelection();
    ed.data.TransposeSelection(-2);
    ed.data.EndNoteEdit();
    EXPECT_EQ(ed.StoredNotes(), (std::vector<std::vector<int>>{{240, 360, 62, 3, 2}, {240, 360, 64, 3, 2},
                                                              {480, 600, 60, 0, 0}, {960, 1080, 60, 0, 0},
                                                              {1080, 1200, 60, 0, 0}}));
}

// A note's fields changed on its own and written back reach both its events, each field alone:
// the object's array holds them after the commit.
TEST(EditorData, EachFieldOfANoteIsWrittenBack) {
    struct Row {
        const char* what;
        void (*change)(MidiNote&);
        std::vector<std::vector<int>> stored;  // (start, end, note, channel, track)
        int onVelocity, offVelocity;
    } rows[] = {
        {"track", [](MidiNote& n) { n.mn_Track = 3; }, {{480, 600, 60, 0, 3}}, 100, 40},
        {"channel", [](MidiNote& n) { n.mn_Channel = 5; }, {{480, 600, 60, 5, 0}}, 100, 40},
        {"note", [](MidiNote& n) { n.mn_Note = 64; }, {{480, 600, 64, 0, 0}}, 100, 40},
        {"start", [](MidiNote& n) { n.mn_Start = 360; }, {{360, 600, 60, 0, 0}}, 100, 40},
        {"end", [](MidiNote& n) { n.mn_End = 720; }, {{480, 720, 60, 0, 0}}, 100, 40},
        {"note-on velocity", [](MidiNote& n) { n.mn_OnVelocity = 7; }, {{480, 600, 60, 0, 0}}, 7, 40},
        {"note-off velocity", [](MidiNote& n) { n.mn_OffVelocity = 9; }, {{480, 600, 60, 0, 0}}, 100, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Editor ed({Ev(480, 0x90, 60, 100), Ev(600, 0x80, 60, 40), Ev(900, 0xB0, 7, 90)});
        ASSERT_EQ(ed.data.Notes(60).size(), 1u);
        r.change(*ed.data.Notes(60)[0]);
        ed.data.BeginNoteEdit(0, 127);
        ed.data.EndNoteEdit();
        EXPECT_EQ(ed.StoredNotes(), r.stored);
        ASSERT_EQ(ed.d.mpd_EventBytes, 3 * 16);
        EXPECT_EQ(int(ed.d.mpd_Events[0].mje_Message >> 16 & 0xFF), r.onVelocity);
        EXPECT_EQ(int(ed.d.mpd_Events[1].mje_Message >> 16 & 0xFF), r.offVelocity);
    }
}

// The editor keeps its notes and working tables from one reload to the next: after every edit
// its notes, lists and selection are those a new editor reads from the same buffer. Takes of
// nested notes on a few keys, with deletions, so that a pair number's notes change places.
TEST(EditorData, EveryReloadReadsAsAFreshEditor) {
    kortest::XorShift64 next(0x2545F4914F6CDD1Dull);
    const auto fields = [](const MidiNote& n) {
        return std::vector<int32_t>{n.mn_On, n.mn_Off, int32_t(n.mn_Flags), n.mn_Start, n.mn_End, n.mn_Note,
                                    n.mn_OnVelocity, n.mn_OffVelocity, n.mn_Track, n.mn_Channel};
    };
    int32_t compared = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<MidiJobEvent> events(size_t(8 + next() % 120));
        for (MidiJobEvent& e : events) {
            const uint64_t r = next();
            e = Ev(int64_t((r >> 8) % 4000), uint8_t((r % 3 ? 0x90 : 0x80) | (r >> 4) % 2), uint8_t(60 + (r >> 24) % 3),
                   uint8_t((r >> 32) % 4 * 40), uint16_t((r >> 40) % 2 | ((r >> 44) % 4 == 0 ? kMidiEvSelected : 0)));
        }
        Editor ed(events, int32_t(next() % 3) * 10);
        // Notices reach the editor first. After a commit's it has reloaded; a selection notice
        // after that rebuilds the selection in list order.
        struct Commits : CMidiBufListener {
            int32_t count = 0;
            bool selectedSince = false;
            void EventsChanged(int32_t, int32_t) override { ++count, selectedSince = false; }
            void SelectionChanged(int32_t, int32_t) override { selectedSince = true; }
        } commits;
        ed.buffer.AddListener(&commits);
        // Without a commit since the last reload, a selection notice or a move that left the
        // events as they were may order a list or the selection otherwise: then as sets.
        const auto sorted = [&fields](std::vector<MidiNote*> notes, bool inOrder) {
            std::vector<std::vector<int32_t>> out;
            for (const MidiNote* n : notes) out.push_back(fields(*n));
            if (!inOrder) std::sort(out.begin(), out.end());
            return out;
        };
        int32_t seen = 0;
        const auto same = [&](int step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            QuantizeParams params;
            ResetQuantizeParams(&params);
            CEditorData fresh;
            fresh.Attach(&ed.buffer, &params);
            fresh.Reload();
            const bool reloaded = step < 0 || commits.count != seen;
            seen = commits.count;
            for (int32_t k = 0; k < 128; ++k)
                ASSERT_EQ(sorted(ed.data.Notes(k), reloaded), sorted(fresh.Notes(k), reloaded)) << "list " << k;
            const bool loadOrder = reloaded && !commits.selectedSince;
            ASSERT_EQ(sorted(ed.data.Selection(), loadOrder), sorted(fresh.Selection(), loadOrder));
            compared += reloaded;
        };
        same(-1);
        for (int step = 0; step < 30 && !testing::Test::HasFatalFailure(); ++step) {
            const uint64_t r = next();
            CMidiBuffer& b = ed.buffer;
            const int32_t i = b.Count() ? int32_t((r >> 8) % uint32_t(b.Count())) : 0;
            const int32_t v = int32_t((r >> 20) % 4000);
            switch (r % 6) {
            case 0:
            case 1: {
                // A few deletions at once: every later pair moves.
                b.BeginEdit();
                for (int32_t k = 0; k < 1 + int32_t((r >> 40) % 3); ++k) b.DeleteEvent((i + 7 * k) % std::max(1, b.Count()));
                b.EndEdit();
                break;
            }
            case 2:
                b.BeginEdit();
                b.SetTime(i, v);
                b.EndEdit();
                break;
            case 3:
                ed.data.BeginNoteEdit(0, 127);
                ed.data.CreateNote(v, v + int32_t((r >> 40) % 900), uint8_t(60 + (r >> 50) % 3), 0, 100, 64, 0);
                ed.data.EndNoteEdit();
                break;
            case 4:
                ed.data.SelectRange(0, v, int32_t(60 + (r >> 40) % 3));
                ed.data.BeginNoteEdit(0, 127);
                ed.data.ShiftSelection(int32_t((r >> 44) % 1000) - 500);
                ed.data.EndNoteEdit();
                break;
            default:
                b.BeginEdit();
                b.SetStatus(i, uint8_t((r >> 40) % 2 ? 0x90 : 0x80));
                b.SetData2(i, uint8_t((r >> 44) % 3 * 50));
                b.EndEdit();
                break;
            }
            same(step);
        }
        ed.buffer.RemoveListener(&commits);
    }
    EXPECT_GT(compared, 1000);
}

// The edit window keeps one buffer and its grid one editor for every take it opens (as does
// the fuzz entry point): reused so, with the current event, divisors and quantise settings put
// back as new ones have them, they must give what a new buffer and editor give. Random takes
// (notes on a few keys, stray words and marks) and the fuzz entry point's edits; after the load
// and every edit the buffer's events, the object's array, the current event, every note list
// and the selection are compared.
TEST(EditorData, ABufferAndEditorKeptForEveryTakeGiveWhatNewOnesGive) {
    kortest::XorShift64 next(0x9E3779B97F4A7C15ull);
    const MidiMeter meter{1000, 480, 4};
    // The state after a step, as numbers.
    const auto state = [](const CMidiBuffer& b, const MidiProjectData& d, const CEditorData& ed, std::vector<int64_t>& out) {
        out.push_back(b.Count());
        out.push_back(b.GetCurrentEvent());
        out.push_back(b.GetContentEnd());
        for (int32_t i = 0; i < b.Count(); ++i) {
            uint64_t w[2];
            std::memcpy(w, &b.Events()[i], 16);
            out.push_back(int64_t(w[0])), out.push_back(int64_t(w[1]));
        }
        out.push_back(d.mpd_EventBytes);
        for (int32_t i = 0; d.mpd_Events && i < d.mpd_EventBytes / 16; ++i) {
            uint64_t w[2];
            std::memcpy(w, &d.mpd_Events[i], 16);
            out.push_back(int64_t(w[0])), out.push_back(int64_t(w[1]));
        }
        const auto note = [&out](const MidiNote* n) {
            for (int64_t v : {int64_t(n->mn_On), int64_t(n->mn_Off), int64_t(n->mn_Flags), int64_t(n->mn_Start),
                              int64_t(n->mn_End), int64_t(n->mn_Note), int64_t(n->mn_OnVelocity),
                              int64_t(n->mn_OffVelocity), int64_t(n->mn_Track), int64_t(n->mn_Channel)})
                out.push_back(v);
        };
        for (int32_t k = 0; k < 128; ++k) {
            out.push_back(int64_t(ed.Notes(k).size()));
            for (const MidiNote* n : ed.Notes(k)) note(n);
        }
        out.push_back(int64_t(ed.Selection().size()));
        for (const MidiNote* n : ed.Selection()) note(n);
        out.push_back(ed.StartDivisor());
        out.push_back(ed.LengthDivisor());
    };
    // One take loaded into b and edited through notes, as the fuzz entry point does.
    const auto drive = [&](const std::vector<MidiJobEvent>& take, const std::vector<uint8_t>& ops, int32_t offset,
                           CMidiBuffer& b, CEditorData& notes, QuantizeParams& params) {
        std::vector<int64_t> out;
        MidiProjectData d{};
        InitProjectSysXList(&d.mpd_SysXList);
        d.mpd_EventBytes = int32_t(take.size() * 16);
        if (!take.empty()) {
            d.mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(d.mpd_EventBytes, kMidiEventMemType));
            std::memcpy(d.mpd_Events, take.data(), take.size() * 16);
        }
        if (b.Load(&d.mpd_Events, &d.mpd_EventBytes, &meter, 1000.0, offset, 1.0)) {
            notes.Attach(&b, &params);
            notes.Reload();
            state(b, d, notes, out);
            for (size_t k = 0; k + 4 <= ops.size(); k += 4) {
                ApplyMidiEditOp(b, notes, ops.data() + k);
                state(b, d, notes, out);
            }
            b.RemoveListener(&notes);
        }
        // The next take is loaded into the buffer as it is, as the edit window does.
        ClearMidiData(&d);
        return out;
    };
    CMidiBuffer keptBuffer;
    CEditorData keptNotes;
    QuantizeParams keptParams;
    const int32_t startDivisor = keptNotes.StartDivisor(), lengthDivisor = keptNotes.LengthDivisor();
    int32_t steps = 0;
    for (int round = 0; round < 400 && !testing::Test::HasFailure(); ++round) {
        // Now and then a long take: more than a short one's block holds, then short ones in
        // the long one's block.
        std::vector<MidiJobEvent> take(size_t(round % 40 == 39 ? 300 + next() % 500 : next() % 48));
        for (MidiJobEvent& e : take) {
            const uint64_t r = next();
            const uint8_t kinds[] = {0x90, 0x90, 0x80, 0x80, 0xB0, 0x90};
            const uint8_t status = uint8_t(kinds[r % 6] | (r >> 4) % 2);
            e = Ev(int64_t((r >> 8) % 3000), status, uint8_t(60 + (r >> 24) % 4), uint8_t((r >> 32) % 4 * 40),
                   uint16_t((r >> 40) % 2 | ((r >> 42) % 3 == 0 ? kMidiEvSelected : 0) |
                            ((r >> 45) % 16 == 0 ? kMidiEvCurrent : 0)));
            // Now and then a word: a file tick, or what looks like a pair number.
            if ((r >> 50) % 4 == 0) e.mje_Reserved = uint32_t((r >> 52) % 6);
        }
        std::vector<uint8_t> ops(size_t(next() % 25) * 4);
        for (uint8_t& o : ops) o = uint8_t(next());
        // Ops on the keys the take holds: a note number from 60 up, an event index in range.
        for (size_t k = 0; k < ops.size(); k += 4)
            if (ops[k] % 8 == 4 || ops[k] % 8 == 5) ops[k + 1] = uint8_t((ops[k + 1] & 0x80) | (60 + ops[k + 1] % 4));
        const int32_t offset = int32_t(next() % 3) * 10;
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<int64_t> fresh;
        {
            CMidiBuffer b;
            CEditorData notes;
            // The settings here keep the divisors the last editor closed with; the fuzz entry
            // point has none, so a new editor there starts with the built-in ones every time.
            notes.SetDivisors(startDivisor, lengthDivisor);
            QuantizeParams params;
            ResetQuantizeParams(&params);
            fresh = drive(take, ops, offset, b, notes, params);
        }
        ResetQuantizeParams(&keptParams);
        keptNotes.SetDivisors(startDivisor, lengthDivisor);
        keptBuffer.SetCurrentEvent(-1);
        const std::vector<int64_t> kept = drive(take, ops, offset, keptBuffer, keptNotes, keptParams);
        for (size_t k = 0; k < std::min(kept.size(), fresh.size()); ++k) ASSERT_EQ(kept[k], fresh[k]) << "at " << k;
        ASSERT_EQ(kept.size(), fresh.size());
        steps += int32_t(ops.size() / 4);
    }
    EXPECT_GT(steps, 3000);
}

// An event's role in a note load and in a pairing, worked out without a test, against the
// tests they replaced (kept here): every status, note number and velocity, with words of none,
// one and the top number, and the message's unused top byte set or not.
TEST(EditorData, EveryEventsRoleIsAsTheTestsSaid) {
    const auto noteOn = [](uint32_t m) { return (m & 0xF0) == 0x90 && uint8_t(m >> 16) > 0; };
    const auto loads = [&](uint32_t message, uint32_t id) -> uint32_t {
        if (id == 0 || (message & 0xE0) != 0x80) return 0;
        if (noteOn(message)) return uint8_t(message >> 8) > 127 ? 3 : 1;
        return 2;
    };
    const auto pairs = [&](uint32_t message, uint32_t id) -> uint32_t {
        if ((message & 0xE0) != 0x80) return 0;
        if (id != 0) return 3;
        return noteOn(message) ? 1 : 2;
    };
    uint64_t wrong = 0, loadCounts[4] = {}, pairCounts[4] = {};
    for (uint32_t low = 0; low < (1u << 24); ++low)
        for (uint32_t id : {0u, 1u, 0xFFFFFFFFu}) {
            const uint32_t message = low | (low & 1 ? 0xA5000000u : 0u);
            const uint32_t load = loads(message, id), pair = pairs(message, id);
            wrong += EditorLoadsAs(message, id) != load;
            wrong += MidiPairRole(message, id) != pair;
            ++loadCounts[load];
            ++pairCounts[pair];
        }
    EXPECT_EQ(wrong, 0u);
    // Each role was met many times.
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(loadCounts[k], 1000000u);
        EXPECT_GT(pairCounts[k], 1000000u);
    }
}

// Every loaded note is a note-on of the buffer with the partner the buffer's own search finds,
// each note-on once: over takes of overlapping notes, where each edit replaces a note by a new
// one, so that the pair numbers grow far past the load table's size and meet in it (its probes
// pass used slots).
TEST(EditorData, EveryNoteIsTheBuffersPair) {
    kortest::XorShift64 next(0x9E3779B97F4A7C15ull);
    const auto expectPairs = [](Editor& ed, int round, int edit) {
        size_t loaded = 0, ons = 0;
        for (int32_t i = 0; i < ed.buffer.Count(); ++i)
            ons += (ed.buffer.GetStatus(i) & 0xF0) == 0x90 && ed.buffer.GetData2(i) > 0;
        std::vector<int> seen(size_t(ed.buffer.Count()), 0);
        for (int key = 0; key < 128; ++key)
            for (const MidiNote* n : ed.data.Notes(key)) {
                ++loaded;
                ASSERT_GE(n->mn_On, 0);
                ASSERT_LT(n->mn_On, ed.buffer.Count());
                ASSERT_EQ(++seen[size_t(n->mn_On)], 1);
                ASSERT_EQ(n->mn_Off, ed.buffer.FindPartner(n->mn_On)) << "round " << round << ", edit " << edit;
                ASSERT_EQ(n->mn_End, ed.buffer.GetTime(n->mn_Off));
            }
        ASSERT_EQ(loaded, ons);
    };
    for (int round = 0; round < 8 && !testing::Test::HasFatalFailure(); ++round) {
        std::vector<MidiJobEvent> events;
        const auto note = [&next](std::vector<MidiJobEvent>& to) {
            const uint64_t r = next();
            const int64_t at = int64_t(r % 5000);
            const uint8_t key = uint8_t(60 + (r >> 20) % 4), channel = uint8_t((r >> 24) % 2);
            to.push_back(Ev(at, uint8_t(0x90 | channel), key, uint8_t(1 + (r >> 28) % 127)));
            to.push_back(Ev(at + 1 + int64_t((r >> 36) % 900), uint8_t(0x80 | channel), key, 0));
        };
        for (int k = 0; k < 8 + round * 6; ++k) note(events);
        Editor ed(events);
        expectPairs(ed, round, -1);
        for (int edit = 0; edit < 300 && !testing::Test::HasFatalFailure(); ++edit) {
            // A note-on and its partner go, a new pair comes: a new number each time.
            int32_t on = int32_t(next() % uint64_t(ed.buffer.Count()));
            while (ed.buffer.FindPartner(on) <= on) on = (on + 1) % ed.buffer.Count();
            std::vector<MidiJobEvent> fresh;
            note(fresh);
            ed.buffer.BeginEdit();
            ed.buffer.DeleteEvent(on);
            ed.buffer.DeleteEvent(ed.buffer.FindPartner(on));
            for (const MidiJobEvent& e : fresh) {
                const int32_t at = ed.buffer.InsertEvent(int32_t(MidiEventMs(e)), 0);
                ed.buffer.SetStatus(at, uint8_t(e.mje_Message));
                ed.buffer.SetData1(at, uint8_t(e.mje_Message >> 8));
                ed.buffer.SetData2(at, uint8_t(e.mje_Message >> 16));
            }
            ed.buffer.EndEdit();
            expectPairs(ed, round, edit);
        }
    }
}

TEST(EditorData, QuantizeAndSnapEdges) {
    Editor ed({Ev(130, 0x90, 60), Ev(300, 0x80, 60), Ev(1000, 0x90, 61), Ev(1100, 0x80, 61)}, 100);
    // Divisors 0: nothing moves.
    ed.data.SetDivisors(0, 0);
    ed.data.QuantizeSelection();
    EXPECT_EQ(ed.data.Notes(60)[0]->mn_Start, 230);
    ed.data.SetDivisors(4, 4);
    ed.data.SetSnapActive(false);
    ed.data.QuantizeSelection();  // forces snapping for its run
    EXPECT_EQ(ed.StoredNotes(), (std::vector<std::vector<int>>{{140, 260, 60, 0, 0}, {980, 1100, 61, 0, 0}}));
    // A note snapped before the object's start begins at the start and keeps its length.
    ed.data.SetSnapActive(true);
    MidiJobEvent on{}, off{};
    EXPECT_FALSE(ed.data.GetCurrentNoteEvents(&on, &off));
    MidiNote* n = ed.data.CreateNote(20, 300, 70, 0, 100, 64, 0);
    EXPECT_EQ(n->mn_Start, 100);
    EXPECT_EQ(n->mn_End, 340);
    // The current note's events as the entry fields show them.
    ed.data.MakeCurrent(ed.data.Notes(61)[0]);
    ASSERT_TRUE(ed.data.GetCurrentNoteEvents(&on, &off));
    EXPECT_EQ(on.mje_Message, 0x00643D90u);
    EXPECT_EQ(off.mje_Message & 0xFFFF, 0x3D80u);
    EXPECT_EQ(MidiEventMs(off), 1200);  // absolute: 1100 ms into the object at tick 100
    EXPECT_EQ(ed.data.FindCurrentNote(), ed.data.Notes(61)[0]);
    // The editor's own settings steer every snap, and the built-in ones do when it has none.
    struct Case {
        const char* what;
        QuantizeParams p;
        bool given;
        int32_t start, grid, step;
    } cases[] = {
        {"strength 0.5", {0.5f, 0.5f, 1, 0, 0}, true, 125, 120, 120},
        {"triplets", {1, 0.5f, 1, 0, 3}, true, 160, 160, 80},
        {"none given", {0.5f, 0.5f, 1, 0, 3}, false, 120, 120, 120},
    };
    for (const Case& c : cases) {
        ed.params = c.p;
        ed.data.Attach(&ed.buffer, c.given ? &ed.params : nullptr);
        EXPECT_EQ(ed.data.SnapStart(130), c.start) << c.what;
        EXPECT_EQ(ed.data.SnapToGrid(130), c.grid) << c.what;
        EXPECT_EQ(ed.data.StartStep(), c.step) << c.what;
    }
}

// Every reload and note edit is told to each change listener, also when one leaves at its
// notice.
TEST(EditorData, ChangeListenersHearEveryChange) {
    Editor ed({Ev(0, 0x90, 60), Ev(240, 0x80, 60)});
    struct Listener : CEditorData::ChangeListener {
        CEditorData* data = nullptr;
        bool leave = false;
        int told = 0;
        void NotesChanged() override {
            ++told;
            if (leave) data->RemoveChangeListener(this);
        }
    } leaving, staying;
    leaving.data = staying.data = &ed.data;
    leaving.leave = true;
    ed.data.AddChangeListener(&leaving);
    ed.data.AddChangeListener(&staying);
    ed.data.Reload();
    EXPECT_EQ(leaving.told, 1);
    EXPECT_EQ(staying.told, 1);
    ed.data.BeginNoteEdit(0, 127);
    ed.data.CreateNote(480, 720, 62, 0, 100, 64, 0);
    ed.data.EndNoteEdit();
    EXPECT_EQ(leaving.told, 1);
    EXPECT_GT(staying.told, 1);
}

}  // namespace

namespace {

// The event list's rows: type, channel and data columns by status, and the bar:beat:tick time.
TEST(MidiEventNames, RowsNamesAndQuantiseRows) {
    struct Case {
        uint8_t status, data1, data2;
        const char *type, *channel, *data1Text, *data2Text;
    };
    const Case rows[] = {
        {0x9F, 60, 100, "Note On", "16", "C3", "100"},
        {0x80, 61, 0, "Note Off", "1", "C#3", "0"},
        {0xA2, 0, 5, "Poly Key", "3", "C-2", "5"},
        {0xB0, 7, 90, "Ctrl Ch", "1", "7 -Main Vol", "90"},
        {0xB0, 0, 1, "Ctrl Ch", "1", "0 -undef.", "1"},
        {0xB0, 40, 1, "Ctrl Ch", "1", "30-LSB Ctrl8", "1"},
        {0xB0, 94, 1, "Ctrl Ch", "1", "94-Cel.  Dpt", "1"},
        {0xB1, 123, 0, "AllNoteOff", "2", "", "0"},
        {0xB0, 200, 3, "Ctrl Ch", "1", "illegal value", "3"},
        {0xC4, 12, 0, "Prog Ch", "5", "12", ""},
        {0xE0, 0, 64, "PitchW Ch", "1", "0", "64"},
        {0xF0, 0, 0, "SysEx", "", "0", ""},
        {0xF2, 1, 2, "Song Pos.", "", "1", "2"},
        {0xF7, 0, 0, "unknown message", "", "", ""},
        {0xF5, 0, 0, "undef.", "", "", ""},
        {0xFF, 0, 0, "SysReset", "", "", ""},
        {0x40, 0, 0, "bad status byte", "", "", ""},
    };
    const MidiRowTimeBase bars{480, 4, nullptr, 1.0};
    for (const Case& c : rows) {
        SCOPED_TRACE(c.type);
        MidiEventRow row;
        FormatEventRow(&row, 0, c.status, c.data1, c.data2, -1, bars);
        EXPECT_STREQ(row.er_Type, c.type);
        EXPECT_STREQ(row.er_Channel, c.channel);
        EXPECT_STREQ(row.er_Data1, c.data1Text);
        EXPECT_STREQ(row.er_Data2, c.data2Text);
        EXPECT_STREQ(row.er_Time, "001:01:000");
    }
    // A note with its partner starts at the earlier of the two and lasts the distance.
    MidiEventRow row;
    FormatEventRow(&row, 2400, 0x80, 60, 0, 2000, bars);
    EXPECT_EQ(row.er_Ticks, 2000);
    EXPECT_EQ(row.er_Length, 400);
    FormatEventRow(&row, 2400, 0x90, 60, 1, -1, bars);
    EXPECT_STREQ(row.er_Time, "002:02:000");
    // Projects not showing bars and beats format the time in ms.
    const MidiRowTimeBase ms{480, 4, [](double v, char* text, int32_t size) { std::snprintf(text, size_t(size), "%.1f", v); },
                             1041.5};
    FormatEventRow(&row, 2, 0x90, 60, 1, -1, ms);
    EXPECT_STREQ(row.er_Time, "2.1");

    EXPECT_EQ(EventNameToStatus("Note On", 3), 0x93);
    EXPECT_EQ(EventNameToStatus("PitchW Ch", 15), 0xEF);
    EXPECT_EQ(EventNameToStatus("Tune Req.", 3), 0xF6);
    EXPECT_EQ(EventNameToStatus("SysReset", 0), 0xFF);
    EXPECT_EQ(EventNameToStatus("Nonsense", 0), 0);
    EXPECT_EQ(FindEventNameIndex("Song Sel."), 10);
    EXPECT_EQ(FindEventNameIndex("7 -Main Vol"), 3);
    // The tuplet of one list picks the other's row: 16 under 8T is 16T; 16 with no tuplet row.
    EXPECT_EQ(QuantIndex(4, 3), 8);
    EXPECT_EQ(QuantIndex(4, 0), 3);
    EXPECT_EQ(QuantIndex(4, 5), 3);
    EXPECT_EQ(QuantIndex(7, 0), 0);
}

}  // namespace
