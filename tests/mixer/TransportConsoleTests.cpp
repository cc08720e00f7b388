// The transport console built from the shipped default skin on a stopped wave project of
// 100,000 samples whose pane shows [0, 10000] on 1000 pixels (a wind step of 20), driven by
// real mouse and key input through the window layer on the offscreen display; the repeat and
// blink timers are stepped by hand. Playback itself is the program test's (tests/app).
#include "mixer/console/TransportConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "controls/SkinFolders.h"
#include "controls/TimeCodeEdit.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/TransportHostService.h"
#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/console/TransportActions.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "support/Services.h"
#include "support/TestPaths.h"

using namespace mixer;
namespace t = ui::test;

namespace {

// The expected numbers below derive from this length: position 1000 shows as 0.01 of the project,
// and the largest wind step, an eighth, is 12,500.
constexpr int32_t kLength = 100000;

// Both the control layer and the console read this clock, and it moves only when a test moves it.
// Two presses with no change in between therefore count as a double click, however slowly the test
// runs.
uint32_t g_now = 100000;
uint32_t Clock() { return g_now; }

// What the patched services report and record. Tests set the fields to steer the console and read
// them back to see what it told the program; SetUp replaces the whole struct, so nothing carries
// over between tests.
struct Host {
    int32_t flags = 0;
    int32_t place[4] = {-1, -1, -1, -1};
    int32_t flashing = 0;
    int32_t monitoring = 0;
    uint32_t punchState = 0;
    // The kind starts at -1 because 0 is a real kind (the range start), so an entry that was never
    // applied can't pass for one. The count tells one call from none or several.
    int32_t appliedKind = -1, appliedValue = -1, applied = 0;
};
// It has to be global: the service lambdas in SetUp capture nothing and so can't reach a member of
// the fixture.
Host g_host;

// Each test gets a fresh project and an open console window. Globals such as PlayProject point
// into the fixture while a test runs, so whatever SetUp or a test sets globally must be undone in
// TearDown.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A function-local static is built once, at the first SetUp, and lasts until the process
        // ends, unlike the scope member, which is made anew for each test.
        static kortest::GlobalScope global;
        g_host = Host{};
        g_now = 100000;
        // The lists must be initialised before the track is linked in below. The range and marker
        // lists also keep a count in the project, which is how a test can check pi_Markers without
        // walking the list.
        ListInit(&pi.pi_Tracks, nullptr);
        ListInit(&pi.pi_RangeList, &pi.pi_Ranges);
        ListInit(&pi.pi_MarkerList, &pi.pi_Markers);
        pi.pi_Kind = kProjektWave;
        pi.pi_Rate = 44100;
        pi.pi_Length = kLength;
        pi.pi_Displays = 1;
        pi.pi_TimeUnit = 1;
        pi.pi_RangeInfo.ri_StartChannel = pi.pi_RangeInfo.ri_EndChannel = -1;
        // A bare record: no undo copies of it.
        pi.pi_State |= kPsNoUndo;
        // The node belongs to the fixture, not the heap, so TearDown frees the range and marker
        // lists but leaves the track list alone.
        ListPushBack(&pi.pi_Tracks, AsNode(&track), nullptr);
        // 10,000 samples on 1000 pixels are 10 samples per pixel, and the first wind step of 20
        // covers two pixels. The wind test changes these fields to get a coarser step.
        track.si_Panes[0].pv_Width = 1000;
        track.si_Panes[0].pv_VisibleStart = 0;
        track.si_Panes[0].pv_VisibleEnd = 10000;
        ResetTransportState();
        PlayProject = &pi;
        SetPlaybackSpeed(1.0);
        controls::SetBitmapsFolderOverride(kortest::DefaultSkinDir());
        controls::CurrentSkinName(2)[0] = 0;
        // Paired with MixerFreeSkin(1) in TearDown. The bitmap folder is overridden first, and the
        // skin is loaded before the root is created, since the layout and bitmaps come from it.
        MixerInitSkin(kortest::DefaultSkinDir(), 1);
        SetSctrlClock(Clock);
        SetTransportConsoleClock(Clock);
        auto& h = svc::transporthost::Patch();
        h.GetTransportFlags = [] { return g_host.flags; };
        h.SetTransportFlags = [](int32_t f) { g_host.flags = f; };
        h.GetConsolePlacement = [](int32_t r[4]) { std::memcpy(r, g_host.place, sizeof g_host.place); };
        h.SetConsolePlacement = [](const int32_t r[4]) { std::memcpy(g_host.place, r, sizeof g_host.place); };
        h.PunchFlashingType = [] { return g_host.flashing; };
        h.IsVipMonitoringActive = [](ProjektInfo*) { return g_host.monitoring; };
        // Only kind 0 gives a real value, the left edge of the range. That is enough for the edit
        // test, which opens the range start display and expects to find the cursor position there.
        h.GetTimeDisplayValue = [](ProjektInfo* p, int32_t kind) { return kind == 0 ? p->pi_RangeInfo.ri_Left : 0; };
        // The entry is recorded and not carried out, so the project keeps its cursor and the edit
        // test can run its three passes from the same position.
        h.ApplyTimeDisplayEntry = [](ProjektInfo*, int32_t kind, int32_t value) {
            ++g_host.applied;
            g_host.appliedKind = kind;
            g_host.appliedValue = value;
        };
        svc::recordui::Patch().GetPunchState = [] { return g_host.punchState; };
        // The console reaches its own refresh routines through these hooks. With the real ones in
        // place, tests can check lamps and captions as the program would show them.
        g_TransportConsole.UpdateButtons = TransportUpdateButtons;
        g_TransportConsole.UpdatePlayState = TransportUpdatePlayState;
        g_TransportConsole.UpdateDisplays = TransportUpdateDisplays;
        // Creating the root builds the controls, while the window comes with the toggle, so hwnd
        // can be read only after it. The pump then handles what opening the window has queued,
        // before the test sends any input.
        root = TransportCreateConsoleRoot();
        ASSERT_NE(nullptr, root);
        ASSERT_EQ(1, ToggleTransportConsole());
        hwnd = root->hwnd;
        ASSERT_NE(nullptr, hwnd);
        ui::PumpPendingMessages();
    }
    void TearDown() override {
        // The console goes first and its remaining messages are pumped while the skin, the clocks
        // and the project still exist. Only then are those taken away.
        TransportDestroyConsoleRoot();
        ui::PumpPendingMessages();
        MixerFreeSkin(1);
        controls::SetBitmapsFolderOverride(nullptr);
        SetSctrlClock(nullptr);
        SetTransportConsoleClock(nullptr);
        LayoutEditMask = 0x80000000u;
        // PlayProject points at the fixture's own project, which dies with the test, so the global
        // must not outlive it.
        PlayProject = nullptr;
        RecordingRunning = 0;
        // Markers and ranges stored by button clicks are allocated entries, and the project itself
        // has no cleanup of its own in this fixture, so they are freed here.
        FreePlayList(&pi.pi_RangeList, &pi.pi_Ranges);
        FreePlayList(&pi.pi_MarkerList, &pi.pi_Markers);
        ResetTransportState();
    }

    // The column picks one of several controls that share an element id, such as the marker
    // buttons. The result is null when nothing matches; tests that dereference it directly rely on
    // the element being in the skin.
    SctrlControl* C(int32_t id, int32_t column = 0) { return SctrlFind(root, id, -1, column); }
    // The middle of a control in window pixels.
    POINT At(int32_t id, int32_t column = 0) {
        const SctrlControl* c = C(id, column);
        EXPECT_NE(nullptr, c) << id;
        // The missing control has already been reported as a failure by the line above; returning
        // the origin lets the test run on without a null access.
        if (!c) return POINT{0, 0};
        // Control rectangles are in unscaled layout units and mouse input is in window pixels,
        // hence the zoom factors. At zoom 2 the same control is hit at twice the coordinates.
        return POINT{int32_t((c->left + c->width / 2) * root->zoomX), int32_t((c->top + c->height / 2) * root->zoomY)};
    }
    // The press alone leaves the clock as it is. Tests use this to hold a button down, or call it
    // twice for a double click.
    void Down(int32_t id, int32_t column = 0, uint32_t keys = 0) {
        const POINT p = At(id, column);
        t::SendMouse(hwnd, t::kLeftDown, p.x, p.y, keys);
    }
    // The position is looked up again and not kept from the press, so the release follows a
    // control that has moved or been rescaled in between.
    void Up(int32_t id, int32_t column = 0, uint32_t keys = 0) {
        const POINT p = At(id, column);
        t::SendMouse(hwnd, t::kLeftUp, p.x, p.y, keys);
        g_now += 1000;  // the next press is no double click
    }
    void Click(int32_t id, int32_t column = 0, uint32_t keys = 0) {
        Down(id, column, keys);
        Up(id, column, keys);
    }
    void RightClick(int32_t id, int32_t column = 0) {
        const POINT p = At(id, column);
        t::SendMouse(hwnd, t::kRightDown, p.x, p.y, 0);
        t::SendMouse(hwnd, t::kRightUp, p.x, p.y, 0);
        g_now += 1000;
    }
    // Equal edges mean a cursor, different ones a marked range. This changes the project only; a
    // test that checks captions must refresh the displays itself.
    void Cursor(int32_t at) { pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = at; }
    int32_t Left() const { return pi.pi_RangeInfo.ri_Left; }
    // A missing control gives "?" so that it can't be mistaken for a display that is rightly
    // empty.
    std::string Caption(int32_t id) { return C(id) ? C(id)->caption : "?"; }

    kortest::ServiceScope scope;
    ProjektInfo pi{};
    SampleInfo track{};
    // Not owned here: the console frees it through TransportDestroyConsoleRoot. A test that makes
    // the console rebuild itself must fetch the new root, because C() and At() search from this
    // pointer.
    SctrlControl* root = nullptr;
    HWND hwnd = nullptr;
};

