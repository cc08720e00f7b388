// The frame's edit-mode commands on project records: temporary mouse modes and their return,
// the wave projects' draw mode, link modes and grid-line styles.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/ColourCommands.h"
#include "app/frame/EditModes.h"
#include "app/doc/FrameMenus.h"
#include "app/frame/FrameOptions.h"
#include "app/frame/TimeDisplay.h"
#include "app/doc/VisuCommands.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "controls/Requesters.h"
#include "controls/services/AnalyzerService.h"
#include "core/Paths.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TestDialog.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/Settings.h"
#include "core/ProjektInfo.h"
#include "engine/devices/EngineState.h"
#include "platform/base/Ini.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "view/MouseEdit.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"

namespace {

enum Play { kNoProject, kWave, kVip, kWaveView };

// The project is a zero-filled block from calloc, with no constructor run, and is released by
// free. The struct owns it through a plain pointer, so it must not be copied.
struct ProjectRecord {
    ProjectRecord() : pi(static_cast<ProjektInfo*>(std::calloc(1, sizeof(ProjektInfo)))) {}
    ~ProjectRecord() { std::free(pi); }
    ProjektInfo* pi;
};

class EditModeTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ResetModes();
    }
    // The modes are globals that outlive a test. Mode 6 is what choosing objects and curves
    // together gives, and it is also the return mode a row sees when nothing has stored another
    // one.
    static void ResetModes() {
        ResetRunTimeEditModes();
        ViewInputSettings.vis_MouseMode = 6;
        ViewInputSettings.vis_MouseModeOld = 0;
    }
    void TearDown() override {
        // The play project points into record_, which dies with the fixture, so the global is
        // cleared first.
        PlayProject = nullptr;
        AppFixture::TearDown();
    }
    // A wave view is a virtual project with the kPsVipView state bit, not a kind of its own; the
    // wave rows below expect it to behave like a wave project. For kNoProject the record is still
    // filled in, but PlayProject stays null.
    void PlayOn(Play kind) {
        ProjektInfo* pi = record_.pi;
        pi->pi_Kind = kind == kWave ? kProjektWave : kProjektVip;
        pi->pi_State = kind == kWaveView ? uint32_t(kPsVipView) : 0u;
        PlayProject = kind == kNoProject ? nullptr : pi;
    }
    // A failed ASSERT here leaves Run and not the calling test, which goes on to its own checks.
    // Shown returns a value and therefore has to use EXPECT.
    static void Run(UINT id) { ASSERT_TRUE(EditModeCommand(id, 0, nullptr)) << id; }
    static ui::CmdUI Shown(UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        EXPECT_TRUE(EditModeCommand(id, ui::kCommandUpdate, &cmd)) << id;
        return cmd;
    }
    ProjectRecord record_;
};

enum : UINT {
    kUniversal = 33351, kRanges = 33010, kObjects = 33011, kCurves = 33012, kObjectsCurves = 33013, kOldStyle = 33353,
    kCut = 33578, kPitch = 33740, kDrawVolume = 33137, kDrawPan = 33139, kScrub = 33198, kZoom = 33302,
    kHold = 33758, kLasso = 33307, kRightButton = 33009, kWaveRange = 33138, kDrawWave = 33135, kWaveVolume = 33136,
};

