// The news check against a small HTTP server of the test's own on 127.0.0.1,
// which also records each request as it arrived. The registry is a store file
// of the test's own.

#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dialogs.h"
#include "NewsServer.h"
#include "Registry.h"
#include "uAppVersion.h"
#include "uLocalization.h"
#include "uNews.h"
#include "uStringStorage.h"

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Key in the current-user hive whose "EnableAutodial" value the autodial test seeds before each
// case, then reads while the request runs and again after it.
constexpr char AutodialKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// What the news window held when it would have been shown.
struct TShownNews {
    QString Title;
    QString Text;
    // True when the link label was not hidden; Link holds the label's text either way.
    bool LinkVisible = false;
    QString Link;
    QString CloseCaption;
};

// Each test gets its own temporary folder with its own registry file, so settings such as the last
// news number never carry over from one test to the next.
class News : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the process id and the test name, so two test processes, or two
        // tests of one run, never share a folder.
        m_folder = fs::temp_directory_path() / ("newstest-" + std::to_string(::getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes whatever an earlier run with the same process id and test name left, so the
        // registry file starts out absent.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("LUMETTA_REGISTRY", (m_folder / "registry.reg").c_str(), 1);
    }

    // Undoes SetUp in reverse order: first the variable pointing at the registry file, then the
    // folder holding that file.
    void TearDown() override
    {
        ::unsetenv("LUMETTA_REGISTRY");
        fs::remove_all(m_folder);
    }

    // The settings key with "News Site" pointing at site, and NewsURL built from it.
    static void UseSite(const std::string& site)
    {
        TRegistry settings(THive::LocalMachine);
        // An ASSERT inside a void helper only returns from the helper, so the calling test goes on
        // after such a failure.
        ASSERT_TRUE(settings.OpenKey(NewsSettingsKey, true));
        ASSERT_TRUE(settings.WriteString(NewsSiteValue, site));
        // NewsURL is rebuilt from the settings only by InitNews, so this call must follow the
        // write; the address test shows the URL follows each new site only after it.
        InitNews();
    }

    static void SetLastNews(std::int32_t number)
    {
        TRegistry settings(THive::LocalMachine);
        ASSERT_TRUE(settings.OpenKey(NewsSettingsKey, true));
        // Stored as an integer; the "a string" case in the LastNews test writes a string under the
        // same name to get an unreadable value.
        ASSERT_TRUE(settings.WriteInteger(LastNewsValue, number));
    }

    static std::optional<std::int32_t> LastNews()
    {
        TRegistry settings(THive::LocalMachine);
        // A missing key and an unreadable value both give nullopt, so a test cannot tell them
        // apart, only from a stored number.
        if (!settings.OpenKeyReadOnly(NewsSettingsKey))
            return std::nullopt;
        const TRegResult<std::int32_t> stored = settings.ReadInteger(LastNewsValue);
        return stored.Ok() ? std::optional(stored.Value) : std::nullopt;
    }

    // Runs the start-up check as the main window does; returns what each
    // shown window held. Every box or dialog of the check is recorded.
    std::vector<TShownNews> StartUp(bool checkNewVersions = true, bool menuChecked = true, bool newsShown = false)
    {
        std::vector<TShownNews> shown;
        // The hook takes the place of every dialog the check would run: it records the kind,
        // copies the fields of a news window and answers Close, so nothing waits for a user.
        const TDialogHookScope hook([&](const TDialogRequest& request) {
            m_dialogKinds.push_back(request.Kind);
            if (auto* news = qobject_cast<TfmNews*>(request.Dialog))
                shown.push_back({news->windowTitle(), news->mNews->toPlainText(), !news->lURL->isHidden(),
                                 news->lURL->text(), news->bClose->text()});
            return TDialogAnswer{QMessageBox::Close, {}};
        });
        // The check gets the flag by reference and may set it; it is copied to m_newsShown so a
        // test can read it after StartUp returns.
        bool flag = newsShown;
        RunStartupNewsCheck(nullptr, checkNewVersions, menuChecked, flag);
        m_newsShown = flag;
        // The window is gone, and so are its strings.
        for (QWidget* form : StringStorage().Forms())
            EXPECT_NE(form->objectName(), QStringLiteral("fmNews"));
        // After the check no form named fmNews remains, and the string storage keeps no record for
        // it.
        for (const TStringRecord& record : StringStorage().Records())
            EXPECT_NE(record.FormName, "fmNews");
        return shown;
    }

    fs::path m_folder;
    // Dialog kinds gathered over every StartUp of a test and never cleared, so a test's last
    // expectation covers all of its cases.
    std::vector<QString> m_dialogKinds;
    bool m_newsShown = false;
};

