// Setup files of both layouts, checked against python3's configparser, and the profile sections.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>
#include <fstream>
#include <string>

#include "controlpanel/Panel.h"
#include "controlpanel/SetupFiles.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "support/Shell.h"
#include "support/TempFolders.h"

namespace {

using namespace panel;

// The working setup, the current setup and the motor fader flag belong to the whole process, so
// every test starts from empty ones and has a folder of its own for its files.
class PanelSetupFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = kortest::TempTemplate("kor-panel-XXXXXX");
        char* tmpl = tmplPath.data();
        // mkdtemp replaces the X characters in place, so tmpl holds the real folder name only
        // after this call. A failed ASSERT here keeps the test body from running.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        kortest::RememberTempFolder(dir);
        WorkingSetup() = EmptySetup();
        SetCurrentSetup(EmptySetup());
        SetMotorFaderFlag(false);
    }
    void TearDown() override {
        WorkingSetup() = EmptySetup();
        SetCurrentSetup(EmptySetup());
    }
    // The temporary stream is closed at the end of its statement, so the file is complete when the
    // path is returned. The name may contain a subfolder, which must exist already.
    std::string Write(const char* name, const std::string& text) {
        const std::string p = dir + name;
        std::ofstream(p) << text;
        return p;
    }
    // The value configparser reads for a key of [MidiConfig] (keys are case-folded there).
    std::string Python(const std::string& path, const std::string& key) {
        // optionxform=str keeps keys in the case they were written, so the key asked for must
        // match exactly, and interpolation=None leaves percent signs alone. Path and key stand in
        // single quotes for the shell, so neither may contain one.
        return kortest::Out("python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
                            "c.optionxform=str; c.read(sys.argv[1]); print(c['MidiConfig'][sys.argv[2]])\" '" +
                            path + "' '" + key + "'");
    }
    std::string dir;
};

TEST_F(PanelSetupFiles, NamedLayoutRoundTripsThroughOurReaderAndConfigparser) {
    ControllerSetup& w = WorkingSetup();
    // The vocabulary supplies the key names, and a control without a key name gets no line in the
    // file.
    ApplyControlVocabulary(&w);
    ControlEntry* play = FindControlById(&w, 251);
    // The short form puts the status last: data 2 0x64, data 1 0x3C and status 0x90 become
    // "643c90" below.
    play->midiStatus = 0x90;
    play->midiData1 = 0x3C;
    play->midiData2 = 0x64;
    ControlEntry* mute5 = FindControlById(&w, 37);
    const uint8_t pattern[5] = {0xF0, 0x43, 0x10, 0x00, 0xF7};
    mute5->sysExLength = 5;
    // Position 3 marks the byte that carries the control's value. It is written as "xx" whatever
    // the array holds there, so the 0x00 in the pattern never appears in the text.
    mute5->sysExValuePos = 3;
    std::memcpy(mute5->sysExBytes, pattern, 5);
    FindControlById(&w, 17)->midiStatus = 0xB0;  // Fader 1
    FindControlById(&w, 17)->midiData1 = 7;
    const std::string path = dir + "mine.cps";
    ASSERT_TRUE(WriteNamedSetupKeys(w, path.c_str(), true));

    EXPECT_EQ(Python(path, "PLAY"), "643c90");
    EXPECT_EQ(Python(path, "Mute_5"), "F0 43 10 xx F7");  // configparser strips the trailing blank
    EXPECT_EQ(Python(path, "Fader 1"), "0007b0");
    // A control with nothing assigned is still written, as zeros.
    EXPECT_EQ(Python(path, "STOP"), "000000");
    EXPECT_EQ(Python(path, "Motorfader"), "TRUE");

    // Clears the setup and the flag first, so that everything checked below must have come from
    // the file.
    WorkingSetup() = EmptySetup();
    SetMotorFaderFlag(false);
    const SetupLoad load = LoadSetupFile("MidiConfig", path.c_str());
    ASSERT_TRUE(load.loaded) << load.message;
    // Flag 0 stands for the named layout and 1 for the layout of the learned fixed controls.
    EXPECT_EQ(SetupLayoutFlag(), 0);
    EXPECT_TRUE(MotorFaderFlag());
    // Looks at the setup a reader gets after the load, not at the working copy that was filled
    // above.
    SetupReader now;
    const ControlEntry* p = FindControlById(&*now, 251);
    EXPECT_EQ(p->midiStatus, 0x90);
    EXPECT_EQ(p->midiData1, 0x3C);
    EXPECT_EQ(p->midiData2, 0x64);
    const ControlEntry* m = FindControlById(&*now, 37);
    EXPECT_EQ(m->sysExLength, 5) << "a pattern loads back as a pattern";
    EXPECT_EQ(m->sysExValuePos, 3);
    EXPECT_EQ(m->sysExBytes[4], 0xF7);
    // Loading a pattern clears the short message, so an entry holds one or the other.
    EXPECT_EQ(m->midiStatus, 0);
    EXPECT_EQ(FindControlById(&*now, 17)->midiData1, 7);
}

TEST_F(PanelSetupFiles, ValueTextsReadAsTheWriterMeantThem) {
    // A text is first tried as a pattern and otherwise read as a hex number whose lowest byte is
    // the status: 0x643C90 gives status 0x90, data 1 0x3C and data 2 0x64. The number ends at the
    // first character that is no hex digit, so "F0 4G F7" gives 0xF0, and after eight digits at
    // the latest.
    struct Case {
        const char* text;
        int32_t status, data1, data2, sysExLength;
    } cases[] = {
        {"643c90", 0x90, 0x3C, 0x64, 0},
        {"90", 0x90, 0, 0, 0},
        {"  b0", 0xB0, 0, 0, 0},
        {"zz", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"F0 7E xx F7 ", 0, 0, 0, 4},
        {"F0 xx xx F7", 0xF0, 0, 0, 0},  // two value bytes: not a pattern, read as a number
        {"F0 4G F7", 0xF0, 0, 0, 0},
        {"ffffffffffff", 0xFF, 0xFF, 0xFF, 0},
    };
    for (const Case& c : cases) {
        ControlEntry e{};
        e.sysExLength = 9;  // left from an earlier load
        ReadControlValueText(c.text, &e);
        EXPECT_EQ(e.midiStatus, c.status) << c.text;
        EXPECT_EQ(e.midiData1, c.data1) << c.text;
        EXPECT_EQ(e.midiData2, c.data2) << c.text;
        // The 9 set above must be gone in every case: a number sets the length to 0 and a pattern
        // sets its own.
        EXPECT_EQ(e.sysExLength, c.sysExLength) << c.text;
    }
}

