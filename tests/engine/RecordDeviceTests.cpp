// The record device tables: list order, names and aliases, the stored lines and the direct
// monitoring test, on the virtual wave devices and the virtual driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/services/SettingsService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordDevices.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "support/Services.h"

namespace {

// Holds the settings text under "section/key". It has namespace scope because the patched settings
// functions are lambdas without captures and could not reach a fixture member.
std::map<std::string, std::string> g_Ini;

std::string Key(const char* section, const char* key) { return std::string(section) + "/" + key; }

// Starts each test with three wave devices, no driver name and empty tables. Settings calls go to
// g_Ini, so a test can place raw lines before a load and compare raw lines after a save.
class RecordDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        g_Ini.clear();
        // Values are stored exactly as written, quotes included. The quotes come off on reading,
        // so the tests can check the full line text.
        svc::settings::Patch().IniWriteString = [](const char* section, const char* k, const char* value) {
            g_Ini[Key(section, k)] = value;
        };
        // Like the settings reader: one pair of surrounding quotes is taken off.
        svc::settings::Patch().IniGetString = [](const char* section, const char* k, const char* def, char* buffer,
                                                 int32_t size) {
            auto it = g_Ini.find(Key(section, k));
            std::string v = it == g_Ini.end() ? def : it->second;
            // A whole device line loses its outer quotes too: "In C",0,1,"Guitar" arrives as In
            // C",0,1,"Guitar without the first and last quote. The loader has to parse that form.
            // The length check keeps front() and back() off an empty string and leaves a lone
            // quote alone.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            std::snprintf(buffer, size_t(size), "%s", v.c_str());
            // Returns the length of what fitted into the buffer, not the length of the stored
            // value, which snprintf may have cut to size - 1 characters.
            return int32_t(std::strlen(buffer));
        };
        svc::settings::Patch().IniGetInt = [](const char* section, const char* k, int32_t def) {
            auto it = g_Ini.find(Key(section, k));
            // atoi turns text such as "many" into 0 and passes -5 or 99999 through unchanged, so
            // range checks are left to the code that asks.
            return it == g_Ini.end() ? def : int32_t(std::atoi(it->second.c_str()));
        };
        IoSettings.Flags4 = 0;
        IoSettings.AsioDriverName[0] = 0;
        Devices({"In A", "In B", "In C"});
    }
    // Runs after tests with and without an open driver, so the close call must also work when none
    // was opened. Flags4 is left at 0x40000, not at the 0 that SetUp uses.
    void TearDown() override {
        IO_CloseAsioDriver();
        IoSettings.Flags4 = 0x40000;
        IoSettings.AsioDriverName[0] = 0;
        plat::VirtualSetWaveDevices(nullptr, 0);
        ClearRecordDeviceTables();
        kortest::ResetServices();
    }

    // Swaps the virtual devices, sets up the engine's inputs from them and then clears the tables,
    // so that entries built for the former devices do not linger. g_Ini is not touched, which lets
    // a test reload stored lines against a changed device list. A nonzero rateOfLast needs at
    // least one name, because it is written to the last element.
    static void Devices(const std::vector<const char*>& names, int32_t rateOfLast = 0) {
        std::vector<plat::VirtualDeviceConfig> cfg(names.size());
        for (size_t i = 0; i < names.size(); ++i) std::snprintf(cfg[i].vd_Name, sizeof cfg[i].vd_Name, "%s", names[i]);
        if (rateOfLast) cfg.back().vd_Rate = rateOfLast;
        plat::VirtualSetWaveDevices(cfg.data(), int32_t(cfg.size()));
        IO_InitMultiChannelMMEIn();
        ClearRecordDeviceTables();
    }

    // Turns the visible list into device numbers: {2, 0, 1} means that the third device is listed
    // first. Asking for the active count can itself build the table, as the driver test shows.
    static std::vector<int32_t> Map() {
        std::vector<int32_t> m;
        for (int32_t i = 0; i < GetActiveAudioInDeviceCount(); ++i) m.push_back(MapRecordDeviceIndex(i));
        return m;
    }

    // Reads the text from the buffer and ignores the return value, because a null return means "no
    // alias" even when the device's own name was written. For an unlisted index the buffer must
    // still be terminated, or the comparison with "" would read garbage.
    static std::string Name(int32_t index, int32_t withChannels = 0) {
        char b[160];
        GetAudioInDeviceName(index, b, int32_t(sizeof b), withChannels);
        return b;
    }

    // Writes positions and may set the hidden bit 0x1, but never clears that bit and leaves
    // aliases alone. The array must have room for all positions.
    static void Table(AudioDeviceEntry* e, const std::vector<int32_t>& positions, int32_t hidden = -1) {
        for (size_t i = 0; i < positions.size(); ++i) e[i].ade_Position = positions[i];
        if (hidden >= 0) e[hidden].ade_Flags |= 0x1;
    }

    // The name, the mode flag and the virtual driver's setup must be in place before the open
    // call. The name "Virtual" comes back in the pair names and in the settings section "AsioIn
    // Virtual".
    bool OpenDriver(int32_t inputs) {
        std::strcpy(IoSettings.AsioDriverName, "Virtual");
        IoSettings.Flags4 = kFlags4AsioMode;
        plat::VirtualDriverConfig c;
        c.vdc_Inputs = inputs;
        c.vdc_Stepped = 1;
        plat::VirtualSetDriverConfig(c);
        return IO_OpenAsioDriver(0, 0) == 1;
    }
};

