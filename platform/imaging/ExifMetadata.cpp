// Camera data (EXIF, XMP, IPTC) and the ICC profile, read and written with
// exiv2 0.27.

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

#include "ExifBlock.h"
#include "PictureCodecs.h"

namespace {

// The XMP toolkit keeps its namespace registry and the buffers its results
// pass through in globals without a lock of its own. With the two jobs of a
// batch reading and writing XMP at once, a parse or a write now and then came
// back empty, and the picture was saved without its XMP. Whatever may parse or
// write XMP holds this lock. exiv2 takes it too, through XmpLockUnlock, when
// it registers a namespace in the middle of a parse on the same thread; hence
// recursive.
std::recursive_mutex g_xmpLock;
using TXmpGuard = std::lock_guard<std::recursive_mutex>;

void XmpLockUnlock(void* data, bool lock)
{
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// ---- reading --------------------------------------------------------------

bool IsValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (follow > 3 || text.size() - i <= follow)
            return false;
        for (std::size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

// EXIF texts are meant to be ASCII; cameras and editors also wrote Latin-1.
std::string Latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const Exiv2::Exifdatum* Find(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() || it->count() == 0 ? nullptr : &*it;
}

// The text up to the first NUL, valid UTF-8 in any case. As exiftool shows
// them, the camera's name and the copyright also lose trailing spaces (some
// cameras pad them to a fixed length); other texts keep them.
std::string TextOf(const Exiv2::ExifData& exif, const char* key, bool trimSpaces = false)
{
    const Exiv2::Exifdatum* datum = Find(exif, key);
    if (!datum)
        return {};
    const Exiv2::Value& value = datum->value();
    std::string text;
    switch (value.typeId()) {
    case Exiv2::asciiString:
    case Exiv2::undefined:
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
        text.resize(std::size_t(value.size()));
        if (!text.empty())
            value.copy(reinterpret_cast<Exiv2::byte*>(&text[0]), Exiv2::littleEndian);
        break;
    default: text = value.toString(); break;
    }
    text.resize(std::min(text.size(), text.find('\0')));
    while (trimSpaces && !text.empty() && text.back() == ' ')
        text.pop_back();
    return IsValidUtf8(text) ? text : Latin1ToUtf8(text);
}

// A rational as numerator / denominator in double precision (exiv2's toFloat
// is single precision); 0 for x/0 and for a missing tag.
double NumberOf(const Exiv2::ExifData& exif, const char* key)
{
    const Exiv2::Exifdatum* datum = Find(exif, key);
    if (!datum)
        return 0;
    const Exiv2::Value& value = datum->value();
    if (const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
        const Exiv2::URational r = u->value_.front();
        return r.second ? double(r.first) / double(r.second) : 0;
    }
    if (const auto* s = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
        const Exiv2::Rational r = s->value_.front();
        return r.second ? double(r.first) / double(r.second) : 0;
    }
    const double v = value.toFloat(0);
    return std::isfinite(v) ? v : 0;
}

int IntegerOf(const Exiv2::ExifData& exif, const char* key, long index = 0)
{
    const Exiv2::Exifdatum* datum = Find(exif, key);
    if (!datum || datum->count() <= index)
        return 0;
    const long v = datum->value().toLong(index);
    return int(std::clamp(v, -2147483647L, 2147483647L));
}

void FillExif(const Exiv2::ExifData& exif, TExifData& out)
{
    out.DateTime = TextOf(exif, "Exif.Image.DateTime");
    out.Make = TextOf(exif, "Exif.Image.Make", true);
    out.Model = TextOf(exif, "Exif.Image.Model", true);
    out.ImageDescription = TextOf(exif, "Exif.Image.ImageDescription");
    out.Copyright = TextOf(exif, "Exif.Image.Copyright", true);
    out.DateTimeOriginal = TextOf(exif, "Exif.Photo.DateTimeOriginal");
    out.ExposureTime = NumberOf(exif, "Exif.Photo.ExposureTime");
    out.FNumber = NumberOf(exif, "Exif.Photo.FNumber");
    out.ExposureProgram = IntegerOf(exif, "Exif.Photo.ExposureProgram");
    out.ISOSpeedRatings[0] = IntegerOf(exif, "Exif.Photo.ISOSpeedRatings", 0);
    out.ISOSpeedRatings[1] = IntegerOf(exif, "Exif.Photo.ISOSpeedRatings", 1);
    out.ShutterSpeedValue = NumberOf(exif, "Exif.Photo.ShutterSpeedValue");
    out.ApertureValue = NumberOf(exif, "Exif.Photo.ApertureValue");
    out.SubjectDistance = NumberOf(exif, "Exif.Photo.SubjectDistance");
    out.MeteringMode = IntegerOf(exif, "Exif.Photo.MeteringMode");
    out.LightSource = IntegerOf(exif, "Exif.Photo.LightSource");
    out.Flash = IntegerOf(exif, "Exif.Photo.Flash");
    out.FocalLength = NumberOf(exif, "Exif.Photo.FocalLength");
    out.ExposureIndex = NumberOf(exif, "Exif.Photo.ExposureIndex");
    const int orientation = IntegerOf(exif, "Exif.Image.Orientation");
    out.Orientation = orientation >= 1 && orientation <= 8 ? orientation : 0;
}

// In a TIFF-structured file (TIFF, most RAWs) IFD0 is the picture's own
// directory; it counts as camera data when it points to an EXIF or GPS
// directory or names the camera.
bool HasCameraData(const Exiv2::ExifData& exif)
{
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        if (group == "Photo" || group == "GPSInfo")
            return true;
    }
    return Find(exif, "Exif.Image.Make") || Find(exif, "Exif.Image.Model");
}

// Keeps IFD0 (less its structure tags), the EXIF, GPS and interoperability
// directories, the thumbnail and the maker notes; drops the other directories
// of TIFF-based RAW files (sub-images, previews, raw data).
void KeepCarriedTags(Exiv2::ExifData& exif)
{
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName();
        bool keep;
        if (group == "Image")
            keep = !IsPictureStructureTag(it->tag());
        else
            keep = group == "Photo" || group == "GPSInfo" || group == "Iop" || group == "Thumbnail"
                || Exiv2::ExifTags::isMakerGroup(group);
        it = keep ? std::next(it) : exif.erase(it);
    }
}

TBytes ToBytes(const Exiv2::DataBuf& buffer)
{
    return buffer.size_ > 0 ? TBytes(buffer.pData_, buffer.pData_ + buffer.size_) : TBytes();
}

void StoreExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order, bool isContainer, TIOParams& params)
{
    if (exif.empty())
        return;
    FillExif(exif, params.Exif);
    params.Exif.HasEXIFData = isContainer || HasCameraData(exif);
    const double dpiX = NumberOf(exif, "Exif.Image.XResolution");
    const double dpiY = NumberOf(exif, "Exif.Image.YResolution");
    const int unit = Find(exif, "Exif.Image.ResolutionUnit") ? IntegerOf(exif, "Exif.Image.ResolutionUnit") : 2;
    if (DotsPerInch(dpiX, unit) > 0 && DotsPerInch(dpiY, unit) > 0) {
        params.DpiX = DotsPerInch(dpiX, unit);
        params.DpiY = DotsPerInch(dpiY, unit);
    }
    Exiv2::ExifData carried = exif;
    KeepCarriedTags(carried);
    if (carried.empty())
        return;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, carried);
    params.ExifBlock.assign(blob.begin(), blob.end());
}

