/*
 * Loads picture files into a 24-bit TBitmap plus TIOParams, and encodes a TBitmap back into a file
 * image chosen by extension. Each loader reads the whole file through ReadPictureFile, which
 * refuses files larger than physical memory. LoadPictureFromMemory then runs LoadInto on fresh
 * objects: it sniffs the content's signature, reads the metadata, hands the bytes to the decoder
 * for that format and insists on a non-empty 24-bit result. The caller's picture and params are
 * replaced only after all of this succeeds, and every failure surfaces as ELoadAborted. Saving
 * picks the encoder by extension, converts to 24 bits where needed and passes the result through
 * WriteMetadata.
 */
#include "ImageIO.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "FileUtils.h"
#include "PcxCodec.h"
#include "PictureCodecs.h"
#include "SystemInfo.h"
#include "TextUtils.h"

namespace fs = std::filesystem;

namespace {

// Raw means a non-TIFF RAW signature was seen; Unknown content can still be loaded as RAW when the
// extension is a RAW one.
enum class TFileKind { Unknown, Jpeg, Png, Tiff, Bmp, Pcx, Raw };
enum class TSaveKind { Jpeg, Tiff, Png, Bmp };

std::string AsciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), FoldAsciiCase);
    return text;
}

// Camera RAW extensions. Most of these files are TIFF inside, so a TIFF-looking
// file with one of them goes to LibRaw first.
bool IsRawExtension(std::string_view ext)
{
    // Compared exactly, so ext must already be lower case and include its dot, as AsciiLower and
    // LowerExtension provide.
    static constexpr std::array<std::string_view, 26> raw = {
        ".nef", ".nrw", ".mrw", ".orf", ".raf", ".dcr", ".kdc", ".srf", ".sr2", ".arw", ".pef",
        ".x3f", ".raw", ".crw", ".cr2", ".cr3", ".dng", ".rw2", ".rwl", ".3fr", ".erf", ".mef",
        ".mos", ".iiq", ".srw", ".k25"};
    return std::find(raw.begin(), raw.end(), ext) != raw.end();
}

bool HasBytesAt(TByteSpan data, std::size_t at, std::string_view bytes)
{
    // The length check comes first, so a short buffer gives false instead of a read past its end:
    // a 2-byte file tested for "\x89PNG" at offset 0 fails because 2 < 0 + 4.
    return data.size() >= at + bytes.size() && std::memcmp(data.data() + at, bytes.data(), bytes.size()) == 0;
}

// Signatures of the RAW formats that are not TIFF inside (or not plain TIFF):
// Fujifilm RAF, Canon CRW (CIFF), Minolta MRW, Sigma X3F, Panasonic RW2,
// Olympus ORF, Canon CR3.
bool HasRawSignature(TByteSpan data)
{
    using namespace std::string_view_literals;
    return HasBytesAt(data, 0, "FUJIFILM"sv) || HasBytesAt(data, 6, "HEAPCCDR"sv)
        || HasBytesAt(data, 0, "\0MRM"sv) || HasBytesAt(data, 0, "FOVb"sv) || HasBytesAt(data, 0, "IIU\0"sv)
        || HasBytesAt(data, 0, "IIRO"sv) || HasBytesAt(data, 0, "IIRS"sv) || HasBytesAt(data, 0, "MMOR"sv)
        || HasBytesAt(data, 4, "ftypcrx "sv);
}

// Fixed signatures are tested before HasRawSignature and LooksLikePcx, so TIFF-based RAW files
// come back as Tiff and LoadInto decides between the two by the extension.
TFileKind SniffFormat(TByteSpan data)
{
    using namespace std::string_view_literals;
    if (HasBytesAt(data, 0, "\xFF\xD8\xFF"sv))
        return TFileKind::Jpeg;
    if (HasBytesAt(data, 0, "\x89PNG"sv))
        return TFileKind::Png;
    // Classic TIFF (42) and BigTIFF (43), both byte orders.
    if (HasBytesAt(data, 0, "II*\0"sv) || HasBytesAt(data, 0, "MM\0*"sv) || HasBytesAt(data, 0, "II+\0"sv)
        || HasBytesAt(data, 0, "MM\0+"sv))
        return TFileKind::Tiff;
    // A BMP, or an OS/2 bitmap array of them.
    if (HasBytesAt(data, 0, "BM"sv) || HasBytesAt(data, 0, "BA"sv))
        return TFileKind::Bmp;
    if (HasRawSignature(data))
        return TFileKind::Raw;
    if (LooksLikePcx(data))
        return TFileKind::Pcx;
    return TFileKind::Unknown;
}

