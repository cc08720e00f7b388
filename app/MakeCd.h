#pragma once
// "Make CD...": the CD layout of a virtual project completed, the project rendered into one new
// CD file, its TOC written beside the project and the disc written from them. thread: ui.
#include <cstdint>

struct ProjektInfo;

// -1 when it ends without writing, else 0.
int32_t MakeCdFromProject(ProjektInfo* pi);
