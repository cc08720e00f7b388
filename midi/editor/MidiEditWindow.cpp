/*
 * Runs the child window in which MIDI events are edited: it loads an object's events into a
 * buffer, paints them through an off-screen image, and turns mouse, keys, panel controls and live
 * input into edits, sounds and scrolling. The buffer, the visible tick range and the quantise
 * settings are shared by address with the grid, the zoom bar and the event list. Code that moves
 * the range sets m_ViewDirty, and RefreshAfterInput then repaints and brings cursor, list and
 * entry fields into step. Create must succeed before painting; Layout runs again at every later
 * size change.
 */
#include "midi/editor/MidiEditWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/ProjektInfo.h"
#include "core/services/ViewService.h"
#include "dialogs/QuantOptionsDialog.h"
#include "edit/MidiObjectSettings.h"
#include "midi/MidiEventNames.h"
#include "midi/editor/GridDcSurface.h"
#include "midi/editor/MidiEditor.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"

namespace {

COLORREF Ref(GridColor c) { return GridColorRef(c); }
void FillColor(ui::DC* dc, const RECT& r, GridColor c) { FillGridColor(dc, r, c); }
using DcSurface = GridDcSurface;

// The computer keyboard's notes by scan code: two rows of white and black keys.
int32_t ScanCodeNote(uint32_t scan) {
    // Scan codes name key positions, so the piano layout stays put whatever keyboard language is
    // set. The two rows overlap: codes 50 and 16 both give 60, and notes 60 to 66 can be played
    // from either. The values are relative, as KeyNote moves them to the octave in view; -1 marks
    // a key without a note.
    switch (scan) {
    case 86: return 48;
    case 44: return 50; case 45: return 52; case 46: return 53; case 47: return 55; case 48: return 57; case 49: return 59;
    case 30: return 49; case 31: return 51; case 33: return 54; case 34: return 56; case 35: return 58;
    case 50: return 60; case 51: return 62; case 52: return 64; case 53: return 65;
    case 16: return 60; case 17: return 62; case 18: return 64; case 19: return 65; case 20: return 67;
    case 21: return 69; case 22: return 71; case 23: return 72; case 24: return 74; case 25: return 76;
    case 26: return 77; case 27: return 79;
    case 3: return 61; case 4: return 63; case 6: return 66; case 7: return 68; case 8: return 70;
    case 10: return 73; case 11: return 75; case 13: return 78;
    case 37: return 61; case 38: return 63; case 40: return 66;
    default: return -1;
    }
}

// Modifier mask of the shortcut table: Ctrl 1, Shift 2, Alt 4; masks match exactly.
constexpr uint32_t kKeyCtrl = 1, kKeyShift = 2, kKeyAlt = 4;

// One row of the shortcut table. The actions are lambdas without captures, which is what lets them
// be stored as plain function pointers, so whatever an action needs must come from the window
// passed in or from the midied functions.
struct EditorShortcut {
    UINT key;
    uint32_t mask;
    void (*action)(CMidiEditControl* w);
};

// The flag is kept outside the window and the grid works on a copy, so ApplyOptions has to follow
// the change or the grid would go on with the old setting.
void ToggleFlag(CMidiEditControl* w, uint32_t bit) {
    midied::SetMidiEditorFlag(bit, !midied::MidiEditorFlag(bit));
    w->ApplyOptions();
}
// ZoomEditorView just computes the new range and marks the view dirty; without the refresh after
// it neither the picture nor the zoom bar would follow.
void Zoom(CMidiEditControl* w, bool out) {
    w->ZoomEditorView(out);
    w->RefreshAfterInput();
}
void Octave(CMidiEditControl* w, bool down) {
    w->ScrollEditorOctave(down);
    w->RefreshAfterInput();
}
// Works on the editor's global context rather than on a window. The project is redrawn only when a
// step was really taken, so an empty undo or redo list costs nothing.
void UndoRedo(bool redo) {
    MidiEditorContext* c = midied::EditorContext();
    if (redo ? midied::EditorRedo(c) : midied::EditorUndo(c)) svc::view::RedrawProject(c->mec_Project);
}

// Clamping makes the lists stop at their ends instead of wrapping: at row 0 a step of -1 stays at
// row 0. The setters store the tuplet of the new row for both lists, so stepping one can change
// what the other shows.
void StepQuantList(CMidiEditControl* w, bool length, int32_t step) {
    const int32_t row = std::clamp((length ? w->LengthQuantRow() : w->StartQuantRow()) + step, 0, kQuantizeRows - 1);
    if (length) w->SetLengthQuant(row);
    else w->SetStartQuant(row);
    w->RefreshAfterInput();
}

// FindShortcut takes the first row whose key matches and whose mask is exactly the modifiers held.
// VK_UP can therefore stand here twice, plain for the start list and with Alt for the length list,
// while Ctrl+Shift+Z matches nothing.
const EditorShortcut kShortcuts[] = {
    {VK_SPACE, 0, [](CMidiEditControl* w) {
         if (w->Playing()) w->StopEditorTransport(false);
         else w->PlayAllFromCursor();
     }},
    {VK_NUMPAD0, 0, [](CMidiEditControl* w) { w->StopEditorTransport(false); }},
    {VK_DELETE, 0, [](CMidiEditControl* w) { w->Buffer().DeleteSelected(); }},
    {VK_BACK, 0, [](CMidiEditControl* w) { w->Buffer().DeleteSelected(); }},
    {'A', kKeyCtrl, [](CMidiEditControl* w) { w->Buffer().SelectAll(); }},
    {'Z', kKeyCtrl, [](CMidiEditControl*) { UndoRedo(false); }},
    {'Y', kKeyCtrl, [](CMidiEditControl*) { UndoRedo(true); }},
    {'I', kKeyCtrl, [](CMidiEditControl*) { midied::ImportMidiIntoObject(midied::EditorContext()); }},
    {'E', kKeyCtrl, [](CMidiEditControl*) { midied::ExportEditedMidi(midied::EditorContext()); }},
    {'L', kKeyAlt, [](CMidiEditControl* w) {
         // The show-event-list command is posted, not sent, so the frame acts on it after this key
         // handler has returned.
         if (HWND top = ui::GetParent(w->Handle())) ui::PostMessage(top, WM_COMMAND, 39640, 0);
     }},
    {'P', kKeyAlt, [](CMidiEditControl* w) { ToggleFlag(w, kMidiEdNoClickedNotes); }},
    {'Q', kKeyAlt, [](CMidiEditControl* w) { w->ToggleQuantizeOptions(); }},
    {'R', kKeyAlt, [](CMidiEditControl* w) { ToggleFlag(w, kMidiEdNoQuantGrid); }},
    {'F', kKeyCtrl, [](CMidiEditControl* w) {
         // Edit mode has no flag of its own: it is the draw mode flag being off, here and in
         // SetEditMode.
         midied::SetMidiEditorFlag(kMidiEdDrawMode, false);
         w->ApplyOptions();
     }},
    {'D', kKeyCtrl, [](CMidiEditControl* w) {
         midied::SetMidiEditorFlag(kMidiEdDrawMode, true);
         w->ApplyOptions();
     }},
    {VK_PRIOR, 0, [](CMidiEditControl* w) { Octave(w, false); }},
    {VK_NEXT, 0, [](CMidiEditControl* w) { Octave(w, true); }},
    {'S', kKeyAlt, [](CMidiEditControl* w) { ToggleFlag(w, kMidiEdSnap); }},
    {VK_UP, 0, [](CMidiEditControl* w) { StepQuantList(w, false, 1); }},
    {VK_DOWN, 0, [](CMidiEditControl* w) { StepQuantList(w, false, -1); }},
    {VK_UP, kKeyAlt, [](CMidiEditControl* w) { StepQuantList(w, true, 1); }},
    {VK_DOWN, kKeyAlt, [](CMidiEditControl* w) { StepQuantList(w, true, -1); }},
    {'Q', kKeyCtrl, [](CMidiEditControl* w) {
         // The same bracket as in QuantizeSelected, with 0 to 127 spanning the whole range of MIDI
         // notes. No object check is needed here because FindShortcut has made it before running
         // the action.
         w->Grid().Data().BeginNoteEdit(0, 127);
         w->Grid().Data().QuantizeSelection();
         w->Grid().Data().EndNoteEdit();
     }},
    // The "+" and "-" keys of a US layout.
    {VK_OEM_PLUS, kKeyCtrl, [](CMidiEditControl* w) { Zoom(w, false); }},
    {VK_ADD, kKeyCtrl, [](CMidiEditControl* w) { Zoom(w, false); }},
    {VK_OEM_MINUS, kKeyCtrl, [](CMidiEditControl* w) { Zoom(w, true); }},
    {VK_SUBTRACT, kKeyCtrl, [](CMidiEditControl* w) { Zoom(w, true); }},
};

// Timer that polls for a playback that ended without a stop from this window; PlayFromCursor
// starts it and StopEditorTransport kills it.
constexpr uintptr_t kPlayWatchTimer = 1;
// Shared by both forms of the event list's scroll bar, as the child window's id for the plain one
// and as the control id for the skin's.
constexpr int32_t kScrollerId = 2761;

// Right and bottom edges are outside, so neighbouring areas never both claim a point: with left 10
// and right 20, x = 10 is in and x = 20 is out. An empty rectangle contains nothing.
bool Inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A white key's name and octave (flats naming, note 60 is "C3"); false for a black key.
bool KeyLabel(int32_t note, char* text, size_t size) {
    // Octaves count from -2: note 60 gives 60 / 12 - 2 = 3, note 0 gives "C-2". When the result is
    // false the text buffer is left untouched, so callers must test it before drawing.
    static const char* const kNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    if (note < 0 || note > 127) return false;
    const int32_t pc = note % 12;
    if (pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10) return false;
    std::snprintf(text, size, "%s%d", kNames[pc], note / 12 - 2);
    return true;
}

// Colours of the editor without a skin. Layout copies them back whenever no skin is loaded, so
// colours of an earlier skin do not linger.
const MidiEditorColors kDefaultColors{
    0x000000, 0xFF2020, 0x808080, 0xFFFFFF, 0x303030, 0x505060, 0x70707C, 0x585868, 0x78788A,
    0xE0E0E0, 0x9A9AA8, 0x5C6A5C, 0x404040, 0xFFFF00, 0xFFC000, 0xFF4000, 0xFFFFFF};

}  // namespace

// The grid is handed the addresses of the buffer, the view and the quantise settings, and the zoom
// bar that of the same view, so writing to m_View here moves what they show. There is no window
// yet; members that need a handle must wait for Create, which is why many methods test Handle()
// first.
CMidiEditControl::CMidiEditControl() : m_Grid(&m_Buffer, &m_View, &m_Quant), m_Colors(kDefaultColors) {
    m_Buffer.AddListener(this);
    m_Zoom.SetHost(this);
    m_Zoom.AttachZoomTarget(&m_View, 1, 0);
    LoadQuantizeParams(&m_Quant);
    m_Grid.Data().SetSnapActive(midied::MidiEditorFlag(kMidiEdSnap));
}

