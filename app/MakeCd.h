#pragma once
// "Make CD...": the CD layout of a virtual project completed, the mode asked, the project
// rendered into one new CD file, its TOC written beside the project and the disc written from them. thread: ui.
#include <cstdint>

struct ProjektInfo;

// The "Make CD" mode dialog.
enum : int32_t {
    kMakeCdDialogId = 199, kMcOnTheFlyId = 297, kMcModuleId = 298, kMcNewFileId = 299, kMcExternalId = 318,
    kMcAsciiId = 326, kMcUnicodeId = 327, kMcShowTocId = 3, kMcPrintTocId = 4, kMcExportTocId = 95, kMcExportDdpId = 97,
    kMcDitherId = 96, kMcTroubleId = 3894, kMcTrackOptionsId = 6,
};

// -1 when it ends without writing, else 0.
int32_t MakeCdFromProject(ProjektInfo* pi);
// The choices the mode dialog keeps for the program run, back to a new file without the
// external software (a program started again in the same process: tests).
void ResetMakeCdChoices();

// "Load a TCX file...": a TOC file asked for becomes a new VIP with the first file it names as an
// object, its indexes, pauses and sub-indexes as CD markers and its disc data. 1 when made.
int32_t ImportTocFileAsVip();
// "DDP import file (*.tcd)...": a ".tcd" layout asked for becomes a new VIP with its audio file as
// an object, its records as CD markers (the first at the start) and its CD-TEXT. 1 when made.
int32_t ImportTcdFileAsVip();
// The same for a layout named by its path (a dropped or opened ".tcd" file).
int32_t ImportTcdFile(const char* path);
// "Save TOC": the project's CD audio, its TOC (in the form the "Make CD" dialog last chose) and
// a cue sheet under a name asked for. 1 when written.
int32_t SaveProjectToc(ProjektInfo* pi);
// "&Print TOC" and "External Program 2...": the project's TOC for the printing program beside
// the project ("Print.tcx" with [Setup] "UseTOCPrinter", else "Print.toc"). 1 when written.
int32_t PrintCdToc(ProjektInfo* pi);
// "Make CD (no calculations)": the TOC of a wave project over its own file, beside it. 1 when written.
int32_t WriteWaveToc(ProjektInfo* pi);
