// The MIDI editor's event buffer and its tick conversions: pairing of notes, commits and their
// write-back into the object's array, selection notices, and a round trip through a file that
// python3-mido makes and reads.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Digest.h"
#include "core/Memory.h"
#include "midi/EditorData.h"
#include "midi/MidiBuffer.h"
#include "midi/MidiEventTime.h"
#include "midi/MidiProject.h"
#include "midi/SysXList.h"
#include "support/AddressSanitizer.h"
#include "Shell.h"
#include "TempFolders.h"
#include "UnfoldedMidiBuffer.h"
#include "WholeMidiBuffer.h"


#ifndef KOR_SMF_MIDO
#define KOR_SMF_MIDO ""
#endif

namespace {

MidiJobEvent Ev(int64_t ms, uint8_t status, uint8_t d1 = 60, uint8_t d2 = 100, uint16_t track = 0, uint32_t word = 0) {
    return {{uint16_t(ms / 1000), 0, uint16_t(ms % 1000), track},
            uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16, word};
}

// A MIDI object's data as the program owns it.
struct Object {
    MidiProjectData d{};
    Object() { InitProjectSysXList(&d.mpd_SysXList); }
    explicit Object(const std::vector<MidiJobEvent>& events) : Object() { Set(events); }
    ~Object() { ClearMidiData(&d); }
    void Set(const std::vector<MidiJobEvent>& events) {
        if (d.mpd_Events) MyGlobalFree(d.mpd_Events, d.mpd_EventBytes, kMidiEventMemType);
        d.mpd_Events = nullptr;
        d.mpd_EventBytes = int32_t(events.size() * 16);
        if (events.empty()) return;
        d.mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(d.mpd_EventBytes, kMidiEventMemType));
        std::memcpy(d.mpd_Events, events.data(), events.size() * 16);
    }
    int32_t Count() const { return d.mpd_EventBytes / 16; }
};

struct Recorder : CMidiBufListener {
    std::vector<std::pair<int32_t, int32_t>> events, selections;
    void EventsChanged(int32_t first, int32_t last) override { events.push_back({first, last}); }
    void SelectionChanged(int32_t first, int32_t last) override { selections.push_back({first, last}); }
};

// The committed buffer and the object's array hold the same records.
void ExpectObjectHoldsBuffer(const CMidiBuffer& b, const Object& o) {
    ASSERT_EQ(o.Count(), b.Count());
    for (int32_t i = 0; i < b.Count(); ++i) {
        MidiJobEvent e{};
        ASSERT_EQ(b.GetEvent(i, &e), 1);
        if (b.GetOffset() != 0) b.EncodeTime(&e, b.GetTime(i), true);
        e.mje_Reserved = b.StoredWord(i);
        EXPECT_EQ(std::memcmp(&e, &o.d.mpd_Events[i], 16), 0) << "event " << i;
    }
}

TEST(MidiEventTime, ConversionsRoundAndClamp) {
    struct Row {
        int64_t ms;
        double micros, speed;
        int32_t ticks;
    } rows[] = {
        {1500, 1000.0, 1.0, 1500},
        {1000, 60e6 / (480 * 120), 1.0, 960},  // 480 ticks per quarter at 120 bpm
        {1000, 1000.0, 2.0, 500},
        {1, 3000.0, 1.0, 0},                  // a third of a tick rounds down
        {2, 3000.0, 1.0, 1},                  // two thirds round up
        {kMidiEditorMaxMs, 1.0, 1.0, INT32_MAX},
    };
    for (const Row& r : rows) {
        const MidiJobEvent e = Ev(r.ms, 0x90);
        EXPECT_EQ(EventTicks(e, r.micros, r.speed), r.ticks) << r.ms << " ms at " << r.micros;
    }
    struct Back {
        int64_t ticks;
        double micros, speed;
        uint16_t seconds, ms;
    } backs[] = {
        {1500, 1000.0, 1.0, 1, 500},
        {960, 60e6 / (480 * 120), 1.0, 1, 0},
        {500, 1000.0, 2.0, 1, 0},
        {-20, 1000.0, 1.0, 0, 0},                   // before the object's start
        {70000000, 1000.0, 1.0, 65535, 999},        // past the largest stored time
    };
    for (const Back& r : backs) {
        MidiJobEvent e = Ev(0, 0x95, 61, 7, 0x4003);
        e.mje_Position.mep_Middle = 9;
        SetEventTime(r.ticks, &e, r.micros, r.speed);
        EXPECT_EQ(e.mje_Position.mep_High, r.seconds) << r.ticks;
        EXPECT_EQ(e.mje_Position.mep_Tick, r.ms) << r.ticks;
        EXPECT_EQ(e.mje_Position.mep_Middle, 0);
        EXPECT_EQ(e.mje_Position.mep_Reserved, 0x4003);
        EXPECT_EQ(e.mje_Message, 0x00073D95u);
    }
    EXPECT_TRUE(IsChannelMessage(0xEF));
    EXPECT_FALSE(IsChannelMessage(0xF0));
}

// The multiply the buffer uses where 1000 ÷ the tick length is exact gives the division's ticks
// for every stored time; tick lengths without an exact quotient keep the division.
TEST(MidiEventTime, AnExactScaleGivesTheDivisionsTicks) {
    struct Row {
        double micros;
        bool exact;
    } rows[] = {
        {1000.0, true}, {500.0, true}, {2000.0, true}, {0.5, true}, {1000.0 / 1024, true}, {64000.0, true},
        {60e6 / (384 * 120), false}, {2000.0 * 15 / 21, false}, {3000.0, false}, {7.0, false}, {1e-300, false}, {1000.0 * (1 + 0x1p-52), false},
    };
    const double speeds[] = {1.0, 1.5, 0.75, 3.0};
    for (const Row& r : rows) {
        const double scale = ExactTickScale(r.micros);
        EXPECT_EQ(scale > 0.0, r.exact) << r.micros;
        for (int64_t ms = 0; ms <= 65535 * 1000 + 65535; ms += ms < 5000 ? 1 : 997)
            for (double speed : speeds)
                ASSERT_EQ(EventTicksScaled(ms, scale, r.micros, speed), EventTicksAt(ms, r.micros, speed))
                    << ms << " ms at " << r.micros << " us, speed " << speed;
    }
}

