// The picture commands' dialogs, answered through the dialog hook: file
// dialogs with the design's filters, the save options, and printing to PDF.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QPrintPreviewDialog>
#include <QTest>
#include <QTransform>

#include "Dialogs.h"
#include "QtConvert.h"
#include "TestPictures.h"
#include "uFileDialogs.h"
#include "uPicturePrint.h"
#include "uSaveOptions.h"

namespace {

// Reads only the text inside the last pair of parentheses, so "TIFF Bitmap (TIF;TIFF) (…)" is
// tested against its patterns and not its description; for "All files (*)" that leaves "*". Each
// space-separated pattern becomes a wildcard expression, and the file matches if any of them does.
// The expressions are case-sensitive, so matching upper-case names relies on the patterns
// themselves, such as "*.[iI][nN][iI]".
bool Matches(const QString& nameFilter, const QString& file)
{
    const QString patterns = nameFilter.mid(nameFilter.lastIndexOf('(') + 1).chopped(1);
    for (const QString& pattern : patterns.split(' '))
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(file).hasMatch())
            return true;
    return false;
}

// Creates an empty file, which the file dialog test needs so there are names to list; a failed
// ASSERT here ends only this helper, not the calling test.
void Touch(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

// The index counts entries from 1, and 0, past-the-end and negative indices give an empty
// extension. The extension is the whole pattern less its first character, so "*.*" gives ".*" and
// a two-pattern entry keeps its ";*.tiff".
TEST(FilterExtension, IsTheIndexthPatternWithoutItsFirstCharacter)
{
    struct Case {
        const char* filter;
        int index;
        const char* extension;
    };
    const Case cases[] = {
        {SavePictureFilter, 1, ".jpg"}, {SavePictureFilter, 2, ".tif"}, {SavePictureFilter, 3, ".png"},
        {SavePictureFilter, 4, ".bmp"}, {SavePictureFilter, 0, ""},     {SavePictureFilter, 5, ""},
        {SavePictureFilter, -1, ""},    {SettingsFilter, 1, ".ini"},    {SettingsFilter, 2, ".*"},
        {OpenPictureFilter, 2, ".tif;*.tiff"},
    };
    for (const Case& c : cases) {
        // Adds the filter and index to any failure message, since the same EXPECT runs for every
        // case.
        SCOPED_TRACE(testing::Message() << c.filter << " / " << c.index);
        EXPECT_EQ(FilterExtension(c.filter, c.index), c.extension);
    }
}

// Only the part after the last dot of the file name is replaced: "holiday.2024.jpg" keeps ".2024",
// and the dot in "photos.d" is not taken as an extension. The folder comes from the first
// argument, and filter 0 leaves no extension.
TEST(ProposedSaveName, ReplacesTheOriginalsExtension)
{
    struct Case {
        const char* original;
        int filter;
        const char* proposed;
    };
    const Case cases[] = {
        {"/photos/IMG_1.NEF", 2, "/out/IMG_1.tif"},
        {"/photos/IMG_1.NEF", 1, "/out/IMG_1.jpg"},
        {"/photos/IMG_1.NEF", 0, "/out/IMG_1"},
        {"/photos/holiday.2024.jpg", 3, "/out/holiday.2024.png"},
        {"/photos.d/scan", 4, "/out/scan.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original);
        EXPECT_EQ(ProposedSaveName("/out/", c.original, c.filter), c.proposed);
    }
}

TEST(QtNameFilters, KeepTheEntriesAndMatchWithoutRegardToCase)
{
    // Seven entries: "All graphics" first, one per format, and "All files (*)" last.
    const QStringList open = QtNameFilters(OpenPictureFilter);
    ASSERT_EQ(open.size(), 7);
    EXPECT_TRUE(open[0].startsWith("All graphics ("));
    EXPECT_TRUE(open[1].startsWith("TIFF Bitmap (TIF;TIFF) ("));
    EXPECT_EQ(open[6], "All files (*)");
    struct Case {
        int entry;
        const char* file;
        bool match;
    };
    // Entry 0 takes every camera format in any case, while entry 5 takes NEF but not DCR; entry 6
    // takes names with or without a dot.
    const Case cases[] = {
        {0, "IMG_0001.JPG", true}, {0, "dsc_1.nef", true},  {0, "x.Cr2", true},   {0, "notes.txt", false},
        {0, "a.dcr", true},        {5, "a.dcr", false},     {5, "A.NEF", true},   {1, "scan.TIFF", true},
        {1, "scan.jpg", false},    {2, "p.JPE", true},      {6, "README", true},  {6, "x.y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " " << c.file);
        EXPECT_EQ(Matches(open[c.entry], c.file), c.match);
    }
    // Each entry keeps its original pattern in the description and adds the Qt pattern; "*.*"
    // becomes "*" so names without a dot are listed too.
    EXPECT_EQ(QtNameFilters(SettingsFilter),
              QStringList({"Photo Adjustment Settings (*.ini) (*.[iI][nN][iI])", "All Files (*.*) (*)"}));
}

// The patterns work in Qt's own dialog too: a camera's upper-case name is
// listed under the JPEG entry.
TEST(QtNameFilters, ListUpperCaseNamesInQtsDialog)
{
    QTemporaryDir folder;
    Touch(folder.filePath("IMG_0001.JPG"));
    Touch(folder.filePath("notes.txt"));
    QFileDialog dialog(nullptr, QString(), folder.path());
    // Keeps Qt's widget-based dialog, whose QFileSystemModel the test looks up below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(QtNameFilters(OpenPictureFilter));
    // Qt entry 2 is the JPEG entry, which must accept the upper-case ".JPG".
    dialog.selectNameFilter(QtNameFilters(OpenPictureFilter)[2]);
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Names that do not match are left out, or listed disabled.
    const auto shown = [&] {
        const QModelIndex root = model->index(folder.path());
        QStringList names;
        for (int i = 0; i < model->rowCount(root); ++i) {
            const QModelIndex index = model->index(i, 0, root);
            if (index.flags() & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
        return names;
    };
    // The model fills its rows in the background, so QTRY_COMPARE keeps processing events and
    // retries until the list matches or its timeout runs out.
    QTRY_COMPARE(shown(), QStringList{"IMG_0001.JPG"});
}

TEST(ExecuteFileDialog, AsksTheHookAndKeepsNameAndFilter)
{
    std::vector<TDialogRequest> asked;
    QString chosenFilter;
    TDialogAnswer reply{QMessageBox::Ok, "/pictures/out/result"};
    // Each dialog the code under test asks for reaches this lambda: it records the request, picks
    // a type in a file dialog when one is set, and answers with reply, whose Text serves as the
    // chosen file name.
    TDialogHookScope hook([&](const TDialogRequest& r) {
        asked.push_back(r);
        // qobject_cast gives null for any dialog that is not a QFileDialog, so a type is only
        // picked in file dialogs.
        auto* dialog = qobject_cast<QFileDialog*>(r.Dialog);
        if (dialog && !chosenFilter.isEmpty())
            dialog->selectNameFilter(chosenFilter);
        return reply;
    });

    // The state holds the folder, the 1-based filter index and the file name, and is both read and
    // updated by each call.
    TFileDialogState save{"/pictures/", 0, "/pictures/IMG_1"};
    ASSERT_TRUE(ExecuteFileDialog(nullptr, TFileDialogKind::Save, SavePictureFilter, save));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, "save");
    EXPECT_EQ(asked[0].Text, "/pictures/IMG_1");
    EXPECT_EQ(save.FilterIndex, 1); // 0 selects the first entry
    // The chosen name has no extension, so the selected type's extension is added: entry 1 gives
    // ".jpg".
    EXPECT_EQ(save.FileName, "/pictures/out/result.jpg");

    // The Qt list counts from 0, so its entry 1 is filter index 2, the TIFF type.
    chosenFilter = QtNameFilters(SavePictureFilter)[1];
    ASSERT_TRUE(ExecuteFileDialog(nullptr, TFileDialogKind::Save, SavePictureFilter, save));
    EXPECT_EQ(save.FilterIndex, 2);
    EXPECT_EQ(save.FileName, "/pictures/out/result.tif"); // the selected type's extension

    // The name already ends in ".PNG", so it is kept as it is, in upper case, even though TIFF is
    // the selected type.
    reply.Text = "/pictures/out/result.PNG";
    ASSERT_TRUE(ExecuteFileDialog(nullptr, TFileDialogKind::Save, SavePictureFilter, save));
    EXPECT_EQ(save.FileName, "/pictures/out/result.PNG"); // a name with its own extension stays

    // Cancel makes the call return false and leaves both name and filter index as the last
    // accepted dialog set them.
    reply = {QMessageBox::Cancel, {}};
    EXPECT_FALSE(ExecuteFileDialog(nullptr, TFileDialogKind::Save, SavePictureFilter, save));
    EXPECT_EQ(save.FileName, "/pictures/out/result.PNG");
    EXPECT_EQ(save.FilterIndex, 2);

    // The folder has no trailing slash; the request text shows that folder and file name are
    // joined with one.
    TFileDialogState open{"/photos", 3, "IMG_0001.JPG"};
    chosenFilter.clear();
    reply = {QMessageBox::Ok, "/photos/IMG_0002.JPG"};
    ASSERT_TRUE(ExecuteFileDialog(nullptr, TFileDialogKind::Open, OpenPictureFilter, open));
    EXPECT_EQ(asked.back().Kind, "open");
    EXPECT_EQ(asked.back().Text, "/photos/IMG_0001.JPG");
    EXPECT_EQ(open.FilterIndex, 3);
    EXPECT_EQ(open.FileName, "/photos/IMG_0002.JPG");

    TFileDialogState settings{{}, 2, {}};
    reply = {QMessageBox::Ok, "/cfg/mine"};
    // The last argument is the default extension, used because the selected "*.*" entry gives
    // none.
    ASSERT_TRUE(ExecuteFileDialog(nullptr, TFileDialogKind::Save, SettingsFilter, settings, "ini"));
    EXPECT_EQ(settings.FileName, "/cfg/mine.ini"); // "*.*" has no extension of its own
}

TEST(SaveOptions, AskForTheFormatsOptionsAndKeepThemOnCancel)
{
    int asked = 0;
    QMessageBox::StandardButton button = QMessageBox::Ok;
    TDialogHookScope hook([&](const TDialogRequest& r) {
        ++asked;
        EXPECT_EQ(r.Kind, "saveoptions");
        // Both controls may exist in the dialog, but only the one for the file's format is
        // visible; the hook edits just that one, and the value it expects shows that the dialog
        // starts from the options passed in.
        if (auto* quality = r.Dialog->findChild<QSpinBox*>("seQuality"); quality && quality->isVisibleTo(r.Dialog)) {
            EXPECT_EQ(quality->value(), 85);
            quality->setValue(42);
        }
        if (auto* compression = r.Dialog->findChild<QComboBox*>("cbCompression");
            compression && compression->isVisibleTo(r.Dialog)) {
            EXPECT_EQ(compression->currentIndex(), 2);
            compression->setCurrentIndex(1);
        }
        return TDialogAnswer{button, {}};
    });
    TSaveOptions options;
    // Puts the compression combo at index 2, which the hook checks before moving it to 1.
    options.TiffCompression = 2;
    // The extension is matched without regard to case: ".JPG" gets the quality question, and only
    // JpegQuality changes.
    ASSERT_TRUE(ExecuteSaveOptions(nullptr, "/x/a.JPG", options));
    EXPECT_EQ(options.JpegQuality, 42);
    EXPECT_EQ(options.TiffCompression, 2);

    // Set back to 85 because the hook expects the spin box to show 85 on each JPEG question.
    options.JpegQuality = 85;
    ASSERT_TRUE(ExecuteSaveOptions(nullptr, "/x/a.tiff", options));
    EXPECT_EQ(options.TiffCompression, 1);
    EXPECT_EQ(options.JpegQuality, 85);
    EXPECT_EQ(asked, 2);

    // PNG and BMP have no options, so the call succeeds without asking the hook.
    ASSERT_TRUE(ExecuteSaveOptions(nullptr, "/x/a.png", options)); // no options, no question
    ASSERT_TRUE(ExecuteSaveOptions(nullptr, "/x/a.bmp", options));
    EXPECT_EQ(asked, 2);

    // The hook still edits the controls before cancelling, so the unchanged 85 and 2 show that a
    // cancel discards the dialog's values.
    button = QMessageBox::Cancel;
    options.TiffCompression = 2;
    EXPECT_FALSE(ExecuteSaveOptions(nullptr, "/x/a.jpg", options));
    EXPECT_FALSE(ExecuteSaveOptions(nullptr, "/x/a.tif", options));
    EXPECT_EQ(options.JpegQuality, 85);
    EXPECT_EQ(options.TiffCompression, 2);

    EXPECT_EQ(TiffCompressionOf(0), TTiffCompression::None);
    EXPECT_EQ(TiffCompressionOf(3), TTiffCompression::JPEG);
    // An index outside the known values gives None.
    EXPECT_EQ(TiffCompressionOf(200), TTiffCompression::None);
}

TEST(ToQImage, CopiesThePixelsInTheirColours)
{
    // Numbered gives pixel (x, y) the colour red x, green y, blue x + 16 y, so each pixel tells
    // where it came from.
    const TBitmap picture = Numbered(5, 3);
    const QImage image = ToQImage(picture);
    ASSERT_EQ(image.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.pixel(x, y), qRgb(x, y, x + 16 * y)) << x << ", " << y;
    TBitmap palette(2, 1, pf1bit);
    // Palette entries are in blue, green, red, reserved order: entry 0 is red and entry 1 is blue.
    palette.SetPalette({{0, 0, 255, 0}, {255, 0, 0, 0}});
    // The most significant bit is the first pixel: 0b01… gives pixel 0 entry 0 (red) and pixel 1
    // entry 1 (blue).
    palette.ScanLine(0)[0] = 0b01000000;
    const QImage fromPalette = ToQImage(palette);
    EXPECT_EQ(fromPalette.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(fromPalette.pixel(1, 0), qRgb(0, 0, 255));
    // An empty bitmap gives a null image.
    EXPECT_TRUE(ToQImage(TBitmap()).isNull());
}

namespace {

struct TPrintedPage {
    // Number of page objects in the file; should be 1 for every print.
    int Pages = 0;
    QSizeF Paper;       // points
    QRectF Picture;     // points, from the bottom-left corner
    // Number of Do operators met in content streams; Picture holds the place of the last one.
    int Pictures = 0;
};

// What a PDF that Qt wrote shows: its pages, and where the pictures of its
// (one) page went, following the content's q / Q / cm operators.
TPrintedPage ReadPdf(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    TPrintedPage page;
    // "/Type /Page" also matches the start of "/Type /Pages", so the page tree is subtracted: one
    // page gives 2 − 1 = 1.
    page.Pages = int(pdf.count("/Type /Page")) - int(pdf.count("/Type /Pages"));
    // The first MediaBox found gives the paper size in points.
    const QRegularExpressionMatch box =
        QRegularExpression(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])").match(QString::fromLatin1(pdf));
    if (box.hasMatch())
        page.Paper = QSizeF(box.captured(1).toDouble(), box.captured(2).toDouble());
    qsizetype at = 0;
    // Each match ends a stream's dictionary; the loop walks the streams from the start of the file
    // to its end.
    while ((at = pdf.indexOf(">>\nstream", at)) >= 0) {
        // Looks back to the object's " obj" header, so the FlateDecode test reads only this
        // stream's dictionary.
        const qsizetype object = pdf.lastIndexOf(" obj", at);
        const bool deflated = pdf.mid(object, at - object).contains("/FlateDecode");
        // Skips the 9 characters of ">>\nstream" and the line end after them.
        qsizetype begin = at + 9;
        while (begin < pdf.size() && (pdf[begin] == '\r' || pdf[begin] == '\n'))
            ++begin;
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        // Continues after the 9 characters of "endstream", so the next search starts past this
        // stream.
        at = end + 9;
        if (!deflated)
            continue;
        const QByteArray data = pdf.mid(begin, end - begin);
        // qUncompress expects the expected size as 4 big-endian bytes before the zlib data; bytes
        // 00 10 00 00 are 0x100000, 1 MiB.
        QByteArray sized(4, '\0');
        sized[1] = char(0x10); // room for 1 MiB of content
        const QByteArray content = qUncompress(sized + data);
        // Only streams that draw an image are read; the others leave page unchanged.
        if (!content.contains(" Do"))
            continue;
        QTransform ctm;
        std::vector<QTransform> stack;
        std::vector<double> numbers;
        // Operands are collected until an operator consumes them; simplified joins the stream into
        // tokens separated by single spaces.
        for (const QByteArray& token : content.simplified().split(' ')) {
            bool number = false;
            const double value = token.toDouble(&number);
            if (number) {
                numbers.push_back(value);
                continue;
            }
            if (token == "q") {
                stack.push_back(ctm);
            } else if (token == "Q" && !stack.empty()) {
                ctm = stack.back();
                stack.pop_back();
            } else if (token == "cm" && numbers.size() >= 6) {
                const double* n = &numbers[numbers.size() - 6];
                // The new matrix is applied before the current one, as in PDF's concatenation of
                // transforms.
                ctm = QTransform(n[0], n[1], n[2], n[3], n[4], n[5]) * ctm;
            } else if (token == "Do") {
                // An image occupies the unit square of its own space, so mapping that square
                // through the current matrix gives its place on the page.
                page.Picture = ctm.mapRect(QRectF(0, 0, 1, 1));
                ++page.Pictures;
            }
            // Operands are dropped after every operator, known or not, so the next operator never
            // consumes stale numbers.
            numbers.clear();
        }
    }
    return page;
}

} // namespace

// The picture prints at the resolution read with it (300 dpi when the file
// states none), centred; a picture larger than the printable area is shrunk.
TEST(PicturePrinter, PrintsOnePageWithThePictureAtItsSizeInInches)
{
    struct Case {
        const char* what;
        QSize picture;
        double dpiX, dpiY;
        // Zero means the expected width is the printable width and the height half of it, since
        // that case's picture is twice as wide as high.
        QSizeF inches; // 0: shrunk to the printable width
    };
    const Case cases[] = {
        {"300 dpi stated", {600, 300}, 300, 300, {2, 1}},
        {"72 dpi stated", {144, 72}, 72, 72, {2, 1}},
        {"none stated: 300 dpi", {600, 300}, 0, 0, {2, 1}},
        {"0.4 dpi: 300 dpi", {300, 600}, 0.4, 0.4, {1, 2}},
        {"larger than the page", {6000, 3000}, 300, 300, {0, 0}},
    };
    QTemporaryDir folder;
    int asked = 0;
    TDialogHookScope hook([&](const TDialogRequest& r) {
        ++asked;
        EXPECT_EQ(r.Kind, "printpreview");
        EXPECT_NE(qobject_cast<QPrintPreviewDialog*>(r.Dialog), nullptr);
        return TDialogAnswer{QMessageBox::Ok, {}};
    });
    TPicturePrinter printer;
    // The printer's page layout uses inches.
    EXPECT_EQ(printer.Printer().pageLayout().units(), QPageLayout::Inch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = folder.filePath(QString::fromUtf8(c.what) + ".pdf");
        // Each case prints to its own PDF in the temporary folder, so every file holds one
        // preview's output.
        printer.Printer().setOutputFormat(QPrinter::PdfFormat);
        printer.Printer().setOutputFileName(file);
        ASSERT_TRUE(printer.Preview(nullptr, Numbered(c.picture.width(), c.picture.height()),
                                    PrintResolution(c.dpiX, c.dpiY)));
        const TPrintedPage page = ReadPdf(file);
        EXPECT_EQ(page.Pages, 1);
        ASSERT_EQ(page.Pictures, 1);
        // The printable area in points, the unit ReadPdf reports.
        const QRectF printable = printer.Printer().pageLayout().paintRect(QPageLayout::Point);
        const QSizeF expected = c.inches.isNull()
                                    ? QSizeF(printable.width(), printable.width() / 2)
                                    : c.inches * 72;
        EXPECT_NEAR(page.Picture.width(), expected.width(), 0.1);
        EXPECT_NEAR(page.Picture.height(), expected.height(), 0.1);
        // Centred in the printable area, which Qt's default margins centre on the paper.
        EXPECT_NEAR(page.Picture.center().x(), page.Paper.width() / 2, 0.6);
        EXPECT_NEAR(page.Picture.center().y(), page.Paper.height() / 2, 0.6);
    }
    // One preview request per case.
    EXPECT_EQ(asked, 5);
}

TEST(PicturePrinter, ReportsAPrinterThatCannotPrint)
{
    TDialogHookScope hook([&](const TDialogRequest&) { return TDialogAnswer{QMessageBox::Ok, {}}; });
    TPicturePrinter printer;
    printer.Printer().setOutputFormat(QPrinter::PdfFormat);
    printer.Printer().setOutputFileName("/nonexistent-folder/x.pdf");
    // The PDF cannot be written to a folder that does not exist, so Preview reports false.
    EXPECT_FALSE(printer.Preview(nullptr, Numbered(4, 4), QSize(300, 300)));
}