// The order matters. The quantise dialog goes first because it works on m_Quant by address, and
// the settings are saved last so that its changes are included. The font is deleted once the
// window that draws with it is gone.
CMidiEditControl::~CMidiEditControl() {
    // Playback is stopped directly instead of through StopEditorTransport, which would call the
    // panel's listener in the middle of destruction.
    if (m_Playing) midied::StopEditorPlayback(m_Context);
    if (m_QuantDlg && m_QuantDlg->Handle()) m_QuantDlg->Destroy();
    m_QuantDlg.reset();
    m_Buffer.RemoveListener(this);
    Destroy();
    m_PanelControls.clear();
    m_SkinScroller = nullptr;
    if (m_Font) ui::DeleteObject(reinterpret_cast<HGDIOBJ>(m_Font));
    SaveQuantizeParams(m_Quant);
}

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all. There is no background brush because
// Paint covers the whole client area itself, and erasing first would flicker.
ui::WindowClass CMidiEditControl::GetWindowClass() const {
    ui::WindowClass c;
    c.name = "MidiEditWnd";
    c.style = CS_OWNDC | CS_DBLCLKS;
    c.background = ui::kNoBackground;
    return c;
}

// Builds the window, then the optional event list, then the layout. False is returned when the
// window itself cannot be made. The octave count is limited to 1 to 10 and given to the grid
// before anything is laid out, since the number of rows follows from it.
bool CMidiEditControl::Create(HWND parent, const RECT& rect, int32_t octaves, bool eventList) {
    m_Octaves = std::clamp(octaves, 1, 10);
    m_Grid.SetOctaveCount(m_Octaves);
    m_Font = ui::CreatePointFont(80, "Arial");
    if (!ui::Window::Create("MidiEditWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent))
        return false;
    if (eventList) {
        // The list gets the addresses of the buffer and of the colour table, so colours that
        // Layout fills in later reach it without being handed over again.
        m_List = std::make_unique<CMidiEventList>(&m_Buffer);
        m_List->SetColorTable(&m_Colors);
        // With the skin the scroll bar is the skin's, drawn with the panel.
        if (!MidiEditorSkinPresent()) m_Scroller = std::make_unique<ui::Control>(ui::ControlKind::kScrollBar);
        // The size given here is a placeholder that Layout replaces. If the bar cannot be made the
        // pointer is dropped and the editor runs without one; users of m_Scroller test it for
        // null.
        if (m_Scroller && !m_Scroller->CreateControl("", WS_VISIBLE | SBS_VERT, RECT{kMeListWidth, 0, kMeListWidth + kMeScrollWidth, 10},
                                       Handle(), kScrollerId))
            m_Scroller.reset();
    }
    Layout(rect.right - rect.left, rect.bottom - rect.top);
    // Set last on purpose. Until then WM_SIZE messages sent during creation are ignored, Paint
    // draws nothing, and the first Layout does not call the panel's listener.
    m_Ready = true;
    return true;
}

// Places everything for a given size, either from the skin's rectangles or computed from the
// constants. It may run many times, so it discards the old panel, keeps the visible tick range and
// tells the panel's listener at the end to show the state on the new controls.
void CMidiEditControl::Layout(int32_t width, int32_t height) {
    // One row more than whole octaves: 5 octaves give 61 rows, so the keyboard ends on the same
    // note name it starts with.
    const int32_t rows = m_Octaves * 12 + 1;
    const int32_t top = kMeRulerHeight + kMeCursorHeight;
    // The event list and its scroll bar push the keyboard and everything right of it along.
    const int32_t x0 = m_List ? kMeListWidth + kMeScrollWidth : 0, keys = x0 + kMeKeysWidth;
    m_Skin = ReadMidiEditorSkin(width, height, m_Octaves, m_List != nullptr);
    // The controls were created on the bitmaps of the old skin images, so they have to go before
    // the images are built again. m_SkinScroller points into this vector and must be cleared along
    // with it.
    m_PanelControls.clear();
    m_SkinScroller = nullptr;
    if (m_Skin.sl_Loaded) {
        if (ui::DC* dc = ui::GetDC(Handle())) {
            m_SkinImages.Build(m_Skin, dc);
            ui::ReleaseDC(Handle(), dc);
        }
        // Must come after the images are built, because BuildPanel gives up when they are empty.
        BuildPanel();
        FillMidiEditorColors(&m_Colors);
        m_Ruler = m_Skin.sl_Ruler;
        m_CursorStrip = m_Skin.sl_CursorStrip;
        m_Edit = m_Skin.sl_Edit;
        m_ZoomBar = m_Skin.sl_ZoomBar;
        // Starts from the last key and widens to the span of all keys, as their rectangles may
        // differ in width. A loaded skin must supply at least one key, since back() is taken
        // without a check.
        m_Keys = RECT{m_Skin.sl_Keys.back().left, m_Edit.top, m_Skin.sl_Keys.back().right, m_Edit.bottom};
        for (const RECT& k : m_Skin.sl_Keys) m_Keys.left = std::min(m_Keys.left, k.left), m_Keys.right = std::max(m_Keys.right, k.right);
        if (m_List) {
            const RECT& l = m_Skin.sl_List;
            m_List->Create(this, l, kMeListRowHeight);
            const RECT& b = m_Skin.sl_Scroller;
            if (m_Scroller) m_Scroller->Move(b.left, b.top, b.right - b.left, b.bottom - b.top);
            // Comes after BuildPanel because the bar is appended to the same vector of controls.
            BuildSkinScroller();
            m_List->Rebuild();
        }
        // Entries past the last row repeat the final edge, giving those rows no height. Reading
        // m_RowTops[i + 1] for the last row is therefore valid, and no point can fall into a row
        // that does not exist.
        for (int32_t i = 0; i < 129; ++i)
            m_RowTops[i] = m_Skin.sl_RowTops[size_t(std::min(i, int32_t(m_Skin.sl_RowTops.size()) - 1))];
    } else {
        m_Colors = kDefaultColors;
        // Keeps an edit area of at least 64 pixels beside the keyboard, however narrow the window
        // becomes.
        width = std::max(width, keys + 64);
        m_Ruler = {keys, 0, width, kMeRulerHeight};
        m_CursorStrip = {keys, kMeRulerHeight, width, top};
        // Without a skin the height follows from the number of rows and not from the height passed
        // in.
        m_Edit = {keys, top, width, top + rows * kMeRowHeight};
        m_Keys = {x0, top, keys, m_Edit.bottom};
        m_ZoomBar = {keys, m_Edit.bottom, width, m_Edit.bottom + kMeZoomHeight};
        if (m_List) {
            m_List->Create(this, RECT{0, top, kMeListWidth, m_ZoomBar.bottom}, kMeListRowHeight);
            if (m_Scroller) m_Scroller->Move(kMeListWidth, top, kMeScrollWidth, m_ZoomBar.bottom - top);
            m_List->Rebuild();
        }
        // With 61 rows, entries 0 to 60 are the tops of the rows and entries 61 to 128 all hold
        // the bottom edge.
        for (int32_t i = 0; i < 129; ++i) m_RowTops[i] = top + std::min(i, rows) * kMeRowHeight;
    }
    m_View.mv_RulerWidth = m_Edit.right - m_Edit.left;
    // The visible range is saved and put back around SetLayout, so a resize shows the same ticks
    // at another scale. An empty range, as before the first load, is not restored.
    const int32_t start = m_View.mv_Start, end = m_View.mv_End;
    m_Grid.SetLayout(this, {m_Edit.left, m_Edit.top, m_Edit.right, m_Edit.bottom}, &m_Colors, m_RowTops, nullptr);
    if (end > start) m_View.mv_Start = start, m_View.mv_End = end;
    m_Zoom.Create({m_ZoomBar.left, m_ZoomBar.top, m_ZoomBar.right, m_ZoomBar.bottom});
    m_Zoom.ReadZoomTarget();
    m_Grid.SetEditorFlags(midied::MidiEditorFlags());
    m_Grid.SetHideFiltered(midied::MidiEditorFlag(kMidiEdHideUnselected));
    m_Grid.Data().SetDivisors(4, 4);
    // The panel built anew shows the editor's state again.
    if (m_Ready && m_PanelListener) m_PanelListener();
}

// The panel's skinned buttons, switches and quantise lists on the skin's images.
void CMidiEditControl::BuildPanel() {
    // Makes the controls the skin describes and hooks them to OnGUIEvent. If either image is empty
    // nothing is made, and PanelMouse then lets the mouse through to the rest of the window.
    controls::CGUIBitmap* normal = m_SkinImages.NormalImage();
    controls::CGUIBitmap* lit = m_SkinImages.LitImage();
    if (normal->Empty() || lit->Empty()) return;
    const ui::HCURSOR arrow = ui::LoadCursor(nullptr, ui::IDC_ARROW);
    // The list entries follow the order of kQuantizeTable, so a list's selected index is directly
    // a row for SetStartQuant and SetLengthQuant.
    const char* labels[std::size(kQuantizeTable)];
    for (size_t i = 0; i < std::size(kQuantizeTable); ++i) labels[i] = kQuantizeTable[i].qr_Label;
    for (const MidiEditorSkinLayout::PanelControl& pc : m_Skin.sl_Panel) {
        std::unique_ptr<controls::CDrumControl> c;
        // A new kind of panel control needs a case here; without one c stays null and the Create
        // call after the switch would use it.
        switch (pc.pc_Kind) {
        case MidiEditorSkinLayout::kPkButton: c = std::make_unique<controls::CButtonCtrl>(); break;
        case MidiEditorSkinLayout::kPkSwitch: c = std::make_unique<controls::CSwitchCtrl>(); break;
        case MidiEditorSkinLayout::kPkList: c = std::make_unique<controls::CDropListCtrl>(); break;
        }
        const bool list = pc.pc_Kind == MidiEditorSkinLayout::kPkList;
        c->Create(normal, lit, arrow, arrow, arrow, &pc.pc_At, list ? &pc.pc_Entry : nullptr);
        // This id is what OnGUIEvent sends to the frame as the command, and what PanelElement
        // searches for.
        c->id = int32_t(pc.pc_Id);
        if (list)
            static_cast<controls::CDropListCtrl*>(c.get())
                ->SetItems(int32_t(std::size(labels)), labels, m_Skin.sl_BgText, m_Skin.sl_BgText, m_Skin.sl_FgText, nullptr, 1);
        c->AddHandler(this);
        m_PanelControls.push_back(std::move(c));
    }
}

// Null when there is no skin panel or the skin lacks this control. The pointer holds until the
// next Layout, which destroys the controls, so it should not be kept.
controls::CDrumControl* CMidiEditControl::PanelElement(uint32_t id) const {
    for (const auto& c : m_PanelControls)
        if (uint32_t(c->id) == id) return c.get();
    return nullptr;
}

bool CMidiEditControl::PanelSwitchOn(uint32_t id) const {
    // dynamic_cast turns both a missing control and one of another kind into null, so either case
    // reads as off.
    const auto* s = dynamic_cast<const controls::CSwitchCtrl*>(PanelElement(id));
    return s && s->State();
}

void CMidiEditControl::SetPanelSwitch(uint32_t id, bool on) {
    if (auto* s = dynamic_cast<controls::CSwitchCtrl*>(PanelElement(id))) s->SetState(on);
}

int32_t CMidiEditControl::PanelListSelection(uint32_t id) const {
    const auto* l = dynamic_cast<const controls::CDropListCtrl*>(PanelElement(id));
    return l ? l->CurSel() : -1;
}

void CMidiEditControl::SetPanelListSelection(uint32_t id, int32_t row) {
    if (auto* l = dynamic_cast<controls::CDropListCtrl*>(PanelElement(id))) l->SetCurSel(row);
}

// A click, toggle or choice tells the frame as its plain control would; a look redraws.
void CMidiEditControl::OnGUIEvent(controls::CDrumControl* control, int changed) {
    // Zero means just the control's look changed, for which repainting its own rectangle is
    // enough; the frame hears nothing.
    if (!changed) {
        if (Handle()) {
            const RECT r = control->GetBoundingRect();
            InvalidateRect(&r, false);
        }
        return;
    }
    // The skin's scroll bar lives among the panel controls but belongs to the event list, so its
    // moves are handled here and not passed to the frame as a command.
    if (control == m_SkinScroller) {
        ScrollEventList(SB_THUMBTRACK, m_SkinScroller->Pos());
        return;
    }
    if (Handle()) Invalidate(false);
    const bool list = dynamic_cast<controls::CDropListCtrl*>(control) != nullptr;
    // The id goes into the low word and the notification into the high word, as a child control
    // would send it: a list with id 5105 sends 5105 with CBN_SELCHANGE, a button sends 0. The last
    // parameter is 0 because no child window stands behind these controls.
    if (HWND top = ui::GetParent(Handle()))
        ui::SendMessage(top, WM_COMMAND, MAKEWPARAM(uint32_t(control->id), list ? CBN_SELCHANGE : 0), 0);
}

// The panel takes the mouse before the keyboard, the grid and the strips; true when it did.
bool CMidiEditControl::PanelMouse(UINT message, WPARAM wParam, int32_t x, int32_t y) {
    // Offers a mouse message to the panel controls until one takes it. Bit 0x800 of m_Flags
    // records that the current press belongs to the panel, so that the moves and the release that
    // follow do not reach the grid by accident.
    if (m_PanelControls.empty()) return false;
    const uint32_t flags = (wParam & MK_LBUTTON) || message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK
                               ? controls::kGuiLeftButton
                               : 0;
    // Opened lists first: they lie over what is below the panel.
    std::vector<controls::CDrumControl*> order;
    // The controls are sorted into two groups, opened lists and then the rest, each in the order
    // they were built. Without this a button lying under an opened list could take the click meant
    // for one of its entries.
    for (const auto& c : m_PanelControls)
        if (auto* l = dynamic_cast<controls::CDropListCtrl*>(c.get()); l && l->IsOpen()) order.push_back(c.get());
    for (const auto& c : m_PanelControls)
        if (std::find(order.begin(), order.end(), c.get()) == order.end()) order.push_back(c.get());
    for (controls::CDrumControl* c : order) {
        int handled = 0;
        switch (message) {
        case WM_LBUTTONDOWN: handled = c->OnButtonDown(flags, x, y); break;
        case WM_LBUTTONDBLCLK: handled = c->OnDoubleClick(flags, x, y); break;
        case WM_LBUTTONUP: handled = c->OnButtonUp(flags, x, y); break;
        case WM_MOUSEMOVE: handled = c->OnMouseMove(flags, x, y); break;
        default: return false;
        }
        if (!handled) continue;
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
            // A field being typed in ends its entry as the plain controls made it.
            SetFocus();
            // Capture keeps the moves and the release coming when the pointer leaves the window
            // during the press.
            ui::SetCapture(Handle());
            m_Flags |= 0x800;
        } else if (message == WM_LBUTTONUP) {
            m_Flags &= ~0x800u;
            ui::ReleaseCapture();
        }
        return true;
    }
    // The release ends the panel's press even when no control wants it, for example after the
    // pointer slid off a button. Otherwise the capture and the flag would remain set.
    if (message == WM_LBUTTONUP && (m_Flags & 0x800)) {
        m_Flags &= ~0x800u;
        ui::ReleaseCapture();
        return true;
    }
    return message == WM_MOUSEMOVE && (m_Flags & 0x800);
}

// Length of one tick in microseconds: 60,000,000 divided by ticks per quarter times beats per
// minute. With 384 ticks and tempo 120, also the values used without a context, that is about
// 1302.08. The lower limits of 1 rule out a division by zero.
double CMidiEditControl::TickMicros() const {
    if (!m_Context) return 60e6 / (384 * 120.0);
    return 60e6 / (std::max(1, m_Context->mec_TicksPerQuarter) * std::max(1.0, m_Context->mec_Tempo));
}

// Shows another context or reloads the same one; null is allowed and empties the editor.
// FitToNotes runs just for a different context, so a reload of the same one leaves the vertical
// position alone.
void CMidiEditControl::LoadContext(MidiEditorContext* context) {
    const bool fresh = context != m_Context;
    m_Context = context;
    const double f = TickMicros();
    if (HasObject()) {
        // The meter holds the tick length rounded to whole microseconds, while the exact value is
        // passed to Load separately. The clamps keep both counts at 1 or more and inside their 16
        // bits.
        const MidiMeter meter{int32_t(f + 0.5), uint16_t(std::clamp(context->mec_TicksPerQuarter, 1, 65535)),
                              uint16_t(std::clamp(context->mec_BeatsPerBar, 1, 64))};
        // Tick at which the start of the source lies on the project's time line. An object at 2000
        // ms whose source is entered at 500 ms gives 1500 ms, which is 1152 ticks, or three
        // quarters, at 384 ticks and tempo 120.
        const int32_t offset = int32_t((context->mec_ObjectStart - context->mec_SourceOffset) * 1000.0 / f + 0.5);
        m_Buffer.Load(context->mec_Events, context->mec_EventBytes, &meter, f, offset, context->mec_Speed);
        m_Grid.SetContext(context);
        m_Zoom.SetZoomRange(m_Grid.GetScrollStart(), m_Grid.GetScrollEnd());
        const double startMs = context->mec_ObjectStart;
        auto ticks = [&](double ms) { return int32_t(ms * 1000.0 / f); };
        // Equal ends mean no range is selected, so the view takes four bars with the cursor 30
        // percent from the left. With 384 ticks and 4 beats that is 6144 ticks: a cursor at tick
        // 5000 gives a view from 3157 to 9301. Near the project's start the view begins at 0
        // instead.
        if (context->mec_RangeStart == context->mec_RangeEnd) {
            const int32_t cursor = ticks(context->mec_RangeStart + startMs);
            const int32_t length = 4 * meter.mm_TicksPerQuarter * meter.mm_BeatsPerBar;
            m_View.mv_Start = std::max(0, cursor - int32_t(0.3 * length));
            m_View.mv_End = m_View.mv_Start + length;
            // Clearing the stored tick gets SetEditorCursor past its test for an unchanged
            // position, which may still hold from the previous load.
            m_CursorTick = -1;
            SetEditorCursor(cursor);
        } else {
            // The range is given relative to the object, hence the object's start is added before
            // converting to project ticks. The end is forced at least one tick past the start so
            // that the view never has zero length.
            m_View.mv_Start = ticks(context->mec_RangeStart + startMs);
            m_View.mv_End = std::max(m_View.mv_Start + 1, ticks(context->mec_RangeEnd + startMs));
            m_CursorTick = -1;
            SetEditorCursor(m_View.mv_Start);
        }
        if (fresh) m_Grid.FitToNotes();
    } else {
        m_Buffer.Free();
        m_Grid.SetContext(nullptr);
    }
    if (m_List) {
        // 255 stands for no filter, so with no context the list shows every channel and track.
        m_List->SetChannelFilter(context ? context->mec_ChannelFilter : 255);
        m_List->SetTrackFilter(context ? context->mec_TrackFilter : 255);
        m_List->SetHideFiltered(midied::MidiEditorFlag(kMidiEdHideUnselected));
        m_List->SetHideControllers(midied::IsObjectMuteControllers(context));
        m_List->SetHideSysEx(midied::IsObjectMuteSysEx(context));
        m_List->SetFirstRow(0);
        m_List->SetContext(HasObject() ? context : nullptr);
    }
    // Forces RefreshAfterInput through its full update even if the new range happens to equal the
    // old one.
    m_ViewDirty = true;
    RefreshAfterInput();
    if (Handle()) Invalidate(false);
}

// Copies the editor's flags into the grid. Anything that changes a flag must set it first and then
// call this.
void CMidiEditControl::ApplyOptions() {
    m_Grid.SetEditorFlags(midied::MidiEditorFlags());
    m_Grid.SetHideFiltered(midied::MidiEditorFlag(kMidiEdHideUnselected));
    m_Grid.Data().SetSnapActive(midied::MidiEditorFlag(kMidiEdSnap));
    if (Handle()) Invalidate(false);
}

// The buffer's notice that events were edited. The source is grown to hold the last event before
// the snapshot is pushed, so the snapshot describes the source at its new length.
void CMidiEditControl::EventsChanged(int32_t, int32_t) {
    midied::GrowSourceToLastEvent(m_Context);
    midied::PushEditorSnapshot(m_Context);
    NotifyEntry();
}

void CMidiEditControl::SelectionChanged(int32_t, int32_t) {
    if (Handle()) InvalidateRect(&m_Edit, false);
    NotifyEntry();
}

// Values of the current event for the entry fields; the defaults are returned when there is no
// object or the index no longer lies in the buffer. A length is given only if the current event is
// the on or off event of the note found.
CMidiEditControl::EntryValues CMidiEditControl::CurrentEntry() const {
    EntryValues v;
    const int32_t i = m_Buffer.GetCurrentEvent();
    if (!HasObject() || i < 0 || i >= m_Buffer.Count()) return v;
    v.event = i;
    v.tick = m_Buffer.GetTime(i);
    v.status = m_Buffer.GetStatus(i);
    v.data1 = m_Buffer.GetData1(i);
    v.data2 = m_Buffer.GetData2(i);
    const MidiNote* n = const_cast<CDrumGUI&>(m_Grid).Data().FindCurrentNote();
    if (n && (n->mn_On == i || n->mn_Off == i)) v.length = n->mn_End - n->mn_Start;
    return v;
}

void CMidiEditControl::NotifyEntry() {
    // During ApplyEntryFields the fields are the source of the change, and reporting back then
    // would overwrite them with half-applied values.
    if (!m_EntryListener || m_Applying) return;
    const EntryValues now = CurrentEntry();
    if (now == m_Shown) return;
    // Stored before the listener is called, so a nested call from inside the listener finds
    // nothing new and returns. Comparing with the last values also makes it cheap to call this
    // after every input.
    m_Shown = now;
    m_EntryListener();
}

void CMidiEditControl::ApplyEntryFields(int32_t tick, int32_t length, int32_t channel, int32_t data1, int32_t data2,
                                        int32_t kindRow) {
    // Writes the fields' values into the current event. m_Applying shuts out both a second entry
    // from a field change and the NotifyEntry calls caused by the buffer's notices. A negative
    // kindRow means that there is no kind field.
    if (m_Applying || !HasObject()) return;
    const int32_t i = m_Buffer.GetCurrentEvent();
    if (i < 0 || i >= m_Buffer.Count()) return;
    m_Applying = true;
    tick = std::max(0, tick);
    length = length > 0 ? length : 1;
    const uint8_t ch = uint8_t(std::clamp(channel, 0, 15));
    const uint8_t d1 = uint8_t(std::clamp(data1, 0, 127)), d2 = uint8_t(std::clamp(data2, 0, 127));
    CEditorData& data = m_Grid.Data();
    MidiNote* n = data.FindCurrentNote();
    const uint8_t kindStatus = kindRow >= 0 && kindRow < kMidiEventKinds ? EventNameToStatus(kMidiEventNames[kindRow], ch) : 0;
    const bool noteKind = kindRow < 0 || (kindStatus >= 0x80 && kindStatus < 0xA0);
    // A note with both events is written as a pair, so its start, end and pitch stay consistent.
    // An unpaired note or another kind of event falls through to the single-event write below.
    if (noteKind && n && (n->mn_On == i || n->mn_Off == i) && n->mn_Off >= 0) {
        // The value goes to the velocity of whichever of the note's two events is current.
        const bool onCurrent = n->mn_On == i;
        data.WriteNoteEvents(n, tick, tick + length, d1, ch, onCurrent ? d2 : n->mn_OnVelocity,
                             onCurrent ? n->mn_OffVelocity : d2, n->mn_Track);
    } else {
        // Without the event list's kind field an event keeps its kind; channel messages take the channel.
        uint8_t status = m_Buffer.GetStatus(i);
        // For a channel message the low four bits are the channel: 0x93 with channel 5 becomes
        // 0x95. From 0xF0 upwards those bits are part of the message type, so such a status is
        // left alone.
        if (kindRow >= 0) status = kindStatus;
        else if (status < 0xF0) status = uint8_t((status & 0xF0) | ch);
        m_Buffer.UpdateCurrentEvent(tick, status, d1, d2);
    }
    // Cleared before the refresh, so that NotifyEntry inside it can report the values as they were
    // finally stored, after clamping.
    m_Applying = false;
    RefreshAfterInput();
}

void CMidiEditControl::NotesChanged() {
    UpdateZoomRange();
    RefreshAfterInput();
}

// The bar's range follows the notes; the view keeps its place within the new range.
void CMidiEditControl::UpdateZoomRange() {
    // The range is remembered because SetZoomRange may alter the view. Reading the target back
    // then lets the bar limit the old view to the new range, and a view that had to move is marked
    // dirty for the following refresh.
    const int32_t start = m_View.mv_Start, end = m_View.mv_End;
    m_Zoom.SetZoomRange(m_Grid.GetScrollStart(), m_Grid.GetScrollEnd());
    m_View.mv_Start = start, m_View.mv_End = end;
    m_Zoom.ReadZoomTarget();
    if (start != m_View.mv_Start || end != m_View.mv_End) m_ViewDirty = true;
}

// False reports just a new look of the bar itself, such as a highlight; true means it has already
// moved the shared view, and the other parts must follow.
void CMidiEditControl::ZoomChanged(bool changed) {
    if (Handle()) InvalidateRect(&m_ZoomBar, false);
    if (!changed) return;
    m_ViewDirty = true;
    RefreshAfterInput();
}

void CMidiEditControl::ZoomCursor(bool resize) {
    ui::SetCursor(ui::LoadCursor(nullptr, resize ? ui::IDC_SIZEWE : ui::IDC_ARROW));
}

void CMidiEditControl::ZoomPointer(int32_t x, int32_t y) { MovePointer(x, y); }

void CMidiEditControl::InvalidateGrid(const GridRect& r) {
    if (!Handle()) return;
    const RECT rc{r.l, r.t, r.r, r.b};
    InvalidateRect(&rc, false);
}

// The numbers are resource ids used by the grid; an id not listed here, such as the 0 passed by
// MouseMove, gives the arrow.
void CMidiEditControl::ShowCursor(int32_t resourceId) {
    int id = ui::IDC_ARROW;
    switch (resourceId) {
    case 456: id = ui::IDC_SIZEALL; break;     // scroll
    case 204: id = ui::IDC_CROSS; break;       // draw
    case 208: id = ui::IDC_SIZEALL; break;     // free move
    case 550: id = ui::IDC_SIZENS; break;      // pitch
    case 207: id = ui::IDC_SIZEWE; break;      // time
    case 206: id = ui::IDC_SIZEWE; break;      // resize
    default: break;
    }
    ui::SetCursor(ui::LoadCursor(nullptr, id));
}

// Positions in this class are relative to the client area, but SetCursorPos expects screen
// coordinates.
void CMidiEditControl::MovePointer(int32_t x, int32_t y) {
    POINT p{x, y};
    ui::ClientToScreen(Handle(), &p);
    ui::SetCursorPos(p.x, p.y);
}

void CMidiEditControl::TakeFocus() { SetFocus(); }
bool CMidiEditControl::AltDown() { return ui::GetKeyState(VK_MENU) < 0; }

void CMidiEditControl::PlayPreview(uint32_t message, uint16_t) { midied::PlayEditorEvent(m_Context, message); }

// Plays a channel message and shows it on the keyboard; both live input and the computer keyboard
// come through here. The status is in the low byte and the data bytes follow: 0x643C90 is a
// note-on for note 60 with velocity 100 on the first channel. System messages are dropped.
void CMidiEditControl::OnMidiMessage(uint32_t message, uint32_t) {
    const uint8_t status = uint8_t(message);
    if (status >= 0xF0) return;
    const uint8_t kind = status & 0xF0;
    if (kind == 0x90 || kind == 0x80) {
        const int32_t note = int32_t((message >> 8) & 0x7F);
        // By the MIDI convention a note-on with velocity 0 is a release, so it must not leave the
        // key lit.
        const bool down = kind == 0x90 && ((message >> 16) & 0x7F) > 0;
        if (m_KeyDown[note] != down) {
            m_KeyDown[note] = down;
            if (Handle()) InvalidateRect(&m_Keys, false);
        }
    }
    midied::PlayEditorEvent(m_Context, message);
}

// The position counts from the object's start, while the cursor is kept in project ticks, hence
// the added start.
void CMidiEditControl::OnEditorPlayPosition(double ms) {
    if (!HasObject()) return;
    SetEditorCursor(int32_t((ms + m_Context->mec_ObjectStart) * 1000.0 / TickMicros()));
    // A playback that ended by itself: the editor's range goes back as at a stop.
    if (m_Playing && !midied::ProgramPlaybackRunning()) StopEditorTransport(false);
}

void CMidiEditControl::PlayAllFromCursor() { PlayFromCursor(false); }
void CMidiEditControl::PlaySoloFromCursor() { PlayFromCursor(true); }

// Starts playback at the cursor. One already running is stopped first without moving the cursor,
// so the new one starts from where the old one had got to.
void CMidiEditControl::PlayFromCursor(bool solo) {
    if (!HasObject()) return;
    if (m_Playing) StopEditorTransport(false);
    const double f = TickMicros();
    m_PlayFrom = m_CursorTick;
    m_Solo = solo;
    // The cursor's time relative to the object, cut to whole milliseconds; it is negative when the
    // cursor stands before the object.
    const int32_t fromMs = int32_t(std::trunc(std::trunc(m_CursorTick * f * 0.001) - m_Context->mec_ObjectStart));
    midied::StartEditorPlayback(m_Context, fromMs, -2, solo);
    // Taken from the real playback state, so a start that failed leaves the editor stopped and
    // sets no timer.
    m_Playing = midied::ProgramPlaybackRunning();
    if (m_Playing) ui::SetTimer(Handle(), kPlayWatchTimer, 100);
    if (m_PanelListener) m_PanelListener();
}

void CMidiEditControl::StopEditorTransport(bool returnToStart) {
    const bool was = m_Playing;
    // Cleared before playback is stopped, so a position report arriving during the stop cannot
    // call this method again through OnEditorPlayPosition. The old value is kept for the return to
    // the start.
    m_Playing = false;
    if (Handle()) ui::KillTimer(Handle(), kPlayWatchTimer);
    midied::StopEditorPlayback(m_Context);
    if (returnToStart && was) SetEditorCursor(m_PlayFrom);
    if (m_PanelListener && Handle()) m_PanelListener();
}

// Moves the cursor to a project tick and, in scroll mode, the view along with it. When the new
// pixel equals the old one there is nothing to redraw, but -1 means out of view and must go on,
// because then the view may have to scroll.
void CMidiEditControl::SetEditorCursor(int32_t tick) {
    if (tick == m_CursorTick) return;
    m_CursorTick = tick;
    const int32_t x = m_Grid.TimeToX(tick);
    if (x == m_CursorX && x != -1) return;
    const int32_t length = m_View.mv_End - m_View.mv_Start;
    if (midied::MidiEditorFlag(kMidiEdScrollMode) && length > 0) {
        if (midied::MidiEditorFlag(kMidiEdSoftScroll) && m_CursorX >= m_Edit.left && m_CursorX < m_Edit.right) {
            // Moves the view an eighth of the way towards having the cursor 30 percent from the
            // left, so it glides over successive calls. With a view of 1000 ticks starting at 0
            // and the cursor at 700, the start moves by (700 - 300) / 8 = 50.
            m_View.mv_Start += (tick - int32_t(std::lround(0.3 * length)) - m_View.mv_Start) / 8;
        } else if (tick < m_View.mv_Start) {
            // Pages by one view length per call, so a cursor further away is reached over several
            // calls.
            m_View.mv_Start -= length;
        } else if (tick > m_View.mv_End) {
            m_View.mv_Start += length;
        }
        m_View.mv_End = m_View.mv_Start + length;
        m_ViewDirty = true;
        RefreshAfterInput();
        return;
    }
    if (x != -1 && Handle()) {
        const int32_t half = (m_CursorStrip.bottom - m_CursorStrip.top) / 2;
        // One rectangle covers the cursor's old and new places, widened by half the strip's height
        // because the marker is broader than the line. An old position of -1 is left out, or the
        // area would stretch to the window's left edge.
        const int32_t l = std::min(x, m_CursorX < 0 ? x : m_CursorX) - half - 1;
        const int32_t r = std::max(x, m_CursorX) + half + 2;
        const RECT rc{l, m_CursorStrip.top, r, m_Edit.bottom};
        InvalidateRect(&rc, false);
    }
    m_CursorX = x;
}

// The common last step after input: it limits the view, repaints what moved, and updates the list,
// the detect lights, the cursor's pixel and the entry fields. Code that changes m_View must set
// m_ViewDirty and get here, or parts of the window would show different ranges.
void CMidiEditControl::RefreshAfterInput() {
    // Whatever moved the view, the bar shows it, kept within the scrollable range.
    const int32_t start = m_View.mv_Start, end = m_View.mv_End;
    m_Zoom.ReadZoomTarget();
    if (start != m_View.mv_Start || end != m_View.mv_End) m_ViewDirty = true;
    if (m_ViewDirty || m_View.mv_Changed) {
        if (Handle()) {
            InvalidateRect(&m_Ruler, false);
            InvalidateRect(&m_CursorStrip, false);
            InvalidateRect(&m_Edit, false);
        }
        // While the event list leads, bringing the list to the view would undo the row the user
        // has just scrolled to.
        if (!m_ListLeads) SyncEventListToView();
        // The detect lights tell of notes outside the visible keys within the visible time. The
        // keyboard is repainted for them only when one of the two changes.
        const bool above = HasObject() && m_Grid.HasNotesAbove(m_View.mv_Start, m_View.mv_End);
        const bool below = HasObject() && m_Grid.HasNotesBelow(m_View.mv_Start, m_View.mv_End);
        if ((above != m_DetectAbove || below != m_DetectBelow) && Handle()) InvalidateRect(&m_Keys, false);
        m_DetectAbove = above, m_DetectBelow = below;
        m_ViewDirty = false;
        m_View.mv_Changed = false;
    }
    // The tick stays the same while the view moves under it, so its pixel has to be worked out
    // again.
    const int32_t x = m_Grid.TimeToX(m_CursorTick);
    if (x != m_CursorX) {
        m_CursorX = x;
        if (Handle()) {
            InvalidateRect(&m_CursorStrip, false);
            InvalidateRect(&m_Edit, false);
        }
    }
    NotifyEntry();
}

// Doubles or halves the visible length; the caller refreshes. Zooming out keeps the middle: 1000
// to 1400 becomes 800 to 1600. The length is taken as at least 2, so halving it leaves one tick or
// more.
void CMidiEditControl::ZoomEditorView(bool out) {
    const int32_t length = std::max(2, m_View.mv_End - m_View.mv_Start);
    if (out) {
        m_View.mv_Start -= length / 2;
        m_View.mv_End = m_View.mv_Start + 2 * length;
    } else if (m_CursorTick < m_View.mv_Start || m_CursorTick >= m_View.mv_End) {
        // With the cursor out of view the middle is kept here too: 1000 to 1400 becomes 1100 to
        // 1300.
        m_View.mv_Start += length / 4;
        m_View.mv_End = m_View.mv_Start + length / 2;
    } else {
        const int32_t width = std::max<int32_t>(1, m_Edit.right - m_Edit.left);
        // Keeps the cursor on its pixel. In a view from 1000 to 1400 with the cursor at 1100, a
        // quarter of the way across, the start becomes 1100 - 200 * 0.25 = 1050 and the end 1250,
        // where 1100 is again a quarter across.
        m_View.mv_Start = int32_t(m_CursorTick - double(length) * 0.5 / width * (m_CursorX - m_Edit.left));
        m_View.mv_End = m_View.mv_Start + length / 2;
    }
    m_ViewDirty = true;
}

// Leaves the refresh to its caller: the shortcut does it at once, while a click on a shift switch
// gets it from MouseUp.
void CMidiEditControl::ScrollEditorOctave(bool down) {
    if (down) m_Grid.OctaveDown();
    else m_Grid.OctaveUp();
    if (Handle()) InvalidateRect(&m_Keys, false);
    m_ViewDirty = true;
}

void CMidiEditControl::ScrollEditorPage(bool right) {
    // The bar is read from the view first, so that paging starts from what is visible now and not
    // from an older range.
    m_Zoom.ReadZoomTarget();
    m_Zoom.PageZoom(right ? ZoomControl::kPageForward : ZoomControl::kPageBack);
}

// The dialog edits m_Quant by address and must not outlive this window. When it closes by itself,
// kMsgQuantClosed drops the object, and a dialog that could not be created is dropped at once.
void CMidiEditControl::ToggleQuantizeOptions() {
    if (m_QuantDlg && m_QuantDlg->Handle()) {
        m_QuantDlg->Destroy();
        m_QuantDlg.reset();
        return;
    }
    m_QuantDlg = std::make_unique<CQuantOptionsDlg>(&m_Quant, Handle());
    if (!m_QuantDlg->Create()) m_QuantDlg.reset();
}

uint32_t CMidiEditControl::GridKeys(WPARAM wParam) const {
    uint32_t k = 0;
    if (wParam & MK_SHIFT) k |= kGridShift;
    if (wParam & MK_CONTROL) k |= kGridCtrl;
    // Mouse messages carry Shift and Ctrl in wParam but not Alt, so Alt is asked for separately.
    if (ui::GetKeyState(VK_MENU) < 0) k |= kGridAlt;
    return k;
}

// Converts a pixel of the strip to a tick in proportion: for a view from 1000 to 1400 over 800
// pixels, 200 pixels from the left is tick 1100. The cursor moves at once, and the play position
// follows in milliseconds from the object's start.
void CMidiEditControl::CursorStripAt(int32_t x) {
    const int32_t width = std::max<int32_t>(1, m_Edit.right - m_Edit.left);
    const int32_t tick = int32_t(double(m_View.mv_End - m_View.mv_Start) / width * (x - m_CursorStrip.left) + m_View.mv_Start);
    SetEditorCursor(tick);
    const double micros = double(m_Buffer.GetMeter().mm_TickMicros);
    midied::SetPlayCursorFromEditor(m_Context, int32_t(std::round(tick * micros * 0.001) - m_Context->mec_ObjectStart), true);
}

// Decides which part of the window owns the press and records it in m_Flags: 0x4 the cursor
// marker, 0x80 the grid, 0x100 the zoom bar, 0x200 the event list, 0x400 the keyboard. MouseMove
// and MouseUp follow these bits, so a drag stays with its owner even outside that area.
void CMidiEditControl::MouseDown(uint32_t keys, int32_t x, int32_t y, bool right, bool twice) {
    SetFocus();
    ui::SetCapture(Handle());
    if (!HasObject()) return;
    if (!right && m_List && m_List->OnButtonDown(x, y)) {
        m_Flags |= 0x200;
        return;
    }
    if (!right && m_Skin.sl_Loaded) {
        if (Inside(m_Skin.sl_ShiftHigh, x, y) || Inside(m_Skin.sl_ShiftLow, x, y)) {
            ScrollEditorOctave(Inside(m_Skin.sl_ShiftLow, x, y));
            return;
        }
        // A detect switch toggles its own light, nothing else.
        if (Inside(m_Skin.sl_DetectAbove, x, y) || Inside(m_Skin.sl_DetectBelow, x, y)) {
            // The light holds until RefreshAfterInput works it out from the notes again, which
            // happens at the next change of the view.
            bool& lit = Inside(m_Skin.sl_DetectAbove, x, y) ? m_DetectAbove : m_DetectBelow;
            lit = !lit;
            Invalidate(false);
            return;
        }
    }
    if (!right && Inside(m_Keys, x, y)) {
        m_Flags |= 0x400;
        KeyStripAt(x, y, true);
        return;
    }
    if (!right && Inside(m_ZoomBar, x, y)) {
        if (twice ? m_Zoom.OnDoubleClick(x, y) : m_Zoom.OnButtonDown(x, y)) m_Flags |= 0x100;
        return;
    }
    if (right) {
        m_Grid.OnMouseDown(keys | kGridRight, x, y);
        RefreshAfterInput();
        return;
    }
    if (Inside(m_CursorStrip, x, y)) {
        // A drag begins only when the press lands on the marker; a click elsewhere just puts the
        // cursor there. The test has to come before CursorStripAt, which moves m_CursorX to the
        // click and would make it true each time.
        if (std::abs(x - m_CursorX) < (m_CursorStrip.bottom - m_CursorStrip.top) / 2) m_Flags |= 0x4;
        CursorStripAt(x);
        return;
    }
    // The grid says whether it took the press; without the flag the moves that follow are treated
    // as plain hovering.
    if (m_Grid.OnMouseDown(keys, x, y)) m_Flags |= 0x80;
    RefreshAfterInput();
}

// Serves a running drag first. With no drag, the list, the zoom bar and the grid are asked in
// turn, and the arrow is shown when none of them claims the pointer.
void CMidiEditControl::MouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (!HasObject()) return;
    if (m_Flags & 0x80) {
        m_Grid.OnMouseMove(keys, x, y);
        RefreshAfterInput();
        return;
    }
    if (m_Flags & 0x4) {
        CursorStripAt(x);
        return;
    }
    if (m_Flags & 0x100) {
        m_Zoom.OnMove(x, y);
        return;
    }
    if (m_Flags & 0x200) {
        m_List->OnMove(x, y);
        return;
    }
    if (m_Flags & 0x400) {
        // Sliding over the keys with the button held lets the last go and plays the next.
        const int32_t note = StripNoteAt(x, y);
        if (note != m_StripNote) {
            KeyStripAt(x, y, false);
            KeyStripAt(x, y, true);
        }
        return;
    }
    if (m_List && m_List->OnMove(x, y)) return;
    if (m_Zoom.OnMove(x, y)) return;
    if (!m_Grid.OnMouseMove(keys, x, y)) ShowCursor(0);
}

