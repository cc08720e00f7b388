// The MIDI editor in the running program: a MIDI file made by python3-mido is dropped on a VIP,
// a double click on its object opens the editor (with "Open MIDI Editor with double click"),
// and real mouse input moves a note in time and in pitch. The checks are the object's stored
// events, the clicked notes heard on the virtual MIDI port, undo and redo leaving the array
// byte-equal to its states, the quantise options opened from the editor's menu and the keep or
// discard question at the close.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "SteppedProgramFixture.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/ProgramSettings.h"
#include "cd/KindFolders.h"
#include "controls/FileDialogs.h"
#include "controls/NumericEdit.h"
#include "controls/Requesters.h"
#include "controls/SkinFolders.h"
#include "controls/TimeCodeEdit.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "dialogs/ObjectEditor.h"
#include "edit/MidiObjectSettings.h"
#include "dialogs/QuantOptionsDialog.h"
#include "midi/MidiProject.h"
#include "midi/editor/MidiDialog.h"
#include "midi/editor/MidiEditWindow.h"
#include "midi/editor/MidiEditor.h"
#include "midi/editor/MidiEditorOptions.h"
#include "midi/ZoomControl.h"
#include "mixer/console/TransportActions.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "support/TestPaths.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "support/Shell.h"
#include "view/HeaderClicks.h"
#include "view/ZoomScroll.h"

namespace {

constexpr int32_t kRate = 44100;

// The panel is the skin's, inside the edit window: its elements are reached by the frame's
// command ids and clicked with the mouse. The octave buttons are the keyboard's shift switches.
RECT PanelRect(CMidiDialog* d, UINT id) {
    CMidiEditControl* e = d->EditWindow();
    if (id == kMePanelShiftHigh) return e->Skin().sl_ShiftHigh;
    if (id == kMePanelShiftLow) return e->Skin().sl_ShiftLow;
    const controls::CDrumControl* c = e->PanelElement(id);
    return c ? c->Rect() : RECT{};
}

void ClickAt(HWND w, int x, int y) {
    ui::test::SendMouse(w, ui::test::kMouseMove, x, y, 0);
    ui::test::SendMouse(w, ui::test::kLeftDown, x, y, 0);
    ui::test::SendMouse(w, ui::test::kLeftUp, x, y, 0);
}

void ClickPanel(CMidiDialog* d, UINT id) {
    const RECT r = PanelRect(d, id);
    ASSERT_LT(r.left, r.right) << id;
    ClickAt(d->EditWindow()->Handle(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

bool PanelChecked(CMidiDialog* d, UINT id) { return d->EditWindow()->PanelSwitchOn(id); }
int PanelSelected(CMidiDialog* d, UINT id) { return d->EditWindow()->PanelListSelection(id); }

controls::CDropListCtrl* PanelList(CMidiDialog* d, UINT id) {
    return dynamic_cast<controls::CDropListCtrl*>(d->EditWindow()->PanelElement(id));
}

// Opens the list with a click on its face and clicks the row's first pixel row.
void PickPanelRow(CMidiDialog* d, UINT id, int row) {
    controls::CDropListCtrl* l = PanelList(d, id);
    ASSERT_NE(l, nullptr) << id;
    ClickPanel(d, id);
    ASSERT_TRUE(l->IsOpen());
    ClickAt(d->EditWindow()->Handle(), l->ListRect().left + 5, l->ListRect().top + row * l->EntryHeight());
    ASSERT_FALSE(l->IsOpen());
}

class Answers : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return answer;
    }
    int32_t ThreeChoices(const char* text, int32_t, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return 1;
    }
    std::vector<std::string> texts;
    int32_t answer = 1;
};

// (ms, status, data 1, data 2) of every stored event.
using Stored = std::vector<std::vector<int>>;
Stored StoredEvents(const ProjektInfo* source) {
    Stored out;
    const MidiProjectData* d = FindProjectMidiData(source);
    for (int32_t i = 0; i < MidiEventCount(d); ++i) {
        const MidiJobEvent& e = d->mpd_Events[i];
        if (uint8_t(e.mje_Message) == 0) continue;  // the tempo
        out.push_back({int(MidiEventMs(e)), int(e.mje_Message & 0xFF), int(e.mje_Message >> 8 & 0xFF),
                       int(e.mje_Message >> 16 & 0xFF)});
    }
    return out;
}
// The last word of every stored note event: its tick in the file.
std::vector<uint32_t> FileTicks(const ProjektInfo* source) {
    std::vector<uint32_t> out;
    const MidiProjectData* d = FindProjectMidiData(source);
    for (int32_t i = 0; i < MidiEventCount(d); ++i)
        if (uint8_t(d->mpd_Events[i].mje_Message) != 0) out.push_back(d->mpd_Events[i].mje_Reserved);
    return out;
}
std::string Bytes(const ProjektInfo* source) {
    const MidiProjectData* d = FindProjectMidiData(source);
    if (!d || !d->mpd_Events) return {};
    return std::string(reinterpret_cast<const char*>(d->mpd_Events), size_t(d->mpd_EventBytes));
}

class ProgramMidiEditorTest : public apptest::SteppedProgramFixture {
protected:
    // More of the file's track after E4, as python lines.
    virtual std::string ExtraMessages() const { return ""; }
    virtual int32_t Tracks() const { return 1; }
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        if (!kortest::Sh("/usr/bin/python3 -c 'import mido'")) GTEST_SKIP() << "python3-mido is not installed";
        // 480 ticks a quarter at 120 BPM: C4 from 0 to 500 ms, E4 from 1000 to 1500 ms.
        mid_ = dir_ + "two.mid";
        ASSERT_TRUE(kortest::Sh(
            "/usr/bin/python3 -c \"import mido\n"
            "f = mido.MidiFile(type=0, ticks_per_beat=480); t = mido.MidiTrack(); f.tracks.append(t)\n"
            "t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))\n"
            "t.append(mido.Message('note_on', note=60, velocity=100, time=0))\n"
            "t.append(mido.Message('note_off', note=60, velocity=0, time=480))\n"
            "t.append(mido.Message('note_on', note=64, velocity=90, time=480))\n"
            "t.append(mido.Message('note_off', note=64, velocity=0, time=480))\n" +
            ExtraMessages() + "f.save('" + mid_ + "')\""));
        const char* outputs[] = {"Virtual A"};
        plat::midi::VirtualSetPorts(outputs, 1);
        plat::midi::SetSteppedClock(true);
        ini("Special", "MidiDisable", "0");
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(kRate, [](int) { return int16_t(0); },
                                                         [](int) { return int16_t(0); }));
        ASSERT_NE(StartOnWave(), nullptr);
        mixer::ResetTransportState();
        vip_ = NewVip(Tracks(), 4 * kRate, Tracks());
        ASSERT_NE(vip_, nullptr);
        vip_->pi_Tempo = 120.0;
        view_ = apptest::ViewOf(DocOf(vip_));
        ASSERT_NE(view_, nullptr);
        SetVisibleRange(vip_, 0, 4 * kRate);
        Pump();
        // Dropped at 1 s on the track as one object.
        ui::test::OnNextModalDialog([](HWND dlg) { ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK)); });
        PaneView* pv = &TrackAt(vip_, 0)->si_Panes[0];
        ASSERT_TRUE(ui::test::DropFiles(view_->Handle(), {mid_}, SamplePosToPixel(pv, kRate), pv->pv_Top + pv->pv_Height / 4));
        ui::test::OnNextModalDialog(nullptr);
        Pump();
        ListNode* n = ListFirst(&TrackAt(vip_, 0)->si_PlayList);
        ASSERT_NE(n, nullptr);
        object_ = FromNode<PlayListEntry>(n);
        ASSERT_NE(object_->ple_PI, nullptr);
        ASSERT_EQ(object_->ple_StartZeit, kRate);
        TrackAt(vip_, 0)->si_MidiPlayDevice = 0;
        previous_ = GetUserServices();
        InstallUserServices(&user_);
    }
    void TearDown() override {
        if (midied::MidiEditorWindow()) static_cast<CMidiDialog*>(midied::MidiEditorWindow())->CloseWithoutAsking();
        Pump();
        if (previous_ && GetUserServices() == &user_) InstallUserServices(previous_);
        Settings.MidiEditorFlags = 0;
        mixer::TransportStop(nullptr);
        SteppedProgramFixture::TearDown();
        mixer::ResetTransportState();
    }
    static void Pump() {
        for (int i = 0; i < 6; ++i) ui::PumpPendingMessages();
    }
    // The double click on the object's lower half.
    void DoubleClickObject() {
        PaneView* pv = &TrackAt(vip_, 0)->si_Panes[0];
        const int x = SamplePosToPixel(pv, kRate + kRate / 4), y = pv->pv_Top + pv->pv_Height * 3 / 4;
        ui::test::SendMouse(view_->Handle(), ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(view_->Handle(), ui::test::kLeftUp, x, y, 0);
        ui::test::SendMouse(view_->Handle(), ui::test::kLeftDouble, x, y, 0);
        ui::test::SendMouse(view_->Handle(), ui::test::kLeftUp, x, y, 0);
        Pump();
    }
    CMidiDialog* Dialog() const { return static_cast<CMidiDialog*>(midied::MidiEditorWindow()); }
    CMidiEditControl* Edit() const { return Dialog() ? Dialog()->EditWindow() : nullptr; }
    // The pixel of a tick on the grid and of a note's row.
    int X(int32_t tick) const { return Edit()->Grid().TimeToX(tick); }
    int Y(int32_t note) const { return Edit()->NoteArea().top + Edit()->Grid().NoteToRow(note) * kMeRowHeight + 4; }
    void Drag(int x0, int y0, int x1, int y1) {
        HWND w = Edit()->Handle();
        ui::test::SendMouse(w, ui::test::kMouseMove, x0, y0, 0);
        ui::test::SendMouse(w, ui::test::kLeftDown, x0, y0, 0);
        ui::test::SendMouse(w, ui::test::kMouseMove, (x0 + x1) / 2, (y0 + y1) / 2, MK_LBUTTON);
        ui::test::SendMouse(w, ui::test::kMouseMove, x1, y1, MK_LBUTTON);
        ui::test::SendMouse(w, ui::test::kLeftUp, x1, y1, 0);
        Pump();
    }
    std::vector<std::vector<uint8_t>> Heard() {
        std::vector<plat::midi::VirtualMessage> got(256);
        std::vector<std::vector<uint8_t>> out;
        const int32_t n = plat::midi::VirtualTakeOutput(0, got.data(), int32_t(got.size()));
        for (int32_t i = 0; i < n; ++i)
            out.push_back({got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Bytes + got[size_t(i)].vm_Count});
        return out;
    }

    std::string mid_;
    ProjektInfo* vip_ = nullptr;
    CKor4View* view_ = nullptr;
    PlayListEntry* object_ = nullptr;
    Answers user_;
    UserServices* previous_ = nullptr;
};

