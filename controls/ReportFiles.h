#pragma once
// Reports the program writes out as text documents (marker list, file list, object list,
// CD lists): where the file goes and what happens when one is there already. A report never
// takes the place of a file the program did not write. ui thread.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;

// Opens the report file (created or emptied, read and write) for pi (null: a temporary name
// in the temporary-files folder, prefix "KOR"); ".rtf" when rtf, else ".txt". pathOut (at
// least 260 characters, may be null) gets its full name. Null when no file can be had: the
// file layer's message, or the message that no free name is left.
plat::MmioHandle CreateReportFile(ProjektInfo* pi, char* pathOut, int32_t rtf);
// The first line of the file is the heading of one of our reports (title, " - ").
bool IsReportFile(const char* path);
