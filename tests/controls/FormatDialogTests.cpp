// The format dialogs driven like a user through the hooks the logic calls, and the window
// text helpers measured against the font they use.
#include "app/wiring/Wiring.h"
#include "controls/FormatDialogs.h"
#include "controls/WindowText.h"
#include "core/FileNames.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/DialogsService.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/Convert.h"
#include "project/Import.h"
#include "project/WavWrite.h"
#include "project/ProjectTestEnv.h"
#include "support/Services.h"

#include <gtest/gtest.h>

#include "platform/ui/UiTestEnv.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>
#include <memory>
#include <string>
#include "support/TestPaths.h"

using namespace ui;

namespace {


using uitest::ItemText;

bool Checked(HWND dlg, int32_t id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

// A fatal assertion in a void helper returns only from the helper. With a missing control Click
// records the failure and skips the click, but the lambda that called it carries on with its next
// line.
void Click(HWND dlg, int32_t id) {
    HWND c = GetDlgItem(dlg, id);
    ASSERT_NE(c, nullptr) << "control " << id;
    test::ClickControl(c);
}

// Pending messages are pumped first, so that repaints queued by earlier clicks are done before the
// picture is taken. The result of mkdir is ignored because the folder usually exists already.
void Artifact(HWND dlg, const char* name) {
    mkdir(kortest::ArtifactsDir(), 0755);
    PumpPendingMessages();
    EXPECT_TRUE(WriteWindowPng(((std::string(kortest::ArtifactsDir()) + "/") + name).c_str(), dlg));
}

class FormatDialogTest : public ::testing::Test {
protected:
    // The dialogs come through the program's wiring, as in the program.
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
    }
    void TearDown() override { kortest::ResetServices(); }
    // The next dialog: fn acts, then the button id ends it.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        seen = false;
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen = true;
            fn(dlg);
            Click(dlg, button);
        });
    }
    bool seen = false;
};

TEST_F(FormatDialogTest, WaveFormatDialogReturnsTheChoice) {
    ASSERT_NE(svc::dialogs::Provider().AskWaveFormat, nullptr) << "the program wires the dialog";
    // The struct is both preset and result: the dialog opens with these values, and OK writes the
    // edited ones back into it.
    WaveFormatChoice choice{48000, 16, 2};
    Next(
        [](HWND dlg) {
            EXPECT_EQ(ItemText(dlg, controls::kWfFileNameId), "take.S0");
            EXPECT_EQ(ItemText(dlg, controls::kWfRateId), "48000");
            EXPECT_TRUE(Checked(dlg, controls::kWf16BitId));
            EXPECT_TRUE(Checked(dlg, controls::kWfStereoId));
            Artifact(dlg, "wave_format_dialog.png");
            Click(dlg, controls::kWf24BitId);
            Click(dlg, controls::kWfMonoId);
            // Choosing 24 bits has to clear 16 bits, which shows that the buttons act as one
            // group.
            EXPECT_FALSE(Checked(dlg, controls::kWf16BitId));
            test::TypeText(GetDlgItem(dlg, controls::kWfRateId), "22050");
        },
        IDOK);
    EXPECT_EQ(svc::dialogs::AskWaveFormat("take.S0", &choice), 1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(choice.wfc_Rate, 22050);
    EXPECT_EQ(choice.wfc_Bits, 24);
    EXPECT_EQ(choice.wfc_Channels, 1);

    // A rate that is no number keeps the preset; Cancel changes nothing.
    Next([](HWND dlg) { test::TypeText(GetDlgItem(dlg, controls::kWfRateId), "fast"); }, IDOK);
    // The expected 22050 is what the first run left in choice, not a default of the dialog.
    EXPECT_EQ(svc::dialogs::AskWaveFormat("x", &choice), 1);
    EXPECT_EQ(choice.wfc_Rate, 22050);
    // Float is clicked before Cancel, so the 24 bits checked below show that a click alone does
    // not reach choice.
    Next([](HWND dlg) { Click(dlg, controls::kWfFloatId); }, IDCANCEL);
    EXPECT_EQ(svc::dialogs::AskWaveFormat("x", &choice), 0);
    EXPECT_EQ(choice.wfc_Bits, 24);
}

// The dialog takes a bit depth and returns the index of the chosen button, or -1 on Cancel.
// Control ids do not follow the index order: id 105 is index 15, 107 is index 16 and 106 is index
// 7.
TEST_F(FormatDialogTest, ConvertDialogGivesTheButtonIndex) {
    Next(
        [](HWND dlg) {
            for (int32_t id : controls::kConvertButtonIds) EXPECT_NE(GetDlgItem(dlg, id), nullptr) << id;
            EXPECT_EQ(ItemText(dlg, 107), "&Float (32 Bit)");
            EXPECT_TRUE(Checked(dlg, 105));  // 16 bits: index 15
            Artifact(dlg, "convert_dialog.png");
            Click(dlg, 107);
            EXPECT_FALSE(Checked(dlg, 105));
        },
        IDOK);
    // The two 16s are different things: the argument is the current depth in bits, the result is
    // the index of the float button, which the next line turns into 32 bits.
    EXPECT_EQ(controls::RunConvertDialog(16), 16);
    EXPECT_EQ(ConvertDialogBitsForIndex(16), 32);

    Next([](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, 147));  // 12 bits
        Click(dlg, 106);
    }, IDOK);
    EXPECT_EQ(controls::RunConvertDialog(12), 7);  // "&8"
    Next([](HWND dlg) { Click(dlg, 136); }, IDCANCEL);
    EXPECT_EQ(controls::RunConvertDialog(8), -1);
    // No dialog is armed here, because a null project is answered with null.
    EXPECT_EQ(controls::ChangeBitResolutionWithDialog(nullptr), nullptr);
}

