// Skin bitmap bytes of any shape, loaded as the skinned controls load their files and drawn
// whole, in a part, greyed, keyed and zoomed: loading ends in an empty bitmap or one whose
// drawing stays inside its rows and colour table.
#include "mixer/skin/SctrlBitmap.h"
#include "platform/base/File.h"
#include "platform/ui/Png.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ui::DC* dc = ui::test::CreateSurfaceDC(64, 64);
    plat::PutMemoryFile("mem:/fuzz/skin.bmp", data, size);
    mixer::SctrlBitmap b{};
    b.transparentColor = mixer::kSctrlDefaultTransparent;
    if (mixer::SctrlLoadBitmapFile(&b, "mem:/fuzz/skin.bmp")) {
        mixer::SctrlSetDrawZoom(1.0, 1.0);
        mixer::SctrlDrawBitmap(&b, dc, 0, 0, nullptr, 0);
        mixer::SctrlDrawBitmap(&b, dc, 0, 0, nullptr, mixer::kSctrlDrawGreyed | mixer::kSctrlDrawTransparent);
        const RECT part{1, 1, 40, 40};
        mixer::SctrlDrawBitmap(&b, dc, 2, 2, &part, 0);
        mixer::SctrlSetBitmapTransparency(&b, 0x000000);
        mixer::SctrlDrawBitmap(&b, dc, 0, 0, nullptr, 0);
        // Scaled drawing converts the part to 24 bits first; keep the scaled size small.
        if (b.width <= 512 && b.height <= 512) {
            mixer::SctrlSetDrawZoom(0.25, 0.5);
            mixer::SctrlDrawBitmap(&b, dc, 3, 3, &part, 0);
        }
    }
    mixer::SctrlFreeBitmap(&b);
    return 0;
}