void CMidiEditControl::MouseUp(uint32_t keys, int32_t x, int32_t y, bool right) {
    if (HasObject() && (right || (m_Flags & 0x80))) m_Grid.OnMouseUp(right ? keys | kGridRight : keys, x, y);
    if (!right && (m_Flags & 0x100)) m_Zoom.OnButtonUp(x, y);
    if (!right && (m_Flags & 0x200)) m_List->OnButtonUp();
    if (!right && (m_Flags & 0x400)) KeyStripAt(x, y, false);
    // Clears the five owner bits set by MouseDown and leaves 0x800, which PanelMouse manages
    // itself.
    m_Flags &= ~0x784u;
    ui::ReleaseCapture();
    RefreshAfterInput();
}

// Returns true when the key is used up, so that it does not also play a note. That includes a
// known shortcut pressed without an object: it is swallowed and does nothing.
bool CMidiEditControl::FindShortcut(UINT key) {
    uint32_t mask = 0;
    if (ui::GetKeyState(VK_CONTROL) < 0) mask |= kKeyCtrl;
    if (ui::GetKeyState(VK_SHIFT) < 0) mask |= kKeyShift;
    if (ui::GetKeyState(VK_MENU) < 0) mask |= kKeyAlt;
    for (const EditorShortcut& k : kShortcuts) {
        if (k.key != key || k.mask != mask) continue;
        // Every key but the view's needs the object.
        if (!HasObject() && key != VK_PRIOR && key != VK_NEXT) return true;
        k.action(this);
        return true;
    }
    return false;
}

