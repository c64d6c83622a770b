/*
 * Fetches a short news text from the product site and shows it in a dialog when its number is
 * greater than the one stored in the settings. InitNews builds the request address into g_newsUrl.
 * TfmNews::CheckNews then fetches that address through FetchNews while TAutodialOff holds autodial
 * off. ParseNews splits the answer into a number, an optional link and the text, and calls
 * IsNewerNews, which reads and rewrites the stored last number. A click on the link opens it only
 * after SafeLinkUrl accepts it, through the innermost TOpenLinkHookScope hook or else the desktop
 * services, and RunStartupNewsCheck ties the steps together at start and swallows every exception.
 */
#include "uNews.h"

#include <QDate>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>

#include <charconv>
#include <limits>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "Dialogs.h"
#include "QtConvert.h"
#include "Registry.h"
#include "TextUtils.h"
#include "uAbout.h"
#include "uAppVersion.h"

namespace {

constexpr char AutodialKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char AutodialValue[] = "EnableAutodial";

// The designed client area and the picture panel, in pixels.
constexpr int ClientWidth = 552;
constexpr int ClientHeight = 251;
// The artwork is drawn 16 pixels smaller than the panel each way, 195 by 146, leaving room for the
// frame and the layout's margins.
constexpr int PanelWidth = 211;
constexpr int PanelHeight = 162;

// Filled by InitNews and returned by NewsURL; empty until InitNews has run.
std::string g_newsUrl;
// Points at the hook of the innermost live TOpenLinkHookScope; null when none is alive, and
// OpenLink then uses the desktop services.
TOpenLinkHookScope::THook* g_openLinkHook = nullptr;

// Keeps "EnableAutodial" off for as long as it lives and puts back what was
// there on every path.
class TAutodialOff {
public:
    // The previous value comes from the same call that turns autodial off. When the key or the
    // value is missing, that call writes nothing and yields false, so the destructor's call also
    // finds nothing and writes nothing.
    TAutodialOff() : m_previous(SetAutodial(false)) {}
    TAutodialOff(const TAutodialOff&) = delete;
    TAutodialOff& operator=(const TAutodialOff&) = delete;
    ~TAutodialOff()
    {
        try {
            SetAutodial(m_previous);
        } catch (...) { // a destructor must not throw; the store reports nothing here
        }
    }

private:
    bool m_previous;
};

// The libcurl write callback; user is the std::string given as CURLOPT_WRITEDATA. The test
// subtracts the size held so far, which never exceeds NewsMaxBytes, so the subtraction cannot
// wrap. An answer of exactly NewsMaxBytes is kept; one byte more ends the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& body = *static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    // Answering with fewer bytes than given ends the transfer with an error.
    if (bytes > NewsMaxBytes - body.size())
        return 0;
    body.append(data, bytes);
    return bytes;
}

// True for text with no NUL byte that decodes as UTF-8 without error; an empty body passes.
bool IsUtf8Text(const std::string& body)
{
    if (body.find('\0') != std::string::npos)
        return false;
    QStringDecoder decoder(QStringConverter::Utf8);
    // The decoder knows of a bad sequence only once the text is decoded.
    const QString decoded = decoder.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    return !decoder.hasError();
}

