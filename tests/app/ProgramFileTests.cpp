// Opening and saving work in the running program: Save As of every project kind (the
// copies read back with sox and libsndfile), the one open-by-path for the command line,
// recent files, the start dialog, drops, sessions and the open commands of the File menu
// and the tool bar, the file dialog typed into like a user, and the free-space question.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/MasterFx.h"
#include "AudioEffects/ProjectChains.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/RecentFiles.h"
#include "app/frame/StartDialog.h"
#include "app/Startup.h"
#include "app/frame/ToolBars.h"
#include "controls/FileDialogs.h"
#include "controls/services/VipViewService.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OlderSettings.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "core/VPointer.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"
#include "project/ByteBuilder.h"
#include "project/EffectListFixtures.h"
#include "project/VipTestEnv.h"
#include "project/FileProbe.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"
#include "view/OpenFiles.h"

using apptest::AppFixture;

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// What soxi says of a file: type, rate, channels, bits and samples, a line each. A sample
// file of another extension is shown to it under a ".wav" link.
std::string Soxi(const std::string& file, bool asWav = false) {
    const std::string name = asWav ? file + ".wav" : file;
    if (asWav) std::filesystem::create_symlink(file, name);
    std::string out;
    for (const char* o : {"-t", "-r", "-c", "-b", "-s"}) out += Shell(std::string("soxi ") + o + " '" + name + "'");
    if (asWav) std::filesystem::remove(name);
    return out;
}

// A click on a standard button or an owner-drawn one of ours.
void Press(HWND button) {
    if (ui::test::ClickControl(button)) return;
    ui::test::SendMouse(button, ui::test::kLeftDown, 5, 5, 0);
    ui::test::SendMouse(button, ui::test::kLeftUp, 5, 5, 0);
}

std::string Text(HWND dlg, int32_t id) {
    char buffer[1024] = {};
    ui::GetDlgItemText(dlg, id, buffer, int(sizeof buffer));
    return buffer;
}

int32_t Probe(const std::string& path) { return apptest::ProbeFileKind(path); }

// The older layouts the VIP load entry reads: a play list and a "VIP2" file, each of one
// empty track.
std::vector<uint8_t> OlderTrailer() {
    kortest::Bytes b;
    b.U32(0).U32(0).U32(0);  // no takes, no passed records, no markers
    b.Fill(kOlderSettingsBytes);
    return b.b;
}
std::vector<uint8_t> PlayListFile() {
    kortest::Bytes b;
    b.Tag("TOLM").Tag("PLAY").U32(1).U32(44100).U32(0).U32(44100).Raw(OlderTrailer());
    return b.b;
}
std::vector<uint8_t> OldVipFile() {
    kortest::Bytes b;
    b.Tag("TOLM").Tag("VIP2").U32(0);
    b.U32(0).U32(50).U32(12).U32(106).U32(0).U32(1).U32(30000).U32(0).U32(44100);
    b.U32(0).U32(0).U32(1000).U32(0).Fill(30).Fill(4);  // the track record: no objects, no points
    return b.Raw(OlderTrailer()).b;
}

class ProgramFileTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        UseVirtualDevice();
        wav_ = dir_ + "song.wav";
        // Stereo, two tones: every bit of a copy can be compared.
        ASSERT_EQ(0, std::system(("sox -n -r 48000 -c 2 -b 16 " + wav_ + " synth 0.5 sine 440 sine 660 gain -3").c_str()));
    }
    void TearDown() override {
        SetDriveQueryHooksForTests(nullptr);
        ProgramFixture::TearDown();
    }
    HWND Frame() const { return GetKorMainFrame()->Handle(); }
    static std::vector<ProjektInfo*> Projects() {
        std::vector<ProjektInfo*> out;
        if (CKorMultiDocTemplate* t = GetProjectTemplate())
            for (ui::Document* d : t->GetDocuments()) out.push_back(static_cast<CKor4Doc*>(d)->m_Projekt);
        return out;
    }
    static ProjektInfo* Named(const char* name) {
        for (ProjektInfo* pi : Projects())
            if (pi && std::strcmp(pi->pi_Name, name) == 0) return pi;
        return nullptr;
    }
    static void CloseAll() {
        for (ProjektInfo* pi : Projects()) {
            pi->pi_EditCount = 0;  // no save question
            CloseProjekt(pi, 0);
        }
        Pump();
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // The next modal dialog gets `typed` and Enter at its focus, like a user.
    static void TypeIntoNextDialog(const std::string& typed, std::string* initialName = nullptr) {
        ui::test::OnNextModalDialog([typed, initialName](HWND dlg) {
            if (initialName) *initialName = Text(dlg, controls::kFileNameId);
            EXPECT_EQ(ui::GetFocus(), ui::GetDlgItem(dlg, controls::kFileNameId));
            EXPECT_TRUE(uitest::TypeKeys(ui::GetFocus(), typed, true));
        });
    }
    // The next modal dialog is a message box or requester: its text, then the button.
    static void AnswerNextBox(std::string* text, int32_t button, std::function<void()> then = nullptr) {
        ui::test::OnNextModalDialog([text, button, then](HWND box) {
            *text = Text(box, controls::kBoxTextId) + Text(box, controls::kReqTextId);
            if (then) then();
            ui::test::ClickControl(ui::GetDlgItem(box, button));
        });
    }
    // A project made as its creator makes it, through the new-window command.
    ProjektInfo* NewProject(const char* name, int32_t kind, uint32_t format, int32_t tracks, uint32_t options = 0,
                            const std::string& folder = "") {
        std::snprintf(name_, sizeof name_, "%s", name);
        std::snprintf(folder_, sizeof folder_, "%s", folder.empty() ? dir_.c_str() : folder.c_str());
        NewProjectParams p = apptest::NewParams(kind, tracks, 4410, format, name_, folder_);
        p.np_Options = options;
        return apptest::OpenNewWindow(app_, p);
    }
    // Every value of a track through a cursor, as an edit writes it.
    static void WriteValues(SampleInfo* si, int64_t from, int64_t count, float (*value)(int64_t)) {
        VPointer* vp = CreateSamplePointer(si, uint32_t(from), kVpWrite, __FILE__, __LINE__, 0);
        ASSERT_NE(vp, nullptr);
        for (int64_t i = 0; i < count; ++i) WriteSampleFwd(vp, value(i));
        FreeVPointer(vp, __FILE__, __LINE__);
    }
    std::string wav_;
    char name_[kMaxPath] = {};
    char folder_[kMaxPath] = {};
};

// ---- Save As -----------------------------------------------------------------------------

TEST_F(ProgramFileTest, SaveAsOfAWaveOpenedInPlaceWritesTheCurrentSamplesToANewFile) {
    Start({wav_});
    ProjektInfo* pi = Named("song.HDP");
    ASSERT_NE(pi, nullptr);
    const std::string before = Shell("sox " + wav_ + " -t s16 -");
    ASSERT_EQ(before.size(), 24000u * 2 * 2);
    // An edit that is not in the file yet: the first 1000 frames silent.
    WriteValues(FirstTrack(pi), 0, 2000, [](int64_t) { return 0.0f; });

    // File menu, "Save Project as...": the dialog offers the audio file's name; typing
    // another and Enter writes the copy.
    std::string offered;
    TypeIntoNextDialog("copy.wav", &offered);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdSaveProjectAs));
    EXPECT_EQ(offered, "song.wav");
    const std::string copy = dir_ + "copy.wav";
    ASSERT_TRUE(plat::FileExists(copy.c_str()));
    EXPECT_EQ(Soxi(copy), "wav\n48000\n2\n16\n24000\n");
    const std::string copied = Shell("sox " + copy + " -t s16 -");
    ASSERT_EQ(copied.size(), before.size());
    EXPECT_EQ(copied.substr(0, 4000), std::string(4000, '\0')) << "the edit is in the copy";
    EXPECT_EQ(copied.substr(4000), before.substr(4000));
    EXPECT_EQ(Shell("sndfile-info " + copy + " | grep -c 'Sample Rate : 48000'"), "1\n");
    EXPECT_EQ(Probe(dir_ + "copy.HDP"), kFtHdProjektFile);
    EXPECT_STREQ(pi->pi_Name, "song.HDP") << "the open project stays what it was";
    EXPECT_EQ(Projects().size(), 1u) << "the copy is closed again";
    EXPECT_EQ(GetRecentFileList()->Path(0), copy);

    // Onto the copy again: asked first; Cancel leaves it alone.
    std::string asked;
    ui::test::OnNextModalDialog([&asked](HWND dlg) {
        AnswerNextBox(&asked, 2);
        uitest::TypeKeys(ui::GetFocus(), "copy.wav", true);
        (void)dlg;
    });
    EXPECT_EQ(SaveProjectAs(pi, 1, nullptr), 0);
    EXPECT_EQ(asked, "The project\n" + copy + "\nalready exists!");
    EXPECT_EQ(Shell("sox " + copy + " -t s16 -"), copied);
    // Onto its own name: the plain save, without a question.
    TypeIntoNextDialog("song.wav");
    EXPECT_EQ(SaveProjectAs(pi, 0, nullptr), 1);
    app_->ExitInstance();
    EXPECT_EQ(Shell("sox " + wav_ + " -t s16 -"), copied) << "the edit reached the file it was made in";
}