void LoadRawOrRefuse(TByteSpan data, TBitmap& picture, TIOParams& params)
{
    // X3F is refused with its own message before LibRaw is tried.
    if (LooksLikeSigmaX3f(data))
        throw ELoadAborted("Sigma X3F pictures are not supported.");
    if (!LoadRaw(data, picture, params))
        throw ELoadAborted("Unknown picture format (not a camera RAW file LibRaw can read).");
}

std::int32_t LittleEndian32(TByteSpan data, std::size_t at)
{
    // No bounds check here: the caller must guarantee at + 3 < data.size().
    return std::int32_t(std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8
                        | std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24);
}

// Pixels per metre of a Windows BMP header (not the 12-byte OS/2 one).
void ReadBmpResolution(TByteSpan data, TIOParams& params)
{
    // 14 + 32 bytes reach the vertical resolution field (14 + 28, four bytes long); info headers
    // under 40 bytes have no resolution fields. A value of 2835 pixels per metre gives 2835 x
    // 0.0254, about 72 dpi.
    if (data.size() < 14 + 32 || LittleEndian32(data, 14) < 40)
        return;
    const std::int32_t x = LittleEndian32(data, 14 + 24);
    const std::int32_t y = LittleEndian32(data, 14 + 28);
    // A zero or negative resolution leaves DpiX and DpiY at the 0 that ClearLoadedFields set.
    if (x > 0 && y > 0) {
        params.DpiX = x * 0.0254;
        params.DpiY = y * 0.0254;
    }
}

