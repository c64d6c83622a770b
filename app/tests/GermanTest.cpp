// The shipped German covers every English text a user can see: the recorded
// strings of every form of the program and of both panels, and every text the
// sources hand to Translate. A text counts as covered when the language file
// has an entry that Translate finds for it (an entry equal to the English
// counts), so an entry keyed by another wording is reported as missing.

#include <QAction>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "MainWindowFixture.h"
#include "QtConvert.h"
#include "uAbout.h"
#include "uAdjustmentPanelForm.h"
#include "uButtonTexts.h"
#include "uNews.h"
#include "uPhotoInformation.h"
#include "uPreferences.h"
#include "uProPanel.h"
#include "uStatus.h"
#include "uStringStorage.h"

namespace fs = std::filesystem;

namespace {

// Texts a user sees in English on purpose.
const std::set<std::string> KeptInEnglish = {
    "Lumetta",  // the product's name
    "ProPanel", // the batch panel form's own title: hosted, it never shows
    "JPEG",     // format names and the TIFF compressions
    "TIFF",
    "LZW",
    "Deflate",
    "LM-", // the example prefix and suffix of renamed pictures
    "-LM",
};

fs::path SourceFolder()
{
    const char* source = std::getenv("LUMETTA_SOURCE_DIR");
    return source ? fs::path(source) : fs::path();
}

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy of the shipped table whose every translation is a marker, so that
// Translate itself tells whether it found an entry for a text.
class TEntryFinder {
public:
    explicit TEntryFinder(const fs::path& folder) : m_folder(folder)
    {
        std::istringstream in(ReadText(SourceFolder() / "data" / "Deutsch.lng"));
        std::ofstream out(folder / "Deutsch.lng", std::ios::binary);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (number > 5) {
                const std::size_t dollar = line.find('$');
                const std::string english = dollar == std::string::npos ? std::string() : line.substr(0, dollar);
                m_english.push_back(english);
                line = english + "$" + Marker + std::to_string(m_english.size() - 1);
            }
            out << line << "\r\n";
        }
        out.close();
        m_locale = std::make_unique<TLocale>(folder);
        m_locale->SetLanguage("Deutsch");
    }

    // The index of the entry Translate finds for english, or -1.
    int Entry(const std::string& english) const
    {
        const std::string found = m_locale->Translate(english);
        if (m_locale->LanguageName() != "Deutsch" || found.rfind(Marker, 0) != 0)
            return -1;
        return std::stoi(found.substr(std::size(Marker) - 1));
    }
    const std::vector<std::string>& EnglishTexts() const { return m_english; }

private:
    static constexpr char Marker[] = "\x01found";
    fs::path m_folder;
    std::unique_ptr<TLocale> m_locale;
    std::vector<std::string> m_english;
};

bool NeedsTranslation(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); })
           && !KeptInEnglish.count(text);
}

// Each text with the places it comes from.
using TTexts = std::map<std::string, std::set<std::string>>;

