// The stored shortcut tables and menu layouts, key names and labels, relabelling, pruning,
// menu paths and the editor's marks, on small menus written as text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/frame/MenuLayout.h"
#include "app/frame/ShortcutEditor.h"
#include "app/frame/ShortcutFiles.h"
#include "app/frame/Shortcuts.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "support/Services.h"
#include "support/TempFolders.h"

namespace {

// "1 - [2 3] 4": commands by number (text "c<n>"), "-" separators, "[...]" a sub-menu "s".
std::vector<ui::MenuItem> Parse(const std::string& text, size_t* at) {
    // The position at is shared by all levels of the recursion: an inner call leaves it just past
    // its own ']', and the outer loop goes on from there.
    std::vector<ui::MenuItem> items;
    while (*at < text.size()) {
        const char c = text[*at];
        if (c == ' ') {
            ++*at;
        } else if (c == ']') {
            ++*at;
            return items;
        } else if (c == '[') {
            ++*at;
            ui::MenuItem m;
            m.text = "&s";
            m.flags = ui::MF_POPUP;
            m.items = Parse(text, at);
            items.push_back(m);
        } else if (c == '-') {
            ++*at;
            ui::MenuItem m;
            m.flags = ui::MF_SEPARATOR;
            items.push_back(m);
        } else {
            // A number runs to the next blank or bracket, or to the end of the text. '-' does not
            // end it, so a separator after a number needs a blank before it.
            size_t end = text.find_first_of(" []", *at);
            if (end == std::string::npos) end = text.size();
            ui::MenuItem m;
            m.id = UINT(std::stoul(text.substr(*at, end - *at)));
            m.text = "c" + std::to_string(m.id);
            items.push_back(m);
            *at = end;
        }
    }
    return items;
}
std::vector<ui::MenuItem> Menu(const std::string& text) {
    size_t at = 0;
    return Parse(text, &at);
}
// Turns a menu back into Parse's notation so that a layout compares as one string. A sub-menu
// without items prints as "[]" through its MF_POPUP flag instead of vanishing.
std::string Print(const std::vector<ui::MenuItem>& items) {
    std::string s;
    for (const ui::MenuItem& m : items) {
        if (!s.empty()) s += ' ';
        if (!m.items.empty() || (m.flags & ui::MF_POPUP)) s += "[" + Print(m.items) + "]";
        else if (m.flags & ui::MF_SEPARATOR) s += "-";
        else s += std::to_string(m.id);
    }
    return s;
}

// Gives each test a folder of its own. file_ is only a path at first; the file comes into being
// with the test's first write.
class ShortcutFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = kortest::TempTemplate("kor_sc_XXXXXX");
        char* tmpl = tmplPath.data();
        dir_ = std::string(mkdtemp(tmpl)) + "/";
        file_ = dir_ + "keys.ssc";
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    void Ini(const char* section, const char* key, const char* value) {
        plat::IniWriteString(file_.c_str(), section, key, value);
    }
    // Tells a file replaced by another from one left alone, since the replacement has another
    // inode number while the size and the time might agree.
    ino_t Inode() {
        struct stat st{};
        stat(file_.c_str(), &st);
        return st.st_ino;
    }
    std::string dir_, file_;
};