// A control whose key the file lacks reads as its default "0" would, over a pattern and a
// jog direction loaded before; the pattern's bytes and value position stay as they were.
TEST_F(PanelSetupFiles, AControlTheFileLacksReadsAsTheDefaultZero) {
    ControllerSetup named = EmptySetup();
    ApplyControlVocabulary(&named);
    const ControlIdIndex index = IndexControlsById(&named);
    // The first file gives every named control a value, the second only one of them, so the second
    // load shows what happens to the controls it leaves out.
    std::string all = "[MidiConfig]\n", one = "[MidiConfig]\n";
    int32_t n = 0;
    for (int32_t id = 1; id <= kMaxControlId; ++id)
        if (index.byId[id] && index.byId[id]->keyName) {
            // Even counts get a number and odd counts a pattern, so both kinds of earlier value
            // are there to be replaced.
            all += std::string(index.byId[id]->keyName) + (n % 2 ? "=F0 43 xx F7 \n" : "=7f3cb0\n");
            // Count 5 is odd, so this control held a pattern and must now take a number in its
            // place.
            if (n++ == 5) one += std::string(index.byId[id]->keyName) + "=643c90\n";
        }
    ASSERT_TRUE(LoadSetupFile("MidiConfig", Write("all.cps", all).c_str()).loaded);
    // This must be a copy, because the next load changes the working setup itself.
    const ControllerSetup before = WorkingSetup();
    ASSERT_TRUE(LoadSetupFile("MidiConfig", Write("one.cps", one).c_str()).loaded);
    const ConstControlIdIndex was = IndexControlsById(&before);
    // The cast picks the const form of the index, to match the one made from the const copy.
    const ConstControlIdIndex now = IndexControlsById(static_cast<const ControllerSetup*>(&WorkingSetup()));
    n = 0;
    for (int32_t id = 1; id <= kMaxControlId; ++id) {
        // Skips the same entries as the loop that wrote the files, before n is counted, so that
        // count 5 means the same control in both.
        if (!was.byId[id] || !was.byId[id]->keyName) continue;
        ControlEntry want = *was.byId[id];
        want.midiStatus = want.midiData1 = want.midiData2 = 0;
        // Builds the expected entry by reading the text over the old one, so whatever the reading
        // leaves alone is expected to survive.
        ReadControlValueText(n++ == 5 ? "643c90" : "0", &want);
        const ControlEntry& got = *now.byId[id];
        EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << got.keyName;
    }
    // Makes sure the loop really compared a full table and did not pass by skipping everything.
    EXPECT_GT(n, 100);
}

TEST_F(PanelSetupFiles, LearnedLayoutWinsAndLeavesTheTableAndMotorFlagAlone) {
    // Written by configparser: both layouts in one file, a pair with status 0 that is skipped.
    const std::string path = dir + "both.cps";
    ASSERT_TRUE(kortest::Sh("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
                            "c['MidiConfig']={'ZP_B2_b0':'144','ZP_B2_b1':'60','ZP_B3_b0':'0','ZP_B3_b1':'5',"
                            "'PLAY':'643c90','Motorfader':'TRUE'}; c.write(open(sys.argv[1],'w'))\" '" + path + "'"));
    // The file says TRUE, so a flag that is still false afterwards shows that its Motorfader line
    // was not used.
    SetMotorFaderFlag(false);
    ASSERT_TRUE(LoadSetupFile("MidiConfig", path.c_str()).loaded);
    EXPECT_EQ(SetupLayoutFlag(), 1);
    EXPECT_FALSE(MotorFaderFlag());
    const ControllerSetup& c = CurrentSetup();
    // ZP_B2 is the second of the B controls and so lands in index 1. The b0 key holds the status
    // and b1 the first data byte, both in decimal.
    EXPECT_EQ(c.learned[1].midiStatus, 144);
    EXPECT_EQ(c.learned[1].midiData1, 60);
    EXPECT_EQ(c.learned[2].midiStatus, 0);
    EXPECT_EQ(FindControlById(&c, 251)->midiStatus, 0) << "the table stays cleared";

    // Our writer's learned layout, read back by configparser and by us.
    ControllerSetup s = MakeDefaultSetup(EmptySetup());
    s.setupNumber = 2;
    const std::string out = dir + "learned.cps";
    ASSERT_TRUE(WriteLearnedSetupKeys(s, out.c_str()));
    EXPECT_EQ(Python(out, "ZP_F16_b0"), "176");
    EXPECT_EQ(Python(out, "SetupName"), "Peavey PC 1600x");
    // Starts as true so that the false checked below must have been set by the reader.
    bool none = true;
    const ControllerSetup back = ReadLearnedSetupKeys(out.c_str(), EmptySetup(), &none);
    EXPECT_FALSE(none);
    // The B controls fill indexes 0 to 15 and the F controls 16 to 31, so index 31 is ZP_F16,
    // whose default first data byte is 16.
    EXPECT_EQ(back.learned[31].midiData1, 16);
}

