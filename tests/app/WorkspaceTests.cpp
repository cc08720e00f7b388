// The workspace list: which workspace fits a project, the ids new workspaces get, the list
// read from "_TB.ini" with its bounds and damage, the tool-bar layout values, and the
// settings file held for many writes that is replaced only when its content changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/ShortcutFiles.h"
#include "app/frame/ToolBars.h"
#include "app/frame/Workspaces.h"
#include "core/ErrorLog.h"
#include "platform/base/Ini.h"

namespace {

// Checks workspace choice, ids and tool-bar values with tables of inputs and expected answers, on
// lists built in memory with this helper. The file tests write small ini texts into a temporary
// folder and read them through ReadWorkspaceList. For odd but readable files the expected list
// comes from a second, simpler reader, KeyByKeyList, so the two must agree field by field. Whether
// a file was replaced is judged by its inode and modification time, not by its text.
WorkspaceEntry Entry(int32_t id, uint32_t flags, const char* name = "w") {
    WorkspaceEntry e;
    e.id = id;
    e.flags = flags;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return e;
}

TEST(ChooseWorkspace, FollowsTheProjectKindFromTheActiveWorkspace) {
    WorkspaceList base;
    // Each entry stands for one case: 0 takes wave and virtual projects, 11 wants the plain wave
    // form, 12 the wave view, 13 is for virtual projects only, and 14 is a wave workspace with no
    // view bit.
    base.entries = {Entry(0, kWsWave | kWsFixed | kWsVip), Entry(11, kWsWave | kWsWavePlain),
                    Entry(12, kWsWave | kWsWaveAsView), Entry(13, kWsVip), Entry(14, kWsWave)};
    using S = ShownProject;
    struct Row {
        const char* what;
        // Ids, not indexes into the entries. An id that names no entry is a legal input here.
        int32_t active, lastVip, lastWave;
        S shown;
        // Decides only when no project is shown: true asks for a wave workspace, false for a
        // virtual one.
        bool waveList;
        int32_t want;
    };
    // The order tried is the active workspace, then the last one of the wanted kind, then a search
    // of the list. With active 13, last wave 11 and a wave view, 13 has no wave bit and 11 wants
    // plain, so the search answers 12. It passes over entry 0, which stands earlier with the wave
    // bit but no view bit, so the search is stricter than the test of the active id, where entry 0
    // does fit a wave project.
    const Row rows[] = {
        {"an unknown active id is answered as it is", 99, 13, 11, S::kVip, false, 99},
        {"no project, wave list shown, wave workspace", 11, 13, 11, S::kNone, true, 11},
        {"no project, virtual list shown: the last VIP workspace", 11, 13, 11, S::kNone, false, 13},
        {"last VIP workspace without 0x8: the first without 0x1", 11, 14, 11, S::kNone, false, 13},
        {"wave project, active fits", 0, 13, 12, S::kWave, false, 0},
        {"wave project: the last wave workspace", 13, 13, 11, S::kWave, false, 11},
        {"plain wave, last wave asks for the view: first plain one", 13, 13, 12, S::kWave, false, 11},
        {"wave view, last wave asks for plain: first view one", 13, 13, 11, S::kWaveView, false, 12},
        {"unknown last wave id is answered", 13, 13, 77, S::kWave, false, 77},
        {"last wave id names a VIP workspace: mismatch", 13, 13, 13, S::kWave, false, 11},
        {"last wave without a view bit fits both", 13, 13, 14, S::kWaveView, false, 14},
        {"virtual project, active fits", 0, 13, 11, S::kVip, false, 0},
        {"virtual project from a wave-only workspace", 11, 13, 11, S::kVip, false, 13},
        {"virtual project, last VIP id lost its 0x8", 14, 11, 11, S::kVip, false, 13},
    };
    for (const Row& r : rows) {
        // A fresh copy for each row, so the ids set for one row do not reach the next.
        WorkspaceList l = base;
        l.active = r.active, l.lastVip = r.lastVip, l.lastWave = r.lastWave;
        EXPECT_EQ(ChooseWorkspace(l, r.shown, r.waveList), r.want) << r.what;
    }
    // Nothing fits: workspace 0.
    WorkspaceList waves;
    // Neither entry is without the wave bit, and the last VIP id 14 names a wave workspace. The
    // answer is 0 although this list has no entry with that id, so a caller cannot count on
    // finding it.
    waves.entries = {Entry(11, kWsWave | kWsWavePlain), Entry(14, kWsWave)};
    waves.active = 11, waves.lastVip = 14;
    EXPECT_EQ(ChooseWorkspace(waves, S::kVip, false), 0);
    waves.active = 14, waves.lastWave = 11;
    EXPECT_EQ(ChooseWorkspace(waves, S::kWaveView, false), 14) << "the active wave workspace fits any view";
    // Active 13 is no wave workspace, 11 wants the plain form, and no entry asks for the view.
    waves.entries = {Entry(13, kWsVip), Entry(11, kWsWave | kWsWavePlain)};
    waves.active = 13, waves.lastWave = 11;
    EXPECT_EQ(ChooseWorkspace(waves, S::kWaveView, false), 0);
}

TEST(WorkspaceIds, NewIdsFollowTheLastAndStayAboveEveryId) {
    struct Row {
        std::vector<int32_t> ids;
        int32_t want;
    };
    // The position of the largest id does not matter: after 0, 20, 5 comes 21, not 6. At INT32_MAX
    // the answer stays there instead of overflowing, so in that one case the id is already taken.
    const Row rows[] = {{{0}, 1}, {{0, 11, 12}, 13}, {{0, 20, 5}, 21}, {{3, 1}, 4}, {{0, INT32_MAX}, INT32_MAX}};
    for (const Row& r : rows) {
        WorkspaceList l;
        for (int32_t id : r.ids) l.entries.push_back(Entry(id, kWsVip));
        EXPECT_EQ(NextWorkspaceId(l), r.want) << r.ids.size();
    }
    WorkspaceList l;
    l.entries.push_back(Entry(0, kWsVip));
    // The answer depends on the ids in the list, so a new entry must be added before the next id
    // is asked for: first 1, then 2.
    const int32_t a = NextWorkspaceId(l);
    l.entries.push_back(Entry(a, kWsVip));
    EXPECT_EQ(NextWorkspaceId(l), a + 1) << "two new workspaces get consecutive ids";
    // Workspace 0 uses the bare section name. Other ids are appended, directly for menus and after
    // an underscore for tool bars.
    EXPECT_EQ(MenuLayoutSection(0), "MenuConfig");
    EXPECT_EQ(MenuLayoutSection(12), "MenuConfig12");
    EXPECT_EQ(ToolBarLayoutSection(kBarTools, 0), "59392");
    EXPECT_EQ(ToolBarLayoutSection(kBarTools, 3), "59392_3");
}

class WorkspaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = apptest::MakeTempDir();
        // Set again for each test, overwriting the old value, because every test has a folder of
        // its own.
        setenv("KORAVANT_CONFIG_DIR", dir_.c_str(), 1);
        // The file name is appended without a separator, so MakeTempDir has to return a path that
        // ends in one.
        tb_ = dir_ + "korstudio_TB.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    WorkspaceList Read(const std::string& text) {
        apptest::WriteAll(tb_, text);
        return ReadWorkspaceList(tb_.c_str());
    }
    std::string Log() { return apptest::ReadAll(CrashLogPath()); }
    std::string dir_, tb_;
};