// The return mode is stored on entering a temporary mode, not on choosing a permanent one. After
// objects (2) and cut it is 2; zoom on top of cut does not overwrite it, so the second zoom goes
// back to 2 and not to cut. Objects followed by ranges or lasso stores nothing, and the return
// mode stays at its start value 6.
TEST_F(EditModeTest, TemporaryModesReturnToTheLastPermanentOne) {
    struct Row {
        const char* what;
        Play play;
        std::vector<UINT> ids;
        int32_t mode, drawMode, returnMode;
    };
    // Pitch adds 8192: universal 2054 becomes 10246 and keeps its own bits. From objects (2) the
    // result is 8192 + 6 = 8198, not 8194, while the return mode remains 2. Drawing volume over
    // pitch treats 8198 as the mode to come back to. On wave projects the draw mode changes
    // instead: drawing volume sets 16 and a second call puts it back to 1.
    const Row rows[] = {
        {"cut is not remembered", kVip, {kObjects, kCut, kZoom, kZoom}, 2, 1, 2},
        {"universal keeps its bit through pitch", kVip, {kUniversal, kPitch}, 10246, 1, 2054},
        {"pitch off", kVip, {kUniversal, kPitch, kPitch}, 2054, 1, 2054},
        {"pitch from objects", kVip, {kObjects, kPitch}, 8198, 1, 2},
        {"scrub keeps the mode bit set", kVip, {kCurves, kScrub, kScrub}, 4, 1, 4},
        {"hold mode", kVip, {kObjectsCurves, kHold}, 16384, 1, 6},
        {"draw volume and back", kVip, {kObjects, kDrawVolume, kDrawVolume}, 2, 1, 2},
        {"draw panorama over draw volume", kVip, {kObjects, kDrawVolume, kDrawPan, kDrawPan}, 2, 1, 2},
        {"pitch becomes the curves' return mode", kVip, {kObjects, kPitch, kDrawVolume, kDrawVolume}, 8198, 1, 8198},
        {"lasso leaves the return mode", kVip, {kObjects, kLasso}, 256, 1, 6},
        {"ranges on a virtual project", kVip, {kObjects, kRanges}, 1, 1, 6},
        {"ranges on a wave project", kWave, {kDrawWave, kRanges}, 6, 1, 6},
        {"ranges on a wave view", kWaveView, {kWaveVolume, kRanges}, 6, 1, 6},
        {"draw volume on a wave project twice", kWave, {kDrawVolume, kDrawVolume}, 6, 1, 6},
        {"draw volume on a wave project clears zoom", kWave, {kZoom, kDrawVolume}, 0, 16, 6},
        {"draw wave on a wave view", kWaveView, {kZoom, kDrawWave}, 6, 8, 6},
        {"old style on and off", kVip, {kOldStyle, kOldStyle}, 2054, 1, 6},
        {"right button", kNoProject, {kRightButton}, 0, 1, 6},
    };
    for (const Row& r : rows) {
        // Every row starts from the same modes; without the reset the return mode of one row would
        // leak into the next.
        ResetModes();
        PlayOn(r.play);
        for (UINT id : r.ids) Run(id);
        EXPECT_EQ(ViewInputSettings.vis_MouseMode, r.mode) << r.what;
        EXPECT_EQ(MouseEditSettings.mes_WaveMouseMode, r.drawMode) << r.what;
        EXPECT_EQ(ReturnMouseMode(), r.returnMode) << r.what;
        PlayProject = nullptr;
    }
}

TEST_F(EditModeTest, ChecksFollowTheEffectiveModeAndVipOnlyItemsGreyOnWaves) {
    PlayOn(kWave);
    Run(kRanges);
    EXPECT_TRUE(Shown(kRanges).checked);  // effective mode of a wave project: its draw mode
    // Objects, cut and panorama are offered for virtual projects and grey on a wave project, while
    // drawing the wave is the other way round.
    EXPECT_FALSE(Shown(kObjects).enabled);
    EXPECT_FALSE(Shown(kCut).enabled);
    EXPECT_FALSE(Shown(kDrawPan).enabled);
    EXPECT_TRUE(Shown(kDrawWave).enabled);
    Run(kDrawVolume);
    // The two volume commands have different ids but show the same draw mode on a wave project, so
    // both are checked at once.
    EXPECT_TRUE(Shown(kDrawVolume).checked);
    EXPECT_TRUE(Shown(kWaveVolume).checked);
    Run(kZoom);
    EXPECT_FALSE(Shown(kWaveVolume).checked) << "zoom hides the draw mode";
    EXPECT_TRUE(Shown(kZoom).checked);

    PlayOn(kVip);
    Run(kUniversal);
    EXPECT_TRUE(Shown(kUniversal).checked);
    EXPECT_FALSE(Shown(kDrawWave).enabled);
    EXPECT_FALSE(Shown(kDrawWave).checked);
    // Old style also checks the right-button item, although that command was not run here.
    Run(kOldStyle);
    EXPECT_TRUE(Shown(kOldStyle).checked);
    EXPECT_TRUE(Shown(kRightButton).checked);
    PlayProject = nullptr;
    EXPECT_TRUE(Shown(kObjects).enabled) << "no project: the virtual-project modes are offered";
}

