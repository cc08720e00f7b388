// The Ogg Vorbis exporter's "Format Settings", driven like a user through the exporter's
// Configure as the program wires it: the bit-rate list by channels, its selection, the mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "app/wiring/Wiring.h"
#include "controls/ChooseOggBitrate.h"
#include "media/Exporter.h"
#include "media/OggVorbis.h"
#include "media/ReaderFactory.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/ProjectTestEnv.h"
#include "support/Services.h"
#include "support/TestPaths.h"

using namespace ui;

namespace {

bool Checked(HWND dlg, int32_t id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
// The assertion returns from this helper only, so after a failed click the calling hook carries on
// with its next step.
void Click(HWND dlg, int32_t id) { ASSERT_TRUE(test::ClickControl(GetDlgItem(dlg, id))) << id; }
// Gives the list index, not the bit rate; compare it with Index().
LRESULT Selected(HWND dlg) { return SendMessage(GetDlgItem(dlg, controls::kObListId), LB_GETCURSEL, 0, 0); }
// The list index of a bit rate in kbit/s.
int Index(int kbit) { return (kbit - 46) / 2; }

// Runs the exporter with the program's own wiring. The export settings are one shared object for
// the process, so each test changes them in place and the fixture puts back the copy it took.
class OggDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
        kept_ = SharedOggExportSettings();
        // Comes back null when the encoder library cannot be used; the fatal assertion then skips
        // the test body, and TearDown's delete of a null pointer does nothing.
        exporter_ = CreateExporter(kKindOgg);
        ASSERT_NE(exporter_, nullptr) << "libvorbisenc (package libvorbisenc2)";
    }
    void TearDown() override {
        delete exporter_;
        SharedOggExportSettings() = kept_;
        kortest::ResetServices();
    }
    // The next dialog: fn acts, then the button id ends it.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        // Cleared when the hook is armed, so that finding it true afterwards proves that this
        // dialog appeared and not an earlier one.
        seen_ = false;
        // Copies fn and button, because the hook runs inside a later Configure call, when the
        // arguments of Next are gone.
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen_ = true;
            fn(dlg);
            Click(dlg, button);
        });
    }
    std::string Described() {
        ExportDescription d{};
        exporter_->Describe(&d, nullptr);
        return d.ed_Text;
    }
    OggExportSettings kept_{};
    VideoExport2* exporter_ = nullptr;
    bool seen_ = false;
};

TEST_F(OggDialogTest, ChoiceReachesTheExporter) {
    // The setting is in bits per second while the list counts in kbit/s: 320000 must select
    // Index(320), which is (320 - 46) / 2 = 137.
    SharedOggExportSettings() = OggExportSettings{320000, 1};
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Selected(dlg), Index(320));
            EXPECT_TRUE(Checked(dlg, controls::kObStereoId));
            EXPECT_TRUE(Checked(dlg, controls::kObVbrId));
            // Lets the dialog paint before its picture is written. The result of mkdir is ignored
            // because the folder may already exist.
            PumpPendingMessages();
            mkdir(kortest::ArtifactsDir(), 0755);
            EXPECT_TRUE(WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/ogg_format_settings.png").c_str(), dlg));
            // 320 is past the mono list's end: the first entry is taken.
            Click(dlg, controls::kObMonoId);
            EXPECT_EQ(Selected(dlg), 0);
            ASSERT_TRUE(test::SelectItem(GetDlgItem(dlg, controls::kObListId), Index(240)));
            // 240 sits at index 97, the last mono entry, so index 98 for 242 must be refused.
            EXPECT_FALSE(test::SelectItem(GetDlgItem(dlg, controls::kObListId), Index(242))) << "mono ends at 240";
            // The box was ticked by the initial settings, so this click clears it, and oes_Vbr is
            // expected to be 0 after OK.
            Click(dlg, controls::kObVbrId);
        },
        IDOK);
    EXPECT_EQ(exporter_->Configure(nullptr, nullptr, 0), kReaderOk);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(SharedOggExportSettings().oes_BitRate, 240000);
    EXPECT_EQ(SharedOggExportSettings().oes_Vbr, 0);
    EXPECT_EQ(Described(), "Ogg 240 kBit/s Mono");

    // Chosen by the user: a stereo stream keeps the mono output. Back to stereo, 240 stays.
    const ReaderWaveFormat stereo{1, 2, 44100, 176400, 4, 16, 0};
    // Offers a two-channel stream: 16 bits times 2 channels is 4 bytes a frame, and 44100 frames
    // make 176400 bytes a second.
    exporter_->SetStreamInfo(&stereo, 0);
    EXPECT_EQ(Described(), "Ogg 240 kBit/s Mono");
    Next(
        [](HWND dlg) {
            EXPECT_TRUE(Checked(dlg, controls::kObMonoId));
            EXPECT_EQ(Selected(dlg), Index(240));
            Click(dlg, controls::kObStereoId);
            // Unlike the change to mono earlier, the rate exists in both lists, and at the same
            // index, so the selection survives the switch.
            EXPECT_EQ(Selected(dlg), Index(240)) << "still listed";
            ASSERT_TRUE(test::SelectItem(GetDlgItem(dlg, controls::kObListId), Index(500)));
        },
        IDOK);
    exporter_->Configure(nullptr, nullptr, 0);
    EXPECT_EQ(Described(), "Ogg 500 kBit/s Stereo");

    // Cancel changes nothing; the no-dialog flag shows none.
    Next([](HWND dlg) { Click(dlg, controls::kObMonoId); }, IDCANCEL);
    // Cancel also returns kReaderOk, so the return value does not tell whether the settings were
    // changed.
    EXPECT_EQ(exporter_->Configure(nullptr, nullptr, 0), kReaderOk);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(Described(), "Ogg 500 kBit/s Stereo");
    seen_ = false;
    // Expected to stay unused. It clicks Cancel so that a dialog that did appear would close and
    // be reported through seen_, where otherwise the test would hang.
    test::OnNextModalDialog([this](HWND dlg) {
        seen_ = true;
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(exporter_->Configure(nullptr, nullptr, kCfNoPcmTargets), kReaderOk);
    EXPECT_FALSE(seen_);
    // Disarms the unused hook, which would otherwise catch the first dialog of a later test.
    test::OnNextModalDialog(nullptr);
}

TEST_F(OggDialogTest, ListTextsAndBounds) {
    EXPECT_EQ(controls::OggBitrateListTop(2), 500);
    EXPECT_EQ(controls::OggBitrateListTop(1), 240);
    // The rates go up in steps of 2 from 46, so the odd 127 is missing. Index(127) would round
    // down to 40, the place of 126, hence the check against a plain 0.
    SharedOggExportSettings() = OggExportSettings{127000, 0};  // not listed: the first entry
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Selected(dlg), 0);
            EXPECT_FALSE(Checked(dlg, controls::kObVbrId));
            HWND list = GetDlgItem(dlg, controls::kObListId);
            // 500 is the last stereo entry, at index 227, so index 228 must be refused and the
            // selection that follows starts from a valid state.
            EXPECT_FALSE(test::SelectItem(list, Index(502))) << "stereo ends at 500";
            ASSERT_TRUE(test::SelectItem(list, Index(128)));
        },
        IDOK);
    exporter_->Configure(nullptr, nullptr, 0);
    // The chosen entry, 128 at index 41, is stored in bits per second again.
    EXPECT_EQ(SharedOggExportSettings().oes_BitRate, 128000);
}

}  // namespace