TEST_F(ProgramMidiEditorTest, DoubleClickOpensTheEditorWhoseMouseEditsTheObjectsEventsWithUndo) {
    // Without the option a double click opens the object editor, not the MIDI editor.
    DoubleClickObject();
    EXPECT_FALSE(midied::IsMidiEditorOpen());
    CloseObjectEditor(vip_, 0);
    Pump();

    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdSnap);
    DoubleClickObject();
    ASSERT_TRUE(midied::IsMidiEditorOpen());
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(midied::GetMidiEditorObject(), object_);
    const ProjektInfo* source = object_->ple_PI;
    const Stored opened = {{0, 0x90, 60, 100}, {500, 0x80, 60, 0}, {1000, 0x90, 64, 90}, {1500, 0x80, 64, 0}};
    ASSERT_EQ(StoredEvents(source), opened);
    const std::string openedBytes = Bytes(source);
    const std::vector<uint32_t> fileTicks = {0, 480, 960, 1440};
    EXPECT_EQ(FileTicks(source), fileTicks) << "the editor's pairing stays out of the stored events";
    // 384 ticks a quarter at 120 BPM; the object starts at 1 s = tick 768. Four bars from 30 %
    // before the cursor at the object start, kept within the scrollable range (the object's
    // 1.5 s rounded up to the end of the second bar): ticks 768 to 3072.
    const MidiViewRecord& view = Edit()->View();
    EXPECT_EQ(Edit()->CursorTick(), 768);
    EXPECT_EQ(Edit()->Grid().GetScrollStart(), 768);
    EXPECT_EQ(Edit()->Grid().GetScrollEnd(), 2 * 4 * 384);
    EXPECT_EQ(view.mv_Start, 768);
    EXPECT_EQ(view.mv_End, 2 * 4 * 384);
    Heard();

    // The first third of C4 moves it in time: one beat later, snapped to the grid.
    const int32_t beat = 384;
    Drag(X(768 + 40), Y(60), X(768 + 40 + beat), Y(60));
    const Stored moved = {{500, 0x90, 60, 100}, {1000, 0x80, 60, 0}, {1000, 0x90, 64, 90}, {1500, 0x80, 64, 0}};
    EXPECT_EQ(StoredEvents(source), moved);
    const std::string movedBytes = Bytes(source);
    // The clicked note sounds until the button is let go.
    const std::vector<std::vector<uint8_t>> clickedOnce = {{0x90, 60, 64}, {0x80, 60, 0}};
    EXPECT_EQ(Heard(), clickedOnce);

    // Its middle third moves it in pitch: two rows up is D4, heard as it goes.
    Drag(X(768 + beat + 192), Y(60), X(768 + beat + 192), Y(62));
    const Stored raised = {{500, 0x90, 62, 100}, {1000, 0x80, 62, 0}, {1000, 0x90, 64, 90}, {1500, 0x80, 64, 0}};
    EXPECT_EQ(StoredEvents(source), raised);
    EXPECT_EQ(FileTicks(source)[2], 960u);
    EXPECT_EQ(FileTicks(source)[3], 1440u);
    const std::string raisedBytes = Bytes(source);
    std::filesystem::create_directories(kortest::ArtifactsDir());
    ui::UpdateWindow(Edit()->Handle());
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/midi_editor.png").c_str(), Dialog()->Handle());
    const std::vector<std::vector<uint8_t>> clicked = {{0x90, 60, 64}, {0x80, 60, 0}, {0x90, 61, 64}, {0x80, 61, 0}, {0x90, 62, 64},
                                                       {0x80, 62, 0}};
    EXPECT_EQ(Heard(), clicked);

    // Undo and redo give the arrays back byte for byte.
    HWND frame = Dialog()->Handle();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, kMeCmdUndo));
    Pump();
    EXPECT_EQ(Bytes(source), movedBytes);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, kMeCmdUndo));
    Pump();
    EXPECT_EQ(Bytes(source), openedBytes);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, kMeCmdRedo));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, kMeCmdRedo));
    Pump();
    EXPECT_EQ(Bytes(source), raisedBytes);

    // The quantise options open from the menu, on the editor's parameters.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, kMeCmdQuantOptions));
    Pump();
    ASSERT_NE(Edit()->QuantDialog(), nullptr);
    EXPECT_EQ(dlgtest::Caption(Edit()->QuantDialog()->Handle()), "Quantization options");

    // Escape in the options closes them alone; in the editor it asks, and keeping leaves the
    // edit and counts one change of the source.
    ui::test::SendKey(Edit()->QuantDialog()->Handle(), VK_ESCAPE, true);
    ui::test::SendKey(Edit()->Handle(), VK_ESCAPE, false);
    Pump();
    ASSERT_TRUE(midied::IsMidiEditorOpen());
    EXPECT_EQ(Edit()->QuantDialog(), nullptr);
    EXPECT_TRUE(user_.texts.empty());
    const int32_t count = object_->ple_PI->pi_EditCount;
    user_.answer = 1;
    Edit()->SetFocus();
    ui::test::SendKey(Edit()->Handle(), VK_ESCAPE, true);
    Pump();
    ui::test::SendKey(GetKorMainFrame()->Handle(), VK_ESCAPE, false);
    EXPECT_FALSE(midied::IsMidiEditorOpen());
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(user_.texts[0], "You have changed midi data.\nDo you want to keep changes ?");
    EXPECT_EQ(StoredEvents(source), raised);
    const MidiProjectData* d = FindProjectMidiData(source);
    for (int32_t i = 0; i < MidiEventCount(d); ++i) EXPECT_EQ(d->mpd_Events[i].mje_Position.mep_Reserved & 0x4000, 0) << i;
    EXPECT_EQ(object_->ple_PI->pi_EditCount, count + 1);
}

TEST_F(ProgramMidiEditorTest, DiscardingAtTheCloseRestoresTheOpeningEventsAndAnUnchangedEditorAsksNothing) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdSnap);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    ui::SendMessage(Dialog()->Handle(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(midied::IsMidiEditorOpen());
    EXPECT_TRUE(user_.texts.empty());

    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const ProjektInfo* source = object_->ple_PI;
    const std::string openedBytes = Bytes(source);
    Drag(X(768 + 40), Y(60), X(768 + 40 + 384), Y(60));
    ASSERT_NE(Bytes(source), openedBytes);
    user_.answer = 2;
    ui::SendMessage(Dialog()->Handle(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(midied::IsMidiEditorOpen());
    EXPECT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(Bytes(source), openedBytes);
}

TEST_F(ProgramMidiEditorTest, DeletingTheEditedObjectKeepsTheEditAndLeavesTheEditorEmpty) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdSnap);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    ProjektInfo* source = object_->ple_PI;
    Drag(X(768 + 40), Y(60), X(768 + 40 + 384), Y(60));
    ASSERT_EQ(StoredEvents(source)[0], (std::vector<int>{500, 0x90, 60, 100}));
    ASSERT_TRUE(object_->ple_Flags & kPleSelected);
    constexpr UINT kCmdDelete = 32804;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdDelete));
    Pump();
    ASSERT_TRUE(ListIsEmpty(&TrackAt(vip_, 0)->si_PlayList));
    ASSERT_TRUE(midied::IsMidiEditorOpen());
    EXPECT_EQ(midied::GetMidiEditorObject(), nullptr);
    EXPECT_EQ(Edit()->Buffer().Count(), 0);
    // Painting and clicking an empty editor touch nothing.
    Drag(X(768), Y(60), X(768 + 384), Y(60));
    ui::UpdateWindow(Edit()->Handle());
    ui::SendMessage(Dialog()->Handle(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(midied::IsMidiEditorOpen());
    EXPECT_TRUE(user_.texts.empty());
}

}  // namespace

namespace {

// The editor's shortcut keys, pressed as keys: each row's outcome on the editor.
TEST_F(ProgramMidiEditorTest, ShortcutKeysMatchTheirModifiersExactly) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdSnap);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const ProjektInfo* source = object_->ple_PI;
    const std::string openedBytes = Bytes(source);
    HWND w = Edit()->Handle();
    auto press = [&](UINT vk, uint32_t keys) {
        Edit()->SetFocus();
        ui::test::SendKey(w, vk, true, keys);
        ui::test::SendKey(w, vk, false, keys);
        Pump();
    };
    auto allSelected = [&] {
        for (int32_t i = 0; i < Edit()->Buffer().Count(); ++i)
            if (!Edit()->Buffer().IsSelected(i)) return false;
        return Edit()->Buffer().Count() > 0;
    };
    press('A', MK_CONTROL | MK_SHIFT);
    EXPECT_FALSE(allSelected()) << "an extra modifier finds nothing";
    press('A', MK_CONTROL);
    EXPECT_TRUE(allSelected());
    press(VK_DELETE, 0);
    EXPECT_TRUE(StoredEvents(source).empty());
    press('Z', MK_CONTROL);
    EXPECT_EQ(StoredEvents(source).size(), 4u);
    press('Y', MK_CONTROL);
    EXPECT_TRUE(StoredEvents(source).empty());
    press('Z', MK_CONTROL);

    struct Flag {
        UINT key;
        uint32_t keys, bit;
        bool set;
    } flags[] = {{'P', ui::test::kAltKey, kMidiEdNoClickedNotes, true}, {'R', ui::test::kAltKey, kMidiEdNoQuantGrid, true},
                 {'S', ui::test::kAltKey, kMidiEdSnap, false},           {'D', MK_CONTROL, kMidiEdDrawMode, true},
                 {'F', MK_CONTROL, kMidiEdDrawMode, false}};
    for (const Flag& f : flags) {
        press(f.key, f.keys);
        EXPECT_EQ((uint32_t(Settings.MidiEditorFlags) & f.bit) != 0, f.set) << char(f.key);
    }
    const int32_t low = Edit()->Grid().LowestNote();
    press(VK_PRIOR, 0);
    EXPECT_EQ(Edit()->Grid().LowestNote(), low + 12);
    press(VK_NEXT, 0);
    EXPECT_EQ(Edit()->Grid().LowestNote(), low);
    const int32_t length = Edit()->View().mv_End - Edit()->View().mv_Start;
    press(VK_ADD, MK_CONTROL);
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, length / 2);
    press(VK_OEM_MINUS, MK_CONTROL);
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, length);
    press('Q', ui::test::kAltKey);
    EXPECT_NE(Edit()->QuantDialog(), nullptr);
    press('Q', ui::test::kAltKey);
    EXPECT_EQ(Edit()->QuantDialog(), nullptr);
    EXPECT_EQ(Bytes(source), openedBytes);
}

}  // namespace

namespace {

// Space plays the VIP from the editor's cursor to the object's end rounded up to a bar; the
// notes are heard on the track's port at their times, the cursor follows and the stop gives
// the marked range back.
TEST_F(ProgramMidiEditorTest, SpacePlaysFromTheCursorWhileTheCursorFollows) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const int32_t left = vip_->pi_RangeInfo.ri_Left, right = vip_->pi_RangeInfo.ri_Right;
    ASSERT_EQ(left, right);
    Heard();
    Edit()->SetFocus();
    ui::test::SendKey(Edit()->Handle(), VK_SPACE, true);
    ui::test::SendKey(Edit()->Handle(), VK_SPACE, false);
    Pump();
    ASSERT_EQ(PlaybackRunning, 1);
    ASSERT_TRUE(Edit()->Playing());
    // From the object start (1 s) to its end (2.5 s) rounded up to the bar at 4 s.
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, kRate);
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Right, 4 * kRate);
    int32_t followed = -1;
    for (int32_t b = 0; b < 100 && PlaybackRunning; ++b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        plat::midi::StepClock(23220);  // a buffer's time
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
        if (b == 30) followed = Edit()->CursorTick();
    }
    plat::midi::StepClock(2000000);
    // 30 buffers of 1024 frames after the start at tick 768: about 0.7 s later.
    EXPECT_GT(followed, 768 + 384);
    EXPECT_LT(followed, 768 + 3 * 384);
    std::vector<plat::midi::VirtualMessage> got(256);
    const int32_t n = plat::midi::VirtualTakeOutput(0, got.data(), int32_t(got.size()));
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> notes;
    for (int32_t i = 0; i < n; ++i) {
        const plat::midi::VirtualMessage& m = got[size_t(i)];
        if ((m.vm_Bytes[0] & 0xE0) == 0x80) notes.push_back({int64_t(m.vm_StampNs / 1000), {m.vm_Bytes, m.vm_Bytes + m.vm_Count}});
    }
    ASSERT_EQ(notes.size(), 4u);
    const std::vector<std::vector<uint8_t>> bytes = {{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 64, 90}, {0x80, 64, 0}};
    const int64_t at[4] = {0, 500, 1000, 1500};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[i].second, bytes[i]) << i;
        EXPECT_NEAR(double(notes[i].first - notes[0].first), double(at[i] * 1000), 1000.0) << i;
    }
    Edit()->SetFocus();
    ui::test::SendKey(Edit()->Handle(), VK_SPACE, true);
    ui::test::SendKey(Edit()->Handle(), VK_SPACE, false);
    Pump();
    EXPECT_FALSE(Edit()->Playing());
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, left);
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Right, right);
}

}  // namespace

namespace {

// With "Hide unselected channels/tracks" the object plays only the editor's channel while the
// editor plays; a playback that ends by itself gives the object's mask and the range back.
TEST_F(ProgramMidiEditorTest, TheChannelFilterIsHeardWhilePlayingAndRestoredWhenPlaybackEnds) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdHideUnselected);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const int16_t mask = object_->ple_Short1;
    ASSERT_EQ(uint16_t(mask), 0xFFFF);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdChannelAll + 2));  // "2"
    Heard();
    Edit()->SetFocus();
    ui::test::SendKey(Edit()->Handle(), VK_SPACE, true);
    ui::test::SendKey(Edit()->Handle(), VK_SPACE, false);
    Pump();
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(uint16_t(object_->ple_Short1), 0x2);
    for (int32_t b = 0; b < 200 && PlaybackRunning; ++b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        plat::midi::StepClock(23220);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
    apptest::DrainPlayback(kDeviceFrames, false);
    ASSERT_EQ(PlaybackRunning, 0);
    plat::midi::StepClock(2000000);
    for (const auto& m : Heard()) EXPECT_NE(m[0] & 0xE0, 0x80) << "channel 1's notes are filtered out";
    ui::SendMessage(Edit()->Handle(), WM_TIMER, 1, 0);  // the editor's watch of its playback
    EXPECT_FALSE(Edit()->Playing());
    EXPECT_EQ(object_->ple_Short1, mask);
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, vip_->pi_RangeInfo.ri_Right);
}

}  // namespace

