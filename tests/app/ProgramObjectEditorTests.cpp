// The object editor in the running program: opened from the Object menu on a VIP's object,
// driven with real input; edits reach the object at once and are heard on the stepped virtual
// device; Cancel, OK (with and without Alt), Apply, template switches and previous/next with
// their one undo step; the redraw after the last of a burst of edits on a stepped timer; the
// pan settings dialog. Pictures of every template go to the artifacts folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SteppedProgramFixture.h"
#include "DialogInput.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/FastMem.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "controls/services/AppService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/MidiUiService.h"
#include "dialogs/ObjectEditor.h"
#include "ui/edit/EqDialogs.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/ToolTip.h"
#include "project/ObjectValues.h"
#include "view/TrackView.h"
#include "ui/edit/DynamicsDialogs.h"

namespace {

using namespace dlgtest;

// Size in frames of one virtual device buffer. Two buffers of stereo 16-bit output hold 2 * 1024 *
// 2 = 4096 values, the 4 * kFrames that the equalizer dialog test expects.
constexpr int32_t kFrames = 1024;
// Rate of the source and of the played output, so times in ms become frames through it: 100 ms is
// kRate / 10 = 4410 frames.
constexpr int32_t kRate = 44100;
// Length of the first object. It is long enough for a 4410 frame fade and leaves 4000 frames to
// compare when the object plays at double speed.
constexpr int32_t kObjectFrames = 8000;
constexpr UINT kCmdObjectEditor = 32973;

// Builds the text the volume edit shows after a fader move, one decimal. A typed volume is shown
// differently, as "-6.02".
std::string Format1(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}
// 0.03 radians per frame at 44100 Hz is a tone of about 210 Hz. Left and right differ in
// frequency, sign and level, so swapped channels would not correlate with their reference and
// Ratio() would come out near 0.
int16_t Left(int32_t i) { return int16_t(12000 * std::sin(i * 0.03)); }
int16_t Right(int32_t i) { return int16_t(-9000 * std::sin(i * 0.011)); }

// Gives each test a stereo source wave and a VIP that plays it through three objects: first_ at
// 0..8000 and second_ at 9000..16000 on track 1, other_ at 16000..24000 on track 2. The tests open
// the editor with OpenFromMenu(), change it with Commit() or Press(), and check the object's
// fields, the undo count and the output of Play().
class ProgramObjectEditorTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(kRate, [](int i) { return Left(i); },
                                                         [](int i) { return Right(i); }));
        CKor4Doc* wave = StartOnWave();
        ASSERT_NE(wave, nullptr);
        source_ = wave->m_Projekt;
        std::snprintf(name_, sizeof name_, "edit.VIP");
        vip_ = NewVip(2, kObjectFrames * 3);
        ASSERT_NE(vip_, nullptr);
        // The project ends with the first object at frame 8000, although the other two objects are
        // placed behind that point.
        vip_->pi_Length = kObjectFrames;
        // Both range borders at 0 leave no range selected.
        vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
        first_ = AddObject(TrackAt(vip_, 0), 0, kObjectFrames);
        second_ = AddObject(TrackAt(vip_, 0), kObjectFrames + 1000, 2 * kObjectFrames);
        other_ = AddObject(TrackAt(vip_, 1), 2 * kObjectFrames, 3 * kObjectFrames);
        ASSERT_TRUE(first_ && second_ && other_);
        std::snprintf(first_->ple_Name, sizeof first_->ple_Name, "first");
        // The menu command opens the editor on the selected object, so first_ has to be selected
        // before a test calls OpenFromMenu().
        first_->ple_Flags |= kPleSelected;
    }
    // The order matters: the timer hooks are global and go back to their defaults first, then the
    // editor is closed while its VIP still exists, and what the close posted is handled before the
    // base fixture takes the program down.
    void TearDown() override {
        g_ObjectEditorTimer = ObjectEditorTimerCalls{};
        CloseObjectEditor(nullptr, 1);
        ui::PumpPendingMessages();
        SteppedProgramFixture::TearDown();
    }
    PlayListEntry* AddObject(SampleInfo* track, int32_t start, int32_t end) {
        // The qualified name is needed because this method hides the base's AddObject. The object
        // always plays source_.
        return SteppedProgramFixture::AddObject(track, source_, start, end, 0);
    }
    // Looked up on each call and not kept, because a test may close the VIP's window; the result
    // is then null.
    CKor4Doc* Doc() { return DocOf(vip_); }
    // The Object menu's command in the VIP's window.
    HWND OpenFromMenu() {
        CKor4Doc* doc = Doc();
        if (!doc) return nullptr;
        // The command is handled before SendMessage returns, and the pump then handles what it
        // posted. As the command is a toggle, the result is null when an editor was open before
        // the call.
        ui::SendMessage(doc->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(kCmdObjectEditor, 0), 0);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    }
    // A click that ends or reopens the editor; the reopen is posted.
    HWND Press(HWND dlg, int32_t id, bool alt = false) {
        // Alt has to be down while the click is handled and is released afterwards, so that it
        // does not reach the next click. A template switch or previous/next replaces the window,
        // so callers must go on with the returned handle; it is null when the click closed the
        // editor.
        if (alt) ui::test::SendKey(dlg, VK_MENU, true, ui::test::kAltKey);
        Click(dlg, id);
        if (alt) ui::test::SendKey(dlg, VK_MENU, false);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    }
    // Leaves the edit, which applies what was typed there.
    void Commit(HWND dlg, int32_t id, const char* text) {
        Type(dlg, id, text);
        // Moving the focus to the name field, 155, makes the edit lose it. So id must be a field
        // other than 155, whose text is taken over while typing.
        ui::SetFocus(ui::GetDlgItem(dlg, 155));
        ui::PumpPendingMessages();
    }
    // Returns interleaved left and right samples as the device got them. Without a view the result
    // is empty, which Ratio() turns into 0, so a check for an audible gain then fails.
    std::vector<int16_t> Play() {
        CKor4Doc* doc = Doc();
        if (!apptest::ViewOf(doc)) return {};
        std::vector<int16_t> out = apptest::PlayWithSpaceBar(doc, 10, kFrames);
        apptest::DrainPlayback(kFrames, false);
        return out;
    }
    // The played left channel over the source's, on the loud frames of [from, to).
    static double Ratio(const std::vector<int16_t>& s, int32_t from, int32_t to, bool right = false) {
        // Least squares gain of the output against the source: sum(s * ref) / sum(ref * ref). If
        // each sample is half its source value the result is 0.5; output that does not follow the
        // source's phase averages out towards 0.
        double num = 0, den = 0;
        for (int32_t i = from; i < to && 2 * i + 1 < int32_t(s.size()); ++i) {
            const double ref = right ? Right(i) : Left(i);
            // Frames near a zero crossing are skipped, since rounding to 16 bits weighs most
            // there.
            if (std::fabs(ref) < 2000) continue;
            num += s[2 * i + (right ? 1 : 0)] * ref;
            den += ref * ref;
        }
        // Zero stands for nothing to compare: an output too short for the interval, or no loud
        // frame in it.
        return den > 0 ? num / den : 0;
    }
    // Tests read this right before the action they measure and compare the difference, so steps
    // recorded by earlier edits do not count.
    int32_t Undos() const { return vip_->pi_UndoCount; }

    ProjektInfo* source_ = nullptr;
    // Set to null by the test that closes the VIP, because the project goes with its window.
    ProjektInfo* vip_ = nullptr;
    PlayListEntry *first_ = nullptr, *second_ = nullptr, *other_ = nullptr;
};

