// JPEG files with libjpeg-turbo's libjpeg API.
//
// libjpeg reports errors by calling error_exit, which must not return; ours
// longjmps back to the setjmp in the function that called into libjpeg. Those
// functions hold no C++ object with a destructor (their state lives in the
// reader/writer object, which is destroyed normally afterwards), and the
// library's own frames in between are C.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <stdexcept>

#include "PictureCodecs.h"
#include "SystemInfo.h"
#include "uParallel.h"

namespace {

struct TJpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    int warnings = 0;
    char firstWarning[JMSG_LENGTH_MAX] = {};
};

extern "C" void JpegErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (level -1) are counted and the first one kept; trace messages are
// dropped. Nothing goes to stderr.
extern "C" void JpegEmitMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
    if (level < 0) {
        if (errors->warnings++ == 0)
            (*info->err->format_message)(info, errors->firstWarning);
    }
}

extern "C" void JpegOutputMessage(j_common_ptr) {}

void InstallErrors(TJpegErrors& errors)
{
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JpegErrorExit;
    errors.pub.emit_message = JpegEmitMessage;
    errors.pub.output_message = JpegOutputMessage;
}

// Adobe CMYK JPEGs (the usual kind) store the inks inverted: 255 is no ink.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned c = inverted ? cmyk[0] : 255u - cmyk[0];
        const unsigned m = inverted ? cmyk[1] : 255u - cmyk[1];
        const unsigned y = inverted ? cmyk[2] : 255u - cmyk[2];
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        bgr[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
}

// The rows of one picture shared out between two readers decoding at once.
// The upper reader decodes from the top and publishes how far it got; the
// lower reader skips to the probe row (the balanced split is never nearer the
// top), then chooses the split from what both readers did meanwhile, and
// decodes from there. An upper reader that reaches the probe row before the
// split was chosen takes every row: the lower one is the slower then.
class TRowSharing {
public:
    // With forcedSplit at or above 0 the split is that row from the start.
    TRowSharing(int height, int probe, int forcedSplit)
        : m_height(height), m_probe(forcedSplit >= 0 ? forcedSplit : probe), m_split(forcedSplit)
    {
    }

    int Probe() const { return m_probe; }

    // The upper reader has decoded rows rows, for bytes of the scan's data.
    void UpperReached(int rows, std::size_t bytes)
    {
        // One word, so that the two are always read from the same moment.
        m_upper.store((std::uint64_t(bytes) << 16) | std::uint64_t(rows), std::memory_order_relaxed);
    }
    int UpperRows() const { return int(m_upper.load(std::memory_order_relaxed) & 0xFFFF); }
    std::size_t UpperBytes() const { return std::size_t(m_upper.load(std::memory_order_relaxed) >> 16); }

    // The split in force after the upper reader asks at the probe row.
    int UpperEnd() { return Settle(m_height); }
    // The split in force after the lower reader proposes one.
    int Choose(int split) { return Settle(split); }

private:
    int Settle(int split)
    {
        int open = -1;
        return m_split.compare_exchange_strong(open, split) ? split : open;
    }

    const int m_height;
    const int m_probe;
    std::atomic<int> m_split;
    std::atomic<std::uint64_t> m_upper{0};
};

// Where the scan's data ends: the end-of-image marker at or after from (the
// scan's own bytes never hold one), else the end of the data.
std::size_t ScanEnd(TByteSpan data, std::size_t from)
{
    const std::uint8_t* const end = data.data() + data.size();
    for (const std::uint8_t* p = data.data() + std::min(from, data.size()); p + 1 < end; ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, std::size_t(end - p - 1)));
        if (!p)
            break;
        if (p[1] == 0xD9)
            return std::size_t(p - data.data());
    }
    return data.size();
}

class TJpegReader {
public:
    TJpegReader() { InstallErrors(m_errors); }
    TJpegReader(const TJpegReader&) = delete;
    TJpegReader& operator=(const TJpegReader&) = delete;
    ~TJpegReader()
    {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
        std::free(m_icc);
    }

