/*
 * Works out the resolution and page position of a picture, paints it, and runs the page set-up and
 * preview dialogs on one QPrinter owned by TPicturePrinter. PrintResolution turns a file's stated
 * resolution into whole dpi. PrintPlacement converts picture pixels to device dots through both
 * resolutions and fits the result into the printable area. PrintPicture uses that placement to
 * paint. PageSetup and Preview either let a dialog hook answer or run the dialog modally, and the
 * preview repaints through PrintPicture whenever it emits paintRequested.
 */
#include "uPicturePrint.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintPreviewDialog>

#include <algorithm>
#include <cmath>

#include "Dialogs.h"
#include "QtConvert.h"

namespace {

constexpr int DefaultDpi = 300;

// A stated resolution as whole dots per inch, 0 when there is none to use.
int WholeDpi(double dpi)
{
    // The negated test also catches NaN; values below 0.5 would round to 0, and the upper bound
    // keeps the int conversion in range; 72.5 rounds to 72.
    if (!(dpi >= 0.5) || dpi > 1e6)
        return 0;
    return static_cast<int>(std::nearbyint(dpi));
}

} // namespace

QSize PrintResolution(double dpiX, double dpiY)
{
    const int x = WholeDpi(dpiX);
    const int y = WholeDpi(dpiY);
    // One unusable axis resets both: (72, 0) gives 300 by 300.
    if (x < 1 || y < 1)
        return {DefaultDpi, DefaultDpi};
    return {x, y};
}

QRectF PrintPlacement(QSize pictureSize, QSize dpi, QSizeF area, QSizeF deviceDpi)
{
    // Device dots = pixels * deviceDpi / dpi; 3000 pixels at 300 dpi on a 1200 dpi device become
    // 12000 dots.
    double width = pictureSize.width() * deviceDpi.width() / dpi.width();
    double height = pictureSize.height() * deviceDpi.height() / dpi.height();
    // Only shrinking happens, with one factor for both axes: for 12000 by 8000 in a 9600 by 14000
    // area, min(0.8, 1.75) gives 9600 by 6400, placed at (0, 3800).
    if (width > area.width() || height > area.height()) {
        const double shrink = std::min(area.width() / width, area.height() / height);
        width *= shrink;
        height *= shrink;
    }
    return {(area.width() - width) / 2, (area.height() - height) / 2, width, height};
}

bool PrintPicture(QPrinter& printer, const TBitmap& picture, QSize dpi)
{
    QPainter painter;
    // A printer that cannot start painting gets nothing drawn and yields false.
    if (!painter.begin(&printer))
        return false;
    // The painter's origin is the printable area's corner; its size is the device's.
    const QRectF place = PrintPlacement(QSize(picture.Width(), picture.Height()), dpi,
                                        QSizeF(printer.width(), printer.height()),
                                        QSizeF(printer.logicalDpiX(), printer.logicalDpiY()));
    // The picture is almost always scaled to device dots, so smooth filtering is asked for.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(place, ToQImage(picture));
    return painter.end();
}

// HighResolution gives the printer its device resolution rather than the screen's, which
// PrintPlacement relies on for sizing.
TPicturePrinter::TPicturePrinter() : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    // Margins and sizes read in inches until the user picks another unit.
    QPageLayout layout = m_printer->pageLayout();
    layout.setUnits(QPageLayout::Inch);
    m_printer->setPageLayout(layout);
}

bool TPicturePrinter::PageSetup(QWidget* parent)
{
    QPageSetupDialog dialog(m_printer.get(), parent);
    TDialogAnswer answer;
    if (AnswerFromHook({QStringLiteral("pagesetup"), dialog.windowTitle(), QString(), QMessageBox::NoIcon,
                        QMessageBox::Ok | QMessageBox::Cancel, &dialog},
                       answer)) {
        // Cancel from the hook leaves the printer's settings unchanged.
        if (answer.Button == QMessageBox::Ok)
            dialog.accept(); // takes the dialog's settings into the printer
        return true;
    }
    // The dialog's result is ignored; both paths report true.
    dialog.exec();
    return true;
}

bool TPicturePrinter::Preview(QWidget* parent, const TBitmap& picture, QSize dpi)
{
    QPrintPreviewDialog dialog(m_printer.get(), parent);
    bool printed = true;
    // printed is captured by reference, so it holds the outcome of the last repaint; with no
    // repaint it stays true.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter* printer) { printed = PrintPicture(*printer, picture, dpi); });
    TDialogAnswer answer;
    if (AnswerFromHook({QStringLiteral("printpreview"), dialog.windowTitle(), QString(), QMessageBox::NoIcon,
                        QMessageBox::Ok | QMessageBox::Cancel, &dialog},
                       answer)) {
        if (answer.Button == QMessageBox::Ok)
            printed = PrintPicture(*m_printer, picture, dpi);
        return printed;
    }
    dialog.exec();
    return printed;
}
