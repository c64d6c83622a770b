/*
 * Reads a folder's language files into TLocale's list and turns the chosen file into a table that
 * TTranslator searches. LoadLanguages rebuilds the list with built-in English at index 0 and one
 * header per usable ".lng" file. SetLanguage picks an entry by name, then LoadTable reads that
 * file's entries into a new table. The table is stored atomically, so translators made earlier
 * keep the old one. Translate goes through Translator, which pairs the stored table with whether
 * index 0 is current.
 */
#include "uLocalization.h"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "FileUtils.h"
#include "SystemInfo.h"
#include "TextUtils.h"

namespace fs = std::filesystem;

namespace {

// The lines of a text file: LF or CR LF ends a line; a last line without an
// end still counts, an end at the very end does not start another.
std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Worked example: "a\r\nb\n" gives "a" and "b". After "b\n" start reaches the size, so no
    // empty third line appears, while "\n\n" gives two empty lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// The number at the start of a line: its first blank-separated word, which must
// be a whole decimal integer; the rest of the line is ignored.
std::optional<std::int32_t> ReadNumberLine(const std::vector<std::string>& lines, std::size_t index)
{
    if (index >= lines.size())
        return std::nullopt;
    std::string_view line = Trim(lines[index]);
    const std::size_t blank = line.find_first_of(" \t");
    std::string_view word = line.substr(0, blank);
    // std::from_chars rejects a leading '+', so it is dropped here; a '-' is left for from_chars,
    // so "+12 x" gives 12 and "-3" gives -3.
    if (!word.empty() && word[0] == '+')
        word.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The end check rejects words such as "12a", and from_chars reports an error for digits beyond
    // the int32 range.
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

bool HasSignature(const std::vector<std::string>& lines)
{
    return !lines.empty() && lines[0].find(LanguageSignature) != std::string::npos;
}

// The header of one language file; Id -1 when it is not usable.
TLanguage ReadHeader(const fs::path& folder, const std::string& fileName)
{
    TLanguage language;
    language.Id = -1;
    try {
        const std::vector<std::string> lines = SplitLines(ReadFileText(folder / fileName, MaxTextFileBytes));
        if (!HasSignature(lines))
            return language;
        const auto id = ReadNumberLine(lines, 1);
        const auto charset = ReadNumberLine(lines, 3);
        const auto msgLanguage = ReadNumberLine(lines, 4);
        if (!id || lines.size() < 3 || !charset || !msgLanguage)
            return language;
        language.Id = *id;
        language.Name = lines[2];
        // Only the low 8 bits survive, so 257 becomes 1.
        language.Charset = static_cast<std::uint8_t>(*charset & 0xFF);
        language.MsgLanguage = static_cast<std::uint8_t>(*msgLanguage & 0xFF);
        language.FileName = fileName;
    } catch (...) {
        language.Id = -1;
    }
    return language;
}

const std::vector<std::string>& EmptyList()
{
    // A shared empty list lets the accessors return a reference when no table is loaded.
    static const std::vector<std::string> empty;
    return empty;
}

} // namespace

// ---------------------------------------------------------------- TTranslator

std::string TTranslator::Translate(std::string_view english) const
{
    // No table has been loaded, so the text comes back as given, not even trimmed.
    if (!m_table)
        return std::string(english);
    std::string_view key = Trim(english);
    bool dotsRemoved = false;
    // Only a final "..." that is the first one in the key is cut off; "..." on
    // its own, or dots that also appear earlier, are part of the key.
    if (key.size() > 3 && key.find("...") == key.size() - 3) {
        key.remove_suffix(3);
        dotsRemoved = true;
    }
    const std::vector<std::string>& englishTexts = m_table->EnglishTexts;
    // Worked example: "Save..." is looked up as "Save"; the first entry equal to it without regard
    // to case gives its translation plus "...".
    for (std::size_t i = 0; i < englishTexts.size(); ++i) {
        if (SameText(englishTexts[i], key)) {
            // With English current, the entry's own English wording is returned, which may differ
            // in case from the argument.
            std::string result = m_english ? englishTexts[i] : m_table->Translations[i];
            if (dotsRemoved)
                result += "...";
            return result;
        }
    }
    return std::string(english);
}

const std::vector<std::string>& TTranslator::EnglishTexts() const
{
    return m_table ? m_table->EnglishTexts : EmptyList();
}

const std::vector<std::string>& TTranslator::Translations() const
{
    return m_table ? m_table->Translations : EmptyList();
}

// ---------------------------------------------------------------- TLocale

TLocale::TLocale(fs::path folder) : m_folder(std::move(folder))
{
    LoadLanguages();
}

TLocale::TLocale() : TLocale(ProgramFolder()) {}

void TLocale::LoadLanguages()
{
    // Rebuilding resets the current language to English but leaves m_table as it was.
    m_languages.assign(1, TLanguage{0, "English", 0, 1, ""});
    m_current = 0;
    std::error_code ec;
    // The error_code form means a missing or unreadable folder leaves only English, and the scan
    // stops at the first iteration error.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".lng")
            continue;
        TLanguage language = ReadHeader(m_folder, path.filename().string());
        // Files are not checked for duplicate Ids or names; SetLanguage takes the first matching
        // name.
        if (language.Id >= 0)
            m_languages.push_back(std::move(language));
    }
}

void TLocale::SetLanguage(std::string_view name)
{
    for (std::size_t i = 0; i < m_languages.size(); ++i) {
        if (SameText(m_languages[i].Name, name)) {
            m_current = i;
            LoadTable(i);
            return;
        }
    }
}

void TLocale::LoadTable(std::size_t index)
{
    // Index 0 keeps the previous table, so English lookups return that table's English column.
    if (index == 0 || index >= m_languages.size())
        return;
    const std::vector<std::string> lines = SplitLines(ReadFileText(m_folder / m_languages[index].FileName, MaxTextFileBytes));
    if (!HasSignature(lines))
        throw std::runtime_error("Invalid Language File");
    auto table = std::make_shared<TTranslator::TTable>();
    // Entries start at the sixth line, after the signature, Id, name, Charset and MsgLanguage.
    for (std::size_t i = 5; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t dollar = line.find('$');
        // A line without "$" becomes an entry with empty English text, keeping both lists the same
        // length and index-aligned.
        if (dollar == std::string::npos) {
            table->EnglishTexts.emplace_back();
            table->Translations.push_back(line);
        } else {
            table->EnglishTexts.push_back(line.substr(0, dollar));
            table->Translations.push_back(line.substr(dollar + 1));
        }
    }
    // The new table replaces the old one atomically; translators still holding the old table keep
    // it alive through their shared_ptr.
    m_table.store(std::move(table));
}

std::string TLocale::LanguageName() const
{
    return m_languages[Current()].Name;
}

std::uint8_t TLocale::Charset() const
{
    return m_languages[Current()].Charset;
}

std::uint8_t TLocale::MsgLanguage() const
{
    return m_languages[Current()].MsgLanguage;
}

std::string TLocale::LanguageList() const
{
    std::string list;
    for (const TLanguage& language : m_languages)
        list += language.Name + "\r\n";
    return list;
}

TTranslator TLocale::Translator() const
{
    // The table and the index are loaded separately; index 0 selects the English column of the
    // table.
    return TTranslator(m_table.load(), Current() == 0);
}

std::string TLocale::Translate(std::string_view english) const
{
    return Translator().Translate(english);
}

TLocale& Locale()
{
    static TLocale locale;
    return locale;
}