// The EXIF of a bare block (TIFF structure). False when the block is damaged.
bool ReadExifOf(TByteSpan block, TIOParams& params)
{
    try {
        Exiv2::ExifData exif;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, block.data(), std::uint32_t(block.size()));
        if (order == Exiv2::invalidByteOrder)
            return false;
        StoreExif(exif, order, true, params);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- the blocks of a JPEG -------------------------------------------------

constexpr std::uint8_t markerApp0 = 0xE0;
constexpr std::uint8_t markerApp1 = 0xE1;
constexpr std::uint8_t markerApp2 = 0xE2;
constexpr std::uint8_t markerApp13 = 0xED;
constexpr std::uint8_t markerApp14 = 0xEE;

constexpr std::string_view exifSignature("Exif\0\0", 6);
constexpr std::string_view xmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view iccSignature("ICC_PROFILE\0", 12);
constexpr std::string_view photoshopSignature("Photoshop 3.0\0", 14);
constexpr std::string_view mpfSignature("MPF\0", 4);
constexpr std::string_view adobeSignature("Adobe", 5);

struct TSegment {
    std::uint8_t marker;
    TByteSpan payload;
};

bool StartsWith(TByteSpan payload, std::string_view signature)
{
    return payload.size() >= signature.size() && std::memcmp(payload.data(), signature.data(), signature.size()) == 0;
}

// The marker segments of a JPEG before its first scan, up to where their
// chain breaks.
std::vector<TSegment> JpegHeaderSegments(TByteSpan data)
{
    std::vector<TSegment> segments;
    std::size_t at = 2;
    while (at + 4 <= data.size() && data[at] == 0xFF) {
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            break;
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > data.size() - at - 2)
            break;
        segments.push_back({marker, data.subspan(at + 4, length - 2)});
        at += 2 + length;
    }
    return segments;
}

