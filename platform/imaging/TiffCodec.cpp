// TIFF files with libtiff, read from and written to memory.
//
// libtiff reports errors by return codes and a message handler. The handler is
// given per file through TIFFOpenOptions, so two threads never mix their
// messages; warnings are dropped.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "PictureCodecs.h"

namespace {

// Holds the first error libtiff reports for one open file; the error handler fills it and the
// caller turns it into the exception text.
struct TTiffMessages {
    char text[512] = {};
    bool failed = false;
};

// Only the first error's text is kept: later ones would describe follow-on failures. failed is set
// on every call, so callers see an error even when its text was not kept. The text is formatted
// into 400 bytes first, then prefixed with the module name and cut to fit the 512-byte field.
int TiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* messages = static_cast<TTiffMessages*>(user);
    if (!messages->failed) {
        char text[400];
        std::vsnprintf(text, sizeof text, format, args);
        if (module && *module)
            std::snprintf(messages->text, sizeof messages->text, "%s: %s", module, text);
        else
            std::snprintf(messages->text, sizeof messages->text, "%s", text);
    }
    messages->failed = true;
    return 1;
}

// Every warning is dropped; only errors reach TTiffMessages.
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages that libtiff sends without a file at hand would go to stderr.
void SilenceGlobalHandlers()
{
    // call_once clears the global handlers once per process, even when several threads open files
    // at the same time.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Deleters let unique_ptr free the options and close the handle on every exit path, including
// exceptions thrown halfway through reading or writing.
struct TOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TTiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// The returned options point at messages. messages must therefore outlive any TIFF opened with
// them, including its close. LoadTiff and EncodeTiff declare messages before options and tif, so
// it is destroyed last.
std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> MakeOptions(TTiffMessages& messages)
{
    SilenceGlobalHandlers();
    std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
    // TIFFOpenOptionsAlloc gives null only when it cannot allocate, so that is reported as
    // bad_alloc.
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffWarning, nullptr);
    return options;
}

// ---- reading from memory --------------------------------------------------

struct TTiffSource {
    // A read-only view of the caller's bytes. data must stay alive until the TIFF is closed.
    // position may pass size after a seek.
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t position;
};

// Copies at most what remains from position and advances it. For example, size 100, position 90
// and a request for 20 copy 10 bytes. At or past the end, or for a negative size, it returns 0.
tmsize_t SourceRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* source = static_cast<TTiffSource*>(handle);
    if (size < 0 || source->position >= source->size)
        return 0;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(size), source->size - source->position);
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return tmsize_t(count);
}

// The reader never writes, so every write reports 0 bytes.
tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return 0; }

// SEEK_CUR and SEEK_END are relative to position and size; anything else counts from 0. The
// position is not bounded: a later read past the end returns 0.
toff_t SourceSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TTiffSource*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? source->position : whence == SEEK_END ? source->size : 0;
    source->position = base + offset;
    return source->position;
}

// The bytes belong to the caller, so closing has nothing to release.
int NoClose(thandle_t) { return 0; }
toff_t SourceSize(thandle_t handle) { return static_cast<TTiffSource*>(handle)->size; }

// Offers the whole buffer as the file's mapping, so libtiff can read from it in place; 1 reports
// that mapping succeeded.
int SourceMap(thandle_t handle, void** base, toff_t* size)
{
    auto* source = static_cast<TTiffSource*>(handle);
    *base = const_cast<std::uint8_t*>(source->data);
    *size = source->size;
    return 1;
}

// Nothing was allocated by the mapping, so there is nothing to undo.
void SourceUnmap(thandle_t, void*, toff_t) {}

// ---- what the first page holds --------------------------------------------

struct TTiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t photometric = 0;
    bool hasPhotometric = false;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    int colourSamples = 0;      // 1 grey or palette, 3 RGB, 4 CMYK
    int alpha = 0;              // 0 none, EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
};

