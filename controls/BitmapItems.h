#pragma once
// Bitmap items of the skinned-control layer and 24-bit image stretching: the skinned windows
// scale their 24-bit device-independent images themselves, bilinear, with a cheap smoothing
// of rows that repeat a source row. Window tier, ui thread (the thread that draws).
#include <cstdint>

#include "core/Lists.h"
#include "platform/ui/Gdi.h"

namespace controls {

enum : int32_t { kBitmapItemPlain = 3, kBitmapItemSecond = 10 };

struct BitmapItem {
    ListNode bi_Node;
    int32_t bi_Kind;
    uint8_t bi_Flag;
    HBITMAP bi_Bitmap;
    int32_t bi_Width;
    int32_t bi_Height;
    int32_t bi_BackgroundMode;   // 1 transparent
    COLORREF bi_Transparent;     // magenta
    uint8_t* bi_Image;           // a device-independent image drawn through StretchImage24
};

// Zeroed, background transparent with key magenta, kind and bitmap unset; null when no
// memory is left. FreeBitmapItem takes it back with its bitmap and image.
BitmapItem* NewBitmapItem();
void FreeBitmapItem(BitmapItem* item);
// A new item at the end of the layer's list with a bitmap compatible with dc of that size;
// kind 10 with secondKind, else 3. Null (nothing added) when the item or bitmap fails.
BitmapItem* CreateBitmapItem(ListHeader* list, int32_t* count, ui::DC* dc, int32_t width, int32_t height,
                             int32_t secondKind);

// Bytes of one 24-bit row: padded to 4.
int32_t Image24Stride(int32_t width);
// The header of a 24-bit bottom-up image of the rectangle's size.
void InitImage24Header(const RECT* rect, BITMAPINFOHEADER* header);
// Zeroed pixels for the header it fills (free with std::free); null for a width or height of
// 0 or less, or without memory.
uint8_t* CreateImage24(BITMAPINFOHEADER* header, int32_t width, int32_t height);

// Draws the whole source image into the rectangle (x, y top-down, width, height) of the
// target image, clipped to the target. sourceStride 0: from the source header. 1 drawn; 0
// for a header that is not the 40-byte form, a compressed or not 24-bit source or target,
// an empty rectangle or source (then the target is untouched).
int32_t StretchImage24(const BITMAPINFOHEADER* sourceHeader, const uint8_t* sourceBits,
                       const BITMAPINFOHEADER* targetHeader, uint8_t* targetBits, int32_t x, int32_t y,
                       int32_t width, int32_t height, int32_t sourceStride);

}  // namespace controls