TEST_F(ProgramObjectEditorTest, EveryTemplateRenders) {
    const struct { int32_t id; const char* png; } templates[] = {
        {kOeEffects, "object_editor_2151.png"}, {kOeFades, "object_editor_2152.png"},
        {kOeTimePitch, "object_editor_2153.png"}, {kOeMini, "object_editor_2164.png"},
        {kOeMax, "object_editor_2165.png"},
    };
    for (const auto& t : templates) {
        // The menu command opens the page stored in this setting, so it has to be written before
        // the editor is opened.
        svc::app::SetProgramSetting("Factors", "ObjectEditorID", t.id);
        HWND dlg = OpenFromMenu();
        ASSERT_NE(dlg, nullptr) << t.id;
        EXPECT_EQ(ObjectEditorTemplate(), t.id);
        // The source appears under its project name, song.HDP, though it was loaded from song.wav.
        // There is no " *" at the end because nothing has been changed yet.
        EXPECT_EQ(Caption(dlg), "Object Editor \"first\"  (Track 1)   song.HDP") << "name, track and source";
        // Mini shows no name; every other page starts with it.
        if (t.id == kOeMini) EXPECT_EQ(ui::GetDlgItem(dlg, 155), nullptr);
        else EXPECT_EQ(Text(dlg, 155), "first");
        Png(dlg, t.png);
        OpenFromMenu();  // the command is a toggle
        EXPECT_EQ(ObjectEditorWindow(), nullptr) << t.id;
    }
    // A MIDI object gets the MIDI editor.
    const uint32_t format = first_->ple_SI->si_Format;
    first_->ple_SI->si_Format = (format & ~0xFu) | kSdkMidi;
    HWND dlg = OpenFromMenu();
    // The format is put back before the assertion, which may leave the test and would otherwise
    // leave the source marked as MIDI. The page is chosen when the editor opens, so it stays the
    // MIDI page.
    first_->ple_SI->si_Format = format;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ObjectEditorTemplate(), kOeMidi);
    // 542 is the button that opens the MIDI editor on the object.
    EXPECT_TRUE(Visible(dlg, 542));
    Png(dlg, "object_editor_2114.png");
}

TEST_F(ProgramObjectEditorTest, VolumeAndPanModeAreHeardAtOnce) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    // -6.0206 dB is a factor of 0.5, and full volume is 65535, so the object should hold about
    // 32767. The edit shows the entry again rounded to two decimals.
    Commit(dlg, 1010, "-6.0206");
    EXPECT_NEAR(first_->ple_Volume, 32767, 2);
    EXPECT_EQ(Text(dlg, 1010), "-6.02");
    EXPECT_TRUE(ObjectEditorChanged());
    std::vector<int16_t> out = Play();
    EXPECT_NEAR(Ratio(out, 0, kObjectFrames), 0.5, 0.02);
    EXPECT_NEAR(Ratio(out, 0, kObjectFrames, true), 0.5, 0.02);

    // The pan settings dialog: the -4.5 dB law puts 0.6 on both sides of the centre.
    ui::test::OnNextModalDialog([](HWND pan) {
        Click(pan, 161);
        EXPECT_TRUE(Checked(pan, 161));
        EXPECT_EQ(Text(pan, 485), "Pan");
        Click(pan, IDOK);
    });
    // The dialog is modal and runs to its end inside this click, so its handler has to be
    // registered before.
    Click(dlg, 203);
    ui::PumpPendingMessages();
    // This bit records the pan law picked with 161; it is checked again below after Reset and
    // Cancel.
    EXPECT_TRUE(first_->ple_Flags & 0x8000000);
    EXPECT_EQ(Text(dlg, 485), "Pan");
    out = Play();
    // The volume of 0.5 from above is still in force: -4.5 dB is a factor of 0.596, and 0.5 *
    // 0.596 is about 0.3.
    EXPECT_NEAR(Ratio(out, 0, kObjectFrames), 0.3, 0.02);

    // Cancel in the dialog puts mode and values back, Reset included.
    ui::test::OnNextModalDialog([](HWND pan) {
        // 1071 is Reset. It changes the object while the dialog is open, so the Cancel that
        // follows has something to undo.
        Click(pan, 1071);
        Click(pan, IDCANCEL);
    });
    Click(dlg, 203);
    ui::PumpPendingMessages();
    EXPECT_TRUE(first_->ple_Flags & 0x8000000);
    Press(dlg, IDOK);
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
}

TEST_F(ProgramObjectEditorTest, FadeLengthIsHeardAndTheCurveEditClamps) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeFades);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    // No focus change is needed here: the fade edits take the text over as it is typed. 100 ms at
    // 44100 Hz gives 4410 frames.
    Type(dlg, 156, "100");  // ms
    ui::PumpPendingMessages();
    EXPECT_EQ(first_->ple_FadeIn, kRate / 10);
    // The curve runs to 100 at most, and the edit itself is rewritten to the value that was kept.
    Type(dlg, 143, "150");
    EXPECT_EQ(Text(dlg, 143), "100");
    EXPECT_EQ(first_->ple_FadeInShape, 100);
    // Text that is not a number counts as 0, so the 100 from before does not survive.
    Type(dlg, 143, "abc");
    EXPECT_EQ(first_->ple_FadeInShape, 0);
    // The first 400 frames are under a tenth of the 4410 frame fade: on a straight ramp the gain
    // at frame 400 would be 0.09, below the limit of 0.1.
    const std::vector<int16_t> out = Play();
    // Silent at the start of the fade, full after it.
    EXPECT_LT(std::fabs(Ratio(out, 0, 400)), 0.1);
    // Starts 100 frames behind the end of the fade, so that its last part does not pull the
    // average down.
    EXPECT_NEAR(Ratio(out, kRate / 10 + 100, kObjectFrames), 1.0, 0.02);
    Png(dlg, "object_editor_fades_edited.png");
}

TEST_F(ProgramObjectEditorTest, CancelRestoresAllButAMove) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeFades);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    Type(dlg, 155, "renamed");
    EXPECT_STREQ(first_->ple_Name, "renamed");
    // The caption carries " *" as long as the object differs from the copy taken when the editor
    // opened.
    EXPECT_NE(Caption(dlg).find(" *"), std::string::npos);
    // 682 is the object's length and 681 its start, both counted in frames here. The start stays
    // at 0 when the length changes.
    Commit(dlg, 682, "4000");
    EXPECT_EQ(first_->ple_EndZeit - first_->ple_StartZeit, 4000);
    Commit(dlg, 681, "500");
    EXPECT_EQ(first_->ple_StartZeit, 500);
    // Counted after the edits, so that only a step added by Cancel itself would show.
    const int32_t undos = Undos();
    Press(dlg, IDCANCEL);
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_STREQ(first_->ple_Name, "first");
    EXPECT_EQ(first_->ple_StartZeit, 500);
    // The length of 8000 is back, but measured from the moved start: 500 + 8000 = 8500.
    EXPECT_EQ(first_->ple_EndZeit, 500 + kObjectFrames);
    EXPECT_EQ(Undos(), undos);
}