TEST_F(EditModeTest, LinkModesAndGridLinesAreSettings) {
    struct Row {
        UINT id;
        int32_t objectMode;
    };
    // The values are single bits, yet the modes exclude each other: each command replaces the
    // setting instead of adding to it, so 33358 is checked for the value 1 alone.
    for (const Row& r : {Row{33358, 1}, Row{33359, 2}, Row{33360, 4}, Row{33361, 8}, Row{33670, 16}, Row{33672, 32},
                         Row{33080, 64}}) {
        Run(r.id);
        EXPECT_EQ(Settings.ObjectMode, r.objectMode);
        // The default of -1 makes a key missing from the file fail the comparison.
        EXPECT_EQ(plat::IniGetInt(ini_.c_str(), "Factors", "ObjectMode", -1), r.objectMode) << "the drag reads the file";
        EXPECT_TRUE(Shown(r.id).checked);
        EXPECT_EQ(Shown(33358).checked, r.objectMode == 1);
    }
    struct Grid {
        UINT id;
        int32_t type, pen;
    };
    // The ids don't follow the type order: 32896 gives type 3 and 32895 type 4. The pen style
    // follows the type, not the id.
    for (const Grid& g : {Grid{32892, 0, PS_SOLID}, Grid{32893, 1, PS_DASH}, Grid{32894, 2, PS_DOT},
                          Grid{32896, 3, PS_DASHDOT}, Grid{32895, 4, PS_DASHDOTDOT}, Grid{33363, 5, PS_NULL}}) {
        Run(g.id);
        EXPECT_EQ(Settings.NewGridType, g.type);
        EXPECT_EQ(ViewColours.cs_GridLineStyle, g.pen);
        EXPECT_TRUE(Shown(g.id).checked);
    }
    // An id the handler doesn't know returns false, so the caller can tell it from a command that
    // was handled.
    EXPECT_FALSE(EditModeCommand(33999, 0, nullptr));
}

// ---- visualisation commands on a stand-in analyzer --------------------------------------------

struct StandInAnalyzer {
    VisuSettings record{};
    int applied = 0;
    std::vector<int32_t> kinds;  // SetTopAnalyzerType calls
};
// The patched service functions capture nothing and find the running test's analyzer through this
// pointer. It is set in SetUp before they are installed and is null between tests.
StandInAnalyzer* g_analyzer = nullptr;

class VisuCommandTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        g_analyzer = &analyzer_;
        analyzer_.record.OsciType = 2;
        analyzer_.record.OsciPeakDecay = 333;
        analyzer_.record.OsciPeakHoldDownDecay = 868;
        analyzer_.record.OsciPeakHold = 10000;
        analyzer_.record.OsciFftSize = 2048;
        analyzer_.record.OsciAnalyzerBands = 50;
        auto& a = svc::analyzers::Patch();
        a.TopAnalyzerSettings = [] { return &g_analyzer->record; };
        a.ApplyTopAnalyzerSettings = [] { ++g_analyzer->applied; };
        // The call is logged and also stored in the record, so code that reads the settings back
        // afterwards sees the new kind.
        a.SetTopAnalyzerType = [](int32_t t) {
            g_analyzer->kinds.push_back(t);
            g_analyzer->record.OsciType = t;
        };
    }
    void TearDown() override {
        g_analyzer = nullptr;
        // A dialog answer that was armed but not used holds pointers to locals of the finished
        // test, so it is dropped here.
        ui::test::OnNextModalDialog(nullptr);
        AppFixture::TearDown();
    }
    static void Run(UINT id) { ASSERT_TRUE(VisuCommand(id, 0, nullptr)) << id; }
    static ui::CmdUI Shown(UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        EXPECT_TRUE(VisuCommand(id, ui::kCommandUpdate, &cmd)) << id;
        return cmd;
    }
    // The next number prompt: its start value kept, then text typed and OK (null: Cancel).
    static void AnswerNumber(const char* text, std::string* start) {
        // This has to be armed before the command runs, because the modal dialog keeps the command
        // from returning until it is answered. The string behind start must live until then. The
        // old text is read before typing, which changes it.
        ui::test::OnNextModalDialog([text, start](HWND dlg) {
            char buf[64] = {};
            ui::GetWindowText(ui::GetDlgItem(dlg, controls::kNumberEditId), buf, sizeof buf);
            *start = buf;
            if (text) ui::test::TypeText(ui::GetDlgItem(dlg, controls::kNumberEditId), text);
            ui::test::ClickControl(ui::GetDlgItem(dlg, text ? IDOK : IDCANCEL));
        });
    }
    VisuSettings& R() { return analyzer_.record; }
    StandInAnalyzer analyzer_;
};

