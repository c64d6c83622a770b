#pragma once
// The fixed tables of the picture operations, indexed by level 1..5 (entry 0
// is unused). They never change.

#include <array>

#include "uPixelTypes.h"

// Eight neighbours of weight 1 around a centre of 4, 3, 2, 1 or 0.
extern const std::array<TKernel, 6> BlurKernels;

// Fraction of pixels cut at each end of the histogram by AdjustLevels.
inline constexpr std::array<double, 6> LevelClipTable = {0, 0.0005, 0.002, 0.01, 0.04, 0.07};

// Change of saturation in percent (level 1 removes all colour).
inline constexpr std::array<int, 6> SaturationTable = {0, -100, 10, 20, 35, 60};

// Percent of the picture kept by RevealShadows.
inline constexpr std::array<int, 6> ShadowsTable = {0, 97, 94, 91, 88, 85};

// Percent of the picture kept by ApplyVignette.
inline constexpr std::array<int, 6> VignetteTable = {0, 90, 75, 60, 45, 30};

// -2 all around a centre of 16: flat regions become 0, edges bright.
extern const TKernel EdgeKernel;

// Symmetric kernels with corner c, edge e and centre m.
extern const std::array<TKernel, 6> SharpenKernels;

// Whether kernel is one of the above (entries 1..5 of the tables): the
// kernels whose every filter result the tests can afford to check.
bool IsEngineKernel(const TKernel& kernel);