// Photometric is read without a default so that hasPhotometric tells whether the tag exists. When
// it is absent, photometric stays 0 and falls into the grey case of the switch. ReadableByRows
// checks hasPhotometric first and refuses such files.
TTiffLayout ReadLayout(TIFF* tif)
{
    TTiffLayout layout;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    layout.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) == 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &layout.compression);
    switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE: layout.colourSamples = 1; break;
    case PHOTOMETRIC_RGB: layout.colourSamples = 3; break;
    // Only the CMYK ink set counts as 4 colour samples. Other ink sets get 0 and so are left to
    // the RGBA reader.
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
        layout.colourSamples = inkSet == INKSET_CMYK ? 4 : 0;
        break;
    }
    default: layout.colourSamples = 0; break;
    }
    // Only the first extra sample is examined, and only when it is alpha. Other extra samples stay
    // counted in samples, so the row reader steps over them.
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra
        && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA))
        layout.alpha = extra[0];
    return layout;
}

// The common layouts are read row by row with exact 16-bit rounding and no
// extra memory; everything else goes through libtiff's RGBA reader. Signed
// samples and 16-bit CMYK are only read here: the RGBA reader would take
// signed samples for unsigned ones and refuses 16-bit CMYK.
bool ReadableByRows(TIFF* tif, const TTiffLayout& l)
{
    // Tiled files, a missing photometric tag and unknown colour layouts all go to the RGBA reader.
    if (TIFFIsTiled(tif) || !l.hasPhotometric || l.colourSamples == 0)
        return false;
    // Unsigned samples pass at any depth checked below. Signed ones pass only at 8 or 16 bits and
    // never as palette indices.
    if (l.sampleFormat != SAMPLEFORMAT_UINT
        && !(l.sampleFormat == SAMPLEFORMAT_INT && l.photometric != PHOTOMETRIC_PALETTE && (l.bits == 8 || l.bits == 16)))
        return false;
    // A pixel must hold its colour samples. Separate planes are accepted only for one sample per
    // pixel, where they match the contiguous layout.
    if (l.samples < l.colourSamples || (l.planar != PLANARCONFIG_CONTIG && l.samples > 1))
        return false;
    // Alpha is read from the sample right after the colour samples, so that sample must exist.
    if (l.alpha && l.samples < l.colourSamples + 1)
        return false;
    if (l.compression == COMPRESSION_OJPEG)
        return false;
    switch (l.photometric) {
    case PHOTOMETRIC_RGB: return l.bits == 8 || l.bits == 16;
    // 8-bit unsigned CMYK is left to the RGBA reader, which handles it. 16-bit CMYK of either kind
    // and 8-bit signed CMYK stay here.
    case PHOTOMETRIC_SEPARATED: return l.bits == 16 || (l.bits == 8 && l.sampleFormat == SAMPLEFORMAT_INT);
    case PHOTOMETRIC_PALETTE: return l.samples == 1 && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8);
    default:
        return l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16;
    }
}

// Sample i of a row, packed MSB first for depths below 8.
unsigned SampleAt(const std::uint8_t* row, std::size_t i, int bits)
{
    // For depths below 8, sample i starts at bit i × bits, counted from the high bit. For example,
    // 4 bits and i = 3 give bit 12: byte 1, shift 8 - 4 - 4 = 0, mask 15, so the result is the low
    // nibble of row[1].
    switch (bits) {
    case 8: return row[i];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2); // libtiff has already put it in the machine's order
        return v;
    }
    default: {
        const std::size_t bit = i * std::size_t(bits);
        return (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
    }
    }
}

// Low depths are stretched to 0..255 by multiplying by 255 / (2^bits - 1): ×85 for 2 bits and ×17
// for 4 bits, so a 4-bit 10 becomes 170. 8 bits pass through unchanged.
std::uint8_t To8Bits(unsigned v, int bits)
{
    switch (bits) {
    case 1: return v ? 255 : 0;
    case 2: return std::uint8_t(v * 85);
    case 4: return std::uint8_t(v * 17);
    case 16: return Scale16To8(v);
    default: return std::uint8_t(v);
    }
}

struct TPalette {
    std::vector<std::uint8_t> red, green, blue;
};

