#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "PcxCodec.h"

using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

using TBytes = std::vector<std::uint8_t>;

struct TRgb {
    int Red, Green, Blue;
    friend bool operator==(const TRgb&, const TRgb&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TRgb& c)
    {
        return out << "(" << c.Red << ", " << c.Green << ", " << c.Blue << ")";
    }
};

TRgb ColourAt(const TBitmap& picture, int x, int y)
{
    const TRGBQuad q = picture.Pixel(x, y);
    return {q.Red, q.Green, q.Blue};
}

// The fields of a PCX header that the tests vary.
struct TPcxFields {
    std::uint8_t Manufacturer = 0x0A;
    std::uint8_t Version = 5;
    std::uint8_t Encoding = 1;
    std::uint8_t Bits = 8;
    std::uint8_t Planes = 1;
    unsigned XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    unsigned BytesPerLine = 2;
    unsigned PaletteInfo = 1;
    TBytes HeaderPalette = {}; // up to 48 bytes, the rest zero
};

void PutU16(TBytes& out, std::size_t at, unsigned v)
{
    out[at] = std::uint8_t(v & 0xFF);
    out[at + 1] = std::uint8_t(v >> 8);
}

TBytes Header(const TPcxFields& fields)
{
    TBytes h(128, 0);
    h[0] = fields.Manufacturer;
    h[1] = fields.Version;
    h[2] = fields.Encoding;
    h[3] = fields.Bits;
    PutU16(h, 4, fields.XMin);
    PutU16(h, 6, fields.YMin);
    PutU16(h, 8, fields.XMax);
    PutU16(h, 10, fields.YMax);
    for (std::size_t i = 0; i < fields.HeaderPalette.size() && i < 48; ++i)
        h[16 + i] = fields.HeaderPalette[i];
    h[65] = fields.Planes;
    PutU16(h, 66, fields.BytesPerLine);
    PutU16(h, 68, fields.PaletteInfo);
    return h;
}

// A whole file: the header, then the decoded bytes of all lines, run-length
// encoded the plainest way (a byte that looks like a count is written as a run
// of one), then the 256-colour palette when one is given.
TBytes PcxFile(const TPcxFields& fields, const TBytes& lines, const TBytes& vgaPalette = {})
{
    TBytes file = Header(fields);
    for (std::uint8_t b : lines) {
        if (fields.Encoding == 1 && b >= 0xC0)
            file.push_back(0xC1);
        file.push_back(b);
    }
    if (!vgaPalette.empty()) {
        file.push_back(0x0C);
        file.insert(file.end(), vgaPalette.begin(), vgaPalette.end());
    }
    return file;
}

TBitmap Load(const TBytes& file)
{
    TBitmap picture;
    LoadPcx(file, picture);
    EXPECT_EQ(picture.PixelFormat(), pf24bit);
    return picture;
}

std::vector<TRgb> Row(const TBitmap& picture, int y)
{
    std::vector<TRgb> row;
    for (int x = 0; x < picture.Width(); ++x)
        row.push_back(ColourAt(picture, x, y));
    return row;
}

const TRgb Black{0, 0, 0};
const TRgb White{255, 255, 255};

} // namespace

// The header's colours are ignored: a one-bit picture is black (0) and white (1).
// The padding bytes at the end of each line are no pixels.
TEST(LoadPcx, MonochromeIsBlackAndWhiteAndSkipsLinePadding)
{
    TPcxFields fields{.Bits = 1, .XMax = 9, .YMax = 1, .BytesPerLine = 4, .HeaderPalette = {255, 0, 0, 0, 255, 0}};
    const TBitmap picture = Load(PcxFile(fields, {0b1010'0000, 0b0100'0000, 0xFF, 0xFF, 0x00, 0xC0, 0xFF, 0xFF}));
    ASSERT_EQ(picture.Width(), 10);
    ASSERT_EQ(picture.Height(), 2);
    const TRgb W = White, B = Black;
    EXPECT_THAT(Row(picture, 0), testing::ElementsAre(W, B, W, B, B, B, B, B, B, W));
    EXPECT_THAT(Row(picture, 1), testing::ElementsAre(B, B, B, B, B, B, B, B, W, W));
}

