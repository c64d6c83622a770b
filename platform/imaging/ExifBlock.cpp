#include "ExifBlock.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace {

using TBytes = std::vector<std::uint8_t>;
using TByteSpan = std::span<const std::uint8_t>;

constexpr std::uint16_t tagCompression = 0x0103;
constexpr std::uint16_t tagOrientation = 0x0112;
constexpr std::uint16_t tagXResolution = 0x011A;
constexpr std::uint16_t tagYResolution = 0x011B;
constexpr std::uint16_t tagResolutionUnit = 0x0128;
constexpr std::uint16_t tagSoftware = 0x0131;
constexpr std::uint16_t tagThumbnailOffset = 0x0201;
constexpr std::uint16_t tagThumbnailLength = 0x0202;
constexpr std::uint16_t tagExifIfd = 0x8769;
constexpr std::uint16_t tagGpsIfd = 0x8825;
constexpr std::uint16_t tagInteroperabilityIfd = 0xA005;
constexpr std::uint16_t tagPixelXDimension = 0xA002;
constexpr std::uint16_t tagPixelYDimension = 0xA003;

// Zero bytes between the original block and the new directories.
constexpr std::size_t danglingGap = 64;

constexpr std::uint16_t typeAscii = 2;
constexpr std::uint16_t typeShort = 3;
constexpr std::uint16_t typeLong = 4;
constexpr std::uint16_t typeRational = 5;
constexpr std::uint16_t typeIfd = 13;

// Bytes per value of a TIFF type; 0 for a type this reader does not know.
std::uint64_t TypeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

[[noreturn]] void Damaged(const char* what)
{
    throw std::runtime_error(std::string("the EXIF block cannot be followed: ") + what + ".");
}

// The numbers of a TIFF structure, in its byte order, each read checked
// against the end of the block.
class TTiffView {
public:
    explicit TTiffView(TByteSpan block) : m_block(block)
    {
        if (block.size() < 8 || !((block[0] == 'I' && block[1] == 'I') || (block[0] == 'M' && block[1] == 'M')))
            Damaged("no TIFF header");
        m_little = block[0] == 'I';
        if (U16(2) != 42)
            Damaged("no TIFF header");
    }

    bool Little() const { return m_little; }
    std::size_t Size() const { return m_block.size(); }
    bool Holds(std::uint64_t at, std::uint64_t size) const
    {
        return at <= m_block.size() && size <= m_block.size() - at;
    }
    TByteSpan Bytes(std::uint64_t at, std::uint64_t size) const
    {
        if (!Holds(at, size))
            Damaged("an offset points outside the block");
        return m_block.subspan(std::size_t(at), std::size_t(size));
    }
    std::uint16_t U16(std::uint64_t at) const
    {
        const TByteSpan b = Bytes(at, 2);
        return std::uint16_t(m_little ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
    }
    std::uint32_t U32(std::uint64_t at) const
    {
        const TByteSpan b = Bytes(at, 4);
        return m_little ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
                              | std::uint32_t(b[3]) << 24
                        : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8
                              | std::uint32_t(b[3]);
    }

private:
    TByteSpan m_block;
    bool m_little = true;
};

void Append16(TBytes& out, std::uint16_t v, bool little)
{
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    out.push_back(little ? b[0] : b[1]);
    out.push_back(little ? b[1] : b[0]);
}

void Append32(TBytes& out, std::uint32_t v, bool little)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (little ? 8 * i : 24 - 8 * i)));
}

// One directory entry. A kept entry writes its value field as stored, so an
// offset in it still finds its value in the unmoved original bytes.
struct TEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> field{}; // the value, or its offset, as stored
    TBytes value;                        // a new value in the block's byte order; empty: field as stored
};

struct TIfd {
    std::vector<TEntry> entries;
    std::uint32_t next = 0;
};

TIfd ReadIfd(const TTiffView& view, std::uint32_t offset)
{
    const std::uint16_t count = view.U16(offset);
    if (!view.Holds(offset + 2ull, 12ull * count))
        Damaged("a directory runs past the end of the block");
    TIfd ifd;
    ifd.entries.reserve(count);
    for (std::uint64_t at = offset + 2ull; at < offset + 2ull + 12ull * count; at += 12) {
        TEntry entry;
        entry.tag = view.U16(at);
        entry.type = view.U16(at + 2);
        entry.count = view.U32(at + 4);
        const TByteSpan field = view.Bytes(at + 8, 4);
        std::copy(field.begin(), field.end(), entry.field.begin());
        ifd.entries.push_back(std::move(entry));
    }
    // Some writers end the block right after the last directory's entries.
    const std::uint64_t nextAt = offset + 2ull + 12ull * count;
    ifd.next = view.Holds(nextAt, 4) ? view.U32(nextAt) : 0;
    return ifd;
}

