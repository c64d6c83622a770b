/*
 * Checks that a Variant starts empty, and that a byte array keeps its bounds, copies deeply and is
 * emptied when its bytes are taken.
 */
#include <gtest/gtest.h>

#include "Variant.h"

TEST(Variant, StartsEmptyAndHoldsAByteArrayWithItsBounds)
{
    Variant v;
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.UpperBound(), -1);

    v = Variant::ByteArray({1, 2, 3}, 1);
    EXPECT_TRUE(v.IsByteArray());
    EXPECT_EQ(v.LowerBound(), 1);
    // Three bytes from lower bound 1 give an upper bound of 1 + 3 - 1 = 3.
    EXPECT_EQ(v.UpperBound(), 3);
    EXPECT_EQ(v.Bytes().size(), 3u);

    Variant copy = v; // a copy owns its own array
    copy.Bytes()[0] = 9;
    EXPECT_EQ(v.Bytes()[0], 1);

    const TByteBuffer taken = v.TakeBytes();
    EXPECT_EQ(taken, (TByteBuffer{1, 2, 3}));
    EXPECT_TRUE(v.IsEmpty());
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.LowerBound(), 0);
}
