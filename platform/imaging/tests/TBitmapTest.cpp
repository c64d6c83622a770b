/*
 * Tests TBitmap, an in-memory picture with a pixel format, an optional palette and rows reached
 * through ScanLine. The tests cover reading single pixels in each format, converting formats,
 * mirroring, resizing, writing BMP files and reading them back. Pictures come from three sources:
 * raw row bytes written through ScanLine, sample files under the TBITMAP_TEST_DATA directory, or
 * files put together byte by byte by BuildBmp from a TBmpFields description. Most tests loop over
 * a table of cases under SCOPED_TRACE, so a failure names its case. Failures are expected as
 * std::runtime_error whose message has a fixed prefix and a reason.
 */
#include "TBitmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;
using testing::ThrowsMessage;

namespace {

using TBytes = std::vector<std::uint8_t>;

// TRGBQuad holds blue, green, red, then the reserved byte, as TestPalette and its note show, so
// Red puts 255 in the third field. The reserved byte is zero here, and ExpectSameColour ignores it
// anyway.
const TRGBQuad Red{0, 0, 255, 0};
const TRGBQuad White{255, 255, 255, 0};
const TRGBQuad Blue{255, 0, 0, 0};
const TRGBQuad Magenta{255, 0, 255, 0};
const TRGBQuad Black{0, 0, 0, 0};

// Throws when the file cannot be opened, so a missing sample stops the test with its name.
// Otherwise empty bytes would reach LoadFromBmp and fail with an unrelated reason.
TBytes ReadTestFile(const std::string& name)
{
    std::ifstream file(std::string(TBITMAP_TEST_DATA) + "/" + name, std::ios::binary);
    if (!file)
        throw std::runtime_error("test file missing: " + name);
    // istreambuf_iterator reads the raw bytes, whitespace included, and the braces give the
    // end-of-stream iterator, so the whole file is read.
    return TBytes(std::istreambuf_iterator<char>(file), {});
}

// Builds a default picture and lets LoadFromBmp replace it; any load error propagates to the
// caller.
TBitmap LoadTestFile(const std::string& name)
{
    TBitmap picture;
    picture.LoadFromBmp(ReadTestFile(name));
    return picture;
}

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t first because a promoted
// int shifted left by 24 could reach the sign bit. For example, bytes 70, 0, 0, 0 give 70.
std::uint32_t U32At(const TBytes& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t(bytes[at + 3]) << 24);
}
// Little-endian 16-bit counterpart of U32At, used for the planes and bits-per-pixel header fields.
std::uint16_t U16At(const TBytes& bytes, std::size_t at) { return std::uint16_t(bytes[at] | (bytes[at + 1] << 8)); }

// The picture's BMP file image as plain bytes.
TBytes Saved(const TBitmap& picture)
{
    // Copying the TByteBuffer into a TBytes lets EXPECT_EQ compare the result against the expected
    // byte vectors.
    const TByteBuffer bytes = picture.SaveToBmp();
    return TBytes(bytes.begin(), bytes.end());
}

TBytes RowBytesOf(const TBitmap& picture, int y)
{
    // Takes only the RowBytes bytes that hold pixels, not the rest of RowStride, so row padding
    // never enters a comparison.
    return TBytes(picture.ScanLine(y), picture.ScanLine(y) + picture.RowBytes());
}

// Size, format, palette and the pixel bytes of every row.
void ExpectSamePicture(const TBitmap& actual, const TBitmap& expected)
{
    // ASSERT rather than EXPECT on size: the row loop below reads expected's height worth of rows
    // from actual, which a shorter actual would not have.
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    ASSERT_EQ(actual.PixelFormat(), expected.PixelFormat());
    EXPECT_EQ(actual.Palette(), expected.Palette());
    for (int y = 0; y < expected.Height(); ++y)
        ASSERT_EQ(RowBytesOf(actual, y), RowBytesOf(expected, y)) << "row " << y;
}

// Compares only the three colour channels, so alpha or reserved bytes never matter. With the
// default tolerance of 0 the match must be exact.
void ExpectSameColour(const TRGBQuad& actual, const TRGBQuad& expected, int tolerance = 0)
{
    EXPECT_NEAR(actual.Red, expected.Red, tolerance);
    EXPECT_NEAR(actual.Green, expected.Green, tolerance);
    EXPECT_NEAR(actual.Blue, expected.Blue, tolerance);
}

// Entry i is {10i, 10i+1, 10i+2, 0} in blue, green, red order, truncated to a byte. Entries stay
// distinct up to i = 25, since 25 × 10 + 2 = 252. From i = 26 the values wrap, for example to 260
// − 256 = 4.
std::vector<TRGBQuad> TestPalette(std::size_t entries)
{
    std::vector<TRGBQuad> palette(entries);
    for (std::size_t i = 0; i < entries; ++i)
        palette[i] = {std::uint8_t(i * 10), std::uint8_t(i * 10 + 1), std::uint8_t(i * 10 + 2), 0};
    return palette;
}

// Returns a one-row picture of the given width and format with row copied to the start of row 0;
// row must not be longer than the row stride.
TBitmap PictureWithRow(TPixelFormat format, int width, const TBytes& row)
{
    TBitmap picture(width, 1, format);
    // Indexed formats get a 16-entry palette, so an index of 16 or more has no entry, which is
    // what the pf8bit case reading index 200 relies on.
    if (BitsPerPixel(format) <= 8)
        picture.SetPalette(TestPalette(16));
    std::memcpy(picture.ScanLine(0), row.data(), row.size());
    return picture;
}

// ---------------------------------------------------------------------------
// The core: Pixel, SetPixelFormat, SetSize.

struct TPixelCase {
    // One pixel read: a one-row picture of this format and width is built from row, and Pixel at
    // column x must give expected.
    TPixelFormat format;
    int width;
    TBytes row;
    int x;
    TRGBQuad expected;
};