// Everything before the first CRLF; a head without one is returned whole.
std::string RequestLine(const std::string& head)
{
    return head.substr(0, head.find("\r\n"));
}

TEST_F(News, RequestNamesEditionAndVersionWithTheHeadersOfTheCheck)
{
    TNewsServer server(Ok("26121301\r\n"));
    std::string body;
    // FetchNews is called directly with a version holding one inner and two trailing blanks,
    // bypassing the settings and the start-up check.
    EXPECT_TRUE(FetchNews(MakeNewsURL(server.Site(), NewsEdition(), "1.0 beta  "), body));
    EXPECT_EQ(body, "26121301\r\n");
    const std::vector<std::string> requests = server.Requests();
    // Asserted before indexing, so an empty list stops the test instead of reading past the end.
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0];
    // An inner and two trailing blanks: three "%20".
    EXPECT_EQ(RequestLine(head), "GET /cgi-bin/news.pl?edition=" + NewsEdition() + "&version=1.0%20beta%20%20 HTTP/1.1");
    EXPECT_THAT(head, HasSubstr("\r\nAccept: text/html, */*\r\n"));
    EXPECT_THAT(head, HasSubstr("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
    // Only the prefix is checked, because the port differs from run to run.
    EXPECT_THAT(head, HasSubstr("\r\nHost: 127.0.0.1:"));
}

// The proxy variables of the environment are not followed: the request goes
// straight to the site, as the check's own "no proxy" says.
TEST_F(News, TheEnvironmentsProxyIsNotUsed)
{
    // The proxy answers with another number and text, so a body taken from it would also fail the
    // body check.
    TNewsServer proxy(Ok("26121309\r\nFrom the proxy\r\n"));
    TNewsServer site(Ok("26121301\r\n"));
    // Each variable curl would read, pointed at the proxy or, for the
    // exceptions, cleared.
    const struct {
        const char* name;
        bool toProxy;
    } variables[] = {{"http_proxy", true}, {"all_proxy", true}, {"ALL_PROXY", true},
                     {"no_proxy", false},  {"NO_PROXY", false}};
    // Earlier values, or nullopt for unset ones, in the order of the table, so each variable can
    // be put back after the fetch.
    std::vector<std::optional<std::string>> before;
    for (const auto& variable : variables) {
        const char* value = std::getenv(variable.name);
        before.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        if (variable.toProxy)
            ::setenv(variable.name, proxy.Site().c_str(), 1);
        else
            ::unsetenv(variable.name);
    }
    std::string body;
    // The result is checked only after the environment is put back, so every later test in the
    // process sees the variables as they were.
    const bool fetched = FetchNews(MakeNewsURL(site.Site(), NewsEdition(), "1"), body);
    for (std::size_t i = 0; i < std::size(variables); ++i) {
        if (before[i])
            ::setenv(variables[i].name, before[i]->c_str(), 1);
        else
            ::unsetenv(variables[i].name);
    }
    EXPECT_TRUE(fetched);
    EXPECT_EQ(body, "26121301\r\n");
    EXPECT_EQ(site.Requests().size(), 1u);
    // An empty list shows that no request went to the proxy, even one that failed.
    EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(News, AddressIsBuiltFromTheSettingsSiteOrTheWebSite)
{
    const std::string tail = "/cgi-bin/news.pl?edition=" + NewsEdition() + "&version=";
    // The expected version turns each blank into "%20", as MakeNewsURL does; "2.5 beta" would
    // become "2.5%20beta".
    std::string version = GetFileVersionText();
    for (std::size_t blank; (blank = version.find(' ')) != std::string::npos;)
        version.replace(blank, 1, "%20");

    // Without the settings key the site falls back to WebsiteAddress.
    InitNews(); // no settings key
    EXPECT_EQ(NewsURL(), WebsiteAddress() + tail + version);
    // The trailing slash of the site is dropped, so the path follows the port with a single slash.
    UseSite("http://127.0.0.1:8080/");
    EXPECT_EQ(NewsURL(), "http://127.0.0.1:8080" + tail + version);
    // An empty "News Site" counts as none and falls back to WebsiteAddress.
    UseSite("");
    EXPECT_EQ(NewsURL(), WebsiteAddress() + tail + version);

    // Only blanks are escaped; the version is otherwise sent as it is.
    EXPECT_EQ(MakeNewsURL("http://h", "e", " a b  "), "http://h/cgi-bin/news.pl?edition=e&version=%20a%20b%20%20");
    // "+", "-" and "." pass unchanged; only blanks are escaped.
    EXPECT_EQ(MakeNewsURL("http://h", "e", "1.0-rc+2"), "http://h/cgi-bin/news.pl?edition=e&version=1.0-rc+2");
}

TEST_F(News, NewerNewsIsShownOnceAndItsNumberStored)
{
    TNewsServer server(Ok("26121301\r\nA new album style.\r\nTry it.\r\n"));
    UseSite(server.Site());
    // Stored one below the answer's number, so the answer counts as newer.
    SetLastNews(26121300);

    const std::vector<TShownNews> first = StartUp();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Title, QStringLiteral("Lumetta News"));
    // The number line is dropped and every CRLF becomes LF.
    EXPECT_EQ(first[0].Text, QStringLiteral("A new album style.\nTry it.\n"));
    EXPECT_FALSE(first[0].LinkVisible);
    EXPECT_EQ(LastNews(), 26121301);
    EXPECT_TRUE(m_newsShown);

    // The next start: the same answer is no longer news.
    EXPECT_TRUE(StartUp().empty());
    EXPECT_EQ(LastNews(), 26121301);
    // The second start still asks the server; it only shows nothing because the number equals the
    // stored one.
    EXPECT_EQ(server.Requests().size(), 2u);
    // One dialog of kind "news" over both starts, and no box of any other kind.
    EXPECT_EQ(m_dialogKinds, std::vector<QString>{QStringLiteral("news")});
}

TEST_F(News, TheWindowIsTranslatedWhenShown)
{
    TNewsServer server(Ok("26121301\r\nNeu.\r\n"));
    UseSite(server.Site());
    SetLastNews(26121300);
    // The language is switched back right after StartUp, before any assertion can end the test, so
    // later tests run in English.
    Locale().SetLanguage("Deutsch");
    const std::vector<TShownNews> shown = StartUp();
    Locale().SetLanguage("English");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Title, QStringLiteral("Lumetta-Neuigkeiten"));
    EXPECT_EQ(shown[0].CloseCaption, QStringLiteral("Schließen"));
    EXPECT_EQ(shown[0].Text, QStringLiteral("Neu.\n"));
}