// A colour profile split over APP2 segments (each: sequence number, count,
// piece), joined; empty when the pieces do not make one whole profile.
TBytes JoinIccProfile(const std::vector<TByteSpan>& pieces)
{
    std::vector<TByteSpan> ordered(pieces.size());
    for (const TByteSpan piece : pieces) {
        if (piece.size() < 2 || piece[1] != pieces.size() || piece[0] < 1 || piece[0] > pieces.size()
            || !ordered[piece[0] - 1u].empty())
            return {};
        ordered[piece[0] - 1u] = piece.subspan(2);
    }
    TBytes profile;
    for (const TByteSpan piece : ordered)
        profile.insert(profile.end(), piece.begin(), piece.end());
    return IsWholeIccProfile(profile) ? profile : TBytes();
}

// The IPTC records of a Photoshop block (the APP13 payloads after their
// signature, joined). Throws when the block is damaged.
Exiv2::IptcData IptcOfPhotoshopBlock(const TBytes& irb)
{
    Exiv2::IptcData iptc;
    const Exiv2::byte* record = nullptr;
    std::uint32_t headerSize = 0;
    std::uint32_t dataSize = 0;
    const int found = Exiv2::Photoshop::locateIptcIrb(irb.data(), long(irb.size()), &record, &headerSize, &dataSize);
    if (found < 0)
        throw std::runtime_error("damaged Photoshop block");
    if (found == 0 && Exiv2::IptcParser::decode(iptc, record + headerSize, dataSize) != 0)
        throw std::runtime_error("damaged IPTC records");
    return iptc;
}

// Whether a JPEG segment still describes the saved picture, which has its own
// JFIF header, colour profile and encoding: the thumbnails of APP0 (JFXX), the
// multi-picture index (MPF) and the encoder's APP14 do not.
bool IsCarriedSegment(const TSegment& segment)
{
    if (segment.marker == markerApp0 || (segment.marker == markerApp14 && StartsWith(segment.payload, adobeSignature)))
        return false;
    if (segment.marker == markerApp2 && StartsWith(segment.payload, mpfSignature))
        return false;
    return (segment.marker >= markerApp1 && segment.marker <= 0xEF) || segment.marker == 0xFE;
}

void KeepSegment(const TSegment& segment, TIOParams& params)
{
    TBytes kept(1, segment.marker);
    kept.insert(kept.end(), segment.payload.begin(), segment.payload.end());
    params.JpegSegments.push_back(std::move(kept));
}

// Reads each block of a JPEG on its own, so that a damaged one (a colour
// profile with a wrong size, say) costs only itself.
void ReadJpegMetadata(TByteSpan data, TIOParams& params)
{
    bool exifSeen = false;
    bool xmpSeen = false;
    std::vector<TByteSpan> iccPieces;
    std::vector<TSegment> photoshop;
    for (const TSegment& segment : JpegHeaderSegments(data)) {
        if (segment.marker == markerApp1 && StartsWith(segment.payload, exifSignature)) {
            if (exifSeen) // a second EXIF block would contradict the first
                continue;
            exifSeen = true;
            const TByteSpan block = segment.payload.subspan(exifSignature.size());
            if (!ReadExifOf(block, params))
                params.Warnings.push_back("The camera data (EXIF) is damaged and was left out.");
            else if (!params.ExifBlock.empty()) // kept as stored: maker notes hold offsets into it
                params.ExifBlock.assign(block.begin(), block.end());
        } else if (segment.marker == markerApp1 && StartsWith(segment.payload, xmpSignature) && !xmpSeen) {
            xmpSeen = true;
            const TByteSpan packet = segment.payload.subspan(xmpSignature.size());
            std::string text(packet.begin(), packet.end());
            text.resize(std::min(text.size(), text.find('\0')));
            Exiv2::XmpData xmp;
            const TXmpGuard guard(g_xmpLock);
            if (Exiv2::XmpParser::decode(xmp, text) == 0)
                params.XmpPacket = std::move(text);
            else
                params.Warnings.push_back("The XMP block is damaged and was left out.");
        } else if (segment.marker == markerApp2 && StartsWith(segment.payload, iccSignature)) {
            iccPieces.push_back(segment.payload.subspan(iccSignature.size()));
        } else if (segment.marker == markerApp13 && StartsWith(segment.payload, photoshopSignature)) {
            photoshop.push_back(segment);
        } else if (IsCarriedSegment(segment)) {
            KeepSegment(segment, params);
        }
    }
    if (!iccPieces.empty()) {
        params.IccProfile = JoinIccProfile(iccPieces);
        if (params.IccProfile.empty())
            params.Warnings.push_back("The colour profile (ICC) is damaged and was left out.");
    }
    if (!photoshop.empty()) {
        TBytes irb;
        for (const TSegment& segment : photoshop)
            irb.insert(irb.end(), segment.payload.begin() + photoshopSignature.size(), segment.payload.end());
        try {
            const Exiv2::IptcData iptc = IptcOfPhotoshopBlock(irb);
            if (!iptc.empty())
                params.IptcBlock = ToBytes(Exiv2::IptcParser::encode(iptc));
            for (const TSegment& segment : photoshop)
                KeepSegment(segment, params);
        } catch (const std::exception&) {
            params.Warnings.push_back("The Photoshop block (IPTC) is damaged and was left out.");
        }
    }
}

