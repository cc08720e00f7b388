// Saving, closing and titling a wave file edited in place, in the running program: what the
// file holds after Save and after Exit (read by soxi), what is asked, and the window's title.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProgramVipFixture.h"
#include "view/OpenFiles.h"
#include "DialogInput.h"
#include "app/doc/ProjectWindows.h"
#include "app/frame/MainFrame.h"
#include "app/frame/ToolBars.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "view/OpenFiles.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Print.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/VipViews.h"
#include "engine/render/GraphicData.h"
#include "mixer/model/MuteSolo.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"
#include "support/Shell.h"
#include "view/MarkedRange.h"

namespace {

using kortest::QuietOut;

constexpr int32_t kFrames = 88200;
constexpr UINT kCmdCut = 57635;

// Every value of the overview (level 1) of the first track of the wave project a window shows.
std::vector<float> OverviewValues(ProjektInfo* shown) {
    std::vector<float> out;
    // An overview left to the background is looked at once it is built.
    EXPECT_TRUE(WaitGraphicDataIdle());
    ProjektInfo* pi = shown && shown->pi_Kind == kProjektVip ? GetWaveProjektOfVIP(shown) : shown;
    SampleInfo* level = pi && FirstTrack(pi) ? FirstTrack(pi)->si_SubSample : nullptr;
    if (!level) return out;
    VPointer* vp = CreateSamplePointer(level, 0, kVpRead, __FILE__, __LINE__, 0);
    for (int64_t i = 0; vp && i < level->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
    if (vp) FreeVPointer(vp, __FILE__, __LINE__);
    return out;
}

std::vector<char> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
 
class ProgramDocSaveTest : public apptest::ProgramVipFixture {
protected:
    void SetUp() override {
        ProgramVipFixture::SetUp();
        ASSERT_TRUE(kortest::Sh("command -v soxi")) << "soxi (package sox) is not installed";
        wav_ = dir_ + "song.wav";
        apptest::WriteStereoWav(wav_, kFrames);
    }
    // The song opened, a quarter second from 22050 on cut away.
    void OpenAndCut() {
        StartWith(wav_);
        if (HasFatalFailure()) return;
        OpenAndCutHere();
    }
    void OpenAndCutHere() {
        MarkedRange r = pi_->pi_RangeInfo;
        r.ri_Left = 22050, r.ri_Right = 33075;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &r, 1);
        Menu(kCmdCut);
        ASSERT_EQ(pi_->pi_Length, kFrames - 11025);
    }
    std::string Frames() const { return QuietOut("soxi -s '" + wav_ + "'"); }
    // The caption without the modified mark, and whether it has one.
    std::string Plain(std::string title) const {
        const size_t star = title.find(" *");
        if (star != std::string::npos) title.erase(star, 2);
        return title;
    }
    // The Undo or Redo button as the frame's idle update leaves it.
    bool ButtonOn(UINT id) {
        GetKorMainFrame()->UpdateControlBarsCmdUI();
        for (int i = 0; i < 5; ++i) {
            ui::ToolBar* bar = GetKorMainFrame()->ToolBar(i);
            const int k = bar && bar->Handle() ? bar->CommandToIndex(id) : -1;
            if (k >= 0) return !(bar->GetButtonState(k) & ui::TBBS_DISABLED);
        }
        ADD_FAILURE() << "no button " << id;
        return false;
    }
    std::string Title() const {
        char text[512] = {};
        ui::GetWindowText(FindProjectDocument(pi_)->m_Frame->Handle(), text, sizeof text);
        return text;
    }
};

// Ctrl+S saves: the file is what the window shows, the caption loses its mark.
TEST_F(ProgramDocSaveTest, SaveWritesTheCutIntoTheFile) {
    OpenAndCut();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Frames(), std::to_string(kFrames)) << "nothing is written before the save";
    view_->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'S', true, MK_CONTROL));
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'S', false, MK_CONTROL));
    Pump();
    EXPECT_EQ(Frames(), std::to_string(kFrames - 11025));
    EXPECT_EQ(pi_->pi_EditCount, 0);
    EXPECT_EQ(Title().find(" *"), std::string::npos) << Title();
}