// Plays a computer key as a note, with the scan code taken from bits 16 to 23 of the key data.
// False means the key has no note.
bool CMidiEditControl::KeyNote(LPARAM keyData, bool down) {
    const int32_t value = ScanCodeNote(uint32_t(keyData >> 16) & 0xFF);
    if (value < 0) return false;
    // Moves the layout so that its value 48 falls on the C of the lowest visible octave. With a
    // lowest note of 36, value 60 becomes 60 + 36 - 48 = 48; a lowest note of 41 gives the same,
    // as the division drops the remainder.
    const uint32_t note = uint32_t(value + 12 * (m_Grid.LowestNote() / 12) - 48) & 0xFF;
    const uint32_t now = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch()).count());
    OnMidiMessage((down ? 0x90u : 0x80u) | note << 8 | 0x40u << 16, now);
    return true;
}

void CMidiEditControl::PaintRuler(ui::DC* dc) {
    FillColor(dc, m_Ruler, 0x202020);
    if (!HasObject()) return;
    const MidiMeter& meter = m_Buffer.GetMeter();
    const int32_t bar = std::max(1, meter.mm_TicksPerQuarter * meter.mm_BeatsPerBar);
    const double tpp = double(std::max(1, m_View.mv_End - m_View.mv_Start)) / std::max<int32_t>(1, m_Ruler.right - m_Ruler.left);
    int32_t step = meter.mm_TicksPerQuarter;
    // Labels need about 60 pixels each, so the step grows from a quarter to a bar and then
    // doubles. With 384 ticks, 4 beats and 6144 ticks over 800 pixels, a quarter is 50 pixels and
    // too narrow; a bar is 200 and is used.
    if (step / tpp < 60) step = bar;
    while (step / tpp < 60) step *= 2;
    step = std::max(1, step);
    ui::SelectObject(dc, m_Font);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, Ref(m_Colors.textClr));
    ui::IntersectClipRect(dc, m_Ruler.left, m_Ruler.top, m_Ruler.right, m_Ruler.bottom);
    // Begins at the first multiple of the step at or after the view's start: start 1000 with step
    // 384 gives 1152. The 64-bit counter cannot overflow when the view ends near the top of the
    // 32-bit range.
    for (int64_t t = (int64_t(std::max(0, m_View.mv_Start)) + step - 1) / step * step; t <= m_View.mv_End; t += step) {
        const int32_t x = m_Grid.TimeToX(int32_t(t));
        if (x < 0) continue;
        char text[32];
        // Bar and beat both count from 1: tick 1920 with 384 ticks and 4 beats is one bar and one
        // quarter in, so it reads "002:2:000".
        std::snprintf(text, sizeof text, "%03d:%d:000", int32_t(t / bar + 1),
                      int32_t((t % bar) / std::max<int32_t>(1, meter.mm_TicksPerQuarter) + 1));
        ui::TextOut(dc, x + 2, m_Ruler.top + 1, text, -1);
        FillColor(dc, RECT{x, m_Ruler.bottom - 4, x + 1, m_Ruler.bottom}, m_Colors.textClr);
    }
    // The same device context goes on to paint the other parts, so the ruler's clip must be lifted
    // again.
    ui::SelectClipRgn(dc, nullptr);
}