TEST_F(VisuCommandTest, SpeedsAndDecaysKeepTheDecayAboveTheSpeed) {
    struct Row {
        const char* what;
        int32_t speed, decay;
        UINT id;
        int32_t wantSpeed, wantDecay;
    };
    // In these rows speed is OsciPeakDecay and decay is OsciPeakHoldDownDecay. A decay that is not
    // above the speed becomes speed + 100, and equal counts as not above: speed 100 with decay 100
    // gives 200. Speed 333 leaves a decay of 868 alone. The rule holds whichever of the two the
    // command sets: the quick decay under speed 1000 ends at 1100.
    const Row rows[] = {
        {"fast over a decay of 100", 333, 100, 33732, 100, 200},
        {"slow over 868", 333, 868, 33734, 1000, 1100},
        {"medium keeps a longer decay", 100, 868, 33733, 333, 868},
        {"quick decay under a slow speed", 1000, 868, 33850, 1000, 1100},
        {"medium decay", 333, 434, 33851, 333, 868},
        {"slow decay under speed 1800", 1800, 434, 33854, 1800, 1900},
    };
    for (const Row& r : rows) {
        R().OsciPeakDecay = r.speed, R().OsciPeakHoldDownDecay = r.decay;
        // The count is taken per row to show that a command applies the settings exactly once,
        // also when it changes both values.
        const int before = analyzer_.applied;
        Run(r.id);
        EXPECT_EQ(R().OsciPeakDecay, r.wantSpeed) << r.what;
        EXPECT_EQ(R().OsciPeakHoldDownDecay, r.wantDecay) << r.what;
        EXPECT_EQ(analyzer_.applied, before + 1) << r.what;
    }
    // Quick decay under speed 1000 gave 1100: the user-defined decay shows checked instead.
    R().OsciPeakDecay = 1000, R().OsciPeakHoldDownDecay = 434;
    Run(33850);
    EXPECT_FALSE(Shown(33850).checked);
    EXPECT_TRUE(Shown(33853).checked);
}

TEST_F(VisuCommandTest, PromptsConvertTheirValuesAndCancelChangesNothing) {
    std::string start;
    AnswerNumber("1000", &start);
    // The typed 1000 is stored as 868. That equals the decay set in SetUp, so the decay moves on
    // to 968. The next prompt converts 868 back and has to show 1000 again, without a rounding
    // loss.
    Run(33862);
    EXPECT_EQ(R().OsciPeakDecay, 868);
    EXPECT_EQ(R().OsciPeakHoldDownDecay, 968) << "not below the speed: speed + 100";
    AnswerNumber(nullptr, &start);
    Run(33862);
    EXPECT_EQ(start, "1000") << "the prompt shows the entered speed again";
    EXPECT_EQ(R().OsciPeakDecay, 868);

    // Kind 3 needs flag 0x10 for the band count command to be enabled, as the item table of the
    // next test shows.
    R().OsciType = 3, R().OsciFlags = 0x10;
    struct Band {
        int32_t kind;
        const char* typed;
        int32_t bands;
    };
    // The lower limit for kind 3 is 5. The upper one depends on the kind: 4000 ends at 512 for
    // kind 3 and at 1024 for kind 4. Fractions are cut off, not rounded, so 77.9 gives 77.
    for (const Band& b : {Band{3, "2", 5}, Band{3, "4000", 512}, Band{4, "4000", 1024}, Band{3, "77.9", 77}}) {
        R().OsciType = b.kind;
        AnswerNumber(b.typed, &start);
        Run(33863);
        EXPECT_EQ(R().OsciAnalyzerBands, b.bands) << b.kind << " " << b.typed;
    }
    R().OsciType = 2;
    // A stored -1 stands for permanent hold and must not appear in the prompt as a number.
    R().OsciPeakHold = -1;
    AnswerNumber("750.8", &start);
    Run(33843);
    EXPECT_EQ(start, "0") << "permanent hold starts at 0";
    EXPECT_EQ(R().OsciPeakHold, 750);
    AnswerNumber("-3.5", &start);
    Run(39765);
    // Unlike the hold time, where 750.8 became 750, the reference peak keeps its fraction.
    EXPECT_EQ(R().OsciReferencePeak, -3.5f);
    // Cancel must not merely keep the value; it must not apply the settings either.
    const int applied = analyzer_.applied;
    AnswerNumber(nullptr, &start);
    Run(39765);
    EXPECT_EQ(analyzer_.applied, applied);
}