// A file edited in place is written as it goes when the program ends; nothing is asked.
TEST_F(ProgramDocSaveTest, ExitWritesAnInPlaceEditWithoutAsking) {
    OpenAndCut();
    ASSERT_FALSE(HasFatalFailure());
    bool asked = false;
    ui::test::OnNextModalDialog([&](HWND box) {
        asked = true;
        dlgtest::Click(box, IDCANCEL);
    });
    ui::PostMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(ui::ID_APP_EXIT, 0), 0);
    app_->Run();
    app_->ExitInstance();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(asked);
    EXPECT_EQ(Frames(), std::to_string(kFrames - 11025));
}

// Save As of a file edited in place writes a copy under the new name and closes it: the window
// goes on showing the file it opened, and its caption names that file.
TEST_F(ProgramDocSaveTest, SaveAsWritesTheCopyAndTheWindowKeepsItsFile) {
    OpenAndCut();
    ASSERT_FALSE(HasFatalFailure());
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "copy.wav", true));
    });
    Menu(kCmdSaveProjectAs);
    ui::test::OnNextModalDialog(nullptr);
    const std::string copy = dir_ + "copy.wav";
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(QuietOut("soxi -s '" + copy + "'"), std::to_string(kFrames - 11025));
    for (ui::Document* d : GetProjectTemplate()->GetDocuments())
        EXPECT_NE(d->GetTitle().rfind("copy.wav", 0), 0u) << "the copy is not left open";
    EXPECT_EQ(Title().rfind("song.wav  ", 0), 0u) << Title();
}

// Undo and Redo of a cut give back the length in the caption and the whole file in the view.
TEST_F(ProgramDocSaveTest, UndoAndRedoOfACutRefreshCaptionAndView) {
    StartWith(wav_);
    ASSERT_FALSE(HasFatalFailure());
    const std::string whole = Title();
    const PaneView& pane = FromNode<SampleInfo>(ListFirst(&pi_->pi_Tracks))->si_Panes[0];
    ASSERT_EQ(pane.pv_VisibleEnd, kFrames);
    OpenAndCutHere();
    const std::string cut = Title();
    ASSERT_NE(Plain(cut), Plain(whole));
    Menu(kCmdUndo);
    EXPECT_EQ(pi_->pi_Length, kFrames);
    EXPECT_EQ(Plain(Title()), Plain(whole));
    EXPECT_EQ(pane.pv_VisibleStart, 0);
    EXPECT_EQ(pane.pv_VisibleEnd, kFrames) << "the whole file is shown again";
    Menu(kCmdRedo);
    EXPECT_EQ(pi_->pi_Length, kFrames - 11025);
    EXPECT_EQ(Plain(Title()), Plain(cut));
    EXPECT_EQ(pane.pv_VisibleEnd, kFrames - 11025);
}

// The undo buttons and the modified mark follow an edit, its undo and the save. A process
// such as Divide Amplitude writes a file edited in place at once, so the window and the file
// agree and there is nothing to mark; its undo is not written until saved.
TEST_F(ProgramDocSaveTest, UndoButtonsAndTheModifiedMarkFollowEditUndoAndSave) {
    StartWith(wav_);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(ButtonOn(kCmdUndo));
    EXPECT_EQ(Title().find(" *"), std::string::npos);
    const std::vector<char> before = Bytes(wav_);
    Menu(32868);  // Divide Amplitude
    EXPECT_TRUE(ButtonOn(kCmdUndo));
    EXPECT_FALSE(ButtonOn(kCmdRedo));
    EXPECT_NE(Bytes(wav_), before) << "the halved samples are in the file";
    EXPECT_EQ(Title().find(" *"), std::string::npos) << Title();
    Menu(kCmdUndo);
    EXPECT_TRUE(ButtonOn(kCmdRedo));
    EXPECT_NE(Title().find(" *"), std::string::npos) << "the file differs from the window until saved";
    Menu(kCmdSaveProject);
    EXPECT_EQ(Title().find(" *"), std::string::npos) << Title();
    std::vector<char> after = Bytes(wav_);
    after.resize(std::min(after.size(), before.size()));
    EXPECT_EQ(after, before) << "the samples are back in the file";
}

