#pragma once
// The MIDI editor's note grid (piano roll): one row per key of the visible octaves, time left to
// right. It owns the editor's CEditorData, maps pixels to ticks and rows to note numbers, turns
// mouse gestures into note edits and paints rows, bar and beat lines, the quantise grid, the play
// range and the notes. It knows no window: its owner gives it a host (invalidation, cursors,
// pointer, Alt key, preview notes) and a surface to paint on.
// thread: ui.
#include <cstdint>

#include "midi/EditorData.h"
#include "midi/MidiEditorContext.h"
#include "midi/MidiBuffer.h"

struct GridRect {
    int32_t l = 0, t = 0, r = 0, b = 0;  // right and bottom exclusive
};

struct GridImage {  // pixel rows as stored, blue, green, red per pixel
    int32_t gi_Width = 0;
    int32_t gi_BitsPerPixel = 0;
    const uint8_t* gi_Pixels = nullptr;
};

class GridSurface {
public:
    virtual ~GridSurface() = default;
    virtual void Fill(const GridRect& r, GridColor c) = 0;
};

class NoteGridHost {
public:
    virtual ~NoteGridHost() = default;
    virtual void InvalidateGrid(const GridRect& r) = 0;
    virtual void ShowCursor(int32_t resourceId) = 0;  // 0 the arrow
    virtual void MovePointer(int32_t x, int32_t y) = 0;
    virtual void TakeFocus() = 0;
    virtual bool AltDown() = 0;
    // One message now on the editor's MIDI output; flags = the note's track.
    virtual void PlayPreview(uint32_t message, uint16_t flags) = 0;
};

// Key state of a gesture.
constexpr uint32_t kGridShift = 1, kGridAlt = 2, kGridCtrl = 4, kGridRight = 8;
constexpr uint8_t kNoRow = 255;

class CDrumGUI : public CEditorData::ChangeListener {
public:
    CDrumGUI(CMidiBuffer* buffer, MidiViewRecord* view, QuantizeParams* params);
    ~CDrumGUI() override;
    CDrumGUI(const CDrumGUI&) = delete;
    CDrumGUI& operator=(const CDrumGUI&) = delete;

    void NotesChanged() override;

    void SetLayout(NoteGridHost* owner, const GridRect& grid, const MidiEditorColors* colors, const int32_t* rowTops,
                   const GridImage* velocityImage);
    void SetContext(const MidiEditorContext* context);
    void SetEditorFlags(uint32_t flags) { m_EditorFlags = flags; }
    void SetHideFiltered(bool on) { m_Flags = on ? (m_Flags | 1u) : (m_Flags & ~1u); }
    void SetOctaveCount(int32_t n);

    CEditorData& Data() { return m_Data; }
    int32_t OctaveCount() const { return m_Octaves; }
    int32_t LowestNote() const { return m_Lowest; }
    int32_t Mode() const { return m_Mode; }
    int32_t PlayStart() const { return m_PlayStart; }
    int32_t PlayEnd() const { return m_PlayEnd; }
    GridColor VelocityColor(int32_t v) const { return m_VelColors[v < 0 ? 0 : v > 128 ? 128 : v]; }
    const GridRect& Rect() const { return m_Grid; }

    int32_t RowToNote(int32_t row) const { return m_Lowest + m_Octaves * 12 - row; }
    int32_t NoteToRow(int32_t note) const;
    int32_t RowAt(int32_t y) const;
    int32_t RowAtClamped(int32_t y) const;
    int32_t TimeToX(int32_t t) const;
    int32_t XToTime(int32_t x) const;
    int32_t GetScrollStart() const;
    int32_t GetScrollEnd() const;
    bool HasNotesAbove(int32_t from, int32_t to) const;
    bool HasNotesBelow(int32_t from, int32_t to) const;
    int32_t SetLowestNote(int32_t n);
    int32_t OctaveUp() { return SetLowestNote(m_Lowest + 12); }
    int32_t OctaveDown() { return SetLowestNote(m_Lowest - 12); }
    void FitToNotes();

    int32_t OnMouseDown(uint32_t keys, int32_t x, int32_t y);
    int32_t OnMouseUp(uint32_t keys, int32_t x, int32_t y);
    int32_t OnMouseMove(uint32_t keys, int32_t x, int32_t y);
    void OnKeyDown(bool alt, bool repeat, int32_t x, int32_t y);
    void OnKeyUp(bool alt, int32_t x, int32_t y);
    void Paint(GridSurface* surface, const GridRect& update);

    // The gesture a press would start; also the hover cursor.
    int32_t ClassifyHit(uint32_t keys, int32_t x, int32_t y);

private:
    struct Hit {
        int32_t x = 0, y = 0, time = 0, snapped = 0, row = kNoRow;
        MidiNote* note = nullptr;
        bool copy = false, wasSelected = false;
        int32_t viewStart = 0, viewLength = 0;
        int32_t rowMin = 0, rowMax = 0, dragRow = 0;
        int32_t anchor = 0;
        bool moved = false, duplicated = false;
    };
    void HitTest(int32_t x, int32_t y, Hit* h) const;
    int32_t Classify(uint32_t keys, const Hit& h) const;
    bool Inside(int32_t x, int32_t y) const { return x >= m_Grid.l && x < m_Grid.r && y >= m_Grid.t && y < m_Grid.b; }
    bool InertNote(int32_t note) const { return note < 0 || note > 127; }
    int64_t Span() const;  // pixel span of the grid, width − 1, at least 1
    int32_t TicksAt(int32_t dx) const;
    int32_t DragTime(int32_t x) const;
    void PitchDrag(int32_t row);
    void Preview(const MidiNote* n, int32_t note, bool on);
    void Invalidate(const GridRect& r) { if (m_Owner) m_Owner->InvalidateGrid(r); }
    void Cursor(int32_t mode);
    bool PlayClicked() const { return !(m_EditorFlags & kMidiEdNoClickedNotes); }
    void BandSelect();

    int32_t m_Octaves = 3;
    CEditorData m_Data;
    NoteGridHost* m_Owner = nullptr;
    MidiViewRecord* m_View;
    CMidiBuffer* m_Buffer;
    GridRect m_Grid;
    int32_t m_Mode = 0;
    const MidiEditorContext* m_Context = nullptr;
    int32_t m_Lowest = 48;
    uint32_t m_Flags = 0;  // 1 hide filtered notes, 2 gesture running
    uint32_t m_EditorFlags = 0;
    int32_t m_PlayStart = 0, m_PlayEnd = 0;
    Hit m_Hit;
    int32_t m_SavedMode = 0, m_SavedTime = 0;
    bool m_AltSwitched = false;
    GridRect m_Band;
    const MidiEditorColors* m_Colors = nullptr;
    GridColor m_VelColors[129] = {};
    int32_t m_RowTops[129] = {};
    int32_t m_PreviewNote = -1;
};

// Cursors of the gestures (resource numbers; 0 the arrow).
int32_t GridModeCursor(int32_t mode);