TEST_F(VisuCommandTest, ItemsFollowTheKindAndNothingWorksWithoutAnAnalyzer) {
    struct Row {
        UINT id;
        int32_t kind, flags;
        bool enabled;
    };
    // Some items depend on the kind alone, others on flag 0x10 too. With kind 3, 33863 and 33731
    // need the flag, whereas 32997 is enabled just without it.
    const Row rows[] = {
        {33712, 8, 0, false}, {33712, 0, 0, true},   {33836, 2, 0, true},   {33836, 3, 0, false},
        {33717, 4, 0, true},  {33717, 0, 0, false},  {33718, 0, 0, true},   {33862, 6, 0, false},
        {33839, 3, 0, true},  {33839, 4, 0, false},  {33863, 3, 0, false},  {33863, 3, 0x10, true},
        {33731, 2, 0, true},  {33731, 3, 0, false},  {33731, 3, 0x10, true}, {32996, 7, 0, false},
        {32997, 3, 0, true},  {32997, 3, 0x10, false}, {33894, 2, 0, true}, {33958, 1, 0, false},
    };
    for (const Row& r : rows) {
        R().OsciType = r.kind, R().OsciFlags = r.flags;
        EXPECT_EQ(Shown(r.id).enabled, r.enabled) << r.id << " kind " << r.kind;
    }
    R().OsciType = 2;
    Run(33971);
    EXPECT_EQ(analyzer_.kinds, std::vector<int32_t>{8});
    EXPECT_TRUE(Shown(33971).checked);
    // Two flags are set beforehand to prove that the command adds 0x40 and leaves the other bits
    // alone.
    R().OsciType = 3, R().OsciFlags = 0x10 | 0x100;
    Run(33729);
    EXPECT_EQ(R().OsciFlags, 0x10 | 0x100 | 0x40);
    Run(33739);
    EXPECT_TRUE(Shown(33739).checked);
    EXPECT_FALSE(Shown(33736).checked);

    // With no settings to reach, the commands still report themselves as handled, which Run
    // asserts, but they must leave the record untouched. The copy taken next is compared byte for
    // byte at the end.
    svc::analyzers::Patch().TopAnalyzerSettings = nullptr;
    const VisuSettings before = R();
    for (UINT id : {33712u, 33732u, 33859u}) {
        Run(id);
        EXPECT_FALSE(Shown(id).enabled) << id;
    }
    // A type command stays enabled with no window (it sets the type of playback slot 1).
    EXPECT_TRUE(Shown(33711).enabled);
    EXPECT_TRUE(Shown(33708).checked) << "the default kind";
    EXPECT_EQ(std::memcmp(&before, &R(), sizeof before), 0);
}

TEST_F(VisuCommandTest, SetupFilesRoundTripSwitchKindsAndAreClamped) {
    // The values lie inside the reader's limits, so a difference after reading means a key that
    // was lost or mixed up, not one that was clamped.
    VisuSettings saved{};
    saved.OsciType = 4, saved.OsciFlags = 0x10 | 0x8, saved.OsciPeakDecay = 500, saved.OsciPeakHoldDownDecay = 700;
    saved.OsciPeakMin = -90, saved.OsciPeakMax = 6, saved.OsciPeakHold = 500, saved.OsciAnalyzerBands = 100;
    saved.OsciFftSize = 4096, saved.OsciReferencePeak = -2.5f, saved.OsciGridColor = 0x123456;
    std::snprintf(saved.OsciPalette, sizeof saved.OsciPalette, "%s", "fire");
    const std::string file = dir_ + "setup.vis";
    WriteVisFile(app_, file.c_str(), &saved);
    VisuSettings read{};
    ASSERT_TRUE(ReadVisFile(app_, file.c_str(), &read));
    EXPECT_EQ(read.OsciType, 4);
    EXPECT_EQ(read.OsciFlags, saved.OsciFlags);
    EXPECT_EQ(read.OsciPeakHoldDownDecay, 700);
    EXPECT_EQ(read.OsciFftSize, 4096);
    EXPECT_EQ(read.OsciReferencePeak, -2.5f);
    EXPECT_STREQ(read.OsciPalette, "fire");
    EXPECT_EQ(read.OsciGridColor, 0x123456);

    // Loaded through the command: the kind is switched before the record is taken.
    char folder[kMaxPath];
    controls::GetFxPresetFolder(folder);
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::test::TypeText(ui::GetDlgItem(dlg, controls::kFileFolderId), dir_.c_str());
        // The name is typed without its extension; the command still has to find setup.vis.
        ui::test::TypeText(ui::GetDlgItem(dlg, controls::kFileNameId), "setup");
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Run(33859);
    // The file's kind 4 differs from the kind 2 set in SetUp, so the switch has to show up as one
    // call.
    EXPECT_EQ(analyzer_.kinds, std::vector<int32_t>{4});
    EXPECT_EQ(R().OsciPeakMin, -90);
    EXPECT_EQ(analyzer_.applied, 1);

    struct Bad {
        const char* key;
        const char* value;
        std::function<bool(const VisuSettings&)> ok;
    };
    // Numbers out of range go to the nearest limit, such as 3000000 to 65536 and -7 to 64. An
    // unknown kind falls back to 2 and a nan to 0. Colour -1 comes out as its low 24 bits,
    // 0xFFFFFF.
    const Bad bad[] = {
        {"OsciType", "5", [](const VisuSettings& v) { return v.OsciType == 2; }},
        {"OsciFftSize", "3000000", [](const VisuSettings& v) { return v.OsciFftSize == 65536; }},
        {"OsciFftSize", "-7", [](const VisuSettings& v) { return v.OsciFftSize == 64; }},
        {"OsciPeakDecay", "0", [](const VisuSettings& v) { return v.OsciPeakDecay == 1; }},
        {"OsciAnalyzerBands", "99999", [](const VisuSettings& v) { return v.OsciAnalyzerBands == 2048; }},  // half the spectrogram's FFT
        {"OsciReferencePeak", "nan", [](const VisuSettings& v) { return v.OsciReferencePeak == 0.0f; }},
        {"OsciGridColor", "-1", [](const VisuSettings& v) { return v.OsciGridColor == 0xFFFFFF; }},
    };
    for (const Bad& b : bad) {
        // The file is written anew for each row, so just one key is bad at a time.
        WriteVisFile(app_, file.c_str(), &saved);
        // The section is derived from the key's name, and keys without Color or Fft in it go to
        // Factors. A row for a key of the Ranges or Window section would need a further case here.
        const char* section = std::string(b.key).find("Color") != std::string::npos ? "Colors"
                              : std::string(b.key).find("Fft") != std::string::npos ? "FftStuff" : "Factors";
        plat::IniWriteString(file.c_str(), section, b.key, b.value);
        VisuSettings v{};
        ASSERT_TRUE(ReadVisFile(app_, file.c_str(), &v));
        EXPECT_TRUE(b.ok(v)) << b.key << "=" << b.value;
    }
    // A missing file is a failure, while a missing key merely gets its default.
    EXPECT_FALSE(ReadVisFile(app_, (dir_ + "none.vis").c_str(), &read));
}