TEST(MidiEventTime, SortIsStableAndLowersTheDirtyStart) {
    std::vector<MidiJobEvent> v = {Ev(0, 0x90, 1), Ev(10, 0x90, 2), Ev(10, 0x90, 3), Ev(20, 0x90, 4), Ev(5, 0x90, 5),
                                   Ev(10, 0x90, 6)};
    int32_t dirty = 4;
    SortEventsByTime(v.data(), int32_t(v.size()), 1000.0, &dirty);
    std::vector<int> order;
    for (const MidiJobEvent& e : v) order.push_back(int(e.mje_Message >> 8 & 0xFF));
    EXPECT_EQ(order, (std::vector<int>{1, 5, 2, 3, 6, 4}));
    EXPECT_EQ(dirty, 1);
    // Sorted input keeps the dirty start.
    dirty = 5;
    SortEventsByTime(v.data(), int32_t(v.size()), 1000.0, &dirty);
    EXPECT_EQ(dirty, 5);
}

TEST(MidiBuffer, LoadPairsNotes) {
    // Expected partners; "added" is the number of note-offs the buffer had to add.
    struct Case {
        const char* what;
        std::vector<MidiJobEvent> in;
        std::vector<std::pair<int, int>> pairs;
        int added;
    } cases[] = {
        {"overlapping notes close last-in first-out",
         {Ev(0, 0x90), Ev(10, 0x90), Ev(20, 0x80, 60, 0), Ev(30, 0x80, 60, 0)}, {{1, 2}, {0, 3}}, 0},
        {"a note-on with velocity 0 closes", {Ev(0, 0x93, 60, 90), Ev(10, 0x93, 60, 0)}, {{0, 1}}, 0},
        {"a missing note-off is added at the last time", {Ev(0, 0x90), Ev(50, 0xB0, 7, 90)}, {{0, 2}}, 1},
        {"another channel does not close", {Ev(0, 0x90), Ev(10, 0x81, 60, 0)}, {{0, 2}}, 1},
        {"another track does not close", {Ev(0, 0x90, 60, 100, 0), Ev(10, 0x80, 60, 0, 1)}, {{0, 2}}, 1},
        {"another note does not close", {Ev(0, 0x90, 60), Ev(10, 0x80, 61, 0)}, {{0, 2}}, 1},
        // The import keeps file ticks in the pair field; they are no pairs.
        {"foreign words in the pair field", {Ev(0, 0x90, 60, 100, 0, 480), Ev(5, 0x90, 62, 100, 0, 480),
                                             Ev(10, 0x80, 60, 0, 0, 960), Ev(20, 0x80, 62, 0, 0, 1000)},
         {{0, 2}, {1, 3}}, 0},
        {"numbers near the top are renumbered", {Ev(0, 0x90, 60, 100, 0, 0xFFFFFFF0u), Ev(10, 0x80, 60, 0, 0, 0xFFFFFFF0u)},
         {{0, 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object o(c.in);
        CMidiBuffer b;
        ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, nullptr, 1000.0, 0, 1.0), 1);
        ASSERT_EQ(b.Count(), int32_t(c.in.size()) + c.added);
        for (auto [on, off] : c.pairs) {
            EXPECT_EQ(b.FindPartner(on), off);
            EXPECT_EQ(b.FindPartner(off), on);
            EXPECT_GT(b.GetPairId(on), 0);
            EXPECT_LT(uint32_t(b.GetPairId(on)), 0xFFFFFC18u);
        }
        if (c.added) {
            const int32_t last = b.Count() - 1;
            EXPECT_EQ(b.GetStatus(last), 0x80);
            EXPECT_EQ(b.GetData1(last), 60);
            EXPECT_EQ(b.GetData2(last), 64);  // "DefOffRelease"
            EXPECT_EQ(b.GetTime(last), b.GetTime(last - 1));
        }
        ExpectObjectHoldsBuffer(b, o);
    }
}

TEST(MidiBuffer, TheObjectKeepsFileTicksWhileTheBufferPairs) {
    // The import's words are the events' file ticks; the buffer pairs by numbers of its own.
    const std::vector<MidiJobEvent> in = {Ev(0, 0x90, 60, 100, 0, 480), Ev(10, 0x90, 60, 100, 0, 960),
                                          Ev(20, 0x80, 60, 0, 0, 1440), Ev(30, 0x80, 60, 0, 0, 1920),
                                          Ev(40, 0xB0, 7, 90, 0, 2400)};
    Object o(in);
    CMidiBuffer b;
    ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, nullptr, 1000.0, 0, 1.0), 1);
    EXPECT_EQ(std::memcmp(o.d.mpd_Events, in.data(), in.size() * 16), 0) << "a load changes nothing";
    EXPECT_EQ(b.FindPartner(1), 2);
    EXPECT_EQ(b.FindPartner(0), 3);
    EXPECT_NE(uint32_t(b.GetPairId(0)), 480u);
    // An edit keeps every note's tick; a new note has none.
    b.BeginEdit();
    b.SetData1(1, 62);
    b.SetData1(2, 62);
    const int32_t on = b.InsertEvent(50, 0);
    b.SetStatus(on, 0x90);
    b.SetData1(on, 64);
    b.SetData2(on, 80);
    b.EndEdit();
    ASSERT_EQ(o.Count(), 7);
    const uint32_t words[7] = {480, 960, 1440, 1920, 2400, 0, 0};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(o.d.mpd_Events[i].mje_Reserved, words[i]) << i;
    EXPECT_EQ(b.FindPartner(5), 6);
    ExpectObjectHoldsBuffer(b, o);
}

