// The batch options form, driven as a user would on the offscreen platform;
// message boxes and the folder dialog are answered by the dialog hook, the
// batch itself by a runner of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <unistd.h>

#include "Dialogs.h"
#include "ImageIO.h"
#include "QtConvert.h"
#include "SystemInfo.h"
#include "TBitmap.h"
#include "uLocalization.h"
#include "uProPanel.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Catches the pages the form asks the desktop to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each URL handed to Open, in order. The tests register this object as the handler for file
    // URLs, so nothing is really opened.
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened.append(url); }
};

void WriteFile(const fs::path& path, const std::string& text)
{
    // Binary mode keeps the CRLF line ends exactly as written.
    std::ofstream(path, std::ios::binary) << text;
}

// One album style that reads: eight settings lines, the four templates and a
// small preview picture.
void WriteStyle(const fs::path& templates, const std::string& name)
{
    const fs::path folder = templates / name;
    fs::create_directories(folder);
    WriteFile(folder / "settings.ini", "index.html\r\n-\r\n160\r\n120\r\n4\r\npreview.bmp\r\n-\r\nFalse\r\n");
    for (const char* file : {"header.tp", "thumb.tp", "rowbreak.tp", "footer.tp"})
        WriteFile(folder / file, "<p></p>\r\n");
    // An 8x6 bitmap saved under the name that the settings lines refer to.
    TBitmap preview(8, 6);
    SavePicture(folder / "preview.bmp", preview, TIOParams{});
}

class ProPanel : public testing::Test {
protected:
    // Each test gets a folder whose Templates hold two styles, Default and Second. The dialog hook
    // records every dialog text and answers with a default TDialogAnswer. The batch runner records
    // each request, copies its parameters, hands back Report, and reports failure while Cancel is
    // set.
    void SetUp() override
    {
        m_folder = fs::temp_directory_path()
                   / ("propanel-" + std::to_string(::getpid()) + "-"
                      + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "Templates");
        WriteStyle(m_folder / "Templates", "Default");
        WriteStyle(m_folder / "Templates", "Second");
        m_hook = std::make_unique<TDialogHookScope>([this](const TDialogRequest& request) {
            Boxes.append(request.Text);
            return TDialogAnswer{};
        });
        // The form is made after the hook, so boxes raised while it is constructed are recorded.
        Form = std::make_unique<TfmProPanel>(nullptr, m_folder / "Templates");
        Form->SetBatchRunner([this](const TBatchRequest& request, TBatchReport& report) {
            Requests.push_back(request);
            LastParameters = *request.Parameters;
            report = Report;
            return !Cancel;
        });
    }
    void TearDown() override
    {
        // The form goes before the hook, so any dialog during its destruction still reaches the
        // hook. The language is reset because one test switches to German.
        Form.reset();
        m_hook.reset();
        Locale().SetLanguage("English");
        fs::remove_all(m_folder);
    }

    template <class T>
    T* Find(const char* name) const
    {
        // A missing widget is reported with its name, and null is returned.
        T* found = Form->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    fs::path Folder(const std::string& name) const
    {
        fs::create_directories(m_folder / name);
        return m_folder / name;
    }
    QString File(const std::string& name) const
    {
        WriteFile(m_folder / name, "x");
        return ToQString((m_folder / name).string());
    }
    // The names the folder view shows, once it has read the folder.
    std::set<std::string> Shown(int expected) const
    {
        auto* view = Find<QListView>("lbFiles");
        const bool read = QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == expected; }, 5000);
        EXPECT_TRUE(read) << view->model()->rowCount(view->rootIndex()) << " names shown";
        std::set<std::string> names;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names.insert(ToUtf8(view->model()->index(row, 0, view->rootIndex()).data().toString()));
        return names;
    }

    std::unique_ptr<TfmProPanel> Form;
    QStringList Boxes;
    std::vector<TBatchRequest> Requests;
    TParameters LastParameters;
    TBatchReport Report;
    bool Cancel = false;
    fs::path m_folder;

private:
    std::unique_ptr<TDialogHookScope> m_hook;
};

} // namespace

