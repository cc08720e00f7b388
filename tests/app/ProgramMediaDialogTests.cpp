// The wave exporter's "Choose Wave Codec", the "Dithering Options" and the import dialog's
// long-operation mark in the running program, chosen like a user; the files written with the
// chosen codec or PCM form are read back by ffprobe and sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/WaitWindows.h"
#include "controls/FileDialogs.h"
#include "core/CommandIds.h"
#include "core/ProgramState.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/SampleConvert.h"
#include "media/Exporter.h"
#include "media/WaveCodec.h"
#include "ui/media/DitherDialog.h"
#include "ui/media/WaveCodecDialog.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "view/OpenFiles.h"
#include "support/TestPaths.h"
#include "DialogInput.h"

namespace {

using dlgtest::Checked;
using dlgtest::Choose;
using dlgtest::Click;
using dlgtest::Png;
using dlgtest::Text;
using dlgtest::Visible;

// Runs a command through popen and returns its standard output without the trailing line ends. The
// exit status is not looked at and error output is dropped, so a missing tool or a failed command
// shows up as an empty or short string, which the callers have to check. Line breaks inside the
// output stay, so answers of several lines can be compared whole.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Reads the texts of a combo box or a list box through the window messages, in display order.
// CB_GETLBTEXT and LB_GETTEXT take no buffer length, so an entry has to fit in 255 characters. An
// error count of -1 gives an empty vector.
std::vector<std::string> Items(HWND dlg, int32_t id, bool combo) {
    std::vector<std::string> items;
    HWND c = ui::GetDlgItem(dlg, id);
    const LRESULT n = ui::SendMessage(c, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char buffer[256] = "";
        ui::SendMessage(c, combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
        items.push_back(buffer);
    }
    return items;
}
// Index of the first entry that contains the part, or -1. It is a substring match, so "8000 Hz"
// also matches an entry reading "48000 Hz"; the order of the list decides which one is found.
int Find(const std::vector<std::string>& items, const std::string& part) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].find(part) != std::string::npos) return int(i);
    return -1;
}
LRESULT Sel(HWND dlg, int32_t id, UINT msg) { return ui::SendDlgItemMessage(dlg, id, msg, 0, 0); }

// Builds a 16-bit PCM format (tag 1) with its derived fields: 44100 Hz stereo gives 176400 bytes
// per second and 4 bytes per frame.
ReaderWaveFormat Pcm16(int32_t rate, int32_t channels) {
    return ReaderWaveFormat{1, uint16_t(channels), uint32_t(rate), uint32_t(rate * channels * 2), uint16_t(channels * 2), 16, 0};
}