// Valid positions count from 1 and sort ascending; 0, negative and too large values go behind
// them, and ties keep device order. With {-7, 2, 1} device 2 comes first, then device 1, and
// device 0 ends up last.
TEST_F(RecordDeviceTest, ListOrderFollowsPositionsHiddenAndTies) {
    struct Row {
        const char* what;
        std::vector<int32_t> positions;
        int32_t hidden;
        std::vector<int32_t> map;
    };
    const std::vector<Row> rows = {
        {"no order: the devices as the system lists them", {0, 0, 0}, -1, {0, 1, 2}},
        {"positions", {2, 3, 1}, -1, {2, 0, 1}},
        {"0 goes to the end", {0, 1, 2}, -1, {1, 2, 0}},
        {"out of range goes to the end", {99, 1, 2}, -1, {1, 2, 0}},
        {"negative goes to the end", {-7, 2, 1}, -1, {2, 1, 0}},
        {"equal positions are pushed apart", {1, 1, 1}, -1, {0, 1, 2}},
        {"a gap closes", {1, 3, 3}, -1, {0, 1, 2}},
        {"hidden entries are not listed", {1, 2, 3}, 1, {0, 2}},
    };
    for (const Row& r : rows) {
        // Without this, the order applied by the previous row could still be in the table when the
        // next row starts.
        ClearRecordDeviceTables();
        AudioDeviceEntry e[kAudioDeviceEntries] = {};
        Table(e, r.positions, r.hidden);
        int32_t map[kAudioDeviceEntries];
        // The return value counts listed devices, so the hidden row gives 2, while the copy below
        // still returns 3 entries.
        EXPECT_EQ(ApplyRecordDeviceTable(e, map, kAudioDeviceEntries, 0), int32_t(r.map.size())) << r.what;
        EXPECT_EQ(Map(), r.map) << r.what;
        EXPECT_EQ(GetActiveAudioInDeviceCount(), int32_t(r.map.size())) << r.what;
        // The settings' copy lists every entry, hidden ones too.
        AudioDeviceEntry copy[kAudioDeviceEntries];
        EXPECT_EQ(CopyRecordDeviceTable(copy, map, kAudioDeviceEntries, 0), 3) << r.what;
    }
}

