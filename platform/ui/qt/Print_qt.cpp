/*
 * Prints ready-made pictures, one to a page, on a named printer or into a PDF file, and lists the
 * printers the system knows. A job is checked before anything is drawn: first the pictures, then
 * the target. One painter then draws page after page, each picture shrunk or enlarged to fit. A
 * step that is refused ends the job with false and a sentence for the caller, who may pass null
 * when the reason does not matter.
 */
#include "platform/ui/Print.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <fstream>

namespace ui {

std::vector<std::string> PrinterNames() {
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
    return names;
}

std::string DefaultPrinterName() { return QPrinterInfo::defaultPrinterName().toStdString(); }

bool PrintPictures(const PrintTarget& target, const std::string& title, const std::vector<PagePicture>& pages,
                   std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    // One bad picture refuses the whole job. The pixel count must match exactly because QImage
    // below reads the buffer by width and height alone.
    if (pages.empty() || std::any_of(pages.begin(), pages.end(), [](const PagePicture& p) {
            return p.width <= 0 || p.height <= 0 || p.pixels.size() != size_t(p.width) * size_t(p.height);
        }))
        return fail("There is nothing to print.");
    QPrinter printer(QPrinter::HighResolution);
    if (!target.file.empty()) {
        // The engine opens the file only when painting starts; a file that cannot be made is
        // found here, before anything is drawn.
        if (!std::ofstream(target.file, std::ios::binary | std::ios::app)) return fail("The file " + target.file + " cannot be written.");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(target.file));
    } else {
        printer.setPrinterName(QString::fromStdString(target.printer));
        // The name is read back so that a job is refused rather than sent to a printer other than
        // the one asked for.
        if (!printer.isValid() || printer.printerName().toStdString() != target.printer)
            return fail("The printer " + target.printer + " is not available.");
    }
    printer.setCopyCount(std::max(1, target.copies));
    printer.setDocName(QString::fromStdString(title));
    QPainter painter;
    if (!painter.begin(&printer)) return fail("The printer could not be opened.");
    // Pictures go into the file as they are, never as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = printer.pageRect(QPrinter::DevicePixel);
    const double atScreen = printer.resolution() / 96.0;
    for (size_t i = 0; i < pages.size(); ++i) {
        // begin() has already opened the first page, so only the later ones ask for a new one.
        if (i > 0 && !printer.newPage()) {
            painter.end();
            return fail("The printer took no further page.");
        }
        const PagePicture& p = pages[i];
        // This QImage copies nothing: it reads the caller's pixels, four bytes each, so pages must
        // stay unchanged while drawing.
        const QImage image(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                           QImage::Format_RGB32);
        // The smallest factor wins, which keeps the proportions. At 1200 dpi atScreen is 12.5: a
        // picture 400 wide on a page 9600 dots wide could grow 24 times but stops at 5000 dots.
        const double scale = std::min({area.width() / p.width, area.height() / p.height, atScreen});
        painter.drawImage(QRectF(0, 0, p.width * scale, p.height * scale), image);
    }
    if (!painter.end()) return fail("The job could not be finished.");
    return true;
}

}  // namespace ui