TEST_F(News, AnAddressLineIsTheLinkAndAClickOpensIt)
{
    const std::string link = "https://lumetta.example.org/news/2612.html";
    TNewsServer server(Ok("26121301\r\n" + link + "\r\nRead more on our site.\r\n"));
    UseSite(server.Site());
    SetLastNews(26121300);
    std::vector<QUrl> opened;
    // Clicked links are recorded here instead of being opened.
    const TOpenLinkHookScope openHook([&](const QUrl& url) { opened.push_back(url); });
    std::vector<QString> seen;
    // Unlike StartUp's hook, this one really shows the window and clicks its label and button with
    // QTest.
    const TDialogHookScope hook([&](const TDialogRequest& request) {
        auto* news = qobject_cast<TfmNews*>(request.Dialog);
        if (!news)
            return TDialogAnswer{};
        news->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(news));
        EXPECT_TRUE(news->lURL->isVisible());
        seen = {news->lURL->text(), news->mNews->toPlainText()};
        QTest::mouseClick(news->lURL, Qt::LeftButton);
        QTest::mouseClick(news->bClose, Qt::LeftButton);
        // Clicking the close button hides the window before the hook returns.
        EXPECT_FALSE(news->isVisible());
        return TDialogAnswer{QMessageBox::Close, {}};
    });
    bool newsShown = false;
    // The check is called directly because this test needs its own dialog hook.
    RunStartupNewsCheck(nullptr, true, true, newsShown);
    EXPECT_EQ(seen, (std::vector<QString>{QString::fromStdString(link), QStringLiteral("Read more on our site.\n")}));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromStdString(link))});
}