TEST(ExtensionInList, TheLowerCasedExtensionAnywhereInTheList)
{
    struct Case {
        const char* name;
        bool shown;
    };
    // The test expects the lower-cased last extension to be looked up anywhere in the list. x.jp
    // matches and b.jpeg does not. q.png.bak fails on its last extension, while r.bak.png passes.
    const Case cases[] = {
        {"a.JPG", true},   {"b.jpeg", false}, {"c.tiff", false}, {"d.nef", true},  {"e.txt", false},
        {"noext", false},  {"x.jp", true},    {"p.Tif", true},   {"q.png.bak", false}, {"r.bak.png", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionInList(c.name, FileExtensions), c.shown) << c.name;
    EXPECT_TRUE(ExtensionInList("d.NEF", RawExtensions));
    EXPECT_FALSE(ExtensionInList("a.jpg", RawExtensions));
}

TEST_F(ProPanel, FolderViewShowsFoldersAndListedPicturesOnly)
{
    const fs::path folder = Folder("pictures");
    for (const char* name : {"a.JPG", "b.jpeg", "c.tiff", "d.nef", "e.txt", "noext", "x.jp", ".hidden.jpg"})
        WriteFile(folder / name, "x");
    fs::create_directories(folder / "sub");
    Form->ShowFolder(ToQString(folder.string()));
    // Of eight files only three pictures show, beside the subfolder. The hidden .hidden.jpg and
    // the unlisted extensions are left out.
    EXPECT_EQ(Shown(4), (std::set<std::string>{"sub", "a.JPG", "d.nef", "x.jp"}));
    EXPECT_EQ(Form->CurrentFolder(), ToQString(folder.string()));
    // The folder list shows the chain down to the folder, the folder selected.
    auto* directories = Find<QComboBox>("ddDirectory");
    EXPECT_EQ(directories->currentData().toString(), ToQString(folder.string()));
    EXPECT_EQ(directories->maxVisibleItems(), 8);
    // The chain begins at the root "/".
    EXPECT_EQ(directories->itemData(0).toString(), "/");
}

TEST_F(ProPanel, AddingTwiceKeepsOneEntrySortedWithoutCase)
{
    const fs::path folder = Folder("in");
    Form->AddPicture(ToQString((folder / "b.jpg").string()));
    Form->AddPicture(ToQString((folder / "A.jpg").string()));
    // B.JPG matches b.jpg when case is ignored, so it is not added again, and the list stays
    // sorted A, b, c.
    Form->AddPicture(ToQString((folder / "B.JPG").string()));
    Form->AddPicture(ToQString((folder / "c.jpg").string()));
    EXPECT_EQ(Form->Pictures(), (QStringList{ToQString((folder / "A.jpg").string()),
                                             ToQString((folder / "b.jpg").string()),
                                             ToQString((folder / "c.jpg").string())}));
    EXPECT_TRUE(Form->HasPictures());
    // The first picture's folder became the destination folder.
    EXPECT_EQ(Find<QLineEdit>("edSelectFolder")->text(), ToQString(folder.string() + "/"));
}

TEST_F(ProPanel, AddTakesTheSelectedFilesOfTheFolderViewAndEnterPressesIt)
{
    const fs::path folder = Folder("view");
    WriteFile(folder / "one.jpg", "x");
    WriteFile(folder / "two.png", "x");
    fs::create_directories(folder / "sub");
    Form->ShowFolder(ToQString(folder.string()));
    Shown(3);
    auto* view = Find<QListView>("lbFiles");
    auto* add = Find<QPushButton>("bAdd");
    // Add is enabled only while something in the view is selected.
    EXPECT_FALSE(add->isEnabled());
    view->selectAll();
    EXPECT_TRUE(add->isEnabled());
    // Return on the form presses Add. The selected subfolder is skipped, leaving the two pictures.
    QTest::keyClick(Form.get(), Qt::Key_Return);
    // The folder is not a picture.
    EXPECT_EQ(Form->Pictures(), (QStringList{ToQString((folder / "one.jpg").string()),
                                             ToQString((folder / "two.png").string())}));
}

TEST_F(ProPanel, RawEntriesAndTheAlbumCloseUnchanged)
{
    auto* unchanged = Find<QRadioButton>("rbUnchanged");
    auto* album = Find<QCheckBox>("cbCreateAlbum");
    auto* pictures = Find<QListWidget>("lbPictures");
    const QString raw = File("d.nef");
    const QString jpeg = File("a.jpg");
    Form->AddPicture(jpeg);
    EXPECT_TRUE(unchanged->isEnabled());
    Form->AddPicture(raw);
    EXPECT_FALSE(unchanged->isEnabled());
    // A RAW entry disables rbUnchanged but leaves it checked.
    EXPECT_TRUE(unchanged->isChecked()); // its selection is left alone

    album->click();
    EXPECT_FALSE(unchanged->isEnabled());
    album->click();
    // Unchecking the album does not reopen rbUnchanged while a RAW entry remains.
    EXPECT_FALSE(unchanged->isEnabled()); // the RAW entry still closes it

    // Removing the RAW entry reopens the choice, which the album alone then closes again.
    pictures->findItems(raw, Qt::MatchExactly).front()->setSelected(true);
    Find<QPushButton>("bRemove")->click();
    EXPECT_EQ(Form->Pictures(), QStringList{jpeg});
    EXPECT_TRUE(unchanged->isEnabled());
    album->click();
    EXPECT_FALSE(unchanged->isEnabled()); // now the album alone
}

TEST_F(ProPanel, AlbumForcesSelectedFolderAndJpegWithFramesForAMoment)
{
    auto* album = Find<QCheckBox>("cbCreateAlbum");
    auto* frameFolder = Find<QWidget>("shFolder");
    auto* frameJpeg = Find<QWidget>("shJPEG");
    Form->show();
    EXPECT_FALSE(Find<QLineEdit>("edTitle")->isEnabled());
    album->click();
    // Checking the album selects the chosen-folder destination and JPEG, and disables the
    // original-folder, unchanged and TIFF choices.
    EXPECT_TRUE(Find<QRadioButton>("rbSelected")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("rbJPEG")->isChecked());
    for (const char* closed : {"rbOriginal", "rbUnchanged", "rbTIFF"})
        EXPECT_FALSE(Find<QRadioButton>(closed)->isEnabled()) << closed;
    for (const char* open : {"edTitle", "ddStyle", "ddSort", "cbIncludeInfo", "cbOpenAlbum", "edSelectFolder",
                             "sbSelectFolder", "tbQuality"})
        EXPECT_TRUE(Find<QWidget>(open)->isEnabled()) << open;
    // The frames show without blocking, and go after 300 ms.
    EXPECT_TRUE(frameFolder->isVisible());
    EXPECT_TRUE(frameJpeg->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!frameFolder->isVisible() && !frameJpeg->isVisible(), 2000);

    album->click();
    for (const char* open : {"rbOriginal", "rbUnchanged", "rbTIFF"})
        EXPECT_TRUE(Find<QRadioButton>(open)->isEnabled()) << open;
    EXPECT_FALSE(Find<QComboBox>("ddStyle")->isEnabled());
    // The choices stay as the album left them.
    EXPECT_TRUE(Find<QRadioButton>("rbJPEG")->isChecked());
    Find<QRadioButton>("rbOriginal")->click();
    EXPECT_FALSE(Find<QLineEdit>("edSelectFolder")->isEnabled());
    Find<QRadioButton>("rbTIFF")->click();
    EXPECT_FALSE(Find<QSlider>("tbQuality")->isEnabled());
}

TEST_F(ProPanel, RefusalsKeepTheList)
{
    Form->AddPicture(File("a.jpg"));
    Find<QRadioButton>("rbSelected")->click();
    auto* folder = Find<QLineEdit>("edSelectFolder");
    struct Case {
        QString folder;
        const char* message;
    };
    // A folder of spaces counts as none, and a folder that does not exist is refused.
    const Case cases[] = {{"   ", "Please select the destination folder."},
                          {ToQString((m_folder / "missing").string()), "Destination folder does not exist."}};
    for (const Case& c : cases) {
        Boxes.clear();
        folder->setText(c.folder);
        // Each refusal shows its one box, keeps the pictures and leaves the form enabled. The
        // runner is never called.
        Form->RunBatch();
        EXPECT_EQ(Boxes, QStringList{c.message});
        EXPECT_TRUE(Form->HasPictures());
        EXPECT_TRUE(Form->isEnabled());
    }
    EXPECT_TRUE(Requests.empty());
}

TEST_F(ProPanel, RootDotIsTheProgramFolderAndAMissingRootIsHome)
{
    TParameters p;
    p.SelectPicturesRootDir = ".";
    // A root of "." shows the program folder; a root that no longer exists shows the home folder.
    Form->TextToForm(p.ToText(psMultiImage));
    EXPECT_EQ(Form->CurrentFolder(), QDir::cleanPath(ToQString(ProgramFolder().string())));
    p.SelectPicturesRootDir = (m_folder / "gone").string();
    Form->TextToForm(p.ToText(psMultiImage));
    EXPECT_EQ(Form->CurrentFolder(), QDir::cleanPath(QDir::homePath()));
}

TEST_F(ProPanel, StoredValuesComeBackAsStored)
{
    TParameters p;
    p.SelectPicturesRootDir = Folder("root").string();
    p.CreateAlbum = true;
    p.AlbumTitle = "Summer";
    p.AlbumStyle = 1;
    p.AlbumSort = 1;
    p.IncludePictureInfo = true;
    p.OpenAlbum = true;
    // Destination 0 together with the album stays 0 when read back, and rbOriginal is checked.
    p.Destination = 0; // with the album on: stored so, shown so
    p.DestinationPath = "/tmp/out/";
    p.OverwriteFiles = true;
    p.ImageFormat = 2;
    p.JPEGQuality = 60;
    Form->TextToForm(p.ToText(psBoth));
    EXPECT_TRUE(Find<QRadioButton>("rbOriginal")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("rbTIFF")->isChecked());
    // Style index 1 selects the second style, "Second".
    EXPECT_EQ(Find<QComboBox>("ddStyle")->currentText(), "Second");
    EXPECT_EQ(Find<QLabel>("lQuality")->text(), "60");

    TParameters back;
    back.FromText(Form->FormToText(), psBoth);
    // Only the MultiImage sections are compared after the round trip through the form.
    EXPECT_EQ(back.ToText(psMultiImage), p.ToText(psMultiImage));
}

TEST_F(ProPanel, OutOfRangeIndexesAndQuality)
{
    struct Case {
        int style, sort, quality;
        int styleShown, sortShown, qualityShown;
    };
    // Negative values show as 0. An index past the last style or sort entry shows -1, with nothing
    // selected, and quality 150 is clamped to 100.
    const Case cases[] = {{-3, -1, -5, 0, 0, 0}, {2, 2, 150, -1, -1, 100}, {1, 0, 0, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " sort " << c.sort << " quality " << c.quality);
        TParameters p;
        p.AlbumStyle = c.style;
        p.AlbumSort = c.sort;
        p.JPEGQuality = c.quality;
        Form->TextToForm(p.ToText(psMultiImage));
        EXPECT_EQ(Find<QComboBox>("ddStyle")->currentIndex(), c.styleShown);
        EXPECT_EQ(Find<QComboBox>("ddSort")->currentIndex(), c.sortShown);
        EXPECT_EQ(Find<QSlider>("tbQuality")->value(), c.qualityShown);
        EXPECT_EQ(Find<QLabel>("lQuality")->text(), QString::number(c.qualityShown));
    }
}

TEST_F(ProPanel, ParamsOfOnlyTheMultiImageGroupGiveBothGroups)
{
    TParameters multi;
    multi.AlbumTitle = "Only multi";
    multi.ResizeWidth = 1234; // not in the text written below
    // Only the MultiImage section is written, so ResizeWidth is absent from the input. FormToText
    // still emits all three section headers.
    Form->TextToForm(multi.ToText(psMultiImage));
    const std::string text = WideToUtf8(Form->FormToText());
    for (const char* section : {"[General]", "[SingleImage]", "[MultiImage]"})
        EXPECT_THAT(text, HasSubstr(section));
    EXPECT_THAT(text, HasSubstr("AlbumTitle=Only multi"));
    EXPECT_THAT(text, Not(HasSubstr("ResizeWidth=1234")));
}

TEST_F(ProPanel, PreviewOfAPictureWithoutCameraDataShowsDateAndMegapixels)
{
    SavePicture(m_folder / "plain.jpg", TBitmap(3000, 2000), TIOParams{});
    WriteFile(m_folder / "broken.jpg", "not a picture");
    Form->AddPicture(ToQString((m_folder / "plain.jpg").string()));
    Form->AddPicture(ToQString((m_folder / "broken.jpg").string()));
    Form->show();
    auto* pictures = Find<QListWidget>("lbPictures");
    auto* info = Find<QLabel>("lbInfo");
    // Previews are reported through PreviewShown, so the spy waits up to ten seconds for each one.
    QSignalSpy shown(Form.get(), &TfmProPanel::PreviewShown);

    // Row 1 is plain.jpg because the list is sorted, which puts broken.jpg first.
    pictures->setCurrentRow(1); // plain.jpg, after broken.jpg
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(info->textFormat(), Qt::PlainText);
    // A 3000x2000 picture is 6,000,000 pixels, shown as "6.0 megapixels" after the date line.
    EXPECT_THAT(ToUtf8(info->text()), testing::EndsWith("\n6.0 megapixels"));
    EXPECT_FALSE(Find<QLabel>("lbBadFormat")->isVisible());
    EXPECT_TRUE(Find<QLabel>("imPreview")->isVisible());

    pictures->setCurrentRow(0);
    ASSERT_TRUE(shown.wait(10000));
    // A file that cannot be read shows the bad-format label instead of the preview.
    EXPECT_TRUE(Find<QLabel>("lbBadFormat")->isVisible());
    EXPECT_FALSE(Find<QLabel>("imPreview")->isVisible());
}

// The preview is read on a thread running this library's code: a panel
// closed meanwhile waits for it, so nothing of the panel outlives it (the host
// unloads the library after the last panel).
TEST_F(ProPanel, APanelClosedWhileAPreviewIsReadLeavesNoThreadBehind)
{
    SavePicture(m_folder / "large.jpg", TBitmap(4000, 3000), TIOParams{});
    // Counts this process's threads by listing /proc/self/task.
    const auto threads = [] {
        std::error_code ec;
        const auto tasks = fs::directory_iterator("/proc/self/task", ec);
        return std::distance(fs::begin(tasks), fs::end(tasks));
    };
    Form.reset();
    // Qt's own threads for scaling pictures stay for later scaling.
    const QImage scaled = QImage(4000, 3000, QImage::Format_RGB32).scaled(400, 300, Qt::KeepAspectRatio,
                                                                          Qt::SmoothTransformation);
    ASSERT_EQ(scaled.width(), 400);
    const auto before = threads();
    Form = std::make_unique<TfmProPanel>(nullptr, m_folder / "Templates");
    Form->AddPicture(ToQString((m_folder / "large.jpg").string()));
    Form->show();
    Find<QListWidget>("lbPictures")->setCurrentRow(0);
    // The form closes right after the preview is requested, while the large picture may still be
    // being read.
    Form.reset();
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "a preview still read after its panel";
    // A joined thread may still be a moment in leaving the system's list.
    for (int i = 0; i < 100 && threads() != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(threads(), before);
}

TEST_F(ProPanel, RunHandsTheParametersAsLastSetAndEmptiesTheList)
{
    TParameters p;
    p.AlbumTitle = "As set";
    Form->TextToForm(p.ToText(psBoth));
    // The run keeps the title set through TextToForm and ignores text typed later. The sort index
    // set in the combo does reach the request.
    Find<QLineEdit>("edTitle")->setText("Typed later"); // not read again by the run
    Find<QComboBox>("ddSort")->setCurrentIndex(1);
    Form->AddPicture(File("b.jpg"));
    Form->AddPicture(File("a.jpg"));
    Form->UsePrefix = true;
    Form->Prefix = "LM-";
    Form->Suffix = "-x";
    // The runner receives exactly one request, with the files sorted a before b, the name settings
    // and the first style.
    Form->RunBatch();
    ASSERT_EQ(Requests.size(), 1u);
    const TBatchRequest& request = Requests.front();
    EXPECT_EQ(LastParameters.AlbumTitle, "As set");
    EXPECT_EQ(request.Files, (std::vector<std::string>{(m_folder / "a.jpg").string(), (m_folder / "b.jpg").string()}));
    EXPECT_TRUE(request.UsePrefix);
    EXPECT_EQ(request.Prefix, "LM-");
    EXPECT_EQ(request.Suffix, "-x");
    EXPECT_EQ(request.Style, "Default");
    EXPECT_EQ(request.Sort, 1);
    // The request's job count is expected between 1 and 4.
    EXPECT_GE(request.Jobs, 1);
    EXPECT_LE(request.Jobs, 4);
    EXPECT_FALSE(Form->HasPictures());
    EXPECT_TRUE(Form->isEnabled());
    // A cancelled run shows no message, and empties the list all the same.
    Boxes.clear();
    Cancel = true;
    Form->AddPicture(File("c.jpg"));
    Form->RunBatch();
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_FALSE(Form->HasPictures());
}

TEST_F(ProPanel, CompletionMessagesAndTheAlbumPage)
{
    TUrlCatcher catcher;
    // File URLs go to the catcher, so opening the album only records its URL.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    const fs::path out = Folder("out");
    const std::string page = (out / "index.html").string();
    struct Case {
        const char* name;
        bool album, open;
        std::string albumPage;
        std::size_t failures;
        std::vector<std::string> expected; // sentences present
        std::vector<std::string> absent;
        bool opened;
    };
    const std::string complete = "Batch enhancement is complete.";
    const std::string inFolder = "The enhanced pictures are saved in the folder " + out.string() + "/.";
    const std::string created = "PhotoAlbum has been created in the same folder.";
    const std::string willOpen = "PhotoAlbum will be opened automatically after you will close this message window.";
    const std::string doubleClick = "To open it please double-click the file index.html.";
    // "1 of 2" because two pictures are added per case and one failure is reported.
    const std::string failed = "1 of 2 pictures could not be enhanced. Details are in the log file ";
    const Case cases[] = {
        {"album opened", true, true, page, 0, {complete, inFolder, created, willOpen}, {doubleClick, failed}, true},
        {"album kept", true, false, page, 0, {complete, created, doubleClick}, {willOpen}, false},
        {"album failed", true, true, "", 0, {complete, inFolder}, {created, willOpen, doubleClick}, false},
        {"pictures failed", false, false, "", 1, {complete, inFolder, failed}, {created}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes.clear();
        catcher.Opened.clear();
        TParameters p;
        p.CreateAlbum = c.album;
        p.OpenAlbum = c.open;
        p.Destination = 1;
        p.DestinationPath = out.string() + "/";
        p.ImageFormat = 1;
        Form->TextToForm(p.ToText(psBoth));
        Form->AddPicture(File("a.jpg"));
        Form->AddPicture(File("b.jpg"));
        // Report is reset per case. "x" is written, plus "y" or one failure, so both pictures are
        // accounted for.
        Report = {};
        Report.AlbumPage = c.albumPage;
        Report.Written = {"x"};
        if (c.failures)
            Report.Failures = {{"b.jpg", "broken"}};
        else
            Report.Written.push_back("y");
        Form->RunBatch();
        ASSERT_EQ(Boxes.size(), 1);
        const std::string box = ToUtf8(Boxes.front());
        // rfind at position 0 checks that the box starts with the completion sentence.
        EXPECT_EQ(box.rfind(complete, 0), 0u) << box;
        for (const std::string& sentence : c.expected)
            EXPECT_THAT(box, HasSubstr(sentence));
        for (const std::string& sentence : c.absent)
            EXPECT_THAT(box, Not(HasSubstr(sentence)));
        // The album page is opened only when the album was made, asked to open and reported with a
        // page.
        EXPECT_EQ(catcher.Opened, c.opened ? QList<QUrl>{QUrl::fromLocalFile(ToQString(page))} : QList<QUrl>{});
    }
    QDesktopServices::unsetUrlHandler("file");
}

TEST_F(ProPanel, EmptyListStillShowsTheCompletionMessage)
{
    // With nothing added and default parameters, the one box still appears and speaks of the
    // original folders.
    Form->RunBatch();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_THAT(ToUtf8(Boxes.front()), HasSubstr("in their original folders."));
}

TEST_F(ProPanel, GermanAndBackKeepsTheSortChoiceAndTheQuality)
{
    auto* sort = Find<QComboBox>("ddSort");
    auto* quality = Find<QSlider>("tbQuality");
    auto* title = Find<QLineEdit>("edTitle");
    sort->setCurrentIndex(1);
    quality->setValue(42);
    title->setText("My title");
    // The captions change language, while the sort index, quality label and typed title stay as
    // they were.
    Form->SetPanelLanguage("Deutsch");
    EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), "Bilder auswählen");
    EXPECT_EQ(Find<QPushButton>("bAdd")->text(), "Hinzufügen");
    EXPECT_EQ(sort->itemText(1), "nach Datum");
    EXPECT_EQ(sort->currentIndex(), 1);
    EXPECT_EQ(Find<QLabel>("lQuality")->text(), "42");
    EXPECT_EQ(title->text(), "My title"); // typed text is no caption

    Form->SetPanelLanguage("English");
    EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), "Select Pictures");
    EXPECT_EQ(sort->itemText(1), "by date");
    EXPECT_EQ(sort->currentIndex(), 1);
    EXPECT_EQ(Find<QLabel>("lQuality")->text(), "42");
}

