#include "uParameters.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "FileUtils.h"
#include "TextUtils.h"
#include "uUtils.h"

namespace fs = std::filesystem;

namespace {

// A signed decimal integer, or hexadecimal after "0x" / "0X" when the value has
// more than two characters (its bits taken as a signed 32-bit number, so
// 0xFFFFFFFF is -1). Nothing else reads: no blanks, no trailing text.
std::optional<std::int32_t> ReadInteger(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty() || text[0] < '0' || text[0] > '9')
            return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// ---------------------------------------------------------------- the INI document

// An INI document in memory, backed by a temporary file like the settings
// classes of the original platform: sections in order, each with its entry
// lines ("key=value", or any other text). Lookups find the first section and
// the first entry of a name, without regard to case.
class TIniDocument {
public:
    explicit TIniDocument(fs::path file) : m_file(std::move(file)) {}

    // Replaces the content by the lines of text, cleaned up as an INI file is read.
    void SetText(std::string_view text)
    {
        m_sections.clear();
        TSection* current = nullptr;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view line = Trim(text.substr(start, end - start));
            if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
                ++end;
            start = end + 1;

            if (line.empty() || line[0] == ';')
                continue;
            if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
                m_sections.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
                current = &m_sections.back();
            } else if (current) {
                const std::size_t equals = line.find('=');
                if (equals == std::string_view::npos)
                    current->Lines.emplace_back(line);
                else
                    current->Lines.push_back(std::string(Trim(line.substr(0, equals))) + "="
                                             + std::string(Trim(line.substr(equals + 1))));
            }
        }
    }

    // Section header, entry lines and one empty line per section, CR LF after each.
    std::string Text() const
    {
        std::string text;
        for (const TSection& section : m_sections) {
            text += "[" + section.Name + "]\r\n";
            for (const std::string& line : section.Lines)
                text += line + "\r\n";
            text += "\r\n";
        }
        return text;
    }

    // The text after the first "=" of the entry, or null when there is none.
    const std::string* Find(std::string_view section, std::string_view key) const
    {
        for (const TSection& s : m_sections) {
            if (!SameText(s.Name, section))
                continue;
            for (const std::string& line : s.Lines) {
                const std::size_t equals = line.find('=');
                if (equals != std::string::npos && SameText(std::string_view(line).substr(0, equals), key)) {
                    m_found = line.substr(equals + 1);
                    return &m_found;
                }
            }
            return nullptr; // only the first section of a name counts
        }
        return nullptr;
    }

    void WriteString(std::string_view section, std::string_view key, std::string_view value)
    {
        TSection* target = nullptr;
        for (TSection& s : m_sections) {
            if (SameText(s.Name, section)) {
                target = &s;
                break;
            }
        }
        if (!target) {
            m_sections.push_back({std::string(section), {}});
            target = &m_sections.back();
        }
        const std::string line = std::string(key) + "=" + std::string(value);
        for (std::string& existing : target->Lines) {
            const std::size_t equals = existing.find('=');
            if (equals != std::string::npos && SameText(std::string_view(existing).substr(0, equals), key)) {
                existing = line;
                return;
            }
        }
        target->Lines.push_back(line);
    }

    // Writes the document to its file; fails like any file creation.
    //
    // The file was just made, empty and unique, so it is written without
    // O_TRUNC. On ext4 a truncating open has the close start writing the file
    // to the disk (its guard for programs that rewrite a file in place), and
    // removing the file a moment later then waits for that write and, on a
    // disk mounted with discard, for the discard: 0.22 ms instead of 0.03 ms
    // per conversion, four conversions per picture.
    void UpdateFile() const
    {
        const std::string text = Text();
        const int fd = m_file.empty() ? -1 : ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        bool written = fd >= 0;
        try {
            if (written)
                WriteFully(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        } catch (const std::system_error&) {
            written = false;
        }
        const bool closed = fd >= 0 && ::close(fd) == 0;
        if (!written || !closed)
            throw std::runtime_error("Cannot create file \"" + m_file.string() + "\". "
                                     + (m_file.empty() ? "No temporary file could be made." : "The file could not be written."));
    }

private:
    struct TSection {
        std::string Name;
        std::vector<std::string> Lines;
    };
    std::vector<TSection> m_sections;
    fs::path m_file;
    mutable std::string m_found;
};

