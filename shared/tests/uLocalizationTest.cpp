/*
 * Tests TLocale and TTranslator against language files written into a fresh temporary folder for
 * each test. A language file is a five-line header (signature, numeric id, name, charset number
 * and one more number) followed by "English$Translation" table lines. Each test builds a TLocale
 * over the folder, which picks up the usable .lng files beside the built-in English, then chooses
 * a language by name with SetLanguage before calling Translate. The last test reads the shipped
 * data folder named by the LUMETTA_SOURCE_DIR environment variable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "uLocalization.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

namespace {

class Localization : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep the folders of parallel runs and of separate tests
        // apart.
        m_folder = fs::temp_directory_path() / ("lngtest-" + std::to_string(::getpid()) + "-"
                                                + testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left under the same name by an earlier run, so only the files this test
        // writes are scanned.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes a language file: a header and table lines, CR LF after each.
    void Write(const std::string& fileName, const std::vector<std::string>& lines)
    {
        // Binary mode writes the "\r\n" exactly as given, with no newline translation.
        std::ofstream file(m_folder / fileName, std::ios::binary);
        for (const std::string& line : lines)
            file << line << "\r\n";
    }
    void WriteFrench(const std::vector<std::string>& table)
    {
        // The name is split into two literals because a hex escape would otherwise swallow the hex
        // digit "a" that follows it.
        std::vector<std::string> lines = {"; " + std::string(LanguageSignature) + " ;", "1036", "Fran\xC3\xA7" "ais", "0",
                                          "5"};
        lines.insert(lines.end(), table.begin(), table.end());
        Write("French.lng", lines);
    }
    // Keeps the order that Languages() returns, so index 0 can be checked.
    std::vector<std::string> Names(const TLocale& locale)
    {
        std::vector<std::string> names;
        for (const TLanguage& language : locale.Languages())
            names.push_back(language.Name);
        return names;
    }
    fs::path m_folder;
};

} // namespace

// With no files, Translate hands text back unchanged, surrounding spaces included.
TEST_F(Localization, WithoutFilesOnlyEnglishExists)
{
    TLocale locale(m_folder);
    EXPECT_THAT(Names(locale), ElementsAre("English"));
    EXPECT_EQ(locale.LanguageList(), "English\r\n");
    EXPECT_EQ(locale.Translate("  Open...  "), "  Open...  ");
    EXPECT_EQ(locale.LanguageName(), "English");
    EXPECT_EQ(locale.MsgLanguage(), 1);
}

// Each written file breaks one rule: a negative id, no signature, a non-numeric charset, a header
// cut short, the wrong extension, and a folder named like a language file.
TEST_F(Localization, UnusableFilesAreLeftOut)
{
    WriteFrench({});
    const std::string sig = LanguageSignature;
    Write("negative.lng", {sig, "-1", "Negative", "0", "0"});
    Write("nosignature.lng", {"Lumetta Language", "2", "Unsigned", "0", "0"});
    Write("badnumber.lng", {sig, "2", "BadCharset", "zero", "0"});
    Write("short.lng", {sig, "2", "Short"});
    // The trailing words after "7", "1" and the 300 do not reject the file: only the leading
    // number is read.
    Write("trailing.lng", {sig, "7 seven", "Trailing", "300", "1 one"});
    Write("notalanguage.txt", {sig, "3", "Text", "0", "0"});
    fs::create_directory(m_folder / "folder.lng");

    TLocale locale(m_folder);
    // The order of names read from the folder is not fixed, so only the set is checked here and
    // the place of English is checked on the next line.
    EXPECT_THAT(Names(locale), UnorderedElementsAre("English", "Fran\xC3\xA7" "ais", "Trailing"));
    EXPECT_EQ(locale.Languages()[0].Name, "English");
    // A lower-case name still selects "Trailing", so names match without regard to case.
    locale.SetLanguage("trailing");
    // 300 is 256 + 44, so the stored charset is 44.
    EXPECT_EQ(locale.Charset(), 300 & 0xFF) << "the low 8 bits of the number";
    EXPECT_EQ(locale.Languages()[locale.Current()].Id, 7);
}

TEST_F(Localization, TranslateFindsTheKeyTheWayTheTableIsWritten)
{
    // The table holds a key with two "$", two keys differing only in case, a bare "...", a literal
    // backslash-n, a line with no "$" and an empty line.
    WriteFrench({"Open$Ouvrir", "A$B$C", "Save$Enregistrer", "save$Sauver", "...$Points", "Top-left\\nTop$Haut gauche\\nHaut",
                 "no dollar", ""});
    TLocale locale(m_folder);
    locale.SetLanguage("FRAN\xC3\x87" "AIS");
    // The upper-case C-cedilla matches no name, so Current stays at 0, the built-in English.
    EXPECT_EQ(locale.Current(), 0u) << "only a to z fold: a capital C-cedilla is another letter";
    locale.SetLanguage("fran\xC3\xA7" "ais");
    ASSERT_EQ(locale.Current(), 1u);

    struct Case {
        const char* english;
        const char* expected;
    };
    // Lookup ignores ASCII case and surrounding whitespace, splits at the first "$", takes the
    // first of two equal keys, and strips a trailing "..." for the lookup and appends it to the
    // result.
    const Case cases[] = {
        {"Open", "Ouvrir"},
        {"OPEN", "Ouvrir"},
        {"  open \t", "Ouvrir"},
        {"Open...", "Ouvrir..."},
        {"Open file", "Open file"},
        {"A", "B$C"},
        {"Save", "Enregistrer"},          // the first of two equal keys
        {"...", "Points"},                // three dots alone are the key
        {"Open...x...", "Open...x..."},   // dots before the end: looked up as they are
        {"Top-left\\nTop", "Haut gauche\\nHaut"},
        {"", "no dollar"},                // a line without "$" has an empty English text
    };
    for (const Case& c : cases)
        EXPECT_EQ(locale.Translate(c.english), c.expected) << '"' << c.english << '"';
}

// Back in English, a key found in a table comes back in that table's own English spelling, not the
// caller's case; an unknown key comes back unchanged.
TEST_F(Localization, BackInEnglishTheFilesEnglishColumnIsReturned)
{
    WriteFrench({"Open$Ouvrir"});
    Write("English.lng", {LanguageSignature, "9", "English", "0", "1", "Open$Opened"});
    TLocale locale(m_folder);
    locale.SetLanguage("Fran\xC3\xA7" "ais");
    locale.SetLanguage("english");
    EXPECT_EQ(locale.Current(), 0u) << "the built-in English comes first";
    EXPECT_EQ(locale.Translate("OPEN"), "Open");
    EXPECT_EQ(locale.Translate("Close"), "Close");
    locale.SetLanguage("Klingon");
    EXPECT_EQ(locale.Current(), 0u);
}

TEST_F(Localization, ATableThatLostItsSignatureFailsAndKeepsTheOldTable)
{
    WriteFrench({"Open$Ouvrir"});
    Write("German.lng", {LanguageSignature, "1031", "Deutsch", "0", "3", "Open$\xC3\x96" "ffnen"});
    TLocale locale(m_folder);
    locale.SetLanguage("Fran\xC3\xA7" "ais");
    // The copy is taken while French is selected, to show that it stays valid after later switches
    // fail.
    const TTranslator french = locale.Translator();

    Write("German.lng", {"damaged", "1031", "Deutsch", "0", "3", "Open$Kaputt"});
    // The signature no longer matches, so loading the table fails with this exact message.
    EXPECT_THAT([&] { locale.SetLanguage("Deutsch"); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("Invalid Language File")));
    EXPECT_EQ(locale.LanguageName(), "Deutsch") << "the language has changed";
    EXPECT_EQ(locale.Translate("Open"), "Ouvrir") << "the table has not";

    fs::remove(m_folder / "German.lng");
    // A missing file also throws.
    EXPECT_THROW(locale.SetLanguage("Deutsch"), std::runtime_error);
    EXPECT_EQ(french.Translate("Open"), "Ouvrir") << "a translator keeps its table";
}

TEST(ShippedLanguages, GermanLoadsAndTranslatesTheStatusTexts)
{
    // Needs LUMETTA_SOURCE_DIR to point at the source tree holding the shipped data folder.
    const fs::path data = fs::path(std::getenv("LUMETTA_SOURCE_DIR")) / "data";
    TLocale locale(data);
    locale.SetLanguage("Deutsch");
    ASSERT_EQ(locale.LanguageName(), "Deutsch");
    EXPECT_EQ(locale.MsgLanguage(), 3);
    EXPECT_EQ(locale.Translate("Completed"), "Fertig");
    EXPECT_EQ(locale.Translate("Please Wait..."), "Bitte warten...");
    // Every entry is a real pair, and no English text is there twice.
    const TTranslator table = locale.Translator();
    std::set<std::string> seen;
    // EnglishTexts and Translations are indexed alike; a set catches an English text that appears
    // twice.
    for (std::size_t i = 0; i < table.EnglishTexts().size(); ++i) {
        EXPECT_FALSE(table.EnglishTexts()[i].empty()) << "entry " << i;
        EXPECT_FALSE(table.Translations()[i].empty()) << table.EnglishTexts()[i];
        EXPECT_TRUE(seen.insert(table.EnglishTexts()[i]).second) << table.EnglishTexts()[i];
    }
}