void CMidiEditControl::PaintCursorStrip(ui::DC* dc) {
    FillColor(dc, m_CursorStrip, m_Colors.pcFrameClr);
    if (!HasObject() || m_CursorX < 0) return;
    const int32_t h = m_CursorStrip.bottom - m_CursorStrip.top;
    const int32_t half = std::max(1, (h - 2) / 2);
    // Draws the marker as a triangle pointing down, each row losing a pixel on both sides. In a
    // strip 12 pixels high there are 5 rows, 11 pixels wide at the top and 3 at the bottom.
    for (int32_t row = 0; row < half; ++row)
        FillColor(dc, RECT{std::max<int32_t>(m_CursorStrip.left, m_CursorX - half + row), m_CursorStrip.top + 1 + row,
                           std::min<int32_t>(m_CursorStrip.right, m_CursorX + half - row + 1), m_CursorStrip.top + 2 + row},
                  m_Colors.pcClr);
}

void CMidiEditControl::PaintKeys(ui::DC* dc) {
    const int32_t rows = m_Octaves * 12 + 1;
    // The detect markers: a lit corner at the top or bottom of the keyboard.
    auto marker = [&](bool top) {
        const int32_t w = (m_Keys.right - m_Keys.left) / 4;
        for (int32_t r = 0; r < 5; ++r) {
            const int32_t y = top ? m_Keys.top + r : m_Keys.bottom - 1 - r;
            FillColor(dc, RECT{m_Keys.right - w + r, y, m_Keys.right, y + 1}, m_Colors.pcTaktClr);
        }
    };
    if (m_Skin.sl_Loaded && m_SkinImages.Normal()) {
        PaintSkinKeys(dc);
        return;
    }
    for (int32_t i = 0; i < rows; ++i) {
        // Row 0 is the top of the keyboard. Adding 12 before the second remainder keeps the pitch
        // class between 0 and 11 even for a negative note.
        const int32_t note = m_Grid.RowToNote(i), pc = ((note % 12) + 12) % 12;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        GridColor c = black ? 0x101010 : 0xF0F0F0;
        // The top rows can lie above the last MIDI note and are greyed. Testing this first also
        // keeps m_KeyDown from being read past note 127.
        if (note > 127) c = 0x606060;
        else if (m_KeyDown[note]) c = 0x3080FF;
        FillColor(dc, RECT{m_Keys.left, m_RowTops[i], m_Keys.right, m_RowTops[i + 1]}, c);
        FillColor(dc, RECT{m_Keys.left, m_RowTops[i], m_Keys.right, m_RowTops[i] + 1}, 0x808080);
        if (pc == 0 && note <= 127) {
            char text[16];
            std::snprintf(text, sizeof text, "C%d", note / 12 - 1);
            ui::SelectObject(dc, m_Font);
            ui::SetBkMode(dc, TRANSPARENT);
            ui::SetTextColor(dc, RGB(0, 0, 0));
            ui::TextOut(dc, m_Keys.left + 2, m_RowTops[i] - 3, text, -1);
        }
    }
    if (m_DetectAbove) marker(true);
    if (m_DetectBelow) marker(false);
}