TEST_F(ProgramFileTest, SaveAsOfEveryOtherKindWritesItOrSaysWhyNot) {
    Start();
    // A hard-disk project of two mono tracks: its copy has two WAVE sample files.
    ProjektInfo* hd = NewProject("multi.HDP", kProjektWave, kSfFile | kSfWave | kSfMono, 2);
    ASSERT_NE(hd, nullptr);
    for (ListNode* n = ListFirst(&hd->pi_Tracks); n; n = ListNext(n))
        WriteValues(FromNode<SampleInfo>(n), 0, 4410, [](int64_t i) { return float((i % 64) * 256 - 8192); });
    std::filesystem::create_directory(dir_ + "sub dir");
    ui::test::OnNextModalDialog([](HWND) {  // into a folder first, then the name
        uitest::TypeKeys(ui::GetFocus(), "sub dir/", true);
        uitest::TypeKeys(ui::GetFocus(), "twin", true);
    });
    ASSERT_EQ(SaveProjectAs(hd, 1, nullptr), 1);
    for (const char* part : {"twin.WA0", "twin.WA1"}) {
        const std::string f = dir_ + "sub dir/" + part;
        EXPECT_EQ(Soxi(f, true), "wav\n44100\n1\n16\n4410\n") << part;
        EXPECT_EQ(Shell("sox -t wav '" + f + "' -t s16 - trim 64s 1s | od -An -tx1"), " 00 e0\n") << part;
    }
    EXPECT_EQ(Probe(dir_ + "sub dir/twin.HDP"), kFtHdProjektFile);

    // A virtual project: its file under the new name, and it opens again.
    ProjektInfo* vip = NewProject("arr.VIP", kProjektVip, 1, 2);
    ASSERT_NE(vip, nullptr);
    TypeIntoNextDialog("mix");
    ASSERT_EQ(SaveProjectAs(vip, 1, nullptr), 1);
    EXPECT_STREQ(vip->pi_Name, "mix.VIP");
    EXPECT_EQ(Probe(dir_ + "mix.VIP"), kFtVipFile);

    // A view of a wave file cannot be written without the renderer: said at once, and no
    // file dialog asks for a name first.
    svc::vipviews::Patch().WriteWaveProjectThroughView = nullptr;
    ProjektInfo* view = NewProject("song.wav", kProjektVip, 1, 1, kNpVipView);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->pi_State & kPsVipView);
    std::string said;
    AnswerNextBox(&said, IDOK);
    EXPECT_EQ(SaveProjectAs(view, 1, nullptr), 0);
    EXPECT_NE(said.find("rendering it into a wave file, which is not available"), std::string::npos) << said;
    view->pi_EditCount = 1;
    said.clear();
    AnswerNextBox(&said, IDOK);
    EXPECT_EQ(SaveProject(view, 0, 0), 0);
    EXPECT_NE(said.find("not available"), std::string::npos) << "a plain save says so too";
    view->pi_EditCount = 0;
}

// ---- free space --------------------------------------------------------------------------

int64_t SmallDisk(const char* path) { return std::strstr(path, "/roomy") ? int64_t(1) << 40 : 5000; }

TEST_F(ProgramFileTest, NewFileBackedProjectsAskAboutFreeSpace) {
    Start({wav_});
    std::filesystem::create_directory(dir_ + "roomy");
    const DriveQueryHooks small{SmallDisk, nullptr};
    SetDriveQueryHooksForTests(&small);

    // Too little room: "Other Directory" and a name in a roomier place.
    std::string asked;
    AnswerNextBox(&asked, 1, [this] { TypeIntoNextDialog(dir_ + "roomy/take.wav"); });
    ProjektInfo* pi = NewProject("take.HDP", kProjektWave, kSfFile | kSfWave | kSfMono, 1);
    EXPECT_NE(asked.find("The free disk space on drive '/:' is\n5.000 Bytes, but the project needs\n"),
              std::string::npos)
        << asked;
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(std::string(pi->pi_Folder), dir_ + "roomy/");
    EXPECT_EQ(Probe(dir_ + "roomy/take.HDP"), kFtHdProjektFile);
    EXPECT_FALSE(plat::FileExists((dir_ + "take.HDP").c_str()));

    // Cancel: nothing is made.
    AnswerNextBox(&asked, 2);
    EXPECT_EQ(NewProject("never.HDP", kProjektWave, kSfFile | kSfWave | kSfMono, 1), nullptr);
    EXPECT_FALSE(plat::FileExists((dir_ + "never.HDP").c_str()));
    // A RAM project needs no disk.
    EXPECT_NE(NewProject("ram.RAP", kProjektWave, kSfRam | kSfMono, 1), nullptr);

    // The copy of Save As asks the same; Cancel writes nothing.
    asked.clear();
    ui::test::OnNextModalDialog([&asked](HWND) {
        AnswerNextBox(&asked, 2);
        uitest::TypeKeys(ui::GetFocus(), "copy.wav", true);
    });
    EXPECT_EQ(SaveProjectAs(Named("song.HDP"), 1, nullptr), 0);
    EXPECT_NE(asked.find("Bytes, but the project needs"), std::string::npos) << asked;
    EXPECT_FALSE(plat::FileExists((dir_ + "copy.wav").c_str()));
}