const TEntry* FindEntry(const TIfd& ifd, std::uint16_t tag)
{
    const auto it = std::find_if(ifd.entries.begin(), ifd.entries.end(), [tag](const TEntry& e) { return e.tag == tag; });
    return it == ifd.entries.end() ? nullptr : &*it;
}

// The value of entry as stored (inline or at its offset); nothing when its
// type is unknown or the value lies outside the block.
std::optional<TByteSpan> ValueOf(const TTiffView& view, const TEntry& entry)
{
    const std::uint64_t size = TypeSize(entry.type) * entry.count;
    if (size == 0)
        return std::nullopt;
    if (size <= 4)
        return TByteSpan(entry.field.data(), std::size_t(size));
    std::uint32_t offset = 0;
    for (int i = 0; i < 4; ++i)
        offset |= std::uint32_t(entry.field[std::size_t(i)]) << (view.Little() ? 8 * i : 24 - 8 * i);
    if (!view.Holds(offset, size))
        return std::nullopt;
    return view.Bytes(offset, size);
}

// The single SHORT, LONG or IFD number of entry.
std::optional<std::uint32_t> NumberOf(const TTiffView& view, const TEntry* entry)
{
    if (!entry || entry->count != 1)
        return std::nullopt;
    const std::optional<TByteSpan> value = ValueOf(view, *entry);
    if (!value)
        return std::nullopt;
    const TByteSpan b = *value;
    if (entry->type == typeShort)
        return std::uint32_t(view.Little() ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
    if (entry->type == typeLong || entry->type == typeIfd)
        return view.Little() ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
                                   | std::uint32_t(b[3]) << 24
                             : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8
                                   | std::uint32_t(b[3]);
    return std::nullopt;
}

TEntry NewEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, TBytes value)
{
    TEntry entry;
    entry.tag = tag;
    entry.type = type;
    entry.count = count;
    entry.value = std::move(value);
    return entry;
}

TEntry ShortEntry(std::uint16_t tag, std::uint16_t v, bool little)
{
    TBytes value;
    Append16(value, v, little);
    return NewEntry(tag, typeShort, 1, std::move(value));
}

TEntry LongEntry(std::uint16_t tag, std::uint32_t v, bool little)
{
    TBytes value;
    Append32(value, v, little);
    return NewEntry(tag, typeLong, 1, std::move(value));
}

// Replaces the entry of the same tag, or adds it.
void Put(std::vector<TEntry>& entries, TEntry entry)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const TEntry& e) { return e.tag == entry.tag; });
    if (it != entries.end())
        *it = std::move(entry);
    else
        entries.push_back(std::move(entry));
}

// A pixel dimension as the SHORT it was stored as when it still fits, else LONG.
TEntry DimensionEntry(const TIfd& ifd, std::uint16_t tag, int pixels, bool little)
{
    const TEntry* old = FindEntry(ifd, tag);
    if (old && old->type == typeShort && pixels <= 0xFFFF)
        return ShortEntry(tag, std::uint16_t(pixels), little);
    return LongEntry(tag, std::uint32_t(pixels), little);
}

// Appends directories after the original bytes, each on a word boundary (as
// the TIFF rules ask of every offset).
class TTiffAppender {
public:
    TTiffAppender(TBytes bytes, bool little) : m_out(std::move(bytes)), m_little(little) {}

    std::uint32_t Align()
    {
        if (m_out.size() % 2)
            m_out.push_back(0);
        if (m_out.size() > 0xFFFFFFFFu)
            Damaged("the block grows too large");
        return std::uint32_t(m_out.size());
    }

    std::uint32_t Data(TByteSpan bytes)
    {
        const std::uint32_t at = Align();
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        return at;
    }

    // Writes a directory with its entries in ascending tag order, and the
    // new values that do not fit an entry after it. Returns its offset.
    std::uint32_t Directory(std::vector<TEntry> entries, std::uint32_t next)
    {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
        const std::uint32_t at = Align();
        Append16(m_out, std::uint16_t(entries.size()), m_little);
        std::vector<std::pair<std::size_t, const TBytes*>> pending;
        for (const TEntry& entry : entries) {
            Append16(m_out, entry.tag, m_little);
            Append16(m_out, entry.type, m_little);
            Append32(m_out, entry.count, m_little);
            if (entry.value.empty()) {
                m_out.insert(m_out.end(), entry.field.begin(), entry.field.end());
            } else if (entry.value.size() <= 4) {
                m_out.insert(m_out.end(), entry.value.begin(), entry.value.end());
                m_out.resize(m_out.size() + 4 - entry.value.size(), 0);
            } else {
                pending.emplace_back(m_out.size(), &entry.value);
                Append32(m_out, 0, m_little);
            }
        }
        Append32(m_out, next, m_little);
        for (const auto& [field, value] : pending)
            SetOffset(field, Data(*value));
        return at;
    }

