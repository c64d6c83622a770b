// The camera data of JPEG files: the EXIF block edited in place (maker notes
// keep their offsets), each metadata block read on its own, the other
// segments carried into a saved JPEG, and every camera JPEG of
// ../shared/testdata checked with exiftool before and after a save.

#include "ExifBlock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "ImageIO.h"
#include "ImageIOTestSupport.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// ---- a TIFF structure built by hand ----------------------------------------

class TBlockBuilder {
public:
    explicit TBlockBuilder(bool little) : m_little(little) {}

    std::size_t Size() const { return m_bytes.size(); }
    const TBytes& Bytes() const { return m_bytes; }

    void U16(std::uint32_t v)
    {
        const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        m_bytes.push_back(m_little ? b[0] : b[1]);
        m_bytes.push_back(m_little ? b[1] : b[0]);
    }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(std::uint8_t(v >> (m_little ? 8 * i : 24 - 8 * i)));
    }
    void Text(std::string_view text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(count);
        if (type == 3 && count == 1) { // a SHORT sits in the first two bytes
            U16(value);
            U16(0);
        } else {
            U32(value);
        }
    }

private:
    bool m_little;
    TBytes m_bytes;
};

// Where the parts of the hand-built block lie.
struct TSampleBlock {
    TBytes bytes;
    std::size_t makerNote = 0;     // its bytes
    std::size_t makerNoteSize = 0;
    std::size_t makerNoteText = 0; // a value the maker note points to by absolute offset
    std::size_t thumbnail = 0;     // the old thumbnail, which ends the block
};

// IFD0 (ImageWidth, Make, Orientation 6, EXIF pointer), the EXIF directory
// (maker note, 640 x 480 as SHORTs), the maker note (one entry whose value
// lies outside it, by absolute offset, as Canon's do), IFD1 with 300 dpi and
// a 16-byte thumbnail at the end. exifPointerType 2 (ASCII) makes the EXIF
// pointer unreadable.
TSampleBlock SampleBlock(bool little, std::uint16_t exifPointerType = 4)
{
    TSampleBlock sample;
    TBlockBuilder b(little);
    b.Text(little ? "II" : "MM");
    b.U16(42);
    b.U32(8);
    // IFD0 at 8: 4 entries, ends at 8 + 2 + 48 + 4 = 62.
    const std::uint32_t make = 62, exif = 70;
    b.U16(4);
    b.Entry(0x0100, 4, 1, 640);
    b.Entry(0x010F, 2, 7, make);
    b.Entry(0x0112, 3, 1, 6);
    b.Entry(0x8769, exifPointerType, 1, exif);
    const std::uint32_t ifd1 = 200;
    b.U32(ifd1);
    b.Text(std::string_view("Camera\0", 8)); // 62..70, padded to even
    // EXIF directory at 70: 3 entries, ends at 70 + 2 + 36 + 4 = 112.
    const std::uint32_t note = 112, noteSize = 18, noteText = 130;
    b.U16(3);
    b.Entry(0x927C, 7, noteSize, note);
    b.Entry(0xA002, 3, 1, 640);
    b.Entry(0xA003, 3, 1, 480);
    b.U32(0);
    // Maker note at 112: one ASCII entry whose 8 bytes lie at 130.
    b.U16(1);
    b.Entry(0x0001, 2, 8, noteText);
    b.U32(0);
    b.Text(std::string_view("Private\0", 8)); // 130..138
    while (b.Size() < ifd1)
        b.Text(std::string_view("\0", 1));
    // IFD1 at 200: 6 entries, ends at 200 + 2 + 72 + 4 = 278; resolution at 278, 286.
    const std::uint32_t thumb = 294;
    b.U16(6);
    b.Entry(0x0103, 3, 1, 6);
    b.Entry(0x011A, 5, 1, 278);
    b.Entry(0x011B, 5, 1, 286);
    b.Entry(0x0128, 3, 1, 2);
    b.Entry(0x0201, 4, 1, thumb);
    b.Entry(0x0202, 4, 1, 16);
    b.U32(0);
    b.U32(300);
    b.U32(1);
    b.U32(300);
    b.U32(1);
    b.Text(std::string_view("\xFF\xD8old thumbnail\xFF\xD9", 17).substr(0, 16));
    sample.bytes = b.Bytes();
    sample.makerNote = note;
    sample.makerNoteSize = noteSize;
    sample.makerNoteText = noteText;
    sample.thumbnail = thumb;
    return sample;
}