// ---- Building -----------------------------------------------------------------------------------

TEST_F(ConsoleTest, TheDefaultSkinBuildsEveryElementInTheOrderClicksAreOffered) {
    // Row 0 is skipped and a row with element id 0 ends the table. An element with several columns
    // must have a control for each of them.
    for (int32_t row = 1; kTransportElements[row].elementId != 0; ++row) {
        const SctrlElement& e = kTransportElements[row];
        for (int32_t column = 0; column < e.columns; ++column) EXPECT_NE(nullptr, C(e.elementId, column)) << e.section;
    }
    // The first child takes the first look; a small play button comes before the large one;
    // the window's drag bar comes last and covers the layout.
    const SctrlControl* first = FromNode<SctrlControl>(ListFirst(&root->childList));
    EXPECT_EQ(kTcPosition, first->elementId);
    int32_t smallAt = -1, playAt = -1, index = 0;
    const SctrlControl* last = nullptr;
    // After the loop, last holds the final child, which is the one the drag bar checks below need.
    // The index is the order in which clicks are offered, so a lower number wins where two buttons
    // overlap.
    for (ListNode* n = ListFirst(&root->childList); n && n != ListEnd(&root->childList); n = n->ln_Succ, ++index) {
        last = FromNode<SctrlControl>(n);
        if (last->elementId == kTcSmallPlay) smallAt = index;
        if (last->elementId == kTcPlay) playAt = index;
    }
    EXPECT_LT(smallAt, playAt);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(SctrlDragBar, last->kind);
    EXPECT_EQ(root->width, last->width);
    // The layout's size, zoomable (resize=1), its bitmaps loaded, the play project's time shown.
    EXPECT_EQ(440, root->width);
    EXPECT_EQ(112, root->height);
    EXPECT_EQ(3, root->zoomMode);
    EXPECT_NE(nullptr, root->bitmaps[0]);
    EXPECT_NE(nullptr, C(kTcPlay)->bitmaps[1]);
    EXPECT_NE(nullptr, C(kTcPlay)->bitmaps[2]);
    EXPECT_NE(nullptr, C(kTcScrub)->bitmaps[1]);
    char title[64] = {};
    ui::GetWindowText(hwnd, title, sizeof title);
    EXPECT_STREQ("Transport Console", title);
    EXPECT_EQ("Samples", Caption(kTcFormat));
    EXPECT_EQ("III", Caption(kTcUnits));
    // The lit button means that the scrub section is showing, which is the state while bit 0 of
    // the transport flags is clear.
    EXPECT_EQ(1, C(kTcScrubSection)->buttonState);
}