// ---- writing --------------------------------------------------------------

enum class TKind { Jpeg, Png, Tiff };

TKind KindOf(const TBytes& encoded)
{
    if (encoded.size() >= 2 && encoded[0] == 0xFF && encoded[1] == 0xD8)
        return TKind::Jpeg;
    if (encoded.size() >= 4 && encoded[0] == 0x89 && encoded[1] == 'P')
        return TKind::Png;
    return TKind::Tiff;
}

// Area average of the picture into at most 160 x 120, sampling up to 8 x 8
// points of each block so that a large picture costs no full pass.
TBitmap Thumbnail(const TBitmap& picture)
{
    const double scale = std::min({160.0 / picture.Width(), 120.0 / picture.Height(), 1.0});
    const int width = std::max(1, int(std::lrint(picture.Width() * scale)));
    const int height = std::max(1, int(std::lrint(picture.Height() * scale)));
    TBitmap thumb(width, height, pf24bit);
    for (int ty = 0; ty < height; ++ty) {
        const int y0 = int(std::int64_t(ty) * picture.Height() / height);
        const int y1 = std::max(y0 + 1, int(std::int64_t(ty + 1) * picture.Height() / height));
        const int stepY = std::max(1, (y1 - y0) / 8);
        for (int tx = 0; tx < width; ++tx) {
            const int x0 = int(std::int64_t(tx) * picture.Width() / width);
            const int x1 = std::max(x0 + 1, int(std::int64_t(tx + 1) * picture.Width() / width));
            const int stepX = std::max(1, (x1 - x0) / 8);
            unsigned sum[3] = {0, 0, 0};
            unsigned count = 0;
            for (int y = y0; y < y1; y += stepY) {
                const std::uint8_t* row = picture.ScanLine(y);
                for (int x = x0; x < x1; x += stepX, ++count)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += row[3 * x + c];
            }
            for (int c = 0; c < 3; ++c)
                thumb.ScanLine(ty)[3 * tx + c] = std::uint8_t((sum[c] + count / 2) / count);
        }
    }
    return thumb;
}

TBytes ThumbnailJpeg(const TBitmap& picture)
{
    return EncodeJpeg(Thumbnail(picture), 75, {}, 0, 0);
}

