// The offline echo's values: the laws of its controls, the clamps, its preset files with the
// older layouts, the delay heard for mono and stereo blocks, and one echo's taps against sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../app/DialogInput.h"
#include "../app/SteppedProgramFixture.h"
#include "DSP/echo/EchoEngine.h"
#include "core/ProgramState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayThread.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "support/AllocationCount.h"
#include "support/Shell.h"
#include "ui/edit/EchoDialogs.h"
#include "EditTestEnv.h"
#include "core/RtRecords.h"
#include "edit/EchoProcess.h"
#include "edit/EffectProcess.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "project/WavTestEnv.h"
#include <sndfile.h>

namespace {

using edittest::Folder;

// Three value sets are clamped first, then every result stands beside its expected number in one
// table. All numbers are held as double, so whole numbers, floats and bit flags go through the
// same comparison.
TEST(EchoLaws, TempoLevelsAndClamps) {
    struct Case {
        const char* what;
        double got, want;
    };
    // The delay of 5000 ms lies within the hall's limit. Mode 9 becomes 4, and the delay has to be
    // judged as a hall's delay, or it would come back as 2000.
    EchoValues wild;
    wild.mode = 9, wild.delayMs = 5000, wild.feedbackPct = 200, wild.wetPct = -5, wild.dryPct = 101;
    wild.room = NAN, wild.damping100 = 0, wild.options = 0xFF;
    ClampEchoValues(&wild);
    // The same 5000 ms in mode 1 must be cut to 2000, which shows that the upper limit depends on
    // the mode.
    EchoValues echo;
    echo.mode = 1, echo.delayMs = 5000, echo.feedbackPct = 200;
    ClampEchoValues(&echo);
    // A NaN compares false with both bounds, so a plain range check can let it through. It has to
    // be caught on its own and replaced by the default.
    EchoValues notANumber;
    notANumber.delayMs = NAN;
    ClampEchoValues(&notANumber);
    // The BPM rows follow 60000 / x: 60000 / 120 = 500 and 60000 / 250 = 240, while a delay of 0
    // cannot be divided by and shows 60000. For the levels, 32767 x 0.30 = 9830.1 is stored as
    // 9830. Going back, 9830 / 32767 is 29.9997 %, so the way back must round, as cutting off
    // would give 29.
    const Case cases[] = {
        {"BPM 120 is 500 ms", EchoDelayOfBpm(120), 500},
        {"a delay of 0 shows BPM 60000", EchoBpmOfDelay(0), 60000},
        {"250 ms is 240 BPM", EchoBpmOfDelay(250), 240},
        {"30 % is 9830", double(EchoLevelOfPercent(30)), 9830},
        {"100 % is 32767", double(EchoLevelOfPercent(100)), 32767},
        {"9830 is 30 %", double(EchoPercentOfLevel(9830)), 30},
        {"a mode past hall is hall", double(wild.mode), 4},
        {"hall keeps a reverb time of 5 s", wild.delayMs, 5000},
        {"an echo's delay stops at 2000 ms", echo.delayMs, 2000},
        {"feedback never passes 100 %", double(echo.feedbackPct), 100},
        {"wet from 0", double(wild.wetPct), 0},
        {"dry up to 100", double(wild.dryPct), 100},
        {"room that is no number: its default", wild.room, 10},
        {"damping at least 0.01", wild.damping100, 1},
        {"only ping-pong and link", double(wild.options), double(kEchoPingPong | kEchoLinkMix)},
        {"a delay that is no number: 250 ms", notANumber.delayMs, 250},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
}

// Values written come back; hall alone keeps its reverb keys; files of the older layout
// (no WetMix) read as the dialog always read them.
TEST(EchoPresets, RoundTripsHallKeysAndOlderFiles) {
    Folder folder;
    const std::string echoFile = folder.path + "/a.ech", hallFile = folder.path + "/h.ech";
    EchoValues v;
    // 333.25 has an exact binary form and needs two decimals only, so a trip through the text
    // "333.25" loses nothing.
    v.mode = 2, v.delayMs = 333.25f, v.feedbackPct = 45, v.wetPct = 70, v.dryPct = 30, v.options = kEchoPingPong;
    ASSERT_TRUE(WriteEchoPreset(echoFile.c_str(), v));
    // The same variable takes every later read in this test, so a field the reader left alone
    // would show the value of the preset read before it.
    EchoValues back;
    ASSERT_TRUE(ReadEchoPreset(echoFile.c_str(), &back));
    EXPECT_EQ(back.mode, 2);
    EXPECT_FLOAT_EQ(back.delayMs, 333.25f);
    EXPECT_EQ(back.feedbackPct, 45);
    EXPECT_EQ(back.wetPct, 70);
    EXPECT_EQ(back.dryPct, 30);
    EXPECT_EQ(back.options, kEchoPingPong);
    char text[64] = "";
    // The returned 6 is the length of "absent". The fallback text comes back only if the key is
    // missing from the file.
    EXPECT_EQ(plat::IniGetString(echoFile.c_str(), "ECHO", "ReverbDelay", "absent", text, sizeof text), 6);
    EXPECT_STREQ(text, "absent") << "no reverb keys outside hall";

    EchoValues hall;
    // The file holds other numbers than the fields do: ReverbDelay is room + 10, so 25 is stored
    // as 35, and ReverbCutOff is damping100 / 100, so 40 is stored as 0.40. The read below has to
    // undo both.
    hall.mode = 4, hall.delayMs = 4200, hall.room = 25, hall.damping100 = 40, hall.wetPct = 60, hall.dryPct = 90;
    ASSERT_TRUE(WriteEchoPreset(hallFile.c_str(), hall));
    plat::IniGetString(hallFile.c_str(), "ECHO", "ReverbDelay", "", text, sizeof text);
    EXPECT_STREQ(text, "35");
    plat::IniGetString(hallFile.c_str(), "ECHO", "ReverbCutOff", "", text, sizeof text);
    EXPECT_STREQ(text, "0.40");
    ASSERT_TRUE(ReadEchoPreset(hallFile.c_str(), &back));
    EXPECT_EQ(back.mode, 4);
    EXPECT_FLOAT_EQ(back.delayMs, 4200);
    EXPECT_FLOAT_EQ(back.room, 25);
    EXPECT_FLOAT_EQ(back.damping100, 40);

    struct Old {
        const char* mode;
        const char* decay;
        int32_t wantMode, wantWet, wantDry;
        uint32_t wantOptions;
        float wantDelay;
    };
    // Each file asks for 5000 ms, and only the row that ends in hall keeps it. In the hall row the
    // Decay of 40 becomes wet 40 and dry 100 - 40 = 60. The other rows take fixed wet and dry
    // levels whatever their Decay is.
    const Old olds[] = {
        {"3", "50", 1, 100, 0, 0, 2000},          // track delay became a feedback echo
        {"4", "40", 4, 40, 60, kEchoLinkMix, 5000},  // hall: linked, wet from Decay
        {"0", "20", 0, 100, 100, 0, 2000},
    };
    // The mode is part of the file name, so each row starts from a new file. Leaving WetMix
    // unwritten is what makes it an older layout.
    for (const Old& o : olds) {
        const std::string path = folder.path + "/old" + o.mode + ".ech";
        plat::IniWriteString(path.c_str(), "ECHO", "Delay", "5000");
        plat::IniWriteString(path.c_str(), "ECHO", "Feedback", o.mode);
        plat::IniWriteString(path.c_str(), "ECHO", "Decay", o.decay);
        plat::IniWriteString(path.c_str(), "ECHO", "Flags", "2");
        ASSERT_TRUE(ReadEchoPreset(path.c_str(), &back));
        EXPECT_EQ(back.mode, o.wantMode) << o.mode;
        EXPECT_EQ(back.wetPct, o.wantWet) << o.mode;
        EXPECT_EQ(back.dryPct, o.wantDry) << o.mode;
        EXPECT_EQ(back.options, o.wantOptions) << o.mode << ": Flags is not read from an older file";
        EXPECT_FLOAT_EQ(back.delayMs, o.wantDelay) << o.mode;
    }
    // WetMix is present here, so Decay is read as the feedback and 250 is cut to 100.
    const std::string odd = folder.path + "/odd.ech";
    plat::IniWriteString(odd.c_str(), "ECHO", "Delay", "nan");
    plat::IniWriteString(odd.c_str(), "ECHO", "Decay", "250");
    plat::IniWriteString(odd.c_str(), "ECHO", "WetMix", "70");
    ASSERT_TRUE(ReadEchoPreset(odd.c_str(), &back));
    EXPECT_FLOAT_EQ(back.delayMs, 250) << "not a number: the default";
    EXPECT_EQ(back.feedbackPct, 100) << "feedback at most 100 %";
    EXPECT_FALSE(ReadEchoPreset((folder.path + "/none.ech").c_str(), &back));
}

// The dialog's values on the preview block, sized as the offline dialog sizes them.
void SetPreviewEcho(const EchoValues& v) {
    // The block is shared: RunProcessor passes no echo values, so a caller must set them here
    // before each run.
    TrackRtBlock& b = EchoPreviewBlock();
    // The records are filled first, because the delay line and the reverb are then built from what
    // they hold.
    EchoValuesToRecords(v, &b.tr_Echo, &b.tr_Reverb);
    // The feedback goes in as a factor, so 50 % becomes 0.5.
    SetupEchoDelayLine(&b.tr_Echo, float(v.feedbackPct) * 0.01f, kEchoSizeFloat);
    if (v.mode == 4) BuildReverb(&b.tr_Reverb, kEchoSizeFloat);
}

// Sends interleaved samples through a new processor in the order Prepare, BeginPass, Process for
// each block, Finish. The output is as long as the input, so echoes falling past its end are not
// returned. The caller sets the preview block first, and channels must not be 0.
std::vector<float> RunProcessor(const std::vector<float>& in, int32_t channels) {
    std::unique_ptr<EffectProcessor> p(NewEchoProcessor());
    const int32_t frames = int32_t(in.size()) / channels;
    EffectRunInfo info{nullptr, kEchoEffectNumber, 0, frames, channels, 1, 44100, 16};
    // The echo must announce as many output frames as it is given, since out has room for no more.
    EXPECT_EQ(p->Prepare(info), frames);
    p->BeginPass(0, 0, 0);
    std::vector<float> out(in.size());
    // The last block is shorter when frames is no multiple of the block size. Offsets count
    // samples, hence frame times channels, worked out in size_t.
    for (int32_t at = 0; at < frames; at += kEffectBlockFrames) {
        const int32_t n = std::min(kEffectBlockFrames, frames - at);
        EXPECT_EQ(p->Process(in.data() + size_t(at) * size_t(channels), n, out.data() + size_t(at) * size_t(channels), n), n);
    }
    p->Finish();
    return out;
}

// 250 ms at 44100 Hz: the line counts 22050 samples, two a frame, so the echo is heard 11024
// frames on, for a stereo block and, run as a stereo pair, for a mono one.
// The writer as it was, one call into the settings layer a key: a save to a new file and over
// one holding other keys and sections gives its bytes, with and without the hall's keys.
TEST(EchoPresets, WrittenAsTheOneKeyAtATimeCalls) {
    // The reference writer. Writes are held while the keys are set and released before it returns,
    // because slurp reads the bytes from disk straight afterwards.
    const auto oldWrite = [](const std::string& path, const EchoValues& v) {
        plat::IniHoldWrites(path.c_str(), true);
        const plat::IniSection keys(path.c_str(), "ECHO");
        char text[64];
        // The format must match the type of the value: a double for %f, an int32_t for %d. The
        // text buffer is shared by all keys, so each one is written before the next is formatted.
        const auto put = [&](const char* key, const char* format, auto value) {
            std::snprintf(text, sizeof text, format, value);
            keys.WriteString(key, text);
        };
        put("Delay", "%.2f", double(v.delayMs));
        put("Feedback", "%d", v.mode);
        put("Decay", "%d", v.feedbackPct);
        put("DryMix", "%d", v.dryPct);
        put("WetMix", "%d", v.wetPct);
        put("Flags", "%d", int32_t(v.options));
        if (v.mode == 4) {
            put("ReverbDelay", "%.0f", double(v.room + 10.0f));
            put("ReverbCutOff", "%.2f", double(v.damping100 * 0.01f));
        }
        plat::IniHoldWrites(path.c_str(), false);
    };
    // Binary mode keeps "\r\n" as it is, so a change of line endings shows up as a difference.
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EchoValues plain, hall;
    // Values that make the formats round: 9999.994 is written as "9999.99", and 39.5 + 10 = 49.5
    // must become a whole number in the same way in both writers.
    hall.mode = 4, hall.delayMs = 9999.994f, hall.room = 39.5f, hall.damping100 = 1.0f, hall.options = kEchoLinkMix;
    // The starting contents are no file at all, a file with some of the keys already set and a
    // section after them, and one with "\r\n" line ends and a foreign key. They cover adding keys,
    // replacing them, and keeping what belongs to others.
    const std::string starts[] = {"", "[ECHO]\nDelay=1\nReverbCutOff=2\n\n[Next]\nFlags=3\n", "[ECHO]\r\nMore=1\r\n"};
    Folder folder;
    for (const EchoValues* v : {&plain, &hall})
        for (const std::string& start : starts) {
            // Both files are removed first, so a round never starts from the output of the one
            // before.
            const std::string x = folder.path + "/old.ech", y = folder.path + "/new.ech";
            std::filesystem::remove(x), std::filesystem::remove(y);
            // The comma puts both writes under the if. The temporary streams close at the end of
            // the statement, so the text is on disk before either writer runs.
            if (!start.empty()) std::ofstream(x, std::ios::binary) << start, std::ofstream(y, std::ios::binary) << start;
            oldWrite(x, *v);
            ASSERT_TRUE(WriteEchoPreset(y.c_str(), *v));
            ASSERT_EQ(slurp(y), slurp(x)) << start << v->mode;
        }
}

// One click is sent through as mono and as stereo, and the frames that are not silent are listed.
// A repeating echo would sound again at 100 + 2 x 11024 = 22148, well inside the 30000 frames, so
// two taps in the list also prove that mode 0 echoes once.
TEST(EchoBlocks, MonoAndStereoHearTheEchoAtTheSameFrame) {
    EchoValues v;
    v.mode = 0, v.delayMs = 250, v.feedbackPct = 50, v.wetPct = 100, v.dryPct = 100;
    SetPreviewEcho(v);
    const int32_t frames = 30000;
    std::vector<float> mono(size_t(frames), 0.0f), stereo(size_t(frames) * 2, 0.0f);
    mono[100] = 1.0f;
    // Frame 100 in stereo is samples 200 and 201. The opposite signs reveal channels that are
    // swapped or mixed.
    stereo[200] = 1.0f, stereo[201] = -1.0f;
    const std::vector<float> m = RunProcessor(mono, 1);
    // Both runs use the shared preview block, so it is set up anew. Anything left from the mono
    // run would appear as an extra tap.
    SetPreviewEcho(v);
    const std::vector<float> s = RunProcessor(stereo, 2);
    std::vector<int32_t> monoTaps, leftTaps, rightTaps;
    for (int32_t i = 0; i < frames; ++i) {
        if (std::fabs(m[size_t(i)]) > 1e-6f) monoTaps.push_back(i);
        if (std::fabs(s[size_t(2 * i)]) > 1e-6f) leftTaps.push_back(i);
        if (std::fabs(s[size_t(2 * i + 1)]) > 1e-6f) rightTaps.push_back(i);
    }
    EXPECT_EQ(monoTaps, (std::vector<int32_t>{100, 100 + 11024}));
    EXPECT_EQ(leftTaps, monoTaps);
    EXPECT_EQ(rightTaps, monoTaps);
    // The right click of -1 times the feedback of 0.5 gives -0.5, so the sign must survive as
    // well.
    EXPECT_NEAR(s[size_t(2 * (100 + 11024) + 1)], -0.5f, 1e-4f);
}

// Mode "1 Delay" at full wet and dry is sox's echo with the same delay and decay: every tap in
// the same frame, at the same level.
TEST(EchoBlocks, OneEchoMeetsSoxEchoTapForTap) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    Folder folder;
    constexpr int kRate = 44100, kFrames = 2 * 44100;
    std::vector<float> in(size_t(kFrames) * 2, 0.0f);
    // The spacings keep clicks and echoes apart: left clicks start at 1000, right ones at 3000,
    // and no echo 13229 frames later meets a click of its channel. The last echo is at 32676 +
    // 13229 = 45905, before the end at 88200.
    for (int k = 0; k < 5; ++k) {
        in[size_t(2 * (1000 + 7919 * k))] = 0.25f + 0.1f * float(k);
        in[size_t(2 * (3000 + 5003 * k) + 1)] = -0.3f;
    }
    const std::string src = folder.path + "/clicks.wav", out = folder.path + "/sox.wav";
    // A float file hands sox the exact values, without rounding to whole sample steps.
    ASSERT_TRUE(wavtest::WriteWithSndfile(src, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate,
                                          std::vector<double>(in.begin(), in.end())));
    EchoValues v;
    v.mode = 0, v.delayMs = 300, v.feedbackPct = 50, v.wetPct = 100, v.dryPct = 100;
    SetPreviewEcho(v);
    const std::vector<float> ours = RunProcessor(in, 2);
    // Our line: trunc(44100 x 300 x 2 x 0.001) = 26460 samples, heard (26460 - 2) / 2 frames on.
    const int32_t delayFrames = (26460 - 2) / 2;
    // The quarter frame keeps the decimal text on frame 13229 whether it is cut or rounded to
    // whole samples. An exact 13229 could fall to 13228 through a tiny rounding error.
    const double ms = (delayFrames + 0.25) * 1000.0 / kRate;
    // -D turns dither off, since its noise would count as taps. The echo arguments are input gain
    // 1, output gain 1, the delay in ms and the decay of 0.5, which matches the 50 % feedback.
    ASSERT_EQ(0, std::system(("sox -D '" + src + "' -e floating-point '" + out + "' echo 1 1 " + std::to_string(ms) +
                              " 0.5")
                                 .c_str()));
    const wavtest::SndfileView sox = wavtest::ReadWithSndfile(out);
    ASSERT_TRUE(sox.opened);
    // sox may write a longer file to let the echo ring out, so only the length of our output is
    // compared.
    ASSERT_GE(sox.floats.size(), ours.size());
    int taps = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const bool mine = std::fabs(ours[i]) > 1e-6f, theirs = std::fabs(sox.floats[i]) > 1e-6f;
        ASSERT_EQ(mine, theirs) << "frame " << i / 2 << " channel " << i % 2;
        if (mine) {
            ++taps;
            EXPECT_NEAR(ours[i], sox.floats[i], 1e-4) << "frame " << i / 2;
        }
    }
    // The count guards against two silent outputs, which would agree everywhere.
    EXPECT_EQ(taps, 20) << "ten clicks and their echoes";
}