namespace visref {
// The first form of ReadVisFile: each key read on its own, through the same primitives.
int32_t Int(CKor4App* app, const char* section, const char* key, int32_t def, const char* file) {
    return app->IniGetIntEx(section, key, def, file);
}
// The default is passed on as text, so a missing key takes the same path through sscanf as a
// present one. Text that doesn't start with a number gives def; trailing letters are ignored, so
// 12abc reads as 12.
float Real(CKor4App* app, const char* section, const char* key, float def, const char* file) {
    char d[352];
    std::snprintf(d, sizeof d, "%f", double(def));
    float v;
    return std::sscanf(app->IniGetString(section, key, d, file), "%f", &v) == 1 ? v : def;
}
// The negated comparison catches nan as well: nan >= 0 is false, so the result is 0. A test for v
// < 0 would let nan through.
float Unit(float v) { return !(v >= 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v; }
void Read(CKor4App* app, const char* f, VisuSettings* v) {
    v->OsciType = Int(app, "Factors", "OsciType", 2, f);
    v->OsciFlags = Int(app, "Factors", "OsciFlags", 26, f);
    v->OsciPeakDecay = Int(app, "Factors", "OsciPeakDecay", 333, f);
    v->OsciPeakMin = Int(app, "Factors", "OsciPeakMin", -60, f);
    v->OsciPeakMax = Int(app, "Factors", "OsciPeakMax", 0, f);
    v->OsciPeakHold = Int(app, "Factors", "OsciPeakHold", 10000, f);
    v->OsciPeakHoldDownDecay = Int(app, "Factors", "OsciPeakHoldDownDecay", 868, f);
    v->OsciAnalyzerBands = Int(app, "Factors", "OsciAnalyzerBands", 50, f);
    v->OsciReferencePeak = Real(app, "Factors", "OsciReferencePeak", 0.0f, f);
    v->OsciFftSize = Int(app, "FftStuff", "OsciFftSize", 2048, f);
    v->OsciFftOverlap = Int(app, "FftStuff", "OsciFftOverlap", 0, f);
    v->OsciFftSmoothingId = Int(app, "FftStuff", "OsciFftSmoothingId", -1, f);
    app->IniGetText("Colors", "OsciPalette", "", v->OsciPalette, int32_t(sizeof v->OsciPalette), f);
    v->OsciGridColor = Int(app, "Colors", "OsciGridColor", 0xB0B0B0, f);
    v->OsciWaveColor = Int(app, "Colors", "OsciWaveColor", 0x00FF00, f);
    v->OsciBackColor = Int(app, "Colors", "OsciBackColor", 0, f);
    v->OsciPeakColor0 = Int(app, "Colors", "OsciPeakColor0", 0x00FF00, f);
    v->OsciPeakColor1 = Int(app, "Colors", "OsciPeakColor1", 0x00FFFF, f);
    v->OsciPeakColor2 = Int(app, "Colors", "OsciPeakColor2", 0x0000FF, f);
    v->OsciRmsColor = Int(app, "Colors", "OsciRmsColor", 0xFFFFFF, f);
    v->OsciRangeXStart = Unit(Real(app, "Ranges", "OsciRangeXStart", 0.0f, f));
    v->OsciRangeXEnd = Unit(Real(app, "Ranges", "OsciRangeXEnd", 1.0f, f));
    v->OsciRangeYStart = Unit(Real(app, "Ranges", "OsciRangeYStart", 0.0f, f));
    v->OsciRangeYEnd = Unit(Real(app, "Ranges", "OsciRangeYEnd", 1.0f, f));
    // The window's defaults come from the screen's size: top at height - 135 and bottom at height
    // - 53, which makes it 82 high.
    const ScreenFacts screen{};
    v->Top = Int(app, "Window", "Top", screen.fullHeight - 135, f);
    v->Left = Int(app, "Window", "Left", 0, f);
    v->Bottom = Int(app, "Window", "Bottom", screen.fullHeight - 53, f);
    v->Right = Int(app, "Window", "Right", screen.desktopRight - 470, f);
    // Clamping comes last because limits can depend on other fields, as the band count does on the
    // FFT size.
    ClampVisuSettings(v);
}
}  // namespace visref

// A setup file's keys read from one look at the file give the record the reads of one key at
// a time gave, over files with keys missing, repeated, damaged, in other cases, sections
// repeated and CR line ends; the read leaves the file's bytes as they were.
TEST_F(VisuCommandTest, SetupFilesReadAtOnceGiveTheRecordOfOneKeyAtATime) {
    // The lower-case section and key names test that case is handled alike by both readers, and
    // keys under Other belong to no section that is read.
    const char* const sections[] = {"Factors", "FftStuff", "Colors", "Ranges", "Window", "factors", "Other"};
    const char* const keys[] = {"OsciType", "OsciFlags", "OsciPeakDecay", "OsciPeakMin", "OsciPeakMax", "OsciPeakHold",
                                "OsciPeakHoldDownDecay", "OsciAnalyzerBands", "OsciReferencePeak", "OsciFftSize",
                                "OsciFftOverlap", "OsciFftSmoothingId", "OsciPalette", "OsciGridColor", "OsciWaveColor",
                                "OsciRmsColor", "OsciRangeXStart", "OsciRangeYEnd", "Top", "Left", "Bottom", "right",
                                "oscitype"};
    // These strain the number parsing: trailing letters, a hex prefix, an exponent, a leading
    // blank and 99999999999, which doesn't fit into 32 bits.
    const char* const values[] = {"", "0", "4", "-7", "12abc", "0x10", "1e3", "-2.5", "nan", " 7", "99999999999",
                                  "fire", "\x8D\x8A", "0.5", "2"};
    // The fixed seed makes each run produce the same 300 files, so a failure can be repeated.
    uint64_t seed = 5;
    // The multiplication wraps modulo 2^64. The low bits of such a generator are weak, so the
    // callers shift down the high ones: >> 63 gives 0 or 1, >> 61 gives 0 to 7 sections, >> 59
    // gives 0 to 31 lines.
    auto next = [&] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
    const std::string file = dir_ + "random.vis";
    for (int n = 0; n < 300; ++n) {
        std::string text;
        const char* end = next() >> 63 ? "\r\n" : "\n";
        for (uint64_t s = 0, count = next() >> 61; s < count; ++s) {
            text += std::string("[") + sections[(next() >> 33) % std::size(sections)] + "]" + end;
            for (uint64_t k = 0, lines = next() >> 59; k < lines; ++k)
                text += std::string(keys[(next() >> 33) % std::size(keys)]) + "=" + values[(next() >> 33) % std::size(values)] + end;
        }
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << text;
        }
        // Both records start zeroed, so bytes that neither reader writes can't upset the memcmp.
        VisuSettings ours{}, theirs{};
        ASSERT_TRUE(ReadVisFile(app_, file.c_str(), &ours));
        visref::Read(app_, file.c_str(), &theirs);
        ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << text;
        std::ifstream in(file, std::ios::binary);
        ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

// ---- colours, dither item, tile ---------------------------------------------------------------

TEST_F(EditModeTest, TheDefaultKeyTableBindsEachCombinationOnceAndLeavesThePlainReservedKeys) {
    std::set<std::pair<uint8_t, UINT>> seen;
    // A combination is the modifier flags together with the key, so one key may appear several
    // times under different modifiers.
    for (const ui::Accel& a : DefaultKeyTable()) {
        EXPECT_TRUE(seen.insert({a.fVirt, a.key}).second) << "bound twice: " << int(a.fVirt) << "+" << a.key;
        // The reserved keys are refused just in their plain form; with Shift, Ctrl or Alt they may
        // be bound.
        const bool plain = (a.fVirt & (ui::FSHIFT | ui::FCONTROL | ui::FALT)) == 0;
        for (UINT reserved : {UINT(VK_SPACE), UINT(VK_INSERT), UINT(VK_ESCAPE), UINT(VK_F1)})
            EXPECT_FALSE(plain && a.key == reserved) << a.key << " -> " << a.cmd;
    }
    // An empty table would pass the loop without a single check, so a minimum size is required
    // too.
    EXPECT_GT(seen.size(), 50u);
}

TEST_F(EditModeTest, TimeDisplayRowsAndFieldsChangeTheKindTheMenuWasOpenedFor) {
    struct Row {
        int32_t kind, row;
        UINT id;
        int32_t rows, field;  // expected row count of the kind and field kind of the row
    };
    // A -1 means that the value isn't checked in that row. The settings carry over from row to
    // row: the 5 rows set by 33793 are still expected in the two rows after it. Kind 0 accepts a
    // field for row 2 although it shows one row, so the fields of hidden rows can be set as well.
    const Row rows[] = {
        {3, 0, 33355, 2, -1}, {3, 0, 33793, 5, -1},   {3, 4, 33990, 5, 22}, {3, 1, 33792, 5, 7},
        {0, 0, 33354, 1, -1}, {0, 2, 33794, 1, 8},    {1, 4, 33967, -1, 17}, {2, 1, 33811, -1, 10},
    };
    for (const Row& r : rows) {
        SetTimeDisplayMenuTarget(r.kind, r.row);
        ASSERT_TRUE(OnTimeDisplayCommand(r.id, 0, nullptr)) << r.id;
        if (r.rows >= 0) { EXPECT_EQ(Settings.TimeDisplays.TimeDisplayRows[r.kind], r.rows) << r.id; }
        if (r.field >= 0) { EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[r.kind][r.row], r.field) << r.id; }
        ui::CmdUI cmd;
        ASSERT_TRUE(OnTimeDisplayCommand(r.id, ui::kCommandUpdate, &cmd));
        EXPECT_TRUE(cmd.checked) << r.id;
        // Kinds 0 to 2 are mirrored in ViewSettings and must agree with the saved settings after
        // each command; kind 3 has no such check.
        if (r.kind < 3) {
            EXPECT_EQ(ViewSettings.vs_TimeDisplayCount[r.kind], Settings.TimeDisplays.TimeDisplayRows[r.kind]);
            EXPECT_EQ(ViewSettings.vs_TimeDisplayKinds[r.kind][r.row], Settings.TimeDisplays.TimeEditMap[r.kind][r.row]);
        }
    }
    // A target outside the table is pulled to the nearest valid one, 9 to kind 3 and -3 to row 0,
    // which keeps the array indexes in range.
    SetTimeDisplayMenuTarget(9, -3);
    EXPECT_EQ(TimeDisplayMenuKind(), 3);
    EXPECT_EQ(TimeDisplayMenuRow(), 0);
    ui::CmdUI field;
    ASSERT_TRUE(OnTimeDisplayCommand(33803, ui::kCommandUpdate, &field));
    EXPECT_FALSE(field.enabled) << "no play project: no field to edit";
}

TEST(DitherItemTest, TheDitherTypeIsAppendedOnceBeforeTheKeyLabel) {
    struct Row {
        const char* text;
        int32_t type;
        const char* want;
    };
    // An old suffix is replaced, not followed by a second one, and the new one goes before the tab
    // so that the key label stays last. Type 9 has no name, so the suffix is just removed. The (x)
    // in Options(x) has no blank before it and counts as part of the text.
    const Row rows[] = {
        {"Dithering Options...", 2, "Dithering Options... (Linear)"},
        {"Dithering Options... (Linear)", 4, "Dithering Options... (POW-R 1)"},
        {"Dithering Options... (Triang.)\tCtrl+D", 6, "Dithering Options... (POW-R 3)\tCtrl+D"},
        {"Dithering Options...\tCtrl+D", 1, "Dithering Options... (-----)\tCtrl+D"},
        {"Dithering Options... (Linear)", 9, "Dithering Options..."},
        {"Options(x)", 3, "Options(x) (Triang.)"},
    };
    for (const Row& r : rows) EXPECT_EQ(DitherMenuText(r.text, r.type), r.want) << r.text;
    // Applying the same type to its own result must change nothing, since the menu text is updated
    // again and again.
    EXPECT_EQ(DitherMenuText(DitherMenuText("A", 5), 5), "A (POW-R 2)");
}

}  // namespace
