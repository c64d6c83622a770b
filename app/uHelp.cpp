/*
 * Finds the help pages in the program folder's "help" folder and opens them, or the web site,
 * through the desktop. HelpTopicUrl starts from HelpContentsUrl, so there is no topic page without
 * index.html. It then scans the folder's .html files for one containing the action as an id
 * attribute and adds the action as the fragment. OpenInBrowser asks the dialog hook before
 * QDesktopServices.
 */
#include "uHelp.h"

#include <QDesktopServices>

#include <fstream>
#include <sstream>
#include <system_error>

#include "Dialogs.h"
#include "QtConvert.h"
#include "uAppVersion.h"

namespace fs = std::filesystem;

namespace {

fs::path HelpFolder(const fs::path& programFolder)
{
    return programFolder / "help";
}

QUrl FileUrl(const fs::path& file)
{
    return QUrl::fromLocalFile(ToQString(file.string()));
}

bool NamesId(const fs::path& page, std::string_view id)
{
    std::ifstream in(page, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Reads the whole page and searches for the literal text ' id="action"'. A page that cannot be
    // opened reads as empty and never matches, and other spacing or quoting is not found.
    return text.str().find(" id=\"" + std::string(id) + "\"") != std::string::npos;
}

} // namespace

QUrl HelpContentsUrl(const fs::path& programFolder)
{
    const fs::path contents = HelpFolder(programFolder) / "index.html";
    std::error_code error;
    // With the error_code overload, a missing folder does not throw; it reads as no help.
    return fs::is_regular_file(contents, error) ? FileUrl(contents) : QUrl();
}

QUrl HelpTopicUrl(const fs::path& programFolder, std::string_view action)
{
    const QUrl contents = HelpContentsUrl(programFolder);
    if (contents.isEmpty() || action.empty())
        return contents;
    std::error_code error;
    // An error ends the loop without throwing. Pages come in the directory's unspecified order,
    // and the first one that names the id is taken.
    for (const auto& entry : fs::directory_iterator(HelpFolder(programFolder), error)) {
        if (entry.path().extension() != ".html" || !NamesId(entry.path(), action))
            continue;
        QUrl topic = FileUrl(entry.path());
        topic.setFragment(ToQString(action));
        return topic;
    }
    return contents;
}

bool OpenInBrowser(const QUrl& url)
{
    TDialogAnswer answer;
    if (AnswerFromHook({QStringLiteral("browser"), {}, url.toString(), QMessageBox::NoIcon, QMessageBox::Ok, nullptr},
                       answer))
        return answer.Button == QMessageBox::Ok;
    return QDesktopServices::openUrl(url);
}

void OpenHelpContents(const fs::path& programFolder)
{
    const QUrl contents = HelpContentsUrl(programFolder);
    if (!contents.isEmpty())
        OpenInBrowser(contents);
}

void OpenWebsite()
{
    OpenInBrowser(QUrl(ToQString(WebsiteAddress())));
}