TEST_F(PanelSetupFiles, UnreadableFilesAreRefusedAndChangeNothing) {
    ControllerSetup before = EmptySetup();
    // A marker value in both setups shows whether a refused load touched either of them.
    before.learned[0].midiStatus = 0x91;
    WorkingSetup() = before;
    SetCurrentSetup(before);
    // One byte over the limit, the smallest size that must be refused.
    const std::string big = Write("big.cps", std::string(size_t(kMaxSetupFileBytes) + 1, 'a'));
    // Three different reasons to refuse: no such file, a folder in place of a file, and a file
    // that is too large.
    for (const std::string& path : {dir + "missing.cps", dir, big}) {
        const SetupLoad load = LoadSetupFile("MidiConfig", path.c_str());
        EXPECT_FALSE(load.loaded) << path;
        EXPECT_NE(load.message.find(path), std::string::npos) << load.message;
        EXPECT_EQ(CurrentSetup().learned[0].midiStatus, 0x91);
        EXPECT_EQ(WorkingSetup().learned[0].midiStatus, 0x91);
    }
    // Junk that is a readable file loads as an empty named setup, with no crash.
    const std::string junk = Write("junk.cps", std::string("[MidiConfig]\nPLAY=\x01\x02\nHWC_ZOOM") + std::string(600, 'f') + "\n");
    EXPECT_TRUE(LoadSetupFile("MidiConfig", junk.c_str()).loaded);
    // Unlike the refused files, this one counts as loaded, so the marker 0x91 has been cleared.
    EXPECT_EQ(CurrentSetup().learned[0].midiStatus, 0);
}

TEST_F(PanelSetupFiles, NamesTitlesAndExtensions) {
    // The title ends at the first ".cps", in upper or lower case, and not at the last one.
    EXPECT_EQ(SetupTitleFromName("live.cps.cps"), "live");
    EXPECT_EQ(SetupTitleFromName("LIVE.CPS"), "LIVE");
    EXPECT_EQ(SetupTitleFromName("live"), "live");
    // A long name is cut to leave room for the terminating zero in the setup's name field.
    EXPECT_EQ(SetupTitleFromName(std::string(300, 'n') + ".cps").size(), size_t(kSetupNameLength - 1));
    // The extension is added only if the last part of the path has none: "live.txt" stays as it
    // is, while the dot in the folder "/a.d" does not count.
    EXPECT_EQ(SetFileExtension("/a/b/live", "cps"), "/a/b/live.cps");
    EXPECT_EQ(SetFileExtension("/a/b/live.txt", "cps"), "/a/b/live.txt");
    EXPECT_EQ(SetFileExtension("/a.d/live", "cps"), "/a.d/live.cps");
}

TEST_F(PanelSetupFiles, ProfileSlotsReadDefaultsAndShareTheSwitchMessages) {
    const std::string profile = dir + "KorControlpanel.ini";
    // The file does not exist yet, so everything read here is a default. For example, index 4 is
    // the fifth B control with status 144 and number 5, and index 20 is the fifth F control with
    // status 176.
    const ControllerSetup fresh = ReadSetupProfile(profile.c_str(), "SetupC");
    EXPECT_EQ(fresh.setupNumber, 1);
    EXPECT_STREQ(fresh.setupName, "Peavey PC 1600x");
    EXPECT_EQ(fresh.learned[4].midiStatus, 144);
    EXPECT_EQ(fresh.learned[4].midiData1, 5);
    EXPECT_EQ(fresh.learned[20].midiStatus, 176);
    EXPECT_EQ(fresh.switchMessages[0].midiStatus, 0);

    ControllerSetup s = fresh;
    s.setupNumber = 3;
    SetSetupName(&s, "Stage");
    // This value belongs to one slot and the switch message set next to all of them, which the two
    // reads of SetupA below tell apart.
    s.learned[0].midiData1 = 99;
    s.switchMessages[3].midiStatus = 0xB0;
    s.switchMessages[3].midiData1 = 80;
    ASSERT_TRUE(WriteSetupProfile(profile.c_str(), "SetupC", s));
    const ControllerSetup back = ReadSetupProfile(profile.c_str(), "SetupC");
    EXPECT_EQ(back.setupNumber, 3);
    EXPECT_STREQ(back.setupName, "Stage");
    EXPECT_EQ(back.learned[0].midiData1, 99);
    EXPECT_EQ(ReadSetupProfile(profile.c_str(), "SetupA").switchMessages[3].midiData1, 80) << "shared by all slots";
    // SetupA still has its own default 1 and not the 99 written to SetupC.
    EXPECT_EQ(ReadSetupProfile(profile.c_str(), "SetupA").learned[0].midiData1, 1);
}

TEST_F(PanelSetupFiles, SavingUnderANameAsksBeforeOverwritingAndClearsAFixedControlFile) {
    ControllerSetup& w = WorkingSetup();
    ApplyControlVocabulary(&w);
    FindControlById(&w, 251)->midiStatus = 0x90;
    std::string title;
    int asked = 0;
    // The comma expression counts the question before it gives the answer, so the test knows both
    // how often it was asked and what was replied.
    auto yes = [&] { return ++asked, true; };
    auto no = [&] { return ++asked, false; };

    // A new file of the title before the first ".cps".
    EXPECT_EQ(SaveSetupNamedFile(dir, "live.cps.cps", true, no, &title), SaveResult::Written);
    EXPECT_EQ(title, "live");
    // The file did not exist, so nothing was asked, and the answer "no" could not stop the save.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Python(dir + "live.cps", "PLAY"), "000090");

    // Declined: nothing written.
    FindControlById(&w, 251)->midiStatus = 0x91;
    EXPECT_EQ(SaveSetupNamedFile(dir, "live.cps", false, no, &title), SaveResult::Declined);
    // The working setup already holds 0x91, so the old 0x90 in the file proves that declining
    // wrote nothing.
    EXPECT_EQ(Python(dir + "live.cps", "PLAY"), "000090");

    // After a fixed-control file the old file goes first, so its pairs cannot win on the next load.
    const std::string fixed = Write("fixed.cps", "[MidiConfig]\nZP_B1_b0=144\nZP_B1_b1=1\nExtra=1\n");
    ASSERT_TRUE(LoadSetupFile("MidiConfig", fixed.c_str()).loaded);
    // The save below relies on this flag, left by the load, to know that the old file has the
    // fixed-control layout.
    ASSERT_EQ(SetupLayoutFlag(), 1);
    // The change must come after the load, which would otherwise replace it. The lookup is
    // repeated for the same reason, to get the entry as it is now.
    FindControlById(&WorkingSetup(), 251)->midiStatus = 0x92;
    EXPECT_EQ(SaveSetupNamedFile(dir, "fixed.cps", false, yes, &title), SaveResult::Written);
    // grep -c prints the number of matching lines, and it was 1 in the file as written above.
    EXPECT_NE(kortest::Out("grep -c ZP_B1_b0 '" + fixed + "'"), "1");
    EXPECT_EQ(Python(fixed, "PLAY"), "000092");
    ASSERT_TRUE(LoadSetupFile("MidiConfig", fixed.c_str()).loaded);
    EXPECT_EQ(SetupLayoutFlag(), 0);

    // After a named file the keys are overwritten in place; keys we do not write stay.
    const std::string named = Write("named.cps", "[MidiConfig]\nPLAY=000090\nExtra=1\n");
    ASSERT_TRUE(LoadSetupFile("MidiConfig", named.c_str()).loaded);
    EXPECT_EQ(SaveSetupNamedFile(dir, "named.cps", false, yes, &title), SaveResult::Written);
    EXPECT_EQ(Python(named, "Extra"), "1");
    // One question was declined and two were accepted; the first save, to a new file, asked
    // nothing.
    EXPECT_EQ(asked, 3);
}

