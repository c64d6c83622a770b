// Camera data (EXIF, XMP, IPTC) and the ICC profile, read and written with
// exiv2 0.27.

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "PictureCodecs.h"

namespace {

// The XMP toolkit's namespace registry is shared by all threads.
std::mutex g_xmpLock;

void XmpLockUnlock(void* data, bool lock)
{
    auto* mutex = static_cast<std::mutex*>(data);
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

// IFD0 tags that describe how a file stores its pixels (or hold data carried
// separately): never carried into another file.
bool IsStructureTag(std::uint16_t tag)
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

// Keeps IFD0 (less its structure tags), the EXIF, GPS and interoperability
// directories, the thumbnail and the maker notes; drops the other directories
// of TIFF-based RAW files (sub-images, previews, raw data).
void KeepCarriedTags(Exiv2::ExifData& exif)
{
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName();
        bool keep;
        if (group == "Image")
            keep = !IsStructureTag(it->tag());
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
    int orientation = params.SaveOrientation;
    if (orientation < 1 || orientation > 8)
        orientation = params.Exif.Orientation;
    if (orientation >= 1 && orientation <= 8)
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
    thumb.erase();
    if (hadThumbnail && kind != TKind::Tiff) {
        const TBytes jpeg = EncodeJpeg(Thumbnail(picture), 75, {}, 0, 0);
        thumb.setJpegThumbnail(jpeg.data(), long(jpeg.size()));
    }
    return exif;
}

// XMP keeps its own copies of a few EXIF values; the ones present are updated.
void UpdateXmp(Exiv2::XmpData& xmp, const TBitmap& picture, const Exiv2::ExifData& exif)
{
    const auto set = [&xmp](const char* key, const std::string& value) {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end())
            it->setValue(value);
    };
    const Exiv2::Exifdatum* orientation = Find(exif, "Exif.Image.Orientation");
    if (orientation)
        set("Xmp.tiff.Orientation", orientation->value().toString());
    set("Xmp.exif.PixelXDimension", std::to_string(picture.Width()));
    set("Xmp.exif.PixelYDimension", std::to_string(picture.Height()));
    set("Xmp.tiff.ImageWidth", std::to_string(picture.Width()));
    set("Xmp.tiff.ImageLength", std::to_string(picture.Height()));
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

} // namespace

bool IsRgbProfile(TByteSpan icc)
{
    return icc.size() >= 132 && std::memcmp(icc.data() + 16, "RGB ", 4) == 0;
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
    try {
        Exiv2::ExifData exif;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, block.data(), std::uint32_t(block.size()));
        StoreExif(exif, order, true, params);
    } catch (const std::exception&) {
    }
}

TBytes WriteMetadata(TBytes encoded, const TBitmap& picture, const TIOParams& params)
{
    InitialiseMetadataLibrary();
    const TKind kind = KindOf(encoded);
    Exiv2::ExifData exif = PrepareExif(picture, params, kind);

    Exiv2::XmpData xmp;
    bool hasXmp = false;
    if (!params.XmpPacket.empty() && Exiv2::XmpParser::decode(xmp, params.XmpPacket) == 0) {
        UpdateXmp(xmp, picture, exif);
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
    } catch (const std::exception& first) {
        // A JPEG's EXIF must fit one 64 KB segment; some maker notes (with
        // their previews) do not.
        if (kind != TKind::Jpeg)
            throw std::runtime_error(std::string("the camera data cannot be written: ") + first.what());
    }
    DropMakerNotes(exif);
    try {
        return Rewrite(encoded, exif, hasXmp ? &xmp : nullptr, iptc, params.IccProfile);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the camera data cannot be written: ") + e.what());
    }
}
