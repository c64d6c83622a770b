/*
 * Builds a batch's photo album from a style folder. TPageTemplate reads the style's settings.ini
 * and its header, thumb, row-break and footer templates when it is constructed. GenerateAlbum then
 * makes the thumbnails and EXIF texts on worker threads through RunJobs and fills the templates'
 * placeholders into one page. After the page is written, CopyStyleFiles copies the style's Misc
 * folder next to it. A malformed settings value becomes a runtime_error with an empty message.
 */
#include "Thumbnailer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "FileUtils.h"
#include "ImageIO.h"
#include "SystemInfo.h"
#include "TextUtils.h"
#include "resample.h"
#include "uExif.h"

namespace fs = std::filesystem;

namespace {

// The marks a template holds; ReplaceAll swaps each one for the title, the item counter, the EXIF
// texts or a relative link.
const char TitlePlaceholder[] = "<!--[TITLE]-->";
const char CounterPlaceholder[] = "<!--[COUNTER]-->";
const char ShortExifPlaceholder[] = "<!--[SHORTEXIF]-->";
const char LongExifPlaceholder[] = "<!--[LONGEXIF]-->";
const char ThumbPlaceholder[] = "<!--[THUMB]-->";
const char ImagePlaceholder[] = "<!--[IMAGE]-->";

// A settings.ini that cannot be read: the message is empty, as the batch
// processor only says that the installation is damaged.
[[noreturn]] void Unreadable()
{
    throw std::runtime_error("");
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// The lines of text without their line ends (LF, or CR LF); a last line
// without a line end counts, an empty rest after the last line end does not.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    // Example: "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A decimal integer after optional blanks, ending at a blank, a tab or the end
// of the line.
int ReadNumber(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && Blank(line[i]))
        ++i;
    std::size_t end = i;
    while (end < line.size() && !Blank(line[end]))
        ++end;
    std::string_view token = line.substr(i, end - i);
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    if (token.empty())
        Unreadable();
    // The running value may reach 2147483648 so that "-2147483648" still fits; a positive value
    // that large is rejected after the sign is applied. "12x" or an empty token throws, while text
    // after the token is ignored, so "12 abc" gives 12.
    long long value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9')
            Unreadable();
        value = value * 10 + (c - '0');
        if (value > 2147483648LL)
            Unreadable();
    }
    value = negative ? -value : value;
    if (value > 2147483647LL)
        Unreadable();
    return static_cast<int>(value);
}

// "True" or "False" in any case, or a decimal number (with or without a
// fraction), not zero meaning true.
bool ReadBoolean(std::string_view line)
{
    const std::string_view text = TrimSpacesAndTabs(line);
    if (SameText(text, "true"))
        return true;
    if (SameText(text, "false"))
        return false;
    // Example: "0.00" is false, and "-3" and "1.5" are true. "." has no digit and "1.2.3" has a
    // second point, so both are unreadable.
    std::string_view number = text;
    if (!number.empty() && (number[0] == '+' || number[0] == '-'))
        number.remove_prefix(1);
    bool digits = false;
    bool nonZero = false;
    bool point = false;
    for (const char c : number) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            nonZero = nonZero || c != '0';
        } else {
            Unreadable();
        }
    }
    if (!digits)
        Unreadable();
    return nonZero;
}