TEST_F(WorkspaceFileTest, TheListReadBackWithItsBounds) {
    // A missing file: the default workspace.
    WorkspaceList l = ReadWorkspaceList(tb_.c_str());
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_STREQ(l.entries[0].name, "Power User");
    EXPECT_EQ(l.entries[0].id, 0);
    EXPECT_EQ(l.entries[0].flags, uint32_t(kWsWave | kWsFixed | kWsVip | kWsWavePlain));
    // 11 is the fixed default and not an entry of this list, which holds id 0 alone.
    EXPECT_EQ(l.lastWave, 11);

    // Count 3 while a fourth section is left; a name too long; a duplicate id; defaults.
    const std::string longName(80, 'n');
    // Count=4 covers Workspace0 to Workspace3. Workspace1 repeats id 12, and the first holder of
    // an id keeps it, so three entries remain. Workspace4 lies past the count and is not read.
    l = Read("[WorkspaceSetup]\r\nCount=4\r\nActiveWorkspaceID=12\r\nLastVIPWorkspaceID=13\r\nLastWaveWorkspaceID=12\r\n"
             "[Workspace0]\r\nName=" + longName + "\r\nWorkspaceID=12\r\nFlags=3\r\n"
             "[Workspace1]\r\nName=Twice\r\nWorkspaceID=12\r\nFlags=8\r\n"
             "[Workspace2]\r\nWorkspaceID=13\r\nFlags=8\r\n"
             "[Workspace3]\r\nName=Fourth\r\nWorkspaceID=14\r\nFlags=9\r\n"
             "[Workspace4]\r\nName=Left over\r\nWorkspaceID=15\r\nFlags=9\r\n");
    ASSERT_EQ(l.entries.size(), 3u) << "the duplicate id is dropped, section 4 is past the count";
    // Of the 80 characters 63 are kept; the long name shortens the entry but does not reject it.
    EXPECT_EQ(std::string(l.entries[0].name), longName.substr(0, 63));
    EXPECT_STREQ(l.entries[1].name, "Unknown");
    EXPECT_EQ(l.entries[1].id, 13);
    EXPECT_EQ(l.entries[2].id, 14);
    EXPECT_EQ(l.active, 12);
    EXPECT_EQ(l.lastVip, 13);
    EXPECT_EQ(l.lastWave, 12) << "the last wave workspace comes back when it is one";

    struct Row {
        const char* lastWave;
        int32_t want;
    };
    // 13 exists but lacks the wave bit and 99 does not exist, so both fall back to 11, whether or
    // not the list has an 11. 14 has Flags=1 and is kept.
    for (const Row& r : {Row{"13", 11}, Row{"99", 11}, Row{"14", 14}}) {
        l = Read(std::string("[WorkspaceSetup]\nCount=2\nLastWaveWorkspaceID=") + r.lastWave +
                 "\n[Workspace0]\nWorkspaceID=13\nFlags=8\n[Workspace1]\nWorkspaceID=14\nFlags=1\n");
        EXPECT_EQ(l.lastWave, r.want) << r.lastWave;
    }
    // Long names, duplicate ids and unusable last ids are put right silently; a log line is kept
    // for damage.
    EXPECT_TRUE(Log().empty()) << Log();
}

