// The one-line info panes under the file manager's tree and list: what each view shows — for
// the tree "All folders" and the free space of the place's drive, for the list the numbers of
// its folders and files. A text reaches its pane 100 ms after the last change, so bursts of
// changes show once.
// thread: ui.
#pragma once

#include <cstdint>
#include <string>

#include "filemanager/xAppPath.h"

namespace fm {

// "[12 Mb free]", at 5 Mb or less "[3072 Kb free]", at 2 Kb or less "[2048 bytes free]".
std::string FreeSpaceText(uint64_t bytes);
// "1 Folder,  3 Files" (texts 2258/2259, 2260/2261).
std::string ListInfoText(int folders, int files);
// "All folders [... free]" for a local place; "All folders" for the others.
std::string TreeInfoText(const xAppPath& place);

} // namespace fm