namespace {

// Three tracks on one port, each on its own channel through the track's override: the edited
// object on track 1, the same source beside it on track 2 (muted by the user) and later on
// track 3.
class ProgramMidiSoloTest : public ProgramMidiEditorTest {
protected:
    int32_t Tracks() const override { return 3; }
    void SetUp() override {
        ProgramMidiEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const int32_t after = object_->ple_EndZeit;
        ASSERT_LE(after + kRate * 7 / 10, 4 * kRate);
        PlayListEntry* copies[2] = {
            AddObject(TrackAt(vip_, 1), object_->ple_PI, object_->ple_StartZeit, object_->ple_EndZeit, object_->ple_SourceStart),
            // C4 alone, after the edited object.
            AddObject(TrackAt(vip_, 2), object_->ple_PI, after, after + kRate * 7 / 10, object_->ple_SourceStart)};
        for (PlayListEntry* o : copies) {
            ASSERT_NE(o, nullptr);
            // The MIDI settings of a dropped object: every channel and source track.
            std::memcpy(o->ple_ChannelMap, object_->ple_ChannelMap, sizeof o->ple_ChannelMap);
            o->ple_Short1 = object_->ple_Short1;
            o->ple_Short2 = object_->ple_Short2;
            o->ple_Volume = object_->ple_Volume;
        }
        for (int32_t t = 1; t < 3; ++t) {
            SampleInfo* si = TrackAt(vip_, t);
            si->si_MidiPlayDevice = 0;
            si->si_Flags |= 0x400;  // the track's MIDI settings play over the objects'
            si->si_MidiBytes[0] = si->si_MidiBytes[1] = si->si_MidiBytes[2] = 255;
            si->si_MidiBytes[3] = uint8_t(t);
        }
        TrackAt(vip_, 1)->si_Flags |= 0x1;
        ApplyMuteSoloStates(vip_, 0);
    }
    // The editor's play command to the end of its range; the note messages heard per channel.
    std::vector<std::vector<std::vector<uint8_t>>> PlayThrough(UINT command, uint32_t* flagsWhilePlaying,
                                                               const std::function<void()>& whilePlaying = {}) {
        Heard();
        ui::SendMessage(Dialog()->Handle(), WM_COMMAND, command, 0);
        Pump();
        EXPECT_EQ(PlaybackRunning, 1);
        for (int32_t t = 0; t < 3; ++t) flagsWhilePlaying[t] = TrackAt(vip_, t)->si_Rt.tr_Flags & 0x15;
        if (whilePlaying) whilePlaying();
        std::vector<std::vector<std::vector<uint8_t>>> notes(3);
        for (int32_t b = 0; b < 200 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            EXPECT_TRUE(WaitPlaybackThreadIdle(10000));
            plat::midi::StepClock(23220);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
            for (const auto& m : Heard())
                if ((m[0] & 0xE0) == 0x80 && (m[0] & 15) < 3) notes[m[0] & 15].push_back(m);
        }
        apptest::DrainPlayback(kDeviceFrames, false);
        plat::midi::StepClock(2000000);
        for (const auto& m : Heard())
            if ((m[0] & 0xE0) == 0x80 && (m[0] & 15) < 3) notes[m[0] & 15].push_back(m);
        ui::SendMessage(Edit()->Handle(), WM_TIMER, 1, 0);  // the editor's watch of its playback
        return notes;
    }
};

// Solo keeps the edited track and the overlapping copy of its source (though muted) and
// silences the later copy; play-all hears the muted track not at all. Every mute and solo bit
// is back after a playback that ended by itself.
TEST_F(ProgramMidiSoloTest, SoloHearsTheEditedSourceBesideTheObjectAndMutesComeBack) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const auto notes = [](uint8_t ch) {
        return std::vector<std::vector<uint8_t>>{{uint8_t(0x90 | ch), 60, 100}, {uint8_t(0x80 | ch), 60, 0},
                                                 {uint8_t(0x90 | ch), 64, 90}, {uint8_t(0x80 | ch), 64, 0}};
    };
    uint32_t during[3] = {};
    const int32_t startTick = Edit()->CursorTick();
    // A save while the editor plays solo writes the tracks' own states and the range as before.
    ASSERT_EQ(SaveProject(vip_, 0, 1), 1);
    const std::string path = std::string(vip_->pi_Folder) + "/" + vip_->pi_Name;
    const std::string before = apptest::ReadAll(path);
    std::string during_save;
    const auto solo = PlayThrough(kMeCmdSolo, during, [&] {
        ASSERT_EQ(SaveProject(vip_, 0, 1), 1);
        during_save = apptest::ReadAll(path);
        EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, kRate) << "the editor's range is back after the save";
    });
    // The marked range of the file's header and each track's flag word, as before the play.
    const auto stored = [](const std::string& file) {
        std::vector<uint32_t> words;
        const auto word = [&](size_t at) {
            uint32_t v = 0;
            if (at + 4 <= file.size()) std::memcpy(&v, file.data() + at, 4);
            return v;
        };
        const size_t svip = file.find("SVIP");
        if (svip == std::string::npos) return words;
        words.push_back(word(svip + 8 + 64));
        words.push_back(word(svip + 8 + 68));
        for (size_t at = file.find("trci"); at != std::string::npos; at = file.find("trci", at + 4))
            words.push_back(word(at + 8 + 40) & 0x1F);
        return words;
    };
    ASSERT_EQ(stored(before).size(), 5u);
    EXPECT_EQ(stored(during_save), stored(before));
    // The render's words while playing: solo (0x4) beside a solo elsewhere (0x1), mute (0x10).
    EXPECT_EQ(during[0], 0x5u);
    EXPECT_EQ(during[1], 0x5u);
    EXPECT_EQ(during[2], 0x1u);
    EXPECT_EQ(solo[0], notes(0));
    EXPECT_EQ(solo[1], notes(1));
    EXPECT_TRUE(solo[2].empty());
    EXPECT_FALSE(Edit()->Playing());
    EXPECT_EQ(TrackAt(vip_, 0)->si_Flags & 0x1F, 0u);
    EXPECT_EQ(TrackAt(vip_, 1)->si_Flags & 0x1F, 0x1u);
    EXPECT_EQ(TrackAt(vip_, 2)->si_Flags & 0x1F, 0u);
    EXPECT_EQ(TrackAt(vip_, 1)->si_Rt.tr_Flags & 0x15, 0x10u);  // the render's word: muted, no solo
    EXPECT_EQ(TrackAt(vip_, 2)->si_Rt.tr_Flags & 0x15, 0u);
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, vip_->pi_RangeInfo.ri_Right);

    Edit()->SetEditorCursor(startTick);
    const auto all = PlayThrough(kMeCmdPlay, during);
    EXPECT_EQ(during[1], 0x10u);
    EXPECT_EQ(all[0], notes(0));
    EXPECT_TRUE(all[1].empty()) << "the muted track";
    EXPECT_EQ(all[2], (std::vector<std::vector<uint8_t>>{{0x92, 60, 100}, {0x82, 60, 0}}));

    // With the editor's channel shown alone, the same source elsewhere would play what it hides.
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdHideUnselected);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdChannelAll + 1));  // "1"
    Edit()->SetEditorCursor(startTick);
    const auto filtered = PlayThrough(kMeCmdPlay, during);
    EXPECT_EQ(filtered[0], notes(0));
    EXPECT_TRUE(filtered[2].empty());
}

}  // namespace

