// The picture commands in the main window, as a user meets them: every box
// and dialog answered through the dialog hook by its kind, pictures made here
// or taken from the shared test data.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "Dialogs.h"
#include "EnhanceFile.h"
#include "ImageIO.h"
#include "MainWindowFixture.h"
#include "QtConvert.h"
#include "TPictureView.h"
#include "TestPictures.h"
#include "bmpRot.h"
#include "uLocalization.h"
#include "uMainWindow.h"
#include "uParameters.h"
#include "uPicturePrint.h"
#include "uSaveOptions.h"
#include "ui_uMainWindow.h"

namespace fs = std::filesystem;

namespace {

// Answers each request by its kind ("message", "open", "save", "saveoptions",
// "printpreview", "browser", ...) and records it.
class TAnswers {
public:
    // The lambda captures this, so every dialog request is answered by Answer for as long as
    // m_scope lives; m_scope is declared last, so it is built after the two maps it reads and
    // destroyed before them.
    TAnswers() : m_scope([this](const TDialogRequest& r) { return Answer(r); }) {}

    // A later Set for the same kind replaces the earlier answer; text carries the file name that
    // "open" and "save" requests return, and stays empty for plain buttons.
    void Set(const QString& kind, QMessageBox::StandardButton button, QString text = {})
    {
        m_answers[kind] = {button, std::move(text)};
    }
    // Runs on each request of kind before it is answered (the dialog is r.Dialog).
    void OnRequest(const QString& kind, std::function<void(const TDialogRequest&)> action)
    {
        // One action per kind: a second call for the same kind replaces the first.
        m_actions[kind] = std::move(action);
    }
    // Appended in arrival order, one entry per request, whether or not an answer was set; tests
    // clear it so they see only the requests of their own step.
    QStringList Asked; // "kind: text"

private:
    // Records the request first, then runs any action while the dialog still exists, and only then
    // picks the answer; a kind with no answer set gets Cancel with empty text.
    TDialogAnswer Answer(const TDialogRequest& r)
    {
        Asked << r.Kind + QStringLiteral(": ") + r.Text;
        if (const auto action = m_actions.find(r.Kind); action != m_actions.end())
            action->second(r);
        const auto answer = m_answers.find(r.Kind);
        return answer != m_answers.end() ? answer->second : TDialogAnswer{QMessageBox::Cancel, {}};
    }

