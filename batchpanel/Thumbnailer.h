#pragma once
// The photo album of a batch: an HTML page in the destination folder with a
// thumbnail of every enhanced picture, each linked to its picture and able to
// show its camera data. The look comes from an album style, a folder of
// template files in the Templates folder of the program folder:
//
//   settings.ini   eight plain lines: page file name, (unused), largest
//                  thumbnail width, largest thumbnail height, items per row,
//                  preview picture, (unused), break lines
//   header.tp      start of the page, may hold <!--[TITLE]-->
//   thumb.tp       one item: <!--[COUNTER]-->, <!--[SHORTEXIF]-->,
//                  <!--[LONGEXIF]-->, <!--[THUMB]-->, <!--[IMAGE]-->
//   rowbreak.tp    between rows of items
//   footer.tp      end of the page, may hold <!--[TITLE]-->
//   Misc/          copied into every album folder of the style
//
// The album adds to its folder the page, "Thumbs" with one JPEG per picture,
// and the content of Misc. No Qt: the batch panel and lumetta-cli share it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TBitmap.h"

// ProgramFolder()/Templates, where the installed styles are.
std::filesystem::path DefaultTemplatesFolder();

// The names of the styles, each followed by CR LF: every folder and ordinary
// file of the Templates folder that is not hidden (a dot name), sorted by name
// without regard to the case of ASCII letters, so that a style stored as its
// index in the list keeps meaning the same style. Throws std::runtime_error
// with the folder's path + "." when the folder cannot be listed.
std::string ListAlbumStyles(const std::filesystem::path& templatesFolder = DefaultTemplatesFolder());

// How GenerateAlbum runs: the number of pictures worked on at once (each job
// holds one picture in memory), and what is called after each item is done,
// with the number done so far (from a worker thread, one call at a time).
struct TAlbumWork {
    int Jobs = 1;
    std::function<void(int itemsDone)> ItemDone;
};

// One album style, read whole when constructed.
class TPageTemplate {
public:
    // Reads the style of that name from the Templates folder; an empty name, or
    // a name that is no folder there (or is no plain folder name: "..", a "/"
    // inside), reads "Default". Throws std::runtime_error: the Templates
    // folder's path + "/" when it is no folder; an empty message when
    // settings.ini is missing or malformed; " " when the preview picture
    // cannot be loaded; the I/O error of a missing ".tp" file.
    explicit TPageTemplate(const std::string& styleName,
                           const std::filesystem::path& templatesFolder = DefaultTemplatesFolder());

    // Writes the album into albumFolder: the thumbnails into its "Thumbs",
    // the page as PageFileName, then the style's Misc files. pictures are the
    // written pictures in album order; title goes into header and footer as it
    // is (no HTML escaping); with includeInfo each item shows the picture's
    // camera data. Returns the page's path. Throws std::runtime_error, leaving
    // what was written: an empty message for no pictures, albumFolder as given
    // when it is no folder, the path of "Thumbs" when it cannot be made, the
    // write error of the page, and "ThumbsPerRow below 1" after the first
    // thumbnail when the style has no usable row length. A thumbnail that
    // cannot be made is left out; its item is written all the same.
    std::filesystem::path GenerateAlbum(const std::filesystem::path& albumFolder,
                                        const std::vector<std::string>& pictures,
                                        const std::string& title,
                                        bool includeInfo,
                                        const TAlbumWork& work = {}) const;

    std::string StyleName;
    std::filesystem::path StyleFolder;
    // settings.ini
    std::string PageFileName;
    int ThumbWidth = 0;
    int ThumbHeight = 0;
    int ThumbsPerRow = 0;
    TBitmap PreviewPicture;
    bool BreakLines = false;
    // the template files, each line ending with CR LF
    std::string HeaderText;
    std::string ThumbText;
    std::string RowBreakText;
    std::string FooterText;

private:
    // Reads StyleFolder's settings.ini into the fields and loads the preview
    // picture.
    void ReadStyleSettings();
};

// The eight lines of a settings.ini (CR LF or LF line ends) as the template's
// fields, without loading the preview picture. Lines 2 and 7 must exist and
// are not used. A number may have blanks before it and ends at a blank, a tab
// or the line end; the rest of its line is ignored. The last line is "True"
// or "False" in any case, or a number (not zero is true). Throws
// std::runtime_error with an empty message when a line is missing or a value
// cannot be read (letters joined to a number).
struct TStyleSettings {
    std::string PageFileName;
    int ThumbWidth = 0;
    int ThumbHeight = 0;
    int ThumbsPerRow = 0;
    std::string PreviewPicture;
    bool BreakLines = false;
};
TStyleSettings ParseStyleSettings(std::string_view text);

// Every line of the file followed by CR LF (LF or CR LF line ends; a last line
// without one gets it too); empty for an empty file. Throws the I/O error
// ("Cannot open file ...") when the file cannot be read.
std::string ReadTemplateFile(const std::filesystem::path& path);

// Writes text and one CR LF as the file at path, replacing it only once the
// new file is complete. Throws std::runtime_error when it cannot be written.
void WriteAlbumFile(const std::filesystem::path& path, const std::string& text);

// The size of the thumbnail of a width x height picture in a box of maxWidth x
// maxHeight: when the box is relatively wider than the picture, the height
// fills it, else the width; the other side keeps the aspect ratio, rounded
// half to even. Smaller pictures are enlarged. A side that would round to 0
// is 1.
struct TThumbSize {
    int Width = 0;
    int Height = 0;
};
TThumbSize ThumbnailSize(int width, int height, int maxWidth, int maxHeight);

// Loads source, resamples it with the engine's Lanczos3 resampler to its
// ThumbnailSize and writes it as a JPEG to thumb with the loaded picture's
// parameters (its camera data; quality 85). Throws std::runtime_error: " "
// when source cannot be loaded; thumb's path when the box has a side below 1
// or the thumbnail cannot be made or written.
void MakeThumbnail(const std::filesystem::path& source, const std::filesystem::path& thumb, int maxWidth,
                   int maxHeight);

// text with every occurrence of placeholder replaced by value, in one pass:
// what a value brings in is never searched again. An empty placeholder
// changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value);

// The link from the folder base to file, always relative: the folders they
// share left out, "../" for each further folder of base. Both are made
// absolute first; a trailing "/" on base changes nothing. Every byte but
// letters, digits, "-", ".", "_", "~" and the "/" between names is
// percent-encoded, so "#", "%", "?", a blank, a quote or a backslash in a
// name stays part of the name.
std::string RelativeLink(const std::filesystem::path& base, const std::filesystem::path& file);

// Copies everything in styleFolder/Misc (with subfolders) into albumFolder,
// replacing files of the same name; whatever cannot be copied is left out.
void CopyStyleFiles(const std::filesystem::path& styleFolder, const std::filesystem::path& albumFolder);

// text with "&", "<", ">", '"' and "'" written as character references.
std::string HtmlEscape(std::string_view text);
