/*
 * Tests EncodeBitmap and DecodeBitmap, which carry a TBitmap through a Variant byte array. Sample
 * builds a 3x2 24-bit picture whose bytes all differ, so a channel swap or row flip fails the byte
 * comparison. Encoding replaces the variant's contents with a stream starting with "B". Decoding a
 * non-const variant empties it, even when decoding throws; the const form leaves it as it was. A
 * failed decode leaves the target bitmap untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "uMarshalling.h"

using testing::StartsWith;

namespace {

// A 3x2 picture with every channel distinct, so a swap or flip shows.
TBitmap Sample()
{
    TBitmap picture(3, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                picture.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(100 * y + 10 * x + c);
    return picture;
}

void ExpectSamePixels(const TBitmap& a, const TBitmap& b)
{
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        EXPECT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowBytes()), 0) << "row " << y;
}

} // namespace

TEST(uMarshalling, RoundTripKeepsSizeFormatAndPixelsAndConsumesTheVariant)
{
    Variant v = Variant::ByteArray({1, 2, 3});
    EncodeBitmap(Sample(), v);
    EXPECT_EQ(v.LowerBound(), 0);
    // Each row is 3 pixels * 3 bytes = 9, padded to 12; 54 + 24 = 78 bytes, so the upper bound is
    // 77.
    EXPECT_EQ(v.UpperBound(), 54 + 2 * 12 - 1) << "headers and two rows padded to 12 bytes";
    EXPECT_EQ(v.Bytes()[0], 'B');

    TBitmap decoded;
    DecodeBitmap(v, decoded);
    ExpectSamePixels(decoded, Sample());
    EXPECT_TRUE(v.IsEmpty());
}

TEST(uMarshalling, AnyLowerBoundIsAccepted)
{
    Variant encoded;
    EncodeBitmap(Sample(), encoded);
    // Rebuilds the same bytes with a lower bound of 1 instead of 0.
    Variant shifted = Variant::ByteArray(encoded.TakeBytes(), 1);
    const Variant original = shifted;
    TBitmap decoded;
    // The cast selects the const overload, which must not consume the array.
    DecodeBitmap(static_cast<const Variant&>(shifted), decoded);
    ExpectSamePixels(decoded, Sample());
    EXPECT_EQ(shifted.UpperBound(), original.UpperBound()) << "the const form leaves the sender's array";
}

TEST(uMarshalling, BadVariantsFailAndAreStillConsumed)
{
    TBitmap picture = Sample();
    Variant empty;
    EXPECT_THAT([&] { DecodeBitmap(empty, picture); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("Variant is not an array")));

    Variant encoded;
    EncodeBitmap(Sample(), encoded);
    const TByteBuffer bytes = encoded.TakeBytes();
    // Cuts the stream to nothing, to inside the header, to the header alone, and to one byte short
    // of complete.
    for (std::size_t length : {std::size_t(0), std::size_t(2), std::size_t(20), std::size_t(54), bytes.size() - 1}) {
        SCOPED_TRACE(length);
        Variant cut = Variant::ByteArray(std::span<const std::uint8_t>(bytes.data(), length));
        EXPECT_THAT([&] { DecodeBitmap(cut, picture); },
                    testing::ThrowsMessage<std::runtime_error>(StartsWith("Bitmap image is not valid")));
        EXPECT_TRUE(cut.IsEmpty());
    }
    ExpectSamePixels(picture, Sample());
}