TEST_F(PanelSetupFiles, TheTemplateIsProtectedAndTitlesFitTheirBuffer) {
    // Only the exact text "template.cps" leads to saving as a new setup, and the bare "template"
    // asks again. Another case or a doubled extension makes it an ordinary name.
    EXPECT_EQ(CheckTemplateName("template.cps"), TemplateChoice::SaveAsNewSetup);
    EXPECT_EQ(CheckTemplateName("template"), TemplateChoice::AskAgain);
    EXPECT_EQ(CheckTemplateName("Template.cps"), TemplateChoice::Proceed);  // exact, as the files are
    EXPECT_EQ(CheckTemplateName("template.cps.cps"), TemplateChoice::Proceed);

    PanelState& s = State();
    // Without a buffer from the host the title is kept in the panel's own storage, which holds 99
    // characters: 150 are cut to 99.
    s.setupName = nullptr;
    SetSetupTitle(std::string(150, 'a'));
    EXPECT_EQ(SetupTitle().size(), 99u);
    char host[kSetupNameChars];
    // Filling the buffer with 'z' means that the zero checked at index 259 must have been written
    // by SetSetupTitle and was not there by chance.
    std::memset(host, 'z', sizeof host);
    s.setupName = host;
    SetSetupTitle(std::string(400, 'b'));
    // 400 characters are cut to 259, which leaves the last place of the host's buffer for the
    // terminating zero.
    EXPECT_EQ(SetupTitle(), std::string(259, 'b'));
    EXPECT_EQ(host[259], 0);

    // The title's file comes from Controlpanels/ of the data folder.
    ASSERT_EQ(setenv("KORAVANT_DATA_DIR", dir.c_str(), 1), 0);
    ASSERT_EQ(mkdir((dir + "Controlpanels").c_str(), 0700), 0);
    Write("Controlpanels/Stage.cps", "[MidiConfig]\nSTOP=000091\nMotorfader=TRUE\n");
    SetSetupTitle("Stage");
    EXPECT_TRUE(LoadCurrentSetupFile().loaded);
    EXPECT_EQ(FindControlById(&CurrentSetup(), 252)->midiStatus, 0x91);
    SetSetupTitle("");
    // An empty title names no file, so nothing is loaded, and the empty message means there is
    // nothing to tell the user.
    EXPECT_FALSE(LoadCurrentSetupFile().loaded);
    EXPECT_TRUE(LoadCurrentSetupFile().message.empty());
    // The pointer refers to a local array, so it must be cleared before the test returns or the
    // global state would point at dead memory.
    s.setupName = nullptr;
}

}  // namespace

namespace {

// The formatting the setup files were written with before it was done by hand.
std::string SnprintfValueText(const ControlEntry& c) {
    // The array starts as zeros, which ends the text after a final "xx ": memcpy brings no
    // terminator. A full pattern needs 3 times 32 characters, so the array has room to spare.
    char t[4 * 32 + 1] = {};
    if (c.sysExLength >= 1) {
        // A length above 32 is cut to the size of the byte array, so an entry claiming 200 bytes
        // is not read past its end.
        const int32_t n = c.sysExLength < 32 ? c.sysExLength : 32;
        for (int32_t i = 0; i < n; ++i) {
            if (i == c.sysExValuePos) std::memcpy(t + 3 * i, "xx ", 3);
            else std::snprintf(t + 3 * i, 4, "%02X ", unsigned(c.sysExBytes[i]));
        }
        return t;
    }
    // The masks keep the low byte, so odd values still give two digits each: -1 becomes "ff" and
    // 0x100 becomes "00".
    std::snprintf(t, sizeof t, "%02x%02x%02x", unsigned(c.midiData2 & 0xFF), unsigned(c.midiData1 & 0xFF),
                  unsigned(c.midiStatus & 0xFF));
    return t;
}

// The reference writer that the real one is compared with. It writes one key at a time in the
// order of the ids, and its Motorfader line is always FALSE, so the writer under test must be
// called with false to match.
void WriteWithSnprintf(const ControllerSetup& s, const char* path) {
    // Holds back the file while the many keys are set. The hold has to be released at the end,
    // before anyone compares the result.
    plat::IniHoldWrites(path, true);
    // Going through the index means that two slots with the same id give one line, for the slot
    // the index chose.
    const ConstControlIdIndex index = IndexControlsById(&s);
    for (int32_t id = 1; id <= kMaxControlId; ++id)
        if (const ControlEntry* c = index.byId[id]; c && c->keyName)
            plat::IniWriteString(path, "MidiConfig", c->keyName, SnprintfValueText(*c).c_str());
    plat::IniWriteString(path, "MidiConfig", "Motorfader", "FALSE");
    plat::IniHoldWrites(path, false);
}

// Opened as binary so that the comparison covers the bytes as stored, line ends included.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PanelSetupFiles, FilesAreWrittenAndReadAsWithSnprintf) {
    // The fixed seed makes every run use the same values, so a failure can be repeated.
    uint32_t seed = 42;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Values: every byte, out-of-range and negative fields, every pattern length and value position.
    const int32_t fields[] = {0, 1, 9, 10, 15, 16, 0x7F, 0x80, 0xFF, 0x100, 0x1FF, -1, -256, INT32_MIN, INT32_MAX};
    std::vector<ControlEntry> entries;
    for (int32_t a : fields)
        for (int32_t b : fields) entries.push_back(ControlEntry{a, b, int32_t(next()), 0, -1, 0, {}, 0, nullptr, nullptr});
    for (int32_t v = 0; v < 256; ++v) entries.push_back(ControlEntry{v, 255 - v, v * 3, 0, -1, 0, {}, 0, nullptr, nullptr});
    // Covers lengths around the limit of 32 and value positions before, inside and past the
    // pattern. A position past the end, such as 40, means that no "xx" is written.
    for (int32_t len : {1, 2, 5, 31, 32, 33, 200})
        for (int32_t pos : {-1, 0, 1, 4, 31, 32, 40}) {
            ControlEntry e{};
            e.sysExLength = len;
            e.sysExValuePos = pos;
            // Takes bits from higher up, because the lowest bits of such a generator repeat after
            // very few steps.
            for (uint8_t& byte : e.sysExBytes) byte = uint8_t(next() >> 13);
            entries.push_back(e);
        }
    for (const ControlEntry& e : entries) ASSERT_EQ(ControlValueText(e), SnprintfValueText(e));