Exiv2::ExifData Decode(const TBytes& block)
{
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, block.data(), std::uint32_t(block.size()));
    return exif;
}

std::string Value(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? "(missing)" : it->toString();
}

const TBytes newThumbnail = {0xFF, 0xD8, 'n', 'e', 'w', ' ', 't', 'h', 'u', 'm', 'b', 0xFF, 0xD9};

} // namespace

TEST(ExifBlock, EditsLeaveEveryOriginalByteWhereItWas)
{
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        const TSampleBlock sample = SampleBlock(little);
        TExifBlockEdits edits;
        edits.Orientation = 1;
        edits.Software = "Lumetta test";
        edits.Width = 70000; // no longer a SHORT
        edits.Height = 300;
        edits.Thumbnail = newThumbnail;
        const TBytes edited = EditExifBlock(sample.bytes, edits);

        // Everything before the old thumbnail (which ended the block) stays,
        // so the maker note's absolute offset still finds its value.
        ASSERT_GE(edited.size(), sample.thumbnail);
        EXPECT_TRUE(std::equal(sample.bytes.begin() + 8, sample.bytes.begin() + std::ptrdiff_t(sample.thumbnail),
                               edited.begin() + 8));
        const std::uint32_t ifd0 = little ? edited[4] | edited[5] << 8 : edited[6] << 8 | edited[7];
        EXPECT_EQ(ifd0 % 2, 0u) << "offsets are even";

        const Exiv2::ExifData exif = Decode(edited);
        EXPECT_EQ(Value(exif, "Exif.Image.Make"), "Camera");
        EXPECT_EQ(Value(exif, "Exif.Image.Orientation"), "1");
        EXPECT_EQ(Value(exif, "Exif.Image.Software"), "Lumetta test");
        EXPECT_EQ(Value(exif, "Exif.Image.ImageWidth"), "(missing)"); // described the old file
        EXPECT_EQ(Value(exif, "Exif.Photo.PixelXDimension"), "70000");
        EXPECT_EQ(Value(exif, "Exif.Photo.PixelYDimension"), "300");
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"))->typeId(), Exiv2::unsignedShort);
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"))->typeId(), Exiv2::unsignedLong);
        const auto note = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
        ASSERT_NE(note, exif.end());
        TBytes noteBytes(std::size_t(note->size()));
        note->copy(noteBytes.data(), Exiv2::littleEndian);
        EXPECT_EQ(noteBytes, TBytes(sample.bytes.begin() + std::ptrdiff_t(sample.makerNote),
                                    sample.bytes.begin() + std::ptrdiff_t(sample.makerNote + sample.makerNoteSize)));
        // The new thumbnail keeps the old one's resolution.
        EXPECT_EQ(Value(exif, "Exif.Thumbnail.Compression"), "6");
        EXPECT_EQ(Value(exif, "Exif.Thumbnail.XResolution"), "300/1");
        EXPECT_EQ(Value(exif, "Exif.Thumbnail.YResolution"), "300/1");
        EXPECT_EQ(Value(exif, "Exif.Thumbnail.ResolutionUnit"), "2");
        const Exiv2::DataBuf thumb = Exiv2::ExifThumbC(exif).copy();
        EXPECT_EQ(TBytes(thumb.pData_, thumb.pData_ + thumb.size_), newThumbnail);
        EXPECT_TRUE(ExifBlockHasThumbnail(edited));
    }
}

