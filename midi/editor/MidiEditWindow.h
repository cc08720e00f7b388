#pragma once
// The MIDI edit window inside the editor's frame: the note grid over the editor's working copy
// of the events, the keyboard strip beside it, the ruler with bar numbers and the play-cursor
// strip above it, the zoom bar below it. It loads the editor context into its event buffer, paints through one back
// buffer, routes the mouse to the cursor strip and the grid, plays notes from the computer
// keyboard and records an undo snapshot after every committed change.
// thread: ui.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "midi/MidiBuffer.h"
#include "midi/MidiEditorContext.h"
#include "midi/MidiQuantize.h"
#include "midi/NoteGrid.h"
#include "midi/ZoomControl.h"
#include "midi/editor/MidiEditorSkin.h"
#include "midi/editor/MidiEventList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

class CQuantOptionsDlg;

// Private messages of the editor's windows.
constexpr UINT kMsgMidiCloseRequest = 1410;  // wParam 1 keep, 0 discard
constexpr UINT kMsgLiveMidi = 1173;          // wParam the short message, lParam its time

// The built-in layout: keyboard strip, ruler and cursor strip heights, row height.
constexpr int32_t kMeKeysWidth = 40, kMeRulerHeight = 16, kMeCursorHeight = 12, kMeRowHeight = 8, kMeZoomHeight = 12;
constexpr int32_t kMeOctaveHeight = 12 * kMeRowHeight;
// The event list left of the keyboard, its scroll bar and its row height (the list font's
// height and 5).
constexpr int32_t kMeListWidth = 264, kMeScrollWidth = 14, kMeListRowHeight = 16;