TEST_F(FormatDialogTest, ImportFormatDialogFeedsTheRawImport) {
    // The remembered answer outlives a single dialog, so it is set here to make the preselected
    // buttons independent of what ran before. Its 44100 differs from the rate of 22050 passed in,
    // and the dialog shows 22050: the rate comes from the argument, not from the remembered
    // answer.
    SetRawImportAnswer(RawImportAnswer{kRaw16Le, 0, 44100});
    int32_t rate = 22050;
    Next(
        [](HWND dlg) {
            EXPECT_TRUE(Checked(dlg, 247));
            EXPECT_TRUE(Checked(dlg, controls::kImMonoId));
            EXPECT_TRUE(Checked(dlg, controls::kImHdId));
            EXPECT_EQ(ItemText(dlg, controls::kImRateId), "22050");
            EXPECT_EQ(ItemText(dlg, controls::kImHeaderId), "0");
            EXPECT_EQ(ItemText(dlg, 250), "24 Bit  Big Endian ( Amiga, Mac, Atari )");
            Artifact(dlg, "import_format_dialog.png");
            Click(dlg, 250);
            Click(dlg, controls::kImStereoId);
            Click(dlg, controls::kImRamId);
            test::SelectItem(GetDlgItem(dlg, controls::kImRateId), 8);  // 96000
            test::TypeText(GetDlgItem(dlg, controls::kImHeaderId), "44");
        },
        IDOK);
    // The result is the sample format with flags added for stereo and RAM. Mono and hard disk add
    // nothing, which is why the second run below returns kRaw8Unsigned alone. Rate and header
    // length travel separately, through the pointer and the remembered answer.
    EXPECT_EQ(RawImportDialog(&rate), kRaw24Be | kRawStereo | kRawRam);
    EXPECT_EQ(rate, 96000);
    EXPECT_EQ(GetRawImportAnswer().HeaderLength, 44);

    // The remembered answer comes back; out-of-range entries are bounded by the logic.
    Next(
        [](HWND dlg) {
            EXPECT_TRUE(Checked(dlg, 250));
            EXPECT_TRUE(Checked(dlg, controls::kImStereoId));
            EXPECT_TRUE(Checked(dlg, controls::kImRamId));
            EXPECT_EQ(ItemText(dlg, controls::kImHeaderId), "44");
            Click(dlg, 245);
            Click(dlg, controls::kImMonoId);
            Click(dlg, controls::kImHdId);
            test::TypeText(GetDlgItem(dlg, controls::kImRateId), "500");
            test::TypeText(GetDlgItem(dlg, controls::kImHeaderId), "-5");
        },
        IDOK);
    // The rate 500 is replaced by 44100 and the header length -5 by 0, while the chosen format is
    // kept.
    EXPECT_EQ(RawImportDialog(&rate), kRaw8Unsigned);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(GetRawImportAnswer().HeaderLength, 0);

    Next([](HWND) {}, IDCANCEL);
    EXPECT_EQ(RawImportDialog(&rate), -1);
}

