// The shortcut tables and menu layouts read and written a run of keys at a time answer and
// write as the readers and writers of one key at a time did (kept here as the reference): the
// same entries, counts, answers and bytes on disk, on files damaged, repeated and cut.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame/ShortcutFiles.h"
#include "platform/base/Ini.h"
#include "support/TempFolders.h"

namespace {

// ---- the reference: one key at a time ----
namespace ref {

// Tells a key that is not there from one with an empty value. Format writes hex digits and blanks,
// so a missing key can't compare equal to an entry's text.
constexpr const char* kMissing = "\x01";

std::string LineKey(int32_t i) {
    std::string key = "L";
    key += std::to_string(i);
    return key;
}
// The index is padded to three places and grows past them: 7 gives "Acc007", 1000 gives "Acc1000",
// and -1 gives "Acc-01", where the sign takes one of the places.
std::string KeyName(int32_t index) {
    char key[24];
    std::snprintf(key, sizeof key, "Acc%03ld", long(index));
    return key;
}
// Lower-case hex without leading zeros: {0x0B, 0x4B, 0x8047} gives "b 4b 8047". WriteTable
// compares these texts, so the spelling decides whether a file counts as unchanged.
std::string Format(const ShortcutEntry& e) {
    char text[48];
    std::snprintf(text, sizeof text, "%lx %lx %lx", (unsigned long)e.flags, (unsigned long)e.key, (unsigned long)e.cmd);
    return text;
}
// The buffer bounds how much of a value is used: the 200 sevens RandomFile plants do not fit. A
// negative length becomes 0, since the cast to size_t would make it huge.
std::string GetText(const char* file, const char* section, const char* key) {
    char buffer[128];
    const int n = plat::IniGetString(file, section, key, kMissing, buffer, sizeof buffer);
    return std::string(buffer, size_t(n > 0 ? n : 0));
}
int32_t Count(const char* file, const char* section, const char* key, int32_t limit) {
    const int32_t n = plat::IniGetInt(file, section, key, 0);
    return n <= 0 ? 0 : n > limit ? limit : n;
}
// countStored gets the bounded count, not the number of entries returned: with AccelNumbers=4 and
// two damaged values it is 4 while two entries come back.
std::vector<ShortcutEntry> ReadTable(const char* file, int32_t table, int32_t* countStored) {
    std::vector<ShortcutEntry> entries;
    *countStored = 0;
    const std::string section = ShortcutSection(table);
    const plat::IniHold hold(file);
    const int32_t count = Count(file, section.c_str(), "AccelNumbers", kMaxShortcutEntries);
    *countStored = count;
    for (int32_t i = 0; i < count; ++i) {
        ShortcutEntry e;
        if (ParseShortcutEntry(GetText(file, section.c_str(), KeyName(i).c_str()).c_str(), &e)) entries.push_back(e);
    }
    return entries;
}
bool WriteTable(const char* file, const std::vector<ShortcutEntry>& entries, int32_t table, bool* written) {
    *written = false;
    const std::string section = ShortcutSection(table);
    const int32_t count = int32_t(entries.size() > size_t(kMaxShortcutEntries) ? kMaxShortcutEntries : entries.size());
    plat::IniHold hold(file);
    // The default -1 equals no count, so an empty table still gets AccelNumbers=0 written into a
    // file without the key.
    bool same = plat::IniGetInt(file, section.c_str(), "AccelNumbers", -1) == count;
    for (int32_t i = 0; same && i < count; ++i) same = GetText(file, section.c_str(), KeyName(i).c_str()) == Format(entries[size_t(i)]);
    if (same) return true;
    // One difference rewrites the count and every key below it. Keys at or past the new count are
    // left in the file, and ReadTable does not reach them.
    bool ok = plat::IniWriteInt(file, section.c_str(), "AccelNumbers", count);
    for (int32_t i = 0; i < count; ++i)
        ok = plat::IniWriteString(file, section.c_str(), KeyName(i).c_str(), Format(entries[size_t(i)]).c_str()) && ok;
    // End() stands left of && like the writes above, so it is called after a failed write too, and
    // its own answer counts towards the result.
    ok = hold.End() && ok;
    *written = ok;
    return ok;
}
std::vector<uint32_t> ReadLayout(const char* file, int32_t workspace) {
    std::vector<uint32_t> ids;
    const std::string section = MenuLayoutSection(workspace);
    const plat::IniHold hold(file);
    const int32_t count = Count(file, section.c_str(), "MenuConfigEntries", kMaxMenuLayoutEntries);
    for (int32_t i = 0; i < count; ++i) {
        // The default 0 lies outside the accepted range of 1 to 0xFFFF, so a missing line is
        // dropped like a damaged one; 70000 goes too.
        const int32_t id = plat::IniGetInt(file, section.c_str(), LineKey(i).c_str(), 0);
        if (id > 0 && id <= 0xFFFF) ids.push_back(uint32_t(id));
    }
    return ids;
}
bool WriteLayout(const char* file, int32_t workspace, const std::vector<uint32_t>& ids) {
    const std::string section = MenuLayoutSection(workspace);
    const int32_t count = int32_t(ids.size() > size_t(kMaxMenuLayoutEntries) ? kMaxMenuLayoutEntries : ids.size());
    plat::IniHold hold(file);
    bool same = plat::IniGetInt(file, section.c_str(), "MenuConfigEntries", -1) == count;
    for (int32_t i = 0; same && i < count; ++i) same = GetText(file, section.c_str(), LineKey(i).c_str()) == std::to_string(ids[size_t(i)]);
    if (same) return true;
    bool ok = plat::IniWriteInt(file, section.c_str(), "MenuConfigEntries", count);
    for (int32_t i = 0; i < count; ++i) ok = plat::IniWriteInt(file, section.c_str(), LineKey(i).c_str(), int32_t(ids[size_t(i)])) && ok;
    return hold.End() && ok;
}

}  // namespace ref

class ShortcutFileReference : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = kortest::TempTemplate("kor_scref_XXXXXX");
        dir_ = std::string(mkdtemp(tmplPath.data())) + "/";
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    // The same text in two new files, the reference's and the program's: names of their own,
    // so that no file of the same size and time is taken for one read before.
    void Put(const std::string& text) {
        // Counted up first, because Old() and New() build their names from put_ and must name the
        // new pair from here on. Binary mode keeps the planted "\r\n" as it is.
        ++put_;
        for (const std::string& f : {Old(), New()}) std::ofstream(f, std::ios::binary) << text;
    }
    std::string Old() const { return dir_ + "old" + std::to_string(put_) + ".ssc"; }
    std::string New() const { return dir_ + "new" + std::to_string(put_) + ".ssc"; }
    static std::string Bytes(const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return in ? s.str() : "<none>";
    }
    std::string dir_;
    int32_t put_ = 0;
};

