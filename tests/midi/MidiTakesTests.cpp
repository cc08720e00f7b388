#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/MidiTakes.h"
#include "support/TempFolders.h"

namespace {

using midictl::MidiRecordEvent;

uint32_t Msg(uint32_t status, uint32_t d1, uint32_t d2) { return status | d1 << 8 | d2 << 16; }

TEST(MidiTakes, CountsAndCollectsOnePortsEntriesOverBlocks) {
    static midictl::MidiRecordBlock a{}, b{};
    a.rb_Next = &b;
    a.rb_Count = 3;
    a.rb_Events[0] = {0, Msg(0x90, 60, 100), 5};
    a.rb_Events[1] = {1, Msg(0x90, 61, 100), 6};
    a.rb_Events[2] = {0, Msg(0x80, 60, 0), 7};
    b.rb_Count = 1;
    b.rb_Events[0] = {0, Msg(0xB0, 7, 90), 9};
    midictl::MidiRecordList list{&a, nullptr, nullptr};
    EXPECT_EQ(midictl::CountInputEvents(&list, 0), 3);
    EXPECT_EQ(midictl::CountInputEvents(&list, 1), 1);
    EXPECT_EQ(midictl::CountInputEvents(nullptr, 0), 0);
    const std::vector<MidiRecordEvent> got = midictl::InputEvents(&list, 0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].re_Time, 7u);
    EXPECT_EQ(got[2].re_Message, Msg(0xB0, 7, 90));
}

// Held notes are closed at the stop, once per open note-on; an off whose on was never recorded
// goes; a note-on of velocity 0 closes like an off; another port's entries are left alone.
TEST(MidiTakes, HangingNotesAreClosedAndStrayOffsRemoved) {
    std::vector<MidiRecordEvent> events = {
        {0, Msg(0x80, 50, 0), 1},    // stray off: removed
        {0, Msg(0x91, 60, 100), 2},  // held to the end
        {0, Msg(0x91, 60, 90), 3},   // a second on of the same note: two offs
        {0, Msg(0x90, 62, 80), 4},
        {0, Msg(0x90, 62, 0), 5},    // closes 62
        {1, Msg(0x80, 70, 0), 6},    // another port: kept as it is
        {0, Msg(0xB0, 64, 127), 7},
    };
    midictl::CloseHangingRecordedNotes(events, 0, 1000);
    const std::vector<uint32_t> want = {Msg(0x91, 60, 100), Msg(0x91, 60, 90), Msg(0x90, 62, 80), Msg(0x90, 62, 0),
                                        Msg(0x80, 70, 0),   Msg(0xB0, 64, 127), Msg(0x81, 60, 64), Msg(0x81, 60, 64)};
    ASSERT_EQ(events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(events[i].re_Message, want[i]) << i;
    EXPECT_EQ(events[6].re_Time, 1000u);
    EXPECT_EQ(events[7].re_Port, 0u);
}

// Bass.MID, then Bass1.MID beside it; when every numbered name is taken the take fails and the
// name stays (an earlier take is never replaced).
TEST(MidiTakes, TakeNamesNeverReplaceAnEarlierTake) {
    std::string templPath = kortest::TempTemplate("kor-miditakes-XXXXXX");
    char* templ = templPath.data();
    const char* made = mkdtemp(templ);
    ASSERT_NE(made, nullptr);
    kortest::RememberTempFolder(made);
    const std::filesystem::path dir = made;
    const std::string folder = dir.string();
    char name[64] = "Bass.MID";
    ASSERT_EQ(midictl::MakeUniqueTakeName(folder.c_str(), name, sizeof name), 1);
    EXPECT_STREQ(name, "Bass.MID");
    std::ofstream(dir / "Bass.MID") << "x";
    ASSERT_EQ(midictl::MakeUniqueTakeName(folder.c_str(), name, sizeof name), 1);
    EXPECT_STREQ(name, "Bass1.MID");
    std::ofstream(dir / "Bass1.MID") << "x";
    std::snprintf(name, sizeof name, "Bass.MID");
    ASSERT_EQ(midictl::MakeUniqueTakeName((folder + "/").c_str(), name, sizeof name), 1);
    EXPECT_STREQ(name, "Bass2.MID");
    for (int i = 2; i <= 998; ++i) std::ofstream(dir / ("Bass" + std::to_string(i) + ".MID")) << "x";
    std::snprintf(name, sizeof name, "Bass.MID");
    EXPECT_EQ(midictl::MakeUniqueTakeName(folder.c_str(), name, sizeof name), 0);
    EXPECT_STREQ(name, "Bass.MID");
}

}  // namespace