// The characters before the first line feed, without a carriage return before it.
std::string_view FirstLine(std::string_view text)
{
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The text after its first line and that line's end; empty when it has one line.
void RemoveFirstLine(std::string& text)
{
    const std::size_t end = text.find('\n');
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
}

// A decimal integer with an optional sign that fills the whole line and fits
// 32 bits.
bool ParseNewsNumber(std::string_view line, std::int32_t& number)
{
    // std::from_chars accepts a leading minus but not a plus, so a plus is stripped here first;
    // "+-5" and a lone "+" are still refused. For example "+24030501" gives 24030501, "24030501 "
    // fails on the blank left over, and a value beyond 32 bits fails with an error.
    const bool plus = !line.empty() && line.front() == '+';
    if (plus)
        line.remove_prefix(1);
    if (line.empty() || (plus && line.front() == '-'))
        return false;
    const char* end = line.data() + line.size();
    const auto [stop, error] = std::from_chars(line.data(), end, number);
    return error == std::errc() && stop == end;
}

bool IsLinkLine(std::string_view line)
{
    // "tp://" at the very start is no address; a line starting "https://"
    // holds no "tp://" at all.
    return line.find("tp://", 1) != std::string_view::npos || line.starts_with("https://") ||
           line.starts_with("\\\\");
}

void OpenLink(const QUrl& url)
{
    if (g_openLinkHook)
        (*g_openLinkHook)(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace

void InitNews()
{
    // curl_global_init runs at most once per process, even when InitNews is called again.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // The stored site wins only when it is non-empty after trimming; a missing key, a failed read
    // or a blank value keeps WebsiteAddress().
    std::string site = WebsiteAddress();
    TRegistry settings(THive::LocalMachine);
    if (settings.OpenKeyReadOnly(NewsSettingsKey)) {
        const TRegResult<std::string> stored = settings.ReadString(NewsSiteValue);
        if (stored.Ok() && !Trim(stored.Value).empty())
            site = Trim(stored.Value);
    }
    g_newsUrl = MakeNewsURL(site, NewsEdition(), GetFileVersionText());
}

const std::string& NewsURL()
{
    return g_newsUrl;
}

std::string MakeNewsURL(std::string_view site, std::string_view edition, std::string_view version)
{
    // Every trailing slash is dropped, so "site//" becomes "site" before the fixed path is added.
    // The edition is appended unchanged, and a version "2.1 beta" is sent as "2.1%20beta".
    while (!site.empty() && site.back() == '/')
        site.remove_suffix(1);
    std::string url(site);
    url += "/cgi-bin/news.pl?edition=";
    url += edition;
    url += "&version=";
    for (const char c : version) {
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

std::string NewsEdition()
{
    return LUMETTA_EDITION;
}

bool FetchNews(const std::string& url, std::string& body)
{
    body.clear();
    // Both handles are freed on every return; headers is declared later, so it is freed first,
    // after the transfer is done with it.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return false;
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Accept: text/html, */*"), curl_slist_free_all);
    if (!headers)
        return false;
    CURL* const handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // Only HTTP and HTTPS may be used. FOLLOWLOCATION is off, so a redirect is not followed, and
    // its 3xx status then fails the 200 test below.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, NewsUserAgent);
    // The cookie engine on, with nothing read from or written to a file.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    // Also ignores the *_proxy variables of the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The whole request: with a read time-out alone a dead address would hold
    // the start for the system's connect time-out.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, NewsTimeoutMs);
    // Refuses an answer whose announced size is over the limit before its body arrives; AppendBody
    // applies the same limit to what actually arrives.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(NewsMaxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);

    // status stays 0 unless the transfer completed and its code was read.
    long status = 0;
    const bool answered = curl_easy_perform(handle) == CURLE_OK &&
                          curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
    // libcurl counts a 404 as a transfer that worked.
    if (!answered || status != 200 || !IsUtf8Text(body)) {
        // The body is emptied on every failure, so a caller may ignore the result and treat an
        // empty body as no news.
        body.clear();
        return false;
    }
    return true;
}

std::int32_t YesterdaysNewsNumber()
{
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // Worked example: yy 24, mm 3, dd 5 gives 24*1000000 + 3*10000 + 5*100 = 24030500. The largest
    // value, 99123100, fits 32 bits, and the trailing 00 makes any server number for that day (NN
    // from 01) greater.
    return (yesterday.year() % 100) * 1000000 + yesterday.month() * 10000 + yesterday.day() * 100;
}

bool IsNewerNews(std::int32_t& Number, std::int32_t& Last)
{
    TRegistry settings(THive::LocalMachine);
    // When the key cannot be opened, Number and Last keep the values the caller passed.
    if (!settings.OpenKey(NewsSettingsKey, false))
        return false;
    const TRegResult<std::int32_t> stored = settings.ReadInteger(LastNewsValue);
    if (stored.Ok()) {
        Last = stored.Value;
    } else {
        // Without a stored value, both become yesterday's number, so the comparison below is false
        // and this first answer is not shown. The number stored then is yesterday's, not the
        // server's.
        Number = YesterdaysNewsNumber();
        Last = Number;
    }
    // Number is stored whether or not it is greater, so a lower server number replaces a higher
    // stored one.
    settings.WriteInteger(LastNewsValue, Number);
    settings.CloseKey();
    return Number > Last;
}

bool SetAutodial(bool Value)
{
    TRegistry internetSettings(THive::CurrentUser);
    if (!internetSettings.OpenKey(AutodialKey, false))
        return false;
    const TRegResult<std::int32_t> previous = internetSettings.ReadInteger(AutodialValue);
    if (!previous.Ok())
        return false;
    internetSettings.WriteInteger(AutodialValue, Value ? 1 : 0);
    // Any non-zero previous value counts as on.
    return previous.Value != 0;
}

QUrl SafeLinkUrl(std::string_view link)
{
    const QString text = ToQString(Trim(link));
    if (text.startsWith(QStringLiteral("\\\\"))) {
        const QStringList parts = text.mid(2).split(QLatin1Char('\\'));
        if (parts.size() < 2 || parts[0].isEmpty() || parts[1].isEmpty())
            return {};
        QUrl url;
        url.setScheme(QStringLiteral("smb"));
        url.setHost(parts[0], QUrl::StrictMode);
        // DecodedMode takes the path text literally, so a '%' in a share name stays a percent sign
        // and is not read as an escape.
        url.setPath(QLatin1Char('/') + parts.mid(1).join(QLatin1Char('/')), QUrl::DecodedMode);
        return url.isValid() && !url.host().isEmpty() ? url : QUrl();
    }
    // StrictMode makes a malformed address fail instead of being corrected. A relative path or a
    // sentence lacks an allowed scheme or a host and gives an empty QUrl.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool allowed =
        scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
    return url.isValid() && allowed && !url.host().isEmpty() ? url : QUrl();
}

// Scopes nest: each one saves the current hook and installs its own, and its destructor puts the
// saved one back, so scopes must end in the reverse order of their creation.
TOpenLinkHookScope::TOpenLinkHookScope(THook hook) : m_hook(std::move(hook)), m_previous(g_openLinkHook)
{
    g_openLinkHook = &m_hook;
}

TOpenLinkHookScope::~TOpenLinkHookScope()
{
    g_openLinkHook = m_previous;
}

TfmNews::TfmNews(QWidget* parent, TStringStorage& storage)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_storage(storage)
{
    setObjectName("fmNews");
    setWindowTitle("Lumetta News");
    resize(ClientWidth, ClientHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Panel1->setFixedSize(PanelWidth, PanelHeight);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(AboutArtwork(QSize(PanelWidth - 16, PanelHeight - 16), devicePixelRatioF()));
    auto* panelLayout = new QGridLayout(Panel1);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(Image1);

    mNews = new QPlainTextEdit(this);
    mNews->setObjectName("mNews");
    mNews->setReadOnly(true);
    mNews->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mNews->setMinimumSize(296, 161);

    // The link comes from outside: it is shown as plain text and never as
    // rich text, and opened only through lURLClick.
    lURL = new QLabel(this);
    lURL->setObjectName("lURL");
    lURL->setTextFormat(Qt::PlainText);
    lURL->setTextInteractionFlags(Qt::NoTextInteraction);
    lURL->setCursor(Qt::PointingHandCursor);
    lURL->setMinimumWidth(425);
    // The label takes no width from its text, so a long link does not widen the dialog.
    lURL->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont linkFont(QStringLiteral("Tahoma"), 8);
    linkFont.setUnderline(true);
    lURL->setFont(linkFont);
    QPalette navy = lURL->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lURL->setPalette(navy);
    lURL->hide();
    // A plain QLabel has no click signal; clicks reach lURLClick through eventFilter.
    lURL->installEventFilter(this);

    bClose = new QPushButton("Close", this);
    bClose->setObjectName("bClose");
    bClose->setMinimumSize(75, 25);
    bClose->setDefault(true);
    connect(bClose, &QPushButton::clicked, this, &TfmNews::bCloseClick);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setHorizontalSpacing(14);
    layout->setVerticalSpacing(10);
    layout->addWidget(Panel1, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(mNews, 0, 1, 1, 2);
    layout->addWidget(lURL, 1, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(bClose, 1, 2, Qt::AlignRight | Qt::AlignBottom);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);

    // Registers the form with the string storage; the destructor's ForgetForm undoes this.
    FormCreate();
}

TfmNews::~TfmNews()
{
    m_storage.ForgetForm(this);
}

void TfmNews::FormCreate()
{
    m_storage.StoreForm(this);
}

void TfmNews::CheckNews()
{
    try {
        std::string body;
        {
            // Autodial is off only during the fetch. The end of this block puts the old value back
            // before parsing, also when FetchNews throws.
            const TAutodialOff autodial;
            // The result is not needed: on failure body is empty, which ParseNews treats as no
            // news.
            FetchNews(NewsURL(), body);
        }
        ParseNews(std::move(body));
    } catch (...) { // news is optional: whatever failed, there is none
        NewsText.clear();
        mNews->clear();
        lURL->hide();
    }
}

void TfmNews::ParseNews(std::string text)
{
    NewsText = std::move(text);
    mNews->clear();
    lURL->hide();
    // With an empty answer the number checks are skipped; the link test and the text below then
    // see empty text and leave both widgets empty.
    if (!NewsText.empty()) {
        const std::string_view first = FirstLine(NewsText);
        // The server sent a web page, not news.
        if (first.find('<') != std::string_view::npos)
            return;
        std::int32_t number = 0;
        if (!ParseNewsNumber(first, number))
            return;
        std::int32_t last = 0;
        // IsNewerNews also stores this number as the last one seen.
        if (IsNewerNews(number, last))
            RemoveFirstLine(NewsText);
        else
            NewsText.clear();
    }
    // A copy, because RemoveFirstLine changes the string that FirstLine's view points into.
    const std::string link(FirstLine(NewsText));
    if (IsLinkLine(link)) {
        RemoveFirstLine(NewsText);
        lURL->setText(ToQString(link));
        lURL->show();
    } else {
        lURL->hide();
    }
    QString shown = ToQString(NewsText);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    mNews->setPlainText(shown);
}

void TfmNews::lURLClick()
{
    // The label's text is checked again on every click; a link that SafeLinkUrl refuses does
    // nothing.
    const QUrl url = SafeLinkUrl(ToUtf8(lURL->text()));
    if (!url.isEmpty())
        OpenLink(url);
}

void TfmNews::bCloseClick()
{
    accept();
}

void TfmNews::ShowNews()
{
    m_storage.TranslateForm(this);
    TDialogAnswer answer;
    // A hook that answers stands in for the modal window, so exec() is skipped.
    if (AnswerFromHook({QStringLiteral("news"), windowTitle(), mNews->toPlainText(), QMessageBox::NoIcon,
                        QMessageBox::Close, this},
                       answer))
        return;
    exec();
}

bool TfmNews::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lURL && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release counts as a click only with the left button and only inside the label, so
        // pressing and then dragging off the label cancels it.
        if (mouse->button() == Qt::LeftButton && lURL->rect().contains(mouse->position().toPoint())) {
            lURLClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RunStartupNewsCheck(QWidget* mainWindow,
                         bool checkNewVersions,
                         bool checkForNewVersionsChecked,
                         bool& newsShown)
{
    if (!checkNewVersions)
        return;
    try {
        // Its destructor forgets its strings, so every path frees it properly.
        const auto news = std::make_unique<TfmNews>(mainWindow);
        // newsShown becomes true once the check has run, even when there was no news to show, so
        // it runs again only if the flag is cleared.
        if (checkForNewVersionsChecked && !newsShown) {
            news->CheckNews();
            if (!news->mNews->toPlainText().isEmpty())
                news->ShowNews();
            newsShown = true;
        }
    } catch (...) { // the start goes on without news
    }
}