TEST(MidiBuffer, EmptyAndBadLoads) {
    Object o;
    CMidiBuffer b;
    EXPECT_EQ(b.Load(nullptr, &o.d.mpd_EventBytes, nullptr, 1000.0, 0, 1.0), 0);
    int32_t negative = -16;
    EXPECT_EQ(b.Load(&o.d.mpd_Events, &negative, nullptr, 1000.0, 0, 1.0), 0);
    ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, nullptr, 1000.0, 700, 1.0), 1);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.GetFirstTime(), 700);
    EXPECT_EQ(b.GetLastTime(), 701);
    EXPECT_EQ(b.GetContentEnd(), 1536);  // built-in meter: 384 × 4 ticks a bar
    EXPECT_EQ(b.GetTime(0), 700);
    EXPECT_EQ(b.FindPartner(0), -1);
    // The first inserted note lands in the object relative to its start.
    b.BeginEdit();
    const int32_t i = b.InsertEvent(1700, 2);
    b.SetStatus(i, 0x91);
    b.SetData1(i, 64);
    b.SetData2(i, 99);
    b.EndEdit();
    ASSERT_EQ(o.Count(), 2);  // with its added note-off
    EXPECT_EQ(MidiEventMs(o.d.mpd_Events[0]), 1000);
    EXPECT_EQ(o.d.mpd_Events[0].mje_Position.mep_Reserved, 2);
    EXPECT_EQ(b.FindPartner(0), 1);
    ExpectObjectHoldsBuffer(b, o);
}

TEST(MidiBuffer, CommitsOrderDeleteAndWriteBack) {
    Object o({Ev(0, 0x90, 60), Ev(100, 0x80, 60, 0), Ev(100, 0xB0, 7, 1), Ev(100, 0xB0, 7, 2), Ev(200, 0x90, 62),
              Ev(300, 0x80, 62, 0)});
    CMidiBuffer b;
    Recorder r;
    b.AddListener(&r);
    MidiMeter meter{1000, 100, 4};
    ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, &meter, 1000.0, 0, 1.0), 1);
    EXPECT_EQ(b.GetContentEnd(), 400);
    EXPECT_TRUE(r.events.empty());

    // A note moved before another keeps its pair; equal times keep their order.
    b.SetCurrentEvent(4);
    b.BeginEdit();
    b.SetTime(4, 50);
    b.SetTime(5, 150);
    b.EndEdit();
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0], std::make_pair(4, 5));
    EXPECT_EQ(b.GetCurrentEvent(), 1);
    const std::vector<int32_t> times = {0, 50, 100, 100, 100, 150};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(b.GetTime(i), times[size_t(i)]) << i;
    EXPECT_EQ(b.GetData2(3), 1);
    EXPECT_EQ(b.GetData2(4), 2);
    EXPECT_EQ(b.FindPartner(1), 5);
    EXPECT_EQ(b.FindPartner(0), 2);
    ExpectObjectHoldsBuffer(b, o);

    // A later edit far out grows the content end by whole bars.
    b.BeginEdit();
    b.SetTime(5, 950);
    b.EndEdit();
    EXPECT_EQ(b.GetContentEnd(), 1200);

    // Deleting the current event leaves none; deleting a note-on's partner gets it a new one.
    b.UpdateCurrentEvent(60, 0x90, 62, 80);
    EXPECT_EQ(b.GetTime(1), 60);
    b.BeginEdit();
    b.DeleteEvent(1);
    b.DeleteEvent(2);
    b.EndEdit();
    EXPECT_EQ(b.GetCurrentEvent(), -1);
    ASSERT_EQ(b.Count(), 5);  // two gone, one note-off added for the note at 0
    EXPECT_EQ(b.GetStatus(4), 0x80);
    EXPECT_EQ(b.FindPartner(0), 4);
    ExpectObjectHoldsBuffer(b, o);
    EXPECT_EQ(b.UpdateCurrentEvent(0, 0x90, 1, 1), 0);

    // Bad indexes: readers answer defaults, writers do nothing.
    b.BeginEdit();
    b.SetTime(99, 5);
    b.DeleteEvent(-1);
    const size_t before = r.events.size();
    b.EndEdit();
    EXPECT_EQ(r.events.size(), before);
    EXPECT_EQ(b.GetStatus(99), 0);
    b.RemoveListener(&r);
}

// Size changes within the array's room keep the array; the memory count follows the bytes the
// object sees, so the owner's free with its size leaves it as before, and a reader past them
// is still caught.
TEST(MidiBuffer, TheObjectsArrayKeepsItsRoomAndCountsWhatItHolds) {
    const int32_t before = MemTypeCounter(kMidiEventMemType);
    {
        Object o({Ev(0, 0x90, 60), Ev(100, 0x80, 60, 0)});
        CMidiBuffer b;
        ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, nullptr, 1000.0, 0, 1.0), 1);
        const auto insert = [&b](int32_t t) {
            b.BeginEdit();
            const int32_t i = b.InsertEvent(t, 0);
            b.SetStatus(i, 0xB0);
            b.SetData1(i, 7);
            b.SetData2(i, uint8_t(t));
            b.EndEdit();
        };
        insert(50);
        const MidiJobEvent* grown = o.d.mpd_Events;
        for (int32_t t = 10; t < 40; t += 3) insert(t);
        b.BeginEdit();
        b.DeleteEvent(3);
        b.DeleteEvent(0);
        b.EndEdit();
        for (int32_t k = 0; k < 2; ++k) {  // and again after a reload
            EXPECT_EQ(o.d.mpd_Events, grown);
            EXPECT_EQ(MemTypeCounter(kMidiEventMemType) - before, o.d.mpd_EventBytes);
            ExpectObjectHoldsBuffer(b, o);
#ifdef KOR_TEST_ASAN
            EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<const char*>(o.d.mpd_Events) + o.d.mpd_EventBytes));
#endif
            ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, nullptr, 1000.0, 0, 1.0), 1);
            b.BeginEdit();
            b.DeleteEvent(2);
            b.EndEdit();
        }
        b.BeginEdit();
        while (b.Count() > 0) b.DeleteEvent(0), b.EndEdit(), b.BeginEdit();
        b.EndEdit();
        EXPECT_EQ(o.d.mpd_Events, nullptr);
        EXPECT_EQ(o.d.mpd_EventBytes, 0);
        EXPECT_EQ(MemTypeCounter(kMidiEventMemType), before);
        insert(5);
        ExpectObjectHoldsBuffer(b, o);
    }
    EXPECT_EQ(MemTypeCounter(kMidiEventMemType), before);
}

