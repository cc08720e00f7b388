#pragma once
// Printing of views, as the framework's print commands do it: the print dialog (a printer of
// the desktop's printing system or a PDF file, and the copies), printing on the default
// printer without the dialog, and the print preview. A view is printed as its OnPrint draws
// it at the size of its window (child windows are no part of it), scaled to the page's
// printable width. Everything is for the ui thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

namespace ui {

class View;

// The framework's print commands, taken by every view.
constexpr UINT kCmdFilePrint = 57607;        // the print dialog, then the job
constexpr UINT kCmdFilePrintDirect = 57608;  // the default printer, no dialog
constexpr UINT kCmdFilePrintPreview = 57609;

// Control ids of the print dialog and the preview.
constexpr int32_t kPrintPrinterId = 1139;  // the printers (drop list)
constexpr int32_t kPrintToFileId = 1040;   // "Print to file"
constexpr int32_t kPrintFileId = 1155;     // the PDF file's path
constexpr int32_t kPrintCopiesId = 1154;
constexpr int32_t kPreviewPageId = 1156;   // the page picture
constexpr int32_t kPreviewPrintId = 57760; // "&Print..."

struct PrintTarget {
    std::string printer;  // one of PrinterNames(); not used with a file
    std::string file;     // not empty: a PDF file is written instead
    int copies = 1;
};

// A page picture: rows from the top, pixels 0x00RRGGBB.
struct PagePicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The desktop's printers, and its default one (empty when it has none).
std::vector<std::string> PrinterNames();
std::string DefaultPrinterName();

// Sends the pages as one job, each picture scaled to the printable width of its page (never
// beyond its own size at 96 dots per inch). False, with *why, when nothing was printed.
bool PrintPictures(const PrintTarget& target, const std::string& title, const std::vector<PagePicture>& pages,
                   std::string* why);

// What the view's OnPrint draws, at the size of its window, on white.
PagePicture PictureOfView(View* view);

// The print dialog; false on Cancel. *target gives the first choice and takes the new one.
bool RunPrintDialog(HWND owner, PrintTarget* target);
// The modal preview of the pages; true when its "Print..." was pressed.
bool RunPrintPreview(HWND owner, const std::vector<PagePicture>& pages);

// Where the print commands tell the user that a job failed (the program installs its message
// box); without one the failure goes to standard error.
void SetPrintNotice(std::function<void(const char* text)> notice);

// The three commands for a view; false for other ids.
bool RunViewPrintCommand(View* view, UINT id);

}  // namespace ui