namespace {

// The edit window is built from the shipped skin: the strips, note area, zoom bar, keys and
// switches stand where the skin's section places them, move with the window's width and with
// the keyboard's octaves, and show the skin's pictures; a skin of our own gives its colours.
TEST_F(ProgramMidiEditorTest, TheWindowIsBuiltFromTheSkinAndStretches) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    CMidiEditControl* e = Edit();
    ASSERT_TRUE(e->Skin().sl_Loaded);
    ASSERT_EQ(e->Octaves(), 3);
    const RECT client = e->GetClientRect();
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // Without the event list everything from the keyboard on moves left by the list's width;
    // two octaves below the design's one move the lower elements down by 2 x 96.
    const auto check = [&](int32_t width) {
        EXPECT_TRUE(same(e->NoteArea(), RECT{40, 76, width, 76 + 37 * 8}));
        EXPECT_TRUE(same(e->KeyStrip(), RECT{0, 76, 40, 76 + 37 * 8}));
        EXPECT_TRUE(same(e->ZoomBarRect(), RECT{40, 372, width, 384}));
        EXPECT_TRUE(same(e->RulerRect(), RECT{40, 48, width, 64}));
        EXPECT_TRUE(same(e->Skin().sl_ShiftHigh, RECT{20, 48, 40, 62}));
        EXPECT_TRUE(same(e->Skin().sl_DetectBelow, RECT{0, 372, 20, 384}));
        EXPECT_TRUE(same(e->Skin().sl_Keys[36], RECT{0, 76, 40, 84}));  // the top C
        EXPECT_TRUE(same(e->Skin().sl_Keys[0], RECT{0, 364, 40, 372}));
        EXPECT_EQ(e->Grid().NoteToRow(e->Grid().LowestNote()), 36);
    };
    check(client.right);
    ui::SetWindowPos(e->Handle(), nullptr, 0, 0, client.right + 100, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    ASSERT_EQ(e->GetClientRect().right, client.right + 100);
    check(client.right + 100);
    // Narrower than the design (684 wide): the design size holds, nothing moves right.
    ui::SetWindowPos(e->Handle(), nullptr, 0, 0, 500, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    check(684);
    ui::SetWindowPos(e->Handle(), nullptr, 0, 0, client.right + 100, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    // The pictures: a shift switch's face, a white and a black key, a held key lit, the
    // detect switch lit when notes lie below the keys.
    const auto pixel = [&](int x, int y) {
        ui::UpdateWindow(e->Handle());
        ui::DC* dc = ui::GetDC(e->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(e->Handle(), dc);
        return c;
    };
    EXPECT_EQ(pixel(22, 50), RGB(70, 70, 80));
    EXPECT_EQ(pixel(35, 87), RGB(240, 240, 240));  // B
    EXPECT_EQ(pixel(35, 95), RGB(16, 16, 16));     // B flat
    EXPECT_EQ(pixel(2, 374), RGB(70, 70, 80));
    ui::test::SendMouse(e->Handle(), ui::test::kLeftDown, 35, 95, 0);
    EXPECT_EQ(pixel(35, 95), RGB(48, 128, 255));
    ui::test::SendMouse(e->Handle(), ui::test::kLeftUp, 35, 95, 0);
    const int32_t lowest = e->Grid().LowestNote();
    // Every white key has its name in its label area at the keyboard's left (the top C's is a
    // row high only); a click there over a black key's row plays the white key.
    {
        ui::UpdateWindow(e->Handle());
        ui::DC* dc = ui::GetDC(e->Handle());
        for (int32_t slot = 0; slot < 37; ++slot) {
            const RECT& a = e->Skin().sl_KeyLabels[size_t(slot)];
            const int32_t pc = (lowest + slot) % 12;
            const bool white = !(pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10);
            EXPECT_EQ(a.right > a.left, white) << slot;
            if (!white || a.bottom - a.top < 12) continue;
            int ink = 0;
            for (int y = a.top + 1; y < a.bottom; ++y)
                for (int x = a.left; x < a.right; ++x) ink += ui::GetPixel(dc, x, y) == RGB(0, 0, 0);
            EXPECT_GT(ink, 4) << "the name of slot " << slot;
        }
        ui::ReleaseDC(e->Handle(), dc);
    }
    ASSERT_EQ(lowest % 12, 0);
    const RECT lowC = e->Skin().sl_KeyLabels[0], sharp = e->Skin().sl_Keys[1];
    ASSERT_TRUE(lowC.top < sharp.bottom && sharp.top < lowC.bottom) << "the C's area over the C sharp's row";
    const int overSharp = std::max(lowC.top, sharp.top) + 1;
    ui::test::SendMouse(e->Handle(), ui::test::kLeftDown, lowC.left + 3, overSharp, 0);
    EXPECT_TRUE(e->KeyPressed(lowest));
    EXPECT_FALSE(e->KeyPressed(lowest + 1));
    // Sliding up onto the D lets the C go and plays the D.
    const RECT d = e->Skin().sl_KeyLabels[2];
    ui::test::SendMouse(e->Handle(), ui::test::kMouseMove, d.left + 3, d.top + 2, MK_LBUTTON);
    EXPECT_FALSE(e->KeyPressed(lowest));
    EXPECT_TRUE(e->KeyPressed(lowest + 2));
    ui::test::SendMouse(e->Handle(), ui::test::kLeftUp, d.left + 3, d.top + 2, 0);
    EXPECT_FALSE(e->KeyPressed(lowest + 2));
    ui::test::SendMouse(e->Handle(), ui::test::kLeftDown, 30, 55, 0);  // the shift-high switch
    ui::test::SendMouse(e->Handle(), ui::test::kLeftUp, 30, 55, 0);
    ui::test::SendMouse(e->Handle(), ui::test::kLeftDown, 30, 55, 0);
    ui::test::SendMouse(e->Handle(), ui::test::kLeftUp, 30, 55, 0);
    Pump();
    ASSERT_EQ(e->Grid().LowestNote(), lowest + 24);
    ASSERT_TRUE(e->DetectBelow());
    EXPECT_EQ(pixel(2, 374), RGB(255, 64, 0));
    ui::test::SendMouse(e->Handle(), ui::test::kLeftDown, 30, 378, 0);  // shift-low
    ui::test::SendMouse(e->Handle(), ui::test::kLeftUp, 30, 378, 0);
    EXPECT_EQ(e->Grid().LowestNote(), lowest + 12);
    static_cast<CMidiDialog*>(midied::MidiEditorWindow())->CloseWithoutAsking();
    Pump();

    // A skin of our own: one valid colour, one with a fourth value, one above 255, and a
    // default taken from another key as read.
    const std::string skin = dir_ + "skin/";
    std::filesystem::create_directories(skin);
    apptest::WriteAll(skin + "Surface.ini", "[MidiEditor]\nscreenSize_bbox=0,0,600,144\nkey0_bbox=278,124,318,132\n"
                                            "key11_bbox=278,36,318,44\neventList_bbox=0,28,264,144\n"
                                            "selNoteClr=1,2,3\nnoteClr=9,9,9,1\npcClr=300,0,0\n");
    controls::SetBitmapsFolderOverride(skin.c_str());
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const MidiEditorColors& c = Edit()->Colors();
    EXPECT_EQ(c.selNoteClr, GridRgb(1, 2, 3));
    EXPECT_EQ(c.noteClr, GridRgb(255, 21, 21));
    EXPECT_EQ(c.pcClr, GridRgb(50, 50, 50));
    EXPECT_EQ(c.selRectClr, GridRgb(1, 2, 3));
    EXPECT_EQ(c.textClr, GridRgb(1, 2, 3));
    EXPECT_EQ(c.keybTextClr, GridRgb(241, 188, 2));
    controls::SetBitmapsFolderOverride(nullptr);
}

}  // namespace

namespace {

// The panel is cut from the skin: its buttons, switches, lists and labels stand at the skin's
// rectangles (OK and Cancel keep to the right edge), the entry fields over their places; a
// press lights a button, a release away from it does nothing, a click does what the plain
// control did; an opened list lies over the strips below it.
TEST_F(ProgramMidiEditorTest, TheSkinnedPanelStandsWhereTheSkinSaysAndClicksAsThePlainOneDid) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    CMidiDialog* dlg = Dialog();
    CMidiEditControl* e = Edit();
    ASSERT_TRUE(e->SkinnedPanel());
    EXPECT_EQ(ui::GetDlgItem(dlg->Handle(), int32_t(kMePanelStop)), nullptr) << "no plain panel beside the skin's";
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    const RECT client = e->GetClientRect();
    const int32_t surplus = client.right - 684;
    EXPECT_TRUE(same(PanelRect(dlg, kMePanelStop), RECT{4, 26, 38, 46}));
    EXPECT_TRUE(same(PanelRect(dlg, kMePanelStartQuant), RECT{220, 26, 264, 46}));
    EXPECT_TRUE(same(PanelRect(dlg, kMePanelCancel), RECT{630 + surplus, 26, 680 + surplus, 46}));
    EXPECT_EQ(e->PanelElement(kMePanelInsert), nullptr) << "the event list's own";
    // The start field stands at its place over the edit window.
    RECT field{}, edit{};
    ui::GetWindowRect(dlg->StartField().Handle(), &field);
    ui::GetWindowRect(e->Handle(), &edit);
    EXPECT_EQ(field.left - edit.left, 34);
    EXPECT_EQ(field.top - edit.top, 2);
    EXPECT_EQ(field.right - field.left, 90);
    // Wider by 100: OK and Cancel follow the right edge, the rest stays.
    ui::SetWindowPos(e->Handle(), nullptr, 0, 0, client.right + 100, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    EXPECT_TRUE(same(PanelRect(dlg, kMePanelCancel), RECT{730 + surplus, 26, 780 + surplus, 46}));
    EXPECT_TRUE(same(PanelRect(dlg, kMePanelClose), RECT{694 + surplus, 26, 728 + surplus, 46}));
    EXPECT_TRUE(same(PanelRect(dlg, kMePanelStop), RECT{4, 26, 38, 46}));
    EXPECT_TRUE(PanelChecked(dlg, kMePanelEditMode)) << "the panel built anew shows the mode";
    EXPECT_EQ(PanelSelected(dlg, kMePanelStartQuant), 3);

    const auto pixel = [&](int x, int y) {
        ui::UpdateWindow(e->Handle());
        ui::DC* dc = ui::GetDC(e->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(e->Handle(), dc);
        return c;
    };
    constexpr COLORREF kOff = RGB(86, 86, 100), kOn = RGB(255, 150, 40);
    // A label's text in the skin's text colour; the snap switch's face off.
    int white = 0;
    for (int y = 26; y < 46; ++y)
        for (int x = 190; x < 220; ++x) white += pixel(x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 10) << "\"Start:\"";
    EXPECT_EQ(pixel(382, 30), kOff);
    ClickPanel(dlg, kMePanelSnap);
    EXPECT_TRUE(Settings.MidiEditorFlags & int32_t(kMidiEdSnap));
    EXPECT_EQ(pixel(382, 30), kOn);
    // Zoom in pressed lights; released away it does nothing; clicked it halves the view.
    HWND w = e->Handle();
    const RECT zoom = PanelRect(dlg, kMePanelZoomIn);
    const int32_t length = e->View().mv_End - e->View().mv_Start;
    ui::test::SendMouse(w, ui::test::kLeftDown, zoom.left + 2, zoom.top + 2, 0);
    EXPECT_EQ(pixel(zoom.left + 2, zoom.top + 2), kOn);
    ui::test::SendMouse(w, ui::test::kMouseMove, zoom.left + 2, 200, MK_LBUTTON);
    EXPECT_EQ(pixel(zoom.left + 2, zoom.top + 2), kOff);
    ui::test::SendMouse(w, ui::test::kLeftUp, zoom.left + 2, 200, 0);
    Pump();
    EXPECT_EQ(e->View().mv_End - e->View().mv_Start, length);
    ClickPanel(dlg, kMePanelZoomIn);
    EXPECT_EQ(e->View().mv_End - e->View().mv_Start, length / 2);
    // The zoom bar: the skin's bar stretched to the wider window (frame corners, inside), the
    // skin's thumb stretched over the view's share.
    const RECT z = e->ZoomBarRect();
    const ZoomControl& bar = e->ZoomBar();
    ASSERT_LE(bar.ThumbLength(), (z.right - z.left) / 2);
    EXPECT_EQ(pixel(z.left, z.top), RGB(20, 20, 24));
    EXPECT_EQ(pixel(z.right - 1, z.bottom - 1), RGB(20, 20, 24));
    EXPECT_EQ(pixel(bar.ThumbPos() + bar.ThumbLength() / 2, z.top + 5), kOn);
    const int away = bar.ThumbPos() > (z.left + z.right) / 2 ? z.left + 10 : z.right - 10;
    EXPECT_EQ(pixel(away, z.top + 5), RGB(54, 54, 62));
    // The length list opened over the ruler and the keys: its entries, the hovered one lit.
    controls::CDropListCtrl* lengths = PanelList(dlg, kMePanelLengthQuant);
    ClickPanel(dlg, kMePanelLengthQuant);
    ASSERT_TRUE(lengths->IsOpen());
    const RECT open = lengths->ListRect();
    EXPECT_EQ(open.top, 46);
    EXPECT_EQ(open.bottom, 46 + 11 * 13);
    ui::test::SendMouse(w, ui::test::kMouseMove, open.right - 3, open.top + 5 * 13 + 3, 0);
    EXPECT_EQ(pixel(open.right - 3, open.top + 5 * 13 + 3), kOn);
    EXPECT_EQ(pixel(open.right - 3, open.top + 4 * 13 + 3), RGB(40, 40, 40)) << "the normal image under the entry";
    std::filesystem::create_directories(kortest::ArtifactsDir());
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/midi_editor_skinned_panel.png").c_str(), dlg->Handle());
    ClickAt(w, open.left + 5, open.top + 5 * 13);
    EXPECT_EQ(e->LengthQuantRow(), 5);
    EXPECT_EQ(PanelSelected(dlg, kMePanelLengthQuant), 5);
    // OK: the editor closes keeping the (unchanged) data.
    ClickPanel(dlg, kMePanelClose);
    Pump();
    EXPECT_FALSE(midied::IsMidiEditorOpen());

    // A skin without the section: the plain panel above the edit window does the same.
    const std::string bare = dir_ + "bare/";
    std::filesystem::create_directories(bare);
    controls::SetBitmapsFolderOverride(bare.c_str());
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_FALSE(Edit()->SkinnedPanel());
    RECT at{};
    ui::GetWindowRect(Edit()->Handle(), &at);
    const int32_t shown = Edit()->View().mv_End - Edit()->View().mv_Start;
    dlgtest::Click(Dialog()->Handle(), int32_t(kMePanelZoomIn));
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, shown / 2);
    HWND stop = ui::GetDlgItem(Dialog()->Handle(), int32_t(kMePanelStop));
    ASSERT_NE(stop, nullptr);
    RECT stopAt{};
    ui::GetWindowRect(stop, &stopAt);
    EXPECT_LE(stopAt.bottom, at.top) << "the plain panel stands above the edit window";
    controls::SetBitmapsFolderOverride(nullptr);
    Dialog()->CloseWithoutAsking();
    Pump();
}

}  // namespace

namespace {

// The computer keyboard's two rows play notes by scan code from the octave of the lowest
// visible note; a held key plays once; the key strip shows the key down.
TEST_F(ProgramMidiEditorTest, ScanCodesPlayTheirNotesOnThePort) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const int32_t base = 12 * (Edit()->Grid().LowestNote() / 12) - 48;
    struct Row {
        uint32_t scan;
        int32_t value;  // -1 none
    } rows[] = {{86, 48}, {44, 50}, {49, 59}, {30, 49}, {35, 58}, {50, 60}, {53, 65}, {16, 60}, {27, 79},
                {3, 61}, {13, 78}, {37, 61}, {40, 66}, {2, -1}, {39, -1}};
    HWND w = Edit()->Handle();
    Heard();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scan);
        Edit()->SetFocus();
        ui::test::SendKeyWithScanCode(w, 'X', r.scan, true);
        ui::test::SendKeyWithScanCode(w, 'X', r.scan, true, 0, nullptr, true);  // held: no second note
        Pump();
        const uint8_t note = uint8_t(r.value + base);
        if (r.value >= 0) {
            EXPECT_TRUE(Edit()->KeyPressed(note));
        }
        ui::test::SendKeyWithScanCode(w, 'X', r.scan, false);
        Pump();
        if (r.value >= 0) {
            EXPECT_FALSE(Edit()->KeyPressed(note));
        }
        const std::vector<std::vector<uint8_t>> want =
            r.value < 0 ? std::vector<std::vector<uint8_t>>{}
                        : std::vector<std::vector<uint8_t>>{{0x90, note, 64}, {0x80, note, 64}};
        EXPECT_EQ(Heard(), want);
    }
}

}  // namespace

namespace {

// The wheel pages, Shift+wheel moves an octave, Ctrl+wheel zooms; a taller frame holds more
// octaves.
TEST_F(ProgramMidiEditorTest, WheelScrollsZoomsAndTheFrameSizesInOctaves) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    HWND w = Edit()->Handle();
    const int x = X(768), y = Y(60);
    const int32_t start = Edit()->View().mv_Start, length = Edit()->View().mv_End - start;
    const int32_t low = Edit()->Grid().LowestNote();
    Edit()->SetFocus();
    ui::test::SendWheel(w, x, y, 120, MK_SHIFT);
    Pump();
    EXPECT_EQ(Edit()->Grid().LowestNote(), low + 12);
    ui::test::SendWheel(w, x, y, -120, MK_SHIFT);
    Pump();
    EXPECT_EQ(Edit()->Grid().LowestNote(), low);
    ui::test::SendWheel(w, x, y, 120, MK_CONTROL);
    Pump();
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, length / 2);
    ui::test::SendWheel(w, x, y, -120, MK_CONTROL);
    Pump();
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, length);
    // Zoomed in to a bar, the wheel pages by at most a view length within the object, and back.
    ui::test::SendWheel(w, x, y, 120, MK_CONTROL);
    ui::test::SendWheel(w, x, y, 120, MK_CONTROL);
    Pump();
    const int32_t zoomed = Edit()->View().mv_Start, bar = Edit()->View().mv_End - zoomed;
    EXPECT_EQ(bar, length / 4);
    ui::test::SendWheel(w, x, y, -120, 0);
    Pump();
    const int32_t paged = Edit()->View().mv_Start;
    EXPECT_GT(paged, zoomed);
    EXPECT_LE(paged, zoomed + bar);
    EXPECT_EQ(Edit()->View().mv_End - paged, bar);
    ui::test::SendWheel(w, x, y, 120, 0);
    Pump();
    EXPECT_EQ(Edit()->View().mv_Start, std::max(Edit()->Grid().GetScrollStart(), paged - bar)) << "not before the object";
    (void)start;

    // Two octaves more of height: five octaves of keys.
    EXPECT_EQ(Edit()->Octaves(), 3);
    RECT r{};
    ui::GetWindowRect(Dialog()->Handle(), &r);
    ui::MoveWindow(Dialog()->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top + 2 * kMeOctaveHeight);
    Pump();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(Edit()->Octaves(), 5);
    EXPECT_EQ(Edit()->Grid().OctaveCount(), 5);
}

}  // namespace