TEST_F(RecordDeviceTest, NamesAliasesAndUnlistedIndexes) {
    EXPECT_EQ(Name(0), "In A");
    char b[160];
    // The same call that fills in "In B" returns null, so callers must not take null for a missing
    // device.
    EXPECT_EQ(GetAudioInDeviceName(1, b, int32_t(sizeof b), 0), nullptr) << "no alias";
    EXPECT_EQ(Name(3), "") << "not listed";
    EXPECT_EQ(Name(-1), "");
    // Negative indexes come back unchanged, while an index past the end of the list falls back to
    // the first listed device, as checked further down.
    EXPECT_EQ(MapRecordDeviceIndex(-2), -2);

    AudioDeviceEntry e[kAudioDeviceEntries];
    int32_t map[kAudioDeviceEntries];
    ASSERT_EQ(CopyRecordDeviceTable(e, map, kAudioDeviceEntries, 0), 3);
    // The copy shows the devices' own names where they have no alias.
    EXPECT_STREQ(e[0].ade_Alias, "In A");
    EXPECT_STREQ(e[2].ade_Alias, "In C");
    std::snprintf(e[1].ade_Alias, sizeof e[1].ade_Alias, "%s", "Vocal Mic");
    // Device 1 moves to the front, device 0 follows and device 2 is hidden, so list index 0 means
    // device 1 and index 1 means device 0.
    e[0].ade_Position = 2;
    e[1].ade_Position = 1;
    e[2].ade_Flags |= 0x1;
    ASSERT_EQ(ApplyRecordDeviceTable(e, map, kAudioDeviceEntries, 0), 2);
    EXPECT_EQ(Name(0), "Vocal Mic");
    EXPECT_NE(GetAudioInDeviceName(0, b, int32_t(sizeof b), 0), nullptr);
    EXPECT_EQ(Name(1), "In A");
    EXPECT_STREQ(GetRecordDeviceEntry(0)->ade_Alias, "") << "an alias equal to the device's name is dropped";
    EXPECT_EQ(Name(2), "") << "hidden";
    EXPECT_EQ(MapRecordDeviceIndex(2), 1) << "an unlisted index takes the first listed device";
    EXPECT_EQ(MapRecordDeviceIndex(40), 1);
    // GetRecordDeviceEntry takes a device number, GetRecordDeviceEntryByIndex a list index. The
    // latter returns null past the end of the list and has no fallback to the first device.
    EXPECT_EQ(GetRecordDeviceEntryByIndex(0), GetRecordDeviceEntry(1));
    EXPECT_EQ(GetRecordDeviceEntryByIndex(2), nullptr);
    // A size of 5 leaves room for four characters and the terminator.
    GetAudioInDeviceName(0, b, 5, 0);
    EXPECT_STREQ(b, "Voca");

    // Taking the alias away again shows the device's own name.
    ASSERT_EQ(CopyRecordDeviceTable(e, map, kAudioDeviceEntries, 0), 3);
    // Typing the device's own name is the way to remove an alias. The copy carries the positions
    // along, so device 1 stays first in the list.
    std::snprintf(e[1].ade_Alias, sizeof e[1].ade_Alias, "%s", "In B");
    ApplyRecordDeviceTable(e, map, kAudioDeviceEntries, 0);
    EXPECT_EQ(Name(0), "In B");
    EXPECT_STREQ(GetRecordDeviceEntry(1)->ade_Alias, "");
}

