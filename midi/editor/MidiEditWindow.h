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

#include "midi/MidiBuffer.h"
#include "midi/MidiEditorContext.h"
#include "midi/MidiQuantize.h"
#include "midi/NoteGrid.h"
#include "midi/ZoomControl.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

class CQuantOptionsDlg;

// Private messages of the editor's windows.
constexpr UINT kMsgMidiCloseRequest = 1410;  // wParam 1 keep, 0 discard
constexpr UINT kMsgLiveMidi = 1173;          // wParam the short message, lParam its time

// The built-in layout: keyboard strip, ruler and cursor strip heights, row height.
constexpr int32_t kMeKeysWidth = 40, kMeRulerHeight = 16, kMeCursorHeight = 12, kMeRowHeight = 8, kMeZoomHeight = 12;
constexpr int32_t kMeOctaveHeight = 12 * kMeRowHeight;

class CMidiEditControl : public ui::Window,
                         public CMidiBufListener,
                         public CEditorData::ChangeListener,
                         public NoteGridHost,
                         public ZoomHost {
public:
    CMidiEditControl();
    ~CMidiEditControl() override;

    bool Create(HWND parent, const RECT& rect, int32_t octaves);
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
    void StopEditorTransport(bool returnToStart);
    bool Playing() const { return m_Playing; }
    void ApplyOptions();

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
    void ApplyEntryFields(int32_t tick, int32_t length, int32_t channel, int32_t data1, int32_t data2);
    double TickMicros() const;

    CDrumGUI& Grid() { return m_Grid; }
    ZoomControl& ZoomBar() { return m_Zoom; }
    CMidiBuffer& Buffer() { return m_Buffer; }
    const MidiViewRecord& View() const { return m_View; }
    int32_t CursorTick() const { return m_CursorTick; }
    int32_t Octaves() const { return m_Octaves; }
    CQuantOptionsDlg* QuantDialog() const { return m_QuantDlg.get(); }
    bool KeyPressed(int32_t note) const { return note >= 0 && note < 128 && m_KeyDown[note]; }

    // CMidiBufListener
    void EventsChanged(int32_t first, int32_t last) override;
    void SelectionChanged(int32_t, int32_t) override {}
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

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    ui::WindowClass GetWindowClass() const override;

private:
    void Layout(int32_t width);
    void Paint();
    void PaintRuler(ui::DC* dc);
    void PaintCursorStrip(ui::DC* dc);
    void PaintKeys(ui::DC* dc);
    void MouseDown(uint32_t keys, int32_t x, int32_t y, bool right, bool twice = false);
    void UpdateZoomRange();
    void MouseMove(uint32_t keys, int32_t x, int32_t y);
    void MouseUp(uint32_t keys, int32_t x, int32_t y, bool right);
    void CursorStripAt(int32_t x);
    bool KeyNote(LPARAM keyData, bool down);
    bool FindShortcut(UINT key);
    uint32_t GridKeys(WPARAM wParam) const;
    void NotifyEntry();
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
    uint32_t m_Flags = 0;  // 0x4 dragging the cursor, 0x80 the grid holds the mouse, 0x100 the zoom bar
    bool m_KeyDown[128] = {};
    ui::DC* m_Back = nullptr;
    HBITMAP m_BackBitmap = nullptr;
    int32_t m_BackW = 0, m_BackH = 0;
    HFONT m_Font = nullptr;
    bool m_Ready = false;
    bool m_Playing = false;
    int32_t m_PlayFrom = 0;  // the tick playback started at
    std::function<void()> m_EntryListener;
    std::function<void()> m_FocusListener;
    EntryValues m_Shown;
    bool m_Applying = false;
};
