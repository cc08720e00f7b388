// Standard MIDI Files in the running program: a file made by python3-mido opens on the command
// line as a MIDI project whose events lie at mido's times, Save As writes a file that mido reads
// back with every message at its stored time, a file made by csvmidi comes back from Save As (and
// from a note drawn in the MIDI editor) with every event at its tick as midicsv reads it, and a
// damaged file is refused with a message and leaves no window. Into a virtual project, through the "Import MIDI File" dialog (dropped on a
// track or chosen with File > Midi...), a file becomes one object or one per track or channel
// at the place chosen, heard on the tracks' outputs at their times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "ProgramVipFixture.h"
#include "SteppedProgramFixture.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "dialogs/MidiImportDialog.h"
#include "mixer/console/TransportActions.h"
#include "mixer/console/TransportConsole.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/Png.h"
#include "app/settings/ProgramSettings.h"
#include "support/TestPaths.h"
#include "media/ImportList.h"
#include "view/HeaderLabels.h"
#include "view/OpenFiles.h"
#include "view/ZoomScroll.h"
#include "app/doc/ProjectWindows.h"
#include "app/frame/MainFrame.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "core/services/WindowsService.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "midi/MidiProject.h"
#include "midi/Smf.h"
#include "midi/editor/MidiDialog.h"
#include "midi/editor/MidiEditWindow.h"
#include "midi/editor/MidiEditor.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TypeKeys.h"
#include "support/Shell.h"

#ifndef KOR_SMF_MIDO
#define KOR_SMF_MIDO ""
#endif

namespace {

const std::string kMido = std::string("/usr/bin/python3 ") + KOR_SMF_MIDO;

// mido's reading: messages (tempo changes among them) with their times, in file order.
std::multimap<std::string, double> MidoMessages(const std::string& path) {
    std::multimap<std::string, double> out;
    std::istringstream in(kortest::Out(kMido + " dump '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        const std::string what = line.substr(sp + 1);
        if (what.rfind("meta", 0) == 0 && what.rfind("meta set_tempo", 0) != 0) continue;
        out.emplace(what, std::stod(line.substr(0, sp)));
    }
    return out;
}

// The project's events as mido prints them (single-block SysEx messages only, as in the file).
std::multimap<std::string, double> ProjectMessages(const MidiProjectData* d) {
    std::multimap<std::string, double> out;
    for (int32_t i = 0; i < MidiEventCount(d); ++i) {
        const MidiJobEvent& e = d->mpd_Events[i];
        const uint32_t m = e.mje_Message;
        const uint8_t status = uint8_t(m);
        std::string what;
        char hex[8];
        if (status == 0) {
            what = "meta set_tempo " + std::to_string((m >> 8 & 0xFF) << 16 | (m >> 16 & 0xFF) << 8 | m >> 24);
        } else {
            for (int k = 0; k <= SmfDataBytes(status); ++k) {
                std::snprintf(hex, sizeof hex, "%02X", (m >> (8 * k)) & 0xFF);
                what += hex;
            }
        }
        out.emplace(what, double(MidiEventMs(e)));
    }
    return out;
}

class ProgramMidiFileTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (!kortest::Sh("/usr/bin/python3 -c 'import mido'")) GTEST_SKIP() << "python3-mido is not installed";
        UseVirtualDevice();
    }
    static void Pump() {
        for (int i = 0; i < 6; ++i) ui::PumpPendingMessages();
    }
    // MIDI Editor on the project (snapping), draw mode from the menu; a click on the third beat
    // of the top row but one draws a note of one grid step there, and Enter closes the editor,
    // asking, and keeps it. Gives the drawn note and what was asked.
    static void DrawANoteOnTheThirdBeatAndKeepIt(const ProjektInfo* pi, int32_t* note, std::vector<std::string>* asked) {
        Settings.MidiEditorFlags = int32_t(kMidiEdSnap);
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33599));
        Pump();
        auto* dialog = static_cast<CMidiDialog*>(midied::MidiEditorWindow());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(midied::GetMidiEditorObject(), nullptr);
        CMidiEditControl* edit = dialog->EditWindow();
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(dialog->Handle(), kMeCmdDrawMode));
        *note = edit->Grid().RowToNote(1);
        const int x = edit->Grid().TimeToX(2 * pi->pi_TicksPerBeat + 3), y = edit->NoteArea().top + kMeRowHeight + 4;
        ui::test::SendMouse(edit->Handle(), ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(edit->Handle(), ui::test::kLeftUp, x, y, 0);
        Pump();
        apptest::RecordingUser user;
        UserServices* previous = GetUserServices();
        InstallUserServices(&user);
        ui::test::SendKey(edit->Handle(), VK_RETURN, true);
        ui::test::SendKey(edit->Handle(), VK_RETURN, false);
        Pump();
        InstallUserServices(previous);
        Settings.MidiEditorFlags = 0;
        *asked = user.texts;
        EXPECT_FALSE(midied::IsMidiEditorOpen());
    }
};