    // Reads the markers up to the first scan. False on a libjpeg error.
    bool ReadHeader(TByteSpan data)
    {
        if (setjmp(m_errors.jump))
            return false;
        m_info.err = &m_errors.pub;
        jpeg_create_decompress(&m_info);
        m_created = true;
        jpeg_mem_src(&m_info, data.data(), static_cast<unsigned long>(data.size()));
        jpeg_save_markers(&m_info, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&m_info, TRUE);
        m_dataSize = data.size();
        m_scanStart = data.size() - m_info.src->bytes_in_buffer;
        // A damaged profile only costs the profile, not the picture.
        const int warnings = m_errors.warnings;
        if (!jpeg_read_icc_profile(&m_info, &m_icc, &m_iccLength))
            m_icc = nullptr;
        m_errors.warnings = warnings;
        return true;
    }

    bool IsCmyk() const { return m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK; }

    // True when a second reader can decode the lower part of the picture at
    // the same time: one scan only (a progressive file's scans all have to be
    // read before its first row) and no CMYK conversion.
    bool CanSplit() { return !IsCmyk() && !jpeg_has_multiple_scans(&m_info); }

    // Starts decoding into picture (a TBitmap or a TBmpImage), which has the
    // header's size. False on a libjpeg error.
    template <class TTarget>
    bool Start(const TTarget& picture)
    {
        if (setjmp(m_errors.jump))
            return false;
        m_info.out_color_space = IsCmyk() ? JCS_CMYK : JCS_EXT_BGR;
        jpeg_start_decompress(&m_info);
        if (m_info.output_width != JDIMENSION(picture.Width()) || m_info.output_height != JDIMENSION(picture.Height())) {
            std::strcpy(m_errors.message, "Output size differs from the header.");
            return false;
        }
        return true;
    }

    // Passes over the next rows, which are only entropy decoded: the scan's
    // order requires it. False on a libjpeg error.
    bool Skip(int rows)
    {
        if (setjmp(m_errors.jump))
            return false;
        if (rows > 0 && jpeg_skip_scanlines(&m_info, JDIMENSION(rows)) != JDIMENSION(rows)) {
            std::strcpy(m_errors.message, "The picture data ends early.");
            return false;
        }
        return true;
    }

    // Decodes the rows from the current one up to last into picture. cmykRow
    // holds one row of 4 bytes per pixel when IsCmyk(). progress, when given,
    // learns of every few rows. False on a libjpeg error.
    template <class TTarget>
    bool Read(TTarget& picture, std::uint8_t* cmykRow, int last, TRowSharing* progress = nullptr)
    {
        if (setjmp(m_errors.jump))
            return false;
        while (m_info.output_scanline < JDIMENSION(last)) {
            if (cmykRow) {
                JSAMPROW row = cmykRow;
                const int y = int(m_info.output_scanline);
                if (jpeg_read_scanlines(&m_info, &row, 1) != 1)
                    break;
                CmykRowToBgr(cmykRow, picture.ScanLine(y), picture.Width(), m_info.saw_Adobe_marker);
                continue;
            }
            // Several rows at a time, straight into the picture.
            JSAMPROW rows[8];
            const int from = int(m_info.output_scanline);
            const int count = std::min(8, last - from);
            for (int i = 0; i < count; ++i)
                rows[i] = picture.ScanLine(from + i);
            if (jpeg_read_scanlines(&m_info, rows, JDIMENSION(count)) == 0)
                break;
            if (progress)
                progress->UpperReached(int(m_info.output_scanline), ScanBytesRead());
        }
        if (m_info.output_scanline < JDIMENSION(last)) {
            std::strcpy(m_errors.message, "The picture data ends early.");
            return false;
        }
        return true;
    }

    // Ends the decoding. The reader of the last rows checks the end of the
    // data; an upper part stops where its rows end. False on a libjpeg error.
    bool End(bool lastRows)
    {
        if (setjmp(m_errors.jump))
            return false;
        if (lastRows)
            jpeg_finish_decompress(&m_info);
        else
            jpeg_abort_decompress(&m_info);
        return true;
    }

    // Decodes the rows [first, last) into picture; the rows above first are
    // only entropy decoded.
    template <class TTarget>
    bool Decode(TTarget& picture, std::uint8_t* cmykRow, int first, int last)
    {
        return Start(picture) && Skip(first) && Read(picture, cmykRow, last) && End(last == picture.Height());
    }