// A VIP made from an arrangement is three minutes long at least, and a track's automation
// switch goes into the file and comes back with it.
TEST_F(ProgramDocSaveTest, AVipKeepsItsFloorAndItsAutomationSwitch) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\nTrack 2 \"Bass\"\n1 2 0 30000 0 30000\n");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(pi_->pi_Length, 44100 * 180);
    SampleInfo* second = FromNode<SampleInfo>(ListNext(ListFirst(&pi_->pi_Tracks)));
    SetTrackMixBit(second, kMixAutomation, true);
    ASSERT_EQ(SaveProject(pi_, 0, 0), 1);
    app_->ExitInstance();
    StartWith(dir_ + "arr.VIP");
    ASSERT_FALSE(HasFatalFailure());
    SampleInfo* first = FromNode<SampleInfo>(ListFirst(&pi_->pi_Tracks));
    second = FromNode<SampleInfo>(ListNext(ListFirst(&pi_->pi_Tracks)));
    EXPECT_FALSE(first->si_Rt.tr_MixFlags & kMixAutomation);
    EXPECT_TRUE(second->si_Rt.tr_MixFlags & kMixAutomation);
}

// Opening the file of an open, changed VIP asks about its changes first: Cancel keeps the open
// VIP as it is (no second copy is loaded beside it); "Don't save" opens the file again.
TEST_F(ProgramDocSaveTest, OpeningTheFileOfAnOpenChangedVipAsksAndCancelKeepsIt) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(SaveProject(pi_, 0, 0), 1);
    const std::string path = dir_ + "arr.VIP";
    auto copies = [&] {
        int n = 0;
        for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v))
            n += GetProjektFilePath(FromNode<ProjektInfo>(v)) == path;
        return n;
    };
    pi_->pi_Length += 44100;
    pi_->pi_EditCount = 1;
    const int64_t edited = pi_->pi_Length;
    apptest::RecordingUser user;
    UserServices* wired = GetUserServices();
    InstallUserServices(&user);
    user.threeAnswer = kIdCancel;
    int32_t taken = 0;
    EXPECT_EQ(OpenFileByPath(path.c_str(), 1, 0, nullptr, &taken, 1), pi_);
    ASSERT_EQ(user.texts.size(), 1u) << "the save question";
    ASSERT_TRUE(IsProjektOpen(pi_));
    EXPECT_EQ(pi_->pi_Length, edited);
    EXPECT_EQ(copies(), 1);

    user.threeAnswer = 5;  // "Don't save"
    ProjektInfo* again = OpenFileByPath(path.c_str(), 1, 0, nullptr, &taken, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(again->pi_Length, edited - 44100) << "the file as it was saved";

    // Saved at the question: the file opened again holds the change.
    again->pi_Length += 44100;
    again->pi_EditCount = 1;
    user.threeAnswer = kIdOk;
    pi_ = OpenFileByPath(path.c_str(), 1, 0, nullptr, &taken, 1);
    InstallUserServices(wired);
    ASSERT_NE(pi_, nullptr);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(pi_->pi_Length, edited);
}

