#pragma once
// The AIFF export commands of the document: the project (a virtual project's mixdown) as an
// AIFF file of 24-bit integer or 32-bit float samples. 8-bit projects are converted to the
// chosen width; a float project louder than full scale (on either channel) is lowered to it.
// ui thread only.
#include <cstdint>

struct ProjektInfo;

// bits 24 or 32; path null: asked in the save dialog beside the project. 1 written, 0 refused,
// cancelled or failed (a message names why; a cancel leaves no file).
int32_t ExportAiffFile(ProjektInfo* pi, int32_t bits, const char* path);