// Four one-bit planes (EGA): plane 0 gives the lowest bit of the index. Version 3
// files carry no palette and use the EGA colours; others use the header's.
TEST(LoadPcx, BitPlanesMakeTheIndexLowestPlaneFirst)
{
    TBytes palette;
    for (int i = 0; i < 16; ++i)
        palette.insert(palette.end(), {std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i)});
    // Pixels 0..3 have the indices 1, 2, 8 and 15.
    const TBytes lines = {0x90, 0, 0x50, 0, 0x10, 0, 0x30, 0};
    struct Case {
        std::uint8_t version;
        std::vector<TRgb> expected;
    };
    const Case cases[] = {
        {5, {{16, 239, 1}, {32, 223, 2}, {128, 127, 8}, {240, 15, 15}}},
        {3, {{0, 0, 0xAA}, {0, 0xAA, 0}, {0x55, 0x55, 0x55}, {0xFF, 0xFF, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version));
        TPcxFields fields{.Version = c.version, .Bits = 1, .Planes = 4, .XMax = 3, .BytesPerLine = 2, .HeaderPalette = palette};
        EXPECT_EQ(Row(Load(PcxFile(fields, lines)), 0), c.expected);
    }
}

// Two-bit pictures: newer writers store four RGB triples; older ones (and an
// empty header) the CGA settings: background in the high nibble of byte 0, and
// in byte 3 the palette (0x40) and intensity (0x20) bits.
TEST(LoadPcx, CgaColoursComeFromRgbTriplesOrFromTheAdapterSettings)
{
    struct Case {
        const char* name;
        std::uint8_t version;
        TBytes header;
        std::vector<TRgb> expected;
    };
    const Case cases[] = {
        {"RGB triples", 5, {0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 255}, {Black, {0, 255, 255}, {255, 0, 255}, White}},
        {"blue, palette 1, bright", 2, {0x10, 0, 0, 0x60}, {{0, 0, 0xAA}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, White}},
        {"black, palette 0, dim", 2, {0x00, 0, 0, 0x00}, {Black, {0, 0xAA, 0}, {0xAA, 0, 0}, {0xAA, 0x55, 0}}},
        {"empty header of a new writer", 5, {}, {Black, {0, 0xAA, 0}, {0xAA, 0, 0}, {0xAA, 0x55, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPcxFields fields{.Version = c.version, .Bits = 2, .XMax = 3, .BytesPerLine = 2, .HeaderPalette = c.header};
        EXPECT_EQ(Row(Load(PcxFile(fields, {0b00'01'10'11, 0})), 0), c.expected);
    }
}

TEST(LoadPcx, FourBitPicturesHoldTwoPixelsPerByte)
{
    TBytes palette(48, 0);
    for (int i = 0; i < 16; ++i)
        palette[3 * i] = std::uint8_t(i * 10);
    TPcxFields fields{.Bits = 4, .XMax = 2, .BytesPerLine = 2, .HeaderPalette = palette};
    EXPECT_EQ(Row(Load(PcxFile(fields, {0x5A, 0x30})), 0), (std::vector<TRgb>{{50, 0, 0}, {100, 0, 0}, {30, 0, 0}}));
}

// The 256 colours follow the 0x0C mark at the end. Without it only the header's
// 16 colours are known (the rest black), or a grey ramp when the header says grey.
TEST(LoadPcx, EightBitPicturesUseThePaletteAtTheEnd)
{
    TBytes vga(768, 0);
    vga[0] = 1, vga[1] = 2, vga[2] = 3;
    vga[3 * 200] = 200, vga[3 * 200 + 1] = 100, vga[3 * 200 + 2] = 50;
    const TBytes header = {0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7};
    TPcxFields fields{.Bits = 8, .XMax = 2, .BytesPerLine = 4, .HeaderPalette = header};
    const TBytes lines = {0, 200, 3, 0xEE};

    EXPECT_EQ(Row(Load(PcxFile(fields, lines, vga)), 0), (std::vector<TRgb>{{1, 2, 3}, {200, 100, 50}, Black}));
    EXPECT_EQ(Row(Load(PcxFile(fields, lines)), 0), (std::vector<TRgb>{Black, Black, {9, 8, 7}}));
    fields.PaletteInfo = 2;
    EXPECT_EQ(Row(Load(PcxFile(fields, lines)), 0), (std::vector<TRgb>{Black, {200, 200, 200}, {3, 3, 3}}));
}

// Three planes are red, green and blue; a fourth is alpha, laid over white:
// c * a / 255 + 255 * (255 - a) / 255, halves to even.
TEST(LoadPcx, ColourPlanesAreRedGreenBlueAndAlphaIsLaidOverWhite)
{
    TPcxFields rgb{.Bits = 8, .Planes = 3, .XMax = 1, .YMax = 1, .BytesPerLine = 3};
    const TBitmap picture = Load(PcxFile(rgb, {10, 20, 0, 30, 40, 0, 50, 60, 0, /* line 2 */ 1, 2, 0, 3, 4, 0, 5, 6, 0}));
    EXPECT_EQ(Row(picture, 0), (std::vector<TRgb>{{10, 30, 50}, {20, 40, 60}}));
    EXPECT_EQ(Row(picture, 1), (std::vector<TRgb>{{1, 3, 5}, {2, 4, 6}}));

    // Red 100, green 0, blue 255 under alpha 255, 128, 0 and 1.
    TPcxFields rgba{.Bits = 8, .Planes = 4, .XMax = 3, .BytesPerLine = 4};
    const TBytes lines = {100, 100, 100, 100, 0, 0, 0, 0, 255, 255, 255, 255, 255, 128, 0, 1};
    EXPECT_EQ(Row(Load(PcxFile(rgba, lines)), 0),
              (std::vector<TRgb>{{100, 0, 255}, {177, 127, 255}, White, {254, 254, 255}}));
}

// A run may go on into the next line, a run of zero adds nothing, and the same
// bytes stored unencoded give the same picture. The window need not start at 0.
TEST(LoadPcx, RunsCarryOverLinesAndUnencodedDataReadsTheSame)
{
    TPcxFields fields{.Bits = 8, .XMin = 10, .YMin = 5, .XMax = 12, .YMax = 6, .BytesPerLine = 3, .PaletteInfo = 2};
    TBytes encoded = Header(fields);
    encoded.insert(encoded.end(), {0xC0, 0x55, 0xC4, 0x10, 0x20, 0x30});
    fields.Encoding = 0;
    const TBytes plain = PcxFile(fields, {0x10, 0x10, 0x10, 0x10, 0x20, 0x30});
    for (const TBytes& file : {encoded, plain}) {
        const TBitmap picture = Load(file);
        ASSERT_EQ(picture.Width(), 3);
        ASSERT_EQ(picture.Height(), 2);
        EXPECT_EQ(Row(picture, 0), (std::vector<TRgb>{{16, 16, 16}, {16, 16, 16}, {16, 16, 16}}));
        EXPECT_EQ(Row(picture, 1), (std::vector<TRgb>{{16, 16, 16}, {32, 32, 32}, {48, 48, 48}}));
    }
}

TEST(LoadPcx, RejectsBrokenFilesAndLeavesThePictureAsItWas)
{
    const TPcxFields grey{.Bits = 8, .XMax = 1, .YMax = 1, .BytesPerLine = 2};
    const auto with = [&](auto change) {
        TPcxFields fields = grey;
        change(fields);
        return PcxFile(fields, {1, 2, 3, 4});
    };
    TBytes endsInRunMark = Header(grey);
    endsInRunMark.insert(endsInRunMark.end(), {1, 2, 3, 0xC2});
    TBytes endsMidLine = Header(grey);
    endsMidLine.insert(endsMidLine.end(), {0xC3, 7});
    TBytes shortHeader = Header(grey);
    shortHeader.resize(127);

    struct Case {
        const char* name;
        TBytes file;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", {}, "the file is shorter than the 128-byte header."},
        {"short header", shortHeader, "the file is shorter than the 128-byte header."},
        {"mark", with([](TPcxFields& s) { s.Manufacturer = 0x0B; }), "the file does not start with the PCX mark."},
        {"encoding", with([](TPcxFields& s) { s.Encoding = 2; }), "unknown encoding 2."},
        {"two planes of 8 bits", with([](TPcxFields& s) { s.Planes = 2; }), "8 bits per pixel in 2 planes is not supported."},
        {"3 bits", with([](TPcxFields& s) { s.Bits = 3; }), "3 bits per pixel in 1 planes is not supported."},
        {"no planes", with([](TPcxFields& s) { s.Planes = 0; }), "8 bits per pixel in 0 planes is not supported."},
        {"window", with([](TPcxFields& s) { s.XMin = 5, s.XMax = 4; }), "the picture window 5..4 x 0..1 is empty."},
        {"short lines", with([](TPcxFields& s) { s.BytesPerLine = 1; }), "the lines of 1 bytes cannot hold 2 pixels."},
        {"huge", with([](TPcxFields& s) { s.XMax = s.YMax = 65535, s.BytesPerLine = 65535; }),
         "a picture of 65536 x 65536 pixels is more than 500 megapixels."},
        {"header claims more than the data can hold",
         with([](TPcxFields& s) { s.XMax = s.YMax = 9999, s.BytesPerLine = 10000; }),
         "the file holds too little data for a 10000 x 10000 picture."},
        {"unencoded and short", with([](TPcxFields& s) { s.Encoding = 0, s.YMax = 2; }),
         "the file holds too little data for a 2 x 3 picture."},
        {"run mark without its byte", endsInRunMark, "the picture data ends too early."},
        {"data ends inside a line", endsMidLine, "the picture data ends too early."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap picture(1, 1);
        picture.ScanLine(0)[0] = 77;
        EXPECT_THAT([&] { LoadPcx(c.file, picture); },
                    ThrowsMessage<std::runtime_error>(StrEq("PCX image is not valid: " + c.reason)));
        ASSERT_EQ(picture.Width(), 1);
        EXPECT_EQ(picture.ScanLine(0)[0], 77);
    }
}

// Pixel values from an independent decoding of each file.
TEST(LoadPcx, ReadsTheSampleFiles)
{
    struct Probe {
        int x, y;
        TRgb colour;
    };
    struct Case {
        const char* file;
        int width, height;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"16color.pcx", 200, 168, {{0, 0, Black}, {96, 18, {0, 0, 128}}, {97, 18, {128, 0, 128}}, {93, 19, {128, 0, 0}}}},
        {"CGA_FSD.pcx", 320, 200, {{0, 0, Black}, {153, 0, {255, 0, 255}}, {199, 0, White}, {200, 1, {0, 255, 255}}}},
        {"dice_rgba.pcx", 63, 47, {{0, 0, White}, {19, 2, {196, 196, 235}}, {20, 2, {198, 198, 228}}}},
        {"indexed8.pcx", 32, 32, {{0, 0, {252, 255, 251}}, {7, 2, {249, 255, 237}}}},
        {"mono.pcx", 581, 400, {{0, 0, White}, {242, 6, Black}, {580, 399, White}}},
        {"rgb.pcx", 32, 32, {{0, 0, White}, {4, 2, {251, 250, 255}}, {7, 2, {249, 255, 236}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TBytes data = ReadFileBytes(std::string(PCX_TEST_DATA) + "/" + c.file);
        EXPECT_TRUE(LooksLikePcx(data));
        const TBitmap picture = Load(data);
        ASSERT_EQ(picture.Width(), c.width);
        ASSERT_EQ(picture.Height(), c.height);
        for (const Probe& p : c.probes)
            EXPECT_EQ(ColourAt(picture, p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
    }
}

// Only the fixed header fields count: a PCX kind the decoder lacks is still a
// PCX file, so that loading it says why it cannot be read.
TEST(LooksLikePcx, ChecksTheFixedHeaderFields)
{
    const TPcxFields grey{.Bits = 8, .XMax = 1, .YMax = 1, .BytesPerLine = 2};
    const auto header = [&](auto change) {
        TPcxFields fields = grey;
        change(fields);
        return Header(fields);
    };
    EXPECT_TRUE(LooksLikePcx(Header(grey)));
    EXPECT_TRUE(LooksLikePcx(header([](TPcxFields& s) { s.Version = 0; })));
    EXPECT_TRUE(LooksLikePcx(header([](TPcxFields& s) { s.Planes = 2; })));
    EXPECT_FALSE(LooksLikePcx(header([](TPcxFields& s) { s.Version = 1; })));
    EXPECT_FALSE(LooksLikePcx(header([](TPcxFields& s) { s.Version = 6; })));
    EXPECT_FALSE(LooksLikePcx(header([](TPcxFields& s) { s.Encoding = 2; })));
    EXPECT_FALSE(LooksLikePcx(header([](TPcxFields& s) { s.Bits = 24; })));
    EXPECT_FALSE(LooksLikePcx(header([](TPcxFields& s) { s.Manufacturer = 'B'; })));
    TBytes shortHeader = Header(grey);
    shortHeader.resize(127);
    EXPECT_FALSE(LooksLikePcx(shortHeader));
}