TEST_F(WorkspaceFileTest, ADamagedFileGivesTheDefaultListAndALogLine) {
    // The explicit length keeps the NUL bytes, which would otherwise end the string. The literal
    // is split after \x7f because E is a hex digit and would be read as part of the escape.
    static const std::string binary("\x7f" "ELF\0\0\1\2\n[WorkspaceSetup]\nCount=\xff\xfe\n", 33);
    // One bad number rejects the whole list, even entries read before it: in the third text
    // Workspace0 is sound, but Flags=0x8 in Workspace1 is not decimal. 99999999999 does not fit an
    // int32_t.
    const std::string damaged[] = {
        "[WorkspaceSetup]\nCount=many\n",
        "[WorkspaceSetup]\nCount=100000\n[Workspace0]\nWorkspaceID=5\n",
        "[WorkspaceSetup]\nCount=2\n[Workspace0]\nWorkspaceID=5\n[Workspace1]\nWorkspaceID=6\nFlags=0x8\n",
        "[WorkspaceSetup]\nCount=1\n[Workspace0]\nWorkspaceID=99999999999\n",
        binary,
    };
    // The log grows from text to text, so each one must leave it longer than the size remembered
    // here.
    size_t logged = 0;
    for (const std::string& text : damaged) {
        const WorkspaceList l = Read(text);
        ASSERT_EQ(l.entries.size(), 1u) << text;
        EXPECT_STREQ(l.entries[0].name, "Power User") << text;
        const std::string log = Log();
        EXPECT_GT(log.size(), logged) << "a line says why: " << text;
        EXPECT_NE(log.find("korstudio_TB.ini"), std::string::npos);
        logged = log.size();
    }
    // Zero or a negative count is no damage: no workspaces were stored.
    Read("[WorkspaceSetup]\nCount=-3\n");
    Read("[WorkspaceSetup]\nCount=0\n");
    EXPECT_EQ(Log().size(), logged);
}

