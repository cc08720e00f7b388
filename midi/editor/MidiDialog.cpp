/*
 * Runs the MIDI editor's frame window: entry fields and a panel strip above an edit window that
 * does the drawing and editing. Menu, panel and field notifications arrive in OnCmdMsg and become
 * calls on edit_ or on the midied functions, while listeners set on edit_ bring its changes back
 * into the panel and the fields. Both directions share passOn_ and seen_, which keep values
 * written by the dialog from being applied as user input. The edit window is replaced whenever the
 * number of octaves or the layout changes, so edit_ can be null and callers test it. Closing
 * commits or discards edits before the window is destroyed.
 */
#include "midi/editor/MidiDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/NumericEdit.h"
#include "controls/Requesters.h"
#include "controls/TimeCodeEdit.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "midi/MidiEventNames.h"
#include "midi/MidiProject.h"
#include "midi/editor/MidiEditWindow.h"
#include "midi/editor/MidiEditor.h"
#include "midi/editor/MidiEditorOptions.h"
#include "midi/editor/MidiEditorSkin.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"

namespace {

constexpr const char* kMenuName = "~midi-editor";
// The plain panel's last button, Cancel, ends at 630 + 50 = 680, so 684 leaves a margin of 4.
constexpr int32_t kMinWidth = 684;
constexpr int32_t kFixedHeight = kMePanelHeight + kMeRulerHeight + kMeCursorHeight + kMeRowHeight + kMeZoomHeight;  // the top C row, the zoom bar
// The position in this array is also the slot in seen_: FieldChanged finds the slot by searching
// here and ShowCurrentEvent fills the slots in the same order, so both arrays must keep six
// entries.
constexpr int kFieldIds[6] = {kMeFieldStart, kMeFieldLength, kMeFieldChannel, kMeFieldByte1, kMeFieldByte2, kMeFieldKind};

// The panel strip: kind, id, caption, left, width; the event-list layout's own ones marked.
struct PanelItem {
    // Positions are relative to the dialog's left client edge. Static labels use id 0 because
    // nothing looks them up; PanelControl finds the others by their id.
    ui::ControlKind kind;
    UINT id;
    const char* text;
    int32_t x, w;
    bool eventList;
};
// The kind list is 66 wide and ends at 364 + 66 = 430, just before Insert at 432. Both stand in
// the upper row and are shown with the event list.
constexpr int32_t kKindX = 364, kInsertX = 432;
const PanelItem kPanel[] = {
    {ui::ControlKind::kButton, kMePanelStop, "Stop", 4, 34, false},
    {ui::ControlKind::kCheckBox, kMePanelPlayAll, "Play", 40, 44, false},
    {ui::ControlKind::kCheckBox, kMePanelPlaySolo, "Solo", 86, 44, false},
    {ui::ControlKind::kButton, kMePanelQuantize, "Quantize", 132, 56, false},
    {ui::ControlKind::kStatic, 0, "Start:", 190, 30, false},
    {ui::ControlKind::kComboDropList, kMePanelStartQuant, "", 220, 44, false},
    {ui::ControlKind::kStatic, 0, "Length:", 266, 38, false},
    {ui::ControlKind::kComboDropList, kMePanelLengthQuant, "", 304, 44, false},
    {ui::ControlKind::kCheckBox, kMePanelSnap, "Snap", 350, 48, false},
    {ui::ControlKind::kCheckBox, kMePanelEditMode, "Edit", 398, 44, false},
    {ui::ControlKind::kCheckBox, kMePanelDrawMode, "Draw", 442, 48, false},
    {ui::ControlKind::kButton, kMePanelZoomIn, "+", 492, 18, false},
    {ui::ControlKind::kButton, kMePanelZoomOut, "-", 510, 18, false},
    {ui::ControlKind::kButton, kMePanelShiftHigh, "Oct+", 530, 30, false},
    {ui::ControlKind::kButton, kMePanelShiftLow, "Oct-", 560, 30, false},
    {ui::ControlKind::kButton, kMePanelClose, "OK", 594, 34, false},
    {ui::ControlKind::kButton, kMePanelCancel, "Cancel", 630, 50, false},
    {ui::ControlKind::kButton, kMePanelInsert, "Insert", kInsertX, 40, true},
    {ui::ControlKind::kCheckBox, kMePanelMuteCtrl, "mute ctrl", 474, 78, true},
    {ui::ControlKind::kCheckBox, kMePanelMuteSysEx, "mute SysEx", 554, 84, true},
};

ui::MenuItem Item(const char* text, UINT id) { return ui::MenuItem{text, id, 0, {}}; }
ui::MenuItem Separator() { return ui::MenuItem{"", 0, ui::MF_SEPARATOR, {}}; }
ui::MenuItem Popup(const char* text, std::vector<ui::MenuItem> items) { return ui::MenuItem{text, 0, 0, std::move(items)}; }

// Builds the whole menu. The channel and track entries need consecutive ids: "All" is the base and
// entry n is base + n up to base + 16, because OnCmdMsg turns the distance from the base back into
// a filter value.
std::vector<ui::MenuItem> EditorMenu() {
    ui::MenuItem channel = Popup("&Channel", {Item("All", kMeCmdChannelAll), Separator()});
    ui::MenuItem tracks = Popup("MIDI &Tracks", {Item("All", kMeCmdTrackAll), Separator()});
    for (UINT i = 0; i < 16; ++i) {
        channel.items.push_back(Item(std::to_string(i + 1).c_str(), kMeCmdChannelAll + 1 + i));
        tracks.items.push_back(Item(std::to_string(i + 1).c_str(), kMeCmdTrackAll + 1 + i));
    }
    return {
        Popup("&File", {Item("Import MIDI...", kMeCmdImport), Item("Export MIDI...", kMeCmdExport)}),
        Popup("&Edit", {Item("Undo", kMeCmdUndo), Item("Redo", kMeCmdRedo), Separator(), Item("Select all", kMeCmdSelectAll),
                        Item("Delete selected notes", kMeCmdDeleteSelected), Item("Delete all MIDI data", kMeCmdDeleteAll),
                        Separator(), Item("MIDI Panic - All Notes off", kMeCmdPanic)}),
        channel,
        tracks,
        Popup("&Options", {Item("Edit Mode", kMeCmdEditMode), Item("Draw Mode", kMeCmdDrawMode), Separator(),
                           Item("Scroll Mode", kMeCmdScrollMode), Item("Soft Scroll Mode", kMeCmdSoftScroll),
                           Item("Hide unselected channels/tracks", kMeCmdHideUnselected),
                           Item("Play clicked notes", kMeCmdPlayClicked), Item("Show Quantization Grid", kMeCmdShowGrid),
                           Item("Quantization Grid active", kMeCmdSnap), Item("&Quantization Options...", kMeCmdQuantOptions),
                           Item("MIDI Editor Options...", kMeCmdOptions), Separator(),
                           Item("Note On Velocity (Draw mode)...", kMeCmdDrawOnVelocity),
                           Item("Note Off Velocity (Draw mode)...", kMeCmdDrawOffVelocity), Separator(),
                           Item("Overdub", kMeCmdOverdub), Item("Cycle recording", kMeCmdCycle),
                           Item("Play the VIP while recording", kMeCmdPlayVip),
                           Separator(), Item("Show Eventlist", kMeCmdShowEventList),
                           Item("Open MIDI Editor with double click", kMeCmdDoubleClick)}),
    };
}

}  // namespace

