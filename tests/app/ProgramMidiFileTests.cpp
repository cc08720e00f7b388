// Standard MIDI Files in the running program: a file made by python3-mido opens on the command
// line as a MIDI project whose events lie at mido's times, Save As writes a file that mido reads
// back with every message at its stored time, and a damaged file is refused with a message and
// leaves no window.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/doc/ProjectWindows.h"
#include "app/frame/MainFrame.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "midi/MidiProject.h"
#include "midi/Smf.h"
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

}  // namespace