TEST_F(ProgramMidiFileTest, AMidoFileOpensAsAMidiProjectAndSavesAsAFileMidoReads) {
    ASSERT_TRUE(kortest::Sh(kMido + " make '" + dir_ + "'"));
    const std::string path = dir_ + "format1.mid";
    CKor4Doc* doc = OpenOnCommandLine(path);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Format & 0xF, uint32_t(kSdkMidi));
    const MidiProjectData* d = FindProjectMidiData(pi);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mpd_FileTracks, 4);
    EXPECT_EQ(d->mpd_Notes, 900);
    EXPECT_EQ(pi->pi_TicksPerBeat, 96);

    // Stored milliseconds are mido's, truncated.
    const auto mido = MidoMessages(path);
    const auto ours = ProjectMessages(d);
    ASSERT_EQ(ours.size(), mido.size());
    for (auto a = mido.cbegin(), b = ours.cbegin(); a != mido.cend(); ++a, ++b) {
        ASSERT_EQ(b->first, a->first);
        ASSERT_EQ(b->second, std::floor(a->second + 1e-6)) << a->first;
    }

    // Save As through the file dialog: mido reads the copy with every message within one tick
    // (at most 1 ms at the fixture's tempi) of its stored time.
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "copy.mid", true));
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdSaveProjectAs));
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    const std::string copy = dir_ + "copy.MID";
    ASSERT_TRUE(std::filesystem::exists(copy));
    auto back = MidoMessages(copy);
    // The export's own tempo event at its start.
    const auto first = back.find("meta set_tempo " + std::to_string(int(std::lround(60e6 / d->mpd_Bpm))));
    ASSERT_NE(first, back.end());
    ASSERT_EQ(first->second, 0.0);
    back.erase(first);
    ASSERT_EQ(back.size(), ours.size());
    auto b = ours.begin();
    for (auto a = back.cbegin(); a != back.cend(); ++a, ++b) {
        ASSERT_EQ(a->first, b->first);
        EXPECT_GE(a->second, b->second - 1e-6) << a->first;
        EXPECT_LT(a->second, b->second + 1.0) << a->first;
    }
    EXPECT_STREQ(pi->pi_Name, "copy.MID");
}

