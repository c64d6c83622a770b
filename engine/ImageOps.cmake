# Private kernels of the picture operations: the per-value formulas and the row
# loops (with their AVX2 forms, chosen at run time).
target_sources(pixelforge_core PRIVATE uPixelKernels.cpp uPixelKernels.h)
