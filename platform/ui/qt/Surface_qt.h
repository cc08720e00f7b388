#pragma once
#include <QImage>
#include <functional>
namespace ui::qt {
// The back buffer of one window: every drawing goes here; the paint event only copies it.
struct Surface {
    QImage image;                                        // QImage::Format_RGB32, client size
    std::function<void(int x, int y, int w, int h)> changed; // schedule a screen update
    // A resize only notes the new size; the buffer of that size (the old content top-left, as
    // far as every size since kept it, the rest in fill) is made at the next Image(): a window
    // laid out many times before it draws again allocates and fills once.
    void Resize(int w, int h, QRgb fill);
    QImage& Image();

private:
    int pendingW_ = -1, pendingH_ = -1;  // -1: no resize pending
    int keepW_ = 0, keepH_ = 0;
    QRgb fill_ = 0;
};
}

#include "platform/ui/Types.h"

namespace ui { class DC; }
namespace ui::qt {
// A DC drawing on s (client coordinates). The surface must outlive the DC; its image may
// be replaced (resize) while the DC exists. Released with ReleaseSurfaceDC.
ui::DC* CreateSurfaceDC(Surface* s);
void ReleaseSurfaceDC(ui::DC* dc);
// Limits everything dc draws to r (null = no limit), beneath the clip region the program
// sets: BeginPaint passes the update rectangle so that painting leaves XOR-drawn marks
// outside it alone. SelectClipRgn and RestoreDC do not lift it.
void SetSurfaceDCSystemClip(ui::DC* dc, const RECT* r);
// Creates the toolkit's application object (widgets-capable) when none exists yet; for
// tests and tools without ui::Application. Returns false when it cannot be created.
bool EnsureGuiApplication();
}
