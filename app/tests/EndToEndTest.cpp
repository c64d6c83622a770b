// The program as a user drives it, on a real X display, against lumetta-cli:
// open a photo through the file dialog, look at the Result, save it as JPEG
// and as TIFF, save the settings, then enhance three photos on the batch page
// with an album. lumetta-cli then does the same from the saved settings, and
// every file the window wrote must be byte for byte the one the CLI wrote.
//
// Run by EndToEnd.sh, which copies the built program folder, puts this
// program into the copy (so that it uses the copy's servers, class list and
// album styles) and starts it under Xvfb.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtils.h"
#include "QtConvert.h"
#include "SystemInfo.h"
#include "uMainWindow.h"
#include "ui_uMainWindow.h"

namespace fs = std::filesystem;

namespace {

// Answers the program's modal windows one after another as a user would.
// A window nobody expected is recorded and dismissed.
class TScriptedUser {
public:
    using TStep = std::function<void(QWidget* modal)>;

    TScriptedUser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(50);
    }

    void Then(TStep step) { m_steps.push_back(std::move(step)); }
    bool Done() const { return m_steps.empty(); }
    QStringList Unexpected;

private:
    void Look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal == m_last) {
            // A step that did not close its window would hold the test in
            // that window's event loop for good: describe it, keep a picture
            // of it and close it, so that the test fails instead of hanging.
            if (m_since.elapsed() > StuckAfterMs) {
                Unexpected.append(QStringLiteral("still open after its step: ") + Describe(modal));
                std::printf("stuck: %s\n", qPrintable(Describe(modal)));
                if (!ShotFolder.isEmpty())
                    modal->grab().save(ShotFolder + QStringLiteral("/stuck-") +
                                       QString::number(Unexpected.size()) + QStringLiteral(".png"));
                m_since.restart();
                modal->close();
            }
            return;
        }
        m_last = modal;
        m_since.restart();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The batch's own reports (the album is made) are read and closed.
            Boxes.append(box->text());
            box->done(box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::Ok);
            return;
        }
        if (m_steps.empty()) {
            Unexpected.append(modal->metaObject()->className() + QStringLiteral(" ") + modal->windowTitle());
            modal->close();
            return;
        }
        TStep step = std::move(m_steps.front());
        m_steps.pop_front();
        // From an event of its own: a step may end the window's event loop,
        // and a timer's own slot must not stay on the stack meanwhile.
        QMetaObject::invokeMethod(
            modal, [step = std::move(step), modal = QPointer<QWidget>(modal)] {
                if (modal)
                    step(modal);
            },
            Qt::QueuedConnection);
    }

    static QString Describe(QWidget* modal)
    {
        QString text = modal->metaObject()->className() + QStringLiteral(" \"") + modal->windowTitle() +
                       QStringLiteral("\"");
        if (QWidget* focus = QApplication::focusWidget())
            text += QStringLiteral(", focus on ") + focus->metaObject()->className() + QStringLiteral(" ") +
                    focus->objectName();
        if (auto* name = modal->findChild<QLineEdit*>("fileNameEdit"))
            text += QStringLiteral(", name \"") + name->text() + QStringLiteral("\"");
        return text;
    }

public:
    QStringList Boxes;
    QString ShotFolder;
    static constexpr qint64 StuckAfterMs = 30000;

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QElapsedTimer m_since;
    std::deque<TStep> m_steps;
};

// Types a file name into a file dialog and presses Enter.
TScriptedUser::TStep TypeFileName(const QString& path)
{
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog) << modal->metaObject()->className();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->clear();
        QTest::keyClicks(name, path);
        // The name's completion list may open while the dialog reads the
        // folder; Enter in that list takes the completion (Canon_40D.jpg for
        // a typed Canon_40D.tif) and leaves the dialog open, so a user closes
        // the list, puts the name right and presses Enter again.
        QPointer<QFileDialog> open(dialog);
        for (int attempt = 0; attempt < 10 && open && open->isVisible(); ++attempt) {
            if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible())
                completer->popup()->hide();
            if (name->text() != path)
                name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
            if (open && open->isVisible())
                QTest::qWait(300);
        }
    };
}