    // A whole setup of those values: the same file bytes, and our reader gives back the record.
    ControllerSetup& w = WorkingSetup();
    ApplyControlVocabulary(&w);
    const ControlIdIndex index = IndexControlsById(&w);
    size_t n = 0;
    for (int32_t id = 1; id <= kMaxControlId; ++id)
        if (ControlEntry* c = index.byId[id]; c && c->keyName) {
            // The list has 225 + 256 + 49 = 530 entries, and 7 shares no factor with 530, so steps
            // of 7 reach entries of every kind without using one twice before all have been used.
            const ControlEntry& e = entries[n++ * 7 % entries.size()];
            // Brings the values into the form that a reading gives back, or the round trip could
            // not match: single bytes only, no pattern of length 1, no value position outside the
            // pattern, and no short message beside a pattern.
            c->midiStatus = e.midiStatus & 0xFF, c->midiData1 = e.midiData1 & 0xFF, c->midiData2 = e.midiData2 & 0xFF;
            c->sysExLength = e.sysExLength <= 1 ? 0 : std::min(e.sysExLength, 32);
            c->sysExValuePos = e.sysExValuePos < c->sysExLength ? e.sysExValuePos : -1;
            std::memcpy(c->sysExBytes, e.sysExBytes, sizeof c->sysExBytes);
            if (c->sysExLength) c->midiStatus = c->midiData1 = c->midiData2 = 0;
        }
    // The copy is needed because w refers to the working setup, which the load below replaces.
    const ControllerSetup written = w;
    const std::string ours = dir + "ours.cps", theirs = dir + "theirs.cps";
    ASSERT_TRUE(WriteNamedSetupKeys(written, ours.c_str(), false));
    WriteWithSnprintf(written, theirs.c_str());
    ASSERT_EQ(FileText(ours), FileText(theirs));
    ASSERT_TRUE(LoadSetupFile("MidiConfig", ours.c_str()).loaded);
    const std::string again = dir + "again.cps";
    ASSERT_TRUE(WriteNamedSetupKeys(WorkingSetup(), again.c_str(), false));
    // Writing, loading and writing again gives the same bytes, so nothing that the file can hold
    // is lost in the reading.
    EXPECT_EQ(FileText(again), FileText(ours));

    // The hex reading of every byte value, alone and inside a pattern.
    for (int ch = 1; ch < 256; ++ch) {
        // Values from 128 up become negative where char is signed, which would catch a digit
        // lookup that uses the character directly as an index.
        const char c = char(ch);
        const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        ControlEntry e{};
        const char alone[] = {c, 0};
        ReadControlValueText(alone, &e);
        // A single hex digit is a whole number of its own: 'a' gives status 10, and any other
        // character gives 0.
        EXPECT_EQ(e.midiStatus, digit < 0 ? 0 : digit) << ch;
        const char pattern[] = {'F', '0', ' ', c, '7', ' ', 'x', 'x', 0};
        e = ControlEntry{};
        ReadControlValueText(pattern, &e);
        // With a valid digit the text is a pattern of three bytes. Otherwise one bad character
        // makes the whole text no pattern, and the length is 0.
        EXPECT_EQ(e.sysExLength, digit < 0 ? 0 : 3) << ch;
        if (digit >= 0) {
            // The tested character is the high digit: 'A' followed by 7 gives 0xA7.
            EXPECT_EQ(e.sysExBytes[1], digit << 4 | 7) << ch;
        }
    }

    // Keys of the fixed controls and the profile: every one read back under its snprintf name.
    ControllerSetup profile = EmptySetup();
    // The values are larger than a byte and differ for every control, so a value cut to 8 bits or
    // stored under a neighbour's key would be noticed.
    for (int32_t i = 0; i < kLearnedControls; ++i) profile.learned[i] = ControlEntry{1000 + i, 2000 + i, 0, 0, -1, 0, {}, 0, nullptr, nullptr};
    const std::string learned = dir + "learned.cps";
    ASSERT_TRUE(WriteLearnedSetupKeys(profile, learned.c_str()));
    for (int32_t i = 0; i < kLearnedControls; ++i)
        for (int32_t byte = 0; byte < 2; ++byte) {
            char key[32];
            // Index 0 gives ZP_B1_b0 and index 31 gives ZP_F16_b0: the letter changes at 16 and
            // the number starts again from 1.
            std::snprintf(key, sizeof key, "ZP_%s%d_b%d", i < 16 ? "B" : "F", i % 16 + 1, byte);
            EXPECT_EQ(plat::IniGetInt(learned.c_str(), "MidiConfig", key, -1), (byte ? 2000 : 1000) + i) << key;
        }
    // The profile reader uses the same key names, so it can read this file if it is given the
    // section name of a setup file.
    const ControllerSetup read = ReadSetupProfile(learned.c_str(), "MidiConfig");
    for (int32_t i = 0; i < kLearnedControls; ++i) EXPECT_EQ(read.learned[i].midiData1, 2000 + i);
}

}  // namespace