// Twelve inputs make six stereo pairs. Pair i, counted from 0, covers channels 2i + 1 and 2i + 2,
// so entry 5 is named 11+12. The first build lists four pairs and sets the hidden bit on the rest.
TEST_F(RecordDeviceTest, DriverPairsAreNamedByChannelsAndFourAreActive) {
    ASSERT_TRUE(OpenDriver(12));
    ClearRecordDeviceTables();
    // The order of these three checks matters: the total is 0 until the request for the active
    // count builds the table.
    EXPECT_EQ(GetAudioInDeviceCount(1), 0) << "not built yet";
    EXPECT_EQ(GetActiveAudioInDeviceCount(), 4);
    EXPECT_EQ(GetAudioInDeviceCount(1), 6);
    EXPECT_EQ(Map(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Name(0), "Virtual ( 1+ 2)");
    EXPECT_EQ(Name(1), "Virtual ( 3+ 4)");
    EXPECT_EQ(Name(3), "Virtual ( 7+ 8)");
    EXPECT_EQ(Name(4), "") << "pair 5 is hidden";
    EXPECT_EQ(Name(1, 1), "Virtual ( 3+ 4)    Virtual In 3");
    EXPECT_TRUE(GetRecordDeviceEntry(5)->ade_Flags & 0x1);
    // The user may list a further pair; the first-build limit does not come back.
    AudioDeviceEntry e[kAudioDeviceEntries];
    int32_t map[kAudioDeviceEntries];
    ASSERT_EQ(CopyRecordDeviceTable(e, map, kAudioDeviceEntries, 1), 6);
    e[5].ade_Flags &= ~0x1;
    EXPECT_EQ(ApplyRecordDeviceTable(e, map, kAudioDeviceEntries, 1), 5);
    // Rebuilds on purpose after the user's change. If the limit of four were applied again, entry
    // 5 would drop out of the list here.
    BuildRecordDeviceMap();
    EXPECT_EQ(Map(), (std::vector<int32_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(Name(4), "Virtual (11+12)");
    EXPECT_EQ(QueryDirectMonitoring(0), 0) << "the driver role monitors through the monitor matrix";
}

TEST_F(RecordDeviceTest, TablesAreStoredByNameAndFollowMovedDevices) {
    AudioDeviceEntry e[kAudioDeviceEntries];
    int32_t map[kAudioDeviceEntries];
    CopyRecordDeviceTable(e, map, kAudioDeviceEntries, 0);
    std::snprintf(e[2].ade_Alias, sizeof e[2].ade_Alias, "%s", "Guitar");
    // Gives the list order In C, In A, with In B hidden. The lines are still saved by device
    // number, with the fields name, flags, position and alias.
    Table(e, {2, 3, 1}, 1);
    ApplyRecordDeviceTable(e, map, kAudioDeviceEntries, 0);
    SaveRecordDeviceTables(0);
    EXPECT_EQ(g_Ini["AudioIn/in00"], "\"In A\",0,2,\"\"");
    EXPECT_EQ(g_Ini["AudioIn/in01"], "\"In B\",1,3,\"\"");
    EXPECT_EQ(g_Ini["AudioIn/in02"], "\"In C\",0,1,\"Guitar\"");
    EXPECT_EQ(g_Ini["AudioIn/Devices"], "3");

    // The devices come back in another order: the lines follow them by name.
    Devices({"In C", "In A", "In B"});
    LoadRecordDeviceTables(0);
    // In C is now device 0 with position 1 and In A is device 1 with position 2, so the map reads
    // {0, 1}; In B stays hidden as device 2.
    EXPECT_EQ(Map(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Name(0), "Guitar");
    EXPECT_EQ(Name(1), "In A");
    EXPECT_TRUE(GetRecordDeviceEntry(2)->ade_Flags & 0x1);

    // asioOnly leaves the multimedia table alone.
    ClearRecordDeviceTables();
    LoadRecordDeviceTables(1);
    // The alias "Guitar" is still stored for In C, so seeing the plain name proves that the
    // AudioIn lines were not read.
    EXPECT_EQ(Name(0), "In C");
}

// A line that cannot be parsed is skipped as a whole: with letters for the numbers, even its
// readable alias "Z" is not taken. For flags, -8 has its low three bits clear, so nothing remains
// after masking and In A stays listed. A 400-character alias is cut to 127.
TEST_F(RecordDeviceTest, MalformedStoredLinesChangeNothingAndStayBounded) {
    const std::string longAlias(400, 'x');
    struct Row {
        const char* what;
        std::string line;
        std::vector<int32_t> map;
        std::string first;
        std::string second = "";  // a line for In B
    };
    const std::vector<Row> rows = {
        {"no position", "\"In A\",1", {0, 1, 2}, "In A"},
        {"no quotes", "In A,0,3,\"Z\"", {0, 1, 2}, "In A"},
        {"unterminated name", "\"In A,0,3,\"Z", {0, 1, 2}, "In A"},
        {"letters for numbers", "\"In A\",x,y,\"Z\"", {0, 1, 2}, "In A"},
        {"unknown device", "\"Gone\",1,1,\"Z\"", {0, 1, 2}, "In A"},
        {"empty", "", {0, 1, 2}, "In A"},
        {"an alias without its closing quote runs to the end", "\"In A\",0,1,\"Z", {0, 1, 2}, "Z"},
        {"huge position: the end, where the others are too", "\"In A\",0,2147483647,\"Z\"", {0, 1, 2}, "Z"},
        {"huge position behind an ordered device", "\"In A\",0,2147483647,\"Z\"", {1, 0, 2}, "In B", "\"In B\",0,1,\"\""},
        {"unknown flags are dropped", "\"In A\",-8,1,\"Z\"", {0, 1, 2}, "Z"},
        {"long alias", "\"In A\",0,1,\"" + longAlias + "\"", {0, 1, 2}, longAlias.substr(0, 127)},
    };
    for (const Row& r : rows) {
        g_Ini.clear();
        // No "Devices" count is stored here, so the wave lines have to be found without one.
        g_Ini["AudioIn/in00"] = r.line;
        if (!r.second.empty()) g_Ini["AudioIn/in01"] = r.second;
        ClearRecordDeviceTables();
        LoadRecordDeviceTables(0);
        EXPECT_EQ(Map(), r.map) << r.what;
        EXPECT_EQ(Name(0), r.first) << r.what;
        EXPECT_EQ(GetRecordDeviceEntry(0)->ade_Flags & ~0x7, 0) << r.what;
    }
}

// Sets just the driver name and never opens the driver, so the table can come from the settings
// alone. The first loop fixes no exact result for a bad count, just that it stays between 0 and
// kAudioDeviceEntries.
TEST_F(RecordDeviceTest, DriverTableCountsAreCheckedAndKeptWithoutTheDriver) {
    std::strcpy(IoSettings.AsioDriverName, "Virtual");
    for (const char* devices : {"-5", "99999", "many"}) {
        g_Ini.clear();
        g_Ini["AsioIn Virtual/Devices"] = devices;
        g_Ini["AsioIn Virtual/in00"] = "\"Virtual ( 1+ 2)\",0,1,\"Left Pair\"";
        ClearRecordDeviceTables();
        LoadRecordDeviceTables(1);
        EXPECT_LE(GetAudioInDeviceCount(1), kAudioDeviceEntries) << devices;
        EXPECT_GE(GetAudioInDeviceCount(1), 0) << devices;
    }
    // Read while no driver runs, the table is written back as it was read, not emptied.
    g_Ini.clear();
    // Three entries are announced but one line exists. The count must survive the round trip
    // although in00 and in02 have no text.
    g_Ini["AsioIn Virtual/Devices"] = "3";
    g_Ini["AsioIn Virtual/in01"] = "\"Virtual ( 3+ 4)\",0,1,\"Drums\"";
    ClearRecordDeviceTables();
    LoadRecordDeviceTables(1);
    ASSERT_EQ(GetAudioInDeviceCount(1), 3);
    // Emptied between load and save, so the values checked below can only come from the table in
    // memory.
    g_Ini.clear();
    SaveRecordDeviceTables(1);
    EXPECT_EQ(g_Ini["AsioIn Virtual/Devices"], "3");
    EXPECT_EQ(g_Ini["AsioIn Virtual/in01"], "\"Virtual ( 3+ 4)\",0,1,\"Drums\"");
    EXPECT_EQ(g_Ini.count("AudioIn/Devices"), 0u) << "asioOnly";
}

TEST_F(RecordDeviceTest, DirectMonitoringIsTestedOnATemporaryDevice) {
    Devices({"In A", "In B", "Fixed 48k"}, 48000);
    EXPECT_EQ(QueryDirectMonitoring(0), 0) << "our drivers take no direct monitoring message";
    // A device that cannot be opened gives -1, which differs from 0 for "tested, no support". The
    // caps update keeps that difference by leaving the tested bit clear for this device.
    EXPECT_EQ(QueryDirectMonitoring(2), -1) << "cannot be opened at 44100 Hz";
    UpdateDirectMonitoringCaps();
    EXPECT_EQ(GetRecordDeviceEntry(0)->ade_Flags & 0x6, kAdeDirectMonitorTested);
    EXPECT_EQ(GetRecordDeviceEntry(1)->ade_Flags & 0x6, kAdeDirectMonitorTested);
    EXPECT_EQ(GetRecordDeviceEntry(2)->ade_Flags & 0x6, 0) << "not tested";
    EXPECT_EQ(FindRecordUnitOfDevice(0), nullptr) << "the test device was closed again";
    // The answers are kept with the settings.
    SaveRecordDeviceTables(0);
    // The 4 is the tested bit on its own, since the device is not hidden. Position 1 is written
    // although no order was ever applied.
    EXPECT_EQ(g_Ini["AudioIn/in00"], "\"In A\",4,1,\"\"");
}

}  // namespace