    void SetOffset(std::size_t field, std::uint32_t offset)
    {
        TBytes number;
        Append32(number, offset, m_little);
        std::copy(number.begin(), number.end(), m_out.begin() + std::ptrdiff_t(field));
    }

    TBytes Take() { return std::move(m_out); }

private:
    TBytes m_out;
    bool m_little;
};

// The end of the farthest value of ifd's entries and of the directories they
// point to (GPS, interoperability), which stay where they are.
std::uint64_t FarthestValue(const TTiffView& view, const TIfd& ifd, int depth = 0)
{
    std::uint64_t farthest = 0;
    for (const TEntry& entry : ifd.entries) {
        const std::uint64_t size = TypeSize(entry.type) * entry.count;
        std::uint64_t offset = 0;
        for (int i = 0; i < 4; ++i)
            offset |= std::uint64_t(entry.field[std::size_t(i)]) << (view.Little() ? 8 * i : 24 - 8 * i);
        if (size > 4 || size == 0)
            farthest = std::max(farthest, offset + size);
        const bool pointsToDirectory = entry.tag == tagGpsIfd || entry.tag == tagInteroperabilityIfd;
        if (pointsToDirectory && depth == 0) {
            farthest = std::max(farthest, offset + 2);
            try {
                farthest = std::max(farthest, FarthestValue(view, ReadIfd(view, std::uint32_t(offset)), 1));
            } catch (const std::runtime_error&) {
                // Not followed: a reader cannot follow it either.
            }
        }
    }
    return farthest;
}

struct TThumbnailDirectory {
    TIfd ifd;
    std::uint32_t start = 0; // of the JPEG thumbnail's bytes
    std::uint32_t length = 0;
};

std::optional<TThumbnailDirectory> ReadThumbnailDirectory(const TTiffView& view, std::uint32_t offset)
{
    if (offset == 0)
        return std::nullopt;
    TThumbnailDirectory thumb;
    try {
        thumb.ifd = ReadIfd(view, offset);
    } catch (const std::runtime_error&) {
        return std::nullopt; // a broken IFD1 is replaced all the same
    }
    const std::optional<std::uint32_t> start = NumberOf(view, FindEntry(thumb.ifd, tagThumbnailOffset));
    const std::optional<std::uint32_t> length = NumberOf(view, FindEntry(thumb.ifd, tagThumbnailLength));
    if (start && length && *length > 0 && view.Holds(*start, *length)) {
        thumb.start = *start;
        thumb.length = *length;
    }
    return thumb;
}

// IFD1 of the new thumbnail, with the resolution the old one stated (the
// EXIF rules ask for it) or 72 dots per inch.
std::vector<TEntry> ThumbnailEntries(const TTiffView& view, const std::optional<TThumbnailDirectory>& old)
{
    const bool little = view.Little();
    std::vector<TEntry> entries;
    entries.push_back(ShortEntry(tagCompression, 6, little));
    for (const std::uint16_t tag : {tagXResolution, tagYResolution}) {
        const TEntry* entry = old ? FindEntry(old->ifd, tag) : nullptr;
        const std::optional<TByteSpan> value =
            entry && entry->type == typeRational && entry->count == 1 ? ValueOf(view, *entry) : std::nullopt;
        TBytes rational;
        if (value) {
            rational.assign(value->begin(), value->end());
        } else {
            Append32(rational, 72, little);
            Append32(rational, 1, little);
        }
        entries.push_back(NewEntry(tag, typeRational, 1, std::move(rational)));
    }
    const std::optional<std::uint32_t> unit = old ? NumberOf(view, FindEntry(old->ifd, tagResolutionUnit)) : std::nullopt;
    entries.push_back(ShortEntry(tagResolutionUnit, std::uint16_t(unit && *unit >= 1 && *unit <= 3 ? *unit : 2), little));
    return entries;
}

} // namespace