TEST(ExifBlock, WithoutANewThumbnailTheBlockKeepsNone)
{
    const TSampleBlock sample = SampleBlock(true);
    ASSERT_TRUE(ExifBlockHasThumbnail(sample.bytes));
    TExifBlockEdits edits;
    edits.Width = 64;
    edits.Height = 48;
    const TBytes edited = EditExifBlock(sample.bytes, edits);
    EXPECT_FALSE(ExifBlockHasThumbnail(edited));
    const Exiv2::ExifData exif = Decode(edited);
    EXPECT_EQ(Exiv2::ExifThumbC(exif).copy().size_, 0);
    EXPECT_EQ(Value(exif, "Exif.Image.Orientation"), "6"); // not asked to change
    EXPECT_EQ(Value(exif, "Exif.Photo.PixelXDimension"), "64");
}

TEST(ExifBlock, DamagedBlocksAreRefusedOrKeptAsTheyAre)
{
    TExifBlockEdits edits;
    edits.Orientation = 3;
    edits.Width = 10;
    edits.Height = 10;
    edits.Thumbnail = newThumbnail;

    // No TIFF header, or IFD0 outside the block: nothing to edit.
    const TBytes noHeader = {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0};
    EXPECT_THROW(EditExifBlock(noHeader, edits), std::runtime_error);
    TBytes farIfd0 = SampleBlock(true).bytes;
    farIfd0[4] = 0xF0;
    farIfd0[5] = 0xFF;
    EXPECT_THROW(EditExifBlock(farIfd0, edits), std::runtime_error);
    EXPECT_THROW(EditExifBlock(TBytes(farIfd0.begin(), farIfd0.begin() + 9), edits), std::runtime_error);

    // An EXIF pointer that is not a number stays as it was; the rest is edited.
    const TSampleBlock textPointer = SampleBlock(true, 2);
    const Exiv2::ExifData exif = Decode(EditExifBlock(textPointer.bytes, edits));
    EXPECT_EQ(Value(exif, "Exif.Image.Orientation"), "3");
    EXPECT_EQ(Value(exif, "Exif.Photo.PixelXDimension"), "(missing)");

    // A thumbnail directory outside the block: the new one gets 72 dpi.
    TBytes farIfd1 = SampleBlock(false).bytes;
    farIfd1[8 + 2 + 48] = 0x7F; // IFD0's next pointer, big-endian
    const Exiv2::ExifData noOldThumbnail = Decode(EditExifBlock(farIfd1, edits));
    EXPECT_EQ(Value(noOldThumbnail, "Exif.Thumbnail.XResolution"), "72/1");
    EXPECT_EQ(Value(noOldThumbnail, "Exif.Photo.PixelXDimension"), "10");
}

// The block comes from any file: damaged ones are refused or edited, never
// read out of bounds (the sanitizer build checks the reads).
TEST(ExifBlock, RandomlyDamagedBlocksAreRefusedOrEdited)
{
    TExifBlockEdits edits;
    edits.Orientation = 8;
    edits.Software = "Lumetta test";
    edits.Width = 12;
    edits.Height = 9;
    edits.Thumbnail = newThumbnail;
    std::uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    int edited = 0;
    for (const bool little : {true, false}) {
        const TBytes original = SampleBlock(little).bytes;
        for (int round = 0; round < 3000; ++round) {
            TBytes block = original;
            for (int flips = 1 + int(next() >> 29); flips > 0; --flips)
                block[(next() >> 8) % block.size()] = std::uint8_t(next() >> 24);
            if (next() % 8 == 0)
                block.resize((next() >> 8) % block.size());
            try {
                const TBytes result = EditExifBlock(block, edits);
                EXPECT_GE(result.size(), 8u);
                ExifBlockHasThumbnail(result);
                ++edited;
            } catch (const std::runtime_error&) {
            }
        }
    }
    EXPECT_GT(edited, 1000);
}

// ---- JPEG segments ----------------------------------------------------------