    std::map<QString, TDialogAnswer> m_answers;
    std::map<QString, std::function<void(const TDialogRequest&)>> m_actions;
    TDialogHookScope m_scope;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Serialises the picture to BMP so two pictures compare byte for byte, size and header included.
std::vector<std::uint8_t> Bytes(const TBitmap& picture)
{
    const TByteBuffer bmp = picture.SaveToBmp();
    return {bmp.begin(), bmp.end()};
}

// A plain byte search for text anywhere in the data, used to find the software text inside a saved
// file.
bool Contains(const std::vector<std::uint8_t>& data, const std::string& text)
{
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

// A 120 x 80 face: skin, with two red pupils (each with a white catchlight)
// around (40, 40) and (80, 40).
TBitmap RedEyedFace()
{
    // Each pupil is the 11 x 11 square where x is 35..45 or 75..85 and y is 35..45; p[2] is the
    // byte later read as Red, so a pupil has R 200, G 30, B 40 and skin R 210, G 150, B 130.
    TBitmap picture(120, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            const bool pupil = (std::abs(x - 40) < 6 || std::abs(x - 80) < 6) && std::abs(y - 40) < 6;
            // Only (38, 38) and (78, 38) are catchlights, pure white inside each pupil.
            const bool light = pupil && (x == 38 || x == 78) && y == 38;
            p[2] = light ? 255 : pupil ? 200 : 210;
            p[1] = light ? 255 : pupil ? 30 : 150;
            p[0] = light ? 255 : pupil ? 40 : 130;
        }
    return picture;
}

void SendMouse(QWidget* viewport, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move reports no single button of its own while buttons still lists the held ones; press
    // and release use the left button. Positions are viewport coordinates, mapped to global ones
    // for the event.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// A user drags a selection from one viewport position to another.
void DrawSelection(TPictureView* view, QPoint from, QPoint to)
{
    // Press, a move to the midpoint, then a move to the end, with no release, so a test can read
    // the frame while the drag is still on and call EndDrag afterwards; from (10, 10) to (350,
    // 510) passes through (180, 260).
    SendMouse(view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton);
    SendMouse(view->viewport(), QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    SendMouse(view->viewport(), QEvent::MouseMove, to, Qt::LeftButton);
}

void EndDrag(TPictureView* view, QPoint at)
{
    // The release carries no held buttons, as after a real left-button drag.
    SendMouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void Drop(TfmMain& window, const QList<QUrl>& urls)
{
    // The same mime data backs both the enter and the drop event, so it must outlive both sends;
    // both happen at (10, 10) in window coordinates.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

class PictureCommands : public MainWindow {
protected:
    // A picture file made here, saved as file in the test's folder.
    fs::path Made(const TBitmap& picture, const std::string& name)
    {
        // Written with default IO parameters into the fixture's folder, so each test's files stay
        // apart.
        const fs::path file = m_folder / name;
        SavePicture(file, picture, TIOParams());
        return file;
    }

    // The window with file loaded on the Original page, shown at 800 x 700.
    static void Open(TfmMain& window, TAnswers& answers, const fs::path& file)
    {
        // The "open" answer returns file, so the Open command loads it without a real dialog. The
        // ASSERT stops only this helper, not the calling test, and its message lists every request
        // seen. Asked is cleared so callers start from nothing.
        answers.Set("open", QMessageBox::Ok, ToQString(file.string()));
        window.acFileOpenExecute();
        ASSERT_TRUE(window.HasOriginal) << answers.Asked.join("; ").toStdString();
        answers.Asked.clear();
    }
};

} // namespace

TEST_F(PictureCommands, OpenAsksAboutAnUnsavedResultAndCancelKeepsEverything)
{
    TAnswers answers;
    TfmMain window;
    const fs::path first = Made(Numbered(30, 20), "first.bmp");
    Open(window, answers, first);
    window.ivResult()->SetPicture(Numbered(10, 10));
    // The flags are set by hand to stand for a Result the user has not saved.
    window.HasResult = window.ResultUnsaved = true;

    answers.Set("message", QMessageBox::Cancel);
    answers.Asked.clear();
    window.acFileOpenExecute();
    // Exactly one request: after Cancel on the save question the command stops before showing the
    // open dialog.
    EXPECT_EQ(answers.Asked, QStringList{"message: The Result picture is not saved. Do you want to save it now?"});
    EXPECT_EQ(window.OpenDialog.FileName, ToQString(first.string()));
    EXPECT_EQ(window.ivOriginal()->Picture().Width(), 30);
    EXPECT_TRUE(window.HasResult);
    EXPECT_TRUE(window.ResultUnsaved);

    answers.Set("message", QMessageBox::No);
    // An upper-case extension must load like a lower-case one.
    const fs::path second = Made(Numbered(7, 5), "IMG_0002.BMP");
    answers.Set("open", QMessageBox::Ok, ToQString(second.string()));
    window.acFileOpenExecute();
    EXPECT_EQ(window.ivOriginal()->Picture().Width(), 7);
    EXPECT_FALSE(window.HasResult);
    // The title carries the full path of the file just opened.
    EXPECT_EQ(window.windowTitle(), "Lumetta - " + ToQString(second.string()));
}

TEST_F(PictureCommands, ADropLoadsTheFirstLocalFileAndKeepsTheSelectionMode)
{
    TAnswers answers;
    TfmMain window;
    Open(window, answers, Made(Numbered(30, 20), "first.bmp"));
    window.acEditCropExecute();
    ASSERT_TRUE(window.CropMode);

    // A path beyond 255 characters is taken whole.
    fs::path deep = m_folder;
    // Six folder names of 50 letters each, a to f, push the full path past 255 characters.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, char('a' + i));
    fs::create_directories(deep);
    const fs::path dropped = deep / "dropped.bmp";
    SavePicture(dropped, Numbered(9, 4), TIOParams());
    ASSERT_GT(dropped.string().size(), 255u);

    // A remote URL is ignored: the 30-pixel picture stays.
    Drop(window, {QUrl("https://example.org/x.jpg")});
    EXPECT_EQ(window.ivOriginal()->Picture().Width(), 30) << "not a local file";
    // Of two local files only the first is loaded (9 pixels wide), and the open dialog remembers
    // its path.
    Drop(window, {QUrl::fromLocalFile(ToQString(dropped.string())),
                  QUrl::fromLocalFile(ToQString((m_folder / "first.bmp").string()))});
    EXPECT_EQ(window.ivOriginal()->Picture().Width(), 9);
    EXPECT_EQ(window.OpenDialog.FileName, ToQString(dropped.string()));
    // Loading a dropped file leaves crop mode and its status panel as they were.
    EXPECT_TRUE(window.CropMode);
    EXPECT_EQ(window.StatusPanels[4]->text(), "[Crop]");

    // A folder cannot be loaded: the Original is dropped and the error message is shown, answered
    // Cancel by default.
    Drop(window, {QUrl::fromLocalFile(ToQString(m_folder.string()))}); // a folder
    EXPECT_FALSE(window.HasOriginal);
    EXPECT_TRUE(answers.Asked.contains("message: Error occured while loading the image"));
}

TEST_F(PictureCommands, YesThenACancelledSaveDialogStillCloses)
{
    TAnswers answers;
    TfmMain window;
    Open(window, answers, Made(Numbered(30, 20), "first.bmp"));
    window.ivResult()->SetPicture(Numbered(10, 10));
    window.HasResult = window.ResultUnsaved = true;
    window.show();
    // On the Original page, where the Save command is not offered: the Yes still saves.
    answers.Set("message", QMessageBox::Yes);
    answers.Set("save", QMessageBox::Cancel);
    // The close goes on although the save dialog was cancelled, and the Result stays unsaved.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(answers.Asked.filter(QRegularExpression("^save: ")).size() == 1);
    EXPECT_TRUE(window.ResultUnsaved);
}

// The window's JPEG equals lumetta-cli's with the same settings and quality;
// both carry the camera data, the orientation to save and the software text.
TEST_F(PictureCommands, SavesWhatLumettaCliWritesWithTheCameraData)
{
    const fs::path photo = TestData() / "exif" / "Canon_40D.jpg";
    // Without the shared data folder the test is skipped rather than failed.
    if (TestData().empty() || !fs::exists(photo))
        GTEST_SKIP() << "no shared test data";
    TAnswers answers;
    TfmMain window;
    Open(window, answers, photo);
    TIOParams loaded;
    // The photo's own metadata, to compare the camera make after saving.
    LoadPictureMetadata(photo, loaded);
    window.acViewResultExecute();
    ASSERT_TRUE(window.HasResult);

    const fs::path ini = m_folder / "settings.ini";
    // The window's current settings go to an ini file so the command-line tool enhances with
    // exactly the same values.
    ASSERT_TRUE(window.SaveSettingsFile(ToQString(ini.string())));
    const fs::path windowJpeg = m_folder / "window.jpg";
    answers.Set("save", QMessageBox::Ok, ToQString(windowJpeg.string()));
    answers.Set("saveoptions", QMessageBox::Ok);
    window.acFileSaveExecute();
    ASSERT_TRUE(fs::exists(windowJpeg)) << answers.Asked.join("; ").toStdString();
    EXPECT_FALSE(window.ResultUnsaved);
    // The save folder is remembered with a trailing slash, and the filter index with it.
    EXPECT_EQ(window.Settings.SavePicturePath, m_folder.string() + "/");
    EXPECT_EQ(window.Settings.SavePictureFilter, 1);

    const fs::path cliJpeg = m_folder / "cli.jpg";
    QProcess cli;
    // The tool gets the same photo, the saved settings and quality 85; the window's JPEG is
    // compared with its output byte for byte.
    cli.start(LUMETTA_CLI_PATH, {"enhance", ToQString(photo.string()), ToQString(cliJpeg.string()), "--settings",
                                 ToQString(ini.string()), "--quality", "85"});
    // Up to 60 seconds for the tool to finish before the test fails.
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(FileBytes(windowJpeg) == FileBytes(cliJpeg)) << "the window's JPEG differs from lumetta-cli's";

    // window.jpg already exists from the first save, so only window.tif is saved here, with the
    // "save" and "saveoptions" answers set just above. Each file must keep the camera make, carry
    // the window's save orientation and contain the software text.
    for (const char* name : {"window.jpg", "window.tif"}) {
        SCOPED_TRACE(name);
        const fs::path saved = m_folder / name;
        if (!fs::exists(saved)) {
            answers.Set("save", QMessageBox::Ok, ToQString(saved.string()));
            window.acFileSaveExecute();
        }
        TIOParams params;
        LoadPictureMetadata(saved, params);
        EXPECT_EQ(params.Exif.Make, loaded.Exif.Make);
        EXPECT_EQ(params.Exif.Orientation, window.SaveOrientation);
        EXPECT_TRUE(Contains(FileBytes(saved), SoftwareText()));
    }
}

TEST_F(PictureCommands, SaveProposesTheOriginalsNameAndGivesTheSelectedTypesExtension)
{
    TAnswers answers;
    TfmMain window;
    Open(window, answers, Made(Numbered(30, 20), "IMG_1.bmp"));
    window.ivResult()->SetPicture(Numbered(10, 10));
    window.HasResult = window.ResultUnsaved = true;
    // Filter 2 is the type chosen here; the test expects it to give the .tif extension.
    window.Settings.SavePicturePath = (m_folder / "out").string() + "/";
    window.Settings.SavePictureFilter = 2;
    window.SaveDialog.FilterIndex = 2;
    fs::create_directories(m_folder / "out");
    // The answer gives a name with no extension; the command must append .tif.
    answers.Set("save", QMessageBox::Ok, ToQString((m_folder / "out" / "named").string()));
    answers.Set("saveoptions", QMessageBox::Ok);
    window.acFileSaveExecute();
    // The save dialog is offered the Original's base name with the selected type's extension, in
    // the remembered folder.
    EXPECT_TRUE(answers.Asked.contains("save: " + ToQString((m_folder / "out" / "IMG_1.tif").string())));
    EXPECT_TRUE(fs::exists(m_folder / "out" / "named.tif"));

    // Cancelling the options cancels the save.
    window.ResultUnsaved = true;
    // A .jpg name, but the options dialog is cancelled, so nothing may be written.
    answers.Set("save", QMessageBox::Ok, ToQString((m_folder / "out" / "other.jpg").string()));
    answers.Set("saveoptions", QMessageBox::Cancel);
    window.acFileSaveExecute();
    EXPECT_FALSE(fs::exists(m_folder / "out" / "other.jpg"));
    EXPECT_TRUE(window.ResultUnsaved);
}

TEST_F(PictureCommands, AFailingSaveKeepsTheOldFileAndTheUnsavedResult)
{
    TAnswers answers;
    TfmMain window;
    Open(window, answers, Made(Numbered(30, 20), "first.bmp"));
    window.ivResult()->SetPicture(Numbered(10, 10));
    window.HasResult = window.ResultUnsaved = true;
    const fs::path old = m_folder / "old.gif";
    // A text file under a picture name, to show that a failed save leaves the existing file as it
    // was.
    std::ofstream(old) << "an old file";
    // Two ways to fail: an existing file and a folder that does not exist. Each must give the
    // error message naming the target and leave the Result unsaved.
    for (const fs::path& target : {old, m_folder / "gone" / "x.jpg"}) {
        SCOPED_TRACE(target.string());
        answers.Set("save", QMessageBox::Ok, ToQString(target.string()));
        answers.Set("saveoptions", QMessageBox::Ok);
        answers.Set("message", QMessageBox::Ok);
        answers.Asked.clear();
        window.acFileSaveExecute();
        EXPECT_TRUE(answers.Asked.contains("message: Error occured while saving the file "
                                           + ToQString(target.string())))
            << answers.Asked.join("; ").toStdString();
        EXPECT_TRUE(window.ResultUnsaved);
    }
    std::ifstream in(old);
    std::string kept;
    std::getline(in, kept);
    // The old text must survive the failed save unchanged.
    EXPECT_EQ(kept, "an old file");
}

TEST_F(PictureCommands, CopyPutsTheResultOnTheClipboardOnTheResultPageOnly)
{
    TAnswers answers;
    TfmMain window;
    Open(window, answers, Made(Numbered(30, 20), "first.bmp"));
    window.ivResult()->SetPicture(Numbered(12, 7));
    window.HasResult = true;
    // The clipboard is emptied first so the null check below proves nothing was copied.
    QApplication::clipboard()->clear();
    window.acEditCopyExecute(); // Original page: nothing
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
    // Page 1 is the Result; only there does Copy put the picture on the clipboard.
    window.ActiveView = 1;
    window.acEditCopyExecute();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(12, 7));
    // Numbered puts (11, 6, 107) at (11, 6), so this checks size, the last pixel and its channel
    // order.
    EXPECT_EQ(copied.pixel(11, 6), qRgb(11, 6, 11 + 16 * 6));
}

TEST_F(PictureCommands, PrintsTheResultToPdfAndSaysWhenThePrinterFails)
{
    TAnswers answers;
    TfmMain window;
    Open(window, answers, Made(Numbered(30, 20), "first.bmp"));
    window.ivResult()->SetPicture(Numbered(600, 300));
    window.HasResult = true;
    window.ActiveView = 1;
    const fs::path pdf = m_folder / "print.pdf";
    // The printer writes a PDF to this file, so printing needs no real device.
    window.Printer().Printer().setOutputFormat(QPrinter::PdfFormat);
    window.Printer().Printer().setOutputFileName(ToQString(pdf.string()));
    answers.Set("printpreview", QMessageBox::Ok);
    window.acFilePrintExecute();
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_FALSE(answers.Asked.contains("message: Printer Error"));

    // A file in a folder that does not exist makes the print fail and must bring the "Printer
    // Error" message.
    window.Printer().Printer().setOutputFileName(ToQString((m_folder / "gone" / "x.pdf").string()));
    answers.Set("message", QMessageBox::Ok);
    window.acFilePrintExecute();
    EXPECT_TRUE(answers.Asked.contains("message: Printer Error"));
}

// A photo stored with orientation 6: clockwise once saves 1, twice 8; four
// turns give the Original back byte for byte. A photo stored upright keeps 1.
TEST_F(PictureCommands, RotationsTurnTheOriginalExactlyAndFollowTheOrientation)
{
    TAnswers answers;
    TfmMain window;
    Open(window, answers, Made(Numbered(5, 3), "first.bmp"));
    const std::vector<std::uint8_t> before = Bytes(window.ivOriginal()->Picture());
    // Orientation 6 with tracking on: each clockwise turn moves the save orientation along 6, 1,
    // 8, 3 and back to 6, and a counter-clockwise turn steps back.
    window.CurrentOrientation = window.SaveOrientation = 6;
    window.TrackOrientation = true;
    // Cleared so the next check shows that the rotation itself marks the panel modified.
    window.SetPanelModified(false);
    window.acEditRotateClockwise->setEnabled(true);
    window.acEditRotateClockwiseExecute();
    EXPECT_TRUE(window.PanelModified());
    EXPECT_EQ(window.ivOriginal()->Picture().Width(), 3);
    // Clockwise, the 5 x 3 picture becomes 3 x 5 and its new top-left pixel is the old
    // bottom-left, (0, 2).
    EXPECT_EQ(window.ivOriginal()->Picture().Pixel(0, 0), Numbered(5, 3).Pixel(0, 2));
    EXPECT_EQ(window.SaveOrientation, 1);
    window.acEditRotateClockwiseExecute();
    EXPECT_EQ(window.SaveOrientation, 8);
    window.acEditRotateClockwiseExecute();
    window.acEditRotateClockwiseExecute();
    // Four clockwise turns must give the same BMP bytes, so no turn loses or shifts a pixel.
    EXPECT_EQ(Bytes(window.ivOriginal()->Picture()), before);
    EXPECT_EQ(window.SaveOrientation, 6);
    window.acEditRotateCounterClockwiseExecute();
    EXPECT_EQ(window.SaveOrientation, 3);

    window.CurrentOrientation = window.SaveOrientation = 1;
    window.TrackOrientation = false;
    // With tracking off a rotation changes neither orientation.
    window.acEditRotateCounterClockwiseExecute();
    EXPECT_EQ(window.CurrentOrientation, 1);
    EXPECT_EQ(window.SaveOrientation, 1);
}

TEST_F(PictureCommands, CropModeAsksAndCropsExactly)
{
    TAnswers answers;
    TfmMain window;
    window.resize(900, 700);
    window.show();
    const TBitmap source = Numbered(200, 150);
    Open(window, answers, Made(source, "first.bmp"));
    TPictureView* view = window.ivOriginal();
    window.acViewZoom100Execute();

    window.acEditCropExecute();
    EXPECT_TRUE(window.CropMode);
    EXPECT_TRUE(window.acEditCrop->isChecked());
    EXPECT_EQ(window.StatusPanels[4]->text(), "[Crop]");
    EXPECT_EQ(view->ViewCursor().shape(), Qt::CrossCursor);
    // Crop mode switches the view to selecting and the cross cursor; leaving restores scrolling
    // and the pointing hand.
    EXPECT_EQ(view->MouseInteract(), miSelect);

    // Leaving without a selection asks nothing.
    window.acEditCropExecute();
    EXPECT_FALSE(window.CropMode);
    EXPECT_TRUE(answers.Asked.isEmpty()) << answers.Asked.join("; ").toStdString();
    EXPECT_EQ(view->MouseInteract(), miScroll);
    EXPECT_EQ(view->ViewCursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(window.StatusPanels[4]->text(), "");

    // No first, then Yes: the first round must leave the picture as it is, so the crop checked
    // after the loop comes from the Yes round alone.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        window.acEditCropExecute();
        // Right and bottom are exclusive: 20..70 by 30..60 gives 50 x 30 pixels.
        view->SetSelection(20, 30, 70, 60);
        answers.Set("message", answer);
        answers.Asked.clear();
        window.SetPanelModified(false);
        window.acEditCropExecute();
        EXPECT_EQ(answers.Asked, QStringList{"message: Crop the picture?"});
        EXPECT_FALSE(view->HasSelection());
        EXPECT_FALSE(window.CropMode);
        // Only a Yes marks the panel modified; either answer clears the selection and ends crop
        // mode.
        EXPECT_EQ(window.PanelModified(), answer == QMessageBox::Yes);
    }
    const TBitmap& cropped = view->Picture();
    ASSERT_EQ(cropped.Width(), 50);
    ASSERT_EQ(cropped.Height(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(cropped.Pixel(x, y), source.Pixel(20 + x, 30 + y));
}

// While a crop frame is drawn it turns red and yellow at the ratio 0.68.
TEST_F(PictureCommands, TheCropFrameIsColouredAtThePrintRatio)
{
    TAnswers answers;
    TfmMain window;
    window.resize(1000, 800);
    window.show();
    Open(window, answers, Made(TBitmap(1200, 1200), "big.bmp"));
    TPictureView* view = window.ivOriginal();
    // At zoom 50 from the top-left, one screen pixel is two picture pixels: a drag from (10, 10)
    // to (350, 510) covers 680 x 1000 picture pixels.
    view->SetZoom(50);
    view->SetViewXY(0, 0);
    window.acEditCropExecute();
    struct Case {
        QPoint to;
        QColor first, second;
    };
    // 680 / 1000 is 0.68 and gives red and yellow; 666 / 1000 misses it and keeps black and white;
    // a 1000 x 680 frame is read as the same ratio turned on its side.
    const Case cases[] = {{{350, 510}, Qt::red, Qt::yellow},     // 680 x 1000
                          {{343, 510}, Qt::black, Qt::white},    // 666 x 1000
                          {{510, 350}, Qt::red, Qt::yellow}};    // 1000 x 680
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x() << "," << c.to.y());
        DrawSelection(view, {10, 10}, c.to);
        EXPECT_EQ(view->SelectionColor1(), c.first);
        EXPECT_EQ(view->SelectionColor2(), c.second);
        EndDrag(view, c.to);
        view->Deselect();
    }
    // Leaving crop mode must return the frame colours to black and white.
    answers.Set("message", QMessageBox::No);
    window.acEditCropExecute();
    EXPECT_EQ(view->SelectionColor1(), QColor(Qt::black));
    EXPECT_EQ(view->SelectionColor2(), QColor(Qt::white));
}

TEST_F(PictureCommands, RedEyeModeDarkensThePupilsOfTheSelectionOnly)
{
    TAnswers answers;
    TfmMain window;
    window.resize(900, 700);
    window.show();
    const TBitmap face = RedEyedFace();
    Open(window, answers, Made(face, "face.bmp"));
    TPictureView* view = window.ivOriginal();
    window.acEditRedEyeExecute();
    EXPECT_TRUE(window.RedEyeMode);
    EXPECT_EQ(window.StatusPanels[4]->text(), "[Red Eye]");
    EXPECT_EQ(view->ViewCursor().shape(), Qt::CrossCursor);
    // 30..50 on both axes takes in the left pupil (35..45) and none of the right one.
    view->SetSelection(30, 30, 50, 50); // the left eye
    answers.Set("message", QMessageBox::Yes);
    window.acEditRedEyeExecute();
    EXPECT_EQ(answers.Asked, QStringList{"message: Fix the red eye?"});
    EXPECT_FALSE(window.RedEyeMode);
    const TBitmap& fixed = view->Picture();
    // The pupil's red drops from 200 to 35, half of G 30 plus B 40.
    EXPECT_EQ(fixed.Pixel(40, 40).Red, 35);           // the pupil: red = (G + B) / 2
    EXPECT_EQ(fixed.Pixel(38, 38), face.Pixel(38, 38)); // the catchlight
    EXPECT_EQ(fixed.Pixel(31, 31), face.Pixel(31, 31)); // skin, r about 0.33
    EXPECT_EQ(fixed.Pixel(80, 40), face.Pixel(80, 40)); // the other eye, outside
    EXPECT_TRUE(window.PanelModified());
}

TEST_F(PictureCommands, AClickOutsideEndsTheModeAndEveryCommandEndsItFirst)
{
    TAnswers answers;
    TfmMain window;
    window.resize(900, 700);
    window.show();
    Open(window, answers, Made(Numbered(200, 150), "first.bmp"));
    TPictureView* view = window.ivOriginal();
    window.acViewZoom100Execute();
    view->SetViewXY(0, 0);
    // Zoom 100 from the top-left, so picture offsets map one to one onto screen offsets from this
    // corner.
    const QPoint corner = view->PictureToScreen({20, 30});

    window.acEditCropExecute();
    struct Click {
        const char* what;
        QPoint at;
        Qt::KeyboardModifiers modifiers;
    };
    // Each click here must keep crop mode: inside the selection, on a grip, near a grip, or
    // outside while Shift is held.
    const Click keeping[] = {
        {"inside: the view moves the selection", corner + QPoint(50, 40), Qt::NoModifier},
        {"on the drawn corner grip", corner + QPoint(-3, -3), Qt::NoModifier},
        {"within 15 pixels of the right middle grip", view->PictureToScreen({132, 65}), Qt::NoModifier},
        {"outside with Shift", corner + QPoint(150, 110), Qt::ShiftModifier},
    };
    for (const Click& click : keeping) {
        SCOPED_TRACE(click.what);
        view->SetSelection(20, 30, 120, 100);
        SendMouse(view->viewport(), QEvent::MouseButtonPress, click.at, Qt::LeftButton, click.modifiers);
        EndDrag(view, click.at);
        EXPECT_TRUE(window.CropMode);
        EXPECT_EQ(view->MouseInteract(), miSelect);
    }
    view->SetSelection(20, 30, 120, 100);
    // The same spot as the Shift click, (170, 140) in the picture and outside the selection:
    // without Shift it ends crop mode with no question and no crop.
    SendMouse(view->viewport(), QEvent::MouseButtonPress, corner + QPoint(150, 110), Qt::LeftButton);
    EndDrag(view, corner + QPoint(150, 110));
    EXPECT_FALSE(window.CropMode);
    EXPECT_FALSE(view->HasSelection());
    EXPECT_EQ(view->MouseInteract(), miScroll);
    EXPECT_EQ(window.StatusPanels[4]->text(), "");
    EXPECT_EQ(view->Picture().Width(), 200);
    EXPECT_TRUE(answers.Asked.isEmpty()) << answers.Asked.join("; ").toStdString();

    // A double click on the selection asks; so does each command before its own work.
    answers.Set("message", QMessageBox::No);
    window.acEditRedEyeExecute();
    view->SetSelection(20, 30, 120, 100);
    window.ivOriginalDblClick();
    EXPECT_EQ(answers.Asked, QStringList{"message: Fix the red eye?"});
    EXPECT_FALSE(window.RedEyeMode);
    // Each command must first ask about the pending crop and end crop mode before doing its own
    // work.
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"rotate", [&] { window.acEditRotateClockwiseExecute(); }},
        {"red eye", [&] { window.acEditRedEyeExecute(); }},
        {"open", [&] { window.acFileOpenExecute(); }},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        window.acEditCropExecute();
        view->SetSelection(20, 30, 120, 100);
        answers.Asked.clear();
        // Cancel keeps the Open command from loading anything once the crop question is answered.
        answers.Set("open", QMessageBox::Cancel);
        command();
        ASSERT_FALSE(answers.Asked.isEmpty());
        EXPECT_EQ(answers.Asked.first(), "message: Crop the picture?");
        EXPECT_FALSE(window.CropMode);
    }
}

TEST_F(PictureCommands, ZoomCommandsActOnTheCurrentView)
{
    TAnswers answers;
    TfmMain window;
    window.resize(900, 700);
    window.show();
    Open(window, answers, Made(Numbered(400, 300), "first.bmp"));
    TPictureView* view = window.ivOriginal();
    window.acViewZoom100Execute();
    EXPECT_DOUBLE_EQ(view->Zoom(), 100);
    window.acViewZoomInExecute();
    EXPECT_DOUBLE_EQ(view->Zoom(), 110);
    view->SetZoom(1000);
    window.acViewZoomInExecute();
    window.acViewZoomInExecute();
    // From 1000 the first step reaches 1100 and the second stays there, so 1100 is the top; panel
    // 3 shows it.
    EXPECT_DOUBLE_EQ(view->Zoom(), 1100);
    EXPECT_EQ(window.StatusPanels[3]->text(), "1100%");
    view->SetZoom(1);
    window.acViewZoomOutExecute();
    // At 1 zooming out changes nothing, so 1 is the bottom.
    EXPECT_DOUBLE_EQ(view->Zoom(), 1);
    window.acViewZoomToFitExecute();
    EXPECT_LT(view->Zoom(), 300);
    // Zoom commands act only on the current view; the Result keeps its zoom.
    EXPECT_DOUBLE_EQ(window.ivResult()->Zoom(), 100) << "the Result view is not the current view";
}

// The default settings resize the Result to 800 pixels and frame it: the
// views show the same part of the scene at the same size.
TEST_F(PictureCommands, SyncZoomShowsTheSameSceneOnAResizedFramedResult)
{
    TAnswers answers;
    TfmMain window;
    window.resize(1000, 760);
    window.show();
    Open(window, answers, Made(Numbered(1600, 1200), "first.bmp"));
    // Unchecked means the two views' zoom and position are synchronised; checking it below makes
    // them independent.
    window.cbSmartZoom->setChecked(false);
    window.acViewResultExecute();
    ASSERT_TRUE(window.HasResult);
    const int resultWidth = window.ivResult()->Picture().Width();
    WideString parameters;
    ASSERT_TRUE(Succeeded(window.AdjustmentControl->Get_Parameters(&parameters)));
    const TFrameExtent frame = FrameExtentOf(parameters);
    ASSERT_GT(frame.Width, 0);
    // The scene's width in the Result is its width minus the frame; with a 40-pixel frame on an
    // 800-pixel Result that is 760.
    const int shown = resultWidth - frame.Width; // the scene's width in the Result
    ASSERT_LT(shown, 1600);

    window.acViewOriginalExecute();
    window.ivOriginal()->SetZoom(50);
    window.ivOriginal()->SetViewXY(20, 10);
    window.acViewResultExecute();
    EXPECT_EQ(window.ivOriginal()->width(), window.ivResult()->width());
    // The Original's 1600 pixels at 50% fill 800 screen pixels, so the Result's scene is zoomed to
    // match: 1600 * 50 / 760 is about 105.26 in that example.
    EXPECT_DOUBLE_EQ(window.ivResult()->Zoom(), 1600 * 50.0 / shown);
    // The Result scrolls to the Original's x plus half the frame's width, but never past the
    // scroll bar's maximum.
    EXPECT_EQ(window.ivResult()->ViewX(),
              std::min(20 + frame.Width / 2, window.ivResult()->horizontalScrollBar()->maximum()));
    window.acViewOriginalExecute();
    // Back on the Original the zoom is derived from the Result again, so it is compared with a
    // tolerance.
    EXPECT_NEAR(window.ivOriginal()->Zoom(), 50, 1e-9);
    window.cbSmartZoom->setChecked(true); // independent zoom: nothing is synchronised
    window.ivResult()->SetZoom(40);
    window.acViewOriginalExecute();
    // With independent zoom the Result's 40 does not reach the Original.
    EXPECT_DOUBLE_EQ(window.ivOriginal()->Zoom(), 50);
}

TEST_F(PictureCommands, SettingsFilesGoThroughTheirDialogs)
{
    TAnswers answers;
    TfmMain window;
    const fs::path saved = m_folder / "mine";
    answers.Set("save", QMessageBox::Ok, ToQString(saved.string()));
    window.acFileSaveSettingsExecute();
    // A name given without extension is saved with .ini, and the settings dialog remembers the
    // full name.
    EXPECT_TRUE(fs::exists(m_folder / "mine.ini"));
    EXPECT_EQ(window.sdSettings.FileName, ToQString((m_folder / "mine.ini").string()));

    answers.Set("open", QMessageBox::Ok, ToQString((m_folder / "missing.ini").string()));
    answers.Asked.clear();
    window.acFileLoadSettingsExecute();
    // Only the open request itself: a missing file brings no further message.
    EXPECT_EQ(answers.Asked.size(), 1) << "nothing shown for a file that cannot be read";
}

// One session as a user works: a test photo opened and cropped, the red eyes
// of a made picture removed, enhanced, saved and printed to PDF. With
// LUMETTA_SCREENSHOTS naming a folder (run under Xvfb to see the real thing)
// the crop frame, the picture before and after the red eye and the print
// preview are saved there.
TEST_F(PictureCommands, ASessionOpensCropsFixesEnhancesSavesAndPrints)
{
    const fs::path photo = TestData() / "exif" / "Canon_40D.jpg";
    // Without the shared data folder the test is skipped rather than failed.
    if (TestData().empty() || !fs::exists(photo))
        GTEST_SKIP() << "no shared test data";
    const QString shots = qEnvironmentVariable("LUMETTA_SCREENSHOTS");
    // Does nothing unless the screenshot folder is set; pending events are processed first so the
    // grab shows the latest painting.
    const auto shoot = [&](QWidget* widget, const char* name) {
        if (shots.isEmpty())
            return;
        QApplication::processEvents();
        widget->grab().save(QDir(shots).filePath(QString::fromUtf8(name)));
    };
    TAnswers answers;
    TfmMain window;
    window.resize(1100, 760);
    window.show();
    // Waits until the window is on screen, which the grabs and mouse positions rely on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Open(window, answers, photo);
    TPictureView* view = window.ivOriginal();
    const QSize photoSize(view->Picture().Width(), view->Picture().Height());

    window.acEditCropExecute();
    // The frame runs from one eighth to six eighths of the width and from one eighth to seven
    // eighths of the height, turned into screen points at the current zoom.
    const QPoint from = view->PictureToScreen({photoSize.width() / 8, photoSize.height() / 8});
    const QPoint to = view->PictureToScreen({photoSize.width() * 6 / 8, photoSize.height() * 7 / 8});
    DrawSelection(view, from, to);
    shoot(&window, "crop-frame.png");
    EndDrag(view, to);
    // SelX2 and SelY2 are exclusive, so one is taken off to make a QRect whose size equals the
    // selection's.
    const QRect selection(QPoint(view->SelX1(), view->SelY1()), QPoint(view->SelX2() - 1, view->SelY2() - 1));
    answers.Set("message", QMessageBox::Yes);
    // A double click with Yes crops to the selection, as the crop command does.
    window.ivOriginalDblClick();
    EXPECT_EQ(QSize(view->Picture().Width(), view->Picture().Height()), selection.size());

    // Any question raised while the next picture opens is answered No.
    answers.Set("message", QMessageBox::No);
    Open(window, answers, Made(RedEyedFace(), "face.bmp"));
    window.acEditRedEyeExecute();
    // 30..90 by 30..50 covers both pupils, so the check on the right eye below shows both were
    // darkened.
    view->SetSelection(30, 30, 90, 50);
    shoot(&window, "redeye-before.png");
    answers.Set("message", QMessageBox::Yes);
    window.acEditRedEyeExecute();
    shoot(&window, "redeye-after.png");
    EXPECT_EQ(view->Picture().Pixel(80, 40).Red, 35);

    window.acViewResultExecute();
    ASSERT_TRUE(window.HasResult);
    shoot(&window, "result.png");
    const auto shootDialog = [&](const char* name) {
        // Returns an action that shows the dialog, grabs it and hides it again before the hook
        // answers it; name is a literal, so the pointer stays valid.
        return [&shoot, name](const TDialogRequest& r) {
            r.Dialog->show();
            shoot(r.Dialog, name);
            r.Dialog->hide();
        };
    };
    if (!shots.isEmpty())
        answers.OnRequest("saveoptions", shootDialog("save-options.png"));
    answers.Set("save", QMessageBox::Ok, ToQString((m_folder / "session.jpg").string()));
    answers.Set("saveoptions", QMessageBox::Ok);
    window.acFileSaveExecute();
    EXPECT_TRUE(fs::exists(m_folder / "session.jpg"));

    const fs::path pdf = m_folder / "session.pdf";
    window.Printer().Printer().setOutputFormat(QPrinter::PdfFormat);
    window.Printer().Printer().setOutputFileName(ToQString(pdf.string()));
    // Given 300 ms after showing so the preview has rendered before the grab.
    answers.OnRequest("printpreview", [&](const TDialogRequest& r) {
        if (shots.isEmpty())
            return;
        r.Dialog->resize(900, 700);
        r.Dialog->show();
        QTest::qWait(300);
        shoot(r.Dialog, "print-preview.png");
        r.Dialog->hide();
    });
    answers.Set("printpreview", QMessageBox::Ok);
    window.acFilePrintExecute();
    EXPECT_TRUE(fs::exists(pdf));

    if (!shots.isEmpty()) {
        // Languages are loaded before one is chosen; the save options dialog is shown directly,
        // with any name, just to be grabbed in German.
        Locale().LoadLanguages();
        Locale().SetLanguage("Deutsch");
        answers.OnRequest("saveoptions", shootDialog("save-options-de.png"));
        TSaveOptions options;
        ExecuteSaveOptions(&window, "x.tif", options);
        window.acEditRedEyeExecute();
        shoot(&window, "redeye-mode-de.png");
        // English is restored because other tests compare the English message texts.
        Locale().SetLanguage("English");
    }
}