class CMidiEditControl : public ui::Window,
                         public CMidiBufListener,
                         public CEditorData::ChangeListener,
                         public NoteGridHost,
                         public ZoomHost,
                         public CMidiEventList::Host,
                         public controls::CGUIHandler {
public:
    CMidiEditControl();
    ~CMidiEditControl() override;

    // eventList: the event list and its scroll bar left of the keyboard.
    bool Create(HWND parent, const RECT& rect, int32_t octaves, bool eventList = false);
    void LoadContext(MidiEditorContext* context);
    void OnMidiMessage(uint32_t message, uint32_t timeMs);
    void OnEditorPlayPosition(double ms);

    void SetEditorCursor(int32_t tick);
    void ZoomEditorView(bool out);
    void ScrollEditorOctave(bool down);
    void ScrollEditorPage(bool right);
    void RefreshAfterInput();
    void ToggleQuantizeOptions();
    // Editor playback from the cursor; the stop puts the cursor back where playback started
    // when asked.
    void PlayAllFromCursor();
    // Only the edited track sounds (with the tracks playing the same source beside the object).
    void PlaySoloFromCursor();
    void StopEditorTransport(bool returnToStart);
    bool Playing() const { return m_Playing; }
    bool PlayingSolo() const { return m_Solo; }
    void ApplyOptions();
    bool EventLayout() const { return m_List != nullptr; }
    CMidiEventList* EventList() const { return m_List.get(); }
    HWND EventScroller() const { return m_Scroller ? m_Scroller->Handle() : nullptr; }
    // The skin's scroll bar of the event list (null: the plain one or none).
    controls::CSliderBar* SkinScroller() const { return m_SkinScroller; }
    void ScrollEventList(int32_t code, int32_t thumb = 0);
    // The panel's actions.
    void SetStartQuant(int32_t row);
    void SetLengthQuant(int32_t row);
    int32_t StartQuantRow() const;
    int32_t LengthQuantRow() const;
    void SetSnap(bool on);
    void SetEditMode(bool edit);
    void QuantizeSelected();
    void SetMuteControllers(bool on);
    void SetMuteSysEx(bool on);
    void SetChannelFilterFromMenu(int32_t c);
    void SetTrackFilterFromMenu(int32_t t);
    void SetHideUnselected(bool on);
    // A new event of kind row (of the event names) at tick from the entry fields.
    void InsertEventFromFields(int32_t kindRow, int32_t tick, int32_t channel, int32_t data1, int32_t data2);
    // The event list's first row moved to r: the view follows just as far as needed.
    void SyncViewToEventList(int32_t r);
    void SyncEventListToView();
    // Called when the quantise lists or the panel's switches should show the state again.
    void SetPanelListener(std::function<void()> f) { m_PanelListener = std::move(f); }

    // The current event as the dialog's entry fields show it; event −1 when there is none.
    struct EntryValues {
        int32_t event = -1;
        int32_t tick = 0;
        int32_t length = 0;  // of the current note, 0 for another event
        uint8_t status = 0, data1 = 0, data2 = 0;
        bool operator==(const EntryValues&) const = default;
    };
    EntryValues CurrentEntry() const;
    // Called whenever the current event or its values change (the entry fields follow it).
    void SetEntryListener(std::function<void()> f) { m_EntryListener = std::move(f); }
    // Called when the window takes the focus (a field left for the grid ends its entry).
    void SetFocusListener(std::function<void()> f) { m_FocusListener = std::move(f); }
    // The entry fields' values written into the current note or event.
    // kindRow: the "Event" field's row in the event-list layout, −1 without it.
    void ApplyEntryFields(int32_t tick, int32_t length, int32_t channel, int32_t data1, int32_t data2,
                          int32_t kindRow = -1);
    double TickMicros() const;

    CDrumGUI& Grid() { return m_Grid; }
    ZoomControl& ZoomBar() { return m_Zoom; }
    CMidiBuffer& Buffer() { return m_Buffer; }
    const MidiViewRecord& View() const { return m_View; }
    int32_t CursorTick() const { return m_CursorTick; }
    int32_t Octaves() const { return m_Octaves; }
    CQuantOptionsDlg* QuantDialog() const { return m_QuantDlg.get(); }
    bool KeyPressed(int32_t note) const { return note >= 0 && note < 128 && m_KeyDown[note]; }
    // The keyboard's markers: notes lie above or below the visible keys within the visible time.
    bool DetectAbove() const { return m_DetectAbove; }
    bool DetectBelow() const { return m_DetectBelow; }
    // The skin's placement of the window's elements (not loaded: the built-in layout).
    const MidiEditorSkinLayout& Skin() const { return m_Skin; }
    RECT NoteArea() const { return m_Edit; }
    const MidiEditorColors& Colors() const { return m_Colors; }
    RECT KeyStrip() const { return m_Keys; }
    RECT ZoomBarRect() const { return m_ZoomBar; }
    RECT RulerRect() const { return m_Ruler; }
    // The skin's panel controls by the frame's command id (none without the skin).
    bool SkinnedPanel() const { return !m_PanelControls.empty(); }
    controls::CDrumControl* PanelElement(uint32_t id) const;
    bool PanelSwitchOn(uint32_t id) const;
    void SetPanelSwitch(uint32_t id, bool on);
    int32_t PanelListSelection(uint32_t id) const;
    void SetPanelListSelection(uint32_t id, int32_t row);
    // controls::CGUIHandler
    void OnGUIEvent(controls::CDrumControl* control, int changed) override;

    // CMidiBufListener
    void EventsChanged(int32_t first, int32_t last) override;
    void SelectionChanged(int32_t first, int32_t last) override;
    // CEditorData::ChangeListener
    void NotesChanged() override;
    // NoteGridHost
    void InvalidateGrid(const GridRect& r) override;
    void ShowCursor(int32_t resourceId) override;
    void MovePointer(int32_t x, int32_t y) override;
    void TakeFocus() override;
    bool AltDown() override;
    void PlayPreview(uint32_t message, uint16_t flags) override;
    // ZoomHost
    void ZoomChanged(bool changed) override;
    void ZoomCursor(bool resize) override;
    void ZoomPointer(int32_t x, int32_t y) override;
    // CMidiEventList::Host
    void EventListChanged() override;
    void InvalidateList(const RECT& r) override;
    void ListCursor(bool dragging) override;
    MidiRowTimeBase ListTimeBase() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    ui::WindowClass GetWindowClass() const override;

private:
    void Layout(int32_t width, int32_t height);
    void BuildPanel();
    void BuildSkinScroller();
    int32_t ScrollerPos() const;
    void SetScrollerPos(int32_t pos);
    bool PanelMouse(UINT message, WPARAM wParam, int32_t x, int32_t y);
    void Paint();
    void PlayFromCursor(bool solo);
    void PaintRuler(ui::DC* dc);
    void PaintCursorStrip(ui::DC* dc);
    void PaintKeys(ui::DC* dc);
    void PaintSkinKeys(ui::DC* dc);
    void MouseDown(uint32_t keys, int32_t x, int32_t y, bool right, bool twice = false);
    void UpdateZoomRange();
    void MouseMove(uint32_t keys, int32_t x, int32_t y);
    void MouseUp(uint32_t keys, int32_t x, int32_t y, bool right);
    void CursorStripAt(int32_t x);
    bool KeyNote(LPARAM keyData, bool down);
    bool FindShortcut(UINT key);
    uint32_t GridKeys(WPARAM wParam) const;
    void NotifyEntry();
    void KeyStripAt(int32_t x, int32_t y, bool down);
    int32_t StripNoteAt(int32_t x, int32_t y) const;
    bool HasObject() const { return m_Context && m_Context->mec_Project && m_Context->mec_Events; }

    CMidiBuffer m_Buffer;
    MidiViewRecord m_View;
    QuantizeParams m_Quant{};
    CDrumGUI m_Grid;
    ZoomControl m_Zoom;
    MidiEditorContext* m_Context = nullptr;
    MidiEditorColors m_Colors;
    std::unique_ptr<CQuantOptionsDlg> m_QuantDlg;
    int32_t m_Octaves = 3;
    int32_t m_RowTops[129] = {};
    RECT m_Ruler{}, m_CursorStrip{}, m_Edit{}, m_Keys{}, m_ZoomBar{};
    int32_t m_CursorTick = -1, m_CursorX = -1;
    bool m_ViewDirty = false;
    uint32_t m_Flags = 0;  // 0x4 dragging the cursor, 0x80 the grid holds the mouse, 0x100 the zoom bar, 0x800 the panel
    bool m_KeyDown[128] = {};
    controls::CGUIBitmap m_BackImage;
    ui::DC* m_Back = nullptr;  // m_BackImage's
    int32_t m_BackW = 0, m_BackH = 0;
    HFONT m_Font = nullptr;
    bool m_Ready = false;
    bool m_Playing = false;
    bool m_Solo = false;  // the last playback was solo
    int32_t m_PlayFrom = 0;  // the tick playback started at
    std::function<void()> m_EntryListener;
    std::function<void()> m_FocusListener;
    EntryValues m_Shown;
    bool m_Applying = false;
    std::unique_ptr<CMidiEventList> m_List;
    std::unique_ptr<ui::Control> m_Scroller;
    int32_t m_StripNote = -1;
    bool m_ListLeads = false;
    bool m_DetectAbove = false, m_DetectBelow = false;  // the keyboard strip's key held with the mouse
    std::function<void()> m_PanelListener;
    MidiEditorSkinLayout m_Skin;
    MidiEditorSkinImages m_SkinImages;
    std::vector<std::unique_ptr<controls::CDrumControl>> m_PanelControls;
    controls::CSliderBar* m_SkinScroller = nullptr;  // among m_PanelControls
};