// Drives the exporter the way the program does: Configure makes it and answers its dialog, then
// Write sends a tone through the same object. The tests then examine the finished file with
// outside tools rather than with the program's own reader.
class ProgramMediaDialogTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // An empty answer means the tool could not be run. The fatal assertion in SetUp keeps the
        // test body from running, so a missing package is reported here and not as a wrong file
        // format later.
        ASSERT_TRUE(Shell("sox --version").size() > 0) << "sox (package sox) is not installed";
        ASSERT_TRUE(Shell("ffprobe -version").size() > 0) << "ffprobe (package ffmpeg) is not installed";
        UseVirtualDevice();
    }
    // Configure of a new wave exporter over `source`, the dialog driven by fn and ended with
    // `button`; the exporter stays for writing.
    int32_t Configure(const ReaderWaveFormat& source, uint32_t flags, std::function<void(HWND)> fn, int32_t button) {
        // Each call starts with a fresh exporter. A choice that reappears in the next dialog
        // therefore cannot have been kept in the exporter object.
        exporter_.reset(CreateExporter(0));
        EXPECT_NE(exporter_, nullptr);
        if (!exporter_) return -99;
        exporter_->SetStreamInfo(&source, 0);
        bool seen = false;
        // Armed before Configure is called, because that call does not return until the modal
        // dialog has been closed.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
            // A failed ASSERT inside fn returns only from fn, so the button is still clicked and
            // the modal loop ends instead of hanging the test.
            Click(dlg, button);
        });
        const int32_t r = exporter_->Configure(nullptr, nullptr, flags);
        // Drops the handler if no dialog came up. It refers to locals of this call and would
        // otherwise answer some later dialog.
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(seen) << "the codec dialog was shown";
        return r;
    }
    // A tone of `frames` through the configured exporter.
    int32_t Write(const std::string& path, const ReaderWaveFormat& source, int32_t frames) {
        if (OpenExporter(exporter_.get(), path.c_str(), &source) != kReaderOk) return kReaderFailed;
        std::vector<int16_t> s(size_t(frames) * source.wf_Channels);
        // Dividing by the channel count first gives the frame number, so all channels of a frame
        // carry the same value. At 44100 Hz a step of 0.03 radians per frame is a tone of about
        // 210 Hz.
        for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(12000 * std::sin(double(i / source.wf_Channels) * 0.03));
        // Block positions and lengths count frames, while the data pointer advances by frames
        // times channels. 44100 frames go out as eleven blocks of 4000 and a last one of 100.
        for (int32_t at = 0; at < frames; at += 4000) {
            const int32_t n = std::min(4000, frames - at);
            ExportBlock b{kExportAudioFrames, at, s.data() + size_t(at) * source.wf_Channels, n, nullptr};
            if (exporter_->Write(b) != kReaderOk) return kReaderFailed;
        }
        // The result of Close is the result of Write, so a failure while finishing the file is not
        // lost.
        return exporter_->Close(nullptr);
    }
    // Set by Configure and used afterwards by Write and Describe; the next Configure destroys it.
    std::unique_ptr<VideoExport2> exporter_;
};

// A codec chosen in the dialog writes its format tag; one at another rate and channel count
// goes through the conversion. The dialog opens again on the remembered choice.
TEST_F(ProgramMediaDialogTest, ACodecChosenInTheDialogWritesItsFormat) {
    Start();
    const ReaderWaveFormat source = Pcm16(44100, 2);
    // Declared outside the dialog handler because the checks on them run after the dialog is gone.
    std::vector<std::string> codecs, formats;
    int gsm = -1, gsmFormat = -1;
    std::string driver;
    ASSERT_EQ(Configure(source, 0,
                        [&](HWND dlg) {
                            codecs = Items(dlg, kWcCodecComboId, true);
                            gsm = Find(codecs, "GSM");
                            // Entry 0 is "No compression", so a real codec has an index above 0;
                            // this also rejects the -1 of a failed search.
                            ASSERT_GT(gsm, 0);
                            Choose(dlg, kWcCodecComboId, gsm);
                            formats = Items(dlg, kWcFormatListId, false);
                            gsmFormat = Find(formats, "8000 Hz, Mono");
                            ASSERT_GE(gsmFormat, 0);
                            EXPECT_EQ(Sel(dlg, kWcFormatListId, LB_GETCURSEL), 0) << "nothing takes 44.1 kHz stereo";
                            EXPECT_FALSE(Visible(dlg, kWcRateComboId));
                            EXPECT_TRUE(Visible(dlg, kWcDriverTextId));
                            driver = Text(dlg, kWcDriverTextId);
                            Choose(dlg, kWcFormatListId, gsmFormat);
                            Png(dlg, "wave_codec_dialog.png");
                        },
                        IDOK),
              kReaderOk)
        << "a codec gives 0";
    EXPECT_EQ(codecs.at(0), "No compression");
    EXPECT_GE(codecs.size(), 6u) << "the layer's WAVE encoders";
    EXPECT_EQ(formats.size(), 1u) << "GSM 6.10 has one form: 8 kHz mono";
    EXPECT_NE(driver.find("\nVersion "), std::string::npos) << driver;
    ExportDescription d{};
    ASSERT_EQ(exporter_->Describe(&d, nullptr), kReaderOk);
    // The rate is in kbit/s: a block of the Microsoft GSM form packs 320 samples into 65 bytes,
    // which at 8000 Hz makes 13000 bits per second.
    EXPECT_EQ(d.ed_BitRate, 13);

    const std::string path = dir_ + "gsm.wav";
    ASSERT_EQ(Write(path, source, 44100), kReaderOk);
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of default=nw=1 '" + path + "'"),
              "codec_name=gsm_ms\nsample_rate=8000\nchannels=1");
    const long soxFrames = std::atol(Shell("sox --i -s '" + path + "'").c_str());
    // One second of source becomes 8000 frames at 8000 Hz. The codec stores whole blocks of 320
    // samples, so the count may be one block short or two blocks over.
    EXPECT_GE(soxFrames, 8000 - 320);
    EXPECT_LE(soxFrames, 8000 + 640);

    // Again: the remembered codec and format are selected; Cancel fails Configure.
    int codecShown = -1, formatShown = -1;
    // Configured with a new exporter over the same source, and the handler only reads the
    // selections, so they are the dialog's own.
    EXPECT_EQ(Configure(source, 0,
                        [&](HWND dlg) {
                            codecShown = int(Sel(dlg, kWcCodecComboId, CB_GETCURSEL));
                            formatShown = int(Sel(dlg, kWcFormatListId, LB_GETCURSEL));
                        },
                        IDCANCEL),
              kReaderFailed);
    EXPECT_EQ(codecShown, gsm);
    EXPECT_EQ(formatShown, gsmFormat);
}