TEST_F(ProgramObjectEditorTest, OkWithAndWithoutAltAndApply) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    other_->ple_Flags |= kPleSelected;
    // With Alt, OK keeps the change on the edited object and other_ stays at 65535. Without it the
    // other selected object takes the volume too and ends at 32767.
    const struct { bool alt; int32_t otherVolume; } cases[] = {{true, 65535}, {false, 32767}};
    for (const auto& c : cases) {
        // Each round starts from full volume on both objects, since the round before left first_
        // at half.
        first_->ple_Volume = other_->ple_Volume = 65535;
        HWND dlg = OpenFromMenu();
        ASSERT_NE(dlg, nullptr);
        Commit(dlg, 1010, "-6.0206");
        // Read after the edit and before OK, so both differences belong to OK alone.
        const int32_t undos = Undos(), edits = vip_->pi_EditCount;
        Press(dlg, IDOK, c.alt);
        EXPECT_GT(vip_->pi_EditCount, edits) << "the project counts the change";
        EXPECT_EQ(ObjectEditorWindow(), nullptr);
        EXPECT_NEAR(first_->ple_Volume, 32767, 2);
        EXPECT_NEAR(other_->ple_Volume, c.otherVolume, 2) << c.alt;
        // One step covers OK, whether one object or two were changed.
        EXPECT_EQ(Undos(), undos + 1) << c.alt;
    }
    // Apply: the selection takes it, one step, and editing goes on against a fresh copy.
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    // 5 is Apply. It is enabled only while the object differs from the kept copy, so it is off
    // after opening and off again after it was used.
    EXPECT_FALSE(Enabled(dlg, 5));
    Click(dlg, 200);  // volume Reset
    // Reset reaches the edited object at once; other_ is still at half volume from the last round
    // and follows only with Apply.
    EXPECT_EQ(first_->ple_Volume, 65535);
    EXPECT_TRUE(Enabled(dlg, 5));
    const int32_t undos = Undos();
    Click(dlg, 5);
    EXPECT_EQ(other_->ple_Volume, 65535);
    EXPECT_EQ(Undos(), undos + 1);
    EXPECT_FALSE(Enabled(dlg, 5));
    EXPECT_EQ(Caption(dlg).find(" *"), std::string::npos);
    Press(dlg, IDCANCEL);
    EXPECT_EQ(first_->ple_Volume, 65535);  // Cancel goes back to the applied state
}

TEST_F(ProgramObjectEditorTest, TemplateSwitchesThenCancelOrOk) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    Commit(dlg, 1010, "-12");
    // 1173 and 1174 switch Mini and Max on and off. Leaving Mini leads to the effects page and not
    // back to the time/pitch page that was open before it.
    const struct { int32_t button, templ; } steps[] = {
        {963, kOeFades}, {964, kOeTimePitch}, {1173, kOeMini}, {1173, kOeEffects}, {1174, kOeMax}, {1174, kOeEffects},
    };
    const int32_t undos = Undos();
    for (const auto& s : steps) {
        // Each switch closes the window and opens another, so the handle has to be renewed before
        // the next step uses it.
        dlg = Press(dlg, s.button);
        ASSERT_NE(dlg, nullptr) << s.button;
        EXPECT_EQ(ObjectEditorTemplate(), s.templ);
        EXPECT_TRUE(ObjectEditorChanged()) << "the copy outlives the switch";
    }
    // The setting follows the switches, so the next opening starts with the page shown last.
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "ObjectEditorID", 0), kOeEffects);
    Press(dlg, IDCANCEL);
    // After six switches Cancel still returns to full volume: the copy dates from the first
    // opening and is not taken again with each page.
    EXPECT_EQ(first_->ple_Volume, 65535);
    EXPECT_EQ(Undos(), undos);

    dlg = OpenFromMenu();
    Commit(dlg, 1010, "-12");
    dlg = Press(dlg, 963);
    dlg = Press(dlg, 962);
    Press(dlg, IDOK);
    // The edit and two page switches end in a single step, recorded by OK.
    EXPECT_EQ(Undos(), undos + 1);
}

TEST_F(ProgramObjectEditorTest, PreviousAndNextRecordTheirStep) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    // 716 is previous and 715 is next. first_ has no object before it, so only next can be
    // pressed.
    EXPECT_FALSE(Enabled(dlg, 716));
    EXPECT_TRUE(Enabled(dlg, 715));
    Commit(dlg, 1010, "-6.0206");
    // The volume was changed on first_ before this count, so the step that follows is recorded by
    // leaving the changed object.
    const int32_t undos = Undos();
    dlg = Press(dlg, 715);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(GetObjectEditorObject(), second_);
    // The selection moves along with the editor, from the old object to the new one.
    EXPECT_TRUE(second_->ple_Flags & kPleSelected);
    EXPECT_FALSE(first_->ple_Flags & kPleSelected);
    EXPECT_EQ(Undos(), undos + 1);
    EXPECT_FALSE(ObjectEditorChanged());
    dlg = Press(dlg, 716);
    EXPECT_EQ(GetObjectEditorObject(), first_);
    EXPECT_EQ(Undos(), undos + 1);  // nothing changed on the second
    // The selection moved in the view reopens the editor on the new object.
    first_->ple_Flags &= ~kPleSelected;
    second_->ple_Flags |= kPleSelected;
    // The flags are changed by hand first, as the editor is told of a selection that has already
    // moved. The window is reopened by a posted message, so dlg is no longer valid after the pump.
    SetObjectEditorObject(vip_, second_, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(GetObjectEditorObject(), second_);
}

// Stepped: the timer fires when the test's clock passes its period.
struct SteppedTimer {
    // The state sits in static locals because the hooks are static functions without an object.
    // The clock is not reset between tests; only differences count.
    static int64_t& Now() { static int64_t t = 0; return t; }
    // Time at which the one timer fires; -1 means that none is set.
    static int64_t& Due() { static int64_t d = -1; return d; }
    static int32_t& Redraws() { static int32_t n = 0; return n; }
    static uintptr_t Set(HWND, uintptr_t id, uint32_t ms) {
        // Setting the timer again overwrites the time it was due, which is how each new edit puts
        // the redraw off.
        Due() = Now() + ms;
        return id;
    }
    static bool Kill(HWND, uintptr_t) {
        // Reports whether a timer was pending, then clears it.
        const bool ran = Due() >= 0;
        Due() = -1;
        return ran;
    }
    static void Step(HWND dlg, int64_t ms) {
        Now() += ms;
        // The due time is left alone here: the editor has to kill its timer when it handles the
        // message, or each later step would send another.
        if (Due() >= 0 && Now() >= Due()) ui::SendMessage(dlg, WM_TIMER, kOeRedrawTimer, 0);
    }
};