// The dialogs in front of the real logic: a depth change in place and a raw import.
class FormatLogicTest : public FormatDialogTest {
protected:
    // The base SetUp comes first, since it wires the dialogs. A fatal failure in SetUp makes
    // googletest skip the test body, so tests can rely on folder_ being set.
    void SetUp() override {
        FormatDialogTest::SetUp();
        projtest::SetUpProcess();
        folder_ = kortest::MakeTempFolder("koruicfmt");
        ASSERT_FALSE(folder_.empty());
    }
    // Projects are deleted before the base class resets the services, so the deletion still runs
    // with the program's wiring in place.
    void TearDown() override {
        for (ProjektInfo* pi : projects_) DeleteProjekt(pi);
        FormatDialogTest::TearDown();
    }
    // Registers a project for deletion in TearDown, so it is released even when an assertion ends
    // the test early. Null passes through unregistered and is left for the caller to check.
    ProjektInfo* Keep(ProjektInfo* pi) {
        if (pi) projects_.push_back(pi);
        return pi;
    }
    // Reads the whole track from position 0. If no pointer can be created the result is empty,
    // which the caller's size check reports.
    static std::vector<float> Values(SampleInfo* si) {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
        for (int64_t i = 0; vp && i < si->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
        if (vp) FreeVPointer(vp, "TEST", __LINE__);
        return out;
    }
    std::string folder_;
    // TearDown deletes each entry, so a project may be listed once only, and a test that deletes
    // one itself must take it out.
    std::vector<ProjektInfo*> projects_;
};

TEST_F(FormatLogicTest, BitResolutionDialogDrivesTheConversion) {
    char name[kMaxPath] = "Depth.RAP", folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", folder_.c_str());
    // Value initialisation zeroes the fields not set below. The name and folder fields point into
    // the local arrays, which therefore have to live until CreateProjekt returns.
    NewProjectParams np{};
    np.np_Length = 200;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkRam) | kSfMono;
    np.np_Tracks = 1;
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Kind = kProjektWave;
    np.np_Rate = 44100;
    ProjektInfo* pi = Keep(CreateProjekt(&np));
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, "TEST", __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    // A ramp from -16000 to 199 * 160 - 16000 = 15840. Every value is a multiple of 16, so
    // dropping four bits later loses nothing and the result can be compared exactly.
    for (int64_t i = 0; i < si->si_Size; ++i) WriteSampleFwd(vp, float(i * 160 - 16000));
    FreeVPointer(vp, "TEST", __LINE__);

    // Cancel after a click must leave the project as it was: the result is null and the depth
    // stays at 16.
    Next([](HWND dlg) { Click(dlg, 136); }, IDCANCEL);
    EXPECT_EQ(controls::ChangeBitResolutionWithDialog(pi), nullptr);
    EXPECT_EQ(si->si_Bits, 16);

    Next(
        [](HWND dlg) {
            EXPECT_TRUE(Checked(dlg, 105));
            Click(dlg, 147);  // 12 bits: the same storage width, in place
        },
        IDOK);
    // The conversion returns the same project, which is already registered. Passing it to Keep
    // again would make TearDown delete it twice.
    EXPECT_EQ(controls::ChangeBitResolutionWithDialog(pi), pi);
    EXPECT_EQ(si->si_Bits, 12);
    std::vector<float> v = Values(si);
    ASSERT_EQ(v.size(), 200u);
    // Going from 16 to 12 bits divides by 16: the first sample becomes -16000 >> 4 = -1000, the
    // last 15840 >> 4 = 990, both within the 12-bit range of -2048 to 2047.
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], float((int32_t(i) * 160 - 16000) >> 4)) << i;
}