TEST(MidiBuffer, SelectionNoticesAndStoredBits) {
    Object o({Ev(0, 0x90), Ev(10, 0x80, 60, 0), Ev(20, 0x90, 64), Ev(30, 0x80, 64, 0)});
    CMidiBuffer b;
    Recorder r;
    ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, nullptr, 1000.0, 0, 1.0), 1);
    b.AddListener(&r);
    b.BeginNotify();
    b.BeginNotify();
    b.Select(2, true);
    b.Select(3, true);
    b.Select(3, true);
    b.EndNotify();
    EXPECT_TRUE(r.selections.empty());
    b.EndNotify();
    ASSERT_EQ(r.selections.size(), 1u);
    EXPECT_EQ(r.selections[0], std::make_pair(2, 3));
    EXPECT_EQ(o.d.mpd_Events[2].mje_Position.mep_Reserved, kMidiEvSelected);
    // Nothing changed: no notice.
    b.BeginNotify();
    b.Select(2, true);
    b.EndNotify();
    EXPECT_EQ(r.selections.size(), 1u);
    b.DeleteSelected();
    EXPECT_EQ(b.Count(), 2);
    ExpectObjectHoldsBuffer(b, o);
    b.SelectAll();
    EXPECT_EQ(r.selections.back(), std::make_pair(0, 1));
    b.RemoveListener(&r);
}

// --- against python3-mido ---

std::string Mido() { return std::string("/usr/bin/python3 ") + KOR_SMF_MIDO; }

// Random events and edits through the buffer and the note editor, as one digest of the object's
// array after every step: the pairing's working tables were made reusable for speed, and this
// digest is the old code's.
TEST(MidiBuffer, RandomEditsLeaveTheArrayAsBefore) {
    kortest::Fnv1a digest;
    const auto add = [&digest](const void* p, size_t n) { digest.Add(p, n); };
    kortest::XorShift64 next(0x853C49E6748FEA9Bull);
    for (int round = 0; round < 120; ++round) {
        std::vector<MidiJobEvent> events(size_t(next() % 60));
        for (MidiJobEvent& e : events) {
            const uint64_t r = next();
            const uint8_t status = uint8_t((r % 3 == 0 ? 0x80 : r % 3 == 1 ? 0x90 : 0xB0) | (r >> 8) % 3);
            e = Ev(int64_t((r >> 16) % 5000), status, uint8_t(60 + (r >> 32) % 4), uint8_t((r >> 40) % 3 * 50),
                   uint16_t((r >> 48) % 3), (r >> 52) % 4 == 0 ? uint32_t((r >> 56) % 6) : 0);
        }
        Object o(events);
        CMidiBuffer b;
        QuantizeParams params;
        ResetQuantizeParams(&params);
        const MidiMeter meter{1000, 480, 4};
        if (!b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, &meter, 1000.0, int32_t(next() % 100), 1.0)) continue;
        CEditorData notes;
        notes.Attach(&b, &params);
        notes.Reload();
        const auto digest = [&] {
            add(&o.d.mpd_EventBytes, sizeof o.d.mpd_EventBytes);
            if (o.d.mpd_Events) add(o.d.mpd_Events, size_t(o.d.mpd_EventBytes));
        };
        digest();
        for (int k = 0; k < 40; ++k) {
            const uint64_t r = next();
            const uint8_t x = uint8_t(r >> 8);
            const int32_t v = int32_t((r >> 16) % 4096);
            const int32_t i = b.Count() ? int32_t(x) % b.Count() : 0;
            switch (r % 8) {
            case 0: b.BeginEdit(); b.SetTime(i, v * 7); b.EndEdit(); break;
            case 1: b.BeginEdit(); b.DeleteEvent(i); b.EndEdit(); break;
            case 2: {
                b.BeginEdit();
                const int32_t e = b.InsertEvent(v * 5, x & 3);
                b.SetStatus(e, uint8_t(0x80 | (x & 0x1F)));
                b.SetData1(e, uint8_t(r >> 32) & 0x7F);
                b.SetData2(e, uint8_t(r >> 40) & 0x7F);
                b.EndEdit();
                break;
            }
            case 3: b.BeginNotify(); b.Select(i, x & 1); b.EndNotify(); break;
            case 4:
                notes.SelectRange(0, v * 9, x & 127);
                notes.BeginNoteEdit(0, 127);
                notes.ShiftSelection(v - 2048);
                notes.EndNoteEdit();
                break;
            case 5:
                notes.BeginNoteEdit(0, 127);
                notes.CreateNote(v * 3, v * 3 + int32_t(r >> 32) % 200, x & 127, x >> 4, 100, 64, x & 1);
                notes.TransposeSelection(int32_t(x % 5) - 2);
                notes.EndNoteEdit();
                break;
            case 6: notes.SetDivisors(1 << (x % 5), x & 8 ? 0 : 4); notes.QuantizeSelection(); break;
            default:
                b.SetCurrentEvent(i);
                b.UpdateCurrentEvent(v, uint8_t(0x80 | (x & 0x1F)), uint8_t(r >> 32) & 127, uint8_t(r >> 40) & 127);
                break;
            }
            digest();
        }
        b.RemoveListener(&notes);
    }
    EXPECT_EQ(digest.h, 1988735259232782328ull);
}