// A data chunk that claims twice what the file holds: the file opens with what it holds and
// says so.
TEST_F(ProgramDocSaveTest, ATruncatedFileOpensWithWhatItHoldsAndSaysSo) {
    // Held frames: an overview built at once, and one left to the background.
    for (const int held : {kFrames / 2, 1400000}) {
        SCOPED_TRACE(held);
        const std::string whole = dir_ + "whole" + std::to_string(held) + ".wav";
        const std::string cut = dir_ + "cut" + std::to_string(held) + ".wav";
        // The same samples, complete, give the image the truncated file is cut from.
        apptest::WriteStereoWav(whole, held);
        std::vector<char> image = Bytes(whole);
        apptest::WriteStereoWav(cut, held * 2);
        std::vector<char> full = Bytes(cut);
        full.resize(image.size() + 2);  // half a frame more: not a frame of its own
        std::ofstream(cut, std::ios::binary).write(full.data(), std::streamsize(full.size()));
        std::string told;
        ui::test::OnNextModalDialog([&](HWND box) {
            told = dlgtest::Text(box, controls::kBoxTextId);
            dlgtest::Click(box, IDOK);
        });
        StartWith(cut);
        ASSERT_FALSE(HasFatalFailure());
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_NE(told.find("shorter than its header says"), std::string::npos) << told;
        EXPECT_NE(told.find(std::to_string(held) + " of " + std::to_string(held * 2)), std::string::npos) << told;
        EXPECT_EQ(pi_->pi_Length, held);
        // Its waveform is that of the complete file with the same samples, opened anew too
        // (from the overview file the first opening left).
        const std::vector<float> drawn = OverviewValues(pi_);
        app_->ExitInstance();
        // The project the first opening left finds its sample file short: opened as it is.
        ui::test::OnNextModalDialog([&](HWND box) { ui::PostMessage(box, WM_COMMAND, IDIGNORE, 0); });
        StartWith(cut);
        ASSERT_FALSE(HasFatalFailure());
        ui::test::OnNextModalDialog(nullptr);
        const std::vector<float> redrawn = OverviewValues(pi_);
        app_->ExitInstance();
        StartWith(whole);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<float> complete = OverviewValues(pi_);
        app_->ExitInstance();
        ASSERT_EQ(complete.size(), size_t(held / 128 * 2));
        // Each run of 128 frames holds a whole period of the loud sine, left; right is silent.
        for (size_t i = 0; i < complete.size(); i += 2) ASSERT_GT(complete[i], 19000.0f) << i;
        EXPECT_EQ(drawn, complete);
        EXPECT_EQ(redrawn, complete);
    }
}

// A file longer than a project's 32-bit positions is refused, never opened wrapped.
TEST_F(ProgramDocSaveTest, AFileLongerThanAProjectHoldsIsRefused) {
    // 8-bit mono: one byte a frame; 2^31 + 4096 bytes of data, held sparse.
    const std::string big = dir_ + "big.wav";
    const uint32_t data = 0x80001000u;
    std::string h = "RIFF";
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h.push_back(char((v >> (8 * i)) & 0xFF));
    };
    le(36 + data, 4);
    h += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(44100, 4), le(1, 2), le(8, 2);
    h += "data";
    le(data, 4);
    {
        std::ofstream f(big, std::ios::binary);
        f.write(h.data(), std::streamsize(h.size()));
    }
    std::filesystem::resize_file(big, h.size() + data);
    std::string told;
    ui::test::OnNextModalDialog([&](HWND box) {
        told = dlgtest::Text(box, controls::kBoxTextId);
        dlgtest::Click(box, IDOK);
    });
    UseDevice();
    Start({big});
    Pump();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_NE(told.find("holds 2147487744 samples per channel; a project holds at most 2147483647"), std::string::npos) << told;
    EXPECT_TRUE(GetProjectTemplate()->GetDocuments().empty()) << "nothing opens";
}

// The end of the session (SIGTERM, SIGHUP) ends the program as Exit does, nobody asked: the
// settings are written, the edit is in the file, the loop ends with 0.
TEST_F(ProgramDocSaveTest, TheEndOfTheSessionKeepsTheEditAndTheSettings) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        wav_ = dir_ + "song" + std::to_string(sig) + ".wav";
        apptest::WriteStereoWav(wav_, kFrames);
        OpenAndCut();
        ASSERT_FALSE(HasFatalFailure());
        std::filesystem::remove(ini_);
        bool asked = false;
        ui::test::OnNextModalDialog([&](HWND box) {
            asked = true;
            dlgtest::Click(box, IDCANCEL);
        });
        ASSERT_EQ(::kill(::getpid(), sig), 0);
        EXPECT_EQ(app_->Run(), 0);
        app_->ExitInstance();
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_FALSE(asked);
        EXPECT_EQ(Frames(), std::to_string(kFrames - 11025));
        EXPECT_TRUE(std::filesystem::exists(ini_)) << "the settings are written";
    }
}


