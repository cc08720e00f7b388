// The pictures of the file manager's entries, by the image numbers of the item kinds
// (filemanager/xAppPath.h): drives by type, folders closed and open, the computer, the
// network and link roots, files.
// thread: ui.
#pragma once

#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"

namespace fm {

constexpr int kTreeImageCount = 26;
// A new list of 16 x 16 pictures; the caller destroys it.
ui::HIMAGELIST CreateTreeImages();
// Draws the picture with its top left corner at (x, y), without its ground.
void DrawTreeImage(ui::DC* dc, int image, int x, int y);
// The picture an entry shows while it is selected.
int SelectedImageOf(int image);

} // namespace fm