// The source form is selected where the codec takes it, and its file is what ffprobe says.
TEST_F(ProgramMediaDialogTest, TheSourceFormIsSelectedWhereTheCodecTakesIt) {
    Start();
    const ReaderWaveFormat source = Pcm16(22050, 1);
    std::string selected;
    ASSERT_EQ(Configure(source, 0,
                        [&](HWND dlg) {
                            const int ima = Find(Items(dlg, kWcCodecComboId, true), "IMA WAV");
                            ASSERT_GT(ima, 0);
                            Choose(dlg, kWcCodecComboId, ima);
                            const std::vector<std::string> formats = Items(dlg, kWcFormatListId, false);
                            // Read straight after choosing the codec, without touching the format
                            // list, so this is the entry the dialog picked for a 22050 Hz mono
                            // source.
                            const LRESULT at = Sel(dlg, kWcFormatListId, LB_GETCURSEL);
                            ASSERT_GE(at, 0);
                            selected = formats[size_t(at)];
                            // The search for "8000 Hz" would stop at "48000 Hz" too if that came
                            // first, giving equal indexes; the strict comparison holds only when
                            // the 8000 Hz entry precedes it.
                            EXPECT_GT(Find(formats, "48000 Hz"), Find(formats, "8000 Hz")) << "ordered by rate";
                        },
                        IDOK),
              kReaderOk);
    // rfind with position 0 tests for a prefix, so further text after the channel name is allowed.
    EXPECT_EQ(selected.rfind("22050 Hz, 4 Bit, Mono", 0), 0u) << selected;
    const std::string path = dir_ + "ima.wav";
    ASSERT_EQ(Write(path, source, 22050), kReaderOk);
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of default=nw=1 '" + path + "'"),
              "codec_name=adpcm_ima_wav\nsample_rate=22050\nchannels=1");
}