// The colour map holds 1 << bits entries per channel. This matches every index SampleAt can return
// at that depth, so ConvertRow never indexes past the palette.
TPalette ReadPalette(TIFF* tif, int bits)
{
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        throw ELoadAborted("TIFF palette picture without a colour map.");
    const std::size_t entries = std::size_t(1) << bits;
    // Some old writers stored 8-bit values in the 16-bit colour map.
    bool eightBit = true;
    // One entry above 255 in any channel makes the whole map count as 16-bit.
    for (std::size_t i = 0; i < entries; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255)
            eightBit = false;
    TPalette palette;
    for (std::size_t i = 0; i < entries; ++i) {
        palette.red.push_back(eightBit ? std::uint8_t(r[i]) : Scale16To8(r[i]));
        palette.green.push_back(eightBit ? std::uint8_t(g[i]) : Scale16To8(g[i]));
        palette.blue.push_back(eightBit ? std::uint8_t(b[i]) : Scale16To8(b[i]));
    }
    return palette;
}

// Blends a colour over white. The associated case adds the missing 255 - a and caps the result;
// for example, c = 100 and a = 128 give 227.
std::uint8_t Composite(std::uint8_t c, std::uint8_t a, int alpha)
{
    if (alpha == EXTRASAMPLE_UNASSALPHA)
        return OverWhite(c, a);
    return std::uint8_t(std::min(255, c + 255 - a)); // associated: colour already multiplied by alpha
}

// Sample i as an unsigned value of the same depth. A signed sample runs from
// the most negative value (black) to the largest (white): flipping its sign
// bit moves it onto the unsigned scale.
unsigned UnsignedSampleAt(const std::uint8_t* row, std::size_t i, const TTiffLayout& l)
{
    // The sign flip is used only for 8 and 16 bits, the only signed depths ReadableByRows lets
    // through. At 8 bits, -128 (0x80) becomes 0 and 127 (0x7F) becomes 255.
    const unsigned v = SampleAt(row, i, l.bits);
    return l.sampleFormat == SAMPLEFORMAT_INT ? v ^ (1u << (l.bits - 1)) : v;
}

// CMYK ink to RGB light, as libtiff's RGBA reader does for 8 bits, at full
// depth: each colour is (max - ink) x (max - black) / max.
unsigned InkToLight(unsigned ink, unsigned black, int bits)
{
    // Rounded to nearest by adding max / 2. For example, at 8 bits, ink 55 and black 0 give (200 ×
    // 255 + 127) / 255 = 200; black at 255 gives 0.
    const unsigned max = (1u << bits) - 1;
    return unsigned((std::uint64_t(max - ink) * (max - black) + max / 2) / max);
}

// Writes one 24-bit row as blue, green, red. first is the index of the pixel's first sample; the
// stride samples includes any extra samples.
void ConvertRow(const std::uint8_t* in, std::uint8_t* out, const TTiffLayout& l, const TPalette& palette)
{
    for (std::uint32_t x = 0; x < l.width; ++x) {
        const std::size_t first = std::size_t(x) * l.samples;
        std::uint8_t bgr[3];
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            const unsigned index = SampleAt(in, first, l.bits);
            bgr[0] = palette.blue[index];
            bgr[1] = palette.green[index];
            bgr[2] = palette.red[index];
        } else if (l.colourSamples == 1) {
            unsigned v = UnsignedSampleAt(in, first, l);
            // White-is-zero grey is inverted at its own depth before scaling, so 0 becomes the
            // brightest value.
            if (l.photometric == PHOTOMETRIC_MINISWHITE)
                v = ((1u << l.bits) - 1) - v;
            bgr[0] = bgr[1] = bgr[2] = To8Bits(v, l.bits);
        } else if (l.colourSamples == 4) {
            const unsigned black = UnsignedSampleAt(in, first + 3, l);
            // Cyan, magenta and yellow become red, green and blue. They are stored in reverse
            // order because the row is blue first.
            for (int c = 0; c < 3; ++c)
                bgr[2 - c] = To8Bits(InkToLight(UnsignedSampleAt(in, first + std::size_t(c), l), black, l.bits), l.bits);
        } else {
            for (int c = 0; c < 3; ++c)
                bgr[2 - c] = To8Bits(UnsignedSampleAt(in, first + std::size_t(c), l), l.bits);
        }
        if (l.alpha) {
            // Alpha is scaled to 8 bits like the colours, then each channel is composited over
            // white.
            const std::uint8_t a = To8Bits(UnsignedSampleAt(in, first + std::size_t(l.colourSamples), l), l.bits);
            for (std::uint8_t& c : bgr)
                c = Composite(c, a, l.alpha);
        }
        out[3 * x] = bgr[0];
        out[3 * x + 1] = bgr[1];
        out[3 * x + 2] = bgr[2];
    }
}