    // Bytes of the scan's data the reader has taken in so far.
    std::size_t ScanBytesRead() const { return m_dataSize - m_info.src->bytes_in_buffer - m_scanStart; }
    // Where the scan's data starts in the file.
    std::size_t ScanStart() const { return m_scanStart; }
    // The rows of one iMCU row, the unit the scan's data comes in.
    int BlockRows() const { return m_info.max_v_samp_factor * DCTSIZE; }

    jpeg_decompress_struct& Info() { return m_info; }
    const TJpegErrors& Errors() const { return m_errors; }
    TByteSpan IccProfile() const { return m_icc ? TByteSpan(m_icc, m_iccLength) : TByteSpan(); }

private:
    jpeg_decompress_struct m_info{};
    TJpegErrors m_errors;
    bool m_created = false;
    JOCTET* m_icc = nullptr;
    unsigned m_iccLength = 0;
    std::size_t m_dataSize = 0;
    std::size_t m_scanStart = 0;
};

// Destination that grows one malloc'd buffer owned by the writer, so that an
// error in the middle frees it (libjpeg's jpeg_mem_dest would leak it).
struct TJpegDestination {
    jpeg_destination_mgr pub;
    JOCTET* data = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
};

extern "C" void JpegInitDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
    dest->pub.next_output_byte = dest->data;
    dest->pub.free_in_buffer = dest->capacity;
}

extern "C" boolean JpegEmptyOutputBuffer(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
    const std::size_t grown = dest->capacity * 2;
    auto* data = static_cast<JOCTET*>(std::realloc(dest->data, grown));
    if (!data)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    dest->pub.next_output_byte = data + dest->capacity;
    dest->pub.free_in_buffer = grown - dest->capacity;
    dest->data = data;
    dest->capacity = grown;
    return TRUE;
}

extern "C" void JpegTermDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
    dest->size = dest->capacity - dest->pub.free_in_buffer;
}

class TJpegWriter {
public:
    TJpegWriter() { InstallErrors(m_errors); }
    TJpegWriter(const TJpegWriter&) = delete;
    TJpegWriter& operator=(const TJpegWriter&) = delete;
    ~TJpegWriter()
    {
        if (m_created)
            jpeg_destroy_compress(&m_info);
        std::free(m_dest.data);
    }

    bool Encode(const TBitmap& picture, int quality, TByteSpan icc, double dpiX, double dpiY)
    {
        if (setjmp(m_errors.jump))
            return false;
        m_info.err = &m_errors.pub;
        jpeg_create_compress(&m_info);
        m_created = true;
        // A first guess of the size; the buffer doubles when it is short.
        m_dest.capacity = std::size_t(picture.Width()) * std::size_t(picture.Height()) / 4 + 65536;
        m_dest.data = static_cast<JOCTET*>(std::malloc(m_dest.capacity));
        if (!m_dest.data)
            ERREXIT1(&m_info, JERR_OUT_OF_MEMORY, 11);
        m_dest.pub.init_destination = JpegInitDestination;
        m_dest.pub.empty_output_buffer = JpegEmptyOutputBuffer;
        m_dest.pub.term_destination = JpegTermDestination;
        m_info.dest = &m_dest.pub;

        m_info.image_width = JDIMENSION(picture.Width());
        m_info.image_height = JDIMENSION(picture.Height());
        m_info.input_components = 3;
        m_info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&m_info); // luminance 2x2: 4:2:0
        jpeg_set_quality(&m_info, quality, TRUE);
        if (dpiX > 0 && dpiY > 0) {
            m_info.density_unit = 1;
            m_info.X_density = UINT16(std::clamp(std::lrint(dpiX), 1L, 65535L));
            m_info.Y_density = UINT16(std::clamp(std::lrint(dpiY), 1L, 65535L));
        }
        jpeg_start_compress(&m_info, TRUE);
        if (!icc.empty())
            jpeg_write_icc_profile(&m_info, icc.data(), unsigned(icc.size()));
        while (m_info.next_scanline < m_info.image_height) {
            JSAMPROW rows[8];
            const int first = int(m_info.next_scanline);
            const int count = std::min(8, picture.Height() - first);
            for (int i = 0; i < count; ++i)
                rows[i] = const_cast<JSAMPROW>(picture.ScanLine(first + i));
            jpeg_write_scanlines(&m_info, rows, JDIMENSION(count));
        }
        jpeg_finish_compress(&m_info);
        return true;
    }

    const char* Message() const { return m_errors.message; }
    TBytes Result() const { return TBytes(m_dest.data, m_dest.data + m_dest.size); }

