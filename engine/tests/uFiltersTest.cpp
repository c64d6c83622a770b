// The fixed kernels, checked against their corner, edge and centre
// weights and divisors.
#include "uFilters.h"

#include <gtest/gtest.h>

namespace {

double RowOrderSum(const TKernel& kernel)
{
    double sum = 0.0;
    for (double weight : kernel)
        sum += weight;
    return sum;
}

TEST(Filters, KernelsHaveTheirWeightsAndDivisors)
{
    struct Case {
        const char* name;
        const TKernel& kernel;
        double corner, edge, centre, divisor;
    };
    const Case cases[] = {
        {"blur 1", BlurKernels[1], 1, 1, 4, 12},       {"blur 2", BlurKernels[2], 1, 1, 3, 11},
        {"blur 3", BlurKernels[3], 1, 1, 2, 10},       {"blur 4", BlurKernels[4], 1, 1, 1, 9},
        {"blur 5", BlurKernels[5], 1, 1, 0, 8},        {"edge", EdgeKernel, -2, -2, 16, 0},
        {"sharpen 1", SharpenKernels[1], 0.1, -1, 12, 8.4}, {"sharpen 2", SharpenKernels[2], 0.2, -1, 8, 4.8},
        {"sharpen 3", SharpenKernels[3], 0.1, -1, 7, 3.4},  {"sharpen 4", SharpenKernels[4], 0.1, -0.8, 4, 1.2},
        {"sharpen 5", SharpenKernels[5], -1, -2, 17, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TKernel expected = {c.corner, c.edge, c.corner, c.edge, c.centre, c.edge, c.corner, c.edge, c.corner};
        EXPECT_EQ(c.kernel, expected);
        EXPECT_NEAR(RowOrderSum(c.kernel), c.divisor, 1e-12);
    }
    // Added in row order the first sharpening kernel falls just short of 8.4;
    // the filter divides by exactly that.
    EXPECT_EQ(RowOrderSum(SharpenKernels[1]), 8.399999999999999);
}

} // namespace