// ---- opening -----------------------------------------------------------------------------

TEST_F(ProgramFileTest, EveryKindTheLoadersReadOpensFromTheRecentFileList) {
    // The files of a first run: a RAM project and a virtual project saved by the program.
    Start();
    ProjektInfo* ram = NewProject("tape.RAP", kProjektWave, kSfRam | kSfMono, 1);
    ASSERT_EQ(SaveProject(ram, 0, 0), 1);
    ProjektInfo* vip = NewProject("arr.VIP", kProjektVip, 1, 2);
    ASSERT_EQ(SaveProject(vip, 0, 0), 1);
    app_->ExitInstance();
    kortest::WriteBytes(dir_ + "list.vip", PlayListFile());
    kortest::WriteBytes(dir_ + "old.vip", OldVipFile());
    apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 48000\n"
                                        "Source Table Entries:\n\"" + wav_ + "\"\nTrack 1 \"Lead\"\n"
                                        "1 1 0 12000 0 12000 0.0 0 0 0 0 *default 0 0 *default tone\n");
    apptest::WriteAll(dir_ + "last.KOR", "MainWindow 0 0 0 0 10 900 10 700 0 1\n\"" + wav_ +
                                             "\" 0 0 0 0 20 400 20 300 0 1\n[End]\n");
    apptest::WriteAll(dir_ + "notes.txt", "words\n");
    ASSERT_EQ(0, std::system(("sox -n -r 48000 -c 2 -b 24 -t wavpcm " + dir_ + "deep.wav synth 0.1 sine 440").c_str()));

    Start();
    struct Case {
        std::string file;
        const char* opens;  // the name of the project window it gives, null: refused
        int32_t kind;
    } cases[] = {
        {wav_, "song.HDP", kProjektWave},
        {dir_ + "deep.wav", "deep.HDP", kProjektWave},  // read like an import where in place is not possible
        {dir_ + "song.HDP", "song.HDP", kProjektWave},
        {dir_ + "tape.RAP", "tape.RAP", kProjektWave},
        {dir_ + "arr.VIP", "arr.VIP", kProjektVip},
        {dir_ + "list.vip", "list.vip", kProjektVip},  // a play list
        {dir_ + "old.vip", "old.vip", kProjektVip},    // an older VIP
        {dir_ + "arr.edl", "arr.VIP", kProjektVip},    // an EDL builds a VIP
        {dir_ + "last.KOR", "song.HDP", kProjektWave}, // a session reopens its files
        {dir_ + "notes.txt", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CloseAll();
        ASSERT_TRUE(Projects().empty());
        app_->AddToRecentFileList(c.file.c_str());
        const std::string listed = GetRecentFileList()->Path(0);
        std::string said;
        if (!c.opens) AnswerNextBox(&said, IDOK);
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdFirstRecentFile));
        Pump();
        if (!c.opens) {
            EXPECT_EQ(said, c.file + "\n\nWrong file format!");
            EXPECT_NE(GetRecentFileList()->Path(0), listed) << "a file that does not open leaves the list";
            continue;
        }
        ProjektInfo* pi = Named(c.opens);
        ASSERT_NE(pi, nullptr) << c.opens;
        EXPECT_EQ(pi->pi_Kind, c.kind);
        EXPECT_NE(pi->pi_Window, nullptr) << "in a window of its own";
        EXPECT_EQ(GetRecentFileList()->Path(0).empty(), false);
    }
    ProjektInfo* edl = nullptr;
    CloseAll();
    app_->AddToRecentFileList((dir_ + "arr.edl").c_str());
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdFirstRecentFile));
    for (ProjektInfo* pi : Projects())
        if (pi->pi_Kind == kProjektVip) edl = pi;
    ASSERT_NE(edl, nullptr);
    SampleInfo* lead = FirstTrack(edl);
    ASSERT_NE(lead, nullptr);
    EXPECT_STREQ(lead->si_Name, "Lead");
    EXPECT_EQ(lead->si_Objects, 1) << "the EDL's source was opened for its object";
}

