#pragma once
// The note grid and zoom bar painted into a window layer DC (the edit window's back buffer).
// thread: ui.
#include "midi/NoteGrid.h"
#include "platform/ui/Gdi.h"

inline COLORREF GridColorRef(GridColor c) { return RGB((c >> 16) & 255, (c >> 8) & 255, c & 255); }

inline void FillGridColor(ui::DC* dc, const RECT& r, GridColor c) {
    HBRUSH b = ui::CreateSolidBrush(GridColorRef(c));
    ui::FillRect(dc, &r, b);
    ui::DeleteObject(reinterpret_cast<HGDIOBJ>(b));
}

class GridDcSurface : public GridSurface {
public:
    explicit GridDcSurface(ui::DC* dc) : dc_(dc) {}
    void Fill(const GridRect& r, GridColor c) override { FillGridColor(dc_, RECT{r.l, r.t, r.r, r.b}, c); }

private:
    ui::DC* dc_;
};