// The table once named each row's binder and the console bound the table row by row; its own
// binder list must build the very same controls, in the same order.
TEST_F(ConsoleTest, TheConsoleBindsTheControlsTheTableRowsOnceBound) {
    const std::pair<int32_t, void (*)(SctrlControl*)> kRowBinders[] = {
        {kTcPosition, TransportBindPosition},   {kTcRangeStart, TransportBindDisplays}, {kTcPlay, TransportBindPlay},
        {kTcStop, TransportBindStop},           {kTcForward, TransportBindForward},     {kTcBackward, TransportBindBackward},
        {kTcRewind, TransportBindRewind},       {kTcRecord, TransportBindRecord},       {kTcLoop, TransportBindLoop},
        {kTcSync, TransportBindSync},           {kTcPunch, TransportBindPunch},         {kTcPunchIn, TransportBindPunchIn},
        {kTcPunchOut, TransportBindPunchOut},   {kTcClose, TransportBindClose},         {kTcScrubSection, TransportBindScrub},
        {kTcMonitor, TransportBindMonitor},     {kTcMarker, TransportBindMarkers},      {kTcStoredRange, TransportBindRanges},
    };
    std::vector<SctrlElement> table;
    // The condition looks at the row before, so the closing row with id 0 is copied too and the
    // loop stops after it. SctrlBindElements gets a complete table, end mark included.
    for (int32_t row = 0; row == 0 || kTransportElements[row - 1].elementId != 0; ++row) {
        table.push_back(kTransportElements[row]);
        // Each row whose id is listed gets its binder in the copy; the shipped table stays
        // untouched, and rows not listed keep what they had.
        for (const auto& [id, binder] : kRowBinders)
            if (id == table.back().elementId) table.back().binder = binder;
    }
    // Both roots get the same size and no window, so any difference in the children comes from the
    // way they were bound. They are outside the console's care and are freed at the end of the
    // test.
    auto bare = [] {
        SctrlControl* r = SctrlAlloc(SctrlConsoleRoot);
        SctrlInitControl(r, SctrlConsoleRoot, 0, 0, 380, 79);
        return r;
    };
    SctrlControl* byRows = bare();
    SctrlControl* byList = bare();
    SctrlBindElements(byRows, table.data());
    TransportBindControls(byList);
    ListNode* a = ListFirst(&byRows->childList);
    ListNode* b = ListFirst(&byList->childList);
    int32_t count = 0;
    // The lists are walked in step and the loop ends with the shorter one. The two checks after it
    // make sure that both ended together, so an extra control on either side is noticed.
    for (; a != ListEnd(&byRows->childList) && b != ListEnd(&byList->childList); a = a->ln_Succ, b = b->ln_Succ, ++count) {
        const SctrlControl* x = FromNode<SctrlControl>(a);
        const SctrlControl* y = FromNode<SctrlControl>(b);
        SCOPED_TRACE(testing::Message() << "child " << count << ", element " << x->elementId);
        EXPECT_EQ(std::tie(x->kind, x->elementId, x->track, x->column, x->left, x->top, x->right, x->bottom),
                  std::tie(y->kind, y->elementId, y->track, y->column, y->left, y->top, y->right, y->bottom));
        EXPECT_EQ(std::tie(x->style, x->state, x->buttonStyle, x->partFromParent, x->editFont, x->textColor, x->position),
                  std::tie(y->style, y->state, y->buttonStyle, y->partFromParent, y->editFont, y->textColor, y->position));
        EXPECT_EQ(std::tie(x->onChange, x->onPress, x->onRelease, x->onContext, x->onRepeat, x->editGetTime, x->editCommit),
                  std::tie(y->onChange, y->onPress, y->onRelease, y->onContext, y->onRepeat, y->editGetTime, y->editCommit));
        EXPECT_STREQ(x->caption, y->caption);
    }
    EXPECT_EQ(a, ListEnd(&byRows->childList));
    EXPECT_EQ(b, ListEnd(&byList->childList));
    EXPECT_EQ(byRows->childCount, byList->childCount);
    // Two empty lists would also compare equal; the minimum makes sure that there was something to
    // compare.
    EXPECT_GT(count, 40);
    SctrlFree(byRows);
    SctrlFree(byList);
}

