#pragma once
// Languages and translation. English is built in; every other language comes
// from a language file ("*.lng") in the program folder:
//   line 1  contains LanguageSignature
//   line 2  Id (decimal; a negative value makes the file unusable)
//   line 3  the language's name, verbatim
//   line 4  Charset (decimal, low 8 bits kept)
//   line 5  MsgLanguage (decimal, low 8 bits kept)
//   line 6+ one entry per line: English text, "$", translation (split at the
//           first "$"); a list is one entry with its items joined by "\n".
// Lines end with CR LF (LF alone is accepted); the text is UTF-8.
//
// Texts are looked up by their English wording, so code is written in English
// and translated where it is shown.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Must appear in line 1 of every language file. 20 characters.
inline constexpr char LanguageSignature[] = "Lumetta Language 1.0";
static_assert(sizeof(LanguageSignature) - 1 == 20, "the language signature has 20 characters");

struct TLanguage {
    std::int32_t Id = 0;
    std::string Name;
    std::uint8_t Charset = 0;     // font character set for translated components (0: ANSI)
    std::uint8_t MsgLanguage = 1; // message language of the picture dialogs (1: English)
    std::string FileName;         // without folder; empty for the built-in English
};

// One language's table, fixed once read; the translations of a run or a form
// can keep it while the locale moves on to another language.
class TTranslator {
public:
    TTranslator() = default;

    // The text for english: leading and trailing blanks and control characters
    // are ignored, a final "..." is looked up without the dots and put back,
    // entries compare without regard to case (a to z), the first match wins.
    // Without a match the text comes back unchanged.
    std::string Translate(std::string_view english) const;

    const std::vector<std::string>& EnglishTexts() const;
    const std::vector<std::string>& Translations() const;

private:
    friend class TLocale;
    struct TTable {
        std::vector<std::string> EnglishTexts;
        std::vector<std::string> Translations;
    };
    TTranslator(std::shared_ptr<const TTable> table, bool english) : m_table(std::move(table)), m_english(english) {}

    std::shared_ptr<const TTable> m_table;
    bool m_english = true; // the English column of a match is returned
};

class TLocale {
public:
    // Reads the language headers in folder (the program folder by default).
    explicit TLocale(std::filesystem::path folder);
    TLocale();
    TLocale(const TLocale&) = delete;
    TLocale& operator=(const TLocale&) = delete;

    // Index 0 is English; then one entry per usable file, in folder order.
    const std::vector<TLanguage>& Languages() const { return m_languages; }
    std::size_t Current() const { return m_current.load(); }

    void LoadLanguages();

    // Makes the language of that name current (compared without regard to
    // case, a to z) and reads its table; English keeps the previous table. An
    // unknown name changes nothing. Throws std::runtime_error when the file
    // cannot be read ("Invalid Language File" when it lost its signature);
    // Current has changed then, the table has not.
    void SetLanguage(std::string_view name);

    std::string LanguageName() const;
    std::uint8_t Charset() const;
    std::uint8_t MsgLanguage() const;
    // Every language name in order, each followed by CR LF.
    std::string LanguageList() const;

    std::string Translate(std::string_view english) const;

    // The current language and table together, for code that translates on
    // another thread while this locale may be switched.
    TTranslator Translator() const;

    void LoadTable(std::size_t index);

private:
    std::filesystem::path m_folder;
    std::vector<TLanguage> m_languages;
    std::atomic<std::size_t> m_current{0};
    std::atomic<std::shared_ptr<const TTranslator::TTable>> m_table;
};

// This module's locale, created when the module loads (reading the program folder).
TLocale& Locale();
