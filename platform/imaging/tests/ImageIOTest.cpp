#include "ImageIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "FileUtils.h"
#include "ImageIOTestSupport.h"
#include "PictureCodecs.h"

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;

namespace {

// The reason a load failed, or "" when it did not fail.
std::string LoadFailure(const fs::path& file)
{
    TBitmap picture;
    TIOParams params;
    try {
        LoadPicture(file, picture, params);
    } catch (const ELoadAborted& e) {
        return e.what();
    }
    return "";
}

TBitmap Load(const fs::path& file, TIOParams& params)
{
    TBitmap picture;
    LoadPicture(file, picture, params);
    return picture;
}

TBitmap Load(const fs::path& file)
{
    TIOParams params;
    return Load(file, params);
}

std::string Describe(TTiffCompression compression)
{
    switch (compression) {
    case TTiffCompression::None: return "none";
    case TTiffCompression::LZW: return "LZW";
    case TTiffCompression::Deflate: return "deflate";
    case TTiffCompression::JPEG: return "JPEG";
    }
    return "?";
}

// A JPEG written with libjpeg directly: width x height pixels of components
// samples in space; setup changes the settings after the defaults, row(y)
// gives the samples of each row.
TBytes CompressJpeg(int width, int height, int components, J_COLOR_SPACE space,
                    const std::function<void(jpeg_compress_struct&)>& setup,
                    const std::function<const std::uint8_t*(int)>& row)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    setup(info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(row(int(info.next_scanline)))};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    TBytes jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

// A 16 x 16 JPEG of one flat colour: grey (1 component) or Adobe-style CMYK
// (4 components, stored inverted as Photoshop does).
TBytes FlatJpeg(int components, const std::uint8_t* sample)
{
    std::vector<std::uint8_t> samples(std::size_t(16 * components));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = sample[i % std::size_t(components)];
    return CompressJpeg(
        16, 16, components, components == 1 ? JCS_GRAYSCALE : JCS_CMYK,
        [](jpeg_compress_struct& info) { jpeg_set_quality(&info, 95, TRUE); },
        [&](int) { return samples.data(); });
}

// How JpegOf stores a picture: the luminance sampling factors h x v (chroma
// at 1 x 1), an optional restart interval in MCU rows, grey or progressive.
struct TJpegLayout {
    const char* what;
    int h = 2, v = 2;
    int restartRows = 0;
    bool grey = false;
    bool progressive = false;
};

TBytes JpegOf(const TBitmap& picture, const TJpegLayout& layout)
{
    const auto setup = [&](jpeg_compress_struct& info) {
        if (layout.grey)
            jpeg_set_colorspace(&info, JCS_GRAYSCALE);
        jpeg_set_quality(&info, 90, TRUE);
        info.comp_info[0].h_samp_factor = layout.h;
        info.comp_info[0].v_samp_factor = layout.v;
        info.restart_in_rows = layout.restartRows;
        if (layout.progressive)
            jpeg_simple_progression(&info);
    };
    return CompressJpeg(picture.Width(), picture.Height(), 3, JCS_EXT_BGR, setup,
                        [&](int y) { return picture.ScanLine(y); });
}

Exiv2::ExifData ExifOf(const fs::path& file)
{
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    return image->exifData();
}

std::string ExifText(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? "" : it->toString();
}

} // namespace

// ---- round trips ---------------------------------------------------------

TEST(ImageIORoundTrip, LosslessFormatsGiveBackTheSamePixels)
{
    struct Case {
        const char* name;
        TTiffCompression compression;
        const char* fileType;
    };
    const Case cases[] = {{"p.png", TTiffCompression::None, "PNG"},
                          {"p.bmp", TTiffCompression::None, "BMP"},
                          {"p.tif", TTiffCompression::None, "TIFF"},
                          {"p.tiff", TTiffCompression::LZW, "TIFF"},
                          {"p.TIF", TTiffCompression::Deflate, "TIFF"}};
    TScratchFolder folder;
    // Odd width: rows of 37 * 3 bytes are padded to 112 in the bitmap.
    const TBitmap original = NoisyPicture(37, 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " compression " << Describe(c.compression));
        TIOParams params;
        params.TiffCompression = c.compression;
        params.DpiX = 300;
        params.DpiY = 150;
        SavePicture(folder / c.name, original, params);
        TIOParams loaded;
        const TBitmap back = Load(folder / c.name, loaded);
        EXPECT_EQ(loaded.FileType, c.fileType);
        ASSERT_EQ(back.Width(), 37);
        ASSERT_EQ(back.Height(), 23);
        EXPECT_EQ(back.PixelFormat(), pf24bit);
        EXPECT_EQ(LargestDifference(back, original), 0);
        EXPECT_EQ(loaded.Width, 37);
        EXPECT_EQ(loaded.Height, 23);
        if (std::string(c.fileType) != "BMP") {
            // PNG keeps whole pixels per metre: half a pixel per metre is 0.0127 dpi.
            EXPECT_NEAR(loaded.DpiX, 300, 0.0127);
            EXPECT_NEAR(loaded.DpiY, 150, 0.0127);
        }
    }
}