// ---- Displays -------------------------------------------------------------------------------------

TEST_F(ConsoleTest, TimesAreFormattedInTheDisplayUnitWithTheLongSampleCountShortened) {
    struct Row {
        int32_t unit, position, kind;
        const char* expected;  // null: FormatProjectTime's own text
    };
    char plain[kTimeTextSize];
    const Row rows[] = {
        {1, 1234567890, 0, nullptr}, {1, 12345, 0, nullptr}, {1, -1, 0, ""}, {2, 12345678, 0, nullptr},
        {9, 44100, 0, nullptr},
    };
    for (const Row& r : rows) {
        pi.pi_TimeUnit = r.unit;
        char text[64];
        TransportFormatPosition(&pi, r.position, r.kind, text, sizeof text);
        if (r.expected) {
            EXPECT_STREQ(r.expected, text);
            continue;
        }
        FormatProjectTime(plain, &pi, r.position, 0, 0, sizeof plain);
        std::string want = plain;
        // The sample count loses its last four characters to " T" once it is longer than ten, so a
        // text of 13 characters becomes 9 plus 2. The other units are cut without a mark: unit 2
        // drops three characters when longer than nine, unit 9 drops one leading zero.
        if (r.unit == 1 && want.size() > 10) want = want.substr(0, want.size() - 4) + " T";
        if (r.unit == 2 && want.size() > 9) want = want.substr(0, want.size() - 3);
        if (r.unit == 9 && want[0] == '0') want = want.substr(1);
        EXPECT_EQ(want, text) << r.unit << " " << r.position;
        // 1234567890 has just ten digits, so it is shortened only if the formatter adds characters
        // to them. This check proves that the long case was really reached and not merely skipped
        // on both sides.
        if (r.position == 1234567890) {
            EXPECT_EQ(" T", want.substr(want.size() - 2));
        }
    }
    // Units 4 and 5 leave the captions as they were.
    for (int32_t unit : {4, 5}) {
        // Unit 3 is set again on each pass to give the captions a known text, so that what remains
        // after the switch to 4 or 5 can only come from here.
        pi.pi_TimeUnit = 3;
        TransportUpdateDisplays(&pi);
        EXPECT_EQ("SMPTE", Caption(kTcFormat));
        pi.pi_TimeUnit = unit;
        TransportUpdateDisplays(&pi);
        EXPECT_EQ("SMPTE", Caption(kTcFormat));
        EXPECT_EQ("  Hours :   Min  :   Sec  : Frames", Caption(kTcUnits));
    }
    EXPECT_STREQ("Sonic Meters", TransportUnitName(19));
    EXPECT_EQ(nullptr, TransportUnitName(20));
}

TEST_F(ConsoleTest, TheDisplaysShowCursorOrRangeOfThePlayProjectOnly) {
    char want[64];
    Cursor(1000);
    TransportUpdateDisplays(&pi);
    TransportFormatPosition(&pi, 1000, 0, want, sizeof want);
    EXPECT_EQ(want, Caption(kTcRangeStart));
    EXPECT_EQ("", Caption(kTcRangeLength));
    EXPECT_EQ("", Caption(kTcRangeEnd));
    EXPECT_DOUBLE_EQ(0.01, C(kTcPosition)->position);
    // With the left edge at 1000 the range is 2000 long. The last argument of the formatter is the
    // display: 0 for the start, 1 for the length, 2 for the end.
    pi.pi_RangeInfo.ri_Right = 3000;
    TransportUpdateDisplays(&pi);
    TransportFormatPosition(&pi, 2000, 1, want, sizeof want);
    EXPECT_EQ(want, Caption(kTcRangeLength));
    TransportFormatPosition(&pi, 3000, 2, want, sizeof want);
    EXPECT_EQ(want, Caption(kTcRangeEnd));
    // Another project, a negative position: nothing changes. No project: all empty.
    ProjektInfo other = pi;
    const std::string before = Caption(kTcRangeStart);
    // The copy has the same contents and differs only in its address, so this holds only if the
    // console compares the project pointer.
    TransportSetPosition(&other, 5, 0);
    TransportSetPosition(&pi, -1, 0);
    EXPECT_EQ(before, Caption(kTcRangeStart));
    TransportUpdateDisplays(nullptr);
    EXPECT_EQ("", Caption(kTcRangeStart));
    EXPECT_EQ("", Caption(kTcRangeEnd));
}