bool IsPictureStructureTag(std::uint16_t tag)
{
    static constexpr std::uint16_t structure[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A, 0x0111,
        0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125, 0x013D, 0x0140,
        0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x014C, 0x014D, 0x014E, 0x0150, 0x0152, 0x0153, 0x0154,
        0x0155, 0x0156, 0x015B, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209,
        0x0211, 0x0212, 0x02BC, 0x83BB, 0x8649, 0x8773, 0x828D, 0x828E};
    // DNG tags (DNGVersion, ColorMatrix1 ...) would make a reader take the
    // saved file for a raw one.
    if (tag >= 0xC612 && tag <= 0xCFFF)
        return true;
    return std::find(std::begin(structure), std::end(structure), tag) != std::end(structure);
}

bool ExifBlockHasThumbnail(TByteSpan block)
{
    try {
        const TTiffView view(block);
        const TIfd ifd0 = ReadIfd(view, view.U32(4));
        const std::optional<TThumbnailDirectory> thumb = ReadThumbnailDirectory(view, ifd0.next);
        return thumb && thumb->length > 0;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::vector<std::uint8_t> EditExifBlock(TByteSpan block, const TExifBlockEdits& edits)
{
    const TTiffView view(block);
    const bool little = view.Little();
    TIfd ifd0 = ReadIfd(view, view.U32(4));
    // An EXIF directory that cannot be followed is not edited; its entry
    // stays as it was, as unreadable as before.
    const TEntry* exifPointer = FindEntry(ifd0, tagExifIfd);
    const std::uint16_t exifPointerType = exifPointer ? exifPointer->type : typeLong;
    std::optional<TIfd> exifIfd;
    if (const std::optional<std::uint32_t> exifOffset = NumberOf(view, exifPointer)) {
        try {
            exifIfd = ReadIfd(view, *exifOffset);
        } catch (const std::runtime_error&) {
        }
    }
    const std::optional<TThumbnailDirectory> oldThumb = ReadThumbnailDirectory(view, ifd0.next);

    // The old thumbnail's bytes go when they end the block (where cameras put
    // them) and no value that stays lies after their start; otherwise they
    // stay, unreferenced.
    std::size_t keep = block.size();
    if (oldThumb && oldThumb->length > 0 && std::uint64_t(oldThumb->start) + oldThumb->length + 1 >= block.size()
        && FarthestValue(view, ifd0) <= oldThumb->start
        && (!exifIfd || FarthestValue(view, *exifIfd) <= oldThumb->start))
        keep = std::max<std::size_t>(8, oldThumb->start);
    TBytes kept(block.begin(), block.begin() + std::ptrdiff_t(keep));
    // Some maker notes point a little past the end of their block (a Nikon
    // D1X's scan directory does): zeros there read as an empty directory,
    // where the new directories would read as a damaged one.
    kept.resize(kept.size() + danglingGap, 0);
    TTiffAppender out(std::move(kept), little);

    std::uint32_t newExifOffset = 0;
    if (exifIfd) {
        std::vector<TEntry> entries = exifIfd->entries;
        if (edits.Width > 0 && edits.Height > 0) {
            Put(entries, DimensionEntry(*exifIfd, tagPixelXDimension, edits.Width, little));
            Put(entries, DimensionEntry(*exifIfd, tagPixelYDimension, edits.Height, little));
        }
        newExifOffset = out.Directory(std::move(entries), exifIfd->next);
    }

    std::uint32_t thumbOffset = 0;
    if (!edits.Thumbnail.empty()) {
        std::vector<TEntry> entries = ThumbnailEntries(view, oldThumb);
        const std::uint32_t data = out.Data(edits.Thumbnail);
        entries.push_back(LongEntry(tagThumbnailOffset, data, little));
        entries.push_back(LongEntry(tagThumbnailLength, std::uint32_t(edits.Thumbnail.size()), little));
        thumbOffset = out.Directory(std::move(entries), 0);
    }

    std::vector<TEntry> entries;
    for (TEntry& entry : ifd0.entries)
        if (!IsPictureStructureTag(entry.tag))
            entries.push_back(std::move(entry));
    if (edits.Orientation >= 1 && edits.Orientation <= 8)
        Put(entries, ShortEntry(tagOrientation, std::uint16_t(edits.Orientation), little));
    if (!edits.Software.empty()) {
        TBytes text(edits.Software.begin(), edits.Software.end());
        text.push_back(0);
        const auto count = std::uint32_t(text.size());
        Put(entries, NewEntry(tagSoftware, typeAscii, count, std::move(text)));
    }
    if (exifIfd) {
        TEntry pointer = LongEntry(tagExifIfd, newExifOffset, little);
        pointer.type = exifPointerType;
        Put(entries, std::move(pointer));
    }
    const std::uint32_t ifd0Offset = out.Directory(std::move(entries), thumbOffset);
    out.SetOffset(4, ifd0Offset);
    return out.Take();
}