// "No compression" with PCM choices: the ten forms at the target rate, a typed rate, and the
// chosen form written; without them one entry shows the source; the empty-list flag.
TEST_F(ProgramMediaDialogTest, PcmChoicesTakeATypedRateAndTheChosenForm) {
    Start();
    const ReaderWaveFormat source = Pcm16(44100, 2);
    std::vector<std::string> before, after;
    LRESULT selected = -1;
    ASSERT_EQ(Configure(source, kCfOfferPcm,
                        [&](HWND dlg) {
                            Choose(dlg, kWcCodecComboId, 0);
                            before = Items(dlg, kWcFormatListId, false);
                            selected = Sel(dlg, kWcFormatListId, LB_GETCURSEL);
                            EXPECT_TRUE(Visible(dlg, kWcRateComboId));
                            EXPECT_FALSE(Visible(dlg, kWcDescriptionId));
                            EXPECT_EQ(Text(dlg, kWcRateComboId), "44100 Hz");
                            // Only the digits are typed, without the "Hz" the field shows, and the
                            // list still has to follow the new rate.
                            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, kWcRateComboId), "22050"));
                            // Lets the dialog handle the pending messages of the typing before its
                            // list is read.
                            ui::PumpPendingMessages();
                            after = Items(dlg, kWcFormatListId, false);
                            EXPECT_EQ(Sel(dlg, kWcFormatListId, LB_GETCURSEL), selected) << "the selection is kept";
                            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, kWcRateComboId), "100"));
                            ui::PumpPendingMessages();
                            EXPECT_EQ(Items(dlg, kWcFormatListId, false), after) << "100 Hz is below the range";
                            // The first form differs from the source in rate, depth and channel
                            // count, so the file written below passes through all three
                            // conversions.
                            Choose(dlg, kWcFormatListId, 0);  // 8 bit mono
                            Png(dlg, "wave_codec_pcm.png");
                        },
                        IDOK),
              1)
        << "no codec gives 1";
    // The forms run by depth, with mono before stereo in each pair: 16 bit is the second depth, so
    // 16 bit stereo is entry 3, and entry 4 is 24 bit mono.
    const std::vector<std::string> want = {
        "44100 Hz;   8 Bit;  Mono", "44100 Hz;   8 Bit;  Stereo", "44100 Hz;  16 Bit;  Mono", "44100 Hz;  16 Bit;  Stereo",
        "44100 Hz;  24 Bit;  Mono", "44100 Hz;  24 Bit;  Stereo", "44100 Hz;  32 Bit;  Mono", "44100 Hz;  32 Bit;  Stereo",
        "44100 Hz;  32 Bit Float;  Mono", "44100 Hz;  32 Bit Float;  Stereo"};
    EXPECT_EQ(before, want);
    EXPECT_EQ(selected, 3) << "the source: 16 bit stereo";
    ASSERT_EQ(after.size(), want.size());
    EXPECT_EQ(after[4], "22050 Hz;  24 Bit;  Mono");
    const std::string path = dir_ + "pcm8.wav";
    ASSERT_EQ(Write(path, source, 44100), kReaderOk);
    EXPECT_EQ(Shell("sox --i -r '" + path + "'"), "22050");
    EXPECT_EQ(Shell("sox --i -c '" + path + "'"), "1");
    EXPECT_EQ(Shell("sox --i -b '" + path + "'"), "8");
    const long frames = std::atol(Shell("sox --i -s '" + path + "'").c_str());
    // Half the rate gives half of the 44100 frames; two frames of slack are left for the ends of
    // the rate conversion.
    EXPECT_NEAR(frames, 22050, 2);

    // Without PCM choices one entry shows the target (the source); the flag leaves the list empty.
    std::vector<std::string> single, none;
    Configure(
        source, 0,
        [&](HWND dlg) {
            Choose(dlg, kWcCodecComboId, 0);
            single = Items(dlg, kWcFormatListId, false);
        },
        IDCANCEL);
    EXPECT_EQ(single, std::vector<std::string>{"44100 Hz; 16 Bit; Stereo"});
    Configure(
        source, kCfOfferPcm | kCfNoPcmTargets,
        [&](HWND dlg) {
            Choose(dlg, kWcCodecComboId, 0);
            none = Items(dlg, kWcFormatListId, false);
        },
        IDCANCEL);
    // An empty vector would also result if the handler had not run; Configure's own check that the
    // dialog was shown rules that out.
    EXPECT_TRUE(none.empty());
}

