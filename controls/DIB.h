#pragma once
// Device-independent bitmaps in memory: the pictures of the owner-drawn controls, the
// frame's skin and the splash window. Loaded from bitmap files (Windows and OS/2 info
// headers) or from the bitmap resources (ui/Resources.h), recoloured, stacked and drawn
// whole, in parts, in grey or with a transparent key colour. Window tier, ui thread.
// Load and allocation failures show their message box (core/UserServices.h), return 0
// and leave the object as it was.
#include "platform/base/Mmio.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace controls {

// The header block always has room for 256 colour entries after the 40-byte header.
constexpr int32_t kDibHeaderBlock = 40 + 256 * 4;  // 1064
constexpr COLORREF kDibKeyColor = RGB(255, 0, 255);

// Colour-table entries of a header: colours used when set (Windows form), else 2, 16 or
// 256 for 1, 4 or 8 bits, 0 for more. Null: 0.
uint32_t GetDibColorCount(const BITMAPINFOHEADER* header);
// True unless the header is the 12-byte OS/2 form.
bool IsWindowsDibHeader(const BITMAPINFOHEADER* header);
// Bytes of one pixel row: padded to a multiple of 4.
int32_t DibRowBytes(int32_t width, int32_t bitsPerPixel);
// Draws a 24-bit DIB at (x, y) leaving pixels of the key colour out: opacity 255 copies,
// lower opacities blend (opacity * image + (255 - opacity) * device) / 256. source: the
// part of the image (top-left origin) drawn at (x, y), null = all. Nothing for
// opacity <= 0 or a null dc.
void DrawDibKeyed(ui::DC* dc, int x, int y, const BITMAPINFO* header, const uint8_t* bits,
                  const RECT* source, COLORREF key, int opacity);

// Why a quiet read failed: the file is missing, is no bitmap the reader takes, its
// run-length rows cannot be read, or memory ran out.
enum class DibReadError { None, Open, Invalid, Rle, Memory };

class CDIB {
public:
    CDIB();  // a 16 x 16 picture of 1 byte per pixel (grey table, black)
    virtual ~CDIB();
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    // Replaces the picture by a zeroed one with a grey colour table; 1 or 0 (then the
    // object holds no picture).
    virtual int Create(int width, int height, int bytesPerPixel);
    // A packed DIB (header, colour table, pixel rows) of size bytes; 1 or 0.
    virtual int CreateFromPacked(const void* packed, size_t size);
    // A bitmap file read from the handle's position; 1 or 0. Files may have the 12-, 40-,
    // 108- or 124-byte header, 1, 4, 8, 16, 24 or 32 bits and RLE8 or RLE4 rows (decoded to
    // plain rows); sides above 8192, more colours than the depth holds and rows or tables
    // outside the file are refused.
    virtual int Read(plat::MmioHandle file);
    // The file at path without any message: 1, or 0 with the reason (error may be null).
    int ReadFileQuiet(const char* path, DibReadError* error);
    // The bitmap resource of that number or name; 0 without message when none is registered.
    virtual int LoadResource(int32_t id);
    virtual int LoadResource(const char* name);
    // Stacks another picture of the same width and depth below this one (bottom-up: the
    // other's rows come first); 1 or 0 (nothing changes).
    virtual int AppendBits(const BITMAPINFO* otherHeader, const uint8_t* otherBits);
    virtual int Append(const CDIB& other);