// The link line as the server sends it, and what a click opens (nothing for
// an empty expectation). The link is shown in every case.
TEST_F(News, OnlyWebAndNetworkAddressesAreOpened)
{
    struct Case {
        const char* line;
        const char* opens;
    };
    const Case cases[] = {
        {"http://example.org/a?b=c", "http://example.org/a?b=c"},
        {"http://Example.org/", "http://example.org/"},
        {"https://example.org/x", "https://example.org/x"},
        {"ftp://ftp.example.org/pub/", "ftp://ftp.example.org/pub/"},
        {"\\\\server\\share", "smb://server/share"},
        {"\\\\server\\share\\Photos\\New #1.txt", "smb://server/share/Photos/New%20%231.txt"},
        {"  http://example.org/  ", "http://example.org/"},
        // Shown, never opened: the text comes from outside the program.
        {"javascript:alert('http://x')", ""},
        {"file:///etc/passwd#http://x", ""},
        {"sftp://host/file", ""},
        {"Visit http://example.org today", ""},
        {"<a href=\"file:///bin/sh\">http://example.org</a>", ""},
        {"\\\\server", ""},
        {"\\\\\\share", ""},
        {"\\\\?\\C:\\Windows", ""},
        {"http://", ""},
    };
    // Stored number 1 while each case gets the next number from 2 up, so every parsed answer is
    // newer than the stored one.
    SetLastNews(1);
    std::int32_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh window for each case, so no label text or link is left over from the case
        // before.
        TfmNews news;
        news.ParseNews(std::to_string(++number) + "\r\n" + c.line + "\r\nText\r\n");
        EXPECT_FALSE(news.lURL->isHidden());
        EXPECT_EQ(news.lURL->text(), QString::fromUtf8(c.line));
        EXPECT_EQ(news.mNews->toPlainText(), QStringLiteral("Text\n"));
        std::vector<QUrl> opened;
        const TOpenLinkHookScope openHook([&](const QUrl& url) { opened.push_back(url); });
        // The click handler is called directly, while the hook records any URL it would open.
        news.lURLClick();
        if (*c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            // Compared in fully encoded form, so the blank and "#" of "New #1.txt" must appear as
            // "%20" and "%23".
            EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QString::fromUtf8(c.opens));
        } else {
            // The streamed message is evaluated only when the expectation fails, that is when
            // something was opened, so opened[0] exists then.
            EXPECT_TRUE(opened.empty()) << opened[0].toString().toStdString();
        }
    }
}

