#pragma once
// The drawing resources the main frame makes for the views and editors (pictures by
// resource number, the 2-pixel black pen, the shared brushes) and the machine facts it
// records at creation (system version, display depth, floating-point mode).
// For the ui thread unless it says otherwise.
#include <cstdint>
#include <memory>

#include "platform/ui/Gdi.h"

namespace controls { class CDIB; }

// Picture resources the frame loads. Required ones make its creation fail when missing.
constexpr int32_t kFrameBitmaps[] = {227, 228, 229, 356, 237, 254};
constexpr int32_t kFrameDibsFirst[] = {334, 295, 335, 296, 375, 376, 377, 378, 299, 337,
                                       336, 338, 341, 344, 345, 339, 346, 347, 348, 360};
constexpr int32_t kFrameDibsSecond[] = {380, 349, 350};
constexpr int32_t kFrameIcons[] = {474, 642};
constexpr int32_t kFrameOptionalDibs[] = {478, 485, 486, 571, 648, 1924};

// Registers a picture of our own drawing under every number above that has none yet, so
// a resource registered earlier (a skin, a test) stays. Again: nothing new.
void EnsureFrameBitmapResources();

// The system version as the program records it: size 148, the kernel release split into
// major, minor and build, the platform code 2 (the family every caller treats as current)
// and the system's name and release as text.
struct OsVersionRecord {
    uint32_t ov_Size;
    uint32_t ov_Major;
    uint32_t ov_Minor;
    uint32_t ov_Build;
    uint32_t ov_Platform;
    char ov_Text[128];
};
static_assert(sizeof(OsVersionRecord) == 148, "the version record is 148 bytes");
extern OsVersionRecord OsVersion;
// Fills the record from the running system; the size field is set first.
void ReadOsVersion(OsVersionRecord* record);

// Bits per pixel of the display, read when the frame is made (0 before).
extern int32_t DisplayBitsPerPixel;

// Brushes shared by the views besides the dialog and window brushes of the colour scheme:
// dark grey 0x7C7C7C and near-black 0x010101 (null while no frame exists).
extern HBRUSH DarkGreyBrush;
extern HBRUSH NearBlackBrush;

// thread: the calling thread only. Masks the underflow exception and, when the SSE option
// is on and the processor has it, loads the SSE control register (flush to zero, all
// exceptions masked).
void SetFrameFloatingPointMode();