TEST_F(ProgramFileTest, CommandLinePathsAreFilesAndSwitchesAreWholeArguments) {
    std::filesystem::create_directories(dir_ + "Live/e");
    const std::string take = dir_ + "Live/e/take.wav";
    std::filesystem::copy_file(wav_, take);
    kortest::WriteBytes(dir_ + "Live/old.vip", OldVipFile());
    plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "0");  // the start dialog may show
    bool dialog = false;
    ui::test::OnNextModalDialog([&dialog](HWND dlg) {
        dialog = true;
        Press(ui::GetDlgItem(dlg, IDOK));
    });
    Start({take, "-e", dir_ + "Live/old.vip"});
    EXPECT_FALSE(dialog) << "no whole \"/L\" or \"-L\"";
    EXPECT_TRUE(app_->m_FileOpenedFromCommandLine);
    EXPECT_NE(Named("take.HDP"), nullptr);
    EXPECT_NE(Named("old.vip"), nullptr);
    EXPECT_EQ(GetRecentFileList()->Path(0), dir_ + "Live/old.vip") << "a loaded VIP enters the recent files";
    app_->ExitInstance();

    dialog = false;
    ui::test::OnNextModalDialog([&dialog](HWND dlg) {
        dialog = true;
        Press(ui::GetDlgItem(dlg, IDOK));
    });
    Start({"/L", take});
    EXPECT_TRUE(dialog);
    EXPECT_NE(Named("take.HDP"), nullptr) << "an existing file is opened with the switch too";
    app_->ExitInstance();

    // A file that is not there says so; the program goes on.
    std::string said;
    AnswerNextBox(&said, IDOK);
    Start({dir_ + "Live/gone.wav"});
    EXPECT_EQ(said, "The file:\n" + dir_ + "Live/gone.wav\ndoesn't exist.");
    EXPECT_FALSE(app_->m_FileOpenedFromCommandLine);
}