// TestPalette entry i is blue 10i, green 10i+1, red 10i+2.
const TPixelCase PixelCases[] = {
    {pf1bit, 10, {0b0100'0000, 0b0100'0000}, 0, {0, 1, 2, 0}},
    {pf1bit, 10, {0b0100'0000, 0b0100'0000}, 1, {10, 11, 12, 0}},
    {pf1bit, 10, {0b0100'0000, 0b0100'0000}, 9, {10, 11, 12, 0}},
    {pf4bit, 3, {0x3A, 0x50}, 0, {30, 31, 32, 0}},
    {pf4bit, 3, {0x3A, 0x50}, 1, {100, 101, 102, 0}},
    {pf4bit, 3, {0x3A, 0x50}, 2, {50, 51, 52, 0}},
    {pf8bit, 2, {7, 200}, 0, {70, 71, 72, 0}},
    {pf8bit, 2, {7, 200}, 1, {0, 0, 0, 0}}, // past the 16-entry palette: black
    {pf15bit, 3, {0x00, 0x7C, 0x21, 0x04, 0x1F, 0x80}, 0, {0, 0, 255, 0}},
    {pf15bit, 3, {0x00, 0x7C, 0x21, 0x04, 0x1F, 0x80}, 1, {8, 8, 8, 0}},    // 1 of 31 is 8
    {pf15bit, 3, {0x00, 0x7C, 0x21, 0x04, 0x1F, 0x80}, 2, {255, 0, 0, 0}},  // top bit ignored
    {pf16bit, 3, {0xE0, 0x07, 0x41, 0x08, 0x20, 0x04}, 0, {0, 255, 0, 0}},
    {pf16bit, 3, {0xE0, 0x07, 0x41, 0x08, 0x20, 0x04}, 1, {8, 8, 8, 0}},    // 1, 2 of 63, 1
    {pf16bit, 3, {0xE0, 0x07, 0x41, 0x08, 0x20, 0x04}, 2, {0, 134, 0, 0}},  // 33 of 63 is 134
    {pf24bit, 2, {1, 2, 3, 4, 5, 6}, 1, {4, 5, 6, 0}},
    {pf32bit, 1, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
};

// Worked cases from the table. At 1 bit the leftmost pixel is the top bit, so 0b0100'0000 makes x
// 1 index 1 and x 9 bit 6 of the second byte. At 4 bits 0x3A gives indices 3 then 10. 15- and
// 16-bit words are little-endian and scaled with rounding: 0x0420 at 5-6-5 has green 33, and 33 ×
// 255 / 63 ≈ 133.6 gives 134. At 32 bits the fourth byte comes back in Reserved.
TEST(TBitmapCore, PixelReadsEveryFormat)
{
    for (const TPixelCase& c : PixelCases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " x " << c.x);
        EXPECT_EQ(PictureWithRow(c.format, c.width, c.row).Pixel(c.x, 0), c.expected);
    }
}

// Converting to 24 bits drops the palette and must give the same colours with Reserved 0.
// Converting to 32 bits also keeps the colours but sets alpha to 255, except from pf32bit, whose
// fourth byte is kept.
TEST(TBitmapCore, SetPixelFormatTo24And32KeepsTheColoursOfEveryFormat)
{
    for (const TPixelCase& c : PixelCases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " x " << c.x);
        TBitmap to24 = PictureWithRow(c.format, c.width, c.row);
        to24.SetPixelFormat(pf24bit);
        EXPECT_EQ(to24.PixelFormat(), pf24bit);
        EXPECT_TRUE(to24.Palette().empty());
        EXPECT_EQ(to24.Pixel(c.x, 0), (TRGBQuad{c.expected.Blue, c.expected.Green, c.expected.Red, 0}));

        TBitmap to32 = PictureWithRow(c.format, c.width, c.row);
        to32.SetPixelFormat(pf32bit);
        const std::uint8_t alpha = c.format == pf32bit ? c.expected.Reserved : 255;
        EXPECT_EQ(to32.Pixel(c.x, 0), (TRGBQuad{c.expected.Blue, c.expected.Green, c.expected.Red, alpha}));
    }
}