// The list as it was read key by key, each key finding and parsing the file again.
bool KeyByKeyNumber(const char* file, const char* section, const char* key, long long def, long long lo,
                    long long hi, long long* out) {
    char text[64] = {};
    // The default \x01 marks a missing key, which yields def and success. A key that is present
    // but empty gives an empty text instead and fails below, since no digit is read.
    plat::IniGetString(file, section, key, "\x01", text, sizeof text);
    if (std::strcmp(text, "\x01") == 0) return *out = def, true;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    // Anything but blanks after the digits fails: 0x8 is read as 0 and stops at the x. On failure
    // *out is left alone, so the caller's starting value stands.
    if (end == p || !end || *end || errno == ERANGE || v < lo || v > hi) return false;
    return *out = v, true;
}

// Null: the default list (a damaged or empty file).
std::optional<WorkspaceList> KeyByKeyList(const char* file) {
    long long count = 0;
    // Negative counts pass the number check and are then caught by count < 1, giving the default
    // list just as a missing Count does.
    if (!KeyByKeyNumber(file, "WorkspaceSetup", "Count", 0, INT32_MIN, kMaxWorkspaces, &count) || count < 1)
        return std::nullopt;
    WorkspaceList l;
    for (int32_t i = 0; i < int32_t(count); ++i) {
        const std::string section = "Workspace" + std::to_string(i);
        WorkspaceEntry e;
        char name[256] = {};
        plat::IniGetString(file, section.c_str(), "Name", "Unknown", name, sizeof name);
        SetWorkspaceName(&e, name);
        long long id = 0, flags = 0;
        // The range for Flags spans signed and unsigned 32-bit values, so -1 and 4294967295 both
        // end up as the same bits after the cast.
        if (!KeyByKeyNumber(file, section.c_str(), "WorkspaceID", 0, INT32_MIN, INT32_MAX, &id) ||
            !KeyByKeyNumber(file, section.c_str(), "Flags", 0, INT32_MIN, UINT32_MAX, &flags))
            return std::nullopt;
        e.id = int32_t(id), e.flags = uint32_t(flags);
        if (!FindWorkspace(l, e.id)) l.entries.push_back(e);
    }
    // The results of the three calls below are ignored, so a damaged value keeps the default set
    // here: ActiveWorkspaceID=99999999999 gives 0 and does not reject the list.
    long long lastVip = 0, lastWave = 11, active = 0;
    KeyByKeyNumber(file, "WorkspaceSetup", "LastVIPWorkspaceID", 0, INT32_MIN, INT32_MAX, &lastVip);
    KeyByKeyNumber(file, "WorkspaceSetup", "LastWaveWorkspaceID", 11, INT32_MIN, INT32_MAX, &lastWave);
    KeyByKeyNumber(file, "WorkspaceSetup", "ActiveWorkspaceID", 0, INT32_MIN, INT32_MAX, &active);
    const WorkspaceEntry* wave = FindWorkspace(l, int32_t(lastWave));
    l.lastVip = int32_t(lastVip), l.active = int32_t(active);
    l.lastWave = wave && (wave->flags & kWsWave) ? wave->id : 11;
    return l;
}