// As above with every kind of event and word: channel and system messages among the notes,
// note-ons of velocity 0, file ticks and pair numbers in the last word, any track, time base and
// speed; also digests the buffer's own view (times, words, the editor's notes). The digest is
// the old code's, which told notes from the others by both note tests in turn.
TEST(MidiBuffer, EveryKindOfEventAndWordEditsAsBefore) {
    kortest::Fnv1a digest;
    const auto add = [&digest](const void* p, size_t n) { digest.Add(p, n); };
    kortest::XorShift64 next(0x9E3779B97F4A7C15ull);
    for (int round = 0; round < 150; ++round) {
        std::vector<MidiJobEvent> events(size_t(next() % 70));
        for (MidiJobEvent& e : events) {
            const uint64_t r = next();
            const uint8_t status = uint8_t(0x80 | r % 128);
            const uint32_t word = (r >> 56) % 3 == 0 ? 0 : (r >> 56) % 3 == 1 ? uint32_t((r >> 40) % 7) : uint32_t(r >> 20);
            e = Ev(int64_t((r >> 8) % 9000), status, uint8_t(60 + (r >> 24) % 3), uint8_t((r >> 32) % 2 * 90),
                   uint16_t((r >> 44) % 3 | ((r >> 47) % 5 == 0 ? kMidiEvSelected : 0)), word);
        }
        Object o(events);
        CMidiBuffer b;
        QuantizeParams params;
        ResetQuantizeParams(&params);
        const MidiMeter meter{1000, 480, 4};
        const double tick = round % 3 == 0 ? 1000.0 : round % 3 == 1 ? 520.8333 : -1.0;
        const double speed = round % 4 == 0 ? 1.0 : round % 4 == 1 ? 0.75 : round % 4 == 2 ? 1.5 : 0.0;
        if (!b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, &meter, tick, int32_t(next() % 100), speed)) continue;
        CEditorData notes;
        notes.Attach(&b, &params);
        notes.Reload();
        const auto step = [&] {
            add(&o.d.mpd_EventBytes, sizeof o.d.mpd_EventBytes);
            if (o.d.mpd_Events) add(o.d.mpd_Events, size_t(o.d.mpd_EventBytes));
            for (int32_t i = 0; i < b.Count(); ++i) {
                const int32_t v[] = {b.GetTime(i), b.GetPairId(i), b.FindPartner(i), int32_t(b.StoredWord(i))};
                add(v, sizeof v);
            }
            for (int32_t k = 0; k < 128; ++k)
                for (const MidiNote* n : notes.Notes(k)) {
                    const int32_t v[] = {n->mn_On, n->mn_Off, n->mn_Start, n->mn_End, int32_t(n->mn_Flags),
                                         n->mn_Note, n->mn_OnVelocity, n->mn_OffVelocity, n->mn_Track, n->mn_Channel};
                    add(v, sizeof v);
                }
        };
        step();
        for (int k = 0; k < 30; ++k) {
            const uint64_t r = next();
            const uint8_t x = uint8_t(r >> 8);
            const int32_t v = int32_t((r >> 16) % 4096);
            const int32_t i = b.Count() ? int32_t(x) % b.Count() : 0;
            switch (r % 7) {
            case 0: b.BeginEdit(); b.SetTime(i, v * 7); b.EndEdit(); break;
            case 1: b.BeginEdit(); b.DeleteEvent(i); b.EndEdit(); break;
            case 2: {
                b.BeginEdit();
                const int32_t e = b.InsertEvent(v * 5, x & 3);
                b.SetStatus(e, uint8_t(0x80 | (r >> 32) % 128));
                b.SetData1(e, uint8_t(60 + (r >> 40) % 3));
                b.SetData2(e, uint8_t((r >> 48) % 2 * 70));
                b.EndEdit();
                break;
            }
            case 3: b.BeginNotify(); b.Select(i, x & 1); b.EndNotify(); break;
            case 4:
                notes.SelectRange(0, v * 9, x & 127);
                notes.BeginNoteEdit(0, 127);
                notes.ShiftSelection(v - 2048);
                notes.EndNoteEdit();
                break;
            case 5:
                notes.BeginNoteEdit(0, 127);
                notes.CreateNote(v * 3, v * 3 + int32_t(r >> 32) % 200, uint8_t(60 + x % 3), x >> 4, 100, 64, x & 1);
                notes.EndNoteEdit();
                break;
            default:
                b.SetCurrentEvent(i);
                b.UpdateCurrentEvent(v, uint8_t(0x80 | (r >> 32) % 128), uint8_t(60 + (r >> 40) % 3),
                                     uint8_t((r >> 48) % 2 * 70));
                break;
            }
            step();
        }
        b.RemoveListener(&notes);
    }
    EXPECT_EQ(digest.h, 13203845412531825665ull);
}