// The keys as the skin draws them (a held key in its lit look), the white keys' names, and the
// detect and shift switches.
void CMidiEditControl::PaintSkinKeys(ui::DC* dc) {
    // Source and target use the same coordinates because both skin images are pictures of the
    // whole window, one normal and one lit.
    const auto copy = [&](const RECT& r, bool lit) {
        ui::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, lit ? m_SkinImages.Lit() : m_SkinImages.Normal(),
                   r.left, r.top, SRCCOPY);
    };
    const int32_t n = int32_t(m_Skin.sl_Keys.size());
    const int32_t lowest = m_Grid.LowestNote();
    for (int32_t slot = 0; slot < n; ++slot) {
        // Key rectangles run upwards from the lowest note, unlike m_RowTops, which runs from the
        // top down.
        const int32_t note = lowest + slot;
        const RECT& r = m_Skin.sl_Keys[size_t(slot)];
        copy(r, note >= 0 && note < 128 && m_KeyDown[note]);
        if (note > 127) FillColor(dc, r, 0x606060);
    }
    // The white keys' label areas over the rows beside them, each with its name (a held key's
    // one pixel higher in its lit look); a skin without them names the octave's C in its row.
    bool areas = false;
    for (int32_t slot = 0; slot < n; ++slot) {
        // Read with the same slot as the keys, so the skin must supply a label rectangle for each
        // key; an empty one means the key has no label area.
        const RECT& a = m_Skin.sl_KeyLabels[size_t(slot)];
        if (a.right <= a.left) continue;
        areas = true;
        const int32_t note = lowest + slot;
        const bool held = note >= 0 && note < 128 && m_KeyDown[note];
        copy(a, held);
        char text[16];
        if (!KeyLabel(note, text, sizeof text)) continue;
        // Saving and restoring the device context confines the clip to this one label.
        const int32_t level = ui::SaveDC(dc);
        ui::IntersectClipRect(dc, a.left, a.top, a.right, a.bottom);
        const RECT box{a.left, a.top - (held ? 1 : 0), a.right, a.bottom - (held ? 1 : 0)};
        controls::DrawSkinText(dc, box, (a.left + a.right) / 2, text, Ref(m_Colors.keybTextClr), m_Font, TA_CENTER);
        ui::RestoreDC(dc, level);
    }
    ui::SelectObject(dc, m_Font);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, Ref(m_Colors.keybTextClr));
    // Skipped as soon as one label area was found above, so names are not drawn twice.
    for (int32_t slot = 0; slot < n && !areas; ++slot) {
        const int32_t note = lowest + slot;
        char text[16];
        if (!KeyLabel(note, text, sizeof text)) continue;
        // Rows too low for a name show it on the octave's C only.
        const RECT& r = m_Skin.sl_Keys[size_t(slot)];
        if (r.bottom - r.top < 12 && note % 12 != 0) continue;
        ui::TextOut(dc, r.left + 2, r.top - 3, text, -1);
    }
    copy(m_Skin.sl_DetectAbove, m_DetectAbove);
    copy(m_Skin.sl_DetectBelow, m_DetectBelow);
    copy(m_Skin.sl_ShiftHigh, false);
    copy(m_Skin.sl_ShiftLow, false);
}

// Draws everything into an off-screen image and copies it over in one go, which avoids flicker.
// Later parts cover earlier ones, so the order of the calls decides what lies on top. Each path
// after BeginPaint must reach EndPaint, or the area stays invalid and WM_PAINT keeps coming.
void CMidiEditControl::Paint() {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return;
    const RECT client = GetClientRect();
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    if (m_Ready && w > 0 && h > 0) {
        // The image is remade only when the size changed, not at each paint.
        if (!m_Back || w != m_BackW || h != m_BackH) {
            m_BackImage.Create(dc, w, h);
            m_Back = m_BackImage.Dc();
            m_BackW = w, m_BackH = h;
        }
        if (!m_Back) {
            ui::EndPaint(Handle(), &ps);
            return;
        }
        // Copying the skin's picture also wipes the previous frame; without a skin a plain fill
        // does so.
        if (m_SkinImages.Normal()) ui::BitBlt(m_Back, 0, 0, w, h, m_SkinImages.Normal(), 0, 0, SRCCOPY);
        else FillColor(m_Back, client, 0x282828);
        PaintRuler(m_Back);
        PaintCursorStrip(m_Back);
        if (HasObject()) {
            DcSurface surface(m_Back);
            m_Grid.Paint(&surface, {m_Edit.left, m_Edit.top, m_Edit.right, m_Edit.bottom});
            const controls::CGUIBitmap& thumb = m_SkinImages.ZoomThumb();
            if (thumb.Empty()) {
                m_Zoom.Paint(&surface);
            } else {
                // The skin's stretched bar lies in the background; its thumb stretches to the view.
                const RECT& z = m_ZoomBar;
                ui::StretchBlt(m_Back, m_Zoom.ThumbPos(), z.top + 1, m_Zoom.ThumbLength(), z.bottom - z.top - 2, thumb.Dc(), 0, 0,
                               thumb.Width(), thumb.Height(), SRCCOPY);
            }
            // Drawn after the grid so the line lies over the notes, and only inside the edit area,
            // since m_CursorX is -1 when the cursor is out of view.
            if (m_CursorX >= m_Edit.left && m_CursorX < m_Edit.right)
                FillColor(m_Back, RECT{m_CursorX, m_Edit.top, m_CursorX + 1, m_Edit.bottom}, m_Colors.pcClr);
        }
        PaintKeys(m_Back);
        if (m_List) {
            FillColor(m_Back, m_List->Rect(), 0x181818);
            m_List->Paint(m_Back, m_Font);
        }
        // The panel's controls over everything; an opened list lies over the strips below.
        const RECT all{0, 0, w, h};
        for (const auto& c : m_PanelControls) c->Draw(&m_BackImage, all);
        ui::BitBlt(dc, 0, 0, w, h, m_Back, 0, 0, SRCCOPY);
    }
    ui::EndPaint(Handle(), &ps);
}

