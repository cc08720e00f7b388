// Alone, not in a unity file (tests/app/CMakeLists.txt): the X headers' macros (None, Bool,
// Window ...) must not meet other sources.
#include "XPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Reads a window's content back from the X server, as one pixel or as a whole picture saved as
// PNG. Both entry points open a Connection of their own, let Grab fetch an XImage and must destroy
// that image themselves; the connection closes when they return.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct Connection {
    Display* d = XOpenDisplay(nullptr);
    ~Connection() {
        if (d) XCloseDisplay(d);
    }
};

// The window's image once the server shows it; null when it is not viewable.
XImage* Grab(Display* d, unsigned long w, int x, int y, unsigned width, unsigned height) {
    // Xlib's default handler ends the process on a protocol error such as a bad window. With this
    // one the failing call returns its failure value and Grab gives null.
    XSetErrorHandler(IgnoreXError);
    XSync(d, False);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return nullptr;
    // Width 0 asks for the whole window, so height is replaced along with it.
    if (width == 0) width = unsigned(a.width), height = unsigned(a.height);
    return XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
}

}  // namespace

uint32_t ReadXPixel(uintptr_t window, int x, int y) {
    Connection c;
    if (!c.d || !window) return 0xFFFFFFFFu;
    XImage* img = Grab(c.d, window, x, y, 1, 1);
    if (!img) return 0xFFFFFFFFu;
    const uint32_t p = uint32_t(XGetPixel(img, 0, 0));
    XDestroyImage(img);
    return p;
}

bool WriteXWindowPng(uintptr_t window, const std::string& path) {
    Connection c;
    if (!c.d || !window) return false;
    XImage* img = Grab(c.d, window, 0, 0, 0, 0);
    if (!img) return false;
    const std::string ppm = path + ".ppm";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (!f) {
        XDestroyImage(img);
        return false;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            // The pixel is split as 0xRRGGBB: 0x123456 gives the bytes 0x12, 0x34, 0x56.
            const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
    XDestroyImage(img);
    const std::string cmd = "convert '" + ppm + "' '" + path + "' && rm -f '" + ppm + "'";
    return std::system(cmd.c_str()) == 0;
}
