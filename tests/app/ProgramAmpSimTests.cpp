// Effects > "Ampsimulation..." (the valve amplifier, 241, applied offline) in the running program
// on a stereo WAV range: the editor over the effect's parameters, the model and the drive heard
// through the effect while it is open, OK writing the range as the amplifier runs it directly
// with one undo step, Cancel putting the effect's values back. A picture is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DSP/room/AmpStage.h"
#include "DSP/room/ValveAmplifier.h"
#include "DialogInput.h"
#include "ProgramRangeEffectFixture.h"
#include "engine/playback/PlayThread.h"
#include "platform/audio/VirtualAudio.h"
#include <cstring>
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/services/DspHostService.h"
#include "edit/EffectProcess.h"
#include "project/WavTestEnv.h"
#include "ui/edit/AmpSimDialog.h"

namespace {

constexpr UINT kCmdAmpSim = 39706;
// The tone's peak in 16-bit units, about -8.7 dB below full scale; the meter test also takes it as
// the expected input level.
constexpr int32_t kAmplitude = 12000;
using apptest::Peak;

// The amplifier with the model, drive and no speaker run directly over the source range as the
// processing runs it (pulled): what OK must write. 16-bit units.
std::vector<float> AmpDirect(const std::vector<float>& source, int64_t start, int64_t end, float model,
                             float distortion) {
    // Each call builds a new amplifier with the same settings, so no state is carried over from an
    // earlier one.
    auto make = [&]() -> CAudioEffect* {
        auto* fx = new CValveAmplifier();
        fx->SetParameterValue(1106, model, false, false);
        fx->SetParameterValue(1104, distortion, false, false);
        fx->SetParameterValue(1000, 1.0f, false, false);
        fx->SetEnabled(true, false, false);
        return fx;
    };
    return apptest::PullEffectOverRange(make, source, start, end, 2, 44100);
}

class ProgramAmpSimTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramAmpSimTest()
        : ProgramRangeEffectFixture("stereo.wav", [](int32_t i) { return apptest::ToneSample(kAmplitude, i); }) {
        // The data is interleaved stereo: frame f has its values at 2 * f and 2 * f + 1, which is
        // why frame limits are doubled throughout the tests.
        channels_ = 2;
    }
    // The callback works on the open dialog, and each one here ends by clicking OK or Cancel.
    // Results are copied into locals and checked after the dialog has gone.
    bool Run(const std::function<void(HWND)>& fn) { return RunMenuDialogFollowingTheProject(kCmdAmpSim, fn); }
    // IDCANCEL is passed as the control to focus next, not as a click: the callers go on using the
    // dialog afterwards.
    static void TypeValue(HWND dlg, int32_t id, const char* text) { TypeValueThenFocus(dlg, id, text, IDCANCEL); }
};

