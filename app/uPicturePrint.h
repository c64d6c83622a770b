#pragma once
// Printing a picture: the print preview and page set-up of the main window on
// one printer kept for the session, and where the picture goes on the page.
// The picture prints at the resolution read with the Original, centred in the
// printable area and shrunk to it (keeping its shape) when larger.

#include <QPrinter>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <memory>

#include "TBitmap.h"

class QWidget;

// Dots per inch to print at: each of the file's resolutions rounded half to
// even; 300 for both when either is not stated, not a number, or rounds to
// less than 1 (a file that states 0 would otherwise print at 0 dpi).
QSize PrintResolution(double dpiX, double dpiY);

// Where a picture of pictureSize pixels at dpi goes in a printable area of
// area device pixels at deviceDpi dots per inch, relative to the area's
// top-left corner.
QRectF PrintPlacement(QSize pictureSize, QSize dpi, QSizeF area, QSizeF deviceDpi);

// Paints picture on printer's first page, placed as above. False when the
// printer cannot be painted on (it cannot start a job).
bool PrintPicture(QPrinter& printer, const TBitmap& picture, QSize dpi);

class TPicturePrinter {
public:
    TPicturePrinter();
    QPrinter& Printer() { return *m_printer; }

    // The page set-up dialog on the printer (Kind "pagesetup" for the hook).
    // False when the dialog could not be shown or the printer refused it.
    bool PageSetup(QWidget* parent);
    // The print preview of picture, from which the user prints (Kind
    // "printpreview"; a hook's Ok prints at once, as the dialog's print button
    // would). False when printing failed: the caller says "Printer Error".
    bool Preview(QWidget* parent, const TBitmap& picture, QSize dpi);

private:
    std::unique_ptr<QPrinter> m_printer;
};