namespace {

struct TJpegSegment {
    std::uint8_t marker;
    TBytes payload;
};

// The segments before the first scan, and the rest of the file from there.
std::vector<TJpegSegment> SplitJpeg(const TBytes& jpeg, TBytes& rest)
{
    std::vector<TJpegSegment> segments;
    std::size_t at = 2;
    while (jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        segments.push_back({jpeg[at + 1], TBytes(jpeg.begin() + std::ptrdiff_t(at + 4),
                                                 jpeg.begin() + std::ptrdiff_t(at + 2 + length))});
        at += 2 + length;
    }
    rest.assign(jpeg.begin() + std::ptrdiff_t(at), jpeg.end());
    return segments;
}

std::vector<TJpegSegment> SegmentsOf(const fs::path& file)
{
    TBytes rest;
    return SplitJpeg(ReadBytes(file), rest);
}

TBytes JoinJpeg(const std::vector<TJpegSegment>& segments, const TBytes& rest)
{
    TBytes jpeg = {0xFF, 0xD8};
    for (const TJpegSegment& s : segments) {
        const std::size_t length = s.payload.size() + 2;
        jpeg.insert(jpeg.end(), {0xFF, s.marker, std::uint8_t(length >> 8), std::uint8_t(length)});
        jpeg.insert(jpeg.end(), s.payload.begin(), s.payload.end());
    }
    jpeg.insert(jpeg.end(), rest.begin(), rest.end());
    return jpeg;
}

TJpegSegment Segment(std::uint8_t marker, std::string_view signature, const TBytes& body = {})
{
    TJpegSegment s{marker, TBytes(signature.begin(), signature.end())};
    s.payload.insert(s.payload.end(), body.begin(), body.end());
    return s;
}

bool StartsWith(const TBytes& payload, std::string_view signature)
{
    return payload.size() >= signature.size() && std::memcmp(payload.data(), signature.data(), signature.size()) == 0;
}

// One Photoshop resource: "8BIM", id, empty name, size, data padded to even.
TBytes PhotoshopResource(std::uint16_t id, const TBytes& data)
{
    TBytes r = {'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id), 0, 0};
    const auto size = std::uint32_t(data.size());
    r.insert(r.end(), {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)});
    r.insert(r.end(), data.begin(), data.end());
    if (data.size() % 2)
        r.push_back(0);
    return r;
}

constexpr std::string_view exifSignature("Exif\0\0", 6);
constexpr std::string_view iccSignature("ICC_PROFILE\0", 12);
constexpr std::string_view xmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view photoshopSignature("Photoshop 3.0\0", 14);

} // namespace