// "&Dithering" opens the dither options: the depth is limited when the edit loses the focus
// and at OK; the mode and depth take effect at once and come back after a restart.
TEST_F(ProgramMediaDialogTest, DitherOptionsFromTheCodecDialogAreKeptAcrossARestart) {
    // Both values are written before Start, so that the program reads them while starting up.
    plat::IniWriteString(ini_.c_str(), "Sync", "DitherFlags", "3");
    plat::IniWriteString(ini_.c_str(), "Sync", "DitherBits", "0.5");
    Start();
    std::string shown, high, low;
    bool triangular = false, dithered = false;
    Configure(
        Pcm16(44100, 2), 0,
        [&](HWND codec) {
            // Armed from inside the codec dialog's handler, since the dither dialog opens modally
            // on top of it when the button is clicked below.
            ui::test::OnNextModalDialog([&](HWND dlg) {
                dithered = true;
                shown = Text(dlg, kDitherDepthId);
                triangular = Checked(dlg, kDitherModeIds[2]);
                HWND edit = ui::GetDlgItem(dlg, kDitherDepthId);
                ui::SetFocus(edit);
                ASSERT_TRUE(ui::test::TypeText(edit, "20"));
                // Moving the focus to another control is what makes the edit limit its value; the
                // text is read back only after that: 20 becomes 16.00 and -3 becomes 0.00.
                ui::SetFocus(ui::GetDlgItem(dlg, kDitherModeIds[0]));
                ui::PumpPendingMessages();
                high = Text(dlg, kDitherDepthId);
                ui::SetFocus(edit);
                ASSERT_TRUE(ui::test::TypeText(edit, "-3"));
                ui::SetFocus(ui::GetDlgItem(dlg, kDitherModeIds[0]));
                ui::PumpPendingMessages();
                low = Text(dlg, kDitherDepthId);
                // This time OK follows instead of a focus change made by the test. The value has
                // more decimals than the two the field displays.
                ASSERT_TRUE(ui::test::TypeText(edit, "1.255"));
                Click(dlg, kDitherModeIds[4]);
                Png(dlg, "dither_dialog.png");
                Click(dlg, IDOK);
            });
            Click(codec, kWcDitherButtonId);
            ui::test::OnNextModalDialog(nullptr);
        },
        IDCANCEL);
    ASSERT_TRUE(dithered) << "the dither options were shown";
    EXPECT_EQ(shown, "0.50");
    EXPECT_TRUE(triangular);
    EXPECT_EQ(high, "16.00");
    EXPECT_EQ(low, "0.00");
    // The codec dialog was closed with Cancel, yet the dither choice stands: it was taken over by
    // the OK of its own dialog.
    EXPECT_EQ(DitherMode, kDitherShaped2);
    // The tolerance excludes a depth rounded to two decimals, such as 1.25 or 1.26.
    EXPECT_NEAR(PlaySettings.DitherBits, 1.255, 1e-9);

    // Cancel changes nothing.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        Click(dlg, kDitherModeIds[0]);
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(OpenDitherDialog(), 0);
    EXPECT_EQ(DitherMode, kDitherShaped2);

    app_->ExitInstance();
    char text[32] = "";
    plat::IniGetString(ini_.c_str(), "Sync", "DitherFlags", "", text, sizeof text);
    // The stored number is one above the index of the button: 3 showed the button at index 2 as
    // checked, and the click on index 4 is stored as 5.
    EXPECT_STREQ(text, "5");
    // Puts other values into the globals, which outlive the program object. Without this the
    // checks after Start would pass even if nothing was read from the file.
    DitherMode = kDitherTriangular;
    PlaySettings.DitherBits = 0.5;
    Start();
    EXPECT_EQ(DitherMode, kDitherShaped2);
    EXPECT_NEAR(PlaySettings.DitherBits, 1.255, 1e-6);
    // A depth of 1.255 bits: the table's noise is within 2^1.255 / 128 x 16384 either way.
    float peak = 0;
    for (float v : DitherNoiseTable) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 100.0f);
    // The bound is twice the range given above: 2 x 16384 x 2.387 / 128, about 611. The lower
    // bound of 100 rejects a table that is empty or nearly silent.
    EXPECT_LT(peak, 2 * 16384.0f * std::pow(2.0f, 1.255f) / 128.0f);
}

// File > Wave... runs its dialog inside a long operation on the project.
TEST_F(ProgramMediaDialogTest, TheImportDialogRunsAsALongOperation) {
    Start();
    ProjektInfo* during = nullptr;
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        // Has to be read while the dialog is open, since the mark is gone once the menu command
        // returns.
        during = GetLongOperationProject();
        Click(dlg, IDCANCEL);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdImportWave));
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
    // With no project open the mark is a special pointer value rather than null, because null
    // stands for no long operation at all, as the next check shows.
    EXPECT_EQ(during, kLongOperationWithoutProject) << "no project window is open";
    EXPECT_EQ(GetLongOperationProject(), nullptr) << "the mark ends with the dialog";
}

}  // namespace