// Outer parts are not included: this is the client height for whole octaves. The first octave
// counts as 12 rows and each further one as kMeOctaveHeight, so three octaves take two octave
// heights, 12 rows and the fixed strips.
int32_t CMidiDialog::HeightForOctaves(int32_t octaves) {
    return octaves <= 0 ? kMeOctaveHeight : kMeOctaveHeight * (octaves - 1) + kFixedHeight + 12 * kMeRowHeight;
}

// The inverse of HeightForOctaves for one octave and more: the height for three octaves leaves two
// octave heights after the subtraction, and 2 + 1 = 3. The division drops a started octave, so a
// height just short of three gives 2. Very small heights give 0, which callers raise to 1.
int32_t CMidiDialog::OctavesForHeight(int32_t height) {
    return std::max(0, (height - kFixedHeight - 12 * kMeRowHeight) / kMeOctaveHeight + 1);
}

// On success the caller gets a pointer it must not delete, since the window frees itself in
// OnFinalDestroy. A null result means that the frame or its edit window could not be created.
CMidiDialog* CMidiDialog::Open(MidiEditorContext* context) {
    auto* d = new CMidiDialog(context);
    if (!d->Build()) {
        delete d;
        return nullptr;
    }
    return d;
}

// Only the field objects are made here; their child windows need the frame's handle and follow in
// CreateFields.
CMidiDialog::CMidiDialog(MidiEditorContext* context)
    : context_(context), start_(std::make_unique<controls::CSmpteEdit>()), length_(std::make_unique<controls::CSmpteEdit>()),
      channel_(std::make_unique<controls::XQEdit>()), byte1_(std::make_unique<controls::XQEdit>()),
      byte2_(std::make_unique<controls::XQEdit>()) {}
CMidiDialog::~CMidiDialog() = default;

// Creates the frame at three octaves, measures what border and menu take, applies the saved
// rectangle and then fills the window. The measuring has to follow SetMenu, because the menu bar
// changes the client area.
bool CMidiDialog::Build() {
    ui::FrameWindow* main = ui::GetMainFrame();
    const RECT r{80, 80, 80 + kMinWidth, 80 + HeightForOctaves(3)};
    if (!Create("MIDI Editor", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, r, main ? main->Handle() : nullptr)) return false;
    addToTitle = false;
    SetTitle("MIDI Editor");
    SetMenu(ui::RegisterMenu(kMenuName, EditorMenu()));
    RECT client = GetClientRect();
    RECT w{};
    ui::GetWindowRect(Handle(), &w);
    // The menu bar took its height from the client area: give it back.
    const int32_t lost = r.bottom - r.top - (client.bottom - client.top);
    // Saved rectangles are those of the outer window, while octave heights are client heights;
    // these two differences convert between them.
    const int32_t frameW = (w.right - w.left) - (client.right - client.left);
    const int32_t frameH = (w.bottom - w.top) - (client.bottom - client.top);  // the menu bar among it
    // A saved rectangle too small for the editor (the defaults are 1 x 1) leaves the window where
    // it is with three octaves.
    const RECT saved = midied::SavedMidiEditorRect();
    int32_t octaves = 3;
    if (saved.right - saved.left >= kMinWidth + frameW && saved.bottom - saved.top >= HeightForOctaves(1) + frameH) {
        // The saved height is rounded down to whole octaves, and the window is set to exactly that
        // height. The WM_SIZE this causes finds no edit window yet, so nothing is rebuilt halfway
        // through.
        octaves = std::max(1, OctavesForHeight(saved.bottom - saved.top - frameH));
        ui::SetWindowPos(Handle(), nullptr, saved.left, saved.top, saved.right - saved.left,
                         HeightForOctaves(octaves) + frameH, 0);
    } else if (lost > 0) {
        ui::SetWindowPos(Handle(), nullptr, 0, 0, w.right - w.left, w.bottom - w.top + lost, SWP_NOMOVE);
    }
    // The fields come first: CreateFields also decides skinned_, which RebuildEditWindow needs for
    // the panel strip's height, and the edit window's first ShowCurrentEvent writes into the
    // fields.
    CreateFields();
    RebuildEditWindow(octaves);
    ShowCurrentEvent();
    // From here on FieldChanged lets edits through to the current event.
    passOn_ = true;
    // The input chosen in an earlier editor listens again.
    if (midied::EditorRecordSettings().rs_InputDevice >= 0)
        OpenEditorMidiInput(midied::EditorRecordSettings().rs_InputDevice, Handle());
    Show(SW_SHOW);
    if (edit_) edit_->SetFocus();
    return edit_ != nullptr;
}