std::string Damaged(const TTiffMessages& messages)
{
    // Prefers libtiff's own message; the generic text covers failures that reported none.
    return std::string("TIFF data is damaged: ") + (messages.failed ? messages.text : "a row could not be read.");
}

TBitmap ReadByRows(TIFF* tif, const TTiffLayout& l, const TTiffMessages& messages)
{
    // This counts bits, not bytes: width × samples × bits. libtiff's scanline buffer, converted to
    // bits, must hold every sample ConvertRow reads. For example, 10 pixels of 3 8-bit samples
    // need 240 bits, so a scanline of at least 30 bytes.
    const std::uint64_t rowBytes = std::uint64_t(l.width) * l.samples * l.bits;
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (scanline <= 0 || std::uint64_t(scanline) * 8 < rowBytes)
        throw ELoadAborted(Damaged(messages));
    CheckPictureSize(l.width, l.height, std::uint64_t(scanline));
    const TPalette palette = l.photometric == PHOTOMETRIC_PALETTE ? ReadPalette(tif, l.bits) : TPalette{};
    TBitmap picture(int(l.width), int(l.height), pf24bit);
    TBytes row(static_cast<std::size_t>(scanline));
    // Rows are read in increasing order, as libtiff's scanline interface needs for compressed
    // strips.
    for (std::uint32_t y = 0; y < l.height; ++y) {
        // Any error reported while reading a row counts as damage, even when the call itself
        // returned success.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0 || messages.failed)
            throw ELoadAborted(Damaged(messages));
        ConvertRow(row.data(), picture.ScanLine(int(y)), l, palette);
    }
    return picture;
}

struct TRgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// libtiff's RGBA reader: tiles, separate planes, YCbCr, CMYK, JPEG, LogLuv ...
// It needs 4 bytes per pixel besides the picture.
TBitmap ReadThroughRgba(TIFF* tif, const TTiffLayout& l, const TTiffMessages& messages)
{
    // The reason buffer receives libtiff's explanation when the picture is refused.
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tif, reason))
        throw ELoadAborted(std::string("TIFF picture cannot be read: ") + reason);
    // The size check includes the raster of 4 bytes per pixel that this path needs in addition to
    // the picture.
    CheckPictureSize(l.width, l.height, std::uint64_t(l.width) * l.height * 4);
    TIFFRGBAImage image{};
    // With stop-on-error 1, the reader stops at the first error instead of filling the rest.
    if (!TIFFRGBAImageBegin(&image, tif, 1, reason))
        throw ELoadAborted(std::string("TIFF picture cannot be read: ") + reason);
    // From here on, TIFFRGBAImageEnd runs on every exit, including the throws below.
    std::unique_ptr<TIFFRGBAImage, TRgbaImageEnd> end(&image);
    // Rows in stored order: the Orientation tag is reported, not applied here.
    image.req_orientation = ORIENTATION_TOPLEFT;
    image.orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint32_t> raster(std::size_t(l.width) * l.height);
    if (!TIFFRGBAImageGet(&image, raster.data(), l.width, l.height) || messages.failed)
        throw ELoadAborted(Damaged(messages));
    TBitmap picture(int(l.width), int(l.height), pf24bit);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        const std::uint32_t* in = raster.data() + std::size_t(y) * l.width;
        std::uint8_t* out = picture.ScanLine(int(y));
        for (std::uint32_t x = 0; x < l.width; ++x) {
            // Colours come multiplied by alpha (255 when there is none).
            const unsigned a = TIFFGetA(in[x]);
            // Same arithmetic as associated alpha in Composite: the colour plus the missing 255 -
            // a, capped, which lays the pixel over white.
            out[3 * x] = std::uint8_t(std::min(255u, TIFFGetB(in[x]) + 255 - a));
            out[3 * x + 1] = std::uint8_t(std::min(255u, TIFFGetG(in[x]) + 255 - a));
            out[3 * x + 2] = std::uint8_t(std::min(255u, TIFFGetR(in[x]) + 255 - a));
        }
    }
    return picture;
}

