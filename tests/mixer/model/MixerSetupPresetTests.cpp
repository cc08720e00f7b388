// ".mis" mixer setup presets: a round trip of the record and its per-track blocks, the table
// kept or made, and malformed files (no version line, bad values, long lines, counts and indexes
// out of range) as a table of fixtures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mixer/model/MixerSetupPreset.h"

namespace {

// Holds a directory per process and test, and a record whose table belongs to the fixture:
// whatever `msr_Table` points to at the end is released in TearDown. Only a table from
// AllocMixerSetupTable or from the reader may be left there.
class MixerSetupPresetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kor_mis_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterized test contains a slash, as in
        // "ReadsOnlyWhatIsValid/OtherVersion", so the path can be more than one level deep and its
        // parents have to be made as well.
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        FreeMixerSetupTable(record_.msr_Table);
        std::filesystem::remove_all(dir_);
    }
    // The same p.mis is replaced on each call. The temporary stream closes it before the path is
    // returned, and binary mode keeps carriage returns and zero bytes as given.
    std::string File(const std::string& text) {
        const std::string path = (dir_ / "p.mis").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
    MixerSetupRecord record_{};
};

TEST_F(MixerSetupPresetTest, RecordAndTrackBlocksComeBackAsWritten) {
    MixerSetupRecord r{};
    // The keep flags alternate between 0 and 1, so two neighbours swapped in the writer or the
    // reader would show.
    r.msr_KeepTracks = 0, r.msr_KeepBusses = 1, r.msr_KeepAuxes = 0, r.msr_KeepMasters = 1;
    r.msr_Tracks = 12, r.msr_SubmixBusses = 3, r.msr_AuxBusses = 2, r.msr_MasterMode = kMisSurroundMaster;
    r.msr_DeviceMode = kMisDevStereoMasterPanned, r.msr_PlayRecord = 2, r.msr_StartTrack = 4, r.msr_TrackCount = 6;
    const MixerSetupEntry table[3] = {{2, -1, kMisToBus, 0}, {-1, 1, kMisBus, 0x8}, {0, 3, kMisAux, 0x1}};
    const std::string path = (dir_ / "a.mis").string();
    ASSERT_EQ(WriteMixerSetupFile(path.c_str(), r, table, 3), 1);
    // The stored text, byte for byte: other programs' files and ours must read alike.
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text,
              "MixerSetup=1\nDeviceMode=6\nDevicePlayRecord=2\nDeviceStartTrack=4\nDeviceTracks=6\nKeepTracks=0\n"
              "KeepBusses=1\nKeepAuxes=0\nTracks=12\nSubmixBusses=3\nAuxBusses=2\nKeepMasters=1\nMasterMode=2\n\n"
              "Track=0\nBus=0\nAux=0\n2Bus=1\n2Surround=0\nOutput=2\nInput=-1\n\n"
              "Track=1\nBus=1\nAux=0\n2Bus=0\n2Surround=8\nOutput=-1\nInput=1\n\n"
              "Track=2\nBus=0\nAux=1\n2Bus=0\n2Surround=1\nOutput=0\nInput=3\n\n");

    // `record_` has no table yet, so the reader allocates one and TearDown frees it.
    ASSERT_EQ(ReadMixerSetupFile(path.c_str(), &record_), 1);
    EXPECT_EQ(record_.msr_TableSize, kMisDefaultTableSize) << "a record without a table gets 1000 entries";
    const MixerSetupRecord& b = record_;
    EXPECT_EQ(b.msr_KeepTracks, 0);
    EXPECT_EQ(b.msr_KeepBusses, 1);
    EXPECT_EQ(b.msr_KeepAuxes, 0);
    EXPECT_EQ(b.msr_KeepMasters, 1);
    EXPECT_EQ(b.msr_Tracks, 12);
    EXPECT_EQ(b.msr_SubmixBusses, 3);
    EXPECT_EQ(b.msr_AuxBusses, 2);
    EXPECT_EQ(b.msr_MasterMode, kMisSurroundMaster);
    EXPECT_EQ(b.msr_DeviceMode, kMisDevStereoMasterPanned);
    EXPECT_EQ(b.msr_PlayRecord, 2);
    EXPECT_EQ(b.msr_StartTrack, 4);
    EXPECT_EQ(b.msr_TrackCount, 6);
    // The flags were split into three 0/1 lines by the writer; comparing the whole word shows that
    // the reader joins them again without extra bits.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.msr_Table[i].mse_Output, table[i].mse_Output) << i;
        EXPECT_EQ(b.msr_Table[i].mse_Input, table[i].mse_Input) << i;
        EXPECT_EQ(b.msr_Table[i].mse_Flags, table[i].mse_Flags) << i;
        EXPECT_EQ(b.msr_Table[i].mse_Surround, table[i].mse_Surround) << i;
    }
    EXPECT_EQ(b.msr_Table[3].mse_Output, -1) << "entries past the file's are reset";
    EXPECT_EQ(b.msr_Table[999].mse_Input, -1);
}