// A style name that names one folder inside the Templates folder; anything
// else ("..", a path) must not reach outside it.
bool PlainFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool IsFolder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The file name of picture with its last extension replaced by ".jpg" (or
// ".jpg" appended); a dot name such as ".p" has no extension.
std::string ThumbName(const std::string& picture)
{
    // Example: "/p/a.tif" gives "a.jpg", and "/p/README" gives "README.jpg".
    return fs::path(picture).filename().replace_extension(".jpg").string();
}

// The thumbnail of a loaded picture, written to thumb with the picture's
// parameters. Throws thumb's path.
void WriteThumbnail(const TBitmap& picture, const TIOParams& params, const fs::path& thumb, int maxWidth,
                    int maxHeight)
{
    try {
        // Every failure, an empty box included, is rethrown carrying only the thumbnail's path.
        if (maxWidth < 1 || maxHeight < 1)
            throw std::runtime_error("no box");
        const TThumbSize size = ThumbnailSize(picture.Width(), picture.Height(), maxWidth, maxHeight);
        SavePicture(thumb, ResampleLanczos3(picture, size.Width, size.Height), params);
    } catch (const std::exception&) {
        throw std::runtime_error(thumb.string());
    }
}

// What one picture puts into its item.
struct TAlbumItem {
    std::string ShortExif;
    std::string LongExif;
};

// The EXIF text of an item: HTML-escaped, so that a camera's "<" or "&" shows
// as itself and never opens markup, then with "<br>" for the line ends when
// the style breaks lines.
std::string ItemExif(const std::string& summary, bool breakLines)
{
    const std::string escaped = HtmlEscape(summary);
    // Escaping comes first so the inserted "<br>" stays markup; only CR LF pairs are replaced, and
    // a lone LF stays as it is.
    return breakLines ? ReplaceAll(escaped, "\r\n", "<br>") : escaped;
}

void DeleteFile(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// Calls work(i) for i in [0, count) on up to jobs threads (the caller's
// included). The first failure is thrown once every thread has stopped.
void RunJobs(int count, int jobs, const std::function<void(int)>& work)
{
    // An atomic counter hands out the indices, so each one runs exactly once. With jobs 4 and
    // count 2, one extra thread starts and the caller does the rest. After a failure no new index
    // starts, but running ones finish; clearing the jthreads joins them before error is read.
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    const auto worker = [&] {
        for (int i; !failed && (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(errorLock);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::jthread> threads;
    for (int t = 1; t < std::min(jobs, count); ++t)
        threads.emplace_back(worker);
    worker();
    threads.clear();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

fs::path DefaultTemplatesFolder()
{
    return ProgramFolder() / "Templates";
}

std::string ListAlbumStyles(const fs::path& templatesFolder)
{
    std::vector<std::string> names;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(templatesFolder)) {
            const std::string name = entry.path().filename().string();
            std::error_code ec;
            // Names beginning with a dot are skipped; folders and regular files are both listed.
            if (name.empty() || name[0] == '.')
                continue;
            if (entry.is_directory(ec) || entry.is_regular_file(ec))
                names.push_back(name);
        }
    } catch (const fs::filesystem_error&) {
        throw std::runtime_error(templatesFolder.string() + ".");
    }
    // Case-insensitive order with a case-sensitive tie-break, so "b", "a", "A" always sort as "A",
    // "a", "b".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto fold = [](char c) { return static_cast<unsigned char>(FoldAsciiCase(c)); };
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [&](char x, char y) { return fold(x) < fold(y); })
            || (SameText(a, b) && a < b);
    });
    std::string list;
    // Each name ends with CR LF, the last one included.
    for (const std::string& name : names)
        list += name + "\r\n";
    return list;
}

TStyleSettings ParseStyleSettings(std::string_view text)
{
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() < 8)
        Unreadable();
    TStyleSettings settings;
    settings.PageFileName = std::string(lines[0]);
    settings.ThumbWidth = ReadNumber(lines[2]);
    settings.ThumbHeight = ReadNumber(lines[3]);
    settings.ThumbsPerRow = ReadNumber(lines[4]);
    settings.PreviewPicture = std::string(lines[5]);
    settings.BreakLines = ReadBoolean(lines[7]);
    return settings;
}

TPageTemplate::TPageTemplate(const std::string& styleName, const fs::path& templatesFolder)
    : StyleName(styleName)
{
    // Appending an empty element gives the path a trailing separator.
    const fs::path templates = templatesFolder / "";
    if (!IsFolder(templates))
        throw std::runtime_error(templates.string());
    if (StyleName.empty())
        StyleName = "Default";
    // A style name that is not a plain folder name, or has no folder, falls back to "Default":
    // "../x" and a missing style both use Templates/Default.
    StyleFolder = templates / (PlainFolderName(StyleName) && IsFolder(templates / StyleName) ? StyleName : "Default")
        / "";
    ReadStyleSettings();
    HeaderText = ReadTemplateFile(StyleFolder / "header.tp");
    ThumbText = ReadTemplateFile(StyleFolder / "thumb.tp");
    RowBreakText = ReadTemplateFile(StyleFolder / "rowbreak.tp");
    FooterText = ReadTemplateFile(StyleFolder / "footer.tp");
}

void TPageTemplate::ReadStyleSettings()
{
    TStyleSettings settings;
    try {
        // Any failure to read or parse settings.ini becomes the empty-message error, whatever its
        // own message was.
        settings = ParseStyleSettings(ReadFileText(StyleFolder / "settings.ini", MaxTextFileBytes));
    } catch (const std::exception&) {
        Unreadable();
    }
    PageFileName = settings.PageFileName;
    ThumbWidth = settings.ThumbWidth;
    ThumbHeight = settings.ThumbHeight;
    ThumbsPerRow = settings.ThumbsPerRow;
    BreakLines = settings.BreakLines;
    try {
        TIOParams params;
        // The preview picture is loaded during construction, so a style whose preview cannot be
        // read fails there with a message of one space.
        LoadPicture(StyleFolder / settings.PreviewPicture, PreviewPicture, params);
    } catch (const std::exception&) {
        throw std::runtime_error(" ");
    }
}