namespace {

// The control value reading as it was before a value's hex digits were taken at once: each
// digit looked up and compared in turn.
int OldHexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// Collects the bytes in a local array and writes to the entry only once the whole text has proved
// to be a pattern. When it returns false the entry is untouched, and the caller reads the text as
// a number.
bool OldReadPatternText(const char* text, ControlEntry* c) {
    uint8_t bytes[32];
    int32_t count = 0, valuePos = -1;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        // Each part must be exactly two characters, followed by a blank or the end, and a 33rd
        // part is refused. p[2] is looked at only when p[1] is not the terminating zero, so the
        // check stays inside the text.
        if (count == 32 || !p[1] || (p[2] && p[2] != ' ')) return false;
        if ((p[0] == 'x' || p[0] == 'X') && (p[1] == 'x' || p[1] == 'X')) {
            // Only one byte can carry the value, so a second "xx" means that this is no pattern.
            if (valuePos >= 0) return false;
            valuePos = count;
            bytes[count++] = 0;
        } else {
            const int hi = OldHexDigit(p[0]), lo = OldHexDigit(p[1]);
            if (hi < 0 || lo < 0) return false;
            bytes[count++] = uint8_t(hi << 4 | lo);
        }
        p += 2;
    }
    // A single byte such as "90" is a short message with only a status, not a pattern.
    if (count < 2) return false;
    c->midiStatus = c->midiData1 = c->midiData2 = 0;
    c->sysExLength = count;
    c->sysExValuePos = valuePos;
    c->sysExFlags = 0;
    std::memset(c->sysExBytes, 0, sizeof c->sysExBytes);
    std::memcpy(c->sysExBytes, bytes, size_t(count));
    return true;
}
void OldReadControlValueText(const char* text, ControlEntry* c) {
    if (OldReadPatternText(text, c)) return;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t v = 0;
    // At most eight digits fit the 32 bits of v, and later ones are ignored. "0x90" stops at the
    // 'x' and gives 0.
    for (int i = 0; i < 8 && OldHexDigit(p[i]) >= 0; ++i) v = v << 4 | uint32_t(OldHexDigit(p[i]));
    c->midiStatus = int32_t(v & 255);
    c->midiData1 = int32_t((v >> 8) & 255);
    c->midiData2 = int32_t((v >> 16) & 255);
    // Only the length is reset here. The bytes, the value position and the flags of an earlier
    // pattern stay in the entry, and the comparisons expect exactly that.
    c->sysExLength = 0;
}

// The named layout's read as it was: every control's key looked up on its own, in the order
// of the ids, its value (or "0") read by the reading above.
void OldLoadNamedLayout(const char* path, const char* section, ControllerSetup* s, bool* motor) {
    // This comes first because the key names looked up in the loop are set by it.
    ApplyControlVocabulary(s);
    ClearLearnedValues(s);
    for (int32_t id = 1; id <= kMaxControlId; ++id) {
        ControlEntry* c = FindControlById(s, id);
        if (!c || !c->keyName) continue;
        // The array limits a value to 255 characters, so longer ones are cut before they are read.
        // RandomValueText makes texts around that length on purpose.
        char t[256];
        plat::IniGetString(path, section, c->keyName, "0", t, sizeof t);
        OldReadControlValueText(t, c);
    }
    char text[256];
    // A missing key gives "Default", which is not "TRUE", so the flag becomes false. The
    // comparison is exact, and "true" counts as false too.
    plat::IniGetString(path, section, "Motorfader", "Default", text, sizeof text);
    *motor = std::strcmp(text, "TRUE") == 0;
}

// A small generator with its own seed, so each test gets the same sequence every time. The lowest
// 8 bits are dropped because they repeat quickly, and n must not be 0.
struct Rng {
    uint32_t seed;
    uint32_t operator()(uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    }
};

// Value texts of every form a file may hold: the writer's short form and patterns, spaced,
// cut and damaged ones, blanks and tabs before, bytes over 0x7F, long runs of digits.
std::string RandomValueText(Rng& rnd) {
    static const char kHex[] = "0123456789abcdefABCDEF";
    static const char kAny[] = "0123456789abcdefABCDEFxXgG \t\x80\xff=;";
    std::string t;
    switch (rnd(5)) {
    case 0:
        // The upper bound 22 is the number of digits in kHex and leaves out its terminating zero.
        for (uint32_t i = 0, n = rnd(12); i < n; ++i) t += kHex[rnd(22)];
        break;
    case 1:
        // Up to 35 parts, so some texts pass the limit of 32 bytes. Some hold two value bytes, run
        // two parts together or contain a part of three digits, all of which must be refused as
        // patterns.
        for (uint32_t i = 0, n = rnd(36); i < n; ++i) {
            t += rnd(12) ? std::string{kHex[rnd(22)], kHex[rnd(22)]} : rnd(2) ? "xx" : "Xx";
            if (rnd(20) == 0) t += kHex[rnd(22)];  // a token of three
            t += rnd(10) ? " " : rnd(2) ? "  " : "";
        }
        break;
    case 2:
        // sizeof less one keeps the terminating zero out, which would otherwise cut the text
        // short.
        for (uint32_t i = 0, n = rnd(40); i < n; ++i) t += kAny[rnd(sizeof kAny - 1)];
        break;
    case 3:
        for (uint32_t i = 0, n = rnd(4); i < n; ++i) t += rnd(2) ? ' ' : '\t';
        for (uint32_t i = 0, n = rnd(12); i < n; ++i) t += kHex[rnd(22)];
        if (rnd(2)) t += kAny[rnd(sizeof kAny - 1)];
        break;
    default:
        // Around the reader's cut at 255 bytes: digits, or blanks before a number that the cut
        // shortens or drops.
        t = rnd(2) ? std::string(250 + rnd(20), kHex[rnd(22)]) : std::string(248 + rnd(8), ' ') + "12345678";
        break;
    }
    return t;
}

// Compares field by field, because padding bytes between the fields may differ. The names are
// compared as pointers, so both entries must refer to the same string and not just to equal text.
bool SameEntry(const ControlEntry& a, const ControlEntry& b) {
    return a.midiStatus == b.midiStatus && a.midiData1 == b.midiData1 && a.midiData2 == b.midiData2 &&
           a.sysExLength == b.sysExLength && a.sysExValuePos == b.sysExValuePos && a.sysExFlags == b.sysExFlags &&
           std::memcmp(a.sysExBytes, b.sysExBytes, sizeof a.sysExBytes) == 0 && a.controlId == b.controlId &&
           a.keyName == b.keyName && a.displayName == b.displayName;
}

