/*
 * Prepares the drawing resources and machine facts the main frame needs while it is being created.
 * It registers generated pictures for resource numbers that have none, splits the system's
 * description into a version record and sets the floating-point mode of the calling thread. The
 * three jobs do not depend on each other, but the pictures must be registered before the frame
 * loads them. The brushes and the display depth are only defined here; the frame fills them in.
 */
#include "app/frame/FrameResources.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/DIB.h"
#include "core/FastMem.h"
#include "platform/base/SystemInfo.h"
#include "platform/ui/Resources.h"

OsVersionRecord OsVersion{};
int32_t DisplayBitsPerPixel = 0;
HBRUSH DarkGreyBrush = nullptr;
HBRUSH NearBlackBrush = nullptr;

namespace {

// A 24-bit picture of our own: a plate in a colour taken from the number with a lighter
// diagonal band, so neighbouring resources differ; icons sit on the magenta key.
void RegisterPicture(int32_t id, int size, bool icon) {
    if (ui::FindBitmapResource(id)) return;
    controls::CDIB dib;
    if (!dib.Create(size, size, 3)) return;
    // The multiplication sends neighbouring numbers to distant values. Each channel takes other
    // bits of the result and lands in 64 to 223.
    const uint32_t h = uint32_t(id) * 2654435761u;
    const uint8_t r = uint8_t(64 + (h >> 8) % 160), g = uint8_t(64 + (h >> 16) % 160), b = uint8_t(64 + (h >> 24) % 160);
    uint8_t* bits = dib.Bits();
    const int32_t row = dib.RowBytes();
    const int c = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* px = bits + y * row + 3 * x;
            // An icon is a disc around the middle: size 32 gives centre 16 and radius 15, and the
            // pixels outside take the key colour.
            const bool inside = !icon || (x - c) * (x - c) + (y - c) * (y - c) <= (c - 1) * (c - 1);
            if (!inside) {
                px[0] = 255, px[1] = 0, px[2] = 255;
                continue;
            }
            // For size 16 the band is five pixels wide. A channel of 100 becomes 178 on it. Pixels
            // are stored blue, green, red.
            const bool band = std::abs(x - y) <= size / 8;
            px[0] = band ? uint8_t(b / 2 + 128) : b;
            px[1] = band ? uint8_t(g / 2 + 128) : g;
            px[2] = band ? uint8_t(r / 2 + 128) : r;
        }
    ui::RegisterBitmapResource(id, controls::MakeBmpFile(dib));
}

}  // namespace

void EnsureFrameBitmapResources() {
    for (int32_t id : kFrameBitmaps) RegisterPicture(id, 16, false);
    for (int32_t id : kFrameDibsFirst) RegisterPicture(id, 16, false);
    for (int32_t id : kFrameDibsSecond) RegisterPicture(id, 16, false);
    for (int32_t id : kFrameIcons) RegisterPicture(id, 32, true);
    for (int32_t id : kFrameOptionalDibs) RegisterPicture(id, 16, false);
}

void ReadOsVersion(OsVersionRecord* record) {
    if (!record) return;
    *record = OsVersionRecord{};
    record->ov_Size = sizeof(OsVersionRecord);
    const std::string text = plat::SystemDescription();
    std::snprintf(record->ov_Text, sizeof record->ov_Text, "%s", text.c_str());
    // "Linux 6.1.0-18-amd64 (x86_64)": the release follows the system's name.
    const size_t space = text.find(' ');
    unsigned major = 0, minor = 0, build = 0;
    // Numbers that do not match stay 0, so "6.1" gives 6, 1, 0 and a text without a space gives
    // three zeros.
    if (space != std::string::npos) std::sscanf(text.c_str() + space + 1, "%u.%u.%u", &major, &minor, &build);
    record->ov_Major = major;
    record->ov_Minor = minor;
    record->ov_Build = build;
    record->ov_Platform = 2;
}

void SetFrameFloatingPointMode() {
    std::feclearexcept(FE_UNDERFLOW);
#if defined(__GLIBC__)
    fedisableexcept(FE_UNDERFLOW);
#endif
    if (CpuFeatures.cf_SimdInUse && CpuFeatures.cf_SimdPresent) SetSseControl();
}