TEST_F(ConsoleTest, ATimeDisplayEditsInPlaceAndOnlyEnterAppliesIt) {
    Cursor(4410);
    TransportUpdateDisplays(&pi);
    // Three ways to leave the edit: Enter, Escape, and 0 for no key at all, where the focus moves
    // to the console window instead.
    for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), UINT(0)}) {
        g_host.applied = 0;
        // Neither press moves the clock, so the second falls within the double-click time of the
        // first.
        Down(kTcRangeStart);
        Down(kTcRangeStart);  // a double click
        Up(kTcRangeStart);
        HWND edit = SctrlEditWindow(root);
        ASSERT_NE(nullptr, edit);
        auto* smpte = dynamic_cast<controls::CSmpteEdit*>(ui::FromHandle(edit));
        ASSERT_NE(nullptr, smpte);
        EXPECT_EQ(4410, smpte->GetValue());
        smpte->SetValue(22050);
        if (key) t::SendKey(edit, key, true);
        else ui::SetFocus(hwnd);  // the focus goes elsewhere
        ui::PumpPendingMessages();
        EXPECT_EQ(nullptr, SctrlEditWindow(root));
        // Losing the focus counts like Escape: the edit closes and the value typed is dropped.
        EXPECT_EQ(key == VK_RETURN ? 1 : 0, g_host.applied) << key;
        if (key == VK_RETURN) {
            EXPECT_EQ(0, g_host.appliedKind);
            EXPECT_EQ(22050, g_host.appliedValue);
        }
    }
    // A display being edited keeps its text while the position moves on.
    Down(kTcRangeStart);
    Down(kTcRangeStart);
    Up(kTcRangeStart);
    ASSERT_NE(nullptr, SctrlEditWindow(root));
    const std::string shown = Caption(kTcRangeStart);
    // The new position would otherwise overwrite the caption, which has to stay while the user is
    // typing over it.
    TransportSetPosition(&pi, 9999, 0);
    EXPECT_EQ(shown, Caption(kTcRangeStart));
    SctrlEndEdit(C(kTcRangeStart), 0);
}

// ---- Buttons ---------------------------------------------------------------------------------------

TEST_F(ConsoleTest, AHeldWindButtonGrowsItsStepOnTheRepeatTimerUpToAnEighthOfTheProject) {
    Down(kTcForward);
    EXPECT_EQ(20, Left()) << "one step on the press";
    EXPECT_EQ(kRepeatTimerButton, RepeatState.timer);
    EXPECT_EQ(40u, RepeatState.interval) << "the console's repeat delay";
    double step = 20.0;
    int64_t expected = 20;
    // Each tick makes the step a tenth larger: 22, 24.2, 26.62. With the first 20 that comes to 92
    // in whole samples; the tolerance of 3 allows the console to round its fractions differently.
    for (int32_t i = 0; i < 3; ++i) {
        // The timer message is sent directly, so no real time passes and the number of repeats is
        // exact.
        ui::SendMessage(hwnd, WM_TIMER, kRepeatTimerButton, 0);
        step *= 1.1;
        expected += int64_t(step);
    }
    EXPECT_NEAR(double(expected), Left(), 3.0);
    Up(kTcForward);
    EXPECT_EQ(0u, RepeatState.timer);
    // A pane of [0, 50000] on 10 pixels winds 10,000 at first: the step reaches an eighth of
    // the project and stays there; the cursor stops at the end.
    track.si_Panes[0].pv_VisibleEnd = 50000;
    track.si_Panes[0].pv_Width = 10;
    Cursor(0);
    Down(kTcForward);
    EXPECT_EQ(10000, Left());
    // 50,000 samples on 10 pixels are 5000 per pixel, two of which make the first 10,000. The
    // third growth would give 13,310 and is held at 100,000 / 8 = 12,500.
    for (double want : {11000.0, 12100.0, 12500.0, 12500.0}) {
        ui::SendMessage(hwnd, WM_TIMER, kRepeatTimerButton, 0);
        EXPECT_DOUBLE_EQ(want, Transport.windStep);
    }
    EXPECT_EQ(10000 + 11000 + 12100 + 12500 + 12500, Left());
    // From 58,100 four steps of 12,500 pass the end; the remaining ticks show that the cursor
    // stays there while the button is still held.
    for (int32_t i = 0; i < 10; ++i) ui::SendMessage(hwnd, WM_TIMER, kRepeatTimerButton, 0);
    EXPECT_EQ(kLength, Left()) << "clamped at the end";
    Up(kTcForward);
    char want[64];
    TransportFormatPosition(&pi, kLength, 0, want, sizeof want);
    EXPECT_EQ(want, Caption(kTcRangeStart));

    Click(kTcRewind);
    EXPECT_EQ(0, Left()) << "return to zero";
    Click(kTcBackward);
    EXPECT_EQ(0, Left()) << "clamped at 0";
}