::testing::AssertionResult SameSetup(const ControllerSetup& a, const ControllerSetup& b) {
    // Stops at the first difference and names its place, which says more in a failed test than a
    // plain false.
    for (int32_t i = 0; i < kLearnedControls; ++i)
        if (!SameEntry(a.learned[i], b.learned[i])) return ::testing::AssertionFailure() << "fixed control " << i;
    for (int32_t i = 0; i < kTableSlots; ++i)
        if (!SameEntry(a.controlTable[i], b.controlTable[i]))
            return ::testing::AssertionFailure() << "slot " << i << " (" << (a.controlTable[i].keyName ? a.controlTable[i].keyName : "-") << ")";
    for (int32_t i = 0; i < kSwitchMessages; ++i)
        if (!SameEntry(a.switchMessages[i], b.switchMessages[i])) return ::testing::AssertionFailure() << "switch " << i;
    // The whole name array is compared, including whatever follows the terminating zero.
    if (a.setupNumber != b.setupNumber || std::memcmp(a.setupName, b.setupName, sizeof a.setupName) != 0)
        return ::testing::AssertionFailure() << "number or name";
    return ::testing::AssertionSuccess();
}

// Value texts read as the digit-by-digit reading read them, every field of the entry (those
// it leaves too) compared.
TEST_F(PanelSetupFiles, ValueTextsReadAsTheDigitByDigitReadingDid) {
    Rng rnd{7};
    std::vector<std::string> texts = {"", " ", "\t", "0", "000000", "643c90", "FFFFFFFF", "fffffffff", "123456789",
                                      "0x90", " \t b0", "F0 7E xx F7 ", "F0", "F0 ", "xx F7", "F0 xx xx F7", "F0 4G F7",
                                      "90 ", "9 0", "0 0", std::string(300, 'f'), std::string(32 * 3, ' ')};
    // Every character is tried alone, before and after a digit, around the limit of eight digits
    // and inside patterns. It starts at 1 because 0 would end the text.
    for (int ch = 1; ch < 256; ++ch)
        for (const char* form : {"%c", "%c1", "1%c", "1234567%c", "12345678%c", "%c%c %c%c ", "F0 %c7 xx"}) {
            char t[32];
            // Passes the character four times because the longest form uses it that often; the
            // other forms ignore the extra arguments.
            std::snprintf(t, sizeof t, form, ch, ch, ch, ch);
            texts.push_back(t);
        }
    for (int i = 0; i < 20000; ++i) texts.push_back(RandomValueText(rnd));
    for (const std::string& t : texts) {
        // Both entries start with the same bytes, so a field that one reading sets and the other
        // leaves alone shows up as a difference.
        ControlEntry a, b;
        std::memset(&a, 0x5A, sizeof a);  // what an earlier load left, in every field
        std::memset(&b, 0x5A, sizeof b);
        ReadControlValueText(t.c_str(), &a);
        OldReadControlValueText(t.c_str(), &b);
        ASSERT_TRUE(SameEntry(a, b)) << '"' << t << '"';
    }
}

