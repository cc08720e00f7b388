// Bitmap bytes of any shape, as a bitmap file (read from memory as the skins read theirs),
// a bitmap file resource and a packed picture: loading any must end in 0 or a picture whose
// rows lie inside its own blocks.
#include "controls/DIB.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"
#include "platform/ui/Resources.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Touch(controls::CDIB& dib) {
    volatile uint8_t sink = 0;
    const size_t n = size_t(dib.RowBytes()) * size_t(dib.Height());
    for (size_t i = 0; i < n; i += 97) sink = sink ^ dib.Bits()[i];
    dib.Recolor(3, RGB(192, 192, 192), RGB(1, 2, 3));
    dib.Recolor(2, RGB(1, 1, 1), RGB(2, 2, 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::PutMemoryFile("mem:/fuzz/input.bmp", data, size);
    if (plat::MmioHandle h = plat::MmioOpen("mem:/fuzz/input.bmp", plat::kMmioRead)) {
        controls::CDIB file;
        if (file.Read(h)) Touch(file);
        plat::MmioClose(h);
    }
    ui::RegisterBitmapResource(1, std::vector<uint8_t>(data, data + size));
    controls::CDIB dib;
    if (dib.LoadResource(1)) Touch(dib);
    controls::CDIB packed;
    if (packed.CreateFromPacked(data, size)) {
        controls::CDIB copy;
        copy.Create(packed.Width(), 1, packed.BitCount() / 8 ? packed.BitCount() / 8 : 1);
        packed.Append(copy);
    }
    return 0;
}
