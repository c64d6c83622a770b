/*
 * Supplies the picture I/O tests with scratch folders, test-data paths, 24-bit pictures with known
 * bytes, ways to measure how far two pictures differ, and PNG, TIFF, DNG and ICC files built byte
 * by byte. Pictures are read and written through ScanLine as 3 bytes per pixel in blue, green, red
 * order, the same order PixelAt returns. MakePng and MakeTiff put their files together with the
 * writers in the anonymous namespace: big-endian for PNG, little-endian for TIFF. MakeDng uses a
 * TScratchFolder for the file libtiff writes, and reads it back with ReadBytes before the folder
 * is deleted.
 */
#include "ImageIOTestSupport.h"

#include "PictureCodecs.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

#include "SystemInfo.h"

namespace fs = std::filesystem;

TScratchFolder::TScratchFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place, so the path string must stay writable; data()
    // gives a writable buffer.
    std::string pattern = (TempFolder() / "imageio-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    // m_path is set only after mkdtemp succeeds; when the constructor throws, the destructor never
    // runs.
    m_path = pattern;
}

TScratchFolder::~TScratchFolder()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

fs::path TestDataFile(const std::string& name)
{
    // IMAGEIO_TEST_DATA is a compile-time macro naming the data folder; the file's existence is
    // not checked here.
    return fs::path(IMAGEIO_TEST_DATA) / name;
}

fs::path SharedTestData()
{
    // An empty path means "absent" both when the variable is unset and when the folder is not a
    // directory; callers skip their tests on empty().
    const char* source = std::getenv("LUMETTA_SOURCE_DIR");
    if (!source)
        return {};
    const fs::path folder = fs::path(source) / ".." / "shared" / "testdata";
    std::error_code error;
    return fs::is_directory(folder, error) ? folder : fs::path();
}

TBytes ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    // Reads the whole file; an empty file gives an empty vector, not an error.
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& file, const TBytes& bytes)
{
    std::ofstream out(file, std::ios::binary);
    // The stream state is checked after the write, so a failed open and a failed write both throw.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

TBitmap NoisyPicture(int width, int height)
{
    TBitmap picture(width, height, pf24bit);
    // The fixed seed makes each width and height give the same bytes on every call; each byte is
    // the top 8 bits of the 32-bit state.
    std::uint32_t state = 12345;
    // x counts bytes, not pixels: 3 per pixel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x) {
            state = state * 1103515245u + 12345u;
            picture.ScanLine(y)[x] = std::uint8_t(state >> 24);
        }
    return picture;
}

TBitmap SmoothPicture(int width, int height)
{
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            // max(1, ...) avoids dividing by zero for a width of 1; with width 5, x = 2 gives 2 *
            // 255 / 4 = 127.
            p[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
            p[2] = std::uint8_t((x + y) * 255 / std::max(1, width + height - 2));
        }
    return picture;
}

double MeanDifference(const TBitmap& a, const TBitmap& b)
{
    double sum = 0;
    // Width and height come from a, so b must be at least as large.
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < 3 * a.Width(); ++x)
            sum += std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x]));
    // Averages over bytes: a 2x1 picture with one byte off by 6 gives 6 / 6 = 1.0.
    return sum / (3.0 * a.Width() * a.Height());
}

int LargestDifference(const TBitmap& a, const TBitmap& b)
{
    int largest = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < 3 * a.Width(); ++x)
            largest = std::max(largest, std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x])));
    return largest;
}

TBitmap LoadJpegSplitAt(const TBytes& jpeg, int split)
{
    // The destructor puts the split row back to -1 even when loading throws, so later loads are
    // unaffected.
    struct TSplitFor {
        explicit TSplitFor(int row) { SetJpegSplitRowForTesting(row); }
        ~TSplitFor() { SetJpegSplitRowForTesting(-1); }
    } scope(split);
    TBitmap picture;
    TIOParams params;
    // The ".jpg" extension picks the decoder; params is discarded.
    LoadPictureFromMemory(jpeg, ".jpg", picture, params);
    return picture;
}