// Confirms the save options, choosing a TIFF compression when one is given.
TScriptedUser::TStep SaveOptions(const QString& compression = {})
{
    return [compression](QWidget* modal) {
        ASSERT_EQ(modal->objectName(), "fmSaveOptions");
        if (!compression.isEmpty()) {
            auto* box = modal->findChild<QComboBox*>("cbCompression");
            ASSERT_TRUE(box);
            box->setCurrentIndex(box->findText(compression));
        }
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
}

// Runs until the user has worked through every step (or 60 s passed).
void WaitFor(const TScriptedUser& user)
{
    for (int i = 0; i < 1200 && !user.Done(); ++i)
        QTest::qWait(50);
}

// Clicks a button where its label is: a check box or radio button stretched
// over a row takes clicks only on its box and text.
void Click(QAbstractButton* button)
{
    ASSERT_TRUE(button);
    QPoint where = button->rect().center();
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        where = QPoint(8, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, where);
}

void ChooseTab(TfmMain& window, int index)
{
    QTabBar* tabs = window.ui->PageControl->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
}

// Drops files on a widget as a file manager does.
void DropFiles(QWidget* target, const std::vector<fs::path>& files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& file : files)
        urls.append(QUrl::fromLocalFile(ToQString(file.string())));
    data.setUrls(urls);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Every file under folder, by its path relative to it.
std::map<std::string, std::vector<std::uint8_t>> Files(const fs::path& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path());
    return files;
}

void ExpectSameFiles(const fs::path& window, const fs::path& cli)
{
    const auto ours = Files(window);
    const auto theirs = Files(cli);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : ours)
        names.push_back(name);
    std::vector<std::string> cliNames;
    for (const auto& [name, bytes] : theirs)
        cliNames.push_back(name);
    EXPECT_EQ(names, cliNames);
    for (const auto& [name, bytes] : ours) {
        const auto other = theirs.find(name);
        if (other == theirs.end())
            continue;
        // Each pair on a line of its own, for the record of what was compared.
        const std::string pair = (window.filename() / name).string() + " = " + (cli.filename() / name).string();
        EXPECT_TRUE(bytes == other->second) << pair << " differs: " << bytes.size() << " against "
                                            << other->second.size() << " bytes";
        if (bytes == other->second)
            std::printf("identical: %s, %zu bytes\n", pair.c_str(), bytes.size());
    }
}

// What the test is doing, as it goes: when a run is stopped from outside,
// the last line says where it stood.
void Doing(const char* what)
{
    static const auto start = std::chrono::steady_clock::now();
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
    std::printf("%6.1f s  %s\n", since.count(), what);
}