// The literals that reach Translate in the modules' sources: Translate("...")
// and the Tr("...") helpers (also both sides of a "?:" and named constants),
// the engine's status texts, the batch messages, the photo information's
// labels and values, and the few texts handed on to Translate elsewhere.
TTexts TranslatedLiterals()
{
    const std::string literal = R"re("((?:[^"\\]|\\.)*)")re";
    const std::string translate = R"re(\b(?:Translate|Tr)\()re";
    const std::vector<std::regex> patterns = {
        std::regex(translate + R"re(\s*)re" + literal),
        std::regex(translate + R"re([^;"]*\?\s*)re" + literal + R"re(\s*:\s*)re" + literal),
        std::regex(R"re(\bSetStatus\(\s*)re" + literal),
        std::regex(R"re(\{\s*)re" + literal + R"re(,\s*\[\])re"), // the engine's table of steps
        std::regex(R"re(\bPostMessage\(\s*)re" + literal),
        std::regex(R"re(\blines\.Add\(\s*)re" + literal + R"re(\s*,)re"),
        std::regex(R"re(case \d+: return "([A-Z][a-z](?:[^"\\]|\\.)*)")re"), // D55 and the like stay as they are
        std::regex(R"re(\bChangeSelection\(\s*)re" + literal),
    };
    // The language's own errors are shown translated by the preferences.
    const std::regex languageError(R"re(\bruntime_error\(\s*)re" + literal);
    const std::regex constant(translate + R"re(\s*(\w+)\s*\))re");
    const std::regex list(R"re(for \(const char\* \w+ : \{([^}]*)\}\)\s*[^;]*\bTr\()re");
    const std::regex quoted(literal);
    TTexts texts;
    auto addQuoted = [&](const std::string& text, const std::string& where) {
        for (auto match = std::sregex_iterator(text.begin(), text.end(), quoted); match != std::sregex_iterator();
             ++match)
            texts[(*match)[1].str()].insert(where);
    };
    for (const char* module : {"app", "adjustmentpanel", "batchpanel", "engine", "shared", "platform"}) {
        for (const auto& entry : fs::recursive_directory_iterator(SourceFolder() / module)) {
            const fs::path& file = entry.path();
            const std::string where = fs::relative(file, SourceFolder()).string();
            if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".h")
                || where.find("/tests/") != std::string::npos || where.find("/demo/") != std::string::npos
                || where.find("/testhost/") != std::string::npos || where.find("Host.cpp") != std::string::npos)
                continue;
            const std::string source = ReadText(file);
            if (where == "shared/uLocalization.cpp")
                for (auto match = std::sregex_iterator(source.begin(), source.end(), languageError);
                     match != std::sregex_iterator(); ++match)
                    texts[(*match)[1].str()].insert(where);
            for (const std::regex& pattern : patterns)
                for (auto match = std::sregex_iterator(source.begin(), source.end(), pattern);
                     match != std::sregex_iterator(); ++match)
                    for (std::size_t group = 1; group < match->size(); ++group)
                        addQuoted('"' + (*match)[group].str() + '"', where);
            for (auto match = std::sregex_iterator(source.begin(), source.end(), list); match != std::sregex_iterator();
                 ++match)
                addQuoted((*match)[1].str(), where);
            // Tr(Name) with Name = "..." in the same file.
            for (auto match = std::sregex_iterator(source.begin(), source.end(), constant);
                 match != std::sregex_iterator(); ++match) {
                std::smatch value;
                if (std::regex_search(source, value,
                                      std::regex("\\b" + (*match)[1].str() + R"re((?:\[\])?\s*=\s*)re" + literal)))
                    texts[value[1].str()].insert(where);
            }
        }
    }
    return texts;
}

void AddRecords(TTexts& texts)
{
    for (const TStringRecord& record : StringStorage().Records())
        for (const std::string* text : {&record.Caption, &record.Hint, &record.Text, &record.Items, &record.Lines})
            if (!text->empty())
                texts[*text].insert(record.FormName + "." + record.ComponentName);
}

// The accelerator letters of the actions in one menu, lower case.
std::vector<QChar> Accelerators(const QList<QAction*>& actions)
{
    std::vector<QChar> letters;
    for (const QAction* action : actions) {
        const QString text = action->text();
        for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'&', i + 2)) {
            if (text[i + 1] != u'&') {
                letters.push_back(text[i + 1].toLower());
                break;
            }
        }
    }
    return letters;
}

class German : public MainWindow {};

} // namespace

TEST_F(German, EveryTextAUserCanSeeHasAnEntry)
{
    ASSERT_FALSE(SourceFolder().empty()) << "LUMETTA_SOURCE_DIR is not set";
    const TEntryFinder finder(m_folder);
    TDialogHookScope hook(Answering());

    // Every form of the program and of both panels records its strings in
    // this program's string storage while it lives.
    TfmMain window;
    ASSERT_TRUE(window.Created());
    TfmPreferences preferences;
    TfmNews news;
    TfmAbout about;
    TfmPhotoInformation information;
    TfmStatus status;
    TAdjustmentPanelForm adjustments;
    TfmProPanel batch(nullptr, SourceFolder() / "data" / "Templates");

    TTexts texts = TranslatedLiterals();
    const std::size_t literals = texts.size();
    AddRecords(texts);
    std::set<std::string> forms;
    for (const TStringRecord& record : StringStorage().Records())
        forms.insert(record.FormName);
    std::string names;
    for (const std::string& form : forms)
        names += " " + form;
    // The main window, preferences, news, about, photo information, status
    // and the two panels' forms.
    EXPECT_GE(forms.size(), 8U) << "forms recorded:" << names;
    EXPECT_GT(literals, 50U);

    std::size_t checked = 0;
    std::set<int> used;
    for (const auto& [text, places] : texts) {
        if (!NeedsTranslation(text))
            continue;
        ++checked;
        std::string where;
        for (const std::string& place : places)
            where += " " + place;
        const int entry = finder.Entry(text);
        EXPECT_GE(entry, 0) << "no German for \"" << text << "\" (" << where << " )";
        used.insert(entry);
    }
    // Entries that no text reaches are worth a look (another wording, or a
    // text that is gone); they do no harm, so they are only listed.
    for (std::size_t i = 0; i < finder.EnglishTexts().size(); ++i)
        if (!used.count(int(i)) && !finder.EnglishTexts()[i].empty())
            std::cout << "[ German   ] unused entry: " << finder.EnglishTexts()[i] << "\n";
    std::cout << "[ German   ] " << checked << " texts checked, forms:" << names << "\n";
}