// Files of every shape read as the key-by-key reading read them, and reading leaves the file
// as it was.
TEST_F(WorkspaceFileTest, TheListReadsAsKeyByKeyReadingReadIt) {
    // These texts carry blanks around names, repeated keys and sections, other letter case, keys
    // before any section and no content at all. No expected values are written down: the test
    // demands only that both readers treat each oddity alike.
    const std::string texts[] = {
        "[WorkspaceSetup]\r\nCount=3\r\nActiveWorkspaceID=12\r\nLastWaveWorkspaceID=12\r\n[Workspace0]\r\nName=A\r\n"
        "WorkspaceID=12\r\nFlags=3\r\n[Workspace1]\r\nWorkspaceID=13\r\nFlags=8\r\n[Workspace2]\r\nName=B\r\nWorkspaceID=12\r\n",
        " [ WorkspaceSetup ] \n Count = 2 \nLastVIPWorkspaceID = 7\t\n[Workspace1]\nName = spaced \nWorkspaceID= 7\n"
        "Flags =-1\n[Workspace0]\nWorkspaceID=4\nFlags=4294967295\n[Workspace0]\nWorkspaceID=5\n",
        "[WorkspaceSetup]\nCount=2\nCount=1\n[workspace0]\nWORKSPACEID=9\nflags=1\n[Workspace1]\nWorkspaceID=10\n"
        "Name=\xc3\xa9t\xc3\xa9\x01tab\tend\n[WorkspaceSetup]\nActiveWorkspaceID=10\n",
        "[WorkspaceSetup]\nCount=1\n[Workspace0]\nWorkspaceID=-2147483648\nFlags=-2147483648\nName=" +
            std::string(70, 'x') + "\xc3\xa9\n",
        "[WorkspaceSetup]\nCount=2\n[Workspace0]\nWorkspaceID=1\n[Workspace1]\nWorkspaceID=2\nFlags=0x8\n",
        "[WorkspaceSetup]\nCount=1\nActiveWorkspaceID=99999999999\n[Workspace0]\nWorkspaceID=3\n",
        "Count=4\n[WorkspaceSetup]\nCount=-1\n",
        "",
    };
    for (const std::string& text : texts) {
        apptest::WriteAll(tb_, text);
        struct stat before {};
        ASSERT_EQ(stat(tb_.c_str(), &before), 0);
        const WorkspaceList l = ReadWorkspaceList(tb_.c_str());
        const std::optional<WorkspaceList> want = KeyByKeyList(tb_.c_str());
        // Without a list from the reference reader the default one is expected. The conditional
        // yields a temporary, which the const reference keeps alive for the rest of the loop body.
        const WorkspaceList& w = want ? *want : ReadWorkspaceList("");
        ASSERT_EQ(l.entries.size(), w.entries.size()) << text;
        for (size_t i = 0; i < w.entries.size(); ++i) {
            EXPECT_EQ(l.entries[i].id, w.entries[i].id) << text;
            EXPECT_EQ(l.entries[i].flags, w.entries[i].flags) << text;
            EXPECT_STREQ(l.entries[i].name, w.entries[i].name) << text;
        }
        EXPECT_EQ(std::tie(l.active, l.lastVip, l.lastWave), std::tie(w.active, w.lastVip, w.lastWave)) << text;
        struct stat after {};
        ASSERT_EQ(stat(tb_.c_str(), &after), 0);
        EXPECT_EQ(std::tie(before.st_ino, before.st_mtim.tv_sec, before.st_mtim.tv_nsec),
                  std::tie(after.st_ino, after.st_mtim.tv_sec, after.st_mtim.tv_nsec));
        EXPECT_EQ(apptest::ReadAll(tb_), text);
    }
}