TEST_F(ProgramObjectEditorTest, ABurstOfEditsRedrawsOnce200msAfterTheLast) {
    // The hooks are in place before the editor opens, so the real timer is not involved; TearDown
    // puts the defaults back.
    g_ObjectEditorTimer.SetTimer = SteppedTimer::Set;
    g_ObjectEditorTimer.KillTimer = SteppedTimer::Kill;
    g_ObjectEditorTimer.RedrawProject = [](ProjektInfo*) { ++SteppedTimer::Redraws(); };
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeFades);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    // Opening the editor may redraw on its own, so counting starts after it.
    SteppedTimer::Redraws() = 0;
    // With the clock starting at 0, the edits come at 0, 150 and 300 ms and move the redraw to
    // 200, 350 and then 500. The clock stands at 450 after the loop; 49 more make 499 and nothing
    // fires, one more makes 500.
    for (const char* text : {"10", "20", "-30"}) {
        Type(dlg, 143, text);
        SteppedTimer::Step(dlg, 150);
    }
    EXPECT_EQ(SteppedTimer::Redraws(), 0);
    SteppedTimer::Step(dlg, 49);
    EXPECT_EQ(SteppedTimer::Redraws(), 0);
    SteppedTimer::Step(dlg, 1);
    EXPECT_EQ(SteppedTimer::Redraws(), 1);
    // A long wait afterwards shows that the timer was stopped and does not repeat.
    SteppedTimer::Step(dlg, 1000);
    EXPECT_EQ(SteppedTimer::Redraws(), 1);
    EXPECT_EQ(first_->ple_FadeInShape, -30);
}

}  // namespace

namespace {

TEST_F(ProgramObjectEditorTest, TheSpaceBarPlaysOutsideTheName) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    HWND name = ui::GetDlgItem(dlg, 155);
    ui::SetFocus(name);
    // Puts the caret behind the five letters of "first", so the space and the x are appended
    // instead of replacing a selection.
    ui::SendMessage(name, EM_SETSEL, 5, 5);
    ASSERT_TRUE(uitest::TypeKeys(name, " x"));
    EXPECT_STREQ(first_->ple_Name, "first x");
    EXPECT_EQ(PlaybackRunning, 0);

    HWND volume = ui::GetDlgItem(dlg, 1010);
    ui::SetFocus(volume);
    // In the volume edit the key is not taken as text but starts playback; the second press below
    // stops it.
    ui::test::SendKey(volume, VK_SPACE, true, 0, " ");
    ui::test::SendKey(volume, VK_SPACE, false);
    ui::PumpPendingMessages();
    EXPECT_EQ(PlaybackRunning, 1);
    ui::test::SendKey(volume, VK_SPACE, true, 0, " ");
    ui::test::SendKey(volume, VK_SPACE, false);
    // Stopping takes a few device buffers, and the units are closed after that. Each round steps
    // the device, lets the playback thread finish and sends the housekeeping timer by hand. The
    // limit of 20 turns a playback that never ends into a failed check instead of a hang.
    for (int32_t k = 0; k < 20 && (PlaybackRunning || AnyUnitOpen()); ++k) {
        plat::VirtualStep(kFrames);
        WaitPlaybackThreadIdle(10000);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
    EXPECT_EQ(PlaybackRunning, 0);
}

}  // namespace

namespace {

TEST_F(ProgramObjectEditorTest, EqualizerBandsAndRatioThenCancel) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    // While the band is flat its edit shows the band's name instead of a number.
    EXPECT_EQ(Text(dlg, 357), "Low");
    Commit(dlg, 358, "0");
    EXPECT_EQ(first_->ple_DspSettings, nullptr) << "a zero entry makes no block";
    Commit(dlg, 357, "6");
    ASSERT_NE(first_->ple_DspSettings, nullptr);
    EXPECT_FLOAT_EQ(first_->ple_DspSettings->eq_Bands[0].eb_GainDb, 6.0f);
    // 0x400 is the object's equalizer switch, and 0x1000 below is the one for its dynamics; an
    // entry that has an effect sets its switch.
    EXPECT_TRUE(first_->ple_Flags2 & 0x400);
    EXPECT_EQ(Text(dlg, 357), "6.0");
    Commit(dlg, 360, "4");
    EXPECT_FLOAT_EQ(first_->ple_Dynamics.ratio, 4.0f);
    EXPECT_TRUE(first_->ple_Flags2 & 0x1000);
    EXPECT_TRUE(ObjectEditorChanged());
    Press(dlg, IDCANCEL);
    // Cancel keeps the block that was created for the entry but makes it flat, so the pointer
    // stays valid while gain and ratio are neutral again.
    ASSERT_NE(first_->ple_DspSettings, nullptr);
    EXPECT_FLOAT_EQ(first_->ple_DspSettings->eq_Bands[0].eb_GainDb, 0.0f);
    EXPECT_FLOAT_EQ(first_->ple_Dynamics.ratio, 1.0f);
    // 0x1400 is 0x400 and 0x1000 together: both switches are off.
    EXPECT_FALSE(first_->ple_Flags2 & 0x1400);
}

}  // namespace

namespace {

TEST_F(ProgramObjectEditorTest, ThePlacementComesBackPerTemplateName) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeFades);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    RECT before{};
    ui::GetWindowRect(dlg, &before);
    // Only the position changes; the size is passed on as it was, so the width check below
    // compares the two pages' own sizes.
    ui::MoveWindow(dlg, 123, 77, before.right - before.left, before.bottom - before.top);
    dlg = Press(dlg, 962);  // the effects page: the same name
    ASSERT_NE(dlg, nullptr);
    RECT after{};
    ui::GetWindowRect(dlg, &after);
    EXPECT_EQ(after.left, 123);
    EXPECT_EQ(after.top, 77);
    EXPECT_NE(after.right - after.left, before.right - before.left) << "the template keeps its own size";
}

}  // namespace

namespace {

TEST_F(ProgramObjectEditorTest, LoopFieldsWhileTheObjectLoops) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeTimePitch);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(Enabled(dlg, 684)) << "not looping";
    Press(dlg, IDCANCEL);
    // The flag and the loop are set while the editor is closed, because the loop fields are
    // enabled when the page opens.
    first_->ple_Flags |= kPleLoop;
    first_->ple_LoopStart = 0, first_->ple_LoopEnd = 4000;
    dlg = OpenFromMenu();
    ASSERT_TRUE(Enabled(dlg, 684));
    // 684 is the loop's start, 685 its length and 686 its end. The steps build on each other from
    // 0..4000: start 1000 keeps the length and gives 5000, while length 500 gives 1500. The last
    // one would keep a length of 7000 and end at 14999, beyond 8000, so nothing changes.
    const struct { int32_t id; const char* text; int32_t start, end; } steps[] = {
        {684, "1000", 1000, 5000},   // the end moves along
        {686, "6000", 1000, 6000},
        {685, "500", 1000, 1500},
        {686, "99999", 1000, 8000},  // not past the source end
        {684, "7999", 1000, 8000},   // the end would leave the source: refused
    };
    for (const auto& s : steps) {
        Commit(dlg, s.id, s.text);
        EXPECT_EQ(first_->ple_LoopStart, s.start) << s.id << " " << s.text;
        EXPECT_EQ(first_->ple_LoopEnd, s.end) << s.id << " " << s.text;
    }
}

}  // namespace