Exiv2::ExifData PrepareExif(const TBitmap& picture, const TIOParams& params, TKind kind)
{
    Exiv2::ExifData exif;
    if (!params.ExifBlock.empty()) {
        try {
            Exiv2::ExifParser::decode(exif, params.ExifBlock.data(), std::uint32_t(params.ExifBlock.size()));
        } catch (const std::exception&) {
            exif.clear();
        }
    }
    KeepCarriedTags(exif);
    if (const int orientation = OrientationToWrite(params))
        exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
    if (!params.Software.empty())
        exif["Exif.Image.Software"] = params.Software;
    if (exif.empty())
        return exif;
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(picture.Width());
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(picture.Height());

    // The old thumbnail shows the picture as it was loaded: replace it with one
    // of the saved picture, or drop it from TIFF files (where it would become a
    // second page).
    Exiv2::ExifThumb thumb(exif);
    const bool hadThumbnail = Exiv2::ExifThumbC(exif).copy().size_ > 0;
    // The EXIF rules ask for the thumbnail's resolution: the old one's, or 72 dpi.
    const auto rational = [&exif](const char* key) {
        const Exiv2::Exifdatum* datum = Find(exif, key);
        const auto* value = datum ? dynamic_cast<const Exiv2::URationalValue*>(&datum->value()) : nullptr;
        return value && value->value_.front().second != 0 ? value->value_.front() : Exiv2::URational(72, 1);
    };
    const Exiv2::URational xResolution = rational("Exif.Thumbnail.XResolution");
    const Exiv2::URational yResolution = rational("Exif.Thumbnail.YResolution");
    const int unit = IntegerOf(exif, "Exif.Thumbnail.ResolutionUnit");
    thumb.erase();
    if (hadThumbnail && kind != TKind::Tiff) {
        const TBytes jpeg = ThumbnailJpeg(picture);
        thumb.setJpegThumbnail(jpeg.data(), long(jpeg.size()), xResolution, yResolution,
                               std::uint16_t(unit >= 1 && unit <= 3 ? unit : 2));
    }
    return exif;
}

// XMP keeps its own copies of a few EXIF values; the ones present are
// updated. Returns whether any of them changed.
bool UpdateXmp(Exiv2::XmpData& xmp, const TBitmap& picture, int orientation)
{
    bool changed = false;
    const auto set = [&xmp, &changed](const char* key, const std::string& value) {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end() && it->toString() != value) {
            it->setValue(value);
            changed = true;
        }
    };
    if (orientation >= 1 && orientation <= 8)
        set("Xmp.tiff.Orientation", std::to_string(orientation));
    set("Xmp.exif.PixelXDimension", std::to_string(picture.Width()));
    set("Xmp.exif.PixelYDimension", std::to_string(picture.Height()));
    set("Xmp.tiff.ImageWidth", std::to_string(picture.Width()));
    set("Xmp.tiff.ImageLength", std::to_string(picture.Height()));
    return changed;
}

TBytes Rewrite(const TBytes& encoded, const Exiv2::ExifData& exif, const Exiv2::XmpData* xmp,
               const Exiv2::IptcData& iptc, const std::vector<std::uint8_t>& icc)
{
    auto image = Exiv2::ImageFactory::open(encoded.data(), long(encoded.size()));
    if (!image.get())
        throw std::runtime_error("the written file cannot be opened for its camera data.");
    image->setExifData(exif);
    if (xmp)
        image->setXmpData(*xmp);
    image->setIptcData(iptc);
    // exiv2 rewrites the colour profile chunk of PNG and JPEG files from its own
    // copy, so it must have the profile the pixel writer put there.
    if (IsRgbProfile(icc)) {
        Exiv2::DataBuf profile(icc.data(), long(icc.size()));
        image->setIccProfile(profile, false);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0)
        throw std::runtime_error("the written file cannot be read back.");
    Exiv2::IoCloser closer(io);
    TBytes out(io.size());
    io.seek(0, Exiv2::BasicIo::beg);
    if (io.read(out.data(), long(out.size())) != long(out.size()))
        throw std::runtime_error("the written file cannot be read back.");
    return out;
}

void DropMakerNotes(Exiv2::ExifData& exif)
{
    for (auto it = exif.begin(); it != exif.end();)
        it = Exiv2::ExifTags::isMakerGroup(it->groupName()) || it->key() == "Exif.Photo.MakerNote" ? exif.erase(it)
                                                                                                   : std::next(it);
}

// ---- writing a JPEG -------------------------------------------------------
//
// The JPEG writer puts the blocks in itself rather than through exiv2, whose
// JPEG writer encodes the EXIF anew (maker note offsets then point astray for
// many cameras) and drops the segments it does not know.

// What one JPEG segment's payload can hold.
constexpr std::size_t maxSegmentPayload = 65533;

TBytes Segment(std::uint8_t marker, std::string_view signature, TByteSpan body)
{
    const std::size_t length = 2 + signature.size() + body.size();
    TBytes segment(2 + length);
    segment[0] = 0xFF;
    segment[1] = marker;
    segment[2] = std::uint8_t(length >> 8);
    segment[3] = std::uint8_t(length);
    std::copy(signature.begin(), signature.end(), segment.begin() + 4);
    std::copy(body.begin(), body.end(), segment.begin() + 4 + std::ptrdiff_t(signature.size()));
    return segment;
}