TEST_F(ProgramFileTest, FileMenuToolBarStartDialogAndDropsOpenFiles) {
    Start();
    ProjektInfo* made = NewProject("arr.VIP", kProjektVip, 1, 2);
    ASSERT_EQ(SaveProject(made, 0, 0), 1);
    ProjektInfo* ram = NewProject("tape.RAP", kProjektWave, kSfRam | kSfMono, 1);
    ASSERT_EQ(SaveProject(ram, 0, 0), 1);
    app_->ExitInstance();
    apptest::WriteAll(dir_ + "set.m3u", "#EXTM3U\n#EXTINF:1,Song\nsong.wav\n");

    // The start dialog's "Load multi track project": the VIP dialog, a path typed.
    plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "0");
    const std::string vipPath = dir_ + "arr.VIP";
    ui::test::OnNextModalDialog([vipPath](HWND dlg) {
        TypeIntoNextDialog(vipPath);
        Press(ui::GetDlgItem(dlg, kTipLoadVip));
    });
    Start();
    Pump();
    ASSERT_NE(Named("arr.VIP"), nullptr);
    EXPECT_EQ(Named("arr.VIP")->pi_Kind, kProjektVip);
    app_->ExitInstance();

    // Its recent list: the entry selected and Enter pressed.
    plat::IniWriteString(ini_.c_str(), "Recent File List", "File1", (dir_ + "tape.RAP").c_str());
    ui::test::OnNextModalDialog([](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, kTipRecentList);
        EXPECT_TRUE(ui::test::SelectItem(list, 0));
        ui::SetFocus(list);
        ui::test::SendKey(list, VK_RETURN, true, 0, "\r");
        if (ui::IsWindowVisible(dlg)) Press(ui::GetDlgItem(dlg, IDOK));
    });
    Start();
    Pump();
    EXPECT_NE(Named("tape.RAP"), nullptr);
    app_->ExitInstance();
    plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "1");

    Start();
    // File menu: HD wave, RAM wave and virtual project, each a path typed into its dialog.
    struct Case {
        UINT command;
        std::string typed;
        const char* opens;
    } cases[] = {
        {kCmdOpenRamWave, dir_ + "tape.RAP", "tape.RAP"},
        {kCmdOpenHdWave, dir_ + "song.HDP", "song.HDP"},
        {kCmdOpenVirtual, dir_ + "arr.VIP", "arr.VIP"},
        {kCmdImportAudio, wav_, nullptr},  // asks RAM or hard disk: RAM
    };
    // The HD project of the WAVE file is made by its first opening.
    ASSERT_NE(OpenFileByPath(wav_.c_str(), 1, 1, nullptr, nullptr, 1), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CloseAll();
        std::string asked;
        const std::string typed = c.typed;
        ui::test::OnNextModalDialog([&asked, typed, import = !c.opens](HWND) {
            if (import) AnswerNextBox(&asked, 1);
            uitest::TypeKeys(ui::GetFocus(), typed, true);
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), c.command));
        Pump();
        if (c.opens) {
            EXPECT_NE(Named(c.opens), nullptr) << c.opens;
        } else {
            EXPECT_EQ(asked, "Which Project Type?");
            ASSERT_EQ(Projects().size(), 1u);
            EXPECT_EQ(Projects()[0]->pi_Length, 24000);
        }
    }

    // The tool bar's wave button: the media dialog; a play list gives its files.
    CloseAll();
    TypeIntoNextDialog(dir_ + "set.m3u");
    ASSERT_TRUE(ui::test::ClickToolBarButton(GetKorMainFrame()->ToolBar(0)->Handle(), kCmdImportWave));
    Pump();
    EXPECT_NE(Named("song.HDP"), nullptr) << "the play list's entry, found beside it";
    // An entry that is not there says so and ends the list (lines may end in CR LF).
    CloseAll();
    apptest::WriteAll(dir_ + "gone.m3u", "gone.wav\r\nsong.wav\r\n");
    std::string said;
    ui::test::OnNextModalDialog([&said, this](HWND) {
        AnswerNextBox(&said, IDOK);
        uitest::TypeKeys(ui::GetFocus(), dir_ + "gone.m3u", true);
    });
    ASSERT_TRUE(ui::test::ClickToolBarButton(GetKorMainFrame()->ToolBar(0)->Handle(), kCmdImportWave));
    Pump();
    EXPECT_EQ(said, "The file:\n" + dir_ + "gone.wav\ndoesn't exist.");
    EXPECT_TRUE(Projects().empty());

    // Dropped on the main frame: an older VIP and a session, each opened by its kind.
    CloseAll();
    kortest::WriteBytes(dir_ + "old.vip", OldVipFile());
    apptest::WriteAll(dir_ + "last.KOR", "MainWindow 0 0 0 0 10 900 10 700 0 1\n\"" + dir_ +
                                             "tape.RAP\" 0 0 0 0 20 400 20 300 0 1\n[End]\n");
    ASSERT_TRUE(ui::test::DropFiles(Frame(), {dir_ + "old.vip", dir_ + "last.KOR"}, 200, 200));
    Pump();
    EXPECT_NE(Named("old.vip"), nullptr);
    EXPECT_NE(Named("tape.RAP"), nullptr);
}

// Import Audio into the open virtual project: the type question offers its two kinds, and the
// file's samples land in a RAM project that the virtual project plays as an object.
TEST_F(ProgramFileTest, ImportAudioPutsTheFileIntoTheOpenVirtualProject) {
    Start();
    const std::string tone = dir_ + "tone.wav";
    ASSERT_EQ(0, std::system(("sox -n -r 44100 -c 1 -b 16 " + tone + " synth 0.25 sine 440").c_str()));
    ProjektInfo* vip = NewProject("arr.VIP", kProjektVip, 1, 2);
    ASSERT_NE(vip, nullptr);
    std::string asked, wave, ram;
    ui::test::OnNextModalDialog([&](HWND) {
        ui::test::OnNextModalDialog([&](HWND box) {
            asked = Text(box, controls::kReqTextId);
            wave = Text(box, IDOK);
            ram = Text(box, IDCANCEL);
            ui::test::ClickControl(ui::GetDlgItem(box, IDCANCEL));
        });
        uitest::TypeKeys(ui::GetFocus(), tone, true);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdImportAudio));
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    EXPECT_EQ(asked, "Which Project Type?");
    EXPECT_EQ(wave, "Wave Project");
    EXPECT_EQ(ram, "RAM Project");
    SampleInfo* track = FirstTrack(vip);
    ASSERT_NE(track, nullptr);
    ListNode* node = ListFirst(&track->si_PlayList);
    ASSERT_NE(node, nullptr) << "the file is no object of the virtual project";
    const PlayListEntry* object = FromNode<PlayListEntry>(node);
    ProjektInfo* source = object->ple_PI;
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->pi_Name, "tone.RAP");
    EXPECT_EQ(source->pi_Length, 11025);
    EXPECT_EQ(object->ple_EndZeit - object->ple_StartZeit, 11025);
    const std::string file = apptest::ReadAll(tone);
    const std::string pcm = file.substr(file.find("data") + 8);
    ASSERT_EQ(pcm.size(), 11025u * 2);
    // A RAM project holds its samples in its blocks.
    std::string held;
    for (ListNode* b = ListFirst(&FirstTrack(source)->si_BlockList); b; b = ListNext(b)) {
        const BlockEntry* block = FromNode<BlockEntry>(b);
        if (block->be_Memory) held.append(reinterpret_cast<const char*>(block->be_Memory), size_t(block->be_Bytes));
    }
    held.resize(std::min(held.size(), pcm.size()));
    EXPECT_TRUE(held == pcm) << "the project holds the file's samples";
    EXPECT_FALSE(plat::FileExists((dir_ + "tone_1.wav").c_str())) << "no copy of the file";
}

}  // namespace