// The size a BMP header gives, refused before the reader allocates anything
// when it is above the limit. A header too short to tell is left to the reader.
void CheckBmpSize(TByteSpan data)
{
    if (data.size() < 14 + 16)
        return;
    const std::int32_t headerSize = LittleEndian32(data, 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The 12-byte core header stores 16-bit width and height at 18 and 20; the longer headers
    // store signed 32-bit values at 18 and 22.
    if (headerSize == 12) {
        width = data[18] | data[19] << 8;
        height = data[20] | data[21] << 8;
    } else {
        width = LittleEndian32(data, 18);
        height = LittleEndian32(data, 22);
    }
    // A negative height marks bottom-up versus top-down row order, so its magnitude is checked:
    // -480 is checked as 480. A zero or negative width, or a zero height, is left for the reader
    // to reject.
    if (width > 0 && height != 0)
        CheckPictureSize(width, height < 0 ? -height : height);
}

// The first picture of an OS/2 bitmap array ("BA" headers of 14 bytes, each
// followed by a picture whose offsets count from the start of the file), as a
// BMP file image of its own.
TBytes FirstPictureOfArray(TByteSpan data)
{
    constexpr std::size_t ArrayHeaderSize = 14;
    using namespace std::string_view_literals;
    // Room is needed for the array header and the embedded picture's own 14-byte file header.
    if (data.size() < ArrayHeaderSize + 14)
        throw ELoadAborted("Bitmap image is not valid: the OS/2 bitmap array is too short.");
    if (!HasBytesAt(data, ArrayHeaderSize, "BM"sv)) {
        const std::string kind(reinterpret_cast<const char*>(data.data()) + ArrayHeaderSize, 2);
        throw ELoadAborted("The first picture of the OS/2 bitmap array is of the kind \"" + kind
                           + "\" (an icon or pointer), which is not supported; only \"BM\" pictures are read.");
    }
    // The copy drops the array header, but the pixel offset at byte 10 still counts from the
    // original file start. It is rebased by subtracting 14, so 74 becomes 60, and written back
    // little-endian.
    TBytes picture(data.begin() + ArrayHeaderSize, data.end());
    const std::uint32_t offset = std::uint32_t(LittleEndian32(picture, 10));
    // Without this check, the unsigned subtraction below would wrap around.
    if (offset < ArrayHeaderSize)
        throw ELoadAborted("Bitmap image is not valid: the pixel data offset of the OS/2 bitmap array points "
                           "into its header.");
    const std::uint32_t moved = offset - ArrayHeaderSize;
    for (int i = 0; i < 4; ++i)
        picture[10 + std::size_t(i)] = static_cast<std::uint8_t>(moved >> (8 * i));
    return picture;
}

void LoadBmp(TByteSpan file, TBitmap& picture, TIOParams& params)
{
    using namespace std::string_view_literals;
    // first stays empty unless the file is an array, and it stays alive for as long as data views
    // it.
    TBytes first;
    if (HasBytesAt(file, 0, "BA"sv))
        first = FirstPictureOfArray(file);
    const TByteSpan data = first.empty() ? file : TByteSpan(first);
    // Refuses an oversized picture from its header before LoadFromBmp allocates anything.
    CheckBmpSize(data);
    picture.LoadFromBmp(data);
    // The file's own depth was checked by the BMP reader; the 24-bit copy may be
    // three times larger.
    CheckPictureSize(picture.Width(), picture.Height());
    picture.SetPixelFormat(pf24bit);
    // Reads from data, so for an array the resolution comes from the embedded picture's header.
    ReadBmpResolution(data, params);
}

void LoadPcxPicture(TByteSpan data, TBitmap& picture, TIOParams& params)
{
    LoadPcx(data, picture);
    picture.SetPixelFormat(pf24bit);
    // Horizontal and vertical dots per inch, 16-bit little-endian at 12 and 14.
    if (data.size() >= 16) {
        const int x = data[12] | data[13] << 8;
        const int y = data[14] | data[15] << 8;
        if (x > 0 && y > 0) {
            params.DpiX = x;
            params.DpiY = y;
        }
    }
}

// Resets every field that loading fills, so nothing from a previous picture survives; the saving
// fields (JpegQuality, SaveOrientation and the rest) are left as they were.
void ClearLoadedFields(TIOParams& params)
{
    params.FileType.clear();
    params.Width = params.Height = 0;
    params.DpiX = params.DpiY = 0;
    params.Exif = TExifData{};
    params.ExifBlock.clear();
    params.IccProfile.clear();
    params.XmpPacket.clear();
    params.IptcBlock.clear();
    params.JpegSegments.clear();
    params.Warnings.clear();
}

// Loads into fresh objects so that a failure leaves the caller's untouched.
void LoadInto(TByteSpan data, const std::string& extension, TBitmap& picture, TIOParams& params)
{
    const TFileKind kind = SniffFormat(data);
    // Windows 1.x wrote device-dependent bitmaps: a zero word, then the size.
    if (kind == TFileKind::Unknown && extension == ".bmp" && data.size() >= 10 && data[0] == 0 && data[1] == 0)
        throw ELoadAborted("Windows 1.x bitmaps (a .bmp file that starts with a zero word instead of \"BM\") are "
                           "not supported.");
    // Unknown content with a RAW extension is not refused here; it falls through to
    // LoadRawOrRefuse below.
    if (kind == TFileKind::Unknown && !IsRawExtension(extension))
        throw ELoadAborted("Unknown picture format.");
    // Metadata is read into params before any pixels are decoded; if decoding later throws, the
    // caller discards these params.
    ReadMetadata(data, params);
    switch (kind) {
    case TFileKind::Jpeg: LoadJpeg(data, picture, params); break;
    case TFileKind::Png: LoadPng(data, picture, params); break;
    case TFileKind::Tiff:
        // With a RAW extension, LibRaw gets the first try and plain TIFF the second; a .dng that
        // LibRaw rejects is then read as TIFF, and both reasons appear in the error.
        if (!IsRawExtension(extension)) {
            LoadTiff(data, picture, params);
        } else if (!LoadRaw(data, picture, params)) {
            try {
                LoadTiff(data, picture, params);
            } catch (const ELoadAborted& e) {
                throw ELoadAborted(std::string("Neither a camera RAW picture LibRaw can read nor a readable TIFF (")
                                   + e.what() + ")");
            }
        }
        break;
    case TFileKind::Bmp:
        params.FileType = "BMP";
        LoadBmp(data, picture, params);
        break;
    case TFileKind::Pcx:
        params.FileType = "PCX";
        LoadPcxPicture(data, picture, params);
        break;
    case TFileKind::Raw:
    case TFileKind::Unknown: LoadRawOrRefuse(data, picture, params); break;
    }
    // A final guard that applies to every decoder, whatever path was taken above.
    if (picture.PixelFormat() != pf24bit || picture.Empty())
        throw ELoadAborted("The picture could not be decoded to 24 bits.");
    params.Width = picture.Width();
    params.Height = picture.Height();
}

// An empty what() would make the message end in nothing, so it is replaced with a generic reason.
std::string Reason(const char* what)
{
    const std::string reason = what;
    return reason.empty() ? "Unknown error." : reason;
}

std::optional<TSaveKind> FindSaveKind(const fs::path& file)
{
    const std::string ext = LowerExtension(file);
    // LowerExtension folds case first, so ".JPG" matches here.
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe")
        return TSaveKind::Jpeg;
    if (ext == ".tif" || ext == ".tiff")
        return TSaveKind::Tiff;
    if (ext == ".png")
        return TSaveKind::Png;
    if (ext == ".bmp")
        return TSaveKind::Bmp;
    return std::nullopt;
}

TSaveKind SaveKindOf(const fs::path& file)
{
    if (const std::optional<TSaveKind> kind = FindSaveKind(file))
        return *kind;
    throw std::runtime_error("Cannot save \"" + file.string() + "\": unknown picture file extension \""
                             + file.extension().string() + "\" (use .jpg, .tif, .png or .bmp).");
}

TBytes EncodePicture(TSaveKind kind, const TBitmap& picture, const TIOParams& params)
{
    // BMP is saved straight from the picture: it skips the 24-bit conversion, the colour profile
    // and WriteMetadata.
    if (kind == TSaveKind::Bmp) {
        const TByteBuffer bmp = picture.SaveToBmp();
        return TBytes(bmp.begin(), bmp.end());
    }
    TBitmap converted;
    // In24Bits may return picture itself or converted as its storage, so converted must outlive
    // every use of source.
    const TBitmap* source = &In24Bits(picture, converted);
    // A profile that IsRgbProfile rejects is dropped, and an empty span is passed instead.
    const TByteSpan icc = IsRgbProfile(params.IccProfile) ? TByteSpan(params.IccProfile) : TByteSpan();
    TBytes encoded;
    switch (kind) {
    case TSaveKind::Jpeg:
        encoded = EncodeJpeg(*source, params.JpegQuality, icc, params.DpiX, params.DpiY);
        break;
    case TSaveKind::Png: encoded = EncodePng(*source, icc, params.DpiX, params.DpiY); break;
    case TSaveKind::Tiff:
        encoded = EncodeTiff(*source, params.TiffCompression, params.JpegQuality, icc, params.DpiX,
                             params.DpiY, OrientationToWrite(params));
        break;
    case TSaveKind::Bmp: break;
    }
    return WriteMetadata(std::move(encoded), *source, params);
}

} // namespace