Exiv2::ByteOrder ByteOrderOf(TByteSpan block)
{
    return block.size() >= 2 && block[0] == 'M' && block[1] == 'M' ? Exiv2::bigEndian : Exiv2::littleEndian;
}

// A block made from nothing (for the software text of a picture that had none)
// gets the tags the EXIF rules ask of a JPEG's.
void AddRequiredJpegTags(Exiv2::ExifData& exif, const TIOParams& params)
{
    const auto resolution = [](double dpi) {
        return Exiv2::URational(dpi >= 1 && dpi <= 65535 ? std::uint32_t(std::lround(dpi)) : 72u, 1);
    };
    exif["Exif.Image.XResolution"] = resolution(params.DpiX);
    exif["Exif.Image.YResolution"] = resolution(params.DpiY);
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t(2);
    exif["Exif.Image.YCbCrPositioning"] = std::uint16_t(1);
    const auto bytes = [&exif](const char* key, const char* value) {
        const Exiv2::DataValue data(reinterpret_cast<const Exiv2::byte*>(value), 4);
        exif.add(Exiv2::ExifKey(key), &data);
    };
    bytes("Exif.Photo.ExifVersion", "0230");
    bytes("Exif.Photo.ComponentsConfiguration", "\1\2\3");
    bytes("Exif.Photo.FlashpixVersion", "0100");
    // sRGB, unless a profile says otherwise.
    exif["Exif.Photo.ColorSpace"] = std::uint16_t(IsRgbProfile(params.IccProfile) ? 0xFFFF : 1);
}

// The EXIF block of the saved JPEG, empty when it has none: the loaded block
// edited in place, or, for a block that cannot be edited so (or none), one
// that exiv2 encodes anew.
TBytes JpegExifBlock(const TBitmap& picture, const TIOParams& params)
{
    constexpr std::size_t limit = maxSegmentPayload - exifSignature.size();
    if (!params.ExifBlock.empty()) {
        TExifBlockEdits edits;
        edits.Orientation = OrientationToWrite(params);
        edits.Software = params.Software;
        edits.Width = picture.Width();
        edits.Height = picture.Height();
        if (ExifBlockHasThumbnail(params.ExifBlock))
            edits.Thumbnail = ThumbnailJpeg(picture);
        try {
            TBytes block = EditExifBlock(params.ExifBlock, edits);
            if (block.size() > limit && !edits.Thumbnail.empty()) {
                edits.Thumbnail.clear();
                block = EditExifBlock(params.ExifBlock, edits);
            }
            if (block.size() <= limit)
                return block;
        } catch (const std::runtime_error&) {
            // Encoded anew below.
        }
    }
    Exiv2::ExifData exif = PrepareExif(picture, params, TKind::Jpeg);
    if (exif.empty())
        return {};
    if (params.ExifBlock.empty())
        AddRequiredJpegTags(exif, params);
    const Exiv2::ByteOrder order = ByteOrderOf(params.ExifBlock);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    if (blob.size() > limit) {
        // Some maker notes (with their previews) do not fit one segment.
        DropMakerNotes(exif);
        blob.clear();
        Exiv2::ExifParser::encode(blob, order, exif);
    }
    if (blob.size() > limit)
        throw std::runtime_error("the camera data does not fit a JPEG segment.");
    return TBytes(blob.begin(), blob.end());
}

// The XMP packet with its copies of EXIF values brought up to date (as it
// was when none changed); empty when there is none or it cannot be written.
std::string JpegXmpPacket(const TBitmap& picture, const TIOParams& params)
{
    const TXmpGuard guard(g_xmpLock);
    Exiv2::XmpData xmp;
    if (params.XmpPacket.empty() || Exiv2::XmpParser::decode(xmp, params.XmpPacket) != 0 || xmp.empty())
        return {};
    std::string packet = params.XmpPacket;
    if (UpdateXmp(xmp, picture, OrientationToWrite(params))
        && Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting)
               != 0)
        return {};
    return packet.size() <= maxSegmentPayload - xmpSignature.size() ? packet : std::string();
}