// Buffer edits against the buffer that sorted, paired and wrote back all events at every
// commit: random takes of every kind of event and word (numbers that clash with the pairing's,
// numbers high enough to renumber), several edits a commit, any time base; after every step the
// same events, times, pairs, stored words, notices and object bytes.
TEST(MidiBuffer, EditsCommitAsTheWholeBufferCommits) {
    kortest::XorShift64 next(0xD1B54A32D192ED03ull);
    const uint32_t words[] = {0, 0, 0, 1, 2, 3, 0xFFFFFC20u, 0xFFFFFC20u, 0xFFFFFC21u, 0x12345678u};
    int32_t steps = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<MidiJobEvent> events(size_t(round % 3 == 1 ? next() % 8 : round % 3 == 2 ? next() % 60 : 64 + next() % 240));
        for (MidiJobEvent& e : events) {
            const uint64_t r = next();
            const uint8_t status = uint8_t(r % 4 ? 0x80 | ((r >> 4) % 2) << 4 | (r >> 5) % 2
                                                 : r % 8 ? 0xB0 | (r >> 5) % 2 : 0x80 | (r >> 4) % 128);
            e = Ev(int64_t((r >> 12) % 3000), status, uint8_t(60 + (r >> 24) % 3), uint8_t((r >> 32) % 3 * 50),
                   uint16_t((r >> 44) % 2 | ((r >> 47) % 5 == 0 ? kMidiEvSelected : 0)), words[(r >> 50) % 10]);
            // Controllers that share a high number, for edits to make them a note (but in the
            // middle-sized takes).
            if (round % 3 != 2 && (r >> 60) % 2) e = Ev(e.mje_Position.mep_High * 1000 + e.mje_Position.mep_Tick, 0xB0, 60, 0, 0, words[6]);
        }
        Object mine(events), theirs(events);
        CMidiBuffer b;
        whole::CMidiBuffer w;
        Recorder bn, wn;
        b.AddListener(&bn);
        w.AddListener(&wn);
        const MidiMeter meter{1000, 480, 4};
        const double tick = round % 3 == 0 ? 1000.0 : round % 3 == 1 ? 520.8333 : 1302.0833;
        const double speed = round % 4 == 1 ? 0.75 : round % 4 == 2 ? 1.5 : 1.0;
        const int32_t offset = int32_t(next() % 100);
        ASSERT_EQ(b.Load(&mine.d.mpd_Events, &mine.d.mpd_EventBytes, &meter, tick, offset, speed),
                  w.Load(&theirs.d.mpd_Events, &theirs.d.mpd_EventBytes, &meter, tick, offset, speed));
        const auto same = [&](int k) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << k);
            ASSERT_EQ(b.Count(), w.Count());
            ASSERT_EQ(mine.d.mpd_EventBytes, theirs.d.mpd_EventBytes);
            if (mine.d.mpd_EventBytes > 0) {
                ASSERT_EQ(std::memcmp(mine.d.mpd_Events, theirs.d.mpd_Events, size_t(mine.d.mpd_EventBytes)), 0);
            }
            for (int32_t i = 0; i < b.Count(); ++i) {
                MidiJobEvent x{}, y{};
                b.GetEvent(i, &x);
                w.GetEvent(i, &y);
                ASSERT_EQ(std::memcmp(&x, &y, 16), 0) << "event " << i;
                ASSERT_EQ(b.GetTime(i), w.GetTime(i)) << "event " << i;
                ASSERT_EQ(b.FindPartner(i), w.FindPartner(i)) << "event " << i;
                ASSERT_EQ(b.StoredWord(i), w.StoredWord(i)) << "event " << i;
            }
            ASSERT_EQ(b.GetCurrentEvent(), w.GetCurrentEvent());
            ASSERT_EQ(b.GetContentEnd(), w.GetContentEnd());
            ASSERT_EQ(bn.events, wn.events);
            ASSERT_EQ(bn.selections, wn.selections);
            ++steps;
        };
        same(-1);
        for (int k = 0; k < 40 && !testing::Test::HasFatalFailure(); ++k) {
            const uint64_t r = next();
            const int edits = r % 5 == 0 ? int(1 + (r >> 3) % 6) : r % 13 == 0 ? 40 : 1;
            const auto edit = [&](auto& buf, uint64_t s) {
                const int32_t n = buf.Count();
                const int32_t i = n ? int32_t((s >> 8) % uint32_t(n)) : 0;
                const int32_t v = int32_t((s >> 20) % 4000);
                const uint8_t status = uint8_t(0x80 | ((s >> 32) % 2) << 4 | (s >> 33) % 2);
                switch (s % 10) {
                case 0: buf.SetTime(i, v); break;
                case 1: buf.DeleteEvent(i); break;
                case 2: {
                    const int32_t e = buf.InsertEvent(v, uint8_t((s >> 40) % 2));
                    buf.SetStatus(e, status);
                    buf.SetData1(e, uint8_t(60 + (s >> 44) % 3));
                    buf.SetData2(e, uint8_t((s >> 48) % 3 * 50));
                    break;
                }
                case 3: buf.SetStatus(i, (s >> 40) % 3 ? status : uint8_t(0xB0 | (s >> 44) % 16)); break;
                case 4: buf.SetData2(i, uint8_t((s >> 40) % 3 * 50)); break;
                case 5: buf.SetData1(i, uint8_t(60 + (s >> 40) % 3)); break;
                case 6: buf.SetTrack(i, uint8_t((s >> 40) % 2)); break;
                case 7: buf.SetTime(i, buf.GetTime(n ? int32_t((s >> 40) % uint32_t(n)) : 0)); break;
                case 8: buf.SetTime(i, buf.GetTime(i) + int32_t((s >> 40) % 7) - 3); break;
                default:  // two neighbours become a note-on and its note-off
                    for (int32_t at : {i, i + 1}) {
                        buf.SetStatus(at, at == i ? 0x90 : 0x80);
                        buf.SetData1(at, 60);
                        buf.SetData2(at, 100);
                        buf.SetTrack(at, 0);
                    }
                }
            };
            const auto apply = [&](auto& buf) {
                switch ((r >> 50) % 8) {
                case 0: buf.BeginNotify(); buf.Select(buf.Count() ? int32_t((r >> 8) % uint32_t(buf.Count())) : 0, ((r >> 40) & 1) != 0); buf.EndNotify(); break;
                case 1: buf.DeleteSelected(); break;
                case 2:
                    buf.SetCurrentEvent(buf.Count() ? int32_t((r >> 8) % uint32_t(buf.Count())) : -1);
                    buf.UpdateCurrentEvent(int32_t((r >> 20) % 4000), uint8_t(0x80 | ((r >> 32) % 2) << 4 | (r >> 33) % 2),
                                           uint8_t(60 + (r >> 40) % 3), uint8_t((r >> 44) % 3 * 50));
                    break;
                default: {
                    kortest::XorShift64 sub(r | 1);
                    buf.BeginEdit();
                    for (int e = 0; e < edits; ++e) edit(buf, sub());
                    buf.EndEdit();
                }
                }
            };
            apply(b);
            apply(w);
            same(k);
        }
        b.RemoveListener(&bn);
        w.RemoveListener(&wn);
    }
    EXPECT_GT(steps, 10000);
}

// An edit that makes a note of two events pairs the untouched one too. Its new pair number is
// that of a loaded pair since deleted, whose file tick the buffer still keeps: the object's
// array takes the word the whole buffer writes for it, though only the other event was edited.
TEST(MidiBuffer, APairMadeByAnEditWritesBothWordsAsTheWholeBufferDoes) {
    const std::vector<MidiJobEvent> events = {Ev(0, 0x90, 60, 100, 0, 480), Ev(100, 0x80, 60, 0, 0, 960),
                                              Ev(200, 0x90, 62, 0), Ev(300, 0x80, 62, 0), Ev(400, 0xB0, 7, 90)};
    Object mine(events), theirs(events);
    CMidiBuffer b;
    whole::CMidiBuffer w;
    const MidiMeter meter{1000, 480, 4};
    ASSERT_EQ(b.Load(&mine.d.mpd_Events, &mine.d.mpd_EventBytes, &meter, 1000.0, 0, 1.0), 1);
    ASSERT_EQ(w.Load(&theirs.d.mpd_Events, &theirs.d.mpd_EventBytes, &meter, 1000.0, 0, 1.0), 1);
    const auto same = [&](const char* step) {
        ASSERT_EQ(mine.d.mpd_EventBytes, theirs.d.mpd_EventBytes) << step;
        for (int32_t i = 0; i < mine.Count(); ++i)
            EXPECT_EQ(std::memcmp(&mine.d.mpd_Events[i], &theirs.d.mpd_Events[i], 16), 0) << step << ", event " << i;
    };
    const auto both = [&](auto edit) {
        edit(b);
        edit(w);
    };
    both([](auto& buf) {
        buf.BeginEdit();
        buf.DeleteEvent(0);
        buf.DeleteEvent(1);
        buf.EndEdit();
    });
    same("the loaded pair deleted");
    both([](auto& buf) {
        buf.BeginEdit();
        buf.SetData2(0, 100);
        buf.EndEdit();
    });
    same("the first event made a note-on");
    ASSERT_EQ(b.FindPartner(0), 1);
    EXPECT_EQ(mine.d.mpd_Events[1].mje_Reserved, 960u);
}

