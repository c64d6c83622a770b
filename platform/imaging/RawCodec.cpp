// Camera RAW pictures with LibRaw (the thread-safe libraw_r): full-quality
// interpolation (LibRaw's default, AHD), the camera's white balance, 8 bits per
// channel in sRGB.
//
// LibRaw reports some damaged files as decoded: a cut-off NEF only calls the
// data-error callback, and a cut-off RW2 "decodes" whatever follows the end of
// the file. Both count as damage here.

#include <libraw/libraw.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "PictureCodecs.h"

namespace {

struct TRawDamage {
    bool seen = false;
    int offset = 0;
};

void RawDataError(void* data, const char*, const int offset)
{
    auto* damage = static_cast<TRawDamage*>(data);
    if (!damage->seen)
        damage->offset = offset;
    damage->seen = true;
}

std::string RawFailure(const char* step, int code)
{
    return std::string("RAW picture cannot be decoded (") + step + "): " + libraw_strerror(code);
}

void CheckNoDamage(const TRawDamage& damage, LibRaw& raw)
{
    if (damage.seen || raw.error_count() > 0)
        throw ELoadAborted("RAW picture data is damaged or cut off (first bad data at byte "
                           + std::to_string(damage.offset) + ").");
}

// LibRaw's flip (bit 0 mirrors left-right, bit 1 top-bottom, bit 2 swaps rows
// and columns) as the EXIF orientation code it was made from.
int OrientationFromFlip(int flip)
{
    static constexpr int exif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? exif[flip] : 1;
}

std::string TextField(const char* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

// For the RAW formats exiv2 cannot read, the camera data LibRaw found.
void FillFromLibRaw(const libraw_data_t& data, TExifData& exif)
{
    exif.Make = TextField(data.idata.make, sizeof data.idata.make);
    exif.Model = TextField(data.idata.model, sizeof data.idata.model);
    exif.ExposureTime = data.other.shutter;
    exif.FNumber = data.other.aperture;
    exif.FocalLength = data.other.focal_len;
    exif.ISOSpeedRatings[0] = int(data.other.iso_speed);
    if (data.other.timestamp > 0) {
        std::tm local{};
        if (localtime_r(&data.other.timestamp, &local)) {
            char text[32];
            std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
            exif.DateTime = exif.DateTimeOriginal = text;
        }
    }
    exif.HasEXIFData = !exif.Make.empty();
}

} // namespace

bool LooksLikeSigmaX3f(TByteSpan data)
{
    return data.size() >= 4 && std::memcmp(data.data(), "FOVb", 4) == 0;
}

bool LoadRaw(TByteSpan data, TBitmap& picture, TIOParams& params)
{
    if (LooksLikeSigmaX3f(data))
        throw ELoadAborted("Sigma X3F pictures are not supported.");
    // 766 KB: never on a worker thread's stack.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    TRawDamage damage;
    raw->set_dataerror_handler(RawDataError, &damage);
    libraw_output_params_t& options = raw->imgdata.params;
    options.use_camera_wb = 1;
    options.output_bps = 8;
    options.output_color = 1; // sRGB
    options.user_flip = 0;    // the stored frame; the orientation is reported instead

    int rc = raw->open_buffer(const_cast<std::uint8_t*>(data.data()), data.size());
    if (rc == LIBRAW_FILE_UNSUPPORTED)
        return false;
    params.FileType = "RAW";
    if (rc != LIBRAW_SUCCESS)
        throw ELoadAborted(RawFailure("open", rc));
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // The raw samples (2 bytes each) and the 4-channel working image (8 bytes).
    CheckPictureSize(sizes.width, sizes.height,
                     std::uint64_t(sizes.raw_width) * sizes.raw_height * 2
                         + std::uint64_t(sizes.iwidth) * sizes.iheight * 8);
    // Some decoders (Panasonic's) read on past the end of the file without a
    // word. No format stores less than a quarter of a bit per sensor pixel.
    // The pixels of a headerless file, which LibRaw knows by its size (the
    // Kodak compacts' .raw), start at byte 0.
    const INT64 dataOffset = raw->get_internal_data_pointer()->unpacker_data.data_offset;
    const std::uint64_t leastData = std::uint64_t(sizes.raw_width) * sizes.raw_height / 32;
    if (dataOffset < 0 || std::uint64_t(dataOffset) >= data.size()
        || data.size() - std::uint64_t(dataOffset) < leastData)
        throw ELoadAborted("RAW picture data is missing or cut off (the file holds "
                           + std::to_string(data.size()) + " bytes).");

    if ((rc = raw->unpack()) != LIBRAW_SUCCESS)
        throw ELoadAborted(RawFailure("unpack", rc));
    CheckNoDamage(damage, *raw);
    if ((rc = raw->dcraw_process()) != LIBRAW_SUCCESS)
        throw ELoadAborted(RawFailure("process", rc));
    CheckNoDamage(damage, *raw);

    int width = 0, height = 0, colours = 0, bits = 0;
    raw->get_mem_image_format(&width, &height, &colours, &bits);
    if (bits != 8 || (colours != 3 && colours != 1))
        throw ELoadAborted("RAW picture has an unexpected output format.");
    CheckPictureSize(width, height);
    TBitmap decoded(width, height, pf24bit);
    if (colours == 3) {
        // Straight into the rows, blue first.
        if ((rc = raw->copy_mem_image(decoded.ScanLine(0), int(decoded.RowStride()), 1)) != LIBRAW_SUCCESS)
            throw ELoadAborted(RawFailure("copy", rc));
    } else {
        TBytes grey(std::size_t(width) * std::size_t(height));
        if ((rc = raw->copy_mem_image(grey.data(), width, 0)) != LIBRAW_SUCCESS)
            throw ELoadAborted(RawFailure("copy", rc));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memset(decoded.ScanLine(y) + 3 * x, grey[std::size_t(y) * std::size_t(width) + std::size_t(x)], 3);
    }

    // LibRaw knows the orientation of every format (some keep it outside EXIF).
    params.Exif.Orientation = OrientationFromFlip(sizes.flip);
    if (!params.Exif.HasEXIFData)
        FillFromLibRaw(raw->imgdata, params.Exif);
    // The output is sRGB whatever profile the RAW file carries.
    params.IccProfile.clear();
    params.DpiX = params.DpiY = 0;
    picture = std::move(decoded);
    return true;
}