TEST(TBitmapCore, MirrorLeftRightReversesEveryRowOfEveryFormat)
{
    // One mirrored row: the bytes before and after, where bits of a partly used last byte must end
    // up zero.
    struct Case {
        TPixelFormat format;
        int width;
        TBytes row;
        TBytes mirrored; // the row's bytes afterwards, padding bits zero
    };
    const Case cases[] = {
        {pf1bit, 10, {0b1100'0000, 0b0100'0000}, {0b1000'0000, 0b1100'0000}},
        {pf1bit, 1, {0b1000'0000}, {0b1000'0000}},
        {pf4bit, 3, {0x3A, 0x50}, {0x5A, 0x30}},
        {pf4bit, 4, {0x12, 0x34}, {0x43, 0x21}},
        {pf8bit, 3, {7, 8, 9}, {9, 8, 7}},
        {pf15bit, 3, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
        {pf16bit, 2, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {pf24bit, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
        {pf24bit, 2, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
        {pf24bit, 1, {1, 2, 3}, {1, 2, 3}},
        {pf32bit, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
    };
    // At 1 and 4 bits whole pixels move across byte boundaries. For example, width 3 at 4 bits
    // turns indices 3, A, 5 into 5, A, 3, giving 0x5A 0x30. Wider formats move whole pixels and
    // keep the byte order inside each pixel, so 1 2 | 3 4 | 5 6 becomes 5 6 | 3 4 | 1 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width);
        TBitmap picture = PictureWithRow(c.format, c.width, c.row);
        // The comparisons below need this copy to keep its own pixels while picture is mirrored.
        const TBitmap before = picture;
        picture.MirrorLeftRight();
        EXPECT_EQ(RowBytesOf(picture, 0), c.mirrored);
        // Checks through Pixel as well as raw bytes, so the mirror must also be right as colours.
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(picture.Pixel(x, 0), before.Pixel(c.width - 1 - x, 0)) << "x " << x;
        // Mirroring twice must restore size, format, palette and every row.
        picture.MirrorLeftRight();
        ExpectSamePicture(picture, before);
    }
    // A default picture has no rows, and mirroring it must do nothing rather than fail.
    TBitmap empty;
    EXPECT_NO_THROW(empty.MirrorLeftRight());
}

// A picture with pixels cannot become indexed, and the failed call leaves its format unchanged.
// With zero width the conversion is accepted, even though the height is 3, and the picture gets a
// 256-entry palette.
TEST(TBitmapCore, SetPixelFormatToAnIndexedFormatIsRefusedUnlessEmpty)
{
    TBitmap picture(2, 2, pf24bit);
    EXPECT_THROW(picture.SetPixelFormat(pf8bit), std::runtime_error);
    EXPECT_EQ(picture.PixelFormat(), pf24bit);

    TBitmap empty(0, 3, pf24bit);
    empty.SetPixelFormat(pf8bit);
    EXPECT_EQ(empty.PixelFormat(), pf8bit);
    EXPECT_EQ(empty.Palette().size(), 256u);
}

// Resizing keeps the format and palette but zeroes every pixel.
TEST(TBitmapCore, SetSizeZeroesThePixelsAndKeepsFormatAndPalette)
{
    TBitmap picture(3, 2, pf8bit);
    picture.SetPalette(TestPalette(5));
    for (int y = 0; y < 2; ++y)
        std::memset(picture.ScanLine(y), 0xFF, picture.RowStride());
    picture.SetSize(5, 4);
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 4);
    EXPECT_EQ(picture.PixelFormat(), pf8bit);
    EXPECT_EQ(picture.Palette(), TestPalette(5));
    // Width 5 at 8 bits is 5 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(picture.RowStride(), 8u);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(TBytes(picture.ScanLine(y), picture.ScanLine(y) + 8), TBytes(8, 0)) << "row " << y;
}

// Each failing SetSize must leave the picture exactly as it was, and the constructor must refuse
// the same sizes with the same message. Both orders of the two sides are tried for the size limit.
TEST(TBitmapCore, SetSizeRefusesNegativeAndOversizedSizesAndKeepsThePicture)
{
    struct Case {
        int width;
        int height;
        const char* message;
    };
    // 100000 x 5001 is just over 500 megapixels.
    const Case cases[] = {{-1, 1, "Invalid picture size"}, {1, -1, "Invalid picture size"},
                          {100000, 5001, "Picture too large"}, {5001, 100000, "Picture too large"}};
    TBitmap original(2, 2, pf24bit);
    // Marks one byte of the last row so that any reset of the pixels by a failed call would be
    // noticed.
    original.ScanLine(1)[5] = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Each case works on a fresh copy, so one case's damage cannot hide another's.
        TBitmap picture = original;
        EXPECT_THAT([&] { picture.SetSize(c.width, c.height); },
                    ThrowsMessage<std::runtime_error>(StartsWith(c.message)));
        ExpectSamePicture(picture, original);
        // The cast to void discards the temporary, so only its construction is tested.
        EXPECT_THAT([&] { (void)TBitmap(c.width, c.height); }, ThrowsMessage<std::runtime_error>(StartsWith(c.message)));
    }
}

// ---------------------------------------------------------------------------
// Writing.

TEST(SaveToBmp, Writes24BitTwoByTwoBottomUpWithPaddedRows)
{
    // Row 0 written through ScanLine is the top row. The file must store it last, and each 6-byte
    // row is padded to 8 with zeros.
    TBitmap picture(2, 2, pf24bit);
    const std::uint8_t top[] = {1, 2, 3, 4, 5, 6};
    const std::uint8_t bottom[] = {7, 8, 9, 10, 11, 12};
    std::memcpy(picture.ScanLine(0), top, 6);
    std::memcpy(picture.ScanLine(1), bottom, 6);

    const TBytes expected = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file size 14 + 40 + 2 rows of 8
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,          // header size, width, height
        1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,         // planes, bits, BI_RGB, image size
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // resolution, colours used and important
        7, 8, 9, 10, 11, 12, 0, 0,                    // bottom row first, padded to 8
        1, 2, 3, 4, 5, 6, 0, 0,
    };
    EXPECT_EQ(Saved(picture), expected);
}

// The offsets read below are those of the 14-byte file header followed by the 40-byte info header:
// 18 is the width, 22 the height, 28 the bits per pixel, 30 the compression and 46 the colours
// used. pf15bit is written as 16 bits with no masks (compression 0). pf16bit uses compression 3
// with the 5-6-5 masks.
TEST(SaveToBmp, HeaderFieldsOfEveryFormat)
{
    struct Case {
        TPixelFormat format;
        int width;
        std::size_t paletteEntries; // 0: the default palette of a new picture
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t colorsUsed;
        std::uint32_t pixelOffset;
        std::uint32_t imageSize; // two rows
    };
    const Case cases[] = {
        {pf1bit, 3, 0, 1, 0, 2, 54 + 2 * 4, 2 * 4},       // 3 bits -> 4 bytes
        {pf4bit, 3, 0, 4, 0, 16, 54 + 16 * 4, 2 * 4},     // 12 bits -> 4 bytes
        {pf4bit, 9, 12, 4, 0, 12, 54 + 12 * 4, 2 * 8},    // 36 bits -> 8 bytes
        {pf8bit, 5, 0, 8, 0, 256, 54 + 256 * 4, 2 * 8},   // 5 bytes -> 8
        {pf15bit, 3, 0, 16, 0, 0, 54, 2 * 8},             // 6 bytes -> 8
        {pf16bit, 3, 0, 16, 3, 0, 54 + 3 * 4, 2 * 8},     // three masks after the header
        {pf24bit, 3, 0, 24, 0, 0, 54, 2 * 12},            // 9 bytes -> 12
        {pf32bit, 3, 0, 32, 0, 0, 54, 2 * 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width);
        TBitmap picture(c.width, 2, c.format);
        if (c.paletteEntries)
            picture.SetPalette(TestPalette(c.paletteEntries));
        const TBytes bytes = Saved(picture);
        ASSERT_EQ(bytes.size(), c.pixelOffset + c.imageSize);
        EXPECT_EQ(U32At(bytes, 2), bytes.size());
        EXPECT_EQ(U32At(bytes, 10), c.pixelOffset);
        EXPECT_EQ(U32At(bytes, 14), 40u);
        EXPECT_EQ(U32At(bytes, 18), std::uint32_t(c.width));
        EXPECT_EQ(U32At(bytes, 22), 2u);
        EXPECT_EQ(U16At(bytes, 26), 1u);
        EXPECT_EQ(U16At(bytes, 28), c.bits);
        EXPECT_EQ(U32At(bytes, 30), c.compression);
        EXPECT_EQ(U32At(bytes, 34), c.imageSize);
        EXPECT_EQ(U32At(bytes, 46), c.colorsUsed);
        if (c.format == pf16bit) {
            EXPECT_EQ(U32At(bytes, 54), 0xF800u);
            EXPECT_EQ(U32At(bytes, 58), 0x07E0u);
            EXPECT_EQ(U32At(bytes, 62), 0x001Fu);
        }
        // Entry 11 starts 11 × 4 = 44 bytes past the headers.
        if (c.paletteEntries) { // entry 11: blue 110, green 111, red 112, reserved 0
            EXPECT_EQ(TBytes(bytes.begin() + 54 + 44, bytes.begin() + 54 + 48), (TBytes{110, 111, 112, 0}));
        }
    }
}

TEST(SaveToBmp, EmptyPictureGivesHeadersOnlyAndLoadsBackEmpty)
{
    struct Case {
        int width;
        int height;
        TPixelFormat format;
        std::size_t size;
    };
    // Sizes: 54 bytes of headers, plus 1024 for the 256-entry default palette at 8 bits, or 12 for
    // the three masks at 16 bits. With no pixels, the pixel offset equals the file size.
    const Case cases[] = {{0, 3, pf8bit, 54 + 1024}, {4, 0, pf24bit, 54}, {0, 0, pf16bit, 66}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const TBitmap empty(c.width, c.height, c.format);
        const TBytes bytes = Saved(empty);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(U32At(bytes, 2), c.size);
        EXPECT_EQ(U32At(bytes, 10), c.size);
        // Loading into a 1 x 1 pf32bit picture shows that LoadFromBmp replaces the old size and
        // format.
        TBitmap loaded(1, 1, pf32bit);
        loaded.LoadFromBmp(bytes);
        // Without pixels the other side means nothing: the picture is 0 x 0.
        EXPECT_EQ(loaded.Width(), 0);
        EXPECT_EQ(loaded.Height(), 0);
        EXPECT_EQ(loaded.PixelFormat(), c.format);
    }
}

TEST(SaveToBmp, EveryFormatRoundTripsSizeFormatPaletteAndPixels)
{
    struct Case {
        TPixelFormat format;
        std::size_t paletteEntries;
    };
    // The palettes are shorter than or equal to what the depth allows (12 of 16, 200 of 256) and
    // must come back with the same length. For direct formats an empty palette is set.
    const Case cases[] = {{pf1bit, 2},  {pf4bit, 12},  {pf4bit, 16},  {pf8bit, 200},
                          {pf15bit, 0}, {pf16bit, 0},  {pf24bit, 0},  {pf32bit, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " palette " << c.paletteEntries);
        TBitmap picture(5, 3, c.format); // odd width: every format has row padding
        picture.SetPalette(TestPalette(c.paletteEntries));
        for (int y = 0; y < 3; ++y)
            for (std::size_t i = 0; i < picture.RowBytes(); ++i)
                picture.ScanLine(y)[i] = std::uint8_t(y * 31 + i * 17 + 3);
        TBitmap loaded;
        loaded.LoadFromBmp(picture.SaveToBmp());
        ExpectSamePicture(loaded, picture);
    }
}

// A camera-sized picture is copied by two threads; each row must still land
// in its place, bottom-up as written and top-down when the height says so.
TEST(SaveToBmp, LargePictureRoundTripsBottomUpAndTopDown)
{
    // 2501 × 3 = 7503 bytes per row, times 2301 rows, is about 17.3 million bytes.
    const int width = 2501, height = 2301; // over 16 MB of pixels, odd halves
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < picture.RowBytes(); ++i)
            picture.ScanLine(y)[i] = std::uint8_t(y * 7 + i * 13 + y / 256);
    auto file = picture.SaveToBmp();
    TBitmap loaded;
    loaded.LoadFromBmp(file);
    ExpectSamePicture(loaded, picture);

    // Overwrites the height field at offset 22 with the negative height. A negative height marks
    // the stored rows as top-down, so loaded row y must equal written row height − 1 − y.
    const std::int32_t topDown = -height;
    std::memcpy(&file[22], &topDown, 4);
    loaded.LoadFromBmp(file);
    ASSERT_EQ(loaded.Height(), height);
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(RowBytesOf(loaded, y), RowBytesOf(picture, height - 1 - y)) << "row " << y;
}