// ---- effect chains -----------------------------------------------------------------------

namespace {
// A volume effect of both sides at `db`, as the AFXE list a file holds.
fxlists::Bytes VolumeEffect(float db) {
    using namespace fxfile;
    return Afxe(0x0A000001, kEffectTypeVolume, 0, 3,
                Cat({Afxp(0, "vol left dB", -50, 12, 0, db), Afxp(1, "vol right dB", -50, 12, 0, db)}), 2);
}
CAudioEffChain* FirstChain(void** chains) {
    return chains ? static_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(chains[0])) : nullptr;
}

TEST_F(ProgramFileTest, EffectChainsOfAVipFromTheCommandLineAreSavedAsReadAndOneChangeRewritesOneList) {
    // The file: a VIP whose master, track and object carry effect lists, each with a volume
    // effect and one of a type no class makes.
    Start({wav_});
    ProjektInfo* source = Named("song.HDP");
    ASSERT_NE(source, nullptr);
    ProjektInfo* made = NewProject("fx.VIP", kProjektVip, 1, 1);
    ASSERT_NE(made, nullptr);
    // The kept list below stands in for the master chain the new VIP's mixer gave it.
    FreeMasterEffectChains(made);
    SampleInfo* mt = FirstTrack(made);
    PlayListEntry* mo = viptest::AddObject(mt, 100, 4100, 0, source);
    ASSERT_NE(mo, nullptr);
    fxlists::Keep(&made->pi_RawChunks, kRpMasterChains, "LIST", fxlists::EffectList(VolumeEffect(-6), 901), "AUFX");
    fxlists::Keep(&mt->si_RawChunks, kRpTrackChains, "LIST", fxlists::EffectList(VolumeEffect(-3), 902), "AUFX");
    fxlists::Keep(&mo->ple_RawChunks, kRpObjectChunks, "LIST", fxlists::EffectList(VolumeEffect(2), 903), "AUFX");
    ASSERT_EQ(SaveProject(made, 0, 0), 1);
    app_->ExitInstance();
    const std::string path = dir_ + "fx.VIP";
    const std::vector<fxlists::Seen> first = fxlists::CollectFile(path, {"AUFX"});
    ASSERT_EQ(first.size(), 3u);

    auto open = [&](float trackDb) -> ProjektInfo* {
        Start({path});
        ProjektInfo* vip = Named("fx.VIP");
        EXPECT_NE(vip, nullptr);
        if (!vip) return nullptr;
        SampleInfo* t = FirstTrack(vip);
        PlayListEntry* o = viptest::ObjectOf(t, 0);
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        EXPECT_EQ(vip->pi_Master.ms_ChainCount, 1);
        EXPECT_EQ(t->si_Rt.tr_ChainCount, 1);
        EXPECT_EQ(o->ple_EffectCount, 1);
        const struct {
            CAudioEffChain* chain;
            float db;
            int32_t unknown;
        } rows[] = {{FirstChain(vip->pi_Master.ms_Chains), -6, 901},
                    {FirstChain(t->si_Rt.tr_Chains), trackDb, 902},
                    {FirstChain(o->ple_Effects), 2, 903}};
        for (const auto& r : rows) {
            EXPECT_NE(r.chain, nullptr);
            if (!r.chain || r.chain->GetEffectCount() != 2) {
                ADD_FAILURE() << "two effects in each chain";
                return nullptr;
            }
            EXPECT_EQ(r.chain->GetEffectAt(0)->GetTypeId(), kEffectTypeVolume);
            EXPECT_FLOAT_EQ(r.chain->GetEffectAt(0)->GetParameterValue(0), r.db);
            EXPECT_EQ(r.chain->GetEffectAt(1)->GetTypeId(), r.unknown) << "kept whole in its place";
        }
        return vip;
    };
    auto save = [&](ProjektInfo* vip) {
        for (ui::Document* d : GetProjectTemplate()->GetDocuments())
            if (static_cast<CKor4Doc*>(d)->m_Projekt == vip) {
                vip->pi_EditCount = 1;
                EXPECT_TRUE(d->OnCmdMsg(kCmdSaveProject, 0, nullptr));
                EXPECT_EQ(vip->pi_EditCount, 0) << "saved";
            }
    };

    ProjektInfo* vip = open(-3);
    ASSERT_NE(vip, nullptr);
    save(vip);
    EXPECT_EQ(fxlists::CollectFile(path, {"AUFX"}), first) << "written back as read";

    // One parameter of the track's volume: only its list is written anew.
    FirstChain(FirstTrack(vip)->si_Rt.tr_Chains)->GetEffectAt(0)->SetParameterValue(0, -12.0f, true, false);
    save(vip);
    const std::vector<fxlists::Seen> changed = fxlists::CollectFile(path, {"AUFX"});
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0], first[0]);
    EXPECT_NE(changed[1], first[1]);
    EXPECT_EQ(changed[2], first[2]);
    app_->ExitInstance();
    ASSERT_NE(open(-12), nullptr);
}