TEST_F(ProPanel, WithoutTemplatesTheErrorBoxNamesTheFolderAndTheFormWorks)
{
    Boxes.clear();
    const fs::path missing = m_folder / "NoTemplates";
    TfmProPanel form(nullptr, missing);
    // The only box is the missing folder's path followed by a period. No style is listed, yet the
    // captions can still be translated.
    EXPECT_EQ(Boxes, QStringList{ToQString(missing.string() + ".")});
    EXPECT_EQ(form.findChild<QComboBox*>("ddStyle")->count(), 0);
    form.SetPanelLanguage("Deutsch"); // still translatable
    EXPECT_EQ(form.findChild<QGroupBox*>("GroupBox2")->title(), "Fotoalbum");
}

TEST_F(ProPanel, AStyleThatDoesNotReadNamesItsFolder)
{
    const fs::path templates = m_folder / "Broken";
    fs::create_directories(templates / "Default");
    Boxes.clear();
    TfmProPanel form(nullptr, templates);
    // A style folder with nothing in it is named in the box as the folder's path with a period.
    EXPECT_EQ(Boxes, QStringList{ToQString((templates / "Default").string() + ".")});
}

TEST_F(ProPanel, DroppedFoldersAddTheirPictures)
{
    const fs::path folder = Folder("dropped");
    for (const char* name : {"a.jpg", "b.txt", "c.nef", ".d.jpg"})
        WriteFile(folder / name, "x");
    // A dropped folder adds its listed pictures, but not hidden or unlisted files. Single files
    // are added only when their extension is listed, so note.txt is skipped.
    Form->AddDroppedPaths({ToQString(folder.string()), File("single.png"), File("note.txt")});
    EXPECT_EQ(Form->Pictures(), (QStringList{ToQString((folder / "a.jpg").string()),
                                             ToQString((folder / "c.nef").string()),
                                             ToQString((m_folder / "single.png").string())}));
}

#include "ProPanelTest.moc"