// A damaged block costs only itself, wherever it stands: a colour profile
// stating 2 GB before the EXIF block once took all the camera data with it.
TEST(JpegMetadata, EachBlockIsReadOnItsOwn)
{
    TBytes rest;
    const std::vector<TJpegSegment> original = SplitJpeg(ReadBytes(TestDataFile("Canon_40D.jpg")), rest);
    TJpegSegment exif{}, icc{};
    for (const TJpegSegment& s : original) {
        if (s.marker == 0xE1 && StartsWith(s.payload, exifSignature))
            exif = s;
        if (s.marker == 0xE2 && StartsWith(s.payload, iccSignature))
            icc = s;
    }
    ASSERT_FALSE(exif.payload.empty());
    ASSERT_FALSE(icc.payload.empty());
    TJpegSegment hugeIcc = icc; // one piece of one, stating 0x7FFFFFFF bytes
    const std::size_t size = iccSignature.size() + 2;
    hugeIcc.payload[size] = 0x7F;
    hugeIcc.payload[size + 1] = hugeIcc.payload[size + 2] = hugeIcc.payload[size + 3] = 0xFF;
    const TJpegSegment badExif = Segment(0xE1, exifSignature, {'X', 'X', 0, 42, 0, 0});
    const TJpegSegment badXmp = Segment(0xE1, xmpSignature, {'<', 'x', ':', 'x', 'm', 'p'});
    const TJpegSegment jfif = original.front();
    std::vector<TJpegSegment> tables; // quantisation, frame, Huffman
    std::copy_if(original.begin(), original.end(), std::back_inserter(tables),
                 [](const TJpegSegment& s) { return s.marker < 0xE0; });

    struct Case {
        const char* what;
        std::vector<TJpegSegment> segments;
        const char* warning;
        const char* make;
        std::size_t profile;
    };
    const Case cases[] = {
        {"damaged profile before the EXIF block", {jfif, hugeIcc, exif}, "colour profile (ICC)", "Canon", 0},
        {"damaged profile after the EXIF block", {jfif, exif, hugeIcc}, "colour profile (ICC)", "Canon", 0},
        {"damaged EXIF block before a whole profile", {jfif, badExif, icc}, "camera data (EXIF)", "", 3144},
        {"damaged XMP block between the others", {jfif, icc, badXmp, exif}, "XMP", "Canon", 3144},
        {"no damage", {jfif, icc, exif}, nullptr, "Canon", 3144},
    };
    TScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TJpegSegment> segments = c.segments;
        segments.insert(segments.end(), tables.begin(), tables.end());
        WriteBytes(folder / "in.jpg", JoinJpeg(segments, rest));
        TBitmap picture;
        TIOParams params;
        LoadPicture(folder / "in.jpg", picture, params);
        if (c.warning) {
            ASSERT_EQ(params.Warnings.size(), 1u);
            EXPECT_THAT(params.Warnings[0], HasSubstr(c.warning));
        } else {
            EXPECT_THAT(params.Warnings, testing::IsEmpty());
        }
        EXPECT_EQ(params.Exif.Make, c.make);
        EXPECT_EQ(params.Exif.HasEXIFData, *c.make != '\0');
        EXPECT_EQ(params.IccProfile.size(), c.profile);

        // The metadata alone read the same; the saved picture keeps what was whole.
        TIOParams metadata;
        LoadPictureMetadata(folder / "in.jpg", metadata);
        EXPECT_EQ(metadata.Exif.Make, c.make);
        EXPECT_EQ(metadata.Warnings, params.Warnings);
        SavePicture(folder / "out.jpg", picture, params);
        TIOParams back;
        LoadPicture(folder / "out.jpg", picture, back);
        EXPECT_THAT(back.Warnings, testing::IsEmpty());
        EXPECT_EQ(back.Exif.Make, c.make);
        EXPECT_EQ(back.IccProfile.size(), c.profile);
    }
}