TEST_F(ConsoleTest, LoopMarkerAndStoredRangeButtonsActOnThePlayProject) {
    // The loop setting to begin with doesn't matter here, only that one click turns it over and
    // the lamp follows.
    const int32_t looping = TransportLoopShown(&pi);
    Click(kTcLoop);
    EXPECT_EQ(looping ? 0 : 1, TransportLoopShown(&pi));
    EXPECT_EQ(TransportLoopShown(&pi), C(kTcLoop)->buttonState);

    // Marker 1: a click sets it at the cursor and lights the button, the next goes to it,
    // Shift sets it anew.
    Cursor(500);
    // Column 0 is marker number 1, so the column is one less than the number. The neighbouring
    // button is checked to stay dark.
    Click(kTcMarker, 0);
    PlayListEntry* m = FindNumberedMarker(&pi, 1);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(500, m->ple_SourceStart);
    EXPECT_EQ(1, C(kTcMarker, 0)->buttonState);
    EXPECT_EQ(0, C(kTcMarker, 1)->buttonState);
    Cursor(900);
    Click(kTcMarker, 0);
    EXPECT_EQ(500, Left());
    Cursor(900);
    Click(kTcMarker, 0, MK_SHIFT);
    EXPECT_EQ(900, FindNumberedMarker(&pi, 1)->ple_SourceStart);

    // "F2": stored from the marked range, recalled, removed by a right click (also when dark).
    pi.pi_RangeInfo.ri_Left = 100;
    pi.pi_RangeInfo.ri_Right = 200;
    // The names start at "F2" for column 0, so the column is two less than the number in the name.
    Click(kTcStoredRange, 0);
    ASSERT_NE(nullptr, FindRangeByName(&pi, "F2"));
    EXPECT_EQ(1, C(kTcStoredRange, 0)->buttonState);
    Cursor(7000);
    Click(kTcStoredRange, 0);
    EXPECT_EQ(100, pi.pi_RangeInfo.ri_Left);
    EXPECT_EQ(200, pi.pi_RangeInfo.ri_Right);
    // The lamp is put out by hand to show that the right click goes by the stored range and not by
    // the button's state.
    C(kTcStoredRange, 0)->buttonState = 0;
    RightClick(kTcStoredRange, 0);
    EXPECT_EQ(nullptr, FindRangeByName(&pi, "F2"));
    // Nothing is stored under the second button yet: a right click on it leaves it dark, and the
    // plain click that follows stores the range.
    RightClick(kTcStoredRange, 1);
    EXPECT_EQ(0, C(kTcStoredRange, 1)->buttonState);
    Click(kTcStoredRange, 1);
    EXPECT_NE(nullptr, FindRangeByName(&pi, "F3")) << "the second button is F3";
    EXPECT_EQ(1, C(kTcStoredRange, 1)->buttonState);
}

TEST_F(ConsoleTest, ThePunchButtonsWorkOnAVirtualProjectOnly) {
    Click(kTcPunchIn);
    EXPECT_EQ(0, pi.pi_Markers) << "a wave project has no punch markers";
    // The kind is changed while the console is open, so the buttons must look at it on each click
    // and not when they are built.
    pi.pi_Kind = kProjektVip;
    pi.pi_RangeInfo.ri_Left = 1000;
    pi.pi_RangeInfo.ri_Right = 5000;
    Click(kTcPunchIn);
    Click(kTcPunchOut);
    int32_t lit[12], in = 0, out = 0;
    TransportMarkerLamps(&pi, lit, &in, &out);
    EXPECT_EQ(1, in);
    EXPECT_EQ(1, out);
    EXPECT_EQ(1, C(kTcPunchIn)->buttonState);
    EXPECT_EQ(1, C(kTcPunchOut)->buttonState);
    PlayListEntry* first = FromNode<PlayListEntry>(ListFirst(&pi.pi_MarkerList));
    EXPECT_STREQ("PI", first->ple_Name);
    EXPECT_EQ(1000, first->ple_SourceStart);
    // Punch mode itself is the program's (tests/app/ProgramRecordWindowsTests.cpp).
}

TEST_F(ConsoleTest, TheScrubWheelMapsItsTurnToASpeedAndBack) {
    struct Row {
        double position, speed;
    };
    // Speed depends on the distance from the middle, with the sign giving the direction. Distances
    // 0.3 and 0.37 both give speed 1; beyond 0.37 it climbs by 7.6923077 per unit, so 0.45 gives
    // 0.08 * 7.6923077 + 1, about 1.615, and 0.5 gives 2.
    const Row rows[] = {{0.5, 0.0}, {0.8, 1.0}, {0.2, -1.0}, {0.5 + 0.37, 1.0}, {1.0, 2.0}, {0.0, -2.0},
                        {0.635, 0.25}, {0.365, -0.25}, {0.95, (0.45 - 0.37) * 7.6923077 + 1.0}};
    for (const Row& r : rows) EXPECT_NEAR(r.speed, ScrubKnobToSpeed(r.position), 1e-6) << r.position;
    // The way back is not an exact inverse: knob 0.8 gives speed 1, but speed 1 puts the knob at
    // 0.82, between the two distances that share this speed. Speeds above 2 stay at the end of the
    // wheel.
    EXPECT_DOUBLE_EQ(0.82, SpeedToScrubKnob(1.0));
    EXPECT_DOUBLE_EQ(0.18, SpeedToScrubKnob(-1.0));
    EXPECT_NEAR(0.635, SpeedToScrubKnob(0.25), 1e-12);
    EXPECT_DOUBLE_EQ(1.0, SpeedToScrubKnob(2.0));
    EXPECT_DOUBLE_EQ(1.0, SpeedToScrubKnob(7.0));
    EXPECT_DOUBLE_EQ(0.5, SpeedToScrubKnob(0.0));
    // Stopped, the wheel rests in the middle.
    TransportUpdateScrubKnob();
    EXPECT_DOUBLE_EQ(0.5, C(kTcScrub)->position);
}