namespace {

// The frame opens with three octaves from the default 1 x 1 rectangle, snaps a dragged height to
// whole octaves and opens again where and as tall as it was closed.
TEST_F(ProgramMidiEditorTest, TheFrameSnapsToOctavesAndKeepsItsPlace) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(Edit()->Octaves(), 3);
    RECT r{};
    ui::GetWindowRect(Dialog()->Handle(), &r);
    // An octave and a half taller: the drag's end snaps to four octaves.
    ui::MoveWindow(Dialog()->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top + kMeOctaveHeight * 3 / 2);
    ui::SendMessage(Dialog()->Handle(), WM_EXITSIZEMOVE, 0, 0);
    Pump();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(Edit()->Octaves(), 4);
    RECT snapped{};
    ui::GetWindowRect(Dialog()->Handle(), &snapped);
    EXPECT_EQ(snapped.bottom - snapped.top, r.bottom - r.top + kMeOctaveHeight);
    ui::SendMessage(Dialog()->Handle(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(Settings.MidiDialogBottom - Settings.MidiDialogTop, snapped.bottom - snapped.top);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(Edit()->Octaves(), 4);
    RECT again{};
    ui::GetWindowRect(Dialog()->Handle(), &again);
    EXPECT_EQ(again.bottom - again.top, snapped.bottom - snapped.top);
    EXPECT_EQ(again.right - again.left, snapped.right - snapped.left);
}

}  // namespace

namespace {

// "MIDI Panic - All Notes off" resets the editor's output; "Delete all MIDI data" empties the
// object, and undo brings its events back.
TEST_F(ProgramMidiEditorTest, PanicResetsTheOutputAndDeleteAllEmptiesTheObjectUndoably) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    Heard();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdPanic));
    Pump();
    std::vector<std::vector<uint8_t>> want;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        want.push_back({uint8_t(0xB0 | ch), 120, 0});
        want.push_back({uint8_t(0xB0 | ch), 123, 0});
        want.push_back({uint8_t(0xB0 | ch), 64, 0});
        want.push_back({uint8_t(0xB0 | ch), 1, 0});
        want.push_back({uint8_t(0xE0 | ch), 0, 0x40});
    }
    want.push_back({0xFF});
    std::vector<std::vector<uint8_t>> got;
    for (std::vector<std::vector<uint8_t>> part = Heard(); !part.empty(); part = Heard()) got.insert(got.end(), part.begin(), part.end());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;

    const ProjektInfo* source = object_->ple_PI;
    const std::string openedBytes = Bytes(source);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdDeleteAll));
    Pump();
    EXPECT_TRUE(Bytes(source).empty());
    EXPECT_EQ(Edit()->Buffer().Count(), 0);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdUndo));
    Pump();
    EXPECT_EQ(Bytes(source), openedBytes);
    EXPECT_EQ(Edit()->Buffer().Count(), MidiEventCount(FindProjectMidiData(source)));
}

}  // namespace

namespace {

// "Midi Editor..." opens the editor on the selected MIDI object of the current track.
TEST_F(ProgramMidiEditorTest, MidiEditorCommandOpensOnTheSelectedObject) {
    PaneView* pv = &TrackAt(vip_, 0)->si_Panes[0];
    const int x = SamplePosToPixel(pv, kRate + kRate / 4), y = pv->pv_Top + pv->pv_Height * 3 / 4;
    ui::test::SendMouse(view_->Handle(), ui::test::kLeftDown, x, y, 0);
    ui::test::SendMouse(view_->Handle(), ui::test::kLeftUp, x, y, 0);
    Pump();
    ASSERT_TRUE(object_->ple_Flags & kPleSelected);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33599));
    Pump();
    ASSERT_TRUE(midied::IsMidiEditorOpen());
    EXPECT_EQ(midied::GetMidiEditorObject(), object_);
    // A second request while it is open changes nothing.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33599));
    Pump();
    EXPECT_EQ(midied::GetMidiEditorObject(), object_);
}

// With no object selected on the current track "Midi Editor..." offers a new MIDI object: a copy
// of the shipped template named after the track in the project's MIDI folder, placed at the
// cursor, selected and opened; a second one takes the next free name; Cancel makes nothing.
TEST_F(ProgramMidiEditorTest, MidiEditorCommandWithoutSelectionMakesANewObjectFromTheTemplate) {
    SampleInfo* track = TrackAt(vip_, 0);
    std::snprintf(track->si_Name, sizeof track->si_Name, "%s", "Keys");
    char folder[kMaxPath] = "";
    GetKindFolder(43, vip_, folder);
    std::string midiFolder = folder;
    if (!midiFolder.empty() && midiFolder.back() != '/') midiFolder += '/';
    const std::string tmpl = std::string(kortest::SourceDir()) + "/resources/Templates/New.mid";
    const std::vector<std::string> made = {midiFolder + "Keys.MID", midiFolder + "Keys01.MID"};
    for (const std::string& path : made) std::filesystem::remove(path);

    auto choose = [&](int32_t answer) {
        for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) FromNode<PlayListEntry>(n)->ple_Flags &= ~kPleSelected;
        if (midied::MidiEditorWindow()) static_cast<CMidiDialog*>(midied::MidiEditorWindow())->CloseWithoutAsking();
        Pump();
        // A click before the objects makes the project current.
        PaneView* pv = &track->si_Panes[0];
        const int x = SamplePosToPixel(pv, kRate / 2), y = pv->pv_Top + pv->pv_Height * 3 / 4;
        ui::test::SendMouse(view_->Handle(), ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(view_->Handle(), ui::test::kLeftUp, x, y, 0);
        Pump();
        for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) ASSERT_FALSE(FromNode<PlayListEntry>(n)->ple_Flags & kPleSelected);
        user_.texts.clear();
        user_.answer = answer;
        vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 7 * kRate / 2;
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33599));
        Pump();
        ASSERT_EQ(user_.texts.size(), 1u);
        EXPECT_EQ(user_.texts[0], "No MIDI object selected. Create new one?");
    };

    choose(2);
    EXPECT_FALSE(std::filesystem::exists(made[0])) << "Cancel makes nothing";
    EXPECT_EQ(FromNode<PlayListEntry>(ListLast(&track->si_PlayList)), object_);

    for (const std::string& path : made) {
        choose(1);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(apptest::ReadAll(path), apptest::ReadAll(tmpl)) << "a byte copy of the template";
        ASSERT_TRUE(midied::IsMidiEditorOpen());
        PlayListEntry* added = midied::GetMidiEditorObject();
        ASSERT_NE(added, nullptr);
        ASSERT_NE(added, object_);
        EXPECT_TRUE(added->ple_Flags & kPleSelected);
        EXPECT_FALSE(object_->ple_Flags & kPleSelected);
        ASSERT_NE(added->ple_PI, nullptr);
        EXPECT_EQ(std::string(GetProjektFilePath(added->ple_PI)), path);
        EXPECT_GE(added->ple_StartZeit, 7 * kRate / 2) << "at the cursor or behind what lies there";
    }
}

}  // namespace

namespace {

void Key(HWND h, UINT vk, const char* text = nullptr) {
    ui::test::SendKey(h, vk, true, 0, text);
    ui::test::SendKey(h, vk, false, 0);
    ui::PumpPendingMessages();
}
// Replaces a numeric field's text as typed and ends the entry with Enter when asked.
void Retype(controls::XQEdit& field, const std::string& text, bool enter = true) {
    field.SetFocus();
    Key(field.Handle(), VK_END);
    for (int i = 0; i < 8; ++i) Key(field.Handle(), VK_BACK);
    for (char c : text) {
        const char s[2] = {c, 0};
        Key(field.Handle(), UINT(c), s);
    }
    if (enter) Key(field.Handle(), VK_RETURN);
}

// The entry fields show the clicked note and change it: pitch and velocity of its current
// note-on, its channel (typed from 1, out-of-range numbers clamped), its start and length in
// the project's time unit.
TEST_F(ProgramMidiEditorTest, EntryFieldsFollowTheClickedNoteAndChangeIt) {
    vip_->pi_TimeUnit = kTuBarsBeats;
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    CMidiDialog* d = Dialog();
    const ProjektInfo* source = object_->ple_PI;
    // The fields sit in the skin's panel, above the ruler.
    RECT field{}, edit{};
    ui::GetWindowRect(d->Byte1Field().Handle(), &field);
    ui::GetWindowRect(Edit()->Handle(), &edit);
    EXPECT_LE(field.bottom, edit.top + Edit()->RulerRect().top);

    // A click on E4 (2 s in the project, half a second long) makes it current.
    const int32_t e4 = 768 + 768;
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftDown, X(e4 + 192), Y(64), 0);
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftUp, X(e4 + 192), Y(64), 0);
    Pump();
    EXPECT_EQ(d->StartField().GetValue(), 2 * kRate);
    EXPECT_EQ(d->StartField().Text(), "002:01:000");
    EXPECT_EQ(d->LengthField().GetValue(), kRate / 2);
    EXPECT_EQ(d->ChannelField().Text(), "1");
    EXPECT_EQ(d->Byte1Field().Text(), "64");
    EXPECT_EQ(d->Byte2Field().Text(), "90");

    Retype(d->Byte1Field(), "67");
    // A number left without Enter applies when the grid takes the focus back.
    Retype(d->Byte2Field(), "110", false);
    EXPECT_EQ(StoredEvents(source)[2][3], 90);
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftDown, X(e4 + 192), Y(67), 0);
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftUp, X(e4 + 192), Y(67), 0);
    Pump();
    const Stored c4 = {{0, 0x90, 60, 100}, {500, 0x80, 60, 0}};
    Stored want = c4;
    want.push_back({1000, 0x90, 67, 110});
    want.push_back({1500, 0x80, 67, 0});
    EXPECT_EQ(StoredEvents(source), want);

    struct Case {
        const char* typed;
        int status;
        const char* shown;
    };
    const Case channels[] = {{"3", 2, "3"}, {"17", 15, "16"}, {"0", 0, "1"}};
    for (const Case& c : channels) {
        SCOPED_TRACE(c.typed);
        Retype(d->ChannelField(), c.typed);
        const Stored got = StoredEvents(source);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[2], (std::vector<int>{1000, 0x90 | c.status, 67, 110}));
        EXPECT_EQ(got[3], (std::vector<int>{1500, 0x80 | c.status, 67, 0}));
        EXPECT_EQ(d->ChannelField().Text(), c.shown);
    }

    // One beat later by the start field's beat, then a beat longer by the length field's.
    d->StartField().SetFocus();
    Key(d->StartField().Handle(), VK_END);
    Key(d->StartField().Handle(), VK_LEFT);
    Key(d->StartField().Handle(), VK_UP);
    EXPECT_EQ(d->StartField().Text(), "002:02:000");
    want[2] = {1500, 0x90, 67, 110};
    want[3] = {2000, 0x80, 67, 0};
    EXPECT_EQ(StoredEvents(source), want);
    d->LengthField().SetFocus();
    Key(d->LengthField().Handle(), VK_END);
    Key(d->LengthField().Handle(), VK_LEFT);
    Key(d->LengthField().Handle(), VK_UP);
    EXPECT_EQ(d->LengthField().GetValue(), kRate);
    want[3] = {2500, 0x80, 67, 0};
    EXPECT_EQ(StoredEvents(source), want);
    std::filesystem::create_directories(kortest::ArtifactsDir());
    ui::UpdateWindow(d->Handle());
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/midi_editor_fields.png").c_str(), d->Handle());

    // Each change is one undo step: undoing all of them gives back the opening note.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(ui::test::ChooseMenuBarItem(d->Handle(), kMeCmdUndo));
    Pump();
    want = c4;
    want.push_back({1000, 0x90, 64, 90});
    want.push_back({1500, 0x80, 64, 0});
    EXPECT_EQ(StoredEvents(source), want);
}

}  // namespace

namespace {

// The zoom bar under the grid with real mouse input: a double click on the thumb shows the whole
// scrollable range, a drag of the thumb's start edge zooms in around its centre, and the grid
// draws a known note at the pixels of the new scale; a click beside the thumb pages.
TEST_F(ProgramMidiEditorTest, TheZoomBarScalesTheGridAndPages) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    HWND w = Edit()->Handle();
    ZoomControl& bar = Edit()->ZoomBar();
    const RECT client = Edit()->GetClientRect();
    const GridRect track = bar.Rect();
    ASSERT_EQ(track.l, kMeKeysWidth);
    ASSERT_EQ(track.r, client.right);
    ASSERT_EQ(track.b, client.bottom) << "the bar is the window's bottom strip";
    const int32_t lo = Edit()->Grid().GetScrollStart(), range = Edit()->Grid().GetScrollEnd() - lo;
    ASSERT_GT(range, 0);
    const int32_t width = track.r - track.l;
    const float scale = float(range) / float(width);
    EXPECT_EQ(bar.Scale(), scale);
    const int y = (track.t + track.b) / 2;
    auto mouse = [&](ui::test::MouseAction a, int x, uint32_t keys) { ui::test::SendMouse(w, a, x, y, keys); };