namespace {

// The VIP's window closed under an open editor: the editor goes with its object (a save
// question, if any, answered "No").
TEST_F(ProgramObjectEditorTest, ClosingTheVipClosesTheEditor) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    // Leaves an unsaved change, so that closing the window may ask about saving.
    Commit(dlg, 1010, "-3");
    CKor4Doc* doc = Doc();
    ASSERT_NE(doc, nullptr);
    ui::test::OnNextModalDialog([](HWND box) { ui::SendMessage(box, WM_COMMAND, MAKEWPARAM(IDNO, 0), 0); });
    ui::SendMessage(doc->m_Frame->Handle(), WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();
    // If no question came up, the handler is still waiting and would answer some later dialog.
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(Doc(), nullptr);
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_EQ(GetObjectEditorObject(), nullptr);
    vip_ = nullptr;
}

}  // namespace

namespace {

// The wheel over the volume fader: the dialog hands it to the fader under the pointer.
TEST_F(ProgramObjectEditorTest, TheVolumeFaderIsHeard) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    HWND fader = ui::GetDlgItem(dlg, 424);
    RECT r{};
    ui::GetWindowRect(fader, &r);
    // The window rectangle is in screen coordinates, but SendWheel takes a point in the dialog,
    // hence the conversion. -120 is one notch downwards.
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ui::ScreenToClient(dlg, &centre);
    ASSERT_TRUE(ui::test::SendWheel(dlg, centre.x, centre.y, -120, 0));
    ui::PumpPendingMessages();
    ASSERT_NE(first_->ple_Volume, 65535) << "the fader moved";
    const double gain = first_->ple_Volume / 65535.0;
    EXPECT_LT(gain, 1.0);
    // 0.3 is about -10.5 dB; a single notch has to stay above that.
    EXPECT_GT(gain, 0.3);
    // The expected text is derived from the volume the object holds, so edit, field and output
    // have to agree whatever the size of one notch is.
    EXPECT_EQ(Text(dlg, 1010), Format1(20 * std::log10(gain)));
    const std::vector<int16_t> out = Play();
    EXPECT_NEAR(Ratio(out, 0, kObjectFrames), gain, 0.02);
}

}  // namespace

namespace {

TEST_F(ProgramObjectEditorTest, FadeOffsetsNoFadeAndTheGlobalCrossfade) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeFades);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    const struct { const char* typed; double ratio; const char* shown; } offsets[] = {
        // Typed key by key: "-" already gave 0, so the corrected "-5" is no change to write back.
        {"25", 0.25, "25"}, {"-5", 0.0, "-5"}, {"120", 1.0, "100.0000"},
    };
    for (const auto& o : offsets) {
        // The offset is typed in percent and stored as a fraction: 25 gives 0.25, and 120 is held
        // at 100 percent, which rewrites the edit in its own format.
        Type(dlg, 580, o.typed);
        EXPECT_DOUBLE_EQ(first_->ple_Ratio1, o.ratio) << o.typed;
        EXPECT_EQ(Text(dlg, 580), o.shown) << o.typed;
    }
    Click(dlg, 583);  // symmetric
    // 583 centres both fades on the object's borders: half outside, half inside.
    EXPECT_DOUBLE_EQ(first_->ple_Ratio1, 0.5);
    EXPECT_DOUBLE_EQ(first_->ple_Ratio2, 0.5);
    EXPECT_EQ(Text(dlg, 581), "50.0000");

    // Across the border the fade-in of an object at 0 has no room: inside again.
    Type(dlg, 156, "100");
    EXPECT_EQ(first_->ple_FadeIn, 0);
    // 584 puts the fade-in wholly inside the object again, so the same 100 ms are accepted next.
    Click(dlg, 584);
    EXPECT_DOUBLE_EQ(first_->ple_Ratio1, 0.0);
    Type(dlg, 156, "100");
    Type(dlg, 154, "50");
    ASSERT_EQ(first_->ple_FadeIn, kRate / 10);
    ASSERT_EQ(first_->ple_FadeOut, kRate / 20);
    Click(dlg, 271);  // Set: each fade's own length
    // The global crossfade holds milliseconds while the object holds frames: 4410 and 2205 frames
    // are stored as 100 and 50.
    GlobalCrossfade g{};
    ASSERT_EQ(svc::app::GetGlobalCrossfade(&g), 1);
    EXPECT_EQ(g.gc_TimeIn, 100);
    EXPECT_EQ(g.gc_TimeOut, 50);
    // Both fades are removed first, so that the lengths seen after Get can only come from the
    // global crossfade.
    Click(dlg, 199);
    Click(dlg, 197);
    EXPECT_EQ(first_->ple_FadeIn, 0);
    EXPECT_EQ(first_->ple_FadeOut, 0);
    Click(dlg, 270);  // Get
    EXPECT_EQ(first_->ple_FadeIn, kRate / 10);
    EXPECT_EQ(first_->ple_FadeOut, kRate / 20);
    EXPECT_DOUBLE_EQ(first_->ple_Ratio1, 0.0);
}

}  // namespace