fs::path TPageTemplate::GenerateAlbum(const fs::path& albumFolder, const std::vector<std::string>& pictures,
                                      const std::string& title, bool includeInfo, const TAlbumWork& work) const
{
    if (pictures.empty())
        throw std::runtime_error("");
    if (!IsFolder(albumFolder))
        throw std::runtime_error(albumFolder.string());
    const fs::path thumbs = albumFolder / "Thumbs";
    // Only the Thumbs level is created; albumFolder itself must already exist.
    if (!IsFolder(thumbs)) {
        std::error_code ec;
        fs::create_directory(thumbs, ec);
        if (ec || !IsFolder(thumbs))
            throw std::runtime_error(thumbs.string());
    }

    const int count = static_cast<int>(pictures.size());
    std::vector<fs::path> thumbPaths;
    for (const std::string& picture : pictures)
        thumbPaths.push_back(thumbs / ThumbName(picture));

    // Without a row length the first item cannot be placed: its thumbnail is
    // made, then the album fails.
    if (ThumbsPerRow < 1) {
        DeleteFile(thumbPaths[0]);
        try {
            MakeThumbnail(pictures[0], thumbPaths[0], ThumbWidth, ThumbHeight);
        } catch (const std::exception&) {
        }
        throw std::runtime_error("ThumbsPerRow below 1");
    }

    // Pictures that share a thumbnail name ('a.png' and 'a.tif') share the
    // file; the later one wins, so only it makes the thumbnail, and the jobs
    // never write one file at once.
    std::map<fs::path, int> thumbOwner;
    // Example: "a.png" at 0 and "a.tif" at 1 both map to Thumbs/a.jpg, and the map ends with index
    // 1 for that path.
    for (int i = 0; i < count; ++i)
        thumbOwner[thumbPaths[i]] = i;

    std::vector<TAlbumItem> items(pictures.size());
    std::mutex progressLock;
    int done = 0;
    RunJobs(count, std::max(1, work.Jobs), [&](int i) {
        const bool makesThumb = thumbOwner.at(thumbPaths[i]) == i;
        if (makesThumb)
            DeleteFile(thumbPaths[i]);
        if (makesThumb || includeInfo) {
            // One load serves the thumbnail and both summaries; a picture that
            // cannot be loaded has neither.
            TBitmap picture;
            TIOParams params;
            bool loaded = true;
            try {
                // A load failure is swallowed: the item still appears, with empty EXIF texts and
                // without its thumbnail.
                LoadPicture(pictures[i], picture, params);
            } catch (const std::exception&) {
                loaded = false;
            }
            if (loaded && makesThumb) {
                try {
                    WriteThumbnail(picture, params, thumbPaths[i], ThumbWidth, ThumbHeight);
                } catch (const std::exception&) {
                }
            }
            if (loaded && includeInfo) {
                items[i].ShortExif = ItemExif(ExifShortSummary(params), BreakLines);
                items[i].LongExif = ItemExif(ExifLongSummary(params), BreakLines);
            }
        }
        if (work.ItemDone) {
            const std::lock_guard lock(progressLock);
            // Each job writes only items[i], so items needs no lock; the counter and ItemDone are
            // serialized, and ItemDone receives 1, 2, and so on up to count, in that order.
            work.ItemDone(++done);
        }
    });

    const fs::path base = albumFolder / "";
    std::string page = ReplaceAll(HeaderText, TitlePlaceholder, title);
    for (int i = 0; i < count; ++i) {
        std::string item = ReplaceAll(ThumbText, CounterPlaceholder, std::to_string(i));
        item = ReplaceAll(item, ShortExifPlaceholder, items[i].ShortExif);
        item = ReplaceAll(item, LongExifPlaceholder, items[i].LongExif);
        item = ReplaceAll(item, ThumbPlaceholder, RelativeLink(base, thumbPaths[i]));
        item = ReplaceAll(item, ImagePlaceholder, RelativeLink(base, pictures[i]));
        page += item;
        // A row break follows every ThumbsPerRow-th item but never the last one: with 3 per row
        // and 7 pictures, breaks come after items 2 and 5; with 6 pictures, only after item 2.
        if ((i + 1) % ThumbsPerRow == 0 && i != count - 1)
            page += RowBreakText;
    }
    page += ReplaceAll(FooterText, TitlePlaceholder, title);

    // The page is written atomically, and only after that are the style's Misc files copied.
    const fs::path pagePath = albumFolder / PageFileName;
    WriteAlbumFile(pagePath, page);
    CopyStyleFiles(StyleFolder, albumFolder);
    return pagePath;
}