// The temporary file behind a document lives exactly as long as the conversion.
class TTempDocument {
public:
    TTempDocument() : m_file(GetTempFile("lmz")), m_document(m_file.Path()) {}
    TTempDocument(const TTempDocument&) = delete;
    TTempDocument& operator=(const TTempDocument&) = delete;
    TIniDocument* operator->() { return &m_document; }

private:
    TScratchFile m_file;
    TIniDocument m_document;
};

// ---------------------------------------------------------------- the field table

constexpr char General[] = "General";
constexpr char SingleImage[] = "SingleImage";
constexpr char MultiImage[] = "MultiImage";

// One key of the parameter text. Read gets the entry's value, or null when the
// key is missing, and returns false when the value did not read.
struct TField {
    TParameterSelection Group;
    const char* Key;
    std::string (*Write)(const TParameters&);
    bool (*Read)(TParameters&, const std::string*);
};

std::string IntText(std::int32_t v) { return std::to_string(v); }

// Reads an integer-valued key: the Missing value when absent or unreadable.
template <class Store>
bool ReadNumber(TParameters& p, const std::string* value, std::int32_t missing, Store store)
{
    const std::optional<std::int32_t> number = value ? ReadInteger(*value) : std::nullopt;
    store(p, number.value_or(missing));
    return !value || number.has_value();
}

template <bool TParameters::*Member, bool Missing>
TField BoolField(TParameterSelection group, const char* key)
{
    return {group, key, [](const TParameters& p) { return std::string(p.*Member ? "1" : "0"); },
            [](TParameters& p, const std::string* v) {
                return ReadNumber(p, v, Missing ? 1 : 0, [](TParameters& q, std::int32_t n) { q.*Member = n != 0; });
            }};
}

template <std::int32_t TParameters::*Member, std::int32_t Missing>
TField IntField(TParameterSelection group, const char* key)
{
    return {group, key, [](const TParameters& p) { return IntText(p.*Member); },
            [](TParameters& p, const std::string* v) {
                return ReadNumber(p, v, Missing, [](TParameters& q, std::int32_t n) { q.*Member = n; });
            }};
}

// Unsigned 8-bit fields keep the low 8 bits of the integer read.
template <std::uint8_t TParameters::*Member, std::int32_t Missing>
TField ByteField(TParameterSelection group, const char* key)
{
    return {group, key, [](const TParameters& p) { return IntText(p.*Member); },
            [](TParameters& p, const std::string* v) {
                return ReadNumber(p, v, Missing,
                                  [](TParameters& q, std::int32_t n) { q.*Member = static_cast<std::uint8_t>(n & 0xFF); });
            }};
}

template <std::string TParameters::*Member>
TField StringField(TParameterSelection group, const char* key, const char* missing)
{
    // The missing text is fixed per field; keep it in a static the lambda can see.
    static const char* s_missing = missing;
    return {group, key, [](const TParameters& p) { return p.*Member; },
            [](TParameters& p, const std::string* v) {
                p.*Member = v ? *v : std::string(s_missing);
                return true;
            }};
}

