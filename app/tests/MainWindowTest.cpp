// The main window as a user meets it: started with a temporary registry store
// that names the built servers, every message box answered through the dialog
// hook, the pages and commands driven as a user would.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ComBase.h"
#include "Dialogs.h"
#include "ImageIO.h"
#include "MainWindowFixture.h"
#include "NewsServer.h"
#include "Pixelforge_TLB.h"
#include "QtConvert.h"
#include "Registry.h"
#include "TPictureView.h"
#include "uAppMessageFix.h"
#include "uAppVersion.h"
#include "uLocalization.h"
#include "uMainWindow.h"
#include "uNews.h"
#include "uParameters.h"
#include "uPreferences.h"
#include "uStatus.h"
#include "uStringStorage.h"
#include "ui_uMainWindow.h"

namespace fs = std::filesystem;

// googletest uses these overloads to print QString and QStringList values readably in failure
// messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{' << texts.join("; ").toStdString() << '}';
}

namespace {

TEST_F(MainWindow, StartsWithThePanelsHostedAndShowsThePictureOfTheCommandLine)
{
    // Without the source folder or its shared photo the test skips instead of failing.
    if (TestData().empty() || !fs::exists(Photo()))
        GTEST_SKIP() << "no shared test data";
    TDialogHookScope hook(Answering());
    TfmMain window({ToQString(Photo().string())});
    ASSERT_TRUE(window.Created());
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("; ").toStdString();
    EXPECT_EQ(window.windowTitle(), "Lumetta - " + ToQString(Photo().string()));
    EXPECT_TRUE(window.HasOriginal);
    EXPECT_FALSE(window.HasResult);
    // Right after loading, the panel counts as modified, so the first visit to the Result page
    // enhances.
    EXPECT_TRUE(window.PanelModified());
    EXPECT_TRUE(window.AdjustmentControl);
    EXPECT_TRUE(window.BatchControl);
    // The second status panel holds the Original's size in pixels.
    EXPECT_EQ(window.StatusPanels[1]->text(),
              QStringLiteral("Original: %1x%2 pixels")
                  .arg(window.ivOriginal()->Picture().Width())
                  .arg(window.ivOriginal()->Picture().Height()));
    // The form's own texts were recorded; the panels' were not.
    for (const TStringRecord& record : StringStorage().Records())
        EXPECT_FALSE(record.FormName == "fmMain" && record.ComponentName == "gbResizeRotate");
}

TEST_F(MainWindow, AnUnreadableCommandLinePictureGivesTheLoadErrorAndNoPicture)
{
    const fs::path broken = m_folder / "broken.jpg";
    std::ofstream(broken) << "not a picture";
    TDialogHookScope hook(Answering());
    TfmMain window({ToQString(broken.string())});
    ASSERT_TRUE(window.Created());
    EXPECT_EQ(Boxes, QStringList{"Error occured while loading the image"});
    EXPECT_FALSE(window.HasOriginal);
    EXPECT_EQ(window.windowTitle(), "Lumetta");
}

TEST_F(MainWindow, AMissingPanelEndsTheStartWithTheInstallationMessage)
{
    // Each round registers both panels again and then removes one, so every round misses exactly
    // one; SCOPED_TRACE names the missing class.
    for (const CLSID* missing : {&CLASS_AdjustmentPanel, &CLASS_BatcheryX}) {
        SCOPED_TRACE(GuidToString(*missing));
        Register(CLASS_AdjustmentPanel, TUNEWELL_PATH);
        Register(CLASS_BatcheryX, BATCHERY_PATH);
        Unregister(*missing);
        // Boxes is shared across rounds, so each round starts it empty to see only its own
        // message.
        Boxes.clear();
        TDialogHookScope hook(Answering());
        TfmMain window;
        EXPECT_FALSE(window.Created());
        EXPECT_EQ(Boxes, QStringList{"The installation is corrupted. Please re-install Lumetta."});
    }
}

TEST_F(MainWindow, CommandsFollowTheStateOfThePicturesAndThePage)
{
    TDialogHookScope hook(Answering());
    TfmMain window;
    ASSERT_TRUE(window.Created());
    auto* batchPictures = window.ui->TabSheet3->findChild<QListWidget*>(QStringLiteral("lbPictures"));
    ASSERT_NE(batchPictures, nullptr);
    struct TCase {
        bool Original, Result, Modified, FilesSelected;
        int Page;
        bool Zoom, Rotate, ViewOriginal, Enhance, Save;
    };
    // Each row gives the state (Original, Result, Modified, FilesSelected, Page) and the expected
    // enabled commands. For example, row five, a loaded but unenhanced picture on the Result page,
    // expects no zoom or rotation but View Original and Enhance.
    const TCase cases[] = {
        // nothing loaded
        {false, false, true, false, 0, false, false, false, false, false},
        {false, false, true, false, 1, false, false, false, false, false},
        // loaded, not enhanced
        {true, false, true, false, 0, true, true, false, true, false},
        {true, false, false, false, 0, true, true, false, false, false},
        {true, false, true, false, 1, false, false, true, true, false},
        // enhanced
        {true, true, false, false, 1, true, false, true, false, true},
        {true, true, true, false, 1, true, false, true, true, true},
        {true, true, false, false, 0, true, true, false, false, false},
        // the batch page: Enhance follows its selection alone
        {true, true, true, false, 2, false, false, false, false, false},
        {false, false, false, true, 2, false, false, false, true, false},
        // pictures chosen for a batch do not enhance the Original
        {true, false, false, true, 0, true, true, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "original " << c.Original << " result " << c.Result << " modified "
                                        << c.Modified << " files " << c.FilesSelected << " page " << c.Page);
        window.HasOriginal = c.Original;
        window.HasResult = c.Result;
        window.SetPanelModified(c.Modified);
        batchPictures->clear();
        if (c.FilesSelected)
            batchPictures->addItem(QStringLiteral("/photos/first.jpg"));
        // Signals are blocked so the page change only sets the index and does not run the page's
        // own handling, such as an enhancement, before EnableDisable is checked.
        window.ui->PageControl->blockSignals(true);
        window.ui->PageControl->setCurrentIndex(c.Page);
        window.ui->PageControl->blockSignals(false);
        // A marker text that shows whether EnableDisable rewrites the zoom panel.
        window.StatusPanels[3]->setText(QStringLiteral("earlier"));
        // Photo Information needs both a zoomable page and EXIF data, so each case is checked with
        // and without EXIF.
        for (const bool exif : {false, true}) {
            window.OriginalParams.Exif.HasEXIFData = exif;
            window.EnableDisable();
            EXPECT_EQ(window.acViewPhotoInformation->isEnabled(), c.Zoom && exif) << "EXIF " << exif;
        }
        // The zoom of the page's picture; a space without one; the batch page keeps the text.
        const QString zoom = window.StatusPanels[3]->text();
        if (c.Page == 2)
            EXPECT_EQ(zoom, "earlier");
        else if (c.Zoom)
            EXPECT_TRUE(zoom.endsWith(u'%')) << zoom.toStdString();
        else
            EXPECT_EQ(zoom, " ");
        EXPECT_EQ(window.ActiveView, c.Page);
        EXPECT_EQ(window.acViewZoomIn->isEnabled(), c.Zoom);
        EXPECT_EQ(window.acViewZoomToFit->isEnabled(), c.Zoom);
        EXPECT_EQ(window.acEditRotateClockwise->isEnabled(), c.Rotate);
        EXPECT_EQ(window.acEditCrop->isEnabled(), c.Rotate);
        EXPECT_EQ(window.acViewResult->isEnabled(), c.Rotate);
        EXPECT_EQ(window.acViewOriginal->isEnabled(), c.ViewOriginal);
        EXPECT_EQ(window.acEnhance->isEnabled(), c.Enhance);
        EXPECT_EQ(window.ui->bEnhance->isEnabled(), c.Enhance);
        EXPECT_EQ(window.acFileSave->isEnabled(), c.Save);
        EXPECT_EQ(window.acEditCopy->isEnabled(), c.Save);
        EXPECT_EQ(window.acFilePrint->isEnabled(), c.Save);
        EXPECT_TRUE(window.acFileLoadSettings->isEnabled());
        EXPECT_TRUE(window.acHelpAbout->isEnabled());
    }
}

TEST_F(MainWindow, TheResultPageRunsTheEngineOnlyWhenSomethingChanged)
{
    if (TestData().empty() || !fs::exists(Photo()))
        GTEST_SKIP() << "no shared test data";
    TDialogHookScope hook(Answering());
    TfmMain window({ToQString(Photo().string())});
    ASSERT_TRUE(window.Created());
    UserChoosesPage(window, 1);
    EXPECT_EQ(window.EnhanceRuns, 1);
    // The wait cursor shown during the run must be restored once it ends.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
    EXPECT_TRUE(window.HasResult);
    EXPECT_TRUE(window.ResultUnsaved);
    EXPECT_FALSE(window.PanelModified());
    EXPECT_EQ(window.ActiveView, 1);
    EXPECT_GT(window.ivResult()->Picture().Width(), 0);
    EXPECT_EQ(window.StatusPanels[2]->text(), QStringLiteral("Result: %1x%2 pixels")
                                                  .arg(window.ivResult()->Picture().Width())
                                                  .arg(window.ivResult()->Picture().Height()));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("; ").toStdString();

    // Going back and forth between pages without a change must not run the engine again.
    UserChoosesPage(window, 0);
    UserChoosesPage(window, 1);
    EXPECT_EQ(window.EnhanceRuns, 1) << "nothing changed: only the page";

    UserChoosesPage(window, 0);
    // A change in the panel plus View Result both runs the engine and switches to the Result page.
    window.SetPanelModified(true);
    window.acViewResult->trigger();
    EXPECT_EQ(window.EnhanceRuns, 2);
    EXPECT_EQ(window.ui->PageControl->currentIndex(), 1);
}

TEST_F(MainWindow, ACancelledRunKeepsTheOldResultAndEnhance)
{
    TDialogHookScope hook(Answering());
    // A big picture makes the second run last long enough for the timer below to fire while it is
    // running.
    TfmMain window({ToQString(BigPicture().string())});
    ASSERT_TRUE(window.Created());
    ASSERT_TRUE(window.HasOriginal);
    // The first run gives a Result; the second is cancelled as soon as its
    // window shows.
    window.acViewResult->trigger();
    ASSERT_TRUE(window.HasResult);
    const TBitmap first = window.ivResult()->Picture();
    // Cleared so that the check below can show the cancelled run did not mark a new result as
    // unsaved.
    window.ResultUnsaved = false;
    window.acViewOriginal->trigger();
    // Back on the Original with a modified panel, so that the next View Result starts a new run.
    window.SetPanelModified(true);
    // During the run the window refuses to close (a window manager may still
    // ask); then the user cancels.
    window.show();
    bool closedDuringRun = true;
    // A zero timer fires once the run's event processing begins; it tries to close the window,
    // then clicks Button1 on the visible status window to cancel.
    QTimer::singleShot(0, [&] {
        closedDuringRun = window.close();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* status = qobject_cast<TfmStatus*>(top); status && status->isVisible())
                status->Button1->click();
    });
    window.acViewResult->trigger();
    EXPECT_FALSE(closedDuringRun);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.EnhanceRuns, 2);
    EXPECT_EQ(window.ActiveView, 1) << "the Result page is shown anyway";
    EXPECT_TRUE(window.PanelModified());
    EXPECT_FALSE(window.ResultUnsaved);
    // The two pictures are compared through their BMP bytes, pixel for pixel.
    EXPECT_TRUE(window.ivResult()->Picture().SaveToBmp() == first.SaveToBmp());
    EXPECT_TRUE(window.acEnhance->isEnabled());
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(MainWindow, WithoutAnEngineTheRunSaysSoAndThePageStays)
{
    if (TestData().empty() || !fs::exists(Photo()))
        GTEST_SKIP() << "no shared test data";
    // The engine class is removed from the store, so every run lacks its server.
    Unregister(CLASS_ImageCleaner);
    TDialogHookScope hook(Answering());
    TfmMain window({ToQString(Photo().string())});
    ASSERT_TRUE(window.Created());
    window.acViewResult->trigger();
    EXPECT_EQ(Boxes, QStringList{"The installation is corrupted. Please re-install Lumetta."});
    EXPECT_EQ(window.ActiveView, 0);
    EXPECT_FALSE(window.HasResult);
    EXPECT_TRUE(window.isEnabled());
    // The same through Enhance, which shows the wait cursor meanwhile.
    Boxes.clear();
    // The same missing engine, reached through the Enhance button instead of the page command.
    window.ui->bEnhance->click();
    EXPECT_EQ(Boxes, QStringList{"The installation is corrupted. Please re-install Lumetta."});
    EXPECT_EQ(window.ActiveView, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(MainWindow, TheSavedOrientationFollowsAutoRotation)
{
    if (TestData().empty() || !fs::exists(Photo()))
        GTEST_SKIP() << "no shared test data";
    TDialogHookScope hook(Answering());
    TfmMain window({ToQString(Photo().string())});
    ASSERT_TRUE(window.Created());
    for (const bool autoRotate : {false, true}) {
        TParameters parameters;
        WideString text;
        // The panel's current parameters are read, given the auto-rotate flag and written back, so
        // that only that flag changes.
        window.AdjustmentControl->Get_Parameters(&text);
        parameters.FromText(text, psSingleImage);
        parameters.SetValueText("", "UseAutoRotate", autoRotate ? "1" : "0");
        window.AdjustmentControl->Set_Parameters(parameters.ToText(psSingleImage));
        for (int code = 0; code <= 8; ++code) {
            SCOPED_TRACE(testing::Message() << "auto-rotate " << autoRotate << " code " << code);
            // Each code starts again from the Original with a modified panel, so that every View
            // Result runs the engine.
            window.acViewOriginal->trigger();
            window.CurrentOrientation = window.SaveOrientation = code;
            window.SetPanelModified(true);
            window.acViewResult->trigger();
            ASSERT_TRUE(window.HasResult);
            // With auto-rotation on the saved orientation becomes 1 after the run; with it off the
            // code set before the run stays.
            EXPECT_EQ(window.SaveOrientation, autoRotate ? 1 : code);
        }
    }
}

TEST_F(MainWindow, ClosingWithAnUnsavedResultAsksFirst)
{
    TDialogHookScope hook(Answering());
    TfmMain window;
    ASSERT_TRUE(window.Created());
    window.show();
    window.ResultUnsaved = true;
    // The hook reads Answer at each box: Cancel keeps the window open, No lets it close without
    // saving.
    Answer = QMessageBox::Cancel;
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Boxes, QStringList{"The Result picture is not saved. Do you want to save it now?"});
    Answer = QMessageBox::No;
    EXPECT_TRUE(window.close());
}

TEST_F(MainWindow, TheLayoutPageZoomAndLanguageSurviveARestart)
{
    TDialogHookScope hook(Answering());
    QRect frame;
    {
        // The first window lives only in this block; closing and destroying it stores what the
        // second window must restore.
        TfmMain window;
        ASSERT_TRUE(window.Created());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.move(40, 30);
        window.resize(900, 700);
        window.SetLanguage("Deutsch");
        window.ui->Splitter1->setSizes({300, 600});
        UserChoosesPage(window, 2);
        window.cbSmartZoom->setChecked(true);
        // The check item only toggles its own mark.
        ASSERT_TRUE(window.CheckforNewVersions->isChecked());
        // The check item flips its own mark and nothing else; the stored off state must also
        // suppress the news at the next start.
        window.CheckforNewVersions->trigger();
        EXPECT_FALSE(window.CheckforNewVersions->isChecked());
        // A short wait lets the window manager apply the move and resize before the frame is read.
        QTest::qWait(50);
        frame = window.frameGeometry();
        EXPECT_TRUE(window.close());
    }
    // The process-wide locale goes back to English, so German in the second window can only come
    // from the stored settings.
    Locale().SetLanguage("English");
    TfmMain window;
    ASSERT_TRUE(window.Created());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.frameGeometry(), frame);
    EXPECT_EQ(window.ui->Panel1->width(), 300);
    EXPECT_FALSE(window.CheckforNewVersions->isChecked());
    EXPECT_FALSE(window.NewsShown);
    EXPECT_EQ(window.ui->PageControl->currentIndex(), 2);
    EXPECT_TRUE(window.cbSmartZoom->isChecked());
    EXPECT_EQ(Locale().LanguageName(), "Deutsch");
    EXPECT_EQ(window.ui->bEnhance->text(), ToQString(Locale().Translate("Enhance Pictures")));
    EXPECT_EQ(window.size(), QSize(900, 700));
    // A wider window widens the pictures; the panel keeps its width.
    window.resize(1100, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.ui->Panel2->width() > 600; }));
    EXPECT_EQ(window.ui->Panel1->width(), 300);
    // The locale is shared by every test, so it is set back to English here.
    Locale().SetLanguage("English");
}