// Ends the process with a message well before the test runner's time-out
// would end it without one.
class TDeadline {
public:
    explicit TDeadline(std::chrono::seconds limit)
        : m_thread([this, limit] {
              const auto end = std::chrono::steady_clock::now() + limit;
              while (!m_stop && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (!m_stop) {
                  std::printf("the test did not end within %lld s; stopped\n", static_cast<long long>(limit.count()));
                  std::fflush(stdout);
                  std::_Exit(1);
              }
          })
    {
    }
    ~TDeadline()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int RunCli(const QStringList& arguments)
{
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(ToQString((ProgramFolder() / "lumetta-cli").string()), arguments);
    if (!cli.waitForFinished(180000))
        return -1;
    return cli.exitCode();
}

TEST(EndToEnd, TheWindowWritesWhatTheCliWrites)
{
    // Line by line, so that a stopped run still shows its last steps.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const TDeadline deadline(std::chrono::seconds(420));
    const char* testData = std::getenv("LUMETTA_TESTDATA");
    if (!testData || !fs::is_directory(fs::path(testData) / "exif"))
        GTEST_SKIP() << "no shared test data";
    const fs::path work = fs::temp_directory_path() / ("lumetta-e2e-" + std::to_string(::getpid()));
    fs::remove_all(work);
    std::printf("working in %s\n", work.c_str());
    for (const char* folder : {"in", "window", "cli", "window-batch", "cli-batch", "config", "state", "home"})
        fs::create_directories(work / folder);
    // A new user's quiet home: the file dialogs start there.
    ::setenv("HOME", (work / "home").c_str(), 1);
    ::setenv("LUMETTA_REGISTRY", (work / "registry.reg").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
    std::vector<fs::path> photos;
    for (const char* name : {"Canon_40D.jpg", "Kodak_CX7530.jpg", "HP_PhotoSmart_735.jpg"}) {
        fs::copy_file(fs::path(testData) / "exif" / name, work / "in" / name);
        photos.push_back(work / "in" / name);
    }
    const QString settings = ToQString((work / "settings.ini").string());
    TScriptedUser user;
    user.ShotFolder = ToQString(work.string());
    {
        TfmMain window;
        ASSERT_TRUE(window.Created());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        Doing("File > Open, the name typed into the dialog");
        user.Then(TypeFileName(ToQString(photos[0].string())));
        window.acFileOpen->trigger();
        WaitFor(user);
        ASSERT_TRUE(window.HasOriginal);
        ASSERT_EQ(window.windowTitle(), "Lumetta - " + ToQString(photos[0].string()));

        Doing("the Result page");
        ChooseTab(window, 1);
        ASSERT_TRUE(window.HasResult);

        Doing("File > Save as JPEG, then as TIFF with Deflate");
        user.Then(TypeFileName(ToQString((work / "window" / "Canon_40D.jpg").string())));
        user.Then(SaveOptions());
        window.acFileSave->trigger();
        WaitFor(user);
        user.Then(TypeFileName(ToQString((work / "window" / "Canon_40D.tif").string())));
        user.Then(SaveOptions("Deflate"));
        window.acFileSave->trigger();
        WaitFor(user);
        EXPECT_FALSE(window.ResultUnsaved);

        Doing("File > Save Settings");
        user.Then(TypeFileName(settings));
        window.acFileSaveSettings->trigger();
        WaitFor(user);

        Doing("the batch page: three photos dropped, an album, a folder");
        ChooseTab(window, 2);
        auto* pictures = window.findChild<QListWidget*>("lbPictures");
        ASSERT_TRUE(pictures);
        DropFiles(pictures->viewport(), photos);
        ASSERT_EQ(pictures->count(), 3);
        Click(window.findChild<QCheckBox*>("cbCreateAlbum"));
        ASSERT_TRUE(window.findChild<QCheckBox*>("cbCreateAlbum")->isChecked());
        auto* title = window.findChild<QLineEdit*>("edTitle");
        ASSERT_TRUE(title);
        title->clear();
        QTest::keyClicks(title, "Three photos");
        auto* style = window.findChild<QComboBox*>("ddStyle");
        ASSERT_TRUE(style);
        style->setCurrentIndex(style->findText("Default"));
        // An album goes to a chosen folder as JPEG: the panel chooses both.
        ASSERT_TRUE(window.findChild<QRadioButton*>("rbSelected")->isChecked());
        ASSERT_TRUE(window.findChild<QRadioButton*>("rbJPEG")->isChecked());
        auto* folder = window.findChild<QLineEdit*>("edSelectFolder");
        ASSERT_TRUE(folder);
        folder->clear();
        QTest::keyClicks(folder, ToQString((work / "window-batch").string()));
        // The commands follow the panel a moment later.
        QTest::qWait(400);
        ASSERT_TRUE(window.ui->bEnhance->isEnabled());
        Click(window.ui->bEnhance);
        Doing("Enhance Pictures");
        // The run ends with the batch's report, which the user closes.
        for (int i = 0; i < 1200 && window.Busy(); ++i)
            QTest::qWait(50);
        EXPECT_TRUE(user.Unexpected.isEmpty()) << user.Unexpected.join("; ").toStdString();
        std::printf("the batch said: %s\n", user.Boxes.join(" / ").toUtf8().constData());
        window.close();
    }

    Doing("lumetta-cli with the saved settings and the same quality");
    ASSERT_EQ(RunCli({"enhance", ToQString(photos[0].string()), ToQString((work / "cli" / "Canon_40D.jpg").string()),
                      "--settings", settings, "--quality", "85"}),
              0);
    ASSERT_EQ(RunCli({"enhance", ToQString(photos[0].string()), ToQString((work / "cli" / "Canon_40D.tif").string()),
                      "--settings", settings}),
              0);
    QStringList batch{"batch"};
    for (const fs::path& photo : photos)
        batch << ToQString(photo.string());
    batch << "--settings" << settings << "--dest" << ToQString((work / "cli-batch").string()) << "--format"
          << "jpeg" << "--album" << "--style" << "Default" << "--title" << "Three photos";
    ASSERT_EQ(RunCli(batch), 0);

    ExpectSameFiles(work / "window", work / "cli");
    ExpectSameFiles(work / "window-batch", work / "cli-batch");
    EXPECT_GE(Files(work / "window-batch").size(), 7u);
    if (!HasFailure())
        fs::remove_all(work);
    else
        std::printf("kept for a look: %s\n", work.c_str());
}

} // namespace