// What is left of a new answer after its number: text is shown only when
// something remains besides a link.
TEST_F(News, NewerNumberWithoutTextShowsNothing)
{
    struct Case {
        const char* rest;
        const char* shown;
    };
    const Case cases[] = {
        {"", nullptr},
        {"\r\n", "\n"},
        {"http://example.org/\r\n", nullptr},
        {"http://example.org/", nullptr},
        {"No line end", "No line end"},
        // A first line "tp://..." is no address.
        {"tp://x\r\n", "tp://x\n"},
        // "tp://" is looked for as written.
        {"HTTP://EXAMPLE.ORG/\r\n", "HTTP://EXAMPLE.ORG/\n"},
    };
    // Each case stores this number and answers with the next one: the first stores 26121300 and
    // answers 26121301.
    std::int32_t number = 26121300;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.rest << '"');
        SetLastNews(number);
        ++number;
        // A fresh server per case; with an empty rest the body is the number alone ("26121301"),
        // otherwise the number, CRLF and the rest.
        TNewsServer server(Ok(std::to_string(number) + (*c.rest ? "\r\n" : "") + c.rest));
        UseSite(server.Site());
        const std::vector<TShownNews> shown = StartUp();
        if (c.shown) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].Text, QString::fromUtf8(c.shown));
        } else {
            EXPECT_TRUE(shown.empty());
        }
        // The new number is stored even when nothing is shown.
        EXPECT_EQ(LastNews(), number);
    }
}

// "Last news" as the check leaves it: a number that cannot be read counts as
// yesterday's stamp (so the first news is not shown), an older number is
// stored too, and without the settings key nothing is read, stored or shown.
TEST_F(News, LastNewsIsAlwaysWrittenAndYesterdayWhenUnreadable)
{
    // Yesterday's stamp in the form the check stores it: two-digit year, month and day followed by
    // "00", read as an int.
    const std::int32_t yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyMMdd00")).toInt();
    TNewsServer server(Ok("26121305\r\nNews\r\n"));
    UseSite(server.Site());
    {
        SCOPED_TRACE("missing");
        // No value is stored yet, so the check stores yesterday's stamp and shows nothing.
        EXPECT_TRUE(StartUp().empty());
        EXPECT_EQ(LastNews(), yesterday);
    }
    {
        SCOPED_TRACE("a string");
        TRegistry settings(THive::LocalMachine);
        ASSERT_TRUE(settings.OpenKey(NewsSettingsKey, true));
        // A string where an integer is expected counts as unreadable, just like a missing value.
        ASSERT_TRUE(settings.WriteString(LastNewsValue, "26121304"));
        EXPECT_TRUE(StartUp().empty());
        EXPECT_EQ(LastNews(), yesterday);
    }
    {
        SCOPED_TRACE("newer than the answer");
        // A stored number above the answer's is replaced by the answer's number, yet nothing is
        // shown.
        SetLastNews(26121309);
        EXPECT_TRUE(StartUp().empty());
        EXPECT_EQ(LastNews(), 26121305);
    }
    {
        SCOPED_TRACE("no settings key");
        TRegistry settings(THive::LocalMachine);
        // With the key deleted the server is still asked (four requests over the four cases), but
        // the key is not created again.
        ASSERT_TRUE(settings.DeleteKey(NewsSettingsKey));
        EXPECT_TRUE(StartUp().empty());
        EXPECT_FALSE(settings.KeyExists(NewsSettingsKey));
        EXPECT_EQ(server.Requests().size(), 4u);
    }
    EXPECT_TRUE(m_dialogKinds.empty());
}