TEST(ImageIORoundTrip, JpegStaysCloseToThePicture)
{
    TScratchFolder folder;
    const TBitmap original = SmoothPicture(64, 48);
    for (const char* name : {"p.jpg", "p.jpeg", "p.jpe", "p.tif"}) {
        SCOPED_TRACE(name);
        TIOParams params;
        params.JpegQuality = 95;
        params.TiffCompression = TTiffCompression::JPEG;
        SavePicture(folder / name, original, params);
        const TBitmap back = Load(folder / name);
        ASSERT_EQ(back.Width(), 64);
        ASSERT_EQ(back.Height(), 48);
        EXPECT_LT(MeanDifference(back, original), 2.0);
        EXPECT_LT(LargestDifference(back, original), 24);
    }
    // A lower quality gives a smaller file.
    TIOParams low;
    low.JpegQuality = 20;
    SavePicture(folder / "low.jpg", NoisyPicture(64, 48), low);
    TIOParams high;
    high.JpegQuality = 95;
    SavePicture(folder / "high.jpg", NoisyPicture(64, 48), high);
    EXPECT_LT(fs::file_size(folder / "low.jpg"), fs::file_size(folder / "high.jpg"));
}

// ---- reading -------------------------------------------------------------

TEST(ImageIOLoad, ChoosesTheReaderByContentNotByName)
{
    struct Case {
        const char* savedAs;
        const char* renamedTo;
        const char* fileType;
    };
    // A plain TIFF with a RAW extension is tried with LibRaw first, which
    // does not take it, and then read as TIFF.
    const Case cases[] = {{"a.png", "png-inside.jpg", "PNG"},
                          {"b.jpg", "jpeg-inside.nef", "JPEG"},
                          {"c.tif", "tiff-inside.nef", "TIFF"},
                          {"d.bmp", "bmp-inside.png", "BMP"}};
    TScratchFolder folder;
    const TBitmap original = NoisyPicture(8, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renamedTo);
        SavePicture(folder / c.savedAs, original, TIOParams{});
        fs::rename(folder / c.savedAs, folder / c.renamedTo);
        TIOParams params;
        const TBitmap back = Load(folder / c.renamedTo, params);
        EXPECT_EQ(params.FileType, c.fileType);
        EXPECT_EQ(back.Width(), 8);
    }
}