TEST_F(ConsoleTest, TheScrubSectionButtonNarrowsAndWidensTheConsole) {
    RECT before{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &before);
    Click(kTcScrubSection);
    EXPECT_EQ(0, C(kTcScrubSection)->buttonState);
    EXPECT_EQ(340, root->width);
    // Bit 0 of the flags set means that the section is hidden, the opposite of the button's lamp.
    EXPECT_EQ(1, g_host.flags & 1);
    RECT narrow{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &narrow);
    // Hiding the section takes 100 units off the layout, which at zoom 1 are 100 window pixels,
    // all from the right; the top left corner stays where it was.
    EXPECT_EQ(before.right - before.left - 100, narrow.right - narrow.left);
    EXPECT_EQ(before.left, narrow.left);
    EXPECT_EQ(before.top, narrow.top);
    Click(kTcScrubSection);
    EXPECT_EQ(440, root->width);
    EXPECT_EQ(0, g_host.flags & 1);
    // Start-up with the flag set builds the console narrowed.
    g_host.flags = 1;
    root = TransportCreateConsoleRoot();
    EXPECT_EQ(340, root->width);
    EXPECT_EQ(0, C(kTcScrubSection)->buttonState);
}

TEST_F(ConsoleTest, TheRecordButtonFlashesOnTheSteppedTimerByTheRecordState) {
    RecordingRunning = 1;
    g_host.flashing = 1;
    g_host.monitoring = 1;
    // The play state update starts the flashing with the lamp on, and the times below are counted
    // from the clock at this moment.
    TransportUpdatePlayState(&pi, 1);
    EXPECT_EQ(1, C(kTcPlay)->buttonState);
    EXPECT_EQ(1, C(kTcRecord)->buttonState);
    EXPECT_EQ(1, TransportBlinkPhase());
    const uint32_t start = g_now;
    // Neither punched in nor waiting: 500 ms on, 1500 ms off, the punch-in lamp along.
    struct Step {
        uint32_t at;
        int32_t phase;
    };
    // The cycle is 2000 ms long. The pairs 499/500 and 1999/2000 sit on either side of a change,
    // so a limit off by one millisecond shows up.
    for (const Step& s : {Step{499, 1}, Step{500, 0}, Step{1999, 0}, Step{2000, 1}, Step{2500, 0}}) {
        TransportBlinkTick(start + s.at);
        EXPECT_EQ(s.phase, TransportBlinkPhase()) << s.at;
        EXPECT_EQ(s.phase, C(kTcRecord)->buttonState) << s.at;
        // The punch-in lamp is compared only from the first change of phase on.
        if (s.at >= 500) {
            EXPECT_EQ(s.phase, C(kTcPunchIn)->buttonState) << s.at;
        }
    }
    // Waiting for the punch-in point: every 500 ms; punched in: steadily on.
    g_host.punchState = 0x10;
    // The phase was last off, at 2500, so by 4000 a change is due and the lamp comes on; 500 ms
    // later it goes off again.
    TransportBlinkTick(start + 4000);
    EXPECT_EQ(1, TransportBlinkPhase());
    TransportBlinkTick(start + 4500);
    EXPECT_EQ(0, TransportBlinkPhase());
    g_host.punchState = 0x8;
    TransportBlinkTick(start + 5000);
    // The second tick is the one that matters: the waiting state would have switched the lamp off
    // after these 500 ms, the punched-in state keeps it on.
    TransportBlinkTick(start + 5500);
    EXPECT_EQ(1, TransportBlinkPhase());
    // Flashing switched off ends it; stopping shows the record state plainly.
    g_host.flashing = 0;
    TransportBlinkTick(start + 6000);
    // A phase of -1 means that no flashing is running, as distinct from 0, its dark part.
    EXPECT_EQ(-1, TransportBlinkPhase());
    RecordingRunning = 0;
    TransportUpdatePlayState(&pi, 0);
    EXPECT_EQ(0, C(kTcPlay)->buttonState);
    EXPECT_EQ(0, C(kTcRecord)->buttonState);
}

// ---- Window --------------------------------------------------------------------------------------------