TEST_F(ProgramMidiFileTest, ExportMidiFileWritesACopyMidoReadsAndKeepsTheProjectsName) {
    ASSERT_TRUE(kortest::Sh(kMido + " make '" + dir_ + "'"));
    const std::string path = dir_ + "place.mid";
    CKor4Doc* doc = OpenOnCommandLine(path);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "out.mid", true));
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33530));
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    const std::string copy = dir_ + "out.MID";
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_STREQ(pi->pi_Name, "place.mid");
    // The note events at their stored times (120 BPM, so every millisecond is a whole tick).
    std::multimap<std::string, double> notes;
    for (const auto& [what, ms] : MidoMessages(copy))
        if (what.rfind("meta", 0) != 0) notes.emplace(what, ms);
    const std::multimap<std::string, double> want = {{"903C64", 0},    {"803C00", 125},  {"934050", 500},
                                                     {"834000", 625},  {"903E5A", 1000}, {"803E00", 1125}};
    EXPECT_EQ(notes, want);

    // The same name again: the question comes first; Cancel leaves the file, Overwrite writes it.
    struct Answering : apptest::RecordingUser {
        int32_t answer = 2;
        int32_t TwoChoices(const char* text, int32_t, int32_t) override {
            texts.emplace_back(text ? text : "");
            return answer;
        }
    } user;
    UserServices* previous = GetUserServices();
    InstallUserServices(&user);
    {
        std::ofstream f(copy, std::ios::binary | std::ios::trunc);
        f << "kept";
    }
    for (int32_t answer : {2, 1}) {
        user.answer = answer;
        ui::test::OnNextModalDialog([](HWND dlg) {
            EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "out.mid", true));
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33530));
        ui::test::OnNextModalDialog(nullptr);
        Pump();
        if (answer == 2) {
            EXPECT_EQ(std::filesystem::file_size(copy), 4u) << "Cancel leaves the file";
        }
    }
    InstallUserServices(previous);
    const std::string asked = "The project\n" + copy + "\nalready exists!";
    EXPECT_EQ(user.texts, (std::vector<std::string>{asked, asked}));
    EXPECT_GT(std::filesystem::file_size(copy), 4u) << "overwritten at the second answer";
    std::multimap<std::string, double> again;
    for (const auto& [what, ms] : MidoMessages(copy))
        if (what.rfind("meta", 0) != 0) again.emplace(what, ms);
    EXPECT_EQ(again, want);
}

// midicsv's records of a file, in file order.
std::vector<std::string> MidicsvRecords(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(kortest::Out("midicsv '" + path + "'"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// A format-0 file made by csvmidi (running status on): controller 0 by running status (a zero
// byte where a status could stand) before tempo changes, dense notes with several on one tick,
// a pitch bend and a SysEx. Saved again, midicsv reads every event at the same tick with the
// same bytes; only the export's own tempo and text at the start are new.
TEST_F(ProgramMidiFileTest, SaveAsKeepsEveryEventsTickAndBytesAsMidicsvReadsThem) {
    if (!kortest::Sh("command -v midicsv >/dev/null && command -v csvmidi >/dev/null"))
        GTEST_SKIP() << "midicsv is not installed (scripts/setup-deps.sh)";
    std::ostringstream csv;
    csv << "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
        << "1, 0, Control_c, 0, 7, 100\n1, 0, Control_c, 0, 0, 0\n1, 0, Program_c, 0, 0\n"
        << "1, 0, Note_on_c, 0, 60, 100\n1, 480, Note_off_c, 0, 60, 0\n1, 960, Tempo, 400000\n";
    int64_t tick = 961;
    for (int i = 0; i < 240; ++i, tick += i % 2) {
        csv << "1, " << tick << ", Note_on_c, " << i % 2 << ", " << (i * 37) % 128 << ", " << (i % 3 ? 90 : 0) << "\n";
    }
    csv << "1, 1100, Tempo, 750000\n1, 1101, Pitch_bend_c, 1, 9000\n1, 1150, System_exclusive, 4, 65, 16, 66, 247\n";
    for (tick = 1200; tick <= 1300; tick += 7) csv << "1, " << tick << ", Note_on_c, 2, 64, " << tick % 100 << "\n";
    csv << "1, 1298, End_track\n0, 0, End_of_file\n";
    {
        std::ofstream f(dir_ + "song.csv", std::ios::binary);
        f << csv.str();
    }
    ASSERT_TRUE(kortest::Sh("csvmidi -z '" + dir_ + "song.csv' '" + dir_ + "song.mid'"));
    const std::vector<std::string> original = MidicsvRecords(dir_ + "song.mid");
    ASSERT_EQ(original.size(), 269u);

    CKor4Doc* doc = OpenOnCommandLine(dir_ + "song.mid");
    ASSERT_NE(doc, nullptr);
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "copy.mid", true));
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdSaveProjectAs));
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    std::vector<std::string> saved = MidicsvRecords(dir_ + "copy.MID");
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(saved[2], "1, 0, Tempo, 500000");
    EXPECT_EQ(saved[3], "1, 0, Sequencer_specific, 8, 75, 111, 114, 97, 118, 97, 110, 116");
    saved.erase(saved.begin() + 2, saved.begin() + 4);
    EXPECT_EQ(saved, original);
}

