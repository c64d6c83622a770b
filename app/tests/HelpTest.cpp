// Help > Contents and Visit Website: which address the browser is asked to
// open (answered through the dialog hook, so no browser starts), and the
// context targets of the commands in the help the build puts in the program
// folder.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Dialogs.h"
#include "QtConvert.h"
#include "uAppVersion.h"
#include "uHelp.h"

namespace fs = std::filesystem;

namespace {

// The addresses the browser was asked to open while it lives.
class TBrowserRecorder {
public:
    std::vector<QString> Opened;

private:
    TDialogHookScope m_hook{[this](const TDialogRequest& request) {
        EXPECT_EQ(request.Kind, QStringLiteral("browser"));
        Opened.push_back(request.Text);
        return TDialogAnswer{};
    }};
};

fs::path FolderWithHelp(const QTemporaryDir& scratch)
{
    const fs::path folder = ToUtf8(scratch.path());
    fs::create_directories(folder / "help");
    std::ofstream(folder / "help" / "index.html") << "<h1>Help</h1>\n";
    std::ofstream(folder / "help" / "file-menu.html") << "<section id=\"acFileSave\">\n";
    return folder;
}

} // namespace

TEST(Help, ContentsOpenTheProgramFoldersIndexInTheBrowser)
{
    QTemporaryDir scratch;
    const fs::path folder = FolderWithHelp(scratch);
    TBrowserRecorder browser;
    OpenHelpContents(folder);
    ASSERT_EQ(browser.Opened.size(), 1u);
    EXPECT_EQ(browser.Opened[0], QUrl::fromLocalFile(ToQString((folder / "help" / "index.html").string())).toString());
}

TEST(Help, ContentsDoNothingWithoutHelp)
{
    QTemporaryDir scratch;
    TBrowserRecorder browser;
    OpenHelpContents(ToUtf8(scratch.path()));
    EXPECT_TRUE(browser.Opened.empty());
    EXPECT_TRUE(HelpTopicUrl(ToUtf8(scratch.path()), "acFileSave").isEmpty());
}

TEST(Help, VisitWebsiteOpensTheBuildsAddress)
{
    TBrowserRecorder browser;
    OpenWebsite();
    ASSERT_EQ(browser.Opened.size(), 1u);
    EXPECT_EQ(browser.Opened[0], ToQString(WebsiteAddress()));
    EXPECT_TRUE(QUrl(browser.Opened[0]).scheme().startsWith(QStringLiteral("http")));
}

// A folder name with a blank and a "#" still gives the file itself.
TEST(Help, AddressesOfFoldersWithUnusualNames)
{
    QTemporaryDir scratch;
    const fs::path folder = fs::path(ToUtf8(scratch.path())) / "my photos #2";
    fs::create_directories(folder / "help");
    std::ofstream(folder / "help" / "index.html") << "<h1>Help</h1>\n";
    const QUrl contents = HelpContentsUrl(folder);
    EXPECT_TRUE(contents.isLocalFile());
    EXPECT_EQ(ToUtf8(contents.toLocalFile()), (folder / "help" / "index.html").string());
    EXPECT_TRUE(contents.fragment().isEmpty());
}

TEST(Help, TopicsLandOnTheCommandsIdOrOnTheContents)
{
    QTemporaryDir scratch;
    const fs::path folder = FolderWithHelp(scratch);
    const QUrl save = HelpTopicUrl(folder, "acFileSave");
    EXPECT_EQ(ToUtf8(save.toLocalFile()), (folder / "help" / "file-menu.html").string());
    EXPECT_EQ(save.fragment(), QStringLiteral("acFileSave"));
    EXPECT_EQ(HelpTopicUrl(folder, "acFileSav"), HelpContentsUrl(folder)) << "a part of an id is no id";
    EXPECT_EQ(HelpTopicUrl(folder, ""), HelpContentsUrl(folder));
}

// Context targets in the help the build puts into the program folder.
TEST(Help, TopicsOfTheProgramFoldersHelp)
{
    const fs::path folder = LUMETTA_PROGRAM_DIR;
    ASSERT_FALSE(HelpContentsUrl(folder).isEmpty());
    const struct {
        const char* Action;
        const char* Page;
    } topics[] = {
        {"acFileSave", "file-menu.html"},
        {"acViewZoom100", "view-menu.html"},
        {"acEnhance", "main-window.html"},
        {"Preferences1", "preferences.html"},
    };
    for (const auto& topic : topics) {
        const QUrl url = HelpTopicUrl(folder, topic.Action);
        EXPECT_EQ(url.fileName(), QString::fromLatin1(topic.Page)) << topic.Action;
        EXPECT_EQ(url.fragment(), QString::fromLatin1(topic.Action));
    }
}