// A VIP opened from the command line has its master chain's placeholders switched on,
// whatever the file kept of their switches.
TEST_F(ProgramFileTest, MasterPlaceholdersOfAVipFromTheCommandLineAreSwitchedOn) {
    Start({wav_});
    ProjektInfo* made = NewProject("master.VIP", kProjektVip, 1, 1);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(CreateMasterEffectChain(made), 1);
    CAudioEffChain* chain = FirstChain(made->pi_Master.ms_Chains);
    ASSERT_NE(chain, nullptr);
    chain->FindFirstEffect(kEffectTypeMasterEQ, 0)->SetEnabled(false, true, false);
    chain->FindFirstEffect(kEffectTypeMasterPluginsPost, 0)->SetPaused(true, true, false);
    ASSERT_EQ(SaveProject(made, 0, 0), 1);
    app_->ExitInstance();

    Start({dir_ + "master.VIP"});
    ProjektInfo* vip = Named("master.VIP");
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(vip->pi_Master.ms_ChainCount, 1);
    CAudioEffChain* back = FirstChain(vip->pi_Master.ms_Chains);
    ASSERT_NE(back, nullptr);
    int32_t placeholders = 0;
    for (int32_t i = 0; i < back->GetEffectCount(); ++i) {
        CAudioEffect* e = back->GetEffectAt(i);
        if (!IsMasterPlaceholderType(e->GetTypeId())) continue;
        ++placeholders;
        EXPECT_TRUE(e->IsEnabled()) << e->GetName();
        EXPECT_FALSE(e->IsPaused()) << e->GetName();
    }
    EXPECT_EQ(placeholders, 5);
}

// A VIP from the command line plays its tracks' dynamics as the file set them: the working
// values follow the stored law, not the defaults the tracks were made with.
TEST_F(ProgramFileTest, TrackDynamicsOfAVipFromTheCommandLineTakeTheStoredLaw) {
    Start({wav_});
    ProjektInfo* made = NewProject("dyn.VIP", kProjektVip, 1, 1);
    ASSERT_NE(made, nullptr);
    DynamicsRecord& d = FirstTrack(made)->si_Rt.tr_Dynamics;
    d.ratio = 4.0f, d.thresholdDb = -20.0f, d.attackMs = 5.0f, d.type = 2;
    ASSERT_EQ(SaveProject(made, 0, 0), 1);
    app_->ExitInstance();

    Start({dir_ + "dyn.VIP"});
    ProjektInfo* vip = Named("dyn.VIP");
    ASSERT_NE(vip, nullptr);
    const DynamicsRecord& back = FirstTrack(vip)->si_Rt.tr_Dynamics;
    ASSERT_EQ(back.ratio, 4.0f);
    const float full = (PlaySettings.Flags & kFlagsSixteenBitEngine) ? 32767.0f : 1.0f;
    EXPECT_FLOAT_EQ(back.threshold, 0.1f * full);
    EXPECT_FLOAT_EQ(back.lowGain, 0.25f);                   // the expander's gain below the knee
    EXPECT_FLOAT_EQ(back.attackSamples, 2.0f * 44100 * 0.005f);
}

}  // namespace