    // Drawing through StretchDIBits with SRCCOPY (DrawErase: SRCERASE).
    virtual void StretchDraw(ui::DC* dc, int x, int y, int width, int height, int srcX, int srcY,
                             int srcWidth, int srcHeight) const;
    // The destination rectangle from the source origin at 1:1, or the whole image
    // stretched into it when whole is set. Source coordinates count from the bottom-left
    // pixel, as StretchDIBits takes them (the strips Append stacks lie below).
    virtual void DrawPart(ui::DC* dc, int x, int y, int width, int height, int srcX, int srcY,
                          int whole) const;
    virtual void Draw(ui::DC* dc, int x, int y) const;
    // On the display's own context; this window layer has none, so it draws nothing.
    virtual void DrawToDisplay(int x, int y) const;
    // 24-bit pictures leave magenta out (see DrawDibKeyed); other depths draw normally.
    virtual void DrawKeyed(ui::DC* dc, int x, int y, int opacity) const;
    // 24-bit: (b + g + r) / 3 per pixel; 8-bit: the colour index as grey; others normally.
    virtual void DrawGray(ui::DC* dc, int x, int y) const;
    virtual void DrawErase(ui::DC* dc, int x, int y, int width, int height, int srcX, int srcY,
                           int whole) const;
    virtual int Width() const;
    virtual int Height() const;

    // Colours are COLORREF words (0x00BBGGRR): the highest byte is compared with a pixel's
    // first (blue) byte. Kind 3 replaces old by new (colour table up to 8 bits, pixels at
    // 24 bits); at 24 bits kind 1 turns grey and kind 2 halves and then replaces.
    void Recolor(int kind, COLORREF oldColor, COLORREF newColor);
    uint32_t GetColorCount() const;

    // The names other parts of the program use for the same operations.
    int LoadFromResource(int32_t id) { return LoadResource(id); }
    void DrawTransparent(ui::DC* dc, int x, int y, int alpha) const { DrawKeyed(dc, x, y, alpha); }
    void DrawGrey(ui::DC* dc, int x, int y) const { DrawGray(dc, x, y); }

    // The blocks (null without a picture); rows bottom-up, padded to 4 bytes.
    const BITMAPINFO* Header() const { return m_header; }
    const uint8_t* Bits() const { return m_bits; }
    uint8_t* Bits() { return m_bits; }
    int BitCount() const { return m_header ? m_header->bmiHeader.biBitCount : 0; }
    int32_t RowBytes() const;
    size_t BitsSize() const { return m_bitsSize; }

private:
    void Free();
    void Replace(BITMAPINFO* header, uint8_t* bits, size_t bitsSize);
    int LoadBytes(const uint8_t* data, size_t size);
    void Blit(ui::DC* dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
              uint32_t rop) const;

    BITMAPINFO* m_header = nullptr;  // kDibHeaderBlock bytes
    uint8_t* m_bits = nullptr;
    size_t m_bitsSize = 0;
};

// The bytes of a bitmap file holding the picture: how pictures drawn by our own code
// become bitmap resources (ui::RegisterBitmapResource). Empty without a picture.
std::vector<uint8_t> MakeBmpFile(const CDIB& dib);

// A palette made from a picture's colour table. The window layer draws in true colour,
// so the palette is kept as its entries.
struct PaletteEntry {
    uint8_t peRed, peGreen, peBlue, peFlags;
};

class CDIBPal {
public:
    // 1, or 0 when the picture has no colour table ("Keine Farbtabelle vorhanden").
    int Create(const CDIB& dib);
    uint16_t Version() const { return m_version; }
    const std::vector<PaletteEntry>& Entries() const { return m_entries; }

private:
    uint16_t m_version = 0;
    std::vector<PaletteEntry> m_entries;
};

// A static control that paints an icon at its natural size at (0, 0). Icons are bitmap
// resources whose magenta pixels are transparent.
class CIconStatic : public ui::Window {
public:
    CIconStatic() = default;
    ~CIconStatic() override;
    // Takes the place of the dialog item (see SubclassDlgItem) and loads the icon;
    // false when the item is missing or the icon cannot be loaded.
    bool SubclassIcon(HWND dialog, int32_t controlId, int32_t iconId);
    const CDIB* Icon() const { return m_hasIcon ? &m_icon : nullptr; }
    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    CDIB m_icon;
    bool m_hasIcon = false;
};

}  // namespace controls