TEST_F(ConsoleTest, LayoutEditArrowsMoveTheControlAndTheSelectedBitmapRows) {
    t::SendKey(hwnd, 'M', true, MK_CONTROL | MK_SHIFT | t::kAltKey);
    t::SendKey(hwnd, 'M', false, 0);
    ASSERT_TRUE(root->rootFlags & kSctrlRootLayoutEdit);
    // In layout edit mode a click picks the control that the keys then act on, which the focus
    // check confirms.
    Click(kTcStop);
    SctrlControl* stop = C(kTcStop);
    ASSERT_EQ(stop, root->focus);
    const int32_t left = stop->left, part = stop->bitmapRects[1].left;
    t::SendKey(hwnd, '1', true);  // bitmap 1's row joins the move selection
    t::SendKey(hwnd, VK_RIGHT, true, MK_CONTROL);
    EXPECT_EQ(left + 1, stop->left);
    EXPECT_EQ(part + 1, stop->bitmapRects[1].left);
    // From here only the bitmap row moves: after the second arrow the control is still at left + 1
    // while the row has reached part + 2.
    t::SendKey(hwnd, '9', true);  // the control itself leaves it
    t::SendKey(hwnd, VK_RIGHT, true, MK_CONTROL);
    EXPECT_EQ(left + 1, stop->left);
    EXPECT_EQ(part + 2, stop->bitmapRects[1].left);
    char title[256] = {};
    ui::GetWindowText(hwnd, title, sizeof title);
    EXPECT_NE(nullptr, std::strstr(title, "STOP_BUTTON")) << title;
    EXPECT_NE(nullptr, std::strstr(title, "Move:1")) << title;
}

TEST_F(ConsoleTest, TheConsolePaintsAtZoomOneAndScaledToTwice) {
    // A marked range, not just a cursor, fills all three time displays, so the saved pictures show
    // text in each.
    Cursor(44100);
    pi.pi_RangeInfo.ri_Right = 88200;
    TransportRefreshAll(&pi);
    const POINT play = At(kTcPlay);
    const COLORREF plain = uitest::PixelOf(hwnd, play.x, play.y);
    EXPECT_TRUE(uitest::WriteArtifact(hwnd, "transport_console_zoom1.png"));
    RECT r{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &r);
    RECT client{0, 0, 0, 0};
    ui::GetClientRect(hwnd, &client);
    // The size set below is that of the whole window. Adding the frame's share to twice the client
    // size makes the client area exactly double, which the zoom checks of 2.0 depend on.
    const int32_t frameW = (r.right - r.left) - client.right, frameH = (r.bottom - r.top) - client.bottom;
    ui::SetWindowPos(hwnd, nullptr, 0, 0, 2 * client.right + frameW, 2 * client.bottom + frameH, SWP_NOMOVE);
    ui::PumpPendingMessages();
    EXPECT_DOUBLE_EQ(2.0, root->zoomX);
    EXPECT_DOUBLE_EQ(2.0, root->zoomY);
    ui::InvalidateRect(hwnd, nullptr, false);
    const POINT big = At(kTcPlay);
    EXPECT_EQ(2 * play.x, big.x);
    // The middle of the play button must keep its colour when scaled, so its bitmap has to grow
    // with the layout and land in the right place.
    EXPECT_EQ(plain, uitest::PixelOf(hwnd, big.x, big.y));
    EXPECT_TRUE(uitest::WriteArtifact(hwnd, "transport_console_zoom2.png"));
    // A click at the doubled point reaches the same control.
    Click(kTcRewind);
    EXPECT_EQ(0, Left());
}

TEST_F(ConsoleTest, ClosingRemembersThePlacementAndASkinChangeRebuildsTheConsoleOpen) {
    ui::SetWindowPos(hwnd, nullptr, 120, 90, 0, 0, SWP_NOSIZE);
    Click(kTcClose);
    ui::PumpPendingMessages();
    EXPECT_FALSE(IsTransportConsoleOpen());
    EXPECT_EQ(120, g_host.place[0]);
    EXPECT_EQ(90, g_host.place[1]);
    // Opening again must take up the position that closing handed to the host.
    ASSERT_EQ(1, ToggleTransportConsole());
    RECT r{0, 0, 0, 0};
    // The root survives closing but its window doesn't, so the handle is read from the root and
    // not from the fixture's older copy.
    ui::GetWindowRect(root->hwnd, &r);
    EXPECT_EQ(120, r.left);
    EXPECT_EQ(90, r.top);
    TransportSaveConsoleState();
    EXPECT_TRUE(TransportConsoleWasOpen());
    // The toggle returns 1 for closing as well as for opening, so the saved state and not this
    // result tells which it was.
    EXPECT_EQ(1, ToggleTransportConsole());
    ui::PumpPendingMessages();
    TransportSaveConsoleState();
    EXPECT_FALSE(TransportConsoleWasOpen());

    controls::ChooseSkin(2, "Compact");
    TransportSkinChanged();
    // The skin change builds a new root, so the pointer held until now must be replaced before C()
    // is used again.
    root = TransportGetConsoleRoot();
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(IsTransportConsoleOpen());
    EXPECT_NE(nullptr, std::strstr(root->bitmapCache->searchPath, "Compact/"));
    // The compact skin has its own part bitmap and takes the background from the default one.
    EXPECT_NE(nullptr, root->bitmaps[0]);
    EXPECT_NE(nullptr, C(kTcPlay)->bitmaps[1]);
    controls::CurrentSkinName(2)[0] = 0;
}

}  // namespace