// Files of both sections' keys, valid, damaged and missing, in and out of order, some twice.
std::string RandomFile(std::mt19937& rng) {
    static const char* const kValues[] = {"b 4b 8047", "0 23 8072", "1f ffff ffff", "20 41 1", "1 41 0", " 9  4b  1 tail",
                                          "", "x", "1 41", "-1 2 3", "0x1 0x2 0x3", "ffffffffffffffff 1 1", "1 1 1\r",
                                          "1 1 1 \x01", "7 7 7"};
    std::string text;
    const bool crlf = rng() % 5 == 0;
    const auto line = [&](const std::string& l) { text += l + (crlf ? "\r\n" : "\n"); };
    const int32_t sections = 1 + int32_t(rng() % 3);
    for (int32_t s = 0; s < sections; ++s) {
        const uint32_t pick = rng() % 4;
        line(pick == 0 ? "[Accelerators]" : pick == 1 ? "[ accelerators1 ]" : pick == 2 ? "[MenuConfig]" : "[MenuConfig2]");
        const int32_t keys = int32_t(rng() % 90);
        const bool menu = pick >= 2;
        // One time in four the count is missing. Otherwise it runs from -5 to 94 against at most
        // 89 keys, so it can fall short of the keys or reach past them.
        if (rng() % 4) line(std::string(menu ? "MenuConfigEntries=" : "AccelNumbers=") + std::to_string(int32_t(rng() % 100) - 5));
        for (int32_t k = 0; k < keys; ++k) {
            const int32_t i = rng() % 3 == 0 ? int32_t(rng() % 100) : k;
            std::string key = menu ? "L" + std::to_string(i) : ref::KeyName(i);
            if (rng() % 9 == 0) key = " " + key + "\t";
            // Flipping 0x20 turns 'A' (0x41) into 'a' (0x61). A key that was padded above begins
            // with a blank instead, and 0x20 ^ 0x20 puts a zero byte there.
            if (rng() % 13 == 0) key[0] = char(key[0] ^ 0x20);  // other case
            // The ids run from -100 to 79899, past both ends of the accepted range. The signed
            // cast comes before the subtraction, which would wrap in unsigned arithmetic.
            const std::string value = menu ? std::to_string(int64_t(rng() % 80000) - 100) : kValues[rng() % std::size(kValues)];
            line(key + "=" + (rng() % 17 == 0 ? std::string(200, '7') : value));
        }
        if (rng() % 6 == 0) line("AccelNumbers=4096");
    }
    if (rng() % 4 == 0) text.pop_back();  // no last line break
    return text;
}