TEST_F(MixerSetupPresetTest, AGivenTableIsResetAndKeepsItsSize) {
    MixerSetupEntry* table = nullptr;
    int32_t size = 2;
    // `size` is passed by address: the requested 2 goes in, and the size of the table made is read
    // back from it.
    ASSERT_EQ(AllocMixerSetupTable(&table, &size), 1);
    EXPECT_EQ(size, 2);
    // Stale values in each field, so anything the reset leaves out is still there to be noticed.
    table[0] = {5, 5, kMisBus, 4};
    table[1] = {6, 6, kMisAux, 2};
    // Hands the table over to the fixture, which frees it; this test must not do so itself.
    record_.msr_Table = table, record_.msr_TableSize = size;
    // With two entries the valid indexes are 0 and 1. Track=1 therefore fills the last entry, and
    // the output after Track=2 has to be dropped instead of being written past the end.
    ASSERT_EQ(ReadMixerSetupFile(File("MixerSetup=1\nTrack=1\nOutput=3\nTrack=2\nOutput=4\n").c_str(), &record_), 1);
    // The same pointer after the read means the reader used the given table and did not replace
    // it.
    EXPECT_EQ(record_.msr_Table, table);
    EXPECT_EQ(record_.msr_TableSize, 2);
    EXPECT_EQ(table[0].mse_Output, -1);
    EXPECT_EQ(table[0].mse_Flags, 0u);
    EXPECT_EQ(table[1].mse_Output, 3);
    EXPECT_EQ(table[1].mse_Flags, 0u) << "the reset cleared the old flags";
}

TEST_F(MixerSetupPresetTest, AFileThatCannotBeOpenedChangesNothing) {
    // A read that gets as far as the file sets play/record to 0 and the start track to 1. Values
    // other than these show that the reset waits until the file is open.
    record_.msr_PlayRecord = 2, record_.msr_StartTrack = 7, record_.msr_Tracks = 9;
    EXPECT_EQ(ReadMixerSetupFile((dir_ / "none.mis").string().c_str(), &record_), 0);
    EXPECT_EQ(ReadMixerSetupFile(nullptr, &record_), 0);
    EXPECT_EQ(ReadMixerSetupFile(File("MixerSetup=1\n").c_str(), nullptr), 0);
    EXPECT_EQ(record_.msr_PlayRecord, 2);
    EXPECT_EQ(record_.msr_StartTrack, 7);
    // No table may be made on failure either, so the caller has nothing new to release.
    EXPECT_EQ(record_.msr_Table, nullptr);
}

TEST_F(MixerSetupPresetTest, TheListShowsTheModesInItsOwnOrder) {
    // The index is the row in the list and the value is the stored mode: row 2 shows mode 6, and
    // mode 6 leads back to row 2. Both functions have to change together to stay inverse.
    const int32_t modes[7] = {0, 1, 6, 2, 4, 5, 3};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(MixerSetupModeOfListIndex(i), modes[i]) << i;
        EXPECT_EQ(MixerSetupListIndexOfMode(modes[i]), i) << i;
    }
    // Out of range input has a fallback in both directions: a row past the end gives the keep
    // mode, and an unknown mode gives the first row.
    EXPECT_EQ(MixerSetupModeOfListIndex(7), kMisDevKeep);
    EXPECT_EQ(MixerSetupListIndexOfMode(-1), 0);
}