TEST(ToolBarLayout, ValuesWithTheirCountAndIdsOnly) {
    struct Row {
        const char* value;
        bool valid;
    };
    // The first number must equal the count of ids after it, so "2,1," and "2,1,2,3," both fail.
    // The last comma and blanks around numbers are optional, 0 is a legal id, and 70000 is refused
    // although a UINT could hold it.
    const Row rows[] = {
        {"3,32907,0,57603,", true}, {"0,", true}, {"1,5", true}, {" 2 , 1 , 2 ,", true},
        {"", false}, {"x", false}, {"2,1,", false}, {"2,1,2,3,", false}, {"-1,", false}, {"1,70000,", false},
        {"1,-4,", false}, {"300,", false}, {"1,2;", false}, {"99999999999999999999,", false},
    };
    for (const Row& r : rows) EXPECT_EQ(ToolBarLayoutValid(r.value), r.valid) << r.value;
    EXPECT_EQ(ParseToolBarLayout("3,32907,0,57603,"), (std::vector<UINT>{32907, 0, 57603}));
    // Writing puts the count in front and a comma after every id, which gives back the very text
    // parsed above.
    EXPECT_EQ(FormatToolBarLayout({32907, 0, 57603}), "3,32907,0,57603,");
}

TEST_F(WorkspaceFileTest, AHeldFileIsReplacedOnlyWhenItsContentChanged) {
    apptest::WriteAll(tb_, "[W0-Summary]\nBars=1\n[W0-Bar0]\nBarID=59392\nVisible=0\n[59392]\n593921=1,32907,\n");
    // A replace makes a new file: another inode or, should the inode come again, another time.
    auto identity = [this] {
        struct stat st {};
        EXPECT_EQ(stat(tb_.c_str(), &st), 0);
        return std::make_tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const auto before = identity();
    auto rewrite = [this](const char* visible) {
        // A failed ASSERT leaves only this lambda, so the test itself would go on after it.
        ASSERT_TRUE(plat::IniHoldWrites(tb_.c_str(), true));
        // The bar writer's way: the section goes and comes back at the end of the file.
        plat::IniWriteString(tb_.c_str(), "W0-Bar0", nullptr, nullptr);
        plat::IniWriteString(tb_.c_str(), "W0-Bar0", "BarID", "59392");
        plat::IniWriteString(tb_.c_str(), "W0-Bar0", "Visible", visible);
        plat::IniWriteString(tb_.c_str(), "W0-Summary", "Bars", "1");
        ASSERT_TRUE(plat::IniHoldWrites(tb_.c_str(), false));
    };
    // Visible was already 0. The section is removed and built again with the same keys and values,
    // and that must count as unchanged.
    rewrite("0");
    EXPECT_EQ(identity(), before) << "the same content is not written again";
    rewrite("1");
    const auto changed = identity();
    EXPECT_NE(changed, before) << "one replace";
    EXPECT_EQ(plat::IniGetInt(tb_.c_str(), "W0-Bar0", "Visible", -1), 1);

    // A writer holding the file inside another's hold: one replace, at the outer end.
    ASSERT_TRUE(plat::IniHoldWrites(tb_.c_str(), true));
    // rewrite takes and releases its own hold inside the outer one. Its release must not write
    // yet, so holds nest and every true needs its false.
    rewrite("0");
    EXPECT_EQ(identity(), changed) << "nothing written before the outer hold ends";
    plat::IniWriteString(tb_.c_str(), "MenuConfig", "MenuConfigEntries", "0");
    ASSERT_TRUE(plat::IniHoldWrites(tb_.c_str(), false));
    EXPECT_NE(identity(), changed);
    EXPECT_EQ(plat::IniGetInt(tb_.c_str(), "W0-Bar0", "Visible", -1), 0);
    EXPECT_EQ(plat::IniGetInt(tb_.c_str(), "MenuConfig", "MenuConfigEntries", -1), 0);
    // The writers above never touched this section, so it must come through each replace unharmed.
    EXPECT_EQ(plat::IniGetInt(tb_.c_str(), "59392", "593921", -1), 1);
}

}  // namespace