// 960 ticks a quarter at 120 BPM: a note on at tick 1921 and its off at 2161 lie half a tick
// into the milliseconds 1000 and 1125. A note drawn in the MIDI editor on beat 2 (1000 ms, one
// grid step long) shares those milliseconds; exported, midicsv reads the file's events at their
// ticks and the drawn note beside them, nothing left out.
TEST_F(ProgramMidiFileTest, ANoteDrawnOnAFilesMillisecondIsExportedBesideItsEvents) {
    if (!kortest::Sh("command -v midicsv >/dev/null && command -v csvmidi >/dev/null"))
        GTEST_SKIP() << "midicsv is not installed (scripts/setup-deps.sh)";
    {
        std::ofstream f(dir_ + "half.csv", std::ios::binary);
        f << "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 1921, Note_on_c, 0, 60, 100\n"
             "1, 2161, Note_off_c, 0, 60, 0\n1, 2161, End_track\n0, 0, End_of_file\n";
    }
    ASSERT_TRUE(kortest::Sh("csvmidi -z '" + dir_ + "half.csv' '" + dir_ + "half.mid'"));
    CKor4Doc* doc = OpenOnCommandLine(dir_ + "half.mid");
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    ASSERT_EQ(pi->pi_TicksPerBeat, 960);
    int32_t note = 0;
    std::vector<std::string> asked;
    ASSERT_NO_FATAL_FAILURE(DrawANoteOnTheThirdBeatAndKeepIt(pi, &note, &asked));
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "drawn.mid", true));
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33530));
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    // The drawn note's own first ticks (1920, 2160) lie before the file's: it goes on theirs.
    const std::string n = std::to_string(note);
    const std::vector<std::string> want = {
        "0, 0, Header, 0, 1, 960", "1, 0, Start_track", "1, 0, Tempo, 500000",
        "1, 0, Sequencer_specific, 8, 75, 111, 114, 97, 118, 97, 110, 116", "1, 0, Tempo, 500000",
        "1, 1921, Note_on_c, 0, 60, 100", "1, 1921, Note_on_c, 0, " + n + ", 64", "1, 2161, Note_off_c, 0, 60, 0",
        "1, 2161, Note_off_c, 0, " + n + ", 64", "1, 2161, End_track", "0, 0, End_of_file"};
    EXPECT_EQ(MidicsvRecords(dir_ + "drawn.MID"), want);
}

// Opening and exporting a file of 1800 events show a display of 20 steps with their texts, in
// order, and pump no messages meanwhile (no drop or command can come into the middle).
TEST_F(ProgramMidiFileTest, ImportAndExportShowTwentyStepsAndLetNothingIn) {
    ASSERT_TRUE(kortest::Sh(kMido + " make '" + dir_ + "'"));
    struct Watching : apptest::RecordingUser {
        std::vector<std::string> bars;
        int32_t pumps = 0, open = 0;
        void StartProgressBar(void*, int64_t start, int64_t end, int32_t textId, uint32_t) override {
            bars.push_back(std::to_string(textId) + " " + std::to_string(start) + ".." + std::to_string(end) + ":");
            open = 1;
        }
        void StepProgressBar(void*, int64_t position) override {
            if (open) bars.back() += " " + std::to_string(position);
        }
        void EndProgressBar() override { open = 0; }
        void PumpMessages() override { pumps += open; }
        void PumpProgressMessages() override { pumps += open; }
    } user;
    UserServices* previous = GetUserServices();
    InstallUserServices(&user);
    CKor4Doc* doc = OpenOnCommandLine(dir_ + "format1.mid");
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "steps.mid", true));
    });
    const bool chosen = doc && ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33530);
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    InstallUserServices(previous);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(std::filesystem::exists(dir_ + "steps.MID"));
    std::string steps;
    for (int32_t i = 1; i <= 20; ++i) steps += " " + std::to_string(i);
    const std::vector<std::string> want = {"21277 0..20:" + steps, "21278 0..20:" + steps};
    EXPECT_EQ(user.bars, want);
    EXPECT_EQ(user.pumps, 0);
    EXPECT_EQ(user.open, 0);
}

