/*
 * Asks, in a modal Qt dialog, for the one save option the chosen file's format has: a JPEG quality
 * set by a spin box and a slider kept in step, or a TIFF compression picked from a combo box. The
 * file's extension decides which of the two is asked. Any other format returns at once with the
 * options untouched. A dialog hook may answer in place of the user, and only a confirmed answer
 * copies the widget's value back into the options.
 */
#include "uSaveOptions.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

#include "Dialogs.h"
#include "QtConvert.h"
#include "uLocalization.h"

namespace {

QString Tr(std::string_view english)
{
    return ToQString(Locale().Translate(english));
}

bool IsJpeg(const std::string& extension)
{
    return extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
}

bool IsTiff(const std::string& extension)
{
    return extension == ".tif" || extension == ".tiff";
}

} // namespace

// Codes 1 to 3 select a compression; 0 and every other value give None, so a stored byte such as 9
// saves uncompressed.
TTiffCompression TiffCompressionOf(std::uint8_t code)
{
    switch (code) {
    case 1: return TTiffCompression::LZW;
    case 2: return TTiffCompression::Deflate;
    case 3: return TTiffCompression::JPEG;
    default: return TTiffCompression::None;
    }
}

bool ExecuteSaveOptions(QWidget* parent, const std::filesystem::path& file, TSaveOptions& options)
{
    const std::string extension = LowerExtension(file);
    const bool jpeg = IsJpeg(extension);
    // Any other extension, or none at all, counts as answered: true, with the options unchanged.
    if (!jpeg && !IsTiff(extension))
        return true;

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("fmSaveOptions"));
    dialog.setWindowTitle(Tr("Save Options"));
    auto* form = new QFormLayout(&dialog);
    auto* seQuality = new QSpinBox(&dialog);
    auto* cbCompression = new QComboBox(&dialog);
    if (jpeg) {
        seQuality->setObjectName(QStringLiteral("seQuality"));
        seQuality->setRange(1, 100);
        // A stored quality outside 1..100 is shown clamped, e.g. 0 as 1, and is saved clamped if
        // confirmed.
        seQuality->setValue(std::clamp(options.JpegQuality, 1, 100));
        auto* tbQuality = new QSlider(Qt::Horizontal, &dialog);
        tbQuality->setObjectName(QStringLiteral("tbQuality"));
        tbQuality->setRange(1, 100);
        tbQuality->setValue(seQuality->value());
        // The two connections mirror each other without looping, because setValue with the value
        // already held emits no valueChanged.
        QObject::connect(tbQuality, &QSlider::valueChanged, seQuality, &QSpinBox::setValue);
        QObject::connect(seQuality, &QSpinBox::valueChanged, tbQuality, &QSlider::setValue);
        form->addRow(Tr("JPEG Quality") + QLatin1Char(':'), seQuality);
        form->addRow(QString(), tbQuality);
        cbCompression->hide();
    } else {
        cbCompression->setObjectName(QStringLiteral("cbCompression"));
        for (const char* name : {"None", "LZW", "Deflate", "JPEG"})
            cbCompression->addItem(Tr(name));
        // The items follow the codes 0..3 of TiffCompressionOf, so the index selected here and the
        // one stored below are the same code; an unknown code selects the index of None.
        cbCompression->setCurrentIndex(static_cast<int>(TiffCompressionOf(options.TiffCompression)));
        form->addRow(Tr("TIFF Compression") + QLatin1Char(':'), cbCompression);
        seQuality->hide();
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    TDialogAnswer answer;
    bool confirmed = false;
    // When the hook answers, the dialog is never executed, and the values read below are those the
    // widgets hold after the hook returns.
    if (AnswerFromHook({QStringLiteral("saveoptions"), dialog.windowTitle(), ToQString(file.string()),
                        QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel, &dialog},
                       answer))
        confirmed = answer.Button == QMessageBox::Ok;
    else
        confirmed = dialog.exec() == QDialog::Accepted;
    if (!confirmed)
        return false;
    if (jpeg)
        options.JpegQuality = seQuality->value();
    else
        options.TiffCompression = static_cast<std::uint8_t>(cbCompression->currentIndex());
    return true;
}