// DPI is set only when both resolutions exist and both convert to positive values; otherwise
// params keeps what it had. The unit defaults to inches.
void ReadResolution(TIFF* tif, TIOParams& params)
{
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        const double dpiX = DotsPerInch(x, unit);
        const double dpiY = DotsPerInch(y, unit);
        if (dpiX > 0 && dpiY > 0) {
            params.DpiX = dpiX;
            params.DpiY = dpiY;
        }
    }
    std::uint32_t length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) && profile && length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(profile);
        // The profile bytes are copied, since they belong to the TIFF handle, which is closed when
        // LoadTiff returns.
        params.IccProfile.assign(bytes, bytes + length);
    }
}

// ---- writing to memory ----------------------------------------------------

struct TTiffTarget {
    // A growing output buffer. position may pass the end after a seek.
    TBytes data;
    std::uint64_t position = 0;
};

// Lets libtiff read back bytes already written, with the same rules as SourceRead.
tmsize_t TargetRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* target = static_cast<TTiffTarget*>(handle);
    if (size < 0 || target->position >= target->data.size())
        return 0;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(size), target->data.size() - target->position);
    std::memcpy(buffer, target->data.data() + target->position, count);
    target->position += count;
    return tmsize_t(count);
}

// Grows the buffer to the end of the write. Capacity at least doubles, so many small writes stay
// cheap. A gap left by seeking past the end is zero-filled by resize. When memory runs out, it
// reports 0 bytes written instead of throwing through libtiff.
tmsize_t TargetWrite(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* target = static_cast<TTiffTarget*>(handle);
    if (size < 0)
        return 0;
    try {
        const std::uint64_t end = target->position + std::uint64_t(size);
        if (end > target->data.size()) {
            if (end > target->data.capacity())
                target->data.reserve(std::max<std::uint64_t>(end, target->data.capacity() * 2));
            target->data.resize(end);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(target->data.data() + target->position, buffer, std::size_t(size));
    target->position += std::uint64_t(size);
    return size;
}

toff_t TargetSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* target = static_cast<TTiffTarget*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? target->position : whence == SEEK_END ? target->data.size() : 0;
    target->position = base + offset;
    return target->position;
}

toff_t TargetSize(thandle_t handle) { return static_cast<TTiffTarget*>(handle)->data.size(); }
// The writer offers no mapping; 0 tells libtiff to use the read and write callbacks.
int NoMap(thandle_t, void**, toff_t*) { return 0; }

// None, and any value not listed, maps to no compression.
std::uint16_t CompressionTag(TTiffCompression compression)
{
    switch (compression) {
    case TTiffCompression::LZW: return COMPRESSION_LZW;
    case TTiffCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    case TTiffCompression::JPEG: return COMPRESSION_JPEG;
    case TTiffCompression::None: break;
    }
    return COMPRESSION_NONE;
}

// Always writes 3 contiguous 8-bit samples per pixel.
void SetTags(TIFF* tif, const TBitmap& picture, TTiffCompression compression, int jpegQuality, TByteSpan icc,
             double dpiX, double dpiY, int orientation)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.Width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.Height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, CompressionTag(compression));
    if (compression == TTiffCompression::JPEG) {
        // The usual JPEG-in-TIFF: YCbCr 4:2:0, converted from RGB by the codec.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        // The JPEG quality and colour mode tags belong to the JPEG codec, so they are set after
        // the compression tag selects it.
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, jpegQuality);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (compression != TTiffCompression::None)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    // The default strip size depends on the row size, so width, samples, bits and photometric are
    // set first.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (dpiX > 0 && dpiY > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpiX));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpiY));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // Orientation is written only for the 8 values TIFF defines; anything else leaves the tag out.
    if (orientation >= 1 && orientation <= 8)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(orientation));
    if (!icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
}

} // namespace