int OrientationToWrite(const TIOParams& params)
{
    // SaveOrientation wins when it is 1..8, otherwise the loaded EXIF orientation is used,
    // otherwise 0. For example, SaveOrientation 0 with Exif 6 gives 6, and SaveOrientation 9 with
    // no EXIF orientation gives 0.
    if (params.SaveOrientation >= 1 && params.SaveOrientation <= 8)
        return params.SaveOrientation;
    if (params.Exif.Orientation >= 1 && params.Exif.Orientation <= 8)
        return params.Exif.Orientation;
    return 0;
}

std::string LowerExtension(const fs::path& file)
{
    return AsciiLower(file.extension().string());
}

bool CanSavePictureAs(const fs::path& file)
{
    return FindSaveKind(file).has_value();
}

void LoadPictureFromMemory(std::span<const std::uint8_t> data, const std::string& extension, TBitmap& picture,
                           TIOParams& params)
{
    // LoadInto works on these locals, so a throw part-way through leaves the caller's picture and
    // params untouched.
    TBitmap loaded;
    TIOParams found = params;
    ClearLoadedFields(found);
    try {
        LoadInto(data, AsciiLower(extension), loaded, found);
    } catch (const ELoadAborted&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ELoadAborted("Out of memory while decoding the picture.");
    } catch (const std::exception& e) {
        throw ELoadAborted(Reason(e.what()));
    }
    picture = std::move(loaded);
    params = std::move(found);
}