TEST_F(ProgramMidiFileTest, MidiEditorOnTheProjectDrawsANoteThatTheExportedFileHolds) {
    ASSERT_TRUE(kortest::Sh(kMido + " make '" + dir_ + "'"));
    CKor4Doc* doc = OpenOnCommandLine(dir_ + "place.mid");
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    ASSERT_EQ(pi->pi_Tempo, 120.0);
    int32_t note = 0;
    std::vector<std::string> asked;
    ASSERT_NO_FATAL_FAILURE(DrawANoteOnTheThirdBeatAndKeepIt(pi, &note, &asked));
    EXPECT_EQ(asked, std::vector<std::string>{"You have changed midi data.\nDo you want to keep changes ?"});
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "drawn.mid", true));
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33530));
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    std::multimap<std::string, double> notes;
    for (const auto& [what, ms] : MidoMessages(dir_ + "drawn.MID"))
        if (what.rfind("meta", 0) != 0) notes.emplace(what, ms);
    char on[8], off[8];
    std::snprintf(on, sizeof on, "90%02X40", note);
    std::snprintf(off, sizeof off, "80%02X40", note);
    const std::multimap<std::string, double> want = {{"903C64", 0},    {"803C00", 125},  {"934050", 500},
                                                     {"834000", 625},  {"903E5A", 1000}, {"803E00", 1125},
                                                     {on, 1000},       {off, 1125}};
    EXPECT_EQ(notes, want);
}

TEST_F(ProgramMidiFileTest, ADamagedFileIsRefusedWithAMessageAndNoWindow) {
    // A header whose division is 0 has no time base.
    const std::string path = dir_ + "bad.mid";
    apptest::WriteAll(path, std::string("MThd\0\0\0\6\0\0\0\1\0\0MTrk\0\0\0\4\0\xFF\x2F\0", 26));
    std::string said;
    ui::test::OnNextModalDialog([&](HWND box) {
        said = dlgtest::Text(box, controls::kBoxTextId);
        ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
    });
    app_->m_Args = {path};
    ASSERT_TRUE(app_->InitInstance());
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(said, "The file\n" + path + "\ncannot be read as a Standard MIDI File.");
    EXPECT_TRUE(GetProjectTemplate()->GetDocuments().empty());
}


// How the file reaches the VIP and which button the import dialog gets.
struct MidiPlaceCase {
    const char* name;
    const char* file;
    bool drop;          // dropped on track 2 at 1 s, else File > Midi... at the cursor (0.5 s, track 1)
    int32_t button;     // IDOK: one object; kMiEachId: one per track or channel
    const char* format; // the dialog's "MIDI File Format:"
    const char* eachCaption;
    std::vector<std::pair<int16_t, int16_t>> objects;  // per object: channel mask, source track
};

constexpr int32_t kPlaceRate = 44100;