// A bad answer or none: no news, no box of any kind, "Last news" unchanged.
TEST_F(News, BadAnswersShowNothingAndKeepLastNews)
{
    // Target of the redirect case; it must never be asked, as the end of the test checks.
    TNewsServer elsewhere(Ok("26121305\r\nRedirected news\r\n"));
    std::string binary = "26121305\r\nNews";
    // The explicit length of 4 keeps the NUL byte, where a plain literal would stop in front of
    // it.
    binary += std::string("\0\x01\xff\xfe", 4);
    struct Case {
        const char* name;
        std::string answer; // empty: nothing listens
    };
    const std::vector<Case> cases = {
        {"refused", ""},
        {"404 with news", HttpAnswer("404 Not Found", "26121305\r\nNews\r\n")},
        {"500", HttpAnswer("500 Internal Server Error", "26121305\r\nNews\r\n")},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: " + elsewhere.Site() +
                         "/cgi-bin/news.pl\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"page", Ok("<html><body>26121305</body></html>\r\n")},
        {"page after the number", Ok("26121305<br>\r\nNews\r\n")},
        {"not a number", Ok("News of the day\r\nText\r\n")},
        {"number and text", Ok("26121305 News\r\nText\r\n")},
        {"two signs", Ok("+-26121305\r\nNews\r\n")},
        {"overflow", Ok("2147483648\r\nNews\r\n")},
        {"far overflow", Ok("99999999999999999999\r\nNews\r\n")},
        {"empty", Ok("")},
        {"huge", Ok("26121305\r\n" + std::string(NewsMaxBytes, 'x'))},
        {"huge without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n26121305\r\n" + std::string(1 << 20, 'x')},
        {"binary", Ok(binary)},
        {"not UTF-8", Ok("26121305\r\nCaf\xe9\r\n")},
        {"not HTTP", "26121305\r\nNews\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastNews(26121300);
        // An optional so the "refused" case has no server; each server is destroyed at the end of
        // its iteration, which joins its thread.
        std::optional<TNewsServer> server;
        if (c.answer.empty()) {
            UseSite(RefusingSite());
        } else {
            server.emplace(c.answer);
            UseSite(server->Site());
        }
        EXPECT_TRUE(StartUp().empty());
        EXPECT_EQ(LastNews(), 26121300);
        // The check still counts as done after a bad answer, so it would not run again in the same
        // session.
        EXPECT_TRUE(m_newsShown);
        if (server) {
            // Exactly one request per case, so a bad answer is not asked for again.
            EXPECT_EQ(server->Requests().size(), 1u);
        }
    }
    EXPECT_TRUE(elsewhere.Requests().empty());
    EXPECT_TRUE(m_dialogKinds.empty());
}

// The largest answer taken: exactly NewsMaxBytes.
TEST_F(News, AnAnswerOfTheLimitIsShown)
{
    const std::string head = "26121301\r\n";
    // The head takes 10 bytes, so the whole body is exactly NewsMaxBytes and the text is
    // NewsMaxBytes - 10 bytes.
    TNewsServer server(Ok(head + std::string(NewsMaxBytes - head.size(), 'n')));
    UseSite(server.Site());
    SetLastNews(26121300);
    const std::vector<TShownNews> shown = StartUp();
    ASSERT_EQ(shown.size(), 1u);
    // The filler has no line end, so the shown text is exactly as long as the filler.
    EXPECT_EQ(shown[0].Text.size(), static_cast<qsizetype>(NewsMaxBytes - head.size()));
}

// A server that never lets the connection complete and one that never
// answers: both are given up after the check's own time-out, long before
// the server would stop hanging by itself (or the system's connect time-out).
TEST_F(News, AHangingServerIsGivenUp)
{
    for (const bool connects : {false, true}) {
        SCOPED_TRACE(connects ? "never answers" : "never accepts");
        std::optional<TUnacceptingListener> unaccepting;
        std::optional<TNewsServer> silent;
        if (connects) {
            // Hang mode with an empty answer: the server reads the head and then holds the
            // connection for up to HangLimit.
            silent.emplace("", TNewsServer::TMode::Hang);
            UseSite(silent->Site());
        } else {
            unaccepting.emplace();
            UseSite(unaccepting->Site());
        }
        SetLastNews(26121300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(StartUp().empty());
        const auto waited = std::chrono::steady_clock::now() - start;
        // Half of HangLimit is 5 seconds; the check must give up well before the hanging server
        // would stop by itself.
        EXPECT_LT(waited, TNewsServer::HangLimit / 2);
        if (silent) {
            // In the hanging case the head must have arrived before the check gave up.
            EXPECT_EQ(silent->Requests().size(), 1u);
        }
        EXPECT_EQ(LastNews(), 26121300);
    }
    EXPECT_TRUE(m_dialogKinds.empty());
}

// "EnableAutodial" is off while the request runs and back as it was after it,
// whether the request worked or not; a missing value is not created.
TEST_F(News, AutodialIsOffDuringTheRequestAndRestored)
{
    // Reads EnableAutodial, giving nullopt when either the key or the value is missing.
    const auto autodial = []() -> std::optional<std::int32_t> {
        TRegistry internetSettings(THive::CurrentUser);
        if (!internetSettings.OpenKeyReadOnly(AutodialKey))
            return std::nullopt;
        const TRegResult<std::int32_t> value = internetSettings.ReadInteger("EnableAutodial");
        return value.Ok() ? std::optional(value.Value) : std::nullopt;
    };
    struct Case {
        std::optional<std::int32_t> before;
        bool answered;
    };
    const Case cases[] = {{1, true}, {1, false}, {0, true}, {std::nullopt, true}, {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.before.value_or(-1) << ", answered " << c.answered);
        {
            TRegistry internetSettings(THive::CurrentUser);
            ASSERT_TRUE(internetSettings.OpenKey(AutodialKey, true));
            // The value is deleted first, so the cases without one really start without it.
            internetSettings.DeleteValue("EnableAutodial");
            if (c.before) {
                ASSERT_TRUE(internetSettings.WriteInteger("EnableAutodial", *c.before));
            }
        }
        // The callback runs on the server thread while the test thread waits in StartUp, so both
        // sides use this mutex.
        std::mutex mutex;
        // Starts at -1, a value no case expects, so a callback that never ran fails the check.
        std::optional<std::int32_t> during = -1;
        TNewsServer server(HttpAnswer(c.answered ? "200 OK" : "404 Not Found", "26121301\r\n"),
                           TNewsServer::TMode::Answer, [&] {
                               const std::lock_guard lock(mutex);
                               during = autodial();
                           });
        UseSite(server.Site());
        StartUp();
        const std::lock_guard lock(mutex);
        // During the request the value reads 0 when one existed before, and stays missing when
        // none did.
        EXPECT_EQ(during, c.before ? std::optional<std::int32_t>(0) : std::nullopt);
        // Afterwards the value is back as before, including not existing.
        EXPECT_EQ(autodial(), c.before);
    }
}

// The check runs only when the setting and the menu item ask for it, and once.
TEST_F(News, TheStartupCheckRunsOnlyWhenAskedAndNotYetShown)
{
    TNewsServer server(Ok("26121301\r\nNews\r\n"));
    UseSite(server.Site());
    struct Case {
        bool checkNewVersions;
        bool menuChecked;
        bool newsShown;
        bool asks;
    };
    const Case cases[] = {
        {false, false, false, false},
        {false, true, false, false},
        {true, false, false, false},
        {true, true, true, false},
        {true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.checkNewVersions << c.menuChecked << c.newsShown);
        SetLastNews(26121300);
        // Requests accumulate on the one server over all cases, so only the increase is counted.
        const std::size_t before = server.Requests().size();
        const std::vector<TShownNews> shown = StartUp(c.checkNewVersions, c.menuChecked, c.newsShown);
        EXPECT_EQ(server.Requests().size() - before, c.asks ? 1u : 0u);
        EXPECT_EQ(shown.size(), c.asks ? 1u : 0u);
        // The flag is set when the check ran and stays set when it was already set on entry.
        EXPECT_EQ(m_newsShown, c.asks || c.newsShown);
    }
}

} // namespace