std::uint32_t BigEndian32(TByteSpan b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A Photoshop block without its thumbnails (resources 0x0409 and 0x040C),
// which show the picture as it was loaded. A block that cannot be followed to
// its end stays as it is.
TBytes WithoutPhotoshopThumbnails(TByteSpan irb)
{
    TBytes kept;
    std::size_t at = 0;
    while (at < irb.size()) {
        // Type (4), id (2), name (a Pascal string padded to even), size (4).
        if (irb.size() - at < 12 || !Exiv2::Photoshop::isIrb(irb.data() + at, 4))
            return TBytes(irb.begin(), irb.end());
        const unsigned id = unsigned(irb[at + 4]) << 8 | irb[at + 5];
        const std::size_t sizeAt = at + 6 + ((irb[at + 6] + 2u) & ~1u);
        if (sizeAt + 4 > irb.size())
            return TBytes(irb.begin(), irb.end());
        const std::uint64_t size = BigEndian32(irb, sizeAt);
        const std::uint64_t end = std::min<std::uint64_t>(sizeAt + 4 + size + (size & 1), irb.size());
        if (sizeAt + 4 + size > irb.size())
            return TBytes(irb.begin(), irb.end());
        if (id != 0x0409 && id != 0x040C)
            kept.insert(kept.end(), irb.begin() + std::ptrdiff_t(at), irb.begin() + std::ptrdiff_t(end));
        at = std::size_t(end);
    }
    return kept;
}

// The loaded JPEG's other segments, and the IPTC records of a picture from
// another format in a Photoshop block of their own.
std::vector<TBytes> CarriedJpegSegments(const TIOParams& params)
{
    std::vector<TBytes> segments;
    bool hasPhotoshopBlock = false;
    for (const TBytes& kept : params.JpegSegments) {
        if (kept.empty())
            continue;
        const TByteSpan payload = TByteSpan(kept).subspan(1);
        if (kept[0] == markerApp13 && StartsWith(payload, photoshopSignature)) {
            hasPhotoshopBlock = true;
            segments.push_back(Segment(markerApp13, photoshopSignature,
                                       WithoutPhotoshopThumbnails(payload.subspan(photoshopSignature.size()))));
        } else {
            segments.push_back(Segment(kept[0], {}, payload));
        }
    }
    Exiv2::IptcData iptc;
    if (!hasPhotoshopBlock && !params.IptcBlock.empty()
        && Exiv2::IptcParser::decode(iptc, params.IptcBlock.data(), std::uint32_t(params.IptcBlock.size())) == 0
        && !iptc.empty()) {
        const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
        if (irb.size_ > 0 && std::size_t(irb.size_) <= maxSegmentPayload - photoshopSignature.size())
            segments.push_back(Segment(markerApp13, photoshopSignature, ToBytes(irb)));
    }
    return segments;
}

// The encoded JPEG with `first` after its JFIF header and `after` after the
// encoder's other application segments (its colour profile).
TBytes WithSegments(const TBytes& encoded, const std::vector<TBytes>& first, const std::vector<TBytes>& after)
{
    TBytes out(encoded.begin(), encoded.begin() + 2);
    std::size_t at = 2;
    const auto copyWhile = [&](std::uint8_t lowest, std::uint8_t highest) {
        while (at + 4 <= encoded.size() && encoded[at] == 0xFF && encoded[at + 1] >= lowest
               && encoded[at + 1] <= highest) {
            const std::size_t end = std::min(encoded.size(), at + 2 + (std::size_t(encoded[at + 2]) << 8 | encoded[at + 3]));
            out.insert(out.end(), encoded.begin() + std::ptrdiff_t(at), encoded.begin() + std::ptrdiff_t(end));
            at = end;
        }
    };
    const auto append = [&out](const std::vector<TBytes>& segments) {
        for (const TBytes& segment : segments)
            out.insert(out.end(), segment.begin(), segment.end());
    };
    copyWhile(markerApp0, markerApp0);
    append(first);
    copyWhile(markerApp1, 0xEF);
    append(after);
    out.insert(out.end(), encoded.begin() + std::ptrdiff_t(at), encoded.end());
    return out;
}

TBytes WriteJpegMetadata(const TBytes& encoded, const TBitmap& picture, const TIOParams& params)
{
    std::vector<TBytes> first;
    const TBytes exif = JpegExifBlock(picture, params);
    if (!exif.empty())
        first.push_back(Segment(markerApp1, exifSignature, exif));
    const std::string xmp = JpegXmpPacket(picture, params);
    if (!xmp.empty())
        first.push_back(Segment(markerApp1, xmpSignature, TByteSpan(reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size())));
    const std::vector<TBytes> after = CarriedJpegSegments(params);
    if (first.empty() && after.empty())
        return encoded;
    return WithSegments(encoded, first, after);
}

} // namespace


