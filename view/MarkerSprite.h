#pragma once
// A position marker drawn over a window's picture and taken away again without a repaint:
// the pixels under it are saved off-screen before it is drawn and copied back to remove it.
// x is the marker's horizontal centre, y its bottom edge; left and right (exclusive) bound
// where it may appear. thread: ui.
#include <cstdint>

#include "platform/ui/Gdi.h"

namespace controls { class CDIB; }

class CMarkerSprite {
public:
    // picture: not owned; null makes every operation do nothing.
    explicit CMarkerSprite(const controls::CDIB* picture);
    ~CMarkerSprite();
    CMarkerSprite(const CMarkerSprite&) = delete;
    CMarkerSprite& operator=(const CMarkerSprite&) = delete;

    void SaveBackground(ui::DC* dc, int32_t x, int32_t y, int32_t left, int32_t right);
    // Puts the saved background back (when any), then draws the marker.
    void Draw(ui::DC* dc, int32_t x, int32_t y, int32_t left, int32_t right);
    // Puts the saved background back and forgets it.
    void Restore(ui::DC* dc);
    // Forgets the saved background and the drawn x without drawing.
    void Reset();

    // The owner's record of where it last drew the marker (-1 none).
    int32_t m_DrawnX = -1;
    int32_t SavedX() const { return m_SavedX; }
    int32_t SavedY() const { return m_SavedY; }
    int32_t SavedWidth() const { return m_SavedWidth; }

private:
    void Create(ui::DC* dc);
    void PutBack(ui::DC* dc);

    const controls::CDIB* m_Picture;
    uint8_t m_Created = 0;
    ui::DC* m_MemDC = nullptr;
    HBITMAP m_Bitmap = nullptr;
    HBITMAP m_OldBitmap = nullptr;
    int32_t m_SavedX = -1;
    int32_t m_SavedY = -1;
    int32_t m_SavedWidth = 0;
};