namespace {

// The whole file, refused before it is read when it could never be decoded here.
TByteBuffer ReadPictureFile(const fs::path& file)
{
    try {
        std::error_code error;
        // The error_code overload keeps an unknown size from throwing; the memory check is skipped
        // when the size or the physical memory is unknown.
        const std::uintmax_t size = fs::file_size(file, error);
        const std::uint64_t memory = MemoryStatus().TotalPhys;
        if (!error && memory > 0 && size > memory)
            throw ELoadAborted("Cannot load \"" + file.string() + "\": the file is larger than the memory of this machine.");
        return ReadLargeFileBytes(file);
    } catch (const ELoadAborted&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ELoadAborted("Cannot load \"" + file.string() + "\": out of memory reading the file.");
    } catch (const std::exception& e) {
        throw ELoadAborted(Reason(e.what()));
    }
}

} // namespace

void LoadPicture(const fs::path& file, TBitmap& picture, TIOParams& params)
{
    // Called outside the try, so ReadPictureFile's errors are not prefixed a second time.
    const TByteBuffer data = ReadPictureFile(file);
    try {
        LoadPictureFromMemory(data, LowerExtension(file), picture, params);
    } catch (const ELoadAborted& e) {
        throw ELoadAborted("Cannot load \"" + file.string() + "\": " + e.what());
    }
}

void LoadPictureMetadata(const fs::path& file, TIOParams& params)
{
    const TByteBuffer data = ReadPictureFile(file);
    // The same refusal rule as LoadInto, but no pixels are decoded, so FileType, Width and Height
    // stay cleared.
    if (SniffFormat(data) == TFileKind::Unknown && !IsRawExtension(LowerExtension(file)))
        throw ELoadAborted("Cannot load \"" + file.string() + "\": Unknown picture format.");
    TIOParams found = params;
    ClearLoadedFields(found);
    ReadMetadata(data, found);
    params = std::move(found);
}

TByteBuffer LoadPictureAsBmp(const fs::path& file, TIOParams& params)
{
    const TByteBuffer data = ReadPictureFile(file);
    // Formats other than JPEG go through a full load into a TBitmap, and that picture is then
    // written out as BMP bytes.
    if (SniffFormat(data) != TFileKind::Jpeg) {
        TBitmap picture;
        try {
            LoadPictureFromMemory(data, LowerExtension(file), picture, params);
        } catch (const ELoadAborted& e) {
            throw ELoadAborted("Cannot load \"" + file.string() + "\": " + e.what());
        }
        return picture.SaveToBmp();
    }
    // A camera's JPEG, the common case, is decoded straight into the file image.
    TIOParams found = params;
    // As in LoadPictureFromMemory, the work happens on a copy, and params is replaced only after
    // LoadJpegAsBmp has returned.
    ClearLoadedFields(found);
    try {
        ReadMetadata(data, found);
        TBmpImage image = LoadJpegAsBmp(data, found);
        found.Width = image.Width();
        found.Height = image.Height();
        TByteBuffer bytes = image.TakeBytes();
        params = std::move(found);
        return bytes;
    } catch (const std::bad_alloc&) {
        throw ELoadAborted("Cannot load \"" + file.string() + "\": out of memory while decoding the picture.");
    } catch (const std::exception& e) {
        throw ELoadAborted("Cannot load \"" + file.string() + "\": " + Reason(e.what()));
    }
}

std::vector<std::uint8_t> EncodePictureFile(const fs::path& file, const TBitmap& picture, const TIOParams& params)
{
    // Called outside the try, so an unknown-extension message is not wrapped in a second "Cannot
    // save" prefix.
    const TSaveKind kind = SaveKindOf(file);
    try {
        if (picture.Empty())
            throw std::runtime_error("the picture is empty.");
        return EncodePicture(kind, picture, params);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Cannot save \"" + file.string() + "\": out of memory.");
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot save \"" + file.string() + "\": " + e.what());
    }
}

void SavePicture(const fs::path& file, const TBitmap& picture, const TIOParams& params)
{
    // Encoding finishes before the write starts, so a failed encode never touches the existing
    // file.
    WriteFileAtomically(file, EncodePictureFile(file, picture, params));
}

std::vector<std::uint8_t> SavePictureToMemory(const fs::path& name, const TBitmap& picture, const TIOParams& params)
{
    // Same as EncodePictureFile, but the messages leave out the name because the result is not a
    // file.
    const TSaveKind kind = SaveKindOf(name);
    try {
        if (picture.Empty())
            throw std::runtime_error("the picture is empty.");
        return EncodePicture(kind, picture, params);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Cannot save the picture: out of memory.");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Cannot save the picture: ") + e.what());
    }
}