TEST(ImageIOLoad, PngSamplesBecomeEightBitBgrOverWhite)
{
    struct Case {
        const char* what;
        TBytes png;
        std::vector<TBgr> expected; // first row
    };
    const Case cases[] = {
        // 16-bit halves are rounded: 0x8000 / 257 = 127.5019 -> 128. Alpha 0x8080
        // is 128: over white, 0 becomes 255 * 127 / 255 = 127.
        {"RGBA 16-bit",
         MakePng(2, 1, 16, 6, {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF,
                               0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80}),
         {{128, 0, 255}, {127, 255, 127}}},
        // 0x8080 = 128 * 257 exactly; 0x807F is 127.996; 0x7F80 is 127.004.
        {"grey 16-bit", MakePng(4, 1, 16, 0, {0x00, 0x00, 0x80, 0x80, 0x80, 0x7F, 0x7F, 0x80}),
         {{0, 0, 0}, {128, 128, 128}, {128, 128, 128}, {127, 127, 127}}},
        {"grey 2-bit", MakePng(4, 1, 2, 0, {0x1B}), {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
        // Entry 0 fully transparent, entry 1 opaque.
        {"palette with tRNS", MakePng(2, 1, 8, 3, {0, 1}, {10, 20, 30, 200, 100, 50}, {0}),
         {{255, 255, 255}, {50, 100, 200}}},
        // tRNS key colour in an RGB picture: that colour only is transparent.
        {"RGB key colour", MakePng(2, 1, 8, 2, {1, 2, 3, 1, 2, 4}, {}, {0, 1, 0, 2, 0, 3}),
         {{255, 255, 255}, {4, 2, 1}}},
    };
    TScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(folder / "case.png", c.png);
        const TBitmap picture = Load(folder / "case.png");
        ASSERT_EQ(picture.Width(), int(c.expected.size()));
        for (std::size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(PixelAt(picture, int(x), 0), c.expected[x]) << "x " << x;
    }
}

TEST(ImageIOLoad, InterlacedPngEqualsThePlainOne)
{
    const TBitmap interlaced = Load(TestDataFile("basi2c08.png"));
    const TBitmap plain = Load(TestDataFile("basn2c08.png"));
    ASSERT_EQ(interlaced.Width(), 32);
    EXPECT_EQ(LargestDifference(interlaced, plain), 0);
}

TEST(ImageIOLoad, TiffSamplesBecomeEightBitBgr)
{
    auto size = [](std::uint32_t w, std::uint32_t h) {
        return std::vector<TTiffTag>{{256, {w}}, {257, {h}}, {278, {h}}, {259, {1}}};
    };
    auto with = [](std::vector<TTiffTag> tags, std::initializer_list<TTiffTag> more) {
        tags.insert(tags.end(), more);
        return tags;
    };
    // A 16-colour map: entry 1 is (65535, 0, 32896), entry 2 is (0, 2570, 0).
    std::vector<std::uint32_t> colourMap(48, 0);
    colourMap[1] = 65535;
    colourMap[16 + 2] = 2570;
    colourMap[32 + 1] = 32896;
    struct Case {
        const char* what;
        TBytes tiff;
        std::vector<TBgr> expected;
    };
    const Case cases[] = {
        {"grey 16-bit", MakeTiff(with(size(3, 1), {{258, {16}}, {262, {1}}, {277, {1}}}), {0, 0, 0x80, 0x80, 0xFF, 0xFF}),
         {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}},
        {"1-bit min-is-white", MakeTiff(with(size(4, 1), {{258, {1}}, {262, {0}}, {277, {1}}}), {0xA0}),
         {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}}},
        {"4-bit palette", MakeTiff(with(size(2, 1), {{258, {4}}, {262, {3}}, {277, {1}}, {320, colourMap}}), {0x12}),
         {{128, 0, 255}, {0, 10, 0}}},
        // Unassociated alpha 128 over white: 200 * 128 / 255 + 127 = 227.39 -> 227.
        {"RGBA unassociated", MakeTiff(with(size(1, 1), {{258, {8, 8, 8, 8}}, {262, {2}}, {277, {4}}, {338, {2}}}), {200, 100, 0, 128}),
         {{127, 177, 227}}},
        // Associated alpha: colour + 255 - alpha, at most 255.
        {"RGBA associated", MakeTiff(with(size(1, 1), {{258, {8, 8, 8, 8}}, {262, {2}}, {277, {4}}, {338, {1}}}), {100, 0, 200, 128}),
         {{255, 127, 227}}},
        {"RGB 16-bit", MakeTiff(with(size(1, 1), {{258, {16, 16, 16}}, {262, {2}}, {277, {3}}}), {0xFF, 0xFF, 0x00, 0x80, 0, 0}),
         {{0, 128, 255}}},
        // Separated (CMYK) goes through libtiff's RGBA reader.
        {"CMYK", MakeTiff(with(size(2, 1), {{258, {8, 8, 8, 8}}, {262, {5}}, {277, {4}}}), {0, 255, 0, 0, 0, 0, 0, 255}),
         {{255, 0, 255}, {0, 0, 0}}},
        // Signed samples run from the most negative (black) to the largest
        // (white): -32768, 0, 32767, 16384 -> 0, 32768, 65535, 49152 -> 8 bits.
        {"grey 16-bit signed", MakeTiff(with(size(4, 1), {{258, {16}}, {262, {1}}, {277, {1}}, {339, {2}}}),
                                        {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F, 0x00, 0x40}),
         {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {191, 191, 191}}},
        // -128, 0, 127 as red, green, blue.
        {"RGB 8-bit signed", MakeTiff(with(size(1, 1), {{258, {8, 8, 8}}, {262, {2}}, {277, {3}}, {339, {2, 2, 2}}}),
                                      {0x80, 0x00, 0x7F}),
         {{255, 128, 0}}},
        // Light = (65535 - ink) x (65535 - black) / 65535 at 16 bits: for the
        // third pixel red (32767 x 49151 + 32767) / 65535 = 24575 -> 96,
        // green 49151 -> 191, blue 36863 -> 143.
        {"CMYK 16-bit", MakeTiff(with(size(3, 1), {{258, {16, 16, 16, 16}}, {262, {5}}, {277, {4}}}),
                                 {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                  /**/ 0x00, 0x80, 0, 0, 0x00, 0x40, 0x00, 0x40}),
         {{255, 0, 255}, {0, 0, 0}, {143, 191, 96}}},
    };
    TScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(folder / "case.tif", c.tiff);
        const TBitmap picture = Load(folder / "case.tif");
        ASSERT_EQ(picture.Width(), int(c.expected.size()));
        for (std::size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(PixelAt(picture, int(x), 0), c.expected[x]) << "x " << x;
    }
}

TEST(ImageIOLoad, GreyAndCmykJpegsBecomeBgr)
{
    TScratchFolder folder;
    const std::uint8_t grey[1] = {200};
    // Magenta (C 0, M 255, Y 0, K 0) stored inverted.
    const std::uint8_t magenta[4] = {255, 0, 255, 255};
    WriteBytes(folder / "grey.jpg", FlatJpeg(1, grey));
    WriteBytes(folder / "cmyk.jpg", FlatJpeg(4, magenta));
    const TBgr g = PixelAt(Load(folder / "grey.jpg"), 5, 5);
    EXPECT_NEAR(g.b, 200, 1);
    EXPECT_EQ(g.b, g.g);
    EXPECT_EQ(g.b, g.r);
    const TBgr m = PixelAt(Load(folder / "cmyk.jpg"), 5, 5);
    EXPECT_NEAR(m.b, 255, 3);
    EXPECT_NEAR(m.g, 0, 3);
    EXPECT_NEAR(m.r, 255, 3);
}

// The strict decode for the program's own JPEGs (the vignette mask) gives the
// photo reader's pixels, and refuses CMYK and every damage.
TEST(ImageIOLoad, StrictJpegDecodeGivesTheReadersPixelsAndRefusesCmykAndDamage)
{
    const std::uint8_t grey[1] = {200};
    const std::uint8_t magenta[4] = {255, 0, 255, 255};
    const TBytes colour = JpegOf(NoisyPicture(101, 77), {"4:2:0", 2, 2});
    for (const TBytes& jpeg : {colour, FlatJpeg(1, grey)}) {
        TBitmap loaded;
        TIOParams params;
        LoadPictureFromMemory(jpeg, ".jpg", loaded, params);
        const TBitmap strict = DecodeJpegStrictly(jpeg);
        EXPECT_EQ(strict.PixelFormat(), pf24bit);
        EXPECT_EQ(LargestDifference(strict, loaded), 0);
    }

    const TBytes cutOff(colour.begin(), colour.begin() + std::ptrdiff_t(colour.size() / 2));
    struct Case {
        const char* what;
        TBytes data;
    };
    const Case refused[] = {
        {"CMYK", FlatJpeg(4, magenta)},
        {"cut off", cutOff},
        {"not a JPEG", TBytes{'B', 'M', 0, 0}},
        {"empty", TBytes{}},
    };
    for (const Case& c : refused)
        EXPECT_THROW(DecodeJpegStrictly(c.data), ELoadAborted) << c.what;
}

// Large pictures are decoded on two threads, the lower rows by a second
// reader that skips to its first row. Upsampled chroma reaches across the
// split, so every layout must give exactly the rows of one reader, wherever
// the split falls (on and beside the 8- and 16-row block edges).
TEST(ImageIOLoad, SplitDecodingGivesTheRowsOfOneReader)
{
    const TJpegLayout layouts[] = {{"4:2:0", 2, 2},         {"4:2:2", 2, 1},
                                   {"4:4:0", 1, 2},         {"4:4:4", 1, 1},
                                   {"grey", 1, 1, 0, true}, {"4:2:0 with restarts", 2, 2, 1},
                                   {"progressive", 2, 2, 0, false, true}};
    std::vector<std::pair<std::string, TBytes>> files;
    const TBitmap picture = NoisyPicture(101, 77);
    for (const TJpegLayout& layout : layouts)
        files.emplace_back(layout.what, JpegOf(picture, layout));
    for (const char* camera : {"Canon_40D.jpg", "Canon_DIGITAL_IXUS_400.jpg", "FujiFilm_FinePixS2Pro.jpg"})
        files.emplace_back(camera, ReadBytes(TestDataFile(camera)));

    for (const auto& [what, jpeg] : files) {
        SCOPED_TRACE(what);
        const TBitmap whole = LoadJpegSplitAt(jpeg, OneReader);
        const int height = whole.Height();
        for (int split : {0, 1, 7, 8, 9, 15, 16, 17, height / 2, height - 1}) {
            SCOPED_TRACE(testing::Message() << "split at row " << split);
            const TBitmap parts = LoadJpegSplitAt(jpeg, split);
            ASSERT_EQ(parts.Height(), height);
            EXPECT_EQ(LargestDifference(parts, whole), 0);
        }
        // Data cut off in the lower part fails however the rows are shared out.
        EXPECT_THROW(LoadJpegSplitAt(TBytes(jpeg.begin(), jpeg.end() - 40), height / 2), ELoadAborted);
    }
}

// A large picture's split is chosen while it is decoded, so it falls at a
// different row from run to run; every run gives the rows of one reader,
// also with a second picture after the first one's end (as cameras append a
// preview).
TEST(ImageIOLoad, ASplitChosenWhileDecodingGivesTheRowsOfOneReader)
{
    TBytes jpeg = JpegOf(NoisyPicture(1600, 1280), {"4:2:0", 2, 2});
    const TBitmap whole = LoadJpegSplitAt(jpeg, OneReader);
    const TBytes preview = JpegOf(NoisyPicture(40, 30), {"4:2:0", 2, 2});
    for (const bool withPreview : {false, true}) {
        SCOPED_TRACE(withPreview ? "with a preview after the picture" : "the picture alone");
        if (withPreview)
            jpeg.insert(jpeg.end(), preview.begin(), preview.end());
        for (int run = 0; run < 3; ++run) {
            TBitmap picture;
            TIOParams params;
            LoadPictureFromMemory(jpeg, ".jpg", picture, params);
            ASSERT_EQ(picture.Height(), whole.Height());
            EXPECT_EQ(LargestDifference(picture, whole), 0);
        }
    }
}

// The balanced split, worked by hand: both readers then still have the same
// time's worth of work, counted in the time of one byte of the scan.
TEST(ImageIOLoad, TheBalancedSplitEvensOutTheTwoReaders)
{
    struct Case {
        const char* what;
        TJpegSplitEvidence evidence;
        int split;
    };
    // 4000 rows, probe row 2000. The upper half has 1000 bytes a row; while
    // the lower reader read its 2 000 000 bytes the upper one made 800 rows of
    // 800 000 bytes, so a row's pixels cost 1 200 000 / 800 = 1500 bytes' time.
    const auto evidence = [](int upperRows, std::size_t upperBytes, std::size_t remaining) {
        return TJpegSplitEvidence{4000, 2000, 2'000'000, upperRows, upperBytes, remaining};
    };
    const Case cases[] = {
        // Evenly dense: H / (2 - U / m) = 4000 / 1.6.
        {"evenly dense", evidence(800, 800'000, 2'000'000), 2500},
        // 3000 bytes a row below: upper 1.2M + 1000 x 3000 + 2200 x 1500 =
        // 7.5M, lower 6M + 1000 x 1500 = 7.5M.
        {"denser below", evidence(800, 800'000, 6'000'000), 3000},
        // 200 bytes a row below: (0.8M + 7.2M - 1.2M) / 3200.
        {"sparser below", evidence(800, 800'000, 400'000), 2125},
        {"upper reader made no row yet", evidence(0, 0, 2'000'000), 2000},
        {"upper reader read as much as the lower", evidence(1000, 2'000'000, 2'000'000), 4000},
        {"upper reader read more", evidence(1200, 2'100'000, 2'000'000), 4000},
        {"probe at the last row", TJpegSplitEvidence{4000, 4000, 4'000'000, 800, 800'000, 0}, 4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BalancedJpegSplit(c.evidence), c.split) << c.what;
}

TEST(ImageIOLoad, OldBitmapKindsAreReadOrNamed)
{
    TScratchFolder folder;
    const TBitmap original = NoisyPicture(5, 3);
    const TByteBuffer bmp = original.SaveToBmp();
    // An OS/2 bitmap array: a 14-byte "BA" header, then the picture, whose
    // pixel offset counts from the start of the file.
    auto array = [&](const char* kind) {
        TBytes file = {'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        file.insert(file.end(), bmp.begin(), bmp.end());
        file[14] = std::uint8_t(kind[0]);
        file[15] = std::uint8_t(kind[1]);
        file[14 + 10] = std::uint8_t(file[14 + 10] + 14);
        return file;
    };
    WriteBytes(folder / "array.bmp", array("BM"));
    const TBitmap loaded = Load(folder / "array.bmp");
    ASSERT_EQ(loaded.Width(), 5);
    EXPECT_EQ(LargestDifference(loaded, original), 0);

    WriteBytes(folder / "icons.bmp", array("CI"));
    EXPECT_THAT(LoadFailure(folder / "icons.bmp"), HasSubstr("of the kind \"CI\" (an icon or pointer), which is not supported"));
    // Windows 1.x: a zero word, width, height, bytes per row, planes, bits.
    WriteBytes(folder / "windows1.bmp", {0, 0, 8, 0, 2, 0, 2, 0, 1, 1, 0xAA, 0, 0x55, 0});
    EXPECT_THAT(LoadFailure(folder / "windows1.bmp"), HasSubstr("Windows 1.x bitmaps"));
}

TEST(ImageIOLoad, DamagedFilesFailWithAReason)
{
    TScratchFolder folder;
    SavePicture(folder / "whole.png", NoisyPicture(40, 30), TIOParams{});
    TIOParams lzw;
    lzw.TiffCompression = TTiffCompression::LZW;
    SavePicture(folder / "whole.tif", NoisyPicture(40, 30), lzw);
    struct Source {
        const char* name;
        TBytes bytes;
    };
    const Source sources[] = {{"cut.jpg", ReadBytes(TestDataFile("Canon_40D.jpg"))},
                              {"cut.png", ReadBytes(folder / "whole.png")},
                              {"cut.tif", ReadBytes(folder / "whole.tif")},
                              {"cut.dng", MakeDng(64, 48)}};
    for (const Source& s : sources) {
        const std::size_t n = s.bytes.size();
        // The very start, the middle, and just before the end (a JPEG without
        // its end marker, a PNG without its IEND chunk). The DNG ends with tag
        // values LibRaw does not need, so only its start and middle count.
        std::vector<std::size_t> lengths = {2, 9, n / 2};
        if (std::string(s.name) != "cut.dng")
            lengths.insert(lengths.end(), {n - 12, n - 2});
        for (std::size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << s.name << " cut to " << length << " of " << n);
            WriteBytes(folder / s.name, TBytes(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(length)));
            const std::string reason = LoadFailure(folder / s.name);
            EXPECT_THAT(reason, HasSubstr(s.name));
            // The message goes on after the file name with what was wrong.
            EXPECT_GT(reason.size(), reason.find(s.name) + std::strlen(s.name) + 5);
        }
    }
}

TEST(ImageIOLoad, RefusesPicturesAboveTheLimitBeforeAllocating)
{
    TScratchFolder folder;
    // A JPEG whose frame header is patched to 60000 x 60000 (the frame of the
    // picture, not the one of the thumbnail inside the EXIF segment).
    TBytes jpeg = ReadBytes(TestDataFile("Canon_40D.jpg"));
    std::size_t at = 2;
    while (at + 9 < jpeg.size() && !(jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2))
        at += 2 + std::size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
    ASSERT_LT(at + 9, jpeg.size());
    jpeg[at + 5] = jpeg[at + 7] = 0xEA; // 0xEA60 = 60000
    jpeg[at + 6] = jpeg[at + 8] = 0x60;
    WriteBytes(folder / "big.jpg", jpeg);
    WriteBytes(folder / "big.png", MakePng(100000, 100000, 8, 2, {}));
    WriteBytes(folder / "big.tif", MakeTiff({{256, {100000}}, {257, {100000}}, {258, {8, 8, 8}}, {259, {1}},
                                             {262, {2}}, {277, {3}}, {278, {1}}},
                                            {1, 2, 3}));
    for (const char* name : {"big.jpg", "big.png", "big.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(LoadFailure(folder / name), AllOf(HasSubstr("too large"), HasSubstr("500 megapixels")));
    }
}

TEST(ImageIOLoad, ALowerLimitRefusesLargerPicturesFromTheirHeaders)
{
    // A 20000 x 20000 PNG whose data is missing: only its header is read.
    TScratchFolder folder;
    TBytes bmpHeader(54, 0);
    bmpHeader[0] = 'B';
    bmpHeader[1] = 'M';
    bmpHeader[14] = 40;
    bmpHeader[18] = 1001 & 0xFF; // 1001 x 1000, 24 bits, no pixel data
    bmpHeader[19] = 1001 >> 8;
    bmpHeader[22] = 1000 & 0xFF;
    bmpHeader[23] = 1000 >> 8;
    bmpHeader[26] = 1;
    bmpHeader[28] = 24;
    WriteBytes(folder / "wide.bmp", bmpHeader);
    WriteBytes(folder / "big.png", MakePng(20000, 20000, 8, 0, {}));
    WriteBytes(folder / "tall.tif", MakeTiff({{256, {1000}}, {257, {1001}}, {258, {8}}, {259, {1}}, {262, {1}},
                                              {277, {1}}, {278, {1001}}},
                                             {1, 2, 3}));
    WriteBytes(folder / "exact.png", MakePng(1000, 1000, 8, 0, TBytes(1000 * 1000, 77)));
    SetPictureMaxPixels(1'000'000);
    for (const char* name : {"wide.bmp", "big.png", "tall.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(LoadFailure(folder / name), AllOf(HasSubstr("too large"), HasSubstr("more than 1 megapixels")));
    }
    EXPECT_EQ(Load(folder / "exact.png").Width(), 1000);
    SetPictureMaxPixels(2'500'000);
    EXPECT_THAT(LoadFailure(folder / "big.png"), HasSubstr("more than 2500000 pixels"));
    SetPictureMaxPixels(MaxPicturePixels);
    EXPECT_EQ(PictureMaxPixels(), MaxPicturePixels);
}

TEST(ImageIOLoad, PixelLimitsAreWholeNumbersUpToTheLargestPicture)
{
    const struct {
        const char* Text;
        std::optional<std::int64_t> Limit;
    } cases[] = {{"1", 1}, {"500000000", 500'000'000}, {"1000000", 1'000'000}, {"500000001", std::nullopt},
                 {"0", std::nullopt}, {"-5", std::nullopt}, {"12x", std::nullopt}, {"", std::nullopt},
                 {" 5", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseMaxPixels(c.Text), c.Limit) << c.Text;
}

TEST(ImageIOLoad, UnknownOrMissingFilesFailNamingTheFileAndChangeNothing)
{
    TScratchFolder folder;
    const std::string text = "not a picture at all";
    WriteBytes(folder / "notes.jpg", TBytes(text.begin(), text.end()));
    TBitmap picture = NoisyPicture(2, 2);
    const TBitmap before = picture;
    TIOParams params;
    params.FileType = "kept";
    params.JpegQuality = 42;
    for (const char* name : {"notes.jpg", "missing.png"}) {
        SCOPED_TRACE(name);
        try {
            LoadPicture(folder / name, picture, params);
            ADD_FAILURE() << "loaded";
        } catch (const ELoadAborted& e) {
            EXPECT_THAT(e.what(), HasSubstr(name));
        }
        EXPECT_EQ(LargestDifference(picture, before), 0);
        EXPECT_EQ(params.FileType, "kept");
    }
    EXPECT_THAT(LoadFailure(folder / "notes.jpg"), HasSubstr("Unknown picture format"));
    // A successful load replaces the loaded fields and keeps the saving ones.
    SavePicture(folder / "ok.png", before, TIOParams{});
    LoadPicture(folder / "ok.png", picture, params);
    EXPECT_EQ(params.FileType, "PNG");
    EXPECT_EQ(params.JpegQuality, 42);
}

// ---- camera RAW ----------------------------------------------------------

TEST(ImageIORaw, DecodesACameraRaw)
{
    TScratchFolder folder;
    WriteBytes(folder / "card.dng", MakeDng(64, 48));
    TIOParams params;
    const TBitmap picture = Load(folder / "card.dng", params);
    EXPECT_EQ(params.FileType, "RAW");
    EXPECT_GE(picture.Width(), 56);
    EXPECT_GE(picture.Height(), 40);
    EXPECT_EQ(params.Width, picture.Width());
    EXPECT_EQ(params.Exif.Make, "Lumetta");
    EXPECT_EQ(params.Exif.Orientation, 1);
}

TEST(ImageIORaw, DecodesAHeaderlessRawThatLibRawKnowsBySize)
{
    // The Kodak compacts' .raw files are bare pixels, known by their size
    // (62464 bytes: a DC20, 256 x 244 sensor pixels): they start at byte 0.
    TScratchFolder folder;
    TBytes pixels(62464);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    WriteBytes(folder / "dc20.raw", pixels);
    TIOParams params;
    const TBitmap picture = Load(folder / "dc20.raw", params);
    EXPECT_EQ(params.FileType, "RAW");
    EXPECT_GT(picture.Width(), 0);
    EXPECT_EQ(params.Exif.Make, "Kodak");
    EXPECT_EQ(params.Exif.Model, "DC20");
}

TEST(ImageIORaw, RefusesDamagedAndUnsupportedRawFiles)
{
    TScratchFolder folder;
    const TBytes dng = MakeDng(64, 48);
    WriteBytes(folder / "half.dng", TBytes(dng.begin(), dng.begin() + std::ptrdiff_t(dng.size() / 2)));
    struct Case {
        fs::path file;
        const char* reason;
    };
    const Case cases[] = {
        {folder / "half.dng", "Neither a camera RAW picture LibRaw can read nor a readable TIFF"},
        // The camera data of a NEF without its sensor data (LibRaw alone would
        // only call its data-error callback).
        {TestDataFile("Nikon.nef"), "RAW picture data is missing or cut off"},
        {TestDataFile("Sigma.x3f"), "Sigma X3F pictures are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        EXPECT_THAT(LoadFailure(c.file), HasSubstr(c.reason));
    }
}

// ---- writing -------------------------------------------------------------

TEST(ImageIOSave, CarriesTheCameraDataIntoEachFormat)
{
    TIOParams params;
    Load(TestDataFile("Canon_40D.jpg"), params);
    ASSERT_EQ(params.IccProfile.size(), 3144u);
    const std::vector<std::uint8_t> profile = params.IccProfile;
    params.SaveOrientation = 6;
    params.Software = "Lumetta test";
    // The picture as an enhancement left it: another size than the original.
    const TBitmap result = SmoothPicture(50, 30);
    TScratchFolder folder;
    for (const char* name : {"out.jpg", "out.png", "out.tif"}) {
        SCOPED_TRACE(name);
        SavePicture(folder / name, result, params);
        TIOParams back;
        const TBitmap pixels = Load(folder / name, back);
        // exiv2 rewrote the file after the pixels were written.
        EXPECT_LT(MeanDifference(pixels, result), std::string(name) == "out.jpg" ? 2.0 : 0.001);
        EXPECT_TRUE(back.Exif.HasEXIFData);
        EXPECT_EQ(back.Exif.Make, "Canon");
        EXPECT_EQ(back.Exif.Model, "Canon EOS 40D");
        EXPECT_EQ(back.Exif.DateTime, "2008:07:31 10:38:11");
        EXPECT_EQ(back.Exif.DateTimeOriginal, "2008:05:30 15:56:01");
        EXPECT_DOUBLE_EQ(back.Exif.ExposureTime, 1.0 / 160);
        EXPECT_DOUBLE_EQ(back.Exif.FNumber, 7.1);
        EXPECT_EQ(back.Exif.ISOSpeedRatings[0], 100);
        EXPECT_EQ(back.Exif.Flash, 9);
        EXPECT_EQ(back.Exif.Orientation, 6);
        EXPECT_EQ(back.IccProfile, profile);

        const Exiv2::ExifData exif = ExifOf(folder / name);
        EXPECT_EQ(ExifText(exif, "Exif.Image.Software"), "Lumetta test");
        EXPECT_EQ(ExifText(exif, "Exif.Photo.PixelXDimension"), "50");
        EXPECT_EQ(ExifText(exif, "Exif.Photo.PixelYDimension"), "30");
        // The old 160 x 120 thumbnail is replaced by one of the saved picture,
        // or dropped from a TIFF (where it would be a second page).
        const Exiv2::DataBuf thumb = Exiv2::ExifThumbC(exif).copy();
        if (std::string(name) == "out.tif") {
            EXPECT_EQ(thumb.size_, 0);
        } else {
            ASSERT_GT(thumb.size_, 0);
            TBitmap small;
            TIOParams thumbParams;
            LoadPictureFromMemory(std::span<const std::uint8_t>(thumb.pData_, std::size_t(thumb.size_)), ".jpg",
                                  small, thumbParams);
            EXPECT_EQ(small.Width(), 50);
            EXPECT_EQ(small.Height(), 30);
            EXPECT_LT(MeanDifference(small, result), 3.0);
        }
    }
}

TEST(ImageIOSave, CarriesXmpAndIptcAndUpdatesTheXmpCopiesOfExifValues)
{
    TScratchFolder folder;
    TIOParams params;
    Load(TestDataFile("Canon_DIGITAL_IXUS_400.jpg"), params);
    ASSERT_THAT(params.XmpPacket, HasSubstr("Orientation"));
    params.SaveOrientation = 8;
    SavePicture(folder / "xmp.jpg", SmoothPicture(50, 30), params);
    auto image = Exiv2::ImageFactory::open((folder / "xmp.jpg").string());
    image->readMetadata();
    const Exiv2::XmpData& xmp = image->xmpData();
    const auto text = [&xmp](const char* key) {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        return it == xmp.end() ? std::string("(missing)") : it->toString();
    };
    EXPECT_EQ(text("Xmp.tiff.Orientation"), "8");
    EXPECT_EQ(text("Xmp.exif.PixelXDimension"), "50");
    EXPECT_EQ(text("Xmp.exif.PixelYDimension"), "30");

    TIOParams withIptc;
    const TBitmap picture = Load(TestDataFile("FujiFilm_FinePixS2Pro.jpg"), withIptc);
    ASSERT_FALSE(withIptc.IptcBlock.empty());
    SavePicture(folder / "iptc.jpg", picture, withIptc);
    auto second = Exiv2::ImageFactory::open((folder / "iptc.jpg").string());
    second->readMetadata();
    EXPECT_EQ(second->iptcData().count(), 2);
}

TEST(ImageIOSave, WritesOnlyAnRgbColourProfile)
{
    TScratchFolder folder;
    const TBitmap picture = NoisyPicture(10, 10);
    for (const char* space : {"RGB ", "GRAY", "CMYK"}) {
        for (const char* name : {"p.jpg", "p.png", "p.tif"}) {
            SCOPED_TRACE(testing::Message() << space << " " << name);
            TIOParams params;
            params.IccProfile = MakeProfile(space);
            SavePicture(folder / name, picture, params);
            TIOParams back;
            Load(folder / name, back);
            if (std::string(space) == "RGB ")
                EXPECT_EQ(back.IccProfile, params.IccProfile);
            else
                EXPECT_TRUE(back.IccProfile.empty());
        }
    }
}

TEST(ImageIOSave, FailedSaveLeavesTheOldFileIntact)
{
    TScratchFolder folder;
    const TBitmap picture = NoisyPicture(30, 20);
    for (const char* name : {"keep.jpg", "keep.png", "keep.tif", "keep.bmp"}) {
        SCOPED_TRACE(name);
        const TBytes old = {'o', 'l', 'd'};
        WriteBytes(folder / name, old);
        SetAtomicWriteFailureForTesting(100); // as a full disk after 100 bytes
        EXPECT_THROW(SavePicture(folder / name, picture, TIOParams{}), std::runtime_error);
        SetAtomicWriteFailureForTesting(-1);
        EXPECT_EQ(ReadBytes(folder / name), old);
        fs::remove(folder / name);
        EXPECT_TRUE(fs::is_empty(folder.Path())) << "a temporary file was left behind";
    }
}

TEST(ImageIOSave, RefusesUnknownExtensionsAndBadQualityWithoutWriting)
{
    TScratchFolder folder;
    const TBitmap picture = NoisyPicture(4, 4);
    EXPECT_THAT([&] { SavePicture(folder / "p.gif", picture, TIOParams{}); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr("\".gif\"")));
    TIOParams bad;
    bad.JpegQuality = 0;
    EXPECT_THAT([&] { SavePicture(folder / "p.jpg", picture, bad); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr("quality")));
    EXPECT_THROW(SavePicture(folder / "p.png", TBitmap(), TIOParams{}), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

// ---- threads -------------------------------------------------------------

// The XMP toolkit keeps state shared by all threads: two jobs of a batch
// reading and writing XMP at once must each keep their own packet.
TEST(ImageIOThreads, EachThreadKeepsItsOwnXmpWhenSeveralReadAndWriteIt)
{
    const TBitmap picture = SmoothPicture(16, 12);
    const TBytes encoded = EncodeJpeg(picture, 85, {}, 72, 72);
    // The XMP of file as it comes back from a file saved with its metadata.
    const auto roundTrip = [&](const TBytes& file) {
        TIOParams params, written;
        ReadMetadata(file, params);
        ReadMetadata(WriteMetadata(encoded, picture, params), written);
        return written.XmpPacket;
    };
    struct TSource {
        TBytes File;
        std::string Written; // the packet written alone
    };
    std::vector<TSource> sources;
    for (const char* name : {"Canon_DIGITAL_IXUS_400.jpg", "FujiFilm_FinePixS2Pro.jpg", "Nikon_D70.jpg",
                             "Pentax_K10D.jpg", "xmp-only_image01137.jpg", "long_description.jpg"}) {
        TSource source{ReadBytes(TestDataFile(name)), {}};
        source.Written = roundTrip(source.File);
        ASSERT_FALSE(source.Written.empty()) << name;
        sources.push_back(std::move(source));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 60; ++round) {
                const TSource& source = sources[std::size_t(round + t) % sources.size()];
                if (roundTrip(source.File) != source.Written)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

// libraw_r, libtiff's per-file error handler and exiv2 on several threads.
TEST(ImageIOThreads, LoadsGiveTheSameResultOnEveryThread)
{
    TScratchFolder folder;
    WriteBytes(folder / "card.dng", MakeDng(64, 48));
    SavePicture(folder / "p.tif", NoisyPicture(30, 20), TIOParams{});
    const fs::path files[] = {folder / "card.dng", TestDataFile("Canon_40D.jpg"), folder / "p.tif"};
    std::vector<TBitmap> expected;
    for (const fs::path& file : files)
        expected.push_back(Load(file));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < std::size(files); ++i)
                    try {
                        if (LargestDifference(Load(files[i]), expected[i]) != 0)
                            ++mismatches;
                    } catch (const std::exception&) {
                        ++mismatches;
                    }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