// Both files start a round equal and go through the same writes, so the pass for table 1 works on
// what table 0's writes left. The fixed seed makes a failing round, named by the trace, come up
// again.
TEST_F(ShortcutFileReference, ReadsAndWritesAsOneKeyAtATime) {
    std::mt19937 rng(84);
    for (int32_t round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const std::string text = RandomFile(rng);
        Put(text);
        for (int32_t table : {0, 1}) {
            int32_t countOld = -1, countNew = -1;
            const std::vector<ShortcutEntry> entries = ref::ReadTable(Old().c_str(), table, &countOld);
            ASSERT_EQ(ReadShortcutTable(New().c_str(), table, &countNew), entries);
            ASSERT_EQ(countNew, countOld);
            for (int32_t ws : {0, 2}) ASSERT_EQ(ReadMenuLayoutIds(New().c_str(), ws), ref::ReadLayout(Old().c_str(), ws));
            // The table read, one changed or cut, or another's, written back.
            std::vector<ShortcutEntry> next = entries;
            const uint32_t change = rng() % 4;
            // A command of 1 becomes 0 here, which the parser refuses, so the writers are also
            // given entries that would not be read back.
            if (change == 1 && !next.empty()) next[rng() % next.size()].cmd ^= 1;
            if (change == 2 && !next.empty()) next.resize(rng() % next.size());
            if (change == 3) next.push_back({uint8_t(rng() % 0x20), uint16_t(rng()), uint16_t(1 + rng() % 0xFFFE)});
            bool writtenOld = true, writtenNew = true;
            ASSERT_EQ(WriteShortcutTable(New().c_str(), next, table, &writtenNew), ref::WriteTable(Old().c_str(), next, table, &writtenOld));
            ASSERT_EQ(writtenNew, writtenOld);
            // The bytes also show what the answers can't: stale keys, the order of lines and the
            // line breaks.
            ASSERT_EQ(Bytes(New()), Bytes(Old()));
            std::vector<uint32_t> ids = ref::ReadLayout(Old().c_str(), table * 2);
            // Ids are not checked on writing. 0x80000005 is compared as "2147483653" but written
            // through int32_t as -2147483643, and the program's writer must leave the same bytes.
            if (rng() % 2) ids.push_back(uint32_t(rng() % 3 == 0 ? 0x80000005u : rng() % 70000));
            ASSERT_EQ(WriteMenuLayoutIds(New().c_str(), table * 2, ids), ref::WriteLayout(Old().c_str(), table * 2, ids));
            ASSERT_EQ(Bytes(New()), Bytes(Old()));
        }
    }
}