TBgr PixelAt(const TBitmap& picture, int x, int y)
{
    const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

void PrintTo(const TBgr& c, std::ostream* os)
{
    *os << "(b " << c.b << ", g " << c.g << ", r " << c.r << ")";
}

namespace {

void PutBig32(TBytes& out, std::uint32_t v)
{
    // Most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void PutChunk(TBytes& out, const char* type, const TBytes& data)
{
    // The length counts only the data; the CRC covers the type and the data, which is why they are
    // joined in typed first.
    PutBig32(out, std::uint32_t(data.size()));
    TBytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBig32(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

void PutLittle(TBytes& out, std::uint32_t v, int bytes)
{
    // Least significant byte first; bytes is 2 or 4 in this file.
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

} // namespace

TBytes MakePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, const TBytes& rows,
               const TBytes& palette, const TBytes& transparency)
{
    TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    TBytes header;
    PutBig32(header, width);
    PutBig32(header, height);
    // Compression, filter and interlace method are all 0.
    header.insert(header.end(), {std::uint8_t(bitDepth), std::uint8_t(colourType), 0, 0, 0});
    PutChunk(png, "IHDR", header);
    if (!palette.empty())
        PutChunk(png, "PLTE", palette);
    if (!transparency.empty())
        PutChunk(png, "tRNS", transparency);
    {
        // Filter type 0 in front of every row. Without rows, an empty stream:
        // the header alone then decides.
        const std::size_t rowBytes = rows.empty() ? 0 : rows.size() / height;
        TBytes filtered;
        // rowBytes is rows.size() / height, so 6 bytes over 2 rows gives 3 bytes per row; each row
        // gets a leading filter byte 0 (no filter).
        for (std::uint32_t y = 0; y < height && rowBytes > 0; ++y) {
            filtered.push_back(0);
            filtered.insert(filtered.end(), rows.begin() + std::ptrdiff_t(y * rowBytes),
                            rows.begin() + std::ptrdiff_t((y + 1) * rowBytes));
        }
        // compressBound gives the largest size compress may need; compress writes the real size
        // back into size, and resize trims to it.
        uLongf size = compressBound(uLong(filtered.size()));
        TBytes packed(size);
        compress(packed.data(), &size, filtered.data(), uLong(filtered.size()));
        packed.resize(size);
        PutChunk(png, "IDAT", packed);
    }
    PutChunk(png, "IEND", {});
    return png;
}

TBytes MakeTiff(const std::vector<TTiffTag>& tags, const TBytes& strip)
{
    std::vector<TTiffTag> all = tags;
    const std::uint32_t stripOffset = 8;
    // The strip starts right after the 8-byte header, so StripOffsets is always 8.
    all.push_back({273, {stripOffset}});
    all.push_back({279, {std::uint32_t(strip.size())}});
    // TIFF readers expect the directory entries in ascending tag order.
    std::sort(all.begin(), all.end(), [](const TTiffTag& a, const TTiffTag& b) { return a.tag < b.tag; });

    TBytes tiff = {'I', 'I', 42, 0};
    // The directory starts after the strip, padded to an even offset: a 5-byte strip puts it at 8
    // + 6 = 14.
    const std::uint32_t ifdOffset = stripOffset + std::uint32_t(strip.size() + strip.size() % 2);
    PutLittle(tiff, ifdOffset, 4);
    tiff.insert(tiff.end(), strip.begin(), strip.end());
    if (strip.size() % 2)
        tiff.push_back(0);
    // Values that do not fit the 4 bytes of an entry go after the directory.
    const std::uint32_t extraStart = ifdOffset + 2 + 12 * std::uint32_t(all.size()) + 4;
    // extraStart skips the 2-byte entry count, 12 bytes per entry and the 4-byte next-directory
    // offset: 10 entries at 14 give 14 + 2 + 120 + 4 = 140.
    TBytes extra;
    PutLittle(tiff, std::uint32_t(all.size()), 2);
    for (const TTiffTag& t : all) {
        bool isShort = true;
        // One value above 0xFFFF makes the whole tag LONG (type 4); otherwise it is SHORT (type
        // 3). A tag with no values counts as SHORT.
        for (std::uint32_t v : t.values)
            isShort = isShort && v <= 0xFFFF;
        const int size = isShort ? 2 : 4;
        PutLittle(tiff, t.tag, 2);
        PutLittle(tiff, isShort ? 3 : 4, 2);
        PutLittle(tiff, std::uint32_t(t.values.size()), 4);
        TBytes data;
        for (std::uint32_t v : t.values)
            PutLittle(data, v, size);
        // Up to 4 bytes go into the entry itself, padded with zeros (one SHORT takes 2 bytes plus
        // 2 zeros); three SHORTs take 6 bytes and go into extra at the offset written in the
        // entry.
        if (data.size() <= 4) {
            data.resize(4, 0);
            tiff.insert(tiff.end(), data.begin(), data.end());
        } else {
            PutLittle(tiff, extraStart + std::uint32_t(extra.size()), 4);
            extra.insert(extra.end(), data.begin(), data.end());
        }
    }
    // A next-directory offset of 0 ends the chain after this one directory.
    PutLittle(tiff, 0, 4);
    tiff.insert(tiff.end(), extra.begin(), extra.end());
    return tiff;
}

TBytes MakeDng(int width, int height)
{
    // The folder and the file are removed when the function returns, after ReadBytes has copied
    // the bytes.
    TScratchFolder folder;
    const fs::path file = folder / "card.dng";
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    if (!tif)
        throw std::runtime_error("cannot write the DNG");
    const std::uint16_t patternDim[2] = {2, 2};
    const std::uint8_t pattern[4] = {0, 1, 1, 2}; // R G / G B
    const std::uint8_t version[4] = {1, 4, 0, 0};
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float neutral[3] = {1, 1, 1};
    const std::uint32_t white[1] = {65535};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds all rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_MAKE, "Lumetta");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Card");
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Lumetta Test Card");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
    // Each sample is 16384 + 64 * ((x + y) % 64), so values run from 16384 to 20416 in diagonal
    // stripes that repeat every 64 pixels; x = 3, y = 2 gives 16704.
    std::vector<std::uint16_t> row(std::size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] = std::uint16_t(16384 + 64 * ((x + y) % 64));
        // Rows are written in increasing order, one 16-bit sample per pixel.
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
    }
    // TIFFClose flushes the data and writes the directory, so it must come before ReadBytes.
    TIFFClose(tif);
    return ReadBytes(file);
}

TBytes MakeProfile(const char* colourSpace)
{
    // A 128-byte header followed by the 4-byte tag count.
    TBytes icc(132, 0);
    auto put32 = [&icc](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            icc[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    // Copies exactly 4 bytes, so colourSpace must have at least 4 characters, as "RGB " with its
    // trailing space does.
    auto putText = [&icc](std::size_t at, const char* text) { std::memcpy(icc.data() + at, text, 4); };
    // The size field matches the 132-byte buffer.
    put32(0, 132);
    put32(8, 0x02100000);
    putText(12, "mntr");
    putText(16, colourSpace);
    putText(20, "XYZ ");
    putText(36, "acsp");
    put32(68, 0x0000F6D6); // D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0);         // no tags
    return icc;
}