namespace {

// The played left channel over the source read at `speed`, on the loud frames of [from, to).
double SpeedRatio(const std::vector<int16_t>& s, int32_t from, int32_t to, double speed) {
    // Same measure as Ratio(), but frame i is compared with source frame i * speed: at speed 2,
    // output frame 100 is held against Left(200). Output at normal speed gives a value near 0, not
    // 1.
    double num = 0, den = 0;
    for (int32_t i = from; i < to && 2 * i + 1 < int32_t(s.size()); ++i) {
        const double ref = Left(int32_t(std::lround(i * speed)));
        if (std::fabs(ref) < 2000) continue;
        num += s[2 * i] * ref;
        den += ref * ref;
    }
    return den > 0 ? num / den : 0;
}

TEST_F(ProgramObjectEditorTest, PitchAndStretchEntriesAreHeardAndCancelPutsThemBack) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeTimePitch);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Text(dlg, 217), "1.00000");
    EXPECT_EQ(Text(dlg, 218), "0.00");
    // Entry 1 of the method list is the standard method and entry 0, chosen further down, is
    // Resample.
    EXPECT_EQ(Selected(dlg, 4073), 1) << "Standard";
    EXPECT_FALSE(Visible(dlg, 4106)) << "High Quality only in Resample";

    // Outside Resample the pitch is held at 12 and heard an octave up by varispeed.
    Type(dlg, 218, "15");
    EXPECT_EQ(Text(dlg, 218), "12.00");
    EXPECT_EQ(Text(dlg, 219), "2.00000");
    // The word holds cents, so 12 semitones are 1200; the factor shown in 219 is 2^(12/12) = 2.
    EXPECT_EQ(first_->ple_Resampler.rs_Words[0], 1200);
    EXPECT_EQ(first_->ple_EndZeit - first_->ple_StartZeit, kObjectFrames) << "the length stays";
    EXPECT_TRUE(ObjectEditorChanged());
    std::vector<int16_t> out = Play();
    // At double speed the 8000 source frames of the object take 4000 output frames, so the
    // comparison stops shortly before that.
    EXPECT_NEAR(SpeedRatio(out, 0, kObjectFrames / 2 - 100, 2.0), 1.0, 0.05);

    // The stretch factor 3 beeps and shows 2; the object becomes twice its source.
    Commit(dlg, 217, "3");
    // The factor is held at 2, so the length becomes 2 * 8000 = 16000 frames.
    EXPECT_EQ(Text(dlg, 217), "2.00000");
    EXPECT_EQ(first_->ple_EndZeit - first_->ple_StartZeit, 2 * kObjectFrames);
    // A stretch length that would leave nothing is refused and shown as it was.
    const std::string shown = Text(dlg, 216);
    Commit(dlg, 216, "-9000");
    EXPECT_EQ(first_->ple_EndZeit - first_->ple_StartZeit, 2 * kObjectFrames);
    EXPECT_EQ(Text(dlg, 216), shown);

    // Resample: pitch and speed are one; 12 semitones play twice as fast and half as long.
    EXPECT_EQ(ui::GetWindowToolTip(ui::GetDlgItem(dlg, 4073)), "The standard method\nFor time stretching and pitch shifting ");
    // With this method the pitch is no longer free. The object is stretched to twice its length,
    // so it plays at half speed, and the former +12 gives way to -12.
    Choose(dlg, 4073, 0);
    EXPECT_TRUE(Visible(dlg, 4106));
    EXPECT_EQ(ui::GetWindowToolTip(ui::GetDlgItem(dlg, 4073)).rfind("Resampling\nPitch and speed", 0), 0u);
    EXPECT_EQ(Text(dlg, 218), "-12.00") << "the pitch follows the speed 0.5";
    Type(dlg, 218, "12");
    // ple_Stretch is a speed and field 217 a length factor, so they are each other's inverse: 2.0
    // here, "0.50000" there, and 8000 / 2 = 4000 frames.
    EXPECT_NEAR(first_->ple_Stretch, 2.0, 1e-6);
    EXPECT_EQ(first_->ple_EndZeit - first_->ple_StartZeit, kObjectFrames / 2);
    EXPECT_EQ(Text(dlg, 217), "0.50000");
    out = Play();
    EXPECT_NEAR(SpeedRatio(out, 0, kObjectFrames / 2 - 100, 2.0), 1.0, 0.05);
    Png(dlg, "object_editor_pitch_resample.png");

    Press(dlg, IDCANCEL);
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_FLOAT_EQ(first_->ple_Stretch, 1.0f);
    EXPECT_EQ(first_->ple_Resampler.rs_Words[0], 0);
    // The switches set by the pitch and stretch entries are cleared as well, not just the values.
    EXPECT_EQ(first_->ple_Flags2 & 0x230030u, 0u);
    EXPECT_EQ(first_->ple_EndZeit - first_->ple_StartZeit, kObjectFrames);
    out = Play();
    EXPECT_NEAR(Ratio(out, 0, kObjectFrames), 1.0, 0.02) << "heard at source speed again";
}

}  // namespace

namespace {

// The MIDI engine is not built: its entries are recorded here.
struct MidiCalls {
    std::string imported;
    PlayListEntry* editor = nullptr;
    PlayListEntry* extracted = nullptr;
};
// Global because the replaced service entries capture nothing; it outlives a test and is therefore
// reset at its start.
MidiCalls g_Midi;

TEST_F(ProgramObjectEditorTest, TheMidiPageEditsAHandMadeMidiObject) {
    g_Midi = MidiCalls{};
    MidiUiService& midi = svc::midiui::Patch();
    midi.GetUsedMidiChannels = [](ProjektInfo*, int32_t) -> uint16_t { return 0x5; };  // channels 1 and 3
    // Four tracks limit the track number: 4 in the edit, index 3 in the object.
    midi.MidiFileTrackCount = [](ProjektInfo*) { return 4; };
    midi.OpenMidiEditor = [](ProjektInfo*, PlayListEntry* o, int32_t) { g_Midi.editor = o; };
    midi.ExtractControllerCurves = [](ProjektInfo*, PlayListEntry* o, int32_t) {
        g_Midi.extracted = o;
        // Sets the bit that check box 587 shows, so the test can see the page refresh after the
        // extraction and Cancel take the bit back.
        o->ple_Byte1 |= 4;
    };
    midi.ImportMidiFile = [](const char* path, ProjektInfo* target) {
        g_Midi.imported = path;
        return target;
    };
    const uint32_t format = first_->ple_SI->si_Format;
    first_->ple_SI->si_Format = (format & ~0xFu) | kSdkMidi;
    // Neutral settings for all 16 channels: no offset, each channel mapped to itself, and 255 for
    // no program and no bank.
    for (int32_t k = 0; k < 16; ++k) {
        first_->ple_ChannelMap[0][k] = 0;
        first_->ple_ChannelMap[1][k] = uint8_t(k);
        first_->ple_ChannelMap[2][k] = 255;
        first_->ple_ChannelMap[3][k] = first_->ple_ChannelMap[4][k] = 255;
    }
    first_->ple_Short1 = int16_t(0xFFFF);
    // -1 stands for all tracks of the file, shown by 1405; values from 0 on pick a single one.
    first_->ple_Short2 = -1;
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(ObjectEditorTemplate(), kOeMidi);
    EXPECT_FALSE(ObjectEditorChanged());
    EXPECT_TRUE(Enabled(dlg, 1501));
    EXPECT_FALSE(Enabled(dlg, 1502)) << "channel 2 is not used";
    EXPECT_TRUE(Checked(dlg, 1405));

    // The offset is signed but stored in an unsigned byte, so it is read back through int8_t; 200
    // is held at the largest value, 127.
    Commit(dlg, 2101, "200");
    EXPECT_EQ(Text(dlg, 2101), "+127");
    EXPECT_EQ(int8_t(first_->ple_ChannelMap[0][0]), 127);
    // Bank numbers end at 127. 128 is dropped, not held: the edit goes empty and the byte keeps
    // 255.
    Commit(dlg, 2301, "128");
    EXPECT_EQ(Text(dlg, 2301), "");
    EXPECT_EQ(first_->ple_ChannelMap[3][1], 255) << "bank high of channel 1";
    Commit(dlg, 2401, "5");
    EXPECT_EQ(first_->ple_ChannelMap[3][0], 5) << "bank low of channel 1";
    // The list starts with "no change", so entry n stands for program n - 1: entry 1 stores 0 and
    // entry 0 stores 255.
    Choose(dlg, 2201, 1);
    EXPECT_EQ(first_->ple_ChannelMap[2][0], 0) << "1 Acoustic Grand";
    Choose(dlg, 2201, 0);
    EXPECT_EQ(first_->ple_ChannelMap[2][0], 255) << "no change";
    EXPECT_TRUE(ObjectEditorChanged());

    // Linked, row 1 sets every row.
    Click(dlg, 2901);
    // Channel 3 is in use, so row 3 was not disabled for that reason; while the rows are linked,
    // row 1 speaks for it.
    EXPECT_FALSE(Enabled(dlg, 1503));
    Choose(dlg, 1101, 5);
    for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(first_->ple_ChannelMap[1][k], 5) << k;

    // Picks a single track. The object counts tracks from 0 and the edit from 1, so index 0 is
    // shown as "1".
    Click(dlg, 1406);
    EXPECT_EQ(first_->ple_Short2, 0);
    EXPECT_EQ(Text(dlg, 1407), "1");
    Commit(dlg, 1407, "9");
    EXPECT_EQ(first_->ple_Short2, 3) << "held at the file's track count";
    EXPECT_EQ(Text(dlg, 1407), "4");

    Click(dlg, 542);
    EXPECT_EQ(g_Midi.editor, first_);
    Click(dlg, 610);
    EXPECT_EQ(g_Midi.extracted, first_);
    EXPECT_TRUE(Checked(dlg, 587));
    Click(dlg, 541);
    // The folder may or may not end in a slash, so one is added only where it is missing.
    EXPECT_EQ(g_Midi.imported, std::string(source_->pi_Folder) + (std::string(source_->pi_Folder).back() == '/' ? "" : "/") +
                                   source_->pi_Name);
    Png(dlg, "object_editor_midi_page.png");

    Press(dlg, IDCANCEL);
    // The format goes back before the checks; it belongs to the source and not to the settings
    // that Cancel restores.
    first_->ple_SI->si_Format = format;
    EXPECT_EQ(first_->ple_ChannelMap[0][0], 0) << "Cancel puts the settings back";
    EXPECT_EQ(first_->ple_ChannelMap[1][3], 3);
    EXPECT_EQ(first_->ple_Short2, -1);
    EXPECT_EQ(first_->ple_Byte1 & 4, 0);
}

}  // namespace

