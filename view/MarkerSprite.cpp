/*
 * Lets a marker move over a window by holding the pixels beneath it in one memory bitmap the size
 * of the picture. A move needs Restore at the old place first, then SaveBackground and Draw at the
 * new one, because each save overwrites the only copy. A saved y of -1 means there is nothing to
 * put back.
 */
#include "view/MarkerSprite.h"

#include "controls/DIB.h"

CMarkerSprite::CMarkerSprite(const controls::CDIB* picture) : m_Picture(picture) {}

CMarkerSprite::~CMarkerSprite() {
    if (!m_Created) return;
    if (m_MemDC) {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // in first.
        if (m_OldBitmap) ui::SelectObject(m_MemDC, m_OldBitmap);
        ui::DeleteDC(m_MemDC);
    }
    if (m_Bitmap) ui::DeleteObject(m_Bitmap);
}

void CMarkerSprite::Create(ui::DC* dc) {
    m_MemDC = ui::CreateCompatibleDC(dc);
    m_Bitmap = ui::CreateCompatibleBitmap(dc, m_Picture->Width(), m_Picture->Height());
    if (m_MemDC && m_Bitmap) m_OldBitmap = ui::SelectObject(m_MemDC, m_Bitmap);
    m_Created = 1;
}

void CMarkerSprite::PutBack(ui::DC* dc) {
    if (m_SavedY != -1 && m_MemDC)
        ui::BitBlt(dc, m_SavedX, m_SavedY, m_SavedWidth, m_Picture->Height(), m_MemDC, 0, 0, SRCCOPY);
}

void CMarkerSprite::SaveBackground(ui::DC* dc, int32_t x, int32_t y, int32_t left, int32_t right) {
    if (!m_Picture || !dc) return;
    if (!m_Created) Create(dc);
    const int32_t w = m_Picture->Width(), h = m_Picture->Height();
    const int32_t x0 = x - w / 2, top = y - h;
    int32_t start = x0, width = w;
    // With w 20 and x 5, x0 is -5: at left 0 the save starts at 0 and keeps all 20 columns, more
    // than the 15 that Draw covers.
    if (x0 < left)
        start = left;
    else if (x0 + w > right)
        width = right - x0;
    if (m_MemDC) ui::BitBlt(m_MemDC, 0, 0, width, h, dc, start, top, SRCCOPY);
    m_SavedX = start;
    m_SavedY = top;
    m_SavedWidth = width;
}

void CMarkerSprite::Draw(ui::DC* dc, int32_t x, int32_t y, int32_t left, int32_t right) {
    if (!m_Picture || !dc) return;
    if (!m_Created)
        Create(dc);
    else
        PutBack(dc);
    const int32_t w = m_Picture->Width(), h = m_Picture->Height();
    const int32_t x0 = x - w / 2, top = y - h;
    // In that same case 15 columns are drawn at left, skipping the picture's first 5.
    if (x0 < left)
        m_Picture->DrawPart(dc, left, top, w - (left - x0), h, left - x0, 0, 0);
    else if (x0 + w > right)
        m_Picture->DrawPart(dc, x0, top, right - x0, h, 0, 0, 0);
    else
        m_Picture->Draw(dc, x0, top);
}

void CMarkerSprite::Restore(ui::DC* dc) {
    if (m_Created && m_Picture && dc) PutBack(dc);
    m_SavedX = -1;
    m_SavedY = -1;
}

void CMarkerSprite::Reset() {
    m_DrawnX = -1;
    m_SavedX = -1;
    m_SavedY = -1;
}
