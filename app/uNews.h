#pragma once
// The news check: at start the program asks the product web site for a short
// news text and shows it in TfmNews when it is newer than the last news seen.
// The check runs on the user-interface thread, limited to NewsTimeoutMs, and
// never stops the program from starting: every failure means "no news".
//
// The server's answer, lines ending in CR LF:
//   1. the news number yymmddNN (compared as a 32-bit signed integer)
//   2. optionally a link: a line with "tp://" after its first character, one
//      starting "https://", or one starting "\\" (a network path)
//   3. the text shown to the user

#include <QDialog>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "uStringStorage.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The whole request, connecting included, in milliseconds.
inline constexpr long NewsTimeoutMs = 1000;
// A longer answer is no news.
inline constexpr std::size_t NewsMaxBytes = 64 * 1024;
// Sent as the request's User-Agent.
inline constexpr char NewsUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
// The settings key (under HKEY_LOCAL_MACHINE) and its news values.
inline constexpr char NewsSettingsKey[] = "\\Software\\Lumetta";
inline constexpr char LastNewsValue[] = "Last news";
inline constexpr char NewsSiteValue[] = "News Site";

// Once at start, before any other thread runs: initialises the HTTP library
// (once per process) and builds NewsURL from the site (the settings' "News
// Site", else WebsiteAddress()), the build's edition and GetFileVersionText().
// Calling it again builds the address again (tests that point it at their own
// server).
void InitNews();

// The request address that InitNews built; empty before.
const std::string& NewsURL();

// site + "/cgi-bin/news.pl?edition=" + edition + "&version=" + version, with
// every blank of the version (and only blanks) sent as "%20". A "/" at the end
// of site is dropped.
std::string MakeNewsURL(std::string_view site, std::string_view edition, std::string_view version);

// The edition this build sends (the build setting LUMETTA_EDITION).
std::string NewsEdition();

// GETs url: Accept "text/html, */*", NewsUserAgent, cookies kept in memory
// only, no proxy, no redirects, HTTP and HTTPS only, NewsTimeoutMs for
// everything. True with the body when the server answered 200 with at most
// NewsMaxBytes of UTF-8 text without NUL bytes; false (body empty) otherwise.
bool FetchNews(const std::string& url, std::string& body);

// Compares the news number with "Last news" and stores it there (always, a
// failed write ignored). A missing or unreadable "Last news" counts as
// yesterday's "yymmdd00", which becomes both number and last. True when number
// is greater than last. When the settings key cannot be opened nothing is read
// or stored and the news is not new.
bool IsNewerNews(std::int32_t& Number, std::int32_t& Last);

// Sets the user's "EnableAutodial" (Internet Settings) and returns its value
// before. Nothing is written, and false returned, when the key or the value is
// missing. Nothing on Linux dials; the value is kept as the system's design has it.
bool SetAutodial(bool Value);

// yesterday's date as the news number yymmdd00 (today's local date minus one day).
std::int32_t YesterdaysNewsNumber();

// The address that clicking the link opens: an http, https or ftp address as it
// is, a network path "\\server\share..." as smb://server/share/...; any other
// text (file:, javascript:, a relative path, a sentence) gives an empty QUrl and
// is never opened, since the text comes from outside the program.
QUrl SafeLinkUrl(std::string_view link);

// How a link is opened: QDesktopServices::openUrl unless a test installed
// another for the lifetime of this object.
class TOpenLinkHookScope {
public:
    using THook = std::function<void(const QUrl&)>;
    explicit TOpenLinkHookScope(THook hook);
    TOpenLinkHookScope(const TOpenLinkHookScope&) = delete;
    TOpenLinkHookScope& operator=(const TOpenLinkHookScope&) = delete;
    ~TOpenLinkHookScope();

private:
    THook m_hook;
    THook* m_previous = nullptr;
};

class TfmNews : public QDialog {
    Q_OBJECT

public:
    explicit TfmNews(QWidget* parent = nullptr, TStringStorage& storage = StringStorage());
    // Forgets its strings in the storage.
    ~TfmNews() override;

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QPlainTextEdit* mNews = nullptr; // the text to show; empty when there is none
    QLabel* lURL = nullptr;          // the link, shown under the text when there is one
    QPushButton* bClose = nullptr;

    // The text fetched from the server while it is parsed.
    std::string NewsText;

    // Fetches NewsURL and parses the answer into mNews and lURL. Never throws.
    void CheckNews();
    // Parses an answer as CheckNews does once it has one (empty: none).
    void ParseNews(std::string text);

    // Opens lURL's link when SafeLinkUrl allows it.
    void lURLClick();
    void bCloseClick();

    // Shows the window modally, translated; a test's dialog hook (kind "news")
    // answers instead when one is installed.
    void ShowNews();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();

    TStringStorage& m_storage;
};

// Start-up step 14. checkNewVersions is the setting "Check New Versions",
// checkForNewVersionsChecked the check mark of the menu item
// CheckforNewVersions and newsShown the main window's NewsShown flag (set here
// once the check ran). The news window exists only during the call and is
// forgotten by the string storage and freed on every path.
void RunStartupNewsCheck(QWidget* mainWindow,
                         bool checkNewVersions,
                         bool checkForNewVersionsChecked,
                         bool& newsShown);