    // Zoomed in with the keys, then a double click on the thumb body shows everything.
    Edit()->ZoomEditorView(false);
    Edit()->RefreshAfterInput();
    const int mid = bar.ThumbPos() + bar.ThumbLength() / 2;
    ASSERT_LT(bar.ThumbLength(), width);
    mouse(ui::test::kLeftDown, mid, 0);
    mouse(ui::test::kLeftUp, mid, 0);
    mouse(ui::test::kLeftDouble, mid, 0);
    mouse(ui::test::kLeftUp, mid, 0);
    Pump();
    EXPECT_EQ(Edit()->View().mv_Start, lo);
    EXPECT_EQ(Edit()->View().mv_End, lo + range);
    EXPECT_EQ(bar.ThumbPos(), track.l);
    const int32_t full = int32_t(float(range) / scale);
    EXPECT_EQ(bar.ThumbLength(), full);

    // The start edge dragged 20 pixels right: both ends move in by 20 pixels.
    const int t0 = bar.ThumbPos();
    mouse(ui::test::kMouseMove, t0, 0);
    mouse(ui::test::kLeftDown, t0, 0);
    EXPECT_EQ(bar.Mode(), ZoomControl::kStartEdge);
    EXPECT_TRUE(Edit()->View().mv_Dragging);
    mouse(ui::test::kMouseMove, t0 + 20, MK_LBUTTON);
    const int32_t vs = lo + int32_t(float(20) * scale), ve = vs + int32_t(scale * float(full - 40));
    EXPECT_EQ(Edit()->View().mv_Start, vs);
    EXPECT_EQ(Edit()->View().mv_End, ve);
    mouse(ui::test::kLeftUp, t0 + 20, 0);
    Pump();
    EXPECT_FALSE(Edit()->View().mv_Dragging);
    EXPECT_EQ(Edit()->View().mv_Start, vs);
    EXPECT_EQ(Edit()->View().mv_End, ve);
    EXPECT_EQ(bar.ThumbLength(), int32_t(float(ve - vs) / scale));

    // E4 (1000 to 1500 ms into the object, 768 to 1152 of the editor's ticks) at the grid's
    // pixels of the new view.
    const GridRect g = Edit()->Grid().Rect();
    const int64_t span = g.r - g.l - 1;
    auto xOf = [&](int64_t t) { return g.l + int32_t(((t - vs) * span + (ve - vs) - 1) / (ve - vs)); };
    const int32_t on = lo + 768, off = lo + 1152;
    ASSERT_GT(on, vs);
    ASSERT_LT(off, ve);
    const int left = xOf(on), right = xOf(off + 1) - 1, row = Y(64);
    EXPECT_EQ(X(on), left);
    ui::UpdateWindow(w);
    ui::DC* dc = ui::GetDC(w);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ui::GetPixel(dc, left, row), RGB(0, 0, 0)) << "the note's frame at " << left;
    EXPECT_NE(ui::GetPixel(dc, left - 1, row), RGB(0, 0, 0));
    EXPECT_EQ(ui::GetPixel(dc, right, row), RGB(0, 0, 0)) << "the note's frame at " << right;
    EXPECT_NE(ui::GetPixel(dc, right + 1, row), RGB(0, 0, 0));
    ui::ReleaseDC(w, dc);
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/midi_editor_zoomed.png").c_str(), Dialog()->Handle());

    // A click well past the thumb's end pages forward by the thumb's length.
    const int t1 = bar.ThumbPos(), l1 = bar.ThumbLength();
    mouse(ui::test::kLeftDown, t1 + l1 + 8, 0);
    mouse(ui::test::kLeftUp, t1 + l1 + 8, 0);
    Pump();
    const int t2 = std::min(t1 + l1, track.r - l1);
    EXPECT_EQ(Edit()->View().mv_Start, lo + int32_t(float(t2 - track.l) * scale));
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, int32_t(scale * float(l1)));
}

}  // namespace

namespace {

// The editor's event list on a file with a controller and a note on another channel.
class ProgramMidiEventListTest : public ProgramMidiEditorTest {
protected:
    // Main volume on channel 1 as E4 ends, G4 on channel 2 a beat later.
    std::string ExtraMessages() const override {
        return "t.append(mido.Message('control_change', control=7, value=90, time=0))\n"
               "t.append(mido.Message('note_on', channel=1, note=67, velocity=80, time=480))\n"
               "t.append(mido.Message('note_off', channel=1, note=67, velocity=0, time=480))\n";
    }
    void OpenWithList() {
        vip_->pi_TimeUnit = kTuBarsBeats;
        Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes | kMidiEdEventList);
        DoubleClickObject();
    }
    void ClickRow(int32_t row) {
        const RECT& r = Edit()->EventList()->Rect();
        const int x = r.left + 40, y = r.top + row * kMeListRowHeight + kMeListRowHeight / 2;
        ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftUp, x, y, 0);
        Pump();
    }
    // time, type, channel, data 1, data 2 of every shown row.
    std::vector<std::vector<std::string>> Rows() const {
        std::vector<std::vector<std::string>> out;
        const CMidiEventList* l = Edit()->EventList();
        for (int32_t r = 0; r < l->Shown(); ++r) {
            const MidiEventRow& row = l->Row(r);
            out.push_back({row.er_Time, row.er_Type, row.er_Channel, row.er_Data1, row.er_Data2});
        }
        return out;
    }
};

// The rows of the file's events; a click selects a note and its partner and fills the entry
// fields; the channel filter greys other channels' rows, which a click cannot select, and with
// "Hide unselected channels/tracks" hides them; Insert adds the fields' event, whose kind the
// "Event" field then changes; the mute-controller switch hides controllers and mutes the object's.
TEST_F(ProgramMidiEventListTest, ListsSelectsFiltersAndInserts) {
    OpenWithList();
    ASSERT_NE(Edit(), nullptr);
    CMidiEventList* list = Edit()->EventList();
    ASSERT_NE(list, nullptr);
    CMidiDialog* d = Dialog();
    ASSERT_TRUE(dlgtest::Visible(d->Handle(), kMeFieldKind));
    EXPECT_EQ(dlgtest::ComboItems(d->Handle(), kMeFieldKind).size(), 19u);
    EXPECT_EQ(dlgtest::Selected(d->Handle(), kMeFieldKind), 1) << "\"Note On\" first";
    // The keyboard moved right of the list and its scroll bar.
    EXPECT_EQ(Edit()->Grid().Rect().l, kMeListWidth + kMeScrollWidth + kMeKeysWidth);
    using R = std::vector<std::string>;
    const std::vector<R> all = {
        {"001:03:000", "Note On", "1", "C3", "100"}, {"001:04:000", "Note Off", "1", "C3", "0"},
        {"002:01:000", "Note On", "1", "E3", "90"},  {"002:02:000", "Note Off", "1", "E3", "0"},
        {"002:02:000", "Ctrl Ch", "1", "7 -Main Vol", "90"}, {"002:03:000", "Note On", "2", "G3", "80"},
        {"002:04:000", "Note Off", "2", "G3", "0"}};
    EXPECT_EQ(Rows(), all);
    const MidiProjectData* data = FindProjectMidiData(object_->ple_PI);
    auto storedSelected = [&](int32_t i) { return (data->mpd_Events[i].mje_Position.mep_Reserved & kMidiEvSelected) != 0; };

    // E4's note-on: it and its note-off are selected (in the object's array too), it is current.
    CMidiBuffer& b = Edit()->Buffer();
    ClickRow(2);
    const int32_t e4 = list->Row(2).er_Event, e4Off = list->Row(3).er_Event;
    EXPECT_EQ(list->CurrentRow(), 2);
    EXPECT_EQ(b.GetCurrentEvent(), e4);
    EXPECT_TRUE(b.IsSelected(e4));
    EXPECT_TRUE(b.IsSelected(e4Off));
    EXPECT_TRUE(storedSelected(e4) && storedSelected(e4Off));
    EXPECT_FALSE(b.IsSelected(list->Row(0).er_Event));
    EXPECT_EQ(d->Byte1Field().Text(), "64");
    EXPECT_EQ(d->Byte2Field().Text(), "90");
    EXPECT_EQ(d->StartField().Text(), "002:01:000");
    // The current row again: nothing is selected.
    ClickRow(2);
    EXPECT_EQ(list->CurrentRow(), -1);
    EXPECT_EQ(b.GetCurrentEvent(), -1);
    EXPECT_FALSE(b.IsSelected(e4) || b.IsSelected(e4Off));

    // Channel 2: the other rows stay, greyed and not to be clicked.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(d->Handle(), kMeCmdChannelAll + 2));
    Pump();
    EXPECT_EQ(Rows(), all);
    for (int32_t r = 0; r < 7; ++r) EXPECT_EQ(list->Row(r).er_Filtered, r < 5 ? 1 : 0) << r;
    ClickRow(0);
    EXPECT_EQ(b.GetCurrentEvent(), -1);
    ClickRow(5);
    EXPECT_EQ(b.GetCurrentEvent(), list->Row(5).er_Event);
    EXPECT_TRUE(b.IsSelected(list->Row(6).er_Event)) << "the partner";
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(d->Handle(), kMeCmdHideUnselected));
    Pump();
    EXPECT_EQ(Rows(), (std::vector<R>{all[5], all[6]}));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(d->Handle(), kMeCmdHideUnselected));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(d->Handle(), kMeCmdChannelAll));
    Pump();
    EXPECT_EQ(Rows(), all);
    ClickRow(list->CurrentRow());
    ASSERT_EQ(b.GetCurrentEvent(), -1);

    // A controller from the fields: the kind, channel 3, pan 64, at bar 2 (1 s into the object).
    ASSERT_TRUE(ui::test::SelectItem(d->KindField(), 3));
    Retype(d->ChannelField(), "3");
    Retype(d->Byte1Field(), "10");
    Retype(d->Byte2Field(), "64");
    d->StartField().SetFocus();
    Key(d->StartField().Handle(), VK_HOME);
    Key(d->StartField().Handle(), VK_UP);
    ASSERT_EQ(d->StartField().Text(), "002:01:000");
    const Stored opened = StoredEvents(object_->ple_PI);
    ClickPanel(d, kMePanelInsert);
    Pump();
    Stored want = opened;
    want.insert(want.begin() + 3, {1000, 0xB2, 10, 64});
    EXPECT_EQ(StoredEvents(object_->ple_PI), want);
    EXPECT_STREQ(list->Row(3).er_Type, "Ctrl Ch");
    EXPECT_STREQ(list->Row(3).er_Data1, "10-Pan Ctrl");
    EXPECT_EQ(list->CurrentRow(), 3);
    const int32_t inserted = b.GetCurrentEvent();
    EXPECT_EQ(data->mpd_Events[inserted].mje_Position.mep_Reserved & kMidiEvTrackMask, 0) << "all tracks shown: track 0";
    // The kind field turns the current event into a program change.
    ASSERT_TRUE(ui::test::SelectItem(d->KindField(), 4));
    Pump();
    want[3] = {1000, 0xC2, 10, 64};
    EXPECT_EQ(StoredEvents(object_->ple_PI), want);
    EXPECT_STREQ(list->Row(3).er_Type, "Prog Ch");
    std::filesystem::create_directories(kortest::ArtifactsDir());
    ui::UpdateWindow(d->Handle());
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/midi_editor_event_list.png").c_str(), d->Handle());

    // Muting the controllers greys their rows (hidden with "Hide unselected channels/tracks")
    // and sets the object's own switch.
    ASSERT_NE(d->EditWindow()->PanelElement(kMePanelMuteCtrl), nullptr);
    ClickPanel(d, kMePanelMuteCtrl);
    Pump();
    EXPECT_TRUE(MidiOptions(object_) & kMidiMuteControllers);
    ASSERT_EQ(list->Shown(), 8);
    for (int32_t r = 0; r < 8; ++r)
        EXPECT_EQ(list->Row(r).er_Filtered, std::string(list->Row(r).er_Type) == "Ctrl Ch" ? 1 : 0) << r;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(d->Handle(), kMeCmdHideUnselected));
    Pump();
    ASSERT_EQ(list->Shown(), 7);
    for (int32_t r = 0; r < 7; ++r) EXPECT_STRNE(list->Row(r).er_Type, "Ctrl Ch");
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(d->Handle(), kMeCmdHideUnselected));
    ClickPanel(d, kMePanelMuteCtrl);
    Pump();
    EXPECT_FALSE(MidiOptions(object_) & kMidiMuteControllers);
    EXPECT_EQ(list->Shown(), 8);
    EXPECT_EQ(list->Row(4).er_Filtered, 0);
}

}  // namespace