class ProgramMidiPlaceTest : public apptest::SteppedProgramFixture,
                             public ::testing::WithParamInterface<MidiPlaceCase> {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        if (!kortest::Sh("/usr/bin/python3 -c 'import mido'")) GTEST_SKIP() << "python3-mido is not installed";
        media_ = dir_ + "media/";
        std::filesystem::create_directories(media_);
        ASSERT_TRUE(kortest::Sh(kMido + " make '" + media_ + "'"));
        const char* outputs[] = {"Virtual B", "Virtual A"};
        plat::midi::VirtualSetPorts(outputs, 2);
        plat::midi::SetSteppedClock(true);
        ini("Special", "MidiDisable", "0");
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(kPlaceRate, [](int) { return int16_t(0); },
                                                         [](int) { return int16_t(0); }));
        wave_ = StartOnWave();
        ASSERT_NE(wave_, nullptr);
        mixer::ResetTransportState();
        vip_ = NewVip(2, 4 * kPlaceRate, 2);
        ASSERT_NE(vip_, nullptr);
        vip_->pi_Tempo = 100.0f;
        view_ = apptest::ViewOf(DocOf(vip_));
        ASSERT_NE(view_, nullptr);
        SetVisibleRange(vip_, 0, 4 * kPlaceRate);
        Pump();
    }
    void TearDown() override {
        mixer::TransportStop(nullptr);
        Settings.Flags5 = 0;
        SteppedProgramFixture::TearDown();
        mixer::ResetTransportState();
    }
    static void Pump() {
        for (int i = 0; i < 6; ++i) ui::PumpPendingMessages();
    }
    // The file into the VIP the case's way; dialog answers the import dialog.
    void Bring(const std::string& path, bool drop, std::function<void(HWND)> dialog) {
        if (drop) {
            ui::test::OnNextModalDialog(dialog);
            PaneView* pv = &TrackAt(vip_, 1)->si_Panes[0];
            ASSERT_TRUE(ui::test::DropFiles(view_->Handle(), {path}, SamplePosToPixel(pv, kPlaceRate),
                                            pv->pv_Top + pv->pv_Height / 4));
        } else {
            SetCurrentTrack(vip_, 0, -1, 1);
            vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = kPlaceRate / 2;
            Settings.Flags5 = int32_t(kImportNoPreview);
            ui::test::OnNextModalDialog([&](HWND files) {
                dlgtest::TypeText(files, controls::kFileFolderId, media_);
                // "All Files (*.*)", the last type; the list holds ".." and the files by name.
                const HWND types = ui::GetDlgItem(files, controls::kFileTypeId);
                ASSERT_TRUE(ui::test::SelectItem(types, int(ui::SendMessage(types, CB_GETCOUNT, 0, 0)) - 1));
                std::vector<std::string> names;
                for (const auto& e : std::filesystem::directory_iterator(media_))
                    names.push_back(e.path().filename().string());
                std::sort(names.begin(), names.end());
                const std::string name = path.substr(path.rfind('/') + 1);
                const int index = 1 + int(std::find(names.begin(), names.end(), name) - names.begin());
                ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(files, controls::kFileListId), {index}));
                ui::test::OnNextModalDialog(dialog);
                ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
            });
            ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdImportMidi));
        }
        ui::test::OnNextModalDialog(nullptr);
        Pump();
    }
    int32_t ObjectCount() const {
        int32_t n = 0;
        for (ListNode* t = ListFirst(&vip_->pi_Tracks); t; t = ListNext(t)) n += int32_t(apptest::Spans(FromNode<SampleInfo>(t)).size());
        return n;
    }
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> Heard(int32_t port) {
        std::vector<plat::midi::VirtualMessage> got(256);
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> out;
        const int32_t n = plat::midi::VirtualTakeOutput(port, got.data(), int32_t(got.size()));
        for (int32_t i = 0; i < n; ++i)
            out.push_back({int64_t(got[size_t(i)].vm_StampNs - start_) / 1000,
                           {got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Bytes + got[size_t(i)].vm_Count}});
        return out;
    }
    std::string media_;
    CKor4Doc* wave_ = nullptr;
    ProjektInfo* vip_ = nullptr;
    CKor4View* view_ = nullptr;
    uint64_t start_ = 0;
};