// Tables past one run of keys, at the count's bound, and the names and texts of any index
// and entry.
TEST_F(ShortcutFileReference, LongTablesNamesAndTexts) {
    std::vector<ShortcutEntry> big;
    for (int32_t i = 0; i < kMaxShortcutEntries + 3; ++i) big.push_back({uint8_t(i % 0x20), uint16_t(i * 7), uint16_t(1 + i)});
    std::vector<uint32_t> ids;
    // The ids go up in steps of 17. The first is 0 and those from i = 3856 (65552) on pass 0xFFFF,
    // so the readers drop them.
    for (uint32_t i = 0; i < 4100; ++i) ids.push_back(i * 17);
    Put("");
    bool wo = false, wn = false;
    ASSERT_EQ(WriteShortcutTable(New().c_str(), big, 0, &wn), ref::WriteTable(Old().c_str(), big, 0, &wo));
    ASSERT_EQ(WriteMenuLayoutIds(New().c_str(), 0, ids), ref::WriteLayout(Old().c_str(), 0, ids));
    ASSERT_EQ(wn, wo);
    ASSERT_EQ(Bytes(New()), Bytes(Old()));
    int32_t co = 0, cn = 0;
    EXPECT_EQ(ReadShortcutTable(New().c_str(), 0, &cn), ref::ReadTable(Old().c_str(), 0, &co));
    EXPECT_EQ(cn, co);
    EXPECT_EQ(ReadMenuLayoutIds(New().c_str(), 0), ref::ReadLayout(Old().c_str(), 0));
    // Written again as it stands: nothing changes.
    ASSERT_EQ(WriteShortcutTable(New().c_str(), big, 0, &wn), ref::WriteTable(Old().c_str(), big, 0, &wo));
    EXPECT_FALSE(wn);
    EXPECT_FALSE(wo);
    // A table whose texts read as the entries but are not their texts (a blank after one, a
    // capital digit, a value cut at the reader's buffer) is written again; its own texts are not.
    const std::vector<ShortcutEntry> two = {{0x0B, 0x4B, 0x8047}, {0, 0x23, 0x8072}};
    for (const char* second : {"0 23 8072", "0 23 8072 ", "0 23 8072\t", "0 23 8072x", "0 23 807"}) {
        SCOPED_TRACE(second);
        for (const char* first : {"b 4b 8047", "B 4b 8047", "0b 4b 8047"}) {
            Put(std::string("[Accelerators]\nAccelNumbers=2\nAcc000=") + first + "\nAcc001=" + second + "\n");
            ASSERT_EQ(WriteShortcutTable(New().c_str(), two, 0, &wn), ref::WriteTable(Old().c_str(), two, 0, &wo));
            EXPECT_EQ(wn, wo);
            EXPECT_EQ(Bytes(New()), Bytes(Old()));
        }
    }
    Put("[Accelerators]\nAccelNumbers=2\nAcc000=b 4b 8047\nAcc001=0 23 8072\n");
    ASSERT_TRUE(WriteShortcutTable(New().c_str(), two, 0, &wn));
    EXPECT_FALSE(wn);
    Put("[MenuConfig]\nMenuConfigEntries=2\nL0=17\nL1=34 \n");
    EXPECT_EQ(WriteMenuLayoutIds(New().c_str(), 0, {17, 34}), ref::WriteLayout(Old().c_str(), 0, {17, 34}));
    EXPECT_EQ(Bytes(New()), Bytes(Old()));
    // Equal bytes would also come from two writers that left the file alone. With the blank after
    // 34 gone, the layout must have been written again.
    EXPECT_NE(Bytes(New()).find("L1=34\n"), std::string::npos);
    for (int32_t i : {-12, -1, 0, 7, 99, 100, 999, 1000, 4095, 9999999, 10000000, INT32_MAX, INT32_MIN})
        EXPECT_EQ(ShortcutKeyName(i), ref::KeyName(i)) << i;
    std::mt19937 rng(7);
    for (int32_t i = 0; i < 2000; ++i) {
        // Flags up to 0xff and a command of 0 can come up, although the parser refuses them; the
        // reference formats them without a check.
        const ShortcutEntry e{uint8_t(rng()), uint16_t(rng() >> (rng() % 16)), uint16_t(rng())};
        ASSERT_EQ(FormatShortcutEntry(e), ref::Format(e));
    }
}

}  // namespace