TEST_F(FormatLogicTest, ImportFormatDialogDrivesTheRawImport) {
    const std::string path = folder_ + "/take.pcm";
    {
        std::vector<char> bytes(6000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the import opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    SetRawImportAnswer(RawImportAnswer{kRaw16Le, 0, 44100});
    Next(
        [](HWND dlg) {
            EXPECT_EQ(ItemText(dlg, controls::kImRateId), "44100");  // every import starts at 44100
            Click(dlg, 250);
            Click(dlg, controls::kImStereoId);
            Click(dlg, controls::kImRamId);
            test::TypeText(GetDlgItem(dlg, controls::kImRateId), "48000");
        },
        IDOK);
    ProjektInfo* pi = Keep(ImportAudioFile(nullptr, path.c_str(), 1, 0, 0, 0));
    EXPECT_TRUE(seen);
    ASSERT_NE(pi, nullptr);
    // One stereo frame of 24-bit samples takes 2 * 3 = 6 bytes, so 6000 bytes without a header
    // give 1000 frames.
    EXPECT_EQ(pi->pi_Length, 1000);
    SampleInfo* si = FirstTrack(pi);
    EXPECT_EQ(si->si_Channels, 2);
    // The 24-bit source is held as 32-bit samples in the project.
    EXPECT_EQ(si->si_Bits, 32);
    EXPECT_EQ(si->si_Rate, 48000);
    // The storage kind sits in the low four bits; the mask removes the other flags, such as the
    // channel layout, that share the field.
    EXPECT_EQ(si->si_Format & 0xF, uint32_t(kSdkRam));

    Next([](HWND) {}, IDCANCEL);
    EXPECT_EQ(ImportAudioFile(nullptr, path.c_str(), 1, 0, 0, 0), nullptr);
}

// ---- window text ---------------------------------------------------------------------

class WindowTextTest : public ::testing::Test {
protected:
    Window win;
    // The window is 140 pixels wide; the limits of 140 and 138 in the tests below come from this.
    void SetUp() override { ASSERT_TRUE(win.Create("", WS_VISIBLE, RECT{50, 50, 50 + 140, 50 + 20}, nullptr)); }
    // Measures with the font the helpers are expected to use; with another one the pixel limits
    // would prove nothing. The old font goes back into the DC before it is released.
    int Width(const std::string& s) {
        DC* dc = GetDC(win);
        HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        int w = GetTextExtent(dc, s.data(), int(s.size())).cx;
        SelectObject(dc, old);
        ReleaseDC(win, dc);
        return w;
    }
};

TEST_F(WindowTextTest, PathsKeepRootAndTail) {
    char fits[256] = "/a/b.wav";
    // A path that already fits also returns 1, so the result does not tell whether anything was
    // cut.
    EXPECT_EQ(controls::CompactPathForWindow(win, fits, sizeof fits), 1);
    EXPECT_STREQ(fits, "/a/b.wav");

    const std::string full = "/home/someone/Music/Projects/Long Session Name/take 12.wav";
    char path[256];
    std::snprintf(path, sizeof path, "%s", full.c_str());
    EXPECT_EQ(controls::CompactPathForWindow(win, path, sizeof path), 1);
    const std::string out = path;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("/...", 0), 0u) << out;
    EXPECT_LE(Width(out), 140) << out;
    // Cut at a separator, and the longest such tail that fits.
    const std::string tail = out.substr(4, out.size() - 5);
    EXPECT_EQ(tail[0], '/');
    EXPECT_EQ(full.substr(full.size() - tail.size()), tail);
    // Finds the separator before the one where the kept tail starts. If the tail is "/take
    // 12.wav", the longer candidate is "/Long Session Name/take 12.wav". It has to be too wide, or
    // the helper cut away more than needed.
    const size_t longer = full.rfind('/', full.size() - tail.size() - 1);
    ASSERT_NE(longer, std::string::npos);
    EXPECT_GT(Width("/..." + full.substr(longer) + " "), 140);

    char small[8] = "/x/y";
    EXPECT_EQ(controls::CompactPathForWindow(nullptr, small, sizeof small), 0);
}

TEST_F(WindowTextTest, TextsAreCutWithDots) {
    char text[128] = "A title much too long for a window this narrow";
    EXPECT_EQ(controls::TruncateTextForWindow(win, text, sizeof text), 1);
    std::string out = text;
    // Fatal, because size() - 3 would wrap around on a shorter text and substr would throw.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(out.size() - 3), "...");
    // Text gets two pixels less than the window's 140.
    EXPECT_LE(Width(out), 138);
    const std::string kept = out.substr(0, out.size() - 3);
    const std::string original = "A title much too long for a window this narrow";
    EXPECT_EQ(original.rfind(kept, 0), 0u);
    // One more character before the dots would pass the limit, so the cut is as late as possible.
    EXPECT_GT(Width(original.substr(0, kept.size() + 1) + "..."), 138);

    char shortText[32] = "Fits";
    controls::TruncateTextForWindow(win, shortText, sizeof shortText);
    EXPECT_STREQ(shortText, "Fits");
}

TEST_F(WindowTextTest, ComboListTakesTheWidestEntry) {
    Control combo(ControlKind::kComboDropList);
    ASSERT_TRUE(combo.CreateControl("", WS_VISIBLE, RECT{0, 0, 60, 20}, win, 77));
    // The widest entry stands in the middle, so measuring just the first or the last one would
    // fail.
    const char* const items[] = {"8000", "a considerably wider entry", "96000"};
    for (const char* s : items) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // The list needs room for the text, a vertical scroll bar and an edge on both sides. The
    // helper returns this width and also sets it on the control, which the query below confirms.
    const int32_t expected = Width("a considerably wider entry") + controls::kVScrollWidth + 2 * controls::kEdgeWidth;
    EXPECT_EQ(controls::FitComboDropWidth(combo), expected);
    EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDWIDTH, 0, 0), expected);
    EXPECT_EQ(controls::FitComboDropWidth(win), 0);  // no combo box
}

}  // namespace
