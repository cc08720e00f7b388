#pragma once
// The MIDI editor's zoom bar: a horizontal bar under the note grid whose thumb is the visible part
// of the scrollable time range. Dragging the thumb scrolls, dragging either end zooms around the
// thumb's centre, a click beside it pages and a double click on it shows everything. It writes the
// visible range straight into the editor's view record and tells its host, which redraws. Like
// the note grid it knows no window: the host gives it cursors, the pointer and redraws.
// thread: ui.
#include <cstdint>

#include "midi/MidiEditorContext.h"
#include "midi/NoteGrid.h"

class ZoomHost {
public:
    virtual ~ZoomHost() = default;
    // changed: the visible range moved (the editor follows); else only the bar needs painting.
    virtual void ZoomChanged(bool changed) = 0;
    virtual void ZoomCursor(bool resize) = 0;
    virtual void ZoomPointer(int32_t x, int32_t y) = 0;
};

// The skinned controls' operations: create, double click, button down, button up, move, paint.
class CDrumControl {
public:
    virtual ~CDrumControl() = default;
    virtual void Create(const GridRect& rect) { m_Rect = rect; }
    virtual int32_t OnDoubleClick(int32_t x, int32_t y) = 0;
    virtual int32_t OnButtonDown(int32_t x, int32_t y) = 0;
    virtual int32_t OnButtonUp(int32_t x, int32_t y) = 0;
    virtual int32_t OnMove(int32_t x, int32_t y) = 0;
    virtual int32_t OnOther() { return 0; }
    virtual void Paint(GridSurface* surface) = 0;
    const GridRect& Rect() const { return m_Rect; }

protected:
    bool Inside(int32_t x, int32_t y) const { return x >= m_Rect.l && x < m_Rect.r && y >= m_Rect.t && y < m_Rect.b; }
    GridRect m_Rect;
};

constexpr int32_t kZoomMinThumb = 10;

class ZoomControl : public CDrumControl {
public:
    enum DragMode : int32_t { kNone = 0, kPageBack = 1, kStartEdge = 2, kThumb = 3, kEndEdge = 4, kPageForward = 5 };

    explicit ZoomControl(int32_t orientation = 0) : m_Orientation(orientation) {}

    void Create(const GridRect& rect) override;
    void SetHost(ZoomHost* host) { m_Host = host; }
    void AttachZoomTarget(MidiViewRecord* target, int32_t rangeLength, int32_t minimum);
    void SetZoomRange(int32_t start, int32_t end);
    void ReadZoomTarget();
    void PageZoom(int32_t mode);

    int32_t OnDoubleClick(int32_t x, int32_t y) override;
    int32_t OnButtonDown(int32_t x, int32_t y) override;
    int32_t OnButtonUp(int32_t x, int32_t y) override;
    int32_t OnMove(int32_t x, int32_t y) override;
    void Paint(GridSurface* surface) override;

    int32_t ThumbPos() const { return m_ThumbPos; }
    int32_t ThumbLength() const { return m_ThumbLen; }
    int32_t Mode() const { return m_Mode; }
    float Scale() const { return m_Scale; }
    int32_t RangeMin() const { return m_Min; }
    int32_t RangeLength() const { return m_Range; }
    bool Dragging() const { return m_Mode != kNone; }
    int32_t Orientation() const { return m_Orientation; }
    void SetColors(GridColor back, GridColor thumb, GridColor caps) { m_Back = back, m_Thumb = thumb, m_Caps = caps; }

private:
    void ValuesToThumb(bool notify);
    void ThumbToValues(bool notify);
    void LimitThumb();
    void UpdateScale();
    bool NearEdge(int32_t p) const;
    int32_t TrackEnd() const { return m_TrackStart + m_TrackLen; }

    int32_t m_Orientation;
    ZoomHost* m_Host = nullptr;
    MidiViewRecord* m_Target = nullptr;
    int32_t m_TrackStart = 0, m_TrackLen = 1;
    int32_t m_ThumbPos = 0, m_ThumbLen = kZoomMinThumb;
    int32_t m_Min = 0, m_Range = 1;
    int32_t m_ValueStart = 0, m_ValueLen = 1;
    float m_Scale = 1.0f;
    int32_t m_Mode = kNone;
    int32_t m_Grab = 0;
    bool m_ThumbPressed = false;
    int32_t m_PointerY = 0;
    GridColor m_Back = 0x303038, m_Thumb = 0x8088A0, m_Caps = 0xB0B8D0;
};