TEST_P(ProgramMidiPlaceTest, TheFileBecomesTheChosenObjectsAtThePlace) {
    const MidiPlaceCase& c = GetParam();
    const std::string path = media_ + c.file;
    std::string caption, format, tracksUsed, notes, each;
    Bring(path, c.drop, [&](HWND dlg) {
        caption = dlgtest::Text(dlg, kMiFileGroupId);
        format = dlgtest::Text(dlg, kMiFormatId);
        tracksUsed = dlgtest::Text(dlg, kMiTracksId);
        notes = dlgtest::Text(dlg, kMiNotesId);
        each = dlgtest::Text(dlg, kMiEachId);
        std::filesystem::create_directories(kortest::ArtifactsDir());
        ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/midi_import_" + c.name + ".png").c_str(), dlg);
        ui::test::ClickControl(ui::GetDlgItem(dlg, c.button));
    });
    if (HasFatalFailure()) return;
    EXPECT_EQ(caption, c.file);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(notes, std::string(c.file) == "place.mid" ? "3" : "2");
    EXPECT_EQ(tracksUsed, std::string(c.file) == "place.mid" ? "2" : "1");
    EXPECT_EQ(each, c.eachCaption);

    // Two seconds of source (the last event lies in the second second), at 1 s on the drop's
    // track or at the cursor on the edit track; further objects on new tracks below it.
    const int32_t first = c.drop ? 1 : 0;
    const int32_t at = c.drop ? kPlaceRate : kPlaceRate / 2;
    ASSERT_EQ(ObjectCount(), int32_t(c.objects.size()));
    ASSERT_EQ(TrackCount(vip_), 2 + int32_t(c.objects.size()) - 1);
    ProjektInfo* song = nullptr;
    for (size_t i = 0; i < c.objects.size(); ++i) {
        SampleInfo* track = TrackAt(vip_, first + int32_t(i));
        ASSERT_EQ(apptest::Spans(track).size(), 1u) << i;
        const PlayListEntry* o = FromNode<PlayListEntry>(track->si_PlayList.lh_Head);
        EXPECT_NEAR(o->ple_StartZeit, at, c.drop ? 4 * kPlaceRate / std::max(track->si_Panes[0].pv_Width, 1) + 1 : 0) << i;
        EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, 2 * kPlaceRate) << i;
        EXPECT_EQ(o->ple_Short1, c.objects[i].first) << i;
        EXPECT_EQ(o->ple_Short2, c.objects[i].second) << i;
        if (c.objects.size() > 1) {
            const std::string base = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
            EXPECT_STREQ(o->ple_Name, (base + "(" + std::to_string(i + 1) + ")").c_str());
        }
        song = o->ple_PI;
        EXPECT_EQ((song->pi_Format & 0xF), uint32_t(kSdkMidi));
    }
    if (!(std::string(c.file) == "place.mid" && c.button == kMiEachId)) return;

    // Each track object plays its own file track on its VIP track's output, from the play start at 0.
    for (int32_t i = 0; i < 2; ++i) TrackAt(vip_, first + i)->si_MidiPlayDevice = 1;
    vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip_);
    ASSERT_EQ(PlaybackRunning, 1);
    for (int32_t b = 0; b < 75 && PlaybackRunning; ++b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
    }
    plat::midi::StepClock(1700000);
    const auto got = Heard(1);
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>> want = {
        {500, {0x90, 60, 100}}, {625, {0x80, 60, 0}}, {1000, {0x93, 64, 80}},
        {1125, {0x83, 64, 0}}, {1500, {0x90, 62, 90}}, {1625, {0x80, 62, 0}}};
    std::string all;
    for (const auto& g : got) all += std::to_string(g.first) + " ";
    ASSERT_EQ(got.size(), want.size()) << all;
    const int64_t offset = got[0].first - want[0].first * 1000;
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset, 2000) << "the first tick's time";
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].second, want[i].second) << i;
        EXPECT_NEAR(double(got[i].first - offset), double(want[i].first * 1000), 1.0) << i << ": " << all;
    }
}

std::vector<std::pair<int16_t, int16_t>> PerChannelObjects() {
    std::vector<std::pair<int16_t, int16_t>> v;
    for (int i = 0; i < 16; ++i) v.push_back({int16_t(1 << i), int16_t(-1)});
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramMidiPlaceTest,
    ::testing::Values(
        MidiPlaceCase{"DroppedAsOneObject", "place.mid", true, IDOK, "1", "Each MIDI track into one VIP track",
                      {{-1, -1}}},
        MidiPlaceCase{"MenuPerTrack", "place.mid", false, kMiEachId, "1", "Each MIDI track into one VIP track",
                      {{-1, 0}, {-1, 1}}},
        MidiPlaceCase{"DroppedPerChannel", "mono.mid", true, kMiEachId, "0", "Each MIDI channel into one VIP track",
                      PerChannelObjects()}),
    [](const ::testing::TestParamInfo<MidiPlaceCase>& info) { return std::string(info.param.name); });