LRESULT CMidiEditControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The macros keep the sign. During a captured drag the pointer can be left of or above the
    // window, and reading the words as unsigned would turn -5 into 65531.
    const int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
        if (!PanelMouse(message, wParam, x, y)) MouseDown(GridKeys(wParam), x, y, false);
        return 0;
    case WM_LBUTTONDBLCLK:
        // Windows sends this message in place of the second button-down, so it has to start a
        // press as well.
        if (!PanelMouse(message, wParam, x, y)) MouseDown(GridKeys(wParam), x, y, false, true);
        return 0;
    case WM_MOUSEMOVE:
        if (!PanelMouse(message, wParam, x, y)) MouseMove(GridKeys(wParam), x, y);
        return 0;
    case WM_LBUTTONUP:
        if (!PanelMouse(message, wParam, x, y)) MouseUp(GridKeys(wParam), x, y, false);
        return 0;
    case WM_RBUTTONDOWN: MouseDown(GridKeys(wParam), x, y, true); return 0;
    case WM_RBUTTONUP: MouseUp(GridKeys(wParam), x, y, true); return 0;
    case WM_MOUSEWHEEL:
        // The frame scrolls and zooms with the wheel.
        if (HWND top = ui::GetParent(Handle())) return ui::SendMessage(top, message, wParam, lParam);
        return 0;
    case WM_GETDLGCODE: return Default() | 4;  // every key, inside a dialog too
    case WM_SETFOCUS:
        if (m_FocusListener) m_FocusListener();
        return ui::Window::WindowProc(message, wParam, lParam);
    case WM_SIZE:
        // A width of 0, as when minimised, is skipped to keep the last usable layout.
        if (m_Ready && LOWORD(lParam) > 0) {
            Layout(LOWORD(lParam), HIWORD(lParam));
            Invalidate(false);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // Bit 30 says the key was already down. Dropping these repeats keeps a held key from
        // striking its note again and again.
        if (lParam & (1 << 30)) return 0;
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            // Enter and Escape close as the close box does: never discarding silently.
            if (HWND top = ui::GetParent(Handle())) ui::PostMessage(top, WM_CLOSE, 0, 0);
            return 0;
        }
        POINT p{0, 0};
        ui::GetCursorPos(&p);
        ui::ScreenToClient(Handle(), &p);
        // The grid hears of the key before the shortcuts do, with the pointer's place in client
        // coordinates, because key messages carry no position.
        if (HasObject()) m_Grid.OnKeyDown(wParam == VK_MENU, false, p.x, p.y);
        if (FindShortcut(UINT(wParam))) return 0;
        KeyNote(lParam, true);
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        POINT p{0, 0};
        ui::GetCursorPos(&p);
        ui::ScreenToClient(Handle(), &p);
        if (HasObject()) m_Grid.OnKeyUp(wParam == VK_MENU, p.x, p.y);
        // The release is sent without a look at the modifiers, so a note still ends when Ctrl or
        // Alt went down while it sounded. Returning without the default handling also keeps a
        // released Alt from opening the window's menu.
        KeyNote(lParam, false);
        return 0;
    }
    // The answer on closing: nonzero commits the edits and zero discards them. This must happen
    // before the frame gets its close message.
    case kMsgMidiCloseRequest:
        if (wParam) midied::CommitMidiEdits(m_Context);
        else midied::DiscardMidiEdits(m_Context);
        if (HWND top = ui::GetParent(Handle())) ui::PostMessage(top, WM_CLOSE, 0, 0);
        return 0;
    case WM_TIMER:
        // A playback that ended by itself: the editor's range and filters go back as at a stop.
        if (wParam == kPlayWatchTimer && m_Playing && !midied::ProgramPlaybackRunning()) StopEditorTransport(false);
        return 0;
    case kMsgQuantClosed:
        m_QuantDlg.reset();
        return 0;
    case kMsgQuantChanged:
        // The dialog has changed m_Quant in place, so the grid's lines and the panel's lists must
        // be drawn from the new values.
        InvalidateRect(&m_Edit, false);
        if (m_PanelListener) m_PanelListener();
        return 0;
    case WM_VSCROLL:
        if (m_Scroller && HWND(lParam) == m_Scroller->Handle()) ScrollEventList(LOWORD(wParam), int32_t(HIWORD(wParam)));
        return 0;
    default: break;
    }
    return ui::Window::WindowProc(message, wParam, lParam);
}

// The note of the key under the point, -1 off the keyboard.
int32_t CMidiEditControl::StripNoteAt(int32_t x, int32_t y) const {
    // Label areas are searched first and count upwards from the lowest note; the rows after them
    // count down from the top.
    if (!Inside(m_Keys, x, y)) return -1;
    // A white key's label area reaches over its black neighbours' rows: it is the white key.
    for (size_t slot = 0; slot < m_Skin.sl_KeyLabels.size(); ++slot)
        if (Inside(m_Skin.sl_KeyLabels[slot], x, y)) return m_Grid.LowestNote() + int32_t(slot);
    const int32_t rows = m_Octaves * 12 + 1;
    for (int32_t i = 0; i < rows; ++i)
        if (y >= m_RowTops[i] && y < m_RowTops[i + 1]) return m_Grid.RowToNote(i);
    return -1;
}

// Presses or releases a key of the drawn keyboard. A release ignores the point and ends the note
// in m_StripNote, so the right note stops wherever the pointer is.
void CMidiEditControl::KeyStripAt(int32_t x, int32_t y, bool down) {
    if (!down) {
        if (m_StripNote >= 0) {
            // The note goes out on the channel being filtered; 255, for all channels, and anything
            // else from 16 up becomes channel 0.
            const uint8_t ch = m_Context && m_Context->mec_ChannelFilter < 16 ? m_Context->mec_ChannelFilter : 0;
            midied::PlayEditorEvent(m_Context, 0x80u | ch | uint32_t(m_StripNote) << 8);
            m_KeyDown[m_StripNote] = false;
            if (Handle()) InvalidateRect(&m_Keys, false);
        }
        m_StripNote = -1;
        return;
    }
    const int32_t note = StripNoteAt(x, y);
    // With clicked notes switched off nothing sounds and m_StripNote stays -1, so the later
    // release has nothing to end.
    if (note < 0 || note > 127 || midied::MidiEditorFlag(kMidiEdNoClickedNotes)) return;
    const uint8_t ch = m_Context && m_Context->mec_ChannelFilter < 16 ? m_Context->mec_ChannelFilter : 0;
    // Note 60 on channel 2 gives 0x403C92: status 0x92, note 0x3C, velocity 0x40.
    midied::PlayEditorEvent(m_Context, 0x90u | ch | uint32_t(note) << 8 | 64u << 16);
    m_StripNote = note;
    m_KeyDown[note] = true;
    if (Handle()) InvalidateRect(&m_Keys, false);
}

int32_t CMidiEditControl::ScrollerPos() const {
    if (m_SkinScroller) return m_SkinScroller->Pos();
    return m_Scroller ? int32_t(ui::SendMessage(m_Scroller->Handle(), SBM_GETPOS, 0, 0)) : 0;
}

void CMidiEditControl::SetScrollerPos(int32_t pos) {
    // The skin's bar is given a position within its own range, so EventListChanged has to set the
    // range before the position.
    if (m_SkinScroller) m_SkinScroller->SetPos(std::clamp(pos, m_SkinScroller->Min(), m_SkinScroller->Max()));
    if (m_Scroller) ui::SendMessage(m_Scroller->Handle(), SBM_SETPOS, WPARAM(pos), 1);
}

// The skin's scroll bar: its picture stretched into the bar's place, its thumb the skin's;
// the first row at the top.
void CMidiEditControl::BuildSkinScroller() {
    m_SkinScroller = nullptr;
    const controls::CGUIBitmap& thumb = m_SkinImages.ScrollThumb();
    // A plain scroll bar takes precedence, and without pictures nothing is made; the list then has
    // no bar of the skin.
    if (m_Scroller || thumb.Empty() || m_SkinImages.NormalImage()->Empty()) return;
    auto bar = std::make_unique<controls::CSliderBar>(false, true);
    const ui::HCURSOR arrow = ui::LoadCursor(nullptr, ui::IDC_ARROW);
    const RECT knob{0, 0, thumb.Width(), thumb.Height()};
    // The knob is drawn from the thumb's own picture.
    bar->Create(m_SkinImages.NormalImage(), const_cast<controls::CGUIBitmap*>(&thumb), arrow, arrow, arrow,
                &m_Skin.sl_Scroller, &knob);
    bar->id = kScrollerId;
    bar->AddHandler(this);
    // The vector owns the bar and this is a plain pointer to it. It survives the vector growing,
    // as just the owning pointers move, but not the clearing in Layout.
    m_SkinScroller = bar.get();
    m_PanelControls.push_back(std::move(bar));
}

// A scroll of the event list by a scroll-bar code (thumb: the thumb's row).
void CMidiEditControl::ScrollEventList(int32_t code, int32_t thumb) {
    // Works out the new first row and then lets the view follow it. Unknown codes, such as the end
    // of a scroll, change nothing.
    if (!m_List || !HasObject()) return;
    const int32_t pos = ScrollerPos();
    const int32_t page = std::max(1, m_List->Capacity());
    int32_t to = pos;
    switch (code) {
    case SB_LINEUP: to = pos - 1; break;
    case SB_LINEDOWN: to = pos + 1; break;
    case SB_PAGEUP: to = pos - page; break;
    case SB_PAGEDOWN: to = pos + page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: to = thumb; break;
    case SB_TOP: to = 0; break;
    case SB_BOTTOM: to = m_Buffer.Count(); break;
    default: return;
    }
    // The last page stays full: with 100 events and 20 rows SB_BOTTOM asks for 100 and gets 80.
    // When everything fits the result is 0.
    to = std::clamp(to, 0, std::max(0, m_Buffer.Count() - page));
    SetScrollerPos(to);
    SyncViewToEventList(to);
    // The list leads here: the view follows it, not the other way round.
    m_ListLeads = true;
    RefreshAfterInput();
    m_ListLeads = false;
}

