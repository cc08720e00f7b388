// Setup files of both layouts, checked against python3's configparser, and the profile sections.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "controlpanel/Panel.h"
#include "controlpanel/SetupFiles.h"
#include "platform/base/File.h"
#include "support/Shell.h"
#include "support/TempFolders.h"

namespace {

using namespace panel;

class PanelSetupFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = kortest::TempTemplate("kor-panel-XXXXXX");
        char* tmpl = tmplPath.data();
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
    std::string Write(const char* name, const std::string& text) {
        const std::string p = dir + name;
        std::ofstream(p) << text;
        return p;
    }
    // The value configparser reads for a key of [MidiConfig] (keys are case-folded there).
    std::string Python(const std::string& path, const std::string& key) {
        return kortest::Out("python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
                            "c.optionxform=str; c.read(sys.argv[1]); print(c['MidiConfig'][sys.argv[2]])\" '" +
                            path + "' '" + key + "'");
    }
    std::string dir;
};

TEST_F(PanelSetupFiles, NamedLayoutRoundTripsThroughOurReaderAndConfigparser) {
    ControllerSetup& w = WorkingSetup();
    ApplyControlVocabulary(&w);
    ControlEntry* play = FindControlById(&w, 251);
    play->midiStatus = 0x90;
    play->midiData1 = 0x3C;
    play->midiData2 = 0x64;
    ControlEntry* mute5 = FindControlById(&w, 37);
    const uint8_t pattern[5] = {0xF0, 0x43, 0x10, 0x00, 0xF7};
    mute5->sysExLength = 5;
    mute5->sysExValuePos = 3;
    std::memcpy(mute5->sysExBytes, pattern, 5);
    FindControlById(&w, 17)->midiStatus = 0xB0;  // Fader 1
    FindControlById(&w, 17)->midiData1 = 7;
    const std::string path = dir + "mine.cps";
    ASSERT_TRUE(WriteNamedSetupKeys(w, path.c_str(), true));

    EXPECT_EQ(Python(path, "PLAY"), "643c90");
    EXPECT_EQ(Python(path, "Mute_5"), "F0 43 10 xx F7");  // configparser strips the trailing blank
    EXPECT_EQ(Python(path, "Fader 1"), "0007b0");
    EXPECT_EQ(Python(path, "STOP"), "000000");
    EXPECT_EQ(Python(path, "Motorfader"), "TRUE");

    WorkingSetup() = EmptySetup();
    SetMotorFaderFlag(false);
    const SetupLoad load = LoadSetupFile("MidiConfig", path.c_str());
    ASSERT_TRUE(load.loaded) << load.message;
    EXPECT_EQ(SetupLayoutFlag(), 0);
    EXPECT_TRUE(MotorFaderFlag());
    SetupReader now;
    const ControlEntry* p = FindControlById(&*now, 251);
    EXPECT_EQ(p->midiStatus, 0x90);
    EXPECT_EQ(p->midiData1, 0x3C);
    EXPECT_EQ(p->midiData2, 0x64);
    const ControlEntry* m = FindControlById(&*now, 37);
    EXPECT_EQ(m->sysExLength, 5) << "a pattern loads back as a pattern";
    EXPECT_EQ(m->sysExValuePos, 3);
    EXPECT_EQ(m->sysExBytes[4], 0xF7);
    EXPECT_EQ(m->midiStatus, 0);
    EXPECT_EQ(FindControlById(&*now, 17)->midiData1, 7);
}

TEST_F(PanelSetupFiles, ValueTextsReadAsTheWriterMeantThem) {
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
        EXPECT_EQ(e.sysExLength, c.sysExLength) << c.text;
    }
}

TEST_F(PanelSetupFiles, LearnedLayoutWinsAndLeavesTheTableAndMotorFlagAlone) {
    // Written by configparser: both layouts in one file, a pair with status 0 that is skipped.
    const std::string path = dir + "both.cps";
    ASSERT_TRUE(kortest::Sh("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
                            "c['MidiConfig']={'ZP_B2_b0':'144','ZP_B2_b1':'60','ZP_B3_b0':'0','ZP_B3_b1':'5',"
                            "'PLAY':'643c90','Motorfader':'TRUE'}; c.write(open(sys.argv[1],'w'))\" '" + path + "'"));
    SetMotorFaderFlag(false);
    ASSERT_TRUE(LoadSetupFile("MidiConfig", path.c_str()).loaded);
    EXPECT_EQ(SetupLayoutFlag(), 1);
    EXPECT_FALSE(MotorFaderFlag());
    const ControllerSetup& c = CurrentSetup();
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
    bool none = true;
    const ControllerSetup back = ReadLearnedSetupKeys(out.c_str(), EmptySetup(), &none);
    EXPECT_FALSE(none);
    EXPECT_EQ(back.learned[31].midiData1, 16);
}

TEST_F(PanelSetupFiles, UnreadableFilesAreRefusedAndChangeNothing) {
    ControllerSetup before = EmptySetup();
    before.learned[0].midiStatus = 0x91;
    WorkingSetup() = before;
    SetCurrentSetup(before);
    const std::string big = Write("big.cps", std::string(size_t(kMaxSetupFileBytes) + 1, 'a'));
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
    EXPECT_EQ(CurrentSetup().learned[0].midiStatus, 0);
}