// A damaged file is refused with the message and Cancel in the dialog places nothing: the VIP
// keeps its tracks and objects, and no MIDI project is left open.
TEST_F(ProgramMidiPlaceTest, ARefusedOrCancelledImportChangesNothing) {
    const std::string bad = media_ + "bad.mid";
    apptest::WriteAll(bad, std::string("MThd\0\0\0\6\0\0\0\1\0\0MTrk\0\0\0\4\0\xFF\x2F\0", 26));
    const size_t documents = GetProjectTemplate()->GetDocuments().size();
    const int32_t edits = vip_->pi_EditCount;
    std::string said;
    Bring(bad, true, [&](HWND box) {
        said = dlgtest::Text(box, controls::kBoxTextId);
        ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
    });
    EXPECT_EQ(said, "The file\n" + bad + "\ncannot be read as a Standard MIDI File.");
    bool shown = false;
    Bring(media_ + "place.mid", false, [&](HWND dlg) {
        shown = dlgtest::Text(dlg, kMiFormatId) == "1";
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
    });
    EXPECT_TRUE(shown) << "the import dialog was shown";
    EXPECT_EQ(MidiImportCancelled, 1);
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_EQ(TrackCount(vip_), 2);
    EXPECT_EQ(vip_->pi_EditCount, edits);
    EXPECT_EQ(GetProjectTemplate()->GetDocuments().size(), documents);
}

// Per-track objects dropped over objects already there: each filled track is cleared under the
// new objects (one reaching in is cut at the place, one reaching out loses its front), the
// objects share the lowest free group number, and the VIP comes back on top of the MIDI
// project's window.
TEST_F(ProgramMidiPlaceTest, PerTrackObjectsClearTheirRangeShareOneNewGroupAndBringTheVipUp) {
    vip_->pi_AutoFades = 0;
    ProjektInfo* song = wave_->m_Projekt;
    const int32_t quarter = kPlaceRate / 4;
    ASSERT_GE(InsertWaveIntoVip(vip_, song, 1, quarter), 0);
    ASSERT_GE(InsertWaveIntoVip(vip_, song, 1, 10 * quarter), 0);
    ASSERT_GE(InsertWaveIntoVip(vip_, song, 0, 0), 0);
    PlayListEntry* held = FromNode<PlayListEntry>(TrackAt(vip_, 0)->si_PlayList.lh_Head);
    held->ple_Group = 1;
    svc::windows::ActivateProjektWindow(song, 0);
    Pump();
    ASSERT_EQ(GetActiveProject(), song);

    Bring(media_ + "place.mid", true, [&](HWND dlg) { ui::test::ClickControl(ui::GetDlgItem(dlg, kMiEachId)); });
    if (HasFatalFailure()) return;
    EXPECT_EQ(MidiImportCancelled, 0);
    ASSERT_EQ(TrackCount(vip_), 3);
    EXPECT_EQ(apptest::Spans(TrackAt(vip_, 0)), (std::vector<apptest::Span>{{0, kPlaceRate}}));

    // The MIDI objects are the ones whose source is a MIDI project; the place is the drop's.
    std::vector<PlayListEntry*> midi, rest;
    for (int32_t t = 1; t < 3; ++t)
        for (ListNode* n = ListFirst(&TrackAt(vip_, t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            ((o->ple_PI->pi_Format & 0xF) == uint32_t(kSdkMidi) ? midi : rest).push_back(o);
        }
    ASSERT_EQ(midi.size(), 2u);
    const int32_t at = midi[0]->ple_StartZeit, to = at + 2 * kPlaceRate;
    ASSERT_GT(at, quarter);
    ASSERT_LT(to, 14 * quarter);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(midi[i]->ple_StartZeit, at) << i;
        EXPECT_EQ(midi[i]->ple_Group, 2) << i << ": group 1 is taken";
        EXPECT_EQ(midi[i]->ple_Group2, 0) << i;
    }
    EXPECT_EQ(apptest::Spans(TrackAt(vip_, 1)),
              (std::vector<apptest::Span>{{quarter, at}, {at, to}, {to, 14 * quarter}}));
    EXPECT_EQ(apptest::Spans(TrackAt(vip_, 2)), (std::vector<apptest::Span>{{at, to}}));
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0]->ple_SourceStart, 0);
    EXPECT_EQ(rest[0]->ple_SourceEnd, at - quarter);
    EXPECT_EQ(rest[1]->ple_SourceStart, to - 10 * quarter) << "the right object keeps its sound in place";
    EXPECT_EQ(rest[1]->ple_SourceEnd, kPlaceRate);
    EXPECT_EQ(held->ple_Group, 1);
    EXPECT_EQ(GetActiveProject(), vip_);
}

}  // namespace
