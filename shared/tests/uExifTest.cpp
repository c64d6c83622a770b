/*
 * Tests of the EXIF summaries, of EXIF date parsing and of picture dates. Each test builds a
 * TIOParams with EXIF data switched on, fills fields, and checks the long and short summaries line
 * by line after splitting them on CR LF. ExifSummaries pins LC_ALL through TEnvironment, which
 * puts back every variable it changed when the fixture is destroyed. Derived fixtures add a
 * language file, a temporary folder, a generated German locale or the sample camera pictures. The
 * translated fixture selects its language in SetUp and must return to English in TearDown, because
 * Locale() is shared by every test in the process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "SystemInfo.h"
#include "TBitmap.h"
#include "uExif.h"
#include "uLocalization.h"

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

// Sets an environment variable for one test and puts the old value back.
class TEnvironment {
public:
    // Only the first Set of a name saves the old value, so setting it twice in one test still
    // restores what was there before the test. A variable that was unset is saved as nullopt, so
    // the destructor removes it instead of leaving it empty.
    void Set(const char* name, const std::string& value)
    {
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Every test starts in the C locale, whatever the machine's user has set.
class ExifSummaries : public testing::Test {
protected:
    // LC_ALL overrides LANG and every LC_ variable, so the decimal points and the "%x" dates the
    // expectations assume hold on any machine.
    void SetUp() override { m_environment.Set("LC_ALL", "C.UTF-8"); }

    // Without HasEXIFData the summaries are empty (see AreEmptyWithoutExifData). Width and height
    // only feed the megapixel line of the short summary.
    static TIOParams WithExif(int width = 100, int height = 100)
    {
        TIOParams params;
        params.Width = width;
        params.Height = height;
        params.Exif.HasEXIFData = true;
        return params;
    }

    TEnvironment m_environment;
};

// The lines of a summary, each of which must end with CR LF.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Every check made through Lines also checks the line endings: "A\r\nB" gives {"A", "B"} but
    // fails the test, and empty text gives no lines.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last line has no CR LF: " << text.substr(start);
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Sets a file's modification time to a local date and time.
void SetFileTime(const fs::path& file, int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies on that date, so the file shows the
    // given wall-clock time in any time zone.
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    // ASSERT in a void helper leaves only this function on failure; the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A folder of its own for the files a test makes.
class TTempFolder {
public:
    // The name depends only on the process id, so every test of one process reuses the folder. It
    // is emptied first so that leftovers of an earlier process with the same id do not count.
    TTempFolder() : m_path(fs::temp_directory_path() / ("exiftest-" + std::to_string(::getpid())))
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TTempFolder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// 4 March 2021, 05:06:07 as a date-time value (44259 days after 30 December 1899).
constexpr double March4th2021 = 44259 + (5 * 3600 + 6 * 60 + 7) / 86400.0;

// A picture without camera data whose file time is 4 March 2021, 05:06:07.
fs::path BitmapWithFileTime(const fs::path& folder)
{
    const fs::path file = folder / "plain.bmp";
    TBitmap(2, 2).SaveToFile(file);
    SetFileTime(file, 2021, 3, 4, 5, 6, 7);
    return file;
}

} // namespace

TEST_F(ExifSummaries, AreEmptyWithoutExifData)
{
    TIOParams params = WithExif(3000, 2000);
    params.Exif.HasEXIFData = false;
    params.Exif.Make = "Canon";
    EXPECT_EQ(ExifLongSummary(params), "");
    EXPECT_EQ(ExifShortSummary(params), "");
}

TEST_F(ExifSummaries, ListEveryItemInOrder)
{
    TIOParams params = WithExif(3000, 2000);
    TExifData& exif = params.Exif;
    exif.DateTime = " 2004:06:15 14:30:00\t";
    exif.Make = "Canon ";
    exif.Model = " EOS 10D";
    exif.ExposureTime = 0.003; // 1 / 0.003 + 0.5 = 333.8
    exif.FNumber = 5.6;
    exif.ExposureProgram = 3;
    exif.ISOSpeedRatings[0] = 200;
    exif.MeteringMode = 3;
    exif.LightSource = 1;
    exif.Flash = 7;
    exif.SubjectDistance = 12.34;
    exif.FocalLength = 35.6;
    exif.Copyright = " Ann ";
    exif.ImageDescription = "Beach\tday";
    // The distance shows one decimal (12.34 gives 12.3) and the zoom none (35.6 gives 36). Program
    // 3, metering 3 and light source 1 give their words.
    EXPECT_EQ(ExifLongSummary(params),
              "Date: 2004:06:15 14:30:00\r\n"
              "Camera Make: Canon\r\n"
              "Camera Model: EOS 10D\r\n"
              "Shutter speed: 1/334 sec\r\n"
              "Aperture: F/5.6\r\n"
              "ISO Sensitivity: 200\r\n"
              "Exposure Program: Aperture priority\r\n"
              "Metering Mode: Spot\r\n"
              "Flash: Yes\r\n"
              "Distance: 12.3 meters\r\n"
              "Zoom: 36 mm\r\n"
              "White balance: Daylight\r\n"
              "Copyright:  Ann \r\n"
              "Description: Beach\tday\r\n");
    // 3000 x 2000 = 6,000,000 pixels gives 6.0 megapixels. Make, model and the coded values have
    // no short line, and flash 7 adds a bare "Flash" line at the end.
    EXPECT_EQ(ExifShortSummary(params),
              "2004:06:15 14:30:00\r\n"
              "6.0 megapixels\r\n"
              "S: 1/334 sec\r\n"
              "A: F/5.6\r\n"
              "ISO: 200\r\n"
              "Flash\r\n");
}

// With nothing but the EXIF block: b = 2^0 = 1 gives "1.0 sec", 1.41425^0 gives F/1.0.
TEST_F(ExifSummaries, KeepTheFixedLinesWhenEveryTagIsMissing)
{
    const TIOParams params = WithExif(30, 30);
    // Date, make and model lines appear even when empty in the long summary only. The short
    // summary drops them, and 30 x 30 pixels gets no megapixel line.
    EXPECT_EQ(ExifLongSummary(params),
              "Date: \r\nCamera Make: \r\nCamera Model: \r\nShutter speed: 1.0 sec\r\nAperture: F/1.0\r\nFlash: No\r\n");
    EXPECT_EQ(ExifShortSummary(params), "S: 1.0 sec\r\nA: F/1.0\r\n");
}

// 0.5 is added before rounding, halves go to the even neighbour: 1/0.25 + 0.5 =
// 4.5 gives 4; without an exposure time the shutter speed (APEX) is used.
TEST_F(ExifSummaries, ExposureTextFollowsTimeOrShutterSpeed)
{
    struct Case {
        double time;
        double shutterSpeed;
        const char* expected;
    };
    // As the cases pin it: above 5 seconds whole seconds (5.2 gives 5), down to 0.6 one decimal,
    // and at 0.5 and below 1/n, where n is 1/time + 0.5 rounded half to even (1/7 gives 7.5, then
    // 8). An exposure time of 0.00001 is passed over for the APEX value v, which gives 2^v: 7
    // gives 128.5, then 128, and -2.4 gives 1/2^-2.4 = 5.28 seconds, shown as 5.
    const Case cases[] = {
        {10, 0, "10 sec"},       {5.2, 0, "5 sec"},        {5, 0, "5.0 sec"},       {2, 0, "2.0 sec"},
        {0.6, 0, "0.6 sec"},     {0.5, 0, "1/2 sec"},      {0.25, 0, "1/4 sec"},    {1.0 / 3, 0, "1/4 sec"},
        {1.0 / 7, 0, "1/8 sec"}, {0, 7, "1/128 sec"},      {0.00001, 10, "1/1024 sec"}, {0, 8.5, "1/363 sec"},
        {0, 1, "1/2 sec"},       {0, -1, "2.0 sec"},       {0, -2.4, "5 sec"},       {0, -3, "8 sec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << ", shutter speed " << c.shutterSpeed);
        TIOParams params = WithExif();
        params.Exif.ExposureTime = c.time;
        params.Exif.ShutterSpeedValue = c.shutterSpeed;
        EXPECT_THAT(Lines(ExifLongSummary(params)), Contains(std::string("Shutter speed: ") + c.expected));
        EXPECT_THAT(Lines(ExifShortSummary(params)), Contains(std::string("S: ") + c.expected));
    }
}

// The APEX base is 1.41425: 1.41425^6.6291 = 9.9507, where the square root of 2 gives 9.9490.
TEST_F(ExifSummaries, ApertureComesFromTheFNumberOrTheApexValue)
{
    struct Case {
        double fNumber;
        double apertureValue;
        const char* expected;
    };
    // An F-number of 0.1 or less is passed over for the APEX value (1.41425^4 = 4.0004 gives
    // F/4.0); 0.11 is used and shows as F/0.1.
    const Case cases[] = {{2.8, 4, "F/2.8"}, {0, 4, "F/4.0"}, {0.1, 4, "F/4.0"}, {0.11, 4, "F/0.1"}, {0, 6.6291, "F/10.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "F " << c.fNumber << ", aperture value " << c.apertureValue);
        TIOParams params = WithExif();
        params.Exif.FNumber = c.fNumber;
        params.Exif.ApertureValue = c.apertureValue;
        EXPECT_THAT(Lines(ExifLongSummary(params)), Contains(std::string("Aperture: ") + c.expected));
        EXPECT_THAT(Lines(ExifShortSummary(params)), Contains(std::string("A: ") + c.expected));
    }
}

// Only 1, 5 and 7 count as fired; 9 (fired, compulsory) does not.
TEST_F(ExifSummaries, FlashFiredOnlyForCodesOneFiveAndSeven)
{
    for (int flash : {0, 1, 5, 7, 9, 15, 16, 24}) {
        SCOPED_TRACE(testing::Message() << "flash " << flash);
        TIOParams params = WithExif();
        params.Exif.Flash = flash;
        // 9 and 15 also have the lowest bit set yet give No, so the whole code decides, not that
        // bit. The short summary's "Flash" line must be the last one.
        const bool fired = flash == 1 || flash == 5 || flash == 7;
        EXPECT_THAT(Lines(ExifLongSummary(params)), Contains(fired ? "Flash: Yes" : "Flash: No"));
        EXPECT_EQ(ExifShortSummary(params).ends_with("Flash\r\n"), fired);
    }
}

// The long summary falls back on the second ISO value, the short one does not.
TEST_F(ExifSummaries, IsoFromTheRatingsOrTheExposureIndex)
{
    struct Case {
        int first, second;
        double exposureIndex;
        const char* longLine;  // null: no line
        const char* shortLine; // null: no line
    };
    // The long line takes the first rating, else the second, else the exposure index. The short
    // line skips the second, so {0, 400, 0} has only a long line and {0, 400, 80} shows 400 and
    // 80. A negative first rating with nothing else gives neither line.
    const Case cases[] = {
        {0, 400, 0, "ISO Sensitivity: 400", nullptr},
        {200, 400, 80, "ISO Sensitivity: 200", "ISO: 200"},
        {0, 0, 80, "ISO Sensitivity: 80", "ISO: 80"},
        {0, 400, 80, "ISO Sensitivity: 400", "ISO: 80"},
        {-5, 0, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ISO " << c.first << ", " << c.second << ", index " << c.exposureIndex);
        TIOParams params = WithExif();
        params.Exif.ISOSpeedRatings[0] = c.first;
        params.Exif.ISOSpeedRatings[1] = c.second;
        params.Exif.ExposureIndex = c.exposureIndex;
        const std::string longText = ExifLongSummary(params), shortText = ExifShortSummary(params);
        if (c.longLine)
            EXPECT_THAT(Lines(longText), Contains(c.longLine));
        else
            EXPECT_THAT(longText, Not(HasSubstr("ISO")));
        if (c.shortLine)
            EXPECT_THAT(Lines(shortText), Contains(c.shortLine));
        else
            EXPECT_THAT(shortText, Not(HasSubstr("ISO")));
    }
}

TEST_F(ExifSummaries, CodedValuesHaveTheirWordsAndUnknownCodesNoLine)
{
    struct Case {
        // A pointer to member lets one table cover three int fields. The label is what must not
        // appear when a code has no word.
        int TExifData::*field;
        int value;
        const char* expected; // null: no line with label
        const char* label;
    };
    const Case cases[] = {
        {&TExifData::ExposureProgram, 1, "Exposure Program: Manual control", "Exposure Program"},
        {&TExifData::ExposureProgram, 8, "Exposure Program: Landscape mode", "Exposure Program"},
        {&TExifData::ExposureProgram, 9, nullptr, "Exposure Program"},
        {&TExifData::MeteringMode, 1, "Metering Mode: Average", "Metering Mode"},
        {&TExifData::MeteringMode, 6, "Metering Mode: Partial", "Metering Mode"},
        {&TExifData::MeteringMode, 255, nullptr, "Metering Mode"},
        {&TExifData::LightSource, 10, "White balance: Flash", "White balance"},
        {&TExifData::LightSource, 20, "White balance: D55", "White balance"},
        {&TExifData::LightSource, 21, "White balance: D65", "White balance"},
        {&TExifData::LightSource, 22, "White balance: D75", "White balance"},
        {&TExifData::LightSource, 4, nullptr, "White balance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " " << c.value);
        TIOParams params = WithExif();
        params.Exif.*c.field = c.value;
        if (c.expected)
            EXPECT_THAT(Lines(ExifLongSummary(params)), Contains(c.expected));
        else
            EXPECT_THAT(ExifLongSummary(params), Not(HasSubstr(c.label)));
    }
}

TEST_F(ExifSummaries, OptionalLinesNeedMoreThanBlanks)
{
    TIOParams params = WithExif();
    params.Exif.Copyright = std::string(" \t\0 ", 4);
    params.Exif.ImageDescription = "  ";
    params.Exif.SubjectDistance = 0.01;
    params.Exif.FocalLength = 0.01;
    const std::string text = ExifLongSummary(params);
    for (const char* label : {"Copyright", "Description", "Distance", "Zoom"})
        EXPECT_THAT(text, Not(HasSubstr(label)));
    // 0.01 was too small for either line, while 0.02 and 0.6 are enough: they show as 0.0 meters
    // and as 1 mm after rounding.
    params.Exif.SubjectDistance = 0.02;
    params.Exif.FocalLength = 0.6;
    EXPECT_THAT(Lines(ExifLongSummary(params)), testing::IsSupersetOf({"Distance: 0.0 meters", "Zoom: 1 mm"}));
}

TEST_F(ExifSummaries, MegapixelsOnlyAboveAThousandPixels)
{
    struct Case {
        int width, height;
        const char* expected; // null: no line
    };
    // More than 1000 pixels are needed: 1001 x 1 gives 0.0 megapixels, while 1000 x 1 and 30 x 30
    // = 900 give no line. 40000 x 40000 = 1.6 billion pixels gives 1600.0.
    const Case cases[] = {{3000, 2000, "6.0 megapixels"}, {1001, 1, "0.0 megapixels"}, {1000, 1, nullptr},
                          {30, 30, nullptr}, {40000, 40000, "1600.0 megapixels"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::string text = ExifShortSummary(WithExif(c.width, c.height));
        if (c.expected)
            EXPECT_THAT(Lines(text), Contains(c.expected));
        else
            EXPECT_THAT(text, Not(HasSubstr("megapixels")));
    }
}

// ---------------------------------------------------------------- translation

// A language file in the program folder, current while the test runs. The name
// carries the process id: parallel test processes share the folder.
class ExifSummariesTranslated : public ExifSummaries {
protected:
    void SetUp() override
    {
        ExifSummaries::SetUp();
        const std::string id = std::to_string(::getpid());
        m_file = ProgramFolder() / ("exiftest-" + id + ".lng");
        // The language name carries the id too, so SetLanguage takes this process's file even
        // while other test processes have theirs in the same folder.
        m_language = "Testisch " + id;
        // After the header, each line is English text, a dollar sign and its translation. The
        // literal is split after the UTF-8 bytes because a hex escape would otherwise swallow the
        // hex digits a and b that follow.
        std::ofstream(m_file, std::ios::binary) << LanguageSignature << "\r\n1\r\n" << m_language << "\r\n0\r\n3\r\n"
                                                << "Shutter speed$Belichtungszeit\r\n"
                                                << "sec$s\r\n"
                                                << "White balance$Wei\xC3\x9F" "abgleich\r\n"
                                                << "Daylight$Tageslicht\r\n"
                                                << "Flash$Blitz\r\n"
                                                << "No$Nein\r\n"
                                                << "megapixels$Megapixel\r\n";
        // The languages are reread so the new file is known before SetLanguage. The ASSERT stops
        // the test when the language was not taken.
        Locale().LoadLanguages();
        Locale().SetLanguage(m_language);
        ASSERT_EQ(Locale().LanguageName(), m_language);
    }
    void TearDown() override
    {
        // Back to English before the file is removed, then a reload so that later tests no longer
        // see the removed language.
        Locale().SetLanguage("English");
        fs::remove(m_file);
        Locale().LoadLanguages();
    }

    fs::path m_file;
    std::string m_language;
};

// The long summary's whole seconds keep the English unit; the D values are never translated.
TEST_F(ExifSummariesTranslated, LabelsAndUnitsFollowTheLanguage)
{
    TIOParams params = WithExif(3000, 2000);
    params.Exif.ExposureTime = 10;
    params.Exif.LightSource = 21;
    const std::vector<std::string> longLines = Lines(ExifLongSummary(params));
    EXPECT_THAT(longLines, testing::IsSupersetOf({"Belichtungszeit: 10 sec", "Wei\xC3\x9F" "abgleich: D65", "Blitz: Nein"}));
    EXPECT_THAT(Lines(ExifShortSummary(params)), testing::IsSupersetOf({"6.0 Megapixel", "S: 10 s"}));

    // With 2 seconds the one-decimal form does use the translated unit, unlike the 10 whole
    // seconds above. The short summary translates the flash word as well.
    params.Exif.ExposureTime = 2;
    params.Exif.LightSource = 1;
    EXPECT_THAT(Lines(ExifLongSummary(params)),
                testing::IsSupersetOf({"Belichtungszeit: 2.0 s", "Wei\xC3\x9F" "abgleich: Tageslicht"}));
    params.Exif.Flash = 1;
    EXPECT_THAT(Lines(ExifShortSummary(params)), Contains("Blitz"));
}

// ---------------------------------------------------------------- dates

TEST(ParseExifDateTime, ReadsYearMonthDayAndTheTime)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Results are days since 30 December 1899 with the time as a fraction of a day (14:30 adds
    // 14.5/24). Extra blanks, a missing time or missing seconds, and one-digit fields are
    // accepted. On 29 December 1899 at noon the day is -1 and the half day is subtracted: -1.5.
    const Case cases[] = {
        {"2004:06:15 14:30:00", 38153 + 14.5 / 24},
        {"  2004:06:15  14:30\r\n", 38153 + 14.5 / 24},
        {"2004:06:15", 38153},
        {"2000:02:29 00:00:01", 36585 + 1 / 86400.0},
        {"1899:12:30 00:00:00", 0},
        {"1899:12:29 12:00:00", -1.5}, // before the epoch the time counts down from the day
        {"9999:12:31 23:59:59", 2958465 + 86399 / 86400.0},
        {"2004:6:5 1:2:3", 38143 + (3600 + 120 + 3) / 86400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(ParseExifDateTime(c.text), c.expected);
    }
}

TEST(ParseExifDateTime, RejectsWhatIsNoDateTime)
{
    // These are rejected: an all-zero date, month 13, 29 February of 2001, day 0, dashes or a T as
    // separators, hour 24, minute 60, trailing text, a five-digit year, a bare time, and a missing
    // day.
    for (const char* text : {"0000:00:00 00:00:00", "", "   ", "2004:13:01 00:00:00", "2001:02:29 00:00:00",
                             "2004:06:00", "2004-06-15 14:30:00", "2004:06:15 24:00:00", "2004:06:15 14:60:00",
                             "2004:06:15 14:30:00 pm", "2004:06:15T14:30:00", "14:30:00", "20004:06:15", "2004:06"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseExifDateTime(text), std::runtime_error);
    }
}

class PictureDates : public ExifSummaries {
protected:
    TTempFolder m_folder;
};

TEST_F(PictureDates, APictureWithoutExifHasItsFileTime)
{
    const fs::path file = BitmapWithFileTime(m_folder.Path());
    EXPECT_DOUBLE_EQ(PictureDate(file), March4th2021);
    EXPECT_EQ(PictureDateText(file), "03/04/21"); // the C locale's "%x"
    EXPECT_EQ(PictureExifSummary(file, true), "");
    EXPECT_EQ(PictureExifSummary(file, false), "");
}

TEST_F(PictureDates, FilesThatCannotBeLoadedHaveNoDate)
{
    const fs::path garbage = m_folder.Path() / "garbage.jpg";
    std::ofstream(garbage) << "not a picture";
    for (const fs::path& file : {m_folder.Path() / "missing.jpg", garbage}) {
        SCOPED_TRACE(file.string());
        // A missing file and one that is no picture both give date 0 and empty texts, not an
        // exception.
        EXPECT_EQ(PictureDate(file), 0);
        EXPECT_EQ(PictureDateText(file), "");
        EXPECT_EQ(PictureExifSummary(file, true), "");
    }
}

// ---------------------------------------------------------------- the user's locale

// A locale with a decimal comma and day-first dates, made for the test when the
// machine has none installed (localedef takes about a second).
class GermanLocale : public PictureDates {
protected:
    void SetUp() override
    {
        PictureDates::SetUp();
#ifdef __SANITIZE_ADDRESS__
        // glibc's newlocale never frees its copy of LOCPATH, which only this test sets.
        __lsan_disable();
#endif
        const fs::path locales = m_folder.Path() / "locales";
        fs::create_directories(locales);
        // The path is quoted for the shell and the tool's output is discarded. Success needs both
        // the exit code and the LC_NUMERIC file that the tool must have written.
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !fs::exists(locales / "de_DE.UTF-8" / "LC_NUMERIC"))
            GTEST_SKIP() << "no German locale: localedef could not make de_DE.UTF-8";
        // LOCPATH makes the C library look for locales in the folder just made. Both variables are
        // put back when m_environment is destroyed.
        m_environment.Set("LOCPATH", locales.string());
        m_environment.Set("LC_ALL", "de_DE.UTF-8");
    }
#ifdef __SANITIZE_ADDRESS__
    // Google Test calls TearDown even after GTEST_SKIP in SetUp, and the disable comes before the
    // skip check, so each disable is matched.
    void TearDown() override
    {
        __lsan_enable();
        PictureDates::TearDown();
    }
#endif
};

TEST_F(GermanLocale, NumbersUseTheUsersDecimalSeparatorAndDatesTheUsersOrder)
{
    TIOParams params = WithExif(3000, 2000);
    params.Exif.ExposureTime = 2;
    params.Exif.ApertureValue = 4;
    params.Exif.SubjectDistance = 12.34;
    params.Exif.FocalLength = 35.6;
    params.Exif.ExposureIndex = 80.2;
    // The decimal comma appears wherever a decimal is shown. The ISO line from an exposure index
    // of 80.2 has none, and 35.6 still rounds to 36 mm.
    EXPECT_THAT(Lines(ExifLongSummary(params)),
                testing::IsSupersetOf({"Shutter speed: 2,0 sec", "Aperture: F/4,0", "Distance: 12,3 meters",
                                       "Zoom: 36 mm", "ISO Sensitivity: 80"}));
    EXPECT_THAT(Lines(ExifShortSummary(params)), testing::IsSupersetOf({"6,0 megapixels", "S: 2,0 sec", "A: F/4,0"}));

    // Day-first order with a four-digit year, against "03/04/21" in the C locale.
    EXPECT_EQ(PictureDateText(BitmapWithFileTime(m_folder.Path())), "04.03.2021");
}

// ---------------------------------------------------------------- camera files

// Values from the table of camera data that comes with the test pictures.
class CameraFiles : public PictureDates {
protected:
    static fs::path Data(const char* name) { return fs::path(EXIF_TEST_DATA) / name; }
};

TEST_F(CameraFiles, SummariesOfARealCamera)
{
    // ExposureTime 1/160 (160.5 rounds to 160), flash 9 (not fired), 100 x 68 pixels.
    EXPECT_EQ(PictureExifSummary(Data("Canon_40D.jpg"), true),
              "Date: 2008:07:31 10:38:11\r\n"
              "Camera Make: Canon\r\n"
              "Camera Model: Canon EOS 40D\r\n"
              "Shutter speed: 1/160 sec\r\n"
              "Aperture: F/7.1\r\n"
              "ISO Sensitivity: 100\r\n"
              "Exposure Program: Manual control\r\n"
              "Metering Mode: Multi-segment\r\n"
              "Flash: No\r\n"
              "Zoom: 135 mm\r\n");
    // Flash 9 gives no short "Flash" line, and 100 x 68 = 6800 pixels shows as 0.0 megapixels.
    EXPECT_EQ(PictureExifSummary(Data("Canon_40D.jpg"), false),
              "2008:07:31 10:38:11\r\n0.0 megapixels\r\nS: 1/160 sec\r\nA: F/7.1\r\nISO: 100\r\n");
    // No exposure time: APEX 8.5 gives b = 362.04, and 362.54 rounds to 363.
    EXPECT_THAT(Lines(PictureExifSummary(Data("Fujifilm_FinePix6900ZOOM.jpg"), true)),
                testing::IsSupersetOf({"Shutter speed: 1/363 sec", "Aperture: F/4.0", "Zoom: 22 mm"}));
}

TEST_F(CameraFiles, DateFromExifOrFromTheFileWhenTheExifDateIsZeros)
{
    EXPECT_DOUBLE_EQ(PictureDate(Data("Canon_40D.jpg")), 39660 + (10 * 3600 + 38 * 60 + 11) / 86400.0);
    EXPECT_EQ(PictureDateText(Data("Canon_40D.jpg")), "07/31/08");

    const fs::path zeros = m_folder.Path() / "zeros.jpg";
    fs::copy_file(Data("Olympus_C4040Z.jpg"), zeros);
    // copy_file gives the copy the source's permissions, so owner write is added before the file
    // time is set.
    fs::permissions(zeros, fs::perms::owner_write, fs::perm_options::add);
    SetFileTime(zeros, 2021, 3, 4, 5, 6, 7);
    EXPECT_DOUBLE_EQ(PictureDate(zeros), March4th2021);
}