struct EntryCase {
    const char* name;
    const char* text;
    bool ok;
    ShortcutEntry entry;
};
class ShortcutEntryParse : public ::testing::TestWithParam<EntryCase> {};
// Good entries are formatted back and must give the input text, so their cases are spelled as the
// formatter writes them. The entry of a refused case is not looked at.
TEST_P(ShortcutEntryParse, ChecksRangesAndShape) {
    ShortcutEntry e{};
    EXPECT_EQ(ParseShortcutEntry(GetParam().text, &e), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(e, GetParam().entry);
        EXPECT_EQ(FormatShortcutEntry(e), GetParam().text);
    }
}
// The limits are met from both sides: flags 1f pass and 20 fail, key ffff passes and 10000 fails,
// command ffff passes while 0 and 10000 fail.
INSTANTIATE_TEST_SUITE_P(
    Entries, ShortcutEntryParse,
    ::testing::Values(EntryCase{"CtrlK", "b 4b 8047", true, {0x0B, 0x4B, 0x8047}},
                      EntryCase{"CharacterKey", "0 23 8072", true, {0x00, 0x23, 0x8072}},
                      EntryCase{"AllFlags", "1f ffff ffff", true, {0x1F, 0xFFFF, 0xFFFF}},
                      EntryCase{"FlagsTooHigh", "20 41 1", false, {}}, EntryCase{"KeyTooHigh", "1 10000 1", false, {}},
                      EntryCase{"CommandZero", "1 41 0", false, {}}, EntryCase{"CommandTooHigh", "1 41 10000", false, {}},
                      EntryCase{"TwoNumbers", "1 41", false, {}}, EntryCase{"Empty", "", false, {}},
                      EntryCase{"NotHex", "x y z", false, {}}, EntryCase{"Negative", "-1 41 1", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Three entries written over five lower the count but leave Acc003 and Acc004 in place, 'E' being
// 45 in hex. Only the count keeps those old keys out of the next read.
TEST_F(ShortcutFilesTest, ShorterTableKeepsStaleKeysAndReadsItsCount) {
    const std::vector<ShortcutEntry> five = {{9, 'A', 1}, {1, 'B', 2}, {1, 'C', 3}, {1, 'D', 4}, {1, 'E', 5}};
    ASSERT_TRUE(WriteShortcutTable(file_.c_str(), five));
    const std::vector<ShortcutEntry> three = {{1, 'X', 7}, {1, 'Y', 8}, {0x11, 'Z', 9}};
    ASSERT_TRUE(WriteShortcutTable(file_.c_str(), three));
    char stale[40];
    plat::IniGetString(file_.c_str(), "Accelerators", "Acc004", "", stale, sizeof stale);
    EXPECT_STREQ(stale, "1 45 5");
    int32_t count = 0;
    EXPECT_EQ(ReadShortcutTable(file_.c_str(), 0, &count), three);
    EXPECT_EQ(count, 3);
}

TEST_F(ShortcutFilesTest, WritesOnceAndOnlyWhenChanged) {
    const std::vector<ShortcutEntry> table = {{9, 'K', 33311}, {1, 13, 57651}};
    bool written = false;
    ASSERT_TRUE(WriteShortcutTable(file_.c_str(), table, 0, &written));
    EXPECT_TRUE(written);
    const ino_t first = Inode();
    ASSERT_TRUE(WriteShortcutTable(file_.c_str(), table, 0, &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(Inode(), first);
    ASSERT_TRUE(WriteShortcutTable(file_.c_str(), {table[1]}, 0, &written));
    EXPECT_TRUE(written);
    EXPECT_NE(Inode(), first);  // replaced, not rewritten in place
}

TEST_F(ShortcutFilesTest, DamagedEntriesAreSkippedAndTheCountBounded) {
    Ini("Accelerators", "AccelNumbers", "4");
    Ini("Accelerators", "Acc000", "9 4b 8047");
    Ini("Accelerators", "Acc001", "garbage");
    Ini("Accelerators", "Acc002", "ff 41 8047");
    Ini("Accelerators", "Acc003", "1 70 e145");
    EXPECT_EQ(ReadShortcutTable(file_.c_str()), (std::vector<ShortcutEntry>{{9, 0x4B, 0x8047}, {1, 0x70, 0xE145}}));
    // The reported count is the bounded one and not the number of entries found: the file still
    // holds four keys, yet 99999 gives kMaxShortcutEntries, and -3 gives 0.
    Ini("Accelerators", "AccelNumbers", "99999");
    int32_t count = 0;
    ReadShortcutTable(file_.c_str(), 0, &count);
    EXPECT_EQ(count, kMaxShortcutEntries);
    Ini("Accelerators", "AccelNumbers", "-3");
    EXPECT_TRUE(ReadShortcutTable(file_.c_str(), 0, &count).empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ShortcutSection(2), "Accelerators2");
}

// Flags 9 and b differ by 0x02 alone, so with key 4b they are one combination: the first entry
// stays and command 2 is dropped. Command 3 has flags 1, without the 0x08 for Ctrl, and is kept as
// another.
TEST_F(ShortcutFilesTest, LoadedTableBindsNoCombinationTwice) {
    kortest::ResetServices();
    Ini("Accelerators", "AccelNumbers", "3");
    Ini("Accelerators", "Acc000", "9 4b 1");
    Ini("Accelerators", "Acc001", "b 4b 2");  // the highlight flag makes no other combination
    Ini("Accelerators", "Acc002", "1 4b 3");
    ASSERT_TRUE(LoadShortcuts(file_.c_str()));
    const std::vector<ui::Accel> t = FrameShortcutTable();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].cmd, 1u);
    EXPECT_EQ(t[1].cmd, 3u);
    // A file without a table leaves the frame's.
    Ini("Accelerators", "AccelNumbers", "0");
    EXPECT_FALSE(LoadShortcuts(file_.c_str()));
    EXPECT_EQ(FrameShortcutTable().size(), 2u);
}

TEST_F(ShortcutFilesTest, MenuLayoutSectionsPerWorkspace) {
    ASSERT_TRUE(WriteMenuLayoutIds(file_.c_str(), 3, {32968, 33311, 57635}));
    EXPECT_TRUE(HasMenuLayoutSection(file_.c_str(), 3));
    EXPECT_FALSE(HasMenuLayoutSection(file_.c_str(), 5));
    EXPECT_TRUE(ReadMenuLayoutIds(file_.c_str(), 5).empty());
    EXPECT_EQ(ReadMenuLayoutIds(file_.c_str(), 3), (std::vector<uint32_t>{32968, 33311, 57635}));
    // A shorter layout leaves the old keys, which are not read.
    ASSERT_TRUE(WriteMenuLayoutIds(file_.c_str(), 3, {1}));
    EXPECT_EQ(plat::IniGetInt(file_.c_str(), "MenuConfig3", "L2", 0), 57635);
    EXPECT_EQ(ReadMenuLayoutIds(file_.c_str(), 3), std::vector<uint32_t>{1});
    // Ids outside the command range go; workspace 0 and below share "MenuConfig".
    Ini("MenuConfig", "MenuConfigEntries", "3");
    Ini("MenuConfig", "L0", "-5");
    Ini("MenuConfig", "L1", "70000");
    Ini("MenuConfig", "L2", "32804");
    EXPECT_EQ(ReadMenuLayoutIds(file_.c_str(), -1), std::vector<uint32_t>{32804});
    EXPECT_EQ(MenuLayoutSection(0), "MenuConfig");
}

struct KeyCase {
    UINT key;
    const char* name;
};
TEST(ShortcutLabels, KeyNames) {
    const KeyCase cases[] = {{8, "Back"},        {13, "Return"},      {27, "Escape"},   {33, "Page Up"},
                             {37, "Cursor Left"}, {46, "Delete"},      {'A', "A"},       {'7', "7"},
                             {96, "NumPad 0"},    {105, "NumPad 9"},   {106, "'*'"},     {111, "'/'"},
                             {112, "F 1"},        {123, "F 12"},       {124, "Unknown"}, {145, "Scroll"},
                             {0xBA, ";"},         {0xBF, "/"},         {0xE5, "Unknown"}, {0, "Unknown"}};
    for (const KeyCase& c : cases) EXPECT_EQ(KeyName(c.key), c.name) << c.key;
}

TEST(ShortcutLabels, ModifiersInTheirOrderAndCharacterKeys) {
    // 0x1D is 0x10 for Alt, 0x08 for Ctrl, 0x04 for Shift and 0x01 for a virtual key; the label
    // names them as Ctrl, Alt, Shft whatever the order of the bits.
    EXPECT_EQ(ShortcutLabel({0x1D, 'K', 1}), "Ctrl+Alt+Shft+K");
    EXPECT_EQ(ShortcutLabel({0x05, 112, 1}), "Shft+F 1");
    // Without the flag 0x01 the key is a character: '#' is 0x23, which as a virtual key would be
    // End.
    EXPECT_EQ(ShortcutLabel({0x00, '#', 1}), "#");
    EXPECT_EQ(ShortcutLabel({0x03, 13, 1}), "Return");
}

TEST(ShortcutLabels, RelabelsLevelsTwoToFour) {
    kortest::ResetServices();
    // The bar's own items are level 1, so command 3 lies on level 3, 4 on level 4 and 5 on level
    // 5, one past the last level that gets labels.
    std::vector<ui::MenuItem> bar = Menu("[1 - 2 [3 [4 [5]]]]");
    bar[0].items[0].text = "&Undo\tCtrl+z";
    // Command 1 has two entries, whose labels are joined in table order and replace the old text
    // after the tab. The entry for command 0 shows that the separator takes no label.
    const std::vector<ui::Accel> table = {{9, 'Z', 1}, {0x11, 8, 1}, {1, 'T', 3}, {1, 'F', 4},
                                          {1, 'G', 5}, {1, 'B', 0}};
    RelabelMenu(&bar, table);
    const std::vector<ui::MenuItem>& edit = bar[0].items;
    EXPECT_EQ(bar[0].text, "&s");
    EXPECT_EQ(edit[0].text, "&Undo\tCtrl+Z, Alt+Back");
    EXPECT_TRUE(edit[1].text.empty());
    EXPECT_EQ(edit[2].text, "c2");
    EXPECT_EQ(edit[3].text, "&s");
    EXPECT_EQ(edit[3].items[0].text, "c3\tT");
    EXPECT_EQ(edit[3].items[1].items[0].text, "c4\tF");
    EXPECT_EQ(edit[3].items[1].items[1].items[0].text, "c5");  // the fifth level is not relabelled
}

struct PruneCase {
    const char* name;
    const char* menu;
    std::vector<uint32_t> hidden;
    const char* expected;
};
class MenuPruning : public ::testing::TestWithParam<PruneCase> {};
TEST_P(MenuPruning, RemovesAndTidies) {
    // The layout outlives the test, so it is emptied again at the end. EXPECT_EQ does not leave
    // the test on a failure, which lets that last line run.
    SetMenuLayout(GetParam().hidden);
    std::vector<ui::MenuItem> items = Menu(GetParam().menu);
    RemoveHiddenMenuItems(&items);
    EXPECT_EQ(Print(items), GetParam().expected);
    SetMenuLayout({});
}
// "1 - [2 3] - 4" without 2 and 3 loses the emptied sub-menu too, and the run "1 - - 4" left
// behind shrinks to "1 - 4". With nothing removed, "- 1 - - 2" stays as it is. In the last case
// 39630 goes from the front of the top level under an empty layout, but it stays in the sub-menu,
// and the separator after it is not tidied.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MenuPruning,
    ::testing::Values(PruneCase{"EmptiedSubMenuGoesAndSeparatorsCollapse", "1 - [2 3] - 4", {2, 3}, "1 - 4"},
                      PruneCase{"OnlyItemBetweenSeparators", "1 - 2 - 3", {2}, "1 - 3"},
                      PruneCase{"SeparatorsAtTheEnds", "- 1 - 2 -", {1}, "2"},
                      PruneCase{"RunsShrinkToOne", "1 - - 2 - - - 3", {2}, "1 - 3"},
                      PruneCase{"NothingHiddenLeavesSeparators", "- 1 - - 2", {9}, "- 1 - - 2"},
                      PruneCase{"TwoPlacesBothHidden", "1 [2 5] - 2", {2}, "1 [5]"},
                      PruneCase{"EditorCommandNeverHidden", "33311 - 2", {33311, 2}, "33311"},
                      PruneCase{"InnerLevelTidiedToo", "[1 - 2 - 3] 4", {2}, "[1 - 3] 4"},
                      PruneCase{"BuildHiddenFirstOnlyUntidied", "39630 - 5 [39630]", {}, "- 5 [39630]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuLayout, ShownAnswers) {
    SetMenuLayout({33000, 0});
    EXPECT_EQ(IsMenuCommandShown(33000), 0);
    EXPECT_EQ(IsMenuCommandShown(33001), 1);
    EXPECT_EQ(IsMenuCommandShown(0), 1);
    SetMenuLayout({});
    EXPECT_EQ(IsMenuCommandShown(33000), 1);
}

TEST(MenuLayout, CommandMenuPaths) {
    std::vector<ui::MenuItem> bar = Menu("[1 [2 [3 [4]]]]");
    // The texts carry what a path must drop: the & marks and the shortcut after the tab. With true
    // as the third argument the command's own text comes back without its menus.
    bar[0].text = "&Edit";
    bar[0].items[0].text = "&Undo\tCtrl+Z";
    bar[0].items[1].text = "Cu&rsor";
    std::string path;
    EXPECT_TRUE(GetCommandMenuPath(&path, 1, false, bar));
    EXPECT_EQ(path, "Edit -> Undo");
    EXPECT_TRUE(GetCommandMenuPath(&path, 3, false, bar));
    EXPECT_EQ(path, "Edit -> Cursor -> s -> c3");
    EXPECT_TRUE(GetCommandMenuPath(&path, 3, true, bar));
    EXPECT_EQ(path, "c3");
    EXPECT_FALSE(GetCommandMenuPath(&path, 4, false, bar));  // below the fourth level
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(GetCommandMenuPath(&path, 77, false, bar));
}

// The editor's list of "[1 - 33311 [2 3]] [2 4]" with its data and marks.
class EditorMarks : public ::testing::Test {
protected:
    void SetUp() override {
        SetMenuLayout({});
        // The entries are numbered in the order of the text, separator left out: 0 first menu, 1
        // command 1, 2 command 33311, 3 inner sub-menu, 4 command 2, 5 command 3, 6 second menu, 7
        // command 2, 8 command 4. Marks() gives one letter for each, in this order.
        items_.Fill(Menu("[1 - 33311 [2 3]] [2 4]"));
    }
    void TearDown() override { SetMenuLayout({}); }
    std::string Marks() const {
        std::string s;
        for (const EditorEntry& e : items_.entries) s += e.Hidden() ? 'h' : '.';
        return s;
    }
    EditorItems items_;
};

TEST_F(EditorMarks, EntriesCarryDepthAndCounts) {
    ASSERT_EQ(items_.entries.size(), 9u);  // the separator has no entry
    EXPECT_TRUE(items_.entries[0].IsSubMenu());
    EXPECT_EQ(items_.entries[0].Below(), 5);
    EXPECT_EQ(items_.entries[3].Below(), 2);
    EXPECT_EQ(items_.entries[4].text, "\t\tc2");
    // Two bits of data from bit 16 hold the depth, the same 2 as the tabs before the text.
    EXPECT_EQ((items_.entries[4].data >> 16) & 3, 2u);
    EXPECT_EQ(items_.entries[0].text, "s" + std::string(100, '-'));
    EXPECT_EQ(items_.entries[6].Below(), 2);
}

TEST_F(EditorMarks, HidingPropagatesAndSubMenusFollow) {
    items_.ShowOrHide({4}, true);  // command 2, also in the second menu
    EXPECT_EQ(Marks(), "....h..h.");
    // With 2 already hidden, hiding 3 leaves the inner sub-menu nothing to show, so entry 3 is
    // marked as well. The second menu stays, since command 4 is shown.
    items_.ShowOrHide({5}, true);
    EXPECT_EQ(Marks(), "...hhh.h.");
    EXPECT_EQ(items_.CollectLayout(), (std::vector<uint32_t>{2, 3, 2}));
    // Hiding a whole sub-menu never marks the editor's own command.
    items_.ShowOrHide({0}, true);
    // Entry 0 itself stays shown, because 33311 below it is still shown.
    EXPECT_EQ(Marks(), ".h.hhh.h.");
    items_.Toggle(0);  // shown, so everything below it is hidden: 33311 still is not
    EXPECT_EQ(Marks(), ".h.hhh.h.");
    items_.Toggle(3);  // hidden, so everything below it shows, in both places
    EXPECT_EQ(Marks(), ".h.......");
    items_.ClearMarks();
    EXPECT_EQ(Marks(), ".........");
}

TEST_F(EditorMarks, MarksFromTheLayout) {
    // 33311 is in the layout but gets no mark. Entry 3 is marked because both commands below it
    // are, while entry 6 still has command 4 to show.
    SetMenuLayout({2, 3, 33311});
    items_.MarkFromLayout();
    EXPECT_EQ(Marks(), "...hhh.h.");
}

TEST(EditorDrawing, FadedColour) {
    // The expected values are a quarter of the first colour and three quarters of the second,
    // rounded down in each channel: (0 + 3 * 255) / 4 = 191, and (200 + 3 * 16) / 4 = 62.
    EXPECT_EQ(FadedEntryColour(RGB(0, 0, 0), RGB(255, 255, 255)), RGB(191, 191, 191));
    EXPECT_EQ(FadedEntryColour(RGB(200, 100, 40), RGB(16, 32, 64)), RGB(62, 49, 58));
}

}  // namespace