// Reads only the first page. params.FileType is set before any check, so it holds even when
// loading throws.
void LoadTiff(TByteSpan data, TBitmap& picture, TIOParams& params)
{
    params.FileType = "TIFF";
    TTiffMessages messages;
    auto options = MakeOptions(messages);
    // source and messages are declared before tif, so both outlive the handle and its close.
    TTiffSource source{data.data(), data.size(), 0};
    TTiffPtr tif(TIFFClientOpenExt("picture", "r", &source, SourceRead, NoWrite, SourceSeek, NoClose, SourceSize,
                                   SourceMap, SourceUnmap, options.get()));
    if (!tif)
        throw ELoadAborted(std::string("TIFF data is not valid: ")
                           + (messages.failed ? messages.text : "the file could not be opened."));
    const TTiffLayout layout = ReadLayout(tif.get());
    CheckPictureSize(layout.width, layout.height);
    // A compression this libtiff build has no codec for is rejected before any decoding.
    if (!TIFFIsCODECConfigured(layout.compression))
        throw ELoadAborted("TIFF compression " + std::to_string(layout.compression) + " is not supported.");
    picture = ReadableByRows(tif.get(), layout) ? ReadByRows(tif.get(), layout, messages)
                                               : ReadThroughRgba(tif.get(), layout, messages);
    ReadResolution(tif.get(), params);
}

TBytes EncodeTiff(const TBitmap& picture, TTiffCompression compression, int jpegQuality, TByteSpan iccProfile,
                  double dpiX, double dpiY, int orientation)
{
    // Validation comes before any libtiff object is made, so bad arguments allocate nothing.
    if (picture.PixelFormat() != pf24bit)
        throw std::runtime_error("TIFF files are written from 24-bit pictures only.");
    if (compression == TTiffCompression::JPEG && (jpegQuality < 1 || jpegQuality > 100))
        throw std::runtime_error("JPEG quality " + std::to_string(jpegQuality) + " is outside 1 to 100.");
    TTiffMessages messages;
    auto options = MakeOptions(messages);
    // target is declared before tif, so closing the handle still writes into a live buffer.
    TTiffTarget target;
    TTiffPtr tif(TIFFClientOpenExt("picture", "w", &target, TargetRead, TargetWrite, TargetSeek, NoClose,
                                   TargetSize, NoMap, SourceUnmap, options.get()));
    if (!tif)
        throw std::runtime_error(std::string("TIFF writing failed: ") + messages.text);
    SetTags(tif.get(), picture, compression, jpegQuality, iccProfile, dpiX, dpiY, orientation);
    // One reusable row buffer. Each row is reordered from the bitmap's blue-green-red to the
    // red-green-blue order that the photometric tag declares.
    TBytes rgb(std::size_t(picture.Width()) * 3);
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* bgr = picture.ScanLine(y);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = bgr[i + 2];
            rgb[i + 1] = bgr[i + 1];
            rgb[i + 2] = bgr[i];
        }
        if (TIFFWriteScanline(tif.get(), rgb.data(), std::uint32_t(y), 0) < 0)
            throw std::runtime_error(std::string("TIFF writing failed: ") + messages.text);
    }
    // messages.failed also catches errors that libtiff reported without a failing return code.
    if (!TIFFWriteDirectory(tif.get()) || messages.failed)
        throw std::runtime_error(std::string("TIFF writing failed: ") + messages.text);
    // Closing here, before the move, lets anything libtiff still buffers reach target.data.
    tif.reset();
    return std::move(target.data);
}