void CMidiEditControl::EventListChanged() {
    if ((!m_Scroller && !m_SkinScroller) || !m_List) return;
    // The highest first row that still fills the list. The list's row is limited to it, as it may
    // lie too far down after events were deleted.
    const int32_t top = std::max(0, m_Buffer.Count() - m_List->Capacity());
    if (m_SkinScroller) m_SkinScroller->SetRange(0, top);
    if (m_Scroller) ui::SendMessage(m_Scroller->Handle(), SBM_SETRANGE, 0, top);
    SetScrollerPos(std::min(m_List->FirstRow(), top));
}

void CMidiEditControl::InvalidateList(const RECT& r) {
    if (Handle()) InvalidateRect(&r, false);
}

void CMidiEditControl::ListCursor(bool dragging) {
    ui::SetCursor(ui::LoadCursor(nullptr, dragging ? ui::IDC_SIZENS : ui::IDC_ARROW));
}

MidiRowTimeBase CMidiEditControl::ListTimeBase() {
    MidiRowTimeBase base;
    const MidiMeter& meter = m_Buffer.GetMeter();
    base.rt_TicksPerQuarter = std::max<int32_t>(1, meter.mm_TicksPerQuarter);
    base.rt_BeatsPerBar = std::max<int32_t>(1, meter.mm_BeatsPerBar);
    base.rt_TickMicros = TickMicros();
    const ProjektInfo* pi = m_Context ? m_Context->mec_Project : nullptr;
    // Unit 6 leaves rt_Format unset; other units get a callback into the project's own formatting.
    // It holds the context by pointer, so it must not be used after the context is gone.
    if (pi && pi->pi_TimeUnit != 6) {
        MidiEditorContext* c = m_Context;
        base.rt_Format = [c](double ms, char* text, int32_t size) { midied::FormatEditorTime(c, ms, text, size); };
    }
    return base;
}

// Scrolls the list to the events in view by walking the window of rows i to j, which relies on the
// events being in time order. With an event each 100 ticks, 10 rows and a view from 2000 to 3000,
// a list at row 0 moves on to row 20.
void CMidiEditControl::SyncEventListToView() {
    if (!m_List || !HasObject() || m_Buffer.Count() == 0 || (!m_Scroller && !m_SkinScroller)) return;
    const int32_t count = m_Buffer.Count();
    const int32_t max = std::max(0, count - m_List->Capacity());
    int32_t i = std::clamp(ScrollerPos(), 0, max);
    int32_t j = std::min(i + m_List->Capacity(), count) - 1;
    while (m_Buffer.GetTime(i) < m_View.mv_Start && m_Buffer.GetTime(j) <= m_View.mv_End) {
        if (i >= max || j >= count - 1) break;
        ++i, ++j;
    }
    // The last row lies beyond the view, so the window walks back until that row comes into view
    // or the first row falls before the view's start.
    if (m_Buffer.GetTime(j) > m_View.mv_End) {
        while (m_Buffer.GetTime(i) >= m_View.mv_Start && i > 1) {
            --i, --j;
            if (m_Buffer.GetTime(j) <= m_View.mv_End) break;
        }
    }
    SetScrollerPos(i);
    m_List->SetFirstRow(i);
}

// The opposite of SyncEventListToView: shifts the view towards the listed rows without changing
// its length.
void CMidiEditControl::SyncViewToEventList(int32_t r) {
    if (!m_List || !HasObject() || m_Buffer.Count() == 0) return;
    const int32_t count = m_Buffer.Count();
    r = std::clamp(r, 0, count - 1);
    const int32_t a = m_Buffer.GetTime(r), c = m_Buffer.GetTime(std::min(count, r + m_List->Capacity()) - 1);
    int32_t& start = m_View.mv_Start;
    int32_t& end = m_View.mv_End;
    if (a < start && c <= end) {
        // The smaller distance is taken, so the view goes no further than needed. For a view from
        // 2000 to 3000 and rows from 1500 to 2200, d is min(500, 800) = 500 and the view becomes
        // 1500 to 2500.
        const int32_t d = std::min(start - a, end - c);
        start -= d, end -= d;
        m_ViewDirty = true;
    } else if (a >= start && c > end) {
        const int32_t d = std::min(a - start, c - end);
        start += d, end += d;
        m_ViewDirty = true;
    }
    m_List->SetFirstRow(r);
}

int32_t CMidiEditControl::StartQuantRow() const {
    // The row is not stored but found from the divisor and the shared tuplet, so it can change
    // when the other list is set. The const_cast is there because Data() is not const.
    return QuantIndex(const_cast<CDrumGUI&>(m_Grid).Data().StartDivisor(), m_Quant.qp_Tuplet);
}
int32_t CMidiEditControl::LengthQuantRow() const {
    return QuantIndex(const_cast<CDrumGUI&>(m_Grid).Data().LengthDivisor(), m_Quant.qp_Tuplet);
}

// The row's tuplet serves both lists: the other one shows its value under that tuplet.
void CMidiEditControl::SetStartQuant(int32_t row) {
    // Rows outside the table, such as the -1 of a list without a selection, are ignored. The
    // length divisor is handed back unchanged, and the listener is called so that both lists are
    // shown anew.
    if (row < 0 || row >= kQuantizeRows) return;
    CEditorData& d = m_Grid.Data();
    d.SetDivisors(kQuantizeTable[row].qr_Divisor, d.LengthDivisor());
    m_Quant.qp_Tuplet = kQuantizeTable[row].qr_Tuplet;
    if (Handle()) InvalidateRect(&m_Edit, false);
    if (m_PanelListener) m_PanelListener();
}

void CMidiEditControl::SetLengthQuant(int32_t row) {
    if (row < 0 || row >= kQuantizeRows) return;
    CEditorData& d = m_Grid.Data();
    d.SetDivisors(d.StartDivisor(), kQuantizeTable[row].qr_Divisor);
    m_Quant.qp_Tuplet = kQuantizeTable[row].qr_Tuplet;
    if (Handle()) InvalidateRect(&m_Edit, false);
    if (m_PanelListener) m_PanelListener();
}

void CMidiEditControl::SetSnap(bool on) {
    m_Grid.Data().SetSnapActive(on);
    // Must be stored before ApplyOptions, which reads the flag and would otherwise put snapping
    // back to its old state.
    midied::SetMidiEditorFlag(kMidiEdSnap, on);
    ApplyOptions();
}

void CMidiEditControl::SetEditMode(bool edit) {
    midied::SetMidiEditorFlag(kMidiEdDrawMode, !edit);
    ApplyOptions();
    if (m_PanelListener) m_PanelListener();
}

void CMidiEditControl::QuantizeSelected() {
    if (!HasObject()) return;
    m_Grid.Data().BeginNoteEdit(0, 127);
    m_Grid.Data().QuantizeSelection();
    m_Grid.Data().EndNoteEdit();
}

void CMidiEditControl::SetMuteControllers(bool on) {
    // The list may be absent; the object's own setting is changed either way.
    if (m_List) m_List->SetHideControllers(on);
    midied::SetObjectMuteControllers(m_Context, on);
}

void CMidiEditControl::SetMuteSysEx(bool on) {
    if (m_List) m_List->SetHideSysEx(on);
    midied::SetObjectMuteSysEx(m_Context, on);
}

void CMidiEditControl::SetChannelFilterFromMenu(int32_t c) {
    if (!HasObject()) return;
    // Values outside 0 to 15 mean all channels and become 255: 3 stays 3, while 16, 200 and -1
    // give 255.
    const uint8_t v = (c & 0x80) || c > 15 || c < 0 ? 255 : uint8_t(c);
    // Written to the context before the grid and the running playback are told, because both are
    // given the context and not the value.
    m_Context->mec_ChannelFilter = v;
    m_Grid.SetContext(m_Context);
    if (midied::EditorPlaybackActive()) midied::ApplyEditorPlayFilter(m_Context);
    if (m_List) m_List->SetChannelFilter(v);
    if (Handle()) InvalidateRect(&m_Edit, false);
}

void CMidiEditControl::SetTrackFilterFromMenu(int32_t t) {
    if (!HasObject()) return;
    const uint8_t v = (t & 0x80) || t > 15 || t < 0 ? 255 : uint8_t(t);
    m_Context->mec_TrackFilter = v;
    m_Grid.SetContext(m_Context);
    if (midied::EditorPlaybackActive()) midied::ApplyEditorPlayFilter(m_Context);
    if (m_List) m_List->SetTrackFilter(v);
    if (Handle()) InvalidateRect(&m_Edit, false);
}

void CMidiEditControl::SetHideUnselected(bool on) {
    // The flag comes first, since ApplyOptions reads it to set up the grid.
    midied::SetMidiEditorFlag(kMidiEdHideUnselected, on);
    ApplyOptions();
    if (midied::EditorPlaybackActive()) midied::ApplyEditorPlayFilter(m_Context);
    if (m_List) m_List->SetHideFiltered(on);
    m_ViewDirty = true;
    RefreshAfterInput();
}

void CMidiEditControl::InsertEventFromFields(int32_t kindRow, int32_t tick, int32_t channel, int32_t data1,
                                             int32_t data2) {
    if (!HasObject()) return;
    const uint8_t ch = uint8_t(std::clamp(channel, 0, 15));
    const uint8_t status = kindRow >= 0 && kindRow < kMidiEventKinds ? EventNameToStatus(kMidiEventNames[kindRow], ch) : 0;
    // An unknown kind row yields status 0, which is no MIDI status, so nothing is inserted.
    if (status == 0) return;
    // With all tracks shown the event goes to the track the object plays, else track 0.
    uint8_t track = m_Context->mec_TrackFilter;
    if (track == 255) {
        const int32_t plays = m_Context->mec_Object ? MidiTrackSelect(m_Context->mec_Object) : -1;
        track = plays >= 0 && plays < 255 ? uint8_t(plays) : 0;
    }
    tick = std::max(0, tick);
    // Insertion and the four settings stand in one edit bracket, so they count as one change. A
    // negative index means the insertion failed, and then nothing is set.
    m_Buffer.BeginEdit();
    const int32_t i = m_Buffer.InsertEvent(tick, track);
    if (i >= 0) {
        m_Buffer.SetStatus(i, status);
        m_Buffer.SetData1(i, uint8_t(std::clamp(data1, 0, 127)));
        m_Buffer.SetData2(i, uint8_t(std::clamp(data2, 0, 127)));
        m_Buffer.SetCurrentEvent(i);
    }
    m_Buffer.EndEdit();
    // Asked for again after EndEdit instead of reusing i, so the selection follows the event the
    // buffer itself regards as current.
    const int32_t current = m_Buffer.GetCurrentEvent();
    if (current >= 0) {
        m_Buffer.BeginNotify();
        m_Buffer.DeselectAll();
        m_Buffer.Select(current, true);
        m_Buffer.EndNotify();
    }
    if (m_List && m_Buffer.Count() > 0) {
        const int32_t last = std::min(m_Buffer.Count(), m_List->Capacity()) - 1;
        if (tick > m_Buffer.GetTime(last)) {
            const int32_t length = m_View.mv_End - m_View.mv_Start;
            // Keeps the view's length and puts the new event one tick from the left edge.
            m_View.mv_Start = tick - 1;
            m_View.mv_End = m_View.mv_Start + length;
            m_ViewDirty = true;
        }
    }
    RefreshAfterInput();
}