namespace {

// "MIDI Editor Options" from the editor's menu: the option checks and velocities come from the
// settings, the target channel follows its check, OK stores the velocities held to their ranges
// and the bits, and "Quantization Options..." opens the editor's quantise options.
TEST_F(ProgramMidiEditorTest, OptionsDialogStoresOptionsAndVelocities) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes);
    Settings.DefOnVelocity = 64;
    Settings.DefOffRelease = 64;
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    struct Case {
        const char *on, *off;
        int32_t storedOn, storedOff;
    };
    const Case cases[] = {{"0", "0", 1, 0}, {"200", "300", 127, 127}, {"90", "12", 90, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            EXPECT_EQ(dlgtest::Caption(dlg), "MIDI Editor Options");
            EXPECT_FALSE(dlgtest::Checked(dlg, kMoPlayClicked));
            EXPECT_TRUE(dlgtest::Checked(dlg, kMoDoubleClick));
            EXPECT_TRUE(dlgtest::Checked(dlg, kMoShowGrid));
            EXPECT_FALSE(dlgtest::Enabled(dlg, kMoTarget)) << "no target channel yet";
            EXPECT_EQ(dlgtest::ComboItems(dlg, kMoTarget).size(), 16u);
            EXPECT_EQ(dlgtest::Selected(dlg, kMoInput), -1);
            dlgtest::Click(dlg, kMoUseTarget);
            EXPECT_TRUE(dlgtest::Enabled(dlg, kMoTarget));
            dlgtest::Click(dlg, kMoUseTarget);
            EXPECT_FALSE(dlgtest::Enabled(dlg, kMoTarget));
            dlgtest::Click(dlg, kMoPlayClicked);
            dlgtest::Click(dlg, kMoGridActive);
            dlgtest::TypeText(dlg, kMoOnVelocity, c.on);
            dlgtest::TypeText(dlg, kMoOffVelocity, c.off);
            dlgtest::Click(dlg, IDOK);
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdOptions));
        Pump();
        ASSERT_TRUE(seen);
        EXPECT_EQ(Settings.DefOnVelocity, c.storedOn);
        EXPECT_EQ(Settings.DefOffRelease, c.storedOff);
        // Each OK toggled "Play clicked notes" and "Grid active" once.
        Settings.MidiEditorFlags ^= int32_t(kMidiEdNoClickedNotes | kMidiEdSnap);
        EXPECT_EQ(Settings.MidiEditorFlags, int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes));
        Settings.MidiEditorFlags ^= int32_t(kMidiEdNoClickedNotes | kMidiEdSnap);
        Edit()->ApplyOptions();
        // Back for the next round: the bits as they were.
        Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes);
    }
    // A drawn note takes the stored note-on velocity (90) and note-off velocity (12).
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes | kMidiEdDrawMode);
    Edit()->ApplyOptions();
    const int32_t at = 768 + 4 * 384;
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftDown, X(at), Y(62), 0);
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftUp, X(at), Y(62), 0);
    Pump();
    bool drawn = false;
    for (const auto& e : StoredEvents(object_->ple_PI)) {
        if (e[2] != 62) continue;
        drawn = true;
        EXPECT_EQ(e[3], (e[1] & 0xF0) == 0x90 ? 90 : 12);
    }
    EXPECT_TRUE(drawn);

    // Its button opens the quantise options of the editor.
    ui::test::OnNextModalDialog([](HWND dlg) {
        dlgtest::Click(dlg, kMoQuantOptions);
        dlgtest::Click(dlg, IDCANCEL);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdOptions));
    Pump();
    EXPECT_NE(Edit()->QuantDialog(), nullptr);
}

// The velocity prompts of drawn notes store their values held to the ranges; the three
// recording switches are check items that switch both ways.
TEST_F(ProgramMidiEditorTest, DrawVelocityPromptsAndRecordingSwitches) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    HWND frame = Dialog()->Handle();
    struct Case {
        UINT command;
        const char* typed;
        int32_t* setting;
        int32_t stored;
    };
    const Case prompts[] = {{kMeCmdDrawOnVelocity, "0", &Settings.DefOnVelocity, 1},
                            {kMeCmdDrawOnVelocity, "150", &Settings.DefOnVelocity, 127},
                            {kMeCmdDrawOffVelocity, "0", &Settings.DefOffRelease, 0},
                            {kMeCmdDrawOffVelocity, "33", &Settings.DefOffRelease, 33}};
    for (const Case& c : prompts) {
        SCOPED_TRACE(c.typed);
        std::string caption;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            caption = dlgtest::Caption(dlg);
            dlgtest::TypeText(dlg, controls::kNumberEditId, c.typed);
            dlgtest::Click(dlg, IDOK);
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, c.command));
        Pump();
        EXPECT_EQ(caption, c.command == kMeCmdDrawOnVelocity ? "Note On Velocity (Draw mode)" : "Note Off Velocity (Draw mode)");
        EXPECT_EQ(*c.setting, c.stored);
    }
    // Cancel changes nothing.
    ui::test::OnNextModalDialog([](HWND dlg) { dlgtest::Click(dlg, IDCANCEL); });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, kMeCmdDrawOffVelocity));
    Pump();
    EXPECT_EQ(Settings.DefOffRelease, 33);

    for (UINT id : {kMeCmdOverdub, kMeCmdCycle, kMeCmdPlayVip}) {
        SCOPED_TRACE(id);
        bool enabled = false, checked = true;
        ASSERT_TRUE(ui::test::GetMenuBarItemState(frame, id, &enabled, &checked, nullptr));
        EXPECT_FALSE(checked);
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, id));
        ASSERT_TRUE(ui::test::GetMenuBarItemState(frame, id, &enabled, &checked, nullptr));
        EXPECT_TRUE(checked);
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame, id));
        ASSERT_TRUE(ui::test::GetMenuBarItemState(frame, id, &enabled, &checked, nullptr));
        EXPECT_FALSE(checked);
    }
}

}  // namespace

namespace {

// The panel under the entry fields: the quantise lists share the tuplet of the row chosen last,
// the snap, edit and draw switches set the options, zoom and octave buttons move the view, the
// quantise button puts a moved note on the grid, the keyboard strip plays its keys only with
// "Play clicked notes", and Cancel closes discarding without asking.
TEST_F(ProgramMidiEditorTest, PanelButtonsAndQuantiseLists) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    CMidiDialog* dlg = Dialog();
    HWND d = dlg->Handle();
    const std::string opened = Bytes(object_->ple_PI);
    auto selected = [&](UINT id) { return PanelSelected(dlg, id); };
    ASSERT_NE(PanelList(dlg, kMePanelStartQuant), nullptr);
    EXPECT_EQ(PanelList(dlg, kMePanelStartQuant)->Count(), 11);
    EXPECT_EQ(PanelList(dlg, kMePanelStartQuant)->Text(7), "8T");
    EXPECT_EQ(selected(kMePanelStartQuant), 3);
    EXPECT_EQ(selected(kMePanelLengthQuant), 3);
    PickPanelRow(dlg, kMePanelStartQuant, 7);  // 8T
    Pump();
    EXPECT_EQ(Edit()->Grid().Data().StartDivisor(), 2);
    EXPECT_EQ(selected(kMePanelLengthQuant), 8) << "16T";
    PickPanelRow(dlg, kMePanelStartQuant, 2);  // 8
    Pump();
    EXPECT_EQ(selected(kMePanelLengthQuant), 3) << "16";
    PickPanelRow(dlg, kMePanelStartQuant, 3);
    Pump();

    // Draw and edit mode, snap.
    ClickPanel(dlg, kMePanelDrawMode);
    EXPECT_TRUE(Settings.MidiEditorFlags & int32_t(kMidiEdDrawMode));
    EXPECT_FALSE(PanelChecked(dlg, kMePanelEditMode));
    ClickPanel(dlg, kMePanelEditMode);
    EXPECT_FALSE(Settings.MidiEditorFlags & int32_t(kMidiEdDrawMode));
    EXPECT_TRUE(PanelChecked(dlg, kMePanelEditMode));
    EXPECT_FALSE(PanelChecked(dlg, kMePanelDrawMode));
    EXPECT_FALSE(PanelChecked(dlg, kMePanelSnap));

    // Zoom in halves the view, out doubles it; the octave buttons move the keyboard.
    const int32_t length = Edit()->View().mv_End - Edit()->View().mv_Start;
    ClickPanel(dlg, kMePanelZoomIn);
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, length / 2);
    ClickPanel(dlg, kMePanelZoomOut);
    EXPECT_EQ(Edit()->View().mv_End - Edit()->View().mv_Start, length);
    // The detect switches tell of notes above or below the keys; two octaves up leaves C4 and
    // E4 below them: the lower switch is lit.
    const int32_t lowest = Edit()->Grid().LowestNote();
    EXPECT_FALSE(Edit()->DetectAbove() || Edit()->DetectBelow());
    ClickPanel(dlg, kMePanelShiftHigh);
    ClickPanel(dlg, kMePanelShiftHigh);
    ASSERT_EQ(Edit()->Grid().LowestNote(), lowest + 24);
    EXPECT_TRUE(Edit()->DetectBelow());
    EXPECT_FALSE(Edit()->DetectAbove());
    {
        ui::UpdateWindow(Edit()->Handle());
        ui::DC* dc = ui::GetDC(Edit()->Handle());
        // The skin's detect switches below and above the keyboard.
        EXPECT_EQ(ui::GetPixel(dc, 2, Edit()->Skin().sl_DetectBelow.top + 2), RGB(0xFF, 0x40, 0));
        EXPECT_NE(ui::GetPixel(dc, 2, Edit()->Skin().sl_DetectAbove.top + 2), RGB(0xFF, 0x40, 0));
        ui::ReleaseDC(Edit()->Handle(), dc);
    }
    for (int i = 0; i < 4; ++i) ClickPanel(dlg, kMePanelShiftLow);
    ASSERT_EQ(Edit()->Grid().LowestNote(), lowest - 24);
    ASSERT_LT(lowest - 24 + 36, 64);
    EXPECT_TRUE(Edit()->DetectAbove()) << "E4 above the keys";
    EXPECT_FALSE(Edit()->DetectBelow());
    ClickPanel(dlg, kMePanelShiftHigh);
    ClickPanel(dlg, kMePanelShiftHigh);
    EXPECT_EQ(Edit()->Grid().LowestNote(), lowest);

    // C4 moved off the grid without snapping, then quantised onto a sixteenth (125 ms).
    Heard();
    Drag(X(768 + 40), Y(60), X(768 + 40 + 50), Y(60));
    const int moved = StoredEvents(object_->ple_PI)[0][0];
    ASSERT_NE(moved % 125, 0) << moved;
    ClickPanel(dlg, kMePanelSnap);
    EXPECT_TRUE(Settings.MidiEditorFlags & int32_t(kMidiEdSnap));
    ClickPanel(dlg, kMePanelQuantize);
    Pump();
    const Stored q = StoredEvents(object_->ple_PI);
    EXPECT_EQ(q[0][0] % 125, 0) << q[0][0];
    EXPECT_LE(std::abs(q[0][0] - moved), 63);
    EXPECT_EQ(q[0][1], 0x90);
    EXPECT_EQ(q[1][0] - q[0][0], 500) << "the length stays";

    // The keyboard strip: C4's key sounds while held, only with "Play clicked notes".
    Heard();
    const int keyX = kMeKeysWidth / 2, keyY = Y(60);
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftDown, keyX, keyY, 0);
    EXPECT_TRUE(Edit()->KeyPressed(60));
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftUp, keyX, keyY, 0);
    Pump();
    EXPECT_EQ(Heard(), (std::vector<std::vector<uint8_t>>{{0x90, 60, 64}, {0x80, 60, 0}}));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(d, kMeCmdPlayClicked));
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftDown, keyX, keyY, 0);
    ui::test::SendMouse(Edit()->Handle(), ui::test::kLeftUp, keyX, keyY, 0);
    Pump();
    EXPECT_TRUE(Heard().empty());

    // Cancel: the opening events come back and the editor closes without a question.
    ClickPanel(dlg, kMePanelCancel);
    Pump();
    EXPECT_FALSE(midied::IsMidiEditorOpen());
    EXPECT_TRUE(user_.texts.empty());
    EXPECT_EQ(Bytes(object_->ple_PI), opened);
}