// At the smallest window, as the first start opens it, neither panel is cut
// in either language: the left panel takes the width its texts need, and the
// batch page must still have room for every group of its own.
TEST_F(MainWindow, AtTheSmallestWindowNeitherPanelIsCutInEitherLanguage)
{
    TDialogHookScope hook(Answering());
    TfmMain window;
    ASSERT_TRUE(window.Created());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window is shrunk to its minimum, the width a first start opens it with.
    window.resize(window.minimumSize());
    UserChoosesPage(window, 2);
    for (const char* language : {"English", "Deutsch"}) {
        window.SetLanguage(language);
        QTest::qWait(50);
        EXPECT_EQ(window.width(), 806) << language;
        for (QWidget* page : {window.ui->Panel1, window.ui->TabSheet3}) {
            // Each visible group must be at least as wide as its size hint asks and its right edge
            // must stay inside its page; mapTo turns the group's top right corner into page
            // coordinates.
            for (const QGroupBox* group : page->findChildren<QGroupBox*>()) {
                if (!group->isVisible())
                    continue;
                const std::string name = language + std::string(": ") + group->objectName().toStdString();
                EXPECT_GE(group->width(), group->minimumSizeHint().width()) << name << " is cut";
                EXPECT_LE(group->mapTo(page, QPoint(group->width(), 0)).x(), page->width())
                    << name << " sticks out of its page";
            }
        }
        EXPECT_FALSE(LeftPanelIsCut(window)) << language;
    }
    Locale().SetLanguage("English");
}