namespace {

// The object's samples through its four bands as designed independently at the project's rate,
// each value by the chain's own recursion, rounded as the 16-bit render stores them.
std::vector<int16_t> DesignedObjectEq(const EqBlock& block) {
    // Each entry holds the coefficients of a band and the past values of both channels, so it is
    // cleared before the design fills it in.
    EqBandFilter f[4] = {};  // playback starts from silence
    DesignEqBandsAt(block.eq_Bands, f, 4, kRate);
    std::vector<int16_t> out;
    for (int32_t i = 0; i < kObjectFrames; ++i)
        for (int32_t lane = 0; lane < 2; ++lane) {
            double x = lane ? Right(i) : Left(i);
            for (int32_t b = 0; b < 4; ++b) {
                if (block.eq_Bands[b].eb_GainDb == 0.0f) continue;  // flat
                // Each channel has its own history, which is why both can be computed in turn
                // within one frame.
                float& x1 = lane ? f[b].eq_XR1 : f[b].eq_XL1;
                float& x2 = lane ? f[b].eq_XR2 : f[b].eq_XL2;
                float& y1 = lane ? f[b].eq_YR1 : f[b].eq_YL1;
                float& y2 = lane ? f[b].eq_YR2 : f[b].eq_YL2;
                const float u = f[b].eq_InGain * float(x);
                // A second order all-pass: it changes the phase of u and not its level. Near the
                // band's frequency a opposes u, far from it the two agree.
                const float a = f[b].eq_A * u + f[b].eq_B * x1 + x2 - f[b].eq_B * y1 - f[b].eq_A * y2;
                // The older value has to be moved on before the newer one overwrites it.
                x2 = x1, x1 = u, y2 = y1, y1 = a;
                // Where a equals u only the sum's weight counts, and where a is -u only that of
                // the difference; this sets the gain away from the band and at it. The result is
                // the input of the next band, so the bands run in series.
                x = (u - a) * f[b].eq_DiffWeight + (u + a) * f[b].eq_SumWeight;
            }
            // Rounded first and then held to 16 bits, since a boosted band can exceed the range
            // and the cast would wrap. The limits are long because std::clamp needs one type.
            out.push_back(int16_t(std::clamp(std::lrint(x), -32768L, 32767L)));
        }
    return out;
}

// The EQ's "ON" is the object's equalizer switch: a band's gain switches it on by itself, the
// button takes it out of what is heard and puts it back; the plug-in graph's switch is off while
// the object has no graph.
TEST_F(ProgramObjectEditorTest, TheEqSwitchIsHeard) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND dlg = OpenFromMenu();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(Checked(dlg, 1835));
    EXPECT_FALSE(Checked(dlg, 512)) << "no plug-in graph";
    Commit(dlg, 357, "20");
    ASSERT_TRUE(first_->ple_Flags2 & 0x400) << "a band with gain switches the equalizer on";
    ui::PumpPendingMessages();
    EXPECT_TRUE(Checked(dlg, 1835));
    const std::vector<int16_t> heard = Play();
    // Computed while the block still holds the 20 dB, before the entry is set back to 0 below.
    const std::vector<int16_t> designed = DesignedObjectEq(*first_->ple_DspSettings);
    // The loop indexes heard by the length of designed, 2 * 8000 values, so a shorter recording
    // must end the test here.
    ASSERT_GE(heard.size(), designed.size());
    // The index counts interleaved values: even ones are left, odd ones right, and the frame is
    // half of it.
    int32_t worst = 0, at = 0;
    for (size_t i = 0; i < designed.size(); ++i)
        if (std::abs(heard[i] - designed[i]) > worst) worst = std::abs(heard[i] - designed[i]), at = int32_t(i);
    // One step of the 16-bit range is allowed for rounding.
    EXPECT_LE(worst, 1) << "value " << at << ": heard " << heard[at] << ", designed " << designed[at];
    const double on = Ratio(heard, 0, kObjectFrames);
    EXPECT_GT(on, 2.0) << "+20 dB at 100 Hz lifts the 210 Hz tone";

    Click(dlg, 1835);
    EXPECT_FALSE(first_->ple_Flags2 & 0x400);
    EXPECT_NEAR(Ratio(Play(), 0, kObjectFrames), 1.0, 0.02) << "switched off: the object as it is";
    Click(dlg, 1835);
    EXPECT_TRUE(first_->ple_Flags2 & 0x400);
    EXPECT_NEAR(Ratio(Play(), 0, kObjectFrames), on, 0.02);

    // 1834 is the same kind of switch for the object's dynamics.
    Click(dlg, 1834);
    EXPECT_TRUE(first_->ple_Flags2 & 0x1000);
    Click(dlg, 1834);
    EXPECT_FALSE(first_->ple_Flags2 & 0x1000);
    // A flat EQ switches itself off again.
    Commit(dlg, 357, "0");
    EXPECT_FALSE(first_->ple_Flags2 & 0x400);
    EXPECT_FALSE(Checked(dlg, 1835));
}

}  // namespace