// One fixture: the file's text and the checks to run on the record after it was read. The name
// becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct Malformed {
    const char* name;
    std::string text;
    std::function<void(const MixerSetupRecord&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Malformed. Failures then show the name instead of the object's bytes.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class MalformedPresetTest : public MixerSetupPresetTest, public ::testing::WithParamInterface<Malformed> {};

// A record that held other values before the read.
MixerSetupRecord Held() {
    // The play/record, start track and track count differ from the 0, 1 and 0 the reader resets
    // them to, so a check can tell a kept value from a reset one. The table stays null, which
    // makes the reader create the default one.
    MixerSetupRecord r{};
    r.msr_Tracks = 8, r.msr_DeviceMode = 2, r.msr_MasterMode = 1, r.msr_PlayRecord = 2, r.msr_StartTrack = 5;
    r.msr_TrackCount = 3;
    return r;
}

TEST_P(MalformedPresetTest, ReadsOnlyWhatIsValid) {
    record_ = Held();
    // Bad content is not an error: the result is 1 for each fixture, and only the fields tell what
    // was accepted.
    ASSERT_EQ(ReadMixerSetupFile(File(GetParam().text).c_str(), &record_), 1);
    GetParam().check(record_);
}

// Makes any line that contains it too long to be read.
const std::string kLong(300, 'x');

// The checks compare against the values from Held, so changing a number there means changing the
// expectations here. The last argument names each test after its fixture instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MalformedPresetTest,
    ::testing::Values(
        Malformed{"NoVersionLine", "Tracks=20\nDeviceMode=4\n",
                  [](const MixerSetupRecord& r) {
                      EXPECT_EQ(r.msr_Tracks, 8) << "keys before the version line are ignored";
                      EXPECT_EQ(r.msr_DeviceMode, 2);
                      EXPECT_EQ(r.msr_PlayRecord, 0) << "but the device fields are reset";
                      EXPECT_EQ(r.msr_StartTrack, 1);
                      EXPECT_EQ(r.msr_TrackCount, 0);
                  }},
        Malformed{"OtherVersion", "MixerSetup=2\nTracks=20\n",
                  [](const MixerSetupRecord& r) { EXPECT_EQ(r.msr_Tracks, 8); }},
        Malformed{"VersionLater", "Tracks=20\nMixerSetup=1\nAuxBusses=3\n",
                  [](const MixerSetupRecord& r) {
                      EXPECT_EQ(r.msr_Tracks, 8);
                      EXPECT_EQ(r.msr_AuxBusses, 3);
                  }},
        Malformed{"CommentsBlanksAndCrLf", "# mixer\r\n;x\r\n\r\nMixerSetup=1\r\n;Tracks=3\r\nTracks=4\r\n",
                  [](const MixerSetupRecord& r) { EXPECT_EQ(r.msr_Tracks, 4); }},
        Malformed{"EmptyAndOtherKeys", "MixerSetup=1\nTracks=\nTracksX=5\n Tracks=6\nTrack=2\nTracks=abc\n",
                  [](const MixerSetupRecord& r) {
                      EXPECT_EQ(r.msr_Tracks, 0) << "only \"Tracks=abc\" matched; it reads as 0";
                  }},
        Malformed{"LongLineIsSkippedWhole", "MixerSetup=1\n" + std::string(250, ' ') + "Tracks=9\nSubmixBusses=" + kLong + "\n",
                  [](const MixerSetupRecord& r) {
                      // The blanks and "Tracks=9" make 258 characters. A reader that cut the line
                      // after 250 and went on would find a valid key at the start of the rest.
                      EXPECT_EQ(r.msr_Tracks, 8) << "no key starts inside a long line";
                      EXPECT_EQ(r.msr_SubmixBusses, 0);
                  }},
        Malformed{"CountsOutOfRange",
                  "MixerSetup=1\nTracks=99999999999\nSubmixBusses=-4\nAuxBusses=1001\nDeviceStartTrack=-2\n"
                  "DeviceTracks=5000\n",
                  [](const MixerSetupRecord& r) {
                      EXPECT_EQ(r.msr_Tracks, kMisMaxCount);
                      EXPECT_EQ(r.msr_SubmixBusses, 0);
                      EXPECT_EQ(r.msr_AuxBusses, kMisMaxCount);
                      EXPECT_EQ(r.msr_StartTrack, 0);
                      EXPECT_EQ(r.msr_TrackCount, kMisMaxCount);
                  }},
        Malformed{"UnknownModesLeaveTheField", "MixerSetup=1\nDeviceMode=7\nMasterMode=-1\nDevicePlayRecord=3\n",
                  [](const MixerSetupRecord& r) {
                      // Mode 7 is just past the last known mode, 6, so the value held before
                      // stays.
                      EXPECT_EQ(r.msr_DeviceMode, 2);
                      EXPECT_EQ(r.msr_MasterMode, 1);
                      // The rejected 3 also leaves its field alone, but that field was already
                      // reset when the file was opened, so it shows 0 and not the 2 from Held.
                      EXPECT_EQ(r.msr_PlayRecord, 0);
                  }},
        Malformed{"EntriesOutsideTheTable",
                  "MixerSetup=1\nOutput=7\nTrack=-1\nOutput=7\nTrack=1000\nOutput=7\nTrack=999\nOutput=7\n",
                  [](const MixerSetupRecord& r) {
                      EXPECT_EQ(r.msr_Table[0].mse_Output, -1) << "no entry before a Track line";
                      // Index 999 is the last of the default 1000 entries. Track=-1 and Track=1000
                      // select no entry, so the Output lines behind them are dropped.
                      EXPECT_EQ(r.msr_Table[999].mse_Output, 7);
                  }},
        Malformed{"EntryValuesBounded",
                  "MixerSetup=1\nTrack=0\nBus=0\nAux=3\n2Bus=1\n2Surround=255\nOutput=-9\nInput=123456\n",
                  [](const MixerSetupRecord& r) {
                      const MixerSetupEntry& e = r.msr_Table[0];
                      // Any value other than 0 sets a flag, so Aux=3 counts as set, and Bus=0 adds
                      // nothing.
                      EXPECT_EQ(e.mse_Flags, kMisAux | kMisToBus);
                      // Only the low four bits are kept: 255 & 0xF is 15.
                      EXPECT_EQ(e.mse_Surround, 0xFu);
                      EXPECT_EQ(e.mse_Output, -1);
                      EXPECT_EQ(e.mse_Input, kMisMaxCount);
                  }},
        Malformed{"BinaryGarbage", std::string("MixerSetup=1\n\0\xff\x01Tracks=3\n", 20) + "\n",
                  [](const MixerSetupRecord& r) { EXPECT_EQ(r.msr_Tracks, 8); }}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The reader as it matched keys before: every name tried in turn on every line.
namespace was {
// Matches only when the text before the first '=' is exactly `key` and something follows it;
// otherwise `value` is untouched. Numbers are decimal and stop at the first other character:
// "12abc" gives 12, "abc" and "0x10" give 0. Values too large for 32 bits stop at the limits, so
// "-2147483649" becomes INT32_MIN.
bool KeyValue(const char* line, const char* key, int32_t* value) {
    const char* eq = std::strchr(line, '=');
    const size_t n = std::strlen(key);
    if (!eq || size_t(eq - line) != n || std::memcmp(line, key, n) != 0 || line[n + 1] == '\0') return false;
    *value = int32_t(std::clamp<long long>(std::strtoll(line + n + 1, nullptr, 10), INT32_MIN, INT32_MAX));
    return true;
}
// Negative counts become 0 and large ones kMisMaxCount; the field is set in either case, unlike a
// mode out of range, which is ignored.
int32_t Count(int32_t v) { return std::clamp(v, 0, kMisMaxCount); }
// Needs a record that already has a table, because it allocates none. The table and the device
// fields are reset before the first line, so they change even when no version line follows.
void Read(const std::string& text, MixerSetupRecord* r) {
    ResetMixerSetupTable(r->msr_Table, r->msr_TableSize);
    r->msr_PlayRecord = 0, r->msr_StartTrack = 1, r->msr_TrackCount = 0;
    bool started = false;
    int32_t entry = -1;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        // getline removes only the newline, so the carriage return of a "\r\n" ending has to go
        // here or it would count towards the line's length.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        const char* line = l.c_str();
        int32_t v = 0;
        if (l.size() > size_t(kMisLineChars) || !line[0] || line[0] == '#' || line[0] == ';') continue;
        // Until "MixerSetup=1" is met, each line is tested for that alone. Another version leaves
        // the reader waiting, and a later line with version 1 can still start it.
        if (!started) {
            started = KeyValue(line, "MixerSetup", &v) && v == 1;
            continue;
        }
        if (KeyValue(line, "DeviceMode", &v)) r->msr_DeviceMode = v >= 0 && v <= 6 ? v : r->msr_DeviceMode;
        else if (KeyValue(line, "DevicePlayRecord", &v)) r->msr_PlayRecord = v >= 0 && v <= 2 ? v : r->msr_PlayRecord;
        else if (KeyValue(line, "KeepTracks", &v)) r->msr_KeepTracks = v != 0;
        else if (KeyValue(line, "KeepBusses", &v)) r->msr_KeepBusses = v != 0;
        else if (KeyValue(line, "KeepAuxes", &v)) r->msr_KeepAuxes = v != 0;
        else if (KeyValue(line, "Tracks", &v)) r->msr_Tracks = Count(v);
        else if (KeyValue(line, "SubmixBusses", &v)) r->msr_SubmixBusses = Count(v);
        else if (KeyValue(line, "AuxBusses", &v)) r->msr_AuxBusses = Count(v);
        else if (KeyValue(line, "KeepMasters", &v)) r->msr_KeepMasters = v != 0;
        else if (KeyValue(line, "MasterMode", &v)) r->msr_MasterMode = v >= 0 && v <= 2 ? v : r->msr_MasterMode;
        else if (KeyValue(line, "DeviceStartTrack", &v)) r->msr_StartTrack = Count(v);
        else if (KeyValue(line, "DeviceTracks", &v)) r->msr_TrackCount = Count(v);
        // The index is taken over even when it lies outside the table. The lines that follow then
        // belong to no entry instead of changing the one before.
        if (KeyValue(line, "Track", &v)) {
            entry = v;
            continue;
        }
        // Covers the lines before the first Track as well, since `entry` starts at -1.
        if (entry < 0 || entry >= r->msr_TableSize) continue;
        MixerSetupEntry& e = r->msr_Table[entry];
        // Flags are only ever added: Bus=1 followed by Bus=0 in the same block leaves the bit set.
        // For surround, output and input the last line wins.
        if (KeyValue(line, "Bus", &v)) e.mse_Flags |= v ? kMisBus : 0u;
        else if (KeyValue(line, "Aux", &v)) e.mse_Flags |= v ? kMisAux : 0u;
        else if (KeyValue(line, "2Bus", &v)) e.mse_Flags |= v ? kMisToBus : 0u;
        else if (KeyValue(line, "2Surround", &v)) e.mse_Surround = uint32_t(v) & 0xF;
        else if (KeyValue(line, "Output", &v)) e.mse_Output = std::clamp(v, -1, kMisMaxCount);
        else if (KeyValue(line, "Input", &v)) e.mse_Input = std::clamp(v, -1, kMisMaxCount);
    }
}
}  // namespace was

// Random files of the file's keys, their near misses (case, blanks, a letter changed, no value)
// and other lines: the reader takes what the one that tried every name on every line took.
TEST_F(MixerSetupPresetTest, ReadsAsTheReaderThatTriedEveryKey) {
    // The first twenty are the real keys. The rest differ from them in a letter, in case or by a
    // blank, or are empty or begin like a comment, so a match on length or on a few letters alone
    // would be caught.
    const char* keys[] = {"MixerSetup", "DeviceMode", "DevicePlayRecord", "KeepTracks", "KeepBusses", "KeepAuxes",
                          "Tracks", "SubmixBusses", "AuxBusses", "KeepMasters", "MasterMode", "DeviceStartTrack",
                          "DeviceTracks", "Track", "Bus", "Aux", "2Bus", "2Surround", "Output", "Input",
                          "mixersetup", "Cux", "Bux", "3Bus", "Tnput", "Ixput", "Ontput", "Tracky", "KeepAuxez",
                          "AuxBussez", "1Surround", "DeviceModa", "KeepTrackz", "KeepBussez", "MasterModa",
                          "MixerSetuq", "KeepMasterz", "SubmixBussez", "DeviceTrackz", "DevicePlayRecorx",
                          "DeviceStartTracx", " Track", "Track ", "", "#Track", ";Bus", "Xy"};
    // With tables of 16 entries, 15 is the last valid track and 31 lies outside. The two long
    // numbers pass the 32-bit range, and one of them the 64-bit range too.
    const char* values[] = {"1", "0", "2", "6", "7", "-1", "999", "1001", "12abc", "abc", "", " 3", "-2147483649",
                            "99999999999999999999", "0x10", "15", "31"};
    // The tables are not initialized and carry over from file to file, so the comparison also
    // depends on both readers resetting each entry.
    MixerSetupEntry tables[2][16];
    // A small generator with a fixed start gives the same files on each run. Its unsigned
    // arithmetic wraps by definition, and the lowest eight bits are shifted out because they
    // repeat after short periods.
    uint32_t seed = 42;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int file = 0; file < 300; ++file) {
        // About one file in eight starts without a version line; it is ignored up to the point
        // where a random line supplies one.
        std::string text = next(8) ? "MixerSetup=1\n" : "";
        for (uint32_t i = 0, n = next(60); i < n; ++i) {
            const uint32_t kind = next(20);
            // One line in twenty is too long to be read, and one is "Track" without '=', which
            // must not select an entry.
            if (kind == 0) text += std::string(300, 'x');
            else if (kind == 1) text += "Track";
            else text += std::string(keys[next(std::size(keys))]) + "=" + values[next(std::size(values))];
            text += next(10) ? "\n" : "\r\n";
        }
        // Local records are used because their tables lie on the stack; put into `record_`, they
        // would be freed by TearDown.
        MixerSetupRecord got{}, want{};
        got.msr_Table = tables[0], want.msr_Table = tables[1];
        got.msr_TableSize = want.msr_TableSize = 16;
        ASSERT_EQ(ReadMixerSetupFile(File(text).c_str(), &got), 1);
        was::Read(text, &want);
        // Compares the bytes in front of the table pointer, which differs between the two on
        // purpose. A field added behind msr_Table would not be covered by this.
        ASSERT_EQ(std::memcmp(&got, &want, offsetof(MixerSetupRecord, msr_Table)), 0) << text;
        ASSERT_EQ(std::memcmp(tables[0], tables[1], sizeof tables[0]), 0) << text;
    }
}