// The hall previewed in the running program: its fill allocates nothing; a wet change keeps
// the reverb and its tail, a room change builds it anew.
class ProgramEchoHallTest : public apptest::SteppedProgramFixture {};

// The dialog is modal, so all steps run in a handler registered before the command is sent. The
// handler only notes its findings in locals, and they are checked after the dialog has closed.
TEST_F(ProgramEchoHallTest, PreviewFillAllocatesNothingAndOnlyReverbValuesRebuildTheHall) {
    wav_ = dir_ + "noise.wav";
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + wav_ + "' synth 2 whitenoise vol 0.5"));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    // -1 rather than 0, so a handler that never came to the count cannot pass as "no allocations".
    long long allocations = -1;
    bool keptOnWet = false, tailKept = false, rebuiltOnRoom = false, heard = false;
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        // Focus goes to the field and then on to the Play button, so the field loses it as when a
        // user moves on. Pending messages are handled before the next step.
        auto type = [dlg](int32_t id, const char* text) {
            dlgtest::TypeText(dlg, id, text);
            ui::SetFocus(ui::GetDlgItem(dlg, id));
            ui::SetFocus(ui::GetDlgItem(dlg, kEcPlay));
            ui::PumpPendingMessages();
        };
        dlgtest::Click(dlg, kEcModeButtons[4]);
        type(kEcWetEdit, "40");
        // Drops output from before the preview, so that heard can only come from the preview
        // itself.
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kEcPlay);
        // At most eight device steps. Each waits for the playback thread to go idle before the
        // dialog's messages are handled.
        for (int b = 0; b < 8 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        heard = !plat::VirtualTakeOutput(0).empty();
        // Counting is on only around three direct fills, so allocations by the dialog and the test
        // stay out of the number.
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        for (int i = 0; i < 3; ++i) FillEchoPreview(&PlayUnits[0]);
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        allocations = kortest::RenderAllocations();
        dlgtest::Click(dlg, kEcPlay);
        apptest::DrainPlayback(kDeviceFrames, false);
        EchoParams& p = EchoPreviewBlock().tr_Reverb;
        // An equal pointer alone is weak proof, since a rebuilt buffer could land at the same
        // address. The scan for samples other than 0 shows that the contents survived too, and the
        // null check keeps two missing buffers from passing as equal.
        const float* before = p.ep_Buffer;
        type(kEcWetEdit, "50");
        keptOnWet = p.ep_Buffer == before && before != nullptr;
        for (int32_t i = 0; p.ep_Buffer && i < p.ep_TotalLength; ++i)
            if (p.ep_Buffer[i] != 0.0f) tailKept = true;
        type(kEcFeedbackEdit, "30");  // the hall's base delay
        // A base delay of 30 ms gives a first line of 0.030 x 44100 = 1323 samples.
        rebuiltOnRoom = p.ep_BaseDelay == 30.0f && p.ep_Lengths[0] == int32_t(0.030 * 44100);
        dlgtest::Click(dlg, IDCANCEL);
    });
    // SendMessage returns only after the dialog has closed, so the locals the handler refers to
    // are still alive while it runs.
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(32919, 0), 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(heard);
    EXPECT_EQ(allocations, 0) << "the preview fill";
    EXPECT_TRUE(keptOnWet) << "a wet change keeps the reverb";
    EXPECT_TRUE(tailKept) << "and its tail";
    EXPECT_TRUE(rebuiltOnRoom);
}

}  // namespace