// The German menus can be worked from the keyboard: no two commands of one
// menu, and no two menus of the bar, share an accelerator letter.
TEST_F(German, MenuAcceleratorsAreUniqueWithinEachMenu)
{
    TDialogHookScope hook(Answering());
    TfmMain window;
    ASSERT_TRUE(window.Created());
    Locale().SetLanguage("Deutsch");
    ASSERT_EQ(Locale().LanguageName(), "Deutsch");
    StringStorage().TranslateForm(&window);

    const QList<QMenu*> menus = window.findChildren<QMenu*>();
    ASSERT_FALSE(menus.empty());
    for (QMenu* menu : menus) {
        std::vector<QChar> letters = Accelerators(menu->actions());
        std::sort(letters.begin(), letters.end());
        EXPECT_EQ(std::adjacent_find(letters.begin(), letters.end()), letters.end())
            << "two commands share an accelerator in " << menu->title().toStdString();
    }
    std::vector<QChar> titles;
    for (QMenu* menu : menus)
        if (menu->menuAction() && window.menuBar()->actions().contains(menu->menuAction()))
            titles.push_back(Accelerators({menu->menuAction()}).empty() ? QChar() : Accelerators({menu->menuAction()})[0]);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end()) << "two menus share an accelerator";
    Locale().SetLanguage("English");
    StringStorage().TranslateForm(&window);
}

// A German question is answered in German: the standard buttons of boxes and
// dialogs follow the program's language, and go back to Qt's own in English.
TEST_F(German, StandardButtonsFollowTheLanguage)
{
    TButtonTexts buttonTexts;
    QCoreApplication::installTranslator(&buttonTexts);
    auto texts = [] {
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok
                             | QDialogButtonBox::Cancel | QDialogButtonBox::Close);
        QStringList shown;
        for (const auto button : {QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Ok,
                                  QDialogButtonBox::Cancel, QDialogButtonBox::Close})
            shown << box.button(button)->text();
        return shown;
    };
    const QStringList english = texts();
    Locale().SetLanguage("Deutsch");
    ASSERT_EQ(Locale().LanguageName(), "Deutsch");
    EXPECT_EQ(texts(), QStringList({"Ja", "Nein", "OK", "Abbrechen", "Schließen"}));
    Locale().SetLanguage("English");
    EXPECT_EQ(texts(), english);
    QCoreApplication::removeTranslator(&buttonTexts);
}

// The status window's line is as wide as the design made it: every German
// status text, of a single picture's run and of a batch, fits it.
TEST_F(German, StatusTextsFitTheStatusWindow)
{
    ASSERT_FALSE(SourceFolder().empty()) << "LUMETTA_SOURCE_DIR is not set";
    TfmStatus status;
    Locale().SetLanguage("Deutsch");
    ASSERT_EQ(Locale().LanguageName(), "Deutsch");
    StringStorage().TranslateForm(&status);
    const std::string engine = ReadText(SourceFolder() / "engine" / "uCleaningThread.cpp");
    const std::regex step(R"re(\{\s*"([^"]+)",\s*\[\])re");
    std::vector<std::string> texts = {"Please Wait...", "Completed", "Enhancing picture %d of %d"};
    for (auto match = std::sregex_iterator(engine.begin(), engine.end(), step); match != std::sregex_iterator(); ++match)
        texts.push_back((*match)[1].str());
    ASSERT_GT(texts.size(), 8U);
    const QFontMetrics metrics(status.pnStatus->font());
    for (const std::string& english : texts) {
        const QString german = ToQString(Locale().Translate(english)).replace(QStringLiteral("%d"), QStringLiteral("999"));
        EXPECT_LE(metrics.horizontalAdvance(german), status.pnStatus->contentsRect().width())
            << german.toStdString() << " is wider than the status line";
    }
    Locale().SetLanguage("English");
}