// Every number at its longest (eleven characters), over more than one block of the writer:
// the lines as written for them, none cut.
TEST_F(MixerSetupPresetTest, TheLongestNumbersAreWrittenWhole) {
    MixerSetupRecord r{};
    int32_t* fields[] = {&r.msr_DeviceMode, &r.msr_PlayRecord, &r.msr_StartTrack, &r.msr_TrackCount,
                         &r.msr_KeepTracks, &r.msr_KeepBusses, &r.msr_KeepAuxes, &r.msr_Tracks,
                         &r.msr_SubmixBusses, &r.msr_AuxBusses, &r.msr_KeepMasters, &r.msr_MasterMode};
    // INT32_MIN prints as "-2147483648", the eleven characters. Most of these values are invalid
    // as settings, so the test also pins that the writer stores numbers as they are and leaves the
    // limits to the reader.
    for (int32_t* f : fields) *f = INT32_MIN;
    // All flag bits set must still come out as three plain 1s, and the surround value 0x80000000
    // is printed as a signed number. A block such as Track=199 takes 89 characters, so 200 entries
    // make about 17,700.
    std::vector<MixerSetupEntry> table(200, MixerSetupEntry{INT32_MIN, INT32_MIN, ~0u, 0x80000000u});
    const std::string path = (dir_ / "long.mis").string();
    ASSERT_EQ(WriteMixerSetupFile(path.c_str(), r, table.data(), int32_t(table.size())), 1);
    const std::string m = std::to_string(INT32_MIN);
    // The expected text is put together independently of the writer, with the keys in file order.
    // That order differs from the one in `fields`, which doesn't matter because each field holds
    // the same number.
    std::string want = "MixerSetup=1\n";
    for (const char* k : {"DeviceMode", "DevicePlayRecord", "DeviceStartTrack", "DeviceTracks", "KeepTracks",
                          "KeepBusses", "KeepAuxes", "Tracks", "SubmixBusses", "AuxBusses", "KeepMasters", "MasterMode"})
        want += std::string(k) + "=" + m + "\n";
    want += "\n";
    for (size_t i = 0; i < table.size(); ++i)
        want += "Track=" + std::to_string(i) + "\nBus=1\nAux=1\n2Bus=1\n2Surround=" + m + "\nOutput=" + m + "\nInput=" + m + "\n\n";
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), want);
}

}  // namespace