bool IsRgbProfile(TByteSpan icc)
{
    return icc.size() >= 132 && std::memcmp(icc.data() + 16, "RGB ", 4) == 0;
}

bool IsWholeIccProfile(TByteSpan icc)
{
    if (icc.size() < 128 || std::memcmp(icc.data() + 36, "acsp", 4) != 0)
        return false;
    const std::uint32_t size = std::uint32_t(icc[0]) << 24 | std::uint32_t(icc[1]) << 16 | std::uint32_t(icc[2]) << 8 | icc[3];
    // Some writers pad the last piece; none cut the profile short.
    return size >= 128 && size <= icc.size();
}

void InitialiseMetadataLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize(XmpLockUnlock, &g_xmpLock);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

void ReadMetadata(TByteSpan data, TIOParams& params)
{
    InitialiseMetadataLibrary();
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        ReadJpegMetadata(data, params);
        return;
    }
    // exiv2 0.27 hands out its images in a std::auto_ptr; auto keeps the name out.
    auto image = [&] {
        try {
            return Exiv2::ImageFactory::open(data.data(), long(data.size()));
        } catch (const std::exception&) {
            return decltype(Exiv2::ImageFactory::open(data.data(), 0))(); // a format exiv2 does not know
        }
    }();
    if (!image.get())
        return;
    // Only the picture formats we read: exiv2's parsers of video containers
    // (a QuickTime-like "ftyp" header, say) can take minutes on hostile data.
    static const int pictureTypes[] = {Exiv2::ImageType::jpeg, Exiv2::ImageType::tiff, Exiv2::ImageType::png,
                                       Exiv2::ImageType::cr2,  Exiv2::ImageType::crw,  Exiv2::ImageType::mrw,
                                       Exiv2::ImageType::orf,  Exiv2::ImageType::raf,  Exiv2::ImageType::rw2};
    if (std::find(std::begin(pictureTypes), std::end(pictureTypes), image->imageType()) == std::end(pictureTypes))
        return;
    try {
        const TXmpGuard guard(g_xmpLock); // the XMP is parsed as the file is read
        image->readMetadata();
    } catch (const std::exception&) {
        // Damaged metadata: keep what was read before the damage.
    }
    try {
        const bool isContainer =
            image->imageType() == Exiv2::ImageType::jpeg || image->imageType() == Exiv2::ImageType::png;
        StoreExif(image->exifData(), image->byteOrder(), isContainer, params);
        params.XmpPacket = image->xmpPacket();
        if (!image->iptcData().empty())
            params.IptcBlock = ToBytes(Exiv2::IptcParser::encode(image->iptcData()));
        if (image->iccProfileDefined())
            params.IccProfile = ToBytes(*image->iccProfile());
    } catch (const std::exception&) {
        // As above: the pixels decide whether the file loads.
    }
}

void ReadExifBlock(TByteSpan block, TIOParams& params)
{
    InitialiseMetadataLibrary();
    ReadExifOf(block, params);
}

TBytes WriteMetadata(TBytes encoded, const TBitmap& picture, const TIOParams& params)
{
    InitialiseMetadataLibrary();
    const TKind kind = KindOf(encoded);
    if (kind == TKind::Jpeg) {
        try {
            return WriteJpegMetadata(encoded, picture, params);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("the camera data cannot be written: ") + e.what());
        }
    }
    Exiv2::ExifData exif = PrepareExif(picture, params, kind);

    const TXmpGuard guard(g_xmpLock); // the XMP is parsed here and written by Rewrite
    Exiv2::XmpData xmp;
    bool hasXmp = false;
    if (!params.XmpPacket.empty() && Exiv2::XmpParser::decode(xmp, params.XmpPacket) == 0) {
        UpdateXmp(xmp, picture, OrientationToWrite(params));
        hasXmp = !xmp.empty();
    }
    Exiv2::IptcData iptc;
    if (!params.IptcBlock.empty()
        && Exiv2::IptcParser::decode(iptc, params.IptcBlock.data(), std::uint32_t(params.IptcBlock.size())) != 0)
        iptc.clear();
    if (exif.empty() && !hasXmp && iptc.empty())
        return encoded;

    try {
        return Rewrite(encoded, exif, hasXmp ? &xmp : nullptr, iptc, params.IccProfile);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the camera data cannot be written: ") + e.what());
    }
}
