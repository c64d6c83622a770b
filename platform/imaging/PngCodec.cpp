// PNG files with libpng.
//
// libpng reports errors through our error function, which longjmps back to the
// setjmp in the function that called into libpng. Those functions hold no C++
// object with a destructor; the buffers live in the reader/writer objects.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "PictureCodecs.h"

namespace {

// Error text for one libpng struct; it is zero-filled, so an empty first character means no error
// has been recorded yet.
struct TPngMessage {
    char text[256] = {};
};

extern "C" void PngError(png_structp png, png_const_charp message)
{
    auto* target = static_cast<TPngMessage*>(png_get_error_ptr(png));
    // Only the first message since creation is kept, and later calls leave it in place.
    if (target && target->text[0] == '\0')
        std::snprintf(target->text, sizeof target->text, "%s", message ? message : "unknown error");
    // Never returns: it jumps to the setjmp of whichever reader or writer method is running, which
    // then returns false.
    png_longjmp(png, 1);
}

// Warnings (an ancillary chunk with a bad CRC, an odd colour profile) do not
// make a picture unreadable.
extern "C" void PngWarning(png_structp, png_const_charp) {}

// In-memory cursor over the file image; position starts at 0 and is only advanced by PngRead,
// never past size.
struct TPngSource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

extern "C" void PngRead(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    // Because position never exceeds size, the subtraction cannot wrap, and a request longer than
    // the rest of the data becomes a libpng error instead of a read past the end.
    if (length > source->size - source->position)
        png_error(png, "The file ends early (truncated)");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

// Owns the libpng read structs. ReadHeader must succeed first, then exactly one of ReadImage or
// ReadAlphaRows is called; the ICC and EXIF pointers point into libpng's memory and live as long
// as the reader.
class TPngReader {
public:
    explicit TPngReader(TByteSpan data)
    {
        m_source.data = data.data();
        m_source.size = data.size();
    }
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;
    ~TPngReader()
    {
        if (m_png)
            png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    }

    // Reads the chunks before the picture data and sets up the conversion to
    // 8-bit BGR (or BGRA when the picture has transparency). False on error.
    bool ReadHeader()
    {
        // The error pointer is this reader's own message, so PngError writes where Message()
        // reads.
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_message, PngError, PngWarning);
        if (!m_png) {
            std::strcpy(m_message.text, "Out of memory");
            return false;
        }
        // A nonzero return means PngError jumped back from somewhere below in this method.
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        m_info = png_create_info_struct(m_png);
        if (!m_info)
            png_error(m_png, "Out of memory");
        png_set_read_fn(m_png, &m_source, PngRead);
        png_read_info(m_png, m_info);

        // The transforms must all be set before png_read_update_info, so that the width, channels
        // and depth read back describe the converted rows.
        png_set_expand(m_png);      // palette to RGB, grey below 8 bits to 8, tRNS to alpha
        png_set_scale_16(m_png);    // 16-bit samples rounded to 8 bits
        png_set_gray_to_rgb(m_png);
        png_set_bgr(m_png);
        // Seven passes for an Adam7 picture, one otherwise; Interlaced() tests this count.
        m_passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        m_width = png_get_image_width(m_png, m_info);
        m_height = png_get_image_height(m_png, m_info);
        m_channels = png_get_channels(m_png, m_info);
        // The row buffers below are sized for 8-bit samples at 3 or 4 bytes per pixel, so any
        // other layout is refused.
        if ((m_channels != 3 && m_channels != 4) || png_get_bit_depth(m_png, m_info) != 8)
            png_error(m_png, "Unexpected sample layout after conversion");

        png_charp name = nullptr;
        int compression = 0;
        if (!png_get_iCCP(m_png, m_info, &name, &compression, &m_icc, &m_iccLength))
            m_icc = nullptr;
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        // Only a per-metre density is converted; 11811 pixels per metre times 0.0254 gives about
        // 300 dpi. An unknown unit states only the aspect and leaves 0.
        if (png_get_pHYs(m_png, m_info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
            m_dpiX = x * 0.0254;
            m_dpiY = y * 0.0254;
        }
        if (!png_get_eXIf_1(m_png, m_info, &m_exifLength, &m_exif))
            m_exif = nullptr;
        return true;
    }

    // Every pass of every row into rows (one pointer per row), then the chunks
    // after the picture data. False on error.
    bool ReadImage(png_bytepp rows)
    {
        // Each method sets its own jump point, because the stack frame of the setjmp in ReadHeader
        // has already returned.
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        // With interlace handling switched on, this runs every pass over the same row pointers.
        png_read_image(m_png, rows);
        // Reads the chunks after the picture data without storing them; damage there still fails
        // the load.
        png_read_end(m_png, nullptr);
        return true;
    }

    // Non-interlaced BGRA rows through one row buffer, composited over white
    // into picture. False on error.
    bool ReadAlphaRows(std::uint8_t* row, TBitmap& picture)
    {
        // Used only for non-interlaced data, where each row is final after a single read, so one
        // row buffer is enough.
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        for (int y = 0; y < picture.Height(); ++y) {
            png_read_row(m_png, row, nullptr);
            std::uint8_t* out = picture.ScanLine(y);
            for (int x = 0; x < picture.Width(); ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = OverWhite(row[4 * x + c], row[4 * x + 3]);
        }
        png_read_end(m_png, nullptr);
        return true;
    }

    png_uint_32 Width() const { return m_width; }
    png_uint_32 Height() const { return m_height; }
    bool HasAlpha() const { return m_channels == 4; }
    bool Interlaced() const { return m_passes > 1; }
    const char* Message() const { return m_message.text; }
    double DpiX() const { return m_dpiX; }
    double DpiY() const { return m_dpiY; }
    // Copies the profile out of libpng's memory; empty when the file has none.
    TBytes IccProfile() const { return m_icc ? TBytes(m_icc, m_icc + m_iccLength) : TBytes(); }
    TByteSpan Exif() const { return m_exif ? TByteSpan(m_exif, m_exifLength) : TByteSpan(); }

private:
    TPngSource m_source;
    TPngMessage m_message;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    png_uint_32 m_width = 0;
    png_uint_32 m_height = 0;
    int m_channels = 0;
    int m_passes = 1;
    png_bytep m_icc = nullptr;
    png_uint_32 m_iccLength = 0;
    png_bytep m_exif = nullptr;
    png_uint_32 m_exifLength = 0;
    double m_dpiX = 0;
    double m_dpiY = 0;
};

// Expects bgra to hold packed rows that are width * 4 bytes apart, as LoadPng lays them out.
void CompositeOverWhite(const TBytes& bgra, TBitmap& picture)
{
    const std::size_t width = std::size_t(picture.Width());
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* in = bgra.data() + std::size_t(y) * width * 4;
        std::uint8_t* out = picture.ScanLine(y);
        for (std::size_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = OverWhite(in[4 * x + c], in[4 * x + 3]);
    }
}

// Owns the libpng write structs and collects the output in memory; Encode is called once, then
// TakeResult.
class TPngWriter {
public:
    TPngWriter() = default;
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;
    ~TPngWriter()
    {
        if (m_png)
            png_destroy_write_struct(&m_png, m_info ? &m_info : nullptr);
    }

    bool Encode(const TBitmap& picture, TByteSpan icc, double dpiX, double dpiY)
    {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &m_message, PngError, PngWarning);
        if (!m_png) {
            std::strcpy(m_message.text, "Out of memory");
            return false;
        }
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        m_info = png_create_info_struct(m_png);
        if (!m_info)
            png_error(m_png, "Out of memory");
        // A profile libpng finds fault with is left out instead of failing the save.
        png_set_benign_errors(m_png, 1);
        // The writer itself is the I/O pointer, so PngWrite appends to this object's m_out.
        png_set_write_fn(m_png, this, PngWrite, PngFlush);
        png_set_IHDR(m_png, m_info, png_uint_32(picture.Width()), png_uint_32(picture.Height()), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // 300 dpi becomes 300 / 0.0254 = 11811.02, rounded to 11811 pixels per metre.
        if (dpiX > 0 && dpiY > 0)
            png_set_pHYs(m_png, m_info, png_uint_32(std::lrint(dpiX / 0.0254)), png_uint_32(std::lrint(dpiY / 0.0254)),
                         PNG_RESOLUTION_METER);
        if (!icc.empty())
            png_set_iCCP(m_png, m_info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc.data(), png_uint_32(icc.size()));
        png_write_info(m_png, m_info);
        // The picture's rows are BGR in memory; libpng swaps them to the file's RGB order as they
        // are written.
        png_set_bgr(m_png);
        for (int y = 0; y < picture.Height(); ++y)
            png_write_row(m_png, picture.ScanLine(y));
        png_write_end(m_png, m_info);
        return true;
    }

    const char* Message() const { return m_message.text; }
    TBytes TakeResult() { return std::move(m_out); }

private:
    static void PngWrite(png_structp png, png_bytep data, size_t length)
    {
        auto* writer = static_cast<TPngWriter*>(png_get_io_ptr(png));
        // Append turns std::bad_alloc into false, so no C++ exception passes through libpng's C
        // frames; the failure travels as a libpng error instead.
        if (!writer->Append(data, length))
            png_error(png, "Out of memory");
    }
    static void PngFlush(png_structp) {}

    bool Append(const std::uint8_t* data, std::size_t length) noexcept
    {
        try {
            m_out.insert(m_out.end(), data, data + length);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    TPngMessage m_message;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    TBytes m_out;
};

} // namespace

void LoadPng(TByteSpan data, TBitmap& picture, TIOParams& params)
{
    params.FileType = "PNG";
    TPngReader reader(data);
    if (!reader.ReadHeader())
        throw ELoadAborted(std::string("PNG data is not valid: ") + reader.Message());
    const std::int64_t width = reader.Width();
    const std::int64_t height = reader.Height();
    // Only interlaced data with alpha needs every BGRA row kept at once; alpha without interlacing
    // is composited row by row.
    const bool fullBuffer = reader.HasAlpha() && reader.Interlaced();
    // For 1000 x 1000 pixels the working memory added is 4,000,000 bytes with the full buffer and
    // 4,000 bytes with a single row.
    CheckPictureSize(width, height, fullBuffer ? std::uint64_t(width * height * 4) : std::uint64_t(width * 4));

    // Decoding goes into a separate bitmap, so the caller's picture is left untouched if any step
    // throws.
    TBitmap decoded(int(width), int(height), pf24bit);
    bool ok;
    if (!reader.HasAlpha()) {
        // Without alpha, the converted BGR rows land straight in the bitmap's scan lines, with no
        // copy.
        std::vector<png_bytep> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < int(height); ++y)
            rows[std::size_t(y)] = decoded.ScanLine(y);
        ok = reader.ReadImage(rows.data());
    } else if (!fullBuffer) {
        TBytes row(std::size_t(width) * 4);
        ok = reader.ReadAlphaRows(row.data(), decoded);
    } else {
        // Interlaced passes revisit every row, so all of them stay in memory.
        TBytes bgra(std::size_t(width * height) * 4);
        std::vector<png_bytep> rows(static_cast<std::size_t>(height));
        for (std::size_t y = 0; y < rows.size(); ++y)
            rows[y] = bgra.data() + y * std::size_t(width) * 4;
        ok = reader.ReadImage(rows.data());
        if (ok)
            CompositeOverWhite(bgra, decoded);
    }
    if (!ok)
        throw ELoadAborted(std::string("PNG data is damaged: ") + reader.Message());

    // The resolution is kept only when both axes are known, so a partial density cannot overwrite
    // values ReadMetadata set.
    if (reader.DpiX() > 0 && reader.DpiY() > 0) {
        params.DpiX = reader.DpiX();
        params.DpiY = reader.DpiY();
    }
    TBytes icc = reader.IccProfile();
    if (!icc.empty())
        params.IccProfile = std::move(icc);
    // exiv2 0.27 reads EXIF only from text chunks, not the standard eXIf chunk.
    if (params.ExifBlock.empty() && !reader.Exif().empty())
        ReadExifBlock(reader.Exif(), params);
    // The picture is replaced only after every step has succeeded.
    picture = std::move(decoded);
}

TBytes EncodePng(const TBitmap& picture, TByteSpan iccProfile, double dpiX, double dpiY)
{
    // Rows are handed to libpng as 3-byte BGR pixels, which only a 24-bit picture provides.
    if (picture.PixelFormat() != pf24bit)
        throw std::runtime_error("PNG files are written from 24-bit pictures only.");
    TPngWriter writer;
    if (!writer.Encode(picture, iccProfile, dpiX, dpiY))
        throw std::runtime_error(std::string("PNG compression failed: ") + writer.Message());
    return writer.TakeResult();
}
