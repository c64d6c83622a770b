#pragma once
// Help > Contents and Help > Visit Website: the help pages of the program
// folder and the product's web site, opened in the user's browser. A test
// answers the browser through the dialog hook (Kind "browser", Text the
// address), so that no browser starts.

#include <QUrl>

#include <filesystem>
#include <string_view>

// The help's contents page, programFolder/help/index.html; empty when the
// folder holds none.
QUrl HelpContentsUrl(const std::filesystem::path& programFolder);

// The help page that describes a command, at the element whose id is the
// action's name (file-menu.html#acFileSave); the contents when no page names
// it, empty when there is no help at all.
QUrl HelpTopicUrl(const std::filesystem::path& programFolder, std::string_view action);

// Asks the desktop to open url in the user's browser (or the hook). False
// when it could not.
bool OpenInBrowser(const QUrl& url);

// acHelpContentsExecute: the contents of the program folder's help; nothing
// happens when the folder has no help.
void OpenHelpContents(const std::filesystem::path& programFolder);

// acHelpWebsiteExecute: the product's web site (the build setting LUMETTA_WEBSITE).
void OpenWebsite();