// Creates the five entry fields and the kind list, picks the time unit and decides between the
// skin's panel and the plain one. It runs once per dialog; later rebuilds of the edit window keep
// these controls.
void CMidiDialog::CreateFields() {
    const RECT inner = GetInnerRect();
    const int32_t y = inner.top + 2, h = kMePanelHeight - 4;
    ProjektInfo* project = context_ ? context_->mec_Project : nullptr;
    start_->CreateEdit("", WS_VISIBLE | WS_TABSTOP, RECT{4, y, 114, y + h}, Handle(), kMeFieldStart);
    start_->Init(project, 0, controls::kSeParentKeys | controls::kSeKeysNotify, nullptr);
    length_->CreateEdit("", WS_VISIBLE | WS_TABSTOP, RECT{118, y, 228, y + h}, Handle(), kMeFieldLength);
    length_->Init(project, 0, controls::kSeLength | controls::kSeParentKeys | controls::kSeKeysNotify, nullptr);
    struct Numeric { controls::XQEdit* edit; int id; float lo, hi; int32_t x; };
    // The channel's limits are the displayed ones, 1 to 16. ShowCurrentEvent adds 1 and FieldValue
    // takes it off again.
    const Numeric numeric[] = {{channel_.get(), kMeFieldChannel, 1, 16, 232}, {byte1_.get(), kMeFieldByte1, 0, 127, 276},
                               {byte2_.get(), kMeFieldByte2, 0, 127, 320}};
    for (const Numeric& n : numeric) {
        n.edit->CreateEdit("", WS_VISIBLE | WS_TABSTOP, RECT{n.x, y, n.x + 40, y + h}, Handle(), n.id);
        n.edit->SetRange(1.0f, n.hi, n.lo, controls::kQeEnterEscape | controls::kQeKillFocus);
        n.edit->SetFormat("%.0f");
    }
    // The kind of the current event, shown with the event list; a new one starts on "Note On".
    kind_ = std::make_unique<ui::Control>(ui::ControlKind::kComboDropList);
    // Created without WS_VISIBLE; RefreshPanel shows it when the edit window has the event-list
    // layout.
    if (kind_->CreateControl("", WS_TABSTOP, RECT{kKindX, y, kKindX + 66, y + h}, Handle(), kMeFieldKind)) {
        for (const char* name : kMidiEventNames) ui::SendMessage(kind_->Handle(), CB_ADDSTRING, 0, LPARAM(name));
        ui::SendMessage(kind_->Handle(), CB_SETCURSEL, 1, 0);
    }
    // A project that counts in bars and beats decides the unit; with no project or another unit
    // the editor's own setting applies.
    const int32_t unit = project && project->pi_TimeUnit == kTuBarsBeats ? kTuBarsBeats : midied::GetMidiEditorRadix();
    start_->SetUnit(TimeUnit(unit));
    length_->SetUnit(TimeUnit(unit));
    // A skin builds the panel into the edit window; the plain one stands in without it.
    skinned_ = MidiEditorSkinPresent();
    if (!skinned_) CreatePanel();
}

// The entry fields stand where the skin places them, over the edit window.
void CMidiDialog::PlaceFields() {
    // Without a skin the positions given in CreateFields stay valid, so there is nothing to do.
    if (!edit_ || !skinned_) return;
    const RECT inner = GetInnerRect();
    for (const MidiEditorSkinLayout::Field& f : edit_->Skin().sl_Fields) {
        HWND field = ui::GetDlgItem(Handle(), f.fd_Id);
        if (!field) continue;
        ui::SetWindowPos(field, nullptr, inner.left + f.fd_At.left, inner.top + f.fd_At.top, f.fd_At.right - f.fd_At.left,
                         f.fd_At.bottom - f.fd_At.top, SWP_NOZORDER);
        // The edit window covers the panel area when a skin is used, so a field has to be raised
        // above it to stay visible. A rebuilt edit window is a new sibling, hence the call after
        // each rebuild.
        ui::PlaceAboveSibling(field, edit_->Handle());
    }
}

// With a skin the edit window draws the panel itself and starts at the top of the inner area;
// otherwise it starts below the strip.
int32_t CMidiDialog::PanelStrip() const { return skinned_ ? 0 : kMePanelHeight; }

// Makes the plain panel's controls, the regular ones in the lower half of the strip. It is called
// only without a skin, so with one panel_ stays empty and PanelControl finds nothing.
void CMidiDialog::CreatePanel() {
    const RECT inner = GetInnerRect();
    const int32_t y = inner.top + kMePanelHeight / 2 + 2, h = kMePanelHeight / 2 - 4;
    for (const PanelItem& p : kPanel) {
        auto c = std::make_unique<ui::Control>(p.kind);
        // The event list's own controls sit in the fields' strip.
        const int32_t left = p.x, width = p.w;
        const int32_t cy = p.eventList ? inner.top + 2 : y;
        if (!c->CreateControl(p.text, p.eventList ? 0u : uint32_t(WS_VISIBLE), RECT{left, cy, left + width, cy + h},
                              Handle(), int32_t(p.id)))
            continue;
        // The entries follow kQuantizeTable's order, so the selected index is the row that
        // SetStartQuant and SetLengthQuant receive.
        if (p.kind == ui::ControlKind::kComboDropList)
            for (const QuantizeRow& row : kQuantizeTable) ui::SendMessage(c->Handle(), CB_ADDSTRING, 0, LPARAM(row.qr_Label));
        panel_.push_back(std::move(c));
    }
}