private:
    jpeg_compress_struct m_info{};
    TJpegErrors m_errors;
    TJpegDestination m_dest;
    bool m_created = false;
};

} // namespace

namespace {

std::atomic<int> g_splitOverride{-1};

// Whether a picture's decoding is shared by two readers: large single-scan
// pictures when a picture may use two threads (a batch of several jobs gives
// each picture one), or any when a test forces a split row.
bool SplitsDecoding(int width, int height)
{
    if (const int forced = g_splitOverride.load(); forced >= 0)
        return forced < height;
    return EngineThreadCount() >= 2 && std::int64_t(width) * height >= 2'000'000 && height >= 256;
}

// Decodes into a new picture of type TTarget, TBitmap or TBmpImage.
template <class TTarget>
TTarget DecodeJpeg(TByteSpan data, TIOParams& params)
{
    params.FileType = "JPEG";
    TJpegReader reader;
    if (!reader.ReadHeader(data))
        throw ELoadAborted(std::string("JPEG data is not valid: ") + reader.Errors().message);
    jpeg_decompress_struct& info = reader.Info();
    const bool cmyk = reader.IsCmyk();
    CheckPictureSize(info.image_width, info.image_height, cmyk ? std::uint64_t(info.image_width) * 4 : 0);
    TTarget decoded = [&] {
        if constexpr (std::is_same_v<TTarget, TBitmap>)
            return TBitmap(int(info.image_width), int(info.image_height), pf24bit, UninitialisedPixels);
        else
            return TBmpImage(int(info.image_width), int(info.image_height));
    }();
    TBytes cmykRow(cmyk ? std::size_t(info.image_width) * 4 : 0);
    const int height = int(info.image_height);
    bool upperDone = true;
    bool lowerDone = true;
    TJpegReader lower;
    if (reader.CanSplit() && SplitsDecoding(int(info.image_width), height)) {
        if (!lower.ReadHeader(data))
            throw ELoadAborted(std::string("JPEG data is not valid: ") + lower.Errors().message);
        // Half the height, in whole iMCU rows: the lower reader also
        // entropy-decodes every row above its own, so it never balances with
        // more than half the rows.
        const int block = reader.BlockRows();
        TRowSharing sharing(height, height / 2 / block * block, std::min(g_splitOverride.load(), height));
        InTwoParts(0, 1, 2, [&](std::size_t first, std::size_t last) {
            if (first == 0 && last == 2) { // no second thread: all rows here
                upperDone = reader.Decode(decoded, nullptr, 0, height);
            } else if (first == 0) {
                upperDone = reader.Start(decoded) && reader.Read(decoded, nullptr, sharing.Probe(), &sharing);
                const int split = upperDone ? sharing.UpperEnd() : 0;
                upperDone = upperDone && reader.Read(decoded, nullptr, split) && reader.End(split == height);
            } else {
                lowerDone = lower.Start(decoded) && lower.Skip(sharing.Probe());
                if (!lowerDone)
                    return;
                TJpegSplitEvidence evidence;
                evidence.Height = height;
                evidence.Probe = sharing.Probe();
                evidence.ProbeBytes = lower.ScanBytesRead();
                evidence.UpperRows = sharing.UpperRows();
                evidence.UpperBytes = sharing.UpperBytes();
                evidence.RemainingBytes = ScanEnd(data, lower.ScanStart() + evidence.ProbeBytes)
                                          - (lower.ScanStart() + evidence.ProbeBytes);
                const int balanced = BalancedJpegSplit(evidence) / block * block;
                const int split = sharing.Choose(std::max(balanced, sharing.Probe()));
                lowerDone = split == height
                                ? lower.End(false)
                                : lower.Skip(split - sharing.Probe()) && lower.Read(decoded, nullptr, height)
                                      && lower.End(true);
            }
        });
    } else {
        upperDone = reader.Decode(decoded, cmyk ? cmykRow.data() : nullptr, 0, height);
    }
    for (const TJpegReader* part : {&reader, &lower}) {
        if (!(part == &reader ? upperDone : lowerDone))
            throw ELoadAborted(std::string("JPEG data is damaged: ") + part->Errors().message);
        // libjpeg fills a cut-off or garbled scan with grey and only warns.
        if (part->Errors().warnings > 0)
            throw ELoadAborted(std::string("JPEG data is damaged: ") + part->Errors().firstWarning);
    }

    if (info.saw_JFIF_marker && info.X_density > 0 && info.Y_density > 0
        && (info.density_unit == 1 || info.density_unit == 2)) {
        params.DpiX = DotsPerInch(info.X_density, info.density_unit + 1);
        params.DpiY = DotsPerInch(info.Y_density, info.density_unit + 1);
    }
    if (IsWholeIccProfile(reader.IccProfile()))
        params.IccProfile.assign(reader.IccProfile().begin(), reader.IccProfile().end());
    return decoded;
}

} // namespace

