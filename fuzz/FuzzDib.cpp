// Bitmap bytes of any shape, as a bitmap file resource and as a packed picture: loading
// either must end in 0 or a picture whose rows lie inside its own blocks.
#include "controls/DIB.h"
#include "platform/ui/Resources.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ui::RegisterBitmapResource(1, std::vector<uint8_t>(data, data + size));
    controls::CDIB dib;
    if (dib.LoadResource(1)) {
        volatile uint8_t sink = 0;
        const size_t n = size_t(dib.RowBytes()) * size_t(dib.Height());
        for (size_t i = 0; i < n; i += 97) sink = sink ^ dib.Bits()[i];
        dib.Recolor(3, RGB(192, 192, 192), RGB(1, 2, 3));
        dib.Recolor(2, RGB(1, 1, 1), RGB(2, 2, 2));
    }
    controls::CDIB packed;
    if (packed.CreateFromPacked(data, size)) {
        controls::CDIB copy;
        copy.Create(packed.Width(), 1, packed.BitCount() / 8 ? packed.BitCount() / 8 : 1);
        packed.Append(copy);
    }
    return 0;
}