// Setup files of the named layout, whole, read as the key-by-key reading read them:
// sections twice and in other case, keys in any order, twice, in other case and spaced,
// blank, damaged and very long lines, CR LF, no final line break, over a setup holding other
// values; and written back as the single writes wrote them.
TEST_F(PanelSetupFiles, NamedLayoutsReadAndWriteAsKeyByKey) {
    plat::EnableMemoryFiles();
    ControllerSetup vocabulary = EmptySetup();
    ApplyControlVocabulary(&vocabulary);
    // Besides the real control names, the files get keys of the learned layout and keys that no
    // control has, which the reading must pass over.
    std::vector<std::string> keys = {"Motorfader", "ZP_B1_b0", "ZP_S1_b0", "SetupName", "NotAControl"};
    for (const ControlEntry& c : vocabulary.controlTable)
        if (c.keyName) keys.push_back(c.keyName);
    for (const ControlEntry& c : vocabulary.learned)
        if (c.keyName) keys.push_back(c.keyName);
    // The first three are the same section in other spellings. The first section of each file is
    // taken from them, so every file has one that should be found.
    const char* sections[] = {"MidiConfig", "midiconfig", " MIDICONFIG ", "SetupA", "Other"};
    Rng rnd{99};
    for (int run = 0; run < 300; ++run) {
        // Every fourth run ends its lines with CR LF.
        const char* eol = run % 4 == 3 ? "\r\n" : "\n";
        std::string text;
        for (uint32_t s = 0, n = 1 + rnd(4); s < n; ++s) {
            text += std::string("[") + sections[rnd(s == 0 ? 3 : 5)] + "]" + eol;
            for (uint32_t k = 0, m = rnd(run % 5 == 0 ? 400 : 60); k < m; ++k) {
                switch (rnd(12)) {
                case 0: text += eol; break;
                case 1: text += std::string("; note") + eol; break;
                case 2: text += std::string("no equals sign") + eol; break;
                default: {
                    std::string key = keys[rnd(uint32_t(keys.size()))];
                    // A single learned pair with a status turns the whole file into the learned
                    // layout, so three out of four such keys are replaced to keep enough named
                    // files in the test.
                    if (key.rfind("ZP_", 0) == 0 && rnd(4)) key = "NotLearned";  // mostly the named layout
                    if (rnd(6) == 0)
                        for (char& c : key) c = char(rnd(2) ? std::tolower(uint8_t(c)) : std::toupper(uint8_t(c)));
                    if (rnd(8) == 0) key = " " + key + "\t";
                    text += key + (rnd(10) ? "=" : " = ") + RandomValueText(rnd) + eol;
                }
                }
            }
        }
        // Every seventh run loses its last line break, which is two characters after CR and one
        // otherwise.
        if (run % 7 == 6) text.resize(text.size() - (text.size() >= 2 && text[text.size() - 2] == '\r' ? 2 : 1));
        // Only three paths are used in turn, so most loads find new contents under a path that was
        // read before and must not give back the old ones.
        const std::string path = "mem:/panel/random" + std::to_string(run % 3) + ".cps";
        plat::PutMemoryFile(path.c_str(), text.data(), text.size());

        // A setup holding other values, patterns and a jog direction first.
        ControllerSetup before = EmptySetup();
        ApplyControlVocabulary(&before);
        for (ControlEntry* c = &before.learned[0]; c != &before.learned[0] + kLearnedControls; ++c) c->midiData2 = int32_t(rnd(300));
        for (ControlEntry& c : before.controlTable) {
            c.midiStatus = int32_t(rnd(256)), c.midiData2 = int32_t(rnd(256));
            c.sysExLength = int32_t(rnd(3) ? 0 : rnd(33)), c.sysExValuePos = int32_t(rnd(34)) - 1, c.sysExFlags = rnd(2);
            for (uint8_t& b : c.sysExBytes) b = uint8_t(rnd(256));
        }
        before.setupNumber = int32_t(run);
        // Now and then a later slot holds a control's id, with its key or none: the load finds
        // the id there.
        if (run % 10 == 3) before.controlTable[180 + run % 50] = before.controlTable[1 + run % 146];
        if (run % 10 == 4) before.controlTable[180 + run % 50].controlId = before.controlTable[1 + run % 146].controlId;
        // The expected result starts from the same filled setup as the real load, so values that a
        // load should leave alone are compared as well.
        ControllerSetup expected = before;
        bool nothingLearned = false;
        expected = ReadLearnedSetupKeys(path.c_str(), expected, &nothingLearned);
        const bool motorBefore = run % 2 == 0;
        bool motor = motorBefore;
        // The older reading runs only when no learned pair was found. Otherwise motor keeps its
        // earlier value, which is also what the real load must leave.
        if (nothingLearned) OldLoadNamedLayout(path.c_str(), "MidiConfig", &expected, &motor);

        WorkingSetup() = before;
        SetMotorFaderFlag(motorBefore);
        ASSERT_TRUE(LoadSetupFile("MidiConfig", path.c_str()).loaded);
        EXPECT_EQ(SetupLayoutFlag(), nothingLearned ? 0 : 1) << "run " << run;
        EXPECT_EQ(MotorFaderFlag(), motor) << "run " << run;
        // For a learned file only the layout and motor flags are checked here; the full setups are
        // compared for the named layout.
        if (nothingLearned) {
            ASSERT_TRUE(SameSetup(WorkingSetup(), expected)) << "run " << run << "\n" << text;
            SetupReader now;
            ASSERT_TRUE(SameSetup(*now, expected)) << "run " << run;
        }

        const std::string ours = "mem:/panel/ours.cps", theirs = "mem:/panel/theirs.cps";
        // Both files are removed first, because writing into an existing file keeps its other keys
        // and their order.
        plat::DeleteFile(ours.c_str());
        plat::DeleteFile(theirs.c_str());
        ASSERT_TRUE(WriteNamedSetupKeys(WorkingSetup(), ours.c_str(), false));
        WriteWithSnprintf(WorkingSetup(), theirs.c_str());
        std::string a, b;
        ASSERT_TRUE(plat::GetMemoryFile(ours.c_str(), &a));
        ASSERT_TRUE(plat::GetMemoryFile(theirs.c_str(), &b));
        ASSERT_EQ(a, b) << "run " << run;

        if (run % 20 == 0) {
            // Keys of other texts, of another control's text and none: those the setup holds.
            ControllerSetup renamed = WorkingSetup();
            std::vector<std::string> others;
            // All the strings are made before a pointer to one is taken, since growing the vector
            // can move them. The vector must also live as long as renamed, whose entries point
            // into it.
            for (size_t i = 0; i < std::size(renamed.controlTable); ++i) others.push_back("Renamed " + std::to_string(i + run));
            // Carries a key from one chosen slot to the next, so each of them gets the key of the
            // one before and the first gets none.
            const char* swapped = nullptr;
            for (size_t i = 0; i < std::size(renamed.controlTable); ++i) {
                ControlEntry& c = renamed.controlTable[i];
                if (!c.keyName) continue;
                if (i % 9 == 2) c.keyName = others[i].c_str();
                else if (i % 9 == 5) std::swap(c.keyName, swapped);
                else if (i % 9 == 7) c.keyName = nullptr;
            }
            plat::DeleteFile(ours.c_str());
            plat::DeleteFile(theirs.c_str());
            ASSERT_TRUE(WriteNamedSetupKeys(renamed, ours.c_str(), false));
            WriteWithSnprintf(renamed, theirs.c_str());
            ASSERT_TRUE(plat::GetMemoryFile(ours.c_str(), &a));
            ASSERT_TRUE(plat::GetMemoryFile(theirs.c_str(), &b));
            ASSERT_EQ(a, b) << "run " << run << ", keys renamed";

            // Ids moved, keys as they were: a later slot with a control's id and key, a
            // control given another's id, a later slot with a control's id and no key.
            for (int moves = 0; moves < 3; ++moves) {
                // Each kind of move starts from a fresh copy, so the three do not add up.
                ControllerSetup moved = WorkingSetup();
                // The copied slot gets a different data byte, so the file shows which of the two
                // slots with the same id was written.
                if (moves == 0) moved.controlTable[200] = moved.controlTable[3], moved.controlTable[200].midiData1 = 0x55;
                if (moves == 1) moved.controlTable[7].controlId = moved.controlTable[9].controlId;
                if (moves == 2) moved.controlTable[220].controlId = moved.controlTable[11].controlId;
                plat::DeleteFile(ours.c_str());
                plat::DeleteFile(theirs.c_str());
                ASSERT_TRUE(WriteNamedSetupKeys(moved, ours.c_str(), false));
                WriteWithSnprintf(moved, theirs.c_str());
                ASSERT_TRUE(plat::GetMemoryFile(ours.c_str(), &a));
                ASSERT_TRUE(plat::GetMemoryFile(theirs.c_str(), &b));
                ASSERT_EQ(a, b) << "run " << run << ", ids moved " << moves;
            }
        }
    }
}

}  // namespace