TEST_F(ProgramAmpSimTest, ModelAndDriveAreHeardAndWrittenAsTheAmplifierRunsThem) {
    std::string caption, distortion;
    std::vector<std::string> models, speakers;
    std::vector<int16_t> preview;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        models = dlgtest::ComboItems(dlg, kAsModelId);
        speakers = dlgtest::ComboItems(dlg, kAsSpeakerId);
        // Model 2, speaker 0 and the distortion of 70 must agree with the arguments given to
        // AmpDirect below, or the written range is compared with a different sound.
        dlgtest::Choose(dlg, kAsModelId, 2);
        dlgtest::Choose(dlg, kAsSpeakerId, 0);
        TypeValue(dlg, kAsDistortionEditId, "70");
        distortion = dlgtest::Text(dlg, kAsDistortionEditId);
        // Taken before OK, because the preview runs through the effect only while the editor is
        // open.
        preview = CapturePreview(dlg, kAsPlayId, 8);
        dlgtest::Png(dlg, "ampsimulation.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Ampsimulation");
    ASSERT_EQ(models.size(), size_t(kAmpModelCount));
    // The list must follow the table's order, since the selected index is what the test passes on
    // as the model number.
    for (int32_t k = 0; k < kAmpModelCount; ++k) EXPECT_EQ(models[size_t(k)], AmpModelTable[k].name);
    ASSERT_FALSE(speakers.empty());
    EXPECT_EQ(speakers[0], "No speaker");
    EXPECT_EQ(distortion, "70");

    const std::vector<float> want = AmpDirect(original_, kRangeStart, kRangeEnd, 2, 70);
    ASSERT_EQ(want.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    // The peak comes from the second half alone, so the start of the run does not decide it. The
    // lower bound of 1000 then makes sure the comparison with the preview is not one of silence
    // with silence.
    const float loud = Peak(want, want.size() / 2, want.size());
    ASSERT_GT(loud, 1000.0f);
    // Heard through the effect while the editor was open: the driven amplifier's level.
    ASSERT_GT(preview.size(), size_t(8 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(Peak(heard, heard.size() / 2, heard.size()), loud, 0.03f * loud);

    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const int64_t frame = int64_t(i / 2);
        const bool inside = frame >= kRangeStart && frame < kRangeEnd;
        // The expected values start at the range, so i = 2 * kRangeStart reads want[0]; the index
        // is evaluated only for frames inside. There one 16-bit unit of difference is allowed,
        // while outside the tolerance of 0 demands the untouched source.
        ASSERT_NEAR(after[i], inside ? want[i - 2 * kRangeStart] : original_[i], inside ? 1.0f : 0.0f) << "value " << i;
    }
    EXPECT_TRUE(UndoEnabled());
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

TEST_F(ProgramAmpSimTest, CancelPutsTheEffectsValuesBack) {
    ASSERT_TRUE(Run([&](HWND dlg) {
        // Model, distortion and master are all moved away from the 0, 50 and 0 expected at the
        // end, so a value that survived Cancel would show when the dialog is opened again.
        dlgtest::Choose(dlg, kAsModelId, 4);
        TypeValue(dlg, kAsDistortionEditId, "10");
        TypeValue(dlg, kAsMasterEditId, "-7");
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Cancel processes nothing";
    int model = -1;
    std::string distortion, master;
    // The second opening only reads what the effect now holds and cancels too, leaving the project
    // as it was.
    ASSERT_TRUE(Run([&](HWND dlg) {
        model = dlgtest::Selected(dlg, kAsModelId);
        distortion = dlgtest::Text(dlg, kAsDistortionEditId);
        master = dlgtest::Text(dlg, kAsMasterEditId);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(model, 0);
    EXPECT_EQ(distortion, "50");
    EXPECT_EQ(master, "0");
}

// The dialog's "In" and "Out" meters while the range plays through the amplifier: the tone's
// level and the level heard; at rest both at -100 dB.
TEST_F(ProgramAmpSimTest, MetersShowTheLevelsHeard) {
    float in = 0, out = 0, restIn = 0, restOut = 0;
    bool open = false, rest = false;
    std::vector<int16_t> played;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kAsSpeakerId, 0);
        TypeValue(dlg, kAsDistortionEditId, "80");
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
        // Playback is still running when this returns, so the levels can be read during the sound;
        // the click on the play button further down ends it.
        played = CapturePreviewPlaying(dlg, kAsPlayId, 8);
        open = AmpSimShownLevels(dlg, &in, &out);
        dlgtest::Png(dlg, "ampsimulation_meters.png");
        dlgtest::Click(dlg, kAsPlayId);
        // The resting levels are read only after playback has drained, otherwise the meters could
        // still show the tone.
        apptest::DrainPlayback(kDeviceFrames, false);
        rest = AmpSimShownLevels(dlg, &restIn, &restOut);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    // Both readings must have succeeded before the numbers mean anything, as the variables start
    // at 0.
    ASSERT_TRUE(open && rest) << "the meters of the running dialog";
    ExpectMetersShowTheToneAndWhatWasHeard(played, float(kAmplitude), in, out, restIn, restOut);
}

TEST(AmpSimDialog, SpeakerNamesAndTheMixLaw) {
    const struct {
        const char* file;
        // A null name marks a file that must be refused: one without the "va_" prefix, with
        // nothing after it, or without the .wav ending, which is accepted in either case. A rate
        // suffix such as "#48kHz" is cut off, but "#b" is no rate and stays in the name.
        const char* name;
    } rows[] = {{"va_Closed 1x12.wav", "Closed 1x12"}, {"va_Open 2x12#48kHz.wav", "Open 2x12"},
                {"va_x#192kHz.WAV", "x"}, {"va_a#b.wav", "a#b"}, {"Closed.wav", nullptr}, {"va_.wav", nullptr},
                {"va_cab.aiff", nullptr}};
    for (const auto& r : rows) {
        char name[64] = {};
        EXPECT_EQ(AmpSpeakerName(r.file, name, int32_t(sizeof name)), r.name != nullptr) << r.file;
        if (r.name) {
            EXPECT_STREQ(name, r.name) << r.file;
        }
    }
    const struct {
        float mix, wet, dry;
    } laws[] = {{100, 0.0f, -40.0f}, {0, -40.0f, -6.0f}, {50, -5.9f, -8.9f}};
    for (const auto& l : laws) {
        // Starting at 99, far from every expected level, makes an output that is never written
        // fail.
        float wet = 99, dry = 99;
        AmpMixToDryWet(l.mix, &wet, &dry);
        EXPECT_NEAR(wet, l.wet, 0.05f) << l.mix;
        EXPECT_NEAR(dry, l.dry, 0.05f) << l.mix;
    }
}

TEST(AmpSimDialog, TheHostGoesIntoTheTitle) {
    const struct {
        int32_t kind, index;
        // The index counts from 0 and the title from 1, so index 4 reads "Mixer Track 5"; the
        // other rows pass -1 and show no number. Kind 6 replaces the effect's name altogether,
        // while kinds 1 and 7 leave it bare.
        const char* title;
    } rows[] = {{1, -1, "Ampsimulation"},
                {2, -1, "Ampsimulation - Object Editor"},
                {3, 4, "Ampsimulation - Mixer Track 5"},
                {4, -1, "Ampsimulation - Mixer Master"},
                {5, -1, "Ampsimulation - Mixer Surround"},
                {6, -1, "Effect Setup for Batch Processing"},
                {7, -1, "Ampsimulation"}};
    for (const auto& r : rows) {
        const int32_t placement[2] = {r.kind, r.index};
        EXPECT_EQ(EffectHostTitle("Ampsimulation", placement), r.title) << r.kind;
    }
    // Without a placement the title is the plain name, as for kind 1.
    EXPECT_EQ(EffectHostTitle("Ampsimulation", nullptr), "Ampsimulation");
}

}  // namespace