TEST_F(PanelSetupFiles, NamesTitlesAndExtensions) {
    EXPECT_EQ(SetupTitleFromName("live.cps.cps"), "live");
    EXPECT_EQ(SetupTitleFromName("LIVE.CPS"), "LIVE");
    EXPECT_EQ(SetupTitleFromName("live"), "live");
    EXPECT_EQ(SetupTitleFromName(std::string(300, 'n') + ".cps").size(), size_t(kSetupNameLength - 1));
    EXPECT_EQ(SetFileExtension("/a/b/live", "cps"), "/a/b/live.cps");
    EXPECT_EQ(SetFileExtension("/a/b/live.txt", "cps"), "/a/b/live.txt");
    EXPECT_EQ(SetFileExtension("/a.d/live", "cps"), "/a.d/live.cps");
}

TEST_F(PanelSetupFiles, ProfileSlotsReadDefaultsAndShareTheSwitchMessages) {
    const std::string profile = dir + "KorControlpanel.ini";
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
    s.learned[0].midiData1 = 99;
    s.switchMessages[3].midiStatus = 0xB0;
    s.switchMessages[3].midiData1 = 80;
    ASSERT_TRUE(WriteSetupProfile(profile.c_str(), "SetupC", s));
    const ControllerSetup back = ReadSetupProfile(profile.c_str(), "SetupC");
    EXPECT_EQ(back.setupNumber, 3);
    EXPECT_STREQ(back.setupName, "Stage");
    EXPECT_EQ(back.learned[0].midiData1, 99);
    EXPECT_EQ(ReadSetupProfile(profile.c_str(), "SetupA").switchMessages[3].midiData1, 80) << "shared by all slots";
    EXPECT_EQ(ReadSetupProfile(profile.c_str(), "SetupA").learned[0].midiData1, 1);
}

TEST_F(PanelSetupFiles, SavingUnderANameAsksBeforeOverwritingAndClearsAFixedControlFile) {
    ControllerSetup& w = WorkingSetup();
    ApplyControlVocabulary(&w);
    FindControlById(&w, 251)->midiStatus = 0x90;
    std::string title;
    int asked = 0;
    auto yes = [&] { return ++asked, true; };
    auto no = [&] { return ++asked, false; };

    // A new file of the title before the first ".cps".
    EXPECT_EQ(SaveSetupNamedFile(dir, "live.cps.cps", true, no, &title), SaveResult::Written);
    EXPECT_EQ(title, "live");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Python(dir + "live.cps", "PLAY"), "000090");

    // Declined: nothing written.
    FindControlById(&w, 251)->midiStatus = 0x91;
    EXPECT_EQ(SaveSetupNamedFile(dir, "live.cps", false, no, &title), SaveResult::Declined);
    EXPECT_EQ(Python(dir + "live.cps", "PLAY"), "000090");

    // After a fixed-control file the old file goes first, so its pairs cannot win on the next load.
    const std::string fixed = Write("fixed.cps", "[MidiConfig]\nZP_B1_b0=144\nZP_B1_b1=1\nExtra=1\n");
    ASSERT_TRUE(LoadSetupFile("MidiConfig", fixed.c_str()).loaded);
    ASSERT_EQ(SetupLayoutFlag(), 1);
    FindControlById(&WorkingSetup(), 251)->midiStatus = 0x92;
    EXPECT_EQ(SaveSetupNamedFile(dir, "fixed.cps", false, yes, &title), SaveResult::Written);
    EXPECT_NE(kortest::Out("grep -c ZP_B1_b0 '" + fixed + "'"), "1");
    EXPECT_EQ(Python(fixed, "PLAY"), "000092");
    ASSERT_TRUE(LoadSetupFile("MidiConfig", fixed.c_str()).loaded);
    EXPECT_EQ(SetupLayoutFlag(), 0);

    // After a named file the keys are overwritten in place; keys we do not write stay.
    const std::string named = Write("named.cps", "[MidiConfig]\nPLAY=000090\nExtra=1\n");
    ASSERT_TRUE(LoadSetupFile("MidiConfig", named.c_str()).loaded);
    EXPECT_EQ(SaveSetupNamedFile(dir, "named.cps", false, yes, &title), SaveResult::Written);
    EXPECT_EQ(Python(named, "Extra"), "1");
    EXPECT_EQ(asked, 3);
}

TEST_F(PanelSetupFiles, TheTemplateIsProtectedAndTitlesFitTheirBuffer) {
    EXPECT_EQ(CheckTemplateName("template.cps"), TemplateChoice::SaveAsNewSetup);
    EXPECT_EQ(CheckTemplateName("template"), TemplateChoice::AskAgain);
    EXPECT_EQ(CheckTemplateName("Template.cps"), TemplateChoice::Proceed);  // exact, as the files are
    EXPECT_EQ(CheckTemplateName("template.cps.cps"), TemplateChoice::Proceed);

    PanelState& s = State();
    s.setupName = nullptr;
    SetSetupTitle(std::string(150, 'a'));
    EXPECT_EQ(SetupTitle().size(), 99u);
    char host[kSetupNameChars];
    std::memset(host, 'z', sizeof host);
    s.setupName = host;
    SetSetupTitle(std::string(400, 'b'));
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
    EXPECT_FALSE(LoadCurrentSetupFile().loaded);
    EXPECT_TRUE(LoadCurrentSetupFile().message.empty());
    s.setupName = nullptr;
}

}  // namespace