const std::vector<TField>& Fields()
{
    static const std::vector<TField> fields = {
        BoolField<&TParameters::UseResizeWidth, true>(psSingleImage, "UseResizeWidth"),
        IntField<&TParameters::ResizeWidth, 800>(psSingleImage, "ResizeWidth"),
        BoolField<&TParameters::UseResizeHeight, true>(psSingleImage, "UseResizeHeight"),
        IntField<&TParameters::ResizeHeight, 600>(psSingleImage, "ResizeHeight"),
        BoolField<&TParameters::UseAutoRotate, true>(psSingleImage, "UseAutoRotate"),
        BoolField<&TParameters::UseLevelAdjustment, true>(psSingleImage, "UseLevelAdjustment"),
        IntField<&TParameters::AdjustmentLevel, 3>(psSingleImage, "AdjustmentLevel"),
        BoolField<&TParameters::UseColorCorrection, true>(psSingleImage, "UseColorCorrection"),
        BoolField<&TParameters::ApplyVignette, true>(psSingleImage, "ApplyVignette"),
        IntField<&TParameters::VignetteLevel, 3>(psSingleImage, "VignetteLevel"),
        BoolField<&TParameters::BoostSaturation, true>(psSingleImage, "BoostSaturation"),
        IntField<&TParameters::SaturationLevel, 3>(psSingleImage, "SaturationLevel"),
        BoolField<&TParameters::ApplySharpen, true>(psSingleImage, "ApplySharpen"),
        IntField<&TParameters::SharpenLevel, 3>(psSingleImage, "SharpenLevel"),
        BoolField<&TParameters::RemoveNoise, true>(psSingleImage, "RemoveNoise"),
        IntField<&TParameters::NoiseLevel, 3>(psSingleImage, "NoiseLevel"),
        BoolField<&TParameters::RevealShadows, true>(psSingleImage, "RevealShadows"),
        IntField<&TParameters::ShadowsLevel, 3>(psSingleImage, "ShadowsLevel"),
        BoolField<&TParameters::AddCaption, false>(psSingleImage, "AddCaption"),
        StringField<&TParameters::Caption>(psSingleImage, "Caption", ""),
        // The caption font: face, size, colour and style, in this order.
        {psSingleImage, "CaptionFont.Name", [](const TParameters& p) { return p.CaptionFont.Name; },
         [](TParameters& p, const std::string* v) {
             p.CaptionFont.Name = v ? *v : std::string("Arial");
             return true;
         }},
        {psSingleImage, "CaptionFont.Size", [](const TParameters& p) { return IntText(p.CaptionFont.Size); },
         [](TParameters& p, const std::string* v) {
             return ReadNumber(p, v, 8, [](TParameters& q, std::int32_t n) { q.CaptionFont.Size = n; });
         }},
        {psSingleImage, "CaptionFont.Color", [](const TParameters& p) { return IntText(p.CaptionFont.Color); },
         [](TParameters& p, const std::string* v) {
             return ReadNumber(p, v, clSilver, [](TParameters& q, std::int32_t n) { q.CaptionFont.Color = n; });
         }},
        {psSingleImage, "CaptionFont.Style", [](const TParameters& p) { return FontStyleToText(p.CaptionFont.Style); },
         [](TParameters& p, const std::string* v) {
             p.CaptionFont.Style = v ? TextToFontStyle(*v) : TFontStyles{};
             return true;
         }},
        // A text without a placement reads as 7, outside 0..5: no caption is drawn.
        ByteField<&TParameters::CaptionPlacement, 7>(psSingleImage, "CaptionPlacement"),
        BoolField<&TParameters::AddFrame, true>(psSingleImage, "AddFrame"),
        BoolField<&TParameters::PlaceCaptionOnFrame, true>(psSingleImage, "PlaceCaptionOnFrame"),
        IntField<&TParameters::FrameWidth, 20>(psSingleImage, "FrameWidth"),
        IntField<&TParameters::FrameHeight, 20>(psSingleImage, "FrameHeight"),
        IntField<&TParameters::FrameFillColor, clWhite>(psSingleImage, "FrameFillColor"),
        IntField<&TParameters::OuterBorderWidth, 1>(psSingleImage, "OuterBorderWidth"),
        IntField<&TParameters::OuterBorderColor, clBlack>(psSingleImage, "OuterBorderColor"),
        IntField<&TParameters::InnerBorderWidth, 1>(psSingleImage, "InnerBorderWidth"),
        IntField<&TParameters::InnerBorderColor, clBlack>(psSingleImage, "InnerBorderColor"),

        StringField<&TParameters::SelectPicturesRootDir>(psMultiImage, "SelectPicturesRootDir", "."),
        BoolField<&TParameters::CreateAlbum, false>(psMultiImage, "CreateAlbum"),
        StringField<&TParameters::AlbumTitle>(psMultiImage, "AlbumTitle", ""),
        IntField<&TParameters::AlbumStyle, 0>(psMultiImage, "AlbumStyle"),
        IntField<&TParameters::AlbumSort, 0>(psMultiImage, "AlbumSort"),
        BoolField<&TParameters::IncludePictureInfo, false>(psMultiImage, "IncludePictureInfo"),
        BoolField<&TParameters::OpenAlbum, false>(psMultiImage, "OpenAlbum"),
        ByteField<&TParameters::Destination, 0>(psMultiImage, "Destination"),
        StringField<&TParameters::DestinationPath>(psMultiImage, "DestinationPath", ""),
        BoolField<&TParameters::OverwriteFiles, false>(psMultiImage, "OverwriteFiles"),
        ByteField<&TParameters::ImageFormat, 0>(psMultiImage, "ImageFormat"),
        IntField<&TParameters::JPEGQuality, 85>(psMultiImage, "JPEGQuality"),
    };
    return fields;
}

