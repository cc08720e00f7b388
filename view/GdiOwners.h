#pragma once
// Small owners of drawing objects for the track view's painters: a pen or brush deleted,
// an object put back into its device context, a window's device context released when
// the scope ends, so early returns need no hand-written cleanup. thread: ui.
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

// A pen, brush, font or bitmap the scope made; deleted at its end (null: nothing).
template <class Handle>
class GdiOwned {
public:
    explicit GdiOwned(Handle h = nullptr) : h_(h) {}
    ~GdiOwned() {
        if (h_) ui::DeleteObject(h_);
    }
    GdiOwned(const GdiOwned&) = delete;
    GdiOwned& operator=(const GdiOwned&) = delete;
    Handle get() const { return h_; }
    operator Handle() const { return h_; }
    // Replaces the object (the old one is deleted).
    void reset(Handle h) {
        if (h_) ui::DeleteObject(h_);
        h_ = h;
    }

private:
    Handle h_;
};

using OwnedPen = GdiOwned<HPEN>;
using OwnedBrush = GdiOwned<HBRUSH>;

inline HPEN SolidPen(COLORREF colour, int width = 1) { return ui::CreatePen(PS_SOLID, width, colour); }

// Selects an object into a device context for the scope; the one it replaced goes back at
// its end (a null object selects nothing).
template <class Handle>
class SelectedInto {
public:
    SelectedInto(ui::DC* dc, Handle h) : dc_(dc), old_(dc && h ? ui::SelectObject(dc, h) : nullptr) {}
    ~SelectedInto() {
        if (old_) ui::SelectObject(dc_, old_);
    }
    SelectedInto(const SelectedInto&) = delete;
    SelectedInto& operator=(const SelectedInto&) = delete;

private:
    ui::DC* dc_;
    Handle old_;
};

// The device context of a window for the scope (null window or failure: get() is null).
class WindowDC {
public:
    explicit WindowDC(HWND window) : window_(window), dc_(window ? ui::GetDC(window) : nullptr) {}
    ~WindowDC() {
        if (dc_) ui::ReleaseDC(window_, dc_);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ui::DC* get() const { return dc_; }

private:
    HWND window_;
    ui::DC* dc_;
};

// An off-screen picture: a memory device context compatible with `like` holding a bitmap of
// the given size, both freed when the scope ends. get() is null when either could not be made.
class MemoryPicture {
public:
    MemoryPicture(ui::DC* like, int width, int height) : dc_(ui::CreateCompatibleDC(like)) {
        bitmap_ = dc_ ? ui::CreateCompatibleBitmap(like, width, height) : nullptr;
        old_ = bitmap_ ? ui::SelectObject(dc_, bitmap_) : nullptr;
    }
    ~MemoryPicture() {
        if (old_) ui::SelectObject(dc_, old_);
        if (bitmap_) ui::DeleteObject(bitmap_);
        if (dc_) ui::DeleteDC(dc_);
    }
    MemoryPicture(const MemoryPicture&) = delete;
    MemoryPicture& operator=(const MemoryPicture&) = delete;
    ui::DC* get() const { return old_ ? dc_ : nullptr; }

private:
    ui::DC* dc_;
    HBITMAP bitmap_ = nullptr;
    HBITMAP old_ = nullptr;
};
