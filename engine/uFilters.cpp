/*
 * Defines the blur, edge and sharpen kernels declared in the header, each built from one corner,
 * edge and centre weight, and tells whether a kernel equals one of them.
 */
#include "uFilters.h"

namespace {

constexpr TKernel Symmetric(double corner, double edge, double centre)
{
    return {corner, edge, corner, edge, centre, edge, corner, edge, corner};
}

} // namespace

const std::array<TKernel, 6> BlurKernels = {
    TKernel{},
    Symmetric(1, 1, 4),
    Symmetric(1, 1, 3),
    Symmetric(1, 1, 2),
    Symmetric(1, 1, 1),
    Symmetric(1, 1, 0),
};

const TKernel EdgeKernel = Symmetric(-2, -2, 16);

const std::array<TKernel, 6> SharpenKernels = {
    TKernel{},
    Symmetric(0.1, -1, 12),
    Symmetric(0.2, -1, 8),
    Symmetric(0.1, -1, 7),
    Symmetric(0.1, -0.8, 4),
    Symmetric(-1, -2, 17),
};

bool IsEngineKernel(const TKernel& kernel)
{
    if (kernel == EdgeKernel)
        return true;
    // Starts at 1, so the unused default entry 0 of each table is never matched.
    for (std::size_t n = 1; n < BlurKernels.size(); ++n)
        if (kernel == BlurKernels[n] || kernel == SharpenKernels[n])
            return true;
    return false;
}