void LoadJpeg(TByteSpan data, TBitmap& picture, TIOParams& params)
{
    picture = DecodeJpeg<TBitmap>(data, params);
}

TBmpImage LoadJpegAsBmp(TByteSpan data, TIOParams& params)
{
    return DecodeJpeg<TBmpImage>(data, params);
}

TBitmap DecodeJpegStrictly(TByteSpan data)
{
    TJpegReader reader;
    if (!reader.ReadHeader(data))
        throw ELoadAborted(std::string("JPEG data is not valid: ") + reader.Errors().message);
    if (reader.IsCmyk())
        throw ELoadAborted("The JPEG picture is CMYK; only RGB and greyscale are read here.");
    const jpeg_decompress_struct& info = reader.Info();
    CheckPictureSize(info.image_width, info.image_height, 0, MaxPicturePixels);
    TBitmap decoded(int(info.image_width), int(info.image_height), pf24bit, UninitialisedPixels);
    if (!reader.Decode(decoded, nullptr, 0, decoded.Height()))
        throw ELoadAborted(std::string("JPEG data is damaged: ") + reader.Errors().message);
    if (reader.Errors().warnings > 0)
        throw ELoadAborted(std::string("JPEG data is damaged: ") + reader.Errors().firstWarning);
    return decoded;
}

TBytes EncodeJpeg(const TBitmap& picture, int quality, TByteSpan iccProfile, double dpiX, double dpiY)
{
    if (quality < 1 || quality > 100)
        throw std::runtime_error("JPEG quality " + std::to_string(quality) + " is outside 1 to 100.");
    if (picture.PixelFormat() != pf24bit)
        throw std::runtime_error("JPEG files are written from 24-bit pictures only.");
    TJpegWriter writer;
    if (!writer.Encode(picture, quality, iccProfile, dpiX, dpiY))
        throw std::runtime_error(std::string("JPEG compression failed: ") + writer.Message());
    return writer.Result();
}

int BalancedJpegSplit(const TJpegSplitEvidence& e)
{
    // Entropy decoding takes time in proportion to the scan's bytes, making
    // the pixels in proportion to the rows. In the time the lower reader took
    // for the probe rows' bytes, the upper reader took its bytes and made its
    // rows: counted in the time of one byte, a row's pixels cost C. Then the
    // upper reader still has the bytes up to the probe row, those of the rows
    // from there to the split s (the rows below the probe row taken as equally
    // dense) and the pixels of the rows up to s; the lower reader has every
    // byte below the probe row and the pixels below s. s balances the two.
    const int h = e.Height;
    const int m = e.Probe;
    if (m >= h || e.UpperBytes >= e.ProbeBytes)
        return h; // the lower reader is no faster than the upper one
    if (e.UpperRows <= 0)
        return m; // the pixels are too slow to measure: the fewest rows above
    const double probeBytes = double(e.ProbeBytes);
    const double ahead = probeBytes - double(e.UpperBytes);
    const double c = ahead / e.UpperRows;
    const double perRow = double(e.RemainingBytes) / (h - m);
    const double split = (perRow * h + c * (h + e.UpperRows) - ahead) / (perRow + 2 * c);
    return int(std::clamp(split, double(m), double(h)));
}

void SetJpegSplitRowForTesting(int row)
{
    g_splitOverride = row;
}
