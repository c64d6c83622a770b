#include "uExif.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>

#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

#include "TextUtils.h"
#include "uLocalization.h"

namespace {

namespace chr = std::chrono;

constexpr chr::sys_days DateTimeEpoch = chr::sys_days{chr::year{1899} / chr::December / 30};
constexpr double SecondsPerDay = 86400.0;

std::string Translate(std::string_view english)
{
    return Locale().Translate(english);
}

// A locale of the user's environment for one category, freed on scope exit.
// Null when the environment names a locale that is not installed.
struct TLocaleFree {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using TUserLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, TLocaleFree>;

TUserLocale UserLocale(int categoryMask)
{
    return TUserLocale(newlocale(categoryMask, "", locale_t(0)));
}

// The user's decimal separator; "." when the locale cannot be had.
std::string DecimalSeparator()
{
    const TUserLocale locale = UserLocale(LC_NUMERIC_MASK);
    const char* radix = locale ? nl_langinfo_l(RADIXCHAR, locale.get()) : nullptr;
    return radix && *radix ? radix : ".";
}

// The numbers of the summaries, as "%1.0f", "%1.1f" and "%3.1f" would print
// them in the C locale (the widths never pad: even "0.0" has three
// characters), with the user's decimal separator in place of the point.
class TNumberFormat {
public:
    TNumberFormat() : m_separator(DecimalSeparator()) {}