namespace {

// The EQ button opens the parametric equalizer on the object's block. Playing from its Play
// button, band 1 typed to +20 dB is heard from the next device buffer on; Cancel puts back the
// flat block, and the object plays as it is again.
TEST_F(ProgramObjectEditorTest, TheParametricEqualizerOnTheObjectIsHeardAndCancelRestoresIt) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND editor = OpenFromMenu();
    ASSERT_NE(editor, nullptr);
    // Filled inside the dialog's handler and checked after it. The handler runs during the click
    // on 233, so capturing these locals by reference is valid.
    std::vector<int16_t> before, after;
    std::string combo;
    bool opened = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        combo = ComboItems(dlg, kPePresets)[size_t(Selected(dlg, kPePresets))];
        // Empties the device's recording, so that the next take holds nothing but what is played
        // from here on.
        plat::VirtualTakeOutput(0);
        Click(dlg, kPePlay);
        EXPECT_EQ(PlaybackRunning, 1);
        // Steps the device one buffer at a time and waits for the playback thread after each, so
        // that the number of buffers is exact. It ends early if playback stops.
        auto step = [](int n) {
            for (int b = 0; b < n && PlaybackRunning; ++b) {
                plat::VirtualStep(kFrames);
                WaitPlaybackThreadIdle(10000);
                ui::PumpPendingMessages();
            }
        };
        step(2);
        const std::vector<uint8_t> a = plat::VirtualTakeOutput(0);
        // The device returns bytes; two of them make one sample, hence the half size.
        before.assign(reinterpret_cast<const int16_t*>(a.data()), reinterpret_cast<const int16_t*>(a.data()) + a.size() / 2);
        TypeText(dlg, kPeGainEdit[0], "20");
        // The focus enters the gain edit and leaves it again, because the typed gain is applied on
        // leaving.
        ui::SetFocus(ui::GetDlgItem(dlg, kPeGainEdit[0]));
        ui::SetFocus(ui::GetDlgItem(dlg, kPeFilter));
        ui::PumpPendingMessages();
        // The buffers the device already holds were made before the change.
        step(4);
        // Drops buffers 2 to 5, which may still hold sound from before the change. The next two
        // are buffers 6 and 7, starting at frame 6 * 1024 = 6144.
        plat::VirtualTakeOutput(0);
        step(2);
        const std::vector<uint8_t> b = plat::VirtualTakeOutput(0);
        after.assign(reinterpret_cast<const int16_t*>(b.data()), reinterpret_cast<const int16_t*>(b.data()) + b.size() / 2);
        Png(dlg, "paraeq_object.png");
        Click(dlg, IDCANCEL);
    });
    Click(editor, 233);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    apptest::DrainPlayback(kFrames, true);
    // Without this a button that opens nothing would leave the recordings empty and give a less
    // clear failure.
    ASSERT_TRUE(opened);
    EXPECT_EQ(combo, "Parameters from Mixer or from Object Editor ");
    ASSERT_EQ(before.size(), size_t(4 * kFrames));
    ASSERT_EQ(after.size(), size_t(4 * kFrames));
    // What the device played is the object from its start: buffer k holds frames k * kFrames on.
    auto ratio = [](const std::vector<int16_t>& s, int32_t firstFrame) {
        double num = 0, den = 0;
        // The object ends at frame 8000, inside buffer 7, so frames behind it are not compared.
        for (size_t i = 0; 2 * i < s.size() && firstFrame + int32_t(i) < kObjectFrames; ++i) {
            const double ref = Left(firstFrame + int32_t(i));
            if (std::fabs(ref) < 2000) continue;
            num += s[2 * i] * ref, den += ref * ref;
        }
        return den > 0 ? num / den : 0;
    };
    EXPECT_NEAR(ratio(before, 0), 1.0, 0.02) << "flat before the change";
    EXPECT_GT(ratio(after, 6 * kFrames), 2.0) << "+20 dB at 100 Hz lifts the 210 Hz tone";
    ASSERT_NE(first_->ple_DspSettings, nullptr);
    EXPECT_FLOAT_EQ(first_->ple_DspSettings->eq_Bands[0].eb_GainDb, 0.0f) << "Cancel put the block back";
    EXPECT_NEAR(Ratio(Play(), 0, kObjectFrames), 1.0, 0.02) << "and the object plays as it is";
}

}  // namespace

namespace {

// The Dyn. button opens the dynamics dialog on the object's record. Playing from its Play button,
// the limiter at -20 dB is heard from the next buffers on; Cancel puts the record back.
TEST_F(ProgramObjectEditorTest, TheDynamicsOnTheObjectAreHeardAndCancelRestoresThem) {
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    HWND editor = OpenFromMenu();
    ASSERT_NE(editor, nullptr);
    // A copy of the record, since the dialog changes the object's own one while it is open.
    const DynamicsRecord kept = first_->ple_Dynamics;
    std::vector<int16_t> before, after;
    std::string title;
    bool opened = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        title = dlgtest::Caption(dlg);
        plat::VirtualTakeOutput(0);
        Click(dlg, kCoPlay);
        EXPECT_EQ(PlaybackRunning, 1);
        auto step = [](int n) {
            for (int b = 0; b < n && PlaybackRunning; ++b) {
                plat::VirtualStep(kFrames);
                WaitPlaybackThreadIdle(10000);
                ui::PumpPendingMessages();
            }
        };
        step(2);
        const std::vector<uint8_t> a = plat::VirtualTakeOutput(0);
        before.assign(reinterpret_cast<const int16_t*>(a.data()), reinterpret_cast<const int16_t*>(a.data()) + a.size() / 2);
        dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter"
        TypeText(dlg, kCoThresholdEdit, "-20");
        // As with the equalizer, the threshold is applied when its edit loses the focus.
        ui::SetFocus(ui::GetDlgItem(dlg, kCoThresholdEdit));
        ui::SetFocus(ui::GetDlgItem(dlg, kCoLinear));
        ui::PumpPendingMessages();
        // Lets the buffers made before the change run out; the two recorded next were rendered
        // with the limiter.
        step(4);
        plat::VirtualTakeOutput(0);
        step(2);
        const std::vector<uint8_t> b = plat::VirtualTakeOutput(0);
        after.assign(reinterpret_cast<const int16_t*>(b.data()), reinterpret_cast<const int16_t*>(b.data()) + b.size() / 2);
        Png(dlg, "compressor_object.png");
        Click(dlg, IDCANCEL);
    });
    Click(editor, 204);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    apptest::DrainPlayback(kFrames, true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(title, "Compressor / Expander / Noise Gate / Limiter - Object Editor");
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    // Largest absolute value over both channels. A peak is used here instead of the ratio, because
    // a limiter changes its gain over time.
    auto peak = [](const std::vector<int16_t>& s) {
        double p = 0;
        for (int16_t v : s) p = std::max(p, std::fabs(double(v)));
        return p;
    };
    // Makes sure that there was sound before, or the comparison below would say nothing about the
    // limiter.
    ASSERT_GT(peak(before), 1000.0);
    // -20 dB is a tenth of full scale, about 3277, while the source peaks at 12000. The limit of
    // 0.6, about 7200, leaves room for the limiter's settling.
    EXPECT_LT(peak(after), 0.6 * peak(before)) << "the limiter is heard";
    EXPECT_EQ(first_->ple_Dynamics.type, kept.type) << "Cancel put the record back";
    EXPECT_FLOAT_EQ(first_->ple_Dynamics.thresholdDb, kept.thresholdDb);
}

}  // namespace