// The note-offs a pairing adds for open note-ons are paired within the commit that adds them
// where the merge would leave them at the end; the buffer as it was (UnfoldedMidiBuffer, kept
// here) paired them in a commit of its own. Every record, word, partner, notice, current event and content end must agree after each
// edit: over a table of takes (a tick longer than a millisecond at speed 1.5, whose last time
// encodes a tick early and puts the added note-off before the last events, the open note-on
// among them; stacked note-ons on one key; a note-off left alone before them)
// and many generated ones.
TEST(MidiBuffer, AddedNoteOffsPairAsTheirOwnCommitPairedThem) {
    struct Take {
        const char* name;
        std::vector<MidiJobEvent> events;
        double tick, speed;
        int32_t offset;
        // Edits of one commit each: {kind, index or time, data 1}; kind 0 a note-on inserted at
        // the time, 1 the event at the index made a note-on, 2 a note-off inserted, 3 the event
        // at the index deleted, 4 the event at the index moved to time data 1 × 10.
        std::vector<std::vector<std::array<int32_t, 3>>> commits;
    };
    const std::vector<Take> table = {
        {"a drawn note-on, a tick a millisecond", {Ev(0, 0x90), Ev(100, 0x80), Ev(900, 0xB0, 7, 90)}, 1000.0, 1.0, 0,
         {{{0, 300, 62}}, {{0, 950, 62}}}},
        {"three open note-ons, two on one key", {Ev(0, 0x90), Ev(100, 0x80), Ev(2000, 0xB0, 7, 90)}, 1000.0, 1.0, 40,
         {{{0, 300, 62}, {0, 400, 64}, {0, 500, 62}}, {{1, 2, 60}}}},
        {"the last event an open note-on, a tick longer than a millisecond", {Ev(0, 0x90), Ev(10, 0x80), Ev(22, 0x90, 61)},
         1302.0833, 1.5, 0, {{{0, 3, 62}}, {{1, 1, 61}}, {{0, 14, 63}, {0, 14, 63}}}},
        {"the note-off before the last events, a tick longer than a millisecond",
         {Ev(0, 0x90), Ev(10, 0x80), Ev(26, 0xB0, 7, 90), Ev(26, 0xB0, 8, 90)}, 1302.0833, 1.5, 7,
         {{{0, 5, 62}}, {{4, 3, 2}, {0, 12, 62}}}},
        {"a note-off before the open note-on of its key stays alone", {Ev(0, 0x90), Ev(100, 0x80), Ev(900, 0xB0, 7, 90)},
         1000.0, 1.0, 0, {{{2, 200, 62}, {0, 300, 62}, {0, 250, 60}}, {{2, 950, 62}, {0, 960, 62}}}},
        {"deletions and an open note-on leave the size as it was",
         {Ev(0, 0x90), Ev(100, 0x80), Ev(300, 0xB0, 7, 90), Ev(400, 0xB0, 7, 90)}, 1000.0, 1.0, 0,
         {{{3, 2, 0}, {3, 3, 0}, {0, 200, 66}}}},
    };
    const auto edit = [](auto& buf, const std::array<int32_t, 3>& e) {
        const int32_t n = buf.Count();
        const int32_t i = n ? e[1] % n : 0;
        switch (e[0]) {
        case 0:
        case 2: {
            const int32_t at = buf.InsertEvent(e[1] + buf.GetOffset(), 0);
            buf.SetStatus(at, e[0] == 0 ? 0x90 : 0x80);
            buf.SetData1(at, uint8_t(e[2]));
            buf.SetData2(at, e[0] == 0 ? 100 : 0);
            break;
        }
        case 1:
            buf.SetStatus(i, 0x90);
            buf.SetData1(i, uint8_t(e[2]));
            buf.SetData2(i, 100);
            break;
        case 3: buf.DeleteEvent(i); break;
        default: buf.SetTime(i, e[2] * 10 + buf.GetOffset());
        }
    };
    int32_t steps = 0;
    const auto run = [&](const Take& take) {
        SCOPED_TRACE(take.name);
        Object mine(take.events), theirs(take.events);
        CMidiBuffer b;
        unfolded::CMidiBuffer w;
        Recorder bn, wn;
        b.AddListener(&bn);
        w.AddListener(&wn);
        const MidiMeter meter{1000, 480, 4};
        ASSERT_EQ(b.Load(&mine.d.mpd_Events, &mine.d.mpd_EventBytes, &meter, take.tick, take.offset, take.speed),
                  w.Load(&theirs.d.mpd_Events, &theirs.d.mpd_EventBytes, &meter, take.tick, take.offset, take.speed));
        const auto same = [&](size_t k) {
            SCOPED_TRACE(testing::Message() << "commit " << k);
            ASSERT_EQ(b.Count(), w.Count());
            ASSERT_EQ(mine.d.mpd_EventBytes, theirs.d.mpd_EventBytes);
            if (mine.d.mpd_EventBytes > 0) {
                ASSERT_EQ(std::memcmp(mine.d.mpd_Events, theirs.d.mpd_Events, size_t(mine.d.mpd_EventBytes)), 0);
            }
            for (int32_t i = 0; i < b.Count(); ++i) {
                MidiJobEvent x{}, y{};
                b.GetEvent(i, &x);
                w.GetEvent(i, &y);
                ASSERT_EQ(std::memcmp(&x, &y, 16), 0) << "event " << i;
                ASSERT_EQ(b.FindPartner(i), w.FindPartner(i)) << "event " << i;
                ASSERT_EQ(b.StoredWord(i), w.StoredWord(i)) << "event " << i;
            }
            ASSERT_EQ(b.GetCurrentEvent(), w.GetCurrentEvent());
            ASSERT_EQ(b.GetContentEnd(), w.GetContentEnd());
            ASSERT_EQ(bn.events, wn.events);
            ++steps;
        };
        same(0);
        for (size_t k = 0; k < take.commits.size() && !testing::Test::HasFatalFailure(); ++k) {
            // The current event is kept by a commit: one at the take's end, before the added events.
            b.SetCurrentEvent(b.Count() - 1);
            w.SetCurrentEvent(w.Count() - 1);
            b.BeginEdit();
            w.BeginEdit();
            for (const auto& e : take.commits[k]) {
                edit(b, e);
                edit(w, e);
            }
            b.EndEdit();
            w.EndEdit();
            same(k + 1);
        }
        b.RemoveListener(&bn);
        w.RemoveListener(&wn);
    };
    for (const Take& take : table) run(take);
    // Generated takes: notes and controllers on a few keys, with many edits that leave
    // note-ons open, at tick lengths and speeds that do and do not place the note-offs early.
    kortest::XorShift64 next(0x2545F4914F6CDD1Dull);
    const std::pair<double, double> clocks[] = {{1000.0, 1.0}, {1302.0833, 1.5}, {1302.0833, 1.0}, {520.8333, 0.75}, {2000.0, 1.5}};
    for (int round = 0; round < 200 && !testing::Test::HasFatalFailure(); ++round) {
        Take take{"generated", {}, clocks[round % 5].first, clocks[round % 5].second, int32_t(next() % 50), {}};
        take.events.resize(size_t(next() % 40));
        for (MidiJobEvent& e : take.events) {
            const uint64_t r = next();
            e = Ev(int64_t((r >> 8) % 600), r % 5 == 0 ? 0xB0 : r % 2 ? 0x90 : 0x80, uint8_t(60 + (r >> 24) % 3),
                   uint8_t((r >> 32) % 3 * 50), uint16_t((r >> 40) % 2), (r >> 44) % 4 == 0 ? uint32_t((r >> 48) % 5) : 0);
        }
        const int commits = int(1 + next() % 12);
        for (int c = 0; c < commits; ++c) {
            std::vector<std::array<int32_t, 3>> edits(size_t(1 + next() % 4));
            for (auto& e : edits) {
                const uint64_t r = next();
                e = {int32_t(r % 10 < 5 ? 0 : r % 10 < 7 ? 1 : r % 10 - 6), int32_t((r >> 8) % 700), int32_t(60 + (r >> 20) % 3)};
                if (e[0] == 4) e[2] = int32_t((r >> 24) % 70);
            }
            take.commits.push_back(edits);
        }
        run(take);
    }
    EXPECT_GT(steps, 1000);
}