    std::string Fixed(double value, int decimals) const
    {
        char buffer[400]; // the longest double in fixed notation with one decimal fits
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        std::string text(buffer, result.ptr);
        if (const std::size_t point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, m_separator);
        return text;
    }

private:
    std::string m_separator;
};

// round(x + 0.5) with halves to the even neighbour, as "%d" shows it. Kept a
// double so that a huge APEX value cannot overflow an integer.
std::string RoundedDenominator(const TNumberFormat& format, double x)
{
    return format.Fixed(std::nearbyint(x + 0.5), 0);
}

// The exposure text of the summaries. The long summary's whole-second text
// keeps the English unit, as it always has; everything else is translated.
std::string ExposureText(const TExifData& exif, const TNumberFormat& format, bool longSummary)
{
    const std::string sec = " " + Translate("sec");
    const double t = exif.ExposureTime;
    std::string text;
    if (t > 0.00001) {
        text = format.Fixed(t, 0) + (longSummary ? std::string(" sec") : sec);
        if (t <= 5)
            text = format.Fixed(t, 1) + sec;
        if (t <= 0.5)
            text = "1/" + RoundedDenominator(format, 1 / t) + sec;
    } else {
        const double b = std::pow(2.0, exif.ShutterSpeedValue);
        text = format.Fixed(1 / b, 0) + sec;
        if (b > 0.2)
            text = format.Fixed(1 / b, 1) + sec;
        if (b >= 2)
            text = "1/" + RoundedDenominator(format, b) + sec;
    }
    return text;
}

// The base is 1.41425, not the square root of 2: an aperture value of 4 gives 4.0004.
double ApertureOf(const TExifData& exif)
{
    return exif.FNumber > 0.1 ? exif.FNumber : std::pow(1.41425, exif.ApertureValue);
}

// Only these codes count as fired; 9 ("fired, compulsory") and the others do not.
bool FlashFired(const TExifData& exif)
{
    return exif.Flash == 1 || exif.Flash == 5 || exif.Flash == 7;
}

const char* ExposureProgramText(int program)
{
    switch (program) {
    case 1: return "Manual control";
    case 2: return "Program normal";
    case 3: return "Aperture priority";
    case 4: return "Shutter priority";
    case 5: return "Program creative (slow)";
    case 6: return "Program action (high-speed)";
    case 7: return "Portrait mode";
    case 8: return "Landscape mode";
    default: return nullptr;
    }
}

const char* MeteringModeText(int mode)
{
    switch (mode) {
    case 1: return "Average";
    case 2: return "Center";
    case 3: return "Spot";
    case 4: return "Multi-spot";
    case 5: return "Multi-segment";
    case 6: return "Partial";
    default: return nullptr;
    }
}

// The white balance value, translated where it is a word.
std::string LightSourceText(int source)
{
    switch (source) {
    case 1: return Translate("Daylight");
    case 2: return Translate("Fluorescent");
    case 3: return Translate("Tungsten");
    case 10: return Translate("Flash");
    case 20: return "D55";
    case 21: return "D65";
    case 22: return "D75";
    default: return {};
    }
}

class TLines {
public:
    void Add(std::string_view line)
    {
        m_text += line;
        m_text += "\r\n";
    }
    void Add(std::string_view label, std::string_view value) { Add(Translate(label) + ": " + std::string(value)); }
    std::string Text() && { return std::move(m_text); }

private:
    std::string m_text;
};

// A date-time value from its parts; negative dates carry the time below the
// day, as the platform's values do.
double DateTimeValue(chr::sys_days date, int hour, int minute, int second, int millisecond)
{
    const double days = double((date - DateTimeEpoch).count());
    const double time = (hour * 3600 + minute * 60 + second + millisecond / 1000.0) / SecondsPerDay;
    return days < 0 ? days - time : days + time;
}

// Reads an unsigned number of 1 to 4 digits at pos.
bool ScanNumber(std::string_view text, std::size_t& pos, int& value)
{
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < 4 && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos > start && (pos >= text.size() || text[pos] < '0' || text[pos] > '9');
}

bool ScanChar(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// The file's last modification time as a local date-time; 0 when it cannot be had.
double FileDateTime(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    std::tm local{};
    if (!::localtime_r(&status.st_mtime, &local))
        return 0;
    const chr::year_month_day date{chr::year{local.tm_year + 1900}, chr::month{unsigned(local.tm_mon + 1)},
                                   chr::day{unsigned(local.tm_mday)}};
    if (!date.ok())
        return 0;
    // A leap second (tm_sec 60) is shown as the last second of its minute.
    return DateTimeValue(chr::sys_days{date}, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0);
}

} // namespace

std::string ExifLongSummary(const TIOParams& params)
{
    const TExifData& exif = params.Exif;
    if (!exif.HasEXIFData)
        return {};
    const TNumberFormat format;
    TLines lines;
    lines.Add("Date", Trim(exif.DateTime));
    lines.Add("Camera Make", Trim(exif.Make));
    lines.Add("Camera Model", Trim(exif.Model));
    lines.Add("Shutter speed", ExposureText(exif, format, true));
    lines.Add(Translate("Aperture") + ": F/" + format.Fixed(ApertureOf(exif), 1));

    const std::string iso = Translate("ISO Sensitivity") + ": ";
    if (exif.ISOSpeedRatings[0] > 0)
        lines.Add(iso + std::to_string(exif.ISOSpeedRatings[0]));
    else if (exif.ISOSpeedRatings[1] > 0)
        lines.Add(iso + std::to_string(exif.ISOSpeedRatings[1]));
    else if (exif.ExposureIndex > 0)
        lines.Add(iso + format.Fixed(exif.ExposureIndex, 0));

    if (const char* program = ExposureProgramText(exif.ExposureProgram))
        lines.Add("Exposure Program", Translate(program));
    if (const char* metering = MeteringModeText(exif.MeteringMode))
        lines.Add("Metering Mode", Translate(metering));
    lines.Add("Flash", Translate(FlashFired(exif) ? "Yes" : "No"));
    if (exif.SubjectDistance > 0.01)
        lines.Add(Translate("Distance") + ": " + format.Fixed(exif.SubjectDistance, 1) + " " + Translate("meters"));
    if (exif.FocalLength > 0.01)
        lines.Add(Translate("Zoom") + ": " + format.Fixed(exif.FocalLength, 0) + " " + Translate("mm"));
    if (const std::string light = LightSourceText(exif.LightSource); !light.empty())
        lines.Add("White balance", light);
    if (!Trim(exif.Copyright).empty())
        lines.Add("Copyright", exif.Copyright);
    if (!Trim(exif.ImageDescription).empty())
        lines.Add("Description", exif.ImageDescription);
    return std::move(lines).Text();
}

std::string ExifShortSummary(const TIOParams& params)
{
    const TExifData& exif = params.Exif;
    if (!exif.HasEXIFData)
        return {};
    const TNumberFormat format;
    TLines lines;
    if (const std::string_view date = Trim(exif.DateTime); !date.empty())
        lines.Add(date);
    const std::int64_t pixels = std::int64_t(params.Width) * params.Height;
    if (pixels > 1000)
        lines.Add(format.Fixed(double(pixels) / 1000000, 1) + " " + Translate("megapixels"));
    lines.Add("S: " + ExposureText(exif, format, false));
    lines.Add("A: F/" + format.Fixed(ApertureOf(exif), 1));
    if (exif.ISOSpeedRatings[0] > 0)
        lines.Add("ISO: " + std::to_string(exif.ISOSpeedRatings[0]));
    else if (exif.ExposureIndex > 0)
        lines.Add("ISO: " + format.Fixed(exif.ExposureIndex, 0));
    if (FlashFired(exif))
        lines.Add(Translate("Flash"));
    return std::move(lines).Text();
}

std::string PictureExifSummary(const std::filesystem::path& path, bool longSummary)
{
    TBitmap picture;
    TIOParams params;
    try {
        LoadPicture(path, picture, params);
    } catch (const ELoadAborted&) {
        return {};
    }
    return longSummary ? ExifLongSummary(params) : ExifShortSummary(params);
}

double PictureDate(const std::filesystem::path& path)
{
    TBitmap picture;
    TIOParams params;
    try {
        LoadPicture(path, picture, params);
    } catch (const std::exception&) {
        return 0;
    }
    double result = FileDateTime(path);
    if (const std::string_view text = Trim(params.Exif.DateTime); !text.empty()) {
        try {
            result = ParseExifDateTime(text);
        } catch (const std::runtime_error&) {
            // Zeros or another form: the file's time stands.
        }
    }
    return result;
}

std::string PictureDateText(const std::filesystem::path& path)
{
    const double value = PictureDate(path);
    if (value == 0)
        return {};
    const chr::year_month_day date{DateTimeEpoch + chr::days{static_cast<long>(std::trunc(value))}};
    std::tm day{};
    day.tm_year = int(date.year()) - 1900;
    day.tm_mon = int(unsigned(date.month())) - 1;
    day.tm_mday = int(unsigned(date.day()));
    day.tm_wday = int(chr::weekday{chr::sys_days{date}}.c_encoding());
    day.tm_yday = int((chr::sys_days{date} - chr::sys_days{date.year() / chr::January / 1}).count());
    day.tm_isdst = -1;

    const TUserLocale locale = UserLocale(LC_TIME_MASK);
    char buffer[256];
    const std::size_t length = locale ? ::strftime_l(buffer, sizeof buffer, "%x", &day, locale.get())
                                      : std::strftime(buffer, sizeof buffer, "%x", &day);
    return std::string(buffer, length);
}

double ParseExifDateTime(std::string_view text)
{
    const std::string_view s = Trim(text);
    const auto fail = [&]() -> double {
        throw std::runtime_error("'" + std::string(text) + "' is not a valid date and time");
    };
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0;
    if (!ScanNumber(s, pos, year) || !ScanChar(s, pos, ':') || !ScanNumber(s, pos, month) || !ScanChar(s, pos, ':')
        || !ScanNumber(s, pos, day))
        return fail();
    const chr::year_month_day date{chr::year{year}, chr::month{unsigned(month)}, chr::day{unsigned(day)}};
    if (year < 1 || !date.ok())
        return fail();

    int hour = 0, minute = 0, second = 0, millisecond = 0;
    if (pos < s.size()) {
        if (s[pos] != ' ')
            return fail();
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
        if (!ScanNumber(s, pos, hour) || !ScanChar(s, pos, ':') || !ScanNumber(s, pos, minute))
            return fail();
        if (ScanChar(s, pos, ':')) {
            if (!ScanNumber(s, pos, second))
                return fail();
            if (ScanChar(s, pos, '.') && !ScanNumber(s, pos, millisecond))
                return fail();
        }
        if (pos != s.size() || hour > 23 || minute > 59 || second > 59 || millisecond > 999)
            return fail();
    }
    return DateTimeValue(chr::sys_days{date}, hour, minute, second, millisecond);
}