TEST_F(MainWindow, AnotherLanguageWidensAChosenPanelWidthOnlyWhereItsTextsWouldBeCut)
{
    TDialogHookScope hook(Answering());
    TfmMain window;
    ASSERT_TRUE(window.Created());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The width the panel needs in English, chosen by dragging (as a width
    // stored at the last exit is), then the longer German texts.
    const int english = window.ui->Panel1->width();
    const int whole = window.ui->Splitter1->width();
    ASSERT_FALSE(LeftPanelIsCut(window));
    // Setting the splitter sizes stands in for dragging, and LeftPanelWidth is the matching stored
    // choice.
    window.ui->Splitter1->setSizes({english, whole - english});
    window.Settings.LeftPanelWidth = english;
    window.SetLanguage("Deutsch");
    EXPECT_GE(window.ui->Panel1->width(), english);
    EXPECT_FALSE(LeftPanelIsCut(window));
    // The widened width becomes the stored choice.
    EXPECT_EQ(window.Settings.LeftPanelWidth, window.ui->Panel1->width());
    // A width wider than the texts need stays as chosen.
    const int wide = window.ui->Panel1->width() + 20;
    window.ui->Splitter1->setSizes({wide, whole - wide});
    window.Settings.LeftPanelWidth = wide;
    window.SetLanguage("English");
    EXPECT_EQ(window.ui->Panel1->width(), wide);
    Locale().SetLanguage("English");
}

TEST_F(MainWindow, AStoredLanguageThatNoLongerLoadsStartsInEnglishAfterOneMessage)
{
    // A language file named in the store that is damaged now.
    const fs::path copy = fs::path(PROGRAM_FOLDER) / "MainWindowTestBroken.lng";
    {
        std::ofstream out(copy);
        // The file is listed once while it still reads as a language, then overwritten with text
        // that does not.
        out << "Lumetta Language 1.0\r\n77\r\nBroken\r\n0\r\n1\r\n";
    }
    Locale().LoadLanguages();
    std::ofstream(copy, std::ios::trunc) << "no longer a language file\r\n";
    {
        TRegistry store(THive::LocalMachine);
        ASSERT_TRUE(store.OpenKey("\\Software\\Lumetta", true));
        // The store names that language, so the start tries to load the damaged file.
        ASSERT_TRUE(store.WriteString("Language", "Broken"));
    }
    TDialogHookScope hook(Answering());
    TfmMain window;
    // The file is removed after the window is built and the list is reloaded, so the copy does not
    // outlive the test.
    fs::remove(copy);
    Locale().LoadLanguages();
    ASSERT_TRUE(window.Created());
    EXPECT_EQ(Boxes, QStringList{"Invalid Language File"});
    EXPECT_EQ(Locale().LanguageName(), "English");
    WideString language;
    window.AdjustmentControl->Get_Language(&language);
    // The adjustment panel is switched to English as well, not only the window.
    EXPECT_EQ(WideToUtf8(language), "English");
}

// Start-up step 14: the news check runs while the window is created, as long
// as "Check New Versions" is on.
TEST_F(MainWindow, TheStartShowsNewerNewsWhileNewsChecksAreOn)
{
    // The served first line, 26121301, is greater than the stored last value, 26121300, so the
    // news counts as newer.
    TNewsServer server(Ok("26121301\r\nNews of the day\r\n"));
    const auto store = [&](bool checkNewVersions) {
        TRegistry settings(THive::LocalMachine);
        ASSERT_TRUE(settings.OpenKey(NewsSettingsKey, true));
        ASSERT_TRUE(settings.WriteString(NewsSiteValue, server.Site()));
        ASSERT_TRUE(settings.WriteInteger(LastNewsValue, 26121300));
        ASSERT_TRUE(settings.WriteInteger("Check New Versions", checkNewVersions ? 1 : 0));
    };
    store(true);
    InitNews();
    QStringList news;
    // Every dialog is recorded with its kind, so news shows up as "news: " followed by its text.
    TDialogHookScope hook([&](const TDialogRequest& request) {
        news.append(request.Kind + ": " + request.Text);
        return TDialogAnswer{};
    });
    {
        TfmMain window;
        ASSERT_TRUE(window.Created());
        EXPECT_TRUE(window.NewsShown);
        EXPECT_TRUE(window.CheckforNewVersions->isChecked());
    }
    EXPECT_EQ(news, QStringList{"news: News of the day\n"});
    store(false);
    {
        TfmMain window;
        ASSERT_TRUE(window.Created());
        EXPECT_FALSE(window.NewsShown);
    }
    // With checks off the second window shows nothing, and the server has received one request in
    // all.
    EXPECT_EQ(news.size(), 1);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(MainWindow, WithoutASettingsFileThePanelsShowTheSettingsTheyApply)
{
    TDialogHookScope hook(Answering());
    TfmMain window;
    ASSERT_TRUE(window.Created());
    WideString text;
    ASSERT_EQ(window.AdjustmentControl->Get_Parameters(&text), S_OK);
    // With no settings file the adjustment panel reports exactly the default parameters of a
    // single image.
    EXPECT_EQ(WideToUtf8(text), WideToUtf8(TParameters().ToText(psSingleImage)));
    auto* frame = window.findChild<QCheckBox*>("cbAddFrame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->isChecked(), TParameters().AddFrame);
    // The file shipped for a first start holds the same defaults.
    TParameters shipped;
    // The shipped default.ini, read in both parts, must equal the built-in defaults.
    shipped.LoadFromFile(fs::path(std::getenv("LUMETTA_SOURCE_DIR")) / "data" / "default.ini", psBoth);
    EXPECT_EQ(WideToUtf8(shipped.ToText(psBoth)), WideToUtf8(TParameters().ToText(psBoth)));
}

} // namespace

// Help > Contents opens the program folder's help (linked beside the test
// program) and Visit Website the build's address, both in the browser, which
// the dialog hook answers here.
TEST_F(MainWindow, HelpCommandsOpenTheHelpAndTheWebSiteInTheBrowser)
{
    QStringList opened;
    // Only browser requests are recorded; any other dialog is answered and left out.
    TDialogHookScope hook([&opened](const TDialogRequest& request) {
        if (request.Kind == QStringLiteral("browser"))
            opened.append(request.Text);
        return TDialogAnswer{};
    });
    TfmMain window;
    window.acHelpContents->trigger();
    window.acHelpWebsite->trigger();
    ASSERT_EQ(opened.size(), 2) << opened.join(QStringLiteral("; ")).toStdString();
    // Both sides are compared as paths, so differences in separators or URL encoding do not count.
    EXPECT_EQ(fs::path(ToUtf8(QUrl(opened[0]).toLocalFile())), fs::path(PROGRAM_FOLDER) / "help" / "index.html");
    EXPECT_EQ(opened[1], ToQString(WebsiteAddress()));
    EXPECT_EQ(window.acHelpContents->shortcut(), QKeySequence(Qt::Key_F1));
}

// The window shown and active on the batch page, where both panels show.
void ShowBatchPageActive(TfmMain& window)
{
    // Callers wrap this helper in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT here only ends
    // the helper and not the test.
    ASSERT_TRUE(window.Created());
    window.ui->PageControl->setCurrentIndex(2);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// The keyboard fix over the whole window: from the first tab stop, TAB visits
// every stop once, those of both hosted panels among them, and comes back;
// Shift+TAB on the first stop goes to the last.
TEST_F(MainWindow, TabWalksFromTheFirstStopThroughBothPanelsAndBack)
{
    TDialogHookScope hook(Answering());
    // The fix object lives for the whole test, beside the window.
    TNAppMessageFix fix;
    TfmMain window;
    ASSERT_NO_FATAL_FAILURE(ShowBatchPageActive(window));

    QList<QWidget*> stops;
    // The stops are collected in tab order, starting from the window.
    TNAppMessageFix::CollectTabStops(&window, stops);
    const auto within = [&stops](const QWidget* host) {
        return std::count_if(stops.begin(), stops.end(), [host](const QWidget* w) { return host->isAncestorOf(w); });
    };
    EXPECT_GT(within(window.ui->Panel1), 5) << "the adjustment panel's controls";
    EXPECT_GT(within(window.ui->TabSheet3), 5) << "the batch panel's controls";

    // A radio button that takes the focus leaves the others of its group out
    // of the walk (Qt's rule, the design's too), so the stops are counted as
    // the walk goes.
    QWidget* const first = stops.first();
    first->setFocus(Qt::TabFocusReason);
    QList<QWidget*> visited{first};
    // At most one more key press than there are stops, so a walk that never comes back still ends.
    for (qsizetype i = 0; i <= stops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
        // No stop may be reached twice before the walk returns to the first one.
        EXPECT_FALSE(visited.contains(QApplication::focusWidget()));
        visited.append(QApplication::focusWidget());
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "back to the first stop";
    EXPECT_EQ(window.focusWidget(), first);
    const auto visitedWithin = [&visited](const QWidget* host) {
        return std::count_if(visited.begin(), visited.end(), [host](const QWidget* w) { return host->isAncestorOf(w); });
    };
    // Every stop of the adjustment panel is visited; on the batch page radio groups drop out of
    // the walk, so only more than five are required.
    EXPECT_EQ(visitedWithin(window.ui->Panel1), within(window.ui->Panel1));
    EXPECT_GT(visitedWithin(window.ui->TabSheet3), 5);

    // Shift+TAB on the first stop must land on the last stop the TAB walk reached.
    QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), visited.last());
}

TEST_F(MainWindow, ArrowsMoveInAListInsideTheBatchPanel)
{
    TDialogHookScope hook(Answering());
    TNAppMessageFix fix;
    TfmMain window;
    ASSERT_NO_FATAL_FAILURE(ShowBatchPageActive(window));
    auto* list = window.ui->TabSheet3->findChild<QListWidget*>(QStringLiteral("lbPictures"));
    ASSERT_NE(list, nullptr);
    list->addItems({"first.jpg", "second.jpg", "third.jpg"});
    list->setCurrentRow(0);
    list->setFocus();
    // From row 0, two presses of Down reach row 2 and one press of Up goes back to row 1, with the
    // focus kept in the list.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 2);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(QApplication::focusWidget(), list);
}

// Preferences... with another language and OK: the window, its pages' texts
// and both panels speak it at once.
TEST_F(MainWindow, PreferencesWithAnotherLanguageRetranslatesTheWindowAndBothPanels)
{
    QStringList others;
    TDialogHookScope hook([&others](const TDialogRequest& request) {
        // The preferences dialog gets Deutsch chosen before its answer; every other dialog is
        // recorded as unexpected.
        if (request.Kind == QStringLiteral("preferences"))
            static_cast<TfmPreferences*>(request.Dialog)->cbLanguage->setCurrentText(QStringLiteral("Deutsch"));
        else
            others.append(request.Kind + ": " + request.Text);
        // Ok accepts the preferences with the language chosen above.
        return TDialogAnswer{QMessageBox::Ok, {}};
    });
    TfmMain window;
    ASSERT_TRUE(window.Created());
    const auto adjust = window.ui->Panel1->findChild<QGroupBox*>(QStringLiteral("gbAdjust"));
    const auto select = window.ui->TabSheet3->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    ASSERT_TRUE(adjust && select);
    // The English texts are checked first, so the later German ones show a change.
    ASSERT_EQ(window.ui->PageControl->tabText(1), "Result");
    ASSERT_EQ(adjust->title(), "Adjust");

    window.Preferences1->trigger();
    EXPECT_EQ(Locale().LanguageName(), "Deutsch");
    EXPECT_EQ(window.ui->PageControl->tabText(1), "Ergebnis");
    EXPECT_EQ(window.ui->bEnhance->text(), ToQString(Locale().Translate("Enhance Picture")));
    EXPECT_EQ(adjust->title(), "Anpassen");
    EXPECT_EQ(select->title(), "Bilder auswählen");
    WideString language;
    window.BatchControl->Get_Language(&language);
    EXPECT_EQ(WideToUtf8(language), "Deutsch");
    EXPECT_TRUE(others.isEmpty()) << others.join("; ").toStdString();
    // The shared locale is set back to English for the tests that follow.
    Locale().SetLanguage("English");
}

TEST_F(MainWindow, AboutAndPhotoInformationShowTheVersionAndTheCameraData)
{
    if (!fs::exists(Photo()))
        GTEST_SKIP() << "no shared test data";
    QStringList shown;
    TDialogHookScope hook([&shown](const TDialogRequest& request) {
        shown.append(request.Kind + ": " + request.Text);
        return TDialogAnswer{QMessageBox::Ok, {}};
    });
    TfmMain window({ToQString(Photo().string())});
    ASSERT_TRUE(window.Created());
    window.acHelpAbout->trigger();
    window.acViewPhotoInformation->trigger();
    ASSERT_EQ(shown.size(), 2) << shown.join("; ").toStdString();
    // The About box shows the file version text after "Version: ".
    EXPECT_EQ(shown[0], "about: Version: " + ToQString(GetFileVersionText()));
    EXPECT_TRUE(shown[1].startsWith("photo information: ")) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains("Canon EOS 40D")) << shown[1].toStdString();
}

namespace {

// Settings stored in full, so that the reading reaches the end, and without
// the news check.
void StoreSettings(const std::function<void(TSettings&)>& change)
{
    TSettings settings;
    settings.CheckNewVersions = false;
    change(settings);
    settings.Save();
}

} // namespace

TEST_F(MainWindow, AStoredPageBeyondTheLastOpensTheOriginal)
{
    TDialogHookScope hook(Answering());
    // Each pair is a stored page and the page expected; 3 and 255 lie beyond the last page, 2, and
    // fall back to the Original.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {255, 0}};
    for (const auto& [stored, page] : cases) {
        SCOPED_TRACE(stored);
        // ActiveTab is stored as one byte, so 255 is the largest value it can hold.
        StoreSettings([stored](TSettings& s) { s.ActiveTab = static_cast<std::uint8_t>(stored); });
        TfmMain window;
        ASSERT_TRUE(window.Created());
        EXPECT_EQ(window.ui->PageControl->currentIndex(), page);
        EXPECT_EQ(window.ActiveView, page);
    }
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("; ").toStdString();
}

// A dialog not used in a session stores an empty folder at its end; the next
// session opens it where the first start did, not in the working folder.
TEST_F(MainWindow, ADialogUnusedLastTimeOpensWhereTheFirstStartDid)
{
    QStringList openedIn;
    // Only file dialogs are recorded, by the folder they open in, and each one is cancelled.
    TDialogHookScope hook([&openedIn](const TDialogRequest& request) {
        if (auto* dialog = qobject_cast<QFileDialog*>(request.Dialog))
            openedIn.append(dialog->directory().absolutePath());
        return TDialogAnswer{QMessageBox::Cancel, {}};
    });
    // Stores the untouched settings, so the first session starts as a full store would.
    StoreSettings([](TSettings&) {});
    {
        TfmMain window;
        ASSERT_TRUE(window.Created());
        EXPECT_TRUE(window.close());
    }
    TSettings stored;
    stored.Load();
    ASSERT_EQ(stored.OpenPicturePath, "");
    ASSERT_EQ(stored.LoadSettingsPath, "");
    ASSERT_EQ(stored.SaveSettingsPath, "");

    // A default-built TSettings holds the folders a first start uses.
    const TSettings firstStart;
    TfmMain window;
    ASSERT_TRUE(window.Created());
    window.acFileOpen->trigger();
    window.acFileLoadSettings->trigger();
    window.acFileSaveSettings->trigger();
    ASSERT_EQ(openedIn.size(), 3);
    // Both sides are made absolute, so a relative first-start path still compares equal.
    const auto folder = [](const std::string& path) { return QDir(ToQString(path)).absolutePath(); };
    EXPECT_EQ(openedIn, (QStringList{folder(firstStart.OpenPicturePath), folder(firstStart.LoadSettingsPath),
                                     folder(firstStart.SaveSettingsPath)}));
}

TEST_F(MainWindow, ARelativeCommandLinePictureIsShownWithItsFullPath)
{
    if (TestData().empty() || !fs::exists(Photo()))
        GTEST_SKIP() << "no shared test data";
    TDialogHookScope hook(Answering());
    const QString workingFolder = QDir::currentPath();
    // The working folder is moved to the photo's folder just long enough to pass its bare file
    // name.
    ASSERT_TRUE(QDir::setCurrent(ToQString(Photo().parent_path().string())));
    TfmMain window({ToQString(Photo().filename().string())});
    QDir::setCurrent(workingFolder);
    ASSERT_TRUE(window.Created());
    ASSERT_TRUE(window.HasOriginal);
    // The working folder as the system names it, links resolved.
    const QString full = QFileInfo(ToQString(Photo().string())).canonicalFilePath();
    EXPECT_EQ(window.windowTitle(), "Lumetta - " + full);
    // The open dialog remembers the same full path as the title shows.
    EXPECT_EQ(window.OpenDialog.FileName, full);
}

// A hint goes to the first status panel only: the others keep the sizes and
// the zoom.
TEST_F(MainWindow, HintsShowTheirLongPartInTheFirstStatusPanel)
{
    TDialogHookScope hook(Answering());
    TfmMain window;
    ASSERT_TRUE(window.Created());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A known size text in the second panel shows whether a hint overwrites it.
    window.StatusPanels[1]->setText(QStringLiteral("Original: 4x3 pixels"));
    const std::pair<QWidget*, QString> cases[] = {
        {window.ui->ToolBar1->widgetForAction(window.acFileOpen), "Loads an existing picture from the disk"},
        {window.ui->ToolBar1->widgetForAction(window.acHelpContents), "Help Contents"},
        {window.cbSmartZoom, "Zooms Original and Result pictures at the same time"},
    };
    for (const auto& [widget, expected] : cases) {
        ASSERT_NE(widget, nullptr);
        SCOPED_TRACE(widget->objectName().toStdString());
        // The pointer comes over the control.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(widget->mapToGlobal(QPoint(2, 2))));
        QApplication::sendEvent(widget, &enter);
        EXPECT_EQ(window.StatusPanels[0]->text(), expected);
        EXPECT_EQ(window.StatusPanels[1]->text(), "Original: 4x3 pixels");
        EXPECT_TRUE(window.StatusPanels[1]->isVisible());
        // No temporary status bar message may cover the panels.
        EXPECT_EQ(window.statusBar()->currentMessage(), "");
    }
}

// Space on a picture switches between the Original and the Result; the way
// to the Result enhances as the page would.
TEST_F(MainWindow, SpaceOnAPictureSwitchesBetweenOriginalAndResult)
{
    if (TestData().empty() || !fs::exists(Photo()))
        GTEST_SKIP() << "no shared test data";
    TDialogHookScope hook(Answering());
    TfmMain window({ToQString(Photo().string())});
    ASSERT_TRUE(window.Created());
    // Keys other than Space leave the page as it is.
    QTest::keyClick(window.ivOriginal(), Qt::Key_A);
    EXPECT_EQ(window.ActiveView, 0);
    QTest::keyClick(window.ivOriginal(), Qt::Key_Space);
    EXPECT_EQ(window.ActiveView, 1);
    EXPECT_EQ(window.ui->PageControl->currentIndex(), 1);
    // The way to the Result runs the engine once, as choosing the page would.
    EXPECT_EQ(window.EnhanceRuns, 1);
    EXPECT_TRUE(window.HasResult);
    QTest::keyClick(window.ivResult(), Qt::Key_Space);
    EXPECT_EQ(window.ActiveView, 0);
    EXPECT_EQ(window.ui->PageControl->currentIndex(), 0);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("; ").toStdString();
}

// default.ini is the user's copy: read at the start instead of the program
// folder's, written at the end (an installed program folder is read-only).
TEST_F(MainWindow, TheDefaultSettingsAreTheUsersCopy)
{
    TDialogHookScope hook(Answering());
    // The user's copy lies under the configuration folder that the fixture points XDG_CONFIG_HOME
    // to.
    const fs::path user = m_folder / "config" / "lumetta" / "default.ini";
    fs::create_directories(user.parent_path());
    TParameters own;
    // The own copy flips AddFrame, so it differs from the built-in defaults.
    own.AddFrame = !TParameters().AddFrame;
    own.SaveToFile(user, psBoth);
    const auto addFrame = [](TfmMain& window) {
        WideString text;
        EXPECT_EQ(window.AdjustmentControl->Get_Parameters(&text), S_OK);
        TParameters parameters;
        parameters.FromText(text, psSingleImage);
        return parameters.AddFrame;
    };
    {
        TfmMain window;
        ASSERT_TRUE(window.Created());
        EXPECT_EQ(addFrame(window), own.AddFrame);
        TParameters changed;
        changed.AddFrame = TParameters().AddFrame;
        // The setting is changed back before closing, so the file written at the end must hold the
        // default again.
        window.AdjustmentControl->Set_Parameters(changed.ToText(psSingleImage));
        EXPECT_TRUE(window.close());
    }
    TParameters written;
    written.LoadFromFile(user, psBoth);
    EXPECT_EQ(written.AddFrame, TParameters().AddFrame);
    // Nothing is written into the program folder.
    EXPECT_FALSE(fs::exists(fs::path(PROGRAM_FOLDER) / "default.ini"));

    // A copy that cannot be read is passed over: the panels show the defaults.
    fs::remove(user);
    // A folder with the copy's name makes the copy unreadable.
    fs::create_directory(user);
    TfmMain window;
    ASSERT_TRUE(window.Created());
    EXPECT_EQ(addFrame(window), TParameters().AddFrame);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("; ").toStdString();
}

// The window refuses to close while a batch runs, as during a single run.
TEST_F(MainWindow, ACloseRequestDuringABatchIsRefused)
{
    TDialogHookScope hook(Answering());
    const fs::path picture = BigPicture();
    TfmMain window;
    ASSERT_TRUE(window.Created());
    window.show();
    UserChoosesPage(window, 2);
    auto* pictures = window.ui->TabSheet3->findChild<QListWidget*>(QStringLiteral("lbPictures"));
    ASSERT_NE(pictures, nullptr);
    pictures->addItem(ToQString(picture.string()));
    window.EnableDisable();
    ASSERT_TRUE(window.acEnhance->isEnabled());
    // A window manager asks once the batch has begun.
    bool asked = false;
    bool closedDuringBatch = true;
    // A 1 ms repeating timer polls during the batch and asks to close once, on its first tick
    // while the window is busy.
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, [&] {
        if (window.Busy() && !asked) {
            asked = true;
            closedDuringBatch = window.close();
        }
    });
    ask.start(1);
    // The click returns only when the batch has finished, so the polling runs inside it.
    window.ui->bEnhance->click();
    ask.stop();
    ASSERT_TRUE(asked);
    EXPECT_FALSE(closedDuringBatch);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.Busy());
    // The only box is the batch's report; the refused close raises none.
    EXPECT_EQ(Boxes.size(), 1) << "the batch's report: " << Boxes.join("; ").toStdString();
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(window.close());
}