// Blocks that still describe the picture go into the saved JPEG as they were;
// those that describe the old file (thumbnails, the encoder's APP14) do not.
TEST(JpegMetadata, OtherSegmentsAreCarriedIntoASavedJpeg)
{
    TBytes rest;
    std::vector<TJpegSegment> segments = SplitJpeg(ReadBytes(TestDataFile("Canon_40D.jpg")), rest);
    const TBytes resolution = {0, 72, 0, 0, 0, 1, 0, 2, 0, 72, 0, 0, 0, 1, 0, 2};
    const TBytes iptc = {0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o'};
    TBytes irb = PhotoshopResource(0x03ED, resolution);
    const TBytes thumbnail = PhotoshopResource(0x040C, TBytes(40, 0xAB));
    irb.insert(irb.end(), thumbnail.begin(), thumbnail.end());
    const TBytes records = PhotoshopResource(0x0404, iptc);
    irb.insert(irb.end(), records.begin(), records.end());
    const TJpegSegment ducky = Segment(0xEC, "Ducky", {0, 1, 0, 4, 0, 0, 0, 75, 0, 0});
    const TJpegSegment comment = Segment(0xFE, "a comment");
    const TJpegSegment kodak = Segment(0xE3, "Meta", {1, 2, 3});
    segments.push_back(ducky);
    segments.push_back(Segment(0xED, photoshopSignature, irb));
    segments.push_back(comment);
    segments.push_back(kodak);
    segments.push_back(Segment(0xE0, std::string_view("JFXX\0\x10", 6), TBytes(30, 0x55)));
    segments.push_back(Segment(0xEE, "Adobe", {0, 100, 0, 0, 0, 0, 1}));
    TScratchFolder folder;
    WriteBytes(folder / "in.jpg", JoinJpeg(segments, rest));

    TBitmap picture;
    TIOParams params;
    LoadPicture(folder / "in.jpg", picture, params);
    EXPECT_THAT(params.Warnings, testing::IsEmpty());
    SavePicture(folder / "out.jpg", picture, params);

    std::vector<TJpegSegment> saved = SegmentsOf(folder / "out.jpg");
    const auto has = [&saved](const TJpegSegment& wanted) {
        return std::any_of(saved.begin(), saved.end(), [&](const TJpegSegment& s) {
            return s.marker == wanted.marker && s.payload == wanted.payload;
        });
    };
    EXPECT_TRUE(has(ducky));
    EXPECT_TRUE(has(comment));
    EXPECT_TRUE(has(kodak));
    TBytes kept = PhotoshopResource(0x03ED, resolution);
    kept.insert(kept.end(), records.begin(), records.end());
    EXPECT_TRUE(has(Segment(0xED, photoshopSignature, kept))) << "the Photoshop block without its thumbnail";
    for (const TJpegSegment& s : saved) {
        EXPECT_FALSE(s.marker == 0xE0 && StartsWith(s.payload, "JFXX")) << "the old JFIF thumbnail";
        EXPECT_NE(s.marker, 0xEE) << "the old encoder's APP14";
    }
    // The JFIF header first, then the EXIF block, as readers expect.
    ASSERT_GE(saved.size(), 2u);
    EXPECT_TRUE(saved[0].marker == 0xE0 && StartsWith(saved[0].payload, std::string_view("JFIF\0", 5)));
    EXPECT_TRUE(saved[1].marker == 0xE1 && StartsWith(saved[1].payload, exifSignature));

    TIOParams back;
    LoadPicture(folder / "out.jpg", picture, back);
    EXPECT_EQ(back.Exif.Model, "Canon EOS 40D");
    auto image = Exiv2::ImageFactory::open((folder / "out.jpg").string());
    image->readMetadata();
    EXPECT_EQ(image->iptcData().count(), 2); // the record version and the caption
}

// A picture with no EXIF block gets one for the software text, with the tags
// the EXIF rules ask of a JPEG's.
TEST(JpegMetadata, AnExifBlockMadeFromNothingIsComplete)
{
    TScratchFolder folder;
    TIOParams params;
    params.Software = "Lumetta test";
    params.DpiX = params.DpiY = 150;
    SavePicture(folder / "new.jpg", SmoothPicture(40, 20), params);
    auto image = Exiv2::ImageFactory::open((folder / "new.jpg").string());
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(Value(exif, "Exif.Image.Software"), "Lumetta test");
    EXPECT_EQ(Value(exif, "Exif.Image.XResolution"), "150/1");
    EXPECT_EQ(Value(exif, "Exif.Image.ResolutionUnit"), "2");
    EXPECT_EQ(Value(exif, "Exif.Image.YCbCrPositioning"), "1");
    EXPECT_EQ(Value(exif, "Exif.Photo.ExifVersion"), "48 50 51 48");
    EXPECT_EQ(Value(exif, "Exif.Photo.FlashpixVersion"), "48 49 48 48");
    EXPECT_EQ(Value(exif, "Exif.Photo.ComponentsConfiguration"), "1 2 3 0");
    EXPECT_EQ(Value(exif, "Exif.Photo.ColorSpace"), "1");
    EXPECT_EQ(Value(exif, "Exif.Photo.PixelXDimension"), "40");
}

// ---- every camera JPEG of the collection, checked by exiftool ---------------

namespace {

struct TExiftoolReport {
    std::set<std::string> warnings; // without the "[minor] " mark
    int makerNoteTags = 0;
};

// exiftool's validation warnings and maker-note tags of each file, in one run.
std::map<std::string, TExiftoolReport> Exiftool(const std::vector<fs::path>& files)
{
    std::string command = "exiftool -a -G0 -s -validate -warning -MakerNotes:all";
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    std::map<std::string, TExiftoolReport> reports;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return reports;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(output);
    std::string line;
    std::string tag;
    TExiftoolReport* report = files.size() == 1 ? &reports[files[0].string()] : nullptr;
    while (std::getline(lines, line)) {
        if (line.rfind("======== ", 0) == 0) {
            report = &reports[line.substr(9)];
        } else if (report && line.rfind("[MakerNotes]", 0) == 0) {
            ++report->makerNoteTags;
        } else if (report && line.rfind("[ExifTool]", 0) == 0 && line.find(':') != std::string::npos
                   && std::istringstream(line.substr(10)) >> tag && tag == "Warning") {
            std::string warning = line.substr(line.find(": ") + 2);
            if (warning.rfind("[minor] ", 0) == 0)
                warning.erase(0, 8);
            report->warnings.insert(warning);
        }
    }
    return reports;
}

// A smaller copy, as an enhancement leaves a picture (every other pixel).
TBitmap HalfSize(const TBitmap& picture)
{
    TBitmap half(std::max(1, picture.Width() / 2), std::max(1, picture.Height() / 2), pf24bit);
    for (int y = 0; y < half.Height(); ++y)
        for (int x = 0; x < half.Width(); ++x)
            std::memcpy(half.ScanLine(y) + 3 * x, picture.ScanLine(2 * y) + 6 * x, 3);
    return half;
}

} // namespace

TEST(ImageIOTestdata, CameraJpegsKeepTheirMakerNotesAndGainNoWarnings)
{
    const fs::path folder = SharedTestData() / "exif";
    if (SharedTestData().empty() || !fs::is_directory(folder))
        GTEST_SKIP() << "../shared/testdata is not present";
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed (scripts/install-deps.sh installs it)";
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string ext = LowerExtension(entry.path());
        if (ext == ".jpg" || ext == ".jpeg")
            inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    TScratchFolder scratch;
    std::vector<fs::path> checked;
    std::vector<fs::path> outputs;
    for (const fs::path& input : inputs) {
        TBitmap picture;
        TIOParams params;
        try {
            LoadPicture(input, picture, params);
        } catch (const ELoadAborted&) {
            continue; // the corrupt ones
        }
        if (!params.Exif.HasEXIFData)
            continue;
        params.SaveOrientation = 1;
        params.Software = "Lumetta test";
        checked.push_back(input);
        outputs.push_back(scratch / input.filename().string());
        SavePicture(outputs.back(), HalfSize(picture), params);
    }
    ASSERT_GE(checked.size(), 30u);
    std::vector<fs::path> all = checked;
    all.insert(all.end(), outputs.begin(), outputs.end());
    const std::map<std::string, TExiftoolReport> reports = Exiftool(all);
    ASSERT_EQ(reports.size(), all.size()) << "exiftool did not read every file";
    int makerNotes = 0;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        SCOPED_TRACE(checked[i].filename().string());
        const TExiftoolReport& before = reports.at(checked[i].string());
        const TExiftoolReport& after = reports.at(outputs[i].string());
        EXPECT_EQ(after.makerNoteTags, before.makerNoteTags);
        std::vector<std::string> gained;
        std::set_difference(after.warnings.begin(), after.warnings.end(), before.warnings.begin(),
                            before.warnings.end(), std::back_inserter(gained));
        EXPECT_THAT(gained, testing::IsEmpty());
        makerNotes += before.makerNoteTags > 0;
    }
    EXPECT_GE(makerNotes, 15) << "the collection's maker notes were not found";
}