// The unit chosen in the start field's units button becomes the editor's ("MidiEditorRadix"):
// both fields and the event list's times show it where the project does not show bars and beats.
TEST_F(ProgramMidiEventListTest, TheTimeFieldsUnitIsTheEditorsRadix) {
    vip_->pi_TimeUnit = kTuMilliseconds;
    Settings.MidiEditorRadix = 6;
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes | kMidiEdEventList);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    CMidiDialog* d = Dialog();
    auto times = [&] {
        std::vector<std::string> out;
        for (const auto& r : Rows()) out.push_back(r[0]);
        return out;
    };
    EXPECT_EQ(times(), (std::vector<std::string>{"001:03:000", "001:04:000", "002:01:000", "002:02:000", "002:02:000",
                                                 "002:03:000", "002:04:000"}));
    EXPECT_EQ(d->StartField().Unit(), kTuBarsBeats);
    HWND start = d->StartField().Handle();
    RECT rc{};
    ui::GetClientRect(start, &rc);
    ui::test::ChooseNextPopupItem(32885);  // "Milliseconds"
    ui::test::SendMouse(start, ui::test::kLeftDown, rc.right - 6, rc.bottom / 2, 0);
    ui::test::SendMouse(start, ui::test::kLeftUp, rc.right - 6, rc.bottom / 2, 0);
    Pump();
    EXPECT_EQ(Settings.MidiEditorRadix, int32_t(kTuMilliseconds));
    EXPECT_EQ(d->StartField().Unit(), kTuMilliseconds);
    EXPECT_EQ(d->LengthField().Unit(), kTuMilliseconds);
    EXPECT_EQ(times(), (std::vector<std::string>{"1.000", "1.500", "2.000", "2.500", "2.500", "3.000", "3.500"}));
    // Out of range: held to 1-19.
    EXPECT_TRUE(midied::SetMidiEditorRadix(0));
    EXPECT_EQ(Settings.MidiEditorRadix, 1);
    EXPECT_EQ(d->LengthField().Unit(), kTuSamples);
    EXPECT_TRUE(midied::SetMidiEditorRadix(25));
    EXPECT_EQ(Settings.MidiEditorRadix, 19);
    Settings.MidiEditorRadix = 6;
}

}  // namespace

namespace {

// Twenty-four modulation steps after E4, a quarter beat apart: more events than rows.
class ProgramMidiLongEventListTest : public ProgramMidiEventListTest {
protected:
    std::string ExtraMessages() const override {
        std::string lines;
        for (int k = 1; k <= 24; ++k)
            lines += "t.append(mido.Message('control_change', control=1, value=" + std::to_string(k) + ", time=240))\n";
        return lines;
    }
};

// The list scrolled a page pulls the view along just as far as its rows need; the view paged on
// takes the list's first row along.
TEST_F(ProgramMidiLongEventListTest, TheListAndTheViewScrollEachOther) {
    OpenWithList();
    ASSERT_NE(Edit(), nullptr);
    CMidiEventList* list = Edit()->EventList();
    ASSERT_NE(list, nullptr);
    const CMidiBuffer& b = Edit()->Buffer();
    const int32_t cap = list->Capacity(), count = b.Count();
    ASSERT_EQ(count, 29);  // the tempo and 28 events
    ASSERT_LT(cap, count);
    ASSERT_EQ(list->Shown(), cap);
    // Zoomed in to a bar so the rows reach past the view.
    for (int i = 0; i < 2; ++i) ClickPanel(Dialog(), kMePanelZoomIn);
    const MidiViewRecord& v = Edit()->View();
    const int32_t length = v.mv_End - v.mv_Start;
    ASSERT_EQ(list->FirstRow(), 0);

    // The skin's scroll bar: its thumb dragged to the bottom shows the last rows.
    controls::CSliderBar* bar = Edit()->SkinScroller();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Edit()->EventScroller(), nullptr) << "no plain scroll bar beside the skin's";
    const auto dragThumb = [&](int toY) {
        HWND w = Edit()->Handle();
        const int x = bar->Knob().x + 3, y = bar->Knob().y + 3;
        ui::test::SendMouse(w, ui::test::kMouseMove, x, y, 0);
        ui::test::SendMouse(w, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(w, ui::test::kMouseMove, x, toY, MK_LBUTTON);
        ui::test::SendMouse(w, ui::test::kLeftUp, x, toY, 0);
        Pump();
    };
    const RECT track = bar->Rect();
    EXPECT_EQ(bar->Knob().y, track.top) << "the first row at the top";
    dragThumb(track.bottom + 20);
    EXPECT_EQ(bar->Knob().y, track.bottom - (bar->SecondRect().bottom - bar->SecondRect().top));
    const int32_t first = list->FirstRow();
    EXPECT_EQ(first, count - cap);
    EXPECT_EQ(list->Row(0).er_Event, first);
    const int32_t a = b.GetTime(first), c = b.GetTime(count - 1);
    EXPECT_EQ(v.mv_End - v.mv_Start, length);
    EXPECT_TRUE(v.mv_Start == a || v.mv_End == c) << v.mv_Start << ".." << v.mv_End << " rows " << a << ".." << c;
    EXPECT_LE(v.mv_Start, a);

    // Back to the top, then the wheel pages the view on: the list follows until its first row
    // reaches the view or its last row would pass the view's end.
    dragThumb(track.top - 20);
    ASSERT_EQ(list->FirstRow(), 0);
    const int32_t before = v.mv_Start;
    ui::test::SendWheel(Edit()->Handle(), 300, 100, -120, 0);
    Pump();
    ASSERT_GT(v.mv_Start, before);
    const int32_t now = list->FirstRow();
    EXPECT_GT(now, 0);
    EXPECT_TRUE(b.GetTime(now) >= v.mv_Start || b.GetTime(now + cap - 1) > v.mv_End || now == count - cap) << now;
    EXPECT_LT(b.GetTime(now - 1), v.mv_Start) << "no further than needed";
    EXPECT_LE(b.GetTime(now + cap - 2), v.mv_End);
}

}  // namespace

namespace {

// Ctrl+E writes the edited events to a file that mido reads; Alt+L switches the event list on
// and off; Up and Down step the start quantise list, with Alt the length list.
TEST_F(ProgramMidiEditorTest, ExportEventListAndQuantiseListKeys) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdSnap | kMidiEdNoClickedNotes);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    auto press = [&](UINT vk, uint32_t keys) {
        Edit()->SetFocus();
        ui::test::SendKey(Edit()->Handle(), vk, true, keys);
        ui::test::SendKey(Edit()->Handle(), vk, false, keys);
        Pump();
    };
    // C4 one beat later (500 ms into the file), then exported.
    Drag(X(768 + 40), Y(60), X(768 + 40 + 384), Y(60));
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "edited.mid", true));
    });
    press('E', MK_CONTROL);
    ui::test::OnNextModalDialog(nullptr);
    const std::string path = dir_ + "edited.MID";
    ASSERT_TRUE(std::filesystem::exists(path));
    std::vector<std::string> notes;
    std::istringstream in(kortest::Out(std::string("/usr/bin/python3 ") + KOR_SMF_MIDO + " dump '" + path + "'"));
    for (std::string line; std::getline(in, line);)
        if (line.find("meta") == std::string::npos) notes.push_back(line);
    const std::vector<std::string> want = {"500.000000 903C64", "1000.000000 803C00", "1000.000000 90405A",
                                           "1500.000000 804000"};
    EXPECT_EQ(notes, want);
    EXPECT_TRUE(midied::IsMidiEditorOpen());

    // The list keys: Up takes the next start row, Alt+Up the next length row.
    ASSERT_EQ(Edit()->StartQuantRow(), 3);
    press(VK_UP, 0);
    EXPECT_EQ(Edit()->StartQuantRow(), 4);
    EXPECT_EQ(PanelSelected(Dialog(), kMePanelStartQuant), 4);
    press(VK_DOWN, 0);
    press(VK_DOWN, 0);
    EXPECT_EQ(Edit()->StartQuantRow(), 2);
    press(VK_UP, ui::test::kAltKey);
    EXPECT_EQ(Edit()->LengthQuantRow(), 4);
    EXPECT_EQ(Edit()->StartQuantRow(), 2);

    ASSERT_EQ(Edit()->EventList(), nullptr);
    press('L', ui::test::kAltKey);
    ASSERT_NE(Edit(), nullptr);
    EXPECT_NE(Edit()->EventList(), nullptr);
    EXPECT_TRUE(Settings.MidiEditorFlags & int32_t(kMidiEdEventList));
    EXPECT_TRUE(dlgtest::Visible(Dialog()->Handle(), kMeFieldKind));
    press('L', ui::test::kAltKey);
    EXPECT_EQ(Edit()->EventList(), nullptr);
    EXPECT_FALSE(dlgtest::Visible(Dialog()->Handle(), kMeFieldKind));
}

}  // namespace

namespace {

// Ctrl+I: a chosen file becomes the object's source from its start, the object grows to the
// longer file and the editor shows its notes.
TEST_F(ProgramMidiEditorTest, ImportReplacesTheObjectsSource) {
    const std::string other = dir_ + "three.mid";
    ASSERT_TRUE(kortest::Sh(
        "/usr/bin/python3 -c \"import mido\n"
        "f = mido.MidiFile(type=0, ticks_per_beat=480); t = mido.MidiTrack(); f.tracks.append(t)\n"
        "t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))\n"
        "t.append(mido.Message('note_on', note=72, velocity=70, time=0))\n"
        "t.append(mido.Message('note_off', note=72, velocity=0, time=240))\n"
        "t.append(mido.Message('note_on', note=76, velocity=71, time=1680))\n"
        "t.append(mido.Message('note_off', note=76, velocity=0, time=1920))\n"
        "f.save('" + other + "')\""));
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens | kMidiEdNoClickedNotes);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    const ProjektInfo* old = object_->ple_PI;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        EXPECT_EQ(dlgtest::Caption(dlg), "Import Midi file...");
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), other.c_str(), true));
    });
    Edit()->SetFocus();
    ui::test::SendKey(Edit()->Handle(), 'I', true, MK_CONTROL);
    ui::test::SendKey(Edit()->Handle(), 'I', false, MK_CONTROL);
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    ASSERT_NE(object_->ple_PI, old);
    const Stored want = {{0, 0x90, 72, 70}, {250, 0x80, 72, 0}, {2000, 0x90, 76, 71}, {4000, 0x80, 76, 0}};
    EXPECT_EQ(StoredEvents(object_->ple_PI), want);
    EXPECT_EQ(object_->ple_SourceStart, 0);
    EXPECT_EQ(object_->ple_SourceEnd, object_->ple_PI->pi_Length);
    EXPECT_EQ(object_->ple_AltEnd, kRate + object_->ple_PI->pi_Length);
    EXPECT_GE(object_->ple_PI->pi_Length, 4 * kRate);
    EXPECT_EQ(midied::GetMidiEditorObject(), object_);
    EXPECT_EQ(Edit()->Grid().Data().Notes(76).size(), 1u);
    EXPECT_TRUE(Edit()->Grid().Data().Notes(60).empty());
    EXPECT_EQ(StoredEvents(old).size(), 4u) << "the old source keeps its events";
}

}  // namespace

namespace {

class ProgramMidiEditorInputTest : public ProgramMidiEditorTest {
protected:
    void SetUp() override {
        const char* inputs[] = {"Keys", "Pads"};
        plat::midi::VirtualSetInputs(inputs, 2);
        ProgramMidiEditorTest::SetUp();
    }
    static bool Feed(int32_t input, std::vector<uint8_t> bytes) {
        const bool open = plat::midi::VirtualFeedInput(input, bytes.data(), uint32_t(bytes.size()), plat::midi::NowNs());
        plat::midi::PumpInput();
        Pump();
        return open;
    }
};

// The input chosen in "MIDI Editor Options" opens for the editor: what it plays lights the keys
// and plays through on the editor's output, byte for byte; the other input stays closed; the
// input closes with the editor and opens again with the next one.
TEST_F(ProgramMidiEditorInputTest, TheChosenInputPlaysThroughTheEditorUntilItCloses) {
    Settings.MidiEditorFlags = int32_t(kMidiEdDoubleClickOpens);
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_FALSE(Feed(1, {0x91, 60, 100})) << "nothing chosen yet";
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_EQ(dlgtest::ComboItems(dlg, kMoInput), (std::vector<std::string>{"Keys", "Pads"}));
        dlgtest::Choose(dlg, kMoInput, 1);
        dlgtest::Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Dialog()->Handle(), kMeCmdOptions));
    ui::test::OnNextModalDialog(nullptr);
    Pump();
    Heard();
    ASSERT_TRUE(Feed(1, {0x91, 60, 100}));
    EXPECT_TRUE(Edit()->KeyPressed(60));
    EXPECT_TRUE(Feed(1, {0xE1, 0x00, 0x50})) << "a pitch bend passes on too";
    EXPECT_TRUE(Feed(1, {0x81, 60, 0}));
    EXPECT_FALSE(Edit()->KeyPressed(60));
    EXPECT_EQ(Heard(), (std::vector<std::vector<uint8_t>>{{0x91, 60, 100}, {0xE1, 0x00, 0x50}, {0x81, 60, 0}}));
    EXPECT_FALSE(Feed(0, {0x90, 62, 100})) << "only the chosen input";
    EXPECT_TRUE(Heard().empty());

    Dialog()->CloseWithoutAsking();
    Pump();
    EXPECT_FALSE(Feed(1, {0x91, 61, 100})) << "closed with the editor";
    DoubleClickObject();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_TRUE(Feed(1, {0x91, 61, 100})) << "the next editor listens again";
    EXPECT_TRUE(Edit()->KeyPressed(61));
}

}  // namespace