std::string ReadTemplateFile(const fs::path& path)
{
    const std::string file = ReadFileText(path, MaxTextFileBytes);
    std::string text;
    for (const std::string_view line : SplitLines(file)) {
        // Every line, the last included, ends with CR LF, whatever line ends the file used.
        text += line;
        text += "\r\n";
    }
    return text;
}

void WriteAlbumFile(const fs::path& path, const std::string& text)
{
    // The text gets one more CR LF after the last template's own.
    WriteFileAtomically(path, text + "\r\n");
}

TThumbSize ThumbnailSize(int width, int height, int maxWidth, int maxHeight)
{
    // Example: a 400 by 300 picture in a 100 by 100 box gives width 100 and height 300*100/400 =
    // 75; a 300 by 400 picture gives height 100 and width 75.
    TThumbSize size;
    // As real numbers: the box is relatively wider than the picture.
    if (static_cast<double>(maxWidth) / maxHeight > static_cast<double>(width) / height) {
        size.Height = maxHeight;
        size.Width = static_cast<int>(std::nearbyint(static_cast<double>(width) * maxHeight / height));
    } else {
        size.Width = maxWidth;
        size.Height = static_cast<int>(std::nearbyint(static_cast<double>(height) * maxWidth / width));
    }
    // A very long, thin picture would otherwise get a side of no pixels.
    size.Width = std::max(size.Width, 1);
    size.Height = std::max(size.Height, 1);
    return size;
}

void MakeThumbnail(const fs::path& source, const fs::path& thumb, int maxWidth, int maxHeight)
{
    TBitmap picture;
    TIOParams params;
    try {
        LoadPicture(source, picture, params);
    } catch (const std::exception&) {
        // A load failure throws a message of one space; a write failure throws the thumbnail's
        // path from WriteThumbnail.
        throw std::runtime_error(" ");
    }
    WriteThumbnail(picture, params, thumb, maxWidth, maxHeight);
}

std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value)
{
    // An empty placeholder would match at every position, so the text is returned unchanged.
    if (placeholder.empty())
        return std::string(text);
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string_view::npos;) {
        result.append(text, from, at - from);
        result.append(value);
        // The search resumes in text after the match, so a value that contains the placeholder is
        // never replaced again.
        from = at + placeholder.size();
    }
    result.append(text, from);
    return result;
}

std::string RelativeLink(const fs::path& base, const fs::path& file)
{
    // The trailing separator followed by parent_path yields the base folder itself, normalized.
    // Example: base /a/album and file /a/Thumbs/x y.jpg give "../Thumbs/x%20y.jpg".
    const fs::path from = (fs::absolute(base) / "").lexically_normal().parent_path();
    const fs::path to = fs::absolute(file).lexically_normal();
    const std::string relative = to.lexically_relative(from).generic_string();
    std::string link;
    for (const char c : relative) {
        // Unreserved URL characters and "/" pass through. Every other byte, each byte of a
        // multi-byte character included, becomes % and two upper-case hex digits, so a space
        // becomes %20.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            link += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            link += '%';
            link += hex[byte >> 4];
            link += hex[byte & 15];
        }
    }
    return link;
}

void CopyStyleFiles(const fs::path& styleFolder, const fs::path& albumFolder)
{
    const fs::path misc = styleFolder / "Misc";
    if (!IsFolder(misc))
        return;
    std::error_code ec;
    // Errors are ignored: folders denied by permission are skipped, an entry that fails to copy is
    // left out, and files already in the album are overwritten.
    fs::recursive_directory_iterator entries(misc, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && entries != fs::recursive_directory_iterator(); entries.increment(ec)) {
        std::error_code ignored;
        const fs::path target = albumFolder / entries->path().lexically_relative(misc);
        if (entries->is_directory(ignored))
            fs::create_directories(target, ignored);
        else if (entries->is_regular_file(ignored))
            fs::copy_file(entries->path(), target, fs::copy_options::overwrite_existing, ignored);
    }
}

std::string HtmlEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Both kinds of quote are escaped as well, so the text can also be used inside an attribute
    // value.
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