// Returns null for a control that could not be created as well as for an id that is not in the
// plain panel. RefreshPanel relies on this to skip such controls.
HWND CMidiDialog::PanelControl(UINT id) const {
    for (const auto& c : panel_)
        if (ui::GetDlgCtrlID(c->Handle()) == int(id)) return c->Handle();
    return nullptr;
}

// The switches and lists show the editor's state.
void CMidiDialog::RefreshPanel() {
    if (!edit_) return;
    // Sends a switch's state to the skin's panel or to the plain check box, so the lines below
    // need not know which one is in use.
    auto check = [&](UINT id, bool on) {
        if (skinned_) edit_->SetPanelSwitch(id, on);
        else if (HWND c = PanelControl(id)) ui::SendMessage(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    };
    const bool draw = midied::MidiEditorFlag(kMidiEdDrawMode);
    // Play and Solo exclude each other: while solo playback runs only Solo is ticked, and with
    // playback stopped neither is.
    check(kMePanelPlayAll, edit_->Playing() && !edit_->PlayingSolo());
    check(kMePanelPlaySolo, edit_->Playing() && edit_->PlayingSolo());
    check(kMePanelSnap, midied::MidiEditorFlag(kMidiEdSnap));
    check(kMePanelEditMode, !draw);
    check(kMePanelDrawMode, draw);
    check(kMePanelMuteCtrl, midied::IsObjectMuteControllers(context_));
    check(kMePanelMuteSysEx, midied::IsObjectMuteSysEx(context_));
    if (skinned_) {
        edit_->SetPanelListSelection(kMePanelStartQuant, edit_->StartQuantRow());
        edit_->SetPanelListSelection(kMePanelLengthQuant, edit_->LengthQuantRow());
    }
    // With a skin PanelControl gives null here, and the two calls above have already set the
    // lists.
    if (HWND c = PanelControl(kMePanelStartQuant)) ui::SendMessage(c, CB_SETCURSEL, WPARAM(edit_->StartQuantRow()), 0);
    if (HWND c = PanelControl(kMePanelLengthQuant)) ui::SendMessage(c, CB_SETCURSEL, WPARAM(edit_->LengthQuantRow()), 0);
    const bool list = edit_->EventLayout();
    for (const PanelItem& p : kPanel)
        if (p.eventList)
            if (HWND c = PanelControl(p.id)) ui::ShowWindow(c, list ? SW_SHOW : SW_HIDE);
    if (kind_) ui::ShowWindow(kind_->Handle(), list ? SW_SHOW : SW_HIDE);
}

// Carries out a click on either kind of panel. The check boxes are read for the wanted state, and
// the closing RefreshPanel sets them from the editor's real state, so Play is unticked again if no
// playback started. An unknown id returns without refreshing.
void CMidiDialog::PanelCommand(UINT id) {
    if (!edit_) return;
    auto checked = [&](UINT c) {
        return skinned_ ? edit_->PanelSwitchOn(c) : ui::SendMessage(PanelControl(c), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    const bool data = HasData();
    switch (id) {
    case kMePanelStop: edit_->StopEditorTransport(true); break;
    case kMePanelPlayAll:
        if (checked(id) && data) edit_->PlayAllFromCursor();
        else edit_->StopEditorTransport(false);
        break;
    case kMePanelPlaySolo:
        if (checked(id) && data) edit_->PlaySoloFromCursor();
        else edit_->StopEditorTransport(false);
        break;
    case kMePanelQuantize: edit_->QuantizeSelected(); break;
    case kMePanelSnap: edit_->SetSnap(checked(id)); break;
    case kMePanelEditMode: edit_->SetEditMode(true); break;
    case kMePanelDrawMode: edit_->SetEditMode(false); break;
    case kMePanelZoomIn: edit_->ZoomEditorView(false); break;
    case kMePanelZoomOut: edit_->ZoomEditorView(true); break;
    case kMePanelShiftHigh: edit_->ScrollEditorOctave(false); break;
    case kMePanelShiftLow: edit_->ScrollEditorOctave(true); break;
    // OK and Cancel send the same request, with 1 and 0 to tell them apart. It is posted, so this
    // handler finishes and still has its edit window for the refresh below.
    case kMePanelClose: ui::PostMessage(edit_->Handle(), kMsgMidiCloseRequest, 1, 0); break;
    case kMePanelCancel: ui::PostMessage(edit_->Handle(), kMsgMidiCloseRequest, 0, 0); break;
    case kMePanelInsert:
        if (data)
            edit_->InsertEventFromFields(FieldValue(kMeFieldKind), FieldValue(kMeFieldStart), FieldValue(kMeFieldChannel),
                                         FieldValue(kMeFieldByte1), FieldValue(kMeFieldByte2));
        break;
    case kMePanelMuteCtrl: edit_->SetMuteControllers(checked(id)); break;
    case kMePanelMuteSysEx: edit_->SetMuteSysEx(checked(id)); break;
    default: return;
    }
    edit_->RefreshAfterInput();
    RefreshPanel();
}

// The fields follow the edit window's current event.
void CMidiDialog::ShowCurrentEvent() {
    if (!edit_) return;
    // Writing a field can raise the same change notification as typing. With passOn_ off
    // FieldChanged ignores it, and restoring the earlier value instead of setting true keeps the
    // block when it was already off.
    const bool was = passOn_;
    passOn_ = false;
    const CMidiEditControl::EntryValues v = edit_->CurrentEntry();
    const double f = edit_->TickMicros();
    // TickMicros is the length of a tick in microseconds. At 500 per tick, tick 960 is 500 * 960 *
    // 0.001 = 480 ms, which is then converted to samples for the time field.
    start_->SetValue(midied::EditorMsToSamples(context_, f * v.tick * 0.001));
    length_->SetValue(midied::EditorMsToSamples(context_, f * v.length * 0.001));
    // The low four bits of the status byte hold the channel from 0: status 0x93 gives 3 and is
    // shown as 4.
    channel_->SetValue(float((v.status & 15) + 1));
    byte1_->SetValue(float(v.data1));
    byte2_->SetValue(float(v.data2));
    // With no current event the kind list keeps its selection, which Insert then uses for the new
    // event.
    if (kind_ && v.event >= 0) {
        MidiEventRow row;
        FormatEventRow(&row, v.tick, v.status, v.data1, v.data2, -1, MidiRowTimeBase{});
        ui::SendMessage(kind_->Handle(), CB_SETCURSEL, WPARAM(FindEventNameIndex(row.er_Type)), 0);
    }
    // The values are read back from the fields and not copied from the entry, so rounding between
    // ticks and samples cannot look like a change made by the user.
    for (int i = 0; i < 6; ++i) seen_[i] = FieldValue(kFieldIds[i]);
    passOn_ = was;
}

// Reads a field in the units the edit window works with: ticks for the times, a channel from 0,
// plain numbers for the data bytes and a list index for the kind.
int32_t CMidiDialog::FieldValue(int id) {
    const double f = edit_ ? edit_->TickMicros() : 1.0;
    // The way back from ShowCurrentEvent: 480 ms at 500 microseconds per tick is 480 * 1000 / 500
    // = 960. Rounding to the nearest tick matters because the stored sample position is a whole
    // number. With no edit window a tick counts as one microsecond.
    auto ticks = [&](controls::CSmpteEdit& e) {
        return int32_t(std::lround(midied::EditorSamplesToMs(context_, int32_t(e.GetValue())) * 1000.0 / f));
    };
    // Parses at most 32 characters in base 10; empty or non-numeric text gives 0. For the channel
    // that becomes -1 and is clamped to 0, the first channel.
    auto number = [](controls::XQEdit& e) {
        return int32_t(std::strtol(e.Text().substr(0, 32).c_str(), nullptr, 10));
    };
    switch (id) {
    case kMeFieldStart: return ticks(*start_);
    case kMeFieldLength: return ticks(*length_);
    // Channels are typed from 1.
    case kMeFieldChannel: return std::clamp(number(*channel_) - 1, 0, 15);
    case kMeFieldByte1: return number(*byte1_);
    case kMeFieldByte2: return number(*byte2_);
    // A list with nothing selected reports -1, which is raised to the first entry.
    case kMeFieldKind: return kind_ ? std::max(0, int32_t(ui::SendMessage(kind_->Handle(), CB_GETCURSEL, 0, 0))) : 0;
    default: return 0;
    }
}

// Applies a field only if its value differs from the one last seen. Notifications also come when a
// field merely loses the focus, and without this comparison each of them would rewrite the event.
void CMidiDialog::FieldChanged(int id) {
    if (!passOn_) return;
    const int slot = int(std::find(std::begin(kFieldIds), std::end(kFieldIds), id) - std::begin(kFieldIds));
    // An id outside kFieldIds makes the search end at position 6, past the last slot of seen_.
    if (slot >= 6) return;
    const int32_t value = FieldValue(id);
    if (value == seen_[slot]) return;
    // Stored before applying, so a second notification with the same value stops above. The kind's
    // slot keeps what ShowCurrentEvent last put there, so picking that entry does nothing while
    // another one is applied each time it is picked.
    if (id != kMeFieldKind) seen_[slot] = value;
    ApplyFields();
}

// All fields are passed together, whichever one changed. The kind goes along only in the
// event-list layout; elsewhere its list is hidden and -1 stands for no kind.
void CMidiDialog::ApplyFields() {
    if (!HasData()) return;
    edit_->ApplyEntryFields(FieldValue(kMeFieldStart), FieldValue(kMeFieldLength), FieldValue(kMeFieldChannel),
                            FieldValue(kMeFieldByte1), FieldValue(kMeFieldByte2),
                            edit_->EventLayout() ? FieldValue(kMeFieldKind) : -1);
}

// The velocity of drawn notes: note-on 1-127, note-off 0-127; Cancel keeps it.
void CMidiDialog::AskDrawVelocity(bool on) {
    const char* key = on ? "DefOnVelocity" : "DefOffRelease";
    const int32_t title = on ? 62069 : 62070;
    float typed = float(svc::settings::IniGetInt("Midi", key, 64));
    if (!controls::AskNumber(&typed, title, title)) return;
    // Note-on starts at 1 because in MIDI a note-on with velocity 0 means note-off. A typed 0 is
    // thus stored as 1 for note-on but stays 0 for note-off, and 200 becomes 127 for both.
    const int32_t value = int32_t(std::clamp(std::lround(typed), on ? 1L : 0L, 127L));
    svc::settings::IniWriteString("Midi", key, std::to_string(value).c_str());
}

// Sets both time fields to one unit, then rebuilds the event list and rewrites the fields. A
// field's change message leads back here through WindowProc, and the static flag ends that loop.
void CMidiDialog::SetTimeUnit(int32_t unit) {
    // Each field tells of its own change again.
    static bool busy = false;
    if (busy) return;
    busy = true;
    start_->SetUnit(TimeUnit(unit));
    length_->SetUnit(TimeUnit(unit));
    busy = false;
    if (edit_ && edit_->EventList()) edit_->EventList()->Rebuild();
    ShowCurrentEvent();
}

// Replaces the edit window by one with the given number of octaves and the layout the options ask
// for. The old one is destroyed first, so when creation fails edit_ stays null until a later
// rebuild succeeds.
void CMidiDialog::RebuildEditWindow(int32_t octaves) {
    if (edit_) edit_.reset();
    RECT client = GetInnerRect();
    client.top += PanelStrip();
    auto w = std::make_unique<CMidiEditControl>();
    if (!w->Create(Handle(), client, std::max(1, octaves), midied::MidiEditorFlag(kMidiEdEventList))) return;
    edit_ = std::move(w);
    // The listeners capture the dialog itself. That holds because the dialog owns the edit window
    // and resets it in WM_DESTROY, before it deletes itself.
    edit_->SetPanelListener([this] { RefreshPanel(); });
    edit_->SetEntryListener([this] { ShowCurrentEvent(); });
    // Applies numbers that were typed but not yet confirmed. Unchanged fields drop out in
    // FieldChanged, so going through all three costs no extra edits.
    edit_->SetFocusListener([this] {
        for (int id : {kMeFieldChannel, kMeFieldByte1, kMeFieldByte2}) FieldChanged(id);
    });
    edit_->LoadContext(context_);
    PlaceFields();
    ShowCurrentEvent();
    RefreshPanel();
}

// Tests the pointer to the event block, not the block itself. An object whose events were all
// deleted has a null block but still counts as data, so notes can be added to it.
bool CMidiDialog::HasData() const { return edit_ && context_ && context_->mec_Project && context_->mec_Events; }

void CMidiDialog::Reload() {
    if (edit_) edit_->LoadContext(context_);
}

void CMidiDialog::OnPlayPosition(double ms, int32_t) {
    if (HasData()) edit_->OnEditorPlayPosition(ms);
}

void CMidiDialog::CloseWithoutAsking() {
    if (closing_) return;
    closing_ = true;
    // The commit has to come before Destroy, since WM_DESTROY calls DiscardMidiEdits. Setting
    // closing_ first makes a second close request return at once.
    midied::CommitMidiEdits(context_);
    Destroy();
}

void CMidiDialog::AskAndClose() {
    if (closing_) return;
    // With a count of 1 or less no question is asked. The first choice commits; any other answer
    // discards, and the window closes in both cases.
    if (context_ && context_->mec_UndoCount > 1) {
        if (AskTwoChoicesId(62066, 62067, 62068, nullptr, 0) == 1) midied::CommitMidiEdits(context_);
        else midied::DiscardMidiEdits(context_);
    }
    closing_ = true;
    Destroy();
}

// Flips one option bit and lets the edit window pick it up. The bit is stored even without an edit
// window.
void CMidiDialog::ToggleOption(uint32_t bit) {
    midied::SetMidiEditorFlag(bit, !midied::MidiEditorFlag(bit));
    if (edit_) edit_->ApplyOptions();
}

// Sorts notifications by code: field and list changes first, then panel clicks, then menu state
// updates, and last the menu commands. Each branch returns true for what it handled; the rest goes
// to the base class.
bool CMidiDialog::OnCmdMsg(UINT id, int code, void* extra) {
    const uint32_t flags = midied::MidiEditorFlags();
    // Time fields apply as they change, the numbers when Enter or a step ends the entry.
    if ((code == int(EN_CHANGE) && (id == UINT(kMeFieldStart) || id == UINT(kMeFieldLength))) ||
        (code == int(EN_KILLFOCUS) && (id == UINT(kMeFieldChannel) || id == UINT(kMeFieldByte1) || id == UINT(kMeFieldByte2)))) {
        FieldChanged(int(id));
        return true;
    }
    if (code == int(CBN_SELCHANGE) && (id == UINT(kMeFieldKind) || id == kMePanelStartQuant || id == kMePanelLengthQuant)) {
        if (id == UINT(kMeFieldKind)) {
            FieldChanged(int(id));
        } else if (edit_) {
            const int32_t row = skinned_ ? edit_->PanelListSelection(id)
                                         : int32_t(ui::SendMessage(PanelControl(id), CB_GETCURSEL, 0, 0));
            if (id == kMePanelStartQuant) edit_->SetStartQuant(row);
            else edit_->SetLengthQuant(row);
            edit_->RefreshAfterInput();
        }
        return true;
    }
    // The range test needs the panel ids to be consecutive from kMePanelStop to kMePanelMuteSysEx.
    // Code 0 is a button click as well as a menu choice, so menu ids must lie outside this range.
    if (code == 0 && id >= kMePanelStop && id <= kMePanelMuteSysEx) {
        PanelCommand(id);
        return true;
    }
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (!cmd) return false;
        const uint8_t channel = context_ ? context_->mec_ChannelFilter : 255;
        const uint8_t track = context_ ? context_->mec_TrackFilter : 255;
        switch (id) {
        case kMeCmdUndo: cmd->Enable(midied::CanEditorUndo(context_)); return true;
        case kMeCmdRedo: cmd->Enable(midied::CanEditorRedo(context_)); return true;
        case kMeCmdScrollMode: cmd->SetCheck(flags & kMidiEdScrollMode); return true;
        case kMeCmdSoftScroll: cmd->SetCheck(flags & kMidiEdSoftScroll); return true;
        case kMeCmdHideUnselected: cmd->SetCheck(flags & kMidiEdHideUnselected); return true;
        // This flag and the one for the grid are stored negated, so a cleared bit shows as a tick.
        case kMeCmdPlayClicked: cmd->SetCheck(!(flags & kMidiEdNoClickedNotes)); return true;
        case kMeCmdShowGrid: cmd->SetCheck(!(flags & kMidiEdNoQuantGrid)); return true;
        case kMeCmdSnap: cmd->SetCheck(flags & kMidiEdSnap); return true;
        case kMeCmdDoubleClick: cmd->SetCheck(flags & kMidiEdDoubleClickOpens); return true;
        case kMeCmdShowEventList: cmd->SetCheck(flags & kMidiEdEventList); return true;
        case kMeCmdImport: cmd->Enable(HasData() && context_->mec_Object); return true;
        case kMeCmdOverdub: cmd->SetCheck(midied::EditorRecordSettings().rs_Overdub); return true;
        case kMeCmdCycle: cmd->SetCheck(midied::EditorRecordSettings().rs_Cycle); return true;
        case kMeCmdPlayVip: cmd->SetCheck(midied::EditorRecordSettings().rs_PlayVip); return true;
        case kMeCmdEditMode: cmd->SetCheck(!(flags & kMidiEdDrawMode)); return true;
        case kMeCmdDrawMode: cmd->SetCheck(flags & kMidiEdDrawMode); return true;
        case kMeCmdQuantOptions: cmd->Enable(edit_ != nullptr); return true;
        default:
            if (id >= kMeCmdChannelAll && id <= kMeCmdChannelAll + 16) {
                cmd->Enable(HasData());
                // Filter 255 means all: 255 + 1 cut to eight bits is 0, the "All" entry. Filter 3
                // gives 4, the entry labelled 4. The track filter below works the same way.
                cmd->SetCheck(id == kMeCmdChannelAll + uint32_t((channel + 1) & 0xFF));
                return true;
            }
            if (id >= kMeCmdTrackAll && id <= kMeCmdTrackAll + 16) {
                cmd->Enable(HasData());
                cmd->SetCheck(id == kMeCmdTrackAll + uint32_t((track + 1) & 0xFF));
                return true;
            }
            if (id == kMeCmdSelectAll || id == kMeCmdDeleteSelected || id == kMeCmdDeleteAll || id == kMeCmdExport) {
                cmd->Enable(HasData());
                return true;
            }
            return ui::FrameWindow::OnCmdMsg(id, code, extra);
        }
    }
    // Menu choices arrive with code 0 and keyboard accelerators with code 1; other notifications
    // are not commands.
    if (code != 0 && code != 1) return ui::FrameWindow::OnCmdMsg(id, code, extra);
    switch (id) {
    case kMeCmdPlay:
    case kMeCmdSolo:
        // Either stops a running editor playback with the cursor back at its start, else plays.
        if (!edit_ || !HasData()) return true;
        if (edit_->Playing()) edit_->StopEditorTransport(true);
        else if (id == kMeCmdSolo) edit_->PlaySoloFromCursor();
        else edit_->PlayAllFromCursor();
        RefreshPanel();
        return true;
    case kMeCmdUndo:
        midied::EditorUndo(context_);
        if (context_->mec_Project) svc::view::RedrawProject(context_->mec_Project);
        return true;
    case kMeCmdRedo:
        midied::EditorRedo(context_);
        if (context_->mec_Project) svc::view::RedrawProject(context_->mec_Project);
        return true;
    case kMeCmdSelectAll:
        if (HasData()) edit_->Buffer().SelectAll();
        return true;
    case kMeCmdDeleteSelected:
        if (HasData()) edit_->Buffer().DeleteSelected();
        return true;
    case kMeCmdDeleteAll:
        if (HasData()) {
            // The block is freed with its old byte count, so the count may be cleared only
            // afterwards. Both are cleared together to keep the pointer and size in step.
            if (*context_->mec_Events) MyGlobalFree(*context_->mec_Events, *context_->mec_EventBytes, kMidiEventMemType);
            *context_->mec_Events = nullptr;
            *context_->mec_EventBytes = 0;
            // The snapshot comes after the block is emptied and therefore sees the new state. The
            // edit window is then loaded again, as it must not go on with the freed events.
            midied::PushEditorSnapshot(context_);
            edit_->LoadContext(context_);
            svc::view::RedrawProject(context_->mec_Project);
        }
        return true;
    case kMeCmdPanic:
        midied::SilenceEditorOutput(context_, true);
        return true;
    case kMeCmdScrollMode: ToggleOption(kMidiEdScrollMode); return true;
    case kMeCmdSoftScroll:
        ToggleOption(kMidiEdSoftScroll);
        // Switching soft scroll on also switches scroll mode on; switching it off leaves scroll
        // mode as it is.
        if (midied::MidiEditorFlag(kMidiEdSoftScroll)) midied::SetMidiEditorFlag(kMidiEdScrollMode, true);
        return true;
    case kMeCmdHideUnselected:
        if (edit_) edit_->SetHideUnselected(!midied::MidiEditorFlag(kMidiEdHideUnselected));
        return true;
    case kMeCmdShowEventList:
        // The edit window is built again with the other layout.
        midied::SetMidiEditorFlag(kMidiEdEventList, !midied::MidiEditorFlag(kMidiEdEventList));
        // The octave count is read before the call destroys the old edit window, so the new one
        // keeps the height.
        if (edit_) RebuildEditWindow(edit_->Octaves());
        return true;
    case kMeCmdPlayClicked: ToggleOption(kMidiEdNoClickedNotes); return true;
    case kMeCmdShowGrid: ToggleOption(kMidiEdNoQuantGrid); return true;
    case kMeCmdSnap:
        if (edit_) edit_->SetSnap(!midied::MidiEditorFlag(kMidiEdSnap));
        RefreshPanel();
        return true;
    case kMeCmdDoubleClick: ToggleOption(kMidiEdDoubleClickOpens); return true;
    // Each of the two picks its mode, or the other one when its own is already on.
    case kMeCmdEditMode:
    case kMeCmdDrawMode:
        ToggleOption(kMidiEdDrawMode);
        RefreshPanel();
        return true;
    case kMeCmdQuantOptions:
        if (edit_) edit_->ToggleQuantizeOptions();
        return true;
    case kMeCmdOptions: {
        if (!edit_) return true;
        ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_ARROW));
        CMidiRecordOptionsDlg dlg(Handle(), [this] {
            if (edit_) edit_->ToggleQuantizeOptions();
        });
        if (dlg.DoModal() == IDOK) {
            // Posted to this window, so the input is stored and opened in WindowProc after the
            // options dialog has closed. Cancel posts nothing and keeps the current input.
            ui::PostMessage(Handle(), kMsgMidiInputChosen, WPARAM(dlg.InputDevice()), 0);
            if (edit_) {
                edit_->SetSnap(midied::MidiEditorFlag(kMidiEdSnap));
                edit_->ApplyOptions();
            }
            RefreshPanel();
        }
        return true;
    }
    case kMeCmdExport:
        if (HasData()) midied::ExportEditedMidi(context_);
        return true;
    case kMeCmdImport:
        if (HasData()) midied::ImportMidiIntoObject(context_);
        return true;
    case kMeCmdDrawOnVelocity: AskDrawVelocity(true); return true;
    case kMeCmdDrawOffVelocity: AskDrawVelocity(false); return true;
    case kMeCmdOverdub: {
        // A reference into the shared recording settings: flipping it changes what the menu tick
        // reads at its next update.
        bool& on = midied::EditorRecordSettings().rs_Overdub;
        on = !on;
        return true;
    }
    case kMeCmdCycle: {
        bool& on = midied::EditorRecordSettings().rs_Cycle;
        on = !on;
        return true;
    }
    case kMeCmdPlayVip: {
        bool& on = midied::EditorRecordSettings().rs_PlayVip;
        on = !on;
        return true;
    }
    default:
        // Undoes the id numbering of EditorMenu: "All" becomes 255, and the entry labelled 4 is
        // base + 4 and gives 4 - 1 = 3. Without data the command falls through to the base class.
        if (id >= kMeCmdChannelAll && id <= kMeCmdChannelAll + 16 && HasData()) {
            edit_->SetChannelFilterFromMenu(id == kMeCmdChannelAll ? 255 : int32_t(id - kMeCmdChannelAll - 1));
            return true;
        }
        if (id >= kMeCmdTrackAll && id <= kMeCmdTrackAll + 16 && HasData()) {
            edit_->SetTrackFilterFromMenu(id == kMeCmdTrackAll ? 255 : int32_t(id - kMeCmdTrackAll - 1));
            return true;
        }
        return ui::FrameWindow::OnCmdMsg(id, code, extra);
    }
}