// ---------------------------------------------------------------------------
// Reading pictures of the BMP suite: all of them show the same 127 x 64 picture.

TEST(LoadFromBmp, SuiteFilesLoadInTheFormatTheyHave)
{
    // Pictures keep the layout they were stored in. 2 bits load as pf4bit, 16-bit 5-5-5 loads as
    // pf15bit and 5-6-5 as pf16bit. The unusual masks of g_rgb32bf give pf24bit, and masks with
    // alpha give pf32bit. Palettes keep their stored entry count, such as 12 or 252.
    struct Case {
        const char* file;
        int width;
        int height;
        TPixelFormat format;
        std::size_t paletteEntries;
    };
    const Case cases[] = {
        {"g_pal1.bmp", 127, 64, pf1bit, 2},     {"g_pal1bg.bmp", 127, 64, pf1bit, 2},
        {"g_pal4.bmp", 127, 64, pf4bit, 12},    {"g_pal4rle.bmp", 127, 64, pf4bit, 12},
        {"g_pal8.bmp", 127, 64, pf8bit, 252},   {"g_pal8rle.bmp", 127, 64, pf8bit, 252},
        {"g_pal8topdown.bmp", 127, 64, pf8bit, 252}, {"g_pal8os2.bmp", 127, 64, pf8bit, 256},
        {"g_pal8v5.bmp", 127, 64, pf8bit, 252}, {"q_pal8os2v2.bmp", 127, 64, pf8bit, 252},
        {"q_pal2.bmp", 127, 64, pf4bit, 4},     {"g_rgb16.bmp", 127, 64, pf15bit, 0},
        {"g_rgb16-565.bmp", 127, 64, pf16bit, 0}, {"g_rgb24.bmp", 127, 64, pf24bit, 0},
        {"g_rgb32.bmp", 127, 64, pf32bit, 0},   {"g_rgb32bf.bmp", 127, 64, pf24bit, 0}, // unusual masks
        {"q_rgba16-5551.bmp", 127, 64, pf32bit, 0}, {"q_rgba32-1.bmp", 127, 64, pf32bit, 0},
        {"os2v1_QC.BMP", 58, 79, pf4bit, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TBitmap picture = LoadTestFile(c.file);
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
        EXPECT_EQ(picture.PixelFormat(), c.format);
        EXPECT_EQ(picture.Palette().size(), c.paletteEntries);
    }
}

// Places where the picture is a pure colour in every encoding that has colour.
TEST(LoadFromBmp, SuiteFilesShowTheKnownColoursWhereTheyShouldBe)
{
    struct Landmark {
        int x;
        int y;
        TRGBQuad colour;
    };
    // Positions in the 127 x 64 picture, y 0 being the top row. The 1- and 2-bit files are left
    // out because their palettes do not hold these colours.
    const Landmark landmarks[] = {{0, 0, Red},      {63, 0, White}, {64, 0, Blue},
                                  {63, 63, Magenta}, {0, 63, Black}, {30, 32, White}};
    const char* files[] = {"g_pal4.bmp", "g_pal4rle.bmp",  "g_pal8.bmp",      "g_pal8rle.bmp",   "g_pal8topdown.bmp",
                           "g_pal8os2.bmp", "g_pal8v5.bmp", "q_pal8os2v2.bmp", "g_rgb16.bmp",     "g_rgb16-565.bmp",
                           "g_rgb24.bmp",   "g_rgb32.bmp",  "g_rgb32bf.bmp",   "q_rgba16-5551.bmp"};
    for (const char* file : files) {
        const TBitmap picture = LoadTestFile(file);
        for (const Landmark& l : landmarks) {
            SCOPED_TRACE(testing::Message() << file << " at " << l.x << ", " << l.y);
            // Alpha is not compared, which lets q_rgba16-5551 share these landmarks.
            ExpectSameColour(picture.Pixel(l.x, l.y), l.colour);
        }
    }
}

TEST(LoadFromBmp, SuiteVariantsDecodeToTheSamePixels)
{
    struct Case {
        const char* file;
        const char* reference;
        int tolerance;
    };
    const Case cases[] = {
        {"g_pal4rle.bmp", "g_pal4.bmp", 0},      {"g_pal8rle.bmp", "g_pal8.bmp", 0},
        {"g_pal8topdown.bmp", "g_pal8.bmp", 0},  {"g_pal8os2.bmp", "g_pal8.bmp", 0},
        {"g_pal8v5.bmp", "g_pal8.bmp", 0},       {"q_pal8os2v2.bmp", "g_pal8.bmp", 0},
        {"g_rgb32.bmp", "g_rgb24.bmp", 0},       {"g_rgb32bf.bmp", "g_rgb24.bmp", 0},
        {"q_rgba16-5551.bmp", "g_rgb16.bmp", 0},
        // 5 and 6 bits per channel keep every value to within 4 of the original.
        {"g_rgb16.bmp", "g_rgb24.bmp", 4},       {"g_rgb16-565.bmp", "g_rgb24.bmp", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " against " << c.reference);
        TBitmap picture = LoadTestFile(c.file);
        TBitmap reference = LoadTestFile(c.reference);
        // Both are converted to 24 bits, so indexed and direct encodings can be compared through
        // Pixel.
        picture.SetPixelFormat(pf24bit);
        reference.SetPixelFormat(pf24bit);
        ASSERT_EQ(picture.Width(), reference.Width());
        ASSERT_EQ(picture.Height(), reference.Height());
        // Counts the mismatching pixels instead of failing on each one, so a bad decoder gives a
        // single count rather than thousands of messages.
        int wrong = 0;
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) {
                const TRGBQuad a = picture.Pixel(x, y);
                const TRGBQuad b = reference.Pixel(x, y);
                // The byte channels are promoted to int before subtracting, so the differences
                // cannot wrap.
                if (std::abs(a.Red - b.Red) > c.tolerance || std::abs(a.Green - b.Green) > c.tolerance
                    || std::abs(a.Blue - b.Blue) > c.tolerance)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The same indices with two palettes; and 2-bit indices against a direct reading
// of the file, row 0 being the last row stored.
TEST(LoadFromBmp, IndexedSuiteFilesKeepTheirIndices)
{
    // Both files store the same indices with different palettes, so their raw rows must match byte
    // for byte while the palettes differ.
    const TBitmap mono = LoadTestFile("g_pal1.bmp");
    const TBitmap colours = LoadTestFile("g_pal1bg.bmp");
    EXPECT_EQ(mono.Palette(), (std::vector<TRGBQuad>{{0, 0, 0, 0}, {255, 255, 255, 0}}));
    EXPECT_EQ(colours.Palette(), (std::vector<TRGBQuad>{{255, 64, 64, 0}, {64, 255, 64, 0}}));
    for (int y = 0; y < 64; ++y)
        ASSERT_EQ(RowBytesOf(mono, y), RowBytesOf(colours, y)) << "row " << y;

    const TBytes file = ReadTestFile("q_pal2.bmp");
    const TBitmap grey = LoadTestFile("q_pal2.bmp");
    EXPECT_EQ(grey.Palette(), (std::vector<TRGBQuad>{{0, 0, 0, 0}, {85, 85, 85, 0}, {170, 170, 170, 0},
                                                      {255, 255, 255, 0}}));
    // The pixel offset at byte 10 of the file tells where the stored rows begin.
    const std::size_t offset = U32At(file, 10);
    // 254 bits need 32 bytes, which is already a multiple of 4, so no padding is added.
    const std::size_t stride = 32; // 127 x 2 bits = 254 bits
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 127; ++x) {
            // Stored rows run bottom-up, so picture row y is file row 63 − y. Four 2-bit indices
            // share a byte, the leftmost in the top bits. For example, x 5 is byte 1 shifted right
            // by 4.
            const unsigned index = (file[offset + (63 - y) * stride + x / 4] >> (6 - 2 * (x % 4))) & 3;
            // The picture holds the same index as a nibble, the high one for even x. For example,
            // x 5 is the low nibble of byte 2.
            const unsigned nibble = (grey.ScanLine(y)[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
            ASSERT_EQ(nibble, index) << x << ", " << y;
        }
    }
}

TEST(LoadFromBmp, AlphaMasksGiveAlpha)
{
    // Bit 15 of the 5-5-5-1 words: 0xFC00 at the top left, 0x7FFF at (30, 32).
    const TBitmap rgba16 = LoadTestFile("q_rgba16-5551.bmp");
    // Pixel reports alpha in the fourth field, so bit 15 set gives 255 and bit 15 clear gives 0.
    EXPECT_EQ(rgba16.Pixel(0, 0), (TRGBQuad{0, 0, 255, 255}));
    EXPECT_EQ(rgba16.Pixel(30, 32), (TRGBQuad{255, 255, 255, 0}));
    const TBitmap rgba32 = LoadTestFile("q_rgba32-1.bmp");
    EXPECT_EQ(rgba32.Pixel(0, 0), (TRGBQuad{0, 0, 255, 255}));
}

TEST(LoadFromBmp, BadFilesAreRefusedAndLeaveThePictureAsItWas)
{
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"b_badbitcount.bmp", "bits per pixel"}, {"b_badheadersize.bmp", "header size"},
        {"b_badpalettesize.bmp", "colour table"}, {"b_badrle.bmp", "RLE"},
        {"b_badrle4.bmp", "RLE"},                {"b_reallybig.bmp", "500 megapixels"},
        {"b_shortfile.bmp", "truncated"},        {"q_rgb24jpeg.bmp", "JPEG"},
        {"q_rgb24png.bmp", "PNG"},               {"q_rgba64.bmp", "64 bits"},
    };
    // Each case works on a copy of a loaded picture, so a failed load must leave its size, format,
    // palette and rows unchanged.
    const TBitmap original = LoadTestFile("g_pal4.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap picture = original;
        const TBytes bytes = ReadTestFile(c.file);
        // The message must start with the common prefix and contain the case's reason, so a file
        // refused for the wrong reason also fails.
        EXPECT_THAT([&] { picture.LoadFromBmp(bytes); },
                    ThrowsMessage<std::runtime_error>(
                        AllOf(StartsWith("Bitmap image is not valid: "), HasSubstr(c.reason))));
        ExpectSamePicture(picture, original);
    }
}

// Each cut is copied into a buffer of its own size, so that a sanitizer sees any
// read past the end.
TEST(LoadFromBmp, TruncatedCopiesFailCleanly)
{
    const char* files[] = {"g_pal1.bmp",    "g_pal4rle.bmp",  "g_pal8rle.bmp",  "g_pal8os2.bmp", "os2v1_QC.BMP",
                           "g_pal8v5.bmp",  "g_rgb16-565.bmp", "g_rgb32bf.bmp", "q_rgba32-1.bmp"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const TBytes whole = ReadTestFile(file);
        // Every length from 0 to 1199 is tried byte by byte, covering headers, tables and the
        // first pixels. After that, lengths go in steps of 53: 1199 → 1200 → 1253 and so on. The
        // full length is never tried.
        for (std::size_t length = 0; length < whole.size(); length += length < 1200 ? 1 : 53) {
            const TBytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
            TBitmap picture;
            EXPECT_THAT([&] { picture.LoadFromBmp(cut); },
                        ThrowsMessage<std::runtime_error>(StartsWith("Bitmap image is not valid: ")))
                << "cut at " << length;
            // A failed load into a default picture must leave it empty.
            EXPECT_TRUE(picture.Empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Reading files made here, for the variants the suite files leave out.

struct TBmpFields {
    // The defaults describe a 1 x 1 uncompressed 24-bit file with a 40-byte header and no pixel
    // bytes. Tests override fields with designated initializers, which must follow this member
    // order.
    std::uint32_t headerSize = 40;
    // A 12-byte header keeps only the low 16 bits of width and height.
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    // Written only when the header has room for it, that is 36 bytes or more.
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks{}; // in headers of 52 bytes and more, else after the header
    TBytes palette{};                   // the colour table as stored
    // Stored exactly as given, so callers include the row padding themselves, e.g. {1, 2, 3, 0}
    // for one 24-bit pixel.
    TBytes pixels{};
    std::optional<std::uint32_t> pixelOffset{}; // default: right after the colour table
};

// Bytes past the end are left out, so that headers too short for a field can be made.
void Put(TBytes& out, std::size_t at, std::uint32_t v, int bytes)
{
    // Writes v little-endian, low byte first. Put(header, 32, v, 4) on a 16-byte header writes
    // nothing.
    for (int i = 0; i < bytes && at + i < out.size(); ++i)
        out[at + i] = std::uint8_t(v >> (8 * i));
}

// Lays out the 14-byte file header, then the info header, any masks not inside it, the colour
// table and the pixel bytes, in that order.
TBytes BuildBmp(const TBmpFields& f)
{
    TBytes header(f.headerSize, 0);
    // A 12-byte header has 16-bit width and height and no compression or colour count fields.
    if (f.headerSize == 12) {
        Put(header, 0, 12, 4);
        Put(header, 4, std::uint32_t(f.width), 2);
        Put(header, 6, std::uint32_t(f.height), 2);
        Put(header, 8, 1, 2);
        Put(header, 10, f.bits, 2);
    } else {
        Put(header, 0, f.headerSize, 4);
        Put(header, 4, std::uint32_t(f.width), 4);
        Put(header, 8, std::uint32_t(f.height), 4);
        Put(header, 12, 1, 2);
        Put(header, 14, f.bits, 2);
        // Shorter headers simply lack these fields, so a 16-byte header gives a file with no
        // compression field at all.
        if (f.headerSize >= 20)
            Put(header, 16, f.compression, 4);
        if (f.headerSize >= 36)
            Put(header, 32, f.colorsUsed, 4);
    }
    TBytes masks;
    for (std::size_t i = 0; i < f.masks.size(); ++i) {
        // From 52 bytes the masks sit at header offsets 40, 44, 48 and 52, so 52 bytes holds three
        // masks and 56 holds four. Below 52 they follow the header.
        if (f.headerSize >= 52) {
            Put(header, 40 + 4 * i, f.masks[i], 4);
        } else {
            masks.resize(masks.size() + 4);
            Put(masks, masks.size() - 4, f.masks[i], 4);
        }
    }
    // By default the pixels start right after the colour table. A given offset only changes this
    // field, not where the bytes are placed.
    const std::size_t offset = f.pixelOffset.value_or(14 + header.size() + masks.size() + f.palette.size());
    TBytes file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    // The file size counts the bytes actually written, whatever the pixel offset says.
    Put(file, 2, std::uint32_t(14 + header.size() + masks.size() + f.palette.size() + f.pixels.size()), 4);
    Put(file, 10, std::uint32_t(offset), 4);
    const TBytes* parts[] = {&header, &masks, &f.palette, &f.pixels};
    for (const TBytes* part : parts)
        file.insert(file.end(), part->begin(), part->end());
    return file;
}

// Four table entries in blue, green, red, reserved order, each with equal channels.
const TBytes FourGreys = {0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0};

// Both layouts of 8 and 4 bits; the expected rows are listed from the top.
TEST(LoadFromBmp, RleRunsDeltasAndAbsoluteRunsLandWhereTheyShould)
{
    struct Case {
        const char* name;
        int width;
        int height;
        std::uint16_t bits;
        TBytes rle;
        std::vector<TBytes> rows; // pixel bytes of each row from the top
    };
    const Case cases[] = {
        {"8-bit run, delta, absolute run with pad byte, early end of bitmap", 4, 3, 8,
         {3, 5, 0, 0,                  // bottom row: 5 5 5, then the rest stays 0
          0, 2, 1, 0, 0, 3, 7, 8, 9, 0, // skip one, then 7 8 9 and a pad byte
          0, 0, 0, 1},                 // the top row is never written
         {{0, 0, 0, 0}, {0, 7, 8, 9}, {5, 5, 5, 0}}},
        {"8-bit delta up a row keeps the column", 4, 3, 8,
         {1, 4, 0, 2, 2, 1, 1, 6, 0, 1},
         {{0, 0, 0, 0}, {0, 0, 0, 6}, {4, 0, 0, 0}}},
        {"4-bit runs alternate nibbles; absolute nibbles", 5, 2, 4,
         {5, 0x12, 0, 0,                 // bottom row 1 2 1 2 1
          0, 3, 0x34, 0x50, 0, 1},       // top row 3 4 5: two bytes, no pad
         {{0x34, 0x50, 0x00}, {0x12, 0x12, 0x10}}},
        {"4-bit absolute run of 5 nibbles has a pad byte", 5, 1, 4,
         {0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 1},
         {{0x12, 0x34, 0x50}}},
        {"end of bitmap may be missing after the last row", 2, 2, 8,
         {2, 1, 0, 0, 2, 3, 0, 0},
         {{3, 3}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBmpFields fields;
        fields.width = c.width;
        fields.height = c.height;
        fields.bits = c.bits;
        // Compression 1 is RLE8 and 2 is RLE4. In the data, a count and value pair is a run; 0, 0
        // ends a line; 0, 1 ends the bitmap; 0, 2, dx, dy moves right and up; and 0, n with n ≥ 3
        // starts n literal values padded to an even byte count. In the second case, one 4, then a
        // delta of 2 right and 1 up, puts the 6 at x 3 of the middle row.
        fields.compression = c.bits == 8 ? 1 : 2;
        fields.colorsUsed = 4;
        fields.palette = FourGreys;
        fields.pixels = c.rle;
        TBitmap picture;
        picture.LoadFromBmp(BuildBmp(fields));
        // The RLE is expanded into the plain indexed format of the same depth.
        ASSERT_EQ(picture.PixelFormat(), c.bits == 8 ? pf8bit : pf4bit);
        ASSERT_EQ(picture.Height(), c.height);
        for (int y = 0; y < c.height; ++y)
            EXPECT_EQ(RowBytesOf(picture, y), c.rows[std::size_t(y)]) << "row " << y;
    }
}

// A table with more entries than the depth can index is cut to what the depth allows. At 1 bit, 3
// entries become 2, and the pixel byte 0x80 reads index 1, entry (1, 7, 1).
TEST(LoadFromBmp, AColourTableLongerThanTheDepthAllowsGivesItsFirstEntries)
{
    // 300 entries at 8 bits, 3 at 1 bit: entry i is (i % 256, 7, 1), so the
    // pixel of index 255 reads (255, 7, 1) and no entry past the depth counts.
    auto table = [](int entries) {
        TBytes bytes;
        for (int i = 0; i < entries; ++i)
            bytes.insert(bytes.end(), {std::uint8_t(i % 256), 7, 1, 0});
        return bytes;
    };
    const struct {
        std::uint16_t Bits;
        int Entries;
        TBytes Pixels;
        std::size_t PaletteSize;
        TRGBQuad First;
    } cases[] = {{8, 300, {255, 0, 0, 0}, 256, {255, 7, 1, 0}}, {1, 3, {0x80, 0, 0, 0}, 2, {1, 7, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entries);
        TBitmap picture;
        // The one pixel sits in a row padded to 4 bytes, as the 1-bit and 8-bit pixel bytes show.
        picture.LoadFromBmp(BuildBmp({.bits = c.Bits, .colorsUsed = std::uint32_t(c.Entries),
                                      .palette = table(c.Entries), .pixels = c.Pixels}));
        EXPECT_EQ(picture.Palette().size(), c.PaletteSize);
        EXPECT_EQ(picture.Pixel(0, 0), c.First);
    }
}

// Failures on a 4 x 2 RLE8 picture. "Delta past the top" moves up 3 rows from the bottom row of 2.
// "Run past the top" uses two line ends to leave the last row before running. A negative height is
// refused for RLE.
TEST(LoadFromBmp, RleThatLeavesThePictureIsRefused)
{
    struct Case {
        const char* name;
        std::int32_t height;
        TBytes rle;
        const char* reason;
    };
    // A 4 x 2 RLE8 picture.
    const Case cases[] = {
        {"run past the row", 2, {5, 1, 0, 1}, "past the end of a row"},
        {"run after a full row", 2, {4, 1, 1, 1, 0, 1}, "past the end of a row"},
        {"absolute run past the row", 2, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, "past the end of a row"},
        {"delta past the row", 2, {0, 2, 5, 0, 0, 1}, "delta"},
        {"delta past the top", 2, {0, 2, 0, 3, 0, 1}, "delta"},
        {"run past the top", 2, {0, 0, 0, 0, 1, 1, 0, 1}, "past the top"},
        {"no end of bitmap", 2, {2, 1}, "truncated"},
        {"absolute run cut short", 2, {0, 4, 1, 2}, "truncated"},
        {"delta cut short", 2, {0, 2, 1}, "truncated"},
        {"top-down rows", -2, {0, 1}, "top-down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBmpFields fields;
        fields.width = 4;
        fields.height = c.height;
        fields.bits = 8;
        fields.compression = 1;
        fields.colorsUsed = 4;
        fields.palette = FourGreys;
        fields.pixels = c.rle;
        TBitmap picture;
        EXPECT_THAT([&] { picture.LoadFromBmp(BuildBmp(fields)); },
                    ThrowsMessage<std::runtime_error>(
                        AllOf(StartsWith("Bitmap image is not valid: "), HasSubstr(c.reason))));
    }
}

// Worked cases. A header of 16 bytes has no compression field and reads as uncompressed. A 64-byte
// header with height −2 is top-down, so the first stored pixel is (0, 0). A 12-byte header takes
// 3-byte colours, so index 1 is {4, 5, 6}. A V4 header without compression 3 ignores its masks and
// reads 0x7C00 as 5-5-5 red. With compression 6 the masks give red 1, green 2, blue 3, alpha 4.
TEST(LoadFromBmp, HeaderKindsAndBitFieldsBecomeTheRightPixels)
{
    struct Case {
        const char* name;
        TBmpFields fields;
        TPixelFormat format;
        TRGBQuad pixel; // at (0, 0)
    };
    const Case cases[] = {
        {"OS/2 2.x header cut to 16 bytes", {.headerSize = 16, .pixels = {1, 2, 3, 0}}, pf24bit, {1, 2, 3, 0}},
        {"OS/2 2.x header of 64 bytes, top-down",
         {.headerSize = 64, .height = -2, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}}, pf24bit, {1, 2, 3, 0}},
        {"OS/2 1.x header, 3-byte colours",
         {.headerSize = 12, .bits = 1, .palette = {1, 2, 3, 4, 5, 6}, .pixels = {0x80, 0, 0, 0}}, pf1bit,
         {4, 5, 6, 0}},
        {"5-6-5 masks in a 52-byte header",
         {.headerSize = 52, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .pixels = {0x1F, 0, 0, 0}},
         pf16bit, {255, 0, 0, 0}},
        {"bit fields ignored without BI_BITFIELDS (V4 header)",
         {.headerSize = 108, .bits = 16, .masks = {0xF800, 0x07E0, 0x001F, 0}, .pixels = {0x00, 0x7C, 0, 0}}, pf15bit,
         {0, 0, 255, 0}},
        // 4-4-4-4: 0x8F3C is alpha 8, red 15, green 3, blue 12; 4 bits widen by 17.
        {"4-4-4-4 with alpha in a 56-byte header",
         {.headerSize = 56, .bits = 16, .compression = 3, .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
          .pixels = {0x3C, 0x8F, 0, 0}},
         pf32bit, {0xCC, 0x33, 0xFF, 0x88}},
        {"red-green-blue-alpha bytes with BI_ALPHABITFIELDS",
         {.bits = 32, .compression = 6, .masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
          .pixels = {1, 2, 3, 4}},
         pf32bit, {3, 2, 1, 4}},
        // 10 bits each: red 0x3FF, green 0x200, blue 0x001 keep their top 8 bits.
        {"10-10-10 masks after a 40-byte header",
         {.bits = 32, .compression = 3, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
          .pixels = {0x01, 0x00, 0xF8, 0x3F}},
         pf24bit, {0x00, 0x80, 0xFF, 0}},
        {"standard 32-bit masks with alpha in a V5 header copy as they are",
         {.headerSize = 124, .bits = 32, .compression = 3,
          .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, .pixels = {1, 2, 3, 4}},
         pf32bit, {1, 2, 3, 4}},
        {"2 bits become 4 bits with the same palette",
         {.width = 5, .bits = 2, .colorsUsed = 4, .palette = FourGreys, .pixels = {0b00011011, 0b11000000, 0, 0}},
         pf4bit, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap picture;
        picture.LoadFromBmp(BuildBmp(c.fields));
        EXPECT_EQ(picture.PixelFormat(), c.format);
        // The other cases need a non-zero pixel. For the 2-bit case, index 0 is FourGreys black.
        EXPECT_EQ(picture.Pixel(0, 0), c.pixel);
    }
}

TEST(LoadFromBmp, TwoBitIndicesMoveToNibbles)
{
    TBitmap picture;
    picture.LoadFromBmp(BuildBmp(
        {.width = 5, .bits = 2, .colorsUsed = 4, .palette = FourGreys, .pixels = {0b00011011, 0b11000000, 0, 0}}));
    // The 2-bit indices 0, 1, 2, 3, 3 become nibbles 0x01 0x23 0x30, padded with a zero nibble.
    EXPECT_EQ(RowBytesOf(picture, 0), (TBytes{0x01, 0x23, 0x30}));
}

TEST(LoadFromBmp, ColourTableEndsAtThePixelData)
{
    // 8 bits, no colour count (256 by default), but only two entries before the pixels.
    TBitmap picture;
    // With no pixel offset given, the pixels begin right after the two entries, so only entries
    // that fit before the pixel data are taken. Index 1 therefore reads the second entry.
    picture.LoadFromBmp(BuildBmp({.bits = 8, .palette = {1, 2, 3, 0, 4, 5, 6, 0}, .pixels = {1, 0, 0, 0}}));
    EXPECT_EQ(picture.Palette(), (std::vector<TRGBQuad>{{1, 2, 3, 0}, {4, 5, 6, 0}}));
    EXPECT_EQ(picture.Pixel(0, 0), (TRGBQuad{4, 5, 6, 0}));
}

TEST(LoadFromBmp, ZeroWidthLoadsAsAnEmptyPicture)
{
    // However high the header says it is: a loop over its rows would do nothing for long.
    for (int height : {5, -2000000000, 2000000000}) {
        // Starts from a 2 x 2 picture to show that the load replaces it. The negative height is a
        // top-down header.
        TBitmap picture(2, 2);
        picture.LoadFromBmp(BuildBmp({.width = 0, .height = height}));
        EXPECT_TRUE(picture.Empty());
        EXPECT_EQ(picture.Height(), 0);
    }
}

TEST(LoadFromBmp, BrokenHeadersAreRefused)
{
    struct Case {
        const char* name;
        TBytes file;
        const char* reason;
    };
    // One 24-bit pixel padded to a 4-byte row.
    const TBytes onePixel = {1, 2, 3, 0};
    TBytes notBm = BuildBmp({.pixels = onePixel});
    // Alters the second byte of the signature.
    notBm[1] = 'A';
    // A 1 x 1 file of headers only, 54 bytes long. Cutting it to 40 bytes leaves 26 bytes of the
    // 40-byte header.
    const TBytes headerOnly = BuildBmp({});
    // Numbers behind some cases. INT32_MIN has no positive int32 counterpart. An explicit count of
    // 3 entries with room for two is refused, unlike the default count. Offset 50 is below the 54
    // header bytes, and 59 is past the 58-byte file. 25000 × 20001 is 500,025,000 pixels. 1000
    // rows of 3000 bytes are needed but 999 are given.
    const Case cases[] = {
        {"empty data", {}, "too short"},
        {"not BM", notBm, "does not start with \"BM\""},
        {"header cut short", TBytes(headerOnly.begin(), headerOnly.begin() + 40), "header is truncated"},
        {"header of 8 bytes", BuildBmp({.headerSize = 8}), "header size 8"},
        {"header of 100 bytes", BuildBmp({.headerSize = 100}), "header size 100"},
        {"negative width", BuildBmp({.width = -1, .pixels = onePixel}), "width -1 is negative"},
        {"lowest height", BuildBmp({.height = INT32_MIN}), "height"},
        {"3 bits", BuildBmp({.bits = 3, .pixels = onePixel}), "3 bits per pixel do not exist"},
        {"OS/2 2.x Huffman", BuildBmp({.headerSize = 64, .bits = 1, .compression = 3}), "Huffman"},
        {"OS/2 2.x RLE24", BuildBmp({.headerSize = 64, .compression = 4}), "RLE24"},
        {"unknown compression", BuildBmp({.compression = 11}), "compression type 11"},
        {"RLE8 at 4 bits", BuildBmp({.bits = 4, .compression = 1}), "RLE8 compression needs 8 bits"},
        {"RLE4 at 8 bits", BuildBmp({.bits = 8, .compression = 2}), "RLE4 compression needs 4 bits"},
        {"bit fields at 24 bits", BuildBmp({.compression = 3, .masks = {1, 2, 4}}), "bit fields need 16 or 32"},
        {"masks missing", BuildBmp({.bits = 16, .compression = 3}), "masks"},
        {"mask with a hole", BuildBmp({.bits = 16, .compression = 3, .masks = {0xF000, 0x0F0F, 0x00F0}, .pixels = onePixel}),
         "0x00000F0F"},
        {"3 colours at 1 bit, the table missing",
         BuildBmp({.bits = 1, .colorsUsed = 3, .palette = TBytes(8), .pixels = onePixel}), "3 entries"},
        {"pixel offset in the header", BuildBmp({.pixels = onePixel, .pixelOffset = 50}), "points into the headers"},
        {"pixel offset past the end", BuildBmp({.pixels = onePixel, .pixelOffset = 59}), "lies outside the data"},
        {"too many pixels", BuildBmp({.width = 25000, .height = -20001}), "500 megapixels"},
        {"rows missing", BuildBmp({.width = 1000, .height = 1000, .pixels = TBytes(3000 * 999)}), "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap picture;
        // Only the message is checked here. These cases start from a default picture, so the
        // picture's state afterwards is not examined.
        EXPECT_THAT([&] { picture.LoadFromBmp(c.file); },
                    ThrowsMessage<std::runtime_error>(
                        AllOf(StartsWith("Bitmap image is not valid: "), HasSubstr(c.reason))));
    }
}

} // namespace