// The print commands every view takes print what the project view draws: Print asks in its
// dialog (a folder that does not exist is refused there), the preview's Print... leads to the
// same dialog, and the PDF written holds the view's own pixels, one page.
TEST_F(ProgramDocSaveTest, PrintingWritesTheViewAsItShowsIntoAPdf) {
    ASSERT_TRUE(kortest::Sh("command -v pdfimages && command -v pdfinfo")) << "poppler-utils is not installed";
    StartWith(wav_);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(view_, nullptr);
    Pump();
    apptest::RecordingUser user;
    UserServices* wired = GetUserServices();
    InstallUserServices(&user);
    const std::string pdf = dir_ + "view.pdf";

    // Refused, then Cancel: nothing is written.
    bool asked = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        asked = true;
        if (!ui::IsDlgButtonChecked(dlg, ui::kPrintToFileId)) ui::test::ClickControl(ui::GetDlgItem(dlg, ui::kPrintToFileId));
        ui::test::TypeText(ui::GetDlgItem(dlg, ui::kPrintFileId), (dir_ + "no such folder/view.pdf").c_str());
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
        EXPECT_TRUE(ui::IsWindow(dlg)) << "a refused choice keeps the dialog";
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
    });
    SendCommand(ui::kCmdFilePrint);
    EXPECT_TRUE(asked);
    EXPECT_EQ(user.texts, std::vector<std::string>{"The folder " + dir_ + "no such folder does not exist."});
    EXPECT_FALSE(std::filesystem::exists(dir_ + "no such folder"));

    // The preview shows the page; its Print... asks where, and the file is written.
    bool previewed = false;
    ui::test::OnNextModalDialog([&](HWND preview) {
        previewed = true;
        EXPECT_NE(ui::GetDlgItem(preview, ui::kPreviewPageId), nullptr);
        ui::test::OnNextModalDialog([&](HWND dlg) {
            if (!ui::IsDlgButtonChecked(dlg, ui::kPrintToFileId)) ui::test::ClickControl(ui::GetDlgItem(dlg, ui::kPrintToFileId));
            ui::test::TypeText(ui::GetDlgItem(dlg, ui::kPrintFileId), (dir_ + "view").c_str());
            ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
        });
        ui::test::ClickControl(ui::GetDlgItem(preview, ui::kPreviewPrintId));
    });
    SendCommand(ui::kCmdFilePrintPreview);
    EXPECT_TRUE(previewed);
    // Printing without the dialog needs a default printer; without one the user is told.
    if (ui::DefaultPrinterName().empty()) {
        user.texts.clear();
        SendCommand(ui::kCmdFilePrintDirect);
        EXPECT_EQ(user.texts, std::vector<std::string>{"No printer is set up on this computer."});
    }
    InstallUserServices(wired);
    ASSERT_TRUE(std::filesystem::exists(pdf)) << "a name without an extension gets .pdf";
    EXPECT_EQ(QuietOut("pdfinfo '" + pdf + "' | sed -n 's/^Pages: *//p'"), "1");

    const apptest::PdfPicture page = apptest::FirstPdfPicture(pdf, dir_ + "page");
    const RECT client = view_->GetClientRect();
    ASSERT_EQ(page.width, client.right - client.left);
    ASSERT_EQ(page.height, client.bottom - client.top);
    ASSERT_EQ(page.rgb.size(), size_t(page.width) * size_t(page.height) * 3);
    // What the view draws on a window surface of its size, taken out by the same lossless route
    // (its child windows, the scroll bars, are no part of a print).
    ui::DC* surface = ui::test::CreateSurfaceDC(page.width, page.height);
    ASSERT_NE(surface, nullptr);
    view_->OnPrint(surface, client);
    ASSERT_TRUE(ui::WritePng((dir_ + "shown.png").c_str(), surface, nullptr));
    ui::test::DeleteSurfaceDC(surface);
    ASSERT_TRUE(kortest::Sh("convert '" + dir_ + "shown.png' -depth 8 'rgb:" + dir_ + "shown.rgb'"));
    const std::vector<char> shown = Bytes(dir_ + "shown.rgb");
    ASSERT_EQ(shown.size(), page.rgb.size());
    int differing = 0;
    for (size_t i = 0; i < shown.size(); i += 3)
        differing += std::memcmp(&shown[i], &page.rgb[i], 3) != 0;
    if (differing != 0) {
        plat::CreateFolders(kortest::ArtifactsDir());
        kortest::Sh("cp '" + dir_ + "page-000.ppm' '" + dir_ + "shown.png' '" + kortest::ArtifactsDir() + "/'");
    }
    EXPECT_EQ(differing, 0) << "of " << page.width * page.height << " pixels";
}

}  // namespace