TEST(MidiBuffer, EditedFileReadsBackInMido) {
    if (!kortest::Sh("/usr/bin/python3 -c 'import mido'")) GTEST_SKIP() << "python3-mido missing";
    std::string templPath = kortest::TempTemplate("kor-midibuf-XXXXXX");
    char* templ = templPath.data();
    const char* dir = mkdtemp(templ);
    ASSERT_NE(dir, nullptr);
    kortest::RememberTempFolder(dir);
    const std::string in = std::string(dir) + "/in.mid", out = std::string(dir) + "/out.mid";
    // 480 ticks a quarter at 120 bpm; the second note lacks its note-off.
    const std::string make =
        "/usr/bin/python3 -c \"import mido\n"
        "f = mido.MidiFile(type=0, ticks_per_beat=480); t = mido.MidiTrack(); f.tracks.append(t)\n"
        "t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))\n"
        "t.append(mido.Message('note_on', note=60, velocity=100, time=0))\n"
        "t.append(mido.Message('note_on', note=64, velocity=90, time=480))\n"
        "t.append(mido.Message('note_off', note=60, velocity=10, time=480))\n"
        "t.append(mido.Message('control_change', control=7, value=5, time=480))\n"
        "f.save('" + in + "')\"";
    ASSERT_TRUE(kortest::Sh(make));
    Object o;
    MidiImportReport report{};
    ASSERT_EQ(ReadMidiFile(in.c_str(), &o.d, &report), 1);
    CMidiBuffer b;
    MidiMeter meter{1042, 480, 4};
    ASSERT_EQ(b.Load(&o.d.mpd_Events, &o.d.mpd_EventBytes, &meter, 60e6 / (480 * 120), 0, 1.0), 1);
    int32_t c = -1, e = -1;
    for (int32_t i = 0; i < b.Count(); ++i) {
        if (b.GetStatus(i) == 0x90 && b.GetData1(i) == 60) c = i;
        if (b.GetStatus(i) == 0x90 && b.GetData1(i) == 64) e = i;
    }
    ASSERT_GE(c, 0);
    ASSERT_GE(e, 0);
    EXPECT_EQ(b.GetTime(c), 0);
    EXPECT_EQ(b.GetTime(b.FindPartner(c)), 960);
    EXPECT_EQ(b.GetTime(b.FindPartner(e)), 1440);  // closed at the controller
    // Move the first note to the second beat and transpose it.
    const int32_t off = b.FindPartner(c);
    b.BeginEdit();
    b.SetTime(c, 960);
    b.SetTime(off, 1920);
    b.SetData1(c, 67);
    b.SetData1(off, 67);
    b.EndEdit();
    std::string bytes;
    ASSERT_EQ(WriteMidiFileBytes(&o.d, 120.0, 480, &bytes), 1);
    std::ofstream(out, std::ios::binary) << bytes;
    std::istringstream dump(kortest::Out(Mido() + " dump '" + out + "'"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(dump, line))
        if (line.find("meta") == std::string::npos) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"500.000000 90405A", "1000.000000 904364", "1500.000000 B00705",
                                               "1500.000000 804040", "2000.000000 80430A"}));
}

}  // namespace