const char* SectionOf(TParameterSelection group)
{
    return group == psSingleImage ? SingleImage : MultiImage;
}

bool Selected(TParameterSelection group, TParameterSelection selection)
{
    return selection == psBoth || selection == group;
}

} // namespace

WideString TParameters::ToText(TParameterSelection selection) const
{
    TTempDocument document;
    if (selection == psBoth || selection == psSingleImage)
        document->WriteString(General, "Version", ParametersIdentification);
    for (const TField& field : Fields())
        if (Selected(field.Group, selection))
            document->WriteString(SectionOf(field.Group), field.Key, field.Write(*this));
    document->UpdateFile();
    return Utf8ToWide(document->Text());
}

void TParameters::FromText(const WideString& text, TParameterSelection selection)
{
    TTempDocument document;
    document->SetText(WideToUtf8(text));
    document->UpdateFile();
    for (const TField& field : Fields())
        if (Selected(field.Group, selection))
            field.Read(*this, document->Find(SectionOf(field.Group), field.Key));
}

void TParameters::SaveToFile(const fs::path& fileName, TParameterSelection selection) const
{
    WriteFileAtomically(fileName, WideToUtf8(ToText(selection)));
}

void TParameters::LoadFromFile(const fs::path& fileName, TParameterSelection selection)
{
    // Line by line, each line preceded by CR LF, so the rebuilt text starts
    // with an empty line; a lone LF ends a line as well as CR LF does.
    const std::string content = ReadFileText(fileName, MaxTextFileBytes);
    std::string text;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        text += "\r\n";
        text += line;
        start = end + 1;
    }
    FromText(Utf8ToWide(text), selection);
}

bool TParameters::SetValueText(std::string_view section, std::string_view key, std::string_view value, bool* invalid)
{
    for (const TField& field : Fields()) {
        if ((section.empty() || SameText(section, SectionOf(field.Group))) && SameText(key, field.Key)) {
            const std::string trimmed(Trim(value));
            const bool read = field.Read(*this, &trimmed);
            if (invalid)
                *invalid = !read;
            return true;
        }
    }
    return false;
}

bool AutoRotateOf(const WideString& text)
{
    TParameters parameters;
    parameters.FromText(text, psBoth);
    return parameters.UseAutoRotate;
}

TFrameExtent FrameExtentOf(const WideString& text)
{
    TParameters parameters;
    parameters.FromText(text, psBoth);
    if (!parameters.AddFrame)
        return {};
    return {2 * (parameters.OuterBorderWidth + parameters.FrameWidth + parameters.InnerBorderWidth),
            2 * (parameters.OuterBorderWidth + parameters.FrameHeight + parameters.InnerBorderWidth)};
}