LRESULT CMidiDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Returns without the base class, so the window goes away only through the Destroy in
    // AskAndClose, after edits have been committed or discarded.
    case WM_CLOSE: AskAndClose(); return 0;
    case WM_SIZE: {
        // The base class handles the new size first; the inner rectangle is read after that.
        const LRESULT r = ui::FrameWindow::WindowProc(message, wParam, lParam);
        if (edit_) {
            const RECT inner = GetInnerRect();
            const int32_t octaves = std::max(1, OctavesForHeight(inner.bottom - inner.top));
            // A rebuild is needed only when the whole number of octaves changes. Smaller changes
            // just move the edit window, and PlaceFields then puts the skin's fields back in
            // place.
            if (octaves != edit_->Octaves()) RebuildEditWindow(octaves);
            else {
                edit_->Move(inner.left, inner.top + PanelStrip(), inner.right - inner.left,
                            inner.bottom - inner.top - PanelStrip());
                PlaceFields();
            }
        }
        return r;
    }
    case controls::WM_SMPTE_UNIT_CHANGED:
        // The unit chosen in one time field becomes the editor's for both and the list.
        if (!midied::SetMidiEditorRadix(int32_t(wParam)) && edit_) SetTimeUnit(midied::GetMidiEditorRadix());
        return 0;
    case kMsgMidiInputChosen:
        // The device is remembered in the shared settings, so the next editor opened finds it in
        // Build.
        midied::EditorRecordSettings().rs_InputDevice = int32_t(wParam);
        OpenEditorMidiInput(int32_t(wParam), Handle());
        return 0;
    case kMsgLiveMidi:
        if (edit_) edit_->OnMidiMessage(uint32_t(wParam), uint32_t(lParam));
        return 0;
    case WM_MOUSEWHEEL:
        if (HasData()) {
            const bool away = GET_WHEEL_DELTA_WPARAM(wParam) > 0;
            const UINT keys = LOWORD(wParam);
            // Shift is tested first and wins when both keys are held. Turning the wheel away
            // scrolls or zooms in the same direction as the Oct+ and + buttons, which also pass
            // false.
            if (keys & MK_SHIFT) edit_->ScrollEditorOctave(!away);
            else if (keys & MK_CONTROL) edit_->ZoomEditorView(!away);
            else edit_->ScrollEditorPage(!away);
            edit_->RefreshAfterInput();
        }
        return 0;
    case WM_EXITSIZEMOVE:
        // A drag of the frame's edge ends on a whole number of octaves.
        if (edit_) {
            RECT w{};
            ui::GetWindowRect(Handle(), &w);
            const RECT inner = GetInnerRect();
            // Rounds down, so a window dragged to between two and three octaves shrinks to two;
            // one octave is the least.
            const int32_t octaves = std::max(1, OctavesForHeight(inner.bottom - inner.top));
            // Border and menu height, added again because SetWindowPos takes the outer size.
            const int32_t extra = (w.bottom - w.top) - (inner.bottom - inner.top);
            ui::SetWindowPos(Handle(), nullptr, 0, 0, w.right - w.left, HeightForOctaves(octaves) + extra, SWP_NOMOVE);
            RebuildEditWindow(octaves);
        }
        return 0;
    case WM_DESTROY: {
        // Fields being torn down may still send notifications; with passOn_ off they no longer
        // reach the events.
        passOn_ = false;
        CloseEditorMidiInput();
        RECT w{};
        // The outer rectangle is saved while the window still exists, in the form Build compares
        // with its minimum size.
        if (ui::GetWindowRect(Handle(), &w)) midied::SaveMidiEditorRect(w);
        // The edit window goes first, so it no longer works on the context when marks and pending
        // edits are dropped.
        edit_.reset();
        midied::ClearEventEditMarks(context_);
        midied::DiscardMidiEdits(context_);
        break;
    }
    default: break;
    }
    return ui::FrameWindow::WindowProc(message, wParam, lParam);
}

// The last call the window makes: it withdraws the dialog from the editor, registers an empty menu
// under its name and frees the object. Nothing may touch a member after the delete.
void CMidiDialog::OnFinalDestroy() {
    midied::ForgetMidiEditorDialog();
    ui::RegisterMenu(kMenuName, {});
    delete this;
}
